/* The command line run as the built executable: usage, argument rules, messages, exit codes, and the git
 * subcommands against a repository made and checked with the git command line. */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli_process.h"
#include "k_platform.h"
#include "peer_process.h"
#include "run_capture.h"
#include "test_env.h"
#include "vesk_collection.h"
#include "vesk_environment.h"
#include "vesk_import.h"

namespace {

using Result = vt::CliResult;

// Each test gets its own temporary home, so the data folder and any repository in it start empty.
class CliTest : public ::testing::Test {
protected:
    vt::TempDir home;
    std::string data_dir;

    void SetUp() override
    {
        /* The executable's data folder (and so the git repository it serves) lives under this test's folder. */
        setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
        // Unsetting APPDATA ensures an inherited value cannot take part in choosing the data
        // folder.
        unsetenv("APPDATA");
        data_dir = home.path() + "/Vesk";
    }

    Result vesk(const std::vector<std::string> &args) { return vt::run_vesk(args, home.path()); }

    // Runs git against the data folder with a fixed identity and default branch, so results do not
    // depend on the user's git settings. The fixture identity also tells fixture commits apart
    // from the program's own in log output.
    std::string git(const std::vector<std::string> &args)
    {
        std::vector<std::string> argv{"git", "-C", data_dir, "-c", "user.name=Fixture", "-c",
                                      "user.email=fixture@example.invalid", "-c", "init.defaultBranch=main"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string out;
        EXPECT_EQ(vt::run_capture(argv, "", &out), 0) << args[0];
        return out;
    }

    // Every git test starts from this state: branch main with one commit, "first", holding a.txt
    // as "one\n".
    void make_repo()
    {
        std::string out;
        ASSERT_EQ(vt::run_capture({"git", "init", "-q", "-b", "main", data_dir}, "", &out), 0);
        ASSERT_TRUE(vt::write_file(data_dir + "/a.txt", "one\n"));
        git({"add", "a.txt"});
        git({"commit", "-q", "-m", "first"});
    }
};

// The exact help text the program prints after run and export argument errors. Comparisons are
// byte-exact, so any change to the program's help must be copied here.
std::string usage(const std::string &prog)
{
    return "Usage: " + prog + " <command> [options]\n\nCommands:\n"
           "  run    -f <collection.json> [-e <env.json>] [--curl]  Execute first request\n"
           "  export -f <collection.json> [-e <env.json>]           Print curl command\n"
           "  import postman <file.json> -o <output.json>           Import Postman collection\n"
           "  import bruno <file_or_dir> -o <output.json>            Import Bruno collection\n"
           "  import postman-env <file.json> -o <output.json>       Import Postman environment\n"
           "  import bruno-env <file.json> -o <output.json>         Import Bruno environment\n"
           "  git status                                             Show repo status\n"
           "  git stage <path> | --all                               Stage file(s)\n"
           "  git unstage <path>                                     Unstage a file\n"
           "  git commit -m \"message\"                                Commit staged changes\n"
           "  git log [--max N]                                      Show commit log\n"
           "  git diff [path]                                        Show working dir diff\n"
           "  git restore <path>                                     Restore file from HEAD\n"
           "  git branch [name]                                      List or create branch\n"
           "  git switch <name>                                      Switch branch\n";
}

// Run and export errors end with the full usage text, while import and git errors print only their
// own line. "-f" without a value is reported as an unknown option, and the cases that fail expect
// nothing on stdout.
TEST_F(CliTest, WrongUseGivesTheExactMessageUsageAndExitOne)
{
    const std::string prog = VESK_BINARY_DIR "/vesk";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"run"}, "Error: -f <collection.json> is required\n" + usage(prog)},
        {{"export", "--curl"}, "Error: -f <collection.json> is required\n" + usage(prog)},
        {{"run", "-f", "c.json", "extra"}, "Unknown option: extra\n" + usage(prog)},
        {{"run", "-f"}, "Unknown option: -f\n" + usage(prog)},
        {{"export", "-e", "x.json", "-o"}, "Unknown option: -o\n" + usage(prog)},
        {{"import"}, "Error: input file required\n"},
        {{"import", "postman", "-o", "b.json"}, "Error: input file required\n"},
        {{"import", "bruno", "-o", "b.json"}, "Error: input file or directory required\n"},
        {{"import", "postman", "a.json"}, "Error: -o <output.json> required\n"},
        {{"import", "bruno-env", "-f", "a.json"}, "Error: -o <output.json> required\n"},
        {{"import", "postman-env", "-o", "b.json"}, "Error: input file required\n"},
        {{"git"}, "Usage: " + prog + " git <subcommand> [args]\n"},
    };
    for (const Case &c : cases) {
        Result r = vesk(c.args);
        std::string joined;
        for (const auto &a : c.args)
            joined += a + " ";
        EXPECT_EQ(r.code, 1) << joined;
        EXPECT_EQ(r.err, c.err) << joined;
        EXPECT_EQ(r.out, "") << joined;
    }
}

TEST_F(CliTest, GitOutsideARepositoryFails)
{
    // Without make_repo, the data folder holds no repository.
    Result r = vesk({"git", "status"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Error: not a git repository (or cannot open)\n"), std::string::npos) << r.err;
}

TEST_F(CliTest, GitSubcommandUsageAndUnknownWords)
{
    make_repo();
    const std::string prog = VESK_BINARY_DIR "/vesk";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"git", "stage"}, "Usage: " + prog + " git stage <path|--all>\n"},
        {{"git", "unstage"}, "Usage: " + prog + " git unstage <path>\n"},
        {{"git", "commit"}, "Usage: " + prog + " git commit -m \"message\"\n"},
        {{"git", "commit", "-m"}, "Usage: " + prog + " git commit -m \"message\"\n"},
        {{"git", "restore"}, "Usage: " + prog + " git restore <path>\n"},
        {{"git", "switch"}, "Usage: " + prog + " git switch <branch>\n"},
        {{"git", "frob"}, "Unknown git subcommand: frob\n"},
        {{"git", "switch", "nosuch"}, "Error: switch branch failed\n"},
        {{"git", "restore", "nosuch.txt"}, "Error: restore failed\n"},
    };
    /* Anything but a command word opens the window, which needs a display: without one the program says so. */
    const char *display = getenv("DISPLAY");
    // The value is copied before unsetenv, because the pointer getenv returned may not stay valid
    // once the variable is removed.
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    // No words, an unknown word and "Run" all try to open the window. "Run" shows command words
    // are matched case-sensitively.
    for (const std::vector<std::string> &args : {std::vector<std::string>{}, {"frob"}, {"Run"}}) {
        Result r = vesk(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("vesk: no display to open the window on (DISPLAY is not set)."), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("run|export|import|git"), std::string::npos) << r.err;
    }
    // Restoring DISPLAY keeps later tests in the process from inheriting its removal.
    if (display)
        setenv("DISPLAY", saved.c_str(), 1);
    // Matched with find, so lines the program prints before its message do not fail the case.
    for (const Case &c : cases) {
        Result r = vesk(c.args);
        EXPECT_EQ(r.code, 1) << c.args[1];
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args[1] << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.args[1];
    }
}

/* The window lives in a module beside the executable: a copy of the program without it says so and what still
 * works, and exits 1 instead of failing at a missing symbol. */
TEST_F(CliTest, WithoutItsWindowModuleTheProgramSaysSoAndExitsOne)
{
    // A copy of the executable alone in a folder has no window module beside it.
    const std::string lone = home.file("lone"), program = lone + "/vesk";
    ASSERT_TRUE(std::filesystem::create_directory(lone));
    std::filesystem::copy_file(VESK_BINARY_DIR "/vesk", program);
    /* the module is looked for before anything talks to the display, so any name will do */
    vt::ScopedEnv display("DISPLAY", ":97");
    for (const std::vector<std::string> &args : {std::vector<std::string>{}, {"frob"}}) {
        Result r = vt::run_vesk_at(program, args, home.path());
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_EQ(r.out, "");
        // rfind at position 0 is a starts-with check. The loader's own reason follows the opening
        // parenthesis and is not compared.
        EXPECT_EQ(r.err.rfind("vesk: the window cannot open: its module " + lone + "/vesk-window.so could not be "
                              "loaded (", 0),
                  0u)
            << r.err;
        // The hint names the commands that still work, using the copy's own path.
        EXPECT_NE(r.err.find(program + " run|export|import|git [options]\n"), std::string::npos) << r.err;
    }
    /* the command line does not need it */
    Result r = vt::run_vesk_at(program, {"git", "status"}, home.path());
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Error: not a git repository (or cannot open)\n"), std::string::npos) << r.err;
}

TEST_F(CliTest, GitStatusStageCommitLogCheckedWithGit)
{
    make_repo();
    ASSERT_TRUE(vt::write_file(data_dir + "/a.txt", "two\n"));
    ASSERT_TRUE(vt::write_file(data_dir + "/new.txt", "n\n"));

    Result r = vesk({"git", "status"});
    EXPECT_EQ(r.code, 0);
    // Status prints " M" for a modified tracked file and " ? " for an untracked one.
    EXPECT_NE(r.out.find(" M a.txt\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" ? new.txt\n"), std::string::npos) << r.out;

    r = vesk({"git", "diff"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("-one\n+two\n"), std::string::npos) << r.out;

    r = vesk({"git", "stage", "--all"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "Staged.\n");
    // --all stages the modified and the untracked file alike.
    EXPECT_EQ(git({"diff", "--cached", "--name-only"}), "a.txt\nnew.txt\n");

    r = vesk({"git", "unstage", "new.txt"});
    EXPECT_EQ(r.out, "Unstaged.\n");
    EXPECT_EQ(git({"diff", "--cached", "--name-only"}), "a.txt\n");

    /* The message is the word after the first "-m" that has one, wherever it stands. */
    r = vesk({"git", "commit", "x", "-m", "second change", "-m", "ignored"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Committed.\n");
    // The program commits under its own identity, not the fixture's one from the -c options.
    EXPECT_EQ(git({"log", "-1", "--format=%s|%an|%ae"}), "second change|Vesk User|vesk@example.invalid\n");

    r = vesk({"git", "log"});
    EXPECT_EQ(r.code, 0);
    // Log entries start with the first 8 characters of the hash, followed by the author and then
    // the indented message.
    const std::string head = git({"log", "-1", "--format=%H"}).substr(0, 8);
    EXPECT_EQ(r.out.rfind(head + " Vesk User <vesk@example.invalid>\n  second change\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("Fixture <fixture@example.invalid>\n  first\n"), std::string::npos) << r.out;

    // --max 1 shows only the newest entry. --max 0 applies no limit, so the first commit shows
    // again.
    r = vesk({"git", "log", "--max", "1"});
    EXPECT_EQ(r.out.find("first"), std::string::npos) << r.out;
    r = vesk({"git", "log", "--max", "0"});
    EXPECT_NE(r.out.find("first"), std::string::npos) << r.out;

    // Once a.txt is committed, only the untracked file remains in status.
    r = vesk({"git", "status"});
    EXPECT_EQ(r.out, " ? new.txt\n");
}

TEST_F(CliTest, GitLogCapsAtTheLimit)
{
    make_repo();
    // Six commits on top of "first" give seven, so a limit of 5 has to cut some.
    for (int i = 0; i < 6; i++) {
        ASSERT_TRUE(vt::write_file(data_dir + "/a.txt", std::to_string(i)));
        git({"commit", "-q", "-a", "-m", "c" + std::to_string(i)});
    }
    Result r = vesk({"git", "log", "--max", "5"});
    size_t count = 0;
    // Each entry's message line begins with a newline and two spaces. Counting those counts the
    // entries shown.
    for (size_t p = r.out.find("\n  "); p != std::string::npos; p = r.out.find("\n  ", p + 1))
        count++;
    EXPECT_EQ(count, 5u) << r.out;
    // A non-numeric --max is ignored and the whole log is printed, down to "first".
    r = vesk({"git", "log", "--max", "abc"});
    EXPECT_NE(r.out.find("  first\n"), std::string::npos) << r.out;
}

TEST_F(CliTest, GitRestoreBranchAndSwitch)
{
    make_repo();
    ASSERT_TRUE(vt::write_file(data_dir + "/a.txt", "changed\n"));
    Result r = vesk({"git", "restore", "a.txt"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "Restored.\n");
    EXPECT_EQ(vt::read_file(data_dir + "/a.txt"), "one\n");

    // Creating a branch does not switch to it. The listing is alphabetical and marks the current
    // branch with "*".
    r = vesk({"git", "branch", "feature"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "Branch 'feature' created.\n");
    EXPECT_EQ(git({"branch", "--list", "feature", "--format=%(refname:short)"}), "feature\n");

    r = vesk({"git", "branch"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "  feature\n* main\n");

    r = vesk({"git", "switch", "feature"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "Switched to 'feature'.\n");
    EXPECT_EQ(git({"rev-parse", "--abbrev-ref", "HEAD"}), "feature\n");

    // Creating a branch that already exists fails with exit 1.
    r = vesk({"git", "branch", "feature"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Error: create branch failed\n"), std::string::npos);
}

TEST_F(CliTest, GitStatusOnCleanRepositoryPrintsNothing)
{
    make_repo();
    Result r = vesk({"git", "status"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
}

const std::string kPostman = VESK_SOURCE_DIR "/tests/core/data/postman/";

/* The lines of a formatted JSON file without their separating commas, in order: variables come out of a hash
 * table, so their order may differ between processes. */
std::vector<std::string> sorted_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(!line.empty() && line.back() == ',' ? line.substr(0, line.size() - 1) : line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

bool ends_with(const std::string &text, const std::string &tail)
{
    // The size check comes first, so the compare offset can never go below zero.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(CliTest, ImportWritesWhatTheImporterBuiltWhateverTheArgumentOrder)
{
    const std::string coll = kPostman + "shop_v21.json", env = kPostman + "staging.postman_environment.json";
    const std::string out = home.file("out.json");

    /* What the importer and the file writers make of the same inputs in this process. */
    VESK_COLLECTION *c = nullptr;
    ASSERT_EQ(vesk_import_postman(coll.c_str(), &c), 0);
    ASSERT_EQ(vesk_collection_save(c, home.file("want-collection.json").c_str()), 0);
    vesk_collection_free(&c);
    VESK_ENV *e = nullptr;
    ASSERT_EQ(vesk_import_postman_env(env.c_str(), &e), 0);
    ASSERT_EQ(vesk_env_save(e, home.file("want-env.json").c_str()), 0);
    vesk_env_free(&e);
    const std::string want_collection = vt::read_file(home.file("want-collection.json"));
    const std::string want_env = vt::read_file(home.file("want-env.json"));

    struct Case {
        std::vector<std::string> args;
        std::string in;
        bool is_env;
    } cases[] = {
        {{"import", "postman", coll, "-o", out}, coll, false},
        /* No kind word: a Postman collection. */
        {{"import", coll, "-o", out}, coll, false},
        /* The kind word is followed by an option, so the input comes later. */
        {{"import", "postman", "-o", out, coll}, coll, false},
        {{"import", "-o", out, "--curl", "postman", coll}, coll, false},
        /* The word after the kind replaces an earlier input; -f gives the input too. */
        {{"import", "-f", env, "postman", coll, "-o", out}, coll, false},
        {{"import", "postman-env", "-f", env, "-o", out}, env, true},
        {{"import", "postman-env", env, "-o", out}, env, true},
    };
    for (const Case &k : cases) {
        std::string joined;
        for (const auto &a : k.args)
            joined += a + " ";
        // Removing the output first ensures a file left by the previous case cannot pass this one.
        unlink(out.c_str());
        Result r = vesk(k.args);
        EXPECT_EQ(r.code, 0) << joined << r.err;
        EXPECT_EQ(r.err, "") << joined;
        // The summary names the input, the output and the name of the collection or environment.
        EXPECT_EQ(r.out, k.is_env ? "Imported env " + k.in + " -> " + out + " (Staging)\n"
                                  : "Imported " + k.in + " -> " + out + " (Shop API)\n")
            << joined;
        EXPECT_EQ(sorted_lines(vt::read_file(out)), sorted_lines(k.is_env ? want_env : want_collection)) << joined;
    }
}

TEST_F(CliTest, ImportRefusesBadFilesWithTheImportersReasonAndExitOne)
{
    const std::string good = vt::read_file(kPostman + "shop_v21.json");
    std::string binary;
    for (int i = 0; i < 2048; i++)
        binary += (char)((i * 131) & 0xff);
    // The file is the size limit plus the two bytes of "{}", one past any size check at the limit.
    const std::string huge = "{}" + std::string(VESK_IMPORT_MAX_FILE, ' ');
    struct File {
        const char *name;
        std::string content;
        const char *reason;
        /* The command's message when it says more than "could not import": it follows "Error: " and the input */
        std::string error;
    } files[] = {
        {"empty.json", "", "cannot read", ""},
        {"truncated.json", good.substr(0, good.size() - 40), "JSON parse error", ""},
        {"binary.json", binary, "JSON parse error", ""},
        {"huge.json", huge, "is too large",
         " is too large: " + std::to_string(huge.size()) + " bytes, the limit is 1 MiB (1048576 bytes)"},
    };
    const std::string out = home.file("out.json");
    for (const File &f : files) {
        const std::string in = home.file(f.name);
        ASSERT_TRUE(vt::write_file(in, f.content));
        struct Kind {
            const char *word, *log, *message;
        } kinds[] = {
            {"postman", "vesk_import_postman: ", "Error: could not import Postman collection: "},
            {"postman-env", "vesk_import_postman_env: ", "Error: could not import Postman environment: "},
        };
        for (const Kind &k : kinds) {
            Result r = vesk({"import", k.word, in, "-o", out});
            EXPECT_EQ(r.code, 1) << f.name << " " << k.word;
            EXPECT_EQ(r.out, "");
            /* The importer's own line comes first, then the command's message. */
            const std::string message = f.error.empty() ? k.message + in : "Error: " + in + f.error;
            EXPECT_TRUE(ends_with(r.err, message + "\n")) << r.err;
            // The reason may follow the importer name directly or come after the input path.
            EXPECT_TRUE(r.err.find(std::string(k.log) + f.reason) != std::string::npos ||
                        r.err.find(std::string(k.log) + in + " " + f.reason) != std::string::npos)
                << r.err;
            /* The diagnostic line names the source file inside the project, not where it was built. */
            EXPECT_TRUE(std::regex_search(r.err, std::regex("^ERR:[0-9]+:src/core/vesk_import(_[a-z]+)?\\.cpp->")))
                << r.err;
            EXPECT_EQ(r.err.find(VESK_SOURCE_DIR), std::string::npos) << r.err;
            // access failing with F_OK means the output file does not exist.
            EXPECT_NE(access(out.c_str(), F_OK), 0) << "nothing may be written for " << f.name;
        }
    }

    /* Files that hold no request: what was found instead, exit 1 and nothing written. */
    struct Empty {
        const char *name;
        std::string content;
        const char *found;
    } empties[] = {
        {"v1.json", R"({"id":"1","name":"Old","order":[],"folders":[],"requests":[{"id":"r","url":"http://h/"}]})",
         "it looks like a Postman v1 collection, which is not supported; export it again as Collection v2.1"},
        {"wrapped.json", R"({"collection":{"info":{"name":"W"},"item":[{"name":"r","request":{"url":"/a"}}]}})",
         "the collection is wrapped in a \"collection\" member; import the value of that member as its own file"},
    };
    for (const Empty &e : empties) {
        const std::string in = home.file(e.name);
        ASSERT_TRUE(vt::write_file(in, e.content));
        Result r = vesk({"import", "postman", in, "-o", out});
        EXPECT_EQ(r.code, 1) << e.name;
        EXPECT_EQ(r.out, "") << e.name;
        EXPECT_TRUE(ends_with(r.err, "Error: no requests found in " + in + ": " + e.found + "\n")) << r.err;
        EXPECT_NE(access(out.c_str(), F_OK), 0) << "nothing may be written for " << e.name;
    }

    Result r = vesk({"import", "postman", home.file("missing.json"), "-o", out});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("vesk_import_postman: cannot read " + home.file("missing.json")), std::string::npos);

    /* An output the writers cannot create. */
    const std::string bad_out = home.file("no/such/folder/out.json");
    // The import succeeds but saving fails, which produces the writer's message, not the
    // importer's.
    r = vesk({"import", "postman", kPostman + "shop_v21.json", "-o", bad_out});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Error: could not save collection: " + bad_out + "\n"), std::string::npos) << r.err;
    r = vesk({"import", "postman-env", kPostman + "staging.postman_environment.json", "-o", bad_out});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Error: could not save environment: " + bad_out + "\n"), std::string::npos) << r.err;
}

TEST_F(CliTest, ImportBrunoFileFolderAndEnvironment)
{
    const std::string bru = "meta {\n  name: Get user\n  type: http\n  seq: 1\n}\n\n"
                            "get {\n  url: http://127.0.0.1/users/1\n  body: none\n  auth: none\n}\n\n"
                            "headers {\n  Accept: application/json\n}\n";
    const std::string folder = home.file("My API");
    // kp_mkdir_p returns 1 on success and creates the nested users folder in one call.
    ASSERT_EQ(kp_mkdir_p((folder + "/users").c_str(), 0700), 1);
    ASSERT_TRUE(vt::write_file(folder + "/users/get.bru", bru));
    ASSERT_TRUE(vt::write_file(folder + "/ping.bru", "get {\n  url: http://127.0.0.1/ping\n}\n"));
    // The file holds two environments, and the summary expects the first, Dev.
    ASSERT_TRUE(vt::write_file(home.file("envs.json"),
                               R"({"environments":[{"name":"Dev","variables":[{"name":"base","value":"http://d"}]},)"
                               R"({"name":"Prod","variables":[]}]})"));
    const std::string file = folder + "/users/get.bru", out = home.file("out.json");

    VESK_COLLECTION *c = nullptr;
    ASSERT_EQ(vesk_import_bruno(file.c_str(), &c), 0);
    ASSERT_EQ(vesk_collection_save(c, home.file("want-file.json").c_str()), 0);
    vesk_collection_free(&c);
    ASSERT_EQ(vesk_import_bruno_dir(folder.c_str(), &c), 0);
    ASSERT_EQ(vesk_collection_save(c, home.file("want-dir.json").c_str()), 0);
    vesk_collection_free(&c);
    VESK_ENV *e = nullptr;
    ASSERT_EQ(vesk_import_bruno_env(home.file("envs.json").c_str(), &e), 0);
    ASSERT_EQ(vesk_env_save(e, home.file("want-env.json").c_str()), 0);
    vesk_env_free(&e);

    struct Case {
        std::vector<std::string> args;
        std::string out, want_file;
    } cases[] = {
        {{"import", "bruno", file, "-o", out}, "Imported " + file + " -> " + out + " (Get user)\n", "want-file.json"},
        /* A folder input takes the folder importer; the collection is named after the folder. */
        {{"import", "bruno", folder, "-o", out}, "Imported " + folder + " -> " + out + " (My API)\n", "want-dir.json"},
        {{"import", "-o", out, "bruno", folder}, "Imported " + folder + " -> " + out + " (My API)\n", "want-dir.json"},
        /* The input given with -f after the kind. */
        {{"import", "bruno-env", "-f", home.file("envs.json"), "-o", out},
         "Imported env " + home.file("envs.json") + " -> " + out + " (Dev)\n", "want-env.json"},
    };
    for (const Case &k : cases) {
        unlink(out.c_str());
        Result r = vesk(k.args);
        EXPECT_EQ(r.code, 0) << k.args[1] << r.err;
        EXPECT_EQ(r.err, "") << k.args[1];
        EXPECT_EQ(r.out, k.out);
        EXPECT_EQ(sorted_lines(vt::read_file(out)), sorted_lines(vt::read_file(home.file(k.want_file)))) << k.out;
    }

    /* Bad inputs: the importer's line, then the command's message, exit 1 and nothing written. */
    std::string binary(1024, '\0');
    // Bytes from i*37 truncated to char give a mix of control and high bytes.
    for (size_t i = 0; i < binary.size(); i++)
        binary[i] = (char)(i * 37);
    struct Bad {
        const char *kind, *name;
        std::string content;
        const char *message;
    } bad[] = {
        {"bruno", "empty.bru", "", "Error: could not import Bruno collection: "},
        {"bruno", "binary.bru", binary, "Error: could not import Bruno collection: "},

        {"bruno", "missing.bru", "", "Error: could not import Bruno collection: "},
        {"bruno-env", "empty.json", "", "Error: could not import Bruno environment: "},
        {"bruno-env", "cut.json", R"({"environments":[{"name":"Dev","vari)",
         "Error: could not import Bruno environment: "},
        {"bruno-env", "binary.json", binary, "Error: could not import Bruno environment: "},
    };
    for (const Bad &b : bad) {
        const std::string in = home.file(b.name);
        // missing.bru is never written, so that case fails at reading the file.
        if (std::string(b.name) != "missing.bru") {
            ASSERT_TRUE(vt::write_file(in, b.content));
        }
        unlink(out.c_str());
        Result r = vesk({"import", b.kind, in, "-o", out});
        EXPECT_EQ(r.code, 1) << b.name;
        EXPECT_EQ(r.out, "") << b.name;
        EXPECT_TRUE(ends_with(r.err, b.message + in + "\n")) << b.name << ": " << r.err;
        // The importer name comes from the kind word: "bruno-env" becomes "vesk_import_bruno_env".
        std::string importer = std::string("vesk_import_") + b.kind;
        std::replace(importer.begin(), importer.end(), '-', '_');
        EXPECT_NE(r.err.find(importer + ": "), std::string::npos) << b.name << ": " << r.err;
        EXPECT_NE(access(out.c_str(), F_OK), 0) << b.name;
    }

    /* Failures that say more than "could not import": a file over the limit, a folder without requests. */
    const std::string huge = "get {\n" + std::string(VESK_IMPORT_MAX_FILE, ' ') + "\n}\n";
    ASSERT_TRUE(vt::write_file(home.file("huge.bru"), huge));
    // The folder holds a readme and an empty subfolder but no .bru file.
    const std::string no_bru = home.file("No requests");
    ASSERT_EQ(kp_mkdir_p((no_bru + "/sub").c_str(), 0700), 1);
    ASSERT_TRUE(vt::write_file(no_bru + "/readme.md", "nothing\n"));
    // The braces look like a block, but no method block exists, so the file is refused rather than
    // imported without a URL.
    ASSERT_TRUE(vt::write_file(home.file("notes.txt"), "Shopping list\n- milk {\n}\n"));
    struct Said {
        std::string in, log, error;
    } said[] = {
        /* A text that is no request would be imported as one without a URL. */
        {home.file("notes.txt"), "vesk_import_bruno: ",
         home.file("notes.txt") + " is not a .bru request: it has no method block (get, post, put ...)"},
        {home.file("huge.bru"), "vesk_import_bruno: ",
         home.file("huge.bru") + " is too large: " + std::to_string(huge.size()) +
             " bytes, the limit is 1 MiB (1048576 bytes)"},
        {no_bru, "vesk_import_bruno_dir: ", "no requests found in " + no_bru + ": the folder holds no .bru files"},
    };
    for (const Said &k : said) {
        unlink(out.c_str());
        Result r = vesk({"import", "bruno", k.in, "-o", out});
        EXPECT_EQ(r.code, 1) << k.in;
        EXPECT_EQ(r.out, "") << k.in;
        EXPECT_TRUE(ends_with(r.err, "Error: " + k.error + "\n")) << r.err;
        // The importer logs the same text the command then prints after "Error: ".
        EXPECT_NE(r.err.find(k.log + k.error), std::string::npos) << r.err;
        EXPECT_NE(access(out.c_str(), F_OK), 0) << k.in;
    }
}

/* A collection file holding one request to url in a top-level folder. */
void write_collection(const std::string &path, const std::string &url)
{
    VESK_COLLECTION *c = vesk_collection_new("C");
    VESK_FOLDER *f = vesk_collection_add_folder(c, "F");
    VESK_REQUEST *req = vesk_request_new();
    req->url = char_to_kstr(url.c_str());
    // An ASSERT in a void helper returns only from the helper, and the calling test goes on.
    ASSERT_EQ(vesk_folder_add_request(f, req), 1);
    ASSERT_EQ(vesk_collection_save(c, path.c_str()), 0);
    vesk_collection_free(&c);
}

TEST_F(CliTest, RunAndExportFailures)
{
    /* The loaders' own lines may come first; the command's message ends the output. */
    const std::string missing = home.file("missing.json");
    VESK_COLLECTION *c = vesk_collection_new("Empty");
    // Folders, one of them nested, but no request anywhere, so the collection loads yet has
    // nothing to run.
    vesk_folder_add_subfolder(vesk_collection_add_folder(c, "A"), "B");
    vesk_collection_add_folder(c, "C");
    ASSERT_EQ(vesk_collection_save(c, home.file("empty.json").c_str()), 0);
    vesk_collection_free(&c);
    Result r;
    for (const char *command : {"run", "export"}) {
        r = vesk({command, "-f", missing});
        EXPECT_EQ(r.code, 1) << command;
        EXPECT_EQ(r.out, "") << command;
        EXPECT_TRUE(ends_with(r.err, "Error: could not load collection: " + missing + "\n")) << r.err;

        r = vesk({command, "-f", home.file("empty.json")});
        EXPECT_EQ(r.code, 1) << command;
        EXPECT_EQ(r.out, "") << command;
        // A loadable collection produces no loader lines, so stderr holds the message alone.
        EXPECT_EQ(r.err, "Error: collection has no requests\n") << command;
    }

    /* A request without a URL, also one whose URL is only a variable the environment leaves empty: no curl
     * command would work, so none is printed. */
    ASSERT_TRUE(vt::write_file(home.file("env.json"), R"({"name":"E","variables":{"base":""}})"));
    // Empty, blank, and a variable the environment sets to "" each leave no usable URL.
    for (const char *url : {"", "  ", "{{base}}"}) {
        write_collection(home.file("nourl.json"), url);
        r = vesk({"export", "-f", home.file("nourl.json"), "-e", home.file("env.json")});
        EXPECT_EQ(r.code, 1) << "'" << url << "'";
        EXPECT_EQ(r.out, "") << "'" << url << "'";
        EXPECT_TRUE(ends_with(r.err, "Error: the request has no URL: " + home.file("nourl.json") + "\n")) << r.err;
    }

    /* Nothing listens on the port: the engine's reason follows the message; a missing environment is only a
     * warning before it. */
    const int port = vt::free_port();
    write_collection(home.file("c.json"), "http://127.0.0.1:" + std::to_string(port) + "/x");
    r = vesk({"run", "-e", missing, "-f", home.file("c.json")});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    const size_t warning = r.err.find("Warning: could not load env: " + missing + "\n");
    // rfind takes the last such message, the one that ends the output.
    const size_t error = r.err.rfind("Error: request failed: ");
    EXPECT_NE(warning, std::string::npos) << r.err;
    ASSERT_NE(error, std::string::npos) << r.err;
    EXPECT_LT(warning, error) << r.err;
    // At least one character of the engine's reason must follow the message before the final
    // newline.
    EXPECT_GT(r.err.size(), error + strlen("Error: request failed: ") + 1) << r.err;
    // The first newline after the message is the last character, so the reason fits on one line
    // and ends the output.
    EXPECT_EQ(r.err.find('\n', error), r.err.size() - 1) << r.err;
}

} // namespace
