/* The program-wide block of the editor's Settings tab, changed through the window with real input: a private
 * certificate authority added through the native file chooser, TLS verification switched off, a proxy and a
 * history limit typed in. Each is in effect for the next request, is found in vesk.conf after quitting, and is
 * in effect again after the next start. */
#include "vesk_program_fixture.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "peers_proxy.h"
#include "peers_tls.h"

namespace {

/* The Settings tab's window: its content corner on the screen at scroll 0, the block's top in it, and a spot
 * with no widget where the wheel scrolls the window. */
constexpr int TAB_X = 284, TAB_Y = 102, BLOCK_Y = 330;
constexpr int WHEEL_X = 1200, WHEEL_Y = 250;
constexpr int SCROLL_STEP = 20;

class VeskPrefs : public vt::VeskProgramTest {
protected:
    void SetUp() override
    {
        vt::VeskProgramTest::SetUp();
        ASSERT_EQ(pki.create(), "");
        ASSERT_EQ(proxy.start(), "");
        ASSERT_EQ(target.start([this](int fd) {
            const std::string head = vt::read_until(fd, "\r\n\r\n");
            {
                std::lock_guard<std::mutex> hold(seen_lock);
                seen += head;
            }
            vt::send_text(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
        }), "");
    }

    /* The Settings tab, scrolled so that the window's y `top` is at its top edge. */
    void open_settings()
    {
        click(728, 84);
        scroll = 0;
    }
    void scroll_to(int top)
    {
        const int steps = (top - scroll) / SCROLL_STEP;
        wheel(WHEEL_X, WHEEL_Y, steps);
        scroll += steps * SCROLL_STEP;
        poll(nullptr, 0, 150);
    }
    /* A point of the block (its own coordinates) on the screen at the current scroll. */
    int bx(int x) const { return TAB_X + x; }
    int by(int y) const { return TAB_Y + BLOCK_Y + y - scroll; }

    /* The history file's lines: one per finished send. */
    std::string history() { return vt::read_file(data.path() + "/Vesk/history/vesk.ndjson"); }
    static int lines(const std::string &text) { return (int)std::count(text.begin(), text.end(), '\n'); }
    /* Sends the URL from the editor's URL field and waits for its history entry: its status code, -1 when no
     * entry came. */
    int send(const std::string &url)
    {
        const int before = lines(history());
        retype(850, 50, url);
        key("Return");
        std::string h;
        if (!wait_for([&] { return lines(h = history()) > before; }))
            return -1;
        const size_t last = h.rfind('\n', h.size() - 2);
        const std::string entry = h.substr(last == std::string::npos ? 0 : last + 1);
        const size_t at = entry.find("\"status_code\":");
        return at == std::string::npos ? -1 : atoi(entry.c_str() + at + 14);
    }
    std::string target_url(const std::string &path) const
    {
        return "http://127.0.0.1:" + std::to_string(target.port()) + path;
    }

    vt::TestPki pki;
    vt::TinyproxyPeer proxy;
    vt::ScriptedPeer target;
    std::mutex seen_lock;
    std::string seen;
    int scroll = 0;
};

TEST_F(VeskPrefs, SettingsTypedInTheBlockServeTheNextRequestAndTheNextStart)
{
    vt::TlsServerPeer private_server, self_signed;
    ASSERT_EQ(private_server.start(pki.server_cert, pki.server_key), "");
    ASSERT_EQ(self_signed.start(pki.self_cert, pki.self_key), "");
    const std::string private_url = "https://127.0.0.1:" + private_server.port_text() + "/";
    const std::string self_url = "https://127.0.0.1:" + self_signed.port_text() + "/";
    launch();
    open_settings();

    /* Verification on and no private authority: neither server is trusted. */
    EXPECT_EQ(send(private_url), 0);
    scroll_to(300);
    click(bx(68), by(153));
    choose_file("^Select CA file$", pki.ca_cert);
    rest_pointer();
    /* The list shows the file, and the next request trusts the server it signed, and only that one. */
    ASSERT_TRUE(wait_picture([this](ALLEGRO_BITMAP *b) {
        return text_rows(b, bx(12), by(54), 400, 1, 20) == 1;
    })) << "the custom CA list does not show the file";
    save("vesk_prefs_ca_added");
    EXPECT_EQ(send(private_url), 200);
    EXPECT_EQ(send(self_url), 0);
    /* Skip TLS verification: the self-signed server answers too. */
    click(bx(18), by(186));
    EXPECT_EQ(send(self_url), 200);

    /* The proxy, its port and a history limit; a request before Enable proxy goes direct. */
    scroll_to(700);
    retype(bx(218), by(463), "http://127.0.0.1");
    retype(bx(459), by(463), std::to_string(proxy.port()));
    retype(bx(155), by(557), "500");
    EXPECT_EQ(send(target_url("/direct")), 200);
    EXPECT_EQ(proxy.log().find("/direct"), std::string::npos) << "sent through the proxy before it was enabled";
    click(bx(18), by(434));
    rest_pointer();
    save("vesk_prefs_proxy");
    EXPECT_EQ(send(target_url("/through-proxy-1")), 200);
    EXPECT_NE(proxy.log().find("GET " + target_url("/through-proxy-1")), std::string::npos) << proxy.log();

    ASSERT_EQ(quit(), 0);
    /* The file is indented with tabs and broken into lines; the members are compared without them. */
    std::string conf = vt::read_file(conf_path());
    conf.erase(std::remove_if(conf.begin(), conf.end(), [](char c) { return c == '\t' || c == '\n'; }), conf.end());
    EXPECT_NE(conf.find("\"custom_ca_files\":[\"" + pki.ca_cert + "\"]"), std::string::npos) << conf;
    EXPECT_NE(conf.find("\"default_tls_verify\":0"), std::string::npos) << conf;
    EXPECT_NE(conf.find("\"proxy_enabled\":1"), std::string::npos) << conf;
    EXPECT_NE(conf.find("\"proxy_url\":\"http://127.0.0.1:" + std::to_string(proxy.port()) + "\""), std::string::npos)
        << conf;
    EXPECT_NE(conf.find("\"history_max_entries\":500"), std::string::npos) << conf;

    /* The next start: the proxy carries the request, the self-signed server is still accepted (through the
     * proxy's tunnel), and the block shows what it was given. */
    launch();
    EXPECT_EQ(send(target_url("/through-proxy-2")), 200);
    EXPECT_NE(proxy.log().find("GET " + target_url("/through-proxy-2")), std::string::npos) << proxy.log();
    EXPECT_EQ(send(self_url), 200);
    EXPECT_NE(proxy.log().find("CONNECT 127.0.0.1:" + self_signed.port_text()), std::string::npos) << proxy.log();
    open_settings();
    scroll_to(300);
    rest_pointer();
    vt::Shot shot = capture();
    ASSERT_TRUE(shot);
    vt::save_screenshot(shot.get(), "vesk_prefs_restarted");
    EXPECT_EQ(text_rows(shot.get(), bx(12), by(54), 400, 1, 20), 1) << "the CA list is empty after the restart";
    /* The skip box is ticked: its check mark in the text colour. */
    EXPECT_GT(count_near(shot.get(), bx(8), by(174), 20, 24, vt::DARK_TEXT, 40), 10);
    EXPECT_EQ(quit(), 0);
}

/* Pixels of each row of the tab's text column that stand out from the Dark body: a row's ink. */
std::vector<int> ink_rows(ALLEGRO_BITMAP *b, int x0, int x1, int y0, int y1)
{
    const vt::Rgba body = {33, 37, 46, 255};
    std::vector<int> ink;
    for (int y = y0; y < y1; y++) {
        int n = 0;
        for (int x = x0; x < x1; x++)
            n += vt::near_rgb(vt::pixel(b, x, y), body, 40) ? 0 : 1;
        ink.push_back(n);
    }
    return ink;
}

/* The whole tab, a wheel step at a time, in the real window: every row that held text still holds it one step
 * further up. No band of the tab is left undrawn, whatever the scroll position. */
TEST_F(VeskPrefs, EveryScrollPositionOfTheSettingsTabShowsAllItsText)
{
    ASSERT_TRUE(write_conf("{\"custom_ca_files\": [\"" + pki.ca_cert + "\"]}"));
    launch();
    open_settings();
    rest_pointer();
    const int x0 = bx(4), x1 = bx(490), y0 = TAB_Y + 4, y1 = TAB_Y + 250;
    vt::Shot before = capture();
    ASSERT_TRUE(before);
    std::vector<int> was = ink_rows(before.get(), x0, x1, y0, y1);
    for (int step = 1; step <= 60; step++) {
        wheel(WHEEL_X, WHEEL_Y, 1);
        rest_pointer();
        /* The frame after the step; at the end of the content nothing moves any more. */
        vt::Shot shot = capture_until([&](ALLEGRO_BITMAP *b) { return ink_rows(b, x0, x1, y0, y1) != was; }, 2000);
        ASSERT_TRUE(shot);
        const std::vector<int> now = ink_rows(shot.get(), x0, x1, y0, y1);
        if (now == was)
            break;
        if (step == 1 || step % 10 == 0)
            vt::save_screenshot(shot.get(), "vesk_prefs_scrolled_" + std::to_string(step));
        /* Row y now shows what row y + shift showed before: a step, or what was left at the end. */
        const int rows = (int)was.size();
        int shift = SCROLL_STEP;
        long best = -1;
        for (int dy = 1; dy <= SCROLL_STEP; dy++) {
            long off = 0;
            for (int y = 0; y + SCROLL_STEP < rows; y++)
                off += labs((long)was[y + dy] - now[y]);
            if (best < 0 || off < best) {
                best = off;
                shift = dy;
            }
        }
        int run = 0, worst = 0, at = -1;
        for (int y = 0; y + shift < rows; y++) {
            const int old = was[y + shift];
            run = old >= 6 && now[y] * 3 < old ? run + 1 : 0;
            if (run > worst) {
                worst = run;
                at = y0 + y;
            }
        }
        EXPECT_LT(worst, 3) << "step " << step << ": " << worst << " rows of text gone, the last at y " << at;
        was = now;
    }
    EXPECT_EQ(quit(), 0);
}

} // namespace
