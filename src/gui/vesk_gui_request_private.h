/* What the request editor's files (the editor, its Scripts tab and its Settings tab) share: the context and the
 * widget table, the field helpers and builders, and each of those tabs' build, reload and flush. Internal to the
 * editor; main thread only. */
#ifndef VESK_GUI_REQUEST_PRIVATE_H
#define VESK_GUI_REQUEST_PRIVATE_H

#include <stddef.h>

#include "k_gui.h"
#include "vesk_app.h"
#include "vesk_gui_request.h"

namespace vesk_gui_request {

/* ---- the editor's state ---- */
extern VESK_APP *s_app;
extern K_GUI_CTX *s_ctx;
/* The widgets by VESK_GUI_REQ_*, -1 before the first build. */
extern int s_ids[VESK_GUI_REQ_WIDGET_COUNT];
/* Fields a reload could not fill for want of memory: the flush leaves the request's text for them alone. */
extern bool s_unloaded[VESK_GUI_REQ_WIDGET_COUNT];

/* ---- fields ---- */
int _id(int which);
/* The leading decimal integer of a field, held within int (0 without digits). */
int _number(const char *text);
const char *_text(int which);
const char *_kstr_text(const K_STR *s);
void _set_number(int which, int value);
/* Fills a field with the request's text, whole whatever its length. */
void _load_text(int which, const char *text);
/* Stores a field into the request unless a reload could not fill it. */
void _store_text(K_STR **slot, int which, bool null_when_empty);

/* ---- builders ---- */
int _label(int window, const char *text, float x, float y, float w, float h = 20.0f);
int _field(int window, float x, float y, float w, float h, int multiline, size_t capacity, const char *tooltip);
int _button(int window, const char *text, float x, float y, float w, float h, K_GUI_CLICK_CB cb, void *user,
            const char *tooltip);

/* ---- the Scripts tab (vesk_gui_request_scripts.cpp) ---- */
void _scripts_build(int window);
void _scripts_reload(const VESK_REQUEST *req);
void _scripts_flush(VESK_REQUEST *req);

/* ---- the Settings tab (vesk_gui_request_settings.cpp) ---- */
/* Creates the tab's widgets, and the program-wide settings block below them. */
void _settings_first_build(K_GUI_CTX *ctx, VESK_APP *app, int window);
/* Every frame: the certificate and key shown, the program's defaults taken from the fields, the program-wide block
 * refreshed. */
void _settings_build(K_GUI_CTX *ctx, VESK_APP *app, int window);
void _settings_reload(K_GUI_CTX *ctx, const VESK_REQUEST *req);
void _settings_flush(VESK_REQUEST *req);

} // namespace vesk_gui_request

#endif
