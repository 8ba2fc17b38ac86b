/* The program-wide settings block: colour theme, trusted CA files, TLS verification, client certificate and key,
 * cookie jar, curl binary, proxy, history and stored-result limits and the tooltip delay, each bound to a field
 * of the state's configuration (written to "vesk.conf" at shut-down). It is laid into a window the caller owns
 * (the request editor's Settings tab). Main thread only. */
#ifndef VESK_GUI_PREFS_H
#define VESK_GUI_PREFS_H

#include <stddef.h>

#include "k_gui.h"
#include "vesk_app.h"

/* Width the block needs; a wider one given to the first build widens the path labels, the CA list and the text
 * fields. */
#define VESK_GUI_PREFS_WIDTH 494.0f
/* Height of the block from its top. */
#define VESK_GUI_PREFS_HEIGHT 730.0f
/* Bytes of the proxy fields, the no-proxy list and the numbers. */
#define VESK_GUI_PREFS_PROXY_URL_MAX 512
#define VESK_GUI_PREFS_PROXY_PORT_MAX 5
#define VESK_GUI_PREFS_PROXY_CRED_MAX 128
#define VESK_GUI_PREFS_NO_PROXY_MAX 1024
/* Longest proxy URL composed from the four fields. */
#define VESK_GUI_PREFS_COMPOSED_MAX 767
/* Name of the cookie jar file made in the data folder when the jar is switched on without one. */
#define VESK_GUI_PREFS_COOKIE_FILE "cookies.txt"

/* On the first call lays the block into the window from (x, y), filled from the configuration (a w above
 * VESK_GUI_PREFS_WIDTH widens it); on every call copies what changed in the text fields into the configuration.
 * Nothing with a NULL context or state. */
void vesk_gui_settings_build(K_GUI_CTX *ctx, VESK_APP *app, int window_id, float x, float y, float w);

/* The proxy URL made of the four proxy fields (an empty url gives ""): credentials go in only when both are
 * given and the URL has a scheme, the port is appended after the host. At most VESK_GUI_PREFS_COMPOSED_MAX
 * bytes. */
void vesk_gui_prefs_compose_proxy(const char *url, const char *port, const char *user, const char *password,
                                  char *out, size_t size);

/* ---- file choices (a seam for tests) ---- */
/* Asks for an existing file: 1 with the path in out, 0 when cancelled or no chooser could be made. */
typedef int (*VESK_GUI_PREFS_CHOOSER)(ALLEGRO_DISPLAY *display, const char *title, const char *patterns, char *out,
                                      size_t size);
/* Replaces the chooser (NULL: the native one); the one it replaced. */
VESK_GUI_PREFS_CHOOSER vesk_gui_prefs_set_chooser(VESK_GUI_PREFS_CHOOSER chooser);

/* ---- widgets, for the editor and for tests (-1 before the first build) ---- */
#define VESK_GUI_PREFS_THEME 0
#define VESK_GUI_PREFS_SYSTEM_CA 1
#define VESK_GUI_PREFS_CA_LIST 2
#define VESK_GUI_PREFS_ADD_CA 3
#define VESK_GUI_PREFS_SKIP_VERIFY 4
#define VESK_GUI_PREFS_CERT_SELECT 5
#define VESK_GUI_PREFS_CERT_LABEL 6
#define VESK_GUI_PREFS_KEY_SELECT 7
#define VESK_GUI_PREFS_KEY_LABEL 8
#define VESK_GUI_PREFS_COOKIE_JAR 9
#define VESK_GUI_PREFS_CURL_CUSTOM 10
#define VESK_GUI_PREFS_CURL_SELECT 11
#define VESK_GUI_PREFS_CURL_LABEL 12
#define VESK_GUI_PREFS_PROXY_ENABLED 13
#define VESK_GUI_PREFS_PROXY_URL 14
#define VESK_GUI_PREFS_PROXY_PORT 15
#define VESK_GUI_PREFS_PROXY_USER 16
#define VESK_GUI_PREFS_PROXY_PASS 17
#define VESK_GUI_PREFS_NO_PROXY 18
#define VESK_GUI_PREFS_HISTORY 19
#define VESK_GUI_PREFS_STORE 20
#define VESK_GUI_PREFS_BODY_CAP 21
#define VESK_GUI_PREFS_TOOLTIP 22
#define VESK_GUI_PREFS_MESSAGE 23
#define VESK_GUI_PREFS_WIDGET_COUNT 24
int vesk_gui_prefs_widget(int which);
/* The GUI context is gone: the block is laid out again on the next build. */
void vesk_gui_prefs_forget(void);

#endif
