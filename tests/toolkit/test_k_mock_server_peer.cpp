/* The mock server against curl as its client. */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "k_mock_server.h"
#include "peer_process.h"
#include "run_capture.h"
#include "test_env.h"

namespace {

// Copy of the last request the handler saw. The server thread writes it and the test reads it once
// curl has returned, so each request overwrites the one before.
struct Seen {
    std::string method, path, query, body;
    std::vector<std::string> headers;
};

// Records the request into the Seen passed as data, then answers 200 with a JSON body that gives
// the received body size. For example, an empty body yields {"got":0}, which is 9 bytes.
void answer(K_MOCK_REQUEST *req, K_MOCK_RESPONSE *resp, void *data)
{
    Seen *seen = (Seen *)data;
    seen->method = req->method;
    seen->path = req->path;
    seen->query = req->query;
    seen->headers.clear();
    // Each header is kept as one text line, so tests look up a whole "Name: value" string.
    list_foreach(node, req->headers) seen->headers.push_back((const char *)node->ptr);
    // A request without a body is recorded as an empty string, not left with the previous
    // request's body.
    seen->body = req->body ? std::string(req->body->data, req->body->written) : "";
    // Returning without touching resp leaves the server's preset answer, which the test expects to
    // be a 404 with an empty text/plain body.
    if (seen->path == "/missing")
        return;
    resp->status = 200;
    snprintf(resp->content_type, sizeof(resp->content_type), "application/json");
    // The size is of the body as received, so after the server's cap it reports the cut length,
    // not what curl sent.
    resp->body = char_to_kstr(("{\"got\":" + std::to_string(seen->body.size()) + "}").c_str());
}

class MockServerCurl : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The server runs on its own thread because k_mock_server_run only returns after TearDown
        // stops it.
        port_ = vt::free_port();
        server_ = k_mock_server_start((unsigned)port_, answer, &seen_);
        ASSERT_NE(server_, nullptr);
        thread_ = std::thread([this] { k_mock_server_run(server_); });
    }
    void TearDown() override
    {
        // Stop first so the run loop returns, join so the thread no longer uses the server, and
        // only then free it. Freeing before the join would pull the server out from under a
        // running loop.
        if (server_)
            k_mock_server_stop(server_);
        if (thread_.joinable())
            thread_.join();
        if (server_)
            k_mock_server_free(&server_);
    }
    std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    /* curl's output (-i: head and body); the exit code must be 0. */
    std::string curl(std::vector<std::string> args)
    {
        // -sS hides the progress meter but keeps errors, and -i puts the status line and headers
        // in front of the body. curl's own 20-second limit ends the transfer before run_capture's
        // limit of 30000 is reached.
        std::vector<std::string> argv = {"curl", "-sS", "-i", "--max-time", "20"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string out;
        int rc = vt::run_capture(argv, "", &out, 30000);
        EXPECT_EQ(rc, 0) << "curl failed or is missing: " << out;
        return out;
    }

    int port_ = 0;
    K_MOCK_SERVER *server_ = nullptr;
    std::thread thread_;
    Seen seen_;
};

// Deterministic bytes covering every value including zero. The i/251 term shifts the 256-long
// cycle of i*131, so a lost or repeated block changes the content. For example, i=1 gives 131, and
// i=251 gives 113+1=114.
std::string pattern_body(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = (char)((i * 131 + i / 251) & 0xFF);
    return s;
}

TEST_F(MockServerCurl, GetWithQueryAndThePresetNotFound)
{
    // The query goes through with its percent escape undecoded, and the path excludes it.
    std::string out = curl({url("/items/7?expand=1&x=%20")});
    EXPECT_EQ(out, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 9\r\nConnection: close\r\n\r\n"
                   "{\"got\":0}");
    EXPECT_EQ(seen_.method, "GET");
    EXPECT_EQ(seen_.path, "/items/7");
    EXPECT_EQ(seen_.query, "expand=1&x=%20");
    // curl adds a Host header naming the address and port it connected to.
    EXPECT_NE(std::find(seen_.headers.begin(), seen_.headers.end(), "Host: 127.0.0.1:" + std::to_string(port_)),
              seen_.headers.end());

    out = curl({url("/missing")});
    EXPECT_EQ(out, "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

TEST_F(MockServerCurl, LargeBinaryBodiesArriveWhole)
{
    vt::TempDir dir;
    struct Case {
        size_t size;
        // Without -H 'Expect:', curl may send Expect: 100-continue and wait for the server before
        // the body. The third case keeps that path.
        bool no_expect; /* -H 'Expect:': curl sends the body right after the head, in later segments */
    } cases[] = {{200 * 1024, true}, {3 * 1024 * 1024, true}, {1536 * 1024, false}};
    for (const Case &c : cases) {
        std::string body = pattern_body(c.size);
        // The same file is rewritten for each case, so only the current case's bytes are uploaded.
        std::string file = dir.file("body.bin");
        ASSERT_TRUE(vt::write_file(file, body));
        std::vector<std::string> args = {"--data-binary", "@" + file, "-H", "Content-Type: application/octet-stream"};
        if (c.no_expect) {
            args.push_back("-H");
            args.push_back("Expect:");
        }
        args.push_back(url("/upload"));
        std::string out = curl(args);
        // A substring search is used because the output may start with an interim 100 Continue
        // head before the final answer.
        EXPECT_NE(out.find("{\"got\":" + std::to_string(c.size) + "}"), std::string::npos) << out.substr(0, 200);
        EXPECT_EQ(seen_.method, "POST");
        EXPECT_EQ(seen_.body.size(), body.size());
        // EXPECT_TRUE on == keeps a failure from printing megabytes of body.
        EXPECT_TRUE(seen_.body == body) << "body of " << c.size << " bytes changed on the way";
    }
}

TEST_F(MockServerCurl, BodyBeyondTheCapIsCutAndTheAnswerStillArrives)
{
    vt::TempDir dir;
    // 512 KiB past K_MOCK_BODY_MAX, so the request is larger than the server keeps.
    std::string body = pattern_body((size_t)K_MOCK_BODY_MAX + 512 * 1024);
    ASSERT_TRUE(vt::write_file(dir.file("big.bin"), body));
    std::string out = curl({"--data-binary", "@" + dir.file("big.bin"), "-H", "Expect:", url("/big")});
    // The handler reports exactly K_MOCK_BODY_MAX bytes, and curl still gets a complete answer
    // although the server read less than was sent.
    EXPECT_NE(out.find("{\"got\":" + std::to_string(K_MOCK_BODY_MAX) + "}"), std::string::npos)
        << out.substr(0, 200);
    EXPECT_TRUE(seen_.body == body.substr(0, K_MOCK_BODY_MAX));
}

} // namespace
