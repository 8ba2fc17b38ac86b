/*
 * Builds and updates the sidebar: a collection tree with four folder buttons above a history list
 * with Compare and Clear buttons, divided by two splitpanes. All state is file-static. The first
 * build creates the widgets once. Later builds sync the tree every time and refill the history
 * list only when history_gen changes. Layout then places everything from the shared layout. The
 * history selection is kept as the entry's id rather than its row, so it survives a refill, and
 * each use looks the entry up again under the state's mutex. forget resets everything so that a
 * new context can build again.
 */
#include "vesk_gui_sidebar.h"

#include <stdio.h>
#include <string.h>

#include "k_common.h"
#include "k_log.h"
#include "vesk_gui_confirm.h"
#include "vesk_gui_main.h"

namespace {

// This is set on each build; the history listbox callback uses it, since that callback ignores its
// user pointer.
VESK_APP *s_app = NULL;
int s_built = 0;
// These are widget ids: -1 until the first build creates them, and again after forget.
int s_split_v = -1, s_split_left = -1;
int s_label_collection = -1, s_label_history = -1;
// The buttons are, in order, + Folder, + Subfolder, Rename and Delete. The tree's click handler
// gets the whole array to tell which one fired.
int s_buttons[4] = {-1, -1, -1, -1};
int s_history = -1, s_compare = -1, s_clear_line = -1, s_clear_all = -1;
VESK_GUI_FOLDER_TREE s_tree;
/* The id of the history entry selected (0: none); the entry is looked up by it under the state's mutex. */
uint64_t s_history_selected = 0;
// The history_gen the list was last filled from; -1 makes the first build fill it.
int s_history_gen = -1;
// Set through vesk_gui_sidebar_set_compare; while it is NULL, Compare does nothing.
void (*s_compare_toggle)(K_GUI_CTX *ctx) = NULL;
constexpr const char *GONE = "That history entry is gone; select another";

// Reports the collection's generation together with the collection; with no app, the results are
// NULL and 0.
VESK_COLLECTION *_current(VESK_APP *app, int *gen)
{
    if (gen)
        *gen = app ? app->collection_gen : 0;
    return app ? app->collection : NULL;
}

/* Loads a collection request into the editor, bound for Ctrl+S, its URL expanded from the stored template. */
void _picked(VESK_GUI_FOLDER_TREE *, VESK_APP *app, void *node, int is_folder)
{
    if (is_folder || !app)
        return;
    VESK_REQUEST *request = (VESK_REQUEST *)node;
    // The request is bound before its fields are copied; if the bind leaves no active request,
    // nothing is loaded.
    vesk_app_bind_request(app, request);
    if (!app->active_request)
        return;
    vesk_app_clear_response(app);
    vesk_request_copy_fields(app->active_request, request);
    // The URL that the copy brought in is dropped and rebuilt from the stored template.
    free_kstr(&app->active_request->url);
    if (request->url && request->url->data) {
        const char *tmpl = request->url->data;
        vesk_app_set_url_template(app, tmpl);
        HASH_TABLE *vars = vesk_app_template_vars(app);
        K_STR *url = vars ? k_str_template_expand(tmpl, vars) : NULL;
        // An expansion that comes out empty is dropped, so the raw template text is put into the
        // editor instead.
        if (url && (!url->data || !url->data[0]))
            free_kstr(&url);
        app->active_request->url = url ? url : char_to_kstr(tmpl);
        if (vars)
            destroy_ht(&vars);
    }
    app->editor_reload = 1;
}

/* A folder edit writes a file-backed collection at once. */
void _edited(VESK_GUI_FOLDER_TREE *, VESK_APP *app)
{
    VESK_COLLECTION *c = app ? app->collection : NULL;
    // A collection with no path has no file, so folder edits stay in memory.
    if (!c || !c->path)
        return;
    // Only a negative result is reported here; vesk_gui_sidebar_save_collection already reports a
    // positive one itself.
    if (vesk_gui_sidebar_save_collection(app) < 0) {
        k_log(ERR, "sidebar: failed to save collection %s", c->path);
        vesk_gui_main_set_status(app->gui, "Could not write the collection file");
    }
}

/* Before every action: a file changed elsewhere is read again first, so the action works on what it holds. */
void _refresh(VESK_GUI_FOLDER_TREE *, VESK_APP *app)
{
    vesk_app_follow_collection(app);
}

const VESK_GUI_FOLDER_TREE_OPS s_ops = {
    _current,
    _picked,
    _edited,
    "Load or create a collection first",
    "Select a folder first",
    "Edit the request's URL or method in the main editor",
    1,
    _refresh,
};

// Each split callback stores its ratio in the configuration and lays the main window out again;
// without a GUI context, nothing changes.
void _on_split_v(int, float ratio, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!app || !app->gui)
        return;
    app->config.split_ratio_v = ratio;
    vesk_gui_main_relayout(app->gui, app, 0);
}

void _on_split_left(int, float ratio, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!app || !app->gui)
        return;
    app->config.split_ratio_left = ratio;
    vesk_gui_main_relayout(app->gui, app, 0);
}

void _on_folder_button(int id, void *user)
{
    vesk_gui_folder_tree_click(&s_tree, s_buttons, id, (VESK_APP *)user);
}

// Walks the list to the index-th entry, returning NULL past the end; the caller holds the mutex,
// since the entries belong to the shared history.
VESK_HISTORY_ENTRY *_entry_at(LIST *history, int index)
{
    int i = 0;
    list_foreach(n, history)
    {
        if (i++ == index)
            return (VESK_HISTORY_ENTRY *)n->ptr;
    }
    return NULL;
}

/* Puts a history run back into the editor: the snapshot as sent (its URL not expanded again), else the method
 * and URL alone. */
void _restore_snapshot(VESK_APP *app, const VESK_HISTORY_ENTRY *entry)
{
    VESK_REQUEST *req = app->active_request;
    // The snapshot's URL is copied as it was sent. Without a snapshot, the method falls back to
    // GET, and the URL stays empty if the entry has none.
    if (entry->request_snapshot) {
        vesk_request_copy_fields(req, entry->request_snapshot);
        free_kstr(&req->url);
        const K_STR *url = entry->request_snapshot->url;
        if (url && url->data)
            req->url = char_to_kstr(url->data);
        return;
    }
    free(req->method);
    req->method = strdup(entry->method ? entry->method : "GET");
    free_kstr(&req->url);
    if (entry->url)
        req->url = char_to_kstr(entry->url);
}

// The index is a listbox row, which matches the list order because _rebuild_history adds one row
// per entry in that order.
void _on_history_select(int, int index, int, void *)
{
    VESK_APP *app = s_app;
    if (!app || index < 0)
        return;
    char *result_id = NULL;
    pthread_mutex_lock(&app->mutex);
    VESK_HISTORY_ENTRY *entry = app->history ? _entry_at(app->history, index) : NULL;
    if (entry && app->active_request) {
        s_history_selected = entry->id;
        // Unbinding means Ctrl+S no longer writes over a collection request, and the URL template
        // is cleared along with it.
        vesk_app_bind_request(app, NULL);
        vesk_app_set_url_template(app, NULL);
        _restore_snapshot(app, entry);
        if (entry->result_id && entry->result_id[0])
            result_id = strdup(entry->result_id);
        app->editor_reload = 1;
    }
    pthread_mutex_unlock(&app->mutex);
    // The response is cleared even when no entry matched the row.
    vesk_app_clear_response(app);
    if (result_id) {
        if (vesk_app_open_result(app, result_id) != 0)
            vesk_gui_main_set_status(app->gui, "That run's stored response is no longer available");
        free(result_id);
    }
}

void _on_compare_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (app && app->gui && s_compare_toggle)
        s_compare_toggle(app->gui);
}

// Runs after the confirmation, by which time the entry may already be gone; a nonzero result from
// the removal shows GONE. The selection is dropped either way.
int _do_history_remove(VESK_APP *app)
{
    const uint64_t id = s_history_selected;
    s_history_selected = 0;
    if (id && vesk_app_history_remove(app, id) != 0)
        vesk_gui_main_set_status(app->gui, GONE);
    return 0;
}

int _do_history_clear(VESK_APP *app)
{
    s_history_selected = 0;
    vesk_app_history_clear(app);
    return 0;
}

void _on_clear_line_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!app || !app->gui)
        return;
    // Build disables this button when nothing is selected; this check covers a click that comes
    // anyway.
    if (!s_history_selected) {
        vesk_gui_main_set_status(app->gui, "Select a history entry first");
        return;
    }
    // The question is formatted under the mutex because e points into the shared history. Not
    // finding the entry means it was removed after it was selected.
    char question[320];
    bool found = false;
    pthread_mutex_lock(&app->mutex);
    if (const VESK_HISTORY_ENTRY *e = vesk_app_history_find(app, s_history_selected)) {
        snprintf(question, sizeof(question), "Remove history entry '%d %s %s'?", e->status_code,
                 e->method ? e->method : "?", e->url ? e->url : "");
        found = true;
    }
    pthread_mutex_unlock(&app->mutex);
    if (!found) {
        s_history_selected = 0;
        vesk_gui_main_set_status(app->gui, GONE);
        return;
    }
    vesk_gui_confirm_show(app->gui, question, _do_history_remove, app);
}

void _on_clear_all_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!app || !app->gui)
        return;
    pthread_mutex_lock(&app->mutex);
    // Read under the lock; 3 entries, for example, ask "Clear all 3 history entry(ies)?".
    const int count = app->history ? (int)app->history->nb_items : 0;
    pthread_mutex_unlock(&app->mutex);
    if (count == 0) {
        vesk_gui_main_set_status(app->gui, "History is already empty");
        return;
    }
    char question[192];
    snprintf(question, sizeof(question), "Clear all %d history entry(ies)? This cannot be undone.", count);
    vesk_gui_confirm_show(app->gui, question, _do_history_clear, app);
}

// Counts the rows that fit in the listbox's height, using 20 when the item height is 1 or less.
// For example, a height of 200 with 20-pixel items gives 10 rows; the result is never below 1.
int _history_visible_rows(K_GUI_CTX *ctx)
{
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, s_history);
    if (!w || w->kind != K_GUI_KIND_LISTBOX || !w->data)
        return 1;
    float item_h = ((K_GUI_LISTBOX_DATA *)w->data)->item_height;
    if (item_h <= 1.0f)
        item_h = 20.0f;
    const int rows = (int)(w->h / item_h);
    return rows < 1 ? 1 : rows;
}

/* Refills the list from the history (the caller holds the state's mutex). */
void _rebuild_history(K_GUI_CTX *ctx, VESK_APP *app)
{
    const int first = k_gui_listbox_get_scroll(ctx, s_history);
    const int old_count = k_gui_listbox_get_count(ctx, s_history);
    const float scroll_x = k_gui_listbox_get_scroll_x(ctx, s_history);
    const int visible = _history_visible_rows(ctx);
    // Tells whether the view showed the last rows. For example, with 30 rows, 10 visible and the
    // first shown at 20, it is at the end, so the refilled list scrolls to its new end. Otherwise
    // the old first row is kept.
    const bool at_end = old_count <= visible || first >= old_count - visible;
    k_gui_listbox_clear(ctx, s_history);
    int index = 0, selected = -1;
    list_foreach(n, app->history)
    {
        const VESK_HISTORY_ENTRY *e = (const VESK_HISTORY_ENTRY *)n->ptr;
        char row[256];
        snprintf(row, sizeof(row), "%d %s %s", e->status_code, e->method ? e->method : "?", e->url ? e->url : "");
        k_gui_listbox_add_item(ctx, s_history, row);
        if (s_history_selected && e->id == s_history_selected)
            selected = index;
        index++;
    }
    // The selection is found again by id; if that entry is gone, the selection is dropped.
    if (selected >= 0)
        k_gui_listbox_set_selected(ctx, s_history, selected, 1);
    else
        s_history_selected = 0;
    k_gui_listbox_set_scroll(ctx, s_history, at_end ? index : first);
    k_gui_listbox_set_scroll_x(ctx, s_history, scroll_x);
    s_history_gen = app->history_gen;
}

void _first_build(K_GUI_CTX *ctx, VESK_APP *app, int win)
{
    // These are the sizes used when the window is not found.
    float ww = 284.0f, wh = 700.0f;
    K_GUI_WINDOW *window = k_gui_get_window(ctx, win);
    if (window) {
        ww = window->w;
        wh = window->h;
    }
    s_split_v = k_gui_add_splitpane(ctx, win, 0, 0, ww, wh, 0, app->config.split_ratio_v, _on_split_v, app);
    s_split_left = k_gui_add_splitpane(ctx, win, 0, 0, ww, wh, 1, app->config.split_ratio_left, _on_split_left, app);
    s_label_collection = k_gui_add_label(ctx, win, "Collection", 8, 4, 260, 20, K_GUI_ALIGN_LEFT);
    vesk_gui_folder_tree_create(&s_tree, &s_ops, ctx, win, 4, 28, 268, 236,
                                "Requests in the active collection. Click a request to load it into the editor; a "
                                "folder groups the requests under it");
    s_buttons[0] = vesk_gui_tip_button(ctx, win, "+ Folder", 4, 272, 132, 28, _on_folder_button, app,
                           "Create a folder at the top level of the collection");
    s_buttons[1] = vesk_gui_tip_button(ctx, win, "+ Subfolder", 140, 272, 132, 28, _on_folder_button, app,
                           "Create a folder inside the selected one");
    s_buttons[2] = vesk_gui_tip_button(ctx, win, "Rename", 4, 304, 132, 28, _on_folder_button, app,
                           "Rename the selected folder. A request has no name of its own: its line is its method and "
                           "URL, changed in the main editor");
    s_buttons[3] = vesk_gui_tip_button(ctx, win, "Delete", 140, 304, 132, 28, _on_folder_button, app,
                           "Delete the selected folder or request, after a confirmation naming it");
    s_label_history = k_gui_add_label(ctx, win, "History", 8, 336, 260, 20, K_GUI_ALIGN_LEFT);
    s_history = k_gui_add_listbox(ctx, win, 4, 360, 268, wh - 404, K_GUI_LISTBOX_SELECT_SINGLE, _on_history_select,
                                  app);
    // This places the buttons 4 pixels under the listbox; for wh 700, the list is 296 high and the
    // buttons sit at y 660.
    const float by = 360 + (wh - 404) + 4;
    s_compare = vesk_gui_tip_button(ctx, win, "Compare", 4, by, 88, 28, _on_compare_click, app,
                        "Browse stored responses and compare two runs");
    s_clear_line = vesk_gui_tip_button(ctx, win, "Clear Line", 96, by, 88, 28, _on_clear_line_click, app,
                           "Remove the selected history entry");
    s_clear_all = vesk_gui_tip_button(ctx, win, "Clear All", 188, by, 88, 28, _on_clear_all_click, app,
                          "Remove every history entry");
    k_gui_widget_set_tooltip(ctx, s_label_collection, "The collection picked in the toolbar. Its base URL and "
                                                      "variables are expanded in the request being edited");
    k_gui_widget_set_tooltip(ctx, s_history, "Requests already sent, newest last. Click one to load it back into "
                                             "the editor together with its stored response");
    k_gui_widget_set_tooltip(ctx, s_label_history, "Every request that ran, capped by the history limit in the "
                                                   "Settings tab");
    k_gui_widget_set_tooltip(ctx, s_split_v, "Drag to resize the sidebar");
    k_gui_widget_set_tooltip(ctx, s_split_left, "Drag to share the height between the collection and the history");
    s_built = 1;
    // These first positions are only provisional; relayout replaces them with ones taken from the
    // layout.
    vesk_gui_main_relayout(ctx, app, 1);
}

} // namespace

void vesk_gui_sidebar_build(K_GUI_CTX *ctx, VESK_APP *app, int window_id)
{
    if (!ctx || !app)
        return;
    s_app = app;
    if (!s_built)
        _first_build(ctx, app, window_id);
    vesk_gui_folder_tree_sync(&s_tree, app);
    pthread_mutex_lock(&app->mutex);
    // The list is refilled only when the history's generation has moved, under the mutex because
    // the refill reads app->history.
    if (s_history >= 0 && app->history_gen != s_history_gen)
        _rebuild_history(ctx, app);
    pthread_mutex_unlock(&app->mutex);
    // Clear Line is enabled only while an entry is selected.
    k_gui_widget_set_enabled(ctx, s_clear_line, s_history_selected != 0);
}

void vesk_gui_sidebar_layout(K_GUI_CTX *ctx, const VESK_GUI_LAYOUT *l)
{
    if (!ctx || !l || !s_built)
        return;
    // For example, a sidebar_inner_w of 284 gives cw 276, half-width buttons of 136 and
    // third-width buttons of about 89.3.
    const float cw = l->sidebar_inner_w - 8, bw = (cw - 4) / 2, tw = (cw - 8) / 3;
    // S is the y of the divide between collection and history: the tree and folder buttons go
    // above it, and the history below.
    const float S = l->split_left, B = l->sidebar.h;
    float lo, hi;
    const float total_w = l->sidebar.w + l->main.w;
    // The vertical splitpane spans both the sidebar and the main area.
    k_gui_widget_set_rect(ctx, s_split_v, 0, 0, total_w, B);
    k_gui_splitpane_set_ratio(ctx, s_split_v, l->ratio_v);
    vesk_gui_layout_split_v_limits(total_w, &lo, &hi);
    k_gui_splitpane_set_limits(ctx, s_split_v, lo, hi);
    k_gui_widget_set_rect(ctx, s_split_left, 0, 0, l->sidebar_inner_w, B);
    k_gui_splitpane_set_ratio(ctx, s_split_left, l->ratio_left);
    vesk_gui_layout_split_left_limits(B, &lo, &hi);
    k_gui_splitpane_set_limits(ctx, s_split_left, lo, hi);
    k_gui_widget_set_rect(ctx, s_label_collection, 8, 4, cw - 8, 20);
    if (s_tree.tree)
        k_gui_widget_set_rect(ctx, s_tree.tree->listbox_id, 4, 28, cw, S - 104 > 28 ? S - 104 : 28);
    k_gui_widget_set_rect(ctx, s_buttons[0], 4, S - 72, bw, 28);
    k_gui_widget_set_rect(ctx, s_buttons[1], bw + 8, S - 72, bw, 28);
    k_gui_widget_set_rect(ctx, s_buttons[2], 4, S - 40, bw, 28);
    k_gui_widget_set_rect(ctx, s_buttons[3], bw + 8, S - 40, bw, 28);
    k_gui_widget_set_rect(ctx, s_label_history, 8, S + 12, cw - 8, 20);
    // This is the history's height between its top at S+36 and a 4-pixel gap above the bottom row;
    // for B 800 and S 400, it is 324.
    const float hh = B - 36 - 4 - (S + 36);
    k_gui_widget_set_rect(ctx, s_history, 4, S + 36, cw, hh > 28 ? hh : 28);
    k_gui_widget_set_rect(ctx, s_compare, 4, B - 36, tw, 28);
    k_gui_widget_set_rect(ctx, s_clear_line, tw + 8, B - 36, tw, 28);
    k_gui_widget_set_rect(ctx, s_clear_all, 2 * tw + 12, B - 36, tw, 28);
}

void vesk_gui_sidebar_invalidate_tree(void)
{
    vesk_gui_folder_tree_invalidate(&s_tree);
}

int vesk_gui_sidebar_save_collection(VESK_APP *app)
{
    // Results: 0 means written and staged through vesk_app_git_auto_stage; a positive
    // VESK_FILE_LOOK is shown as a status here; a negative value is returned for the caller to
    // report.
    if (!app || !app->collection || !app->collection->path)
        return -1;
    /* A file read again frees the collection with its path. */
    char *path = strdup(app->collection->path);
    if (!path)
        return -1;
    const int rc = vesk_app_save_collection(app);
    if (rc == 0)
        vesk_app_git_auto_stage(app, path);
    else if (rc > 0)
        vesk_gui_status_not_written(app, path, (VESK_FILE_LOOK)rc);
    free(path);
    return rc;
}

void vesk_gui_sidebar_post_draw(K_GUI_CTX *)
{
}

void vesk_gui_sidebar_set_compare(void (*toggle)(K_GUI_CTX *ctx))
{
    s_compare_toggle = toggle;
}

int vesk_gui_sidebar_widget(int which)
{
    // Index order: 0 to 3 are the folder buttons, 4 is the history, 5 Compare, 6 Clear Line, 7
    // Clear All, and 8 and 9 the splitpanes.
    const int ids[] = {s_buttons[0], s_buttons[1], s_buttons[2], s_buttons[3], s_history,
                       s_compare,    s_clear_line, s_clear_all, s_split_v,    s_split_left};
    return vesk_gui_id_at(ids, which);
}

VESK_GUI_FOLDER_TREE *vesk_gui_sidebar_tree(void)
{
    // NULL until the first build.
    return s_built ? &s_tree : NULL;
}

uint64_t vesk_gui_sidebar_history_selected(void)
{
    return s_history_selected;
}

void vesk_gui_sidebar_forget(void)
{
    // Resets all widget ids and the history state as well, so the next build creates the widgets
    // again and refills the list.
    vesk_gui_folder_tree_forget(&s_tree);
    s_app = NULL;
    s_built = 0;
    s_split_v = s_split_left = s_label_collection = s_label_history = -1;
    for (int &b : s_buttons)
        b = -1;
    s_history = s_compare = s_clear_line = s_clear_all = -1;
    s_history_selected = 0;
    s_history_gen = -1;
}
