#include <gtest/gtest.h>

#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "../../toolkit/src/k_common_internal.h"
#include "k_common.h"
#include "log_capture.h"
#include "test_env.h"

namespace {

/* The matcher's rules written as plain recursion, the way they read: exponential on hostile patterns, so
 * only fed small inputs, but an independent statement of which of 1, 0 and -2 each case gives. */
int reference_match(const char *t, const char *p, bool nocase)
{
    auto fold = [nocase](unsigned char c) { return nocase ? (unsigned char)toupper(c) : c; };
    for (;;) {
        if (!*p)
            return *t ? 0 : 1;
        if (!*t && *p != '*')
            return -2;
        switch (*p) {
        case '\\':
            if (fold(p[1]) != fold(*t))
                return 0;
            p += 2;
            t++;
            break;
        case '?':
            p++;
            t++;
            break;
        case '*': {
            while (*p == '*')
                p++;
            if (!*p)
                return 1;
            for (; *t; t++) {
                int r = reference_match(t, p, nocase);
                if (r == 1 || r == -2)
                    return r;
            }
            return -2;
        }
        case '[': {
            const char *q = p + 1;
            bool negate = *q == '^';
            if (negate)
                q++;
            bool member = false;
            bool first = true;
            while (first || *q != ']') {
                unsigned char lo = (unsigned char)*q, hi = lo;
                q++;
                if (*q == '-' && q[1] != ']') {
                    hi = (unsigned char)q[1];
                    q += 2;
                }
                if (fold(lo) <= fold((unsigned char)*t) && fold((unsigned char)*t) <= fold(hi))
                    member = true;
                first = false;
            }
            if (member == negate)
                return 0;
            p = q + 1;
            t++;
            break;
        }
        default:
            if (fold((unsigned char)*p) != fold((unsigned char)*t))
                return 0;
            p++;
            t++;
        }
    }
}

/* A random well-formed pattern over a small alphabet: literals, ?, runs of *, escapes and sets. */
std::string random_pattern(std::mt19937 &rng)
{
    static const char letters[] = "abAB./";
    std::string p;
    int tokens = (int)(rng() % 7);
    for (int i = 0; i < tokens; i++) {
        switch (rng() % 8) {
        case 0:
            p += '?';
            break;
        case 1:
        case 2:
            p += std::string(1 + rng() % 2, '*');
            break;
        case 3:
            p += '\\';
            p += letters[rng() % 6];
            break;
        case 4: {
            static const char *sets[] = {"[ab]", "[^a]", "[a-b]", "[A-B]", "[^A-B]", "[]a]", "[a-]", "[.-/]"};
            p += sets[rng() % 8];
            break;
        }
        default:
            p += letters[rng() % 6];
        }
    }
    return p;
}

std::string random_text(std::mt19937 &rng)
{
    static const char letters[] = "abAB./-]";
    std::string t;
    int n = (int)(rng() % 7);
    for (int i = 0; i < n; i++)
        t += letters[rng() % 8];
    return t;
}

std::set<std::string> list_texts(LIST *list)
{
    std::set<std::string> out;
    list_foreach(item, list) out.insert((const char *)item->ptr);
    return out;
}

} // namespace

/* ---- wildcard matching ---- */

TEST(GlobMatch, EdgeCases)
{
    struct Case {
        const char *text, *pattern;
        int exact, nocase;
    };
    const Case cases[] = {
        {"abc", "a?c", 1, 1},
        {"ac", "a?c", -2, -2}, /* the text ends while the pattern wants a c */
        {"bx", "[a-c]x", 1, 1},
        {"dx", "[^a-c]x", 1, 1},
        {"bx", "[^a-c]x", 0, 0},
        {"]", "[]]", 1, 1},
        {"-", "[a-]", 1, 1},
        {"a", "[a-]", 1, 1},
        {"*", "\\*", 1, 1},
        {"a", "\\*", 0, 0},
        {"", "*", 1, 1},
        {"", "**", 1, 1},
        {"", "", 1, 1},
        {"a", "", 0, 0},
        {"ab", "abc", -2, -2},
        {"a.txt", "*.TXT", -2, 1}, /* from a star only "matches" or "ran out" come back */
        {"A.TXT", "a.txt", 0, 1},
        {"b", "[A-C]", 0, 1},
        {"dir/s/b.txt", "*", 1, 1}, /* * also takes the slash */
        {"abc", "*bcd", -2, -2},
        {"b", "a*", 0, 0},
        {"", "*a", -2, -2},
        {"abab", "*ab", 1, 1},
        {"x/y.c", "*/*.c", 1, 1},
        /* Out of the contract as written, answered without reading past the pattern: no match. */
        {"a", "[abc", 0, 0},
        {"", "[abc", -2, -2},
        {"ab", "a\\", 0, 0},
        {"xa", "*[abc", -2, -2},
        {"x", "*\\", -2, -2},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(str_glob_match(c.text, c.pattern), c.exact) << c.text << " ~ " << c.pattern;
        EXPECT_EQ(str_glob_match_nocase(c.text, c.pattern), c.nocase) << c.text << " ~i " << c.pattern;
    }
    vt::LogCapture log;
    EXPECT_EQ(str_glob_match(NULL, "*"), 0);
    EXPECT_EQ(str_glob_match_nocase("a", NULL), 0);
    EXPECT_TRUE(log.contains("if( !(text) ) assert"));
}

TEST(GlobMatch, AgreesWithTheRulesAndWithFnmatchOnRandomPatterns)
{
    std::mt19937 rng(2024);
    int matches = 0;
    for (int i = 0; i < 20000; i++) {
        const std::string p = random_pattern(rng), t = random_text(rng);
        const int exact = str_glob_match(t.c_str(), p.c_str());
        const int nocase = str_glob_match_nocase(t.c_str(), p.c_str());
        ASSERT_EQ(exact, reference_match(t.c_str(), p.c_str(), false)) << t << " ~ " << p;
        ASSERT_EQ(nocase, reference_match(t.c_str(), p.c_str(), true)) << t << " ~i " << p;
        /* The C library's matcher agrees on what is a match (its negation and escapes read alike here). */
        ASSERT_EQ(exact == 1, fnmatch(p.c_str(), t.c_str(), 0) == 0) << t << " ~ " << p;
        ASSERT_EQ(nocase == 1, fnmatch(p.c_str(), t.c_str(), FNM_CASEFOLD) == 0) << t << " ~i " << p;
        matches += exact == 1;
    }
    EXPECT_GT(matches, 1000); /* the generator reaches matches, not only refusals */
}

TEST(GlobMatch, HostilePatternsCostAtMostTheProductOfTheLengths)
{
    /* Each star tried at every position would take about n^k steps; moving only the last star keeps the
     * number of token tests within n * m. */
    const std::string text(2000, 'a');
    struct Hostile {
        std::string pattern;
        int expected;
    };
    std::string stars_a, stars_q, sets;
    for (int i = 0; i < 30; i++) {
        stars_a += "*a";
        stars_q += "*?";
        sets += "*[ab]";
    }
    const Hostile hostile[] = {
        {stars_a + "*b", -2},
        {stars_q + "b", -2},
        {sets + "*c*", -2},
        {stars_a, 1},
    };
    for (const Hostile &h : hostile) {
        _k_glob_token_tests = 0;
        EXPECT_EQ(str_glob_match(text.c_str(), h.pattern.c_str()), h.expected) << h.pattern;
        EXPECT_LE(_k_glob_token_tests, (text.size() + 1) * (h.pattern.size() + 1)) << h.pattern;
        _k_glob_token_tests = 0;
        EXPECT_EQ(str_glob_match_nocase(text.c_str(), h.pattern.c_str()), h.expected) << h.pattern;
        EXPECT_LE(_k_glob_token_tests, (text.size() + 1) * (h.pattern.size() + 1)) << h.pattern;
    }
}

/* ---- directory listing ---- */

TEST(ScanDir, RecursionPatternsAndModes)
{
    vt::TempDir tmp;
    const std::string d = tmp.path();
    ASSERT_TRUE(vt::write_tree(d, {{"a.txt", "1"}, {"s/", ""}, {"s/b.txt", "2"}, {"s/c.log", "3"}, {"s/t/", ""},
                                   {"s/t/d.TXT", "4"}}));

    LIST *all = new_generic_list(0);
    EXPECT_EQ(scan_dir(d.c_str(), all, 1), TRUE);
    EXPECT_EQ(list_texts(all), (std::set<std::string>{d + "/a.txt", d + "/s/b.txt", d + "/s/c.log",
                                                       d + "/s/t/d.TXT"}));
    /* A subfolder's files come in one run, where the subfolder itself was met. */
    std::vector<std::string> order;
    list_foreach(item, all) order.push_back((const char *)item->ptr);
    size_t first_s = 0;
    while (first_s < order.size() && order[first_s].rfind(d + "/s/", 0) != 0)
        first_s++;
    for (size_t i = first_s; i < first_s + 3 && i < order.size(); i++)
        EXPECT_EQ(order[i].rfind(d + "/s/", 0), 0u) << order[i];
    list_destroy(&all);

    LIST *top = new_generic_list(0);
    EXPECT_EQ(scan_dir(d.c_str(), top, 0), TRUE);
    EXPECT_EQ(list_texts(top), (std::set<std::string>{d + "/a.txt"}));
    list_destroy(&top);

    /* The pattern sees the whole path and ignores case. */
    LIST *txt = new_generic_list(0);
    EXPECT_EQ(scan_dir_ex(d.c_str(), "*.TXT", txt, 1, 0), TRUE);
    EXPECT_EQ(list_texts(txt), (std::set<std::string>{d + "/a.txt", d + "/s/b.txt", d + "/s/t/d.TXT"}));
    list_destroy(&txt);
    LIST *none = new_generic_list(0);
    EXPECT_EQ(scan_dir_ex(d.c_str(), "a*", none, 1, 0), TRUE);
    EXPECT_EQ(none->nb_items, 0u);

    /* Mode 1 hands out K_STRs; any other mode lists nothing. */
    LIST *kstrs = new_generic_list(0);
    EXPECT_EQ(scan_dir_ex(d.c_str(), "*/s/*", kstrs, 1, 1), TRUE);
    std::set<std::string> names;
    list_foreach(item, kstrs)
    {
        const K_STR *s = (const K_STR *)item->ptr;
        EXPECT_EQ(item->destroy_func, free_kstr_ptr);
        names.insert(std::string(s->data, s->written));
    }
    EXPECT_EQ(names, (std::set<std::string>{d + "/s/b.txt", d + "/s/c.log", d + "/s/t/d.TXT"}));
    list_destroy(&kstrs);
    EXPECT_EQ(scan_dir_ex(d.c_str(), "*", none, 1, 2), TRUE);
    EXPECT_EQ(none->nb_items, 0u);

    /* A bounded list keeps what fits. */
    LIST *one = new_generic_list(1);
    EXPECT_EQ(scan_dir(d.c_str(), one, 1), TRUE);
    EXPECT_EQ(one->nb_items, 1u);
    list_destroy(&one);

    vt::LogCapture log;
    EXPECT_EQ(scan_dir(d.c_str(), NULL, 1), FALSE);
    EXPECT_EQ(log.text(), "");
    const std::string missing = d + "/missing";
    EXPECT_EQ(scan_dir(missing.c_str(), none, 1), FALSE);
    EXPECT_TRUE(log.contains("cannot open directory: " + missing));
    list_destroy(&none);
}

TEST(ScanDir, LinksLoopsAndLargeFiles)
{
    vt::TempDir tmp;
    const std::string d = tmp.path();
    ASSERT_TRUE(vt::write_tree(d, {{"a.txt", "1"}, {"s/", ""}}));
    /* A link back to an ancestor would recurse without end if followed; a linked file is listed. */
    ASSERT_EQ(symlink("..", (d + "/s/up").c_str()), 0);
    ASSERT_EQ(symlink("../a.txt", (d + "/s/same.txt").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (d + "/s/dangling").c_str()), 0);
    /* A sparse file past 2 GiB: its size no longer fits 32 bits, and it is listed all the same. */
    int fd = open((d + "/s/big.bin").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, (off_t)3 << 30), 0);
    close(fd);

    LIST *all = new_generic_list(0);
    EXPECT_EQ(scan_dir(d.c_str(), all, 1), TRUE);
    EXPECT_EQ(list_texts(all), (std::set<std::string>{d + "/a.txt", d + "/s/same.txt", d + "/s/big.bin"}));
    list_destroy(&all);

    /* An unreadable subfolder is reported and the scan goes on. */
    if (geteuid() != 0) {
        ASSERT_TRUE(vt::write_tree(d, {{"locked/", ""}}));
        chmod((d + "/locked").c_str(), 0);
        vt::LogCapture log;
        LIST *rest = new_generic_list(0);
        EXPECT_EQ(scan_dir(d.c_str(), rest, 1), TRUE);
        EXPECT_TRUE(log.contains("returned FALSE !"));
        EXPECT_EQ(rest->nb_items, 3u);
        list_destroy(&rest);
        chmod((d + "/locked").c_str(), 0700);
    }
}
