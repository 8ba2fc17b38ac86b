/* The GUI toolkit: one context holding windows drawn inside an Allegro display (or detached into native
 * displays of their own), their widgets, themes and style, the frame drawing and the event dispatcher. The
 * context owns every window and widget it hands out ids for; everything runs on the thread that owns the
 * display and takes no locks. */
#ifndef K_GUI_H
#define K_GUI_H

#include "k_gui_types.h"
#include "k_gui_widgets.h"

/* ---- context ---- */
/* A new context, or NULL; the font is borrowed and must not be NULL. */
K_GUI_CTX *k_gui_new_ctx(ALLEGRO_FONT *default_font);
/* Closes detached windows' displays, frees every window and widget, and sets *ctx to NULL. */
void k_gui_destroy_ctx(K_GUI_CTX **ctx);
int k_gui_set_default_font(K_GUI_CTX *ctx, ALLEGRO_FONT *font);

/* ---- frames and the cursor ---- */
/* Asks for a frame: something on show changed that the toolkit cannot see (a custom widget's own drawing). */
void k_gui_request_redraw(K_GUI_CTX *ctx);
/* 1 when a frame would show something the last one did not: a frame was asked for, an animation not yet drawn
 * to its end, the focused text area's caret blinked or the tooltip appeared or went since the last k_gui_draw,
 * or a widget on show still reads its content a step a frame (a syntax view with a long text); clears
 * nothing. */
int k_gui_needs_redraw(K_GUI_CTX *ctx);
/* A custom cursor wins over the system cursor id; while the left button is held it is only recorded. */
void k_gui_set_cursor(K_GUI_CTX *ctx, int system_cursor, ALLEGRO_MOUSE_CURSOR *custom_cursor);
int k_gui_get_cursor(K_GUI_CTX *ctx, ALLEGRO_MOUSE_CURSOR **custom_cursor);

/* ---- widgets of any kind ---- */
K_GUI_WIDGET *k_gui_get_widget(K_GUI_CTX *ctx, int id);
int k_gui_hovered_widget(K_GUI_CTX *ctx);
void k_gui_widget_set_visible(K_GUI_CTX *ctx, int id, int visible);
void k_gui_widget_set_enabled(K_GUI_CTX *ctx, int id, int enabled);
int k_gui_widget_get_enabled(K_GUI_CTX *ctx, int id);
int k_gui_widget_is_visible(K_GUI_CTX *ctx, int id);
void k_gui_widget_set_rect(K_GUI_CTX *ctx, int id, float x, float y, float w, float h);
/* 1 and the widget's rectangle in display coordinates (NULL outputs skipped); 0 when in no open window. */
int k_gui_widget_screen_rect(K_GUI_CTX *ctx, int id, float *x, float *y, float *w, float *h);
/* The tooltip text now held by the widget (its own copy), NULL for none; NULL or "" removes it. */
const char *k_gui_widget_set_tooltip(K_GUI_CTX *ctx, int id, const char *text);
void k_gui_widget_set_layout_key(K_GUI_CTX *ctx, int id, const char *key);
const char *k_gui_widget_get_layout_key(K_GUI_CTX *ctx, int id);
/* The button's own label text, NULL when the id is no button. */
const char *k_gui_button_get_label(K_GUI_CTX *ctx, int id);

/* ---- focus and double clicks ---- */
/* -1 removes the focus. */
void k_gui_set_focus(K_GUI_CTX *ctx, int id);
int k_gui_get_focus(K_GUI_CTX *ctx);
int k_gui_focus_takes_key(K_GUI_CTX *ctx, int keycode);
/* Both answer for the event k_gui_process_event handled last. */
int k_gui_double_clicked_widget(K_GUI_CTX *ctx);
int k_gui_was_double_click(K_GUI_CTX *ctx, int id);
/* 0 or less switches double clicks off. */
void k_gui_set_double_click_time(K_GUI_CTX *ctx, double seconds);
void k_gui_set_double_click_radius(K_GUI_CTX *ctx, int pixels);

/* ---- themes and the style ---- */
/* The selection colour is always 50, 100, 200, 120. */
K_GUI_THEME k_gui_make_theme(ALLEGRO_COLOR bg_normal, ALLEGRO_COLOR bg_hover, ALLEGRO_COLOR bg_active,
                             ALLEGRO_COLOR border_normal, ALLEGRO_COLOR border_hover, ALLEGRO_COLOR border_active,
                             ALLEGRO_COLOR text_normal, ALLEGRO_COLOR text_hover, ALLEGRO_COLOR text_active,
                             float border_thickness, float corner_rx, float corner_ry);
/* Installs the default theme and derives the scrollbar and title-bar text colours; existing windows keep theirs. */
void k_gui_set_theme(K_GUI_CTX *ctx, const K_GUI_THEME *theme);
/* Copies the context's themes into every existing window and into every widget without colours of its own. */
void k_gui_apply_theme(K_GUI_CTX *ctx);
/* Gives one widget colours of its own, kept through theme changes until a role is set. */
void k_gui_widget_set_theme(K_GUI_CTX *ctx, int id, const K_GUI_THEME *theme);
/* The style every widget of a role (1 .. K_GUI_ROLE_MAX - 1) draws with from the next frame; other roles: no-op. */
void k_gui_set_role_style(K_GUI_CTX *ctx, int role, const K_GUI_THEME *theme);
/* The role a widget plays (out of range: plain); it drops colours of its own. */
void k_gui_widget_set_role(K_GUI_CTX *ctx, int id, int role);
/* The widget's role, -1 for an unknown id. */
int k_gui_widget_get_role(K_GUI_CTX *ctx, int id);
/* The colours a widget is drawn with: its own, else its role's style, else its copy of the default theme. Every
 * drawer reads them through this. */
static inline const K_GUI_THEME *k_gui_widget_theme(const K_GUI_WIDGET *widget)
{
    return widget->role_style && !widget->own_theme ? widget->role_style : &widget->theme;
}
/* 1 rounded frames, any other value square. */
void k_gui_set_shape_mode(K_GUI_CTX *ctx, int mode);
int k_gui_get_shape_mode(K_GUI_CTX *ctx);

/* ---- theme and layout files (0 or -1) ---- */
int k_gui_save_theme_json(K_GUI_CTX *ctx, const char *filepath);
int k_gui_load_theme_json(K_GUI_CTX *ctx, const char *filepath);
int k_gui_save_layout_json(K_GUI_CTX *ctx, const char *filepath);
int k_gui_load_layout_json(K_GUI_CTX *ctx, const char *filepath);

/* ---- windows ---- */
/* The new window id, or -1; open, docked, normal z-order, at the top of its class. */
int k_gui_add_window(K_GUI_CTX *ctx, const char *title, float x, float y, float w, float h);
int k_gui_add_window_default_size(K_GUI_CTX *ctx, const char *title, float x, float y);
K_GUI_WINDOW *k_gui_get_window(K_GUI_CTX *ctx, int id);
void k_gui_open_window(K_GUI_CTX *ctx, int id);
void k_gui_close_window(K_GUI_CTX *ctx, int id);
void k_gui_toggle_window(K_GUI_CTX *ctx, int id);
int k_gui_window_is_open(K_GUI_CTX *ctx, int id);
/* Brings a window that can be moved wholly onto the display: moved in from the edges, and a scrollable window
 * larger than the room below and right of its place made smaller (its content then scrolls). */
void k_gui_window_fit_display(K_GUI_CTX *ctx, int id);
/* Scrolls the scrollable window holding the widget just as far as it takes to show the widget. */
void k_gui_window_show_widget(K_GUI_CTX *ctx, int widget_id);
void k_gui_minimize_window(K_GUI_CTX *ctx, int id);
void k_gui_restore_window(K_GUI_CTX *ctx, int id);
int k_gui_window_is_minimised(K_GUI_CTX *ctx, int id);
void k_gui_maximize_window(K_GUI_CTX *ctx, int id);
int k_gui_window_is_maximised(K_GUI_CTX *ctx, int id);
void k_gui_window_set_caption(K_GUI_CTX *ctx, int id, const char *text);
void k_gui_window_set_flags(K_GUI_CTX *ctx, int id, int flags);
int k_gui_window_get_flags(K_GUI_CTX *ctx, int id);
void k_gui_window_set_autofit(K_GUI_CTX *ctx, int id, int flags, float border);
void k_gui_window_apply_autofit(K_GUI_CTX *ctx, int id);
void k_gui_window_fit_to_content(K_GUI_CTX *ctx, int id);
void k_gui_window_set_close_callback(K_GUI_CTX *ctx, int id, K_GUI_WINDOW_CB fn, void *user);
void k_gui_window_set_minimize_callback(K_GUI_CTX *ctx, int id, K_GUI_WINDOW_CB fn, void *user);
void k_gui_window_set_maximize_callback(K_GUI_CTX *ctx, int id, K_GUI_WINDOW_CB fn, void *user);
void k_gui_window_set_content_draw_callback(K_GUI_CTX *ctx, int id, K_GUI_WINDOW_CB fn, void *user);
void k_gui_window_set_tb_btn_theme(K_GUI_CTX *ctx, int id, const K_GUI_THEME *theme);
void k_gui_window_set_tb_close_theme(K_GUI_CTX *ctx, int id, const K_GUI_THEME *theme);
/* type K_GUI_TB_MINIMIZE, K_GUI_TB_MAXIMIZE or K_GUI_TB_CLOSE; the bitmaps are borrowed. */
void k_gui_window_set_tb_button_bitmaps(K_GUI_CTX *ctx, int id, int type, ALLEGRO_BITMAP *normal,
                                        ALLEGRO_BITMAP *hover, ALLEGRO_BITMAP *pressed);
/* Body and title-bar bitmaps (borrowed) and the body's fit mode (K_GUI_IMAGE_*). */
void k_gui_window_set_bitmaps(K_GUI_CTX *ctx, int id, ALLEGRO_BITMAP *body, ALLEGRO_BITMAP *titlebar, int mode);
int k_gui_window_button_rect(K_GUI_CTX *ctx, int id, int type, float *x, float *y, float *w, float *h);
/* The first button of the window whose label equals label, -1 none. */
int k_gui_window_find_button(K_GUI_CTX *ctx, int window_id, const char *label);
/* A negative id stores -1. */
void k_gui_window_set_wheel_scrollbar(K_GUI_CTX *ctx, int id, int scrollbar_id);

/* ---- stacking ---- */
void k_gui_window_set_zorder(K_GUI_CTX *ctx, int id, int mode, int value);
int k_gui_window_get_zorder(K_GUI_CTX *ctx, int id);
int k_gui_window_get_zvalue(K_GUI_CTX *ctx, int id);
void k_gui_raise_window(K_GUI_CTX *ctx, int id);
void k_gui_lower_window(K_GUI_CTX *ctx, int id);
int k_gui_get_topmost_open_window(K_GUI_CTX *ctx);
/* Raises the window and focuses its first visible, enabled, key-focusable widget (else no focus). */
void k_gui_focus_window(K_GUI_CTX *ctx, int id);
int k_gui_menu_is_open(K_GUI_CTX *ctx);
void k_gui_close_menus(K_GUI_CTX *ctx);

/* ---- detached windows ---- */
void k_gui_set_event_queue(K_GUI_CTX *ctx, ALLEGRO_EVENT_QUEUE *queue);
ALLEGRO_EVENT_QUEUE *k_gui_get_event_queue(K_GUI_CTX *ctx);
int k_gui_window_detach(K_GUI_CTX *ctx, int id, int detach_flags);
int k_gui_window_attach(K_GUI_CTX *ctx, int id);
int k_gui_window_is_detached(K_GUI_CTX *ctx, int id);
ALLEGRO_DISPLAY *k_gui_window_get_display(K_GUI_CTX *ctx, int id);
int k_gui_window_from_display(K_GUI_CTX *ctx, ALLEGRO_DISPLAY *display);
int k_gui_count_detached(K_GUI_CTX *ctx);
int k_gui_window_set_native_icons(K_GUI_CTX *ctx, int id, ALLEGRO_BITMAP **icons, int count);
int k_gui_window_native_is_hidden(K_GUI_CTX *ctx, int id);

/* ---- display, virtual canvas, adaptive resizing and DPI ---- */
void k_gui_set_display(K_GUI_CTX *ctx, ALLEGRO_DISPLAY *display);
/* At start-up and after every resize of the main display. */
void k_gui_set_display_size(K_GUI_CTX *ctx, float width, float height);
void k_gui_set_virtual_size(K_GUI_CTX *ctx, float width, float height);
void k_gui_update_transform(K_GUI_CTX *ctx);
void k_gui_screen_to_virtual(K_GUI_CTX *ctx, float sx, float sy, float *vx, float *vy);
void k_gui_set_resize_mode(K_GUI_CTX *ctx, int mode);
int k_gui_get_resize_mode(K_GUI_CTX *ctx);
void k_gui_window_set_resize_policy(K_GUI_CTX *ctx, int id, int policy);
int k_gui_window_get_resize_policy(K_GUI_CTX *ctx, int id);
void k_gui_window_update_normalized(K_GUI_CTX *ctx, int id);
void k_gui_window_set_rect(K_GUI_CTX *ctx, int id, float x, float y, float w, float h);
void k_gui_window_set_rect_axes(K_GUI_CTX *ctx, int id, float x, float y, float w, float h, int scale_x,
                                int scale_y);
void k_gui_apply_adaptive_resize(K_GUI_CTX *ctx, float width, float height);
void k_gui_set_dpi_scale(K_GUI_CTX *ctx, float scale);
float k_gui_get_dpi_scale(K_GUI_CTX *ctx);
float k_gui_detect_dpi_scale(K_GUI_CTX *ctx, ALLEGRO_DISPLAY *display);

/* ---- drawing ---- */
/* One frame of the main display onto the current target; clears redraw and notes what time-driven things (caret,
 * tooltip, animations) it showed. */
void k_gui_draw(K_GUI_CTX *ctx);
/* Draws and flips every detached window's display, and docks closed ones again. */
void k_gui_draw_detached(K_GUI_CTX *ctx);

/* ---- events ---- */
/* 1 when the GUI consumed the event. */
int k_gui_process_event(K_GUI_CTX *ctx, const ALLEGRO_EVENT *event);
int k_gui_wants_mouse(K_GUI_CTX *ctx);
/* The split pane whose divider band lies under the point, -1 none. */
int k_gui_splitpane_at(K_GUI_CTX *ctx, float x, float y);
float k_gui_splitpane_band(K_GUI_CTX *ctx, int id);

/* ---- fonts ---- */
/* Forgets the font's measured texts and destroys it; *font becomes NULL. Use it for every font the GUI measured,
 * so that a new font at the same address never gets the old widths. */
void k_gui_destroy_font(ALLEGRO_FONT **font);

/* ---- clock and keyboard state (settable, so that tests need not wait) ---- */
typedef double (*K_GUI_CLOCK_FN)(void);
typedef int (*K_GUI_KEY_DOWN_FN)(int keycode);
/* Seconds of the clock behind tooltip delays, double clicks, press flashes and the caret blink. */
double k_gui_clock_now(void);
/* NULL restores Allegro's clock. */
void k_gui_set_clock(K_GUI_CLOCK_FN now);
/* 1 when the key is held (0 when no keyboard is installed). */
int k_gui_key_down(int keycode);
/* NULL restores the reading of Allegro's keyboard state. */
void k_gui_set_key_reader(K_GUI_KEY_DOWN_FN reader);

#endif
