/* The desktop client's event loop and main window without an X server: the close box, the Escape order over
 * the popups and the quit dialog, the quit dialog's keys, Ctrl+S, resizes followed by the layout, the status
 * text of each request state, the active environment's accent and URL, and the frame's background. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "app_gui_fixture.h"
#include "vesk_gui_request.h"
#include "draw_probe.h"
#include "k_platform.h"
#include "k_str.h"
#include "vesk_gui_confirm.h"
#include "vesk_gui_input.h"
#include "vesk_collection.h"
#include "vesk_gui_layout.h"
#include "vesk_gui_import.h"

namespace {

// Counts calls to the quick-save callback; the Ctrl+S test sets it to 0 before using it.
int s_quick_saves = 0;
void count_quick_save(K_GUI_CTX *, VESK_APP *)
{
    s_quick_saves++;
}
// Both callbacks fail the test if called: closing a popup with Escape must not answer it.
int no_answer(VESK_APP *)
{
    ADD_FAILURE() << "a popup closed by Escape called its callback";
    return 0;
}
int no_text(const char *, VESK_APP *)
{
    ADD_FAILURE() << "a popup closed by Escape called its callback";
    return 0;
}

class VeskGuiLoop : public vt::AppGuiTest {
protected:
    bool input_open() { return open(tool_window("Input")); }
    bool confirm_open() { return open(tool_window("Confirm")); }
    K_GUI_WINDOW *window(int which) { return k_gui_get_window(s.ctx, vesk_gui_main_window(which)); }
    K_GUI_WIDGET *button(const char *label) { return k_gui_get_widget(s.ctx, vesk_gui_main_toolbar_button(label)); }
};

// Before the first frame the close box ends the loop at once, and the question window does not
// exist yet (-1). After a frame, the close box brings the question, takes the focus away from
// every widget, and leaves the question up when pressed again.
TEST_F(VeskGuiLoop, TheCloseBoxQuitsAtOnceBeforeTheFirstFrameAndAsksAfterIt)
{
    close_box();
    EXPECT_EQ(s.app->running, 0);
    EXPECT_EQ(vesk_gui_quit_window(), -1);
    // The loop is marked as running again, so the second half of the test can see whether the
    // close box ends it.
    s.app->running = 1;
    frame();
    close_box();
    EXPECT_EQ(s.app->running, 1);
    EXPECT_TRUE(quit_open());
    EXPECT_EQ(k_gui_get_focus(s.ctx), -1);
    close_box();
    EXPECT_TRUE(quit_open());
}

TEST_F(VeskGuiLoop, EscapeClosesTheTopmostPopupFirstThenAsksThenTakesTheQuestionBack)
{
    frame();
    // Input is shown after Confirm, so it is the topmost popup.
    vesk_gui_confirm_show(s.ctx, "Delete it?", no_answer, s.app);
    vesk_gui_input_show(s.ctx, "New folder name:", "x", no_text, s.app);
    frame();
    struct Step {
        const char *what;
        bool input, confirm, quit;
    };
    // Each Escape does exactly one step: a popup closes, or the question opens, or an open
    // question closes.
    const Step steps[] = {
        {"the Input popup on top, its field focused, closes alone", false, true, false},
        {"then the Confirm popup below it", false, false, false},
        {"with no tool window open the question comes", false, false, true},
        {"and Escape takes it back", false, false, false},
        {"and brings it again", false, false, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        key(ALLEGRO_KEY_ESCAPE);
        frame();
        EXPECT_EQ(input_open(), step.input);
        EXPECT_EQ(confirm_open(), step.confirm);
        EXPECT_EQ(quit_open(), step.quit);
    }
    EXPECT_EQ(s.app->running, 1);

    /* The windows Escape can close stand in the order main offers them the topmost window. */
    int count = 0;
    // Only tools with both an is_window and a close test count, in the order the array holds them;
    // there must be exactly 13, named as in order.
    const VESK_GUI_TOOL *const *tools = vesk_gui_tools(&count);
    const char *const order[] = {"Input", "Confirm", "Save in Collection", "Collection Editor", "Environment Editor",
                                 "Mock Server", "SSE Viewer", "WebSocket", "Git", "User Agent", "Import Datas",
                                 "About Vesk", "Results"};
    std::vector<std::string> escapable;
    for (int i = 0; i < count; i++)
        if (tools[i]->is_window && tools[i]->close)
            escapable.push_back(tools[i]->name);
    ASSERT_EQ(escapable.size(), 13u);
    for (size_t i = 0; i < escapable.size(); i++)
        EXPECT_EQ(escapable[i], order[i]);
}

TEST_F(VeskGuiLoop, EscapeClosesAnOpenComboListBeforeAnyWindowAndTheQuestion)
{
    frame();
    vesk_gui_import_toggle(s.ctx);
    frame();
    ASSERT_TRUE(open(vesk_gui_import_window()));
    const int combo = vesk_gui_main_env_combo();
    click(combo);
    frame();
    ASSERT_TRUE(k_gui_menu_is_open(s.ctx)) << "the click did not open the environment list";
    struct Step {
        const char *what;
        bool list, import, quit;
    };
    const Step steps[] = {
        {"the open list closes alone", false, true, false},
        {"then the topmost tool window", false, false, false},
        {"then the question comes", false, false, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        // The open environment list must take the first Escape, before the import window under it.
        press(ALLEGRO_KEY_ESCAPE);
        frame();
        EXPECT_EQ(k_gui_menu_is_open(s.ctx) != 0, step.list);
        EXPECT_EQ(open(vesk_gui_import_window()), step.import);
        EXPECT_EQ(quit_open(), step.quit);
    }
}

TEST_F(VeskGuiLoop, YAndNAnswerOnlyAnOpenQuestionAndYesEndsTheLoop)
{
    frame();
    // With no question open, Y and N change nothing.
    key(ALLEGRO_KEY_Y);
    key(ALLEGRO_KEY_N);
    EXPECT_EQ(s.app->running, 1) << "Y with the question closed";
    EXPECT_FALSE(quit_open());
    key(ALLEGRO_KEY_ESCAPE);
    frame();
    // N closes the question without ending the loop.
    key(ALLEGRO_KEY_N);
    EXPECT_FALSE(quit_open());
    EXPECT_EQ(s.app->running, 1);
    key(ALLEGRO_KEY_ESCAPE);
    frame();
    key(ALLEGRO_KEY_Y);
    // Y ends the loop by clearing running.
    EXPECT_EQ(s.app->running, 0);
    EXPECT_TRUE(quit_open()) << "Yes leaves the question up while the loop ends";
}

TEST_F(VeskGuiLoop, CtrlSQuickSavesWithAnyOtherModifierButNotWhileTheQuestionIsOpen)
{
    vesk_gui_tools_set_quick_save(count_quick_save);
    s_quick_saves = 0;
    frame();
    // Ctrl with or without Shift saves; S alone and Ctrl+D do not, so the count is 2.
    key(ALLEGRO_KEY_S, ALLEGRO_KEYMOD_CTRL);
    key(ALLEGRO_KEY_S, ALLEGRO_KEYMOD_CTRL | ALLEGRO_KEYMOD_SHIFT);
    key(ALLEGRO_KEY_S);
    key(ALLEGRO_KEY_D, ALLEGRO_KEYMOD_CTRL);
    EXPECT_EQ(s_quick_saves, 2);
    /* The key-down event of a real keyboard carries no modifiers: the Ctrl key pressed before counts. */
    ALLEGRO_EVENT ctrl;
    memset(&ctrl, 0, sizeof(ctrl));
    ctrl.type = ALLEGRO_EVENT_KEY_DOWN;
    ctrl.keyboard.keycode = ALLEGRO_KEY_RCTRL;
    event(ctrl);
    // The S pressed while right Ctrl is held counts; the S after its release does not, so the
    // count becomes 3.
    key(ALLEGRO_KEY_S);
    ctrl.type = ALLEGRO_EVENT_KEY_UP;
    event(ctrl);
    key(ALLEGRO_KEY_S);
    EXPECT_EQ(s_quick_saves, 3);
    // The value only has to stay the same: the Ctrl+S below comes while the question is open and
    // must not save.
    s_quick_saves = 2;
    key(ALLEGRO_KEY_ESCAPE);
    key(ALLEGRO_KEY_S, ALLEGRO_KEYMOD_CTRL);
    EXPECT_EQ(s_quick_saves, 2);
}

/* The toolbar is laid out from the tool windows' rows and the main window's own items: on the 1280-wide display
 * every item stands at its place, and each tool's button opens that tool's window. */
TEST_F(VeskGuiLoop, TheToolbarButtonsStandInPlaceAndEachOpensItsWindow)
{
    frame();
    struct Place {
        const char *label;
        float x, w;
    };
    // Items on the right are given as 1280 minus an offset; Help, for example, stands 66 from the
    // right edge at x 1214. Eleven items are placed, and the check at the end expects one fewer
    // tool button, so one item belongs to the main window.
    const Place places[] = {
        {"Collections", 4, 100},        {"Environments", 240, 110},      {"Mock Server", 486, 100},
        {"SSE", 594, 50},               {"WS", 652, 40},                 {"Git", 700, 50},
        {"User Agent", 758, 90},        {"Import Datas", 1280 - 388, 112}, {"Save in Collection", 1280 - 268, 136},
        {"About", 1280 - 124, 50},      {"Help", 1280 - 66, 58},
    };
    for (const Place &p : places) {
        SCOPED_TRACE(p.label);
        K_GUI_WIDGET *b = button(p.label);
        ASSERT_NE(b, nullptr);
        EXPECT_FLOAT_EQ(b->x, p.x);
        EXPECT_FLOAT_EQ(b->w, p.w);
    }
    const struct {
        int id;
        float x;
    } combos[] = {{vesk_gui_main_collection_combo(), 112}, {vesk_gui_main_env_combo(), 358}};
    for (const auto &c : combos) {
        K_GUI_WIDGET *combo = k_gui_get_widget(s.ctx, c.id);
        ASSERT_NE(combo, nullptr);
        EXPECT_FLOAT_EQ(combo->x, c.x);
        EXPECT_FLOAT_EQ(combo->w, 120);
    }

    int count = 0, buttons = 0;
    const VESK_GUI_TOOL *const *tools = vesk_gui_tools(&count);
    // Each tool with a bar label is opened by its button, must be the topmost window, and is
    // closed again before the next one.
    for (int i = 0; i < count; i++) {
        const VESK_GUI_TOOL *tool = tools[i];
        if (!tool->bar.label)
            continue;
        SCOPED_TRACE(tool->name);
        buttons++;
        click(vesk_gui_main_toolbar_button(tool->bar.label));
        frame();
        EXPECT_TRUE(tool->is_window(k_gui_get_topmost_open_window(s.ctx)));
        EXPECT_EQ(tool->close(s.ctx), 1);
        frame();
    }
    EXPECT_EQ(buttons, (int)(sizeof(places) / sizeof(places[0])) - 1) << "every tool's button is placed above";
}

TEST_F(VeskGuiLoop, TheFourWindowsAndTheToolbarFollowTheDisplaySizeAndTheRatios)
{
    s.app->config.split_ratio_v = 0.0f;
    frame();
    /* The ratio that would hide the main area's neighbour is held and written back for vesk.conf. */
    EXPECT_FLOAT_EQ(s.app->config.split_ratio_v, 212.0f / 1280);
    EXPECT_FLOAT_EQ(window(VESK_GUI_MAIN_SIDEBAR)->w, 216);
    EXPECT_FLOAT_EQ(button("Help")->x, 1280 - 66);
    EXPECT_FLOAT_EQ(button("Help")->w, 58);
    EXPECT_FLOAT_EQ(button("Collections")->x, 4);
    EXPECT_STREQ(k_gui_label_get_text(s.ctx, vesk_gui_main_status_label()), "Ready");

    s.app->config.split_ratio_v = 0.25f;
    resize(1600, 900);
    frame();
    struct Expect {
        int which;
        float x, y, w, h;
    };
    // The bars are 32 high, so the middle is 900 - 64 = 836 high, and the status bar sits at 868;
    // the main area fills the remaining 1600 - 404 = 1196.
    const Expect rects[] = {
        {VESK_GUI_MAIN_TOOLBAR, 0, 0, 1600, 32},
        {VESK_GUI_MAIN_SIDEBAR, 0, 32, 404, 836},
        {VESK_GUI_MAIN_MAIN, 404, 32, 1196, 836},
        {VESK_GUI_MAIN_STATUSBAR, 0, 868, 1600, 32},
    };
    for (const Expect &r : rects) {
        SCOPED_TRACE(r.which);
        K_GUI_WINDOW *w = window(r.which);
        ASSERT_NE(w, nullptr);
        EXPECT_FLOAT_EQ(w->x, r.x);
        EXPECT_FLOAT_EQ(w->y, r.y);
        EXPECT_FLOAT_EQ(w->w, r.w);
        EXPECT_FLOAT_EQ(w->h, r.h);
    }
    /* The bars' widgets stretch along x only. */
    EXPECT_NEAR(button("Help")->x, (1280 - 66) * 1.25f, 0.5f);
    EXPECT_NEAR(button("Help")->w, 58 * 1.25f, 0.5f);
    EXPECT_FLOAT_EQ(button("Help")->h, 28);
    // The status label is 0.3 of the 1280 width less 16, that is 368, scaled to 460.
    EXPECT_NEAR(k_gui_get_widget(s.ctx, vesk_gui_main_status_label())->w, (0.3f * 1280 - 16) * 1.25f, 0.5f);
    EXPECT_FLOAT_EQ(vesk_gui_main_get_layout().split_right, 0.46196f * 836);

    /* The question is centred on the new size when it is next shown. */
    key(ALLEGRO_KEY_ESCAPE);
    K_GUI_WINDOW *quit = k_gui_get_window(s.ctx, vesk_gui_quit_window());
    EXPECT_FLOAT_EQ(quit->x, (1600 - 300) / 2.0f);
    EXPECT_FLOAT_EQ(quit->y, (900 - 130) / 2.0f);
}

TEST_F(VeskGuiLoop, TheStatusTextOfEachRequestState)
{
    VESK_RESPONSE *ok = vesk_response_new();
    ok->status_code = 200;
    ok->status_text = char_to_kstr("OK");
    ok->elapsed_ms = 12.4;
    VESK_RESPONSE *failed = vesk_response_new();
    failed->error_msg = char_to_kstr("connect timed out");
    VESK_RESPONSE *silent = vesk_response_new();
    struct Case {
        int state;
        VESK_RESPONSE *response;
        const char *text;
    };
    // 12.4 ms shows as 12. DONE without a response reads Done. An error with no message reads
    // Error. CANCELLED ignores the response, and an unknown state such as 99 reads Ready.
    const Case cases[] = {
        {VESK_STATE_IDLE, nullptr, "Ready"},
        {VESK_STATE_DONE, ok, "200 OK  (12 ms)"},
        {VESK_STATE_DONE, nullptr, "Done"},
        {VESK_STATE_ERROR, failed, "Error: connect timed out"},
        {VESK_STATE_ERROR, silent, "Error"},
        {VESK_STATE_ERROR, nullptr, "Error"},
        {VESK_STATE_CANCELLED, ok, "Cancelled"},
        {99, nullptr, "Ready"},
    };
    char text[VESK_GUI_STATUS_MAX];
    for (const Case &c : cases) {
        s.app->state = c.state;
        s.app->response = c.response;
        vesk_gui_main_status_text(s.app, text, sizeof(text));
        EXPECT_STREQ(text, c.text);
    }
    s.app->state = VESK_STATE_RUNNING;
    // The send time is in seconds of the monotonic clock, set 2 s ago, so the text starts
    // "Sending... 2." and then its decimals.
    s.app->send_time = (double)kp_monotonic_ns() / 1e9 - 2.0;
    vesk_gui_main_status_text(s.app, text, sizeof(text));
    EXPECT_EQ(std::string(text).rfind("Sending... 2.", 0), 0u) << text;
    // The state and response are cleared before the responses are freed, so the app holds no
    // pointer to freed memory.
    s.app->state = VESK_STATE_IDLE;
    s.app->response = nullptr;
    vesk_response_free(&ok);
    vesk_response_free(&failed);
    vesk_response_free(&silent);
}

TEST_F(VeskGuiLoop, AnEnvironmentChangeRecoloursAndReexpandsTheTypedUrl)
{
    frame();
    ASSERT_NE(s.app->active_request, nullptr);
    vesk_app_set_url_template(s.app, "{{host}}/items");
    const ALLEGRO_COLOR table_accent = vesk_gui_theme_get(0)->accent;
    const ALLEGRO_COLOR red = vesk_gui_color(vesk_color_html("#DC503C"));
    VESK_ENV *env = vesk_env_new("staging");
    vesk_env_set_var(env, "host", "http://127.0.0.1:9");
    // The colour is set as its text, its flag and its parsed value, all three.
    env->color = strdup("#DC503C");
    env->has_color = 1;
    env->color_value = vesk_color_html("#DC503C");
    s.app->active_env = env;
    // Cleared before the frame, so the check below that it is 0 again, with the new URL in the
    // field, shows the request editor consumed the reload within that frame.
    s.app->editor_reload = 0;
    frame();
    EXPECT_STREQ(s.app->active_request->url->data, "http://127.0.0.1:9/items");
    /* The request editor took the reload in the same frame: its URL field shows the new expansion. */
    EXPECT_EQ(s.app->editor_reload, 0);
    EXPECT_STREQ(k_gui_textarea_get_text(s.ctx, vesk_gui_request_url_widget()), "http://127.0.0.1:9/items");
    // Colours are compared byte by byte.
    EXPECT_EQ(memcmp(&vesk_gui_theme_current()->accent, &red, sizeof(red)), 0);
    K_GUI_WIDGET *strip = k_gui_get_widget(s.ctx, vesk_gui_main_env_strip());
    K_GUI_WIDGET *combo = k_gui_get_widget(s.ctx, vesk_gui_main_env_combo());
    EXPECT_STREQ(strip->tooltip, "Active environment: staging");
    EXPECT_EQ(memcmp(&k_gui_widget_theme(strip)->bg_normal, &red, sizeof(red)), 0);
    EXPECT_EQ(memcmp(&k_gui_widget_theme(combo)->border_normal, &red, sizeof(red)), 0);
    EXPECT_FLOAT_EQ(k_gui_widget_theme(combo)->border_thickness, 1.5f);
    /* Later frames keep the environment's colours. */
    frame();
    EXPECT_EQ(memcmp(&k_gui_widget_theme(strip)->bg_normal, &red, sizeof(red)), 0);

    /* The same record changed in place is still a change once announced. */
    free(env->name);
    env->name = strdup("plain");
    env->has_color = 0;
    // The pointer is the same, so the main window sees the change only when told.
    vesk_gui_main_env_changed();
    frame();
    EXPECT_STREQ(strip->tooltip, "Active environment: plain");
    EXPECT_EQ(memcmp(&vesk_gui_theme_current()->accent, &table_accent, sizeof(red)), 0);
    // With no colour, the strip's background is fully transparent.
    EXPECT_FLOAT_EQ(k_gui_widget_theme(strip)->bg_normal.a, 0.0f);

    vesk_env_free(&s.app->active_env);
    vesk_gui_main_env_changed();
    frame();
    EXPECT_STREQ(strip->tooltip, "No active environment");
    // The combo's border goes back to 1.0, down from the 1.5 it has with a coloured environment.
    EXPECT_FLOAT_EQ(k_gui_widget_theme(combo)->border_thickness, 1.0f);
}

/* A pick in a toolbar chooser, as the combo box reports it. */
void pick(K_GUI_CTX *ctx, int combo, int index)
{
    // Calls the combo's select callback directly with any index, without checking it against the
    // list; the test relies on this for an index past the end.
    const K_GUI_COMBOBOX_DATA *d = (const K_GUI_COMBOBOX_DATA *)k_gui_get_widget(ctx, combo)->data;
    d->on_select(combo, index, d->user_data);
}

TEST_F(VeskGuiLoop, TheChoosersListTheDataFilesAndMakeTheirPickCurrent)
{
    const std::string dir = vt::app_data_dir();
    VESK_COLLECTION *col = vesk_collection_new("Shop");
    vesk_collection_add_folder(col, "default");
    ASSERT_EQ(vesk_collection_save(col, (dir + "/collections/shop.json").c_str()), 0);
    vesk_collection_free(&col);
    std::ofstream(dir + "/collections/broken.json") << "{ not json";
    VESK_ENV *env = vesk_env_new("dev");
    ASSERT_EQ(vesk_env_save(env, (dir + "/environments/dev.json").c_str()), 0);
    vesk_env_free(&env);
    frame();
    const int cols = vesk_gui_main_collection_combo(), envs = vesk_gui_main_env_combo();
    // Until refreshed the list holds one item, the "(none)" entry.
    EXPECT_EQ(k_gui_combobox_get_count(s.ctx, cols), 1) << "the lists are read when the state is made";
    vesk_gui_main_refresh_lists(s.ctx, s.app);
    // Files are listed by file name, sorted, after "(none)"; broken.json is listed although it
    // does not parse.
    ASSERT_EQ(k_gui_combobox_get_count(s.ctx, cols), 3);
    EXPECT_STREQ(k_gui_combobox_get_item_text(s.ctx, cols, 0), "(none)");
    EXPECT_STREQ(k_gui_combobox_get_item_text(s.ctx, cols, 1), "broken");
    EXPECT_STREQ(k_gui_combobox_get_item_text(s.ctx, cols, 2), "shop");
    ASSERT_EQ(k_gui_combobox_get_count(s.ctx, envs), 2);
    EXPECT_STREQ(k_gui_combobox_get_item_text(s.ctx, envs, 1), "dev");

    pick(s.ctx, cols, 2);
    ASSERT_NE(s.app->collection, nullptr);
    EXPECT_STREQ(s.app->collection->name, "Shop");
    // Index 7 is past the three items.
    pick(s.ctx, cols, 7);
    EXPECT_NE(s.app->collection, nullptr) << "a pick past the list changes nothing";
    VESK_COLLECTION *shop = s.app->collection;
    // Picking the unreadable file keeps the collection, and the selection stays on shop.
    pick(s.ctx, cols, 1);
    EXPECT_EQ(s.app->collection, shop) << "a file that does not read leaves the collection there was";
    EXPECT_EQ(k_gui_combobox_get_selected(s.ctx, cols), 2);
    pick(s.ctx, cols, 2);
    // Index 0, "(none)", clears the collection.
    pick(s.ctx, cols, 0);
    EXPECT_EQ(s.app->collection, nullptr);

    pick(s.ctx, envs, 1);
    ASSERT_NE(s.app->active_env, nullptr);
    frame();
    EXPECT_STREQ(k_gui_get_widget(s.ctx, vesk_gui_main_env_strip())->tooltip, "Active environment: dev");
    pick(s.ctx, envs, 0);
    EXPECT_EQ(s.app->active_env, nullptr);
    frame();
    EXPECT_STREQ(k_gui_get_widget(s.ctx, vesk_gui_main_env_strip())->tooltip, "No active environment");

    /* Short outcomes go to the message label at the right of the status bar. */
    auto status_texts = [&] {
        std::string all;
        list_foreach(node, window(VESK_GUI_MAIN_STATUSBAR)->widgets)
        {
            const K_GUI_WIDGET *w = (const K_GUI_WIDGET *)node->ptr;
            if (w->kind == K_GUI_KIND_LABEL)
                all += std::string("[") + k_gui_label_get_text(s.ctx, w->id) + "]";
        }
        return all;
    };
    vesk_gui_main_set_status(s.ctx, "Request saved");
    // The message goes to the third label, and a null message empties it.
    EXPECT_EQ(status_texts(), "[Ready][][Request saved]");
    vesk_gui_main_set_status(s.ctx, nullptr);
    EXPECT_EQ(status_texts(), "[Ready][][]");
}

TEST_F(VeskGuiLoop, EachFrameClearsToTheThemeBackgroundBehindTheWindows)
{
    // Theme 1 is applied; its background must show outside the windows.
    vesk_gui_theme_apply(s.ctx, vesk_gui_theme_get(1));
    /* Larger than the 1280x800 display the windows tile, so the background shows beyond it. */
    vt::MemoryTarget target(1400, 900);
    vesk_gui_frame(&s);
    vt::save_screenshot(target.bitmap(), "vesk_headless_light_frame");
    // The point (1350, 850) lies beyond the 1280x800 windows and shows the cleared background;
    // (640, 400) lies inside them.
    EXPECT_PIXEL(target.bitmap(), 1350, 850, (vt::Rgba{240, 240, 242, 255}));
    EXPECT_PIXEL(target.bitmap(), 640, 400, (vt::Rgba{255, 255, 255, 255}));
    EXPECT_EQ(s.tick_arrived, 0);
}

} // namespace
