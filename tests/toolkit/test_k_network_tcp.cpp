/* TCP connect, listen and accept, and the plain byte I/O, over real sockets on loopback only (literal
 * addresses, so that not even a name lookup leaves the machine). */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "k_network.h"
#include "k_platform.h"
#include "k_time.h"
#include "log_capture.h"
#include "quiet_peers.h"

namespace {

using vt::raw_connect_v4;
using vt::RawListener;
using Watch = vt::RecordingWatch;
using vt::SilentAddress;

// Monotonic clock in milliseconds, so the time-out windows below are not upset by wall-clock
// changes; the nanosecond count is divided by one million, e.g. 2,500,000,000 ns gives 2500 ms.
int64_t now_ms()
{
    return kp_monotonic_ns() / 1000000;
}

// Reads back the port a socket is bound to, which tests need after binding port "0" and letting
// the system choose; ntohs turns the network-order field into a plain number.
int local_port_of(int fd)
{
    struct sockaddr_in a = {};
    socklen_t len = sizeof(a);
    getsockname(fd, (struct sockaddr *)&a, &len);
    return ntohs(a.sin_port);
}

/* A connected pair: the record under test (made by the connect) and the raw peer end. */
struct Pair {
    // Declared first, so the listener exists before the constructor body connects to it and is
    // destroyed only after the destructor has closed both ends.
    RawListener listener{AF_INET, 4};
    NETWORK *netw = nullptr;
    int peer = -1;
    // If the connect fails, netw stays null and peer stays -1; each test asserts netw is non-null
    // before using the pair.
    Pair()
    {
        // The connect is made before the accept: it completes against the listener's backlog, and
        // the accept below then takes it from the queue.
        if (netw_connect(&netw, "127.0.0.1", listener.port_text().c_str(), 1) != 1)
            return;
        // SOCK_CLOEXEC keeps the raw peer descriptor from being inherited by any program started
        // with exec.
        peer = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    ~Pair()
    {
        if (netw)
            netw_close(&netw);
        if (peer >= 0)
            close(peer);
    }
    // Setting peer to -1 right after the close keeps the destructor from closing the same
    // descriptor number a second time.
    void peer_close() { close(peer), peer = -1; }
    void peer_reset()
    {
        // Linger on with a zero time makes close abortive: the kernel sends a reset instead of a
        // normal end, and the 50 ms sleep lets that reset reach the record before the test acts.
        struct linger l = {1, 0};
        setsockopt(peer, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
        peer_close();
        k_usleep(50000);
    }
    /* Fills the path towards the peer until a send would block; the socket is left non-blocking. */
    void fill_send_path()
    {
        // Shrinking both buffers to 4096 bytes lets the path fill after a little data instead of
        // after several megabytes.
        int small = 4096;
        setsockopt(netw->link.socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
        setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        // Non-blocking, so a full path makes send fail at once instead of hanging the helper.
        netw_set_blocking(netw, 0);
        std::vector<char> chunk(65536, 'f');
        // The path counts as full after six failed sends in a row, 20 ms apart (about 120 ms
        // without progress); any send that succeeds resets the count, since the peer's kernel may
        // still be taking data.
        int quiet_rounds = 0;
        while (quiet_rounds < 6) {
            if (send(netw->link.socket, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) {
                quiet_rounds++;
                k_usleep(20000);
            } else {
                quiet_rounds = 0;
            }
        }
    }
    // Socket number as text, used to fill the "%s" in expected ring messages.
    std::string sock() const { return std::to_string(netw->link.socket); }
};

} // namespace

TEST(TcpConnect, SecondAddressServesWhenTheFirstRefuses)
{
    /* Without a host the lookup lists the IPv4 then the IPv6 wildcard, which both mean this machine; only
     * an IPv6 listener is there, so the first address refuses. */
    RawListener v6(AF_INET6, 4);
    // Clearing the thread ring first means the count checked below reflects this connect alone.
    netw_clear_thread_errors();
    vt::LogCapture cap(INFO);
    NETWORK *netw = nullptr;
    // ip_version 0 allows both families; the call succeeds only by moving on to the second address
    // after the first refuses.
    ASSERT_EQ(netw_connect_to(&netw, nullptr, v6.port_text().c_str(), 0, 2000), 1);
    // The refusal of the first address is logged at INFO level, but it is not put into the thread
    // ring, as the zero count below shows, because a later address served.
    EXPECT_TRUE(cap.contains("connecting to NULL:" + v6.port_text() + " : Connection refused"));
    // link.ip holds the address actually connected, the IPv6 wildcard, not the host text that was
    // passed (which was null).
    EXPECT_STREQ(netw->link.ip, "::");
    EXPECT_STREQ(netw->link.port, v6.port_text().c_str());
    EXPECT_EQ(netw->mode, NETW_CLIENT);
    EXPECT_EQ(netw->state, NETW_RUN);
    EXPECT_EQ(netw->addr_infos_loaded, 1);
    EXPECT_GT(netw->connect_time_usec, 0);
    EXPECT_GE(netw->dns_time_usec, 0);
    EXPECT_EQ(netw_get_thread_error_count(), 0);
    // After a connect with a time-out, the socket is blocking again; this is checked both in the
    // record's flag and in the kernel's file status flags.
    EXPECT_TRUE(netw->link.is_blocking);
    EXPECT_FALSE(fcntl(netw->link.socket, F_GETFL) & O_NONBLOCK);
    netw_close(&netw);

    /* IPv6 literal with the IPv6 family, with and without a time-out. */
    for (int timeout : {0, 500}) {
        // Time-out 0 and 500 exercise the unbounded and the bounded connect paths with ip_version
        // 2 and the IPv6 literal.
        ASSERT_EQ(netw_connect_to(&netw, "::1", v6.port_text().c_str(), 2, timeout), 1);
        EXPECT_STREQ(netw->link.ip, "::1");
        netw_close(&netw);
    }

    /* A record passed in must be left alone. */
    NETWORK *existing = netw_new(0, 0);
    NETWORK *before = existing;
    // With *netw already set, the connect returns 0 and leaves the pointer unchanged, so the
    // caller still owns that record and closes it.
    EXPECT_EQ(netw_connect(&existing, "::1", v6.port_text().c_str(), 0), 0);
    EXPECT_EQ(existing, before);
    EXPECT_TRUE(cap.contains("Unable to allocate (*netw), already existing."));
    netw_close(&existing);
}

TEST(TcpConnect, FailuresReachTheThreadRing)
{
    RawListener v4(AF_INET, 4);
    const std::string closed_port = std::to_string(v4.port);
    // The port was bound and then closed, so a connect to it is refused.
    close(v4.fd), v4.fd = -1; /* nothing listens there any more */
    // Each case expects exactly one thread ring entry; a null thread_text means the "no address
    // succeeded" text built below from the closed port.
    const struct {
        const char *host, *port;
        int ip_version;
        const char *thread_text;
    } cases[] = {
        {"127.0.0.1", "no-such-service", 0,
         "DNS resolution failed for 127.0.0.1:no-such-service: Servname not supported for ai_socktype"},
        {"::1", "80", 1, "DNS resolution failed for ::1:80: Address family for hostname not supported"},
        {"127.0.0.1", closed_port.c_str(), 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.port);
        netw_clear_thread_errors();
        NETWORK *netw = nullptr;
        // Every failure, whether in name resolution or because each address refused, returns 0,
        // leaves netw null and adds one ring entry. The "::1" case shows ip_version 1 limiting the
        // lookup so that an IPv6 literal cannot resolve.
        EXPECT_EQ(netw_connect_to(&netw, c.host, c.port, c.ip_version, 500), 0);
        EXPECT_EQ(netw, nullptr);
        ASSERT_EQ(netw_get_thread_error_count(), 1);
        std::string expected = c.thread_text ? c.thread_text
                                             : "TCP connect failed for 127.0.0.1:" + closed_port +
                                                   ": no address succeeded";
        EXPECT_EQ(netw_get_thread_error(0), expected);
    }
}

TEST(TcpConnect, TimeOutGivesUpOnASilentAddressInAboutTheTimeOut)
{
    SilentAddress silent;
    netw_clear_thread_errors();
    NETWORK *netw = nullptr;
    int64_t start = now_ms();
    // The 290 to 900 ms window around the 300 ms bound allows for scheduling slack, yet still
    // catches a wait that ends early or ignores the bound.
    EXPECT_EQ(netw_connect_to(&netw, "127.0.0.1", silent.listener.port_text().c_str(), 1, 300), 0);
    int64_t took = now_ms() - start;
    EXPECT_GE(took, 290);
    EXPECT_LT(took, 900);
    EXPECT_EQ(netw, nullptr);
    ASSERT_EQ(netw_get_thread_error_count(), 1);
    EXPECT_EQ(std::string(netw_get_thread_error(0)),
              "TCP connect failed for 127.0.0.1:" + silent.listener.port_text() + ": no address succeeded");

    /* The abort callback is asked while waiting and ends the wait long before the time-out. */
    static int calls;
    // Static, so the capture-free lambda can reach them; only such a lambda converts to the plain
    // function pointer the setter takes. abort_at is passed as the callback's data.
    static int abort_at = 2;
    calls = 0;
    // The callback returns nonzero on its second call. The checks below show the wait ended on
    // exactly that call, at least 90 ms in, so the calls are spread over the wait rather than made
    // back to back.
    netw_set_connect_abort_cb([](void *data) -> int { return ++calls >= *(int *)data; }, &abort_at);
    start = now_ms();
    EXPECT_EQ(netw_connect_to(&netw, "127.0.0.1", silent.listener.port_text().c_str(), 1, 5000), 0);
    took = now_ms() - start;
    EXPECT_EQ(calls, 2);
    EXPECT_GE(took, 90);
    EXPECT_LT(took, 1000);
    // Unregistering keeps the callback from aborting connects in later tests.
    netw_set_connect_abort_cb(nullptr, nullptr);
}

TEST(TcpConnect, ASilentFirstAddressIsGivenUpAndTheNextServes)
{
    /* The IPv4 wildcard (listed first) leads to the silent listener, the IPv6 one to a listener on the same
     * port number; the connect time counts the abandoned attempt. */
    SilentAddress silent;
    // The third argument puts the IPv6 listener on the silent listener's port number; ok is
    // asserted because that number may already be taken for IPv6.
    RawListener v6(AF_INET6, 4, silent.listener.port);
    ASSERT_TRUE(v6.ok);
    netw_clear_thread_errors();
    NETWORK *netw = nullptr;
    int64_t start = now_ms();
    // The 300 ms bound applies to the first address; the whole call takes about that long because
    // the second address answers at once.
    ASSERT_EQ(netw_connect_to(&netw, nullptr, silent.listener.port_text().c_str(), 0, 300), 1);
    int64_t took = now_ms() - start;
    EXPECT_GE(took, 290);
    EXPECT_LT(took, 900);
    EXPECT_STREQ(netw->link.ip, "::");
    // 290000 µs is 290 ms, so connect_time_usec includes the time spent on the abandoned first
    // attempt.
    EXPECT_GE(netw->connect_time_usec, 290000);
    EXPECT_EQ(netw_get_thread_error_count(), 0);
    netw_close(&netw);
}

TEST(TcpConnect, WatchedConnectHandsOverEachSocketWhileItWaits)
{
    /* Another thread that shuts the handed socket down ends the wait on a silent address at once, long before
     * the time-out. */
    {
        SilentAddress silent;
        Watch w;
        // The watch is told each socket the connect holds, then -1 when it lets go; the log
        // records these values in order.
        NETW_SOCKET_WATCH watch = w.get();
        int shut = -1;
        std::thread stopper([&] {
            // Polls up to 5000 times at 1 ms intervals (about 5 s) for the connect to report its
            // socket.
            for (int i = 0; i < 5000 && w.held.load() < 0; i++)
                k_usleep(1000);
            shut = w.held.load();
            if (shut >= 0)
                shutdown(shut, SHUT_RDWR);
        });
        NETWORK *netw = nullptr;
        int64_t start = now_ms();
        // With a 20000 ms bound, only the shutdown can explain the call ending in under 5000 ms,
        // as checked below.
        EXPECT_EQ(netw_connect_watched_to(&netw, "127.0.0.1", silent.listener.port_text().c_str(), 1, 20000, &watch),
                  0);
        stopper.join();
        EXPECT_LT(now_ms() - start, 5000);
        EXPECT_EQ(netw, nullptr);
        ASSERT_GE(shut, 0);
        EXPECT_EQ(w.log(), (std::vector<int>{shut, -1}));
    }
    /* A watch that refuses abandons the connect: the second address, which would serve, is not tried. */
    {
        RawListener v4(AF_INET, 4);
        RawListener v6(AF_INET6, 4, v4.port);
        ASSERT_TRUE(v6.ok);
        Watch w;
        // A refusing watch is still told the first socket and then -1; the log holds exactly these
        // two entries, so the second address, which has a listener, is never handed over.
        w.refuse = true;
        NETW_SOCKET_WATCH watch = w.get();
        NETWORK *netw = nullptr;
        EXPECT_EQ(netw_connect_watched_to(&netw, nullptr, v4.port_text().c_str(), 0, 2000, &watch), 0);
        std::vector<int> told = w.log();
        ASSERT_EQ(told.size(), 2u);
        EXPECT_GE(told[0], 0);
        EXPECT_EQ(told[1], -1);
    }
    /* A connect that serves keeps its watch until netw_close, with a time-out and without one, and leaves its
     * socket blocking. */
    for (int bound : {2000, 0}) {
        SCOPED_TRACE(bound);
        RawListener v4(AF_INET, 4);
        Watch w;
        NETW_SOCKET_WATCH watch = w.get();
        NETWORK *netw = nullptr;
        ASSERT_EQ(netw_connect_watched_to(&netw, "127.0.0.1", v4.port_text().c_str(), 1, bound, &watch), 1);
        const int s = netw->link.socket;
        // After a successful connect, the log holds only the socket: the watch is not released
        // until netw_close, which then adds -1.
        EXPECT_EQ(w.log(), (std::vector<int>{s}));
        EXPECT_EQ(fcntl(s, F_GETFL) & O_NONBLOCK, 0);
        netw_close(&netw);
        EXPECT_EQ(w.log(), (std::vector<int>{s, -1}));
    }
}

TEST(TcpConnect, NonBlockingConnectIsPolledToItsEnd)
{
    RawListener v4(AF_INET, 4);
    NETWORK *netw = nullptr;
    // Returns 1 once the connect has been started; the state stays NETW_EXITED until a check sees
    // it complete.
    ASSERT_EQ(netw_connect_nonblock(&netw, "127.0.0.1", v4.port_text().c_str(), 1), 1);
    EXPECT_EQ(netw->state, NETW_EXITED);
    int rc = NETW_IO_WANT_WRITE;
    // Polls up to 200 times at 5 ms (about 1 s); NETW_IO_WANT_WRITE means the connect is still in
    // progress.
    for (int i = 0; i < 200 && rc == NETW_IO_WANT_WRITE; i++) {
        rc = netw_connect_check(netw);
        if (rc == NETW_IO_WANT_WRITE)
            k_usleep(5000);
    }
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(netw->state, NETW_RUN);
    EXPECT_EQ(netw->mode, NETW_CLIENT);
    EXPECT_STREQ(netw->link.ip, "127.0.0.1");
    netw_close(&netw);

    /* Towards a silent address the check keeps saying "in progress". */
    SilentAddress silent;
    ASSERT_EQ(netw_connect_nonblock(&netw, "127.0.0.1", silent.listener.port_text().c_str(), 1), 1);
    EXPECT_EQ(netw_connect_check(netw), NETW_IO_WANT_WRITE);
    k_usleep(50000);
    // Still in progress after 50 ms more: the check does not give up on its own.
    EXPECT_EQ(netw_connect_check(netw), NETW_IO_WANT_WRITE);
    netw_close(&netw);

    /* Towards a closed port the check ends with 0 and leaves the record to the caller. */
    const std::string closed = v4.port_text();
    // Closing the listener makes its port refuse, so the check below must end in failure.
    close(v4.fd), v4.fd = -1;
    ASSERT_EQ(netw_connect_nonblock(&netw, "127.0.0.1", closed.c_str(), 1), 1);
    rc = NETW_IO_WANT_WRITE;
    for (int i = 0; i < 200 && rc == NETW_IO_WANT_WRITE; i++) {
        rc = netw_connect_check(netw);
        if (rc == NETW_IO_WANT_WRITE)
            k_usleep(5000);
    }
    EXPECT_EQ(rc, 0);
    ASSERT_NE(netw, nullptr);
    // A second check after the failure still returns 0, and the record is still there for the
    // caller to close.
    EXPECT_EQ(netw_connect_check(netw), 0);
    netw_close(&netw);

    // A service name that does not resolve fails before any record is made, so netw stays null.
    EXPECT_EQ(netw_connect_nonblock(&netw, "127.0.0.1", "no-such-service", 0), 0);
    EXPECT_EQ(netw, nullptr);
}

TEST(TcpListen, AcceptModesAndPeerAddress)
{
    NETWORK *server = nullptr;
    // Port "0" lets the system choose; backlog 5 and so_reuseaddr show up in the record's fields.
    ASSERT_EQ(netw_make_listening(&server, "127.0.0.1", "0", 5, 1), 1);
    EXPECT_EQ(server->mode, NETW_SERVER);
    EXPECT_EQ(server->state, NETW_RUN);
    EXPECT_EQ(server->backlog, 5);
    EXPECT_STREQ(server->link.ip, "127.0.0.1");
    EXPECT_EQ(server->so_reuseaddr, 1);
    const int port = local_port_of(server->link.socket);

    vt::LogCapture cap;
    // Preset to 123 so the test can see that the call wrote 0 and did not just leave the value
    // alone.
    int error = 123;
    int64_t start = now_ms();
    EXPECT_EQ(netw_accept_from_ex(server, 0, 0, 300, &error), nullptr);
    int64_t took = now_ms() - start;
    EXPECT_GE(took, 290);
    EXPECT_LT(took, 900);
    EXPECT_EQ(error, 0); /* a quiet time-out is not an error */
    EXPECT_TRUE(cap.contains("No connection waiting on " + std::to_string(server->link.socket)));

    cap.clear();
    start = now_ms();
    // A time-out of -1 makes one non-blocking attempt: it returns at once with EAGAIN, leaves the
    // listener non-blocking, and logs no error.
    EXPECT_EQ(netw_accept_from_ex(server, 0, 0, -1, &error), nullptr);
    EXPECT_LT(now_ms() - start, 100);
    EXPECT_EQ(error, EAGAIN);
    EXPECT_EQ(server->link.is_blocking, 0);
    EXPECT_FALSE(cap.contains("ERR"));

    // netw_accept_from_to is called with a 1000 ms bound, then non-blocking (-1), then blocking
    // (0); the -1 case first sleeps 50 ms so the connection is already queued.
    for (int mode : {1000, -1, 0}) {
        SCOPED_TRACE(mode);
        int client = raw_connect_v4(port, false);
        if (mode == -1)
            k_usleep(50000);
        NETWORK *accepted = netw_accept_from_to(server, mode);
        ASSERT_NE(accepted, nullptr);
        EXPECT_STREQ(accepted->link.ip, "127.0.0.1");
        // The accepted record's port is the client's local port, not the listener's.
        EXPECT_EQ(std::string(accepted->link.port), std::to_string(local_port_of(client)));
        EXPECT_EQ(accepted->mode, NETW_SERVER);
        EXPECT_EQ(accepted->state, NETW_RUN);
        // Whatever the listener's mode, accepted sockets come out blocking, close-on-exec and with
        // keepalive set.
        EXPECT_EQ(accepted->so_keepalive, 1);
        EXPECT_FALSE(fcntl(accepted->link.socket, F_GETFL) & O_NONBLOCK);
        EXPECT_TRUE(fcntl(accepted->link.socket, F_GETFD) & FD_CLOEXEC);
        char buf[3];
        ASSERT_EQ(write(client, "abc", 3), 3);
        EXPECT_EQ(recv_data(accepted, buf, 3), 3);
        netw_close(&accepted);
        close(client);
    }
    /* The blocking accept switched the listener back. */
    EXPECT_EQ(server->link.is_blocking, 1);
    netw_close(&server);

    /* Without an address the listener binds the wildcard and keeps the port text it was given. */
    ASSERT_EQ(netw_make_listening(&server, nullptr, "0", 5, 1), 1);
    EXPECT_STREQ(server->link.ip, "0.0.0.0");
    EXPECT_STREQ(server->link.port, "0");
    netw_close(&server);
    ASSERT_EQ(netw_make_listening(&server, "::1", "0", 5, 2), 1);
    EXPECT_STREQ(server->link.ip, "::1");
    struct sockaddr_in6 bound = {};
    socklen_t len = sizeof(bound);
    // getsockname gives the IPv6 port the system chose, which the client then connects to.
    getsockname(server->link.socket, (struct sockaddr *)&bound, &len);
    NETWORK *client = nullptr;
    ASSERT_EQ(netw_connect_to(&client, "::1", std::to_string(ntohs(bound.sin6_port)).c_str(), 0, 1000), 1);
    NETWORK *accepted = netw_accept_from_to(server, 1000);
    ASSERT_NE(accepted, nullptr);
    EXPECT_STREQ(accepted->link.ip, "::1");
    char buf[4];
    EXPECT_EQ(send_data(client, (char *)"ping", 4), 4);
    EXPECT_EQ(recv_data(accepted, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "ping");
    netw_close(&accepted);
    netw_close(&client);
    netw_close(&server);
}

TEST(TcpListen, ListenAgainOnTheSamePortRightAfterClose)
{
    NETWORK *server = nullptr;
    ASSERT_EQ(netw_make_listening(&server, "127.0.0.1", "0", 5, 1), 1);
    const std::string port = std::to_string(local_port_of(server->link.socket));
    /* The server closes first, so its side of the connection stays in TIME_WAIT. */
    int client = raw_connect_v4(std::stoi(port), false);
    // The server side closes first, so its end of this connection stays in TIME_WAIT; the client's
    // read of 0 confirms the close arrived.
    NETWORK *accepted = netw_accept_from_to(server, 1000);
    ASSERT_NE(accepted, nullptr);
    netw_close(&accepted);
    char c;
    EXPECT_EQ(read(client, &c, 1), 0);
    close(client);
    netw_close(&server);

    // Listening again on that port succeeds despite TIME_WAIT, matching the so_reuseaddr 1 seen
    // earlier.
    ASSERT_EQ(netw_make_listening(&server, "127.0.0.1", port.c_str(), 5, 1), 1);
    /* A second listener on a port in use is still refused. */
    NETWORK *second = nullptr;
    vt::LogCapture cap;
    // Address reuse does not allow a second active listener: bind fails, both lines are logged,
    // and second stays null.
    EXPECT_EQ(netw_make_listening(&second, "127.0.0.1", port.c_str(), 5, 1), 0);
    EXPECT_EQ(second, nullptr);
    EXPECT_TRUE(cap.contains("Error from bind() on port " + port + " neterrno: Address already in use"));
    EXPECT_TRUE(cap.contains("Couldn't get a socket for listening on port " + port));
    netw_close(&server);
}

/* Every plain I/O function against the ways a transfer ends badly: result, ring text and time taken. */
TEST(ByteIo, ResultsRingTextsAndTimesPerCondition)
{
    using Fn = int64_t (*)(NETWORK *, char *, uint32_t);
    // 4 MiB is far more than the socket buffers hold, so a send of this size has to wait for the
    // peer.
    const uint32_t big = 4u << 20;
    struct Case {
        const char *name;
        Fn fn;
        uint32_t n;
        std::function<void(Pair &)> setup;
        int64_t result;
        const char *ring; /* "%s" stands for the socket number; nullptr: the ring stays empty */
        int min_ms, max_ms;
    };
    // The 50 ms pause lets the peer's close reach the record before the call under test.
    auto closed = [](Pair &p) { p.peer_close(), k_usleep(50000); };
    /* A first send towards a closed peer still succeeds; its answer is the reset that later sends see. */
    auto closed_after_send = [](Pair &p) {
        p.peer_close();
        // This raw one-byte send draws the reset, so the call under test meets an already reset
        // connection.
        send(p.netw->link.socket, "x", 1, MSG_NOSIGNAL);
        k_usleep(50000);
    };
    auto reset = [](Pair &p) { p.peer_reset(); };
    auto rcv_timeout = [](Pair &p) { netw_setsockopt(p.netw, SO_RCVTIMEO, 200); };
    // The path is filled, then blocking mode is restored so that the 200 ms send time-out, not
    // EAGAIN, is what stops the send.
    auto snd_timeout = [](Pair &p) {
        p.fill_send_path();
        netw_set_blocking(p.netw, 1);
        netw_setsockopt(p.netw, SO_SNDTIMEO, 200);
    };
    auto nonblocking = [](Pair &p) { netw_set_blocking(p.netw, 0); };
    auto full = [](Pair &p) { p.fill_send_path(); };
    auto nothing = [](Pair &) {};
    // Peer-gone cases leave the ring empty. In non-blocking mode, the looping functions report a
    // retry storm after 8 retries while the _once forms return WANT codes. Count 0 is refused by
    // all but recv_data, which returns 0.
    const Case cases[] = {
        {"send_data peer closed", send_data, big, closed, NETW_IO_PEER_GONE, nullptr, 0, 2000},
        {"send_data_once peer closed", send_data_once, 10, closed_after_send, NETW_IO_PEER_GONE, nullptr, 0, 2000},
        {"recv_data peer closed", recv_data, 10, closed, NETW_IO_PEER_GONE, nullptr, 0, 1000},
        {"recv_data_once peer closed", recv_data_once, 10, closed, NETW_IO_PEER_GONE, nullptr, 0, 1000},
        {"send_data peer reset", send_data, 10, reset, NETW_IO_PEER_GONE, nullptr, 0, 1000},
        {"send_data_once peer reset", send_data_once, 10, reset, NETW_IO_PEER_GONE, nullptr, 0, 1000},
        {"recv_data peer reset", recv_data, 10, reset, NETW_IO_PEER_GONE, nullptr, 0, 1000},
        {"recv_data_once peer reset", recv_data_once, 10, reset, NETW_IO_PEER_GONE, nullptr, 0, 1000},
        {"recv_data time-out", recv_data, 10, rcv_timeout, NETW_IO_ERROR,
         "Socket %s recv error: -1, Connection timed out", 180, 1400},
        {"recv_data_once time-out", recv_data_once, 10, rcv_timeout, NETW_IO_ERROR,
         "Socket %s recv_once error: Connection timed out", 180, 1400},
        {"send_data time-out", send_data, big, snd_timeout, NETW_IO_ERROR,
         "Socket %s send error: -1, Connection timed out", 180, 1400},
        {"send_data_once time-out", send_data_once, big, snd_timeout, NETW_IO_ERROR,
         "Socket %s send_once error: Connection timed out", 180, 1400},
        {"recv_data non-blocking", recv_data, 10, nonblocking, NETW_IO_ERROR,
         "Socket %s : retry storm on recv (8 retries)", 0, 1000},
        {"recv_data_once non-blocking", recv_data_once, 10, nonblocking, NETW_IO_WANT_READ, nullptr, 0, 1000},
        {"send_data non-blocking full", send_data, big, full, NETW_IO_ERROR,
         "Socket %s : retry storm on send (8 retries)", 0, 1000},
        {"send_data_once non-blocking full", send_data_once, 10, full, NETW_IO_WANT_WRITE, nullptr, 0, 1000},
        {"send_data count 0", send_data, 0, nothing, NETW_IO_ERROR, "Send of 0 is unsupported.", 0, 1000},
        {"send_data_once count 0", send_data_once, 0, nothing, NETW_IO_ERROR, "Send of 0 is unsupported.", 0, 1000},
        {"recv_data_once count 0", recv_data_once, 0, nothing, NETW_IO_ERROR, "Recv of 0 is unsupported.", 0, 1000},
        {"recv_data count 0", recv_data, 0, nothing, 0, nullptr, 0, 1000},
    };
    std::vector<char> buf(big, 'd');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh pair per case keeps one case's setup, such as a closed peer or a filled path,
        // from reaching the next.
        Pair p;
        ASSERT_NE(p.netw, nullptr);
        c.setup(p);
        int64_t start = now_ms();
        EXPECT_EQ(c.fn(p.netw, buf.data(), c.n), c.result);
        int64_t took = now_ms() - start;
        EXPECT_GE(took, c.min_ms);
        EXPECT_LE(took, c.max_ms);
        if (!c.ring) {
            EXPECT_EQ(netw_get_error_count(p.netw), 0);
            continue;
        }
        ASSERT_EQ(netw_get_error_count(p.netw), 1);
        std::string expected = c.ring;
        // Only the first "%s" is replaced, with the socket number, before the ring text is
        // compared.
        size_t at = expected.find("%s");
        if (at != std::string::npos)
            expected.replace(at, 2, p.sock());
        EXPECT_EQ(netw_get_error(p.netw, 0), expected);
    }
}

TEST(ByteIo, PartialDataThenCloseAndWholeTransfers)
{
    Pair p;
    ASSERT_NE(p.netw, nullptr);
    vt::LogCapture cap;
    char sixty[60];
    memset(sixty, 's', sizeof(sixty));
    ASSERT_EQ(write(p.peer, sixty, sizeof(sixty)), 60);
    p.peer_close();
    char buf[100] = {};
    // Asked for 100 bytes, recv_data stores the 60 that came before the close but returns
    // NETW_IO_PEER_GONE; the close is logged and adds no ring entry.
    EXPECT_EQ(recv_data(p.netw, buf, 100), NETW_IO_PEER_GONE);
    EXPECT_EQ(std::string(buf, 60), std::string(60, 's'));
    EXPECT_TRUE(cap.contains("socket " + p.sock() + " : peer closed connection"));
    EXPECT_EQ(netw_get_error_count(p.netw), 0);

    /* Several megabytes each way arrive whole and in order. */
    Pair q;
    ASSERT_NE(q.netw, nullptr);
    const uint32_t n = 3u << 20;
    std::vector<char> out(n), in(n);
    for (uint32_t i = 0; i < n; i++)
        out[i] = (char)(i * 7 + (i >> 11));
    // The echo reads everything before writing back. Because the record sends all before it
    // receives, echoing while reading would fill the return path and block both sides.
    std::thread echo([&] {
        std::vector<char> tmp(n);
        size_t got = 0;
        while (got < n) {
            ssize_t r = read(q.peer, tmp.data() + got, n - got);
            // On EOF or error the thread just returns, so a broken transfer shows up as in
            // differing from out.
            if (r <= 0)
                return;
            got += (size_t)r;
        }
        size_t sent = 0;
        while (sent < n) {
            ssize_t w = write(q.peer, tmp.data() + sent, n - sent);
            if (w <= 0)
                return;
            sent += (size_t)w;
        }
    });
    // send_fn and recv_fn are the record's own transfer functions; each must move the full n
    // bytes.
    EXPECT_EQ(q.netw->send_fn(q.netw, out.data(), n), (int64_t)n);
    EXPECT_EQ(q.netw->recv_fn(q.netw, in.data(), n), (int64_t)n);
    echo.join();
    EXPECT_TRUE(in == out);
    ASSERT_EQ(write(q.peer, "xyz", 3), 3);
    char small[10];
    // recv_data_once returns the 3 bytes already there rather than waiting for all 10.
    EXPECT_EQ(recv_data_once(q.netw, small, sizeof(small)), 3);
    EXPECT_EQ(send_data_once(q.netw, small, 3), 3);
}

TEST(TcpClose, LingerZeroResetsAndTheDrainIsBounded)
{
    {
        Pair p;
        ASSERT_NE(p.netw, nullptr);
        // Linger with time 0 turns netw_close into a reset rather than a normal close.
        ASSERT_EQ(netw_setsockopt(p.netw, SO_LINGER, 0), 1);
        netw_close(&p.netw);
        k_usleep(50000);
        /* The reset is already there: the peer's very first send fails. */
        EXPECT_EQ(send(p.peer, "x", 1, MSG_NOSIGNAL), -1);
        // Either errno is accepted, depending on how the peer's kernel reports the reset.
        EXPECT_TRUE(errno == ECONNRESET || errno == EPIPE) << errno;
    }
    {
        /* A peer that stays silent and open holds the drain only for its limit. */
        Pair p;
        ASSERT_NE(p.netw, nullptr);
        // A drain value of 1 holds the close between 900 and 1600 ms when the peer neither sends
        // nor closes.
        netw_setsockopt(p.netw, NETW_OPT_CLOSE_DRAIN, 1);
        int64_t start = now_ms();
        netw_close(&p.netw);
        int64_t took = now_ms() - start;
        EXPECT_GE(took, 900);
        EXPECT_LT(took, 1600);
    }
    {
        /* A peer that answers the half-close by sending and closing ends the drain at once. */
        Pair p;
        ASSERT_NE(p.netw, nullptr);
        // The drain limit is 5 here, yet close must return in under 800 ms because the peer ends
        // the exchange itself.
        netw_setsockopt(p.netw, NETW_OPT_CLOSE_DRAIN, 5);
        std::thread peer([&] {
            char c;
            // The peer reads until EOF, which is the record's half-close, then sends and closes.
            while (read(p.peer, &c, 1) > 0) {
            }
            (void)!write(p.peer, "last words", 10);
            p.peer_close();
        });
        vt::LogCapture cap;
        int64_t start = now_ms();
        netw_close(&p.netw);
        EXPECT_LT(now_ms() - start, 800);
        peer.join();
        EXPECT_FALSE(cap.contains("ERR"));
    }
}
