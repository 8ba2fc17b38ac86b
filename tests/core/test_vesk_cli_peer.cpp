/* The command line's "run" against httpbin: the printed status, time, headers and body, binary bodies, the
 * first request of a collection, imported Postman requests arriving as Postman would send them, and the
 * libraries the command-line words map. */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

#include "cli_process.h"
#include "k_platform.h"
#include "peer_process.h"
#include "peers_nginx.h"
#include "peers_tls.h"
#include "run_capture.h"
#include "test_env.h"
#include "vesk_collection.h"
#include "vesk_environment.h"

namespace {

// Fixture for the command-line tests: every test shares one httpbin for the suite, and each test
// gets its own temporary home directory for configuration and for the collection and environment
// files it writes.
class CliPeer : public ::testing::Test {
protected:
    /* One httpbin for the whole suite: starting it costs seconds. */
    static vt::HttpbinPeer *peer;
    // Holds what start() returned. SetUp requires it to equal "", so a peer that failed to start
    // fails each test with that message rather than leaving the tests to hit a dead address.
    static std::string peer_error;
    // A new temporary directory for each test, used both as the configuration home and as the
    // place for c.json, env.json and the other files the tests write.
    vt::TempDir home;
    // Bound when the fixture is constructed, which gtest does only after SetUpTestSuite has set
    // peer, so the reference is never taken from a null pointer.
    vt::HttpbinPeer &httpbin = *peer;

    static void SetUpTestSuite()
    {
        peer = new vt::HttpbinPeer;
        // The result is stored rather than asserted, because SetUpTestSuite cannot fail an
        // individual test; SetUp reports it instead.
        peer_error = peer->start();
    }
    static void TearDownTestSuite()
    {
        delete peer;
        peer = nullptr;
    }

    void SetUp() override
    {
        // XDG_CONFIG_HOME points at this test's directory and APPDATA is removed, so neither
        // variable, as inherited by any child process, names a location outside the temporary
        // home.
        setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
        unsetenv("APPDATA");
        ASSERT_EQ(peer_error, "");
    }

    // Runs the command-line program with these arguments and the test's home directory, returning
    // its exit code and captured stdout and stderr.
    vt::CliResult vesk(const std::vector<std::string> &args) { return vt::run_vesk(args, home.path()); }

    /* The environment file with base set to httpbin's address, plus extra variables. */
    std::string write_env(const std::vector<std::pair<std::string, std::string>> &extra = {})
    {
        // The result uses EXPECT rather than ASSERT because ASSERT_* may only be used in functions
        // returning void. A failed save still returns the path, and the later run then fails on
        // the missing file.
        VESK_ENV *env = vesk_env_new("Peer");
        vesk_env_set_var(env, "base", httpbin.base_url().c_str());
        for (const auto &[k, v] : extra)
            vesk_env_set_var(env, k.c_str(), v.c_str());
        const std::string path = home.file("env.json");
        EXPECT_EQ(vesk_env_save(env, path.c_str()), 0);
        vesk_env_free(&env);
        return path;
    }
};

vt::HttpbinPeer *CliPeer::peer = nullptr;
std::string CliPeer::peer_error;

// A null method leaves the field as vesk_request_new set it, which the 404 test uses to send a
// request with no method written.
VESK_REQUEST *make_request(const char *method, const std::string &url)
{
    VESK_REQUEST *req = vesk_request_new();
    if (method)
        req->method = strdup(method);
    req->url = char_to_kstr(url.c_str());
    return req;
}

// Saves and then frees the collection, setting the caller's copy of the pointer to null, so c must
// not be used after this call. The path is returned so a call can sit inside an argument list.
std::string save(VESK_COLLECTION *c, const std::string &path)
{
    EXPECT_EQ(vesk_collection_save(c, path.c_str()), 0);
    vesk_collection_free(&c);
    return path;
}

/* The body section of run's output, without the line feed run adds after it. */
std::string body_of(const std::string &out)
{
    const std::string mark = "\n--- Body ---\n";
    size_t at = out.find(mark);
    // Needs both the section heading and a final line feed. The first occurrence of the heading is
    // used, so a body that itself contains the heading text still comes out whole.
    if (at == std::string::npos || out.empty() || out.back() != '\n')
        return "<no body section>";
    // Worked example: out = "X\n--- Body ---\nab\n" has size 18, at = 1 and mark.size() = 14. That
    // gives substr(15, 18 - 1 - 14 - 1 = 2), which is "ab", with the trailing line feed dropped.
    return out.substr(at + mark.size(), out.size() - at - mark.size() - 1);
}

/* A member of httpbin's echo, as unformatted JSON text. */
std::string echo_member(const std::string &body, const char *name)
{
    // A body that does not parse gives a null root, and the lookup then finds nothing. Either that
    // or an absent member yields "<missing>", so comparisons fail visibly instead of crashing.
    cJSON *root = cJSON_Parse(body.c_str());
    cJSON *item = cJSON_GetObjectItemCaseSensitive(root, name);
    // The unformatted print keeps JSON quoting, so a string member comes back as "\"...\"". That
    // is why the expected URLs are wrapped in quotes.
    char *text = item ? cJSON_PrintUnformatted(item) : nullptr;
    std::string out = text ? text : "<missing>";
    free(text);
    cJSON_Delete(root);
    return out;
}

TEST_F(CliPeer, RunPrintsStatusTimeHeadersAndBody)
{
    VESK_COLLECTION *c = vesk_collection_new("C");
    // {{base}} and {{probe}} are left for the environment to fill in. The echoed url and the
    // X-Probe header below prove that both were substituted.
    VESK_REQUEST *req = make_request("POST", "{{base}}/anything/run?x=1");
    vesk_request_add_header(req, "X-Probe", "{{probe}}", 1);
    req->body_type = VESK_BODY_JSON;
    req->body = char_to_kstr("{\"k\":\"v\"}");
    ASSERT_EQ(vesk_folder_add_request(vesk_collection_add_folder(c, "F"), req), 1);
    const std::string coll = save(c, home.file("c.json"));

    vt::CliResult r = vesk({"run", "-f", coll, "-e", write_env({{"probe", "p-1"}})});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Status line, a time in whole milliseconds, at least one "Name: value" header line, then a
    // body that starts with "{" on its own line and ends with "}" on its own line, that is,
    // re-indented JSON. [^] in the ECMAScript grammar matches any character, including line feeds.
    const std::regex layout("Status: 200 OK\nTime: [0-9]+ ms\n"
                            "\n--- Headers ---\n(([A-Za-z-]+: [^\n]*\n)+)"
                            "\n--- Body ---\n\\{\n[^]*\n\\}\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.out, m, layout)) << r.out;
    // Group 1 is the whole block of header lines captured by the outer group.
    EXPECT_NE(m[1].str().find("Content-Type: application/json\n"), std::string::npos) << m[1];
    const std::string body = body_of(r.out);
    EXPECT_EQ(echo_member(body, "url"), "\"" + httpbin.base_url() + "/anything/run?x=1\"");
    EXPECT_EQ(echo_member(body, "json"), "{\"k\":\"v\"}");
    EXPECT_NE(echo_member(body, "headers").find("\"X-Probe\":\"p-1\""), std::string::npos) << body;
}

TEST_F(CliPeer, AnHttpErrorStatusIsNoFailure)
{
    VESK_COLLECTION *c = vesk_collection_new("C");
    vesk_folder_add_request(vesk_collection_add_folder(c, "F"), make_request(nullptr, "{{base}}/status/404"));
    vt::CliResult r = vesk({"run", "-f", save(c, home.file("c.json")), "-e", write_env()});
    EXPECT_EQ(r.code, 0) << r.err;
    // rfind with position 0 returns 0 only when the output begins with the given text. Here that
    // text is the status line httpbin's 404 produces.
    EXPECT_EQ(r.out.rfind("Status: 404 NOT FOUND\nTime: ", 0), 0u) << r.out;
    /* An empty body still has its section. */
    EXPECT_NE(r.out.find("\n--- Body ---\n"), std::string::npos) << r.out;
}

TEST_F(CliPeer, BinaryBodyIsWrittenWhole)
{
    // The seed makes httpbin return the same 4096 bytes to curl and to vesk, and the final
    // comparison relies on that.
    const std::string url = httpbin.base_url() + "/bytes/4096?seed=7";
    std::string want;
    ASSERT_EQ(vt::run_capture({"curl", "-s", url}, "", &want), 0);
    ASSERT_EQ(want.size(), 4096u);
    // NUL bytes in the sample make sure a body cut off at the first NUL, as happens when it is
    // handled as a C string, cannot pass the comparison.
    ASSERT_NE(want.find('\0'), std::string::npos) << "the sample should hold NUL bytes";

    VESK_COLLECTION *c = vesk_collection_new("C");
    vesk_folder_add_request(vesk_collection_add_folder(c, "F"), make_request("GET", url));
    // No environment is given because the URL is already absolute.
    vt::CliResult r = vesk({"run", "-f", save(c, home.file("c.json"))});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(body_of(r.out), want);
}

TEST_F(CliPeer, TheFirstRequestIsFoundDepthFirst)
{
    // Tree built here: A holds A1 and A2, A1 holds A1-empty and A1x, A1x holds the "deep" request,
    // and B holds the "b" request. Depth-first order reaches deep first, passing the empty folder,
    // ahead of A2 and B, even though deep sits three levels down.
    VESK_COLLECTION *c = vesk_collection_new("C");
    VESK_FOLDER *a = vesk_collection_add_folder(c, "A");
    VESK_FOLDER *a1 = vesk_folder_add_subfolder(a, "A1");
    vesk_folder_add_subfolder(a1, "A1-empty");
    VESK_FOLDER *a1x = vesk_folder_add_subfolder(a1, "A1x");
    vesk_folder_add_request(a1x, make_request("GET", "{{base}}/anything/deep"));
    vesk_folder_add_request(vesk_folder_add_subfolder(a, "A2"), make_request("GET", "{{base}}/anything/a2"));
    vesk_folder_add_request(vesk_collection_add_folder(c, "B"), make_request("GET", "{{base}}/anything/b"));
    vt::CliResult r = vesk({"run", "-f", save(c, home.file("c.json")), "-e", write_env()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(echo_member(body_of(r.out), "url"), "\"" + httpbin.base_url() + "/anything/deep\"");
}

TEST_F(CliPeer, ImportedPostmanRequestsArriveAsPostmanSendsThem)
{
    // A Postman environment supplying base and who. It is imported once into env.json, and every
    // case below then runs against it.
    ASSERT_TRUE(vt::write_file(home.file("pm-env.json"),
                               "{\"name\":\"E\",\"values\":[{\"key\":\"base\",\"value\":\"" + httpbin.base_url() +
                                   "\"},{\"key\":\"who\",\"value\":\"alice\"}]}"));
    // member names the field of httpbin's echo to check. The "headers" case and the "<built>" want
    // are treated specially in the loop; every other case compares for exact equality.
    struct Case {
        const char *request;
        const char *member;
        std::string want;
    } cases[] = {
        /* Each query entry once, the disabled one not at all; disabled headers stay home. */
        {R"({"method":"GET","header":[{"key":"X-On","value":"1"},{"key":"X-Off","value":"1","disabled":true}],
             "url":{"raw":"{{base}}/anything?a=1&b=x%20y","query":[{"key":"a","value":"1"},{"key":"b","value":"x%20y"},
             {"key":"c","value":"3","disabled":true}]}})",
         "args", R"({"a":"1","b":"x y"})"},
        {R"({"method":"GET","header":[{"key":"X-On","value":"1"},{"key":"X-Off","value":"1","disabled":true}],
             "url":"{{base}}/anything"})",
         "headers", "X-On"},
        /* Form values with reserved characters arrive as written; a variable is filled in. */
        {R"({"method":"POST","url":"{{base}}/anything","body":{"mode":"urlencoded","urlencoded":[
             {"key":"note","value":"x&y=z +50% caf\u00e9"},{"key":"b"},{"key":"who","value":"{{who}}"},
             {"key":"off","value":"1","disabled":true}]}})",
         "form", R"({"b":"","note":"x&y=z +50% café","who":"alice"})"},
        /* A method written in lower case, and query entries the raw URL lacks: sent as Postman sends them, the
         * method in upper case and the entries in the URL even though a POST without a body could take a form. */
        {R"({"method":"post","url":{"raw":"{{base}}/anything?a=1","query":[{"key":"a","value":"1"},
             {"key":"d","value":"{{who}}"}]}})",
         "args", R"({"a":"1","d":"alice"})"},
        {R"({"method":"post","url":{"raw":"{{base}}/anything?a=1","query":[{"key":"d","value":"4"}]}})", "form",
         "{}"},
        {R"({"method":"post","url":{"raw":"{{base}}/anything","query":[{"key":"d","value":"4"}]}})", "method",
         R"("POST")"},
        /* A URL without its raw text, built from its parts. */
        {R"({"method":"get","url":{"host":["{{base}}"],"path":["anything","x"],"query":[{"key":"q","value":"1"}]}})",
         "url", "<built>"},
    };
    vt::CliResult r = vesk({"import", "postman-env", home.file("pm-env.json"), "-o", home.file("env.json")});
    ASSERT_EQ(r.code, 0) << r.err;
    // Each case wraps its request in a minimal Postman collection, then imports and runs it,
    // overwriting pm.json and c.json from the previous case.
    for (const Case &k : cases) {
        ASSERT_TRUE(vt::write_file(home.file("pm.json"),
                                   std::string("{\"info\":{\"name\":\"P\"},\"item\":[{\"name\":\"r\",\"request\":") +
                                       k.request + "}]}"));
        r = vesk({"import", "postman", home.file("pm.json"), "-o", home.file("c.json")});
        ASSERT_EQ(r.code, 0) << r.err;
        r = vesk({"run", "-f", home.file("c.json"), "-e", home.file("env.json")});
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string got = echo_member(body_of(r.out), k.member);
        // httpbin echoes many headers, so this case only checks that X-On is present with value 1
        // and that X-Off appears nowhere.
        if (std::string(k.member) == "headers") {
            EXPECT_NE(got.find("\"X-On\":\"1\""), std::string::npos) << got;
            EXPECT_EQ(got.find("X-Off"), std::string::npos) << got;
        } else if (k.want == "<built>") {
            // The URL is expected to be built from host, path and query: base + "/anything/x?q=1".
            EXPECT_EQ(got, "\"" + httpbin.base_url() + "/anything/x?q=1\"") << k.request;
        } else {
            EXPECT_EQ(got, k.want) << k.request;
        }
    }
}

TEST_F(CliPeer, ImportedLowerCaseMethodsReachAStrictServer)
{
    /* nginx answers a method written in lower case with 400; Postman sends the known methods in upper case. */
    vt::TestPki pki;
    // A fresh test PKI supplies the certificate and key that the nginx peer serves.
    ASSERT_EQ(pki.create(), "");
    vt::NginxPeer nginx;
    ASSERT_EQ(nginx.start(pki.server_cert, pki.server_key), "");
    ASSERT_TRUE(vt::write_file(nginx.root() + "/hello.txt", "hello\n"));
    // Both methods are imported in lower case. For head no body comes back, so only the status
    // line is checked.
    for (const char *method : {"get", "head"}) {
        // The Postman file has no info or names, so the import must also accept a collection
        // holding nothing but items.
        ASSERT_TRUE(vt::write_file(home.file("pm.json"), std::string(R"({"item":[{"request":{"method":")") + method +
                                                            R"(","url":")" + nginx.url("/hello.txt") + "\"}}]}"));
        vt::CliResult r = vesk({"import", "postman", home.file("pm.json"), "-o", home.file("c.json")});
        ASSERT_EQ(r.code, 0) << r.err;
        r = vesk({"run", "-f", home.file("c.json")});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out.rfind("Status: 200 OK\n", 0), 0u) << method << ": " << r.out;
    }
}

TEST_F(CliPeer, AJsonBodyThatDoesNotParseIsMarkedBeforeItsLayout)
{
    /* A static file server labels ".json" files as JSON whatever they hold. */
    const std::string root = home.file("www");
    // kp_mkdir_p is asserted to return 1 on success.
    ASSERT_EQ(kp_mkdir_p(root.c_str(), 0700), 1);
    // cut.json is truncated JSON and fine.json is complete. The same server labels both as JSON,
    // so only the body's contents can tell them apart.
    ASSERT_TRUE(vt::write_file(root + "/cut.json", "{\"a\": [1, 2"));
    ASSERT_TRUE(vt::write_file(root + "/fine.json", "{\"a\": [1, 2]}"));
    vt::PeerProcess files;
    const int port = vt::free_port();
    // Python's http.server is bound to a free loopback port and serves the www directory. The port
    // is passed to start() as well as on the command line.
    ASSERT_EQ(files.start({"/usr/bin/python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory", root,
                           std::to_string(port)},
                          port),
              "");
    // The notice must sit directly under the body heading, ahead of the re-indented text.
    const std::string mark = "\n--- Body ---\n(does not parse: re-indented on punctuation alone)\n";
    for (const char *name : {"cut.json", "fine.json"}) {
        VESK_COLLECTION *c = vesk_collection_new("C");
        vesk_folder_add_request(vesk_collection_add_folder(c, "F"),
                                make_request("GET", "http://127.0.0.1:" + std::to_string(port) + "/" + name));
        vt::CliResult r = vesk({"run", "-f", save(c, home.file("c.json"))});
        ASSERT_EQ(r.code, 0) << r.err;
        // Compares two booleans, so the notice must appear for cut.json and must be absent for
        // fine.json.
        EXPECT_EQ(r.out.find(mark) != std::string::npos, std::string(name) == "cut.json") << r.out;
        // Both bodies are re-indented, including the one that does not parse.
        EXPECT_NE(r.out.find("\n{\n"), std::string::npos) << "the body is re-indented: " << r.out;
    }
}

/* A collection whose one request echoes a JSON body and a header filled from the environment. */
std::string probe_collection(const std::string &path, const std::string &url, const std::string &body,
                             int stored_curl)
{
    VESK_COLLECTION *c = vesk_collection_new("C");
    VESK_REQUEST *req = make_request("POST", url);
    vesk_request_add_header(req, "X-Probe", "{{probe}}", 1);
    req->body_type = VESK_BODY_JSON;
    req->body = char_to_kstr(body.c_str());
    // Stored with the request, so the curl path can be chosen by the collection alone, without any
    // command-line flag.
    req->use_curl_backend = stored_curl;
    vesk_folder_add_request(vesk_collection_add_folder(c, "F"), req);
    return save(c, path);
}

TEST_F(CliPeer, RunThroughCurlWhenAskedOrWhenTheRequestIsMarked)
{
    const std::string env = write_env({{"probe", "p-2"}});
    struct Case {
        int stored_curl;
        bool flag;
        bool via_curl;
    } cases[] = {{0, true, true}, {1, false, true}, {0, false, false}};
    for (const Case &k : cases) {
        const std::string coll =
            probe_collection(home.file("c.json"), "{{base}}/anything/curl?x=1", "{\"k\":[1,2]}", k.stored_curl);
        std::vector<std::string> args{"run", "-f", coll, "-e", env};
        if (k.flag)
            args.push_back("--curl");
        vt::CliResult r = vesk(args);
        // Labels any failure in this iteration with the stored value and whether --curl was
        // passed.
        SCOPED_TRACE(std::to_string(k.stored_curl) + (k.flag ? " --curl" : ""));
        ASSERT_EQ(r.code, 0) << r.err;
        const std::regex layout("Status: 200 OK\nTime: [0-9]+ ms\n"
                                "\n--- Headers ---\n(([A-Za-z-]+: [^\n]*\n)+)"
                                "\n--- Body ---\n\\{\n[^]*\n\\}\n");
        EXPECT_TRUE(std::regex_match(r.out, layout)) << r.out;
        const std::string body = body_of(r.out);
        EXPECT_EQ(echo_member(body, "json"), "{\"k\":[1,2]}");
        EXPECT_EQ(echo_member(body, "url"), "\"" + httpbin.base_url() + "/anything/curl?x=1\"");
        const std::string headers = echo_member(body, "headers");
        EXPECT_NE(headers.find("\"X-Probe\":\"p-2\""), std::string::npos) << headers;
        /* curl names itself when the request sets no agent; the native engine sends none. */
        EXPECT_EQ(headers.find("\"User-Agent\":\"curl/") != std::string::npos, k.via_curl) << headers;
    }
}

TEST_F(CliPeer, ExportPrintsACommandThatAShellRunsToTheSameRequest)
{
    /* Quotes, a command substitution, a variable and a backslash must reach the server as text. */
    const std::string tricky = "it's \"$(echo pwned)\" $HOME `id` \\";
    const std::string env = write_env({{"probe", tricky}});
    const std::string body = "{\"s\":\"it's $HOME `id` \\\"q\\\"\"}";
    // The query carries a percent-escape and a literal $HOME, so both the URL and the header test
    // the quoting.
    const std::string coll = probe_collection(home.file("c.json"), "{{base}}/anything/exp?q=a%20b&r=$HOME", body, 0);

    vt::CliResult r = vesk({"export", "-f", coll, "-e", env});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.rfind("curl", 0), 0u) << r.out;
    // The command must be one line, with its only line feed at the end.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
    EXPECT_EQ(vesk({"export", "-f", coll, "-e", env, "--curl"}).out, r.out) << "the flag changes nothing here";

    std::string shell_out;
    // The exported command runs through /bin/sh. Its stdout is the raw echo from httpbin, with no
    // run layout around it, so members are read from it directly.
    ASSERT_EQ(vt::run_capture({"/bin/sh", "-c", r.out}, "", &shell_out), 0) << r.out;
    vt::CliResult native = vesk({"run", "-f", coll, "-e", env});
    ASSERT_EQ(native.code, 0) << native.err;
    const std::string native_body = body_of(native.out);
    // Each listed echo member from the shell run must equal the same member from vesk's own run of
    // that request.
    for (const char *member : {"method", "url", "args", "data", "json"})
        EXPECT_EQ(echo_member(shell_out, member), echo_member(native_body, member)) << member;
    EXPECT_EQ(echo_member(shell_out, "json"), body);
    const std::string headers = echo_member(shell_out, "headers");
    // The expected header value is JSON-encoded by cJSON itself, so its quotes and backslashes are
    // escaped exactly as they appear in httpbin's echo.
    cJSON *probe = cJSON_CreateString(tricky.c_str());
    char *probe_json = cJSON_PrintUnformatted(probe);
    EXPECT_NE(headers.find(std::string("\"X-Probe\":") + probe_json), std::string::npos) << headers;
    free(probe_json);
    cJSON_Delete(probe);
}

/* Every library file the dynamic loader mapped for the processes that wrote their LD_DEBUG=libs trace into
 * `dir`: the ones linked in and the ones opened later. */
std::set<std::string> traced_libraries(const std::string &dir)
{
    std::set<std::string> names;
    // Group 1 captures the path after either marker, up to a space or line feed. It covers
    // libraries found while searching and libraries initialised.
    const std::regex file_line("(?:trying file=|calling init: )([^ \\n]+)");
    // With LD_DEBUG_OUTPUT set, the glibc loader writes one file per process, named with the given
    // prefix and the process id, so every file in the directory is read.
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        const std::string trace = vt::read_file(entry.path().string());
        for (std::sregex_iterator m(trace.begin(), trace.end(), file_line), end; m != end; ++m)
            names.insert((*m)[1].str());
    }
    return names;
}

/* The command-line words map no display, GL, toolkit or dialog library and not the window's module: the
 * loader's own trace of what the real program mapped, for one of each word. */
TEST_F(CliPeer, CommandWordsMapNoWindowLibrary)
{
    VESK_COLLECTION *c = vesk_collection_new("C");
    vesk_folder_add_request(vesk_collection_add_folder(c, "F"), make_request("GET", "{{base}}/get"));
    const std::string coll = save(c, home.file("c.json")), env = write_env();
    // A Postman collection with a v2.1 schema. Its URL is never requested, because only import
    // runs it.
    ASSERT_TRUE(vt::write_file(home.file("postman.json"),
                               "{\"info\":{\"name\":\"P\",\"schema\":\"https://schema.getpostman.com/json/collection/"
                               "v2.1.0/collection.json\"},\"item\":[{\"name\":\"r\",\"request\":{\"method\":"
                               "\"GET\",\"url\":\"http://127.0.0.1/x\"}}]}"));
    // git status is expected to exit with 1, because the temporary home holds no repository.
    const struct {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{"run", "-f", coll, "-e", env}, 0},
        {{"export", "-f", coll, "-e", env}, 0},
        {{"import", "postman", home.file("postman.json"), "-o", home.file("imported.json")}, 0},
        {{"git", "status"}, 1}, /* no repository: the command still runs */
    };
    // The match is anchored at the start of the name or just after a slash, so a library's file
    // name must begin with one of these words.
    const std::regex window_library("(^|/)(liballegro|libX11|libxcb|libGL|libEGL|libgtk|libgdk|libcairo|vesk-window)");
    for (const auto &k : cases) {
        SCOPED_TRACE(k.args[0]);
        // A new directory for each command keeps one command's traces out of another's.
        vt::TempDir traces;
        vt::CliResult r;
        {
            // These variables are set only inside this block, so the traces are collected only for
            // the vesk run.
            vt::ScopedEnv debug("LD_DEBUG", "libs");
            vt::ScopedEnv output("LD_DEBUG_OUTPUT", traces.file("ld").c_str());
            r = vesk(k.args);
        }
        EXPECT_EQ(r.code, k.code) << r.err;
        const std::set<std::string> libraries = traced_libraries(traces.path());
        /* the trace itself worked: the engine's TLS library is always there */
        EXPECT_TRUE(std::any_of(libraries.begin(), libraries.end(),
                                [](const std::string &name) { return name.find("libssl") != std::string::npos; }))
            << libraries.size() << " libraries traced";
        for (const std::string &name : libraries)
            EXPECT_FALSE(std::regex_search(name, window_library)) << name;
    }
}

} // namespace
