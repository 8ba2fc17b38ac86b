#include "vesk_gui_main.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "k_common.h"
#include "k_log.h"
#include "k_platform.h"
#include "k_process.h"
#include "k_str.h"
#include "vesk_gui_theme.h"
#include "vesk_gui_tools.h"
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

/* Margins of the toolbar's two sides and the gap between two of its items. */
constexpr float TOOL_LEFT_MARGIN = 4.0f;
constexpr float TOOL_RIGHT_MARGIN = 8.0f;
constexpr float TOOL_GAP = 8.0f;
/* Items the toolbar holds at most: the tool windows' buttons and the main window's own three. */
constexpr int TOOLBAR_ITEMS_MAX = 32;

enum ItemKind { ITEM_TOOL, ITEM_COLLECTIONS, ITEM_ENVIRONMENTS, ITEM_HELP };

struct ToolbarItem {
    ItemKind kind;
    VESK_GUI_TOOLBAR_SLOT slot;
    /* the tool window a button toggles (ITEM_TOOL) */
    const VESK_GUI_TOOL *tool;
};

/* The main window's own items; the tool windows bring their buttons in their rows. */
const ToolbarItem OWN_ITEMS[] = {
    {ITEM_COLLECTIONS,
     {NULL, "Active collection. Its base URL and variables are expanded in the request being edited", VESK_GUI_BAR_LEFT,
      20, 120},
     NULL},
    {ITEM_ENVIRONMENTS,
     {NULL, "Active environment. Its variables override the collection ones and are re-expanded as soon as you switch",
      VESK_GUI_BAR_LEFT, 40, 120},
     NULL},
    {ITEM_HELP, {"Help", "Open the user documentation in the default browser", VESK_GUI_BAR_RIGHT, 40, 58}, NULL},
};
constexpr ALLEGRO_COLOR CLEAR = {0, 0, 0, 0};

int s_windows[4] = {-1, -1, -1, -1};
/* The toolbar's items, left side then right side, each in its order, and their widget ids. */
ToolbarItem s_items[TOOLBAR_ITEMS_MAX];
int s_item_count = 0;
int s_item_ids[TOOLBAR_ITEMS_MAX];
/* The state each tool's button last showed, by item. */
int s_last_button_state[TOOLBAR_ITEMS_MAX];
int s_env_strip = -1;
int s_status_label = -1;
int s_pull_label = -1;
int s_message_label = -1;
int s_built = 0;
int s_first_builds_done = 0;

int s_last_behind = -1;
VESK_ENV *s_last_env = NULL;
/* The current collection's generation the collection chooser last followed. */
int s_last_collection_gen = -1;
/* Moves with every replacement of the active environment; compared with the value the last frame saw. */
unsigned s_env_serial = 0;
unsigned s_last_env_serial = 0;

VESK_GUI_LAYOUT s_layout;
float s_layout_w = -1.0f, s_layout_h = -1.0f;
float s_layout_rv = -1.0f, s_layout_rl = -1.0f, s_layout_rr = -1.0f;

/* The toolbar's items from the registry and the main window's own, in the order they stand. */
void _collect_items(void)
{
    s_item_count = 0;
    int count = 0;
    const VESK_GUI_TOOL *const *tools = vesk_gui_tools(&count);
    for (int i = 0; i < count && s_item_count < TOOLBAR_ITEMS_MAX; i++)
        if (tools[i]->bar.side != VESK_GUI_BAR_NONE)
            s_items[s_item_count++] = ToolbarItem{ITEM_TOOL, tools[i]->bar, tools[i]};
    for (const ToolbarItem &own : OWN_ITEMS)
        if (s_item_count < TOOLBAR_ITEMS_MAX)
            s_items[s_item_count++] = own;
    std::stable_sort(s_items, s_items + s_item_count, [](const ToolbarItem &a, const ToolbarItem &b) {
        return a.slot.side != b.slot.side ? a.slot.side < b.slot.side : a.slot.order < b.slot.order;
    });
}

/* Each item's x on a display W wide: the left side packed from the left edge, the right side from the right. */
void _place_items(float W, float *x)
{
    float left = TOOL_LEFT_MARGIN;
    for (int i = 0; i < s_item_count; i++)
        if (s_items[i].slot.side == VESK_GUI_BAR_LEFT) {
            x[i] = left;
            left += s_items[i].slot.w + TOOL_GAP;
        }
    float right = W - TOOL_RIGHT_MARGIN;
    for (int i = s_item_count - 1; i >= 0; i--)
        if (s_items[i].slot.side == VESK_GUI_BAR_RIGHT) {
            right -= s_items[i].slot.w;
            x[i] = right;
            right -= TOOL_GAP;
        }
}

int _item_index(const char *label)
{
    for (int i = 0; i < s_item_count; i++)
        if (s_items[i].slot.label && strcmp(s_items[i].slot.label, label) == 0)
            return i;
    return -1;
}

int _combo_id(ItemKind kind)
{
    for (int i = 0; i < s_item_count; i++)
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
    for (int i = 0; i < s_item_count; i++)
        if (s_item_ids[i] == widget_id && s_items[i].tool && s_items[i].tool->toggle)
            s_items[i].tool->toggle(app->gui);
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

void _build_toolbar(K_GUI_CTX *ctx, VESK_APP *app, float W)
{
    const int bar = s_windows[VESK_GUI_MAIN_TOOLBAR];
    _collect_items();
    float xs[TOOLBAR_ITEMS_MAX];
    _place_items(W, xs);
    for (int i = 0; i < s_item_count; i++) {
        const ToolbarItem &item = s_items[i];
        const float x = xs[i], w = item.slot.w;
        switch (item.kind) {
        case ITEM_TOOL:
            s_item_ids[i] =
                k_gui_add_button(ctx, bar, item.slot.label, x, TOOL_Y, w, TOOL_H, K_GUI_SHAPE_ROUNDED, _on_tool_click, app);
            break;
        case ITEM_HELP:
            s_item_ids[i] =
                k_gui_add_button(ctx, bar, item.slot.label, x, TOOL_Y, w, TOOL_H, K_GUI_SHAPE_ROUNDED, _on_help_click, app);
            break;
        case ITEM_COLLECTIONS:
        case ITEM_ENVIRONMENTS: {
            const bool cols = item.kind == ITEM_COLLECTIONS;
            const int id = k_gui_add_combobox(ctx, bar, x, TOOL_Y, w, TOOL_H, cols ? _on_col_select : _on_env_select, app);
            s_item_ids[i] = id;
            _fill_combo(ctx, id, cols ? app->collection_names : app->env_names,
                        cols ? app->collection_count : app->env_count);
            k_gui_combobox_set_selected(ctx, id, 0);
            k_gui_combobox_set_flags(ctx, id, COMBO_WIDE_POPUP);
            if (!cols)
                k_gui_widget_set_role(ctx, id, VESK_GUI_ROLE_ENV_COMBO);
            break;
        }
        }
        s_last_button_state[i] = -1;
    }
    for (int i = 0; i < s_item_count; i++)
        k_gui_widget_set_tooltip(ctx, s_item_ids[i], s_items[i].slot.tooltip);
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
    k_gui_widget_set_role(ctx, s_env_strip, VESK_GUI_ROLE_ENV_STRIP);
    k_gui_widget_set_role(ctx, s_status_label, VESK_GUI_ROLE_DIM_LABEL);
    k_gui_widget_set_role(ctx, s_message_label, VESK_GUI_ROLE_DIM_LABEL);
    k_gui_widget_set_role(ctx, s_pull_label, VESK_GUI_ROLE_PULL_LABEL);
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

/* The buttons of the tools whose state shows on them (running, the git state): restyled when it moves (a theme
 * change restyles their roles by itself). */
void _restyle_buttons(K_GUI_CTX *ctx)
{
    for (int i = 0; i < s_item_count; i++) {
        const VESK_GUI_TOOL *tool = s_items[i].tool;
        if (!tool || !tool->button_state || !tool->style_button)
            continue;
        const int state = vesk_gui_tools_button_state(tool);
        if (state == s_last_button_state[i])
            continue;
        tool->style_button(ctx, s_item_ids[i], state);
        s_last_button_state[i] = state;
    }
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

/* The strip and the chooser's border take the environment's colour through their roles (the accent). */
void _env_strip_tooltip(K_GUI_CTX *ctx, const VESK_ENV *env)
{
    if (s_env_strip < 0)
        return;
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
        _env_strip_tooltip(ctx, env);
        /* The choosers show what is active however it became so (the editors load, save and delete too). */
        _show_active_env(ctx, app);
    }
    _restyle_buttons(ctx);
    _update_pull_count(ctx);
    if (app->collection_gen != s_last_collection_gen) {
        _show_active_collection(ctx, app);
        s_last_collection_gen = app->collection_gen;
    }
    s_last_env = app->active_env;
    s_last_env_serial = s_env_serial;

    const int panel_windows[VESK_GUI_PANEL_COUNT] = {s_windows[VESK_GUI_MAIN_SIDEBAR], s_windows[VESK_GUI_MAIN_MAIN],
                                                     s_windows[VESK_GUI_MAIN_MAIN]};
    for (int p = 0; p < VESK_GUI_PANEL_COUNT; p++) {
        const VESK_GUI_PANEL *panel = vesk_gui_tools_panel(p);
        if (panel && panel->build)
            panel->build(ctx, app, panel_windows[p]);
    }
    if (s_first_builds_done) {
        vesk_gui_tools_build_every(ctx, app);
        return;
    }
    vesk_gui_tools_build_first(ctx, app);
    s_first_builds_done = 1;
    const int url = vesk_gui_tools_url_widget();
    if (url >= 0)
        k_gui_set_focus(ctx, url);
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
    for (int &state : s_last_button_state)
        state = -1;
    s_item_count = 0;
    s_env_strip = s_status_label = s_pull_label = s_message_label = -1;
    s_built = s_first_builds_done = 0;
    s_last_behind = -1;
    s_last_env = NULL;
    s_last_collection_gen = -1;
    s_last_env_serial = s_env_serial;
    s_layout = VESK_GUI_LAYOUT{};
    s_layout_w = s_layout_h = s_layout_rv = s_layout_rl = s_layout_rr = -1.0f;
}
