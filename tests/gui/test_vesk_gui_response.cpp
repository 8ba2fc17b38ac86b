/* The response viewer without an X server: the status colours, size and kind texts, what a response fills in
 * (status line, body with Pretty, headers past 4 KB), the search sequence with its messages, Save writing the raw
 * bytes, the Log view (secrets masked, the newest line whole, Clear), the Times waterfall, the two-row tools
 * of a narrow window, and a large body arriving a slice a frame. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app_gui_fixture.h"
#include "draw_probe.h"
#include "k_platform_dialog.h"
#include "vesk_gui_response.h"
#include "vesk_log.h"

namespace {

TEST(VeskGuiResponseTexts, StatusColoursSizesKindsAndDurations)
{
    struct Colour {
        int code;
        vt::Rgba want; /* a = 0: the theme's text colour */
    };
    const Colour colours[] = {{204, {80, 200, 120, 255}}, {302, {255, 200, 60, 255}}, {404, {220, 80, 60, 255}},
                              {503, {200, 60, 200, 255}}, {600, {200, 60, 200, 255}}, {199, {0, 0, 0, 0}},
                              {0, {0, 0, 0, 0}}};
    for (const Colour &c : colours) {
        const vt::Rgba want = c.want.a ? c.want : vt::rgba_of(vesk_gui_theme_current()->text);
        EXPECT_TRUE(vt::near_rgb(vt::rgba_of(vesk_gui_response_status_color(c.code)), want, 0)) << c.code;
    }
    struct Size {
        size_t bytes;
        const char *text;
    };
    const Size sizes[] = {{0, "12 ms | 0 B | 3 headers"},
                          {1023, "12 ms | 1023 B | 3 headers"},
                          {1024, "12 ms | 1.0 KB | 3 headers"},
                          {1048575, "12 ms | 1024.0 KB | 3 headers"},
                          {1048576, "12 ms | 1.0 MB | 3 headers"}};
    for (const Size &sz : sizes) {
        char buf[128];
        vesk_gui_response_size_text(buf, sizeof(buf), 12.4, sz.bytes, 3);
        EXPECT_STREQ(buf, sz.text);
    }
    struct Kind {
        int kind, malformed;
        const char *label;
    };
    const Kind kinds[] = {{1, 0, "JSON"}, {1, 1, "JSON ~"}, {2, 1, "XML ~"}, {3, 0, "HTML"},
                          {4, 1, "JS ~"}, {5, 1, "YAML"},   {0, 1, ""},      {9, 0, ""}};
    for (const Kind &k : kinds)
        EXPECT_STREQ(vesk_gui_response_kind_label(k.kind, k.malformed), k.label) << k.kind << "/" << k.malformed;
    struct Duration {
        int64_t us;
        const char *text;
    };
    const Duration durations[] = {{0, "0 ms"}, {-5, "0 ms"}, {500, "0.50 ms"}, {12345, "12.3 ms"}, {250000, "250 ms"}};
    for (const Duration &d : durations) {
        char buf[32];
        vesk_gui_response_duration_text(buf, sizeof(buf), d.us);
        EXPECT_STREQ(buf, d.text);
    }
}

class ResponseViewer : public vt::AppGuiTest {
protected:
    void SetUp() override
    {
        vt::AppGuiTest::SetUp();
        kp_choose_path_queue_clear();
        frame();
        frame();
        ASSERT_GE(w(VESK_GUI_RESP_BODY), 0);
    }
    void TearDown() override
    {
        kp_choose_path_queue_clear();
        vt::AppGuiTest::TearDown();
    }
    static int w(int which) { return vesk_gui_response_widget(which); }
    K_GUI_CTX *ctx() { return s.ctx; }

    /* Hands the viewer a response as a finished send does. */
    VESK_RESPONSE *give(int code, const char *status, const std::string &body, int kind = VESK_KIND_TEXT)
    {
        VESK_RESPONSE *r = vesk_response_new();
        r->status_code = code;
        r->status_text = char_to_kstr(status);
        char_to_kstr_ex(body.data(), body.size(), &r->body);
        r->body_kind = kind;
        r->elapsed_ms = 42;
        pthread_mutex_lock(&s.app->mutex);
        vesk_response_free(&s.app->response);
        s.app->response = r;
        s.app->response_gen++;
        pthread_mutex_unlock(&s.app->mutex);
        return r;
    }
    void add_header(VESK_RESPONSE *r, const char *name, const std::string &value)
    {
        VESK_HEADER *h = (VESK_HEADER *)calloc(1, sizeof(VESK_HEADER));
        h->name = strdup(name);
        h->value = strdup(value.c_str());
        h->enabled = 1;
        list_push(r->headers, h, vesk_header_free);
    }
    void bump()
    {
        pthread_mutex_lock(&s.app->mutex);
        s.app->response_gen++;
        pthread_mutex_unlock(&s.app->mutex);
    }

    void tab(int t)
    {
        click(vesk_gui_response_tabs()->tab_ids[t]);
        frame();
    }
    std::string label(int which) { return k_gui_label_get_text(s.ctx, w(which)); }
    std::string body_view()
    {
        const char *t = k_gui_syntaxview_get_text(s.ctx, w(VESK_GUI_RESP_BODY));
        return t ? t : "";
    }
    /* The status bar's message label is made two widgets after its status label. */
    std::string message() { return k_gui_label_get_text(s.ctx, vesk_gui_main_status_label() + 2); }
    std::string file(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(ResponseViewer, AResponseFillsTheStatusLineBodyAndHeaders)
{
    EXPECT_EQ(label(VESK_GUI_RESP_STATUS), "No response yet");
    VESK_RESPONSE *r = give(404, "Not Found", "{\"a\":1}", VESK_KIND_JSON);
    r->body_pretty = char_to_kstr("{\n  \"a\": 1\n}");
    add_header(r, "Content-Type", "application/json");
    add_header(r, "X-Long", std::string(6000, 'h'));
    frame();
    frame(); /* Pretty's enabled state follows on the frame after the body */
    EXPECT_EQ(label(VESK_GUI_RESP_STATUS), "404 Not Found");
    EXPECT_EQ(label(VESK_GUI_RESP_SIZE), "42 ms | 7 B | 2 headers");
    EXPECT_TRUE(vt::near_rgb(vt::rgba_of(k_gui_widget_theme(k_gui_get_widget(ctx(), w(VESK_GUI_RESP_STATUS)))->text_normal),
                             {220, 80, 60, 255}, 0));
    EXPECT_EQ(body_view(), "{\n  \"a\": 1\n}");
    EXPECT_EQ(label(VESK_GUI_RESP_KIND), "JSON");
    EXPECT_TRUE(k_gui_widget_get_enabled(ctx(), w(VESK_GUI_RESP_PRETTY)));
    const std::string headers = k_gui_textarea_get_text(ctx(), w(VESK_GUI_RESP_HEADERS));
    EXPECT_EQ(headers, "Content-Type: application/json\nX-Long: " + std::string(6000, 'h') + "\n")
        << "the header view is not cut at 4 KB";

    /* Unchecking Pretty shows the raw body; a plain body leaves Pretty disabled. */
    click(w(VESK_GUI_RESP_PRETTY));
    frame();
    EXPECT_EQ(body_view(), "{\"a\":1}");
    give(200, "OK", "plain words");
    frame();
    frame();
    EXPECT_FALSE(k_gui_widget_get_enabled(ctx(), w(VESK_GUI_RESP_PRETTY)));
    EXPECT_EQ(body_view(), "plain words");

    /* A stored, truncated result; then no response at all. */
    pthread_mutex_lock(&s.app->mutex);
    s.app->response_from_result = 1;
    s.app->response_truncated = 1;
    pthread_mutex_unlock(&s.app->mutex);
    frame();
    EXPECT_EQ(label(VESK_GUI_RESP_STATUS), "200 OK  [stored, truncated]");
    vesk_app_clear_response(s.app);
    frame();
    EXPECT_EQ(label(VESK_GUI_RESP_STATUS), "No response yet");
    EXPECT_EQ(body_view(), "");
    EXPECT_EQ(label(VESK_GUI_RESP_SIZE), "");
}

/* A body larger than a frame's slice arrives over frames: the old body goes at once, the new one appears whole
 * (tabs of the reformatted body as two spaces, also where a slice cuts next to one; a raw body up to its first NUL),
 * and a newer response, a Pretty toggle or no response at all half way leaves only what the state now holds. */
TEST_F(ResponseViewer, ALargeBodyArrivesInSlicesAndWhatReplacesItHalfWayWins)
{
    vesk_gui_response_set_slice(1000);
    /* frames until the body is in: at least one, which takes what changed */
    auto settle = [&] {
        int frames = 0;
        do {
            frame();
            frames++;
        } while (vesk_gui_response_pending() && frames < 1000);
        return frames;
    };
    std::string raw = "{", pretty = "{\n", spaced = "{\n";
    for (int i = 0; i < 400; i++) {
        raw += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
        pretty += "\t\"k" + std::to_string(i) + "\": " + std::to_string(i) + ",\n";
        spaced += "  \"k" + std::to_string(i) + "\": " + std::to_string(i) + ",\n";
    }
    give(200, "OK", "first body");
    frame();
    EXPECT_EQ(body_view(), "first body");

    VESK_RESPONSE *r = give(200, "OK", raw, VESK_KIND_JSON);
    r->body_pretty = char_to_kstr(pretty.c_str());
    frame();
    EXPECT_EQ(vesk_gui_response_pending(), 1);
    EXPECT_EQ(body_view(), "") << "the old body went at once";
    EXPECT_EQ(label(VESK_GUI_RESP_STATUS), "200 OK");
    EXPECT_GE(settle(), 5);
    EXPECT_TRUE(body_view() == spaced);

    /* Pretty off half way: the raw body, whole. */
    bump();
    frame();
    ASSERT_EQ(vesk_gui_response_pending(), 1);
    click(w(VESK_GUI_RESP_PRETTY));
    settle();
    EXPECT_TRUE(body_view() == raw);
    click(w(VESK_GUI_RESP_PRETTY));
    settle();
    EXPECT_TRUE(body_view() == spaced);

    /* A newer response half way: only it. */
    const std::string big(5000, 'a'), other = std::string(3000, 'b') + "\nend";
    give(200, "OK", big);
    frame();
    frame();
    ASSERT_EQ(vesk_gui_response_pending(), 1);
    give(201, "Created", other);
    settle();
    EXPECT_TRUE(body_view() == other);
    EXPECT_EQ(label(VESK_GUI_RESP_STATUS), "201 Created");

    /* A raw body is shown up to its first NUL, in whichever slice it lies. */
    std::string with_nul = std::string(2500, 'n') + '\0' + std::string(2000, 'z');
    give(200, "OK", with_nul);
    settle();
    EXPECT_TRUE(body_view() == std::string(2500, 'n'));

    /* No response half way: nothing arrives later. */
    give(200, "OK", big);
    frame();
    ASSERT_EQ(vesk_gui_response_pending(), 1);
    vesk_app_clear_response(s.app);
    frame();
    EXPECT_EQ(vesk_gui_response_pending(), 0);
    for (int i = 0; i < 10; i++)
        frame();
    EXPECT_EQ(body_view(), "");
    vesk_gui_response_set_slice(0);
}

/* 200 headers of a kilobyte each (long cookies and policies): the headers view lists every one, the last too. */
TEST_F(ResponseViewer, TheHeadersViewListsEveryHeaderOfALongHead)
{
    VESK_RESPONSE *r = give(200, "OK", "");
    std::string want;
    for (int i = 0; i < 200; i++) {
        const std::string name = "X-Header-" + std::to_string(i);
        const std::string value = std::to_string(i) + std::string(1000, 'v');
        add_header(r, name.c_str(), value);
        want += name + ": " + value + "\n";
    }
    frame();
    const std::string headers = k_gui_textarea_get_text(ctx(), w(VESK_GUI_RESP_HEADERS));
    EXPECT_EQ(headers.size(), want.size());
    EXPECT_TRUE(headers == want) << "the view ends with: " << headers.substr(headers.size() - 80);
}

TEST_F(ResponseViewer, SearchNextPrevWrapAndTheirMessages)
{
    give(200, "OK", "xAbCxxabcxx");
    frame();
    k_gui_textarea_set_text(ctx(), w(VESK_GUI_RESP_SEARCH_TEXT), "abc");
    struct Step {
        int button;
        int match;
        const char *message;
    };
    const Step steps[] = {
        {VESK_GUI_RESP_SEARCH, 1, ""},          {VESK_GUI_RESP_NEXT, 6, ""}, {VESK_GUI_RESP_NEXT, 1, "Wrapped to top"},
        {VESK_GUI_RESP_PREV, 6, "Wrapped to bottom"}, {VESK_GUI_RESP_PREV, 1, ""},
    };
    for (const Step &st : steps) {
        click(w(st.button));
        EXPECT_EQ(vesk_gui_response_match(), st.match);
        EXPECT_EQ(message(), st.message);
    }
    /* A single match: Prev says so, Next wraps; a missing text says "No match found" for 180 frames. */
    k_gui_textarea_set_text(ctx(), w(VESK_GUI_RESP_SEARCH_TEXT), "XXA");
    click(w(VESK_GUI_RESP_SEARCH));
    EXPECT_EQ(vesk_gui_response_match(), 4);
    click(w(VESK_GUI_RESP_PREV));
    EXPECT_EQ(message(), "Single match");
    click(w(VESK_GUI_RESP_NEXT));
    EXPECT_EQ(message(), "Wrapped to top");
    k_gui_textarea_set_text(ctx(), w(VESK_GUI_RESP_SEARCH_TEXT), "zzz");
    click(w(VESK_GUI_RESP_SEARCH));
    EXPECT_EQ(vesk_gui_response_match(), -1);
    EXPECT_EQ(message(), "No match found");
    for (int i = 0; i < VESK_GUI_RESPONSE_MESSAGE_FRAMES - 1; i++)
        frame();
    EXPECT_EQ(message(), "No match found");
    frame();
    EXPECT_EQ(message(), "");
    /* X empties the text and the highlight; on Times nothing searches. */
    click(w(VESK_GUI_RESP_X));
    EXPECT_STREQ(k_gui_textarea_get_text(ctx(), w(VESK_GUI_RESP_SEARCH_TEXT)), "");
    tab(2);
    k_gui_textarea_set_text(ctx(), w(VESK_GUI_RESP_SEARCH_TEXT), "abc");
    click(w(VESK_GUI_RESP_SEARCH));
    EXPECT_EQ(vesk_gui_response_match(), -1);
    kp_choose_path_queue("/nonexistent/never-written");
    click(w(VESK_GUI_RESP_SAVE));
    EXPECT_EQ(kp_choose_path_queued(), 1) << "Save on Times asks for no file";
}

TEST_F(ResponseViewer, SaveWritesTheRawBytesOfEachTab)
{
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    png += std::string("\0\xff\0\x01", 4);
    VESK_RESPONSE *r = give(200, "OK", png);
    add_header(r, "Content-Type", "image/png");
    frame();
    const std::string path = vt::app_data_dir() + "/saved.bin";
    kp_choose_path_queue(path.c_str());
    click(w(VESK_GUI_RESP_SAVE));
    EXPECT_STREQ(kp_choose_path_last_title(), "Save Response Body");
    EXPECT_EQ(kp_choose_path_last_mode(), KP_CHOOSE_SAVE);
    EXPECT_EQ(file(path), png) << "NUL bytes and all";
    tab(1);
    kp_choose_path_queue(path.c_str());
    click(w(VESK_GUI_RESP_SAVE));
    EXPECT_STREQ(kp_choose_path_last_title(), "Save Response Headers");
    EXPECT_EQ(file(path), "Content-Type: image/png\n");
    /* A cancelled chooser leaves the file as it was. */
    kp_choose_path_queue(NULL);
    click(w(VESK_GUI_RESP_SAVE));
    EXPECT_EQ(file(path), "Content-Type: image/png\n");
}

TEST_F(ResponseViewer, TheLogViewMasksSecretsKeepsTheNewestLineAndClears)
{
    /* A line logged while another tab is shown reaches the view when the Log tab is. */
    vesk_log_append("[request] while the body was shown");
    frame();
    EXPECT_EQ(std::string(k_gui_textarea_get_text(ctx(), w(VESK_GUI_RESP_LOG)) ?: "").find("while the body"),
              std::string::npos);
    tab(3);
    EXPECT_NE(std::string(k_gui_textarea_get_text(ctx(), w(VESK_GUI_RESP_LOG)) ?: "").find("while the body"),
              std::string::npos);
    EXPECT_TRUE(k_gui_widget_is_visible(ctx(), w(VESK_GUI_RESP_LOG)));
    EXPECT_TRUE(k_gui_widget_is_visible(ctx(), w(VESK_GUI_RESP_CLEAR)));
    EXPECT_FALSE(k_gui_widget_is_visible(ctx(), w(VESK_GUI_RESP_BODY)));
    vesk_log_append("[curl] curl -H 'Authorization: Bearer sekrit-token' http://127.0.0.1/");
    /* Fill the log up to its trimming size, then one long line more: the view holds it whole. */
    const std::string filler(2000, 'f');
    while (strlen(vesk_log_text()) < VESK_LOG_TRIM_SIZE - 1000)
        vesk_log_append("%s", filler.c_str());
    const std::string newest = "newest " + std::string(VESK_LOG_MAX_MESSAGE - 8, 'n');
    vesk_log_append("%s", newest.c_str());
    frame();
    const std::string shown = k_gui_textarea_get_text(ctx(), w(VESK_GUI_RESP_LOG));
    EXPECT_EQ(shown.find("sekrit-token"), std::string::npos);
    EXPECT_NE(shown.find("Authorization: Bearer ***"), std::string::npos);
    ASSERT_GE(shown.size(), newest.size() + 1);
    EXPECT_EQ(shown.substr(shown.size() - newest.size() - 1), newest + "\n");
    const std::string path = vt::app_data_dir() + "/log.txt";
    kp_choose_path_queue(path.c_str());
    click(w(VESK_GUI_RESP_SAVE));
    EXPECT_STREQ(kp_choose_path_last_title(), "Save Log");
    EXPECT_EQ(file(path).find("sekrit-token"), std::string::npos);
    click(w(VESK_GUI_RESP_CLEAR));
    frame();
    EXPECT_STREQ(k_gui_textarea_get_text(ctx(), w(VESK_GUI_RESP_LOG)), "");
}

TEST_F(ResponseViewer, TheTimesTabDrawsOneBarPerPhaseAndATotal)
{
    VESK_RESPONSE *r = give(200, "OK", "x");
    r->has_timing = 1;
    r->dns_us = 0;
    r->tcp_us = 1;
    r->wait_us = 5000000;
    r->download_us = 5000000;
    r->total_us = 10000001;
    tab(2);
    vt::MemoryTarget target(1280, 800);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    vesk_gui_frame(&s);
    ALLEGRO_BITMAP *b = target.bitmap();
    vt::save_screenshot(b, "vesk_gui_response_times");
    float x, y, vw, vh;
    ASSERT_TRUE(k_gui_widget_screen_rect(ctx(), w(VESK_GUI_RESP_BODY), &x, &y, &vw, &vh));
    /* The panel ends above the status bar. */
    EXPECT_LE(y + vh, 800 - VESK_GUI_LAYOUT_BAR_H);
    ASSERT_GT(vh, 100);
    const float Bx = x + 252, Bw = x + vw - 12 - Bx;
    auto row_c = [&](int i) { return (int)(y + 12 + 28 * i + 14); };
    /* Waiting fills the first half of the bar width, Download the second; the 1 us TCP phase is 2 px wide. */
    EXPECT_PIXEL(b, (int)(Bx + Bw * 0.25f), row_c(4), (vt::Rgba{255, 167, 38, 255}));
    EXPECT_PIXEL(b, (int)(Bx + Bw * 0.75f), row_c(5), (vt::Rgba{38, 198, 218, 255}));
    EXPECT_PIXEL(b, (int)Bx + 1, row_c(2), (vt::Rgba{102, 187, 106, 255}));
    EXPECT_FALSE(vt::near_rgb(vt::pixel(b, (int)Bx + 4, row_c(2)), {102, 187, 106, 255}));
    EXPECT_FALSE(vt::near_rgb(vt::pixel(b, (int)Bx + 1, row_c(1)), {66, 165, 245, 255})) << "no bar for 0 us";
}

TEST_F(ResponseViewer, ANarrowWindowMovesTheToolsToASecondRow)
{
    const float wide_y = k_gui_get_widget(ctx(), w(VESK_GUI_RESP_SEARCH))->y;
    const float wide_view = k_gui_get_widget(ctx(), w(VESK_GUI_RESP_BODY))->y;
    resize(700, 800);
    frame();
    EXPECT_FLOAT_EQ(k_gui_get_widget(ctx(), w(VESK_GUI_RESP_SEARCH))->y, wide_y + 30);
    EXPECT_FLOAT_EQ(k_gui_get_widget(ctx(), w(VESK_GUI_RESP_BODY))->y, wide_view + 30);
    EXPECT_FLOAT_EQ(k_gui_get_widget(ctx(), w(VESK_GUI_RESP_PRETTY))->x, 8);
}

} // namespace
