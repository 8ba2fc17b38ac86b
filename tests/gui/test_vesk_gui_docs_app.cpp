/* Help and About in the desktop client under the test X server: the toolbar's Help and About's "Third-party
 * licenses" open the user guide and the licence texts that the build put beside the program, through the
 * desktop's opener (a recording stand-in first on PATH), and an opener that fails is logged with the path. */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <sstream>
#include <string>

#include "run_capture.h"
#include "vesk_program_fixture.h"

namespace {

/* Places in the default 1280x800 layout (window coordinates): the toolbar's Help and About, and in the About
 * window (at 300, 170 under a 28-pixel title bar) its two buttons. */
struct Point {
    int x, y;
};
const Point HELP = {1243, 16}, ABOUT = {1181, 16};
const Point LICENSES = {505, 436}, ABOUT_CLOSE = {620, 436};
const vt::Rgba ACCENT = {255, 108, 0, 255};

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

std::string program_dir()
{
    const std::string program = VESK_PROGRAM;
    return program.substr(0, program.rfind('/'));
}

class VeskDocsApp : public vt::VeskProgramTest {
protected:
    void SetUp() override
    {
        vt::VeskProgramTest::SetUp();
        ASSERT_TRUE(opener.install());
    }
    std::string record() const { return opener.record(); }
    /* Waits until the opener has been given `want` (a path, one a line). */
    bool wait_opened(const std::string &want)
    {
        return wait_for([&] { return has(vt::read_file(record()), want + "\n"); });
    }
    void open_about()
    {
        click(ABOUT.x, ABOUT.y);
        ASSERT_TRUE(wait_picture([](ALLEGRO_BITMAP *b) {
            return vt::near_rgb(vt::pixel(b, ABOUT_CLOSE.x, ABOUT_CLOSE.y), ACCENT, 40);
        })) << "no About window";
    }

    vt::OpenerStandIn opener;
};

TEST_F(VeskDocsApp, HelpAndAboutOpenTheGuideAndTheLicenceTextsTheBuildPutBesideTheProgram)
{
    launch();
    const std::string guide = program_dir() + "/help/index.html";
    click(HELP.x, HELP.y);
    ASSERT_TRUE(wait_opened(guide)) << vt::read_file(record());
    const std::string page = vt::read_file(guide);
    ASSERT_FALSE(page.empty()) << "the build put no user guide at " << guide;
    /* A page of its own: every window, the keys, the data folder and the command line. */
    for (const char *part : {"<title>Vesk user guide</title>", "id=\"keys\"", "id=\"data\"", "id=\"cli\"",
                             "Ctrl</kbd>+<kbd>S", "$APPDATA/Vesk", "~/.config/Vesk", "Collection editor",
                             "Environment editor", "Mock Server", "WebSocket", "Import Datas", "Git", "Results"})
        EXPECT_TRUE(has(page, part)) << part;
    /* The command line it documents is the one the program has: each command of the program's own usage. */
    std::string usage;
    vt::run_capture({"sh", "-c", "\"$0\" run 2>&1", VESK_PROGRAM}, "", &usage, 10000);
    int commands = 0;
    for (size_t at = usage.find("\n  "); at != std::string::npos; at = usage.find("\n  ", at + 1)) {
        /* "  git stage <path> | --all   Stage file(s)": the command's words up to its first argument. */
        std::istringstream words(usage.substr(at + 3, usage.find('\n', at + 3) - (at + 3)));
        std::string word, command = "vesk";
        for (int n = 0; n < 2 && words >> word && word[0] != '-' && word[0] != '<'; n++)
            command += " " + word;
        EXPECT_TRUE(has(page, command)) << command;
        commands++;
    }
    EXPECT_GE(commands, 10) << usage;

    open_about();
    save("vesk_about_window");
    const std::string licences = program_dir() + "/THIRD_PARTY_LICENSES";
    click(LICENSES.x, LICENSES.y);
    ASSERT_TRUE(wait_opened(licences)) << vt::read_file(record());
    const std::string text = vt::read_file(licences);
    ASSERT_FALSE(text.empty()) << "the build put no licence texts at " << licences;
    /* The script engine compiled in, with its own licence, and every library the program was linked with. */
    const std::string engine = vt::read_file(std::string(VESK_SOURCE_DIR) + "/deps/quickjs/LICENSE");
    ASSERT_FALSE(engine.empty());
    EXPECT_TRUE(has(text, "QuickJS (compiled into the program)\n"));
    EXPECT_TRUE(has(text, engine));
    /* The program and the window module it loads. */
    std::string dynamic, module;
    ASSERT_EQ(vt::run_capture({"readelf", "-d", VESK_PROGRAM}, "", &dynamic, 10000), 0);
    ASSERT_EQ(vt::run_capture({"readelf", "-d", program_dir() + "/vesk-window.so"}, "", &module, 10000), 0);
    dynamic += module;
    int libraries = 0;
    for (size_t at = dynamic.find("Shared library: ["); at != std::string::npos;
         at = dynamic.find("Shared library: [", at + 1)) {
        const size_t start = at + 17;
        const std::string library = dynamic.substr(start, dynamic.find(']', start) - start);
        EXPECT_TRUE(has(text, library)) << library << " is not accounted for";
        libraries++;
    }
    EXPECT_GE(libraries, 10);
    /* Each from its Debian package's copyright file, the font's package too. */
    for (const char *package : {"libssl3", "liballegro5.2", "libgit2-1.5", "fonts-inter"}) {
        const std::string copyright = vt::read_file(std::string("/usr/share/doc/") + package + "/copyright");
        if (copyright.empty())
            continue;
        EXPECT_TRUE(has(text, std::string("Debian package ") + package + ":")) << package;
        EXPECT_TRUE(has(text, copyright)) << package;
    }
}

TEST_F(VeskDocsApp, AnOpenerThatFailsIsLoggedWithThePathItWasGiven)
{
    ASSERT_TRUE(vt::write_file(opener.file("code"), "3\n"));
    capture_errors = true;
    launch();
    click(HELP.x, HELP.y);
    const std::string guide = program_dir() + "/help/index.html";
    EXPECT_NE(vesk.wait_for_part("cannot open " + guide + ": xdg-open ended with exit code 3", WAIT_MS), "")
        << "no error in the log";
    open_about();
    click(LICENSES.x, LICENSES.y);
    const std::string licences = program_dir() + "/THIRD_PARTY_LICENSES";
    const std::string line = vesk.wait_for_part("cannot open " + licences + ": xdg-open ended with exit code 3",
                                                WAIT_MS);
    EXPECT_EQ(line.rfind("ERR", 0), 0u) << line;
}

} // namespace
