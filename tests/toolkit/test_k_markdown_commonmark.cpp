/* The Markdown parser against CommonMark's own examples (spec.txt of the commonmark-spec npm package). The
 * parser reads a smaller dialect of its own, so only the sections whose constructs it shares are run, each
 * document written back as CommonMark's HTML; an example that shows a construct outside the dialect is skipped
 * with the reason, and every other example of those sections must give CommonMark's HTML exactly. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "k_markdown_parser.h"
#include "test_env.h"

namespace {

// One spec example, with its number in file order and the heading text it appeared under.
struct Example {
    int number;
    std::string section;
    std::string markdown;
    std::string html;
};

std::string spec_path()
{
    // A non-empty environment variable overrides the built-in directory; an empty one falls back
    // to it.
    const char *dir = getenv("VESK_NODE_DIR");
    return std::string(dir && *dir ? dir : VESK_NODE_DIR) + "/node_modules/commonmark-spec/spec.txt";
}

std::string replace_all(std::string s, const std::string &from, const std::string &to)
{
    // Searching resumes after the inserted text, so a replacement that contains the pattern is
    // never rescanned and the loop ends.
    for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size())
        s.replace(p, from.size(), to);
    return s;
}

std::vector<Example> load_examples()
{
    // State 0 is between examples, 1 is reading the Markdown part, and 2 is reading the HTML part
    // until the closing fence.
    const std::string text = vt::read_file(spec_path());
    const std::string fence = "````````````````````````````````";
    std::vector<Example> out;
    std::string section;
    size_t pos = 0;
    int state = 0;
    Example cur;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A last line with no trailing newline is still read; pos then passes the end and the loop
        // stops.
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(pos, end - pos);
        // Lines are kept without their newline; each part adds one back when it appends a line.
        pos = end + 1;
        if (state == 0) {
            if (line == fence + " example") {
                state = 1;
                cur = Example();
                cur.section = section;
            } else if (line.rfind("#", 0) == 0) {
                const size_t sp = line.find(' ');
                if (sp != std::string::npos)
                    section = line.substr(sp + 1);
            }
        } else if (state == 1) {
            // A line holding only "." separates an example's Markdown from its HTML.
            if (line == ".")
                state = 2;
            else
                cur.markdown += line + "\n";
        } else if (line == fence) {
            // Numbers run from 1 in the order the examples are found, and kExcluded refers to
            // these numbers.
            cur.number = (int)out.size() + 1;
            // Every occurrence of this byte sequence becomes a real tab, in both the input and the
            // expected output.
            cur.markdown = replace_all(cur.markdown, "\xE2\x86\x92", "\t");
            cur.html = replace_all(cur.html, "\xE2\x86\x92", "\t");
            out.push_back(cur);
            state = 0;
        } else {
            cur.html += line + "\n";
        }
    }
    return out;
}

/* ---- the document as CommonMark writes HTML ---- */

std::string escape(const std::string &s)
{
    // Escapes the four characters CommonMark escapes in text and attributes; all other bytes pass
    // through.
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

/* Percent-encodes what CommonMark encodes in a link target. */
std::string href(const std::string &s)
{
    // These characters stay as they are, '%' included so that existing escapes are not encoded
    // twice; anything else becomes %XX, for example a space becomes %20.
    static const char keep[] = "-_.!~*'();/?:@&=+$,#%";
    std::string out;
    char hex[4];
    for (unsigned char c : s) {
        if (isalnum(c) || strchr(keep, c)) {
            // An '&' is kept but written as &amp; because the target ends up inside an attribute.
            out += c == '&' ? std::string("&amp;") : std::string(1, (char)c);
        } else {
            snprintf(hex, sizeof(hex), "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string inline_html(const K_MARKDOWN_SPAN_LIST &list)
{
    /* Styles shared by neighbouring spans stay open across them, in the order em, strong, del. */
    static const uint32_t order[] = {K_MARKDOWN_SPAN_EMPHASIS, K_MARKDOWN_SPAN_STRONG, K_MARKDOWN_SPAN_STRIKE};
    static const std::map<uint32_t, std::string> tag = {
        {K_MARKDOWN_SPAN_EMPHASIS, "em"}, {K_MARKDOWN_SPAN_STRONG, "strong"}, {K_MARKDOWN_SPAN_STRIKE, "del"}};
    std::vector<uint32_t> open;
    std::string out;
    // The extra pass at i == count wants no style, so every tag still open gets closed.
    for (size_t i = 0; i <= list.count; i++) {
        const uint32_t want = i < list.count ? list.spans[i].style : 0;
        size_t keep = 0;
        // The open styles the span still wants are kept only as far as the first one it does not
        // want. That one and all opened after it are closed so that tags nest. For example, with
        // em and strong open and a span that is strong only, keep is 0, so "</strong></em>" is
        // written and then strong is opened again.
        while (keep < open.size() && (want & open[keep]))
            keep++;
        while (open.size() > keep) {
            out += "</" + tag.at(open.back()) + ">";
            open.pop_back();
        }
        if (i == list.count)
            break;
        // Styles that are wanted but not open are opened in the fixed order em, strong, del.
        for (uint32_t bit : order) {
            bool is_open = false;
            for (uint32_t o : open)
                is_open |= o == bit;
            if ((want & bit) && !is_open) {
                out += "<" + tag.at(bit) + ">";
                open.push_back(bit);
            }
        }
        const K_MARKDOWN_SPAN &s = list.spans[i];
        const std::string text = s.text;
        // Image takes precedence over code, and code over link; a span with none of these is plain
        // escaped text.
        if (s.style & K_MARKDOWN_SPAN_IMAGE)
            out += "<img src=\"" + href(s.url ? s.url : "") + "\" alt=\"" + escape(text) + "\" />";
        else if (s.style & K_MARKDOWN_SPAN_CODE)
            out += "<code>" + escape(text) + "</code>";
        else if (s.style & K_MARKDOWN_SPAN_LINK)
            out += "<a href=\"" + href(s.url ? s.url : "") + "\">" + escape(text) + "</a>";
        else
            out += escape(text);
    }
    return out;
}

std::string doc_html(const K_MARKDOWN_DOC &doc)
{
    std::string out;
    for (size_t i = 0; i < doc.count; i++) {
        const K_MARKDOWN_BLOCK &b = doc.blocks[i];
        switch (b.kind) {
        case K_MARKDOWN_BLOCK_PARAGRAPH:
            out += "<p>" + inline_html(b.spans) + "</p>\n";
            break;
        case K_MARKDOWN_BLOCK_HEADING: {
            const std::string h = "h" + std::to_string(b.level);
            out += "<" + h + ">" + inline_html(b.spans) + "</" + h + ">\n";
            break;
        }
        case K_MARKDOWN_BLOCK_QUOTE:
            // A quote's spans are written as a single paragraph inside the blockquote.
            out += "<blockquote>\n<p>" + inline_html(b.spans) + "</p>\n</blockquote>\n";
            break;
        case K_MARKDOWN_BLOCK_CODE: {
            const std::string code = b.code ? b.code : "";
            // Non-empty code gets a closing newline before the tag; empty code gets none.
            out += "<pre><code>" + escape(code) + (code.empty() ? "" : "\n") + "</code></pre>\n";
            break;
        }
        case K_MARKDOWN_BLOCK_RULE:
            out += "<hr />\n";
            break;
        case K_MARKDOWN_BLOCK_BULLET_LIST:
        case K_MARKDOWN_BLOCK_ORDERED_LIST: {
            const bool ordered = b.kind == K_MARKDOWN_BLOCK_ORDERED_LIST;
            // Only ordered lists starting above 1 carry a start attribute.
            if (!ordered)
                out += "<ul>\n";
            else if (b.start > 1)
                out += "<ol start=\"" + std::to_string(b.start) + "\">\n";
            else
                out += "<ol>\n";
            for (size_t k = 0; k < b.item_count; k++)
                out += "<li>" + inline_html(b.items[k]) + "</li>\n";
            out += ordered ? "</ol>\n" : "</ul>\n";
            break;
        }
        default:
            // Any other block kind is written as an empty table.
            out += "<table></table>\n";
            break;
        }
    }
    return out;
}

/* Sections whose constructs the dialect shares; every other section is skipped whole, with its reason. */
const std::set<std::string> kSharedSections = {
    "Backslash escapes", "Inlines", "Thematic breaks", "ATX headings", "Fenced code blocks", "Paragraphs",
    "Blank lines",
    "Block quotes", "List items", "Lists", "Code spans", "Emphasis and strong emphasis", "Links", "Images",
    "Autolinks", "Soft line breaks", "Textual content"};

// Sections left out of the run, each mapped to the reason shown in the summary.
const std::map<std::string, std::string> kSkippedSections = {
    {"Tabs", "tabs only matter to indented code blocks and to list continuation, which the dialect reads otherwise"},
    {"Insecure characters", "NUL bytes are not replaced"},
    {"Entity and numeric character references", "character references are not decoded"},
    {"Precedence", "list items hold no block structure of their own"},
    {"Setext headings", "only '#' headings exist"},
    {"Indented code blocks", "only fenced code blocks exist"},
    {"HTML blocks", "HTML is text"},
    {"Link reference definitions", "only inline links exist"},
    {"Raw HTML", "HTML is text"},
    {"Hard line breaks", "a line feed is the renderer's choice, not markup"},
};

/* Examples of the shared sections that show a construct or rule outside the dialect, by reason. */
const std::vector<std::pair<std::string, std::vector<int>>> kExcluded = {
    {"character references are not decoded",
     {14, 503, 506}},
    {"escapes act before every recogniser but the dialect's own (no escapes in code or targets, no hard breaks)",
     {16, 17, 22}},
    {"no indented code blocks",
     {18, 48, 69, 225, 231, 236, 252, 253, 254, 257, 264, 270, 271, 272, 273, 274, 286, 287, 288, 289, 290,
      313}},
    {"HTML is text",
     {21, 308, 309, 344, 475, 476, 477, 489, 491, 492, 493, 494, 499, 524, 536, 580, 596, 597, 598, 599, 601,
      604, 605}},
    {"only inline links: no reference links or definitions",
     {23, 317, 527, 528, 529, 530, 531, 532, 533, 534, 535, 537, 538, 539, 540, 541, 542, 543, 544, 545, 549,
      550, 553, 554, 555, 556, 557, 558, 559, 560, 561, 562, 563, 564, 565, 566, 567, 568, 569, 570, 571, 573,
      576, 577, 582, 583, 584, 585, 586, 587, 588, 589, 591, 592, 593}},
    {"the info text of a fence is ignored",
     {24, 142, 143, 144, 146}},
    {"rules and lists follow the dialect's own precedence and indentation",
     {49, 55, 60, 61}},
    {"no setext headings",
     {59}},
    {"headings keep their closing '#' run and need a space after the '#' run",
     {67, 70, 71, 72, 73, 79}},
    {"fences: no indentation removal of content, no info-string rules, fences closed by runs at the line start only",
     {121, 127, 128, 134, 137, 138, 139, 141, 145, 147}},
    {"leading and trailing white space of lines is kept",
     {226, 649}},
    {"list items and quotes hold inline text, not blocks (no loose lists, nested quotes or blocks inside)",
     {228, 229, 230, 232, 235, 237, 250, 251, 256, 258, 259, 260, 262, 263, 277, 278, 292, 293, 298, 299, 300,
      306, 307, 311, 314, 315, 316, 318, 319, 324, 325, 326}},
    {"quotes: no lazy continuation, no blocks inside",
     {233, 238, 239, 240, 241, 244, 247, 249}},
    {"lists: continuation and nesting by the dialect's own indentation rules",
     {266, 267, 279, 280, 281, 283, 284, 291, 294, 295, 304, 310, 312, 320, 321, 323}},
    {"list markers are '-', '*' and 'N.' only",
     {296, 297, 301, 302}},
    {"a code span runs from one backtick to the next: no multi-backtick delimiters, no space stripping",
     {329, 330, 331, 335, 336, 337, 339, 340, 341, 342, 347, 349}},
    {"emphasis closes at the first matching marker: no flanking rules, no rule of three, no interleaving",
     {351, 352, 353, 354, 358, 366, 367, 368, 369, 371, 373, 379, 380, 383, 384, 389, 391, 392, 393, 397, 399,
      406, 407, 408, 409, 410, 411, 412, 413, 414, 415, 416, 417, 418, 419, 425, 426, 427, 430, 431, 432, 433,
      437, 440, 444, 449, 452, 454, 456, 457, 461, 463, 464, 465, 466, 467, 468, 470, 471, 472, 473, 474, 478,
      479, 480, 481}},
    {"link titles are not read",
     {482, 505, 509, 510, 572, 579}},
    {"links take the label up to the first ']' literally and the target up to the first ')' or space; no nested "
     "brackets, markup, escapes or entities inside",
     {485, 487, 495, 496, 497, 498, 500, 502, 512, 514, 515, 516, 517, 518, 519, 520, 521, 525, 526, 574, 575}},
    {"link targets in angle brackets are not read",
     {486}},
    {"only web addresses become links; no other schemes, e-mail autolinks or percent-encoding",
     {602, 608, 611}},
};

TEST(MarkdownCommonMark, SharedSectionsMatchCommonMark)
{
    const std::vector<Example> examples = load_examples();
    // Fewer than 600 examples means the spec file could not be read.
    ASSERT_GT(examples.size(), 600u) << "commonmark-spec is missing: run scripts/setup.sh";
    std::map<int, std::string> excluded;
    // Flattens the table into number to reason; a number listed under two reasons keeps the later
    // one.
    for (const auto &[reason, numbers] : kExcluded)
        for (int n : numbers)
            excluded[n] = reason;
    int passed = 0, skipped = 0, failed = 0;
    std::map<std::string, int> skipped_by_reason;
    for (const Example &e : examples) {
        std::string reason;
        if (!kSharedSections.count(e.section)) {
            auto it = kSkippedSections.find(e.section);
            // A section that is not shared is skipped under its name plus its reason, or under its
            // name alone if it has no entry.
            reason = it != kSkippedSections.end() ? e.section + ": " + it->second : e.section;
        } else if (excluded.count(e.number)) {
            reason = excluded[e.number];
        }
        K_MARKDOWN_DOC doc;
        // Every example is parsed and rendered, even skipped ones, so excluded examples can still
        // be compared below.
        k_markdown_parse(e.markdown.data(), e.markdown.size(), 0x1FF, &doc);
        const std::string got = doc_html(doc);
        k_markdown_free(&doc);
        if (!reason.empty()) {
            skipped++;
            skipped_by_reason[reason]++;
            /* An excluded example that now passes should leave the table. */
            if (excluded.count(e.number)) {
                // This check applies only to excluded examples, not to whole skipped sections:
                // their output must still differ from CommonMark's.
                EXPECT_NE(got, e.html) << "example " << e.number << " passes: take it off the exclusion table";
            }
            continue;
        }
        if (got == e.html) {
            passed++;
        } else {
            failed++;
            ADD_FAILURE() << "example " << e.number << " (" << e.section << ")\n--- markdown\n"
                          << e.markdown << "--- want\n"
                          << e.html << "--- got\n"
                          << got;
        }
    }
    std::string summary;
    for (const auto &[reason, count] : skipped_by_reason)
        summary += "  " + std::to_string(count) + " skipped: " + reason + "\n";
    // Prints the totals and the count skipped for each reason, sorted by the reason text.
    printf("CommonMark examples: %d passed, %d failed, %d skipped\n%s", passed, failed, skipped, summary.c_str());
    // Adds the counts as properties of the test in gtest's report.
    RecordProperty("passed", passed);
    RecordProperty("skipped", skipped);
}

} // namespace
