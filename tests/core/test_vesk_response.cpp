/*
 * Tests VESK_RESPONSE: creating and freeing one, header lookup, how vesk_response_finalize_body
 * picks a body kind and builds a reformatted (pretty) body, and the size limit on that
 * reformatting. Resp owns one response for the length of a scope, fills its Content-Type and body,
 * and frees it in its destructor. Log checks read the accumulated vesk_log_text between
 * vesk_log_init and vesk_log_destroy.
 */
#include <gtest/gtest.h>

#include <string>

#include "vesk_log.h"
#include "vesk_response.h"

namespace {

/* A response holding a body and, when given, a Content-Type; freed at the end of the test. */
struct Resp {
    // A default member initializer, so r exists before the constructor body calls add.
    VESK_RESPONSE *r = vesk_response_new();
    Resp(const std::string &body, const char *content_type = nullptr)
    {
        if (content_type)
            add("Content-Type", content_type);
        // An empty string leaves r->body null, the same as a response that has no body.
        if (!body.empty())
            char_to_kstr_ex(body.data(), body.size(), &r->body);
    }
    ~Resp() { vesk_response_free(&r); }
    void add(const char *name, const char *value)
    {
        // calloc zeroes every field not set below; list_push is given vesk_header_free, so freeing
        // the response also frees the header.
        VESK_HEADER *h = (VESK_HEADER *)calloc(1, sizeof(VESK_HEADER));
        h->name = strdup(name);
        h->value = strdup(value);
        h->enabled = 1;
        list_push(r->headers, h, vesk_header_free);
    }
};

// Wrapped in a std::string so tests can search it with find.
std::string log_text() { return vesk_log_text(); }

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
    // Freeing sets the caller's pointer to nullptr, so the second call on the next line receives a
    // null pointer and must do nothing.
    EXPECT_EQ(r, nullptr);
    vesk_response_free(&r);

    Resp resp("", nullptr);
    resp.add("set-cookie", "a=1");
    resp.add("Set-Cookie", "b=2");
    // The name match ignores case, and of two matching headers the first one pushed is returned.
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
    // A recognised Content-Type decides the kind even when the body disagrees, as in the JSON and
    // HTML rows. text/plain, octet-stream or no type at all fall back to the first bytes after
    // spaces, tabs and line ends. A body that is only blanks, or that matches nothing, is TEXT.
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
    // Initialised before finalizing, since finalize_body may write to the log.
    vesk_log_init();
    for (const Case &c : cases) {
        Resp resp(c.body, c.content_type);
        vesk_response_finalize_body(resp.r);
        EXPECT_EQ(resp.r->body_kind, c.kind) << (c.content_type ? c.content_type : "(none)") << " / " << c.body;
    }
    vesk_log_destroy();
}

TEST(VeskResponse, PrettyBodiesByKind)
{
    vesk_log_init();
    struct Case {
        const char *content_type, *body;
        bool pretty, lenient;
    };
    const Case cases[] = {
        {"application/json", "{\"a\":[1,2]}", true, false},
        {"application/json", "{\"a\":[1,2", true, true},
        {"text/xml", "<a><b>1</b></a>", true, false},
        {"text/html", "<html><body><p>x</p></body></html>", true, false},
        {"application/javascript", "function f(){return 1;}", true, false},
        {"application/yaml", "a: 1", false, false},
        {"text/plain", "hello", false, false},
    };
    for (const Case &c : cases) {
        Resp resp(c.body, c.content_type);
        // Set to 1 beforehand, so the check below shows that finalize resets it to 0 unless the
        // JSON fails to parse and is reformatted on punctuation alone.
        resp.r->body_pretty_lenient = 1;
        vesk_response_finalize_body(resp.r);
        EXPECT_EQ(resp.r->body_pretty != nullptr, c.pretty) << c.body;
        EXPECT_EQ(resp.r->body_pretty_lenient, c.lenient ? 1 : 0) << c.body;
    }
    // The unparsable JSON row must have left this exact line in the log.
    EXPECT_NE(log_text().find("[response] JSON body does not parse (truncated or malformed); reformatted on "
                              "punctuation alone\n"),
              std::string::npos);

    /* Finalizing again replaces the old pretty body; an emptied body clears it. */
    Resp again("[1]", "application/json");
    vesk_response_finalize_body(again.r);
    ASSERT_NE(again.r->body_pretty, nullptr);
    // With the body removed, a second finalize drops the earlier pretty body and falls back to the
    // TEXT kind.
    free_kstr(&again.r->body);
    vesk_response_finalize_body(again.r);
    EXPECT_EQ(again.r->body_pretty, nullptr);
    EXPECT_EQ(again.r->body_kind, VESK_KIND_TEXT);
    vesk_log_destroy();
}

// The limit is four mebibytes: 4 × 1024 × 1024 = 4194304 bytes, as the expected log line shows.
TEST(VeskResponse, ReformattingStopsPastFourMebibytes)
{
    vesk_log_init();
    /* A JSON array of exactly the limit (one long string keeps the reformatting cheap), then one byte more. */
    const std::string body = "[\"" + std::string(VESK_RESPONSE_PRETTY_LIMIT - 4, 'x') + "\"]";
    // The two-byte opening, the limit minus 4 x's, and the two-byte closing add up to exactly the
    // limit.
    ASSERT_EQ(body.size(), (size_t)VESK_RESPONSE_PRETTY_LIMIT);
    {
        Resp at(body, "application/json");
        vesk_response_finalize_body(at.r);
        EXPECT_NE(at.r->body_pretty, nullptr);
    }
    // A body of exactly the limit is reformatted and nothing is logged, so the limit itself is
    // allowed.
    EXPECT_EQ(log_text().find("reformatting limit"), std::string::npos);
    {
        Resp over(body + " ", "application/json");
        vesk_response_finalize_body(over.r);
        EXPECT_EQ(over.r->body_pretty, nullptr);
        // One byte over the limit (4194305) skips reformatting, but the kind is still worked out
        // from the Content-Type.
        EXPECT_EQ(over.r->body_kind, VESK_KIND_JSON);
    }
    EXPECT_NE(log_text().find("[response] body of 4194305 bytes is over the 4194304 byte reformatting limit; "
                              "showing it raw\n"),
              std::string::npos);
    vesk_log_destroy();
}
