/* The checkbox, scrollbar, split pane, progress bar, image and custom widget: constructors, accessors, their
 * entries in the kind table and their drawing, checked by pixels of memory bitmaps. No X server. */
#include <gtest/gtest.h>

#include <allegro5/allegro_primitives.h>
#include <math.h>
#include <string.h>

#include <string>

#include "draw_probe.h"
#include "gui_fixture.h"
#include "log_capture.h"

namespace {

// Opaque black, matching the cleared targets, for pixels where nothing should be drawn.
const vt::Rgba BLACK = {0, 0, 0, 255};

// Makes a memory bitmap filled with one colour. The new-bitmap flags and the target are restored,
// so the caller's current drawing target is left alone. The caller destroys the result.
ALLEGRO_BITMAP *solid_bitmap(int w, int h, ALLEGRO_COLOR color)
{
    int flags = al_get_new_bitmap_flags();
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
    ALLEGRO_BITMAP *b = al_create_bitmap(w, h);
    al_set_new_bitmap_flags(flags);
    ALLEGRO_BITMAP *old = al_get_target_bitmap();
    al_set_target_bitmap(b);
    al_clear_to_color(color);
    al_set_target_bitmap(old);
    return b;
}

// Each test gets a 400 × 300 window in a fresh context; widgets are placed in it by absolute
// client coordinates.
class GuiKinds : public vt::GuiContextTest {
protected:
    void SetUp() override
    {
        vt::GuiContextTest::SetUp();
        win = k_gui_add_window(ctx, "Kinds", 0, 0, 400, 300);
        ASSERT_GT(win, 0);
    }
    /* Draws the widget through its kind's drawer (no veil, no ring) with the client origin at (ox, oy). */
    void draw_kind(int id, float ox = 0, float oy = 0)
    {
        // Goes straight to the kind table's drawer with state argument 0. This skips _draw_widget,
        // which adds the disabled veil (see the progress bar test).
        K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
        ASSERT_NE(w, nullptr);
        const K_GUI_KIND_ENTRY *e = _kind_entry(w->kind);
        ASSERT_NE(e, nullptr);
        ASSERT_NE(e->draw, nullptr);
        e->draw(w, ox, oy, font, 0, &ctx->style);
    }
    K_GUI_WIDGET *widget(int id) { return k_gui_get_widget(ctx, id); }
    int win = -1;
};

// Each of the six kinds has a table entry with its own kind, name and drawer. The split pane also
// exposes hit and set_ratio operations.
TEST_F(GuiKinds, EveryKindHasItsEntry)
{
    struct Case {
        int kind;
        const char *name;
    } cases[] = {{K_GUI_KIND_CHECKBOX, "checkbox"},     {K_GUI_KIND_SCROLLBAR, "scrollbar"},
                 {K_GUI_KIND_SPLITPANE, "splitpane"},   {K_GUI_KIND_PROGRESSBAR, "progressbar"},
                 {K_GUI_KIND_IMAGE, "image"},           {K_GUI_KIND_CUSTOM, "custom"}};
    for (const Case &c : cases) {
        const K_GUI_KIND_ENTRY *e = _kind_entry(c.kind);
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(e->kind, c.kind);
        EXPECT_STREQ(e->name, c.name);
        EXPECT_NE(e->draw, nullptr);
    }
    ASSERT_NE(_splitpane_ops(), nullptr);
    EXPECT_NE(_splitpane_ops()->hit, nullptr);
    EXPECT_NE(_splitpane_ops()->set_ratio, nullptr);
}

// A null context logs "!(ctx)" and an unknown window logs "!(win)". Both return -1.
TEST_F(GuiKinds, ConstructorsRefuseAMissingContextOrWindow)
{
    vt::LogCapture log;
    EXPECT_EQ(k_gui_add_checkbox(NULL, win, "x", 0, 0, 10, 10, 0, NULL, NULL), -1);
    EXPECT_TRUE(log.contains("!(ctx)"));
    log.clear();
    EXPECT_EQ(k_gui_add_checkbox(ctx, 999, "x", 0, 0, 10, 10, 0, NULL, NULL), -1);
    EXPECT_EQ(k_gui_add_scrollbar(ctx, 999, 0, 0, 10, 10, 1, 0, 10, 5, NULL, NULL), -1);
    EXPECT_EQ(k_gui_add_splitpane(ctx, 999, 0, 0, 10, 10, 0, 0.5f, NULL, NULL), -1);
    EXPECT_EQ(k_gui_add_progressbar(ctx, 999, 0, 0, 10, 10), -1);
    EXPECT_EQ(k_gui_add_image(ctx, 999, 0, 0, 10, 10, NULL, 0), -1);
    EXPECT_EQ(k_gui_add_custom(ctx, 999, 0, 0, 10, 10, NULL, NULL), -1);
    EXPECT_TRUE(log.contains("!(win)"));
    /* no widget was made, so the ids go on from 1 */
    EXPECT_EQ(k_gui_add_progressbar(ctx, win, 0, 0, 10, 10), 1);
}

/* ---- checkbox ---- */

TEST_F(GuiKinds, CheckboxKeepsItsLabelAndStateAndIgnoresOtherKinds)
{
    // 126 bytes + the two-byte é = 128, over the label's limit, so the label stops at 126. The
    // checked flag 5 is read back as 1.
    std::string long_label = std::string(126, 'a') + "\xC3\xA9" + "tail";
    int cb = k_gui_add_checkbox(ctx, win, long_label.c_str(), 10, 10, 200, 30, 5, NULL, NULL);
    ASSERT_GT(cb, 0);
    EXPECT_EQ(k_gui_checkbox_is_checked(ctx, cb), 1) << "any non-zero flag checks it";
    EXPECT_EQ(strlen(k_gui_checkbox_get_label(ctx, cb)), 126u) << "cut before the character that does not fit";
    k_gui_checkbox_set_checked(ctx, cb, 0);
    EXPECT_EQ(k_gui_checkbox_is_checked(ctx, cb), 0);
    k_gui_checkbox_set_label(ctx, cb, "Remember");
    // A null label leaves the previous one in place.
    k_gui_checkbox_set_label(ctx, cb, NULL);
    EXPECT_STREQ(k_gui_checkbox_get_label(ctx, cb), "Remember");
    // On a widget of another kind the checkbox calls return 0 or null and change nothing;
    // set_bitmaps logs the kind mismatch.
    int other = k_gui_add_progressbar(ctx, win, 0, 0, 10, 10);
    EXPECT_EQ(k_gui_checkbox_is_checked(ctx, other), 0);
    EXPECT_EQ(k_gui_checkbox_get_label(ctx, other), nullptr);
    k_gui_checkbox_set_checked(ctx, other, 1);
    vt::LogCapture log;
    k_gui_checkbox_set_bitmaps(ctx, other, NULL, NULL, NULL);
    EXPECT_TRUE(log.contains("k_gui_checkbox_set_bitmaps: widget " + std::to_string(other) + " is not a checkbox"));
    log.clear();
    EXPECT_EQ(k_gui_checkbox_get_label(NULL, cb), nullptr);
    EXPECT_TRUE(log.contains("!(ctx)"));
}

// The box side is capped at 20 in a 30-high widget, so it is centred at 10 + 5 = 15. Corner radius
// 8 is capped at a quarter of 20, which is 5. shape_mode 1 makes it round whatever the widget's
// shape.
TEST_F(GuiKinds, CheckboxBoxIsCentredAndCappedAndRoundedAtAQuarter)
{
    int cb = k_gui_add_checkbox(ctx, win, NULL, 20, 10, 200, 30, 0, NULL, NULL);
    K_GUI_WIDGET *w = widget(cb);
    w->theme.corner_rx = w->theme.corner_ry = 8;
    ctx->style.shape_mode = 1;
    vt::MemoryTarget drawn(240, 60);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    draw_kind(cb);
    /* the same box drawn directly: 20 px high at top 10 + 5, corners capped at 20 / 4 */
    vt::MemoryTarget expect(240, 60);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    K_GUI_THEME box = w->theme;
    box.corner_rx = box.corner_ry = 5;
    _draw_frame(&box, 0, 20, 15, 20, 20, 1);
    EXPECT_TRUE(vt::same_pixels(drawn.bitmap(), expect.bitmap()));
    EXPECT_PIXEL(drawn.bitmap(), 30, 25, vt::over_black(w->theme.bg_normal));
    EXPECT_PIXEL(drawn.bitmap(), 30, 13, BLACK) << "above the box";
    EXPECT_PIXEL(drawn.bitmap(), 30, 37, BLACK) << "below the box";
    vt::save_screenshot(drawn.bitmap(), "kind_checkbox_box");
}

// The box sits at (10, 15). Pixel (17, 28) is the midpoint of the tick's first stroke, from (14,
// 25) to (20, 31).
TEST_F(GuiKinds, CheckedBoxShowsTheTickAndALongLabelIsCut)
{
    int cb = k_gui_add_checkbox(ctx, win, "A label far too long for the little space it has been given", 10, 10,
                                180, 30, 1, NULL, NULL);
    K_GUI_WIDGET *w = widget(cb);
    vt::MemoryTarget target(240, 60);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    draw_kind(cb);
    /* the tick's first stroke runs from (left + 4, top + 10) to (left + 10, top + 16) of the box at (10, 15) */
    EXPECT_PIXEL(target.bitmap(), 10 + 7, 15 + 13, vt::over_black(w->theme.text_active));
    /* the label starts after the box and its gap, and stops inside w - s - 10 */
    const int label_left = 10 + 20 + 6, label_right = label_left + 180 - 20 - 10;
    // The label may leave ink only between 36 and 186. Any red past 186 would mean the long label
    // was not cut.
    bool ink_right_of_limit = false, ink_inside = false;
    for (int y = 10; y < 40; y++) {
        for (int x = label_left; x < label_right; x++)
            ink_inside |= vt::pixel(target.bitmap(), x, y).r > 100;
        for (int x = label_right + 1; x < 240; x++)
            ink_right_of_limit |= vt::pixel(target.bitmap(), x, y).r > 0;
    }
    EXPECT_TRUE(ink_inside);
    EXPECT_FALSE(ink_right_of_limit);
    vt::save_screenshot(target.bitmap(), "kind_checkbox_label");
}

// Skins in the order normal, checked, hover: hover wins over checked, and checked wins over
// normal. The 4 × 4 bitmaps are stretched over the 20-pixel box only.
TEST_F(GuiKinds, CheckboxSkinsFollowHoverThenCheckedThenNormal)
{
    ALLEGRO_BITMAP *red = solid_bitmap(4, 4, al_map_rgb(255, 0, 0));
    ALLEGRO_BITMAP *green = solid_bitmap(4, 4, al_map_rgb(0, 255, 0));
    ALLEGRO_BITMAP *blue = solid_bitmap(4, 4, al_map_rgb(0, 0, 255));
    int cb = k_gui_add_checkbox(ctx, win, NULL, 0, 0, 100, 20, 0, NULL, NULL);
    k_gui_checkbox_set_bitmaps(ctx, cb, red, green, blue);
    struct Case {
        int checked, state;
        vt::Rgba colour;
    } cases[] = {
        {0, 0, {255, 0, 0, 255}},
        {1, 0, {0, 255, 0, 255}},
        {1, K_GUI_STATE_HOVER, {0, 0, 255, 255}},
        {0, K_GUI_STATE_HOVER, {0, 0, 255, 255}},
    };
    vt::MemoryTarget target(100, 20);
    for (const Case &c : cases) {
        al_clear_to_color(al_map_rgb(0, 0, 0));
        k_gui_checkbox_set_checked(ctx, cb, c.checked);
        widget(cb)->state = c.state;
        draw_kind(cb);
        EXPECT_PIXEL(target.bitmap(), 10, 10, c.colour) << c.checked << " " << c.state;
        EXPECT_PIXEL(target.bitmap(), 21, 10, BLACK) << "the skin covers only the box";
    }
    al_destroy_bitmap(red);
    al_destroy_bitmap(green);
    al_destroy_bitmap(blue);
}

/* ---- scrollbar ---- */

TEST_F(GuiKinds, ScrollbarSizesAndPositionStayInRange)
{
    // Content 0 and view -5 are both stored as 1, the smallest size taken.
    int sb = k_gui_add_scrollbar(ctx, win, 0, 0, 12, 100, 1, 0, -5, 0, NULL, NULL);
    ASSERT_GT(sb, 0);
    auto *d = (K_GUI_SCROLLBAR_DATA *)widget(sb)->data;
    EXPECT_EQ(d->content_size, 1);
    EXPECT_EQ(d->view_size, 1);
    // Position is held within 0..content − view, here 0..400. NaN becomes 0 and 1e300 becomes 400.
    k_gui_scrollbar_set_sizes(ctx, sb, 500, 100);
    struct Case {
        double set, get;
    } cases[] = {{50, 50}, {400, 400}, {401, 400}, {-3, 0}, {NAN, 0}, {1e300, 400}};
    for (const Case &c : cases) {
        k_gui_scrollbar_set_position(ctx, sb, c.set);
        EXPECT_EQ(k_gui_scrollbar_get_position(ctx, sb), c.get) << c.set;
    }
    k_gui_scrollbar_set_position(ctx, sb, 300);
    // A NaN view becomes 1. The range shrinks to 200 − 1 = 199, and position 300 is pulled down to
    // it.
    k_gui_scrollbar_set_sizes(ctx, sb, 200, NAN);
    EXPECT_EQ(d->view_size, 1);
    EXPECT_EQ(k_gui_scrollbar_get_position(ctx, sb), 199) << "held within the new range";
    k_gui_scrollbar_set_sizes(ctx, sb, 50, 100);
    EXPECT_EQ(k_gui_scrollbar_get_position(ctx, sb), 0) << "a view larger than the content has no range";
    k_gui_scrollbar_set_step(ctx, sb, 7);
    EXPECT_EQ(d->step, 7);
    // A negative step is stored as 0.
    k_gui_scrollbar_set_step(ctx, sb, -1);
    EXPECT_EQ(d->step, 0);
    int other = k_gui_add_checkbox(ctx, win, "x", 0, 0, 10, 10, 0, NULL, NULL);
    EXPECT_EQ(k_gui_scrollbar_get_position(ctx, other), 0.0);
    vt::LogCapture log;
    k_gui_scrollbar_set_bitmaps(ctx, other, NULL, NULL, NULL, NULL);
    EXPECT_TRUE(log.contains("k_gui_scrollbar_set_bitmaps: widget " + std::to_string(other) + " is not a scrollbar"));
}

// The thumb drawn along a 150-pixel track is checked against _scrollbar_thumb_geom. Pixels are
// read along the bar's middle line (x 26 or y 36), checking the thumb at its centre and the track
// 3 pixels beyond each end when that still lies on the track.
TEST_F(GuiKinds, ScrollbarThumbLiesWhereTheGeometrySays)
{
    struct Case {
        int vertical;
        double content, view, position;
    } cases[] = {{1, 400, 100, 0}, {1, 400, 100, 150}, {1, 400, 100, 300}, {0, 1000, 100, 450}, {1, 50, 100, 0}};
    vt::MemoryTarget target(200, 200);
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.vertical << " " << c.content << " " << c.position);
        al_clear_to_color(al_map_rgb(0, 0, 0));
        int sb = c.vertical ? k_gui_add_scrollbar(ctx, win, 20, 30, 12, 150, 1, K_GUI_SHAPE_SQUARE, c.content, c.view,
                                                  NULL, NULL)
                            : k_gui_add_scrollbar(ctx, win, 20, 30, 150, 12, 0, K_GUI_SHAPE_SQUARE, c.content,
                                                  c.view, NULL, NULL);
        k_gui_scrollbar_set_position(ctx, sb, c.position);
        draw_kind(sb);
        float len, pos;
        _scrollbar_thumb_geom(150, (float)c.view, (float)c.content, (float)k_gui_scrollbar_get_position(ctx, sb),
                              ctx->style.scrollbar_thumb_min, &len, &pos);
        vt::Rgba track = vt::over_black(ctx->style.scrollbar_track_color);
        vt::Rgba thumb = vt::over(ctx->style.scrollbar_thumb_color, track);
        auto at = [&](float along) {
            int a = (int)along;
            return c.vertical ? vt::pixel(target.bitmap(), 26, 30 + a) : vt::pixel(target.bitmap(), 20 + a, 36);
        };
        EXPECT_TRUE(vt::near_rgb(at(pos + len / 2), thumb));
        if (pos >= 3) {
            EXPECT_TRUE(vt::near_rgb(at(pos - 3), track));
        }
        if (pos + len + 3 < 150) {
            EXPECT_TRUE(vt::near_rgb(at(pos + len + 3), track));
        }
        k_gui_widget_set_visible(ctx, sb, 0);
    }
}

// shape_mode -1 follows the widget's own shape, 0 forces square and 1 forces round. The thumb is 2
// pixels in from the track edge, so its top-left corner pixel is the track colour only when
// rounded.
TEST_F(GuiKinds, ScrollbarThumbIsRoundedOnlyWhenTheShapeSaysSo)
{
    vt::MemoryTarget target(100, 200);
    struct Case {
        int shape_mode, shape;
        bool rounded;
    } cases[] = {{-1, K_GUI_SHAPE_ROUNDED, true}, {-1, K_GUI_SHAPE_SQUARE, false}, {0, K_GUI_SHAPE_ROUNDED, false},
                 {1, K_GUI_SHAPE_SQUARE, true}};
    for (const Case &c : cases) {
        al_clear_to_color(al_map_rgb(0, 0, 0));
        ctx->style.shape_mode = c.shape_mode;
        int sb = k_gui_add_scrollbar(ctx, win, 20, 20, 20, 150, 1, c.shape, 300, 100, NULL, NULL);
        draw_kind(sb);
        /* the thumb's top-left corner pixel: (20 + 2, 20) */
        vt::Rgba corner = vt::pixel(target.bitmap(), 22, 20);
        vt::Rgba thumb = vt::over(ctx->style.scrollbar_thumb_color, vt::over_black(ctx->style.scrollbar_track_color));
        EXPECT_EQ(!vt::near_rgb(corner, thumb, 1), c.rounded) << c.shape_mode << " " << c.shape;
        k_gui_widget_set_visible(ctx, sb, 0);
    }
}

// Content 200 in view 100 at position 0 puts the thumb over rows 0–49, so y 25 shows the thumb
// skin and y 75 the track skin. The active skin wins over hover.
TEST_F(GuiKinds, ScrollbarSkinsReplaceTrackAndThumb)
{
    ALLEGRO_BITMAP *track = solid_bitmap(2, 2, al_map_rgb(10, 20, 30));
    ALLEGRO_BITMAP *thumb = solid_bitmap(2, 2, al_map_rgb(200, 0, 0));
    ALLEGRO_BITMAP *hover = solid_bitmap(2, 2, al_map_rgb(0, 200, 0));
    ALLEGRO_BITMAP *active = solid_bitmap(2, 2, al_map_rgb(0, 0, 200));
    int sb = k_gui_add_scrollbar(ctx, win, 0, 0, 12, 100, 1, 0, 200, 100, NULL, NULL);
    k_gui_scrollbar_set_bitmaps(ctx, sb, track, thumb, hover, active);
    vt::MemoryTarget target(20, 100);
    struct Case {
        int state;
        vt::Rgba thumb;
    } cases[] = {{0, {200, 0, 0, 255}},
                 {K_GUI_STATE_HOVER, {0, 200, 0, 255}},
                 {K_GUI_STATE_ACTIVE | K_GUI_STATE_HOVER, {0, 0, 200, 255}}};
    for (const Case &c : cases) {
        widget(sb)->state = c.state;
        draw_kind(sb);
        EXPECT_PIXEL(target.bitmap(), 6, 25, c.thumb) << c.state;
        EXPECT_PIXEL(target.bitmap(), 6, 75, (vt::Rgba{10, 20, 30, 255}));
    }
    for (ALLEGRO_BITMAP *b : {track, thumb, hover, active})
        al_destroy_bitmap(b);
}

/* ---- split pane ---- */

TEST_F(GuiKinds, SplitPaneRatioStaysWithinItsLimits)
{
    // Only orientation 1 is vertical; 2 gives a side-by-side split. The band defaults to 6. A
    // ratio of 0.99 is clamped to the default upper limit 0.95, and 0.01 to the lower 0.05.
    int sp = k_gui_add_splitpane(ctx, win, 0, 0, 200, 100, 2, 0.99f, NULL, NULL);
    auto *d = (K_GUI_SPLITPANE_DATA *)widget(sp)->data;
    EXPECT_EQ(d->vertical, 0) << "only 1 makes a pane split along y";
    EXPECT_FLOAT_EQ(d->band, 6);
    EXPECT_FLOAT_EQ(k_gui_splitpane_get_ratio(ctx, sp), 0.95f);
    k_gui_splitpane_set_ratio(ctx, sp, 0.01f);
    EXPECT_FLOAT_EQ(k_gui_splitpane_get_ratio(ctx, sp), 0.05f);
    // NaN leaves the ratio unchanged.
    k_gui_splitpane_set_ratio(ctx, sp, NAN);
    EXPECT_FLOAT_EQ(k_gui_splitpane_get_ratio(ctx, sp), 0.05f);
    k_gui_splitpane_set_ratio(ctx, sp, 0.5f);
    // With min above max, both limits become 0.2 and the ratio is clamped into them. Limits
    // outside 0..1 are cut to that range.
    k_gui_splitpane_set_limits(ctx, sp, 0.3f, 0.2f);
    EXPECT_FLOAT_EQ(d->min_ratio, 0.2f);
    EXPECT_FLOAT_EQ(d->max_ratio, 0.2f);
    EXPECT_FLOAT_EQ(k_gui_splitpane_get_ratio(ctx, sp), 0.2f);
    k_gui_splitpane_set_limits(ctx, sp, -1, 2);
    EXPECT_FLOAT_EQ(d->min_ratio, 0);
    EXPECT_FLOAT_EQ(d->max_ratio, 1);
    int v = k_gui_add_splitpane(ctx, win, 0, 0, 200, 100, 1, 0.5f, NULL, NULL);
    EXPECT_EQ(((K_GUI_SPLITPANE_DATA *)widget(v)->data)->vertical, 1);
    // Another kind or an unknown id answers the neutral ratio 0.5.
    int other = k_gui_add_progressbar(ctx, win, 0, 0, 10, 10);
    EXPECT_FLOAT_EQ(k_gui_splitpane_get_ratio(ctx, other), 0.5f);
    EXPECT_FLOAT_EQ(k_gui_splitpane_get_ratio(ctx, 999), 0.5f);
}

TEST_F(GuiKinds, SplitPaneBandHitsWithinTwiceItsThickness)
{
    // With origin (50, 20), the side pane's band centre is at x 50 + 0.5 × 200 = 150 and the
    // stacked pane's at y 20 + 0.25 × 100 = 45. A hit is within 12 pixels (twice the band of 6):
    // −12 hits, +13 misses.
    int side = k_gui_add_splitpane(ctx, win, 0, 0, 200, 100, 0, 0.5f, NULL, NULL);
    int stacked = k_gui_add_splitpane(ctx, win, 0, 0, 200, 100, 1, 0.25f, NULL, NULL);
    int other = k_gui_add_progressbar(ctx, win, 0, 0, 200, 100);
    const K_GUI_SPLITPANE_OPS *ops = _splitpane_ops();
    struct Case {
        int id;
        float x, y;
        int hit;
    } cases[] = {
        {side, 50 + 100 + 10, 60, 1}, {side, 50 + 100 - 12, 60, 1}, {side, 50 + 100 + 13, 60, 0},
        {side, 50 + 100, 500, 1}, /* only the axis across the band counts */
        {stacked, 0, 20 + 25 + 10, 1},  {stacked, 0, 20 + 25 - 13, 0},  {other, 150, 60, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ops->hit(widget(c.id), c.x, c.y, 50, 20), c.hit) << c.id << " at " << c.x << "," << c.y;
    EXPECT_EQ(ops->hit(NULL, 0, 0, 0, 0), 0);
}

TEST_F(GuiKinds, SplitPaneDrawsItsBandAndALitGripWhenHovered)
{
    // Blue and red borders make the grip's plain and hovered colours easy to tell apart.
    int sp = k_gui_add_splitpane(ctx, win, 0, 0, 200, 100, 0, 0.5f, NULL, NULL);
    K_GUI_WIDGET *w = widget(sp);
    w->theme.border_normal = al_map_rgb(0, 0, 255);
    w->theme.border_active = al_map_rgb(255, 0, 0);
    vt::MemoryTarget target(200, 100);
    for (int state : {0, K_GUI_STATE_HOVER}) {
        al_clear_to_color(al_map_rgb(0, 0, 0));
        w->state = state;
        draw_kind(sp);
        // The 6-pixel band is centred on x 100 at ratio 0.5, so x 98 is inside it and x 90 is
        // outside.
        EXPECT_PIXEL(target.bitmap(), 98, 10, vt::over_black(w->theme.bg_normal)) << "the band";
        EXPECT_PIXEL(target.bitmap(), 90, 10, BLACK) << "beside the band";
        /* the grip: 2 px thick along the band, 18 long around the middle */
        vt::Rgba grip = state ? vt::Rgba{255, 0, 0, 255} : vt::Rgba{0, 0, 255, 255};
        // The 2-pixel grip covers x 99 or 100 depending on rounding, hence either pixel. It spans
        // 9 pixels each side of y 50, so y 30 is plain band.
        EXPECT_PIXEL_EITHER(target.bitmap(), 99, 50, 100, 50, grip);
        EXPECT_PIXEL(target.bitmap(), 99, 30, vt::over_black(w->theme.bg_normal)) << "beyond the grip";
    }
}

/* ---- progress bar ---- */

TEST_F(GuiKinds, ProgressBarIsDisabledAndHoldsItsFractionAndText)
{
    // A progress bar is made disabled. Values are clamped to 0..1 and NaN becomes 0.
    int pb = k_gui_add_progressbar(ctx, win, 0, 0, 200, 20);
    EXPECT_EQ(k_gui_widget_get_enabled(ctx, pb), 0);
    struct Case {
        float set, get;
    } cases[] = {{0.5f, 0.5f}, {1.5f, 1}, {-1, 0}, {NAN, 0}, {1, 1}};
    for (const Case &c : cases) {
        k_gui_progressbar_set_value(ctx, pb, c.set);
        EXPECT_FLOAT_EQ(k_gui_progressbar_get_value(ctx, pb), c.get) << c.set;
    }
    auto *d = (K_GUI_PROGRESSBAR_DATA *)widget(pb)->data;
    std::string big(5000, 'x');
    k_gui_progressbar_set_text(ctx, pb, big.c_str());
    // Text is cut to 4095 bytes; null clears it to empty.
    EXPECT_EQ(strlen(d->text), 4095u);
    k_gui_progressbar_set_text(ctx, pb, NULL);
    EXPECT_STREQ(d->text, "");
    EXPECT_FLOAT_EQ(k_gui_progressbar_get_value(ctx, 999), 0);
}

// The fill is fraction × 200 wide, but any non-zero fraction gets at least one column: 0.001 × 200
// = 0.2 still fills column 0. Zero fills nothing, so column 1 shows the background.
TEST_F(GuiKinds, ProgressBarFillShowsEvenATinyFraction)
{
    int pb = k_gui_add_progressbar(ctx, win, 0, 0, 200, 20);
    K_GUI_WIDGET *w = widget(pb);
    w->theme.bg_normal = al_map_rgb(0, 0, 80);
    w->theme.bg_active = al_map_rgb(0, 200, 0);
    vt::MemoryTarget target(240, 40);
    struct Case {
        float fraction;
        int filled_to; /* first column of the unfilled part */
    } cases[] = {{0.001f, 1}, {0.5f, 100}, {0, 0}};
    for (const Case &c : cases) {
        al_clear_to_color(al_map_rgb(0, 0, 0));
        k_gui_progressbar_set_value(ctx, pb, c.fraction);
        draw_kind(pb, 10, 10);
        SCOPED_TRACE(c.fraction);
        if (c.filled_to > 0) {
            EXPECT_PIXEL(target.bitmap(), 10 + c.filled_to - 1, 20, (vt::Rgba{0, 200, 0, 255}));
        }
        EXPECT_PIXEL(target.bitmap(), 10 + c.filled_to + 1, 20, (vt::Rgba{0, 0, 80, 255}));
    }
    /* drawn through the dispatch it carries the disabled veil */
    al_clear_to_color(al_map_rgb(0, 0, 0));
    k_gui_progressbar_set_value(ctx, pb, 1);
    // Through _draw_widget, the disabled bar gets the veil, which the test expects to turn the
    // full green 200 into 106.
    _draw_widget(w, 10, 10, font, 0, &ctx->style);
    EXPECT_PIXEL(target.bitmap(), 100, 20, (vt::Rgba{0, 106, 0, 255}));
}

TEST_F(GuiKinds, ProgressBarTextIsCentred)
{
    int pb = k_gui_add_progressbar(ctx, win, 0, 0, 200, 24);
    k_gui_progressbar_set_text(ctx, pb, "50 %");
    vt::MemoryTarget target(200, 24);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    draw_kind(pb);
    // Text pixels are found as red above 150 between x 4 and 195. The midpoint of the leftmost and
    // rightmost must lie within 3 of the bar's centre, 100.
    int left = 200, right = -1;
    for (int y = 0; y < 24; y++)
        for (int x = 4; x < 196; x++)
            if (vt::pixel(target.bitmap(), x, y).r > 150) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GE(right, left);
    EXPECT_NEAR((left + right) / 2.0, 100, 3);
    vt::save_screenshot(target.bitmap(), "kind_progressbar_text");
}

/* ---- image ---- */

TEST_F(GuiKinds, ImageFitsItsBitmapAndOutlinesItsBox)
{
    // FIT scales 400 × 100 to 200 × 50 in the 200 × 200 box, centred at rows 75–124. The samples
    // sit just inside and just outside those rows.
    ALLEGRO_BITMAP *pic = solid_bitmap(400, 100, al_map_rgb(255, 0, 0));
    int img = k_gui_add_image(ctx, win, 0, 0, 200, 200, pic, K_GUI_IMAGE_FIT);
    K_GUI_WIDGET *w = widget(img);
    vt::MemoryTarget target(240, 240);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    draw_kind(img, 20, 20);
    vt::Rgba red = {255, 0, 0, 255};
    /* 200 x 50, centred vertically: rows 75 to 124 of the box */
    EXPECT_PIXEL(target.bitmap(), 120, 20 + 76, red);
    EXPECT_PIXEL(target.bitmap(), 120, 20 + 123, red);
    EXPECT_PIXEL(target.bitmap(), 120, 20 + 72, BLACK);
    EXPECT_PIXEL(target.bitmap(), 120, 20 + 127, BLACK);
    EXPECT_PIXEL(target.bitmap(), 120, 20, vt::over_black(w->theme.border_normal)) << "the outline";
    k_gui_image_set_bitmap(ctx, img, NULL);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    draw_kind(img, 20, 20);
    EXPECT_PIXEL(target.bitmap(), 120, 20 + 100, BLACK) << "no bitmap: only the outline";
    EXPECT_PIXEL(target.bitmap(), 20, 120, vt::over_black(w->theme.border_normal));
    al_destroy_bitmap(pic);
}

TEST_F(GuiKinds, WindowBitmapsAreStoredOrWarnedAbout)
{
    // The test only compares the stored pointers with what was passed.
    ALLEGRO_BITMAP *a = (ALLEGRO_BITMAP *)0x100, *b = (ALLEGRO_BITMAP *)0x200;
    k_gui_window_set_bitmaps(ctx, win, a, b, K_GUI_IMAGE_CENTER);
    K_GUI_WINDOW *w = k_gui_get_window(ctx, win);
    EXPECT_EQ(w->bg_bitmap, a);
    EXPECT_EQ(w->titlebar_bitmap, b);
    EXPECT_EQ(w->bg_bitmap_mode, K_GUI_IMAGE_CENTER);
    vt::LogCapture log;
    k_gui_window_set_bitmaps(ctx, 77, a, b, 0);
    EXPECT_TRUE(log.contains("k_gui_window_set_bitmaps: window 77 not found"));
}

/* ---- custom widget ---- */

struct DrawCall {
    // Records the arguments of the last draw callback, so the test can check the origin and font
    // passed in.
    int calls = 0;
    float x = 0, y = 0;
    ALLEGRO_FONT *font = nullptr;
};
// File-wide so the callbacks can report; the test resets them first.
DrawCall draw_call;
int destroyed = 0;
void *destroyed_with = nullptr;

// x and y arrive as the draw origin plus the widget's position.
void on_custom_draw(K_GUI_WIDGET *, float x, float y, ALLEGRO_FONT *font, void *user)
{
    DrawCall *d = (DrawCall *)user;
    d->calls++;
    d->x = x;
    d->y = y;
    d->font = font;
}
// Counts destroy calls and keeps the user pointer it was given.
void on_custom_destroy(void *user)
{
    destroyed++;
    destroyed_with = user;
}
// Returns 1; the test only checks that the callback and its user data are stored.
int on_custom_mouse(int, K_GUI_CUSTOM_EVENT *, void *)
{
    return 1;
}

// Drawing at origin (100, 200) with the widget at (15, 25) passes (115, 225). A custom widget with
// no draw callback draws nothing and calls nothing.
TEST_F(GuiKinds, CustomWidgetDrawsThroughItsCallbackAndIsDestroyedOnce)
{
    draw_call = DrawCall();
    destroyed = 0;
    int c = k_gui_add_custom(ctx, win, 15, 25, 50, 50, on_custom_draw, &draw_call);
    int silent = k_gui_add_custom(ctx, win, 0, 0, 10, 10, NULL, NULL);
    vt::MemoryTarget target(100, 100);
    draw_kind(c, 100, 200);
    draw_kind(silent);
    EXPECT_EQ(draw_call.calls, 1);
    EXPECT_FLOAT_EQ(draw_call.x, 115);
    EXPECT_FLOAT_EQ(draw_call.y, 225);
    EXPECT_EQ(draw_call.font, font);
    // A widget's own font is passed in place of the context font.
    ALLEGRO_FONT *own = al_create_builtin_font();
    widget(c)->font = own;
    draw_kind(c);
    EXPECT_EQ(draw_call.font, own) << "the widget's own font first";

    k_gui_custom_set_mouse(ctx, c, on_custom_mouse, &draw_call);
    auto *d = (K_GUI_CUSTOM_DATA *)widget(c)->data;
    EXPECT_EQ(d->on_mouse, on_custom_mouse);
    EXPECT_EQ(d->mouse_user_data, &draw_call);
    k_gui_custom_set_destroy(ctx, c, on_custom_destroy);
    vt::LogCapture log;
    // With a null context both setters log "!(ctx)"; the destroy callback set just before stays in
    // place.
    k_gui_custom_set_destroy(NULL, c, on_custom_destroy);
    k_gui_custom_set_mouse(NULL, c, on_custom_mouse, NULL);
    EXPECT_TRUE(log.contains("!(ctx)"));
    // Destroying the context calls the destroy callback once, with the user data given to
    // k_gui_add_custom. The font set on the widget is freed only after that.
    k_gui_destroy_ctx(&ctx);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(destroyed_with, &draw_call);
    k_gui_destroy_font(&own);
}

} // namespace
