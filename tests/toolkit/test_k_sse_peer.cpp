/* Event-stream client against a raw event-stream server serving fixture streams plainly and chunked, in the
 * clear and over verified TLS. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "k_sse.h"
#include "log_capture.h"
#include "peers_tls.h"
#include "peers_ws_sse.h"
#include "test_env.h"

namespace {

using Clock = std::chrono::steady_clock;

long ms_since(Clock::time_point t)
{
    return (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

std::string text(const K_STR *s)
{
    // NULL stands for an absent field, so an unset id or event can be told apart from an empty one
    // in the expected strings.
    return s ? std::string(s->data, s->written) : "NULL";
}

struct Collected {
    std::vector<std::string> events;
    int stop_after = 0; /* > 0: k_sse_stop from inside the callback after that many events */
};

void collect(K_SSE_EVENT *ev, K_SSE_CONN *conn, void *data)
{
    Collected *c = (Collected *)data;
    // Each event becomes one line, for example "event=e data=one id=7 retry=1500", and every
    // fixture's expectation is written in that format.
    c->events.push_back("event=" + text(ev->event) + " data=" + text(ev->data) + " id=" + text(ev->id) +
                        " retry=" + std::to_string(ev->retry));
    // The stop is requested from inside the callback, so the stream ends after the event that
    // reaches the count.
    if (c->stop_after > 0 && (int)c->events.size() >= c->stop_after)
        k_sse_stop(conn);
}

struct Fixture {
    const char *name;
    std::string stream;
    std::vector<std::string> events;
};

std::vector<Fixture> fixtures()
{
    const std::string long_line(10000, 'L');
    // In long-line the line is kept to 8191 bytes including "data: ", so the data is 8185 bytes of
    // L. The last event of ends-without-blank-line is never dispatched. An unparsable retry leaves
    // the value at 0, and a capitalised Data field is ignored.
    return {
        {"multi-line", "data: a\ndata: b\n\n", {"event=NULL data=a\nb id=NULL retry=0"}},
        {"event-then-data", "event: x\n\ndata: y\n\n", {"event=x data=y id=NULL retry=0"}},
        {"fields-reset-after-dispatch", "event: e\nid: 7\nretry: 1500\ndata: one\n\ndata: two\n\n",
         {"event=e data=one id=7 retry=1500", "event=NULL data=two id=NULL retry=0"}},
        {"no-colon-and-spaces", "data\n\ndata:tight\n\ndata:  two spaces\n\n",
         {"event=NULL data= id=NULL retry=0", "event=NULL data=tight id=NULL retry=0",
          "event=NULL data= two spaces id=NULL retry=0"}},
        {"bad-retry-capital-unknown", "retry: soon\nData: ignored\nfoo: bar\ndata: kept\n\n",
         {"event=NULL data=kept id=NULL retry=0"}},
        {"crlf-and-lone-cr", "data: a\r\ndata: b\rc\r\n\r\n", {"event=NULL data=a\nb\rc id=NULL retry=0"}},
        {"comments", ": keep-alive\n:\ndata: after comment\n\n", {"event=NULL data=after comment id=NULL retry=0"}},
        {"long-line", "data: " + long_line + "\n\n",
         {"event=NULL data=" + ("data: " + long_line).substr(6, 8191 - 6) + " id=NULL retry=0"}},
        {"utf8-and-empty-data", "data: caf\xC3\xA9\ndata:\n\n", {"event=NULL data=caf\xC3\xA9\n id=NULL retry=0"}},
        {"ends-without-blank-line", "data: sent\n\ndata: never dispatched\n", {"event=NULL data=sent id=NULL retry=0"}},
    };
}

/* Streams the peer cuts into pieces that each arrive on their own (see tests/support/sse_peer.py): at PIECE,
 * and after a wait longer than the client's between two looks at its stop flag at SLOW. The first piece comes
 * in one write with the response head. */
#define PIECE "\x1f"
#define SLOW "\x1e"

std::vector<Fixture> split_fixtures()
{
    /* One event of 200 data lines, 1.2 MB in all, every line telling where it belongs. */
    std::string big_stream = "event: big\n", big_data;
    // Each of the 200 values starts with its index (0:aaa…, 1:bbb…), so a lost, doubled or
    // reordered line shows up in the comparison.
    for (int i = 0; i < 200; i++) {
        const std::string value = std::to_string(i) + ":" + std::string(6000, (char)('a' + i % 26));
        big_stream += "data: " + value + "\n";
        // Values are joined with a newline between them, in the same way the client joins data
        // lines.
        big_data += (i ? "\n" : "") + value;
    }
    const std::string long_line(100000, 'x');
    // In over-long-line the 100000-byte line is cut to 8185 bytes of data, and the following event
    // must still arrive intact.
    return {
        {"split-crlf", "data: a\r" PIECE "\ndata: b\r" SLOW "\n\r" PIECE "\n",
         {"event=NULL data=a\nb id=NULL retry=0"}},
        {"split-lone-cr", "data: a\r" PIECE "b\n\n", {"event=NULL data=a\rb id=NULL retry=0"}},
        {"split-utf8", "data: caf\xC3" PIECE "\xA9 \xE2\x82" PIECE "\xAC\n" PIECE "\n",
         {"event=NULL data=caf\xC3\xA9 \xE2\x82\xAC id=NULL retry=0"}},
        {"split-fields", "ev" PIECE "ent: up\nid: 4" PIECE "2\nretry: 15" PIECE "00\nda" PIECE "ta: x\n" PIECE "\n",
         {"event=up data=x id=42 retry=1500"}},
        {"large-event", big_stream + "\n" PIECE "data: next\n\n",
         {"event=big data=" + big_data + " id=NULL retry=0", "event=NULL data=next id=NULL retry=0"}},
        {"over-long-line", "data: " + long_line + "\n\ndata: after\n\n",
         {"event=NULL data=" + long_line.substr(0, 8191 - 6) + " id=NULL retry=0",
          "event=NULL data=after id=NULL retry=0"}},
    };
}

/* The events as a test message can show them: the count, and the first that differ, cut short. */
::testing::AssertionResult same_events(const std::vector<std::string> &got, const std::vector<std::string> &want)
{
    if (got == want)
        return ::testing::AssertionSuccess();
    auto cut = [](const std::string &s) {
        // Strings over 200 bytes are cut, so a 1.2 MB event does not flood the failure message.
        return s.size() > 200 ? s.substr(0, 200) + "... (" + std::to_string(s.size()) + " bytes)" : s;
    };
    size_t i = 0;
    // i becomes the first index where the two lists differ, or the end of the shorter one.
    while (i < got.size() && i < want.size() && got[i] == want[i])
        i++;
    return ::testing::AssertionFailure() << got.size() << " events, " << want.size() << " wanted; event " << i
                                         << " is [" << (i < got.size() ? cut(got[i]) : "none") << "], wanted ["
                                         << (i < want.size() ? cut(want[i]) : "none") << "]";
}

class SsePeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every fixture is written under its name, and the peer serves it from this directory
        // under paths such as /plain/name and /chunked/name.
        for (const Fixture &f : fixtures())
            ASSERT_TRUE(vt::write_file(dir_.file(f.name), f.stream));
        for (const Fixture &f : split_fixtures())
            ASSERT_TRUE(vt::write_file(dir_.file(f.name), f.stream));
    }
    vt::TempDir dir_;
};

TEST_F(SsePeer, FixtureStreamsPlainAndChunked)
{
    vt::SseFixturePeer peer;
    ASSERT_EQ(peer.start(dir_.path()), "");
    for (const char *mode : {"plain", "chunked"}) {
        for (const Fixture &f : fixtures()) {
            Collected got;
            auto t0 = Clock::now();
            // k_sse_connect returns only when the stream has ended. By then collect has already
            // received every event, and they are checked straight away.
            K_SSE_CONN *conn = k_sse_connect("127.0.0.1", peer.port_text().c_str(),
                                             (std::string("/") + mode + "/" + f.name).c_str(), 0, "", collect, &got);
            ASSERT_NE(conn, nullptr) << mode << " " << f.name;
            EXPECT_EQ(got.events, f.events) << mode << " " << f.name;
            /* A chunked stream ends at its last chunk, though the server keeps the connection for a minute. */
            EXPECT_LT(ms_since(t0), 30000) << mode << " " << f.name;
            EXPECT_NE(conn->netw, nullptr);
            k_sse_conn_free(&conn);
            // Freeing through the address also clears the caller's pointer.
            EXPECT_EQ(conn, nullptr);
        }
    }
}

/* Line ends, characters and fields cut between two reads, in the clear and through TLS (where each piece is a
 * record of its own), plainly and chunked (with the chunks' own line ends cut as well); an event far larger
 * than what one read takes; a line longer than that, cut short, and the stream going on after it. */
TEST_F(SsePeer, StreamsCutAcrossReadsPlainChunkedAndTls)
{
    vt::TestPki pki;
    ASSERT_EQ(pki.create(), "");
    vt::SseFixturePeer clear, secure;
    ASSERT_EQ(clear.start(dir_.path()), "");
    ASSERT_EQ(secure.start(dir_.path(), pki.server_cert, pki.server_key), "");
    vt::TlsChoice trust;
    trust.ca = pki.ca_cert;
    // The same setup is passed to every TLS connection, and it trusts the test CA.
    const NETW_TLS_SETUP setup = trust.setup();
    for (int use_tls : {0, 1}) {
        for (const char *mode : {"pieces", "chunked-pieces"}) {
            for (const Fixture &f : split_fixtures()) {
                SCOPED_TRACE(std::string(use_tls ? "TLS " : "clear ") + mode + " " + f.name);
                Collected got;
                const std::string path = std::string("/") + mode + "/" + f.name;
                // The TLS peer is reached as localhost so that the name matches the test
                // certificate.
                K_SSE_CONN *conn = k_sse_connect_ex(use_tls ? "localhost" : "127.0.0.1",
                                                    (use_tls ? secure : clear).port_text().c_str(), path.c_str(),
                                                    use_tls, "", collect, &got, &setup);
                ASSERT_NE(conn, nullptr);
                EXPECT_TRUE(same_events(got.events, f.events));
                k_sse_conn_free(&conn);
            }
        }
    }
}

TEST_F(SsePeer, RequestHeadHostPortAndUserAgent)
{
    vt::SseFixturePeer peer;
    ASSERT_EQ(peer.start(dir_.path()), "");
    Collected got;
    K_SSE_CONN *conn = k_sse_connect("127.0.0.1", peer.port_text().c_str(), "/plain/multi-line", 0, "vesk-test/1.0",
                                     collect, &got);
    ASSERT_NE(conn, nullptr);
    k_sse_conn_free(&conn);
    // The whole request head is compared, Host including the port, and the User-Agent comes last.
    EXPECT_EQ(peer.last_request(), "GET /plain/multi-line HTTP/1.1\r\nHost: 127.0.0.1:" + peer.port_text() +
                                       "\r\nAccept: text/event-stream\r\nCache-Control: no-cache\r\n"
                                       "Connection: keep-alive\r\nUser-Agent: vesk-test/1.0\r\n\r\n");

    // Both an empty agent and a null agent leave the header out.
    for (const char *agent : {"", (const char *)nullptr}) {
        conn = k_sse_connect("127.0.0.1", peer.port_text().c_str(), "/plain/multi-line", 0, agent, collect, &got);
        ASSERT_NE(conn, nullptr);
        k_sse_conn_free(&conn);
        EXPECT_EQ(peer.last_request().find("User-Agent"), std::string::npos);
    }

    vt::LogCapture log(3);
    // An agent containing CR LF is refused, and no connection comes back.
    EXPECT_EQ(k_sse_connect("127.0.0.1", peer.port_text().c_str(), "/plain/x", 0, "a\r\nX-Evil: 1", collect, &got),
              nullptr);
    // A 5001-byte path makes the request too large for the client, which logs it.
    EXPECT_EQ(k_sse_connect("127.0.0.1", peer.port_text().c_str(), ("/" + std::string(5000, 'p')).c_str(), 0, "",
                            collect, &got),
              nullptr);
    EXPECT_TRUE(log.contains("k_sse_connect: request too large"));
}

TEST_F(SsePeer, AnErrorStatusIsRefusedWhatever200ItsHeadHolds)
{
    vt::SseFixturePeer peer;
    ASSERT_EQ(peer.start(dir_.path()), "");
    Collected got;
    vt::LogCapture log(3);
    EXPECT_EQ(k_sse_connect("127.0.0.1", peer.port_text().c_str(), "/refuse", 0, "", collect, &got), nullptr);
    EXPECT_TRUE(got.events.empty());
    // The status line of the refusal is quoted in the log.
    EXPECT_TRUE(log.contains("k_sse_connect: server did not return 200: HTTP/1.1 404 Not Found"));

    /* Nobody listening: the connect failure, and NULL. */
    int closed_port = vt::free_port();
    EXPECT_EQ(k_sse_connect("127.0.0.1", std::to_string(closed_port).c_str(), "/", 0, "", collect, &got), nullptr);
    EXPECT_TRUE(log.contains("k_sse_connect: TCP connect failed for 127.0.0.1:" + std::to_string(closed_port)));
}

TEST_F(SsePeer, StopFromTheCallbackEndsTheStream)
{
    vt::SseFixturePeer peer;
    ASSERT_EQ(peer.start(dir_.path()), "");
    Collected got;
    // The fixture holds two events, so stopping after the first leaves exactly one.
    got.stop_after = 1;
    K_SSE_CONN *conn =
        k_sse_connect("127.0.0.1", peer.port_text().c_str(), "/chunked/fields-reset-after-dispatch", 0, "", collect, &got);
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(got.events.size(), 1u);
    k_sse_conn_free(&conn);
}

struct Silent {
    // Atomics are used because remember runs on the reader thread while the test thread polls.
    std::atomic<K_SSE_CONN *> conn{nullptr};
    std::atomic<int> events{0};
};

void remember(K_SSE_EVENT *, K_SSE_CONN *conn, void *data)
{
    Silent *s = (Silent *)data;
    s->conn = conn;
    s->events++;
}

/* The stream sends one event and then nothing: a stop from another thread ends the loop within about
 * K_SSE_WAIT_MS, and the connection comes back. */
void expect_prompt_stop(const std::string &host, const std::string &port, int use_tls)
{
    Silent silent;
    K_SSE_CONN *result = nullptr;
    std::thread reader([&] {
        // The call blocks for as long as the stream lasts, so it runs on its own thread.
        result = k_sse_connect(host.c_str(), port.c_str(), "/silent", use_tls, "", remember, &silent);
    });
    auto t_wait = Clock::now();
    // Waits up to 10 s for the first event. Its arrival also gives the connection pointer that
    // k_sse_stop needs.
    while (!silent.conn.load() && ms_since(t_wait) < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!silent.conn.load()) {
        reader.join();
        FAIL() << "the first event never came";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); /* inside a wait */
    auto t0 = Clock::now();
    // The stop comes from the test thread while the reader is waiting on a silent server.
    k_sse_stop(silent.conn.load());
    reader.join();
    long took = ms_since(t0);
    EXPECT_LE(took, K_SSE_WAIT_MS + 250);
    // The connection returned after a stop is the same object the callback saw.
    ASSERT_EQ(result, silent.conn.load());
    EXPECT_EQ(silent.events.load(), 1);
    k_sse_conn_free(&result);
}

TEST_F(SsePeer, StopWhileTheServerIsSilentPlain)
{
    vt::SseFixturePeer peer;
    ASSERT_EQ(peer.start(dir_.path()), "");
    expect_prompt_stop("127.0.0.1", peer.port_text(), 0);
}

TEST_F(SsePeer, VerifiedTlsStreamsAndPromptStop)
{
    vt::TestPki pki;
    ASSERT_EQ(pki.create(), "");
    vt::SseFixturePeer peer;
    ASSERT_EQ(peer.start(dir_.path(), pki.server_cert, pki.server_key), "");

    /* Without trusting the test CA the handshake is refused. */
    {
        vt::LogCapture log(3);
        Collected got;
        EXPECT_EQ(k_sse_connect("localhost", peer.port_text().c_str(), "/plain/multi-line", 1, "", collect, &got),
                  nullptr);
        EXPECT_TRUE(log.contains("k_sse_connect: SSL handshake failed for localhost:" + peer.port_text()));
    }

    // The caller's value is saved and then restored at the end, since setenv changes it for the
    // whole process.
    const char *old = getenv("SSL_CERT_FILE");
    std::string saved = old ? old : "";
    // Pointing SSL_CERT_FILE at the test CA makes the default trust accept the peer.
    setenv("SSL_CERT_FILE", pki.ca_cert.c_str(), 1);
    for (const char *mode : {"plain", "chunked"}) {
        Collected got;
        K_SSE_CONN *conn = k_sse_connect("localhost", peer.port_text().c_str(),
                                         (std::string("/") + mode + "/fields-reset-after-dispatch").c_str(), 1, "",
                                         collect, &got);
        EXPECT_NE(conn, nullptr) << mode;
        EXPECT_EQ(got.events, (std::vector<std::string>{"event=e data=one id=7 retry=1500",
                                                        "event=NULL data=two id=NULL retry=0"}))
            << mode;
        if (conn)
            k_sse_conn_free(&conn);
    }
    expect_prompt_stop("localhost", peer.port_text(), 1);
    if (old)
        setenv("SSL_CERT_FILE", saved.c_str(), 1);
    else
        unsetenv("SSL_CERT_FILE");
}

TEST_F(SsePeer, CallersTlsSettingsDecideTheTrust)
{
    vt::TestPki pki;
    ASSERT_EQ(pki.create(), "");
    // The three peers are indexed by the trust cases' constants: server, self-signed and other
    // certificates.
    vt::SseFixturePeer peers[3];
    ASSERT_EQ(peers[vt::TlsTrustCase::SERVER].start(dir_.path(), pki.server_cert, pki.server_key), "");
    ASSERT_EQ(peers[vt::TlsTrustCase::SELF].start(dir_.path(), pki.self_cert, pki.self_key), "");
    ASSERT_EQ(peers[vt::TlsTrustCase::OTHER].start(dir_.path(), pki.other_cert, pki.other_key), "");
    for (const vt::TlsTrustCase &c : vt::tls_trust_cases(pki, "k_sse_connect")) {
        vt::TlsChoice choice = c.choice;
        NETW_TLS_SETUP setup = choice.setup();
        vt::LogCapture log(3);
        Collected got;
        K_SSE_CONN *conn = k_sse_connect_ex("localhost", peers[c.cert].port_text().c_str(), "/chunked/multi-line", 1,
                                            "", collect, &got, &setup);
        // choice.calls counts how often the client applied the caller's TLS setup: exactly once
        // per connection.
        EXPECT_EQ(choice.calls, 1) << c.name;
        EXPECT_EQ(conn != nullptr, c.ok) << c.name << "\n" << log.text();
        if (c.ok) {
            EXPECT_EQ(got.events, (std::vector<std::string>{"event=NULL data=a\nb id=NULL retry=0"})) << c.name;
        } else {
            // Each refusal logs the case's own expected message.
            EXPECT_TRUE(log.contains(c.log)) << c.name << "\n" << log.text();
        }
        if (conn)
            k_sse_conn_free(&conn);
    }
}

} // namespace
