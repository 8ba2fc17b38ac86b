/* The command line run as the built executable: usage, argument rules, messages, exit codes, and the git
 * subcommands against a repository made and checked with the git command line. */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "k_platform.h"
#include "run_capture.h"
#include "test_env.h"

namespace {

struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

class CliTest : public ::testing::Test {
protected:
    vt::TempDir home;
    std::string data_dir;

    void SetUp() override
    {
        /* The executable's data folder (and so the git repository it serves) lives under this test's folder. */
        setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
        unsetenv("APPDATA");
        data_dir = home.path() + "/Vesk";
    }

    Result vesk(const std::vector<std::string> &args)
    {
        std::vector<std::string> all{VESK_BINARY_DIR "/vesk"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<const char *> argv;
        for (const auto &a : all)
            argv.push_back(a.c_str());
        argv.push_back(nullptr);
        const std::string out_path = home.file("stdout.txt"), err_path = home.file("stderr.txt");
        int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        Result r;
        pid_t pid = kp_spawn(argv.data(), -2, out_fd, err_fd);
        close(out_fd);
        close(err_fd);
        EXPECT_GT(pid, 0);
        if (pid > 0) {
            EXPECT_EQ(kp_wait(pid, 60000, &r.code), 1);
        }
        r.out = vt::read_file(out_path);
        r.err = vt::read_file(err_path);
        return r;
    }

    std::string git(const std::vector<std::string> &args)
    {
        std::vector<std::string> argv{"git", "-C", data_dir, "-c", "user.name=Fixture", "-c",
                                      "user.email=fixture@example.invalid", "-c", "init.defaultBranch=main"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string out;
        EXPECT_EQ(vt::run_capture(argv, "", &out), 0) << args[0];
        return out;
    }

    void make_repo()
    {
        std::string out;
        ASSERT_EQ(vt::run_capture({"git", "init", "-q", "-b", "main", data_dir}, "", &out), 0);
        ASSERT_TRUE(vt::write_file(data_dir + "/a.txt", "one\n"));
        git({"add", "a.txt"});
        git({"commit", "-q", "-m", "first"});
    }
};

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

TEST_F(CliTest, WrongUseGivesTheExactMessageUsageAndExitOne)
{
    const std::string prog = VESK_BINARY_DIR "/vesk";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{}, usage(prog)},
        {{"frob"}, "Unknown command: frob\n" + usage(prog)},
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
    for (const Case &c : cases) {
        Result r = vesk(c.args);
        EXPECT_EQ(r.code, 1) << c.args[1];
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args[1] << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.args[1];
    }
}

TEST_F(CliTest, GitStatusStageCommitLogCheckedWithGit)
{
    make_repo();
    ASSERT_TRUE(vt::write_file(data_dir + "/a.txt", "two\n"));
    ASSERT_TRUE(vt::write_file(data_dir + "/new.txt", "n\n"));

    Result r = vesk({"git", "status"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find(" M a.txt\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" ? new.txt\n"), std::string::npos) << r.out;

    r = vesk({"git", "diff"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("-one\n+two\n"), std::string::npos) << r.out;

    r = vesk({"git", "stage", "--all"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "Staged.\n");
    EXPECT_EQ(git({"diff", "--cached", "--name-only"}), "a.txt\nnew.txt\n");

    r = vesk({"git", "unstage", "new.txt"});
    EXPECT_EQ(r.out, "Unstaged.\n");
    EXPECT_EQ(git({"diff", "--cached", "--name-only"}), "a.txt\n");

    /* The message is the word after the first "-m" that has one, wherever it stands. */
    r = vesk({"git", "commit", "x", "-m", "second change", "-m", "ignored"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Committed.\n");
    EXPECT_EQ(git({"log", "-1", "--format=%s|%an|%ae"}), "second change|Vesk User|vesk@example.invalid\n");

    r = vesk({"git", "log"});
    EXPECT_EQ(r.code, 0);
    const std::string head = git({"log", "-1", "--format=%H"}).substr(0, 8);
    EXPECT_EQ(r.out.rfind(head + " Vesk User <vesk@example.invalid>\n  second change\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("Fixture <fixture@example.invalid>\n  first\n"), std::string::npos) << r.out;

    r = vesk({"git", "log", "--max", "1"});
    EXPECT_EQ(r.out.find("first"), std::string::npos) << r.out;
    r = vesk({"git", "log", "--max", "0"});
    EXPECT_NE(r.out.find("first"), std::string::npos) << r.out;

    r = vesk({"git", "status"});
    EXPECT_EQ(r.out, " ? new.txt\n");
}

TEST_F(CliTest, GitLogCapsAtTheLimit)
{
    make_repo();
    for (int i = 0; i < 6; i++) {
        ASSERT_TRUE(vt::write_file(data_dir + "/a.txt", std::to_string(i)));
        git({"commit", "-q", "-a", "-m", "c" + std::to_string(i)});
    }
    Result r = vesk({"git", "log", "--max", "5"});
    size_t count = 0;
    for (size_t p = r.out.find("\n  "); p != std::string::npos; p = r.out.find("\n  ", p + 1))
        count++;
    EXPECT_EQ(count, 5u) << r.out;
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

} // namespace
