/* The Auth tab of the request editor: the authentication type of the active request and the credentials of
 * every type, only the chosen type's fields shown. The editor loads it on a reload and flushes it with the rest
 * of the request. Main thread only. */
#ifndef VESK_GUI_AUTH_H
#define VESK_GUI_AUTH_H

#include "k_gui.h"
#include "vesk_app.h"

/* Creates the widgets in the window on the first call (fields from top_y on), then shows the current type's. */
void vesk_gui_auth_build(K_GUI_CTX *ctx, VESK_APP *app, int window_id, float top_y);
/* The active request's type and credentials into the widgets. */
void vesk_gui_auth_load(K_GUI_CTX *ctx, VESK_APP *app);
/* The widgets into the active request: empty texts become NULL, no type chosen becomes -1. */
void vesk_gui_auth_flush(K_GUI_CTX *ctx, VESK_APP *app);
/* The type whose fields are shown (0 before any choice). */
int vesk_gui_auth_get_type(void);
/* The Digest user and password texts (each NULL before the widgets exist). */
void vesk_gui_auth_get_digest(K_GUI_CTX *ctx, const char **user, const char **pass);

/* ---- for tests ---- */
int vesk_gui_auth_type_combo(void);
/* The text area bound to a request field of that type (0: the first field of the type), or -1. */
int vesk_gui_auth_field(int auth_type, int index);
int vesk_gui_auth_apikey_header_box(void);
/* The GUI context is gone. */
void vesk_gui_auth_forget(void);

#endif
