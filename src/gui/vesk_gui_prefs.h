/* The program-wide settings block: trusted CA files, TLS verification, client certificate and key,
 * cookie jar, curl binary, proxy, history and stored-result limits and the tooltip delay, each bound to a field
 * of the state's configuration (written to "vesk.conf" at shut-down). It is laid into a window the caller owns
 * (the request editor's Settings tab). Main thread only. */
#ifndef VESK_GUI_PREFS_H
#define VESK_GUI_PREFS_H

#include <stddef.h>

#include "k_gui.h"
#include "vesk_app.h"

/* Height of the block from its top. */
#define VESK_GUI_PREFS_HEIGHT 700.0f
/* Bytes of the proxy fields, the no-proxy list and the numbers. */
#define VESK_GUI_PREFS_PROXY_URL_MAX 512
#define VESK_GUI_PREFS_PROXY_PORT_MAX 5
#define VESK_GUI_PREFS_PROXY_CRED_MAX 128
#define VESK_GUI_PREFS_NO_PROXY_MAX 1024
/* Longest proxy URL composed from the four fields: the URL, ":" and the port, and the user and password with
 * ':' and '@', each credential byte taking up to three when percent-encoded. */
#define VESK_GUI_PREFS_COMPOSED_MAX                                                                                   \
    (VESK_GUI_PREFS_PROXY_URL_MAX + 1 + VESK_GUI_PREFS_PROXY_PORT_MAX + 2 * 3 * VESK_GUI_PREFS_PROXY_CRED_MAX + 2)
/* Name of the cookie jar file made in the data folder when the jar is switched on without one. */
#define VESK_GUI_PREFS_COOKIE_FILE "cookies.txt"

/* On the first call lays the block into the window from top_y down, filled from the configuration; on every call
 * copies what changed in the text fields into the configuration (window and top matter on the first call only).
 * Nothing with a NULL context or state. */
void vesk_gui_settings_build(K_GUI_CTX *ctx, VESK_APP *app, int window_id, float top_y);

/* The proxy URL made of the four proxy fields (an empty url gives ""): credentials go in only when both are
 * given and the URL has a scheme, percent-encoded (every byte but A-Z a-z 0-9 - . _ ~ as %XX) so that the
 * proxy parser gives them back as typed; the port is appended after the host. At most VESK_GUI_PREFS_COMPOSED_MAX
 * bytes. */
void vesk_gui_prefs_compose_proxy(const char *url, const char *port, const char *user, const char *password,
                                  char *out, size_t size);

/* ---- widgets, for the editor and for tests (-1 before the first build) ---- */
#define VESK_GUI_PREFS_SYSTEM_CA 0
#define VESK_GUI_PREFS_CA_LIST 1
#define VESK_GUI_PREFS_ADD_CA 2
#define VESK_GUI_PREFS_SKIP_VERIFY 3
#define VESK_GUI_PREFS_CERT_SELECT 4
#define VESK_GUI_PREFS_CERT_LABEL 5
#define VESK_GUI_PREFS_KEY_SELECT 6
#define VESK_GUI_PREFS_KEY_LABEL 7
#define VESK_GUI_PREFS_COOKIE_JAR 8
#define VESK_GUI_PREFS_CURL_CUSTOM 9
#define VESK_GUI_PREFS_CURL_SELECT 10
#define VESK_GUI_PREFS_CURL_LABEL 11
#define VESK_GUI_PREFS_PROXY_ENABLED 12
#define VESK_GUI_PREFS_PROXY_URL 13
#define VESK_GUI_PREFS_PROXY_PORT 14
#define VESK_GUI_PREFS_PROXY_USER 15
#define VESK_GUI_PREFS_PROXY_PASS 16
#define VESK_GUI_PREFS_NO_PROXY 17
#define VESK_GUI_PREFS_HISTORY 18
#define VESK_GUI_PREFS_STORE 19
#define VESK_GUI_PREFS_BODY_CAP 20
#define VESK_GUI_PREFS_TOOLTIP 21
#define VESK_GUI_PREFS_MESSAGE 22
#define VESK_GUI_PREFS_WIDGET_COUNT 23
int vesk_gui_prefs_widget(int which);
/* The GUI context is gone: the block is laid out again on the next build. */
void vesk_gui_prefs_forget(void);

#endif
