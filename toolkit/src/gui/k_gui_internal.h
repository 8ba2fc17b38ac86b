/* The GUI toolkit's internal routines shared by its own files (core and widget kinds): the widget creation steps,
 * shared measuring and hit testing, the drawing layer, the event stages' helpers, and the per-kind entry table
 * through which the core reaches the widget kinds. Nothing here is for the application. */
#ifndef K_GUI_INTERNAL_H
#define K_GUI_INTERNAL_H

#include <stdint.h>

#include <string>

#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <cjson/cJSON.h>

#include "k_gui.h"

/* ---- asking for a frame ----
 * The one door through which anything in the toolkit says "what is on show changed": the loop draws the next
 * frame. Only k_gui_draw clears the flag. Setters go through _kgui_set, so that a value set again unchanged (as
 * the application does on every build pass) asks for nothing. */
inline void _kgui_need_frame(K_GUI_CTX *ctx)
{
    if (ctx)
        ctx->frame_needed = 1;
}

/* Stores value in field and asks for a frame when it differs from what was there; 1 when it changed. */
template <typename T, typename V> inline int _kgui_set(K_GUI_CTX *ctx, T &field, const V &value)
{
    const T v = (T)value;
    if (field == v)
        return 0;
    field = v;
    _kgui_need_frame(ctx);
    return 1;
}

/* The same for a text kept in a fixed buffer of size bytes (cut at a UTF-8 boundary to fit); NULL is empty. */
int _kgui_set_text(K_GUI_CTX *ctx, char *buf, size_t size, const char *text);

/* ---- the per-kind entry table ----
 * The core reaches a widget kind only through its entry. Each kind's file defines one constant
 * `_k_gui_kind_<kind>` (declared below) and adds one line to `_kind_entries_init` in k_gui_kinds.cpp; a kind
 * without an entry (not built yet) is skipped wherever the core would call it, and so is a NULL slot. An
 * explicit table rather than self-registering files: the toolkit is a static library, and a file nothing refers
 * to is never linked, so its initialisers would never run. */

/* Rectangle of window scrollbars and pop-ups. */
typedef struct K_GUI_RECT {
    float x;
    float y;
    float w;
    float h;
} K_GUI_RECT;

/* Draws the widget with its window's client origin at (ox, oy); label_limit matters to labels only. */
typedef void (*K_GUI_KIND_DRAW_FN)(K_GUI_WIDGET *widget, float ox, float oy, ALLEGRO_FONT *font, float label_limit,
                                   const K_GUI_STYLE *style);
/* Draws the kind's open pop-up (combo box list, drop-down entries, suggestions) over all windows. */
typedef void (*K_GUI_KIND_POPUP_FN)(K_GUI_CTX *ctx);
/* The kind's own key handling of a focused widget (text area, hex viewer); 1 when it took the key. */
typedef int (*K_GUI_KIND_KEY_FN)(K_GUI_CTX *ctx, K_GUI_WIDGET *widget, const ALLEGRO_EVENT *event,
                                 ALLEGRO_FONT *font, const K_GUI_STYLE *style);
/* Scroll geometry of list-like kinds (list box, syntax view, data grid): content width, view width, whether a
 * horizontal bar is needed, visible rows; any output may be NULL. */
typedef void (*K_GUI_KIND_GEOMETRY_FN)(const K_GUI_WIDGET *widget, ALLEGRO_FONT *font, const K_GUI_STYLE *style,
                                       float *content_w, float *view_w, int *need_hbar, int *visible_rows);
/* Keeps the horizontal scroll within [0, content_w - view_w]. */
typedef void (*K_GUI_KIND_CLAMP_FN)(K_GUI_WIDGET *widget, float content_w, float view_w);
/* Releases what the kind record owns beyond the buffers _free_widget releases itself (not the record). */
typedef void (*K_GUI_KIND_FREE_FN)(K_GUI_WIDGET *widget);
/* 1 while the widget is on show and still reads its content in steps, one a frame (a syntax view with a long
 * text): frames are needed until it is done. */
typedef int (*K_GUI_KIND_PENDING_FN)(K_GUI_CTX *ctx, const K_GUI_WIDGET *widget);

/* Where a pointer event meets a widget: the widget and its window, where both lie on the canvas, and the pointer
 * on the canvas. */
typedef struct K_GUI_POINTER_AT {
    K_GUI_CTX *ctx;
    K_GUI_WINDOW *win;
    K_GUI_WIDGET *w;
    const K_GUI_STYLE *style;
    /* the widget's font, else the context's, and its line height */
    ALLEGRO_FONT *font;
    float line_h;
    /* the window's client origin */
    float ox;
    float oy;
    /* the widget's top-left corner */
    float sx;
    float sy;
    /* the pointer */
    float cx;
    float cy;
} K_GUI_POINTER_AT;

/* What a release rule reports (K_GUI_KIND_RELEASE_FN). */
enum {
    /* the press may have selected text: the selection is offered as the primary one after the pass */
    K_GUI_RELEASE_SELECTION = 1,
    /* the kind's click slot runs after the pass with what the rule stored */
    K_GUI_RELEASE_CLICK = 2,
};

/* A press (left or right) on a widget with a record, or the pointer moving while a press the widget took is held;
 * callbacks may run. */
typedef void (*K_GUI_KIND_POINTER_FN)(const K_GUI_POINTER_AT *at);
/* The pointer over the widget (at), or gone from it (at NULL): the marks of the widget's parts under it (the list
 * row). */
typedef void (*K_GUI_KIND_HOVER_FN)(K_GUI_WIDGET *widget, const K_GUI_POINTER_AT *at);
/* The release of a left press the widget took; inside is 1 when the pointer is over the widget and the widget is
 * shown and enabled. The callback of a click waits until the pass is over, so that it cannot change what the pass
 * still has to visit: the rule stores in *click what the callback needs (the callback takes it over) and returns
 * K_GUI_RELEASE_CLICK. click is NULL when a widget of the kind already clicked in this pass, and when presses are
 * cancelled (inside 0 then). K_GUI_RELEASE_* bits. */
typedef int (*K_GUI_KIND_RELEASE_FN)(const K_GUI_POINTER_AT *at, int inside, void **click);
/* Runs the callback of a click after the pass; the widget may be gone by then. */
typedef void (*K_GUI_KIND_CLICK_FN)(K_GUI_CTX *ctx, int id, void *click);
/* Presses are cancelled (the display lost the input focus): a selection the widget follows stops growing. */
typedef void (*K_GUI_KIND_CANCEL_FN)(K_GUI_WIDGET *widget);
/* A kind that hears the pointer itself (custom widgets): one K_GUI_CUSTOM_* event at (x, y) on the widget;
 * 1 when it took the event. */
typedef int (*K_GUI_KIND_MOUSE_FN)(K_GUI_CTX *ctx, K_GUI_WIDGET *widget, int type, int button, float x, float y,
                                   int wheel);

/* The wheel over the widget: d vertical steps (positive away from the user), dw horizontal ones; 1 when it moved
 * what the widget shows. A widget that cannot move that way (nothing to scroll, or already at that end) returns
 * 0 and the wheel goes on to the window that holds it. Callbacks may run. */
typedef int (*K_GUI_KIND_WHEEL_FN)(const K_GUI_POINTER_AT *at, int d, int dw);

/* How a kind answers the pointer; every slot may be NULL. The core does the hit test, the hover and pressed
 * marks, the focus and the window's chrome, and hands the rest to these. */
typedef struct K_GUI_KIND_POINTER {
    /* a left press, after the widget took the pressed mark and, when it takes it, the focus */
    K_GUI_KIND_POINTER_FN press = NULL;
    K_GUI_KIND_POINTER_FN right_press = NULL;
    K_GUI_KIND_POINTER_FN drag = NULL;
    K_GUI_KIND_RELEASE_FN release = NULL;
    K_GUI_KIND_CLICK_FN click = NULL;
    K_GUI_KIND_CANCEL_FN cancel = NULL;
    K_GUI_KIND_HOVER_FN hover = NULL;
    K_GUI_KIND_WHEEL_FN wheel = NULL;
    /* raw events, heard before the core's rules */
    K_GUI_KIND_MOUSE_FN mouse = NULL;
} K_GUI_KIND_POINTER;

/* The routines of single kinds that the core's drawing and event stages call. */
typedef struct K_GUI_LABEL_OPS {
    float (*inner_width)(const K_GUI_WIDGET *widget, const K_GUI_STYLE *style);
    float (*effective_width)(const K_GUI_LABEL_DATA *label, ALLEGRO_FONT *font, float widget_w, float reach,
                             float widget_x, float padding);
    float (*text_x)(const K_GUI_LABEL_DATA *label, ALLEGRO_FONT *font, float screen_x, float widget_w, float reach,
                    float widget_x, float padding);
    int (*multiline_offset_at)(const char *text, ALLEGRO_FONT *font, float screen_x, float screen_y, float width,
                               float height, float padding, float px, float py);
    int (*text_offset_at_x)(const char *text, ALLEGRO_FONT *font, float x);
    float (*wrap_text_height)(const char *text, ALLEGRO_FONT *font, float width);
    int (*wrap_offset_at)(const char *text, ALLEGRO_FONT *font, float width, float text_x, float text_y, float scroll,
                          float px, float py);
    /* The byte offset under the pointer in the label as it is drawn (one line, several lines with their alignment,
     * or justified), the label at (screen_x, screen_y) with the window's right limit reach; -1 none. */
    int (*offset_at)(const K_GUI_WIDGET *widget, ALLEGRO_FONT *font, const K_GUI_STYLE *style, float screen_x,
                     float screen_y, float reach, float px, float py);
} K_GUI_LABEL_OPS;

typedef struct K_GUI_TEXTAREA_OPS {
    size_t (*offset_at)(const K_GUI_TEXTAREA_DATA *area, ALLEGRO_FONT *font, float px, float py, float screen_x,
                        float screen_y, float w, float h, float padding, float scrollbar_w);
    void (*paste)(K_GUI_CTX *ctx, K_GUI_WIDGET *widget, K_GUI_TEXTAREA_DATA *area, const char *text);
    float (*wrapped_height)(const K_GUI_TEXTAREA_DATA *area, ALLEGRO_FONT *font, float width, float padding);
    int (*suggest_handle_key)(K_GUI_CTX *ctx, K_GUI_WIDGET *widget, const ALLEGRO_EVENT *event);
    void (*suggest_refresh)(K_GUI_CTX *ctx, K_GUI_WIDGET *widget, int force);
    void (*suggest_accept)(K_GUI_CTX *ctx, K_GUI_WIDGET *widget);
    void (*suggest_close)(K_GUI_CTX *ctx, K_GUI_WIDGET *widget);
    int (*suggest_popup_rect)(K_GUI_CTX *ctx, K_GUI_WIDGET *widget, float *x, float *y, float *w, float *h,
                              float *row_h, int *rows);
    int (*suggest_is_open)(K_GUI_CTX *ctx, int id);
    /* Offers the syntax view's, else the label's, else the focused markdown view's or text area's selection as
     * the primary selection. */
    void (*publish_primary_selection)(K_GUI_CTX *ctx);
} K_GUI_TEXTAREA_OPS;

typedef struct K_GUI_COMBOBOX_OPS {
    float (*popup_width)(K_GUI_CTX *ctx, const K_GUI_COMBOBOX_DATA *combo, ALLEGRO_FONT *font, float widget_w,
                         float popup_x, float padding);
} K_GUI_COMBOBOX_OPS;

typedef struct K_GUI_DROPMENU_OPS {
    float (*popup_width)(K_GUI_CTX *ctx, int id);
} K_GUI_DROPMENU_OPS;

typedef struct K_GUI_SLIDER_OPS {
    void (*track)(const K_GUI_WIDGET *widget, const K_GUI_STYLE *style, float *start, float *length);
    double (*page_step)(const K_GUI_SLIDER_DATA *slider);
    void (*set_value)(K_GUI_CTX *ctx, int id, double value);
} K_GUI_SLIDER_OPS;

typedef struct K_GUI_SPLITPANE_OPS {
    int (*hit)(const K_GUI_WIDGET *widget, float x, float y, float left, float top);
    void (*set_ratio)(K_GUI_CTX *ctx, int id, float ratio);
} K_GUI_SPLITPANE_OPS;

typedef struct K_GUI_SYNTAXVIEW_OPS {
    int (*offset_at)(const K_GUI_SYNTAXVIEW_DATA *view, ALLEGRO_FONT *font, float px, float py, float screen_x,
                     float screen_y, float padding);
    void (*release_selection)(K_GUI_CTX *ctx);
    void (*select_all)(K_GUI_CTX *ctx, int id);
    char *(*get_selected_text)(K_GUI_CTX *ctx, int id);
} K_GUI_SYNTAXVIEW_OPS;

typedef struct K_GUI_DATAGRID_OPS {
    int (*display_col)(const K_GUI_DATAGRID_DATA *grid, int pos);
    void (*ensure_sel)(K_GUI_DATAGRID_DATA *grid);
    void (*sort)(K_GUI_CTX *ctx, int id, int column, int direction);
    int (*get_ncols)(K_GUI_CTX *ctx, int id);
    int (*get_col_order)(K_GUI_CTX *ctx, int id, int pos);
    int (*get_col_visible)(K_GUI_CTX *ctx, int id, int col);
    float (*get_col_width)(K_GUI_CTX *ctx, int id, int col);
    void (*move_col)(K_GUI_CTX *ctx, int id, int from, int to);
    void (*set_col_visible)(K_GUI_CTX *ctx, int id, int col, int visible);
    void (*set_col_width)(K_GUI_CTX *ctx, int id, int col, float width);
} K_GUI_DATAGRID_OPS;

typedef struct K_GUI_MARKDOWNVIEW_OPS {
    size_t (*offset_at)(K_GUI_WIDGET *widget, K_GUI_MARKDOWNVIEW_DATA *view, const K_GUI_STYLE *style,
                        float screen_x, float screen_y, float px, float py);
    float (*layout_width)(const K_GUI_WIDGET *widget, const K_GUI_MARKDOWNVIEW_DATA *view, const K_GUI_STYLE *style,
                          int scrollbar_shown);
    void (*select_all)(K_GUI_CTX *ctx, int id);
    void (*select_word)(K_GUI_CTX *ctx, int id, size_t offset);
    int (*copy)(K_GUI_CTX *ctx, int id);
    int (*link_at)(const K_MARKDOWN_FONTS *fonts, const K_MARKDOWN_STYLE *style, float x, float y, float width,
                   const char *text, float px, float py, char *buf, size_t size);
} K_GUI_MARKDOWNVIEW_OPS;

/* One kind's entry. Every slot has a default (NULL, 0), so a kind's row (designated initialisers) names only
 * what the kind has. */
typedef struct K_GUI_KIND_ENTRY {
    /* K_GUI_KIND_* */
    int kind = 0;
    const char *name = NULL;
    K_GUI_KIND_DRAW_FN draw = NULL;
    K_GUI_KIND_POPUP_FN draw_popup = NULL;
    K_GUI_KIND_KEY_FN handle_key = NULL;
    K_GUI_KIND_GEOMETRY_FN geometry = NULL;
    K_GUI_KIND_CLAMP_FN clamp_scroll_x = NULL;
    K_GUI_KIND_FREE_FN free_data = NULL;
    /* the kind's own routines; the member matching `kind`, or NULL */
    union {
        const void *none;
        const K_GUI_LABEL_OPS *label;
        const K_GUI_TEXTAREA_OPS *textarea;
        const K_GUI_COMBOBOX_OPS *combobox;
        const K_GUI_DROPMENU_OPS *dropmenu;
        const K_GUI_SLIDER_OPS *slider;
        const K_GUI_SPLITPANE_OPS *splitpane;
        const K_GUI_SYNTAXVIEW_OPS *syntaxview;
        const K_GUI_DATAGRID_OPS *datagrid;
        const K_GUI_MARKDOWNVIEW_OPS *markdownview;
    } ops = {};
    /* 1 when the drawer draws only through the drawing layer, so that its shapes may be batched */
    int batched = 0;
    K_GUI_KIND_PENDING_FN pending = NULL;
    K_GUI_KIND_POINTER pointer = {};
} K_GUI_KIND_ENTRY;

/* The entries the kinds' files define (referenced only from _kind_entries_init once a kind is built). */
extern const K_GUI_KIND_ENTRY _k_gui_kind_button;
extern const K_GUI_KIND_ENTRY _k_gui_kind_slider;
extern const K_GUI_KIND_ENTRY _k_gui_kind_textarea;
extern const K_GUI_KIND_ENTRY _k_gui_kind_checkbox;
extern const K_GUI_KIND_ENTRY _k_gui_kind_scrollbar;
extern const K_GUI_KIND_ENTRY _k_gui_kind_listbox;
extern const K_GUI_KIND_ENTRY _k_gui_kind_radiolist;
extern const K_GUI_KIND_ENTRY _k_gui_kind_combobox;
extern const K_GUI_KIND_ENTRY _k_gui_kind_image;
extern const K_GUI_KIND_ENTRY _k_gui_kind_label;
extern const K_GUI_KIND_ENTRY _k_gui_kind_dropmenu;
extern const K_GUI_KIND_ENTRY _k_gui_kind_splitpane;
extern const K_GUI_KIND_ENTRY _k_gui_kind_hexview;
extern const K_GUI_KIND_ENTRY _k_gui_kind_syntaxview;
extern const K_GUI_KIND_ENTRY _k_gui_kind_datagrid;
extern const K_GUI_KIND_ENTRY _k_gui_kind_progressbar;
extern const K_GUI_KIND_ENTRY _k_gui_kind_custom;
extern const K_GUI_KIND_ENTRY _k_gui_kind_markdownview;

/* The kind record of widget `id` when the widget is of `kind`, else NULL. */
template <typename T> T *_kind_record(K_GUI_CTX *ctx, int id, int kind)
{
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    return w && w->kind == kind ? (T *)w->data : NULL;
}

/* The entry of a kind, NULL when the kind is not built or out of range. */
const K_GUI_KIND_ENTRY *_kind_entry(int kind);
/* The kind's own routines, NULL when the kind has none or is not built. */
const K_GUI_LABEL_OPS *_label_ops(void);
const K_GUI_TEXTAREA_OPS *_textarea_ops(void);
const K_GUI_COMBOBOX_OPS *_combobox_ops(void);
const K_GUI_DROPMENU_OPS *_dropmenu_ops(void);
const K_GUI_SLIDER_OPS *_slider_ops(void);
const K_GUI_SPLITPANE_OPS *_splitpane_ops(void);
const K_GUI_SYNTAXVIEW_OPS *_syntaxview_ops(void);
const K_GUI_DATAGRID_OPS *_datagrid_ops(void);
const K_GUI_MARKDOWNVIEW_OPS *_markdownview_ops(void);
/* Geometry of a list-like kind through its entry (zeros and the widget's width when it has none); 0 when the
 * kind has no geometry. */
int _kind_geometry(const K_GUI_POINTER_AT *at, float *content_w, float *view_w, int *need_h, int *visible);
/* Keeps the horizontal scroll of a list-like kind within its content, through its entry. */
void _kind_clamp_scroll_x(const K_GUI_POINTER_AT *at, float content_w, float view_w);
/* Replaces the entry of entry->kind (tests stand in for a kind); returns the previous one. NULL entry: no-op. */
const K_GUI_KIND_ENTRY *_kind_set_entry(int kind, const K_GUI_KIND_ENTRY *entry);

/* ---- context, registry and widget creation ---- */
/* A zeroed, unregistered widget with the next id, visible, enabled, the default theme; NULL on failure. */
K_GUI_WIDGET *_new_widget(K_GUI_CTX *ctx, int kind, float x, float y, float w, float h);
/* Enters the widget into the registry and asks for a frame; 0, or -1 when it could not be entered. */
int _register_widget(K_GUI_CTX *ctx, K_GUI_WIDGET *widget);
/* Steps 4 to 7 of every constructor: stores the kind record, appends the widget to the window with
 * _free_widget, normalises and registers it. The id, or -1 after freeing the widget with its record. */
int _widget_attach(K_GUI_CTX *ctx, K_GUI_WINDOW *window, K_GUI_WIDGET *widget, void *data);
/* The destroy function of every window's widget list (takes a K_GUI_WIDGET). */
void _free_widget(void *widget);
/* The destroy function of the context's window list (takes a K_GUI_WINDOW). */
void _free_window(void *window);
LIST_NODE *_find_window_node(K_GUI_CTX *ctx, int id);
void _widget_update_normalized(const K_GUI_WINDOW *window, K_GUI_WIDGET *widget);
void _window_update_normalized(K_GUI_CTX *ctx, K_GUI_WINDOW *window);
void _apply_cursor(K_GUI_CTX *ctx, int system_cursor, ALLEGRO_MOUSE_CURSOR *custom_cursor);

/* ---- composites (key/value table, section list) ----
 * Their widgets stay in the window after the caller destroys the record, so the widgets' callbacks are handed a
 * handle, never the record: once the record is gone its handle leads nowhere and a late click does nothing. */
/* NULL when memory ran out. */
void *_composite_handle_new(void *record);
/* The record, or NULL once dropped. */
void *_composite_record(void *handle);
void _composite_handle_drop(void *handle);
/* Hides one of a composite's widgets; the widget gives up the keyboard focus and a text area its suggestion
 * pop-up, so that typing never lands in a cell the user cannot see. */
void _composite_hide(K_GUI_CTX *ctx, int id);

/* ---- themes and colours ---- */
ALLEGRO_COLOR _color_with_alpha(ALLEGRO_COLOR color, float alpha);
ALLEGRO_COLOR _color_lerp(ALLEGRO_COLOR a, ALLEGRO_COLOR b, float t);
void _default_theme(K_GUI_THEME *theme);
void _default_tb_button_theme(K_GUI_THEME *theme);
void _default_tb_close_theme(K_GUI_THEME *theme);
void _default_style(K_GUI_STYLE *style);
/* The roles the application never styled take the context's default theme again. */
void _roles_follow_default(K_GUI_CTX *ctx);

/* ---- JSON members of the theme and layout files ---- */
void _theme_json_put_color(cJSON *object, const char *key, ALLEGRO_COLOR color);
ALLEGRO_COLOR _theme_json_get_color(const cJSON *object, const char *key, ALLEGRO_COLOR current);
float _theme_json_get_float(const cJSON *object, const char *key, float def);
int _theme_json_get_int(const cJSON *object, const char *key, int def);
/* A JSON number as an int: truncated toward zero, held inside the int range; NaN, infinities and non-numbers
 * give def. */

/* ---- text measuring ---- */
/* Texts shorter than this many bytes go through the measure cache. */
#define K_GUI_TEXT_CACHE_MAX_LEN 32
/* Slots of the process-wide measure cache. */
#define K_GUI_TEXT_CACHE_SLOTS 1024
float _kgui_text_width(ALLEGRO_FONT *font, const char *text);
/* Columns from one tab stop to the next when a row draws a tab. */
#define K_GUI_TAB_COLUMNS 4
/* Text from outside (a diff, a list row, a log line) as one row draws it, since the fonts have no glyph for
 * control characters: a tab as spaces to the next tab stop, a line break (CR LF, LF or CR) as one return mark
 * (a space in a font without one), any other control character as a space. The text itself when it holds none,
 * else a copy in *scratch; the stored text is never changed. */
const char *_kgui_row_text(ALLEGRO_FONT *font, const char *text, std::string *scratch);
/* The width of that row text. */
float _kgui_row_text_width(ALLEGRO_FONT *font, const char *text);
void _kgui_text_dims(ALLEGRO_FONT *font, const char *text, int *x, int *y, int *w, int *h);
/* Whether the font has a glyph of its own for the code point (asks the font each time). */
bool _kgui_font_has(ALLEGRO_FONT *font, int codepoint);
/* The bounding box without the cache, as x, y, w, h. */
typedef struct K_GUI_TEXT_BOX {
    int x;
    int y;
    int w;
    int h;
} K_GUI_TEXT_BOX;
K_GUI_TEXT_BOX _kgui_text_bbox(ALLEGRO_FONT *font, const char *text);
/* Drops the cached measures of a font (NULL: of every font). */
void _kgui_text_cache_forget(const ALLEGRO_FONT *font);
void _strip_cr(char *text);

/* ---- clipboard bridge (which: 0 the clipboard, 1 the primary selection) ---- */
/* 0, or -1 when the text did not reach the selection. */
int _kgui_clip_set(ALLEGRO_DISPLAY *display, int which, const char *text);
/* A copy to release with al_free, or NULL. */
char *_kgui_clip_get(ALLEGRO_DISPLAY *display, int which);
/* Ends the primary selection kept without an X server (the context is going). */
void _kgui_clip_forget(void);

/* ---- values ---- */
double _kgui_clamp(double v, double lo, double hi);
double _kgui_snap(double v, double min, double max, double step);

/* ---- widget kinds and keys ---- */
int _kind_is_key_focusable(int kind);
int _kind_is_tab_stop(int kind);
int _button_takes_key(int keycode);

/* ---- windows and displays ---- */
K_GUI_WINDOW *_focused_window(K_GUI_CTX *ctx);
float _window_titlebar_h(const K_GUI_WINDOW *window);
int _window_on_draw_display(const K_GUI_CTX *ctx, const K_GUI_WINDOW *window);
ALLEGRO_DISPLAY *_kgui_active_display(const K_GUI_CTX *ctx);
ALLEGRO_DISPLAY *_event_display(const ALLEGRO_EVENT *event);
int _window_is_frameless_native(const K_GUI_WINDOW *window);
void _native_move_begin(K_GUI_WINDOW *window);
void _native_display_sync_size(K_GUI_WINDOW *window);
int _display_monitor(ALLEGRO_DISPLAY *display, ALLEGRO_MONITOR_INFO *info);

/* ---- hit tests ---- */
int _point_in_rect(float px, float py, float x, float y, float w, float h);
int _pointer_over_window(K_GUI_CTX *ctx, float x, float y);
K_GUI_WINDOW *_window_at(K_GUI_CTX *ctx, float x, float y);
int _widget_takes_press(const K_GUI_WIDGET *widget);
/* The open window holding the widget and its client origin on the display; NULL and (0, 0) when none. */
K_GUI_WINDOW *_widget_window_origin(K_GUI_CTX *ctx, int id, float *x, float *y);

/* ---- scrollbar thumbs ---- */
float _thumb_scroll_offset(float pointer, float track_start, float track_len, float view, float content,
                           float thumb_min);
int _thumb_scroll_index(float pointer, float track_start, float track_len, int visible, int total, float thumb_min);

/* ---- list items ---- */
/* 1 when there is room for one more item in *items (growing it to 8, then twice), 0 when none could be made. */
int _items_grow(K_GUI_LISTITEM **items, size_t *count, size_t *capacity);

/* ---- windows: content and scrollbars ---- */
/* Width of title bar that stays on the display however a window is placed or dragged: enough to grab it. */
constexpr float K_GUI_TITLE_REACH = 64;
/* Room left around a widget scrolled into view, so that its focus ring shows too; a window that scrolls keeps
 * as much below and right of its last widget. */
constexpr float K_GUI_SHOW_WIDGET_GAP = 4;
/* Moves a window that the user can drag so that at least K_GUI_TITLE_REACH of its title bar lies on the display
 * (its top edge not above the display's); 1 when it moved. */
int _window_keep_title_reachable(K_GUI_CTX *ctx, K_GUI_WINDOW *win);
void _window_content_size(K_GUI_WINDOW *window, ALLEGRO_FONT *font);
/* A zero rectangle means no bar. The content extent is measured again first; along an axis that scrolls it
 * takes K_GUI_SHOW_WIDGET_GAP more, so that the end of the range shows the last widget whole. */
void _window_scrollbar_rects(K_GUI_WINDOW *window, ALLEGRO_FONT *font, float bar_w, K_GUI_RECT *vertical,
                             K_GUI_RECT *horizontal);
/* Fits every open window that was fitted to the display (k_gui_window_fit_display) to it again: after the
 * display changed, it lies on it again whole, at the size it was made with when there is room for that. */
void _refit_windows(K_GUI_CTX *ctx);
/* Limits the window's scroll to its content as those bars show it (0 along an axis without a bar). */
void _window_clamp_scroll(K_GUI_WINDOW *window, const K_GUI_RECT *vertical, const K_GUI_RECT *horizontal,
                          float bar_w);
/* Measures the bars and limits the scroll with them. */
void _window_fit_scroll(K_GUI_CTX *ctx, K_GUI_WINDOW *window);

/* ---- stacking, focus and buttons ---- */
void _sort_windows_by_zorder(K_GUI_CTX *ctx);
int _zorder_rank(const K_GUI_WINDOW *window);
K_GUI_WIDGET *_find_widget_in_windows(K_GUI_CTX *ctx, int id);
int _key_is_nav_key(int keycode);
int _button_reading_order(const K_GUI_WIDGET *a, const K_GUI_WIDGET *b);
int _button_nav_target(K_GUI_CTX *ctx, const K_GUI_WIDGET *button, int forward);
void _button_activate(K_GUI_CTX *ctx, K_GUI_WIDGET *button);
/* Moves the bar by the wheel's steps and reports the change; 0 when it did not move (its content fits, or it is
 * already at that end). */
int _scrollbar_wheel(K_GUI_WIDGET *scrollbar, int steps);
/* Tab (Shift+Tab backwards) moves the focus among the Tab stops of the focused window, else of the frontmost
 * open one; modifiers are the key event's Allegro flags. 0 when the key is left to the focused text area. */
int _tab_traverse(K_GUI_CTX *ctx, int modifiers);
/* Closes the open combo-box pop-up or drop-down menu, whichever window holds it. */
void _close_open_combobox(K_GUI_CTX *ctx);
void _close_open_dropmenu(K_GUI_CTX *ctx);

/* ---- buttons ---- */
/* Fires the first button whose shortcut the key-down event matches, scoped shortcuts before global ones;
 * 1 when one fired. */
int _button_shortcut_key(K_GUI_CTX *ctx, int keycode, int modifiers);
void _draw_button(K_GUI_WIDGET *widget, float ox, float oy, ALLEGRO_FONT *font, float label_limit,
                  const K_GUI_STYLE *style);
void _draw_glyph(int glyph, float cx, float cy, float half, ALLEGRO_COLOR fg, ALLEGRO_COLOR bg, float stroke);

/* ---- hover marks ---- */
/* Drops the hover marks of a widget and of its parts (its scrollbars' unless it holds a captured drag). */
void _widget_drop_hover(K_GUI_CTX *ctx, K_GUI_WIDGET *widget);
/* The same for a window's title-bar button, its scrollbars and all its widgets. */
void _window_drop_hover(K_GUI_CTX *ctx, K_GUI_WINDOW *window);
/* Marks what lies under the pointer now, as a pointer motion to where it is would: for a window opened or a
 * widget shown under a pointer that has not moved. */
void _hover_at_pointer(K_GUI_CTX *ctx);

/* ---- detached windows ---- */
void _destroy_native_display(K_GUI_CTX *ctx, K_GUI_WINDOW *window);

/* ---- tooltips and pending widget state ---- */
int _tooltip_widget_at(K_GUI_CTX *ctx, float x, float y);
/* What the widget's tooltip shows, NULL for none: its own text, or for a button whose label is drawn shortened
 * the whole label first (then a line break and its own text), built in *scratch (not NULL). */
const char *_widget_tooltip_text(const K_GUI_WIDGET *w, std::string *scratch);
/* 0 no tooltip, 1 waiting, 2 show */
int _tooltip_phase(K_GUI_CTX *ctx);

/* ---- what a frame showed of the things that change with time alone ---- */
/* 1 while a focused text area's blinking caret is in its lit half */
int _textarea_caret_lit(const K_GUI_TEXTAREA_DATA *a, const K_GUI_STYLE *style);
/* The focused text area (its caret blinks) and whether the caret is lit now; -1 and 0 when none is focused. */
int _caret_widget(K_GUI_CTX *ctx, int *lit);
/* Records what the frame just drawn shows, so k_gui_needs_redraw can tell when the picture would differ. */
void _note_drawn(K_GUI_CTX *ctx);
/* The picture changes at that time with nothing else happening (a flash ends, a tooltip shows): a frame is due
 * then. */
void _anim_change_at(K_GUI_CTX *ctx, double when);
void _apply_pending_widget(K_GUI_CTX *ctx, const char *window_title, K_GUI_WIDGET *widget);
void _apply_pending_datagrid(K_GUI_CTX *ctx, int id, int ncols, const int *order, const int *visible,
                             const float *widths);

/* ---- drawing primitives ---- */
ALLEGRO_COLOR _state_bg_color(const K_GUI_THEME *theme, int state);
ALLEGRO_COLOR _state_border_color(const K_GUI_THEME *theme, int state);
ALLEGRO_COLOR _state_text_color(const K_GUI_THEME *theme, int state);
ALLEGRO_COLOR _thumb_border_color(const K_GUI_THEME *theme, int state);
ALLEGRO_COLOR _thumb_tint(ALLEGRO_COLOR color, const K_GUI_THEME *theme, int state);
ALLEGRO_BITMAP *_bitmap_by_state(int state, ALLEGRO_BITMAP *normal, ALLEGRO_BITMAP *hover, ALLEGRO_BITMAP *active);
float _stroke_width(float w);
void _clip_to_rect(int x, int y, int w, int h);
void _scrollbar_thumb_geom(float track_len, float viewport, float content, float offset, float min_len,
                           float *thumb_len, float *thumb_pos);
float _popup_y(const K_GUI_CTX *ctx, float anchor_top, float anchor_bottom, float popup_h, int prefer_above);
int _scrollbar_rect_hit(const K_GUI_SCROLLBAR_RECT *rect, float px, float py);
int _use_rounded_shape(const K_GUI_STYLE *style, int widget_default);
int _shape_is_rounded(const K_GUI_STYLE *style);
int _utf8_seq_len(unsigned char lead_byte);
/* Copies src into dst (dst_size bytes, terminated), cut at the last whole UTF-8 character that fits; NULL src
 * leaves dst empty. The fixed text fields of the kind records are filled with it. */
void _kgui_copy_utf8(char *dst, size_t dst_size, const char *src);
void _draw_text_ellipsis(ALLEGRO_FONT *font, ALLEGRO_COLOR color, float x, float y, float max_w, const char *text);
/* The least side padding a button label is squeezed to before it is shortened. */
constexpr float K_GUI_BUTTON_LABEL_PAD_MIN = 2.0f;
/* The button's label fitted to a button w wide whose style pads a label by pad a side (k_gui_button_draw.cpp):
 * the shown_* fields, measured again only when the label, w, pad or the font changed; the record itself. */
const K_GUI_BUTTON_DATA *_button_fit_label(K_GUI_BUTTON_DATA *b, ALLEGRO_FONT *font, float w, float pad);
/* al_draw_text for every drawer: short runs on memory targets are drawn from a per-font cache of rendered
 * runs (same pixels within rounding), everything else by Allegro. */
void _draw_text(ALLEGRO_FONT *font, ALLEGRO_COLOR color, float x, float y, int flags, const char *text);
/* Drops the cached runs of a font (NULL: of every font). */
void _draw_text_runs_forget(const ALLEGRO_FONT *font);
/* 0 fits unchanged, 1 shortened, -1 bad arguments; mode 0 cut the end, 1 keep the tail, 2 path. */
int _ellipsize_text(ALLEGRO_FONT *font, const char *text, float max_w, int mode, char *dst, size_t dst_size);
/* The same with the end cut, marked with the font's own ellipsis character when it has one, else "...". */
int _kgui_fit_text(ALLEGRO_FONT *font, const char *text, float max_w, char *dst, size_t dst_size);
/* Premultiplied "over" on rows of 32-bit pixels whose alpha is the last byte, in 8-bit steps (k_gui_blend.cpp):
 * a constant colour (in the row's layout; inv_alpha = 255 - its alpha, and no channel may exceed its alpha's
 * room, so nothing saturates), a colour scaled by coverage bytes (colour in the row's byte order, alpha last), and
 * premultiplied source pixels of the same layout (saturated). */
void _blend_row_const(uint32_t *p, int n, uint32_t src, uint32_t inv_alpha);
void _blend_row_mask(uint32_t *p, const uint8_t *mask, int n, const uint8_t colour[4]);
void _blend_row_pixels(uint32_t *p, const uint32_t *src, int n);
/* The same with each source pixel read at base + its byte offset. */
void _blend_row_gathered(uint32_t *p, const char *base, const int32_t *offsets, int n);
/* Rows (random, each length a vector form splits differently) on which a vector form this processor offers and
 * the plain form give other bytes; the number of vector forms compared in *forms_checked. For tests. */
int _blend_forms_disagree(int *forms_checked);
/* Filled rectangles and rounded rectangles as al_draw_filled_(rounded_)rectangle draw them, faster on memory
 * bitmaps under the default blender. */
void _fill_rect(float x1, float y1, float x2, float y2, ALLEGRO_COLOR color);
/* 1 when the target is a memory bitmap drawn with the default (premultiplied "over") blender: where the
 * drawing layer's own pixel paths apply. */
int _memory_target_default_blend(void);
/* 1 when the current blender is the default premultiplied "over". */
int _default_blender(void);
/* 1 when drawing in this colour changes no pixel of the target: fully transparent black under the default blender. */
int _draws_nothing(ALLEGRO_COLOR color);
void _fill_rounded_rect(float x1, float y1, float x2, float y2, float rx, float ry, ALLEGRO_COLOR color);
/* al_draw_rectangle and, for axis-aligned lines, al_draw_line with the same pixels, faster on memory bitmaps. */
void _outline_rect(float x1, float y1, float x2, float y2, ALLEGRO_COLOR color, float thickness);
void _axis_line(float x1, float y1, float x2, float y2, ALLEGRO_COLOR color, float thickness);
/* The outline of a rounded rectangle of the given thickness, centred on its edges (square without radii). */
void _outline_rounded_rect(float x1, float y1, float x2, float y2, float rx, float ry, ALLEGRO_COLOR color,
                           float thickness);
/* al_draw_scaled_bitmap for every drawer: a bitmap drawn again at the same place of a memory bitmap takes Allegro's
 * own texels from a kept table and is blended directly (k_gui_blit.cpp). */
void _draw_bitmap_scaled(ALLEGRO_BITMAP *bitmap, float sx, float sy, float sw, float sh, float dx, float dy, float dw,
                         float dh, int flags);
/* How many such tables are kept now. */
int _draw_bitmap_tables_held(void);
/* The memory bitmap (ARGB) the kept drawings are first drawn on by Allegro, at least right x bottom pixels, so that
 * they land at the very pixels of the target; NULL when it cannot be made. */
ALLEGRO_BITMAP *_kept_scratch(int right, int bottom);
/* Triangles (al_draw_prim without texture) and lines (al_draw_line) in one opaque colour: on a memory target a
 * shape drawn again at the same place takes the coverage Allegro gave it from a kept mask (k_gui_shape.cpp); the
 * same pixels, as an opaque colour leaves no blend to round. Axis-aligned lines go to _axis_line. */
struct ALLEGRO_VERTEX;
/* Batched drawing on display targets (k_gui_batch.cpp): between _batch_begin and _batch_end the drawing layer's
 * solid shapes are collected and drawn in one call; whatever else draws calls _batch_flush first. Code that draws
 * with Allegro directly runs between _batch_pause and _batch_resume. _batch_take and _batch_rect collect
 * triangles (a list, strip or fan) or an axis-aligned rectangle, false when no batch takes them. */
void _batch_begin(void);
void _batch_end(void);
void _batch_flush(void);
void _batch_pause(void);
void _batch_resume(void);
bool _batch_take(const struct ALLEGRO_VERTEX *v, int n, int type);
bool _batch_rect(float x1, float y1, float x2, float y2, ALLEGRO_COLOR color);
/* Triangles sampling a texture (the display's atlas); 1 while a batch is open. */
bool _batch_take_textured(const struct ALLEGRO_VERTEX *v, int n, int type, ALLEGRO_BITMAP *texture);
bool _batch_open(void);
/* The drawing atlas of the current display target (k_gui_atlas.cpp), made when needed; NULL for other targets.
 * _atlas_white gives the texel point of its white block; _atlas_reserve sets aside a w x h area, unless the
 * caller's generation says its area is still there, and gives where. */
ALLEGRO_BITMAP *_atlas_white(float *u, float *v);
ALLEGRO_BITMAP *_atlas_reserve(int w, int h, uint64_t *generation, int *x, int *y);
/* Makes an area of an atlas transparent by writing its texels, not by drawing: a clipped clear of a texture makes
 * the software renderer build and keep its blit pipeline (about a megabyte for the whole run). false when the
 * texture could not be written, for the caller to clear it by drawing. */
bool _atlas_clear_area(ALLEGRO_BITMAP *atlas, int x, int y, int w, int h);
/* Drops the atlas of a display about to be destroyed (what is collected for it is drawn first). */
void _atlas_forget(ALLEGRO_DISPLAY *display);
/* n untextured vertices at the points (xs, ys) in one colour. */
void _solid_vertices(struct ALLEGRO_VERTEX *v, const float *xs, const float *ys, int n, ALLEGRO_COLOR color);
/* al_draw_filled_triangle for the drawers. */
void _fill_triangle(float x1, float y1, float x2, float y2, float x3, float y3, ALLEGRO_COLOR color);
void _draw_prim_opaque(const struct ALLEGRO_VERTEX *v, int n, int type, ALLEGRO_COLOR color);
void _draw_line(float x1, float y1, float x2, float y2, ALLEGRO_COLOR color, float thickness);
/* al_draw_line itself, or the same quad taken into an open batch. */
void _draw_line_allegro(float x1, float y1, float x2, float y2, ALLEGRO_COLOR color, float thickness);
/* How many shape masks are kept now. */
int _draw_shapes_held(void);
void _draw_bitmap_fit(ALLEGRO_BITMAP *bitmap, float x, float y, float w, float h, int mode);
void _draw_frame(const K_GUI_THEME *theme, int state, float x, float y, float w, float h, int rounded);
K_GUI_SCROLLBAR_LOOK _widget_scrollbar_style(const K_GUI_STYLE *style);
K_GUI_SCROLLBAR_LOOK _canvas_scrollbar_style(const K_GUI_STYLE *style);
void _draw_scrollbar_track(float x, float y, float w, float h, int vertical, int state,
                           const K_GUI_SCROLLBAR_LOOK *look, const K_GUI_THEME *theme);
void _draw_scrollbar_thumb(float x, float y, float w, float h, int state, const K_GUI_SCROLLBAR_LOOK *look,
                           const K_GUI_THEME *theme);
void _draw_scrollbar(float x, float y, float w, float h, float thumb_pos, float thumb_len, int vertical, int state,
                     K_GUI_SCROLLBAR_RECT *rect, const K_GUI_SCROLLBAR_LOOK *look, const K_GUI_THEME *theme);
void _draw_text_vscrollbar(float x, float y, float w, float h, float content_h, float scroll_y,
                           K_GUI_SCROLLBAR_RECT *rect, const K_GUI_STYLE *style, const K_GUI_THEME *theme);
void _draw_list_vscrollbar(float x, float y, float w, float h, int total_rows, int visible_rows, int first_row,
                           K_GUI_SCROLLBAR_RECT *rect, const K_GUI_STYLE *style, const K_GUI_THEME *theme);
void _draw_list_hscrollbar(float x, float y, float w, float content_w, float scroll_x, K_GUI_SCROLLBAR_RECT *rect,
                           const K_GUI_STYLE *style, const K_GUI_THEME *theme);

/* ---- widget and window drawing ---- */
/* A disabled widget fades under a veil of `body`, the colour of what it stands on (black when NULL), so that it
 * reads as dimmed whether the theme is dark or light. */
void _draw_widget(K_GUI_WIDGET *widget, float ox, float oy, ALLEGRO_FONT *font, float label_limit,
                  const K_GUI_STYLE *style, const ALLEGRO_COLOR *body = NULL);
void _draw_focus_ring(const K_GUI_WIDGET *widget, float ox, float oy);
float _title_button_size(const K_GUI_WINDOW *window, const K_GUI_STYLE *style);
float _title_buttons_width(const K_GUI_WINDOW *window, const K_GUI_STYLE *style);
int _title_button_rect(const K_GUI_WINDOW *window, const K_GUI_STYLE *style, int type, float *x, float *y, float *w,
                       float *h);
void _draw_title_buttons(const K_GUI_WINDOW *window, const K_GUI_STYLE *style);
float _window_border_inset(const K_GUI_WINDOW *window, float thickness);
void _draw_window(K_GUI_WINDOW *window, ALLEGRO_FONT *font, const K_GUI_STYLE *style);

/* ---- frame drawing and the canvas ---- */
void _canvas_content_extent(K_GUI_CTX *ctx);
void _canvas_scrollbars(K_GUI_CTX *ctx, float view_w, float view_h, int *need_v, int *need_h);
void _draw_tooltip(K_GUI_CTX *ctx);
void _apply_display_size(K_GUI_CTX *ctx, float width, float height);
/* Takes the main display's own size when it changed since last read, whether or not the host said so (a window
 * manager can resize the display before the host listens for it). */
void _follow_display(K_GUI_CTX *ctx);

/* ---- event stages' helpers ---- */
int _modifier_bit(int keycode);
void _update_modifiers(K_GUI_CTX *ctx, const ALLEGRO_EVENT *event);
int _modifiers_to_keymod(const K_GUI_CTX *ctx);
int _splitpane_band_at(K_GUI_CTX *ctx, float x, float y);
int _splitpane_cursor_at(K_GUI_CTX *ctx, float x, float y);
int _datagrid_border_hover(K_GUI_CTX *ctx, float x, float y);
void _datagrid_column_at(const K_GUI_DATAGRID_DATA *grid, float left, float x, int *border, int *column);
/* The column index shown at a display position (the position itself without an order array or past the end). */
int _datagrid_display_col(const K_GUI_DATAGRID_DATA *grid, int pos);
/* The order of two cells (NULL counts as ""): digit-only texts by their value, others without regard to ASCII
 * letter case; -1, 0 or 1. */
int _datagrid_compare(const char *a, const char *b);
/* Width of the shown columns plus the text padding, the view width left beside a vertical bar and whether a
 * horizontal bar is needed (outputs may be NULL); the font is the widget's or the drawing's. */
void _datagrid_geometry(const K_GUI_WIDGET *widget, const K_GUI_DATAGRID_DATA *grid, ALLEGRO_FONT *font,
                        const K_GUI_STYLE *style, float *total_w, float *view_w, int *need_hbar);
void _list_cursor_move(int *cursor, int *first, int count, int visible, int delta, int fallback);
void _list_scroll_rows(int *hover, int *first, int count, int visible, int delta, int row_under);
void _title_button_action(K_GUI_CTX *ctx, K_GUI_WINDOW *window, int type);
/* One K_GUI_CUSTOM_* event to a widget whose kind hears the pointer itself; 1 when it took it. */
int _widget_mouse_event(K_GUI_CTX *ctx, K_GUI_WIDGET *widget, int type, int button, float x, float y, int wheel);
/* One text selection at a time: a press that starts a selection drops the label's or the syntax view's. */
void _release_label_selection(K_GUI_CTX *ctx);
void _release_syntax_selection(K_GUI_CTX *ctx);

#endif
