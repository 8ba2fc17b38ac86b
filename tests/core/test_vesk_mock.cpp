/* Routes file reading and request matching of the mock server, without a network. */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "log_capture.h"
#include "test_env.h"
#include "vesk_mock.h"

namespace {

struct Routes {
    VESK_MOCK_ROUTE *r = nullptr;
    int n = -1;
    ~Routes() { vesk_mock_free_routes(r, n); }
};

struct LoadCase {
    const char *name;
    std::string content;
    int rc;
    int count;
    std::string log; /* fragment expected in the log; "{path}" stands for the file's path */
};

TEST(VeskMockRoutes, LoadTable)
{
    std::string at_limit = "[" + std::string(VESK_MOCK_ROUTES_MAX_SIZE - 2, ' ') + "]";
    std::string over_limit = "[" + std::string(VESK_MOCK_ROUTES_MAX_SIZE - 1, ' ') + "]";
    const std::vector<LoadCase> cases = {
        {"empty file", "", -1, 0, "vesk_mock_load_routes: invalid file size 0"},
        {"one byte over 1 MiB", over_limit, -1, 0, "vesk_mock_load_routes: invalid file size 1048577"},
        {"exactly 1 MiB", at_limit, 0, 0, ""},
        {"object instead of array", R"({"method":"GET","path":"/"})", -1, 0,
         "vesk_mock_load_routes: invalid JSON in {path}"},
        {"cut short", R"([{"method":"GET")", -1, 0, "vesk_mock_load_routes: invalid JSON in {path}"},
        {"binary", std::string("\x00\xff\xfe[\x01\x02]", 7), -1, 0, "vesk_mock_load_routes: invalid JSON in {path}"},
        {"number", "42", -1, 0, "vesk_mock_load_routes: invalid JSON in {path}"},
        {"empty array", "[]", 0, 0, ""},
        {"three elements", R"([{"method":"GET","path":"/a"}, 7, {}])", 0, 3, ""},
    };
    vt::TempDir dir;
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("routes.json");
        ASSERT_TRUE(vt::write_file(path, c.content));
        vt::LogCapture log;
        Routes got;
        EXPECT_EQ(vesk_mock_load_routes(path.c_str(), &got.r, &got.n), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(got.n, c.count);
            EXPECT_EQ(got.r == nullptr, c.count == 0);
        } else {
            /* Nothing is stored on failure. */
            EXPECT_EQ(got.r, nullptr);
            EXPECT_EQ(got.n, -1);
            std::string want = c.log;
            size_t at = want.find("{path}");
            if (at != std::string::npos)
                want.replace(at, 6, path);
            EXPECT_TRUE(log.contains(want)) << log.text();
        }
    }
}

TEST(VeskMockRoutes, UnreadablePathsAndArguments)
{
    vt::TempDir dir;
    const std::string missing = dir.file("missing.json");
    for (const std::string &path : {missing, dir.path()}) {
        SCOPED_TRACE(path);
        vt::LogCapture log;
        Routes got;
        EXPECT_EQ(vesk_mock_load_routes(path.c_str(), &got.r, &got.n), -1);
        EXPECT_TRUE(log.contains("vesk_mock_load_routes: cannot open " + path)) << log.text();
    }
    const std::string good = dir.file("r.json");
    ASSERT_TRUE(vt::write_file(good, "[]"));
    Routes got;
    EXPECT_EQ(vesk_mock_load_routes(nullptr, &got.r, &got.n), -1);
    EXPECT_EQ(vesk_mock_load_routes(good.c_str(), nullptr, &got.n), -1);
    EXPECT_EQ(vesk_mock_load_routes(good.c_str(), &got.r, nullptr), -1);
    vesk_mock_free_routes(nullptr, 3);
}

TEST(VeskMockRoutes, MembersTakeOnlyTheirExactKeyAndType)
{
    vt::TempDir dir;
    const std::string path = dir.file("routes.json");
    ASSERT_TRUE(vt::write_file(path, R"([
        {"method":"POST","path":"/items","status":201,"content_type":"application/json","body":"{\"id\":1}",
         "delay_ms":250,"extra":true},
        {"method":"GET","path":"/s","status":"200","delay_ms":"9","body":12,"content_type":null},
        {"Method":"GET","PATH":"/x","Status":200,"Body":"b"},
        "not an object",
        {"status":201.9,"delay_ms":1e20},
        {"method":"GET","path":"/nul","body":"a\u0000b"}
    ])"));
    Routes got;
    ASSERT_EQ(vesk_mock_load_routes(path.c_str(), &got.r, &got.n), 0);
    ASSERT_EQ(got.n, 6);
    auto text = [](const char *s) { return s ? std::string(s) : std::string("<null>"); };
    struct Want {
        const char *method, *path;
        int status;
        const char *content_type, *body;
        int delay_ms;
    };
    const Want want[] = {
        {"POST", "/items", 201, "application/json", "{\"id\":1}", 250},
        {"GET", "/s", 0, "<null>", "<null>", 0},
        {"<null>", "<null>", 0, "<null>", "<null>", 0},
        {"<null>", "<null>", 0, "<null>", "<null>", 0},
        {"<null>", "<null>", 201, "<null>", "<null>", INT_MAX},
        {"GET", "/nul", 0, "<null>", "a", 0},
    };
    for (int i = 0; i < got.n; i++) {
        SCOPED_TRACE(i);
        const VESK_MOCK_ROUTE &r = got.r[i];
        EXPECT_EQ(text(r.method), want[i].method);
        EXPECT_EQ(text(r.path), want[i].path);
        EXPECT_EQ(r.status, want[i].status);
        EXPECT_EQ(text(r.content_type), want[i].content_type);
        EXPECT_EQ(text(r.body), want[i].body);
        EXPECT_EQ(r.delay_ms, want[i].delay_ms);
    }
}

/* A server record that owns no toolkit server: enough for the matching, which only reads the routes. */
struct Answer {
    int status;
    std::string content_type;
    std::string body; /* "<none>" when the response has no body */
};

Answer answer(VESK_MOCK_SERVER *server, const std::string &request_text)
{
    K_MOCK_REQUEST request;
    memset(&request, 0, sizeof(request));
    _k_mock_parse_request(request_text.c_str(), &request);
    K_MOCK_RESPONSE response;
    memset(&response, 0, sizeof(response));
    response.status = 404;
    strcpy(response.content_type, "text/plain");
    _mock_on_request(&request, &response, server);
    Answer a{response.status, response.content_type,
             response.body ? std::string(response.body->data, response.body->written) : "<none>"};
    free_kstr_nolog(&response.body);
    _k_mock_request_clean(&request);
    return a;
}

TEST(VeskMockMatch, Table)
{
    vt::TempDir dir;
    const std::string long_type(200, 't');
    const std::string path = dir.file("routes.json");
    ASSERT_TRUE(vt::write_file(path, "[" R"(
        {"method":"GET","path":"/a","status":200,"content_type":"application/json","body":"first"},
        {"method":"GET","path":"/a","status":201,"body":"second"},
        {"method":"get","path":"/lower","status":200,"body":"lower"},
        {"method":"DELETE","path":"/empty","status":204},
        {"method":"GET","path":"/nostatus","body":"zero"},
        {"path":"/nomethod","status":200,"body":"never"},
        {"method":"GET","status":200,"body":"never"},
        7,
        {"method":"GET","path":"/long","status":200,"content_type":")" +
                                         long_type + R"("})" "]"));
    VESK_MOCK_SERVER server{};
    ASSERT_EQ(vesk_mock_load_routes(path.c_str(), &server.routes, &server.route_count), 0);

    struct Case {
        const char *request;
        Answer want;
    };
    const Case cases[] = {
        {"GET /a HTTP/1.1\r\n\r\n", {200, "application/json", "first"}},
        {"GET /a?x=1&y=/b HTTP/1.1\r\n\r\n", {200, "application/json", "first"}},
        {"POST /a HTTP/1.1\r\n\r\n", {404, "text/plain", "Not Found"}},
        {"GET /a/ HTTP/1.1\r\n\r\n", {404, "text/plain", "Not Found"}},
        {"GET /A HTTP/1.1\r\n\r\n", {404, "text/plain", "Not Found"}},
        {"GET /lower HTTP/1.1\r\n\r\n", {404, "text/plain", "Not Found"}},
        {"get /lower HTTP/1.1\r\n\r\n", {200, "text/plain", "lower"}},
        {"DELETE /empty HTTP/1.1\r\n\r\n", {204, "text/plain", "<none>"}},
        {"GET /nostatus HTTP/1.1\r\n\r\n", {0, "text/plain", "zero"}},
        {"GET /nomethod HTTP/1.1\r\n\r\n", {404, "text/plain", "Not Found"}},
        {"GET /long HTTP/1.1\r\n\r\n", {200, long_type.substr(0, 127), "<none>"}},
        {"", {404, "text/plain", "Not Found"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        Answer got = answer(&server, c.request);
        EXPECT_EQ(got.status, c.want.status);
        EXPECT_EQ(got.content_type, c.want.content_type);
        EXPECT_EQ(got.body, c.want.body);
    }
    vesk_mock_free_routes(server.routes, server.route_count);

    /* No routes at all: everything is 404. */
    VESK_MOCK_SERVER empty{};
    Answer none = answer(&empty, "GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(none.status, 404);
    EXPECT_EQ(none.content_type, "text/plain");
    EXPECT_EQ(none.body, "Not Found");
}

TEST(VeskMockStart, BadRoutesFileStartsNothing)
{
    vt::TempDir dir;
    const std::string path = dir.file("routes.json");
    ASSERT_TRUE(vt::write_file(path, "{}"));
    vt::LogCapture log;
    EXPECT_EQ(vesk_mock_start(path.c_str(), 0), nullptr);
    EXPECT_TRUE(log.contains("vesk_mock_start: failed to load routes from " + path)) << log.text();
    log.clear();
    EXPECT_EQ(vesk_mock_start(nullptr, 70000), nullptr);
    EXPECT_TRUE(log.contains("vesk_mock_start: failed to start server on port 70000")) << log.text();
    vesk_mock_stop(nullptr);
    vesk_mock_free(nullptr);
    VESK_MOCK_SERVER *none = nullptr;
    vesk_mock_free(&none);
}

} // namespace
