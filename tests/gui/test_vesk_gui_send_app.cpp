/* The desktop client sending from its window to httpbin on loopback, driven by real X input: a URL typed into
 * the focused URL field and Enter, the coloured status line, the body drawn and the history entry written; a
 * 404 in red; a slow request turned into CANCEL and cancelled from the button; Basic credentials from the Auth
 * tab; a POST with a JSON body and a header. */
#include "vesk_program_fixture.h"


namespace {

using vt::Shot;
/* Where the default 1280x800 layout puts the response's status line and SEND (display coordinates). */
constexpr int STATUS_X = 292, STATUS_Y = 388, STATUS_W = 150, STATUS_H = 18;
constexpr int SEND_X = 1206, SEND_Y = 36, SEND_W = 64, SEND_H = 28;
/* The body view under the Body tab. */
constexpr int BODY_X = 300, BODY_Y = 450, BODY_W = 900, BODY_H = 250;

const vt::Rgba GREEN = {80, 200, 120, 255};
const vt::Rgba RED = {220, 80, 60, 255};
const vt::Rgba TEXT = {220, 223, 228, 255};
const vt::Rgba TEXT_DIM = {110, 115, 130, 255};

class VeskSend : public vt::VeskHttpbinProgramTest {
protected:
    void SetUp() override
    {
        vt::VeskHttpbinProgramTest::SetUp();
        if (!HasFatalFailure())
            launch();
    }
    /* Replaces the URL field's text (it has the focus from the first frame on) and presses Enter. */
    void send_url(const std::string &url)
    {
        vt::xdotool({"key", "--clearmodifiers", "ctrl+a"});
        vt::xdotool({"type", "--delay", "4", url});
        vt::xdotool({"key", "Return"});
    }
    static bool status_in(ALLEGRO_BITMAP *b, vt::Rgba colour)
    {
        return b && al_get_bitmap_width(b) == 1280 &&
               count_near(b, STATUS_X, STATUS_Y, STATUS_W, STATUS_H, colour) > 15;
    }
    std::string history() { return file("history/vesk.ndjson"); }
};

TEST_F(VeskSend, EnterInTheUrlSendsAndTheViewerShowsTheAnswer)
{
    const std::string url = httpbin_->base_url() + "/get";
    send_url(url);
    Shot shot = capture_until([](ALLEGRO_BITMAP *b) { return status_in(b, GREEN); });
    ASSERT_TRUE(shot);
    vt::save_screenshot(shot.get(), "vesk_send_200");
    EXPECT_TRUE(status_in(shot.get(), GREEN)) << "no green status line after Enter";
    /* httpbin's /get answer fills many lines of the body view. */
    EXPECT_GT(count_near(shot.get(), BODY_X, BODY_Y, BODY_W, BODY_H, TEXT, 40) +
                  count_near(shot.get(), BODY_X, BODY_Y, BODY_W, BODY_H, {230, 190, 110, 255}, 60),
              300);
    const int64_t deadline = kp_monotonic_ns() + (int64_t)WAIT_MS * 1000000;
    while (history().find(url) == std::string::npos && kp_monotonic_ns() < deadline)
        poll(nullptr, 0, 50);
    EXPECT_NE(history().find(url), std::string::npos) << "no history entry for the send";

    send_url(httpbin_->base_url() + "/status/404");
    shot = capture_until([](ALLEGRO_BITMAP *b) { return status_in(b, RED); });
    ASSERT_TRUE(shot);
    vt::save_screenshot(shot.get(), "vesk_send_404");
    EXPECT_TRUE(status_in(shot.get(), RED)) << "a 404 is not red";
}

TEST_F(VeskSend, ASlowSendReadsCancelAndTheButtonCancelsIt)
{
    send_url(httpbin_->base_url() + "/delay/10");
    /* While the send runs the status bar counts "Sending... x.xs" and SEND reads CANCEL. */
    Shot shot = capture_until([](ALLEGRO_BITMAP *b) {
        return al_get_bitmap_width(b) == 1280 && count_near(b, 12, 800 - 28, 200, 24, TEXT_DIM) > 120;
    });
    ASSERT_TRUE(shot);
    vt::save_screenshot(shot.get(), "vesk_send_running");
    const int64_t sent = kp_monotonic_ns();
    vt::xdotool({"mousemove", "--window", xid, std::to_string(SEND_X + SEND_W / 2),
                 std::to_string(SEND_Y + SEND_H / 2)});
    vt::xdotool({"click", "1"});
    /* The cancelled exchange ends long before httpbin's ten seconds, with status 0 in the theme's text colour. */
    shot = capture_until([](ALLEGRO_BITMAP *b) {
        return al_get_bitmap_width(b) == 1280 && count_near(b, STATUS_X, STATUS_Y, 20, STATUS_H, TEXT, 40) > 10;
    });
    ASSERT_TRUE(shot);
    vt::save_screenshot(shot.get(), "vesk_send_cancelled");
    EXPECT_LT(kp_monotonic_ns() - sent, (int64_t)8000 * 1000000) << "the send was not cancelled";
}

/* The Auth tab of the default layout: the tab button, the type chooser and its list rows, Basic's two fields. */
TEST_F(VeskSend, BasicCredentialsTypedIntoTheAuthTabAreSent)
{
    click(568, 85);
    click(362, 145);
    click(362, 171 + 26 * 2); /* "Basic" */
    click(448, 177);
    vt::xdotool({"type", "--delay", "4", "user"});
    click(714, 177);
    vt::xdotool({"type", "--delay", "4", "passwd"});
    Shot shot = capture();
    ASSERT_TRUE(shot);
    vt::save_screenshot(shot.get(), "vesk_send_basic_auth_tab");
    click(606, 50);
    send_url(httpbin_->base_url() + "/basic-auth/user/passwd");
    shot = capture_until([](ALLEGRO_BITMAP *b) { return status_in(b, GREEN) || status_in(b, RED); });
    ASSERT_TRUE(shot);
    vt::save_screenshot(shot.get(), "vesk_send_basic_auth");
    EXPECT_TRUE(status_in(shot.get(), GREEN)) << "httpbin did not accept the Basic credentials";
}

/* POST with a JSON body and a header typed into the Headers table; httpbin echoes them and the history keeps
 * the request as it was typed. */
TEST_F(VeskSend, APostWithAJsonBodyAndAHeaderIsSentAndKept)
{
    click(457, 50);
    click(457, 64 + 28 + 14); /* "POST" */
    click(408, 85);           /* Headers */
    click(425, 140);
    vt::xdotool({"type", "--delay", "4", "X-Test"});
    click(707, 140);
    vt::xdotool({"type", "--delay", "4", "yes"});
    click(488, 85);           /* Body */
    click(362, 145);
    click(362, 171 + 26 * 2); /* "JSON" */
    click(600, 240);
    vt::xdotool({"type", "--delay", "4", "{\"k\": 7}"});
    Shot shot = capture();
    ASSERT_TRUE(shot);
    vt::save_screenshot(shot.get(), "vesk_send_post_body_tab");
    click(606, 50);
    const std::string url = httpbin_->base_url() + "/anything";
    send_url(url);
    shot = capture_until([](ALLEGRO_BITMAP *b) { return status_in(b, GREEN) || status_in(b, RED); });
    ASSERT_TRUE(shot);
    vt::save_screenshot(shot.get(), "vesk_send_post");
    EXPECT_TRUE(status_in(shot.get(), GREEN));
    const int64_t deadline = kp_monotonic_ns() + (int64_t)WAIT_MS * 1000000;
    while (history().find(url) == std::string::npos && kp_monotonic_ns() < deadline)
        poll(nullptr, 0, 50);
    /* The snapshot is JSON text within the entry: its quotes come escaped, which does not matter here. */
    std::string h;
    for (char c : history())
        if (c != '\\')
            h += c;
    EXPECT_NE(h.find("\"POST\""), std::string::npos) << h;
    EXPECT_NE(h.find("X-Test"), std::string::npos) << h;
    EXPECT_NE(h.find("\"body_type\":2"), std::string::npos) << h;
    EXPECT_NE(h.find("\"body\":\"{\"k\": 7}\""), std::string::npos) << h;
}

} // namespace
