/* The WebSocket window: connects on a reader thread of its own, sends text frames from the main thread and
 * lists every frame sent and received. Closing the window keeps the connection; shut-down ends it. */
#ifndef VESK_GUI_WS_H
#define VESK_GUI_WS_H

#include "k_gui.h"
#include "vesk_app.h"
#include "vesk_gui_ws_reader.h"
#include "vesk_gui_tools.h"

#define VESK_GUI_WS_TEXT_MAX 2048
#define VESK_GUI_WS_INITIAL_URL "wss://echo.websocket.org/"

void vesk_gui_ws_build(K_GUI_CTX *ctx, VESK_APP *app);
void vesk_gui_ws_toggle(K_GUI_CTX *ctx);
int vesk_gui_ws_close(K_GUI_CTX *ctx);
int vesk_gui_ws_is_window(int window_id);
/* 1 while the reader's running flag is set. */
int vesk_gui_ws_is_running(void);
/* Stops the reader, waits for it (at most 2000 ms) and frees the session when it has ended. */
void vesk_gui_ws_shutdown(void);
void vesk_gui_ws_forget(void);

/* "url", "connect", "disconnect", "state", "clear", "messages", "send_text", "send"; -1 otherwise. */
int vesk_gui_ws_widget(const char *name);

/* Its row in the registry of tool windows. */
extern const VESK_GUI_TOOL vesk_gui_ws_tool;

#endif
