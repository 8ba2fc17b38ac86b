// Digest answers against published vectors, the challenge reader, and applying each authentication type.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "log_capture.h"
#include "vesk_auth.h"
#include "vesk_auth_private.h"

namespace {

std::string take(char *s)
{
    std::string out = s ? s : "<null>";
    free(s);
    return out;
}

// "name: value" of every header, in order, with " (off)" for disabled ones; the same for parameters.
std::vector<std::string> headers_of(const VESK_REQUEST *req)
{
    std::vector<std::string> out;
    list_foreach(node, req->headers)
    {
        const VESK_HEADER *h = (const VESK_HEADER *)node->ptr;
        out.push_back(std::string(h->name) + ": " + h->value + (h->enabled ? "" : " (off)"));
    }
    return out;
}

std::vector<std::string> params_of(const VESK_REQUEST *req)
{
    std::vector<std::string> out;
    list_foreach(node, req->params)
    {
        const VESK_PARAM *p = (const VESK_PARAM *)node->ptr;
        out.push_back(std::string(p->key) + "=" + p->value + (p->enabled ? "" : " (off)"));
    }
    return out;
}

struct RequestHolder {
    VESK_REQUEST *req = vesk_request_new();
    ~RequestHolder() { vesk_request_free(&req); }
};

TEST(DigestBuild, MatchesPublishedAnswersWithAFixedClientNonce)
{
    struct Case {
        const char *name, *user, *password, *method, *uri, *challenge, *cnonce, *expected;
    };
    const Case cases[] = {
        {"RFC 2617 example, qop list and opaque", "Mufasa", "Circle Of Life", "GET", "/dir/index.html",
         "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
         "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"",
         "0a4f113b",
         "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
         "uri=\"/dir/index.html\", qop=auth, nc=00000001, cnonce=\"0a4f113b\", "
         "response=\"6629fae49393a05397450978507c4ef1\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""},
        {"RFC 7616 MD5 example, algorithm named", "Mufasa", "Circle of Life", "GET", "/dir/index.html",
         "Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=MD5, "
         "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
         "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"",
         "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ",
         "Digest username=\"Mufasa\", realm=\"http-auth@example.org\", "
         "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", uri=\"/dir/index.html\", qop=auth, nc=00000001, "
         "cnonce=\"f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ\", response=\"8ca523f5e9506fed4657c9700eebdbec\", "
         "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\""},
        // Without qop the older form: no nc, no cnonce (the corrected answer of RFC 2069's example).
        {"no qop, no opaque", "Mufasa", "CircleOfLife", "GET", "/dir/index.html",
         "Digest realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\"", "unused",
         "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
         "uri=\"/dir/index.html\", response=\"1949323746fe6a43ef61f9606e7febea\""},
        // Escaped quotes are hashed unescaped and written escaped again, so they cannot end a value early.
        {"quotes in realm and user name", "u\"x", "p", "POST", "/x?a=1",
         "Digest realm=\"say \\\"hi\\\"\", nonce=n1, qop=auth", "0123456789abcdef",
         "Digest username=\"u\\\"x\", realm=\"say \\\"hi\\\"\", nonce=\"n1\", uri=\"/x?a=1\", qop=auth, "
         "nc=00000001, cnonce=\"0123456789abcdef\", response=\"096bd7f5313945e52d498ddea9fb1eaf\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(take(vesk_auth::_digest_build_with_cnonce(c.user, c.password, c.method, c.uri, c.challenge,
                                                            c.cnonce)),
                  c.expected);
    }
}

TEST(DigestBuild, QopAndOpaqueDecideTheForm)
{
    struct Case {
        const char *challenge;
        bool with_qop;
        const char *opaque_part; // "" when none
    };
    const Case cases[] = {
        {"Digest realm=\"r\", nonce=\"n\", qop=\"auth\", opaque=\"o1\"", true, ", opaque=\"o1\""},
        {"Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"", true, ""}, // any qop naming auth is answered with auth
        {"Digest realm=\"r\", nonce=\"n\", qop=auth", true, ""},
        {"Digest realm=\"r\", nonce=\"n\", opaque=\"\"", false, ", opaque=\"\""},
        {"Digest realm=\"r\", nonce=\"n\", qop-options=\"auth\"", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.challenge);
        std::string v = take(vesk_auth_digest_build("u", "p", "GET", "/", c.challenge));
        ASSERT_EQ(v.rfind("Digest username=\"u\", realm=\"r\", nonce=\"n\", uri=\"/\", ", 0), 0u) << v;
        EXPECT_EQ(v.find("qop=auth, nc=00000001, cnonce=\"") != std::string::npos, c.with_qop) << v;
        EXPECT_EQ(v.find("cnonce") != std::string::npos, c.with_qop) << v;
        const std::string tail = std::string(c.opaque_part);
        EXPECT_EQ(v.substr(v.size() - tail.size()), tail) << v;
        EXPECT_EQ(v.find("opaque") != std::string::npos, !tail.empty()) << v;
    }
}

// Long server values are answered whole: a cut nonce or header would be a wrong answer reported as success.
TEST(DigestBuild, LongValuesAreNotCut)
{
    const std::string nonce(3000, 'n'), realm(1500, 'r');
    const std::string challenge = "Digest realm=\"" + realm + "\", nonce=\"" + nonce + "\", qop=\"auth\"";
    std::string v = take(vesk_auth::_digest_build_with_cnonce("u", "p", "GET", "/", challenge.c_str(), "c"));
    EXPECT_NE(v.find("realm=\"" + realm + "\", nonce=\"" + nonce + "\""), std::string::npos);
    // The whole realm enters the hash: one that differs only in its last character gives another response.
    const std::string other = "Digest realm=\"" + realm.substr(1) + "x\", nonce=\"" + nonce + "\", qop=auth";
    std::string w = take(vesk_auth::_digest_build_with_cnonce("u", "p", "GET", "/", other.c_str(), "c"));
    const auto response = [](const std::string &h) { return h.substr(h.find("response=")); };
    EXPECT_NE(response(v), response(w));
    EXPECT_TRUE(v.size() > 4500 && v.back() == '"') << v.size();
}

// The client nonce is fresh random hex and is the one the response was computed with.
TEST(DigestBuild, ClientNonceIsRandomHexAndEntersTheResponse)
{
    const char *challenge = "Digest realm=\"r\", nonce=\"abc\", qop=\"auth\"";
    const std::regex cnonce_re("cnonce=\"([0-9a-f]{16})\"");
    std::vector<std::string> seen;
    for (int i = 0; i < 3; i++) {
        std::string v = take(vesk_auth_digest_build("user", "pw", "GET", "/p", challenge));
        std::smatch m;
        ASSERT_TRUE(std::regex_search(v, m, cnonce_re)) << v;
        const std::string cnonce = m[1];
        EXPECT_EQ(take(vesk_auth::_digest_build_with_cnonce("user", "pw", "GET", "/p", challenge, cnonce.c_str())),
                  v);
        for (const std::string &earlier : seen)
            EXPECT_NE(cnonce, earlier);
        seen.push_back(cnonce);
    }
}

TEST(DigestBuild, RefusesMissingPiecesWithNull)
{
    const char *good = "Digest realm=\"r\", nonce=\"n\"";
    struct Case {
        const char *name, *user, *password, *method, *uri, *challenge;
    };
    const Case cases[] = {
        {"no user", nullptr, "p", "GET", "/", good},
        {"no password", "u", nullptr, "GET", "/", good},
        {"no method", "u", "p", nullptr, "/", good},
        {"no uri", "u", "p", "GET", nullptr, good},
        {"no challenge", "u", "p", "GET", "/", nullptr},
        {"no realm", "u", "p", "GET", "/", "Digest nonce=\"n\", qop=\"auth\""},
        {"only a longer name holds realm", "u", "p", "GET", "/", "Digest xrealm=\"r\", nonce=\"n\""},
        {"no nonce", "u", "p", "GET", "/", "Digest realm=\"r\""},
        {"nonce only inside cnonce", "u", "p", "GET", "/", "Digest realm=\"r\", cnonce=\"n\""},
        {"quoted nonce never closed", "u", "p", "GET", "/", "Digest realm=\"r\", nonce=\"abc, qop=auth"},
        {"empty challenge", "u", "p", "GET", "/", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char *v = vesk_auth_digest_build(c.user, c.password, c.method, c.uri, c.challenge);
        EXPECT_EQ(v, nullptr) << v;
        free(v);
    }
}

TEST(ChallengeParam, NamesAreWholeTokensAndValuesFollowQuoting)
{
    struct Case {
        const char *challenge, *name;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"Digest realm=\"r\", nonce=\"n\"", "realm", "r"},
        {"Digest xrealm=\"evil\", realm=\"good\"", "realm", "good"},
        {"Digest realm=\"r\", cnonce=\"evil\", nonce=\"n\"", "nonce", "n"},
        {"Digest cnonce=\"evil\"", "nonce", std::nullopt},
        {"Digest realm=\"nonce=evil, qop=auth\", nonce=\"n\"", "nonce", "n"},
        {"Digest realm=\"nonce=evil, qop=auth\", nonce=\"n\"", "qop", std::nullopt},
        {"Digest qop-options=\"auth-int\", qop=\"auth\"", "qop", "auth"},
        {"Digest qop-options=\"auth\"", "qop", std::nullopt},
        {"Digest realm=\"r\", nonce=abc123, qop=auth", "nonce", "abc123"},
        {"Digest realm=\"r\", nonce=abc def", "nonce", "abc"},
        {"Digest nonce=abc", "nonce", "abc"},
        {"Digest realm=\"r\",nonce=\"n\",qop=\"auth\"", "qop", "auth"},
        {"Digest realm=\"r\", nonce=\"abc", "nonce", std::nullopt},
        {"Digest realm=\"a \\\"quoted\\\" realm, nonce=x\"", "realm", "a \"quoted\" realm, nonce=x"},
        {"Digest realm=\"a \\\"quoted\\\" realm, nonce=x\"", "nonce", std::nullopt},
        {"Digest realm=\"back\\\\slash\"", "realm", "back\\slash"},
        {"Digest realm=\"\", nonce=\"n\"", "realm", ""},
        {"Digest REALM=\"r\"", "realm", "r"},
        {"Digest realm=\"first\", realm=\"second\"", "realm", "first"},
        {"Digest realm = \"r\"", "realm", std::nullopt},
        {"Digest \"stray realm=x\", realm=\"r\"", "realm", "r"},
        {"Digest realm=\"r\"", "Digest", std::nullopt},
        {"", "realm", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.challenge) + " / " + c.name);
        EXPECT_EQ(vesk_auth::_challenge_param(c.challenge, c.name), c.expected);
    }
}

TEST(AuthApply, AddsEachTypesCredentialsAfterTheRequestsOwn)
{
    VESK_OAUTH2_SETTINGS oauth2{};
    oauth2.token_url = "http://127.0.0.1:1/never-asked";
    oauth2.access_token = strdup("held-token");
    oauth2.expires_at = 0; // no lifetime: kept for good, so nothing is fetched
    struct Case {
        const char *name;
        VESK_AUTH_SETTINGS auth;
        std::vector<std::string> headers, params;
    };
    const Case cases[] = {
        {"none", {VESK_AUTH_NONE, "t", "u", "p", "k", "v", 1, &oauth2}, {"Accept: */*"}, {"q=1"}},
        {"digest adds nothing here", {VESK_AUTH_DIGEST, "t", "u", "p", "k", "v", 1, &oauth2}, {"Accept: */*"}, {"q=1"}},
        {"bearer", {VESK_AUTH_BEARER, "tok", nullptr, nullptr, nullptr, nullptr, 0, nullptr},
         {"Accept: */*", "Authorization: Bearer tok"}, {"q=1"}},
        {"basic (RFC 7617 example)",
         {VESK_AUTH_BASIC, nullptr, "Aladdin", "open sesame", nullptr, nullptr, 0, nullptr},
         {"Accept: */*", "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="}, {"q=1"}},
        {"basic with empty password", {VESK_AUTH_BASIC, nullptr, "u", "", nullptr, nullptr, 0, nullptr},
         {"Accept: */*", "Authorization: Basic dTo="}, {"q=1"}},
        {"api key in a header", {VESK_AUTH_API_KEY, nullptr, nullptr, nullptr, "X-Key", "k1", 1, nullptr},
         {"Accept: */*", "X-Key: k1"}, {"q=1"}},
        {"api key in the query", {VESK_AUTH_API_KEY, nullptr, nullptr, nullptr, "key", "k 1", 0, nullptr},
         {"Accept: */*"}, {"q=1", "key=k 1"}},
        {"oauth2 with a held token", {VESK_AUTH_OAUTH2, nullptr, nullptr, nullptr, nullptr, nullptr, 0, &oauth2},
         {"Accept: */*", "Authorization: Bearer held-token"}, {"q=1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RequestHolder r;
        ASSERT_EQ(vesk_request_add_header(r.req, "Accept", "*/*", 1), 0);
        ASSERT_EQ(vesk_request_add_param(r.req, "q", "1", 1), 0);
        EXPECT_EQ(vesk_auth_apply(&c.auth, r.req), 0);
        EXPECT_EQ(headers_of(r.req), c.headers);
        EXPECT_EQ(params_of(r.req), c.params);
    }
    EXPECT_STREQ(oauth2.access_token, "held-token");
    free(oauth2.access_token);
}

TEST(AuthApply, MissingCredentialsFailWithTheirMessageAndAddNothing)
{
    struct Case {
        const char *message;
        VESK_AUTH_SETTINGS auth;
    };
    const Case cases[] = {
        {"vesk_auth_apply: bearer token is NULL", {VESK_AUTH_BEARER, nullptr, "u", "p", "k", "v", 1, nullptr}},
        {"vesk_auth_apply: basic auth username/password is NULL",
         {VESK_AUTH_BASIC, "t", nullptr, "p", "k", "v", 1, nullptr}},
        {"vesk_auth_apply: basic auth username/password is NULL",
         {VESK_AUTH_BASIC, "t", "u", nullptr, "k", "v", 1, nullptr}},
        {"vesk_auth_apply: API key name/value is NULL", {VESK_AUTH_API_KEY, "t", "u", "p", nullptr, "v", 1, nullptr}},
        {"vesk_auth_apply: API key name/value is NULL", {VESK_AUTH_API_KEY, "t", "u", "p", "k", nullptr, 0, nullptr}},
        {"vesk_auth_apply: oauth2 settings are NULL", {VESK_AUTH_OAUTH2, "t", "u", "p", "k", "v", 1, nullptr}},
        {"vesk_auth_apply: unknown auth type 9", {9, "t", "u", "p", "k", "v", 1, nullptr}},
        {"vesk_auth_apply: unknown auth type -1", {-1, "t", "u", "p", "k", "v", 1, nullptr}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        RequestHolder r;
        vt::LogCapture log(3);
        EXPECT_EQ(vesk_auth_apply(&c.auth, r.req), -1);
        EXPECT_TRUE(log.contains(c.message)) << log.text();
        EXPECT_TRUE(headers_of(r.req).empty());
        EXPECT_TRUE(params_of(r.req).empty());
    }
    RequestHolder r;
    VESK_AUTH_SETTINGS none{};
    EXPECT_EQ(vesk_auth_apply(nullptr, r.req), -1);
    EXPECT_EQ(vesk_auth_apply(&none, nullptr), -1);
}

} // namespace
