/* One frame of the GUI into a memory bitmap: the canvas extent and its scrollbars, the canvas scroll and the
 * virtual canvas, content callbacks and pop-ups in their order, the tooltip box and the missing-size notice.
 * No X server. */
#include <gtest/gtest.h>

#include <allegro5/allegro_primitives.h>
#include <string.h>

#include <string>
#include <vector>

#include "draw_probe.h"
#include "gui_fixture.h"
#include "log_capture.h"

namespace {

// Colour of the cleared target; a pixel equal to it was left untouched by the frame.
const vt::Rgba BLACK = {0, 0, 0, 255};

// Call log shared by the recording callbacks below. SetUp clears it, so each test sees only its
// own frame's calls, in the order they happened.
std::vector<std::string> calls;

// Logs "content <id>" for the window whose content is drawn; the user pointer is ignored.
void record_content(int id, void *)
{
    calls.push_back("content " + std::to_string(id));
}
// Popup drawers that the popup test installs with _kind_set_entry, so that the frame's popup pass
// shows up in calls under a fixed name.
void record_combobox(K_GUI_CTX *)
{
    calls.push_back("combobox");
}
void record_dropmenu(K_GUI_CTX *)
{
    calls.push_back("dropmenu");
}
void record_suggest(K_GUI_CTX *)
{
    calls.push_back("suggest");
}

// Fixture with a 640x400 memory target, cleared to black, and a context told the same display
// size. Frames drawn here therefore have a known view and background.
class GuiFrame : public vt::GuiContextTest {
protected:
    void SetUp() override
    {
        vt::GuiContextTest::SetUp();
        calls.clear();
        target = new vt::MemoryTarget(640, 400);
        al_clear_to_color(al_map_rgb(0, 0, 0));
        // The display size matches the target, so canvas and scrollbar checks work against a
        // 640x400 view.
        k_gui_set_display_size(ctx, 640, 400);
    }
    void TearDown() override
    {
        delete target;
        vt::GuiContextTest::TearDown();
    }
    ALLEGRO_BITMAP *bmp() { return target->bitmap(); }
    // Clears to black before every draw, so nothing from an earlier frame survives into the pixels
    // being checked.
    void frame()
    {
        al_clear_to_color(al_map_rgb(0, 0, 0));
        k_gui_draw(ctx);
    }
    vt::MemoryTarget *target = nullptr;
};

// canvas_w/h are the largest right and bottom window edges. The cases check when each scrollbar is
// needed, including the cross effect where one bar narrows the view and so brings in the other.
TEST_F(GuiFrame, CanvasExtentDecidesTheCanvasBars)
{
    // Scrollbar thickness, used below to work out how far the canvas can scroll.
    const float sb = ctx->style.global_scrollbar_size;
    struct Case {
        float x, y, w, h;
        int need_v, need_h;
    } cases[] = {
        {900, 500, 600, 400, 1, 1},          /* the 1280 x 800 example, scaled to this view below */
        {0, 0, 640, 400, 0, 0},              /* exact fit */
        {0, 0, 640.5f, 400.5f, 0, 0},        /* half a pixel over */
        {0, 0, 650, 390, 1, 1},              /* 10 right, bottom inside the band: the bar covers the band */
        {0, 0, 650, 380, 0, 1},              /* bottom above the band */
        {0, 0, 620, 500, 1, 0},
        {0, 0, 630, 500, 1, 1},              /* the vertical bar narrows the view below 630 */
    };
    // A single window is reused; each case overwrites its rectangle, so its creation size does not
    // matter.
    int id = k_gui_add_window(ctx, "Reach", 0, 0, 10, 10);
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        K_GUI_WINDOW *w = k_gui_get_window(ctx, id);
        w->x = c.x;
        w->y = c.y;
        w->w = c.w;
        w->h = c.h;
        // Only the first case uses a 1280x800 view: 900+600 = 1500 > 1280 and 500+400 = 900 > 800,
        // so both bars are needed.
        if (c.x == 900) {
            k_gui_set_display_size(ctx, 1280, 800);
        } else {
            k_gui_set_display_size(ctx, 640, 400);
        }
        // Recomputes the extent from the window rectangles; the bar query below reads canvas_w/h,
        // so this call must come first.
        _canvas_content_extent(ctx);
        EXPECT_FLOAT_EQ(ctx->canvas_w, c.x + c.w);
        EXPECT_FLOAT_EQ(ctx->canvas_h, c.y + c.h);
        // Both start at -1, so an output the call never writes fails the check.
        int v = -1, h = -1;
        _canvas_scrollbars(ctx, ctx->display_w, ctx->display_h, &v, &h);
        EXPECT_EQ(v, c.need_v);
        EXPECT_EQ(h, c.need_h);
    }
    /* the example's clamp: a scroll far past the end is held at extent - view */
    K_GUI_WINDOW *w = k_gui_get_window(ctx, id);
    w->x = 900, w->y = 500, w->w = 600, w->h = 400;
    k_gui_set_display_size(ctx, 1280, 800);
    // A frame clamps the scroll. Horizontally, 1500 of canvas is seen through 1280 - sb (the
    // vertical bar takes sb), which leaves 1500 - (1280 - sb) as the furthest scroll.
    ctx->canvas_scroll_x = ctx->canvas_scroll_y = 5000;
    frame();
    EXPECT_FLOAT_EQ(ctx->canvas_scroll_x, 1500 - (1280 - sb));
    EXPECT_FLOAT_EQ(ctx->canvas_scroll_y, 900 - (800 - sb));
    // w->z_value is only an int to receive the vertical answer. The horizontal pointer is NULL,
    // and a view 0 wide must report no bar.
    _canvas_scrollbars(ctx, 0, 400, &w->z_value, NULL);
    EXPECT_EQ(w->z_value, 0) << "no view: no bar";
}

// Closed windows add nothing to the extent. A minimised window still counts at its full size. A
// window with its own display is left out.
TEST_F(GuiFrame, ClosedAndDetachedWindowsDoNotReachTheCanvas)
{
    int a = k_gui_add_window(ctx, "Open", 0, 0, 100, 100);
    int b = k_gui_add_window(ctx, "Closed", 0, 0, 900, 900);
    int c = k_gui_add_window(ctx, "Min", 0, 0, 300, 500);
    k_gui_close_window(ctx, b);
    // Window c sets the extent (300 x 500) even while minimised.
    k_gui_get_window(ctx, c)->state |= K_GUI_WSTATE_MINIMIZED;
    _canvas_content_extent(ctx);
    EXPECT_FLOAT_EQ(ctx->canvas_w, 300);
    EXPECT_FLOAT_EQ(ctx->canvas_h, 500) << "a minimised window counts with its full height";
    // Any non-null display pointer marks c as detached. Only window a (100 wide) is then left,
    // because b is closed.
    k_gui_get_window(ctx, c)->display = (ALLEGRO_DISPLAY *)0x1;
    _canvas_content_extent(ctx);
    EXPECT_FLOAT_EQ(ctx->canvas_w, 100);
    // The window is returned to the normal state before teardown.
    k_gui_get_window(ctx, c)->display = NULL;
    (void)a;
}

TEST_F(GuiFrame, CanvasScrollMovesWindowsButNotTheBarsOrTheTooltip)
{
    // tooltip_since one second before the fake clock's now is past the delay, so the tooltip is
    // drawn in both frames.
    vt::FakeClock clock;
    int id = k_gui_add_window(ctx, "Wide", 50, 0, 1000, 300);
    int cb = k_gui_add_checkbox(ctx, id, "tip", 10, 10, 100, 20, 0, NULL, NULL);
    k_gui_widget_set_tooltip(ctx, cb, "Tooltip text");
    ctx->tooltip_widget = cb;
    ctx->tooltip_since = clock.now() - 1;
    ctx->mouse_x = 100;
    ctx->mouse_y = 60;
    frame();
    const float sb = ctx->style.global_scrollbar_size;
    // Copy of the unscrolled frame, to compare with the frame after scrolling.
    ALLEGRO_BITMAP *before = al_clone_bitmap(bmp());
    ctx->canvas_scroll_x = 100;
    frame();
    EXPECT_FLOAT_EQ(ctx->canvas_scroll_x, 100);
    K_GUI_THEME &T = k_gui_get_window(ctx, id)->theme;
    /* the window moved 100 px left: its left edge at 50 is now at -50 */
    EXPECT_PIXEL(before, 45, 150, BLACK);
    EXPECT_PIXEL(before, 55, 150, vt::over_black(T.bg_normal));
    // After a 100 px scroll the window covers -50..950, so x = 45 now lies inside its body;
    // before, x = 45 was black.
    EXPECT_PIXEL(bmp(), 45, 150, vt::over_black(T.bg_normal));
    /* the horizontal bar sits at the bottom in both frames, only its thumb moved */
    const int bar_y = (int)(400 - sb / 2);
    EXPECT_PIXEL(before, 600, bar_y, vt::over_black(ctx->style.global_scrollbar_track_color));
    EXPECT_PIXEL(bmp(), 600, bar_y, vt::over_black(ctx->style.global_scrollbar_track_color));
    /* the tooltip box stays at the pointer: (100 + 14, 60 + 20) */
    vt::Rgba tip = vt::over(ctx->style.tooltip_bg, vt::over_black(T.bg_normal));
    EXPECT_PIXEL(before, 100 + 14 + 3, 60 + 20 + 3, tip);
    EXPECT_PIXEL(bmp(), 100 + 14 + 3, 60 + 20 + 3, tip);
    al_destroy_bitmap(before);
    vt::save_screenshot(bmp(), "frame_canvas_scrolled");
}

TEST_F(GuiFrame, ContentCallbacksFollowTheirWindowAndPopupsComeLast)
{
    // Three kind entries with only kind and draw_popup set. The old entries are kept and put back
    // at the end of the test, so other tests get the normal drawers.
    K_GUI_KIND_ENTRY combo = {}, menu = {}, area = {};
    combo.kind = K_GUI_KIND_COMBOBOX;
    combo.draw_popup = record_combobox;
    menu.kind = K_GUI_KIND_DROPMENU;
    menu.draw_popup = record_dropmenu;
    area.kind = K_GUI_KIND_TEXTAREA;
    area.draw_popup = record_suggest;
    const K_GUI_KIND_ENTRY *old[3] = {_kind_set_entry(K_GUI_KIND_COMBOBOX, &combo),
                                      _kind_set_entry(K_GUI_KIND_DROPMENU, &menu),
                                      _kind_set_entry(K_GUI_KIND_TEXTAREA, &area)};
    int a = k_gui_add_window(ctx, "A", 0, 0, 100, 100);
    int b = k_gui_add_window(ctx, "B", 50, 50, 100, 100);
    int c = k_gui_add_window(ctx, "C", 80, 80, 100, 100);
    int d = k_gui_add_window(ctx, "D", 90, 90, 100, 100);
    // Every window gets the recording callback. c is then minimised and d closed, so only a and b
    // draw content. The expected order is content of a, then b, then each popup kind: combobox,
    // dropmenu, then textarea.
    for (int id : {a, b, c, d})
        k_gui_window_set_content_draw_callback(ctx, id, record_content, NULL);
    k_gui_get_window(ctx, c)->state |= K_GUI_WSTATE_MINIMIZED;
    k_gui_close_window(ctx, d);
    // Set beforehand, so the test can check that the frame clears it.
    ctx->frame_needed = 1;
    frame();
    std::vector<std::string> want = {"content " + std::to_string(a), "content " + std::to_string(b), "combobox",
                                     "dropmenu", "suggest"};
    EXPECT_EQ(calls, want);
    EXPECT_EQ(ctx->frame_needed, 0);
    // After the frame no event display is left set on the context.
    EXPECT_EQ(ctx->event_display, nullptr);
    _kind_set_entry(K_GUI_KIND_COMBOBOX, old[0]);
    _kind_set_entry(K_GUI_KIND_DROPMENU, old[1]);
    _kind_set_entry(K_GUI_KIND_TEXTAREA, old[2]);
}

/* A content callback that raises another window must not leave the frame walking freed list nodes. */
K_GUI_CTX *raise_ctx = nullptr;
// Id to raise from inside the callback; -1 or 0 turns the action off.
int raise_target = -1;
// Content callback that logs itself, then raises another window and adds a new one while the frame
// is still drawing.
void raise_other(int id, void *)
{
    calls.push_back("content " + std::to_string(id));
    if (raise_ctx && raise_target > 0) {
        k_gui_raise_window(raise_ctx, raise_target);
        k_gui_add_window(raise_ctx, "Added while drawing", 0, 0, 10, 10);
    }
}

TEST_F(GuiFrame, ContentCallbacksMayRaiseOrAddWindows)
{
    int a = k_gui_add_window(ctx, "A", 0, 0, 100, 100);
    int b = k_gui_add_window(ctx, "B", 10, 10, 100, 100);
    int c = k_gui_add_window(ctx, "C", 20, 20, 100, 100);
    // These globals are set only around this frame and cleared after it, so no other test's
    // callback acts on a stale context.
    raise_ctx = ctx;
    raise_target = a;
    k_gui_window_set_content_draw_callback(ctx, a, raise_other, NULL);
    frame();
    raise_ctx = nullptr;
    // Only a has a callback, and the window added during the draw has none, so exactly one content
    // call is logged.
    EXPECT_EQ(calls.size(), 1u);
    // The window added during drawing comes after c, and it is expected to be the topmost open
    // window.
    EXPECT_EQ(k_gui_get_topmost_open_window(ctx) > c, true) << "the window added while drawing is on top";
    (void)b;
}

// Scale = min(1600/800, 900/600) = 1.5. The 1200x900 canvas is centred with 200 px letterbox bars
// at x < 200 and x >= 1400. The title bar is 28 * 1.5 = 42 px high, so y = 20 and 38 are title
// colour and y = 46 is body.
TEST_F(GuiFrame, VirtualCanvasIsScaledAndCentred)
{
    // Replaced by a larger target, which the following frame draws into.
    delete target;
    target = new vt::MemoryTarget(1600, 900);
    k_gui_set_display_size(ctx, 1600, 900);
    k_gui_set_virtual_size(ctx, 800, 600);
    ASSERT_FLOAT_EQ(ctx->virtual_scale, 1.5f);
    int id = k_gui_add_window(ctx, "Scaled", 0, 0, 800, 600);
    frame();
    K_GUI_THEME &T = k_gui_get_window(ctx, id)->theme;
    EXPECT_PIXEL(bmp(), 150, 400, BLACK) << "left letterbox";
    EXPECT_PIXEL(bmp(), 1450, 400, BLACK) << "right letterbox";
    EXPECT_PIXEL(bmp(), 200 + 600, 20, vt::over_black(T.bg_active)) << "title bar 28 * 1.5 high";
    EXPECT_PIXEL(bmp(), 200 + 600, 38, vt::over_black(T.bg_active));
    EXPECT_PIXEL(bmp(), 200 + 600, 46, vt::over_black(T.bg_normal));
    EXPECT_PIXEL(bmp(), 1398, 450, vt::over_black(T.bg_normal));
    vt::save_screenshot(bmp(), "frame_virtual_canvas");
}

// A fresh context has no display size. Each frame takes the size of the current target, but
// display_size_set stays 0, so the next frame reads the size again. The notice is logged only the
// first time.
TEST_F(GuiFrame, MissingDisplaySizeIsTakenFromTheTargetAndReportedOnce)
{
    k_gui_destroy_ctx(&ctx);
    ctx = k_gui_new_ctx(font);
    vt::LogCapture log(5);
    frame();
    EXPECT_TRUE(log.contains("k_gui: no display size was set, using the draw target's 640x400; call "
                             "k_gui_set_display_size() at start up and on resize"));
    EXPECT_FLOAT_EQ(ctx->display_w, 640);
    EXPECT_FLOAT_EQ(ctx->display_h, 400);
    EXPECT_EQ(ctx->display_size_set, 0);
    log.clear();
    // Creating this second target is expected to change the size k_gui_draw reads, to 320x200,
    // without a second notice.
    vt::MemoryTarget other(320, 200);
    k_gui_draw(ctx);
    EXPECT_FLOAT_EQ(ctx->display_w, 320) << "repaired again";
    EXPECT_EQ(log.text(), "") << "reported only once";
}

// With a NULL context, both draw entry points log the failed "!(ctx)" check and draw nothing.
TEST_F(GuiFrame, NullContextDrawsNothing)
{
    vt::LogCapture log;
    k_gui_draw(NULL);
    k_gui_draw_detached(NULL);
    EXPECT_TRUE(log.contains("!(ctx)"));
    EXPECT_PIXEL(bmp(), 10, 10, BLACK);
}

/* ---- tooltips ---- */

class GuiTooltip : public GuiFrame {
protected:
    // On the first call, creates a full-view window and a checkbox over its body. It then sets the
    // text, marks the tooltip as due at (mx, my), and draws a frame.
    void show(const char *text, int mx, int my)
    {
        if (win < 0) {
            win = k_gui_add_window(ctx, "Tips", 0, 0, 640, 400);
            wgt = k_gui_add_checkbox(ctx, win, "x", 0, 0, 640, 372, 0, NULL, NULL);
        }
        k_gui_widget_set_tooltip(ctx, wgt, text);
        ctx->tooltip_widget = wgt;
        ctx->tooltip_since = clock.now() - 1;
        ctx->mouse_x = mx;
        ctx->mouse_y = my;
        frame();
    }
    /* The inside of the tooltip box (its outline excluded): the run of pixels of the colour found at a spot of
     * its padding, through that spot's row and column. */
    void box_at(int px, int py, int *x1, int *x2, int *y1, int *y2)
    {
        // Seed colour; the edge walks below stop at the first pixel more than 2 away from it, or
        // at the bitmap edge.
        const vt::Rgba inside = vt::pixel(bmp(), px, py);
        auto same = [&](int x, int y) { return vt::near_rgb(vt::pixel(bmp(), x, y), inside, 2); };
        *x1 = *x2 = px;
        *y1 = *y2 = py;
        while (*x1 > 0 && same(*x1 - 1, py))
            (*x1)--;
        while (*x2 < 639 && same(*x2 + 1, py))
            (*x2)++;
        while (*y1 > 0 && same(px, *y1 - 1))
            (*y1)--;
        while (*y2 < 399 && same(px, *y2 + 1))
            (*y2)++;
    }
    /* The tooltip's fill over the window body it opens on. */
    vt::Rgba tip_bg()
    {
        return vt::over(ctx->style.tooltip_bg, vt::over_black(k_gui_get_window(ctx, win)->theme.bg_normal));
    }
    vt::FakeClock clock;
    // Both stay -1 until the first show() creates them.
    int win = -1, wgt = -1;
};

TEST_F(GuiTooltip, OpensBelowRightOfThePointerAndStaysInside)
{
    struct Case {
        int mx, my;
        bool flipped_up;
        bool at_right_edge;
    } cases[] = {{100, 100, false, false}, {630, 100, false, true}, {100, 390, true, false}, {630, 390, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.mx << "," << c.my);
        show("A tooltip", c.mx, c.my);
        // Box width is text width + 16 and height is 10 + line height + 2, as the expected
        // positions below assume.
        const float w = _kgui_text_width(font, "A tooltip") + 16;
        const float h = 10 + al_get_font_line_height(font) + 2;
        // Placed at pointer + (14, 20). When it would cross the right edge it is pushed left to
        // end at 640; when it would cross the bottom, it moves up to my - h - 6.
        const float x = c.at_right_edge ? 640 - w : c.mx + 14;
        const float y = c.flipped_up ? c.my - h - 6 : c.my + 20;
        EXPECT_PIXEL(bmp(), (int)(x + 3), (int)(y + h / 2), tip_bg());
        EXPECT_PIXEL(bmp(), (int)(x + w - 3), (int)(y + 3), tip_bg());
        // 3 px left of the box is not tooltip fill, so the box starts where expected.
        EXPECT_FALSE(vt::near_rgb(vt::pixel(bmp(), (int)(x - 3), (int)(y + h / 2)), tip_bg(), 2));
    }
    vt::save_screenshot(bmp(), "frame_tooltip_corner");
}

TEST_F(GuiTooltip, LineBreaksAndLongTextsGetOneLinePerLine)
{
    // Line pitch: font height + 2.
    const float lh = al_get_font_line_height(font) + 2;
    int x1, x2, y1, y2;
    show("First line\nSecond line\nThird", 100, 50);
    box_at(100 + 14 + 4, 50 + 20 + 4, &x1, &x2, &y1, &y2);
    // box_at leaves out one outline pixel on each side, hence the -2: the height is 10 + 3 lines
    // of pitch - 2.
    EXPECT_NEAR(y2 - y1 + 1, 10 + 3 * lh - 2, 2) << "three lines although the text is narrow";
    EXPECT_NEAR(x2 - x1 + 1, _kgui_text_width(font, "Second line") + 16 - 2, 3) << "as wide as the widest line";
    vt::save_screenshot(bmp(), "frame_tooltip_lines");

    std::string long_text;
    // 40 short words are far wider than the maximum width, so the text must wrap.
    for (int i = 0; i < 40; i++)
        long_text += "word" + std::to_string(i) + " ";
    show(long_text.c_str(), 10, 50);
    box_at(10 + 14 + 4, 50 + 20 + 4, &x1, &x2, &y1, &y2);
    // Wrapped text is 480 wide + 16 padding - 2 outline, and spans more than one line.
    EXPECT_NEAR(x2 - x1 + 1, 480 + 16 - 2, 2) << "wrapped at the maximum width";
    EXPECT_GT(y2 - y1 + 1, 10 + 1.5 * lh);
    vt::save_screenshot(bmp(), "frame_tooltip_wrapped");
}

TEST_F(GuiTooltip, NothingBeforeTheDelayOrWithoutText)
{
    // Drawn here because show() sets the delay as passed; bg is read after the window exists.
    show("Not yet", 100, 100);
    vt::Rgba bg = tip_bg();
    EXPECT_PIXEL(bmp(), 100 + 14 + 3, 100 + 20 + 3, bg);
    // Shown only 0.1 s ago: the delay has not passed, so nothing is drawn.
    ctx->tooltip_since = clock.now() - 0.1;
    frame();
    EXPECT_FALSE(vt::near_rgb(vt::pixel(bmp(), 100 + 14 + 3, 100 + 20 + 3), bg, 2)) << "still waiting";
    ctx->tooltip_since = clock.now() - 1;
    // An empty text shows no box, even past the delay.
    k_gui_widget_set_tooltip(ctx, wgt, "");
    frame();
    EXPECT_FALSE(vt::near_rgb(vt::pixel(bmp(), 100 + 14 + 3, 100 + 20 + 3), bg, 2));
    k_gui_widget_set_tooltip(ctx, wgt, "Again");
    // A hidden widget shows no tooltip either.
    k_gui_widget_set_visible(ctx, wgt, 0);
    frame();
    EXPECT_FALSE(vt::near_rgb(vt::pixel(bmp(), 100 + 14 + 3, 100 + 20 + 3), bg, 2));
}

} // namespace
