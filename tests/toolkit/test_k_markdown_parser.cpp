/* The Markdown parser: block recognition with the feature bits on and off, inline spans and their nesting rules,
 * link acceptance, the plain-text export with its spacing and list markers, detection and the limits. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "k_markdown_parser.h"

namespace {

constexpr unsigned kNest = K_MARKDOWN_FEATURE_NESTING;
// Passed where a test wants every feature bit on; the cost test passes the same value to the
// parser.
constexpr unsigned kAll = 0x1FF;

/* A parsed document freed at the end of the scope. */
struct Doc {
    K_MARKDOWN_DOC d;
    // The parser gets the string's data and size, so a text with no terminating NUL, or with bytes
    // past the given length, is a valid input.
    Doc(const std::string &text, unsigned flags) { k_markdown_parse(text.data(), text.size(), flags, &d); }
    ~Doc() { k_markdown_free(&d); }
    const K_MARKDOWN_BLOCK &operator[](size_t i) const { return d.blocks[i]; }
    size_t size() const { return d.count; }
};

// Runs the one-call export and checks two things on the way: that a buffer came back, and that the
// reported length equals strlen, which holds only if no NUL appears before len. A null result
// still yields an empty string, so a failing test can go on checking.
std::string plain(const std::string &text, unsigned flags)
{
    size_t len = 0;
    char *p = k_markdown_to_text(text.data(), text.size(), flags, &len);
    EXPECT_NE(p, nullptr);
    std::string s = p ? std::string(p, len) : "";
    EXPECT_EQ(strlen(p ? p : ""), len);
    free(p);
    return s;
}

/* The spans of a list as "style:text" or "style:text>url". */
std::string spans(const K_MARKDOWN_SPAN_LIST &l)
{
    std::string out;
    // The separator goes only between spans, so a single span shows none and an empty list, such
    // as an empty table cell, gives "".
    for (size_t i = 0; i < l.count; i++) {
        if (i)
            out += " | ";
        out += std::to_string(l.spans[i].style) + ":" + l.spans[i].text;
        if (l.spans[i].url)
            out += std::string(">") + l.spans[i].url;
    }
    return out;
}

// Each block adds "kind@depth " with a space after every entry, so the expected strings in the
// tables end in a space and an empty document gives "".
std::string kinds(const Doc &doc)
{
    std::string out;
    for (size_t i = 0; i < doc.size(); i++)
        out += std::to_string(doc[i].kind) + "@" + std::to_string(doc[i].depth) + " ";
    return out;
}

TEST(MarkdownParser, EmptyAndNullTextsGiveNoBlocks)
{
    K_MARKDOWN_DOC doc;
    // The count is preset to a nonzero value to show that a parse of null text clears it. Freeing
    // that cleared doc, and freeing a null pointer, must both be harmless.
    doc.count = 7;
    k_markdown_parse(nullptr, 10, kAll, &doc);
    EXPECT_EQ(doc.count, 0u);
    EXPECT_EQ(doc.blocks, nullptr);
    k_markdown_free(&doc);
    k_markdown_free(nullptr);
    EXPECT_EQ(Doc("", kAll).size(), 0u);
    EXPECT_EQ(Doc("  \n\t\n", kAll).size(), 0u);
    EXPECT_EQ(plain("", kAll), "");
    size_t len = 5;
    // A null doc still gives back a heap string, empty, that the caller frees, and len is
    // overwritten from its preset 5 to 0.
    char *p = k_markdown_doc_to_text(nullptr, &len);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "");
    EXPECT_EQ(len, 0u);
    free(p);
}

TEST(MarkdownParser, LineEndsAllReadAsLineFeeds)
{
    // CRLF and a lone CR are each read as a single line feed, so each text is one paragraph whose
    // one span keeps the break as "\n".
    for (const char *text : {"one\ntwo", "one\r\ntwo", "one\rtwo"}) {
        Doc doc(text, kAll);
        ASSERT_EQ(doc.size(), 1u) << text;
        EXPECT_EQ(doc[0].kind, K_MARKDOWN_BLOCK_PARAGRAPH);
        EXPECT_EQ(spans(doc[0].spans), "0:one\ntwo");
    }
    /* The text need not end in a NUL: only length bytes are read. */
    const char buf[] = {'a', 'b', '*', 'x'};
    // Only two of the four bytes are passed; the '*' after them would otherwise take part in the
    // inline scan.
    Doc doc(std::string(buf, 2), 0);
    EXPECT_EQ(spans(doc[0].spans), "0:ab");
}

// One row of the block table: the input, the feature flags, and the expected kinds() string.
struct BlockCase {
    const char *text;
    unsigned flags;
    const char *kinds;
};

TEST(MarkdownParser, BlockRecognitionFollowsTheFeatureBits)
{
    // With headings on, a heading needs one to six '#' followed by a space: a tab, seven marks or
    // no space all fall back to a paragraph. Lists, quotes and fences interrupt a paragraph with
    // no flag at all. '+' bullets, ')' ordinals, a marker with no space after it and a bare '-'
    // stay paragraphs even with every feature on. Indented headings and fences are recognised only
    // with the nesting bit.
    const BlockCase cases[] = {
        {"# Title", K_MARKDOWN_FEATURE_HEADINGS, "5@0 "},
        {"###### six", K_MARKDOWN_FEATURE_HEADINGS, "5@0 "},
        {"#\tTitle", K_MARKDOWN_FEATURE_HEADINGS, "0@0 "},
        {"####### seven", K_MARKDOWN_FEATURE_HEADINGS, "0@0 "},
        {"#Title", K_MARKDOWN_FEATURE_HEADINGS, "0@0 "},
        {"# Title", 0, "0@0 "},
        {"* * *", K_MARKDOWN_FEATURE_RULES, "7@0 "},
        {"* * *", 0, "3@0 "},
        {"___", K_MARKDOWN_FEATURE_RULES, "7@0 "},
        {"-- -x", K_MARKDOWN_FEATURE_RULES, "0@0 "},
        {"+ item", kAll, "0@0 "},
        {"1) item", kAll, "0@0 "},
        {"1.item", kAll, "0@0 "},
        {"-", kAll, "0@0 "},
        {"> quote\n> more\ntext", 0, "1@0 0@0 "},
        {"para\n- item", 0, "0@0 3@0 "},
        {"para\n```\ncode", 0, "0@0 2@0 "},
        {"a | b\n--|--\n1 | 2", K_MARKDOWN_FEATURE_TABLES, "6@0 "},
        {"a | b\n--|--\n1 | 2", 0, "0@0 "},
        {"  # Title", K_MARKDOWN_FEATURE_HEADINGS, "0@0 "},
        {"  # Title", K_MARKDOWN_FEATURE_HEADINGS | kNest, "5@0 "},
        {"  ```\n  x\n  ```", 0, "0@0 "},
        {"  ```\n  x\n  ```", kNest, "2@0 "},
    };
    for (const BlockCase &c : cases) {
        Doc doc(c.text, c.flags);
        EXPECT_EQ(kinds(doc), c.kinds) << c.text << " flags " << c.flags;
    }
}

TEST(MarkdownParser, HeadingKeepsTrailingMarksAndLevel)
{
    // The blanks after the marks are dropped, but the closing " ##" stays as text. Emphasis inside
    // the heading splits it into three spans, and the level is the count of opening marks.
    Doc doc("###   Deep *one* ##", kAll);
    ASSERT_EQ(doc.size(), 1u);
    EXPECT_EQ(doc[0].level, 3);
    EXPECT_EQ(spans(doc[0].spans), "0:Deep  | 2:one | 0: ##");
    // A heading with nothing after its space is still a heading block, with zero spans.
    Doc empty("# ", K_MARKDOWN_FEATURE_HEADINGS);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].spans.count, 0u);
}

TEST(MarkdownParser, FencesCloseOnlyWithTheirOwnCharacterAndLength)
{
    // The '~~~' line cannot close a backtick fence, and the four-backtick line closes the
    // three-backtick one. So a run of the same character at least as long closes the fence, and
    // the info string after the opener is not code.
    Doc a("```info\none\n~~~\n````\nafter", 0);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_STREQ(a[0].code, "one\n~~~");
    EXPECT_EQ(spans(a[1].spans), "0:after");
    // Here the closer is shorter than the four-tilde opener, so the fence runs to the end of the
    // text and keeps its blank line.
    Doc open("~~~~\nx\n~~~\n\ny", 0);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_STREQ(open[0].code, "x\n~~~\n\ny");
    // An opening fence with nothing after it gives a code block whose code is an empty string, not
    // null.
    Doc none("```", 0);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_STREQ(none[0].code, "");
    /* With nesting, indentation inside the block is relative to the fence. */
    Doc nested("  ```\n    two\n  one\nzero\n  ```", kNest);
    ASSERT_EQ(nested.size(), 1u);
    EXPECT_STREQ(nested[0].code, "  two\none\nzero");
}

TEST(MarkdownParser, QuoteJoinsItsLinesAsOneInlineText)
{
    // Each '>' and one blank after it are stripped, so "  a" keeps one leading blank. The lines
    // join with "\n", a bare '>' gives an empty line, emphasis pairs across the join, and the '#'
    // line stays text.
    Doc doc(">  a *b\n>c* d\n>\n> # no heading", kAll);
    ASSERT_EQ(doc.size(), 1u);
    EXPECT_EQ(doc[0].kind, K_MARKDOWN_BLOCK_QUOTE);
    EXPECT_EQ(spans(doc[0].spans), "0: a  | 2:b\nc | 0: d\n\n# no heading");
}

TEST(MarkdownParser, TablesTakeTheirColumnsFromTheDelimiterRow)
{
    // The header row has three cells but the delimiter row two, so columns is 2. Rows are cut to
    // two cells and the short row is padded with one empty cell, giving 3 rows × 2 = 6 items.
    // "after" is not a table row and ends the table.
    Doc doc("| a | b | c |\n|:-|-:|\n| 1 |\n| x | y | z |\nafter", kAll);
    ASSERT_EQ(doc.size(), 2u);
    const K_MARKDOWN_BLOCK &t = doc[0];
    ASSERT_EQ(t.kind, K_MARKDOWN_BLOCK_TABLE);
    ASSERT_EQ(t.columns, 2u);
    EXPECT_EQ(t.align[0], K_MARKDOWN_ALIGN_LEFT);
    EXPECT_EQ(t.align[1], K_MARKDOWN_ALIGN_RIGHT);
    ASSERT_EQ(t.item_count, 6u);
    std::vector<std::string> cells;
    for (size_t i = 0; i < t.item_count; i++)
        cells.push_back(spans(t.items[i]));
    EXPECT_EQ(cells, (std::vector<std::string>{"0:a", "0:b", "0:1", "", "0:x", "0:y"}));
    // In the export, cells are separated by tabs and rows by line feeds, and markup inside a cell
    // is dropped.
    EXPECT_EQ(plain("| a | b |\n|:-:|---|\n| **1** | 2 |", kAll), "a\tb\n1\t2");
    Doc centre("a|b\n:-:|:--:", kAll);
    EXPECT_EQ(centre[0].align[0], K_MARKDOWN_ALIGN_CENTER);
    /* A delimiter cell of colons alone is no delimiter. */
    EXPECT_EQ(kinds(Doc("a | b\n:|--", kAll)), "0@0 ");
    /* Another delimiter row after a body row starts the next table. */
    EXPECT_EQ(kinds(Doc("a|b\n-|-\nc|d\n-|-\ne|f", kAll)), "6@0 6@0 ");
    /* More than 32 cells: the columns stop at 32. */
    std::string wide, delim;
    for (int i = 0; i < 40; i++) {
        wide += "|c";
        delim += "|-";
    }
    // 40 cells in both the header and the delimiter row; columns is held at 32.
    Doc many(wide + "\n" + delim, kAll);
    EXPECT_EQ(many[0].columns, 32u);
}

TEST(MarkdownParser, ListsWithoutNesting)
{
    // Without nesting, the indented "- two" is continuation text of "one", joined with a space.
    // The blank line splits the ordered items into two lists, and start stays 0.
    Doc doc("- one\n  - two\n- three\n\n3. a\n4. b\n\n5. c", 0);
    ASSERT_EQ(doc.size(), 3u);
    EXPECT_EQ(doc[0].kind, K_MARKDOWN_BLOCK_BULLET_LIST);
    ASSERT_EQ(doc[0].item_count, 2u);
    EXPECT_EQ(spans(doc[0].items[0]), "0:one - two");
    EXPECT_EQ(doc[1].start, 0);
    // Without nesting, the export numbers every list from 1, whatever start was written.
    EXPECT_EQ(plain("3. a\n4. b\n\n5. c", 0), "1. a\n2. b\n\n1. c");
    EXPECT_EQ(plain("- a\ncontinued", 0), "- a\n\ncontinued");
    // An indented line joins the item, but after a blank line an indented line starts a separate
    // paragraph that keeps its indent in the export.
    EXPECT_EQ(plain("- a\n continued\n\n  after", 0), "- a continued\n\n  after");
}

TEST(MarkdownParser, NestingGivesDepthsStartsAndIndentedExport)
{
    // With nesting, the two-column item becomes its own list block at depth 1 between two depth-0
    // lists. The export indents it two spaces and keeps the written start.
    Doc doc("- a\n  - b\n- c", kNest);
    EXPECT_EQ(kinds(doc), "3@0 3@1 3@0 ");
    EXPECT_EQ(plain("- a\n  - b\n- c", kNest), "- a\n  - b\n- c");
    EXPECT_EQ(plain("3. a\n4. b", kNest), "3. a\n4. b");
    /* A tab counts to the next multiple of four columns. */
    Doc tabs("- a\n\t- b\n    - c\n  \t- d", kNest);
    EXPECT_EQ(kinds(tabs), "3@0 3@1 ");
    EXPECT_EQ(tabs[1].item_count, 3u);
    /* A paragraph indented under an item after a blank line belongs to it. */
    EXPECT_EQ(kinds(Doc("- a\n\n  more\n\nout", kNest)), "3@0 0@1 0@0 ");
    // The indented paragraph sits at depth 1, and the export puts it right after the item with no
    // blank line and no indent.
    EXPECT_EQ(plain("- a\n\n  more\n\nout", kNest), "- a\nmore\n\nout");
    /* Depth stops at 16 levels. */
    std::string deep;
    // Line i is indented 2·i columns and each line is its own block. Depth follows up to 15, and
    // the last line, which would be depth 19, is held at 16.
    for (int i = 0; i < 20; i++)
        deep += std::string((size_t)i * 2, ' ') + "- x\n";
    Doc d(deep, kNest);
    ASSERT_EQ(d.size(), 20u);
    EXPECT_EQ(d[15].depth, 15);
    EXPECT_EQ(d[19].depth, 16);
}

TEST(MarkdownParser, OrderedStartsBeyondAnIntAreHeld)
{
    // Both starts overflow an int. The list's start is held at 2147483647, and the prefix for item
    // 1 adds one without wrapping, printing 2147483648.
    Doc doc("99999999999999999999. a\n100000000000000000000. b", kNest);
    ASSERT_EQ(doc.size(), 1u);
    EXPECT_EQ(doc[0].start, 2147483647);
    char buf[64];
    EXPECT_EQ(k_markdown_list_prefix(&doc[0], 1, buf, sizeof(buf)), strlen("2147483648. "));
    EXPECT_STREQ(buf, "2147483648. ");
}

TEST(MarkdownParser, ListPrefixIndentsAndCuts)
{
    // A hand-built block: depth 2 gives four blanks, and the number is start plus item index, 7 +
    // 3 = 10, so "    10. " is 8 characters.
    K_MARKDOWN_BLOCK b;
    memset(&b, 0, sizeof(b));
    b.kind = K_MARKDOWN_BLOCK_ORDERED_LIST;
    b.depth = 2;
    b.start = 7;
    char buf[64];
    EXPECT_EQ(k_markdown_list_prefix(&b, 3, buf, sizeof(buf)), 8u);
    EXPECT_STREQ(buf, "    10. ");
    // With 6 bytes the prefix is cut to five characters plus the NUL, and the return value is the
    // length written, not the length needed.
    EXPECT_EQ(k_markdown_list_prefix(&b, 3, buf, 6), 5u);
    EXPECT_STREQ(buf, "    1");
    /* Indentation stops while two more characters would leave no room for the NUL. */
    EXPECT_EQ(k_markdown_list_prefix(&b, 0, buf, 3), 2u);
    EXPECT_STREQ(buf, "  ");
    // A bullet at depth 0 gives "- ". A non-list block, a null block, a null buffer or a zero size
    // each give 0.
    b.kind = K_MARKDOWN_BLOCK_BULLET_LIST;
    b.depth = 0;
    EXPECT_EQ(k_markdown_list_prefix(&b, 0, buf, sizeof(buf)), 2u);
    EXPECT_STREQ(buf, "- ");
    b.kind = K_MARKDOWN_BLOCK_PARAGRAPH;
    EXPECT_EQ(k_markdown_list_prefix(&b, 0, buf, sizeof(buf)), 0u);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(k_markdown_list_prefix(nullptr, 0, buf, sizeof(buf)), 0u);
    EXPECT_EQ(k_markdown_list_prefix(&b, 0, nullptr, 10), 0u);
    EXPECT_EQ(k_markdown_list_prefix(&b, 0, buf, 0), 0u);
}

struct InlineCase {
    const char *text;
    unsigned flags;
    const char *spans;
};

TEST(MarkdownParser, InlineSpans)
{
    // Markers inside a code span stay text, and a lone "``" stays text. With "***" strong takes
    // its third star into the text, and underscores between word characters do not emphasise.
    // Without escapes the backslash stays and the next '*' still pairs. A link needs an absolute
    // web target unless relative links are on. Even then a target with a blank or backslash, one
    // starting "//", or "javascript:" is refused. An image keeps a url only for a web target, and
    // autolinks leave a trailing '.' or an unmatched ')' outside.
    const InlineCase cases[] = {
        {"a `b*c` d", 0, "0:a  | 4:b*c | 0: d"},
        {"``", 0, "0:``"},
        {"**bold** and *em*", 0, "1:bold | 0: and  | 2:em"},
        {"***both***", 0, "1:*both | 0:*"},
        {"** *both* **", 0, "1:  | 3:both | 1: "},
        {"**x*", 0, "0:* | 2:x"},
        {"snake_case_name", 0, "0:snake_case_name"},
        {"a _word_ b", 0, "0:a  | 2:word | 0: b"},
        {"__strong__", 0, "1:strong"},
        {"__a_b__", 0, "1:a_b"},
        {"_a_b", 0, "0:_a_b"},
        {"**", 0, "0:**"},
        {"~~gone~~", K_MARKDOWN_FEATURE_STRIKETHROUGH, "16:gone"},
        {"~~gone~~", 0, "0:~~gone~~"},
        {"a ~~~~", K_MARKDOWN_FEATURE_STRIKETHROUGH, "0:a ~~~~"},
        {"\\*lit\\*", K_MARKDOWN_FEATURE_ESCAPES, "0:*lit*"},
        {"\\*lit\\*", 0, "0:\\ | 2:lit\\"},
        {"a\\b", K_MARKDOWN_FEATURE_ESCAPES, "0:a\\b"},
        {"[site](https://x.org/a)", 0, "8:site>https://x.org/a"},
        {"[](http://x.org)", 0, "8:>http://x.org"},
        {"[a](http://x.org", 0, "0:[a](http://x.org"},
        {"[a] (http://x.org)", 0, "0:[a] (http://x.org)"},
        {"[a](http://x.org b)", 0, "0:[a](http://x.org b)"},
        {"[a]()", 0, "0:[a]()"},
        {"[doc](readme.md)", 0, "0:[doc](readme.md)"},
        {"[doc](readme.md)", K_MARKDOWN_FEATURE_RELATIVE_LINKS, "8:doc>readme.md"},
        {"[js](javascript:alert(1))", K_MARKDOWN_FEATURE_RELATIVE_LINKS, "0:[js](javascript:alert(1) | 0:)"},
        {"[m](mailto:a@b.c)", K_MARKDOWN_FEATURE_RELATIVE_LINKS, "8:m>mailto:a@b.c"},
        {"[n](//evil.org)", K_MARKDOWN_FEATURE_RELATIVE_LINKS, "0:[n](//evil.org)"},
        {"[q](a/b:c)", K_MARKDOWN_FEATURE_RELATIVE_LINKS, "8:q>a/b:c"},
        {"[s](a\\b)", K_MARKDOWN_FEATURE_RELATIVE_LINKS, "0:[s](a\\b)"},
        {"![alt](http://x.org/i.png)", K_MARKDOWN_FEATURE_IMAGES, "32:alt>http://x.org/i.png"},
        {"![alt](i.png)", K_MARKDOWN_FEATURE_IMAGES, "32:alt"},
        {"![alt](http://x.org/i.png)", 0, "0:! | 8:alt>http://x.org/i.png"},
        {"*[l](http://x.org)*", 0, "10:l>http://x.org"},
        {"see (https://x.org/a_(b)).", K_MARKDOWN_FEATURE_AUTOLINKS,
         "0:see ( | 8:https://x.org/a_(b)>https://x.org/a_(b) | 0:)."},
        {"go https://x.org/p.", K_MARKDOWN_FEATURE_AUTOLINKS, "0:go  | 8:https://x.org/p>https://x.org/p | 0:."},
        {"<http://x.org>", K_MARKDOWN_FEATURE_AUTOLINKS, "8:http://x.org>http://x.org"},
        {"<http://>", K_MARKDOWN_FEATURE_AUTOLINKS, "0:<http://>"},
        {"<http://x y>", K_MARKDOWN_FEATURE_AUTOLINKS, "0:< | 8:http://x>http://x | 0: y>"},
        {"xhttp://x.org", K_MARKDOWN_FEATURE_AUTOLINKS, "0:xhttp://x.org"},
        {"HTTPS://X.ORG", K_MARKDOWN_FEATURE_AUTOLINKS, "8:HTTPS://X.ORG>HTTPS://X.ORG"},
        {"https://x.org", 0, "0:https://x.org"},
    };
    for (const InlineCase &c : cases) {
        Doc doc(c.text, c.flags);
        ASSERT_EQ(doc.size(), 1u) << c.text;
        EXPECT_EQ(spans(doc[0].spans), c.spans) << c.text << " flags " << c.flags;
    }
}

TEST(MarkdownParser, InlineStylesNestAcrossMarkerKinds)
{
    /* A closing search takes the first closer of its kind, so markup nests only across different markers. */
    Doc doc("~~**_*x*_**~~ *a* **b**", K_MARKDOWN_FEATURE_STRIKETHROUGH);
    ASSERT_EQ(doc.size(), 1u);
    EXPECT_EQ(spans(doc[0].spans), "19:x | 0:  | 2:a | 0:  | 1:b");
    /* Runs of one marker do not nest: the inner markers stay text. */
    Doc same("*****x*****", 0);
    // Only one strong pair is formed, around "*x", and the outer stars it does not take stay text
    // on both sides.
    EXPECT_EQ(spans(same[0].spans), "0:** | 1:*x | 0:***");
}

TEST(MarkdownParser, ExportSpacingAndBlocks)
{
    // The export separates blocks by a blank line, drops heading marks, fences and quote markers,
    // and writes a rule as "---".
    EXPECT_EQ(plain("# T\n\npara **b**\n\n```\nc\n```\n\n---\n\n> q", kAll), "T\n\npara b\n\nc\n\n---\n\nq");
    // Links and images export only their text.
    EXPECT_EQ(plain("[a](http://x.org) ![i](http://x.org/i)", kAll), "a i");
    Doc doc("a\n\n- b\n  - c\n- d\n\ne", kNest);
    ASSERT_EQ(doc.size(), 5u);
    // The value for each block is what the export puts before it: 0 for the first, 1 between
    // adjacent list blocks and 2 elsewhere in this document. An index past the end and a null doc
    // give 0.
    const int want[] = {0, 2, 1, 1, 2};
    for (size_t i = 0; i < doc.size(); i++)
        EXPECT_EQ(k_markdown_block_spacing(&doc.d, i), want[i]) << i;
    EXPECT_EQ(k_markdown_block_spacing(&doc.d, 5), 0);
    EXPECT_EQ(k_markdown_block_spacing(nullptr, 1), 0);
}

TEST(MarkdownParser, Detection)
{
    // used tells whether the text counts as Markdown. One line break does not, a blank line does,
    // and a heading or an escape counts only with its feature bit.
    struct Case {
        const char *text;
        unsigned flags;
        int used;
    } cases[] = {
        {"plain words", 0, 0},
        {"two\nlines", 0, 0},
        {"a\n\nb", 0, 1},
        {"**b**", 0, 1},
        {"- item", 0, 1},
        {"# h", 0, 0},
        {"# h", K_MARKDOWN_FEATURE_HEADINGS, 1},
        {"a \\* b", 0, 0},
        {"a \\* b", K_MARKDOWN_FEATURE_ESCAPES, 1},
        {"", kAll, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(k_markdown_detect(c.text, strlen(c.text), c.flags), c.used) << c.text;
    // The basic detector takes no flags and still counts a code span.
    EXPECT_EQ(k_markdown_detect_basic("`x`", 3), 1);
    EXPECT_EQ(k_markdown_detect(nullptr, 4, kAll), 0);
}

TEST(MarkdownParser, LimitsDropWhatLiesBeyondThem)
{
    std::string text;
    // 1030 paragraphs separated by blank lines: blocks stop at 1024, and the first 1024 are the
    // ones kept.
    for (int i = 0; i < 1030; i++)
        text += "p" + std::to_string(i) + "\n\n";
    Doc doc(text, 0);
    ASSERT_EQ(doc.size(), 1024u);
    EXPECT_EQ(spans(doc[1023].spans), "0:p1023");
    EXPECT_EQ(spans(doc[0].spans), "0:p0");

    std::string items;
    // The list keeps 1024 of its 1100 items, and the paragraph after it is still block two, so the
    // dropped items are consumed rather than turned into new blocks.
    for (int i = 0; i < 1100; i++)
        items += "- i\n";
    items += "\nafter";
    Doc list(items, 0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].item_count, 1024u);
    EXPECT_EQ(spans(list[1].spans), "0:after");

    std::string many;
    for (int i = 0; i < 3000; i++)
        many += "`c`";
    Doc spans_doc(many, 0);
    EXPECT_EQ(spans_doc[0].spans.count, 2048u);

    /* A table stops adding cells at 1024 and still consumes its lines. */
    std::string table = "a|b\n-|-\n";
    for (int i = 0; i < 600; i++)
        table += "x|y\n";
    table += "\nend";
    Doc t(table, K_MARKDOWN_FEATURE_TABLES);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].item_count, 1024u);
    EXPECT_EQ(spans(t[1].spans), "0:end");
}

} // namespace
