/*
 * Tests for the JSON form of a request: vesk_request_to_json_string writes one line and
 * vesk_request_from_json_string builds a new request from such text. A table of Field entries,
 * built by three macros, gives every member a key, a setter storing a distinctive value and a
 * getter rendering it as text. With it the round trip, the key order and the JSON validity are
 * checked member by member, the last two by Python's json module. Further tests cover which unset
 * or empty texts are written and read back, how numbers are coerced, defaults for list entries,
 * key matching, wrong types and malformed documents.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "run_capture.h"
#include "test_env.h"
#include "vesk_request.h"
#include "vesk_request_json.h"

namespace {

struct Req {
    VESK_REQUEST *r;
    // Takes ownership of any given request, including a possibly null parser result, which the
    // destructor's free then ignores.
    explicit Req(VESK_REQUEST *req = vesk_request_new()) : r(req) {}
    ~Req() { vesk_request_free(&r); }
    VESK_REQUEST *operator->() { return r; }
};

std::string text(const K_STR *s)
{
    // Gives "<null>" for an unset text, so a comparison can tell null apart from an empty text.
    return s && s->data ? std::string(s->data, s->written) : std::string("<null>");
}

std::string text(const char *s)
{
    return s ? std::string(s) : std::string("<null>");
}

std::string to_json(const VESK_REQUEST *r)
{
    // The returned text is freed here; a null result becomes an empty string.
    char *t = vesk_request_to_json_string(r);
    std::string out = t ? t : "";
    free(t);
    return out;
}

/* "name=value/enabled" of each entry, in list order. */
std::vector<std::string> headers_of(const VESK_REQUEST *r)
{
    std::vector<std::string> out;
    list_foreach(n, r->headers) {
        auto *e = (VESK_HEADER *)n->ptr;
        out.push_back(std::string(e->name) + "=" + e->value + "/" + std::to_string(e->enabled));
    }
    return out;
}

std::vector<std::string> params_of(const VESK_REQUEST *r)
{
    std::vector<std::string> out;
    list_foreach(n, r->params) {
        auto *e = (VESK_PARAM *)n->ptr;
        out.push_back(std::string(e->key) + "=" + e->value + "/" + std::to_string(e->enabled));
    }
    return out;
}

/* Every member: its key, how to give it a distinctive value, and how to read the field back as text. */
struct Field {
    const char *key;
    std::function<void(VESK_REQUEST *)> set;
    std::function<std::string(const VESK_REQUEST *)> get;
};

// The stringized member name doubles as its JSON key. Text members get "v-" plus that name, so
// each value is distinct and a swapped field shows up.
#define TEXT_FIELD(f) {#f, [](VESK_REQUEST *r) { r->f = strdup("v-" #f); }, [](const VESK_REQUEST *r) { return text(r->f); }}
#define KSTR_FIELD(f) {#f, [](VESK_REQUEST *r) { r->f = char_to_kstr("v-" #f); }, [](const VESK_REQUEST *r) { return text(r->f); }}
#define NUM_FIELD(f, v) {#f, [](VESK_REQUEST *r) { r->f = v; }, [](const VESK_REQUEST *r) { return std::to_string(r->f); }}

const std::vector<Field> &fields()
{
    // Built once on first call. Its order is also the expected key order in the written line, with
    // headers and params placed after url in the order test.
    static const std::vector<Field> all = {
        TEXT_FIELD(method),
        KSTR_FIELD(url),
        NUM_FIELD(body_type, 2),
        KSTR_FIELD(body),
        NUM_FIELD(tls_verify, 0),
        TEXT_FIELD(tls_custom_ca_file),
        NUM_FIELD(timeout_ms, 1500),
        NUM_FIELD(use_curl_backend, 1),
        KSTR_FIELD(graphql_query),
        KSTR_FIELD(graphql_variables),
        KSTR_FIELD(graphql_operation),
        TEXT_FIELD(proxy_override),
        NUM_FIELD(follow_redirects, 0),
        NUM_FIELD(max_redirects, 3),
        NUM_FIELD(connect_timeout_ms, 700),
        NUM_FIELD(retry_count, 4),
        NUM_FIELD(retry_delay_ms, 250),
        NUM_FIELD(compressed, 1),
        TEXT_FIELD(tls_client_cert),
        TEXT_FIELD(tls_client_key),
        TEXT_FIELD(user_agent),
        NUM_FIELD(auth_type, 5),
        TEXT_FIELD(auth_bearer_token),
        TEXT_FIELD(auth_basic_user),
        TEXT_FIELD(auth_basic_pass),
        TEXT_FIELD(auth_apikey_name),
        TEXT_FIELD(auth_apikey_value),
        NUM_FIELD(auth_apikey_in_header, 1),
        TEXT_FIELD(auth_oauth2_token_url),
        TEXT_FIELD(auth_oauth2_client_id),
        TEXT_FIELD(auth_oauth2_client_secret),
        TEXT_FIELD(auth_oauth2_scope),
        TEXT_FIELD(auth_digest_user),
        TEXT_FIELD(auth_digest_pass),
        KSTR_FIELD(pre_script),
        KSTR_FIELD(pre_auth_script),
        KSTR_FIELD(post_script),
    };
    return all;
}

TEST(RequestJson, EveryMemberRoundTripsThroughTheOneLineText)
{
    Req a;
    for (const Field &f : fields())
        f.set(a.r);
    vesk_request_add_header(a.r, "X-One", "1", 1);
    vesk_request_add_header(a.r, "X-Off", "off", 0);
    vesk_request_add_param(a.r, "q", "a b&c", 1);
    vesk_request_add_param(a.r, "p", "", 0);

    std::string line = to_json(a.r);
    ASSERT_FALSE(line.empty());
    // The written form must fit on one line, so line breaks inside texts have to be escaped.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    // The parsed copy is owned by b, which frees it even when a later assertion fails.
    Req b(vesk_request_from_json_string(line.c_str()));
    ASSERT_NE(b.r, nullptr);
    for (const Field &f : fields())
        EXPECT_EQ(f.get(b.r), f.get(a.r)) << f.key;

    std::vector<std::string> h = headers_of(b.r), p = params_of(b.r);
    EXPECT_EQ(h, (std::vector<std::string>{"X-One=1/1", "X-Off=off/0"}));
    EXPECT_EQ(p, (std::vector<std::string>{"q=a b&c/1", "p=/0"}));

    /* Writing the copy again gives the same text: nothing is lost or reordered on the way. */
    EXPECT_EQ(to_json(b.r), line);
}

TEST(RequestJson, MembersAreWrittenInTheirFixedOrderAsValidJson)
{
    Req a;
    for (const Field &f : fields())
        f.set(a.r);
    std::string line = to_json(a.r);

    /* An independent parser lists the keys in the order they appear. */
    std::string out;
    // The parsed keys are printed in the order the document lists them, space-separated, with
    // print adding a final newline.
    int status = vt::run_capture({"/usr/bin/python3", "-c",
                                  "import json,sys\n"
                                  "d=json.loads(sys.stdin.read())\n"
                                  "print(' '.join(d.keys()))"},
                                 line, &out);
    ASSERT_EQ(status, 0);
    std::string expected;
    for (const Field &f : fields()) {
        expected += f.key;
        expected += ' ';
        // Headers and params are not in the field table, so they are inserted right after url.
        if (std::string(f.key) == "url")
            expected += "headers params ";
    }
    // Turns the trailing space into the newline print writes.
    expected.back() = '\n';
    EXPECT_EQ(out, expected);
}

TEST(RequestJson, UnsetAndEmptyTextsFollowTheirMemberRules)
{
    // With every text unset, method is still written as "GET". The url, body and CA file are
    // written as empty texts, while members written only when set are absent.
    Req a; /* all texts NULL */
    std::string line = to_json(a.r);
    /* Always-written members appear as "" or their number; when-set members are absent. */
    for (const char *present : {"\"method\":\"GET\"", "\"url\":\"\"", "\"headers\":[]", "\"params\":[]",
                                "\"body\":\"\"", "\"tls_custom_ca_file\":\"\"", "\"tls_verify\":1",
                                "\"max_redirects\":10"})
        EXPECT_NE(line.find(present), std::string::npos) << present;
    for (const char *absent : {"proxy_override", "graphql_query", "user_agent", "auth_bearer_token", "pre_script"})
        EXPECT_EQ(line.find(absent), std::string::npos) << absent;

    Req b(vesk_request_from_json_string(line.c_str()));
    ASSERT_NE(b.r, nullptr);
    EXPECT_STREQ(b->method, "GET");
    // The empty url reads back as an empty K_STR, while the empty body and empty CA file read back
    // as null.
    ASSERT_NE(b->url, nullptr) << "an empty url reads back as an empty text, not NULL";
    EXPECT_EQ(b->url->written, 0u);
    EXPECT_EQ(b->body, nullptr);
    EXPECT_EQ(b->tls_custom_ca_file, nullptr);

    /* Set-but-empty texts: the empty proxy override means "no proxy" and must survive; other empty texts
     * read back as unset, and the body type stays when the body is empty. */
    Req c;
    // Set-but-empty texts are all written as "", but on reading only the proxy override stays an
    // empty text. The user agent, query and body come back null, and the body type is kept.
    c->proxy_override = strdup("");
    c->user_agent = strdup("");
    c->graphql_query = char_to_kstr("");
    c->body = char_to_kstr("");
    c->body_type = 1;
    line = to_json(c.r);
    EXPECT_NE(line.find("\"proxy_override\":\"\""), std::string::npos);
    EXPECT_NE(line.find("\"user_agent\":\"\""), std::string::npos);
    EXPECT_NE(line.find("\"graphql_query\":\"\""), std::string::npos);
    Req d(vesk_request_from_json_string(line.c_str()));
    ASSERT_NE(d.r, nullptr);
    ASSERT_NE(d->proxy_override, nullptr);
    EXPECT_STREQ(d->proxy_override, "");
    EXPECT_EQ(d->user_agent, nullptr);
    EXPECT_EQ(d->graphql_query, nullptr);
    EXPECT_EQ(d->body, nullptr);
    EXPECT_EQ(d->body_type, 1);
}

/* An empty user or password is half of a credential pair: read as unset, the sender would drop the whole pair, so
 * an imported Basic authentication with a {{name}} user and no password lost its Authorization header once its
 * collection was saved and loaded again. */
TEST(RequestJson, EmptyCredentialHalvesReadBackAsEmptyTexts)
{
    struct {
        const char *json;
        // A pointer to member lets one table check a different text field in each case.
        char *VESK_REQUEST::*field;
        const char *want;
    } cases[] = {
        {R"({"url":"{{base}}/x","auth_type":2,"auth_basic_user":"{{user}}","auth_basic_pass":""})",
         &VESK_REQUEST::auth_basic_pass, ""},
        {R"({"auth_type":2,"auth_basic_user":"{{user}}","auth_basic_pass":""})", &VESK_REQUEST::auth_basic_user,
         "{{user}}"},
        {R"({"auth_type":2,"auth_basic_user":"","auth_basic_pass":"{{token}}"})", &VESK_REQUEST::auth_basic_user, ""},
        {R"({"auth_type":5,"auth_digest_user":"u","auth_digest_pass":""})", &VESK_REQUEST::auth_digest_pass, ""},
        {R"({"auth_type":5,"auth_digest_user":"","auth_digest_pass":"p"})", &VESK_REQUEST::auth_digest_user, ""},
        {R"({"proxy_override":""})", &VESK_REQUEST::proxy_override, ""},
        {R"({"auth_bearer_token":""})", &VESK_REQUEST::auth_bearer_token, nullptr},
        {R"({"auth_basic_pass":5})", &VESK_REQUEST::auth_basic_pass, nullptr},
    };
    for (const auto &c : cases) {
        Req first(vesk_request_from_json_string(c.json));
        ASSERT_NE(first.r, nullptr) << c.json;
        EXPECT_EQ(text(first.r->*c.field), text(c.want)) << c.json;
        /* What is written reads back the same. */
        Req again(vesk_request_from_json_string(to_json(first.r).c_str()));
        ASSERT_NE(again.r, nullptr) << c.json;
        EXPECT_EQ(text(again.r->*c.field), text(c.want)) << c.json;
    }
}

TEST(RequestJson, AnObjectWithOnlyAUrlReadsWithTheDefaults)
{
    Req r(vesk_request_from_json_string("{\"url\":\"http://h/x\"}"));
    ASSERT_NE(r.r, nullptr);
    EXPECT_STREQ(r->method, "GET");
    EXPECT_EQ(text(r->url), "http://h/x");
    EXPECT_EQ(r->tls_verify, 1);
    EXPECT_EQ(r->follow_redirects, 1);
    EXPECT_EQ(r->max_redirects, 10);
    EXPECT_EQ(r->headers->nb_items, 0u);
    EXPECT_EQ(r->params->nb_items, 0u);
    EXPECT_EQ(r->body_type, 0);
    EXPECT_EQ(r->body, nullptr);
    EXPECT_EQ(r->timeout_ms, 0);
    EXPECT_EQ(r->proxy_override, nullptr);
}

TEST(RequestJson, NumberMembersReadByType)
{
    struct Case {
        const char *value;
        int expected;
    } cases[] = {
        {"2.9", 2},           {"-2.9", -2},        {"\"15\"", 0},   {"null", 0},         {"[]", 0},
        {"true", 1},          {"false", 0},        {"1e12", INT_MAX}, {"-1e12", INT_MIN}, {"0", 0},
    };
    for (const Case &c : cases) {
        // The same value is used for a top-level number and for a header's enabled flag, so both
        // are shown to follow the same rules.
        std::string doc = std::string("{\"max_redirects\":") + c.value + ",\"headers\":[{\"name\":\"h\",\"enabled\":" +
                          c.value + "}]}";
        Req r(vesk_request_from_json_string(doc.c_str()));
        ASSERT_NE(r.r, nullptr) << doc;
        EXPECT_EQ(r->max_redirects, c.expected) << c.value;
        ASSERT_EQ(r->headers->nb_items, 1u);
        EXPECT_EQ(((VESK_HEADER *)r->headers->start->ptr)->enabled, c.expected) << c.value;
    }
    /* A verification switch written as a JSON boolean keeps verification on. */
    Req v(vesk_request_from_json_string("{\"tls_verify\":true,\"follow_redirects\":false}"));
    ASSERT_NE(v.r, nullptr);
    EXPECT_EQ(v->tls_verify, 1);
    EXPECT_EQ(v->follow_redirects, 0);
}

TEST(RequestJson, ListEntriesReadWithTheirDefaults)
{
    // A header without enabled reads as enabled. A missing name or value, or a value that is not a
    // string, reads as an empty text, and even a non-object entry like "junk" gives a blank
    // enabled header. Params read their key only from "key", so "name" is ignored there.
    Req r(vesk_request_from_json_string(
        "{\"headers\":[{\"name\":\"A\",\"value\":\"1\"},{\"name\":\"B\",\"value\":\"2\",\"enabled\":0},"
        "{\"value\":7},\"junk\",{\"name\":\"C\",\"value\":\"3\",\"enabled\":1}],"
        "\"params\":[{\"key\":\"k\"},{\"name\":\"not-a-key\",\"value\":\"v\"}]}"));
    ASSERT_NE(r.r, nullptr);
    std::vector<std::string> h = headers_of(r.r), p = params_of(r.r);
    EXPECT_EQ(h, (std::vector<std::string>{"A=1/1", "B=2/0", "=/1", "=/1", "C=3/1"}));
    EXPECT_EQ(p, (std::vector<std::string>{"k=/1", "=v/1"}));
}

/* The literal mark of a header lives in memory only: the file form is that of a plain header, and no file can
 * set it. */
TEST(RequestJson, TheLiteralMarkIsNeitherWrittenNorRead)
{
    Req plain, literal;
    vesk_request_add_header(plain.r, "Cookie", "x={{t}}", 1);
    vesk_request_add_literal_header(literal.r, "Cookie", "x={{t}}");
    // Both requests must be written identically, so the literal mark leaves no trace in the text.
    char *a = vesk_request_to_json_string(plain.r), *b = vesk_request_to_json_string(literal.r);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(a, b);
    free(a);
    free(b);
    // A "literal" member in the input is ignored, so the header reads back unmarked.
    Req read(vesk_request_from_json_string("{\"headers\":[{\"name\":\"A\",\"value\":\"{{t}}\",\"literal\":1}]}"));
    ASSERT_NE(read.r, nullptr);
    ASSERT_EQ(read->headers->nb_items, 1u);
    EXPECT_EQ(((const VESK_HEADER *)read->headers->start->ptr)->literal, 0);
}

TEST(RequestJson, KeysMatchWithoutRegardToCaseAndUnknownOnesAreIgnored)
{
    // Keys match in any letter case and the unknown "extra" object is skipped. The method text is
    // kept as written, "post" staying lower case.
    Req r(vesk_request_from_json_string("{\"METHOD\":\"post\",\"Url\":\"u\",\"Timeout_MS\":9,\"Proxy_Override\":"
                                        "\"socks5://p:1\",\"extra\":{\"x\":1},\"Body\":\"b\"}"));
    ASSERT_NE(r.r, nullptr);
    EXPECT_STREQ(r->method, "post");
    EXPECT_EQ(text(r->url), "u");
    EXPECT_EQ(r->timeout_ms, 9);
    EXPECT_STREQ(r->proxy_override, "socks5://p:1");
    EXPECT_EQ(text(r->body), "b");
}

TEST(RequestJson, WrongTypesAndBadTextsGiveDefaultsOrNull)
{
    // Wrong types fall back: method to "GET", url and texts to null, and a headers object to an
    // empty list.
    Req r(vesk_request_from_json_string(
        "{\"method\":5,\"url\":7,\"headers\":{},\"body\":1,\"user_agent\":[\"x\"],\"proxy_override\":0}"));
    ASSERT_NE(r.r, nullptr);
    EXPECT_STREQ(r->method, "GET");
    EXPECT_EQ(r->url, nullptr);
    EXPECT_EQ(r->headers->nb_items, 0u);
    EXPECT_EQ(r->body, nullptr);
    EXPECT_EQ(r->user_agent, nullptr);
    EXPECT_EQ(r->proxy_override, nullptr);

    // Input that is empty, truncated, not JSON, or JSON whose top level is not an object gives
    // null, as do null arguments to all four entry points.
    for (const char *bad : {"", "{", "not json", "[1,2]", "\"text\"", "42", "null"})
        EXPECT_EQ(vesk_request_from_json_string(bad), nullptr) << bad;
    EXPECT_EQ(vesk_request_from_json_string(nullptr), nullptr);
    EXPECT_EQ(vesk_request_from_json(nullptr), nullptr);
    EXPECT_EQ(vesk_request_to_json_string(nullptr), nullptr);
    EXPECT_EQ(vesk_request_to_json(nullptr), nullptr);
}

TEST(RequestJson, TextsNeedingEscapesSurviveTheRoundTrip)
{
    Req a;
    a->method = strdup("PATCH");
    a->url = char_to_kstr("http://h/p?q=\"x\"");
    // Quotes, backslashes, CR, LF, tab, a control byte and multi-byte sequences must all come back
    // byte for byte after escaping.
    a->body = char_to_kstr("{\"k\":\"line1\\nline2\"}\r\n\ttab \xc3\xa9 \x01");
    a->pre_script = char_to_kstr("vx.log(\"a\\\\b\");\n// \xe2\x82\xac");
    vesk_request_add_header(a.r, "X-Q", "a\"b\\c", 1);
    Req b(vesk_request_from_json_string(to_json(a.r).c_str()));
    ASSERT_NE(b.r, nullptr);
    EXPECT_STREQ(b->method, "PATCH");
    EXPECT_EQ(text(b->url), text(a->url));
    EXPECT_EQ(text(b->body), text(a->body));
    EXPECT_EQ(text(b->pre_script), text(a->pre_script));
    EXPECT_STREQ(((VESK_HEADER *)b->headers->start->ptr)->value, "a\"b\\c");
}

} // namespace
