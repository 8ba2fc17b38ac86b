/*
 * Tests for the folder module. They check which folder the data and config directories resolve to
 * from APPDATA, XDG_CONFIG_HOME, HOME or the executable's folder, and that init creates that
 * folder and every listed subfolder with mode 0700. They also check that adopt stores given
 * folders without creating anything, and how the join helpers build, cut and terminate paths.
 * Because the folders are fixed once per process, each case that calls init or adopt runs inside
 * VT_IN_CHILD, so its environment changes and its first init cannot reach the next case.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "k_platform.h"
#include "in_child.h"
#include "test_env.h"
#include "vesk_paths.h"


/* The folders are set once per process, so every test that initialises them runs in a child of its own. */

namespace {

// True only when the path exists, is a directory and its permission bits are exactly 0700; a
// folder left at 0755 fails, while setuid, setgid or sticky bits are masked off by the 0777.
bool is_private_dir(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 0777) == 0700;
}

// The folder reported by kp_exe_folder, or an empty string when that call fails, so a later
// comparison against it fails instead of reading an unset buffer.
std::string exe_dir()
{
    char buf[KP_PATH_MAX];
    return kp_exe_folder(buf, sizeof(buf)) ? buf : "";
}

// Expanded from the header's macro, so these tests follow whatever subfolder list the module
// itself creates.
const char *const kSubfolders[] = VESK_PATHS_SUBFOLDERS;

} // namespace

// With no init the stored folders are empty. A join then yields the relative part alone, and a
// null relative part yields an empty string. The "junk" start shows the buffer is overwritten in
// both cases.
TEST(VeskPaths, JoinsBeforeInitUseTheRelativePartAlone)
{
    VT_IN_CHILD({
        char buf[64] = "junk";
        EXPECT_STREQ(vesk_paths_data_dir(), "");
        vesk_paths_data_join(buf, sizeof(buf), "collections");
        EXPECT_STREQ(buf, "collections");
        vesk_paths_config_join(buf, sizeof(buf), nullptr);
        EXPECT_STREQ(buf, "");
    });
}

TEST(VeskPaths, AppdataHoldsThePrivateDataTree)
{
    // Made in the parent, so the child writes under a path the parent also knows.
    vt::TempDir tmp;
    // APPDATA must win over the XDG value, and data and config share APPDATA/Vesk. A join with an
    // empty relative part gives the folder itself with no trailing slash, and the exe join uses
    // the executable's folder.
    VT_IN_CHILD({
        setenv("APPDATA", tmp.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", "/nonexistent-xdg", 1);
        EXPECT_EQ(vesk_paths_init(), 0);
        const std::string data = tmp.path() + "/Vesk";
        EXPECT_EQ(vesk_paths_data_dir(), data);
        EXPECT_EQ(vesk_paths_config_dir(), data);
        EXPECT_EQ(vesk_paths_exe_dir(), exe_dir());
        EXPECT_TRUE(is_private_dir(data));
        for (const char *sub : kSubfolders)
            EXPECT_TRUE(is_private_dir(data + "/" + sub)) << sub;

        char buf[VESK_PATHS_FOLDER_SIZE];
        vesk_paths_data_join(buf, sizeof(buf), "history/vesk.ndjson");
        EXPECT_EQ(std::string(buf), data + "/history/vesk.ndjson");
        vesk_paths_config_join(buf, sizeof(buf), "vesk.conf");
        EXPECT_EQ(std::string(buf), data + "/vesk.conf");
        vesk_paths_exe_join(buf, sizeof(buf), "assets/vesk-icon.png");
        EXPECT_EQ(std::string(buf), exe_dir() + "/assets/vesk-icon.png");
        vesk_paths_data_join(buf, sizeof(buf), "");
        EXPECT_EQ(std::string(buf), data);

        /* The folders never change once set. */
        setenv("APPDATA", "/elsewhere", 1);
        EXPECT_EQ(vesk_paths_init(), 0);
        EXPECT_EQ(vesk_paths_data_dir(), data);
    });
}

TEST(VeskPaths, ConfigHomeWithMissingParentsIsCreated)
{
    vt::TempDir tmp;
    // APPDATA is unset and the XDG path's parents a/b do not exist yet; init is expected to create
    // the whole chain down to Vesk/history.
    VT_IN_CHILD({
        unsetenv("APPDATA");
        const std::string xdg = tmp.path() + "/a/b";
        setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
        vesk_paths_init();
        EXPECT_EQ(vesk_paths_data_dir(), xdg + "/Vesk");
        EXPECT_TRUE(is_private_dir(xdg + "/Vesk/history"));
    });
    vt::TempDir home;
    // An APPDATA set to the empty string counts as unset, and with no XDG_CONFIG_HOME the folder
    // falls back to HOME/.config/Vesk.
    VT_IN_CHILD({
        setenv("APPDATA", "", 1);
        unsetenv("XDG_CONFIG_HOME");
        setenv("HOME", home.path().c_str(), 1);
        vesk_paths_init();
        EXPECT_EQ(vesk_paths_data_dir(), home.path() + "/.config/Vesk");
        EXPECT_TRUE(is_private_dir(home.path() + "/.config/Vesk/user-agents"));
    });
}

TEST(VeskPaths, NoUserFolderMeansTheExecutablesFolder)
{
    const std::string exe = exe_dir();
    // Records which subfolders already sit beside the test binary, so the cleanup below removes
    // only those the child's init created.
    bool existed[sizeof(kSubfolders) / sizeof(kSubfolders[0])];
    for (size_t i = 0; i < sizeof(kSubfolders) / sizeof(kSubfolders[0]); i++)
        existed[i] = access((exe + "/" + kSubfolders[i]).c_str(), F_OK) == 0;
    // With APPDATA, XDG_CONFIG_HOME and HOME all unset, both data and config fall back to the
    // executable's folder.
    VT_IN_CHILD({
        unsetenv("APPDATA");
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("HOME");
        vesk_paths_init();
        EXPECT_EQ(vesk_paths_data_dir(), exe);
        char buf[VESK_PATHS_FOLDER_SIZE];
        vesk_paths_config_join(buf, sizeof(buf), "vesk.conf");
        EXPECT_EQ(std::string(buf), exe + "/vesk.conf");
    });
    // rmdir removes only empty directories, so a subfolder that gained files stays in place.
    for (size_t i = 0; i < sizeof(kSubfolders) / sizeof(kSubfolders[0]); i++)
        if (!existed[i])
            rmdir((exe + "/" + kSubfolders[i]).c_str());
}

TEST(VeskPaths, TempJoinLooksUpItsFolderAtEveryCall)
{
    struct Case {
        const char *temp, *tmp, *tmpdir, *expected;
    };
    // Order of lookup: TEMP, then TMP, then TMPDIR, then /tmp. An empty TEMP is skipped like an
    // unset one, as the second case shows.
    const Case cases[] = {
        {"/t1", "/t2", "/t3", "/t1/r.json"},
        {"", "/t2", "/t3", "/t2/r.json"},
        {nullptr, nullptr, "/t3", "/t3/r.json"},
        {nullptr, nullptr, nullptr, "/tmp/r.json"},
    };
    for (const Case &c : cases) {
        // No init is called; each case gets its own child so the variables it sets or unsets never
        // reach the next case.
        VT_IN_CHILD({
            auto set = [](const char *name, const char *v) { v ? setenv(name, v, 1) : unsetenv(name); };
            set("TEMP", c.temp);
            set("TMP", c.tmp);
            set("TMPDIR", c.tmpdir);
            char buf[64];
            vesk_paths_temp_join(buf, sizeof(buf), "r.json");
            EXPECT_STREQ(buf, c.expected);
        });
    }
}

TEST(VeskPaths, JoinsAreCutToTheBufferAndTerminated)
{
    vt::TempDir tmp;
    VT_IN_CHILD({
        setenv("APPDATA", tmp.path().c_str(), 1);
        vesk_paths_init();
        const std::string full = tmp.path() + "/Vesk/collections/a.json";
        for (size_t size : {1u, 2u, 10u, 40u}) {
            char buf[64];
            // Filling with 'x' makes a missing terminator visible as trailing x's in the
            // comparison below.
            memset(buf, 'x', sizeof(buf));
            vesk_paths_data_join(buf, size, "collections/a.json");
            // A size of n keeps the first n-1 characters plus the NUL. For example, size 10 gives
            // the first 9 characters of the full path, and size 1 gives an empty string.
            EXPECT_EQ(std::string(buf), full.substr(0, size - 1)) << size;
        }
        char untouched[4] = "abc";
        vesk_paths_data_join(untouched, 0, "x");
        EXPECT_STREQ(untouched, "abc");
        vesk_paths_data_join(nullptr, 10, "x");
    });
}

/* The window module's copy of this unit takes the program's folders as they are: it creates nothing, and neither
 * a later adopt nor a later init moves them. */
TEST(VeskPaths, AdoptedFoldersAreTakenAsTheyAreAndKept)
{
    vt::TempDir tmp;
    // Adopt with a null data folder returns -1 and leaves everything unset. A successful adopt
    // stores the three texts exactly as given and creates none of them. A later adopt or init
    // still returns 0 but keeps the first folders, and init does not create APPDATA's folder
    // either.
    VT_IN_CHILD({
        setenv("APPDATA", (tmp.path() + "/appdata").c_str(), 1);
        const std::string data = tmp.path() + "/data";
        EXPECT_EQ(vesk_paths_adopt("/exe", nullptr, data.c_str()), -1);
        EXPECT_STREQ(vesk_paths_data_dir(), "");
        EXPECT_EQ(vesk_paths_adopt("/exe", data.c_str(), "/config"), 0);
        EXPECT_STREQ(vesk_paths_exe_dir(), "/exe");
        EXPECT_EQ(vesk_paths_data_dir(), data);
        EXPECT_STREQ(vesk_paths_config_dir(), "/config");
        EXPECT_NE(access(data.c_str(), F_OK), 0);
        EXPECT_EQ(vesk_paths_adopt("/other", "/other", "/other"), 0);
        EXPECT_EQ(vesk_paths_init(), 0);
        EXPECT_EQ(vesk_paths_data_dir(), data);
        EXPECT_NE(access((tmp.path() + "/appdata").c_str(), F_OK), 0);
    });
}
