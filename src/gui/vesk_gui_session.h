/* What the SSE and WebSocket readers own: a copy of the URL and of the configuration's TLS trust, taken on
 * the main thread when Connect is pressed, so that a reader never reaches into the application state (which
 * may be gone when a reader outlives the shut-down wait). */
#ifndef VESK_GUI_SESSION_H
#define VESK_GUI_SESSION_H

#include <pthread.h>

#include <atomic>

#include "vesk_app.h"
#include "vesk_request.h"

#define VESK_GUI_SESSION_URL_MAX 2048
/* How long shut-down waits for a reader, and the step of that wait. */
#define VESK_GUI_SESSION_SHUTDOWN_WAIT_MS 2000
#define VESK_GUI_SESSION_WAIT_STEP_MS 10

typedef struct VESK_GUI_READER_JOB {
    VESK_REQUEST *request; /* holds only the URL */
    VESK_APP state;        /* zero but for the TLS fields of its configuration, owned copies */
} VESK_GUI_READER_JOB;

/* NULL for an empty URL or when memory runs out. */
VESK_GUI_READER_JOB *vesk_gui_reader_job_new(const char *url, const VESK_APP *app);
void vesk_gui_reader_job_free(VESK_GUI_READER_JOB **job);
/* One window's reader thread: the running flag (cleared to stop it, and by the reader when it ends) and the
 * alive flag (cleared by the reader as its very last step), shared with the reader and read atomically. */
typedef struct VESK_GUI_READER {
    std::atomic<int> running;
    std::atomic<int> alive;
    pthread_t thread;
    bool joinable; /* main thread only */
} VESK_GUI_READER;

/* Joins a reader that has ended; nothing while one runs or none was started. */
void vesk_gui_reader_join_ended(VESK_GUI_READER *reader);
/* Sets alive, then running, and starts body(job); the job goes to the thread. false (flags cleared, job freed)
 * when the thread cannot start. */
bool vesk_gui_reader_start(VESK_GUI_READER *reader, void *(*body)(void *), VESK_GUI_READER_JOB *job);
/* The reader's last step: running, then alive cleared. */
void vesk_gui_reader_ended(VESK_GUI_READER *reader);
/* At shut-down, once the reader was told to stop: waits for it in steps, at most the shut-down wait, and joins
 * it (1). A reader still alive then is logged for `who` and left detached with what it owns (0). */
int vesk_gui_reader_finish(VESK_GUI_READER *reader, const char *who);

#endif
