/*
 * Shows a collection's folders and requests in a tree widget and runs four actions on it: add
 * folder, add subfolder, rename and delete. The owner's ops supply the collection with a
 * generation, an optional refresh, a notice that an edit needs persisting, and status texts. Each
 * action first enters, refreshing and syncing so that node indexes and stored pointers belong to
 * the current collection. Questions go through the shared Input and Confirm popups, and the asking
 * tree and its operand are kept until the answer. When a sync finds the collection replaced,
 * pending operands are dropped and pending_lost tells the answering callback to report that
 * nothing was done.
 */
#include "vesk_gui_folder_tree.h"

#include <stdio.h>
#include <string.h>

#include "k_common.h"
#include "k_platform_dialog.h"
#include "k_log.h"
#include "vesk_gui_confirm.h"
#include "vesk_gui_input.h"
#include "vesk_gui_main.h"
#include "vesk_paths.h"

namespace {

/* The records whose Input and Confirm popups are open: a second show replaces the popup's callback, so the last
 * asker is the one answered. */
VESK_GUI_FOLDER_TREE *s_input_owner = NULL;
VESK_GUI_FOLDER_TREE *s_confirm_owner = NULL;

VESK_COLLECTION *_collection(VESK_GUI_FOLDER_TREE *ft, VESK_APP *app, int *gen)
{
    int g = 0;
    // Without a collection op the tree shows no collection, with generation 0.
    VESK_COLLECTION *c = ft->ops && ft->ops->collection ? ft->ops->collection(app, &g) : NULL;
    if (gen)
        *gen = g;
    return c;
}

/* The start of every action: the owner's refresh, then the sync. 1 when the nodes were rebuilt (the collection
 * was replaced), so that a node index taken before means nothing now. */
int _enter(VESK_GUI_FOLDER_TREE *ft, VESK_APP *app)
{
    if (app)
        ft->app = app;
    const VESK_COLLECTION *shown = ft->shown;
    const int shown_gen = ft->shown_gen;
    if (ft->ops->refresh)
        ft->ops->refresh(ft, ft->app);
    const int rebuilt = vesk_gui_folder_tree_sync(ft, ft->app);
    // The refresh may sync on its own, so the shown collection and generation are also compared
    // with those from before it.
    return rebuilt || ft->shown != shown || ft->shown_gen != shown_gen;
}

void _on_select(int node, void *user)
{
    VESK_GUI_FOLDER_TREE *ft = (VESK_GUI_FOLDER_TREE *)user;
    if (!ft || !ft->tree || !ft->app)
        return;
    /* A node built from a collection that has been replaced since points at freed memory: rebuild first. */
    if (_enter(ft, ft->app) || node < 0 || node >= ft->tree->count)
        return;
    ft->selected = ft->tree->nodes[node].user_data;
    // is_folder only covers the first K_GUI_TREE_MAX_NODES nodes; any node past them counts as a
    // request.
    ft->selected_is_folder = node < K_GUI_TREE_MAX_NODES ? ft->is_folder[node] : 0;
    if (ft->ops->picked && ft->selected)
        ft->ops->picked(ft, ft->app, ft->selected, ft->selected_is_folder);
}

void _add_folder_nodes(VESK_GUI_FOLDER_TREE *ft, VESK_COLLECTION *c, VESK_FOLDER *folder, int parent, int depth)
{
    // Top-level folders have depth 0, so MAX_DEPTH + 1 levels are shown; deeper folders are left
    // out along with their contents.
    if (!folder || depth > VESK_GUI_FOLDER_TREE_MAX_DEPTH)
        return;
    const int node = k_gui_tree_add(ft->tree, vesk_gui_folder_label(c, folder, "Folder"), parent, folder);
    // A folder the tree cannot take drops its requests and subfolders too.
    if (node < 0)
        return;
    ft->is_folder[node] = 1;
    // Under each folder, requests come before subfolders.
    list_foreach(n, folder->requests)
    {
        char label[VESK_GUI_FOLDER_TREE_LABEL_MAX];
        vesk_gui_request_row_label((const VESK_REQUEST *)n->ptr, label, sizeof(label));
        const int r = k_gui_tree_add(ft->tree, label, node, n->ptr);
        if (r >= 0)
            ft->is_folder[r] = 0;
    }
    list_foreach(n, folder->subfolders)
        _add_folder_nodes(ft, c, (VESK_FOLDER *)n->ptr, node, depth + 1);
}

void _status(VESK_GUI_FOLDER_TREE *ft, const char *text)
{
    if (text && ft->app)
        vesk_gui_main_set_status(ft->app->gui, text);
}

/* The collection's edit is done: the owner persists it, the tree shows it with `node` selected. */
void _after_edit(VESK_GUI_FOLDER_TREE *ft, VESK_APP *app, void *node)
{
    int gen = 0;
    const VESK_COLLECTION *edited = _collection(ft, app, &gen);
    const int edited_gen = gen;
    if (ft->ops->edited)
        ft->ops->edited(ft, app);
    VESK_COLLECTION *now = _collection(ft, app, &gen);
    /* The owner put another copy in place while persisting the edit: node belongs to the one gone. */
    if (now != edited || gen != edited_gen) {
        vesk_gui_folder_tree_sync(ft, app);
        return;
    }
    // Same collection: shown is updated here, so no sync runs and the rebuild can select the new
    // or renamed node.
    ft->shown = now;
    ft->shown_gen = gen;
    vesk_gui_folder_tree_rebuild_select(ft, node);
}

/* A popup answered after its operand was dropped: nothing is done, and the user is told why. */
void _operand_gone(VESK_GUI_FOLDER_TREE *ft)
{
    // Reports only when a sync dropped the operand; an operand missing for any other reason passes
    // silently.
    if (ft->pending_lost)
        _status(ft, "The collection changed in the meantime; nothing was done, make the change again");
    ft->pending_lost = 0;
}

/* Takes an Input answer: the owner, after checking its collection is still the one the question was about. */
VESK_GUI_FOLDER_TREE *_take_owner(VESK_GUI_FOLDER_TREE **owner, VESK_APP *app)
{
    VESK_GUI_FOLDER_TREE *ft = *owner;
    *owner = NULL;
    if (!ft)
        return NULL;
    /* A collection replaced while the popup was open drops the operands (sync clears them). */
    _enter(ft, app);
    return ft;
}

bool _folder_present(VESK_COLLECTION *c, VESK_FOLDER *folder)
{
    return c && folder && vesk_collection_find_folder_list(c, folder) != NULL;
}

int _on_new_folder_name(const char *text, VESK_APP *app)
{
    VESK_GUI_FOLDER_TREE *ft = _take_owner(&s_input_owner, app);
    if (!ft || !text || !*text)
        return 0;
    VESK_COLLECTION *c = _collection(ft, app, NULL);
    if (!c)
        return 0;
    // A new top-level folder is checked against the collection's top-level names only.
    if (vesk_folder_list_has_name(c->folders, text, NULL)) {
        _status(ft, "Name already used in this folder");
        return 0;
    }
    VESK_FOLDER *folder = vesk_collection_add_folder(c, text);
    if (folder)
        _after_edit(ft, app, folder);
    return 0;
}

int _on_new_subfolder_name(const char *text, VESK_APP *app)
{
    VESK_GUI_FOLDER_TREE *ft = _take_owner(&s_input_owner, app);
    if (!ft)
        return 0;
    VESK_FOLDER *parent = ft->pending_parent;
    ft->pending_parent = NULL;
    VESK_COLLECTION *c = _collection(ft, app, NULL);
    // A NULL parent was dropped by a sync. A parent that is no longer found in the collection also
    // ends the answer below, with no message.
    if (!parent)
        _operand_gone(ft);
    if (!_folder_present(c, parent) || !text || !*text)
        return 0;
    if (vesk_folder_list_has_name(parent->subfolders, text, NULL)) {
        _status(ft, "Name already used in this folder");
        return 0;
    }
    VESK_FOLDER *folder = vesk_folder_add_subfolder(parent, text);
    if (folder)
        _after_edit(ft, app, folder);
    return 0;
}

int _on_rename_folder(const char *text, VESK_APP *app)
{
    VESK_GUI_FOLDER_TREE *ft = _take_owner(&s_input_owner, app);
    if (!ft)
        return 0;
    VESK_FOLDER *folder = ft->pending_rename;
    ft->pending_rename = NULL;
    VESK_COLLECTION *c = _collection(ft, app, NULL);
    if (!folder)
        _operand_gone(ft);
    if (!_folder_present(c, folder) || !text || !*text)
        return 0;
    /* The proposed text is the display name: confirming it unchanged (a "default" folder shown under the
     * collection's name) is no rename. */
    if ((folder->name && strcmp(text, folder->name) == 0) || strcmp(text, vesk_gui_folder_label(c, folder, "")) == 0)
        return 0;
    // The folder itself is excluded from the name check.
    if (vesk_folder_list_has_name(vesk_collection_find_folder_list(c, folder), text, folder)) {
        char msg[192];
        snprintf(msg, sizeof(msg), "Name '%s' already used in this folder", text);
        _status(ft, msg);
        return 0;
    }
    if (vesk_folder_rename(folder, text) == 0)
        _after_edit(ft, app, folder);
    return 0;
}

int _do_delete_node(VESK_APP *app)
{
    VESK_GUI_FOLDER_TREE *ft = _take_owner(&s_confirm_owner, app);
    if (!ft)
        return 0;
    void *node = ft->pending_delete;
    const int is_folder = ft->pending_delete_is_folder;
    ft->pending_delete = NULL;
    VESK_COLLECTION *c = _collection(ft, app, NULL);
    if (!node)
        _operand_gone(ft);
    if (!c || !node)
        return 0;
    bool removed = false;
    if (is_folder) {
        removed = vesk_collection_delete_folder(c, (VESK_FOLDER *)node) == 0;
    } else {
        VESK_FOLDER *folder = NULL;
        int index = -1;
        // A request is deleted by its folder and index, looked up in the current collection.
        if (vesk_collection_find_request(c, (VESK_REQUEST *)node, &folder, &index) == 0)
            removed = vesk_folder_delete_request(folder, index) == 0;
    }
    if (!removed)
        return 0;
    ft->selected = NULL;
    ft->selected_is_folder = 0;
    // Nothing to select after a delete; the rebuild keeps whatever the tree then shows selected.
    _after_edit(ft, app, NULL);
    return 0;
}

} // namespace

int vesk_gui_folder_tree_create(VESK_GUI_FOLDER_TREE *ft, const VESK_GUI_FOLDER_TREE_OPS *ops, K_GUI_CTX *ctx,
                                int window_id, float x, float y, float w, float h, const char *tooltip)
{
    if (!ft || !ops || !ctx)
        return -1;
    memset(ft, 0, sizeof(*ft));
    ft->ops = ops;
    // -1 makes the first sync rebuild even with no collection: a NULL collection with generation 0
    // matches shown but not shown_gen.
    ft->shown_gen = -1;
    ft->tree = k_gui_tree_create(ctx, window_id, x, y, w, h, _on_select, ft);
    if (!ft->tree)
        return -1;
    if (tooltip)
        k_gui_widget_set_tooltip(ctx, ft->tree->listbox_id, tooltip);
    return 0;
}

int vesk_gui_folder_tree_sync(VESK_GUI_FOLDER_TREE *ft, VESK_APP *app)
{
    if (!ft || !ft->tree)
        return 0;
    if (app)
        ft->app = app;
    int gen = 0;
    VESK_COLLECTION *c = _collection(ft, ft->app, &gen);
    if (c == ft->shown && gen == ft->shown_gen)
        return 0;
    // Past the early return either the pointer or the generation differs, so every rebuild made
    // here drops the selection and the pending operands.
    const bool replaced = c != ft->shown || ft->shown_gen < 0 || gen != ft->shown_gen;
    if (replaced)
        vesk_gui_folder_tree_forget_selection(ft);
    ft->shown = c;
    ft->shown_gen = gen;
    vesk_gui_folder_tree_rebuild(ft);
    return 1;
}

void vesk_gui_folder_tree_forget(VESK_GUI_FOLDER_TREE *ft)
{
    if (!ft)
        return;
    if (ft->tree)
        ft->tree->ctx = NULL;
    k_gui_tree_destroy(&ft->tree);
    // A popup answered after forget then finds no owner and does nothing.
    if (s_input_owner == ft)
        s_input_owner = NULL;
    if (s_confirm_owner == ft)
        s_confirm_owner = NULL;
    memset(ft, 0, sizeof(*ft));
}

void vesk_gui_folder_tree_forget_selection(VESK_GUI_FOLDER_TREE *ft)
{
    if (!ft)
        return;
    // pending_lost is set only when an operand was actually waiting, so the answer can say why
    // nothing happened.
    if (ft->pending_parent || ft->pending_rename || ft->pending_delete)
        ft->pending_lost = 1;
    ft->selected = NULL;
    ft->selected_is_folder = 0;
    ft->pending_parent = NULL;
    ft->pending_rename = NULL;
    ft->pending_delete = NULL;
    ft->pending_delete_is_folder = 0;
}

void vesk_gui_folder_tree_rebuild(VESK_GUI_FOLDER_TREE *ft)
{
    if (!ft || !ft->tree)
        return;
    K_GUI_TREE_STATE view;
    memset(&view, 0, sizeof(view));
    // keep_view_once lasts for one rebuild only.
    const bool keep_view = ft->ops->keep_view || ft->keep_view_once;
    ft->keep_view_once = 0;
    // The tree's view state is saved before clearing, when asked for, and restored once the new
    // nodes exist.
    const bool keep = keep_view && k_gui_tree_save_state(ft->tree, &view) == 0;
    k_gui_tree_clear(ft->tree);
    // is_folder is indexed by node, so it is cleared along with the nodes.
    memset(ft->is_folder, 0, sizeof(ft->is_folder));
    VESK_COLLECTION *c = ft->shown;
    if (c)
        list_foreach(n, c->folders)
            _add_folder_nodes(ft, c, (VESK_FOLDER *)n->ptr, -1, 0);
    if (keep) {
        k_gui_tree_restore_state(ft->tree, &view);
        k_gui_tree_free_state(&view);
    }
    /* The selection is what the tree shows selected now: re-found by path, or none. */
    const int sel = k_gui_tree_get_selected(ft->tree);
    if (sel >= 0 && sel < ft->tree->count) {
        ft->selected = ft->tree->nodes[sel].user_data;
        ft->selected_is_folder = ft->is_folder[sel];
    } else {
        ft->selected = NULL;
        ft->selected_is_folder = 0;
    }
}

void vesk_gui_folder_tree_rebuild_select(VESK_GUI_FOLDER_TREE *ft, void *node)
{
    if (!ft || !ft->tree)
        return;
    vesk_gui_folder_tree_rebuild(ft);
    if (!node)
        return;
    // A node that is not found leaves the selection rebuild chose.
    const int index = k_gui_tree_find_by_data(ft->tree, node);
    if (index < 0)
        return;
    k_gui_tree_select(ft->tree, index);
    ft->selected = node;
    ft->selected_is_folder = ft->is_folder[index];
}

void vesk_gui_folder_tree_invalidate(VESK_GUI_FOLDER_TREE *ft)
{
    // The next sync then sees a mismatch with any non-negative generation and rebuilds.
    if (ft)
        ft->shown_gen = -1;
}

void vesk_gui_folder_tree_add_folder(VESK_GUI_FOLDER_TREE *ft, K_GUI_CTX *ctx, VESK_APP *app)
{
    if (!ft || !ctx || !app)
        return;
    _enter(ft, app);
    if (!_collection(ft, app, NULL)) {
        _status(ft, ft->ops->no_collection);
        return;
    }
    // The owner is set just before showing; a top-level folder needs no stored operand.
    s_input_owner = ft;
    vesk_gui_input_show(ctx, "New folder name:", "", _on_new_folder_name, app);
}

void vesk_gui_folder_tree_add_subfolder(VESK_GUI_FOLDER_TREE *ft, K_GUI_CTX *ctx, VESK_APP *app)
{
    if (!ft || !ctx || !app)
        return;
    _enter(ft, app);
    // The enter may have dropped the selection, which then reads as no parent.
    if (!ft->selected || !ft->selected_is_folder) {
        _status(ft, ft->ops->no_parent);
        return;
    }
    ft->pending_parent = (VESK_FOLDER *)ft->selected;
    ft->pending_lost = 0;
    s_input_owner = ft;
    vesk_gui_input_show(ctx, "New sub-folder name:", "", _on_new_subfolder_name, app);
}

void vesk_gui_folder_tree_rename(VESK_GUI_FOLDER_TREE *ft, K_GUI_CTX *ctx, VESK_APP *app)
{
    if (!ft || !ctx || !app)
        return;
    _enter(ft, app);
    if (!ft->selected) {
        _status(ft, "Select a folder to rename");
        return;
    }
    if (!ft->selected_is_folder) {
        _status(ft, ft->ops->rename_request);
        return;
    }
    VESK_FOLDER *folder = (VESK_FOLDER *)ft->selected;
    ft->pending_rename = folder;
    ft->pending_lost = 0;
    s_input_owner = ft;
    // The field starts with the display name, which the answer compares against to spot an
    // unchanged name.
    vesk_gui_input_show(ctx, "Rename folder:", vesk_gui_folder_label(_collection(ft, app, NULL), folder, ""),
                        _on_rename_folder, app);
}

void vesk_gui_folder_tree_delete(VESK_GUI_FOLDER_TREE *ft, K_GUI_CTX *ctx, VESK_APP *app)
{
    if (!ft || !ctx || !app)
        return;
    _enter(ft, app);
    if (!ft->selected) {
        _status(ft, "Select a folder or request to delete");
        return;
    }
    VESK_COLLECTION *c = _collection(ft, app, NULL);
    char question[256];
    if (ft->selected_is_folder) {
        int requests = 0, subfolders = 0;
        // Counts start at 0 here because vesk_gui_folder_count only adds. Example: a folder with 2
        // requests and one subfolder holding 3 gives "5 request(s) / 1 subfolder(s)".
        vesk_gui_folder_count((VESK_FOLDER *)ft->selected, &requests, &subfolders);
        snprintf(question, sizeof(question),
                 "Delete folder '%s' and its %d request(s) / %d subfolder(s)? This cannot be undone.",
                 vesk_gui_folder_label(c, (VESK_FOLDER *)ft->selected, "(unnamed)"), requests, subfolders);
    } else {
        vesk_gui_delete_request_question(c, (VESK_REQUEST *)ft->selected, question, sizeof(question));
    }
    // The operand is kept with its kind, since the answer may come after the selection has
    // changed.
    ft->pending_delete = ft->selected;
    ft->pending_delete_is_folder = ft->selected_is_folder;
    ft->pending_lost = 0;
    s_confirm_owner = ft;
    vesk_gui_confirm_show(ctx, question, _do_delete_node, app);
}

void vesk_gui_folder_count(const VESK_FOLDER *folder, int *requests, int *subfolders)
{
    if (!folder)
        return;
    // Adds to the counts rather than setting them. The folder itself is not counted among
    // subfolders, but every subfolder below it is, at any depth.
    if (requests && folder->requests)
        *requests += (int)folder->requests->nb_items;
    list_foreach(n, folder->subfolders)
    {
        if (subfolders)
            (*subfolders)++;
        vesk_gui_folder_count((const VESK_FOLDER *)n->ptr, requests, subfolders);
    }
}

const char *vesk_gui_folder_label(VESK_COLLECTION *collection, VESK_FOLDER *folder, const char *fallback)
{
    const char *name = folder ? vesk_collection_folder_display_name(collection, folder) : NULL;
    // An empty display name also gives the fallback.
    return name && *name ? name : fallback;
}

void vesk_gui_request_row_label(const VESK_REQUEST *request, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    // A request with no method and no URL reads "GET (no url)".
    const char *method = request && request->method && *request->method ? request->method : "GET";
    const char *url = request && request->url && request->url->data ? request->url->data : "(no url)";
    snprintf(out, size, "%s %s", method, url);
}

void vesk_gui_delete_request_question(VESK_COLLECTION *collection, VESK_REQUEST *request, char *out, size_t size)
{
    VESK_FOLDER *folder = NULL;
    // With folder still NULL after the lookup, the question names "(unknown)".
    vesk_collection_find_request(collection, request, &folder, NULL);
    snprintf(out, size, "Delete request '%s %s' from folder '%s'?",
             request && request->method && *request->method ? request->method : "?",
             request && request->url && request->url->data ? request->url->data : "(no url)",
             folder ? vesk_gui_folder_label(collection, folder, "(unnamed)") : "(unknown)");
}

const char *vesk_gui_file_part(const char *path)
{
    if (!path)
        return "";
    // '/' is searched first, and a backslash only when there is none: "a\b/c.json" and
    // "a\b\c.json" both give "c.json".
    const char *slash = strrchr(path, '/');
    if (slash)
        return slash + 1;
    const char *back = strrchr(path, '\\');
    return back ? back + 1 : path;
}

int vesk_gui_look_due(VESK_GUI_LOOK_TIMER *timer, VESK_APP *app)
{
    if (!timer || !app)
        return 0;
    const double now = k_gui_clock_now();
    // Due when the interval has passed or the collection generation moved since the last due call;
    // each due call rearms both.
    if (now < timer->next && app->collection_gen == timer->gen)
        return 0;
    timer->next = now + VESK_GUI_LOOK_INTERVAL;
    timer->gen = app->collection_gen;
    return 1;
}

void vesk_gui_look_reset(VESK_GUI_LOOK_TIMER *timer)
{
    if (!timer)
        return;
    timer->next = 0;
    // next 0 and gen -1 make the next check due at once for any clock reading of 0 or more.
    timer->gen = -1;
}

void vesk_gui_status_not_written(VESK_APP *app, const char *path, VESK_FILE_LOOK why)
{
    // Nothing is reported for VESK_FILE_SAME. VESK_FILE_CHANGED has its own text, and every other
    // value reports the file as missing or damaged.
    if (!app || why == VESK_FILE_SAME)
        return;
    char msg[320];
    if (why == VESK_FILE_CHANGED)
        snprintf(msg, sizeof(msg), "%s changed elsewhere and was read again; make the change again",
                 vesk_gui_file_part(path));
    else
        snprintf(msg, sizeof(msg), "%s is missing or damaged; nothing was written", vesk_gui_file_part(path));
    vesk_gui_main_set_status(app->gui, msg);
}

int vesk_gui_choose_file(VESK_APP *app, const char *title, const char *subfolder, int mode, char *out, size_t size)
{
    char initial[2048];
    // The dialog starts in the named subfolder of the data folder and filters for *.json.
    vesk_paths_data_join(initial, sizeof(initial), subfolder);
    return kp_choose_path(app ? app->display : NULL, initial, title, "*.json", mode, out, size);
}

void vesk_gui_folder_tree_click(VESK_GUI_FOLDER_TREE *ft, const int buttons[4], int id, VESK_APP *app)
{
    // A negative id matches no button.
    if (!ft || !app || !app->gui || id < 0)
        return;
    if (id == buttons[0])
        vesk_gui_folder_tree_add_folder(ft, app->gui, app);
    else if (id == buttons[1])
        vesk_gui_folder_tree_add_subfolder(ft, app->gui, app);
    else if (id == buttons[2])
        vesk_gui_folder_tree_rename(ft, app->gui, app);
    else if (id == buttons[3])
        vesk_gui_folder_tree_delete(ft, app->gui, app);
}

int vesk_gui_tip_button(K_GUI_CTX *ctx, int window_id, const char *label, float x, float y, float w, float h,
                        K_GUI_CLICK_CB on_click, VESK_APP *app, const char *tooltip)
{
    const int id = k_gui_add_button(ctx, window_id, label, x, y, w, h, K_GUI_SHAPE_ROUNDED, on_click, app);
    if (tooltip)
        k_gui_widget_set_tooltip(ctx, id, tooltip);
    return id;
}

void vesk_gui_file_buttons(K_GUI_CTX *ctx, int window_id, K_GUI_CLICK_CB on_click, VESK_APP *app,
                           const char *const tooltips[5], int ids[5])
{
    // One row of buttons 8 px apart at y 4: New ends at 68, Load starts at 76, and Delete ends at
    // 360.
    static const struct {
        const char *label;
        float x, w;
    } row[5] = {{"New", 8, 60}, {"Load", 76, 60}, {"Save", 144, 60}, {"Save As", 212, 72}, {"Delete", 292, 68}};
    for (int i = 0; i < 5; i++)
        ids[i] = vesk_gui_tip_button(ctx, window_id, row[i].label, row[i].x, 4, row[i].w, 26, on_click, app,
                                     tooltips[i]);
}

