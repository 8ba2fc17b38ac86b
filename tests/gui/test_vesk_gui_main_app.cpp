/* The desktop client itself under the test X server with its window manager: the real program started on a
 * fresh data folder, its first frame read back from the X server and probed, a resize through the window
 * manager followed by the layout, and the close box's quit question answered with the keyboard. */
#include "vesk_program_fixture.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

using vt::Shot;

/* Colours of the first theme ("Dark") that the probes look for. */
const vt::Rgba WIDGET_BG = {33, 37, 46, 255};
const vt::Rgba BORDER = {55, 60, 75, 255};
const vt::Rgba TEXT_DIM = {110, 115, 130, 255};

class VeskApp : public vt::VeskProgramTest {
protected:
    void SetUp() override
    {
        vt::VeskProgramTest::SetUp();
        launch();
    }

    static bool size_is(ALLEGRO_BITMAP *b, int w, int h)
    {
        return al_get_bitmap_width(b) == w && al_get_bitmap_height(b) == h;
    }
    /* The status bar's top border and the "Ready" text in its dim colour, at the bottom of a w by h picture. */
    static bool status_drawn(ALLEGRO_BITMAP *b, int w, int h)
    {
        return size_is(b, w, h) && count_near(b, 12, h - 28, 60, 24, TEXT_DIM, 24) > 20;
    }
    /* A column of border colour where the sidebar ends and the main area starts. */
    static bool split_at(ALLEGRO_BITMAP *b, int x, int h)
    {
        for (int dx = -1; dx <= 1; dx++)
            if (count_near(b, x + dx, 60, 1, h - 130, BORDER, 6) > (h - 130) * 9 / 10)
                return true;
        return false;
    }
};

TEST_F(VeskApp, FirstFrameShowsTheDarkThemeToolbarAndReadyAndTheLayoutFollowsAResize)
{
    Shot shot = capture_until([](ALLEGRO_BITMAP *b) { return status_drawn(b, 1280, 800); });
    ASSERT_TRUE(shot);
    vt::save_screenshot(shot.get(), "vesk_first_frame");
    ASSERT_TRUE(status_drawn(shot.get(), 1280, 800)) << "no \"Ready\" in the status bar of a 1280x800 window";
    /* The toolbar's own background between the collection chooser and "Environments", and the status bar's. */
    EXPECT_PIXEL(shot.get(), 236, 16, WIDGET_BG);
    EXPECT_PIXEL(shot.get(), 640, 800 - 16, WIDGET_BG);
    /* Sidebar 280 + 4 wide at the default ratio. */
    EXPECT_TRUE(split_at(shot.get(), 284, 800));
    /* "Help" is the last toolbar button, 66 from the right edge and 58 wide: its label is drawn in the text
     * colour. */
    EXPECT_GT(count_near(shot.get(), 1280 - 66, 2, 58, 28, {220, 223, 228, 255}, 40), 15);

    /* Wider and taller, still inside the 1600x1000 screen with the window manager's frame around it. */
    vt::xdotool({"windowmove", "--sync", xid, "0", "0"});
    vt::xdotool({"windowsize", "--sync", xid, "1500", "900"});
    shot = capture_until([](ALLEGRO_BITMAP *b) { return status_drawn(b, 1500, 900) && split_at(b, 332, 900); });
    ASSERT_TRUE(shot);
    vt::save_screenshot(shot.get(), "vesk_resized_1500x900");
    EXPECT_TRUE(status_drawn(shot.get(), 1500, 900)) << "the status bar did not move to the new bottom edge";
    /* The sidebar keeps its ratio of the wider display: 0.21875 x 1500 = 328.1, main area from 332.1. */
    EXPECT_TRUE(split_at(shot.get(), 332, 900));
    /* The toolbar stretched in proportion: "Help" now starts at (1280 - 66) x 1500 / 1280 = 1422.7. */
    EXPECT_GT(count_near(shot.get(), 1423, 2, 66, 28, {220, 223, 228, 255}, 40), 15);
}

TEST_F(VeskApp, TheCloseBoxAsksAndNKeepsTheProgramWhileYQuitsAndWritesTheConfiguration)
{
    Shot before = capture_until([](ALLEGRO_BITMAP *b) { return status_drawn(b, 1280, 800); });
    ASSERT_TRUE(before);
    /* The quit dialog is centred, at ((1280 - 300) / 2, (800 - 130) / 2) = (490, 335), over the main area: its
     * title bar, question and buttons change many pixels there from the picture before it opened. */
    ALLEGRO_BITMAP *base = before.get();
    auto dialog_open = [base](ALLEGRO_BITMAP *b) {
        if (!size_is(b, 1280, 800))
            return false;
        int changed = 0;
        for (int y = 335; y < 335 + 130; y++)
            for (int x = 490; x < 490 + 300; x++)
                changed += vt::near_rgb(vt::pixel(b, x, y), vt::pixel(base, x, y), 2) ? 0 : 1;
        return changed > 2000;
    };
    vt::xdotool({"key", "--window", xid, "alt+F4"});
    Shot shot = capture_until(dialog_open);
    ASSERT_TRUE(shot);
    vt::save_screenshot(shot.get(), "vesk_quit_dialog");
    ASSERT_TRUE(dialog_open(shot.get())) << "no quit question after the window manager's close";

    vt::xdotool({"key", "--window", xid, "n"});
    shot = capture_until([&](ALLEGRO_BITMAP *b) { return !dialog_open(b); });
    EXPECT_FALSE(dialog_open(shot.get())) << "N did not close the question";
    EXPECT_EQ(vesk.wait_exit(0), -2) << "N ended the program";

    vt::xdotool({"key", "--window", xid, "alt+F4"});
    ASSERT_TRUE(dialog_open(capture_until(dialog_open).get()));
    vt::xdotool({"key", "--window", xid, "y"});
    EXPECT_EQ(vesk.wait_exit(WAIT_MS), 0);
    std::ifstream conf(data.path() + "/Vesk/vesk.conf");
    ASSERT_TRUE(conf.good()) << "no vesk.conf after quitting";
    std::string text((std::istreambuf_iterator<char>(conf)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"theme_id\""), std::string::npos);
    EXPECT_NE(text.find("\"split_ratio_v\""), std::string::npos);
}

/* A settings file that cannot be read leaves the defaults, whose history limit of 200 is nobody's choice: the
 * status bar says so at once, and nothing of a longer history is cut at start or at quit. */
class VeskDamagedSettings : public vt::VeskProgramTest {};

TEST_F(VeskDamagedSettings, TheStatusBarSaysSoAndTheHistoryKeepsEveryEntry)
{
    std::string history;
    for (int i = 0; i < 300; i++)
        history += "{\"timestamp\":\"2026-01-01T00:00:00\",\"method\":\"GET\",\"url\":\"http://h/" +
                   std::to_string(i) + "\",\"status_code\":200,\"elapsed_ms\":1}\n";
    const std::string damaged = "{\"history_max_entries\": 300, \"git_token\": \"ab";
    ASSERT_TRUE(vt::write_tree(data.path(), {{"Vesk/", ""},
                                              {"Vesk/vesk.conf", damaged},
                                              {"Vesk/history/", ""},
                                              {"Vesk/history/vesk.ndjson", history}}));
    launch();
    /* The message at the right of the status bar, from 0.7 of the width, in the dim text colour. */
    auto notice_drawn = [](ALLEGRO_BITMAP *b) {
        return al_get_bitmap_width(b) == 1280 && vt::count_rgb_near(b, 896, 800 - 28, 370, 24, vt::DARK_TEXT_DIM, 24) > 40;
    };
    Shot shot = capture_until(notice_drawn);
    ASSERT_TRUE(shot);
    vt::save_screenshot(shot.get(), "vesk_damaged_settings");
    EXPECT_TRUE(notice_drawn(shot.get())) << "no notice of the unreadable settings in the status bar";
    /* Whole, not cut to an ellipsis at the label's right end. */
    EXPECT_EQ(vt::count_rgb_near(shot.get(), 1232, 800 - 28, 40, 24, vt::DARK_TEXT_DIM, 24), 0)
        << "the notice runs to the end of its label";
    EXPECT_EQ(quit(), 0);
    EXPECT_EQ(file("vesk.conf.bad"), damaged);
    const std::string kept = file("history/vesk.ndjson");
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 300);
    EXPECT_NE(file("vesk.conf").find("\"history_max_entries\":\t300"), std::string::npos) << file("vesk.conf");
}

} // namespace
