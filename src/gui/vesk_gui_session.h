/* What the SSE and WebSocket readers own: a copy of the URL and of the configuration's TLS trust, taken on
 * the main thread when Connect is pressed, so that a reader never reaches into the application state (which
 * may be gone when a reader outlives the shut-down wait). */
#ifndef VESK_GUI_SESSION_H
#define VESK_GUI_SESSION_H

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
/* Sleeps the wait step while *alive is set, at most the shut-down wait: 1 when it cleared. */
int vesk_gui_reader_wait(const std::atomic<int> *alive);

#endif
