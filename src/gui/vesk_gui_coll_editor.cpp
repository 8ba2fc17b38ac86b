#include "vesk_gui_coll_editor.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "k_log.h"
#include "k_platform_dialog.h"
#include "vesk_gui_confirm.h"
#include "vesk_gui_input.h"
#include "vesk_gui_main.h"
#include "vesk_gui_theme.h"
#include "vesk_gui_tools.h"

namespace {

VESK_APP *s_app = NULL;
int s_window = -1;
int s_built = 0;
int s_buttons[5] = {-1, -1, -1, -1, -1};
int s_file = -1, s_name = -1, s_base_url = -1;
int s_folder_buttons[4] = {-1, -1, -1, -1};
VESK_GUI_FOLDER_TREE s_tree;
VESK_COLLECTION *s_work = NULL;
int s_work_gen = 0;
/* The working copy the fields were last filled from, by generation. */
int s_shown_gen = -1;
/* The current collection generation of the last automatic load that failed: tried again only when it moves. */
int s_failed_auto_gen = -1;
/* The theme generation the Save button's accent was put on at: a theme or environment change restyles every
 * widget plainly, so the accent goes back on when it moves. */

/* What the working copy's file held when the copy was read from it or last written to it. */
VESK_FILE_STAMP s_stamp;
/* s_stamp describes the file at the copy's path: the copy follows that file. */
bool s_follows = false;
/* The followed file was deleted or damaged elsewhere: nothing is written to it until Save As or another copy. */
bool s_file_lost = false;
VESK_GUI_LOOK_TIMER s_look_timer = {0, -1};
/* The texts the name and base URL fields were last filled with or written from: a field that differs holds the
 * user's typing, which a reload of the copy keeps. */
std::string s_filled_name, s_filled_base;

VESK_COLLECTION *_working(VESK_APP *, int *gen)
{
    if (gen)
        *gen = s_work_gen;
    return s_work;
}

/* A new working copy; `stamp` is its file's when the copy follows a file, else NULL. */
void _set_working(VESK_COLLECTION *c, const VESK_FILE_STAMP *stamp)
{
    if (c != s_work)
        vesk_collection_free(&s_work);
    s_work = c;
    s_work_gen++;
    s_follows = c && stamp;
    if (stamp)
        s_stamp = *stamp;
    s_file_lost = false;
}

void _show_file_label(K_GUI_CTX *ctx)
{
    char file[256];
    if (s_work && s_work->path && *s_work->path)
        snprintf(file, sizeof(file), s_file_lost ? "File: %s (missing or damaged)" : "File: %s", s_work->path);
    else
        snprintf(file, sizeof(file), "%s", s_work ? "File: (new, unsaved)" : "File: (none)");
    k_gui_label_set_text(ctx, s_file, file);
}

void _refresh_fields(K_GUI_CTX *ctx)
{
    _show_file_label(ctx);
    s_filled_name = s_work && s_work->name ? s_work->name : "";
    s_filled_base = s_work && s_work->base_url ? s_work->base_url : "";
    /* Whole, however long: a save writes the fields back. */
    k_gui_textarea_set_text_whole(ctx, s_name, s_filled_name.c_str());
    k_gui_textarea_set_text_whole(ctx, s_base_url, s_filled_base.c_str());
    s_shown_gen = s_work_gen;
}

std::string _field_text(K_GUI_CTX *ctx, int id)
{
    const char *text = k_gui_textarea_get_text(ctx, id);
    return text ? text : "";
}

void _show_new_copy(K_GUI_CTX *ctx, VESK_APP *app)
{
    vesk_gui_folder_tree_sync(&s_tree, app);
    _refresh_fields(ctx);
}

/* The followed file changed elsewhere: the copy read from it again takes the old one's place. The tree keeps its
 * open folders and selection (by path); the fields keep what the user typed into them. */
void _reload(VESK_APP *app, VESK_COLLECTION *c, const VESK_FILE_STAMP *stamp)
{
    K_GUI_CTX *ctx = app->gui;
    const std::string name = _field_text(ctx, s_name), base = _field_text(ctx, s_base_url);
    const bool typed_name = name != s_filled_name, typed_base = base != s_filled_base;
    s_tree.keep_view_once = 1;
    _set_working(c, stamp);
    _show_new_copy(ctx, app);
    if (typed_name)
        k_gui_textarea_set_text(ctx, s_name, name.c_str());
    if (typed_base)
        k_gui_textarea_set_text(ctx, s_base_url, base.c_str());
    k_log(INFO, "collection editor: %s changed elsewhere and was read again", c->path);
}

/* Looks whether the followed file still holds what the copy was read from or last wrote (with `content` down to
 * the bytes, else by its stamp). A changed file is read again into the copy; one that no longer loads leaves the
 * copy as it is, marked lost, with a status message. true when the copy was replaced. */
bool _look(VESK_APP *app, bool content)
{
    if (!s_work || !s_follows || s_file_lost || !s_work->path || !app || !app->gui)
        return false;
    const char *path = s_work->path;
    VESK_FILE_STAMP stamp = s_stamp;
    VESK_COLLECTION *c = NULL;
    const VESK_FILE_LOOK look = vesk_collection_look(path, content, &stamp, &c);
    if (look == VESK_FILE_SAME) {
        s_stamp = stamp;
        return false;
    }
    if (look == VESK_FILE_GONE) {
        s_file_lost = true;
        _show_file_label(app->gui);
        char msg[320];
        snprintf(msg, sizeof(msg),
                 "%s was deleted or damaged elsewhere; the editor keeps its copy, which Save As can write",
                 vesk_gui_file_part(path));
        vesk_gui_main_set_status(app->gui, msg);
        return false;
    }
    _reload(app, c, &stamp);
    return true;
}

void _refresh(VESK_GUI_FOLDER_TREE *, VESK_APP *app)
{
    _look(app, true);
}

void _flush_fields(K_GUI_CTX *ctx)
{
    if (!s_work)
        return;
    const char *name = k_gui_textarea_get_text(ctx, s_name);
    const char *base = k_gui_textarea_get_text(ctx, s_base_url);
    free(s_work->name);
    s_work->name = strdup(name ? name : "");
    free(s_work->base_url);
    s_work->base_url = base && *base ? strdup(base) : NULL;
}

/* Tells why nothing was written to the copy's own file: it is lost, or it changed and was read again. */
void _refuse_write(VESK_APP *app, bool lost)
{
    const char *path = s_work ? s_work->path : NULL;
    if (!lost) {
        vesk_gui_status_not_written(app, path, VESK_FILE_CHANGED);
        return;
    }
    char msg[320];
    snprintf(msg, sizeof(msg), "%s is missing or damaged; nothing was written (Save As writes the editor's copy)",
             vesk_gui_file_part(path));
    vesk_gui_main_set_status(app->gui, msg);
}

/* Writes the copy to path. A write to the copy's own file that the user did not pick in the chooser first makes
 * sure the file still holds what the copy came from: a file changed elsewhere is read again instead (the caller's
 * change is not made), a lost one is left alone. */
int _save_to_file(VESK_APP *app, const char *path, bool chosen)
{
    if (!s_work || !path || !*path)
        return -1;
    if (!chosen && s_work->path && strcmp(s_work->path, path) == 0) {
        if (s_file_lost) {
            _refuse_write(app, true);
            return -1;
        }
        if (_look(app, true)) {
            _refuse_write(app, false);
            return -1;
        }
        if (s_file_lost)
            return -1;
    }
    char *old_path = s_work->path ? strdup(s_work->path) : NULL;
    if (!s_work->path || strcmp(s_work->path, path) != 0) {
        free(s_work->path);
        s_work->path = strdup(path);
    }
    if (vesk_collection_save(s_work, path) != 0) {
        k_log(ERR, "collection editor: failed to save %s", path);
        /* The copy stays with the file it really belongs to. */
        free(s_work->path);
        s_work->path = old_path;
        char msg[256];
        snprintf(msg, sizeof(msg), "Could not write %s", vesk_gui_file_part(path));
        vesk_gui_main_set_status(app->gui, msg);
        return -1;
    }
    free(old_path);
    s_follows = vesk_file_stamp_take(path, 1, &s_stamp);
    s_file_lost = false;
    s_filled_name = s_work->name ? s_work->name : "";
    s_filled_base = s_work->base_url ? s_work->base_url : "";
    vesk_app_git_auto_stage(app, path);
    if (app->collection && app->collection->path && strcmp(app->collection->path, path) == 0 &&
        vesk_app_load_collection(app, path) != 0)
        vesk_app_set_collection(app, NULL);
    vesk_gui_main_refresh_lists(app->gui, app);
    /* The top folder is shown under the collection's name, which the save may have changed. */
    s_tree.keep_view_once = 1;
    vesk_gui_folder_tree_rebuild(&s_tree);
    return 0;
}

void _picked(VESK_GUI_FOLDER_TREE *, VESK_APP *app, void *node, int is_folder)
{
    if (is_folder || !app || !app->active_request)
        return;
    const VESK_REQUEST *request = (const VESK_REQUEST *)node;
    vesk_app_clear_response(app);
    vesk_app_bind_request(app, NULL);
    vesk_app_set_url_template(app, NULL);
    vesk_request_copy_fields(app->active_request, request);
    free_kstr(&app->active_request->url);
    if (request->url && request->url->data)
        app->active_request->url = char_to_kstr(request->url->data);
    app->editor_reload = 1;
}

void _edited(VESK_GUI_FOLDER_TREE *, VESK_APP *app)
{
    if (!s_work || !s_work->path || !*s_work->path || !app || !app->gui)
        return;
    _flush_fields(app->gui);
    char *path = strdup(s_work->path);
    if (path)
        _save_to_file(app, path, false);
    free(path);
}

const VESK_GUI_FOLDER_TREE_OPS s_ops = {
    _working, _picked, _edited, "Create or load a collection first", "Select a folder in the tree first",
    "Requests are renamed by editing URL/method in the main editor", 0, _refresh,
};

int _do_overwrite(VESK_APP *app)
{
    if (!app || !app->gui || !s_work || !s_work->path)
        return 0;
    /* What changed elsewhere is read in first; the fields keep what was typed, and go over it. */
    _look(app, true);
    _flush_fields(app->gui);
    char *path = strdup(s_work->path);
    if (path)
        _save_to_file(app, path, false);
    free(path);
    return 0;
}

int _do_delete_collection(VESK_APP *app)
{
    if (!app || !app->gui || !s_work)
        return 0;
    if (s_work->path && *s_work->path) {
        if (remove(s_work->path) != 0 && errno != ENOENT) {
            char msg[256];
            snprintf(msg, sizeof(msg), "Could not delete %s", vesk_gui_file_part(s_work->path));
            vesk_gui_main_set_status(app->gui, msg);
            return 0;
        }
        if (app->collection && app->collection->path && strcmp(app->collection->path, s_work->path) == 0)
            vesk_app_set_collection(app, NULL);
    }
    _set_working(NULL, NULL);
    vesk_gui_main_refresh_lists(app->gui, app);
    _show_new_copy(app->gui, app);
    return 0;
}

void _save_as(VESK_APP *app)
{
    char path[2048];
    if (vesk_gui_choose_file(app, "Save Collection As", "collections", KP_CHOOSE_SAVE, path, sizeof(path)) !=
        1)
        return;
    _look(app, true);
    _flush_fields(app->gui);
    _save_to_file(app, path, true);
    _refresh_fields(app->gui);
}

void _on_button(int id, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!app || !app->gui)
        return;
    K_GUI_CTX *ctx = app->gui;
    if (id == s_buttons[0]) {
        VESK_COLLECTION *c = vesk_collection_new("New Collection");
        if (c)
            vesk_collection_add_folder(c, "Default");
        _set_working(c, NULL);
        _show_new_copy(ctx, app);
    } else if (id == s_buttons[1]) {
        char path[2048];
        if (vesk_gui_choose_file(app, "Load Collection", "collections", KP_CHOOSE_OPEN, path, sizeof(path)) !=
            1)
            return;
        VESK_FILE_STAMP stamp;
        VESK_COLLECTION *c = vesk_collection_load_stamped(path, &stamp);
        if (!c) {
            char msg[256];
            snprintf(msg, sizeof(msg), "Could not load %s", vesk_gui_file_part(path));
            vesk_gui_main_set_status(ctx, msg);
            return;
        }
        _set_working(c, &stamp);
        _show_new_copy(ctx, app);
    } else if (id == s_buttons[2]) {
        if (!s_work)
            return;
        if (!s_work->path || !*s_work->path) {
            _save_as(app);
            return;
        }
        if (s_file_lost) {
            _refuse_write(app, true);
            return;
        }
        char question[256];
        snprintf(question, sizeof(question), "Overwrite '%s'?", vesk_gui_file_part(s_work->path));
        vesk_gui_confirm_show(ctx, question, _do_overwrite, app);
    } else if (id == s_buttons[3]) {
        if (s_work)
            _save_as(app);
    } else if (id == s_buttons[4]) {
        if (!s_work)
            return;
        char question[256];
        snprintf(question, sizeof(question), "Delete collection '%s'? The file will be removed from disk.",
                 s_work->name && *s_work->name ? s_work->name : "(unnamed)");
        vesk_gui_confirm_show(ctx, question, _do_delete_collection, app);
    }
}

void _on_folder_button(int id, void *user)
{
    vesk_gui_folder_tree_click(&s_tree, s_folder_buttons, id, (VESK_APP *)user);
}

void _first_build(K_GUI_CTX *ctx, VESK_APP *app)
{
    s_window = vesk_gui_tool_window_new(ctx, "Collection Editor", 150, 60, 750, 500,
                                        K_GUI_WINDOW_CLOSE_BUTTON | K_GUI_WINDOW_SCROLLABLE);
    if (s_window < 0)
        return;
    static const char *const tips[5] = {
        "Start an empty collection. Nothing is written until you save",
        "Open a collection file from disk",
        "Write the collection back to the file it came from, or ask for a path when it has none",
        "Write the collection to a new file",
        "Delete the collection file, after a confirmation naming it",
    };
    vesk_gui_file_buttons(ctx, s_window, _on_button, app, tips, s_buttons);
    vesk_gui_theme_style_accent_button(ctx, s_buttons[2]);
    s_file = k_gui_add_label(ctx, s_window, "File: (none)", 370, 8, 370, 20, K_GUI_ALIGN_LEFT);
    k_gui_widget_set_tooltip(ctx, s_file, "File this collection is loaded from");
    k_gui_add_label(ctx, s_window, "Name:", 8, 42, 80, 20, K_GUI_ALIGN_LEFT);
    s_name = k_gui_add_textarea(ctx, s_window, 96, 38, 640, 26, 0, 128, NULL, NULL);
    k_gui_widget_set_tooltip(ctx, s_name, "Name shown in the toolbar combobox and in the sidebar");
    k_gui_add_label(ctx, s_window, "Base URL:", 8, 72, 80, 20, K_GUI_ALIGN_LEFT);
    s_base_url = k_gui_add_textarea(ctx, s_window, 96, 68, 640, 26, 0, 2048, NULL, NULL);
    k_gui_textarea_set_placeholder(ctx, s_base_url, "https://api.example.com");
    k_gui_widget_set_tooltip(ctx, s_base_url, "Prefix every request in this collection starts from, reachable as "
                                              "{{base_url}}. The active environment can override it");
    k_gui_add_label(ctx, s_window, "Folders and requests:", 8, 104, 400, 20, K_GUI_ALIGN_LEFT);
    vesk_gui_folder_tree_create(&s_tree, &s_ops, ctx, s_window, 8, 126, 730, 288,
                                "Folders and requests in this collection. Clicking a request loads it into the main "
                                "editor");
    s_folder_buttons[0] =
        vesk_gui_tip_button(ctx, s_window, "+ Folder", 8, 422, 178, 28, _on_folder_button, app, "Create a folder at the top level");
    s_folder_buttons[1] = vesk_gui_tip_button(ctx, s_window, "+ Subfolder", 192, 422, 178, 28, _on_folder_button, app,
                                  "Create a folder inside the selected one");
    s_folder_buttons[2] = vesk_gui_tip_button(ctx, s_window, "Rename", 376, 422, 178, 28, _on_folder_button, app,
                                  "Rename the selected folder. A name a sibling already uses is refused; a request "
                                  "has no name of its own");
    s_folder_buttons[3] = vesk_gui_tip_button(ctx, s_window, "Delete", 560, 422, 178, 28, _on_folder_button, app,
                                  "Delete the selected folder or request, after a confirmation counting what goes "
                                  "with it");
    s_built = 1;
}

} // namespace

void vesk_gui_collection_build(K_GUI_CTX *ctx, VESK_APP *app)
{
    if (!ctx || !app)
        return;
    s_app = app;
    if (!s_built)
        _first_build(ctx, app);
    if (!s_built)
        return;
    if (!s_work && app->collection && app->collection->path && app->collection_gen != s_failed_auto_gen) {
        VESK_FILE_STAMP stamp;
        VESK_COLLECTION *c = vesk_collection_load_stamped(app->collection->path, &stamp);
        if (c)
            _set_working(c, &stamp);
        else
            s_failed_auto_gen = app->collection_gen;
    }
    if (s_follows && !s_file_lost && k_gui_window_is_open(ctx, s_window) && vesk_gui_look_due(&s_look_timer, app))
        _look(app, false);
    if (s_shown_gen != s_work_gen)
        _show_new_copy(ctx, app);
}

void vesk_gui_collection_toggle(K_GUI_CTX *ctx)
{
    vesk_gui_tool_window_toggle(ctx, s_window);
}

int vesk_gui_collection_close(K_GUI_CTX *ctx)
{
    if (vesk_gui_input_close(ctx) || vesk_gui_confirm_close(ctx))
        return 1;
    return vesk_gui_tool_window_close(ctx, s_window);
}

int vesk_gui_collection_is_window(int window_id)
{
    return window_id >= 0 && window_id == s_window;
}

void vesk_gui_collection_post_draw(K_GUI_CTX *)
{
}

int vesk_gui_collection_widget(int which)
{
    const int ids[] = {s_buttons[0],        s_buttons[1],        s_buttons[2],       s_buttons[3],
                       s_buttons[4],        s_file,              s_name,             s_base_url,
                       s_folder_buttons[0], s_folder_buttons[1], s_folder_buttons[2], s_folder_buttons[3]};
    return vesk_gui_id_at(ids, which);
}

int vesk_gui_collection_window(void)
{
    return s_window;
}

VESK_GUI_FOLDER_TREE *vesk_gui_collection_tree(void)
{
    return s_built ? &s_tree : NULL;
}

VESK_COLLECTION *vesk_gui_collection_working(void)
{
    return s_work;
}

void vesk_gui_collection_forget(void)
{
    vesk_gui_folder_tree_forget(&s_tree);
    vesk_collection_free(&s_work);
    s_work_gen++;
    s_app = NULL;
    s_window = -1;
    s_built = 0;
    for (int &b : s_buttons)
        b = -1;
    for (int &b : s_folder_buttons)
        b = -1;
    s_file = s_name = s_base_url = -1;
    s_shown_gen = s_failed_auto_gen = -1;
    s_follows = s_file_lost = false;
    vesk_gui_look_reset(&s_look_timer);
    s_filled_name.clear();
    s_filled_base.clear();
}

const VESK_GUI_TOOL vesk_gui_collection_tool = {
    .name = "Collection Editor",
    .bar = {"Collections",
            "Collection editor: create, rename and delete folders and requests, and load a collection file from disk",
            VESK_GUI_BAR_LEFT, 10, 100},
    .build = vesk_gui_collection_build,
    .step = vesk_gui_collection_build,
    .toggle = vesk_gui_collection_toggle,
    .is_window = vesk_gui_collection_is_window,
    .close = vesk_gui_collection_close,
    .forget = vesk_gui_collection_forget,
};
