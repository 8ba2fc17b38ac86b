/* The clipboard's selection server from several threads at once, while another X client reads what it serves:
 * a program with no display library in it, so that the thread sanitizer can run it. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "k_clipboard.h"
#include "run_capture.h"
#include "test_env.h"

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
