/* The stages of k_gui_process_event and what one call shares between them. Each stage has its own file:
 * intake and display events (k_gui_event.cpp), pointer motion and captured drags (k_gui_event_pointer.cpp),
 * middle-button paste, canvas scrollbars and pop-up lists (k_gui_event_popup.cpp), window chrome
 * (k_gui_event_chrome.cpp), widget presses, drags and clicks (k_gui_event_press.cpp), keys
 * (k_gui_event_key.cpp), the wheel and double clicks (k_gui_event_wheel.cpp).
 *
 * Callbacks run inside the stages and may add, open, close or raise windows and move the focus; raising re-sorts
 * the window list. No stage keeps a list node, or goes on with a window or widget it found before a callback,
 * without looking it up again by its id afterwards. */
#ifndef K_GUI_EVENT_STAGES_H
#define K_GUI_EVENT_STAGES_H

#include <vector>

#include "k_gui_internal.h"

/* Line height used where a widget has no font at all. */
#define K_GUI_EVENT_NO_FONT_LINE_H 16

/* What the stages of one call share; nothing of it outlives the call. */
typedef struct K_GUI_EVENT_STATE {
    const ALLEGRO_EVENT *event;
    unsigned type;
    /* the result: 1 when the GUI took the event */
    int consumed;
    /* edges of the left button (button 1 only), presses of the right and middle buttons */
    int left_press;
    int left_release;
    int right_press;
    int middle_press;
    /* the pointer on the view (through the virtual canvas) and on the canvas (moved by its scroll) */
    float vx;
    float vy;
    float cx;
    float cy;
    float view_w;
    float view_h;
    /* the widget the window pass hit, -1 none, and whether it takes presses (no body drag then) */
    int hit_widget;
    int hit_takes_press;
} K_GUI_EVENT_STATE;

/* ---- shared by the stages (k_gui_event.cpp) ---- */
/* A display pixel mapped to the view point and the canvas point of the display being handled. */
void _event_map_point(const K_GUI_CTX *ctx, float px, float py, float *vx, float *vy, float *cx, float *cy);
/* The widget's own font, else the context's. */
ALLEGRO_FONT *_event_font(const K_GUI_CTX *ctx, const K_GUI_WIDGET *widget);
/* The font's line height, K_GUI_EVENT_NO_FONT_LINE_H without a font. */
float _event_line_h(ALLEGRO_FONT *font);
/* Rows of a list-like kind: its own item height when above the line height, else the line height + pad. */
float _event_item_h(float item_height, float line_h, float pad);
/* The client origin of a window on its display. */
void _event_client_origin(const K_GUI_WINDOW *window, float *ox, float *oy);
/* Ids of the windows that belong to the display being handled, back to front; open ones only when asked. */
std::vector<int> _event_window_ids(K_GUI_CTX *ctx, int open_only);
/* Where the pointer at (cx, cy) on the canvas meets widget w of window win. */
K_GUI_POINTER_AT _event_pointer_at(K_GUI_CTX *ctx, K_GUI_WINDOW *win, K_GUI_WIDGET *w, float cx, float cy);
/* A list of rows scrolled so that row is shown with visible rows in view. */
void _event_show_row(int *first, int row, int visible);
/* The whole rows a data grid shows under its header, the horizontal bar's height taken off when the kind's
 * geometry needs that bar (whether it does goes to need_h, which may be NULL); at least 1. */
int _event_grid_rows(const K_GUI_CTX *ctx, const K_GUI_WIDGET *grid, ALLEGRO_FONT *font, int *need_h);
/* A slider's value stored snapped to its step grid, or held within its range; 1 when it changed. */
int _event_slider_store(K_GUI_SLIDER_DATA *slider, double value);
/* Offers the current text selection as the primary selection (nothing while the text area kind is missing). */
void _event_publish_primary(K_GUI_CTX *ctx);
/* Ends the captured drag as a left release does; the data grid's column-resized callback may run. */
void _event_end_capture(K_GUI_CTX *ctx);

/* ---- stage 1 to 3 (k_gui_event_pointer.cpp) ---- */
/* Hover marks one look keeps; a look with more counts as changed whenever it is compared. */
#define K_GUI_HOVER_MARKS_MAX 32
/* What the pointer's place shows: the hover marks that are set on open windows (title-bar button, scrollbars),
 * their widgets (hovered, pressed or dragged; inner scrollbars) and the widgets' parts (the list row under the
 * pointer, the highlighted row of an open pop-up list or suggestion list). Only marks that are set are kept. */
typedef struct K_GUI_HOVER_LOOK {
    int count;
    struct {
        const void *who;
        int what;
        int value;
    } marks[K_GUI_HOVER_MARKS_MAX];
} K_GUI_HOVER_LOOK;
void _event_hover_look(K_GUI_CTX *ctx, K_GUI_HOVER_LOOK *look);
/* 1 when two looks show the same. */
int _event_hover_look_same(const K_GUI_HOVER_LOOK *a, const K_GUI_HOVER_LOOK *b);
void _event_pointer_motion(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st);
void _event_buttons(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st);
/* 1 when a captured drag took the event (the call returns 1). */
int _event_captured_drag(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st);

/* ---- stage 5 (k_gui_event_popup.cpp) ---- */
/* Where an open combo box or drop-down menu list lies on the canvas. */
typedef struct K_GUI_POPUP_GEOM {
    float x;
    float top;
    float w;
    float h;
    float item_h;
    int rows;
} K_GUI_POPUP_GEOM;
/* 0 when the widget is no combo box or drop-down menu with a record in an open window. */
int _event_popup_geom(K_GUI_CTX *ctx, const K_GUI_WIDGET *widget, K_GUI_POPUP_GEOM *geom);
/* 1 when a pop-up or a canvas scrollbar took the event (the call returns 1). */
int _event_popups(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st);

/* ---- stage 6 (k_gui_event_chrome.cpp and k_gui_event_press.cpp) ---- */
/* 1 when the call must return 1 at once (the window vanished while it was raised). */
int _event_windows(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st);
/* The widget half inside the owner window: hit, hover, press rules. */
void _event_widget_pass(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st, int window_id);
void _event_widget_drag(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st);
void _event_widget_click(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st);
/* A display switch-out: pressed widgets lose their mark without a click, selection drags stop, pressed custom
 * widgets hear a release. */
void _event_cancel_presses(K_GUI_CTX *ctx);

/* ---- stage 7 (k_gui_event_key.cpp) ---- */
void _event_keys(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st);

/* ---- stages 8 and 9 (k_gui_event_wheel.cpp) ---- */
/* The first shown row moved d rows back and held within [0, max(max_first, 0)]; 1 when it moved. */
int _event_wheel_rows(int *first, int d, long long max_first);
/* A scroll in pixels moved by delta from where it is drawn, held within [0, max(max, 0)]; 1 when it moved. A
 * scroll that does not move is left as it was. */
int _event_wheel_pixels(float *scroll, float delta, float max);
/* The wheel rule of a list of rows with the kind's geometry (list box, syntax view): a turn that carries both axes
 * also scrolls sideways while the horizontal bar is needed; over that bar the wheel scrolls sideways, elsewhere by
 * rows. 1 when the rows or the sideways scroll moved. */
int _event_wheel_list(const K_GUI_POINTER_AT *at, int d, int dw, int *first, int count, float *scroll_x);
/* The wheel rule of an open combo box or drop-down menu with count rows: the shown rows move, and the list holds
 * the wheel even at an end, so that the window does not slide away from under it. 0 without rows. */
int _event_wheel_open_list(int *first, int d, long long count, int max_visible);

/* 1 when an open pop-up took the wheel (the call returns 1). */
int _event_wheel(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st);
void _event_double_click(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st);

#endif
