/* How the WebSocket and event-stream clients open their connection against peers that leave them waiting at
 * each step (a TCP connect that never completes, a TLS handshake never answered, a request never answered, in
 * the clear and over TLS): every step gives up at its bound, and a watch's socket shut down from another
 * thread ends every step at once. */
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "k_platform.h"
#include "k_sse.h"
#include "k_ws.h"
#include "log_capture.h"
#include "peers_tls.h"
#include "peers_ws_sse.h"
#include "quiet_peers.h"
#include "test_env.h"

namespace {

int64_t now_ms()
{
    return kp_monotonic_ns() / 1000000;
}

/* Holds the socket it is handed so that the test can shut it down. */
struct HeldSocket {
    std::atomic<int> socket{-1};
    NETW_SOCKET_WATCH get()
    {
        NETW_SOCKET_WATCH w;
        w.user = this;
        w.attach = [](SOCKET s, void *user) {
            static_cast<HeldSocket *>(user)->socket = s;
            return 1;
        };
        return w;
    }
};

void ignore_event(K_SSE_EVENT *, K_SSE_CONN *, void *) {}

/* Opens one client the way `how` says; true when a connection came back (it is closed at once). */
bool open_client(bool ws, int port, const std::string &path, int use_tls, const NETW_STREAM_OPEN *how)
{
    const std::string p = std::to_string(port);
    if (ws) {
        K_WS_CONN *c = k_ws_connect_with("127.0.0.1", p.c_str(), path.c_str(), use_tls, how);
        if (c)
            k_ws_conn_free(&c);
        return c != nullptr;
    }
    K_SSE_CONN *c = k_sse_connect_with("127.0.0.1", p.c_str(), path.c_str(), use_tls, "", ignore_event, nullptr, how);
    if (c)
        k_sse_conn_free(&c);
    return c != nullptr;
}

class StreamOpen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(pki_.create(), "");
        ASSERT_EQ(plain_.start(dir_.path()), "");
        ASSERT_EQ(secure_.start(dir_.path(), pki_.server_cert, pki_.server_key), "");
    }
    vt::TestPki pki_;
    vt::TempDir dir_;
    vt::SseFixturePeer plain_, secure_;
};

struct Step {
    const char *what;
    int use_tls;
    std::function<int()> port;             /* where the client goes */
    std::function<bool(const std::string &)> reached; /* the client waits in this step (given the request path) */
    /* What the client logs when the bound runs out, given its name and what it calls the answer. */
    std::function<std::string(const std::string &, const std::string &)> timeout_log;
};

TEST_F(StreamOpen, EveryStepEndsAtItsBoundOrAtOnceWhenTheWatchedSocketIsShutDown)
{
    vt::SilentAddress black_hole;
    vt::HoldingServer no_hello;
    vt::TlsChoice trust;
    trust.ca = pki_.ca_cert;
    NETW_TLS_SETUP tls = trust.setup();
    HeldSocket *current = nullptr;
    size_t hello_before = 0;
    const Step steps[] = {
        {"TCP connect", 0, [&] { return black_hole.listener.port; },
         [&](const std::string &) { return current->socket.load() >= 0; },
         [](const std::string &who, const std::string &) { return who + ": TCP connect failed"; }},
        {"TLS handshake", 1, [&] { return no_hello.port(); },
         [&](const std::string &) { return no_hello.received() > hello_before; },
         [](const std::string &who, const std::string &) { return who + ": SSL handshake failed"; }},
        {"answer in the clear", 0, [&] { return plain_.port(); },
         [&](const std::string &path) { return plain_.last_request().find(path) != std::string::npos; },
         [](const std::string &who, const std::string &answer) { return who + ": no " + answer + " within 300 ms"; }},
        {"answer over TLS", 1, [&] { return secure_.port(); },
         [&](const std::string &path) { return secure_.last_request().find(path) != std::string::npos; },
         [](const std::string &who, const std::string &answer) { return who + ": no " + answer + " within 300 ms"; }},
    };
    int serial = 0;
    for (const Step &step : steps) {
        for (bool ws : {true, false}) {
            const char *who = ws ? "k_ws_connect" : "k_sse_connect";
            const char *answer = ws ? "handshake response" : "HTTP response";
            const std::string expected = step.timeout_log(who, answer);
            /* Left to its bound. */
            {
                SCOPED_TRACE(std::string(step.what) + ", " + who + ", bound");
                const std::string path = "/mute?case=" + std::to_string(++serial);
                NETW_STREAM_OPEN how = {&tls, nullptr, 300};
                vt::LogCapture log(3);
                const int64_t start = now_ms();
                EXPECT_FALSE(open_client(ws, step.port(), path, step.use_tls, &how));
                const int64_t took = now_ms() - start;
                EXPECT_GE(took, 250);
                EXPECT_LT(took, 5000);
                EXPECT_TRUE(log.contains(expected)) << log.text();
                if (step.use_tls && step.port() == no_hello.port()) {
                    EXPECT_TRUE(log.contains("timed out")) << log.text();
                }
            }
            /* Ended from another thread once the client waits in the step; the bound is far away. */
            {
                SCOPED_TRACE(std::string(step.what) + ", " + who + ", shut down");
                const std::string path = "/mute?case=" + std::to_string(++serial);
                HeldSocket held;
                current = &held;
                hello_before = no_hello.received();
                NETW_SOCKET_WATCH watch = held.get();
                NETW_STREAM_OPEN how = {&tls, &watch, 60000};
                std::atomic<bool> shut{false};
                std::atomic<int64_t> shut_at{0};
                std::thread stopper([&] {
                    const int64_t give_up = now_ms() + 10000;
                    while (!step.reached(path) && now_ms() < give_up)
                        kp_sleep_ns(2000000);
                    const int s = held.socket.load();
                    if (s >= 0) {
                        shut_at = now_ms();
                        shutdown(s, SHUT_RDWR);
                        shut = true;
                    }
                });
                EXPECT_FALSE(open_client(ws, step.port(), path, step.use_tls, &how));
                const int64_t ended = now_ms();
                stopper.join();
                ASSERT_TRUE(shut.load());
                EXPECT_LT(ended - shut_at.load(), 3000);
                EXPECT_EQ(held.socket.load(), -1) << "released before the close";
                current = nullptr;
            }
        }
    }
}

} // namespace
