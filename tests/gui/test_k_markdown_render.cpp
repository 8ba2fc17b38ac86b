/* The Markdown renderer on memory bitmaps with Allegro's built-in font (8 px a character, 8 px lines), so that
 * heights and positions are exact: heights of the block kinds, table column widths, the hit tests, the one-line
 * draw with its ellipsis, and the agreement between drawn glyphs, hit offsets and the plain-text export. */
#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <string>

#include "draw_probe.h"
#include "gui_env.h"
#include "k_gui.h"
#include "k_markdown.h"

namespace {

class MarkdownRenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vt::gui_init());
        font = al_create_builtin_font();
        ASSERT_NE(font, nullptr);
        memset(&fonts, 0, sizeof(fonts));
        fonts.regular = font;
        k_markdown_style_init(&style, al_map_rgb(255, 255, 255), al_map_rgb(0, 0, 0), 8);
        style.block_spacing = 4;
        style.indent = 8;
        style.code_inset = 2;
        style.min_column_width = 20;
    }
    void TearDown() override { al_destroy_font(font); }
    float measure(const char *text, float width = 400) { return k_markdown_measure(&fonts, &style, width, text); }
    size_t offset(const char *text, float px, float py, float width = 400)
    {
        return k_markdown_offset_at(&fonts, &style, 0, 0, width, text, px, py);
    }
    int agreement(const char *text, int W, int H);
    std::string plain(const char *text)
    {
        size_t n = 0;
        char *p = k_markdown_to_text(text, strlen(text), style.features, &n);
        std::string s(p, n);
        free(p);
        return s;
    }
    ALLEGRO_FONT *font = nullptr;
    K_MARKDOWN_FONTS fonts;
    K_MARKDOWN_STYLE style;
};

TEST_F(MarkdownRenderTest, StyleDefaultsFollowTheSizeAndBackground)
{
    K_MARKDOWN_STYLE s;
    k_markdown_style_init(&s, al_map_rgb(200, 100, 50), al_map_rgb(250, 250, 250), 0);
    EXPECT_FLOAT_EQ(s.block_spacing, 0.45f * 16);
    EXPECT_FLOAT_EQ(s.indent, 0.8f * 16);
    EXPECT_FLOAT_EQ(s.code_inset, 0.35f * 16);
    EXPECT_FLOAT_EQ(s.min_column_width, 2.5f * 16);
    EXPECT_EQ(s.features, 35u);
    EXPECT_EQ(s.hard_breaks, 0);
    EXPECT_NEAR(s.quote_color.r, 200 / 255.0f * 0.8f, 1e-4);
    EXPECT_NEAR(s.rule_color.a, 0.35f, 1e-4);
    EXPECT_NEAR(s.code_bg_color.a, 0.06f, 1e-4);
    EXPECT_NEAR(s.code_bg_color.r, 0, 1e-4);
    k_markdown_style_init(&s, al_map_rgb(200, 100, 50), al_map_rgb(10, 10, 10), 20);
    EXPECT_NEAR(s.code_bg_color.a, 0.1f, 1e-4);
    EXPECT_NEAR(s.code_bg_color.r, 0.1f, 1e-4);
    EXPECT_FLOAT_EQ(s.indent, 16);
    k_markdown_style_init(nullptr, s.text_color, s.text_color, 10);
}

TEST_F(MarkdownRenderTest, EntriesWithoutFontsOrStyleDoNothing)
{
    K_MARKDOWN_FONTS none;
    memset(&none, 0, sizeof(none));
    EXPECT_EQ(k_markdown_measure(&none, &style, 100, "text"), 0);
    EXPECT_EQ(k_markdown_measure(nullptr, &style, 100, "text"), 0);
    EXPECT_EQ(k_markdown_measure(&fonts, nullptr, 100, "text"), 0);
    EXPECT_EQ(k_markdown_line_width(&none, &style, "text"), 0);
    EXPECT_EQ(k_markdown_offset_at(&none, &style, 0, 0, 100, "text", 1, 1), 0u);
    char buf[8] = "x";
    EXPECT_EQ(k_markdown_link_at(nullptr, &style, 0, 0, 100, "[a](http://x.y)", 1, 1, buf, sizeof(buf)), 0);
    EXPECT_EQ(measure(nullptr), 0);
    EXPECT_EQ(measure(""), 0);
    vt::MemoryTarget target(50, 50);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    EXPECT_EQ(k_markdown_draw(&fonts, &style, 0, 0, 50, nullptr), 0);
    EXPECT_EQ(k_markdown_draw_line(&none, &style, 0, 0, 50, "x"), 0);
}

TEST_F(MarkdownRenderTest, BlockHeights)
{
    struct Case {
        const char *text;
        float width;
        float height;
    } cases[] = {
        {"one line", 400, 8},
        {"aaaa bbbb", 40, 16},
        {"two\nsource lines", 400, 8},
        {"# ", 400, 8 + 3},
        {"# Title", 400, 8 + 3},
        {"### Title", 400, 8},
        {"```\nx\ny\n```", 400, 16 + 2 * 2},
        {"```\n```", 400, 8 + 2 * 2},
        {"a\n\nb", 400, 8 + 4 + 8},
        {"```\nx\n```\n\nafter", 400, 8 + 4 + 4 + 8},
        {"- a\n- b\n- c", 400, 24},
        {"> q", 400, 8},
        {"---", 400, 8},
        {"a|b\n-|-\nc|d\ne|f", 400, 8 + 3 + 8 + 8},
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(measure(c.text, c.width), c.height) << c.text;
    style.hard_breaks = 1;
    EXPECT_FLOAT_EQ(measure("two\nsource lines"), 16);
    style.features = 0;
    EXPECT_FLOAT_EQ(measure("# Title"), 8);
}

TEST_F(MarkdownRenderTest, OffsetsAtTheEdgesAndBetweenGlyphs)
{
    const char *text = "abcd efgh\n\nsecond";
    const size_t total = plain(text).size();
    EXPECT_EQ(offset(text, 5, -3), 0u);
    EXPECT_EQ(offset(text, 5, 100), total);
    /* Left of a glyph's middle gives its offset, right of it the next one. */
    EXPECT_EQ(offset(text, 8 + 3, 4), 1u);
    EXPECT_EQ(offset(text, 8 + 5, 4), 2u);
    EXPECT_EQ(offset(text, 300, 4), 9u);
    /* In the gap between blocks the nearer line wins. */
    EXPECT_EQ(offset(text, 8 + 3, 9), 1u);
    EXPECT_EQ(offset(text, 8 + 3, 19), 12u);
    /* A soft break's space is where a point right of the first line lands. */
    EXPECT_EQ(offset("aaaa bbbb", 100, 4, 40), 4u);
    EXPECT_EQ(offset("aaaa bbbb", 100, 12, 40), 9u);
}

TEST_F(MarkdownRenderTest, DeepNestingIsIndentedByHalfTheWidthAtMost)
{
    std::string text;
    for (int d = 0; d < 17; d++)
        text += std::string((size_t)d * 2, ' ') + "- [l" + std::to_string(d) + "](http://x.org/" + std::to_string(d) +
                ")\n";
    char buf[64];
    /* Depth 16 at width 200: the block moves by 100, its text by the indent and the 3-glyph marker. Each
     * one-item list is a block of its own, 8 high with 4 of spacing. */
    const float top = 16 * 12, x = 100 + 8 + 24;
    EXPECT_EQ(k_markdown_link_at(&fonts, &style, 0, 0, 200, text.c_str(), x + 1, top + 4, buf, sizeof(buf)), 1);
    EXPECT_STREQ(buf, "http://x.org/16");
    EXPECT_EQ(k_markdown_link_at(&fonts, &style, 0, 0, 200, text.c_str(), x - 1, top + 4, buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "");
    /* Depth 2 is indented by 16. */
    EXPECT_EQ(k_markdown_link_at(&fonts, &style, 0, 0, 200, text.c_str(), 16 + 32 + 1, 24 + 4, buf, sizeof(buf)), 1);
    EXPECT_STREQ(buf, "http://x.org/2");
}

TEST_F(MarkdownRenderTest, LinkHitsCopyTheTarget)
{
    style.features = 0x1FF;
    const char *text = "go [here](https://example.org/a/long/path) ![pic](http://x.org/p.png) ![bad](javascript:x)";
    char buf[64] = "junk";
    EXPECT_EQ(k_markdown_link_at(&fonts, &style, 10, 20, 2000, text, 10 + 3 * 8 + 1, 24, buf, sizeof(buf)), 1);
    EXPECT_STREQ(buf, "https://example.org/a/long/path");
    char small[8];
    EXPECT_EQ(k_markdown_link_at(&fonts, &style, 10, 20, 2000, text, 10 + 3 * 8 + 1, 24, small, sizeof(small)), 1);
    EXPECT_STREQ(small, "https:/");
    EXPECT_EQ(k_markdown_link_at(&fonts, &style, 10, 20, 2000, text, 10 + 3 * 8 + 1, 24, nullptr, 0), 1);
    /* The image placeholder "[image: pic]" starts after "go here " and carries the image's target. */
    const float image_x = 10 + 8 * 8;
    EXPECT_EQ(k_markdown_link_at(&fonts, &style, 10, 20, 2000, text, image_x + 1, 24, buf, sizeof(buf)), 1);
    EXPECT_STREQ(buf, "http://x.org/p.png");
    EXPECT_EQ(k_markdown_link_at(&fonts, &style, 10, 20, 2000, text, image_x + 12 * 8 + 8 + 1, 24, buf, sizeof(buf)),
              0);
    EXPECT_EQ(k_markdown_link_at(&fonts, &style, 10, 20, 2000, text, 10 + 1, 24, buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "");
}

TEST_F(MarkdownRenderTest, TableColumnsNaturalProportionalAndEqual)
{
    /* Natural: column 0 is 8 + 2 * 2 wide, column 1 16 + 4; "d" starts at 12 + 2. The header row takes 8 + 3. */
    const char *table = "a|bb\n-|-\nc|d";
    EXPECT_EQ(offset(table, 14 + 3, 11 + 4), 7u);
    EXPECT_EQ(offset(table, 14 + 5, 11 + 4), 8u);
    EXPECT_EQ(offset(table, 2 + 3, 11 + 4), 5u);
    /* Squeezed below the minimum width (20): three natural columns of 12 in a width of 30 become 20 each, 60
     * in all, still too wide, so each gets 10 and "f" starts at 20 + 2. */
    EXPECT_EQ(offset("a|b|c\n-|-|-\nd|e|f", 22 + 3, 11 + 4, 30), 10u);
    /* Proportional: natural 12 and 84 in a width of 80 give 10 and 70; the header's ten "b" wrap to two lines. */
    style.min_column_width = 5;
    const char *three = "a|bbbbbbbbbb\n-|-\nc|d";
    EXPECT_EQ(offset(three, 12 + 3, 19 + 4, 80), 15u);
    /* Natural widths standing: 12 + 84 = 96 fits 100, "d" at 12 + 2. */
    EXPECT_EQ(offset(three, 14 + 3, 11 + 4, 100), 15u);
    /* Right alignment moves a cell's text to the column's right edge. */
    EXPECT_EQ(offset("a|bbbb\n-|-:\nc|d", 12 + 2 + 24 + 3, 11 + 4), 9u);
}

TEST_F(MarkdownRenderTest, SingleLineWidthAndEllipsis)
{
    EXPECT_FLOAT_EQ(k_markdown_line_width(&fonts, &style, "# Head\n\npara **b**\n\n- x\n- y"), 8 * 15);
    EXPECT_FLOAT_EQ(k_markdown_line_width(&fonts, &style, "a|b\n-|-\nc|d"), 8 * 13);
    vt::MemoryTarget target(200, 20);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    /* The built-in font has no U+2026, so the ellipsis is "...". */
    EXPECT_FLOAT_EQ(k_markdown_draw_line(&fonts, &style, 0, 0, 60, "hello world foo"), 4 * 8 + 24);
    EXPECT_FLOAT_EQ(k_markdown_draw_line(&fonts, &style, 0, 0, 50, "ab cd"), 2 * 8 + 24);
    EXPECT_FLOAT_EQ(k_markdown_draw_line(&fonts, &style, 0, 0, 0, "ab cd"), 5 * 8);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    EXPECT_FLOAT_EQ(k_markdown_draw_line(&fonts, &style, 0, 0, 20, "hello world"), 0);
    for (int x = 0; x < 100; x++)
        for (int y = 0; y < 10; y++)
            ASSERT_EQ(vt::pixel(target.bitmap(), x, y).r, 0) << x << "," << y;
}

/* Pixels of the bitmap inside the box that are lit (any colour channel above half). */
std::string lit_pattern(ALLEGRO_BITMAP *b, int x, int y, int w, int h)
{
    std::string s;
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++)
            s += vt::pixel(b, x + i, y + j).g > 127 ? '#' : '.';
    return s;
}

/* For every visible character of the export: the selection of its one offset lights exactly one glyph box,
 * the glyph drawn there is that character, and a point in the box's left half hits that offset. The number of
 * characters checked this way. */
int MarkdownRenderTest::agreement(const char *text, int W, int H)
{
    const std::string exported = plain(text);
    const ALLEGRO_COLOR red = al_map_rgb(255, 0, 0), clear = al_map_rgba(0, 0, 0, 0);
    K_MARKDOWN_STYLE boxes = style;
    boxes.text_color = boxes.heading_color = boxes.link_color = boxes.code_color = boxes.quote_color = clear;
    boxes.code_bg_color = boxes.rule_color = clear;
    K_MARKDOWN_STYLE white = style;
    white.heading_color = white.link_color = white.code_color = white.quote_color = al_map_rgb(255, 255, 255);
    white.code_bg_color = white.rule_color = clear;
    vt::MemoryTarget doc(W, H);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    const float height = k_markdown_draw(&fonts, &white, 0, 0, (float)W, text);
    EXPECT_LT(height, H) << text;
    ALLEGRO_BITMAP *glyph = al_create_bitmap(8, 8);
    ALLEGRO_BITMAP *sel = al_create_bitmap(W, H);
    int compared = 0;
    for (size_t o = 0; o < exported.size(); o++) {
        const unsigned char c = (unsigned char)exported[o];
        if (c <= ' ' || c >= 127)
            continue;
        al_set_target_bitmap(sel);
        al_clear_to_color(al_map_rgb(0, 0, 0));
        k_markdown_draw_selection(&fonts, &boxes, 0, 0, (float)W, text, o, o + 1, red);
        int x0 = W, y0 = H, x1 = -1, y1 = -1;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                if (vt::pixel(sel, x, y).r > 127) {
                    x0 = x < x0 ? x : x0;
                    y0 = y < y0 ? y : y0;
                    x1 = x > x1 ? x : x1;
                    y1 = y > y1 ? y : y1;
                }
        /* List markers and image brackets carry one offset for several glyphs, and the export's list
         * indentation has none: those characters are not single glyphs. */
        if (x1 < 0 || x1 - x0 != 7 || y1 - y0 != 7)
            continue;
        EXPECT_EQ(k_markdown_offset_at(&fonts, &style, 0, 0, (float)W, text, (float)x0 + 2, (float)y0 + 4), o)
            << "offset " << o << " '" << c << "' of " << text;
        al_set_target_bitmap(glyph);
        al_clear_to_color(al_map_rgb(0, 0, 0));
        const char one[2] = {(char)c, 0};
        al_draw_text(font, al_map_rgb(255, 255, 255), 0, 0, 0, one);
        EXPECT_EQ(lit_pattern(doc.bitmap(), x0, y0, 8, 8), lit_pattern(glyph, 0, 0, 8, 8))
            << "offset " << o << " '" << c << "' drawn at " << x0 << "," << y0 << " of " << text;
        compared++;
    }
    al_set_target_bitmap(doc.bitmap());
    al_destroy_bitmap(glyph);
    al_destroy_bitmap(sel);
    EXPECT_EQ(k_markdown_offset_at(&fonts, &style, 0, 0, (float)W, text, 5, height + 1), exported.size());
    return compared;
}

TEST_F(MarkdownRenderTest, DrawnGlyphsHitOffsetsAndTheExportAgree)
{
    style.features = 0x1FF;
    const char *text = "# Top *x*\n\nSome **bold** and [a link](http://x.org) `co de`\nnext\n\n"
                       "- one\n  - two\n1. three\n\n> quote q\n\n| h | i |\n|---|--:|\n| c | dd |\n\n"
                       "```\nfn(x)\n  y\n```\n\n---\n\n![alt](http://x.org/i.png) end";
    /* Nearly every visible character of the export was found as its own drawn glyph. */
    EXPECT_GE(agreement(text, 400, 260), 60);
}

TEST_F(MarkdownRenderTest, GeneratedDocumentsAgreeWithTheExportWhenWrapped)
{
    style.features = 0x1FF & ~K_MARKDOWN_FEATURE_STRIKETHROUGH;
    const char *pieces[] = {"word", "**bold words**", "*em*", "`a code`", "[link](http://x.org/a)", "snake_case",
                            "a\\*b", "_under_", "https://x.org/p.", "![i](http://x.org/i)"};
    const char *blocks[] = {"", "- ", "1. ", "> ", "## ", "  - "};
    std::mt19937 rng(7);
    int compared = 0;
    for (int d = 0; d < 10; d++) {
        std::string text;
        for (int b = 0; b < 4; b++) {
            if (rng() % 6 == 0) {
                text += "```\nx = 1\n  y(2)\n```\n\n";
                continue;
            }
            text += blocks[rng() % 6];
            for (int p = 0; p < 3; p++)
                text += std::string(pieces[rng() % 10]) + (rng() % 4 ? " " : "\n");
            text += "\n\n";
        }
        compared += agreement(text.c_str(), 120, 400);
    }
    EXPECT_GE(compared, 300);
}

TEST_F(MarkdownRenderTest, SelectionAndDecorationsOnPixels)
{
    vt::MemoryTarget target(200, 60);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    const ALLEGRO_COLOR sel = al_map_rgb(0, 0, 255);
    k_markdown_draw_selection(&fonts, &style, 0, 0, 200, "abcd", 2, 2, sel);
    for (int x = 0; x < 40; x++)
        EXPECT_NE(vt::pixel(target.bitmap(), x, 7).b, 255) << x;
    k_markdown_draw_selection(&fonts, &style, 0, 0, 200, "abcd", 3, 1, sel);
    EXPECT_PIXEL(target.bitmap(), 8, 7, vt::over_black(sel));
    EXPECT_PIXEL(target.bitmap(), 23, 7, vt::over_black(sel));
    EXPECT_NE(vt::pixel(target.bitmap(), 25, 7).b, 255);
    /* A level-1 heading's rule lies 1 px below its text in the rule colour; a quote has its bar. */
    al_clear_to_color(al_map_rgb(0, 0, 0));
    style.rule_color = al_map_rgb(0, 255, 0);
    style.quote_color = al_map_rgb(255, 0, 255);
    k_markdown_draw(&fonts, &style, 0, 0, 200, "# H\n\n> q");
    EXPECT_PIXEL_EITHER(target.bitmap(), 100, 9, 100, 10, vt::over_black(style.rule_color));
    EXPECT_PIXEL(target.bitmap(), 1, 8 + 3 + 4 + 4, vt::over_black(style.quote_color));
    /* Struck text has a line through it at 0.66 of the ascent. */
    al_clear_to_color(al_map_rgb(0, 0, 0));
    style.features = K_MARKDOWN_FEATURE_STRIKETHROUGH;
    k_markdown_draw(&fonts, &style, 0, 20, 200, "~~    ~~");
    const int ly = 20 + (int)(0.66f * (float)al_get_font_ascent(font));
    EXPECT_PIXEL_EITHER(target.bitmap(), 16, ly, 16, ly - 1, vt::over_black(style.text_color));
    EXPECT_PIXEL(target.bitmap(), 16, ly + 3, vt::Rgba({0, 0, 0, 255}));
}

TEST_F(MarkdownRenderTest, ScreenshotOfADocument)
{
    ALLEGRO_FONT *regular = vt::gui_font(14), *bold = vt::gui_font(15), *h1 = vt::gui_font(24),
                 *h2 = vt::gui_font(19);
    K_MARKDOWN_FONTS f;
    memset(&f, 0, sizeof(f));
    f.regular = regular;
    f.bold = bold;
    f.mono = font;
    f.h1 = h1;
    f.h2 = h2;
    K_MARKDOWN_STYLE s;
    k_markdown_style_init(&s, al_map_rgb(230, 230, 230), al_map_rgb(30, 32, 36), 14);
    s.features = 0x1FF;
    const char *text = "# Response notes\n\nThe **status** was `200` and the body held [docs](https://x.org/docs).\n"
                       "Long lines wrap at spaces so the paragraph fits the width it is given.\n\n## Headers\n\n"
                       "| Name | Value |\n|---|--:|\n| Content-Type | application/json |\n| Age | 12 |\n\n"
                       "- first item\n  - nested item\n- ~~old~~ new\n\n> quoted text\n\n"
                       "```\n{\"ok\": true}\n```\n\n---";
    vt::MemoryTarget target(420, 420);
    al_clear_to_color(al_map_rgb(30, 32, 36));
    const float h = k_markdown_draw_selection(&f, &s, 10, 10, 400, text, 30, 45, al_map_rgba(60, 90, 160, 255));
    EXPECT_GT(h, 200);
    EXPECT_FLOAT_EQ(h, k_markdown_measure(&f, &s, 400, text));
    k_markdown_draw_line(&f, &s, 10, 400, 300, text);
    EXPECT_FALSE(vt::save_screenshot(target.bitmap(), "markdown_render").empty());
    for (ALLEGRO_FONT *x : {regular, bold, h1, h2})
        k_gui_destroy_font(&x);
}

} // namespace
