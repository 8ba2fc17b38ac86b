/*
 * Checks the exact bytes that vesk_request_text_build writes for a request, and the inputs it
 * refuses. The build helper turns one Case row into a VESK_REQUEST and parses its URL. It then
 * calls the builder with a variable table and an error buffer, and reports the text, a success
 * flag and the error text. The tests cover a table of accepted requests, placeholders left alone
 * when there is no variable table, literal headers that are never expanded, and input that would
 * break the framing of the message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "k_hash.h"
#include "k_url.h"
#include "vesk_request.h"
#include "vesk_request_text.h"

namespace {

// One parameter or header as the user sets it; enabled 0 keeps it out of the text, and the tests
// show it is also not checked.
struct Header {
    const char *name, *value;
    int enabled;
};

/* One request of the table: what the user set, and the exact bytes the engine must write. */
struct Case {
    const char *what;
    const char *method;
    const char *url;
    std::vector<Header> params;
    std::vector<Header> headers;
    // A VESK_BODY_ constant; rows that pass a plain 0 set no particular body type.
    int body_type;
    // A std::string, so a raw body may hold NUL bytes; an empty string leaves the request without
    // a body.
    std::string body;
    // nullptr leaves the request's own User-Agent untouched; a value is sent unless an enabled
    // user header of that name exists.
    const char *user_agent;
    // Nonzero makes the engine add Accept-Encoding: gzip, deflate, as the table shows.
    int compressed;
    // The whole message, head and body, compared byte for byte.
    std::string expected;
};

// Passes the byte count, so NUL bytes inside the string are kept in the K_STR.
K_STR *kstr(const std::string &bytes)
{
    K_STR *s = nullptr;
    char_to_kstr_ex(bytes.data(), bytes.size(), &s);
    return s;
}

/* Builds the request text of a case; the error text goes to *error. */
std::string build(const Case &c, HASH_TABLE *vars, std::string *error, bool *ok)
{
    // Only the fields a case sets are overwritten, so a nullptr method or user agent keeps
    // whatever vesk_request_new gave.
    VESK_REQUEST *r = vesk_request_new();
    if (c.method)
        r->method = strdup(c.method);
    for (const Header &p : c.params)
        vesk_request_add_param(r, p.name, p.value, p.enabled);
    for (const Header &h : c.headers)
        vesk_request_add_header(r, h.name, h.value, h.enabled);
    r->body_type = c.body_type;
    if (!c.body.empty())
        r->body = kstr(c.body);
    if (c.user_agent)
        r->user_agent = strdup(c.user_agent);
    r->compressed = c.compressed;
    // A URL without a scheme, such as "h", still parses; the NULL-method row relies on this.
    K_URL *url = k_url_parse(c.url);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value; the null check on the next line covers the failure instead.
    EXPECT_NE(url, nullptr) << c.url;
    // Starts empty, so a successful build leaves *error as "".
    char err[VESK_REQUEST_TEXT_ERROR_SIZE] = "";
    K_STR *text = url ? vesk_request_text_build(r, vars, url, err, sizeof(err)) : nullptr;
    *ok = text != nullptr;
    *error = err;
    // Copies text->written bytes rather than reading a C string, so a body with NUL bytes is
    // compared whole.
    std::string out = text ? std::string(text->data, text->written) : "";
    if (text)
        free_kstr(&text);
    k_url_free(&url);
    vesk_request_free(&r);
    return out;
}

// Every accepted request ends with these bytes: the engine always writes Connection: close as the
// last header, then the blank line that comes before the body.
const std::string kEnd = "Connection: close\r\n\r\n";

} // namespace

TEST(VeskRequestText, ExactBytesOfATableOfRequests)
{
    // Only token and id are defined, so {{unknown}} has no value and stays as written.
    HASH_TABLE *vars = new_ht(16);
    ht_put_string(vars, "token", "s3cr3t");
    ht_put_string(vars, "id", "42");
    // Ten bytes: a, NUL, the six of {{id}}, NUL, b. After expansion this is a, NUL, 42, NUL, b,
    // six bytes, which matches the Content-Length: 6 expected below.
    const std::string bin("a\0{{id}}\0b", 10);
    // The {{id}} inside this body stays in the expected text, because a multipart body is not
    // expanded again. The boundary XYZ comes from its first line.
    const std::string multipart = "--XYZ\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\n{{id}}\r\n--XYZ--\r\n";
    // Worked counts: "name=J%26D&e=" is 10+1+2 = 13 bytes, and {"id":42} is 9. The GET row keeps
    // the URL's sort=asc first, encodes the space as %20 and the & as %26, and drops the disabled
    // parameter. A user Content-Type comes before Content-Length, while the engine's own comes
    // after it. A form body type sends its parameters in the query instead.
    const Case cases[] = {
        {"GET: the URL's query first, then the enabled parameters encoded", "GET",
         "http://api.test/items?sort=asc", {{"q", "a b&c", 1}, {"off", "1", 0}, {"id", "{{id}}", 1}},
         {{"Accept", "*/*", 1}, {"X-Off", "no", 0}}, VESK_BODY_NONE, "", nullptr, 0,
         "GET /items?sort=asc&q=a%20b%26c&id=42 HTTP/1.1\r\nHost: api.test\r\nAccept: */*\r\n" + kEnd},
        {"POST without a body type: parameters become a form body", "post", "http://h:8080/submit?v=1",
         {{"name", "J&D", 1}, {"e", "", 1}}, {}, VESK_BODY_NONE, "", nullptr, 0,
         "post /submit?v=1 HTTP/1.1\r\nHost: h:8080\r\nContent-Length: 13\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\n" + kEnd + "name=J%26D&e="},
        {"PUT without parameters: no body, no Content-Length", "PUT", "http://h/x", {}, {}, VESK_BODY_NONE, "",
         nullptr, 0, "PUT /x HTTP/1.1\r\nHost: h\r\n" + kEnd},
        {"NULL method is GET; no path is /", nullptr, "h", {}, {}, VESK_BODY_NONE, "", nullptr, 0,
         "GET / HTTP/1.1\r\nHost: h\r\n" + kEnd},
        {"JSON body expanded; the user's Content-Type replaces the engine's", "POST", "http://h/j", {},
         {{"Content-Type", "application/vnd.x+json", 1}}, VESK_BODY_JSON, R"({"id":{{id}}})", nullptr, 0,
         "POST /j HTTP/1.1\r\nHost: h\r\nContent-Type: application/vnd.x+json\r\nContent-Length: 9\r\n" + kEnd +
             R"({"id":42})"},
        {"JSON body with the engine's Content-Type", "PATCH", "http://h/j", {}, {}, VESK_BODY_JSON, "[1]", nullptr,
         0, "PATCH /j HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nContent-Type: application/json\r\n" + kEnd + "[1]"},
        {"form parameters with a user Content-Type send only the user's", "POST", "http://h/f", {{"a", "1", 1}},
         {{"content-type", "text/plain", 1}}, VESK_BODY_NONE, "", nullptr, 0,
         "POST /f HTTP/1.1\r\nHost: h\r\ncontent-type: text/plain\r\nContent-Length: 3\r\n" + kEnd + "a=1"},
        {"form body type", "POST", "http://h/f", {{"ignored", "1", 1}}, {}, VESK_BODY_FORM, "a=b", nullptr, 0,
         "POST /f?ignored=1 HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\n" + kEnd + "a=b"},
        {"GraphQL and raw bodies carry no Content-Type of the engine's", "POST", "http://h/g", {}, {},
         VESK_BODY_GRAPHQL, R"({"query":"{ a }"})", nullptr, 0,
         "POST /g HTTP/1.1\r\nHost: h\r\nContent-Length: 17\r\n" + kEnd + R"({"query":"{ a }"})"},
        {"raw body with NUL bytes is sent whole, expanded on both sides", "POST", "http://h/r", {}, {},
         VESK_BODY_RAW, bin, nullptr, 0,
         "POST /r HTTP/1.1\r\nHost: h\r\nContent-Length: 6\r\n" + kEnd + std::string("a\0" "42\0b", 6)},
        {"multipart: boundary from the body, body not expanded again", "POST", "http://h/m", {}, {},
         VESK_BODY_MULTIPART, multipart, nullptr, 0,
         "POST /m HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(multipart.size()) +
             "\r\nContent-Type: multipart/form-data; boundary=XYZ\r\n" + kEnd + multipart},
        {"multipart body without a line end: no Content-Type", "POST", "http://h/m", {}, {}, VESK_BODY_MULTIPART,
         "--XYZ", nullptr, 0, "POST /m HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n" + kEnd + "--XYZ"},
        {"a body type with an empty body sends nothing", "POST", "http://h/e", {}, {}, VESK_BODY_RAW, "", nullptr, 0,
         "POST /e HTTP/1.1\r\nHost: h\r\n" + kEnd},
        {"https on 443 has no port", "GET", "https://secure.test:443/", {}, {}, 0, "", nullptr, 0,
         "GET / HTTP/1.1\r\nHost: secure.test\r\n" + kEnd},
        {"upper-case scheme is still https", "GET", "HTTPS://secure.test:443/", {}, {}, 0, "", nullptr, 0,
         "GET / HTTP/1.1\r\nHost: secure.test\r\n" + kEnd},
        {"http on 80 has no port", "GET", "http://plain.test:80/", {}, {}, 0, "", nullptr, 0,
         "GET / HTTP/1.1\r\nHost: plain.test\r\n" + kEnd},
        {"https on 80 shows it", "GET", "https://odd.test:80/", {}, {}, 0, "", nullptr, 0,
         "GET / HTTP/1.1\r\nHost: odd.test:80\r\n" + kEnd},
        {"IPv6 host in brackets with its port", "GET", "http://[::1]:8443/v6", {}, {}, 0, "", nullptr, 0,
         "GET /v6 HTTP/1.1\r\nHost: [::1]:8443\r\n" + kEnd},
        {"the user's Host replaces the engine's", "GET", "http://10.0.0.1:81/", {},
         {{"Host", "vhost.test", 1}}, 0, "", nullptr, 0, "GET / HTTP/1.1\r\nHost: vhost.test\r\n" + kEnd},
        {"request User-Agent despite a disabled header; compression asked", "GET", "http://h/", {},
         {{"User-Agent", "off/1", 0}}, 0, "", "Vesk/0.1", 1,
         "GET / HTTP/1.1\r\nHost: h\r\nUser-Agent: Vesk/0.1\r\nAccept-Encoding: gzip, deflate\r\n" + kEnd},
        {"an enabled user User-Agent wins", "GET", "http://h/", {}, {{"user-agent", "mine/2", 1}}, 0, "", "Vesk/0.1",
         0, "GET / HTTP/1.1\r\nHost: h\r\nuser-agent: mine/2\r\n" + kEnd},
        {"header values expand, names do not", "GET", "http://h/", {},
         {{"Authorization", "Bearer {{token}}", 1}, {"X-{{id}}", "{{unknown}}", 1}}, 0, "", nullptr, 0,
         "GET / HTTP/1.1\r\nHost: h\r\nAuthorization: Bearer s3cr3t\r\nX-{{id}}: {{unknown}}\r\n" + kEnd},
        {"a user Content-Length gives way to the engine's count", "POST", "http://h/", {},
         {{"Content-Length", "999", 1}}, VESK_BODY_RAW, "abc", nullptr, 0,
         "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n" + kEnd + "abc"},
        {"a user Content-Length without a body stays", "GET", "http://h/", {}, {{"Content-Length", "0", 1}}, 0, "",
         nullptr, 0, "GET / HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n" + kEnd},
        {"spaces in the target are encoded; a header without a name is left out", "GET", "http://h/a b?c d", {},
         {{"", "x", 1}}, 0, "", nullptr, 0, "GET /a%20b?c%20d HTTP/1.1\r\nHost: h\r\n" + kEnd},
    };
    // Each row checks both the bytes and the success flag; the error text is appended so that a
    // failing row says why.
    for (const Case &c : cases) {
        std::string error;
        bool ok = false;
        EXPECT_EQ(build(c, vars, &error, &ok), c.expected) << c.what;
        EXPECT_TRUE(ok) << c.what << ": " << error;
    }
    destroy_ht(&vars);
}

// With no variable table, the {{id}} in a parameter is percent-encoded as %7B%7Bid%7D%7D, while
// the same text in a header value goes out unchanged.
TEST(VeskRequestText, WithoutVariablesPlaceholdersStayAsWritten)
{
    const Case c = {"", "GET", "http://h/", {{"k", "{{id}}", 1}}, {{"X-A", "{{id}}", 1}}, 0, "", nullptr, 0, ""};
    std::string error;
    bool ok = false;
    EXPECT_EQ(build(c, nullptr, &error, &ok),
              "GET /?k=%7B%7Bid%7D%7D HTTP/1.1\r\nHost: h\r\nX-A: {{id}}\r\n" + kEnd);
}

/* A literal header (a jar cookie, a server's challenge) goes out as it stands next to user headers that are
 * expanded, and is still held to the framing rules. */
TEST(VeskRequestText, LiteralHeadersAreSentAsTheyStand)
{
    HASH_TABLE *vars = new_ht(16);
    ht_put_string(vars, "token", "SECRET");
    K_URL *url = k_url_parse("http://h/");
    ASSERT_NE(url, nullptr);
    // Each row gives the literal Cookie value and the head expected before kEnd; a nullptr head
    // means the build is refused.
    const struct {
        const char *literal_value;
        const char *expected; /* nullptr: refused */
    } cases[] = {
        {"x={{token}}", "GET / HTTP/1.1\r\nHost: h\r\nX-Mine: SECRET\r\nCookie: x={{token}}\r\n"},
        {"", "GET / HTTP/1.1\r\nHost: h\r\nX-Mine: SECRET\r\nCookie: \r\n"},
        {"a\r\nX-Injected: 1", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.literal_value);
        VESK_REQUEST *r = vesk_request_new();
        // The user header is expanded to SECRET, while the literal header added next keeps
        // {{token}} as written and comes after it in the text.
        vesk_request_add_header(r, "X-Mine", "{{token}}", 1);
        vesk_request_add_literal_header(r, "Cookie", c.literal_value);
        char err[VESK_REQUEST_TEXT_ERROR_SIZE] = "";
        K_STR *text = vesk_request_text_build(r, vars, url, err, sizeof(err));
        if (c.expected) {
            ASSERT_NE(text, nullptr) << err;
            // A const char * plus a std::string uses std::string's operator+, so the whole message
            // is compared.
            EXPECT_EQ(std::string(text->data, text->written), c.expected + kEnd);
            free_kstr(&text);
        } else {
            // A literal value holding CR LF is refused like any other header value, and the error
            // names the header.
            EXPECT_EQ(text, nullptr);
            EXPECT_STREQ(err, "Invalid character in the value of header Cookie");
        }
        vesk_request_free(&r);
    }
    k_url_free(&url);
    destroy_ht(&vars);
}

TEST(VeskRequestText, FramingBreakersAreRefused)
{
    HASH_TABLE *vars = new_ht(16);
    // Both values are harmless as written in the table, and only break framing once expanded, so
    // the checks must run on the expanded text. A lone LF is refused just as CR LF is.
    ht_put_string(vars, "evil", "x\r\nX-Injected: 1");
    ht_put_string(vars, "lf", "a\nb");
    struct Bad {
        Case c;
        const char *error;
    };
    // The rows refuse a space, a colon or CR LF in a header name; a space or CR LF in the method;
    // a tab in the target; CR LF in the User-Agent; and a control byte in the multipart boundary.
    // Each has its exact message.
    const Bad cases[] = {
        {{"", "GET", "http://h/", {}, {{"X-A", "{{evil}}", 1}}, 0, "", nullptr, 0, ""},
         "Invalid character in the value of header X-A"},
        {{"", "GET", "http://h/", {}, {{"X-A", "{{lf}}", 1}}, 0, "", nullptr, 0, ""},
         "Invalid character in the value of header X-A"},
        {{"", "GET", "http://h/", {}, {{"Bad Name", "v", 1}}, 0, "", nullptr, 0, ""}, "Invalid header name"},
        {{"", "G T", "http://h/", {}, {}, 0, "", nullptr, 0, ""}, "Invalid character in method"},
        {{"", "GET", "http://h/", {}, {{"X:Y", "v", 1}}, 0, "", nullptr, 0, ""}, "Invalid header name"},
        {{"", "GET", "http://h/", {}, {{"X\r\nY", "v", 1}}, 0, "", nullptr, 0, ""}, "Invalid header name"},
        {{"", "GET / HTTP/1.1\r\nX: y\r\n\r\nGET", "http://h/", {}, {}, 0, "", nullptr, 0, ""},
         "Invalid character in method"},
        {{"", "GET", "http://h/a\tb", {}, {}, 0, "", nullptr, 0, ""}, "Invalid character in request target"},
        {{"", "GET", "http://h/", {}, {}, 0, "", "ua\r\nX: 1", 0, ""},
         "Invalid character in the value of header User-Agent"},
        {{"", "POST", "http://h/", {}, {}, VESK_BODY_MULTIPART, "--a\x01z\r\n--a\x01z--\r\n", nullptr, 0, ""},
         "Invalid character in the multipart boundary"},
    };
    for (const Bad &b : cases) {
        std::string error;
        // Starts true, so EXPECT_FALSE proves that build cleared it.
        bool ok = true;
        // A refused build returns no text, so build gives an empty string.
        EXPECT_EQ(build(b.c, vars, &error, &ok), "");
        EXPECT_FALSE(ok) << b.error;
        EXPECT_EQ(error, b.error);
    }
    /* A disabled header is never sent, so it cannot break anything. */
    const Case off = {"", "GET", "http://h/", {}, {{"X-A", "{{evil}}", 0}}, 0, "", nullptr, 0, ""};
    std::string error;
    bool ok = false;
    // The evil value would have been refused, but because the header is disabled it is neither
    // expanded nor checked, and the request builds.
    EXPECT_EQ(build(off, vars, &error, &ok), "GET / HTTP/1.1\r\nHost: h\r\n" + kEnd);
    destroy_ht(&vars);
}
