/* Postman collection and environment importers: collections in both format versions read as Postman's own
 * collection library reads them, the item tree, query, body and authentication rules, environments, and
 * broken, empty, binary and oversized files. */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "k_base64.h"
#include "k_list.h"
#include "log_capture.h"
#include "run_capture.h"
#include "test_env.h"
#include "vesk_import.h"

namespace {

const std::string kData = VESK_SOURCE_DIR "/tests/core/data/postman/";

std::string text(const K_STR *s) { return s && s->data ? std::string(s->data, s->written) : ""; }

struct Collection {
    VESK_COLLECTION *c = nullptr;
    ~Collection() { vesk_collection_free(&c); }
};

struct Env {
    VESK_ENV *e = nullptr;
    ~Env() { vesk_env_free(&e); }
};

template <typename T> std::vector<T *> items(const LIST *list)
{
    std::vector<T *> out;
    for (LIST_NODE *n = list ? list->start : nullptr; n; n = n->next)
        out.push_back(static_cast<T *>(n->ptr));
    return out;
}

/* A request in one line: method, URL, parameters, headers ("~" marks disabled ones), body type and body, and
 * basic credentials when the request carries them as authentication. */
std::string describe(const VESK_REQUEST *r)
{
    std::string out = std::string(r->method ? r->method : "-") + " " + (r->url ? text(r->url) : "<none>");
    for (VESK_PARAM *p : items<VESK_PARAM>(r->params))
        out += std::string(" ?") + (p->enabled ? "" : "~") + p->key + "=" + p->value;
    for (VESK_HEADER *h : items<VESK_HEADER>(r->headers))
        out += std::string(" H") + (h->enabled ? "" : "~") + h->name + ": " + h->value;
    if (r->body_type != VESK_BODY_NONE || r->body)
        out += " B" + std::to_string(r->body_type) + ":" + text(r->body);
    if (r->auth_type != VESK_AUTH_NONE)
        out += " A" + std::to_string(r->auth_type) + ":" + (r->auth_basic_user ? r->auth_basic_user : "") + "/" +
               (r->auth_basic_pass ? r->auth_basic_pass : "");
    return out;
}

/* The folder tree as "name[request|request]{subfolder subfolder}" with the requests in short form. */
std::string outline(const VESK_FOLDER *f)
{
    std::string out = f->name;
    auto reqs = items<VESK_REQUEST>(f->requests);
    if (!reqs.empty()) {
        out += "[";
        for (size_t i = 0; i < reqs.size(); i++)
            out += (i ? "|" : "") + std::string(reqs[i]->method ? reqs[i]->method : "-") + " " +
                   (reqs[i]->url ? text(reqs[i]->url) : "<none>");
        out += "]";
    }
    auto subs = items<VESK_FOLDER>(f->subfolders);
    if (!subs.empty()) {
        out += "{";
        for (size_t i = 0; i < subs.size(); i++)
            out += (i ? " " : "") + outline(subs[i]);
        out += "}";
    }
    return out;
}

std::string outline(const VESK_COLLECTION *c)
{
    std::string out;
    for (VESK_FOLDER *f : items<VESK_FOLDER>(c->folders))
        out += (out.empty() ? "" : " ") + outline(f);
    return out;
}

/* Every request of the tree, depth first, each with the path of its folder. */
void walk(const VESK_FOLDER *f, const std::string &path, std::vector<std::pair<std::string, VESK_REQUEST *>> *out)
{
    for (VESK_REQUEST *r : items<VESK_REQUEST>(f->requests))
        out->emplace_back(path, r);
    for (VESK_FOLDER *s : items<VESK_FOLDER>(f->subfolders))
        walk(s, path + "/" + s->name, out);
}

std::vector<std::pair<std::string, VESK_REQUEST *>> requests(const VESK_COLLECTION *c)
{
    std::vector<std::pair<std::string, VESK_REQUEST *>> out;
    for (VESK_FOLDER *f : items<VESK_FOLDER>(c->folders))
        walk(f, f->name, &out);
    return out;
}

std::string percent_decode(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '%' && i + 2 < s.size() && isxdigit((unsigned char)s[i + 1]) &&
            isxdigit((unsigned char)s[i + 2])) {
            out += (char)std::stoi(s.substr(i + 1, 2), nullptr, 16);
            i += 2;
        } else {
            out += s[i] == '+' ? ' ' : s[i];
        }
    }
    return out;
}

std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find(sep, start);
        if (end == std::string::npos)
            end = s.size();
        out.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

/* What a request puts on the wire, in the oracle's terms: folder path, method, URL with the query that is sent,
 * headers that are sent, body as the fields mean it, and the credentials. */
std::string wire_line(const std::string &path, const VESK_REQUEST *r)
{
    std::string url = text(r->url);
    std::string base = url.substr(0, url.find_first_of("?#"));
    std::vector<std::string> query;
    size_t q = url.find('?');
    if (q != std::string::npos) {
        std::string raw = url.substr(q + 1);
        raw = raw.substr(0, raw.find('#'));
        if (!raw.empty())
            query = split(raw, '&');
    }
    for (VESK_PARAM *p : items<VESK_PARAM>(r->params))
        if (p->enabled)
            query.push_back(std::string(p->key) + "=" + p->value);
    std::string joined;
    for (const auto &piece : query)
        joined += (joined.empty() ? "" : "&") + piece;
    if (!joined.empty())
        base += "?" + joined;

    std::string headers, auth;
    for (VESK_HEADER *h : items<VESK_HEADER>(r->headers)) {
        if (!h->enabled)
            continue;
        std::string value = h->value;
        if (std::string(h->name) == "Authorization" && value.rfind("Bearer ", 0) == 0) {
            auth = "bearer:token=" + value.substr(7);
        } else if (std::string(h->name) == "Authorization" && value.rfind("Basic ", 0) == 0) {
            K_STR *coded = char_to_kstr(value.c_str() + 6);
            K_STR *plain = k_base64_decode(coded);
            std::string pair = text(plain);
            free_kstr_nolog(&coded);
            free_kstr_nolog(&plain);
            size_t colon = pair.find(':');
            auth = "basic:username=" + pair.substr(0, colon) + ",password=" + pair.substr(colon + 1);
        } else {
            headers += (headers.empty() ? "" : "|") + std::string(h->name) + ": " + value;
        }
    }
    if (r->auth_type == VESK_AUTH_BASIC)
        auth = std::string("basic:username=") + r->auth_basic_user + ",password=" + r->auth_basic_pass;

    std::string body;
    if (r->body_type == VESK_BODY_RAW || r->body_type == VESK_BODY_JSON)
        body = "raw:" + text(r->body);
    if (r->body_type == VESK_BODY_FORM) {
        body = "form:";
        std::string fields = text(r->body);
        bool first = true;
        for (const auto &field : split(fields, '&')) {
            size_t eq = field.find('=');
            body += (first ? "" : "&") + percent_decode(field.substr(0, eq)) + "=" +
                    percent_decode(field.substr(eq + 1));
            first = false;
        }
    }
    std::string line =
        path + "\t" + (r->method ? r->method : "GET") + "\t" + base + "\t" + headers + "\t" + body + "\t" + auth;
    /* One request per line, as the oracle writes them. */
    std::string escaped;
    for (char ch : line)
        escaped += ch == '\n' ? std::string("\\n") : std::string(1, ch);
    return escaped;
}

TEST(PostmanImport, RequestsMatchWhatPostmansOwnLibraryReads)
{
    for (const char *fixture : {"shop_v21.json", "legacy_v20.json", "converted_v21.json"}) {
        SCOPED_TRACE(fixture);
        Collection c;
        ASSERT_EQ(vesk_import_postman((kData + fixture).c_str(), &c.c), 0);
        std::vector<std::string> ours;
        for (const auto &[path, r] : requests(c.c))
            ours.push_back(wire_line(path, r));

        std::string out;
        ASSERT_EQ(vt::run_capture({"node", kData + "sdk_requests.js", VESK_NODE_DIR, kData + fixture}, "", &out), 0)
            << "node and the npm package postman-collection (scripts/npm.d) are needed";
        std::vector<std::string> theirs;
        for (std::string line : split(out, '\n'))
            if (!line.empty())
                theirs.push_back(line);
        std::sort(ours.begin(), ours.end());
        std::sort(theirs.begin(), theirs.end());
        EXPECT_EQ(ours, theirs);
    }
}

TEST(PostmanImport, VersionTwoOneCollectionInDetail)
{
    Collection c;
    ASSERT_EQ(vesk_import_postman((kData + "shop_v21.json").c_str(), &c.c), 0);
    EXPECT_STREQ(c.c->name, "Shop API");
    /* Top-level requests share one "default" folder, created where the first of them stood. */
    EXPECT_EQ(outline(c.c),
              "Catalog[GET {{base}}/products?page=2&sort=name%20asc#top]"
              "{Variants{Deep[GET {{base}}/products/{{id}}/variants/1]} Empty folder} "
              "default[HEAD {{base}}/ping|- {{base}}/health] "
              "Orders[POST {{base}}/orders|POST {{base}}/orders|POST {{base}}/login|POST {{base}}/upload|"
              "POST {{base}}/graphql|PUT {{base}}/blob|GET {{base}}/me]");

    auto all = requests(c.c);
    ASSERT_EQ(all.size(), 11u);
    std::vector<std::string> got;
    for (const auto &[path, r] : all)
        got.push_back(describe(r));
    const std::vector<std::string> want = {
        /* The query the raw URL carries is sent from there once; the disabled entry stays listed, unsent. */
        "GET {{base}}/products?page=2&sort=name%20asc#top ?~debug=true HAccept: application/json H~X-Debug: 1",
        "GET {{base}}/products/{{id}}/variants/1",
        "HEAD {{base}}/ping",
        /* A request given as its URL alone. */
        "- {{base}}/health",
        "POST {{base}}/orders HContent-Type: application/json HAuthorization: Bearer {{token}} B2:{\n  \"sku\": "
        "\"A-1\",\n  \"qty\": 2\n}",
        "POST {{base}}/orders B1:<order><sku>A-1</sku></order>",
        /* Form fields are encoded as a form body needs; the disabled field is left out; {{name}} stays. */
        "POST {{base}}/login HAuthorization: Basic YWxpY2U6czNjcj10Jjpw "
        "B3:a=1&b=&note=x%26y%3Dz%20%2B50%25%20caf%C3%A9&who={{user name}}",
        /* Form data, GraphQL and file bodies and API-key authentication bring nothing. */
        "POST {{base}}/upload",
        "POST {{base}}/graphql",
        "PUT {{base}}/blob",
        /* Credentials with {{name}} stay readable as basic authentication instead of a frozen header. */
        "GET {{base}}/me A2:{{user}}/{{pass}}",
    };
    EXPECT_EQ(got, want);
    for (const auto &[path, r] : all) {
        EXPECT_EQ(r->tls_verify, 1);
        EXPECT_EQ(r->follow_redirects, 1);
        EXPECT_EQ(r->max_redirects, 10);
    }
}

TEST(PostmanImport, VersionTwoZeroAuthenticationObjects)
{
    Collection c;
    ASSERT_EQ(vesk_import_postman((kData + "legacy_v20.json").c_str(), &c.c), 0);
    EXPECT_STREQ(c.c->name, "Legacy");
    std::vector<std::string> got;
    for (const auto &[path, r] : requests(c.c))
        got.push_back(path + ": " + describe(r));
    EXPECT_EQ(got, (std::vector<std::string>{
                       "default: GET http://127.0.0.1/v1/items?limit=5 HAccept: */* HAuthorization: Bearer abc.def.ghi",
                       "Admin: DELETE http://127.0.0.1/v1/items/7 HAuthorization: Basic cm9vdDp0b29y",
                       "Admin: PATCH http://127.0.0.1/v1/notes B1:plain words",
                   }));
}

Collection import_text(const vt::TempDir &dir, const std::string &json)
{
    const std::string path = dir.file("c.json");
    EXPECT_TRUE(vt::write_file(path, json));
    Collection c;
    EXPECT_EQ(vesk_import_postman(path.c_str(), &c.c), 0) << json;
    return c;
}

std::string req(const std::string &name, const std::string &request)
{
    return "{\"name\":\"" + name + "\",\"request\":" + request + "}";
}

std::string folder(const std::string &name, const std::string &items)
{
    return "{\"name\":\"" + name + "\",\"item\":[" + items + "]}";
}

TEST(PostmanImport, ItemTreeRules)
{
    const std::string a = req("a", "{\"url\":\"/a\"}"), b = req("b", "{\"url\":\"/b\"}");
    struct Case {
        std::string items;
        std::string outline;
    } cases[] = {
        {a + "," + b, "default[- /a|- /b]"},
        {folder("F", a) + "," + b + "," + folder("G", "") + "," + a, "F[- /a] default[- /b|- /a] G"},
        {folder("F", folder("G", folder("H", b))), "F{G{H[- /b]}}"},
        /* An item with both "item" and "request" is a request. */
        {"{\"name\":\"x\",\"item\":[" + a + "],\"request\":{\"url\":\"/both\"}}", "default[- /both]"},
        /* Unnamed folders, items that are neither, and a "request" of another type. */
        {"{\"item\":[]},{\"name\":\"n\"},7,{\"item\":{}}," + req("r", "5"), "unnamed default[- <none>]"},
    };
    vt::TempDir dir;
    for (const Case &c : cases) {
        Collection col = import_text(dir, "{\"info\":{\"name\":\"T\"},\"item\":[" + c.items + "]}");
        ASSERT_NE(col.c, nullptr);
        EXPECT_EQ(outline(col.c), c.outline) << c.items;
    }
    /* No "info" name: the fallback name. */
    Collection col = import_text(dir, "{\"info\":{\"name\":5},\"item\":[" + a + "]}");
    EXPECT_STREQ(col.c->name, "Imported Collection");
}

/* A file that yields no request is refused with what it holds instead, so nothing empty is saved as a success. */
TEST(PostmanImport, NoRequestsIsRefusedWithWhatWasFound)
{
    const std::string empty_folder = folder("F", folder("G", ""));
    struct Case {
        const char *what;
        std::string json;
        const char *found;
    } cases[] = {
        {"format version 1", R"({"id":"1","name":"Old","order":["r1"],"folders":[],"requests":[{"id":"r1",)"
                             R"("method":"GET","url":"http://h/"}]})",
         "it looks like a Postman v1 collection, which is not supported; export it again as Collection v2.1"},
        {"wrapped", R"({"collection":{"info":{"name":"W"},"item":[{"name":"r","request":{"url":"/a"}}]}})",
         "the collection is wrapped in a \"collection\" member; import the value of that member as its own file"},
        {"environment", R"({"name":"E","values":[{"key":"a","value":"1"}]})",
         "it looks like a Postman environment, not a collection"},
        {"other JSON", R"({"info":{"name":"X"}})", "it has no \"item\" list, so it is no Postman collection"},
        {"item not a list", R"({"info":{"name":"X"},"item":{}})",
         "it has no \"item\" list, so it is no Postman collection"},
        {"empty item list", R"({"info":{"name":"X"},"item":[]})", "the collection is empty"},
        {"folders only", "{\"item\":[" + empty_folder + "," + folder("H", "") + "]}",
         "its 3 folders hold no requests"},
    };
    vt::TempDir dir;
    const std::string path = dir.file("c.json");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(vt::write_file(path, c.json));
        vt::LogCapture log(ERR);
        Collection col;
        EXPECT_EQ(vesk_import_postman(path.c_str(), &col.c), -1);
        EXPECT_EQ(col.c, nullptr);
        const std::string sentence = "no requests found in " + path + ": " + c.found;
        EXPECT_EQ(vesk_import_last_error(), sentence);
        EXPECT_TRUE(log.contains("vesk_import_postman: " + sentence)) << log.text();
    }
    /* The next import starts with no reason left over. */
    ASSERT_TRUE(vt::write_file(path, "{\"item\":[" + req("r", "{\"url\":\"/a\"}") + "]}"));
    Collection col;
    EXPECT_EQ(vesk_import_postman(path.c_str(), &col.c), 0);
    EXPECT_STREQ(vesk_import_last_error(), "");
}

TEST(PostmanImport, RequestFieldRules)
{
    struct Case {
        const char *request;
        std::string want;
    } cases[] = {
        /* Query entries the raw URL lacks go into the URL, which every method sends them in; those it carries are
         * not repeated; a disabled entry stays listed, unsent. */
        {R"({"method":"get","url":{"raw":"http://h/p?a=1&b&c=","query":[{"key":"a","value":"1"},{"key":"b"},
             {"key":"c","value":""},{"key":"d","value":"4"},{"key":"a","value":"1"},{"key":"e","disabled":true}]}})",
         "GET http://h/p?a=1&b&c=&d=4&a=1 ?~e="},
        {R"({"method":"post","url":{"raw":"http://h/p#top","query":[{"key":"d","value":"4"}]}})",
         "POST http://h/p?d=4#top"},
        {R"({"method":"PUT","url":{"raw":"http://h/p?a=1#top","query":[{"key":"k&=#","value":"v&=#%41"}]}})",
         "PUT http://h/p?a=1&k%26%3D%23=v%26=%23%41#top"},
        /* Without "raw" the URL is built from its parts, as Postman builds it. */
        {R"({"method":"patch","url":{"protocol":"https","host":["api","example","com"],"port":"8443",
             "path":["v1","users",":id",{"type":"string","value":"x"},7],"hash":"frag",
             "query":[{"key":"q","value":"x y"},{"key":"off","value":"1","disabled":true},{"key":"n","value":null}]}})",
         "PATCH https://api.example.com:8443/v1/users/:id/x?q=x y&n#frag ?~off=1"},
        {R"({"url":{"host":["h"],"query":[{"key":"k","value":7},{"value":"x"},
             {"key":"m","value":"v","disabled":false}]}})",
         "- h?k&m=v"},
        {R"({"url":{"raw":"","protocol":"http:","host":"example.com","port":8080,"path":"/a/b"}})",
         "- http://example.com:8080/a/b"},
        {R"({"url":{"host":["{{base}}"],"path":["items",""]}})", "- {{base}}/items/"},
        {R"({"url":{"host":["h"],"port":1e300}})", "- h"},
        {R"({"url":{"path":["only"]}})", "- /only"},
        {R"({"url":{"query":[{"key":"e","disabled":true}]}})", "- <none> ?~e="},
        {R"({"url":{"raw":"/p?x=1","query":"nope"}})", "- /p?x=1"},
        /* Known methods are sent in upper case, as strict servers require; others stay as written. */
        {R"({"method":"options","url":"/"})", "OPTIONS /"},
        {R"({"method":"propfind","url":"/"})", "PROPFIND /"},
        {R"({"method":"Delete","url":"/"})", "DELETE /"},
        {R"({"method":"mkCalendar","url":"/"})", "mkCalendar /"},
        {R"({"method":7,"url":5,"header":[{"key":"A"},{"key":"B","value":3},{"value":"v"},
             {"key":"C","value":"c","disabled":true}]})",
         "- <none> HA:  HB:  H~C: c"},
        /* The urlencoded rule: a field without a value ends in "="; a list without fields is an empty body. */
        {R"({"body":{"mode":"urlencoded","urlencoded":[{"key":"a","value":"1"},{"key":"b"}]}})", "- <none> B3:a=1&b="},
        {R"({"body":{"mode":"urlencoded","urlencoded":[{"value":"1"}]}})", "- <none> B3:"},
        {R"({"body":{"mode":"urlencoded","urlencoded":{}}})", "- <none>"},
        {R"({"body":{"mode":"raw","raw":"x","options":{"raw":{"language":"JSON"}}}})", "- <none> B1:x"},
        {R"({"body":{"mode":"raw","raw":""}})", "- <none> B1:"},
        {R"({"body":{"mode":"raw"}})", "- <none>"},
        {R"({"body":{"raw":"x"}})", "- <none>"},
        {R"({"body":"text"})", "- <none>"},
    };
    vt::TempDir dir;
    for (const Case &c : cases) {
        Collection col = import_text(dir, std::string("{\"item\":[") + req("r", c.request) + "]}");
        ASSERT_NE(col.c, nullptr);
        auto all = requests(col.c);
        ASSERT_EQ(all.size(), 1u) << c.request;
        EXPECT_EQ(describe(all[0].second), c.want) << c.request;
    }
}

TEST(PostmanImport, AuthenticationRules)
{
    const std::string jwt = "eyJhbGciOiJIUzI1NiJ9." + std::string(3000, 'x') + ".sig";
    struct Case {
        std::string auth;
        std::string want;
    } cases[] = {
        /* Long tokens are kept whole. */
        {R"({"type":"bearer","bearer":[{"key":"token","value":")" + jwt + "\"}]}",
         "- <none> HAuthorization: Bearer " + jwt},
        {R"({"type":"bearer","bearer":[{"key":"token","value":5},{"key":"other","value":"x"}]})", "- <none>"},
        /* Only a user name: the user followed by ":". */
        {R"({"type":"basic","basic":[{"key":"username","value":"bob"}]})", "- <none> HAuthorization: Basic Ym9iOg=="},
        {R"({"type":"basic","basic":[{"key":"password","value":"pw"}]})", "- <none> HAuthorization: Basic OnB3"},
        /* A later entry replaces an earlier one. */
        {R"({"type":"basic","basic":[{"key":"username","value":"a"},{"key":"username","value":"b"}]})",
         "- <none> HAuthorization: Basic Yjo="},
        {R"({"type":"basic","basic":[{"key":"username","value":")" + std::string(600, 'u') + R"("}]})",
         "- <none> HAuthorization: Basic " + std::string(800, 'd')},
        {R"({"type":"basic","basic":[{"key":"username","value":"u"},{"key":"password","value":"p{{x}}"}]})",
         "- <none> A2:u/p{{x}}"},
        {R"({"type":"basic","basic":[]})", "- <none>"},
        {R"({"type":"digest","digest":[{"key":"username","value":"u"}]})", "- <none>"},
        {R"({"type":"noauth"})", "- <none>"},
        {R"({"bearer":[{"key":"token","value":"t"}]})", "- <none>"},
    };
    /* 600 "u" bytes and ":" encode to 804 characters; compute rather than spell them. */
    {
        std::string pair = std::string(600, 'u') + ":";
        K_STR *plain = char_to_kstr(pair.c_str());
        K_STR *coded = k_base64_encode(plain);
        cases[5].want = "- <none> HAuthorization: Basic " + text(coded);
        free_kstr_nolog(&plain);
        free_kstr_nolog(&coded);
    }
    vt::TempDir dir;
    for (const Case &c : cases) {
        Collection col = import_text(dir, "{\"item\":[" + req("r", "{\"auth\":" + c.auth + "}") + "]}");
        ASSERT_NE(col.c, nullptr);
        auto all = requests(col.c);
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(describe(all[0].second), c.want) << c.auth.substr(0, 80);
    }
}

std::vector<std::string> vars(VESK_ENV *env)
{
    std::vector<std::string> out;
    for (const char *name : {"base", "token", "old", "odd", "number", "a", "b", ""}) {
        const char *v = vesk_env_get_var(env, name);
        if (v)
            out.push_back(std::string(name) + "=" + v);
    }
    return out;
}

TEST(PostmanImport, Environments)
{
    Env env;
    ASSERT_EQ(vesk_import_postman_env((kData + "staging.postman_environment.json").c_str(), &env.e), 0);
    EXPECT_STREQ(env.e->name, "Staging");
    /* "enabled": false is skipped, a non-boolean "enabled" is not; a later entry wins; a non-string value is
     * empty; an entry without a key is skipped. */
    EXPECT_EQ(vars(env.e),
              (std::vector<std::string>{"base=http://127.0.0.1:9001", "token=t-123", "odd=kept", "number="}));

    struct Case {
        const char *json;
        const char *name;
        std::vector<std::string> vars;
    } cases[] = {
        {R"({"name":"Obj","values":{"a":"1","b":2}})", "Obj", {"a=1"}},
        {R"({"values":[{"key":"a","value":"x"}]})", "Imported Environment", {"a=x"}},
        {R"({"name":3,"values":"a"})", "Imported Environment", {}},
        {R"({"name":"N"})", "N", {}},
    };
    vt::TempDir dir;
    for (const Case &c : cases) {
        ASSERT_TRUE(vt::write_file(dir.file("e.json"), c.json));
        Env e;
        ASSERT_EQ(vesk_import_postman_env(dir.file("e.json").c_str(), &e.e), 0) << c.json;
        EXPECT_STREQ(e.e->name, c.name);
        EXPECT_EQ(vars(e.e), c.vars) << c.json;
    }
}

TEST(PostmanImport, BrokenEmptyBinaryAndOversizedFiles)
{
    vt::TempDir dir;
    const std::string good = vt::read_file(kData + "shop_v21.json");
    ASSERT_FALSE(good.empty());
    std::string binary;
    for (int i = 0; i < 4096; i++)
        binary += (char)((i * 7919) & 0xff);
    const std::string deep = std::string(3000, '[') + std::string(3000, ']');
    /* A valid object padded with blanks to exactly the limit, and one byte more. */
    std::string at_limit = "{\"name\":\"N\",\"item\":[{\"request\":\"/a\"}]}";
    at_limit += std::string(VESK_IMPORT_MAX_FILE - at_limit.size(), ' ');

    struct Case {
        const char *what;
        std::string content;
        const char *log; /* fragment of the logged reason; nullptr: the import succeeds */
    } cases[] = {
        {"empty", "", "cannot read"},
        {"truncated", good.substr(0, good.size() / 2), "JSON parse error"},
        {"binary", binary, "JSON parse error"},
        {"nul inside", std::string("{\"name\":\"a\0b\"}", 15), "JSON parse error"},
        {"too deep", deep, "JSON parse error"},
        {"trailing bytes", "{} trailing", "JSON parse error"},
        {"not an object", "[1, 2]", "no JSON object in"},
        {"at the limit", at_limit, nullptr},
        /* Too large is said as such, with the limit, not as unreadable. */
        {"over the limit", at_limit + " ", "is too large: 1048577 bytes, the limit is 1 MiB (1048576 bytes)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("in.json");
        ASSERT_TRUE(vt::write_file(path, c.content));
        for (int kind = 0; kind < 2; kind++) {
            vt::LogCapture log;
            /* The importers must clear the result first, whatever it held. */
            static int sentinel;
            VESK_COLLECTION *col = reinterpret_cast<VESK_COLLECTION *>(&sentinel);
            VESK_ENV *env = reinterpret_cast<VESK_ENV *>(&sentinel);
            const int rc =
                kind == 0 ? vesk_import_postman(path.c_str(), &col) : vesk_import_postman_env(path.c_str(), &env);
            void *result = kind == 0 ? (void *)col : (void *)env;
            const std::string who = kind == 0 ? "vesk_import_postman: " : "vesk_import_postman_env: ";
            if (!c.log) {
                EXPECT_EQ(rc, 0);
                EXPECT_NE(result, nullptr);
                if (kind == 0)
                    vesk_collection_free(&col);
                else
                    vesk_env_free(&env);
                continue;
            }
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(result, nullptr);
            const bool too_large = std::string(c.log).rfind("is too large", 0) == 0;
            EXPECT_TRUE(log.contains(too_large ? who + path + " " + c.log : who + c.log)) << log.text();
            if (std::string(c.log) == "cannot read") {
                EXPECT_TRUE(log.contains(who + "cannot read " + path)) << log.text();
            }
            /* Only a reason the log line alone would not give reaches the caller as a sentence. */
            EXPECT_EQ(vesk_import_last_error(), too_large ? path + " " + c.log : "");
        }
    }

    /* A folder, a missing file and NULL arguments. */
    for (const std::string &path : {dir.path(), dir.file("missing.json")}) {
        vt::LogCapture log;
        Collection col;
        EXPECT_EQ(vesk_import_postman(path.c_str(), &col.c), -1);
        EXPECT_TRUE(log.contains("vesk_import_postman: cannot read " + path)) << log.text();
    }
    Collection col;
    Env env;
    EXPECT_EQ(vesk_import_postman(nullptr, &col.c), -1);
    EXPECT_EQ(vesk_import_postman((kData + "shop_v21.json").c_str(), nullptr), -1);
    EXPECT_EQ(vesk_import_postman_env(nullptr, &env.e), -1);
    EXPECT_EQ(vesk_import_postman_env((kData + "staging.postman_environment.json").c_str(), nullptr), -1);
}

} // namespace
