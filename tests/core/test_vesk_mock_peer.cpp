/* The mock server over real loopback connections: answers as sent on the wire, delays, stop and free while
 * clients are connected, and a port already taken. */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "k_platform.h"
#include "log_capture.h"
#include "loopback_client.h"
#include "peers_proxy.h"
#include "peer_process.h"
#include "run_capture.h"
#include "test_env.h"
#include "vesk_mock.h"

namespace {

int64_t now_ms() { return kp_monotonic_ns() / 1000000; }

/* true when nothing accepts connections on the port any more. */
bool port_released(int port)
{
    int s = vt::connect_loopback(port);
    if (s < 0)
        return true;
    close(s);
    return false;
}

std::string head(int status, const char *reason, const std::string &type, size_t length)
{
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}

/* Starts a server with the given routes text on a free port and always stops and frees it. */
struct Server {
    vt::TempDir dir;
    VESK_MOCK_SERVER *ms = nullptr;
    int port = 0;
    explicit Server(const char *routes)
    {
        std::string path;
        if (routes) {
            path = dir.file("routes.json");
            EXPECT_TRUE(vt::write_file(path, routes));
        }
        port = vt::free_port();
        ms = vesk_mock_start(routes ? path.c_str() : nullptr, port);
    }
    ~Server()
    {
        vesk_mock_stop(ms);
        vesk_mock_free(&ms);
    }
};

const char *ROUTES = R"([
    {"method":"GET","path":"/users","status":200,"content_type":"application/json","body":"[{\"id\":1}]"},
    {"method":"GET","path":"/users","status":500,"body":"shadowed"},
    {"method":"post","path":"/lower","status":200,"body":"lower"},
    {"method":"DELETE","path":"/users/1","status":204},
    {"method":"GET","path":"/quoted","status":"201","body":"q"},
    {"method":"GET","path":"/ct","status":200,"content_type":"text/x-long-long-long-long-long-long-long-long-long-long-long-long-long-long-long-long-long-long-long-long-long-long-long-long-long-long-long-long-long-long-long-long-long-long-long"},
    {"method":"GET","path":"/slow","status":200,"body":"slow","delay_ms":500},
    {"method":"GET","path":"/forever","status":200,"body":"late","delay_ms":2147483647},
    {"method":"GET","path":"/bad-type","status":200,"content_type":"text/plain\r\nX-Injected: 1","body":"x"}
])";

TEST(VeskMockPeer, AnswersOnTheWire)
{
    Server srv(ROUTES);
    ASSERT_NE(srv.ms, nullptr);
    const std::string type127 =
        std::string("text/x-long-long-long-long-long-long-long-long-long-long-long-long-long-long-long-long-long-"
                    "long-long-long-long-long-long-long-long-long-long-long-long-long-long-long-long-long-long")
            .substr(0, 127);
    struct Case {
        const char *request;
        std::string want;
    };
    const Case cases[] = {
        {"GET /users HTTP/1.1\r\nHost: x\r\n\r\n", head(200, "OK", "application/json", 10) + "[{\"id\":1}]"},
        {"GET /users?page=2&q=a HTTP/1.1\r\nHost: x\r\n\r\n", head(200, "OK", "application/json", 10) + "[{\"id\":1}]"},
        {"POST /lower HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nab", head(404, "Not Found", "text/plain", 9) + "Not Found"},
        {"DELETE /users/1 HTTP/1.1\r\nHost: x\r\n\r\n", head(204, "No Content", "text/plain", 0)},
        {"GET /quoted HTTP/1.1\r\nHost: x\r\n\r\n", head(0, "Unknown", "text/plain", 1) + "q"},
        {"GET /ct HTTP/1.1\r\nHost: x\r\n\r\n", head(200, "OK", type127, 0)},
        {"GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n", head(404, "Not Found", "text/plain", 9) + "Not Found"},
        /* A route's content type cannot add header lines to the answer. */
        {"GET /bad-type HTTP/1.1\r\nHost: x\r\n\r\n", head(500, "Internal Server Error", "text/plain", 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(vt::ask(srv.port, c.request), c.want);
    }
}

TEST(VeskMockPeer, CurlClient)
{
    const std::string curl = vt::find_program("curl");
    ASSERT_NE(curl, "") << "curl is needed";
    Server srv(ROUTES);
    ASSERT_NE(srv.ms, nullptr);
    const std::string base = "http://127.0.0.1:" + std::to_string(srv.port);
    struct Case {
        const char *method;
        const char *target;
        std::string want; /* "<status> <content type> <body>" */
    };
    const Case cases[] = {
        {"GET", "/users?x=1", "200 application/json [{\"id\":1}]"},
        {"POST", "/lower", "404 text/plain Not Found"},
        {"post", "/lower", "200 text/plain lower"},
        {"DELETE", "/users/1", "204 text/plain "},
        {"PUT", "/users", "404 text/plain Not Found"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        std::string out;
        int rc = vt::run_capture({curl, "-sS", "--max-time", "10", "-X", c.method, "-o", "-", "-w",
                                  " %{http_code} %{content_type}", base + c.target},
                                 "", &out, 20000);
        ASSERT_EQ(rc, 0) << out;
        /* The body comes first, then the write-out; put it in the order of the table. */
        size_t split = out.rfind(' ', out.rfind(' ') - 1);
        std::string body = out.substr(0, split);
        std::string tail = out.substr(split + 1);
        EXPECT_EQ(tail + " " + body, c.want);
    }
}

TEST(VeskMockPeer, NoRoutesFileAnswers404)
{
    for (const char *routes : {(const char *)nullptr, "[]"}) {
        SCOPED_TRACE(routes ? routes : "<no file>");
        Server srv(routes);
        ASSERT_NE(srv.ms, nullptr);
        EXPECT_EQ(srv.ms->route_count, 0);
        EXPECT_EQ(vt::ask(srv.port, "GET / HTTP/1.1\r\n\r\n"), head(404, "Not Found", "text/plain", 9) + "Not Found");
    }
}

TEST(VeskMockPeer, DelayHoldsUpTheNextClient)
{
    Server srv(ROUTES);
    ASSERT_NE(srv.ms, nullptr);
    std::atomic<int64_t> slow_done{0}, fast_done{0};
    const int64_t start = now_ms();
    std::string slow_answer, fast_answer;
    std::thread slow([&] {
        slow_answer = vt::ask(srv.port, "GET /slow HTTP/1.1\r\n\r\n");
        slow_done = now_ms();
    });
    kp_sleep_ns(100 * 1000000LL); /* the slow request is being answered */
    std::thread fast([&] {
        fast_answer = vt::ask(srv.port, "GET /users HTTP/1.1\r\n\r\n");
        fast_done = now_ms();
    });
    slow.join();
    fast.join();
    EXPECT_EQ(slow_answer, head(200, "OK", "text/plain", 4) + "slow");
    EXPECT_EQ(fast_answer, head(200, "OK", "application/json", 10) + "[{\"id\":1}]");
    EXPECT_GE(slow_done - start, 500);
    /* The fast answer waits for the slow one's delay; which client thread notes its time first after both
     * answers arrived is up to the scheduler. */
    EXPECT_GE(fast_done - start, 500);
}

TEST(VeskMockPeer, StopAndFreeWithClientsConnected)
{
    struct Case {
        const char *name;
        const char *request; /* nullptr: connect and send nothing */
    };
    const Case cases[] = {
        {"silent client", nullptr},
        {"request cut short", "GET /users HTTP/1.1\r\nHost:"},
        {"route delayed without end", "GET /forever HTTP/1.1\r\n\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Server srv(ROUTES);
        ASSERT_NE(srv.ms, nullptr);
        int s = vt::connect_loopback(srv.port);
        ASSERT_GE(s, 0);
        if (c.request)
            vt::send_text(s, c.request);
        kp_sleep_ns(300 * 1000000LL); /* the server is busy with this client */
        const int64_t t0 = now_ms();
        vesk_mock_stop(srv.ms);
        /* A hang would show here; the bound is generous against a loaded machine. */
        EXPECT_LT(now_ms() - t0, 5000);
        vesk_mock_free(&srv.ms);
        EXPECT_EQ(srv.ms, nullptr);
        vt::read_to_close(s, 2000);
        close(s);
        /* The port is given back. */
        EXPECT_TRUE(port_released(srv.port));
    }
}

TEST(VeskMockPeer, FreeWithoutStopStillJoins)
{
    Server srv(ROUTES);
    ASSERT_NE(srv.ms, nullptr);
    vesk_mock_free(&srv.ms);
    EXPECT_EQ(srv.ms, nullptr);
    EXPECT_TRUE(port_released(srv.port));
}

TEST(VeskMockPeer, PortInUse)
{
    Server first(nullptr);
    ASSERT_NE(first.ms, nullptr);
    vt::LogCapture log;
    VESK_MOCK_SERVER *second = vesk_mock_start(nullptr, first.port);
    EXPECT_EQ(second, nullptr);
    EXPECT_TRUE(log.contains("vesk_mock_start: failed to start server on port " + std::to_string(first.port)))
        << log.text();
    vesk_mock_free(&second);
    /* The first server is untouched. */
    EXPECT_EQ(vt::ask(first.port, "GET / HTTP/1.1\r\n\r\n"), head(404, "Not Found", "text/plain", 9) + "Not Found");
}

} // namespace
