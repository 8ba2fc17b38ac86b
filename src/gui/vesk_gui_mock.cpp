/*
 * Runs the Mock Server tool window: route JSON is edited as text, written to a temporary file and
 * served on a loopback port through the core's mock server. The window is created once by
 * vesk_gui_mock_build, and the same call refreshes the state label and the Start/Stop buttons on
 * every later frame. The click callbacks and that refresh share file-level state: the server
 * handle, its port and the last error text. Closing the window leaves the server running; only
 * Stop or vesk_gui_mock_shutdown stop it, and vesk_gui_mock_forget drops the widget ids but keeps
 * the server.
 */
#include "vesk_gui_mock.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "k_platform.h"
#include "k_platform_dialog.h"
#include "vesk_gui_theme.h"
#include "vesk_gui_tools.h"
#include "vesk_mock.h"
#include "vesk_paths.h"

// One GET route answering 200 with a JSON body; that body is itself a JSON text, so its quotes are
// escaped once for the route file and once more for the C string.
const char *const VESK_GUI_MOCK_STARTER = "[\n"
                                          "  {\n"
                                          "    \"method\": \"GET\",\n"
                                          "    \"path\": \"/api/test\",\n"
                                          "    \"status\": 200,\n"
                                          "    \"content_type\": \"application/json\",\n"
                                          "    \"body\": \"{\\\"status\\\":\\\"ok\\\"}\"\n"
                                          "  }\n"
                                          "]\n";

namespace {

// Room for the chosen file path and for the data-folder and temporary-folder paths joined here.
constexpr size_t PATH_BYTES = 2048;
constexpr size_t STATE_BYTES = 64;
// Capacity of the port field; the highest port, 65535, has five digits.
constexpr int PORT_FIELD_CHARS = 6;
constexpr int PORT_MAX = 65535;
constexpr const char *ROUTES_FOLDER = "mock-routes";
constexpr const char *TEMP_ROUTES = "vesk_mock_routes.json";

// Non-NULL while a server runs; Start refuses to open a second one, and the label, the buttons and
// vesk_gui_mock_is_running all read this pointer.
VESK_MOCK_SERVER *s_server = NULL;
// The port passed to vesk_mock_start on success, set back to 0 by _stop_server.
int s_port = 0;
// The last failure of Start, shown in the state label only while no server runs; a successful
// Start or a Stop clears it.
char s_error[VESK_GUI_MOCK_ERROR_MAX] = "";

// Every id stays -1 until the window is created and again after vesk_gui_mock_forget.
int s_win = -1;
int s_new = -1, s_load = -1, s_save = -1, s_port_field = -1, s_start = -1, s_stop = -1, s_state = -1,
    s_routes = -1;
// Set only at the end of a successful _mock_create, so a failed creation is tried again on the
// next frame.
int s_built = 0;
VESK_APP *s_app = NULL;

void _set_error(const char *text)
{
    snprintf(s_error, sizeof(s_error), "%s", text);
}

void _on_new_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!app || !app->gui)
        return;
    k_gui_textarea_set_text(app->gui, s_routes, VESK_GUI_MOCK_STARTER);
}

// The file dialog opens in the data folder's mock-routes subfolder; a cancelled dialog leaves the
// editor untouched.
void _on_load_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!app || !app->gui)
        return;
    char start[PATH_BYTES], path[PATH_BYTES];
    vesk_paths_data_join(start, sizeof(start), ROUTES_FOLDER);
    if (!kp_choose_path(app->display, start, "Load Mock Routes", "*.json", KP_CHOOSE_OPEN, path, sizeof(path)))
        return;
    char *data = NULL;
    size_t len = 0;
    /* Anything but a readable regular file of a size the field can hold changes nothing. */
    if (kp_read_regular_file(path, VESK_GUI_MOCK_LOAD_MAX, &data, &len, NULL) == KP_FILE_OK)
        k_gui_textarea_set_text(app->gui, s_routes, data);
    // Freed on every path; a failed read leaves data NULL, and free(NULL) does nothing.
    free(data);
}

// An empty editor, a cancelled dialog or a file that cannot be opened all return without any
// message.
void _on_save_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!app || !app->gui)
        return;
    const char *text = k_gui_textarea_get_text(app->gui, s_routes);
    if (!text || !text[0])
        return;
    char start[PATH_BYTES], path[PATH_BYTES];
    vesk_paths_data_join(start, sizeof(start), ROUTES_FOLDER);
    if (!kp_choose_path(app->display, start, "Save Mock Routes", "*.json", KP_CHOOSE_SAVE, path, sizeof(path)))
        return;
    FILE *f = fopen(path, "w");
    if (!f)
        return;
    fputs(text, f);
    fclose(f);
}

// The checks run in order: port, routes, temporary file, server. Each failure writes s_error and
// returns with s_server still NULL, so the label shows the reason on the next frame.
void _on_start_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!app || !app->gui || s_server)
        return;
    const char *port_text = k_gui_textarea_get_text(app->gui, s_port_field);
    // An empty port field falls back to the default. atoi stops at the first non-digit: "abc"
    // gives 0 and fails the range check, "8080x" gives 8080 and passes, "70000" fails.
    int port = VESK_GUI_MOCK_DEFAULT_PORT;
    if (port_text && port_text[0]) {
        port = atoi(port_text);
        if (port < 1 || port > PORT_MAX) {
            snprintf(s_error, sizeof(s_error), "Error: invalid port (must be 1-%d)", PORT_MAX);
            return;
        }
    }
    const char *routes = k_gui_textarea_get_text(app->gui, s_routes);
    if (!routes || !routes[0]) {
        _set_error("Error: no routes loaded -- use New, Load, or paste JSON");
        return;
    }
    /* The temporary folder is shared with other users: the file is replaced atomically, never written through
     * whatever may already sit at that name. */
    char path[PATH_BYTES];
    vesk_paths_temp_join(path, sizeof(path), TEMP_ROUTES);
    if (!kp_write_file_atomic(path, routes, strlen(routes), 0600)) {
        _set_error("Error: cannot write temp routes file (check permissions)");
        return;
    }
    // The server reads its routes from the file at that path; broken JSON and a port in use both
    // come back as NULL.
    VESK_MOCK_SERVER *server = vesk_mock_start(path, port);
    if (!server) {
        snprintf(s_error, sizeof(s_error), "Error: failed to start (check JSON syntax and port %d)", port);
        return;
    }
    // State changes only after a successful start, and the cleared error lets the label show the
    // running port.
    s_server = server;
    s_port = port;
    s_error[0] = '\0';
}

// Shared by Stop and by shut-down; does nothing when no server runs.
void _stop_server(void)
{
    if (!s_server)
        return;
    vesk_mock_stop(s_server);
    vesk_mock_free(&s_server);
    s_port = 0;
}

void _on_stop_click(int, void *user)
{
    if (!user || !s_server)
        return;
    _stop_server();
    s_error[0] = '\0';
}

// Fixed positions inside a 600 by 500 window: a row of buttons and the port field at the top, the
// state label below it, and the routes editor filling the rest.
void _mock_create(K_GUI_CTX *ctx, VESK_APP *app)
{
    s_win = vesk_gui_tool_window_new(ctx, "Mock Server", 200, 100, 600, 500,
                                     K_GUI_WINDOW_CLOSE_BUTTON | K_GUI_WINDOW_SCROLLABLE);
    // Creation failed: s_built stays 0 and the next frame tries again.
    if (s_win < 0)
        return;
    s_new = k_gui_add_button(ctx, s_win, "New", 8, 4, 60, 26, K_GUI_SHAPE_ROUNDED, _on_new_click, app);
    s_load = k_gui_add_button(ctx, s_win, "Load", 76, 4, 60, 26, K_GUI_SHAPE_ROUNDED, _on_load_click, app);
    s_save = k_gui_add_button(ctx, s_win, "Save", 144, 4, 60, 26, K_GUI_SHAPE_ROUNDED, _on_save_click, app);
    k_gui_add_label(ctx, s_win, "Port:", 230, 8, 40, 20, K_GUI_ALIGN_LEFT);
    s_port_field = k_gui_add_textarea(ctx, s_win, 274, 4, 70, 26, 0, PORT_FIELD_CHARS, NULL, NULL);
    // The prefilled text matches VESK_GUI_MOCK_DEFAULT_PORT, which Start also uses when the field
    // is emptied.
    k_gui_textarea_set_text(ctx, s_port_field, "18080");
    s_start = k_gui_add_button(ctx, s_win, "Start", 352, 4, 70, 26, K_GUI_SHAPE_ROUNDED, _on_start_click, app);
    // Enter presses Start only while the keyboard focus is on the port field, the one id in the
    // scope list.
    k_gui_button_set_scoped_shortcut(ctx, s_start, ALLEGRO_KEY_ENTER, 0, &s_port_field, 1);
    s_stop = k_gui_add_button(ctx, s_win, "Stop", 430, 4, 70, 26, K_GUI_SHAPE_ROUNDED, _on_stop_click, app);
    s_state = k_gui_add_label(ctx, s_win, "Stopped", 8, 38, 580, 20, K_GUI_ALIGN_LEFT);
    k_gui_add_label(ctx, s_win, "Routes JSON:", 8, 64, 200, 18, K_GUI_ALIGN_LEFT);
    // A multi-line field holding up to VESK_GUI_MOCK_ROUTES_MAX characters, enough for anything
    // Load accepts.
    s_routes = k_gui_add_textarea(ctx, s_win, 8, 86, 580, 370, 1, VESK_GUI_MOCK_ROUTES_MAX, NULL, NULL);

    k_gui_widget_set_tooltip(ctx, s_new, "Replace the editor content with a one-route starter template");
    k_gui_widget_set_tooltip(ctx, s_load, "Open a route file from the mock-routes directory");
    k_gui_widget_set_tooltip(ctx, s_save, "Write the routes below to a file");
    k_gui_widget_set_tooltip(ctx, s_port_field, "TCP port the mock server listens on. ENTER starts it");
    k_gui_widget_set_tooltip(ctx, s_start,
                             "Serve the routes below on 127.0.0.1 at that port, so a request to "
                             "http://127.0.0.1:<port>/ can be tried with no real backend");
    k_gui_widget_set_tooltip(ctx, s_stop, "Stop serving and release the port");
    k_gui_widget_set_tooltip(ctx, s_state, "Whether the mock server is running, and on which port");
    k_gui_widget_set_tooltip(ctx, s_routes,
                             "Routes as JSON: an array of objects with method, path, status, content_type, body "
                             "and an optional delay_ms");
    s_built = 1;
}

} // namespace

// Registered as both the tool's build and step, so it runs on every frame.
void vesk_gui_mock_build(K_GUI_CTX *ctx, VESK_APP *app)
{
    if (!ctx)
        return;
    s_app = app;
    if (!s_built)
        _mock_create(ctx, app);
    // Creation failed this frame: there are no widgets to refresh yet.
    if (!s_built)
        return;
    char state[STATE_BYTES];
    if (s_server)
        snprintf(state, sizeof(state), "Running on port %d", s_port);
    // The label shows the running port first, otherwise the last error, otherwise "Stopped".
    k_gui_label_set_text(ctx, s_state, s_server ? state : (s_error[0] ? s_error : "Stopped"));
    // Exactly one of Start and Stop is enabled at any time.
    k_gui_widget_set_enabled(ctx, s_start, s_server == NULL);
    k_gui_widget_set_enabled(ctx, s_stop, s_server != NULL);
}

// Opening the window puts the keyboard focus on the port field, where Enter starts the server.
void vesk_gui_mock_toggle(K_GUI_CTX *ctx)
{
    vesk_gui_tool_window_toggle_to(ctx, s_win, s_port_field);
}

int vesk_gui_mock_close(K_GUI_CTX *ctx)
{
    return vesk_gui_tool_window_close(ctx, s_win);
}

// An id of -1, given before the first build, never matches.
int vesk_gui_mock_is_window(int window_id)
{
    return window_id >= 0 && window_id == s_win;
}

int vesk_gui_mock_is_running(void)
{
    return s_server != NULL;
}

void vesk_gui_mock_shutdown(void)
{
    _stop_server();
}

// Only widget ids are dropped: s_server, s_port and s_error stay, so a running server keeps
// serving and the rebuilt label shows it again.
void vesk_gui_mock_forget(void)
{
    s_win = s_new = s_load = s_save = s_port_field = s_start = s_stop = s_state = s_routes = -1;
    s_built = 0;
    s_app = NULL;
}

// The table is built from the current ids on each call, so after vesk_gui_mock_forget every name
// yields -1.
int vesk_gui_mock_widget(const char *name)
{
    const VESK_GUI_NAMED_ID named[] = {{"port", s_port_field}, {"routes", s_routes}, {"state", s_state}, {"start", s_start},
                           {"stop", s_stop},       {"new", s_new},       {"load", s_load},   {"save", s_save}};
    return vesk_gui_named_id(named, (int)(sizeof(named) / sizeof(named[0])), name);
}

int vesk_gui_mock_port(void)
{
    return s_port;
}

// The toolbar button reads vesk_gui_mock_is_running through button_state, and the theme styles it
// as running while a server is up.
const VESK_GUI_TOOL vesk_gui_mock_tool = {
    .name = "Mock Server",
    .bar = {"Mock Server", "Mock server: serve local routes so a request can be tried without the real backend",
            VESK_GUI_BAR_LEFT, 50, 100},
    .build = vesk_gui_mock_build,
    .step = vesk_gui_mock_build,
    .toggle = vesk_gui_mock_toggle,
    .is_window = vesk_gui_mock_is_window,
    .close = vesk_gui_mock_close,
    .button_state = vesk_gui_mock_is_running,
    .style_button = vesk_gui_theme_style_running,
    .shutdown = vesk_gui_mock_shutdown,
    .forget = vesk_gui_mock_forget,
};
