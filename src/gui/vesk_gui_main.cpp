#include "vesk_gui_main.h"

#include <stdio.h>
#include <string.h>

#include "k_common.h"
#include "k_log.h"
#include "k_platform.h"
#include "k_process.h"
#include "k_str.h"
#include "vesk_gui_coll_editor.h"
#include "vesk_gui_env_editor.h"
#include "vesk_gui_save_dialog.h"
#include "vesk_gui_git.h"
#include "vesk_gui_mock.h"
#include "vesk_gui_sse.h"
#include "vesk_gui_about.h"
#include "vesk_gui_import.h"
#include "vesk_gui_theme.h"
#include "vesk_gui_ws.h"
#include "vesk_gui_tools.h"
#include "vesk_gui_ua_presets.h"
#include "vesk_paths.h"

namespace {

/* Widgets of the toolbar: y, height, and the combo boxes' wide pop-up flag. */
constexpr float TOOL_Y = 2.0f;
constexpr float TOOL_H = 28.0f;
constexpr int COMBO_WIDE_POPUP = 1;
/* Width of the bar the item table below lays out (right-hand items from its right edge). */
constexpr float TOOLBAR_REF_W = VESK_GUI_DEFAULT_W;
/* Bytes of a toolbar chooser row, of the pull-count text and of a path beside the executable. */
constexpr size_t PULL_TEXT_MAX = 64;
constexpr size_t PATH_MAX_BYTES = 2048;
/* Flags of the bars and the sidebar, and of the scrollable main area. */
constexpr int BAR_FLAGS = K_GUI_WINDOW_FIXED_POSITION | K_GUI_WINDOW_NO_TITLEBAR;
constexpr int MAIN_FLAGS = K_GUI_WINDOW_SCROLLABLE | BAR_FLAGS;
/* The user documentation, installed beside the program. */
constexpr const char *VESK_GUI_HELP_PAGE = "help/index.html";

enum ItemKind { ITEM_BUTTON, ITEM_COLLECTIONS, ITEM_ENVIRONMENTS, ITEM_HELP };

struct ToolbarItem {
    ItemKind kind;
    const char *label;
    /* from the left edge, or (from_right) this far left of the right edge */
    float x;
    bool from_right;
    float w;
    const char *tooltip;
    void (*toggle)(K_GUI_CTX *ctx);
};

const ToolbarItem s_items[] = {
    {ITEM_BUTTON, "Collections", 4, false, 100,
     "Collection editor: create, rename and delete folders and requests, and load a collection file from disk", vesk_gui_collection_toggle},
    {ITEM_COLLECTIONS, NULL, 112, false, 120,
     "Active collection. Its base URL and variables are expanded in the request being edited", NULL},
    {ITEM_BUTTON, "Environments", 240, false, 110,
     "Environment editor: manage the variables that {{name}} placeholders resolve to", vesk_gui_env_toggle},
    {ITEM_ENVIRONMENTS, NULL, 358, false, 120,
     "Active environment. Its variables override the collection ones and are re-expanded as soon as you switch",
     NULL},
    {ITEM_BUTTON, "Mock Server", 486, false, 100,
     "Mock server: serve local routes so a request can be tried without the real backend", vesk_gui_mock_toggle},
    {ITEM_BUTTON, "SSE", 594, false, 50,
     "Server-Sent Events client: connect to a text/event-stream endpoint and watch the events arrive",
     vesk_gui_sse_toggle},
    {ITEM_BUTTON, "WS", 652, false, 40, "WebSocket client: connect, send frames and read what comes back",
     vesk_gui_ws_toggle},
    {ITEM_BUTTON, "Git", 700, false, 50,
     "Git panel: status, stage, commit, push and pull for the collections, environments, mock routes, scripts and "
     "user agents",
     vesk_gui_git_toggle},
    {ITEM_BUTTON, "User Agent", 758, false, 90,
     "User-Agent presets: pick, save and load the User-Agent header sent with each request", vesk_gui_user_agent_toggle},
    {ITEM_BUTTON, "Import Datas", 388, true, 112,
     "Import Postman or Bruno collections and environments, one file or a whole directory", vesk_gui_import_toggle},
    {ITEM_BUTTON, "Save in Collection", 268, true, 136,
     "Save the request being edited into a collection folder, or replace an existing request (Ctrl+S)", vesk_gui_save_request_toggle},
    {ITEM_BUTTON, "About", 124, true, 50, "Version, build channel and third-party licenses", vesk_gui_about_toggle},
    {ITEM_HELP, "Help", 66, true, 58, "Open the user documentation in the default browser", NULL},
};
constexpr int ITEM_COUNT = (int)(sizeof(s_items) / sizeof(s_items[0]));
/* The buttons that turn green while their tool runs, in VESK_GUI_TOOL_* order, and the git button. */
constexpr const char *RUNNING_LABELS[VESK_GUI_RUNNING_TOOLS] = {"Mock Server", "SSE", "WS"};
constexpr const char *GIT_LABEL = "Git";

/* Button colours by git state (0 is the context default). */
struct GitColours {
    ALLEGRO_COLOR bg, text;
};
constexpr int GIT_STATES = 5;
const GitColours GIT_COLOURS[GIT_STATES] = {
    {},
    {{40 / 255.0f, 180 / 255.0f, 60 / 255.0f, 1}, {1, 1, 1, 1}},
    {{1, 180 / 255.0f, 40 / 255.0f, 1}, {0, 0, 0, 1}},
    {{80 / 255.0f, 160 / 255.0f, 1, 1}, {1, 1, 1, 1}},
    {{220 / 255.0f, 80 / 255.0f, 60 / 255.0f, 1}, {1, 1, 1, 1}},
};
constexpr ALLEGRO_COLOR PULL_TEXT = {1, 200 / 255.0f, 60 / 255.0f, 1};
constexpr ALLEGRO_COLOR CLEAR = {0, 0, 0, 0};

int s_windows[4] = {-1, -1, -1, -1};
int s_item_ids[ITEM_COUNT];
int s_env_strip = -1;
int s_status_label = -1;
int s_pull_label = -1;
int s_message_label = -1;
int s_built = 0;
int s_first_builds_done = 0;

int s_last_theme_gen = -1;
int s_last_running[VESK_GUI_RUNNING_TOOLS] = {-1, -1, -1};
int s_last_git_state = -1;
int s_last_behind = -1;
VESK_ENV *s_last_env = NULL;
/* The current collection's generation the collection chooser last followed. */
int s_last_collection_gen = -1;
/* Moves with every replacement of the active environment; compared with the value the last frame saw. */
unsigned s_env_serial = 0;
unsigned s_last_env_serial = 0;
int s_restyle = 0;

VESK_GUI_LAYOUT s_layout;
float s_layout_w = -1.0f, s_layout_h = -1.0f;
float s_layout_rv = -1.0f, s_layout_rl = -1.0f, s_layout_rr = -1.0f;

int _item_index(const char *label)
{
    for (int i = 0; i < ITEM_COUNT; i++)
        if (s_items[i].label && strcmp(s_items[i].label, label) == 0)
            return i;
    return -1;
}

int _combo_id(ItemKind kind)
{
    for (int i = 0; i < ITEM_COUNT; i++)
        if (s_items[i].kind == kind)
            return s_item_ids[i];
    return -1;
}

void _fill_combo(K_GUI_CTX *ctx, int id, char *const *names, int count)
{
    k_gui_combobox_clear(ctx, id);
    k_gui_combobox_add_item(ctx, id, "(none)");
    for (int i = 0; i < count; i++)
        k_gui_combobox_add_item(ctx, id, names[i] ? names[i] : "(unknown)");
}

void _on_tool_click(int widget_id, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!app || !app->gui)
        return;
    for (int i = 0; i < ITEM_COUNT; i++)
        if (s_item_ids[i] == widget_id && s_items[i].toggle)
            s_items[i].toggle(app->gui);
}

void _on_help_click(int, void *)
{
    char path[PATH_MAX_BYTES];
    vesk_paths_exe_join(path, sizeof(path), VESK_GUI_HELP_PAGE);
    k_open_with_default(path);
}

/* Puts the chooser on what is current: its file found in the list by path; "(none)" when nothing is current, no
 * selection when the current one has no listed file. */
void _show_current(K_GUI_CTX *ctx, ItemKind item, const char *current_path, bool has_current, char *const *paths,
                   int count)
{
    int shown = has_current ? -1 : 0;
    for (int i = 0; current_path && i < count; i++)
        if (paths[i] && strcmp(paths[i], current_path) == 0)
            shown = i + 1;
    k_gui_combobox_set_selected(ctx, _combo_id(item), shown);
}

void _show_active_collection(K_GUI_CTX *ctx, const VESK_APP *app)
{
    const VESK_COLLECTION *c = app->collection;
    _show_current(ctx, ITEM_COLLECTIONS, c ? c->path : NULL, c != NULL, app->collection_paths, app->collection_count);
}

void _show_active_env(K_GUI_CTX *ctx, const VESK_APP *app)
{
    const VESK_ENV *env = app->active_env;
    _show_current(ctx, ITEM_ENVIRONMENTS, env ? env->path : NULL, env != NULL, app->env_paths, app->env_count);
}

/* A picked file that does not load: says so, and puts the chooser back on what is still current. */
void _refuse_pick(VESK_APP *app, ItemKind item, const char *name, const char *current_path, bool has_current,
                  char *const *paths, int count)
{
    char msg[256];
    snprintf(msg, sizeof(msg), "Could not load %s", name ? name : "(unknown)");
    vesk_gui_main_set_status(app->gui, msg);
    _show_current(app->gui, item, current_path, has_current, paths, count);
}

void _on_col_select(int, int index, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!app)
        return;
    if (index == 0) {
        vesk_app_set_collection(app, NULL);
        return;
    }
    if (index < 1 || index - 1 >= app->collection_count)
        return;
    if (vesk_app_load_collection(app, app->collection_paths[index - 1]) != 0) {
        /* A file that does not load leaves the current collection, and the chooser shows it again. */
        _refuse_pick(app, ITEM_COLLECTIONS, app->collection_names[index - 1], app->collection ? app->collection->path : NULL,
                     app->collection != NULL, app->collection_paths, app->collection_count);
        return;
    }
    k_log(NOTICE, "Loaded collection: %s", app->collection_names[index - 1]);
}

void _on_env_select(int, int index, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!app || index < 0)
        return;
    if (index == 0) {
        vesk_env_free(&app->active_env);
        vesk_gui_main_env_changed();
        return;
    }
    if (index - 1 >= app->env_count)
        return;
    VESK_ENV *loaded = vesk_env_load(app->env_paths[index - 1]);
    if (!loaded) {
        /* As for collections: the active environment stays and the chooser shows it again. */
        _refuse_pick(app, ITEM_ENVIRONMENTS, app->env_names[index - 1], app->active_env ? app->active_env->path : NULL,
                     app->active_env != NULL, app->env_paths, app->env_count);
        return;
    }
    vesk_env_free(&app->active_env);
    app->active_env = loaded;
    k_log(NOTICE, "Loaded environment: %s", app->env_names[index - 1]);
    vesk_gui_main_env_changed();
}

K_GUI_THEME _label_style(ALLEGRO_COLOR text)
{
    return k_gui_make_theme(CLEAR, CLEAR, CLEAR, CLEAR, CLEAR, CLEAR, text, text, text, 0.0f, 0.0f, 0.0f);
}

void _style_labels(K_GUI_CTX *ctx)
{
    const K_GUI_THEME dim = _label_style(vesk_gui_theme_current()->text_dim);
    k_gui_widget_set_theme(ctx, s_status_label, &dim);
    k_gui_widget_set_theme(ctx, s_message_label, &dim);
    const K_GUI_THEME pull = _label_style(PULL_TEXT);
    k_gui_widget_set_theme(ctx, s_pull_label, &pull);
}

void _build_toolbar(K_GUI_CTX *ctx, VESK_APP *app, float W)
{
    const int bar = s_windows[VESK_GUI_MAIN_TOOLBAR];
    for (int i = 0; i < ITEM_COUNT; i++) {
        const ToolbarItem &item = s_items[i];
        const float x = item.from_right ? W - item.x : item.x;
        switch (item.kind) {
        case ITEM_BUTTON:
            s_item_ids[i] =
                k_gui_add_button(ctx, bar, item.label, x, TOOL_Y, item.w, TOOL_H, K_GUI_SHAPE_ROUNDED, _on_tool_click, app);
            break;
        case ITEM_HELP:
            s_item_ids[i] =
                k_gui_add_button(ctx, bar, item.label, x, TOOL_Y, item.w, TOOL_H, K_GUI_SHAPE_ROUNDED, _on_help_click, app);
            break;
        case ITEM_COLLECTIONS:
        case ITEM_ENVIRONMENTS: {
            const bool cols = item.kind == ITEM_COLLECTIONS;
            const int id = k_gui_add_combobox(ctx, bar, x, TOOL_Y, item.w, TOOL_H, cols ? _on_col_select : _on_env_select,
                                              app);
            s_item_ids[i] = id;
            _fill_combo(ctx, id, cols ? app->collection_names : app->env_names,
                        cols ? app->collection_count : app->env_count);
            k_gui_combobox_set_selected(ctx, id, 0);
            k_gui_combobox_set_flags(ctx, id, COMBO_WIDE_POPUP);
            break;
        }
        }
    }
    for (int i = 0; i < ITEM_COUNT; i++)
        k_gui_widget_set_tooltip(ctx, s_item_ids[i], s_items[i].tooltip);
}

/* A text field that refused a typed character or a paste for its size says so where the user looks, instead
 * of the text silently not arriving. */
void _on_text_refused(int, size_t max_len, size_t, void *user)
{
    char size[32], msg[VESK_GUI_STATUS_MAX];
    if (max_len < 1024)
        snprintf(size, sizeof size, "%zu bytes", max_len);
    else if (max_len < 1048576)
        snprintf(size, sizeof size, "%.1f KB", (double)max_len / 1024.0);
    else
        snprintf(size, sizeof size, "%.1f MB", (double)max_len / 1048576.0);
    snprintf(msg, sizeof msg, "Not inserted: the field holds at most %s", size);
    vesk_gui_main_set_status((K_GUI_CTX *)user, msg);
}

void _build_statusbar(K_GUI_CTX *ctx, float W)
{
    const int bar = s_windows[VESK_GUI_MAIN_STATUSBAR];
    s_env_strip = vesk_gui_add_colour_box(ctx, bar, 0, 2, 6, 28);
    s_status_label = k_gui_add_label(ctx, bar, "Ready", 12, 4, 0.3f * W - 16, 24, K_GUI_ALIGN_LEFT);
    s_pull_label = k_gui_add_label(ctx, bar, "", 0.3f * W, 4, 0.4f * W, 24, K_GUI_ALIGN_CENTER);
    s_message_label = k_gui_add_label(ctx, bar, "", 0.7f * W, 4, 0.3f * W - 8, 24, K_GUI_ALIGN_LEFT);
    _style_labels(ctx);
    k_gui_set_text_refused_cb(ctx, _on_text_refused, ctx);
    k_gui_widget_set_tooltip(ctx, s_status_label,
                             "Status of the request being sent, then the response code and how long it took");
}

void _first_build(K_GUI_CTX *ctx, VESK_APP *app)
{
    float W, H;
    vesk_gui_main_display_size(ctx, &W, &H);
    vesk_gui_layout_compute(&s_layout, W, H, app->config.split_ratio_v, app->config.split_ratio_left,
                            app->config.split_ratio_right);
    /* Built on the bar the item table was made for, whatever the display: the relayout then gives every item
     * its share of the actual width, so the right-hand group never slides over the left-hand one. */
    int &toolbar = s_windows[VESK_GUI_MAIN_TOOLBAR];
    toolbar = k_gui_add_window(ctx, "Toolbar", 0, 0, TOOLBAR_REF_W, VESK_GUI_LAYOUT_BAR_H);
    k_gui_window_set_flags(ctx, toolbar, BAR_FLAGS);
    _build_toolbar(ctx, app, TOOLBAR_REF_W);
    const VESK_GUI_RECT &sb = s_layout.sidebar;
    const VESK_GUI_RECT &mn = s_layout.main;
    s_windows[VESK_GUI_MAIN_SIDEBAR] = k_gui_add_window(ctx, "Sidebar", sb.x, sb.y, sb.w, sb.h);
    k_gui_window_set_flags(ctx, s_windows[VESK_GUI_MAIN_SIDEBAR], BAR_FLAGS);
    s_windows[VESK_GUI_MAIN_MAIN] = k_gui_add_window(ctx, "Main", mn.x, mn.y, mn.w, mn.h);
    k_gui_window_set_flags(ctx, s_windows[VESK_GUI_MAIN_MAIN], MAIN_FLAGS);
    s_windows[VESK_GUI_MAIN_STATUSBAR] =
        k_gui_add_window(ctx, "StatusBar", 0, H - VESK_GUI_LAYOUT_BAR_H, W, VESK_GUI_LAYOUT_BAR_H);
    k_gui_window_set_flags(ctx, s_windows[VESK_GUI_MAIN_STATUSBAR], BAR_FLAGS);
    _build_statusbar(ctx, W);
    /* Settings that could not be read are not the user's: say so before anything is done with the defaults. */
    if (app->config_notice)
        vesk_gui_main_set_status(ctx, app->config_notice);
    for (int id : s_windows)
        k_gui_window_set_resize_policy(ctx, id, K_GUI_RESIZE_POLICY_NONE);
    s_built = 1;
}

void _restyle_running(K_GUI_CTX *ctx)
{
    for (int t = 0; t < VESK_GUI_RUNNING_TOOLS; t++) {
        const int running = vesk_gui_tools_is_running(t);
        if (running == s_last_running[t] && !s_restyle)
            continue;
        const int i = _item_index(RUNNING_LABELS[t]);
        vesk_gui_theme_style_running(ctx, i >= 0 ? s_item_ids[i] : -1, running);
        s_last_running[t] = running;
    }
}

void _restyle_git(K_GUI_CTX *ctx)
{
    int state = vesk_gui_tools_git_state();
    if (state == s_last_git_state && !s_restyle)
        return;
    const int i = _item_index(GIT_LABEL);
    if (i >= 0) {
        K_GUI_THEME style = vesk_gui_theme_default_style();
        if (state > 0 && state < GIT_STATES)
            vesk_gui_theme_solid_button_style(&style, &GIT_COLOURS[state].bg, &GIT_COLOURS[state].text);
        k_gui_widget_set_theme(ctx, s_item_ids[i], &style);
    }
    s_last_git_state = state;
}

void _update_pull_count(K_GUI_CTX *ctx)
{
    const int n = vesk_gui_tools_git_behind_count();
    if (n == s_last_behind)
        return;
    if (n < 1) {
        k_gui_label_set_text(ctx, s_pull_label, "");
        k_gui_widget_set_tooltip(ctx, s_pull_label, NULL);
    } else {
        char text[PULL_TEXT_MAX];
        snprintf(text, sizeof(text), "%d commit(s) to pull", n);
        k_gui_label_set_text(ctx, s_pull_label, text);
        k_gui_widget_set_tooltip(ctx, s_pull_label,
                                 "The remote has commits this branch does not. Pull them from the Git panel");
    }
    s_last_behind = n;
}

/* The typed URL expanded against the new variables becomes the request's URL. */
void _reexpand_url(VESK_APP *app)
{
    if (!app->url_template || !app->active_request)
        return;
    HASH_TABLE *vars = vesk_app_template_vars(app);
    if (!vars)
        return;
    K_STR *url = k_str_template_expand(app->url_template, vars);
    if (url && url->data && url->data[0]) {
        free_kstr(&app->active_request->url);
        app->active_request->url = url;
        app->editor_reload = 1;
    } else if (url) {
        free_kstr(&url);
    }
    destroy_ht(&vars);
}

void _style_env(K_GUI_CTX *ctx, VESK_APP *app)
{
    const VESK_GUI_THEME *t = vesk_gui_theme_current();
    const VESK_ENV *env = app->active_env;
    const bool coloured = env && env->has_color;
    const ALLEGRO_COLOR c = coloured ? vesk_gui_color(env->color_value) : CLEAR;
    const ALLEGRO_COLOR border = coloured ? c : t->border;
    const K_GUI_THEME combo = k_gui_make_theme(t->widget_bg, t->widget_bg, t->widget_bg, border, border, border,
                                               t->text, t->text, t->text, coloured ? 1.5f : 1.0f, 4.0f, 4.0f);
    k_gui_widget_set_theme(ctx, _combo_id(ITEM_ENVIRONMENTS), &combo);
    if (s_env_strip < 0)
        return;
    const K_GUI_THEME strip = k_gui_make_theme(c, c, c, c, c, c, c, c, c, 0.0f, coloured ? 2.0f : 0.0f,
                                               coloured ? 2.0f : 0.0f);
    k_gui_widget_set_theme(ctx, s_env_strip, &strip);
    if (env) {
        char tip[320];
        snprintf(tip, sizeof(tip), "Active environment: %s", env->name ? env->name : "(unnamed)");
        k_gui_widget_set_tooltip(ctx, s_env_strip, tip);
    } else {
        k_gui_widget_set_tooltip(ctx, s_env_strip, "No active environment");
    }
}

} // namespace

void vesk_gui_main_display_size(K_GUI_CTX *ctx, float *w, float *h)
{
    *w = VESK_GUI_DEFAULT_W;
    *h = VESK_GUI_DEFAULT_H;
    if (!ctx)
        return;
    if (ctx->display) {
        *w = (float)al_get_display_width(ctx->display);
        *h = (float)al_get_display_height(ctx->display);
    } else if (ctx->display_size_set) {
        *w = ctx->display_w;
        *h = ctx->display_h;
    }
}

void vesk_gui_main_status_text(VESK_APP *app, char *buf, size_t size)
{
    if (!buf || size == 0)
        return;
    snprintf(buf, size, "Ready");
    if (!app)
        return;
    pthread_mutex_lock(&app->mutex);
    const VESK_RESPONSE *r = app->response;
    switch (app->state) {
    case VESK_STATE_RUNNING:
        snprintf(buf, size, "Sending... %.1fs", (double)kp_monotonic_ns() / 1e9 - app->send_time);
        break;
    case VESK_STATE_DONE:
        if (r)
            snprintf(buf, size, "%d %s  (%.0f ms)", r->status_code,
                     r->status_text && r->status_text->data ? r->status_text->data : "", r->elapsed_ms);
        else
            snprintf(buf, size, "Done");
        break;
    case VESK_STATE_ERROR:
        if (r && r->error_msg && r->error_msg->data && r->error_msg->data[0])
            snprintf(buf, size, "Error: %s", r->error_msg->data);
        else
            snprintf(buf, size, "Error");
        break;
    case VESK_STATE_CANCELLED:
        snprintf(buf, size, "Cancelled");
        break;
    default:
        break;
    }
    pthread_mutex_unlock(&app->mutex);
}

void vesk_gui_main_relayout(K_GUI_CTX *ctx, VESK_APP *app, int force)
{
    if (!ctx || !app || !s_built)
        return;
    float W, H;
    vesk_gui_main_display_size(ctx, &W, &H);
    VESK_CONFIG &cfg = app->config;
    if (!force && W == s_layout_w && H == s_layout_h && cfg.split_ratio_v == s_layout_rv &&
        cfg.split_ratio_left == s_layout_rl && cfg.split_ratio_right == s_layout_rr)
        return;
    vesk_gui_layout_compute(&s_layout, W, H, cfg.split_ratio_v, cfg.split_ratio_left, cfg.split_ratio_right);
    cfg.split_ratio_v = s_layout.ratio_v;
    cfg.split_ratio_left = s_layout.ratio_left;
    cfg.split_ratio_right = s_layout.ratio_right;
    s_layout_w = W;
    s_layout_h = H;
    s_layout_rv = cfg.split_ratio_v;
    s_layout_rl = cfg.split_ratio_left;
    s_layout_rr = cfg.split_ratio_right;
    const VESK_GUI_RECT *bars[] = {&s_layout.toolbar, &s_layout.statusbar};
    const int bar_ids[] = {s_windows[VESK_GUI_MAIN_TOOLBAR], s_windows[VESK_GUI_MAIN_STATUSBAR]};
    for (int i = 0; i < 2; i++)
        k_gui_window_set_rect_axes(ctx, bar_ids[i], bars[i]->x, bars[i]->y, bars[i]->w, bars[i]->h, 1, 0);
    const VESK_GUI_RECT &sb = s_layout.sidebar;
    const VESK_GUI_RECT &mn = s_layout.main;
    k_gui_window_set_rect(ctx, s_windows[VESK_GUI_MAIN_SIDEBAR], sb.x, sb.y, sb.w, sb.h);
    k_gui_window_set_rect(ctx, s_windows[VESK_GUI_MAIN_MAIN], mn.x, mn.y, mn.w, mn.h);
    for (int p = 0; p < VESK_GUI_PANEL_COUNT; p++) {
        const VESK_GUI_PANEL *panel = vesk_gui_tools_panel(p);
        if (panel && panel->layout)
            panel->layout(ctx, &s_layout);
    }
}

void vesk_gui_main_build(K_GUI_CTX *ctx, VESK_APP *app)
{
    if (!ctx || !app)
        return;
    if (!s_built)
        _first_build(ctx, app);
    vesk_gui_main_relayout(ctx, app, 0);

    char status[VESK_GUI_STATUS_MAX];
    vesk_gui_main_status_text(app, status, sizeof(status));
    k_gui_label_set_text(ctx, s_status_label, status);

    const bool env_changed = app->active_env != s_last_env || s_env_serial != s_last_env_serial;
    if (env_changed) {
        _reexpand_url(app);
        const VESK_ENV *env = app->active_env;
        if (env && env->has_color)
            vesk_gui_theme_set_accent(1, vesk_gui_color(env->color_value));
        else
            vesk_gui_theme_set_accent(0, CLEAR);
        vesk_gui_theme_apply(ctx, vesk_gui_theme_get(app->config.theme_id));
    }
    /* After the accent: every widget takes the new theme in this frame, before the panels and tool windows that
     * compare the generation put their own styles (accent buttons, colour swatches) back on top of it. */
    if (vesk_gui_theme_generation() != s_last_theme_gen) {
        k_gui_apply_theme(ctx);
        _style_labels(ctx);
        s_restyle = 1;
        s_last_theme_gen = vesk_gui_theme_generation();
    }
    _restyle_running(ctx);
    _restyle_git(ctx);
    _update_pull_count(ctx);
    if (env_changed || s_restyle)
        _style_env(ctx, app);
    /* The choosers show what is active however it became so (the editors load, save and delete too). */
    if (env_changed)
        _show_active_env(ctx, app);
    if (app->collection_gen != s_last_collection_gen) {
        _show_active_collection(ctx, app);
        s_last_collection_gen = app->collection_gen;
    }
    s_last_env = app->active_env;
    s_last_env_serial = s_env_serial;
    s_restyle = 0;

    const int panel_windows[VESK_GUI_PANEL_COUNT] = {s_windows[VESK_GUI_MAIN_SIDEBAR], s_windows[VESK_GUI_MAIN_MAIN],
                                                     s_windows[VESK_GUI_MAIN_MAIN]};
    for (int p = 0; p < VESK_GUI_PANEL_COUNT; p++) {
        const VESK_GUI_PANEL *panel = vesk_gui_tools_panel(p);
        if (panel && panel->build)
            panel->build(ctx, app, panel_windows[p]);
    }
    if (!s_first_builds_done) {
        vesk_gui_tools_build_first(ctx, app);
        s_first_builds_done = 1;
        const int url = vesk_gui_tools_url_widget();
        if (url >= 0)
            k_gui_set_focus(ctx, url);
    }
    vesk_gui_tools_build_every(ctx, app);
}

VESK_GUI_LAYOUT vesk_gui_main_get_layout(void)
{
    return s_layout;
}

void vesk_gui_main_refresh_lists(K_GUI_CTX *ctx, VESK_APP *app)
{
    if (!ctx || !app)
        return;
    vesk_app_rescan_lists(app);
    if (!s_built)
        return;
    _fill_combo(ctx, _combo_id(ITEM_COLLECTIONS), app->collection_names, app->collection_count);
    _fill_combo(ctx, _combo_id(ITEM_ENVIRONMENTS), app->env_names, app->env_count);
    /* Refilled choosers that showed nothing would hide what is active. */
    _show_active_collection(ctx, app);
    _show_active_env(ctx, app);
}

void vesk_gui_main_set_status(K_GUI_CTX *ctx, const char *text)
{
    if (!ctx || s_message_label < 0)
        return;
    k_gui_label_set_text(ctx, s_message_label, text ? text : "");
}

void vesk_gui_main_env_changed(void)
{
    s_env_serial++;
}

unsigned vesk_gui_main_env_serial(void)
{
    return s_env_serial;
}

int vesk_gui_main_window(int which)
{
    return which >= 0 && which < 4 ? s_windows[which] : -1;
}

int vesk_gui_main_toolbar_button(const char *label)
{
    const int i = label ? _item_index(label) : -1;
    return i >= 0 && s_built ? s_item_ids[i] : -1;
}

int vesk_gui_main_collection_combo(void)
{
    return s_built ? _combo_id(ITEM_COLLECTIONS) : -1;
}

int vesk_gui_main_env_combo(void)
{
    return s_built ? _combo_id(ITEM_ENVIRONMENTS) : -1;
}

int vesk_gui_main_status_label(void)
{
    return s_status_label;
}

int vesk_gui_main_message_label(void)
{
    return s_message_label;
}

int vesk_gui_main_env_strip(void)
{
    return s_env_strip;
}

void vesk_gui_main_forget(void)
{
    for (int &id : s_windows)
        id = -1;
    for (int &id : s_item_ids)
        id = -1;
    s_env_strip = s_status_label = s_pull_label = s_message_label = -1;
    s_built = s_first_builds_done = 0;
    s_last_theme_gen = s_last_git_state = s_last_behind = -1;
    for (int &r : s_last_running)
        r = -1;
    s_last_env = NULL;
    s_last_collection_gen = -1;
    s_last_env_serial = s_env_serial;
    s_restyle = 0;
    s_layout = VESK_GUI_LAYOUT{};
    s_layout_w = s_layout_h = s_layout_rv = s_layout_rl = s_layout_rr = -1.0f;
}
