/* The request editor, the upper part of the main window: the row with the User-Agent preset, the method, the
 * URL and SEND (CANCEL while a send runs), the divider towards the response, and the Params, Headers, Body,
 * Auth, Scripts and Settings tabs. The widgets keep their own texts: a flush copies them into the active
 * request before a send or a save, and the state's reload flag copies the request back into them on the next
 * frame. Main thread only. */
#ifndef VESK_GUI_REQUEST_H
#define VESK_GUI_REQUEST_H

#include "k_gui.h"
#include "vesk_app.h"
#include "vesk_gui_layout.h"

/* Bytes typing and pasting can bring into the editor's request texts (URL, body, GraphQL query and variables,
 * scripts). Their storage grows with the text, and a request that holds more is still loaded whole. */
#define VESK_GUI_REQUEST_TEXT_MAX (16u * 1024u * 1024u)
/* Script files loaded: 1 byte up to this many. */
#define VESK_GUI_REQUEST_SCRIPT_FILE_MAX 65535

/* Creates the editor on the first call, then refreshes it from the state (reload, body choice, SEND label). */
void vesk_gui_request_build(K_GUI_CTX *ctx, VESK_APP *app, int window_id);
/* Places the widgets and the tab windows in the main area. */
void vesk_gui_request_layout(K_GUI_CTX *ctx, const VESK_GUI_LAYOUT *layout);
/* Writes every widget into the active request. */
void vesk_gui_request_flush(VESK_APP *app);
/* Refills the User-Agent chooser from the state's presets, keeping the chosen User-Agent when it is still there. */
void vesk_gui_request_refresh_user_agents(K_GUI_CTX *ctx, VESK_APP *app);
/* Chooses the preset with that User-Agent (NULL or none found: "(no UA)"), as the presets window does. */
void vesk_gui_request_select_user_agent(K_GUI_CTX *ctx, const char *user_agent);
/* The URL field (-1 before the first build). */
int vesk_gui_request_url_widget(void);

/* ---- for tests ---- */
#define VESK_GUI_REQ_UA 0
#define VESK_GUI_REQ_METHOD 1
#define VESK_GUI_REQ_SEND 2
#define VESK_GUI_REQ_DIVIDER 3
#define VESK_GUI_REQ_BODY_TYPE 4
#define VESK_GUI_REQ_BODY 5
#define VESK_GUI_REQ_GQL_QUERY 6
#define VESK_GUI_REQ_GQL_VARS 7
#define VESK_GUI_REQ_GQL_OP 8
#define VESK_GUI_REQ_THEME 9
#define VESK_GUI_REQ_TIMEOUT 10
#define VESK_GUI_REQ_CONNECT_TIMEOUT 11
#define VESK_GUI_REQ_FOLLOW 12
#define VESK_GUI_REQ_MAX_REDIRECTS 13
#define VESK_GUI_REQ_RETRIES 14
#define VESK_GUI_REQ_RETRY_DELAY 15
#define VESK_GUI_REQ_COMPRESSED 16
#define VESK_GUI_REQ_CURL 17
#define VESK_GUI_REQ_PROXY 18
#define VESK_GUI_REQ_CERT_LABEL 19
#define VESK_GUI_REQ_KEY_LABEL 20
#define VESK_GUI_REQ_CERT_SELECT 21
#define VESK_GUI_REQ_CERT_CLEAR 22
#define VESK_GUI_REQ_KEY_SELECT 23
#define VESK_GUI_REQ_KEY_CLEAR 24
/* Script groups: pre-request 0, pre-auth 1, post-request 2; the field, then Load, Save and Clear. */
#define VESK_GUI_REQ_SCRIPT(group) (25 + 4 * (group))
#define VESK_GUI_REQ_SCRIPT_LOAD(group) (26 + 4 * (group))
#define VESK_GUI_REQ_SCRIPT_SAVE(group) (27 + 4 * (group))
#define VESK_GUI_REQ_SCRIPT_CLEAR(group) (28 + 4 * (group))
#define VESK_GUI_REQ_URL 37
#define VESK_GUI_REQ_WIDGET_COUNT 38
int vesk_gui_request_widget(int which);
/* The six tab windows in tab order (Params, Headers, Body, Auth, Scripts, Settings), and the tab panel. */
int vesk_gui_request_tab_window(int tab);
K_GUI_TAB_PANEL *vesk_gui_request_tabs(void);
/* 0 parameters, 1 headers. */
K_GUI_KVTABLE *vesk_gui_request_table(int which);
/* The GUI context is gone. */
void vesk_gui_request_forget(void);

#endif
