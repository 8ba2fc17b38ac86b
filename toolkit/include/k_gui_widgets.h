/* The kind records of the eighteen widget kinds with their codes, and the widget operations the GUI core and
 * the application call; every record belongs to its widget (K_GUI_WIDGET.data) together with the buffers it
 * names as owned, while bitmaps and fonts in it are borrowed. */
#ifndef K_GUI_WIDGETS_H
#define K_GUI_WIDGETS_H

#include <stddef.h>

#include "k_gui_types.h"
#include "k_markdown.h"

/* ---- codes ---- */
/* Shape argument of buttons and scrollbar widgets. */
#define K_GUI_SHAPE_SQUARE 0
#define K_GUI_SHAPE_ROUNDED 1
#define K_GUI_SHAPE_BITMAP 2

/* Button glyphs, drawn instead of the label. */
#define K_GUI_GLYPH_NONE 0
#define K_GUI_GLYPH_ARROW_UP 1
#define K_GUI_GLYPH_ARROW_DOWN 2
#define K_GUI_GLYPH_ARROW_LEFT 3
#define K_GUI_GLYPH_ARROW_RIGHT 4
#define K_GUI_GLYPH_PLUS 5
#define K_GUI_GLYPH_MINUS 6
#define K_GUI_GLYPH_CROSS 7
#define K_GUI_GLYPH_DUPLICATE 8

/* Label alignment; JUSTIFY wraps the text. */
#define K_GUI_ALIGN_LEFT 0
#define K_GUI_ALIGN_CENTER 1
#define K_GUI_ALIGN_RIGHT 2
#define K_GUI_ALIGN_JUSTIFY 3

/* Image and window body bitmap fit modes. */
#define K_GUI_IMAGE_FIT 0
#define K_GUI_IMAGE_STRETCH 1
#define K_GUI_IMAGE_CENTER 2

#define K_GUI_LISTBOX_SELECT_NONE 0
#define K_GUI_LISTBOX_SELECT_SINGLE 1
#define K_GUI_LISTBOX_SELECT_MULTIPLE 2

/* Combo box and drop-down menu flag words. */
#define K_GUI_COMBOBOX_WIDE_POPUP 0x1
#define K_GUI_COMBOBOX_OPEN_UP 0x2
#define K_GUI_DROPMENU_OPEN_UP 0x1

#define K_GUI_SLIDER_MODE_PERCENT 1

/* Syntax view languages. */
#define K_GUI_SYNTAX_PLAIN 0
#define K_GUI_SYNTAX_HTTP 1
#define K_GUI_SYNTAX_JSON 2
#define K_GUI_SYNTAX_XML 3
#define K_GUI_SYNTAX_YAML 4
#define K_GUI_SYNTAX_JS 5
#define K_GUI_SYNTAX_DIFF 6

/* ---- capacities ---- */
/* Bytes of a label, check box or drop-down button text, list item and grid column title, terminator included. */
#define K_GUI_LABEL_MAX 128
/* Bytes of a label's text and link and of a progress bar's text, terminator included. */
#define K_GUI_TEXT_MAX 4096
/* Focus ids that scope a button shortcut. */
#define K_GUI_SHORTCUT_FOCUS_IDS 8
/* Suggestion items of a text area, and the rows its pop-up shows. */
#define K_GUI_SUGGEST_MAX_ITEMS 64
#define K_GUI_SUGGEST_VISIBLE_ROWS 8
/* Bytes of the suggestion delimiter set and prefix, terminator included. */
#define K_GUI_SUGGEST_DELIMS_MAX 8
#define K_GUI_SUGGEST_PREFIX_MAX 128
/* Bytes of a slider's value format, terminator included. */
#define K_GUI_SLIDER_FORMAT_MAX 32
/* Modifier flags a shortcut compares: Shift, Ctrl, Alt, AltGr. */
#define K_GUI_SHORTCUT_MOD_MASK 0x47

/* ---- callbacks (the widget id first, the user pointer last) ---- */
typedef void (*K_GUI_CLICK_CB)(int id, void *user);
typedef void (*K_GUI_CHECK_CB)(int id, int checked, void *user);
typedef void (*K_GUI_VALUE_CB)(int id, double value, void *user);
typedef void (*K_GUI_RATIO_CB)(int id, float ratio, void *user);
typedef void (*K_GUI_LINK_CB)(int id, const char *link, void *user);
typedef void (*K_GUI_TEXT_CB)(int id, const char *text, void *user);
/* list box: (id, row, selected flag, user) */
typedef void (*K_GUI_LIST_SELECT_CB)(int id, int index, int selected, void *user);
/* combo box and radio list: (id, index, user) */
typedef void (*K_GUI_INDEX_CB)(int id, int index, void *user);
/* drop-down entry: (menu id, row, entry value, user) */
typedef void (*K_GUI_PICK_CB)(int id, int index, int value, void *user);
typedef void (*K_GUI_BYTES_CB)(int id, const unsigned char *data, size_t length, void *user);
/* data grid right press: (id, row, pointer x, pointer y, user) */
typedef void (*K_GUI_ROW_CLICK_CB)(int id, int row, int x, int y, void *user);
/* text area suggestions: (word prefix, handle for k_gui_textarea_suggest_add, user) */
typedef void (*K_GUI_SUGGEST_CB)(const char *prefix, void *handle, void *user);
/* custom widget: draws at its screen position (x, y) */
typedef void (*K_GUI_CUSTOM_DRAW_CB)(K_GUI_WIDGET *widget, float x, float y, ALLEGRO_FONT *font, void *user);
/* custom widget: non-zero takes the event; a widget whose drawing follows the pointer (K_GUI_CUSTOM_MOVE) asks
 * for a frame itself with k_gui_request_redraw */
typedef int (*K_GUI_CUSTOM_MOUSE_CB)(int id, K_GUI_CUSTOM_EVENT *event, void *user);
typedef void (*K_GUI_DESTROY_CB)(void *user);

/* One item of a list box, radio list or combo box. */
typedef struct K_GUI_LISTITEM {
    char text[K_GUI_LABEL_MAX];
    int selected;
} K_GUI_LISTITEM;

typedef struct K_GUI_BUTTON_DATA {
    char label[K_GUI_LABEL_MAX];
    ALLEGRO_BITMAP *bitmap_normal;
    ALLEGRO_BITMAP *bitmap_hover;
    ALLEGRO_BITMAP *bitmap_active;
    /* K_GUI_SHAPE_* */
    int shape;
    /* K_GUI_GLYPH_*; non-zero is drawn instead of the label */
    int glyph;
    int toggle;
    int toggled;
    /* Allegro key code, 0 none */
    int shortcut_key;
    /* masked with K_GUI_SHORTCUT_MOD_MASK; 0 accepts any modifiers */
    int shortcut_mods;
    int shortcut_scoped;
    /* -1 ends the list */
    int shortcut_focus_ids[K_GUI_SHORTCUT_FOCUS_IDS];
    /* clock seconds until which the button is drawn pressed, 0 none */
    double flash_until;
    K_GUI_CLICK_CB on_click;
    void *user_data;
    /* the label as drawn: whole, or cut with an ellipsis (shown_cut 1), and the side padding it keeps (the style's,
     * or less where that lets more of the label show); measured again only when the label, the button's width,
     * the style's padding or the font changes (shown_font NULL: not measured) */
    char shown[K_GUI_LABEL_MAX];
    int shown_cut;
    float shown_pad;
    const ALLEGRO_FONT *shown_font;
    float shown_w;
    float shown_style_pad;
    /* bounding box of the shown text, as _kgui_text_dims gives it */
    int shown_bx, shown_by, shown_bw, shown_bh;
} K_GUI_BUTTON_DATA;

typedef struct K_GUI_SLIDER_DATA {
    double min;
    double max;
    double value;
    /* snapping step; 0 none */
    double step;
    /* keys and wheel; 0 derived */
    double page_step;
    /* K_GUI_SLIDER_MODE_PERCENT or plain */
    int mode;
    int vertical;
    ALLEGRO_BITMAP *bitmap_track;
    ALLEGRO_BITMAP *bitmap_fill;
    ALLEGRO_BITMAP *bitmap_handle;
    ALLEGRO_BITMAP *bitmap_handle_hover;
    ALLEGRO_BITMAP *bitmap_handle_active;
    K_GUI_VALUE_CB on_change;
    void *user_data;
    char value_format[K_GUI_SLIDER_FORMAT_MAX];
    int show_value;
    int has_default;
    double default_value;
} K_GUI_SLIDER_DATA;

typedef struct K_GUI_TEXTAREA_DATA {
    /* owned buffer of text_size bytes, NUL-terminated after text_len bytes; it grows with the text, up to
     * max_len + 1 bytes */
    char *text;
    size_t text_len;
    size_t text_size;
    /* the longest text typing, pasting and k_gui_textarea_set_text put in */
    size_t max_len;
    int multiline;
    size_t cursor_pos;
    size_t sel_start;
    size_t sel_end;
    /* pixels, multi-line */
    int scroll_y;
    /* pixels, single-line */
    float scroll_x;
    /* 1 after a wheel scroll: the caret is no longer kept in view until the next key */
    int user_scrolled;
    /* clock seconds of the last key or press; the caret blink counts from it */
    double last_input_time;
    ALLEGRO_BITMAP *bg_bitmap;
    /* 0 none; else every byte of a single-line text shows as this character */
    char mask_char;
    /* owned, NULL none */
    char *placeholder;
    K_GUI_TEXT_CB on_change;
    void *user_data;
    K_GUI_SUGGEST_CB suggest_cb;
    void *suggest_user_data;
    char suggest_delims[K_GUI_SUGGEST_DELIMS_MAX];
    /* owned, K_GUI_SUGGEST_MAX_ITEMS items once allocated */
    K_GUI_LISTITEM *suggest_items;
    int suggest_count;
    int suggest_selected;
    int suggest_scroll;
    int suggest_open;
    char suggest_prefix[K_GUI_SUGGEST_PREFIX_MAX];
    /* the text area's own line indexes of a multi-line text, owned; NULL until first laid out */
    struct K_GUI_TEXTAREA_LAYOUT *layout;
    /* single-line: the offset where the part shown (at most K_GUI_TEXTAREA_SHOWN_MAX bytes around the caret)
     * begins; scroll_x counts from there */
    size_t shown_from;
} K_GUI_TEXTAREA_DATA;

typedef struct K_GUI_CHECKBOX_DATA {
    char label[K_GUI_LABEL_MAX];
    int checked;
    ALLEGRO_BITMAP *bitmap_normal;
    ALLEGRO_BITMAP *bitmap_checked;
    ALLEGRO_BITMAP *bitmap_hover;
    K_GUI_CHECK_CB on_change;
    void *user_data;
} K_GUI_CHECKBOX_DATA;

typedef struct K_GUI_SCROLLBAR_DATA {
    /* 1 vertical, any other value horizontal */
    int orientation;
    double content_size;
    double view_size;
    double position;
    /* wheel step; 0 derived */
    double step;
    int shape;
    ALLEGRO_BITMAP *bitmap_track;
    ALLEGRO_BITMAP *bitmap_thumb;
    ALLEGRO_BITMAP *bitmap_thumb_hover;
    ALLEGRO_BITMAP *bitmap_thumb_active;
    K_GUI_VALUE_CB on_change;
    void *user_data;
} K_GUI_SCROLLBAR_DATA;

typedef struct K_GUI_LISTBOX_DATA {
    /* owned, grown by _items_grow */
    K_GUI_LISTITEM *items;
    size_t item_count;
    size_t item_capacity;
    /* K_GUI_LISTBOX_SELECT_* */
    int select_mode;
    /* first visible item */
    int scroll_row;
    float scroll_x;
    int hscroll_drag;
    float item_height;
    ALLEGRO_BITMAP *bg_bitmap;
    ALLEGRO_BITMAP *item_bitmap;
    ALLEGRO_BITMAP *selected_bitmap;
    K_GUI_LIST_SELECT_CB on_select;
    void *user_data;
    /* item under the pointer, -1 none */
    int hover_index;
    /* the widest of the first widest_count item texts measured in widest_font (at its line height): the scroll
     * geometry asks for it every frame, and items appended since are measured on their own; a removal, a
     * clear or another font measures all again */
    float widest_w;
    const ALLEGRO_FONT *widest_font;
    int widest_line_h;
    size_t widest_count;
} K_GUI_LISTBOX_DATA;

typedef struct K_GUI_RADIOLIST_DATA {
    K_GUI_LISTITEM *items;
    size_t item_count;
    size_t item_capacity;
    int selected_index;
    int scroll_row;
    float item_height;
    ALLEGRO_BITMAP *bg_bitmap;
    ALLEGRO_BITMAP *item_bitmap;
    ALLEGRO_BITMAP *selected_bitmap;
    K_GUI_INDEX_CB on_select;
    void *user_data;
} K_GUI_RADIOLIST_DATA;

typedef struct K_GUI_COMBOBOX_DATA {
    K_GUI_LISTITEM *items;
    size_t item_count;
    size_t item_capacity;
    /* -1 none */
    int selected_index;
    int is_open;
    /* first row shown in the pop-up */
    int scroll_row;
    int highlight_index;
    float item_height;
    int max_visible;
    ALLEGRO_BITMAP *bg_bitmap;
    ALLEGRO_BITMAP *highlight_bitmap;
    ALLEGRO_BITMAP *selected_bitmap;
    K_GUI_INDEX_CB on_select;
    void *user_data;
    /* K_GUI_COMBOBOX_* */
    int flags;
} K_GUI_COMBOBOX_DATA;

typedef struct K_GUI_IMAGE_DATA {
    ALLEGRO_BITMAP *bitmap;
    /* K_GUI_IMAGE_* */
    int mode;
} K_GUI_IMAGE_DATA;

typedef struct K_GUI_LABEL_DATA {
    char text[K_GUI_TEXT_MAX];
    /* empty: the label is no link */
    char link[K_GUI_TEXT_MAX];
    /* K_GUI_ALIGN_* */
    int align;
    /* 0 cut the end, 1 keep the tail, 2 path style */
    int ellipsis_mode;
    /* vertical scroll of a justified label */
    float scroll_y;
    /* byte offsets, -1 none */
    int sel_start;
    int sel_end;
    int selecting;
    ALLEGRO_BITMAP *bitmap;
    K_GUI_LINK_CB on_link;
    void *link_user_data;
} K_GUI_LABEL_DATA;

typedef struct K_GUI_DROPMENU_ENTRY {
    char text[K_GUI_LABEL_MAX];
    int dynamic;
    int value;
    K_GUI_PICK_CB on_pick;
    void *user_data;
    int separator_below;
} K_GUI_DROPMENU_ENTRY;

typedef struct K_GUI_DROPMENU_DATA {
    char label[K_GUI_LABEL_MAX];
    /* owned */
    K_GUI_DROPMENU_ENTRY *entries;
    size_t entry_count;
    size_t entry_capacity;
    int is_open;
    int scroll_row;
    int highlight_index;
    int max_visible;
    float item_height;
    ALLEGRO_BITMAP *bg_bitmap;
    ALLEGRO_BITMAP *highlight_bitmap;
    K_GUI_CLICK_CB on_open;
    void *user_data;
    /* K_GUI_DROPMENU_OPEN_UP */
    int flags;
} K_GUI_DROPMENU_DATA;

typedef struct K_GUI_SPLITPANE_DATA {
    /* 1: panes above and below, horizontal band (the divider moves along y); 0: side by side */
    int vertical;
    float ratio;
    float min_ratio;
    float max_ratio;
    /* a point within twice this of the divider is on it */
    float band;
    K_GUI_RATIO_CB on_change;
    void *user_data;
} K_GUI_SPLITPANE_DATA;

typedef struct K_GUI_HEXVIEW_DATA {
    /* owned, NULL when empty */
    unsigned char *data;
    size_t length;
    size_t capacity;
    /* below 1 counts as 16 */
    int bytes_per_row;
    int scroll_row;
    int editable;
    /* byte index, 0 .. length */
    size_t cursor;
    int low_nibble;
    K_GUI_BYTES_CB on_change;
    void *on_change_data;
} K_GUI_HEXVIEW_DATA;

typedef struct K_GUI_SYNTAXVIEW_DATA {
    /* owned, NULL when empty */
    char *text;
    size_t length;
    /* K_GUI_SYNTAX_* */
    int language;
    int scroll_line;
    float scroll_x;
    int hthumb_drag;
    /* byte offsets, -1 none */
    int sel_start;
    int sel_end;
    int selecting;
    int lines_valid;
    int line_count;
    int head_lines;
    int width_valid;
    float content_width;
    ALLEGRO_FONT *width_font;
} K_GUI_SYNTAXVIEW_DATA;

typedef struct K_GUI_DATAGRID_COL {
    char title[K_GUI_LABEL_MAX];
    float width;
    int visible;
} K_GUI_DATAGRID_COL;

typedef struct K_GUI_DATAGRID_DATA {
    /* owned, by column index */
    K_GUI_DATAGRID_COL *cols;
    size_t ncols;
    size_t cols_cap;
    /* owned: display position -> column index */
    size_t *col_order;
    /* column being resized, -1 none */
    int resize_col;
    float resize_start_x;
    float resize_start_width;
    K_GUI_CLICK_CB on_col_resize;
    /* owned cell texts, row after row, ncols per row */
    char **cells;
    size_t nrows;
    size_t rows_cap;
    int sort_col;
    int sort_dir;
    int selected;
    int multi_select;
    /* owned per-row arrays of rows_cap entries, allocated on first need */
    unsigned char *row_sel;
    int sel_anchor;
    ALLEGRO_COLOR *row_color;
    unsigned char *row_has_color;
    int first_row;
    float scroll_x;
    int hscroll_drag;
    K_GUI_INDEX_CB on_select;
    K_GUI_ROW_CLICK_CB on_right_click;
    void *user_data;
} K_GUI_DATAGRID_DATA;

typedef struct K_GUI_PROGRESSBAR_DATA {
    /* 0 .. 1 */
    float fraction;
    char text[K_GUI_TEXT_MAX];
} K_GUI_PROGRESSBAR_DATA;

typedef struct K_GUI_CUSTOM_DATA {
    K_GUI_CUSTOM_DRAW_CB on_draw;
    /* passed to on_draw and on_destroy */
    void *user_data;
    K_GUI_CUSTOM_MOUSE_CB on_mouse;
    void *mouse_user_data;
    K_GUI_DESTROY_CB on_destroy;
} K_GUI_CUSTOM_DATA;

typedef struct K_GUI_MARKDOWNVIEW_DATA {
    /* owned copy of the Markdown source */
    char *text;
    K_MARKDOWN_FONTS fonts;
    K_MARKDOWN_STYLE style;
    float scroll_y;
    float content_height;
    float layout_width;
    int dirty;
    int auto_style;
    K_GUI_LINK_CB on_link;
    void *link_user_data;
    /* plain-text offsets; equal means no selection */
    size_t sel_anchor;
    size_t sel_end;
    int selecting;
    /* owned plain-text export, NULL when not built */
    char *plain;
    size_t plain_len;
    int plain_features;
    /* owned, NULL none */
    char *pending_link;
} K_GUI_MARKDOWNVIEW_DATA;

/* ---- constructors: the new widget id, or -1 ---- */
int k_gui_add_button(K_GUI_CTX *ctx, int window_id, const char *label, float x, float y, float w, float h,
                     int shape, K_GUI_CLICK_CB on_click, void *user_data);
int k_gui_add_bitmap_button(K_GUI_CTX *ctx, int window_id, const char *label, float x, float y, float w, float h,
                            ALLEGRO_BITMAP *normal, ALLEGRO_BITMAP *hover, ALLEGRO_BITMAP *active,
                            K_GUI_CLICK_CB on_click, void *user_data);
int k_gui_add_toggle_button(K_GUI_CTX *ctx, int window_id, const char *label, float x, float y, float w, float h,
                            int shape, int toggled, K_GUI_CLICK_CB on_click, void *user_data);
int k_gui_add_slider(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h, double min, double max,
                     double value, int mode, K_GUI_VALUE_CB on_change, void *user_data);
int k_gui_add_vertical_slider(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h, double min,
                              double max, double value, int mode, K_GUI_VALUE_CB on_change, void *user_data);
/* max_len: the longest text the area takes (0: 4095); its storage grows with the text, so a generous maximum
 * costs nothing until it is used. */
int k_gui_add_textarea(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h, int multiline,
                       size_t max_len, K_GUI_TEXT_CB on_change, void *user_data);
int k_gui_add_checkbox(K_GUI_CTX *ctx, int window_id, const char *label, float x, float y, float w, float h,
                       int checked, K_GUI_CHECK_CB on_change, void *user_data);
int k_gui_add_scrollbar(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h, int orientation,
                        int shape, double content_size, double view_size, K_GUI_VALUE_CB on_change,
                        void *user_data);
int k_gui_add_listbox(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h, int select_mode,
                      K_GUI_LIST_SELECT_CB on_select, void *user_data);
int k_gui_add_radiolist(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h, K_GUI_INDEX_CB on_select,
                        void *user_data);
int k_gui_add_combobox(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h, K_GUI_INDEX_CB on_select,
                       void *user_data);
int k_gui_add_image(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h, ALLEGRO_BITMAP *bitmap,
                    int mode);
int k_gui_add_label(K_GUI_CTX *ctx, int window_id, const char *text, float x, float y, float w, float h, int align);
int k_gui_add_link_label(K_GUI_CTX *ctx, int window_id, const char *text, const char *link, float x, float y,
                         float w, float h, int align, K_GUI_LINK_CB on_link, void *link_user_data);
int k_gui_add_dropmenu(K_GUI_CTX *ctx, int window_id, const char *label, float x, float y, float w, float h,
                       K_GUI_CLICK_CB on_open, void *user_data);
int k_gui_add_splitpane(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h, int vertical, float ratio,
                        K_GUI_RATIO_CB on_change, void *user_data);
int k_gui_add_hexview(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h);
int k_gui_add_syntaxview(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h, int language);
int k_gui_add_datagrid(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h, K_GUI_INDEX_CB on_select,
                       void *user_data);
int k_gui_add_progressbar(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h);
int k_gui_add_custom(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h, K_GUI_CUSTOM_DRAW_CB on_draw,
                     void *user_data);
int k_gui_add_markdownview(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h,
                           const K_MARKDOWN_FONTS *fonts);

/* ---- buttons (the label getter is in k_gui.h) ---- */
/* NULL changes nothing. */
void k_gui_button_set_label(K_GUI_CTX *ctx, int id, const char *text);
/* K_GUI_GLYPH_NONE .. K_GUI_GLYPH_DUPLICATE; other values are ignored. */
void k_gui_button_set_glyph(K_GUI_CTX *ctx, int id, int glyph);
int k_gui_button_get_glyph(K_GUI_CTX *ctx, int id);
/* Makes the button a bitmap button; the bitmaps are borrowed and any may be NULL. */
void k_gui_button_set_bitmaps(K_GUI_CTX *ctx, int id, ALLEGRO_BITMAP *normal, ALLEGRO_BITMAP *hover,
                              ALLEGRO_BITMAP *active);
/* Switching toggle mode off also clears the toggled state. */
void k_gui_button_set_toggle(K_GUI_CTX *ctx, int id, int flag);
/* No callback. */
void k_gui_button_set_toggled(K_GUI_CTX *ctx, int id, int flag);
int k_gui_button_is_toggled(K_GUI_CTX *ctx, int id);
/* Allegro key code and modifier flags (masked with K_GUI_SHORTCUT_MOD_MASK; 0 accepts any); keeps the scope. */
void k_gui_button_set_shortcut(K_GUI_CTX *ctx, int id, int keycode, int modifiers);
/* The shortcut fires only while the button or one of the count (at most 8) widgets has the focus. */
void k_gui_button_set_scoped_shortcut(K_GUI_CTX *ctx, int id, int keycode, int modifiers, const int *focus_ids,
                                      int count);

/* ---- text area ---- */
/* The widget's own buffer, valid until the next edit; "" for an unknown id. */
const char *k_gui_textarea_get_text(K_GUI_CTX *ctx, int id);
/* At most the maximum length (cut before a character that would not fit whole), carriage returns removed, the
 * caret at the end, the selection held within; no callback. NULL empties it. Without memory for the text the
 * area keeps the one it had. */
void k_gui_textarea_set_text(K_GUI_CTX *ctx, int id, const char *text);
/* The same, never cut: a maximum below the text's length is raised to it. 1 when the area holds the text, 0 for
 * an unknown id or without memory (the area then keeps the text it had). */
int k_gui_textarea_set_text_whole(K_GUI_CTX *ctx, int id, const char *text);
/* Who is told when any text area of the context refuses an insert for its length (NULL: nobody). */
void k_gui_set_text_refused_cb(K_GUI_CTX *ctx, K_GUI_TEXT_REFUSED_CB cb, void *user);
size_t k_gui_textarea_get_length(K_GUI_CTX *ctx, int id);
int k_gui_textarea_has_selection(K_GUI_CTX *ctx, int id);
/* Both ends held within the text; the caret goes to end. */
void k_gui_textarea_select(K_GUI_CTX *ctx, int id, size_t start, size_t end);
/* Multi-line areas only: centres the offset's line (and follows the caret again), or shows the end. */
void k_gui_textarea_scroll_to(K_GUI_CTX *ctx, int id, size_t offset);
void k_gui_textarea_scroll_to_end(K_GUI_CTX *ctx, int id);
/* Drawn instead of the background colour; borrowed, NULL clears. */
void k_gui_textarea_set_bitmap(K_GUI_CTX *ctx, int id, ALLEGRO_BITMAP *bitmap);
/* 0 clears. A single-line area with a mask never copies, cuts or publishes its text. */
void k_gui_textarea_set_mask_char(K_GUI_CTX *ctx, int id, char ch);
/* Shown while the text is empty; NULL or "" for none. */
void k_gui_textarea_set_placeholder(K_GUI_CTX *ctx, int id, const char *text);
/* Suggestions for the word before the caret: suggest_cb is asked with the word's start and a handle for
 * k_gui_textarea_suggest_add (valid during the call only); delimiters (at most 7 bytes, NULL none) end words.
 * NULL switches suggestions off. */
void k_gui_textarea_set_suggest(K_GUI_CTX *ctx, int id, K_GUI_SUGGEST_CB suggest_cb, const char *delimiters,
                                void *user_data);
/* 1 when the text (cut to 127 bytes) joined the list; 0 for an empty or repeated text or a full list. */
int k_gui_textarea_suggest_add(void *handle, const char *text);
void k_gui_textarea_suggest_close(K_GUI_CTX *ctx, int id);

/* ---- operations the GUI core relies on (each kind's own file) ---- */
void k_gui_custom_set_mouse(K_GUI_CTX *ctx, int id, K_GUI_CUSTOM_MOUSE_CB on_mouse, void *user_data);
/* 1 when it opened the menu; opening closes other pop-ups and calls the open callback. */
int k_gui_dropmenu_set_open(K_GUI_CTX *ctx, int id, int open);
void k_gui_slider_set_value(K_GUI_CTX *ctx, int id, double value);
void k_gui_splitpane_set_ratio(K_GUI_CTX *ctx, int id, float ratio);
int k_gui_textarea_suggest_is_open(K_GUI_CTX *ctx, int id);
/* A new zero-terminated copy of the selection (release with free()), NULL when none. */
char *k_gui_syntaxview_get_selected_text(K_GUI_CTX *ctx, int id);
void k_gui_syntaxview_select_all(K_GUI_CTX *ctx, int id);
int k_gui_markdownview_copy(K_GUI_CTX *ctx, int id);
void k_gui_markdownview_select_all(K_GUI_CTX *ctx, int id);
void k_gui_markdownview_select_word(K_GUI_CTX *ctx, int id, size_t offset);
int k_gui_datagrid_get_ncols(K_GUI_CTX *ctx, int id);
int k_gui_datagrid_get_col_order(K_GUI_CTX *ctx, int id, int pos);
int k_gui_datagrid_get_col_visible(K_GUI_CTX *ctx, int id, int col);
float k_gui_datagrid_get_col_width(K_GUI_CTX *ctx, int id, int col);
void k_gui_datagrid_move_col(K_GUI_CTX *ctx, int id, int from, int to);
void k_gui_datagrid_set_col_visible(K_GUI_CTX *ctx, int id, int col, int visible);
void k_gui_datagrid_set_col_width(K_GUI_CTX *ctx, int id, int col, float width);
void k_gui_datagrid_sort(K_GUI_CTX *ctx, int id, int column, int direction);

/* ---- markdown view ---- */
/* NULL counts as ""; the scroll goes to the top and the selection is dropped. */
void k_gui_markdownview_set_text(K_GUI_CTX *ctx, int id, const char *text);
const char *k_gui_markdownview_get_text(K_GUI_CTX *ctx, int id);
/* The eight fonts are borrowed; NULL changes nothing. */
void k_gui_markdownview_set_fonts(K_GUI_CTX *ctx, int id, const K_MARKDOWN_FONTS *fonts);
/* The view's style for the caller to edit; from then on it no longer follows the widget's theme. */
K_MARKDOWN_STYLE *k_gui_markdownview_get_style(K_GUI_CTX *ctx, int id);
void k_gui_markdownview_set_scroll(K_GUI_CTX *ctx, int id, float y);
float k_gui_markdownview_get_scroll(K_GUI_CTX *ctx, int id);
float k_gui_markdownview_get_content_height(K_GUI_CTX *ctx, int id);
void k_gui_markdownview_set_link_callback(K_GUI_CTX *ctx, int id, K_GUI_LINK_CB callback, void *user_data);
/* The plain text the selection offsets index (the view's own buffer), or NULL. */
const char *k_gui_markdownview_get_plain_text(K_GUI_CTX *ctx, int id);
/* The ordered range; 1 when it is not empty. */
int k_gui_markdownview_get_selection_range(K_GUI_CTX *ctx, int id, size_t *start, size_t *end);
void k_gui_markdownview_set_selection(K_GUI_CTX *ctx, int id, size_t a, size_t b);
/* A new copy of the selected plain text (release with free()), NULL when nothing is selected. */
char *k_gui_markdownview_get_selection(K_GUI_CTX *ctx, int id);

/* ---- checkbox ---- */
int k_gui_checkbox_is_checked(K_GUI_CTX *ctx, int id);
/* No callback. */
void k_gui_checkbox_set_checked(K_GUI_CTX *ctx, int id, int checked);
/* At most 127 bytes, cut at a whole character; NULL changes nothing. */
void k_gui_checkbox_set_label(K_GUI_CTX *ctx, int id, const char *label);
const char *k_gui_checkbox_get_label(K_GUI_CTX *ctx, int id);
void k_gui_checkbox_set_bitmaps(K_GUI_CTX *ctx, int id, ALLEGRO_BITMAP *normal, ALLEGRO_BITMAP *checked,
                                ALLEGRO_BITMAP *hover);

/* ---- scrollbar widget ---- */
double k_gui_scrollbar_get_position(K_GUI_CTX *ctx, int id);
/* Held within [0, max(content - view, 0)]; no callback. */
void k_gui_scrollbar_set_position(K_GUI_CTX *ctx, int id, double position);
/* 0 or less: derived from the sizes. */
void k_gui_scrollbar_set_step(K_GUI_CTX *ctx, int id, double step);
/* A size that is not above 0 (or not a number) becomes 1; the position is held within the new range. */
void k_gui_scrollbar_set_sizes(K_GUI_CTX *ctx, int id, double content_size, double view_size);
void k_gui_scrollbar_set_bitmaps(K_GUI_CTX *ctx, int id, ALLEGRO_BITMAP *track, ALLEGRO_BITMAP *thumb,
                                 ALLEGRO_BITMAP *thumb_hover, ALLEGRO_BITMAP *thumb_active);

/* ---- split pane ---- */
/* 0.5 for an id that is no split pane. */
float k_gui_splitpane_get_ratio(K_GUI_CTX *ctx, int id);
/* min below 0 becomes 0, max above 1 becomes 1, a min above the max becomes the max; the ratio is held within. */
void k_gui_splitpane_set_limits(K_GUI_CTX *ctx, int id, float min_ratio, float max_ratio);

/* ---- progress bar ---- */
/* Held within [0, 1]. */
void k_gui_progressbar_set_value(K_GUI_CTX *ctx, int id, float fraction);
float k_gui_progressbar_get_value(K_GUI_CTX *ctx, int id);
/* At most 4095 bytes, cut at a whole character; NULL empties it. */
void k_gui_progressbar_set_text(K_GUI_CTX *ctx, int id, const char *text);

/* ---- image ---- */
/* The bitmap is borrowed. */
void k_gui_image_set_bitmap(K_GUI_CTX *ctx, int id, ALLEGRO_BITMAP *bitmap);

/* ---- custom widget ---- */
/* Called with the draw callback's user pointer when the widget is freed. */
void k_gui_custom_set_destroy(K_GUI_CTX *ctx, int id, K_GUI_DESTROY_CB on_destroy);

/* ---- syntax view ---- */
/* NULL or "" empties the view; resets scroll and selection (and the selection owner when it was this view). */
void k_gui_syntaxview_set_text(K_GUI_CTX *ctx, int id, const char *text);
/* As set_text without a copy: the view takes text, a malloc'd block of length bytes holding no NUL, with room for
 * one more; it frees it (at once when the id is no syntax view or length is 0). */
void k_gui_syntaxview_take_text(K_GUI_CTX *ctx, int id, char *text, size_t length);
/* The view's own buffer, valid until the next set_text; NULL when empty. */
const char *k_gui_syntaxview_get_text(K_GUI_CTX *ctx, int id);
/* A text is taken in over several frames when it is large: its lines are counted and measured a step per drawn
 * frame, and the lines read so far are shown meanwhile. 1 while the view has not read all of its text. */
int k_gui_syntaxview_is_pending(K_GUI_CTX *ctx, int id);
/* 1 while a shown syntax view of the context (visible, in an open window) has not read all of its text: the frame
 * loop keeps drawing frames until it is 0, even when nothing else changed. */
int k_gui_syntaxview_work_pending(K_GUI_CTX *ctx);
/* K_GUI_SYNTAX_*; other values colour nothing. */
void k_gui_syntaxview_set_language(K_GUI_CTX *ctx, int id, int language);
int k_gui_syntaxview_get_line_count(K_GUI_CTX *ctx, int id);
/* Byte offsets held within the text; a non-empty selection makes the view the selection owner. */
void k_gui_syntaxview_select(K_GUI_CTX *ctx, int id, int start, int end);
/* Brings the offset's line near the middle and its column into view. */
void k_gui_syntaxview_scroll_to(K_GUI_CTX *ctx, int id, int offset);
float k_gui_syntaxview_get_content_width(K_GUI_CTX *ctx, int id);
float k_gui_syntaxview_get_scroll_x(K_GUI_CTX *ctx, int id);
/* Negative values store 0; the upper bound is applied at the next draw. */
void k_gui_syntaxview_set_scroll_x(K_GUI_CTX *ctx, int id, float x);

/* ---- hex view ---- */
/* Copies the bytes (NULL or 0 empties the view) and resets scroll and cursor; keeps editability and callback. */
void k_gui_hexview_set_data(K_GUI_CTX *ctx, int id, const unsigned char *data, size_t size);
void k_gui_hexview_set_editable(K_GUI_CTX *ctx, int id, int flag);
void k_gui_hexview_set_callback(K_GUI_CTX *ctx, int id, K_GUI_BYTES_CB on_change, void *user_data);
/* The view's own bytes, valid until the next edit or set_data. */
const unsigned char *k_gui_hexview_get_data(K_GUI_CTX *ctx, int id, size_t *length);
void k_gui_hexview_set_cursor(K_GUI_CTX *ctx, int id, size_t position);
size_t k_gui_hexview_get_cursor(K_GUI_CTX *ctx, int id);
size_t k_gui_hexview_get_length(K_GUI_CTX *ctx, int id);

/* ---- label ---- */
/* At most 4095 bytes, cut at a whole character, carriage returns removed; NULL empties it. The selection stays,
 * held within the new text. */
void k_gui_label_set_text(K_GUI_CTX *ctx, int id, const char *text);
const char *k_gui_label_get_text(K_GUI_CTX *ctx, int id);
/* At most 4095 bytes; NULL or "" makes the label no link. */
void k_gui_label_set_link(K_GUI_CTX *ctx, int id, const char *link);
/* 0 cut the end, 1 keep the tail, 2 path style; other values store 0. */
void k_gui_label_set_ellipsis(K_GUI_CTX *ctx, int id, int mode);
int k_gui_label_get_ellipsis(K_GUI_CTX *ctx, int id);
/* Borrowed, drawn scaled under the text; NULL removes it. */
void k_gui_label_set_bitmap(K_GUI_CTX *ctx, int id, ALLEGRO_BITMAP *bitmap);
/* 1 when the text fits the label's box; the size it needs goes to the outputs (each may be NULL). */
int k_gui_label_fits(K_GUI_CTX *ctx, int id, float *needed_w, float *needed_h);

/* ---- list box ---- */
/* Appends an unselected item (at most 127 bytes, cut at a whole character; NULL gives ""); its index or -1. */
int k_gui_listbox_add_item(K_GUI_CTX *ctx, int id, const char *text);
/* 0, or -1 for an index out of range. */
int k_gui_listbox_remove_item(K_GUI_CTX *ctx, int id, int index);
void k_gui_listbox_clear(K_GUI_CTX *ctx, int id);
int k_gui_listbox_get_count(K_GUI_CTX *ctx, int id);
/* "" out of range. */
const char *k_gui_listbox_get_item_text(K_GUI_CTX *ctx, int id, int index);
/* The lowest selected index, -1 none. */
int k_gui_listbox_get_selected(K_GUI_CTX *ctx, int id);
int k_gui_listbox_is_selected(K_GUI_CTX *ctx, int id, int index);
/* Single selection clears the others first; no callback. */
void k_gui_listbox_set_selected(K_GUI_CTX *ctx, int id, int index, int selected);
int k_gui_listbox_get_scroll(K_GUI_CTX *ctx, int id);
/* Scrolls to the row, held within the list; the rows the box shows. */
int k_gui_listbox_set_scroll(K_GUI_CTX *ctx, int id, int row);
/* The widest item plus the text padding on both sides; 0 without items or a font. */
float k_gui_listbox_get_content_width(K_GUI_CTX *ctx, int id);
float k_gui_listbox_get_scroll_x(K_GUI_CTX *ctx, int id);
void k_gui_listbox_set_scroll_x(K_GUI_CTX *ctx, int id, float x);
/* Background, unselected-row and selected-row pictures, borrowed; NULL clears. */
void k_gui_listbox_set_bitmaps(K_GUI_CTX *ctx, int id, ALLEGRO_BITMAP *background, ALLEGRO_BITMAP *item,
                               ALLEGRO_BITMAP *selected);

/* ---- combo box ---- */
/* K_GUI_COMBOBOX_WIDE_POPUP, K_GUI_COMBOBOX_OPEN_UP. */
void k_gui_combobox_set_flags(K_GUI_CTX *ctx, int id, int flags);
/* At most 127 bytes, cut at a whole character; NULL gives ""; its index or -1. */
int k_gui_combobox_add_item(K_GUI_CTX *ctx, int id, const char *text);
/* The selection and highlight follow their item; 0, or -1 out of range. */
int k_gui_combobox_remove_item(K_GUI_CTX *ctx, int id, int index);
/* Empties the list, clears the selection and closes the pop-up. */
void k_gui_combobox_clear(K_GUI_CTX *ctx, int id);
int k_gui_combobox_get_count(K_GUI_CTX *ctx, int id);
const char *k_gui_combobox_get_item_text(K_GUI_CTX *ctx, int id, int index);
int k_gui_combobox_get_selected(K_GUI_CTX *ctx, int id);
/* -1 clears; other indexes outside the list are ignored; no callback. */
void k_gui_combobox_set_selected(K_GUI_CTX *ctx, int id, int index);
void k_gui_combobox_set_bitmaps(K_GUI_CTX *ctx, int id, ALLEGRO_BITMAP *background, ALLEGRO_BITMAP *highlight,
                                ALLEGRO_BITMAP *selected);

/* ---- slider (k_gui_slider_set_value above) ---- */
double k_gui_slider_get_value(K_GUI_CTX *ctx, int id);
/* Stores both unchecked and snaps or clamps the value again. */
void k_gui_slider_set_range(K_GUI_CTX *ctx, int id, double min, double max);
/* A step above 0 snaps the value at once; 0 none. */
void k_gui_slider_set_step(K_GUI_CTX *ctx, int id, double step);
/* 0 or less: derived from the step or the range. */
void k_gui_slider_set_page_step(K_GUI_CTX *ctx, int id, double page_step);
double k_gui_slider_get_page_step(K_GUI_CTX *ctx, int id);
/* The value a double click restores. */
void k_gui_slider_set_default(K_GUI_CTX *ctx, int id, double value);
/* 1 and the default (out may be NULL) when one is set. */
int k_gui_slider_get_default(K_GUI_CTX *ctx, int id, double *value);
/* A printf format taking the value as one double (at most 31 bytes); NULL or "" restores the default. A format
 * that does not take exactly one floating-point number is not used. */
void k_gui_slider_set_format(K_GUI_CTX *ctx, int id, const char *format);
void k_gui_slider_set_show_value(K_GUI_CTX *ctx, int id, int flag);
/* The width to keep free beside the slider for its value text; 0 when hidden or without a font. */
float k_gui_slider_value_width(K_GUI_CTX *ctx, int id);
/* 1 with the handle's centre along the slider from its left (or top) edge and its radius (outputs may be NULL). */
int k_gui_slider_get_handle(K_GUI_CTX *ctx, int id, float *center, float *radius);
void k_gui_slider_set_bitmaps(K_GUI_CTX *ctx, int id, ALLEGRO_BITMAP *track, ALLEGRO_BITMAP *fill,
                              ALLEGRO_BITMAP *handle, ALLEGRO_BITMAP *handle_hover, ALLEGRO_BITMAP *handle_active);

/* ---- radio list ---- */
/* At most 127 bytes, cut at a whole character; NULL gives ""; its index or -1. */
int k_gui_radiolist_add_item(K_GUI_CTX *ctx, int id, const char *text);
void k_gui_radiolist_clear(K_GUI_CTX *ctx, int id);
int k_gui_radiolist_get_selected(K_GUI_CTX *ctx, int id);
/* -1 clears; other indexes outside the list are ignored; no callback. */
void k_gui_radiolist_set_selected(K_GUI_CTX *ctx, int id, int index);
void k_gui_radiolist_set_bitmaps(K_GUI_CTX *ctx, int id, ALLEGRO_BITMAP *background, ALLEGRO_BITMAP *item,
                                 ALLEGRO_BITMAP *selected);

/* ---- drop-down menu (k_gui_dropmenu_set_open above) ---- */
/* K_GUI_DROPMENU_OPEN_UP. */
void k_gui_dropmenu_set_flags(K_GUI_CTX *ctx, int id, int flags);
/* At most 127 bytes, cut at a whole character; NULL empties it. */
void k_gui_dropmenu_set_label(K_GUI_CTX *ctx, int id, const char *label);
/* Appends an entry whose choice calls on_pick (id, index, value, user_data); its index or -1. */
int k_gui_dropmenu_add_entry(K_GUI_CTX *ctx, int id, const char *text, int value, K_GUI_PICK_CB on_pick,
                             void *user_data);
/* As k_gui_dropmenu_add_entry, for entries that k_gui_dropmenu_clear_dynamic removes again. */
int k_gui_dropmenu_add_dynamic_entry(K_GUI_CTX *ctx, int id, const char *text, int value, K_GUI_PICK_CB on_pick,
                                     void *user_data);
/* A line under the last entry; its index, -1 without entries. */
int k_gui_dropmenu_add_separator(K_GUI_CTX *ctx, int id);
/* Removes the dynamic entries; the static ones keep their order. */
void k_gui_dropmenu_clear_dynamic(K_GUI_CTX *ctx, int id);
void k_gui_dropmenu_clear(K_GUI_CTX *ctx, int id);
/* NULL changes nothing. */
void k_gui_dropmenu_set_entry_text(K_GUI_CTX *ctx, int id, int index, const char *text);
int k_gui_dropmenu_get_count(K_GUI_CTX *ctx, int id);
int k_gui_dropmenu_is_open(K_GUI_CTX *ctx, int id);
void k_gui_dropmenu_set_bitmaps(K_GUI_CTX *ctx, int id, ALLEGRO_BITMAP *background, ALLEGRO_BITMAP *highlight);

/* ---- tab panel: a strip of toggle buttons, each tab showing the window bound to it ---- */
/* The caller creates, keeps and destroys the record; the buttons belong to the strip's window and the bound
 * windows to the context, and both outlive the record. The context must outlive it too. */
#define K_GUI_TAB_MAX 16

/* (tab index, user) */
typedef void (*K_GUI_TAB_CB)(int index, void *user);

typedef struct K_GUI_TAB_PANEL {
    /* borrowed */
    K_GUI_CTX *ctx;
    /* the window that holds the strip */
    int window_id;
    /* toggle button of each tab, -1 for a slot not in use */
    int tab_ids[K_GUI_TAB_MAX];
    /* window bound to each tab, -1 none */
    int panel_ids[K_GUI_TAB_MAX];
    int count;
    /* selected tab, -1 before the first one is added */
    int current;
    /* the strip's top-left corner in the window's client area; tab i lies at x + i * tab_w */
    float x;
    float y;
    float tab_w;
    float tab_h;
    /* called after a click selected a tab (also the one already selected); may be NULL */
    K_GUI_TAB_CB on_change;
    void *user_data;
} K_GUI_TAB_PANEL;

/* An empty panel; NULL for a NULL context or when the record cannot be made. No widget is made yet. */
K_GUI_TAB_PANEL *k_gui_tab_create(K_GUI_CTX *ctx, int window_id, float x, float y, float tab_w, float tab_h,
                                  K_GUI_TAB_CB on_change, void *user_data);
/* Adds a square toggle button as the next tab (the first one toggled on and selected); its index, or -1 for a
 * NULL panel or label, a full strip or a button that could not be made. */
int k_gui_tab_add(K_GUI_TAB_PANEL *panel, const char *label);
/* Binds a window to tab index (other indexes are ignored); it is opened or closed from the next select on. */
void k_gui_tab_set_panel(K_GUI_TAB_PANEL *panel, int index, int window_id);
/* Toggles on only the tab's button, opens its bound window and closes the other tabs' windows; no callback.
 * An index outside the tabs changes nothing. */
void k_gui_tab_select(K_GUI_TAB_PANEL *panel, int index);
/* The selected tab, -1 for none or a NULL panel. */
int k_gui_tab_get_selected(const K_GUI_TAB_PANEL *panel);
/* Moves the strip; a tab width or height that is not above 0 keeps the current one. */
void k_gui_tab_set_rect(K_GUI_TAB_PANEL *panel, float x, float y, float tab_w, float tab_h);
/* Frees the record and sets *panel to NULL; the buttons stay in their window but no longer reach the record.
 * NULL or a pointer holding NULL does nothing. */
void k_gui_tab_destroy(K_GUI_TAB_PANEL **panel);

/* ---- tree: labelled nodes shown as the indented rows of a single-selection list box ---- */
/* The caller creates, keeps and destroys the record; the list box belongs to the window and outlives it. The
 * context must outlive the record. Node indexes are positions in `nodes`; a parent always comes before its
 * children, and only removing a subtree moves the nodes after it. */
#define K_GUI_TREE_MAX_NODES 2048
/* Expanded paths a snapshot keeps. */
#define K_GUI_TREE_MAX_SAVED 512
/* Bytes of a node path, terminator included; a longer path is neither saved nor matched. */
#define K_GUI_TREE_PATH_MAX 1024
/* Joins the labels of a node path. */
#define K_GUI_TREE_PATH_SEP '\x1f'
/* Where a drop lands against its target row. */
#define K_GUI_TREE_DROP_BEFORE 0
#define K_GUI_TREE_DROP_ON 1
#define K_GUI_TREE_DROP_AFTER 2

/* (node index, user) */
typedef void (*K_GUI_TREE_CB)(int node, void *user);
/* (dragged node, target node, K_GUI_TREE_DROP_*, user) */
typedef void (*K_GUI_TREE_DROP_CB)(int source, int target, int position, void *user);

typedef struct K_GUI_TREE_NODE {
    /* cut at a whole character to 127 bytes */
    char label[K_GUI_LABEL_MAX];
    /* -1 for a root */
    int parent;
    int expanded;
    /* 0 for a root, else the parent's depth + 1 */
    int depth;
    int has_children;
    /* the caller's, borrowed */
    void *user_data;
    /* children may come from the expand callback on the first expansion */
    int lazy;
    /* the expand callback has been called for the node */
    int loaded;
} K_GUI_TREE_NODE;

typedef struct K_GUI_TREE {
    /* borrowed */
    K_GUI_CTX *ctx;
    int listbox_id;
    int window_id;
    K_GUI_TREE_NODE nodes[K_GUI_TREE_MAX_NODES];
    int count;
    /* node shown on each list row */
    int row_nodes[K_GUI_TREE_MAX_NODES];
    int row_count;
    /* every selection the list box reports (click or key); may be NULL */
    K_GUI_TREE_CB on_select;
    void *on_select_data;
    /* lazy children: called once, on a lazy node's first expansion; may add nodes */
    K_GUI_TREE_CB on_expand;
    void *on_expand_data;
    K_GUI_TREE_DROP_CB on_drop;
    void *on_drop_data;
    /* drag state, node indexes or -1 */
    int drag_source;
    int press_node;
    int drop_target;
    /* K_GUI_TREE_DROP_* */
    int drop_position;
    /* the pointer moved 4 px or more since the press */
    int dragging;
    float press_x;
    float press_y;
    /* the context's button-held flag at the previous drag update */
    int mouse_was_down;
} K_GUI_TREE;

/* The view of a tree by node paths, to be put back after the tree was rebuilt from its data. Start from a
 * zeroed snapshot; k_gui_tree_free_state releases the copies. */
typedef struct K_GUI_TREE_STATE {
    int count;
    /* heap copies of the expanded nodes' paths */
    char *expanded_paths[K_GUI_TREE_MAX_SAVED];
    /* heap copy, NULL when no node was selected */
    char *selected;
    /* the list box's first visible row and horizontal scroll */
    int scroll;
    float scroll_x;
} K_GUI_TREE_STATE;

/* An empty tree with its list box in the window at the rectangle; NULL for a NULL context, or when the record or
 * the list box cannot be made. */
K_GUI_TREE *k_gui_tree_create(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h,
                              K_GUI_TREE_CB on_select, void *user_data);
/* Adds a collapsed node under parent (-1: a root); its index, or -1 for a NULL tree or label, a full tree or a
 * parent that is no node. */
int k_gui_tree_add(K_GUI_TREE *tree, const char *label, int parent, void *user_data);
void k_gui_tree_clear(K_GUI_TREE *tree);
/* Removes the node with all its descendants; the nodes after them move up, keeping their order. */
void k_gui_tree_remove(K_GUI_TREE *tree, int node);
/* NULL changes nothing. */
void k_gui_tree_rename(K_GUI_TREE *tree, int node, const char *label);
/* The node of the selected row, -1 none. */
int k_gui_tree_get_selected(K_GUI_TREE *tree);
/* Expands the node's ancestors (without the expand callback), selects its row and scrolls it to the top as far
 * as the list allows; no select callback. */
void k_gui_tree_select(K_GUI_TREE *tree, int node);
/* The lowest node with that user pointer, -1 none. */
int k_gui_tree_find_by_data(K_GUI_TREE *tree, void *user_data);
/* Collapses an expanded node or expands a collapsed one, when it has children or is lazy. */
void k_gui_tree_toggle(K_GUI_TREE *tree, int node);
void k_gui_tree_expand(K_GUI_TREE *tree, int node);
void k_gui_tree_set_lazy(K_GUI_TREE *tree, int node, int flag);
void k_gui_tree_set_expand_callback(K_GUI_TREE *tree, K_GUI_TREE_CB on_expand, void *user_data);
/* Writes the labels from the root down to the node joined by K_GUI_TREE_PATH_SEP; 0, or -1 for bad arguments
 * or a buffer too small. */
int k_gui_tree_get_path(K_GUI_TREE *tree, int node, char *buffer, size_t size);
/* The lowest node with that path, -1 none. */
int k_gui_tree_find_by_path(K_GUI_TREE *tree, const char *path);
/* Fills a zeroed snapshot with the expanded paths (the first 512 by index), the selected path and the scroll;
 * 0, or -1 for a NULL argument. */
int k_gui_tree_save_state(K_GUI_TREE *tree, K_GUI_TREE_STATE *state);
/* Expands the nodes whose paths were saved (lazy levels open one after the other, through the expand
 * callback), then selects the saved node and puts the scroll back. Paths not found are ignored. */
void k_gui_tree_restore_state(K_GUI_TREE *tree, const K_GUI_TREE_STATE *state);
void k_gui_tree_free_state(K_GUI_TREE_STATE *state);
/* Frees the record and sets *tree to NULL; the list box stays in its window but no longer reaches the record. */
void k_gui_tree_destroy(K_GUI_TREE **tree);
/* Reordering by drag and drop: sets the drop callback and resets the drag state. */
void k_gui_tree_set_drop_callback(K_GUI_TREE *tree, K_GUI_TREE_DROP_CB on_drop, void *user_data);
/* Once per frame: follows the context's pointer and button, and calls the drop callback when a drag of at least
 * 4 px ends on another node. Nothing without a drop callback. */
void k_gui_tree_update_drag(K_GUI_TREE *tree);
/* After the frame's drawing: marks where a drag would land (a box around the target row, or a line above or
 * below it), when the target row is wholly visible. */
void k_gui_tree_draw_drop_indicator(K_GUI_TREE *tree);

/* ---- key/value table ----
 * A composite: a record the caller creates, keeps and destroys, over text areas, check boxes, buttons, labels and
 * split panes that belong to its window. Destroying the record leaves the widgets in the window; their callbacks
 * then do nothing. Callers read slot_count and, per slot below it, in_use, key_id, value_id and enabled_id. */
#define K_GUI_KVTABLE_MAX_ROWS 128
/* Bytes a key, value or description cell takes by typing; a longer text put in by the table makes room for itself.
 * Values (tokens, cookies, long query values) may be long: their storage grows with the text. */
#define K_GUI_KVTABLE_KEY_MAX 256
#define K_GUI_KVTABLE_VALUE_MAX (16u * 1024u * 1024u)
#define K_GUI_KVTABLE_DESC_MAX 256

/* (slot of the removed row, user) */
typedef void (*K_GUI_KVTABLE_REMOVE_CB)(int slot, void *user);

/* One row slot: widget ids. */
typedef struct K_GUI_KVTABLE_ROW {
    int key_id;
    int value_id;
    int desc_id;
    int enabled_id;
    int remove_id;
    int up_id;
    int down_id;
    int dup_id;
    int in_use;
} K_GUI_KVTABLE_ROW;

typedef struct K_GUI_KVTABLE {
    /* borrowed */
    K_GUI_CTX *ctx;
    int window_id;
    /* live slots are shown in slot order */
    K_GUI_KVTABLE_ROW rows[K_GUI_KVTABLE_MAX_ROWS];
    /* slots whose widgets exist */
    int slot_count;
    int live_count;
    float row_h;
    /* left and right of the table and above its header */
    float margin;
    float header_h;
    /* the window's size when the table was made */
    float ref_w;
    float ref_h;
    int key_label_id;
    int value_label_id;
    int desc_label_id;
    int on_label_id;
    int add_id;
    K_GUI_KVTABLE_REMOVE_CB on_remove;
    void *on_remove_data;
    int show_value;
    int show_desc;
    int show_enabled;
    /* move and duplicate buttons shown, glyph look */
    int editable;
    /* owned, NULL none */
    char *key_placeholder;
    char *value_placeholder;
    float offset_y;
    /* shares of the text width: key, value, description */
    float col_frac[3];
    /* visible text columns at the last layout */
    int ncols;
    /* at the key/value and value/description boundaries */
    int split1_id;
    int split2_id;
    /* what the widgets' callbacks are handed instead of the record */
    void *handle;
} K_GUI_KVTABLE;

/* NULL when ctx is NULL or memory ran out. */
K_GUI_KVTABLE *k_gui_kvtable_create(K_GUI_CTX *ctx, int window_id, float row_h, float margin,
                                    K_GUI_KVTABLE_REMOVE_CB on_remove, void *user_data);
/* Frees the record and its placeholder copies and sets *table to NULL; the widgets stay in the window. */
void k_gui_kvtable_destroy(K_GUI_KVTABLE **table);
/* Takes the lowest free slot (texts may be NULL); the slot, or -1 when all 128 are in use. */
int k_gui_kvtable_add_row(K_GUI_KVTABLE *table, const char *key, const char *value, const char *desc, int enabled);
/* Hides the row's widgets and frees its slot; other slots are ignored. */
void k_gui_kvtable_remove_row(K_GUI_KVTABLE *table, int slot);
void k_gui_kvtable_clear(K_GUI_KVTABLE *table);
/* Swaps the row's contents with the live row before (direction < 0) or after it; the slot now holding the moved
 * contents, or -1. */
int k_gui_kvtable_move_row(K_GUI_KVTABLE *table, int slot, int direction);
/* A copy of the row right after it on screen; the slot holding the copy, or -1. */
int k_gui_kvtable_duplicate_row(K_GUI_KVTABLE *table, int slot);
void k_gui_kvtable_set_columns(K_GUI_KVTABLE *table, int show_value, int show_desc, int show_enabled);
void k_gui_kvtable_set_editable(K_GUI_KVTABLE *table, int flag);
/* Copies both (NULL none) and gives them to every slot's key and value cells. */
void k_gui_kvtable_set_placeholders(K_GUI_KVTABLE *table, const char *key_placeholder,
                                    const char *value_placeholder);
void k_gui_kvtable_set_offset_y(K_GUI_KVTABLE *table, float y);
int k_gui_kvtable_get_count(const K_GUI_KVTABLE *table);
/* Places every widget again for the window's current size. */
void k_gui_kvtable_relayout(K_GUI_KVTABLE *table);

/* ---- section list ----
 * A composite: a caller-owned record stacking collapsible sections (a header button each) over member widgets of
 * any kind; headers and members belong to the window and stay when the record is destroyed. */
#define K_GUI_SECTIONLIST_MAX_SECTIONS 16
#define K_GUI_SECTION_MAX_MEMBERS 128
/* Bytes of a section title, terminator included. */
#define K_GUI_SECTION_TITLE_MAX 64

/* (section index, new collapsed flag, user) */
typedef void (*K_GUI_SECTION_TOGGLE_CB)(int section, int collapsed, void *user);

typedef struct K_GUI_SECTION {
    char title[K_GUI_SECTION_TITLE_MAX];
    int header_id;
    int members[K_GUI_SECTION_MAX_MEMBERS];
    /* below the section's content top */
    float member_offsets[K_GUI_SECTION_MAX_MEMBERS];
    /* hidden by the caller */
    int member_hidden[K_GUI_SECTION_MAX_MEMBERS];
    int member_count;
    int collapsed;
    /* the lowest member bottom (offset plus height) among the members the caller did not hide */
    float content_h;
} K_GUI_SECTION;

typedef struct K_GUI_SECTIONLIST {
    /* borrowed */
    K_GUI_CTX *ctx;
    int window_id;
    /* the header column */
    float x;
    float y;
    float w;
    float header_h;
    /* after a header and after an expanded section's content */
    float gap;
    K_GUI_SECTION sections[K_GUI_SECTIONLIST_MAX_SECTIONS];
    int count;
    /* extra indent of the first shown header */
    float first_indent;
    /* section indices in display order */
    int order[K_GUI_SECTIONLIST_MAX_SECTIONS];
    /* by index */
    int hidden[K_GUI_SECTIONLIST_MAX_SECTIONS];
    K_GUI_SECTION_TOGGLE_CB on_toggle;
    void *on_toggle_data;
    /* what the header buttons' callbacks are handed instead of the record */
    void *handle;
} K_GUI_SECTIONLIST;

/* Creates no widget; NULL when ctx is NULL or memory ran out. */
K_GUI_SECTIONLIST *k_gui_sectionlist_create(K_GUI_CTX *ctx, int window_id, float x, float y, float w,
                                            float header_h, float gap, K_GUI_SECTION_TOGGLE_CB on_toggle,
                                            void *user_data);
/* Frees the record and sets *list to NULL; headers and members stay in the window. */
void k_gui_sectionlist_destroy(K_GUI_SECTIONLIST **list);
/* A section with its header button at (x, header_y); its index, or -1 (NULL title, 16 sections). No layout. */
int k_gui_sectionlist_add_section(K_GUI_SECTIONLIST *list, const char *title, float header_y, int collapsed);
/* The widget joins the section at its current distance below the section's content top; 0, or -1. */
int k_gui_sectionlist_add_widget(K_GUI_SECTIONLIST *list, int section, int widget_id);
void k_gui_sectionlist_set_member_offset(K_GUI_SECTIONLIST *list, int section, int widget_id, float offset);
/* Hiding takes effect at once, showing again at the next layout. */
void k_gui_sectionlist_set_member_hidden(K_GUI_SECTIONLIST *list, int section, int widget_id, int flag);
/* w and header_h count when above 0, gap when 0 or more; no layout. */
void k_gui_sectionlist_set_rect(K_GUI_SECTIONLIST *list, float x, float y, float w, float header_h, float gap);
void k_gui_sectionlist_set_first_indent(K_GUI_SECTIONLIST *list, float indent);
void k_gui_sectionlist_relayout(K_GUI_SECTIONLIST *list);
/* The valid indices of the array in its order, each once, then the others ascending; lays out. */
void k_gui_sectionlist_set_order(K_GUI_SECTIONLIST *list, const int *indices, int n);
/* The section at a display position, -1 out of range. */
int k_gui_sectionlist_get_order(const K_GUI_SECTIONLIST *list, int position);
void k_gui_sectionlist_set_hidden(K_GUI_SECTIONLIST *list, int section, int flag);
int k_gui_sectionlist_is_hidden(const K_GUI_SECTIONLIST *list, int section);
/* Lays out; no callback. */
void k_gui_sectionlist_set_collapsed(K_GUI_SECTIONLIST *list, int section, int flag);
int k_gui_sectionlist_is_collapsed(const K_GUI_SECTIONLIST *list, int section);
/* y below the last shown section. */
float k_gui_sectionlist_get_bottom(const K_GUI_SECTIONLIST *list);
int k_gui_sectionlist_get_count(const K_GUI_SECTIONLIST *list);

/* ---- data grid (the column operations and k_gui_datagrid_sort above) ---- */
/* A column (title NULL counts as "", cut at 127 bytes; a width not above 0 gives 80); its index, or -1 once the
 * grid has rows. */
int k_gui_datagrid_add_column(K_GUI_CTX *ctx, int id, const char *title, float width);
/* One text per column (the array or an entry may be NULL, counting as ""), copied; the row index or -1. */
int k_gui_datagrid_add_row(K_GUI_CTX *ctx, int id, const char **texts);
/* Removes every row; columns, capacity and sort state stay. */
void k_gui_datagrid_clear(K_GUI_CTX *ctx, int id);
int k_gui_datagrid_get_row_count(K_GUI_CTX *ctx, int id);
/* The grid's own text of (row, column index), NULL out of range. */
const char *k_gui_datagrid_get_cell(K_GUI_CTX *ctx, int id, int row, int col);
int k_gui_datagrid_get_selected(K_GUI_CTX *ctx, int id);
/* -1 .. rows - 1; calls the selection callback for a row (not for -1); leaves the multi-selection flags. */
void k_gui_datagrid_set_selected(K_GUI_CTX *ctx, int id, int row);
void k_gui_datagrid_set_right_click_callback(K_GUI_CTX *ctx, int id, K_GUI_ROW_CLICK_CB callback);
void k_gui_datagrid_set_col_resize_callback(K_GUI_CTX *ctx, int id, K_GUI_CLICK_CB callback);
/* Switching off clears the flags and the range anchor. */
void k_gui_datagrid_set_multi_select(K_GUI_CTX *ctx, int id, int flag);
int k_gui_datagrid_is_row_selected(K_GUI_CTX *ctx, int id, int row);
/* The number of selected rows; the first `capacity` of them go to rows in ascending order. */
int k_gui_datagrid_get_selected_rows(K_GUI_CTX *ctx, int id, int *rows, int capacity);
void k_gui_datagrid_clear_selection(K_GUI_CTX *ctx, int id);
/* Sets or clears a row's flag; a set flag also makes it the current row and the range anchor; no callback. */
void k_gui_datagrid_select_row(K_GUI_CTX *ctx, int id, int row, int flag);
void k_gui_datagrid_set_row_color(K_GUI_CTX *ctx, int id, int row, ALLEGRO_COLOR color);
void k_gui_datagrid_clear_row_color(K_GUI_CTX *ctx, int id, int row);
/* 1 and the colour (color may be NULL) when the row has one. */
int k_gui_datagrid_get_row_color(K_GUI_CTX *ctx, int id, int row, ALLEGRO_COLOR *color);
void k_gui_datagrid_clear_row_colors(K_GUI_CTX *ctx, int id);
int k_gui_datagrid_get_first_row(K_GUI_CTX *ctx, int id);
/* Held within the rows; the next drawing lowers it so that the last page is full. */
void k_gui_datagrid_set_first_row(K_GUI_CTX *ctx, int id, int row);
/* The text padding plus the widths of the shown columns. */
float k_gui_datagrid_get_content_width(K_GUI_CTX *ctx, int id);
float k_gui_datagrid_get_scroll_x(K_GUI_CTX *ctx, int id);
/* Negative values store 0; the upper bound is applied at the next draw. */
void k_gui_datagrid_set_scroll_x(K_GUI_CTX *ctx, int id, float x);
/* "" out of range. */
const char *k_gui_datagrid_get_col_title(K_GUI_CTX *ctx, int id, int col);
/* 1 and the column index and direction of the last sort (-1 none; 1 up, -1 down); 0, -1 and 1 for an id that is
 * no data grid. Outputs may be NULL. */
int k_gui_datagrid_get_sort(K_GUI_CTX *ctx, int id, int *column, int *direction);

#endif
