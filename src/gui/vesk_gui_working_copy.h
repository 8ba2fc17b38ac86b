/* A window's own copy of a collection file that follows the file (the collection editor's and the save
 * dialog's): the copy, the folder tree that shows it with the four folder buttons under it, and what the file held
 * when the copy was read from it or last written to it. The window looks at the file now and then while it is
 * open and before it acts or writes; what changed elsewhere is read again into the copy, and a file deleted or
 * damaged elsewhere is not written over. The copy belongs to the record: freed when replaced and when forgotten.
 * Main thread only. */
#ifndef VESK_GUI_WORKING_COPY_H
#define VESK_GUI_WORKING_COPY_H

#include "k_gui.h"
#include "vesk_app.h"
#include "vesk_gui_folder_tree.h"

struct VESK_GUI_WORKING_COPY {
    VESK_GUI_FOLDER_TREE tree = {};
    /* + Folder, + Subfolder, Rename, Delete. */
    int folder_buttons[4] = {-1, -1, -1, -1};
    VESK_COLLECTION *collection = NULL;
    /* Moves with every replacement of the copy. */
    int gen = 0;
    /* `stamp` describes the file at the copy's path: the copy follows that file. */
    VESK_FILE_STAMP stamp = {};
    bool follows = false;
    /* The file was deleted or damaged elsewhere, or could not be read: nothing is written over it. */
    bool lost = false;
    VESK_GUI_LOOK_TIMER look_timer = {0, -1};

    /* The copy and its generation (the folder tree's `collection`). */
    VESK_COLLECTION *get(int *generation) const;
    /* Puts `c` in place of the copy, freeing the old one unless it is `c`; `file` is the stamp of c's file when c
     * follows it, else NULL. */
    void set(VESK_COLLECTION *c, const VESK_FILE_STAMP *file);
    /* Whether the followed file still holds what the copy came from (`content`: down to the bytes, else by its
     * stamp); SAME too while the copy follows no file. CHANGED: *fresh holds the file read again, for the caller
     * to put in place with its stamp *file. GONE: the copy is lost and follows no more. */
    VESK_FILE_LOOK look(bool content, VESK_COLLECTION **fresh, VESK_FILE_STAMP *file);
    /* 1 when the copy follows its file, the window is open and a look of its own is due. */
    bool look_due(K_GUI_CTX *ctx, int window_id, VESK_APP *app);
    /* A click on one of the folder buttons. */
    void click(int id, VESK_APP *app);
    /* The GUI context is gone: the tree's record and the copy freed, the buttons -1, following nothing. */
    void forget();
};

/* A window wrote a collection file at `path`: the file is staged for git, the state's current collection is read
 * again when it is that file (and dropped when it no longer loads), and the toolbar's lists follow. */
void vesk_gui_collection_written(VESK_APP *app, const char *path);

#endif
