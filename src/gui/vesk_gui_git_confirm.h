/* The Git panel's own Confirm window: a question that asks before a reset or a switch, each of which overwrites
 * working files, with Yes and No. It is reached through the Git panel (vesk_gui_git.h), whose registry row answers
 * Escape, is-window and forget for both windows; main thread only. */
#ifndef VESK_GUI_GIT_CONFIRM_H
#define VESK_GUI_GIT_CONFIRM_H

#include <string>

#include "k_gui.h"
#include "vesk_app.h"

/* Whether Yes may act now: false keeps the question and its pending action (the caller says why). */
typedef bool (*VESK_GUI_GIT_CONFIRM_READY)(VESK_APP *app);
/* The pending action: runs once on Yes, after the window closed, on the target it was asked about. */
typedef void (*VESK_GUI_GIT_CONFIRM_ACTION)(VESK_APP *app, const std::string &target);

/* Creates the window, closed; Yes asks `ready` before it acts. */
void vesk_gui_git_confirm_build(K_GUI_CTX *ctx, VESK_APP *app, VESK_GUI_GIT_CONFIRM_READY ready);
/* Asks head + subject + tail, keeping `action` and `target` (replacing what was pending), and opens and raises
 * the window. The question is fitted to its label: on one line, else on two broken at a blank, and with a subject
 * too long even for that shortened in its middle; the tooltip holds the whole question. Nothing before the build. */
void vesk_gui_git_confirm_ask(VESK_APP *app, const std::string &head, const std::string &subject,
                              const std::string &tail, VESK_GUI_GIT_CONFIRM_ACTION action, const std::string &target);
/* Escape: closes the open window and drops its pending action: 1, or 0 when it was not open. */
int vesk_gui_git_confirm_close(K_GUI_CTX *ctx);
int vesk_gui_git_confirm_is_window(int window_id);
/* The GUI context is gone: no ids, nothing pending; built again with the panel. */
void vesk_gui_git_confirm_forget(void);

/* ---- widget ids, for tests (-1 before the build); the Git panel hands them out as VESK_GUI_GIT_W_CONFIRM.. ---- */
enum VESK_GUI_GIT_CONFIRM_WIDGET {
    VESK_GUI_GIT_CONFIRM_W_WINDOW,
    VESK_GUI_GIT_CONFIRM_W_LABEL,
    VESK_GUI_GIT_CONFIRM_W_YES,
    VESK_GUI_GIT_CONFIRM_W_COUNT
};
int vesk_gui_git_confirm_widget(int which);

#endif
