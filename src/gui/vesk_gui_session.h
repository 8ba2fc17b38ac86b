/* The life of the SSE and WebSocket windows' reader threads, free of the display: what a reader owns (a copy
 * of the URL and of the configuration's TLS trust, taken on the main thread when Connect is pressed, so that a
 * reader never reaches into the application state, which may be gone when a reader outlives the shut-down
 * wait), its running and alive flags, and the cancellation record through which Stop reaches its socket at
 * any step: while it connects, while the TLS handshake or the answer is awaited, and once the stream is open. */
#ifndef VESK_GUI_SESSION_H
#define VESK_GUI_SESSION_H

#include <pthread.h>

#include <atomic>

#include "vesk_app.h"
#include "vesk_cancel.h"
#include "vesk_request.h"

#define VESK_GUI_SESSION_URL_MAX 2048
/* How long shut-down waits for a reader, and the step of that wait. */
#define VESK_GUI_SESSION_SHUTDOWN_WAIT_MS 2000
#define VESK_GUI_SESSION_WAIT_STEP_MS 10

/* What a Connect came to. */
#define VESK_GUI_READER_STARTED 1
#define VESK_GUI_READER_RUNNING 0  /* a reader runs: nothing was done */
#define VESK_GUI_READER_BUSY (-1)  /* the last reader was stopped and has not ended yet: try again */
#define VESK_GUI_READER_FAILED (-2) /* an empty URL, no memory or no thread */

typedef struct VESK_GUI_READER_JOB {
    VESK_REQUEST *request; /* holds only the URL */
    VESK_APP state;        /* zero but for the TLS fields of its configuration, owned copies */
    VESK_CANCEL *cancel;   /* the reader's record, not owned */
} VESK_GUI_READER_JOB;

/* NULL for an empty URL or when memory runs out. */
VESK_GUI_READER_JOB *vesk_gui_reader_job_new(const char *url, const VESK_APP *app);
void vesk_gui_reader_job_free(VESK_GUI_READER_JOB **job);

/* One window's reader thread: the running flag (cleared to stop it, and by the reader when it ends) and the
 * alive flag (cleared by the reader as its very last step), shared with the reader and read atomically; the
 * thread and the cancellation record are the main thread's. */
typedef struct VESK_GUI_READER {
    std::atomic<int> running;
    std::atomic<int> alive;
    pthread_t thread;
    bool joinable;       /* main thread only */
    VESK_CANCEL *cancel; /* main thread only: the record of the last reader started, owned */
} VESK_GUI_READER;

/* The Connect of a window: nothing while a reader runs; refused while the last one is still ending; else
 * that one is joined, reset() (may be NULL) frees what it left (all it opened with its cancellation record
 * included), and body(job) starts on a new thread with a fresh record in job->cancel, the alive flag and then
 * the running flag set. One of the VESK_GUI_READER_* results. */
int vesk_gui_reader_connect(VESK_GUI_READER *reader, const char *url, const VESK_APP *app, void *(*body)(void *),
                            void (*reset)(void));
/* Clears the running flag and triggers the reader's record, which shuts down the socket it registered (or
 * will register): a connect, handshake or read waiting on it returns at once. Main thread. */
void vesk_gui_reader_stop(VESK_GUI_READER *reader);
/* Joins a reader that has ended; nothing while one runs or none was started. */
void vesk_gui_reader_join_ended(VESK_GUI_READER *reader);
/* The reader's last step: running, then alive cleared. */
void vesk_gui_reader_ended(VESK_GUI_READER *reader);
/* The shut-down of a window: stops the reader, waits for it in steps, at most the shut-down wait, joins it,
 * lets release() (may be NULL) free what it left and frees its record (1). A reader still alive then is
 * logged for `who` and left detached with what it owns and may still reach (0). */
int vesk_gui_reader_shutdown(VESK_GUI_READER *reader, const char *who, void (*release)(void));

#endif
