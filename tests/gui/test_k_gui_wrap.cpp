/* The line breaker (no Allegro: plain items), and the word wrap of justified labels over it with Allegro's
 * built-in font (8 px per character, 8 px lines), checked by its layout numbers, hit tests and the pixels of
 * its drawing on memory bitmaps. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "draw_probe.h"
#include "gui_env.h"
#include "k_common.h"
#include "widget_text.h"
#include "widgets/k_gui_wrap.h"

namespace {

/* ---- the line breaker ---- */

struct Line {
    // A line as the breaker reports it: items first up to but not including end, the line's index,
    // and its width.
    int first, end, line;
    double width;
    // Widths are compared exactly; every width in the cases is a sum of whole numbers, so exact
    // equality holds.
    bool operator==(const Line &o) const
    {
        return first == o.first && end == o.end && line == o.line && width == o.width;
    }
};

// Callback for k_text_break_lines: appends each reported line to the vector passed through user,
// in the order the breaker reports them.
void collect(int first, int end, int line, double width, void *user)
{
    ((std::vector<Line> *)user)->push_back({first, end, line, width});
}

// Turns a line list into one string so a failing case prints the whole list at once; the width is
// cut to an int.
std::string describe(const std::vector<Line> &lines)
{
    std::string s;
    for (const Line &l : lines)
        s += "(" + std::to_string(l.first) + "," + std::to_string(l.end) + "," + std::to_string(l.line) + "," +
             std::to_string((int)l.width) + ")";
    return s;
}

const vt::Rgba BLACK = {0, 0, 0, 255};
// Short names for the break kinds so the case tables stay readable; kind 0 is an ordinary item.
const int S = K_TEXT_BREAK_SOFT;
const int H = K_TEXT_BREAK_HARD;

// The first case traced: at width 110, 50 + 5 + 50 = 105 fits, and adding the gap and the third
// item would make 160, so the line breaks at item 3. That gap is dropped and the next line starts
// at item 4.
TEST(LineBreaker, BreaksGreedilyAsTheCasesSay)
{
    struct Case {
        const char *what;
        std::vector<K_TEXT_BREAK_ITEM> items;
        double width;
        int count;
        std::vector<Line> lines;
    } cases[] = {
        {"two lines, the second gap dropped", {{50, 0}, {5, S}, {50, 0}, {5, S}, {50, 0}}, 110, 2,
         {{0, 3, 0, 105}, {4, 5, 1, 50}}},
        {"an item wider than the width stands alone", {{200, 0}}, 100, 1, {{0, 1, 0, 200}}},
        {"a too-wide first item breaks at the opportunity after it", {{200, 0}, {5, S}, {50, 0}}, 100, 2,
         {{0, 1, 0, 200}, {2, 3, 1, 50}}},
        {"a trailing hard break counts one more line than it reports", {{30, 0}, {0, H}, {40, 0}, {0, H}}, 100, 3,
         {{0, 1, 0, 30}, {2, 3, 1, 40}}},
        {"two hard breaks make an empty line", {{30, 0}, {0, H}, {0, H}, {40, 0}}, 100, 3,
         {{0, 1, 0, 30}, {2, 2, 1, 0}, {3, 4, 2, 40}}},
        {"no items", {}, 100, 1, {}},
        {"a line exactly as wide as the width fits", {{50, 0}, {10, S}, {40, 0}}, 100, 1, {{0, 3, 0, 100}}},
        {"no opportunity: forced break before the item", {{60, 0}, {60, 0}}, 100, 2,
         {{0, 1, 0, 60}, {1, 2, 1, 60}}},
        {"an opportunity that opens the line is no break point", {{5, S}, {60, 0}, {60, 0}}, 100, 2,
         {{0, 2, 0, 65}, {2, 3, 1, 60}}},
        {"the items after the last opportunity move to the next line", {{40, 0}, {5, S}, {30, 0}, {50, 0}}, 100, 2,
         {{0, 1, 0, 40}, {2, 4, 1, 80}}},
    };
    for (const Case &c : cases) {
        std::vector<Line> got;
        // An empty vector's data() need not be null, so the no-items case passes NULL explicitly.
        const int n = k_text_break_lines(c.items.empty() ? NULL : c.items.data(), (int)c.items.size(), c.width,
                                         collect, &got);
        EXPECT_EQ(n, c.count) << c.what;
        EXPECT_EQ(describe(got), describe(c.lines)) << c.what;
        /* Without a callback the count is the same. */
        EXPECT_EQ(k_text_break_lines(c.items.data(), (int)c.items.size(), c.width, NULL, NULL), c.count) << c.what;
    }
    // Null items with a count of 5 still give one line; collect with a null user would fault, so
    // passing also shows no line was reported.
    EXPECT_EQ(k_text_break_lines(NULL, 5, 100, collect, NULL), 1);
}

const std::vector<K_TEXT_BREAK_ITEM> THREE = {{50, 0}, {5, S}, {50, 0}, {5, S}, {50, 0}};

TEST(LineBreaker, FindsTheItemUnderAPoint)
{
    struct Case {
        double x, y, line_h;
        int want;
    } cases[] = {
        {0, 0, 10, 0},   {24, 0, 10, 0},  {26, 0, 10, 1},   {52, 5, 10, 1},  {53, 5, 10, 2},
        {200, 5, 10, 3}, {0, 15, 10, 4},  {200, 15, 10, 5}, {0, 25, 10, 5},  {26, 99, 0, 1},
        {26, -1, 10, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(k_text_item_at(THREE.data(), 5, 110, c.line_h, c.x, c.y), c.want)
            << "x " << c.x << " y " << c.y << " line height " << c.line_h;
    // Null items or a zero count give 0.
    EXPECT_EQ(k_text_item_at(NULL, 5, 110, 10, 0, 0), 0);
    EXPECT_EQ(k_text_item_at(THREE.data(), 0, 110, 10, 0, 0), 0);
}

// One selected stretch on one line, from x0 to x1.
struct Span {
    int line;
    double x0, x1;
};

void collect_span(int line, double x0, double x1, void *user)
{
    ((std::vector<Span> *)user)->push_back({line, x0, x1});
}

TEST(LineBreaker, ReportsSelectionSpansPerLine)
{
    std::vector<Span> spans;
    EXPECT_EQ(k_text_selection_spans(THREE.data(), 5, 110, 1, 5, collect_span, &spans), 2);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].line, 0);
    EXPECT_EQ(spans[0].x0, 50);
    EXPECT_EQ(spans[0].x1, 105);
    EXPECT_EQ(spans[1].line, 1);
    EXPECT_EQ(spans[1].x0, 0);
    EXPECT_EQ(spans[1].x1, 50);

    /* Either order, and an end past the items, give the same. */
    EXPECT_EQ(k_text_selection_spans(THREE.data(), 5, 110, 99, 1, NULL, NULL), 2);
    /* The dropped gap belongs to no line; an empty range and no items give nothing. */
    EXPECT_EQ(k_text_selection_spans(THREE.data(), 5, 110, 3, 4, NULL, NULL), 0);
    EXPECT_EQ(k_text_selection_spans(THREE.data(), 5, 110, 2, 2, NULL, NULL), 0);
    EXPECT_EQ(k_text_selection_spans(NULL, 5, 110, 0, 5, NULL, NULL), 0);
    /* Zero-width items make no span. */
    const K_TEXT_BREAK_ITEM zero[] = {{0, 0}, {0, 0}};
    EXPECT_EQ(k_text_selection_spans(zero, 2, 110, 0, 2, NULL, NULL), 0);
}

/* ---- word wrap ---- */

class WordWrap : public ::testing::Test {
protected:
    // The expected numbers below rest on these metrics: 24 px for "abc" means 8 px per character,
    // and lines are 8 px tall.
    void SetUp() override
    {
        ASSERT_TRUE(vt::gui_init());
        font = al_create_builtin_font();
        ASSERT_NE(font, nullptr);
        ASSERT_EQ(al_get_text_width(font, "abc"), 24);
        ASSERT_EQ(al_get_font_line_height(font), 8);
    }
    void TearDown() override { k_gui_destroy_font(&font); }

    // The arrays are sized by the caps; newlines has one entry more than the words (the line feeds
    // after the last word), and starts one more than the lines (the end of the last line).
    struct Layout {
        int words = 0, lines = 0;
        int offsets[K_WRAP_MAX_WORDS], lengths[K_WRAP_MAX_WORDS], newlines[K_WRAP_MAX_WORDS + 1];
        float widths[K_WRAP_MAX_WORDS];
        int starts[K_WRAP_MAX_LINES + 1], para[K_WRAP_MAX_LINES];
    };
    // Splits the text into words, then lays them into lines; the returned Layout holds both
    // results.
    Layout layout(const char *text, float width)
    {
        Layout L;
        L.words = _wrap_split_words(text, font, L.offsets, L.lengths, L.widths, K_WRAP_MAX_WORDS, L.newlines);
        L.lines = _wrap_layout_lines(L.widths, L.newlines, L.words, 8, width, L.starts, L.para, K_WRAP_MAX_LINES);
        return L;
    }
    // Writes each line as [first word-end word], adding " end" where the line's paragraph flag is
    // set.
    std::string lines_of(const Layout &L)
    {
        std::string s;
        for (int i = 0; i < L.lines; i++)
            s += "[" + std::to_string(L.starts[i]) + "-" + std::to_string(L.starts[i + 1]) +
                 (L.para[i] ? " end" : "") + "]";
        return s;
    }

    ALLEGRO_FONT *font = nullptr;
};

// Blanks are spaces, tab and \r: words sit at offsets 2 ("ab", 16 px), 5 and 9. Each nl entry
// counts the line feeds before that word: two before "d", and one trailing entry after the last
// word.
TEST_F(WordWrap, SplitsWordsAtBlanksAndCountsLineFeeds)
{
    int off[8], len[8], nl[9];
    float w[8];
    ASSERT_EQ(_wrap_split_words("  ab\tc\r\n\nd  \n", font, off, len, w, 8, nl), 3);
    EXPECT_EQ(off[0], 2);
    EXPECT_EQ(len[0], 2);
    EXPECT_EQ(w[0], 16);
    EXPECT_EQ(off[1], 5);
    EXPECT_EQ(off[2], 9);
    EXPECT_EQ(nl[0], 0);
    EXPECT_EQ(nl[1], 0);
    EXPECT_EQ(nl[2], 2);
    EXPECT_EQ(nl[3], 1);
    // No font gives no words.
    EXPECT_EQ(_wrap_split_words("a b", NULL, off, len, w, 8, nl), 0);
    /* Splitting stops at the capacity. */
    EXPECT_EQ(_wrap_split_words("a b c d", font, off, len, w, 2, nl), 2);
}

// "one two" is 24 + 8 + 24 = 56 px and fits 60; adding " three" exceeds it. Each line feed ends a
// paragraph, so a doubled one leaves an empty line [1-1 end].
TEST_F(WordWrap, LaysLinesOutWithParagraphEnds)
{
    struct Case {
        const char *text;
        float width;
        int lines;
        const char *want;
    } cases[] = {
        {"one two three", 60, 2, "[0-2][2-3 end]"},
        {"one two three", 200, 1, "[0-3 end]"},
        {"one\n\ntwo", 200, 3, "[0-1 end][1-1 end][1-2 end]"},
        {"\none", 200, 2, "[0-0 end][0-1 end]"},
        {"one\n", 200, 2, "[0-1 end][1-1 end]"},
    };
    for (const Case &c : cases) {
        Layout L = layout(c.text, c.width);
        EXPECT_EQ(L.lines, c.lines) << c.text;
        EXPECT_EQ(lines_of(L), c.want) << c.text;
    }
}

// Every word is preceded by three line feeds, far more lines than the cap allows.
TEST_F(WordWrap, KeepsEveryWordWhenLineFeedsWouldOverflowTheItems)
{
    float widths[300];
    int nl[301];
    for (int i = 0; i < 300; i++) {
        widths[i] = 8;
        nl[i] = 3;
    }
    nl[300] = 9;
    int starts[K_WRAP_MAX_LINES + 1], para[K_WRAP_MAX_LINES];
    /* 300 words count as 256; line feeds are capped so that every word still gets its item. */
    const int lines = _wrap_layout_lines(widths, nl, 300, 8, 1000, starts, para, K_WRAP_MAX_LINES);
    EXPECT_EQ(lines, K_WRAP_MAX_LINES);
    EXPECT_EQ(starts[lines], 256);
    for (int i = 0; i < lines; i++)
        EXPECT_LE(starts[i], starts[i + 1]);
    // Zero words or a zero line cap give no lines.
    EXPECT_EQ(_wrap_layout_lines(widths, NULL, 0, 8, 100, starts, para, 4), 0);
    EXPECT_EQ(_wrap_layout_lines(widths, NULL, 4, 8, 100, starts, para, 0), 0);
    /* A cap below the line count cuts it; the entry after the last line holds the word count. */
    EXPECT_EQ(_wrap_layout_lines(widths, NULL, 10, 8, 8, starts, para, 3), 3);
    EXPECT_EQ(starts[3], 10);
}

// 3000 two-byte characters are 6000 bytes; the copy stops at 4094 bytes, an even count, so no
// character is split.
TEST_F(WordWrap, CopiesLongWordsOnACharacterBoundary)
{
    std::string word;
    for (int i = 0; i < 3000; i++)
        word += "\xC3\xA9";
    char buf[K_WRAP_WORD_MAX + 1];
    char *end = _wrap_copy_word(word.c_str(), 0, (int)word.size(), buf);
    EXPECT_EQ(end - buf, 4094);
    EXPECT_TRUE(k_str_is_valid_utf8(buf, strlen(buf)));
    // A negative length copies nothing but still terminates the buffer.
    end = _wrap_copy_word("abc", 1, -5, buf);
    EXPECT_EQ(end, buf);
    EXPECT_STREQ(buf, "");
}

// A single word wider than the width stays on one line (8), a trailing line feed adds an empty
// line (16), and text with no words has no height.
TEST_F(WordWrap, MeasuresTheHeight)
{
    EXPECT_EQ(_wrap_text_height("one two three", font, 60), 16);
    EXPECT_EQ(_wrap_text_height("averyveryverylongword", font, 20), 8);
    EXPECT_EQ(_wrap_text_height("word\n", font, 200), 16);
    EXPECT_EQ(_wrap_text_height("", font, 60), 0);
    EXPECT_EQ(_wrap_text_height("   \n ", font, 60), 0);
    EXPECT_EQ(_wrap_text_height("a b", NULL, 60), 0);
}

// The words "zzz" past the cap change neither the height nor the hit test.
TEST_F(WordWrap, TheWordsPastTheCapTakeNoPart)
{
    std::string text;
    for (int i = 0; i < K_WRAP_MAX_WORDS; i++)
        text += "a\n";
    const float height = _wrap_text_height(text.c_str(), font, 100);
    const std::string more = text + "zzz\nzzz";
    EXPECT_EQ(_wrap_text_height(more.c_str(), font, 100), height);
    /* A point where the 257th word would lie is below the last line: the text's length. */
    EXPECT_EQ(_wrap_offset_at(more.c_str(), font, 100, 0, 0, 0, 4, height + 4), (int)more.size());
}

TEST_F(WordWrap, HitTestsWordsGapsAndLines)
{
    /* Width 100: "one two" stretched (gap 52, "two" at 76), then "three four" set with a plain space. */
    const char *text = "one two three four";
    struct Case {
        float px, py;
        int want;
    } cases[] = {
        {-5, 2, 0},   {12, 2, 1},   {13, 2, 2},   {30, 2, 3},   {49, 2, 3},  {51, 2, 4},  {90, 2, 6},
        {200, 2, 7},  {-1, 10, 8},  {42, 10, 13}, {46, 10, 14}, {95, 10, 18}, {5, -1, 18}, {5, 17, 18},
    };
    for (const Case &c : cases)
        EXPECT_EQ(_wrap_offset_at(text, font, 100, 0, 0, 0, c.px, c.py), c.want) << c.px << "," << c.py;
    /* The scroll moves the lines up; an empty line gives the next word. */
    EXPECT_EQ(_wrap_offset_at(text, font, 100, 0, 0, 8, 42, 2), 13);
    // The point on the empty middle line gives offset 5, the start of "two", or the text's end
    // when no word follows.
    EXPECT_EQ(_wrap_offset_at("one\n\ntwo", font, 100, 0, 0, 0, 30, 12), 5);
    EXPECT_EQ(_wrap_offset_at("one\n\n", font, 100, 0, 0, 0, 30, 12), 5);
    // Empty text or no font gives -1.
    EXPECT_EQ(_wrap_offset_at("", font, 100, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(_wrap_offset_at("x", NULL, 100, 0, 0, 0, 0, 0), -1);
}

TEST_F(WordWrap, DrawsFullyJustifiedLinesAndTheirSelection)
{
    vt::MemoryTarget target(120, 40);
    const ALLEGRO_COLOR white = al_map_rgb(255, 255, 255);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    _draw_wrapped_justified(font, white, 0, 0, 100, 40, "one two three four");
    ALLEGRO_BITMAP *b = target.bitmap();
    /* First line: both edges flush, nothing in the stretched gap. */
    EXPECT_GT(vt::ink(b, 0, 0, 24, 8), 0);
    EXPECT_EQ(vt::ink(b, 25, 0, 75, 8), 0);
    EXPECT_GT(vt::ink(b, 76, 0, 100, 8), 0);
    /* The paragraph's last line keeps a plain space. */
    EXPECT_GT(vt::ink(b, 48, 8, 80, 16), 0);
    EXPECT_EQ(vt::ink(b, 81, 8, 120, 16), 0);

    al_clear_to_color(al_map_rgb(0, 0, 0));
    const ALLEGRO_COLOR sel = al_map_rgb(0, 0, 200);
    /* "ne two th": part of "one", the whole gap and "two", the start of "three". */
    _draw_wrap_selection(font, 0, 0, 100, 40, "one two three four", 1, 10, sel);
    EXPECT_PIXEL(b, 4, 4, BLACK);
    EXPECT_PIXEL(b, 10, 4, vt::rgba_of(sel));
    EXPECT_PIXEL(b, 50, 4, vt::rgba_of(sel));
    EXPECT_PIXEL(b, 98, 4, vt::rgba_of(sel));
    EXPECT_PIXEL(b, 12, 12, vt::rgba_of(sel));
    EXPECT_PIXEL(b, 20, 12, BLACK);
    vt::save_screenshot(b, "wrap_justified_selection");
}

TEST_F(WordWrap, DrawsOnlyWholeLinesAndShortensLoneWords)
{
    vt::MemoryTarget target(120, 40);
    ALLEGRO_BITMAP *b = target.bitmap();
    const ALLEGRO_COLOR white = al_map_rgb(255, 255, 255);
    /* A box 2.5 lines tall draws two lines. */
    al_clear_to_color(al_map_rgb(0, 0, 0));
    // Each 24 px word needs its own line in 30 px; a third line would reach y 24, past the 20 px
    // box.
    _draw_wrapped_justified(font, white, 0, 0, 30, 20, "aaa bbb ccc");
    EXPECT_GT(vt::ink(b, 0, 0, 30, 8), 0);
    EXPECT_GT(vt::ink(b, 0, 8, 30, 16), 0);
    EXPECT_EQ(vt::ink(b, 0, 16, 120, 40), 0);
    /* One long word is cut with an ellipsis (4 letters and "..." in 60 px); followed by a line feed too. */
    for (const char *text : {"abcdefghijklmnop", "abcdefghijklmnop\n"}) {
        al_clear_to_color(al_map_rgb(0, 0, 0));
        _draw_wrapped_justified(font, white, 0, 0, 60, 40, text);
        EXPECT_GT(vt::ink(b, 0, 0, 32, 8), 0) << text;
        EXPECT_EQ(vt::ink(b, 57, 0, 120, 40), 0) << text;
    }
}

} // namespace
