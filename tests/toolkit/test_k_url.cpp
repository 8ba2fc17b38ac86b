#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "k_url.h"

namespace {

struct Kstr {
    K_STR *s;
    explicit Kstr(K_STR *p) : s(p) {}
    ~Kstr() { free_kstr_nolog(&s); }
    std::string str() const { return s ? std::string(s->data, s->written) : std::string("<NULL>"); }
};

std::string text(const char *p) { return p ? p : "<NULL>"; }

struct ParseCase {
    const char *url;
    bool ok;
    const char *scheme;
    const char *host;
    int port;
    const char *path;
    const char *query; /* nullptr: no '?' */
    int nb_params;
};

/* Every row is one URL a user could type or import; the comments say what would go wrong if the row failed. */
const ParseCase kParseCases[] = {
    {"example.com", true, "http", "example.com", 0, "/", nullptr, 0},
    {"https://h:81/a/b?x=1&y", true, "https", "h", 81, "/a/b", "x=1&y", 2},
    {"http://h?q=1", true, "http", "h", 0, "/", "q=1", 1},
    {"http://h:80?q=1", true, "http", "h", 80, "/", "q=1", 1},
    {"http://h:65535/", true, "http", "h", 65535, "/", nullptr, 0},
    {"http://h:/p", true, "http", "h", 0, "/p", nullptr, 0},          /* empty port names none */
    {"HTTPS://Example.COM/X", true, "HTTPS", "Example.COM", 0, "/X", nullptr, 0}, /* kept as written */
    {"ws://h/chat", true, "ws", "h", 0, "/chat", nullptr, 0},
    {"localhost:8080/p", true, "http", "localhost", 8080, "/p", nullptr, 0}, /* "localhost" is no scheme */
    /* bracketed IPv6 hosts lose their brackets, the port follows the ']' */
    {"http://[::1]:8443/p?a=b", true, "http", "::1", 8443, "/p", "a=b", 1},
    {"https://[2001:db8::7]/", true, "https", "2001:db8::7", 0, "/", nullptr, 0},
    {"http://[::1", false, nullptr, nullptr, 0, nullptr, nullptr, 0},
    {"http://[::1]x/", false, nullptr, nullptr, 0, nullptr, nullptr, 0},
    {"http://[]/", false, nullptr, nullptr, 0, nullptr, nullptr, 0},
    /* credentials never become the host */
    {"http://user:pass@host.test:8080/p", true, "http", "host.test", 8080, "/p", nullptr, 0},
    {"http://user@host.test/", true, "http", "host.test", 0, "/", nullptr, 0},
    {"http://u:p@ss@host.test/", true, "http", "host.test", 0, "/", nullptr, 0},
    {"http://u:p@[::1]:9/", true, "http", "::1", 9, "/", nullptr, 0},
    {"http://h/p?mail=a@b", true, "http", "h", 0, "/p", "mail=a@b", 1}, /* '@' after the host is data */
    /* a fragment never goes out */
    {"http://h/p#frag", true, "http", "h", 0, "/p", nullptr, 0},
    {"http://h/p?a=1#frag?b=2", true, "http", "h", 0, "/p", "a=1", 1},
    {"http://h#f", true, "http", "h", 0, "/", nullptr, 0},
    /* ports that are not 1..65535 are refused, not defaulted or wrapped */
    {"http://h:abc/", false, nullptr, nullptr, 0, nullptr, nullptr, 0},
    {"http://h:99999/", false, nullptr, nullptr, 0, nullptr, nullptr, 0},
    {"http://h:65536/", false, nullptr, nullptr, 0, nullptr, nullptr, 0},
    {"http://h:0/", false, nullptr, nullptr, 0, nullptr, nullptr, 0},
    {"http://h:-1/", false, nullptr, nullptr, 0, nullptr, nullptr, 0},
    {"http://h:80x/", false, nullptr, nullptr, 0, nullptr, nullptr, 0},
    {"http://h:1:2/", false, nullptr, nullptr, 0, nullptr, nullptr, 0},
    /* a scheme only where it starts the text */
    {"h/redirect?to=https://evil.test/", true, "http", "h", 0, "/redirect", "to=https://evil.test/", 1},
    {"1http://h/", true, "http", "1http", 0, "//h/", nullptr, 0}, /* no scheme: "1http" is the host */
    {"a+b.c-d://h/", true, "a+b.c-d", "h", 0, "/", nullptr, 0},
    {"http:///p", true, "http", "", 0, "/p", nullptr, 0},
    {"", true, "http", "", 0, "/", nullptr, 0},
    {"http://h/?", true, "http", "h", 0, "/", "", 0},
    {"http://h/p?a=1&&b=2&", true, "http", "h", 0, "/p", "a=1&&b=2&", 2},
};

} // namespace

TEST(KUrl, ParseTable)
{
    for (const ParseCase &c : kParseCases) {
        SCOPED_TRACE(c.url);
        K_URL *u = k_url_parse(c.url);
        if (!c.ok) {
            EXPECT_EQ(u, nullptr);
            k_url_free(&u);
            continue;
        }
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(text(u->scheme), c.scheme);
        EXPECT_EQ(text(u->host), c.host);
        EXPECT_EQ(u->port, c.port);
        EXPECT_EQ(text(u->path), c.path);
        EXPECT_EQ(text(u->query), text(c.query));
        EXPECT_EQ(u->nb_params, c.nb_params);
        k_url_free(&u);
        EXPECT_EQ(u, nullptr);
    }
}

TEST(KUrl, ParseEdges)
{
    K_URL *u = nullptr;
    EXPECT_EQ(k_url_parse(nullptr), nullptr);
    k_url_free(&u); // already NULL
    k_url_free(nullptr);
}

TEST(KUrl, QueryParameters)
{
    K_URL *u = k_url_parse("http://h/p?x=1&y&z=a=b&e=&=v&x=2&sp=a+b%20c");
    ASSERT_NE(u, nullptr);
    const std::vector<std::pair<std::string, std::string>> want = {
        {"x", "1"}, {"y", ""}, {"z", "a=b"}, {"e", ""}, {"", "v"}, {"x", "2"}, {"sp", "a+b%20c"}};
    ASSERT_EQ(u->nb_params, (int)want.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(u->params[i].key, want[i].first) << i;
        EXPECT_EQ(u->params[i].value, want[i].second) << i;
    }
    k_url_free(&u);

    std::string q;
    for (int i = 0; i < 70; i++)
        q += (i ? "&k" : "k") + std::to_string(i) + "=" + std::to_string(i);
    std::string url = "http://h/?" + q;
    u = k_url_parse(url.c_str());
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->nb_params, K_URL_MAX_PARAMS);
    EXPECT_STREQ(u->params[63].key, "k63");
    EXPECT_EQ(text(u->query), q);
    k_url_free(&u);
}

TEST(KUrl, SchemeRulesIgnoreCase)
{
    struct {
        const char *url;
        int tls;
        int port;
    } cases[] = {{"https://h/", 1, 443}, {"HTTPS://h/", 1, 443}, {"HttpS://h:8443/", 1, 8443},
                 {"wss://h/", 1, 443},   {"WSS://h/", 1, 443},   {"http://h/", 0, 80},
                 {"HTTP://h/", 0, 80},   {"ws://h/", 0, 80},     {"h", 0, 80}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        K_URL *u = k_url_parse(c.url);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(k_url_scheme_is_tls(u->scheme), c.tls);
        EXPECT_EQ(k_url_effective_port(u), c.port);
        k_url_free(&u);
    }
    EXPECT_EQ(k_url_scheme_is_tls(nullptr), 0);
    EXPECT_EQ(k_url_default_port(nullptr), 80);
    EXPECT_EQ(k_url_scheme_equals("Socks5", "socks5"), 1);
    EXPECT_EQ(k_url_scheme_equals("socks", "socks5"), 0);
    EXPECT_EQ(k_url_effective_port(nullptr), 0);
}

TEST(KUrl, HostText)
{
    char buf[16];
    EXPECT_EQ(k_url_host_text("::1", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "[::1]");
    EXPECT_EQ(k_url_host_text("h.test", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "h.test");
    EXPECT_EQ(k_url_host_text("2001:db8::1234:5678", buf, sizeof buf), 0); /* 21 bytes do not fit */
    EXPECT_STREQ(buf, "");
}

TEST(KUrl, BuildAndNormalize)
{
    struct {
        const char *url;
        const char *built;
        const char *normalized;
    } cases[] = {
        {"https://h:443/a", "https://h/a", "https://h/a"},
        {"HTTPS://H:443/a", "HTTPS://H/a", "https://h/a"}, /* the default port is known whatever the case */
        {"http://h:80/a?", "http://h/a", "http://h/a"},
        {"http://h:8080", "http://h:8080/", "http://h:8080/"},
        {"HTTP://Ex.COM:80/a/./b/../c/?Q=1", "HTTP://Ex.COM/a/./b/../c/?Q=1", "http://ex.com/a/c/?Q=1"},
        {"http://[::1]:81/p", "http://[::1]:81/p", "http://[::1]:81/p"},
        {"http://[FE80::1]/", "http://[FE80::1]/", "http://[fe80::1]/"},
        {"http://h//a///b/", "http://h//a///b/", "http://h/a/b/"},
        {"http://h/a/b/..", "http://h/a/b/..", "http://h/a/"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        K_URL *u = k_url_parse(c.url);
        ASSERT_NE(u, nullptr);
        Kstr b(k_url_build(u));
        Kstr n(k_url_normalize(u));
        EXPECT_EQ(b.str(), c.built);
        EXPECT_EQ(n.str(), c.normalized);
        Kstr ns(k_url_normalize_str(c.url));
        EXPECT_EQ(ns.str(), c.normalized);
        k_url_free(&u);
    }
    EXPECT_EQ(k_url_build(nullptr), nullptr);
    EXPECT_EQ(k_url_normalize(nullptr), nullptr);
    EXPECT_EQ(k_url_normalize_str("http://h:bad/"), nullptr);

    K_URL empty{};
    Kstr e(k_url_build(&empty));
    EXPECT_EQ(e.str(), "http://localhost/");
}

TEST(KUrl, NormalizePath)
{
    struct {
        const char *in;
        const char *out;
    } cases[] = {{"/a/./b/../c", "/a/c"}, {"//a///b/", "/a/b/"}, {"/../a", "/a"}, {"/a/..", "/"},
                 {"", "/"},               {nullptr, "/"},       {"/a/b/.", "/a/b/"}, {"/a/b/..", "/a/"},
                 {"a/b", "/a/b"},         {"/.", "/"},          {"/..", "/"},      {"/a/.../b", "/a/.../b"}};
    for (const auto &c : cases) {
        char out[64];
        _k_url_normalize_path(c.in, out, sizeof out);
        EXPECT_STREQ(out, c.out) << text(c.in);
    }
    char small[4];
    _k_url_normalize_path("/abc/def", small, sizeof small);
    EXPECT_STREQ(small, "/ab");

    /* More than the segment stack holds: the rest is dropped, nothing overflows. */
    std::string deep;
    for (int i = 0; i < K_URL_MAX_PATH_SEGMENTS + 10; i++)
        deep += "/s";
    std::vector<char> out(deep.size() + 8);
    _k_url_normalize_path(deep.c_str(), out.data(), out.size());
    EXPECT_EQ(std::string(out.data()).size(), (size_t)K_URL_MAX_PATH_SEGMENTS * 2);
}

TEST(KUrl, HasScheme)
{
    EXPECT_EQ(_k_url_has_scheme("g:h"), 1);
    EXPECT_EQ(_k_url_has_scheme("a+b-c.d:x"), 1);
    EXPECT_EQ(_k_url_has_scheme("1a:b"), 0);
    EXPECT_EQ(_k_url_has_scheme("a_b:c"), 0);
    EXPECT_EQ(_k_url_has_scheme("noscheme"), 0);
    EXPECT_EQ(_k_url_has_scheme(""), 0);
    EXPECT_EQ(_k_url_has_scheme(nullptr), 0);
}

/* The reference resolution examples of RFC 3986 section 5.4 against its base. Differences from the RFC's
 * results are by design: a fragment is never kept ("#s" rows), and an empty path is written "/" ("//g"). */
TEST(KUrl, ResolveRfc3986Examples)
{
    const char *base = "http://a/b/c/d;p?q";
    struct {
        const char *ref;
        const char *want;
    } cases[] = {
        // normal examples
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g/"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q"},
        {"g#s", "http://a/b/c/g"},
        {"g?y#s", "http://a/b/c/g?y"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        // abnormal examples
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g"},
        {"g#s/../x", "http://a/b/c/g"},
        {"http:g", "http:g"},
    };
    for (const auto &c : cases) {
        Kstr r(k_url_resolve(base, c.ref));
        EXPECT_EQ(r.str(), c.want) << "ref '" << c.ref << "'";
    }
}

TEST(KUrl, ResolveAgainstOtherBases)
{
    struct {
        const char *base;
        const char *ref;
        const char *want;
    } cases[] = {
        {"http://h/a/b", "c", "http://h/a/c"},
        {"http://h/a/b", "../c", "http://h/c"},
        {"http://h/a/b?old", "?x", "http://h/a/b?x"},
        {"http://h/a/./b?q", "", "http://h/a/b?q"},
        {"http://h/a/b", "//g/p", "http://g/p"},
        {"http://h/a/b", nullptr, "http://h/a/b"},
        {"https://h:8443/a/", "b", "https://h:8443/a/b"},
        {"https://h:443/a/", "b", "https://h:443/a/b"}, /* an explicit port stays */
        {"http://[::1]:81/a/b", "c", "http://[::1]:81/a/c"},
        {"http://h", "x", "http://h/x"},
        {"HTTP://h/a", "b", "HTTP://h/b"},
    };
    for (const auto &c : cases) {
        Kstr r(k_url_resolve(c.base, c.ref));
        EXPECT_EQ(r.str(), c.want) << c.base << " + " << text(c.ref);
    }
    EXPECT_EQ(k_url_resolve(nullptr, "x"), nullptr);
    EXPECT_EQ(k_url_resolve("http://h:bad/", "x"), nullptr);
}

TEST(KUrl, EncodeAndDecodeRoundTrip)
{
    const std::string texts[] = {"a b&c=d/e?f#g", "\xE9t\xE9 100%", "-_.~", ""};
    for (const std::string &t : texts) {
        Kstr e(k_url_encode(t.c_str()));
        ASSERT_NE(e.s, nullptr) << t;
        Kstr d(k_url_decode(e.s->data));
        EXPECT_EQ(d.str(), t);
    }
    Kstr e(k_url_encode("a b+c"));
    EXPECT_EQ(e.str(), "a%20b%2Bc"); /* a '+' survives the round trip because it is escaped */
    EXPECT_EQ(k_url_encode(nullptr), nullptr);
}

TEST(KUrl, Decode)
{
    struct {
        const char *in;
        std::string out;
    } cases[] = {
        {"a%2Bb+c%zz", "a+b c%zz"},
        {"%41%42", "AB"},
        {"%4", "%4"},
        {"%", "%"},
        {"x%2", "x%2"},
        {"%e9%E9", "\xE9\xE9"},
        {"a%00b", std::string("a\0b", 3)},
        {"", ""},
    };
    for (const auto &c : cases) {
        Kstr d(k_url_decode(c.in));
        ASSERT_NE(d.s, nullptr) << c.in;
        EXPECT_EQ(d.str(), c.out) << c.in;
    }
    EXPECT_EQ(k_url_decode(nullptr), nullptr);
}
