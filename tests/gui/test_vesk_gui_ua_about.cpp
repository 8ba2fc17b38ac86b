/* The User Agent window (presets picked, started, loaded and saved through the file chooser, bad files left
 * alone) and the About window (its library lines and the licence file opened without a shell). */
#include <gtest/gtest.h>

#include <allegro5/allegro.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app_gui_fixture.h"
#include "k_gui_internal.h"
#include "k_platform_dialog.h"
#include "test_env.h"
#include "vesk_gui_about.h"
#include "vesk_gui_request.h"
#include "vesk_gui_ua_presets.h"

namespace {

std::string ua_dir()
{
    return vt::app_data_dir() + "/user-agents";
}

class UserAgentWindowTest : public vt::AppGuiTest {
protected:
    void SetUp() override
    {
        vt::AppGuiTest::SetUp();
        // Presets are written into this folder so that vesk_app_rescan_lists finds them;
        // app_data_dir makes the folder once per process and points APPDATA at it.
        kp_choose_path_queue_clear();
    }
    void TearDown() override
    {
        // A queued path that no chooser used is cleared here as well, so it cannot answer a Save
        // or Load in the next test.
        kp_choose_path_queue_clear();
        vt::AppGuiTest::TearDown();
    }
    /* Preset files, then the state's lists and the first frame. */
    void start(const std::vector<std::pair<std::string, std::string>> &presets, const char *default_ua = NULL)
    {
        for (const auto &p : presets)
            ASSERT_TRUE(vt::write_file(ua_dir() + "/" + p.first, p.second));
        // The rescan has to come after the files are written, or the lists would not hold the new
        // presets. The old default is freed before it is replaced, and strdup gives the config its
        // own copy. NULL means no default.
        vesk_app_rescan_lists(s.app);
        free(s.app->config.default_user_agent);
        s.app->config.default_user_agent = default_ua ? strdup(default_ua) : NULL;
        frame();
        vesk_gui_user_agent_toggle(s.ctx);
        ASSERT_TRUE(open(vesk_gui_user_agent_window()));
    }
    void press(const char *label) { click_button(vesk_gui_user_agent_window(), label); }
    std::string name() { return k_gui_textarea_get_text(s.ctx, vesk_gui_user_agent_name_field()); }
    std::string value() { return k_gui_textarea_get_text(s.ctx, vesk_gui_user_agent_value_field()); }
    std::vector<std::string> items()
    {
        std::vector<std::string> out;
        // Row 0 of this combo box is "(none)", and the preset names follow it.
        const int combo = vesk_gui_user_agent_preset_widget();
        for (int i = 0; i < k_gui_combobox_get_count(s.ctx, combo); i++)
            out.push_back(k_gui_combobox_get_item_text(s.ctx, combo, i));
        return out;
    }
    /* What the editor's own User-Agent combo box shows. */
    std::string editor_choice()
    {
        const int combo = vesk_gui_request_widget(VESK_GUI_REQ_UA);
        const int row = k_gui_combobox_get_selected(s.ctx, combo);
        // A selection of -1 means no row is chosen, and that is reported as "".
        return row < 0 ? "" : k_gui_combobox_get_item_text(s.ctx, combo, row);
    }
    std::vector<std::string> editor_items()
    {
        std::vector<std::string> out;
        const int combo = vesk_gui_request_widget(VESK_GUI_REQ_UA);
        for (int i = 0; i < k_gui_combobox_get_count(s.ctx, combo); i++)
            out.push_back(k_gui_combobox_get_item_text(s.ctx, combo, i));
        return out;
    }
    void pick(int index)
    {
        const int combo = vesk_gui_user_agent_preset_widget();
        K_GUI_COMBOBOX_DATA *d = _kind_record<K_GUI_COMBOBOX_DATA>(s.ctx, combo, K_GUI_KIND_COMBOBOX);
        ASSERT_NE(d, nullptr);
        // The selection is set first. Then the record's own on_select is called with the same row
        // and user data, as a user's choice would be, so the window's handler runs.
        k_gui_combobox_set_selected(s.ctx, combo, index);
        d->on_select(combo, index, d->user_data);
    }
};

// The window lists these two by name, as "(none)", "Bot", "Fox", so row 1 is Bot and row 2 is Fox.
const std::pair<std::string, std::string> kFox = {"fox.json", R"({"name": "Fox", "user_agent": "Fox/1"})"};
const std::pair<std::string, std::string> kBot = {"bot.json", R"({"name": "Bot", "user_agent": "Bot/2"})"};

TEST_F(UserAgentWindowTest, BadPresetFilesAreNotListed)
{
    // Only Fox and Bot are valid. The others have a missing user_agent, broken or empty JSON, an
    // upper-case extension or a number as the name, and none of them may appear.
    start({kFox, kBot, {"only-name.json", R"({"name": "Half"})"}, {"broken.json", "{"}, {"empty.json", ""},
           {"upper.JSON", R"({"name": "Up", "user_agent": "u"})"},
           {"number.json", R"({"name": 1, "user_agent": "n"})"}});
    EXPECT_EQ(items(), (std::vector<std::string>{"(none)", "Bot", "Fox"}));
}

TEST_F(UserAgentWindowTest, TheDefaultIsSelectedAtStartAndAPickSetsRequestAndDefault)
{
    // fox2.json has the same value as Fox, so the rows are "(none)", "Bot", "Fox", "Fox again".
    // The default Fox/1 matches rows 2 and 3, and the selection must be 2.
    start({kFox, kBot, {"fox2.json", R"({"name": "Fox again", "user_agent": "Fox/1"})"}}, "Fox/1");
    const int combo = vesk_gui_user_agent_preset_widget();
    EXPECT_EQ(k_gui_combobox_get_selected(s.ctx, combo), 2) << "the first preset with that value";
    EXPECT_EQ(name(), "Fox");
    EXPECT_EQ(value(), "Fox/1");

    // A pick sets both the active request's user agent and the config default.
    pick(1);
    EXPECT_STREQ(s.app->active_request->user_agent, "Bot/2");
    EXPECT_STREQ(s.app->config.default_user_agent, "Bot/2");
    EXPECT_EQ(name(), "Bot");
    /* another window rescans: the pick still takes the row the user sees */
    ASSERT_TRUE(vt::write_file(ua_dir() + "/ant.json", R"({"name": "Ant", "user_agent": "Ant/0"})"));
    // Ant sorts before Bot, so in the rescanned state row 1 would be Ant. The default staying
    // Bot/2 shows that the pick follows the row the window still shows.
    vesk_app_rescan_lists(s.app);
    pick(1);
    EXPECT_STREQ(s.app->config.default_user_agent, "Bot/2");
    // Row 0, "(none)", clears both values to NULL and empties both fields.
    pick(0);
    EXPECT_EQ(s.app->active_request->user_agent, nullptr);
    EXPECT_EQ(s.app->config.default_user_agent, nullptr);
    EXPECT_EQ(name(), "");
    EXPECT_EQ(value(), "");
}

TEST_F(UserAgentWindowTest, NewLoadAndSave)
{
    start({kFox});
    press("New");
    EXPECT_EQ(name(), "My User Agent");
    EXPECT_EQ(value(), "Mozilla/5.0 (compatible; MyApp/1.0)");

    /* Save writes the two keys, rescans and refills the list */
    const std::string saved = ua_dir() + "/mine.json";
    // The queued path is what the chooser hands back for the next Save, and it is checked against
    // the title and mode the window asked with.
    kp_choose_path_queue(saved.c_str());
    press("Save");
    EXPECT_STREQ(kp_choose_path_last_title(), "Save User Agent");
    EXPECT_EQ(kp_choose_path_last_mode(), KP_CHOOSE_SAVE);
    // The file holds exactly the two keys, tab-indented, with no newline after the closing brace.
    EXPECT_EQ(vt::read_file(saved),
              "{\n\t\"name\":\t\"My User Agent\",\n\t\"user_agent\":\t\"Mozilla/5.0 (compatible; MyApp/1.0)\"\n}");
    EXPECT_EQ(items(), (std::vector<std::string>{"(none)", "Fox", "My User Agent"}));

    /* Save with an empty value asks nothing */
    k_gui_textarea_set_text(s.ctx, vesk_gui_user_agent_value_field(), "");
    kp_choose_path_queue(saved.c_str());
    press("Save");
    // With an empty value the window never asks the chooser, so the queued path is still waiting.
    EXPECT_EQ(kp_choose_path_queued(), 1);
    kp_choose_path_queue_clear();

    /* Load takes either key; bad files change nothing */
    vt::TempDir dir;
    // A failed load leaves the fields as they were. So the bad cases expect Fox and Fox/1 from the
    // "both" case before them, and the order of the cases matters.
    struct Case {
        const char *what;
        std::string content;
        const char *name, *value;
    } cases[] = {
        {"name only", R"({"name": "Half"})", "Half", ""},
        {"both", R"({"name": "Fox", "user_agent": "Fox/1", "extra": 1})", "Fox", "Fox/1"},
        {"not JSON", "{", "Fox", "Fox/1"},
        {"empty", "", "Fox", "Fox/1"},
        {"65536 bytes", R"({"name": "Big", "user_agent": "b"})" + std::string(65536 - 34, ' '), "Fox", "Fox/1"},
        {"65535 bytes", R"({"name": "Edge", "user_agent": "e"})" + std::string(65535 - 35, ' '), "Edge", "e"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(vt::write_file(dir.file("p.json"), c.content));
        kp_choose_path_queue(dir.file("p.json").c_str());
        press("Load");
        EXPECT_EQ(name(), c.name) << c.what;
        EXPECT_EQ(value(), c.value) << c.what;
    }
    // Every Load in the loop opens the chooser, so the last title shows which title Load uses.
    EXPECT_STREQ(kp_choose_path_last_title(), "Load User Agent");
}

TEST_F(UserAgentWindowTest, APickIsWhatTheEditorShowsAndTheNextSendUses)
{
    start({kFox, kBot});
    // With no default set, the editor's combo box starts on "(no UA)".
    EXPECT_EQ(editor_choice(), "(no UA)");
    struct Case {
        int row;
        const char *editor;
        const char *sent;
    } cases[] = {{1, "Bot", "Bot/2"}, {2, "Fox", "Fox/1"}, {0, "(no UA)", NULL}};
    for (const Case &c : cases) {
        pick(c.row);
        frame();
        EXPECT_EQ(editor_choice(), c.editor) << c.row;
        /* the flush before a send writes the editor's choice into the request and the default */
        vesk_gui_request_flush(s.app);
        if (c.sent) {
            EXPECT_STREQ(s.app->active_request->user_agent, c.sent) << c.row;
            EXPECT_STREQ(s.app->config.default_user_agent, c.sent) << c.row;
        } else {
            EXPECT_EQ(s.app->active_request->user_agent, nullptr);
            EXPECT_EQ(s.app->config.default_user_agent, nullptr);
        }
    }
}

TEST_F(UserAgentWindowTest, ASavedPresetAppearsInTheEditorsList)
{
    start({kFox});
    // Row 1 is Fox, the only preset at the start.
    pick(1);
    EXPECT_EQ(editor_items(), (std::vector<std::string>{"(no UA)", "Fox"}));
    k_gui_textarea_set_text(s.ctx, vesk_gui_user_agent_name_field(), "Ant");
    k_gui_textarea_set_text(s.ctx, vesk_gui_user_agent_value_field(), "Ant/0");
    kp_choose_path_queue((ua_dir() + "/ant.json").c_str());
    press("Save");
    std::vector<std::string> listed = editor_items();
    ASSERT_FALSE(listed.empty());
    // Only the rows after "(no UA)" are sorted, because the presets reach the editor in directory
    // order.
    std::sort(listed.begin() + 1, listed.end()); /* in directory order */
    EXPECT_EQ(listed, (std::vector<std::string>{"(no UA)", "Ant", "Fox"}));
    /* the new preset can be chosen in the window and reaches the editor */
    const std::vector<std::string> rows = items();
    const int ant = (int)(std::find(rows.begin(), rows.end(), "Ant") - rows.begin());
    // When Ant is missing, find returns end and the index equals rows.size(), which stops the test
    // here.
    ASSERT_LT(ant, (int)rows.size());
    pick(ant);
    EXPECT_EQ(editor_choice(), "Ant");
    vesk_gui_request_flush(s.app);
    EXPECT_STREQ(s.app->active_request->user_agent, "Ant/0");
}

TEST_F(UserAgentWindowTest, Screenshot)
{
    start({kFox, kBot}, "Fox/1");
    // A full frame is drawn into a 1280 by 800 memory bitmap cleared to black, then saved under
    // this name.
    vt::MemoryTarget target(1280, 800);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    vesk_gui_frame(&s);
    vt::save_screenshot(target.bitmap(), "vesk_gui_user_agent_window");
}

class AboutWindowTest : public vt::AppGuiTest {};

TEST_F(AboutWindowTest, Screenshot)
{
    frame();
    vesk_gui_about_toggle(s.ctx);
    ASSERT_TRUE(open(vesk_gui_about_window()));
    vt::MemoryTarget target(1280, 800);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    vesk_gui_frame(&s);
    vt::save_screenshot(target.bitmap(), "vesk_gui_about_window");
}

// The opener lambda below captures nothing, so it records each path it gets in this
// namespace-scope list.
std::vector<std::string> s_opened;

TEST_F(AboutWindowTest, LibraryLinesAndTheLicenceFileOpenedWithoutAShell)
{
    frame();
    vesk_gui_about_toggle(s.ctx);
    ASSERT_TRUE(open(vesk_gui_about_window()));
    char line[256];
    vesk_gui_about_allegro_line(line, sizeof(line));
    const uint32_t v = al_get_allegro_version();
    // The Allegro version is packed as major, minor and revision in the top three bytes. For
    // example 0x05020900 gives "Allegro 5.2.9".
    EXPECT_EQ(std::string(line), "Allegro " + std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 0xFF) + "." +
                                     std::to_string((v >> 8) & 0xFF) +
                                     " - Kavrel toolkit - QuickJS - cJSON - LZ4");
    vesk_gui_about_openssl_line(line, sizeof(line));
    const std::string ssl = OpenSSL_version(OPENSSL_VERSION);
    // Only the text up to the second space is kept, so "OpenSSL 3.1.4" followed by build text
    // becomes "OpenSSL 3.1.4".
    const std::string name_and_version = ssl.substr(0, ssl.find(' ', ssl.find(' ') + 1));
    EXPECT_EQ(std::string(line), name_and_version + " - libgit2 - PCRE2 - libyaml - zlib");
    // rfind from position 0 only matches at the start, so this checks the prefix.
    EXPECT_EQ(name_and_version.rfind("OpenSSL ", 0), 0u);

    s_opened.clear();
    // A recording opener replaces the real one, so clicking the button starts no program. The old
    // opener is put back right after the click.
    const VESK_GUI_OPENER old = vesk_gui_about_set_opener([](const char *path) {
        s_opened.push_back(path);
        return 1;
    });
    click_button(vesk_gui_about_window(), "Third-party licenses");
    vesk_gui_about_set_opener(old);
    ASSERT_EQ(s_opened.size(), 1u);
    // The licence file is looked for next to the executable.
    EXPECT_EQ(s_opened[0], std::string(vesk_paths_exe_dir()) + "/THIRD_PARTY_LICENSES");
    click_button(vesk_gui_about_window(), "Close");
    EXPECT_FALSE(open(vesk_gui_about_window()));

    /* the toolbar button and Escape */
    click_button(vesk_gui_main_window(VESK_GUI_MAIN_TOOLBAR), "About");
    EXPECT_TRUE(open(vesk_gui_about_window()));
    key(ALLEGRO_KEY_ESCAPE);
    EXPECT_FALSE(open(vesk_gui_about_window()));
}

} // namespace
