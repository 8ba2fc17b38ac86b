#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>

#include "k_diff.h"
#include "k_pretty.h"
#include "vesk_request.h"
#include "vesk_response.h"

namespace {

/* A request freed at the end of the test. */
struct Req {
    VESK_REQUEST *r = vesk_request_new();
    ~Req() { vesk_request_free(&r); }
};

/* A response freed at the end of the test. */
struct Resp {
    VESK_RESPONSE *r = vesk_response_new();
    ~Resp() { vesk_response_free(&r); }
    void add(const char *name, const char *value)
    {
        VESK_HEADER *h = (VESK_HEADER *)calloc(1, sizeof(VESK_HEADER));
        h->name = name ? strdup(name) : nullptr;
        h->value = value ? strdup(value) : nullptr;
        h->enabled = 1;
        list_push(r->headers, h, vesk_header_free);
    }
};

K_STR *kstr(const std::string &bytes)
{
    K_STR *s = nullptr;
    char_to_kstr_ex(bytes.data(), bytes.size(), &s);
    return s;
}

/* The text a comparison function gives, or "<failed>". */
std::string run(const std::function<int(K_STR **)> &diff)
{
    K_STR *out = nullptr;
    if (diff(&out) != 0 || !out)
        return "<failed>";
    std::string s(out->data ? out->data : "", out->written);
    free_kstr(&out);
    return s;
}

/* Prefixes every line of a text with the mark, as an all-lines diff prints
 * shared lines. */
std::string marked(const std::string &text, char mark = ' ')
{
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t lf = text.find('\n', start);
        out += mark + text.substr(start, lf - start + 1);
        start = lf + 1;
    }
    return out;
}

/* The request text of a fresh request, from "body type" to "backend". */
const std::string kDefaults = "body type: none\n"
                              "auth: none\n"
                              "follow redirects: 1 (max 10)\n"
                              "timeout ms: 0 (connect 0)\n"
                              "retries: 0 (delay 0 ms)\n"
                              "compressed: 0\n"
                              "tls verify: 1\n"
                              "backend: native\n";

void set(char **field, const char *value)
{
    free(*field);
    *field = strdup(value);
}

void set(K_STR **field, const char *value)
{
    if (*field)
        free_kstr(field);
    *field = kstr(value);
}

} // namespace

TEST(VeskDiffViews, NullArgumentsFailWithoutText)
{
    Req q;
    Resp p;
    using Fn = std::function<int(const void *, const void *, K_STR **)>;
    struct Case {
        const char *name;
        Fn fn;
        const void *valid;
    } cases[] = {
        {"request",
         [](const void *a, const void *b, K_STR **o) {
             return vesk_request_diff((const VESK_REQUEST *)a, (const VESK_REQUEST *)b, o);
         },
         q.r},
        {"body",
         [](const void *a, const void *b, K_STR **o) {
             return vesk_response_diff_ex((const VESK_RESPONSE *)a, (const VESK_RESPONSE *)b, 3, o);
         },
         p.r},
        {"body all",
         [](const void *a, const void *b, K_STR **o) {
             return vesk_response_diff((const VESK_RESPONSE *)a, (const VESK_RESPONSE *)b, o);
         },
         p.r},
        {"headers",
         [](const void *a, const void *b, K_STR **o) {
             return vesk_response_headers_diff((const VESK_RESPONSE *)a, (const VESK_RESPONSE *)b, o);
         },
         p.r},
        {"timing",
         [](const void *a, const void *b, K_STR **o) {
             return vesk_response_timing_diff((const VESK_RESPONSE *)a, (const VESK_RESPONSE *)b, o);
         },
         p.r},
    };
    static K_STR sentinel;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        K_STR *out = &sentinel;
        EXPECT_EQ(c.fn(nullptr, c.valid, &out), -1);
        EXPECT_EQ(out, nullptr);
        out = &sentinel;
        EXPECT_EQ(c.fn(c.valid, nullptr, &out), -1);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(c.fn(c.valid, c.valid, nullptr), -1);
    }
}

TEST(VeskDiffViews, RequestTexts)
{
    using Edit = std::function<void(VESK_REQUEST *)>;
    const Edit none = [](VESK_REQUEST *) {};
    struct Case {
        const char *name;
        Edit a, b;
        std::string expected;
    } cases[] = {
        {"identical requests show every line as shared", none, none, marked("method: GET\n" + kDefaults)},
        {"an empty method reads as GET like a missing one", [](VESK_REQUEST *r) { set(&r->method, ""); }, none,
         marked("method: GET\n" + kDefaults)},
        {"method, url and a disabled header",
         [](VESK_REQUEST *r) {
             set(&r->method, "GET");
             set(&r->url, "http://h/a");
             vesk_request_add_header(r, "Accept", "*/*", 1);
         },
         [](VESK_REQUEST *r) {
             set(&r->method, "POST");
             set(&r->url, "http://h/a");
             vesk_request_add_header(r, "Accept", "*/*", 0);
         },
         "-method: GET\n+method: POST\n url: http://h/a\n body type: none\n "
         "auth: none\n"
         "-header: Accept: */*\n+header (off): Accept: */*\n" +
             marked(kDefaults.substr(kDefaults.find("follow")))},
        {"parameters with NULL-free values and the off mark",
         [](VESK_REQUEST *r) {
             vesk_request_add_param(r, "q", "1", 1);
             vesk_request_add_param(r, "empty", "", 0);
         },
         [](VESK_REQUEST *r) { vesk_request_add_param(r, "q", "2", 1); },
         " method: GET\n body type: none\n auth: none\n-param: q=1\n-param "
         "(off): empty=\n+param: q=2\n" +
             marked(kDefaults.substr(kDefaults.find("follow")))},
        {"settings, backend and the optional fields; an empty proxy override "
         "shows nothing",
         none,
         [](VESK_REQUEST *r) {
             r->follow_redirects = 0;
             r->max_redirects = 3;
             r->timeout_ms = 5000;
             r->connect_timeout_ms = 700;
             r->retry_count = 2;
             r->retry_delay_ms = 250;
             r->compressed = 1;
             r->tls_verify = 0;
             r->use_curl_backend = 1;
             set(&r->user_agent, "agent/1");
             set(&r->proxy_override, "");
             set(&r->tls_custom_ca_file, "/ca.pem");
             set(&r->tls_client_cert, "/c.pem");
             set(&r->tls_client_key, "/k.pem");
         },
         " method: GET\n body type: none\n auth: none\n"
         "-follow redirects: 1 (max 10)\n-timeout ms: 0 (connect 0)\n-retries: 0 "
         "(delay 0 ms)\n"
         "-compressed: 0\n-tls verify: 1\n-backend: native\n"
         "+follow redirects: 0 (max 3)\n+timeout ms: 5000 (connect "
         "700)\n+retries: 2 (delay 250 ms)\n"
         "+compressed: 1\n+tls verify: 0\n+backend: curl\n"
         "+user agent: agent/1\n+tls ca file: /ca.pem\n+tls client cert: "
         "/c.pem\n+tls client key: /k.pem\n"},
        {"codes outside the tables read unknown",
         [](VESK_REQUEST *r) {
             r->body_type = 9;
             r->auth_type = -1;
         },
         [](VESK_REQUEST *r) { r->body_type = VESK_BODY_MULTIPART; },
         " method: GET\n-body type: unknown\n-auth: unknown\n+body type: "
         "multipart\n+auth: none\n" +
             marked(kDefaults.substr(kDefaults.find("follow")))},
        {"a body without and with a final line feed",
         [](VESK_REQUEST *r) {
             r->body_type = VESK_BODY_RAW;
             set(&r->body, "x");
         },
         [](VESK_REQUEST *r) {
             r->body_type = VESK_BODY_RAW;
             set(&r->body, "x\n");
         },
         " method: GET\n body type: raw\n" + marked(kDefaults.substr(kDefaults.find("auth"))) + " body:\n x\n+\n"},
        {"an empty body writes no body lines; GraphQL shows its own fields "
         "instead of the body",
         [](VESK_REQUEST *r) {
             r->body_type = VESK_BODY_JSON;
             set(&r->body, "");
         },
         [](VESK_REQUEST *r) {
             r->body_type = VESK_BODY_GRAPHQL;
             set(&r->body, "{\"query\":\"q\"}");
         },
         " method: GET\n-body type: json\n+body type: graphql\n" + marked(kDefaults.substr(kDefaults.find("auth"))) +
             "+graphql query:\n+NULL\n"},
        {"GraphQL query, variables and operation",
         [](VESK_REQUEST *r) {
             r->body_type = VESK_BODY_GRAPHQL;
             set(&r->graphql_query, "{ a }");
             set(&r->graphql_variables, "");
         },
         [](VESK_REQUEST *r) {
             r->body_type = VESK_BODY_GRAPHQL;
             set(&r->graphql_query, "{ a }");
             set(&r->graphql_variables, "{\"x\":1}");
             set(&r->graphql_operation, "Op");
         },
         " method: GET\n body type: graphql\n" + marked(kDefaults.substr(kDefaults.find("auth"))) +
             " graphql query:\n { a }\n+graphql variables:\n+{\"x\":1}\n+graphql "
             "operation: Op\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Req a, b;
        c.a(a.r);
        c.b(b.r);
        EXPECT_EQ(run([&](K_STR **o) { return vesk_request_diff(a.r, b.r, o); }), c.expected);
    }
}

TEST(VeskDiffViews, RequestSecretsAreMaskedButChangesShow)
{
    const std::string head = " method: GET\n body type: none\n";
    const std::string settings = marked(kDefaults.substr(kDefaults.find("follow")));
    using Edit = std::function<void(VESK_REQUEST *)>;
    struct Case {
        const char *name;
        Edit a, b;
        std::string expected;
    } cases[] = {
        {"bearer token changed",
         [](VESK_REQUEST *r) {
             r->auth_type = VESK_AUTH_BEARER;
             set(&r->auth_bearer_token, "tok-A");
         },
         [](VESK_REQUEST *r) {
             r->auth_type = VESK_AUTH_BEARER;
             set(&r->auth_bearer_token, "tok-B");
         },
         head + " auth: bearer\n auth token: ******** (changed)\n" + settings},
        {"basic: user shown, same password masked",
         [](VESK_REQUEST *r) {
             r->auth_type = VESK_AUTH_BASIC;
             set(&r->auth_basic_user, "ann");
             set(&r->auth_basic_pass, "pw-secret");
         },
         [](VESK_REQUEST *r) {
             r->auth_type = VESK_AUTH_BASIC;
             set(&r->auth_basic_user, "bob");
             set(&r->auth_basic_pass, "pw-secret");
         },
         head +
             " auth: basic\n-auth user: ann\n+auth user: bob\n auth password: "
             "******** (same)\n" +
             settings},
        {"a password only one side has",
         [](VESK_REQUEST *r) {
             r->auth_type = VESK_AUTH_DIGEST;
             set(&r->auth_digest_user, "u");
             set(&r->auth_digest_pass, "pw-secret");
         },
         [](VESK_REQUEST *r) {
             r->auth_type = VESK_AUTH_DIGEST;
             set(&r->auth_digest_user, "u");
         },
         head +
             " auth: digest\n auth user: u\n-auth password: ******** "
             "(changed)\n" +
             settings},
        {"OAuth2 fields with the secret masked",
         [](VESK_REQUEST *r) {
             r->auth_type = VESK_AUTH_OAUTH2;
             set(&r->auth_oauth2_token_url, "http://t/token");
             set(&r->auth_oauth2_client_id, "cid");
             set(&r->auth_oauth2_client_secret, "cs-A");
             set(&r->auth_oauth2_scope, "read");
         },
         [](VESK_REQUEST *r) {
             r->auth_type = VESK_AUTH_OAUTH2;
             set(&r->auth_oauth2_token_url, "http://t/token");
             set(&r->auth_oauth2_client_id, "cid");
             set(&r->auth_oauth2_client_secret, "cs-B");
         },
         head +
             " auth: oauth2 client\n auth token url: http://t/token\n auth "
             "client id: cid\n"
             " auth client secret: ******** (changed)\n-auth scope: read\n" +
             settings},
        {"API key in a header: the field, the header of that name on both sides, "
         "and credential headers",
         [](VESK_REQUEST *r) {
             r->auth_type = VESK_AUTH_API_KEY;
             r->auth_apikey_in_header = 1;
             set(&r->auth_apikey_name, "X-Key");
             set(&r->auth_apikey_value, "key-A");
             vesk_request_add_header(r, "x-key", "key-A", 1);
             vesk_request_add_header(r, "authorization", "Bearer tok-A", 1);
             vesk_request_add_header(r, "Cookie", "sid=s-1", 1);
             vesk_request_add_header(r, "Cookie", "sid=s-2", 0);
         },
         [](VESK_REQUEST *r) {
             vesk_request_add_header(r, "X-Key", "key-B", 1);
             vesk_request_add_header(r, "Authorization", "Bearer tok-A", 1);
             vesk_request_add_header(r, "Cookie", "sid=s-1", 1);
             vesk_request_add_header(r, "Cookie", "sid=s-9", 0);
         },
         head +
             "-auth: api key\n-auth key name: X-Key\n-auth key value: ******** "
             "(changed)\n-auth key in: header\n"
             "-header: x-key: ******** (changed)\n-header: authorization: "
             "******** (same)\n"
             "+auth: none\n+header: X-Key: ******** (changed)\n+header: "
             "Authorization: ******** (same)\n"
             " header: Cookie: ******** (same)\n header (off): Cookie: ******** "
             "(changed)\n" +
             settings},
        {"API key in the query: the parameter of that name is masked, others are "
         "not",
         [](VESK_REQUEST *r) {
             r->auth_type = VESK_AUTH_API_KEY;
             set(&r->auth_apikey_name, "api_key");
             set(&r->auth_apikey_value, "key-A");
             vesk_request_add_param(r, "api_key", "key-A", 1);
             vesk_request_add_param(r, "page", "1", 1);
         },
         [](VESK_REQUEST *r) {
             r->auth_type = VESK_AUTH_API_KEY;
             set(&r->auth_apikey_name, "api_key");
             set(&r->auth_apikey_value, "key-A");
             vesk_request_add_param(r, "api_key", "key-A", 1);
             vesk_request_add_param(r, "page", "2", 1);
         },
         head +
             " auth: api key\n auth key name: api_key\n auth key value: ******** "
             "(same)\n auth key in: query\n" +
             " param: api_key=******** (same)\n-param: page=1\n+param: page=2\n" + settings},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Req a, b;
        c.a(a.r);
        c.b(b.r);
        const std::string text = run([&](K_STR **o) { return vesk_request_diff(a.r, b.r, o); });
        EXPECT_EQ(text, c.expected);
        for (const char *secret : {"tok-", "pw-secret", "cs-", "key-", "sid="})
            EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
}

TEST(VeskDiffViews, ResponseBodies)
{
    /* Body A, body B, context, expected text. */
    struct Case {
        const char *name;
        std::string a, b;
        int context;
        std::string expected;
    } cases[] = {
        {"identical bodies with context give an empty text", "a\nb\n", "a\nb\n", 3, ""},
        {"identical bodies with every line", "a\nb\n", "a\nb\n", -1, " a\n b\n"},
        {"two missing bodies", "", "", -1, ""},
        {"a final line feed is not a line of its own", "a\nb", "a\nb\n", 3, ""},
        {"one changed line in context", "1\n2\n3\n4\n5\n6\n", "1\n2\n3\nfour\n5\n6\n", 1,
         "@@ -3,3 +3,3 @@\n 3\n-4\n+four\n 5\n"},
        {"one changed line, every line", "1\n2\n", "1\n3\n", -1, " 1\n-2\n+3\n"},
        {"a body against none", "x\ny\n", "", 3, "@@ -1,2 +0,0 @@\n-x\n-y\n"},
        {"bytes after a NUL still count", std::string("a\0b\nz\n", 6), std::string("a\0c\nz\n", 6), 3,
         "@@ -1,2 +1,2 @@\n-a\\0b\n+a\\0c\n z\n"},
        {"a backslash and zero never reads as a NUL", std::string("x\0\n", 3), "x\\0\n", -1, "-x\\0\n+x\\\\0\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Resp a, b;
        if (!c.a.empty())
            a.r->body = kstr(c.a);
        if (!c.b.empty())
            b.r->body = kstr(c.b);
        EXPECT_EQ(run([&](K_STR **o) { return vesk_response_diff_ex(a.r, b.r, c.context, o); }), c.expected);
        if (c.context < 0) {
            EXPECT_EQ(run([&](K_STR **o) { return vesk_response_diff(a.r, b.r, o); }), c.expected);
        }
    }
}

TEST(VeskDiffViews, PrettyBodiesAndTheLenientRule)
{
    /* Raw bodies, pretty bodies (NULL: none), kinds and lenient flags, and
     * whether any difference shows. */
    struct Side {
        const char *raw;
        const char *pretty;
        int kind;
        int lenient;
    };
    struct Case {
        const char *name;
        Side a, b;
        std::string expected;
    } cases[] = {
        {"pretty bodies are compared instead of the raw ones",
         {"{\"a\":1}", "{\n  \"a\": 1\n}\n", 1, 0},
         {"{ \"a\" : 1 }", "{\n  \"a\": 1\n}\n", 1, 0},
         ""},
        {"raw bodies when only one side is pretty",
         {"A\n", "pretty\n", 3, 0},
         {"B\n", nullptr, 0, 0},
         "@@ -1,1 +1,1 @@\n-A\n+B\n"},
        {"one strict and one lenient layout of the same JSON compare equal",
         {"{\"a\":[1,2]}", "STRICT\n", 1, 0},
         {"{\"a\":[1,2]}", "LENIENT\n", 1, 1},
         ""},
        {"both lenient: the pretty bodies as they are",
         {"{\"a\":1}", "X\n", 1, 1},
         {"{\"a\":1}", "Y\n", 1, 1},
         "@@ -1,1 +1,1 @@\n-X\n+Y\n"},
        {"the rule holds for JSON only", {"<a/>", "X\n", 2, 0}, {"<a/>", "Y\n", 2, 1}, "@@ -1,1 +1,1 @@\n-X\n+Y\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Resp a, b;
        for (auto [r, s] : {std::pair{a.r, c.a}, std::pair{b.r, c.b}}) {
            r->body = kstr(s.raw);
            r->body_pretty = s.pretty ? kstr(s.pretty) : nullptr;
            r->body_kind = s.kind;
            r->body_pretty_lenient = s.lenient;
        }
        EXPECT_EQ(run([&](K_STR **o) { return vesk_response_diff_ex(a.r, b.r, 3, o); }), c.expected);
    }

    /* A truncated body that only the lenient reformatter accepts, against the
     * complete one: what differs is the content the lenient layout shows, not the
     * two printers' layouts. */
    Resp a, b;
    a.r->body = kstr("{\"a\":1,\"b\":2}");
    b.r->body = kstr("{\"a\":1,\"b\":2");
    a.add("Content-Type", "application/json");
    b.add("Content-Type", "application/json");
    vesk_response_finalize_body(a.r);
    vesk_response_finalize_body(b.r);
    ASSERT_EQ(a.r->body_pretty_lenient, 0);
    ASSERT_EQ(b.r->body_pretty_lenient, 1);
    K_STR *la = k_pretty_json_lenient(a.r->body->data);
    K_STR *lb = k_pretty_json_lenient(b.r->body->data);
    ASSERT_TRUE(la && lb);
    K_DIFF_RESULT *d = k_diff_lines(la->data, lb->data, 0);
    K_STR *want = k_diff_to_unified(d, 3);
    EXPECT_EQ(run([&](K_STR **o) { return vesk_response_diff_ex(a.r, b.r, 3, o); }), std::string(want->data));
    k_diff_free(&d);
    free_kstr(&want);
    free_kstr(&la);
    free_kstr(&lb);
}

TEST(VeskDiffViews, BodiesTooFarApartStartWithTheNotice)
{
    std::string a, b;
    for (int i = 0; i < 600; i++) {
        a += "a" + std::to_string(i) + "\n";
        b += "b" + std::to_string(i) + "\n";
    }
    Resp ra, rb;
    ra.r->body = kstr("same\n" + a);
    rb.r->body = kstr("same\n" + b);
    const std::string all = run([&](K_STR **o) { return vesk_response_diff(ra.r, rb.r, o); });
    EXPECT_EQ(all, std::string(VESK_DIFF_TOO_FAR_LINE) + " same\n" + marked(a, '-') + marked(b, '+'));
    const std::string hunk = run([&](K_STR **o) { return vesk_response_diff_ex(ra.r, rb.r, 3, o); });
    EXPECT_EQ(hunk,
              std::string(VESK_DIFF_TOO_FAR_LINE) + "@@ -1,601 +1,601 @@\n same\n" + marked(a, '-') + marked(b, '+'));

    /* Within the bound no notice appears. */
    set(&ra.r->body, ("a\n" + a).c_str());
    set(&rb.r->body, ("b\n" + a).c_str());
    EXPECT_EQ(run([&](K_STR **o) { return vesk_response_diff_ex(ra.r, rb.r, 0, o); }), "@@ -1,1 +1,1 @@\n-a\n+b\n");
}

TEST(VeskDiffViews, StatusLinesAndHeaders)
{
    Resp a, b;
    EXPECT_EQ(run([&](K_STR **o) { return vesk_response_headers_diff(a.r, b.r, o); }), " HTTP 0 \n");

    a.r->status_code = 200;
    a.r->status_text = kstr("OK");
    a.add("Content-Type", "text/plain");
    a.add("X-Id", "1");
    a.add("X-Empty", nullptr);
    b.r->status_code = 404;
    b.add("X-Id", "1");
    b.add("Content-Type", "text/plain");
    b.add("X-Empty", "");
    b.add("Set-Cookie", "s=1");
    EXPECT_EQ(run([&](K_STR **o) { return vesk_response_headers_diff(a.r, b.r, o); }),
              "-HTTP 200 OK\n-Content-Type: text/plain\n+HTTP 404 \n X-Id: "
              "1\n+Content-Type: text/plain\n"
              " X-Empty: \n+Set-Cookie: s=1\n");
    EXPECT_EQ(run([&](K_STR **o) { return vesk_response_headers_diff(a.r, a.r, o); }),
              " HTTP 200 OK\n Content-Type: text/plain\n X-Id: 1\n X-Empty: \n");
}

TEST(VeskDiffViews, TimingTable)
{
    const char *head = " phase              run A         run B      delta\n";
    Resp a, b;
    a.r->has_timing = 1;
    a.r->prepare_us = 1500;
    a.r->dns_us = 1000;
    a.r->tcp_us = 1000;
    a.r->ssl_us = 0;
    a.r->wait_us = 123456789;
    a.r->download_us = 250;
    a.r->process_us = 7;
    a.r->total_us = 123460002;
    b.r->has_timing = 1;
    b.r->prepare_us = 1200;
    b.r->dns_us = 1001;
    b.r->tcp_us = 999;
    b.r->ssl_us = 0;
    b.r->wait_us = 1000;
    b.r->download_us = 2250;
    b.r->process_us = 7;
    b.r->total_us = 6457;
    EXPECT_EQ(run([&](K_STR **o) { return vesk_response_timing_diff(a.r, b.r, o); }),
              std::string(head) + "-prepare           1.5 ms        1.2 ms  -0.3 ms\n"
                                  "+dns               1.0 ms        1.0 ms  +0.0 ms\n"
                                  "-tcp               1.0 ms        1.0 ms  -0.0 ms\n"
                                  " ssl               0.0 ms        0.0 ms  +0.0 ms\n"
                                  "-waiting      123456.8 ms        1.0 ms  -123455.8 ms\n"
                                  "+download          0.2 ms        2.2 ms  +2.0 ms\n"
                                  " process           0.0 ms        0.0 ms  +0.0 ms\n"
                                  "-total        123460.0 ms        6.5 ms  -123453.5 ms\n");

    b.r->has_timing = 0;
    const std::string text = run([&](K_STR **o) { return vesk_response_timing_diff(a.r, b.r, o); });
    EXPECT_EQ(text.substr(text.size() - strlen(VESK_DIFF_NO_TIMING_LINE)), VESK_DIFF_NO_TIMING_LINE);
    Resp none_a, none_b;
    EXPECT_EQ(run([&](K_STR **o) { return vesk_response_timing_diff(none_a.r, none_b.r, o); }),
              std::string(head) + " prepare           0.0 ms        0.0 ms  +0.0 ms\n"
                                  " dns               0.0 ms        0.0 ms  +0.0 ms\n"
                                  " tcp               0.0 ms        0.0 ms  +0.0 ms\n"
                                  " ssl               0.0 ms        0.0 ms  +0.0 ms\n"
                                  " waiting           0.0 ms        0.0 ms  +0.0 ms\n"
                                  " download          0.0 ms        0.0 ms  +0.0 ms\n"
                                  " process           0.0 ms        0.0 ms  +0.0 ms\n"
                                  " total             0.0 ms        0.0 ms  +0.0 "
                                  "ms\n" VESK_DIFF_NO_TIMING_LINE);
}
