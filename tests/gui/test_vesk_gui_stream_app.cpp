/* The SSE viewer and the WebSocket window of the desktop client under the test X server, driven by real input
 * against loopback peers, plain and over TLS with a private certificate authority that the program trusts
 * through its vesk.conf: rows listed while the stream runs, Stop, a fresh list on the next Connect, echoes of
 * sent text, Clear and Disconnect, and the window closed and the program quit while messages still arrive. */
#include "vesk_program_fixture.h"

#include "peers_tls.h"
#include "peers_ws_sse.h"

namespace {

const vt::Rgba RUNNING_GREEN = {40, 180, 60, 255};

/* One of the two windows: its toolbar button (left edge and width), the corner of its content as it opens
 * (below the 28-pixel title bar), its close box and the height of its list. */
struct Pane {
    int tool_x, tool_w;
    int x, y, close_x, close_y;
    int list_h;
};
constexpr Pane SSE = {594, 50, 180, 88, 714, 74, 310};
constexpr Pane WS = {652, 40, 160, 78, 724, 64, 300};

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

    void open(const Pane &p) { click(p.tool_x + p.tool_w / 2, 15); }
    static bool tool_green(ALLEGRO_BITMAP *b, const Pane &p)
    {
        return count_near(b, p.tool_x, 2, p.tool_w, 28, RUNNING_GREEN, 16) > p.tool_w * 28 / 2;
    }
    bool wait_running(const Pane &p, bool running, int wait_ms = WAIT_MS)
    {
        rest_pointer();
        return wait_picture([&p, running](ALLEGRO_BITMAP *b) { return tool_green(b, p) == running; }, wait_ms);
    }
    /* The rows of the window's list that show text; the pointer is moved away first, as a tooltip over the
     * list would read as rows. */
    int rows(const Pane &p)
    {
        rest_pointer();
        return text_rows(capture().get(), p.x + 12, p.y + 92, 300, (p.list_h - 4) / ROW_H, ROW_H);
    }
    bool wait_rows(const Pane &p, const std::function<bool(int)> &want, int wait_ms = WAIT_MS)
    {
        return wait_for([&] { return want(rows(p)); }, wait_ms);
    }
    /* The state label reads more than "Connected" or "Disconnected" (the WebSocket window names the URL). */
    static bool state_long(ALLEGRO_BITMAP *b, const Pane &p)
    {
        return count_near(b, p.x + 110, p.y + 38, 200, 20, vt::DARK_TEXT, 40) > 20;
    }
    /* Replaces the URL and presses Enter in the field. */
    void connect(const Pane &p, const std::string &url)
    {
        retype(p.x + 192, p.y + 17, url);
        key("Return");
    }
    void ws_send_field() { click(WS.x + 250, WS.y + 411); }

    /* Closes the window while messages arrive (before: a picture without it): the connection goes on, and the
     * window reopened from the toolbar lists what came meanwhile. */
    void close_and_reopen(const Pane &p, ALLEGRO_BITMAP *before, const std::string &shot)
    {
        click(p.close_x, p.close_y);
        rest_pointer();
        ASSERT_TRUE(wait_picture([&p, before](ALLEGRO_BITMAP *b) {
            return alike(b, before, p.x, p.y + 90, 500, 280) > 0.9;
        })) << "the window did not close";
        poll(nullptr, 0, 600);
        EXPECT_TRUE(wait_running(p, true, 2000)) << "closing the window ended the connection";
        open(p);
        ASSERT_TRUE(wait_rows(p, [](int n) { return n >= 10; }));
        save(shot);
    }
    /* Quits while messages still arrive: the program ends well within its readers' shut-down wait. */
    void quit_while_arriving()
    {
        const int64_t asked = kp_monotonic_ns();
        EXPECT_EQ(quit(), 0) << "the program did not end with messages arriving";
        EXPECT_LT(kp_monotonic_ns() - asked, (int64_t)8000 * 1000000) << "quitting waited for the connection";
    }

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
    open(SSE);
    connect(SSE, base + "/ticks/30/250");
    ASSERT_TRUE(wait_running(SSE, true)) << "the toolbar's SSE button did not turn green";
    /* One event every quarter second: the first rows are listed long before the stream ends. */
    int first = 0;
    ASSERT_TRUE(wait_rows(SSE, [&first](int n) { return (first = n) >= 1; }));
    EXPECT_LE(first, 4);
    ASSERT_TRUE(wait_rows(SSE, [first](int n) { return n >= first + 3; }))
        << "no further rows while the stream runs";
    save("vesk_sse_streaming");

    click(SSE.x + 473, SSE.y + 17);
    ASSERT_TRUE(wait_running(SSE, false, 3000)) << "Stop did not end the stream";
    const int stopped = rows(SSE);
    poll(nullptr, 0, 1000);
    EXPECT_EQ(rows(SSE), stopped) << "rows still arrive after Stop";
    save("vesk_sse_stopped");

    /* Connect again: the list starts empty and fills from the first event of the new stream. */
    click(SSE.x + 390, SSE.y + 17);
    ASSERT_TRUE(wait_running(SSE, true));
    ASSERT_TRUE(wait_rows(SSE, [stopped](int n) { return n >= 1 && n < stopped; }))
        << "the list was not started afresh";
}

/* An event whose data has two lines is one row with a return mark where the lines join: drawn exactly as a row
 * whose data holds that mark itself, where the font's box for a line break would differ. */
TEST_F(VeskStream, SseDataOfSeveralLinesShowsAReturnMarkInItsRow)
{
    vt::SseFixturePeer peer;
    ASSERT_EQ(peer.start(sse_dir.path()), "");
    ASSERT_TRUE(vt::write_file(sse_dir.path() + "/lines.txt",
                               "data: first\ndata: second\n\ndata: first\xe2\x86\xb5second\n\n"));
    launch();
    open(SSE);
    connect(SSE, "http://127.0.0.1:" + peer.port_text() + "/chunked/lines.txt");
    ASSERT_TRUE(wait_rows(SSE, [](int n) { return n >= 2; }));
    save("vesk_sse_two_line_event");
    vt::Shot shot = capture();
    ASSERT_TRUE(shot);
    /* The glyphs of the two rows light about as many pixels; a box in the first row would light many more. */
    const int x = SSE.x + 12, y = SSE.y + 92, w = 480;
    const int joined = count_near(shot.get(), x, y, w, ROW_H, vt::DARK_TEXT, 60),
              marked = count_near(shot.get(), x, y + ROW_H, w, ROW_H, vt::DARK_TEXT, 60);
    EXPECT_GT(marked, 50) << "no text in the second row";
    EXPECT_LT(abs(joined - marked), marked / 20) << "the row with a line break is drawn unlike the row with the mark";
}

TEST_F(VeskStream, SseWindowClosedAndProgramQuitWhileEventsArrive)
{
    vt::SseFixturePeer peer;
    ASSERT_EQ(peer.start(sse_dir.path()), "");
    launch();
    vt::Shot before = capture();
    ASSERT_TRUE(before);
    open(SSE);
    connect(SSE, "http://127.0.0.1:" + peer.port_text() + "/ticks/100000/20");
    ASSERT_TRUE(wait_rows(SSE, [](int n) { return n >= 2; }));
    close_and_reopen(SSE, before.get(), "vesk_sse_reopened");
    click(SSE.close_x, SSE.close_y);
    quit_while_arriving();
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
    open(SSE);
    connect(SSE, "https://127.0.0.1:" + untrusted.port_text() + "/ticks/5/20");
    /* The handshake fails: nothing is listed where the trusted server's events take a fraction of this. */
    poll(nullptr, 0, 1500);
    EXPECT_EQ(rows(SSE), 0);
    ASSERT_TRUE(wait_running(SSE, false));
    connect(SSE, "https://127.0.0.1:" + trusted.port_text() + "/ticks/5/20");
    ASSERT_TRUE(wait_rows(SSE, [](int n) { return n == 5; }))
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
    open(WS);
    connect(WS, "ws://127.0.0.1:" + peer.port_text() + "/");
    ASSERT_TRUE(wait_running(WS, true)) << "the toolbar's WS button did not turn green";
    ASSERT_TRUE(wait_picture([](ALLEGRO_BITMAP *b) { return state_long(b, WS); }))
        << "the state does not read \"Connected to ws://...\"";

    /* Enter in the send field, then the Send button: each text listed as sent and as echoed. */
    ws_send_field();
    type("hello");
    key("Return");
    ASSERT_TRUE(wait_rows(WS, [](int n) { return n == 2; }));
    EXPECT_LT(count_near(capture().get(), WS.x + 62, WS.y + 400, 200, 22, vt::DARK_TEXT, 40), 5)
        << "the send field was not emptied";
    type("second");
    click(WS.x + 493, WS.y + 411);
    ASSERT_TRUE(wait_rows(WS, [](int n) { return n == 4; }));
    save("vesk_ws_echo");

    click(WS.x + 514, WS.y + 76);
    ASSERT_TRUE(wait_rows(WS, [](int n) { return n == 0; })) << "Clear left rows";
    ws_send_field();
    type("after clear");
    key("Return");
    ASSERT_TRUE(wait_rows(WS, [](int n) { return n == 2; }))
        << "the connection did not survive Clear";

    click(WS.x + 488, WS.y + 17);
    ASSERT_TRUE(wait_running(WS, false, 3000)) << "Disconnect did not end the connection";
    EXPECT_FALSE(state_long(capture().get(), WS));
    /* Send is off: Enter in the field sends nothing. */
    ws_send_field();
    type("too late");
    key("Return");
    poll(nullptr, 0, 500);
    EXPECT_EQ(rows(WS), 2);
    save("vesk_ws_disconnected");
}

TEST_F(VeskStream, WebSocketWindowClosedAndProgramQuitWhileMessagesArrive)
{
    vt::WsEchoPeer peer;
    ASSERT_EQ(peer.start(), "");
    launch();
    vt::Shot before = capture();
    ASSERT_TRUE(before);
    open(WS);
    connect(WS, "ws://127.0.0.1:" + peer.port_text() + "/ticks/100000/20");
    ASSERT_TRUE(wait_rows(WS, [](int n) { return n >= 2; }));
    /* A text sent into the running stream goes out all the same. */
    ws_send_field();
    type("in between");
    key("Return");
    close_and_reopen(WS, before.get(), "vesk_ws_reopened");
    quit_while_arriving();
}

TEST_F(VeskStream, SecureWebSocketTrustsTheConfiguredAuthority)
{
    trust_private_ca();
    vt::WsEchoPeer peer;
    ASSERT_EQ(peer.start(pki.server_cert, pki.server_key), "");
    launch();
    open(WS);
    connect(WS, "wss://127.0.0.1:" + peer.port_text() + "/");
    /* The button is green from Connect on; Send waits for the handshake, which the state label reports. */
    ASSERT_TRUE(wait_picture([](ALLEGRO_BITMAP *b) { return state_long(b, WS); })) << "no wss connection";
    ws_send_field();
    type("secure");
    key("Return");
    ASSERT_TRUE(wait_rows(WS, [](int n) { return n == 2; }));
    save("vesk_ws_tls");
    EXPECT_EQ(quit(), 0);
}

} // namespace
