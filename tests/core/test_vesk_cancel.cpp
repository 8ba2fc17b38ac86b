/*
 * These tests drive a cancellation state: a flag that trigger sets and reset clears, plus a
 * registered socket and child process that a trigger shuts down or kills. Registering after a
 * trigger acts immediately, while unregistering first leaves the descriptor or process alone. The
 * argument-less calls act on the record bound to the calling thread. vesk_cancel_bind swaps that
 * record, and the _on variants name one explicitly. Because the default state persists across
 * tests in one process, each test resets it before and after.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "k_platform.h"
#include "vesk_cancel.h"

namespace {

/* A connected socket pair; `near` is the one handed to the cancellation state. */
struct Pair {
    // Both ends stay -1 if socketpair fails. Closing -1 in the destructor then just fails with
    // EBADF.
    int near = -1, far = -1;
    Pair()
    {
        int fds[2];
        // SOCK_CLOEXEC keeps these descriptors out of any process spawned during the tests.
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            near = fds[0];
            far = fds[1];
        }
    }
    ~Pair()
    {
        close(near);
        close(far);
    }
    /* A shut-down socket reads end-of-stream at once; a live one with nothing to read would block. */
    bool is_shut_down() const
    {
        char c;
        return recv(near, &c, 1, MSG_DONTWAIT) == 0;
    }
};

} // namespace

TEST(VeskCancel, TriggerShutsDownOnlyARegisteredSocket)
{
    Pair p;
    ASSERT_GE(p.near, 0);
    vesk_cancel_reset();
    EXPECT_EQ(vesk_cancel_is_set(), 0);

    // Registration alone must not act, and an unregistered socket must survive a later trigger
    // even though the flag gets set.
    vesk_cancel_register_socket(p.near);
    EXPECT_FALSE(p.is_shut_down()) << "registering after a reset only records the socket";
    vesk_cancel_unregister_socket();
    vesk_cancel_trigger();
    EXPECT_EQ(vesk_cancel_is_set(), 1);
    EXPECT_FALSE(p.is_shut_down()) << "an unregistered descriptor must never be touched";

    vesk_cancel_reset();
    vesk_cancel_register_socket(p.near);
    vesk_cancel_trigger();
    EXPECT_TRUE(p.is_shut_down());
    vesk_cancel_unregister_socket();
    vesk_cancel_reset();
}

TEST(VeskCancel, SocketRegisteredAfterTheTriggerIsShutDownAtOnce)
{
    Pair p;
    vesk_cancel_reset();
    vesk_cancel_trigger();
    vesk_cancel_register_socket(p.near);
    EXPECT_TRUE(p.is_shut_down());
    EXPECT_EQ(vesk_cancel_is_set(), 1) << "the flag stays set until the next reset";
    vesk_cancel_unregister_socket();
    vesk_cancel_reset();
    EXPECT_EQ(vesk_cancel_is_set(), 0);
}

TEST(VeskCancel, TriggerFromAnotherThreadWakesABlockedReceive)
{
    Pair p;
    vesk_cancel_reset();
    // 99 is neither of recv's possible results, 0 or -1, so an unchanged value shows the receive
    // never returned.
    std::atomic<int> got{99};
    std::atomic<bool> registered{false};
    std::thread sender([&] {
        vesk_cancel_register_socket(p.near);
        registered = true;
        char c;
        got = (int)recv(p.near, &c, 1, 0); /* blocks until the trigger */
        vesk_cancel_unregister_socket();
    });
    // Waiting for registration makes the trigger hit a socket blocked in recv, rather than take
    // the register-after-trigger path.
    while (!registered)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); /* let the receive block */
    vesk_cancel_trigger();
    sender.join();
    // 0 is end-of-stream: the shutdown woke the blocked receive, rather than an error or data
    // doing so.
    EXPECT_EQ(got.load(), 0);
    vesk_cancel_reset();
}

TEST(VeskCancel, ABoundRecordIsIndependentOfTheDefault)
{
    Pair mine, theirs;
    vesk_cancel_reset();
    vesk_cancel_register_socket(theirs.near);

    VESK_CANCEL *rec = vesk_cancel_new();
    ASSERT_NE(rec, nullptr);
    std::thread runner([&] {
        // While rec is bound on this thread, its reset, register and unregister calls touch only
        // rec. The previous binding is restored before the thread ends.
        VESK_CANCEL *before = vesk_cancel_bind(rec);
        EXPECT_EQ(vesk_cancel_current(), rec);
        vesk_cancel_reset();
        vesk_cancel_register_socket(mine.near);
        vesk_cancel_unregister_socket();
        vesk_cancel_bind(before);
    });
    runner.join();
    /* The runner's reset and unregister did not clear the default record's socket. */
    vesk_cancel_trigger();
    EXPECT_TRUE(theirs.is_shut_down());
    EXPECT_FALSE(mine.is_shut_down());
    // A trigger on the default record leaves the bound record's flag clear.
    EXPECT_EQ(vesk_cancel_is_set_on(rec), 0);

    vesk_cancel_register_socket_on(rec, mine.near);
    vesk_cancel_trigger_on(rec);
    EXPECT_TRUE(mine.is_shut_down());
    // vesk_cancel_free also nulls the caller's pointer.
    vesk_cancel_free(&rec);
    EXPECT_EQ(rec, nullptr);
    vesk_cancel_unregister_socket();
    vesk_cancel_reset();
}

TEST(VeskCancel, TriggerKillsOnlyARegisteredChild)
{
    struct Case {
        const char *what;
        bool trigger_first;
        bool unregister_first;
        bool killed;
    } cases[] = {
        {"registered, then triggered", false, false, true},
        {"registered after the trigger: killed at once", true, false, true},
        {"unregistered before the trigger: left alone", false, true, false},
    };
    for (const Case &c : cases) {
        const char *argv[] = {"sleep", "30", nullptr};
        pid_t child = kp_spawn(argv, -2, -2, -2);
        ASSERT_GT(child, 0);
        VESK_CANCEL *rec = vesk_cancel_new();
        if (c.trigger_first)
            vesk_cancel_trigger_on(rec);
        vesk_cancel_register_child_on(rec, child);
        if (c.unregister_first)
            vesk_cancel_unregister_child_on(rec);
        // The trigger runs last in every case. Only the registration order and the unregistering
        // decide whether the sleeping child dies.
        vesk_cancel_trigger_on(rec);
        int code = -1;
        // kp_wait gives 1 when the child exited within the wait and 0 when it was still running.
        // The left-alone child must still be running.
        EXPECT_EQ(kp_wait(child, 2000, &code), c.killed ? 1 : 0) << c.what;
        if (c.killed) {
            // A child killed by signal 9 is reported as exit code 128 + 9.
            EXPECT_EQ(code, 128 + 9) << c.what;
        }
        // The child is killed and reaped in every case, so the one left alone does not outlive the
        // test.
        kp_kill(child);
        kp_wait(child, -1, nullptr);
        vesk_cancel_free(&rec);
    }
}
