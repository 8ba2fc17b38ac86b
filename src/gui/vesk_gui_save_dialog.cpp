#include "vesk_gui_save_dialog.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "k_log.h"
#include "vesk_gui_confirm.h"
#include "vesk_gui_input.h"
#include "vesk_gui_main.h"
#include "vesk_gui_sidebar.h"
#include "vesk_gui_theme.h"
#include "vesk_gui_tools.h"
#include "vesk_paths.h"
#include "vesk_request_json.h"

namespace {

VESK_APP *s_app = NULL;
int s_window = -1;
int s_built = 0;
int s_refresh = 0;
int s_combo = -1, s_name_label = -1, s_name = -1, s_save = -1, s_cancel = -1;
int s_folder_buttons[4] = {-1, -1, -1, -1};
int s_combo_seen = -1;
VESK_GUI_FOLDER_TREE s_tree;
VESK_COLLECTION *s_work = NULL;
/* Moves with every replacement of the working copy. */
int s_work_gen = 0;
/* Whether the working copy came from a file that could not be read, or that was deleted or damaged since (saving
 * over it is refused). */
int s_work_unreadable = 0;
/* What the working copy's file held when the copy was read; s_follows: the copy follows that file. */
VESK_FILE_STAMP s_stamp;
bool s_follows = false;
VESK_GUI_LOOK_TIMER s_look_timer = {0, -1};
/* The copy holds folder edits (or a request) not written yet. */
bool s_dirty = false;
/* The copy's generation when the Replace question was asked. */
int s_replace_gen = -1;
void (*s_flush)(VESK_APP *app) = NULL;

VESK_COLLECTION *_working(VESK_APP *, int *gen)
{
    if (gen)
        *gen = s_work_gen;
    return s_work;
}

void _update_save_label(K_GUI_CTX *ctx)
{
    const bool request = s_tree.selected && !s_tree.selected_is_folder;
    k_gui_button_set_label(ctx, s_save, request ? "Replace" : "Save");
}

void _picked(VESK_GUI_FOLDER_TREE *, VESK_APP *app, void *, int)
{
    if (app && app->gui)
        _update_save_label(app->gui);
}

void _edited(VESK_GUI_FOLDER_TREE *, VESK_APP *app)
{
    s_dirty = true;
    if (app && app->gui)
        _update_save_label(app->gui);
}

void _set_working(VESK_COLLECTION *c)
{
    vesk_collection_free(&s_work);
    s_work = c;
    s_work_gen++;
    s_follows = false;
    s_dirty = false;
}

/* Looks whether the file the copy came from still holds what was read (with `content` down to the bytes). One
 * changed elsewhere is read again into the copy, the tree keeping its open folders and selection by path; edits
 * made here and not written yet are dropped with a status message. One deleted or damaged is not written over.
 * true when the copy was replaced. */
bool _look(VESK_APP *app, bool content)
{
    if (!s_work || !s_follows || !s_work->path || !app || !app->gui)
        return false;
    const std::string path = s_work->path;
    VESK_FILE_STAMP stamp = s_stamp;
    VESK_COLLECTION *fresh = NULL;
    const VESK_FILE_LOOK look = vesk_collection_look(path.c_str(), content, &stamp, &fresh);
    if (look == VESK_FILE_SAME) {
        s_stamp = stamp;
        return false;
    }
    if (look == VESK_FILE_GONE) {
        s_follows = false;
        s_work_unreadable = 1;
        vesk_gui_status_not_written(app, path.c_str(), VESK_FILE_GONE);
        return false;
    }
    const bool dropped = s_dirty;
    s_tree.keep_view_once = 1;
    _set_working(fresh);
    s_stamp = stamp;
    s_follows = true;
    vesk_gui_folder_tree_sync(&s_tree, app);
    _update_save_label(app->gui);
    k_log(INFO, "save_request: %s changed elsewhere and was read again", path.c_str());
    if (dropped) {
        char msg[320];
        snprintf(msg, sizeof(msg),
                 "%s changed elsewhere and was read again; the edits made here were dropped, make them again",
                 vesk_gui_file_part(path.c_str()));
        vesk_gui_main_set_status(app->gui, msg);
    }
    return true;
}

void _refresh(VESK_GUI_FOLDER_TREE *, VESK_APP *app)
{
    _look(app, true);
}

const VESK_GUI_FOLDER_TREE_OPS s_ops = {
    _working, _picked, _edited, NULL, "Select a folder in the tree first",
    "Requests are renamed by editing URL/method in the main editor", 0, _refresh,
};

void _load_target_collection(K_GUI_CTX *ctx)
{
    VESK_APP *app = s_app;
    _set_working(NULL);
    s_work_unreadable = 0;
    const int sel = k_gui_combobox_get_selected(ctx, s_combo);
    if (app && sel >= 1 && sel <= app->collection_count) {
        s_work = vesk_collection_load_stamped(app->collection_paths[sel - 1], &s_stamp);
        s_follows = s_work != NULL;
        if (!s_work) {
            s_work = vesk_collection_new(app->collection_names[sel - 1] ? app->collection_names[sel - 1] : "");
            s_work_unreadable = 1;
        }
    } else {
        s_work = vesk_collection_new("");
    }
    s_work_gen++;
    vesk_gui_folder_tree_sync(&s_tree, app);
    _update_save_label(ctx);
}

/* A collection name becomes a file name: path separators, control characters and characters file systems
 * refuse become '_', leading dots and blanks are dropped, so the file stays inside "collections". */
void _sanitize_file_name(const char *name, char *out, size_t size)
{
    while (*name == '.' || *name == ' ')
        name++;
    size_t n = 0;
    for (; *name && n + 1 < size; name++) {
        const unsigned char c = (unsigned char)*name;
        out[n++] = (c < 32 || strchr("/\\:*?\"<>|", c)) ? '_' : (char)c;
    }
    out[n] = '\0';
}

/* The file to write; 0, or -1 with a status message. */
int _resolve_target_path(K_GUI_CTX *ctx, char *out, size_t size)
{
    VESK_APP *app = s_app;
    const int sel = k_gui_combobox_get_selected(ctx, s_combo);
    if (sel < 1) {
        const char *name = k_gui_textarea_get_text(ctx, s_name);
        char file[128];
        _sanitize_file_name(name ? name : "", file, sizeof(file));
        if (!name || !*name || !*file) {
            vesk_gui_main_set_status(ctx, "Enter a name for the new collection");
            return -1;
        }
        free(s_work->name);
        s_work->name = strdup(name);
        char dir[2048];
        vesk_paths_data_join(dir, sizeof(dir), "collections");
        if (mkdir(dir, 0755) != 0 && errno != EEXIST) {
            k_log(ERR, "save_request: cannot create %s", dir);
            return -1;
        }
        if ((size_t)snprintf(out, size, "%s/%s.json", dir, file) >= size)
            return -1;
        struct stat st;
        if (stat(out, &st) == 0) {
            char msg[256];
            snprintf(msg, sizeof(msg), "A collection file named '%s.json' already exists", file);
            vesk_gui_main_set_status(ctx, msg);
            return -1;
        }
        return 0;
    }
    if (s_work_unreadable) {
        vesk_gui_main_set_status(ctx, "That collection file cannot be read; it is left as it is");
        return -1;
    }
    /* The file the copy was read from: the list may have been scanned again since, moving the entries. */
    if (app && s_work->path && *s_work->path) {
        snprintf(out, size, "%s", s_work->path);
        return 0;
    }
    return -1;
}

VESK_REQUEST *_clone_active_request(VESK_APP *app)
{
    char *json = vesk_request_to_json_string(app->active_request);
    if (!json)
        return NULL;
    VESK_REQUEST *copy = vesk_request_from_json_string(json);
    free(json);
    if (!copy)
        return NULL;
    const char *url = vesk_app_url_to_save(app);
    if (url) {
        free_kstr(&copy->url);
        copy->url = char_to_kstr(url);
    }
    return copy;
}

/* Writes the working copy; 0, or -1 with the dialog left open. The file the copy follows is looked at first: one
 * changed elsewhere is read again instead (the caller's change is not made), one lost is left alone. */
int _finalise_save(VESK_APP *app, const char *path)
{
    K_GUI_CTX *ctx = app->gui;
    if (_look(app, true)) {
        vesk_gui_status_not_written(app, path, VESK_FILE_CHANGED);
        return -1;
    }
    if (s_work_unreadable) {
        vesk_gui_status_not_written(app, path, VESK_FILE_GONE);
        return -1;
    }
    if (vesk_collection_save(s_work, path) != 0) {
        k_log(ERR, "save_request: failed to save %s", path);
        vesk_gui_main_set_status(ctx, "Save failed");
        return -1;
    }
    k_log(NOTICE, "Request saved to %s", path);
    vesk_app_git_auto_stage(app, path);
    vesk_app_set_url_template(app, vesk_app_url_to_save(app));
    if (app->collection && app->collection->path && strcmp(app->collection->path, path) == 0 &&
        vesk_app_load_collection(app, path) != 0)
        vesk_app_set_collection(app, NULL);
    vesk_gui_main_refresh_lists(ctx, app);
    k_gui_close_window(ctx, s_window);
    return 0;
}

void _flush_editor(VESK_APP *app)
{
    if (s_flush)
        s_flush(app);
}

int _do_replace(VESK_APP *app)
{
    const int asked = s_replace_gen;
    s_replace_gen = -1;
    if (!app || !app->gui)
        return 0;
    _look(app, true);
    vesk_gui_folder_tree_sync(&s_tree, app);
    if (s_work && s_work_gen != asked) {
        /* The request asked about belongs to a copy gone since. */
        vesk_gui_status_not_written(app, s_work->path, VESK_FILE_CHANGED);
        return 0;
    }
    if (!s_work || !s_tree.selected || s_tree.selected_is_folder)
        return 0;
    VESK_REQUEST *old = (VESK_REQUEST *)s_tree.selected;
    VESK_FOLDER *folder = NULL;
    int index = -1;
    if (vesk_collection_find_request(s_work, old, &folder, &index) != 0)
        return 0;
    VESK_REQUEST *clone = _clone_active_request(app);
    if (!clone)
        return 0;
    if (vesk_folder_add_request(folder, clone) != 1) {
        vesk_request_free(&clone);
        return 0;
    }
    const int last = (int)folder->requests->nb_items - 1;
    vesk_folder_delete_request(folder, index);
    vesk_folder_move_request(folder, last - 1, folder, index);
    s_dirty = true;
    /* The old request is gone: the rows and the selection now name the clone. */
    vesk_gui_folder_tree_rebuild_select(&s_tree, clone);
    _update_save_label(app->gui);
    char path[512];
    if (_resolve_target_path(app->gui, path, sizeof(path)) == 0)
        _finalise_save(app, path);
    return 0;
}

void _on_save_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!app || !app->gui || !app->active_request)
        return;
    K_GUI_CTX *ctx = app->gui;
    _flush_editor(app);
    if (!s_work)
        return;
    /* What changed elsewhere is read in first. Without edits of the dialog's own, the destination is then the
     * selected folder of what the file holds (found again by its path), or none; edits made here were dropped,
     * and nothing is saved. */
    const bool had_edits = s_dirty;
    if (_look(app, true) && had_edits)
        return;
    vesk_gui_folder_tree_sync(&s_tree, app);
    if (!s_tree.selected) {
        if (s_work->folders && s_work->folders->nb_items > 0) {
            vesk_gui_main_set_status(ctx, "Select a folder (Save) or request (Replace) first");
            return;
        }
        VESK_FOLDER *folder = vesk_collection_add_folder(s_work, "Default");
        if (!folder)
            return;
        s_dirty = true;
        vesk_gui_folder_tree_rebuild_select(&s_tree, folder);
    }
    if (s_tree.selected_is_folder) {
        char path[512];
        if (_resolve_target_path(ctx, path, sizeof(path)) != 0)
            return;
        VESK_REQUEST *clone = _clone_active_request(app);
        if (!clone)
            return;
        VESK_FOLDER *folder = (VESK_FOLDER *)s_tree.selected;
        if (vesk_folder_add_request(folder, clone) != 1) {
            vesk_request_free(&clone);
            return;
        }
        const int gen = s_work_gen;
        /* Nothing reached the file: take the clone back, so a second Save does not store it twice (unless the
         * copy holding it was read again from the file, dropping it). */
        if (_finalise_save(app, path) != 0 && s_work_gen == gen) {
            vesk_folder_delete_request(folder, (int)folder->requests->nb_items - 1);
            vesk_gui_folder_tree_rebuild_select(&s_tree, folder);
        }
        return;
    }
    char question[256];
    VESK_REQUEST *req = (VESK_REQUEST *)s_tree.selected;
    VESK_FOLDER *folder = NULL;
    vesk_collection_find_request(s_work, req, &folder, NULL);
    snprintf(question, sizeof(question), "Replace request '%s %s' in folder '%s' with the current editor contents?",
             req->method && *req->method ? req->method : "?", req->url && req->url->data ? req->url->data : "(no url)",
             folder ? vesk_gui_folder_label(s_work, folder, "(unnamed)") : "(unknown)");
    s_replace_gen = s_work_gen;
    vesk_gui_confirm_show(ctx, question, _do_replace, app);
}

void _on_cancel_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (app && app->gui)
        k_gui_close_window(app->gui, s_window);
}

void _on_folder_button(int id, void *user)
{
    vesk_gui_folder_tree_click(&s_tree, s_folder_buttons, id, (VESK_APP *)user);
}

void _on_combo(int, int, void *)
{
}

void _first_build(K_GUI_CTX *ctx, VESK_APP *app)
{
    s_window = vesk_gui_tool_window_new(ctx, "Save in Collection", 260, 120, 520, 550, K_GUI_WINDOW_CLOSE_BUTTON);
    if (s_window < 0)
        return;
    k_gui_add_label(ctx, s_window, "Collection:", 8, 6, 80, 20, K_GUI_ALIGN_LEFT);
    s_combo = k_gui_add_combobox(ctx, s_window, 96, 4, 410, 26, _on_combo, app);
    k_gui_widget_set_tooltip(ctx, s_combo,
                             "Collection file the request is saved into. Pick (New Collection) to start one");
    s_name_label = k_gui_add_label(ctx, s_window, "Name:", 8, 38, 50, 20, K_GUI_ALIGN_LEFT);
    s_name = k_gui_add_textarea(ctx, s_window, 96, 36, 410, 26, 0, 128, NULL, NULL);
    k_gui_widget_set_tooltip(ctx, s_name, "Name of the collection to create");
    k_gui_add_label(ctx, s_window, "Destination:", 8, 74, 120, 20, K_GUI_ALIGN_LEFT);
    vesk_gui_folder_tree_create(&s_tree, &s_ops, ctx, s_window, 8, 96, 504, 300,
                                "Where the request lands. On a folder it is added to it; on an existing request the "
                                "button becomes Replace and overwrites that one in place");
    s_folder_buttons[0] = vesk_gui_tip_button(ctx, s_window, "+ Folder", 8, 404, 248, 28, _on_folder_button, app,
                                      "Create a folder at the top level of this collection");
    s_folder_buttons[1] = vesk_gui_tip_button(ctx, s_window, "+ Subfolder", 264, 404, 248, 28, _on_folder_button, app,
                                      "Create a folder inside the selected one");
    s_folder_buttons[2] =
        vesk_gui_tip_button(ctx, s_window, "Rename", 8, 436, 248, 28, _on_folder_button, app, "Rename the selected folder");
    s_folder_buttons[3] = vesk_gui_tip_button(ctx, s_window, "Delete", 264, 436, 248, 28, _on_folder_button, app,
                                      "Delete the selected folder or request from this collection");
    s_save = vesk_gui_tip_button(ctx, s_window, "Save", 140, 472, 112, 30, _on_save_click, app,
                         "Write the request to the selected destination. Edits made here reach the file only now");
    s_cancel = vesk_gui_tip_button(ctx, s_window, "Cancel", 268, 472, 112, 30, _on_cancel_click, app,
                           "Close without saving. Folder edits made here are dropped");
    vesk_gui_theme_style_accent_button(ctx, s_save);
    s_built = 1;
}

void _refill_combo(K_GUI_CTX *ctx, VESK_APP *app)
{
    k_gui_combobox_clear(ctx, s_combo);
    k_gui_combobox_add_item(ctx, s_combo, "(New Collection)");
    int select = 0;
    for (int i = 0; i < app->collection_count; i++) {
        k_gui_combobox_add_item(ctx, s_combo, app->collection_names[i] ? app->collection_names[i] : "(unknown)");
        if (app->collection && app->collection->path && app->collection_paths[i] &&
            strcmp(app->collection->path, app->collection_paths[i]) == 0)
            select = i + 1;
    }
    k_gui_combobox_set_selected(ctx, s_combo, select);
    s_combo_seen = select;
}

} // namespace

void vesk_gui_save_request_build(K_GUI_CTX *ctx, VESK_APP *app)
{
    if (!ctx || !app)
        return;
    s_app = app;
    if (!s_built)
        _first_build(ctx, app);
    if (!s_built)
        return;
    if (!k_gui_window_is_open(ctx, s_window) && !s_refresh)
        return;
    if (s_refresh) {
        s_refresh = 0;
        _refill_combo(ctx, app);
        _load_target_collection(ctx);
    }
    const int sel = k_gui_combobox_get_selected(ctx, s_combo);
    if (sel != s_combo_seen) {
        s_combo_seen = sel;
        _load_target_collection(ctx);
    }
    if (s_follows && k_gui_window_is_open(ctx, s_window) && vesk_gui_look_due(&s_look_timer, app))
        _look(app, false);
    vesk_gui_folder_tree_sync(&s_tree, app);
    k_gui_widget_set_visible(ctx, s_name_label, sel <= 0);
    k_gui_widget_set_visible(ctx, s_name, sel <= 0);
}

void vesk_gui_save_request_toggle(K_GUI_CTX *ctx)
{
    if (!ctx || s_window < 0)
        return;
    /* Through the toolbar, so that its choosers keep listing the same files as the state. */
    if (s_app)
        vesk_gui_main_refresh_lists(ctx, s_app);
    s_refresh = 1;
    vesk_gui_tool_window_toggle(ctx, s_window);
}

int vesk_gui_save_request_close(K_GUI_CTX *ctx)
{
    if (vesk_gui_input_close(ctx) || vesk_gui_confirm_close(ctx))
        return 1;
    if (!vesk_gui_tool_window_close(ctx, s_window))
        return 0;
    _set_working(NULL);
    vesk_gui_folder_tree_sync(&s_tree, s_app);
    return 1;
}

int vesk_gui_save_request_is_window(int window_id)
{
    return window_id >= 0 && window_id == s_window;
}

void vesk_gui_save_request_quick_save(K_GUI_CTX *ctx, VESK_APP *app)
{
    if (!ctx || !app || !app->active_request)
        return;
    if (s_window >= 0 && k_gui_window_is_open(ctx, s_window))
        return;
    _flush_editor(app);
    VESK_REQUEST *target = vesk_app_quick_save_target(app);
    const std::string path = app->collection && app->collection->path ? app->collection->path : "";
    if (!target || path.empty()) {
        vesk_gui_save_request_toggle(ctx);
        return;
    }
    /* A file changed elsewhere is read in first; the request is then written over its copy there when that one
     * stands at the same place and holds what the old one held, else nothing is written. */
    const VESK_FILE_LOOK look = vesk_app_follow_collection(app);
    if (look != VESK_FILE_SAME && !(look == VESK_FILE_CHANGED && (target = vesk_app_quick_save_target(app)))) {
        vesk_gui_status_not_written(app, path.c_str(), look);
        return;
    }
    vesk_request_copy_fields(target, app->active_request);
    free_kstr(&target->url);
    const char *url = vesk_app_url_to_save(app);
    if (url)
        target->url = char_to_kstr(url);
    const int rc = vesk_gui_sidebar_save_collection(app);
    if (rc < 0) {
        k_log(ERR, "quick save: failed to save %s", path.c_str());
        vesk_gui_main_set_status(ctx, "Save failed");
        return;
    }
    if (rc > 0)
        return;
    k_log(NOTICE, "Request saved to %s", path.c_str());
    vesk_app_set_url_template(app, target->url ? target->url->data : NULL);
    vesk_gui_sidebar_invalidate_tree();
    char msg[256];
    snprintf(msg, sizeof(msg), "Saved in %s", app->collection->name ? app->collection->name : path.c_str());
    vesk_gui_main_set_status(ctx, msg);
}

void vesk_gui_save_request_set_flush(void (*flush)(VESK_APP *app))
{
    s_flush = flush;
}

int vesk_gui_save_request_widget(int which)
{
    const int ids[] = {s_combo,
                       s_name,
                       s_save,
                       s_cancel,
                       s_folder_buttons[0],
                       s_folder_buttons[1],
                       s_folder_buttons[2],
                       s_folder_buttons[3],
                       s_name_label};
    return vesk_gui_id_at(ids, which);
}

int vesk_gui_save_request_window(void)
{
    return s_window;
}

VESK_GUI_FOLDER_TREE *vesk_gui_save_request_tree(void)
{
    return s_built ? &s_tree : NULL;
}

VESK_COLLECTION *vesk_gui_save_request_collection(void)
{
    return s_work;
}

void vesk_gui_save_request_forget(void)
{
    vesk_gui_folder_tree_forget(&s_tree);
    vesk_collection_free(&s_work);
    s_app = NULL;
    s_window = -1;
    s_built = s_refresh = 0;
    s_combo = s_name_label = s_name = s_save = s_cancel = -1;
    for (int &b : s_folder_buttons)
        b = -1;
    s_combo_seen = -1;
    s_work_unreadable = 0;
    s_work_gen++;
    s_follows = s_dirty = false;
    s_replace_gen = -1;
    vesk_gui_look_reset(&s_look_timer);
}

const VESK_GUI_TOOL vesk_gui_save_request_tool = {
    .name = "Save in Collection",
    .bar = {"Save in Collection",
            "Save the request being edited into a collection folder, or replace an existing request (Ctrl+S)",
            VESK_GUI_BAR_RIGHT, 20, 136},
    .build = vesk_gui_save_request_build,
    .step = vesk_gui_save_request_build,
    .toggle = vesk_gui_save_request_toggle,
    .is_window = vesk_gui_save_request_is_window,
    .close = vesk_gui_save_request_close,
    .forget = vesk_gui_save_request_forget,
};
