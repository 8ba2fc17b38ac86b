/* The desktop client itself under the test X server, driven from outside as a user would: the real program
 * started on a fresh data folder (a vesk.conf can be put there first), its window read back from the X server,
 * and real pointer and key input through xdotool. Coordinates are the program window's own. */
#ifndef VESK_PROGRAM_FIXTURE_H
#define VESK_PROGRAM_FIXTURE_H

#include <gtest/gtest.h>

#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "draw_probe.h"
#include "gui_env.h"
#include "gui_program.h"
#include "k_platform.h"
#include "peer_process.h"
#include "run_capture.h"
#include "test_env.h"
#include "x_capture.h"

namespace vt {

using Shot = std::unique_ptr<ALLEGRO_BITMAP, void (*)(ALLEGRO_BITMAP *)>;

/* Colours of the first theme ("Dark") that the probes look for. */
const Rgba DARK_TEXT = {220, 223, 228, 255};
const Rgba DARK_TEXT_DIM = {110, 115, 130, 255};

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

/* A stand-in for the desktop's opener (xdg-open), first on PATH from install() for as long as it lives: it
 * records each path it is given, one a line, in record(), and ends with the code in its "code" file (0 without). */
class OpenerStandIn {
public:
    bool install()
    {
        if (!write_file(dir.file("xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record() + "'\nexit $(cat '" +
                                                  file("code") + "' 2>/dev/null || echo 0)\n") ||
            chmod(dir.file("xdg-open").c_str(), 0700) != 0)
            return false;
        const char *old = getenv("PATH");
        path.reset(new ScopedEnv("PATH", (dir.path() + ":" + (old ? old : "")).c_str()));
        return true;
    }
    std::string record() const { return dir.file("opened"); }
    std::string file(const std::string &name) const { return dir.file(name); }

private:
    TempDir dir;
    std::unique_ptr<ScopedEnv> path;
};

class VeskProgramTest : public ::testing::Test {
protected:
    static constexpr int WAIT_MS = PROGRAM_WAIT_MS;

    void SetUp() override
    {
        ASSERT_TRUE(use_test_x_display()) << "the X server fixture did not start";
        ASSERT_TRUE(gui_init());
        setenv("APPDATA", data.path().c_str(), 1);
        /* The native file chooser's toolkit keeps its settings in memory: there is no session bus here. */
        setenv("GSETTINGS_BACKEND", "memory", 1);
    }
    void TearDown() override { vesk.stop(); }

    std::string conf_path() const { return data.path() + "/Vesk/vesk.conf"; }
    /* The program's data folder and a file in it ("" when missing). */
    std::string dir() const { return data.path() + "/Vesk"; }
    std::string file(const std::string &rel) const { return read_file(dir() + "/" + rel); }
    /* Whether the running program has a file whose path holds `part` mapped (a shared library it loaded). */
    bool maps_file(const std::string &part) const
    {
        return read_file("/proc/" + std::to_string(vesk.pid()) + "/maps").find(part) != std::string::npos;
    }
    /* Writes the configuration the next start reads. */
    bool write_conf(const std::string &json)
    {
        return write_tree(data.path(), {{"Vesk/", ""}, {"Vesk/vesk.conf", json}});
    }

    /* Starts the program and waits for its window at (0, 0) with "Ready" in the status bar. */
    void launch()
    {
        vesk.stop(); /* a run that quit before: its output pipe is closed */
        ASSERT_TRUE(vesk.start({VESK_PROGRAM}, capture_errors));
        xid = xdotool({"search", "--sync", "--onlyvisible", "--name", "^Vesk - API Client \\[dev\\]$"});
        ASSERT_NE(xid, "") << "no X window of the program";
        xid = xid.substr(0, xid.find('\n'));
        xdotool({"windowactivate", "--sync", xid});
        xdotool({"windowmove", "--sync", xid, "0", "0"});
        ASSERT_TRUE(wait_picture([](ALLEGRO_BITMAP *b) {
            return al_get_bitmap_width(b) == 1280 && count_rgb_near(b, 12, 800 - 28, 60, 24, DARK_TEXT_DIM, 24) > 20;
        })) << "no first frame";
    }
    /* Starts the program on this vesk.conf. */
    void launch(const std::string &config)
    {
        ASSERT_TRUE(write_conf(config));
        launch();
    }
    /* Answers the quit question with Y; the exit code, -2 when the program still runs after the wait. */
    int quit()
    {
        xdotool({"key", "--window", xid, "alt+F4"});
        poll(nullptr, 0, 300);
        xdotool({"key", "--window", xid, "y"});
        return vesk.wait_exit(WAIT_MS);
    }

    Shot capture() { return Shot(x_capture_window(xid), al_destroy_bitmap); }
    /* Reads the window back until the condition holds on a picture, at most wait_ms: the last picture. */
    Shot capture_until(const std::function<bool(ALLEGRO_BITMAP *)> &ready, int wait_ms = WAIT_MS)
    {
        const int64_t deadline = kp_monotonic_ns() + (int64_t)wait_ms * 1000000;
        Shot shot = capture();
        while (!(shot && ready(shot.get())) && kp_monotonic_ns() < deadline) {
            poll(nullptr, 0, 40);
            shot = capture();
        }
        return shot;
    }
    bool wait_picture(const std::function<bool(ALLEGRO_BITMAP *)> &ready, int wait_ms = WAIT_MS)
    {
        Shot shot = capture_until(ready, wait_ms);
        return shot && ready(shot.get());
    }
    /* Waits for a condition outside the program (a file, a peer's record); false after the wait. */
    static bool wait_for(const std::function<bool()> &done, int wait_ms = WAIT_MS) { return wait_until(done, wait_ms); }
    void save(const std::string &name)
    {
        Shot shot = capture();
        ASSERT_TRUE(shot);
        save_screenshot(shot.get(), name);
    }

    void move(int x, int y) { xdotool({"mousemove", "--window", xid, std::to_string(x), std::to_string(y)}); }
    /* The pointer over the empty strip right of the editor's tabs, where nothing hovers or shows a tooltip. */
    void rest_pointer() { move(1000, 84); }
    void click(int x, int y)
    {
        move(x, y);
        xdotool({"click", "1"});
    }
    /* Wheel steps over a point: negative up, positive down. */
    void wheel(int x, int y, int steps)
    {
        move(x, y);
        xdotool({"click", "--repeat", std::to_string(steps < 0 ? -steps : steps), "--delay", "30",
                 steps < 0 ? "4" : "5"});
    }
    void type(const std::string &text) { xdotool({"type", "--delay", "4", text}); }
    void key(const std::string &name) { xdotool({"key", "--clearmodifiers", name}); }
    /* Replaces the text of the field under the point. */
    void retype(int x, int y, const std::string &text)
    {
        click(x, y);
        key("ctrl+a");
        key("BackSpace");
        type(text);
    }

    /* The id of a visible window of that title (a regular expression), "" when none. */
    static std::string find_window(const std::string &title)
    {
        const std::string found = xdotool({"search", "--onlyvisible", "--name", title});
        return found.substr(0, found.find('\n'));
    }
    /* Answers the native file chooser of that title, once it is up, by typing the path into its location
     * field; waits until it has gone. A chooser that is mapped but not yet taking keys gets the path again. */
    void choose_file(const std::string &title, const std::string &path)
    {
        std::string chooser;
        ASSERT_TRUE(wait_for([&] { return !(chooser = find_window(title)).empty(); })) << "no chooser " << title;
        for (int attempt = 0; attempt < 4; attempt++) {
            poll(nullptr, 0, 500);
            xdotool({"windowactivate", "--sync", chooser});
            key("ctrl+l");
            type(path);
            key("Return");
            if (wait_for([&] { return find_window(title).empty(); }, 4000))
                return;
        }
        FAIL() << "the chooser " << title << " stayed";
    }
    /* curl's exit code for the URL; the answer's head and body in *answer. */
    static int curl(const std::vector<std::string> &args, std::string *answer)
    {
        std::vector<std::string> argv = {"curl", "-s", "-i", "--max-time", "5"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_capture(argv, "", answer, 10000);
    }

    /* Pixels near a colour in a rectangle of the picture. */
    static int count_near(ALLEGRO_BITMAP *b, int x, int y, int w, int h, Rgba want, int tol = 24)
    {
        return count_rgb_near(b, x, y, w, h, want, tol);
    }
    /* Share of the pixels of a rectangle that two pictures have alike: near 1 when nothing was drawn over it. */
    static double alike(ALLEGRO_BITMAP *a, ALLEGRO_BITMAP *b, int x, int y, int w, int h)
    {
        int same = 0;
        for (int j = y; j < y + h; j++)
            for (int i = x; i < x + w; i++)
                same += near_rgb(pixel(a, i, j), pixel(b, i, j), 2) ? 1 : 0;
        return (double)same / (w * h);
    }
    /* Rows of `row_h` pixels from (x, y) down that hold text drawn in `colour`: the visible rows of a list. */
    static int text_rows(ALLEGRO_BITMAP *b, int x, int y, int w, int rows, int row_h, Rgba colour = DARK_TEXT)
    {
        int n = 0;
        for (int i = 0; i < rows; i++)
            n += count_near(b, x, y + i * row_h, w, row_h, colour, 40) > 8 ? 1 : 0;
        return n;
    }

    TempDir data;
    GuiProgram vesk;
    std::string xid;
    /* The program's log (standard error) is read through vesk as well. */
    bool capture_errors = false;
};

/* The same with httpbin on loopback for the whole suite. */
class VeskHttpbinProgramTest : public VeskProgramTest {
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
        VeskProgramTest::SetUp();
    }
    static std::string url(const std::string &path) { return httpbin_->base_url() + path; }

    static inline HttpbinPeer *httpbin_ = nullptr;
    static inline std::string start_error_;
};

} // namespace vt

#endif
