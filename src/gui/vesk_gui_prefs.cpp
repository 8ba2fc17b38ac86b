/*
 * Builds and keeps in step the preferences block inside a window owned by the settings window: TLS
 * files, the cookie jar, the curl path, the proxy and the numeric limits, all held in app->config.
 * The first vesk_gui_settings_build call lays out the widgets at fixed offsets below top_y; every
 * call after that runs _refresh, which copies the text fields into the configuration only when
 * their text changed since it was last seen. Buttons and checkboxes write the configuration
 * directly from their callbacks, which get the state as their user pointer. Messages go both to
 * the block's own label and to the main status bar, and vesk_gui_prefs_forget resets everything so
 * that the next build starts over.
 */
#include "vesk_gui_prefs.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "k_platform_dialog.h"
#include "k_proxy.h"
#include "k_url.h"
#include "vesk_gui_main.h"
#include "vesk_gui_settings.h"
#include "vesk_paths.h"

namespace {

// Heights shared by the layout helpers below, so that rows built by different helpers line up.
constexpr float LABEL_H = 20, FIELD_H = 26, BOX_H = 24, BUTTON_H = 26;
// Character capacities of the three numeric fields.
constexpr size_t HISTORY_DIGITS = 6, BODY_CAP_DIGITS = 8, TOOLTIP_DIGITS = 6;
const char *const CERT_PATTERNS = "*.pem;*.crt;*.cer";

// Replaced on every vesk_gui_settings_build call and read by the helpers and by the file dialogs.
VESK_APP *s_app = NULL;
K_GUI_CTX *s_ctx = NULL;
int s_built = 0;
// Indexed by the VESK_GUI_PREFS_* widget numbers; -1 means not built.
int s_ids[VESK_GUI_PREFS_WIDGET_COUNT];
// The custom CA count the list box shows now; -1 makes the first refresh fill it.
int s_ca_shown = -1;
/* The text fields as last copied into the configuration: only a change is copied, so a configuration text the
 * user did not touch is never rewritten. */
std::string s_seen_proxy, s_seen_no_proxy, s_seen_history, s_seen_body_cap, s_seen_tooltip;

// A static object whose constructor fills s_ids with -1 before any call, since a zero-filled array
// would read as valid id 0.
struct IdsInit {
    IdsInit()
    {
        for (int &id : s_ids)
            id = -1;
    }
} s_ids_init;

// Before the block is built only the status bar gets the text; with no context nothing is shown.
void _message(const char *text)
{
    if (s_ctx && s_ids[VESK_GUI_PREFS_MESSAGE] >= 0)
        k_gui_label_set_text(s_ctx, s_ids[VESK_GUI_PREFS_MESSAGE], text);
    if (s_ctx)
        vesk_gui_main_set_status(s_ctx, text);
}

// Yields "" before the block is built, so comparing and composing still work.
const char *_text(int which)
{
    return s_ctx && s_ids[which] >= 0 ? k_gui_textarea_get_text(s_ctx, s_ids[which]) : "";
}

/* Replaces an owned configuration text (NULL or "" clears it). */
void _set_text(char **slot, const char *text)
{
    char *copy = text && *text ? strdup(text) : NULL;
    if (text && *text && !copy)
        return;
    free(*slot);
    *slot = copy;
}

/* A whole decimal number without sign or other characters, within int. */
bool _parse_number(const char *text, long *out)
{
    if (!text || !*text)
        return false;
    for (const char *p = text; *p; p++)
        if (*p < '0' || *p > '9')
            return false;
    errno = 0;
    const long v = strtol(text, NULL, 10);
    // ERANGE marks a value too large for long; the second test rejects one too large for int.
    if (errno || v > 0x7fffffffL)
        return false;
    *out = v;
    return true;
}

/* Why the path cannot serve (NULL when it can): it must be a regular file this user may read, or run. */
const char *_file_problem(const char *path, bool run)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return errno == ENOENT ? "no such file" : strerror(errno);
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    if (access(path, run ? X_OK : R_OK) != 0)
        return run ? "not executable" : "not readable";
    return NULL;
}

/* Asks for a file and checks it; 1 with the path in out. */
int _choose(const char *title, const char *patterns, bool run, char *out, size_t size)
{
    if (!s_app || !s_app->display)
        return 0;
    if (!kp_choose_path(s_app->display, NULL, title, patterns, KP_CHOOSE_OPEN, out, size))
        return 0;
    if (const char *why = _file_problem(out, run)) {
        char msg[VESK_GUI_STATUS_MAX];
        snprintf(msg, sizeof(msg), "Cannot use %s: %s", out, why);
        _message(msg);
        return 0;
    }
    _message("");
    return 1;
}

// On any failure the configuration keeps its old path.
void _choose_into(char **slot, const char *title, const char *patterns, bool run)
{
    char path[4096];
    if (_choose(title, patterns, run, path, sizeof(path)))
        _set_text(slot, path);
}

/* ---- callbacks (user pointer: the state) ---- */

void _on_add_ca(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    char path[4096];
    if (!app || !_choose("Select CA file", CERT_PATTERNS, false, path, sizeof(path)))
        return;
    VESK_CONFIG &cfg = app->config;
    if (cfg.custom_ca_count >= VESK_CONFIG_MAX_CA_FILES)
        return;
    if (char *copy = strdup(path))
        cfg.custom_ca_files[cfg.custom_ca_count++] = copy;
}

void _on_cert(int, void *user)
{
    if (VESK_APP *app = (VESK_APP *)user)
        _choose_into(&app->config.tls_client_cert, "Select Client Certificate", CERT_PATTERNS, false);
}

void _on_key(int, void *user)
{
    if (VESK_APP *app = (VESK_APP *)user)
        _choose_into(&app->config.tls_client_key, "Select Client Key", "*.pem;*.key", false);
}

void _on_curl(int, void *user)
{
    if (VESK_APP *app = (VESK_APP *)user)
        _choose_into(&app->config.curl_path, "Select curl binary", "*", true);
}

// The box shows the opposite of default_tls_verify: checked means verification is off.
void _on_skip_verify(int, int checked, void *user)
{
    if (VESK_APP *app = (VESK_APP *)user)
        app->config.default_tls_verify = checked ? 0 : 1;
}

/* A jar switched on during the session has collected nothing yet: it takes the cookies of its file first, so
 * that the save at shut-down does not write an empty jar over them. */
void _load_jar_file(VESK_APP *app)
{
    if (!app->cookie_jar || !app->config.cookie_jar_path)
        return;
    pthread_mutex_lock(&app->jar_mutex);
    if (!app->cookie_jar->cookies || app->cookie_jar->cookies->nb_items == 0) {
        if (VESK_COOKIE_JAR *loaded = vesk_cookie_jar_load(app->config.cookie_jar_path)) {
            LIST *old = app->cookie_jar->cookies;
            app->cookie_jar->cookies = loaded->cookies;
            loaded->cookies = old;
            vesk_cookie_jar_free(&loaded);
        }
    }
    pthread_mutex_unlock(&app->jar_mutex);
}

// Unchecking only clears the flag; the path and the collected cookies stay.
void _on_cookie_jar(int, int checked, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!app)
        return;
    app->config.cookie_jar_enabled = checked ? 1 : 0;
    if (!checked)
        return;
    // With no path set, the jar file defaults to VESK_GUI_PREFS_COOKIE_FILE in the data folder.
    if (!app->config.cookie_jar_path) {
        const std::string path = std::string(vesk_paths_data_dir()) + "/" + VESK_GUI_PREFS_COOKIE_FILE;
        _set_text(&app->config.cookie_jar_path, path.c_str());
    }
    _load_jar_file(app);
}

void _on_curl_custom(int, int checked, void *user)
{
    if (VESK_APP *app = (VESK_APP *)user)
        app->config.curl_custom_enabled = checked ? 1 : 0;
}

void _on_proxy_enabled(int, int checked, void *user)
{
    if (VESK_APP *app = (VESK_APP *)user)
        app->config.proxy_enabled = checked ? 1 : 0;
}

void _on_store(int, int checked, void *user)
{
    if (VESK_APP *app = (VESK_APP *)user)
        app->config.result_store_enabled = checked ? 1 : 0;
}

/* ---- first build ---- */

/* The window the block is laid into and the top of the block in it. */
struct Place {
    // Every y handed to the helpers is an offset from this top.
    int window;
    float top;
};

int _label(const Place &p, const char *text, float x, float y, float w, float h = LABEL_H)
{
    return k_gui_add_label(s_ctx, p.window, text, x, p.top + y, w, h, K_GUI_ALIGN_LEFT);
}

int _field(const Place &p, float x, float y, float w, size_t capacity, const char *tooltip,
           const char *placeholder = NULL)
{
    const int id = k_gui_add_textarea(s_ctx, p.window, x, p.top + y, w, FIELD_H, 0, capacity, NULL, NULL);
    k_gui_widget_set_tooltip(s_ctx, id, tooltip);
    if (placeholder)
        k_gui_textarea_set_placeholder(s_ctx, id, placeholder);
    return id;
}

int _button(const Place &p, const char *text, float x, float y, float w, K_GUI_CLICK_CB fn, const char *tooltip)
{
    const int id = k_gui_add_button(s_ctx, p.window, text, x, p.top + y, w, BUTTON_H, K_GUI_SHAPE_ROUNDED, fn,
                                    s_app);
    k_gui_widget_set_tooltip(s_ctx, id, tooltip);
    return id;
}

int _box(const Place &p, const char *text, float y, float w, int checked, K_GUI_CHECK_CB fn, const char *tooltip)
{
    const int id = k_gui_add_checkbox(s_ctx, p.window, text, 8, p.top + y, w, BOX_H, checked ? 1 : 0, fn, s_app);
    k_gui_widget_set_tooltip(s_ctx, id, tooltip);
    return id;
}

// The seen text is read back from the field after it is set, so the first refresh finds no change
// and does not rewrite the value; 100 becomes "100".
void _set_number_field(int which, int value, std::string *seen)
{
    char buf[16];
    snprintf(buf, sizeof(buf), "%d", value);
    k_gui_textarea_set_text(s_ctx, s_ids[which], buf);
    *seen = _text(which);
}

/* The proxy fields from the stored URL; its credentials are shown only in the user field and the masked
 * password field. */
void _fill_proxy_fields(const char *proxy_url)
{
    if (!proxy_url || !*proxy_url)
        return;
    // A URL that does not parse leaves the proxy fields empty.
    K_PROXY_CFG *cfg = k_proxy_cfg_parse(proxy_url);
    if (!cfg)
        return;
    const char *host = cfg->host ? cfg->host : "";
    /* An IPv6 address keeps its brackets, or the port composed after it would read as part of it. */
    const bool v6 = strchr(host, ':') != NULL;
    std::string url = std::string(cfg->scheme ? cfg->scheme : "http") + "://" + (v6 ? "[" : "") + host +
                      (v6 ? "]" : "");
    k_gui_textarea_set_text(s_ctx, s_ids[VESK_GUI_PREFS_PROXY_URL], url.c_str());
    // A port of 0 or less leaves the port field empty, and compose then adds no port.
    if (cfg->port > 0) {
        char port[16];
        snprintf(port, sizeof(port), "%d", cfg->port);
        k_gui_textarea_set_text(s_ctx, s_ids[VESK_GUI_PREFS_PROXY_PORT], port);
    }
    k_gui_textarea_set_text(s_ctx, s_ids[VESK_GUI_PREFS_PROXY_USER], cfg->user ? cfg->user : "");
    k_gui_textarea_set_text(s_ctx, s_ids[VESK_GUI_PREFS_PROXY_PASS], cfg->password ? cfg->password : "");
    k_proxy_cfg_free(&cfg);
}

std::string _composed_proxy(void)
{
    // One byte over the composed maximum, matching the cap that vesk_gui_prefs_compose_proxy
    // applies itself.
    char buf[VESK_GUI_PREFS_COMPOSED_MAX + 1];
    vesk_gui_prefs_compose_proxy(_text(VESK_GUI_PREFS_PROXY_URL), _text(VESK_GUI_PREFS_PROXY_PORT),
                                 _text(VESK_GUI_PREFS_PROXY_USER), _text(VESK_GUI_PREFS_PROXY_PASS), buf, sizeof(buf));
    return buf;
}

// Creates the widgets from top to bottom at fixed offsets, fills them from the configuration and
// records their seen texts, then marks the block built.
void _first_build(int window, float top)
{
    const VESK_CONFIG &cfg = s_app->config;
    const Place p = {window, top};
    char ca[256];
    snprintf(ca, sizeof(ca), "System CA: %s", cfg.ca_bundle ? cfg.ca_bundle : "(not found)");
    s_ids[VESK_GUI_PREFS_SYSTEM_CA] = _label(p, ca, 8, 0, 480, 22);
    k_gui_widget_set_tooltip(s_ctx, s_ids[VESK_GUI_PREFS_SYSTEM_CA],
                             "Certificate bundle Vesk found on this system. It is what verifies a server certificate "
                             "unless a custom CA is added below");
    _label(p, "Custom CA files:", 8, 28, 200);
    int &list = s_ids[VESK_GUI_PREFS_CA_LIST];
    // Laid out with window and top directly, because no helper builds a list box.
    list = k_gui_add_listbox(s_ctx, window, 8, top + 52, 478, 80, K_GUI_LISTBOX_SELECT_SINGLE, NULL, NULL);
    k_gui_widget_set_tooltip(s_ctx, list,
                             "Extra certificate authorities trusted on top of the system bundle, for private or "
                             "self-signed certificates");
    s_ids[VESK_GUI_PREFS_ADD_CA] = _button(p, "Add CA File", 8, 140, 120, _on_add_ca,
                                           "Add a PEM or CRT certificate authority file to the list");
    // Checked when verification is off, matching _on_skip_verify.
    s_ids[VESK_GUI_PREFS_SKIP_VERIFY] =
        _box(p, "Skip TLS verification", 174, 250, !cfg.default_tls_verify, _on_skip_verify,
             "Accept any server certificate without checking it. Leaves the connection open to interception, so use "
             "it only against a host you control");
    _label(p, "Client Certificate (mTLS):", 8, 204, 250);
    s_ids[VESK_GUI_PREFS_CERT_SELECT] =
        _button(p, "Select Cert", 8, 228, 100, _on_cert,
                "Client certificate presented to servers that ask for one (mTLS). A request can override it in its "
                "own Settings");
    s_ids[VESK_GUI_PREFS_CERT_LABEL] = _label(p, "", 116, 232, 370);
    s_ids[VESK_GUI_PREFS_KEY_SELECT] =
        _button(p, "Select Key", 8, 258, 100, _on_key, "Private key matching the client certificate");
    s_ids[VESK_GUI_PREFS_KEY_LABEL] = _label(p, "", 116, 262, 370);
    s_ids[VESK_GUI_PREFS_COOKIE_JAR] =
        _box(p, "Enable cookie jar", 292, 250, cfg.cookie_jar_enabled, _on_cookie_jar,
             "Keep the cookies servers set and send the matching ones back on later requests, saved in Netscape "
             "cookies.txt format");
    s_ids[VESK_GUI_PREFS_CURL_CUSTOM] =
        _box(p, "Use custom curl path", 326, 200, cfg.curl_custom_enabled, _on_curl_custom,
             "Run the curl backend from a chosen binary instead of the one on PATH");
    s_ids[VESK_GUI_PREFS_CURL_SELECT] = _button(p, "Select curl", 8, 354, 100, _on_curl, "Pick the curl binary to run");
    s_ids[VESK_GUI_PREFS_CURL_LABEL] = _label(p, "", 116, 358, 370);

    _label(p, "Proxy Settings:", 8, 398, 200);
    s_ids[VESK_GUI_PREFS_PROXY_ENABLED] =
        _box(p, "Enable proxy", 422, 200, cfg.proxy_enabled, _on_proxy_enabled,
             "Send every request through the proxy below, except the hosts listed in No proxy");
    /* "Port:" and "Pass:" with their colons, and a port of five digits, fit in the interface font; the rows still
     * end at 486 with the list above. */
    _label(p, "URL:", 8, 452, 40);
    s_ids[VESK_GUI_PREFS_PROXY_URL] =
        _field(p, 50, 450, 326, VESK_GUI_PREFS_PROXY_URL_MAX,
               "Proxy scheme and host. http://, https:// and socks5:// are supported", "http://proxy.example.com");
    _label(p, "Port:", 382, 452, 42);
    s_ids[VESK_GUI_PREFS_PROXY_PORT] =
        _field(p, 424, 450, 62, VESK_GUI_PREFS_PROXY_PORT_MAX, "Proxy port", "3128");
    _label(p, "User:", 8, 482, 50);
    s_ids[VESK_GUI_PREFS_PROXY_USER] =
        _field(p, 60, 480, 200, VESK_GUI_PREFS_PROXY_CRED_MAX,
               "User name for a proxy that asks for one. Leave empty when it does not");
    _label(p, "Pass:", 266, 482, 46);
    s_ids[VESK_GUI_PREFS_PROXY_PASS] =
        _field(p, 312, 480, 174, VESK_GUI_PREFS_PROXY_CRED_MAX, "Proxy password");
    k_gui_textarea_set_mask_char(s_ctx, s_ids[VESK_GUI_PREFS_PROXY_PASS], '*');
    _label(p, "No proxy:", 8, 512, 80);
    s_ids[VESK_GUI_PREFS_NO_PROXY] =
        _field(p, 90, 510, 396, VESK_GUI_PREFS_NO_PROXY_MAX,
               "Hosts reached directly, comma separated. A leading dot covers the subdomains, * bypasses the proxy "
               "for everything",
               "localhost, 127.0.0.1, .internal.example");
    // The seen texts are taken after the fields are filled, so the stored proxy_url and no_proxy
    // stay as they are until the user edits a field, even when the composed text differs from the
    // stored one.
    k_gui_textarea_set_text(s_ctx, s_ids[VESK_GUI_PREFS_NO_PROXY], cfg.no_proxy ? cfg.no_proxy : "");
    _fill_proxy_fields(cfg.proxy_url);
    s_seen_proxy = _composed_proxy();
    s_seen_no_proxy = _text(VESK_GUI_PREFS_NO_PROXY);

    struct NumberRow {
        int which;
        const char *label;
        float y, label_w, field_x, field_w;
        size_t digits;
        int value;
        std::string *seen;
        const char *tooltip;
    };
    // The y positions leave a gap at 578 for the store checkbox, which the loop adds after the
    // history row.
    const NumberRow numbers[] = {
        {VESK_GUI_PREFS_HISTORY, "History limit:", 544, 110, 120, 70, HISTORY_DIGITS, cfg.history_max_entries,
         &s_seen_history,
         "How many past requests to keep, on disk and in the sidebar. Older ones are dropped with their stored "
         "responses"},
        {VESK_GUI_PREFS_BODY_CAP, "Stored body cap (KB):", 612, 160, 170, 84, BODY_CAP_DIGITS, cfg.result_max_body_kb,
         &s_seen_body_cap,
         "Largest body kept per stored response. A bigger one is stored cut and marked truncated, never dropped"},
        {VESK_GUI_PREFS_TOOLTIP, "Tooltip delay (ms):", 646, 150, 160, 70, TOOLTIP_DIGITS, cfg.tooltip_delay_ms,
         &s_seen_tooltip,
         "How long the pointer must rest on a widget before its tooltip appears. 0 turns tooltips off; any other "
         "value is kept between 100 and 5000 ms"},
    };
    for (const NumberRow &r : numbers) {
        _label(p, r.label, 8, r.y + 2, r.label_w);
        s_ids[r.which] = _field(p, r.field_x, r.y, r.field_w, r.digits, r.tooltip);
        _set_number_field(r.which, r.value, r.seen);
        // Only the history row is followed by the checkbox.
        if (r.which != VESK_GUI_PREFS_HISTORY)
            continue;
        /* The checkbox sits between the history and the body cap, in the keyboard order too. */
        s_ids[VESK_GUI_PREFS_STORE] =
            _box(p, "Store responses (needed to reopen and compare runs)", 578, 400, cfg.result_store_enabled,
                 _on_store,
                 "Keep each response on disk so a history entry can be reopened and two runs compared. Off leaves the "
                 "history with no bodies");
    }
    // The hint sits just right of the tooltip field, which runs from x 160 to 230.
    _label(p, "(0 = no tooltips)", 238, 648, 140);
    s_ids[VESK_GUI_PREFS_MESSAGE] = _label(p, "", 8, 676, 478);
    s_built = 1;
}

/* ---- refresh ---- */

void _refresh_paths(const VESK_CONFIG &cfg)
{
    const struct {
        int which;
        const char *text, *none;
    } rows[] = {
        {VESK_GUI_PREFS_CERT_LABEL, cfg.tls_client_cert, "(none)"},
        {VESK_GUI_PREFS_KEY_LABEL, cfg.tls_client_key, "(none)"},
        {VESK_GUI_PREFS_CURL_LABEL, cfg.curl_path, "(system PATH)"},
    };
    for (const auto &r : rows) {
        const char *want = r.text ? r.text : r.none;
        if (strcmp(k_gui_label_get_text(s_ctx, s_ids[r.which]), want) != 0)
            k_gui_label_set_text(s_ctx, s_ids[r.which], want);
    }
}

/* A limit field: a changed text that is a whole number of at least `min` replaces the value; anything else keeps
 * it and says why. */
void _refresh_limit(int which, std::string *seen, int *value, int min, const char *what)
{
    const char *text = _text(which);
    if (*seen == text)
        return;
    *seen = text;
    long v = 0;
    if (_parse_number(text, &v) && v >= min) {
        *value = (int)v;
        _message("");
        return;
    }
    char msg[VESK_GUI_STATUS_MAX];
    snprintf(msg, sizeof(msg), "%s must be %d or more; kept %d", what, min, *value);
    _message(msg);
}

// An empty field keeps the delay. Otherwise atol reads the number: "abc" and "-3" give 0, which
// turns tooltips off, and any other value is clamped between VESK_GUI_TOOLTIP_DELAY_MIN_MS and
// VESK_GUI_TOOLTIP_DELAY_MAX_MS. The context is updated only when the result differs from the
// stored delay.
void _refresh_tooltip(VESK_CONFIG &cfg)
{
    const char *text = _text(VESK_GUI_PREFS_TOOLTIP);
    if (s_seen_tooltip == text)
        return;
    s_seen_tooltip = text;
    if (!*text)
        return;
    /* Letters count as 0, a negative delay as 0: both switch tooltips off. */
    long v = atol(text);
    if (v < 0)
        v = 0;
    if (v != 0)
        v = v < VESK_GUI_TOOLTIP_DELAY_MIN_MS ? VESK_GUI_TOOLTIP_DELAY_MIN_MS
            : v > VESK_GUI_TOOLTIP_DELAY_MAX_MS ? VESK_GUI_TOOLTIP_DELAY_MAX_MS
                                                 : v;
    if ((int)v != cfg.tooltip_delay_ms) {
        cfg.tooltip_delay_ms = (int)v;
        vesk_gui_settings_apply_tooltip_delay(s_ctx, (int)v);
    }
}

// Runs on every build call once the block exists. Each text is copied into the configuration only
// when it differs from its seen text, and the CA list is refilled only when the count changed.
void _refresh(void)
{
    VESK_CONFIG &cfg = s_app->config;
    _refresh_paths(cfg);

    const std::string proxy = _composed_proxy();
    if (proxy != s_seen_proxy) {
        s_seen_proxy = proxy;
        _set_text(&cfg.proxy_url, proxy.c_str());
    }
    const char *no_proxy = _text(VESK_GUI_PREFS_NO_PROXY);
    if (s_seen_no_proxy != no_proxy) {
        s_seen_no_proxy = no_proxy;
        _set_text(&cfg.no_proxy, no_proxy);
    }
    _refresh_limit(VESK_GUI_PREFS_HISTORY, &s_seen_history, &cfg.history_max_entries,
                   VESK_CONFIG_MIN_HISTORY_ENTRIES, "History limit");
    _refresh_limit(VESK_GUI_PREFS_BODY_CAP, &s_seen_body_cap, &cfg.result_max_body_kb, VESK_CONFIG_MIN_RESULT_BODY_KB,
                   "Stored body cap (KB)");
    _refresh_tooltip(cfg);

    if (cfg.custom_ca_count != s_ca_shown) {
        const int list = s_ids[VESK_GUI_PREFS_CA_LIST];
        k_gui_listbox_clear(s_ctx, list);
        for (int i = 0; i < cfg.custom_ca_count; i++)
            k_gui_listbox_add_item(s_ctx, list, cfg.custom_ca_files[i] ? cfg.custom_ca_files[i] : "(null)");
        s_ca_shown = cfg.custom_ca_count;
    }
}

/* Every byte but the unreserved ones as %XX; "" when memory runs out. */
std::string _percent_encoded(const char *text)
{
    K_STR *encoded = k_url_encode(text);
    std::string out = encoded ? std::string(encoded->data, encoded->written) : "";
    free_kstr_nolog(&encoded);
    return out;
}

} // namespace

void vesk_gui_prefs_compose_proxy(const char *url, const char *port, const char *user, const char *password,
                                  char *out, size_t size)
{
    if (!out || size == 0)
        return;
    out[0] = '\0';
    if (!url || !*url)
        return;
    port = port ? port : "";
    // The output never goes past the composed maximum, even in a larger buffer, and snprintf cuts
    // off a longer result.
    const size_t cap = size < VESK_GUI_PREFS_COMPOSED_MAX + 1 ? size : VESK_GUI_PREFS_COMPOSED_MAX + 1;
    const bool creds = user && *user && password && *password;
    const char *sep = strstr(url, "://");
    if (creds && sep) {
        /* The credentials travel percent-encoded, so that an '@', ':' or '/' in them cannot end them early. */
        const std::string u = _percent_encoded(user), w = _percent_encoded(password);
        // Counts the scheme together with its "://", so the credentials are put right after it.
        const int scheme_len = (int)(sep + 3 - url);
        if (*port)
            snprintf(out, cap, "%.*s%s:%s@%s:%s", scheme_len, url, u.c_str(), w.c_str(), sep + 3, port);
        else
            snprintf(out, cap, "%.*s%s:%s@%s", scheme_len, url, u.c_str(), w.c_str(), sep + 3);
    } else if (creds || !*port) {
        snprintf(out, cap, "%s", url);
    } else {
        snprintf(out, cap, "%s:%s", url, port);
    }
}

// The context and state are replaced on every call. Before the block is built, a negative window
// id returns without building or refreshing.
void vesk_gui_settings_build(K_GUI_CTX *ctx, VESK_APP *app, int window_id, float top_y)
{
    if (!ctx || !app)
        return;
    s_ctx = ctx;
    s_app = app;
    if (!s_built) {
        if (window_id < 0)
            return;
        _first_build(window_id, top_y);
    }
    _refresh();
}

// An index out of range yields -1 rather than reading past s_ids.
int vesk_gui_prefs_widget(int which)
{
    return which >= 0 && which < VESK_GUI_PREFS_WIDGET_COUNT ? s_ids[which] : -1;
}

// Only the block's own state is reset: the configuration keeps every value, and the next build
// refills the fields and the seen texts from it.
void vesk_gui_prefs_forget(void)
{
    for (int &id : s_ids)
        id = -1;
    s_built = 0;
    s_ca_shown = -1;
    s_ctx = NULL;
    s_app = NULL;
    s_seen_proxy.clear();
    s_seen_no_proxy.clear();
    s_seen_history.clear();
    s_seen_body_cap.clear();
    s_seen_tooltip.clear();
}
