/*
 * Tests for the request model: creation defaults and freeing, the name tables for body and auth
 * codes, adding headers and params, deep copy, which methods carry a body, the choice of URL text
 * to save, and the GraphQL and multipart body builders. Small holders (Req, Vars) free the request
 * and variable table at scope end, while kstr and text convert between std::string and K_STR with
 * embedded NULs kept. Multipart output is checked against Python's e-mail parser, run as a
 * separate process by parse_multipart. That parser reports each part's name, filename and content
 * type, and writes each part's bytes to a file for exact comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "k_hash.h"
#include "run_capture.h"
#include "test_env.h"
#include "vesk_log.h"
#include "vesk_request.h"

namespace {

/* A request freed at the end of the test. */
struct Req {
    // The destructor passes the pointer's address, so the free call can also reset it to null.
    VESK_REQUEST *r = vesk_request_new();
    ~Req() { vesk_request_free(&r); }
    // Lets tests write r->field, while r.r gives the raw pointer for calls that take one.
    VESK_REQUEST *operator->() { return r; }
};

/* A variables table freed at the end of the test. */
struct Vars {
    HASH_TABLE *t = new_ht(16);
    Vars(std::initializer_list<std::pair<const char *, const char *>> kv)
    {
        for (auto &p : kv)
            ht_put_string(t, p.first, p.second);
    }
    ~Vars() { destroy_ht(&t); }
};

// Passes the explicit length, so a byte string such as "bin\0ary" keeps its NUL and the bytes
// after it.
K_STR *kstr(const std::string &bytes)
{
    K_STR *s = nullptr;
    char_to_kstr_ex(bytes.data(), bytes.size(), &s);
    return s;
}

std::string text(const K_STR *s)
{
    // Uses the written length rather than strlen, so embedded NULs survive. A null string or null
    // data gives an empty string.
    return s && s->data ? std::string(s->data, s->written) : std::string();
}

// One "name:value:enabled" text per header in list order; an empty value shows as two colons, as
// in "X-Off::0".
std::vector<std::string> header_lines(const VESK_REQUEST *r)
{
    std::vector<std::string> out;
    for (LIST_NODE *n = r->headers->start; n; n = n->next) {
        const VESK_HEADER *h = (const VESK_HEADER *)n->ptr;
        out.push_back(std::string(h->name) + ":" + h->value + ":" + std::to_string(h->enabled));
    }
    return out;
}

/* Parses a multipart body with python's e-mail parser: one line per part, "name filename type", then
 * "defects N"; the bytes of part i go to the file "part<i>" beside the body. */
const char *const kOracle = R"(
import sys
from email.parser import BytesParser
from email import policy
body = open(sys.argv[2], 'rb').read()
msg = BytesParser(policy=policy.HTTP).parsebytes(
    b'Content-Type: multipart/form-data; boundary="' + sys.argv[1].encode() + b'"\r\n\r\n' + body)
if not msg.is_multipart():
    print('not multipart')
    sys.exit(1)
for i, part in enumerate(msg.iter_parts()):
    fn = part.get_filename()
    print(part.get_param('name', header='content-disposition'), '-' if fn is None else fn, part.get_content_type())
    open(sys.argv[2] + '.part%d' % i, 'wb').write(part.get_payload(decode=True))
print('defects', len(msg.defects) + sum(len(p.defects) for p in msg.iter_parts()))
)";

// Writes the script and body beside each other and runs python3 with the boundary and the body
// path. A non-zero exit, such as the script's "not multipart" case, fails the expectation and
// prints the captured output. Output lines look like "note - text/plain", with "-" for a part
// without filename.
std::string parse_multipart(const vt::TempDir &dir, const std::string &boundary, const std::string &body)
{
    vt::write_file(dir.file("oracle.py"), kOracle);
    vt::write_file(dir.file("body.bin"), body);
    std::string out;
    EXPECT_EQ(vt::run_capture({"/usr/bin/python3", dir.file("oracle.py"), boundary, dir.file("body.bin")}, "", &out), 0)
        << out;
    return out;
}

} // namespace

TEST(VeskRequest, NewHasTheDefaultsAndFreeClearsThePointer)
{
    // The request starts with no method or URL, empty header and param lists, no body, TLS
    // verification on and redirects followed up to 10.
    VESK_REQUEST *r = vesk_request_new();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->method, nullptr);
    EXPECT_EQ(r->url, nullptr);
    ASSERT_NE(r->headers, nullptr);
    ASSERT_NE(r->params, nullptr);
    EXPECT_EQ(r->headers->nb_items, 0u);
    EXPECT_EQ(r->body_type, VESK_BODY_NONE);
    EXPECT_EQ(r->tls_verify, 1);
    EXPECT_EQ(r->follow_redirects, 1);
    EXPECT_EQ(r->max_redirects, 10);
    // Expects the sum of these numeric fields to be 0 in a fresh request.
    EXPECT_EQ(r->timeout_ms + r->use_curl_backend + r->connect_timeout_ms + r->retry_count + r->retry_delay_ms +
                  r->compressed + r->auth_type + r->auth_apikey_in_header,
              0);
    vesk_request_free(&r);
    // After a free the caller's pointer is null, so freeing it again, or passing a null address,
    // must do nothing.
    EXPECT_EQ(r, nullptr);
    vesk_request_free(&r);
    vesk_request_free(nullptr);
}

TEST(VeskRequest, CodeNames)
{
    // Codes outside the tables, such as 6, -1 or 9, give "unknown". The display names and log
    // names differ, as in "api key" against "api-key".
    EXPECT_STREQ(vesk_body_type_name(VESK_BODY_MULTIPART), "multipart");
    EXPECT_STREQ(vesk_body_type_name(6), "unknown");
    EXPECT_STREQ(vesk_body_type_name(-1), "unknown");
    EXPECT_STREQ(vesk_auth_type_name(VESK_AUTH_API_KEY), "api key");
    EXPECT_STREQ(vesk_auth_type_name(VESK_AUTH_OAUTH2), "oauth2 client");
    EXPECT_STREQ(vesk_auth_type_log_name(VESK_AUTH_API_KEY), "api-key");
    EXPECT_STREQ(vesk_auth_type_log_name(VESK_AUTH_OAUTH2), "oauth2");
    EXPECT_STREQ(vesk_auth_type_log_name(9), "unknown");
}

TEST(VeskRequest, AddingEntriesRefusesMissingTexts)
{
    Req r;
    // An empty value is accepted, as is a disabled entry. A null name, value or request is refused
    // with -1 and adds nothing, so exactly two headers and one param remain.
    EXPECT_EQ(vesk_request_add_header(r.r, "Accept", "*/*", 1), 0);
    EXPECT_EQ(vesk_request_add_header(r.r, "X-Off", "", 0), 0);
    EXPECT_EQ(vesk_request_add_header(r.r, nullptr, "v", 1), -1);
    EXPECT_EQ(vesk_request_add_header(r.r, "n", nullptr, 1), -1);
    EXPECT_EQ(vesk_request_add_header(nullptr, "n", "v", 1), -1);
    EXPECT_EQ(vesk_request_add_param(r.r, "q", "1", 1), 0);
    EXPECT_EQ(vesk_request_add_param(r.r, nullptr, "1", 1), -1);
    EXPECT_EQ(header_lines(r.r), (std::vector<std::string>{"Accept:*/*:1", "X-Off::0"}));
    EXPECT_EQ(r->params->nb_items, 1u);
}

TEST(VeskRequest, CopyIsDeepAndLeavesTheUrl)
{
    Req src, dst;
    src->body_type = VESK_BODY_MULTIPART;
    src->body = kstr(std::string("bin\0ary", 7));
    src->graphql_query = kstr("{ a }");
    src->post_script = kstr("vx.log(1)");
    src->auth_basic_pass = strdup("secret");
    src->proxy_override = strdup("");
    src->timeout_ms = 1500;
    src->max_redirects = 3;
    src->tls_verify = 0;
    src->auth_type = VESK_AUTH_DIGEST;
    vesk_request_add_header(src.r, "A", "1", 1);
    vesk_request_add_header(src.r, "B", "2", 0);
    vesk_request_add_literal_header(src.r, "Cookie", "x={{t}}");
    /* Entries that only a careless caller makes: no name, or no value. */
    VESK_HEADER *nameless = (VESK_HEADER *)calloc(1, sizeof(VESK_HEADER));
    nameless->value = strdup("lost");
    list_push(src->headers, nameless, vesk_header_free);
    VESK_HEADER *valueless = (VESK_HEADER *)calloc(1, sizeof(VESK_HEADER));
    valueless->name = strdup("C");
    valueless->enabled = 1;
    list_push(src->headers, valueless, vesk_header_free);
    vesk_request_add_param(src.r, "p", "v", 1);

    dst->url = kstr("http://keep/");
    dst->method = strdup("DELETE");
    vesk_request_add_header(dst.r, "Old", "x", 1);
    // The destination's URL must survive the copy while everything else is replaced by the
    // source's fields.
    vesk_request_copy_fields(dst.r, src.r);

    EXPECT_EQ(text(dst->url), "http://keep/");
    // The source has no method, and the copy gives "GET" rather than keeping the destination's
    // "DELETE".
    EXPECT_STREQ(dst->method, "GET");
    // The nameless header is dropped, the valueless one arrives with an empty value, and the
    // destination's own "Old" header is gone.
    EXPECT_EQ(header_lines(dst.r), (std::vector<std::string>{"A:1:1", "B:2:0", "Cookie:x={{t}}:1", "C::1"}));
    std::vector<int> literal;
    list_foreach(node, dst->headers) literal.push_back(((const VESK_HEADER *)node->ptr)->literal);
    EXPECT_EQ(literal, (std::vector<int>{0, 0, 1, 0})) << "a copy must not expand what the original sends as it is";
    EXPECT_EQ(dst->params->nb_items, 1u);
    EXPECT_EQ(text(dst->body), std::string("bin\0ary", 7));
    // The body is a separate allocation with the same bytes, NUL included; the password below is
    // checked the same way.
    EXPECT_NE(dst->body, src->body);
    EXPECT_EQ(text(dst->graphql_query), "{ a }");
    // A source field left null stays null in the copy, while the empty proxy override stays an
    // empty text.
    EXPECT_EQ(dst->graphql_variables, nullptr);
    EXPECT_EQ(text(dst->post_script), "vx.log(1)");
    EXPECT_STREQ(dst->auth_basic_pass, "secret");
    EXPECT_NE(dst->auth_basic_pass, src->auth_basic_pass);
    EXPECT_STREQ(dst->proxy_override, "");
    EXPECT_EQ(dst->auth_bearer_token, nullptr);
    EXPECT_EQ(dst->body_type, VESK_BODY_MULTIPART);
    EXPECT_EQ(dst->timeout_ms, 1500);
    EXPECT_EQ(dst->max_redirects, 3);
    EXPECT_EQ(dst->tls_verify, 0);
    EXPECT_EQ(dst->auth_type, VESK_AUTH_DIGEST);

    /* Copying over a filled request replaces, never leaks or keeps old texts. */
    src->method = strdup("patch");
    // Copying again into a filled request still gives 4 headers, so the list is replaced rather
    // than appended to.
    vesk_request_copy_fields(dst.r, src.r);
    EXPECT_STREQ(dst->method, "patch");
    EXPECT_EQ(dst->headers->nb_items, 4u);
}

TEST(VeskRequest, MethodsWithABody)
{
    // The match ignores case and takes only POST, PUT and PATCH; "POSTS" shows a longer word does
    // not match, and an empty or null method has no body.
    const std::pair<const char *, int> cases[] = {{"POST", 1}, {"put", 1}, {"Patch", 1}, {"GET", 0},
                                                  {"DELETE", 0}, {"POSTS", 0}, {"", 0}, {nullptr, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(vesk_request_method_has_body(c.first), c.second) << (c.first ? c.first : "NULL");
}

TEST(VeskRequest, UrlToSaveKeepsTheTemplateWhileItStillMatches)
{
    Vars vars{{"host", "api.example"}};
    const char *tmpl = "https://{{host}}/v1";
    const char *same = "https://api.example/v1";
    const char *edited = "https://api.example/v2";
    // The template pointer itself comes back when expanding it with the variables gives exactly
    // the URL. Any difference, including the upper-case scheme, returns the URL as typed.
    EXPECT_EQ(vesk_request_url_to_save(same, tmpl, vars.t), tmpl);
    EXPECT_EQ(vesk_request_url_to_save(edited, tmpl, vars.t), edited);
    EXPECT_EQ(vesk_request_url_to_save("HTTPS://api.example/v1", tmpl, vars.t), std::string("HTTPS://api.example/v1"));
    // An empty or null template returns the URL, a null URL returns the template, and with no
    // variables table a URL equal to the template returns the template.
    EXPECT_EQ(vesk_request_url_to_save(same, "", vars.t), same);
    EXPECT_EQ(vesk_request_url_to_save(same, nullptr, vars.t), same);
    EXPECT_EQ(vesk_request_url_to_save(nullptr, tmpl, vars.t), tmpl);
    EXPECT_EQ(vesk_request_url_to_save(tmpl, tmpl, nullptr), tmpl);
}

TEST(VeskRequest, GraphqlBodies)
{
    struct Case {
        const char *variables, *operation, *expected;
    };
    // Variables that parse as JSON, objects or arrays alike, are embedded in compact form. Text
    // that does not parse goes in as a JSON string, and an empty variables or operation text is
    // left out.
    const Case cases[] = {
        {nullptr, nullptr, R"({"query":"query { me { id } }"})"},
        {R"({"id": 5, "deep": [true, null]})", "Me",
         R"({"query":"query { me { id } }","variables":{"id":5,"deep":[true,null]},"operationName":"Me"})"},
        {"not json {", nullptr, R"({"query":"query { me { id } }","variables":"not json {"})"},
        {"", "", R"({"query":"query { me { id } }"})"},
        {"[1,2]", nullptr, R"({"query":"query { me { id } }","variables":[1,2]})"},
    };
    for (const Case &c : cases) {
        Req r;
        r->graphql_query = kstr("query { me { id } }");
        if (c.variables)
            r->graphql_variables = kstr(c.variables);
        if (c.operation)
            r->graphql_operation = kstr(c.operation);
        // A stale body that must be replaced by the built JSON.
        r->body = kstr("old");
        ASSERT_EQ(vesk_request_build_graphql_body(r.r), 0);
        EXPECT_EQ(text(r->body), c.expected);
        EXPECT_EQ(r->body_type, VESK_BODY_NONE) << "the builder leaves the body type to the caller";
    }
    // Without a query the builder returns -1 and leaves the old body as it was; a null request
    // also gives -1.
    Req none;
    none->body = kstr("old");
    EXPECT_EQ(vesk_request_build_graphql_body(none.r), -1);
    EXPECT_EQ(text(none->body), "old");
    EXPECT_EQ(vesk_request_build_graphql_body(nullptr), -1);
}

TEST(VeskRequest, MultipartBoundaryShapeAndCut)
{
    Req r;
    char a[VESK_MULTIPART_BOUNDARY_SIZE], b[VESK_MULTIPART_BOUNDARY_SIZE];
    // Each call writes a fresh boundary into the caller's buffer; with no body text the result is
    // the closing line alone.
    ASSERT_EQ(vesk_request_build_multipart_body(r.r, nullptr, a, sizeof(a)), 0);
    ASSERT_EQ(vesk_request_build_multipart_body(r.r, nullptr, b, sizeof(b)), 0);
    const std::string ba = a;
    EXPECT_EQ(ba.size(), (size_t)VESK_MULTIPART_BOUNDARY_LENGTH);
    EXPECT_EQ(ba.substr(0, 16), "----VeskBoundary");
    // After the fixed 16-character prefix, only ASCII letters and digits may follow.
    EXPECT_EQ(ba.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 16),
              std::string::npos);
    // Two calls in a row must give different boundaries.
    EXPECT_NE(ba, std::string(b));
    /* An empty body gives the closing line alone. */
    EXPECT_EQ(text(r->body), "--" + std::string(b) + "--\r\n");

    char small[10];
    // A 10-byte buffer cuts the boundary to 9 characters. The body is then built from that cut
    // boundary: "--" plus "----VeskB" plus "--\r\n" gives "------VeskB--\r\n".
    ASSERT_EQ(vesk_request_build_multipart_body(r.r, nullptr, small, sizeof(small)), 0);
    EXPECT_STREQ(small, "----VeskB");
    EXPECT_EQ(text(r->body), "------VeskB--\r\n");
    // A null boundary buffer or a null request returns -1.
    EXPECT_EQ(vesk_request_build_multipart_body(r.r, nullptr, nullptr, 10), -1);
    EXPECT_EQ(vesk_request_build_multipart_body(nullptr, nullptr, a, sizeof(a)), -1);
}

TEST(VeskRequest, MultipartLinesGiveExactParts)
{
    vt::TempDir dir;
    // The log is set up so the unreadable-file message can be read back with vesk_log_text, then
    // torn down at the end.
    vesk_log_init();
    Req r;
    // Lines are split on LF with a trailing CR dropped. Blank lines and lines without "=" make no
    // part, and a leading "=" gives an empty name. An empty value after "=" is kept, and "@path"
    // makes a file part.
    r->body = kstr("title=Hello {{who}}\r\n\nno equals sign\n=empty name\nempty=\n"
                   "doc=@C:\\Users\\me\\missing.txt\n");
    Vars vars{{"who", "World"}};
    char b[VESK_MULTIPART_BOUNDARY_SIZE];
    ASSERT_EQ(vesk_request_build_multipart_body(r.r, vars.t, b, sizeof(b)), 0);
    const std::string B = b;
    // The file part's filename is the last segment after the backslash. The file cannot be read,
    // so the part's content is empty.
    const std::string expected =
        "--" + B + "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nHello World\r\n" +
        "--" + B + "\r\nContent-Disposition: form-data; name=\"\"\r\n\r\nempty name\r\n" +
        "--" + B + "\r\nContent-Disposition: form-data; name=\"empty\"\r\n\r\n\r\n" +
        "--" + B + "\r\nContent-Disposition: form-data; name=\"doc\"; filename=\"missing.txt\"\r\n"
                   "Content-Type: application/octet-stream\r\n\r\n\r\n" +
        "--" + B + "--\r\n";
    EXPECT_EQ(text(r->body), expected);
    /* A path that cannot be read is reported, not silently sent as an empty file. */
    EXPECT_NE(std::string(vesk_log_text()).find("[multipart] cannot read C:\\Users\\me\\missing.txt"),
              std::string::npos);
    vesk_log_destroy();
}

TEST(VeskRequest, MultipartBinaryFileArrivesUnchanged)
{
    vt::TempDir dir;
    /* Every byte value, NULs, CR/LF pairs, a lookalike boundary and a placeholder the table knows. */
    std::string bytes;
    // The doubled buffer holds the byte table twice, so the file part is also longer than the
    // lookalike lines inside it.
    for (int i = 0; i < 256; i++)
        bytes += (char)i;
    bytes += std::string("\0\0\r\n--", 6) + "----VeskBoundary\r\n{{token}}\n";
    bytes += bytes;
    vt::write_file(dir.file("image.png"), bytes);

    Req r;
    // The file part must arrive byte for byte, with its {{token}} left unexpanded. The note's
    // placeholder is expanded, and the spaces around "=" are kept in both name and value.
    r->body = kstr("upload=@" + dir.file("image.png") + "\nnote={{token}}\nspaced = a b \n");
    Vars vars{{"token", "T0K"}};
    char b[VESK_MULTIPART_BOUNDARY_SIZE];
    ASSERT_EQ(vesk_request_build_multipart_body(r.r, vars.t, b, sizeof(b)), 0);
    const std::string got = parse_multipart(dir, b, text(r->body));
    // In "spaced  - text/plain" the double space is the name "spaced " followed by the separator;
    // "defects 0" means the parser found no structural fault.
    EXPECT_EQ(got, "upload image.png application/octet-stream\nnote - text/plain\nspaced  - text/plain\ndefects 0\n");
    EXPECT_EQ(vt::read_file(dir.file("body.bin.part0")), bytes);
    EXPECT_EQ(vt::read_file(dir.file("body.bin.part1")), "T0K");
    EXPECT_EQ(vt::read_file(dir.file("body.bin.part2")), " a b ");
}

TEST(VeskRequest, VariablesCannotTurnFieldsIntoUploadsOrParts)
{
    vt::TempDir dir;
    vt::write_file(dir.file("secret"), "do not send");
    Req r;
    // Variables are expanded after the line is split and classified, so a value starting with "@"
    // stays text and a name holding quotes or CR LF stays inside one part's name.
    r->body = kstr("field={{evil}}\n{{name}}=x\n");
    const std::string evil = "@" + dir.file("secret");
    Vars vars{{"evil", evil.c_str()}, {"name", "n\"; filename=\"x\r\nX-Injected: 1"}};
    char b[VESK_MULTIPART_BOUNDARY_SIZE];
    ASSERT_EQ(vesk_request_build_multipart_body(r.r, vars.t, b, sizeof(b)), 0);
    const std::string body = text(r->body);
    EXPECT_EQ(body.find("do not send"), std::string::npos);
    EXPECT_EQ(body.find("X-Injected: 1\r\n"), std::string::npos);
    const std::string got = parse_multipart(dir, b, body);
    // The parser sees the name with its quote and CR LF written as %22 and %0D%0A, so no header
    // line could be injected.
    EXPECT_EQ(got, "field - text/plain\nn%22; filename=%22x%0D%0AX-Injected: 1 - text/plain\ndefects 0\n");
    // The first part carries the literal "@path" text rather than the file's contents.
    EXPECT_EQ(vt::read_file(dir.file("body.bin.part0")), evil);
    EXPECT_EQ(vt::read_file(dir.file("body.bin.part1")), "x");
}
