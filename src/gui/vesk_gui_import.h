/* The "Import Datas" tool window: other clients' exports and folders of Vesk's own files become collection and
 * environment files in the data folder, and the script calls of a collection file are rewritten for Vesk's script
 * API. Every action runs on the main thread and reports in the window's result label. */
#ifndef VESK_GUI_IMPORT_H
#define VESK_GUI_IMPORT_H

#include <stddef.h>

#include "k_gui.h"
#include "vesk_app.h"
#include "vesk_gui_tools.h"

/* Longest file name the rule gives, in bytes, so that ".json" still fits a file-system name of 255 bytes. */
#define VESK_GUI_FILE_NAME_MAX 250
/* Room for a data file's path. */
#define VESK_GUI_IMPORT_PATH_SIZE 2048

/* Stores the state; builds the closed window on the first call. */
void vesk_gui_import_build(K_GUI_CTX *ctx, VESK_APP *app);
/* Empties the result label and opens or closes the window (raised and focused when it opens). */
void vesk_gui_import_toggle(K_GUI_CTX *ctx);
/* 1 when the window was open and is now closed, else 0. */
int vesk_gui_import_close(K_GUI_CTX *ctx);
int vesk_gui_import_is_window(int window_id);

/* The file name an object called `name` is stored under (without ".json"): characters that cannot or should not
 * stand in a file name become '_', a leading '.' and a '.' before '.', '/' or '\' too; trailing dots and blanks go;
 * the name is cut to VESK_GUI_FILE_NAME_MAX bytes on a character boundary; nothing left gives "imported". */
void vesk_gui_file_name_from(const char *name, char *out, size_t size);
/* "<folder>/<file name of name>.json", or " (2)", " (3)"... before ".json" when that file exists already, so an
 * import never replaces a file. 0, or -1 when no free name fits `size`. */
int vesk_gui_unique_data_file(const char *folder, const char *name, char *out, size_t size);

/* ---- for tests ---- */
int vesk_gui_import_window(void);
int vesk_gui_import_result_label(void);
/* The GUI context is gone: built again on the next call. */
void vesk_gui_import_forget(void);

/* Its row in the registry of tool windows. */
extern const VESK_GUI_TOOL vesk_gui_import_tool;

#endif
