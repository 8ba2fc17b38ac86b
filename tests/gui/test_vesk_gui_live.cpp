/* The mock server window, the SSE viewer and the WebSocket window against loopback peers: the controls driven
 * with synthesised mouse and key events, the rows that arrive while frames are built, the toolbar's running
 * states, and stops, disconnects and shut-downs that leave no reader thread behind. */
#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app_gui_fixture.h"
#include "k_platform.h"
#include "k_platform_dialog.h"
#include "loopback_client.h"
#include "peer_process.h"
#include "peers_ws_sse.h"
#include "test_env.h"
#include "vesk_gui_mock.h"
#include "vesk_gui_sse.h"
#include "vesk_gui_ws.h"

namespace {

// Longest wait for frames_until, in milliseconds, while a peer process answers; the checks that
// expect a prompt end of a reader pass 3000 instead.
constexpr int PEER_WAIT_MS = 15000;

// Drives the tool windows through the GUI context of vt::AppGuiTest, finding widgets by the ids
// each window's own lookup returns. Every test ends in TearDown's shut-down and its three checks,
// so a reader thread or a running server left by a test is reported against that test.
class LiveWindows : public vt::AppGuiTest {
protected:
    void SetUp() override
    {
        // The chooser's queued answers are dropped before the base SetUp so that a path left by an
        // earlier test cannot answer a Load or Save here; TearDown drops them again.
        kp_choose_path_queue_clear();
        vt::AppGuiTest::SetUp();
        frame(); /* builds every window */
    }
    void TearDown() override
    {
        /* What main does at exit, so that no reader or server outlives the test. */
        vesk_gui_tools_shutdown();
        // These checks come after the shut-down, so they test that the shut-down left no reader
        // and no server, whatever state the test ended in.
        EXPECT_EQ(vesk_gui_sse_reader_alive(), 0);
        EXPECT_EQ(vesk_gui_ws_reader_alive(), 0);
        EXPECT_EQ(vesk_gui_mock_is_running(), 0);
        kp_choose_path_queue_clear();
        vt::AppGuiTest::TearDown();
    }

    // The event is zeroed first so every field not set below reads as zero, and it always reports
    // button 1.
    void mouse(int type, float x, float y)
    {
        ALLEGRO_EVENT e;
        memset(&e, 0, sizeof(e));
        e.type = type;
        e.mouse.x = (int)x;
        e.mouse.y = (int)y;
        e.mouse.button = 1;
        event(e);
    }
    // The pointer moves to the widget's centre before the press and release, so the down event
    // lands where the pointer already is; a widget at x 100, w 80 is clicked at x 140. A widget
    // with no screen rect fails the test, but ASSERT_TRUE only returns from click and the caller
    // goes on.
    void click(int widget)
    {
        float x = 0, y = 0, w = 0, h = 0;
        ASSERT_TRUE(k_gui_widget_screen_rect(s.ctx, widget, &x, &y, &w, &h)) << "widget " << widget;
        mouse(ALLEGRO_EVENT_MOUSE_AXES, x + w / 2, y + h / 2);
        mouse(ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, x + w / 2, y + h / 2);
        mouse(ALLEGRO_EVENT_MOUSE_BUTTON_UP, x + w / 2, y + h / 2);
    }
    /* Enter typed into a field that has the focus. */
    void enter_in(int field)
    {
        // Focus is given before the key so that the Enter goes to this field and runs the same
        // action as its window's button.
        k_gui_set_focus(s.ctx, field);
        key(ALLEGRO_KEY_ENTER);
    }
    void set_text(int field, const std::string &text) { k_gui_textarea_set_text(s.ctx, field, text.c_str()); }
    std::string label(int id) { return k_gui_label_get_text(s.ctx, id); }
    // The count is read again on each pass, so the copy holds exactly the rows listed at the
    // moment of the call.
    std::vector<std::string> rows(int list)
    {
        std::vector<std::string> out;
        for (int i = 0; i < k_gui_listbox_get_count(s.ctx, list); i++)
            out.push_back(k_gui_listbox_get_item_text(s.ctx, list, i));
        return out;
    }
    bool enabled(int id)
    {
        // An id with no widget reads as disabled rather than failing.
        K_GUI_WIDGET *w = k_gui_get_widget(s.ctx, id);
        return w && w->enabled;
    }
    /* Builds frames until the condition holds (the peers answer on their own time); false after the wait. */
    bool frames_until(const std::function<bool()> &done, int wait_ms = PEER_WAIT_MS)
    {
        // The deadline is in nanoseconds; wait_ms is widened to 64 bits before the multiply, so
        // 15000 ms becomes 15,000,000,000 ns without overflowing an int.
        const int64_t end = kp_monotonic_ns() + (int64_t)wait_ms * 1000000;
        while (kp_monotonic_ns() < end) {
            frame();
            if (done())
                return true;
            // A 5 ms pause between frames gives the peer's thread time to run.
            kp_sleep_ns(5 * 1000000);
        }
        // One more frame after the deadline lets the condition see any rows that arrived during
        // the last pause before false is returned.
        frame();
        return done();
    }
};

/* ---- mock server ---- */

int mock(const char *name)
{
    return vesk_gui_mock_widget(name);
}

// Each case sets the port and routes texts, then clicks Start. A case that really started is
// stopped again, so the next case finds the free port unused and the label back at Stopped.
TEST_F(LiveWindows, MockPortFieldAndRoutesDecideWhetherStartServes)
{
    vesk_gui_mock_toggle(s.ctx);
    const int free = vt::free_port();
    ASSERT_GT(free, 0);
    struct Case {
        std::string port;
        const char *routes;
        std::string state;
    };
    // The same message covers zero, a value above 65535, letters and a minus sign.
    const std::string bad_port = "Error: invalid port (must be 1-65535)";
    // An empty routes text gives the no-routes message before any start is tried. Routes that are
    // JSON but still refused give the start failure, naming the port. A port text with characters
    // after its digits still runs on the digits, so "40123x" runs on 40123.
    const Case cases[] = {
        {"0", VESK_GUI_MOCK_STARTER, bad_port},
        {"70000", VESK_GUI_MOCK_STARTER, bad_port},
        {"abc", VESK_GUI_MOCK_STARTER, bad_port},
        {"-5", VESK_GUI_MOCK_STARTER, bad_port},
        {std::to_string(free), "", "Error: no routes loaded -- use New, Load, or paste JSON"},
        {std::to_string(free), "{\"method\": \"GET\"}",
         "Error: failed to start (check JSON syntax and port " + std::to_string(free) + ")"},
        {std::to_string(free) + "x", VESK_GUI_MOCK_STARTER, "Running on port " + std::to_string(free)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("port [" + c.port + "]");
        set_text(mock("port"), c.port);
        set_text(mock("routes"), c.routes);
        click(mock("start"));
        frame();
        EXPECT_EQ(label(mock("state")), c.state);
        // Only a case that started is stopped, and the label must go back to Stopped.
        if (vesk_gui_mock_is_running()) {
            click(mock("stop"));
            frame();
            EXPECT_EQ(label(mock("state")), "Stopped");
        }
    }
}

// New fills the routes with the starter, so that an empty port field is the only thing under test;
// it falls back to 18080.
TEST_F(LiveWindows, MockEmptyPortFieldStartsOnTheDefaultPort)
{
    vesk_gui_mock_toggle(s.ctx);
    set_text(mock("port"), "");
    click(mock("new"));
    click(mock("start"));
    frame();
    /* Another program may hold the default port: then the failure names it. */
    const std::string state = label(mock("state"));
    EXPECT_TRUE(state == "Running on port 18080" ||
                state == "Error: failed to start (check JSON syntax and port 18080)")
        << state;
}

TEST_F(LiveWindows, MockServesFromEnterUntilStopAndTheToolbarFollows)
{
    const int port = vt::free_port();
    ASSERT_GT(port, 0);
    vesk_gui_mock_toggle(s.ctx);
    EXPECT_EQ(vesk_gui_mock_is_window(k_gui_get_topmost_open_window(s.ctx)), 1);
    click(mock("new"));
    EXPECT_STREQ(k_gui_textarea_get_text(s.ctx, mock("routes")), VESK_GUI_MOCK_STARTER);
    set_text(mock("port"), std::to_string(port));
    // Enter in the port field starts the server, like the Start button.
    enter_in(mock("port"));
    frame();
    ASSERT_EQ(label(mock("state")), "Running on port " + std::to_string(port));
    // The toolbar's state for this tool is 1 while the server runs and 0 after Stop, as checked
    // further down.
    EXPECT_EQ(vesk_gui_mock_tool.button_state(), 1);
    EXPECT_FALSE(enabled(mock("start")));
    EXPECT_TRUE(enabled(mock("stop")));

    // Connection: close makes the server end the answer by closing, so vt::ask can read the whole
    // reply.
    const std::string answer = vt::ask(port, "GET /api/test HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_NE(answer.find("200"), std::string::npos) << answer;
    EXPECT_NE(answer.find("{\"status\":\"ok\"}"), std::string::npos) << answer;

    /* A second Start while running is ignored; editing the routes does not change what is served. */
    set_text(mock("routes"), "[]");
    enter_in(mock("port"));
    // The unchanged port shows that the second start did nothing.
    EXPECT_EQ(vesk_gui_mock_port(), port);
    EXPECT_NE(vt::ask(port, "GET /api/test HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").find("status"),
              std::string::npos);

    /* Closing the window keeps the server. */
    EXPECT_EQ(vesk_gui_mock_close(s.ctx), 1);
    EXPECT_EQ(vesk_gui_mock_is_running(), 1);

    // The window is opened again to reach its Stop button.
    vesk_gui_mock_toggle(s.ctx);
    click(mock("stop"));
    frame();
    EXPECT_EQ(label(mock("state")), "Stopped");
    EXPECT_EQ(vesk_gui_mock_tool.button_state(), 0);
    // After Stop, a connect to the port fails with -1.
    EXPECT_EQ(vt::connect_loopback(port), -1) << "the port is released";

    /* The port is free again: an empty array serves the not-found answer for everything. */
    click(mock("start"));
    // The routes still hold the "[]" typed while the server ran, so this start serves an empty
    // array and answers 404.
    frame();
    ASSERT_EQ(vesk_gui_mock_port(), port);
    const std::string missing = vt::ask(port, "GET /api/test HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_NE(missing.find("404"), std::string::npos) << missing;
}

TEST_F(LiveWindows, MockLoadTakesFilesBelowTheFieldSizeAndSaveWritesTheText)
{
    vesk_gui_mock_toggle(s.ctx);
    vt::TempDir dir;
    set_text(mock("routes"), "[ {\"path\": \"/saved\"} ]\n");
    const std::string saved = dir.file("routes.json");
    // The queued path answers the save dialog that the Save click opens; the title and mode checks
    // below show which dialog was asked.
    kp_choose_path_queue(saved.c_str());
    click(mock("save"));
    EXPECT_STREQ(kp_choose_path_last_title(), "Save Mock Routes");
    EXPECT_EQ(kp_choose_path_last_mode(), KP_CHOOSE_SAVE);
    EXPECT_EQ(vt::read_file(saved), "[ {\"path\": \"/saved\"} ]\n");

    struct Case {
        const char *what;
        std::string content;
        bool taken;
    };
    // The limit VESK_GUI_MOCK_LOAD_MAX is inclusive: a file of exactly that size loads and one
    // byte more does not. An empty file is refused too. A refused file leaves the field at
    // "before".
    const Case cases[] = {
        {"a small file", "[]\n", true},
        {"the largest file taken", std::string(VESK_GUI_MOCK_LOAD_MAX, ' '), true},
        {"one byte more", std::string(VESK_GUI_MOCK_LOAD_MAX + 1, ' '), false},
        {"200 KB", std::string(200 * 1024, 'x'), false},
        {"an empty file", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        set_text(mock("routes"), "before");
        const std::string chosen = dir.file("load.json");
        ASSERT_TRUE(vt::write_file(chosen, c.content));
        kp_choose_path_queue(chosen.c_str());
        click(mock("load"));
        EXPECT_STREQ(kp_choose_path_last_title(), "Load Mock Routes");
        EXPECT_EQ(kp_choose_path_last_mode(), KP_CHOOSE_OPEN);
        EXPECT_TRUE(k_gui_textarea_get_text(s.ctx, mock("routes")) == (c.taken ? c.content : std::string("before")));
    }
    /* No choice, or a file that is gone, changes nothing. */
    kp_choose_path_queue(NULL);
    // A queued NULL stands for a cancelled dialog.
    click(mock("load"));
    kp_choose_path_queue(dir.file("missing.json").c_str());
    click(mock("load"));
    // Both queued answers were used up by the two Load clicks.
    EXPECT_EQ(kp_choose_path_queued(), 0);
    EXPECT_STREQ(k_gui_textarea_get_text(s.ctx, mock("routes")), "before");
}

/* ---- SSE viewer ---- */

int sse(const char *name)
{
    return vesk_gui_sse_widget(name);
}

// Serves files from a temp directory through an SSE peer process, and opens the viewer window. The
// file named "mixed" is served under /plain/mixed.
class SseLive : public LiveWindows {
protected:
    void SetUp() override
    {
        LiveWindows::SetUp();
        // From the expected rows: the comment line makes no row, an event with no type is listed
        // as message, two data lines are joined by a newline, and an event with only an id makes
        // no row.
        ASSERT_TRUE(vt::write_file(dir_.file("mixed"), ": a comment\n\ndata: first\n\nevent: tick\ndata: two\ndata: "
                                                        "lines\nid: 7\n\nid: 8\n\ndata: last\n\n"));
        ASSERT_EQ(peer_.start(dir_.path()), "");
        vesk_gui_sse_toggle(s.ctx);
    }
    // The base TearDown shuts the viewer down while the peer still serves; the peer stops after
    // it.
    void TearDown() override
    {
        LiveWindows::TearDown();
        peer_.stop();
    }
    std::string url(const std::string &path) { return "http://127.0.0.1:" + peer_.port_text() + path; }
    vt::TempDir dir_;
    vt::SseFixturePeer peer_;
};

TEST_F(SseLive, EventsAreListedAsTheyArriveAndTheStreamEndEndsTheReader)
{
    set_text(sse("url"), url("/plain/mixed"));
    enter_in(sse("url"));
    // The reader ends on its own when the peer ends the stream.
    ASSERT_TRUE(frames_until([&] { return !vesk_gui_sse_reader_alive(); }));
    // One more frame lists any rows that arrived during the last wait.
    frame();
    const std::vector<std::string> want = {"[message] first", "[tick] two\nlines", "[message] last"};
    EXPECT_EQ(rows(sse("events")), want);
    EXPECT_EQ(label(sse("state")), "Disconnected");
    EXPECT_TRUE(enabled(sse("connect")));
    EXPECT_FALSE(enabled(sse("stop")));
    /* The viewer sends no User-Agent line of its own. */
    EXPECT_EQ(peer_.last_request().find("User-Agent"), std::string::npos);

    /* The next Connect starts a fresh list. */
    click(sse("connect"));
    ASSERT_TRUE(frames_until([&] { return !vesk_gui_sse_reader_alive(); }));
    frame();
    EXPECT_EQ(rows(sse("events")), want);
}

/* A burst that arrives between two frames is listed over the next frames, a thousand rows at most a frame, in
 * order and without a loss. */
TEST_F(SseLive, ABurstIsListedOverSeveralFramesWithoutALoss)
{
    // 2500 events at a limit of 1000 rows a frame take at least three frames.
    constexpr int EVENTS = 2500;
    set_text(sse("url"), url("/ticks/" + std::to_string(EVENTS) + "/0"));
    click(sse("connect"));
    kp_sleep_ns(1000LL * 1000000); /* the peer sends the whole burst at once; no frame runs meanwhile */
    int before = 0, most = 0;
    // The lambda keeps the largest number of rows added between two checks, so most is the biggest
    // one-frame gain.
    ASSERT_TRUE(frames_until([&] {
        const int now = k_gui_listbox_get_count(s.ctx, sse("events"));
        most = std::max(most, now - before);
        before = now;
        return now >= EVENTS;
    }));
    EXPECT_EQ(most, 1000) << "the first frame after the burst lists a thousand rows, no more";
    const std::vector<std::string> got = rows(sse("events"));
    ASSERT_EQ(got.size(), (size_t)EVENTS);
    // Rows must come in the order sent: row 0 is tick 1 and row 2499 is tick 2500.
    for (int i = 0; i < EVENTS; i++)
        ASSERT_EQ(got[i], "[tick] tick " + std::to_string(i + 1));
    /* Stop and a fresh Connect drop what was still to be listed. */
    click(sse("stop"));
    // A shorter wait here, because Stop should end the reader promptly.
    ASSERT_TRUE(frames_until([&] { return !vesk_gui_sse_reader_alive(); }, 3000));
}

TEST_F(SseLive, StopEndsAQuietStreamAtOnceAndConnectWaitsForTheReader)
{
    // From the checks below, /silent sends one "hello" event and then keeps the stream open with
    // nothing more.
    set_text(sse("url"), url("/silent"));
    click(sse("connect"));
    ASSERT_TRUE(frames_until([&] { return rows(sse("events")).size() == 1; }));
    EXPECT_EQ(rows(sse("events"))[0], "[message] hello");
    EXPECT_EQ(label(sse("state")), "Connected");
    EXPECT_EQ(vesk_gui_sse_tool.button_state(), 1);

    /* Closing the window leaves the stream. */
    EXPECT_EQ(vesk_gui_sse_close(s.ctx), 1);
    EXPECT_EQ(vesk_gui_sse_is_running(), 1);
    vesk_gui_sse_toggle(s.ctx);

    const int64_t t0 = kp_monotonic_ns();
    click(sse("stop"));
    // Running drops to 0 at the click, before any frame, even though the reader thread may still
    // be alive.
    EXPECT_EQ(vesk_gui_sse_is_running(), 0);
    ASSERT_TRUE(frames_until([&] { return !vesk_gui_sse_reader_alive(); }, 3000));
    /* Woken through its socket, not at the client's next half-second look at its stop flag. */
    EXPECT_LT((kp_monotonic_ns() - t0) / 1000000, 450);
    EXPECT_EQ(label(sse("state")), "Disconnected");
}

TEST_F(SseLive, ShutDownEndsAStreamingReaderAndAFailedConnectEndsAtOnce)
{
    set_text(sse("url"), url("/silent"));
    click(sse("connect"));
    ASSERT_TRUE(frames_until([&] { return rows(sse("events")).size() == 1; }));
    // The shut-down returns only after the reader has gone; the check that follows runs without a
    // frame in between.
    vesk_gui_sse_shutdown();
    EXPECT_EQ(vesk_gui_sse_reader_alive(), 0);
    EXPECT_EQ(vesk_gui_sse_is_running(), 0);
    frame();

    struct Case {
        const char *what;
        std::string url;
    };
    // Port 1 on loopback serves as an address with nothing listening.
    const Case cases[] = {
        {"an empty URL", ""},
        {"an answer other than success", url("/refuse")},
        {"nothing listening", "http://127.0.0.1:1/events"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        set_text(sse("url"), c.url);
        click(sse("connect"));
        ASSERT_TRUE(frames_until([&] { return !vesk_gui_sse_reader_alive(); }));
        frame();
        EXPECT_EQ(label(sse("state")), "Disconnected");
        // The "hello" listed before the shut-down is gone, so even a Connect that fails starts a
        // fresh list.
        EXPECT_TRUE(rows(sse("events")).empty());
    }
}

/* ---- WebSocket window ---- */

int ws(const char *name)
{
    return vesk_gui_ws_widget(name);
}

// Runs a WebSocket echo peer and opens the window on its URL; the URL is built once in SetUp,
// because connected() compares the state label against it.
class WsLive : public LiveWindows {
protected:
    void SetUp() override
    {
        LiveWindows::SetUp();
        ASSERT_EQ(peer_.start(), "");
        url_ = "ws://127.0.0.1:" + peer_.port_text() + "/";
        vesk_gui_ws_toggle(s.ctx);
    }
    void TearDown() override
    {
        LiveWindows::TearDown();
        peer_.stop();
    }
    bool connected() { return label(ws("state")) == "Connected to " + url_; }
    // Enter in the URL field connects. The ASSERT_TRUE only returns from this helper, so a failed
    // connect lets the calling test go on.
    void connect()
    {
        set_text(ws("url"), url_);
        enter_in(ws("url"));
        ASSERT_TRUE(frames_until([&] { return connected(); }));
    }
    // Enter in the send field sends its text, as the send button does.
    void send(const std::string &text)
    {
        set_text(ws("send_text"), text);
        enter_in(ws("send_text"));
    }
    vt::WsEchoPeer peer_;
    std::string url_;
};

TEST_F(WsLive, SentTextsAndTheirEchoesAreListedAndClearStartsTheListAgain)
{
    connect();
    EXPECT_EQ(vesk_gui_ws_tool.button_state(), 1);
    EXPECT_FALSE(enabled(ws("connect")));
    EXPECT_TRUE(enabled(ws("disconnect")));
    EXPECT_TRUE(enabled(ws("send")));

    send("hi");
    // After a send, the field is emptied at once.
    EXPECT_STREQ(k_gui_textarea_get_text(s.ctx, ws("send_text")), "");
    // Sent texts are listed with ">> " and echoes with "<< ", so one send makes two rows.
    ASSERT_TRUE(frames_until([&] { return rows(ws("messages")).size() == 2; }));
    EXPECT_EQ(rows(ws("messages")), (std::vector<std::string>{">> hi", "<< hi"}));

    /* An empty send field sends nothing. */
    send("");
    // The button is tried as well as Enter; neither adds a row.
    click(ws("send"));
    frame();
    EXPECT_EQ(rows(ws("messages")).size(), 2u);

    // Clear empties the list with no frame needed and leaves the connection up.
    click(ws("clear"));
    EXPECT_TRUE(rows(ws("messages")).empty());
    EXPECT_TRUE(connected());
    send("again");
    ASSERT_TRUE(frames_until([&] { return rows(ws("messages")).size() == 2; }));
    EXPECT_EQ(rows(ws("messages")), (std::vector<std::string>{">> again", "<< again"}));

    /* Closing the window keeps the connection; frames keep being listed. */
    send("while closed");
    EXPECT_EQ(vesk_gui_ws_close(s.ctx), 1);
    // Four rows: the pair from "again" and the pair from "while closed".
    ASSERT_TRUE(frames_until([&] { return rows(ws("messages")).size() == 4; }));
    EXPECT_TRUE(connected());
}

TEST_F(WsLive, DisconnectWakesABlockedReceiveAndReconnectStartsAnEmptyList)
{
    connect();
    send("one");
    ASSERT_TRUE(frames_until([&] { return rows(ws("messages")).size() == 2; }));

    const int64_t t0 = kp_monotonic_ns();
    click(ws("disconnect"));
    frame();
    EXPECT_EQ(label(ws("state")), "Disconnected");
    EXPECT_FALSE(enabled(ws("send")));
    ASSERT_TRUE(frames_until([&] { return !vesk_gui_ws_reader_alive(); }, 3000));
    // The peer does not answer, so the reader is waiting in a receive; ending within 500 ms shows
    // that Disconnect woke it.
    EXPECT_LT((kp_monotonic_ns() - t0) / 1000000, 500) << "the blocked receive returns at once";
    EXPECT_EQ(rows(ws("messages")).size(), 2u) << "what was received stays listed";

    connect();
    // A new connection empties the list before any send.
    EXPECT_TRUE(rows(ws("messages")).empty());
    send("two");
    ASSERT_TRUE(frames_until([&] { return rows(ws("messages")).size() == 2; }));
    EXPECT_EQ(rows(ws("messages"))[1], "<< two");
}

TEST_F(WsLive, DisconnectOrShutDownWhileConnectingLeavesNoReader)
{
    /* Shut-down right after Connect (the reader finds itself unwanted when it publishes its session), and again
     * while messages still arrive. */
    set_text(ws("url"), url_);
    click(ws("connect"));
    // The shut-down comes with no frame after the click, while the reader may still be connecting.
    vesk_gui_ws_shutdown();
    EXPECT_EQ(vesk_gui_ws_reader_alive(), 0);
    frame();
    connect();
    // Fifty sends leave echoes on their way in when the second shut-down comes.
    for (int i = 0; i < 50; i++)
        send("burst " + std::to_string(i));
    vesk_gui_ws_shutdown();
    EXPECT_EQ(vesk_gui_ws_reader_alive(), 0);
    EXPECT_EQ(vesk_gui_ws_is_running(), 0);
    frame();

    /* A URL that does not connect ends the reader at once. */
    set_text(ws("url"), "ws://127.0.0.1:1/");
    click(ws("connect"));
    ASSERT_TRUE(frames_until([&] { return !vesk_gui_ws_reader_alive(); }));
    EXPECT_EQ(label(ws("state")), "Disconnected");
}

} // namespace

namespace {

/* ---- screenshots of the three windows, each with content, for a person to look at ---- */

TEST_F(WsLive, ScreenshotsOfTheThreeWindows)
{
    // The WebSocket window gets a sent message and its echo before it is drawn.
    connect();
    send("hello from the window");
    ASSERT_TRUE(frames_until([&] { return rows(ws("messages")).size() == 2; }));
    {
        // While the target is in scope, the frame is drawn into its 1280x800 bitmap; a non-empty
        // result from save_screenshot means the image was written.
        vt::MemoryTarget target(1280, 800);
        vesk_gui_frame(&s);
        EXPECT_NE(vt::save_screenshot(target.bitmap(), "vesk_gui_ws_window"), "");
    }
    vesk_gui_ws_close(s.ctx);

    vesk_gui_mock_toggle(s.ctx);
    const int port = vt::free_port();
    click(mock("new"));
    set_text(mock("port"), std::to_string(port));
    click(mock("start"));
    {
        vt::MemoryTarget target(1280, 800);
        // Two frames: the earlier tests read the Running label only on a frame after Start, so the
        // second frame draws the window with its state shown.
        vesk_gui_frame(&s);
        vesk_gui_frame(&s);
        EXPECT_NE(vt::save_screenshot(target.bitmap(), "vesk_gui_mock_window"), "");
    }
    vesk_gui_mock_close(s.ctx);

    vt::TempDir dir;
    // Three events, so the wait below ends when all three are listed.
    ASSERT_TRUE(vt::write_file(dir.file("ticks"), "data: first\n\nevent: tick\ndata: {\"n\": 2}\n\ndata: third\n\n"));
    vt::SseFixturePeer sse_peer;
    ASSERT_EQ(sse_peer.start(dir.path()), "");
    vesk_gui_sse_toggle(s.ctx);
    set_text(sse("url"), "http://127.0.0.1:" + sse_peer.port_text() + "/plain/ticks");
    click(sse("connect"));
    ASSERT_TRUE(frames_until([&] { return rows(sse("events")).size() == 3; }));
    {
        vt::MemoryTarget target(1280, 800);
        vesk_gui_frame(&s);
        EXPECT_NE(vt::save_screenshot(target.bitmap(), "vesk_gui_sse_window"), "");
    }
    // The viewer is shut down before its peer stops; TearDown shuts it down again.
    vesk_gui_sse_shutdown();
    sse_peer.stop();
}

} // namespace
