/* Hostile inputs for the Markdown parser: deep nesting, huge marker runs and markers that never close. The parser
 * is compiled into this test with its scan counter switched on, so the work is counted in bytes examined (the
 * same on every machine) and checked to stay within a fixed multiple of the input's length. */
#include <gtest/gtest.h>

#include <stddef.h>

#include <string>

namespace {
size_t g_steps;
}

#define K_MARKDOWN_STEP() (++g_steps)
#include "../../toolkit/src/k_markdown_parser.cpp"

namespace {

/* Bytes examined per input byte that no input may exceed. */
constexpr size_t kStepsPerByte = 8;

std::string repeat(const std::string &piece, size_t times)
{
    std::string s;
    s.reserve(piece.size() * times);
    for (size_t i = 0; i < times; i++)
        s += piece;
    return s;
}

struct Hostile {
    const char *name;
    std::string text;
};

TEST(MarkdownParserCost, HostileInputsParseInLinearWork)
{
    std::string sawtooth;
    for (int i = 0; i < 100000; i++)
        sawtooth += std::string((size_t)(i % 40), ' ') + "- x\n";
    const Hostile cases[] = {
        {"100,000 nested quote markers", repeat(">", 100000) + " x"},
        {"100,000 quoted lines", repeat("> > x\n", 100000)},
        {"100,000 list markers on one line", repeat("- ", 100000) + "x"},
        {"100,000 list levels, indented", sawtooth},
        {"10 MB of backticks as a fence", repeat("`", 10 << 20)},
        {"10 MB of backticks in a paragraph", "a " + repeat("`", 10 << 20)},
        {"unclosed code spans", "a " + repeat("` x", 1 << 20)},
        {"underscores that never close", repeat(" _x_y", 1 << 20)},
        {"a run of underscores after a word", "w" + repeat("_", 4 << 20) + "x"},
        {"a run of underscores before a word", " " + repeat("_", 4 << 20) + "x"},
        {"brackets that never close", repeat("[", 4 << 20)},
        {"brackets sharing one unclosed target", repeat("[", 1 << 20) + "](" + repeat("a", 1 << 20)},
        {"links with refused targets", repeat("[a](b c ", 1 << 19)},
        {"strong openers", repeat("**a ", 1 << 20)},
        {"emphasis openers", repeat("*a ", 1 << 20)},
        {"strike openers", repeat("~~a ", 1 << 20)},
        {"angle brackets", repeat("<http://x", 1 << 19)},
        {"web prefixes", repeat("http://", 1 << 19)},
        {"closing parentheses", "http://x" + repeat(")", 4 << 20)},
        {"escapes", repeat("\\*", 2 << 20)},
        {"table pipes", "a|b\n-|-\n" + repeat("|", 4 << 20)},
    };
    for (const Hostile &c : cases) {
        g_steps = 0;
        SCOPED_TRACE(c.name);
        K_MARKDOWN_DOC doc;
        k_markdown_parse(c.text.data(), c.text.size(), 0x1FF, &doc);
        EXPECT_LE(doc.count, (size_t)K_MARKDOWN_MAX_BLOCKS) << c.name;
        for (size_t i = 0; i < doc.count; i++) {
            EXPECT_LE(doc.blocks[i].spans.count, (size_t)K_MARKDOWN_MAX_SPANS) << c.name;
            EXPECT_LE(doc.blocks[i].item_count, (size_t)K_MARKDOWN_MAX_ITEMS) << c.name;
            EXPECT_LE(doc.blocks[i].depth, K_MARKDOWN_MAX_DEPTH) << c.name;
        }
        k_markdown_free(&doc);
        EXPECT_LE(g_steps, kStepsPerByte * c.text.size()) << c.name;
        EXPECT_GT(g_steps, 0u) << c.name;
    }
}

TEST(MarkdownParserCost, ExportOfAHostileDocumentStaysBounded)
{
    /* Every one of the 1024 blocks holds spans up to the limit; the export still holds all of them. */
    const std::string text = repeat(repeat("`c`", 3000) + "\n\n", 1100);
    size_t len = 0;
    char *plain = k_markdown_to_text(text.data(), text.size(), 0, &len);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(len, 1024u * 2048u + 1023u * 2u);
    free(plain);
}

} // namespace
