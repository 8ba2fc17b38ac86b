#include <gtest/gtest.h>

#include <string>

#include "vesk_log.h"
#include "vesk_response.h"

namespace {

/* A response holding a body and, when given, a Content-Type; freed at the end of the test. */
struct Resp {
    VESK_RESPONSE *r = vesk_response_new();
    Resp(const std::string &body, const char *content_type = nullptr)
    {
        if (content_type)
            add("Content-Type", content_type);
        if (!body.empty())
            char_to_kstr_ex(body.data(), body.size(), &r->body);
    }
    ~Resp() { vesk_response_free(&r); }
    void add(const char *name, const char *value)
    {
        VESK_HEADER *h = (VESK_HEADER *)calloc(1, sizeof(VESK_HEADER));
        h->name = strdup(name);
        h->value = strdup(value);
        h->enabled = 1;
        list_push(r->headers, h, vesk_header_free);
    }
};

} // namespace

TEST(VeskResponse, NewFreeAndHeaderLookup)
{
    VESK_RESPONSE *r = vesk_response_new();
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->headers, nullptr);
    EXPECT_EQ(r->status_code, 0);
    EXPECT_EQ(r->body, nullptr);
    EXPECT_EQ(vesk_response_header(r, "Content-Type"), nullptr);
    vesk_response_free(&r);
    EXPECT_EQ(r, nullptr);
    vesk_response_free(&r);

    Resp resp("", nullptr);
    resp.add("set-cookie", "a=1");
    resp.add("Set-Cookie", "b=2");
    EXPECT_STREQ(vesk_response_header(resp.r, "SET-COOKIE"), "a=1");
    EXPECT_EQ(vesk_response_header(resp.r, "Cookie"), nullptr);
    EXPECT_EQ(vesk_response_header(nullptr, "x"), nullptr);
}

TEST(VeskResponse, BodyKindFromTheContentTypeElseTheFirstBytes)
{
    struct Case {
        const char *content_type;
        const char *body;
        int kind;
    };
    const Case cases[] = {
        {"application/json; charset=utf-8", "not even json", VESK_KIND_JSON},
        {"APPLICATION/PROBLEM+JSON", "{}", VESK_KIND_JSON},
        {"text/html", "{\"a\":1}", VESK_KIND_HTML},
        {"application/xhtml+xml", "<x/>", VESK_KIND_HTML},
        {"application/atom+xml", "<feed/>", VESK_KIND_XML},
        {"application/javascript", "f()", VESK_KIND_JAVASCRIPT},
        {"text/ecmascript", "f()", VESK_KIND_JAVASCRIPT},
        {"application/x-yaml", "a: 1", VESK_KIND_YAML},
        {"text/yml", "a: 1", VESK_KIND_YAML},
        {"text/plain", " \r\n\t[1, 2]", VESK_KIND_JSON},
        {nullptr, "  {\"a\": 1}", VESK_KIND_JSON},
        {nullptr, "\n<!doctype html><p>", VESK_KIND_HTML},
        {nullptr, "<HTML><body>", VESK_KIND_HTML},
        {nullptr, "<?xml version=\"1.0\"?><a/>", VESK_KIND_XML},
        {"application/octet-stream", "plain words", VESK_KIND_TEXT},
        {nullptr, "   ", VESK_KIND_TEXT},
    };
    vesk_log_init();
    for (const Case &c : cases) {
        Resp resp(c.body, c.content_type);
        vesk_response_finalize_body(resp.r);
        EXPECT_EQ(resp.r->body_kind, c.kind) << (c.content_type ? c.content_type : "(none)") << " / " << c.body;
    }
    vesk_log_destroy();
}
