/* Byte I/O through TLS sessions, the server handshake of an accept and closing a TLS connection, between
 * this process's own two ends on loopback (the server end is the code under test, the client end is plain
 * OpenSSL driven by the test). */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <openssl/ssl.h>

#include "k_network.h"
#include "k_platform.h"
#include "k_time.h"
#include "log_capture.h"
#include "peers_tls.h"
#include "quiet_peers.h"

namespace {

// Milliseconds from the platform's monotonic clock, so the time bounds below cannot be thrown off
// by changes to the wall clock.
int64_t now_ms()
{
    return kp_monotonic_ns() / 1000000;
}

// Reads back the port the kernel picked for a socket bound to port "0"; getsockname's result is
// not checked, so a failure yields 0 from the zeroed address.
int local_port_of(int fd)
{
    struct sockaddr_in a = {};
    socklen_t len = sizeof(a);
    getsockname(fd, (struct sockaddr *)&a, &len);
    return ntohs(a.sin_port);
}

// Per test the fixture holds at most one TLS listener, the server end it accepted and one client
// OpenSSL session on a raw socket; the certificates are shared by the whole suite.
class TlsIo : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Certificates are made once; a failure is kept as text instead of asserted here, so each
        // test's SetUp reports it.
        pki_ = new vt::TestPki();
        pki_error_ = pki_->create();
    }
    static void TearDownTestSuite()
    {
        delete pki_;
        pki_ = nullptr;
    }
    void SetUp() override { ASSERT_EQ(pki_error_, ""); }
    // Client session before its context, descriptor last, then the server end and the listener.
    // netw_close clears the pointer it is given, but the raw client fields are not reset here, so
    // whoever reuses the fixture must clear them.
    void TearDown() override
    {
        if (client_)
            SSL_free(client_);
        if (client_ctx_)
            SSL_CTX_free(client_ctx_);
        if (client_fd_ >= 0)
            close(client_fd_);
        if (server_)
            netw_close(&server_);
        if (listener_)
            netw_close(&listener_);
    }

    /* A TLS listener: its context belongs to it and goes with netw_close. */
    void listen_tls(int accept_timeout_ms)
    {
        // Port "0" lets the kernel pick a free port on loopback.
        ASSERT_EQ(netw_make_listening(&listener_, "127.0.0.1", "0", 5, 1), 1);
        // The context is set on the listener only; accepted ends use it without holding it, as the
        // first test checks.
        listener_->ctx = SSL_CTX_new(TLS_server_method());
        ASSERT_NE(listener_->ctx, nullptr);
        ASSERT_EQ(SSL_CTX_use_certificate_file(listener_->ctx, pki_->self_cert.c_str(), SSL_FILETYPE_PEM), 1);
        ASSERT_EQ(SSL_CTX_use_PrivateKey_file(listener_->ctx, pki_->self_key.c_str(), SSL_FILETYPE_PEM), 1);
        listener_->crypto_algo = NETW_ENCRYPT_OPENSSL;
        // Bounds the server-side handshake inside netw_accept_from_ex; with 300 a silent client
        // fails after about 300 ms with ETIMEDOUT, with 0 the handshake is one blocking call.
        netw_setsockopt(listener_, NETW_OPT_TLS_ACCEPT_TIMEOUT, accept_timeout_ms);
        port_ = local_port_of(listener_->link.socket);
    }

    /* Accepts one TLS client whose handshake runs on a second thread. */
    void open_pair(int accept_timeout_ms = 2000)
    {
        listen_tls(accept_timeout_ms);
        // The TCP connect completes first, so the accept below finds a pending connection.
        client_fd_ = vt::raw_connect_v4(port_, false);
        int connected = 0;
        // SSL_connect and the server-side handshake inside netw_accept_from_ex each block waiting
        // for the other, so the client must run on its own thread or both would stall.
        std::thread t([&] {
            client_ctx_ = SSL_CTX_new(TLS_client_method());
            client_ = SSL_new(client_ctx_);
            SSL_set_fd(client_, client_fd_);
            connected = SSL_connect(client_);
        });
        // Starts at -1 so that the check below proves the accept wrote 0 instead of leaving the
        // value alone.
        int error = -1;
        server_ = netw_accept_from_ex(listener_, 0, 0, 2000, &error);
        // Joined before asserting: an early return from an ASSERT would destroy a joinable
        // std::thread and terminate the process.
        t.join();
        ASSERT_NE(server_, nullptr);
        ASSERT_EQ(connected, 1);
        EXPECT_EQ(error, 0);
    }

    // The server socket as text, put in place of "%s" in expected ring texts.
    std::string sock() const { return std::to_string(server_->link.socket); }

    void client_reset()
    {
        // Linger on with a zero time makes close send a reset instead of an orderly close; the 50
        // ms pause lets it reach the server end before the test calls into it.
        struct linger l = {1, 0};
        setsockopt(client_fd_, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
        close(client_fd_);
        client_fd_ = -1;
        k_usleep(50000);
    }

    static vt::TestPki *pki_;
    static std::string pki_error_;
    NETWORK *listener_ = nullptr;
    NETWORK *server_ = nullptr;
    int port_ = 0;
    int client_fd_ = -1;
    SSL_CTX *client_ctx_ = nullptr;
    SSL *client_ = nullptr;
};

vt::TestPki *TlsIo::pki_ = nullptr;
std::string TlsIo::pki_error_;

} // namespace

TEST_F(TlsIo, AcceptedSessionMovesBytesBothWays)
{
    open_pair();
    EXPECT_EQ(server_->crypto_algo, NETW_ENCRYPT_OPENSSL);
    EXPECT_EQ(server_->ctx, nullptr); /* the context stays the listener's */
    EXPECT_EQ(server_->send_fn, send_ssl_data);
    EXPECT_EQ(server_->recv_fn, recv_ssl_data);
    EXPECT_EQ(server_->send_once_fn, send_ssl_data_once);
    EXPECT_EQ(server_->recv_once_fn, recv_ssl_data_once);
    EXPECT_EQ(server_->link.is_blocking, 1);

    // 1 MiB is far larger than one TLS record of 16 KiB, so send_fn must loop over many partial
    // writes and recv_fn must gather many records.
    const uint32_t n = 1u << 20;
    std::vector<char> out(n), in(n);
    // Mixing i>>9 in makes blocks 512 bytes apart differ, so a misplaced chunk shows; e.g. i=513
    // gives 513*13+1 = 6670, kept modulo 256 in the char.
    for (uint32_t i = 0; i < n; i++)
        out[i] = (char)(i * 13 + (i >> 9));
    std::vector<char> echoed(n);
    // The client reads all n bytes before echoing any, while the server sends all before
    // receiving; both must finish one direction first or each could wait on the other's full
    // buffers.
    std::thread client([&] {
        size_t got = 0, moved = 0;
        while (got < n && SSL_read_ex(client_, echoed.data() + got, n - got, &moved) == 1)
            got += moved;
        size_t sent = 0;
        while (sent < got && SSL_write_ex(client_, echoed.data() + sent, got - sent, &moved) == 1)
            sent += moved;
    });
    EXPECT_EQ(server_->send_fn(server_, out.data(), n), (int64_t)n);
    EXPECT_EQ(server_->recv_fn(server_, in.data(), n), (int64_t)n);
    client.join();
    EXPECT_TRUE(in == out);

    // The _once functions move what one call can: 5 bytes come back even though buf has room for
    // 16.
    ASSERT_EQ(SSL_write(client_, "hello", 5), 5);
    char buf[16];
    EXPECT_EQ(recv_ssl_data_once(server_, buf, sizeof(buf)), 5);
    EXPECT_EQ(send_ssl_data_once(server_, buf, 5), 5);
    EXPECT_EQ(SSL_read(client_, buf, sizeof(buf)), 5);
    // Normal traffic in both directions leaves nothing in the ring.
    EXPECT_EQ(netw_get_error_count(server_), 0);
}

/* Each TLS I/O function against the ways a session ends badly: result, ring text and time taken. */
TEST_F(TlsIo, ResultsRingTextsAndTimesPerCondition)
{
    using Fn = int64_t (*)(NETWORK *, char *, uint32_t);
    // The condition put on the session before the measured call; none is for the count-0 rows,
    // which need no peer behaviour.
    enum Setup { close_notify, tcp_close, reset, rcv_timeout, snd_timeout, nonblocking, nonblocking_full, none };
    // 8 MiB cannot fit into the socket buffers, so a blocking send is still writing when the reset
    // or the time-out hits.
    const uint32_t big = 8u << 20;
    struct Case {
        const char *name;
        Fn fn;
        uint32_t n;
        Setup setup;
        int64_t result;
        const char *ring; /* "%s" stands for the socket number; nullptr: the ring stays empty */
        // Bounds on the measured call in milliseconds; e.g. the time-out rows set 200 ms and
        // accept 180 to allow for clock granularity.
        int min_ms, max_ms;
    };
    const Case cases[] = {
        {"recv_ssl_data close_notify", recv_ssl_data, 10, close_notify, NETW_IO_PEER_GONE, nullptr, 0, 1000},
        {"recv_ssl_data_once close_notify", recv_ssl_data_once, 10, close_notify, NETW_IO_PEER_GONE, nullptr, 0, 1000},
        {"recv_ssl_data TCP close", recv_ssl_data, 10, tcp_close, NETW_IO_PEER_GONE, nullptr, 0, 1000},
        {"recv_ssl_data_once TCP close", recv_ssl_data_once, 10, tcp_close, NETW_IO_PEER_GONE, nullptr, 0, 1000},
        {"recv_ssl_data reset", recv_ssl_data, 10, reset, NETW_IO_PEER_GONE, nullptr, 0, 1000},
        {"recv_ssl_data_once reset", recv_ssl_data_once, 10, reset, NETW_IO_PEER_GONE, nullptr, 0, 1000},
        {"send_ssl_data reset", send_ssl_data, big, reset, NETW_IO_PEER_GONE, nullptr, 0, 2000},
        {"send_ssl_data_once reset", send_ssl_data_once, 10, reset, NETW_IO_PEER_GONE, nullptr, 0, 1000},
        {"recv_ssl_data time-out", recv_ssl_data, 10, rcv_timeout, NETW_IO_ERROR,
         "socket %s SSL_read syscall error: Connection timed out", 180, 1400},
        {"recv_ssl_data_once time-out", recv_ssl_data_once, 10, rcv_timeout, NETW_IO_ERROR,
         "socket %s SSL_read_once syscall error: Connection timed out", 180, 1400},
        {"send_ssl_data time-out", send_ssl_data, big, snd_timeout, NETW_IO_ERROR,
         "socket %s SSL_write syscall error: Connection timed out", 180, 1500},
        {"recv_ssl_data_once non-blocking", recv_ssl_data_once, 10, nonblocking, NETW_IO_WANT_READ, nullptr, 0, 1000},
        {"send_ssl_data_once non-blocking full", send_ssl_data_once, 65536, nonblocking_full, NETW_IO_WANT_WRITE,
         nullptr, 0, 1000},
        {"send_ssl_data count 0", send_ssl_data, 0, none, NETW_IO_ERROR, "Send of 0 is unsupported.", 0, 1000},
        {"recv_ssl_data count 0", recv_ssl_data, 0, none, NETW_IO_ERROR, "Recv of 0 is unsupported.", 0, 1000},
    };
    // One buffer serves as source and destination for every row; the receive rows only write into
    // it.
    std::vector<char> buf(big, 't');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh pair: TearDown releases the previous one, and the raw client
        // fields are cleared because TearDown leaves them set, which would free them twice.
        TearDown();
        client_ = nullptr, client_ctx_ = nullptr, client_fd_ = -1;
        open_pair();
        switch (c.setup) {
        case close_notify:
            // Sends only the TLS close alert and keeps the TCP connection open, so the server sees
            // the end at the TLS level.
            SSL_shutdown(client_);
            k_usleep(50000);
            break;
        case tcp_close:
            // A TCP close without any TLS close alert.
            close(client_fd_), client_fd_ = -1;
            k_usleep(50000);
            break;
        case reset:
            client_reset();
            break;
        case rcv_timeout:
            // The client sends nothing, so after 200 ms the read fails, which the ring records as
            // "Connection timed out".
            netw_setsockopt(server_, SO_RCVTIMEO, 200);
            break;
        case snd_timeout:
            // The client never reads, so the 8 MiB send stalls on full buffers until the 200 ms
            // limit.
            netw_setsockopt(server_, SO_SNDTIMEO, 200);
            break;
        case nonblocking:
            // No data is pending, so a non-blocking read returns NETW_IO_WANT_READ at once.
            netw_set_blocking(server_, 0);
            break;
        case nonblocking_full: {
            /* Small buffers on both sides so that the path fills for good while the client does not read. */
            int small = 4096;
            setsockopt(server_->link.socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
            setsockopt(client_fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
            netw_set_blocking(server_, 0);
            int quiet = 0;
            // Sends 64 KiB chunks until six attempts in a row fail with 20 ms between them, about
            // 120 ms without progress, so the measured send meets a path that is already full.
            while (quiet < 6) {
                if (send_ssl_data_once(server_, buf.data(), 65536) < 0)
                    quiet++, k_usleep(20000);
                else
                    quiet = 0;
            }
            break;
        }
        case none:
            break;
        }
        int64_t start = now_ms();
        // Timed from just before the call to just after, so the setup above does not count.
        EXPECT_EQ(c.fn(server_, buf.data(), c.n), c.result);
        int64_t took = now_ms() - start;
        EXPECT_GE(took, c.min_ms);
        EXPECT_LE(took, c.max_ms);
        if (!c.ring) {
            // The first ring entry, if any, is printed to explain an unexpected error.
            EXPECT_EQ(netw_get_error_count(server_), 0) << netw_get_error(server_, 0);
            continue;
        }
        // Exactly one entry: a failure must be recorded once, not once per retry.
        ASSERT_EQ(netw_get_error_count(server_), 1);
        std::string expected = c.ring;
        size_t at = expected.find("%s");
        // Only the first "%s" is replaced; with socket 7 the text becomes "socket 7 SSL_read
        // syscall error: Connection timed out".
        if (at != std::string::npos)
            expected.replace(at, 2, sock());
        EXPECT_EQ(netw_get_error(server_, 0), expected);
    }
}

TEST_F(TlsIo, FunctionsRefuseARecordWithoutSession)
{
    // A network made by netw_new has no session, which each function must refuse.
    NETWORK *netw = netw_new(0, 0);
    ASSERT_NE(netw, nullptr);
    char buf[4] = {};
    vt::LogCapture cap;
    EXPECT_EQ(send_ssl_data(netw, buf, 4), NETW_IO_ERROR);
    EXPECT_EQ(recv_ssl_data(netw, buf, 4), NETW_IO_ERROR);
    EXPECT_EQ(send_ssl_data_once(netw, buf, 4), NETW_IO_ERROR);
    EXPECT_EQ(recv_ssl_data_once(netw, buf, 4), NETW_IO_ERROR);
    // The refusal goes to the log as an assertion text, and the ring stays empty, as the next line
    // checks.
    EXPECT_TRUE(cap.contains("if( !(ssl) ) assert"));
    EXPECT_EQ(netw_get_error_count(netw), 0);
    netw_close(&netw);
}

TEST_F(TlsIo, CloseSendsCloseNotifyAndNeverWaitsForThePeers)
{
    open_pair();
    /* The client neither answers nor closes: closing must still return at once. */
    int64_t start = now_ms();
    // The client neither reads nor closes, yet netw_close returns 1 well under 1.5 s, so it does
    // not wait for the peer's reply.
    EXPECT_EQ(netw_close(&server_), 1);
    EXPECT_LT(now_ms() - start, 1500);
    char buf[8];
    // A read returning 0 with SSL_ERROR_ZERO_RETURN proves the server sent the TLS close alert
    // before closing.
    EXPECT_EQ(SSL_read(client_, buf, sizeof(buf)), 0);
    EXPECT_EQ(SSL_get_error(client_, 0), SSL_ERROR_ZERO_RETURN);
}

TEST_F(TlsIo, AcceptGivesUpOnSilentOrBrokenClients)
{
    // A 300 ms limit on the server handshake of each accept.
    listen_tls(300);
    /* A client that connects and never starts the handshake. */
    client_fd_ = vt::raw_connect_v4(port_, false);
    int error = 0;
    vt::LogCapture cap;
    int64_t start = now_ms();
    EXPECT_EQ(netw_accept_from_ex(listener_, 0, 0, 2000, &error), nullptr);
    int64_t took = now_ms() - start;
    // 290 allows 10 ms slack below the 300 ms limit; under 1000 shows the accept does not wait for
    // its own 2000 ms limit.
    EXPECT_GE(took, 290);
    EXPECT_LT(took, 1000);
    EXPECT_EQ(error, ETIMEDOUT);
    EXPECT_TRUE(cap.contains("TLS handshake timeout (300 ms) from 127.0.0.1:"));
    close(client_fd_);

    /* A client that speaks plain HTTP: a protocol error, at once. */
    client_fd_ = vt::raw_connect_v4(port_, false);
    const char *plain = "GET / HTTP/1.0\r\n\r\n";
    // Plain HTTP bytes are not a TLS hello, so the handshake can fail as soon as they arrive.
    ASSERT_EQ(write(client_fd_, plain, strlen(plain)), (ssize_t)strlen(plain));
    start = now_ms();
    EXPECT_EQ(netw_accept_from_ex(listener_, 0, 0, 2000, &error), nullptr);
    // Under 250 ms, below the 300 ms limit, shows the failure came from the bytes and not from the
    // time-out.
    EXPECT_LT(now_ms() - start, 250);
    EXPECT_EQ(error, EPROTO);
    close(client_fd_);

    /* Without a limit the handshake is one blocking call; a broken client still ends it. */
    netw_setsockopt(listener_, NETW_OPT_TLS_ACCEPT_TIMEOUT, 0);
    client_fd_ = vt::raw_connect_v4(port_, false);
    ASSERT_EQ(write(client_fd_, plain, strlen(plain)), (ssize_t)strlen(plain));
    // Cleared so the check below sees only what this accept logged.
    cap.clear();
    EXPECT_EQ(netw_accept_from_ex(listener_, 0, 0, 2000, &error), nullptr);
    EXPECT_TRUE(cap.contains("SSL error on "));
    /* The listener itself carries on. */
    EXPECT_EQ(listener_->state, NETW_RUN);
}
