/* The Environment Editor: the active environment's variables (a key/value table, reaching the environment on
 * Save or Save As) and its marker colour (swatches, a clear button and a "#RRGGBB" field); New, Load, Save,
 * Save As and Delete of environment files. Main thread only. */
#ifndef VESK_GUI_ENV_EDITOR_H
#define VESK_GUI_ENV_EDITOR_H

#include "k_gui.h"
#include "vesk_app.h"
#include "vesk_gui_tools.h"

#define VESK_GUI_ENV_SWATCHES 8

void vesk_gui_env_build(K_GUI_CTX *ctx, VESK_APP *app);
void vesk_gui_env_toggle(K_GUI_CTX *ctx);
int vesk_gui_env_close(K_GUI_CTX *ctx);
int vesk_gui_env_is_window(int window_id);

/* ---- for tests ---- */
#define VESK_GUI_ENV_NEW 0
#define VESK_GUI_ENV_LOAD 1
#define VESK_GUI_ENV_SAVE 2
#define VESK_GUI_ENV_SAVE_AS 3
#define VESK_GUI_ENV_DELETE 4
#define VESK_GUI_ENV_LABEL 5
#define VESK_GUI_ENV_CLEAR 6
#define VESK_GUI_ENV_COLOR 7
#define VESK_GUI_ENV_PREVIEW 8
int vesk_gui_env_widget(int which);
int vesk_gui_env_swatch(int index);
int vesk_gui_env_window(void);
K_GUI_KVTABLE *vesk_gui_env_table(void);
void vesk_gui_env_forget(void);

/* Its row in the registry of tool windows. */
extern const VESK_GUI_TOOL vesk_gui_env_tool;

#endif
