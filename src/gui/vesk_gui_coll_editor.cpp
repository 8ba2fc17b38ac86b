#include "vesk_gui_coll_editor.h"

#include <stdio.h>
#include <string.h>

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

VESK_COLLECTION *_working(VESK_APP *, int *gen)
{
    if (gen)
        *gen = s_work_gen;
    return s_work;
}

void _set_working(VESK_COLLECTION *c)
{
    if (c != s_work)
        vesk_collection_free(&s_work);
    s_work = c;
    s_work_gen++;
}

void _refresh_fields(K_GUI_CTX *ctx)
{
    char file[256];
    if (s_work && s_work->path && *s_work->path)
        snprintf(file, sizeof(file), "File: %s", s_work->path);
    else
        snprintf(file, sizeof(file), "%s", s_work ? "File: (new, unsaved)" : "File: (none)");
    k_gui_label_set_text(ctx, s_file, file);
    k_gui_textarea_set_text(ctx, s_name, s_work && s_work->name ? s_work->name : "");
    k_gui_textarea_set_text(ctx, s_base_url, s_work && s_work->base_url ? s_work->base_url : "");
    s_shown_gen = s_work_gen;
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

int _save_to_file(VESK_APP *app, const char *path)
{
    if (!s_work || !path || !*path)
        return -1;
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
    vesk_app_git_auto_stage(app, path);
    if (app->collection && app->collection->path && strcmp(app->collection->path, path) == 0)
        vesk_app_set_collection(app, vesk_collection_load(path));
    vesk_gui_main_refresh_lists(app->gui, app);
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
        _save_to_file(app, path);
    free(path);
}

const VESK_GUI_FOLDER_TREE_OPS s_ops = {
    _working, _picked, _edited, "Create or load a collection first", "Select a folder in the tree first",
    "Requests are renamed by editing URL/method in the main editor", 0,
};

void _show_new_copy(K_GUI_CTX *ctx, VESK_APP *app)
{
    vesk_gui_folder_tree_sync(&s_tree, app);
    _refresh_fields(ctx);
}

int _do_overwrite(VESK_APP *app)
{
    if (!app || !app->gui || !s_work || !s_work->path)
        return 0;
    _flush_fields(app->gui);
    char *path = strdup(s_work->path);
    if (path)
        _save_to_file(app, path);
    free(path);
    return 0;
}

int _do_delete_collection(VESK_APP *app)
{
    if (!app || !app->gui || !s_work)
        return 0;
    if (s_work->path && *s_work->path) {
        if (remove(s_work->path) != 0) {
            char msg[256];
            snprintf(msg, sizeof(msg), "Could not delete %s", vesk_gui_file_part(s_work->path));
            vesk_gui_main_set_status(app->gui, msg);
            return 0;
        }
        if (app->collection && app->collection->path && strcmp(app->collection->path, s_work->path) == 0)
            vesk_app_set_collection(app, NULL);
    }
    _set_working(NULL);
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
    _flush_fields(app->gui);
    _save_to_file(app, path);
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
        _set_working(c);
        _show_new_copy(ctx, app);
    } else if (id == s_buttons[1]) {
        char path[2048];
        if (vesk_gui_choose_file(app, "Load Collection", "collections", KP_CHOOSE_OPEN, path, sizeof(path)) !=
            1)
            return;
        VESK_COLLECTION *c = vesk_collection_load(path);
        if (!c) {
            char msg[256];
            snprintf(msg, sizeof(msg), "Could not load %s", vesk_gui_file_part(path));
            vesk_gui_main_set_status(ctx, msg);
            return;
        }
        _set_working(c);
        _show_new_copy(ctx, app);
    } else if (id == s_buttons[2]) {
        if (!s_work)
            return;
        if (!s_work->path || !*s_work->path) {
            _save_as(app);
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
        VESK_COLLECTION *c = vesk_collection_load(app->collection->path);
        if (c)
            _set_working(c);
        else
            s_failed_auto_gen = app->collection_gen;
    }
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
    return which >= 0 && which < (int)(sizeof(ids) / sizeof(ids[0])) ? ids[which] : -1;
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
}
