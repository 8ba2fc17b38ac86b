/* The response viewer, the lower part of the main window: the status line coloured by status class, duration
 * and size, and the Body, Headers, Times and Log tabs with a search row and Save. It refreshes only what the
 * response, log and theme generations say has changed. Main thread only. */
#ifndef VESK_GUI_RESPONSE_H
#define VESK_GUI_RESPONSE_H

#include <stddef.h>
#include <stdint.h>

#include "k_gui.h"
#include "vesk_app.h"
#include "vesk_gui_layout.h"

/* Frames a search message stays in the status bar. */
#define VESK_GUI_RESPONSE_MESSAGE_FRAMES 180
#define VESK_GUI_RESPONSE_HEADERS_MAX 131072
/* Bytes of the body a frame copies into the view at most. */
#define VESK_GUI_RESPONSE_BODY_SLICE ((size_t)8 << 20)

/* Creates the viewer in the main window on the first call, then refreshes it from the state. */
void vesk_gui_response_build(K_GUI_CTX *ctx, VESK_APP *app, int window_id);
/* 1 while a body is on its way into the view, a slice a build pass. The loop's ticks run the build pass whether
 * or not they draw, and nothing shows until the view takes the whole copy (which asks for a frame), so the
 * loop does not draw for it. */
int vesk_gui_response_pending(void);
/* Places the widgets below the request part. */
void vesk_gui_response_layout(K_GUI_CTX *ctx, const VESK_GUI_LAYOUT *layout);

/* ---- texts and colours, shared with the tests ---- */
/* The status line's colour for a status code; codes below 200 take the theme's text colour. */
ALLEGRO_COLOR vesk_gui_response_status_color(int status_code);
/* "%.0f ms | <size> | %d headers" into buf. */
void vesk_gui_response_size_text(char *buf, size_t size, double elapsed_ms, size_t body_bytes, int header_count);
/* The body kind's label ("JSON", "JSON ~" when malformed, ...; "" for plain text). */
const char *vesk_gui_response_kind_label(int body_kind, int malformed);
/* A duration in microseconds as the waterfall shows it ("0 ms", "0.50 ms", "12.3 ms", "250 ms"). */
void vesk_gui_response_duration_text(char *buf, size_t size, int64_t us);

/* ---- for tests ---- */
#define VESK_GUI_RESP_STATUS 0
#define VESK_GUI_RESP_SIZE 1
#define VESK_GUI_RESP_PRETTY 2
#define VESK_GUI_RESP_KIND 3
#define VESK_GUI_RESP_CLEAR 4
#define VESK_GUI_RESP_AUTOSCROLL 5
#define VESK_GUI_RESP_SEARCH_TEXT 6
#define VESK_GUI_RESP_SEARCH 7
#define VESK_GUI_RESP_NEXT 8
#define VESK_GUI_RESP_PREV 9
#define VESK_GUI_RESP_X 10
#define VESK_GUI_RESP_SAVE 11
#define VESK_GUI_RESP_BODY 12
#define VESK_GUI_RESP_HEADERS 13
#define VESK_GUI_RESP_LOG 14
#define VESK_GUI_RESP_WIDGET_COUNT 15
int vesk_gui_response_widget(int which);
K_GUI_TAB_PANEL *vesk_gui_response_tabs(void);
/* The current match offset (-1 none). */
int vesk_gui_response_match(void);
/* Bytes a frame copies of a body (0: VESK_GUI_RESPONSE_BODY_SLICE), so that tests see a body arrive in slices;
 * vesk_gui_response_forget restores the usual amount. */
void vesk_gui_response_set_slice(size_t bytes);
/* The GUI context is gone. */
void vesk_gui_response_forget(void);

#endif
