/* The WebSocket window's reader, free of the display: the thread that connects and receives, the session it
 * publishes, and the main thread's uses of that session (send, clear, the view of its log). One per program;
 * every function runs on the main thread. Lock order: the module's mutex, then the session's. */
#ifndef VESK_GUI_WS_READER_H
#define VESK_GUI_WS_READER_H

#include <stddef.h>

#include "vesk_app.h"
#include "vesk_ws.h"

/* Frees the session the last reader left and starts a reader on url with app's TLS trust (see
 * vesk_gui_reader_connect for the results). */
int vesk_gui_ws_reader_connect(const char *url, const VESK_APP *app);
/* Clears the running flag and ends the connection at once, whatever step it is at; an open connection is sent
 * its close frame first when that can be done at once (vesk_ws_wake). */
void vesk_gui_ws_reader_disconnect(void);
/* Sends text as one frame while the reader runs with an open session. 0 or -1. */
int vesk_gui_ws_reader_send(const char *text);
/* Empties the published session's log; the connection stays as it is. */
void vesk_gui_ws_reader_clear(void);
/* The window's look at the session: 1 when connected (the reader runs with an open published session), its
 * URL then copied into url (url_size bytes, "?" when it has none); each logged message beyond the first
 * `shown` handed to row(message, user), oldest first, under both locks; *count the log's size (0 without a
 * session). */
int vesk_gui_ws_reader_view(int shown, int *count, char *url, size_t url_size,
                            void (*row)(const VESK_WS_MESSAGE *message, void *user), void *user);
/* 1 while the reader's running flag is set. */
int vesk_gui_ws_reader_running(void);
/* 1 while a reader thread has not ended. */
int vesk_gui_ws_reader_alive(void);
/* Stops the reader, waits for it (at most 2000 ms) and frees the session when it has ended. */
void vesk_gui_ws_reader_shutdown(void);

#endif
