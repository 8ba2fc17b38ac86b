/* The Mock Server window: route JSON edited as text and served on a loopback port by the core's mock server.
 * Closing the window leaves the server running; shut-down stops it. */
#ifndef VESK_GUI_MOCK_H
#define VESK_GUI_MOCK_H

#include <stddef.h>

#include "k_gui.h"
#include "vesk_app.h"
#include "vesk_gui_tools.h"

#define VESK_GUI_MOCK_DEFAULT_PORT 18080
#define VESK_GUI_MOCK_ROUTES_MAX 0x20000 /* characters of the routes text */
#define VESK_GUI_MOCK_LOAD_MAX 0x1FFFF   /* bytes of a routes file that Load takes */
#define VESK_GUI_MOCK_ERROR_MAX 256

/* The text New puts into the routes field. */
extern const char *const VESK_GUI_MOCK_STARTER;

/* Every frame: builds the window on the first call, then refreshes the state label and the buttons. */
void vesk_gui_mock_build(K_GUI_CTX *ctx, VESK_APP *app);
/* The toolbar's control: flips the window; raised and focused when it opens. */
void vesk_gui_mock_toggle(K_GUI_CTX *ctx);
int vesk_gui_mock_close(K_GUI_CTX *ctx);
int vesk_gui_mock_is_window(int window_id);
int vesk_gui_mock_is_running(void);
/* At exit: stops and frees a running server. */
void vesk_gui_mock_shutdown(void);
/* The GUI context is gone: ids forgotten, built again on the next frame (a running server stays). */
void vesk_gui_mock_forget(void);

/* Widgets, for tests: "port", "routes", "state", "start", "stop", "new", "load", "save"; -1 before the first
 * build or for another name. */
int vesk_gui_mock_widget(const char *name);
/* The port served now, 0 while stopped. */
int vesk_gui_mock_port(void);

/* Its row in the registry of tool windows. */
extern const VESK_GUI_TOOL vesk_gui_mock_tool;

#endif
