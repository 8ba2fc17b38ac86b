/* The Save in Collection dialog (the edited request into a folder of a collection, in place of one of its
 * requests, or into a new collection) and the quick save (Ctrl+S over the collection request the editor is bound
 * to). The dialog works on a copy of the chosen collection's file of its own, which follows the file: a change
 * made elsewhere while the dialog is open is read in before the dialog acts or writes, and the dialog's own
 * unwritten edits are then dropped with a message rather than written over it. The quick save looks at the
 * current collection's file first in the same way. Main thread only. */
#ifndef VESK_GUI_SAVE_DIALOG_H
#define VESK_GUI_SAVE_DIALOG_H

#include "k_gui.h"
#include "vesk_app.h"
#include "vesk_gui_folder_tree.h"
#include "vesk_gui_tools.h"

void vesk_gui_save_request_build(K_GUI_CTX *ctx, VESK_APP *app);
/* Rescans the lists, marks a refresh, toggles the dialog (raised and focused when open afterwards). */
void vesk_gui_save_request_toggle(K_GUI_CTX *ctx);
/* Escape: a popup first, else the dialog (dropping its copy): 1 when something closed. */
int vesk_gui_save_request_close(K_GUI_CTX *ctx);
int vesk_gui_save_request_is_window(int window_id);
/* Ctrl+S. */
void vesk_gui_save_request_quick_save(K_GUI_CTX *ctx, VESK_APP *app);
/* How the request editor writes its widgets into the active request before a save (NULL: nothing to write). */
void vesk_gui_save_request_set_flush(void (*flush)(VESK_APP *app));

/* ---- for tests ---- */
#define VESK_GUI_SAVE_COMBO 0
#define VESK_GUI_SAVE_NAME 1
#define VESK_GUI_SAVE_SAVE 2
#define VESK_GUI_SAVE_CANCEL 3
#define VESK_GUI_SAVE_ADD_FOLDER 4
#define VESK_GUI_SAVE_ADD_SUBFOLDER 5
#define VESK_GUI_SAVE_RENAME 6
#define VESK_GUI_SAVE_DELETE 7
#define VESK_GUI_SAVE_NAME_LABEL 8
int vesk_gui_save_request_widget(int which);
int vesk_gui_save_request_window(void);
VESK_GUI_FOLDER_TREE *vesk_gui_save_request_tree(void);
VESK_COLLECTION *vesk_gui_save_request_collection(void);
void vesk_gui_save_request_forget(void);

/* Its row in the registry of tool windows. */
extern const VESK_GUI_TOOL vesk_gui_save_request_tool;

#endif
