/* The "Results" tool window: the runs whose responses were stored, grouped by method and URL, newest first; one
 * run pinned as side A and another as side B, compared by body, status and headers, request definition or timing
 * phases in a diff view. Main thread only; the history is read under the state's mutex. */
#ifndef VESK_GUI_RESULTS_H
#define VESK_GUI_RESULTS_H

#include "k_gui.h"
#include "vesk_app.h"
#include "vesk_gui_tools.h"

/* Runs listed at most. */
#define VESK_GUI_RESULTS_MAX_RUNS 512
/* Bytes of a run's label, its group and a side's text. */
#define VESK_GUI_RESULTS_TEXT_MAX 256

/* The compare views, the combo box's items in order. */
#define VESK_GUI_RESULTS_VIEW_BODY 0
#define VESK_GUI_RESULTS_VIEW_HEADERS 1
#define VESK_GUI_RESULTS_VIEW_REQUEST 2
#define VESK_GUI_RESULTS_VIEW_TIMINGS 3

typedef struct RESULTS_RUN {
    char *result_id;
    char *label; /* "<time stamp>  <status>  <ms> ms" */
    char *group; /* "<method> <url>" */
    VESK_REQUEST *request; /* own copy of the snapshot, or NULL */
} RESULTS_RUN;

/* Every frame: builds the closed window on the first call; while it is open, reloads the runs when the history
 * changed. */
void vesk_gui_results_build(K_GUI_CTX *ctx, VESK_APP *app);
/* Opens (reloading everything, raised and focused) or closes the window. */
void vesk_gui_results_toggle(K_GUI_CTX *ctx);
int vesk_gui_results_close(K_GUI_CTX *ctx);
int vesk_gui_results_is_window(int window_id);
/* Frees the runs, both pinned sides and the tree. */
void vesk_gui_results_free(void);

/* ---- for tests ---- */
int vesk_gui_results_window(void);
int vesk_gui_results_run_count(void);
const RESULTS_RUN *vesk_gui_results_run(int index);
K_GUI_TREE *vesk_gui_results_tree(void);
int vesk_gui_results_view_combo(void);
int vesk_gui_results_diff_view(void);
int vesk_gui_results_side_label(int side); /* 0 A, 1 B */
void vesk_gui_results_forget(void);

/* Its row in the registry of tool windows. */
extern const VESK_GUI_TOOL vesk_gui_results_tool;

#endif
