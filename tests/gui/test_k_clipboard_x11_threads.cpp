/* The clipboard's selection server from several threads at once, while another X client reads what it serves:
 * a program with no display library in it, so that the thread sanitizer can run it. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "k_clipboard.h"
#include "run_capture.h"
#include "test_env.h"
#include "x_requestor.h"

namespace {

std::string xclip_read(const std::string &selection, const std::string &type = "UTF8_STRING", int wait_ms = 20000)
{
    std::string out;
    vt::run_capture({"xclip", "-o", "-selection", selection, "-t", type}, "", &out, wait_ms);
    return out;
}

std::string pattern(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = (char)('a' + (i * 7 + seed) % 26);
    return s;
}

class ClipboardThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vt::use_test_x_display()) << "the X server fixture did not start";
        ASSERT_EQ(k_clipboard_available(), 1);
    }
    void TearDown() override { k_clipboard_shutdown(); }
};

TEST_F(ClipboardThreads, SettersAndReadersOnSeveralThreadsWhileAnotherProgramReads)
{
    constexpr int ROUNDS = 40;
    const std::string big = pattern(3u << 20, 1);
    std::vector<std::thread> threads;
    threads.emplace_back([] {
        for (int i = 0; i < ROUNDS; i++)
            EXPECT_EQ(k_clipboard_set(K_CLIPBOARD_CLIPBOARD, ("text " + std::to_string(i)).c_str()), 0);
    });
    threads.emplace_back([&big] {
        for (int i = 0; i < ROUNDS / 4; i++)
            EXPECT_EQ(k_clipboard_set_mime(K_CLIPBOARD_PRIMARY, "application/octet-stream", big.data(), big.size()), 0);
    });
    threads.emplace_back([] {
        for (int i = 0; i < ROUNDS; i++)
            free(k_clipboard_get(i % 2 ? K_CLIPBOARD_PRIMARY : K_CLIPBOARD_CLIPBOARD));
    });
    /* Another program reads both selections, a large payload in pieces among them, while they change. */
    for (int i = 0; i < 4; i++) {
        xclip_read("clipboard");
        xclip_read("primary", "application/octet-stream");
    }
    for (std::thread &t : threads)
        t.join();

    ASSERT_EQ(k_clipboard_set(K_CLIPBOARD_CLIPBOARD, "settled"), 0);
    EXPECT_EQ(xclip_read("clipboard"), "settled");
    EXPECT_TRUE(xclip_read("primary", "application/octet-stream") == big);
}

/* A selection taken again and again, each text twice in a row (the second take holds the same text), while another
 * program keeps asking for it, at the current time and at the X server's time of the moment it asks (which may
 * fall between two takes): every answer is the text of a take that was done before the question or begun before
 * the answer, never a refusal or nothing. After each take comes a quiet moment, until a question asked after it
 * has its answer: a question the selection server left unseen then waits for nothing else to wake it. */
TEST_F(ClipboardThreads, ASelectionTakenAgainWhileAnotherProgramAsksAnswersTheOldOrTheNewText)
{
    constexpr int TAKES = 200;
    constexpr int MAX_READS = 4000;
    constexpr int MAX_FAILURES = 3;
    constexpr auto TIME_LIMIT = std::chrono::seconds(60);
    struct Case {
        int selection;
        const char *atom;
        const char *xclip_name;
    };
    const Case cases[] = {{K_CLIPBOARD_CLIPBOARD, "CLIPBOARD", "clipboard"},
                          {K_CLIPBOARD_PRIMARY, "PRIMARY", "primary"}};
    const auto text = [](int take) { return "take " + std::to_string(take / 2); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.atom);
        vt::XRequestor reader;
        ASSERT_NE(reader.d, nullptr);
        ASSERT_EQ(k_clipboard_set(c.selection, text(0).c_str()), 0);
        const auto deadline = std::chrono::steady_clock::now() + TIME_LIMIT;
        /* The number of takes begun and of takes done. */
        std::atomic<int> begun{1}, done{1};
        std::atomic<bool> taking{true};
        std::mutex mu;
        std::condition_variable answered;
        int answers = 0;
        bool reading = true;
        std::thread taker([&] {
            for (int i = 1; i < TAKES; i++) {
                begun.store(i + 1);
                EXPECT_EQ(k_clipboard_set(c.selection, text(i).c_str()), 0);
                done.store(i + 1);
                std::unique_lock<std::mutex> lock(mu);
                const int seen = answers;
                /* The answer in flight may be to a question asked before the take: the one after it is not. */
                if (!answered.wait_until(lock, deadline, [&] { return answers >= seen + 2 || !reading; }) ||
                    !reading)
                    break;
            }
            taking.store(false);
        });
        int reads = 0, failures = 0, stamped = 0;
        for (; taking.load() && reads < MAX_READS && failures < MAX_FAILURES &&
               std::chrono::steady_clock::now() < deadline;
             reads++) {
            const int before = done.load();
            const Time when = reads % 2 ? reader.server_time() : CurrentTime;
            stamped += when != CurrentTime;
            Atom type = None;
            std::string got;
            const bool ok = reader.ask(c.atom, "UTF8_STRING", when, &type, &got);
            const int after = begun.load();
            {
                std::lock_guard<std::mutex> lock(mu);
                answers++;
            }
            answered.notify_all();
            bool known = false;
            for (int k = before - 1; k < after && !known; k++)
                known = got == text(k);
            if (!ok || !known) {
                failures++;
                ADD_FAILURE() << (ok ? "answered \"" + got + "\"" : std::string("refused or left unanswered"))
                              << " at time " << when << " between take " << before << " done and take " << after
                              << " begun";
            }
        }
        {
            std::lock_guard<std::mutex> lock(mu);
            reading = false;
        }
        answered.notify_all();
        taker.join();
        EXPECT_GT(stamped, 0) << "no question at a time of the X server's";
        EXPECT_EQ(xclip_read(c.xclip_name), text(done.load() - 1));
    }
}

/* A reader left waiting for the next piece of a transfer the shut-down ended is given up on after a while. */
TEST_F(ClipboardThreads, AShutDownWhileAnotherProgramReadsAndTheNextUseStartsAgain)
{
    const std::string big = pattern(8u << 20, 2);
    ASSERT_EQ(k_clipboard_set_mime(K_CLIPBOARD_CLIPBOARD, "application/octet-stream", big.data(), big.size()), 0);
    std::thread reader([] { xclip_read("clipboard", "application/octet-stream", 3000); });
    k_clipboard_shutdown();
    reader.join();

    ASSERT_EQ(k_clipboard_available(), 1);
    ASSERT_EQ(k_clipboard_set(K_CLIPBOARD_CLIPBOARD, "again"), 0);
    EXPECT_EQ(xclip_read("clipboard"), "again");
    char *text = k_clipboard_get(K_CLIPBOARD_CLIPBOARD);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "again");
    free(text);
}

} // namespace
