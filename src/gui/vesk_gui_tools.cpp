#include "vesk_gui_tools.h"

#include "vesk_gui_app.h"
#include "vesk_gui_confirm.h"
#include "vesk_gui_input.h"
#include "vesk_gui_main.h"
#include "vesk_gui_request.h"
#include "vesk_gui_response.h"

namespace {

const VESK_GUI_ESCAPE_ROW s_escape_rows[] = {
    {"Input", vesk_gui_input_is_window, vesk_gui_input_close},
    {"Confirm", vesk_gui_confirm_is_window, vesk_gui_confirm_close},
    {"Save in Collection", NULL, NULL},
    {"Collection Editor", NULL, NULL},
    {"Environment Editor", NULL, NULL},
    {"Mock Server", NULL, NULL},
    {"SSE Viewer", NULL, NULL},
    {"WebSocket", NULL, NULL},
    {"Git", NULL, NULL},
    {"User Agent", NULL, NULL},
    {"Import Datas", NULL, NULL},
    {"About", NULL, NULL},
    {"Results", NULL, NULL},
};

/* Collection editor, environment editor, mock server, SSE, WebSocket, git, user agents, import, About, save
 * dialog, results. */
const VESK_GUI_BUILD_FN s_first_builds[] = {NULL};
/* Collection editor, environment editor, mock server, SSE, WebSocket, git, save dialog, results. */
const VESK_GUI_BUILD_FN s_every_builds[] = {NULL};

/* The save dialog's quick save. */
VESK_GUI_BUILD_FN s_quick_save = NULL;

const VESK_GUI_PANEL s_panels[VESK_GUI_PANEL_COUNT] = {
    {"Sidebar", NULL, NULL},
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

void vesk_gui_tools_post_draw(K_GUI_CTX *)
{
}

int vesk_gui_tools_url_widget(void)
{
    return vesk_gui_request_url_widget();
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

int vesk_gui_tools_is_running(int)
{
    return 0;
}

int vesk_gui_tools_git_state(void)
{
    return 0;
}

int vesk_gui_tools_git_behind_count(void)
{
    return 0;
}

void vesk_gui_tools_shutdown(void)
{
}

void vesk_gui_tools_forget(void)
{
    vesk_gui_input_forget();
    vesk_gui_confirm_forget();
    vesk_gui_request_forget();
    vesk_gui_response_forget();
    vesk_gui_main_forget();
    vesk_gui_quit_forget();
}
