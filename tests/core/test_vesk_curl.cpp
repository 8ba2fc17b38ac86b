#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "k_hash.h"
#include "test_env.h"
#include "vesk_config.h"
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
    r->url = char_to_kstr(url);
}

TEST(CurlCommand, BuildsTheOptionsInTheirOrderAsAShellLine)
{
    Req r;
    r->method = strdup("POST");
    set_url(r.r, "{{base}}/items");
    vesk_request_add_param(r.r, "q", "a b", 1);
    vesk_request_add_header(r.r, "Accept", "application/json", 1);
    r->body_type = VESK_BODY_JSON;
    r->body = char_to_kstr("{\"name\":\"x\"}");
    r->timeout_ms = 30000;
    EXPECT_EQ(command(r.r), "curl -X POST --url '{{base}}/items?q=a%20b' -H 'Accept: application/json' "
                            "--data-raw '{\"name\":\"x\"}' --max-time 30 -L --max-redirs 10 --noproxy '*'");
}

TEST(CurlCommand, OptionRulesTable)
{
    struct Case {
        const char *what;
        void (*setup)(VESK_REQUEST *, VESK_CONFIG *);
        const char *want;
    } cases[] = {
        {"timeout 1 ms is one second", [](VESK_REQUEST *r, VESK_CONFIG *) { r->timeout_ms = 1; }, " --max-time 1 "},
        {"timeout 1000 ms", [](VESK_REQUEST *r, VESK_CONFIG *) { r->timeout_ms = 1000; }, " --max-time 1 "},
        {"timeout 1001 ms", [](VESK_REQUEST *r, VESK_CONFIG *) { r->timeout_ms = 1001; }, " --max-time 2 "},
        {"huge timeout does not wrap",
         [](VESK_REQUEST *r, VESK_CONFIG *) { r->timeout_ms = 2147483647; }, " --max-time 2147484 "},
        {"connect timeout", [](VESK_REQUEST *r, VESK_CONFIG *) { r->connect_timeout_ms = 2500; },
         " --connect-timeout 3 "},
        {"POST params without body go as a form",
         [](VESK_REQUEST *r, VESK_CONFIG *) {
             r->method = strdup("post");
             vesk_request_add_param(r, "a b", "c&d", 1);
             vesk_request_add_param(r, "off", "x", 0);
         },
         "--url http://h/p -H 'X: 1' --data-urlencode 'a%20b=c&d' -L"},
        {"POST params with a raw body go into the query",
         [](VESK_REQUEST *r, VESK_CONFIG *) {
             r->method = strdup("POST");
             r->body_type = VESK_BODY_RAW;
             vesk_request_add_param(r, "k", "v", 1);
         },
         "--url 'http://h/p?k=v'"},
        {"a URL with a query continues it",
         [](VESK_REQUEST *r, VESK_CONFIG *) {
             free_kstr(&r->url);
             r->url = char_to_kstr("http://h/p?x=1");
             vesk_request_add_param(r, "k", "v", 1);
         },
         "--url 'http://h/p?x=1&k=v'"},
        {"HEAD uses --head", [](VESK_REQUEST *r, VESK_CONFIG *) { r->method = strdup("head"); },
         "curl --head --url"},
        {"empty header value uses curl's empty form",
         [](VESK_REQUEST *r, VESK_CONFIG *) { vesk_request_add_header(r, "X-Empty", "", 1); }, " -H 'X-Empty;' "},
        {"empty proxy override bypasses the configured proxy",
         [](VESK_REQUEST *r, VESK_CONFIG *c) {
             r->proxy_override = strdup("");
             c->proxy_enabled = 1;
             c->proxy_url = strdup("http://proxy:3128");
         },
         "--noproxy '*'"},
        {"direct:// bypasses too",
         [](VESK_REQUEST *r, VESK_CONFIG *c) {
             r->proxy_override = strdup("direct://");
             c->proxy_enabled = 1;
             c->proxy_url = strdup("http://proxy:3128");
         },
         "--noproxy '*'"},
        {"configured proxy with bypass list",
         [](VESK_REQUEST *, VESK_CONFIG *c) {
             c->proxy_enabled = 1;
             c->proxy_url = strdup("http://proxy:3128");
             c->no_proxy = strdup("localhost,.lan");
         },
         "--proxy http://proxy:3128 --noproxy localhost,.lan"},
        {"custom curl path",
         [](VESK_REQUEST *, VESK_CONFIG *c) {
             c->curl_custom_enabled = 1;
             c->curl_path = strdup("/opt/my curl/curl");
         },
         "'/opt/my curl/curl' -X GET"},
        {"TLS options",
         [](VESK_REQUEST *r, VESK_CONFIG *) {
             r->tls_verify = 0;
             r->tls_custom_ca_file = strdup("/ca.pem");
             r->tls_client_cert = strdup("/c.pem");
             r->tls_client_key = strdup("/k.pem");
         },
         " --insecure --cacert /ca.pem --cert /c.pem --key /k.pem "},
        {"digest credentials",
         [](VESK_REQUEST *r, VESK_CONFIG *) {
             r->auth_type = VESK_AUTH_DIGEST;
             r->auth_digest_user = strdup("u");
             r->auth_digest_pass = strdup("p'w");
         },
         " --digest --user 'u:p'\\''w' "},
        {"multipart: file parts only from the stored text, text parts as strings",
         [](VESK_REQUEST *r, VESK_CONFIG *) {
             r->method = strdup("POST");
             r->body_type = VESK_BODY_MULTIPART;
             r->body = char_to_kstr("a=1\r\n\nnoequals\nf=@C:\\dir\\file.bin\nt=<x\n");
         },
         " --form-string a=1 -F 'f=@C:\\dir\\file.bin' --form-string 't=<x' "},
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
    vesk_request_add_header(r.r, "{{tok}}", "v={{tok}}", 1);
    r->user_agent = strdup("{{tok}}");
    K_STR *c = vesk_curl_build_command(r.r, vars, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->data, "curl -X GET --url http://example.test/x -H '{{tok}}: v=s3cret' -L --max-redirs 10 "
                          "-A '{{tok}}' --noproxy '*'");
    free_kstr(&c);
    destroy_ht(&vars);
    EXPECT_EQ(vesk_curl_build_command(nullptr, nullptr, nullptr), nullptr);
}

TEST(CurlCommand, RedactedLogLineHoldsNoSecret)
{
    Req r;
    set_url(r.r, "http://alice:pw1@h/p");
    vesk_request_add_header(r.r, "Authorization", "Bearer tok'en2", 1);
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
    for (const char *secret : {"pw1", "en2", "tok", "ck3", "dg4", "pp5", "bob"})
        EXPECT_EQ(line.find(secret), std::string::npos) << secret << " in " << line;
    EXPECT_NE(line.find("Authorization: Bearer ***"), std::string::npos) << line;
    EXPECT_NE(line.find("X-Plain: visible"), std::string::npos) << line;
    EXPECT_NE(line.find("http://***@h/p"), std::string::npos) << line;
}

/* A stand-in for curl that prints a canned output and exits with a given code, to test the reading side. */
struct FakeCurl {
    vt::TempDir dir;
    VESK_CONFIG config;
    FakeCurl()
    {
        memset(&config, 0, sizeof(config));
        std::string script = dir.file("curl");
        vt::write_file(script, "#!/bin/sh\ncat > \"$0.cfg\"\ncat \"$0.out\"\nexit $(cat \"$0.code\")\n");
        chmod(script.c_str(), 0700);
        config.curl_custom_enabled = 1;
        config.curl_path = strdup(script.c_str());
    }
    ~FakeCurl() { vesk_config_free(&config); }
    void answer(const std::string &out, int code)
    {
        vt::write_file(dir.file("curl.out"), out);
        vt::write_file(dir.file("curl.code"), std::to_string(code));
    }
    std::string options() { return vt::read_file(dir.file("curl.cfg")); }
};

const std::string kTimes = "\n__VESK_CURL_TIMES__ 0.001 0.003 0.000 0.003 0.010 0.015\n";

TEST(CurlOutput, ParsesHeadsBodiesAndTimings)
{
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
        {"CRLF head", "HTTP/1.1 200 OK\r\nA: 1\r\nB:  two\r\n\r\nhello" + kTimes, 0, 1, 0, 200, "OK", 2, "hello",
         nullptr, 1},
        {"LF head, HTTP/2 without reason", "HTTP/2 204\nA: 1\n\n" + kTimes, 0, 1, 0, 204, nullptr, 1, "", nullptr, 1},
        {"marker inside the body, only the last counts",
         "HTTP/1.1 200 OK\r\n\r\nx __VESK_CURL_TIMES__ y" + kTimes, 0, 1, 0, 200, "OK", 0,
         "x __VESK_CURL_TIMES__ y", nullptr, 1},
        {"no timing line", "HTTP/1.1 200 OK\r\n\r\nbody", 0, 1, 0, 200, "OK", 0, "body", nullptr, 0},
        {"NUL bytes kept", std::string("HTTP/1.1 200 OK\r\n\r\na\0b\0c", 24) + kTimes, 0, 1, 0, 200, "OK", 0,
         std::string("a\0b\0c", 5), nullptr, 1},
        {"followed redirect: the last head counts",
         "HTTP/1.1 302 Found\r\nLocation: /b\r\n\r\nHTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nC: 3\r\n\r\n"
         "done" + kTimes,
         0, 1, 0, 201, "Created", 1, "done", nullptr, 1},
        {"redirect not followed stays", "HTTP/1.1 302 Found\r\nLocation: /b\r\n\r\nHTTP/ text" + kTimes, 0, 0, 0,
         302, "Found", 1, "HTTP/ text", nullptr, 1},
        {"proxy tunnel answer skipped",
         "HTTP/1.1 200 Connection established\r\n\r\nHTTP/1.1 404 Not Found\r\n\r\nnf" + kTimes, 0, 1, 0, 404,
         "Not Found", 0, "nf", nullptr, 1},
        {"partial transfer is an error that keeps what came",
         "HTTP/1.1 200 OK\r\n\r\npart" + kTimes, 18, 1, -1, 200, "OK", 0, "part", "curl exited with code 18", 1},
        {"no output, failure", "", 7, 1, -1, 0, nullptr, 0, "", "curl command failed", 0},
        {"no output, success", "", 0, 1, -1, 0, nullptr, 0, "", "Empty response from curl", 0},
        {"no line break", "garbage", 0, 1, -1, 0, nullptr, 0, "", "Could not parse curl response", 0},
    };
    for (const Case &c : cases) {
        FakeCurl fake;
        fake.answer(c.out, c.code);
        Req r;
        set_url(r.r, "http://h/");
        r->follow_redirects = c.follow;
        VESK_RESPONSE *resp = nullptr;
        EXPECT_EQ(vesk_curl_execute(r.r, nullptr, &fake.config, &resp), c.result) << c.what;
        ASSERT_NE(resp, nullptr);
        EXPECT_EQ(resp->status_code, c.status) << c.what;
        if (c.status_text)
            EXPECT_STREQ(resp->status_text ? resp->status_text->data : "<none>", c.status_text) << c.what;
        else
            EXPECT_EQ(resp->status_text, nullptr) << c.what;
        EXPECT_EQ(resp->headers->nb_items, c.headers) << c.what;
        std::string body = resp->body && resp->body->data ? std::string(resp->body->data, resp->body->written) : "";
        EXPECT_EQ(body, c.body) << c.what;
        EXPECT_STREQ(resp->error_msg ? resp->error_msg->data : nullptr, c.error) << c.what;
        EXPECT_EQ(resp->has_timing, c.timed) << c.what;
        if (c.timed) {
            EXPECT_EQ(resp->dns_us, 1000);
            EXPECT_EQ(resp->tcp_us, 2000);
            EXPECT_EQ(resp->wait_us, 7000);
            EXPECT_EQ(resp->download_us, 5000);
            EXPECT_GE(resp->total_us, 15000);
        }
        vesk_response_free(&resp);
    }
}

TEST(CurlOutput, OptionsReachCurlOnStandardInputOnly)
{
    FakeCurl fake;
    fake.answer("HTTP/1.1 200 OK\r\n\r\n", 0);
    Req r;
    set_url(r.r, "http://h/\"q\"");
    vesk_request_add_header(r.r, "Authorization", "Bearer a\\b\"c", 1);
    r->body_type = VESK_BODY_RAW;
    r->body = char_to_kstr("line1\nline2\t\"x\"\\");
    VESK_RESPONSE *resp = nullptr;
    ASSERT_EQ(vesk_curl_execute(r.r, nullptr, &fake.config, &resp), 0);
    vesk_response_free(&resp);
    std::string cfg = fake.options();
    EXPECT_NE(cfg.find("url = \"http://h/\\\"q\\\"\"\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("header = \"Authorization: Bearer a\\\\b\\\"c\"\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("data-raw = \"line1\\nline2\\t\\\"x\\\"\\\\\"\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("include\nsilent\nwrite-out = "), std::string::npos) << cfg;
}

TEST(CurlOutput, ControlCharactersInRequestTextAreRefused)
{
    FakeCurl fake;
    fake.answer("HTTP/1.1 200 OK\r\n\r\n", 0);
    struct Case {
        const char *method;
        const char *url;
        const char *header_value;
    } cases[] = {
        {"GET /x HTTP/1.1\r\nHost: y\r\n\r\nGET", "http://h/", "v"},
        {"GET", "http://h/\r\nX: y", "v"},
        {"GET", "http://h/ -o /tmp/x", "v"},
        {"GET", "http://h/", "v\r\nX-Forged: 1"},
    };
    for (const Case &c : cases) {
        Req r;
        r->method = strdup(c.method);
        set_url(r.r, c.url);
        vesk_request_add_header(r.r, "X", c.header_value, 1);
        VESK_RESPONSE *resp = nullptr;
        EXPECT_EQ(vesk_curl_execute(r.r, nullptr, &fake.config, &resp), -1) << c.url;
        ASSERT_NE(resp, nullptr);
        EXPECT_NE(resp->error_msg, nullptr);
        vesk_response_free(&resp);
    }
    EXPECT_EQ(fake.options(), ""); /* curl was never started */
}

TEST(CurlOutput, MissingProgramIsAStartFailure)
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
    EXPECT_STREQ(resp->error_msg->data, "Failed to execute curl (popen failed)");
    vesk_response_free(&resp);
    vesk_config_free(&config);
    EXPECT_EQ(vesk_curl_execute(nullptr, nullptr, nullptr, &resp), -1);
    EXPECT_EQ(resp, nullptr);
    vesk_curl_kill(); /* nothing running: no effect */
    EXPECT_EQ(vesk_curl_wait(nullptr), -1);
}

} // namespace
