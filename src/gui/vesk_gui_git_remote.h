/* The Git panel's remote worker, free of the display: one push, pull or fetch at a time on a thread of its own,
 * with a repository handle of its own and private copies of the credentials, so the event loop never waits on
 * the network. The panel builds the operation from the configuration and applies the result; this unit only
 * runs it. One per program; every function runs on the main thread. */
#ifndef VESK_GUI_GIT_REMOTE_H
#define VESK_GUI_GIT_REMOTE_H

#include <stddef.h>

#include "k_git.h"

/* The remote operations. */
#define VESK_GUI_GIT_FETCH 0
#define VESK_GUI_GIT_PUSH 1
#define VESK_GUI_GIT_PULL 2

/* What an operation that ended reports. */
typedef struct VESK_GUI_GIT_REMOTE_RESULT {
    int op;                           /* VESK_GUI_GIT_* */
    int rc;                           /* the wrapper's 0 or -1 */
    char message[K_GIT_MESSAGE_SIZE]; /* the wrapper's result text */
    int counted;                      /* 1 when ahead and behind were counted after a success */
    size_t ahead;
    size_t behind;
} VESK_GUI_GIT_REMOTE_RESULT;

/* ---- run ---- */
/* Starts op against the repository at repo_path with copies of *auth (NULL: none) and returns at once: 0, or -1
 * for an unknown op, no path, or while an earlier operation is still to be taken. */
int vesk_gui_git_remote_start(int op, const char *repo_path, const K_GIT_REMOTE_AUTH *auth);
/* 1 from a start until its result is taken or the operation abandoned. */
int vesk_gui_git_remote_busy(void);
/* Hands the result of the operation over once it has ended (with wait non-zero: waits for it) and frees it: 1,
 * else 0 (none running, or not ended yet). */
int vesk_gui_git_remote_take(VESK_GUI_GIT_REMOTE_RESULT *result, int wait);

/* ---- end ---- */
/* Shut-down, or a GUI that is gone: an ended operation is joined and freed; one still talking to a remote is left
 * to end on its own data, which it frees, and its result is never handed over (then 1, else 0). Afterwards
 * nothing is busy. */
int vesk_gui_git_remote_abandon(void);
/* Worker threads that have not ended yet, abandoned ones included. */
int vesk_gui_git_remote_alive(void);

#endif
