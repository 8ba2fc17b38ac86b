/* The desktop client's collections, environments and history under the test X server, driven with real input:
 * a request saved into a new collection with Ctrl+S and the Save in Collection dialog, a folder made in the
 * sidebar, a second request saved into it, reopened from the tree and sent, the folder renamed and the request
 * and folder deleted through their confirmations, every step read back from the collection file and, with
 * auto-commit on, from the data folder's git log; an environment made in its editor with a variable and a colour,
 * saved through the file chooser, used by a request to httpbin, and a history entry reopened with its stored
 * response. */
#include <gtest/gtest.h>

#include <poll.h>

#include <functional>
#include <string>

#include "run_capture.h"
#include "vesk_program_fixture.h"

namespace {

constexpr int WAIT_MS = 15000;

/* Colours of the first theme ("Dark") and of the swatch picked below. */
const vt::Rgba ACCENT = {255, 108, 0, 255};
const vt::Rgba TEXT = {220, 223, 228, 255};
const vt::Rgba GREEN = {80, 200, 120, 255};
const vt::Rgba RED = {220, 80, 60, 255};

/* Places in the default 1280x800 layout (window coordinates). */
struct Point {
    int x, y;
};
const Point URL_FIELD = {850, 50};
const Point COLLECTION_COMBO = {172, 15}, ENVIRONMENTS = {295, 15};
const int COMBO_ROW_Y = 44, COMBO_ROW_H = 28;
const int TREE_ROW_Y = 70, ROW_H = 20;
const Point ADD_FOLDER = {67, 305}, RENAME = {67, 337}, DELETE = {199, 337};
const int HISTORY_ROW_Y = 410;
/* The shared pop-ups: the accent button's left part, away from its label. */
const Point INPUT_OK = {425, 373}, CONFIRM_YES = {445, 381};
/* The Save in Collection dialog. */
const Point DIALOG_NAME = {560, 197}, DIALOG_SAVE = {410, 635};
const int DIALOG_ROW_Y = 254;
/* The environment editor. */
const Point ENV_NEW = {238, 145}, ENV_SAVE = {374, 145}, ENV_KEY = {340, 229}, ENV_VALUE = {495, 229},
            ENV_CLOSE = {834, 114}, ENV_PREVIEW = {611, 177};
const int SWATCH_X = 271, SWATCH_Y = 177;
/* The response's status line. */
const int STATUS_X = 292, STATUS_Y = 388, STATUS_W = 150, STATUS_H = 18;

using vt::Shot;

bool until(const std::function<bool()> &done)
{
    return vt::wait_until(done, WAIT_MS);
}

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

class VeskCollectionsApp : public vt::VeskHttpbinProgramTest {
protected:
    /* Waits until the pixel has the colour; false after WAIT_MS. */
    bool wait_pixel(Point p, vt::Rgba want, int tol = 45)
    {
        Shot shot = capture_until([&](ALLEGRO_BITMAP *b) { return vt::near_rgb(vt::pixel(b, p.x, p.y), want, tol); });
        return shot && vt::near_rgb(vt::pixel(shot.get(), p.x, p.y), want, tol);
    }
    /* Text drawn on the row of a list (tree, history) that starts at x 8 and is 250 wide. */
    bool wait_row_text(int row_y, bool present)
    {
        Shot shot = capture_until([&](ALLEGRO_BITMAP *b) { return (count_near(b, 8, row_y - 8, 250, 16, TEXT, 60) > 10) == present; });
        return shot && (count_near(shot.get(), 8, row_y - 8, 250, 16, TEXT, 60) > 10) == present;
    }
    void screenshot(const char *name)
    {
        Shot shot = capture();
        ASSERT_TRUE(shot);
        vt::save_screenshot(shot.get(), name);
    }
    using vt::VeskHttpbinProgramTest::click;
    void click(Point p) { click(p.x, p.y); }
    void set_url(const std::string &url)
    {
        click(URL_FIELD);
        key("ctrl+a");
        type(url);
    }
    /* The Input pop-up is up: replaces its text and presses Enter. */
    void answer_input(const std::string &text)
    {
        ASSERT_TRUE(wait_pixel(INPUT_OK, ACCENT)) << "no Input pop-up";
        key("ctrl+a");
        type(text);
        key("Return");
    }
    void answer_yes(const char *shot)
    {
        ASSERT_TRUE(wait_pixel(CONFIRM_YES, ACCENT)) << "no Confirm pop-up";
        screenshot(shot);
        click(CONFIRM_YES);
    }
    bool wait_file(const std::string &rel, const std::function<bool(const std::string &)> &ok)
    {
        return until([&] { return ok(file(rel)); });
    }
    /* The files a file-backed collection edit is committed as, oldest last. */
    std::string git_log()
    {
        std::string out;
        vt::run_capture({"git", "-C", dir(), "log", "--format=%s"}, "", &out, 10000);
        return out;
    }
};

TEST_F(VeskCollectionsApp, FoldersAndRequestsMadeInTheWindowsReachTheFileAndTheGitLog)
{
    launch("{\"git_enabled\": 1, \"git_auto_stage\": 1, \"git_auto_commit\": 1}");
    const std::string shop = "collections/Shop.json";
    const std::string first = url("/anything/first"), second = url("/anything/second");

    /* Ctrl+S with nothing bound opens the dialog on "(New Collection)"; a name and Save make the file, the
     * request in a "Default" folder. */
    set_url(first);
    key("ctrl+s");
    ASSERT_TRUE(wait_pixel(DIALOG_SAVE, ACCENT)) << "no Save in Collection dialog";
    click(DIALOG_NAME);
    type("Shop");
    screenshot("vesk_app_save_dialog_new");
    click(DIALOG_SAVE);
    ASSERT_TRUE(wait_file(shop, [&](const std::string &t) { return has(t, "\"Default\"") && has(t, first); }))
        << file(shop);

    /* The toolbar's chooser makes it the current collection: the sidebar shows its folder. */
    click(COLLECTION_COMBO);
    click({150, COMBO_ROW_Y + COMBO_ROW_H});
    ASSERT_TRUE(wait_row_text(TREE_ROW_Y, true)) << "the tree shows no folder";
    EXPECT_TRUE(wait_row_text(TREE_ROW_Y + ROW_H, false));

    click(ADD_FOLDER);
    answer_input("Orders");
    ASSERT_TRUE(wait_file(shop, [](const std::string &t) { return has(t, "\"Orders\""); })) << file(shop);
    EXPECT_TRUE(wait_row_text(TREE_ROW_Y + ROW_H, true));

    /* A second request, saved into "Orders" picked in the dialog's tree. */
    set_url(second);
    key("ctrl+s");
    ASSERT_TRUE(wait_pixel(DIALOG_SAVE, ACCENT)) << "no Save in Collection dialog";
    click({305, DIALOG_ROW_Y + ROW_H});
    screenshot("vesk_app_save_dialog_folder");
    click(DIALOG_SAVE);
    ASSERT_TRUE(wait_file(shop, [&](const std::string &t) {
        const size_t orders = t.find("\"Orders\"");
        return orders != std::string::npos && t.find(second, orders) != std::string::npos;
    })) << file(shop);

    /* Reopened from the tree (the folder opened with a click, then its request) and sent: httpbin sees it. */
    set_url(url("/status/204"));
    click({60, TREE_ROW_Y + ROW_H});
    ASSERT_TRUE(wait_row_text(TREE_ROW_Y + 2 * ROW_H, true)) << "the folder did not open";
    click({100, TREE_ROW_Y + 2 * ROW_H});
    screenshot("vesk_app_tree_request");
    click({1237, 50});
    ASSERT_TRUE(until([&] { return has(file("history/vesk.ndjson"), second); })) << "the reopened request was not sent";
    EXPECT_FALSE(has(file("history/vesk.ndjson"), url("/status/204")));

    /* Rename the folder: the pop-up proposes its name. */
    click({60, TREE_ROW_Y + ROW_H});
    click(RENAME);
    answer_input("Sales");
    ASSERT_TRUE(wait_file(shop, [](const std::string &t) { return has(t, "\"Sales\"") && !has(t, "\"Orders\""); }))
        << file(shop);

    /* Delete the request, then the folder, each after its question. */
    click({60, TREE_ROW_Y + ROW_H});
    ASSERT_TRUE(wait_row_text(TREE_ROW_Y + 2 * ROW_H, true));
    click({100, TREE_ROW_Y + 2 * ROW_H});
    click(DELETE);
    answer_yes("vesk_app_delete_request");
    ASSERT_TRUE(wait_file(shop, [&](const std::string &t) { return !has(t, second); })) << file(shop);
    click({60, TREE_ROW_Y + ROW_H});
    click(DELETE);
    answer_yes("vesk_app_delete_folder");
    ASSERT_TRUE(wait_file(shop, [](const std::string &t) { return !has(t, "\"Sales\""); })) << file(shop);
    EXPECT_TRUE(has(file(shop), first)) << "the first request stays";
    EXPECT_TRUE(wait_row_text(TREE_ROW_Y + ROW_H, false));
    screenshot("vesk_app_after_deletes");

    /* Every write was committed: the new file, the folder, the second request, the rename, the two deletions. */
    ASSERT_TRUE(until([&] {
        const std::string log = git_log();
        size_t n = 0;
        for (size_t at = log.find("auto: update collections/Shop.json"); at != std::string::npos;
             at = log.find("auto: update collections/Shop.json", at + 1))
            n++;
        return n >= 6;
    })) << git_log();
    std::string head;
    vt::run_capture({"git", "-C", dir(), "show", "HEAD:" + shop}, "", &head, 10000);
    EXPECT_EQ(head, file(shop)) << "the last commit holds the file as it is";
}

TEST_F(VeskCollectionsApp, AnEnvironmentsVariableReachesHttpbinAndAHistoryEntryReopensItsResponse)
{
    launch();

    /* New environment, a variable typed into its table, the fourth swatch, Save through the file chooser. */
    click(ENVIRONMENTS);
    ASSERT_TRUE(wait_pixel({SWATCH_X, SWATCH_Y}, ACCENT)) << "no environment editor";
    click(ENV_NEW);
    click(ENV_KEY);
    type("who");
    click(ENV_VALUE);
    type("alice");
    click({SWATCH_X + 3 * 28, SWATCH_Y});
    ASSERT_TRUE(wait_pixel(ENV_PREVIEW, RED)) << "the preview does not show the colour";
    /* The dialog add-on and the GTK stack under it are loaded by the first chooser, not by the start. */
    EXPECT_FALSE(maps_file("liballegro_dialog")) << "the dialog add-on was loaded before any chooser";
    EXPECT_FALSE(maps_file("libgtk-3")) << "GTK was loaded before any chooser";
    click(ENV_SAVE);
    std::string chooser;
    ASSERT_TRUE(until([&] {
        chooser = vt::xdotool({"search", "--onlyvisible", "--name", "^Save Environment As$"});
        return !chooser.empty();
    })) << "no file chooser";
    EXPECT_TRUE(maps_file("liballegro_dialog")) << "the chooser was shown without the dialog add-on loaded";
    chooser = chooser.substr(0, chooser.find('\n'));
    vt::xdotool({"windowactivate", "--sync", chooser});
    type("dev.json");
    /* The chooser may take the first Enter while it still completes the name. */
    ASSERT_TRUE(until([&] {
        if (!file("environments/dev.json").empty())
            return true;
        key("Return");
        poll(nullptr, 0, 300);
        return !file("environments/dev.json").empty();
    })) << "the chooser wrote no file";
    const std::string env = file("environments/dev.json");
    EXPECT_TRUE(has(env, "\"who\":\t\"alice\"")) << env;
    EXPECT_TRUE(has(env, "\"color\":\t\"#DC503C\"")) << env;

    /* The colour marks the editor's swatches and preview and the status bar's stripe. The chooser lay over the
     * editor: until the program has drawn a frame after it went away, the X server still shows the chooser's
     * pixels there, so the picture is one that shows all three. */
    ASSERT_TRUE(until([&] { return find_window("^Save Environment As$").empty(); }))
        << "the chooser stayed";
    Shot shot = capture_until([](ALLEGRO_BITMAP *b) {
        return vt::near_rgb(vt::pixel(b, 3, 784), RED, 12) &&
               vt::near_rgb(vt::pixel(b, ENV_PREVIEW.x, ENV_PREVIEW.y), RED, 12) &&
               vt::near_rgb(vt::pixel(b, SWATCH_X, SWATCH_Y), ACCENT, 12);
    });
    ASSERT_TRUE(shot);
    vt::save_screenshot(shot.get(), "vesk_app_environment_editor");
    EXPECT_TRUE(vt::near_rgb(vt::pixel(shot.get(), 3, 784), RED, 12)) << "no stripe in the status bar";
    EXPECT_TRUE(vt::near_rgb(vt::pixel(shot.get(), ENV_PREVIEW.x, ENV_PREVIEW.y), RED, 12));
    EXPECT_TRUE(vt::near_rgb(vt::pixel(shot.get(), SWATCH_X, SWATCH_Y), ACCENT, 12)) << "the first swatch";
    click(ENV_CLOSE);

    /* A request using the variable: httpbin echoes the value it received. */
    set_url(url("/anything?who={{who}}"));
    key("Return");
    shot = capture_until([](ALLEGRO_BITMAP *b) { return count_near(b, STATUS_X, STATUS_Y, STATUS_W, STATUS_H, GREEN) > 15; });
    ASSERT_TRUE(shot);
    vt::save_screenshot(shot.get(), "vesk_app_env_send");
    ASSERT_TRUE(until([&] { return has(file("history/vesk.ndjson"), "/anything?who="); }));
    std::string stored;
    ASSERT_TRUE(until([&] {
        std::string out;
        vt::run_capture({"sh", "-c", "cat \"$0\"/history/results/*.json", dir()}, "", &out, 10000);
        stored = out;
        return has(stored, "alice");
    })) << "httpbin did not receive the value: " << stored;

    /* A second run in red, then the first history row: its stored response comes back, in green. */
    set_url(url("/status/418"));
    key("Return");
    ASSERT_TRUE(capture_until([](ALLEGRO_BITMAP *b) {
        return count_near(b, STATUS_X, STATUS_Y, STATUS_W, STATUS_H, RED) > 15;
    }));
    ASSERT_TRUE(wait_row_text(HISTORY_ROW_Y + ROW_H, true)) << "no second history row";
    click({100, HISTORY_ROW_Y});
    shot = capture_until([](ALLEGRO_BITMAP *b) { return count_near(b, STATUS_X, STATUS_Y, STATUS_W, STATUS_H, GREEN) > 15; });
    ASSERT_TRUE(shot);
    vt::save_screenshot(shot.get(), "vesk_app_history_reopened");
    EXPECT_GT(count_near(shot.get(), STATUS_X, STATUS_Y, STATUS_W, STATUS_H, GREEN), 15) << "the stored 200 is not back";
    /* "[stored]" after the status and the echoed body fill the view. */
    EXPECT_GT(count_near(shot.get(), STATUS_X + 60, STATUS_Y, 80, STATUS_H, GREEN), 10);
    EXPECT_GT(count_near(shot.get(), 300, 450, 900, 250, TEXT, 40) +
                  count_near(shot.get(), 300, 450, 900, 250, {230, 190, 110, 255}, 60),
              300);
}

} // namespace
