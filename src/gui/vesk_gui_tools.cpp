/*
 * Keeps the one registry of tool windows and the main window's panels, and runs each frame's
 * builds and steps, Escape, the busy check, the post-draw steps, shut-down and forgetting over it
 * in registry order. Tool windows come from vesk_gui_tool_window_new already closed, as pop-ups
 * that move with the display; show, toggle and close then open and shut them. The Ctrl+S action,
 * the button-state and behind-count readers and the URL-field reader are function pointers held
 * here, so they can be replaced, and forgetting puts the save dialog's quick save back.
 * vesk_gui_tools_build_first wires the save dialog and the sidebar to their partners before any
 * tool builds.
 */
#include "vesk_gui_tools.h"

#include <string.h>

#include "vesk_gui_app.h"
#include "vesk_gui_about.h"
#include "vesk_gui_confirm.h"
#include "vesk_gui_git.h"
#include "vesk_gui_input.h"
#include "vesk_gui_main.h"
#include "vesk_gui_coll_editor.h"
#include "vesk_gui_env_editor.h"
#include "vesk_gui_prefs.h"
#include "vesk_gui_request.h"
#include "vesk_gui_response.h"
#include "vesk_gui_runner.h"
#include "vesk_gui_save_dialog.h"
#include "vesk_gui_sidebar.h"
#include "vesk_gui_mock.h"
#include "vesk_gui_sse.h"
#include "vesk_gui_ws.h"
#include "vesk_gui_import.h"
#include "vesk_gui_results.h"
#include "vesk_gui_ua_presets.h"

namespace {

/* Every tool window, in the order Escape offers them the topmost window. A new tool window is its module, its
 * row at the bottom of its source file, and one line here. */
const VESK_GUI_TOOL *const s_tools[] = {
    &vesk_gui_input_tool, &vesk_gui_confirm_tool, &vesk_gui_save_request_tool, &vesk_gui_collection_tool,
    &vesk_gui_env_tool,   &vesk_gui_mock_tool,    &vesk_gui_sse_tool,          &vesk_gui_ws_tool,
    &vesk_gui_git_tool,   &vesk_gui_user_agent_tool, &vesk_gui_import_tool,   &vesk_gui_about_tool,
    &vesk_gui_results_tool, &vesk_gui_runner_tool,
};

/* The save dialog's quick save. */
VESK_GUI_BUILD_FN s_quick_save = vesk_gui_save_request_quick_save;

/* Stand in for the tools' own readers of what their buttons show and of the commits the remote is ahead by,
 * while set. */
int (*s_button_state_stand_in)(const VESK_GUI_TOOL *tool) = NULL;
int (*s_git_behind_count)(void) = vesk_gui_git_behind_count;
/* The request editor's URL field. */
int (*s_url_widget)(void) = vesk_gui_request_url_widget;
/* The sidebar's and the collection editor's steps after each frame's drawing. */
void (*const s_post_draws[])(K_GUI_CTX *ctx) = {vesk_gui_sidebar_post_draw, vesk_gui_collection_post_draw};
// Indexed by VESK_GUI_PANEL_SIDEBAR, _REQUEST and _RESPONSE, so the rows must stay in that order.
const VESK_GUI_PANEL s_panels[VESK_GUI_PANEL_COUNT] = {
    {"Sidebar", vesk_gui_sidebar_build, vesk_gui_sidebar_layout, vesk_gui_sidebar_forget},
    {"Request", vesk_gui_request_build, vesk_gui_request_layout, vesk_gui_request_forget},
    {"Response", vesk_gui_response_build, vesk_gui_response_layout, vesk_gui_response_forget},
};

} // namespace

// The window is closed as the last step, after its flags, z-order and resize policy are set, so a
// build can fill it before it is ever shown; a negative flags value leaves the context's default
// flags.
int vesk_gui_tool_window_new(K_GUI_CTX *ctx, const char *title, float x, float y, float w, float h, int flags)
{
    const int id = k_gui_add_window(ctx, title, x, y, w, h);
    if (id < 0)
        return -1;
    if (flags >= 0)
        k_gui_window_set_flags(ctx, id, flags);
    k_gui_window_set_zorder(ctx, id, K_GUI_ZORDER_POPUP, 0);
    k_gui_window_set_resize_policy(ctx, id, K_GUI_RESIZE_POLICY_MOVE);
    k_gui_close_window(ctx, id);
    return id;
}

void vesk_gui_tool_window_show(K_GUI_CTX *ctx, int window_id, int focus)
{
    k_gui_open_window(ctx, window_id);
    /* Every control of a tool window is reachable on a small display: on it, or scrolled to. */
    k_gui_window_fit_display(ctx, window_id);
    k_gui_raise_window(ctx, window_id);
    k_gui_set_focus(ctx, focus);
}

void vesk_gui_add_buttons(K_GUI_CTX *ctx, int window_id, const VESK_GUI_BUTTON *buttons, int count, float y, float w,
                          float h, void *user)
{
    // All buttons share y, w, h and the user pointer; only text, x, action and tooltip come from
    // each entry, and count must not exceed the array's length.
    for (int i = 0; i < count; i++) {
        const VESK_GUI_BUTTON &b = buttons[i];
        const int id = k_gui_add_button(ctx, window_id, b.text, b.x, y, w, h, K_GUI_SHAPE_ROUNDED, b.action, user);
        k_gui_widget_set_tooltip(ctx, id, b.tooltip);
    }
}

// The answer comes from the state after the toggle: a window it closed answers 0 and is neither
// fitted nor focused.
int vesk_gui_tool_window_toggle(K_GUI_CTX *ctx, int window_id)
{
    if (!ctx || window_id < 0)
        return 0;
    k_gui_toggle_window(ctx, window_id);
    if (!k_gui_window_is_open(ctx, window_id))
        return 0;
    k_gui_window_fit_display(ctx, window_id);
    /* Focusing raises the window too. */
    k_gui_focus_window(ctx, window_id);
    return 1;
}

// Unlike vesk_gui_tool_window_toggle, opening goes through show, so the focus lands on the given
// widget rather than on the window.
void vesk_gui_tool_window_toggle_to(K_GUI_CTX *ctx, int window_id, int focus)
{
    if (!ctx || window_id < 0)
        return;
    if (k_gui_window_is_open(ctx, window_id))
        k_gui_close_window(ctx, window_id);
    else
        vesk_gui_tool_window_show(ctx, window_id, focus);
}

int vesk_gui_tool_window_close(K_GUI_CTX *ctx, int window_id)
{
    if (!ctx || window_id < 0 || !k_gui_window_is_open(ctx, window_id))
        return 0;
    k_gui_close_window(ctx, window_id);
    return 1;
}

int vesk_gui_named_id(const VESK_GUI_NAMED_ID *named, int count, const char *name)
{
    // A NULL name ends the loop before any strcmp, giving -1; when names repeat, the first entry
    // wins.
    for (int i = 0; name && i < count; i++)
        if (strcmp(named[i].name, name) == 0)
            return named[i].id;
    return -1;
}

const VESK_GUI_TOOL *const *vesk_gui_tools(int *count)
{
    if (count)
        *count = (int)(sizeof(s_tools) / sizeof(s_tools[0]));
    return s_tools;
}

const VESK_GUI_TOOL *vesk_gui_tools_find(const char *name)
{
    for (const VESK_GUI_TOOL *tool : s_tools)
        if (name && tool->name && strcmp(tool->name, name) == 0)
            return tool;
    return NULL;
}

int vesk_gui_tools_close_topmost(K_GUI_CTX *ctx)
{
    if (!ctx)
        return 0;
    const int top = k_gui_get_topmost_open_window(ctx);
    // A tool that claims the topmost window but closes nothing lets the scan go on to later tools.
    // Tools whose is_window rejects -1 (as the User Agent window's does) leave the answer 0 when
    // the context reports no window.
    for (const VESK_GUI_TOOL *tool : s_tools)
        if (tool->is_window && tool->close && tool->is_window(top) && tool->close(ctx))
            return 1;
    return 0;
}

void vesk_gui_tools_build_first(K_GUI_CTX *ctx, VESK_APP *app)
{
    /* A save takes what the request editor holds at that moment. */
    vesk_gui_save_request_set_flush(vesk_gui_request_flush);
    /* The sidebar's Compare opens the results window. */
    vesk_gui_sidebar_set_compare(vesk_gui_results_toggle);
    for (const VESK_GUI_TOOL *tool : s_tools) {
        // A tool with both a build and a step runs only its build on the first frame; its step
        // starts on the next.
        const VESK_GUI_BUILD_FN build = tool->build ? tool->build : tool->step;
        if (build)
            build(ctx, app);
    }
}

void vesk_gui_tools_build_every(K_GUI_CTX *ctx, VESK_APP *app)
{
    for (const VESK_GUI_TOOL *tool : s_tools)
        if (tool->step)
            tool->step(ctx, app);
}

int vesk_gui_tools_busy(void)
{
    for (const VESK_GUI_TOOL *tool : s_tools)
        if (tool->busy && tool->busy())
            return 1;
    return 0;
}

const VESK_GUI_PANEL *vesk_gui_tools_panel(int index)
{
    return index >= 0 && index < VESK_GUI_PANEL_COUNT ? &s_panels[index] : NULL;
}

void vesk_gui_tools_post_draw(K_GUI_CTX *ctx)
{
    // Sidebar first, then the collection editor, in the array's order.
    for (auto post_draw : s_post_draws)
        if (post_draw)
            post_draw(ctx);
}

int vesk_gui_tools_url_widget(void)
{
    return s_url_widget ? s_url_widget() : -1;
}

void vesk_gui_tools_quick_save(K_GUI_CTX *ctx, VESK_APP *app)
{
    if (s_quick_save)
        s_quick_save(ctx, app);
}

// Handing back the replaced action lets a caller restore it later.
VESK_GUI_BUILD_FN vesk_gui_tools_set_quick_save(VESK_GUI_BUILD_FN fn)
{
    const VESK_GUI_BUILD_FN old = s_quick_save;
    s_quick_save = fn;
    return old;
}

int vesk_gui_tools_button_state(const VESK_GUI_TOOL *tool)
{
    if (!tool)
        return 0;
    if (s_button_state_stand_in)
        return s_button_state_stand_in(tool);
    return tool->button_state ? tool->button_state() : 0;
}

int vesk_gui_tools_git_state(void)
{
    return vesk_gui_tools_button_state(&vesk_gui_git_tool);
}

int vesk_gui_tools_git_behind_count(void)
{
    return s_git_behind_count ? s_git_behind_count() : 0;
}

void vesk_gui_tools_set_state_readers(const VESK_GUI_TOOL_STATES *readers)
{
    // A NULL readers pointer, or a NULL cell in it, sends each state back through the tools' own
    // readers.
    s_button_state_stand_in = readers ? readers->button_state : NULL;
    s_git_behind_count =
        readers && readers->git_behind_count ? readers->git_behind_count : vesk_gui_git_behind_count;
}

void vesk_gui_tools_shutdown(void)
{
    // Registry order: the tools listed earlier are stopped first.
    for (const VESK_GUI_TOOL *tool : s_tools)
        if (tool->shutdown)
            tool->shutdown();
}

void vesk_gui_tools_forget(void)
{
    for (const VESK_GUI_TOOL *tool : s_tools)
        if (tool->forget)
            tool->forget();
    for (const VESK_GUI_PANEL &panel : s_panels)
        if (panel.forget)
            panel.forget();
    // The main window, the quit prompt and the preferences are not in the registry, so they are
    // forgotten by name after the tools and panels.
    vesk_gui_main_forget();
    vesk_gui_quit_forget();
    vesk_gui_prefs_forget();
    // A replacement set through vesk_gui_tools_set_quick_save does not outlive the context.
    s_quick_save = vesk_gui_save_request_quick_save;
}
