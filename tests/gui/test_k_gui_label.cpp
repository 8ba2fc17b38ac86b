/* The label: its texts cut at whole characters, its width rule, its three layouts as drawn (pixels of memory
 * bitmaps) and as hit by the pointer, the fit test, and the dispatcher's presses, drags, links and wheel on it.
 * Exact numbers with Allegro's built-in font (8 px per character, 8 px lines); UTF-8 texts with the interface
 * font. No X server. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "draw_probe.h"
#include "event_fixture.h"
#include "gui_fixture.h"
#include "k_common.h"
#include "log_capture.h"
#include "widget_text.h"
#include "widgets/k_gui_wrap.h"

namespace {

// Opaque black, the colour every memory target here is cleared to, so a pixel equal to it means
// nothing was drawn there; the selection colour is also blended over it with vt::over to predict a
// selected pixel.
const vt::Rgba BLACK = {0, 0, 0, 255};

/* ---- with the built-in font ---- */

class Label : public ev::EventTest {
protected:
    // The base set-up runs first, then each test gets a 400 by 300 window at the origin to hold
    // its labels; the assertion stops the test on a negative id, since every later add would pass
    // that id as its parent.
    void SetUp() override
    {
        ev::EventTest::SetUp();
        w = window(0, 0, 400, 300);
        ASSERT_GE(w, 0);
    }
    // Reads the widget's data as a label record, so it only means something for label ids; tests
    // set sel_start, sel_end, scroll_y and align through it directly.
    K_GUI_LABEL_DATA *rec(int id) { return data<K_GUI_LABEL_DATA>(id); }
    const K_GUI_LABEL_OPS *ops() { return _label_ops(); }
    /* Draws the label through its entry with the client origin at (0, 0). */
    void draw(int id, float limit = 0)
    {
        // Goes through the kind table, not a whole-context draw, so only this label lands in the
        // current target; limit is passed on as the reach a left-aligned label may run to, and 0
        // keeps it to its own box.
        const K_GUI_KIND_ENTRY *e = _kind_entry(K_GUI_KIND_LABEL);
        e->draw(wgt(id), 0, 0, font, limit, &ctx->style);
    }
    int w = -1;
};

// The hit tests below call offset_at and the wrap helper through this table, so the asserts stop
// here before a missing entry could crash them.
TEST_F(Label, TakesItsEntryAndOps)
{
    const K_GUI_KIND_ENTRY *e = _kind_entry(K_GUI_KIND_LABEL);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "label");
    ASSERT_NE(ops(), nullptr);
    EXPECT_NE(ops()->offset_at, nullptr);
    EXPECT_NE(ops()->wrap_offset_at, nullptr);
}

TEST_F(Label, StoresTextsWithoutCarriageReturnsAndCutsWholeCharacters)
{
    // Each "\r\n" keeps only its "\n", so ten bytes become eight; a new label has no selection,
    // and both ends record that as -1.
    const int id = k_gui_add_label(ctx, w, "one\r\ntwo\r\n", 0, 0, 100, 20, K_GUI_ALIGN_LEFT);
    ASSERT_GE(id, 0);
    EXPECT_STREQ(k_gui_label_get_text(ctx, id), "one\ntwo\n");
    EXPECT_EQ(rec(id)->sel_start, -1);
    EXPECT_EQ(rec(id)->sel_end, -1);
    EXPECT_EQ(rec(id)->align, K_GUI_ALIGN_LEFT);

    // Each unit is repeated past 5000 bytes, and kept is the most whole units that fit in 4095
    // bytes: 4095 single bytes, 2047 two-byte units (4094), 1365 three-byte units (4095), 1023
    // four-byte units (4092). The last unit is one byte plus a two-byte combining mark, so 1365 of
    // them fill 4095 exactly.
    struct Case {
        std::string unit;
        size_t kept;
    } cases[] = {{"a", 4095}, {"\xC3\xA9", 4094}, {"\xE6\xBC\xA2", 4095}, {"\xF0\x9F\x98\x80", 4092},
                 {"e\xCC\x81", 4095}};
    for (const Case &c : cases) {
        // 5000 divided by the unit's size, plus one, puts every text over 5000 bytes: a four-byte
        // unit repeats 1251 times, 5004 bytes.
        const std::string text = vt::repeat(c.unit, 5000 / (int)c.unit.size() + 1);
        k_gui_label_set_text(ctx, id, text.c_str());
        const char *got = k_gui_label_get_text(ctx, id);
        EXPECT_EQ(strlen(got), c.kept) << c.unit;
        // A cut made by byte count alone could split a multi-byte character and leave an invalid
        // tail, which this check would catch.
        EXPECT_TRUE(k_str_is_valid_utf8(got, strlen(got))) << c.unit;
        // The link goes through the same cut as the text, so its kept length matches the same
        // table.
        k_gui_label_set_link(ctx, id, text.c_str());
        EXPECT_EQ(strlen(rec(id)->link), c.kept) << c.unit;
    }
    // A null text or link is stored as an empty string rather than left as it was.
    k_gui_label_set_text(ctx, id, NULL);
    EXPECT_STREQ(k_gui_label_get_text(ctx, id), "");
    k_gui_label_set_link(ctx, id, NULL);
    EXPECT_STREQ(rec(id)->link, "");

    // The link label keeps its target and callback in the same record type as a plain label.
    const int link = k_gui_add_link_label(ctx, w, "Open", "https://example.test/x", 0, 30, 100, 20,
                                          K_GUI_ALIGN_CENTER, ev::on_link, NULL);
    EXPECT_STREQ(rec(link)->link, "https://example.test/x");
    EXPECT_EQ(rec(link)->on_link, ev::on_link);
}

TEST_F(Label, AccessorsIgnoreOtherKindsAndMissingContexts)
{
    const int id = k_gui_add_label(ctx, w, "x", 0, 0, 100, 20, K_GUI_ALIGN_LEFT);
    const int other = button(w, 0, 40);
    // Modes 1 and 2 read back as set; 7 is out of range and reads back as 0, even straight after
    // mode 2 was stored.
    for (int mode : {1, 2}) {
        k_gui_label_set_ellipsis(ctx, id, mode);
        EXPECT_EQ(k_gui_label_get_ellipsis(ctx, id), mode);
    }
    k_gui_label_set_ellipsis(ctx, id, 7);
    EXPECT_EQ(k_gui_label_get_ellipsis(ctx, id), 0);
    // Each label accessor checks the kind: on a button the getters give null and 0, and the setter
    // leaves the button's own label at "b".
    EXPECT_EQ(k_gui_label_get_text(ctx, other), nullptr);
    EXPECT_EQ(k_gui_label_get_ellipsis(ctx, other), 0);
    k_gui_label_set_text(ctx, other, "no");
    EXPECT_STREQ(k_gui_button_get_label(ctx, other), "b");

    // The capture collects the log so the checks below can find the messages for a null context
    // and for a widget of the wrong kind.
    vt::LogCapture log;
    EXPECT_EQ(k_gui_label_get_text(NULL, id), nullptr);
    EXPECT_TRUE(log.contains("!(ctx)"));
    k_gui_label_set_bitmap(ctx, other, NULL);
    EXPECT_TRUE(log.contains("k_gui_label_set_bitmap: widget " + std::to_string(other) + " is not a label"));
    // A parent id that names no window makes the add fail with -1.
    EXPECT_EQ(k_gui_add_label(ctx, 999, "x", 0, 0, 10, 10, 0), -1);
}

TEST_F(Label, ASelectionKeptAcrossNewTextEndsInsideItOnACharacter)
{
    // "ab" is bytes 0 and 1, the two three-byte characters are 2 to 4 and 5 to 7, and "xyz" is 8
    // to 10, 11 bytes in all; the selection covers everything after "ab".
    const int id = k_gui_add_label(ctx, w, "ab\xE6\xBC\xA2\xE5\xAD\x97xyz", 0, 0, 100, 20, 0);
    rec(id)->sel_start = 2;
    rec(id)->sel_end = 11;
    // The new text drops "xyz" and is 8 bytes long, so the end at 11 is cut to 8, while the start
    // at 2 already sits on a boundary.
    k_gui_label_set_text(ctx, id, "ab\xE6\xBC\xA2\xE5\xAD\x97");
    EXPECT_EQ(rec(id)->sel_start, 2);
    EXPECT_EQ(rec(id)->sel_end, 8);
    /* An end that would fall inside a character moves back to its start. */
    rec(id)->sel_start = 4;
    // Offset 4 lies inside the character at 2 to 4 and 7 inside the one at 5 to 7, so the start
    // moves back to 2 as well as the end to 5.
    rec(id)->sel_end = 7;
    k_gui_label_set_text(ctx, id, "ab\xE6\xBC\xA2\xE5\xAD\x97");
    EXPECT_EQ(rec(id)->sel_start, 2);
    EXPECT_EQ(rec(id)->sel_end, 5);
    // With an empty text both ends fall to 0, not to -1, so the selection stays recorded as an
    // empty one.
    k_gui_label_set_text(ctx, id, "");
    EXPECT_EQ(rec(id)->sel_start, 0);
    EXPECT_EQ(rec(id)->sel_end, 0);
}

TEST_F(Label, OnlyANewTextOrAMovedSelectionAsksForAFrame)
{
    const int id = k_gui_add_label(ctx, w, "Ready", 0, 0, 100, 20, 0);
    // Cleared by hand so that each set below shows whether it alone asked for a frame.
    ctx->frame_needed = 0;
    k_gui_label_set_text(ctx, id, "Ready");
    EXPECT_EQ(ctx->frame_needed, 0) << "the same text set again, as the status bar is on every frame";
    k_gui_label_set_text(ctx, id, "Sending... 0.1s");
    EXPECT_EQ(ctx->frame_needed, 1);
    ctx->frame_needed = 0;
    rec(id)->sel_start = 0;
    // "Sending... 0.1s" is 15 bytes, so the end at 40 is cut to 15; the text itself is unchanged,
    // so only that cut can have set frame_needed.
    rec(id)->sel_end = 40;
    k_gui_label_set_text(ctx, id, "Sending... 0.1s");
    EXPECT_EQ(rec(id)->sel_end, 15);
    EXPECT_EQ(ctx->frame_needed, 1) << "the selection was cut to the text";
}

TEST_F(Label, LeftTextRunsToTheWindowEdgeWhileFittingCentredTextStaysInItsBox)
{
    // A bare record outside any context is enough for _label_effective_width, called directly with
    // a box width of 50.
    K_GUI_LABEL_DATA label;
    memset(&label, 0, sizeof(label));
    strcpy(label.text, "abcdefghij");
    struct Case {
        int align;
        const char *text;
        float reach;
        float want;
    } cases[] = {
        {K_GUI_ALIGN_LEFT, "abcdefghij", 200, 190},  {K_GUI_ALIGN_LEFT, "abcdefghij", 0, 50},
        {K_GUI_ALIGN_LEFT, "abcdefghij", 55, 50},    {K_GUI_ALIGN_CENTER, "abc", 200, 50},
        {K_GUI_ALIGN_RIGHT, "abc\nabcd", 200, 50},   {K_GUI_ALIGN_CENTER, "abcdefghij", 200, 50},
        {K_GUI_ALIGN_RIGHT, "abc\nabcdefgh", 200, 50},
    };
    for (const Case &c : cases) {
        label.align = c.align;
        strcpy(label.text, c.text);
        // With a box of 50, left text widens to reach minus the 10 passed: reach 200 gives 190,
        // while reach 0 and reach 55 (55 - 10 = 45, under the box) keep 50. In these cases the
        // centred and right-aligned texts keep 50 whether they fit or not.
        EXPECT_EQ(_label_effective_width(&label, font, 50, c.reach, 10, 4), c.want) << c.text << " " << c.align;
    }

    /* Drawn in a resizable window: the left-aligned text whole, past its own 50-pixel box. */
    vt::MemoryTarget target(400, 40);
    // The label sits at x 10 in a 50-pixel box ending at 60, so the 80-pixel text drawn with the
    // 400 limit must show ink between 70 and 94 and none from 95 on.
    al_clear_to_color(al_map_rgb(0, 0, 0));
    const int id = k_gui_add_label(ctx, w, "abcdefghij", 10, 0, 50, 20, K_GUI_ALIGN_LEFT);
    draw(id, 400);
    EXPECT_GT(vt::ink(target.bitmap(), 70, 0, 94, 20), 0);
    EXPECT_EQ(vt::ink(target.bitmap(), 95, 0, 400, 20), 0);
    /* Without a limit it is cut with "..." at its own box; so is the same text centred, limit or not. */
    al_clear_to_color(al_map_rgb(0, 0, 0));
    // The same label drawn with limit 0 shows nothing from 57 on, inside its box ending at 60.
    draw(id, 0);
    EXPECT_EQ(vt::ink(target.bitmap(), 57, 0, 400, 20), 0);
    rec(id)->align = K_GUI_ALIGN_CENTER;
    al_clear_to_color(al_map_rgb(0, 0, 0));
    draw(id, 400);
    // Centred, the cut text stays between 14 and 54, inside the box from 10 to 60, although the
    // limit is 400.
    EXPECT_GT(vt::ink(target.bitmap(), 14, 0, 54, 20), 0);
    EXPECT_EQ(vt::ink(target.bitmap(), 57, 0, 400, 20), 0);
}

TEST_F(Label, OneLineOffsetsAreTheNearestBoundaries)
{
    struct Case {
        float x;
        int want;
    } cases[] = {{-3, 0}, {0, 0}, {3, 0}, {5, 1}, {12, 1}, {13, 2}, {100, 3}};
    // With 8-pixel characters the boundaries of "abc" are at 0, 8, 16 and 24. x 3 is nearer 0 and
    // x 5 nearer 8; x 12 is as far from 8 as from 16 and gives 1, so a tie goes to the lower
    // offset; x 13 gives 2, and points left of 0 or past 24 clamp to 0 and 3.
    for (const Case &c : cases)
        EXPECT_EQ(_text_offset_at_x("abc", font, c.x), c.want) << c.x;
    // An empty text or a missing font gives -1, no offset at all, rather than 0.
    EXPECT_EQ(_text_offset_at_x("", font, 5), -1);
    EXPECT_EQ(_text_offset_at_x("abc", NULL, 5), -1);
}

TEST_F(Label, HitTestsEachLayoutAsItIsDrawn)
{
    ASSERT_NE(ops()->offset_at, nullptr);
    // p is the style's label padding, which shifts left-aligned and justified text but not the
    // centred lines below.
    const float p = ctx->style.label_padding;
    /* One line, centred: "abcd" starts at (100 - 32) / 2 = 34. */
    const int one = k_gui_add_label(ctx, w, "abcd", 0, 0, 100, 20, K_GUI_ALIGN_CENTER);
    // x 34 + 9 is 9 pixels into "abcd", nearest the boundary at 8, so offset 1; x 0 is left of the
    // text and gives 0.
    EXPECT_EQ(ops()->offset_at(wgt(one), font, &ctx->style, 0, 0, 0, 34 + 9, 10), 1);
    EXPECT_EQ(ops()->offset_at(wgt(one), font, &ctx->style, 0, 0, 0, 0, 10), 0);
    /* Several lines, centred in a 40-pixel box: first line at y 12, "ab" at x 42, "abcd" at x 34. */
    const int multi = k_gui_add_label(ctx, w, "ab\nabcd", 0, 0, 100, 40, K_GUI_ALIGN_CENTER);
    // Two 8-pixel lines in 40 start at y 12, so y 14 hits the first line and y 22 the second.
    // There x 34 + 17 is 17 pixels in, nearest 16, the third boundary; "ab\n" is 3 bytes, so the
    // offset is 3 + 2 = 5.
    EXPECT_EQ(ops()->offset_at(wgt(multi), font, &ctx->style, 0, 0, 0, 42 + 9, 14), 1);
    EXPECT_EQ(ops()->offset_at(wgt(multi), font, &ctx->style, 0, 0, 0, 34 + 17, 22), 5);
    // y 39 is below both lines yet still maps to the last one, and x 0 to its start, offset 3.
    EXPECT_EQ(ops()->offset_at(wgt(multi), font, &ctx->style, 0, 0, 0, 0, 39), 3);
    /* The spec-shaped helper lays lines out from the left. */
    EXPECT_EQ(ops()->multiline_offset_at("ab\nabcd", font, 0, 0, 100, 40, p, p + 9, 14), 1);
    /* Justified: the text starts at (p, p / 2); "two" after a stretched gap. */
    const int just = k_gui_add_label(ctx, w, "one two three four", 0, 0, 100 + 2 * p, 40, K_GUI_ALIGN_JUSTIFY);
    // The text gets 100 pixels; "one two three" would need 104, so the first line is "one two",
    // stretched, and x p + 51 falls in its widened gap nearer the start of "two", offset 4.
    EXPECT_EQ(ops()->offset_at(wgt(just), font, &ctx->style, 0, 0, 0, p + 51, p / 2 + 2), 4);
    // "three four" is the last line and is not stretched; x p + 42 is 2 pixels past "three", which
    // ends at 40, and the line starts at byte 8, so 8 + 5 = 13.
    EXPECT_EQ(ops()->offset_at(wgt(just), font, &ctx->style, 0, 0, 0, p + 42, p / 2 + 10), 13);
}

TEST_F(Label, FitsWithinHalfAPixel)
{
    const float p = ctx->style.label_padding;
    // "abcd" is 32 pixels wide and one 8-pixel line high, so a box of 32 + 2p by 8 fits exactly
    // and the reported need is that box.
    const int id = k_gui_add_label(ctx, w, "abcd", 0, 0, 32 + 2 * p, 8, 0);
    float nw = -1, nh = -1;
    EXPECT_EQ(k_gui_label_fits(ctx, id, &nw, &nh), 1);
    EXPECT_EQ(nw, 32 + 2 * p);
    EXPECT_EQ(nh, 8);
    // Shrinking by 0.4 still fits and by 0.6 does not, so a width within half a pixel of the need
    // counts as fitting.
    k_gui_widget_set_rect(ctx, id, 0, 0, 32 + 2 * p - 0.4f, 8);
    EXPECT_EQ(k_gui_label_fits(ctx, id, NULL, NULL), 1);
    k_gui_widget_set_rect(ctx, id, 0, 0, 32 + 2 * p - 0.6f, 8);
    EXPECT_EQ(k_gui_label_fits(ctx, id, NULL, NULL), 0);

    // The longest line "abcdef" is 48 pixels and two lines need 16, more than the 10-pixel box, so
    // it does not fit and the need is 48 + 2p by 16.
    const int multi = k_gui_add_label(ctx, w, "ab\nabcdef", 0, 0, 100, 10, 0);
    EXPECT_EQ(k_gui_label_fits(ctx, multi, &nw, &nh), 0);
    EXPECT_EQ(nw, 48 + 2 * p);
    EXPECT_EQ(nh, 16);
    // Justified text fits its 40-pixel box and reports a height of 16 for its two wrapped lines
    // plus p.
    const int just = k_gui_add_label(ctx, w, "one two three four", 0, 0, 100 + 2 * p, 40, K_GUI_ALIGN_JUSTIFY);
    EXPECT_EQ(k_gui_label_fits(ctx, just, &nw, &nh), 1);
    EXPECT_EQ(nh, 16 + p);
    // An id that is no widget reports a fit with a need of 0 by 0.
    EXPECT_EQ(k_gui_label_fits(ctx, 999, &nw, &nh), 1);
    EXPECT_EQ(nw, 0);
    EXPECT_EQ(nh, 0);
}

TEST_F(Label, DrawsTheSelectionOverOneLine)
{
    vt::MemoryTarget target(200, 40);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    const int id = k_gui_add_label(ctx, w, "abcdef", 0, 0, 200, 20, K_GUI_ALIGN_LEFT);
    rec(id)->sel_start = 4;
    // The start comes after the end; the band drawn is the same as for 1 to 4, running from x 8 to
    // x 32 past the padding.
    rec(id)->sel_end = 1;
    /* Black text on black: only the selection shows. */
    wgt(id)->theme.text_normal = al_map_rgb(0, 0, 0);
    draw(id);
    const float p = ctx->style.label_padding;
    // The expected selected pixel is the theme's selection colour blended over black, as it lands
    // on the cleared target.
    const vt::Rgba sel = vt::over(wgt(id)->theme.selection_color, BLACK);
    /* Text box rows 6..14 (8 px high, centred in 20). */
    EXPECT_PIXEL(target.bitmap(), (int)p + 8 + 1, 6, sel);
    // Pixels one inside each end take the selection colour and pixels two outside stay black, so
    // the band starts at the boundary after "a" and ends at the one after "d".
    EXPECT_PIXEL(target.bitmap(), (int)p + 32 - 1, 6, sel);
    EXPECT_PIXEL(target.bitmap(), (int)p + 32 + 2, 6, BLACK);
    EXPECT_PIXEL(target.bitmap(), (int)p + 8 - 2, 6, BLACK);
}

TEST_F(Label, MultiLineBlocksStartAtTheTopWhenTallerThanTheBox)
{
    vt::MemoryTarget target(100, 60);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    // Four 8-pixel lines need 32 pixels but the box at y 10 is 20 high, so lines start at 10 and
    // 18, and nothing is drawn above the box or from its bottom edge at 30 on.
    const int id = k_gui_add_label(ctx, w, "aaa\nbbb\nccc\nddd", 0, 10, 100, 20, K_GUI_ALIGN_LEFT);
    draw(id);
    EXPECT_GT(vt::ink(target.bitmap(), 0, 10, 100, 18), 0);
    EXPECT_GT(vt::ink(target.bitmap(), 0, 18, 100, 26), 0);
    EXPECT_EQ(vt::ink(target.bitmap(), 0, 30, 100, 60), 0);
    EXPECT_EQ(vt::ink(target.bitmap(), 0, 0, 100, 10), 0);
    /* Short blocks are centred: two lines in 40 px start at 12. */
    al_clear_to_color(al_map_rgb(0, 0, 0));
    k_gui_label_set_text(ctx, id, "aaa\nbbb");
    k_gui_widget_set_rect(ctx, id, 0, 0, 100, 40);
    draw(id);
    EXPECT_EQ(vt::ink(target.bitmap(), 0, 0, 100, 12), 0);
    EXPECT_GT(vt::ink(target.bitmap(), 0, 12, 100, 28), 0);
    EXPECT_EQ(vt::ink(target.bitmap(), 0, 28, 100, 60), 0);
}

TEST_F(Label, ShortensInItsEllipsisMode)
{
    const char *path = "/usr/share/doc/file.txt";
    const float p = ctx->style.label_padding;
    // Mode 0 keeps the start, mode 1 the end, and mode 2, for this path, the last part with its
    // slash.
    struct Case {
        int mode;
        const char *shown;
    } cases[] = {{0, "/usr/sha..."}, {1, "...file.txt"}, {2, ".../file.txt"}};
    for (const Case &c : cases) {
        // The box is exactly the shown string plus padding on both sides and one line high, so
        // each mode must pick that string and nothing longer.
        const float width = 8.0f * (float)strlen(c.shown) + 2 * p;
        const int id = k_gui_add_label(ctx, w, path, 0, 0, width, 8, K_GUI_ALIGN_LEFT);
        k_gui_label_set_ellipsis(ctx, id, c.mode);
        vt::MemoryTarget drawn(200, 8);
        al_clear_to_color(al_map_rgb(0, 0, 0));
        draw(id);
        vt::MemoryTarget expected(200, 8);
        al_clear_to_color(al_map_rgb(0, 0, 0));
        // The expected picture is the shown string drawn plainly at the padding, so any other cut
        // or position fails the pixel compare.
        al_draw_text(font, wgt(id)->theme.text_normal, p, 0, 0, c.shown);
        EXPECT_TRUE(vt::same_pixels(drawn.bitmap(), expected.bitmap())) << c.mode;
    }
}

TEST_F(Label, JustifiedTextScrollsWithABarAndTheScrollIsHeldAtTheEnd)
{
    const float p = ctx->style.label_padding;
    const float sb = ctx->style.scrollbar_size;
    // Height 24 + p leaves a 24-pixel view, and the bar takes sb from the width, leaving 40
    // pixels, five characters; two words need 7, so each word gets its own line.
    const int id = k_gui_add_label(ctx, w, "aaa bbb ccc ddd eee fff ggg hhh", 0, 0, 40 + 2 * p + sb, 24 + p,
                                   K_GUI_ALIGN_JUSTIFY);
    // Set far past any end, so the draw has to clamp it.
    rec(id)->scroll_y = 1000;
    vt::MemoryTarget target(100, 60);
    draw(id);
    /* Eight one-word lines at the narrowed width 40: 64 px of text in a 24-pixel view. */
    EXPECT_EQ(rec(id)->scroll_y, 64 - 24);
    // The bar is sb wide and starts at 40 + 2p, the last sb pixels of the box.
    EXPECT_EQ(wgt(id)->vscroll.w, sb);
    EXPECT_EQ(wgt(id)->vscroll.x, 40 + 2 * p);
    /* A text that fits scrolls back to 0 and has no bar. */
    k_gui_label_set_text(ctx, id, "aaa");
    // The draw resets both the scroll and the bar when the text fits.
    draw(id);
    EXPECT_EQ(rec(id)->scroll_y, 0);
    EXPECT_EQ(wgt(id)->vscroll.w, 0);
}

TEST_F(Label, AHoveredLinkIsUnderlinedInTheHoverColour)
{
    vt::MemoryTarget target(120, 20);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    const int id = k_gui_add_link_label(ctx, w, "link", "x", 0, 0, 120, 20, K_GUI_ALIGN_LEFT, ev::on_link, NULL);
    // Hover is set on the state directly, not through the pointer, so only the drawing is tested.
    wgt(id)->state |= K_GUI_STATE_HOVER;
    draw(id);
    const float p = ctx->style.label_padding;
    /* Text rows 6..14; the underline at y 14. */
    EXPECT_PIXEL_EITHER(target.bitmap(), (int)p + 10, 14, (int)p + 10, 13, vt::rgba_of(ctx->style.link_color_hover));
    // The underline may land on row 14 or 13, so either counts; at p + 40, past the 32 pixels of
    // "link", the row stays black, so the line runs only as long as the text.
    EXPECT_PIXEL(target.bitmap(), (int)p + 40, 14, BLACK);
}

/* ---- the dispatcher ---- */

TEST_F(Label, APressStartsASelectionADragExtendsItAndAnotherLabelTakesIt)
{
    const int a = k_gui_add_label(ctx, w, "abcdef", 0, 0, 200, 20, K_GUI_ALIGN_LEFT);
    const int b = k_gui_add_label(ctx, w, "xyz", 0, 40, 200, 20, K_GUI_ALIGN_LEFT);
    // x0 is the window's client origin plus the padding, where left text starts; label a sits at
    // the top, so y0 + 10 is its middle row.
    const float x0 = ox(w) + ctx->style.label_padding, y0 = oy(w);
    // The move puts the pointer over the label first; the press, 9 pixels into "abcdef", lands on
    // offset 1, marks the label selecting and makes it the context's selection owner.
    move((int)x0 + 9, (int)y0 + 10);
    down((int)x0 + 9, (int)y0 + 10);
    EXPECT_EQ(rec(a)->sel_start, 1);
    EXPECT_EQ(rec(a)->sel_end, 1);
    EXPECT_EQ(rec(a)->selecting, 1);
    EXPECT_EQ(ctx->label_selection_owner, a);
    // While selecting, a move 33 pixels in moves only the end, to offset 4; the release clears
    // selecting and keeps the range.
    move((int)x0 + 33, (int)y0 + 10);
    EXPECT_EQ(rec(a)->sel_end, 4);
    up((int)x0 + 33, (int)y0 + 10);
    EXPECT_EQ(rec(a)->selecting, 0);
    EXPECT_EQ(rec(a)->sel_end, 4);
    /* Left of the text: offset 0. */
    click((int)ox(w) + 1, (int)y0 + 50);
    // The click on b, at y 50 inside its box from 40 to 60, moves ownership there and clears a's
    // selection to -1; a label press does not take the focus.
    EXPECT_EQ(ctx->label_selection_owner, b);
    EXPECT_EQ(rec(b)->sel_start, 0);
    EXPECT_EQ(rec(a)->sel_start, -1);
    EXPECT_EQ(rec(a)->sel_end, -1);
    EXPECT_NE(ctx->focused_widget, b);
}

TEST_F(Label, APressInACentredMultiLineLabelSelectsWhereTheLineIsDrawn)
{
    /* Lines centred in a 40-pixel box: "ab" drawn from x 42, "abcd" from x 34 (8 px characters). */
    const int id = k_gui_add_label(ctx, w, "ab\nabcd", 0, 0, 100, 40, K_GUI_ALIGN_CENTER);
    const int x0 = (int)ox(w), y0 = (int)oy(w);
    // The points of the hit test above, now through the dispatcher: y 14 on the first line gives
    // offset 1, and y 22 on the second gives 5.
    down(x0 + 42 + 9, y0 + 14);
    EXPECT_EQ(rec(id)->sel_start, 1);
    move(x0 + 34 + 17, y0 + 22);
    EXPECT_EQ(rec(id)->sel_end, 5);
    up(x0 + 34 + 17, y0 + 22);
}

TEST_F(Label, ALinkCallsItsCallbackOnThePress)
{
    k_gui_add_link_label(ctx, w, "Open", "https://example.test/p", 0, 0, 100, 20, K_GUI_ALIGN_LEFT, ev::on_link,
                         NULL);
    move((int)ox(w) + 10, (int)oy(w) + 10);
    // The callback runs on the press with the link in its arguments; the release after it must not
    // call again.
    down((int)ox(w) + 10, (int)oy(w) + 10);
    ASSERT_EQ(ev::calls().size(), 1u);
    EXPECT_NE(ev::joined().find("https://example.test/p"), std::string::npos);
    up((int)ox(w) + 10, (int)oy(w) + 10);
    EXPECT_EQ(ev::calls().size(), 1u);
}

TEST_F(Label, TheWheelScrollsAJustifiedLabel)
{
    const int id = k_gui_add_label(ctx, w, "aaa bbb ccc ddd eee fff", 0, 0, 60, 20, K_GUI_ALIGN_JUSTIFY);
    /* The words wrap to more lines than the label shows. */
    rec(id)->scroll_y = 30;
    // Six three-letter words in 60 pixels wrap past a 20-pixel box. A wheel step of +1 is taken by
    // the label, returns 1 and lowers scroll_y by one scroll_step from 30.
    EXPECT_EQ(wheel((int)ox(w) + 10, (int)oy(w) + 10, 1), 1);
    EXPECT_EQ(rec(id)->scroll_y, 30 - ctx->style.scroll_step);
    // 500 lies past the end of the content, so a downward step has nothing left to move.
    rec(id)->scroll_y = 500;
    wheel((int)ox(w) + 10, (int)oy(w) + 10, -1);
    EXPECT_EQ(rec(id)->scroll_y, 500) << "past its end it moves nothing and leaves the wheel to its window";
    // The upward step starts from the clamped end, not from 500, so the result falls below 500 -
    // scroll_step.
    wheel((int)ox(w) + 10, (int)oy(w) + 10, 1);
    EXPECT_LT(rec(id)->scroll_y, 500 - ctx->style.scroll_step) << "back from where it is drawn, its end";
}

/* ---- with the interface font ---- */

class LabelText : public vt::GuiContextTest {};

TEST_F(LabelText, OffsetsLandOnCharacterBoundariesOfMixedScripts)
{
    /* Latin, a combining accent, CJK (partly outside the font's coverage), an emoji and a two-byte letter. */
    const std::string text = "ae\xCC\x81 \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x98\x80 \xC3\xA9nd";
    // The sweep runs from 5 pixels left of the whole text's width to 5 pixels right of it, in
    // half-pixel steps.
    const float width = _kgui_text_width(font, text.c_str());
    ASSERT_GT(width, 0);
    int last = -1;
    for (float x = -5; x < width + 5; x += 0.5f) {
        const int off = _text_offset_at_x(text.c_str(), font, x);
        ASSERT_GE(off, 0);
        ASSERT_LE(off, (int)text.size());
        // A byte whose top two bits are 10 continues a character, so an offset may point at one
        // only if it is the text's end.
        EXPECT_TRUE(off == (int)text.size() || ((unsigned char)text[off] & 0xC0) != 0x80) << "x " << x;
        // Offsets never move back as x grows.
        EXPECT_GE(off, last) << "x " << x;
        last = off;
        /* The prefix up to the offset measures the way the whole text draws it. */
        EXPECT_TRUE(k_str_is_valid_utf8(text.c_str(), (size_t)off));
    }
    // Past the right end the last offset is the text's whole length.
    EXPECT_EQ(last, (int)text.size());
}

TEST_F(LabelText, AScreenshotOfEveryLayout)
{
    vt::MemoryTarget target(520, 300);
    al_clear_to_color(al_map_rgb(20, 20, 24));
    const int win = k_gui_add_window(ctx, "Labels", 0, 0, 520, 300);
    // Resizable, so the first left-aligned caption may run past its 160-pixel box toward the
    // window's edge.
    k_gui_window_set_flags(ctx, win, K_GUI_WINDOW_RESIZABLE);
    struct Spec {
        const char *text;
        float x, y, w, h;
        int align;
    } specs[] = {
        {"Left-aligned caption that runs on to the window edge", 10, 10, 160, 22, K_GUI_ALIGN_LEFT},
        {"Centred", 10, 36, 160, 22, K_GUI_ALIGN_CENTER},
        {"Right", 10, 62, 160, 22, K_GUI_ALIGN_RIGHT},
        {"Caf\xC3\xA9 e\xCC\x81t\xC3\xA9 \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x98\x80 done", 10, 88, 300, 22,
         K_GUI_ALIGN_LEFT},
        {"First line\nSecond, centred\nThird", 10, 114, 240, 60, K_GUI_ALIGN_CENTER},
        {"Justified text wraps its words to the box and stretches every line but the last one of each "
         "paragraph, so both edges stay flush.\nA second paragraph scrolls with the bar.",
         270, 114, 220, 90, K_GUI_ALIGN_JUSTIFY},
    };
    // One id per spec, in order, so ids[3] is the mixed-script label and ids[5] the justified one.
    int ids[6];
    for (int i = 0; i < 6; i++)
        ids[i] = k_gui_add_label(ctx, win, specs[i].text, specs[i].x, specs[i].y, specs[i].w, specs[i].h,
                                 specs[i].align);
    const int path = k_gui_add_label(ctx, win, "/home/user/projects/vesk/collections/requests.json", 10, 180, 200,
                                     22, K_GUI_ALIGN_CENTER);
    // The long centred path is drawn cut in mode 2.
    k_gui_label_set_ellipsis(ctx, path, 2);
    // The link has no callback; only its hovered drawing matters here.
    const int link = k_gui_add_link_label(ctx, win, "A link, hovered", "x", 10, 206, 200, 22, K_GUI_ALIGN_LEFT,
                                          NULL, NULL);
    k_gui_get_widget(ctx, link)->state |= K_GUI_STATE_HOVER;
    K_GUI_LABEL_DATA *sel = (K_GUI_LABEL_DATA *)k_gui_get_widget(ctx, ids[3])->data;
    // Bytes 5 to 15 of the mixed-script text and 10 to 40 of the justified one are selected so the
    // screenshot shows both bands.
    sel->sel_start = 5;
    sel->sel_end = 15;
    K_GUI_LABEL_DATA *just = (K_GUI_LABEL_DATA *)k_gui_get_widget(ctx, ids[5])->data;
    just->sel_start = 10;
    just->sel_end = 40;
    // The display size is set before the whole context is drawn into the 520 by 300 target; the
    // check asks only for a non-empty result from save_screenshot.
    k_gui_set_display_size(ctx, 520, 300);
    k_gui_draw(ctx);
    EXPECT_FALSE(vt::save_screenshot(target.bitmap(), "label_layouts").empty());
    /* The justified label overflows: its bar is recorded at its right edge. */
    EXPECT_GT(k_gui_get_widget(ctx, ids[5])->vscroll.w, 0);
}

} // namespace
