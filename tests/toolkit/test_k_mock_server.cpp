/*
 * Tests a small HTTP server used in tests. Its request parser is checked directly on strings, and
 * a running server is driven from loopback clients. Each server test starts the server on a free
 * port with a recording callback and runs its loop on a thread of its own. It must then stop, join
 * and free it in that order, which the Served helper keeps. The callback copies what the server
 * parsed into a Seen and can override the preset answer's status, content type and body. The tests
 * check reply bytes on the wire, bodies sent in pieces, idle clients, stopping, restart on the
 * same port and the bound address.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "k_mock_server.h"
#include "log_capture.h"
#include "loopback_client.h"
#include "peers_proxy.h"
#include "peer_process.h"

namespace {

using vt::ask;
using vt::connect_loopback;
using vt::send_text;

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so changes to the wall clock cannot upset the time bounds below.
long ms_since(Clock::time_point t)
{
    return (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Each header is a list node whose ptr holds one line such as "Host: x", without its line end,
// kept in the order received.
std::vector<std::string> headers_of(const K_MOCK_REQUEST &r)
{
    std::vector<std::string> out;
    list_foreach(node, r.headers) out.push_back((const char *)node->ptr);
    return out;
}

TEST(MockParse, RequestLineTable)
{
    // 3000 characters, so the row can show that the parsed path is cut to its first 2047.
    const std::string long_path = "/" + std::string(2999, 'p');
    struct Case {
        std::string text;
        const char *method;
        std::string path;
        const char *query;
        bool has_headers;
    } cases[] = {
        {"GET /a/b?x=1&y=2 HTTP/1.1\r\n\r\n", "GET", "/a/b", "x=1&y=2", true},
        {"GET /a/b HTTP/1.1\r\n\r\n", "GET", "/a/b", "", true},
        {"DELETE /no-version\r\n\r\n", "DELETE", "/no-version", "", true},
        {"ABCDEFGHIJKLMNOPQRST / HTTP/1.1\r\n\r\n", "ABCDEFGHIJKLMNO", "/", "", true},
        {"GET " + long_path + " HTTP/1.1\r\n\r\n", "GET", long_path.substr(0, 2047), "", true},
        {"GET /p?q?r HTTP/1.1\r\n\r\n", "GET", "/p", "q?r", true},
        {"GET /lf HTTP/1.1\n\n", "GET", "/lf", "", true},
        {"NOSPACE\r\n\r\n", "", "", "", false},
        {"GET / HTTP/1.1", "", "", "", false},
        {"", "", "", "", false},
    };
    // The method is cut to 15 characters, the path to 2047, and the query splits at the first '?'
    // only. A missing version and LF line ends are accepted. A line with no space, a head with no
    // line end, or empty text leaves every field empty and no header list.
    for (const Case &c : cases) {
        K_MOCK_REQUEST r;
        memset(&r, 0, sizeof(r));
        _k_mock_parse_request(c.text.c_str(), &r);
        EXPECT_STREQ(r.method, c.method) << c.text.substr(0, 40);
        EXPECT_EQ(std::string(r.path), c.path) << c.text.substr(0, 40);
        EXPECT_STREQ(r.query, c.query) << c.text.substr(0, 40);
        EXPECT_EQ(r.headers != nullptr, c.has_headers) << c.text.substr(0, 40);
        // Cleaning leaves headers and body null.
        _k_mock_request_clean(&r);
        EXPECT_EQ(r.headers, nullptr);
        EXPECT_EQ(r.body, nullptr);
    }
    // A null text and a null request are both accepted.
    _k_mock_parse_request(NULL, NULL);
    _k_mock_request_clean(NULL);
}

TEST(MockParse, HeadersAndBodyWithEitherLineEnd)
{
    // The body is everything after the blank line, with its inner line ends kept as sent.
    for (const char *eol : {"\r\n", "\n"}) {
        std::string e = eol;
        std::string text = "POST /f HTTP/1.1" + e + "Host: x" + e + "Content-Type: a/b" + e + e + "body" + e + "more";
        K_MOCK_REQUEST r;
        memset(&r, 0, sizeof(r));
        _k_mock_parse_request(text.c_str(), &r);
        EXPECT_EQ(headers_of(r), (std::vector<std::string>{"Host: x", "Content-Type: a/b"}));
        ASSERT_NE(r.body, nullptr);
        EXPECT_EQ(std::string(r.body->data, r.body->written), "body" + e + "more");
        _k_mock_request_clean(&r);
    }
    /* A last header line without its line end is not taken, and nothing follows as a body. */
    K_MOCK_REQUEST r;
    memset(&r, 0, sizeof(r));
    _k_mock_parse_request("GET / HTTP/1.1\r\nA: 1\r\nB: 2", &r);
    EXPECT_EQ(headers_of(r), (std::vector<std::string>{"A: 1"}));
    EXPECT_EQ(r.body, nullptr);
    _k_mock_request_clean(&r);
}

/* A server on a free loopback port served by a thread; stopped, joined and freed whatever the test does. */
struct Served {
    K_MOCK_SERVER *server = nullptr;
    std::thread thread;
    int port = 0;
    K_MOCK_ON_REQUEST handler;
    void *data;

    Served(K_MOCK_ON_REQUEST h, void *d) : handler(h), data(d) {}
    // Only when the server starts is the thread launched that runs its loop; on failure there is
    // no thread and stop has nothing to join.
    bool start()
    {
        port = vt::free_port();
        server = k_mock_server_start((unsigned)port, handler, data);
        if (!server)
            return false;
        thread = std::thread([this] { k_mock_server_run(server); });
        return true;
    }
    // The order matters: stop is signalled so the run loop returns, the thread is joined, and only
    // then is the server freed, so the loop never runs on a freed server. Free clears the pointer
    // and join ends joinability, so a second call from the destructor does nothing.
    void stop()
    {
        if (server)
            k_mock_server_stop(server);
        if (thread.joinable())
            thread.join();
        if (server)
            k_mock_server_free(&server);
    }
    ~Served() { stop(); }
};

struct Seen {
    std::string method, path, query, body;
    std::vector<std::string> headers;
    bool had_body = false;
    int calls = 0;
    /* what to answer */
    int status = -1; /* -1: leave the preset */
    // An empty content_type or answer leaves the preset's value in place.
    std::string content_type;
    std::string answer;
};

// Copies the parsed request into the Seen passed as data and counts the call. It changes only the
// parts of the answer that Seen asks for, so a negative status, an empty content type or an empty
// answer keep the preset.
void record(K_MOCK_REQUEST *req, K_MOCK_RESPONSE *resp, void *data)
{
    Seen *seen = (Seen *)data;
    seen->calls++;
    seen->method = req->method;
    seen->path = req->path;
    seen->query = req->query;
    seen->headers = headers_of(*req);
    seen->had_body = req->body != nullptr;
    seen->body = req->body ? std::string(req->body->data, req->body->written) : "";
    if (seen->status >= 0)
        resp->status = seen->status;
    if (!seen->content_type.empty())
        snprintf(resp->content_type, sizeof(resp->content_type), "%s", seen->content_type.c_str());
    if (!seen->answer.empty())
        char_to_kstr_ex(seen->answer.data(), seen->answer.size(), &resp->body);
}

TEST(MockServer, PresetAnswerAndCallbackAnswers)
{
    Seen seen;
    Served srv(record, &seen);
    ASSERT_TRUE(srv.start());

    // With no override, the preset answer is a 404 with text/plain, an empty body and Connection:
    // close; the callback still saw the parsed request.
    EXPECT_EQ(ask(srv.port, "GET /a?b=1 HTTP/1.1\r\nHost: x\r\n\r\n"),
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.path, "/a");
    EXPECT_EQ(seen.query, "b=1");
    EXPECT_EQ(seen.headers, std::vector<std::string>{"Host: x"});
    EXPECT_FALSE(seen.had_body);

    struct Case {
        int status;
        const char *content_type;
        std::string body;
        std::string expected;
    } cases[] = {
        {200, "application/json", "{\"ok\":true}",
         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\nConnection: close\r\n\r\n"
         "{\"ok\":true}"},
        {201, "text/plain", "made", "HTTP/1.1 201 Unknown\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n"
                                    "Connection: close\r\n\r\nmade"},
        {200, "application/octet-stream", std::string("a\0b", 3),
         "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 3\r\nConnection: close\r\n\r\n" +
             std::string("a\0b", 3)},
        /* A content type that would add a header line is refused: the client gets a plain 500. */
        {200, "text/plain\r\nSet-Cookie: a=b", "secret",
         "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n"
         "Connection: close\r\n\r\n"},
    };
    // Status 201 gets the reason "Unknown", and Content-Length counts a NUL inside the body. A
    // content type carrying CR LF is refused with an empty 500 instead of being sent.
    for (const Case &c : cases) {
        seen.status = c.status;
        seen.content_type = c.content_type;
        seen.answer = c.body;
        vt::LogCapture log(3);
        EXPECT_EQ(ask(srv.port, "GET / HTTP/1.1\r\n\r\n"), c.expected) << c.content_type;
    }

    /* A large body goes out whole. */
    seen.status = 200;
    seen.content_type = "text/plain";
    // A 3 MiB body: the reply must be exactly head plus body, so nothing is dropped on the way
    // out.
    seen.answer = std::string(3 * 1024 * 1024, 'z');
    std::string big = ask(srv.port, "GET /big HTTP/1.1\r\n\r\n");
    EXPECT_EQ(big.size(), seen.answer.size() + std::string("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                                                           "Content-Length: 3145728\r\nConnection: close\r\n\r\n")
                                                   .size());
}

TEST(MockServer, BodyReadByContentLengthAcrossSegments)
{
    Seen seen;
    Served srv(record, &seen);
    ASSERT_TRUE(srv.start());

    struct Case {
        std::vector<std::string> segments;
        std::string body;
        std::string method;
    } cases[] = {
        /* head, then the body in a later segment */
        {{"POST /p HTTP/1.1\r\nContent-Length: 11\r\n\r\n", "hello world"}, "hello world", "POST"},
        /* the head itself split, lower-case header name, body in three pieces with a NUL byte */
        {{"PUT /p HTT", "P/1.1\r\ncontent-length: 6\r\n", "\r\nab", std::string("c\0d", 3), "e"},
         std::string("abc\0de", 6), "PUT"},
        /* LF-only head */
        {{"POST /lf HTTP/1.1\nContent-Length: 3\n\n", "xyz"}, "xyz", "POST"},
        /* a body of 9000 bytes is no longer cut to one receive */
        {{"POST /big HTTP/1.1\r\nContent-Length: 9000\r\n\r\n", std::string(9000, 'b')}, std::string(9000, 'b'),
         "POST"},
    };
    // The client pauses 30 ms between segments so they are not sent together. The body is
    // collected up to Content-Length whatever segment it comes in, the header name is matched
    // without regard to case, and a NUL byte is kept.
    for (const Case &c : cases) {
        int s = connect_loopback(srv.port);
        ASSERT_GE(s, 0);
        for (const std::string &seg : c.segments) {
            send_text(s, seg);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        std::string reply = vt::read_to_close(s);
        close(s);
        // The callback sets nothing, so each reply is the preset 404.
        EXPECT_EQ(reply.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << reply;
        EXPECT_EQ(seen.method, c.method);
        EXPECT_EQ(seen.body.size(), c.body.size());
        EXPECT_EQ(seen.body, c.body);
    }
}

TEST(MockServer, OverlongHeadIsCutAndIdleClientsDoNotBlock)
{
    Seen seen;
    Served srv(record, &seen);
    ASSERT_TRUE(srv.start());

    /* 9000 bytes of head without a blank line: answered from the first 8191. */
    std::string head = "GET /h HTTP/1.1\r\nX-Long: " + std::string(9000, 'h');
    EXPECT_EQ(ask(srv.port, head).rfind("HTTP/1.1 404", 0), 0u);
    EXPECT_EQ(seen.path, "/h");

    /* A client that connects and says nothing is given up after the receive time-out, and the next one is
     * served. */
    int idle = connect_loopback(srv.port);
    ASSERT_GE(idle, 0);
    seen.calls = 0;
    auto t0 = Clock::now();
    std::string reply = ask(srv.port, "GET /after HTTP/1.1\r\n\r\n");
    EXPECT_EQ(reply.rfind("HTTP/1.1 404", 0), 0u);
    EXPECT_EQ(seen.path, "/after");
    EXPECT_EQ(seen.calls, 1);
    EXPECT_LT(ms_since(t0), K_MOCK_RECV_TIMEOUT_MS + 3000);
    close(idle);
}

TEST(MockServer, StopWithIdleClientAndRestartOnSamePort)
{
    Seen seen;
    Served srv(record, &seen);
    ASSERT_TRUE(srv.start());
    int port = srv.port;

    /* Served once, so the port has closed connections behind it. */
    EXPECT_EQ(ask(port, "GET / HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 404", 0), 0u);

    int idle = connect_loopback(port);
    ASSERT_GE(idle, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); /* let the server take it and wait on it */
    auto t0 = Clock::now();
    // Stopping while an idle client is still connected must let the run thread return within a
    // second.
    k_mock_server_stop(srv.server);
    srv.thread.join();
    EXPECT_LT(ms_since(t0), 1000);
    k_mock_server_free(&srv.server);
    // Free clears the caller's pointer.
    EXPECT_EQ(srv.server, nullptr);
    close(idle);

    /* The same port at once. */
    K_MOCK_SERVER *again = k_mock_server_start((unsigned)port, record, &seen);
    ASSERT_NE(again, nullptr);
    std::thread t([again] { k_mock_server_run(again); });
    EXPECT_EQ(ask(port, "GET /again HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 404", 0), 0u);
    EXPECT_EQ(seen.path, "/again");
    t0 = Clock::now();
    k_mock_server_stop(again);
    t.join();
    EXPECT_LT(ms_since(t0), 1000);
    k_mock_server_free(&again);

    /* A second free of the cleared pointer only logs the precondition. */
    vt::LogCapture log;
    k_mock_server_free(&again);
    EXPECT_TRUE(log.contains("server && *server"));
}

TEST(MockServer, ListensOnLoopbackOnlyByDefaultAndPortInUseFails)
{
    Seen seen;
    Served srv(record, &seen);
    ASSERT_TRUE(srv.start());
    // The default start binds to 127.0.0.1. A second start on the taken port fails and logs the
    // port, and a start there with a null handler also returns null.
    ASSERT_NE(srv.server->listener->link.ip, nullptr);
    EXPECT_STREQ(srv.server->listener->link.ip, "127.0.0.1");

    vt::LogCapture log(3);
    EXPECT_EQ(k_mock_server_start((unsigned)srv.port, record, &seen), nullptr);
    EXPECT_TRUE(log.contains("k_mock_server_start: failed to listen on port " + std::to_string(srv.port)));
    EXPECT_EQ(k_mock_server_start((unsigned)srv.port, NULL, &seen), nullptr);
}

TEST(MockServer, ExplicitAddressOpensOtherInterfaces)
{
    Seen seen;
    int port = vt::free_port();
    K_MOCK_SERVER *server = k_mock_server_start_on(NULL, (unsigned)port, record, &seen);
    ASSERT_NE(server, nullptr);
    EXPECT_STREQ(server->listener->link.ip, "0.0.0.0");
    std::thread t([server] { k_mock_server_run(server); });
    EXPECT_EQ(ask(port, "GET /wide HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 404", 0), 0u);
    k_mock_server_stop(server);
    t.join();
    k_mock_server_free(&server);
}

} // namespace
