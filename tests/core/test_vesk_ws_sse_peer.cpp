/* WebSocket and event-stream sessions against real peers: the message log, closed peers, readers woken while
 * blocked, and streams stopped from their callback. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "peer_process.h"
#include "peers_tls.h"
#include "peers_ws_sse.h"
#include "scripted_server.h"
#include "test_env.h"
#include "vesk_app.h"
#include "vesk_cancel.h"
#include "vesk_log.h"
#include "vesk_request.h"
#include "vesk_session_private.h"
#include "vesk_sse.h"
#include "vesk_ws.h"

namespace {

using Clock = std::chrono::steady_clock;

/* An application whose configuration (the sessions' only use of it) starts from the defaults. */
class App {
public:
    // Only the configuration is filled in; the rest of the application stays zero from the
    // value-initialized app_.
    App() { vesk_config_defaults(&app_.config); }
    ~App() { vesk_config_free(&app_.config); }
    // Copies are deleted because each copy would free the same configuration in its destructor.
    App(const App &) = delete;
    App &operator=(const App &) = delete;
    VESK_APP *get() { return &app_; }
    VESK_CONFIG &config() { return app_.config; }
    // Appends a strdup'd copy of the path at index custom_ca_count and raises the count.
    void add_ca(const std::string &path)
    {
        app_.config.custom_ca_files[app_.config.custom_ca_count++] = strdup(path.c_str());
    }

private:
    VESK_APP app_{};
};

// One static App for the whole process, with default settings; tests that need other trust
// settings build their own App instead of changing this one.
VESK_APP *fake_app()
{
    static App app;
    return app.get();
}

struct Request {
    // An empty argument leaves the URL that vesk_request_new set, which the refusal tests expect
    // connect to turn down.
    explicit Request(const std::string &url)
    {
        req = vesk_request_new();
        if (req && !url.empty()) {
            free_kstr_nolog(&req->url);
            req->url = char_to_kstr(url.c_str());
        }
    }
    ~Request() { vesk_request_free(&req); }
    VESK_REQUEST *req = nullptr;
};

struct LoggedMessage {
    int direction;
    int opcode;
    std::string payload;
    double time;
};

// Copies the log while holding conn->mutex, so a reader thread adding entries cannot change the
// list during the walk. Payloads are copied as C strings, up to the first NUL, unlike recv_opcode,
// which uses the written length.
std::vector<LoggedMessage> log_of(VESK_WS_CONN *conn)
{
    std::vector<LoggedMessage> out;
    pthread_mutex_lock(&conn->mutex);
    list_foreach(node, conn->messages)
    {
        auto *m = static_cast<VESK_WS_MESSAGE *>(node->ptr);
        out.push_back({m->direction, m->opcode, m->payload ? std::string(m->payload->data) : "", m->time});
    }
    pthread_mutex_unlock(&conn->mutex);
    return out;
}

/* Receives until a frame of the given opcode arrives (pings may come between). */
int recv_opcode(VESK_WS_CONN *conn, int opcode, std::string *payload)
{
    // Reads up to 20 frames; a receive error or 20 frames without the wanted opcode both give -1.
    // The payload of each frame read is freed here, matching or not, after it is copied for a
    // match.
    for (int i = 0; i < 20; i++) {
        VESK_WS_MESSAGE m = {};
        if (vesk_ws_recv(conn, &m) != 0)
            return -1;
        bool match = m.opcode == opcode;
        if (match && payload)
            *payload = m.payload ? std::string(m.payload->data, m.payload->written) : "";
        if (m.payload)
            free_kstr_nolog(&m.payload);
        if (match)
            return 0;
    }
    return -1;
}

TEST(VeskSessionTarget, SchemePortHostAndResource)
{
    // tls_scheme names the scheme that means TLS for this kind of session: with "wss" an https URL
    // is plain and gets port 80, while with "https" it is secure and gets 443. Schemes are
    // compared without case, a port in the URL wins over the default, an empty path becomes "/",
    // the query stays in the resource, and brackets around an IPv6 host are dropped.
    struct Case {
        const char *url;
        const char *tls_scheme;
        int secure;
        const char *host;
        const char *port;
        const char *resource;
    } cases[] = {
        {"wss://example.test", "wss", 1, "example.test", "443", "/"},
        {"WSS://example.test/a", "wss", 1, "example.test", "443", "/a"},
        {"ws://example.test:9000/chat?room=1&t=x", "wss", 0, "example.test", "9000", "/chat?room=1&t=x"},
        {"ws://example.test", "wss", 0, "example.test", "80", "/"},
        {"https://example.test/ev", "wss", 0, "example.test", "80", "/ev"},
        {"https://example.test/ev", "https", 1, "example.test", "443", "/ev"},
        {"http://example.test/ev", "https", 0, "example.test", "80", "/ev"},
        {"ws://[::1]:81/x", "wss", 0, "::1", "81", "/x"},
    };
    for (const Case &c : cases) {
        VESK_SESSION_TARGET t;
        ASSERT_TRUE(vesk_session_target(c.url, c.tls_scheme, &t)) << c.url;
        EXPECT_EQ(t.secure, c.secure) << c.url;
        EXPECT_EQ(t.host, c.host) << c.url;
        EXPECT_EQ(t.port, c.port) << c.url;
        EXPECT_EQ(t.resource, c.resource) << c.url;
    }
    VESK_SESSION_TARGET t;
    // A port above 65535 makes the target invalid.
    EXPECT_FALSE(vesk_session_target("ws://host:99999/", "wss", &t));
}

TEST(VeskWsSession, RefusedArgumentsAndFailedConnect)
{
    Request none("");
    Request bad("ws://127.0.0.1:99999/");
    EXPECT_EQ(vesk_ws_connect(nullptr, fake_app()), nullptr);
    EXPECT_EQ(vesk_ws_connect(none.req, fake_app()), nullptr);
    EXPECT_EQ(vesk_ws_connect(bad.req, fake_app()), nullptr);

    int closed_port = vt::free_port();
    ASSERT_GT(closed_port, 0);
    std::string url = "ws://127.0.0.1:" + std::to_string(closed_port) + "/x";
    Request refused(url);
    // A null application is refused even for a well-formed URL; the log capture starts only after
    // this call, so the message checked below comes from the next one.
    EXPECT_EQ(vesk_ws_connect(refused.req, nullptr), nullptr);
    vt::LogCapture log(3);
    EXPECT_EQ(vesk_ws_connect(refused.req, fake_app()), nullptr);
    EXPECT_TRUE(log.contains("vesk_ws_connect: k_ws_connect failed for " + url)) << log.text();

    VESK_WS_MESSAGE m = {};
    EXPECT_EQ(vesk_ws_send(nullptr, "x"), -1);
    EXPECT_EQ(vesk_ws_recv(nullptr, &m), -1);
    VESK_WS_CONN *conn = nullptr;
    // Freeing a null handle and a null pointer to a handle both return quietly, and so does
    // freeing a null message.
    vesk_ws_free(&conn);
    vesk_ws_free(nullptr);
    vesk_ws_message_free(nullptr);
}

class WsEcho : public ::testing::Test {
protected:
    // Each test gets its own echo peer, started before the test body; a peer that fails to start
    // fails SetUp with its error text.
    void SetUp() override { ASSERT_EQ(peer_.start(), ""); }
    std::string url(const std::string &path = "/") const
    {
        return "ws://127.0.0.1:" + peer_.port_text() + path;
    }
    vt::WsEchoPeer peer_;
};

TEST_F(WsEcho, SendsAndReceivesInLogOrder)
{
    Request r(url("/echo?token=abc"));
    VESK_WS_CONN *conn = vesk_ws_connect(r.req, fake_app());
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(conn->is_open.load(), 1);
    EXPECT_STREQ(conn->url, url("/echo?token=abc").c_str());
    // A null text is refused without closing the session, since the sends below still succeed.
    EXPECT_EQ(vesk_ws_send(conn, nullptr), -1);

    // The empty string checks that a zero-length text frame is sent and echoed back as an empty
    // payload rather than refused.
    for (const char *text : {"first", "", "second message"}) {
        ASSERT_EQ(vesk_ws_send(conn, text), 0) << text;
        VESK_WS_MESSAGE m = {};
        ASSERT_EQ(vesk_ws_recv(conn, &m), 0) << text;
        EXPECT_EQ(m.direction, VESK_WS_RECEIVED);
        EXPECT_EQ(m.opcode, K_WS_OP_TEXT);
        ASSERT_NE(m.payload, nullptr);
        EXPECT_EQ(std::string(m.payload->data, m.payload->written), text);
        free_kstr_nolog(&m.payload);
    }
    std::vector<LoggedMessage> log = log_of(conn);
    // Three sends and three echoes give six entries. Comparing direction with i % 2 expects sent
    // entries to be logged as 0 and received ones as 1, alternating because each send waits for
    // its echo; times must not go backwards.
    ASSERT_EQ(log.size(), 6u);
    const char *texts[] = {"first", "", "second message"};
    for (size_t i = 0; i < log.size(); i++) {
        EXPECT_EQ(log[i].direction, (int)(i % 2)) << i;
        EXPECT_EQ(log[i].opcode, K_WS_OP_TEXT) << i;
        EXPECT_EQ(log[i].payload, texts[i / 2]) << i;
        if (i > 0) {
            EXPECT_GE(log[i].time, log[i - 1].time) << i;
        }
    }
    vesk_ws_free(&conn);
    EXPECT_EQ(conn, nullptr);
}

TEST_F(WsEcho, ClosedPeerEndsTheSession)
{
    Request r(url());
    VESK_WS_CONN *conn = vesk_ws_connect(r.req, fake_app());
    ASSERT_NE(conn, nullptr);
    // Stopping the peer ends the connection from the far side while the session is still open.
    peer_.stop();
    /* Whether a close frame comes first or the stream just ends, the session is then closed for use. */
    VESK_WS_MESSAGE m = {};
    int r1 = vesk_ws_recv(conn, &m);
    if (r1 == 0) {
        EXPECT_EQ(m.opcode, K_WS_OP_CLOSE);
        free_kstr_nolog(&m.payload);
    }
    // After that first receive, whichever way it went, is_open is 0 and further receives and sends
    // fail.
    EXPECT_EQ(conn->is_open.load(), 0);
    EXPECT_EQ(vesk_ws_recv(conn, &m), -1);
    EXPECT_EQ(vesk_ws_send(conn, "late"), -1);
    auto before = Clock::now();
    vesk_ws_free(&conn);
    // Freeing a session whose peer is gone must not wait long, here under 1.5 s.
    EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(1500));
}

TEST_F(WsEcho, ReaderThreadBlockedInReceive)
{
    /* The main thread sends while the reader waits; then the reader is woken and joined, or the session is
     * freed under it. */
    for (bool free_directly : {false, true}) {
        Request r(url());
        VESK_WS_CONN *conn = vesk_ws_connect(r.req, fake_app());
        ASSERT_NE(conn, nullptr);
        std::atomic<int> received{0};
        std::atomic<int> finished{0};
        // The reader loops until a receive fails and counts each message; finished lets the main
        // thread see the loop has ended without joining.
        std::thread reader([conn, &received, &finished] {
            for (;;) {
                VESK_WS_MESSAGE m = {};
                if (vesk_ws_recv(conn, &m) != 0)
                    break;
                free_kstr_nolog(&m.payload);
                received.fetch_add(1);
            }
            finished.store(1);
        });
        // The main thread sends while the reader is blocked, so sends and receives run at the same
        // time on one session.
        for (int i = 0; i < 20; i++)
            ASSERT_EQ(vesk_ws_send(conn, ("message " + std::to_string(i)).c_str()), 0);
        auto until = Clock::now() + std::chrono::seconds(10);
        while (received.load() < 20 && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(received.load(), 20) << free_directly;
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); /* the reader is back in its wait */
        auto before = Clock::now();
        if (free_directly) {
            // Freed while the reader is still inside vesk_ws_recv: the free must make that receive
            // return, or the join below would hang.
            vesk_ws_free(&conn);
        } else {
            // Waking makes the blocked receive return non-zero, which ends the reader's loop while
            // the session stays available for reading its log.
            vesk_ws_wake(conn);
            auto bound = Clock::now() + std::chrono::seconds(2);
            while (!finished.load() && Clock::now() < bound)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_EQ(finished.load(), 1);
        }
        reader.join();
        // Either way, stopping and joining must finish within a second.
        EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(1000)) << free_directly;
        if (!free_directly) {
            // 20 sends and 20 echoes give 40 log entries.
            EXPECT_EQ(log_of(conn).size(), 40u);
            vesk_ws_free(&conn);
        }
        EXPECT_EQ(conn, nullptr);
    }
}

TEST(WsEchoPing, PingIsReturnedAndLoggedAndTheSessionSurvives)
{
    vt::WsEchoPeer peer;
    // Started with an empty certificate and key, so the session is plain ws; the peer is then
    // expected to send pings on its own.
    ASSERT_EQ(peer.start("", "", 0.2, 0.3), "");
    Request r("ws://127.0.0.1:" + peer.port_text() + "/");
    VESK_WS_CONN *conn = vesk_ws_connect(r.req, fake_app());
    ASSERT_NE(conn, nullptr);
    // recv_opcode skips whatever frames come before each ping, so three pings are awaited whatever
    // arrives between them.
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(recv_opcode(conn, K_WS_OP_PING, nullptr), 0) << i;
    /* Unanswered pings would have made the server drop the session by now. */
    ASSERT_EQ(vesk_ws_send(conn, "still here"), 0);
    std::string echoed;
    ASSERT_EQ(recv_opcode(conn, K_WS_OP_TEXT, &echoed), 0);
    EXPECT_EQ(echoed, "still here");
    int pings = 0;
    for (const LoggedMessage &m : log_of(conn))
        pings += m.opcode == K_WS_OP_PING && m.direction == VESK_WS_RECEIVED;
    // At least three, since more pings may have arrived while waiting for the echo.
    EXPECT_GE(pings, 3);
    vesk_ws_free(&conn);
}

TEST(WsTlsEcho, SendWhileTheReaderWaitsOnOneTlsSession)
{
    vt::TestPki pki;
    ASSERT_EQ(pki.create(), "");
    vt::WsEchoPeer peer;
    ASSERT_EQ(peer.start(pki.server_cert, pki.server_key), "");
    // SSL_CERT_FILE points at the test CA only for the connect and is put back before the ASSERT,
    // so a failed connect does not leave the variable changed.
    const char *old = getenv("SSL_CERT_FILE");
    std::string saved = old ? old : "";
    setenv("SSL_CERT_FILE", pki.ca_cert.c_str(), 1);
    Request r("wss://localhost:" + peer.port_text() + "/");
    VESK_WS_CONN *conn = vesk_ws_connect(r.req, fake_app());
    if (old)
        setenv("SSL_CERT_FILE", saved.c_str(), 1);
    else
        unsetenv("SSL_CERT_FILE");
    ASSERT_NE(conn, nullptr);
    std::string big(100000, 'q');
    std::atomic<int> good{0};
    // 30 messages of 100000 bytes keep the main thread's sends and the reader's TLS reads
    // overlapping on one session; a message counts only when it comes back whole and equal.
    std::thread reader([conn, &good, &big] {
        for (;;) {
            VESK_WS_MESSAGE m = {};
            if (vesk_ws_recv(conn, &m) != 0)
                break;
            if (m.payload && std::string(m.payload->data, m.payload->written) == big)
                good.fetch_add(1);
            free_kstr_nolog(&m.payload);
        }
    });
    for (int i = 0; i < 30; i++)
        ASSERT_EQ(vesk_ws_send(conn, big.c_str()), 0) << i;
    auto until = Clock::now() + std::chrono::seconds(10);
    while (good.load() < 30 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(good.load(), 30);
    // Woken only after all 30 have arrived, so the reader's blocked receive returns and the join
    // can finish.
    vesk_ws_wake(conn);
    reader.join();
    vesk_ws_free(&conn);
}

/* true when a line of the captured log is at the error level. */
bool logged_error(const vt::LogCapture &log)
{
    // Prefixing a newline lets the search for "\nERR:" also match an error on the first captured
    // line.
    const std::string text = "\n" + log.text();
    return text.find("\nERR:") != std::string::npos;
}

/* A session stopped as the WebSocket window stops it (woken, which sends its close frame when that can go out
 * at once, then the cancellation record shuts the socket down under the reader blocked in a receive) and
 * freed, and one freed while its reader waits: no error is logged, and the peer sees the close frame unless
 * the reader was inside a frame whose rest never came, which the stop does not wait for. */
void expect_quiet_close(const std::string &base, VESK_APP *app, const vt::WsEchoPeer &peer)
{
    // Per case: whether the session is stopped or just freed, whether the reader must be caught
    // inside an unfinished frame, and what the peer is expected to report about the close for that
    // path.
    struct Case {
        const char *path;
        bool stop;
        bool inside_frame;
        const char *seen;
    } cases[] = {
        {"/idle", true, false, "1005"},
        {"/stall", true, true, "none"},
        {"/freed", false, false, "1005"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(base + c.path);
        VESK_CANCEL *cancel = vesk_cancel_new();
        ASSERT_NE(cancel, nullptr);
        Request r(base + c.path);
        // connect_ex ties this session to its own cancellation record, freed at the end of each
        // case, so one case's trigger cannot reach the next session.
        VESK_WS_CONN *conn = vesk_ws_connect_ex(r.req, app, cancel);
        ASSERT_NE(conn, nullptr);
        // Capture starts after the connect, so only the stop and the free are checked for error
        // lines.
        vt::LogCapture log(7);
        std::thread reader([conn] {
            for (;;) {
                VESK_WS_MESSAGE m = {};
                if (vesk_ws_recv(conn, &m) != 0)
                    break;
                free_kstr_nolog(&m.payload);
            }
        });
        /* The reader waits for a frame, or sits inside the one that never ends, holding the connection (while
         * it waits it takes the connection only for a moment at a time). */
        auto held = [conn] {
            // trylock fails while another thread holds io_lock; when it succeeds the lock is
            // released at once so the reader is not held up.
            if (pthread_mutex_trylock(&conn->io_lock) != 0)
                return true;
            pthread_mutex_unlock(&conn->io_lock);
            return false;
        };
        auto until = Clock::now() + std::chrono::seconds(10);
        for (int seen = 0; seen < 3 && Clock::now() < until;) {
            // Three polls in a row, 2 ms apart, must see busy above 0 (and, for the stalled frame,
            // io_lock held), so a reader passing through for a moment is not taken for one that
            // waits; any failed poll resets the count to 0.
            seen = conn->busy.load() > 0 && (!c.inside_frame || held()) ? seen + 1 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Reaching the ten-second bound means the reader was never seen waiting, and the timing
        // checks below say nothing.
        EXPECT_LT(Clock::now(), until) << "the reader never got there";
        const auto before = Clock::now();
        // The stop path joins the reader before freeing, so the session is not freed while the
        // reader still uses it; the other path frees first and relies on the free to release the
        // blocked reader.
        if (c.stop) {
            vesk_ws_wake(conn);
            vesk_cancel_trigger_on(cancel);
            reader.join();
            vesk_ws_free(&conn);
        } else {
            vesk_ws_free(&conn);
            reader.join();
        }
        EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(1500));
        EXPECT_FALSE(logged_error(log)) << log.text();
        // The peer's report for each path is compared as text, "none" for the stalled case where
        // no close frame follows the unfinished one.
        EXPECT_EQ(peer.close_seen(c.path, 5000), c.seen);
        vesk_cancel_free(&cancel);
    }
}

TEST_F(WsEcho, StopSendsTheCloseFrameWhenItCanAndLogsNoError)
{
    // An empty path gives the bare base URL, to which expect_quiet_close appends each case's path.
    expect_quiet_close(url(""), fake_app(), peer_);
}

TEST(WsTlsEcho, StopSendsTheCloseFrameWhenItCanAndLogsNoError)
{
    vt::TestPki pki;
    ASSERT_EQ(pki.create(), "");
    vt::WsEchoPeer peer;
    ASSERT_EQ(peer.start(pki.server_cert, pki.server_key), "");
    App app;
    // The private CA goes into this App's custom CA files so wss to localhost verifies, and
    // fake_app's shared configuration stays as it was.
    app.add_ca(pki.ca_cert);
    expect_quiet_close("wss://localhost:" + peer.port_text(), app.get(), peer);
}

// Collects each event's data in arrival order; stop_after_first makes the callback stop the stream
// after the first event.
struct Collected {
    std::vector<std::string> data;
    bool stop_after_first = false;
};

void collect(K_SSE_EVENT *event, K_SSE_CONN *conn, void *user_data)
{
    auto *c = static_cast<Collected *>(user_data);
    // The data is copied by its written length, and an event without data is recorded as an empty
    // string.
    c->data.push_back(event->data ? std::string(event->data->data, event->data->written) : "");
    if (c->stop_after_first)
        k_sse_stop(conn);
}

class SseStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two events: "one", then a named event whose two data lines are expected joined by a
        // newline into "two\n2b"; the event name is not part of the collected data.
        ASSERT_TRUE(vt::write_file(dir_.file("ev?x=1"), "data: one\n\nevent: tick\ndata: two\ndata: 2b\n\n"));
        ASSERT_EQ(peer_.start(dir_.path()), "");
    }
    std::string url(const std::string &path) const { return "http://127.0.0.1:" + peer_.port_text() + path; }
    vt::TempDir dir_;
    vt::SseFixturePeer peer_;
};

TEST_F(SseStream, StreamsEveryEventAndSendsTheQuery)
{
    Request r(url("/plain/ev?x=1"));
    free(r.req->user_agent);
    r.req->user_agent = strdup("VeskTest/1");
    Collected got;
    VESK_SSE_CONN *conn = vesk_sse_connect(r.req, fake_app(), collect, &got);
    ASSERT_NE(conn, nullptr);
    // The events are already collected when connect returns, as the checks right after it expect;
    // connecting is back to 0, and the handle and event list remain for stop and free.
    EXPECT_EQ(conn->connecting.load(), 0);
    EXPECT_NE(conn->handle, nullptr);
    ASSERT_NE(conn->events, nullptr);
    EXPECT_EQ(got.data, (std::vector<std::string>{"one", "two\n2b"}));
    std::string head = peer_.last_request();
    // rfind at position 0 checks that the request head starts with this request line, query
    // included.
    EXPECT_EQ(head.rfind("GET /plain/ev?x=1 HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("VeskTest/1"), std::string::npos) << head;
    vesk_sse_stop(conn);
    vesk_sse_free(&conn);
    EXPECT_EQ(conn, nullptr);
}

TEST_F(SseStream, StopFromTheCallbackEndsASilentStream)
{
    Request r(url("/silent"));
    Collected got;
    got.stop_after_first = true;
    auto before = Clock::now();
    VESK_SSE_CONN *conn = vesk_sse_connect(r.req, fake_app(), collect, &got);
    ASSERT_NE(conn, nullptr);
    // The stream gives one event and then nothing; stopping from the callback must make connect
    // return within five seconds instead of waiting on the silent stream.
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(5));
    EXPECT_EQ(got.data, (std::vector<std::string>{"hello"}));
    vesk_sse_free(&conn);
}

TEST_F(SseStream, RefusedRequestsAndFailures)
{
    Collected got;
    Request empty("");
    EXPECT_EQ(vesk_sse_connect(empty.req, fake_app(), collect, &got), nullptr);
    Request ok(url("/plain/ev?x=1"));
    // A null request, application or callback each gives null, and the callback is not called.
    EXPECT_EQ(vesk_sse_connect(nullptr, fake_app(), collect, &got), nullptr);
    EXPECT_EQ(vesk_sse_connect(ok.req, nullptr, collect, &got), nullptr);
    EXPECT_EQ(vesk_sse_connect(ok.req, fake_app(), nullptr, &got), nullptr);
    EXPECT_TRUE(got.data.empty());

    vt::LogCapture log(3);
    Request refused(url("/refuse"));
    EXPECT_EQ(vesk_sse_connect(refused.req, fake_app(), collect, &got), nullptr);
    EXPECT_TRUE(log.contains("vesk_sse_connect: k_sse_connect failed for " + url("/refuse"))) << log.text();
    EXPECT_TRUE(got.data.empty());

    /* A session that never got its connection: stop does nothing and free releases the rest. */
    VESK_SSE_CONN *bare = nullptr;
    // A session built by hand with only an event list and no connection.
    Malloc(bare, VESK_SSE_CONN, 1);
    ASSERT_NE(bare, nullptr);
    bare->events = new_generic_list(LIST_UNLIMITED);
    vesk_sse_stop(bare);
    vesk_sse_free(&bare);
    EXPECT_EQ(bare, nullptr);
    // Stop and free both accept a null handle.
    vesk_sse_stop(nullptr);
    vesk_sse_free(nullptr);
}

/* Secure sessions trust what the configuration says, as a request does: a private CA named in it (or found as
 * the bundle at start) is trusted, verification is skipped only when switched off, and a certificate for
 * another name is refused. */
class SessionTrust : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Four peers: a WebSocket and an event-stream peer with the server certificate, and one of
        // each with the other certificate, which the other-name cases use.
        ASSERT_EQ(pki_.create(), "");
        ASSERT_TRUE(vt::write_file(dir_.file("ev"), "data: one\n\ndata: two\n\n"));
        ASSERT_EQ(ws_good_.start(pki_.server_cert, pki_.server_key), "");
        ASSERT_EQ(ws_other_.start(pki_.other_cert, pki_.other_key), "");
        ASSERT_EQ(sse_good_.start(dir_.path(), pki_.server_cert, pki_.server_key), "");
        ASSERT_EQ(sse_other_.start(dir_.path(), pki_.other_cert, pki_.other_key), "");
    }
    vt::TestPki pki_;
    vt::TempDir dir_;
    vt::WsEchoPeer ws_good_, ws_other_;
    vt::SseFixturePeer sse_good_, sse_other_;
};

TEST_F(SessionTrust, ConfiguredTrustDecidesForWssAndHttpsStreams)
{
    const std::string missing = dir_.file("missing-ca.pem");
    struct Case {
        const char *name;
        std::function<void(App &)> configure;
        bool other_name;
        bool ok;
        std::string log;          /* expected fragment of the program log when refused */
        std::string activity;     /* expected fragment of the activity log, if any */
    } cases[] = {
        {"private CA, default settings", [](App &) {}, false, false, "certificate verify failed", ""},
        {"private CA among the custom CA files", [&](App &a) { a.add_ca(pki_.ca_cert); }, false, true, "", ""},
        {"private CA as the bundle found at start", [&](App &a) { a.config().ca_bundle = pki_.ca_cert.c_str(); },
         false, true, "", ""},
        {"verification switched off", [](App &a) { a.config().default_tls_verify = 0; }, false, true, "", ""},
        {"other name, private CA trusted", [&](App &a) { a.add_ca(pki_.ca_cert); }, true, false, "hostname mismatch",
         ""},
        {"other name, verification switched off", [](App &a) { a.config().default_tls_verify = 0; }, true, true, "",
         ""},
        {"unreadable CA file", [&](App &a) { a.add_ca(missing); }, false, false, "certificate verify failed",
         "[ssl error] custom CA file not readable: " + missing},
    };
    for (const Case &c : cases) {
        App app;
        // Each case gets a fresh App, so settings from one case do not carry into the next.
        c.configure(app);
        /* WebSocket over TLS: connected means a message goes there and back. */
        {
            std::string url = "wss://localhost:" + (c.other_name ? ws_other_ : ws_good_).port_text() + "/";
            Request r(url);
            // The activity log is cleared before each attempt so the activity check below sees
            // only this connect.
            vesk_log_clear();
            vt::LogCapture log(3);
            VESK_WS_CONN *conn = vesk_ws_connect(r.req, app.get());
            // Success must match c.ok exactly; for a refused case the expected reason and the
            // connect-failed line must both be in the program log.
            EXPECT_EQ(conn != nullptr, c.ok) << "wss: " << c.name << "\n" << log.text();
            if (conn) {
                ASSERT_EQ(vesk_ws_send(conn, "over tls"), 0) << c.name;
                std::string echoed;
                EXPECT_EQ(recv_opcode(conn, K_WS_OP_TEXT, &echoed), 0) << c.name;
                EXPECT_EQ(echoed, "over tls") << c.name;
                vesk_ws_free(&conn);
            } else {
                EXPECT_TRUE(log.contains(c.log)) << "wss: " << c.name << "\n" << log.text();
                EXPECT_TRUE(log.contains("vesk_ws_connect: k_ws_connect failed for " + url)) << c.name;
            }
            if (!c.activity.empty()) {
                EXPECT_NE(std::string(vesk_log_text()).find(c.activity), std::string::npos)
                    << "wss: " << c.name << "\n" << vesk_log_text();
            }
        }
        /* Event stream over TLS: connected means the events arrive. */
        {
            std::string url = "https://localhost:" + (c.other_name ? sse_other_ : sse_good_).port_text() + "/plain/ev";
            Request r(url);
            vesk_log_clear();
            vt::LogCapture log(3);
            Collected got;
            // Same trust settings as the wss session above, expected to give the same outcome for
            // the event stream.
            VESK_SSE_CONN *conn = vesk_sse_connect(r.req, app.get(), collect, &got);
            EXPECT_EQ(conn != nullptr, c.ok) << "https: " << c.name << "\n" << log.text();
            if (conn) {
                EXPECT_EQ(got.data, (std::vector<std::string>{"one", "two"})) << c.name;
                vesk_sse_free(&conn);
            } else {
                EXPECT_TRUE(got.data.empty()) << c.name;
                EXPECT_TRUE(log.contains(c.log)) << "https: " << c.name << "\n" << log.text();
                EXPECT_TRUE(log.contains("vesk_sse_connect: k_sse_connect failed for " + url)) << c.name;
            }
            if (!c.activity.empty()) {
                EXPECT_NE(std::string(vesk_log_text()).find(c.activity), std::string::npos)
                    << "https: " << c.name << "\n" << vesk_log_text();
            }
        }
    }
}

/* A cancellation record triggered before the session starts: the first socket is shut down as it is handed
 * over and no other address is tried, so the session gives up at once, and says it was stopped rather than
 * that it failed. */
TEST(SessionCancel, ARecordTriggeredBeforehandEndsTheOpeningAtOnce)
{
    vt::WsEchoPeer ws;
    ASSERT_EQ(ws.start(), "");
    vt::TempDir dir;
    vt::SseFixturePeer sse;
    ASSERT_EQ(sse.start(dir.path()), "");
    VESK_CANCEL *cancel = vesk_cancel_new();
    ASSERT_NE(cancel, nullptr);
    // The record is triggered before either connect starts.
    vesk_cancel_trigger_on(cancel);
    const std::string ws_url = "ws://127.0.0.1:" + ws.port_text() + "/";
    const std::string sse_url = "http://127.0.0.1:" + sse.port_text() + "/silent";
    Request ws_req(ws_url), sse_req(sse_url);
    vt::LogCapture log(7);
    Collected got;
    auto before = Clock::now();
    EXPECT_EQ(vesk_ws_connect_ex(ws_req.req, fake_app(), cancel), nullptr);
    EXPECT_EQ(vesk_sse_connect_ex(sse_req.req, fake_app(), collect, &got, cancel), nullptr);
    // Both attempts together must end within two seconds.
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(2));
    EXPECT_TRUE(got.data.empty());
    EXPECT_TRUE(log.contains("vesk_ws_connect: stopped while connecting to " + ws_url)) << log.text();
    EXPECT_TRUE(log.contains("vesk_sse_connect: stopped while connecting to " + sse_url)) << log.text();
    // The stop is logged as a stop, with no "failed for" line for either URL.
    EXPECT_FALSE(log.contains("failed for " + ws_url)) << log.text();
    EXPECT_FALSE(log.contains("failed for " + sse_url)) << log.text();
    vesk_cancel_free(&cancel);
}

/* A server whose upgrade answer does not prove it read our key is not a WebSocket server we can talk to. */
TEST(WsAcceptCheck, WrongAcceptFailsTheSession)
{
    // The handler ignores the request (its second parameter is unnamed) and replies with a fixed
    // Sec-WebSocket-Accept value, so that value cannot depend on the key the client sent.
    vt::ScriptedServer server([](int fd, const std::string &) {
        vt::ScriptedServer::send_all(fd, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                         "Connection: Upgrade\r\nSec-WebSocket-Accept: "
                                         "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
        return false;
    });
    std::string url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/chat";
    Request r(url);
    vt::LogCapture log(3);
    EXPECT_EQ(vesk_ws_connect(r.req, fake_app()), nullptr);
    // The log quotes the received value between brackets along with the mismatch.
    EXPECT_TRUE(log.contains("k_ws_connect: Sec-WebSocket-Accept does not match the key sent: got "
                             "[s3pPLMBiTxaQ9kYGzzhZRbK+xOo=]"))
        << log.text();
    EXPECT_TRUE(log.contains("vesk_ws_connect: k_ws_connect failed for " + url)) << log.text();
}

} // namespace
