/* The collection runner window: sends every request of the current collection at once on a background thread
 * and lists what each answered. Nothing in the program opens it. Main thread only, apart from the run thread,
 * which works on copies of its own and hands its results back through the running flag. */
#ifndef VESK_GUI_RUNNER_H
#define VESK_GUI_RUNNER_H

#include "k_gui.h"
#include "vesk_app.h"
#include "vesk_gui_tools.h"

/* Bytes of the results text and the fill at which no further line is appended. */
#define VESK_GUI_RUNNER_TEXT_MAX 4096
#define VESK_GUI_RUNNER_TEXT_FILL 3968
/* How long shut-down waits for a run still going, in milliseconds. */
#define VESK_GUI_RUNNER_SHUTDOWN_WAIT_MS 2000

/* Creates the window (closed) on the first call, then refreshes it. Nothing with a NULL argument. */
void vesk_gui_runner_build(K_GUI_CTX *ctx, VESK_APP *app);
/* 1 while a run is going. */
int vesk_gui_runner_is_running(void);
/* Waits (bounded) for a run still going and frees the last results when no run is left. */
void vesk_gui_runner_shutdown(void);

/* ---- ids, for tests (-1 before the first build) ---- */
#define VESK_GUI_RUNNER_WINDOW 0
#define VESK_GUI_RUNNER_RUN 1
#define VESK_GUI_RUNNER_CLOSE 2
#define VESK_GUI_RUNNER_STATUS 3
#define VESK_GUI_RUNNER_RESULTS 4
int vesk_gui_runner_widget(int which);
/* The GUI context is gone: the window is built again on the next call. */
void vesk_gui_runner_forget(void);

/* Its row in the registry of tool windows. */
extern const VESK_GUI_TOOL vesk_gui_runner_tool;

#endif
