/*
 * Runs the proxy client's tunnel calls against real proxy peers and against scripted sockets,
 * checking the bytes exchanged, the log lines and the descriptors left open. SetUp starts a
 * greet-and-echo target for each test. url() builds a proxy URL, which Cfg parses and frees at the
 * end of its scope. A tunnel counts as working once the target's greeting and one echoed line pass
 * through it. SetUpTestSuite calls kp_ignore_sigpipe and creates one test PKI, which the TLS cases
 * share through g_pki. Scripted peers record what the client sent, so whole requests can be
 * compared byte for byte.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "k_network.h"
#include "k_platform.h"
#include "k_proxy.h"
#include "log_capture.h"
#include "peers_proxy.h"
#include "peers_tls.h"
#include "quiet_peers.h"
#include "test_env.h"

namespace {

/* A parsed proxy URL released at the end of the scope. */
struct Cfg {
    K_PROXY_CFG *p;
    // The destructor frees p through its address, so each Cfg is kept to one scope and never
    // copied.
    explicit Cfg(const std::string &url) : p(k_proxy_cfg_parse(url.c_str())) {}
    ~Cfg() { k_proxy_cfg_free(&p); }
};

std::string url(const char *scheme, const std::string &userinfo, int port, const char *host = "127.0.0.1")
{
    return std::string(scheme) + "://" + userinfo + (userinfo.empty() ? "" : "@") + host + ":" + std::to_string(port);
}

/* Reads from a tunnel socket with a bound. */
std::string read_n(int fd, size_t n) { return vt::read_exactly(fd, n, 5000); }

/* The greeting of the target, then one echoed line: proves the tunnel starts at the target's first byte
 * and carries bytes both ways. */
void expect_greeting_and_echo(int fd)
{
    ASSERT_GE(fd, 0);
    // The lengths match the texts exactly: six bytes for HELLO plus its newline and nine for the
    // echoed line. A target byte eaten by the proxy handshake, or a stray byte left ahead of it,
    // would therefore change the text that is read.
    EXPECT_EQ(read_n(fd, 6), "HELLO\n");
    ASSERT_TRUE(vt::send_text(fd, "ping 123\n"));
    EXPECT_EQ(read_n(fd, 9), "ping 123\n");
}

/* Waits until the process holds `want` descriptors again (a relay thread closes its own asynchronously). */
bool fd_count_returns_to(int want, int timeout_ms)
{
    // The deadline is kept in nanoseconds. The cast comes before the multiply because 10000 ms is
    // 10^10 ns, which does not fit in an int.
    int64_t end = kp_monotonic_ns() + (int64_t)timeout_ms * 1000000;
    while (kp_monotonic_ns() < end) {
        // The test passes when the count is at or below the baseline, not only when it is equal to
        // it, so descriptors that other code closes meanwhile do not fail it.
        if (vt::open_fd_count() <= want)
            return true;
        // Polls every 10 ms until the deadline passes.
        kp_sleep_ns(10000000);
    }
    return false;
}

// Created once for the whole suite and released after its last test. The TLS proxy and TLS target
// cases read the CA, certificate and key from it.
std::unique_ptr<vt::TestPki> g_pki;

class ProxyTunnel : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Called before any peer starts, so the rest of the suite runs with it in effect.
        kp_ignore_sigpipe();
        g_pki = std::make_unique<vt::TestPki>();
        ASSERT_EQ(g_pki->create(), "");
    }
    static void TearDownTestSuite() { g_pki.reset(); }
    void SetUp() override
    {
        ASSERT_TRUE(g_pki) << "certificates could not be made";
        // A fresh target is started for each test. It runs greet_and_echo on every connection, and
        // tests reach it through target_.port().
        ASSERT_EQ(target_.start(vt::greet_and_echo), "");
    }
    vt::ScriptedPeer target_;
};

} // namespace

TEST_F(ProxyTunnel, HttpConnectThroughTinyproxy)
{
    vt::TinyproxyPeer open_proxy;
    ASSERT_EQ(open_proxy.start(), "");
    Cfg cfg(url("http", "", open_proxy.port()));
    int fd = k_proxy_connect_tunnel(cfg.p, "127.0.0.1", target_.port());
    expect_greeting_and_echo(fd);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0); /* handed over blocking */
    // Besides being blocking, the socket handed back must carry close-on-exec, whatever flags the
    // client used while it talked to the proxy.
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    close(fd);
}

TEST_F(ProxyTunnel, HttpConnectBasicAuth)
{
    vt::TinyproxyPeer proxy;
    ASSERT_EQ(proxy.start("alice", "s3cret"), "");
    struct {
        const char *userinfo;
        bool ok;
        const char *status; /* tinyproxy asks for credentials with 407 and refuses wrong ones with 401 */
    } cases[] = {{"alice:s3cret", true, nullptr},
                 {"", false, "HTTP/1.0 407"},
                 {"alice:wrong", false, "HTTP/1.0 401"},
                 {"alice", false, "HTTP/1.0 401"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.userinfo);
        // A fresh capture and config in each round keep one case's log line from satisfying
        // another case's check.
        vt::LogCapture log;
        Cfg cfg(url("http", c.userinfo, proxy.port()));
        int fd = k_proxy_connect_tunnel(cfg.p, "127.0.0.1", target_.port());
        if (c.ok) {
            expect_greeting_and_echo(fd);
            close(fd);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_TRUE(log.contains(std::string("k_proxy_connect_tunnel: proxy rejected CONNECT: ") + c.status))
                << log.text();
        }
        // This is checked on success as well as on failure: no log line may contain the password.
        EXPECT_FALSE(log.contains("s3cret")) << log.text();
        EXPECT_FALSE(log.contains("YWxpY2U6czNjcmV0")) << log.text(); /* nor its Base64 form */
    }
}

TEST_F(ProxyTunnel, HttpsTargetThroughAConnectTunnel)
{
    vt::TlsServerPeer https;
    ASSERT_EQ(https.start(g_pki->server_cert, g_pki->server_key), "");
    vt::TinyproxyPeer proxy;
    ASSERT_EQ(proxy.start(), "");
    Cfg cfg(url("http", "", proxy.port()));
    // The proxy only relays bytes here. The TLS session runs end to end between the adopted socket
    // and the target, and the target is verified as localhost against the test CA.
    int fd = k_proxy_connect_tunnel(cfg.p, "localhost", https.port());
    ASSERT_GE(fd, 0);
    NETWORK *n = nullptr;
    ASSERT_EQ(netw_ssl_adopt_client_fd(&n, fd, "", https.port_text().c_str()), 1);
    ASSERT_EQ(netw_ssl_set_ca(n, g_pki->ca_cert.c_str(), nullptr), 1);
    netw_setsockopt(n, SO_RCVTIMEO, 5000);
    ASSERT_EQ(netw_ssl_do_handshake(n, "localhost"), 1);
    char req[] = "GET / HTTP/1.0\r\n\r\n";
    // sizeof req counts the terminating NUL, so subtracting one sends exactly the 18 bytes of the
    // request.
    ASSERT_EQ(send_ssl_data(n, req, sizeof req - 1), (int64_t)(sizeof req - 1));
    char buf[64];
    // Reads at most 15 bytes, the length of the expected status line. A result of zero or less
    // becomes an empty string, so the comparison fails instead of building a string from a
    // negative length.
    int64_t got = recv_ssl_data_once(n, buf, 15);
    EXPECT_EQ(std::string(buf, got > 0 ? (size_t)got : 0), "HTTP/1.0 200 ok");
    netw_close(&n);
}

TEST_F(ProxyTunnel, Socks5ThroughMicrosocks)
{
    vt::MicrosocksPeer open_proxy;
    ASSERT_EQ(open_proxy.start(), "");
    {
        // First a proxy that needs no login, reached without any credentials.
        Cfg cfg(url("socks5", "", open_proxy.port()));
        int fd = k_proxy_connect_socks5(cfg.p, "127.0.0.1", target_.port());
        expect_greeting_and_echo(fd);
        close(fd);
    }
    {
        /* Credentials offered to a proxy that needs none: it picks "no authentication". */
        Cfg cfg(url("socks5", "bob:pw", open_proxy.port()));
        int fd = k_proxy_connect_socks5(cfg.p, "localhost", target_.port());
        expect_greeting_and_echo(fd);
        close(fd);
    }
    vt::MicrosocksPeer proxy;
    ASSERT_EQ(proxy.start("alice", "s3cret"), "");
    struct {
        const char *userinfo;
        bool ok;
        const char *log;
    } cases[] = {{"alice:s3cret", true, nullptr},
                 {"alice:wrong", false, "k_proxy_connect_socks5: auth rejected"},
                 {"", false, "k_proxy_connect_socks5: no acceptable method"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.userinfo);
        vt::LogCapture log;
        Cfg cfg(url("socks5", c.userinfo, proxy.port()));
        int fd = k_proxy_connect_socks5(cfg.p, "127.0.0.1", target_.port());
        if (c.ok) {
            expect_greeting_and_echo(fd);
            close(fd);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_TRUE(log.contains(c.log)) << log.text();
            // Every refusal also logs the general handshake failure line, next to the specific
            // reason.
            EXPECT_TRUE(log.contains("k_proxy_connect_socks5: handshake failed")) << log.text();
        }
        EXPECT_FALSE(log.contains("s3cret")) << log.text();
    }
}

TEST_F(ProxyTunnel, TlsProxyVerifiedBeforeCredentials)
{
    vt::TinyproxyPeer inner;
    ASSERT_EQ(inner.start("alice", "s3cret"), "");
    vt::StunnelPeer tls_proxy;
    // The TLS peer uses the test server certificate and forwards to the authenticating inner
    // proxy. The credentials therefore travel only inside a TLS session that was verified first.
    ASSERT_EQ(tls_proxy.start(g_pki->server_cert, g_pki->server_key, inner.port()), "");
    const char *ca[] = {g_pki->ca_cert.c_str()};
    struct {
        const char *what;
        const char *host;
        bool with_ca;
        int verify;
        bool ok;
    } cases[] = {
        {"trusted through a CA file", "localhost", true, 1, true},
        {"by address", "127.0.0.1", true, 1, true},
        {"unknown CA refused by default", "localhost", false, 1, false},
        {"verification switched off by the caller", "localhost", false, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        vt::LogCapture log;
        Cfg cfg(url("https", "alice:s3cret", tls_proxy.port(), c.host));
        K_PROXY_OPTS o;
        k_proxy_opts_init(&o);
        // A tls_verify of 0 accepts the proxy's certificate with no CA given. A value of 1 without
        // a CA file relies on the default trust, which refuses this certificate.
        o.tls_verify = c.verify;
        if (c.with_ca) {
            o.ca_files = ca;
            o.ca_count = 1;
        }
        int fd = k_proxy_connect_tunnel_ssl_ex(cfg.p, "127.0.0.1", target_.port(), &o);
        if (c.ok) {
            expect_greeting_and_echo(fd);
            close(fd);
        } else {
            EXPECT_EQ(fd, -1);
            // The failure names the proxy's host and port as written in the URL, here localhost.
            EXPECT_TRUE(log.contains("TLS handshake to proxy localhost:" + std::to_string(tls_proxy.port()) + " failed"))
                << log.text();
            EXPECT_TRUE(log.contains("certificate verify failed")) << log.text();
        }
        // Even when the handshake fails, and the credentials were therefore never sent, the
        // password must stay out of the log.
        EXPECT_FALSE(log.contains("s3cret")) << log.text();
    }
    /* Without options the default trust decides: this private CA is not in it. */
    Cfg cfg(url("https", "alice:s3cret", tls_proxy.port(), "localhost"));
    EXPECT_EQ(k_proxy_connect_tunnel_ssl(cfg.p, "127.0.0.1", target_.port()), -1);
}

TEST_F(ProxyTunnel, TlsProxyCarriesATlsTargetAndEndsWithItsSocket)
{
    vt::TlsServerPeer https;
    ASSERT_EQ(https.start(g_pki->server_cert, g_pki->server_key), "");
    vt::TinyproxyPeer inner;
    ASSERT_EQ(inner.start(), "");
    vt::StunnelPeer tls_proxy;
    ASSERT_EQ(tls_proxy.start(g_pki->server_cert, g_pki->server_key, inner.port()), "");
    const char *ca[] = {g_pki->ca_cert.c_str()};
    K_PROXY_OPTS o;
    k_proxy_opts_init(&o);
    o.ca_files = ca;
    o.ca_count = 1;
    Cfg cfg(url("https", "", tls_proxy.port(), "localhost"));

    // The baseline is taken before the call because a TLS proxy tunnel brings a relay with
    // descriptors of its own. These must all be released once the caller closes its end.
    int before = vt::open_fd_count();
    int fd = k_proxy_connect_tunnel_ssl_ex(cfg.p, "localhost", https.port(), &o);
    ASSERT_GE(fd, 0);
    /* TLS to the target inside TLS to the proxy, used exactly like a plain tunnel's socket. */
    NETWORK *n = nullptr;
    ASSERT_EQ(netw_ssl_adopt_client_fd(&n, fd, "", https.port_text().c_str()), 1);
    ASSERT_EQ(netw_ssl_set_ca(n, g_pki->ca_cert.c_str(), nullptr), 1);
    netw_setsockopt(n, SO_RCVTIMEO, 5000);
    ASSERT_EQ(netw_ssl_do_handshake(n, "localhost"), 1);
    char req[] = "GET / HTTP/1.0\r\n\r\n";
    ASSERT_EQ(send_ssl_data(n, req, sizeof req - 1), (int64_t)(sizeof req - 1));
    std::string page;
    char buf[4096];
    int64_t got;
    // Reads until the target closes or an error occurs. The page must pass 200 bytes, which shows
    // the relay carried more than the status line.
    while ((got = recv_ssl_data_once(n, buf, sizeof buf)) > 0)
        page.append(buf, (size_t)got);
    EXPECT_EQ(page.substr(0, 15), "HTTP/1.0 200 ok");
    EXPECT_GT(page.size(), 200u);
    netw_close(&n);
    /* The relay closes the proxy connection and its own end once the caller's socket is gone. */
    EXPECT_TRUE(fd_count_returns_to(before, 10000)) << vt::open_fd_count() << " descriptors, " << before << " before";
}

TEST_F(ProxyTunnel, TlsProxyTunnelCancelledByShutdown)
{
    vt::ScriptedPeer silent_target;
    // This target only reads, for up to 30 s, and never writes, so the reader below blocks until
    // the shutdown.
    ASSERT_EQ(silent_target.start([](int fd) { vt::read_to_close(fd, 30000); }), "");
    vt::TinyproxyPeer inner;
    ASSERT_EQ(inner.start(), "");
    vt::StunnelPeer tls_proxy;
    ASSERT_EQ(tls_proxy.start(g_pki->server_cert, g_pki->server_key, inner.port()), "");
    K_PROXY_OPTS o;
    k_proxy_opts_init(&o);
    o.tls_verify = 0;
    Cfg cfg(url("https", "", tls_proxy.port(), "localhost"));
    int before = vt::open_fd_count();
    int fd = k_proxy_connect_tunnel_ssl_ex(cfg.p, "127.0.0.1", silent_target.port(), &o);
    ASSERT_GE(fd, 0);
    /* A reader blocked on the tunnel wakes when another thread shuts the socket down, as a cancel does. */
    std::thread canceller([fd] {
        // The shutdown comes 200 ms later, while recv is already waiting.
        kp_sleep_ns(200000000);
        shutdown(fd, SHUT_RDWR);
    });
    int64_t t0 = kp_monotonic_ns();
    char c;
    // After a shutdown, recv returns 0 (end of stream). The 10 s bound shows that the shutdown
    // ended the wait and not the target's 30 s hold.
    EXPECT_EQ(recv(fd, &c, 1, 0), 0);
    EXPECT_LT((kp_monotonic_ns() - t0) / 1000000, 10000);
    canceller.join();
    close(fd);
    // The relay must notice the shut-down socket and close its own descriptors as well.
    EXPECT_TRUE(fd_count_returns_to(before, 10000));
}

using TunnelFn = int (*)(const K_PROXY_CFG *, const char *, int, const K_PROXY_OPTS *);

/* The watch holds the socket to the proxy from its connect until the tunnel call returns, whatever the
 * outcome: shut down from another thread it ends the connect or the wait for the proxy at once; refused it
 * abandons the tunnel; once the tunnel stands the socket handed back is the caller's. */
TEST_F(ProxyTunnel, TheWatchHoldsTheSocketToTheProxyUntilTheTunnelStands)
{
    // A SilentAddress never answers a connect. A HoldingServer accepts connections and never
    // replies.
    vt::SilentAddress silent;
    vt::HoldingServer quiet;
    struct {
        const char *scheme;
        TunnelFn fn;
    } kinds[] = {
        {"http", k_proxy_connect_tunnel_ex},
        {"https", k_proxy_connect_tunnel_ssl_ex},
        {"socks5", k_proxy_connect_socks5_ex},
    };
    K_PROXY_OPTS o;
    k_proxy_opts_init(&o);
    // Timeouts of 60 s mean that only the shutdown can end each call within the 3 s checked below.
    o.connect_timeout_ms = 60000;
    o.io_timeout_ms = 60000;
    o.tls_verify = 0;
    for (const auto &k : kinds) {
        /* Shut down while connecting to an address that never answers, and while the proxy says nothing. */
        for (bool connecting : {true, false}) {
            SCOPED_TRACE(std::string(k.scheme) + (connecting ? ", connecting" : ", proxy silent"));
            const int port = connecting ? silent.listener.port : quiet.port();
            // These are baselines. The stopper waits for a new SYN, or for bytes beyond these
            // counts, so it knows the client has reached the step that is to be interrupted.
            const int syn_before = vt::syn_sent_to(port);
            const size_t heard_before = quiet.received();
            vt::RecordingWatch w;
            NETW_SOCKET_WATCH watch = w.get();
            o.watch = &watch;
            std::atomic<int> shut{-1};
            std::atomic<int64_t> shut_at{0};
            std::thread stopper([&] {
                // The stopper gives up after 10 s. shut then stays -1 if the watch never held a
                // socket, and the ASSERT below fails.
                const int64_t give_up = kp_monotonic_ns() + 10000 * 1000000LL;
                while (kp_monotonic_ns() < give_up &&
                       !(w.held.load() >= 0 &&
                         (connecting ? vt::syn_sent_to(port) > syn_before : quiet.received() > heard_before)))
                    kp_sleep_ns(2000000);
                shut_at = kp_monotonic_ns();
                // held is the socket the watch has at that moment, or -1 when it has none.
                // Shutting that socket down is what has to end the call.
                shut = w.held.load();
                if (shut >= 0)
                    shutdown(shut, SHUT_RDWR);
            });
            Cfg cfg(url(k.scheme, "", port));
            EXPECT_EQ(k.fn(cfg.p, "target.test", 443, &o), -1);
            const int64_t ended = kp_monotonic_ns();
            stopper.join();
            ASSERT_GE(shut.load(), 0);
            // The call must end within 3 s of the shutdown.
            EXPECT_LT((ended - shut_at.load()) / 1000000, 3000);
            // The watch is told exactly twice: first the socket when it is taken, then -1 when it
            // is let go.
            EXPECT_EQ(w.log(), (std::vector<int>{shut.load(), -1}));
        }
        /* A watch that refuses the socket: the proxy hears nothing. */
        {
            SCOPED_TRACE(std::string(k.scheme) + ", refused");
            vt::RecordingWatch w;
            w.refuse = true;
            NETW_SOCKET_WATCH watch = w.get();
            o.watch = &watch;
            const size_t heard_before = quiet.received();
            Cfg cfg(url(k.scheme, "", quiet.port()));
            EXPECT_EQ(k.fn(cfg.p, "target.test", 443, &o), -1);
            std::vector<int> told = w.log();
            // A refused socket is still reported and then released, in the same two steps as an
            // accepted one.
            ASSERT_EQ(told.size(), 2u);
            EXPECT_GE(told[0], 0);
            EXPECT_EQ(told[1], -1);
            kp_sleep_ns(50 * 1000000); /* time for a stray byte to arrive, were one sent */
            // The stray-byte check compares with the count from before this call.
            EXPECT_EQ(quiet.received(), heard_before);
        }
    }
    /* Tunnels that stand: the watch lets the socket go before it is handed back, and the tunnel works. */
    vt::TinyproxyPeer tinyproxy;
    ASSERT_EQ(tinyproxy.start(), "");
    vt::MicrosocksPeer microsocks;
    ASSERT_EQ(microsocks.start(), "");
    vt::StunnelPeer tls_proxy;
    ASSERT_EQ(tls_proxy.start(g_pki->server_cert, g_pki->server_key, tinyproxy.port()), "");
    // The ports are in the same order as kinds (http, https, socks5), so i picks the matching
    // proxy for each tunnel function.
    const int ports[] = {tinyproxy.port(), tls_proxy.port(), microsocks.port()};
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(std::string(kinds[i].scheme) + ", standing");
        vt::RecordingWatch w;
        NETW_SOCKET_WATCH watch = w.get();
        o.watch = &watch;
        Cfg cfg(url(kinds[i].scheme, "", ports[i]));
        // Even for tunnels that stand, the watch must have let the socket go before it is
        // returned.
        int fd = kinds[i].fn(cfg.p, "127.0.0.1", target_.port(), &o);
        std::vector<int> told = w.log();
        ASSERT_EQ(told.size(), 2u);
        EXPECT_GE(told[0], 0);
        EXPECT_EQ(told[1], -1);
        /* In clear the tunnel is the proxy's socket itself; through a TLS proxy it is the relay's end. */
        if (i == 1)
            EXPECT_NE(fd, told[0]);
        else
            EXPECT_EQ(fd, told[0]);
        expect_greeting_and_echo(fd);
        close(fd);
    }
}

/* ---- scripted proxies: what real proxies do only now and then ---- */

TEST_F(ProxyTunnel, ConnectReplyIsReadToItsBlankLineAndNoFurther)
{
    struct {
        const char *what;
        std::vector<std::string> chunks; /* sent with pauses in between */
        bool ok;
        const char *log;
    } cases[] = {
        {"split across segments", {"HTTP/1.1 200 Connection", " established\r\nX-A: 1\r", "\n\r\nTARGET-BYTES"}, true,
         nullptr},
        {"status without a reason", {"HTTP/1.1 200\r\n\r\nTARGET-BYTES"}, true, nullptr},
        {"any 2xx opens the tunnel", {"HTTP/1.0 204 No Content\r\n\r\nTARGET-BYTES"}, true, nullptr},
        {"bare line ends", {"HTTP/1.1 200 OK\n\nTARGET-BYTES"}, true, nullptr},
        {"refusal mentioning 200", {"HTTP/1.1 403 Forbidden\r\nX-Note: 200 OK elsewhere\r\n\r\n"}, false,
         "proxy rejected CONNECT: HTTP/1.1 403 Forbidden"},
        {"four-digit status", {"HTTP/1.1 2000 OK\r\n\r\n"}, false, "proxy rejected CONNECT: HTTP/1.1 2000 OK"},
        {"not HTTP at all", {"SSH-2.0-x\r\n\r\n"}, false, "proxy rejected CONNECT: SSH-2.0-x"},
        {"closed before answering", {}, false, "k_proxy_connect_tunnel: no response from proxy"},
        {"closed inside the head", {"HTTP/1.1 200 OK\r\nX-A"}, false, "incomplete response from proxy"},
        {"control bytes in a refusal", {"HTTP/1.1 407 \x1b[31mred\r\n\r\n"}, false, "HTTP/1.1 407 ?[31mred"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string request;
        vt::ScriptedPeer proxy;
        ASSERT_EQ(proxy.start([&](int fd) {
            // The scripted proxy reads the whole request head up to its blank line before it sends
            // any chunk, so the request can be compared after stop().
            request = vt::read_until(fd, "\r\n\r\n");
            for (const std::string &chunk : c.chunks) {
                vt::send_text(fd, chunk);
                kp_sleep_ns(30000000);
            }
            // For the cases that open a tunnel, the peer holds the connection until the client
            // closes it, so TARGET-BYTES is still there to read.
            if (c.ok)
                vt::read_to_close(fd, 30000);
        }),
                  "");
        vt::LogCapture log;
        Cfg cfg(url("http", "u", proxy.port()));
        // An IPv6 literal as the target shows how the request writes the address.
        int fd = k_proxy_connect_tunnel(cfg.p, "::1", 443);
        if (c.ok) {
            ASSERT_GE(fd, 0);
            // Exactly 12 bytes are expected. If the head reader took any byte past the blank line,
            // or left part of the head unread, this text would change.
            EXPECT_EQ(read_n(fd, 12), "TARGET-BYTES");
            close(fd);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_TRUE(log.contains(c.log)) << log.text();
        }
        // Stopping the peer first lets its thread finish writing request before the comparison.
        proxy.stop();
        /* An IPv6 target is bracketed; a user without password sends "u:" (Base64 dTo=). */
        EXPECT_EQ(request, "CONNECT [::1]:443 HTTP/1.1\r\nHost: [::1]:443\r\nProxy-Authorization: Basic dTo=\r\n\r\n");
    }
}

TEST_F(ProxyTunnel, SilentProxiesTimeOut)
{
    vt::ScriptedPeer proxy;
    // This proxy reads for up to 30 s and never answers, so only the client's io_timeout_ms can
    // end each attempt.
    ASSERT_EQ(proxy.start([](int fd) { vt::read_to_close(fd, 30000); }), "");
    K_PROXY_OPTS o;
    k_proxy_opts_init(&o);
    // 300 ms stands in for the 30 s default, so that a timeout is easy to tell apart from any
    // other ending.
    o.io_timeout_ms = 300;
    struct {
        const char *scheme;
        int (*fn)(const K_PROXY_CFG *, const char *, int, const K_PROXY_OPTS *);
        const char *log;
    } cases[] = {
        {"http", k_proxy_connect_tunnel_ex, "k_proxy_connect_tunnel: timed out"},
        {"https", k_proxy_connect_tunnel_ssl_ex, "timed out"},
        {"socks5", k_proxy_connect_socks5_ex, "k_proxy_connect_socks5: timed out"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scheme);
        vt::LogCapture log;
        Cfg cfg(url(c.scheme, "", proxy.port()));
        int64_t t0 = kp_monotonic_ns();
        EXPECT_EQ(c.fn(cfg.p, "target.test", 80, &o), -1);
        int64_t ms = (kp_monotonic_ns() - t0) / 1000000;
        // The lower bound of 250 ms leaves some room below the 300 ms timeout for clock
        // granularity.
        EXPECT_GE(ms, 250);
        EXPECT_LT(ms, 10000); /* far below the 30 s default, with room for a loaded machine */
        EXPECT_TRUE(log.contains(c.log)) << log.text();
    }
}

TEST_F(ProxyTunnel, RefusedProxyConnection)
{
    // The port is checked as free when taken, so the connect is refused.
    int port = vt::free_port(); /* nothing listens there */
    vt::LogCapture log;
    Cfg cfg(url("socks5", "", port));
    EXPECT_EQ(k_proxy_connect_socks5(cfg.p, "h", 80), -1);
    EXPECT_TRUE(log.contains("k_proxy: TCP connect to 127.0.0.1:" + std::to_string(port) + " failed")) << log.text();
    // The .invalid top-level domain is reserved and never resolves, so the lookup itself fails.
    Cfg unknown("http://no-such-host.invalid:3128");
    EXPECT_EQ(k_proxy_connect_tunnel(unknown.p, "h", 80), -1);
    EXPECT_TRUE(log.contains("k_proxy: DNS lookup failed for no-such-host.invalid:3128")) << log.text();
}

TEST_F(ProxyTunnel, Socks5RepliesByteByByteAndEveryAddressType)
{
    struct {
        const char *what;
        std::string connect_reply;
        bool ok;
        const char *log;
    } cases[] = {
        {"IPv4 bound address", std::string("\x05\x00\x00\x01\x7f\x00\x00\x01\x1f\x90", 10), true, nullptr},
        {"IPv6 bound address", std::string("\x05\x00\x00\x04", 4) + std::string(16, '\x01') + "\x1f\x90", true,
         nullptr},
        {"domain bound address", std::string("\x05\x00\x00\x03\x0bproxy.local\x1f\x90", 18), true, nullptr},
        {"connection refused", std::string("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10), false,
         "k_proxy_connect_socks5: connect failed, reply=05"},
        {"unknown address type", std::string("\x05\x00\x00\x09\x00\x00", 6), false, "unknown address type"},
        {"short reply then close", std::string("\x05\x00\x00", 3), false, "connection closed by the proxy"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string seen;
        vt::ScriptedPeer proxy;
        ASSERT_EQ(proxy.start([&](int fd) {
            // The scripted proxy checks each client message by reading exactly its length and
            // answering before the next is sent.
            seen = vt::read_exactly(fd, 4);                 // greeting with credentials
            vt::send_text(fd, std::string("\x05\x02", 2));  // user/password
            seen += vt::read_exactly(fd, 1 + 1 + 1 + 1 + 2); // 01, 1, "u", 2, "pw"
            vt::send_text(fd, std::string("\x01\x00", 2));
            // The connect request is 4 bytes of header, 1 length byte, the 11 bytes of target.test
            // and 2 bytes of port: 18 in all.
            seen += vt::read_exactly(fd, 4 + 1 + 11 + 2);
            // The reply is sent one byte at a time, 2 ms apart, with TARGET appended on success.
            // The client therefore has to read exactly the reply's length for its address type,
            // and no further.
            for (char b : c.connect_reply + (c.ok ? "TARGET" : "")) {
                vt::send_text(fd, std::string(1, b));
                kp_sleep_ns(2000000);
            }
            if (c.ok)
                vt::read_to_close(fd, 30000);
        }),
                  "");
        vt::LogCapture log;
        Cfg cfg(url("socks5", "u:pw", proxy.port()));
        int fd = k_proxy_connect_socks5(cfg.p, "target.test", 8080);
        if (c.ok) {
            ASSERT_GE(fd, 0);
            EXPECT_EQ(read_n(fd, 6), "TARGET");
            close(fd);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_TRUE(log.contains(c.log)) << log.text();
            EXPECT_TRUE(log.contains("k_proxy_connect_socks5: handshake failed")) << log.text();
        }
        proxy.stop();
        // 28 bytes are expected: the 4-byte greeting, the 6-byte login for u and pw, and the
        // 18-byte connect request. Any extra or missing field would change the total.
        EXPECT_EQ(seen, std::string("\x05\x02\x00\x02"
                                    "\x01\x01u\x02pw"
                                    "\x05\x01\x00\x03\x0btarget.test\x1f\x90",
                                    4 + 6 + 18));
    }
}

TEST_F(ProxyTunnel, Socks5MethodRefusals)
{
    struct {
        const char *what;
        const char *userinfo;
        std::string method_reply;
        const char *log;
    } cases[] = {
        {"no acceptable method", "u:pw", std::string("\x05\xff", 2), "no acceptable method"},
        {"password asked although none was given", "", std::string("\x05\x02", 2), "no acceptable method"},
        {"not SOCKS5", "", std::string("\x04\x00", 2), "not a SOCKS5 proxy"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string greeting;
        vt::ScriptedPeer proxy;
        ASSERT_EQ(proxy.start([&](int fd) {
            // The greeting is read as 4 bytes when credentials are given and 3 without, matching
            // the expectation checked after stop().
            greeting = vt::read_exactly(fd, *c.userinfo ? 4 : 3);
            vt::send_text(fd, c.method_reply);
            vt::read_to_close(fd, 30000);
        }),
                  "");
        vt::LogCapture log;
        Cfg cfg(url("socks5", c.userinfo, proxy.port()));
        EXPECT_EQ(k_proxy_connect_socks5(cfg.p, "h", 80), -1);
        EXPECT_TRUE(log.contains(c.log)) << log.text();
        proxy.stop();
        EXPECT_EQ(greeting, *c.userinfo ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3));
    }
}

TEST_F(ProxyTunnel, OversizedFieldsAreRefusedBeforeSending)
{
    vt::ScriptedPeer proxy;
    std::string received;
    ASSERT_EQ(proxy.start([&](int fd) {
        // A 2 s bound on the greeting means that a client sending nothing still lets the peer go
        // on to read until close.
        std::string greeting = vt::read_exactly(fd, 3, 2000);
        received += greeting;
        if (!greeting.empty())
            vt::send_text(fd, std::string("\x05\x00", 2));
        received += vt::read_to_close(fd, 30000);
    }),
              "");
    vt::LogCapture log;
    Cfg socks(url("socks5", "", proxy.port()));
    std::string host256(256, 'a');
    // 256 bytes is one more than a SOCKS5 request's one-byte length field can express, so the
    // client stops after the greeting.
    EXPECT_EQ(k_proxy_connect_socks5(socks.p, host256.c_str(), 80), -1);
    EXPECT_TRUE(log.contains("target host longer than 255 bytes")) << log.text();

    /* A CONNECT request that does not fit is refused whole, without even connecting. */
    Cfg http(url("http", "u:" + std::string(1500, 'p'), proxy.port()));
    int accepted = proxy.accepted();
    EXPECT_EQ(k_proxy_connect_tunnel(http.p, std::string(600, 'h').c_str(), 80), -1);
    EXPECT_TRUE(log.contains("does not fit 2048 bytes")) << log.text();
    kp_sleep_ns(50000000);
    // No new connection was accepted, which shows that the size check comes before the TCP
    // connect.
    EXPECT_EQ(proxy.accepted(), accepted);
    proxy.stop();
    // All the peer saw over both calls was the SOCKS greeting: neither the oversized connect
    // request nor anything from the HTTP attempt.
    EXPECT_EQ(received, std::string("\x05\x01\x00", 3)); /* the greeting and nothing after it */
}
