// The token fetch against a local token endpoint that decodes the form itself, and Digest answers that httpbin
// accepts after its 401.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <optional>
#include <string>

#include "k_platform.h"
#include "log_capture.h"
#include "peer_process.h"
#include "peers_oauth2.h"
#include "scripted_server.h"
#include "vesk_auth.h"
#include "vesk_engine.h"
#include "vesk_log.h"

namespace {

// These fields hold characters that change meaning in a form body: space, slash, plus, ampersand,
// equals, percent, question mark and hash, plus escaped bytes. A field that was not
// percent-encoded would reach the endpoint altered and fail its check.
const char kClientId[] = "app id/\xc3\xbc+1";
const char kSecret[] = "s3cr&t=+ %2F/?#x";
const char kScope[] = "read write:items";

// Returns whole wall-clock seconds, the unit of expires_at. Truncating division means readings
// taken before and after a call bracket any second read in between.
int64_t now_seconds()
{
    return kp_realtime_ns() / 1000000000LL;
}

// Each case gets a configuration filled with defaults and freed at the end of its scope, so no
// setting carries over from one case to the next.
struct Config {
    VESK_CONFIG c;
    Config() { vesk_config_defaults(&c); }
    ~Config() { vesk_config_free(&c); }
};

// Settings whose token the record owns; the inputs point at literals or at the test's strings.
struct OAuth2 {
    // token_url points into this string, so the string must outlive the settings. Reassigning it
    // requires re-pointing token_url, as the apply test does after switching ports.
    std::string url;
    VESK_OAUTH2_SETTINGS s{};
    OAuth2(std::string token_url, const char *id, const char *secret, const char *scope) : url(std::move(token_url))
    {
        s.token_url = url.c_str();
        s.client_id = id;
        s.client_secret = secret;
        s.scope = scope;
    }
    // Only access_token is released here: id, secret and scope are borrowed from literals or from
    // the test's strings.
    ~OAuth2() { free(s.access_token); }
    // Gives the record its own heap copy of a token and an expiry as if fetched earlier. Any copy
    // held before is freed first, so repeated calls do not leak.
    void hold(const char *token, int64_t expires_at)
    {
        free(s.access_token);
        s.access_token = strdup(token);
        s.expires_at = expires_at;
    }
};

// Owns one request for a scope and releases it through vesk_request_free, which takes the
// pointer's address.
struct RequestHolder {
    VESK_REQUEST *req = vesk_request_new();
    ~RequestHolder() { vesk_request_free(&req); }
};

// Walks every header and keeps the last one whose name matches exactly, case included. The result
// is nullopt when none matches, which is what the failed-apply check relies on.
std::optional<std::string> header(const VESK_REQUEST *req, const char *name)
{
    std::optional<std::string> found;
    list_foreach(node, req->headers)
    {
        const VESK_HEADER *h = (const VESK_HEADER *)node->ptr;
        if (strcmp(h->name, name) == 0)
            found = h->value;
    }
    return found;
}

// The fetch writes to the library log, and the failure test reads that log back, so each test gets
// a fresh log.
class TokenEndpoint : public ::testing::Test {
protected:
    void SetUp() override { vesk_log_init(); }
    void TearDown() override { vesk_log_destroy(); }
};

// The form goes out percent-encoded with one Content-Type line; the endpoint decodes every field back whole.
TEST_F(TokenEndpoint, FormFieldsArriveWholeAndTheTokenWithItsLifetimeIsRead)
{
    // peer_secret is what the endpoint expects, kept apart from the secret the client sends. That
    // lets a NULL client secret be checked against an expected empty one.
    struct Case {
        const char *name, *client_id, *secret, *scope, *peer_secret;
    };
    const Case cases[] = {
        {"reserved characters everywhere", kClientId, kSecret, kScope, kSecret},
        {"no scope sends none", "plain", "plain-secret", "", "plain-secret"},
        {"NULL secret sends an empty one", "plain", nullptr, nullptr, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh endpoint for each case keeps its request count at zero and its expected
        // credentials matched to this case.
        vt::OAuth2TokenPeer peer;
        ASSERT_EQ(peer.start(c.client_id, c.peer_secret, c.scope ? c.scope : ""), "");
        OAuth2 o(peer.url("/token"), c.client_id, c.secret, c.scope);
        Config cfg;
        const int64_t before = now_seconds();
        // On failure, the streamed text shows the last request the endpoint recorded, so a
        // mis-encoded field can be read directly.
        ASSERT_EQ(vesk_auth_oauth2_fetch_token(&o.s, &cfg.c), 0) << peer.requests().back();
        EXPECT_STREQ(o.s.access_token, "token-1");
        // Both bounds together pin the expiry to the moment of the fetch plus the 3600 seconds the
        // endpoint grants. For example, with before = 1000 and an after reading of 1001,
        // expires_at must lie in [4600, 4601].
        EXPECT_GE(o.s.expires_at, before + 3600);
        EXPECT_LE(o.s.expires_at, now_seconds() + 3600);
        ASSERT_EQ(peer.requests().size(), 1u);
        // The recorded Content-Type is a list, and this match only succeeds when it holds exactly
        // one value.
        EXPECT_NE(peer.requests()[0].find("\"content_type\": [\"application/x-www-form-urlencoded\"]"),
                  std::string::npos)
            << peer.requests()[0];
    }
}

// "/token-forever" answers without a lifetime. The fetch then stores expires_at 0, and apply
// treats 0 as "never expires" rather than as a time long past.
TEST_F(TokenEndpoint, AnAnswerWithoutLifetimeNeverExpiresAndIsNotFetchedAgain)
{
    vt::OAuth2TokenPeer peer;
    ASSERT_EQ(peer.start("id", "secret", ""), "");
    OAuth2 o(peer.url("/token-forever"), "id", "secret", nullptr);
    // An expiry of 42 lies long in the past. Calling the fetch directly replaces the token
    // regardless.
    o.hold("stale", 42);
    Config cfg;
    ASSERT_EQ(vesk_auth_oauth2_fetch_token(&o.s, &cfg.c), 0);
    EXPECT_STREQ(o.s.access_token, "token-1");
    EXPECT_EQ(o.s.expires_at, 0);

    VESK_AUTH_SETTINGS auth{};
    auth.type = VESK_AUTH_OAUTH2;
    auth.oauth2 = &o.s;
    RequestHolder r;
    ASSERT_EQ(vesk_auth_apply(&auth, r.req), 0);
    EXPECT_EQ(header(r.req, "Authorization"), "Bearer token-1");
    // Still one request: apply reused the token with expiry 0 instead of fetching again.
    EXPECT_EQ(peer.requests().size(), 1u);
}

// vesk_auth_apply fetches when there is no token or it has expired, and otherwise reuses the one it holds.
TEST_F(TokenEndpoint, ApplyFetchesOnlyAMissingOrExpiredToken)
{
    vt::OAuth2TokenPeer peer;
    ASSERT_EQ(peer.start(kClientId, kSecret, kScope), "");
    OAuth2 o(peer.url("/token"), kClientId, kSecret, kScope);
    VESK_AUTH_SETTINGS auth{};
    auth.type = VESK_AUTH_OAUTH2;
    auth.oauth2 = &o.s;

    struct Step {
        const char *name;
        std::optional<int64_t> expire_now; // set expires_at to now + this before applying
        const char *bearer;
        size_t requests;
    };
    // The steps share one record, so each starts from the token and expiry the previous step left.
    // Trace: the 60-second expiry is kept, -1 fetches token-2, and 0 fetches token-3. A token
    // therefore counts as expired once expires_at is at or before the current second.
    const Step steps[] = {
        {"no token yet", std::nullopt, "Bearer token-1", 1},
        {"token still valid", std::nullopt, "Bearer token-1", 1},
        {"token expires in a minute", 60, "Bearer token-1", 1},
        {"token expired", -1, "Bearer token-2", 2},
        {"token expires this second", 0, "Bearer token-3", 3},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        if (s.expire_now)
            o.s.expires_at = now_seconds() + *s.expire_now;
        RequestHolder r;
        ASSERT_EQ(vesk_auth_apply(&auth, r.req), 0);
        EXPECT_EQ(header(r.req, "Authorization"), s.bearer);
        EXPECT_EQ(peer.requests().size(), s.requests);
    }

    // Points the record at a port with no listener and marks the token expired, so apply has to
    // fetch and fail. token_url is re-pointed because assigning url replaced the buffer it
    // referred to.
    o.url = "http://127.0.0.1:" + std::to_string(vt::free_port()) + "/token";
    o.s.token_url = o.url.c_str();
    o.s.expires_at = now_seconds() - 1;
    vt::LogCapture log(3);
    RequestHolder r;
    // A failed fetch makes apply return -1 and add no Authorization header, while the record keeps
    // the last good token.
    EXPECT_EQ(vesk_auth_apply(&auth, r.req), -1);
    EXPECT_TRUE(log.contains("vesk_auth_apply: oauth2 token fetch failed")) << log.text();
    EXPECT_FALSE(header(r.req, "Authorization"));
    EXPECT_STREQ(o.s.access_token, "token-3");
}

// Every failure keeps the token held before, names itself, and never shows the secret in either log.
TEST_F(TokenEndpoint, FailuresKeepTheOldTokenAndNameTheirCause)
{
    vt::OAuth2TokenPeer peer;
    ASSERT_EQ(peer.start(kClientId, kSecret, kScope), "");
    // The redirect target hands out a token to anyone. Its empty request list at the end shows the
    // fetch never followed the cross-origin redirect there.
    vt::ScriptedServer elsewhere([](int fd, const std::string &) {
        vt::ScriptedServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 24\r\n\r\n{\"access_token\": \"evil\"}");
        return false;
    });
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(vt::free_port()) + "/token";
    struct Case {
        const char *name;
        std::string url;
        const char *secret;
        const char *message;
    };
    // The wrong secret earns a 401 whose JSON lacks a token. The message names the missing token,
    // not the status, because status is ignored when reading an answer.
    const Case cases[] = {
        {"401 with a JSON error", peer.url("/token"), "wrong-s3cr3t", "oauth2 response missing access_token"},
        {"HTML error page", peer.url("/html"), kSecret, "oauth2 token response is not valid JSON"},
        {"nothing listens", unreachable, kSecret, "oauth2 token fetch failed"},
        {"redirect to another origin is not followed", peer.url("/redirect?to=" + elsewhere.url("/token")),
         kSecret, "oauth2 token fetch failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OAuth2 o(c.url, kClientId, c.secret, kScope);
        // An old token with expiry 42 must survive every failure byte for byte.
        o.hold("old-token", 42);
        Config cfg;
        // Clearing first leaves vesk_log_text holding only this case's lines for the secret check
        // below.
        vesk_log_clear();
        vt::LogCapture log;
        EXPECT_EQ(vesk_auth_oauth2_fetch_token(&o.s, &cfg.c), -1);
        EXPECT_TRUE(log.contains(c.message)) << log.text();
        EXPECT_STREQ(o.s.access_token, "old-token");
        EXPECT_EQ(o.s.expires_at, 42);
        // Both the captured output and the library's log buffer are searched. The search covers
        // the secret sent and "s3cr", a fragment both secrets contain, so a partial echo would
        // also be caught.
        for (const std::string &where : {log.text(), std::string(vesk_log_text())}) {
            EXPECT_EQ(where.find(c.secret), std::string::npos) << where;
            EXPECT_EQ(where.find("s3cr"), std::string::npos) << where;
        }
    }
    EXPECT_TRUE(elsewhere.requests().empty());
}

// What is read from an answer, whatever its status: a usable token and a lifetime that cannot overflow.
TEST_F(TokenEndpoint, AnswersAreReadForTheTokenAloneAndLifetimesAreBounded)
{
    struct Case {
        const char *name, *status, *body;
        // Cases: a 401 with a token is accepted, and a lifetime given as text counts as none,
        // giving expiry 0. A lifetime of -5 gives an expiry of now, which by the apply rule is
        // already expired. A lifetime of 1e300 is capped at now + 1e12 seconds. Every case with rc
        // -1 leaves the old state untouched.
        int rc;                       // -1: the old token and expiry stay
        std::optional<int64_t> ahead; // with rc 0: expires_at is now + this; none: 0 (never)
    };
    const Case cases[] = {
        {"status plays no part", "401 Unauthorized", "{\"access_token\": \"t\", \"expires_in\": 60}", 0, 60},
        {"lifetime as text is no lifetime", "200 OK", "{\"access_token\": \"t\", \"expires_in\": \"60\"}", 0,
         std::nullopt},
        {"negative lifetime: already expired", "200 OK", "{\"access_token\": \"t\", \"expires_in\": -5}", 0, 0},
        {"huge lifetime is capped", "200 OK", "{\"access_token\": \"t\", \"expires_in\": 1e300}", 0,
         1000000000000LL},
        {"keys are case-sensitive", "200 OK", "{\"Access_Token\": \"t\"}", -1, std::nullopt},
        {"empty token", "200 OK", "{\"access_token\": \"\"}", -1, std::nullopt},
        {"token that is not text", "200 OK", "{\"access_token\": 5}", -1, std::nullopt},
        {"JSON that is not an object", "200 OK", "[\"access_token\"]", -1, std::nullopt},
        {"no body", "200 OK", "", -1, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Content-Length comes from strlen(body), so the empty-body case sends "Content-Length: 0"
        // and a well-formed but empty answer.
        const std::string answer = std::string("HTTP/1.1 ") + c.status + "\r\nContent-Type: application/json\r\n" +
                                   "Content-Length: " + std::to_string(strlen(c.body)) + "\r\n\r\n" + c.body;
        // The handler captures answer by reference. This is sound because answer is declared
        // before the server and so outlives it.
        vt::ScriptedServer server([&](int fd, const std::string &) {
            vt::ScriptedServer::send_all(fd, answer);
            return false;
        });
        OAuth2 o(server.url("/token"), "id", "secret", nullptr);
        o.hold("old-token", 42);
        const int64_t before = now_seconds();
        // No configuration: every default.
        EXPECT_EQ(vesk_auth_oauth2_fetch_token(&o.s, nullptr), c.rc);
        // Three outcomes: rejected, with old state kept; accepted without a lifetime, giving 0; or
        // accepted with a lifetime bracketed by before and after readings.
        if (c.rc != 0) {
            EXPECT_STREQ(o.s.access_token, "old-token");
            EXPECT_EQ(o.s.expires_at, 42);
        } else if (!c.ahead) {
            EXPECT_STREQ(o.s.access_token, "t");
            EXPECT_EQ(o.s.expires_at, 0);
        } else {
            EXPECT_STREQ(o.s.access_token, "t");
            EXPECT_GE(o.s.expires_at, before + *c.ahead);
            EXPECT_LE(o.s.expires_at, now_seconds() + *c.ahead);
        }
    }
}

// Copies exactly `written` bytes, so the body is read by length. Returns an empty string when the
// response, its body or its data is null.
std::string body_of(const VESK_RESPONSE *resp)
{
    return resp && resp->body && resp->body->data ? std::string(resp->body->data, resp->body->written) : "";
}

// httpbin challenges with a 401; the computed answer is accepted with the right password only.
TEST(DigestPeer, HttpbinAcceptsTheAnswerToItsChallenge)
{
    vt::HttpbinPeer httpbin;
    ASSERT_EQ(httpbin.start(), "");
    // A plain TEST has no fixture, so the log is set up and torn down here by hand.
    vesk_log_init();
    struct Case {
        const char *path, *password;
        int status;
    };
    const Case cases[] = {
        {"/digest-auth/auth/user/passwd", "passwd", 200},
        {"/digest-auth/auth/user/passwd/MD5/never", "passwd", 200},
        {"/digest-auth/auth/user/passwd", "wrong", 401},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " with " + c.password);
        Config cfg;
        RequestHolder r;
        r.req->method = strdup("GET");
        r.req->url = char_to_kstr((httpbin.base_url() + c.path).c_str());
        VESK_RESPONSE *first = nullptr;
        // The first send carries no credentials, to obtain the 401 and its challenge.
        ASSERT_EQ(vesk_request_execute(r.req, &cfg.c, nullptr, &first), 0);
        EXPECT_EQ(first->status_code, 401);
        const char *challenge = vesk_response_header(first, "WWW-Authenticate");
        ASSERT_TRUE(challenge);
        // The digest is computed over c.path, the same path the request line carries, not over the
        // full URL.
        char *answer = vesk_auth_digest_build("user", c.password, "GET", c.path, challenge);
        // challenge points into the first response, which is why the response is freed only after
        // the answer has been built.
        vesk_response_free(&first);
        ASSERT_TRUE(answer);
        // As the first answer to this nonce, it must carry nonce count 00000001 and a client
        // nonce.
        EXPECT_NE(strstr(answer, "qop=auth, nc=00000001, cnonce="), nullptr) << answer;
        // The same request object is sent again, now with the Authorization header the second
        // exchange is judged on.
        ASSERT_EQ(vesk_request_add_header(r.req, "Authorization", answer, 1), 0);
        free(answer);

        VESK_RESPONSE *second = nullptr;
        ASSERT_EQ(vesk_request_execute(r.req, &cfg.c, nullptr, &second), 0);
        EXPECT_EQ(second->status_code, c.status) << body_of(second);
        // The body reports authenticated true exactly when the status is 200, so the wrong
        // password yields neither.
        EXPECT_EQ(body_of(second).find("\"authenticated\":true") != std::string::npos, c.status == 200)
            << body_of(second);
        vesk_response_free(&second);
    }
    vesk_log_destroy();
}

} // namespace
