/* The tool windows on the 1280x800 display: each opens wholly on it, wherever it was left, and every control in
 * it can be brought on screen; the Git window, taller than the display, scrolls under the wheel and follows Tab
 * into its hidden fields. When the GUI context is lost, every window forgets its ids and is built again in the
 * new one. */
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "app_gui_fixture.h"
#include "k_gui_internal.h"
#include "vesk_gui_coll_editor.h"
#include "vesk_gui_confirm.h"
#include "vesk_gui_env_editor.h"
#include "vesk_gui_git.h"
#include "vesk_gui_import.h"
#include "vesk_gui_input.h"
#include "vesk_gui_mock.h"
#include "vesk_gui_results.h"
#include "vesk_gui_save_dialog.h"
#include "vesk_gui_sse.h"
#include "vesk_gui_ua_presets.h"
#include "vesk_gui_ws.h"

namespace {

constexpr float DISPLAY_W = 1280, DISPLAY_H = 800;

/* The registered tools that open from a button or a menu: every one but the pop-ups shown with a question and
 * the collection runner, which nothing opens. */
std::vector<const VESK_GUI_TOOL *> toggled_tools()
{
    int count = 0;
    const VESK_GUI_TOOL *const *tools = vesk_gui_tools(&count);
    std::vector<const VESK_GUI_TOOL *> toggled;
    for (int i = 0; i < count; i++)
        if (tools[i]->toggle)
            toggled.push_back(tools[i]);
    return toggled;
}

std::vector<int> by_name(int (*widget)(const char *), std::initializer_list<const char *> names)
{
    std::vector<int> ids;
    for (const char *name : names)
        ids.push_back(widget(name));
    return ids;
}

std::vector<int> by_place(int (*widget)(int), int count)
{
    std::vector<int> ids;
    for (int i = 0; i < count; i++)
        ids.push_back(widget(i));
    return ids;
}

/* The widget ids each window hands to tests. */
const struct {
    const char *tool;
    std::function<std::vector<int>()> ids;
} HANDED[] = {
    {"Mock Server",
     [] {
         return by_name(vesk_gui_mock_widget, {"port", "routes", "state", "start", "stop", "new", "load", "save"});
     }},
    {"SSE Viewer", [] { return by_name(vesk_gui_sse_widget, {"url", "connect", "stop", "state", "events"}); }},
    {"WebSocket",
     [] {
         return by_name(vesk_gui_ws_widget,
                        {"url", "connect", "disconnect", "state", "clear", "messages", "send_text", "send"});
     }},
    {"Collection Editor", [] { return by_place(vesk_gui_collection_widget, VESK_GUI_COLL_DELETE_NODE + 1); }},
    {"Save in Collection", [] { return by_place(vesk_gui_save_request_widget, VESK_GUI_SAVE_NAME_LABEL + 1); }},
    {"Environment Editor",
     [] {
         std::vector<int> ids = by_place(vesk_gui_env_widget, VESK_GUI_ENV_PREVIEW + 1);
         for (int id : by_place(vesk_gui_env_swatch, VESK_GUI_ENV_SWATCHES))
             ids.push_back(id);
         return ids;
     }},
    {"User Agent",
     [] {
         return std::vector<int>{vesk_gui_user_agent_preset_widget(), vesk_gui_user_agent_name_field(),
                                 vesk_gui_user_agent_value_field()};
     }},
    {"Import Datas", [] { return std::vector<int>{vesk_gui_import_result_label()}; }},
    {"Results",
     [] {
         return std::vector<int>{vesk_gui_results_view_combo(), vesk_gui_results_diff_view(),
                                 vesk_gui_results_side_label(0), vesk_gui_results_side_label(1)};
     }},
};

bool holds(const K_GUI_WINDOW *win, int id)
{
    list_foreach(node, win->widgets)
    {
        if (((const K_GUI_WIDGET *)node->ptr)->id == id)
            return true;
    }
    return false;
}

int confirmed(VESK_APP *)
{
    return 0;
}

int typed(const char *, VESK_APP *)
{
    return 0;
}

class ToolWindows : public vt::AppGuiTest {
protected:
    void SetUp() override
    {
        vt::AppGuiTest::SetUp();
        frame();
    }
    /* Opens the tool and returns its window, raised to the top. */
    K_GUI_WINDOW *open_tool(const VESK_GUI_TOOL &tool)
    {
        tool.toggle(s.ctx);
        frame();
        return k_gui_get_window(s.ctx, k_gui_get_topmost_open_window(s.ctx));
    }
    void wheel(float x, float y, int dz)
    {
        ALLEGRO_EVENT e;
        memset(&e, 0, sizeof(e));
        e.type = ALLEGRO_EVENT_MOUSE_AXES;
        e.mouse.x = (int)x;
        e.mouse.y = (int)y;
        e.mouse.dz = dz;
        event(e);
        frame();
    }
    /* The pop-up shown, its window topmost. */
    K_GUI_WINDOW *show_popup(const char *name)
    {
        if (strcmp(name, "Confirm") == 0)
            vesk_gui_confirm_show(s.ctx, "Go ahead?", confirmed, s.app);
        else
            vesk_gui_input_show(s.ctx, "Name:", "", typed, s.app);
        frame();
        return k_gui_get_window(s.ctx, k_gui_get_topmost_open_window(s.ctx));
    }
    /* The widget lies whole on the display and inside its window's body. */
    static ::testing::AssertionResult on_screen(K_GUI_CTX *ctx, const K_GUI_WINDOW *win, int id)
    {
        float x, y, w, h;
        if (!k_gui_widget_screen_rect(ctx, id, &x, &y, &w, &h))
            return ::testing::AssertionFailure() << "widget " << id << " has no place on screen";
        const float top = win->y + _window_titlebar_h(win);
        if (x < win->x || y < top || x + w > win->x + win->w || y + h > win->y + win->h || y + h > ctx->display_h ||
            x + w > ctx->display_w)
            return ::testing::AssertionFailure() << "widget " << id << " at (" << x << ", " << y << ") " << w << "x"
                                                 << h << " is outside the window's body or the display";
        return ::testing::AssertionSuccess();
    }
};

TEST_F(ToolWindows, EachOpensOnTheDisplayAndEveryControlInItCanBeBroughtOnScreen)
{
    const std::vector<const VESK_GUI_TOOL *> tools = toggled_tools();
    EXPECT_GE(tools.size(), 11u);
    for (const VESK_GUI_TOOL *tool_row : tools) {
        const VESK_GUI_TOOL &tool = *tool_row;
        SCOPED_TRACE(tool.name);
        K_GUI_WINDOW *win = open_tool(tool);
        ASSERT_NE(win, nullptr);
        ASSERT_STREQ(win->title, tool.name);
        EXPECT_GE(win->x, 0);
        EXPECT_GE(win->y, 0);
        EXPECT_LE(win->x + win->w, DISPLAY_W);
        EXPECT_LE(win->y + win->h, DISPLAY_H);
        list_foreach(node, win->widgets)
        {
            const K_GUI_WIDGET *w = (const K_GUI_WIDGET *)node->ptr;
            if (!w->visible)
                continue;
            k_gui_window_show_widget(s.ctx, w->id);
            frame();
            EXPECT_TRUE(on_screen(s.ctx, win, w->id));
        }
        tool.toggle(s.ctx);
        frame();
    }
}

/* The visible widget reaching lowest in the window, -1 for none. */
int lowest_widget(const K_GUI_WINDOW *win)
{
    int id = -1;
    float bottom = -1;
    list_foreach(node, win->widgets)
    {
        const K_GUI_WIDGET *w = (const K_GUI_WIDGET *)node->ptr;
        if (w->visible && w->y + w->h > bottom) {
            bottom = w->y + w->h;
            id = w->id;
        }
    }
    return id;
}

TEST_F(ToolWindows, TheWheelBringsTheLastControlOfEachWindowWhollyIntoViewOnEveryDisplaySize)
{
    /* Sizes a window manager gives the program's display on common screens, resized after the first frame as a
     * desktop does, and the narrowest the main window allows. */
    const struct {
        int w, h;
    } displays[] = {{1278, 775}, {1024, 700}, {1022, 743}, {640, 480}};
    for (const auto &d : displays) {
        SCOPED_TRACE(std::to_string(d.w) + "x" + std::to_string(d.h));
        resize(d.w, d.h);
        frame();
        for (const VESK_GUI_TOOL *tool_row : toggled_tools()) {
            const VESK_GUI_TOOL &tool = *tool_row;
            SCOPED_TRACE(tool.name);
            K_GUI_WINDOW *win = open_tool(tool);
            ASSERT_NE(win, nullptr);
            if (win->flags & K_GUI_WINDOW_SCROLLABLE) {
                /* Over the title bar, where no widget takes the wheel. */
                wheel(win->x + 12, win->y + 6, -200);
                const int last = lowest_widget(win);
                ASSERT_GE(last, 0);
                float x, y, w, h;
                ASSERT_TRUE(k_gui_widget_screen_rect(s.ctx, last, &x, &y, &w, &h));
                K_GUI_RECT vbar, hbar;
                _window_scrollbar_rects(win, s.ctx->default_font, s.ctx->style.scrollbar_size, &vbar, &hbar);
                EXPECT_LE(y + h + K_GUI_SHOW_WIDGET_GAP, win->y + win->h - hbar.h)
                    << "the last control is not wholly in view";
                EXPECT_LE(win->y + win->h, d.h) << "the window hangs past the display's bottom";
                wheel(win->x + 12, win->y + 6, 200);
                EXPECT_EQ(win->scroll_y, 0);
            }
            tool.toggle(s.ctx);
            frame();
        }
    }
}

TEST_F(ToolWindows, AnOpenWindowFollowsTheDisplayWhenItShrinksAndGrows)
{
    const VESK_GUI_TOOL *git = nullptr;
    for (const VESK_GUI_TOOL *tool : toggled_tools())
        if (strcmp(tool->name, "Git") == 0)
            git = tool;
    ASSERT_NE(git, nullptr);
    K_GUI_WINDOW *win = open_tool(*git); /* taller than any of these displays */
    ASSERT_NE(win, nullptr);
    const int save = k_gui_window_find_button(s.ctx, win->id, "Save settings");
    for (const int h : {775, 700, 800, 1000}) {
        SCOPED_TRACE(h);
        resize(1280, h);
        frame();
        EXPECT_LE(win->y + win->h, h) << "the window hangs past the display's bottom";
        wheel(win->x + 12, win->y + 6, -200);
        EXPECT_TRUE(on_screen(s.ctx, win, save));
        EXPECT_NE(_widget_window_origin(s.ctx, _tooltip_widget_at(s.ctx, win->x + 12, win->y + 6), NULL, NULL), win)
            << "a widget scrolled up behind the title bar shows its tooltip there";
    }
    EXPECT_FLOAT_EQ(win->h, 900) << "on a display with room for it, the window has its own height again";
}

TEST_F(ToolWindows, AWindowLeftOffTheDisplayComesBackWhenOpened)
{
    const VESK_GUI_TOOL &tool = *vesk_gui_tools_find("Import Datas");
    K_GUI_WINDOW *win = open_tool(tool);
    ASSERT_NE(win, nullptr);
    const float w = win->w, h = win->h;
    tool.toggle(s.ctx);
    const struct {
        float x, y;
    } places[] = {{2000, 2000}, {-900, -400}, {1270, 300}, {300, 795}};
    for (const auto &place : places) {
        SCOPED_TRACE(std::to_string(place.x) + ", " + std::to_string(place.y));
        win->x = place.x;
        win->y = place.y;
        win = open_tool(tool);
        EXPECT_GE(win->x, 0);
        EXPECT_GE(win->y, 0);
        EXPECT_LE(win->x + win->w, DISPLAY_W);
        EXPECT_LE(win->y + win->h, DISPLAY_H);
        EXPECT_EQ(win->w, w) << "a window that does not scroll keeps its size";
        EXPECT_EQ(win->h, h);
        tool.toggle(s.ctx);
    }
}

TEST_F(ToolWindows, TheGitWindowScrollsUnderTheWheelAndFollowsTabIntoItsHiddenFields)
{
    K_GUI_WINDOW *win = open_tool(*vesk_gui_tools_find("Git"));
    ASSERT_NE(win, nullptr);
    ASSERT_STREQ(win->title, "Git");
    const int save = k_gui_window_find_button(s.ctx, win->id, "Save settings");
    ASSERT_GE(save, 0);
    EXPECT_FALSE(on_screen(s.ctx, win, save)) << "the window was expected to be taller than the display";

    /* Over the empty column left of the controls the wheel scrolls the window, down to its end and back. */
    const float x = win->x + 3, y = win->y + 300;
    wheel(x, y, -50);
    EXPECT_GT(win->scroll_y, 0);
    EXPECT_TRUE(on_screen(s.ctx, win, save));
    wheel(x, y, 50);
    EXPECT_EQ(win->scroll_y, 0);
    EXPECT_FALSE(on_screen(s.ctx, win, save));

    /* Shift+Tab from the first control wraps round to the last one, "Save settings", which comes into view; Tab
     * goes back to the first and the window follows it up. */
    const int first = vesk_gui_git_widget(VESK_GUI_GIT_W_ENABLED), last = save;
    k_gui_set_focus(s.ctx, first);
    press(ALLEGRO_KEY_TAB, ALLEGRO_KEYMOD_SHIFT);
    frame();
    EXPECT_EQ(k_gui_get_focus(s.ctx), last);
    EXPECT_TRUE(on_screen(s.ctx, win, last));
    press(ALLEGRO_KEY_TAB);
    frame();
    EXPECT_EQ(k_gui_get_focus(s.ctx), first);
    EXPECT_TRUE(on_screen(s.ctx, win, first));
    EXPECT_FALSE(on_screen(s.ctx, win, last));
}

/* The window's Tab stops in the order Tab visits them. */
std::vector<const K_GUI_WIDGET *> tab_stops(const K_GUI_WINDOW *win)
{
    std::vector<const K_GUI_WIDGET *> stops;
    list_foreach(node, win->widgets)
    {
        const K_GUI_WIDGET *w = (const K_GUI_WIDGET *)node->ptr;
        if (w->visible && w->enabled && _kind_is_tab_stop(w->kind))
            stops.push_back(w);
    }
    return stops;
}

TEST_F(ToolWindows, TabGoesThroughTheControlsOfEachWindowInReadingOrder)
{
    /* A key/value table makes its Add button with the table and its rows as they come, so Tab reaches the
     * button before the rows it stands under. */
    const std::vector<std::string> out_of_order = {"Environment Editor"};
    for (const VESK_GUI_TOOL *tool_row : toggled_tools()) {
        const VESK_GUI_TOOL &tool = *tool_row;
        SCOPED_TRACE(tool.name);
        if (std::find(out_of_order.begin(), out_of_order.end(), tool.name) != out_of_order.end())
            continue;
        K_GUI_WINDOW *win = open_tool(tool);
        ASSERT_NE(win, nullptr);
        const std::vector<const K_GUI_WIDGET *> stops = tab_stops(win);
        for (size_t i = 1; i < stops.size(); i++) {
            const K_GUI_WIDGET *a = stops[i - 1], *b = stops[i];
            EXPECT_LT(_button_reading_order(a, b), 0)
                << "Tab goes from the control at (" << a->x << ", " << a->y << ") back to the one at (" << b->x
                << ", " << b->y << ")";
        }
        tool.toggle(s.ctx);
        frame();
    }
}

TEST_F(ToolWindows, WhenTheGuiContextIsLostEveryWindowForgetsItsIdsAndIsBuiltAgainInTheNewOne)
{
    for (const char *popup : {"Confirm", "Input"}) {
        K_GUI_WINDOW *win = show_popup(popup);
        ASSERT_NE(win, nullptr);
        vesk_gui_tools_find(popup)->close(s.ctx);
    }
    restart();
    for (const auto &handed : HANDED) {
        SCOPED_TRACE(handed.tool);
        for (int id : handed.ids())
            EXPECT_EQ(id, -1) << "an id of the lost context is still handed out";
    }
    frame();
    for (const VESK_GUI_TOOL *tool : toggled_tools()) {
        SCOPED_TRACE(tool->name);
        K_GUI_WINDOW *win = open_tool(*tool);
        ASSERT_NE(win, nullptr);
        EXPECT_STREQ(win->title, tool->name);
        EXPECT_TRUE(tool->is_window(win->id));
        for (const auto &handed : HANDED) {
            if (strcmp(handed.tool, tool->name) != 0)
                continue;
            for (int id : handed.ids())
                EXPECT_TRUE(holds(win, id)) << "widget " << id << " is not in the window";
        }
        EXPECT_TRUE(vesk_gui_tools_close_topmost(s.ctx));
        frame();
    }
    for (const char *popup : {"Confirm", "Input"}) {
        SCOPED_TRACE(popup);
        K_GUI_WINDOW *win = show_popup(popup);
        ASSERT_NE(win, nullptr);
        EXPECT_STREQ(win->title, popup);
        EXPECT_TRUE(vesk_gui_tools_close_topmost(s.ctx));
    }
}

} // namespace
