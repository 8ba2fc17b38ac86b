/* An environment's colour as the user sees it, drawn: the environment editor's swatches and preview square, the
 * status bar's stripe and SEND in the accent, on the frame after the colour is picked and after it is dropped
 * again. */
#include <gtest/gtest.h>

#include "collections_fixture.h"
#include "draw_probe.h"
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

} // namespace
