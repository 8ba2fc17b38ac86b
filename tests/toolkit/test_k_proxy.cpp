#include <gtest/gtest.h>

#include <string>

#include "k_proxy.h"
#include "log_capture.h"

namespace {

std::string text(const char *p) { return p ? p : "<NULL>"; }

struct CfgCase {
    const char *url;
    const char *scheme; /* nullptr: the parse must fail */
    const char *host;
    int port;
    const char *user;
    const char *password;
    const char *log; /* a fragment the log must hold, or nullptr for a silent refusal / success */
};

const CfgCase kCases[] = {
    {"http://proxy.test", "http", "proxy.test", 3128, nullptr, nullptr, nullptr},
    {"https://proxy.test:8443", "https", "proxy.test", 8443, nullptr, nullptr, nullptr},
    {"socks5://proxy.test", "socks5", "proxy.test", 1080, nullptr, nullptr, nullptr},
    {"socks5://proxy.test:0", "socks5", "proxy.test", 1080, nullptr, nullptr, nullptr},
    {"socks5://proxy.test:70000", "socks5", "proxy.test", 1080, nullptr, nullptr, nullptr},
    {"http://proxy.test:abc", "http", "proxy.test", 3128, nullptr, nullptr, nullptr},
    {"http://proxy.test:65535", "http", "proxy.test", 65535, nullptr, nullptr, nullptr},
    {"socks5://alice:s3cret@proxy.test:1081", "socks5", "proxy.test", 1081, "alice", "s3cret", nullptr},
    {"http://alice@proxy.test", "http", "proxy.test", 3128, "alice", nullptr, nullptr},
    {"http://alice:@proxy.test", "http", "proxy.test", 3128, "alice", "", nullptr},
    {"http://@proxy.test", "http", "proxy.test", 3128, "", nullptr, nullptr},
    {"http://a:b:c@proxy.test", "http", "proxy.test", 3128, "a", "b:c", nullptr},
    /* user and password are percent-decoded, so that any byte but NUL can travel in them */
    {"http://a%40b:p%40ss%3Aw%2Frd%25@proxy.test:8080", "http", "proxy.test", 8080, "a@b", "p@ss:w/rd%", nullptr},
    {"socks5://u%3Ax:@proxy.test", "socks5", "proxy.test", 1080, "u:x", "", nullptr},
    {"http://j%C3%B6rg:pass%20word@proxy.test", "http", "proxy.test", 3128, "j\xC3\xB6rg", "pass word", nullptr},
    {"http://j\xC3\xB6rg:a+b%2b%2F@proxy.test", "http", "proxy.test", 3128, "j\xC3\xB6rg", "a+b+/", nullptr},
    {"http://u:%41%62@proxy.test", "http", "proxy.test", 3128, "u", "Ab", nullptr},
    /* a '%' that starts no escape, or an escaped NUL, is refused rather than guessed at */
    {"http://u:p%@proxy.test", nullptr, nullptr, 0, nullptr, nullptr, "bad percent escape in the user or password"},
    {"http://u:p%4@proxy.test", nullptr, nullptr, 0, nullptr, nullptr, "bad percent escape"},
    {"http://u:p%zz@proxy.test", nullptr, nullptr, 0, nullptr, nullptr, "bad percent escape"},
    {"http://u%g1:p@proxy.test", nullptr, nullptr, 0, nullptr, nullptr, "bad percent escape"},
    {"http://u:p%00x@proxy.test", nullptr, nullptr, 0, nullptr, nullptr, "bad percent escape"},
    {"http://[::1]:8080", "http", "::1", 8080, nullptr, nullptr, nullptr},
    {"http://[::1]", "http", "::1", 3128, nullptr, nullptr, nullptr},
    {"http://u:p@[fe80::1]:9", "http", "fe80::1", 9, "u", "p", nullptr},
    {"http://[::1", nullptr, nullptr, 0, nullptr, nullptr, nullptr},
    /* a path is not part of the host name */
    {"http://proxy.test/", "http", "proxy.test", 3128, nullptr, nullptr, nullptr},
    {"http://proxy.test:3129/some/path", "http", "proxy.test", 3129, nullptr, nullptr, nullptr},
    /* the scheme is compared without regard to case and kept in lower case */
    {"HTTP://proxy.test", "http", "proxy.test", 3128, nullptr, nullptr, nullptr},
    {"SOCKS5://proxy.test", "socks5", "proxy.test", 1080, nullptr, nullptr, nullptr},
    {"ftp://proxy.test", nullptr, nullptr, 0, nullptr, nullptr, "k_proxy_cfg_parse: unsupported scheme 'ftp'"},
    {"socks4://proxy.test", nullptr, nullptr, 0, nullptr, nullptr, "unsupported scheme 'socks4'"},
    {"proxy.test:3128", nullptr, nullptr, 0, nullptr, nullptr, "k_proxy_cfg_parse: no scheme in 'proxy.test:3128'"},
    {"://proxy.test", nullptr, nullptr, 0, nullptr, nullptr, nullptr},
    {"averyveryverylongscheme://proxy.test", nullptr, nullptr, 0, nullptr, nullptr, nullptr},
    {"http://", nullptr, nullptr, 0, nullptr, nullptr, nullptr},
    {"http://u:p@", nullptr, nullptr, 0, nullptr, nullptr, nullptr},
    {"http://:3128", nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};

} // namespace

TEST(KProxyCfg, ParseTable)
{
    for (const CfgCase &c : kCases) {
        SCOPED_TRACE(c.url);
        vt::LogCapture log;
        K_PROXY_CFG *cfg = k_proxy_cfg_parse(c.url);
        if (!c.scheme) {
            EXPECT_EQ(cfg, nullptr);
            if (c.log) {
                EXPECT_TRUE(log.contains(c.log)) << log.text();
            } else {
                EXPECT_FALSE(log.contains("k_proxy_cfg_parse")) << log.text();
            }
            k_proxy_cfg_free(&cfg);
            continue;
        }
        ASSERT_NE(cfg, nullptr);
        EXPECT_EQ(text(cfg->scheme), c.scheme);
        EXPECT_EQ(text(cfg->host), c.host);
        EXPECT_EQ(cfg->port, c.port);
        EXPECT_EQ(text(cfg->user), text(c.user));
        EXPECT_EQ(text(cfg->password), text(c.password));
        k_proxy_cfg_free(&cfg);
        EXPECT_EQ(cfg, nullptr);
    }
    EXPECT_EQ(k_proxy_cfg_parse(nullptr), nullptr);
    k_proxy_cfg_free(nullptr);
}

TEST(KProxyCfg, PasswordNeverReachesTheLog)
{
    vt::LogCapture log;
    const char *urls[] = {"alice:s3cret@proxy.test:3128", "http//alice:s3cret@proxy.test/", "alice:s3/cret@proxy.test",
                          "alice:s@3cret@proxy.test", "http://alice:s3cret%zz@proxy.test",
                          "socks5://alice:s%403cret%@proxy.test"};
    for (const char *u : urls) {
        EXPECT_EQ(k_proxy_cfg_parse(u), nullptr) << u;
    }
    EXPECT_TRUE(log.contains("no scheme in '")) << log.text();
    EXPECT_TRUE(log.contains("bad percent escape")) << log.text();
    EXPECT_TRUE(log.contains("proxy.test")) << log.text();
    EXPECT_FALSE(log.contains("s3cret")) << log.text();
    EXPECT_FALSE(log.contains("cret")) << log.text();
}

TEST(KProxyCfg, OptionDefaults)
{
    K_PROXY_OPTS o;
    k_proxy_opts_init(&o);
    EXPECT_EQ(o.connect_timeout_ms, K_PROXY_DEFAULT_CONNECT_TIMEOUT_MS);
    EXPECT_EQ(o.io_timeout_ms, K_PROXY_DEFAULT_IO_TIMEOUT_MS);
    EXPECT_EQ(o.tls_verify, 1);
    EXPECT_EQ(o.ca_files, nullptr);
    EXPECT_EQ(o.ca_count, 0);
    k_proxy_opts_init(nullptr);
}

TEST(KProxyTunnel, NullArgumentsFailAtOnceAndSilently)
{
    K_PROXY_CFG *cfg = k_proxy_cfg_parse("http://127.0.0.1:9");
    ASSERT_NE(cfg, nullptr);
    vt::LogCapture log;
    EXPECT_EQ(k_proxy_connect_tunnel(nullptr, "h", 80), -1);
    EXPECT_EQ(k_proxy_connect_tunnel(cfg, nullptr, 80), -1);
    EXPECT_EQ(k_proxy_connect_tunnel_ssl(nullptr, "h", 80), -1);
    EXPECT_EQ(k_proxy_connect_tunnel_ssl(cfg, nullptr, 80), -1);
    EXPECT_EQ(k_proxy_connect_socks5(nullptr, "h", 80), -1);
    EXPECT_EQ(k_proxy_connect_socks5(cfg, nullptr, 80), -1);
    EXPECT_EQ(log.text(), "");
    /* A target that would split the request line is refused before anything is sent. */
    EXPECT_EQ(k_proxy_connect_tunnel(cfg, "evil\r\nX-Injected: 1", 80), -1);
    EXPECT_EQ(k_proxy_connect_tunnel(cfg, "", 80), -1);
    EXPECT_EQ(k_proxy_connect_socks5(cfg, "h", 0), -1);
    EXPECT_EQ(k_proxy_connect_tunnel_ssl(cfg, "h", 65536), -1);
    EXPECT_FALSE(log.contains("X-Injected")) << log.text();
    EXPECT_FALSE(log.contains("TCP connect")) << log.text();
    k_proxy_cfg_free(&cfg);
}
