/* The Bruno YAML importers on a collection folder laid out as the source program writes it, on request and
 * environment files with every part they read, and on broken, empty, binary and oversized input. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "k_list.h"
#include "collection_text.h"
#include "import_check.h"
#include "log_capture.h"
#include "test_env.h"
#include "vesk_import.h"

namespace {

using vt::text_of;
using vt::tree_of;

const std::string kData = std::string(VESK_SOURCE_DIR) + "/tests/core/data/bruno_yaml";

// Gives "(null)" in place of a null pointer, so a field the import left unset is told apart from
// one set to an empty string; the bearer case without a token expects "(null)".
std::string str_of(const char *s)
{
    return s ? s : "(null)";
}

// Owns one imported collection and frees it when the scope ends, which also covers an ASSERT that
// returns from the test early.
struct Coll {
    VESK_COLLECTION *c = nullptr;
    ~Coll() { vesk_collection_free(&c); }
    // Steps i nodes along the folders list; the post-decrement makes i = 0 return the first node.
    // For i = 1 the loop tests 1, moves to the second node, then tests 0 and stops. A list shorter
    // than i + 1 gives nullptr.
    VESK_FOLDER *folder(size_t i = 0) const
    {
        LIST_NODE *n = c->folders->start;
        while (n && i--)
            n = n->next;
        return n ? static_cast<VESK_FOLDER *>(n->ptr) : nullptr;
    }
    /* The one request of a one-file import. */
    VESK_REQUEST *request() const { return static_cast<VESK_REQUEST *>(folder()->requests->start->ptr); }
};

// Flattens a header or parameter list into "name=value" strings, with "~" in front of disabled
// entries, so one vector comparison checks order, the enabled flag and values together. The flag
// must match what the list holds, because the nodes are cast without a check.
std::vector<std::string> entries_of(LIST *list, bool headers)
{
    std::vector<std::string> out;
    list_foreach(node, list)
    {
        if (headers) {
            auto *h = static_cast<VESK_HEADER *>(node->ptr);
            out.push_back(std::string(h->enabled ? "" : "~") + h->name + "=" + h->value);
        } else {
            auto *p = static_cast<VESK_PARAM *>(node->ptr);
            out.push_back(std::string(p->enabled ? "" : "~") + p->key + "=" + p->value);
        }
    }
    return out;
}

// The fixture request imports as a whole collection named after the request, holding one folder
// "default" with that single request.
TEST(ImportBrunoYaml, RequestFileWithEveryPart)
{
    Coll got;
    // ASSERT rather than EXPECT, since every line below dereferences the collection.
    ASSERT_EQ(vesk_import_bruno_yaml((kData + "/collection/users/create.yml").c_str(), &got.c), 0);
    EXPECT_STREQ(got.c->name, "Create user");
    ASSERT_EQ(got.c->folders->nb_items, 1u);
    EXPECT_STREQ(got.folder()->name, "default");
    const VESK_REQUEST *r = got.request();
    EXPECT_STREQ(r->method, "POST");
    /* The query is listed once, as parameters: the URL's copy would send it twice. Path parameters belong to the
     * URL, not the query; a disabled one stays listed but unsent. */
    EXPECT_EQ(text_of(r->url), "{{host}}/users");
    EXPECT_EQ(entries_of(r->params, false), (std::vector<std::string>{"page=2", "~debug=1"}));
    EXPECT_EQ(entries_of(r->headers, true),
              (std::vector<std::string>{"Content-Type=application/json", "~X-Off=a: b", "X-Empty="}));
    EXPECT_EQ(r->body_type, VESK_BODY_JSON);
    EXPECT_EQ(text_of(r->body), "{\n  \"name\": \"Ann\",\n  \"tags\": [\"a\", \"b\"]\n}");
    EXPECT_EQ(r->auth_type, VESK_AUTH_BEARER);
    EXPECT_STREQ(r->auth_bearer_token, "{{token}}");
    /* Scripts are carried as written, the source program's calls included. */
    EXPECT_EQ(text_of(r->pre_script), "bru.setVar(\"started\", Date.now());\nreq.setHeader(\"X-Id\", \"1\");");
    EXPECT_EQ(text_of(r->post_script),
              "test(\"created\", function () {\n  expect(res.status).to.equal(201);\n});");
    // The file's settings give the connect timeout, and follow_redirects is 0 where a file without
    // settings keeps 1 (see SettingsAndNames), so both come from the fixture.
    EXPECT_EQ(r->connect_timeout_ms, 5000);
    EXPECT_EQ(r->timeout_ms, 0);
    EXPECT_EQ(r->follow_redirects, 0);
    EXPECT_EQ(r->max_redirects, 0); /* "abc" reads as 0 */
}

/* Writes a request file with the given http part and imports it. */
struct Imported {
    // A fresh temporary folder per import, so one case's r.yml never leaks into the next.
    vt::TempDir dir;
    Coll got;
    // The importer's return code, kept for each test to check before it touches the collection.
    int rc;
    // The http text is appended inside the "http:" mapping, so it must be indented two spaces;
    // rest lands at the top level, beside http, for keys such as settings or info.
    explicit Imported(const std::string &http, const std::string &rest = "")
    {
        const std::string path = dir.file("r.yml");
        vt::write_file(path, "http:\n  method: post\n  url: http://h/\n" + http + rest);
        rc = vesk_import_bruno_yaml(path.c_str(), &got.c);
    }
};

/* A query listed beside a URL that carries it is sent once; a body-less POST, PUT or PATCH keeps it in the URL,
 * where its parameters would otherwise go out as a form body. */
TEST(ImportBrunoYaml, QueryIsSentOnceAndInTheUrlOfABodylessPost)
{
    // Three query parameters with the disabled one in the middle, while the URL itself already
    // carries page=2.
    const std::string params = "  params:\n    - name: page\n      value: '2'\n      type: query\n"
                               "    - name: debug\n      value: '1'\n      type: query\n      disabled: true\n"
                               "    - name: q\n      value: '3'\n      type: query\n";
    // Body-less post and patch expect the enabled query folded into the URL as page=2&q=3, with
    // only the disabled debug still listed. The post with a body and the get keep a bare URL and
    // list all three.
    struct Case {
        const char *what, *method, *body;
        std::string url;
        std::vector<std::string> params;
    } cases[] = {
        {"post without a body", "post", "", "http://h/u?page=2&q=3", {"~debug=1"}},
        {"patch, body none", "patch", "  body:\n    type: none\n", "http://h/u?page=2&q=3", {"~debug=1"}},
        {"post with a body", "post", "  body:\n    type: text\n    data: x\n", "http://h/u",
         {"page=2", "~debug=1", "q=3"}},
        {"get", "get", "", "http://h/u", {"page=2", "~debug=1", "q=3"}},
    };
    // One folder for all cases; r.yml is overwritten each time and each Coll is freed at the end
    // of its iteration.
    vt::TempDir dir;
    for (const Case &c : cases) {
        const std::string path = dir.file("r.yml");
        ASSERT_TRUE(vt::write_file(path, std::string("http:\n  method: ") + c.method + "\n  url: http://h/u?page=2\n" +
                                             params + c.body));
        Coll got;
        ASSERT_EQ(vesk_import_bruno_yaml(path.c_str(), &got.c), 0) << c.what;
        const VESK_REQUEST *r = got.request();
        EXPECT_EQ(text_of(r->url), c.url) << c.what;
        EXPECT_EQ(entries_of(r->params, false), c.params) << c.what;
        vt::expect_query_sent_once(r, "page=2", "debug", c.what);
    }
}

TEST(ImportBrunoYaml, BodyKinds)
{
    // Traced through the form case: "a b" = "x&y=z+%" gives a%20b=x%26y%3Dz%2B%25, so a space
    // becomes %20 and not +, the braces of {{tok}} survive while "/" and "é" become %2F and
    // %C3%A9, "novalue" gives "novalue=", and both the nameless entry and the disabled "off" are
    // dropped. Multipart bodies are one "name=value" line per part, with "@path" for file parts.
    // An unknown kind or a scalar body falls to NONE, while form data that is not a list keeps the
    // FORM type with no body.
    struct Case {
        const char *what;
        std::string yaml;
        int type;
        std::string body, query, variables;
    } cases[] = {
        {"xml", "  body:\n    type: xml\n    data: <a>1</a>\n", VESK_BODY_RAW, "<a>1</a>", "", ""},
        {"text keeps a block scalar", "  body:\n    type: text\n    data: |\n      line 1\n\n      line 3\n",
         VESK_BODY_RAW, "line 1\n\nline 3\n", "", ""},
        {"graphql", "  body:\n    type: graphql\n    data: \"{ me { id } }\"\n    variables: '{\"a\": 1}'\n",
         VESK_BODY_GRAPHQL, "", "{ me { id } }", "{\"a\": 1}"},
        {"form: encoded, disabled left out, placeholders kept",
         "  body:\n    type: form-urlencoded\n    data:\n      - name: a b\n        value: x&y=z+%\n"
         "      - name: off\n        value: '1'\n        disabled: true\n      - name: t\n        value: "
         "\"{{tok}}/é\"\n      - name: novalue\n      - value: nameless\n",
         VESK_BODY_FORM, "a%20b=x%26y%3Dz%2B%25&t={{tok}}%2F%C3%A9&novalue=", "", ""},
        {"multipart: text and file parts, disabled left out",
         "  body:\n    type: multipart-form\n    data:\n      - name: a\n        value: '1'\n"
         "      - name: f\n        type: file\n        value: /tmp/up load.bin\n"
         "      - name: off\n        value: x\n        disabled: true\n      - name: e\n",
         VESK_BODY_MULTIPART, "a=1\nf=@/tmp/up load.bin\ne=\n", "", ""},
        {"anchors and aliases read like the node they name",
         "  body:\n    type: form-urlencoded\n    data:\n      - &field {name: a, value: '1'}\n      - *field\n",
         VESK_BODY_FORM, "a=1&a=1", "", ""},
        {"form without a list keeps no body", "  body:\n    type: form-urlencoded\n    data: a=1\n", VESK_BODY_FORM,
         "", "", ""},
        {"none", "  body:\n    type: none\n    data: x\n", VESK_BODY_NONE, "", "", ""},
        {"unknown kind", "  body:\n    type: binary\n    data: x\n", VESK_BODY_NONE, "", "", ""},
        {"body not a mapping", "  body: json\n", VESK_BODY_NONE, "", "", ""},
    };
    // Each case goes inside the http part of its own request file through Imported.
    for (const Case &c : cases) {
        Imported imp(c.yaml);
        ASSERT_EQ(imp.rc, 0) << c.what;
        const VESK_REQUEST *r = imp.got.request();
        EXPECT_EQ(r->body_type, c.type) << c.what;
        EXPECT_EQ(text_of(r->body), c.body) << c.what;
        EXPECT_EQ(text_of(r->graphql_query), c.query) << c.what;
        EXPECT_EQ(text_of(r->graphql_variables), c.variables) << c.what;
    }
}

// Each case is the content of an "auth:" mapping in the http part.
TEST(ImportBrunoYaml, AuthKinds)
{
    struct Case {
        const char *what;
        std::string yaml;
        int type;
        /* the fields of that kind, joined by "|" */
        std::string fields;
    } cases[] = {
        {"basic keeps the password out of headers", "    type: basic\n    username: ann\n    password: 'p:w'\n",
         VESK_AUTH_BASIC, "ann|p:w"},
        {"api key in a header", "    type: apikey\n    key: X-Key\n    value: '{{k}}'\n", VESK_AUTH_API_KEY,
         "X-Key|{{k}}|1"},
        {"api key in the query", "    type: apikey\n    key: k\n    value: v\n    placement: query\n",
         VESK_AUTH_API_KEY, "k|v|0"},
        {"digest", "    type: digest\n    username: d\n    password: e\n", VESK_AUTH_DIGEST, "d|e"},
        {"oauth2", "    type: oauth2\n    accessTokenUrl: http://t/\n    clientId: c\n    clientSecret: s\n"
                   "    scope: a b\n",
         VESK_AUTH_OAUTH2, "http://t/|c|s|a b"},
        {"bearer without token", "    type: bearer\n", VESK_AUTH_BEARER, "(null)"},
        {"inherit", "    type: inherit\n    token: t\n", VESK_AUTH_NONE, ""},
        {"none", "    type: none\n", VESK_AUTH_NONE, ""},
        {"unknown", "    type: ntlm\n    username: u\n", VESK_AUTH_NONE, ""},
    };
    for (const Case &c : cases) {
        Imported imp("  auth:\n" + c.yaml);
        ASSERT_EQ(imp.rc, 0) << c.what;
        const VESK_REQUEST *r = imp.got.request();
        EXPECT_EQ(r->auth_type, c.type) << c.what;
        std::string fields;
        // Only the fields of the imported kind are joined; for NONE the string stays empty, which
        // is what the inherit, none and unknown cases expect.
        switch (r->auth_type) {
        case VESK_AUTH_BEARER:
            fields = str_of(r->auth_bearer_token);
            break;
        case VESK_AUTH_BASIC:
            fields = str_of(r->auth_basic_user) + "|" + str_of(r->auth_basic_pass);
            break;
        // The third field is auth_apikey_in_header: 1 when no placement is given, 0 for
        // "placement: query".
        case VESK_AUTH_API_KEY:
            fields = str_of(r->auth_apikey_name) + "|" + str_of(r->auth_apikey_value) + "|" +
                     std::to_string(r->auth_apikey_in_header);
            break;
        case VESK_AUTH_DIGEST:
            fields = str_of(r->auth_digest_user) + "|" + str_of(r->auth_digest_pass);
            break;
        case VESK_AUTH_OAUTH2:
            fields = str_of(r->auth_oauth2_token_url) + "|" + str_of(r->auth_oauth2_client_id) + "|" +
                     str_of(r->auth_oauth2_client_secret) + "|" + str_of(r->auth_oauth2_scope);
            break;
        default:
            break;
        }
        EXPECT_EQ(fields, c.fields) << c.what;
        // No auth kind adds a header, so basic credentials stay in their own fields.
        EXPECT_EQ(r->headers->nb_items, 0u) << c.what;
    }
}

// The defaults, seen when settings are absent or not a mapping, are connect timeout 0, follow 1
// and max redirects 10. "timeout" fills connect_timeout_ms, and 99999999999999 is held at
// 2147483647. A quoted 'no' is neither boolean, so follow stays 1.
TEST(ImportBrunoYaml, SettingsAndNames)
{
    struct Case {
        const char *what;
        std::string yaml;
        std::string name;
        int connect_timeout, follow, max_redirects;
    } cases[] = {
        {"no settings keep the defaults", "", "Bruno YAML Import", 0, 1, 10},
        {"numbers", "settings:\n  timeout: 1500\n  maxRedirects: 3\n  followRedirects: true\n", "Bruno YAML Import",
         1500, 1, 3},
        {"a number too large for int is held at its top", "settings:\n  timeout: 99999999999999\n",
         "Bruno YAML Import", 2147483647, 1, 10},
        {"neither true nor false leaves redirects", "settings:\n  followRedirects: 'no'\n", "Bruno YAML Import", 0,
         1, 10},
        {"info.name names the collection", "info:\n  name: Ping\n", "Ping", 0, 1, 10},
        {"settings not a mapping", "settings: [1, 2]\n", "Bruno YAML Import", 0, 1, 10},
    };
    for (const Case &c : cases) {
        // The YAML goes in as rest so settings and info sit at the top level, next to http.
        Imported imp("", c.yaml);
        ASSERT_EQ(imp.rc, 0) << c.what;
        EXPECT_STREQ(imp.got.c->name, c.name.c_str()) << c.what;
        const VESK_REQUEST *r = imp.got.request();
        EXPECT_EQ(r->connect_timeout_ms, c.connect_timeout) << c.what;
        EXPECT_EQ(r->follow_redirects, c.follow) << c.what;
        EXPECT_EQ(r->max_redirects, c.max_redirects) << c.what;
    }
}

TEST(ImportBrunoYaml, CollectionFolder)
{
    /* A copy, so links and odd entries can be added around the checked-in layout. */
    vt::TempDir tmp;
    // The folder is named "shop", while the collection name "Shop API" comes from
    // opencollection.yml. Removing that file at the end gives the default name.
    const std::string root = tmp.file("shop");
    std::filesystem::copy(kData + "/collection", root, std::filesystem::copy_options::recursive);
    // An empty subfolder still appears in the tree, as "empty{}".
    ASSERT_EQ(mkdir((root + "/empty").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root + "/.git").c_str(), 0700), 0);
    ASSERT_TRUE(vt::write_file(root + "/.git/hidden.yml", "http:\n  url: http://hidden/\n"));
    // The file is 26 bytes of header plus VESK_IMPORT_MAX_FILE bytes of filler; it is skipped, and
    // its full size is named in the warning.
    ASSERT_TRUE(vt::write_file(root + "/users/admin/huge.yml",
                               "http:\n  url: http://huge/\n" + std::string(VESK_IMPORT_MAX_FILE, '#')));
    ASSERT_TRUE(vt::write_file(root + "/users/admin/empty.yml", ""));
    // A link back to the parent folder; admin still shows only its purge request, so the link does
    // not lead the walk round in a loop.
    ASSERT_EQ(symlink("..", (root + "/users/admin/up").c_str()), 0);
    // A link to health.yml; the tree lists the health request once.
    ASSERT_EQ(symlink((root + "/health.yml").c_str(), (root + "/link.yml").c_str()), 0);
    // A FIFO named like a request file; the import still returns, and no entry for it appears.
    ASSERT_EQ(mkfifo((root + "/fifo.yml").c_str(), 0600), 0);

    // Skipped files are reported at warning level, and the whole import still returns 0.
    vt::LogCapture log(WARNING);
    Coll got;
    ASSERT_EQ(vesk_import_bruno_yaml_dir(root.c_str(), &got.c), 0);
    EXPECT_STREQ(got.c->name, "Shop API");
    ASSERT_EQ(got.c->folders->nb_items, 1u);
    EXPECT_EQ(tree_of(got.folder()), "default{{{host}}/health,empty{},"
                                     "User accounts{{{host}}/users,{{host}}/users,"
                                     "admin{{{host}}/admin/purge},profiles{}}}");
    // Rebuilt from the same 26-byte header and filler as the file written above, so the expected
    // size follows the constant.
    const std::string too_large = "huge.yml: too large: " + std::to_string(strlen("http:\n  url: http://huge/\n") + VESK_IMPORT_MAX_FILE) +
                                  " bytes, the limit is 1 MiB (1048576 bytes)";
    // Each skipped file is named in the log with its reason; huge.yml is checked with its size.
    for (const std::string &skipped : {std::string("broken.yml: cannot load"),
                                       std::string("list-only.yml: not a request file"), too_large,
                                       std::string("empty.yml: cannot load")})
        EXPECT_TRUE(log.contains(skipped)) << skipped << "\n" << log.text();

    /* Without opencollection.yml the collection has the default name. */
    ASSERT_EQ(unlink((root + "/opencollection.yml").c_str()), 0);
    Coll unnamed;
    ASSERT_EQ(vesk_import_bruno_yaml_dir(root.c_str(), &unnamed.c), 0);
    EXPECT_STREQ(unnamed.c->name, "Bruno YAML Import");
}

TEST(ImportBrunoYaml, DeepTreeStopsWhereTheCollectionFileStops)
{
    vt::TempDir tmp;
    std::string path = tmp.path();
    // Nests VESK_IMPORT_MAX_DEPTH + 3 folders named "d", three more than the limit, with a request
    // file only at the top so the import has something to return.
    for (int level = 1; level <= VESK_IMPORT_MAX_DEPTH + 3; level++) {
        path += "/d";
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    }
    ASSERT_TRUE(vt::write_file(tmp.file("r.yml"), "http:\n  url: http://h/\n"));
    vt::LogCapture log(WARNING);
    Coll got;
    ASSERT_EQ(vesk_import_bruno_yaml_dir(tmp.path().c_str(), &got.c), 0);
    // The walk stops at the limit and logs it, and it still succeeds.
    EXPECT_TRUE(log.contains("deeper than"));
    // The tree that was kept, cut at that depth, must also save without error.
    EXPECT_EQ(vesk_collection_save(got.c, tmp.file("c.json").c_str()), 0);
}

/* A folder that yields no request is refused with what it holds instead of an empty collection. */
TEST(ImportBrunoYaml, FolderWithoutRequestsIsRefusedWithWhatWasFound)
{
    struct Case {
        const char *what;
        // The file list describes the folder that the expect_no_requests helper builds for each
        // case.
        std::vector<std::pair<std::string, std::string>> files; /* a name ending in "/" is a folder */
        const char *found;
    } cases[] = {
        {"empty folder", {}, "the folder holds no .yml request files"},
        {"settings, environments and empty folders",
         {{"opencollection.yml", "info:\n  name: Y\n"}, {"sub/", ""}, {"sub/folder.yml", "info:\n  name: S\n"},
          {"environments/", ""}, {"environments/dev.yml", "name: dev\n"}},
         "the folder holds no .yml request files"},
        {"no request file loads", {{"a.yml", ""}, {"sub/", ""}, {"sub/b.yml", "- a list\n"}},
         "none of its 2 .yml files holds a request"},
        {"a .bru collection", {{"bruno.json", "{}"}, {"r.bru", "get {\n  url: x\n}\n"}},
         "it looks like a Bruno .bru collection, which this import does not read"},
    };
    // SCOPED_TRACE labels any failure inside the helper with the case name.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        vt::expect_no_requests(vesk_import_bruno_yaml_dir, "vesk_import_bruno_yaml_dir", c.files, c.found);
    }
}

TEST(ImportBrunoYamlEnv, VariablesAndTheFirstDocumentOnly)
{
    VESK_ENV *env = nullptr;
    // The fixture has a name, variables, and more than one YAML document; only the first document
    // is read.
    ASSERT_EQ(vesk_import_bruno_yaml_env((kData + "/env.yml").c_str(), &env), 0);
    EXPECT_STREQ(env->name, "Staging");
    EXPECT_STREQ(vesk_env_get_var(env, "host"), "https://staging.test");
    // The variable "off" yields no value at all, unlike "empty", which yields an empty string.
    EXPECT_EQ(vesk_env_get_var(env, "off"), nullptr);
    EXPECT_STREQ(vesk_env_get_var(env, "odd"), "y");
    EXPECT_STREQ(vesk_env_get_var(env, "empty"), "");
    vesk_env_free(&env);

    // A file with an empty variables mapping still imports, under the default environment name.
    vt::TempDir dir;
    ASSERT_TRUE(vt::write_file(dir.file("e.yml"), "variables: {}\n"));
    ASSERT_EQ(vesk_import_bruno_yaml_env(dir.file("e.yml").c_str(), &env), 0);
    EXPECT_STREQ(env->name, "Imported Environment");
    vesk_env_free(&env);
}

/* Every YAML importer, fed what is not a file of its kind: -1, the result left empty, and a line saying why. */
TEST(ImportBrunoYamlBadFiles, RefusedWithAReason)
{
    vt::TempDir dir;
    std::string binary;
    // A fixed recurrence from seed 7, so every run writes the same 4096 bytes; each byte is taken
    // from bits 16 and up of the state.
    unsigned v = 7;
    for (int i = 0; i < 4096; i++) {
        v = v * 1103515245u + 12345u;
        binary += (char)(v >> 16);
    }
    // The real fixture request, cut short for the truncated case and padded for the oversized one.
    const std::string request = vt::read_file(kData + "/collection/users/create.yml");
    const struct {
        const char *what;
        std::string content; /* written to a file named what, except for "missing" */
        const char *reason;  /* "cannot load" names the path after it, the others stand after the path */
    } cases[] = {
        {"empty", "", "cannot load"},
        {"only a comment", "# nothing\n", "cannot load"},
        {"binary", binary, "cannot load"},
        {"nul inside", std::string("http:\n  url: a\0b\n", 17), "cannot load"},
        {"truncated", request.substr(0, request.find("data: |-") + 20) + "\n  \"unclosed", "cannot load"},
        {"oversized", request + std::string(VESK_IMPORT_MAX_FILE, '#'), "is too large: "},
        /* Nesting makes the YAML reader slow with its square: refused early, not after minutes. */
        {"deeply nested flow", std::string(500000, '[') + std::string(500000, ']'), "cannot load"},
        {"deeply nested blocks", [] {
             // Five hundred thousand "- " open a block sequence inside each previous one before
             // the final "x".
             std::string s;
             for (int i = 0; i < 500000; i++)
                 s += "- ";
             return s + "x\n";
         }(), "cannot load"},
        {"nested within bounds", std::string(60, '[') + std::string(60, ']'), "not a"},
        {"a list", "- a\n- b\n", "not a"},
        {"a scalar", "just text\n", "not a"},
        {"missing", "", "cannot load"},
    };
    // Each case goes to all three importers in turn: request, environment and folder.
    for (const auto &c : cases) {
        const std::string path = dir.file(c.what);
        // "missing" is never written, so its path does not exist.
        if (std::string(c.what) != "missing") {
            ASSERT_TRUE(vt::write_file(path, c.content));
        }
        const bool cannot_load = std::string(c.reason) == "cannot load";
        const bool too_large = std::string(c.reason) == "is too large: ";
        // For the oversized case this is the fixture's size plus VESK_IMPORT_MAX_FILE.
        const std::string size_and_limit = std::to_string(c.content.size()) + " bytes, the limit is 1 MiB (1048576 bytes)";
        // Builds the log line for each reason, e.g. for "a list": "vesk_import_bruno_yaml: <path>
        // is not a request file", while "cannot load" puts the path after the reason.
        auto expected = [&](const std::string &who, const char *not_kind) {
            if (cannot_load)
                return who + ": cannot load " + path;
            if (too_large)
                return who + ": " + path + " is too large: " + size_and_limit;
            return who + ": " + path + " is not " + not_kind;
        };
        vt::LogCapture log(ERR);
        Coll coll;
        // A non-null value placed in the output, so the check below shows the importer writes
        // nullptr on failure and does not just leave the old value.
        coll.c = reinterpret_cast<VESK_COLLECTION *>(1);
        EXPECT_EQ(vesk_import_bruno_yaml(path.c_str(), &coll.c), -1) << c.what;
        EXPECT_EQ(coll.c, nullptr) << c.what;
        EXPECT_TRUE(log.contains(expected("vesk_import_bruno_yaml", "a request file"))) << c.what << "\n" << log.text();
        // The same non-null value for the environment output.
        VESK_ENV *env = reinterpret_cast<VESK_ENV *>(1);
        EXPECT_EQ(vesk_import_bruno_yaml_env(path.c_str(), &env), -1) << c.what;
        EXPECT_EQ(env, nullptr) << c.what;
        EXPECT_TRUE(log.contains(expected("vesk_import_bruno_yaml_env", "an environment")))
            << c.what << "\n"
            << log.text();
        // The last error keeps only the too-large message, without the function name, and is empty
        // for every other case.
        EXPECT_EQ(vesk_import_last_error(), too_large ? path + " is too large: " + size_and_limit : "") << c.what;
        coll.c = reinterpret_cast<VESK_COLLECTION *>(1);
        // The folder importer, given a file or a missing path, fails to open it as a folder.
        EXPECT_EQ(vesk_import_bruno_yaml_dir(path.c_str(), &coll.c), -1) << c.what;
        EXPECT_EQ(coll.c, nullptr) << c.what;
        EXPECT_TRUE(log.contains("vesk_import_bruno_yaml_dir: cannot open dir " + path)) << c.what;
    }
    // Null arguments return -1: a null path, a null output pointer with a valid folder path, both
    // null, and a null folder path.
    Coll coll;
    EXPECT_EQ(vesk_import_bruno_yaml(nullptr, &coll.c), -1);
    EXPECT_EQ(vesk_import_bruno_yaml(dir.path().c_str(), nullptr), -1);
    EXPECT_EQ(vesk_import_bruno_yaml_env(nullptr, nullptr), -1);
    EXPECT_EQ(vesk_import_bruno_yaml_dir(nullptr, &coll.c), -1);
}

} // namespace
