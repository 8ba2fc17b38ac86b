/*
 * Keeps a window's own collection copy in step with its file. set replaces the copy and records
 * the file's stamp, look compares the file with that stamp and marks the copy lost when the file
 * is gone, and forget drops everything when the GUI context ends. gen rises on every replacement,
 * so a folder tree that holds an older generation can tell that its view is stale.
 */
#include "vesk_gui_working_copy.h"

#include <string.h>

#include "vesk_gui_main.h"

VESK_COLLECTION *VESK_GUI_WORKING_COPY::get(int *generation) const
{
    if (generation)
        *generation = gen;
    return collection;
}

void VESK_GUI_WORKING_COPY::set(VESK_COLLECTION *c, const VESK_FILE_STAMP *file)
{
    // Freeing only when c differs lets a caller hand back the copy it already holds without losing
    // it.
    if (c != collection)
        vesk_collection_free(&collection);
    collection = c;
    gen++;
    // A NULL copy never follows, even when a stamp is given.
    follows = c && file;
    if (file)
        stamp = *file;
    lost = false;
}

VESK_FILE_LOOK VESK_GUI_WORKING_COPY::look(bool content, VESK_COLLECTION **fresh, VESK_FILE_STAMP *file)
{
    *fresh = NULL;
    if (!collection || !follows || !collection->path)
        return VESK_FILE_SAME;
    *file = stamp;
    const VESK_FILE_LOOK seen = vesk_collection_look(collection->path, content, file, fresh);
    if (seen == VESK_FILE_SAME) {
        // Whatever vesk_collection_look left in *file becomes the stamp, so the next look starts
        // from it.
        stamp = *file;
    } else if (seen == VESK_FILE_GONE) {
        follows = false;
        lost = true;
    }
    return seen;
}

bool VESK_GUI_WORKING_COPY::look_due(K_GUI_CTX *ctx, int window_id, VESK_APP *app)
{
    return follows && k_gui_window_is_open(ctx, window_id) && vesk_gui_look_due(&look_timer, app);
}

void VESK_GUI_WORKING_COPY::click(int id, VESK_APP *app)
{
    vesk_gui_folder_tree_click(&tree, folder_buttons, id, app);
}

void VESK_GUI_WORKING_COPY::forget()
{
    vesk_gui_folder_tree_forget(&tree);
    vesk_collection_free(&collection);
    gen++;
    follows = lost = false;
    vesk_gui_look_reset(&look_timer);
    for (int &b : folder_buttons)
        b = -1;
}

void vesk_gui_collection_written(VESK_APP *app, const char *path)
{
    vesk_app_git_auto_stage(app, path);
    if (app->collection && app->collection->path && strcmp(app->collection->path, path) == 0 &&
        vesk_app_load_collection(app, path) != 0)
        vesk_app_set_collection(app, NULL);
    vesk_gui_main_refresh_lists(app->gui, app);
}
