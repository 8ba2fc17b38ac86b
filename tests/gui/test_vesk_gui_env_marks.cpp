/* An environment's colour as the user sees it, drawn: the environment editor's swatches and preview square, the
 * status bar's stripe and SEND in the accent, on the frame after the colour is picked and after it is dropped
 * again, and the preview square following the active environment however it or its colour changes. */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "collections_fixture.h"
#include "draw_probe.h"
#include "test_env.h"
#include "vesk_gui_coll_editor.h"
#include "vesk_gui_main.h"
#include "vesk_gui_request.h"
#include "vesk_gui_theme.h"

namespace {

const vt::Rgba RED = {220, 80, 60, 255};
const vt::Rgba ORANGE = {255, 108, 0, 255};
const vt::Rgba GREEN = {80, 200, 120, 255};
const vt::Rgba YELLOW = {255, 200, 60, 255};
const vt::Rgba BLACK = {0, 0, 0, 255};
const vt::Rgba WHITE = {255, 255, 255, 255};
/* Swatches of the environment editor: a red that white text reads on, a yellow too light for it. */
constexpr int RED_SWATCH = 3, YELLOW_SWATCH = 7;

class VeskGuiEnvMarks : public vt::CollectionsGuiTest {
protected:
    /* The colour drawn at a point of the widget: its middle, or dx from its left edge. */
    vt::Rgba drawn(ALLEGRO_BITMAP *b, int id, int dx = -1)
    {
        float x, y, w, h;
        EXPECT_TRUE(k_gui_widget_screen_rect(s.ctx, id, &x, &y, &w, &h)) << id;
        return vt::pixel(b, (int)(x + (dx < 0 ? w / 2 : dx)), (int)(y + h / 2));
    }
    /* Pixels within 40 of the colour inside the widget's box, clear of its rounded corners. */
    int pixels_near(ALLEGRO_BITMAP *b, int id, vt::Rgba colour)
    {
        float x, y, w, h;
        EXPECT_TRUE(k_gui_widget_screen_rect(s.ctx, id, &x, &y, &w, &h)) << id;
        return vt::count_rgb_near(b, (int)x + 4, (int)y + 4, (int)w - 8, (int)h - 8, colour, 40);
    }
    /* Clicks into the colour field, selects what it holds and types the text over it. */
    void type_colour(const char *text)
    {
        const int field = vesk_gui_env_widget(VESK_GUI_ENV_COLOR);
        click(field);
        press(ALLEGRO_KEY_A, ALLEGRO_KEYMOD_CTRL);
        for (const char *c = text; *c; c++)
            type_char(*c);
        ASSERT_STREQ(k_gui_textarea_get_text(s.ctx, field), text);
    }
    std::string env_path(const char *name) { return vt::app_data_dir() + "/environments/" + name + ".json"; }
    /* An environment file with that colour (NULL: none), listed in the toolbar's chooser. */
    void write_env(const char *name, const char *colour)
    {
        const std::string color = colour ? std::string(", \"color\": \"") + colour + "\"" : "";
        ASSERT_TRUE(vt::write_file(env_path(name), std::string("{\"name\": \"") + name + "\"" + color +
                                                        ", \"variables\": {\"host\": \"h\"}}"));
        vesk_gui_main_refresh_lists(s.ctx, s.app);
    }
    /* The file picked in the toolbar's environment chooser; "" picks no environment. */
    void choose_env(const char *name)
    {
        int index = 0;
        for (int i = 0; *name && i < s.app->env_count; i++)
            if (env_path(name) == s.app->env_paths[i])
                index = i + 1;
        ASSERT_TRUE(index > 0 || !*name) << name;
        pick_row(vesk_gui_main_env_combo(), index);
        frame();
    }
    /* The editor's Load with the file chosen in the dialog. */
    void load_env(const char *name)
    {
        kp_choose_path_queue(env_path(name).c_str());
        click(vesk_gui_env_widget(VESK_GUI_ENV_LOAD));
    }
    void check(const char *shot, bool coloured)
    {
        SCOPED_TRACE(shot);
        vt::MemoryTarget target(1280, 800);
        vesk_gui_frame(&s);
        ALLEGRO_BITMAP *b = target.bitmap();
        vt::save_screenshot(b, shot);
        const int preview = vesk_gui_env_widget(VESK_GUI_ENV_PREVIEW);
        const int strip = vesk_gui_main_env_strip();
        const int send = vesk_gui_request_widget(VESK_GUI_REQ_SEND);
        EXPECT_EQ((bool)vt::near_rgb(drawn(b, preview), RED, 8), coloured) << vt::describe(drawn(b, preview));
        EXPECT_EQ((bool)vt::near_rgb(drawn(b, strip), RED, 8), coloured) << vt::describe(drawn(b, strip));
        EXPECT_TRUE(vt::near_rgb(drawn(b, send, 5), coloured ? RED : ORANGE, 8)) << vt::describe(drawn(b, send, 5));
        EXPECT_TRUE(vt::near_rgb(drawn(b, vesk_gui_env_swatch(0)), ORANGE, 8));
        EXPECT_TRUE(vt::near_rgb(drawn(b, vesk_gui_env_swatch(2)), GREEN, 8));
        EXPECT_TRUE(vt::near_rgb(drawn(b, vesk_gui_env_swatch(3)), RED, 8));
    }
};

TEST_F(VeskGuiEnvMarks, ASwatchMarksPreviewStripeAndSendAndTheSwatchesKeepTheirColours)
{
    vesk_gui_env_toggle(s.ctx);
    frame();
    click(vesk_gui_env_widget(VESK_GUI_ENV_NEW));
    check("vesk_env_marks_none", false);
    /* The frame after the click shows the marks. */
    click(vesk_gui_env_swatch(3));
    check("vesk_env_marks_red", true);
    click(vesk_gui_env_widget(VESK_GUI_ENV_CLEAR));
    check("vesk_env_marks_cleared", false);
}

/* SEND, and the collection editor's Save, carry the accent through a change of environment colour and of theme,
 * with black text on an accent too light for white and white text on a darker one. */
TEST_F(VeskGuiEnvMarks, AccentButtonsKeepTheAccentWithTextThatReadsOnIt)
{
    vesk_gui_env_toggle(s.ctx);
    frame();
    click(vesk_gui_env_widget(VESK_GUI_ENV_NEW));
    const int send = vesk_gui_request_widget(VESK_GUI_REQ_SEND);
    const int save = vesk_gui_collection_widget(VESK_GUI_COLL_SAVE);
    struct Step {
        const char *shot;
        int swatch;
        int theme;
        vt::Rgba accent;
        bool black_text;
    } steps[] = {
        {"vesk_accent_yellow_dark", YELLOW_SWATCH, 0, YELLOW, true},
        {"vesk_accent_yellow_light", -1, 1, YELLOW, true},
        {"vesk_accent_red_light", RED_SWATCH, -1, RED, false},
    };
    for (const Step &st : steps) {
        SCOPED_TRACE(st.shot);
        /* The collection editor, open over the environment editor, is out of the way of its swatches. */
        vesk_gui_collection_close(s.ctx);
        frame();
        if (st.swatch >= 0)
            click(vesk_gui_env_swatch(st.swatch));
        if (st.theme >= 0) {
            s.app->config.theme_id = st.theme;
            vesk_gui_theme_apply(s.ctx, vesk_gui_theme_get(st.theme));
        }
        /* The very next frame shows the change. */
        vesk_gui_collection_toggle(s.ctx);
        vt::MemoryTarget target(1280, 800);
        vesk_gui_frame(&s);
        ALLEGRO_BITMAP *b = target.bitmap();
        vt::save_screenshot(b, st.shot);
        for (int id : {send, save}) {
            EXPECT_TRUE(vt::near_rgb(drawn(b, id, 5), st.accent, 8)) << "widget " << id << ": "
                                                                     << vt::describe(drawn(b, id, 5));
            const int dark = pixels_near(b, id, BLACK), light = pixels_near(b, id, WHITE);
            EXPECT_GT(st.black_text ? dark : light, 8) << "widget " << id << " has no text of that colour";
            EXPECT_EQ(st.black_text ? light : dark, 0) << "widget " << id;
        }
    }
}

/* However the active environment or its colour changes with the editor open, the preview square beside the colour
 * field shows the environment's colour on the next frame, and the window's background when there is no colour. */
TEST_F(VeskGuiEnvMarks, ThePreviewFollowsTheActiveEnvironmentsColour)
{
    /* On file: one environment with a colour no swatch offers, one without a colour. */
    constexpr const char *ON_FILE = "#3366CC", *TYPED = "#00FF00", *SWATCH = "#DC503C";
    write_env("prod", ON_FILE);
    write_env("plain", nullptr);
    vesk_gui_env_toggle(s.ctx);
    frame();
    struct Case {
        const char *name;
        /* brings the editor to a look other than the one the change gives */
        std::function<void()> before;
        std::function<void()> change;
        /* the environment's colour afterwards, nullptr: none */
        const char *colour;
        /* the screenshot saved of the frame after the change, nullptr: none */
        const char *shot = nullptr;
    };
    auto fresh = [this] { click(vesk_gui_env_widget(VESK_GUI_ENV_NEW)); };
    auto coloured = [this] {
        click(vesk_gui_env_widget(VESK_GUI_ENV_NEW));
        click(vesk_gui_env_swatch(RED_SWATCH));
    };
    auto save_as = [this](const char *name) {
        kp_choose_path_queue(env_path(name).c_str());
        click(vesk_gui_env_widget(VESK_GUI_ENV_SAVE_AS));
    };
    const Case cases[] = {
        {"swatch", fresh, [this] { click(vesk_gui_env_swatch(RED_SWATCH)); }, SWATCH},
        {"X", coloured, [this] { click(vesk_gui_env_widget(VESK_GUI_ENV_CLEAR)); }, nullptr},
        {"typed then Save, which asks for a file", fresh,
         [&] {
             type_colour(TYPED);
             kp_choose_path_queue(env_path("typed_save").c_str());
             click(vesk_gui_env_widget(VESK_GUI_ENV_SAVE));
         },
         TYPED, "vesk_env_preview_typed_saved"},
        {"typed then Save over its file", [&] { fresh(); save_as("typed_over"); },
         [&] {
             type_colour(TYPED);
             click(vesk_gui_env_widget(VESK_GUI_ENV_SAVE));
             answer_confirm(true);
         },
         TYPED},
        {"typed then Save As", fresh, [&] { type_colour(TYPED); save_as("typed_save_as"); }, TYPED},
        {"Load", fresh, [this] { load_env("prod"); }, ON_FILE},
        {"New", coloured, fresh, nullptr},
        {"Delete", [&] { coloured(); save_as("doomed"); },
         [this] {
             click(vesk_gui_env_widget(VESK_GUI_ENV_DELETE));
             answer_confirm(true);
         },
         nullptr},
        {"chooser picks a coloured environment", fresh, [this] { choose_env("prod"); }, ON_FILE},
        {"chooser picks one without a colour", [this] { load_env("prod"); }, [this] { choose_env("plain"); },
         nullptr},
        {"chooser picks none", [this] { load_env("prod"); }, [this] { choose_env(""); }, nullptr},
    };
    const int preview = vesk_gui_env_widget(VESK_GUI_ENV_PREVIEW);
    const K_GUI_WINDOW *window = k_gui_get_window(s.ctx, vesk_gui_env_window());
    ASSERT_NE(window, nullptr);
    const vt::Rgba background = vt::rgba_of(window->theme.bg_normal);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        const vt::Rgba want = c.colour ? vt::rgba_of(vesk_gui_color(vesk_color_html(c.colour))) : background;
        {
            vt::MemoryTarget target(1280, 800);
            vesk_gui_frame(&s);
            ASSERT_FALSE(vt::near_rgb(drawn(target.bitmap(), preview), want, 8)) << "the case starts from another look";
        }
        c.change();
        vt::MemoryTarget target(1280, 800);
        vesk_gui_frame(&s);
        ALLEGRO_BITMAP *b = target.bitmap();
        EXPECT_TRUE(vt::near_rgb(drawn(b, preview), want, 8)) << vt::describe(drawn(b, preview));
        const bool has = s.app->active_env && s.app->active_env->has_color;
        EXPECT_EQ(has, c.colour != nullptr) << "the environment itself";
        if (c.shot)
            vt::save_screenshot(b, c.shot);
    }
}

} // namespace
