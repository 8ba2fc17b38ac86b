#include "vesk_gui_tools.h"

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

const VESK_GUI_ESCAPE_ROW s_escape_rows[] = {
    {"Input", vesk_gui_input_is_window, vesk_gui_input_close},
    {"Confirm", vesk_gui_confirm_is_window, vesk_gui_confirm_close},
    {"Save in Collection", vesk_gui_save_request_is_window, vesk_gui_save_request_close},
    {"Collection Editor", vesk_gui_collection_is_window, vesk_gui_collection_close},
    {"Environment Editor", vesk_gui_env_is_window, vesk_gui_env_close},
    {"Mock Server", vesk_gui_mock_is_window, vesk_gui_mock_close},
    {"SSE Viewer", vesk_gui_sse_is_window, vesk_gui_sse_close},
    {"WebSocket", vesk_gui_ws_is_window, vesk_gui_ws_close},
    {"Git", vesk_gui_git_is_window, vesk_gui_git_close},
    {"User Agent", vesk_gui_user_agent_is_window, vesk_gui_user_agent_close},
    {"Import Datas", vesk_gui_import_is_window, vesk_gui_import_close},
    {"About", vesk_gui_about_is_window, vesk_gui_about_close},
    {"Results", vesk_gui_results_is_window, vesk_gui_results_close},
};

/* Collection editor, environment editor, mock server, SSE, WebSocket, git, user agents, import, About, save
 * dialog, results. */
const VESK_GUI_BUILD_FN s_first_builds[] = {vesk_gui_collection_build,
                                             vesk_gui_env_build,
                                             vesk_gui_mock_build,
                                             vesk_gui_sse_build,
                                             vesk_gui_ws_build,
                                             NULL,
                                             vesk_gui_user_agent_build,
                                             vesk_gui_import_build,
                                             [](K_GUI_CTX *ctx, VESK_APP *) { vesk_gui_about_build(ctx); },
                                             vesk_gui_save_request_build,
                                             NULL};
/* Collection editor, environment editor, mock server, SSE, WebSocket, git, save dialog and results. */
const VESK_GUI_BUILD_FN s_every_builds[] = {vesk_gui_collection_build,   vesk_gui_env_build, vesk_gui_mock_build,
                                             vesk_gui_sse_build,          vesk_gui_ws_build,  vesk_gui_git_build,
                                             vesk_gui_save_request_build, vesk_gui_results_build};

/* The save dialog's quick save. */
VESK_GUI_BUILD_FN s_quick_save = vesk_gui_save_request_quick_save;

/* Running flags of the mock server, the SSE viewer and the WebSocket window, in VESK_GUI_TOOL_* order. */
int (*const s_running[VESK_GUI_RUNNING_TOOLS])(void) = {vesk_gui_mock_is_running, vesk_gui_sse_is_running,
                                                           vesk_gui_ws_is_running};
/* The git panel's state and the commits the remote is ahead by. */
int (*s_git_state)(void) = vesk_gui_git_state;
int (*s_git_behind_count)(void) = vesk_gui_git_behind_count;
/* Stands in for the running flags while set. */
int (*s_running_stand_in)(int tool) = NULL;
/* The request editor's URL field. */
int (*s_url_widget)(void) = vesk_gui_request_url_widget;
/* The sidebar's and the collection editor's steps after each frame's drawing. */
void (*const s_post_draws[])(K_GUI_CTX *ctx) = {vesk_gui_sidebar_post_draw, vesk_gui_collection_post_draw};
/* In this order: the mock server, the SSE reader, the WebSocket reader, the results window's data, the
 * collection runner's run and results, the git panel's remote worker. */
void (*const s_shutdowns[])(void) = {vesk_gui_mock_shutdown, vesk_gui_sse_shutdown,    vesk_gui_ws_shutdown,
                                     vesk_gui_results_free,  vesk_gui_runner_shutdown, vesk_gui_git_shutdown};

const VESK_GUI_PANEL s_panels[VESK_GUI_PANEL_COUNT] = {
    {"Sidebar", vesk_gui_sidebar_build, vesk_gui_sidebar_layout},
    {"Request", vesk_gui_request_build, vesk_gui_request_layout},
    {"Response", vesk_gui_response_build, vesk_gui_response_layout},
};

void _run_builds(const VESK_GUI_BUILD_FN *builds, size_t count, K_GUI_CTX *ctx, VESK_APP *app)
{
    for (size_t i = 0; i < count; i++)
        if (builds[i])
            builds[i](ctx, app);
}

} // namespace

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
    for (int i = 0; i < count; i++) {
        const VESK_GUI_BUTTON &b = buttons[i];
        const int id = k_gui_add_button(ctx, window_id, b.text, b.x, y, w, h, K_GUI_SHAPE_ROUNDED, b.action, user);
        k_gui_widget_set_tooltip(ctx, id, b.tooltip);
    }
}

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

const VESK_GUI_ESCAPE_ROW *vesk_gui_tools_escape_rows(int *count)
{
    if (count)
        *count = (int)(sizeof(s_escape_rows) / sizeof(s_escape_rows[0]));
    return s_escape_rows;
}

int vesk_gui_tools_close_topmost(K_GUI_CTX *ctx)
{
    if (!ctx)
        return 0;
    const int top = k_gui_get_topmost_open_window(ctx);
    for (const VESK_GUI_ESCAPE_ROW &row : s_escape_rows)
        if (row.is_window && row.close && row.is_window(top) && row.close(ctx))
            return 1;
    return 0;
}

void vesk_gui_tools_build_first(K_GUI_CTX *ctx, VESK_APP *app)
{
    /* A save takes what the request editor holds at that moment. */
    vesk_gui_save_request_set_flush(vesk_gui_request_flush);
    /* The sidebar's Compare opens the results window. */
    vesk_gui_sidebar_set_compare(vesk_gui_results_toggle);
    _run_builds(s_first_builds, sizeof(s_first_builds) / sizeof(s_first_builds[0]), ctx, app);
}

void vesk_gui_tools_build_every(K_GUI_CTX *ctx, VESK_APP *app)
{
    _run_builds(s_every_builds, sizeof(s_every_builds) / sizeof(s_every_builds[0]), ctx, app);
}

const VESK_GUI_PANEL *vesk_gui_tools_panel(int index)
{
    return index >= 0 && index < VESK_GUI_PANEL_COUNT ? &s_panels[index] : NULL;
}

void vesk_gui_tools_post_draw(K_GUI_CTX *ctx)
{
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

VESK_GUI_BUILD_FN vesk_gui_tools_set_quick_save(VESK_GUI_BUILD_FN fn)
{
    const VESK_GUI_BUILD_FN old = s_quick_save;
    s_quick_save = fn;
    return old;
}

int vesk_gui_tools_is_running(int tool)
{
    if (s_running_stand_in)
        return s_running_stand_in(tool);
    return tool >= 0 && tool < VESK_GUI_RUNNING_TOOLS && s_running[tool] ? s_running[tool]() : 0;
}

int vesk_gui_tools_git_state(void)
{
    return s_git_state ? s_git_state() : 0;
}

int vesk_gui_tools_git_behind_count(void)
{
    return s_git_behind_count ? s_git_behind_count() : 0;
}

void vesk_gui_tools_set_state_readers(const VESK_GUI_TOOL_STATES *readers)
{
    s_running_stand_in = readers ? readers->running : NULL;
    s_git_state = readers && readers->git_state ? readers->git_state : vesk_gui_git_state;
    s_git_behind_count =
        readers && readers->git_behind_count ? readers->git_behind_count : vesk_gui_git_behind_count;
}

void vesk_gui_tools_shutdown(void)
{
    for (auto shutdown : s_shutdowns)
        if (shutdown)
            shutdown();
}

void vesk_gui_tools_forget(void)
{
    vesk_gui_input_forget();
    vesk_gui_confirm_forget();
    vesk_gui_request_forget();
    vesk_gui_response_forget();
    vesk_gui_git_forget();
    vesk_gui_mock_forget();
    vesk_gui_sse_forget();
    vesk_gui_ws_forget();
    vesk_gui_main_forget();
    vesk_gui_sidebar_forget();
    vesk_gui_collection_forget();
    vesk_gui_env_forget();
    vesk_gui_save_request_forget();
    s_quick_save = vesk_gui_save_request_quick_save;
    vesk_gui_quit_forget();
    vesk_gui_prefs_forget();
    vesk_gui_runner_forget();
    vesk_gui_import_forget();
    vesk_gui_results_forget();
    vesk_gui_user_agent_forget();
    vesk_gui_about_forget();
}
