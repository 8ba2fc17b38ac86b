/* Sends through the application state end to end against httpbin on loopback (and a small token endpoint):
 * authentication of every kind, cookies carried from one response to the next send, retries, cancellation,
 * scripts, the curl backend, the history cap, and the GUI changing its objects while a send runs. */
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app_env.h"
#include "k_platform.h"
#include "peer_process.h"
#include "peers_oauth2.h"
#include "quiet_peers.h"
#include "scripted_server.h"
#include "test_env.h"
#include "vesk_app.h"
#include "vesk_history.h"
#include "vesk_log.h"
#include "vesk_result.h"

namespace fs = std::filesystem;

namespace {

/* A small server for what httpbin cannot do: GET /bytes/<n> answers n bytes of "x"; every other page is
 * Digest-protected and checks the answer against the request target of the request line (query included),
 * with its scheme word in lower case; user "user", password "passwd". */
const char *const kHelperServer = R"PY(
import hashlib, http.server, re, sys
md5 = lambda t: hashlib.md5(t.encode()).hexdigest()
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        challenge = None
        if self.path.startswith('/bytes/'):
            body = b'x' * int(self.path[7:])
            ok = True
        else:
            auth = self.headers.get('Authorization', '')
            f = dict(re.findall(r'(\w+)="?([^",]*)"?', auth))
            ha1 = md5('user:r1:passwd')
            ha2 = md5('GET:' + self.path)
            want = md5(':'.join([ha1, 'n1', f.get('nc', ''), f.get('cnonce', ''), 'auth', ha2]))
            ok = auth.lower().startswith('digest ') and f.get('uri') == self.path and f.get('response') == want
            body = ('ok ' + self.path if ok else 'denied').encode()
            challenge = 'digest realm="r1", nonce="n1", qop="auth"'
        self.send_response(200 if ok else 401)
        if not ok:
            self.send_header('WWW-Authenticate', challenge)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.HTTPServer(('127.0.0.1', int(sys.argv[1])), H).serve_forever()
)PY";

/* Starts kHelperServer; its base URL, or "" when it could not start (the error goes into *error). */
std::string start_helper(vt::PeerProcess *server, std::string *error)
{
    const int port = vt::free_port();
    *error = server->start({"/usr/bin/python3", "-c", kHelperServer, std::to_string(port)}, port);
    return error->empty() ? "http://127.0.0.1:" + std::to_string(port) : "";
}

void set_text(char **field, const char *value)
{
    free(*field);
    *field = value ? strdup(value) : nullptr;
}

void set_kstr(K_STR **field, const std::string &value)
{
    if (*field)
        free_kstr(field);
    *field = char_to_kstr(value.c_str());
}

bool has_header(const VESK_REQUEST *req, const char *name)
{
    if (!req)
        return false;
    list_foreach(node, req->headers) if (strcasecmp(((VESK_HEADER *)node->ptr)->name, name) == 0) return true;
    return false;
}

class AppPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        httpbin_ = new vt::HttpbinPeer();
        start_error_ = httpbin_->start();
    }
    static void TearDownTestSuite()
    {
        delete httpbin_;
        httpbin_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_EQ(start_error_, "");
        vt::reset_data_folder();
        app_ = vesk_app_new(vt::fake_display(), vt::fake_gui());
        ASSERT_NE(app_, nullptr);
        req()->timeout_ms = 20000;
    }
    void TearDown() override { vesk_app_free(&app_); }

    VESK_REQUEST *req() { return app_->active_request; }
    std::string url(const std::string &path) const { return httpbin_->base_url() + path; }
    void set_url(const std::string &path) { set_kstr(&req()->url, url(path)); }
    /* Sends active_request and waits until the worker has recorded it; the activity log starts empty. */
    void send()
    {
        vesk_log_clear();
        vesk_app_start_request(app_);
        ASSERT_TRUE(vt::wait_send_done(app_, 60000));
    }
    std::string log() { return vesk_log_text(); }
    bool logged(const std::string &line) { return log().find(line) != std::string::npos; }
    /* The response body without spaces and line breaks, so that checks do not depend on how the server
     * lays out its JSON. */
    std::string body() const
    {
        const VESK_RESPONSE *r = app_->response;
        std::string out;
        if (r && r->body && r->body->data)
            for (size_t i = 0; i < r->body->written; i++)
                if (r->body->data[i] != ' ' && r->body->data[i] != '\n')
                    out += r->body->data[i];
        return out;
    }
    int status() const { return app_->response ? app_->response->status_code : -1; }
    const VESK_HISTORY_ENTRY *last_entry() const
    {
        return app_->history->end ? (const VESK_HISTORY_ENTRY *)app_->history->end->ptr : nullptr;
    }
    void use_env(const char *name, const char *value)
    {
        if (!app_->active_env)
            app_->active_env = vesk_env_new("dev");
        vesk_env_set_var(app_->active_env, name, value);
    }

    static vt::HttpbinPeer *httpbin_;
    static std::string start_error_;
    VESK_APP *app_ = nullptr;
};

vt::HttpbinPeer *AppPeer::httpbin_ = nullptr;
std::string AppPeer::start_error_;

/* Cancelled sends leave httpbin's two workers sleeping on /delay/10, so they get a server of their own. */
class AppPeerCancel : public AppPeer {
protected:
    static void SetUpTestSuite() { AppPeer::SetUpTestSuite(); }
    static void TearDownTestSuite() { AppPeer::TearDownTestSuite(); }
    /* What a cancelled send leaves: the cancelled state, the response's message, the final line in the log and
     * no retry, and nothing in the history. */
    void expect_cancelled(const char *final_line)
    {
        EXPECT_EQ(vt::app_state(app_), VESK_STATE_CANCELLED);
        ASSERT_NE(app_->response, nullptr);
        ASSERT_NE(app_->response->error_msg, nullptr);
        EXPECT_STREQ(app_->response->error_msg->data, "Request cancelled by user");
        EXPECT_TRUE(logged(final_line)) << log();
        EXPECT_FALSE(logged("[retry]")) << log();
        EXPECT_EQ(app_->history->nb_items, 0u);
    }
};

TEST_F(AppPeer, EveryAuthenticationKindReachesTheServerButNotTheHistoryOrTheEditor)
{
    vt::OAuth2TokenPeer token_server;
    ASSERT_EQ(token_server.start("cid", "sec", ""), "");
    const std::string token_url = token_server.url("/token");
    vt::PeerProcess helper;
    std::string error;
    const std::string digest_url = start_helper(&helper, &error);
    ASSERT_EQ(error, "");

    struct Case {
        const char *name;
        int auth;
        std::vector<const char *> fields; /* in the order each kind reads them, see below */
        const char *env_tok;              /* value of {{tok}} in the active environment, or none */
        const char *path;
        int status;
        const char *body_has;
        const char *log_has;
    } cases[] = {
        {"bearer from a variable", VESK_AUTH_BEARER, {"{{tok}}"}, "abc123", "/headers", 200,
         "\"Authorization\":\"Bearerabc123\"", nullptr},
        {"bearer without an environment keeps the reference", VESK_AUTH_BEARER, {"{{tok}}"}, nullptr, "/headers", 200,
         "Bearer{{tok}}", nullptr},
        {"basic", VESK_AUTH_BASIC, {"user", "{{tok}}"}, "passwd", "/basic-auth/user/passwd", 200, "\"authenticated\":true",
         nullptr},
        {"basic with only a user sends nothing", VESK_AUTH_BASIC, {"user", nullptr}, nullptr, "/basic-auth/user/passwd",
         401, "", "[auth] applying basic authentication"},
        {"api key in a header", VESK_AUTH_API_KEY, {"X-Api-Key", "{{tok}}", "1"}, "k-1", "/headers", 200,
         "\"X-Api-Key\":\"k-1\"", "[auth] applying api-key authentication"},
        {"api key in the query", VESK_AUTH_API_KEY, {"api_key", "k-2", "0"}, nullptr, "/get", 200,
         "\"api_key\":\"k-2\"", nullptr},
        {"digest answers the challenge once", VESK_AUTH_DIGEST, {"user", "{{tok}}"}, "passwd",
         "/digest-auth/auth/user/passwd", 200, "\"authenticated\":true", "[auth] digest challenge-response retry"},
        {"digest names the whole request target", VESK_AUTH_DIGEST, {"user", "passwd"}, nullptr, "DIGEST/p?q=1", 200,
         "ok/p?q=1&extra=2", "[auth] digest challenge-response retry"},
        {"oauth2 client credentials", VESK_AUTH_OAUTH2, {"cid", "sec"}, nullptr, "/headers", 200,
         "\"Authorization\":\"Bearertoken-1\"", "[auth] oauth2 token acquired"},
        {"oauth2 refused: sent without the header", VESK_AUTH_OAUTH2, {"cid", "wrong"}, nullptr, "/bearer", 401, "",
         "[auth error] oauth2 token fetch failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vesk_env_free(&app_->active_env);
        if (c.env_tok)
            use_env("tok", c.env_tok);
        VESK_REQUEST *r = req();
        r->auth_type = c.auth;
        switch (c.auth) {
        case VESK_AUTH_BEARER:
            set_text(&r->auth_bearer_token, c.fields[0]);
            break;
        case VESK_AUTH_BASIC:
            set_text(&r->auth_basic_user, c.fields[0]);
            set_text(&r->auth_basic_pass, c.fields[1]);
            break;
        case VESK_AUTH_API_KEY:
            set_text(&r->auth_apikey_name, c.fields[0]);
            set_text(&r->auth_apikey_value, c.fields[1]);
            r->auth_apikey_in_header = c.fields[2][0] == '1';
            break;
        case VESK_AUTH_DIGEST:
            set_text(&r->auth_digest_user, c.fields[0]);
            set_text(&r->auth_digest_pass, c.fields[1]);
            break;
        case VESK_AUTH_OAUTH2:
            set_text(&r->auth_oauth2_token_url, token_url.c_str());
            set_text(&r->auth_oauth2_client_id, c.fields[0]);
            set_text(&r->auth_oauth2_client_secret, c.fields[1]);
            break;
        }
        if (strncmp(c.path, "DIGEST", 6) == 0) {
            set_kstr(&r->url, digest_url + (c.path + 6));
            vesk_request_add_param(r, "extra", "2", 1);
        } else {
            set_url(c.path);
        }
        const size_t entries = app_->history->nb_items;
        send();
        EXPECT_EQ(vt::app_state(app_), VESK_STATE_DONE);
        EXPECT_EQ(status(), c.status) << body() << log();
        EXPECT_NE(body().find(c.body_has), std::string::npos) << body();
        if (c.log_has) {
            EXPECT_TRUE(logged(c.log_has)) << log();
        }
        /* The credentials went only into the worker's copy: the editor's request and the history are clean. */
        EXPECT_FALSE(has_header(r, "Authorization"));
        EXPECT_EQ(r->params->nb_items, strncmp(c.path, "DIGEST", 6) == 0 ? 1u : 0u);
        ASSERT_EQ(app_->history->nb_items, entries + 1);
        const VESK_HISTORY_ENTRY *e = last_entry();
        ASSERT_NE(e->request_snapshot, nullptr);
        EXPECT_FALSE(has_header(e->request_snapshot, "Authorization"));
        EXPECT_FALSE(has_header(e->request_snapshot, "X-Api-Key"));
        EXPECT_EQ(e->request_snapshot->params->nb_items, r->params->nb_items);
        EXPECT_EQ(e->status_code, c.status);
        const std::string file = vt::read_file(vt::app_data_dir() + "/" VESK_HISTORY_FILE);
        EXPECT_EQ(file.find("Bearer"), std::string::npos);
        EXPECT_EQ(file.find("Basic "), std::string::npos);
        r->auth_type = VESK_AUTH_NONE;
        list_empty(r->params);
    }
}

TEST_F(AppPeer, CookiesSetByOneResponseGoWithTheNextSend)
{
    app_->config.cookie_jar_enabled = 1;
    set_url("/response-headers?Set-Cookie=sid%3Dxyz");
    send();
    ASSERT_EQ(status(), 200);
    set_url("/cookies");
    send();
    EXPECT_NE(body().find("\"sid\":\"xyz\""), std::string::npos) << body();
    EXPECT_FALSE(has_header(req(), "Cookie"));
    EXPECT_FALSE(has_header(last_entry()->request_snapshot, "Cookie"));

    /* With the jar off nothing is sent. */
    app_->config.cookie_jar_enabled = 0;
    send();
    EXPECT_EQ(body().find("sid"), std::string::npos) << body();
}

/* The domain of every cookie in the jar named `name`, in jar order. */
std::vector<std::string> cookie_domains(const VESK_APP *app, const char *name)
{
    std::vector<std::string> out;
    list_foreach(node, app->cookie_jar->cookies)
    {
        const VESK_COOKIE *c = (const VESK_COOKIE *)node->ptr;
        if (strcmp(c->name, name) == 0)
            out.push_back(c->domain);
    }
    return out;
}

/* Both backends: a login answered by a redirect that sets the session keeps it, and the session goes with the
 * hop the redirect leads to, in place of the value the jar held before. */
TEST_F(AppPeer, CookiesSetOnRedirectHopsAreKeptAndGoWithTheNextHop)
{
    app_->config.cookie_jar_enabled = 1;
    for (int curl = 0; curl < 2; curl++) {
        SCOPED_TRACE(curl ? "curl backend" : "native engine");
        list_empty(app_->cookie_jar->cookies);
        req()->use_curl_backend = curl;
        req()->follow_redirects = 1;
        set_url("/cookies/set?sid=first"); /* 302 to /cookies, which echoes the cookies it got */
        send();
        ASSERT_EQ(status(), 200) << log();
        EXPECT_NE(body().find("\"sid\":\"first\""), std::string::npos) << body();
        EXPECT_EQ(cookie_domains(app_, "sid"), std::vector<std::string>{"127.0.0.1"});

        set_url("/cookies/set?sid=second&other=2");
        send();
        ASSERT_EQ(status(), 200) << log();
        EXPECT_NE(body().find("\"sid\":\"second\""), std::string::npos) << body();
        EXPECT_NE(body().find("\"other\":\"2\""), std::string::npos) << body();
        EXPECT_EQ(body().find("first"), std::string::npos) << "the old value went along: " << body();
        EXPECT_EQ(cookie_domains(app_, "sid"), std::vector<std::string>{"127.0.0.1"});
        EXPECT_FALSE(has_header(req(), "Cookie"));
    }
}

/* Both backends: the cookies of an answer reached through a redirect to another site belong to that site, and
 * the first site's cookies do not go there. */
TEST_F(AppPeer, CookiesOfAnAnswerFromAnotherSiteBelongToThatSite)
{
    app_->config.cookie_jar_enabled = 1;
    const std::string other = "http://localhost:" + std::to_string(httpbin_->port());
    for (int curl = 0; curl < 2; curl++) {
        SCOPED_TRACE(curl ? "curl backend" : "native engine");
        list_empty(app_->cookie_jar->cookies);
        vesk_cookie_jar_add_from_header(app_->cookie_jar, "home=1", "127.0.0.1");
        req()->use_curl_backend = curl;
        req()->follow_redirects = 1;
        set_url("/redirect-to?url=" + other + "/response-headers%3FSet-Cookie%3Dfar%253D2");
        send();
        ASSERT_EQ(status(), 200) << log();
        EXPECT_EQ(cookie_domains(app_, "far"), std::vector<std::string>{"localhost"});

        set_url("/cookies");
        send();
        EXPECT_EQ(body().find("far"), std::string::npos) << body();
        EXPECT_NE(body().find("\"home\":\"1\""), std::string::npos) << body();
        set_kstr(&req()->url, other + "/cookies");
        send();
        EXPECT_NE(body().find("\"far\":\"2\""), std::string::npos) << body();
        EXPECT_EQ(body().find("home"), std::string::npos) << body();
    }
}

/* Both backends: a line break inside a Set-Cookie value ends that header line; it never becomes a line of the
 * jar file that plants a cookie for another site at the next start. (The colon keeps curl reading the head: it
 * gives up on a line without one.) */
TEST_F(AppPeer, ALineBreakInSetCookieCannotPlantACookieForAnotherSite)
{
    vt::ScriptedServer server([](int fd, const std::string &) {
        vt::ScriptedServer::send_all(fd, "HTTP/1.1 200 OK\r\n"
                                         "Set-Cookie: sid=1\n.bank.test\tTRUE\t/\tFALSE\t0\tplanted\tx:y\r\n"
                                         "Set-Cookie: b=2\r\n"
                                         "Content-Length: 2\r\n\r\nok");
        return false;
    });
    const std::string jar = vt::app_data_dir() + "/jar.txt";
    for (int curl = 0; curl < 2; curl++) {
        SCOPED_TRACE(curl ? "curl backend" : "native engine");
        app_->config.cookie_jar_enabled = 1;
        set_text(&app_->config.cookie_jar_path, jar.c_str());
        list_empty(app_->cookie_jar->cookies);
        req()->use_curl_backend = curl;
        set_kstr(&req()->url, server.url("/"));
        send();
        ASSERT_EQ(status(), 200) << log();
        EXPECT_EQ(cookie_domains(app_, "sid"), std::vector<std::string>{"127.0.0.1"});
        EXPECT_EQ(cookie_domains(app_, "b"), std::vector<std::string>{"127.0.0.1"});
        vesk_app_free(&app_); /* saves the jar */
        const std::string text = vt::read_file(jar);
        EXPECT_EQ(text.find("bank.test"), std::string::npos) << text;

        /* the next start reads the file back (the configuration with the jar's path was saved as well) */
        app_ = vesk_app_new(vt::fake_display(), vt::fake_gui());
        ASSERT_NE(app_, nullptr);
        req()->timeout_ms = 20000;
        EXPECT_EQ(cookie_domains(app_, "planted").size(), 0u);
        EXPECT_EQ(cookie_domains(app_, "sid"), std::vector<std::string>{"127.0.0.1"});
    }
}

/* The requests a scripted server received from the `from`-th on that hold `text`, as one text for a failure
 * message. */
std::string requests_holding(vt::ScriptedServer &server, size_t from, const std::string &text)
{
    const auto seen = server.requests();
    std::string out;
    for (size_t i = from; i < seen.size(); i++)
        if (seen[i].find(text) != std::string::npos)
            out += seen[i] + "----\n";
    return out;
}

/* The cookies of a request's Cookie lines, sorted (the backends order them differently). */
std::vector<std::string> sent_cookies(const std::string &request)
{
    std::vector<std::string> out;
    for (size_t at = request.find("\r\nCookie: "); at != std::string::npos; at = request.find("\r\nCookie: ", at + 1)) {
        const size_t start = at + 10, end = request.find("\r\n", start);
        for (size_t p = start; p < end;) {
            const size_t semi = std::min(request.find("; ", p), end);
            out.push_back(request.substr(p, semi - p));
            p = semi == end ? end : semi + 2;
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

/* Both backends: a server that sets a cookie holding a {{name}} reference gets the reference back as it set it,
 * on the redirect hop that follows and on the next send, never the environment's value for that name; the
 * headers the user wrote are still expanded. */
TEST_F(AppPeer, JarCookiesGoOutAsTheServerSetThemWithoutExpansion)
{
    vt::ScriptedServer server([](int fd, const std::string &request) {
        const std::string line = request.substr(0, request.find("\r\n"));
        std::string answer;
        if (line == "GET /login HTTP/1.1")
            answer = "HTTP/1.1 302 Found\r\nSet-Cookie: x={{token}}\r\nLocation: /home\r\n";
        else if (line == "GET /home HTTP/1.1")
            answer = "HTTP/1.1 200 OK\r\nSet-Cookie: y=a{{token}}b\r\n";
        else
            answer = "HTTP/1.1 200 OK\r\n";
        vt::ScriptedServer::send_all(fd, answer + "Content-Length: 2\r\n\r\nok");
        return false;
    });
    use_env("token", "SECRET");
    use_env("user", "alice");
    app_->config.cookie_jar_enabled = 1;
    vesk_request_add_header(req(), "X-User", "{{user}}", 1);
    for (int curl = 0; curl < 2; curl++) {
        SCOPED_TRACE(curl ? "curl backend" : "native engine");
        list_empty(app_->cookie_jar->cookies);
        const size_t from = server.requests().size();
        req()->use_curl_backend = curl;
        req()->follow_redirects = 1;
        set_kstr(&req()->url, server.url("/login"));
        send();
        ASSERT_EQ(status(), 200) << log();
        set_kstr(&req()->url, server.url("/next"));
        send();
        ASSERT_EQ(status(), 200) << log();

        const auto seen = server.requests();
        ASSERT_EQ(seen.size(), from + 3);
        const std::string hop = seen[seen.size() - 2], next = seen.back();
        using Cookies = std::vector<std::string>;
        EXPECT_EQ(sent_cookies(hop), Cookies{"x={{token}}"}) << hop;
        EXPECT_EQ(sent_cookies(next), (Cookies{"x={{token}}", "y=a{{token}}b"})) << next;
        for (const std::string &r : {hop, next})
            EXPECT_NE(r.find("\r\nX-User: alice\r\n"), std::string::npos) << r;
        EXPECT_EQ(requests_holding(server, from, "SECRET"), "");
        EXPECT_FALSE(has_header(last_entry()->request_snapshot, "Cookie"));
    }
}

/* Both backends: texts a server chose (the Digest challenge echoed in the answer, an OAuth2 access token) go
 * out as they came, so a {{name}} reference inside them is never filled with the environment's value. */
TEST_F(AppPeer, ServerTextsInAuthenticationAreNotExpanded)
{
    vt::ScriptedServer server([](int fd, const std::string &request) {
        const std::string line = request.substr(0, request.find("\r\n"));
        std::string answer;
        if (line == "POST /token HTTP/1.1") {
            const std::string body = R"({"access_token":"t{{token}}","token_type":"bearer"})";
            answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n" + body;
        } else if (request.find("\r\nAuthorization: ") == std::string::npos) {
            answer = "HTTP/1.1 401 Unauthorized\r\n"
                     "WWW-Authenticate: Digest realm=\"r{{token}}\", nonce=\"n{{token}}\", qop=\"auth\", "
                     "opaque=\"o{{token}}\"\r\nContent-Length: 0\r\n\r\n";
        } else {
            answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        }
        vt::ScriptedServer::send_all(fd, answer);
        return false;
    });
    use_env("token", "SECRET");
    const std::string token_url = server.url("/token");
    struct Case {
        const char *name;
        int auth;
        int curl;
        const char *sent; /* what the answered request carries */
    } cases[] = {
        {"digest, native engine", VESK_AUTH_DIGEST, 0, "realm=\"r{{token}}\", nonce=\"n{{token}}\""},
        {"digest, curl backend", VESK_AUTH_DIGEST, 1, "realm=\"r{{token}}\", nonce=\"n{{token}}\""},
        {"oauth2 token, native engine", VESK_AUTH_OAUTH2, 0, "\r\nAuthorization: Bearer t{{token}}\r\n"},
        {"oauth2 token, curl backend", VESK_AUTH_OAUTH2, 1, "\r\nAuthorization: Bearer t{{token}}\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VESK_REQUEST *r = req();
        r->auth_type = c.auth;
        r->use_curl_backend = c.curl;
        set_text(&r->auth_digest_user, "user");
        set_text(&r->auth_digest_pass, "passwd");
        set_text(&r->auth_oauth2_token_url, token_url.c_str());
        set_text(&r->auth_oauth2_client_id, "cid");
        set_text(&r->auth_oauth2_client_secret, "sec");
        set_kstr(&r->url, server.url("/api"));
        const size_t from = server.requests().size();
        send();
        ASSERT_EQ(status(), 200) << log();
        const std::string last = server.requests().back();
        EXPECT_NE(last.find(c.sent), std::string::npos) << last;
        EXPECT_EQ(requests_holding(server, from, "SECRET"), "");
    }
}

TEST_F(AppPeer, ServerErrorsAreRetriedAndOtherAnswersAreNot)
{
    struct Case {
        const char *path;
        int retries;
        std::vector<std::string> lines;
        const char *final_line;
    } cases[] = {
        {"/status/503", 2, {"[retry] attempt 1/2", "[retry] attempt 2/2"}, "<< 503 "},
        {"/status/404", 3, {}, "<< 404 "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        set_url(c.path);
        req()->retry_count = c.retries;
        req()->retry_delay_ms = 20;
        const size_t entries = app_->history->nb_items;
        send();
        for (const std::string &l : c.lines)
            EXPECT_TRUE(logged(l)) << log();
        EXPECT_EQ(logged("[retry] attempt " + std::to_string(c.lines.size() + 1)), false) << log();
        EXPECT_TRUE(logged(c.final_line)) << log();
        EXPECT_EQ(vt::app_state(app_), VESK_STATE_DONE);
        EXPECT_EQ(app_->history->nb_items, entries + 1);
    }
}

TEST_F(AppPeer, FinalLineReportsTheBodySize)
{
    vt::PeerProcess helper;
    std::string error;
    const std::string base = start_helper(&helper, &error);
    ASSERT_EQ(error, "");
    struct Case {
        int bytes;
        const char *size;
    } cases[] = {{0, "0 B)"}, {1023, "1023 B)"}, {1024, "1.0 KB)"}, {1048575, "1024.0 KB)"}, {1048576, "1.0 MB)"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        set_kstr(&req()->url, base + "/bytes/" + std::to_string(c.bytes));
        send();
        EXPECT_TRUE(logged(std::string(" ms, ") + c.size)) << log();
    }
}

TEST_F(AppPeer, ASendStartedRightAfterPublicationDoesNotMeetTheLastOnesTail)
{
    /* Each send starts the moment the previous one is published, while that worker still stores its result
     * and history entry; the GUI meanwhile clears and reopens responses. */
    set_url("/get");
    const int sends = 12;
    for (int i = 0; i < sends; i++) {
        vesk_app_start_request(app_);
        while (vt::app_state(app_) == VESK_STATE_RUNNING)
            kp_sleep_ns(200000);
        vesk_app_clear_response(app_);
        pthread_mutex_lock(&app_->mutex);
        const VESK_HISTORY_ENTRY *e = app_->history->end ? (const VESK_HISTORY_ENTRY *)app_->history->end->ptr : nullptr;
        const std::string id = e && e->result_id ? e->result_id : "";
        pthread_mutex_unlock(&app_->mutex);
        if (!id.empty())
            vesk_app_open_result(app_, id.c_str());
    }
    ASSERT_TRUE(vt::wait_send_done(app_, 30000));
    EXPECT_EQ(app_->history->nb_items, (size_t)sends);
    EXPECT_EQ(app_->history_gen, sends);
    int lines = 0;
    for (char ch : vt::read_file(vt::app_data_dir() + "/" VESK_HISTORY_FILE))
        lines += ch == '\n';
    EXPECT_EQ(lines, sends);
}

TEST_F(AppPeer, ScriptsChangeTheRequestTestTheResponseAndSetVariables)
{
    use_env("base", url("").c_str());
    set_kstr(&req()->url, "{{base}}/anything/original");
    set_kstr(&req()->pre_script, "vx.request.setHeader('X-From-Script', vx.env.get('base') ? 'yes' : 'no');"
                                 "vx.request.url = '{{base}}/anything/changed';"
                                 "vx.env.set('pre', 'ran');");
    set_kstr(&req()->post_script, "vx.test('status is 200', function () { vx.expect(vx.response.status).toBe(200); });"
                                  "vx.test('echo', function () { vx.expect(vx.response.json().url).toContain('changed'); });"
                                  "vx.env.set('seen', vx.response.json().headers['X-From-Script']);"
                                  "vx.env.unset('base');");
    send();
    EXPECT_EQ(status(), 200);
    EXPECT_TRUE(logged("[script] running pre-request script")) << log();
    EXPECT_TRUE(logged("[script] running post-request script")) << log();
    EXPECT_TRUE(logged("[test] PASS: status is 200")) << log();
    EXPECT_TRUE(logged("[test] PASS: echo")) << log();
    /* The script's change is in this send's history, not in the editor's request. */
    EXPECT_STREQ(req()->url->data, "{{base}}/anything/original");
    EXPECT_STREQ(last_entry()->url, "{{base}}/anything/changed");
    EXPECT_TRUE(has_header(last_entry()->request_snapshot, "X-From-Script"));

    /* Variable changes reach the environment on the main thread, not before. */
    EXPECT_EQ(vesk_env_get_var(app_->active_env, "seen"), nullptr);
    EXPECT_EQ(vesk_app_apply_env_changes(app_), 3);
    EXPECT_STREQ(vesk_env_get_var(app_->active_env, "pre"), "ran");
    EXPECT_STREQ(vesk_env_get_var(app_->active_env, "seen"), "yes");
    EXPECT_EQ(vesk_env_get_var(app_->active_env, "base"), nullptr);
    EXPECT_EQ(vesk_app_apply_env_changes(app_), 0);

    /* Changes made against an environment that was replaced meanwhile are dropped. */
    set_kstr(&req()->url, url("/get"));
    set_kstr(&req()->pre_script, "vx.env.set('late', '1');");
    set_kstr(&req()->post_script, "");
    send();
    vesk_env_free(&app_->active_env);
    app_->active_env = vesk_env_new("other");
    EXPECT_EQ(vesk_app_apply_env_changes(app_), 0);
    EXPECT_EQ(vesk_env_get_var(app_->active_env, "late"), nullptr);
}

TEST_F(AppPeer, CurlBackendSendsAndLogsTheCommandWithoutSecrets)
{
    set_url("/bearer");
    req()->use_curl_backend = 1;
    req()->auth_type = VESK_AUTH_BEARER;
    set_text(&req()->auth_bearer_token, "sekrit-token");
    send();
    EXPECT_EQ(status(), 200) << log();
    EXPECT_NE(body().find("sekrit-token"), std::string::npos);
    EXPECT_TRUE(logged("[curl] ")) << log();
    EXPECT_FALSE(logged("sekrit-token")) << log();
    EXPECT_EQ(app_->history->nb_items, 1u);

    /* The worker answers Digest only for the native engine; curl answers the challenge itself. */
    set_url("/digest-auth/auth/user/passwd");
    req()->auth_type = VESK_AUTH_DIGEST;
    set_text(&req()->auth_digest_user, "user");
    set_text(&req()->auth_digest_pass, "passwd");
    send();
    EXPECT_EQ(status(), 200) << log();
    EXPECT_FALSE(logged("[auth] digest challenge-response retry")) << log();
}

TEST_F(AppPeer, FullHistoryDropsItsOldestEntryWithItsStoredResult)
{
    ASSERT_EQ(app_->config.history_max_entries, 200);
    set_url("/get");
    send();
    const VESK_HISTORY_ENTRY *first = (const VESK_HISTORY_ENTRY *)app_->history->start->ptr;
    ASSERT_NE(first->result_id, nullptr);
    const std::string first_result = vt::app_data_dir() + "/" VESK_RESULT_DIR "/" + first->result_id + ".json";
    EXPECT_TRUE(fs::exists(first_result));
    /* Fill the list to the limit without sending 199 times. */
    for (int i = 1; i < 200; i++) {
        VESK_HISTORY_ENTRY *e = (VESK_HISTORY_ENTRY *)calloc(1, sizeof(VESK_HISTORY_ENTRY));
        e->url = strdup("http://filler");
        list_push(app_->history, e, vesk_history_entry_free);
    }
    const int gen = app_->history_gen;
    send();
    EXPECT_EQ(app_->history->nb_items, 200u);
    EXPECT_EQ(app_->history_gen, gen + 1);
    EXPECT_FALSE(fs::exists(first_result));
    EXPECT_STREQ(((const VESK_HISTORY_ENTRY *)app_->history->start->ptr)->url, "http://filler");
}

TEST_F(AppPeer, TheGuiMayEditAndFreeItsObjectsWhileASendRuns)
{
    use_env("path", "/delay/1");
    set_kstr(&req()->url, url("{{path}}"));
    vesk_request_add_header(req(), "X-Edit", "0", 1);
    app_->config.cookie_jar_enabled = 1;
    vesk_log_clear();
    vesk_app_start_request(app_);
    /* What the editor, the environment window and the settings do on the main thread, frame after frame. */
    for (int i = 0; vt::app_state(app_) == VESK_STATE_RUNNING && i < 2000; i++) {
        VESK_REQUEST *other = vesk_request_new();
        vesk_request_add_header(other, "X-Edit", std::to_string(i).c_str(), 1);
        vesk_request_copy_fields(req(), other);
        vesk_request_free(&other);
        set_kstr(&req()->url, url("/get?frame=" + std::to_string(i)));
        vesk_env_free(&app_->active_env);
        use_env("path", "/status/418");
        set_text(&app_->config.proxy_url, i % 2 ? "http://127.0.0.1:9" : nullptr);
        set_text(&app_->config.no_proxy, "localhost,127.0.0.1");
        kp_sleep_ns(2 * 1000000);
    }
    ASSERT_TRUE(vt::wait_send_done(app_, 30000));
    /* The send went out as it was when it started. */
    EXPECT_EQ(status(), 200) << log();
    EXPECT_NE(body().find("\"X-Edit\":\"0\""), std::string::npos) << body();
    EXPECT_NE(std::string(last_entry()->url).find("{{path}}"), std::string::npos);
}

TEST_F(AppPeerCancel, CancelDuringASlowAnswerRecordsNothing)
{
    struct Case {
        int curl;
        const char *line;
    } cases[] = {{0, "<< cancelled by user (native backend, "}, {1, "<< cancelled by user (curl backend, "}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        req()->use_curl_backend = c.curl;
        set_url("/delay/10");
        req()->retry_count = 3;
        vesk_log_clear();
        const int64_t t0 = kp_monotonic_ns();
        vesk_app_start_request(app_);
        kp_sleep_ns(300 * 1000000);
        vesk_app_start_request(app_); /* refused while in flight */
        vesk_app_cancel_request(app_);
        ASSERT_TRUE(vt::wait_send_done(app_, 20000));
        EXPECT_LT((kp_monotonic_ns() - t0) / 1000000, 5000);
        expect_cancelled(c.line);
        EXPECT_TRUE(logged("[network] cancelling in-flight request")) << log();
        EXPECT_EQ(vt::read_file(vt::app_data_dir() + "/" VESK_HISTORY_FILE), "");
        const std::string results = vt::app_data_dir() + "/" VESK_RESULT_DIR;
        EXPECT_TRUE(!fs::exists(results) || fs::is_empty(results));
    }
}

/* Every step of opening the connection, directly and through each kind of proxy, with peers that leave the
 * send waiting there: cancel ends the send at once (the time-outs are far away), as a cancelled send that is
 * not retried, and every socket of it is closed. */
TEST_F(AppPeerCancel, CancelEndsTheSendAtEveryStepOfItsConnection)
{
    const int fds_before = vt::open_fd_count();
    {
        vt::SilentAddress silent; /* a TCP connect to it never completes */
        vt::HoldingServer quiet;  /* takes connections and never says a word */
        vt::HoldingServer connect_ok("HTTP/1.1 200 Connection established\r\n\r\n"); /* then says nothing */
        const size_t connect_request = strlen("CONNECT target.test:443 HTTP/1.1\r\nHost: target.test:443\r\n\r\n");
        enum Peer { SILENT, QUIET, CONNECT_OK };
        struct Case {
            const char *what;
            Peer peer;
            const char *target_scheme;
            const char *proxy_scheme; /* nullptr: direct */
        } cases[] = {
            {"TCP connect", SILENT, "http", nullptr},
            {"TCP connect of a TLS target", SILENT, "https", nullptr},
            {"TLS handshake", QUIET, "https", nullptr},
            {"answer", QUIET, "http", nullptr},
            {"TCP connect to an HTTP proxy", SILENT, "http", "http"},
            {"TCP connect to a tunnelling proxy", SILENT, "https", "http"},
            {"TCP connect to a SOCKS5 proxy", SILENT, "http", "socks5"},
            {"CONNECT to an HTTP proxy", QUIET, "https", "http"},
            {"TLS handshake with an HTTPS proxy", QUIET, "http", "https"},
            {"SOCKS5 greeting", QUIET, "https", "socks5"},
            {"TLS handshake through a CONNECT tunnel", CONNECT_OK, "https", "http"},
            {"answer through an HTTP proxy", QUIET, "http", "http"},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            const int port = c.peer == SILENT  ? silent.listener.port
                             : c.peer == QUIET ? quiet.port()
                                               : connect_ok.port();
            std::function<bool()> reached;
            if (c.peer == SILENT) {
                const int syn_before = vt::syn_sent_to(port);
                reached = [port, syn_before] { return vt::syn_sent_to(port) > syn_before; };
            } else if (c.peer == QUIET) {
                const size_t before = quiet.received();
                reached = [&quiet, before] { return quiet.received() > before; };
            } else {
                /* The tunnel stands and the target's handshake has begun inside it. */
                const size_t before = connect_ok.received();
                reached = [&connect_ok, before, connect_request] {
                    return connect_ok.received() > before + connect_request;
                };
            }
            const std::string peer_at = "127.0.0.1:" + std::to_string(port);
            if (c.proxy_scheme) {
                set_kstr(&req()->url, std::string(c.target_scheme) + "://target.test/");
                set_text(&req()->proxy_override, (std::string(c.proxy_scheme) + "://" + peer_at).c_str());
            } else {
                set_kstr(&req()->url, std::string(c.target_scheme) + "://" + peer_at + "/");
                set_text(&req()->proxy_override, "");
            }
            req()->connect_timeout_ms = 20000;
            req()->timeout_ms = 20000;
            req()->retry_count = 3;
            vesk_log_clear();
            vesk_app_start_request(app_);
            const int64_t give_up = kp_monotonic_ns() + 10000 * 1000000LL;
            while (!reached() && kp_monotonic_ns() < give_up)
                kp_sleep_ns(2 * 1000000);
            EXPECT_TRUE(reached()) << "the send waits in the step";
            const int64_t cancelled_at = kp_monotonic_ns();
            vesk_app_cancel_request(app_);
            ASSERT_TRUE(vt::wait_send_done(app_, 30000));
            EXPECT_LT((kp_monotonic_ns() - cancelled_at) / 1000000, 3000);
            expect_cancelled("<< cancelled by user (native backend, ");
            EXPECT_FALSE(logged("<< ERROR")) << log();
        }
    }
    EXPECT_EQ(vt::open_fd_count(), fds_before) << "a socket of a cancelled send was left open";
}

} // namespace
