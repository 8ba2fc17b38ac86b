/* The syntax view's tokenizer, without a display: each case lists the class of every byte of a line
 * (p plain, s string, n name, m mark, h hunk, a added, r removed). Diff fixtures come from the real tools. */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "run_capture.h"
#include "test_env.h"
#include "widgets/k_gui_syntax.h"

namespace {

// Turns each run the scanner reports into one class letter per byte, appended to the std::string
// passed as user. The class indexes "psnmhar", so class 0 is plain and 6 is removed. Returning 0
// lets the scan go on; the stop test shows that a nonzero return ends the line.
int record_sink(void *user, int token_class, const char *, size_t n)
{
    static const char letters[] = "psnmhar";
    ((std::string *)user)->append(n, letters[token_class]);
    return 0;
}

// Scans a single line and returns its class string, which has the same length as the line. In the
// HTTP cases, index 0 with in_head set is the status line. The defaults (index 1, not in a head)
// stand for an ordinary later line, which is all the language tables need.
std::string classes(int language, const std::string &line, int index = 1, int in_head = 0)
{
    std::string out;
    _syntax_scan_line(language, line.data(), line.size(), index, in_head, record_sink, &out);
    return out;
}

struct Case {
    const char *line;
    const char *want;
};

// The length check tests the table rather than the scanner: a want string one letter short would
// otherwise show up only as a confusing mismatch against the scanner output.
void check_table(int language, const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        EXPECT_EQ(classes(language, c.line), c.want) << "line: " << c.line;
        EXPECT_EQ(strlen(c.want), strlen(c.line)) << "table entry of the wrong length: " << c.line;
    }
}

TEST(SyntaxTokens, Json)
{
    // A minus is numeric inside an array but plain after a bare "x:". An escaped quote stays
    // inside the string. An unclosed string, or one ending in a lone backslash, stays a string up
    // to the end of the line.
    check_table(K_GUI_SYNTAX_JSON, {
        {"[-1.5e+3, true]", "mnnnnnnnmpppppm"},
        {"x: -1", "pmppn"},
        {"{\"a\\\"b\": \"x", "mssssssmpss"},
        {"{\"k\": null}", "msssmpppppm"},
        {"\"\\", "ss"},
        {"  \"t\\\\\": 12,", "ppsssssmpnnm"},
    });
}

TEST(SyntaxTokens, JavaScriptRegexAgainstDivision)
{
    // A slash after an identifier, a number or a closing bracket is division and stays plain.
    // After return, typeof, "(", "," or at the start of the line it opens a regex, coloured as a
    // string; an unclosed regex runs to the end of the line. "[/]" shows that a slash inside a
    // class does not end the regex.
    check_table(K_GUI_SYNTAX_JS, {
        {"x = a / b / c", "ppppppppppppp"},
        {"return /ab+c/gi.test(s)", "nnnnnnpsssssssspppppmpm"},
        {"if (/[/]/.test(x))", "nnpmssssspppppmpmm"},
        {"x = 1e3 / 2", "ppppnnnpppn"},
        {"a[i] / 2", "pmpmpppn"},
        {"typeof /x\\//", "nnnnnnpsssss"},
        {"/a/.x", "ssspp"},
        {"a = b // c", "ppppppmmmm"},
        {"s = 'it\\'s' /* c */ / 2", "ppppssssssspmmmmmmmpppn"},
        {"f(`t`, /u/)", "pmsssmpsssm"},
        {"$x_1 in y", "pppppnnpp"},
        {"const z", "nnnnnpp"},
        {"x = /[a", "ppppsss"},
    });
}

TEST(SyntaxTokens, XmlAttributeQuoting)
{
    // Attribute values are strings in either quote; an unclosed one runs to the end of the line.
    // An unclosed comment marks the rest of the line. A lone "<" before a space is a mark with no
    // name after it.
    check_table(K_GUI_SYNTAX_XML, {
        {"<a href=\"x\">t</a>", "mnppppppsssmpmmnm"},
        {"<b c='d' e=\"f>", "mnpppssspppsss"},
        {"<!-- c --> x", "mmmmmmmmmmpp"},
        {"<!-- open", "mmmmmmmmm"},
        {"<?xml version=\"1.0\"?>", "mmnnnpppppppppssssspm"},
        {"t <br/>", "ppmnnpm"},
        {"a < b", "ppmpp"},
    });
}

TEST(SyntaxTokens, YamlKeyRules)
{
    // The key runs to the last ": " before any comment, so "a:b" is the key in "a:b: c", but "url"
    // is the key when the colon is followed by text. A " #" starts a comment unless it is quoted.
    // A lone "-" and a trailing "k:" are still marked.
    check_table(K_GUI_SYNTAX_YAML, {
        {"- key: v # c", "mpnnnmpppmmm"},
        {"a:b: c", "nnnmpp"},
        {"a #b: c", "ppmmmmm"},
        {"  \"k: x\": y", "ppnnnnnnmpp"},
        {"# only", "mmmmmm"},
        {"- - x", "mpmpp"},
        {"k: \"v\" # c", "nmpssspmmm"},
        {"url: http://h:1", "nnnmppppppppppp"},
        {"-", "m"},
        {"k:", "nm"},
    });
}

TEST(SyntaxTokens, HttpHeadLines)
{
    EXPECT_EQ(classes(K_GUI_SYNTAX_HTTP, "HTTP/1.1 200 OK", 0, 1), std::string(15, 's'));
    EXPECT_EQ(classes(K_GUI_SYNTAX_HTTP, "Content-Type: x", 1, 1), std::string(12, 'n') + "ppp");
    EXPECT_EQ(classes(K_GUI_SYNTAX_HTTP, ":x", 1, 1), "pp");
    EXPECT_EQ(classes(K_GUI_SYNTAX_HTTP, "note: x", 3, 0), "ppppppp");
    EXPECT_EQ(classes(K_GUI_SYNTAX_HTTP, "no colon", 2, 1), "pppppppp");
}

TEST(SyntaxTokens, PlainAndUnknownLanguagesColourNothing)
{
    EXPECT_EQ(classes(K_GUI_SYNTAX_PLAIN, "{\"a\": 1}"), "pppppppp");
    // 42 matches no language constant used in these tests, so it falls back to plain.
    EXPECT_EQ(classes(42, "<a>"), "ppp");
    EXPECT_EQ(classes(K_GUI_SYNTAX_JSON, ""), "");
}

/* A sink that stops the line after its first run: the scan must not go on. */
TEST(SyntaxTokens, StopFromTheSinkEndsTheLine)
{
    int calls = 0;
    // Counts its calls through user and asks to stop after each one, so a count of 1 proves the
    // scan obeyed the first stop.
    auto stop = [](void *user, int, const char *, size_t) {
        ++*(int *)user;
        return 1;
    };
    _syntax_scan_line(K_GUI_SYNTAX_JSON, "[1, 2, 3]", 9, 1, 0, stop, &calls);
    EXPECT_EQ(calls, 1);
}

/* Each diff line takes its colour from its first byte; the file header lines of a unified diff read as
 * removed and added. */
void check_diff_lines(const std::string &diff)
{
    // The header lines "--- " and "+++ " begin with "-" and "+", so they are expected as removed
    // and added like the body lines. Lines such as "diff --git" and "index" are expected plain.
    // rfind(x, 0) == 0 is a starts-with test.
    ASSERT_FALSE(diff.empty());
    std::istringstream in(diff);
    std::string line;
    int hunks = 0, added = 0, removed = 0;
    while (std::getline(in, line)) {
        const std::string got = classes(K_GUI_SYNTAX_DIFF, line);
        char want = 'p';
        if (line.rfind("@@", 0) == 0)
            want = 'h', hunks++;
        else if (!line.empty() && line[0] == '+')
            want = 'a', added++;
        else if (!line.empty() && line[0] == '-')
            want = 'r', removed++;
        EXPECT_EQ(got, std::string(line.size(), want)) << line;
    }
    // Each fixture has one hunk. It has two changed lines, plus the header lines, so it has at
    // least two added and two removed lines.
    EXPECT_GE(hunks, 1);
    EXPECT_GE(added, 2);
    EXPECT_GE(removed, 2);
}

TEST(SyntaxTokens, DiffFromDiffAndGit)
{
    vt::TempDir dir;
    // The body lines "-dash" and "+plus" become "--dash" and "++plus" in the diff, which tests
    // that content looking like a header still takes its colour from the first byte.
    ASSERT_TRUE(vt::write_file(dir.file("old.txt"), "alpha\nbeta\ngamma\n-dash\n"));
    ASSERT_TRUE(vt::write_file(dir.file("new.txt"), "alpha\nBETA\ngamma\n+plus\n"));
    std::string out;
    // Both tools exit with status 1 when the files differ, so 1 here means a diff was produced.
    EXPECT_EQ(vt::run_capture({"/usr/bin/diff", "-u", dir.file("old.txt"), dir.file("new.txt")}, "", &out), 1);
    EXPECT_EQ(out.rfind("--- ", 0), 0u);
    check_diff_lines(out);
    std::string git_out;
    EXPECT_EQ(vt::run_capture({"/usr/bin/git", "diff", "--no-index", "--no-color", dir.file("old.txt"),
                               dir.file("new.txt")},
                              "", &git_out),
              1);
    EXPECT_EQ(git_out.rfind("diff --git", 0), 0u);
    check_diff_lines(git_out);
    EXPECT_EQ(classes(K_GUI_SYNTAX_DIFF, ""), "");
}

TEST(SyntaxPieces, NeverEndInsideAUtf8Sequence)
{
    std::string s(510, 'a');
    // For a length of 600, the scan first cuts at 511. Byte 510 is the lead byte of é, so the
    // piece backs up to 510 rather than split the two-byte sequence.
    s += "\xc3\xa9"; /* bytes 510 and 511: the cut at 511 would split it */
    s += std::string(100, 'b');
    EXPECT_EQ(_syntax_piece_len(s.data(), s.size()), 510u);
    // A length under 511 is returned whole.
    EXPECT_EQ(_syntax_piece_len(s.data(), 300), 300u);
    std::string cont(600, '\x80');
    // Continuation bytes give no lead byte to back up to, so the cut stays at 511. Plain ASCII
    // cuts at 511 too.
    EXPECT_EQ(_syntax_piece_len(cont.data(), cont.size()), 511u);
    std::string ascii(600, 'x');
    EXPECT_EQ(_syntax_piece_len(ascii.data(), ascii.size()), 511u);
}

} // namespace
