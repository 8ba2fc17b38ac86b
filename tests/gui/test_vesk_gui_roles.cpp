/* Colours by role, drawn: after a change of theme and after a change of the environment's colour, every widget
 * that plays a role (the default buttons of the forms and pop-ups, the toolbar's running and git highlights, the
 * status bar's labels and colour marks) shows its role's colour of the new theme on the very next frame, and a
 * widget with colours of its own keeps them. */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "collections_fixture.h"
#include "draw_probe.h"
#include "vesk_gui_git.h"
#include "vesk_gui_request.h"

namespace {

/* The tools' states the toolbar reads, set by the test: whether the tools that run are running, the git state. */
int s_running = 0;
int s_git = 0;
constexpr int BEHIND = 3;

/* A tool runs when its button shows it running. */
bool runs(const VESK_GUI_TOOL *tool)
{
    return tool->style_button == vesk_gui_theme_style_running;
}
int state_reader(const VESK_GUI_TOOL *tool)
{
    return tool == &vesk_gui_git_tool ? s_git : runs(tool) ? s_running : 0;
}
int behind_reader(void)
{
    return BEHIND;
}

int confirmed(VESK_APP *)
{
    return 0;
}
int typed(const char *, VESK_APP *)
{
    return 0;
}

/* One change the user makes: a theme picked in the settings, and the active environment's colour (NULL: an
 * environment without one). */
struct Change {
    const char *name;
    int theme;
    const char *env_colour;
};
const Change CHANGES[] = {
    {"Light", 1, nullptr},
    {"Light with a bright yellow environment", 1, "#FFEB3B"},
    {"Dark with the bright yellow environment", 0, "#FFEB3B"},
    {"Dark without a colour", 0, nullptr},
    {"Nord with a red environment", 5, "#DC503C"},
    {"High Contrast with the red environment", 3, "#DC503C"},
};

/* What the user should see after a change. */
struct Look {
    const VESK_GUI_THEME *row;
    bool coloured;
    ALLEGRO_COLOR env;
    int git;
    bool running;
    vt::Rgba accent() const { return vt::rgba_of(coloured ? env : row->accent); }
    vt::Rgba plain() const { return vt::rgba_of(row->widget_bg); }
};

/* Where a role's colour shows: filling a button, as text of a label, as the border of a chooser. */
enum class Spot { Fill, Text, Border };

struct Probe {
    std::string what;
    std::function<int()> id;
    Spot spot;
    std::function<vt::Rgba(const Look &)> want;
};

vt::Rgba git_colour(const Look &l)
{
    const vt::Rgba by_state[] = {l.plain(), {40, 180, 60, 255}, {255, 180, 40, 255}, {80, 160, 255, 255},
                                 {220, 80, 60, 255}};
    return by_state[l.git];
}

class VeskGuiRoles : public vt::CollectionsGuiTest {
protected:
    void SetUp() override
    {
        s_running = 0;
        s_git = 0;
        const VESK_GUI_TOOL_STATES readers = {state_reader, behind_reader};
        vesk_gui_tools_set_state_readers(&readers);
        vt::CollectionsGuiTest::SetUp();
        vesk_gui_main_set_status(s.ctx, "Saved to disk");
        frame();
    }
    void TearDown() override
    {
        vesk_gui_tools_set_state_readers(nullptr);
        vt::CollectionsGuiTest::TearDown();
    }

    /* The change made as the user makes it, the tools' states moved in the same frame; the look expected. */
    Look make(const Change &c, int step)
    {
        s.app->config.theme_id = c.theme;
        vesk_gui_theme_apply(s.ctx, vesk_gui_theme_get(c.theme));
        if (!s.app->active_env)
            s.app->active_env = vesk_env_new("staging");
        VESK_ENV *env = s.app->active_env;
        env->has_color = c.env_colour != nullptr;
        if (c.env_colour)
            env->color_value = vesk_color_html(c.env_colour);
        vesk_gui_main_env_changed();
        s_git = step % 5;
        s_running = step % 2 ? 0 : 1;
        return Look{vesk_gui_theme_get(c.theme), c.env_colour != nullptr, vesk_gui_color(env->color_value), s_git,
                    s_running != 0};
    }

    void check(ALLEGRO_BITMAP *b, const Probe &p, const Look &look)
    {
        SCOPED_TRACE(p.what);
        const int id = p.id();
        ASSERT_GE(id, 0);
        float x, y, w, h;
        ASSERT_TRUE(k_gui_widget_screen_rect(s.ctx, id, &x, &y, &w, &h));
        const vt::Rgba want = p.want(look);
        switch (p.spot) {
        case Spot::Fill: {
            /* clear of the rounded corners and of the caption */
            const int px = w > 20 ? (int)x + 5 : (int)(x + w / 2);
            const vt::Rgba got = vt::pixel(b, px, (int)(y + h / 2));
            EXPECT_TRUE(vt::near_rgb(got, want, 8)) << vt::describe(got);
            break;
        }
        case Spot::Text:
            EXPECT_GT(vt::count_rgb_near(b, (int)x, (int)y, (int)w, (int)h, want, 8), 10)
                << "no text in " << vt::describe(want);
            break;
        case Spot::Border:
            /* the top edge, one or two rows as thick as the border is */
            EXPECT_GT(vt::count_rgb_near(b, (int)x + 6, (int)y, (int)w - 12, 2, want, 12), (int)w / 2)
                << "border not " << vt::describe(want);
            break;
        }
    }

    /* Every change in turn, each checked on the one frame drawn after it. */
    void run(const char *scene, const std::vector<Probe> &probes)
    {
        int step = 0;
        for (const Change &c : CHANGES) {
            SCOPED_TRACE(std::string(scene) + ": " + c.name);
            const Look look = make(c, step++);
            vt::MemoryTarget target(1280, 800);
            vesk_gui_frame(&s);
            for (const Probe &p : probes)
                check(target.bitmap(), p, look);
            if (c.theme <= 1 && c.env_colour)
                vt::save_screenshot(target.bitmap(), std::string("vesk_roles_") + scene + "_" +
                                                         (c.theme ? "light" : "dark") + "_yellow_env");
        }
    }

    int status_bar_label(const char *text)
    {
        const int bar = vesk_gui_main_window(VESK_GUI_MAIN_STATUSBAR);
        for (int id = 0; id < 4000; id++) {
            float x, y;
            K_GUI_WINDOW *w = _widget_window_origin(s.ctx, id, &x, &y);
            const char *t = w && w->id == bar ? k_gui_label_get_text(s.ctx, id) : nullptr;
            if (t && strcmp(t, text) == 0)
                return id;
        }
        return -1;
    }
};

TEST_F(VeskGuiRoles, TheMainWindowsRolesShowTheNewThemeOnTheNextFrame)
{
    auto accent = [](const Look &l) { return l.accent(); };
    auto running = [](const Look &l) { return l.running ? vt::Rgba{40, 180, 60, 255} : l.plain(); };
    auto dim = [](const Look &l) { return vt::rgba_of(l.row->text_dim); };
    std::vector<Probe> probes = {
        {"SEND", [] { return vesk_gui_request_widget(VESK_GUI_REQ_SEND); }, Spot::Fill, accent},
        {"git button", [] { return vesk_gui_main_toolbar_button("Git"); }, Spot::Fill, git_colour},
        {"status label", [] { return vesk_gui_main_status_label(); }, Spot::Text, dim},
        {"message label", [] { return vesk_gui_main_message_label(); }, Spot::Text, dim},
        {"pull count", [this] { return status_bar_label("3 commit(s) to pull"); }, Spot::Text,
         [](const Look &) { return vt::Rgba{255, 200, 60, 255}; }},
        {"environment strip", [] { return vesk_gui_main_env_strip(); }, Spot::Fill,
         [](const Look &l) { return l.coloured ? l.accent() : vt::rgba_of(l.row->widget_bg); }},
        {"environment chooser", [] { return vesk_gui_main_env_combo(); }, Spot::Border,
         [](const Look &l) { return vt::rgba_of(l.coloured ? l.env : l.row->border); }},
    };
    int count = 0, running_tools = 0;
    const VESK_GUI_TOOL *const *tools = vesk_gui_tools(&count);
    for (int i = 0; i < count; i++) {
        const char *label = tools[i]->bar.label;
        if (!label || !runs(tools[i]))
            continue;
        running_tools++;
        probes.push_back({label, [label] { return vesk_gui_main_toolbar_button(label); }, Spot::Fill, running});
    }
    EXPECT_GE(running_tools, 3) << "the mock server, SSE and WebSocket buttons";
    run("main", probes);
}

TEST_F(VeskGuiRoles, TheDefaultButtonsOfFormsAndPopupsShowTheNewAccentOnTheNextFrame)
{
    auto accent = [](const Look &l) { return l.accent(); };
    struct Scene {
        const char *name;
        std::function<void()> open, close;
        Probe probe;
    };
    const Scene scenes[] = {
        {"collection_editor", [this] { vesk_gui_collection_toggle(s.ctx); },
         [this] { vesk_gui_collection_close(s.ctx); },
         {"Save", [] { return vesk_gui_collection_widget(VESK_GUI_COLL_SAVE); }, Spot::Fill, accent}},
        {"save_dialog", [this] { vesk_gui_save_request_toggle(s.ctx); },
         [this] { vesk_gui_save_request_close(s.ctx); },
         {"Save", [] { return vesk_gui_save_request_widget(VESK_GUI_SAVE_SAVE); }, Spot::Fill, accent}},
        {"confirm", [this] { vesk_gui_confirm_show(s.ctx, "Delete it?", confirmed, s.app); },
         [this] { vesk_gui_confirm_close(s.ctx); },
         {"Yes", [this] { return k_gui_window_find_button(s.ctx, popup(vesk_gui_confirm_is_window), "Yes"); },
          Spot::Fill, accent}},
        {"input", [this] { vesk_gui_input_show(s.ctx, "Name:", "draft", typed, s.app); },
         [this] { vesk_gui_input_close(s.ctx); },
         {"OK", [this] { return k_gui_window_find_button(s.ctx, popup(vesk_gui_input_is_window), "OK"); },
          Spot::Fill, accent}},
    };
    for (const Scene &scene : scenes) {
        scene.open();
        frame();
        run(scene.name, {scene.probe});
        scene.close();
        frame();
    }
}

/* The environment editor's swatches carry colours of their own: no theme or environment change touches them. */
TEST_F(VeskGuiRoles, WidgetsWithColoursOfTheirOwnKeepThemThroughEveryChange)
{
    vesk_gui_env_toggle(s.ctx);
    frame();
    const char *colours[] = {"#FF6C00", "#5090FF", "#50C878", "#DC503C"};
    std::vector<Probe> probes;
    for (int i = 0; i < 4; i++) {
        const vt::Rgba want = vt::rgba_of(vesk_gui_color(vesk_color_html(colours[i])));
        probes.push_back({std::string("swatch ") + colours[i], [i] { return vesk_gui_env_swatch(i); }, Spot::Fill,
                          [want](const Look &) { return want; }});
    }
    run("env_editor", probes);
}

} // namespace
