/*
 * Tests the line diff by building results with k_diff_lines, rendering them as unified hunks and
 * checking both the exact text and the structure behind it. The Diff wrapper owns one result for a
 * test's scope, and its unified and lines helpers turn it into strings. expect_consistent is the
 * shared invariant check: walking the line list must rebuild both inputs, with matching indexes
 * and counts. The randomized test round-trips the hunks through the patch tool and compares the
 * edit count with diff --minimal.
 */
#include <gtest/gtest.h>

#include <stdint.h>

#include <random>
#include <string>
#include <vector>

#include "k_diff.h"
#include "log_capture.h"
#include "test_env.h"
#include "run_capture.h"

namespace {

/* Owns a diff result for the length of a test. */
struct Diff {
    // Tests check r against nullptr before use, because k_diff_lines may fail.
    K_DIFF_RESULT *r;
    Diff(const char *a, const char *b, size_t max_edits = 0) : r(k_diff_lines(a, b, max_edits)) {}
    // k_diff_free takes the pointer's address and resets it to NULL (checked in
    // PreconditionsAndRelease), so destruction after a failed build is harmless.
    ~Diff() { k_diff_free(&r); }
    std::string unified(size_t context) const
    {
        K_STR *s = k_diff_to_unified(r, context);
        // A NULL render becomes the marker "<NULL>", so a failure shows up as an unequal string in
        // the comparison rather than as a crash.
        if (!s)
            return "<NULL>";
        std::string out(s->data, s->written);
        // The K_STR is released here, so callers only ever hold the std::string copy.
        free_kstr(&s);
        return out;
    }
    /* The lines as "<type><text>" with ' ', '-' or '+' for the type. */
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        list_foreach(node, r->lines)
        {
            const K_DIFF_LINE *l = static_cast<const K_DIFF_LINE *>(node->ptr);
            // Any type other than deleted or inserted prints as a space, which is the equal-line
            // marker.
            out.push_back(std::string(l->type == K_DIFF_DELETED ? "-" : l->type == K_DIFF_INSERTED ? "+" : " ") +
                          l->text);
        }
        return out;
    }
};

// Splits on '\n' without producing a trailing empty element. For example, "a\n" and "a" both give
// {"a"}, "" gives {}, and "\n\n" gives {"", ""}. This is the same view of a final newline that
// makes "a" and "a\n" diff as equal.
std::vector<std::string> split(const std::string &text)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos)
            nl = text.size();
        out.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return out;
}

/* Reading the lines that are not inserted gives the first text, those not deleted the second, with the line
 * numbers counting up through each; the counts agree with the list. */
void expect_consistent(const K_DIFF_RESULT *r, const std::string &a, const std::string &b)
{
    std::vector<std::string> la = split(a), lb = split(b);
    // ia and ib are the next expected positions in each text. counts is indexed by the type value
    // 0..2.
    size_t ia = 0, ib = 0, counts[3] = {0, 0, 0};
    list_foreach(node, r->lines)
    {
        const K_DIFF_LINE *l = static_cast<const K_DIFF_LINE *>(node->ptr);
        // This must be an ASSERT, because a type out of range would write past counts on the next
        // line.
        ASSERT_TRUE(l->type >= 0 && l->type <= 2);
        counts[l->type]++;
        if (l->type != K_DIFF_INSERTED) {
            ASSERT_LT(ia, la.size());
            EXPECT_EQ(l->text, la[ia]);
            EXPECT_EQ(l->index_a, ia);
            ia++;
        } else {
            // An inserted line has no position in A, and the sentinel (size_t)-1 marks that.
            EXPECT_EQ(l->index_a, (size_t)-1);
        }
        if (l->type != K_DIFF_DELETED) {
            ASSERT_LT(ib, lb.size());
            EXPECT_EQ(l->text, lb[ib]);
            EXPECT_EQ(l->index_b, ib);
            ib++;
        } else {
            EXPECT_EQ(l->index_b, (size_t)-1);
        }
    }
    // Every line of both texts must have been consumed; otherwise the list is missing lines.
    EXPECT_EQ(ia, la.size());
    EXPECT_EQ(ib, lb.size());
    EXPECT_EQ(counts[K_DIFF_EQUAL], r->nb_equal);
    EXPECT_EQ(counts[K_DIFF_DELETED], r->nb_deleted);
    EXPECT_EQ(counts[K_DIFF_INSERTED], r->nb_inserted);
    EXPECT_EQ(r->lines->nb_items, r->nb_equal + r->nb_deleted + r->nb_inserted);
}

/* n distinct lines with a prefix. */
std::string numbered(const char *prefix, int n)
{
    std::string s;
    // Each line is unique. For example, numbered("a", 2) is "a0\na1\n". Two texts with different
    // prefixes therefore share no line, and a diff must delete all of one and insert all of the
    // other.
    for (int i = 0; i < n; i++)
        s += prefix + std::to_string(i) + "\n";
    return s;
}

} // namespace

TEST(Diff, EdgeCasesWithExactOutput)
{
    struct Case {
        const char *a, *b;
        size_t context;
        const char *unified;
    } cases[] = {
        {"a\nb\nc", "a\nx\nc", 3, "@@ -1,3 +1,3 @@\n a\n-b\n+x\n c\n"},
        {"a\nb\nc", "a\nx\nc", 0, "@@ -2,1 +2,1 @@\n-b\n+x\n"},
        {"a\nb\nc", "a\nx\nc", K_DIFF_ALL_LINES, " a\n-b\n+x\n c\n"},
        {"a", "a\n", 3, ""},
        {"a", "a\n", K_DIFF_ALL_LINES, " a\n"},
        {NULL, "p\nq", 3, "@@ -0,0 +1,2 @@\n+p\n+q\n"},
        {"", "p\nq", 3, "@@ -0,0 +1,2 @@\n+p\n+q\n"},
        {"p\nq\n", NULL, 3, "@@ -1,2 +0,0 @@\n-p\n-q\n"},
        {NULL, NULL, 3, ""},
        {"", "", K_DIFF_ALL_LINES, ""},
        {"a\r\nb", "a\nb", 3, "@@ -1,2 +1,2 @@\n-a\r\n+a\n b\n"},
        {"\n", "\n\n", 3, "@@ -1,1 +1,2 @@\n \n+\n"},
        {"a\n\nb", "a\nb", 0, "@@ -2,1 +1,0 @@\n-\n"},
        // Context 1: two changes two equal lines apart share a hunk, three apart make two hunks.
        {"1\nx\n2\n3\ny\n4", "1\nX\n2\n3\nY\n4", 1, "@@ -1,6 +1,6 @@\n 1\n-x\n+X\n 2\n 3\n-y\n+Y\n 4\n"},
        {"1\nx\n2\n3\n4\ny\n5", "1\nX\n2\n3\n4\nY\n5", 1,
         "@@ -1,3 +1,3 @@\n 1\n-x\n+X\n 2\n@@ -5,3 +5,3 @@\n 4\n-y\n+Y\n 5\n"},
        // A change at the very start and at the very end clip their context to the texts.
        {"x\n1\n2\n3\n4\n5\ny", "X\n1\n2\n3\n4\n5\nY", 2,
         "@@ -1,3 +1,3 @@\n-x\n+X\n 1\n 2\n@@ -5,3 +5,3 @@\n 4\n 5\n-y\n+Y\n"},
    };
    for (const Case &c : cases) {
        // A NULL input is compared as "", as the consistency call below shows.
        Diff d(c.a, c.b);
        ASSERT_NE(d.r, nullptr);
        EXPECT_EQ(d.unified(c.context), c.unified) << (c.a ? c.a : "NULL") << " | " << (c.b ? c.b : "NULL");
        // None of these small cases comes near the default edit bound.
        EXPECT_EQ(d.r->truncated, 0);
        expect_consistent(d.r, c.a ? c.a : "", c.b ? c.b : "");
    }
}

TEST(Diff, LinesCarryTypesIndexesAndCounts)
{
    Diff d("a\nb\nc", "a\nx\nc");
    ASSERT_NE(d.r, nullptr);
    EXPECT_EQ(d.lines(), (std::vector<std::string>{" a", "-b", "+x", " c"}));
    EXPECT_EQ(d.r->nb_equal, 2u);
    EXPECT_EQ(d.r->nb_deleted, 1u);
    EXPECT_EQ(d.r->nb_inserted, 1u);
    std::vector<std::pair<size_t, size_t>> idx;
    list_foreach(node, d.r->lines)
    {
        const K_DIFF_LINE *l = static_cast<const K_DIFF_LINE *>(node->ptr);
        idx.push_back({l->index_a, l->index_b});
    }
    const size_t none = (size_t)-1;
    EXPECT_EQ(idx, (std::vector<std::pair<size_t, size_t>>{{0, 0}, {1, none}, {none, 1}, {2, 2}}));
}

TEST(Diff, EditBoundTruncatesTheDifferingRegion)
{
    {
        Diff d("a\nb", "c\nd", 1);
        ASSERT_NE(d.r, nullptr);
        // A bound of 1 cannot cover two deletions and two insertions. The whole differing region
        // is therefore emitted as all deletions followed by all insertions, which is still a valid
        // diff.
        EXPECT_EQ(d.r->truncated, 1);
        EXPECT_EQ(d.lines(), (std::vector<std::string>{"-a", "-b", "+c", "+d"}));
        expect_consistent(d.r, "a\nb", "c\nd");
        EXPECT_EQ(d.unified(3), "@@ -1,2 +1,2 @@\n-a\n-b\n+c\n+d\n");
    }
    {
        // 0 means the default bound; the common prefix and suffix stay matched around a truncated region.
        Diff d("same\na\nb\nend", "same\nc\nd\nend", 0);
        EXPECT_EQ(d.r->truncated, 0);
        Diff t("same\na\nb\nend", "same\nc\nd\nend", 3);
        EXPECT_EQ(t.r->truncated, 1);
        EXPECT_EQ(t.lines(), (std::vector<std::string>{" same", "-a", "-b", "+c", "+d", " end"}));
        expect_consistent(t.r, "same\na\nb\nend", "same\nc\nd\nend");
    }
    // The default is 1000 edits and any bound above 4000 counts as 4000.
    struct Case {
        int lines_a, lines_b;
        size_t max_edits;
        int truncated;
    } cases[] = {
        {500, 500, 0, 0},        {501, 500, 0, 1},      {500, 500, 999, 1},
        {2000, 2000, 100000, 0}, {2001, 2000, 100000, 1}, {2001, 2000, 4000, 1},
    };
    // Since no line is shared, the edits needed equal lines_a + lines_b. For example, 500 + 500 =
    // 1000 fits the default of 1000, but 501 + 500 = 1001 does not. Likewise 2000 + 2000 = 4000
    // fits the cap, while 100000 is cut down to it.
    for (const Case &c : cases) {
        std::string a = numbered("a", c.lines_a), b = numbered("b", c.lines_b);
        Diff d(a.c_str(), b.c_str(), c.max_edits);
        ASSERT_NE(d.r, nullptr);
        EXPECT_EQ(d.r->truncated, c.truncated) << c.lines_a << "+" << c.lines_b << " bound " << c.max_edits;
        // The deleted and inserted counts are the same whether the result is truncated or not.
        EXPECT_EQ(d.r->nb_deleted, (size_t)c.lines_a);
        EXPECT_EQ(d.r->nb_inserted, (size_t)c.lines_b);
    }
}

TEST(Diff, HugeContextPrintsOneHunkWithoutWrapping)
{
    const char *a = "h\n1\n2\n3\n4\n5\n6\nx\n7\n8\n9\n10\n11\n12\ny\nt";
    const char *b = "h\n1\n2\n3\n4\n5\n6\nX\n7\n8\n9\n10\n11\n12\nY\nt";
    Diff d(a, b);
    const std::string whole = d.unified(1000);
    EXPECT_EQ(whole.rfind("@@ -1,16 +1,16 @@\n h\n", 0), 0u) << whole;
    // These contexts make index plus context exceed SIZE_MAX. Each must still give exactly the
    // output of the 1000 case.
    for (size_t context : {SIZE_MAX - 1, SIZE_MAX / 2, SIZE_MAX / 2 + 1, SIZE_MAX - 16})
        EXPECT_EQ(d.unified(context), whole) << context;
}

TEST(Diff, PreconditionsAndRelease)
{
    vt::LogCapture log;
    // Failed preconditions return nullptr and leave the assert message in the captured log.
    EXPECT_EQ(k_diff_to_unified(NULL, 3), nullptr);
    EXPECT_TRUE(log.contains("if( !(result) ) assert")) << log.text();
    // This result has lines set to NULL, so it passes the first check but fails the second.
    K_DIFF_RESULT empty = {NULL, 0, 0, 0, 0};
    EXPECT_EQ(k_diff_to_unified(&empty, 3), nullptr);
    EXPECT_TRUE(log.contains("if( !(result->lines) ) assert")) << log.text();
    // Both a NULL handle and a handle to NULL must be accepted without effect.
    k_diff_free(NULL);
    K_DIFF_RESULT *none = NULL;
    k_diff_free(&none);
    K_DIFF_RESULT *r = k_diff_lines("a", "b", 0);
    ASSERT_NE(r, nullptr);
    k_diff_free(&r);
    EXPECT_EQ(r, nullptr);
}

TEST(Diff, UnifiedTextPatchesAIntoBAndMatchesMinimalDiff)
{
    // Random texts over a small set of lines (so that many lines repeat), changed by random edits; GNU patch
    // must turn A into B with our hunks, and the edit count must equal GNU diff's minimal one.
    std::mt19937 rng(2024);
    // pick(n) returns a value in 0..n-1.
    auto pick = [&](unsigned n) { return (unsigned)(rng() % n); };
    vt::TempDir dir;
    const std::string fa = dir.file("a.txt"), fb = dir.file("b.txt"), fp = dir.file("d.patch"),
                      fo = dir.file("out.txt");
    for (int iter = 0; iter < 60; iter++) {
        std::vector<std::string> la;
        const unsigned n = pick(60);
        for (unsigned i = 0; i < n; i++)
            la.push_back("line " + std::to_string(pick(12)));
        std::vector<std::string> lb = la;
        const unsigned edits = pick(15);
        for (unsigned e = 0; e < edits; e++) {
            // An empty B forces an insert at position 0, since there is nothing to erase or
            // change.
            unsigned op = pick(3), at = lb.empty() ? 0 : pick((unsigned)lb.size());
            if (op == 0 || lb.empty())
                lb.insert(lb.begin() + at, "new " + std::to_string(pick(5)));
            else if (op == 1)
                lb.erase(lb.begin() + at);
            else
                lb[at] = "changed " + std::to_string(pick(5));
        }
        std::string a, b;
        for (const std::string &l : la)
            a += l + "\n";
        for (const std::string &l : lb)
            b += l + "\n";
        // Some runs use a tiny bound, so the truncated form must patch as well.
        const size_t bound = iter % 4 == 3 ? 1 + pick(4) : 0;
        // The context cycles through 0, 1 and 2.
        const size_t context = iter % 3;
        Diff d(a.c_str(), b.c_str(), bound);
        ASSERT_NE(d.r, nullptr);
        expect_consistent(d.r, a, b);

        ASSERT_TRUE(vt::write_file(fa, a));
        ASSERT_TRUE(vt::write_file(fb, b));
        const std::string hunks = d.unified(context);
        // No hunks means no differences, so the two texts must be identical.
        if (hunks.empty()) {
            EXPECT_EQ(a, b);
        } else {
            // The hunks alone lack file headers, so patch is given a --- / +++ pair in front of
            // them.
            ASSERT_TRUE(vt::write_file(fp, "--- a.txt\n+++ b.txt\n" + hunks));
            std::string ignored;
            // With -o the patched text goes to fo and fa is left holding A, so the result can be
            // compared with B.
            ASSERT_EQ(vt::run_capture({"patch", "--quiet", "--force", "-o", fo, fa, fp}, "", &ignored), 0)
                << a << "----\n" << b << "----\n" << hunks;
            EXPECT_EQ(vt::read_file(fo), b) << "iteration " << iter;
        }

        std::string minimal;
        const int code = vt::run_capture({"diff", "--minimal", fa, fb}, "", &minimal);
        // diff exits with 0 when the files are equal and 1 when they differ. Any other code means
        // the run itself failed.
        ASSERT_TRUE(code == 0 || code == 1) << "diff exit code " << code;
        size_t gnu_changes = 0;
        // In diff's normal output, each deleted line starts with '<' and each inserted line with
        // '>'.
        for (const std::string &l : split(minimal))
            if (!l.empty() && (l[0] == '<' || l[0] == '>'))
                gnu_changes++;
        // A truncated result may use more edits than the minimal diff, so only a lower bound is
        // checked in that case.
        if (!d.r->truncated)
            EXPECT_EQ(d.r->nb_deleted + d.r->nb_inserted, gnu_changes) << a << "----\n" << b;
        else
            EXPECT_GE(d.r->nb_deleted + d.r->nb_inserted, gnu_changes);
    }
}
