/*
 * Tests the client side of TLS against vt::TlsServerPeer servers on loopback (which answer a GET
 * like `openssl s_server -www`, per get_status_page), and against raw listeners that stay silent
 * or hang up. Each test follows one order: netw_ssl_connect_client or netw_ssl_connect_client_to
 * opens TCP with a context but no session, the optional settings netw_ssl_set_verify,
 * netw_ssl_set_ca and netw_ssl_set_client_cert change that context, then netw_ssl_do_handshake
 * (bounded only by SO_RCVTIMEO) or netw_ssl_do_handshake_to (bounded by its own limit) makes the
 * session, and netw_close ends it. A failed handshake leaves a ring entry "SSL handshake failed
 * for host:port: reason". The certificates in g_pki are built once per suite and shared by every
 * test.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <thread>

#include "k_network.h"
#include "k_platform.h"
#include "log_capture.h"
#include "peers_tls.h"

namespace {

// Created in SetUpTestSuite and released in TearDownTestSuite; every test reads its file paths.
std::unique_ptr<vt::TestPki> g_pki;

class TlsClient : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Called once, before any test writes to a server that may already have closed its end.
        kp_ignore_sigpipe();
        g_pki = std::make_unique<vt::TestPki>();
        std::string err = g_pki->create();
        ASSERT_EQ(err, "");
    }
    static void TearDownTestSuite() { g_pki.reset(); }
    // Stops each test at once when the suite-wide certificate set is missing.
    void SetUp() override { ASSERT_TRUE(g_pki) << "certificates could not be made"; }

    // Joins every ring entry, oldest index first, one per line; a null network gives "". It is
    // used as the failure message, so a mismatch shows the whole ring.
    static std::string ring(NETWORK *n)
    {
        std::string all;
        for (int i = 0; n && i < netw_get_error_count(n); i++)
            all += std::string(netw_get_error(n, i)) + "\n";
        return all;
    }
};

/* Sends a request to `openssl s_server -www` over the session and returns what came back first. */
std::string get_status_page(NETWORK *n)
{
    char req[] = "GET / HTTP/1.0\r\n\r\n";
    // sizeof req - 1 leaves out the terminating NUL, so exactly 18 bytes go out and the full count
    // must come back.
    if (send_ssl_data(n, req, sizeof req - 1) != (int64_t)(sizeof req - 1))
        return "<send failed>";
    char buf[256];
    // One read only, at most 255 bytes; a result of 0 or below becomes "<recv N>" so the code
    // itself shows in the failed comparison.
    int64_t got = recv_ssl_data_once(n, buf, sizeof buf - 1);
    return got > 0 ? std::string(buf, (size_t)got) : "<recv " + std::to_string(got) + ">";
}

// kDefault makes the row skip netw_ssl_set_verify, so it checks what a fresh context does.
enum Verify { kDefault = -1, kOff = 0, kOn = 1 };

struct HandshakeCase {
    const char *what;
    // Pointers to members of vt::TestPki choose which certificate and key the row's server
    // presents; the certificate path also keys the shared server map.
    std::string vt::TestPki::*cert;
    std::string vt::TestPki::*key;
    Verify verify;
    bool private_ca;      /* load the private CA with netw_ssl_set_ca */
    const char *name;     /* server name handed to the handshake, nullptr for none */
    bool ok;
    const char *reason;   /* part of the ring text on failure */
};

const HandshakeCase kHandshakes[] = {
    {"verification is on by default", &vt::TestPki::self_cert, &vt::TestPki::self_key, kDefault, true, "localhost",
     false, "certificate verify failed"},
    {"self-signed accepted only when verification is off", &vt::TestPki::self_cert, &vt::TestPki::self_key, kOff,
     false, "localhost", true, nullptr},
    {"private CA unknown to the system store", &vt::TestPki::server_cert, &vt::TestPki::server_key, kOn, false,
     "localhost", false, "certificate verify failed"},
    {"private CA through a CA file", &vt::TestPki::server_cert, &vt::TestPki::server_key, kOn, true, "localhost",
     true, nullptr},
    {"certificate for another name", &vt::TestPki::other_cert, &vt::TestPki::other_key, kDefault, true, "localhost",
     false, "hostname mismatch"},
    {"another name with verification off", &vt::TestPki::other_cert, &vt::TestPki::other_key, kOff, false,
     "localhost", true, nullptr},
    {"IPv4 literal against an IP SAN", &vt::TestPki::server_cert, &vt::TestPki::server_key, kOn, true, "127.0.0.1",
     true, nullptr},
    {"IPv6 literal against an IP SAN", &vt::TestPki::server_cert, &vt::TestPki::server_key, kOn, true, "::1", true,
     nullptr},
    {"address the certificate does not list", &vt::TestPki::server_cert, &vt::TestPki::server_key, kOn, true,
     "127.0.0.2", false, "IP address mismatch"},
    {"a name is not an address", &vt::TestPki::other_cert, &vt::TestPki::other_key, kOn, true, "127.0.0.1", false,
     "IP address mismatch"},
    {"whole-label wildcard", &vt::TestPki::wild_cert, &vt::TestPki::wild_key, kOn, true, "a.wild.test", true,
     nullptr},
    {"wildcard covers one label only", &vt::TestPki::wild_cert, &vt::TestPki::wild_key, kOn, true, "a.b.wild.test",
     false, "hostname mismatch"},
    {"partial wildcard refused", &vt::TestPki::wild_cert, &vt::TestPki::wild_key, kOn, true, "foo.part.test", false,
     "hostname mismatch"},
    {"no name: the chain alone is checked", &vt::TestPki::other_cert, &vt::TestPki::other_key, kOn, true, nullptr,
     true, nullptr},
    {"no name: an untrusted chain still fails", &vt::TestPki::self_cert, &vt::TestPki::self_key, kOn, true, nullptr,
     false, "certificate verify failed"},
};

} // namespace

TEST_F(TlsClient, HandshakeVerificationTable)
{
    /* One server per certificate, shared by the rows that use it. Every row is run with the blocking handshake
     * and with the bounded one, which steps on a non-blocking socket: both decide alike. */
    std::map<std::string, std::unique_ptr<vt::TlsServerPeer>> servers;
    for (const HandshakeCase &c : kHandshakes) {
        for (int bound : {0, 5000}) {
            SCOPED_TRACE(std::string(c.what) + (bound ? ", bounded" : ", blocking"));
            // Rows naming the same certificate path reuse one server, so the fifteen rows start
            // only as many servers as there are distinct certificates.
            auto &slot = servers[(*g_pki).*c.cert];
            if (!slot) {
                slot = std::make_unique<vt::TlsServerPeer>();
                ASSERT_EQ(slot->start((*g_pki).*c.cert, (*g_pki).*c.key), "");
            }
            vt::TlsServerPeer &server = *slot;
            NETWORK *n = nullptr;
            // Connecting leaves a context (n->ctx) but no session (n->ssl stays null until the
            // handshake).
            ASSERT_EQ(netw_ssl_connect_client_to(&n, "127.0.0.1", server.port_text().c_str(), 0, 5000), 1);
            ASSERT_NE(n->ctx, nullptr);
            EXPECT_EQ(n->crypto_algo, NETW_ENCRYPT_OPENSSL);
            EXPECT_EQ(n->ssl, nullptr);
            if (c.verify != kDefault) {
                EXPECT_EQ(netw_ssl_set_verify(n, c.verify), 1);
            }
            if (c.private_ca) {
                EXPECT_EQ(netw_ssl_set_ca(n, g_pki->ca_cert.c_str(), nullptr), 1);
            }
            // The blocking handshake has no limit of its own; the 5000 ms receive time-out keeps a
            // row that goes wrong from hanging the suite.
            if (!bound)
                netw_setsockopt(n, SO_RCVTIMEO, 5000);
            int ok = bound ? netw_ssl_do_handshake_to(n, c.name, bound) : netw_ssl_do_handshake(n, c.name);
            EXPECT_EQ(ok, c.ok ? 1 : 0) << ring(n);
            // A session object exists after the handshake whether it succeeded or not.
            EXPECT_NE(n->ssl, nullptr);
            // The bounded handshake works on a non-blocking socket; whatever the outcome, the
            // socket must be back in blocking mode for the plain send and receive that follow.
            EXPECT_EQ(fcntl(n->link.socket, F_GETFL) & O_NONBLOCK, 0) << "blocking again after the handshake";
            if (c.ok) {
                EXPECT_EQ(get_status_page(n).substr(0, 15), "HTTP/1.0 200 ok");
                EXPECT_EQ(netw_get_error_count(n), 0) << ring(n);
            } else {
                // Prefix every failure carries: host and port of the server, then the reason after
                // ": ".
                std::string expect = "SSL handshake failed for 127.0.0.1:" + server.port_text() + ": ";
                EXPECT_NE(ring(n).find(expect), std::string::npos) << ring(n);
                EXPECT_NE(ring(n).find(c.reason), std::string::npos) << ring(n);
            }
            // netw_close returns 1 and also clears the caller's pointer.
            EXPECT_EQ(netw_close(&n), 1);
            EXPECT_EQ(n, nullptr);
        }
    }
}

TEST_F(TlsClient, SslCertFileAddsToTheDefaultTrust)
{
    vt::TlsServerPeer server;
    ASSERT_EQ(server.start(g_pki->server_cert, g_pki->server_key), "");
    // The variable is set only around the connect and removed before the handshake; the handshake
    // still trusts the private CA, which shows the default trust is read while the context is
    // made.
    setenv("SSL_CERT_FILE", g_pki->ca_cert.c_str(), 1);
    NETWORK *n = nullptr;
    int connected = netw_ssl_connect_client(&n, "127.0.0.1", server.port_text().c_str(), 0);
    unsetenv("SSL_CERT_FILE");
    ASSERT_EQ(connected, 1);
    netw_setsockopt(n, SO_RCVTIMEO, 5000);
    EXPECT_EQ(netw_ssl_do_handshake(n, "localhost"), 1) << ring(n);
    netw_close(&n);
}

TEST_F(TlsClient, ClientCertificateRequiredByTheServer)
{
    vt::TlsServerPeer server;
    // The third argument gives the server a client CA, so it asks for client certificates signed
    // by it.
    ASSERT_EQ(server.start(g_pki->server_cert, g_pki->server_key, g_pki->client_ca_cert), "");
    struct {
        const char *what;
        std::string cert;
        std::string key; /* empty: NULL, the key is read from the certificate file */
        // loads is the expected result of netw_ssl_set_client_cert; served tells whether the
        // server still answers the request with 200.
        bool loads;
        bool served;
        const char *ring_text;
    } cases[] = {
        {"certificate and key", g_pki->client_cert, g_pki->client_key, true, true, nullptr},
        {"one file holding both", g_pki->client_combined, "", true, true, nullptr},
        {"no certificate", "", "", true, false, nullptr},
        {"key of another certificate", g_pki->client_cert, g_pki->client_key_other, false, false,
         "Client certificate and private key do not match"},
        {"encrypted key never prompts", g_pki->client_cert, g_pki->client_key_encrypted, false, false,
         "the key is encrypted"},
        {"certificate file missing", g_pki->dir() + "/missing.crt", g_pki->client_key, false, false,
         "Failed to load client certificate from"},
        {"key file missing", g_pki->client_cert, g_pki->dir() + "/missing.key", false, false,
         "Failed to load client private key from"},
        {"combined file without a key", g_pki->client_cert, "", false, false, "Failed to load client private key from"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        NETWORK *n = nullptr;
        ASSERT_EQ(netw_ssl_connect_client_to(&n, "127.0.0.1", server.port_text().c_str(), 0, 5000), 1);
        ASSERT_EQ(netw_ssl_set_ca(n, g_pki->ca_cert.c_str(), nullptr), 1);
        netw_setsockopt(n, SO_RCVTIMEO, 5000);
        // Rows with no certificate skip the call, so the session goes without any client
        // certificate.
        if (!c.cert.empty()) {
            int r = netw_ssl_set_client_cert(n, c.cert.c_str(), c.key.empty() ? nullptr : c.key.c_str());
            EXPECT_EQ(r, c.loads ? 1 : 0) << ring(n);
            if (c.ring_text) {
                EXPECT_NE(ring(n).find(c.ring_text), std::string::npos) << ring(n);
            }
        }
        // Only rows whose files loaded go on to a handshake; the others are judged by the setter's
        // result and ring text alone.
        if (c.loads) {
            /* With TLS 1.3 the server judges the client's certificate after the client's handshake has
             * finished, so the answer to a request tells whether it was accepted. */
            if (netw_ssl_do_handshake(n, "localhost") == 1) {
                std::string page = get_status_page(n);
                EXPECT_EQ(page.rfind("HTTP/1.0 200 ok", 0) == 0, c.served) << page;
            } else {
                // A handshake that fails counts as the server refusing, so only rows that must not
                // be served may get here.
                EXPECT_FALSE(c.served) << ring(n);
            }
        }
        netw_close(&n);
    }
}

TEST_F(TlsClient, SettingsNeedAContextAndValidFiles)
{
    // A bare network made by netw_new has no context, so each setter and the handshake below must
    // refuse with 0 and log why.
    NETWORK *n = netw_new(0, 0);
    ASSERT_NE(n, nullptr);
    {
        vt::LogCapture log;
        EXPECT_EQ(netw_ssl_set_verify(n, 1), 0);
        EXPECT_EQ(netw_ssl_set_ca(n, g_pki->ca_cert.c_str(), nullptr), 0);
        EXPECT_EQ(netw_ssl_set_client_cert(n, g_pki->client_cert.c_str(), nullptr), 0);
        EXPECT_EQ(netw_ssl_do_handshake(n, "localhost"), 0);
        EXPECT_TRUE(log.contains("if( !(netw->ctx) ) assert")) << log.text();
        EXPECT_TRUE(log.contains("SSL context not initialized, call netw_set_crypto first")) << log.text();
        EXPECT_TRUE(log.contains("netw_ssl_do_handshake: no SSL context")) << log.text();
    }
    // Starting the client side makes the context and installs the TLS send and receive functions.
    EXPECT_EQ(netw_ssl_start_client(n), 1);
    EXPECT_EQ(n->send_fn, &send_ssl_data);
    EXPECT_EQ(n->recv_once_fn, &recv_ssl_data_once);
    {
        vt::LogCapture log;
        // Giving neither a CA file nor a CA path is refused before OpenSSL is asked.
        EXPECT_EQ(netw_ssl_set_ca(n, nullptr, nullptr), 0);
        EXPECT_TRUE(log.contains("At least one of ca_file or ca_path must be specified")) << log.text();
        std::string missing = g_pki->dir() + "/none.pem";
        EXPECT_EQ(netw_ssl_set_ca(n, missing.c_str(), nullptr), 0);
        // The missing path shows as "NULL" in the text; the same text is both logged and stored as
        // ring entry 0.
        std::string want = "Failed to load CA from file=" + missing + " path=NULL";
        EXPECT_TRUE(log.contains(want)) << log.text();
        EXPECT_STREQ(netw_get_error(n, 0), want.c_str());
        // A directory given as the CA path is accepted.
        EXPECT_EQ(netw_ssl_set_ca(n, nullptr, g_pki->dir().c_str()), 1);
        EXPECT_EQ(netw_ssl_set_client_cert(n, nullptr, nullptr), 0);
    }
    // A null network is refused with 0 as well.
    EXPECT_EQ(netw_ssl_set_verify(nullptr, 1), 0);
    netw_close(&n);
}

TEST_F(TlsClient, AdoptedSocketOwnedAndClosedOnce)
{
    vt::TlsServerPeer server;
    ASSERT_EQ(server.start(g_pki->server_cert, g_pki->server_key), "");
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)server.port());
    // Connected by hand, so the socket exists before any NETWORK does and ownership passes in the
    // adopt call.
    ASSERT_EQ(connect(fd, (sockaddr *)&a, sizeof a), 0);

    NETWORK *n = nullptr;
    // The adopted network keeps the caller's descriptor unchanged and is in client mode, so the
    // usual settings and handshake apply.
    ASSERT_EQ(netw_ssl_adopt_client_fd(&n, fd, "127.0.0.1", server.port_text().c_str()), 1);
    EXPECT_EQ(n->link.socket, fd);
    EXPECT_EQ(n->mode, NETW_CLIENT);
    EXPECT_EQ(netw_ssl_set_ca(n, g_pki->ca_cert.c_str(), nullptr), 1);
    netw_setsockopt(n, SO_RCVTIMEO, 5000);
    ASSERT_EQ(netw_ssl_do_handshake(n, "localhost"), 1) << ring(n);
    EXPECT_EQ(get_status_page(n).substr(0, 15), "HTTP/1.0 200 ok");
    netw_close(&n);
    // F_GETFD failing with EBADF proves netw_close closed the adopted descriptor.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);

    /* A refused adoption closes the socket too, so the caller never has to guess. */
    int fd2 = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    NETWORK *other = netw_new(0, 0);
    NETWORK *keep = other;
    // The adoption is refused here, and *other keeps its old value, yet fd2 is closed anyway, so
    // the caller never owns it afterwards.
    EXPECT_EQ(netw_ssl_adopt_client_fd(&other, fd2, "x", "1"), 0);
    EXPECT_EQ(other, keep);
    EXPECT_EQ(fcntl(fd2, F_GETFD), -1);
    netw_close(&other);
    // A negative descriptor is refused, and n, already cleared by netw_close above, stays null.
    EXPECT_EQ(netw_ssl_adopt_client_fd(&n, -1, "x", "1"), 0);
    EXPECT_EQ(n, nullptr);
}

TEST_F(TlsClient, SilentServerTimesOutWithAClearReason)
{
    /* A listener that never accepts: the kernel completes the TCP connect, nobody ever answers the hello. */
    int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Binding loopback port 0 lets the kernel pick a free port, read back with getsockname;
    // without accept the connection waits in the backlog and no hello is ever answered.
    ASSERT_EQ(bind(lfd, (sockaddr *)&a, sizeof a), 0);
    ASSERT_EQ(listen(lfd, 4), 0);
    ASSERT_EQ(getsockname(lfd, (sockaddr *)&a, &len), 0);
    std::string port = std::to_string(ntohs(a.sin_port));

    /* A receive time-out on the socket bounds the blocking handshake; the bounded one needs none. */
    for (bool bounded : {false, true}) {
        SCOPED_TRACE(bounded ? "bounded" : "receive time-out");
        NETWORK *n = nullptr;
        ASSERT_EQ(netw_ssl_connect_client_to(&n, "127.0.0.1", port.c_str(), 0, 2000), 1);
        if (!bounded)
            netw_setsockopt(n, SO_RCVTIMEO, 300);
        int64_t t0 = kp_monotonic_ns();
        EXPECT_EQ(bounded ? netw_ssl_do_handshake_to(n, "localhost", 300) : netw_ssl_do_handshake(n, "localhost"),
                  0);
        int64_t ms = (kp_monotonic_ns() - t0) / 1000000;
        // At least 250 ms shows the handshake really waited for its limit; under 10 s shows it did
        // give up, and the ring names the reason "timed out".
        EXPECT_GE(ms, 250);
        EXPECT_LT(ms, 10000);
        EXPECT_NE(ring(n).find("SSL handshake failed for 127.0.0.1:" + port + ": timed out"), std::string::npos)
            << ring(n);
        netw_close(&n);
    }
    close(lfd);
}

TEST_F(TlsClient, ErrorQueueAsText)
{
    NETWORK *n = netw_new(0, 0);
    ASSERT_EQ(netw_ssl_start_client(n), 1);
    vt::LogCapture log;
    std::string missing = g_pki->dir() + "/none.pem";
    // Loading a missing file puts entries on OpenSSL's error queue for netw_ssl_get_errors to
    // read.
    SSL_CTX_load_verify_locations(n->ctx, missing.c_str(), nullptr);
    // The text comes back allocated and is released with free.
    char *text = netw_ssl_get_errors();
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::string(text), "");
    free(text);
    // Reading the queue empties it, so a second call returns an empty string, not null.
    text = netw_ssl_get_errors(); /* drained */
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    free(text);
    netw_close(&n);
    // netw_init_openssl can still be called once sessions have been made and closed, and returns
    // 1.
    EXPECT_EQ(netw_init_openssl(), 1);
}

TEST_F(TlsClient, PeerThatClosesDuringTheHandshakeAndRefusedConnect)
{
    /* Accepts and closes at once: the handshake fails with a reason, never hangs. */
    int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(lfd, (sockaddr *)&a, sizeof a), 0);
    ASSERT_EQ(listen(lfd, 4), 0);
    ASSERT_EQ(getsockname(lfd, (sockaddr *)&a, &len), 0);
    std::string port = std::to_string(ntohs(a.sin_port));
    // Accepts one connection and closes it at once, so the client's hello meets a closed peer
    // instead of silence.
    std::thread closer([lfd] {
        int c = accept(lfd, nullptr, nullptr);
        if (c >= 0)
            close(c);
    });
    NETWORK *n = nullptr;
    ASSERT_EQ(netw_ssl_connect_client(&n, "127.0.0.1", port.c_str(), 0), 1);
    netw_setsockopt(n, SO_RCVTIMEO, 5000);
    EXPECT_EQ(netw_ssl_do_handshake(n, "localhost"), 0);
    closer.join();
    std::string r = ring(n);
    // rfind at position 0 checks the ring begins with the prefix; the reason must be neither the
    // time-out nor an unnamed error.
    EXPECT_EQ(r.rfind("SSL handshake failed for 127.0.0.1:" + port + ": ", 0), 0u) << r;
    EXPECT_EQ(r.find("timed out"), std::string::npos) << r;
    EXPECT_EQ(r.find("unknown error"), std::string::npos) << r; /* the reason names what happened */
    netw_close(&n);
    close(lfd);

    /* Nobody listens any more: the connect fails and leaves no record behind. */
    EXPECT_EQ(netw_ssl_connect_client_to(&n, "127.0.0.1", port.c_str(), 0, 2000), 0);
    EXPECT_EQ(n, nullptr);
}
