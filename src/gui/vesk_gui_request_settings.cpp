/* The request editor's Settings tab: the theme, the active request's own settings (time-outs, redirects, retries,
 * compression, the curl engine, a proxy override, a client certificate and key), whose fields also give the
 * program's defaults, and below them the program-wide settings block. */
#include "vesk_gui_request_private.h"

#include <stdlib.h>
#include <string.h>

#include "k_platform_dialog.h"
#include "vesk_gui_prefs.h"
#include "vesk_gui_theme.h"

using namespace vesk_gui_request;

namespace {

// Height of the single-line fields: the numeric rows and the proxy override.
constexpr float NUMERIC_FIELD_H = 26.0f;
/* The program-wide settings start below the per-request ones in the Settings tab. */
constexpr float PREFS_TOP = 330.0f;
/* Wide enough for the whole placeholder in the interface font. */
constexpr float PROXY_OVERRIDE_W = 470.0f;
// Shown in the certificate and key labels when the request has no path or an empty one.
const char *const PATH_NONE = "(none)";

/* A numeric field of the Settings tab: the request field it mirrors and the configuration default it feeds. */
struct NumberField {
    int widget;
    int VESK_REQUEST::*member;
    int VESK_CONFIG::*config; /* NULL: no default */
};
// Each row ties a field to a request int and a configuration default; reload, flush and the
// per-frame default capture all loop over this table.
const NumberField NUMBER_FIELDS[] = {
    {VESK_GUI_REQ_TIMEOUT, &VESK_REQUEST::timeout_ms, &VESK_CONFIG::default_timeout},
    {VESK_GUI_REQ_CONNECT_TIMEOUT, &VESK_REQUEST::connect_timeout_ms, &VESK_CONFIG::default_connect_timeout},
    {VESK_GUI_REQ_MAX_REDIRECTS, &VESK_REQUEST::max_redirects, &VESK_CONFIG::default_max_redirects},
    {VESK_GUI_REQ_RETRIES, &VESK_REQUEST::retry_count, &VESK_CONFIG::default_retry_count},
    {VESK_GUI_REQ_RETRY_DELAY, &VESK_REQUEST::retry_delay_ms, &VESK_CONFIG::default_retry_delay},
};
struct CheckField {
    int widget;
    int VESK_REQUEST::*member;
    int VESK_CONFIG::*config;
};
// The curl engine has no configuration default, so its checkbox only follows the request and never
// feeds the program's defaults.
const CheckField CHECK_FIELDS[] = {
    {VESK_GUI_REQ_FOLLOW, &VESK_REQUEST::follow_redirects, &VESK_CONFIG::default_follow_redirects},
    {VESK_GUI_REQ_COMPRESSED, &VESK_REQUEST::compressed, &VESK_CONFIG::default_compressed},
    {VESK_GUI_REQ_CURL, &VESK_REQUEST::use_curl_backend, NULL},
};

// The combobox callback; user is the app given at creation. An index outside the theme list is
// ignored; otherwise it is stored in config.theme_id and, when a context exists, applied at once.
void _on_theme(int, int index, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!app || index < 0 || index >= VESK_GUI_THEME_COUNT)
        return;
    app->config.theme_id = index;
    if (s_ctx)
        vesk_gui_theme_apply(s_ctx, vesk_gui_theme_get(index));
}

// Writes the active request directly rather than through a flush, and the label shows the new path
// on the next frame through _settings_build. The dialog opens with no start folder.
void _choose_tls_file(bool key)
{
    VESK_APP *app = s_app;
    if (!app || !app->active_request || !app->display)
        return;
    char path[4096];
    if (!kp_choose_path(app->display, NULL,
                        key ? "Select Client Key (this request)" : "Select Client Certificate (this request)",
                        "*.pem;*.crt;*.cer;*.key", KP_CHOOSE_OPEN, path, sizeof(path)))
        return;
    // A reference to the request's pointer field, so the free and the assignment below change the
    // request itself.
    char *&slot = key ? app->active_request->tls_client_key : app->active_request->tls_client_cert;
    char *copy = strdup(path);
    // When the copy fails, the old path stays in place.
    if (!copy)
        return;
    // The old path is freed only once its replacement exists.
    free(slot);
    slot = copy;
}

// Setting the slot to NULL makes _settings_build show "(none)" from the next frame.
void _clear_tls_file(bool key)
{
    VESK_APP *app = s_app;
    if (!app || !app->active_request)
        return;
    char *&slot = key ? app->active_request->tls_client_key : app->active_request->tls_client_cert;
    free(slot);
    slot = NULL;
}

// The buttons pass app as user, but these adapters ignore it and _choose_tls_file and
// _clear_tls_file read s_app.
void _on_cert_select(int, void *) { _choose_tls_file(false); }
void _on_cert_clear(int, void *) { _clear_tls_file(false); }
void _on_key_select(int, void *) { _choose_tls_file(true); }
void _on_key_clear(int, void *) { _clear_tls_file(true); }

// Runs once. The fields start from the configuration's defaults, not from the request; a reload
// later overwrites them with the request's values.
void _build_settings(int w, VESK_APP *app)
{
    const VESK_CONFIG &cfg = app->config;
    _label(w, "Theme:", 8, 6, 60);
    int &theme = s_ids[VESK_GUI_REQ_THEME];
    theme = k_gui_add_combobox(s_ctx, w, 70, 4, 170, 26, _on_theme, app);
    for (int i = 0; i < VESK_GUI_THEME_COUNT; i++)
        k_gui_combobox_add_item(s_ctx, theme, vesk_gui_theme_get(i)->name);
    k_gui_combobox_set_selected(s_ctx, theme, cfg.theme_id);
    k_gui_widget_set_tooltip(s_ctx, theme, "Colour theme. Applied at once and remembered in vesk.conf");

    struct Row {
        int which;
        const char *label;
        float lx, ly, lw, fx, fy, fw;
        size_t capacity;
        int value;
        const char *tooltip;
    };
    // Timeout shows 30000 when the default is below 1 (0 or negative); the other fields show their
    // defaults as they are. The capacity of 10 or 4 bounds what can be typed.
    const Row rows[] = {
        {VESK_GUI_REQ_TIMEOUT, "Timeout (ms):", 8, 38, 120, 130, 38, 80, 10,
         cfg.default_timeout < 1 ? 30000 : cfg.default_timeout,
         "Overall timeout for this request in milliseconds. 0 = wait forever"},
        {VESK_GUI_REQ_CONNECT_TIMEOUT, "Connect timeout (ms):", 230, 38, 160, 400, 38, 80, 10,
         cfg.default_connect_timeout,
         "How long to wait for the connection alone, in milliseconds. 0 = the operating system default"},
        {VESK_GUI_REQ_MAX_REDIRECTS, "Max redirects:", 180, 72, 110, 300, 70, 50, 4, cfg.default_max_redirects,
         "How many redirects to follow before giving up"},
        {VESK_GUI_REQ_RETRIES, "Retries:", 8, 104, 60, 70, 102, 50, 4, cfg.default_retry_count,
         "How many times to retry when the connection fails or the server answers 5xx"},
        {VESK_GUI_REQ_RETRY_DELAY, "Retry delay (ms):", 140, 104, 130, 280, 102, 80, 10, cfg.default_retry_delay,
         "Pause between two retries, in milliseconds"},
    };
    for (const Row &r : rows) {
        _label(w, r.label, r.lx, r.ly, r.lw);
        s_ids[r.which] = _field(w, r.fx, r.fy, r.fw, NUMERIC_FIELD_H, 0, r.capacity, r.tooltip);
        // The value is written after creation because _field takes no initial text.
        _set_number(r.which, r.value);
    }
    struct Box {
        int which;
        const char *label;
        float y, w;
        int checked;
        const char *tooltip;
    };
    const Box boxes[] = {
        {VESK_GUI_REQ_FOLLOW, "Follow redirects", 70, 160, cfg.default_follow_redirects,
         "Follow 3xx redirects automatically, up to the cap on the right"},
        {VESK_GUI_REQ_COMPRESSED, "Request compressed (gzip/deflate)", 134, 280, cfg.default_compressed,
         "Send Accept-Encoding: gzip, deflate and decompress the answer"},
        {VESK_GUI_REQ_CURL, "Use curl backend", 166, 200, 0,
         "Run this request through the curl binary instead of the built-in engine. The exact command is written to "
         "the Log tab"},
    };
    for (const Box &b : boxes) {
        // No change callback: the boxes are read every frame by _settings_build and on flush by
        // _settings_flush.
        s_ids[b.which] = k_gui_add_checkbox(s_ctx, w, b.label, 8, b.y, b.w, 24, b.checked ? 1 : 0, NULL, NULL);
        k_gui_widget_set_tooltip(s_ctx, s_ids[b.which], b.tooltip);
    }
    _label(w, "Proxy override:", 8, 200, 120);
    s_ids[VESK_GUI_REQ_PROXY] = _field(w, 130, 198, PROXY_OVERRIDE_W, NUMERIC_FIELD_H, 0, 512,
                                       "Proxy for this request only, overriding the global one. direct:// bypasses "
                                       "the proxy entirely");
    // The placeholder shows only while the field is empty, and an empty field flushes to a NULL
    // proxy_override.
    k_gui_textarea_set_placeholder(s_ctx, s_ids[VESK_GUI_REQ_PROXY],
                                   "http://proxy.example.com:3128, socks5://127.0.0.1:1080 or direct://");
    _label(w, "Per-request mTLS (overrides global):", 8, 238, 320);
    _label(w, "Cert:", 8, 266, 40);
    s_ids[VESK_GUI_REQ_CERT_SELECT] =
        _button(w, "Select", 50, 262, 70, 26, _on_cert_select, app,
                "Client certificate for this request (mTLS), overriding the global one below");
    s_ids[VESK_GUI_REQ_CERT_CLEAR] = _button(w, "Clear", 124, 262, 60, 26, _on_cert_clear, app,
                                             "Drop the per-request certificate and fall back to the global one");
    // Created as "(none)"; _settings_build rewrites this label and the key label every frame.
    s_ids[VESK_GUI_REQ_CERT_LABEL] = _label(w, PATH_NONE, 192, 266, 540);
    _label(w, "Key:", 8, 296, 40);
    s_ids[VESK_GUI_REQ_KEY_SELECT] = _button(w, "Select", 50, 292, 70, 26, _on_key_select, app,
                                             "Private key matching the client certificate above");
    s_ids[VESK_GUI_REQ_KEY_CLEAR] = _button(w, "Clear", 124, 292, 60, 26, _on_key_clear, app,
                                            "Drop the per-request key and fall back to the global one");
    s_ids[VESK_GUI_REQ_KEY_LABEL] = _label(w, PATH_NONE, 192, 296, 540);
}

} // namespace

namespace vesk_gui_request {

// The per-request widgets come first, then the program-wide block at PREFS_TOP (330), below the
// key row that ends at 318.
void _settings_first_build(K_GUI_CTX *ctx, VESK_APP *app, int window)
{
    _build_settings(window, app);
    vesk_gui_settings_build(ctx, app, window, PREFS_TOP);
}

// Runs every frame, so whatever the numeric fields and the Follow and Compressed boxes show
// becomes the program's default each frame, even before any flush into the request.
void _settings_build(K_GUI_CTX *ctx, VESK_APP *app, int window)
{
    const VESK_REQUEST *req = app->active_request;
    const char *cert = req && req->tls_client_cert && *req->tls_client_cert ? req->tls_client_cert : PATH_NONE;
    const char *key = req && req->tls_client_key && *req->tls_client_key ? req->tls_client_key : PATH_NONE;
    k_gui_label_set_text(ctx, _id(VESK_GUI_REQ_CERT_LABEL), cert);
    k_gui_label_set_text(ctx, _id(VESK_GUI_REQ_KEY_LABEL), key);

    // _id below 0 means no build has happened yet. A timeout of 0 typed here becomes
    // default_timeout 0, which a later first build shows as 30000.
    for (const NumberField &f : NUMBER_FIELDS)
        if (f.config && _id(f.widget) >= 0)
            app->config.*f.config = _number(_text(f.widget));
    for (const CheckField &f : CHECK_FIELDS)
        if (f.config && _id(f.widget) >= 0)
            app->config.*f.config = k_gui_checkbox_is_checked(ctx, _id(f.widget));
    vesk_gui_settings_build(ctx, app, window, 0);
}

// The number and checkbox fields take the request's values as they are. The proxy goes through
// _load_text, which handles the s_unloaded mark that _settings_flush checks.
void _settings_reload(K_GUI_CTX *ctx, const VESK_REQUEST *req)
{
    for (const NumberField &f : NUMBER_FIELDS)
        _set_number(f.widget, req->*f.member);
    for (const CheckField &f : CHECK_FIELDS)
        k_gui_checkbox_set_checked(ctx, _id(f.widget), req->*f.member ? 1 : 0);
    // A NULL proxy override shows as an empty field.
    _load_text(VESK_GUI_REQ_PROXY, req->proxy_override ? req->proxy_override : "");
}

void _settings_flush(VESK_REQUEST *req)
{
    for (const NumberField &f : NUMBER_FIELDS)
        if (_id(f.widget) >= 0)
            req->*f.member = _number(_text(f.widget));
    // 0, a negative number or text without digits (which _number reads as 0) stores 10; for
    // example, "abc" gives 0, which becomes 10. The other numeric fields are stored as read, 0
    // included.
    if (req->max_redirects < 1)
        req->max_redirects = 10;
    for (const CheckField &f : CHECK_FIELDS)
        if (_id(f.widget) >= 0)
            req->*f.member = k_gui_checkbox_is_checked(s_ctx, _id(f.widget));
    // When a reload could not fill the proxy field, the request keeps its proxy_override
    // untouched.
    if (!s_unloaded[VESK_GUI_REQ_PROXY]) {
        free(req->proxy_override);
        // An empty field stores NULL, and so does a failed strdup, which drops the override.
        req->proxy_override = *_text(VESK_GUI_REQ_PROXY) ? strdup(_text(VESK_GUI_REQ_PROXY)) : NULL;
    }
}

} // namespace vesk_gui_request
