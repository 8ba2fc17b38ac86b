/* The program-wide settings block without an X server: every control driven by synthesised clicks and keys lands
 * in the configuration, in "vesk.conf" at shut-down and back in the widgets of the next start; the proxy URL
 * composed from its four fields; limits that are refused keep their value and say why; chosen files that cannot
 * serve are refused; a theme switch recolours the block; a tooltip delay of 0 shows no tooltip. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <deque>
#include <fstream>
#include <initializer_list>
#include <utility>
#include <optional>
#include <string>

#include "app_gui_fixture.h"
#include "draw_probe.h"
#include "test_env.h"
#include "vesk_gui_prefs.h"
#include "vesk_gui_settings.h"
#include "vesk_paths.h"

namespace {

std::deque<std::optional<std::string>> &answers()
{
    static std::deque<std::optional<std::string>> q;
    return q;
}
std::string &last_title()
{
    static std::string t;
    return t;
}
int queued_chooser(ALLEGRO_DISPLAY *, const char *title, const char *, char *out, size_t size)
{
    last_title() = title;
    if (answers().empty())
        return 0;
    const std::optional<std::string> a = answers().front();
    answers().pop_front();
    if (!a || a->size() >= size)
        return 0;
    memcpy(out, a->c_str(), a->size() + 1);
    return 1;
}

std::string text_or_null(const char *s)
{
    return s ? s : "(null)";
}

class Prefs : public vt::AppGuiTest {
protected:
    void SetUp() override
    {
        vt::AppGuiTest::SetUp();
        answers().clear();
        vesk_gui_prefs_set_chooser(queued_chooser);
        start_block();
    }
    void TearDown() override
    {
        vesk_gui_prefs_set_chooser(NULL);
        answers().clear();
        vt::AppGuiTest::TearDown();
    }
    /* The block in a window of its own over the main window, as the editor's Settings tab holds it. */
    void start_block()
    {
        frame();
        win = k_gui_add_window(s.ctx, "TabSettings", 0, 0, 800, 800);
        k_gui_window_set_flags(s.ctx, win, K_GUI_WINDOW_NO_TITLEBAR);
        k_gui_window_set_zorder(s.ctx, win, K_GUI_ZORDER_ALWAYS_ON_TOP, 0);
        step();
        ASSERT_GE(w(VESK_GUI_PREFS_TOOLTIP), 0);
    }
    /* A frame with the block refreshed first, as the editor refreshes it every frame. */
    void step()
    {
        vesk_gui_settings_build(s.ctx, s.app, win, 0, 0, 0);
        frame();
    }
    /* Quits as the program does (vesk.conf written), then starts again on the same data folder. */
    void restart()
    {
        vesk_app_free(&s.app);
        k_gui_destroy_ctx(&s.ctx);
        vesk_gui_tools_forget();
        s.ctx = k_gui_new_ctx(font);
        ASSERT_NE(s.ctx, nullptr);
        k_gui_set_display_size(s.ctx, 1280, 800);
        vesk_gui_theme_init(s.ctx);
        s.app = vesk_app_new(vt::fake_display(), s.ctx);
        ASSERT_NE(s.app, nullptr);
        start_block();
    }
    static int w(int which) { return vesk_gui_prefs_widget(which); }
    VESK_CONFIG &cfg() { return s.app->config; }
    const char *text(int which) { return k_gui_textarea_get_text(s.ctx, w(which)); }
    const char *label(int which) { return k_gui_label_get_text(s.ctx, w(which)); }
    bool checked(int which) { return k_gui_checkbox_is_checked(s.ctx, w(which)) != 0; }

    void mouse(unsigned type, int x, int y)
    {
        ALLEGRO_EVENT e;
        memset(&e, 0, sizeof(e));
        e.type = type;
        e.mouse.x = x;
        e.mouse.y = y;
        e.mouse.button = 1;
        event(e);
    }
    void click_at(int x, int y)
    {
        mouse(ALLEGRO_EVENT_MOUSE_AXES, x, y);
        mouse(ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, x, y);
        mouse(ALLEGRO_EVENT_MOUSE_BUTTON_UP, x, y);
    }
    void click(int which)
    {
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
    /* Clicks into the field, selects everything and types the text over it ("" empties it). */
    void type(int which, const std::string &t)
    {
        click(which);
        key_char(ALLEGRO_KEY_A, 1, ALLEGRO_KEYMOD_CTRL);
        if (t.empty())
            key_char(ALLEGRO_KEY_BACKSPACE, 8);
        for (char c : t)
            key_char(0, (unsigned char)c);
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
    EXPECT_EQ(k_gui_combobox_get_selected(s.ctx, w(VESK_GUI_PREFS_THEME)), 0);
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
    answers() = {ca, cert, key, curl};
    click(VESK_GUI_PREFS_ADD_CA);
    EXPECT_EQ(last_title(), "Select CA file");
    click(VESK_GUI_PREFS_CERT_SELECT);
    EXPECT_EQ(last_title(), "Select Client Certificate");
    click(VESK_GUI_PREFS_KEY_SELECT);
    EXPECT_EQ(last_title(), "Select Client Key");
    click(VESK_GUI_PREFS_CURL_SELECT);
    EXPECT_EQ(last_title(), "Select curl binary");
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
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.want);
        char out[VESK_GUI_PREFS_COMPOSED_MAX + 1];
        vesk_gui_prefs_compose_proxy(c.url, c.port, c.user, c.pass, out, sizeof(out));
        EXPECT_STREQ(out, c.want);
    }
    const std::string long_url = "http://" + std::string(900, 'h');
    char out[1024];
    vesk_gui_prefs_compose_proxy(long_url.c_str(), "1", "", "", out, sizeof(out));
    EXPECT_EQ(strlen(out), (size_t)VESK_GUI_PREFS_COMPOSED_MAX);

    /* Through the widgets: an emptied URL field clears the stored proxy on the next frame. */
    type(VESK_GUI_PREFS_PROXY_URL, "http://proxy.local");
    type(VESK_GUI_PREFS_PROXY_PORT, "8080");
    EXPECT_EQ(text_or_null(cfg().proxy_url), "http://proxy.local:8080");
    type(VESK_GUI_PREFS_PROXY_URL, "");
    EXPECT_EQ(cfg().proxy_url, nullptr);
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
    ASSERT_TRUE(k_gui_widget_screen_rect(s.ctx, w(VESK_GUI_PREFS_ADD_CA), &x, &y, &ww, &hh));
    mouse(ALLEGRO_EVENT_MOUSE_AXES, (int)(x + 5), (int)(y + 5));
    for (int i = 0; i < 5; i++) {
        clock.advance(2.0);
        step();
        EXPECT_LT(s.ctx->tooltip_widget, 0) << "no tooltip with the delay at 0";
    }
    type(VESK_GUI_PREFS_TOOLTIP, "100");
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
    answers() = {good};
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
        answers() = {c.path};
        click(c.button);
        EXPECT_EQ(std::string(label(VESK_GUI_PREFS_MESSAGE)), c.message);
    }
    EXPECT_EQ(text_or_null(cfg().tls_client_cert), good);
    EXPECT_EQ(cfg().custom_ca_count, 0);
    EXPECT_EQ(cfg().curl_path, nullptr);

    /* A cancelled chooser changes nothing. */
    answers() = {std::nullopt};
    click(VESK_GUI_PREFS_KEY_SELECT);
    EXPECT_EQ(cfg().tls_client_key, nullptr);
}

TEST_F(Prefs, CaListHoldsThirtyTwoFilesAndShowsThemTheFrameAfter)
{
    const std::string ca = make_file("ca.pem");
    for (int i = 0; i < VESK_CONFIG_MAX_CA_FILES + 1; i++)
        answers().push_back(ca);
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

/* Picking a theme recolours the block at once and is remembered. */
TEST_F(Prefs, ThemeSwitchRecoloursAtOnce)
{
    float x, y, ww, hh;
    ASSERT_TRUE(k_gui_widget_screen_rect(s.ctx, w(VESK_GUI_PREFS_PROXY_URL), &x, &y, &ww, &hh));
    const int px = (int)(x + ww - 4), py = (int)(y + hh / 2);
    auto field_colour = [&]() {
        vt::MemoryTarget target(1280, 800);
        vesk_gui_settings_build(s.ctx, s.app, win, 0, 0, 0);
        vesk_gui_frame(&s);
        return al_get_pixel(target.bitmap(), px, py);
    };
    const ALLEGRO_COLOR before = field_colour();
    const ALLEGRO_COLOR want0 = vesk_gui_theme_get(0)->widget_bg;
    EXPECT_NEAR(before.r, want0.r, 0.02);
    EXPECT_NEAR(before.g, want0.g, 0.02);

    const int theme = w(VESK_GUI_PREFS_THEME);
    click(VESK_GUI_PREFS_THEME);
    float cx, cy, cw, ch;
    ASSERT_TRUE(k_gui_widget_screen_rect(s.ctx, theme, &cx, &cy, &cw, &ch));
    const K_GUI_COMBOBOX_DATA *d = (const K_GUI_COMBOBOX_DATA *)k_gui_get_widget(s.ctx, theme)->data;
    ASSERT_TRUE(d->is_open);
    click_at((int)(cx + 10), (int)(cy + ch + d->item_height * 1.5f));
    step();
    ASSERT_EQ(k_gui_combobox_get_selected(s.ctx, theme), 1);
    EXPECT_EQ(cfg().theme_id, 1);
    EXPECT_STREQ(vesk_gui_theme_current()->name, vesk_gui_theme_get(1)->name);
    const ALLEGRO_COLOR after = field_colour();
    const ALLEGRO_COLOR want1 = vesk_gui_theme_get(1)->widget_bg;
    EXPECT_NEAR(after.r, want1.r, 0.02);
    EXPECT_NEAR(after.g, want1.g, 0.02);
    EXPECT_NEAR(after.b, want1.b, 0.02);
    {
        vt::MemoryTarget target(1280, 800);
        vesk_gui_settings_build(s.ctx, s.app, win, 0, 0, 0);
        vesk_gui_frame(&s);
        vt::save_screenshot(target.bitmap(), "vesk_gui_prefs_theme1");
    }
    restart();
    EXPECT_EQ(k_gui_combobox_get_selected(s.ctx, w(VESK_GUI_PREFS_THEME)), 1);
}

TEST_F(Prefs, Screenshot)
{
    answers() = {make_file("ca.pem")};
    click(VESK_GUI_PREFS_ADD_CA);
    type(VESK_GUI_PREFS_PROXY_URL, "http://proxy.local");
    type(VESK_GUI_PREFS_PROXY_PASS, "hidden");
    type(VESK_GUI_PREFS_HISTORY, "150");
    vt::MemoryTarget target(1280, 800);
    vesk_gui_settings_build(s.ctx, s.app, win, 0, 0, 0);
    vesk_gui_frame(&s);
    EXPECT_NE(vt::save_screenshot(target.bitmap(), "vesk_gui_prefs"), "");
}

} // namespace
