/* The command line's "run" against httpbin: the printed status, time, headers and body, binary bodies, the
 * first request of a collection, and imported Postman requests arriving as Postman would send them. */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <regex>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

#include "cli_process.h"
#include "peer_process.h"
#include "run_capture.h"
#include "test_env.h"
#include "vesk_collection.h"
#include "vesk_environment.h"

namespace {

class CliPeer : public ::testing::Test {
protected:
    /* One httpbin for the whole suite: starting it costs seconds. */
    static vt::HttpbinPeer *peer;
    static std::string peer_error;
    vt::TempDir home;
    vt::HttpbinPeer &httpbin = *peer;

    static void SetUpTestSuite()
    {
        peer = new vt::HttpbinPeer;
        peer_error = peer->start();
    }
    static void TearDownTestSuite()
    {
        delete peer;
        peer = nullptr;
    }

    void SetUp() override
    {
        setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
        unsetenv("APPDATA");
        ASSERT_EQ(peer_error, "");
    }

    vt::CliResult vesk(const std::vector<std::string> &args) { return vt::run_vesk(args, home.path()); }

    /* The environment file with base set to httpbin's address, plus extra variables. */
    std::string write_env(const std::vector<std::pair<std::string, std::string>> &extra = {})
    {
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

VESK_REQUEST *make_request(const char *method, const std::string &url)
{
    VESK_REQUEST *req = vesk_request_new();
    if (method)
        req->method = strdup(method);
    req->url = char_to_kstr(url.c_str());
    return req;
}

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
    if (at == std::string::npos || out.empty() || out.back() != '\n')
        return "<no body section>";
    return out.substr(at + mark.size(), out.size() - at - mark.size() - 1);
}

/* A member of httpbin's echo, as unformatted JSON text. */
std::string echo_member(const std::string &body, const char *name)
{
    cJSON *root = cJSON_Parse(body.c_str());
    cJSON *item = cJSON_GetObjectItemCaseSensitive(root, name);
    char *text = item ? cJSON_PrintUnformatted(item) : nullptr;
    std::string out = text ? text : "<missing>";
    free(text);
    cJSON_Delete(root);
    return out;
}

TEST_F(CliPeer, RunPrintsStatusTimeHeadersAndBody)
{
    VESK_COLLECTION *c = vesk_collection_new("C");
    VESK_REQUEST *req = make_request("POST", "{{base}}/anything/run?x=1");
    vesk_request_add_header(req, "X-Probe", "{{probe}}", 1);
    req->body_type = VESK_BODY_JSON;
    req->body = char_to_kstr("{\"k\":\"v\"}");
    ASSERT_EQ(vesk_folder_add_request(vesk_collection_add_folder(c, "F"), req), 1);
    const std::string coll = save(c, home.file("c.json"));

    vt::CliResult r = vesk({"run", "-f", coll, "-e", write_env({{"probe", "p-1"}})});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::regex layout("Status: 200 OK\nTime: [0-9]+ ms\n"
                            "\n--- Headers ---\n(([A-Za-z-]+: [^\n]*\n)+)"
                            "\n--- Body ---\n\\{\n[^]*\n\\}\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.out, m, layout)) << r.out;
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
    EXPECT_EQ(r.out.rfind("Status: 404 NOT FOUND\nTime: ", 0), 0u) << r.out;
    /* An empty body still has its section. */
    EXPECT_NE(r.out.find("\n--- Body ---\n"), std::string::npos) << r.out;
}

TEST_F(CliPeer, BinaryBodyIsWrittenWhole)
{
    const std::string url = httpbin.base_url() + "/bytes/4096?seed=7";
    std::string want;
    ASSERT_EQ(vt::run_capture({"curl", "-s", url}, "", &want), 0);
    ASSERT_EQ(want.size(), 4096u);
    ASSERT_NE(want.find('\0'), std::string::npos) << "the sample should hold NUL bytes";

    VESK_COLLECTION *c = vesk_collection_new("C");
    vesk_folder_add_request(vesk_collection_add_folder(c, "F"), make_request("GET", url));
    vt::CliResult r = vesk({"run", "-f", save(c, home.file("c.json"))});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(body_of(r.out), want);
}

TEST_F(CliPeer, TheFirstRequestIsFoundDepthFirst)
{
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
    ASSERT_TRUE(vt::write_file(home.file("pm-env.json"),
                               "{\"name\":\"E\",\"values\":[{\"key\":\"base\",\"value\":\"" + httpbin.base_url() +
                                   "\"},{\"key\":\"who\",\"value\":\"alice\"}]}"));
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
    };
    vt::CliResult r = vesk({"import", "postman-env", home.file("pm-env.json"), "-o", home.file("env.json")});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const Case &k : cases) {
        ASSERT_TRUE(vt::write_file(home.file("pm.json"),
                                   std::string("{\"info\":{\"name\":\"P\"},\"item\":[{\"name\":\"r\",\"request\":") +
                                       k.request + "}]}"));
        r = vesk({"import", "postman", home.file("pm.json"), "-o", home.file("c.json")});
        ASSERT_EQ(r.code, 0) << r.err;
        r = vesk({"run", "-f", home.file("c.json"), "-e", home.file("env.json")});
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string got = echo_member(body_of(r.out), k.member);
        if (std::string(k.member) == "headers") {
            EXPECT_NE(got.find("\"X-On\":\"1\""), std::string::npos) << got;
            EXPECT_EQ(got.find("X-Off"), std::string::npos) << got;
        } else {
            EXPECT_EQ(got, k.want) << k.request;
        }
    }
}

} // namespace
