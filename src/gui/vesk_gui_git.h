/* The Git panel: status, staging, commits, log, branches, the remote "origin" (push, pull and a periodic check
 * of what waits there) and the remote settings of the data-folder repository, plus the git state and behind
 * count that the toolbar and the status bar show. Main thread only; the remote operations run on the remote
 * worker (vesk_gui_git_remote.h) and their result is applied on the frame after they end. */
#ifndef VESK_GUI_GIT_H
#define VESK_GUI_GIT_H

#include <stddef.h>

#include "k_gui.h"
#include "vesk_app.h"
#include "vesk_gui_git_remote.h"
#include "vesk_gui_tools.h"

/* Paths beginning with one of these (relative to the repository root) are the panel's business. */
#define VESK_GUI_GIT_WATCHED {"collections/", "environments/", "mock-routes/", "scripts/", "user-agents/"}
/* Commits the log list shows. */
#define VESK_GUI_GIT_LOG_MAX 20

/* Git states read by the toolbar. */
#define VESK_GUI_GIT_OFF 0
#define VESK_GUI_GIT_CLEAN 1
#define VESK_GUI_GIT_CHANGES 2
#define VESK_GUI_GIT_AHEAD 3
#define VESK_GUI_GIT_NO_REPO 4

/* Every frame, the first included: builds the panel once, hands over a finished remote operation and runs the
 * periodic check when it is due. */
void vesk_gui_git_build(K_GUI_CTX *ctx, VESK_APP *app);
/* The toolbar's Git button: opens (refreshing the lists) or closes the window. */
void vesk_gui_git_toggle(K_GUI_CTX *ctx);
/* Escape: closes the panel's Confirm window (vesk_gui_git_confirm.h), dropping the reset or switch it asked about,
 * else the Git window; 1 when one was open. The Confirm window has no row of its own: this one answers for it. */
int vesk_gui_git_close(K_GUI_CTX *ctx);
/* 1 for the Git window and for its Confirm window. */
int vesk_gui_git_is_window(int window_id);
int vesk_gui_git_state(void);
int vesk_gui_git_behind_count(void);

/* ---- the remote worker (vesk_gui_git_remote_busy: 1 while a push, pull or check runs) ---- */
/* Waits for the running remote operation to end and hands its result over now (main thread). */
void vesk_gui_git_remote_wait(void);
/* Shut-down: an operation still talking to an unreachable remote is left to finish on its own data. */
void vesk_gui_git_shutdown(void);
/* The GUI context is gone: the panel is built again on the next frame. */
void vesk_gui_git_forget(void);

/* ---- widget ids, for tests (-1 before the first build) ---- */
enum VESK_GUI_GIT_WIDGET {
    VESK_GUI_GIT_W_WINDOW,
    VESK_GUI_GIT_W_ENABLED,
    VESK_GUI_GIT_W_AUTHOR,
    VESK_GUI_GIT_W_EMAIL,
    VESK_GUI_GIT_W_BRANCH_LABEL,
    VESK_GUI_GIT_W_RESULT,
    VESK_GUI_GIT_W_STATUS_LIST,
    VESK_GUI_GIT_W_COMMIT_MESSAGE,
    VESK_GUI_GIT_W_LOG_LIST,
    VESK_GUI_GIT_W_BRANCH_NAME,
    VESK_GUI_GIT_W_REPO_URL,
    VESK_GUI_GIT_W_REMOTE_BRANCH,
    VESK_GUI_GIT_W_AUTH_TYPE,
    VESK_GUI_GIT_W_TOKEN,
    VESK_GUI_GIT_W_SSH_KEY,
    VESK_GUI_GIT_W_BROWSE,
    VESK_GUI_GIT_W_USER,
    VESK_GUI_GIT_W_PASSWORD,
    VESK_GUI_GIT_W_INTERVAL,
    VESK_GUI_GIT_W_INTERVAL_LABEL,
    /* the panel's Confirm window, its question and its Yes (vesk_gui_git_confirm.h keeps them, in this order) */
    VESK_GUI_GIT_W_CONFIRM,
    VESK_GUI_GIT_W_CONFIRM_LABEL,
    VESK_GUI_GIT_W_CONFIRM_YES,
    VESK_GUI_GIT_W_COUNT
};
int vesk_gui_git_widget(int which);

/* Its row in the registry of tool windows. */
extern const VESK_GUI_TOOL vesk_gui_git_tool;

#endif
