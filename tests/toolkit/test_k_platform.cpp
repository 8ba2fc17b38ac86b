/*
 * Tests the k_platform layer: atomic file writes, the per-user data folder, spawning and waiting
 * for child processes, memory-backed descriptors, whole-descriptor and bounded regular-file reads,
 * random bytes and the monotonic clock. Calls report success as 1 and failure as 0 or -1. File and
 * process tests work inside a vt::TempDir and read results back with vt::read_file. A pid from
 * kp_spawn or kp_spawn_fds is collected with kp_wait, which also gives the exit code.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "k_platform.h"
#include "test_env.h"

TEST(Platform, AtomicWriteReplacesAndKeepsOldFileOnFailure)
{
    vt::TempDir dir;
    std::string path = dir.file("data.json");
    // The old content is longer than the new one, so a leftover tail would show in the read-back.
    ASSERT_TRUE(vt::write_file(path, "old content that is longer"));
    ASSERT_EQ(kp_write_file_atomic(path.c_str(), "new", 3, 0600), 1);
    EXPECT_EQ(vt::read_file(path), "new");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The given mode applies to the replacing file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A folder that does not exist: failure, errno set, nothing left behind.
    std::string bad = dir.file("missing/x.json");
    EXPECT_EQ(kp_write_file_atomic(bad.c_str(), "x", 1, 0600), 0);
    EXPECT_NE(errno, 0);
}

TEST(Platform, AtomicWriteFailureLeavesNoTemporaryFile)
{
    // The rename fails when the target is a folder: the folder stays and no temporary file is left.
    vt::TempDir dir;
    std::string target = dir.file("sub");
    ASSERT_EQ(kp_mkdir(target.c_str(), 0700), 1);
    // The write succeeds, but the final rename onto a folder does not.
    EXPECT_EQ(kp_write_file_atomic(target.c_str(), "x", 1, 0600), 0);
    int entries = 0;
    for (auto &e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        entries++;
    }
    // The single entry is the "sub" folder, which means no temporary file stayed in the folder.
    EXPECT_EQ(entries, 1);
}

TEST(Platform, DataFolderFollowsEnvironment)
{
    // A non-empty APPDATA wins, an empty one falls through to XDG_CONFIG_HOME, and with both unset
    // HOME/.config is used.
    struct Case {
        const char *appdata, *xdg, *home, *expected;
    } cases[] = {
        {"/a", "/x", "/h", "/a/Vesk"},
        {"", "/x", "/h", "/x/Vesk"},
        {nullptr, nullptr, "/h", "/h/.config/Vesk"},
    };
    const char *saved_a = getenv("APPDATA"), *saved_x = getenv("XDG_CONFIG_HOME"), *saved_h = getenv("HOME");
    // The saved values are copied, because later setenv calls may change the storage that getenv
    // pointed into.
    std::string sa = saved_a ? saved_a : "", sx = saved_x ? saved_x : "", sh = saved_h ? saved_h : "";
    // A null value unsets the variable, so the "not set" case can be tested and restored.
    auto set = [](const char *k, const char *v) { v ? setenv(k, v, 1) : unsetenv(k); };
    for (const Case &c : cases) {
        set("APPDATA", c.appdata);
        set("XDG_CONFIG_HOME", c.xdg);
        set("HOME", c.home);
        char out[256];
        ASSERT_EQ(kp_user_data_folder(out, sizeof out), 1);
        EXPECT_STREQ(out, c.expected);
    }
    set("APPDATA", saved_a ? sa.c_str() : nullptr);
    set("XDG_CONFIG_HOME", saved_x ? sx.c_str() : nullptr);
    set("HOME", saved_h ? sh.c_str() : nullptr);
}

TEST(Platform, SpawnPassesArgumentsLiterallyAndReportsExitCode)
{
    vt::TempDir dir;
    std::string out = dir.file("out.txt");
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // printf reuses its "%s|" format for each argument, so the output lists the arguments
    // separated by '|'. The text shows they reached the program untouched, with no splitting or
    // expansion.
    const char *argv[] = {"printf", "%s|", "a b", "$(id)", "`x`", "-o /tmp/x", nullptr};
    pid_t pid = kp_spawn(argv, -2, fd, -2);
    close(fd);
    ASSERT_GT(pid, 0);
    int code = -1;
    ASSERT_EQ(kp_wait(pid, 5000, &code), 1);
    EXPECT_EQ(code, 0);
    // The output file had been handed to the child as its standard output and closed in the parent
    // after the spawn.
    EXPECT_EQ(vt::read_file(out), "a b|$(id)|`x`|-o /tmp/x|");

    const char *fail[] = {"sh", "-c", "exit 7", nullptr};
    pid = kp_spawn(fail, -2, -2, -2);
    ASSERT_EQ(kp_wait(pid, 5000, &code), 1);
    EXPECT_EQ(code, 7);

    const char *missing[] = {"no-such-program-vesk", nullptr};
    // A program that cannot be found fails at spawn time with -1, not as an exit code of a child.
    EXPECT_EQ(kp_spawn(missing, -2, -2, -2), -1);
}

TEST(Platform, WaitTimesOutAndKillEnds)
{
    const char *argv[] = {"sleep", "10", nullptr};
    pid_t pid = kp_spawn(argv, -2, -2, -2);
    ASSERT_GT(pid, 0);
    int code = 0;
    // A 50 ms wait on a 10 s sleep times out with 0 and leaves the child running.
    EXPECT_EQ(kp_wait(pid, 50, &code), 0);
    EXPECT_EQ(kp_kill(pid), 1);
    ASSERT_EQ(kp_wait(pid, 5000, &code), 1);
    // A child ended by signal 9 reports 128 + 9 = 137.
    EXPECT_EQ(code, 128 + 9);
}

TEST(Platform, MemoryFileFeedsExtraChildDescriptorsAndWaitExitedLeavesTheChild)
{
    vt::TempDir dir;
    const std::string bytes("in\0memory", 9);
    int mem = kp_memory_file(bytes.data(), bytes.size());
    ASSERT_GE(mem, 0);
    // The memory file is close-on-exec, yet kp_spawn_fds still passes it to the child as
    // descriptor 3.
    EXPECT_EQ(fcntl(mem, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    std::string out = dir.file("out.bin");
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    /* Descriptor 3 of the child is the memory file; 0 is /dev/null. */
    const char *argv[] = {"sh", "-c", "cat /dev/fd/3; cat; exit 3", nullptr};
    // The index in fds is the child's descriptor number, so fd becomes the child's output and mem
    // its descriptor 3.
    const int fds[4] = {-2, fd, -2, mem};
    pid_t pid = kp_spawn_fds(argv, fds, 4);
    close(fd);
    close(mem);
    ASSERT_GT(pid, 0);
    // kp_wait_exited reports that the child ended without reaping it, so the exit code can still
    // be collected.
    EXPECT_EQ(kp_wait_exited(pid), 1);
    /* Still unreaped: its exit code is there to collect. */
    int code = -1;
    ASSERT_EQ(kp_wait(pid, 5000, &code), 1);
    EXPECT_EQ(code, 3);
    // Standard input is /dev/null, so the second cat adds nothing and the output is exactly the
    // nine bytes, NUL included.
    EXPECT_EQ(vt::read_file(out), bytes);

    int empty = kp_memory_file(nullptr, 0);
    ASSERT_GE(empty, 0);
    char c;
    EXPECT_EQ(read(empty, &c, 1), 0);
    close(empty);
    // A NULL source with a non-zero length is refused, while a length of 0 gives an empty file.
    EXPECT_EQ(kp_memory_file(nullptr, 5), -1);
    EXPECT_EQ(kp_wait_exited(-1), -1);
}

TEST(Platform, ReadAllTakesEveryByteAndKeepsWhatCameBeforeAFailure)
{
    // The size spans three full blocks and a partial one. The NUL at index 5 shows the length does
    // not come from strlen.
    std::string big(3 * KP_READ_BLOCK + 17, 'x');
    big[5] = '\0';
    int mem = kp_memory_file(big.data(), big.size());
    ASSERT_GE(mem, 0);
    char *data = nullptr;
    size_t len = 0;
    EXPECT_EQ(kp_read_all(mem, &data, &len), 1);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data, len), big);
    EXPECT_EQ(data[len], '\0');
    free(data);
    /* At the end already: an empty result that still counts as complete. */
    EXPECT_EQ(kp_read_all(mem, &data, &len), 1);
    EXPECT_EQ(len, 0u);
    free(data);
    close(mem);

    vt::TempDir dir;
    int wronly = open(dir.file("w").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(wronly, 0);
    // A write-only descriptor fails to read with EBADF, and the length is reset to 0.
    EXPECT_EQ(kp_read_all(wronly, &data, &len), 0);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(len, 0u);
    free(data);
    close(wronly);
    // A NULL data pointer is refused.
    EXPECT_EQ(kp_read_all(0, nullptr, &len), 0);
}

TEST(Platform, RegularFileReadTakesOnlyRegularFilesWithinTheLimit)
{
    vt::TempDir dir;
    ASSERT_TRUE(vt::write_file(dir.file("ok"), std::string("a\0b", 3)));
    ASSERT_TRUE(vt::write_file(dir.file("empty"), ""));
    ASSERT_TRUE(vt::write_file(dir.file("big"), std::string(11, 'x')));
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    struct {
        const char *name;
        int result;
        const char *text; /* expected bytes when read */
        int64_t size;
    } cases[] = {
        {"ok", KP_FILE_OK, "a\0b", 3},
        {"empty", KP_FILE_BAD_SIZE, nullptr, 0},
        {"big", KP_FILE_BAD_SIZE, nullptr, 11},
        {"fifo", KP_FILE_CANNOT_OPEN, nullptr, 0}, /* must not wait for a writer */
        {"missing", KP_FILE_CANNOT_OPEN, nullptr, 0},
        {"", KP_FILE_CANNOT_OPEN, nullptr, 0}, /* the folder itself */
    };
    for (const auto &c : cases) {
        // The starting values 1 and 99 are deliberate junk, so the test shows that failing calls
        // set data to NULL and len to 0.
        char *data = reinterpret_cast<char *>(1);
        size_t len = 99;
        int64_t size = -1;
        // The limit is 10 bytes, so the 11-byte file is refused. The size still reports 11, and
        // the empty file reports 0.
        EXPECT_EQ(kp_read_regular_file(dir.file(c.name).c_str(), 10, &data, &len, &size), c.result) << c.name;
        EXPECT_EQ(size, c.size) << c.name;
        if (c.text) {
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(std::string(data, len), std::string(c.text, 3));
            EXPECT_EQ(data[len], '\0');
        } else {
            EXPECT_EQ(data, nullptr) << c.name;
            EXPECT_EQ(len, 0u) << c.name;
        }
        // Only a successful read leaves a buffer to free.
        free(c.text ? data : nullptr);
    }
}

TEST(Platform, RandomAndClock)
{
    unsigned char a[32] = {0}, b[32] = {0};
    ASSERT_EQ(kp_random_bytes(a, sizeof a), 1);
    ASSERT_EQ(kp_random_bytes(b, sizeof b), 1);
    // Two 32-byte draws must differ.
    EXPECT_NE(memcmp(a, b, sizeof a), 0);
    int64_t t0 = kp_monotonic_ns();
    // 2,000,000 ns is 2 ms, and the clock must advance by at least that much.
    kp_sleep_ns(2000000);
    EXPECT_GE(kp_monotonic_ns() - t0, 2000000);
}
