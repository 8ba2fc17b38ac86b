#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "k_hash.h"
#include "test_env.h"
#include "vesk_cancel.h"
#include "vesk_config.h"
#include "vesk_cookie.h"
#include "vesk_curl.h"
#include "vesk_log.h"
#include "vesk_request.h"
#include "vesk_response.h"

namespace {

struct Req {
    VESK_REQUEST *r = vesk_request_new();
    ~Req() { vesk_request_free(&r); }
    VESK_REQUEST *operator->() { return r; }
};

std::string command(const VESK_REQUEST *r, const VESK_CONFIG *config = nullptr)
{
    K_STR *c = vesk_curl_build_command(r, nullptr, config);
    std::string out = c && c->data ? c->data : "<null>";
    if (c)
        free_kstr(&c);
    return out;
}

void set_url(VESK_REQUEST *r, const char *url)
{
    free_kstr(&r->url);
    r->url = char_to_kstr(url);
}

void set_body(VESK_REQUEST *r, int type, const std::string &bytes)
{
    r->body_type = type;
    free_kstr(&r->body);
    char_to_kstr_ex(bytes.data(), bytes.size(), &r->body);
}

std::string text(const K_STR *s)
{
    return s && s->data ? std::string(s->data, s->written) : std::string();
}

TEST(CurlCommand, BuildsTheOptionsInTheirOrderAsAShellLine)
{
    Req r;
    r->method = strdup("POST");
    set_url(r.r, "{{base}}/items");
    vesk_request_add_param(r.r, "q", "a b", 1);
    vesk_request_add_header(r.r, "Accept", "application/json", 1);
    set_body(r.r, VESK_BODY_JSON, "{\"name\":\"x\"}");
    r->timeout_ms = 30000;
    EXPECT_EQ(command(r.r), "curl -X POST --globoff --url '{{base}}/items?q=a%20b' -H 'Accept: application/json' "
                            "-H 'Content-Type: application/json' --data-raw '{\"name\":\"x\"}' --max-time 30 -L "
                            "--max-redirs 10 --noproxy '*'");
}

TEST(CurlCommand, OptionRulesTable)
{
    struct Case {
        const char *what;
        void (*setup)(VESK_REQUEST *, VESK_CONFIG *);
        const char *want;     /* a piece the line must hold */
        const char *not_want; /* a piece it must not hold (or NULL) */
    } cases[] = {
        {"timeout 1 ms is one second", [](VESK_REQUEST *r, VESK_CONFIG *) { r->timeout_ms = 1; }, " --max-time 1 ",
         nullptr},
        {"timeout 1000 ms", [](VESK_REQUEST *r, VESK_CONFIG *) { r->timeout_ms = 1000; }, " --max-time 1 ", nullptr},
        {"timeout 1001 ms", [](VESK_REQUEST *r, VESK_CONFIG *) { r->timeout_ms = 1001; }, " --max-time 2 ", nullptr},
        {"negative timeout gives none", [](VESK_REQUEST *r, VESK_CONFIG *) { r->timeout_ms = -5; }, " -L ",
         "--max-time"},
        {"huge timeout does not wrap", [](VESK_REQUEST *r, VESK_CONFIG *) { r->timeout_ms = 2147483647; },
         " --max-time 2147484 ", nullptr},
        {"connect timeout", [](VESK_REQUEST *r, VESK_CONFIG *) { r->connect_timeout_ms = 2500; },
         " --connect-timeout 3 ", nullptr},
        {"no redirects", [](VESK_REQUEST *r, VESK_CONFIG *) { r->follow_redirects = 0; }, " --noproxy", " -L"},
        {"compressed", [](VESK_REQUEST *r, VESK_CONFIG *) { r->compressed = 1; }, " --compressed ", nullptr},
        {"POST params without body go as a form",
         [](VESK_REQUEST *r, VESK_CONFIG *) {
             r->method = strdup("post");
             vesk_request_add_param(r, "a b", "c&d", 1);
             vesk_request_add_param(r, "off", "x", 0);
         },
         "--url http://h/p -H 'X: 1' --data-urlencode 'a%20b=c&d' -L", "off="},
        {"POST params with a raw body go into the query",
         [](VESK_REQUEST *r, VESK_CONFIG *) {
             r->method = strdup("POST");
             set_body(r, VESK_BODY_RAW, "raw");
             vesk_request_add_param(r, "k", "v", 1);
         },
         "--url 'http://h/p?k=v' -H 'X: 1' --data-raw raw -L", "Content-Type"},
        {"a URL with a query continues it",
         [](VESK_REQUEST *r, VESK_CONFIG *) {
             set_url(r, "http://h/p?x=1");
             vesk_request_add_param(r, "k", "v", 1);
         },
         "--url 'http://h/p?x=1&k=v'", nullptr},
        {"a blank in the URL is encoded", [](VESK_REQUEST *r, VESK_CONFIG *) { set_url(r, "http://h/a b"); },
         "--url http://h/a%20b ", nullptr},
        {"HEAD uses --head and sends no body",
         [](VESK_REQUEST *r, VESK_CONFIG *) {
             r->method = strdup("head");
             set_body(r, VESK_BODY_RAW, "ignored");
         },
         "curl --head --globoff --url", "ignored"},
        {"empty header value uses curl's empty form",
         [](VESK_REQUEST *r, VESK_CONFIG *) { vesk_request_add_header(r, "X-Empty", "", 1); }, " -H 'X-Empty;' ",
         nullptr},
        {"disabled and nameless headers are left out",
         [](VESK_REQUEST *r, VESK_CONFIG *) {
             vesk_request_add_header(r, "X-Off", "1", 0);
             vesk_request_add_header(r, "", "nameless", 1);
         },
         " -H 'X: 1' -L", "nameless"},
        {"a JSON body keeps the user's content type",
         [](VESK_REQUEST *r, VESK_CONFIG *) {
             vesk_request_add_header(r, "content-type", "application/vnd+json", 1);
             set_body(r, VESK_BODY_JSON, "{}");
         },
         "-H 'content-type: application/vnd+json' --data-raw '{}'", "application/json"},
        {"empty proxy override bypasses the configured proxy",
         [](VESK_REQUEST *r, VESK_CONFIG *c) {
             r->proxy_override = strdup("");
             c->proxy_enabled = 1;
             c->proxy_url = strdup("http://proxy:3128");
         },
         "--noproxy '*'", "--proxy"},
        {"direct:// bypasses too",
         [](VESK_REQUEST *r, VESK_CONFIG *c) {
             r->proxy_override = strdup("direct://");
             c->proxy_enabled = 1;
             c->proxy_url = strdup("http://proxy:3128");
         },
         "--noproxy '*'", "--proxy"},
        {"configured proxy with bypass list",
         [](VESK_REQUEST *, VESK_CONFIG *c) {
             c->proxy_enabled = 1;
             c->proxy_url = strdup("http://proxy:3128");
             c->no_proxy = strdup("localhost,.lan");
         },
         "--proxy http://proxy:3128 --noproxy localhost,.lan", nullptr},
        {"proxy override beats the configuration",
         [](VESK_REQUEST *r, VESK_CONFIG *c) {
             r->proxy_override = strdup("socks5://s:1080");
             c->proxy_enabled = 1;
             c->proxy_url = strdup("http://proxy:3128");
         },
         "--proxy socks5://s:1080", "proxy:3128"},
        {"custom curl path",
         [](VESK_REQUEST *, VESK_CONFIG *c) {
             c->curl_custom_enabled = 1;
             c->curl_path = strdup("/opt/my curl/curl");
         },
         "'/opt/my curl/curl' -X GET", nullptr},
        {"a program word with = is quoted",
         [](VESK_REQUEST *, VESK_CONFIG *c) {
             c->curl_custom_enabled = 1;
             c->curl_path = strdup("a=b");
         },
         "'a=b' -X GET", nullptr},
        {"custom path ignored while switched off",
         [](VESK_REQUEST *, VESK_CONFIG *c) { c->curl_path = strdup("/opt/curl"); }, "curl -X GET", "/opt/curl"},
        {"TLS options",
         [](VESK_REQUEST *r, VESK_CONFIG *) {
             r->tls_verify = 0;
             r->tls_custom_ca_file = strdup("/ca.pem");
             r->tls_client_cert = strdup("/c.pem");
             r->tls_client_key = strdup("/k.pem");
         },
         " --insecure --cacert /ca.pem --cert /c.pem --key /k.pem ", nullptr},
        {"digest credentials",
         [](VESK_REQUEST *r, VESK_CONFIG *) {
             r->auth_type = VESK_AUTH_DIGEST;
             r->auth_digest_user = strdup("u");
             r->auth_digest_pass = strdup("p'w");
         },
         " --digest --user 'u:p'\\''w' ", nullptr},
        {"digest without a password adds nothing",
         [](VESK_REQUEST *r, VESK_CONFIG *) {
             r->auth_type = VESK_AUTH_DIGEST;
             r->auth_digest_user = strdup("u");
         },
         " -L", "--digest"},
        {"multipart: file parts only from the stored text, text parts as strings",
         [](VESK_REQUEST *r, VESK_CONFIG *) {
             r->method = strdup("POST");
             set_body(r, VESK_BODY_MULTIPART, "a=1\r\n\nnoequals\nf=@C:\\dir\\file.bin\nt=<x\n");
         },
         " --form-string a=1 -F 'f=@C:\\dir\\file.bin' --form-string 't=<x' ", "noequals"},
        {"an encoded multipart body is sent as it is with its boundary",
         [](VESK_REQUEST *r, VESK_CONFIG *) {
             r->method = strdup("POST");
             set_body(r, VESK_BODY_MULTIPART,
                      "--B0\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--B0--\r\n");
         },
         " -H 'Content-Type: multipart/form-data; boundary=B0' --data-raw '--B0\r\nContent-Disposition: form-data; "
         "name=\"a\"\r\n\r\n1\r\n--B0--\r\n' ",
         "--form"},
        {"GraphQL body built from its fields",
         [](VESK_REQUEST *r, VESK_CONFIG *) {
             r->method = strdup("POST");
             r->body_type = VESK_BODY_GRAPHQL;
             r->graphql_query = char_to_kstr("{ a }");
         },
         " --data-raw '{\"query\":\"{ a }\"}' ", nullptr},
        {"GraphQL without a query sends nothing",
         [](VESK_REQUEST *r, VESK_CONFIG *) {
             r->method = strdup("POST");
             r->body_type = VESK_BODY_GRAPHQL;
         },
         " -L", "--data"},
    };
    for (const Case &c : cases) {
        Req r;
        VESK_CONFIG config;
        memset(&config, 0, sizeof(config));
        set_url(r.r, "http://h/p");
        vesk_request_add_header(r.r, "X", "1", 1);
        c.setup(r.r, &config);
        std::string got = command(r.r, &config);
        EXPECT_NE(got.find(c.want), std::string::npos) << c.what << "\n  got: " << got;
        if (c.not_want) {
            EXPECT_EQ(got.find(c.not_want), std::string::npos) << c.what << "\n  got: " << got;
        }
        vesk_config_free(&config);
    }
}

TEST(CurlCommand, NoConfigMeansPlainCurlAndExpansionWhereItBelongs)
{
    Req r;
    HASH_TABLE *vars = new_ht(8);
    ht_put_string(vars, "host", "example.test");
    ht_put_string(vars, "tok", "s3cret");
    set_url(r.r, "http://{{host}}/x");
    vesk_request_add_param(r.r, "{{tok}}", "{{tok}}", 1);
    vesk_request_add_header(r.r, "{{tok}}", "v={{tok}}", 1);
    r->user_agent = strdup("{{tok}}");
    K_STR *c = vesk_curl_build_command(r.r, vars, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->data, "curl -X GET --globoff --url 'http://example.test/x?s3cret=s3cret' -H '{{tok}}: v=s3cret' "
                          "-L --max-redirs 10 -A '{{tok}}' --noproxy '*'");
    free_kstr(&c);
    destroy_ht(&vars);
    EXPECT_EQ(vesk_curl_build_command(nullptr, nullptr, nullptr), nullptr);
}

TEST(CurlCommand, RedactedLogLineHoldsNoSecret)
{
    Req r;
    set_url(r.r, "http://alice:pw1@h/p");
    vesk_request_add_header(r.r, "Authorization", "Bearer tok'en2", 1);
    vesk_request_add_header(r.r, "Proxy-Authorization", "Basic cHg6cHc=", 1);
    vesk_request_add_header(r.r, "cookie", "sid=ck3", 1);
    vesk_request_add_header(r.r, "X-Plain", "visible", 1);
    r->auth_type = VESK_AUTH_DIGEST;
    r->auth_digest_user = strdup("bob");
    r->auth_digest_pass = strdup("dg4 x");
    r->proxy_override = strdup("http://pu:pp5@proxy:1");
    std::string full = command(r.r);
    char *red = vesk_log_redact(full.c_str());
    ASSERT_NE(red, nullptr);
    std::string line = red;
    free(red);
    for (const char *secret : {"pw1", "en2", "tok", "cHg6", "ck3", "dg4", "pp5", "bob"})
        EXPECT_EQ(line.find(secret), std::string::npos) << secret << " in " << line;
    EXPECT_NE(line.find("Authorization: Bearer ***"), std::string::npos) << line;
    EXPECT_NE(line.find("X-Plain: visible"), std::string::npos) << line;
    EXPECT_NE(line.find("http://***@h/p"), std::string::npos) << line;
}

/* A stand-in for curl that records its arguments, its standard input and its body descriptor, prints a canned
 * output and exits with a given code, to test both the handing over and the reading side. */
struct FakeCurl {
    vt::TempDir dir;
    VESK_CONFIG config;
    FakeCurl(const char *script = "printf '%s\\n' \"$@\" > \"$0.args\"\ncat > \"$0.cfg\"\ncat /dev/fd/3 > \"$0.body\"\n"
                                  "cat \"$0.out\"\nexit $(cat \"$0.code\")\n")
    {
        memset(&config, 0, sizeof(config));
        std::string path = dir.file("curl");
        vt::write_file(path, std::string("#!/bin/sh\n") + script);
        chmod(path.c_str(), 0700);
        config.curl_custom_enabled = 1;
        config.curl_path = strdup(path.c_str());
        answer("", 0);
    }
    ~FakeCurl() { vesk_config_free(&config); }
    void answer(const std::string &out, int code)
    {
        vt::write_file(dir.file("curl.out"), out);
        vt::write_file(dir.file("curl.code"), std::to_string(code));
    }
    std::string read(const char *what) { return vt::read_file(dir.file(std::string("curl.") + what)); }
};

std::string times(int heads = -1)
{
    return "\n__VESK_CURL_TIMES__ 0.001 0.003 0.000 0.003 0.010 0.015" +
           (heads >= 0 ? " " + std::to_string(heads) : std::string()) + "\n";
}

TEST(CurlOutput, ParsesHeadsBodiesAndTimings)
{
    const std::string redirect = "HTTP/1.1 302 Found\r\nLocation: /b\r\n\r\n";
    const std::string challenge = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest x\r\n\r\n";
    const std::string created = "HTTP/1.1 201 Created\r\nC: 3\r\n\r\n";
    struct Case {
        const char *what;
        std::string out;
        int code;
        int follow;
        int result;
        int status;
        const char *status_text;
        size_t headers;
        std::string body;
        const char *error;
        int timed;
    } cases[] = {
        {"CRLF head", "HTTP/1.1 200 OK\r\nA: 1\r\nB:  two\r\n\r\nhello" + times(), 0, 1, 0, 200, "OK", 2, "hello",
         nullptr, 1},
        {"LF head, HTTP/2 without reason", "HTTP/2 204\nA: 1\n\n" + times(), 0, 1, 0, 204, nullptr, 1, "", nullptr,
         1},
        {"HTTP/2 head with a trailing blank", "HTTP/2 200 \r\n\r\nx" + times(), 0, 1, 0, 200, nullptr, 0, "x",
         nullptr, 1},
        {"marker inside the body, only the last counts", "HTTP/1.1 200 OK\r\n\r\nx __VESK_CURL_TIMES__ y" + times(), 0,
         1, 0, 200, "OK", 0, "x __VESK_CURL_TIMES__ y", nullptr, 1},
        {"no timing line", "HTTP/1.1 200 OK\r\n\r\nbody", 0, 1, 0, 200, "OK", 0, "body", nullptr, 0},
        {"malformed timing line stays in the body", "HTTP/1.1 200 OK\r\n\r\nb\n__VESK_CURL_TIMES__ 1 x\n", 0, 1, 0,
         200, "OK", 0, "b\n__VESK_CURL_TIMES__ 1 x\n", nullptr, 0},
        {"NUL bytes kept", std::string("HTTP/1.1 200 OK\r\n\r\na\0b\0c", 24) + times(), 0, 1, 0, 200, "OK", 0,
         std::string("a\0b\0c", 5), nullptr, 1},
        {"counted heads: redirect, interim and challenge skipped, the last head counts",
         redirect + "HTTP/1.1 100 Continue\r\n\r\n" + challenge + created + "done" +
             times((int)(redirect.size() + 25 + challenge.size() + created.size())),
         0, 1, 0, 201, "Created", 1, "done", nullptr, 1},
        {"counted heads: a body that looks like a head stays body",
         "HTTP/1.1 200 OK\r\n\r\nHTTP/1.1 404 Not Found\r\n\r\n" + times(19), 0, 1, 0, 200, "OK", 0,
         "HTTP/1.1 404 Not Found\r\n\r\n", nullptr, 1},
        {"uncounted: followed redirect and challenge skipped", redirect + challenge + created + "done" + times(), 0,
         1, 0, 201, "Created", 1, "done", nullptr, 1},
        {"uncounted: redirect not followed stays", redirect + "HTTP/ text" + times(), 0, 0, 0, 302, "Found", 1,
         "HTTP/ text", nullptr, 1},
        {"uncounted: proxy tunnel answer skipped",
         "HTTP/1.1 200 Connection established\r\n\r\nHTTP/1.1 404 Not Found\r\n\r\nnf" + times(), 0, 1, 0, 404,
         "Not Found", 0, "nf", nullptr, 1},
        {"partial transfer is an error that keeps what came", "HTTP/1.1 200 OK\r\n\r\npart" + times(), 18, 1, -1,
         200, "OK", 0, "part", "curl exited with code 18", 1},
        {"no output, failure", "", 7, 1, -1, 0, nullptr, 0, "", "curl command failed", 0},
        {"only the timing line, failure", times(0), 7, 1, -1, 0, nullptr, 0, "", "curl command failed", 0},
        {"no output, success", "", 0, 1, -1, 0, nullptr, 0, "", "Empty response from curl", 0},
        {"no line break", "garbage", 0, 1, -1, 0, nullptr, 0, "", "Could not parse curl response", 0},
        {"no line break from a failed curl", "garb", 56, 1, -1, 0, nullptr, 0, "", "curl exited with code 56", 0},
    };
    FakeCurl fake;
    for (const Case &c : cases) {
        fake.answer(c.out, c.code);
        Req r;
        set_url(r.r, "http://h/");
        r->follow_redirects = c.follow;
        VESK_RESPONSE *resp = nullptr;
        EXPECT_EQ(vesk_curl_execute(r.r, nullptr, &fake.config, &resp), c.result) << c.what;
        ASSERT_NE(resp, nullptr);
        EXPECT_EQ(resp->status_code, c.status) << c.what;
        if (c.status_text)
            EXPECT_EQ(text(resp->status_text), c.status_text) << c.what;
        else
            EXPECT_EQ(resp->status_text, nullptr) << c.what;
        EXPECT_EQ(resp->headers->nb_items, c.headers) << c.what;
        EXPECT_EQ(text(resp->body), c.body) << c.what;
        EXPECT_STREQ(resp->error_msg ? resp->error_msg->data : nullptr, c.error) << c.what;
        EXPECT_EQ(resp->has_timing, c.timed) << c.what;
        if (c.timed) {
            EXPECT_EQ(resp->dns_us, 1000) << c.what;
            EXPECT_EQ(resp->tcp_us, 2000) << c.what;
            EXPECT_EQ(resp->ssl_us, 0) << c.what;
            EXPECT_EQ(resp->wait_us, 7000) << c.what;
            EXPECT_EQ(resp->download_us, 5000) << c.what;
            EXPECT_GE(resp->total_us, 15000) << c.what;
        }
        EXPECT_GE(resp->elapsed_ms, 0.0) << c.what;
        vesk_response_free(&resp);
    }
}

TEST(CurlOutput, ABareLineFeedEndsAHeaderLineAsCurlReadIt)
{
    FakeCurl fake;
    for (const char *head : {"HTTP/1.1 200 OK\r\nSet-Cookie: a=1\nevil.test\tFALSE\t/\tFALSE\t0\tplanted\tx\r\nB: 2\r\n\r\n",
                             "HTTP/1.1 200 OK\nSet-Cookie: a=1\r\nevil.test\tFALSE\t/\tFALSE\t0\tplanted\tx\nB: 2\r\n\n"}) {
        fake.answer(std::string(head) + "body" + times(), 0);
        Req r;
        set_url(r.r, "http://h/");
        VESK_RESPONSE *resp = nullptr;
        ASSERT_EQ(vesk_curl_execute(r.r, nullptr, &fake.config, &resp), 0);
        std::vector<std::string> got;
        list_foreach(node, resp->headers)
        {
            const VESK_HEADER *h = (const VESK_HEADER *)node->ptr;
            got.push_back(std::string(h->name) + "=" + h->value);
        }
        EXPECT_EQ(got, (std::vector<std::string>{"Set-Cookie=a=1", "B=2"})) << head;
        EXPECT_EQ(text(resp->body), "body");
        vesk_response_free(&resp);
    }
}

TEST(CurlOutput, TlsTimingsSplitTheHandshakeFromTheWait)
{
    FakeCurl fake;
    fake.answer("HTTP/1.1 200 OK\r\n\r\n\n__VESK_CURL_TIMES__ 0.5 1.5 3.5 3.5 4 8 19\n", 0);
    Req r;
    set_url(r.r, "https://h/");
    VESK_RESPONSE *resp = nullptr;
    ASSERT_EQ(vesk_curl_execute(r.r, nullptr, &fake.config, &resp), 0);
    EXPECT_EQ(resp->dns_us, 500000);
    EXPECT_EQ(resp->tcp_us, 1000000);
    EXPECT_EQ(resp->ssl_us, 2000000);
    EXPECT_EQ(resp->wait_us, 500000);
    EXPECT_EQ(resp->download_us, 4000000);
    EXPECT_EQ(text(resp->body), "");
    vesk_response_free(&resp);
}

TEST(CurlOutput, OptionsReachCurlOnStandardInputAndTheBodyOnItsOwnDescriptor)
{
    FakeCurl fake;
    fake.answer("HTTP/1.1 200 OK\r\n\r\n", 0);
    Req r;
    r->method = strdup("PUT");
    set_url(r.r, "http://h/\"q\"");
    vesk_request_add_header(r.r, "Authorization", "Bearer a\\b\"c", 1);
    const std::string body("line1\nline2\t\"x\"\\\0tail", 21);
    set_body(r.r, VESK_BODY_RAW, body);
    VESK_RESPONSE *resp = nullptr;
    ASSERT_EQ(vesk_curl_execute(r.r, nullptr, &fake.config, &resp), 0);
    vesk_response_free(&resp);
    EXPECT_EQ(fake.read("args"), "--config\n-\n");
    EXPECT_EQ(fake.read("body"), body);
    std::string cfg = fake.read("cfg");
    EXPECT_NE(cfg.find("request = \"PUT\"\ngloboff\nurl = \"http://h/\\\"q\\\"\"\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("header = \"Authorization: Bearer a\\\\b\\\"c\"\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("data-binary = \"@/dev/fd/3\"\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("include\nsilent\nwrite-out = \"\\n__VESK_CURL_TIMES__ "), std::string::npos) << cfg;
    EXPECT_EQ(cfg.find("line1"), std::string::npos) << cfg;

    /* A value that breaks a config line is escaped, so it cannot start an option of its own. */
    Req r2;
    vesk_request_add_header(r2.r, "X", "a\"\toutput = \"/tmp/x", 1);
    set_url(r2.r, "http://h/");
    ASSERT_EQ(vesk_curl_execute(r2.r, nullptr, &fake.config, &resp), 0);
    vesk_response_free(&resp);
    cfg = fake.read("cfg");
    EXPECT_NE(cfg.find("header = \"X: a\\\"\\toutput = \\\"/tmp/x\"\n"), std::string::npos) << cfg;
    EXPECT_EQ(fake.read("body"), "");
}

/* With a jar, curl's cookie engine reads the jar in place of the Cookie line taken from it, and the cookies of
 * every printed head go into the jar under the host of the URL that head answered. */
TEST(CurlOutput, TheJarGoesToCurlAndEveryHeadsCookiesComeBackUnderItsHost)
{
    FakeCurl fake("cat > \"$0.cfg\"\ncat /dev/fd/4 > \"$0.jar\"\ncat \"$0.out\"\nexit $(cat \"$0.code\")\n");
    const std::string heads = "HTTP/1.1 200 Connection established\r\nSet-Cookie: proxy=1\r\n\r\n"
                              "HTTP/1.1 302 Found\r\nSet-Cookie: a=1\r\nLocation: http://other.test/x/y\r\n\r\n"
                              "HTTP/1.1 100 Continue\r\nSet-Cookie: interim=1\r\n\r\n"
                              "HTTP/1.1 401 Unauthorized\r\nSet-Cookie: b=2\r\nWWW-Authenticate: Digest x\r\n\r\n"
                              "HTTP/1.1 301 Moved\r\nSet-Cookie: c=3\r\nLocation: ../z\r\n\r\n"
                              "HTTP/1.1 200 OK\r\nSet-Cookie: d=4; Path=/z\r\n\r\n";
    for (int counted = 0; counted < 2; counted++) {
        SCOPED_TRACE(counted ? "curl counted the heads" : "no count of the heads");
        fake.answer(heads + "body" + times(counted ? (int)heads.size() : -1), 0);
        VESK_COOKIE_JAR *jar = vesk_cookie_jar_new();
        vesk_cookie_jar_add_from_header(jar, "old=1", "h.test");
        vesk_cookie_jar_add_from_header(jar, "keep=2; Domain=other.test", "other.test");
        vesk_cookie_jar_add_from_header(jar, "=nameless", "h.test");
        const VESK_COOKIE_SEND send{jar, nullptr, "old=1"};
        Req r;
        set_url(r.r, "http://h.test/start");
        vesk_request_add_header(r.r, "Cookie", "mine=1", 1);
        vesk_request_add_header(r.r, "Cookie", "old=1", 1);
        VESK_RESPONSE *resp = nullptr;
        ASSERT_EQ(vesk_curl_execute_cookies(r.r, nullptr, &fake.config, &send, &resp), 0);
        EXPECT_EQ(resp->status_code, 200);
        EXPECT_EQ(text(resp->body), "body");
        vesk_response_free(&resp);

        const std::string cfg = fake.read("cfg");
        EXPECT_NE(cfg.find("header = \"Cookie: mine=1\"\n"), std::string::npos) << cfg;
        EXPECT_EQ(cfg.find("old=1"), std::string::npos) << cfg;
        EXPECT_NE(cfg.find("cookie = \"/dev/fd/4\"\n"), std::string::npos) << cfg;
        EXPECT_EQ(fake.read("jar"), "# Vesk Cookie Jar (Netscape format)\n"
                                    "# domain\tflag\tpath\tsecure\texpiry\tname\tvalue\n"
                                    "h.test\tFALSE\t/\tFALSE\t0\told\t1\n"
                                    ".other.test\tTRUE\t/\tFALSE\t0\tkeep\t2\n");
        std::vector<std::string> stored;
        list_foreach(node, jar->cookies)
        {
            const VESK_COOKIE *c = (const VESK_COOKIE *)node->ptr;
            stored.push_back(std::string(c->name) + "@" + c->domain + c->path);
        }
        EXPECT_EQ(stored, (std::vector<std::string>{"old@h.test/", "keep@other.test/", "@h.test/", "a@h.test/",
                                                    "b@other.test/", "c@other.test/", "d@other.test/z"}));
        vesk_cookie_jar_free(&jar);
    }
}

TEST(CurlOutput, TextThatWouldForgeRequestLinesIsRefused)
{
    FakeCurl fake;
    fake.answer("HTTP/1.1 200 OK\r\n\r\n", 0);
    struct Case {
        const char *method;
        const char *url;
        const char *header_name;
        const char *header_value;
        const char *user_agent;
        const char *error;
    } cases[] = {
        {"GET /x HTTP/1.1\r\nHost: y\r\n\r\nGET", "http://h/", "X", "v", nullptr, "Invalid character in method"},
        {"GE T", "http://h/", "X", "v", nullptr, "Invalid character in method"},
        {"GET", "http://h/\r\nX: y", "X", "v", nullptr, "Invalid character in request target"},
        {"GET", "http://h/", "X", "v\r\nX-Forged: 1", nullptr, "Invalid character in the value of header X"},
        {"GET", "http://h/", "@/etc/passwd", "v", nullptr, "Invalid header name"},
        {"GET", "http://h/", "X: Y", "v", nullptr, "Invalid header name"},
        {"GET", "http://h/", "X", "v", "ua\nX-Forged: 1", "Invalid character in the value of header User-Agent"},
    };
    for (const Case &c : cases) {
        Req r;
        r->method = strdup(c.method);
        set_url(r.r, c.url);
        vesk_request_add_header(r.r, c.header_name, c.header_value, 1);
        if (c.user_agent)
            r->user_agent = strdup(c.user_agent);
        VESK_RESPONSE *resp = nullptr;
        EXPECT_EQ(vesk_curl_execute(r.r, nullptr, &fake.config, &resp), -1) << c.error;
        ASSERT_NE(resp, nullptr);
        EXPECT_EQ(text(resp->error_msg), c.error);
        vesk_response_free(&resp);
    }
    EXPECT_EQ(fake.read("args"), ""); /* curl was never started */
}

TEST(CurlOutput, StartFailuresAndEmptyCalls)
{
    VESK_CONFIG config;
    memset(&config, 0, sizeof(config));
    config.curl_custom_enabled = 1;
    config.curl_path = strdup("/nonexistent/curl");
    Req r;
    set_url(r.r, "http://h/");
    VESK_RESPONSE *resp = nullptr;
    EXPECT_EQ(vesk_curl_execute(r.r, nullptr, &config, &resp), -2);
    ASSERT_NE(resp, nullptr);
    EXPECT_EQ(text(resp->error_msg), "Failed to execute curl (popen failed)");
    vesk_response_free(&resp);
    vesk_config_free(&config);
    EXPECT_EQ(vesk_curl_execute(nullptr, nullptr, nullptr, &resp), -1);
    EXPECT_EQ(resp, nullptr);
    EXPECT_EQ(vesk_curl_execute(r.r, nullptr, nullptr, nullptr), -1);
    vesk_curl_kill(); /* nothing running: no effect */
    EXPECT_EQ(vesk_curl_wait(nullptr), -1);
}

TEST(CurlProcess, CancellingTheBoundRecordEndsTheSendQuickly)
{
    /* exec: the child itself is the one that holds the pipe, as curl does. */
    FakeCurl fake("cat > /dev/null\nprintf 'HTTP/1.1 200 OK\\r\\n\\r\\npartial'\nexec sleep 30\n");
    for (bool before : {false, true}) {
        VESK_CANCEL *record = vesk_cancel_new();
        ASSERT_NE(record, nullptr);
        if (before)
            vesk_cancel_trigger_on(record);
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            vesk_cancel_trigger_on(record);
        });
        VESK_CANCEL *previous = vesk_cancel_bind(record);
        Req r;
        set_url(r.r, "http://h/");
        VESK_RESPONSE *resp = nullptr;
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(vesk_curl_execute(r.r, nullptr, &fake.config, &resp), -1);
        auto took = std::chrono::steady_clock::now() - start;
        vesk_cancel_bind(previous);
        canceller.join();
        EXPECT_LT(took, std::chrono::seconds(10)) << "cancelled before the start: " << before;
        ASSERT_NE(resp, nullptr);
        EXPECT_EQ(text(resp->error_msg), "Request cancelled by user");
        vesk_response_free(&resp);
        vesk_cancel_free(&record);
    }
}

TEST(CurlProcess, ConcurrentSendsEachReadTheirOwnChild)
{
    /* Each fake answers with the path it was asked for, a moment later, so that the children overlap. */
    FakeCurl fake("url=$(sed -n 's/^url = \"\\(.*\\)\"$/\\1/p')\nsleep 0.2\n"
                  "printf 'HTTP/1.1 200 OK\\r\\n\\r\\n%s' \"$url\"\n");
    constexpr int kThreads = 6;
    std::string bodies[kThreads];
    int results[kThreads];
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; i++)
        threads.emplace_back([&, i] {
            Req r;
            set_url(r.r, ("http://h/" + std::to_string(i)).c_str());
            VESK_RESPONSE *resp = nullptr;
            results[i] = vesk_curl_execute(r.r, nullptr, &fake.config, &resp);
            bodies[i] = resp ? text(resp->body) : "<none>";
            vesk_response_free(&resp);
        });
    for (std::thread &t : threads)
        t.join();
    for (int i = 0; i < kThreads; i++) {
        EXPECT_EQ(results[i], 0) << i;
        EXPECT_EQ(bodies[i], "http://h/" + std::to_string(i)) << i;
    }
}

TEST(CurlProcess, KillEndsARunningChildAndWaitReportsIt)
{
    vt::TempDir dir;
    const char *argv[] = {"sleep", "30", nullptr};
    FILE *stream = vesk_curl_spawn(argv, -1, -1);
    ASSERT_NE(stream, nullptr);
    vesk_curl_kill();
    EXPECT_EQ(vesk_curl_wait(stream), 128 + 9);
    vesk_curl_kill(); /* the child is gone from the slot: nothing to signal */
    const char *missing[] = {"/nonexistent/program", nullptr};
    EXPECT_EQ(vesk_curl_spawn(missing, -1, -1), nullptr);
}

} // namespace
