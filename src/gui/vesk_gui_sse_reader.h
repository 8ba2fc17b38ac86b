/* The SSE viewer's reader, free of the display: the thread that reads the stream, and the queue of event copies
 * it hands to the window. One per program; every function but the reader's own runs on the main thread. */
#ifndef VESK_GUI_SSE_READER_H
#define VESK_GUI_SSE_READER_H

#include "k_list.h"
#include "vesk_app.h"

/* Starts a reader on url with app's TLS trust and an empty queue (see vesk_gui_reader_connect for the
 * results). */
int vesk_gui_sse_reader_connect(const char *url, const VESK_APP *app);
/* Clears the running flag and ends the stream at once, whatever step it is at. */
void vesk_gui_sse_reader_stop(void);
/* The events queued since the last call (owned copies of K_SSE_EVENT records, oldest first; the caller
 * destroys the list), or NULL when none. */
LIST *vesk_gui_sse_reader_take(void);
/* 1 while the reader's running flag is set. */
int vesk_gui_sse_reader_running(void);
/* 1 while a reader thread has not ended. */
int vesk_gui_sse_reader_alive(void);
/* Stops the reader and waits for it (at most 2000 ms); the queue is freed once it has ended. */
void vesk_gui_sse_reader_shutdown(void);

#endif
