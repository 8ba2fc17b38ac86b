/* The Import Datas window driven through its buttons, with the file chooser answered from the test: each import
 * lands its file in the data folder under the file-name rule, reports in the result label and shows in the
 * toolbar's lists; broken input gives the row's error and writes nothing. */
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app_gui_fixture.h"
#include "k_platform_dialog.h"
#include "test_env.h"
#include "vesk_cli.h"
#include "vesk_gui_import.h"

namespace {

namespace fs = std::filesystem;

// A one-request collection whose name holds a colon and a slash, so the saved file tests the
// file-name rule: "Shop: a/b" is written as "Shop_ a_b.json".
const char *const kPostman =
    R"({"info": {"name": "Shop: a/b"}, "item": [{"name": "r", "request": {"method": "GET", "url": "http://x/"}}]})";

// Every test here starts with the Import Datas window open and the chooser's answer queue empty;
// `in` is a temporary folder that holds the input files the chooser is answered with.
class ImportWindowTest : public vt::AppGuiTest {
protected:
    void SetUp() override
    {
        vt::AppGuiTest::SetUp();
        // The queue is cleared here and again in TearDown, so an answer one test left unused can
        // never answer a chooser in the next test.
        kp_choose_path_queue_clear();
        frame();
        // The window starts closed, so this toggle opens it, and the assertion stops the test at
        // once if it did not; a second toggle closes it again, as the cancel test shows.
        vesk_gui_import_toggle(s.ctx);
        ASSERT_TRUE(open(vesk_gui_import_window()));
    }
    void TearDown() override
    {
        kp_choose_path_queue_clear();
        vt::AppGuiTest::TearDown();
    }
    void click(const char *label) { click_button(vesk_gui_import_window(), label); }
    /* Clicks the button with the chooser answering `path`. */
    void import(const char *button, const std::string &path)
    {
        // The answer is queued before the click because the chooser takes it when it is shown. A
        // count back at 0 proves the button opened a chooser; a button that opens none leaves the
        // answer queued, and the check fails.
        kp_choose_path_queue(path.c_str());
        click(button);
        EXPECT_EQ(kp_choose_path_queued(), 0) << button << ": no chooser was shown";
    }
    std::string result() { return k_gui_label_get_text(s.ctx, vesk_gui_import_result_label()); }
    /* File names in a data subfolder, sorted. */
    std::vector<std::string> files(const char *sub)
    {
        // Passing an error_code makes a missing subfolder give an empty list instead of throwing.
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(vt::app_data_dir() + "/" + sub, ec))
            names.push_back(e.path().filename().string());
        // Sorting lets tests compare against literal vectors; a space sorts before a dot, so "Dev
        // (2).json" comes before "Dev.json".
        std::sort(names.begin(), names.end());
        return names;
    }
    // Copies the app's C array of `count` names into a vector so std::find can search it.
    std::vector<std::string> listed(char **names, int count) { return std::vector<std::string>(names, names + count); }
    std::string data(const char *sub, const std::string &name)
    {
        return vt::read_file(vt::app_data_dir() + "/" + sub + "/" + name);
    }
    vt::TempDir in;
};

// Each row is an object name and the file name made from it. Path and shell characters and control
// bytes become '_', and so does a leading dot. The first dot of ".." is replaced too. Trailing
// dots and spaces are dropped, a name left empty becomes "imported", and UTF-8 bytes pass through
// unchanged.
TEST(FileNameRule, Table)
{
    struct Case {
        const char *name, *expected;
    } cases[] = {
        {"Shop: a/b", "Shop_ a_b"},
        {"\\*?\"<>|", "_______"},
        {"tab\there\x01", "tab_here_"},
        {".hidden", "_hidden"},
        {"a..b", "a_.b"},
        {"a./b", "a__b"},
        {"v1.2 api", "v1.2 api"},
        {"trailing. . ", "trailing"},
        {"...  ", "imported"},
        {"", "imported"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
    };
    for (const Case &c : cases) {
        char out[256];
        vesk_gui_file_name_from(c.name, out, sizeof(out));
        EXPECT_STREQ(out, c.expected) << c.name;
    }
    char out[256];
    // A NULL name gets the same fallback as an empty one.
    vesk_gui_file_name_from(NULL, out, sizeof(out));
    EXPECT_STREQ(out, "imported");
}

TEST(FileNameRule, LongNamesAreCutOnACharacterBoundaryToFitTheFileSystem)
{
    std::string name;
    // 150 two-byte characters make 300 bytes, over the 250-byte cap; 250 is even, so the cut
    // leaves 125 whole characters.
    for (int i = 0; i < 150; i++)
        name += "\xc3\xa9"; /* 300 bytes of two-byte characters */
    char out[256];
    vesk_gui_file_name_from(name.c_str(), out, sizeof(out));
    EXPECT_EQ(strlen(out), 250u);
    // Now 301 bytes: the character at bytes 249–250 would be split, so the cut falls back to 249
    // bytes, "x" plus 124 characters. Byte 248 is then a continuation byte, 10xxxxxx, which the
    // mask checks.
    name = "x" + name; /* the cut now falls inside a character */
    vesk_gui_file_name_from(name.c_str(), out, sizeof(out));
    EXPECT_EQ(strlen(out), 249u);
    EXPECT_EQ(((unsigned char)out[248] & 0xC0), 0x80u) << "the last character is whole";

    vt::TempDir dir;
    char path[2048];
    // The first call returns a free path; writing to it forces the second call onto another name.
    // That name keeps 246 'n's and adds " (2).json", 255 bytes in all, and the write that follows
    // shows the file system takes it.
    ASSERT_EQ(vesk_gui_unique_data_file(dir.path().c_str(), std::string(300, 'n').c_str(), path, sizeof(path)), 0);
    ASSERT_TRUE(vt::write_file(path, "{}"));
    ASSERT_EQ(vesk_gui_unique_data_file(dir.path().c_str(), std::string(300, 'n').c_str(), path, sizeof(path)), 0);
    EXPECT_EQ(fs::path(path).filename().string(), std::string(246, 'n') + " (2).json");
    EXPECT_TRUE(vt::write_file(path, "{}")) << "a name the file system takes";
    char tiny[8];
    // An 8-byte buffer cannot hold the folder path plus a name, so the call reports -1 instead of
    // a path.
    EXPECT_EQ(vesk_gui_unique_data_file(dir.path().c_str(), "n", tiny, sizeof(tiny)), -1);
}

// Each row gives a button, the chooser title it should show, the input, the data subfolder and
// file it should write, and the label text. ".Dev" becomes "_Dev.json" by the leading-dot rule. A
// Bruno YAML request with no name is saved as "Bruno YAML Import.json".
TEST_F(ImportWindowTest, EachSingleFileImportLandsItsFileReportsAndIsListed)
{
    struct Case {
        const char *button, *title, *content, *sub, *file, *label;
    } cases[] = {
        {"Import Postman Collection (.json)", "Select Postman Collection JSON", kPostman, "collections",
         "Shop_ a_b.json", "Postman collection imported!"},
        {"Import Bruno File (.bru)", "Select Bruno .bru File", "meta {\n  name: Ping\n}\nget {\n  url: http://h/\n}\n",
         "collections", "Ping.json", "Bruno file imported!"},
        {"Import Bruno YAML File (.yml)", "Select Bruno YAML File", "http:\n  method: get\n  url: http://h/\n",
         "collections", "Bruno YAML Import.json", "Bruno YAML file imported!"},
        {"Import Postman Environment (.json)", "Select Postman Environment JSON",
         R"({"name": ".Dev", "values": [{"key": "host", "value": "h"}]})", "environments", "_Dev.json",
         "Postman environment imported!"},
        {"Import Bruno YAML Environment (.yml)", "Select Bruno YAML Environment",
         "name: Stage\nvariables:\n  - name: host\n    value: s\n", "environments", "Stage.json",
         "Bruno YAML environment imported!"},
    };
    for (const Case &c : cases) {
        const std::string src = in.file("input");
        ASSERT_TRUE(vt::write_file(src, c.content));
        import(c.button, src);
        // The last chooser's title and mode show that the button opened its own chooser, in
        // open-file mode.
        EXPECT_STREQ(kp_choose_path_last_title(), c.title);
        EXPECT_EQ(kp_choose_path_last_mode(), KP_CHOOSE_OPEN);
        EXPECT_EQ(result(), c.label) << c.button;
        const std::vector<std::string> present = files(c.sub);
        EXPECT_NE(std::find(present.begin(), present.end(), c.file), present.end()) << c.button << " " << c.file;
        // Strips the 5 bytes of ".json", for example "Ping.json" gives "Ping", the name the app
        // lists.
        const std::string stem = std::string(c.file).substr(0, strlen(c.file) - 5);
        const std::vector<std::string> names = strcmp(c.sub, "collections") == 0
                                                   ? listed(s.app->collection_names, s.app->collection_count)
                                                   : listed(s.app->env_names, s.app->env_count);
        EXPECT_NE(std::find(names.begin(), names.end(), stem), names.end()) << c.button << ": not listed";
        const int combo =
            strcmp(c.sub, "collections") == 0 ? vesk_gui_main_collection_combo() : vesk_gui_main_env_combo();
        // The toolbar combo holds one entry more than the app's name list; the count matching
        // after each import shows the list was refilled.
        EXPECT_EQ(k_gui_combobox_get_count(s.ctx, combo), (int)names.size() + 1)
            << c.button << ": toolbar not refilled";
    }
    // The imported environment keeps its variable key.
    EXPECT_NE(data("environments", "_Dev.json").find("\"host\""), std::string::npos);
}

TEST_F(ImportWindowTest, BrokenInputGivesTheRowsErrorAndWritesNothing)
{
    struct Case {
        const char *button, *content, *label;
    } cases[] = {
        {"Import Postman Collection (.json)", "{not json", "Error: could not parse Postman JSON"},
        {"Import Bruno File (.bru)", "", "Error: could not parse .bru file"},
        {"Import Bruno YAML File (.yml)", "http: [unclosed\n", "Error: could not parse Bruno YAML file"},
        {"Import Postman Environment (.json)", "[1, 2", "Error: could not parse Postman env"},
        {"Import Bruno Environment (.json)", "{\"environments\": []}", "Error: could not parse Bruno env"},
        {"Import Bruno YAML Environment (.yml)", "- just\n- a list\n", "Error: could not parse Bruno YAML env"},
        {"Convert Postman Scripts in Collection (.json)", "{oops", "Error: could not load collection"},
    };
    // A file already in the folder shows that a failed import neither adds files nor removes them;
    // its content is compared again after every row.
    ASSERT_TRUE(vt::write_file(vt::app_data_dir() + "/collections/keep.json", "{\"name\": \"keep\"}"));
    for (const Case &c : cases) {
        const std::string src = in.file("broken");
        ASSERT_TRUE(vt::write_file(src, c.content));
        import(c.button, src);
        // rfind at position 0 is a prefix test, since the label may carry detail after the row's
        // error text.
        EXPECT_EQ(result().rfind(c.label, 0), 0u) << c.button << ": " << result();
        EXPECT_EQ(files("collections"), std::vector<std::string>{"keep.json"}) << c.button;
        EXPECT_TRUE(files("environments").empty()) << c.button;
    }
    EXPECT_EQ(vt::read_file(vt::app_data_dir() + "/collections/keep.json"), "{\"name\": \"keep\"}");
}

// Queuing NULL answers the chooser as cancelled. The label keeps the earlier success and no file
// is added. The window then closes by toggle, by Escape and by Close. Reopening it from the
// toolbar shows an empty label.
TEST_F(ImportWindowTest, ACancelledChooserChangesNothingAndReopeningEmptiesTheLabel)
{
    const std::string src = in.file("p.json");
    ASSERT_TRUE(vt::write_file(src, kPostman));
    import("Import Postman Collection (.json)", src);
    ASSERT_EQ(result(), "Postman collection imported!");
    kp_choose_path_queue(NULL);
    click("Import Bruno File (.bru)");
    EXPECT_EQ(result(), "Postman collection imported!");
    EXPECT_EQ(files("collections").size(), 1u);
    vesk_gui_import_toggle(s.ctx);
    EXPECT_FALSE(open(vesk_gui_import_window()));
    click_button(vesk_gui_main_window(VESK_GUI_MAIN_TOOLBAR), "Import Datas");
    EXPECT_TRUE(open(vesk_gui_import_window()));
    EXPECT_EQ(result(), "");
    key(ALLEGRO_KEY_ESCAPE);
    EXPECT_FALSE(open(vesk_gui_import_window()));
    vesk_gui_import_toggle(s.ctx);
    // The window was reopened by the toggle just before; this checks that the Close button closes
    // it too.
    click("Close");
    EXPECT_FALSE(open(vesk_gui_import_window()));
}

TEST_F(ImportWindowTest, TwoObjectsOfOneNameBothSurvive)
{
    const std::string src = in.file("p.json");
    ASSERT_TRUE(vt::write_file(src, kPostman));
    import("Import Postman Collection (.json)", src);
    import("Import Postman Collection (.json)", src);
    // The second import of the same name does not overwrite the first file; it gets a " (2)"
    // suffix.
    EXPECT_EQ(files("collections"), (std::vector<std::string>{"Shop_ a_b (2).json", "Shop_ a_b.json"}));

    // Two environments named "Dev" plus "QA", whose variables are an object instead of a list; all
    // three are counted. The second Dev, holding "2", lands in "Dev (2).json", so files are
    // written in array order.
    ASSERT_TRUE(vt::write_file(src, R"({"environments": [{"name": "Dev", "variables": [{"name": "a", "value": "1"}]},
        {"name": "Dev", "variables": [{"name": "a", "value": "2"}]}, {"name": "QA", "variables": {"b": "3"}}]})"));
    import("Import Bruno Environment (.json)", src);
    EXPECT_EQ(result(), "Imported 3 Bruno environment(s)");
    EXPECT_EQ(files("environments"), (std::vector<std::string>{"Dev (2).json", "Dev.json", "QA.json"}));
    EXPECT_NE(data("environments", "Dev (2).json").find("\"2\""), std::string::npos);
    // The app's environment list is refreshed to all three.
    EXPECT_EQ(s.app->env_count, 3);
}

// If the picked folder holds request files itself, it becomes one collection named after the
// folder ("pick.json"). Otherwise each subfolder holding requests becomes its own collection, and
// ".git" with none writes nothing. "A.BRU" is not taken as a request at the top level, so only
// "c.json" is written.
TEST_F(ImportWindowTest, BrunoFoldersAreOneCollectionOrOnePerSubfolder)
{
    const char *const req = "get {\n  url: http://h/\n}\n";
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> tree;
        const char *label;
        std::vector<std::string> written;
    } cases[] = {
        {"request files directly", {{"a.bru", req}, {"sub/", ""}, {"sub/b.bru", req}},
         "Imported 1 collection(s) from Bruno dir", {"pick.json"}},
        {"collection folders", {{"one/", ""}, {"one/a.bru", req}, {"two/", ""}, {"two/b.bru", req}, {".git/", ""}},
         "Imported 2 collection(s) from Bruno dir", {"one.json", "two.json"}},
        {"capital extension", {{"A.BRU", req}, {"c/", ""}, {"c/x.bru", req}},
         "Imported 1 collection(s) from Bruno dir", {"c.json"}},
        {"nothing to import", {{"notes.txt", "x"}}, "Imported 0 collection(s) from Bruno dir", {}},
    };
    for (const Case &c : cases) {
        // The data folder is emptied for each case, so files() shows only what that case wrote.
        vt::reset_data_folder();
        vt::TempDir root;
        const std::string pick = root.file("pick");
        // "pick" is created as a folder, and the case's tree is written inside it; entries ending
        // in "/" are folders.
        ASSERT_TRUE(vt::write_tree(root.path(), {{"pick/", ""}}));
        ASSERT_TRUE(vt::write_tree(pick, c.tree)) << c.what;
        import("Import Bruno Directory (.bru)", pick);
        EXPECT_EQ(kp_choose_path_last_mode(), KP_CHOOSE_FOLDER);
        EXPECT_EQ(result(), c.label) << c.what;
        EXPECT_EQ(files("collections"), c.written) << c.what;
    }
}

/* A collection as Bruno lays it out: its collection file, its environments and its requests in folders only.
 * The window gives what the command line gives for the same folder, byte for byte, with no environment taken
 * for a request. */
TEST_F(ImportWindowTest, ABrunoCollectionFolderIsOneCollectionWithoutItsEnvironmentsAsOnTheCommandLine)
{
    const char *const env = "vars {\n  host: http://dev\n}\n";
    const struct {
        const char *what;
        std::vector<std::pair<std::string, std::string>> tree;
        std::vector<std::string> written;
    } cases[] = {
        {"one collection",
         {{"bruno.json", R"({"version": "1", "name": "Shop", "type": "collection"})"},
          {"environments/", ""},
          {"environments/Dev.bru", env},
          {"environments/Prod.bru", env},
          {"users/", ""},
          {"users/get.bru", "get {\n  url: {{host}}/users\n}\n"}},
         {"pick.json"}},
        {"a folder of two such collections",
         {{"one/", ""},
          {"one/bruno.json", "{}"},
          {"one/environments/", ""},
          {"one/environments/Dev.bru", env},
          {"one/users/", ""},
          {"one/users/get.bru", "get {\n  url: http://h/users\n}\n"},
          {"two/", ""},
          {"two/bruno.json", "{}"},
          {"two/environments/", ""},
          {"two/environments/Dev.bru", env},
          {"two/ping.bru", "get {\n  url: http://h/ping\n}\n"}},
         {"one.json", "two.json"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        vt::reset_data_folder();
        vt::TempDir root;
        const std::string pick = root.file("pick");
        ASSERT_TRUE(vt::write_tree(root.path(), {{"pick/", ""}}));
        ASSERT_TRUE(vt::write_tree(pick, c.tree));
        import("Import Bruno Directory (.bru)", pick);
        EXPECT_EQ(result(), "Imported " + std::to_string(c.written.size()) + " collection(s) from Bruno dir");
        ASSERT_EQ(files("collections"), c.written);
        for (const std::string &name : c.written) {
            const std::string text = data("collections", name);
            EXPECT_EQ(text.find("environments"), std::string::npos) << name << ":\n" << text;
            EXPECT_EQ(text.find("http://dev"), std::string::npos) << name << ":\n" << text;
        }
        /* The command line reads the same folder: one collection is written alike, several are refused. */
        const std::string out = root.file("cli.json");
        // Mutable strings give the char* that vesk_cli_main's argv takes, through the non-const
        // data().
        std::vector<std::string> args = {"vesk", "import", "bruno", pick, "-o", out};
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        const int code = vesk_cli_main((int)argv.size(), argv.data());
        // The command line writes a single collection byte for byte as the window does. For two it
        // exits with 1, and the output reads back empty.
        if (c.written.size() == 1) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(vt::read_file(out), data("collections", c.written[0]));
        } else {
            EXPECT_EQ(code, 1);
            EXPECT_EQ(vt::read_file(out), "");
        }
    }
}

// "one" has a collection file naming it Solo. Inside "many", x has one naming it X, while y has
// none and gets the default "Bruno YAML Import.json". Files from the first import stay, since the
// folder is not reset.
TEST_F(ImportWindowTest, BrunoYamlFoldersByTheirCollectionFile)
{
    vt::TempDir root;
    ASSERT_TRUE(vt::write_tree(root.path(),
                               {{"one/", ""}, {"one/opencollection.yml", "info:\n  name: Solo\n"},
                                {"one/r.yml", "http:\n  url: http://h/\n"}, {"many/", ""}, {"many/x/", ""},
                                {"many/x/opencollection.yml", "info:\n  name: X\n"},
                                {"many/x/r.yml", "http:\n  url: u\n"},
                                {"many/y/", ""}, {"many/y/r.yml", "http:\n  url: u\n"}}));
    import("Import Bruno YAML Directory", root.file("one"));
    EXPECT_EQ(result(), "Imported 1 collection(s) from Bruno YAML dir");
    EXPECT_EQ(files("collections"), std::vector<std::string>{"Solo.json"});
    import("Import Bruno YAML Directory", root.file("many"));
    EXPECT_EQ(result(), "Imported 2 collection(s) from Bruno YAML dir");
    EXPECT_EQ(files("collections"), (std::vector<std::string>{"Bruno YAML Import.json", "Solo.json", "X.json"}));
}

TEST_F(ImportWindowTest, OwnFilesAreCopiedFromNestedFoldersUnderTheirObjectsNames)
{
    vt::TempDir root;
    std::string deep = "c";
    std::vector<std::pair<std::string, std::string>> tree = {{"c/", ""}, {"c/top.json", "{\"name\": \"Top\"}"},
                                                             {"c/broken.json", "{"}, {"c/notes.txt", "x"}};
    // Builds "c/d/…/d" with 32 levels. file.json at that depth is imported, too_deep.json one
    // level further is not, and broken.json and notes.txt are skipped. Files are named after their
    // objects' "name" fields.
    for (int level = 1; level <= 32; level++) {
        deep += "/d";
        tree.push_back({deep + "/", ""});
    }
    tree.push_back({deep + "/file.json", "{\"name\": \"Deep\"}"});
    tree.push_back({deep + "/d/", ""});
    tree.push_back({deep + "/d/too_deep.json", "{\"name\": \"TooDeep\"}"});
    tree.push_back({"e/", ""});
    tree.push_back({"e/sub/", ""});
    tree.push_back({"e/sub/dev.json", "{\"name\": \"Dev\", \"variables\": {\"a\": \"1\"}}"});
    ASSERT_TRUE(vt::write_tree(root.path(), tree));
    import("Import Vesk Collection Directory (.json)", root.file("c"));
    EXPECT_EQ(result(), "Imported 2 collection(s)");
    EXPECT_EQ(files("collections"), (std::vector<std::string>{"Deep.json", "Top.json"}));
    import("Import Vesk Environment Directory (.json)", root.file("e"));
    EXPECT_EQ(result(), "Imported 1 environment(s)");
    EXPECT_EQ(files("environments"), std::vector<std::string>{"Dev.json"});
}

TEST_F(ImportWindowTest, ConvertersRewriteEveryScriptNestedFoldersIncluded)
{
    const std::string path = vt::app_data_dir() + "/collections/conv.json";
    // Four scripts over two nesting levels: pre and post scripts in "top", and a pre-auth and a
    // post script in "inner". All four must be rewritten so that no "pm." remains, and the folder
    // structure must stay.
    ASSERT_TRUE(vt::write_file(path, R"({"name": "Conv", "folders": [
        {"name": "top", "requests": [{"name": "r1", "method": "GET", "url": "u",
            "pre_script": "pm.environment.set('a', 1);", "post_script": "console.log(1);"}],
         "folders": [{"name": "inner", "requests": [{"name": "r2", "method": "GET", "url": "u",
            "pre_auth_script": "x = 1;", "post_script": "pm.environment.get('a');"}]}]}]})"));
    import("Convert Postman Scripts in Collection (.json)", path);
    EXPECT_STREQ(kp_choose_path_last_title(), "Select Collection (.json)");
    EXPECT_EQ(result(), "Converted 4 Postman script(s)");
    const std::string text = vt::read_file(path);
    EXPECT_EQ(text.find("pm."), std::string::npos) << text;
    EXPECT_NE(text.find("inner"), std::string::npos);
    import("Convert Bruno Scripts in Collection (.json)", path);
    // The Bruno converter, run on the already converted file, reports the same four scripts.
    EXPECT_EQ(result(), "Converted 4 Bruno script(s)");
}

TEST_F(ImportWindowTest, Screenshot)
{
    const std::string src = in.file("p.json");
    ASSERT_TRUE(vt::write_file(src, kPostman));
    import("Import Postman Collection (.json)", src);
    // The frame is drawn into an off-screen 1280x800 target, and a non-empty return shows the
    // screenshot was saved.
    vt::MemoryTarget target(1280, 800);
    vesk_gui_frame(&s);
    EXPECT_FALSE(vt::save_screenshot(target.bitmap(), "vesk_gui_import").empty());
}

} // namespace
