/* Where main and the main window reach the panels and tool windows: the Escape rows, the frame's builds, the
 * shut-down steps, the quick save, the panels' builds and layouts, and the states that colour toolbar buttons.
 * Each window module fills its own cells; an empty cell (NULL) is skipped, so the program runs with only some
 * of the windows built. */
#ifndef VESK_GUI_TOOLS_H
#define VESK_GUI_TOOLS_H

#include "k_gui.h"
#include "vesk_app.h"
#include "vesk_gui_layout.h"

/* One row of the Escape order: the window recognises the topmost window, then closes itself (or a popup of its
 * own) and answers 1. */
typedef struct VESK_GUI_ESCAPE_ROW {
    const char *name;
    int (*is_window)(int window_id);
    int (*close)(K_GUI_CTX *ctx);
} VESK_GUI_ESCAPE_ROW;

typedef void (*VESK_GUI_BUILD_FN)(K_GUI_CTX *ctx, VESK_APP *app);

/* A panel of the main window: built every frame inside its window, placed by every relayout. */
typedef struct VESK_GUI_PANEL {
    const char *name;
    void (*build)(K_GUI_CTX *ctx, VESK_APP *app, int window_id);
    void (*layout)(K_GUI_CTX *ctx, const VESK_GUI_LAYOUT *layout);
} VESK_GUI_PANEL;

/* The panels, in build order: the sidebar in the "Sidebar" window, then the request editor and the response
 * viewer in the "Main" window. */
#define VESK_GUI_PANEL_SIDEBAR 0
#define VESK_GUI_PANEL_REQUEST 1
#define VESK_GUI_PANEL_RESPONSE 2
#define VESK_GUI_PANEL_COUNT 3

/* ---- the tool-window pattern ---- */
/* A pop-up window that moves with the display and starts closed; flags K_GUI_WINDOW_* (-1 keeps the default).
 * Its id, or -1. */
int vesk_gui_tool_window_new(K_GUI_CTX *ctx, const char *title, float x, float y, float w, float h, int flags);
/* Opens and raises the window and gives the keyboard focus to `focus` (-1 clears it). */
void vesk_gui_tool_window_show(K_GUI_CTX *ctx, int window_id, int focus);
/* Opens or closes the window; when it is open afterwards it is raised and given the focus. 1 when open. */
int vesk_gui_tool_window_toggle(K_GUI_CTX *ctx, int window_id);
/* Closes the window when it is open, else opens and raises it with the keyboard focus on `focus`. */
void vesk_gui_tool_window_toggle_to(K_GUI_CTX *ctx, int window_id, int focus);
/* Closes the window when it is open: 1, else 0 (also for an id of -1). */
int vesk_gui_tool_window_close(K_GUI_CTX *ctx, int window_id);

/* A row of rounded push buttons of one size at one height, each with its tooltip. */
typedef struct VESK_GUI_BUTTON {
    const char *text;
    float x;
    K_GUI_CLICK_CB action;
    const char *tooltip;
} VESK_GUI_BUTTON;
void vesk_gui_add_buttons(K_GUI_CTX *ctx, int window_id, const VESK_GUI_BUTTON *buttons, int count, float y, float w,
                          float h, void *user);

/* ---- Escape ---- */
/* The rows, topmost priority first; *count gets their number. */
const VESK_GUI_ESCAPE_ROW *vesk_gui_tools_escape_rows(int *count);
/* Offers the topmost open, not minimised window to the rows in order: 1 when one of them closed something. */
int vesk_gui_tools_close_topmost(K_GUI_CTX *ctx);

/* ---- frames ---- */
/* The tool windows' builds of the first frame (every window, some built only then). */
void vesk_gui_tools_build_first(K_GUI_CTX *ctx, VESK_APP *app);
/* The tool windows' builds of every frame. */
void vesk_gui_tools_build_every(K_GUI_CTX *ctx, VESK_APP *app);
const VESK_GUI_PANEL *vesk_gui_tools_panel(int index);
/* After the frame's drawing. */
void vesk_gui_tools_post_draw(K_GUI_CTX *ctx);
/* The request editor's URL field, which takes the focus after the first frame; -1 without one. */
int vesk_gui_tools_url_widget(void);

/* ---- keys ---- */
/* Ctrl+S: saves the edited request into its collection (or opens the save dialog). */
void vesk_gui_tools_quick_save(K_GUI_CTX *ctx, VESK_APP *app);
/* Replaces the Ctrl+S action (NULL: none); the one it replaced. */
VESK_GUI_BUILD_FN vesk_gui_tools_set_quick_save(VESK_GUI_BUILD_FN fn);

/* ---- states that colour toolbar buttons ---- */
#define VESK_GUI_TOOL_MOCK 0
#define VESK_GUI_TOOL_SSE 1
#define VESK_GUI_TOOL_WS 2
#define VESK_GUI_RUNNING_TOOLS 3
/* 1 while the mock server runs, the SSE viewer streams, the WebSocket window is connected. */
int vesk_gui_tools_is_running(int tool);
/* 0 git off, 1 clean, 2 changes, 3 ahead of the remote, 4 on without a repository. */
int vesk_gui_tools_git_state(void);
int vesk_gui_tools_git_behind_count(void);
/* Readers that stand in for the tools' own (tests: a tool running, a repository in a state, without either). */
typedef struct VESK_GUI_TOOL_STATES {
    int (*running)(int tool);
    int (*git_state)(void);
    int (*git_behind_count)(void);
} VESK_GUI_TOOL_STATES;
/* The states are read through these from now on; NULL: through the tools' own again. */
void vesk_gui_tools_set_state_readers(const VESK_GUI_TOOL_STATES *readers);

/* ---- shut-down ---- */
/* Stops the mock server and the SSE and WebSocket readers (each joined before its session is freed) and frees
 * the results window's data; before the application state is freed. */
void vesk_gui_tools_shutdown(void);
/* The GUI context is gone: every module forgets its window ids and builds again on the next frame. */
void vesk_gui_tools_forget(void);

#endif
