/*
 * Edits the application's active environment: a key/value table of its string variables and a
 * marker colour. The colour is set from swatches, a clear button or a typed "#RRGGBB" field. The
 * table is refilled only when the main window's environment serial differs from the one recorded
 * at the last fill, and the tool's build and step both make that check. Typed rows reach the
 * environment only on Save or Save As, which flush the table and colour field first. Colour edits
 * apply at once and re-record the serial so the table is not refilled. Overwrite and Delete go
 * through the shared confirm popup, whose callbacks act on whatever environment is active when Yes
 * is clicked.
 */
#include "vesk_gui_env_editor.h"

#include <allegro5/allegro_color.h>
#include <stdio.h>
#include <string.h>

#include "k_log.h"
#include "k_platform_dialog.h"
#include "vesk_gui_confirm.h"
#include "vesk_gui_folder_tree.h"
#include "vesk_gui_main.h"
#include "vesk_gui_theme.h"
#include "vesk_gui_tools.h"

namespace {

// Swatch colours, by the same index as s_swatches.
const char *const s_swatch_colors[VESK_GUI_ENV_SWATCHES] = {"#FF6C00", "#5090FF", "#50C878", "#DC503C",
                                                            "#B482FF", "#40B4A0", "#FF70B0", "#FFC83C"};

// Ids of New, Load, Save, Save As and Delete, in the order vesk_gui_file_buttons creates them.
int s_buttons[5] = {-1, -1, -1, -1, -1};
int s_label = -1, s_clear = -1, s_color = -1, s_preview = -1;
/* In the order of VESK_GUI_ENV_*. */
const VESK_GUI_WIDGET_SLOT s_widgets[] = {
    {NULL, &s_buttons[0]}, {NULL, &s_buttons[1]}, {NULL, &s_buttons[2]}, {NULL, &s_buttons[3]}, {NULL, &s_buttons[4]},
    {NULL, &s_label},      {NULL, &s_clear},      {NULL, &s_color},      {NULL, &s_preview},
};
VESK_GUI_TOOL_WINDOW s_tool = {.widgets = s_widgets};
int s_swatches[VESK_GUI_ENV_SWATCHES] = {-1, -1, -1, -1, -1, -1, -1, -1};
K_GUI_KVTABLE *s_table = NULL;
/* The environment serial of the main window the table was last filled at: every replacement of the active
 * environment moves it, also one that lands at the old address. */
unsigned s_shown_serial = 0;
// 0 until the first fill and again after forget, so the next build fills the table whatever the
// serial.
int s_shown_valid = 0;

void _env_replaced(void)
{
    vesk_gui_main_env_changed();
}

/* The main window re-tints on the serial; the table keeps what the user typed, since the environment stays. */
void _color_changed(void)
{
    // Without re-recording the serial here, the next build would see it moved and refill the
    // table, dropping rows the user typed but has not saved.
    vesk_gui_main_env_changed();
    if (s_shown_valid)
        s_shown_serial = vesk_gui_main_env_serial();
}

void _flat_theme(K_GUI_CTX *ctx, int id, ALLEGRO_COLOR c)
{
    const K_GUI_THEME theme = k_gui_make_theme(c, c, c, c, c, c, c, c, c, 0.0f, 4.0f, 4.0f);
    k_gui_widget_set_theme(ctx, id, &theme);
}

void _populate_kv_from_env(K_GUI_CTX *ctx, VESK_APP *app)
{
    if (!ctx || !app || !s_table)
        return;
    // Every used row is removed before refilling, so no row of the previous environment survives.
    for (int slot = 0; slot < s_table->slot_count; slot++)
        if (s_table->rows[slot].in_use)
            k_gui_kvtable_remove_row(s_table, slot);
    VESK_ENV *env = app->active_env;
    char label[128];
    snprintf(label, sizeof(label), "Environment: %s", env && env->name ? env->name : "(none)");
    k_gui_label_set_text(ctx, s_label, label);
    if (env && env->vars) {
        ht_foreach(node, env->vars)
        {
            const HASH_NODE *h = (const HASH_NODE *)node->ptr;
            // Only string-valued entries become rows; other entries are not shown, and a later
            // flush, which rebuilds vars from the rows alone, leaves them out.
            if (h && h->key && h->type == HASH_STRING && h->data.string)
                k_gui_kvtable_add_row(s_table, h->key, h->data.string, "", 1);
        }
    }
    // A trailing empty row is always left for a new variable.
    k_gui_kvtable_add_row(s_table, "", "", "", 1);
    s_shown_serial = vesk_gui_main_env_serial();
    s_shown_valid = 1;
}

void _load_color_field(K_GUI_CTX *ctx, VESK_APP *app)
{
    const VESK_ENV *env = app->active_env;
    k_gui_textarea_set_text(ctx, s_color, env && env->has_color && env->color ? env->color : "");
}

void _flush_kv_to_env(VESK_APP *app)
{
    VESK_ENV *env = app ? app->active_env : NULL;
    if (!env || !s_table || !app->gui)
        return;
    // A fresh table is built from the rows and swapped in whole; if it cannot be allocated, the
    // environment keeps its old variables.
    HASH_TABLE *vars = new_ht(64);
    if (!vars)
        return;
    for (int slot = 0; slot < s_table->slot_count; slot++) {
        if (!s_table->rows[slot].in_use)
            continue;
        const char *key = k_gui_textarea_get_text(app->gui, s_table->rows[slot].key_id);
        const char *value = k_gui_textarea_get_text(app->gui, s_table->rows[slot].value_id);
        // Rows with an empty key are skipped, the trailing blank row among them.
        if (key && *key && value)
            ht_put_string(vars, key, value);
    }
    if (env->vars)
        destroy_ht(&env->vars);
    env->vars = vars;
}

void _set_color(VESK_ENV *env, const char *text)
{
    // The old colour is always dropped first; NULL text leaves the environment without one.
    free(env->color);
    env->color = NULL;
    env->has_color = 0;
    if (text) {
        env->color = strdup(text);
        env->has_color = env->color != NULL;
        env->color_value = vesk_color_html(text);
    }
}

void _apply_color_field(VESK_APP *app)
{
    VESK_ENV *env = app ? app->active_env : NULL;
    if (!env || !app->gui || s_color < 0)
        return;
    const char *text = k_gui_textarea_get_text(app->gui, s_color);
    if (!text)
        return;
    // Only the shape is checked here: '#' plus six more bytes. An empty field clears the colour.
    // Anything else, such as "#FFF", leaves the colour as it was and skips the re-tint.
    if (text[0] == '#' && strlen(text) == 7)
        _set_color(env, text);
    else if (!*text)
        _set_color(env, NULL);
    else
        return;
    _color_changed();
}

void _rescan(VESK_APP *app)
{
    vesk_gui_main_refresh_lists(app->gui, app);
}

/* Writes the environment, which then belongs to that file; on failure nothing records the path or stages it. */
int _write(VESK_APP *app, const char *path)
{
    if (vesk_env_save(app->active_env, path) != 0) {
        char msg[256];
        snprintf(msg, sizeof(msg), "Could not write %s", vesk_gui_file_part(path));
        vesk_gui_main_set_status(app->gui, msg);
        return -1;
    }
    VESK_ENV *env = app->active_env;
    /* Before the rescan, which shows the active environment in the toolbar by its file. */
    if (!env->path || strcmp(env->path, path) != 0) {
        free(env->path);
        env->path = strdup(path);
    }
    vesk_app_git_auto_stage(app, path);
    _rescan(app);
    return 0;
}

void _env_save_as(VESK_APP *app)
{
    if (!app || !app->gui)
        return;
    // Save As with no environment starts an Untitled one to write.
    if (!app->active_env) {
        app->active_env = vesk_env_new("Untitled");
        if (!app->active_env)
            return;
        _env_replaced();
    }
    // Table and colour field go into the environment before the dialog, so they stay there even if
    // the dialog is cancelled.
    _flush_kv_to_env(app);
    _apply_color_field(app);
    char path[2048];
    if (vesk_gui_choose_file(app, "Save Environment As", "environments", KP_CHOOSE_SAVE, path, sizeof(path)) !=
        1)
        return;
    _write(app, path);
}

int _do_overwrite(VESK_APP *app)
{
    // Runs on Yes, against the environment active at that moment; with no path by then nothing is
    // written. The result is unused.
    if (!app || !app->active_env || !app->active_env->path)
        return 0;
    _flush_kv_to_env(app);
    _apply_color_field(app);
    // _write gets a copy, not env->path itself, which _write may free and replace.
    char *path = strdup(app->active_env->path);
    if (path)
        _write(app, path);
    free(path);
    return 0;
}

int _do_delete(VESK_APP *app)
{
    if (!app || !app->active_env)
        return 0;
    // An environment never saved has no file to remove. A file that cannot be removed keeps the
    // environment in memory and only sets the status.
    if (app->active_env->path && remove(app->active_env->path) != 0) {
        char msg[256];
        snprintf(msg, sizeof(msg), "Could not delete %s", vesk_gui_file_part(app->active_env->path));
        vesk_gui_main_set_status(app->gui, msg);
        return 0;
    }
    // The table and colour field are then refilled from whatever active_env holds after the free.
    vesk_env_free(&app->active_env);
    _env_replaced();
    _rescan(app);
    _populate_kv_from_env(app->gui, app);
    _load_color_field(app->gui, app);
    return 0;
}

void _on_button(int id, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!app || !app->gui)
        return;
    K_GUI_CTX *ctx = app->gui;
    if (id == s_buttons[0]) {
        // New and Load do not touch the table themselves: _env_replaced moves the serial, and the
        // next build or step refills it.
        vesk_env_free(&app->active_env);
        app->active_env = vesk_env_new("Untitled");
        _env_replaced();
    } else if (id == s_buttons[1]) {
        char path[2048];
        if (vesk_gui_choose_file(app, "Load Environment", "environments", KP_CHOOSE_OPEN, path,
                                 sizeof(path)) != 1)
            return;
        /* Load first: a file that does not load leaves the environment being edited where it was. */
        VESK_ENV *env = vesk_env_load(path);
        if (!env) {
            char msg[256];
            snprintf(msg, sizeof(msg), "Could not load %s", vesk_gui_file_part(path));
            vesk_gui_main_set_status(ctx, msg);
            return;
        }
        vesk_env_free(&app->active_env);
        app->active_env = env;
        _env_replaced();
    } else if (id == s_buttons[2]) {
        // Save asks before overwriting the file the environment has a path to; without a path it
        // falls back to Save As.
        if (app->active_env && app->active_env->path) {
            char question[256];
            snprintf(question, sizeof(question), "Overwrite '%s'?", vesk_gui_file_part(app->active_env->path));
            vesk_gui_confirm_show(ctx, question, _do_overwrite, app);
        } else {
            _env_save_as(app);
        }
    } else if (id == s_buttons[3]) {
        _env_save_as(app);
    } else if (id == s_buttons[4]) {
        if (!app->active_env)
            return;
        char question[256];
        snprintf(question, sizeof(question), "Delete environment '%s'?",
                 app->active_env->name ? app->active_env->name : "(unnamed)");
        vesk_gui_confirm_show(ctx, question, _do_delete, app);
    }
}

void _on_swatch(int id, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!app || !app->gui)
        return;
    for (int i = 0; i < VESK_GUI_ENV_SWATCHES; i++) {
        // Every swatch id is compared with the clicked one. The field is written first so that
        // _apply_color_field reads the swatch's colour from it.
        if (s_swatches[i] != id)
            continue;
        k_gui_textarea_set_text(app->gui, s_color, s_swatch_colors[i]);
        _apply_color_field(app);
    }
}

void _on_clear(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!app || !app->gui)
        return;
    k_gui_textarea_set_text(app->gui, s_color, "");
    // Without an active environment only the field is emptied.
    if (app->active_env) {
        _set_color(app->active_env, NULL);
        _color_changed();
    }
}

void _first_build(K_GUI_CTX *ctx, VESK_APP *app)
{
    const int win = s_tool.window = vesk_gui_tool_window_new(ctx, "Environment Editor", 200, 100, 650, 400,
                                                             K_GUI_WINDOW_CLOSE_BUTTON | K_GUI_WINDOW_SCROLLABLE);
    if (win < 0)
        return;
    static const char *const tips[5] = {
        "Start an empty environment. Nothing is written until you save",
        "Open an environment file from disk",
        "Write the environment back to the file it came from, or ask for a path when it has none",
        "Write the environment to a new file",
        "Delete the environment file, after a confirmation naming it",
    };
    vesk_gui_file_buttons(ctx, win, _on_button, app, tips, s_buttons);
    s_label = k_gui_add_label(ctx, win, "Environment: (none)", 370, 8, 270, 20, K_GUI_ALIGN_LEFT);
    k_gui_widget_set_tooltip(ctx, s_label, "Environment being edited");
    k_gui_add_label(ctx, win, "Color:", 8, 40, 50, 20, K_GUI_ALIGN_LEFT);
    // Swatches sit 28 px apart from x 60: the eighth starts at 256 and ends at 278, just before
    // the clear button at 284.
    for (int i = 0; i < VESK_GUI_ENV_SWATCHES; i++)
        s_swatches[i] = vesk_gui_tip_button(ctx, win, "", 60 + 28.0f * i, 38, 22, 22, _on_swatch, app,
                                            "Mark this environment with a colour: it tints the toolbar combobox, the "
                                            "accent and the status-bar stripe, so a request to production is not "
                                            "mistaken for one to staging");
    s_clear = vesk_gui_tip_button(ctx, win, "X", 284, 38, 22, 22, _on_clear, app,
                                  "Drop the colour and go back to the theme accent");
    s_color = k_gui_add_textarea(ctx, win, 314, 38, 80, 22, 0, 7, NULL, NULL);
    k_gui_textarea_set_placeholder(ctx, s_color, "#RRGGBB");
    k_gui_widget_set_tooltip(ctx, s_color, "Colour as #RRGGBB, for a shade the swatches do not offer");
    /* Colours of their own: a swatch shows its colour whatever the theme. */
    for (int i = 0; i < VESK_GUI_ENV_SWATCHES; i++)
        _flat_theme(ctx, s_swatches[i], al_color_html(s_swatch_colors[i]));
    /* The status-bar strip's role: the active environment's colour however it changes, clear without one. */
    s_preview = vesk_gui_add_colour_box(ctx, win, 400, 38, 22, 22);
    k_gui_widget_set_role(ctx, s_preview, VESK_GUI_ROLE_ENV_STRIP);
    k_gui_widget_set_tooltip(ctx, s_preview, "The colour currently set");
    // A failed table creation leaves s_table NULL; the fill, the flush and these tooltips are then
    // skipped.
    s_table = k_gui_kvtable_create(ctx, win, 28, 68, NULL, NULL);
    if (s_table) {
        k_gui_kvtable_add_row(s_table, "", "", "", 1);
        k_gui_kvtable_set_placeholders(s_table, "variable", "value");
        k_gui_widget_set_tooltip(ctx, s_table->add_id, "Add a variable. Reach it from a request as {{name}}");
        k_gui_widget_set_tooltip(ctx, s_table->split1_id, "Drag to share the width between the columns");
        k_gui_widget_set_tooltip(ctx, s_table->split2_id, "Drag to share the width between the columns");
    }
    // Marked built only once every widget exists; a window that failed to open returns before
    // this.
    s_tool.built = 1;
}

} // namespace

void vesk_gui_env_build(K_GUI_CTX *ctx, VESK_APP *app)
{
    if (!s_tool.ready(ctx, app, _first_build))
        return;
    // A never-filled table, or a serial moved by New, Load, Delete or any other replacement,
    // refills both the table and the colour field.
    if (!s_shown_valid || s_shown_serial != vesk_gui_main_env_serial()) {
        /* A colour change also moves the serial; only a replaced environment refills the table. */
        _populate_kv_from_env(ctx, app);
        _load_color_field(ctx, app);
    }
}

void vesk_gui_env_toggle(K_GUI_CTX *ctx)
{
    s_tool.toggle(ctx);
}

int vesk_gui_env_close(K_GUI_CTX *ctx)
{
    // A confirm popup that is open is closed first and the call stops there, so one close request
    // removes one layer.
    if (vesk_gui_confirm_close(ctx))
        return 1;
    return s_tool.close(ctx);
}

int vesk_gui_env_is_window(int window_id)
{
    return s_tool.is_window(window_id);
}

int vesk_gui_env_widget(int which)
{
    return s_tool.widget_at(which);
}

int vesk_gui_env_swatch(int index)
{
    // -1 for an index outside 0 to VESK_GUI_ENV_SWATCHES - 1.
    return index >= 0 && index < VESK_GUI_ENV_SWATCHES ? s_swatches[index] : -1;
}

int vesk_gui_env_window(void)
{
    return s_tool.window;
}

K_GUI_KVTABLE *vesk_gui_env_table(void)
{
    return s_table;
}

void vesk_gui_env_forget(void)
{
    // The context is gone, so the table's link to it is cleared before the table is destroyed.
    if (s_table)
        s_table->ctx = NULL;
    k_gui_kvtable_destroy(&s_table);
    s_tool.forget();
    for (int &b : s_swatches)
        b = -1;
    // Forces a refill on the first build after the window is made again.
    s_shown_valid = 0;
}

// Build and step share one function, so every step re-checks the serial.
const VESK_GUI_TOOL vesk_gui_env_tool = {
    .name = "Environment Editor",
    .bar = {"Environments", "Environment editor: manage the variables that {{name}} placeholders resolve to",
            VESK_GUI_BAR_LEFT, 30, 110},
    .build = vesk_gui_env_build,
    .step = vesk_gui_env_build,
    .toggle = vesk_gui_env_toggle,
    .is_window = vesk_gui_env_is_window,
    .close = vesk_gui_env_close,
    .forget = vesk_gui_env_forget,
};
