/*
 * Tests the toolkit's TLS server side, and its TLS client, against OpenSSL's s_client, curl, nginx
 * and the toolkit itself. Most tests build a Server, which opens a listener on a loopback port
 * chosen by the system. They then give it crypto settings and start its one accepting thread with
 * an accept step, run a client against its port, and call join() to read back a Seen record. That
 * record holds the SNI, ALPN, peer certificate name and first request the server saw. Picker acts
 * as the certificate callback, choosing a certificate by the requested name. The last tests call
 * the ALPN wire-format and selection helpers directly and check context options and refused
 * settings.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "../../toolkit/src/k_network_tls_private.h"
#include "k_network.h"
#include "k_platform.h"
#include "log_capture.h"
#include "loopback_client.h"
#include "peers_nginx.h"
#include "peers_tls.h"
#include "pki_suite.h"
#include "run_capture.h"

namespace {

vt::TestPki &pki()
{
    return vt::PkiSuite::pki();
}

// Joins every message in the connection's error ring, one per line, for failure output; a null
// connection gives "".
std::string ring(NETWORK *n)
{
    std::string all;
    for (int i = 0; n && i < netw_get_error_count(n); i++)
        all += std::string(netw_get_error(n, i)) + "\n";
    return all;
}

// Reads back the port the system picked for a listener bound to "0". The cast to sockaddr_in fits
// the IPv4 listeners made here; getsockname's result is not checked.
std::string port_of(NETWORK *listener)
{
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    getsockname(listener->link.socket, (sockaddr *)&a, &len);
    return std::to_string(ntohs(((sockaddr_in *)&a)->sin_port));
}

/* Common name of a certificate ("" for none). */
std::string common_name(X509 *cert)
{
    if (!cert)
        return "";
    // Starts empty and takes at most 255 characters of the subject's common name.
    char cn[256] = "";
    X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn);
    return cn;
}

/* What the server side saw of one connection. */
struct Seen {
    bool accepted = false;
    std::string sni = "<none>";
    std::string alpn;
    std::string peer_cn;
    std::string request;
};

/* A listener on 127.0.0.1 with one accepting thread. `accept` makes the connection (blocking); after a
 * handshake the server reads what the client sends first and answers it with a small HTTP response. */
class Server {
public:
    using AcceptFn = std::function<NETWORK *(NETWORK *listener)>;

    Server()
    {
        // Port "0" lets the system choose a free port, so tests can run side by side; port_ keeps
        // it as text for clients.
        EXPECT_EQ(netw_make_listening(&listener_, "127.0.0.1", "0", 5, 1), 1);
        port_ = port_of(listener_);
    }
    ~Server()
    {
        // Joining first ensures the accepting thread no longer uses listener_ when it is closed.
        join();
        netw_close(&listener_);
    }
    NETWORK *listener() { return listener_; }
    const std::string &port() const { return port_; }

    void start(AcceptFn accept)
    {
        // The thread captures this, so the Server must outlive it; the destructor's join()
        // guarantees that.
        thread_ = std::thread([this, accept] {
            NETWORK *n = accept(listener_);
            // A null result means the accept step refused the connection, and Seen keeps accepted
            // false and its other defaults.
            if (n) {
                seen_.accepted = true;
                const char *sni = netw_ssl_get_sni(n);
                seen_.sni = sni ? sni : "<none>";
                char alpn[64];
                netw_ssl_get_alpn(n, alpn, sizeof alpn);
                seen_.alpn = alpn;
                // SSL_get1_peer_certificate adds a reference, hence the X509_free below, which
                // accepts null when there is no TLS session or no client certificate.
                X509 *peer = n->ssl ? SSL_get1_peer_certificate(n->ssl) : nullptr;
                seen_.peer_cn = common_name(peer);
                X509_free(peer);
                // Bounds the wait for the client's first bytes at 5 s, so a client that completes
                // the handshake and sends nothing cannot keep the thread, and join(), waiting
                // forever.
                netw_setsockopt(n, SO_RCVTIMEO, 5000);
                char buf[1024];
                int64_t got = n->recv_once_fn(n, buf, sizeof buf);
                if (got > 0) {
                    seen_.request.assign(buf, (size_t)got);
                    // Content-Length 8 is the length of "served!\n"; the send below leaves out the
                    // array's trailing NUL.
                    char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 8\r\nConnection: close\r\n\r\nserved!\n";
                    n->send_fn(n, reply, sizeof reply - 1);
                }
                netw_close(&n);
            }
            // Set whether or not a connection was accepted, so join() can tell a finished thread
            // from one still blocked in accept.
            done_ = true;
        });
    }
    /* Waits for the accepting thread; one that still waits for a client is released by a bare connection. */
    const Seen &join()
    {
        if (thread_.joinable()) {
            // Waits up to 100 × 50 ms = 5 s for the thread to finish on its own.
            for (int i = 0; i < 100 && !done_; i++)
                poll(nullptr, 0, 50);
            if (!done_)
                close(vt::connect_loopback(atoi(port_.c_str())));
            thread_.join();
        }
        return seen_;
    }

private:
    NETWORK *listener_ = nullptr;
    std::string port_;
    std::thread thread_;
    std::atomic<bool> done_{false};
    Seen seen_;
};

/* `openssl s_client` against 127.0.0.1:port with extra arguments; its standard output. */
std::string s_client(const std::string &port, const std::vector<std::string> &extra)
{
    // -verify_return_error makes s_client stop at a failed certificate check instead of going on,
    // so "Verify return code: 0 (ok)" in the output means the chain and name checked out.
    std::vector<std::string> argv = {"openssl", "s_client", "-connect", "127.0.0.1:" + port, "-CAfile",
                                     pki().ca_cert, "-verify_return_error"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::string out;
    // Only standard output is returned; the exit status is ignored, and the run is given a 30000
    // limit.
    vt::run_capture(argv, "", &out, 30000);
    return out;
}

/* A certificate picker that serves the test certificate named like the server name asked for. */
struct Picker {
    std::vector<std::string> asked;
    // Returned to the handshake as is; the tests use 1 to make the callback fail.
    int result = 0;
    // When set, *key is left untouched, to test a picker that supplies only a certificate.
    bool cert_only = false;

    static int pick(const char *name, K_STR **cert, K_STR **key, void *user)
    {
        auto *p = (Picker *)user;
        p->asked.push_back(name ? name : "<none>");
        // Only "other.test" gets the other certificate; every other name, and no name, gets the
        // localhost server certificate.
        bool other = name && std::string(name) == "other.test";
        std::string c = vt::read_file(other ? pki().other_cert : pki().server_cert);
        std::string k = vt::read_file(other ? pki().other_key : pki().server_key);
        *cert = char_to_kstr(c.c_str());
        if (!p->cert_only)
            *key = char_to_kstr(k.c_str());
        return p->result;
    }
};

/* The accepting step of a server that lets the picker choose the certificate and selects among protos. */
Server::AcceptFn sni_accept(Picker *picker, const char **protos, size_t count)
{
    // Accepts, then runs the server handshake with the picker and the server's ALPN list. A failed
    // handshake closes the connection before it is handed back.
    return [picker, protos, count](NETWORK *l) -> NETWORK * {
        NETWORK *n = netw_accept_from(l);
        if (n && !netw_ssl_server_handshake_ex(n, Picker::pick, picker, protos, count))
            netw_close(&n);
        return n;
    };
}

class TlsServer : public vt::PkiSuite {};

TEST_F(TlsServer, ListenerFromFilesServesVerifiedClients)
{
    Server server;
    // The listener carries the key and certificate, so the plain netw_accept_from below also
    // performs the TLS handshake.
    ASSERT_EQ(netw_set_crypto(server.listener(), pki().server_key.c_str(), pki().server_cert.c_str()), 1);
    EXPECT_STREQ(server.listener()->key, pki().server_key.c_str());
    EXPECT_EQ(server.listener()->crypto_algo, NETW_ENCRYPT_OPENSSL);
    server.start([](NETWORK *l) { return netw_accept_from(l); });
    std::string out = s_client(server.port(), {"-servername", "localhost", "-verify_hostname", "localhost"});
    EXPECT_NE(out.find("Verify return code: 0 (ok)"), std::string::npos) << out;
    // The negotiated protocol must not be TLS 1.1.
    EXPECT_EQ(out.find("TLSv1.1"), std::string::npos);
    EXPECT_TRUE(server.join().accepted);
}

TEST_F(TlsServer, OldProtocolsAreRefused)
{
    Server server;
    ASSERT_EQ(netw_set_crypto(server.listener(), pki().server_key.c_str(), pki().server_cert.c_str()), 1);
    vt::LogCapture log;
    server.start([](NETWORK *l) { return netw_accept_from(l); });
    // The client is forced to TLS 1.1 and security level 0, so that only the server's minimum
    // version can refuse it.
    std::string out = s_client(server.port(), {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"});
    EXPECT_FALSE(server.join().accepted);
    EXPECT_TRUE(log.contains("unsupported protocol")) << log.text();
}

TEST_F(TlsServer, NoSessionTicketInAnyVersion)
{
    // Runs once pinned to TLS 1.2 and once to TLS 1.3, since the two versions deliver tickets
    // differently.
    for (int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
        SCOPED_TRACE(version);
        Server server;
        ASSERT_EQ(netw_set_crypto(server.listener(), pki().server_key.c_str(), pki().server_cert.c_str()), 1);
        server.start([](NETWORK *l) { return netw_accept_from(l); });
        NETWORK *client = nullptr;
        ASSERT_EQ(netw_ssl_connect_client(&client, "127.0.0.1", server.port().c_str(), 1), 1);
        ASSERT_EQ(netw_ssl_set_ca(client, pki().ca_cert.c_str(), nullptr), 1);
        ASSERT_EQ(netw_ssl_set_versions(client, version, version), 1);
        ASSERT_EQ(netw_ssl_do_handshake(client, "localhost"), 1) << ring(client);
        char req[] = "GET / HTTP/1.0\r\n\r\n";
        ASSERT_EQ(send_ssl_data(client, req, sizeof req - 1), (int64_t)(sizeof req - 1));
        /* Reading the answer processes whatever the server sent after the handshake, tickets included. */
        char buf[256];
        EXPECT_GT(recv_ssl_data_once(client, buf, sizeof buf), 0);
        EXPECT_EQ(SSL_version(client->ssl), version);
        // Neither a ticket in the session nor a resumed session is accepted.
        EXPECT_EQ(SSL_SESSION_has_ticket(SSL_get_session(client->ssl)), 0);
        EXPECT_EQ(SSL_session_reused(client->ssl), 0);
        netw_close(&client);
        server.join();
    }
}

TEST_F(TlsServer, ClientCertificateIsRequiredAndChecked)
{
    struct {
        const char *what;
        std::vector<std::string> args;
        bool accepted;
        const char *peer_cn;
    } cases[] = {
        {"certificate from the trusted client CA", {"-cert", pki().client_cert, "-key", pki().client_key}, true,
         "client"},
        {"no certificate", {}, false, ""},
        {"certificate from another CA", {"-cert", pki().server_cert, "-key", pki().server_key}, false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Server server;
        // The third argument is the CA that client certificates must chain to;
        // netw_ssl_set_verify(…, 1) makes the listener ask for and check one.
        ASSERT_EQ(netw_set_crypto_chain(server.listener(), pki().server_key.c_str(), pki().server_cert.c_str(),
                                        pki().client_ca_cert.c_str()),
                  1);
        ASSERT_EQ(netw_ssl_set_verify(server.listener(), 1), 1);
        server.start([](NETWORK *l) { return netw_accept_from(l); });
        s_client(server.port(), c.args);
        const Seen &seen = server.join();
        EXPECT_EQ(seen.accepted, c.accepted);
        EXPECT_EQ(seen.peer_cn, c.peer_cn);
    }
}

TEST_F(TlsServer, CertificateIsChosenByTheServerName)
{
    struct {
        const char *servername; /* nullptr: the client sends none */
        const char *subject;
    } cases[] = {{"localhost", "CN = localhost"}, {"other.test", "CN = other.test"}, {nullptr, "CN = localhost"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.servername ? c.servername : "no name");
        Picker picker;
        Server server;
        server.start([&picker](NETWORK *l) { return netw_accept_ssl_with_sni_cb(l, Picker::pick, &picker); });
        // -noservername keeps s_client from sending any SNI; named cases replace it with the name
        // and a hostname check against it.
        std::vector<std::string> args = {"-noservername"};
        if (c.servername)
            args = {"-servername", c.servername, "-verify_hostname", c.servername};
        std::string out = s_client(server.port(), args);
        EXPECT_NE(out.find(std::string("subject=") + c.subject), std::string::npos) << out;
        EXPECT_NE(out.find("Verify return code: 0 (ok)"), std::string::npos) << out;
        const Seen &seen = server.join();
        EXPECT_TRUE(seen.accepted);
        EXPECT_EQ(seen.sni, c.servername ? c.servername : "<none>");
        EXPECT_EQ(picker.asked, std::vector<std::string>{c.servername ? c.servername : "<none>"});
    }
}

TEST_F(TlsServer, PickerThatFailsAbortsTheHandshake)
{
    struct {
        const char *what;
        int result;
        bool cert_only;
    } cases[] = {{"non-zero result", 1, false}, {"only the certificate set", 0, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Picker picker;
        Server server;
        picker.result = c.result;
        picker.cert_only = c.cert_only;
        server.start([&picker](NETWORK *l) { return netw_accept_ssl_with_sni_cb(l, Picker::pick, &picker); });
        std::string out = s_client(server.port(), {"-servername", "localhost"});
        EXPECT_FALSE(server.join().accepted);
        EXPECT_EQ(picker.asked.size(), 1u);
        EXPECT_NE(out.find("Cipher is (NONE)"), std::string::npos) << out;
    }
}

TEST_F(TlsServer, ProtocolIsSelectedInTheServersOrder)
{
    static const char *server_protos[] = {"h2", "http/1.1"};
    struct {
        const char *offer;
        const char *selected; /* "" when none */
    } cases[] = {{"http/1.1,h2", "h2"}, {"http/1.1", "http/1.1"}, {"spdy/3,imap", ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.offer);
        Picker picker;
        Server server;
        server.start(sni_accept(&picker, server_protos, 2));
        std::string out = s_client(server.port(), {"-servername", "localhost", "-alpn", c.offer});
        const Seen &seen = server.join();
        EXPECT_TRUE(seen.accepted) << out;
        EXPECT_EQ(seen.alpn, c.selected);
        if (*c.selected)
            EXPECT_NE(out.find(std::string("ALPN protocol: ") + c.selected), std::string::npos) << out;
        else
            EXPECT_NE(out.find("No ALPN negotiated"), std::string::npos) << out;
    }

    /* Our own client's offer, read back on both ends. */
    Picker picker;
    Server server;
    server.start(sni_accept(&picker, server_protos, 2));
    NETWORK *client = nullptr;
    ASSERT_EQ(netw_ssl_connect_client(&client, "127.0.0.1", server.port().c_str(), 1), 1);
    ASSERT_EQ(netw_ssl_set_ca(client, pki().ca_cert.c_str(), nullptr), 1);
    const char *offer[] = {"http/1.1", "h2"};
    ASSERT_EQ(netw_ssl_set_alpn(client, offer, 2), 1);
    ASSERT_EQ(netw_ssl_do_handshake(client, "localhost"), 1) << ring(client);
    // 16 bytes hold "h2" and its NUL; the size-2 call below shows a too-small buffer gives 0 and
    // is left empty.
    char alpn[16];
    EXPECT_EQ(netw_ssl_get_alpn(client, alpn, sizeof alpn), 1);
    EXPECT_STREQ(alpn, "h2");
    EXPECT_EQ(netw_ssl_get_alpn(client, alpn, 2), 0) << "\"h2\" and its NUL need 3 bytes";
    EXPECT_STREQ(alpn, "");
    netw_close(&client);
    EXPECT_EQ(server.join().alpn, "h2");
}

TEST_F(TlsServer, CurlTalksHttpOverTheSniServer)
{
    if (vt::find_program("curl").empty())
        GTEST_SKIP() << "curl is not installed";
    static const char *server_protos[] = {"http/1.1"};
    Picker picker;
    Server server;
    server.start(sni_accept(&picker, server_protos, 1));
    std::string out;
    // --resolve sends other.test to the loopback port, so curl's SNI is other.test and the picker
    // serves the certificate issued for that name.
    int code = vt::run_capture({"curl", "-sS", "--cacert", pki().ca_cert, "--resolve",
                                "other.test:" + server.port() + ":127.0.0.1",
                                "https://other.test:" + server.port() + "/hello"},
                               "", &out, 30000);
    const Seen &seen = server.join();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "served!\n");
    EXPECT_EQ(seen.sni, "other.test");
    EXPECT_EQ(seen.alpn, "http/1.1") << "curl offers h2 first; the server's list decides";
    // rfind with position 0 only matches at the start, so this checks that the request begins with
    // the expected request line.
    EXPECT_EQ(seen.request.rfind("GET /hello HTTP/1.1\r\n", 0), 0u) << seen.request;
}

TEST_F(TlsServer, NonBlockingHandshakesOnBothSides)
{
    /* Both ends step their handshakes in one thread; the client checks the name it asked for. */
    struct {
        const char *name;
        bool ok;
    } cases[] = {{"localhost", true}, {"127.0.0.1", true}, {"wrong.test", false}};
    // One server context is shared by all cases and passed into each server handshake step; it is
    // freed once after the loop.
    SSL_CTX *ctx = netw_ssl_server_ctx_new(pki().server_key.c_str(), pki().server_cert.c_str());
    ASSERT_NE(ctx, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Here Server only supplies the listener; start() is never called, so both ends run in
        // this thread.
        Server server;
        NETWORK *client = nullptr;
        ASSERT_EQ(netw_connect(&client, "127.0.0.1", server.port().c_str(), 1), 1);
        NETWORK *accepted = netw_accept_from(server.listener());
        ASSERT_NE(accepted, nullptr);
        ASSERT_EQ(netw_ssl_start_client(client), 1);
        ASSERT_EQ(netw_ssl_set_ca(client, pki().ca_cert.c_str(), nullptr), 1);
        // -10 is any negative start value, so the loop runs; a step gives a negative value while
        // unfinished, 1 on success and 0 on failure.
        int c_rc = -10, s_rc = -10;
        // At most 2000 rounds, with a 1 ms pause each time either side is unfinished.
        for (int i = 0; i < 2000 && (c_rc < 0 || s_rc < 0); i++) {
            if (c_rc < 0)
                c_rc = netw_ssl_handshake_once(client, c.name);
            if (s_rc < 0)
                s_rc = netw_ssl_server_handshake_once(accepted, ctx);
            if (c_rc < 0 || s_rc < 0)
                poll(nullptr, 0, 1);
        }
        EXPECT_EQ(c_rc, c.ok ? 1 : 0) << ring(client);
        if (c.ok) {
            EXPECT_EQ(s_rc, 1);
            // The shared context is used for the handshake but not stored on the connection, so
            // closing the connection leaves it for the next case.
            EXPECT_EQ(accepted->ctx, nullptr) << "the caller's context is not the connection's";
            char msg[] = "ping";
            EXPECT_EQ(send_ssl_data(client, msg, 4), 4);
            char buf[8] = {0};
            // Starts at NETW_IO_WANT_READ so the loop runs, and keeps polling while the
            // non-blocking socket has nothing yet.
            int64_t got = NETW_IO_WANT_READ;
            for (int i = 0; i < 2000 && got == NETW_IO_WANT_READ; i++) {
                got = recv_ssl_data_once(accepted, buf, sizeof buf);
                if (got == NETW_IO_WANT_READ)
                    poll(nullptr, 0, 1);
            }
            EXPECT_EQ(got, 4);
        } else {
            // Only the client's result is checked for the wrong name; the server side may still
            // report success.
            EXPECT_NE(ring(client).find("certificate verify failed"), std::string::npos) << ring(client);
        }
        netw_close(&client);
        netw_close(&accepted);
    }
    SSL_CTX_free(ctx);
}

TEST_F(TlsServer, VerifyResultGivesAReadableReason)
{
    // Makes the default trust store the test CA, as the client sets no CA of its own.
    vt::ScopedEnv trust("SSL_CERT_FILE", pki().ca_cert.c_str());
    struct {
        // Pointers to members pick the certificate and key paths out of the shared TestPki for
        // each case.
        std::string vt::TestPki::*cert, vt::TestPki::*key;
        const char *host;
        int ok;
        const char *reason;
    } cases[] = {
        {&vt::TestPki::server_cert, &vt::TestPki::server_key, "localhost", 1, ""},
        {&vt::TestPki::server_cert, &vt::TestPki::server_key, "", 1, ""},
        {&vt::TestPki::other_cert, &vt::TestPki::other_key, "localhost", 0, "hostname mismatch for localhost"},
        {&vt::TestPki::wild_cert, &vt::TestPki::wild_key, "foo.part.test", 1, ""},
        {&vt::TestPki::self_cert, &vt::TestPki::self_key, "other.name", 0, "self-signed certificate"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(pki().*c.cert) + " as " + c.host);
        Server server;
        ASSERT_EQ(netw_set_crypto(server.listener(), (pki().*c.key).c_str(), (pki().*c.cert).c_str()), 1);
        server.start([](NETWORK *l) { return netw_accept_from(l); });
        NETWORK *client = nullptr;
        ASSERT_EQ(netw_ssl_connect_client(&client, "127.0.0.1", server.port().c_str(), 1), 1);
        // Turning verification off lets every handshake succeed, so netw_ssl_get_verify_result can
        // report the reason afterwards.
        netw_ssl_set_verify(client, 0);
        ASSERT_EQ(netw_ssl_do_handshake(client, nullptr), 1) << ring(client);
        // Prefilled with "junk" to show that the result always overwrites the buffer, with "" on
        // success.
        char out[128] = "junk";
        EXPECT_EQ(netw_ssl_get_verify_result(client, c.host, out, sizeof out), c.ok);
        EXPECT_STREQ(out, c.reason);
        netw_close(&client);
        server.join();
    }
}

TEST_F(TlsServer, OurClientBringsItsCertificateToNginx)
{
    vt::NginxPeer nginx;
    // nginx requires client certificates from the client CA on client_cert_port(); the test is
    // skipped when nginx is not installed.
    std::string err = nginx.start(pki().server_cert, pki().server_key, pki().client_ca_cert);
    if (err.find("not installed") != std::string::npos)
        GTEST_SKIP() << err;
    ASSERT_EQ(err, "");
    ASSERT_TRUE(vt::write_file(nginx.root() + "/hello.txt", "hello from nginx\n"));
    const std::string port = std::to_string(nginx.client_cert_port());
    struct {
        const char *what;
        const char *host;
        std::string key, cert;
        bool trust;
        bool connects;
        // The last case connects, since the handshake completes, but nginx answers with 400 Bad
        // Request because the certificate is not from the client CA.
        const char *answer; /* part of the response, or of the log when the connect fails */
    } cases[] = {
        {"trusted, by name", "localhost", pki().client_key, pki().client_cert, true, true, "hello from nginx"},
        {"trusted, by address", "127.0.0.1", pki().client_key, pki().client_cert, true, true, "hello from nginx"},
        {"server not trusted", "localhost", pki().client_key, pki().client_cert, false, false,
         "certificate verify failed"},
        {"key of another certificate", "localhost", pki().client_key_other, pki().client_cert, true, false,
         "couldn't initialize SSL !"},
        {"certificate the server does not accept", "localhost", pki().server_key, pki().server_cert, true, true,
         "400 Bad Request"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Trust comes only from SSL_CERT_FILE; a nonexistent path for both it and SSL_CERT_DIR
        // removes the test CA, giving a verification failure.
        vt::ScopedEnv trust("SSL_CERT_FILE", c.trust ? pki().ca_cert.c_str() : "/nonexistent");
        vt::ScopedEnv trust_dir("SSL_CERT_DIR", "/nonexistent");
        vt::LogCapture log;
        NETWORK *n = nullptr;
        int rc = netw_connect_ex_to(&n, c.host, port.c_str(), (size_t)-1, (size_t)-1, 1, c.key.c_str(),
                                    c.cert.c_str(), 5000);
        ASSERT_EQ(rc, c.connects ? 1 : 0) << log.text();
        if (!c.connects) {
            // A failed connect leaves the pointer null and says why only in the log.
            EXPECT_EQ(n, nullptr);
            EXPECT_TRUE(log.contains(c.answer)) << log.text();
            continue;
        }
        EXPECT_TRUE(log.contains("SSL-Connected to 127.0.0.1:" + port)) << log.text();
        std::string req = "GET /hello.txt HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
        ASSERT_EQ(n->send_fn(n, req.data(), (uint32_t)req.size()), (int64_t)req.size());
        std::string response;
        char buf[2048];
        int64_t got;
        // Reads until the connection ends or fails, relying on "Connection: close" to make nginx
        // close after the response.
        while ((got = n->recv_once_fn(n, buf, sizeof buf)) > 0)
            response.append(buf, (size_t)got);
        EXPECT_NE(response.find(c.answer), std::string::npos) << response;
        netw_close(&n);
    }
}

TEST_F(TlsServer, ContextsFromPemTexts)
{
    const std::string cert = vt::read_file(pki().server_cert), key = vt::read_file(pki().server_key);
    const std::string ca = vt::read_file(pki().ca_cert);
    NETWORK *n = netw_new((size_t)-1, (size_t)-1);
    {
        vt::LogCapture log;
        // A key that does not match the certificate is refused, and no context is built.
        EXPECT_EQ(netw_set_crypto_pem(n, vt::read_file(pki().other_key).c_str(), cert.c_str()), 0);
        EXPECT_TRUE(log.contains("Private key does not match the certificate")) << log.text();
        EXPECT_EQ(n->ctx, nullptr);
        EXPECT_EQ(netw_set_crypto_pem(n, key.c_str(), "no certificate here"), 0);
        EXPECT_TRUE(log.contains("Failed to parse certificate PEM"));
        EXPECT_EQ(netw_set_crypto_pem(n, "no key here", cert.c_str()), 0);
        EXPECT_TRUE(log.contains("Failed to parse private key PEM"));
        EXPECT_EQ(n->ctx, nullptr);
    }
    {
        vt::LogCapture log;
        EXPECT_EQ(netw_set_crypto_chain_pem(n, key.c_str(), cert.c_str(), "not a bundle"), 0);
        EXPECT_TRUE(log.contains("No CA certificates were loaded from PEM string")) << log.text();
        // The failing CA bundle does not remove the context built from the valid key and
        // certificate before it.
        EXPECT_NE(n->ctx, nullptr) << "the context of the first step stays";
    }
    /* A chain text: the leaf is used, the certificates after it are sent as the chain. */
    ASSERT_EQ(netw_set_crypto_chain_pem(n, key.c_str(), (cert + ca).c_str(), ca.c_str()), 1);
    STACK_OF(X509) *extra = nullptr;
    SSL_CTX_get_extra_chain_certs(n->ctx, &extra);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(sk_X509_num(extra), 1);
    // Only the CA that follows the leaf in the text goes into the extra chain.
    EXPECT_EQ(common_name(sk_X509_value(extra, 0)), "Vesk Test CA");
    EXPECT_EQ(n->crypto_algo, NETW_ENCRYPT_OPENSSL);
    // Contexts from PEM text get TLS 1.2 as the minimum version, renegotiation and tickets off,
    // and unsafe legacy renegotiation not allowed.
    EXPECT_EQ(SSL_CTX_get_min_proto_version(n->ctx), TLS1_2_VERSION);
    EXPECT_NE(SSL_CTX_get_options(n->ctx) & SSL_OP_NO_RENEGOTIATION, 0u);
    EXPECT_NE(SSL_CTX_get_options(n->ctx) & SSL_OP_NO_TICKET, 0u);
    EXPECT_EQ(SSL_CTX_get_options(n->ctx) & SSL_OP_ALLOW_UNSAFE_LEGACY_RENEGOTIATION, 0u);
    netw_close(&n);

    /* One session's own certificate, leaving its context alone. */
    SSL_CTX *ctx = netw_ssl_server_ctx_new(pki().server_key.c_str(), pki().server_cert.c_str());
    ASSERT_NE(ctx, nullptr);
    n = netw_new((size_t)-1, (size_t)-1);
    // The session is made from the shared context, so the certificate calls below act on that
    // session alone.
    n->ssl = SSL_new(ctx);
    K_STR *other_cert = char_to_kstr(vt::read_file(pki().other_cert).c_str());
    K_STR *other_key = char_to_kstr(vt::read_file(pki().other_key).c_str());
    K_STR *wrong_key = char_to_kstr(key.c_str());
    // The server key with the other certificate does not match and is refused.
    EXPECT_EQ(netw_set_crypto_pem_ctx(n, wrong_key, other_cert), 0);
    EXPECT_EQ(netw_set_crypto_pem_ctx(n, other_key, other_cert), 1);
    EXPECT_EQ(common_name(SSL_get_certificate(n->ssl)), "other.test");
    // The shared context still holds the localhost certificate after the session's was changed.
    EXPECT_EQ(common_name(SSL_CTX_get0_certificate(ctx)), "localhost");
    free_kstr(&other_cert);
    free_kstr(&other_key);
    free_kstr(&wrong_key);
    netw_close(&n);
    SSL_CTX_free(ctx);
    // A mismatched pair also makes netw_ssl_server_ctx_new fail, with null.
    EXPECT_EQ(netw_ssl_server_ctx_new(pki().other_key.c_str(), pki().server_cert.c_str()), nullptr);
}

TEST_F(TlsServer, SettingsAndTheirRefusals)
{
    NETWORK *n = netw_new((size_t)-1, (size_t)-1);
    /* Only the names are recorded while one of the files is missing. */
    EXPECT_EQ(netw_set_crypto(n, nullptr, "cert.pem"), 1);
    EXPECT_STREQ(n->certificate, "cert.pem");
    EXPECT_EQ(n->key, nullptr);
    EXPECT_EQ(n->ctx, nullptr);
    {
        vt::LogCapture log;
        // Each setter refuses to work without a context, and its log message names the call that
        // would make one.
        EXPECT_EQ(netw_ssl_set_versions(n, 0, 0), 0);
        EXPECT_TRUE(log.contains("SSL context not initialized, call netw_set_crypto first"));
        const char *protos[] = {"h2"};
        EXPECT_EQ(netw_ssl_set_alpn(n, protos, 1), 0);
        EXPECT_TRUE(log.contains("SSL context not initialized, call netw_ssl_start_client first"));
    }
    ASSERT_EQ(netw_set_crypto(n, pki().server_key.c_str(), pki().server_cert.c_str()), 1);
    EXPECT_STREQ(n->certificate, pki().server_cert.c_str());
    const long options = SSL_CTX_get_options(n->ctx);
    // Zero versions and an empty cipher string are accepted and change nothing, as the checks of
    // the minimum version and options that follow show.
    EXPECT_EQ(netw_ssl_set_versions(n, 0, 0), 1);
    EXPECT_EQ(netw_ssl_set_ciphers(n, "", nullptr), 1);
    EXPECT_EQ(SSL_CTX_get_min_proto_version(n->ctx), TLS1_2_VERSION);
    EXPECT_EQ((long)SSL_CTX_get_options(n->ctx), options);
    EXPECT_EQ(netw_ssl_set_versions(n, TLS1_2_VERSION, TLS1_3_VERSION), 1);
    EXPECT_EQ(SSL_CTX_get_max_proto_version(n->ctx), TLS1_3_VERSION);
    {
        vt::LogCapture log;
        EXPECT_EQ(netw_ssl_set_ciphers(n, "NO-SUCH-CIPHER", nullptr), 0);
        EXPECT_TRUE(log.contains("SSL_CTX_set_cipher_list(NO-SUCH-CIPHER) failed: no cipher matched"));
        EXPECT_EQ(netw_ssl_set_ciphers(n, nullptr, "NO_SUCH_SUITE"), 0);
        EXPECT_TRUE(log.contains("SSL_CTX_set_ciphersuites(NO_SUCH_SUITE) failed"));
        EXPECT_EQ(netw_ssl_set_versions(n, 0x9999, 0), 0);
        // 0x9999 is 39321 in decimal, the form the log message uses.
        EXPECT_TRUE(log.contains("SSL_CTX_set_min_proto_version(39321) failed")) << log.text();
    }
    {
        vt::LogCapture log;
        std::string name255(255, 'a'), name256(256, 'a');
        const char *too_long[] = {name256.c_str()};
        const char *empty[] = {"h2", ""};
        const char *fits_once[] = {name255.c_str()};
        // An empty name and a 256-byte name are refused, while a 255-byte name fits the one-byte
        // length prefix.
        EXPECT_EQ(netw_ssl_set_alpn(n, empty, 2), 0);
        EXPECT_EQ(netw_ssl_set_alpn(n, too_long, 1), 0);
        EXPECT_TRUE(log.contains("invalid ALPN protocol list"));
        EXPECT_EQ(netw_ssl_set_alpn(n, fits_once, 1), 1);
        const char *overflow[] = {name255.c_str(), name255.c_str(), name255.c_str()};
        // Each 255-byte name takes 256 bytes on the wire, and three of them, 768 bytes, exceed the
        // 512-byte limit.
        EXPECT_EQ(netw_ssl_set_alpn(n, overflow, 3), 0) << "three long names pass 512 bytes";
    }
    unsigned char wire[16];
    const char *two[] = {"h2", "http/1.1"};
    // Each name is prefixed by one length byte: 1 + 2 + 1 + 8 = 12 bytes.
    ASSERT_EQ(_netw_alpn_wire_format(two, 2, wire, sizeof wire), 12u);
    EXPECT_EQ(std::string((char *)wire, 12), std::string("\x02h2\x08http/1.1"));
    // An 11-byte buffer is one byte short and an empty list encodes nothing; both give 0.
    EXPECT_EQ(_netw_alpn_wire_format(two, 2, wire, 11), 0u);
    EXPECT_EQ(_netw_alpn_wire_format(two, 0, wire, sizeof wire), 0u);
    char one[1] = {'x'};
    // Without a TLS session, the output is set to "" and 0 is returned, even for a one-byte
    // buffer.
    EXPECT_EQ(netw_ssl_get_alpn(n, one, sizeof one), 0);
    EXPECT_EQ(one[0], '\0');
    netw_close(&n);
}

TEST_F(TlsServer, AlpnSelectionWalksOnlyTheClientsList)
{
    // The server's list starts with an empty entry, which never matches. h2 leads http/1.1, so the
    // server's order decides.
    static const char *mine[] = {"", "h2", "http/1.1"};
    NETW_SSL_SERVER_CB rec = {nullptr, nullptr, mine, 3};
    struct {
        std::string client_list;
        const char *selected;
    } cases[] = {
        {std::string("\x08http/1.1\x02h2", 12), "h2"},
        {std::string("\x08http/1.1", 9), "http/1.1"},
        {std::string("\x02h2", 2), nullptr},          /* the entry runs past the list's end */
        {std::string("\x00\x02h2", 4), nullptr},      /* a zero length ends the walk */
        {std::string("\x05spdy3", 6), nullptr},
    };
    for (const auto &c : cases) {
        const unsigned char *out = nullptr;
        unsigned char outlen = 0;
        // The SSL argument is null, which the callback tolerates because it only uses the lists
        // and the record.
        int rc = _netw_alpn_select_cb(nullptr, &out, &outlen, (const unsigned char *)c.client_list.data(),
                                      (unsigned)c.client_list.size(), &rec);
        if (c.selected) {
            EXPECT_EQ(rc, SSL_TLSEXT_ERR_OK);
            EXPECT_EQ(std::string((const char *)out, outlen), c.selected);
        } else {
            EXPECT_EQ(rc, SSL_TLSEXT_ERR_NOACK);
        }
    }
    const unsigned char *out = nullptr;
    unsigned char outlen = 0;
    // With no server record, the callback declines.
    EXPECT_EQ(_netw_alpn_select_cb(nullptr, &out, &outlen, (const unsigned char *)"\x02h2", 3, nullptr),
              SSL_TLSEXT_ERR_NOACK);
}

} // namespace
