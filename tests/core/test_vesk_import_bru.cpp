/* The ".bru" block reader, the shared import-file reader and the Bruno file, folder and environment importers,
 * on files laid out as the source program writes them (checked against its own parser where it helps), and on
 * broken, empty, binary and oversized input. */
#include <gtest/gtest.h>

#include <cjson/cJSON.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "k_list.h"
#include "collection_text.h"
#include "import_check.h"
#include "log_capture.h"
#include "run_capture.h"
#include "test_env.h"
#include "vesk_import.h"

namespace {

using vt::text_of;
using vt::tree_of;

// Lists each header as name=value, with a leading ~ when it is disabled. This is the notation of
// the .bru text and of the node script's output, so the lists compare directly.
std::vector<std::string> headers_of(const VESK_REQUEST *r)
{
    std::vector<std::string> out;
    for (LIST_NODE *n = r->headers->start; n; n = n->next) {
        auto *h = static_cast<VESK_HEADER *>(n->ptr);
        out.push_back(std::string(h->enabled ? "" : "~") + h->name + "=" + h->value);
    }
    return out;
}

// Same notation as headers_of, applied to the request's parameter list.
std::vector<std::string> params_of(const VESK_REQUEST *r)
{
    std::vector<std::string> out;
    for (LIST_NODE *n = r->params->start; n; n = n->next) {
        auto *p = static_cast<VESK_PARAM *>(n->ptr);
        out.push_back(std::string(p->enabled ? "" : "~") + p->key + "=" + p->value);
    }
    return out;
}

// Owns a fresh request and the name the parser may allocate, and frees both on destruction. parse
// returns vesk_import_parse_bru's result code unchanged.
struct Req {
    VESK_REQUEST *r = vesk_request_new();
    char *name = nullptr;
    ~Req()
    {
        vesk_request_free(&r);
        free(name);
    }
    int parse(const std::string &text) { return vesk_import_parse_bru(text.c_str(), r, &name); }
    std::string url() const { return text_of(r->url); }
    std::string body() const { return text_of(r->body); }
    std::vector<std::string> headers() const { return headers_of(r); }
    std::vector<std::string> params() const { return params_of(r); }
};

// A full request file: a method block with a query in the url, a query block with a disabled
// entry, and headers whose values include a colon and an empty string. It also has basic
// credentials whose password holds a colon, an indented JSON body with nested braces and a blank
// line, and a script block with braces of its own.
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

// Inserts a CR before each LF, turning LF line endings into CRLF.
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
    // The same file is checked in both line-ending forms, and both must give identical results.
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
    // Each case names the rule it pins. Fields are compared as text, with an empty string meaning
    // unset, and headers0 is only the first header. The cases show that a header key of 255
    // characters is kept while one of 256 is ignored, and that a bearer token becomes an
    // Authorization header. Form fields are percent-encoded, placeholders excepted, and a body
    // mode with no matching block sends nothing.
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
        /* The method block's body mode picks the block that is sent; blocks of other kinds are left-overs. */
        {"mode none sends no left-over", "post {\n  url: u\n  body: none\n}\nbody:json {\n  {\"a\": 1}\n}\n", "u",
         "POST", "", "", VESK_BODY_NONE},
        {"mode text ignores a json left-over",
         "body:json {\n  1\n}\nbody:text {\n  t\n}\nput {\n  url: u\n  body: text\n}\nbody:json {\n  2\n}\n", "u",
         "PUT", "t", "", VESK_BODY_RAW},
        {"mode json, several json blocks", "post {\n  url: u\n  body: json\n}\nbody:json {\n  1\n}\n"
         "body:text {\n  t\n}\nbody:json {\n  2\n}\n", "u", "POST", "1\n2", "", VESK_BODY_JSON},
        {"mode form", "post {\n  url: u\n  body: formUrlEncoded\n}\nbody:text {\n  t\n}\n"
         "body:form-urlencoded {\n  a: 1\n}\n", "u", "POST", "a=1", "", VESK_BODY_FORM},
        {"mode whose block is missing", "post {\n  url: u\n  body: text\n}\nbody:json {\n  1\n}\n", "u", "POST", "",
         "", VESK_BODY_NONE},
        {"mode of a kind not read", "post {\n  url: u\n  body: xml\n}\nbody:xml {\n  <a/>\n}\nbody:json {\n  1\n}\n",
         "u", "POST", "", "", VESK_BODY_NONE},
        {"form encoded, disabled skipped, placeholders kept",
         "body:form-urlencoded {\n  a b: x&y=z+%\n  ~off: 1\n  t: {{tok}}/é\n}\n", "", "",
         "a%20b=x%26y%3Dz%2B%25&t={{tok}}%2F%C3%A9", "", VESK_BODY_FORM},
        {"line without colon ignored", "headers {\n  nonsense\n  A: 1\n}\n", "", "", "", "A=1", VESK_BODY_NONE},
        {"brace at start is no block", "{\n  url: a\n}\n", "", "", "", "", VESK_BODY_NONE},
    };
    // Every case must parse with 0; the differences show only in the resulting request.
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
        // A linear congruential step with a fixed seed gives the same 64 KiB of bytes on every
        // run.
        v = v * 1103515245u + 12345u;
        binary += (char)(v >> 16);
    }
    const std::string inputs[] = {
        "", "}", "get {", "get {\n  url: a", std::string(kUsers).substr(0, 300), "body:json {\n  {\n", binary,
        std::string(200000, '{'), "headers {\n  ~\n  ~:\n  :\n}\n",
    };
    // Every input, however broken, must parse with 0 and no crash.
    for (const std::string &in : inputs) {
        Req q;
        EXPECT_EQ(q.parse(in), 0);
    }
    Req truncated;
    // A text that ends inside a body block keeps what was read: the url and the partial body.
    ASSERT_EQ(truncated.parse("get {\n  url: http://a/\n}\nbody:json {\n  {\"a\": 1"), 0);
    EXPECT_EQ(truncated.url(), "http://a/");
    EXPECT_EQ(truncated.body(), "{\"a\": 1");
    // A null text or a null request is refused with -1.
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
        // size starts at 7, so a refusal that leaves it untouched fails the check against 0.
        size_t size = 7;
        char *text = vesk_import_load_file(path.c_str(), &size);
        EXPECT_EQ(text != nullptr, c.ok) << c.what;
        EXPECT_EQ(size, c.ok ? c.size : 0) << c.what;
        if (text) {
            // The returned text is NUL-terminated one past the file's last byte.
            EXPECT_EQ(text[c.size], 0) << c.what;
        }
        free(text);
    }
    EXPECT_EQ(vesk_import_load_file(dir.file("missing").c_str(), nullptr), nullptr);
    // A directory is refused like a missing file.
    EXPECT_EQ(vesk_import_load_file(dir.path().c_str(), nullptr), nullptr);
    /* A FIFO is refused at once instead of waiting for a writer that never comes. */
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    EXPECT_EQ(vesk_import_load_file(dir.file("fifo").c_str(), nullptr), nullptr);
    EXPECT_EQ(vesk_import_load_file(nullptr, nullptr), nullptr);
}

/* The source program's own .bru reader (npm package, scripts/npm.d) writes each case as a .bru file and reads it
 * back; our reader must find the same request in the same text. */
const char *const kOracleScript = R"JS(
const lang = require(process.argv[1]);
const input = JSON.parse(require('fs').readFileSync(0, 'utf8'));
const kv = (p) => (p.enabled === false ? '~' : '') + p.name + '=' + p.value;
const out = input.map((x) => {
  const bru = typeof x === 'string' ? x : lang.jsonToBruV2(x);
  const j = lang.bruToJsonV2(bru);
  const http = j.http || {}, auth = j.auth || {}, b = j.body || {};
  const query = (j.params || []).filter((p) => p.type === 'query');
  const headers = (j.headers || []).map(kv);
  if (auth.bearer && auth.bearer.token !== undefined) headers.push('Authorization=Bearer ' + auth.bearer.token);
  let body_type = 'none', body = '', form = [];
  const mode = http.body;
  const sent = (kind) => mode === undefined || mode === kind;
  if (b.json !== undefined && sent('json')) { body_type = 'json'; body = b.json; }
  else if (b.text !== undefined && sent('text')) { body_type = 'text'; body = b.text; }
  else if (b.formUrlEncoded && b.formUrlEncoded.length && sent('formUrlEncoded')) {
    body_type = 'form';
    form = b.formUrlEncoded.filter((f) => f.enabled !== false).map((f) => [f.name, f.value]);
  }
  return { bru, name: (j.meta && j.meta.name) || '', method: http.method ? http.method.toUpperCase() : '',
           url: query.length ? (http.url || '').split('?')[0] : (http.url || ''), headers,
           params: query.map(kv), body_type, body, form,
           user: auth.basic ? auth.basic.username : null, pass: auth.basic ? auth.basic.password : null };
});
process.stdout.write(JSON.stringify(out));
)JS";

const char *const kOracleCases = R"JSON([
 {"meta": {"name": "Users", "type": "http", "seq": 1},
  "http": {"method": "post", "url": "{{host}}/users?page=2&debug=1", "body": "json", "auth": "basic"},
  "params": [{"name": "page", "value": "2", "enabled": true, "type": "query"},
             {"name": "debug", "value": "1", "enabled": false, "type": "query"}],
  "headers": [{"name": "Accept", "value": "application/json", "enabled": true},
              {"name": "X-Trace", "value": "a:b", "enabled": false},
              {"name": "X-Empty", "value": "", "enabled": true}],
  "auth": {"basic": {"username": "ann", "password": "s3cr:et {x}"}},
  "body": {"json": "{\n  \"user\": {\n    \"name\": \"Ann\"\n  },\n\n  \"tags\": [\"}\"]\n}"}},
 {"meta": {"name": "Quoted keys and long values", "type": "http", "seq": 2},
  "http": {"method": "put", "url": "https://api.test/items/{{id}}", "body": "formUrlEncoded", "auth": "bearer"},
  "headers": [{"name": "X Spaced", "value": "1", "enabled": true},
              {"name": "a:b", "value": "c:d", "enabled": true},
              {"name": "q\"t{", "value": "v", "enabled": false}],
  "auth": {"bearer": {"token": "@TOKEN@"}},
  "body": {"formUrlEncoded": [{"name": "a b", "value": "x&y=z", "enabled": true},
                              {"name": "off", "value": "1", "enabled": false},
                              {"name": "multi", "value": "line 1\n  line 2: }\nline 3", "enabled": true}]}},
 {"meta": {"name": "Text", "type": "http", "seq": 3},
  "http": {"method": "patch", "url": "http://127.0.0.1:8080/p?x=1", "body": "text"},
  "body": {"text": "first\n}\n  }\n\n@LONG@"}},
 {"meta": {"name": "Delete", "type": "http", "seq": 4}, "http": {"method": "delete", "url": "http://h/d"}},
 {"meta": {"name": "Mode none with left-overs", "type": "http", "seq": 7},
  "http": {"method": "post", "url": "http://h/n", "body": "none"}, "body": {"json": "{\"a\": 1}", "text": "left"}},
 {"meta": {"name": "Mode text with a json left-over", "type": "http", "seq": 8},
  "http": {"method": "put", "url": "http://h/t", "body": "text"}, "body": {"json": "{}", "text": "sent"}},
 {"meta": {"name": "Mode xml", "type": "http", "seq": 9},
  "http": {"method": "post", "url": "http://h/x", "body": "xml"}, "body": {"xml": "<a/>", "json": "{}"}},
 {"meta": {"name": "Head", "type": "http", "seq": 5}, "http": {"method": "head", "url": "http://h/h"}},
 {"meta": {"name": "Options", "type": "http", "seq": 6}, "http": {"method": "options", "url": ""}},
 "meta {\r\n  name: Crlf\r\n}\r\n\r\nget {\r\n  url: http://x/?a=1\r\n}\r\n\r\nheaders {\r\n  A: 1\r\n  ~B: 2\r\n}\r\n\r\ndocs {\r\n  # t {\r\n}\r\n",
 "meta {\n  name: Blocks we do not read\n}\n\nget {\n  url: http://x/\n}\n\nscript:pre-request {\n  if (a) {\n  }\n}\n\nvars:pre-request {\n  url: nope\n}\n\ntests {\n  test('x', function() {\n  });\n}\n\nauth:bearer {\n  token: abc\n}\n"
])JSON";

// Each search resumes after the inserted text, so a replacement that contains the pattern is not
// rescanned.
std::string replace_all(std::string s, const std::string &from, const std::string &to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// The script emits only strings in these arrays, so each element's valuestring is taken directly.
std::vector<std::string> strings_of(const cJSON *array)
{
    std::vector<std::string> out;
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(item, array) out.push_back(item->valuestring);
    return out;
}

TEST(ImportBru, SameRequestAsTheSourceProgramsOwnReader)
{
    std::string cases = replace_all(kOracleCases, "@TOKEN@", std::string(5000, 't'));
    cases = replace_all(cases, "@LONG@", std::string(10000, 'x'));
    std::string output;
    // The script runs under node with the package path as its argument. It reads the cases from
    // standard input and prints the expected requests as JSON.
    ASSERT_EQ(vt::run_capture({"node", "-e", kOracleScript, std::string(VESK_NODE_DIR) + "/node_modules/@usebruno/lang"},
                              cases, &output),
              0)
        << "node and the .bru package (scripts/npm.d) are needed";
    cJSON *root = cJSON_Parse(output.c_str());
    ASSERT_TRUE(cJSON_IsArray(root)) << output;
    // One result per case, in input order.
    ASSERT_EQ(cJSON_GetArraySize(root), 11);
    const cJSON *want = nullptr;
    cJSON_ArrayForEach(want, root)
    {
        auto str = [&](const char *key) {
            const cJSON *v = cJSON_GetObjectItemCaseSensitive(want, key);
            return cJSON_IsString(v) ? std::string(v->valuestring) : std::string();
        };
        const std::string bru = str("bru"), what = str("name");
        Req q;
        ASSERT_EQ(q.parse(bru), 0) << what;
        EXPECT_EQ(q.name ? q.name : "", what) << bru;
        EXPECT_EQ(q.r->method ? q.r->method : "", str("method")) << what;
        EXPECT_EQ(q.url(), str("url")) << what;
        EXPECT_EQ(q.headers(), strings_of(cJSON_GetObjectItemCaseSensitive(want, "headers"))) << what;
        EXPECT_EQ(q.params(), strings_of(cJSON_GetObjectItemCaseSensitive(want, "params"))) << what;
        const std::string type = str("body_type");
        // Maps the script's body type names onto the enum; "text" is a raw body.
        const int want_type = type == "json"   ? VESK_BODY_JSON
                              : type == "text" ? VESK_BODY_RAW
                              : type == "form" ? VESK_BODY_FORM
                                               : VESK_BODY_NONE;
        EXPECT_EQ(q.r->body_type, want_type) << what;
        // For form bodies the expected text is built with vesk_import_form_append from the enabled
        // name/value pairs. Both sides then use the importer's own encoding, and only the choice
        // and order of fields are compared.
        if (want_type == VESK_BODY_FORM) {
            K_STR *form = nullptr;
            const cJSON *field = nullptr;
            cJSON_ArrayForEach(field, cJSON_GetObjectItemCaseSensitive(want, "form"))
            {
                ASSERT_EQ(vesk_import_form_append(&form, cJSON_GetArrayItem(field, 0)->valuestring,
                                                  cJSON_GetArrayItem(field, 1)->valuestring),
                          0);
            }
            EXPECT_EQ(q.body(), text_of(form)) << what;
            free_kstr_nolog(&form);
        } else {
            EXPECT_EQ(q.body(), str("body")) << what;
        }
        const cJSON *user = cJSON_GetObjectItemCaseSensitive(want, "user");
        // Basic authentication is expected exactly when the script reports a user string.
        EXPECT_EQ(q.r->auth_type, cJSON_IsString(user) ? VESK_AUTH_BASIC : VESK_AUTH_NONE) << what;
        if (cJSON_IsString(user)) {
            EXPECT_STREQ(q.r->auth_basic_user, user->valuestring) << what;
            EXPECT_STREQ(q.r->auth_basic_pass, str("pass").c_str()) << what;
        }
    }
    cJSON_Delete(root);
}

/* ---- importers of files, folders and environments ---- */

struct Coll {
    VESK_COLLECTION *c = nullptr;
    ~Coll() { vesk_collection_free(&c); }
};

// A minimal request file whose meta name and url are both the url, so trees show each request by
// its url.
std::string get_bru(const std::string &url)
{
    return "meta {\n  name: " + url + "\n}\n\nget {\n  url: " + url + "\n}\n";
}

TEST(ImportBruno, OneFileBecomesACollectionWithFolderDefault)
{
    vt::TempDir dir;
    // A file's meta name names the collection, and without one the collection is "Bruno Import".
    // Either way the single request sits in a folder named default.
    struct Case {
        const char *what;
        std::string text;
        std::string tree;
    } cases[] = {
        {"meta name names the collection", kUsers, "Users:default{{{host}}/users}"},
        {"no meta name", "get {\n  url: http://x/\n}\n", "Bruno Import:default{http://x/}"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(vt::write_file(dir.file("r.bru"), c.text));
        Coll got;
        ASSERT_EQ(vesk_import_bruno(dir.file("r.bru").c_str(), &got.c), 0) << c.what;
        EXPECT_EQ(tree_of(got.c), c.tree) << c.what;
    }
}

/* A text without a method block is no request: imported, it would be one without a URL, reported as a success. */
TEST(ImportBruno, TextWithoutAMethodBlockIsRefusedNamingTheFile)
{
    vt::TempDir dir;
    const char *const texts[] = {
        "just some text\n",
        "meta {\n  name: Users\n  seq: 1\n}\n",
        "{\"info\": {\"name\": \"not bru\"}, \"item\": []}\n",
        "headers {\n  Accept: */*\n}\nbody:json {\n  {}\n}\n",
    };
    for (const char *text : texts) {
        ASSERT_TRUE(vt::write_file(dir.file("r.bru"), text));
        vt::LogCapture log(ERR);
        Coll got;
        EXPECT_EQ(vesk_import_bruno(dir.file("r.bru").c_str(), &got.c), -1) << text;
        EXPECT_EQ(got.c, nullptr) << text;
        // The reason names the file, and the same text is both the last error and the body of the
        // logged line.
        const std::string reason =
            dir.file("r.bru") + " is not a .bru request: it has no method block (get, post, put ...)";
        EXPECT_EQ(vesk_import_last_error(), reason) << text;
        EXPECT_TRUE(log.contains("vesk_import_bruno: " + reason)) << log.text();
    }
}

/* The source program sends the query in the URL whatever the method; a body-less POST, PUT or PATCH whose query
 * became parameters would send it as a form body instead. */
TEST(ImportBru, QueryOfABodylessPostStaysInTheUrl)
{
    const std::string query = "params:query {\n  page: 2\n  ~debug: 1\n  q: 3\n}\n";
    // The query block holds page, a disabled debug and q. For body-less POST, PUT and PATCH, the
    // enabled entries stay in the url or are added to it before any #fragment, and only the
    // disabled one remains a parameter. For the other cases the url loses its query, and all three
    // become parameters.
    struct Case {
        const char *what;
        std::string method_block;
        std::string url;
        std::vector<std::string> params;
    } cases[] = {
        {"post, body none", "post {\n  url: http://h/u?page=2&q=3#top\n  body: none\n}\n",
         "http://h/u?page=2&q=3#top", {"~debug=1"}},
        /* Entries the URL lacks are added to it; the disabled one stays listed, unsent. */
        {"put without a body line", "put {\n  url: http://h/u#top\n}\n", "http://h/u?page=2&q=3#top",
         {"~debug=1"}},
        {"patch, body none", "patch {\n  url: http://h/u?page=2\n  body: none\n}\n", "http://h/u?page=2&q=3",
         {"~debug=1"}},
        /* With a body, or for a method without one, the engine puts the parameters into the URL itself. */
        {"post with a json body", "post {\n  url: http://h/u?page=2\n  body: json\n}\nbody:json {\n  {}\n}\n",
         "http://h/u", {"page=2", "~debug=1", "q=3"}},
        {"get", "get {\n  url: http://h/u?page=2\n  body: none\n}\n", "http://h/u",
         {"page=2", "~debug=1", "q=3"}},
    };
    for (const Case &c : cases) {
        Req q;
        ASSERT_EQ(q.parse(c.method_block + query), 0) << c.what;
        EXPECT_EQ(q.url(), c.url) << c.what;
        EXPECT_EQ(q.params(), c.params) << c.what;
        /* What is sent: no parameter as a form field, and each enabled entry once. */
        vt::expect_query_sent_once(q.r, "page=2", "debug", c.what);
    }
}

TEST(ImportBruno, FolderTreeNestedSkippingSettingsLinksAndBrokenFiles)
{
    vt::TempDir tmp;
    const std::string root = tmp.file("My API");
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    // ".git" and the top "environments" folder must not appear among the imported folders.
    for (const char *d : {"/users", "/users/admin", "/users/environments", "/empty", "/.git", "/environments"})
        ASSERT_EQ(mkdir((root + d).c_str(), 0700), 0);
    const std::pair<std::string, std::string> files[] = {
        {"/b.bru", get_bru("http://h/b")},
        {"/a.bru", get_bru("http://h/a")},
        {"/collection.bru", "meta {\n  name: settings\n}\n"},
        {"/readme.md", get_bru("http://h/not-bru")},
        {"/.hidden.bru", get_bru("http://h/hidden")},
        {"/users/folder.bru", "meta {\n  name: Users\n  seq: 1\n}\n"},
        {"/users/List.BRU", get_bru("http://h/users")},
        {"/users/cut.bru", "get {\n  url: http://h/cut\n"},
        {"/users/binary.bru", std::string("get {\0\x01\x02}\n", 10)},
        {"/users/empty.bru", ""},
        {"/users/huge.bru", get_bru("http://h/huge") + std::string(VESK_IMPORT_MAX_FILE, ' ')},
        {"/users/admin/x.bru", get_bru("http://h/admin")},
        {"/environments/dev.bru", "vars {\n  host: x\n}\n"},
        {"/environments/prod.bru", get_bru("http://h/env-is-no-request")},
        /* Only the collection's own "environments" folder holds environments; a deeper one is a request folder. */
        {"/users/environments/list.bru", get_bru("http://h/users/environments")},
    };
    for (const auto &[name, text] : files)
        ASSERT_TRUE(vt::write_file(root + name, text));
    /* Links back up the tree (a loop that would never end if followed) and out of it are not followed. */
    ASSERT_EQ(symlink("..", (root + "/users/up").c_str()), 0);
    ASSERT_EQ(symlink(root.c_str(), (root + "/users/admin/root").c_str()), 0);
    ASSERT_EQ(symlink("/etc", (root + "/outside").c_str()), 0);
    ASSERT_EQ(symlink((root + "/a.bru").c_str(), (root + "/link.bru").c_str()), 0);
    // A FIFO with a .bru name must be skipped rather than waited on.
    ASSERT_EQ(mkfifo((root + "/fifo.bru").c_str(), 0600), 0);

    vt::LogCapture log(WARNING);
    // A trailing slash on the path must give the same tree.
    for (const std::string &path : {root, root + "/"}) {
        Coll got;
        // Expected: files sorted by name and the empty folder kept, with List.BRU taken despite
        // its upper-case extension. The hidden file, the linked file, the FIFO, settings files and
        // non-.bru files are left out, and the collection is named after its folder.
        ASSERT_EQ(vesk_import_bruno_dir(path.c_str(), &got.c), 0);
        /* The files under environments/ are environments, never requests. */
        EXPECT_EQ(tree_of(got.c), "My API:default{http://h/a,http://h/b,empty{},"
                                  "users{http://h/users,admin{http://h/admin},environments{http://h/users/environments}}}");
    }
    // The size is the request text plus VESK_IMPORT_MAX_FILE spaces, one past what is allowed.
    const std::string too_large = "huge.bru: too large: " + std::to_string(get_bru("http://h/huge").size() +
                                                                           VESK_IMPORT_MAX_FILE) +
                                  " bytes, the limit is 1 MiB (1048576 bytes)";
    // Each skipped file gets its own warning with the reason it was skipped.
    for (const std::string &skipped : {std::string("cut.bru: ends inside a block"),
                                       std::string("binary.bru: holds binary data"),
                                       std::string("empty.bru: cannot read"), too_large})
        EXPECT_TRUE(log.contains(skipped)) << skipped << "\n" << log.text();
}

/* A folder that yields no request is refused with what it holds instead of an empty collection. */
TEST(ImportBruno, FolderWithoutRequestsIsRefusedWithWhatWasFound)
{
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> files; /* a name ending in "/" is a folder */
        const char *found;
    } cases[] = {
        {"empty folder", {}, "the folder holds no .bru files"},
        {"other files and empty subfolders", {{"readme.md", "x"}, {"sub/", ""}, {"sub/deeper/", ""}},
         "the folder holds no .bru files"},
        {"settings and environments only",
         {{"collection.bru", "meta {\n}\n"}, {"sub/", ""}, {"sub/folder.bru", "meta {\n}\n"},
          {"environments/", ""}, {"environments/dev.bru", "vars {\n  a: 1\n}\n"}},
         "it holds only folder, collection and environment settings"},
        {"unreadable .bru files only", {{"a.bru", ""}, {"sub/", ""}, {"sub/b.bru", "get {\n  url: x\n"}},
         "none of its 2 .bru files could be read"},
        {"a YAML collection", {{"opencollection.yml", "info:\n  name: Y\n"}, {"r.yml", "http:\n  url: x\n"}},
         "it looks like a Bruno YAML collection, which this import does not read"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each layout must be refused, with its found text as the explanation. The YAML case is
        // recognised from its files and named as a kind this import does not read.
        vt::expect_no_requests(vesk_import_bruno_dir, "vesk_import_bruno_dir", c.files, c.found);
    }
}

/* A picked folder is read one way by the command line and the import window: which folders are collections, and
 * that a collection's environments never become requests. */
TEST(ImportBruno, PickedFolderIsOneCollectionOrOnePerSubfolder)
{
    const std::string env = "vars {\n  host: http://dev\n}\n";
    // A picked folder with bruno.json, or with requests of its own, is one collection named after
    // itself. When its subfolders hold bruno.json, each such subfolder becomes a collection named
    // after it, and other entries are ignored.
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> files; /* a name ending in "/" is a folder */
        std::vector<std::string> trees;                         /* empty: refused */
    } cases[] = {
        {"a collection with requests in folders only",
         {{"bruno.json", "{}"}, {"environments/", ""}, {"environments/dev.bru", env}, {"users/", ""},
          {"users/u.bru", get_bru("http://h/u")}},
         {"pick:default{users{http://h/u}}"}},
        {"request files directly", {{"a.bru", get_bru("http://h/a")}, {"environments/", ""},
          {"environments/dev.bru", env}}, {"pick:default{http://h/a}"}},
        {"a folder of collections, each with environments",
         {{"one/", ""}, {"one/bruno.json", "{}"}, {"one/environments/", ""}, {"one/environments/dev.bru", env},
          {"one/r.bru", get_bru("http://h/1")}, {"two/", ""}, {"two/bruno.json", "{}"}, {"two/f/", ""},
          {"two/f/r.bru", get_bru("http://h/2")}, {"empty/", ""}, {"notes.txt", "x"}},
         {"one:default{http://h/1}", "two:default{f{http://h/2}}"}},
        {"capital extensions only at the top: taken whole when no subfolder is a collection",
         {{"A.BRU", get_bru("http://h/A")}, {"sub/", ""}}, {"pick:default{http://h/A,sub{}}"}},
        {"nothing to import", {{"readme.md", "x"}, {"sub/", ""}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        vt::TempDir tmp;
        const std::string root = tmp.file("pick");
        ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
        ASSERT_TRUE(vt::write_tree(root, c.files));
        VESK_COLLECTION **got = nullptr;
        int count = -1;
        const int rc = vesk_import_bruno_folder(root.c_str(), &got, &count);
        std::vector<std::string> trees;
        // The caller owns each returned collection and the array itself, so both are freed here.
        for (int i = 0; i < count; i++) {
            trees.push_back(tree_of(got[i]));
            vesk_collection_free(&got[i]);
        }
        free(got);
        EXPECT_EQ(rc, c.trees.empty() ? -1 : 0);
        EXPECT_EQ(trees, c.trees);
        // On refusal the last error names the picked folder; on success it is reset to the empty
        // string.
        if (c.trees.empty())
            EXPECT_EQ(vesk_import_last_error(),
                      "no requests found in " + root + ": the folder holds no .bru files");
        else
            EXPECT_STREQ(vesk_import_last_error(), "");
    }
    VESK_COLLECTION **got = nullptr;
    int count = 0;
    // A missing folder and a null path both fail and leave the outputs null and 0.
    EXPECT_EQ(vesk_import_bruno_folder("/nonexistent/folder", &got, &count), -1);
    EXPECT_EQ(vesk_import_bruno_folder(nullptr, &got, &count), -1);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(count, 0);
}

TEST(ImportBruno, DeepTreeStopsWhereTheCollectionFileStops)
{
    vt::TempDir tmp;
    std::string path = tmp.path();
    for (int level = 1; level <= VESK_IMPORT_MAX_DEPTH + 5; level++) {
        path += "/d";
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        ASSERT_TRUE(vt::write_file(path + "/r.bru", get_bru("http://h/" + std::to_string(level))));
    }
    vt::LogCapture log(WARNING);
    Coll got;
    ASSERT_EQ(vesk_import_bruno_dir(tmp.path().c_str(), &got.c), 0);
    // f starts at the collection's first folder, the folder for the picked path itself. Each step
    // down is one level of d, so the deepest kept folder is level VESK_IMPORT_MAX_DEPTH, and its
    // request carries that number.
    int depth = 0;
    const VESK_FOLDER *f = static_cast<VESK_FOLDER *>(got.c->folders->start->ptr);
    while (f->subfolders->nb_items) {
        f = static_cast<VESK_FOLDER *>(f->subfolders->start->ptr);
        depth++;
    }
    EXPECT_EQ(depth, VESK_IMPORT_MAX_DEPTH);
    EXPECT_EQ(text_of(static_cast<VESK_REQUEST *>(f->requests->start->ptr)->url),
              "http://h/" + std::to_string(VESK_IMPORT_MAX_DEPTH));
    // The levels below the limit are dropped with a warning.
    EXPECT_TRUE(log.contains("deeper than"));
    /* What was imported can be saved whole. */
    EXPECT_EQ(vesk_collection_save(got.c, tmp.file("c.json").c_str()), 0);
}

// The first environment has no name and one numeric variable, and the second item is not an
// object. Prod lists variables as objects: one disabled, one whose enabled is not a boolean, one
// with a numeric value and one without a name.
const char *const kEnvs = R"JSON({
  "environments": [
    {"variables": {"a": "1", "n": 2}},
    "not an object",
    {"name": "Prod", "variables": [
      {"name": "host", "value": "https://prod", "enabled": true},
      {"name": "off", "value": "x", "enabled": false},
      {"name": "odd", "value": "y", "enabled": "no"},
      {"name": "num", "value": 5},
      {"value": "nameless"}
    ]}
  ]
})JSON";

// Prints the name, then each of six fixed names that is set, in that fixed order, so the output
// does not depend on hash order.
std::string vars_of(VESK_ENV *env)
{
    std::string out = std::string(env->name) + ":";
    for (const char *name : {"a", "n", "host", "off", "odd", "num"})
        if (const char *v = vesk_env_get_var(env, name))
            out += std::string(" ") + name + "=" + v;
    return out;
}

TEST(ImportBrunoEnv, FirstOrAllEnvironments)
{
    vt::TempDir dir;
    // Expected: the unnamed environment becomes "Imported Environment" with only the string
    // variable a. Prod keeps host, drops off, keeps odd because only enabled false disables, and
    // keeps num with an empty value. The nameless entry is dropped, and non-object items are
    // skipped.
    struct Case {
        const char *what;
        std::string json;
        std::string first;              /* "" when the import fails */
        std::vector<std::string> all;   /* empty when it fails */
    } cases[] = {
        {"list of environments", kEnvs, "Imported Environment: a=1",
         {"Imported Environment: a=1", "Prod: host=https://prod odd=y num="}},
        {"one environment as the root", R"({"name": "Dev", "variables": [{"name": "host", "value": "h"}]})",
         "Dev: host=h", {"Dev: host=h"}},
        {"empty list", R"({"environments": []})", "", {}},
        {"list without objects", R"({"environments": [1, "x"]})", "", {}},
        {"environments not a list: the root", R"({"name": "R", "environments": {}})", "R:", {"R:"}},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(vt::write_file(dir.file("env.json"), c.json));
        VESK_ENV *env = nullptr;
        // The single import returns the first usable environment, and fails when there is none.
        EXPECT_EQ(vesk_import_bruno_env(dir.file("env.json").c_str(), &env), c.first.empty() ? -1 : 0) << c.what;
        EXPECT_EQ(env ? vars_of(env) : "", c.first) << c.what;
        vesk_env_free(&env);
        VESK_ENV **envs = nullptr;
        // count starts at -1 so a failure that does not reset it leaves the loop empty.
        int count = -1;
        EXPECT_EQ(vesk_import_bruno_env_all(dir.file("env.json").c_str(), &envs, &count), c.all.empty() ? -1 : 0)
            << c.what;
        std::vector<std::string> got;
        for (int i = 0; i < count; i++) {
            got.push_back(vars_of(envs[i]));
            vesk_env_free(&envs[i]);
        }
        free(envs);
        EXPECT_EQ(got, c.all) << c.what;
    }
}

/* Every importer here, fed what is not an export of its kind: -1, the result left empty, and a line saying why. */
TEST(ImportBrunoBadFiles, RefusedWithAReason)
{
    vt::TempDir dir;
    std::string binary;
    // A different seed from the parser test, and a NUL byte at offset 100, make sure the text is
    // seen as binary.
    unsigned v = 99;
    for (int i = 0; i < 4096; i++) {
        v = v * 1103515245u + 12345u;
        binary += (char)(v >> 16);
    }
    binary[100] = 0;
    const struct {
        const char *what;
        std::string content;    /* written to a file named what, except for "missing" */
        const char *bru_reason; /* NULL: the .bru reader takes it */
        const char *env_reason;
    } cases[] = {
        {"empty", "", "cannot read", "cannot read"},
        {"binary", binary, "holds binary data", "JSON parse error"},
        {"truncated", std::string(kUsers).substr(0, 200), "ends inside a block", "JSON parse error"},
        {"truncated json", std::string(kEnvs).substr(0, 120), "is not a .bru request", "JSON parse error"},
        {"oversized", std::string(kEnvs) + std::string(VESK_IMPORT_MAX_FILE, ' '), "too large", "too large"},
        {"missing", "", "cannot read", "cannot read"},
    };
    /* "cannot read" names the path after it, the other reasons stand after the path; too large gives the size and
     * the limit. */
    const std::string oversized_size = std::to_string(strlen(kEnvs) + VESK_IMPORT_MAX_FILE);
    // Builds the expected log line: "cannot read" puts the path after the reason, "too large" adds
    // the size and the limit, and a JSON parse error omits the path.
    auto line = [&](const std::string &who, const std::string &path, const std::string &reason) {
        if (reason == "cannot read")
            return who + ": cannot read " + path;
        if (reason == "too large")
            return who + ": " + path + " is too large: " + oversized_size + " bytes, the limit is 1 MiB (1048576 bytes)";
        return who + ": " + (reason == "JSON parse error" ? reason : path + " " + reason);
    };
    for (const auto &c : cases) {
        const std::string path = dir.file(c.what);
        if (std::string(c.what) != "missing") {
            ASSERT_TRUE(vt::write_file(path, c.content));
        }
        vt::LogCapture log(ERR);
        Coll coll;
        EXPECT_EQ(vesk_import_bruno(path.c_str(), &coll.c), c.bru_reason ? -1 : 0) << c.what;
        EXPECT_EQ(coll.c != nullptr, c.bru_reason == nullptr) << c.what;
        if (c.bru_reason) {
            EXPECT_TRUE(log.contains(line("vesk_import_bruno", path, c.bru_reason))) << c.what << "\n" << log.text();
        }
        vesk_collection_free(&coll.c);
        // The outputs are preset to a non-null marker that is never dereferenced, so the test can
        // see that a failure resets them to null.
        VESK_ENV *env = reinterpret_cast<VESK_ENV *>(1);
        EXPECT_EQ(vesk_import_bruno_env(path.c_str(), &env), -1) << c.what;
        EXPECT_EQ(env, nullptr) << c.what;
        VESK_ENV **envs = reinterpret_cast<VESK_ENV **>(1);
        int count = 7;
        EXPECT_EQ(vesk_import_bruno_env_all(path.c_str(), &envs, &count), -1) << c.what;
        EXPECT_EQ(envs, nullptr) << c.what;
        EXPECT_EQ(count, 0) << c.what;
        for (const char *who : {"vesk_import_bruno_env", "vesk_import_bruno_env_all"})
            EXPECT_TRUE(log.contains(line(who, path, c.env_reason))) << c.what << " " << who << "\n" << log.text();
        // The log is cleared so the folder check below sees only its own line.
        log.clear();
        coll.c = reinterpret_cast<VESK_COLLECTION *>(1);
        // Every case is a file or missing, so the folder importer cannot open it as a directory.
        EXPECT_EQ(vesk_import_bruno_dir(path.c_str(), &coll.c), -1) << c.what;
        EXPECT_EQ(coll.c, nullptr) << c.what;
        EXPECT_TRUE(log.contains("vesk_import_bruno_dir: cannot open dir " + path)) << c.what;
    }
    Coll coll;
    // Null arguments to any importer give -1.
    EXPECT_EQ(vesk_import_bruno(nullptr, &coll.c), -1);
    EXPECT_EQ(vesk_import_bruno(dir.path().c_str(), nullptr), -1);
    EXPECT_EQ(vesk_import_bruno_dir(nullptr, &coll.c), -1);
    EXPECT_EQ(vesk_import_bruno_env(nullptr, nullptr), -1);
    EXPECT_EQ(vesk_import_bruno_env_all(dir.path().c_str(), nullptr, nullptr), -1);
}

} // namespace
