/* The records of the GUI toolkit: the context that holds all GUI state, windows, the widget header every kind
 * shares, themes and the style block, with their codes and bits; the context owns its windows, a window its
 * widgets, a widget its kind record and tooltip, while fonts, bitmaps, displays and cursors are borrowed. */
#ifndef K_GUI_TYPES_H
#define K_GUI_TYPES_H

#include <stddef.h>
#include <stdint.h>

#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>

#include "k_hash.h"
#include "k_list.h"

/* ---- widget kinds (K_GUI_WIDGET.kind) ---- */
#define K_GUI_KIND_BUTTON 1
#define K_GUI_KIND_SLIDER 2
#define K_GUI_KIND_TEXTAREA 3
#define K_GUI_KIND_CHECKBOX 4
#define K_GUI_KIND_SCROLLBAR 5
#define K_GUI_KIND_LISTBOX 6
#define K_GUI_KIND_RADIOLIST 7
#define K_GUI_KIND_COMBOBOX 8
#define K_GUI_KIND_IMAGE 9
#define K_GUI_KIND_LABEL 10
#define K_GUI_KIND_DROPMENU 11
#define K_GUI_KIND_SPLITPANE 12
#define K_GUI_KIND_HEXVIEW 13
#define K_GUI_KIND_SYNTAXVIEW 14
#define K_GUI_KIND_DATAGRID 15
#define K_GUI_KIND_PROGRESSBAR 16
#define K_GUI_KIND_CUSTOM 17
#define K_GUI_KIND_MARKDOWNVIEW 18
/* Highest kind number. */
#define K_GUI_KIND_COUNT 18

/* ---- widget roles (K_GUI_WIDGET.role) ---- */
/* 0 is plain (the context's default theme); the application names the others and gives each a style in the
 * context. */
#define K_GUI_ROLE_PLAIN 0
#define K_GUI_ROLE_MAX 16

/* ---- widget state bits (K_GUI_WIDGET.state) ---- */
#define K_GUI_STATE_HOVER 1
#define K_GUI_STATE_ACTIVE 2
#define K_GUI_STATE_FOCUSED 4
/* A drag the widget captured (scrollbar thumb, slider handle, split band) is in progress. */
#define K_GUI_STATE_THUMB_DRAG 8

/* ---- window state bits (K_GUI_WINDOW.state) ---- */
#define K_GUI_WSTATE_OPEN 0x1
#define K_GUI_WSTATE_MINIMIZED 0x2
#define K_GUI_WSTATE_DRAGGING 0x4
#define K_GUI_WSTATE_RESIZING 0x8
#define K_GUI_WSTATE_VTHUMB_DRAG 0x10
#define K_GUI_WSTATE_HTHUMB_DRAG 0x20
#define K_GUI_WSTATE_MAXIMIZED 0x40
#define K_GUI_WSTATE_VSCROLL_HOVER 0x80
#define K_GUI_WSTATE_HSCROLL_HOVER 0x100
/* The bits that layout files keep: open, minimised, maximised. */
#define K_GUI_WSTATE_LAYOUT_MASK 0x43

/* ---- window flags (K_GUI_WINDOW.flags); 0x1 to 0x8 are not assigned ---- */
#define K_GUI_WINDOW_SCROLLABLE 0x10
#define K_GUI_WINDOW_RESIZABLE 0x20
#define K_GUI_WINDOW_FIXED_POSITION 0x40
#define K_GUI_WINDOW_NO_TITLEBAR 0x80
#define K_GUI_WINDOW_MINIMIZE_BUTTON 0x100
#define K_GUI_WINDOW_MAXIMIZE_BUTTON 0x200
#define K_GUI_WINDOW_CLOSE_BUTTON 0x400
#define K_GUI_WINDOW_NO_HSCROLL 0x800

/* ---- title-bar button types (0 none) ---- */
#define K_GUI_TB_MINIMIZE 1
#define K_GUI_TB_MAXIMIZE 2
#define K_GUI_TB_CLOSE 3

/* ---- autofit bits (K_GUI_WINDOW.autofit_flags) ---- */
#define K_GUI_AUTOFIT_WIDTH 0x1
#define K_GUI_AUTOFIT_HEIGHT 0x2
#define K_GUI_AUTOFIT_GROW_LEFT 0x4
#define K_GUI_AUTOFIT_GROW_UP 0x8
/* Centres the fitted window on its anchor; wins over GROW_LEFT and GROW_UP. */
#define K_GUI_AUTOFIT_CENTER 0x10

/* ---- z-order modes (K_GUI_WINDOW.z_order), back to front: behind, fixed, normal, on top, pop-up ---- */
#define K_GUI_ZORDER_NORMAL 0
#define K_GUI_ZORDER_ALWAYS_ON_TOP 1
#define K_GUI_ZORDER_ALWAYS_BEHIND 2
#define K_GUI_ZORDER_FIXED 3
#define K_GUI_ZORDER_POPUP 4

/* ---- detach bits (K_GUI_WINDOW.detach_flags) ---- */
#define K_GUI_DETACH_RESIZABLE 0x1
#define K_GUI_DETACH_SCALE_WIDGETS 0x2
#define K_GUI_DETACH_FRAMELESS 0x4

/* ---- resize modes (K_GUI_CTX.resize_mode) and window resize policies ---- */
#define K_GUI_RESIZE_MODE_DEFAULT 0
#define K_GUI_RESIZE_MODE_ADAPTIVE 1
#define K_GUI_RESIZE_POLICY_NONE 0
#define K_GUI_RESIZE_POLICY_MOVE 1
#define K_GUI_RESIZE_POLICY_MOVE_RESIZE 2

/* ---- custom widget mouse event types (K_GUI_CUSTOM_EVENT.type) ---- */
#define K_GUI_CUSTOM_PRESS 1
#define K_GUI_CUSTOM_RELEASE 2
#define K_GUI_CUSTOM_MOVE 3
#define K_GUI_CUSTOM_DRAG 4
#define K_GUI_CUSTOM_WHEEL 5

/* ---- capacities ---- */
/* Bytes of window titles, captions, layout keys and pending-entry texts, terminator included. */
#define K_GUI_TITLE_MAX 128
/* Data-grid columns a layout entry keeps. */
#define K_GUI_PENDING_MAX_COLS 64
/* The widget registry's bucket count. */
#define K_GUI_WIDGET_TABLE_SIZE 256
/* No position recorded yet (pointer and last-click positions). */
#define K_GUI_POS_NONE (-10000)

typedef struct K_GUI_CTX K_GUI_CTX;
typedef struct K_GUI_WIDGET K_GUI_WIDGET;
typedef struct K_GUI_WINDOW K_GUI_WINDOW;

/* A window callback (minimise, maximise, close, content draw): window id, user pointer. */
typedef void (*K_GUI_WINDOW_CB)(int window_id, void *user);
/* A text area refused an insert (typed, pasted or a completion) that would have made its text longer than its
 * maximum: the widget, that maximum, and the length the text would have had. */
typedef void (*K_GUI_TEXT_REFUSED_CB)(int id, size_t max_len, size_t wanted, void *user);

/* A colour set for the three states of a window or widget. */
typedef struct K_GUI_THEME {
    ALLEGRO_COLOR bg_normal;
    ALLEGRO_COLOR bg_hover;
    ALLEGRO_COLOR bg_active;
    ALLEGRO_COLOR border_normal;
    ALLEGRO_COLOR border_hover;
    ALLEGRO_COLOR border_active;
    ALLEGRO_COLOR text_normal;
    ALLEGRO_COLOR text_hover;
    ALLEGRO_COLOR text_active;
    /* 0 draws no border */
    float border_thickness;
    float corner_rx;
    float corner_ry;
    /* fill behind selected text or items */
    ALLEGRO_COLOR selection_color;
} K_GUI_THEME;

/* The context's one block of metrics and extra colours (pixels and floats unless stated). */
typedef struct K_GUI_STYLE {
    float titlebar_h;
    float min_win_w;
    float min_win_h;
    float title_padding;
    float title_max_w_reserve;
    /* 0 or less: the title-bar height minus 4 */
    float tb_btn_size;
    float tb_btn_spacing;
    float tb_btn_right_margin;
    float tb_btn_glyph_thickness;
    float scrollbar_size;
    float scrollbar_thumb_min;
    float scrollbar_thumb_padding;
    float scrollbar_thumb_corner_r;
    ALLEGRO_COLOR scrollbar_track_color;
    ALLEGRO_COLOR scrollbar_thumb_color;
    float global_scrollbar_size;
    float global_scrollbar_thumb_min;
    float global_scrollbar_thumb_padding;
    float global_scrollbar_thumb_corner_r;
    float global_scrollbar_border_thickness;
    ALLEGRO_COLOR global_scrollbar_track_color;
    ALLEGRO_COLOR global_scrollbar_thumb_color;
    ALLEGRO_COLOR global_scrollbar_thumb_border_color;
    float grip_size;
    float grip_line_thickness;
    ALLEGRO_COLOR grip_color;
    float slider_track_size;
    float slider_track_corner_r;
    float slider_track_border_thickness;
    float slider_handle_min_r;
    float slider_handle_edge_offset;
    float slider_handle_border_thickness;
    float slider_value_label_offset;
    /* seconds; 0 or less: no tooltips */
    float tooltip_delay;
    ALLEGRO_COLOR tooltip_bg;
    ALLEGRO_COLOR tooltip_border;
    ALLEGRO_COLOR tooltip_text;
    /* 0 or less: no limit but the display */
    float tooltip_max_w;
    float textarea_padding;
    float textarea_cursor_width;
    /* seconds; 0 or less counts as 1 */
    float textarea_cursor_blink_period;
    float checkbox_max_size;
    float checkbox_mark_margin;
    float checkbox_mark_thickness;
    float checkbox_label_gap;
    float checkbox_label_offset;
    float radio_circle_min_r;
    float radio_circle_border_thickness;
    float radio_inner_offset;
    float radio_label_gap;
    float listbox_default_item_height;
    float radiolist_default_item_height;
    int combobox_max_visible;
    int dropmenu_max_visible;
    float item_text_padding;
    float item_selection_inset;
    float item_height_pad;
    float dropdown_arrow_reserve;
    float dropdown_arrow_thickness;
    float dropdown_arrow_half_h;
    float dropdown_arrow_half_w;
    float dropdown_border_thickness;
    /* 1 frames rounded, 0 square, any other value (-1) each widget's own default */
    int shape_mode;
    float label_padding;
    float link_underline_thickness;
    ALLEGRO_COLOR link_color_normal;
    ALLEGRO_COLOR link_color_hover;
    float scroll_step;
    float global_scroll_step;
    /* 0 or less: the display width */
    float combobox_max_dropdown_width;
} K_GUI_STYLE;

/* Where a widget's own scrollbar was last drawn, and whether the pointer is over it. */
typedef struct K_GUI_SCROLLBAR_RECT {
    float x;
    float y;
    float w;
    float h;
    int hover;
} K_GUI_SCROLLBAR_RECT;

/* The look of one scrollbar, built from the style just before the bar is drawn. */
typedef struct K_GUI_SCROLLBAR_LOOK {
    ALLEGRO_COLOR track_color;
    ALLEGRO_COLOR thumb_color;
    float thumb_padding;
    /* above 0: rounded thumb */
    float thumb_corner_r;
    ALLEGRO_COLOR thumb_border_color;
    /* above 0: the thumb gets its own outline */
    float thumb_border_thickness;
    /* non-zero: the track is a pill */
    int rounded_track;
    /* how much a rounded track is shortened at each end */
    float track_inset;
} K_GUI_SCROLLBAR_LOOK;

/* The header every widget kind shares; the rectangle is relative to the window's client area. */
struct K_GUI_WIDGET {
    int id;
    /* K_GUI_KIND_BUTTON .. K_GUI_KIND_MARKDOWNVIEW */
    int kind;
    float x;
    float y;
    float w;
    float h;
    /* K_GUI_STATE_* bits */
    int state;
    K_GUI_SCROLLBAR_RECT vscroll;
    K_GUI_SCROLLBAR_RECT hscroll;
    int visible;
    int enabled;
    /* the widget's own colours, else its copy of the context's default theme */
    K_GUI_THEME theme;
    /* K_GUI_ROLE_PLAIN .. K_GUI_ROLE_MAX - 1 */
    int role;
    /* the context's style of that role, read when the widget is drawn; NULL while plain; borrowed */
    const K_GUI_THEME *role_style;
    /* 1 once k_gui_widget_set_theme gave it colours of its own, which theme changes leave alone */
    int own_theme;
    /* borrowed; NULL: the context's default font */
    ALLEGRO_FONT *font;
    /* the kind record (K_GUI_BUTTON_DATA ...), owned */
    void *data;
    /* owned copy, NULL for none */
    char *tooltip;
    /* name under which layout files keep the widget's state; empty when unset */
    char layout_key[K_GUI_TITLE_MAX];
    /* the rectangle as fractions of the window's width and height */
    float norm_x;
    float norm_y;
    float norm_w;
    float norm_h;
};

/* A window inside the main display, or inside a native display of its own while detached. */
struct K_GUI_WINDOW {
    int id;
    /* identity of the window (layout files); terminated, at most 127 bytes */
    char title[K_GUI_TITLE_MAX];
    /* shown instead of the title when not empty */
    char caption[K_GUI_TITLE_MAX];
    /* scrollbar widget that takes the window's wheel, -1 none */
    int wheel_scrollbar;
    /* outer rectangle, title bar included */
    float x;
    float y;
    float w;
    float h;
    float title_h;
    /* K_GUI_WSTATE_* bits */
    int state;
    /* K_GUI_WINDOW_* flags */
    int flags;
    /* the widgets in creation order, owned (each node destroys its widget with _free_widget) */
    LIST *widgets;
    K_GUI_THEME theme;
    /* borrowed; NULL: the context's default font */
    ALLEGRO_FONT *font;
    /* title or body drag: pointer minus origin; grip resize: size minus the pointer's offset */
    float drag_dx;
    float drag_dy;
    float min_w;
    float min_h;
    float scroll_y;
    float scroll_x;
    /* extent of the widgets relative to the client area */
    float content_h;
    float content_w;
    /* k_gui_window_fit_display: the size the window had before a fit shrank it and the size the last fit gave
     * (0 before the first), so that a later fit starts from the window's own size */
    float natural_w;
    float natural_h;
    float fitted_w;
    float fitted_h;
    int z_order;
    /* order inside the fixed class, smallest at the back */
    int z_value;
    /* borrowed bitmaps and the body bitmap's fit mode */
    ALLEGRO_BITMAP *bg_bitmap;
    ALLEGRO_BITMAP *titlebar_bitmap;
    int bg_bitmap_mode;
    int autofit_flags;
    float autofit_border;
    float anchor_x;
    float anchor_y;
    int resize_policy;
    /* rectangle relative to the reference or display size */
    float norm_x;
    float norm_y;
    float norm_w;
    float norm_h;
    /* title-bar button type under the pointer and being pressed, 0 none */
    int tb_hover;
    int tb_pressed;
    /* restore rectangle while maximised */
    float saved_x;
    float saved_y;
    float saved_w;
    float saved_h;
    K_GUI_THEME tb_btn_theme;
    K_GUI_THEME tb_close_theme;
    /* [minimise, maximise, close][normal, hover, pressed], borrowed */
    ALLEGRO_BITMAP *tb_bitmaps[3][3];
    K_GUI_WINDOW_CB on_minimize;
    void *minimize_user;
    K_GUI_WINDOW_CB on_maximize;
    void *maximize_user;
    K_GUI_WINDOW_CB on_close;
    void *close_user;
    K_GUI_WINDOW_CB on_content_draw;
    void *content_draw_user;
    /* native display while detached, NULL while docked */
    ALLEGRO_DISPLAY *display;
    int detach_flags;
    int was_detached;
    int native_hidden;
    /* rectangle and flags kept while detached */
    float docked_x;
    float docked_y;
    float docked_w;
    float docked_h;
    int docked_flags;
    /* remembered native size (0 none) and desktop position (INT_MIN none) */
    float native_w;
    float native_h;
    int native_pos_x;
    int native_pos_y;
    /* native-window drag by desktop cursor */
    int ndrag_cursor_x;
    int ndrag_cursor_y;
    int ndrag_win_x;
    int ndrag_win_y;
    int ndrag_active;
    int drawing_halted;
};

/* Window geometry read from a layout file, waiting for a window of that title. */
typedef struct K_GUI_PENDING_GEOM {
    char title[K_GUI_TITLE_MAX];
    /* already scaled to the current display size */
    float x;
    float y;
    float w;
    float h;
    /* masked with K_GUI_WSTATE_LAYOUT_MASK */
    int state;
    unsigned char consumed;
} K_GUI_PENDING_GEOM;

/* Split-pane or data-grid state read from a layout file, waiting for a widget with that layout key. */
typedef struct K_GUI_PENDING_WIDGET {
    char window_title[K_GUI_TITLE_MAX];
    char key[K_GUI_TITLE_MAX];
    /* K_GUI_KIND_SPLITPANE or K_GUI_KIND_DATAGRID */
    int kind;
    float ratio;
    /* 0 .. K_GUI_PENDING_MAX_COLS */
    int ncols;
    /* order[i]: the column shown at display position i */
    int order[K_GUI_PENDING_MAX_COLS];
    int visible[K_GUI_PENDING_MAX_COLS];
    /* 0 or less keeps the current width */
    float width[K_GUI_PENDING_MAX_COLS];
    unsigned char consumed;
} K_GUI_PENDING_WIDGET;

/* The record handed to a custom widget's mouse callback; it lives only during the call. */
typedef struct K_GUI_CUSTOM_EVENT {
    /* K_GUI_CUSTOM_PRESS .. K_GUI_CUSTOM_WHEEL */
    int type;
    /* 1 left, 2 right, 0 none */
    int button;
    /* relative to the widget's top-left corner */
    float x;
    float y;
    /* wheel steps of a wheel event, else 0 */
    int wheel;
    /* Allegro modifier flags (Shift 0x1, Ctrl 0x2, Alt 0x4, AltGr 0x40) */
    int modifiers;
} K_GUI_CUSTOM_EVENT;

/* All GUI state; created once after the display and the font exist. */
struct K_GUI_CTX {
    /* all windows, back to front; owned (each node destroys its window with _free_window) */
    LIST *windows;
    /* widget id ("%d") -> K_GUI_WIDGET, plain pointers owned by the windows */
    HASH_TABLE *widget_table;
    int next_widget_id;
    int next_window_id;
    /* borrowed */
    ALLEGRO_FONT *default_font;
    /* copied into every new window and widget */
    K_GUI_THEME default_theme;
    /* the style of each role, which role-styled widgets draw with; a role the application never styled follows
     * default_theme (role_set 0) */
    K_GUI_THEME role_styles[K_GUI_ROLE_MAX];
    int role_set[K_GUI_ROLE_MAX];
    /* widget with the keyboard focus, -1 none */
    int focused_widget;
    /* last pointer position, pixels of the event's display */
    int mouse_x;
    int mouse_y;
    /* 1 once a pointer event told where the pointer is */
    int pointer_known;
    /* 1 while the left button is held; its value before the last press or release */
    int button_down;
    int button_was_down;
    /* Allegro system cursor last shown and custom cursor last shown (borrowed, NULL for a system one) */
    int applied_cursor;
    ALLEGRO_MOUSE_CURSOR *applied_custom_cursor;
    int requested_cursor;
    ALLEGRO_MOUSE_CURSOR *requested_custom_cursor;
    /* double-click candidate: the widget of the last left press, its time and place */
    int last_click_widget;
    double last_click_time;
    int last_click_x;
    int last_click_y;
    /* the widget double-clicked during the event being handled, -1 none */
    int double_clicked_widget;
    /* seconds; 0 switches double clicks off */
    double double_click_time;
    int double_click_radius;
    /* widget whose tooltip waits or shows, since when, and where the wait began */
    int tooltip_widget;
    double tooltip_since;
    int tooltip_anchor_x;
    int tooltip_anchor_y;
    int open_combobox;
    /* widget that took the left press and follows the pointer until release */
    int captured_widget;
    int open_dropmenu;
    /* text area whose suggestion pop-up is open */
    int suggest_owner;
    /* told when a text area refuses an insert for its length; NULL none */
    K_GUI_TEXT_REFUSED_CB text_refused_cb;
    void *text_refused_user;
    /* main display size as the application reported it */
    float display_w;
    float display_h;
    int display_size_set;
    int display_size_warned;
    /* the main display's own size when last read (0 never), followed even when the host missed a resize */
    float display_seen_w;
    float display_seen_h;
    float canvas_scroll_x;
    float canvas_scroll_y;
    /* extent covered by the open windows */
    float canvas_w;
    float canvas_h;
    float dpi_scale;
    /* virtual canvas size, 0 for none, its scale and centring offsets */
    float virtual_w;
    float virtual_h;
    float virtual_scale;
    float virtual_offset_x;
    float virtual_offset_y;
    int canvas_vthumb_drag;
    int canvas_hthumb_drag;
    K_GUI_STYLE style;
    /* the main display, borrowed */
    ALLEGRO_DISPLAY *display;
    /* label and syntax view that hold a text selection, -1 none */
    int label_selection_owner;
    int syntax_selection_owner;
    int resize_mode;
    /* size against which window rectangles are normalised; 0: the display size */
    float ref_display_w;
    float ref_display_h;
    /* copied into every new window for its title-bar buttons */
    K_GUI_THEME tb_btn_theme;
    K_GUI_THEME tb_close_theme;
    /* layout-file state waiting for its window or widget; owned */
    K_GUI_PENDING_GEOM *pending_layout;
    int pending_layout_count;
    K_GUI_PENDING_WIDGET *pending_widgets;
    int pending_widgets_count;
    /* queue the native displays of detached windows register with, borrowed */
    ALLEGRO_EVENT_QUEUE *event_queue;
    /* native display of the event handled or the detached window drawn; NULL for the main display */
    ALLEGRO_DISPLAY *event_display;
    /* display of the last input event; the cursor and the clipboard act on it */
    ALLEGRO_DISPLAY *active_display;
    /* 1 when something on show changed and a frame is needed; set only through _kgui_need_frame, cleared by
     * k_gui_draw */
    int frame_needed;
    /* the latest time (seconds) an animation changes the picture (a pressed button's flash ends, a tooltip shows);
     * 0 none */
    double next_anim_time;
    /* the times of those changes not yet drawn, unordered; 0 a free slot */
    double anim_times[8];
    /* what the last frame showed of the things that change with time alone: when it was drawn (k_gui_clock_now,
     * -1 never), the focused text area and whether its caret was lit (-1 no text area), the tooltip phase */
    double drawn_time;
    int drawn_caret_widget;
    int drawn_caret_lit;
    int drawn_tooltip_phase;
    int pointer_over_gui;
    /* modifier keys held: 0x01 LCtrl, 0x02 RCtrl, 0x04 LShift, 0x08 RShift, 0x10 Alt, 0x20 AltGr */
    int modifiers;
};

#endif
