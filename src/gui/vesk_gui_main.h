/* The main window: four borderless windows that tile the display (toolbar, sidebar, main area, status bar),
 * built on the first frame and then kept following the display size, the split ratios, the request state, the
 * theme and the active environment. Main thread only. */
#ifndef VESK_GUI_MAIN_H
#define VESK_GUI_MAIN_H

#include "k_gui.h"
#include "vesk_app.h"
#include "vesk_gui_layout.h"

/* Bytes of the status text. */
#define VESK_GUI_STATUS_MAX 256
/* Size the main window assumes without a display. */
#define VESK_GUI_DEFAULT_W 1280
#define VESK_GUI_DEFAULT_H 800

/* The frame's step: builds the windows on the first call, then refreshes everything from the state. */
void vesk_gui_main_build(K_GUI_CTX *ctx, VESK_APP *app);
/* Places the four windows and the panels when forced or when the display size or a ratio changed. */
void vesk_gui_main_relayout(K_GUI_CTX *ctx, VESK_APP *app, int force);
VESK_GUI_LAYOUT vesk_gui_main_get_layout(void);
/* Rescans the data folder's lists and refills both toolbar choosers ("(none)" first, nothing selected). */
void vesk_gui_main_refresh_lists(K_GUI_CTX *ctx, VESK_APP *app);
/* A short message at the right of the status bar ("" for NULL). */
void vesk_gui_main_set_status(K_GUI_CTX *ctx, const char *text);
/* Whoever replaces the state's active environment calls this, so the next frame restyles and re-expands the
 * URL even when the new environment sits at the old one's address. */
void vesk_gui_main_env_changed(void);
/* Moves with every vesk_gui_main_env_changed: how other windows tell the environment was replaced. */
unsigned vesk_gui_main_env_serial(void);

/* The status text of the request state into buf (read under the state's mutex). */
void vesk_gui_main_status_text(VESK_APP *app, char *buf, size_t size);
/* The display size the main window follows: the context's display, else the size it was told, else
 * 1280 by 800. */
void vesk_gui_main_display_size(K_GUI_CTX *ctx, float *w, float *h);

/* ---- ids, for the windows that plug in and for tests (-1 before the first frame) ---- */
#define VESK_GUI_MAIN_TOOLBAR 0
#define VESK_GUI_MAIN_SIDEBAR 1
#define VESK_GUI_MAIN_MAIN 2
#define VESK_GUI_MAIN_STATUSBAR 3
int vesk_gui_main_window(int which);
/* The toolbar button with that label, or -1. */
int vesk_gui_main_toolbar_button(const char *label);
int vesk_gui_main_collection_combo(void);
int vesk_gui_main_env_combo(void);
int vesk_gui_main_status_label(void);
/* The label at the right of the status bar that vesk_gui_main_set_status writes. */
int vesk_gui_main_message_label(void);
int vesk_gui_main_env_strip(void);
/* The GUI context is gone: the windows are built again on the next frame. */
void vesk_gui_main_forget(void);

#endif
