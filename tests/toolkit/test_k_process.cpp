#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "k_platform.h"
#include "k_process.h"
#include "log_capture.h"
#include "run_capture.h"
#include "test_env.h"

namespace {

std::string text_of(const K_STR *s) { return s ? std::string(s->data, s->written) : std::string("<NULL>"); }

/* Waits for a file that a child writes, for at most a few seconds of its running. */
std::string wait_for_file(const std::string &path)
{
    for (int i = 0; i < 500; i++) {
        std::string content = vt::read_file(path);
        if (!content.empty() && content.back() == '\n')
            return content;
        kp_sleep_ns(10000000LL);
    }
    return "";
}

/* True when the process is gone or only a zombie waiting for its parent. */
bool process_ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content;
    if (!std::getline(stat, content))
        return true;
    size_t close = content.rfind(')');
    return close != std::string::npos && close + 2 < content.size() && content[close + 2] == 'Z';
}

/* The expected output of seq 1 n. */
std::string seq_text(int n)
{
    std::string s;
    for (int i = 1; i <= n; i++)
        s += std::to_string(i) + "\n";
    return s;
}

} // namespace

/* ---- host ---- */

TEST(ProcessHost, FileExtensions)
{
    const std::pair<const char *, const char *> cases[] = {
        {"archive.tar.gz", ".gz"}, {"README", ""},    {".profile", ""},     {"dir/.hidden", ""},
        {"name.", ""},             {"dir.d/file", ""}, {"a.b", ".b"},       {"dir\\.hidden", ""},
        {"", ""},                  {"x", ""},          {"/p/q.txt", ".txt"}, {"..", ""},
    };
    for (const auto &[path, ext] : cases) {
        const char *got = k_get_file_extension(path);
        EXPECT_STREQ(got, ext) << path;
        EXPECT_TRUE(got >= path && got <= path + strlen(path)) << path; /* a pointer into the path itself */
    }
    vt::LogCapture log;
    EXPECT_STREQ(k_get_file_extension(NULL), "");
    EXPECT_TRUE(log.contains("if( !(path) ) assert"));
}

TEST(ProcessHost, ComputerNameFilesAndSmallHelpers)
{
    char host[256] = {0};
    ASSERT_EQ(gethostname(host, sizeof host), 0);
    char buffer[256];
    EXPECT_EQ(k_get_computer_name(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, host);
    /* Too small for the name: the fallback, cut to fit. */
    const size_t small = strlen(host) < 4 ? strlen(host) : 4;
    char tiny[8];
    EXPECT_EQ(k_get_computer_name(tiny, small), 0);
    EXPECT_EQ(std::string(tiny), std::string("Unknown_Host_Name").substr(0, small - 1));
    EXPECT_EQ(k_get_computer_name(NULL, 5), 0);
    EXPECT_EQ(k_get_computer_name(buffer, 0), 0);

    vt::TempDir tmp;
    ASSERT_TRUE(vt::write_file(tmp.file("f"), "x"));
    EXPECT_EQ(k_file_exists(tmp.file("f").c_str()), 1);
    EXPECT_EQ(k_file_exists(tmp.file("missing").c_str()), 0);
    EXPECT_EQ(k_file_exists(NULL), 0);

    char chars[8];
    k_chars_to_str(chars, 'a', 'b', 0x163, 0);
    EXPECT_STREQ(chars, "abc");

    EXPECT_EXIT(k_abort("fatal %d", 7), testing::ExitedWithCode(1), "^fatal 7$");
}

TEST(ProcessHost, ProgramFolderAndNameAreWhole)
{
    if (getenv("VT_PROG_PROBE")) {
        /* Run as a copy of this program: report what it sees. */
        char *dir = k_get_prog_dir(), *name = k_get_prog_name();
        printf("%s\n%s\n", dir, name);
        free(dir);
        free(name);
        return;
    }
    char *dir = k_get_prog_dir(), *name = k_get_prog_name();
    ASSERT_NE(dir, nullptr);
    ASSERT_NE(name, nullptr);
    char *path = kp_exe_path();
    EXPECT_EQ(std::string(dir) + "/" + name, path);
    free(dir);
    free(name);

    /* A copy under a folder far deeper than 260 bytes, its name holding a backslash (a plain character here). */
    vt::TempDir tmp;
    std::string deep = tmp.path();
    while (deep.size() < 400)
        deep += "/a-folder-with-a-long-name";
    std::filesystem::create_directories(deep);
    const std::string copy = deep + "/probe\\copy";
    std::filesystem::copy_file(path, copy);
    free(path);
    chmod(copy.c_str(), 0700);
    setenv("VT_PROG_PROBE", "1", 1);
    std::string out;
    int code = vt::run_capture({copy, "--gtest_filter=ProcessHost.ProgramFolderAndNameAreWhole"}, "", &out);
    unsetenv("VT_PROG_PROBE");
    EXPECT_EQ(code, 0);
    EXPECT_NE(out.find(deep + "\nprobe\\copy\n"), std::string::npos) << out;
}

TEST(ProcessHost, EnvironmentLogHidesSecrets)
{
    setenv("VT_PLAIN_SETTING", "visible", 1);
    setenv("VT_API_TOKEN", "s3cr3t-token", 1);
    setenv("VT_DB_PASSWORD", "hunter2", 1);
    setenv("VT_PROXY_URL", "http://alice:pw123@proxy:8080/x and https://host/ok", 1);
    vt::LogCapture log(INFO);
    log_environment(INFO);
    log_environment(DEBUG + 1); /* above the level: nothing */
    EXPECT_TRUE(log.contains("env: VT_PLAIN_SETTING=visible"));
    EXPECT_TRUE(log.contains("env: VT_API_TOKEN=<hidden>"));
    EXPECT_TRUE(log.contains("env: VT_DB_PASSWORD=<hidden>"));
    EXPECT_TRUE(log.contains("env: VT_PROXY_URL=http://<hidden>@proxy:8080/x and https://host/ok"));
    EXPECT_FALSE(log.contains("s3cr3t"));
    EXPECT_FALSE(log.contains("hunter2"));
    EXPECT_FALSE(log.contains("pw123"));
    unsetenv("VT_PLAIN_SETTING");
    unsetenv("VT_API_TOKEN");
    unsetenv("VT_DB_PASSWORD");
    unsetenv("VT_PROXY_URL");
}

TEST(ProcessHost, OpenWithDefaultNeverPassesAnOption)
{
    /* A stand-in opener on PATH records what it was given. */
    vt::TempDir tmp;
    const std::string record = tmp.file("args");
    ASSERT_TRUE(vt::write_file(tmp.file("xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + "'\n"));
    chmod(tmp.file("xdg-open").c_str(), 0700);
    const std::string old_path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (tmp.path() + ":" + old_path).c_str(), 1);
    EXPECT_EQ(k_open_with_default("-rf"), 1);
    EXPECT_EQ(wait_for_file(record), "./-rf\n");
    std::filesystem::remove(record);
    EXPECT_EQ(k_open_with_default("/some/file.txt"), 1);
    EXPECT_EQ(wait_for_file(record), "/some/file.txt\n");
    setenv("PATH", old_path.c_str(), 1);
    vt::LogCapture log;
    EXPECT_EQ(k_open_with_default(NULL), 0);
    EXPECT_TRUE(log.contains("if( !(path) ) assert"));
}

TEST(ProcessHost, OpenWithDefaultLogsAnOpenerThatFailsOrIsMissing)
{
    /* An opener that finds no program for the file ends with a failure after the call has returned; one that is
     * not installed cannot be started. Both are logged at ERR with the path, so the user can find out why
     * nothing opened. */
    vt::TempDir tmp;
    const std::string failing = tmp.file("failing"), empty = tmp.file("empty");
    std::filesystem::create_directories(failing);
    std::filesystem::create_directories(empty);
    ASSERT_TRUE(vt::write_file(failing + "/xdg-open", "#!/bin/sh\nexit 3\n"));
    chmod((failing + "/xdg-open").c_str(), 0700);
    const std::string old_path = getenv("PATH") ? getenv("PATH") : "";
    vt::LogCapture log;
    setenv("PATH", (failing + ":" + old_path).c_str(), 1);
    EXPECT_EQ(k_open_with_default("/docs/help page.html"), 1);
    bool logged = false;
    for (int i = 0; i < 500 && !(logged = log.contains("cannot open /docs/help page.html: xdg-open ended with exit "
                                                          "code 3")); i++)
        kp_sleep_ns(10000000LL);
    EXPECT_TRUE(logged) << log.text();
    setenv("PATH", empty.c_str(), 1);
    EXPECT_EQ(k_open_with_default("/docs/LICENSES"), 0);
    setenv("PATH", old_path.c_str(), 1);
    EXPECT_TRUE(log.contains("cannot open /docs/LICENSES: xdg-open could not be started")) << log.text();
}

/* ---- shell commands ---- */

TEST(ProcessPopen, OutputWithoutLineFeedsAndExitCodes)
{
    std::string numbers;
    for (int i = 1; i <= 20000; i++)
        numbers += std::to_string(i);
    struct Case {
        const char *cmd;
        size_t buf;
        std::string output;
        int ret;
    } cases[] = {
        {"printf 'a\\nb\\n'", 128, "ab", 0},
        {"printf 'abcdef\\ngh'; exit 3", 3, "abcdefgh", 3}, /* pieces of two bytes */
        {"printf 'no newline'", 2, "no newline", 0},
        {"kill -9 $$", 64, "", 128 + SIGKILL}, /* a command killed by a signal is no success */
        {"seq 1 20000", 16, numbers, 0},
    };
    for (const Case &c : cases) {
        K_STR *out = NULL;
        int ret = -5;
        ASSERT_EQ(k_popen(c.cmd, c.buf, &out, &ret), 1) << c.cmd;
        EXPECT_EQ(text_of(out), c.output) << c.cmd;
        EXPECT_EQ(ret, c.ret) << c.cmd;
        free_kstr(&out);
    }
    EXPECT_EQ(k_popen("true", 64, NULL, NULL), 1);

    vt::LogCapture log;
    K_STR *out = NULL;
    EXPECT_EQ(k_popen("echo x", 65537, &out, NULL), 0);
    EXPECT_TRUE(log.contains("read_buf_size 65537 exceeds safe stack limit"));
    EXPECT_EQ(k_popen("echo x", (size_t)INT_MAX + 1, &out, NULL), 0);
    EXPECT_TRUE(log.contains("read_buf_size buffer size is too large for fgets (2147483648>2147483647)"));
    /* A piece of read_buf_size - 1 bytes: 1 could never read anything. */
    EXPECT_EQ(k_popen("echo x", 1, &out, NULL), 0);
    EXPECT_TRUE(log.contains("read_buf_size 1 is too small to read anything"));
    EXPECT_EQ(k_popen(NULL, 64, &out, NULL), 0);
    EXPECT_EQ(out, nullptr);
}

/* ---- waiting, detaching ---- */

TEST(ProcessWait, ExitCodesSignalsAndStartFailures)
{
    struct Case {
        const char *program;
        std::vector<const char *> args;
        int result, code;
    } cases[] = {
        {"true", {}, 1, 0},
        {"false", {}, 0, 1},
        {"sh", {"-c", "exit 7"}, 0, 7},
        {"sh", {"-c", "kill -TERM $$"}, 0, 128 + SIGTERM},
        {"/bin/echo", {"quiet"}, 1, 0},
    };
    for (Case &c : cases) {
        c.args.push_back(nullptr);
        int code = -5;
        EXPECT_EQ(k_spawn_wait(c.program, c.args.data(), &code), c.result) << c.program;
        EXPECT_EQ(code, c.code) << c.program;
    }
    EXPECT_EQ(k_spawn_wait("true", NULL, NULL), 1);

    vt::LogCapture log;
    int code = 5;
    EXPECT_EQ(k_spawn_wait("vt-no-such-program", NULL, &code), 0);
    EXPECT_EQ(code, -1);
    EXPECT_TRUE(log.contains("k_spawn_wait: cannot start vt-no-such-program"));

    /* Too long: refused before anything starts; a program alone too long silently. */
    const std::string long_arg(K_SPAWN_CMDLINE_MAX, 'x');
    const char *args[] = {long_arg.c_str(), nullptr};
    log.clear();
    EXPECT_EQ(k_spawn_wait("true", args, &code), 0);
    EXPECT_TRUE(log.contains("k_spawn_wait: the command line is too long"));
    log.clear();
    EXPECT_EQ(k_spawn_wait(long_arg.c_str(), NULL, &code), 0);
    EXPECT_EQ(log.text(), "");
    /* Exactly at the limit is still allowed: "true" plus a space plus the argument plus the terminator. */
    const std::string fits(K_SPAWN_CMDLINE_MAX - 6, 'y');
    const char *fits_args[] = {fits.c_str(), nullptr};
    EXPECT_EQ(k_spawn_wait("true", fits_args, &code), 1);
}

TEST(ProcessWait, CancelFromAnotherThreadStopsTheProgram)
{
    int cancel = 0;
    std::thread setter([&cancel] { std::atomic_ref<int>(cancel).store(1); });
    vt::LogCapture log(NOTICE);
    int code = 5;
    const char *args[] = {"30", nullptr};
    EXPECT_EQ(k_spawn_wait_cancel("sleep", args, &code, &cancel), 0);
    setter.join();
    EXPECT_EQ(code, -1);
    EXPECT_TRUE(log.contains("k_spawn_wait_cancel: sleep stopped"));

    /* An unset flag lets the program finish. */
    cancel = 0;
    const char *quick[] = {"-c", "exit 4", nullptr};
    EXPECT_EQ(k_spawn_wait_cancel("sh", quick, &code, &cancel), 0);
    EXPECT_EQ(code, 4);
}

TEST(ProcessDetached, RunsInItsOwnSessionWithoutWaiting)
{
    vt::TempDir tmp;
    const std::string record = tmp.file("sid");
    const std::string script = "cut -d' ' -f6 /proc/$$/stat > '" + record + ".part' && mv '" + record + ".part' '" +
                               record + "'";
    const char *args[] = {"-c", script.c_str(), nullptr};
    EXPECT_EQ(k_spawn_detached("sh", args), 1);
    const std::string sid = wait_for_file(record);
    ASSERT_FALSE(sid.empty());
    EXPECT_NE(std::stol(sid), (long)getsid(0));

    vt::LogCapture log;
    EXPECT_EQ(k_spawn_detached("vt-no-such-program", NULL), 0);
    EXPECT_TRUE(log.contains("k_spawn_detached: cannot start vt-no-such-program"));
    EXPECT_EQ(k_spawn_detached(NULL, NULL), 0);
}

/* ---- pipes ---- */

TEST(ProcessPipe, ReadShortCountsAndLargeOutputs)
{
    const char *ten[] = {"0123456789", nullptr};
    K_SPAWN_PIPE *sp = k_spawn_pipe_open_read("printf", ten, NULL);
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(sp->read_mode, 1);
    EXPECT_STREQ(sp->name, "printf");
    char buf[100];
    EXPECT_EQ(k_spawn_pipe_read(sp, buf, sizeof buf), 10);
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    EXPECT_EQ(k_spawn_pipe_read(sp, buf, sizeof buf), 0);
    int code = 5;
    EXPECT_EQ(k_spawn_pipe_close(&sp, 0, &code), 1);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sp, nullptr);

    const char *big[] = {"-c", "5000000", "/dev/zero", nullptr};
    sp = k_spawn_pipe_open_read("head", big, NULL);
    ASSERT_NE(sp, nullptr);
    std::vector<char> all(6000000, 'x');
    EXPECT_EQ(k_spawn_pipe_read(sp, all.data(), all.size()), 5000000);
    EXPECT_EQ(all[4999999], '\0');
    EXPECT_EQ(k_spawn_pipe_close(&sp, 0, NULL), 1);

    /* The error output goes to the log file; the exit code comes back. */
    vt::TempDir tmp;
    const char *err[] = {"-c", "echo to-log >&2; echo out; exit 2", nullptr};
    sp = k_spawn_pipe_open_read("sh", err, tmp.file("log").c_str());
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(k_spawn_pipe_read(sp, buf, sizeof buf), 4);
    EXPECT_EQ(k_spawn_pipe_close(&sp, 0, &code), 0);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(vt::read_file(tmp.file("log")), "to-log\n");
}

TEST(ProcessPipe, WritingToAChild)
{
    vt::TempDir tmp;
    K_SPAWN_PIPE *sp = k_spawn_pipe_open("cat", NULL, tmp.file("log").c_str());
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(sp->read_mode, 0);
    const std::string data(300000, 'q');
    EXPECT_EQ(k_spawn_pipe_write(sp, data.data(), data.size()), 1);
    int code = 5;
    EXPECT_EQ(k_spawn_pipe_close(&sp, 0, &code), 1); /* closing ends its input: cat finishes */
    EXPECT_EQ(code, 0);
    EXPECT_EQ(vt::read_file(tmp.file("log")), data);

    /* A child that never reads: the write fails and this process lives on. */
    vt::LogCapture log;
    const char *no_read[] = {"-c", "exec 0<&-; exit 0", nullptr};
    sp = k_spawn_pipe_open("sh", no_read, NULL);
    ASSERT_NE(sp, nullptr);
    int written = 1;
    for (int i = 0; i < 50 && written; i++)
        written = k_spawn_pipe_write(sp, data.data(), data.size());
    EXPECT_EQ(written, 0);
    EXPECT_TRUE(log.contains("k_spawn_pipe_write: sh stopped reading"));

    /* Each end refuses the other direction. */
    char buf[4];
    EXPECT_EQ(k_spawn_pipe_read(sp, buf, sizeof buf), -1);
    EXPECT_TRUE(log.contains("k_spawn_pipe_read: sh was started to be written to"));
    k_spawn_pipe_close(&sp, 0, NULL);
    const char *sleeper[] = {"30", nullptr};
    sp = k_spawn_pipe_open_read("sleep", sleeper, NULL);
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(k_spawn_pipe_write(sp, "x", 1), 0);
    EXPECT_TRUE(log.contains("k_spawn_pipe_write: sleep was started to be read from"));
    /* Closing with kill stops it: never a success. */
    EXPECT_EQ(k_spawn_pipe_close(&sp, 1, &code), 0);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(sp, nullptr);

    EXPECT_EQ(k_spawn_pipe_close(&sp, 0, &code), 0);
    EXPECT_EQ(k_spawn_pipe_close(NULL, 0, NULL), 0);
    EXPECT_EQ(k_spawn_pipe_read(NULL, buf, 1), -1);
    log.clear();
    EXPECT_EQ(k_spawn_pipe_open_read("vt-no-such-program", NULL, NULL), nullptr);
    EXPECT_TRUE(log.contains("k_spawn_pipe_open_read: cannot start vt-no-such-program"));
    /* A log file that cannot be made is reported, and the child starts without it. */
    sp = k_spawn_pipe_open("cat", NULL, "/nonexistent-folder/log");
    EXPECT_NE(sp, nullptr);
    EXPECT_TRUE(log.contains("k_spawn_pipe_open: cannot write /nonexistent-folder/log"));
    EXPECT_EQ(k_spawn_pipe_close(&sp, 0, &code), 1);
}

/* ---- capture ---- */

TEST(ProcessCapture, OutputExitCodesAndLimits)
{
    struct Case {
        const char *command;
        size_t max_bytes;
        int result, code, flags;
        std::string output;
    } cases[] = {
        {"echo out; echo err >&2", 0, 1, 0, 0, "out\nerr\n"},
        {"cat", 0, 1, 0, 0, ""}, /* its input is /dev/null */
        {"printf abc; exit 3", 0, 0, 3, 0, "abc"},
        {"kill -KILL $$", 0, 0, 128 + SIGKILL, 0, ""},
        {"seq 1 300000", 0, 1, 0, 0, seq_text(300000)},
        /* Ten megabytes against a 1 KiB limit: read to the end and thrown away, never blocking the child. */
        {"head -c 10000000 /dev/zero", 1024, 1, 0, K_CAPTURE_TRUNCATED, std::string(1024, '\0')},
        {"printf 12345", 5, 1, 0, 0, "12345"},
        {"printf 123456", 5, 1, 0, K_CAPTURE_TRUNCATED, "12345"},
    };
    for (const Case &c : cases) {
        K_STR *out = NULL;
        int code = -5, flags = -5;
        EXPECT_EQ(k_shell_capture(c.command, 0, c.max_bytes, &out, &code, &flags), c.result) << c.command;
        EXPECT_EQ(code, c.code) << c.command;
        EXPECT_EQ(flags, c.flags) << c.command;
        ASSERT_NE(out, nullptr) << c.command;
        EXPECT_TRUE(text_of(out) == c.output) << c.command << ": " << out->written << " bytes";
        free_kstr(&out);
    }

    const char *args[] = {"%s-%s", "a b", "c", nullptr};
    K_STR *out = NULL;
    EXPECT_EQ(k_spawn_capture("printf", args, 0, 0, &out, NULL, NULL), 1);
    EXPECT_EQ(text_of(out), "a b-c"); /* arguments arrive as they are, no shell in between */
    free_kstr(&out);
    EXPECT_EQ(k_spawn_capture("true", NULL, 0, 0, NULL, NULL, NULL), 1);
}

TEST(ProcessCapture, TimeOutStopsTheWholeTree)
{
    /* The program starts a grandchild and both sleep: the time-out ends both and keeps the output so far. */
    vt::LogCapture log(NOTICE);
    K_STR *out = NULL;
    int code = 5, flags = 0;
    const char *command = "sleep 30 & echo $!; sleep 30";
    EXPECT_EQ(k_shell_capture(command, 300, 0, &out, &code, &flags), 0);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(flags, K_CAPTURE_TIMED_OUT);
    ASSERT_NE(out, nullptr);
    const pid_t grandchild = (pid_t)std::stol(text_of(out));
    EXPECT_TRUE(log.contains(std::string("k_shell_capture: ") + command + " stopped after 300 msecs"));
    free_kstr(&out);
    for (int i = 0; i < 200 && !process_ended(grandchild); i++)
        kp_sleep_ns(10000000LL);
    EXPECT_TRUE(process_ended(grandchild));
}

TEST(ProcessCapture, AGrandchildHoldingThePipeDoesNotHoldTheCapture)
{
    /* The program ends at once but leaves a grandchild with the pipe open: the capture ends with the program
     * (no time-out is set, so waiting for the pipe would take the grandchild's thirty seconds). */
    K_STR *out = NULL;
    int code = 5;
    EXPECT_EQ(k_shell_capture("sleep 30 & echo $!", 0, 0, &out, &code, NULL), 1);
    EXPECT_EQ(code, 0);
    ASSERT_NE(out, nullptr);
    const pid_t grandchild = (pid_t)std::stol(text_of(out));
    free_kstr(&out);
    kill(grandchild, SIGKILL);
}

TEST(ProcessCapture, FailuresAreReported)
{
    vt::LogCapture log;
    K_STR *out = (K_STR *)1;
    int code = 5, flags = 5;
    EXPECT_EQ(k_spawn_capture("vt-no-such-program", NULL, 0, 0, &out, &code, &flags), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(flags, 0);
    EXPECT_TRUE(log.contains("k_spawn_capture: cannot start vt-no-such-program"));

    const std::string long_arg(K_SPAWN_CMDLINE_MAX, 'x');
    const char *args[] = {long_arg.c_str(), nullptr};
    EXPECT_EQ(k_spawn_capture("echo", args, 0, 0, &out, &code, &flags), 0);
    EXPECT_TRUE(log.contains("k_spawn_capture: the command line is too long"));
    EXPECT_EQ(k_shell_capture(long_arg.c_str(), 0, 0, &out, &code, &flags), 0);
    EXPECT_TRUE(log.contains("k_shell_capture: the command line is too long"));
    EXPECT_EQ(k_shell_capture(NULL, 0, 0, &out, &code, &flags), 0);
}
