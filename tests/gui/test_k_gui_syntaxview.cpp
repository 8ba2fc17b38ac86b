/* The syntax view with Allegro's built-in font (8 px a character, rows of 8 + 2 px, padding 4, scrollbars 12),
 * so that offsets, scrolling and pixels are exact; input goes through k_gui_process_event. */
#include <limits.h>

#include <algorithm>
#include <string>
#include <vector>

#include "draw_probe.h"
#include "event_fixture.h"
#include "widget_text.h"
#include "widgets/k_gui_syntax.h"

namespace {

// Puts one 600×400 window at the origin. The helpers call the syntax view kind's geometry and draw
// entries and the view's offset_at directly, with the fixture's built-in font. This lets tests
// read caches and pixels without a full frame.
class SyntaxViewTest : public ev::EventTest {
protected:
    void SetUp() override
    {
        ev::EventTest::SetUp();
        w = window(0, 0, 600, 400);
        ASSERT_GE(w, 0);
    }
    // Adds a view to the fixture window. A failed add returns -1, as the bad-window case shows.
    int view(float x, float y, float width, float height, int language = K_GUI_SYNTAX_PLAIN)
    {
        return k_gui_add_syntaxview(ctx, w, x, y, width, height, language);
    }
    K_GUI_SYNTAXVIEW_DATA *rec(int id) { return data<K_GUI_SYNTAXVIEW_DATA>(id); }
    // Besides reporting content width, visible width, whether a vertical bar is needed and the
    // number of rows, this call rebuilds the line cache: lines_valid goes from 0 to 1 in the
    // line-count test.
    void geometry(int id, float *content = nullptr, float *view_w = nullptr, int *need_h = nullptr,
                  int *rows = nullptr)
    {
        _kind_entry(K_GUI_KIND_SYNTAXVIEW)->geometry(wgt(id), font, &ctx->style, content, view_w, need_h, rows);
    }
    // Draws at the window's origin into the current target bitmap; callers set that target first.
    void draw(int id) { _kind_entry(K_GUI_KIND_SYNTAXVIEW)->draw(wgt(id), ox(w), oy(w), font, 0, &ctx->style); }
    // Maps text coordinates to a screen point. It adds the widget origin and 4 px of padding, then
    // moves down 10 px per row and 5 more to reach the middle of the row. For example, tx 11 on
    // row 0 of a view at (10,10) hits x 25 and y 19, relative to the window origin.
    int offset_at(int id, float tx, int row)
    {
        K_GUI_WIDGET *v = wgt(id);
        const float sx = ox(w) + v->x, sy = oy(w) + v->y;
        return _syntaxview_ops()->offset_at(rec(id), font, sx + 4 + tx, sy + 4 + 10.0f * (float)row + 5, sx, sy, 4);
    }
    int w = -1;
};

TEST_F(SyntaxViewTest, ConstructorAndEmptyTexts)
{
    const int v = view(10, 10, 200, 100, K_GUI_SYNTAX_JSON);
    ASSERT_GE(v, 0);
    K_GUI_SYNTAXVIEW_DATA *r = rec(v);
    EXPECT_EQ(r->language, K_GUI_SYNTAX_JSON);
    // A new view has no selection, marked by -1 at both ends, and both caches are stale until
    // first measured.
    EXPECT_EQ(r->sel_start, -1);
    EXPECT_EQ(r->sel_end, -1);
    EXPECT_EQ(r->lines_valid, 0);
    EXPECT_EQ(r->width_valid, 0);
    // A null text and an empty text both leave the view with no text and no lines.
    for (const char *t : {(const char *)nullptr, ""}) {
        k_gui_syntaxview_set_text(ctx, v, t);
        EXPECT_EQ(k_gui_syntaxview_get_text(ctx, v), nullptr);
        EXPECT_EQ(k_gui_syntaxview_get_line_count(ctx, v), 0);
    }
    // 999 is an id that is not a window, so the add fails with -1.
    EXPECT_EQ(k_gui_add_syntaxview(ctx, 999, 0, 0, 10, 10, 0), -1);
    /* Ids that are no syntax view do nothing. */
    const int b = button(w, 300, 300);
    k_gui_syntaxview_set_text(ctx, b, "x");
    EXPECT_EQ(k_gui_syntaxview_get_text(ctx, b), nullptr);
    EXPECT_EQ(k_gui_syntaxview_get_selected_text(ctx, b), nullptr);
    EXPECT_EQ(k_gui_syntaxview_get_content_width(ctx, 12345), 0.0f);
    k_gui_syntaxview_set_language(ctx, v, K_GUI_SYNTAX_YAML);
    EXPECT_EQ(r->language, K_GUI_SYNTAX_YAML);
}

TEST_F(SyntaxViewTest, LineCountsAndHttpHead)
{
    const int v = view(10, 10, 200, 100, K_GUI_SYNTAX_HTTP);
    k_gui_syntaxview_set_text(ctx, v, "a\nb\n");
    // A trailing newline opens an empty last line: "a\nb\n" has three lines.
    EXPECT_EQ(k_gui_syntaxview_get_line_count(ctx, v), 3);
    k_gui_syntaxview_set_text(ctx, v, "abc");
    EXPECT_EQ(k_gui_syntaxview_get_line_count(ctx, v), 1);
    // head is the index of the first empty line, or INT_MAX when there is none. Lines are empty
    // after one trailing CR is dropped. The first text has five lines (the status line, a header,
    // an empty line, the body, then the empty line after the last CRLF), and its head is 2. "\r\r"
    // keeps one CR, so it is not empty and the head stays INT_MAX.
    struct {
        const char *text;
        int lines;
        int head;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Type: x\r\n\r\nbody: y\r\n", 5, 2},
        {"HTTP/1.1 200 OK\r\nA: b", 2, INT_MAX},
        {"a\r\n\r\nb", 3, 1},
        {"\nx", 2, 0},
        {"a\n\r\r\nb", 3, INT_MAX},
    };
    for (const auto &c : cases) {
        k_gui_syntaxview_set_text(ctx, v, c.text);
        // set_text only marks the line cache stale; the geometry call below counts the lines.
        EXPECT_EQ(rec(v)->lines_valid, 0);
        geometry(v);
        EXPECT_EQ(rec(v)->lines_valid, 1);
        EXPECT_EQ(rec(v)->line_count, c.lines) << c.text;
        EXPECT_EQ(rec(v)->head_lines, c.head) << c.text;
    }
}

TEST_F(SyntaxViewTest, SelectionAndItsOwner)
{
    const int a = view(10, 10, 200, 100), b = view(10, 150, 200, 100);
    k_gui_syntaxview_set_text(ctx, a, "abcde");
    k_gui_syntaxview_set_text(ctx, b, "vwxyz");
    EXPECT_EQ(k_gui_syntaxview_get_selected_text(ctx, a), nullptr);
    // 10 is clamped to the text length 5, and the order given is kept (start 5, end 2). The
    // selected text still reads the bytes 2..5 in text order.
    k_gui_syntaxview_select(ctx, a, 10, 2);
    EXPECT_EQ(rec(a)->sel_start, 5);
    EXPECT_EQ(rec(a)->sel_end, 2);
    EXPECT_EQ(ctx->syntax_selection_owner, a);
    char *sel = k_gui_syntaxview_get_selected_text(ctx, a);
    ASSERT_NE(sel, nullptr);
    EXPECT_STREQ(sel, "cde");
    free(sel);
    // An empty range does not take ownership from a, and it yields no selected text.
    k_gui_syntaxview_select(ctx, b, 3, 3);
    EXPECT_EQ(rec(b)->sel_start, 3);
    EXPECT_EQ(ctx->syntax_selection_owner, a);
    EXPECT_EQ(k_gui_syntaxview_get_selected_text(ctx, b), nullptr);
    // -4 is clamped to 0. This non-empty range moves ownership to b without clearing a's range. A
    // press through the dispatcher, by contrast, clears the other view.
    k_gui_syntaxview_select(ctx, b, -4, 1);
    EXPECT_EQ(rec(b)->sel_start, 0);
    EXPECT_EQ(ctx->syntax_selection_owner, b);
    EXPECT_EQ(rec(a)->sel_start, 5) << "the previous owner keeps its selection";
    k_gui_syntaxview_select_all(ctx, a);
    sel = k_gui_syntaxview_get_selected_text(ctx, a);
    EXPECT_STREQ(sel, "abcde");
    free(sel);
    // New text in the owning view drops its selection and leaves no owner.
    k_gui_syntaxview_set_text(ctx, a, "new");
    EXPECT_EQ(ctx->syntax_selection_owner, -1);
    EXPECT_EQ(rec(a)->sel_start, -1);
    k_gui_syntaxview_select(ctx, b, 0, 2);
    // Releasing clears the owner's range and the owner id together.
    _syntaxview_ops()->release_selection(ctx);
    EXPECT_EQ(ctx->syntax_selection_owner, -1);
    EXPECT_EQ(rec(b)->sel_start, -1);
    EXPECT_EQ(rec(b)->sel_end, -1);
}

TEST_F(SyntaxViewTest, OffsetUnderThePoint)
{
    const int v = view(10, 10, 300, 200);
    const std::string longline(1200, 'a');
    const std::string text = "ab\r\ncd\n" + longline + "\nx\xc3\xa9y";
    k_gui_syntaxview_set_text(ctx, v, text.c_str());
    // Each character is 8 px wide. tx 11 is 1.375 characters and rounds to boundary 1; tx 12 is
    // exactly 1.5.
    EXPECT_EQ(offset_at(v, 11, 0), 1);
    EXPECT_EQ(offset_at(v, 12, 0), 2) << "a tie goes to the later boundary";
    EXPECT_EQ(offset_at(v, 100, 0), 2) << "the carriage return is not part of the line";
    // A point left of the text clamps to the line's start, offset 4.
    EXPECT_EQ(offset_at(v, -3, 1), 4);
    EXPECT_EQ(offset_at(v, 8 * 700 + 1, 2), 7 + 700);
    // 8*1100+5 is 1100.625 characters, so it rounds up to 1101.
    EXPECT_EQ(offset_at(v, 8 * 1100 + 5, 2), 7 + 1101);
    EXPECT_EQ(offset_at(v, 5, 9), (int)text.size()) << "below the last line";
    rec(v)->scroll_x = 4000;
    // Horizontal scroll adds to the point: (4000+1)/8 is 500.125, which rounds to column 500.
    EXPECT_EQ(offset_at(v, 1, 2), 7 + 500);
    rec(v)->scroll_x = 0;
    const int utf8_line = 7 + 1201;
    // The line is "x", the two bytes of é, then "y". Whatever the x, the offset lands on a
    // character boundary (0, 1, 3 or 4), never on 2 inside é.
    for (int x = 0; x < 60; x++) {
        const int off = offset_at(v, (float)x, 3) - utf8_line;
        EXPECT_TRUE(off == 0 || off == 1 || off == 3 || off == 4) << "x " << x << " gave " << off;
    }
    rec(v)->scroll_line = 2;
    EXPECT_EQ(offset_at(v, 16, 0), 9);
    k_gui_syntaxview_set_text(ctx, v, nullptr);
    EXPECT_EQ(offset_at(v, 16, 0), 0);
}

TEST_F(SyntaxViewTest, ScrollToCentresTheLineAndShowsTheColumn)
{
    // 1000 short lines and then a 1200-character line make 1001 lines. The long line forces a
    // horizontal bar, and the line count forces a vertical one.
    const int v = view(10, 10, 200, 108);
    std::string text;
    std::vector<int> starts;
    for (int i = 0; i < 1000; i++) {
        starts.push_back((int)text.size());
        text += "line " + std::to_string(i) + "\n";
    }
    const int long_start = (int)text.size();
    text += std::string(1200, 'a');
    k_gui_syntaxview_set_text(ctx, v, text.c_str());
    int rows = 0, need_h = 0;
    float content = 0, view_w = 0;
    geometry(v, &content, &view_w, &need_h, &rows);
    ASSERT_TRUE(need_h);
    EXPECT_EQ(rows, 8) << "(108 - 12 - 8) / 10";
    // 200 minus the 12 px vertical bar. Content is the widest line plus 4 px of padding on each
    // side.
    EXPECT_EQ(view_w, 188);
    EXPECT_EQ(content, 1200 * 8 + 8);
    // The target line is centred: 500 minus half of 8 rows puts it at 496.
    k_gui_syntaxview_scroll_to(ctx, v, starts[500] + 2);
    EXPECT_EQ(rec(v)->scroll_line, 500 - rows / 2);
    EXPECT_EQ(rec(v)->scroll_x, 0) << "column already in view";
    k_gui_syntaxview_scroll_to(ctx, v, long_start + 5);
    // The last line cannot be centred, so the first line is clamped to 1001 - 8 = 993.
    EXPECT_EQ(rec(v)->scroll_line, 1001 - rows);
    k_gui_syntaxview_scroll_to(ctx, v, -7);
    EXPECT_EQ(rec(v)->scroll_line, 0);
    k_gui_syntaxview_scroll_to(ctx, v, long_start + 900);
    // The usable width is 188 - 8 = 180 px. A column right of the view is placed a third of that,
    // 60 px, from the left: 900*8 - 60 = 7140.
    const float usable = view_w - 8;
    EXPECT_FLOAT_EQ(rec(v)->scroll_x, 900 * 8 - usable / 3);
    k_gui_syntaxview_scroll_to(ctx, v, long_start + 1200);
    // Column 1200 would want 9600 - 60, but scrolling stops at 1208*8/8... that is, at content -
    // view_w = 9608 - 188 = 9420.
    EXPECT_FLOAT_EQ(rec(v)->scroll_x, content - view_w) << "clamped at the end";
    k_gui_syntaxview_scroll_to(ctx, v, long_start + 10);
    EXPECT_FLOAT_EQ(rec(v)->scroll_x, 10 * 8 - usable / 3) << "left of the view: a third of the width before it";
}

TEST_F(SyntaxViewTest, ScrollXAndContentWidth)
{
    const int v = view(10, 10, 100, 60);
    k_gui_syntaxview_set_text(ctx, v, "ab\nabcd\r\n");
    // The CR is not measured, so the widest line is 4 characters: 32 + 8.
    EXPECT_EQ(k_gui_syntaxview_get_content_width(ctx, v), 4 * 8 + 8);
    EXPECT_EQ(rec(v)->width_font, font);
    k_gui_syntaxview_set_text(ctx, v, "\n\n");
    // Text with only empty lines has width 0, with no padding added.
    EXPECT_EQ(k_gui_syntaxview_get_content_width(ctx, v), 0);
    k_gui_syntaxview_set_text(ctx, v, std::string(50, 'x').c_str());
    k_gui_syntaxview_set_scroll_x(ctx, v, -5);
    EXPECT_EQ(k_gui_syntaxview_get_scroll_x(ctx, v), 0);
    k_gui_syntaxview_set_scroll_x(ctx, v, 1e6f);
    EXPECT_EQ(k_gui_syntaxview_get_scroll_x(ctx, v), 1e6f) << "no upper clamp before the draw";
    vt::MemoryTarget target(600, 400);
    draw(v);
    // One 50-character line needs no vertical bar, so the draw clamps scroll_x to 408 - 100 = 308.
    EXPECT_EQ(k_gui_syntaxview_get_scroll_x(ctx, v), 50 * 8 + 8 - 100);
    /* Another font refreshes the width cache. */
    ALLEGRO_FONT *big = vt::gui_font(20);
    ASSERT_NE(big, nullptr);
    // width_font records which font the cached width was measured with; a different widget font
    // makes the next query measure again.
    wgt(v)->font = big;
    const float wide = k_gui_syntaxview_get_content_width(ctx, v);
    EXPECT_EQ(rec(v)->width_font, big);
    EXPECT_NEAR(wide, _text_width_n(big, std::string(50, 'x').c_str(), 50) + 8, 0.01);
    EXPECT_NE(wide, 50 * 8 + 8);
    // The widget's pointer is cleared before the font is destroyed, so the view never refers to a
    // freed font.
    wgt(v)->font = nullptr;
    k_gui_destroy_font(&big);
}

/* Long lines measured from the ASCII table equal what the font reports, piece by piece, for both fonts. */
TEST_F(SyntaxViewTest, MeasuringMatchesTheFontPieceByPiece)
{
    ALLEGRO_FONT *inter = vt::gui_font(14);
    ASSERT_NE(inter, nullptr);
    std::string s;
    // 1500 printable ASCII characters, stepping by 7 through the 95 codes, followed by two- and
    // three-byte UTF-8 characters.
    for (int i = 0; i < 1500; i++)
        s += (char)(32 + (i * 7) % 95);
    s += "\xc3\xa9\xe2\x82\xac tail";
    for (ALLEGRO_FONT *f : {font, inter}) {
        float want = 0;
        size_t pos = 0;
        // Builds the reference by summing the font's width of each piece that _syntax_piece_len
        // cuts. _text_width_n must match it exactly for both fonts.
        while (pos < s.size()) {
            const size_t p = _syntax_piece_len(s.data() + pos, s.size() - pos);
            want += (float)al_get_text_width(f, s.substr(pos, p).c_str());
            pos += p;
        }
        EXPECT_EQ(_text_width_n(f, s.data(), s.size()), want);
        // The limited measure stops once it passes 100 px, so it exceeds 100 and falls short of
        // the full width.
        const float limited = _text_width_limited(f, s.data(), s.size(), 100);
        EXPECT_GT(limited, 100);
        EXPECT_LT(limited, want);
    }
    EXPECT_EQ(_text_width_n(nullptr, "abc", 3), 0);
    k_gui_destroy_font(&inter);
}

/* Line statistics and the widest line come from one pass that reads eight bytes at a time: lines that end inside
 * or on the edge of a word, carriage returns, non-ASCII bytes next to line feeds and tails shorter than a word,
 * against a line-by-line count and the font's own measure of each line. */
TEST_F(SyntaxViewTest, StatisticsAndWidthOfAwkwardTexts)
{
    ALLEGRO_FONT *inter = vt::gui_font(14);
    ASSERT_NE(inter, nullptr);
    const std::string long_ascii(20000, 'W');
    const char *texts[] = {
        "1234567\n1234567\n",
        "12345678\n\n12345678",
        "a\r\n\r\nbb\r\n",
        "\xc3\xa9\xc3\xa9\xc3\xa9\nwwwwwwwwwwwwwwwwwwww\n\xe2\x82\xac",
        "iiiiiiiiiiiiiiiiiiii\n\xc3\xa9wwwwwwww\r\r\n\n",
        "\n",
        "x",
        "abc\rdef\nAVAVAVAV\n",
    };
    std::vector<std::string> cases(std::begin(texts), std::end(texts));
    cases.push_back("short\n" + long_ascii + "\nMM\xc3\xa9");
    cases.push_back(long_ascii + "\xc3\xa9" + long_ascii);
    const int v = view(10, 10, 200, 100, K_GUI_SYNTAX_PLAIN);
    for (ALLEGRO_FONT *f : {font, inter}) {
        wgt(v)->font = f;
        for (const std::string &text : cases) {
            SCOPED_TRACE(::testing::Message() << "text of " << text.size() << " bytes: " << text.substr(0, 24));
            int lines = 0, head = INT_MAX;
            float widest = 0;
            // Builds the reference line by line. A line ends at each LF, drops one trailing CR,
            // and counts as the head boundary if it is the first empty line. The widest line is
            // measured by the font.
            for (size_t pos = 0;;) {
                size_t lf = text.find('\n', pos), end = lf == std::string::npos ? text.size() : lf;
                size_t len = end - pos;
                if (len > 0 && text[pos + len - 1] == '\r')
                    len--;
                if (len == 0 && head == INT_MAX)
                    head = lines;
                lines++;
                widest = std::max(widest, _text_width_n(f, text.data() + pos, len));
                if (lf == std::string::npos)
                    break;
                pos = lf + 1;
            }
            k_gui_syntaxview_set_text(ctx, v, text.c_str());
            // The view adds 8 px of padding only when some line has width.
            EXPECT_EQ(k_gui_syntaxview_get_content_width(ctx, v), widest > 0 ? widest + 8 : 0);
            geometry(v);
            EXPECT_EQ(rec(v)->line_count, lines);
            EXPECT_EQ(rec(v)->head_lines, head);
        }
    }
    wgt(v)->font = nullptr;
    k_gui_destroy_font(&inter);
}

/* A long line scrolled sideways starts its scan near the first visible byte (a chunk of a plain or diff line, a
 * string's opening quote in JSON); the pixels must be those of a scan from the line's start. The reference is a
 * view of the same line without a prefix that ends where a token starts, scrolled that much less. */
TEST_F(SyntaxViewTest, LongLinesScrolledSidewaysDrawAsFromTheirStart)
{
    struct Case {
        int language;
        std::string unit; /* repeated; each repetition starts outside any string */
    } cases[] = {
        {K_GUI_SYNTAX_JSON, "{\"k\\\"e\\\\\":-1.5e3,\"s\":\"a\\\\\",\"t\":[true,null,\"x\\\"y\"]},"},
        {K_GUI_SYNTAX_JSON, "\"\",\"\\\\\\\"\",7,"},
        {K_GUI_SYNTAX_JSON, "{\"name\":\"a long text, with: [punctuation] and 123\",\"n\":42},"},
        {K_GUI_SYNTAX_PLAIN, "plain words and 123 numbers; "},
        {K_GUI_SYNTAX_DIFF, "+added text, "},
    };
    const int units = 2000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.unit);
        std::string line;
        for (int i = 0; i < units; i++)
            line += c.unit;
        // Each line is longer than 16384 bytes, while each reference line below must be shorter.
        // Only the wide view therefore starts its scan partway along the line.
        ASSERT_GT(line.size(), 16384u);
        const int v = view(10, 10, 300, 60, c.language), r = view(10, 10, 300, 60, c.language);
        k_gui_syntaxview_set_text(ctx, v, line.c_str());
        const float total = (float)line.size() * 8;
        // Three scroll positions: 15000 characters from the end plus 3 px (not on a character
        // edge), 5000 from the end, and the far end, where 292 is the view width minus padding.
        for (float scroll : {total - 8 * 15000 + 3, total - 8 * 5000, total - 292}) {
            SCOPED_TRACE(scroll);
            /* the reference starts at a repetition a little before the view and is short enough to be scanned
             * from its start */
            const size_t skip = ((size_t)(scroll / 8) - 64) / c.unit.size() * c.unit.size();
            ASSERT_LT(line.size() - skip, 16384u);
            k_gui_syntaxview_set_text(ctx, r, line.c_str() + skip);
            vt::MemoryTarget a(400, 100), b(400, 100);
            al_set_target_bitmap(a.bitmap());
            al_clear_to_color(al_map_rgb(0, 0, 0));
            k_gui_syntaxview_set_scroll_x(ctx, v, scroll);
            draw(v);
            al_set_target_bitmap(b.bitmap());
            al_clear_to_color(al_map_rgb(0, 0, 0));
            // The reference is shifted left by the skipped bytes' width, so the same bytes fall
            // under the same pixels in both views.
            k_gui_syntaxview_set_scroll_x(ctx, r, scroll - 8.0f * (float)skip);
            draw(r);
            ASSERT_EQ(k_gui_syntaxview_get_scroll_x(ctx, v), scroll) << "not clamped";
            /* the text rows, above the horizontal bar (whose thumb differs with the content width) */
            const int x0 = (int)ox(w) + 10, y0 = (int)oy(w) + 10;
            const vt::Rgba bg = vt::rgba_of(wgt(v)->theme.bg_normal);
            int differ = 0, inked = 0;
            // Compares only the inside of the border and stops 12 px above the bottom, where the
            // horizontal bar sits.
            for (int y = y0 + 1; y < y0 + 60 - 12; y++)
                for (int x = x0 + 1; x < x0 + 299; x++) {
                    const vt::Rgba p = vt::pixel(a.bitmap(), x, y), q = vt::pixel(b.bitmap(), x, y);
                    differ += p.r != q.r || p.g != q.g || p.b != q.b;
                    inked += p.r != bg.r || p.g != bg.g || p.b != bg.b;
                }
            EXPECT_EQ(differ, 0);
            EXPECT_GT(inked, 200) << "text was drawn";
            // The pointer must map to the same byte in both views once the skipped prefix is added
            // back.
            EXPECT_EQ(offset_at(v, 101, 0), offset_at(r, 101, 0) + (int)skip) << "the character under the pointer";
        }
    }
}

TEST_F(SyntaxViewTest, PressDragWheelAndCtrlAThroughTheDispatcher)
{
    const int a = view(10, 10, 200, 108), b = view(250, 10, 200, 108);
    std::string text;
    for (int i = 0; i < 40; i++)
        text += "row" + std::to_string(i % 10) + "\n";
    k_gui_syntaxview_set_text(ctx, a, text.c_str());
    k_gui_syntaxview_set_text(ctx, b, "other");
    k_gui_syntaxview_select(ctx, b, 0, 3);
    const int sx = (int)(ox(w) + 10), sy = (int)(oy(w) + 10);
    /* Press on row 1 at character 2, drag to row 3 character 4. */
    move(sx + 4 + 16 + 1, sy + 4 + 15);
    down(sx + 4 + 16 + 1, sy + 4 + 15);
    EXPECT_EQ(ctx->syntax_selection_owner, a);
    EXPECT_EQ(rec(b)->sel_start, -1) << "the other view lost its selection";
    EXPECT_EQ(rec(a)->sel_start, 5 + 2);
    EXPECT_EQ(rec(a)->selecting, 1);
    // Row 3 column 4 is offset 15+4 = 19. Bytes 7..19 read "w1\nrow2\nrow3".
    move(sx + 4 + 32 + 1, sy + 4 + 35);
    EXPECT_EQ(rec(a)->sel_end, 15 + 4);
    up(sx + 4 + 32 + 1, sy + 4 + 35);
    EXPECT_EQ(rec(a)->selecting, 0);
    char *sel = k_gui_syntaxview_get_selected_text(ctx, a);
    EXPECT_STREQ(sel, "w1\nrow2\nrow3");
    free(sel);
    /* The wheel scrolls within 0 .. lines - rows. */
    wheel(sx + 50, sy + 50, -100);
    EXPECT_EQ(rec(a)->scroll_line, 41 - 10);
    wheel(sx + 50, sy + 50, 100);
    EXPECT_EQ(rec(a)->scroll_line, 0);
    // Ctrl+A goes to the view that owns the selection and selects the whole text.
    key_down(ALLEGRO_KEY_A, ALLEGRO_KEYMOD_CTRL);
    EXPECT_EQ(rec(a)->sel_start, 0);
    EXPECT_EQ(rec(a)->sel_end, (int)text.size());
    /* A press on the vertical scrollbar drags the first line rather than selecting. */
    k_gui_syntaxview_select(ctx, a, 0, 0);
    // x is 3 px inside the right edge, within the 12 px bar, and the press is near the bottom of
    // the track. It moves the first line past 20 and starts no selection.
    down(sx + 200 - 3, sy + 100);
    EXPECT_GT(rec(a)->scroll_line, 20);
    EXPECT_EQ(rec(a)->selecting, 0);
    up(sx + 200 - 3, sy + 100);
}

/* ---- drawing ---- */

TEST_F(SyntaxViewTest, DrawsTokenColoursSelectionAndBars)
{
    vt::MemoryTarget target(600, 400);
    ALLEGRO_BITMAP *bmp = target.bitmap();
    al_clear_to_color(al_map_rgb(0, 0, 0));
    const int v = view(10, 10, 300, 100, K_GUI_SYNTAX_DIFF);
    k_gui_syntaxview_set_text(ctx, v, "@@ -1 +1 @@\n+added\n-removed\n context");
    draw(v);
    const int x0 = (int)(ox(w) + 10), y0 = (int)(oy(w) + 10);
    const K_GUI_THEME &th = wgt(v)->theme;
    // A point right of the short lines and below them shows only the background.
    EXPECT_PIXEL(bmp, x0 + 250, y0 + 80, vt::over_black(th.bg_normal));
    // Counts pixels near a colour within one row's 10 px band. The four rows are the hunk line,
    // the added line, the removed line and the context line, which uses the normal text colour.
    auto band = [&](int row, ALLEGRO_COLOR c) { return vt::count_near(bmp, x0 + 4, y0 + 4 + row * 10, x0 + 120, y0 + 14 + row * 10, c, 3); };
    EXPECT_GT(band(0, al_map_rgb(96, 148, 200)), 10);
    EXPECT_GT(band(1, al_map_rgb(64, 160, 72)), 10);
    EXPECT_GT(band(2, al_map_rgb(200, 72, 72)), 10);
    EXPECT_EQ(band(3, al_map_rgb(200, 72, 72)), 0);
    EXPECT_GT(band(3, th.text_normal), 10);
    EXPECT_EQ(wgt(v)->vscroll.w, 0) << "everything fits: no bars";

    /* JSON: string, number and punctuation colours in their columns; a selection fill under row 0. */
    k_gui_syntaxview_set_language(ctx, v, K_GUI_SYNTAX_JSON);
    k_gui_syntaxview_set_text(ctx, v, "{\"key\": 12}");
    // Selects bytes 8..10, the number "12". It lies in columns 8 and 9, after the brace, the
    // quoted key, the colon and the space.
    k_gui_syntaxview_select(ctx, v, 8, 10);
    draw(v);
    auto cols = [&](int c0, int c1, ALLEGRO_COLOR c) { return vt::count_near(bmp, x0 + 4 + 8 * c0, y0 + 4, x0 + 4 + 8 * c1, y0 + 12, c, 3); };
    EXPECT_GT(cols(1, 6, th.text_active), 5) << "string";
    EXPECT_GT(cols(0, 1, th.border_hover), 3) << "brace";
    EXPECT_GT(cols(8, 10, th.border_active), 3) << "number";
    // The selection colour blended over the background gives the expected fill; the string's
    // columns must show none of it.
    const vt::Rgba fill = vt::over(th.selection_color, vt::rgba_of(th.bg_normal));
    const ALLEGRO_COLOR fill_color = al_map_rgb(fill.r, fill.g, fill.b);
    EXPECT_GT(cols(8, 10, fill_color), 10) << "selection fill behind the number";
    EXPECT_EQ(cols(1, 6, fill_color), 0);

    /* Many long lines: both scrollbars are recorded; the text is clipped off the bars. */
    std::string many;
    // 51 lines (the last one empty) overflow the rows, and 80 characters are 640 px wide, wider
    // than 300 px, so both bars are needed.
    for (int i = 0; i < 50; i++)
        many += std::string(80, 'x') + "\n";
    k_gui_syntaxview_set_language(ctx, v, K_GUI_SYNTAX_PLAIN);
    k_gui_syntaxview_set_text(ctx, v, many.c_str());
    draw(v);
    EXPECT_GT(wgt(v)->vscroll.w, 0);
    EXPECT_GT(wgt(v)->hscroll.w, 0);
    EXPECT_NEAR(wgt(v)->hscroll.y, y0 + 100 - 12, 0.5);

    /* An empty view: background and border only. */
    k_gui_syntaxview_set_text(ctx, v, nullptr);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    draw(v);
    // Every pixel inside the 2 px border, 296×96 of them, is background.
    EXPECT_EQ(vt::count_near(bmp, x0 + 2, y0 + 2, x0 + 298, y0 + 98, th.bg_normal, 2), 296 * 96);
    vt::save_screenshot(bmp, "syntaxview_builtin");
}

/* The views as a person sees them, with the interface font: one per language. */
TEST_F(SyntaxViewTest, ScreenshotOfEveryLanguage)
{
    ALLEGRO_FONT *inter = vt::gui_font(14);
    ASSERT_NE(inter, nullptr);
    vt::MemoryTarget target(900, 620);
    al_clear_to_color(al_map_rgb(30, 30, 30));
    struct {
        int language;
        const char *text;
    } views[] = {
        {K_GUI_SYNTAX_HTTP, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Trace: a:b\r\n\r\nbody: not a header\r\n"},
        {K_GUI_SYNTAX_JSON, "{\n  \"name\": \"vesk\",\n  \"n\": [-1.5e+3, true, null],\n  \"s\": \"a\\\"b\"\n}"},
        {K_GUI_SYNTAX_XML, "<?xml version=\"1.0\"?>\n<a href=\"x\" b='y'>t</a>\n<!-- comment -->\n<br/>"},
        {K_GUI_SYNTAX_YAML, "# settings\n- key: v # c\n  a:b: c\n  q: \"quoted # not\"\n- - nested"},
        {K_GUI_SYNTAX_JS, "const x = a / b / c;\nif (/[/]/.test(s)) return /ab+c/gi;\n// note\nlet t = `tpl` /* c */ + 42;"},
        {K_GUI_SYNTAX_DIFF, "--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n-old line\n+new line\n same"},
    };
    int i = 0;
    for (const auto &c : views) {
        // Lays the six views out in two columns 440 px apart and rows 190 px apart.
        const int id = view((float)(10 + (i % 2) * 440), (float)(10 + (i / 2) * 190), 420, 170, c.language);
        wgt(id)->font = inter;
        k_gui_syntaxview_set_text(ctx, id, c.text);
        if (i == 1)
            k_gui_syntaxview_select(ctx, id, 4, 20);
        draw(id);
        i++;
    }
    EXPECT_FALSE(vt::save_screenshot(target.bitmap(), "syntaxview_languages").empty());
    // Clears every syntax view's font pointer before the shared font is destroyed, so no widget
    // keeps a freed font.
    for (int id = 0; id < 1000; id++) {
        K_GUI_WIDGET *x = k_gui_get_widget(ctx, id);
        if (x && x->kind == K_GUI_KIND_SYNTAXVIEW)
            x->font = nullptr;
    }
    k_gui_destroy_font(&inter);
}

/* ---- large texts, taken in a step per frame ---- */

class SyntaxViewStepsTest : public SyntaxViewTest {
protected:
    void SetUp() override
    {
        SyntaxViewTest::SetUp();
        // A 4096-byte step makes every text built by lines_text take many frames. TearDown sets 0,
        // which the reference helper below uses to read a text whole.
        _syntaxview_set_step_bytes(4096);
    }
    void TearDown() override
    {
        _syntaxview_set_step_bytes(0);
        SyntaxViewTest::TearDown();
    }
    /* Draws v frame after frame until it has read its text; the frames drawn. */
    int settle(int v)
    {
        int frames = 0;
        // The 10000-frame cap stops the loop if a view never finishes reading.
        while (k_gui_syntaxview_is_pending(ctx, v) && frames < 10000) {
            draw(v);
            frames++;
        }
        return frames;
    }
    /* The view drawn alone on black. */
    void shot(int v, vt::MemoryTarget &target)
    {
        al_set_target_bitmap(target.bitmap());
        al_clear_to_color(al_map_rgb(0, 0, 0));
        draw(v);
    }
    /* A view of text read whole at once, for reference. */
    int reference(const std::string &text, float x, float y, float width, float height)
    {
        // Keeps the previous step size returned by the setter, reads with 0, then restores it, so
        // only the reference view reads in one go.
        const size_t step = _syntaxview_set_step_bytes(0);
        const int r = view(x, y, width, height);
        k_gui_syntaxview_set_text(ctx, r, text.c_str());
        // The draw needs a target bitmap, and this scratch one only lives for this call.
        vt::MemoryTarget scratch(600, 400);
        draw(r);
        EXPECT_FALSE(k_gui_syntaxview_is_pending(ctx, r)) << "fits one usual step";
        _syntaxview_set_step_bytes(step);
        return r;
    }
    static std::string lines_text(int count, const char *word)
    {
        std::string t;
        for (int i = 0; i < count; i++)
            t += std::string(word) + " " + std::to_string(i) + " " + std::string((size_t)(i % 40), 'x') + "\n";
        return t + std::string(40000, 'w');
    }
};

/* A text far larger than a step shows its first lines at the first frame, grows a frame at a time, and ends as a
 * text read whole: the same lines, head, width and pixels, the last lines included. */
TEST_F(SyntaxViewStepsTest, ALargeTextArrivesOverFramesAndEndsAsIfReadWhole)
{
    const std::string text = lines_text(3000, "line");
    const int v = view(10, 10, 300, 100);
    k_gui_syntaxview_set_text(ctx, v, text.c_str());
    // The view counts as pending from set_text, before any frame.
    EXPECT_EQ(k_gui_syntaxview_work_pending(ctx), 1);
    vt::MemoryTarget a(600, 400), b(600, 400);
    shot(v, a);
    EXPECT_TRUE(k_gui_syntaxview_is_pending(ctx, v));
    const int first = rec(v)->line_count;
    EXPECT_GT(first, 8) << "the first step's lines";
    EXPECT_LT(first, 3001);
    const K_GUI_THEME &th = wgt(v)->theme;
    const int x0 = (int)ox(w) + 10, y0 = (int)oy(w) + 10;
    EXPECT_GT(vt::count_near(a.bitmap(), x0 + 4, y0 + 4, x0 + 200, y0 + 94, th.text_normal, 3), 100)
        << "the lines read so far are drawn";
    int grew = 0, last = first;
    // Five more frames must each add lines, so reading does not stall after the first step.
    for (int i = 0; i < 5; i++) {
        draw(v);
        grew += rec(v)->line_count > last;
        last = rec(v)->line_count;
    }
    EXPECT_EQ(grew, 5) << "every frame reads more";
    EXPECT_GT(settle(v), 10);
    EXPECT_EQ(k_gui_syntaxview_work_pending(ctx), 0);

    const int r = reference(text, 10, 10, 300, 100);
    EXPECT_EQ(rec(v)->line_count, 3001);
    EXPECT_EQ(rec(v)->line_count, rec(r)->line_count);
    EXPECT_EQ(rec(v)->head_lines, rec(r)->head_lines);
    EXPECT_EQ(k_gui_syntaxview_get_content_width(ctx, v), 40000 * 8 + 8);
    for (int line : {0, 1500, 2995}) {
        SCOPED_TRACE(line);
        rec(v)->scroll_line = rec(r)->scroll_line = line;
        shot(v, a);
        shot(r, b);
        EXPECT_TRUE(vt::same_pixels(a.bitmap(), b.bitmap()));
        EXPECT_GT(vt::count_near(a.bitmap(), x0 + 4, y0 + 4, x0 + 200, y0 + 84, th.text_normal, 3), 100);
    }
    EXPECT_EQ(rec(v)->scroll_line, 3001 - 8) << "clamped to the last page";
    EXPECT_EQ(offset_at(v, 8 * 3 + 1, 3), (int)text.find("line 2996 ") + 3) << "the point over a late line";
}

/* A new text while the old one is half read: only the new one is shown, whole, set or taken; another font measures
 * the lines again without forgetting how many there are. */
TEST_F(SyntaxViewStepsTest, ANewTextOrFontHalfWayThrough)
{
    const std::string old_text = lines_text(2000, "old"), new_text = lines_text(2500, "new");
    const int v = view(10, 10, 300, 100);
    for (bool take : {false, true}) {
        SCOPED_TRACE(take ? "taken" : "copied");
        k_gui_syntaxview_set_text(ctx, v, old_text.c_str());
        vt::MemoryTarget a(600, 400), b(600, 400);
        shot(v, a);
        // Two frames leave the old text partly read, as the assertion checks.
        shot(v, a);
        ASSERT_TRUE(k_gui_syntaxview_is_pending(ctx, v));
        if (take) {
            char *buf = (char *)malloc(new_text.size() + 1);
            memcpy(buf, new_text.data(), new_text.size());
            // buf is not freed here after the call; the view keeps it as its text, which the text
            // check after settle reads back.
            k_gui_syntaxview_take_text(ctx, v, buf, new_text.size());
        } else {
            k_gui_syntaxview_set_text(ctx, v, new_text.c_str());
        }
        EXPECT_EQ(rec(v)->line_count, 0) << "nothing of the old text is left";
        settle(v);
        EXPECT_STREQ(k_gui_syntaxview_get_text(ctx, v), new_text.c_str());
        const int r = reference(new_text, 10, 10, 300, 100);
        EXPECT_EQ(rec(v)->line_count, 2501);
        EXPECT_EQ(k_gui_syntaxview_get_content_width(ctx, v), k_gui_syntaxview_get_content_width(ctx, r));
        rec(v)->scroll_line = rec(r)->scroll_line = 2400;
        shot(v, a);
        shot(r, b);
        EXPECT_TRUE(vt::same_pixels(a.bitmap(), b.bitmap()));
    }

    ALLEGRO_FONT *inter = vt::gui_font(14);
    ASSERT_NE(inter, nullptr);
    wgt(v)->font = inter;
    vt::MemoryTarget a(600, 400);
    draw(v);
    EXPECT_TRUE(k_gui_syntaxview_is_pending(ctx, v));
    EXPECT_EQ(rec(v)->line_count, 2501) << "the lines stay counted";
    // The lines are measured again under the new font while the line count is kept, so the scroll
    // position is not cut back to the lines measured so far.
    EXPECT_EQ(rec(v)->scroll_line, 2400) << "not clamped to the lines measured so far";
    settle(v);
    EXPECT_EQ(k_gui_syntaxview_get_content_width(ctx, v), _text_width_n(inter, std::string(40000, 'w').c_str(), 40000) + 8);
    wgt(v)->font = nullptr;
    k_gui_destroy_font(&inter);
    /* a view given no font reads its lines all the same */
    k_gui_syntaxview_set_text(ctx, v, old_text.c_str());
    // Without a frame, geometry leaves a large text unread. Only draws advance it.
    geometry(v);
    EXPECT_EQ(rec(v)->line_count, 0) << "a large text is not read outside a frame";
    settle(v);
    EXPECT_EQ(rec(v)->line_count, 2001);
}

/* A search's scroll into a text still being read: the start and a line already read need no more of it; a line
 * past what is read needs all of it, and lands centred as in a text read whole. */
TEST_F(SyntaxViewStepsTest, ScrollingToAPlaceWhileTheTextIsRead)
{
    const std::string text = lines_text(3000, "line");
    const int v = view(10, 10, 300, 108);
    k_gui_syntaxview_set_text(ctx, v, text.c_str());
    vt::MemoryTarget a(600, 400);
    draw(v);
    draw(v);
    // Two frames have read part of the text; known is the number of lines found so far.
    const int known = rec(v)->line_count;
    ASSERT_TRUE(k_gui_syntaxview_is_pending(ctx, v));
    k_gui_syntaxview_scroll_to(ctx, v, 0);
    EXPECT_TRUE(k_gui_syntaxview_is_pending(ctx, v)) << "the start";
    EXPECT_EQ(rec(v)->scroll_line, 0);
    k_gui_syntaxview_scroll_to(ctx, v, (int)text.find("line 20 "));
    EXPECT_TRUE(k_gui_syntaxview_is_pending(ctx, v)) << "a line already read";
    EXPECT_EQ(rec(v)->line_count, known);
    // A view of 108 px shows 8 rows, so a centred line sits 4 below the first line shown.
    EXPECT_EQ(rec(v)->scroll_line, 20 - 4);
    k_gui_syntaxview_scroll_to(ctx, v, (int)text.find("line 2500 "));
    EXPECT_FALSE(k_gui_syntaxview_is_pending(ctx, v)) << "a line past what was read";
    EXPECT_EQ(rec(v)->scroll_line, 2500 - 4);
    k_gui_syntaxview_scroll_to(ctx, v, (int)text.size() - 5);
    // The last 40000-character line is scrolled to its end, where the limit is the content width
    // minus the 288 px left after the vertical bar.
    EXPECT_FLOAT_EQ(rec(v)->scroll_x, rec(v)->content_width - (300 - 12)) << "the long last line, clamped at its end";
}

/* Only shown views keep frames coming: a hidden view, or one whose window is closed, waits for its next frame. */
TEST_F(SyntaxViewStepsTest, WorkPendingCountsShownViewsOnly)
{
    const int v = view(10, 10, 300, 100);
    EXPECT_EQ(k_gui_syntaxview_work_pending(ctx), 0);
    k_gui_syntaxview_set_text(ctx, v, lines_text(500, "x").c_str());
    EXPECT_EQ(k_gui_syntaxview_work_pending(ctx), 1);
    // A hidden view still has reading to do, but it no longer asks for frames.
    k_gui_widget_set_visible(ctx, v, 0);
    EXPECT_EQ(k_gui_syntaxview_work_pending(ctx), 0);
    EXPECT_TRUE(k_gui_syntaxview_is_pending(ctx, v));
    k_gui_widget_set_visible(ctx, v, 1);
    EXPECT_EQ(k_gui_syntaxview_work_pending(ctx), 1);
    vt::MemoryTarget a(600, 400);
    settle(v);
    EXPECT_EQ(k_gui_syntaxview_work_pending(ctx), 0);
    k_gui_syntaxview_set_text(ctx, v, "small");
    // Even a small text counts as pending until its first draw reads it.
    EXPECT_EQ(k_gui_syntaxview_work_pending(ctx), 1) << "until its first frame";
    draw(v);
    EXPECT_EQ(k_gui_syntaxview_work_pending(ctx), 0);
}

/* A frame with a one-line body of megabytes reads a few rows' worth of bytes for the line's end, not the line, while
 * the line is read and once it is (scrolled sideways, selected, the pointer over it). */
TEST_F(SyntaxViewStepsTest, AHugeOneLineTextIsNotReadAgainEveryFrame)
{
    // 256 KiB steps for a JSON line of at least 4 MiB.
    _syntaxview_set_step_bytes(256 * 1024);
    std::string line;
    while (line.size() < 4u << 20)
        line += "{\"id\":12345,\"name\":\"item\",\"ok\":true},";
    const int v = view(10, 10, 300, 100, K_GUI_SYNTAX_JSON);
    k_gui_syntaxview_set_text(ctx, v, line.c_str());
    vt::MemoryTarget a(600, 400);
    // Each frame may read at most two 16384-byte windows of the line. After reading, a draw and a
    // pointer lookup together may read at most three times that.
    const size_t bound = 2 * 16384;
    size_t before = _syntaxview_line_bytes_read();
    draw(v);
    EXPECT_LE(_syntaxview_line_bytes_read() - before, bound) << "while it is read";
    settle(v);
    EXPECT_EQ(rec(v)->line_count, 1);
    k_gui_syntaxview_select(ctx, v, 10, (int)line.size() - 10);
    // Checks the start, a point a million characters in, and the far end, with a selection
    // spanning almost the whole line.
    for (float x : {0.0f, 8.0f * 1000000, 8.0f * (float)line.size() - 200}) {
        SCOPED_TRACE(x);
        k_gui_syntaxview_set_scroll_x(ctx, v, x);
        before = _syntaxview_line_bytes_read();
        draw(v);
        offset_at(v, 40, 0);
        EXPECT_LE(_syntaxview_line_bytes_read() - before, 3 * bound);
    }
}

} // namespace
