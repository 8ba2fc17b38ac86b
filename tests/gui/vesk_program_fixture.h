/* The real desktop client under the test X server, driven from outside: started on a fresh data folder (APPDATA)
 * with httpbin on loopback for the whole suite, its window found, moved to (0, 0) and read back until it shows
 * its first frame; clicks, keys and typing through xdotool; pictures of the window. */
#ifndef VESK_PROGRAM_FIXTURE_H
#define VESK_PROGRAM_FIXTURE_H

#include <gtest/gtest.h>

#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>

#include "draw_probe.h"
#include "gui_env.h"
#include "gui_program.h"
#include "k_platform.h"
#include "peer_process.h"
#include "test_env.h"
#include "x_capture.h"

namespace vt {

using Shot = std::unique_ptr<ALLEGRO_BITMAP, void (*)(ALLEGRO_BITMAP *)>;

constexpr int PROGRAM_WAIT_MS = 20000;

/* True once done() holds, polled every 40 ms; false after ms. */
inline bool wait_until(const std::function<bool()> &done, int ms = PROGRAM_WAIT_MS)
{
    const int64_t deadline = kp_monotonic_ns() + (int64_t)ms * 1000000;
    while (!done()) {
        if (kp_monotonic_ns() > deadline)
            return false;
        poll(nullptr, 0, 40);
    }
    return true;
}

class VeskProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        httpbin_ = new HttpbinPeer();
        start_error_ = httpbin_->start();
    }
    static void TearDownTestSuite()
    {
        delete httpbin_;
        httpbin_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_EQ(start_error_, "");
        ASSERT_TRUE(use_test_x_display()) << "the X server fixture did not start";
        ASSERT_TRUE(gui_init());
        setenv("APPDATA", data.path().c_str(), 1);
    }
    void TearDown() override { vesk.stop(); }

    /* The program's data folder and a file in it ("" when missing). */
    std::string dir() const { return data.path() + "/Vesk"; }
    std::string file(const std::string &rel) const { return read_file(dir() + "/" + rel); }

    /* Starts the program, with this vesk.conf when one is given, and waits for its first frame at (0, 0): the
     * status bar's "Ready" in the dim text colour. */
    void launch(const std::string &config = "")
    {
        if (!config.empty()) {
            ASSERT_EQ(mkdir(dir().c_str(), 0700), 0);
            ASSERT_TRUE(write_file(dir() + "/vesk.conf", config));
        }
        ASSERT_TRUE(vesk.start({VESK_PROGRAM}));
        xid = xdotool({"search", "--sync", "--onlyvisible", "--name", "^Vesk - API Client \\[dev\\]$"});
        ASSERT_NE(xid, "") << "no X window of the program";
        xid = xid.substr(0, xid.find('\n'));
        xdotool({"windowactivate", "--sync", xid});
        xdotool({"windowmove", "--sync", xid, "0", "0"});
        ASSERT_TRUE(capture_until([](ALLEGRO_BITMAP *b) {
            return al_get_bitmap_width(b) == 1280 && count_rgb_near(b, 12, 800 - 28, 60, 24, {110, 115, 130, 255}, 24) > 20;
        }));
    }

    Shot capture() { return Shot(x_capture_window(xid), al_destroy_bitmap); }
    /* Reads the window back until the picture satisfies ready, at most PROGRAM_WAIT_MS; the last picture. */
    Shot capture_until(const std::function<bool(ALLEGRO_BITMAP *)> &ready)
    {
        Shot shot = capture();
        wait_until([&] {
            shot = capture();
            return shot && ready(shot.get());
        });
        return shot;
    }
    /* A left click at window coordinates. */
    void click(int x, int y)
    {
        xdotool({"mousemove", "--window", xid, std::to_string(x), std::to_string(y)});
        xdotool({"click", "1"});
    }
    void type(const std::string &text) { xdotool({"type", "--delay", "4", text}); }
    void key(const std::string &keys) { xdotool({"key", "--clearmodifiers", keys}); }

    static std::string url(const std::string &path) { return httpbin_->base_url() + path; }

    static inline HttpbinPeer *httpbin_ = nullptr;
    static inline std::string start_error_;
    TempDir data;
    GuiProgram vesk;
    std::string xid;
};

} // namespace vt

#endif
