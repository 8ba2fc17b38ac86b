/* The NETWORK record, its options and state flags, the error rings and the flag and text utilities. */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <semaphore.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "../../toolkit/src/k_network_private.h"
#include "k_network.h"
#include "k_platform.h"
#include "k_time.h"
#include "log_capture.h"

namespace {

/* A record around one end of a socket pair; the other end stays with the test. */
struct PairedRecord {
    // Null when the socket pair could not be made; tests assert on it before use.
    NETWORK *netw = nullptr;
    int other = -1;
    // On success the record owns fds[0] and closes it in netw_close; the test keeps fds[1] as the
    // peer.
    PairedRecord()
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            return;
        other = fds[1];
        netw_adopt_client_fd(&netw, fds[0], "peer", "1");
    }
    // Closes the record, which releases its socket, and then the peer end that the test kept.
    ~PairedRecord()
    {
        if (netw)
            netw_close(&netw);
        if (other >= 0)
            close(other);
    }
};

} // namespace

// Ten pushes into an eight-entry ring keep "text 3" to "text 10" with index 0 the oldest. Indexes
// outside 0..7 give null.
TEST(NetworkRing, KeepsTheLastEightOldestFirstAndCutsLongTexts)
{
    NETWORK *netw = netw_new(0, 0);
    ASSERT_NE(netw, nullptr);
    for (int i = 1; i <= 10; i++)
        _netw_push_error(netw, "text %d", i);
    EXPECT_EQ(netw_get_error_count(netw), 8);
    EXPECT_STREQ(netw_get_error(netw, 0), "text 3");
    EXPECT_STREQ(netw_get_error(netw, 7), "text 10");
    EXPECT_EQ(netw_get_error(netw, 8), nullptr);
    EXPECT_EQ(netw_get_error(netw, -1), nullptr);

    netw_clear_errors(netw);
    EXPECT_EQ(netw_get_error_count(netw), 0);
    EXPECT_EQ(netw_get_error(netw, 0), nullptr);
    // A 600-character text is kept as its first 511 characters.
    std::string long_text(600, 'x');
    _netw_push_error(netw, "%s", long_text.c_str());
    EXPECT_EQ(netw_get_error_count(netw), 1);
    EXPECT_EQ(std::string(netw_get_error(netw, 0)), long_text.substr(0, 511));

    // Every ring call accepts a null record: counts give 0, reads give null, and pushes and clears
    // do nothing.
    EXPECT_EQ(netw_get_error_count(nullptr), 0);
    EXPECT_EQ(netw_get_error(nullptr, 0), nullptr);
    _netw_push_error(nullptr, "ignored");
    netw_clear_errors(nullptr);
    netw_close(&netw);
}

// Each thread has its own ring. The worker starts with none of main's entries, and main's entry
// survives the worker's push.
TEST(NetworkRing, ThreadRingsAreSeparate)
{
    netw_clear_thread_errors();
    _netw_push_thread_error("main %d", 1);
    std::string seen_in_thread;
    int count_in_thread = -1;
    std::thread t([&] {
        count_in_thread = netw_get_thread_error_count();
        _netw_push_thread_error("worker");
        seen_in_thread = netw_get_thread_error(0);
    });
    t.join();
    EXPECT_EQ(count_in_thread, 0);
    EXPECT_EQ(seen_in_thread, "worker");
    ASSERT_EQ(netw_get_thread_error_count(), 1);
    EXPECT_STREQ(netw_get_thread_error(0), "main 1");
    // The main ring now holds 1 + 9 = 10 pushes. The last eight are "t1" to "t8", so "t1" is the
    // oldest.
    for (int i = 0; i < 9; i++)
        _netw_push_thread_error("t%d", i);
    EXPECT_EQ(netw_get_thread_error_count(), 8);
    EXPECT_STREQ(netw_get_thread_error(0), "t1");
    netw_clear_thread_errors();
    EXPECT_EQ(netw_get_thread_error_count(), 0);
    EXPECT_EQ(netw_get_thread_error(0), nullptr);
}

TEST(NetworkFlags, NamesAndValuesConvertBothWays)
{
    const struct {
        uint32_t value;
        const char *name;
    } flags[] = {
        {2, "NETW_CLIENT"},           {4, "NETW_SERVER"},
        {8, "NETW_RESTART_TIMER"},    {16, "NETW_EMPTY_SENDBUF"},
        {32, "NETW_EMPTY_RECVBUF"},   {64, "NETW_RUN"},
        {128, "NETW_EXIT_ASKED"},     {256, "NETW_EXITED"},
        {512, "NETW_ERROR"},          {1024, "NETW_ENCRYPT_NONE"},
        {2048, "NETW_ENCRYPT_OPENSSL"}, {4096, "NETW_THR_ENGINE_STARTED"},
        {8192, "NETW_THR_ENGINE_STOPPED"}, {16384, "NETW_DESTROY_RECVBUF"},
        {32768, "NETW_DESTROY_SENDBUF"}, {65536, "NETW_COMPRESSED_ZLIB"},
        {131072, "NETW_COMPRESSED_LZ4"},
    };
    // netw_flag_from_string_at(name + 5, 5) matches the text against each name from its fifth
    // character on, which is past the "NETW_" prefix.
    for (const auto &f : flags) {
        SCOPED_TRACE(f.name);
        EXPECT_STREQ(netw_flag_to_string(f.value), f.name);
        EXPECT_EQ(netw_flag_from_string(f.name), f.value);
        EXPECT_EQ(netw_flag_is_valid(f.value), 1);
        EXPECT_EQ(netw_flag_name_is_valid(f.name), 1);
        EXPECT_EQ(netw_flag_from_string_at(f.name + 5, 5), f.value);
    }
    // Zero, two-bit combinations such as 3 and 6, the not-found value 0x20001 and a bit above the
    // highest flag are all rejected.
    const uint32_t not_flags[] = {0, 1, 3, 6, 0x20001, 0x40000};
    for (uint32_t v : not_flags) {
        EXPECT_EQ(netw_flag_to_string(v), nullptr) << v;
        EXPECT_EQ(netw_flag_is_valid(v), 0) << v;
    }
    // Names must match exactly, including case, length and the "NETW_" prefix. A shared prefix
    // such as "NETW_COMPRESSED" is not enough, and the lookup returns 0x20001, which is no flag.
    const char *not_names[] = {"NETW_client", "NETW_RUN ", "RUN", "", "NETW_COMPRESSED"};
    for (const char *name : not_names) {
        EXPECT_EQ(netw_flag_from_string(name), 0x20001u) << name;
        EXPECT_EQ(netw_flag_name_is_valid(name), 0) << name;
    }
    EXPECT_EQ(netw_flag_from_string(nullptr), 0x20001u);
    EXPECT_EQ(netw_flag_name_is_valid(nullptr), 0);
    // With offset 5, "RUN" matches NETW_RUN. With offset 4, "RUN" is compared against "_RUN" and
    // fails.
    EXPECT_EQ(netw_flag_from_string_at("EXITED", 5), 256u);
    EXPECT_EQ(netw_flag_from_string_at("RUN", 5), 64u);
    EXPECT_EQ(netw_flag_from_string_at("RUN", 4), 0x20001u);
    /* An offset past the end of some names must not read beyond them. */
    EXPECT_EQ(netw_flag_from_string_at("", 8), 64u);
}

TEST(NetworkText, StrndupWideNarrowingByteOrderAndSystemTexts)
{
    // At most n characters are copied, and copying stops early at the terminator, so n=10 on six
    // characters gives the whole text.
    char *s = _netw_strndup("abcdef", 3);
    EXPECT_STREQ(s, "abc");
    free(s);
    s = _netw_strndup("abcdef", 10);
    EXPECT_STREQ(s, "abcdef");
    free(s);
    EXPECT_EQ(_netw_strndup(nullptr, 3), nullptr);

    char *narrow = wchar_to_char(L"plain text");
    EXPECT_STREQ(narrow, "plain text");
    free(narrow);
    /* Each wide character keeps its low 8 bits; a character whose low byte is 0 ends the text. */
    const wchar_t wide[] = {0x141, 0x42, 0x200, 0x43, 0};
    narrow = wchar_to_char(wide);
    EXPECT_STREQ(narrow, "\x41" "B");
    free(narrow);
    {
        vt::LogCapture cap;
        // A null argument logs the failed assertion text and returns null.
        EXPECT_EQ(wchar_to_char(nullptr), nullptr);
        EXPECT_TRUE(cap.contains("if( !(pwchar) ) assert"));
    }

    // The expected value holds on a little-endian host, where netw_htonll reverses all eight
    // bytes; netw_ntohll undoes it.
    const uint64_t v = 0x0102030405060708ULL;
    EXPECT_EQ(netw_htonll(v), 0x0807060504030201ULL);
    EXPECT_EQ(netw_ntohll(netw_htonll(v)), v);

    // The returned text is allocated and must be freed by the caller.
    char *text = _netw_error_text(ECONNREFUSED);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Connection refused");
    free(text);
}

TEST(NetworkRecord, NewRecordHoldsTheDefaults)
{
    // The first argument becomes the send queue's item limit and the second the receive queue's,
    // here 3 and 0.
    NETWORK *netw = netw_new(3, 0);
    ASSERT_NE(netw, nullptr);
    EXPECT_EQ(netw->backlog, -1);
    EXPECT_EQ(netw->mode, -1);
    EXPECT_EQ(netw->user_id, -1);
    EXPECT_EQ(netw->state, NETW_EXITED);
    EXPECT_EQ(netw->threaded_engine_status, NETW_THR_ENGINE_STOPPED);
    EXPECT_EQ(netw->crypto_algo, NETW_ENCRYPT_NONE);
    EXPECT_EQ(netw->compression_mode, 1);
    EXPECT_EQ(netw->link.socket, INVALID_SOCKET);
    EXPECT_EQ(netw->link.is_blocking, 1);
    EXPECT_EQ(netw->link.ip, nullptr);
    EXPECT_EQ(netw->ssl, nullptr);
    EXPECT_EQ(netw->ctx, nullptr);
    // Options that were never set stay at -1.
    const int32_t NETWORK::*minus_one[] = {&NETWORK::so_reuseaddr, &NETWORK::so_keepalive, &NETWORK::tcp_nodelay,
                                           &NETWORK::so_sndbuf,    &NETWORK::so_rcvbuf,    &NETWORK::so_sndtimeo,
                                           &NETWORK::so_rcvtimeo,  &NETWORK::so_linger,
                                           &NETWORK::close_sendbuf_wait_msec, &NETWORK::close_threads_wait_sec,
                                           &NETWORK::close_drain_sec};
    for (auto field : minus_one)
        EXPECT_EQ(netw->*field, -1);
    EXPECT_EQ(netw->tls_accept_timeout_msec, 0);
    EXPECT_EQ(netw->send_fn, send_data);
    EXPECT_EQ(netw->recv_fn, recv_data);
    EXPECT_EQ(netw->send_once_fn, send_data_once);
    EXPECT_EQ(netw->recv_once_fn, recv_data_once);
    ASSERT_NE(netw->send_buf, nullptr);
    EXPECT_EQ(netw->send_buf->nb_max_items, 3u);
    EXPECT_EQ(netw->recv_buf->nb_max_items, 0u);
    ASSERT_NE(netw->pools, nullptr);

    // netw_close returns 1 and nulls the pointer. A second close, or a null address, returns 0.
    EXPECT_EQ(netw_close(&netw), 1);
    EXPECT_EQ(netw, nullptr);
    EXPECT_EQ(netw_close(&netw), 0);
    EXPECT_EQ(netw_close(nullptr), 0);
}

TEST(NetworkRecord, SetAppliesFlagsInOrderAndWakesTheSenderOnce)
{
    NETWORK *netw = netw_new(0, 0);
    ASSERT_NE(netw, nullptr);
    // Each row gives flags, the expected mode, state and engine status, and the posts on
    // send_blocker. The record carries over between rows, so a row that sets no state keeps the
    // previous one.
    const struct {
        uint32_t flags;
        int mode, state, engine, posts;
    } cases[] = {
        {NETW_CLIENT | NETW_SERVER, NETW_SERVER, NETW_EXITED, NETW_THR_ENGINE_STOPPED, 0},
        {NETW_CLIENT | NETW_RUN | NETW_THR_ENGINE_STOPPED, NETW_CLIENT, NETW_RUN, NETW_THR_ENGINE_STOPPED, 0},
        {NETW_RUN | NETW_EXIT_ASKED, NETW_CLIENT, NETW_EXIT_ASKED, NETW_THR_ENGINE_STOPPED, 1},
        {NETW_ERROR | NETW_EXITED, NETW_CLIENT, NETW_ERROR, NETW_THR_ENGINE_STOPPED, 1},
        {NETW_THR_ENGINE_STARTED, NETW_CLIENT, NETW_ERROR, NETW_THR_ENGINE_STARTED, 0},
        {NETW_THR_ENGINE_STARTED | NETW_THR_ENGINE_STOPPED, NETW_CLIENT, NETW_ERROR, NETW_THR_ENGINE_STOPPED, 0},
        {NETW_RESTART_TIMER | NETW_COMPRESSED_LZ4, NETW_CLIENT, NETW_ERROR, NETW_THR_ENGINE_STOPPED, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(netw_set(netw, c.flags), 1);
        int state = 0, engine = 0;
        EXPECT_EQ(netw_get_state(netw, &state, &engine), 1);
        EXPECT_EQ(netw->mode, c.mode);
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(engine, c.engine);
        int posted = 0;
        sem_getvalue(&netw->send_blocker, &posted);
        EXPECT_EQ(posted, c.posts);
        // Draining the semaphore makes each row count only its own posts.
        while (sem_trywait(&netw->send_blocker) == 0) {
        }
    }

    /* Queue actions: emptying keeps the list, destroying removes it and it then counts as empty. */
    int item = 1;
    // The same stack address is pushed with no destructor, so emptying or destroying the lists
    // frees nothing of the test's.
    list_push(netw->send_buf, &item, NULL);
    list_push(netw->recv_buf, &item, NULL);
    list_push(netw->recv_buf, &item, NULL);
    size_t to_send = 9, to_read = 9;
    EXPECT_EQ(netw_get_queue_status(netw, &to_send, &to_read), 1);
    EXPECT_EQ(to_send, 1u);
    EXPECT_EQ(to_read, 2u);
    // NETW_EMPTY_SENDBUF keeps the send list but empties it. NETW_DESTROY_RECVBUF removes the
    // receive list, which then counts as 0 messages.
    netw_set(netw, NETW_EMPTY_SENDBUF | NETW_DESTROY_RECVBUF);
    EXPECT_NE(netw->send_buf, nullptr);
    EXPECT_EQ(netw->recv_buf, nullptr);
    EXPECT_EQ(netw_get_queue_status(netw, &to_send, &to_read), 1);
    EXPECT_EQ(to_send, 0u);
    EXPECT_EQ(to_read, 0u);
    // Both out pointers are required; a null one gives 0.
    EXPECT_EQ(netw_get_queue_status(netw, &to_send, nullptr), 0);
    netw_close(&netw);

    vt::LogCapture cap;
    EXPECT_EQ(netw_get_state(nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(cap.contains("Can't get status of a NULL network"));
}

TEST(NetworkRecord, CompressionModeAcceptsOnlyTheThreeModes)
{
    NETWORK *netw = netw_new(0, 0);
    ASSERT_NE(netw, nullptr);
    vt::LogCapture cap;
    // An unknown mode is refused with a log line, and the stored mode stays at the default 1.
    // Negative modes are refused too.
    EXPECT_EQ(netw_set_compression_mode(netw, 3), 0);
    EXPECT_TRUE(cap.contains("netw_set_compression_mode: unknown mode 3"));
    EXPECT_EQ(netw->compression_mode, 1);
    EXPECT_EQ(netw_set_compression_mode(netw, -1), 0);
    // The loop ends on 1 so the record finishes at its default mode.
    for (int mode : {0, 2, 1}) {
        EXPECT_EQ(netw_set_compression_mode(netw, mode), 1);
        EXPECT_EQ(netw->compression_mode, mode);
    }
    netw_close(&netw);
}

TEST(NetworkOptions, StoredAppliedAndRefusedOptions)
{
    PairedRecord pr;
    ASSERT_NE(pr.netw, nullptr);
    NETWORK *netw = pr.netw;
    // Each row gives the option, the value passed, the field it lands in and the value expected
    // there. Negative socket options are stored as they are.
    const struct {
        int option, value;
        int32_t NETWORK::*field;
        int32_t stored;
    } stored[] = {
        {SO_RCVTIMEO, -5, &NETWORK::so_rcvtimeo, -5},
        {SO_SNDTIMEO, -1, &NETWORK::so_sndtimeo, -1},
        {SO_SNDBUF, -2, &NETWORK::so_sndbuf, -2},
        {TCP_NODELAY, -1, &NETWORK::tcp_nodelay, -1},
        {NETW_OPT_TLS_ACCEPT_TIMEOUT, -3, &NETWORK::tls_accept_timeout_msec, 0},
        {NETW_OPT_TLS_ACCEPT_TIMEOUT, 8000, &NETWORK::tls_accept_timeout_msec, 8000},
        {NETW_OPT_CLOSE_DRAIN, 2, &NETWORK::close_drain_sec, 2},
        {NETW_OPT_CLOSE_THREADS_WAIT, -7, &NETWORK::close_threads_wait_sec, -7},
        {NETW_OPT_CLOSE_SENDBUF_WAIT, 50, &NETWORK::close_sendbuf_wait_msec, 50},
        {NETW_OPT_SEND_PAUSE, -1, &NETWORK::send_pause_usec, -1},
        {SO_RCVTIMEO, 150, &NETWORK::so_rcvtimeo, 150},
        {SO_KEEPALIVE, 1, &NETWORK::so_keepalive, 1},
        {SO_LINGER, 0, &NETWORK::so_linger, 0},
    };
    for (const auto &c : stored) {
        SCOPED_TRACE(c.option);
        EXPECT_EQ(netw_setsockopt(netw, c.option, c.value), 1);
        EXPECT_EQ(netw->*c.field, c.stored);
    }
    // TCP_NODELAY at -1 raised no error on a socket pair, which has no TCP layer, so -1 only
    // records the value and nothing reaches the socket.
    EXPECT_EQ(netw_get_error_count(netw), 0);

    /* The receive time-out is a real bound on the socket (milliseconds turned into a timeval). */
    struct timeval tv = {};
    socklen_t len = sizeof(tv);
    // 150 ms reaches the socket as 0 seconds and 150000 microseconds.
    ASSERT_EQ(getsockopt(netw->link.socket, SOL_SOCKET, SO_RCVTIMEO, &tv, &len), 0);
    EXPECT_EQ(tv.tv_sec, 0);
    /* The kernel may round up to its tick. */
    EXPECT_GE(tv.tv_usec, 150000);
    EXPECT_LT(tv.tv_usec, 160000);
    struct linger lg = {};
    len = sizeof(lg);
    // SO_LINGER at 0 enables lingering with a zero time.
    ASSERT_EQ(getsockopt(netw->link.socket, SOL_SOCKET, SO_LINGER, &lg, &len), 0);
    EXPECT_EQ(lg.l_onoff, 1);
    EXPECT_EQ(lg.l_linger, 0);

    vt::LogCapture cap;
    // An unknown option number is refused, and its message becomes the ring's first entry.
    EXPECT_EQ(netw_setsockopt(netw, 3, 1), 0);
    EXPECT_STREQ(netw_get_error(netw, 0), "3 is not a supported setsockopt");
    /* A socket pair has no TCP layer: the failure names the option and keeps the old value. */
    EXPECT_EQ(netw_setsockopt(netw, TCP_NODELAY, 1), 0);
    EXPECT_EQ(netw->tcp_nodelay, -1);
    ASSERT_EQ(netw_get_error_count(netw), 2);
    // The ring message gives the option's name, the socket number and the system error text.
    EXPECT_EQ(std::string(netw_get_error(netw, 1)),
              "Error from setsockopt(TCP_NODELAY) on socket " + std::to_string(netw->link.socket) +
                  ". neterrno: Operation not supported");
    EXPECT_TRUE(cap.contains("Error from setsockopt(TCP_NODELAY)"));
    netw_setsockopt(netw, NETW_OPT_CLOSE_DRAIN, -1);
}

TEST(NetworkRecord, AdoptWrapsAConnectedSocketAndCloseReleasesIt)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    NETWORK *netw = nullptr;
    // Null address and port are stored as empty strings, and the adopted record starts as a
    // running client.
    ASSERT_EQ(netw_adopt_client_fd(&netw, fds[0], nullptr, nullptr), 1);
    EXPECT_STREQ(netw->link.ip, "");
    EXPECT_STREQ(netw->link.port, "");
    EXPECT_EQ(netw->mode, NETW_CLIENT);
    EXPECT_EQ(netw->state, NETW_RUN);
    /* Adopted sockets stay out of child processes too. */
    EXPECT_TRUE(fcntl(fds[0], F_GETFD) & FD_CLOEXEC);

    NETWORK *other = netw;
    {
        vt::LogCapture cap;
        // A target pointer that already holds a record is refused. An invalid socket is refused as
        // well, and its target stays null.
        EXPECT_EQ(netw_adopt_client_fd(&other, fds[1], "a", "b"), 0);
        EXPECT_TRUE(cap.contains("netw_adopt_client_fd: target NETWORK must be empty"));
        NETWORK *none = nullptr;
        EXPECT_EQ(netw_adopt_client_fd(&none, INVALID_SOCKET, "a", "b"), 0);
        EXPECT_EQ(none, nullptr);
        EXPECT_TRUE(cap.contains("netw_adopt_client_fd: invalid socket"));
    }

    ASSERT_EQ(netw_close(&netw), 1);
    /* The adopted end is closed: the other end reads end of stream. */
    char c;
    // read returning 0 means end of stream, so closing the record closed fds[0].
    EXPECT_EQ(read(fds[1], &c, 1), 0);
    close(fds[1]);
}

TEST(NetworkRecord, CloseReleasesTlsObjectsEvenWithoutASocket)
{
    /* Under the sanitizer build a leak here fails the run. */
    NETWORK *netw = netw_new(0, 0);
    ASSERT_NE(netw, nullptr);
    netw->ctx = SSL_CTX_new(TLS_client_method());
    ASSERT_NE(netw->ctx, nullptr);
    netw->ssl = SSL_new(netw->ctx);
    netw->crypto_algo = NETW_ENCRYPT_OPENSSL;
    // netw_close must also free these two strings and the TLS objects on a record that never had a
    // socket.
    netw->key = strdup("key.pem");
    netw->certificate = strdup("cert.pem");
    EXPECT_EQ(netw_close(&netw), 1);
    EXPECT_EQ(netw, nullptr);
}

TEST(NetworkRecord, InitAndInheritanceSwitches)
{
    // Repeated calls and other version numbers still return 1.
    EXPECT_EQ(netw_init_wsa(1, 2, 2), 1);
    EXPECT_EQ(netw_init_wsa(1, 2, 2), 1);
    EXPECT_EQ(netw_init_wsa(5, 0, 0), 1);
    // The setter returns the previous value, and any non-zero value reads back as 1. The old value
    // is restored at the end so later tests see it unchanged.
    int before = netw_set_socket_no_inherit(7);
    EXPECT_EQ(netw_get_socket_no_inherit(), 1);
    EXPECT_EQ(netw_set_socket_no_inherit(0), 1);
    EXPECT_EQ(netw_get_socket_no_inherit(), 0);
    netw_set_socket_no_inherit(before);
    /* Whatever the switch says, sockets of the layer never leak into child processes. */
    SOCKET s = _netw_socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    EXPECT_TRUE(fcntl(s, F_GETFD) & FD_CLOEXEC);
    close(s);
}

TEST(NetworkRecord, CloseWaitsForEngineThreadsOnlyAsLongAsAsked)
{
    NETWORK *netw = netw_new(0, 0);
    ASSERT_NE(netw, nullptr);
    // The record pretends one engine thread is running, so close has something to wait for.
    netw->threaded_engine_status = NETW_THR_ENGINE_STARTED;
    netw->nb_running_threads = 1;
    netw_setsockopt(netw, NETW_OPT_CLOSE_THREADS_WAIT, 1);
    vt::LogCapture cap;
    int64_t start = kp_monotonic_ns();
    netw_close(&netw);
    int64_t took_ms = (kp_monotonic_ns() - start) / 1000000;
    // The wait is about the one second asked for. The warning gives the record's id (-1), the
    // thread count, the wait and the state.
    EXPECT_GE(took_ms, 900);
    EXPECT_LT(took_ms, 1600);
    EXPECT_TRUE(cap.contains("netw -1: 1 threads are still running after 1 seconds, netw is in state NETW_EXITED (256)"));

    /* A thread that finishes early ends the wait early. */
    netw = netw_new(0, 0);
    netw->threaded_engine_status = NETW_THR_ENGINE_STARTED;
    netw->nb_running_threads = 1;
    netw_setsockopt(netw, NETW_OPT_CLOSE_THREADS_WAIT, 5);
    // The counter is shared with netw_close, so it is cleared under eventbolt.
    std::thread engine([netw] {
        k_usleep(150000);
        pthread_mutex_lock(&netw->eventbolt);
        netw->nb_running_threads = 0;
        pthread_mutex_unlock(&netw->eventbolt);
    });
    start = kp_monotonic_ns();
    cap.clear();
    netw_close(&netw);
    engine.join();
    took_ms = (kp_monotonic_ns() - start) / 1000000;
    // Ending in well under the five-second bound shows close rechecks the counter while it waits.
    EXPECT_LT(took_ms, 600);
    EXPECT_FALSE(cap.contains("still running"));
}
