/* Where main and the main window reach the panels and tool windows. A tool window is one row (VESK_GUI_TOOL):
 * its module defines the row at the bottom of its source file and declares it in its header, and the registry
 * here lists the rows once, in the order Escape offers them the topmost window. The frame's builds, the
 * toolbar's buttons and their colours, Escape, the loop's wait for background work, the shut-down and the
 * forgetting of window ids all walk that one list; an empty cell (NULL) is skipped. */
#ifndef VESK_GUI_TOOLS_H
#define VESK_GUI_TOOLS_H

#include "k_gui.h"
#include "vesk_app.h"
#include "vesk_gui_layout.h"

typedef void (*VESK_GUI_BUILD_FN)(K_GUI_CTX *ctx, VESK_APP *app);

/* Sides of the toolbar; a tool without a button stays at NONE. */
#define VESK_GUI_BAR_NONE 0
#define VESK_GUI_BAR_LEFT 1
#define VESK_GUI_BAR_RIGHT 2

/* An item of the toolbar. Items of a side stand in rising `order`, packed from that side's edge with a fixed gap;
 * `w` is the width on a 1280-wide display (the toolbar stretches with the display). */
typedef struct VESK_GUI_TOOLBAR_SLOT {
    const char *label = NULL;
    const char *tooltip = NULL;
    int side = VESK_GUI_BAR_NONE;
    int order = 0;
    float w = 0;
} VESK_GUI_TOOLBAR_SLOT;

/* One tool window. The cells have defaults, so a row (designated initialisers) names only what the window has;
 * every other cell stays empty (NULL). */
typedef struct VESK_GUI_TOOL {
    /* The window's title. */
    const char *name = NULL;
    /* Its toolbar button (side NONE: none); a click calls `toggle`. */
    VESK_GUI_TOOLBAR_SLOT bar = {};
    /* First frame: creates the window, closed, and fills it (NULL: created on its first show, as the pop-ups). */
    VESK_GUI_BUILD_FN build = NULL;
    /* Every later frame (and the first one too when there is no `build`): refreshes what changed. */
    VESK_GUI_BUILD_FN step = NULL;
    void (*toggle)(K_GUI_CTX *ctx) = NULL;
    /* Escape: `is_window` recognises the topmost window (or a popup of its own), then `close` closes the popup
     * first, else the window, and answers 1 when it closed something. */
    int (*is_window)(int window_id) = NULL;
    int (*close)(K_GUI_CTX *ctx) = NULL;
    /* What the toolbar button shows (running, the git state): restyled by `style_button` when the value moves
     * and after a theme change. */
    int (*button_state)(void) = NULL;
    void (*style_button)(K_GUI_CTX *ctx, int button_id, int state) = NULL;
    /* 1 while work on another thread shows its progress in the window: the loop draws frames at the full rate. */
    int (*busy)(void) = NULL;
    /* Stops background work before the application state is freed. */
    void (*shutdown)(void) = NULL;
    /* The GUI context is gone: the module forgets its ids and builds again on the next frame. */
    void (*forget)(void) = NULL;
} VESK_GUI_TOOL;

/* A panel of the main window: built every frame inside its window, placed by every relayout. */
typedef struct VESK_GUI_PANEL {
    const char *name;
    void (*build)(K_GUI_CTX *ctx, VESK_APP *app, int window_id);
    void (*layout)(K_GUI_CTX *ctx, const VESK_GUI_LAYOUT *layout);
    void (*forget)(void);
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

/* ---- ids handed to tests ---- */
/* Entry `which` of a module's table of widget ids, or -1 past its ends. */
template <int N> int vesk_gui_id_at(const int (&ids)[N], int which)
{
    return which >= 0 && which < N ? ids[which] : -1;
}
/* A widget id by the name a module gives it. */
typedef struct VESK_GUI_NAMED_ID {
    const char *name;
    int id;
} VESK_GUI_NAMED_ID;
/* The id named `name` in the table, or -1 (also for NULL). */
int vesk_gui_named_id(const VESK_GUI_NAMED_ID *named, int count, const char *name);

/* ---- the registry ---- */
/* The tool windows, topmost Escape priority first; *count gets their number. */
const VESK_GUI_TOOL *const *vesk_gui_tools(int *count);
/* The tool whose window has this title, or NULL. */
const VESK_GUI_TOOL *vesk_gui_tools_find(const char *name);
/* Offers the topmost open, not minimised window to the tools in order: 1 when one of them closed something. */
int vesk_gui_tools_close_topmost(K_GUI_CTX *ctx);

/* ---- frames ---- */
/* First frame: each tool's build once (its step when it has no build). */
void vesk_gui_tools_build_first(K_GUI_CTX *ctx, VESK_APP *app);
/* Every later frame: each tool's step. */
void vesk_gui_tools_build_every(K_GUI_CTX *ctx, VESK_APP *app);
/* 1 while any tool has work in flight on another thread. */
int vesk_gui_tools_busy(void);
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

/* ---- what the toolbar and the status bar show of the tools ---- */
/* What the tool's toolbar button shows (its row's button_state; 0 without one). */
int vesk_gui_tools_button_state(const VESK_GUI_TOOL *tool);
/* The git panel's: 0 git off, 1 clean, 2 changes, 3 ahead of the remote, 4 on without a repository. */
int vesk_gui_tools_git_state(void);
int vesk_gui_tools_git_behind_count(void);
/* Readers that stand in for the tools' own (tests: a tool running, a repository in a state, without either);
 * NULL cells read the tools' own. */
typedef struct VESK_GUI_TOOL_STATES {
    int (*button_state)(const VESK_GUI_TOOL *tool);
    int (*git_behind_count)(void);
} VESK_GUI_TOOL_STATES;
/* The states are read through these from now on; NULL: through the tools' own again. */
void vesk_gui_tools_set_state_readers(const VESK_GUI_TOOL_STATES *readers);

/* ---- shut-down ---- */
/* Each tool's shut-down, in the registry's order (the mock server, the SSE and WebSocket readers, each joined
 * before its session is freed, the git panel's remote worker, the results window's data, the collection
 * runner); before the application state is freed. */
void vesk_gui_tools_shutdown(void);
/* The GUI context is gone: every tool, panel and the main window forget their ids and build again on the next
 * frame. */
void vesk_gui_tools_forget(void);

#endif
