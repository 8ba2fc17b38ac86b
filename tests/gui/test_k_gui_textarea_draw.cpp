/* Drawing of the text area on memory bitmaps: box and border by state, caret blink on the settable clock,
 * selection boxes, placeholder colour, masks, the scrollbar strip, sideways scroll of a single line and
 * clipping, probed at computed spots (Allegro's built-in font: 8 px cells), and a screenshot in the interface
 * font for a person to look at. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "draw_probe.h"
#include "event_fixture.h"
#include "widgets/k_gui_textarea.h"

namespace {

// Draws text areas into memory bitmaps through _draw_textarea and probes single pixels or small
// rectangles at spots worked out from the built-in font's 8 px cells, each area's place at (10,
// 10) and its 4 px padding. The fixture's theme gives every part a colour of its own, so a probed
// colour tells which part painted it. Each test creates areas with area(), sets caret, selection,
// scroll or state fields of the record directly and redraws with draw(). Tests that depend on the
// blink or the input time hold the clock with FakeClock, and the constants here repeat theme
// colours.
const vt::Rgba BG_NORMAL = {10, 10, 10, 255};
const vt::Rgba BG_ACTIVE = {30, 30, 30, 255};
const vt::Rgba SELECTION = {0, 0, 255, 255};
const vt::Rgba CARET = {255, 255, 0, 255};
const vt::Rgba BLACK = {0, 0, 0, 255};

class TextAreaDraw : public ev::EventTest {
protected:
    void SetUp() override
    {
        ev::EventTest::SetUp();
        win = window(0, 0, 600, 400);
        // Backgrounds 10, 20 and 30 grey and borders red, green and blue for normal, hover and
        // focus are what BoxAndBorderFollowTheState reads back; the yellow is the caret colour
        // that CARET probes for.
        theme = k_gui_make_theme(al_map_rgb(10, 10, 10), al_map_rgb(20, 20, 20), al_map_rgb(30, 30, 30),
                                 al_map_rgb(200, 0, 0), al_map_rgb(0, 200, 0), al_map_rgb(0, 0, 200),
                                 al_map_rgb(240, 240, 240), al_map_rgb(240, 240, 240), al_map_rgb(255, 255, 0), 1, 0,
                                 0);
        // The selection colour is set apart from the theme maker, and SELECTION matches it.
        theme.selection_color = al_map_rgb(0, 0, 255);
    }
    int area(int multiline, float w, float h, const char *text)
    {
        // Every area sits at (10, 10) of a window at the origin, so the probe coordinates below
        // are the bitmap's own.
        const int id = k_gui_add_textarea(ctx, win, 10, 10, w, h, multiline, 0, NULL, NULL);
        k_gui_widget_set_theme(ctx, id, &theme);
        k_gui_textarea_set_text(ctx, id, text);
        return id;
    }
    K_GUI_TEXTAREA_DATA *rec(int id) { return (K_GUI_TEXTAREA_DATA *)wgt(id)->data; }
    void focus(int id)
    {
        wgt(id)->state |= K_GUI_STATE_FOCUSED;
        // Resetting the input time to now puts the blink at the start of its period, where the
        // caret is shown.
        rec(id)->last_input_time = k_gui_clock_now();
    }
    void draw(int id)
    {
        // Clearing to black first means a probe sees only this frame and nothing left from an
        // earlier draw.
        al_clear_to_color(al_map_rgb(0, 0, 0));
        _draw_textarea(wgt(id), 0, 0, font, &ctx->style);
    }
    /* 1 when some pixel of the rectangle has the colour. */
    static bool any(ALLEGRO_BITMAP *b, int x0, int y0, int x1, int y1, vt::Rgba c)
    {
        // The rectangle is half-open, [x0, x1) by [y0, y1), and the tolerance of 2 per channel
        // absorbs rounding of blended colours.
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                if (vt::near_rgb(vt::pixel(b, x, y), c, 2))
                    return true;
        return false;
    }

    int win = -1;
    K_GUI_THEME theme;
};

TEST_F(TextAreaDraw, BoxAndBorderFollowTheState)
{
    vt::MemoryTarget target(240, 100);
    const int a = area(1, 200, 60, "");
    draw(a);
    EXPECT_PIXEL(target.bitmap(), 100, 40, BG_NORMAL);
    // The 1 px border lies on the box's first and last columns, 10 and 209 of a 200 px box.
    EXPECT_PIXEL(target.bitmap(), 10, 40, (vt::Rgba{200, 0, 0, 255}));
    EXPECT_PIXEL(target.bitmap(), 209, 40, (vt::Rgba{200, 0, 0, 255}));
    wgt(a)->state = K_GUI_STATE_HOVER;
    draw(a);
    EXPECT_PIXEL(target.bitmap(), 100, 40, (vt::Rgba{20, 20, 20, 255}));
    EXPECT_PIXEL(target.bitmap(), 10, 40, (vt::Rgba{0, 200, 0, 255}));
    wgt(a)->state = K_GUI_STATE_FOCUSED | K_GUI_STATE_HOVER;
    draw(a);
    EXPECT_PIXEL(target.bitmap(), 100, 40, BG_ACTIVE) << "focus wins over hover";
    EXPECT_PIXEL(target.bitmap(), 10, 40, (vt::Rgba{0, 0, 200, 255}));

    /* A background picture is drawn instead of the colour, stretched over the box. */
    ALLEGRO_BITMAP *picture = al_create_bitmap(4, 4);
    ASSERT_NE(picture, nullptr);
    al_set_target_bitmap(picture);
    al_clear_to_color(al_map_rgb(255, 0, 255));
    al_set_target_bitmap(target.bitmap());
    k_gui_textarea_set_bitmap(ctx, a, picture);
    draw(a);
    // The 4 by 4 magenta bitmap, stretched over the box, covers the middle where the colour was.
    EXPECT_PIXEL(target.bitmap(), 100, 40, (vt::Rgba{255, 0, 255, 255}));
    k_gui_textarea_set_bitmap(ctx, a, NULL);
    al_destroy_bitmap(picture);
}

TEST_F(TextAreaDraw, TheCaretBlinksOnTheClock)
{
    vt::FakeClock clock(100);
    vt::MemoryTarget target(240, 100);
    /* "a b": the caret after "a" stands over the space's empty cell at x = 10 + 4 + 8. */
    const int a = area(1, 200, 60, "a b");
    // Caret and collapsed selection both stand at byte 1, right after "a".
    rec(a)->cursor_pos = rec(a)->sel_start = rec(a)->sel_end = 1;
    draw(a);
    EXPECT_PIXEL(target.bitmap(), 22, 18, BG_NORMAL) << "no caret without the focus";
    focus(a);
    draw(a);
    EXPECT_PIXEL(target.bitmap(), 22, 18, CARET);
    EXPECT_PIXEL(target.bitmap(), 23, 18, CARET) << "two pixels wide";
    // The line starts at y 14 (10 plus 4 of padding) and is 8 px high, so y 22 is already below
    // the caret.
    EXPECT_PIXEL(target.bitmap(), 22, 14, CARET) << "one line high from the text's top";
    EXPECT_PIXEL(target.bitmap(), 22, 22, BG_ACTIVE);
    // The input time was 100, so 100.6 lies in the hidden second half of a one-second period, and
    // 101.1 in the next period's shown half.
    clock.advance(0.6);
    draw(a);
    EXPECT_PIXEL(target.bitmap(), 22, 18, BG_ACTIVE) << "the second half of the period hides it";
    clock.advance(0.5);
    draw(a);
    EXPECT_PIXEL(target.bitmap(), 22, 18, CARET);
    ctx->style.textarea_cursor_blink_period = 0;
    // The clock is set from the input time because the earlier advances moved it past a whole
    // period.
    clock.set(rec(a)->last_input_time + 0.6);
    draw(a);
    EXPECT_PIXEL(target.bitmap(), 22, 18, BG_ACTIVE) << "a period of 0 counts as one second";
}

TEST_F(TextAreaDraw, SelectionBoxesCoverCharactersAndLineFeeds)
{
    vt::MemoryTarget target(240, 100);
    const int a = area(1, 200, 60, "a    b\ncd");
    // Bytes 1 to 3 are the three spaces after "a", drawn from x 22 to 46.
    k_gui_textarea_select(ctx, a, 1, 4);
    draw(a);
    EXPECT_PIXEL(target.bitmap(), 23, 18, SELECTION);
    EXPECT_PIXEL(target.bitmap(), 45, 18, SELECTION);
    EXPECT_PIXEL(target.bitmap(), 47, 18, BG_NORMAL) << "the fourth byte is not selected";
    /* The line feed after "a    b" (x 14 + 48) shows as a space's width when selected. */
    k_gui_textarea_select(ctx, a, 6, 7);
    draw(a);
    EXPECT_PIXEL(target.bitmap(), 63, 18, SELECTION);
    EXPECT_PIXEL(target.bitmap(), 69, 18, SELECTION);
    EXPECT_PIXEL(target.bitmap(), 71, 18, BG_NORMAL);
    EXPECT_FALSE(any(target.bitmap(), 14, 22, 200, 30, SELECTION)) << "nothing on the second line";

    /* Single line: one box from the smaller to the larger end. */
    const int s = area(0, 200, 20, "x      y");
    // The ends are given reversed; bytes 1 to 4 span x 22 to 54, and the single-line row runs from
    // y 16 to 24, so y 20 is inside it.
    k_gui_textarea_select(ctx, s, 5, 1);
    draw(s);
    EXPECT_PIXEL(target.bitmap(), 23, 20, SELECTION);
    EXPECT_PIXEL(target.bitmap(), 53, 20, SELECTION);
    EXPECT_PIXEL(target.bitmap(), 55, 20, BG_NORMAL);
}

TEST_F(TextAreaDraw, ThePlaceholderShowsInTheBlendedColourWhileTheTextIsEmpty)
{
    vt::MemoryTarget target(240, 100);
    // 125 is halfway between the background 10 and the text colour 240.
    const vt::Rgba blend = {125, 125, 125, 255};
    for (int multiline = 0; multiline < 2; multiline++) {
        SCOPED_TRACE(multiline);
        const int a = area(multiline, 200, 20, "");
        k_gui_textarea_set_placeholder(ctx, a, "XXXX");
        draw(a);
        // The four X cells span x 14 to 46 in both kinds of area.
        EXPECT_TRUE(any(target.bitmap(), 14, 12, 46, 28, blend));
        k_gui_textarea_set_text(ctx, a, "a");
        draw(a);
        EXPECT_FALSE(any(target.bitmap(), 10, 10, 210, 30, blend)) << "one character hides it";
    }
}

TEST_F(TextAreaDraw, APlaceholderOfSeveralLinesIsDrawnLineByLine)
{
    vt::MemoryTarget target(240, 100);
    const vt::Rgba blend = {125, 125, 125, 255};
    /* Lines of 8 px from (14, 14): "ab" on the first, "cd" under it, nothing where a line feed glyph and "cd"
     * would follow "ab" on one line. */
    const int m = area(1, 200, 60, "");
    // Lines fall at y 14, 22 and 30; the third test shows "\r\n" ends a line just as "\n" does.
    k_gui_textarea_set_placeholder(ctx, m, "ab\ncd\r\nef");
    draw(m);
    EXPECT_TRUE(any(target.bitmap(), 14, 14, 30, 22, blend)) << "first line";
    EXPECT_FALSE(any(target.bitmap(), 30, 10, 210, 22, blend)) << "the rest is not run on after the first line";
    EXPECT_TRUE(any(target.bitmap(), 14, 22, 30, 30, blend)) << "second line under the first";
    EXPECT_TRUE(any(target.bitmap(), 14, 30, 30, 38, blend)) << "a carriage return before the line feed too";
    EXPECT_FALSE(any(target.bitmap(), 30, 22, 210, 70, blend));

    /* A single-line field has room for the first line only. */
    const int s = area(0, 200, 20, "");
    k_gui_textarea_set_placeholder(ctx, s, "ab\ncd");
    draw(s);
    // The single-line row is centred, so the whole box height is searched for the first line.
    EXPECT_TRUE(any(target.bitmap(), 14, 10, 30, 30, blend));
    EXPECT_FALSE(any(target.bitmap(), 30, 10, 210, 30, blend));
}

TEST_F(TextAreaDraw, AMaskShowsOneMaskPerByteAndNeverTheText)
{
    vt::MemoryTarget target(240, 100);
    const vt::Rgba text = {240, 240, 240, 255};
    /* e acute: two bytes, two masks, 16 px from x = 14; the row starts at 10 + (20 - 8) / 2. */
    const int a = area(0, 200, 20, "\xC3\xA9");
    k_gui_textarea_set_mask_char(ctx, a, '*');
    draw(a);
    // Two asterisks fill x 14 to 22 and 22 to 30 on the row from y 16 to 24.
    EXPECT_TRUE(any(target.bitmap(), 14, 16, 22, 24, text));
    EXPECT_TRUE(any(target.bitmap(), 22, 16, 30, 24, text));
    EXPECT_FALSE(any(target.bitmap(), 30, 10, 200, 30, text));
    /* The same bytes unmasked draw one glyph's cell. */
    k_gui_textarea_set_mask_char(ctx, a, 0);
    draw(a);
    EXPECT_FALSE(any(target.bitmap(), 22, 16, 200, 24, text));
}

TEST_F(TextAreaDraw, AnOverflowingTextGetsTheScrollbarStripAndStaysOutOfIt)
{
    vt::MemoryTarget target(240, 100);
    // The 12 px strip leaves 88 px, less 4 px padding on each side 80 px, or 10 characters a line:
    // 120 H make 12 lines of 96 px against 32 px inside (40 - 8), so the scroll can reach at most
    // 64.
    const int a = area(1, 100, 40, std::string(120, 'H').c_str());
    rec(a)->scroll_y = 1000;
    draw(a);
    EXPECT_EQ(rec(a)->scroll_y, 96 - 32) << "held to the content";
    const K_GUI_SCROLLBAR_RECT &bar = wgt(a)->vscroll;
    // The strip hugs the right edge, 10 + 100 - 12 = 98, and spans the inner height from y 14 for
    // 32 px.
    EXPECT_FLOAT_EQ(bar.x, 98);
    EXPECT_FLOAT_EQ(bar.w, 12);
    EXPECT_FLOAT_EQ(bar.y, 14);
    EXPECT_FLOAT_EQ(bar.h, 32);
    const vt::Rgba text = {240, 240, 240, 255};
    EXPECT_FALSE(any(target.bitmap(), 98, 11, 109, 49, text)) << "no text under the scrollbar";
    EXPECT_FALSE(vt::near_rgb(vt::pixel(target.bitmap(), 104, 30), BG_NORMAL)) << "the strip is drawn over";
    EXPECT_FALSE(any(target.bitmap(), 0, 51, 240, 100, text)) << "clipped to the box";
    // The last line's top is 14 + 11 * 8 - 64 = 38, so it is seen between y 38 and 46.
    EXPECT_TRUE(any(target.bitmap(), 14, 40, 94, 46, text)) << "the last line shows";

    k_gui_textarea_set_text(ctx, a, "short");
    draw(a);
    // Once the text fits, the scroll drops back to 0 and the bar's rectangle has no width.
    EXPECT_EQ(rec(a)->scroll_y, 0);
    EXPECT_FLOAT_EQ(wgt(a)->vscroll.w, 0) << "no bar, no rectangle";
}

TEST_F(TextAreaDraw, AFocusedAreaKeepsItsCaretInView)
{
    vt::MemoryTarget target(240, 100);
    /* Single line, 92 px inside: the caret after 40 characters (320 px) needs a scroll of 320 - 92 + 2. */
    const int s = area(0, 100, 20, std::string(40, 'm').c_str());
    focus(s);
    draw(s);
    EXPECT_FLOAT_EQ(rec(s)->scroll_x, 230);
    // The caret is drawn at 14 + 320 - 230 = 104, at the inner right edge.
    EXPECT_PIXEL(target.bitmap(), 104, 20, CARET);
    rec(s)->cursor_pos = 3;
    draw(s);
    // The caret at byte 3 is 24 px in, left of the view, so the scroll moves back to put it at the
    // left edge.
    EXPECT_FLOAT_EQ(rec(s)->scroll_x, 24) << "back to the caret";
    wgt(s)->state = 0;
    draw(s);
    // Clearing the state takes the focus away, and the view returns to the start of the text.
    EXPECT_FLOAT_EQ(rec(s)->scroll_x, 0) << "unfocused shows the start";

    /* Multi-line: lines of 8 px, 32 px inside; the caret on line 9 needs a scroll of 80 - 32. */
    const int m = area(1, 200, 40, "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
    rec(m)->cursor_pos = 19;
    focus(m);
    draw(m);
    EXPECT_EQ(rec(m)->scroll_y, 48);
    EXPECT_PIXEL(target.bitmap(), 22, 42, CARET) << "line 9 at 14 - 48 + 72";
    rec(m)->scroll_y = 0;
    // This marks the view as moved by the user, as a wheel scroll does, which stops the
    // caret-following.
    rec(m)->user_scrolled = 1;
    draw(m);
    EXPECT_EQ(rec(m)->scroll_y, 0) << "a wheel scroll is not undone";
}

TEST_F(TextAreaDraw, ScreenshotOfTheStates)
{
    ALLEGRO_FONT *ui = vt::gui_font(14);
    ASSERT_NE(ui, nullptr);
    // A fixed clock gives the same blink phase on every run, so the screenshot does not vary.
    vt::FakeClock clock(10);
    vt::MemoryTarget target(440, 300);
    al_clear_to_color(al_map_rgb(32, 32, 40));
    K_GUI_STYLE *style = &ctx->style;

    const int notes = k_gui_add_textarea(ctx, win, 10, 10, 250, 120, 1, 0, NULL, NULL);
    k_gui_textarea_set_text(ctx, notes,
                            "Multi-line text area with a selection, a caret and a scrollbar. Long lines wrap at the "
                            "last character that fits.\n\nUTF-8: caf\xC3\xA9, 20 \xE2\x82\xAC, \xC3\xBC\xC3\xB1\xC3\xAF"
                            "\nline 5\nline 6\nline 7\nline 8\nline 9 is the last line");
    // Bytes 18 to 40 are selected in the focused notes area.
    k_gui_textarea_select(ctx, notes, 18, 40);
    k_gui_set_focus(ctx, notes);
    const int url = k_gui_add_textarea(ctx, win, 10, 150, 250, 26, 0, 0, NULL, NULL);
    k_gui_textarea_set_placeholder(ctx, url, "https://example.test/{{path}}");
    const int password = k_gui_add_textarea(ctx, win, 10, 190, 250, 26, 0, 0, NULL, NULL);
    k_gui_textarea_set_mask_char(ctx, password, '*');
    k_gui_textarea_set_text(ctx, password, "s3cr\xC3\xA9t");
    const int field = k_gui_add_textarea(ctx, win, 10, 230, 250, 26, 0, 0, NULL, NULL);
    k_gui_textarea_set_text(ctx, field, "Authorization: Bearer token");
    k_gui_textarea_select(ctx, field, 15, 21);
    wgt(field)->state |= K_GUI_STATE_HOVER;
    // All four areas are drawn in the interface font; the notes text must overflow for the
    // scrollbar to appear.
    for (int id : {notes, url, password, field})
        _draw_textarea(wgt(id), 0, 0, ui, style);
    EXPECT_GT(wgt(notes)->vscroll.w, 0) << "the notes overflow";
    EXPECT_FALSE(vt::save_screenshot(target.bitmap(), "textarea_states").empty());
    k_gui_destroy_font(&ui);
}

} // namespace
