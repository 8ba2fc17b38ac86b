/* Following the main display: the virtual canvas transform, adaptive resizing by window policy, window
 * rectangles set by the host, the shape mode and the DPI scale. No X server. */
#include <gtest/gtest.h>

#include <math.h>

#include "gui_fixture.h"
#include "log_capture.h"

namespace {

// window() looks up a window record by id in the fixture context.
class GuiCanvas : public vt::GuiContextTest {
protected:
    K_GUI_WINDOW *window(int id) { return k_gui_get_window(ctx, id); }
};

// 1600x900 over 800x600: scale = min(2, 1.5) = 1.5, the canvas becomes 1200x900, and x offset =
// (1600 - 1200) / 2 = 200. A 100000-square canvas is held at scale 0.01, giving 1000x1000 and
// offsets 140 and -100. 500x250 on 1000x1000 scales by 2, leaving 250 above. An unknown display
// size gives scale 1 and no offsets.
TEST_F(GuiCanvas, VirtualCanvasIsLetterboxedIntoTheDisplay)
{
    struct Case {
        float dw, dh, vw, vh;
        float scale, ox, oy;
    } cases[] = {
        {1600, 900, 800, 600, 1.5f, 200, 0},
        {1280, 800, 100000, 100000, 0.01f, (1280 - 1000) / 2.0f, (800 - 1000) / 2.0f},
        {800, 600, 800, 600, 1, 0, 0},
        {1000, 1000, 500, 250, 2, 0, 250},
        {0, 0, 800, 600, 1, 0, 0}, /* display size unknown */
    };
    for (const Case &c : cases) {
        // Tags every failure with the case's sizes.
        SCOPED_TRACE(::testing::Message() << c.dw << "x" << c.dh << " virtual " << c.vw << "x" << c.vh);
        k_gui_set_display_size(ctx, c.dw, c.dh);
        k_gui_set_virtual_size(ctx, c.vw, c.vh);
        EXPECT_NEAR(ctx->virtual_scale, c.scale, 1e-5);
        EXPECT_NEAR(ctx->virtual_offset_x, c.ox, 1e-3);
        EXPECT_NEAR(ctx->virtual_offset_y, c.oy, 1e-3);
    }
    k_gui_set_display_size(ctx, 1600, 900);
    k_gui_set_virtual_size(ctx, 800, 600);
    float vx = -1, vy = -1;
    // Screen to virtual is (screen - offset) / scale: (200 - 200) / 1.5 = 0 and (1400 - 200) / 1.5
    // = 800, 900 / 1.5 = 600.
    k_gui_screen_to_virtual(ctx, 200, 0, &vx, &vy);
    EXPECT_FLOAT_EQ(vx, 0);
    EXPECT_FLOAT_EQ(vy, 0);
    k_gui_screen_to_virtual(ctx, 1400, 900, &vx, &vy);
    EXPECT_FLOAT_EQ(vx, 800);
    EXPECT_FLOAT_EQ(vy, 600);
    // A null x output is accepted.
    k_gui_screen_to_virtual(ctx, 1400, 900, NULL, &vy);
    /* a display resize in the default mode recomputes the transform */
    k_gui_set_display_size(ctx, 800, 600);
    // 800x600 over 800x600 gives scale 1.
    EXPECT_FLOAT_EQ(ctx->virtual_scale, 1);
}

TEST_F(GuiCanvas, VirtualSizeNeedsBothSidesOrNeither)
{
    k_gui_set_display_size(ctx, 1600, 900);
    k_gui_set_virtual_size(ctx, 800, 600);
    vt::LogCapture log;
    // A zero side is refused with a log; the earlier canvas and its scale of 1.5 are kept.
    k_gui_set_virtual_size(ctx, 800, 0);
    EXPECT_TRUE(log.contains("k_gui_set_virtual_size: both dimensions must be > 0 (got w=800.0, h=0.0); virtual "
                             "canvas not changed"));
    EXPECT_FLOAT_EQ(ctx->virtual_w, 800);
    EXPECT_FLOAT_EQ(ctx->virtual_h, 600);
    EXPECT_FLOAT_EQ(ctx->virtual_scale, 1.5f);
    // NaN > 0 is false, so a NaN side is refused like a zero side.
    k_gui_set_virtual_size(ctx, NAN, 600);
    EXPECT_FLOAT_EQ(ctx->virtual_w, 800) << "a side that is not a number is not above 0";
    // Both sides 0 turn the canvas off: scale 1, offsets 0, and screen coordinates pass through
    // unchanged.
    k_gui_set_virtual_size(ctx, 0, 0);
    EXPECT_FLOAT_EQ(ctx->virtual_scale, 1);
    EXPECT_FLOAT_EQ(ctx->virtual_offset_x, 0);
    float vx, vy;
    k_gui_screen_to_virtual(ctx, 30, 40, &vx, &vy);
    EXPECT_FLOAT_EQ(vx, 30);
    EXPECT_FLOAT_EQ(vy, 40);
}

TEST_F(GuiCanvas, AdaptiveModeMovesWindowsByTheirPolicy)
{
    k_gui_set_display_size(ctx, 1280, 800);
    int tool = k_gui_add_window(ctx, "Tool", 640, 400, 300, 200);
    int panel = k_gui_add_window(ctx, "Panel", 128, 80, 640, 400);
    int fixed = k_gui_add_window(ctx, "Fixed", 100, 100, 200, 200);
    int odd = k_gui_add_window(ctx, "Odd", 100, 100, 200, 200);
    int bare = k_gui_add_window(ctx, "Bare", 0, 0, 128, 80);
    int detached = k_gui_add_window(ctx, "Detached", 10, 10, 200, 200);
    // A widget at half the panel's size and position, so after a resize it can be checked against
    // the panel's scale.
    int w1 = k_gui_add_custom(ctx, panel, 64, 40, 320, 186, NULL, NULL);
    window(bare)->flags = K_GUI_WINDOW_NO_TITLEBAR;
    // Switching to adaptive records 1280x800 as the reference size.
    k_gui_set_resize_mode(ctx, K_GUI_RESIZE_MODE_ADAPTIVE);
    EXPECT_EQ(k_gui_get_resize_mode(ctx), K_GUI_RESIZE_MODE_ADAPTIVE);
    k_gui_window_set_resize_policy(ctx, tool, K_GUI_RESIZE_POLICY_MOVE);
    k_gui_window_set_resize_policy(ctx, panel, K_GUI_RESIZE_POLICY_MOVE_RESIZE);
    // 7 is not a known policy; it is stored and reads back as 7.
    k_gui_window_set_resize_policy(ctx, odd, 7);
    k_gui_window_set_resize_policy(ctx, bare, K_GUI_RESIZE_POLICY_MOVE_RESIZE);
    k_gui_window_set_resize_policy(ctx, detached, K_GUI_RESIZE_POLICY_MOVE);
    EXPECT_EQ(k_gui_window_get_resize_policy(ctx, odd), 7);
    EXPECT_EQ(k_gui_window_get_resize_policy(ctx, 999), 0);
    // A non-null display marks the window as detached; it is set back to NULL at the end of the
    // test.
    window(detached)->display = (ALLEGRO_DISPLAY *)0x1;

    // The scale factor is 1920 / 1280 = 1.5 across and 1200 / 800 = 1.5 down: tool moves to (960,
    // 600) with its size kept, panel becomes 192, 960x600, and its widget 96, 480x279.
    k_gui_set_display_size(ctx, 1920, 1200);
    EXPECT_FLOAT_EQ(window(tool)->x, 960);
    EXPECT_FLOAT_EQ(window(tool)->y, 600);
    EXPECT_FLOAT_EQ(window(tool)->w, 300) << "policy 1 keeps the size";
    EXPECT_FLOAT_EQ(window(panel)->x, 192);
    EXPECT_FLOAT_EQ(window(panel)->w, 960);
    EXPECT_FLOAT_EQ(window(panel)->h, 600);
    K_GUI_WIDGET *wg = k_gui_get_widget(ctx, w1);
    EXPECT_FLOAT_EQ(wg->x, 96);
    EXPECT_FLOAT_EQ(wg->w, 480);
    EXPECT_FLOAT_EQ(wg->h, 279);
    EXPECT_FLOAT_EQ(window(fixed)->x, 100);
    EXPECT_FLOAT_EQ(window(odd)->x, 100) << "an unknown policy acts as none";
    EXPECT_FLOAT_EQ(window(detached)->x, 10) << "detached windows never move";

    /* shrinking far: a titled window keeps its minimum size, a title-less one does not */
    k_gui_set_display_size(ctx, 128, 80);
    // The titled panel stops at its minimum size.
    EXPECT_FLOAT_EQ(window(panel)->w, window(panel)->min_w);
    EXPECT_FLOAT_EQ(window(panel)->h, window(panel)->min_h);
    // The widget keeps half the clamped panel width.
    EXPECT_FLOAT_EQ(wg->w, window(panel)->min_w * 0.5f) << "widgets follow the clamped size";
    // The bare window shrinks unclamped: 128 * 128 / 1280 = 12.8.
    EXPECT_FLOAT_EQ(window(bare)->w, 128 * 128 / 1280.0f);

    /* back at the first size nothing has drifted */
    for (int i = 0; i < 20; i++)
        k_gui_set_display_size(ctx, 1000 + 37 * i, 700 + 11 * i);
    k_gui_set_display_size(ctx, 1280, 800);
    EXPECT_FLOAT_EQ(window(tool)->x, 640);
    EXPECT_FLOAT_EQ(window(panel)->w, 640);
    EXPECT_FLOAT_EQ(wg->x, 64);
    EXPECT_FLOAT_EQ(wg->w, 320);

    // A width of 0 leaves every window where it is.
    k_gui_apply_adaptive_resize(ctx, 0, 500);
    EXPECT_FLOAT_EQ(window(tool)->x, 640) << "a size of 0 moves nothing";
    window(detached)->display = NULL;
}

TEST_F(GuiCanvas, PoliciesNormaliseAgainstTheReferenceSize)
{
    // The reference is the display size at the moment of the mode switch: 1000x500.
    k_gui_set_display_size(ctx, 1000, 500);
    k_gui_set_resize_mode(ctx, K_GUI_RESIZE_MODE_ADAPTIVE);
    EXPECT_FLOAT_EQ(ctx->ref_display_w, 1000);
    k_gui_set_display_size(ctx, 2000, 1000);
    int id = k_gui_add_window(ctx, "Late", 500, 250, 200, 100);
    k_gui_window_set_resize_policy(ctx, id, K_GUI_RESIZE_POLICY_MOVE);
    // 500 / 1000 = 0.5, measured against the recorded reference and not against the current 2000.
    EXPECT_FLOAT_EQ(window(id)->norm_x, 0.5f) << "against the size recorded when the mode was switched";
    // Updating the normalised values also moves the reference to the current display, so norm_x
    // becomes 500 / 2000 = 0.25.
    k_gui_window_update_normalized(ctx, id);
    EXPECT_FLOAT_EQ(ctx->ref_display_w, 2000);
    EXPECT_FLOAT_EQ(window(id)->norm_x, 0.25f);
    // An unknown id changes nothing, not even the reference.
    k_gui_window_update_normalized(ctx, 999);
    EXPECT_FLOAT_EQ(ctx->ref_display_w, 2000);
}

TEST_F(GuiCanvas, SwitchingToAdaptiveClearsTheVirtualCanvas)
{
    k_gui_set_display_size(ctx, 1600, 900);
    k_gui_set_virtual_size(ctx, 800, 600);
    int id = k_gui_add_window(ctx, "W", 400, 450, 160, 90);
    k_gui_set_resize_mode(ctx, K_GUI_RESIZE_MODE_ADAPTIVE);
    EXPECT_FLOAT_EQ(ctx->virtual_w, 0);
    EXPECT_FLOAT_EQ(ctx->virtual_scale, 1);
    // Normalised against 1600x900: 400 / 1600 = 0.25, 450 / 900 = 0.5, 160 / 1600 = 0.1.
    EXPECT_FLOAT_EQ(window(id)->norm_x, 0.25f);
    EXPECT_FLOAT_EQ(window(id)->norm_y, 0.5f);
    EXPECT_FLOAT_EQ(window(id)->norm_w, 0.1f);
    // Mode 5 is stored and reads back as 5, but it does not move windows.
    k_gui_set_resize_mode(ctx, 5);
    EXPECT_EQ(k_gui_get_resize_mode(ctx), 5);
    k_gui_window_set_resize_policy(ctx, id, K_GUI_RESIZE_POLICY_MOVE);
    k_gui_set_display_size(ctx, 3200, 1800);
    EXPECT_FLOAT_EQ(window(id)->x, 400) << "an unknown mode acts as the default";
}

TEST_F(GuiCanvas, WindowRectanglesRescaleWidgetsPerAxis)
{
    k_gui_set_display_size(ctx, 1000, 500);
    int id = k_gui_add_window(ctx, "Rect", 0, 0, 200, 100);
    int c = k_gui_add_custom(ctx, id, 20, 10, 100, 50, NULL, NULL);
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, c);
    ctx->frame_needed = 0;
    // Axis flags 1, 0: only x is rescaled. 400 / 200 doubles the widget's x (20 to 40) and width
    // (100 to 200), while y and height stay; their normalised values are taken against the new 200
    // px height: 10 / 200 = 0.05 and 50 / 200 = 0.25. The window is normalised against the
    // display: 100 / 1000 = 0.1 and 200 / 500 = 0.4.
    k_gui_window_set_rect_axes(ctx, id, 100, 50, 400, 200, 1, 0);
    EXPECT_EQ(ctx->frame_needed, 1);
    EXPECT_FLOAT_EQ(w->x, 40);
    EXPECT_FLOAT_EQ(w->w, 200);
    EXPECT_FLOAT_EQ(w->y, 10) << "the y axis keeps its place";
    EXPECT_FLOAT_EQ(w->h, 50);
    EXPECT_FLOAT_EQ(w->norm_y, 0.05f);
    EXPECT_FLOAT_EQ(w->norm_h, 0.25f);
    EXPECT_FLOAT_EQ(window(id)->norm_x, 0.1f);
    EXPECT_FLOAT_EQ(window(id)->norm_h, 0.4f);
    // Both axes now: a height of 400 doubles y to 20 and the height to 100, and 800 / 400 doubles
    // x to 80.
    k_gui_window_set_rect(ctx, id, 0, 0, 800, 400);
    EXPECT_FLOAT_EQ(w->x, 80);
    EXPECT_FLOAT_EQ(w->y, 20);
    EXPECT_FLOAT_EQ(w->h, 100);
    // A negative width and a NaN height are both held at 1.
    k_gui_window_set_rect(ctx, id, 0, 0, -5, NAN);
    EXPECT_FLOAT_EQ(window(id)->w, 1);
    EXPECT_FLOAT_EQ(window(id)->h, 1);
    // An unknown window id changes nothing.
    k_gui_window_set_rect(ctx, 999, 0, 0, 10, 10);
}

TEST_F(GuiCanvas, ShapeModeAndDpiScaleHoldTheirRanges)
{
    // -1 is the starting value, meaning each widget's own shape.
    EXPECT_EQ(k_gui_get_shape_mode(ctx), -1);
    k_gui_set_shape_mode(ctx, 1);
    EXPECT_EQ(k_gui_get_shape_mode(ctx), 1);
    k_gui_set_shape_mode(ctx, -1);
    EXPECT_EQ(k_gui_get_shape_mode(ctx), 0) << "the per-widget value cannot be set again";
    // A null context reads as 1.
    EXPECT_EQ(k_gui_get_shape_mode(NULL), 1);

    struct Case {
        float set, get;
    } cases[] = {{2, 2}, {0.1f, 0.25f}, {9, 8}, {NAN, 0.25f}, {1, 1}};
    for (const Case &c : cases) {
        k_gui_set_dpi_scale(ctx, c.set);
        EXPECT_FLOAT_EQ(k_gui_get_dpi_scale(ctx), c.get) << c.set;
    }
    vt::LogCapture log;
    EXPECT_FLOAT_EQ(k_gui_get_dpi_scale(NULL), 1);
    // Without a display, detection logs and returns 1.
    EXPECT_FLOAT_EQ(k_gui_detect_dpi_scale(ctx, NULL), 1);
    EXPECT_FLOAT_EQ(k_gui_detect_dpi_scale(NULL, NULL), 1);
    EXPECT_TRUE(log.contains("!(ctx && display)"));
    EXPECT_EQ(k_gui_get_resize_mode(NULL), 0);
    EXPECT_EQ(k_gui_window_get_resize_policy(NULL, 1), 0);
    k_gui_set_display(ctx, (ALLEGRO_DISPLAY *)0x1);
    EXPECT_EQ(ctx->display, (ALLEGRO_DISPLAY *)0x1);
    k_gui_set_display(ctx, NULL);
}

} // namespace
