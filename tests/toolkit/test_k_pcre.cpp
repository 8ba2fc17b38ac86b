/*
 * Tests the K_PCRE wrapper around PCRE2: compiling, plain and capturing matches, global
 * replacement, the match limit, deletion and use of one compiled object from several threads.
 * Compile failures and broken preconditions return NULL or 0 and write a log line, which
 * vt::LogCapture collects so the tests can check its text. kpcre_match_capture stores its captures
 * in the object's captured and match_list fields until the next successful capture or
 * kpcre_clean_match. kpcre_match and kpcre_replace leave those fields alone. Every object from
 * kpcre_new is released with kpcre_delete, and every K_STR result with free_kstr.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "k_pcre.h"
#include "log_capture.h"

namespace {

// Copies the first re->captured entries of match_list into strings, so a whole capture set can be
// compared in one assertion.
std::vector<std::string> captures(const K_PCRE *re)
{
    std::vector<std::string> out;
    for (int i = 0; i < re->captured; i++)
        out.push_back((const char *)re->match_list[i]);
    return out;
}

// Runs kpcre_replace once and returns its text. The markers "<no pattern>" and "<NULL>" make a
// failed compile or a failed replace show up as a plain mismatch in the expected text.
std::string replaced(const char *pattern, const std::string &subject, const char *replacement, int options = 0)
{
    K_PCRE *re = kpcre_new(pattern, options);
    EXPECT_NE(re, nullptr) << pattern;
    if (!re)
        return "<no pattern>";
    // The size is passed explicitly, so bytes after an embedded NUL in the subject are replaced
    // too.
    K_STR *out = kpcre_replace(re, subject.data(), subject.size(), replacement);
    std::string result = out ? std::string(out->data, out->written) : "<NULL>";
    if (out)
        free_kstr(&out);
    kpcre_delete(&re);
    return result;
}

} // namespace

TEST(Pcre, CompileErrorsNameTheOffset)
{
    vt::LogCapture log;
    EXPECT_EQ(kpcre_new("(ab", 0), nullptr);
    // The offset is 3 for "(ab" because the missing parenthesis is found at the end of the
    // three-byte pattern.
    EXPECT_TRUE(log.contains("pcre2 compilation of (ab failed at offset 3 : missing closing parenthesis"))
        << log.text();
    EXPECT_EQ(kpcre_new("a{2,1}", 0), nullptr);
    EXPECT_TRUE(log.contains("pcre2 compilation of a{2,1} failed at offset"));
    // A NULL pattern is refused by the precondition check, whose line names the failed condition.
    EXPECT_EQ(kpcre_new(NULL, 0), nullptr);
    EXPECT_TRUE(log.contains("if( !(str) ) assert"));
}

TEST(Pcre, MatchesFollowPcre2Semantics)
{
    struct Case {
        const char *pattern;
        int options;
        const char *subject;
        int expected;
    } cases[] = {
        {"the quick brown fox", 0, "What do you know about the quick brown fox?", 1},
        {"the quick brown fox", 0, "The quick brown FOX", 0},
        {"the quick brown fox", PCRE2_CASELESS, "The quick brown FOX", 1},
        {"^abc$", 0, "abc\n", 1}, /* $ also matches before a final newline */
        {"^abc$", PCRE2_DOLLAR_ENDONLY, "abc\n", 0},
        {"^b", 0, "a\nb", 0},
        {"^b", PCRE2_MULTILINE, "a\nb", 1},
        {"a.c", 0, "a\nc", 0},
        {"a.c", PCRE2_DOTALL, "a\nc", 1},
        {"a(?=b)", 0, "ac", 0},
        {"a(?!b)", 0, "ab ac", 1},
        {"(?<=x)y", 0, "xy", 1},
        {"(a)\\1", 0, "aa", 1},
        {"(a)\\1", 0, "ab", 0},
        {"^(?:a|ab)c$", 0, "abc", 1},
        {"x{2,3}", 0, "x", 0},
        {"\\bcat\\b", 0, "concat", 0},
        {"\\bcat\\b", 0, "a cat!", 1},
        {"^\\d{3}-\\d{4}$", 0, "555-1234", 1},
        {"^\\w+$", 0, "caf\xc3\xa9", 0},
        {"^\\w+$", PCRE2_UTF | PCRE2_UCP, "caf\xc3\xa9", 1},
        {"^.$", PCRE2_UTF, "\xc3\xa9", 1},
        {"^.$", 0, "\xc3\xa9", 0},
        {"(?<year>\\d{4})-(?P=year)", 0, "2024-2024", 1},
        {"a b", PCRE2_EXTENDED, "ab", 1},
        {"", 0, "", 1},
    };
    // Both the plain and the capturing call must give the same verdict on every case.
    for (const auto &c : cases) {
        K_PCRE *re = kpcre_new(c.pattern, c.options);
        ASSERT_NE(re, nullptr) << c.pattern;
        EXPECT_EQ(kpcre_match(c.subject, re), c.expected) << c.pattern << " on " << c.subject;
        EXPECT_EQ(kpcre_match_capture(c.subject, re), c.expected) << c.pattern << " on " << c.subject;
        kpcre_delete(&re);
    }
}

TEST(Pcre, CapturesStayUntilTheNextMatchOrAClean)
{
    K_PCRE *re = kpcre_new("(\\d+)-(\\d+)", 0);
    ASSERT_NE(re, nullptr);
    EXPECT_EQ(re->captured, 0);
    EXPECT_EQ(re->match_list, nullptr);
    // Group 0 is the whole match "12-345", followed by groups 1 and 2.
    EXPECT_EQ(kpcre_match_capture("x 12-345 y", re), 1);
    EXPECT_EQ(captures(re), (std::vector<std::string>{"12-345", "12", "345"}));
    // match_list holds one more entry than captured, and that last entry is NULL.
    EXPECT_EQ(re->match_list[3], nullptr);

    /* A failed match leaves the last captures; kpcre_match never touches them. */
    EXPECT_EQ(kpcre_match_capture("no digits", re), 0);
    EXPECT_EQ(captures(re), (std::vector<std::string>{"12-345", "12", "345"}));
    EXPECT_EQ(kpcre_match("1-2", re), 1);
    EXPECT_EQ(captures(re), (std::vector<std::string>{"12-345", "12", "345"}));

    EXPECT_EQ(kpcre_match_capture("7-8", re), 1);
    EXPECT_EQ(captures(re), (std::vector<std::string>{"7-8", "7", "8"}));
    EXPECT_EQ(kpcre_clean_match(re), 1);
    EXPECT_EQ(re->captured, 0);
    EXPECT_EQ(re->match_list, nullptr);
    kpcre_delete(&re);

    /* Groups that took no part are empty texts, up to the highest that did. */
    re = kpcre_new("(a)|(b)(c)?", 0);
    ASSERT_NE(re, nullptr);
    EXPECT_EQ(kpcre_match_capture("xb", re), 1);
    EXPECT_EQ(captures(re), (std::vector<std::string>{"b", "", "b"}));
    kpcre_delete(&re);

    vt::LogCapture log;
    EXPECT_EQ(kpcre_clean_match(NULL), 0);
    // re is NULL here, because kpcre_delete cleared it. The NULL subject is what the logged
    // precondition line names.
    EXPECT_EQ(kpcre_match_capture(NULL, re), 0);
    EXPECT_TRUE(log.contains("if( !(str) ) assert"));
}

TEST(Pcre, ReplaceEveryMatch)
{
    // Each of the two matches in "xx" turns into 100 bytes, so the 2-byte subject becomes 200
    // bytes.
    const std::string long_replacement(100, 'y');
    struct Case {
        const char *pattern;
        std::string subject;
        const char *replacement;
        std::string expected;
    } cases[] = {
        {"a", "aaaa", "bb", "bbbbbbbb"},
        {"nothing", "left as it is", "x", "left as it is"},
        {"(\\w+)@(\\w+)", "mail bob@host now", "$2 at $1", "mail host at bob now"},
        {"\\s+", " a  b\t\tc ", "_", "_a_b_c_"},
        {"^", "line", ">", ">line"},
        /* Growth far past the first buffer takes the second attempt. */
        {"x", "xx", long_replacement.c_str(), std::string(200, 'y')},
        {"", "", "e", "e"},
        /* Bytes after a NUL are subject too. */
        {"b", std::string("a\0b", 3), "c", std::string("a\0c", 3)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(replaced(c.pattern, c.subject, c.replacement), c.expected) << c.pattern;

    /* Exactly len bytes are searched, whatever follows them. */
    K_PCRE *re = kpcre_new("b", 0);
    ASSERT_NE(re, nullptr);
    // With a length of 2 only "ab" is searched and copied, so the trailing "ab" is absent from the
    // result.
    K_STR *out = kpcre_replace(re, "abab", 2, "X");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out->data, out->written), "aX");
    free_kstr(&out);

    vt::LogCapture log;
    // Pattern "b" has no group 9, so PCRE2 rejects the replacement and the whole call returns
    // NULL.
    EXPECT_EQ(kpcre_replace(re, "abc", 3, "$9"), nullptr);
    EXPECT_TRUE(log.contains("PCRE2 error -49: unknown substring")) << log.text();
    EXPECT_EQ(kpcre_replace(re, NULL, 3, "x"), nullptr);
    EXPECT_TRUE(log.contains("if( !(subject) ) assert"));
    EXPECT_EQ(kpcre_replace(re, "abc", 3, NULL), nullptr);
    EXPECT_TRUE(log.contains("if( !(replacement) ) assert"));
    kpcre_delete(&re);
}

TEST(Pcre, CatastrophicBacktrackingStopsAtTheMatchLimit)
{
    /* Nested repeats over a subject that almost matches: billions of paths, cut off by PCRE2's match limit
     * (ten million steps) into "no match" rather than running on. */
    K_PCRE *re = kpcre_new("^(a+)+$", 0);
    ASSERT_NE(re, nullptr);
    // The final 'b' makes the anchored match fail only after every way of splitting the 64 'a's
    // has been tried.
    const std::string subject = std::string(64, 'a') + "b";
    vt::LogCapture log;
    EXPECT_EQ(kpcre_match(subject.c_str(), re), 0);
    EXPECT_TRUE(log.contains("match limit exceeded")) << log.text();
    log.clear();
    // The capturing call reaches the same limit, but it logs a different text.
    EXPECT_EQ(kpcre_match_capture(subject.c_str(), re), 0);
    EXPECT_TRUE(log.contains("Unknown error"));
    // The object stays usable after hitting the limit, and a subject without the 'b' matches.
    EXPECT_EQ(kpcre_match((std::string(64, 'a')).c_str(), re), 1);
    kpcre_delete(&re);
}

TEST(Pcre, DeleteClearsThePointerOnce)
{
    K_PCRE *re = kpcre_new("(x)", 0);
    ASSERT_NE(re, nullptr);
    EXPECT_EQ(kpcre_delete(&re), 1);
    EXPECT_EQ(re, nullptr);
    vt::LogCapture log;
    // The first delete set re to NULL, so a second delete is refused and logged instead of freeing
    // twice.
    EXPECT_EQ(kpcre_delete(&re), 0);
    EXPECT_TRUE(log.contains("if( !(pcre && (*pcre)) ) assert"));
    EXPECT_EQ(kpcre_delete(NULL), 0);

    /* With captures held, everything goes (the leak check of the checked build watches). */
    re = kpcre_new("(x)(y)", 0);
    ASSERT_NE(re, nullptr);
    EXPECT_EQ(kpcre_match_capture("xy", re), 1);
    EXPECT_EQ(kpcre_delete(&re), 1);
}

TEST(Pcre, SharedObjectAcrossThreads)
{
    /* Matching and replacing use their own match data; capturing takes the write lock. */
    K_PCRE *re = kpcre_new("(\\d+)", 0);
    ASSERT_NE(re, nullptr);
    std::vector<std::thread> threads;
    // Each thread counts only into its own slot, so the counters need no lock.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([re, t, &failures] {
            for (int i = 0; i < 300; i++) {
                // For t=2 and i=5 the subject is "n2005", and the replacement must give "n<2005>".
                const std::string subject = "n" + std::to_string(t * 1000 + i);
                if (kpcre_match(subject.c_str(), re) != 1 || kpcre_match("none", re) != 0)
                    failures[t]++;
                K_STR *out = kpcre_replace(re, subject.data(), subject.size(), "<$1>");
                if (!out || std::string(out->data, out->written) != "n<" + subject.substr(1) + ">")
                    failures[t]++;
                if (out)
                    free_kstr(&out);
                if (kpcre_match_capture(subject.c_str(), re) != 1)
                    failures[t]++;
                // Clearing at i = 0, 50, …, 250 races with the capturing calls of the other
                // threads, which the write lock has to serialise.
                if (i % 50 == 0)
                    kpcre_clean_match(re);
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(failures, (std::vector<int>{0, 0, 0, 0}));
    kpcre_delete(&re);
}
