/* The Collection Editor: a working copy of a collection file (name, base URL, the tree of folders and requests
 * with the folder edits) with New, Load, Save, Save As and Delete. A click on a request loads it into the
 * request editor as stored, unbound. The copy follows its file: when the file is changed elsewhere (the sidebar,
 * the save dialog, another program) the copy is read again before the editor acts or writes, keeping what was
 * typed into the name and base URL fields; a file deleted or damaged elsewhere is not written over. Main thread
 * only. */
#ifndef VESK_GUI_COLL_EDITOR_H
#define VESK_GUI_COLL_EDITOR_H

#include "k_gui.h"
#include "vesk_app.h"
#include "vesk_gui_folder_tree.h"
#include "vesk_gui_tools.h"

void vesk_gui_collection_build(K_GUI_CTX *ctx, VESK_APP *app);
void vesk_gui_collection_toggle(K_GUI_CTX *ctx);
int vesk_gui_collection_close(K_GUI_CTX *ctx);
int vesk_gui_collection_is_window(int window_id);
void vesk_gui_collection_post_draw(K_GUI_CTX *ctx);

/* ---- for tests ---- */
#define VESK_GUI_COLL_NEW 0
#define VESK_GUI_COLL_LOAD 1
#define VESK_GUI_COLL_SAVE 2
#define VESK_GUI_COLL_SAVE_AS 3
#define VESK_GUI_COLL_DELETE 4
#define VESK_GUI_COLL_FILE 5
#define VESK_GUI_COLL_NAME 6
#define VESK_GUI_COLL_BASE_URL 7
#define VESK_GUI_COLL_ADD_FOLDER 8
#define VESK_GUI_COLL_ADD_SUBFOLDER 9
#define VESK_GUI_COLL_RENAME 10
#define VESK_GUI_COLL_DELETE_NODE 11
int vesk_gui_collection_widget(int which);
int vesk_gui_collection_window(void);
VESK_GUI_FOLDER_TREE *vesk_gui_collection_tree(void);
VESK_COLLECTION *vesk_gui_collection_working(void);
void vesk_gui_collection_forget(void);

/* Its row in the registry of tool windows. */
extern const VESK_GUI_TOOL vesk_gui_collection_tool;

#endif
