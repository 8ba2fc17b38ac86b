/* The Git window of the desktop client under the test X server on a 1280x800 screen, driven with real input: it
 * is taller than the screen, so it opens shortened with its content scrolling; Shift+Tab from its first control
 * scrolls the pull-check slider into view, and the wheel brings "Save settings" on screen, where a click writes
 * the settings to vesk.conf. */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "vesk_program_fixture.h"

namespace {

/* Places on the 1280x800 window: the toolbar's Git button, and in the Git window (at (160, 40) under a 28-pixel
 * title bar, shortened to the screen's bottom edge) the "Enable Git integration" box, an empty column left of the
 * controls, and "Save settings" once the window is scrolled to its end (the button's bottom on the screen's). */
struct Point {
    int x, y;
};
const Point GIT_BUTTON = {725, 15};
const Point ENABLE_BOX = {180, 84};
const Point EMPTY_COLUMN = {163, 400};
const Point SAVE_SETTINGS = {228, 787};
/* The Git window's title bar, away from its close box, and its body below. */
const int TITLE_X = 200, TITLE_Y = 44, TITLE_W = 600, TITLE_H = 20;
const int BODY_X = 160, BODY_Y = 68, BODY_W = 680, BODY_H = 732;
/* Share of the body's pixels left alike by a scroll of a hundred pixels, and more by a ticked box. */
constexpr double SCROLLED = 0.95;

class VeskToolWindowsApp : public vt::VeskProgramTest {
protected:
    bool conf_has(const std::string &key, int value)
    {
        return std::regex_search(file("vesk.conf"), std::regex("\"" + key + "\"\\s*:\\s*" + std::to_string(value) + "\\b"));
    }
};

TEST_F(VeskToolWindowsApp, TheGitWindowScrollsToItsHiddenControlsByTabAndByTheWheel)
{
    launch();
    vt::Shot before = capture();
    ASSERT_TRUE(before);
    click(GIT_BUTTON.x, GIT_BUTTON.y);
    ALLEGRO_BITMAP *base = before.get();
    vt::Shot opened = capture_until([&](ALLEGRO_BITMAP *b) { return alike(b, base, TITLE_X, TITLE_Y, TITLE_W, TITLE_H) < 0.5; });
    ASSERT_TRUE(opened);
    vt::save_screenshot(opened.get(), "tool_windows_git_opened");
    ASSERT_LT(alike(opened.get(), base, TITLE_X, TITLE_Y, TITLE_W, TITLE_H), 0.5) << "the Git window did not open";

    /* Shift+Tab from the first control wraps to the last, "Save settings", and once more goes up to the
     * pull-check slider, both far below the screen's edge: the window scrolls, so most of its body changes
     * (ticking the box alone changes a few pixels). */
    click(ENABLE_BOX.x, ENABLE_BOX.y);
    key("shift+Tab");
    key("shift+Tab");
    ALLEGRO_BITMAP *top = opened.get();
    vt::Shot scrolled =
        capture_until([&](ALLEGRO_BITMAP *b) { return alike(b, top, BODY_X, BODY_Y, BODY_W, BODY_H) < SCROLLED; });
    ASSERT_TRUE(scrolled);
    vt::save_screenshot(scrolled.get(), "tool_windows_git_tab_to_slider");
    EXPECT_LT(alike(scrolled.get(), top, BODY_X, BODY_Y, BODY_W, BODY_H), SCROLLED)
        << "Tab moved the focus to a control that stayed out of sight";
    /* Two steps of the focused slider: 10 minutes. */
    key("Right");
    key("Right");

    /* The wheel over the window's empty column scrolls it to its end, where the button is clicked. */
    wheel(EMPTY_COLUMN.x, EMPTY_COLUMN.y, 20);
    click(SAVE_SETTINGS.x, SAVE_SETTINGS.y);
    EXPECT_TRUE(wait_for([&] { return conf_has("git_enabled", 1); })) << file("vesk.conf");
    EXPECT_TRUE(conf_has("git_pull_check_interval", 10)) << file("vesk.conf");
    save("tool_windows_git_saved");
}

} // namespace
