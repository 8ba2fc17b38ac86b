/*
 * Checks the length-prefixed socket framing and the stub reactor API over a real loopback TCP
 * pair. On the wire, a frame is a ten-digit zero-padded payload length, then a three-character
 * code field, then the raw payload. Senders refuse any code the field cannot hold. Receivers
 * refuse bad headers and leave the bytes after the refused field unread. Each case builds its own
 * Pair, so no stream state carries over from one case to the next.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <limits.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "k_network.h"
#include "k_reactor.h"
#include "log_capture.h"
#include "loopback_client.h"

namespace {

/* A TCP connection over loopback; [0] is the side under test, [1] the peer. */
struct Pair {
    int fd[2] = {-1, -1};
    // A failed pairing is only an EXPECT, so a broken loopback setup shows up as failures in the
    // cases rather than aborting the test.
    Pair() { EXPECT_TRUE(vt::loopback_pair(fd)); }
    ~Pair()
    {
        // Any end already closed by peer_close holds -1 and is skipped, so nothing is closed
        // twice.
        for (int f : fd)
            if (f >= 0)
                close(f);
    }
    void peer_send(const std::string &bytes)
    {
        ASSERT_EQ(write(fd[1], bytes.data(), bytes.size()), (ssize_t)bytes.size());
    }
    void peer_close()
    {
        close(fd[1]);
        fd[1] = -1;
    }
    /* Whatever the peer can read without waiting. */
    std::string peer_pending()
    {
        std::string out;
        char buf[4096];
        ssize_t n;
        // This stops at the first read that would block, returns zero or fails, so it reports only
        // bytes the loopback has already delivered, and an empty string when nothing was sent.
        while ((n = recv(fd[1], buf, sizeof buf, MSG_DONTWAIT)) > 0)
            out.append(buf, (size_t)n);
        return out;
    }
};

TEST(Framing, SendWritesTheDocumentedBytes)
{
    // The cases show the code field is zero-padded to three characters with the sign in front, so
    // -5 becomes "-05". An embedded NUL in the payload is sent as is.
    struct {
        int code;
        std::string payload, wire;
    } cases[] = {
        {7, "hello", "0000000005007hello"},
        {0, "", "0000000000000"},
        {999, "x", "0000000001999x"},
        {-5, "ab", "0000000002-05ab"},
        {-99, "", "0000000000-99"},
        {42, std::string("a\0b", 3), std::string("0000000003042a\0b", 16)},
    };
    for (const auto &c : cases) {
        Pair p;
        EXPECT_EQ(send_php(p.fd[0], c.code, c.payload.data(), (int)c.payload.size()), (int)c.payload.size());
        EXPECT_EQ(p.peer_pending(), c.wire) << c.code;
    }
}

TEST(Framing, SendRefusesCodesTheFieldWouldChange)
{
    vt::LogCapture log;
    // These codes fall outside -99..999, the range the three-character field can carry.
    for (int code : {1000, -100, INT_MAX, INT_MIN}) {
        Pair p;
        EXPECT_EQ(send_php(p.fd[0], code, "x", 1), -1) << code;
        EXPECT_EQ(p.peer_pending(), "") << "nothing of a refused frame goes out";
    }
    Pair p;
    // A negative length and a null payload with a nonzero length are refused the same way, and
    // nothing reaches the peer.
    EXPECT_EQ(send_php(p.fd[0], 1, "x", -1), -1);
    EXPECT_EQ(send_php(p.fd[0], 1, nullptr, 3), -1);
    EXPECT_EQ(p.peer_pending(), "");
}

TEST(Framing, RoundTripThroughBothEnds)
{
    Pair p;
    // The payload is larger than loopback socket buffers usually hold, so the sender runs on its
    // own thread to keep the blocking write from stalling the test. The NUL at index 12345 shows
    // the payload is not treated as a C string.
    std::string big(300000, 'z');
    big[12345] = '\0';
    std::thread sender([&] {
        EXPECT_EQ(send_php(p.fd[1], 12, big.data(), (int)big.size()), (int)big.size());
        EXPECT_EQ(send_php(p.fd[1], -3, "", 0), 0);
    });
    int code = 0;
    char *buf = nullptr;
    EXPECT_EQ(recv_php(p.fd[0], &code, &buf), (int)big.size());
    EXPECT_EQ(code, 12);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(std::string(buf, big.size()), big);
    // The received buffer carries one byte past the payload, set to NUL.
    EXPECT_EQ(buf[big.size()], '\0');
    /* The buffer held from the first frame is released by the second receive (the sanitizer build sees a
     * leak otherwise). */
    EXPECT_EQ(recv_php(p.fd[0], &code, &buf), 0);
    EXPECT_EQ(code, -3);
    ASSERT_NE(buf, nullptr);
    EXPECT_STREQ(buf, "");
    free(buf);
    sender.join();
}

/* Frames a peer sends, and what the receiver makes of them. */
struct RecvCase {
    const char *what;
    std::string wire;
    size_t limit;
    // The test uses shutdown rather than close, so fd[1] stays valid for Pair's destructor. The
    // receiver then reads end-of-stream, which appears as "receive 0" in the log.
    bool close_after; /* the peer closes after sending (a frame cut short) */
    int result;
    int code;
    std::string payload;
    std::string log;    /* a fragment of the ERR line on failure */
    std::string unread; /* bytes left in the stream after the call */
};

// A limit of 0 still caps lengths at INT_MAX, as the 2147483648 case shows. The unread column
// shows where reading stops: an over-limit or malformed length leaves the code field onward
// unread, and a bad code leaves the payload unread.
const RecvCase kRecvCases[] = {
    {"well-formed", "0000000005007hello", 0, false, 5, 7, "hello", "", ""},
    {"code of a space and two digits", "0000000002 42hi", 0, false, 2, 42, "hi", "", ""},
    {"negative code", "0000000000-17", 0, false, 0, -17, "", "", ""},
    {"length at the limit", "0000000004001abcd", 4, false, 4, 1, "abcd", "", ""},
    {"length over the limit leaves the rest unread", "0000000005007hello", 4, false, -1, 0, "",
     "Size received ( 5 ) is over the limit of 4", "007hello"},
    {"sign in the length", "-000000005007hello", 0, false, -1, 0, "", "Size received is not a number", "007hello"},
    {"space in the length", "00000 0005007hello", 0, false, -1, 0, "", "Size received is not a number", "007hello"},
    {"code with a letter", "00000000011x2z", 0, false, -1, 0, "", "Code received is not a valid code", "z"},
    {"length beyond what an int carries", "2147483648000", 0, false, -1, 0, "",
     "Size received ( 2147483648 ) is over the limit of 2147483647", "000"},
    {"largest ten-digit length", "9999999999000", 0, false, -1, 0, "", "is over the limit", "000"},
    {"truncated head", "00000", 0, true, -1, 0, "", "receive 0 when reading head size", ""},
    {"truncated code", "000000000100", 0, true, -1, 0, "", "receive 0 when reading head code", ""},
    {"peer stops mid-payload", "0000000010007hello", 0, true, -1, 0, "", "receive 0 when reading message", ""},
    {"peer claims a huge payload and stops", "2000000000007abc", 0, true, -1, 0, "",
     "receive 0 when reading message", ""},
};

TEST(Framing, ReceiveAcceptsAndRefusesFrames)
{
    for (const auto &c : kRecvCases) {
        SCOPED_TRACE(c.what);
        Pair p;
        p.peer_send(c.wire);
        if (c.close_after)
            shutdown(p.fd[1], SHUT_WR);
        vt::LogCapture log;
        int code = 0;
        // The buffer starts out owning an allocation, so both the success and failure paths run
        // with a pointer already held.
        char *buf = strdup("held before");
        int rc = recv_php_ex(p.fd[0], &code, &buf, c.limit);
        EXPECT_EQ(rc, c.result);
        if (c.result >= 0) {
            EXPECT_EQ(code, c.code);
            ASSERT_NE(buf, nullptr);
            EXPECT_EQ(std::string(buf, (size_t)rc), c.payload);
        } else {
            EXPECT_TRUE(log.contains(c.log)) << log.text();
        }
        free(buf);
        char rest[64];
        ssize_t n = recv(p.fd[0], rest, sizeof rest, MSG_DONTWAIT);
        // Reading with MSG_DONTWAIT returns at once, so an empty stream reads as the empty string.
        EXPECT_EQ(std::string(rest, n > 0 ? (size_t)n : 0), c.unread);
    }
}

TEST(Framing, ReceiveNeedsItsOutArguments)
{
    Pair p;
    int code = 0;
    char *buf = nullptr;
    EXPECT_EQ(recv_php_ex(p.fd[0], nullptr, &buf, 0), -1);
    EXPECT_EQ(recv_php_ex(p.fd[0], &code, nullptr, 0), -1);
    // With an invalid descriptor the call also returns -1 and leaves buf untouched.
    EXPECT_EQ(recv_php(-1, &code, &buf), -1);
    EXPECT_EQ(buf, nullptr);
}

TEST(Reactor, EveryEntryPointAnswersThatThereIsNoReactor)
{
    vt::LogCapture log;
    // k_reactor_new returns null and logs "reactor mode unsupported". Every later call must then
    // accept that null reactor without crashing.
    K_REACTOR *r = k_reactor_new(64);
    EXPECT_EQ(r, nullptr);
    EXPECT_TRUE(log.contains("reactor mode unsupported")) << log.text();
    k_reactor_start(r);
    k_reactor_run(r);
    k_reactor_wakeup(r);
    k_reactor_stop(r);
    EXPECT_EQ(k_reactor_get_connection_count(r), 0u);
    EXPECT_EQ(k_reactor_add(r, nullptr), 0);
    k_reactor_remove(r, nullptr);
    K_REACTOR_STATS stats;
    // The 0xAB fill proves that get_stats writes zeros into the fields instead of leaving them as
    // they were.
    memset(&stats, 0xAB, sizeof stats);
    k_reactor_get_stats(r, &stats);
    EXPECT_EQ(stats.nb_connections, 0u);
    EXPECT_EQ(stats.bytes_out, 0u);
    k_reactor_get_stats(r, nullptr);
    int error = 0;
    // Connect reports failure as 0 and gives ENOSYS through the optional error pointer; a null
    // error pointer is also accepted.
    EXPECT_EQ(k_reactor_connect(r, "localhost", "80", 0, nullptr, &error), 0);
    EXPECT_EQ(error, ENOSYS);
    EXPECT_EQ(k_reactor_connect(r, "localhost", "80", 0, nullptr, nullptr), 0);
    K_REACTOR *some = (K_REACTOR *)&stats;
    // destroy sets the caller's pointer to null and accepts a null argument.
    k_reactor_destroy(&some);
    EXPECT_EQ(some, nullptr);
    k_reactor_destroy(nullptr);
}

} // namespace
