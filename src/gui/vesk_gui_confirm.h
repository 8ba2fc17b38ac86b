/* The shared yes-or-no popup: a question of up to three lines and a callback that runs only on Yes. */
#ifndef VESK_GUI_CONFIRM_H
#define VESK_GUI_CONFIRM_H

#include "k_gui.h"
#include "vesk_app.h"
#include "vesk_gui_tools.h"

/* Lines of the question and the bytes of each. */
#define VESK_GUI_CONFIRM_LINES 3
#define VESK_GUI_CONFIRM_LINE_MAX 60

/* Runs on Yes with the state given to the show; its result is not used. */
typedef int (*VESK_GUI_CONFIRM_CB)(VESK_APP *app);

/* Builds the popup on first use, sets the question, keeps the callback (replacing one still pending), opens and
 * raises the popup and clears the keyboard focus. Nothing for a NULL context or message. */
void vesk_gui_confirm_show(K_GUI_CTX *ctx, const char *message, VESK_GUI_CONFIRM_CB callback, VESK_APP *app);
/* Closes the open popup and drops its callback: 1, or 0 when it was not open. */
int vesk_gui_confirm_close(K_GUI_CTX *ctx);
int vesk_gui_confirm_is_window(int window_id);
/* The GUI context is gone: the popup is built again on the next show. */
void vesk_gui_confirm_forget(void);

/* Splits a message into at most three lines of at most 60 bytes, at blanks or line feeds, a word longer than a
 * line cut hard; lines not filled are "". */
void vesk_gui_confirm_wrap(const char *message, char lines[VESK_GUI_CONFIRM_LINES][VESK_GUI_CONFIRM_LINE_MAX + 1]);

/* Its row in the registry of tool windows. */
extern const VESK_GUI_TOOL vesk_gui_confirm_tool;

#endif
