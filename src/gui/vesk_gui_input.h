/* The shared one-line text popup: a prompt, a text field and a callback that runs only on OK (or Enter). */
#ifndef VESK_GUI_INPUT_H
#define VESK_GUI_INPUT_H

#include "k_gui.h"
#include "vesk_app.h"
#include "vesk_gui_tools.h"

/* Bytes the text field takes. */
#define VESK_GUI_INPUT_MAX_TEXT 128

/* Runs on OK with the typed text ("" when empty; the field's own buffer) and the state; result not used. */
typedef int (*VESK_GUI_INPUT_CB)(const char *text, VESK_APP *app);

/* Builds the popup on first use, sets the prompt and the initial text ("" for NULL), keeps the callback, opens
 * and raises the popup and focuses the field. Nothing for a NULL context or prompt. */
void vesk_gui_input_show(K_GUI_CTX *ctx, const char *prompt, const char *initial, VESK_GUI_INPUT_CB callback,
                         VESK_APP *app);
/* Closes the open popup and drops its callback: 1, or 0 when it was not open. */
int vesk_gui_input_close(K_GUI_CTX *ctx);
int vesk_gui_input_is_window(int window_id);
/* The GUI context is gone: the popup is built again on the next show. */
void vesk_gui_input_forget(void);

/* Its row in the registry of tool windows. */
extern const VESK_GUI_TOOL vesk_gui_input_tool;

#endif
