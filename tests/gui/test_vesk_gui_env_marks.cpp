/* An environment's colour as the user sees it, drawn: the environment editor's swatches and preview square, the
 * status bar's stripe and SEND in the accent, after the frames that re-theme the windows and after the colour is
 * dropped again. */
#include <gtest/gtest.h>

#include "collections_fixture.h"
#include "draw_probe.h"
#include "vesk_gui_main.h"
#include "vesk_gui_request.h"

namespace {

const vt::Rgba RED = {220, 80, 60, 255};
const vt::Rgba ORANGE = {255, 108, 0, 255};
const vt::Rgba GREEN = {80, 200, 120, 255};

class VeskGuiEnvMarks : public vt::CollectionsGuiTest {
protected:
    /* The colour drawn at a point of the widget: its middle, or dx from its left edge. */
    vt::Rgba drawn(ALLEGRO_BITMAP *b, int id, int dx = -1)
    {
        float x, y, w, h;
        EXPECT_TRUE(k_gui_widget_screen_rect(s.ctx, id, &x, &y, &w, &h)) << id;
        return vt::pixel(b, (int)(x + (dx < 0 ? w / 2 : dx)), (int)(y + h / 2));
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
    click(vesk_gui_env_swatch(3));
    /* The frame that takes the accent and the one after it. */
    frame();
    frame();
    check("vesk_env_marks_red", true);
    click(vesk_gui_env_widget(VESK_GUI_ENV_CLEAR));
    frame();
    frame();
    check("vesk_env_marks_cleared", false);
}

} // namespace
