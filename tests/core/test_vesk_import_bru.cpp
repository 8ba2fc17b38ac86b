/* The ".bru" block reader and the shared import-file reader, on files laid out as the source program writes
 * them, and on broken, empty, binary and oversized input. */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "k_list.h"
#include "test_env.h"
#include "vesk_import.h"

namespace {

struct Req {
    VESK_REQUEST *r = vesk_request_new();
    char *name = nullptr;
    ~Req()
    {
        vesk_request_free(&r);
        free(name);
    }
    int parse(const std::string &text) { return vesk_import_parse_bru(text.c_str(), r, &name); }
    std::string url() const { return r->url && r->url->data ? r->url->data : ""; }
    std::string body() const { return r->body && r->body->data ? std::string(r->body->data, r->body->written) : ""; }
    std::vector<std::string> headers() const
    {
        std::vector<std::string> out;
        for (LIST_NODE *n = r->headers->start; n; n = n->next) {
            auto *h = static_cast<VESK_HEADER *>(n->ptr);
            out.push_back(std::string(h->enabled ? "" : "~") + h->name + "=" + h->value);
        }
        return out;
    }
    std::vector<std::string> params() const
    {
        std::vector<std::string> out;
        for (LIST_NODE *n = r->params->start; n; n = n->next) {
            auto *p = static_cast<VESK_PARAM *>(n->ptr);
            out.push_back(std::string(p->enabled ? "" : "~") + p->key + "=" + p->value);
        }
        return out;
    }
};

const char *const kUsers = "meta {\n"
                           "  name: Users\n"
                           "  type: http\n"
                           "  seq: 1\n"
                           "}\n"
                           "\n"
                           "post {\n"
                           "  url: {{host}}/users?page=2\n"
                           "  body: json\n"
                           "  auth: basic\n"
                           "}\n"
                           "\n"
                           "params:query {\n"
                           "  page: 2\n"
                           "  ~debug: 1\n"
                           "}\n"
                           "\n"
                           "headers {\n"
                           "  Accept: application/json\n"
                           "  ~X-Trace: a:b\n"
                           "  X-Empty:\n"
                           "}\n"
                           "\n"
                           "auth:basic {\n"
                           "  username: ann\n"
                           "  password: s3cr:et\n"
                           "}\n"
                           "\n"
                           "body:json {\n"
                           "  {\n"
                           "    \"user\": {\n"
                           "      \"name\": \"Ann\"\n"
                           "    },\n"
                           "\n"
                           "    \"tags\": [\"a\"]\n"
                           "  }\n"
                           "}\n"
                           "\n"
                           "script:pre-request {\n"
                           "  if (x) {\n"
                           "  }\n"
                           "  bru.setVar(\"url\", 1);\n"
                           "}\n";

std::string crlf(std::string s)
{
    std::string out;
    for (char c : s) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

TEST(ImportBru, RealisticFileWithLfOrCrlf)
{
    for (const std::string &text : {std::string(kUsers), crlf(kUsers)}) {
        Req q;
        ASSERT_EQ(q.parse(text), 0);
        EXPECT_STREQ(q.name, "Users");
        EXPECT_STREQ(q.r->method, "POST");
        /* The query is imported once: from its own block, the disabled entry kept disabled. */
        EXPECT_EQ(q.url(), "{{host}}/users");
        EXPECT_EQ(q.params(), (std::vector<std::string>{"page=2", "~debug=1"}));
        EXPECT_EQ(q.headers(), (std::vector<std::string>{"Accept=application/json", "~X-Trace=a:b", "X-Empty="}));
        /* Basic credentials become the request's authentication, not headers sent in clear. */
        EXPECT_EQ(q.r->auth_type, VESK_AUTH_BASIC);
        EXPECT_STREQ(q.r->auth_basic_user, "ann");
        EXPECT_STREQ(q.r->auth_basic_pass, "s3cr:et");
        EXPECT_EQ(q.r->body_type, VESK_BODY_JSON);
        /* The JSON body keeps its closing brace, its blank line and its own indentation. */
        EXPECT_EQ(q.body(), "{\n  \"user\": {\n    \"name\": \"Ann\"\n  },\n\n  \"tags\": [\"a\"]\n}");
    }
}

TEST(ImportBru, BlocksAndKeys)
{
    struct Case {
        const char *what;
        std::string text;
        std::string url, method, body, headers0;
        int body_type;
    } cases[] = {
        {"later url replaces", "get {\n  url: a\n}\nput {\n  url: b\n}\n", "b", "PUT", "", "", VESK_BODY_NONE},
        {"no url keeps method unset", "get {\n  seq: 1\n}\n", "", "", "", "", VESK_BODY_NONE},
        {"upper-case block ignored", "GET {\n  url: a\n}\n", "", "", "", "", VESK_BODY_NONE},
        {"header key of 255", "headers {\n  " + std::string(255, 'k') + ": v\n}\n", "", "", "",
         std::string(255, 'k') + "=v", VESK_BODY_NONE},
        {"header key of 256 ignored", "headers {\n  " + std::string(256, 'k') + ": v\n}\n", "", "", "", "",
         VESK_BODY_NONE},
        {"long bearer token kept whole", "auth:bearer {\n  token: " + std::string(5000, 't') + "\n}\n", "", "", "",
         "Authorization=Bearer " + std::string(5000, 't'), VESK_BODY_NONE},
        {"long body line kept whole", "body:text {\n  " + std::string(10000, 'x') + "\n}\n", "", "",
         std::string(10000, 'x'), "", VESK_BODY_RAW},
        {"bodies accumulate, last type wins", "body:json {\n  1\n}\nbody:text {\n  2\n}\n", "", "", "1\n2", "",
         VESK_BODY_RAW},
        {"form encoded, disabled skipped, placeholders kept",
         "body:form-urlencoded {\n  a b: x&y=z+%\n  ~off: 1\n  t: {{tok}}/é\n}\n", "", "",
         "a%20b=x%26y%3Dz%2B%25&t={{tok}}%2F%C3%A9", "", VESK_BODY_FORM},
        {"line without colon ignored", "headers {\n  nonsense\n  A: 1\n}\n", "", "", "", "A=1", VESK_BODY_NONE},
        {"brace at start is no block", "{\n  url: a\n}\n", "", "", "", "", VESK_BODY_NONE},
    };
    for (const Case &c : cases) {
        Req q;
        ASSERT_EQ(q.parse(c.text), 0) << c.what;
        EXPECT_EQ(q.url(), c.url) << c.what;
        EXPECT_EQ(q.r->method ? q.r->method : "", c.method) << c.what;
        EXPECT_EQ(q.body(), c.body) << c.what;
        EXPECT_EQ(q.r->body_type, c.body_type) << c.what;
        auto h = q.headers();
        EXPECT_EQ(h.empty() ? "" : h[0], c.headers0) << c.what;
    }
}

TEST(ImportBru, BrokenInputNeverCrashes)
{
    std::string binary;
    unsigned v = 12345;
    for (int i = 0; i < 65536; i++) {
        v = v * 1103515245u + 12345u;
        binary += (char)(v >> 16);
    }
    const std::string inputs[] = {
        "", "}", "get {", "get {\n  url: a", std::string(kUsers).substr(0, 300), "body:json {\n  {\n", binary,
        std::string(200000, '{'), "headers {\n  ~\n  ~:\n  :\n}\n",
    };
    for (const std::string &in : inputs) {
        Req q;
        EXPECT_EQ(q.parse(in), 0);
    }
    Req truncated;
    ASSERT_EQ(truncated.parse("get {\n  url: http://a/\n}\nbody:json {\n  {\"a\": 1"), 0);
    EXPECT_EQ(truncated.url(), "http://a/");
    EXPECT_EQ(truncated.body(), "{\"a\": 1");
    EXPECT_EQ(vesk_import_parse_bru(nullptr, truncated.r, nullptr), -1);
    EXPECT_EQ(vesk_import_parse_bru("", nullptr, nullptr), -1);
}

TEST(ImportLoadFile, SizeLimits)
{
    vt::TempDir dir;
    struct Case {
        const char *what;
        size_t size;
        bool ok;
    } cases[] = {{"empty", 0, false}, {"one byte", 1, true}, {"exactly the limit", VESK_IMPORT_MAX_FILE, true},
                 {"one byte over", VESK_IMPORT_MAX_FILE + 1, false}};
    for (const Case &c : cases) {
        const std::string path = dir.file("f");
        ASSERT_TRUE(vt::write_file(path, std::string(c.size, 'a')));
        size_t size = 7;
        char *text = vesk_import_load_file(path.c_str(), &size);
        EXPECT_EQ(text != nullptr, c.ok) << c.what;
        EXPECT_EQ(size, c.ok ? c.size : 0) << c.what;
        if (text) {
            EXPECT_EQ(text[c.size], 0) << c.what;
        }
        free(text);
    }
    EXPECT_EQ(vesk_import_load_file(dir.file("missing").c_str(), nullptr), nullptr);
    EXPECT_EQ(vesk_import_load_file(dir.path().c_str(), nullptr), nullptr);
    EXPECT_EQ(vesk_import_load_file(nullptr, nullptr), nullptr);
}

} // namespace
