/* A collection shown as a tree of folders and requests, with the folder edits under it (+ Folder, + Subfolder,
 * Rename, Delete through the shared Input and Confirm popups). One record per window that shows a collection:
 * the sidebar (the state's current collection), the collection editor and the save dialog (working copies of
 * their own). The owner says where its collection is and what a pick and an edit mean; the record makes sure
 * that no node, selection or pending popup operand outlives the collection it points into. Main thread only. */
#ifndef VESK_GUI_FOLDER_TREE_H
#define VESK_GUI_FOLDER_TREE_H

#include "k_gui.h"
#include "vesk_app.h"

/* Folders nested deeper than this below the top level are not shown. */
#define VESK_GUI_FOLDER_TREE_MAX_DEPTH 32
/* Bytes of a request row's label. */
#define VESK_GUI_FOLDER_TREE_LABEL_MAX 128

typedef struct VESK_GUI_FOLDER_TREE VESK_GUI_FOLDER_TREE;

typedef struct VESK_GUI_FOLDER_TREE_OPS {
    /* The collection shown (NULL: none) and its generation, which moves whenever the owner replaces it. */
    VESK_COLLECTION *(*collection)(VESK_APP *app, int *generation);
    /* The user selected a node: a VESK_FOLDER (is_folder 1) or a VESK_REQUEST of the collection. May be NULL. */
    void (*picked)(VESK_GUI_FOLDER_TREE *tree, VESK_APP *app, void *node, int is_folder);
    /* A folder edit changed the collection in place; the tree is rebuilt after it. May be NULL. */
    void (*edited)(VESK_GUI_FOLDER_TREE *tree, VESK_APP *app);
    /* Status texts: "+ Folder" without a collection (NULL: silent), "+ Subfolder" without a folder selected,
     * "Rename" on a request. */
    const char *no_collection;
    const char *no_parent;
    const char *rename_request;
    /* 1: a rebuild keeps the expanded folders, the selection and the scroll; 0: every rebuild starts closed. */
    int keep_view;
    /* Called first by every action on the tree (a row click, a button, a popup's answer), before the collection
     * is read: the owner may put a newer copy in place, moving its generation. May be NULL. */
    void (*refresh)(VESK_GUI_FOLDER_TREE *tree, VESK_APP *app);
} VESK_GUI_FOLDER_TREE_OPS;

struct VESK_GUI_FOLDER_TREE {
    const VESK_GUI_FOLDER_TREE_OPS *ops;
    K_GUI_TREE *tree;
    VESK_APP *app;
    /* 1 per node that is a folder */
    unsigned char is_folder[K_GUI_TREE_MAX_NODES];
    /* the collection and generation the nodes were built from (compared, never read) */
    VESK_COLLECTION *shown;
    int shown_gen;
    void *selected;
    int selected_is_folder;
    /* operands of an open popup, taken when it answers */
    VESK_FOLDER *pending_parent;
    VESK_FOLDER *pending_rename;
    void *pending_delete;
    int pending_delete_is_folder;
    /* 1 when operands were dropped because the collection was replaced: the popup's answer then says so */
    int pending_lost;
    /* 1: the next rebuild keeps the view as with keep_view (the same collection, read again) */
    int keep_view_once;
};

/* Makes the tree widget in the window (tooltip on its list box); 0, or -1. */
int vesk_gui_folder_tree_create(VESK_GUI_FOLDER_TREE *ft, const VESK_GUI_FOLDER_TREE_OPS *ops, K_GUI_CTX *ctx,
                                int window_id, float x, float y, float w, float h, const char *tooltip);
/* Compares the owner's collection and generation with the ones shown; when either moved, drops the selection
 * and the pending operands and rebuilds at once. 1 when it rebuilt. Every entry point calls it first. */
int vesk_gui_folder_tree_sync(VESK_GUI_FOLDER_TREE *ft, VESK_APP *app);
/* Rebuilds from the collection now (the selection re-found by the tree's view when kept, else cleared). */
void vesk_gui_folder_tree_rebuild(VESK_GUI_FOLDER_TREE *ft);
/* Rebuilds and selects the node of that folder or request (expanding its ancestors), which becomes the
 * selection; NULL selects nothing. */
void vesk_gui_folder_tree_rebuild_select(VESK_GUI_FOLDER_TREE *ft, void *node);
/* The next sync rebuilds. */
void vesk_gui_folder_tree_invalidate(VESK_GUI_FOLDER_TREE *ft);
/* The GUI context is gone: frees the tree's record without reaching its widgets and clears the record. */
void vesk_gui_folder_tree_forget(VESK_GUI_FOLDER_TREE *ft);
/* Drops the selection and the pending operands (noting that operands were dropped). */
void vesk_gui_folder_tree_forget_selection(VESK_GUI_FOLDER_TREE *ft);

/* The four buttons. */
void vesk_gui_folder_tree_add_folder(VESK_GUI_FOLDER_TREE *ft, K_GUI_CTX *ctx, VESK_APP *app);
void vesk_gui_folder_tree_add_subfolder(VESK_GUI_FOLDER_TREE *ft, K_GUI_CTX *ctx, VESK_APP *app);
void vesk_gui_folder_tree_rename(VESK_GUI_FOLDER_TREE *ft, K_GUI_CTX *ctx, VESK_APP *app);
void vesk_gui_folder_tree_delete(VESK_GUI_FOLDER_TREE *ft, K_GUI_CTX *ctx, VESK_APP *app);

/* A click on one of the four folder buttons, their ids in the order + Folder, + Subfolder, Rename, Delete. */
void vesk_gui_folder_tree_click(VESK_GUI_FOLDER_TREE *ft, const int buttons[4], int id, VESK_APP *app);

/* ---- helpers shared by the windows that show collections and the editors ---- */
/* A rounded push button with its tooltip; its id. */
int vesk_gui_tip_button(K_GUI_CTX *ctx, int window_id, const char *label, float x, float y, float w, float h,
                        K_GUI_CLICK_CB on_click, VESK_APP *app, const char *tooltip);
/* The editors' top row: New, Load, Save, Save As and Delete with these tooltips, ids into ids[5]. */
void vesk_gui_file_buttons(K_GUI_CTX *ctx, int window_id, K_GUI_CLICK_CB on_click, VESK_APP *app,
                           const char *const tooltips[5], int ids[5]);
/* Adds to the counts: the requests in the folder and in every folder below it, and the folders below it at
 * every depth. */
void vesk_gui_folder_count(const VESK_FOLDER *folder, int *requests, int *subfolders);
/* The folder's display name, `fallback` when it has none (or an empty one). */
const char *vesk_gui_folder_label(VESK_COLLECTION *collection, VESK_FOLDER *folder, const char *fallback);
/* "%s %s": the method ("GET" when none) and the URL ("(no url)" when none), cut to size. */
void vesk_gui_request_row_label(const VESK_REQUEST *request, char *out, size_t size);
/* The question asked before deleting a request: "Delete request '%s %s' from folder '%s'?". */
void vesk_gui_delete_request_question(VESK_COLLECTION *collection, VESK_REQUEST *request, char *out, size_t size);
/* The file part of a path (after the last '/', else the last '\', else all of it). */
const char *vesk_gui_file_part(const char *path);

/* ---- copies that follow their file ---- */
/* A window following a file looks at it on its own at most this often (seconds) while it is open, and whenever
 * the state's current collection changes. */
#define VESK_GUI_LOOK_INTERVAL 0.25
typedef struct VESK_GUI_LOOK_TIMER {
    double next;
    int gen; /* the current collection's generation at the last look */
} VESK_GUI_LOOK_TIMER;
/* 1 when the next look is due (the timer then starts again). */
int vesk_gui_look_due(VESK_GUI_LOOK_TIMER *timer, VESK_APP *app);
/* The next vesk_gui_look_due is due at once. */
void vesk_gui_look_reset(VESK_GUI_LOOK_TIMER *timer);
/* Says in the status bar why nothing was written to the collection file at path: it was changed elsewhere and has
 * been read again (VESK_FILE_CHANGED), or it is missing or damaged (VESK_FILE_GONE). */
void vesk_gui_status_not_written(VESK_APP *app, const char *path, VESK_FILE_LOOK why);

/* ---- the file chooser the editors use ---- */
/* Asks kp_choose_path on the state's display (mode KP_CHOOSE_OPEN or KP_CHOOSE_SAVE), titled `title`, starting in
 * the data folder's `subfolder`, pattern "*.json". 1 with the picked path in out, 0 when cancelled or no chooser
 * could be shown. */
int vesk_gui_choose_file(VESK_APP *app, const char *title, const char *subfolder, int mode, char *out, size_t size);

#endif
