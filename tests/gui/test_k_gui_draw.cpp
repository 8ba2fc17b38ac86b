/* Drawing one window and its widgets: title-button geometry, the title bar and its buttons, the body clip and
 * scroll offsets, scrollbars and grip, focus rings and the disabled veil, checked by pixels of memory bitmaps.
 * No X server. */
#include <gtest/gtest.h>

#include <allegro5/allegro_primitives.h>
#include <string.h>

#include <string>

#include "draw_probe.h"
#include "gui_fixture.h"

namespace {

// Pixels the cleared target keeps wherever the window must not draw; the fixture clears to opaque
// black before each test.
const vt::Rgba BLACK = {0, 0, 0, 255};

/* A custom widget that fills everything it can reach (the clip decides what shows) and counts its calls. */
struct Painter {
    // Holds the widget's state as the drawer received it, which can differ from the stored state.
    // It stays -1 until the first call.
    int calls = 0;
    // Holds the origin handed to the drawer, so a test can check where the body and scroll offsets
    // placed the widget.
    int state_seen = -1;
    // Fill colour; yellow unless a test sets another to check how it blends with the body.
    float x = 0, y = 0;
    ALLEGRO_COLOR colour = al_map_rgb(255, 255, 0);
};

// Fills the widget's full size from the origin it is given. It ignores the clip, so any pixel
// outside the clip that stays unpainted proves the clip was applied. The user pointer must be a
// Painter.
void paint_all(K_GUI_WIDGET *w, float x, float y, ALLEGRO_FONT *, void *user)
{
    Painter *p = (Painter *)user;
    p->calls++;
    p->state_seen = w->state;
    p->x = x;
    p->y = y;
    al_draw_filled_rectangle(x, y, x + w->w, y + w->h, p->colour);
}

// Each test gets a fresh 400x300 memory target cleared to black. SetUp builds the base context
// first so ctx exists before drawing. TearDown deletes the target before the base tears the
// context down.
class GuiDraw : public vt::GuiContextTest {
protected:
    void SetUp() override
    {
        vt::GuiContextTest::SetUp();
        target = new vt::MemoryTarget(400, 300);
        al_clear_to_color(al_map_rgb(0, 0, 0));
    }
    void TearDown() override
    {
        delete target;
        vt::GuiContextTest::TearDown();
    }
    ALLEGRO_BITMAP *bmp() { return target->bitmap(); }
    K_GUI_WINDOW *window(int id) { return k_gui_get_window(ctx, id); }
    // Calls the internal window drawer directly, with the fixture's font and the context style, so
    // one window is drawn on its own without k_gui_draw.
    void draw(int id) { _draw_window(window(id), font, &ctx->style); }

    vt::MemoryTarget *target = nullptr;
};

/* ---- title-button geometry ---- */

TEST_F(GuiDraw, TitleButtonsSitFromTheRight)
{
    // Buttons take slots from the right in the order close, maximise, minimise. A missing button
    // leaves no gap, so the remaining ones move right.
    const int all = K_GUI_WINDOW_MINIMIZE_BUTTON | K_GUI_WINDOW_MAXIMIZE_BUTTON | K_GUI_WINDOW_CLOSE_BUTTON;
    // Window at (100, 50), 300 wide. With btn_size 0 a button is 24 square, inset 4 from the right
    // edge and 2 from the top. Each further slot sits 26 further left: close at 400-28, maximise
    // at 400-54, minimise at 400-80. With btn_size 16 the maximise slot is at 400-4-16-18 and y is
    // 50+6, which centres 16 in the 28-row title bar as 24 centres at +2. Types 0 and 4 are out of
    // range and give no rectangle.
    struct Case {
        int flags;
        float btn_size;
        int type;
        int present;
        float x, y, s;
    } cases[] = {
        {all, 0, K_GUI_TB_CLOSE, 1, 100 + 300 - 28, 50 + 2, 24},
        {all, 0, K_GUI_TB_MAXIMIZE, 1, 100 + 300 - 54, 52, 24},
        {all, 0, K_GUI_TB_MINIMIZE, 1, 100 + 300 - 80, 52, 24},
        {K_GUI_WINDOW_MINIMIZE_BUTTON, 0, K_GUI_TB_MINIMIZE, 1, 100 + 300 - 28, 52, 24},
        {K_GUI_WINDOW_MINIMIZE_BUTTON, 0, K_GUI_TB_CLOSE, 0, 0, 0, 0},
        {K_GUI_WINDOW_MINIMIZE_BUTTON | K_GUI_WINDOW_CLOSE_BUTTON, 0, K_GUI_TB_MINIMIZE, 1, 100 + 300 - 54, 52, 24},
        {all, 16, K_GUI_TB_MAXIMIZE, 1, 100 + 300 - 4 - 16 - 18, 50 + 6, 16},
        {all | K_GUI_WINDOW_NO_TITLEBAR, 0, K_GUI_TB_CLOSE, 0, 0, 0, 0},
        {all, 0, 0, 0, 0, 0, 0},
        {all, 0, 4, 0, 0, 0, 0},
    };
    int id = k_gui_add_window(ctx, "Buttons", 100, 50, 300, 200);
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "flags " << c.flags << " type " << c.type);
        window(id)->flags = c.flags;
        ctx->style.tb_btn_size = c.btn_size;
        float x = -1, y = -1, w = -1, h = -1;
        // The outputs start at -1, so a rectangle that is present but not written would fail the
        // coordinate checks.
        EXPECT_EQ(_title_button_rect(window(id), &ctx->style, c.type, &x, &y, &w, &h), c.present);
        // The public call takes NULL for every output and must still report the same presence as
        // the internal one.
        EXPECT_EQ(k_gui_window_button_rect(ctx, id, c.type, NULL, NULL, NULL, NULL), c.present)
            << "the dispatcher's rectangle is this one";
        if (c.present) {
            EXPECT_FLOAT_EQ(x, c.x);
            EXPECT_FLOAT_EQ(y, c.y);
            EXPECT_FLOAT_EQ(w, c.s);
            EXPECT_FLOAT_EQ(h, c.s);
        }
    }
    // Resets the size so the widths below use the 24-pixel default. Three buttons give 4 + 3*24 +
    // 2*2 = 80, close alone gives 4 + 24 = 28, and none, or no title bar, gives 0.
    ctx->style.tb_btn_size = 0;
    window(id)->flags = all;
    EXPECT_FLOAT_EQ(_title_buttons_width(window(id), &ctx->style), 80);
    window(id)->flags = K_GUI_WINDOW_CLOSE_BUTTON;
    EXPECT_FLOAT_EQ(_title_buttons_width(window(id), &ctx->style), 28);
    window(id)->flags = 0;
    EXPECT_FLOAT_EQ(_title_buttons_width(window(id), &ctx->style), 0);
    window(id)->flags = K_GUI_WINDOW_CLOSE_BUTTON | K_GUI_WINDOW_NO_TITLEBAR;
    EXPECT_FLOAT_EQ(_title_buttons_width(window(id), &ctx->style), 0);
}

/* ---- the title bar ---- */

TEST_F(GuiDraw, TitleBarBodyAndBorderTakeTheirThemeColours)
{
    // The window spans (20, 20) to (320, 220). The title bar covers rows 20 to 47 and the body
    // starts below it.
    int id = k_gui_add_window(ctx, "Plain", 20, 20, 300, 200);
    K_GUI_THEME &T = window(id)->theme;
    draw(id);
    EXPECT_PIXEL(bmp(), 250, 30, vt::over_black(T.bg_active)) << "title bar";
    EXPECT_PIXEL(bmp(), 150, 150, vt::over_black(T.bg_normal)) << "body";
    // Row 47 is the title's last row. The body is drawn over it, so the expected colour is the
    // body blended over the title colour rather than either colour alone.
    EXPECT_PIXEL(bmp(), 150, 20 + 28 - 1, vt::over(T.bg_normal, vt::over_black(T.bg_active)))
        << "the body covers the title's last row";
    // Either column may carry the border, depending on how the stroke lands on the half pixel at
    // the edge.
    EXPECT_PIXEL_EITHER(bmp(), 19, 150, 20, 150, vt::over_black(T.border_normal)) << "border on the window edge";
    EXPECT_PIXEL(bmp(), 10, 150, BLACK);
    vt::save_screenshot(bmp(), "draw_window_plain");
}

TEST_F(GuiDraw, HoveredAndPressedTitleButtonsTakeTheirThemes)
{
    int id = k_gui_add_window(ctx, "Chrome", 20, 20, 300, 200);
    K_GUI_WINDOW *w = window(id);
    w->flags = K_GUI_WINDOW_MINIMIZE_BUTTON | K_GUI_WINDOW_MAXIMIZE_BUTTON | K_GUI_WINDOW_CLOSE_BUTTON;
    float bx, by, s;
    // The rectangle is fetched before drawing because only its position is needed; a NULL height
    // output is accepted.
    ASSERT_TRUE(_title_button_rect(w, &ctx->style, K_GUI_TB_CLOSE, &bx, &by, &s, NULL));
    vt::Rgba title = vt::over_black(w->theme.bg_active);
    // Hover and pressed both name a button type. The close button uses its own theme and the
    // others use the shared button theme; pressed takes the active colours.
    struct Case {
        int hover, pressed, type;
        ALLEGRO_COLOR bg;
        ALLEGRO_COLOR glyph;
    } cases[] = {
        {K_GUI_TB_CLOSE, 0, K_GUI_TB_CLOSE, w->tb_close_theme.bg_hover, w->tb_close_theme.text_hover},
        {K_GUI_TB_CLOSE, K_GUI_TB_CLOSE, K_GUI_TB_CLOSE, w->tb_close_theme.bg_active, w->tb_close_theme.text_active},
        {K_GUI_TB_MINIMIZE, 0, K_GUI_TB_MINIMIZE, w->tb_btn_theme.bg_hover, w->tb_btn_theme.text_hover},
        {0, 0, K_GUI_TB_CLOSE, w->tb_close_theme.bg_normal, w->tb_close_theme.text_normal},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "hover " << c.hover << " pressed " << c.pressed);
        // Each case starts from black so no colour from an earlier draw shows through the
        // translucent title colours.
        al_clear_to_color(al_map_rgb(0, 0, 0));
        w->tb_hover = c.hover;
        w->tb_pressed = c.pressed;
        draw(id);
        float x, y;
        _title_button_rect(w, &ctx->style, c.type, &x, &y, &s, NULL);
        /* a spot of the button away from its glyph and its rounded corners */
        EXPECT_PIXEL(bmp(), (int)(x + s / 2), (int)(y + 3), vt::over(c.bg, title));
        /* the close cross and the minimise bar pass through these spots */
        int gx = (int)(x + s / 2), gy = (int)(y + s / 2);
        // The minimise bar sits below the centre by 0.22 of half the button size, so the probe
        // moves down to land on it.
        if (c.type == K_GUI_TB_MINIMIZE)
            gy = (int)(y + s / 2 + 0.22f * s / 2);
        vt::Rgba glyph_bg = vt::over(c.bg, title);
        // A tolerance of 40 allows for antialiasing along the thin glyph strokes.
        EXPECT_TRUE(vt::near_rgb(vt::pixel(bmp(), gx, gy), vt::over(c.glyph, glyph_bg), 40))
            << vt::describe(vt::pixel(bmp(), gx, gy));
    }
    // Repeats the close-hover draw with the untouched default theme, using the rectangle fetched
    // before the loop; every case above used the 24-pixel size, so s still matches.
    al_clear_to_color(al_map_rgb(0, 0, 0));
    w->tb_hover = K_GUI_TB_CLOSE;
    w->tb_pressed = 0;
    draw(id);
    EXPECT_PIXEL(bmp(), (int)(bx + s / 2), (int)(by + 3), vt::over(al_map_rgba(232, 17, 35, 220), title))
        << "the default close button lights red";
    vt::save_screenshot(bmp(), "draw_window_close_hover");
}

TEST_F(GuiDraw, TitleButtonBitmapsReplaceTheDrawnButton)
{
    // Bitmap flags are saved and restored, so only these two test bitmaps are created as memory
    // bitmaps.
    int flags = al_get_new_bitmap_flags();
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
    ALLEGRO_BITMAP *normal = al_create_bitmap(4, 4), *hover = al_create_bitmap(4, 4);
    al_set_new_bitmap_flags(flags);
    // The target is restored afterwards so the window draws into the fixture's bitmap and not into
    // the last button image.
    ALLEGRO_BITMAP *old = al_get_target_bitmap();
    al_set_target_bitmap(normal);
    al_clear_to_color(al_map_rgb(0, 0, 255));
    al_set_target_bitmap(hover);
    al_clear_to_color(al_map_rgb(0, 255, 0));
    al_set_target_bitmap(old);
    int id = k_gui_add_window(ctx, "Bitmaps", 20, 20, 300, 200);
    K_GUI_WINDOW *w = window(id);
    w->flags = K_GUI_WINDOW_CLOSE_BUTTON;
    // The bitmap array is indexed by type minus one; slot 0 is the normal image and slot 1 the
    // hover image.
    w->tb_bitmaps[K_GUI_TB_CLOSE - 1][0] = normal;
    w->tb_bitmaps[K_GUI_TB_CLOSE - 1][1] = hover;
    float bx, by, s;
    _title_button_rect(w, &ctx->style, K_GUI_TB_CLOSE, &bx, &by, &s, NULL);
    draw(id);
    // The centre pixel is the plain image colour, which shows no glyph is drawn over a bitmap
    // button.
    EXPECT_PIXEL(bmp(), (int)(bx + s / 2), (int)(by + s / 2), (vt::Rgba{0, 0, 255, 255})) << "no glyph over it";
    w->tb_hover = K_GUI_TB_CLOSE;
    draw(id);
    EXPECT_PIXEL(bmp(), (int)(bx + s / 2), (int)(by + s / 2), (vt::Rgba{0, 255, 0, 255}));
    // Pressed with no pressed image falls back to the normal image, so the centre turns blue
    // again.
    w->tb_pressed = K_GUI_TB_CLOSE;
    draw(id);
    EXPECT_PIXEL(bmp(), (int)(bx + s / 2), (int)(by + s / 2), (vt::Rgba{0, 0, 255, 255})) << "no pressed bitmap";
    al_destroy_bitmap(normal);
    al_destroy_bitmap(hover);
}

TEST_F(GuiDraw, CaptionIsCutBeforeTheButtons)
{
    int id = k_gui_add_window(ctx, "A window title that is much too long to fit beside its buttons", 20, 20, 200,
                              120);
    K_GUI_WINDOW *w = window(id);
    w->flags = K_GUI_WINDOW_MINIMIZE_BUTTON | K_GUI_WINDOW_MAXIMIZE_BUTTON | K_GUI_WINDOW_CLOSE_BUTTON;
    w->theme.text_active = al_map_rgb(255, 255, 0);
    draw(id);
    /* the caption may use w - 16 - 80 = 104 pixels from x + 8 */
    const int limit = 20 + 8 + 104;
    bool ink_past = false, ink_before = false;
    // Scans the title rows for yellow ink: red above 200 and blue below 100. The limit column
    // itself is skipped, and the scan stops at 140, where the 80-pixel button block begins.
    for (int y = 22; y < 46; y++) {
        for (int x = 30; x < limit; x++)
            ink_before |= vt::pixel(bmp(), x, y).r > 200 && vt::pixel(bmp(), x, y).b < 100;
        for (int x = limit + 1; x < 20 + 200 - 80; x++)
            ink_past |= vt::pixel(bmp(), x, y).r > 200 && vt::pixel(bmp(), x, y).b < 100;
    }
    EXPECT_TRUE(ink_before);
    EXPECT_FALSE(ink_past);
    vt::save_screenshot(bmp(), "draw_window_caption_cut");
    /* the caption wins over the title */
    k_gui_window_set_caption(ctx, id, "");
    // An empty caption is stored as given rather than treated as a missing caption.
    EXPECT_STREQ(w->caption, "");
}

/* ---- the body ---- */

TEST_F(GuiDraw, WidgetsAreClippedToTheBodyAndMovedByTheScroll)
{
    Painter p;
    int id = k_gui_add_window(ctx, "Clip", 50, 40, 200, 150);
    // The custom widget starts 100 pixels before the body and reaches far past it on every side,
    // so only the clip decides which pixels turn yellow.
    int c = k_gui_add_custom(ctx, id, -100, -100, 1000, 1000, paint_all, &p);
    ASSERT_GT(c, 0);
    draw(id);
    vt::Rgba yellow = {255, 255, 0, 255};
    EXPECT_EQ(p.calls, 1);
    // The body runs from row 68 to 190 and from column 50 to 250, so the probes at 195, 260 and 40
    // lie just outside it.
    EXPECT_PIXEL(bmp(), 150, 120, yellow) << "inside the body";
    EXPECT_PIXEL(bmp(), 150, 50, vt::over_black(window(id)->theme.bg_active)) << "the title bar stays";
    EXPECT_PIXEL(bmp(), 150, 195, BLACK) << "below the window";
    EXPECT_PIXEL(bmp(), 260, 120, BLACK) << "right of the window";
    EXPECT_PIXEL(bmp(), 40, 120, BLACK) << "left of the window";
    EXPECT_PIXEL(bmp(), 51, 120, vt::over_black(window(id)->theme.bg_normal))
        << "the clip keeps the thumb padding free on the left";
    // The drawer's origin is the body's top-left corner plus the widget position: (50-100,
    // 68-100).
    EXPECT_FLOAT_EQ(p.x, 50 - 100);
    EXPECT_FLOAT_EQ(p.y, 40 + 28 - 100);

    /* a scrollable window moves its widgets by its scroll offsets */
    K_GUI_WINDOW *w = window(id);
    w->flags = K_GUI_WINDOW_SCROLLABLE;
    // With 400 rows of content in a body 122 high, a scroll of 50 is in range, so it survives the
    // per-frame clamp and moves the origin up by exactly 50.
    k_gui_widget_set_rect(ctx, c, 0, 0, 180, 400);
    w->scroll_y = 50;
    draw(id);
    EXPECT_FLOAT_EQ(w->scroll_y, 50);
    EXPECT_FLOAT_EQ(p.y, 40 + 28 - 50);
    vt::save_screenshot(bmp(), "draw_window_clip");
}

TEST_F(GuiDraw, ScrollOffsetsAreClampedEveryFrame)
{
    // The window is 128 high, so with the 28-row title the body is 100 high and 200 wide.
    int id = k_gui_add_window(ctx, "Scroll", 0, 0, 200, 128);
    K_GUI_WINDOW *w = window(id);
    int c = k_gui_add_custom(ctx, id, 0, 0, 150, 300, NULL, NULL);
    /* Along an axis that scrolls, the range ends this far past the content. */
    const float g = K_GUI_SHOW_WIDGET_GAP;
    // Scroll 1000 on 300 rows clamps to 300+g-100. Shrinking to 150 rows clamps 120 down to
    // 150+g-100. Content of 90, or exactly 100x200, fits, so the offset goes to 0. A window that
    // is not scrollable, and any negative offset, also resets to 0. With 400 columns the visible
    // width is 188 beside the vertical bar. NO_HSCROLL forces x to 0 even when the content is
    // wider.
    struct Case {
        int flags;
        float content_h, content_w; /* the custom widget's size */
        float scroll_y, scroll_x;
        float want_y, want_x;
    } cases[] = {
        {K_GUI_WINDOW_SCROLLABLE, 300, 150, 1000, 0, 300 + g - 100, 0},  /* body 100 high */
        {K_GUI_WINDOW_SCROLLABLE, 150, 150, 120, 0, 150 + g - 100, 0},   /* content shrank */
        {K_GUI_WINDOW_SCROLLABLE, 90, 150, 30, 0, 0, 0},                 /* content fits */
        {K_GUI_WINDOW_SCROLLABLE, 100, 200, 30, 30, 0, 0},               /* fits exactly: no bar, no margin */
        {0, 300, 150, 50, 20, 0, 0},                                     /* not scrollable */
        {K_GUI_WINDOW_SCROLLABLE, 300, 400, 10, 500, 10, 400 + g - 188}, /* both bars */
        {K_GUI_WINDOW_SCROLLABLE | K_GUI_WINDOW_NO_HSCROLL, 300, 400, 10, 500, 10, 0},
        {K_GUI_WINDOW_SCROLLABLE, 300, 150, -20, -20, 0, 0},
    };
    // Every case reuses the one window and widget, so each row sets flags, size and both offsets
    // before drawing.
    for (const Case &c2 : cases) {
        SCOPED_TRACE(::testing::Message() << "flags " << c2.flags << " content " << c2.content_w << "x"
                                          << c2.content_h);
        w->flags = c2.flags;
        k_gui_widget_set_rect(ctx, c, 0, 0, c2.content_w, c2.content_h);
        w->scroll_y = c2.scroll_y;
        w->scroll_x = c2.scroll_x;
        draw(id);
        EXPECT_FLOAT_EQ(w->scroll_y, c2.want_y);
        EXPECT_FLOAT_EQ(w->scroll_x, c2.want_x);
    }
}

TEST_F(GuiDraw, WindowScrollbarsLeaveTheGripCornerFree)
{
    // The body spans rows 48 to 248 and columns 20 to 220, 200 square. The content is 400 high but
    // only 150 wide, so only the vertical bar appears.
    int id = k_gui_add_window(ctx, "Bars", 20, 20, 200, 228);
    K_GUI_WINDOW *w = window(id);
    w->flags = K_GUI_WINDOW_SCROLLABLE | K_GUI_WINDOW_RESIZABLE;
    k_gui_add_custom(ctx, id, 0, 0, 150, 400, NULL, NULL);
    draw(id);
    const float sb = ctx->style.scrollbar_size;
    vt::Rgba track = vt::over_black(ctx->style.scrollbar_track_color);
    /* a vertical bar only: (x + w - sb, body top), length 200 - sb */
    EXPECT_PIXEL(bmp(), (int)(20 + 200 - sb / 2), 20 + 28 + 200 - (int)sb - 3,
                 vt::over(ctx->style.scrollbar_track_color, vt::over_black(w->theme.bg_normal)));
    EXPECT_FALSE(vt::near_rgb(vt::pixel(bmp(), (int)(20 + 200 - sb / 2), 20 + 28 + 200 - 6), track, 1))
        << "the grip's corner has no track";
    /* thumb at the top: half the track long */
    vt::Rgba thumb = vt::over(ctx->style.scrollbar_thumb_color,
                              vt::over(ctx->style.scrollbar_track_color, vt::over_black(w->theme.bg_normal)));
    // About 200 of the 400 content rows are visible, so the thumb at offset 0 covers the upper
    // part of the track, including row 48+40.
    EXPECT_PIXEL(bmp(), (int)(20 + 200 - sb / 2), 20 + 28 + 40, thumb);
    /* the grip: three lines in the grip colour towards the corner */
    bool grip = false;
    vt::Rgba gc = vt::over(ctx->style.grip_color, vt::over_black(w->theme.bg_normal));
    // Searches the 12x12 block in the body's bottom-right corner, because the grip's exact line
    // positions are not checked, only that grip colour appears there.
    for (int y = 248 - 12; y < 248; y++)
        for (int x = 220 - 12; x < 220; x++)
            grip |= vt::near_rgb(vt::pixel(bmp(), x, y), gc, 30);
    EXPECT_TRUE(grip);
    vt::save_screenshot(bmp(), "draw_window_bars_grip");

    /* dragging the thumb lights it */
    al_clear_to_color(al_map_rgb(0, 0, 0));
    // A drag state changes the thumb colour, so the same probe must no longer match the idle
    // thumb.
    w->state |= K_GUI_WSTATE_VTHUMB_DRAG;
    draw(id);
    EXPECT_FALSE(vt::near_rgb(vt::pixel(bmp(), (int)(20 + 200 - sb / 2), 20 + 28 + 40), thumb, 2));
}

TEST_F(GuiDraw, MinimisedWindowShowsOnlyItsTitleBar)
{
    Painter p;
    int id = k_gui_add_window(ctx, "Small", 20, 20, 200, 150);
    k_gui_add_custom(ctx, id, 0, 0, 200, 200, paint_all, &p);
    // RESIZABLE is set so that the missing grip checked below comes from the minimised state and
    // not from a missing flag.
    window(id)->state |= K_GUI_WSTATE_MINIMIZED;
    window(id)->flags |= K_GUI_WINDOW_RESIZABLE;
    draw(id);
    EXPECT_EQ(p.calls, 0);
    EXPECT_PIXEL(bmp(), 100, 30, vt::over_black(window(id)->theme.bg_active));
    EXPECT_PIXEL(bmp(), 100, 100, BLACK);
    // (218, 168) lies inside the grip corner of a 200x150 window at (20, 20).
    EXPECT_PIXEL(bmp(), 218, 168, BLACK) << "no grip";
    // Clearing the open bit alone is enough to stop every pixel, title included.
    window(id)->state &= ~K_GUI_WSTATE_OPEN;
    al_clear_to_color(al_map_rgb(0, 0, 0));
    draw(id);
    EXPECT_PIXEL(bmp(), 100, 30, BLACK) << "a closed window draws nothing";
}

TEST_F(GuiDraw, BodyBitmapCoversTheBody)
{
    int flags = al_get_new_bitmap_flags();
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
    ALLEGRO_BITMAP *pic = al_create_bitmap(8, 8);
    al_set_new_bitmap_flags(flags);
    ALLEGRO_BITMAP *old = al_get_target_bitmap();
    al_set_target_bitmap(pic);
    al_clear_to_color(al_map_rgb(0, 128, 255));
    al_set_target_bitmap(old);
    int id = k_gui_add_window(ctx, "Picture", 20, 20, 200, 150);
    // STRETCH scales the 8x8 image across the body, so any body pixel shows its plain colour.
    k_gui_window_set_bitmaps(ctx, id, pic, NULL, K_GUI_IMAGE_STRETCH);
    draw(id);
    EXPECT_PIXEL(bmp(), 120, 100, (vt::Rgba{0, 128, 255, 255}));
    // The body starts on the title's last row, row 47, as the plain body does, so the image covers
    // that row too.
    EXPECT_PIXEL(bmp(), 120, 20 + 27, (vt::Rgba{0, 128, 255, 255})) << "from the title's last row";
    EXPECT_PIXEL(bmp(), 120, 30, vt::over_black(window(id)->theme.bg_active));
    al_destroy_bitmap(pic);
}

TEST_F(GuiDraw, DetachedWindowBorderLiesInside)
{
    int id = k_gui_add_window(ctx, "Inset", 0, 0, 100, 100);
    K_GUI_WINDOW *w = window(id);
    // The inset is 0 for a window without its own display and for NULL. With a display it is half
    // the border width, 3 giving 1.5, so the whole stroke lies inside the window.
    EXPECT_FLOAT_EQ(_window_border_inset(w, 3), 0);
    EXPECT_FLOAT_EQ(_window_border_inset(NULL, 3), 0);
    // Only a non-NULL value is needed here; it is reset to NULL before teardown.
    w->display = (ALLEGRO_DISPLAY *)0x1;
    EXPECT_FLOAT_EQ(_window_border_inset(w, 3), 1.5f);
    w->display = NULL;
}

/* ---- widgets: rings and veils ---- */

TEST_F(GuiDraw, FocusRingsOnlyForEnabledTabStopsButNotTextAreas)
{
    int id = k_gui_add_window(ctx, "Focus", 0, 0, 400, 300);
    // Checkboxes, buttons and scrollbars get a ring. Text areas, syntax views, labels and custom
    // widgets do not, and neither does a disabled widget or one only 2 pixels across.
    struct Case {
        int kind;
        int enabled;
        float size;
        bool ring;
    } cases[] = {
        {K_GUI_KIND_CHECKBOX, 1, 60, true},    {K_GUI_KIND_BUTTON, 1, 60, true},
        {K_GUI_KIND_SCROLLBAR, 1, 60, true},   {K_GUI_KIND_TEXTAREA, 1, 60, false},
        {K_GUI_KIND_SYNTAXVIEW, 1, 60, false}, {K_GUI_KIND_LABEL, 1, 60, false},
        {K_GUI_KIND_CHECKBOX, 0, 60, false},   {K_GUI_KIND_CUSTOM, 1, 60, false},
        {K_GUI_KIND_CHECKBOX, 1, 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " enabled " << c.enabled << " size " << c.size);
        al_clear_to_color(al_map_rgb(0, 0, 0));
        /* a bare widget of the kind: its drawer finds no record and draws nothing, so only the ring can show */
        K_GUI_WIDGET *w = _new_widget(ctx, c.kind, 100, 100, c.size, c.size);
        ASSERT_NE(w, nullptr);
        ASSERT_GT(_widget_attach(ctx, window(id), w, NULL), 0);
        // Cyan and zero corner radii make the ring's colour unmistakable and keep it straight at
        // the probe.
        w->theme.border_active = al_map_rgb(0, 255, 255);
        w->theme.corner_rx = w->theme.corner_ry = 0;
        w->state = K_GUI_STATE_FOCUSED;
        w->enabled = c.enabled;
        _draw_widget(w, 0, 0, font, 0, &ctx->style);
        vt::Rgba edge = vt::pixel(bmp(), 100, 100 + (int)(c.size / 2));
        EXPECT_EQ(vt::near_rgb(edge, (vt::Rgba{0, 255, 255, 255}), 3), c.ring) << vt::describe(edge);
        EXPECT_EQ(w->state, K_GUI_STATE_FOCUSED) << "the state comes back after drawing";
        // Hiding the finished widget keeps it from being drawn with the widgets of later cases.
        w->visible = 0;
    }
}

TEST_F(GuiDraw, DisabledWidgetsAreDrawnPlainUnderAVeil)
{
    Painter p;
    int id = k_gui_add_window(ctx, "Veil", 0, 0, 400, 300);
    // The widget is 50 square at (10, 10). Drawn at origin (100, 100) it covers 110 to 160 on both
    // axes.
    int c = k_gui_add_custom(ctx, id, 10, 10, 50, 50, paint_all, &p);
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, c);
    w->state = K_GUI_STATE_HOVER | K_GUI_STATE_ACTIVE;
    k_gui_widget_set_enabled(ctx, c, 0);
    _draw_widget(w, 100, 100, font, 0, &ctx->style);
    // The drawer sees the state with hover and active stripped, and the stored state is restored
    // after the draw.
    EXPECT_EQ(p.state_seen, 0) << "no hover or press while disabled";
    EXPECT_EQ(w->state, K_GUI_STATE_HOVER | K_GUI_STATE_ACTIVE);
    // The veil is black at alpha 120 over the yellow fill: 255 * (255-120)/255 = 135 in red and
    // green.
    EXPECT_PIXEL(bmp(), 130, 130, (vt::Rgba{135, 135, 0, 255})) << "yellow under black at alpha 120";
    EXPECT_PIXEL(bmp(), 161, 130, BLACK) << "the veil covers only the widget";
    k_gui_widget_set_enabled(ctx, c, 1);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    _draw_widget(w, 100, 100, font, 0, &ctx->style);
    EXPECT_EQ(p.state_seen, K_GUI_STATE_HOVER | K_GUI_STATE_ACTIVE);
    EXPECT_PIXEL(bmp(), 130, 130, (vt::Rgba{255, 255, 0, 255}));
    k_gui_widget_set_visible(ctx, c, 0);
    int calls = p.calls;
    _draw_widget(w, 100, 100, font, 0, &ctx->style);
    // Neither the hidden widget nor a NULL widget reaches the drawer, so the call count must not
    // change.
    _draw_widget(NULL, 0, 0, font, 0, &ctx->style);
    EXPECT_EQ(p.calls, calls) << "an invisible widget is not drawn";
}

TEST_F(GuiDraw, DisabledWidgetsFadeIntoTheWindowBodyInLightAndDarkThemes)
{
    /* A white face and dark text on a light body, yellow on a dark one: each pixel of a disabled widget comes
     * 120/255 of the way to the body's colour, so a light theme's widget gets paler rather than grey. */
    struct Case {
        const char *theme;
        vt::Rgba body, paint, veiled;
    } cases[] = {
        {"light, face", {240, 240, 242, 255}, {255, 255, 255, 255}, {248, 248, 249, 255}},
        {"light, text", {240, 240, 242, 255}, {30, 35, 45, 255}, {129, 131, 138, 255}},
        {"dark, accent", {25, 28, 35, 255}, {255, 255, 0, 255}, {147, 148, 16, 255}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.theme);
        al_clear_to_color(al_map_rgb(0, 0, 0));
        // With no title bar the body starts at (20, 20), so the widget at (40, 40) covers screen
        // (60, 60) to (120, 90) and the probe at (90, 75) lies inside it.
        const int id = k_gui_add_window(ctx, c.theme, 20, 20, 300, 200);
        k_gui_window_set_flags(ctx, id, K_GUI_WINDOW_NO_TITLEBAR);
        window(id)->theme.bg_normal = al_map_rgb(c.body.r, c.body.g, c.body.b);
        Painter p;
        p.colour = al_map_rgb(c.paint.r, c.paint.g, c.paint.b);
        const int w = k_gui_add_custom(ctx, id, 40, 40, 60, 30, paint_all, &p);
        draw(id);
        EXPECT_PIXEL(bmp(), 90, 75, c.paint) << "enabled: as painted";
        k_gui_widget_set_enabled(ctx, w, 0);
        draw(id);
        EXPECT_PIXEL(bmp(), 90, 75, c.veiled);
        EXPECT_PIXEL(bmp(), 130, 75, c.body) << "the body around it is untouched";
        // Closing the window lets the next case add its own window with a new body colour without
        // overlap.
        k_gui_close_window(ctx, id);
    }
}

/* Only labels get the label limit: a stand-in label drawer records what it was handed. */
float label_limit_seen = -1;
// Records the limit handed to the label drawer; the test does nothing else with the call.
void record_label_limit(K_GUI_WIDGET *, float, float, ALLEGRO_FONT *, float limit, const K_GUI_STYLE *)
{
    label_limit_seen = limit;
}

TEST_F(GuiDraw, LabelLimitFollowsTheWindowKind)
{
    K_GUI_KIND_ENTRY stand_in = {};
    stand_in.kind = K_GUI_KIND_LABEL;
    stand_in.name = "label";
    stand_in.draw = record_label_limit;
    // Swaps in the recording drawer for the label kind and keeps the old entry, so it can be put
    // back at the end.
    const K_GUI_KIND_ENTRY *old = _kind_set_entry(K_GUI_KIND_LABEL, &stand_in);
    int id = k_gui_add_window(ctx, "Labels", 0, 0, 300, 200);
    vt::GuiContextTest::add(id, K_GUI_KIND_LABEL, 10, 10, 100, 20, sizeof(K_GUI_LABEL_DATA));
    // With no flags the limit is 0. RESIZABLE gives the window width, 300. SCROLLABLE, alone or
    // with RESIZABLE, gives the label's right edge, 10 + 100, plus 16 and 4.
    struct Case {
        int flags;
        float limit;
    } cases[] = {{0, 0},
                 {K_GUI_WINDOW_RESIZABLE, 300},
                 {K_GUI_WINDOW_SCROLLABLE, 110 + 16 + 4},
                 {K_GUI_WINDOW_SCROLLABLE | K_GUI_WINDOW_RESIZABLE, 110 + 16 + 4}};
    for (const Case &c : cases) {
        window(id)->flags = c.flags;
        // Reset before each draw so a draw that never calls the label drawer shows as -1.
        label_limit_seen = -1;
        draw(id);
        EXPECT_FLOAT_EQ(label_limit_seen, c.limit) << c.flags;
    }
    _kind_set_entry(K_GUI_KIND_LABEL, old);
}

TEST_F(GuiDraw, AWindowOfEveryKindLooksRight)
{
    // A larger target is made for this scene, cleared to dark grey, so the final title pixel is
    // the translucent title colour blended over that grey.
    delete target;
    target = new vt::MemoryTarget(520, 360);
    al_clear_to_color(al_map_rgb(24, 24, 28));
    int id = k_gui_add_window(ctx, "Settings and widgets", 10, 10, 500, 340);
    K_GUI_WINDOW *w = window(id);
    w->flags = K_GUI_WINDOW_MINIMIZE_BUTTON | K_GUI_WINDOW_MAXIMIZE_BUTTON | K_GUI_WINDOW_CLOSE_BUTTON |
               K_GUI_WINDOW_RESIZABLE | K_GUI_WINDOW_SCROLLABLE;
    w->tb_hover = K_GUI_TB_CLOSE;
    int cb = k_gui_add_checkbox(ctx, id, "Verify TLS certificates", 16, 12, 220, 24, 1, NULL, NULL);
    k_gui_add_checkbox(ctx, id, "Follow redirects", 16, 44, 220, 24, 0, NULL, NULL);
    int off = k_gui_add_checkbox(ctx, id, "Disabled option", 16, 76, 220, 24, 1, NULL, NULL);
    k_gui_widget_set_enabled(ctx, off, 0);
    k_gui_set_focus(ctx, cb);
    int pb = k_gui_add_progressbar(ctx, id, 16, 116, 220, 22);
    k_gui_progressbar_set_value(ctx, pb, 0.62f);
    k_gui_progressbar_set_text(ctx, pb, "62 %");
    int sbv = k_gui_add_scrollbar(ctx, id, 250, 12, 14, 126, 1, K_GUI_SHAPE_ROUNDED, 500, 100, NULL, NULL);
    k_gui_scrollbar_set_position(ctx, sbv, 200);
    k_gui_add_scrollbar(ctx, id, 280, 126, 180, 12, 0, K_GUI_SHAPE_SQUARE, 300, 100, NULL, NULL);
    k_gui_add_splitpane(ctx, id, 280, 12, 180, 100, 0, 0.4f, NULL, NULL);
    // The custom widget reaches row 450, past the 312-row body, which turns on scrolling and its
    // bar.
    k_gui_add_custom(ctx, id, 16, 150, 440, 300, NULL, NULL); /* makes the window scroll */
    draw(id);
    vt::save_screenshot(bmp(), "draw_window_widgets");
    EXPECT_PIXEL(bmp(), 300, 20, vt::over(w->theme.bg_active, (vt::Rgba{24, 24, 28, 255})));
}

} // namespace
