/* The SSE Viewer: reads an event stream on a reader thread of its own and lists the events as they arrive.
 * Closing the window keeps the stream; shut-down ends it. */
#ifndef VESK_GUI_SSE_H
#define VESK_GUI_SSE_H

#include "k_gui.h"
#include "vesk_app.h"
#include "vesk_gui_sse_reader.h"
#include "vesk_gui_tools.h"

#define VESK_GUI_SSE_URL_MAX 2048
#define VESK_GUI_SSE_INITIAL_URL "https://sse.dev/test"

void vesk_gui_sse_build(K_GUI_CTX *ctx, VESK_APP *app);
void vesk_gui_sse_toggle(K_GUI_CTX *ctx);
int vesk_gui_sse_close(K_GUI_CTX *ctx);
int vesk_gui_sse_is_window(int window_id);
/* 1 while the reader's running flag is set. */
int vesk_gui_sse_is_running(void);
/* Stops the reader and waits for it (at most 2000 ms); the queued events are freed once it has ended. */
void vesk_gui_sse_shutdown(void);
void vesk_gui_sse_forget(void);

/* "url", "connect", "stop", "state", "events"; -1 otherwise. */
int vesk_gui_sse_widget(const char *name);

/* Its row in the registry of tool windows. */
extern const VESK_GUI_TOOL vesk_gui_sse_tool;

#endif
