/* The SSE viewer and the WebSocket window of the desktop client under the test X server, driven by real input
 * against loopback peers, plain and over TLS with a private certificate authority that the program trusts
 * through its vesk.conf: rows listed while the stream runs, Stop, a fresh list on the next Connect, echoes of
 * sent text, Clear and Disconnect, and the window closed and the program quit while messages still arrive. */
#include "vesk_program_fixture.h"

#include "peers_tls.h"
#include "peers_ws_sse.h"

namespace {

const vt::Rgba RUNNING_GREEN = {40, 180, 60, 255};

/* The toolbar's buttons of the two windows. */
struct Tool {
    int x, w;
};
constexpr Tool SSE_TOOL = {594, 50}, WS_TOOL = {652, 40};

/* A window as it opens: the corner of its content (below the 28-pixel title bar) and its close box. */
struct Win {
    int x, y, close_x, close_y;
};
constexpr Win SSE_WIN = {180, 88, 714, 74};
constexpr Win WS_WIN = {160, 78, 724, 64};

class VeskStream : public vt::VeskProgramTest {
protected:
    void SetUp() override
    {
        vt::VeskProgramTest::SetUp();
        ASSERT_EQ(pki.create(), "");
    }
    /* The program trusts the private authority that signed the peers' certificate. */
    void trust_private_ca()
    {
        ASSERT_TRUE(write_conf("{\"custom_ca_files\": [\"" + pki.ca_cert + "\"]}\n"));
    }

    static bool tool_green(ALLEGRO_BITMAP *b, Tool t)
    {
        return count_near(b, t.x, 2, t.w, 28, RUNNING_GREEN, 16) > t.w * 28 / 2;
    }
    bool wait_running(Tool t, bool running, int wait_ms = WAIT_MS)
    {
        rest_pointer();
        return wait_picture([t, running](ALLEGRO_BITMAP *b) { return tool_green(b, t) == running; }, wait_ms);
    }
    /* The rows of a window's list that show text. */
    static int rows(ALLEGRO_BITMAP *b, Win w, int list_h)
    {
        return text_rows(b, w.x + 12, w.y + 92, 300, (list_h - 4) / ROW_H, ROW_H);
    }
    /* The pointer is moved away first: a tooltip over the list would read as rows. */
    int sse_rows()
    {
        rest_pointer();
        return rows(capture().get(), SSE_WIN, 310);
    }
    int ws_rows()
    {
        rest_pointer();
        return rows(capture().get(), WS_WIN, 300);
    }
    bool wait_rows(const std::function<int()> &count, const std::function<bool(int)> &want, int wait_ms = WAIT_MS)
    {
        return wait_for([&] { return want(count()); }, wait_ms);
    }
    /* The state label reads more than "Connected" or "Disconnected" (the WebSocket window names the URL). */
    static bool state_long(ALLEGRO_BITMAP *b, Win w)
    {
        return count_near(b, w.x + 110, w.y + 38, 200, 20, vt::DARK_TEXT, 40) > 20;
    }
    /* The window is drawn over the picture taken before it opened (its list no longer shows the main window). */
    static bool window_over(ALLEGRO_BITMAP *b, ALLEGRO_BITMAP *before, Win w)
    {
        return vt::VeskProgramTest::alike(b, before, w.x, w.y + 90, 500, 280) < 0.9;
    }

    /* SSE viewer: replaces the URL and presses Enter in the field. */
    void sse_connect(const std::string &url)
    {
        retype(SSE_WIN.x + 192, SSE_WIN.y + 17, url);
        key("Return");
    }
    void ws_connect(const std::string &url)
    {
        retype(WS_WIN.x + 192, WS_WIN.y + 17, url);
        key("Return");
    }
    void ws_send_field() { click(WS_WIN.x + 250, WS_WIN.y + 411); }

    static constexpr int ROW_H = 20;
    vt::TestPki pki;
    vt::TempDir sse_dir;
};

TEST_F(VeskStream, SseRowsArriveWhileStreamingStopEndsThemAndConnectStartsAFreshList)
{
    vt::SseFixturePeer peer;
    ASSERT_EQ(peer.start(sse_dir.path()), "");
    const std::string base = "http://127.0.0.1:" + peer.port_text();
    launch();
    click(619, 15);
    sse_connect(base + "/ticks/30/250");
    ASSERT_TRUE(wait_running(SSE_TOOL, true)) << "the toolbar's SSE button did not turn green";
    /* One event every quarter second: the first rows are listed long before the stream ends. */
    int first = 0;
    ASSERT_TRUE(wait_rows([&] { return first = sse_rows(); }, [](int n) { return n >= 1; }));
    EXPECT_LE(first, 4);
    ASSERT_TRUE(wait_rows([this] { return sse_rows(); }, [first](int n) { return n >= first + 3; }))
        << "no further rows while the stream runs";
    save("vesk_sse_streaming");

    click(SSE_WIN.x + 473, SSE_WIN.y + 17);
    ASSERT_TRUE(wait_running(SSE_TOOL, false, 3000)) << "Stop did not end the stream";
    const int stopped = sse_rows();
    poll(nullptr, 0, 1000);
    EXPECT_EQ(sse_rows(), stopped) << "rows still arrive after Stop";
    save("vesk_sse_stopped");

    /* Connect again: the list starts empty and fills from the first event of the new stream. */
    click(SSE_WIN.x + 390, SSE_WIN.y + 17);
    ASSERT_TRUE(wait_running(SSE_TOOL, true));
    ASSERT_TRUE(wait_rows([this] { return sse_rows(); }, [stopped](int n) { return n >= 1 && n < stopped; }))
        << "the list was not started afresh";
}

TEST_F(VeskStream, SseWindowClosedAndProgramQuitWhileEventsArrive)
{
    vt::SseFixturePeer peer;
    ASSERT_EQ(peer.start(sse_dir.path()), "");
    launch();
    vt::Shot before = capture();
    ASSERT_TRUE(before);
    click(619, 15);
    sse_connect("http://127.0.0.1:" + peer.port_text() + "/ticks/100000/20");
    ASSERT_TRUE(wait_rows([this] { return sse_rows(); }, [](int n) { return n >= 2; }));
    click(SSE_WIN.close_x, SSE_WIN.close_y);
    ALLEGRO_BITMAP *base = before.get();
    ASSERT_TRUE(wait_picture([base](ALLEGRO_BITMAP *b) { return !window_over(b, base, SSE_WIN); }))
        << "the window did not close";
    /* The stream goes on without the window; reopened, the list has filled meanwhile. */
    poll(nullptr, 0, 600);
    EXPECT_TRUE(wait_running(SSE_TOOL, true, 2000));
    click(619, 15);
    rest_pointer();
    ASSERT_TRUE(wait_rows([this] { return sse_rows(); }, [](int n) { return n >= 10; }));
    save("vesk_sse_reopened");
    click(SSE_WIN.close_x, SSE_WIN.close_y);
    const int64_t asked = kp_monotonic_ns();
    EXPECT_EQ(quit(), 0) << "the program did not end with the stream running";
    EXPECT_LT(kp_monotonic_ns() - asked, (int64_t)8000 * 1000000) << "quitting waited for the stream";
}

/* https with the private authority in vesk.conf; a server whose certificate it did not sign shows nothing. */
TEST_F(VeskStream, SseOverTlsTrustsTheConfiguredAuthorityOnly)
{
    trust_private_ca();
    vt::SseFixturePeer trusted;
    ASSERT_EQ(trusted.start(sse_dir.path(), pki.server_cert, pki.server_key), "");
    vt::TempDir other_dir;
    vt::SseFixturePeer untrusted;
    ASSERT_EQ(untrusted.start(other_dir.path(), pki.self_cert, pki.self_key), "");
    launch();
    click(619, 15);
    sse_connect("https://127.0.0.1:" + untrusted.port_text() + "/ticks/5/20");
    /* The handshake fails: nothing is listed where the trusted server's events take a fraction of this. */
    poll(nullptr, 0, 1500);
    EXPECT_EQ(sse_rows(), 0);
    ASSERT_TRUE(wait_running(SSE_TOOL, false));
    sse_connect("https://127.0.0.1:" + trusted.port_text() + "/ticks/5/20");
    ASSERT_TRUE(wait_rows([this] { return sse_rows(); }, [](int n) { return n == 5; }))
        << "the events of the trusted server are not listed";
    save("vesk_sse_tls");
    EXPECT_NE(trusted.last_request().find("GET /ticks/5/20 "), std::string::npos);
    EXPECT_EQ(quit(), 0);
}

TEST_F(VeskStream, WebSocketEchoesClearAndDisconnect)
{
    vt::WsEchoPeer peer;
    ASSERT_EQ(peer.start(), "");
    launch();
    click(671, 15);
    ws_connect("ws://127.0.0.1:" + peer.port_text() + "/");
    ASSERT_TRUE(wait_running(WS_TOOL, true)) << "the toolbar's WS button did not turn green";
    ASSERT_TRUE(wait_picture([](ALLEGRO_BITMAP *b) { return state_long(b, WS_WIN); }))
        << "the state does not read \"Connected to ws://...\"";

    /* Enter in the send field, then the Send button: each text listed as sent and as echoed. */
    ws_send_field();
    type("hello");
    key("Return");
    ASSERT_TRUE(wait_rows([this] { return ws_rows(); }, [](int n) { return n == 2; }));
    EXPECT_LT(count_near(capture().get(), WS_WIN.x + 62, WS_WIN.y + 400, 200, 22, vt::DARK_TEXT, 40), 5)
        << "the send field was not emptied";
    type("second");
    click(WS_WIN.x + 493, WS_WIN.y + 411);
    ASSERT_TRUE(wait_rows([this] { return ws_rows(); }, [](int n) { return n == 4; }));
    save("vesk_ws_echo");

    click(WS_WIN.x + 514, WS_WIN.y + 76);
    ASSERT_TRUE(wait_rows([this] { return ws_rows(); }, [](int n) { return n == 0; })) << "Clear left rows";
    ws_send_field();
    type("after clear");
    key("Return");
    ASSERT_TRUE(wait_rows([this] { return ws_rows(); }, [](int n) { return n == 2; }))
        << "the connection did not survive Clear";

    click(WS_WIN.x + 488, WS_WIN.y + 17);
    ASSERT_TRUE(wait_running(WS_TOOL, false, 3000)) << "Disconnect did not end the connection";
    EXPECT_FALSE(state_long(capture().get(), WS_WIN));
    /* Send is off: Enter in the field sends nothing. */
    ws_send_field();
    type("too late");
    key("Return");
    poll(nullptr, 0, 500);
    EXPECT_EQ(ws_rows(), 2);
    save("vesk_ws_disconnected");
}

TEST_F(VeskStream, WebSocketWindowClosedAndProgramQuitWhileMessagesArrive)
{
    vt::WsEchoPeer peer;
    ASSERT_EQ(peer.start(), "");
    launch();
    vt::Shot before = capture();
    ASSERT_TRUE(before);
    click(671, 15);
    ws_connect("ws://127.0.0.1:" + peer.port_text() + "/ticks/100000/20");
    ASSERT_TRUE(wait_rows([this] { return ws_rows(); }, [](int n) { return n >= 2; }));
    /* A text sent into the running stream goes out all the same. */
    ws_send_field();
    type("in between");
    key("Return");
    click(WS_WIN.close_x, WS_WIN.close_y);
    ALLEGRO_BITMAP *base = before.get();
    ASSERT_TRUE(wait_picture([base](ALLEGRO_BITMAP *b) { return !window_over(b, base, WS_WIN); }))
        << "the window did not close";
    poll(nullptr, 0, 600);
    EXPECT_TRUE(wait_running(WS_TOOL, true, 2000)) << "closing the window ended the connection";
    click(671, 15);
    rest_pointer();
    ASSERT_TRUE(wait_rows([this] { return ws_rows(); }, [](int n) { return n >= 10; }));
    save("vesk_ws_reopened");
    const int64_t asked = kp_monotonic_ns();
    EXPECT_EQ(quit(), 0) << "the program did not end with messages arriving";
    EXPECT_LT(kp_monotonic_ns() - asked, (int64_t)8000 * 1000000) << "quitting waited for the connection";
}

TEST_F(VeskStream, SecureWebSocketTrustsTheConfiguredAuthority)
{
    trust_private_ca();
    vt::WsEchoPeer peer;
    ASSERT_EQ(peer.start(pki.server_cert, pki.server_key), "");
    launch();
    click(671, 15);
    ws_connect("wss://127.0.0.1:" + peer.port_text() + "/");
    /* The button is green from Connect on; Send waits for the handshake, which the state label reports. */
    ASSERT_TRUE(wait_picture([](ALLEGRO_BITMAP *b) { return state_long(b, WS_WIN); })) << "no wss connection";
    ws_send_field();
    type("secure");
    key("Return");
    ASSERT_TRUE(wait_rows([this] { return ws_rows(); }, [](int n) { return n == 2; }));
    save("vesk_ws_tls");
    EXPECT_EQ(quit(), 0);
}

} // namespace
