/* The program-wide settings block in the request editor's Settings tab, without an X server: it sits below the
 * per-request settings and the tab scrolls to all of it; every control driven by synthesised clicks and keys lands
 * in the configuration, in "vesk.conf" at shut-down and back in the widgets of the next start; the proxy URL
 * composed from its four fields; limits that are refused keep their value and say why; chosen files that cannot
 * serve are refused; a tooltip delay of 0 shows no tooltip. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <utility>
#include <string>
#include <vector>

#include "app_gui_fixture.h"
#include "k_platform_dialog.h"
#include "k_proxy.h"
#include "test_env.h"
#include "vesk_gui_auth.h"
#include "vesk_gui_layout.h"
#include "vesk_gui_prefs.h"
#include "vesk_gui_response.h"
#include "vesk_gui_request.h"
#include "vesk_gui_settings.h"
#include "vesk_paths.h"
#include "widgets/k_gui_textarea.h"

namespace {

std::string text_or_null(const char *s)
{
    return s ? s : "(null)";
}

/* The tab the block lives in. */
constexpr int SETTINGS_TAB = 5;

class Prefs : public vt::AppGuiTest {
protected:
    void SetUp() override
    {
        vt::AppGuiTest::SetUp();
        kp_choose_path_queue_clear();
        start_block();
    }
    void TearDown() override
    {
        kp_choose_path_queue_clear();
        vt::AppGuiTest::TearDown();
    }
    /* The editor's first frames build the block; its Settings tab is chosen. */
    void start_block()
    {
        frame();
        frame();
        win = vesk_gui_request_tab_window(SETTINGS_TAB);
        ASSERT_GE(win, 0);
        k_gui_tab_select(vesk_gui_request_tabs(), SETTINGS_TAB);
        step();
        ASSERT_GE(w(VESK_GUI_PREFS_TOOLTIP), 0);
    }
    /* A frame: the editor refreshes the block in every one. */
    void step() { frame(); }
    void restart()
    {
        vt::AppGuiTest::restart();
        start_block();
    }
    /* Scrolls the Settings tab so that the widget shows, as a user scrolls to it before clicking. */
    void show(int which)
    {
        K_GUI_WINDOW *tab = k_gui_get_window(s.ctx, win);
        const K_GUI_WIDGET *widget = k_gui_get_widget(s.ctx, w(which));
        ASSERT_TRUE(tab && widget);
        tab->scroll_y = widget->y - 8; /* the frame holds it within the content */
        step();
    }
    /* The window's visible body on screen. */
    void tab_view(float *top, float *bottom)
    {
        const K_GUI_WINDOW *tab = k_gui_get_window(s.ctx, win);
        *top = tab->y;
        *bottom = tab->y + tab->h;
    }
    static int w(int which) { return vesk_gui_prefs_widget(which); }
    VESK_CONFIG &cfg() { return s.app->config; }
    const char *text(int which) { return k_gui_textarea_get_text(s.ctx, w(which)); }
    const char *label(int which) { return k_gui_label_get_text(s.ctx, w(which)); }
    bool checked(int which) { return k_gui_checkbox_is_checked(s.ctx, w(which)) != 0; }

    /* Near the left edge, where a checkbox has its box. */
    void click(int which)
    {
        show(which);
        float x, y, ww, hh;
        ASSERT_TRUE(k_gui_widget_screen_rect(s.ctx, w(which), &x, &y, &ww, &hh)) << "widget " << which;
        click_at((int)(x + 6), (int)(y + hh / 2));
        step();
    }
    void key_char(int keycode, int unichar, int modifiers = 0)
    {
        ALLEGRO_EVENT e;
        memset(&e, 0, sizeof(e));
        e.type = ALLEGRO_EVENT_KEY_CHAR;
        e.keyboard.keycode = keycode;
        e.keyboard.unichar = unichar;
        e.keyboard.modifiers = (unsigned)modifiers;
        event(e);
    }
    /* Clicks into the field, selects everything and types the text (UTF-8, one key per character) over it ("" empties
     * it). */
    void type(int which, const std::string &t)
    {
        click(which);
        key_char(ALLEGRO_KEY_A, 1, ALLEGRO_KEYMOD_CTRL);
        if (t.empty())
            key_char(ALLEGRO_KEY_BACKSPACE, 8);
        for (size_t i = 0; i < t.size();) {
            const unsigned char lead = (unsigned char)t[i];
            const int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
            int cp = more ? lead & (0x3F >> more) : lead;
            for (int k = 1; k <= more && i + k < t.size(); k++)
                cp = (cp << 6) | ((unsigned char)t[i + k] & 0x3F);
            key_char(0, cp);
            i += 1 + more;
        }
        step();
    }
    /* Text fields and checkboxes against what they should show. */
    void expect_shown(std::initializer_list<std::pair<int, const char *>> texts,
                      std::initializer_list<std::pair<int, bool>> boxes)
    {
        for (const auto &t : texts)
            EXPECT_STREQ(text(t.first), t.second) << "field " << t.first;
        for (const auto &b : boxes)
            EXPECT_EQ(checked(b.first), b.second) << "checkbox " << b.first;
    }
    std::string conf_text()
    {
        std::ifstream in(std::string(vesk_paths_config_dir()) + "/vesk.conf");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    /* A file in the data folder with that name and mode. */
    std::string make_file(const std::string &name, mode_t mode = 0600)
    {
        const std::string path = vt::app_data_dir() + "/" + name;
        std::ofstream(path) << "-----BEGIN CERTIFICATE-----\n";
        chmod(path.c_str(), mode);
        return path;
    }

    int win = -1;
};

TEST_F(Prefs, FreshBlockShowsTheDefaults)
{
    EXPECT_EQ(std::string(label(VESK_GUI_PREFS_SYSTEM_CA)).rfind("System CA: ", 0), 0u);
    EXPECT_EQ(k_gui_listbox_get_count(s.ctx, w(VESK_GUI_PREFS_CA_LIST)), 0);
    EXPECT_STREQ(label(VESK_GUI_PREFS_CERT_LABEL), "(none)");
    EXPECT_STREQ(label(VESK_GUI_PREFS_KEY_LABEL), "(none)");
    EXPECT_STREQ(label(VESK_GUI_PREFS_CURL_LABEL), "(system PATH)");
    expect_shown({{VESK_GUI_PREFS_PROXY_URL, ""},
                  {VESK_GUI_PREFS_HISTORY, "200"},
                  {VESK_GUI_PREFS_BODY_CAP, "1024"},
                  {VESK_GUI_PREFS_TOOLTIP, "600"}},
                 {{VESK_GUI_PREFS_SKIP_VERIFY, false}, {VESK_GUI_PREFS_STORE, true}});
    EXPECT_EQ(cfg().proxy_url, nullptr);
    EXPECT_EQ(cfg().no_proxy, nullptr);
}

/* Every control changed as a user changes it, then quit and start again: the configuration, vesk.conf and the
 * widgets of the next start all hold the new values. */
TEST_F(Prefs, EverySettingReachesVeskConfAndComesBack)
{
    const std::string ca = make_file("ca.pem"), cert = make_file("client.crt"), key = make_file("client.key");
    const std::string curl = make_file("mycurl", 0700);
    const struct {
        int button;
        const std::string &path;
        const char *title;
    } choices[] = {{VESK_GUI_PREFS_ADD_CA, ca, "Select CA file"},
                   {VESK_GUI_PREFS_CERT_SELECT, cert, "Select Client Certificate"},
                   {VESK_GUI_PREFS_KEY_SELECT, key, "Select Client Key"},
                   {VESK_GUI_PREFS_CURL_SELECT, curl, "Select curl binary"}};
    for (const auto &c : choices) {
        kp_choose_path_queue(c.path.c_str());
        click(c.button);
        EXPECT_STREQ(kp_choose_path_last_title(), c.title);
        EXPECT_EQ(kp_choose_path_last_mode(), KP_CHOOSE_OPEN);
    }
    EXPECT_EQ(kp_choose_path_queued(), 0);
    for (int box : {VESK_GUI_PREFS_SKIP_VERIFY, VESK_GUI_PREFS_COOKIE_JAR, VESK_GUI_PREFS_CURL_CUSTOM,
                    VESK_GUI_PREFS_PROXY_ENABLED, VESK_GUI_PREFS_STORE})
        click(box);
    type(VESK_GUI_PREFS_PROXY_URL, "http://127.0.0.1");
    type(VESK_GUI_PREFS_PROXY_PORT, "8888");
    type(VESK_GUI_PREFS_PROXY_USER, "ann");
    type(VESK_GUI_PREFS_PROXY_PASS, "s3cret");
    type(VESK_GUI_PREFS_NO_PROXY, "localhost,.corp.example");
    type(VESK_GUI_PREFS_HISTORY, "500");
    type(VESK_GUI_PREFS_BODY_CAP, "64");
    type(VESK_GUI_PREFS_TOOLTIP, "250");

    EXPECT_EQ(k_gui_listbox_get_count(s.ctx, w(VESK_GUI_PREFS_CA_LIST)), 1);
    EXPECT_EQ(text_or_null(k_gui_listbox_get_item_text(s.ctx, w(VESK_GUI_PREFS_CA_LIST), 0)), ca);
    EXPECT_EQ(std::string(label(VESK_GUI_PREFS_CERT_LABEL)), cert);
    EXPECT_EQ(cfg().default_tls_verify, 0);
    EXPECT_EQ(text_or_null(cfg().proxy_url), "http://ann:s3cret@127.0.0.1:8888");
    EXPECT_EQ(text_or_null(cfg().cookie_jar_path), vt::app_data_dir() + "/cookies.txt");
    EXPECT_FLOAT_EQ(s.ctx->style.tooltip_delay, 0.25f);
    EXPECT_EQ(std::string(label(VESK_GUI_PREFS_MESSAGE)), "");

    restart();
    const std::string conf = conf_text();
    for (const char *member : {"\"history_max_entries\":\t500", "\"result_max_body_kb\":\t64",
                               "\"tooltip_delay_ms\":\t250", "\"default_tls_verify\":\t0", "\"proxy_enabled\":\t1",
                               "\"cookie_jar_enabled\":\t1", "\"curl_custom_enabled\":\t1",
                               "\"result_store_enabled\":\t0", "\"no_proxy\":\t\"localhost,.corp.example\""})
        EXPECT_NE(conf.find(member), std::string::npos) << member << " in\n" << conf;
    struct stat st;
    ASSERT_EQ(stat((std::string(vesk_paths_config_dir()) + "/vesk.conf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "vesk.conf holds the proxy password";

    EXPECT_EQ(cfg().custom_ca_count, 1);
    EXPECT_EQ(text_or_null(cfg().tls_client_cert), cert);
    EXPECT_EQ(text_or_null(cfg().tls_client_key), key);
    EXPECT_EQ(text_or_null(cfg().curl_path), curl);
    EXPECT_EQ(k_gui_listbox_get_count(s.ctx, w(VESK_GUI_PREFS_CA_LIST)), 1);
    EXPECT_EQ(std::string(label(VESK_GUI_PREFS_KEY_LABEL)), key);
    EXPECT_EQ(std::string(label(VESK_GUI_PREFS_CURL_LABEL)), curl);
    expect_shown({{VESK_GUI_PREFS_PROXY_URL, "http://127.0.0.1"},
                  {VESK_GUI_PREFS_PROXY_PORT, "8888"},
                  {VESK_GUI_PREFS_PROXY_USER, "ann"},
                  {VESK_GUI_PREFS_PROXY_PASS, "s3cret"},
                  {VESK_GUI_PREFS_NO_PROXY, "localhost,.corp.example"},
                  {VESK_GUI_PREFS_HISTORY, "500"},
                  {VESK_GUI_PREFS_BODY_CAP, "64"},
                  {VESK_GUI_PREFS_TOOLTIP, "250"}},
                 {{VESK_GUI_PREFS_SKIP_VERIFY, true},
                  {VESK_GUI_PREFS_COOKIE_JAR, true},
                  {VESK_GUI_PREFS_CURL_CUSTOM, true},
                  {VESK_GUI_PREFS_PROXY_ENABLED, true},
                  {VESK_GUI_PREFS_STORE, false}});
    /* An untouched block rewrites nothing. */
    EXPECT_EQ(text_or_null(cfg().proxy_url), "http://ann:s3cret@127.0.0.1:8888");
}

TEST_F(Prefs, ProxyUrlComposedFromItsFields)
{
    struct Case {
        const char *url, *port, *user, *pass, *want;
    };
    const Case cases[] = {
        {"http://proxy.local", "8080", "", "", "http://proxy.local:8080"},
        {"http://proxy.local", "8080", "ann", "pw", "http://ann:pw@proxy.local:8080"},
        {"http://proxy.local", "", "ann", "pw", "http://ann:pw@proxy.local"},
        {"proxy.local", "8080", "ann", "pw", "proxy.local"},
        {"proxy.local", "8080", "", "", "proxy.local:8080"},
        {"socks5://10.0.0.1", "1080", "ann", "", "socks5://10.0.0.1:1080"},
        {"", "8080", "ann", "pw", ""},
        /* credentials are percent-encoded: every byte but A-Z a-z 0-9 - . _ ~ */
        {"http://proxy.local", "8080", "a@b:c", "p@ss:w/rd", "http://a%40b%3Ac:p%40ss%3Aw%2Frd@proxy.local:8080"},
        {"socks5://[::1]", "", "ann", "100% sure+'x'", "socks5://ann:100%25%20sure%2B%27x%27@[::1]"},
        {"http://proxy.local", "1", "j\xC3\xB6rg", "a-b.c_d~", "http://j%C3%B6rg:a-b.c_d~@proxy.local:1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.want);
        char out[VESK_GUI_PREFS_COMPOSED_MAX + 1];
        vesk_gui_prefs_compose_proxy(c.url, c.port, c.user, c.pass, out, sizeof(out));
        EXPECT_STREQ(out, c.want);
    }
    const std::string long_url = "http://" + std::string(VESK_GUI_PREFS_COMPOSED_MAX + 100, 'h');
    char out[VESK_GUI_PREFS_COMPOSED_MAX + 200];
    vesk_gui_prefs_compose_proxy(long_url.c_str(), "1", "", "", out, sizeof(out));
    EXPECT_EQ(strlen(out), (size_t)VESK_GUI_PREFS_COMPOSED_MAX);

    /* Through the widgets: an emptied URL field clears the stored proxy on the next frame. */
    type(VESK_GUI_PREFS_PROXY_URL, "http://proxy.local");
    type(VESK_GUI_PREFS_PROXY_PORT, "8080");
    EXPECT_EQ(text_or_null(cfg().proxy_url), "http://proxy.local:8080");
    type(VESK_GUI_PREFS_PROXY_URL, "");
    EXPECT_EQ(cfg().proxy_url, nullptr);
}

/* Whatever the user and password fields hold reaches the proxy parser as typed, and a restart shows it again;
 * the longest credentials the fields take, all bytes that need escaping, still fit the composed URL. */
TEST_F(Prefs, ProxyCredentialsRoundTripThroughTheStoredUrl)
{
    const std::string longest(VESK_GUI_PREFS_PROXY_CRED_MAX, '@');
    struct Case {
        std::string user, pass;
    } cases[] = {{"ann", "p@ss:w/rd"}, {"a@b:c/d", "100%25 % sure"}, {"j\xC3\xB6rg", "\xE2\x82\xAC+#?&="}, {longest, longest}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user + " / " + c.pass);
        type(VESK_GUI_PREFS_PROXY_URL, "http://[::1]");
        type(VESK_GUI_PREFS_PROXY_PORT, "8080");
        type(VESK_GUI_PREFS_PROXY_USER, c.user.c_str());
        type(VESK_GUI_PREFS_PROXY_PASS, c.pass.c_str());
        ASSERT_NE(cfg().proxy_url, nullptr);
        K_PROXY_CFG *parsed = k_proxy_cfg_parse(cfg().proxy_url);
        ASSERT_NE(parsed, nullptr) << cfg().proxy_url;
        EXPECT_EQ(text_or_null(parsed->host), "::1");
        EXPECT_EQ(parsed->port, 8080);
        EXPECT_EQ(text_or_null(parsed->user), c.user);
        EXPECT_EQ(text_or_null(parsed->password), c.pass);
        k_proxy_cfg_free(&parsed);

        const std::string stored = cfg().proxy_url;
        restart();
        expect_shown({{VESK_GUI_PREFS_PROXY_URL, "http://[::1]"},
                      {VESK_GUI_PREFS_PROXY_PORT, "8080"},
                      {VESK_GUI_PREFS_PROXY_USER, c.user.c_str()},
                      {VESK_GUI_PREFS_PROXY_PASS, c.pass.c_str()}},
                     {});
        EXPECT_EQ(text_or_null(cfg().proxy_url), stored) << "an untouched block rewrites nothing";
    }
}

/* A stored proxy fills the four fields at start (the port the parser's default when the URL has none) and the
 * password field never shows the password. */
TEST_F(Prefs, StoredProxyFillsTheFieldsAndThePasswordIsMasked)
{
    cfg().proxy_url = strdup("http://bob:hunter2@proxy.local");
    restart();
    EXPECT_STREQ(text(VESK_GUI_PREFS_PROXY_URL), "http://proxy.local");
    EXPECT_STREQ(text(VESK_GUI_PREFS_PROXY_PORT), "3128");
    EXPECT_STREQ(text(VESK_GUI_PREFS_PROXY_USER), "bob");
    EXPECT_STREQ(text(VESK_GUI_PREFS_PROXY_PASS), "hunter2");
    const K_GUI_WIDGET *pass = k_gui_get_widget(s.ctx, w(VESK_GUI_PREFS_PROXY_PASS));
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(((const K_GUI_TEXTAREA_DATA *)pass->data)->mask_char, '*');
}

TEST_F(Prefs, RefusedLimitsKeepTheirValueAndSayWhy)
{
    struct Case {
        int field;
        const char *typed;
        int VESK_CONFIG::*member;
        int want;
        const char *message; /* "" when accepted */
    };
    const Case cases[] = {
        {VESK_GUI_PREFS_HISTORY, "150", &VESK_CONFIG::history_max_entries, 200,
         "History limit must be 200 or more; kept 200"},
        {VESK_GUI_PREFS_HISTORY, "-5", &VESK_CONFIG::history_max_entries, 200,
         "History limit must be 200 or more; kept 200"},
        {VESK_GUI_PREFS_HISTORY, "abc", &VESK_CONFIG::history_max_entries, 200,
         "History limit must be 200 or more; kept 200"},
        {VESK_GUI_PREFS_HISTORY, "500", &VESK_CONFIG::history_max_entries, 500, ""},
        {VESK_GUI_PREFS_HISTORY, "", &VESK_CONFIG::history_max_entries, 500,
         "History limit must be 200 or more; kept 500"},
        {VESK_GUI_PREFS_BODY_CAP, "15", &VESK_CONFIG::result_max_body_kb, 1024,
         "Stored body cap (KB) must be 16 or more; kept 1024"},
        {VESK_GUI_PREFS_BODY_CAP, "-1", &VESK_CONFIG::result_max_body_kb, 1024,
         "Stored body cap (KB) must be 16 or more; kept 1024"},
        {VESK_GUI_PREFS_BODY_CAP, "16", &VESK_CONFIG::result_max_body_kb, 16, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        type(c.field, c.typed);
        EXPECT_EQ(cfg().*c.member, c.want);
        EXPECT_STREQ(label(VESK_GUI_PREFS_MESSAGE), c.message);
        EXPECT_STREQ(text(c.field), c.typed) << "the field keeps what was typed";
    }
    restart();
    EXPECT_STREQ(text(VESK_GUI_PREFS_HISTORY), "500");
    EXPECT_STREQ(text(VESK_GUI_PREFS_BODY_CAP), "16");
}

/* 0 (and anything that reads as 0 or less) switches tooltips off; other delays are held to 100..5000 ms. */
TEST_F(Prefs, TooltipDelayHeldToItsRangeAndZeroSwitchesTooltipsOff)
{
    struct Case {
        const char *typed;
        int stored;
        float seconds;
    };
    const Case cases[] = {{"50", 100, 0.1f}, {"9000", 5000, 5.0f}, {"0", 0, 0.0f},   {"1500", 1500, 1.5f},
                          {"-5", 0, 0.0f},   {"700", 700, 0.7f},   {"abc", 0, 0.0f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        type(VESK_GUI_PREFS_TOOLTIP, c.typed);
        EXPECT_EQ(cfg().tooltip_delay_ms, c.stored);
        EXPECT_FLOAT_EQ(s.ctx->style.tooltip_delay, c.seconds);
    }
    const struct {
        int ms;
        float seconds;
    } direct[] = {{99, 0.1f}, {5001, 5.0f}, {0, 0.0f}, {-1, 0.0f}};
    for (const auto &d : direct) {
        vesk_gui_settings_apply_tooltip_delay(s.ctx, d.ms);
        EXPECT_FLOAT_EQ(s.ctx->style.tooltip_delay, d.seconds) << d.ms;
    }

    /* With the delay at 0 a pointer resting on a widget raises no tooltip however long it rests. */
    type(VESK_GUI_PREFS_TOOLTIP, "0");
    vt::FakeClock clock;
    float x, y, ww, hh;
    show(VESK_GUI_PREFS_ADD_CA);
    ASSERT_TRUE(k_gui_widget_screen_rect(s.ctx, w(VESK_GUI_PREFS_ADD_CA), &x, &y, &ww, &hh));
    mouse(ALLEGRO_EVENT_MOUSE_AXES, (int)(x + 5), (int)(y + 5));
    for (int i = 0; i < 5; i++) {
        clock.advance(2.0);
        step();
        EXPECT_LT(s.ctx->tooltip_widget, 0) << "no tooltip with the delay at 0";
    }
    type(VESK_GUI_PREFS_TOOLTIP, "100");
    show(VESK_GUI_PREFS_ADD_CA);
    ASSERT_TRUE(k_gui_widget_screen_rect(s.ctx, w(VESK_GUI_PREFS_ADD_CA), &x, &y, &ww, &hh));
    mouse(ALLEGRO_EVENT_MOUSE_AXES, (int)(x + 6), (int)(y + 6));
    step();
    clock.advance(0.5);
    step();
    EXPECT_EQ(s.ctx->tooltip_widget, w(VESK_GUI_PREFS_ADD_CA)) << "the tooltip is back with a delay";
}

/* A chosen file that cannot serve is refused with its reason, and the old value stays. */
TEST_F(Prefs, ChosenFilesThatCannotServeAreRefused)
{
    const std::string good = make_file("good.crt");
    kp_choose_path_queue(good.c_str());
    click(VESK_GUI_PREFS_CERT_SELECT);
    ASSERT_EQ(text_or_null(cfg().tls_client_cert), good);

    const std::string missing = vt::app_data_dir() + "/gone.crt";
    const std::string not_exec = make_file("plain-curl", 0600);
    struct Case {
        int button;
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {VESK_GUI_PREFS_CERT_SELECT, missing, "Cannot use " + missing + ": no such file"},
        {VESK_GUI_PREFS_CERT_SELECT, vt::app_data_dir(), "Cannot use " + vt::app_data_dir() + ": not a regular file"},
        {VESK_GUI_PREFS_ADD_CA, missing, "Cannot use " + missing + ": no such file"},
        {VESK_GUI_PREFS_CURL_SELECT, not_exec, "Cannot use " + not_exec + ": not executable"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        kp_choose_path_queue(c.path.c_str());
        click(c.button);
        EXPECT_EQ(std::string(label(VESK_GUI_PREFS_MESSAGE)), c.message);
    }
    EXPECT_EQ(text_or_null(cfg().tls_client_cert), good);
    EXPECT_EQ(cfg().custom_ca_count, 0);
    EXPECT_EQ(cfg().curl_path, nullptr);

    /* A cancelled chooser changes nothing. */
    kp_choose_path_queue(NULL);
    click(VESK_GUI_PREFS_KEY_SELECT);
    EXPECT_EQ(cfg().tls_client_key, nullptr);
}

TEST_F(Prefs, CaListHoldsThirtyTwoFilesAndShowsThemTheFrameAfter)
{
    const std::string ca = make_file("ca.pem");
    for (int i = 0; i < VESK_CONFIG_MAX_CA_FILES + 1; i++)
        kp_choose_path_queue(ca.c_str());
    for (int i = 0; i < VESK_CONFIG_MAX_CA_FILES + 1; i++)
        click(VESK_GUI_PREFS_ADD_CA);
    EXPECT_EQ(cfg().custom_ca_count, VESK_CONFIG_MAX_CA_FILES);
    EXPECT_EQ(k_gui_listbox_get_count(s.ctx, w(VESK_GUI_PREFS_CA_LIST)), VESK_CONFIG_MAX_CA_FILES);
}

/* The jar switched on in a session: its path goes to the data folder, the cookies already in its file are kept
 * for the save at shut-down; switched off, the path stays. */
TEST_F(Prefs, CookieJarSwitchedOnKeepsTheCookiesOfItsFile)
{
    const std::string jar = vt::app_data_dir() + "/cookies.txt";
    std::ofstream(jar) << "# Vesk Cookie Jar (Netscape format)\n"
                          "example.com\tFALSE\t/\tFALSE\t0\tsid\tabc\n";
    click(VESK_GUI_PREFS_COOKIE_JAR);
    EXPECT_EQ(cfg().cookie_jar_enabled, 1);
    EXPECT_EQ(text_or_null(cfg().cookie_jar_path), jar);
    click(VESK_GUI_PREFS_COOKIE_JAR);
    EXPECT_EQ(cfg().cookie_jar_enabled, 0);
    EXPECT_EQ(text_or_null(cfg().cookie_jar_path), jar);
    click(VESK_GUI_PREFS_COOKIE_JAR);
    restart();
    std::ifstream in(jar);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find("\tsid\tabc"), std::string::npos) << saved;
}

/* The block starts below the per-request settings, and the wheel over the Settings tab reaches its last row. */
TEST_F(Prefs, TheSettingsTabScrollsToTheWholeBlock)
{
    float x, y, ww, hh;
    const K_GUI_WIDGET *first = k_gui_get_widget(s.ctx, w(VESK_GUI_PREFS_SYSTEM_CA));
    const K_GUI_WIDGET *key_row = k_gui_get_widget(s.ctx, vesk_gui_request_widget(VESK_GUI_REQ_KEY_SELECT));
    ASSERT_TRUE(first && key_row);
    EXPECT_FLOAT_EQ(first->y, 330.0f);
    EXPECT_LE(key_row->y + key_row->h, first->y) << "the block overlaps the per-request settings";
    const K_GUI_WINDOW *tab = k_gui_get_window(s.ctx, win);
    ASSERT_TRUE(tab->flags & K_GUI_WINDOW_SCROLLABLE);
    EXPECT_GE(tab->content_h, 330.0f + VESK_GUI_PREFS_HEIGHT - 30.0f);
    ASSERT_LT(tab->h, tab->content_h) << "the test needs a tab shorter than its content";

    /* Edits that show in the pictures: a CA file, a proxy, a masked password, a refused limit. */
    kp_choose_path_queue(make_file("ca.pem").c_str());
    click(VESK_GUI_PREFS_ADD_CA);
    type(VESK_GUI_PREFS_PROXY_URL, "http://proxy.local");
    type(VESK_GUI_PREFS_PROXY_PASS, "hidden");
    type(VESK_GUI_PREFS_HISTORY, "150");

    /* The tab at its top, and where the per-request rows meet the block. */
    const struct {
        float scroll;
        const char *name;
    } pictures[] = {{0, "vesk_gui_prefs_top"}, {230, "vesk_gui_prefs_join"}};
    for (const auto &pic : pictures) {
        k_gui_get_window(s.ctx, win)->scroll_y = pic.scroll;
        vt::MemoryTarget target(1280, 800);
        vesk_gui_frame(&s);
        EXPECT_NE(vt::save_screenshot(target.bitmap(), pic.name), "");
    }
    /* Wheel down over an empty part of the tab until it stops moving. */
    const int wx = (int)(tab->x + tab->w - 40), wy = (int)(tab->y + tab->h / 2);
    float last = -1;
    for (int i = 0; i < 200 && tab->scroll_y != last; i++) {
        last = tab->scroll_y;
        ALLEGRO_EVENT e;
        memset(&e, 0, sizeof(e));
        e.type = ALLEGRO_EVENT_MOUSE_AXES;
        e.mouse.x = wx;
        e.mouse.y = wy;
        e.mouse.dz = -1;
        event(e);
        step();
    }
    EXPECT_GT(tab->scroll_y, 0.0f);
    float top, bottom;
    tab_view(&top, &bottom);
    for (int which : {VESK_GUI_PREFS_TOOLTIP, VESK_GUI_PREFS_MESSAGE}) {
        ASSERT_TRUE(k_gui_widget_screen_rect(s.ctx, w(which), &x, &y, &ww, &hh));
        EXPECT_GE(y, top) << "widget " << which;
        EXPECT_LE(y + hh, bottom) << "widget " << which << " below the reach of the scroll";
    }
    EXPECT_STREQ(label(VESK_GUI_PREFS_MESSAGE), "History limit must be 200 or more; kept 200");
    {
        vt::MemoryTarget target(1280, 800);
        vesk_gui_frame(&s);
        EXPECT_NE(vt::save_screenshot(target.bitmap(), "vesk_gui_prefs_bottom"), "");
    }
}

/* Where a text is drawn in its box: what the box leaves for it, and the texts it can show (every item of a combo box,
 * each line of a field's placeholder). Nothing for a box without text of its own or with a glyph in its place. */
std::vector<std::string> box_texts(K_GUI_CTX *ctx, const K_GUI_WIDGET *wg, float *room)
{
    const K_GUI_STYLE &st = ctx->style;
    std::vector<std::string> texts;
    *room = wg->w;
    switch (wg->kind) {
    case K_GUI_KIND_LABEL:
        texts.push_back(k_gui_label_get_text(ctx, wg->id));
        *room -= 2 * st.label_padding;
        break;
    case K_GUI_KIND_BUTTON:
        if (k_gui_button_get_glyph(ctx, wg->id) == K_GUI_GLYPH_NONE)
            texts.push_back(k_gui_button_get_label(ctx, wg->id));
        *room -= 2 * st.label_padding;
        break;
    case K_GUI_KIND_CHECKBOX:
        if (*k_gui_checkbox_get_label(ctx, wg->id))
            texts.push_back(k_gui_checkbox_get_label(ctx, wg->id));
        *room -= std::min(wg->h, st.checkbox_max_size) + st.checkbox_label_gap;
        break;
    case K_GUI_KIND_COMBOBOX:
        for (int i = 0; i < k_gui_combobox_get_count(ctx, wg->id); i++)
            texts.push_back(k_gui_combobox_get_item_text(ctx, wg->id, i));
        *room -= st.item_text_padding + st.dropdown_arrow_reserve;
        break;
    case K_GUI_KIND_TEXTAREA: {
        const K_GUI_TEXTAREA_DATA *a = (const K_GUI_TEXTAREA_DATA *)wg->data;
        std::string all = a->text_len ? a->text : a->placeholder ? a->placeholder : "";
        for (size_t from = 0, nl; from <= all.size(); from = nl + 1) {
            nl = all.find('\n', from);
            if (nl == std::string::npos)
                nl = all.size();
            texts.push_back(all.substr(from, nl - from));
        }
        *room -= 2 * st.textarea_padding + st.textarea_cursor_width;
        break;
    }
    default:
        break;
    }
    return texts;
}

/* Every text of the boxes of fixed size fits its box in the font, and no two shown boxes that a user reads or types
 * into overlap (a table's frame lies under its cells). */
void expect_fit_apart(K_GUI_CTX *ctx, ALLEGRO_FONT *font, std::vector<const K_GUI_WIDGET *> shown,
                      const std::vector<const K_GUI_WIDGET *> &sized)
{
    shown.erase(std::remove_if(shown.begin(), shown.end(),
                               [](const K_GUI_WIDGET *wg) {
                                   return wg->kind != K_GUI_KIND_LABEL && wg->kind != K_GUI_KIND_BUTTON &&
                                          wg->kind != K_GUI_KIND_CHECKBOX && wg->kind != K_GUI_KIND_COMBOBOX &&
                                          wg->kind != K_GUI_KIND_TEXTAREA;
                               }),
                shown.end());
    for (const K_GUI_WIDGET *wg : sized) {
        float room;
        for (const std::string &text : box_texts(ctx, wg, &room))
            EXPECT_LE(al_get_text_width(font, text.c_str()), room)
                << "\"" << text << "\" is cut in its box of " << wg->w << " at (" << wg->x << ", " << wg->y << ")";
    }
    for (size_t i = 0; i < shown.size(); i++)
        for (size_t j = i + 1; j < shown.size(); j++) {
            const K_GUI_WIDGET *a = shown[i], *b = shown[j];
            /* Boxes that touch stay touching when scaled, give or take a float's rounding. */
            const float e = 0.01f;
            const bool apart = a->x + a->w <= b->x + e || b->x + b->w <= a->x + e || a->y + a->h <= b->y + e ||
                               b->y + b->h <= a->y + e;
            const auto text = [&](const K_GUI_WIDGET *wg) {
                float room;
                const std::vector<std::string> t = box_texts(ctx, wg, &room);
                return t.empty() ? std::string() : t[0];
            };
            EXPECT_TRUE(apart) << "\"" << text(a) << "\" (" << a->x << ", " << a->y << ", " << a->w << " x " << a->h
                               << ") and \"" << text(b) << "\" (" << b->x << ", " << b->y << ", " << b->w << " x "
                               << b->h << ") overlap";
        }
}

/* In the interface font, every text of every tab of the request editor (each body and authentication type) and of
 * the response viewer's rows fits its own box (a label, a checkbox's or a button's label, a combo box's items, a
 * field's text or placeholder) and no two boxes overlap: nothing is cut and nothing runs into a neighbour, at the
 * start size, with the sidebar dragged narrower or wider, which makes the tabs wider or narrower, and in the
 * smallest window the layout keeps its parts in. */
TEST_F(Prefs, EditorTabTextsFitTheirBoxesAndNoBoxOverlapsAnother)
{
    ALLEGRO_FONT *ui = vt::gui_font(14);
    ASSERT_NE(ui, nullptr);
    /* The widest a proxy port, a limit or a delay can be. */
    for (auto [which, widest] : {std::pair<int, const char *>{VESK_GUI_PREFS_PROXY_PORT, "65535"},
                                 {VESK_GUI_PREFS_HISTORY, "999999"},
                                 {VESK_GUI_PREFS_BODY_CAP, "99999999"},
                                 {VESK_GUI_PREFS_TOOLTIP, "5000"}})
        k_gui_textarea_set_text(s.ctx, w(which), widest);
    struct Size {
        const char *name;
        int display_w, display_h;
        float sidebar; /* 0: as configured at the start */
    };
    const Size sizes[] = {{"start size", 1280, 800, 0},
                          {"sidebar at its narrowest", 1280, 800, VESK_GUI_LAYOUT_SIDEBAR_MIN_W},
                          {"sidebar at 500", 1280, 800, 500},
                          {"sidebar at 700", 1280, 800, 700},
                          {"smallest window", (int)(VESK_GUI_LAYOUT_SIDEBAR_MIN_W + VESK_GUI_LAYOUT_MAIN_MIN_W),
                           (int)(2 * VESK_GUI_LAYOUT_BAR_H + VESK_GUI_LAYOUT_REQUEST_MIN_H +
                                 VESK_GUI_LAYOUT_RESPONSE_MIN_H + 2 * VESK_GUI_LAYOUT_SPLIT_MARGIN),
                           0}};
    /* Each tab of the editor with what it shows: the body tab per kind of body, the Auth tab per type. */
    struct Face {
        const char *name;
        int tab, body_type, auth_type;
    };
    const Face faces[] = {
        {"Params", 0, VESK_BODY_RAW, VESK_AUTH_NONE},         {"Headers", 1, VESK_BODY_RAW, VESK_AUTH_NONE},
        {"Body raw", 2, VESK_BODY_RAW, VESK_AUTH_NONE},       {"Body GraphQL", 2, VESK_BODY_GRAPHQL, VESK_AUTH_NONE},
        {"Auth Bearer", 3, VESK_BODY_RAW, VESK_AUTH_BEARER},  {"Auth Basic", 3, VESK_BODY_RAW, VESK_AUTH_BASIC},
        {"Auth API key", 3, VESK_BODY_RAW, VESK_AUTH_API_KEY}, {"Auth OAuth2", 3, VESK_BODY_RAW, VESK_AUTH_OAUTH2},
        {"Auth Digest", 3, VESK_BODY_RAW, VESK_AUTH_DIGEST},  {"Scripts", 4, VESK_BODY_RAW, VESK_AUTH_NONE},
        {"Settings", SETTINGS_TAB, VESK_BODY_RAW, VESK_AUTH_NONE}};
    K_GUI_TAB_PANEL *response_tabs = vesk_gui_response_tabs();
    ASSERT_NE(response_tabs, nullptr);
    for (const Size &size : sizes) {
        SCOPED_TRACE(size.name);
        resize(size.display_w, size.display_h);
        if (size.sidebar > 0)
            cfg().split_ratio_v = size.sidebar / (float)size.display_w;
        for (const Face &face : faces) {
            SCOPED_TRACE(face.name);
            s.app->active_request->body_type = face.body_type;
            s.app->active_request->auth_type = face.auth_type;
            s.app->editor_reload = 1;
            k_gui_tab_select(vesk_gui_request_tabs(), face.tab);
            step();
            const K_GUI_WINDOW *tab = k_gui_get_window(s.ctx, vesk_gui_request_tab_window(face.tab));
            ASSERT_NE(tab, nullptr);
            /* A table's cells are as wide as the user drags its columns: in the smallest window a third of the
             * width no longer holds "Header-Name", and the column is widened by dragging. They still must not
             * overlap. */
            std::vector<int> cells;
            for (int which : {0, 1})
                if (const K_GUI_KVTABLE *table = vesk_gui_request_table(which))
                    for (int slot = 0; slot < table->slot_count; slot++)
                        cells.insert(cells.end(), {table->rows[slot].key_id, table->rows[slot].value_id,
                                                   table->rows[slot].desc_id});
            std::vector<const K_GUI_WIDGET *> shown, sized;
            list_foreach(node, tab->widgets)
            {
                const K_GUI_WIDGET *wg = (const K_GUI_WIDGET *)node->ptr;
                if (!wg->visible)
                    continue;
                shown.push_back(wg);
                if (std::find(cells.begin(), cells.end(), wg->id) == cells.end())
                    sized.push_back(wg);
            }
            expect_fit_apart(s.ctx, ui, shown, sized);
        }
        /* Both tab strips, whole within the main area. */
        const K_GUI_WINDOW *main_area = k_gui_get_window(s.ctx, vesk_gui_main_window(VESK_GUI_MAIN_MAIN));
        ASSERT_NE(main_area, nullptr);
        for (K_GUI_TAB_PANEL *strip : {vesk_gui_request_tabs(), response_tabs}) {
            std::vector<const K_GUI_WIDGET *> shown;
            for (int t = 0; t < strip->count; t++) {
                const K_GUI_WIDGET *wg = k_gui_get_widget(s.ctx, strip->tab_ids[t]);
                ASSERT_NE(wg, nullptr);
                shown.push_back(wg);
                EXPECT_LE(wg->x + wg->w, main_area->w) << k_gui_button_get_label(s.ctx, wg->id) << " out of reach";
            }
            expect_fit_apart(s.ctx, ui, shown, shown);
        }
        /* The response's rows in the interface font, which places the status row by its texts: a status with a mark
         * and a slow large answer. */
        s.ctx->default_font = ui;
        for (int t = 0; t < response_tabs->count; t++) {
            SCOPED_TRACE(std::string("response ") + k_gui_button_get_label(s.ctx, response_tabs->tab_ids[t]));
            k_gui_tab_select(response_tabs, t);
            step();
            k_gui_label_set_text(s.ctx, vesk_gui_response_widget(VESK_GUI_RESP_STATUS), "200 OK  [stored]");
            k_gui_label_set_text(s.ctx, vesk_gui_response_widget(VESK_GUI_RESP_SIZE),
                                 "12345 ms | 1023.9 KB | 42 headers");
            vesk_gui_main_relayout(s.ctx, s.app, 1);
            std::vector<const K_GUI_WIDGET *> shown;
            for (int which = 0; which < VESK_GUI_RESP_WIDGET_COUNT; which++)
                if (const K_GUI_WIDGET *wg = k_gui_get_widget(s.ctx, vesk_gui_response_widget(which)))
                    if (wg->visible)
                        shown.push_back(wg);
            expect_fit_apart(s.ctx, ui, shown, shown);
        }
        s.ctx->default_font = font;
        k_gui_tab_select(response_tabs, 0);
        /* How a user sees them: the request's tabs at the start of each, in the interface font, with the body and
         * the authentication that show the most. */
        s.app->active_request->body_type = VESK_BODY_GRAPHQL;
        s.app->active_request->auth_type = VESK_AUTH_OAUTH2;
        s.app->editor_reload = 1;
        step();
        s.ctx->default_font = ui;
        for (int t : {1, 2, 3, 4, SETTINGS_TAB}) {
            k_gui_tab_select(vesk_gui_request_tabs(), t);
            vt::MemoryTarget target(size.display_w, size.display_h);
            vesk_gui_frame(&s);
            std::string name = std::string("vesk_gui_editor_tab") + std::to_string(t) + "_" + size.name;
            std::replace(name.begin(), name.end(), ' ', '_');
            EXPECT_NE(vt::save_screenshot(target.bitmap(), name), "");
        }
        /* The Settings tab further down, where the program-wide rows are. */
        K_GUI_WINDOW *settings = k_gui_get_window(s.ctx, win);
        for (float top : {300.0f, 700.0f}) {
            settings->scroll_y = top;
            vt::MemoryTarget target(size.display_w, size.display_h);
            vesk_gui_frame(&s);
            std::string name = std::string("vesk_gui_prefs_") + size.name + "_" + std::to_string((int)top);
            std::replace(name.begin(), name.end(), ' ', '_');
            EXPECT_NE(vt::save_screenshot(target.bitmap(), name), "");
        }
        settings->scroll_y = 0;
        s.ctx->default_font = font;
    }
    k_gui_destroy_font(&ui);
}

} // namespace
