/* The drawing layer: state colours, strokes, clipping, thumb geometry, pop-up placement, ellipses and the frame
 * and scrollbar drawing, checked by tables and by pixels of memory bitmaps. No X server. */
#include <gtest/gtest.h>

#include <allegro5/allegro_primitives.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "draw_probe.h"
#include "gui_env.h"
#include "k_common.h"
#include "k_gui_internal.h"

namespace {

// Fixture shared by every test here: each test gets a fresh context built on Allegro's builtin
// font, plus its own copies of that context's default theme and style, so a test can change
// colours or modes and pass &theme or &style without touching the context.
class GuiPrim : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ASSERT inside SetUp ends the test at once if the display-free Allegro setup fails; the
        // font and context below depend on it, so the order of these steps matters.
        ASSERT_TRUE(vt::gui_init());
        builtin = al_create_builtin_font();
        ASSERT_NE(builtin, nullptr);
        ctx = k_gui_new_ctx(builtin);
        ASSERT_NE(ctx, nullptr);
        // Struct assignment copies the theme and style by value; edits made by a test land only in
        // these members, never in ctx->default_theme or ctx->style.
        theme = ctx->default_theme;
        style = ctx->style;
    }
    void TearDown() override
    {
        // The context was created from the builtin font, so it is destroyed first and the font
        // after it.
        k_gui_destroy_ctx(&ctx);
        k_gui_destroy_font(&builtin);
    }

    ALLEGRO_FONT *builtin = nullptr;
    K_GUI_CTX *ctx = nullptr;
    K_GUI_THEME theme;
    K_GUI_STYLE style;
};

ALLEGRO_COLOR rgb(int r, int g, int b)
{
    // Shorthand for an opaque colour from 0-255 channels.
    return al_map_rgb(r, g, b);
}

/* ---- colour and bitmap choice ---- */

TEST_F(GuiPrim, StateColoursPreferPressedThenHoveredThenNormal)
{
    // One row per state bit combination with the background, border and text colour expected for
    // it: pressed beats hovered, and focus or a thumb drag on their own fall back to the normal
    // colours.
    struct Case {
        int state;
        ALLEGRO_COLOR bg, border, text;
    } cases[] = {
        {0, theme.bg_normal, theme.border_normal, theme.text_normal},
        {K_GUI_STATE_HOVER, theme.bg_hover, theme.border_hover, theme.text_hover},
        {K_GUI_STATE_ACTIVE, theme.bg_active, theme.border_active, theme.text_active},
        {K_GUI_STATE_ACTIVE | K_GUI_STATE_HOVER, theme.bg_active, theme.border_active, theme.text_active},
        {K_GUI_STATE_FOCUSED, theme.bg_normal, theme.border_normal, theme.text_normal},
        {K_GUI_STATE_THUMB_DRAG, theme.bg_normal, theme.border_normal, theme.text_normal},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        // A tolerance of 0 demands the exact theme colour, not merely a close one.
        EXPECT_TRUE(vt::near_rgb(vt::rgba_of(_state_bg_color(&theme, c.state)), vt::rgba_of(c.bg), 0));
        EXPECT_TRUE(vt::near_rgb(vt::rgba_of(_state_border_color(&theme, c.state)), vt::rgba_of(c.border), 0));
        EXPECT_TRUE(vt::near_rgb(vt::rgba_of(_state_text_color(&theme, c.state)), vt::rgba_of(c.text), 0));
    }
}

TEST_F(GuiPrim, ThumbTintAndOutlineFollowTheDragAndHoverBits)
{
    // Three distinct pure colours make it plain which border colour the tint and the outline were
    // taken from.
    theme.border_active = al_map_rgba(255, 0, 0, 255);
    theme.border_hover = al_map_rgba(0, 255, 0, 255);
    theme.border_normal = al_map_rgba(0, 0, 255, 255);
    // A fully transparent black thumb means any colour in the result comes from the blend toward
    // the border colour alone. The expected 77 and 115 are about 0.30 and 0.45 of 255 (76.5 and
    // 114.75 rounded), and a thumb drag counts as active here, unlike in the plain state colours.
    ALLEGRO_COLOR thumb = al_map_rgba(0, 0, 0, 0);
    struct Case {
        int state;
        vt::Rgba tint;
        vt::Rgba outline;
    } cases[] = {
        {0, {0, 0, 0, 0}, {0, 0, 255, 255}},
        {K_GUI_STATE_HOVER, {0, 77, 0, 77}, {0, 255, 0, 255}},
        {K_GUI_STATE_ACTIVE, {115, 0, 0, 115}, {255, 0, 0, 255}},
        {K_GUI_STATE_THUMB_DRAG, {115, 0, 0, 115}, {255, 0, 0, 255}},
        {K_GUI_STATE_THUMB_DRAG | K_GUI_STATE_HOVER, {115, 0, 0, 115}, {255, 0, 0, 255}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        vt::Rgba t = vt::rgba_of(_thumb_tint(thumb, &theme, c.state));
        EXPECT_TRUE(vt::near_rgb(t, c.tint, 1));
        // near_rgb looks at red, green and blue, so alpha gets its own check with the same
        // tolerance of one step.
        EXPECT_NEAR(t.a, c.tint.a, 1) << "the blend moves alpha too";
        EXPECT_TRUE(vt::near_rgb(vt::rgba_of(_thumb_border_color(&theme, c.state)), c.outline, 0));
    }
}

TEST_F(GuiPrim, BitmapByStateFallsBackToTheNormalBitmap)
{
    // Three distinct non-null pointer values, compared only by identity, stand for the normal,
    // hovered and active bitmaps.
    ALLEGRO_BITMAP *n = (ALLEGRO_BITMAP *)0x10, *h = (ALLEGRO_BITMAP *)0x20, *a = (ALLEGRO_BITMAP *)0x30;
    EXPECT_EQ(_bitmap_by_state(0, n, h, a), n);
    EXPECT_EQ(_bitmap_by_state(K_GUI_STATE_HOVER, n, h, a), h);
    EXPECT_EQ(_bitmap_by_state(K_GUI_STATE_ACTIVE | K_GUI_STATE_HOVER, n, h, a), a);
    // The cases show the fallback chain: active falls back to hovered and then to normal, while a
    // hovered state with no hovered and no normal bitmap gives null even though an active one
    // exists.
    EXPECT_EQ(_bitmap_by_state(K_GUI_STATE_ACTIVE | K_GUI_STATE_HOVER, n, h, NULL), h);
    EXPECT_EQ(_bitmap_by_state(K_GUI_STATE_ACTIVE, n, NULL, NULL), n);
    EXPECT_EQ(_bitmap_by_state(K_GUI_STATE_HOVER, NULL, NULL, a), nullptr);
}

TEST_F(GuiPrim, ShapeModeDecidesBeforeTheWidgetsOwnChoice)
{
    // shape_mode 1 forces rounded shapes and 0 forces square ones; any other value (-1 or 7 here)
    // defers to the widget's own default, of which only exactly 1 counts as rounded (2 gives 0).
    // _shape_is_rounded is 1 only for mode 1.
    struct Case {
        int mode, widget_default, rounded, all_rounded;
    } cases[] = {
        {1, 0, 1, 1},  {1, 1, 1, 1},  {0, 1, 0, 0},  {0, 0, 0, 0},
        {-1, 1, 1, 0}, {-1, 0, 0, 0}, {-1, 2, 0, 0}, {7, 1, 1, 0},
    };
    for (const Case &c : cases) {
        style.shape_mode = c.mode;
        EXPECT_EQ(_use_rounded_shape(&style, c.widget_default), c.rounded) << c.mode << " " << c.widget_default;
        EXPECT_EQ(_shape_is_rounded(&style), c.all_rounded) << c.mode;
    }
}

/* ---- geometry and strokes ---- */

TEST_F(GuiPrim, StrokesNeverGetThinnerThanOneDevicePixel)
{
    // A current memory target is needed so the transforms set below apply to something.
    vt::MemoryTarget target(16, 16);
    struct Case {
        // The expected width in user units keeps the stroke at least one device pixel: at scale
        // 0.5 a wanted 1 becomes 2, at scale 3 it stays 1, at 3 x 1 a wanted 0.1 becomes 1/3, and
        // rotated 45 degrees at scale 2 a zero width becomes 0.5. At zero scale the table expects
        // 100 unless more was asked for.
        float sx, sy, angle, wanted, expect;
    } cases[] = {
        {1, 1, 0, 0, 1},     {1, 1, 0, 2.5f, 2.5f}, {0.5f, 0.5f, 0, 1, 2}, {3, 3, 0, 1, 1},
        {3, 1, 0, 0.1f, 1 / 3.0f}, {2, 2, 0.785f, 0, 0.5f}, {0, 0, 0, 1, 100}, {0, 0, 0, 250, 250},
    };
    // The transform in use before the loop is saved and put back afterwards, so later tests start
    // with what they had.
    ALLEGRO_TRANSFORM saved;
    al_copy_transform(&saved, al_get_current_transform());
    for (const Case &c : cases) {
        ALLEGRO_TRANSFORM t;
        al_identity_transform(&t);
        al_scale_transform(&t, c.sx, c.sy);
        al_rotate_transform(&t, c.angle);
        al_use_transform(&t);
        EXPECT_NEAR(_stroke_width(c.wanted), c.expect, 1e-3) << c.sx << "x" << c.sy << " rot " << c.angle;
    }
    al_use_transform(&saved);
}

TEST_F(GuiPrim, ClipNarrowsToTheTransformedBoxInsideTheCurrentClip)
{
    vt::MemoryTarget target(200, 200);
    struct Case {
        // Each row holds the clip before, the transform, the rectangle given to _clip_to_rect, and
        // the clip expected after.
        int cx, cy, cw, ch;                    /* clip before */
        float tx, ty, scale, angle;            /* transform */
        int x, y, w, h;                        /* rectangle */
        int ex, ey, ew, eh;                    /* clip after */
    } cases[] = {
        {0, 0, 200, 200, 0, 0, 1, 0, 10, 10, 50, 50, 10, 10, 50, 50},
        {0, 0, 30, 30, 0, 0, 1, 0, 10, 10, 50, 50, 10, 10, 20, 20},
        {0, 0, 200, 200, 5, 7, 2, 0, 10, 10, 20, 10, 25, 27, 40, 20},
        {0, 0, 50, 50, 0, 0, 1, 0, 100, 100, 20, 20, 100, 100, 0, 0},
        /* a quarter turn about the origin, moved back into view: the box of the turned rectangle */
        {0, 0, 200, 200, 100, 0, 1, (float)M_PI / 2, 10, 20, 30, 40, 40, 10, 40, 30},
    };
    for (const Case &c : cases) {
        // Allegro applies each added step after the earlier ones, so points are rotated, then
        // scaled, then moved.
        ALLEGRO_TRANSFORM t;
        al_identity_transform(&t);
        al_rotate_transform(&t, c.angle);
        al_scale_transform(&t, c.scale, c.scale);
        al_translate_transform(&t, c.tx, c.ty);
        al_use_transform(&t);
        al_set_clipping_rectangle(c.cx, c.cy, c.cw, c.ch);
        _clip_to_rect(c.x, c.y, c.w, c.h);
        int x, y, w, h;
        al_get_clipping_rectangle(&x, &y, &w, &h);
        SCOPED_TRACE(::testing::Message() << "rect " << c.x << "," << c.y << " " << c.w << "x" << c.h);
        EXPECT_NEAR(x, c.ex, 1);
        EXPECT_NEAR(y, c.ey, 1);
        EXPECT_NEAR(w, c.ew, 1);
        EXPECT_NEAR(h, c.eh, 1);
    }
    // The identity transform and a full clip are restored so the next test starts from a clean
    // state.
    ALLEGRO_TRANSFORM id;
    al_identity_transform(&id);
    al_use_transform(&id);
    al_reset_clipping_rectangle();
}

TEST_F(GuiPrim, ThumbGeometryTable)
{
    struct Case {
        // Per the table, the thumb length is track * view / content, held between min_len and the
        // track, and its position is offset / (content - view) * (track - len).
        float track, view, content, offset, min_len;
        float len, pos;
    } cases[] = {
        {100, 50, 200, 0, 16, 25, 0},
        {100, 50, 200, 150, 16, 25, 75},
        {100, 50, 200, 75, 16, 25, 37.5f},
        {100, 200, 100, 30, 16, 100, 0}, /* content fits: full thumb at 0 */
        {100, 100, 100, 0, 16, 100, 0},
        {100, 10, 0, 0, 16, 100, 0},     /* no content: ratio 1 */
        {100, 1, 10000, 9999, 16, 16, 84},
        /* a minimum longer than the track is held to the track, so the thumb never leaves it */
        {10, 1, 100, 50, 16, 10, 0},
        {10, 1, 100, 99, 16, 10, 0},
    };
    for (const Case &c : cases) {
        float len = -1, pos = -1;
        _scrollbar_thumb_geom(c.track, c.view, c.content, c.offset, c.min_len, &len, &pos);
        SCOPED_TRACE(::testing::Message() << c.track << " " << c.view << " " << c.content << " " << c.offset);
        EXPECT_NEAR(len, c.len, 1e-3);
        EXPECT_NEAR(pos, c.pos, 1e-3);
        // The invariant checked for every row: the thumb's end never passes the end of the track.
        EXPECT_LE(pos + len, std::max(c.track, 0.0f) + 1e-3);
    }
}

TEST_F(GuiPrim, PopupsOpenBelowOrAboveTheirAnchor)
{
    struct Case {
        // Per the table, opening below puts the pop-up at the anchor's bottom, and opening above
        // puts it at top - h.
        float display_h, top, bottom, h;
        int prefer_above;
        float y;
    } cases[] = {
        {0, 100, 120, 200, 0, 120},   /* height unknown: below */
        {0, 300, 320, 200, 1, 100},   /* unknown, room above and wished for */
        {0, 100, 120, 200, 1, 120},   /* unknown, no room above */
        {800, 100, 120, 200, 0, 120}, /* fits below */
        {800, 700, 720, 200, 0, 500}, /* near the bottom: flips above */
        {800, 300, 320, 200, 1, 100},
        {800, 100, 120, 200, 1, 120}, /* wished above, no room: below */
        {400, 250, 270, 300, 0, -50}, /* fits neither: more room above (250 > 130) */
        {400, 100, 120, 300, 0, 120}, /* fits neither: more room below */
        {400, 190, 210, 300, 0, 210}, /* fits neither, a tie: below */
        {400, 190, 210, 300, 1, -110}, /* fits neither, wished above: above */
        {800, 600, 600, 200, 0, 600},  /* exactly to the bottom edge */
    };
    for (const Case &c : cases) {
        ctx->display_h = c.display_h;
        EXPECT_FLOAT_EQ(_popup_y(ctx, c.top, c.bottom, c.h, c.prefer_above), c.y)
            << c.display_h << " " << c.top << " " << c.prefer_above;
    }
}

TEST_F(GuiPrim, ScrollbarRectanglesWithoutSizeNeverHit)
{
    // Rectangle at (10, 10), 12 wide and 100 tall; the fifth field is left at 0.
    K_GUI_SCROLLBAR_RECT r = {10, 10, 12, 100, 0};
    EXPECT_TRUE(_scrollbar_rect_hit(&r, 10, 10));
    // Both far edges count as hits: x 22 = 10 + 12 and y 110 = 10 + 100 are inside, and x 23 is
    // already outside.
    EXPECT_TRUE(_scrollbar_rect_hit(&r, 22, 110));
    EXPECT_FALSE(_scrollbar_rect_hit(&r, 23, 50));
    EXPECT_FALSE(_scrollbar_rect_hit(NULL, 10, 10));
    r.w = 0;
    // Any zero or negative size turns off hits entirely, and a null rectangle never hits.
    EXPECT_FALSE(_scrollbar_rect_hit(&r, 10, 10));
    r.w = 12;
    r.h = -1;
    EXPECT_FALSE(_scrollbar_rect_hit(&r, 10, 10));
}

/* ---- text ---- */

TEST_F(GuiPrim, Utf8LeadBytes)
{
    struct Case {
        int byte, len;
    } cases[] = {{'a', 1}, {0x7F, 1}, {0x80, 1}, {0xBF, 1}, {0xC0, 2}, {0xDF, 2}, {0xE0, 3},
                 {0xEF, 3}, {0xF0, 4}, {0xF7, 4}, {0xF8, 1}, {0xFF, 1}};
    for (const Case &c : cases)
        EXPECT_EQ(_utf8_seq_len((unsigned char)c.byte), c.len) << c.byte;
}

/* Builtin font: 8 pixels per character, so "..." is 24. */
TEST_F(GuiPrim, EllipsizeTable)
{
    // The builtin font is 8 pixels per character, so each width in the table below converts to a
    // character count by dividing by 8.
    ASSERT_EQ(_kgui_text_width(builtin, "..."), 24);
    struct Case {
        const char *text;
        float max_w;
        int mode;
        size_t size;
        int result;
        const char *out;
    } cases[] = {
        {"hello", 40, 0, 64, 0, "hello"},
        {"hello", 39, 0, 64, 1, "h..."},
        {"hello", 39, 7, 64, 1, "h..."}, /* unknown modes cut the end */
        {"hello", 20, 0, 64, 1, "..."},
        {"hello", 1000, 0, 6, 0, "hello"},
        {"hello", 1000, 0, 5, 1, "h..."}, /* no room for the terminator: shortened to the buffer */
        {"abcdef", 40, 1, 64, 1, "...ef"},
        {"abcdef", 30, 1, 64, 1, "..."},
        {"abcdef", 32, 1, 64, 1, "...f"},
        {"folder/sub/file.txt", 100, 2, 64, 1, ".../file.txt"},
        {"folder/sub/file.txt", 130, 2, 64, 1, ".../sub/file.txt"},
        {"folder/sub/file.txt", 50, 2, 64, 1, "...txt"},
        {"C:\\dir\\file.txt", 100, 2, 64, 1, ".../file.txt"},
        {"noseparator.txt", 60, 2, 64, 1, "....txt"},
        {"a//b", 100, 2, 64, 0, "a//b"},
        {"a//bcdefghijkl", 80, 2, 64, 1, "...fghijkl"}, /* a run of separators counts as one */
        {"dir/", 20, 2, 64, 1, "..."},
    };
    for (const Case &c : cases) {
        char buf[64];
        // The buffer is filled with 'X' beforehand so that a byte written past the stated size
        // shows up as a changed buf[size].
        memset(buf, 'X', sizeof(buf));
        int r = _ellipsize_text(builtin, c.text, c.max_w, c.mode, buf, c.size);
        SCOPED_TRACE(::testing::Message() << c.text << " w " << c.max_w << " mode " << c.mode << " size " << c.size);
        EXPECT_EQ(r, c.result);
        EXPECT_STREQ(buf, c.out);
        if (c.size < sizeof(buf)) {
            EXPECT_EQ(buf[c.size], 'X');
        }
    }
}

TEST_F(GuiPrim, EllipsizeRefusesBadArgumentsAndEmptiesTheBuffer)
{
    char buf[8] = "junk";
    // A null or zero-sized buffer is refused with -1 and left as it was; the other refusals write
    // an empty string into the buffer.
    EXPECT_EQ(_ellipsize_text(builtin, "hello", 100, 0, NULL, 8), -1);
    EXPECT_EQ(_ellipsize_text(builtin, "hello", 100, 0, buf, 0), -1);
    EXPECT_STREQ(buf, "junk") << "a zero-sized buffer is not touched";
    EXPECT_EQ(_ellipsize_text(NULL, "hello", 100, 0, buf, 8), -1);
    EXPECT_STREQ(buf, "");
    strcpy(buf, "junk");
    EXPECT_EQ(_ellipsize_text(builtin, NULL, 100, 0, buf, 8), -1);
    EXPECT_STREQ(buf, "");
    strcpy(buf, "junk");
    EXPECT_EQ(_ellipsize_text(builtin, "hi", 100, 1, buf, 4), -1);
    EXPECT_STREQ(buf, "");
}

/* Every mode stays inside the buffer however long the text is, and always ends it. */
TEST_F(GuiPrim, EllipsizeNeverWritesPastTheBuffer)
{
    // Both texts are longer than the largest buffer tried (5000 bytes, and about 400 * 13 bytes of
    // path), so even at width 1e9 each call must shorten and return 1.
    std::string long_text(5000, 'a');
    std::string long_path = "root";
    for (int i = 0; i < 400; i++)
        long_path += "/component" + std::to_string(i);
    long_path += "/" + std::string(200, 'f');
    for (const std::string *text : {&long_text, &long_path}) {
        for (int mode : {0, 1, 2}) {
            for (size_t size : {5, 16, 100, 4096}) {
                for (float max_w : {0.0f, 50.0f, 1e9f}) {
                    // 32 spare 'X' bytes past the stated size catch any write beyond it, and
                    // strlen below size shows the text was terminated inside the buffer.
                    std::vector<char> buf(size + 32, 'X');
                    int r = _ellipsize_text(builtin, text->c_str(), max_w, mode, buf.data(), size);
                    SCOPED_TRACE(::testing::Message() << "mode " << mode << " size " << size << " w " << max_w);
                    EXPECT_EQ(r, 1);
                    EXPECT_LT(strlen(buf.data()), size);
                    for (size_t i = size; i < buf.size(); i++)
                        ASSERT_EQ(buf[i], 'X') << "byte " << i << " written";
                    EXPECT_NE(strstr(buf.data(), "..."), nullptr);
                }
            }
        }
    }
}

TEST_F(GuiPrim, EllipsizeKeepsMultiByteCharactersWhole)
{
    ALLEGRO_FONT *font = vt::gui_font(14);
    ASSERT_NE(font, nullptr);
    const char *text = "\xC3\xA9\xC3\xA9\xE2\x82\xAC\xE2\x82\xAC\xF0\x9F\x98\x80xyz"; /* é é € € 😀 x y z */
    float dots = _kgui_text_width(font, "...");
    for (int mode : {0, 1, 2}) {
        // Every whole-pixel width below the full width is tried, so each possible cut point among
        // the multi-byte characters is met; the result must stay valid UTF-8 in every mode.
        for (float w = 0; w < _kgui_text_width(font, text); w += 1) {
            char buf[64];
            int r = _ellipsize_text(font, text, w, mode, buf, sizeof(buf));
            EXPECT_EQ(r, 1);
            EXPECT_TRUE(k_str_is_valid_utf8(buf, strlen(buf))) << "mode " << mode << " w " << w << ": " << buf;
            // For end cuts, once "..." itself fits, the shortened text may be at most half a pixel
            // wider than asked.
            if (mode == 0 && w >= dots) {
                EXPECT_LE(_kgui_text_width(font, buf), w + 0.5f);
            }
        }
    }
    k_gui_destroy_font(&font);
}

/* Draws the text through _draw_text_ellipsis and directly; the pictures must be the same. */
class DrawnEllipsis : public GuiPrim {
protected:
    // Draws into two fresh black memory targets, one through _draw_text_ellipsis and one by
    // drawing the expected string directly, and compares every pixel; an empty expectation leaves
    // the second picture plain black.
    bool same_as(ALLEGRO_FONT *font, const std::string &text, float max_w, const std::string &expect, int w)
    {
        ALLEGRO_COLOR white = rgb(255, 255, 255);
        vt::MemoryTarget a(w, 20);
        al_clear_to_color(rgb(0, 0, 0));
        _draw_text_ellipsis(font, white, 2, 2, max_w, text.c_str());
        vt::MemoryTarget b(w, 20);
        al_clear_to_color(rgb(0, 0, 0));
        if (!expect.empty())
            al_draw_text(font, white, 2, 2, 0, expect.c_str());
        // Both MemoryTarget objects are still alive here; the comparison must happen before they
        // go out of scope.
        return vt::same_pixels(a.bitmap(), b.bitmap());
    }
};

TEST_F(DrawnEllipsis, CutsAtTheWidthAndAtWholeCharacters)
{
    EXPECT_TRUE(same_as(builtin, "hello", 40, "hello", 64)) << "exactly as wide: drawn whole";
    EXPECT_TRUE(same_as(builtin, "hello", 39, "h...", 64)) << "a pixel narrower: cut";
    EXPECT_TRUE(same_as(builtin, "hello", 10, "...", 64)) << "not even one character fits";
    EXPECT_TRUE(same_as(builtin, "", 100, "", 64));
    ALLEGRO_FONT *font = vt::gui_font(14);
    const std::string text = "ab\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC" "cd";
    for (int keep = 0; keep <= 5; keep++) {
        /* the prefix of `keep` whole characters plus "..." is the widest form that fits this width */
        static const size_t ends[] = {0, 1, 2, 5, 8, 11};
        // ends[] holds the byte length of the first `keep` whole characters; its steps of three
        // after the two ASCII letters are the multi-byte characters, and w is set to exactly the
        // width of prefix plus "..." so that this form is the widest that fits.
        std::string prefix = text.substr(0, ends[keep]);
        float w = _kgui_text_width(font, (prefix + "...").c_str());
        EXPECT_TRUE(same_as(font, text, w, prefix + "...", 200)) << keep;
    }
    k_gui_destroy_font(&font);
    // A null font must leave the picture black, the same as drawing nothing.
    EXPECT_TRUE(same_as(NULL, "hello", 100, "", 64)) << "no font: nothing drawn";
}

TEST_F(DrawnEllipsis, LongTextsAreCutAtByte4091)
{
    // One pixel less than the full 40000 forces a cut, and the expected drawing is 4091 letters
    // plus "...", 4094 bytes, however wide the limit is.
    std::string text(5000, 'a');
    std::string expect = std::string(4091, 'a') + "...";
    // 4091 * 8 + 40 = 32768 pixels, enough for the 4094 characters (32752) drawn at x 2.
    const int w = 4091 * 8 + 40;
    EXPECT_TRUE(same_as(builtin, text, 5000 * 8 - 1, expect, w));
}

/* ---- drawing ---- */

const vt::Rgba BLACK_PIXEL = {0, 0, 0, 255};

class DrawnPrim : public GuiPrim {
protected:
    // Every drawing test starts on a 200 x 200 memory target cleared to black, so any pixel a
    // primitive leaves untouched reads (0, 0, 0, 255).
    void SetUp() override
    {
        GuiPrim::SetUp();
        target = new vt::MemoryTarget(200, 200);
        al_clear_to_color(rgb(0, 0, 0));
    }
    void TearDown() override
    {
        // The target is deleted before the base TearDown destroys the context and font.
        delete target;
        GuiPrim::TearDown();
    }
    ALLEGRO_BITMAP *bmp() { return target->bitmap(); }
    vt::MemoryTarget *target = nullptr;
};

TEST_F(DrawnPrim, FramesFillAndOutlineInTheStateColours)
{
    // A 2-pixel border and 8-pixel corners make the border rows and the empty corner easy to
    // sample.
    theme.border_thickness = 2;
    theme.corner_rx = theme.corner_ry = 8;
    struct Case {
        int state;
        int rounded;
        ALLEGRO_COLOR bg, border;
    } cases[] = {
        {0, 0, theme.bg_normal, theme.border_normal},
        {K_GUI_STATE_HOVER, 0, theme.bg_hover, theme.border_hover},
        {K_GUI_STATE_ACTIVE, 1, theme.bg_active, theme.border_active},
        {0, 1, theme.bg_normal, theme.border_normal},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "state " << c.state << " rounded " << c.rounded);
        al_clear_to_color(rgb(0, 0, 0));
        // The frame spans x 20..119 and y 30..89; (70, 60) is its middle, and column 119 is its
        // last column.
        _draw_frame(&theme, c.state, 20, 30, 100, 60, c.rounded);
        EXPECT_PIXEL(bmp(), 70, 60, vt::over_black(c.bg));
        EXPECT_PIXEL(bmp(), 70, 30, vt::over_black(c.border)) << "top border row";
        EXPECT_PIXEL(bmp(), 20, 60, vt::over_black(c.border)) << "left border column";
        EXPECT_PIXEL(bmp(), 119, 60, vt::over_black(c.border)) << "right border column";
        EXPECT_PIXEL(bmp(), 10, 60, (vt::Rgba{0, 0, 0, 255})) << "outside";
        if (c.rounded) {
            EXPECT_PIXEL(bmp(), 20, 30, (vt::Rgba{0, 0, 0, 255})) << "a rounded corner leaves the corner pixel";
        } else {
            EXPECT_PIXEL(bmp(), 20, 30, vt::over_black(c.border));
        }
    }
    vt::save_screenshot(bmp(), "prim_frame");
}

TEST_F(DrawnPrim, ScrollbarThumbLiesWhereTheGeometrySays)
{
    K_GUI_SCROLLBAR_LOOK look = _widget_scrollbar_style(&style);
    look.thumb_corner_r = 0;
    struct Case {
        float content, offset;
        int vertical;
    } cases[] = {{400, 0, 1}, {400, 150, 1}, {400, 300, 1}, {100, 0, 1}, {1000, 450, 0}, {400, 300, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.content << " " << c.offset << " v" << c.vertical);
        al_clear_to_color(rgb(0, 0, 0));
        float len, pos;
        // With track and view both 100, content 400 and offset 150 gives a 25-long thumb at 150 /
        // 300 * 75 = 37.5, and content 100 fills the whole track.
        _scrollbar_thumb_geom(100, 100, c.content, c.offset, style.scrollbar_thumb_min, &len, &pos);
        K_GUI_SCROLLBAR_RECT rect = {0, 0, 0, 0, 0};
        if (c.vertical)
            _draw_scrollbar(50, 40, 12, 100, pos, len, 1, 0, &rect, &look, &theme);
        else
            _draw_scrollbar(40, 50, 100, 12, pos, len, 0, 0, &rect, &look, &theme);
        // The drawn bar records its own rectangle; only its width and x (or y for horizontal) are
        // checked here.
        EXPECT_FLOAT_EQ(rect.w, c.vertical ? 12 : 100);
        EXPECT_FLOAT_EQ(rect.x, c.vertical ? 50 : 40);
        /* along the bar: the middle of the thumb has the thumb colour, just outside it the track */
        int mid = (int)(pos + len / 2);
        int before = (int)pos - 2, after = (int)(pos + len) + 2;
        vt::Rgba track = vt::over_black(look.track_color);
        // The thumb colour is composited over the track colour, since the thumb is drawn on top of
        // the track.
        vt::Rgba thumb = vt::over(look.thumb_color, track);
        auto at = [&](int along) {
            return c.vertical ? vt::pixel(bmp(), 56, 40 + along) : vt::pixel(bmp(), 40 + along, 56);
        };
        EXPECT_TRUE(vt::near_rgb(at(mid), thumb));
        if (before >= 0) {
            EXPECT_TRUE(vt::near_rgb(at(before), track));
        }
        if (after < 100) {
            EXPECT_TRUE(vt::near_rgb(at(after), track));
        }
        /* the separating line on the track's left or top edge */
        if (c.vertical) {
            // EXPECT_PIXEL_EITHER accepts the line on either neighbouring pixel, as where a
            // one-pixel line lands depends on rasterisation.
            EXPECT_PIXEL_EITHER(bmp(), 49, 45, 50, 45, vt::over_black(theme.border_normal));
        } else {
            EXPECT_PIXEL_EITHER(bmp(), 45, 49, 45, 50, vt::over_black(theme.border_normal));
        }
    }
}

TEST_F(DrawnPrim, RoundedOutlinesFollowTheEdgesAndLeaveTheCorners)
{
    const ALLEGRO_COLOR c = al_map_rgb(0, 255, 0);
    struct Case {
        float thickness, r;
    } cases[] = {{1, 4}, {2, 8}, {3, 3}, {1, 0}};
    for (const Case &k : cases) {
        SCOPED_TRACE(::testing::Message() << "thickness " << k.thickness << " radius " << k.r);
        al_clear_to_color(al_map_rgb(0, 0, 0));
        // Corners on half pixels put one-pixel edges on pixel centres; the EITHER checks still
        // allow the neighbour for thicker strokes.
        _outline_rounded_rect(20.5f, 30.5f, 120.5f, 90.5f, k.r, k.r, c, k.thickness);
        vt::Rgba green = {0, 255, 0, 255};
        EXPECT_PIXEL_EITHER(bmp(), 70, 30, 70, 29, green) << "top edge";
        EXPECT_PIXEL_EITHER(bmp(), 70, 90, 70, 89, green) << "bottom edge";
        EXPECT_PIXEL_EITHER(bmp(), 20, 60, 19, 60, green) << "left edge";
        EXPECT_PIXEL_EITHER(bmp(), 120, 60, 119, 60, green) << "right edge";
        EXPECT_PIXEL(bmp(), 70, 60, BLACK_PIXEL) << "the inside stays";
        // The empty corner pixel is only required when the radius clearly exceeds the stroke:
        // radius 4 with thickness 1 (4 >= 3) is checked, radius 3 with thickness 3 and radius 0
        // are not.
        if (k.r >= 2 * k.thickness + 1) {
            EXPECT_PIXEL(bmp(), 20, 30, BLACK_PIXEL) << "a rounded corner leaves the corner pixel";
        }
        EXPECT_PIXEL(bmp(), 10, 60, BLACK_PIXEL);
    }
}

TEST_F(DrawnPrim, HoveredScrollbarRecordIsDrawnLit)
{
    K_GUI_SCROLLBAR_LOOK look = _widget_scrollbar_style(&style);
    look.thumb_corner_r = 0;
    // A record whose fifth field is 1 on input makes the thumb drawn hovered even though the state
    // argument is 0.
    K_GUI_SCROLLBAR_RECT rect = {0, 0, 0, 0, 1};
    _draw_scrollbar(10, 10, 12, 100, 0, 50, 1, 0, &rect, &look, &theme);
    // The expected colour is the hover tint of the thumb colour composited over the track; the
    // thumb spans y 10..59, so (16, 30) is inside it.
    vt::Rgba lit = vt::over(_thumb_tint(look.thumb_color, &theme, K_GUI_STATE_HOVER), vt::over_black(look.track_color));
    EXPECT_PIXEL(bmp(), 16, 30, lit);
    /* the state outline of a hovered thumb, on its top edge */
    EXPECT_PIXEL_EITHER(bmp(), 16, 9, 16, 10, vt::over_black(theme.border_hover));
}

TEST_F(DrawnPrim, ThumbLongerThanItsTrackStaysInside)
{
    K_GUI_SCROLLBAR_LOOK look = _widget_scrollbar_style(&style);
    look.thumb_corner_r = 0;
    float len, pos;
    // Per the geometry table this gives a 10-long thumb at 0, filling the 10-pixel track at y
    // 10..19; no record is passed.
    _scrollbar_thumb_geom(10, 1, 100, 99, 16, &len, &pos);
    _draw_scrollbar(10, 10, 12, 10, pos, len, 1, 0, NULL, &look, &theme);
    EXPECT_PIXEL(bmp(), 16, 15, vt::over(look.thumb_color, vt::over_black(look.track_color)));
    EXPECT_PIXEL(bmp(), 16, 24, (vt::Rgba{0, 0, 0, 255})) << "nothing below the track";
    EXPECT_PIXEL(bmp(), 16, 8, (vt::Rgba{0, 0, 0, 255})) << "nothing above the track";
}

TEST_F(DrawnPrim, RoundedTrackIsShortenedByItsInset)
{
    K_GUI_SCROLLBAR_LOOK look = _widget_scrollbar_style(&style);
    look.rounded_track = 1;
    look.track_inset = 20;
    // A 150-tall pill from y 10 to 160 with a 20-pixel inset: y 25 lies in the top inset and 145
    // in the bottom one, so both stay black.
    _draw_scrollbar_track(10, 10, 12, 150, 1, 0, &look, &theme);
    EXPECT_PIXEL(bmp(), 16, 25, (vt::Rgba{0, 0, 0, 255})) << "inside the inset";
    EXPECT_PIXEL(bmp(), 16, 80, vt::over_black(look.track_color));
    EXPECT_PIXEL(bmp(), 16, 145, (vt::Rgba{0, 0, 0, 255}));
    EXPECT_PIXEL(bmp(), 10, 80, vt::over_black(look.track_color)) << "a pill has no separating line";
}

TEST_F(DrawnPrim, CanvasLookOutlinesItsThumb)
{
    K_GUI_SCROLLBAR_LOOK look = _canvas_scrollbar_style(&style);
    look.thumb_corner_r = 0;
    _draw_scrollbar_thumb(20, 20, 40, 100, 0, &look, &theme);
    EXPECT_PIXEL(bmp(), 40, 60, vt::over_black(look.thumb_color));
    // The canvas look outlines its thumb in the style's global thumb border colour, on either of
    // the two rows at its top edge.
    EXPECT_PIXEL_EITHER(bmp(), 40, 19, 40, 20, vt::over_black(style.global_scrollbar_thumb_border_color));
    al_clear_to_color(rgb(0, 0, 0));
    _draw_scrollbar_thumb(20, 20, -1, 100, 0, &look, &theme);
    EXPECT_PIXEL(bmp(), 20, 60, (vt::Rgba{0, 0, 0, 255})) << "a negative size draws nothing";
}

TEST_F(DrawnPrim, TextAndListScrollbarsSitAtTheRightEdgeAndRecordThemselves)
{
    K_GUI_SCROLLBAR_RECT rect = {0, 0, 0, 0, 0};
    // Content 400 in a 100 view scrolled by 300 puts a 25-long thumb at 75 along the 100-pixel
    // track, so y 30 + 87 lies on the thumb and 30 + 60 on the track.
    _draw_text_vscrollbar(20, 30, 150, 100, 400, 300, &rect, &style, &theme);
    EXPECT_FLOAT_EQ(rect.x, 20 + 150 - style.scrollbar_size);
    EXPECT_FLOAT_EQ(rect.y, 30);
    EXPECT_FLOAT_EQ(rect.w, style.scrollbar_size);
    EXPECT_FLOAT_EQ(rect.h, 100);
    vt::Rgba track = vt::over_black(style.scrollbar_track_color);
    vt::Rgba thumb = vt::over(style.scrollbar_thumb_color, track);
    /* thumb at the bottom: 25 long at 75 */
    EXPECT_PIXEL(bmp(), 164, 30 + 87, thumb);
    EXPECT_PIXEL(bmp(), 164, 30 + 60, track);

    al_clear_to_color(rgb(0, 0, 0));
    // At this call the table expects the thumb to cover row 12 and not row 40 of the track, and
    // the bar at x 158, 12 pixels in from the right edge 170.
    _draw_list_vscrollbar(20, 30, 150, 100, 40, 10, 0, &rect, &style, &theme);
    EXPECT_FLOAT_EQ(rect.x, 158);
    EXPECT_PIXEL(bmp(), 164, 30 + 12, thumb);
    EXPECT_PIXEL(bmp(), 164, 30 + 40, track);

    al_clear_to_color(rgb(0, 0, 0));
    // With view 100 and content 400 at offset 0 the thumb covers x 20..44, so x 30 lies on it and
    // x 80 on the track.
    _draw_list_hscrollbar(20, 150, 100, 400, 0, &rect, &style, &theme);
    EXPECT_FLOAT_EQ(rect.y, 150);
    EXPECT_FLOAT_EQ(rect.h, style.scrollbar_size);
    EXPECT_PIXEL(bmp(), 30, 156, thumb);
    EXPECT_PIXEL(bmp(), 80, 156, track);
}

/* The direct fill path of memory bitmaps against Allegro's own rasteriser: the same pixels covered, the colours
 * within one step of rounding; the cases it leaves to Allegro come out identical. */
class FillPath : public GuiPrim {
protected:
    struct Pictures {
        // Two pictures of the same scene, one drawn by the code under test and one by Allegro;
        // compare() destroys both.
        ALLEGRO_BITMAP *ours, *allegro;
    };
    Pictures draw_both(const std::function<void()> &ours, const std::function<void()> &allegro, int format = 0)
    {
        // The chosen pixel format applies only while the two bitmaps are created, then the old one
        // comes back before anything is drawn; a format of 0 keeps the current one.
        Pictures p;
        int old_format = al_get_new_bitmap_format();
        if (format)
            al_set_new_bitmap_format(format);
        p.ours = make();
        p.allegro = make();
        al_set_new_bitmap_format(old_format);
        ALLEGRO_BITMAP *old = al_get_target_bitmap();
        // Allegro keeps transform and clipping per target bitmap, which is why each drawing lambda
        // runs its own setup after the target is switched.
        al_set_target_bitmap(p.ours);
        ours();
        al_set_target_bitmap(p.allegro);
        allegro();
        al_set_target_bitmap(old);
        return p;
    }
    /* scales, then moves the drawing */
    static void use_transform(float tx, float ty, float scale)
    {
        ALLEGRO_TRANSFORM t;
        al_identity_transform(&t);
        al_scale_transform(&t, scale, scale);
        al_translate_transform(&t, tx, ty);
        al_use_transform(&t);
    }
    /* The drawing done `before` times onto spare (which makes the drawing layer keep it), then once onto the
     * target that was current, each time after setup. */
    static void draw_again(ALLEGRO_BITMAP *spare, int before, const std::function<void()> &setup,
                           const std::function<void()> &draw)
    {
        // The repeated draws on spare reach the same places as the final draw, and setup runs
        // again after switching back because transform and clip belong to the target bitmap.
        ALLEGRO_BITMAP *target = al_get_target_bitmap();
        al_set_target_bitmap(spare);
        setup();
        for (int i = 0; i < before; i++)
            draw();
        al_set_target_bitmap(target);
        setup();
        draw();
    }
    ALLEGRO_BITMAP *make()
    {
        // The bitmap flags are forced to memory and then restored, so every picture is a memory
        // bitmap whatever the caller had set.
        int flags = al_get_new_bitmap_flags();
        al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
        ALLEGRO_BITMAP *b = al_create_bitmap(120, 80);
        al_set_new_bitmap_flags(flags);
        ALLEGRO_BITMAP *old = al_get_target_bitmap();
        al_set_target_bitmap(b);
        /* a background with some variety under the translucent colours */
        for (int y = 0; y < 80; y += 8)
            al_draw_filled_rectangle(0, y, 120, y + 8, al_map_rgb(20 + y, 200 - y, 90));
        al_set_target_bitmap(old);
        return b;
    }
    /* Pixels whose coverage differs, the largest channel difference where both drew, and how many pixels differ
     * by more than one step there. */
    void compare(const Pictures &p, int *coverage_diff, int *max_diff, int *off_pixels = nullptr)
    {
        *coverage_diff = 0;
        *max_diff = 0;
        int off = 0;
        // A fresh background serves as the reference: a pixel counts as covered when its red,
        // green or blue differs from the untouched band colour.
        ALLEGRO_BITMAP *bg = make();
        for (int y = 0; y < 80; y++)
            for (int x = 0; x < 120; x++) {
                vt::Rgba a = vt::pixel(p.ours, x, y), b = vt::pixel(p.allegro, x, y), g = vt::pixel(bg, x, y);
                bool da = a.r != g.r || a.g != g.g || a.b != g.b, db = b.r != g.r || b.g != g.g || b.b != g.b;
                // A pixel covered in one picture only counts as a coverage difference and is left
                // out of the colour comparison.
                if (da != db) {
                    (*coverage_diff)++;
                    continue;
                }
                // The largest channel difference, alpha included; off counts the pixels more than
                // one step apart.
                int d = std::max({abs(a.r - b.r), abs(a.g - b.g), abs(a.b - b.b), abs(a.a - b.a)});
                *max_diff = std::max(*max_diff, d);
                off += d > 1;
            }
        if (off_pixels)
            *off_pixels = off;
        // All three bitmaps are destroyed, so the Pictures passed in must not be used after
        // compare().
        al_destroy_bitmap(bg);
        al_destroy_bitmap(p.ours);
        al_destroy_bitmap(p.allegro);
    }
};

TEST_F(FillPath, RectanglesMatchAllegro)
{
    struct Case {
        float x1, y1, x2, y2;
        ALLEGRO_COLOR colour;
        float tx, ty, scale;
        int clip; /* 1: clip to (30, 20, 40, 30) */
    } cases[] = {
        {10, 10, 50, 40, al_map_rgba(50, 50, 60, 230), 0, 0, 1, 0},
        {10.5f, 10.49f, 50.51f, 40.5f, al_map_rgba(50, 50, 60, 230), 0, 0, 1, 0},
        {50, 40, 10, 10, al_map_rgb(200, 10, 20), 0, 0, 1, 0},
        {10.2f, 5.7f, 100.3f, 70.1f, al_map_rgba(0, 0, 0, 120), 0, 0, 1, 1},
        {-20, -20, 200, 200, al_map_rgba(30, 40, 50, 200), 0, 0, 1, 0},
        {10, 10, 50, 40, al_map_rgba(50, 50, 60, 230), -7.25f, 3.5f, 1, 0},
        {10, 10, 50, 40, al_map_rgba(50, 50, 60, 230), 5, 5, 1.5f, 0},
        {10, 10, 10.4f, 40, al_map_rgb(255, 255, 255), 0, 0, 1, 0},
        {10, 10, 50, 40, al_map_rgba(0, 0, 0, 0), 0, 0, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2 << " t " << c.tx
                                          << "," << c.ty << " s " << c.scale << " clip " << c.clip);
        auto setup = [&] {
            // The same transform and clip are set inside each drawing lambda because they belong
            // to whichever bitmap is the target at that moment.
            use_transform(c.tx, c.ty, c.scale);
            if (c.clip)
                al_set_clipping_rectangle(30, 20, 40, 30);
        };
        Pictures p = draw_both([&] { setup(); _fill_rect(c.x1, c.y1, c.x2, c.y2, c.colour); },
                               [&] { setup(); al_draw_filled_rectangle(c.x1, c.y1, c.x2, c.y2, c.colour); });
        int coverage, diff;
        compare(p, &coverage, &diff);
        EXPECT_EQ(coverage, 0);
        EXPECT_LE(diff, 1);
    }
}

TEST_F(FillPath, RoundedRectanglesMatchAllegroButForArcSteps)
{
    struct Case {
        float x1, y1, x2, y2, rx, ry;
        ALLEGRO_COLOR colour;
    } cases[] = {
        {10, 10, 110, 38, 4, 4, al_map_rgba(90, 90, 110, 250)},
        {10.5f, 10.5f, 70.5f, 60.5f, 8, 8, al_map_rgb(50, 100, 200)},
        {20, 20, 32, 70, 6, 6, al_map_rgba(40, 40, 50, 200)},
        {5, 5, 100, 30, 3, 10, al_map_rgba(10, 10, 10, 128)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << " r " << c.rx << "," << c.ry);
        Pictures p = draw_both([&] { _fill_rounded_rect(c.x1, c.y1, c.x2, c.y2, c.rx, c.ry, c.colour); },
                               [&] { al_draw_filled_rounded_rectangle(c.x1, c.y1, c.x2, c.y2, c.rx, c.ry, c.colour); });
        int coverage, diff, off;
        compare(p, &coverage, &diff, &off);
        // Up to three pixels per corner may differ in coverage, and up to 30 pixels may differ in
        // colour by more than one step.
        EXPECT_LE(coverage, 4 * 3) << "a few pixels per corner where the arc is stepped differently";
        EXPECT_LE(off, 30) << "Allegro's own triangles blend the pixels of a seam twice now and then";
    }
}

TEST_F(FillPath, WhatItDoesNotHandleIsLeftToAllegro)
{
    struct Case {
        const char *what;
        std::function<void()> setup;
        ALLEGRO_COLOR colour;
    } cases[] = {
        {"rotation", [] { ALLEGRO_TRANSFORM t; al_identity_transform(&t); al_rotate_transform(&t, 0.3f);
                          al_use_transform(&t); }, al_map_rgba(50, 50, 60, 230)},
        {"another blender", [] { al_set_blender(ALLEGRO_ADD, ALLEGRO_ALPHA, ALLEGRO_INVERSE_ALPHA); },
         al_map_rgba(50, 50, 60, 230)},
        {"a light translucent colour that saturates", [] {}, al_map_rgba(255, 255, 255, 40)},
        {"transparent black under a blender that replaces", [] { al_set_blender(ALLEGRO_ADD, ALLEGRO_ONE, ALLEGRO_ZERO); },
         al_map_rgba(0, 0, 0, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Pictures p = draw_both(
            [&] {
                c.setup();
                _fill_rect(10, 10, 60, 50, c.colour);
                _fill_rounded_rect(70, 10, 110, 50, 5, 5, c.colour);
            },
            [&] {
                c.setup();
                al_draw_filled_rectangle(10, 10, 60, 50, c.colour);
                al_draw_filled_rounded_rectangle(70, 10, 110, 50, 5, 5, c.colour);
            });
        // The blender is thread state rather than bitmap state, so the one a case set is put back
        // to the premultiplied default before the next case.
        al_set_blender(ALLEGRO_ADD, ALLEGRO_ONE, ALLEGRO_INVERSE_ALPHA);
        EXPECT_TRUE(vt::same_pixels(p.ours, p.allegro));
        al_destroy_bitmap(p.ours);
        al_destroy_bitmap(p.allegro);
    }
    /* another pixel layout of the target */
    Pictures p = draw_both([] { _fill_rect(10, 10, 60, 50, al_map_rgba(50, 80, 60, 230)); },
                           [] { al_draw_filled_rectangle(10, 10, 60, 50, al_map_rgba(50, 80, 60, 230)); },
                           ALLEGRO_PIXEL_FORMAT_ABGR_8888);
    int coverage, diff;
    compare(p, &coverage, &diff);
    EXPECT_EQ(coverage, 0);
    EXPECT_LE(diff, 1);
}

TEST_F(FillPath, OutlinesAndAxisLinesMatchAllegro)
{
    struct Case {
        float x1, y1, x2, y2, thickness;
        ALLEGRO_COLOR colour;
        float tx, ty, scale;
    } cases[] = {
        {10, 10, 50, 40, 1, al_map_rgb(200, 10, 20), 0, 0, 1},
        {10.5f, 10.5f, 50.5f, 40.5f, 1, al_map_rgba(50, 50, 60, 230), 0, 0, 1},
        {10.25f, 9.75f, 80.3f, 70.6f, 3, al_map_rgba(0, 0, 0, 120), 0, 0, 1},
        {10, 10, 50, 40, 2, al_map_rgba(50, 50, 60, 230), -7.25f, 3.5f, 1},
        {10, 10, 50, 40, 1, al_map_rgb(20, 200, 90), 5, 5, 1.5f},
        {20, 20, 23, 60, 4, al_map_rgb(20, 20, 90), 0, 0, 1}, /* a ring without a hole: Allegro's */
        {10, 10, 50, 40, 0, al_map_rgb(20, 20, 90), 0, 0, 1}, /* a hairline: Allegro's */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2 << " t "
                                          << c.thickness << " at " << c.tx << "," << c.ty << " s " << c.scale);
        auto setup = [&] { use_transform(c.tx, c.ty, c.scale); };
        Pictures p = draw_both(
            [&] {
                setup();
                _outline_rect(c.x1, c.y1, c.x2, c.y2, c.colour, c.thickness);
                _axis_line(c.x1, 70, c.x2, 70, c.colour, c.thickness);
                _axis_line(105, c.y1, 105, c.y2, c.colour, c.thickness);
            },
            [&] {
                setup();
                al_draw_rectangle(c.x1, c.y1, c.x2, c.y2, c.colour, c.thickness);
                al_draw_line(c.x1, 70, c.x2, 70, c.colour, c.thickness);
                al_draw_line(105, c.y1, 105, c.y2, c.colour, c.thickness);
            });
        int coverage, diff;
        compare(p, &coverage, &diff);
        EXPECT_EQ(coverage, 0);
        EXPECT_LE(diff, 1);
    }
}

/* The rounded outline's straight sides are filled, its corners stay triangles: against Allegro's own rounded
 * outline, which steps its arcs differently, only the corners may differ. */
TEST_F(FillPath, RoundedOutlinesMatchAllegroButForArcSteps)
{
    struct Case {
        float x1, y1, x2, y2, r, thickness;
        ALLEGRO_COLOR colour;
    } cases[] = {
        {10.5f, 10.5f, 109.5f, 69.5f, 6, 1, al_map_rgb(200, 10, 20)},
        {10, 10, 60, 40, 4, 2, al_map_rgb(20, 200, 90)},
        {5.25f, 7.75f, 100.3f, 50.6f, 8, 3, al_map_rgb(250, 250, 250)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << " r " << c.r << " t " << c.thickness);
        Pictures p = draw_both(
            [&] { _outline_rounded_rect(c.x1, c.y1, c.x2, c.y2, c.r, c.r, c.colour, c.thickness); },
            [&] { al_draw_rounded_rectangle(c.x1, c.y1, c.x2, c.y2, c.r, c.r, c.colour, c.thickness); });
        int coverage, diff;
        compare(p, &coverage, &diff);
        // Up to six pixels per corner may differ in coverage; colours are not bounded here.
        EXPECT_LE(coverage, 4 * 6) << "a few pixels per corner where the arc is stepped differently";
    }
}

/* Text drawn from the run cache against Allegro drawing the glyphs: the same pixels within rounding, for every
 * alignment, fractional positions, a clip cutting through the run, a translucent colour and the second draw
 * that comes from the cache. */
TEST_F(FillPath, TextRunsMatchAllegro)
{
    ALLEGRO_FONT *font = vt::gui_font(14);
    ASSERT_NE(font, nullptr);
    struct Case {
        const char *text;
        float x, y;
        int flags;
        ALLEGRO_COLOR colour;
        int clip;
    } cases[] = {
        {"Button 1", 10, 10, 0, al_map_rgb(230, 230, 240), 0},
        {"Uploading 62 %", 60, 30.5f, ALLEGRO_ALIGN_CENTRE, al_map_rgb(10, 10, 10), 0},
        {"Uploading 62 %", 61, 30, ALLEGRO_ALIGN_CENTRE, al_map_rgb(10, 10, 10), 0},
        {"Wg\xc3\xa9|AV", 110, 12.25f, ALLEGRO_ALIGN_RIGHT, al_map_rgb(250, 40, 40), 0},
        {"An option with a label", 3.4f, 50.7f, 0, al_map_rgba(40, 40, 120, 160), 0},
        {"clipped in the middle", 5, 25, 0, al_map_rgb(255, 255, 255), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.text << " at " << c.x << "," << c.y << " flags " << c.flags);
        // Each case is drawn twice so that the second round exercises the drawing taken from the
        // run cache.
        for (int round = 0; round < 2; round++) {
            Pictures p = draw_both(
                [&] {
                    if (c.clip)
                        al_set_clipping_rectangle(30, 20, 40, 30);
                    _draw_text(font, c.colour, c.x, c.y, c.flags, c.text);
                },
                [&] {
                    if (c.clip)
                        al_set_clipping_rectangle(30, 20, 40, 30);
                    al_draw_text(font, c.colour, c.x, c.y, c.flags, c.text);
                });
            /* faint edge pixels may round to the background in one picture and one step off it in the other */
            int diff = 0, off = 0;
            for (int y = 0; y < 80; y++)
                for (int x = 0; x < 120; x++) {
                    vt::Rgba a = vt::pixel(p.ours, x, y), b = vt::pixel(p.allegro, x, y);
                    const int d = std::max({abs(a.r - b.r), abs(a.g - b.g), abs(a.b - b.b), abs(a.a - b.a)});
                    diff = std::max(diff, d);
                    off += d > 1;
                }
            al_destroy_bitmap(p.ours);
            al_destroy_bitmap(p.allegro);
            // At most two steps apart anywhere, and at most four pixels more than one step off.
            EXPECT_LE(diff, 2);
            EXPECT_LE(off, 4);
        }
    }
    k_gui_destroy_font(&font);
}

/* Bitmaps drawn again at the same place of a memory bitmap come from the kept texel tables: against Allegro drawing
 * the same bitmap, the same pixels covered and the same texels shown, the colours within one step of rounding. The
 * picture's texels all differ, so a texel taken from the wrong place shows. */
TEST_F(FillPath, BitmapsMatchAllegro)
{
    int old_flags = al_get_new_bitmap_flags();
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
    ALLEGRO_BITMAP *pic = al_create_bitmap(16, 12);
    ALLEGRO_BITMAP *spare = make();
    al_set_new_bitmap_flags(old_flags);
    ALLEGRO_BITMAP *old = al_get_target_bitmap();
    al_set_target_bitmap(pic);
    al_set_blender(ALLEGRO_ADD, ALLEGRO_ONE, ALLEGRO_ZERO);
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 16; x++) {
            /* premultiplied; the right-hand quarter translucent */
            const int a = x >= 12 ? 100 + 10 * y : 255;
            // Red follows x, green follows y and blue mixes both, so neighbouring texels differ;
            // for example x 12, y 0 has alpha 100 and red 12 * 16 * 100 / 255 = 75.
            al_put_pixel(x, y, al_map_rgba(x * 16 * a / 255, y * 20 * a / 255, (x * 7 + y * 13) % 256 * a / 255, a));
        }
    // The premultiplied default blender is restored before any case draws.
    al_set_blender(ALLEGRO_ADD, ALLEGRO_ONE, ALLEGRO_INVERSE_ALPHA);
    al_set_target_bitmap(old);

    struct Case {
        const char *what;
        float sx, sy, sw, sh, dx, dy, dw, dh;
        int flags;
        float tx, ty, scale;
        int clip; /* 1: clip to (30, 20, 40, 30) */
    } cases[] = {
        {"natural size", 0, 0, 16, 12, 10, 10, 16, 12, 0, 0, 0, 1, 0},
        {"natural size between pixels", 0, 0, 16, 12, 10.5f, 7.25f, 16, 12, 0, 0, 0, 1, 0},
        {"stretched", 0, 0, 16, 12, 5, 5, 40, 30, 0, 0, 0, 1, 0},
        {"shrunk unevenly", 0, 0, 16, 12, 3.3f, 4.6f, 10, 7, 0, 0, 0, 1, 0},
        {"part of the picture", 4, 2, 8, 6, 20.4f, 20, 24, 30, 0, 0, 0, 1, 0},
        {"mirrored", 0, 0, 16, 12, 10, 10, 35, 25, ALLEGRO_FLIP_HORIZONTAL, 0, 0, 1, 0},
        {"upside down and mirrored", 0, 0, 16, 12, 10, 10, 35, 25,
         ALLEGRO_FLIP_HORIZONTAL | ALLEGRO_FLIP_VERTICAL, 0, 0, 1, 0},
        {"clipped", 0, 0, 16, 12, 15, 10, 90, 60, 0, 0, 0, 1, 1},
        {"partly off the bitmap", 0, 0, 16, 12, -10, 50, 160, 45, 0, 0, 0, 1, 0},
        {"one pixel wide", 0, 0, 16, 12, 40, 10, 1, 50, 0, 0, 0, 1, 0},
        {"scaled and moved by the transform", 0, 0, 16, 12, 10, 10, 30, 20, 0, 7.5f, -3, 1.5f, 0},
        {"empty", 0, 0, 16, 12, 10, 10, 0, 20, 0, 0, 0, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto setup = [&] {
            use_transform(c.tx, c.ty, c.scale);
            if (c.clip)
                al_set_clipping_rectangle(30, 20, 40, 30);
        };
        // The count of kept tables before this case; the third draw, after two on spare, must
        // raise it.
        const int held = _draw_bitmap_tables_held();
        Pictures p = draw_both(
            [&] {
                /* the first draw is Allegro's and marks the place, the second keeps its table */
                draw_again(spare, 2, setup,
                           [&] { _draw_bitmap_scaled(pic, c.sx, c.sy, c.sw, c.sh, c.dx, c.dy, c.dw, c.dh, c.flags); });
            },
            [&] {
                setup();
                al_draw_scaled_bitmap(pic, c.sx, c.sy, c.sw, c.sh, c.dx, c.dy, c.dw, c.dh, c.flags);
            });
        // The empty case (width 0) is not expected to keep a table.
        if (c.dw > 0) {
            EXPECT_GT(_draw_bitmap_tables_held(), held) << "drawn from a kept table";
        }
        int coverage, diff;
        compare(p, &coverage, &diff);
        EXPECT_EQ(coverage, 0);
        EXPECT_LE(diff, 1);
    }
    al_destroy_bitmap(spare);
    al_destroy_bitmap(pic);
}

/* Filtered, tinted-by-blender or rotated drawing, and bitmaps drawn only once, stay Allegro's. */
TEST_F(FillPath, BitmapsItDoesNotHandleAreLeftToAllegro)
{
    int old_flags = al_get_new_bitmap_flags();
    // The first bitmap is created with linear filtering, the second without, from the same content
    // set below.
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP | ALLEGRO_MIN_LINEAR | ALLEGRO_MAG_LINEAR);
    ALLEGRO_BITMAP *smooth = al_create_bitmap(8, 8);
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
    ALLEGRO_BITMAP *plain = al_create_bitmap(8, 8);
    ALLEGRO_BITMAP *spare = make();
    al_set_new_bitmap_flags(old_flags);
    ALLEGRO_BITMAP *old = al_get_target_bitmap();
    for (ALLEGRO_BITMAP *b : {smooth, plain}) {
        al_set_target_bitmap(b);
        al_clear_to_color(al_map_rgba(120, 0, 60, 200));
        al_put_pixel(3, 3, al_map_rgb(255, 255, 0));
    }
    al_set_target_bitmap(old);
    struct Case {
        const char *what;
        ALLEGRO_BITMAP *bitmap;
        std::function<void()> setup;
        int draws;
    } cases[] = {
        {"filtered", smooth, [] {}, 3},
        {"another blender", plain, [] { al_set_blender(ALLEGRO_ADD, ALLEGRO_ALPHA, ALLEGRO_INVERSE_ALPHA); }, 3},
        {"rotation", plain, [] { ALLEGRO_TRANSFORM t; al_identity_transform(&t); al_rotate_transform(&t, 0.3f);
                                 al_use_transform(&t); }, 3},
        {"drawn once", plain, [] {}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Pictures p = draw_both(
            [&] {
                draw_again(spare, c.draws - 1, c.setup,
                           [&] { _draw_bitmap_scaled(c.bitmap, 0, 0, 8, 8, 30.5f, 20, 50, 40, 0); });
            },
            [&] {
                c.setup();
                al_draw_scaled_bitmap(c.bitmap, 0, 0, 8, 8, 30.5f, 20, 50, 40, 0);
            });
        al_set_blender(ALLEGRO_ADD, ALLEGRO_ONE, ALLEGRO_INVERSE_ALPHA);
        EXPECT_TRUE(vt::same_pixels(p.ours, p.allegro));
        al_destroy_bitmap(p.ours);
        al_destroy_bitmap(p.allegro);
    }
    al_destroy_bitmap(spare);
    al_destroy_bitmap(smooth);
    al_destroy_bitmap(plain);
}

/* Opaque triangles and slanted lines drawn again at the same place come from kept coverage masks: exactly
 * Allegro's pixels, whatever the transform, clip or edge of the bitmap. Translucent ones stay Allegro's. */
TEST_F(FillPath, KeptShapesAreAllegrosPixels)
{
    ALLEGRO_BITMAP *spare = make();
    // Each vertex is zeroed before its position is set, so texture coordinates, z and colour start
    // at zero; the colour is filled in per case.
    auto vertex = [](float x, float y) {
        ALLEGRO_VERTEX v;
        memset(&v, 0, sizeof(v));
        v.x = x;
        v.y = y;
        return v;
    };
    const std::vector<ALLEGRO_VERTEX> strip = {vertex(10, 10), vertex(12.5f, 8), vertex(14, 30),
                                               vertex(17.3f, 29.5f), vertex(40, 33), vertex(40.2f, 36.6f)};
    const std::vector<ALLEGRO_VERTEX> fan = {vertex(60, 40), vertex(60, 10), vertex(90.5f, 20), vertex(95, 55),
                                             vertex(62, 70.5f)};
    // The list's last vertex lies at x 130, past the 120-pixel width, so this shape runs off the
    // bitmap.
    const std::vector<ALLEGRO_VERTEX> list = {vertex(5, 75), vertex(30, 50.5f), vertex(33, 79),
                                              vertex(100, 5), vertex(118, 8), vertex(130, 40)};
    struct Case {
        const char *what;
        int kind; /* 0 line, 1 strip, 2 fan, 3 list */
        float x1, y1, x2, y2, thickness;
        ALLEGRO_COLOR colour;
        float tx, ty, scale;
        int clip;
    } cases[] = {
        {"a thin slanted line", 0, 10, 10, 100, 60, 1, al_map_rgb(230, 230, 240), 0, 0, 1, 0},
        {"a thick slanted line between pixels", 0, 10.3f, 70.6f, 90.2f, 15.1f, 2.5f, al_map_rgb(200, 40, 40),
         0, 0, 1, 0},
        {"a hairline", 0, 5, 5, 60, 75, 0, al_map_rgb(20, 200, 40), 0, 0, 1, 0},
        {"a line off the bitmap's edge", 0, -10, 40, 130, 90, 3, al_map_rgb(20, 20, 240), 0, 0, 1, 0},
        {"a clipped line", 0, 10, 10, 100, 60, 4, al_map_rgb(240, 240, 20), 0, 0, 1, 1},
        {"a strip", 1, 0, 0, 0, 0, 0, al_map_rgb(120, 120, 140), 0, 0, 1, 0},
        {"a strip under a transform", 1, 0, 0, 0, 0, 0, al_map_rgb(120, 120, 140), 7.5f, -3.25f, 1.5f, 0},
        {"a fan", 2, 0, 0, 0, 0, 0, al_map_rgb(90, 160, 20), 0, 0, 1, 0},
        {"a clipped list partly off the bitmap", 3, 0, 0, 0, 0, 0, al_map_rgb(250, 250, 250), 0, 0, 1, 1},
        {"a translucent fan", 2, 0, 0, 0, 0, 0, al_map_rgba(40, 40, 120, 160), 0, 0, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<ALLEGRO_VERTEX> *points = c.kind == 1 ? &strip : c.kind == 2 ? &fan : &list;
        const int type = c.kind == 1 ? ALLEGRO_PRIM_TRIANGLE_STRIP
                         : c.kind == 2 ? ALLEGRO_PRIM_TRIANGLE_FAN
                                       : ALLEGRO_PRIM_TRIANGLE_LIST;
        std::vector<ALLEGRO_VERTEX> v = *points;
        for (ALLEGRO_VERTEX &p : v)
            p.color = c.colour;
        auto setup = [&] {
            use_transform(c.tx, c.ty, c.scale);
            if (c.clip)
                al_set_clipping_rectangle(30, 20, 40, 30);
        };
        auto ours = [&] {
            if (c.kind == 0)
                _draw_line(c.x1, c.y1, c.x2, c.y2, c.colour, c.thickness);
            else
                _draw_prim_opaque(v.data(), (int)v.size(), type, c.colour);
        };
        const int held = _draw_shapes_held();
        Pictures p = draw_both(
            [&] { draw_again(spare, 2, setup, ours); },
            [&] {
                setup();
                if (c.kind == 0)
                    al_draw_line(c.x1, c.y1, c.x2, c.y2, c.colour, c.thickness);
                else
                    al_draw_prim(v.data(), NULL, NULL, 0, (int)v.size(), type);
            });
        // A table is kept exactly when the colour is fully opaque; the translucent fan's alpha of
        // 160/255 leaves the count unchanged.
        EXPECT_EQ(_draw_shapes_held() > held, c.colour.a >= 1) << "kept only when opaque";
        EXPECT_TRUE(vt::same_pixels(p.ours, p.allegro));
        al_destroy_bitmap(p.ours);
        al_destroy_bitmap(p.allegro);
    }
    al_destroy_bitmap(spare);
}

TEST_F(DrawnPrim, BitmapsFitStretchOrCentre)
{
    int flags = al_get_new_bitmap_flags();
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
    // A 40 x 10 solid red picture whose placement in a 100 x 100 box at (50, 50) is checked by
    // sampling.
    ALLEGRO_BITMAP *pic = al_create_bitmap(40, 10);
    al_set_new_bitmap_flags(flags);
    ALLEGRO_BITMAP *tgt = al_get_target_bitmap();
    al_set_target_bitmap(pic);
    al_clear_to_color(rgb(255, 0, 0));
    al_set_target_bitmap(tgt);
    struct Case {
        int mode;
        int x1, y1, x2, y2; /* the red area inside the 100 x 100 box at (50, 50) */
    } cases[] = {
        {K_GUI_IMAGE_FIT, 50, 88, 150, 112},    /* scaled by 2.5 to 100 x 25, centred vertically */
        {K_GUI_IMAGE_STRETCH, 50, 50, 150, 150},
        {K_GUI_IMAGE_CENTER, 80, 95, 120, 105}, /* natural size */
        {9, 50, 88, 150, 112},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        al_clear_to_color(rgb(0, 0, 0));
        _draw_bitmap_fit(pic, 50, 50, 100, 100, c.mode);
        vt::Rgba red = {255, 0, 0, 255}, black = {0, 0, 0, 255};
        EXPECT_PIXEL(bmp(), (c.x1 + c.x2) / 2, (c.y1 + c.y2) / 2, red);
        EXPECT_PIXEL(bmp(), c.x1 + 1, c.y1 + 1, red);
        EXPECT_PIXEL(bmp(), c.x2 - 2, c.y2 - 2, red);
        if (c.y1 > 50) {
            EXPECT_PIXEL(bmp(), c.x1 + 1, c.y1 - 2, black);
        }
        if (c.x1 > 50) {
            EXPECT_PIXEL(bmp(), c.x1 - 2, c.y1 + 1, black);
        }
    }
    // The call with a null bitmap has nothing checked after it; the test only requires it to
    // return.
    _draw_bitmap_fit(NULL, 0, 0, 10, 10, 0);
    al_destroy_bitmap(pic);
}

} // namespace

/* Every vector form of the row blenders this processor offers gives the plain form's bytes, on rows whose lengths
 * end inside, at and past each vector width (the drawing tests above run only the widest form there is). */
TEST_F(FillPath, VectorBlendFormsGiveThePlainFormsBytes)
{
    int forms = 0;
    // Zero means every vector form gave the plain form's bytes; the number of forms tried is
    // written to the test's recorded properties.
    EXPECT_EQ(_blend_forms_disagree(&forms), 0);
    RecordProperty("vector_forms", forms);
}
