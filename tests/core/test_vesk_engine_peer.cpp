/*
 * Integration tests that send requests through vesk_request_execute to real local servers: an
 * httpbin peer, nginx serving a test PKI, tinyproxy, microsocks, stunnel in front of tinyproxy,
 * and raw sockets that never answer. A suite-wide Peers object starts servers lazily: each test
 * first calls need() with the bits it uses and stops on a non-empty error. Exchange owns one
 * request, configuration and response. Its run() frees any earlier response before executing. Most
 * tests are tables of cases checked against return code, status, body fragments, error text and
 * log text.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "k_hash.h"
#include "peer_process.h"
#include "peers_nginx.h"
#include "peers_proxy.h"
#include "peers_tls.h"
#include "quiet_peers.h"
#include "vesk_config.h"
#include "vesk_engine.h"
#include "vesk_log.h"
#include "vesk_request.h"

namespace {

// Both proxy peers are started with these credentials, and EveryProxyRoute builds its proxy URLs
// from them, so the two stay in step.
const char *const kProxyUser = "vu";
const char *const kProxyPass = "vpass";

// Returns "<null>" for a missing string or data pointer, so a failed assertion still prints. The
// length comes from written, so embedded NULs are kept.
std::string text(const K_STR *s)
{
    return s && s->data ? std::string(s->data, s->written) : std::string("<null>");
}

// Tests assign strdup'd strings into fields of c and never free them themselves; the destructor's
// vesk_config_free runs when the owning Exchange ends.
struct Config {
    VESK_CONFIG c;
    Config() { vesk_config_defaults(&c); }
    ~Config() { vesk_config_free(&c); }
};

/* Real servers shared by the tests of this file. Each test process (one per test) starts only the peers its
 * test asks for, once. */
enum PeerSet { HTTPBIN = 1, PKI = 2, NGINX = 4 | PKI, TINYPROXY = 8, MICROSOCKS = 16, TLS_PROXY = 32 | TINYPROXY | PKI };

// One instance per suite. started holds the bits of servers already up, so several tests can share
// them.
struct Peers {
    vt::HttpbinPeer httpbin;
    vt::TestPki pki;
    vt::NginxPeer nginx;
    vt::TinyproxyPeer tinyproxy;
    vt::MicrosocksPeer microsocks;
    vt::StunnelPeer tls_proxy; /* TLS in front of tinyproxy */
    int started = 0;

    /* Starts what is missing of `want`; empty string on success. */
    std::string need(int want)
    {
        // Stays empty until a start fails. From then on every later step is skipped and the error
        // is returned.
        std::string err;
        // A step runs only if all bits of `bit` are wanted and none of them has started yet.
        // Example: need(NGINX) = need(6) skips step 1, runs PKI (2) and step 4, leaving started =
        // 6. A later need(TLS_PROXY) = need(42) skips 2 and 4 and runs 8 and 32. A failed step
        // leaves its bit clear, so a later need retries it.
        auto step = [&](int bit, const std::function<std::string()> &start) {
            if (err.empty() && (want & bit) == bit && !(started & bit)) {
                err = start();
                if (err.empty())
                    started |= bit;
            }
        };
        // The order matters: nginx and the TLS proxy need the PKI files, and the TLS proxy needs
        // tinyproxy's port.
        step(HTTPBIN, [&] { return httpbin.start(); });
        step(PKI, [&] { return pki.create(); });
        // This passes the bare bit 4 rather than NGINX, because NGINX also holds the PKI bit. Once
        // PKI has started, !(started & 6) would be false and nginx would never start. Step 32 is
        // passed as a bare bit for the same reason.
        step(4, [&] {
            std::string e = nginx.start(pki.server_cert, pki.server_key, pki.client_ca_cert);
            // These files are written under nginx's root. Later tests compare their exact
            // contents, including the 5000-character items array.
            vt::write_file(nginx.root() + "/small.json", "{\"small\": true}");
            vt::write_file(nginx.root() + "/data.json", "{\"items\": [" + std::string(5000, '1') + "]}");
            return e;
        });
        step(TINYPROXY, [&] { return tinyproxy.start(kProxyUser, kProxyPass); });
        step(MICROSOCKS, [&] { return microsocks.start(kProxyUser, kProxyPass); });
        step(32, [&] { return tls_proxy.start(pki.server_cert, pki.server_key, tinyproxy.port()); });
        return err;
    }
};

// Created in SetUpTestSuite and deleted in TearDownTestSuite. Tests reach it only through p().
Peers *g_peers = nullptr;

class EnginePeer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { g_peers = new Peers(); }
    static void TearDownTestSuite()
    {
        delete g_peers;
        g_peers = nullptr;
    }
    // Resets the log before each test. Tests that inspect the log per case reset or clear it again
    // inside their loops.
    void SetUp() override { vesk_log_init(); }
    Peers &p() { return *g_peers; }
};

/* One exchange: a request built by the case, sent with a configuration the case may change. */
struct Exchange {
    // The request is allocated when the Exchange is built and freed in the destructor along with
    // any response. rc starts at -2 so it differs from the 0 and -1 the engine returns here.
    VESK_REQUEST *req = vesk_request_new();
    Config cfg;
    VESK_RESPONSE *resp = nullptr;
    int rc = -2;
    explicit Exchange(const std::string &url, const char *method = nullptr)
    {
        // The default 15 s timeout is high enough for the slow peers. Cases that test time-outs
        // lower it.
        req->url = char_to_kstr(url.c_str());
        if (method)
            req->method = strdup(method);
        req->timeout_ms = 15000;
    }
    ~Exchange()
    {
        vesk_response_free(&resp);
        vesk_request_free(&req);
    }
    // Freeing first lets run() be called more than once without leaking the last response. vars,
    // when given, supplies values for {{name}} placeholders.
    int run(HASH_TABLE *vars = nullptr)
    {
        vesk_response_free(&resp);
        rc = vesk_request_execute(req, &cfg.c, vars, &resp);
        return rc;
    }
    // These read resp directly, so call them only after run(). The tests call error() after
    // failures too, because resp is set even when rc is -1.
    std::string body() const { return text(resp->body); }
    std::string error() const { return text(resp->error_msg); }
    std::string header(const char *name) const
    {
        const char *v = vesk_response_header(resp, name);
        return v ? v : "<none>";
    }
};

std::string log_text()
{
    return vesk_log_text();
}

// The redirect cases expect a final 200 with "/get" in the body, which shows 3 absolute, relative
// and mixed hops being followed. Timing must be recorded on every success.
TEST_F(EnginePeer, HttpbinAnswers)
{
    ASSERT_EQ(p().need(HTTPBIN), "");
    const std::string base = p().httpbin.base_url();
    struct Case {
        const char *path;
        const char *method;
        int status;
        const char *body_has; /* fragment of the body, or "" */
        size_t body_size;     /* exact size, 0 to skip */
    } cases[] = {
        {"/status/418", nullptr, 418, "", 0},
        {"/gzip", nullptr, 200, "\"gzipped\":true", 0},
        {"/deflate", nullptr, 200, "\"deflated\":true", 0},
        {"/stream/3", nullptr, 200, "\"id\": 2}\n", 0},
        {"/redirect/3", nullptr, 200, "/get", 0},
        {"/absolute-redirect/2", nullptr, 200, "/get", 0},
        {"/relative-redirect/2", nullptr, 200, "/get", 0},
        {"/bytes/4096?seed=7", nullptr, 200, "", 4096},
        {"/get", "HEAD", 200, "", 0},
        {"/anything/x?q=1", "DELETE", 200, "\"DELETE\"", 0},
    };
    for (const Case &c : cases) {
        Exchange x(base + c.path, c.method);
        ASSERT_EQ(x.run(), 0) << c.path << ": " << x.error();
        EXPECT_EQ(x.resp->status_code, c.status) << c.path;
        // An empty body_has skips the fragment check, and a body_size of 0 skips the exact-size
        // check.
        if (c.body_has[0]) {
            EXPECT_NE(x.body().find(c.body_has), std::string::npos) << c.path << ": " << x.body();
        }
        if (c.body_size) {
            EXPECT_EQ(x.resp->body->written, c.body_size) << c.path;
        }
        EXPECT_EQ(x.resp->has_timing, 1);
        EXPECT_GT(x.resp->elapsed_ms, 0.0);
    }
}

// Header values are expanded from vars. A header added with a last argument of 0 is not sent.
// Parameters go as an encoded form body that httpbin decodes back to "a b&c", while the URL's own
// query is kept.
TEST_F(EnginePeer, HttpbinSeesExpandedHeadersQueryAndFormBody)
{
    ASSERT_EQ(p().need(HTTPBIN), "");
    HASH_TABLE *vars = new_ht(8);
    ht_put_string(vars, "who", "tester");
    Exchange x(p().httpbin.base_url() + "/post?own=1", "POST");
    vesk_request_add_header(x.req, "X-Who", "{{who}}", 1);
    vesk_request_add_header(x.req, "X-Off", "no", 0);
    vesk_request_add_param(x.req, "name", "a b&c", 1);
    ASSERT_EQ(x.run(vars), 0) << x.error();
    // The table is destroyed right after run(), and the assertions that follow need only the
    // response.
    destroy_ht(&vars);
    EXPECT_EQ(x.resp->status_code, 200);
    EXPECT_EQ(x.resp->body_kind, VESK_KIND_JSON);
    EXPECT_NE(x.body().find("\"X-Who\":\"tester\""), std::string::npos) << x.body();
    EXPECT_EQ(x.body().find("X-Off"), std::string::npos);
    EXPECT_NE(x.body().find("\"name\":\"a b&c\""), std::string::npos) << "parameters go as a form body";
    EXPECT_NE(x.body().find("\"own\":\"1\""), std::string::npos);
}

// A 5 s server delay against a 400 ms budget. An elapsed time under 4000 ms shows the time-out,
// not the server, ended the exchange.
TEST_F(EnginePeer, HttpbinDelayHitsTheTimeOut)
{
    ASSERT_EQ(p().need(HTTPBIN), "");
    Exchange x(p().httpbin.base_url() + "/delay/5");
    x.req->timeout_ms = 400;
    EXPECT_EQ(x.run(), -1);
    EXPECT_EQ(x.error(), "Request timed out after 400 ms");
    EXPECT_LT(x.resp->elapsed_ms, 4000);
}

/* Peers that never answer a connect or a handshake: the request's own time-outs end the exchange, with the
 * failure of the step that waited. */
TEST_F(EnginePeer, SilentPeersEndAtTheRequestsTimeOuts)
{
    // silent never completes a connect, and quiet accepts but never handshakes. Each case sets a
    // short 300 ms limit only on the step being tested and 60 s on the other. The error text then
    // names the step that waited, and elapsed stays between 250 ms and 10 s.
    vt::SilentAddress silent;
    vt::HoldingServer quiet;
    const std::string silent_at = "127.0.0.1:" + std::to_string(silent.listener.port);
    const std::string quiet_at = "127.0.0.1:" + std::to_string(quiet.port());
    struct {
        const char *what;
        std::string url;
        std::string proxy;
        int connect_timeout_ms;
        int timeout_ms;
        const char *error;
        const char *log; /* nullptr: none asked */
    } cases[] = {
        {"TCP connect", "http://" + silent_at + "/", "", 300, 60000, "TCP connection failed", nullptr},
        {"TCP connect of a TLS target", "https://" + silent_at + "/", "", 300, 60000, "TLS connection failed", nullptr},
        {"TCP connect to an HTTP proxy", "http://target.test/", "http://" + silent_at, 300, 60000,
         "TCP connection to proxy failed", nullptr},
        {"TCP connect to a tunnelling proxy", "https://target.test/", "socks5://" + silent_at, 300, 60000,
         "Proxy tunnel connection failed", nullptr},
        {"TLS handshake", "https://" + quiet_at + "/", "", 60000, 300, "TLS handshake failed",
         "[ssl error] TLS handshake failed (host=127.0.0.1): timed out"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        vesk_log_clear();
        Exchange x(c.url);
        // An empty proxy string means no proxy, as ProxyChoice shows, so the direct cases connect
        // straight to the address.
        x.req->proxy_override = strdup(c.proxy.c_str());
        x.req->connect_timeout_ms = c.connect_timeout_ms;
        x.req->timeout_ms = c.timeout_ms;
        EXPECT_EQ(x.run(), -1);
        EXPECT_EQ(x.error(), c.error);
        EXPECT_GE(x.resp->elapsed_ms, 250);
        EXPECT_LT(x.resp->elapsed_ms, 10000);
        if (c.log) {
            EXPECT_NE(log_text().find(c.log), std::string::npos) << log_text();
        }
    }
}

// Covers trust from a per-request CA, a configured CA, an uppercase scheme, an unknown CA (refused
// and logged), and verification turned off. An unreadable CA file is logged and skipped; with
// verify 0 that case still succeeds.
TEST_F(EnginePeer, TlsVerificationAndTrust)
{
    ASSERT_EQ(p().need(NGINX), "");
    const std::string missing = "/nonexistent/vesk-ca.pem";
    struct Case {
        const char *name;
        std::string url;
        int verify;
        std::string request_ca;
        std::string config_ca;
        int rc;
        const char *error;
        const char *log;
    } cases[] = {
        {"private CA per request", p().nginx.tls_url("/small.json"), 1, p().pki.ca_cert, "", 0, "", nullptr},
        {"private CA in the configuration", p().nginx.tls_url("/small.json"), 1, "", p().pki.ca_cert, 0, "", nullptr},
        {"scheme in capitals", "HTTPS://localhost:" + std::to_string(p().nginx.tls_port()) + "/small.json", 1,
         p().pki.ca_cert, "", 0, "", nullptr},
        {"unknown CA refused", p().nginx.tls_url("/small.json"), 1, "", "", -1, "TLS handshake failed",
         "[ssl error] TLS handshake failed (host=localhost): certificate verify failed (unable to get local issuer "
         "certificate)\n"},
        {"verification off", p().nginx.tls_url("/small.json"), 0, "", "", 0, "", nullptr},
        {"unreadable CA file is skipped", p().nginx.tls_url("/small.json"), 0, missing, "", 0, "",
         "[ssl error] per-request CA file not readable: /nonexistent/vesk-ca.pem"},
    };
    for (const Case &c : cases) {
        // The log is reset per case so the expected log line cannot come from an earlier case.
        vesk_log_init();
        Exchange x(c.url);
        x.req->tls_verify = c.verify;
        if (!c.request_ca.empty())
            x.req->tls_custom_ca_file = strdup(c.request_ca.c_str());
        if (!c.config_ca.empty()) {
            // Fills only the first configured CA slot and sets the count to match.
            x.cfg.c.custom_ca_files[0] = strdup(c.config_ca.c_str());
            x.cfg.c.custom_ca_count = 1;
        }
        x.run();
        EXPECT_EQ(x.rc, c.rc) << c.name << ": " << x.error();
        if (c.rc == 0) {
            EXPECT_EQ(x.resp->status_code, 200) << c.name;
            EXPECT_EQ(x.body(), "{\"small\": true}") << c.name;
            // A successful TLS exchange must report a non-zero handshake time.
            EXPECT_GT(x.resp->ssl_us, 0) << c.name;
        } else {
            EXPECT_EQ(x.error(), c.error) << c.name;
        }
        if (c.log) {
            EXPECT_NE(log_text().find(c.log), std::string::npos) << c.name << ": " << log_text();
        }
    }
}

// The server presents a certificate from the trusted test CA but for another name. Each host form
// is tried with verification on (refused, with the mismatch kind in the log) and off (accepted,
// 200).
TEST_F(EnginePeer, CertificateForAnotherNameIsRefused)
{
    ASSERT_EQ(p().need(PKI), "");
    vt::TlsServerPeer server;
    ASSERT_EQ(server.start(p().pki.other_cert, p().pki.other_key), "");
    /* The log names the mismatch, so the user sees why the trusted certificate was refused. */
    const struct {
        const char *host;
        const char *log;
    } names[] = {
        {"127.0.0.1",
         "[ssl error] TLS handshake failed (host=127.0.0.1): certificate verify failed (IP address mismatch)\n"},
        {"localhost", "[ssl error] TLS handshake failed (host=localhost): certificate verify failed (hostname "
                      "mismatch)\n"},
    };
    for (const auto &name : names) {
        for (int verify : {1, 0}) {
            SCOPED_TRACE(std::string(name.host) + (verify ? " verified" : " unverified"));
            vesk_log_init();
            Exchange x(std::string("https://") + name.host + ":" + server.port_text() + "/");
            x.req->tls_custom_ca_file = strdup(p().pki.ca_cert.c_str());
            x.req->tls_verify = verify;
            x.run();
            if (verify) {
                EXPECT_EQ(x.rc, -1);
                EXPECT_EQ(x.error(), "TLS handshake failed");
                EXPECT_NE(log_text().find(name.log), std::string::npos) << log_text();
            } else {
                EXPECT_EQ(x.rc, 0) << x.error();
                EXPECT_EQ(x.resp->status_code, 200);
            }
        }
    }
}

// nginx's client-certificate port answers 400 when no certificate is sent, so rc is 0 in every
// case and only the status differs. The last case shows a request certificate taking precedence
// over a configured one whose path does not exist.
TEST_F(EnginePeer, ClientCertificates)
{
    ASSERT_EQ(p().need(NGINX), "");
    const std::string url = "https://localhost:" + std::to_string(p().nginx.client_cert_port()) + "/small.json";
    struct Case {
        const char *name;
        std::string req_cert, req_key, cfg_cert, cfg_key;
        int status;
    } cases[] = {
        {"none sent", "", "", "", "", 400},
        {"per request", p().pki.client_cert, p().pki.client_key, "", "", 200},
        {"per request, key inside the certificate file", p().pki.client_combined, "", "", "", 200},
        {"from the configuration", "", "", p().pki.client_cert, p().pki.client_key, 200},
        {"per request wins over the configuration", p().pki.client_cert, p().pki.client_key, "/nonexistent.pem", "",
         200},
    };
    for (const Case &c : cases) {
        Exchange x(url);
        x.req->tls_custom_ca_file = strdup(p().pki.ca_cert.c_str());
        if (!c.req_cert.empty())
            x.req->tls_client_cert = strdup(c.req_cert.c_str());
        if (!c.req_key.empty())
            x.req->tls_client_key = strdup(c.req_key.c_str());
        if (!c.cfg_cert.empty())
            x.cfg.c.tls_client_cert = strdup(c.cfg_cert.c_str());
        if (!c.cfg_key.empty())
            x.cfg.c.tls_client_key = strdup(c.cfg_key.c_str());
        ASSERT_EQ(x.run(), 0) << c.name << ": " << x.error();
        EXPECT_EQ(x.resp->status_code, c.status) << c.name << ": " << x.body();
    }
}

// With compressed set, the Content-Encoding header still reads gzip while the body comes back
// decoded to the exact file contents. The second exchange follows nginx's redirect on the TLS port
// to small.json.
TEST_F(EnginePeer, NginxGzipAndRedirectOnATlsPort)
{
    ASSERT_EQ(p().need(NGINX), "");
    Exchange x(p().nginx.url("/data.json"));
    x.req->compressed = 1;
    ASSERT_EQ(x.run(), 0) << x.error();
    EXPECT_EQ(x.header("Content-Encoding"), "gzip");
    EXPECT_EQ(x.body(), "{\"items\": [" + std::string(5000, '1') + "]}");

    Exchange r(p().nginx.tls_url("/redirect-to-small"));
    r.req->tls_custom_ca_file = strdup(p().pki.ca_cert.c_str());
    ASSERT_EQ(r.run(), 0) << r.error();
    EXPECT_EQ(r.resp->status_code, 200);
    EXPECT_EQ(r.body(), "{\"small\": true}");
}

// Tries each proxy kind with a plain target and a TLS target. PUT to nginx's static TLS file
// yields 405, which still proves the request arrived; plain targets are echoed by httpbin.
TEST_F(EnginePeer, EveryProxyRoute)
{
    ASSERT_EQ(p().need(HTTPBIN | NGINX | TINYPROXY | MICROSOCKS | TLS_PROXY), "");
    const std::string auth = std::string(kProxyUser) + ":" + kProxyPass + "@";
    const std::string http_proxy = "http://" + auth + "127.0.0.1:" + std::to_string(p().tinyproxy.port());
    const std::string socks = "socks5://" + auth + "127.0.0.1:" + std::to_string(p().microsocks.port());
    const std::string tls_proxy = "https://" + auth + "localhost:" + std::to_string(p().tls_proxy.port());
    const std::string plain_target = p().httpbin.base_url() + "/anything/route?q=1";
    const std::string tls_target = p().nginx.tls_url("/small.json");
    struct Case {
        const char *name;
        std::string proxy;
        std::string target;
    } cases[] = {
        {"HTTP proxy, absolute form", http_proxy, plain_target},
        {"HTTP proxy, CONNECT", http_proxy, tls_target},
        {"SOCKS5, plain", socks, plain_target},
        {"SOCKS5, TLS", socks, tls_target},
        {"TLS proxy, plain", tls_proxy, plain_target},
        {"TLS proxy, TLS", tls_proxy, tls_target},
    };
    for (const Case &c : cases) {
        Exchange x(c.target, "PUT");
        x.req->proxy_override = strdup(c.proxy.c_str());
        x.req->tls_custom_ca_file = strdup(p().pki.ca_cert.c_str());
        x.req->body_type = VESK_BODY_JSON;
        x.req->body = char_to_kstr("{\"sent\": 1}");
        vesk_request_add_header(x.req, "X-Route", "kept", 1);
        ASSERT_EQ(x.run(), 0) << c.name << ": " << x.error();
        EXPECT_EQ(x.resp->status_code, c.target == tls_target ? 405 : 200) << c.name << ": " << x.body();
        if (c.target == plain_target) {
            /* The whole request arrives: query, headers and body, on every route. */
            EXPECT_NE(x.body().find("\"q\":\"1\""), std::string::npos) << c.name << ": " << x.body();
            EXPECT_NE(x.body().find("\"X-Route\":\"kept\""), std::string::npos) << c.name;
            EXPECT_NE(x.body().find("\"json\":{\"sent\":1}"), std::string::npos) << c.name;
            // httpbin echoes the request headers, so the proxy credentials must be gone by the
            // time the request reaches the target.
            EXPECT_EQ(x.body().find("Proxy-Authorization"), std::string::npos) << c.name << ": proxy credentials leaked";
        }
    }
}

// Both dead addresses use ports from free_port with nothing listening, so any case that returns 0
// proves the proxy was bypassed. override_ is a pointer so that nullptr (no override) stays
// distinct from "" (no proxy).
TEST_F(EnginePeer, ProxyChoice)
{
    ASSERT_EQ(p().need(HTTPBIN), "");
    const std::string dead_proxy = "http://127.0.0.1:" + std::to_string(vt::free_port());
    const std::string target = p().httpbin.base_url() + "/get";
    const std::string dead_socks = "socks5://127.0.0.1:" + std::to_string(vt::free_port());
    struct Case {
        const char *name;
        const char *override_;
        std::string config_proxy;
        const char *no_proxy;
        int rc;
        const char *error;
    } cases[] = {
        {"configured proxy used", nullptr, dead_proxy, nullptr, -1, "TCP connection to proxy failed"},
        {"empty override means none", "", dead_proxy, nullptr, 0, ""},
        {"direct:// means none", "direct://", dead_proxy, nullptr, 0, ""},
        {"no_proxy covers the host", nullptr, dead_proxy, "example.test, 127.0.0.1", 0, ""},
        {"no_proxy star", nullptr, dead_proxy, "*", 0, ""},
        {"bad configured proxy", nullptr, "gopher://x", nullptr, -1, "Failed to parse proxy URL"},
        {"tunnel refused", dead_socks.c_str(), "", nullptr, -1,
         "Proxy tunnel connection failed"},
    };
    for (const Case &c : cases) {
        Exchange x(target);
        if (c.override_)
            x.req->proxy_override = strdup(c.override_);
        if (!c.config_proxy.empty()) {
            // The proxy URL only takes effect with proxy_enabled set. Cases without a configured
            // proxy leave both untouched.
            x.cfg.c.proxy_enabled = 1;
            x.cfg.c.proxy_url = strdup(c.config_proxy.c_str());
        }
        if (c.no_proxy)
            x.cfg.c.no_proxy = strdup(c.no_proxy);
        EXPECT_EQ(x.run(), c.rc) << c.name << ": " << x.error();
        if (c.rc == 0) {
            EXPECT_EQ(x.resp->status_code, 200) << c.name;
        } else {
            EXPECT_EQ(x.error(), c.error) << c.name;
        }
    }
}

} // namespace
