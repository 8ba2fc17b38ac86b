/* The request editor: the row with the User-Agent preset, the method, the URL and SEND, the divider, the tab panel
 * and the Params, Headers and Body tabs; the Auth, Scripts and Settings tabs have files of their own. */
#include "vesk_gui_request.h"
#include "vesk_gui_request_private.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "vesk_gui_auth.h"
#include "vesk_gui_main.h"
#include "vesk_gui_theme.h"

using namespace vesk_gui_request;

namespace {

// The method chooser's rows follow this order, so row i is METHODS[i]. Any row at index
// METHOD_COUNT or later was added by _reload_method for a method outside these seven.
constexpr int METHOD_COUNT = 7;
const char *const METHODS[METHOD_COUNT] = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"};
// BODY_NAMES, BODY_TYPES and BODY_PLACEHOLDERS are parallel arrays. Row i of the body-type chooser
// stands for BODY_TYPES[i] and puts BODY_PLACEHOLDERS[i] in the body field, so the three must
// change in step.
constexpr int BODY_CHOICES = 6;
const char *const BODY_NAMES[BODY_CHOICES] = {"none", "raw", "JSON", "form", "multipart", "GraphQL"};
const int BODY_TYPES[BODY_CHOICES] = {VESK_BODY_NONE,      VESK_BODY_RAW,       VESK_BODY_JSON,
                                      VESK_BODY_FORM,      VESK_BODY_MULTIPART, VESK_BODY_GRAPHQL};
// Index of "GraphQL" in BODY_NAMES. Build compares the chosen row with it to hide the plain body
// field and show the three GraphQL fields and their labels.
constexpr int GRAPHQL_CHOICE = 5;
const char *const BODY_PLACEHOLDERS[BODY_CHOICES] = {
    "", "Raw request body, sent as typed", "{\n  \"key\": \"value\"\n}", "key=value, one per line",
    "key=value, one per line; key=@/path/to/file uploads it", ""};

// Tab index t goes with TAB_NAMES[t], TAB_TOOLTIPS[t] and s_tab_windows[t]. The TAB_* constants
// below must keep to this order.
constexpr int TAB_COUNT = 6;
const char *const TAB_NAMES[TAB_COUNT] = {"Params", "Headers", "Body", "Auth", "Scripts", "Settings"};
const char *const TAB_TOOLTIPS[TAB_COUNT] = {
    "Query-string parameters appended to the URL", "Request headers sent with this request",
    "Request body and its content type", "Authentication: Bearer, Basic, API key, OAuth2 or Digest",
    "JavaScript run before the request, before auth, and after the response",
    "Per-request settings and the program-wide configuration"};
/* Windows are created in this order of tabs; tab t shows TAB_WINDOW_NAMES[t]. */
const char *const TAB_WINDOW_NAMES[TAB_COUNT] = {"TabParams", "TabHeaders", "TabBody",
                                                 "TabAuth",   "TabScripts", "TabSettings"};
// Windows are made in this order, so Settings (5) is created before Scripts (4). s_tab_windows is
// still indexed by tab and not by position in this list.
const int TAB_CREATION_ORDER[TAB_COUNT] = {0, 1, 2, 3, 5, 4};
constexpr int TAB_PARAMS = 0, TAB_HEADERS = 1, TAB_BODY = 2, TAB_AUTH = 3, TAB_SCRIPTS = 4, TAB_SETTINGS = 5;

// Each tab's content window scrolls on its own, stays where layout puts it and has no title bar.
constexpr int TAB_WINDOW_FLAGS = K_GUI_WINDOW_SCROLLABLE | K_GUI_WINDOW_FIXED_POSITION | K_GUI_WINDOW_NO_TITLEBAR;
constexpr float ROW_H = 28.0f;
constexpr float TAB_W = 80.0f, TAB_H = 26.0f;
// Offset of the tab content windows below the main window's top. The tab strip starts at y 40 with
// height TAB_H (26), so content begins 6 below the strip.
constexpr float TABS_TOP = 72.0f;
// Fixed widths of the top row. The URL field gets whatever is left, but never less than URL_MIN_W.
constexpr float UA_W = 120.0f, METHOD_W = 90.0f, SEND_W = 70.0f, URL_MIN_W = 60.0f;
const char *const UA_NONE = "(no UA)";
const char *const UA_UNKNOWN = "(unknown)";

// Set at the end of _first_build. Layout and flush do nothing while it is 0, and forget resets it
// so the next build lays everything out again.
int s_built = 0;
int s_main_window = -1;
int s_tab_windows[TAB_COUNT];
// Created on the first build and destroyed by forget. Every use checks it for NULL.
K_GUI_TAB_PANEL *s_tabs = NULL;
// Index 0 is the Params table and index 1 the Headers table. An entry stays NULL if creation
// failed, and every user checks for that.
K_GUI_KVTABLE *s_tables[2] = {NULL, NULL};
// Labels of the three GraphQL fields. They are shown and hidden together with those fields on each
// build.
int s_gql_labels[3] = {-1, -1, -1};
// The body choice whose placeholder was last set. The -1 start means the first real choice sets a
// placeholder.
int s_last_body_choice = -1;
// The running state the SEND button's label shows now. It starts at 0 to match the "SEND" label
// the button is created with.
int s_last_in_flight = 0;
/* The presets the User-Agent chooser was last filled from (name and value per row). */
std::vector<std::pair<std::string, std::string>> s_ua_rows;
// False until the chooser is first filled. While it is false, _fill_user_agents has no earlier
// choice to carry over.
bool s_ua_rows_valid = false;
/* Where each widget of a content tab was placed across, and how wide its tab was then: the widths its text was
 * sized for. */
struct BuiltSpan {
    // x and w are the widget's placement across when _place_tab first saw it, and tab_w is the tab
    // window's width at that moment.
    float x, w, tab_w;
};
// Keyed by widget id. An entry is added the first time a widget is laid out and is never
// overwritten, so every later layout scales from the placement the widget was built at. forget
// clears it.
std::unordered_map<int, BuiltSpan> s_built_spans;
/* The width each key/value table was made at. */
float s_table_built_w[2] = {0, 0};

} // namespace

namespace vesk_gui_request {

// Kept outside the anonymous namespace so the helpers declared in the private header can reach
// them. Set on every build and cleared by forget.
VESK_APP *s_app = NULL;
K_GUI_CTX *s_ctx = NULL;
// Widget ids by VESK_GUI_REQ_* index. They are -1 before the first build because the static
// initializer at the end runs forget.
int s_ids[VESK_GUI_REQ_WIDGET_COUNT];
// True for a field whose last whole-text load ran out of memory. Storing then leaves the request's
// text alone, so the incomplete field never overwrites it.
bool s_unloaded[VESK_GUI_REQ_WIDGET_COUNT];

namespace {

// Frees the old string in *slot first. With null_when_empty set, an empty text leaves the slot
// NULL instead of holding an empty string.
void _set_kstr(K_STR **slot, const char *text, bool null_when_empty)
{
    free_kstr(slot);
    if (!(null_when_empty && !*text))
        *slot = char_to_kstr(text);
}

} // namespace

int _id(int which)
{
    return s_ids[which];
}

// Reads a decimal prefix and clamps it to int. For example, "12abc" gives 12, text with no leading
// number (or NULL) gives 0, and "99999999999" gives INT_MAX where long is wider than int.
int _number(const char *text)
{
    if (!text)
        return 0;
    errno = 0;
    char *end = NULL;
    const long v = strtol(text, &end, 10);
    if (end == text)
        return 0;
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return (int)v;
}

// Returns "" for an unbuilt widget (id -1) or a field with no text, so callers never receive NULL.
const char *_text(int which)
{
    const char *t = _id(which) >= 0 ? k_gui_textarea_get_text(s_ctx, _id(which)) : NULL;
    return t ? t : "";
}

const char *_kstr_text(const K_STR *s)
{
    return s && s->data ? s->data : "";
}

// Shows the value in decimal in the given field. 32 bytes hold any int.
void _set_number(int which, int value)
{
    char buf[32];
    snprintf(buf, sizeof(buf), "%d", value);
    k_gui_textarea_set_text(s_ctx, _id(which), buf);
}

// Loads the whole text or nothing. A failure sets the widget's s_unloaded flag and logs the size;
// the next successful load clears the flag.
void _load_text(int which, const char *text)
{
    s_unloaded[which] = !k_gui_textarea_set_text_whole(s_ctx, _id(which), text);
    if (s_unloaded[which])
        k_log(ERR, "Request editor: no memory to show a text of %zu bytes; the request keeps it", strlen(text));
}

// A field that failed to load is skipped, so the request keeps the text it already had.
void _store_text(K_STR **slot, int which, bool null_when_empty)
{
    if (!s_unloaded[which])
        _set_kstr(slot, _text(which), null_when_empty);
}

int _label(int window, const char *text, float x, float y, float w, float h)
{
    return k_gui_add_label(s_ctx, window, text, x, y, w, h, K_GUI_ALIGN_LEFT);
}

// Creates a text area that holds up to capacity bytes, one line or many, with its tooltip, and
// returns its id.
int _field(int window, float x, float y, float w, float h, int multiline, size_t capacity, const char *tooltip)
{
    const int id = k_gui_add_textarea(s_ctx, window, x, y, w, h, multiline, capacity, NULL, NULL);
    k_gui_widget_set_tooltip(s_ctx, id, tooltip);
    return id;
}

// Creates a rounded button wired to cb with user as its argument, sets its tooltip and returns its
// id.
int _button(int window, const char *text, float x, float y, float w, float h, K_GUI_CLICK_CB cb, void *user,
            const char *tooltip)
{
    const int id = k_gui_add_button(s_ctx, window, text, x, y, w, h, K_GUI_SHAPE_ROUNDED, cb, user);
    k_gui_widget_set_tooltip(s_ctx, id, tooltip);
    return id;
}

} // namespace vesk_gui_request

namespace {

/* ---- User-Agent presets ---- */

std::vector<std::pair<std::string, std::string>> _ua_presets(const VESK_APP *app)
{
    // Rows are capped at VESK_APP_MAX_FILES even when ua_count is larger. A missing name shows as
    // "(unknown)", and a missing string becomes "", which makes that row stand for no User-Agent.
    std::vector<std::pair<std::string, std::string>> rows;
    for (int i = 0; i < app->ua_count && i < VESK_APP_MAX_FILES; i++)
        rows.emplace_back(app->ua_names[i] ? app->ua_names[i] : UA_UNKNOWN,
                          app->ua_strings[i] ? app->ua_strings[i] : "");
    return rows;
}

/* The chooser row of the first preset sending that User-Agent, 0 ("(no UA)") for none. */
int _ua_row_of(const char *user_agent)
{
    // Row 0 is "(no UA)", so preset i sits at row i + 1. For example, with presets A="x" and
    // B="y", "y" gives row 2. Presets with an empty value never match.
    if (!user_agent || !*user_agent)
        return 0;
    for (size_t i = 0; i < s_ua_rows.size(); i++)
        if (!s_ua_rows[i].second.empty() && s_ua_rows[i].second == user_agent)
            return (int)i + 1;
    return 0;
}

/* The User-Agent the chooser stands for now, NULL for none. */
const char *_chosen_user_agent()
{
    // No choice (-1), row 0, a row past the presets and a preset with an empty value all give
    // NULL. The returned pointer lives only until s_ua_rows is replaced.
    const int i = k_gui_combobox_get_selected(s_ctx, _id(VESK_GUI_REQ_UA));
    if (i < 1 || (size_t)i > s_ua_rows.size() || s_ua_rows[i - 1].second.empty())
        return NULL;
    return s_ua_rows[i - 1].second.c_str();
}

void _fill_user_agents(K_GUI_CTX *ctx, VESK_APP *app)
{
    // The chosen string is copied into keep before s_ua_rows is replaced, because
    // _chosen_user_agent reads from the old rows.
    const int combo = _id(VESK_GUI_REQ_UA);
    std::string keep;
    // had stays -1 when the chooser has never been filled or has no choice, and in both cases it
    // is left with no choice after the refill.
    const int had = s_ua_rows_valid ? k_gui_combobox_get_selected(ctx, combo) : -1;
    if (const char *ua = s_ua_rows_valid ? _chosen_user_agent() : NULL)
        keep = ua;
    s_ua_rows = _ua_presets(app);
    s_ua_rows_valid = true;
    k_gui_combobox_clear(ctx, combo);
    k_gui_combobox_add_item(ctx, combo, UA_NONE);
    for (const auto &row : s_ua_rows)
        k_gui_combobox_add_item(ctx, combo, row.first.c_str());
    /* The same User-Agent stays chosen wherever its preset moved; a chooser with no choice keeps none. */
    k_gui_combobox_set_selected(ctx, combo, had < 0 ? -1 : _ua_row_of(keep.empty() ? NULL : keep.c_str()));
}

/* ---- callbacks ---- */

void _on_send_click(int, void *user)
{
    // The same button sends or cancels: while a request is running, a click cancels it instead.
    VESK_APP *app = (VESK_APP *)user;
    if (!app || !app->gui || !app->active_request)
        return;
    // The state is read under app->mutex, as everywhere else in this file, and the lock is
    // released before cancel or start is called.
    pthread_mutex_lock(&app->mutex);
    const bool running = app->state == VESK_STATE_RUNNING;
    pthread_mutex_unlock(&app->mutex);
    if (running) {
        vesk_app_cancel_request(app);
        return;
    }
    // Flushing first makes the send use exactly what the editor shows, including a method, URL or
    // body that was just typed.
    vesk_gui_request_flush(app);
    VESK_REQUEST *req = app->active_request;
    /* The request keeps the key=value lines of a multipart body: the send copies the request, so the encoded
     * body exists only for the copy and the lines are put back right after. */
    if (req->body_type == VESK_BODY_MULTIPART) {
        // The key=value lines are copied before the multipart build replaces req->body with the
        // encoded form, so they can be put back after the start has copied the request.
        K_STR *lines = req->body ? kstrdup(req->body) : NULL;
        char boundary[VESK_MULTIPART_BOUNDARY_SIZE];
        vesk_request_build_multipart_body(req, app->active_env ? app->active_env->vars : NULL, boundary,
                                          sizeof(boundary));
        vesk_app_start_request(app);
        free_kstr(&req->body);
        req->body = lines;
        return;
    }
    vesk_app_start_request(app);
}

// Stores the dragged ratio in the configuration so it persists, then lays the main window out
// again.
void _on_divider(int, float ratio, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!app || !s_ctx)
        return;
    app->config.split_ratio_right = ratio;
    vesk_gui_main_relayout(s_ctx, app, 0);
}

/* ---- first build ---- */

void _build_table(int which, int window, const char *key_ph, const char *value_ph, const char *add_tip)
{
    // Creates the table in its tab window with rows ROW_H high. A failed creation leaves
    // s_tables[which] NULL and nothing else is set up.
    K_GUI_KVTABLE *t = k_gui_kvtable_create(s_ctx, window, ROW_H, 4, NULL, NULL);
    s_tables[which] = t;
    if (!t)
        return;
    k_gui_kvtable_set_editable(t, 1);
    // One blank, enabled row gives the user somewhere to type. Flush skips it while its key is
    // empty.
    k_gui_kvtable_add_row(t, "", "", "", 1);
    k_gui_kvtable_set_placeholders(t, key_ph, value_ph);
    k_gui_widget_set_tooltip(s_ctx, t->add_id, add_tip);
    k_gui_widget_set_tooltip(s_ctx, t->split1_id, "Drag to share the width between the columns");
    k_gui_widget_set_tooltip(s_ctx, t->split2_id, "Drag to share the width between the columns");
}

// The plain body field and the GraphQL fields overlap from y 60 down. Build shows only one set,
// chosen from the body type each time.
void _build_body(int w)
{
    _label(w, "Request Body", 8, 4, 300);
    s_ids[VESK_GUI_REQ_BODY_TYPE] = k_gui_add_combobox(s_ctx, w, 8, 28, 140, 26, NULL, NULL);
    for (const char *name : BODY_NAMES)
        k_gui_combobox_add_item(s_ctx, s_ids[VESK_GUI_REQ_BODY_TYPE], name);
    // No body type is chosen at first, so _flush_body leaves the request's body alone until a
    // reload picks the type.
    k_gui_combobox_set_selected(s_ctx, s_ids[VESK_GUI_REQ_BODY_TYPE], -1);
    k_gui_widget_set_tooltip(s_ctx, s_ids[VESK_GUI_REQ_BODY_TYPE],
                             "Body encoding. It selects the Content-Type and how the fields below are turned into "
                             "bytes");
    s_ids[VESK_GUI_REQ_BODY] = _field(w, 8, 60, 740, 160, 1, VESK_GUI_REQUEST_TEXT_MAX,
                                      "Request body. form and multipart take one key=value per line, and multipart "
                                      "uploads a file with @/path/to/file");
    s_gql_labels[0] = _label(w, "Query:", 8, 60, 60, 18);
    s_ids[VESK_GUI_REQ_GQL_QUERY] = _field(w, 8, 80, 740, 80, 1, VESK_GUI_REQUEST_TEXT_MAX,
                                           "GraphQL query or mutation document");
    k_gui_textarea_set_placeholder(s_ctx, s_ids[VESK_GUI_REQ_GQL_QUERY], "query { user(id: 1) { name } }");
    s_gql_labels[1] = _label(w, "Variables (JSON):", 8, 164, 140, 18);
    s_ids[VESK_GUI_REQ_GQL_VARS] = _field(w, 8, 184, 740, 40, 1, VESK_GUI_REQUEST_TEXT_MAX,
                                          "GraphQL variables as a JSON object");
    k_gui_textarea_set_placeholder(s_ctx, s_ids[VESK_GUI_REQ_GQL_VARS], "{ \"id\": 1 }");
    s_gql_labels[2] = _label(w, "Operation name:", 8, 230, 120, 18);
    s_ids[VESK_GUI_REQ_GQL_OP] =
        _field(w, 130, 228, 300, 24, 0, 256, "Operation to run when the document declares more than one");
}

void _first_build(K_GUI_CTX *ctx, VESK_APP *app, int main_window)
{
    // Fallback size used when the main window cannot be found.
    float W0 = 740, H0 = 600;
    if (const K_GUI_WINDOW *win = k_gui_get_window(ctx, main_window)) {
        W0 = win->w;
        H0 = win->h;
    }
    const int m = main_window;
    s_ids[VESK_GUI_REQ_DIVIDER] =
        k_gui_add_splitpane(ctx, m, 0, 0, W0, H0, 1, app->config.split_ratio_right, _on_divider, app);
    k_gui_widget_set_tooltip(ctx, s_ids[VESK_GUI_REQ_DIVIDER],
                             "Drag to share the height between the request and the response");

    // URL width is W0 minus the three fixed widths and 24 of gaps, but at least URL_MIN_W. For
    // example, W0 740 gives 740-120-90-70-24 = 436, so SEND starts at 226+436 = 662 and ends at
    // 732.
    const float U = W0 - UA_W - METHOD_W - SEND_W - 5 * 4 - 4 < URL_MIN_W ? URL_MIN_W
                                                                         : W0 - UA_W - METHOD_W - SEND_W - 24;
    s_ids[VESK_GUI_REQ_UA] = k_gui_add_combobox(ctx, m, 4, 4, UA_W, 28, NULL, NULL);
    _fill_user_agents(ctx, app);
    // On this first fill had is -1, so _fill_user_agents leaves no choice and this line sets "(no
    // UA)".
    k_gui_combobox_set_selected(ctx, s_ids[VESK_GUI_REQ_UA], 0);
    k_gui_widget_set_tooltip(ctx, s_ids[VESK_GUI_REQ_UA],
                             "User-Agent preset sent with this request. Manage the list from the User Agent toolbar "
                             "button");
    s_ids[VESK_GUI_REQ_METHOD] = k_gui_add_combobox(ctx, m, 128, 4, METHOD_W, 28, NULL, NULL);
    for (const char *method : METHODS)
        k_gui_combobox_add_item(ctx, s_ids[VESK_GUI_REQ_METHOD], method);
    k_gui_combobox_set_selected(ctx, s_ids[VESK_GUI_REQ_METHOD], 0);
    k_gui_widget_set_tooltip(ctx, s_ids[VESK_GUI_REQ_METHOD], "HTTP method");
    s_ids[VESK_GUI_REQ_URL] = _field(m, 222, 4, U, 28, 0, VESK_GUI_REQUEST_TEXT_MAX,
                                     "Request URL. {{variable}} placeholders resolve against the active environment "
                                     "and the collection base URL. ENTER sends");
    k_gui_textarea_set_placeholder(ctx, s_ids[VESK_GUI_REQ_URL], "https://api.example.com/v1/{{resource}}");
    s_ids[VESK_GUI_REQ_SEND] = _button(m, "SEND", 226 + U, 4, SEND_W, 28, _on_send_click, app,
                                       "Send the request (ENTER). While one is in flight this button reads CANCEL and "
                                       "aborts it");
    vesk_gui_theme_style_accent_button(ctx, s_ids[VESK_GUI_REQ_SEND]);
    const int scope[1] = {s_ids[VESK_GUI_REQ_URL]};
    // ENTER clicks SEND only within the scope of the URL field.
    k_gui_button_set_scoped_shortcut(ctx, s_ids[VESK_GUI_REQ_SEND], ALLEGRO_KEY_ENTER, 0, scope, 1);

    s_tabs = k_gui_tab_create(ctx, m, 4, 40, TAB_W, TAB_H, NULL, NULL);
    for (int t = 0; t < TAB_COUNT; t++) {
        k_gui_tab_add(s_tabs, TAB_NAMES[t]);
        // Guarded because creating the panel or adding a tab may not succeed, and then there is no
        // tab id to give a tooltip.
        if (s_tabs && t < s_tabs->count)
            k_gui_widget_set_tooltip(ctx, s_tabs->tab_ids[t], TAB_TOOLTIPS[t]);
    }
    const K_GUI_WINDOW *mw = k_gui_get_window(ctx, m);
    const float mx = mw ? mw->x : 0, my = mw ? mw->y : 0;
    for (int tab : TAB_CREATION_ORDER) {
        // Every tab window starts at full width, TABS_TOP below the main window, and 268 high
        // until the first relayout gives it its real rectangle.
        const int w = k_gui_add_window(ctx, TAB_WINDOW_NAMES[tab], mx, my + TABS_TOP, W0, 268);
        s_tab_windows[tab] = w;
        k_gui_window_set_flags(ctx, w, TAB_WINDOW_FLAGS);
        k_gui_window_set_zorder(ctx, w, K_GUI_ZORDER_ALWAYS_ON_TOP, 0);
        k_gui_window_set_resize_policy(ctx, w, K_GUI_RESIZE_POLICY_NONE);
        k_gui_tab_set_panel(s_tabs, tab, w);
    }
    _build_table(0, s_tab_windows[TAB_PARAMS], "name", "value", "Add a query-string parameter");
    _build_table(1, s_tab_windows[TAB_HEADERS], "Header-Name", "value", "Add a request header");
    _build_body(s_tab_windows[TAB_BODY]);
    _label(s_tab_windows[TAB_AUTH], "Authentication", 8, 4, 300);
    _settings_first_build(ctx, app, s_tab_windows[TAB_SETTINGS]);
    _scripts_build(s_tab_windows[TAB_SCRIPTS]);

    // Params is the tab shown first.
    k_gui_tab_select(s_tabs, TAB_PARAMS);
    const char *ua = app->active_request ? app->active_request->user_agent : NULL;
    // The active request's User-Agent is chosen only when it has one; otherwise "(no UA)" stays.
    if (ua && *ua)
        k_gui_combobox_set_selected(ctx, s_ids[VESK_GUI_REQ_UA], _ua_row_of(ua));
    // s_built is set before the relayout because vesk_gui_request_layout returns early while it is
    // 0.
    s_built = 1;
    vesk_gui_main_relayout(ctx, app, 1);
}

/* ---- reload ---- */

void _reload_table(K_GUI_KVTABLE *t, const LIST *list, bool headers)
{
    if (!t)
        return;
    // Removes every row in use, starting from the last slot, before the list's entries are added.
    for (int slot = t->slot_count - 1; slot >= 0; slot--)
        if (t->rows[slot].in_use)
            k_gui_kvtable_remove_row(t, slot);
    for (const LIST_NODE *n = list ? list->start : NULL; n; n = n->next) {
        const char *key, *value;
        int enabled;
        if (headers) {
            const VESK_HEADER *h = (const VESK_HEADER *)n->ptr;
            key = h ? h->name : NULL;
            value = h ? h->value : NULL;
            enabled = h ? h->enabled : 0;
        } else {
            const VESK_PARAM *p = (const VESK_PARAM *)n->ptr;
            key = p ? p->key : NULL;
            value = p ? p->value : NULL;
            enabled = p ? p->enabled : 0;
        }
        // Entries without a key are skipped, and a NULL value shows as an empty field.
        if (key)
            k_gui_kvtable_add_row(t, key, value ? value : "", "", enabled);
    }
    // An empty list still leaves one blank, enabled row to type into.
    if (k_gui_kvtable_get_count(t) == 0)
        k_gui_kvtable_add_row(t, "", "", "", 1);
}

// Selects the chooser row whose text equals method. A NULL or empty method leaves the current
// choice as it is.
void _reload_method(const char *method)
{
    const int combo = _id(VESK_GUI_REQ_METHOD);
    if (!method || !*method)
        return; /* the combo box keeps its choice */
    for (int i = 0; i < k_gui_combobox_get_count(s_ctx, combo); i++) {
        const char *item = k_gui_combobox_get_item_text(s_ctx, combo, i);
        if (item && strcmp(item, method) == 0) {
            k_gui_combobox_set_selected(s_ctx, combo, i);
            return;
        }
    }
    /* A method outside the seven (an import's "PROPFIND") becomes a choice of its own, so that the next flush
     * keeps it rather than the previous request's method. */
    while (k_gui_combobox_get_count(s_ctx, combo) > METHOD_COUNT)
        k_gui_combobox_remove_item(s_ctx, combo, METHOD_COUNT);
    const int i = k_gui_combobox_add_item(s_ctx, combo, method);
    if (i >= 0)
        k_gui_combobox_set_selected(s_ctx, combo, i);
}

// Copies the active request into every widget. It needs app->active_request to be non-NULL, which
// build checks before calling it.
void _reload(K_GUI_CTX *ctx, VESK_APP *app)
{
    const VESK_REQUEST *req = app->active_request;
    _reload_method(req->method);
    k_gui_combobox_set_selected(ctx, _id(VESK_GUI_REQ_UA), _ua_row_of(req->user_agent));
    _load_text(VESK_GUI_REQ_URL, _kstr_text(req->url));
    _reload_table(s_tables[0], req->params, false);
    _reload_table(s_tables[1], req->headers, true);
    // A body type missing from BODY_TYPES leaves the chooser's choice unchanged.
    for (int i = 0; i < BODY_CHOICES; i++)
        if (BODY_TYPES[i] == req->body_type) {
            k_gui_combobox_set_selected(ctx, _id(VESK_GUI_REQ_BODY_TYPE), i);
            break;
        }
    // Only the fields of the request's body type are loaded. The other set keeps whatever text it
    // had before.
    if (req->body_type == VESK_BODY_GRAPHQL) {
        _load_text(VESK_GUI_REQ_GQL_QUERY, _kstr_text(req->graphql_query));
        _load_text(VESK_GUI_REQ_GQL_VARS, _kstr_text(req->graphql_variables));
        _load_text(VESK_GUI_REQ_GQL_OP, _kstr_text(req->graphql_operation));
    } else {
        _load_text(VESK_GUI_REQ_BODY, _kstr_text(req->body));
    }
    // The Settings, Scripts and Auth tabs load their own parts of the request.
    _settings_reload(ctx, req);
    _scripts_reload(req);
    vesk_gui_auth_load(ctx, app);
}

/* ---- flush ---- */

void _flush_table(K_GUI_KVTABLE *t, VESK_REQUEST *req, bool headers)
{
    // The list is emptied, or created if it is missing, so each flush rewrites it entirely from
    // the rows. A NULL table leaves it empty.
    LIST **list = headers ? &req->headers : &req->params;
    if (*list)
        list_empty(*list);
    else
        *list = new_generic_list(LIST_UNLIMITED);
    if (!t)
        return;
    for (int slot = 0; slot < t->slot_count; slot++) {
        const K_GUI_KVTABLE_ROW &row = t->rows[slot];
        if (!row.in_use)
            continue;
        const char *key = k_gui_textarea_get_text(s_ctx, row.key_id);
        const char *value = k_gui_textarea_get_text(s_ctx, row.value_id);
        // Rows with an empty key are skipped, which keeps the blank starter row out of the
        // request.
        if (!key || !*key)
            continue;
        const int enabled = k_gui_checkbox_is_checked(s_ctx, row.enabled_id);
        if (headers)
            vesk_request_add_header(req, key, value ? value : "", enabled);
        else
            vesk_request_add_param(req, key, value ? value : "", enabled);
    }
}

void _flush_body(VESK_APP *app, VESK_REQUEST *req)
{
    // Writes the body type and its texts into the request.
    const int choice = k_gui_combobox_get_selected(s_ctx, _id(VESK_GUI_REQ_BODY_TYPE));
    /* Nothing chosen yet (no reload so far): the request's body is not the editor's to write. */
    if (choice < 0 || choice >= BODY_CHOICES)
        return;
    // app is not used here.
    req->body_type = BODY_TYPES[choice];
    (void)app;
    // Empty GraphQL fields are stored as NULL, and the body is then built from the query,
    // variables and operation.
    if (req->body_type == VESK_BODY_GRAPHQL) {
        _store_text(&req->graphql_query, VESK_GUI_REQ_GQL_QUERY, true);
        _store_text(&req->graphql_variables, VESK_GUI_REQ_GQL_VARS, true);
        _store_text(&req->graphql_operation, VESK_GUI_REQ_GQL_OP, true);
        vesk_request_build_graphql_body(req);
    } else if (req->body_type != VESK_BODY_NONE) {
        /* Multipart keeps its key=value lines here too; the send encodes them for its own copy. */
        _store_text(&req->body, VESK_GUI_REQ_BODY, false);
    }
}

/* A content tab at its rectangle. Its rows of labels, buttons and fields scale with a tab wider than they were built
 * for; a narrower tab does not squeeze them (their texts would be cut and run into the next box) but only narrows
 * fields that would end past its edge, and scrolls sideways to the rest. Widgets are taken as built when first
 * seen, so the Auth tab's, added on the first frame, count too. */
void _place_tab(K_GUI_CTX *ctx, int t, float x, float y, float w, float h)
{
    const int id = s_tab_windows[t];
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    /* A table lays its own rows out, scaled from the width it was made at: that is held to the tab's, so that its
     * buttons and margins are not squeezed either. */
    if (!win || t == TAB_PARAMS || t == TAB_HEADERS) {
        const int which = t == TAB_HEADERS ? 1 : 0;
        if (K_GUI_KVTABLE *table = s_tables[which]) {
            if (!(s_table_built_w[which] > 0))
                s_table_built_w[which] = table->ref_w;
            table->ref_w = s_table_built_w[which] < w ? s_table_built_w[which] : w;
        }
        k_gui_window_set_rect_axes(ctx, id, x, y, w, h, 1, 0);
        return;
    }
    // The right margin is 8 plus the scrollbar's width, so widgets stop short of the vertical
    // scrollbar.
    const float margin = 8.0f + ctx->style.scrollbar_size;
    list_foreach(node, win->widgets)
    {
        const K_GUI_WIDGET *wg = (const K_GUI_WIDGET *)node->ptr;
        // try_emplace records the span only on first sight. Later layouts reuse it, so repeated
        // resizes never compound.
        const BuiltSpan &b = s_built_spans.try_emplace(wg->id, BuiltSpan{wg->x, wg->w, win->w}).first->second;
        float wx, ww;
        /* A field of many lines wraps its text to any width and must keep its scrollbar in view; a field of one line
         * keeps the width a port, a placeholder or a secret was sized for. */
        const bool stretchy =
            wg->kind == K_GUI_KIND_TEXTAREA && ((const K_GUI_TEXTAREA_DATA *)wg->data)->multiline;
        // Works out the new x and width from the built span, the built tab width and the current
        // width w. stretchy marks the fields allowed to follow the tab.
        vesk_gui_layout_tab_span(b.x, b.w, b.tab_w, w, stretchy, margin, &wx, &ww);
        // Only x and width change; each widget keeps its built y and height.
        k_gui_widget_set_rect(ctx, wg->id, wx, wg->y, ww, wg->h);
    }
    k_gui_window_set_rect_axes(ctx, id, x, y, w, h, 0, 0);
}

} // namespace

// Builds everything on the first call, then on each call: refreshes the User-Agent rows, reloads
// the active request when asked, swaps the body fields, builds the Auth and Settings tabs, and
// updates SEND's label.
void vesk_gui_request_build(K_GUI_CTX *ctx, VESK_APP *app, int window_id)
{
    if (!ctx || !app)
        return;
    s_app = app;
    s_ctx = ctx;
    s_main_window = window_id;
    if (!s_built)
        _first_build(ctx, app, window_id);

    /* Another window may have rescanned the presets: the rows follow, the chosen User-Agent stays. */
    if (_ua_presets(app) != s_ua_rows)
        _fill_user_agents(ctx, app);
    // The reload happens once per request: editor_reload is cleared right after it.
    if (app->editor_reload && app->active_request) {
        _reload(ctx, app);
        app->editor_reload = 0;
    }

    const int choice = k_gui_combobox_get_selected(ctx, _id(VESK_GUI_REQ_BODY_TYPE));
    // The placeholder is set only when the choice changes, and not at all while there is no
    // choice.
    if (choice != s_last_body_choice) {
        if (choice >= 0 && choice < BODY_CHOICES)
            k_gui_textarea_set_placeholder(ctx, _id(VESK_GUI_REQ_BODY), BODY_PLACEHOLDERS[choice]);
        s_last_body_choice = choice;
    }
    // With no choice (-1), graphql is false, so the plain body field shows.
    const bool graphql = choice == GRAPHQL_CHOICE;
    k_gui_widget_set_visible(ctx, _id(VESK_GUI_REQ_BODY), !graphql);
    for (int id : {_id(VESK_GUI_REQ_GQL_QUERY), _id(VESK_GUI_REQ_GQL_VARS), _id(VESK_GUI_REQ_GQL_OP), s_gql_labels[0],
                   s_gql_labels[1], s_gql_labels[2]})
        k_gui_widget_set_visible(ctx, id, graphql);

    // Auth content starts at y 28, below the "Authentication" label at y 4.
    vesk_gui_auth_build(ctx, app, s_tab_windows[TAB_AUTH], 28);

    _settings_build(ctx, app, s_tab_windows[TAB_SETTINGS]);

    pthread_mutex_lock(&app->mutex);
    const int in_flight = app->state == VESK_STATE_RUNNING ? 1 : 0;
    pthread_mutex_unlock(&app->mutex);
    // The label is changed only on a transition between idle and running.
    if (in_flight != s_last_in_flight) {
        k_gui_button_set_label(ctx, _id(VESK_GUI_REQ_SEND), in_flight ? "CANCEL" : "SEND");
        s_last_in_flight = in_flight;
    }
    k_gui_widget_set_enabled(ctx, _id(VESK_GUI_REQ_SEND), 1);
}

// Places every widget for the main area's rectangle. It does nothing until the first build has
// run.
void vesk_gui_request_layout(K_GUI_CTX *ctx, const VESK_GUI_LAYOUT *layout)
{
    if (!ctx || !layout || !s_built)
        return;
    const VESK_GUI_RECT &mn = layout->main;
    const float W = mn.w, H = mn.h, R = layout->split_right;
    const int divider = _id(VESK_GUI_REQ_DIVIDER);
    k_gui_widget_set_rect(ctx, divider, 0, 0, W, H);
    k_gui_splitpane_set_ratio(ctx, divider, layout->ratio_right);
    float lo = 0, hi = 1;
    // When the height is not positive, the limits stay at 0 and 1.
    if (H > 0)
        vesk_gui_layout_split_right_limits(H, &lo, &hi);
    k_gui_splitpane_set_limits(ctx, divider, lo, hi);

    // The same URL-width rule as in the first build, with the gaps written as 5 * 4 + 4.
    float U = W - UA_W - METHOD_W - SEND_W - 5 * 4 - 4;
    if (U < URL_MIN_W)
        U = URL_MIN_W;
    k_gui_widget_set_rect(ctx, _id(VESK_GUI_REQ_UA), 4, 4, UA_W, 28);
    k_gui_widget_set_rect(ctx, _id(VESK_GUI_REQ_METHOD), 128, 4, METHOD_W, 28);
    k_gui_widget_set_rect(ctx, _id(VESK_GUI_REQ_URL), 222, 4, U, 28);
    k_gui_widget_set_rect(ctx, _id(VESK_GUI_REQ_SEND), 226 + U, 4, SEND_W, 28);
    /* In the narrowest main area six tabs of full width would put Settings past its edge. */
    const float tab_w = (W - 8) / TAB_COUNT < TAB_W ? (W - 8) / TAB_COUNT : TAB_W;
    k_gui_tab_set_rect(s_tabs, 4, 40, tab_w, TAB_H);
    // The tab windows' height is R minus 12 minus TABS_TOP, but at least ROW_H. For example, R 400
    // gives 316 and R 90 gives 28.
    const float tab_h = R - 12 - TABS_TOP > ROW_H ? R - 12 - TABS_TOP : ROW_H;
    for (int t = 0; t < TAB_COUNT; t++)
        if (s_tab_windows[t] >= 0)
            _place_tab(ctx, t, mn.x, mn.y + TABS_TOP, W, tab_h);
    // Tables lay out their rows after their windows and ref_w were set above.
    for (K_GUI_KVTABLE *t : s_tables)
        if (t)
            k_gui_kvtable_relayout(t);
}

// Writes the editor's widgets into app->active_request. It does nothing before the first build or
// without a GUI, a context or an active request.
void vesk_gui_request_flush(VESK_APP *app)
{
    if (!app || !app->gui || !s_built || !app->active_request || !s_ctx)
        return;
    VESK_REQUEST *req = app->active_request;
    _flush_table(s_tables[0], req, false);
    _flush_table(s_tables[1], req, true);

    const int m = k_gui_combobox_get_selected(s_ctx, _id(VESK_GUI_REQ_METHOD));
    // The text of the chosen row is copied. If strdup fails, the request keeps its old method.
    const char *method = m >= 0 ? k_gui_combobox_get_item_text(s_ctx, _id(VESK_GUI_REQ_METHOD), m) : NULL;
    if (method && *method) {
        char *copy = strdup(method);
        if (copy) {
            free(req->method);
            req->method = copy;
        }
    }

    // The chosen preset becomes both the request's User-Agent and the program default, and "(no
    // UA)" clears both.
    free(req->user_agent);
    req->user_agent = NULL;
    free(app->config.default_user_agent);
    app->config.default_user_agent = NULL;
    if (const char *ua = _chosen_user_agent()) {
        req->user_agent = strdup(ua);
        app->config.default_user_agent = strdup(ua);
    }

    _store_text(&req->url, VESK_GUI_REQ_URL, false);
    _flush_body(app, req);

    _settings_flush(req);
    _scripts_flush(req);

    vesk_gui_auth_flush(s_ctx, app);

    // TLS verification and the CA file come from the program configuration on every flush, and
    // only the first custom CA file is used.
    req->tls_verify = app->config.default_tls_verify;
    free(req->tls_custom_ca_file);
    req->tls_custom_ca_file = app->config.custom_ca_count > 0 && app->config.custom_ca_files[0]
                                  ? strdup(app->config.custom_ca_files[0])
                                  : NULL;
}

// Refills the chooser from the presets, keeping the chosen User-Agent. It does nothing before the
// chooser exists.
void vesk_gui_request_refresh_user_agents(K_GUI_CTX *ctx, VESK_APP *app)
{
    if (!ctx || !app || _id(VESK_GUI_REQ_UA) < 0)
        return;
    _fill_user_agents(ctx, app);
}

// An unknown or empty User-Agent selects row 0, "(no UA)".
void vesk_gui_request_select_user_agent(K_GUI_CTX *ctx, const char *user_agent)
{
    if (!ctx || _id(VESK_GUI_REQ_UA) < 0)
        return;
    k_gui_combobox_set_selected(ctx, _id(VESK_GUI_REQ_UA), _ua_row_of(user_agent));
}

// Returns -1 until the first build has run.
int vesk_gui_request_url_widget(void)
{
    return s_built ? _id(VESK_GUI_REQ_URL) : -1;
}

// An index outside the widget range gives -1.
int vesk_gui_request_widget(int which)
{
    return which >= 0 && which < VESK_GUI_REQ_WIDGET_COUNT ? s_ids[which] : -1;
}

// Returns -1 for an index outside the six tabs, or before the first build.
int vesk_gui_request_tab_window(int tab)
{
    return tab >= 0 && tab < TAB_COUNT ? s_tab_windows[tab] : -1;
}

K_GUI_TAB_PANEL *vesk_gui_request_tabs(void)
{
    return s_tabs;
}

// Returns NULL for any index other than 0 (Params) or 1 (Headers).
K_GUI_KVTABLE *vesk_gui_request_table(int which)
{
    return which == 0 || which == 1 ? s_tables[which] : NULL;
}

// Returns every piece of editor state to its value before the first build, and makes the Auth tab
// forget its own state too.
void vesk_gui_request_forget(void)
{
    for (int &id : s_ids)
        id = -1;
    for (int &w : s_tab_windows)
        w = -1;
    for (int &l : s_gql_labels)
        l = -1;
    /* The context went with its buttons: only the record is left to free. */
    if (s_tabs)
        s_tabs->count = 0;
    k_gui_tab_destroy(&s_tabs);
    for (K_GUI_KVTABLE *&t : s_tables)
        k_gui_kvtable_destroy(&t);
    s_app = NULL;
    s_ctx = NULL;
    s_built = 0;
    s_main_window = -1;
    s_last_body_choice = -1;
    s_last_in_flight = 0;
    s_ua_rows.clear();
    s_built_spans.clear();
    s_table_built_w[0] = s_table_built_w[1] = 0;
    s_ua_rows_valid = false;
    for (bool &u : s_unloaded)
        u = false;
    vesk_gui_auth_forget();
}

namespace {
// Runs forget during static initialization, so s_ids, s_tab_windows and s_gql_labels hold -1
// before any build.
struct RequestIdsInit {
    RequestIdsInit() { vesk_gui_request_forget(); }
} s_request_ids_init;
} // namespace
