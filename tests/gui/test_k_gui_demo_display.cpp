/* The toolkit on a real display: the demo program (tests/gui/programs/k_gui_demo.cpp) runs under the test X
 * server with its window manager and is driven with real pointer and key input through xdotool; its reports on
 * standard output and a saved frame are checked. */
#include <gtest/gtest.h>

#include <allegro5/allegro.h>
#include <sys/stat.h>

#include <map>
#include <sstream>
#include <string>

#include "gui_env.h"
#include "gui_program.h"

namespace {

constexpr int WAIT_MS = 8000;

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    int cx() const { return x + w / 2; }
    int cy() const { return y + h / 2; }
};

class DemoDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vt::use_test_x_display()) << "the X server fixture did not start";
        shots = VESK_BINARY_DIR "/screenshots";
        mkdir(shots.c_str(), 0755);
        ASSERT_TRUE(demo.start({VESK_GUI_DEMO, shots, VESK_BINARY_DIR "/assets/fonts/inter.ttf"}));
        ASSERT_NE(demo.wait_for("ready", 20000), "") << "the demo did not come up";
        for (const std::string &line : demo.seen()) {
            std::istringstream in(line);
            std::string what, name;
            Rect r;
            in >> what >> name >> r.x >> r.y >> r.w >> r.h;
            if (what == "button")
                buttons[name] = r;
            else if (what == "window")
                windows[name] = r;
        }
        xid = vt::xdotool({"search", "--sync", "--onlyvisible", "--name", "^Kavrel demo$"});
        ASSERT_NE(xid, "") << "no X window of the demo";
        xid = xid.substr(0, xid.find('\n'));
        ASSERT_NE(vt::xdotool({"windowactivate", "--sync", xid}), "x") << "could not activate";
    }
    void TearDown() override { demo.stop(); }

    void click(const std::string &label)
    {
        ASSERT_TRUE(buttons.count(label)) << label;
        click_at(buttons[label].cx(), buttons[label].cy());
    }
    void click_at(int x, int y)
    {
        vt::xdotool({"mousemove", "--window", xid, std::to_string(x), std::to_string(y)});
        vt::xdotool({"click", "1"});
    }
    void key(const std::string &keys) { vt::xdotool({"key", "--clearmodifiers", keys}); }
    void expect_line(const std::string &line)
    {
        EXPECT_EQ(demo.wait_for(line, WAIT_MS), line) << "waiting for \"" << line << "\"";
    }

    /* F12 makes the demo save the next frame; the path it reports. */
    std::string expect_shot(const std::string &what)
    {
        key("F12");
        const std::string line = demo.wait_for("shot ", WAIT_MS);
        EXPECT_NE(line, "") << "no frame saved with " << what;
        return line.empty() ? line : line.substr(5);
    }

    vt::GuiProgram demo;
    std::map<std::string, Rect> buttons, windows;
    std::string xid, shots;
};

TEST_F(DemoDisplay, ClicksTogglesTooltipsTabAndShortcutsDriveTheWindows)
{
    ASSERT_EQ(buttons.size(), 9u);
    ASSERT_EQ(windows.size(), 2u);

    /* The pointer: a click, a toggle, and the tooltip of the button it rests on. */
    click("Send");
    expect_line("click Send");
    click("Follow");
    expect_line("click Follow");
    expect_line("toggled Follow 1");
    vt::xdotool({"mousemove", "--window", xid, std::to_string(buttons["Send"].cx() + 3),
                 std::to_string(buttons["Send"].cy())});
    expect_line("tooltip Send the request");
    expect_shot("the tooltip");

    /* Tab walks the stops of the front window (the pop-up), Shift+Tab goes back. */
    key("Tab");
    expect_line("focus Open");
    expect_shot("the focus ring on Open");
    key("Tab");
    expect_line("focus Close");
    key("Tab");
    expect_line("focus Pinned");
    key("Tab");
    expect_line("focus Open");
    key("shift+Tab");
    expect_line("focus Pinned");

    /* Keys on the focused button: Enter activates it, an arrow moves on in reading order. */
    key("Return");
    expect_line("click Pinned");
    expect_line("toggled Pinned 0");
    key("Right");
    expect_line("focus Open");

    /* Shortcuts: a plain key with any modifiers, Ctrl+S only with Ctrl. */
    key("o");
    expect_line("click Open");
    key("ctrl+s");
    expect_line("click Save");

    /* Closing the pop-up takes the focus it held; Tab then reaches the window behind it. */
    click("Close");
    expect_line("click Close");
    expect_line("focus none");
    expect_line("top Request");
    key("Tab");
    expect_line("focus Send");
    key("space");
    expect_line("click Send");
    click("Tools");
    expect_line("top Tools");

    /* The frame as a person would see it: the pop-up lies over the Request window. */
    const std::string path = expect_shot("the pop-up over the Request window");
    ASSERT_NE(path, "");
    ASSERT_TRUE(vt::gui_init());
    ALLEGRO_BITMAP *frame = al_load_bitmap(path.c_str());
    ASSERT_NE(frame, nullptr) << path;
    /* Inside the Open button, once where the Request window lies under it and once outside the Request window:
     * the same colour, so the pop-up is drawn over it. */
    const Rect &open = buttons["Open"];
    const Rect &request = windows["Request"];
    ASSERT_LT(open.x + 12, request.x + request.w);
    ASSERT_GT(open.x + open.w - 12, request.x + request.w);
    unsigned char r1, g1, b1, a1, r2, g2, b2, a2;
    al_unmap_rgba(al_get_pixel(frame, open.x + 12, open.y + 8), &r1, &g1, &b1, &a1);
    al_unmap_rgba(al_get_pixel(frame, open.x + open.w - 12, open.y + 8), &r2, &g2, &b2, &a2);
    EXPECT_NEAR(r1, r2, 3);
    EXPECT_NEAR(g1, g2, 3);
    EXPECT_NEAR(b1, b2, 3);
    /* The Send button is drawn, not the cleared background. */
    unsigned char r3, g3, b3, a3;
    al_unmap_rgba(al_get_pixel(frame, buttons["Send"].x + 6, buttons["Send"].y + 6), &r3, &g3, &b3, &a3);
    EXPECT_FALSE(r3 == 32 && g3 == 34 && b3 == 40);
    al_destroy_bitmap(frame);

    EXPECT_EQ(demo.stop(), 0) << "the program ends cleanly, its context destroyed";
}

} // namespace
