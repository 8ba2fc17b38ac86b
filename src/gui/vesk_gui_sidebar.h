/* The sidebar: the current collection as a tree of folders and requests (a click loads a request into the
 * editor) with its folder buttons, and the history list (a click reopens a run with its stored response) with
 * Compare, Clear Line and Clear All; two split panes size it. Before every action on the tree the current
 * collection's file is looked at, and read again when it was changed elsewhere, so that a folder edit never
 * writes an old copy over that change. Main thread only. */
#ifndef VESK_GUI_SIDEBAR_H
#define VESK_GUI_SIDEBAR_H

#include "k_gui.h"
#include "vesk_app.h"
#include "vesk_gui_folder_tree.h"
#include "vesk_gui_layout.h"

/* Builds on the first call, then rebuilds the tree and the history list when their generations moved. */
void vesk_gui_sidebar_build(K_GUI_CTX *ctx, VESK_APP *app, int window_id);
/* Places every widget from the layout; nothing before the first build. */
void vesk_gui_sidebar_layout(K_GUI_CTX *ctx, const VESK_GUI_LAYOUT *layout);
/* The next build rebuilds the tree (a request was written into the current collection in place). */
void vesk_gui_sidebar_invalidate_tree(void);
void vesk_gui_sidebar_post_draw(K_GUI_CTX *ctx);
/* Writes the current collection over its file (vesk_app_save_collection) and stages it: 0 when written. When the
 * file changed elsewhere (it is read again, the change not written) or is missing or damaged, the status says so
 * and the result is VESK_FILE_CHANGED or VESK_FILE_GONE; -1 when the write failed (the caller reports it). */
int vesk_gui_sidebar_save_collection(VESK_APP *app);
/* What "Compare" opens (the results window's toggle); NULL: nothing. */
void vesk_gui_sidebar_set_compare(void (*toggle)(K_GUI_CTX *ctx));

/* ---- for the frame and tests ---- */
#define VESK_GUI_SIDEBAR_ADD_FOLDER 0
#define VESK_GUI_SIDEBAR_ADD_SUBFOLDER 1
#define VESK_GUI_SIDEBAR_RENAME 2
#define VESK_GUI_SIDEBAR_DELETE 3
#define VESK_GUI_SIDEBAR_HISTORY 4
#define VESK_GUI_SIDEBAR_COMPARE 5
#define VESK_GUI_SIDEBAR_CLEAR_LINE 6
#define VESK_GUI_SIDEBAR_CLEAR_ALL 7
#define VESK_GUI_SIDEBAR_SPLIT_V 8
#define VESK_GUI_SIDEBAR_SPLIT_LEFT 9
/* The widget id, or -1. */
int vesk_gui_sidebar_widget(int which);
VESK_GUI_FOLDER_TREE *vesk_gui_sidebar_tree(void);
/* The id of the history entry selected, or 0. */
uint64_t vesk_gui_sidebar_history_selected(void);
/* The GUI context is gone. */
void vesk_gui_sidebar_forget(void);

#endif
