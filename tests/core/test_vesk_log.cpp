#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "vesk_log.h"

namespace {

const std::regex kLine(R"(\[\d\d:\d\d:\d\d\] [^\n]*\n)");

/* True when the text is a sequence of whole log lines. */
bool whole_lines(const std::string &text)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos || !std::regex_match(text.substr(pos, nl + 1 - pos), kLine))
            return false;
        pos = nl + 1;
    }
    return true;
}

} // namespace

TEST(VeskLog, GenerationsAndTheLineFormat)
{
    vesk_log_init();
    EXPECT_STREQ(vesk_log_text(), "");
    EXPECT_EQ(vesk_log_generation(), 0);
    vesk_log_append("[auth] %s token acquired", "oauth2");
    const std::string one = vesk_log_text();
    EXPECT_TRUE(std::regex_match(one, std::regex(R"(\[\d\d:\d\d:\d\d\] \[auth\] oauth2 token acquired\n)"))) << one;
    EXPECT_EQ(vesk_log_generation(), 1);
    vesk_log_append(nullptr);
    EXPECT_EQ(vesk_log_generation(), 1);
    vesk_log_clear();
    EXPECT_STREQ(vesk_log_text(), "");
    EXPECT_EQ(vesk_log_generation(), 2);
    vesk_log_destroy();
}

TEST(VeskLog, MessagesAreLiteralAndCut)
{
    vesk_log_init();
    vesk_log_append("%s", "100% {{x}} %d");
    std::string text = vesk_log_text();
    EXPECT_EQ(text.substr(11), "100% {{x}} %d\n");

    vesk_log_clear();
    vesk_log_append("%s", std::string(5000, 'a').c_str());
    text = vesk_log_text();
    EXPECT_EQ(text.size(), 11u + VESK_LOG_MAX_MESSAGE + 1u);
    EXPECT_EQ(text.back(), '\n');
    vesk_log_destroy();

    /* An append after the end starts a new text instead of losing the line. */
    vesk_log_append("late");
    EXPECT_EQ(std::string(vesk_log_text()).substr(11), "late\n");
    vesk_log_destroy();
    EXPECT_STREQ(vesk_log_text(), "");
}

TEST(VeskLog, TrimKeepsTheNewerHalfAtALineBoundary)
{
    vesk_log_init();
    /* Lines of exactly 100 bytes, numbered so that the kept part can be checked. */
    int n = 0;
    while (std::string(vesk_log_text()).size() <= VESK_LOG_TRIM_SIZE) {
        char msg[128];
        snprintf(msg, sizeof(msg), "%06d %s", n++, std::string(100 - 11 - 8, 'x').c_str());
        vesk_log_append("%s", msg);
    }
    const size_t before = std::string(vesk_log_text()).size();
    vesk_log_append("the newest line");
    const std::string after = vesk_log_text();
    EXPECT_TRUE(whole_lines(after));
    EXPECT_LT(after.size(), before / 2 + 200);
    EXPECT_GT(after.size(), before / 2 - 200);
    EXPECT_EQ(after.substr(after.size() - 16), "the newest line\n");
    /* The lines kept are the newest ones, in order, the last numbered one included. */
    char last[16];
    snprintf(last, sizeof(last), "%06d ", n - 1);
    EXPECT_NE(after.find(last), std::string::npos);
    EXPECT_EQ(vesk_log_generation(), n + 1);
    vesk_log_destroy();
}

TEST(VeskLog, ConcurrentAppendsAndReadsStayWhole)
{
    vesk_log_init();
    const int kThreads = 4, kLines = 2000;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; t++)
        writers.emplace_back([t] {
            for (int i = 0; i < kLines; i++)
                vesk_log_append("writer %d line %d", t, i);
        });
    bool all_whole = true;
    int reads = 0;
    while (vesk_log_generation() < kThreads * kLines) {
        all_whole = all_whole && whole_lines(vesk_log_text());
        reads++;
    }
    for (std::thread &w : writers)
        w.join();
    EXPECT_TRUE(all_whole);
    const std::string text = vesk_log_text();
    EXPECT_EQ((int)std::count(text.begin(), text.end(), '\n'), kThreads * kLines);
    EXPECT_EQ(vesk_log_generation(), kThreads * kLines);
    vesk_log_destroy();
}

TEST(VeskLog, RedactionHidesCredentialsAndKeepsTheRest)
{
    struct Case {
        const char *line;
        const char *want;
    } cases[] = {
        {"Authorization: Bearer abc.def", "Authorization: Bearer ***"},
        {"authorization: opaque-token", "authorization: ***"},
        {"Proxy-Authorization: Basic dXM6cHc=", "Proxy-Authorization: Basic ***"},
        {"Cookie: a=1; b=2", "Cookie: ***"},
        {"-H 'Cookie: sid=x'\\''y' -H 'X: keep'", "-H 'Cookie: ***' -H 'X: keep'"},
        {"-H \"Authorization: Bearer q\\\"r\" -L", "-H \"Authorization: Bearer ***\" -L"},
        {"GET https://al:pw@h.test/p?q=1", "GET https://***@h.test/p?q=1"},
        {"--proxy http://u:p@proxy:3128 --url http://h/", "--proxy http://***@proxy:3128 --url http://h/"},
        /* credentials composed by the settings block, percent-encoded */
        {"--proxy socks5://v%40u:p%40ss%3Aw%2Frd%25%20x@127.0.0.1:1080 --noproxy '*'",
         "--proxy socks5://***@127.0.0.1:1080 --noproxy '*'"},
        {"curl --digest --user 'bo b:p w' -L", "curl --digest --user '***' -L"},
        {"curl -u bob:pw -L", "curl -u *** -L"},
        {"mail me@host.test about http://h/a@b", "mail me@host.test about http://h/a@b"},
        {"line one\nAuthorization: Bearer t\nline three", "line one\nAuthorization: Bearer ***\nline three"},
    };
    for (const Case &c : cases) {
        char *got = vesk_log_redact(c.line);
        ASSERT_NE(got, nullptr) << c.line;
        EXPECT_STREQ(got, c.want) << c.line;
        free(got);
    }
    EXPECT_EQ(vesk_log_redact(nullptr), nullptr);
}

