/* The Git panel against real repositories in the test's data folder: the status list and the git state, staging,
 * commits and the log, branches, resets and switches after a question, push and pull through a bare "origin"
 * (by path and over HTTP with Basic credentials), the behind count of the periodic check, and the settings. */
#include <gtest/gtest.h>

#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app_gui_fixture.h"
#include "draw_probe.h"
#include "k_gui_internal.h"
#include "k_platform_dialog.h"
#include "log_capture.h"
#include "peers_git.h"
#include "quiet_peers.h"
#include "vesk_gui_confirm.h"
#include "vesk_gui_git.h"

/* libgit2 1.5.1 and libssh2 leak small records while the SSH transport connects, and libgit2 leaks pcre2's match
 * data on every remote look-up: the libraries' leaks. */
extern "C" const char *__lsan_default_suppressions()
{
    // Each line names a frame or library whose leaks LeakSanitizer ignores: the connect call of
    // the remote transport and the pcre2 shared library, both reached only through libgit2.
    return "leak:git_remote_connect_ext\nleak:libpcre2-8.so\n";
}
/* The libraries are built without frame pointers: only the slow unwinder reaches the frames named above. */
extern "C" const char *__asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

/* Pixels that differ clearly from a background colour. */
bool _inked(vt::Rgba p, vt::Rgba bg)
{
    // Alpha is left out and the three channel distances are summed. Against a background of
    // (30,30,30), a pixel of (90,90,90) differs by 60+60+60=180 and counts as ink; (60,60,60)
    // differs by only 90 and does not.
    return abs(p.r - bg.r) + abs(p.g - bg.g) + abs(p.b - bg.b) > 120;
}

// Every test starts with Git integration on, the branch set to main and the Git panel already
// toggled open. The helpers drive the panel as a user would, scrolling a control into view and
// then sending a pointer click at its centre, and they read back labels, list rows and the two
// Confirm windows.
class VeskGuiGit : public vt::AppGuiTest {
protected:
    // The order matters: git is isolated and the path-chooser queue emptied before the base
    // fixture builds the app, and the config fields are set only after it, because s.app exists
    // only from then on.
    void SetUp() override
    {
        vt::git_isolate();
        kp_choose_path_queue_clear();
        vt::AppGuiTest::SetUp();
        data = vt::app_data_dir();
        s.app->config.git_enabled = 1;
        // The branch string is handed to the config as a heap copy, next to the git_enabled flag
        // above.
        s.app->config.git_branch = strdup("main");
        // Subclasses return false here to start with no repository opened, as VeskGuiGitNoRepo
        // does; when it opens, a failed open stops the test at once.
        if (with_repository()) {
            ASSERT_EQ(vesk_app_git_open(s.app), 0);
        }
        // One frame before the toggle and one after it, so the first test can find the Git window
        // open and its widgets in place.
        frame();
        vesk_gui_git_toggle(s.ctx);
        frame();
    }
    // Any push, pull or check still running in the background is waited for before the base
    // fixture tears the app down. The queue is emptied again so that no queued path reaches a
    // later test.
    void TearDown() override
    {
        vesk_gui_git_remote_wait();
        kp_choose_path_queue_clear();
        vt::AppGuiTest::TearDown();
        // The font is destroyed only after the context that used it as its default is gone.
        if (interface_font)
            k_gui_destroy_font(&interface_font);
    }
    /* Texts measured and drawn in the program's own font rather than the fixture's 8-pixel one. */
    void use_interface_font()
    {
        // The font is built at the program's own pixel size and made the context's default, so
        // label widths and line breaks come out as in the program.
        interface_font = vt::gui_font(VESK_GUI_FONT_PX);
        ASSERT_NE(interface_font, nullptr);
        k_gui_set_default_font(s.ctx, interface_font);
    }

    // This is the hook that the no-repository fixture overrides.
    virtual bool with_repository() const { return true; }
    // Maps one of the panel's VESK_GUI_GIT_W_ slots to its widget id. After a restart, and before
    // the panel is built again, it gives -1.
    int w(int which) { return vesk_gui_git_widget(which); }
    // Every panel action reports through this label; the tests compare its exact text.
    std::string result() { return k_gui_label_get_text(s.ctx, w(VESK_GUI_GIT_W_RESULT)); }
    // Reads a list box's rows in their shown order, for example "[new] collections/a.json".
    std::vector<std::string> rows(int which)
    {
        std::vector<std::string> out;
        const int list = w(which);
        for (int i = 0; i < k_gui_listbox_get_count(s.ctx, list); i++)
            out.emplace_back(k_gui_listbox_get_item_text(s.ctx, list, i));
        return out;
    }
    // The path is relative to the data folder, and missing parent folders are created first, so
    // "collections/x/y.json" works on an empty folder.
    void put(const std::string &rel, const std::string &content)
    {
        std::filesystem::create_directories(std::filesystem::path(data + "/" + rel).parent_path());
        ASSERT_TRUE(vt::write_file(data + "/" + rel, content));
    }
    /* The window is shorter than its content on the 1280x800 display: a control below its edge is scrolled to
     * first, as the wheel or Tab would bring it. */
    void click_at(int id)
    {
        // The window is first scrolled so the widget shows, then laid out by a frame, and only
        // then is the widget's screen rectangle read; a rectangle read before the scroll could lie
        // below the display.
        k_gui_window_show_widget(s.ctx, id);
        frame();
        float x, y, bw, bh;
        ASSERT_TRUE(k_gui_widget_screen_rect(s.ctx, id, &x, &y, &bw, &bh));
        ALLEGRO_EVENT e;
        memset(&e, 0, sizeof(e));
        e.mouse.x = (int)(x + bw / 2);
        e.mouse.y = (int)(y + bh / 2);
        e.mouse.button = 1;
        // One event is reused: a move to the centre so the pointer rests over the widget, then a
        // press and a release of button 1. The frame after them lets the click's handler run.
        for (unsigned type : {ALLEGRO_EVENT_MOUSE_AXES, ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, ALLEGRO_EVENT_MOUSE_BUTTON_UP}) {
            e.type = type;
            event(e);
        }
        frame();
    }
    // The button is looked up by its label within the Git window only. A missing label fails the
    // assertion, which returns from this helper and leaves the caller's own checks to run.
    void click(const char *label)
    {
        const int id = k_gui_window_find_button(s.ctx, w(VESK_GUI_GIT_W_WINDOW), label);
        ASSERT_GE(id, 0) << label;
        click_at(id);
    }
    /* The shared Confirm popup (the plain-HTTP consent asks there). */
    int confirm_window()
    {
        // Scans the first thousand widget ids for the shared Confirm popup and gives the first
        // match, or -1 when there is none.
        for (int id = 0; id < 1000; id++)
            if (vesk_gui_confirm_is_window(id))
                return id;
        return -1;
    }
    // Joins, in id order, every label whose owning window is the shared Confirm popup, each one
    // followed by a space, so a test can search all of the popup's words at once.
    std::string confirm_text()
    {
        std::string text;
        const int win = confirm_window();
        for (int id = 0; id < 1000; id++) {
            float x, y;
            K_GUI_WINDOW *owner = _widget_window_origin(s.ctx, id, &x, &y);
            K_GUI_WIDGET *widget = k_gui_get_widget(s.ctx, id);
            if (owner && owner->id == win && widget && widget->kind == K_GUI_KIND_LABEL)
                text += std::string(k_gui_label_get_text(s.ctx, id)) + " ";
        }
        return text;
    }
    // True only when the popup exists and is open.
    bool confirm_open() { return confirm_window() >= 0 && open(confirm_window()); }
    // Clicks the named button of the shared popup; the assertion fails if the popup is not open or
    // the button is missing.
    void consent(const char *label)
    {
        ASSERT_TRUE(confirm_open());
        const int id = k_gui_window_find_button(s.ctx, confirm_window(), label);
        ASSERT_GE(id, 0);
        click_at(id);
    }
    /* The panel's own Confirm window, which asks before a reset or a switch. */
    bool ask_open() { return w(VESK_GUI_GIT_W_CONFIRM) >= 0 && open(w(VESK_GUI_GIT_W_CONFIRM)); }
    /* The question as one line, however the label broke it. */
    std::string ask_text()
    {
        // The label may hold line breaks after wrapping, so each one is turned into a space, which
        // lets a question be compared with the unwrapped text.
        std::string text = k_gui_label_get_text(s.ctx, w(VESK_GUI_GIT_W_CONFIRM_LABEL));
        std::replace(text.begin(), text.end(), '\n', ' ');
        return text;
    }
    // The counterpart of consent() for the panel's own Confirm window.
    void answer(const char *label)
    {
        ASSERT_TRUE(ask_open());
        const int id = k_gui_window_find_button(s.ctx, w(VESK_GUI_GIT_W_CONFIRM), label);
        ASSERT_GE(id, 0);
        click_at(id);
    }
    /* A frame drawn at the display's size: the Confirm window on top of everything, Yes in the accent, No in its
     * own colour, and the question's ink as far from the label's left edge as from its right. */
    void expect_question_drawn(const std::string &screenshot, int width = 1280, int height = 800)
    {
        // The display size is set before the frame, so the frame lays the windows out for that
        // size.
        k_gui_set_display_size(s.ctx, width, height);
        /* The pointer over the question window, on none of its buttons. */
        mouse(ALLEGRO_EVENT_MOUSE_AXES, 270, 470);
        // The frame below draws into this in-memory bitmap at the display's size.
        vt::MemoryTarget target(width, height);
        vesk_gui_frame(&s);
        ALLEGRO_BITMAP *shot = target.bitmap();
        const int win = w(VESK_GUI_GIT_W_CONFIRM);
        float x, y, bw, bh;
        ASSERT_TRUE(k_gui_widget_screen_rect(s.ctx, w(VESK_GUI_GIT_W_CONFIRM_YES), &x, &y, &bw, &bh));
        // The probe sits 5 px in from the button's left edge at half its height: inside the fill
        // but clear of the centred caption.
        EXPECT_TRUE(vt::near_rgb(vt::pixel(shot, (int)x + 5, (int)(y + bh / 2)),
                                 vt::rgba_of(vesk_gui_theme_current()->accent), 8));
        const int no = k_gui_window_find_button(s.ctx, win, "No");
        ASSERT_TRUE(k_gui_widget_screen_rect(s.ctx, no, &x, &y, &bw, &bh));
        EXPECT_TRUE(vt::near_rgb(vt::pixel(shot, (int)x + 5, (int)(y + bh / 2)),
                                 vt::rgba_of(k_gui_get_widget(s.ctx, no)->theme.bg_normal), 8));
        ASSERT_TRUE(k_gui_widget_screen_rect(s.ctx, w(VESK_GUI_GIT_W_CONFIRM_LABEL), &x, &y, &bw, &bh));
        // The label's top-left pixel, one pixel in, is taken as its background, with no ink
        // expected there.
        const vt::Rgba bg = vt::pixel(shot, (int)x + 1, (int)y + 1);
        int left = -1, right = -1, ink = 0;
        // Columns run left to right, so left ends as the first inked column and right as the last,
        // with ink counting every inked pixel.
        for (int i = (int)x; i < (int)(x + bw); i++)
            for (int j = (int)y; j < (int)(y + bh); j++)
                if (_inked(vt::pixel(shot, i, j), bg)) {
                    ink++;
                    left = left < 0 ? i : left;
                    right = i;
                }
        EXPECT_GT(ink, 100) << "the question is drawn";
        // The two margins may differ by at most 4 px. A label at x=300 with bw=200 and ink from
        // column 320 to 479 has a left margin of 20 and a right margin of 499-479=20.
        EXPECT_NEAR(left - x, x + bw - 1 - right, 4) << "centred";
        // A non-empty result means that the screenshot was saved.
        EXPECT_NE(vt::save_screenshot(shot, screenshot), "");
    }
    // The first pass matches a row that ends with the path, since rows carry a "[tag] " prefix.
    // The second pass serves rows cut short: it matches the path's first 60 characters anywhere in
    // the row. Only the first match is selected.
    void select_row(const std::string &path)
    {
        const std::vector<std::string> r = rows(VESK_GUI_GIT_W_STATUS_LIST);
        for (size_t i = 0; i < r.size(); i++)
            if (r[i].size() >= path.size() && r[i].compare(r[i].size() - path.size(), path.size(), path) == 0) {
                // The trailing 1 selects the row, as a click on it would.
                k_gui_listbox_set_selected(s.ctx, w(VESK_GUI_GIT_W_STATUS_LIST), (int)i, 1);
                return;
            }
        for (size_t i = 0; i < r.size(); i++)
            if (r[i].find(path.substr(0, 60)) != std::string::npos) {
                k_gui_listbox_set_selected(s.ctx, w(VESK_GUI_GIT_W_STATUS_LIST), (int)i, 1);
                return;
            }
        ADD_FAILURE() << "no row for " << path;
    }
    /* As a user's pick in the pop-up: the selection, then the change callback. */
    void pick_auth_type(int index)
    {
        // Setting the selection alone does not run the pop-up's handler, so its on_select callback
        // is called by hand with the same index and user data. This is what shows and hides the
        // credential fields.
        const int combo = w(VESK_GUI_GIT_W_AUTH_TYPE);
        k_gui_combobox_set_selected(s.ctx, combo, index);
        const K_GUI_WIDGET *widget = k_gui_get_widget(s.ctx, combo);
        ASSERT_NE(widget, nullptr);
        const K_GUI_COMBOBOX_DATA *d = (const K_GUI_COMBOBOX_DATA *)widget->data;
        d->on_select(combo, index, d->user_data);
    }
    // The text is set directly in the text area, without key events.
    void type(int which, const std::string &text) { k_gui_textarea_set_text(s.ctx, w(which), text.c_str()); }
    // Stage All, then the message, then Commit; a test that calls this leaves a commit of
    // everything changed in the watched folders.
    void commit_all(const std::string &message)
    {
        click("Stage All");
        type(VESK_GUI_GIT_W_COMMIT_MESSAGE, message);
        click("Commit");
    }
    /* A committed file ("a1") changed on disk ("a2"), and the question of Reset All open about it. */
    void ask_reset_all()
    {
        // The file is committed as "a1" and changed to "a2", and a Refresh runs so the panel knows
        // of the change before Reset All asks.
        put("collections/a.json", "a1");
        commit_all("base");
        put("collections/a.json", "a2");
        click("Refresh");
        click("Reset All");
        ASSERT_TRUE(ask_open());
    }
    // Runs git in the given folder through vt::git_ok and gives its output.
    std::string git_out(const std::string &dir, const std::vector<std::string> &args)
    {
        return vt::git_ok(dir, args);
    }

    // The data folder the app works in, which is also the repository's working tree.
    std::string data;
    // Only set by use_interface_font(); TearDown destroys it when it is set.
    ALLEGRO_FONT *interface_font = nullptr;
};

// vesk.conf, history/ and examples/ are not listed; files in the five watched folders show as
// "[new]" in path order.
TEST_F(VeskGuiGit, OnlyWatchedChangesAreListedAndTurnTheStateToChanges)
{
    EXPECT_TRUE(open(w(VESK_GUI_GIT_W_WINDOW)));
    // A freshly opened repository with no changes counts as clean.
    EXPECT_EQ(vesk_gui_tools_git_state(), VESK_GUI_GIT_CLEAN) << "an empty repository";
    put("vesk.conf", "{}");
    put("history/history.json", "[]");
    put("examples/x.json", "{}");
    click("Refresh");
    // Unwatched files alone leave the list empty and the state clean.
    EXPECT_EQ(result(), "git status refreshed");
    EXPECT_TRUE(rows(VESK_GUI_GIT_W_STATUS_LIST).empty());
    EXPECT_EQ(vesk_gui_tools_git_state(), VESK_GUI_GIT_CLEAN);

    put("collections/a.json", "{\"name\":\"a\"}");
    put("environments/e.json", "{}");
    put("mock-routes/m.json", "[]");
    put("scripts/s.vesk", "x");
    put("user-agents/u.json", "{}");
    click("Refresh");
    EXPECT_EQ(rows(VESK_GUI_GIT_W_STATUS_LIST),
              (std::vector<std::string>{"[new] collections/a.json", "[new] environments/e.json",
                                        "[new] mock-routes/m.json", "[new] scripts/s.vesk",
                                        "[new] user-agents/u.json"}));
    EXPECT_EQ(vesk_gui_tools_git_state(), VESK_GUI_GIT_CHANGES);
    // The branch label shows the configured branch, main.
    EXPECT_STREQ(k_gui_label_get_text(s.ctx, w(VESK_GUI_GIT_W_BRANCH_LABEL)), "Branch: main");
}

// Stage and Unstage act on the selected row; Stage All, Commit and their result texts follow.
TEST_F(VeskGuiGit, StageUnstageStageAllAndCommitWithTheirTexts)
{
    put("collections/a.json", "1");
    put("environments/e.json", "2");
    put("vesk.conf", "{}");
    click("Refresh");
    /* Stage or Unstage without a selection: nothing but a refresh. */
    click("Stage");
    EXPECT_EQ(result(), "git status refreshed");
    select_row("collections/a.json");
    click("Stage");
    EXPECT_EQ(result(), "staged: collections/a.json");
    // The staged file sorts first and now carries the "[staged]" tag.
    EXPECT_EQ(rows(VESK_GUI_GIT_W_STATUS_LIST)[0], "[staged] collections/a.json");
    select_row("collections/a.json");
    click("Unstage");
    EXPECT_EQ(result(), "unstaged: collections/a.json");
    EXPECT_EQ(rows(VESK_GUI_GIT_W_STATUS_LIST)[0], "[new] collections/a.json");

    // The empty message is checked before anything is staged, so it is reported first.
    click("Commit");
    EXPECT_EQ(result(), "commit: empty message");
    type(VESK_GUI_GIT_W_COMMIT_MESSAGE, "first requests");
    click("Commit");
    EXPECT_EQ(result(), "commit: nothing staged");
    // A failed commit keeps the message in its field.
    EXPECT_EQ(k_gui_textarea_get_text(s.ctx, w(VESK_GUI_GIT_W_COMMIT_MESSAGE)), std::string("first requests"));

    click("Stage All");
    // Two files, a.json and e.json; vesk.conf is not counted.
    EXPECT_EQ(result(), "staged 2 file(s)");
    click("Stage All");
    EXPECT_EQ(result(), "no files to stage");
    click("Commit");
    // rfind from position 0 returns 0 only when the text starts with "committed ".
    EXPECT_EQ(result().rfind("committed ", 0), 0u) << result();
    EXPECT_NE(result().find("first requests"), std::string::npos);
    EXPECT_STREQ(k_gui_textarea_get_text(s.ctx, w(VESK_GUI_GIT_W_COMMIT_MESSAGE)), "");
    const std::vector<std::string> log = rows(VESK_GUI_GIT_W_LOG_LIST);
    ASSERT_EQ(log.size(), 1u);
    // The row's first nine characters come before the message.
    EXPECT_EQ(log[0].substr(9), "first requests");
    EXPECT_EQ(git_out(data, {"show", "-s", "--format=%an <%ae>", "HEAD"}), "Vesk User <vesk@example.invalid>");
    // Only the two watched files are in the commit; vesk.conf is left out.
    EXPECT_EQ(git_out(data, {"show", "--name-only", "--format=", "HEAD"}), "collections/a.json\nenvironments/e.json")
        << "vesk.conf stays out";
    EXPECT_TRUE(rows(VESK_GUI_GIT_W_STATUS_LIST).empty());
    EXPECT_EQ(vesk_gui_tools_git_state(), VESK_GUI_GIT_CLEAN);

    /* A staged file changed again shows as staged only; a file staged by other means outside the watched folders
     * can be committed. */
    put("collections/a.json", "1b");
    click("Stage All");
    put("collections/a.json", "1c");
    click("Refresh");
    EXPECT_EQ(rows(VESK_GUI_GIT_W_STATUS_LIST), std::vector<std::string>{"[staged] collections/a.json"});
    // git reset unstages everything, and notes.txt, outside the watched folders, is staged with
    // git itself; Commit still commits it.
    vt::git_ok(data, {"reset", "-q"});
    put("notes.txt", "n");
    vt::git_ok(data, {"add", "notes.txt"});
    type(VESK_GUI_GIT_W_COMMIT_MESSAGE, "notes");
    click("Commit");
    EXPECT_EQ(git_out(data, {"show", "--name-only", "--format=", "HEAD"}), "notes.txt");
}

// The path is 12+150+1+60+5=228 characters long, longer than a list row shows.
TEST_F(VeskGuiGit, APathLongerThanAListRowIsStagedWhole)
{
    const std::string name = "collections/" + std::string(150, 'n') + "/" + std::string(60, 'f') + ".json";
    put(name, "{}");
    click("Refresh");
    ASSERT_EQ(rows(VESK_GUI_GIT_W_STATUS_LIST).size(), 1u);
    // The row is shortened, yet Stage uses the whole path behind it, as the diff below shows.
    EXPECT_LT(rows(VESK_GUI_GIT_W_STATUS_LIST)[0].size(), name.size()) << "the row is cut";
    k_gui_listbox_set_selected(s.ctx, w(VESK_GUI_GIT_W_STATUS_LIST), 0, 1);
    click("Stage");
    EXPECT_EQ(git_out(data, {"diff", "--cached", "--name-only"}), name);
}

// Three tracked files are committed, then one is changed, one deleted and one changed outside
// collections/, and an untracked file is added beside them.
TEST_F(VeskGuiGit, ResetsAskFirstAndTouchOnlyTrackedChangesInTheirScope)
{
    put("collections/a.json", "a1");
    put("collections/b.json", "b1");
    put("environments/e.json", "e1");
    commit_all("base");
    put("collections/a.json", "a2");
    std::filesystem::remove(data + "/collections/b.json");
    put("environments/e.json", "e2");
    put("collections/new.json", "n");
    click("Refresh");

    /* Without a selection the per-file resets do nothing. */
    click("Reset File");
    // Reset File with no row selected opens no question.
    EXPECT_FALSE(ask_open());

    select_row("collections/a.json");
    click("Reset Dir");
    ASSERT_TRUE(ask_open());
    // Reset Dir takes its folder from the selected row's path.
    EXPECT_NE(ask_text().find("Restore all files in 'collections/' from last commit?"), std::string::npos)
        << ask_text();
    answer("No");
    // No leaves the working file as it was.
    EXPECT_EQ(vt::read_file(data + "/collections/a.json"), "a2") << "No changes nothing";

    select_row("collections/a.json");
    click("Reset Dir");
    answer("Yes");
    // Two files restored: a.json rewritten and b.json brought back; new.json was never committed
    // and is not counted.
    EXPECT_EQ(result(), "restored 2 file(s)");
    EXPECT_EQ(vt::read_file(data + "/collections/a.json"), "a1");
    EXPECT_EQ(vt::read_file(data + "/collections/b.json"), "b1");
    EXPECT_EQ(vt::read_file(data + "/environments/e.json"), "e2") << "outside the directory";
    EXPECT_EQ(vt::read_file(data + "/collections/new.json"), "n") << "never committed: left alone";

    select_row("environments/e.json");
    click("Reset File");
    EXPECT_NE(ask_text().find("Restore 'environments/e.json' from last commit?"), std::string::npos);
    answer("Yes");
    // Only the selected file is restored.
    EXPECT_EQ(result(), "restored 1 file(s)");
    EXPECT_EQ(vt::read_file(data + "/environments/e.json"), "e1");

    click("Reset All");
    EXPECT_NE(ask_text().find("Restore ALL watched files from last commit?"), std::string::npos);
    answer("Yes");
    // After the two resets only the untracked new.json differs, so nothing is left to restore.
    EXPECT_EQ(result(), "no files to restore");
    EXPECT_TRUE(std::filesystem::exists(data + "/collections/new.json"));

    /* Escape closes the question first, then the window. */
    put("collections/a.json", "a3");
    click("Reset All");
    // The first Escape closes only the question and the second closes the Git window; the file
    // keeps "a3" throughout.
    key(ALLEGRO_KEY_ESCAPE);
    EXPECT_FALSE(ask_open());
    EXPECT_TRUE(open(w(VESK_GUI_GIT_W_WINDOW)));
    key(ALLEGRO_KEY_ESCAPE);
    EXPECT_FALSE(open(w(VESK_GUI_GIT_W_WINDOW)));
    EXPECT_EQ(vt::read_file(data + "/collections/a.json"), "a3");
}

/* The three resets and a switch over changed files ask in the panel's own Confirm window, not in the shared popup:
 * the window where it belongs, on top, drawn with its question centred and Yes in the accent; No and Escape leave
 * the files alone and drop the action (a Yes afterwards has nothing to do); Yes does it. */
TEST_F(VeskGuiGit, ResetsAndASwitchAskInThePanelsOwnConfirmWindow)
{
    // The drawn question is measured in the program's own font, so its line breaks match the
    // program.
    use_interface_font();
    put("collections/a.json", "a1");
    put("collections/b.json", "b1");
    put("environments/e.json", "e1");
    commit_all("base");
    // dev points at the base commit, so Switch to dev with the files changed has three files to
    // throw away.
    vt::git_ok(data, {"branch", "dev"});
    /* What a user can see of the repository: the three files and the branch. */
    const auto files = [&] {
        return vt::read_file(data + "/collections/a.json") + " " + vt::read_file(data + "/collections/b.json") + " " +
               vt::read_file(data + "/environments/e.json") + " " +
               k_gui_label_get_text(s.ctx, w(VESK_GUI_GIT_W_BRANCH_LABEL));
    };
    // select is empty for actions that need no selected row.
    struct Action {
        const char *button, *select, *question, *after_yes;
    };
    // Each after_yes follows from its scope: Reset File restores a only ("a1 b2 e2"), Reset Dir
    // restores a and b in collections/, Reset All restores all three, and Switch throws away all
    // three and moves to dev.
    const Action actions[] = {
        {"Reset File", "collections/a.json", "Restore 'collections/a.json' from last commit?",
         "a1 b2 e2 Branch: main"},
        {"Reset Dir", "collections/b.json", "Restore all files in 'collections/' from last commit?",
         "a1 b1 e2 Branch: main"},
        {"Reset All", "", "Restore ALL watched files from last commit?", "a1 b1 e1 Branch: main"},
        {"Switch", "", "Switch to 'dev' and throw away the uncommitted changes to 3 file(s)?", "a1 b1 e1 Branch: dev"},
    };
    // The order matters: Yes comes last because it changes the files, which the No and Escape
    // rounds need unchanged.
    enum Answer { NO, ESCAPE, YES };
    for (const Action &act : actions) {
        SCOPED_TRACE(act.button);
        // A forced checkout of main undoes what the previous action's Yes left behind, including a
        // switch to dev, before the three files are changed again.
        vt::git_ok(data, {"checkout", "-q", "-f", "main"});
        put("collections/a.json", "a2");
        put("collections/b.json", "b2");
        put("environments/e.json", "e2");
        click("Refresh");
        // The branch name is typed for every action; only Switch reads it.
        type(VESK_GUI_GIT_W_BRANCH_NAME, "dev");
        const std::string before = files();
        ASSERT_EQ(before, "a2 b2 e2 Branch: main");
        for (Answer how : {NO, ESCAPE, YES}) {
            SCOPED_TRACE(how);
            if (*act.select)
                select_row(act.select);
            click(act.button);
            ASSERT_TRUE(ask_open());
            // The shared popup stays closed whenever the panel's own window asks.
            EXPECT_FALSE(confirm_open()) << "the shared popup stays out of it";
            EXPECT_EQ(ask_text(), act.question);
            const int win = w(VESK_GUI_GIT_W_CONFIRM);
            EXPECT_TRUE(vesk_gui_git_is_window(win));
            // The question window is the topmost open window, above the Git window.
            EXPECT_EQ(k_gui_get_topmost_open_window(s.ctx), win) << "above the Git window";
            if (how == NO) {
                const K_GUI_WINDOW *window = k_gui_get_window(s.ctx, win);
                ASSERT_NE(window, nullptr);
                EXPECT_STREQ(window->title, "Confirm");
                // Flags of 0 give a window with no title-bar buttons, at 260,340 and 350 by 130.
                EXPECT_EQ(window->flags, 0) << "no title-bar buttons";
                EXPECT_EQ(std::vector<float>({window->x, window->y, window->w, window->h}),
                          std::vector<float>({260, 340, 350, 130}));
                // One screenshot for each action, named after its button.
                expect_question_drawn(std::string("vesk_gui_git_confirm_") + act.button);
                answer("No");
            } else if (how == ESCAPE) {
                key(ALLEGRO_KEY_ESCAPE);
                frame();
                // Escape closes the question alone; the Git window stays open.
                EXPECT_TRUE(open(w(VESK_GUI_GIT_W_WINDOW))) << "only the question closes";
            } else {
                answer("Yes");
                EXPECT_FALSE(ask_open());
                EXPECT_EQ(files(), act.after_yes);
                // Yes did the action; the reopen check below applies only to No and Escape.
                continue;
            }
            EXPECT_FALSE(ask_open());
            EXPECT_EQ(files(), before);
            /* The action went with the question: Yes on the window opened again does nothing. */
            k_gui_open_window(s.ctx, win);
            frame();
            answer("Yes");
            EXPECT_FALSE(ask_open());
            EXPECT_EQ(files(), before);
        }
    }

    /* Escape closes the question, a second Escape the Git window. */
    click("Reset All");
    ASSERT_TRUE(ask_open());
    key(ALLEGRO_KEY_ESCAPE);
    EXPECT_FALSE(ask_open());
    EXPECT_TRUE(open(w(VESK_GUI_GIT_W_WINDOW)));
    key(ALLEGRO_KEY_ESCAPE);
    EXPECT_FALSE(open(w(VESK_GUI_GIT_W_WINDOW)));
}

/* A question wider than the label breaks onto its two lines; a path too long even for that is shortened in its
 * middle, both ends still shown and the whole question in the tooltip; Yes acts on the whole path. */
TEST_F(VeskGuiGit, ALongQuestionStaysReadableInTheConfirmLabel)
{
    // Line breaks depend on the font's widths, so the program's font is used here.
    use_interface_font();
    // A 30-character path makes the question wider than one line of the label; the 228-character
    // path is too long even for two lines.
    const std::string mid = "collections/team/accounts.json";
    const std::string deep = "collections/" + std::string(150, 'n') + "/" + std::string(60, 'f') + ".json";
    struct Case {
        std::string path;
        int lines;
        bool shortened;
    };
    const Case cases[] = {{"collections/a.json", 1, false}, {mid, 2, false}, {deep, 2, true}};
    // All three files are committed as "one", then each is changed to "two" in turn and restored
    // by its own Yes.
    for (const Case &c : cases)
        put(c.path, "one");
    commit_all("base");
    const int label = w(VESK_GUI_GIT_W_CONFIRM_LABEL);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        put(c.path, "two");
        click("Refresh");
        select_row(c.path);
        click("Reset File");
        ASSERT_TRUE(ask_open());
        const std::string shown = k_gui_label_get_text(s.ctx, label);
        const std::string whole = "Restore '" + c.path + "' from last commit?";
        // Lines are counted as newlines plus one.
        EXPECT_EQ((int)std::count(shown.begin(), shown.end(), '\n') + 1, c.lines) << shown;
        // The shown text fits the label's box whatever its length.
        EXPECT_TRUE(k_gui_label_fits(s.ctx, label, NULL, NULL)) << shown;
        EXPECT_EQ(ask_text().find("...") != std::string::npos, c.shortened) << shown;
        if (c.shortened) {
            // The shortened form keeps the question's start and its end around an ellipsis in the
            // middle.
            EXPECT_EQ(ask_text().rfind("Restore 'collections/nnn", 0), 0u) << shown;
            const std::string end = "fff.json' from last commit?";
            EXPECT_EQ(ask_text().substr(ask_text().size() - end.size()), end) << shown;
        } else {
            EXPECT_EQ(ask_text(), whole);
        }
        // The tooltip holds the whole question, unshortened, in every case.
        EXPECT_STREQ(k_gui_get_widget(s.ctx, label)->tooltip, whole.c_str());
        answer("Yes");
        // Yes restores the full path, not the shortened text.
        EXPECT_EQ(vt::read_file(data + "/" + c.path), "one");
    }
    /* On a small display. */
    k_gui_set_display_size(s.ctx, 1024, 768);
    put(deep, "three");
    click("Refresh");
    select_row(deep);
    click("Reset File");
    expect_question_drawn("vesk_gui_git_confirm_long_path_1024x768", 1024, 768);
    answer("No");
}

/* The close box closes the Git window only: the question and its reset stay, and Yes still does it. */
TEST_F(VeskGuiGit, TheCloseBoxLeavesAnOpenQuestionAndItsReset)
{
    // The file is committed as "a1", changed to "a2", and the Reset All question is open.
    ASSERT_NO_FATAL_FAILURE(ask_reset_all());
    const K_GUI_WINDOW *git = k_gui_get_window(s.ctx, w(VESK_GUI_GIT_W_WINDOW));
    ASSERT_NE(git, nullptr);
    float x, y, bw, bh;
    // The close box's rectangle in the Git window's title bar is computed from the context's
    // style.
    ASSERT_TRUE(_title_button_rect(git, &s.ctx->style, K_GUI_TB_CLOSE, &x, &y, &bw, &bh));
    // Qualified because the fixture's click_at(int) hides the base class's pointer-click overload.
    vt::AppGuiTest::click_at((int)(x + bw / 2), (int)(y + bh / 2));
    frame();
    // Only the Git window closes; the question and its reset stay.
    EXPECT_FALSE(open(w(VESK_GUI_GIT_W_WINDOW)));
    ASSERT_TRUE(ask_open());
    answer("Yes");
    EXPECT_EQ(vt::read_file(data + "/collections/a.json"), "a1");
}

/* A new GUI context builds a new Confirm window: the old one's id means nothing to the panel any more. */
TEST_F(VeskGuiGit, ANewContextForgetsTheOldConfirmWindow)
{
    // The Confirm window's id is noted from the old context before the restart.
    const int old_confirm = w(VESK_GUI_GIT_W_CONFIRM);
    ASSERT_GE(old_confirm, 0);
    // After the restart every panel slot reads -1, and the old id is no longer the panel's window.
    restart();
    for (int which : {VESK_GUI_GIT_W_WINDOW, VESK_GUI_GIT_W_CONFIRM, VESK_GUI_GIT_W_CONFIRM_LABEL,
                      VESK_GUI_GIT_W_CONFIRM_YES})
        EXPECT_EQ(w(which), -1) << which;
    EXPECT_FALSE(vesk_gui_git_is_window(old_confirm));
    // Closing the panel in the new context succeeds, and the next frame gives it a new Confirm
    // window that it knows as its own.
    EXPECT_EQ(vesk_gui_git_close(s.ctx), 0);
    frame();
    EXPECT_GE(w(VESK_GUI_GIT_W_CONFIRM), 0);
    EXPECT_TRUE(vesk_gui_git_is_window(w(VESK_GUI_GIT_W_CONFIRM)));
}

TEST_F(VeskGuiGit, ResetReloadsTheCurrentCollectionFromDisk)
{
    // The current collection is loaded from the edited file, then Reset All restores the file on
    // disk.
    put("collections/c.json", "{\"name\":\"Before\",\"folders\":[]}");
    commit_all("base");
    put("collections/c.json", "{\"name\":\"Edited\",\"folders\":[]}");
    vesk_app_set_collection(s.app, vesk_collection_load((data + "/collections/c.json").c_str()));
    ASSERT_STREQ(s.app->collection->name, "Edited");
    click("Refresh");
    click("Reset All");
    answer("Yes");
    ASSERT_NE(s.app->collection, nullptr);
    // The app's collection is reloaded from the restored file, so its name goes back to "Before".
    EXPECT_STREQ(s.app->collection->name, "Before");
}

TEST_F(VeskGuiGit, BranchesAreCreatedAndSwitchingAsksBeforeLosingChanges)
{
    put("collections/a.json", "main");
    commit_all("on main");
    const std::string before = result();
    // With an empty branch field, Create and Switch change nothing, not even the result text.
    click("Create");
    click("Switch");
    EXPECT_EQ(result(), before) << "no name: nothing happens";
    type(VESK_GUI_GIT_W_BRANCH_NAME, "dev");
    click("Create");
    // A successful Create empties the field.
    EXPECT_STREQ(k_gui_textarea_get_text(s.ctx, w(VESK_GUI_GIT_W_BRANCH_NAME)), "");
    type(VESK_GUI_GIT_W_BRANCH_NAME, "dev");
    click("Switch");
    // With a clean tree, Switch asks nothing and changes branch at once.
    EXPECT_FALSE(ask_open()) << "nothing to lose";
    EXPECT_STREQ(k_gui_label_get_text(s.ctx, w(VESK_GUI_GIT_W_BRANCH_LABEL)), "Branch: dev");
    put("collections/a.json", "dev");
    commit_all("on dev");

    put("collections/a.json", "unsaved work");
    type(VESK_GUI_GIT_W_BRANCH_NAME, "main");
    click("Switch");
    ASSERT_TRUE(ask_open());
    EXPECT_NE(ask_text().find("Switch to 'main'"), std::string::npos) << ask_text();
    // No keeps the uncommitted work and the current branch.
    answer("No");
    EXPECT_EQ(vt::read_file(data + "/collections/a.json"), "unsaved work");
    EXPECT_STREQ(k_gui_label_get_text(s.ctx, w(VESK_GUI_GIT_W_BRANCH_LABEL)), "Branch: dev");
    click("Switch");
    answer("Yes");
    EXPECT_STREQ(k_gui_label_get_text(s.ctx, w(VESK_GUI_GIT_W_BRANCH_LABEL)), "Branch: main");
    EXPECT_EQ(vt::read_file(data + "/collections/a.json"), "main");
    // main holds only its own commit, so the log shows one row.
    EXPECT_EQ(rows(VESK_GUI_GIT_W_LOG_LIST).size(), 1u);

    type(VESK_GUI_GIT_W_BRANCH_NAME, "no-such-branch");
    click("Switch");
    // A failed switch names the branch in its result and keeps the field's text.
    EXPECT_NE(result().find("no-such-branch"), std::string::npos) << result();
    EXPECT_STREQ(k_gui_textarea_get_text(s.ctx, w(VESK_GUI_GIT_W_BRANCH_NAME)), "no-such-branch");
}

// Each test gets a temporary folder holding a bare origin.git and a path, mate, for a teammate's
// clone made later.
class VeskGuiGitRemote : public VeskGuiGit {
protected:
    void SetUp() override
    {
        VeskGuiGit::SetUp();
        origin = tmp.file("origin.git");
        mate = tmp.file("mate");
        vt::git_ok(tmp.path(), {"init", "-q", "--bare", origin});
    }
    void use_remote(const std::string &url)
    {
        // The config owns its URL string: the old one is freed before the copy replaces it.
        free(s.app->config.git_repo_url);
        s.app->config.git_repo_url = strdup(url.c_str());
    }
    /* A bare "shared.git" behind the peer, accepting pushes, as the remote. */
    void use_http_remote(vt::GitHttpPeer &peer, const std::string &user, const std::string &password)
    {
        // start() gives an empty string on success; anything else is the reason it failed.
        ASSERT_EQ(peer.start(user, password), "");
        vt::git_ok(peer.root(), {"init", "-q", "--bare", "shared.git"});
        // Turns on receive-pack for the bare repository, so that pushes over HTTP are accepted.
        vt::git_ok(peer.root() + "/shared.git", {"config", "http.receivepack", "true"});
        use_remote(peer.url("shared.git"));
    }
    // Push runs in the background, so the helper waits for it and then draws a frame so its result
    // reaches the panel.
    void push()
    {
        click("Push");
        vesk_gui_git_remote_wait();
        frame();
    }
    vt::TempDir tmp;
    std::string origin, mate;
};

TEST_F(VeskGuiGitRemote, PushPullAndTheBehindCountAgainstABareOrigin)
{
    use_remote(origin);
    put("collections/a.json", "{\"name\":\"One\",\"folders\":[]}");
    commit_all("one");
    click("Push");
    // The push runs off the GUI thread and may already have finished when this is checked.
    EXPECT_TRUE(vesk_gui_git_remote_busy() || result() == "pushed 'main' to origin");
    vesk_gui_git_remote_wait();
    EXPECT_EQ(result(), "pushed 'main' to origin");
    EXPECT_EQ(git_out(origin, {"log", "--format=%s", "main"}), "one");

    /* A teammate pushes; the periodic check counts what waits. */
    vt::git_ok(tmp.path(), {"clone", "-q", origin, mate});
    // The teammate adds two commits, so the check should count two behind.
    vt::git_commit_file(mate, "collections/a.json", "{\"name\":\"Two\",\"folders\":[]}", "two");
    vt::git_commit_file(mate, "environments/e.json", "{}", "three");
    vt::git_ok(mate, {"push", "-q", "origin", "main"});
    vesk_app_set_collection(s.app, vesk_collection_load((data + "/collections/a.json").c_str()));
    // The clock is fixed at 5000 and moves only when the test advances it.
    vt::FakeClock clock(5000.0);
    // With 5 set here, checks come 300 seconds apart: nothing at 299, a new check at 300.
    s.app->config.git_pull_check_interval = 5;
    frame();
    EXPECT_TRUE(vesk_gui_git_remote_busy()) << "the first check starts at once";
    vesk_gui_git_remote_wait();
    EXPECT_EQ(vesk_gui_tools_git_behind_count(), 2);
    frame();
    EXPECT_FALSE(vesk_gui_git_remote_busy()) << "next one after the interval";
    clock.advance(299.0);
    frame();
    EXPECT_FALSE(vesk_gui_git_remote_busy());
    clock.advance(1.0);
    frame();
    EXPECT_TRUE(vesk_gui_git_remote_busy());
    vesk_gui_git_remote_wait();

    click("Pull");
    vesk_gui_git_remote_wait();
    // Pull fast-forwards over both commits, the behind count drops to 0 and the log holds 3 rows.
    EXPECT_EQ(result(), "pulled 'main': fast-forwarded to latest");
    EXPECT_EQ(vesk_gui_tools_git_behind_count(), 0);
    EXPECT_EQ(rows(VESK_GUI_GIT_W_LOG_LIST).size(), 3u);
    ASSERT_NE(s.app->collection, nullptr);
    // The app's collection is reloaded from the pulled file.
    EXPECT_STREQ(s.app->collection->name, "Two") << "the current collection follows the pulled file";

    /* A local commit not yet pushed: ahead, shown as state 3 once the tree is clean. */
    put("collections/b.json", "{}");
    commit_all("four");
    // The next check, due after another 300 seconds, finds the local commit ahead.
    clock.advance(300.0);
    frame();
    vesk_gui_git_remote_wait();
    EXPECT_EQ(vesk_gui_tools_git_state(), VESK_GUI_GIT_AHEAD);
    push();
    EXPECT_EQ(vesk_gui_tools_git_state(), VESK_GUI_GIT_CLEAN) << "the push leaves nothing ahead";
}

TEST_F(VeskGuiGitRemote, AFailingPushSaysWhyAndAFailedCheckKeepsTheCounts)
{
    // A remote path with no repository at it, so the push fails with a reason.
    use_remote(tmp.file("missing.git"));
    put("collections/a.json", "1");
    commit_all("one");
    vt::LogCapture logs;
    push();
    EXPECT_EQ(result().rfind("push failed: ", 0), 0u) << result();
    EXPECT_GT(result().size(), strlen("push failed: ")) << "with the reason";
    EXPECT_NE(logs.text().find("vesk_gui_git: push failed"), std::string::npos);

    // With no URL set and the origin remote removed, the failure names the missing remote.
    use_remote("");
    vt::git_ok(data, {"remote", "remove", "origin"});
    push();
    EXPECT_EQ(result(), "push failed: remote 'origin' not found");
}

TEST_F(VeskGuiGitRemote, BasicCredentialsGoToPlainHttpOnlyAfterTheUserAgrees)
{
    vt::GitHttpPeer peer;
    // The peer accepts only alice with this password, for pushes to shared.git.
    ASSERT_NO_FATAL_FAILURE(use_http_remote(peer, "alice", "s3cret"));
    s.app->config.git_remote_auth_type = K_GIT_AUTH_BASIC;
    s.app->config.git_remote_user = strdup("alice");
    s.app->config.git_remote_password = strdup("s3cret");
    put("collections/a.json", "1");
    commit_all("one");
    vt::LogCapture logs;
    click("Push");
    ASSERT_TRUE(confirm_open());
    // While the consent question is open nothing has started, and after No the peer has seen no
    // credentials at all.
    EXPECT_FALSE(vesk_gui_git_remote_busy());
    EXPECT_NE(confirm_text().find("plain HTTP"), std::string::npos) << confirm_text();
    consent("No");
    EXPECT_FALSE(vesk_gui_git_remote_busy());
    EXPECT_TRUE(peer.auth_log().empty());
    click("Push");
    consent("Yes");
    vesk_gui_git_remote_wait();
    EXPECT_EQ(result(), "pushed 'main' to origin");
    EXPECT_EQ(git_out(peer.root() + "/shared.git", {"log", "--format=%s", "main"}), "one");
    /* Agreed once for this remote: no second question. */
    click("Push");
    EXPECT_FALSE(confirm_open());
    vesk_gui_git_remote_wait();
    // The captured log is searched for the password text.
    EXPECT_EQ(logs.text().find("s3cret"), std::string::npos) << "the password is never logged";
    peer.stop();
}

TEST_F(VeskGuiGitRemote, TokenAndSshCredentialsComeFromTheSettings)
{
    put("collections/a.json", "1");
    commit_all("one");

    /* A token goes as the password of the wrapper's default user, and only after the plain-HTTP question. */
    vt::GitHttpPeer http;
    // The peer expects the user x-access-token with the token as its password.
    ASSERT_NO_FATAL_FAILURE(use_http_remote(http, "x-access-token", "tok-123"));
    s.app->config.git_remote_auth_type = K_GIT_AUTH_TOKEN;
    s.app->config.git_token = strdup("tok-123");
    click("Push");
    consent("Yes");
    vesk_gui_git_remote_wait();
    EXPECT_EQ(result(), "pushed 'main' to origin");
    EXPECT_EQ(http.auth_log().back(), "accepted x-access-token");
    http.stop();

    /* SSH: the private key of the settings and its ".pub" beside it; no question for an encrypted remote. */
    vt::GitSshPeer ssh;
    // start() gives a reason when no SSH server can run here, and the rest of the test is skipped.
    const std::string why = ssh.start();
    if (!why.empty())
        GTEST_SKIP() << why;
    // With no agent socket, only the key file from the settings can authenticate.
    unsetenv("SSH_AUTH_SOCK");
    use_remote(ssh.url(origin, true));
    s.app->config.git_remote_auth_type = K_GIT_AUTH_SSH;
    s.app->config.git_ssh_key_path = strdup(ssh.key().c_str());
    push();
    EXPECT_FALSE(confirm_open());
    EXPECT_EQ(result(), "pushed 'main' to origin");
    EXPECT_EQ(git_out(origin, {"log", "--format=%s", "main"}), "one");
    // A teammate's clone pushes one more commit over the path remote, so the pull over SSH has
    // something to fetch.
    vt::git_ok(tmp.path(), {"clone", "-q", origin, mate});
    vt::git_commit_file(mate, "collections/c.json", "{}", "two");
    vt::git_ok(mate, {"push", "-q", "origin", "main"});
    click("Pull");
    vesk_gui_git_remote_wait();
    EXPECT_EQ(result(), "pulled 'main': fast-forwarded to latest");
    EXPECT_TRUE(std::filesystem::exists(data + "/collections/c.json"));
}

/* Yes on the panel's question waits while a remote operation may be writing the same working files: a check that
 * started while the question was open holds the reset back with a word why, the question and its reset staying;
 * once the check is over, Yes does it. */
TEST_F(VeskGuiGitRemote, YesWaitsForARunningRemoteOperationAndTheQuestionKeepsItsReset)
{
    // The file is committed as "a1", changed to "a2", and the Reset All question is open.
    ASSERT_NO_FATAL_FAILURE(ask_reset_all());
    {
        /* A remote that takes the check's connection and never answers, until it goes. */
        vt::HoldingServer silent;
        use_remote("http://127.0.0.1:" + silent.port_text() + "/silent.git");
        // Setting an interval starts the first check on the next frame.
        s.app->config.git_pull_check_interval = 5;
        frame();
        ASSERT_TRUE(vesk_gui_git_remote_busy()) << "the check starts at once";
        answer("Yes");
        EXPECT_TRUE(vesk_gui_git_remote_busy());
        // While the check runs, Yes only explains why it waits: the question stays open and the
        // file keeps "a2".
        EXPECT_EQ(result(), "git: wait for the running push, pull or check to finish");
        EXPECT_TRUE(ask_open()) << "the question stays";
        EXPECT_EQ(vt::read_file(data + "/collections/a.json"), "a2");
    }
    // With the server gone the check ends; the wait and a frame bring the panel up to date.
    vesk_gui_git_remote_wait();
    frame();
    EXPECT_FALSE(vesk_gui_git_remote_busy());
    answer("Yes");
    EXPECT_FALSE(ask_open());
    EXPECT_EQ(vt::read_file(data + "/collections/a.json"), "a1") << "the reset went with the question all along";
}

TEST_F(VeskGuiGit, SaveSettingsWritesTheConfigurationAndTheAuthFieldsFollowTheType)
{
    struct Case {
        int type;
        bool token, basic, ssh;
    };
    // Indices 0 to 3 of the auth pop-up: none, token, basic (user and password) and SSH (key and
    // Browse).
    const Case cases[] = {{0, false, false, false}, {1, true, false, false}, {2, false, true, false},
                          {3, false, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        pick_auth_type(c.type);
        EXPECT_EQ(k_gui_widget_is_visible(s.ctx, w(VESK_GUI_GIT_W_TOKEN)) != 0, c.token);
        EXPECT_EQ(k_gui_widget_is_visible(s.ctx, w(VESK_GUI_GIT_W_USER)) != 0, c.basic);
        EXPECT_EQ(k_gui_widget_is_visible(s.ctx, w(VESK_GUI_GIT_W_PASSWORD)) != 0, c.basic);
        EXPECT_EQ(k_gui_widget_is_visible(s.ctx, w(VESK_GUI_GIT_W_SSH_KEY)) != 0, c.ssh);
        EXPECT_EQ(k_gui_widget_is_visible(s.ctx, w(VESK_GUI_GIT_W_BROWSE)) != 0, c.ssh);
    }
    // The queued path is the answer the Browse dialog gives.
    kp_choose_path_queue("/keys/id_test");
    click("Browse");
    EXPECT_STREQ(kp_choose_path_last_title(), "Select SSH Private Key");
    EXPECT_EQ(kp_choose_path_last_mode(), KP_CHOOSE_OPEN);
    EXPECT_STREQ(k_gui_textarea_get_text(s.ctx, w(VESK_GUI_GIT_W_SSH_KEY)), "/keys/id_test");

    type(VESK_GUI_GIT_W_AUTHOR, "Ada");
    type(VESK_GUI_GIT_W_REPO_URL, "/srv/origin.git");
    // An emptied field is saved as null, not as an empty string.
    type(VESK_GUI_GIT_W_TOKEN, "");
    type(VESK_GUI_GIT_W_PASSWORD, "pw");
    // 17 is set directly; the saved interval is a multiple of 5.
    k_gui_slider_set_value(s.ctx, w(VESK_GUI_GIT_W_INTERVAL), 17);
    click("Save settings");
    const VESK_CONFIG &cfg = s.app->config;
    EXPECT_STREQ(cfg.git_author_name, "Ada");
    EXPECT_EQ(cfg.git_author_email, nullptr);
    EXPECT_STREQ(cfg.git_repo_url, "/srv/origin.git");
    EXPECT_EQ(cfg.git_token, nullptr) << "an empty field is unset";
    EXPECT_STREQ(cfg.git_remote_password, "pw");
    EXPECT_STREQ(cfg.git_ssh_key_path, "/keys/id_test");
    EXPECT_EQ(cfg.git_remote_auth_type, K_GIT_AUTH_SSH);
    EXPECT_EQ(cfg.git_pull_check_interval % 5, 0) << "snapped by the slider";
    const std::string conf = data + "/vesk.conf";
    struct stat st;
    ASSERT_EQ(stat(conf.c_str(), &st), 0);
    // vesk.conf is written readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(vt::read_file(conf).find("\"git_author_name\""), std::string::npos);
    EXPECT_EQ(result(), "git settings saved");
}

TEST_F(VeskGuiGit, SwitchingIntegrationOffTurnsTheToolbarStateOff)
{
    click("Refresh");
    EXPECT_EQ(vesk_gui_tools_git_state(), VESK_GUI_GIT_CLEAN);
    // The enable checkbox is unchecked; the change takes effect with Save settings.
    k_gui_checkbox_set_checked(s.ctx, w(VESK_GUI_GIT_W_ENABLED), 0);
    click("Save settings");
    EXPECT_EQ(vesk_gui_tools_git_state(), VESK_GUI_GIT_OFF);
    // Turning integration off leaves the repository open.
    EXPECT_NE(s.app->git, nullptr) << "the repository stays open";
}

/* Integration on in the settings but no repository in the data folder yet. */
class VeskGuiGitNoRepo : public VeskGuiGit {
protected:
    // SetUp skips vesk_app_git_open, so the app starts with no repository.
    bool with_repository() const override { return false; }
};

TEST_F(VeskGuiGitNoRepo, TheToolbarShowsNoRepositoryUntilSaveSettingsOpensOne)
{
    /* The toolbar's Git button wears the state's colour: red without a repository, green once it is clean. */
    auto git_button_shows = [&](int r, int g, int b) {
        frame();
        const K_GUI_WIDGET *button = k_gui_get_widget(s.ctx, vesk_gui_main_toolbar_button("Git"));
        return vt::near_rgb(vt::rgba_of(k_gui_widget_theme(button)->bg_normal), vt::Rgba{r, g, b, 255}, 2);
    };
    EXPECT_EQ(vesk_gui_tools_git_state(), VESK_GUI_GIT_NO_REPO);
    EXPECT_TRUE(git_button_shows(220, 80, 60));
    EXPECT_STREQ(k_gui_label_get_text(s.ctx, w(VESK_GUI_GIT_W_BRANCH_LABEL)), "Branch: (none)");
    click("Push");
    click("Commit");
    // Push and Commit leave the result empty while no repository is open.
    EXPECT_EQ(result(), "") << "repository buttons do nothing without one";
    click("Save settings");
    // Save settings opens a repository in the data folder and writes a .gitignore that lists
    // vesk.conf.
    EXPECT_EQ(result(), "git repo opened");
    ASSERT_NE(s.app->git, nullptr);
    EXPECT_NE(vt::read_file(data + "/.gitignore").find("vesk.conf"), std::string::npos);
    EXPECT_EQ(vesk_gui_tools_git_state(), VESK_GUI_GIT_CLEAN);
    EXPECT_STREQ(k_gui_label_get_text(s.ctx, w(VESK_GUI_GIT_W_BRANCH_LABEL)), "Branch: main");
    EXPECT_TRUE(git_button_shows(40, 180, 60));
}

// A staged-free state with one changed and one new file, a selected row, a message and basic
// credentials filled in, drawn on a display 1000 px tall, taller than the 800 used elsewhere.
TEST_F(VeskGuiGit, ScreenshotOfThePanel)
{
    put("collections/a.json", "{}");
    put("environments/dev.json", "{}");
    commit_all("first collection");
    put("collections/a.json", "{\"x\":1}");
    put("collections/b.json", "{}");
    click("Refresh");
    select_row("collections/b.json");
    type(VESK_GUI_GIT_W_COMMIT_MESSAGE, "add b");
    pick_auth_type(K_GIT_AUTH_BASIC);
    type(VESK_GUI_GIT_W_USER, "alice");
    type(VESK_GUI_GIT_W_PASSWORD, "s3cret");
    EXPECT_EQ(vesk_gui_tools_git_state(), VESK_GUI_GIT_CHANGES);
    vt::MemoryTarget target(1280, 1000);
    k_gui_set_display_size(s.ctx, 1280, 1000);
    vesk_gui_frame(&s);
    EXPECT_NE(vt::save_screenshot(target.bitmap(), "vesk_gui_git_panel"), "");
}

} // namespace
