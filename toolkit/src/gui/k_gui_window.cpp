/* Windows: creation (with geometry a layout file left waiting), lookup, opening and closing, minimising and
 * maximising, the caption and flag word, fitting a window to its widgets, the content size and the
 * scrollbar rectangles, and the setters of callbacks and title-bar looks. */
#include <limits.h>
#include <string.h>

#include "k_common.h"
#include "k_gui_internal.h"

namespace {

// Negative ids, including -1 for "none", never match.
int _window_holds(const K_GUI_WINDOW *win, int widget_id)
{
    if (widget_id < 0 || !win)
        return 0;
    list_foreach(node, win->widgets)
    {
        if (((K_GUI_WIDGET *)node->ptr)->id == widget_id)
            return 1;
    }
    return 0;
}

/* The last pending geometry entry for this title; every matching entry is used up on the way. */
const K_GUI_PENDING_GEOM *_take_pending_geometry(K_GUI_CTX *ctx, const char *title)
{
    // Every unconsumed entry for this title is consumed, and the last one is returned, so a later
    // entry in the layout overrides an earlier one. A second window with the same title finds
    // nothing left. An empty title never matches.
    if (!ctx->pending_layout || !title[0])
        return NULL;
    const K_GUI_PENDING_GEOM *found = NULL;
    for (int i = 0; i < ctx->pending_layout_count; i++) {
        K_GUI_PENDING_GEOM *g = &ctx->pending_layout[i];
        if (g->consumed || strncmp(g->title, title, K_GUI_TITLE_MAX) != 0)
            continue;
        g->consumed = 1;
        found = g;
    }
    return found;
}

// Copies the saved position, and the saved size if both dimensions are positive. Only the
// minimised and maximised bits are taken from the saved state. Each axis is checked against a
// known display size: a position off the display resets to 0 (x 1500 on a 1280-wide display
// becomes 0), and a size is capped at the display's. A display size of 0 skips these checks.
void _apply_pending_geometry(K_GUI_CTX *ctx, K_GUI_WINDOW *win, const K_GUI_PENDING_GEOM *g)
{
    const float created_x = win->x, created_y = win->y, created_w = win->w, created_h = win->h;
    win->x = g->x;
    win->y = g->y;
    if (ctx->display_w > 0 && (win->x < 0 || win->x > ctx->display_w))
        win->x = 0;
    if (ctx->display_h > 0 && (win->y < 0 || win->y > ctx->display_h))
        win->y = 0;
    if (g->w > 0 && g->h > 0) {
        win->w = g->w;
        win->h = g->h;
        if (ctx->display_w > 0 && win->w > ctx->display_w)
            win->w = ctx->display_w;
        if (ctx->display_h > 0 && win->h > ctx->display_h)
            win->h = ctx->display_h;
    }
    const int kept = K_GUI_WSTATE_MINIMIZED | K_GUI_WSTATE_MAXIMIZED;
    win->state = (win->state & ~kept) | (g->state & kept);
    if (win->state & K_GUI_WSTATE_MAXIMIZED) {
        /* The file holds the maximised rectangle only; restoring goes back to the size the program asked for,
         * not to a 0x0 window at the origin. */
        win->saved_x = created_x;
        win->saved_y = created_y;
        win->saved_w = created_w;
        win->saved_h = created_h;
    }
}

} // namespace

/* ---- creation and lookup ---- */

int k_gui_add_window(K_GUI_CTX *ctx, const char *title, float x, float y, float w, float h)
{
    k_assert(ctx, return -1);
    K_GUI_WINDOW *win = NULL;
    Malloc(win, K_GUI_WINDOW, 1);
    if (!win)
        return -1;
    // Window ids come from a counter that only increases.
    win->id = ctx->next_window_id++;
    k_strcpy_utf8(win->title, sizeof(win->title), title);
    win->x = x;
    win->y = y;
    win->w = w;
    win->h = h;
    win->title_h = ctx->style.titlebar_h;
    // -1 means no scrollbar is taking wheel input yet.
    win->wheel_scrollbar = -1;
    win->state = K_GUI_WSTATE_OPEN;
    win->widgets = new_generic_list(LIST_UNLIMITED);
    if (!win->widgets) {
        k_log(ERR, "k_gui_add_window: failed to allocate widget list");
        free(win);
        return -1;
    }
    win->theme = ctx->default_theme;
    win->min_w = ctx->style.min_win_w;
    win->min_h = ctx->style.min_win_h;
    // Autofit centres on this anchor until k_gui_window_set_autofit moves it.
    win->anchor_x = x;
    win->anchor_y = y;
    win->z_order = K_GUI_ZORDER_NORMAL;
    win->tb_btn_theme = ctx->tb_btn_theme;
    win->tb_close_theme = ctx->tb_close_theme;
    // The docked rectangle starts as the creation rectangle. Restoring a maximised window with no
    // saved rectangle falls back to it.
    win->docked_x = x;
    win->docked_y = y;
    win->docked_w = w;
    win->docked_h = h;
    win->native_pos_x = INT_MIN;
    win->native_pos_y = INT_MIN;

    // Saved geometry is applied before the window is added to the list, so that adaptive
    // normalisation below starts from the restored rectangle.
    const K_GUI_PENDING_GEOM *pending = _take_pending_geometry(ctx, win->title);
    if (pending)
        _apply_pending_geometry(ctx, win, pending);

    // Once added, the list owns the window through _free_window. Here the push failed, so the
    // window is freed directly.
    if (!list_push(ctx->windows, win, _free_window)) {
        k_log(ERR, "k_gui_add_window: failed to add window %d to the window list", win->id);
        _free_window(win);
        return -1;
    }
    if (ctx->resize_mode == K_GUI_RESIZE_MODE_ADAPTIVE)
        _window_update_normalized(ctx, win);
    // A new window goes to its place in the order for its z-order class.
    _sort_windows_by_zorder(ctx);
    _kgui_need_frame(ctx);
    return win->id;
}

// Uses the style's minimum window size as the window's size.
int k_gui_add_window_default_size(K_GUI_CTX *ctx, const char *title, float x, float y)
{
    k_assert(ctx, return -1);
    return k_gui_add_window(ctx, title, x, y, ctx->style.min_win_w, ctx->style.min_win_h);
}

K_GUI_WINDOW *k_gui_get_window(K_GUI_CTX *ctx, int id)
{
    LIST_NODE *node = _find_window_node(ctx, id);
    return node ? (K_GUI_WINDOW *)node->ptr : NULL;
}

/* ---- opening and closing ---- */

namespace {

/* A closed window keeps nothing on screen: its open combo box, drop-down menu and suggestion list, a tooltip
 * waiting on one of its widgets and a drag one of them captured all end with it, or they would go on taking
 * keys and pointer events for widgets nobody can see. */
void _window_close_popups(K_GUI_CTX *ctx, K_GUI_WINDOW *win)
{
    if (_window_holds(win, ctx->open_combobox))
        _close_open_combobox(ctx);
    if (_window_holds(win, ctx->open_dropmenu))
        _close_open_dropmenu(ctx);
    if (_window_holds(win, ctx->suggest_owner)) {
        K_GUI_WIDGET *w = k_gui_get_widget(ctx, ctx->suggest_owner);
        const K_GUI_TEXTAREA_OPS *ops = _textarea_ops();
        // The widget's own close routine runs if it has one. The open flag is cleared either way,
        // so the list never stays marked open.
        if (w && w->kind == K_GUI_KIND_TEXTAREA && w->data && ops && ops->suggest_close)
            ops->suggest_close(ctx, w);
        if (w && w->kind == K_GUI_KIND_TEXTAREA && w->data)
            ((K_GUI_TEXTAREA_DATA *)w->data)->suggest_open = 0;
        ctx->suggest_owner = -1;
        _kgui_need_frame(ctx);
    }
    if (_window_holds(win, ctx->tooltip_widget)) {
        ctx->tooltip_widget = -1;
        _kgui_need_frame(ctx);
    }
    if (_window_holds(win, ctx->captured_widget)) {
        K_GUI_WIDGET *w = k_gui_get_widget(ctx, ctx->captured_widget);
        // A captured widget can be mid-press or mid-thumb drag; both marks are cleared so it draws
        // as idle.
        if (w)
            w->state &= ~(K_GUI_STATE_ACTIVE | K_GUI_STATE_THUMB_DRAG);
        ctx->captured_widget = -1;
    }
}

/* A window that opens shows what lies under the pointer now, not the marks it had when it closed (a window that
 * was never closed keeps its own). */
void _window_opened_hover(K_GUI_CTX *ctx, int id)
{
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    if (!win)
        return;
    _window_drop_hover(ctx, win);
    _hover_at_pointer(ctx);
}

/* A window placed by the toolkit rather than by the user keeps the place relative to the display that a drag
 * would have given it, so that the next adaptive resize starts from there. */
void _window_renormalize(K_GUI_CTX *ctx, K_GUI_WINDOW *win)
{
    // Stores the rectangle as fractions of the display. For example, on a 1000x800 display, x 250
    // gives norm_x 0.25. This only happens in adaptive mode with a known display size.
    if (ctx->resize_mode != K_GUI_RESIZE_MODE_ADAPTIVE || ctx->display_w <= 0 || ctx->display_h <= 0)
        return;
    win->norm_x = win->x / ctx->display_w;
    win->norm_y = win->y / ctx->display_h;
    win->norm_w = win->w / ctx->display_w;
    win->norm_h = win->h / ctx->display_h;
}

/* Windows the user can move by a title bar drawn on the main display. */
bool _window_movable(const K_GUI_CTX *ctx, const K_GUI_WINDOW *win)
{
    // A window on its own native display, one without a title bar, a fixed one or a maximised one
    // is not moved by these routines. Neither is any window while the display size is unknown.
    return !win->display && !(win->flags & (K_GUI_WINDOW_FIXED_POSITION | K_GUI_WINDOW_NO_TITLEBAR)) &&
           !(win->state & K_GUI_WSTATE_MAXIMIZED) && ctx->display_w > 0 && ctx->display_h > 0;
}

} // namespace

// Returns 1 if the window moved, 0 otherwise. The clamp keeps grip pixels of the window, at most
// K_GUI_TITLE_REACH, on the display at either side. It also keeps the title bar above the bottom
// edge and never above the top. With a reach of 40, a 300-wide window on an 800-wide display may
// have x from -260 to 760.
int _window_keep_title_reachable(K_GUI_CTX *ctx, K_GUI_WINDOW *win)
{
    if (!ctx || !win || !_window_movable(ctx, win))
        return 0;
    const float title_h = _window_titlebar_h(win);
    const float grip = win->w < K_GUI_TITLE_REACH ? win->w : K_GUI_TITLE_REACH;
    const float x = (float)_kgui_clamp(win->x, grip - win->w, ctx->display_w - grip);
    const float y = (float)_kgui_clamp(win->y, 0, ctx->display_h - title_h > 0 ? ctx->display_h - title_h : 0);
    if (x == win->x && y == win->y)
        return 0;
    win->x = x;
    win->y = y;
    _kgui_need_frame(ctx);
    return 1;
}

// Keeps the window on the display at its natural size where it fits. For example, on an 800x600
// display, a non-scrollable 300x200 window at x 700 moves to x 500. A scrollable window is cut at
// the display's edge instead, down to its minimum size; if the minimum still overflows, it is
// moved in as well.
void k_gui_window_fit_display(K_GUI_CTX *ctx, int id)
{
    k_assert(ctx, return);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    if (!win || !_window_movable(ctx, win))
        return;
    const float dw = ctx->display_w, dh = ctx->display_h;
    /* A window sized anew since the last fit (by its program or its user) takes that size as its own. */
    if (win->w != win->fitted_w || win->h != win->fitted_h) {
        win->natural_w = win->w;
        win->natural_h = win->h;
    }
    // natural_w and natural_h hold the size the window had before any fit shrank it, so a larger
    // display gives that size back.
    float x = win->x, y = win->y, w = win->natural_w, h = win->natural_h;
    if (win->flags & K_GUI_WINDOW_SCROLLABLE) {
        /* Its content scrolls, so the window can give up what lies beyond the display's edge and stay where the
         * program placed it. */
        y = (float)_kgui_clamp(y, 0, dh);
        x = (float)_kgui_clamp(x, 0, dw);
        if (y + h > dh)
            h = dh - y > win->min_h ? dh - y : win->min_h;
        if (x + w > dw)
            w = dw - x > win->min_w ? dw - x : win->min_w;
    }
    /* Moved in until the far edge is on the display, never past the near one. */
    x = x + w > dw ? dw - w : x;
    y = y + h > dh ? dh - h : y;
    x = x < 0 ? 0 : x;
    y = y < 0 ? 0 : y;
    // The fitted size is recorded even when nothing moves. A positive fitted_w is what puts this
    // window into _refit_windows.
    win->fitted_w = w;
    win->fitted_h = h;
    if (x == win->x && y == win->y && w == win->w && h == win->h)
        return;
    win->x = x;
    win->y = y;
    win->w = w;
    win->h = h;
    _window_renormalize(ctx, win);
    _kgui_need_frame(ctx);
}

// Fits again every open window that has been fitted at least once, for example after the display
// changes size.
void _refit_windows(K_GUI_CTX *ctx)
{
    list_foreach(node, ctx->windows)
    {
        K_GUI_WINDOW *win = (K_GUI_WINDOW *)node->ptr;
        if ((win->state & K_GUI_WSTATE_OPEN) && win->fitted_w > 0)
            k_gui_window_fit_display(ctx, win->id);
    }
}

// Scrolls a scrollable window only as far as needed for the widget to show. Widget coordinates are
// relative to the content.
void k_gui_window_show_widget(K_GUI_CTX *ctx, int widget_id)
{
    k_assert(ctx, return);
    float ox = 0, oy = 0;
    K_GUI_WINDOW *win = _widget_window_origin(ctx, widget_id, &ox, &oy);
    const K_GUI_WIDGET *w = k_gui_get_widget(ctx, widget_id);
    if (!win || !w || !(win->flags & K_GUI_WINDOW_SCROLLABLE))
        return;
    K_GUI_RECT vbar, hbar;
    // The scrollbars that would show decide how much of the body is actually visible.
    _window_scrollbar_rects(win, ctx->default_font, ctx->style.scrollbar_size, &vbar, &hbar);
    const float view_h = win->h - _window_titlebar_h(win) - (hbar.w > 0 ? hbar.h : 0);
    const float view_w = win->w - (vbar.w > 0 ? vbar.w : 0);
    /* The nearest scroll that shows the widget whole (its top and left edges when it is larger than the view),
     * with a small gap so that its focus ring shows too. */
    const float gap = K_GUI_SHOW_WIDGET_GAP;
    float sy = win->scroll_y, sx = win->scroll_x;
    // The bottom and right edges are checked first, then the top and left. A widget larger than
    // the view therefore ends with its top-left corner in view. For example, with a view of 200, a
    // gap of 4 and scroll 0, a widget at y 300 with height 50 gives sy = 354 - 200 = 154.
    if (w->y + w->h + gap > sy + view_h)
        sy = w->y + w->h + gap - view_h;
    if (w->y - gap < sy)
        sy = w->y - gap;
    if (w->x + w->w + gap > sx + view_w)
        sx = w->x + w->w + gap - view_w;
    if (w->x - gap < sx)
        sx = w->x - gap;
    const float old_y = win->scroll_y, old_x = win->scroll_x;
    win->scroll_y = sy;
    win->scroll_x = sx;
    // The clamp keeps the new scroll within the content, so a widget near the end cannot scroll
    // past it.
    _window_clamp_scroll(win, &vbar, &hbar, ctx->style.scrollbar_size);
    if (win->scroll_y != old_y || win->scroll_x != old_x)
        _kgui_need_frame(ctx);
}

void k_gui_open_window(K_GUI_CTX *ctx, int id)
{
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    if (!win)
        return;
    // Hover is refreshed only when the window was actually closed; opening an open window keeps
    // its marks.
    const int was_open = win->state & K_GUI_WSTATE_OPEN;
    win->state |= K_GUI_WSTATE_OPEN;
    /* A window left where its title bar cannot be grabbed (a saved layout from a larger display, a display made
     * smaller) comes back before it shows. */
    if (_window_keep_title_reachable(ctx, win))
        _window_renormalize(ctx, win);
    // A window on its own display shows that display again. A window that was detached before is
    // detached again, but only once an event queue exists.
    if (win->display)
        win->native_hidden = 0;
    else if (win->was_detached && ctx->event_queue)
        k_gui_window_detach(ctx, id, win->detach_flags);
    if (!was_open)
        _window_opened_hover(ctx, id);
    _kgui_need_frame(ctx);
}

void k_gui_close_window(K_GUI_CTX *ctx, int id)
{
    // Closing an already closed window still runs every step below, and each step is harmless when
    // there is nothing to clear.
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    if (!win)
        return;
    win->state &= ~K_GUI_WSTATE_OPEN;
    // Focus is dropped before the popups and hover, so no key reaches a widget that can no longer
    // be seen.
    if (ctx->focused_widget >= 0 && _window_holds(win, ctx->focused_widget))
        k_gui_set_focus(ctx, -1);
    _window_close_popups(ctx, win);
    _window_drop_hover(ctx, win);
    if (win->display)
        win->native_hidden = 1;
    _kgui_need_frame(ctx);
}

void k_gui_toggle_window(K_GUI_CTX *ctx, int id)
{
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    if (!win)
        return;
    // Flipping the open bit and then reading it picks which path runs: the closing path clears
    // popups and hover, the opening path brings the title back within reach and refreshes hover.
    win->state ^= K_GUI_WSTATE_OPEN;
    if (!(win->state & K_GUI_WSTATE_OPEN)) {
        _window_close_popups(ctx, win);
        _window_drop_hover(ctx, win);
    } else {
        if (_window_keep_title_reachable(ctx, win))
            _window_renormalize(ctx, win);
        _window_opened_hover(ctx, id);
    }
    _kgui_need_frame(ctx);
}

int k_gui_window_is_open(K_GUI_CTX *ctx, int id)
{
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    return win && (win->state & K_GUI_WSTATE_OPEN) ? 1 : 0;
}

/* ---- minimising and maximising ---- */

void k_gui_minimize_window(K_GUI_CTX *ctx, int id)
{
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    if (!win)
        return;
    // Toggles, so a second call restores the window. The native display follows the new height.
    win->state ^= K_GUI_WSTATE_MINIMIZED;
    _native_display_sync_size(win);
    _kgui_need_frame(ctx);
}

void k_gui_restore_window(K_GUI_CTX *ctx, int id)
{
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    if (!win)
        return;
    // Always clears the bit, unlike the toggle above. Calling this on a window that is not
    // minimised still syncs its display size.
    win->state &= ~K_GUI_WSTATE_MINIMIZED;
    _native_display_sync_size(win);
    _kgui_need_frame(ctx);
}

int k_gui_window_is_minimised(K_GUI_CTX *ctx, int id)
{
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    return win && (win->state & K_GUI_WSTATE_MINIMIZED) ? 1 : 0;
}

namespace {

void _save_rect(K_GUI_WINDOW *win)
{
    win->saved_x = win->x;
    win->saved_y = win->y;
    win->saved_w = win->w;
    win->saved_h = win->h;
}

/* A frameless detached window is maximised by the window manager; its own rectangle follows the resize
 * event of its display. */
void _maximize_native(K_GUI_WINDOW *win)
{
    // The native display is maximised by asking the window manager. Before maximising, the
    // rectangle is saved and the window is un-minimised and synced, so that the display is back at
    // full size first.
    const int was_maximised = (win->state & K_GUI_WSTATE_MAXIMIZED) != 0;
    if (!was_maximised) {
        _save_rect(win);
        win->state &= ~K_GUI_WSTATE_MINIMIZED;
        _native_display_sync_size(win);
    }
    // If the window manager refuses, the monitor is covered by hand when maximising, or the
    // display goes back to the saved size when restoring. The state bit below flips either way.
    if (!al_set_display_flag(win->display, ALLEGRO_MAXIMIZED, !was_maximised)) {
        k_log(DEBUG, "k_gui_maximize_window: window manager refused ALLEGRO_MAXIMIZED for window %d", win->id);
        if (!was_maximised) {
            ALLEGRO_MONITOR_INFO mi;
            if (_display_monitor(win->display, &mi)) {
                al_set_window_position(win->display, mi.x1, mi.y1);
                al_resize_display(win->display, mi.x2 - mi.x1, mi.y2 - mi.y1);
            }
        } else {
            al_resize_display(win->display, (int)(win->saved_w + 0.5f), (int)(win->saved_h + 0.5f));
        }
    }
    win->state ^= K_GUI_WSTATE_MAXIMIZED;
}

} // namespace

// Toggles the maximised state. Restoring prefers the saved rectangle and falls back to the docked
// one. Maximising covers the virtual size when one is set, otherwise the display size, and clears
// minimising.
void k_gui_maximize_window(K_GUI_CTX *ctx, int id)
{
    k_assert(ctx, return);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    if (!win)
        return;
    _kgui_need_frame(ctx);
    if (_window_is_frameless_native(win)) {
        _maximize_native(win);
        return;
    }
    if (win->state & K_GUI_WSTATE_MAXIMIZED) {
        if (win->saved_w > 0 && win->saved_h > 0) {
            win->x = win->saved_x;
            win->y = win->saved_y;
            win->w = win->saved_w;
            win->h = win->saved_h;
        } else {
            /* Maximised without a restore rectangle (state set from outside): the docked rectangle, which is
             * the creation rectangle unless the window was detached, beats a 0x0 window. */
            win->x = win->docked_x;
            win->y = win->docked_y;
            win->w = win->docked_w;
            win->h = win->docked_h;
        }
        win->state &= ~K_GUI_WSTATE_MAXIMIZED;
    } else {
        _save_rect(win);
        win->state &= ~K_GUI_WSTATE_MINIMIZED;
        win->x = 0;
        win->y = 0;
        win->w = ctx->virtual_w > 0 ? ctx->virtual_w : ctx->display_w;
        win->h = ctx->virtual_h > 0 ? ctx->virtual_h : ctx->display_h;
        win->state |= K_GUI_WSTATE_MAXIMIZED;
    }
    // In adaptive mode the new rectangle is stored in normalised form, so the next display resize
    // keeps it.
    if (ctx->resize_mode == K_GUI_RESIZE_MODE_ADAPTIVE)
        _window_update_normalized(ctx, win);
}

int k_gui_window_is_maximised(K_GUI_CTX *ctx, int id)
{
    k_assert(ctx, return 0);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    return win && (win->state & K_GUI_WSTATE_MAXIMIZED) ? 1 : 0;
}

/* ---- caption and flags ---- */

void k_gui_window_set_caption(K_GUI_CTX *ctx, int id, const char *text)
{
    k_assert(ctx, return);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    if (!win)
        return;
    // The native title is updated only when _kgui_set_text returns nonzero and the window has its
    // own display. The title shows the caption, or the window title when the caption is empty.
    if (_kgui_set_text(ctx, win->caption, sizeof(win->caption), text) && win->display)
        al_set_window_title(win->display, win->caption[0] ? win->caption : win->title);
}

void k_gui_window_set_flags(K_GUI_CTX *ctx, int id, int flags)
{
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    if (win)
        _kgui_set(ctx, win->flags, flags);
}

int k_gui_window_get_flags(K_GUI_CTX *ctx, int id)
{
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    return win ? win->flags : 0;
}

/* ---- fitting to the widgets ---- */

void k_gui_window_set_autofit(K_GUI_CTX *ctx, int id, int flags, float border)
{
    k_assert(ctx, return);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    if (!win) {
        k_log(ERR, "k_gui_window_set_autofit: window %d not found", id);
        return;
    }
    // Flags of 0 turn autofit off. The current position becomes the anchor that
    // K_GUI_AUTOFIT_CENTER centres on.
    win->autofit_flags = flags;
    win->autofit_border = border;
    win->anchor_x = win->x;
    win->anchor_y = win->y;
}

namespace {

/* Furthest right and lowest bottom edge of the window's widgets (visible ones only unless all is set). */
void _widgets_extent(const K_GUI_WINDOW *win, int all, float *right, float *bottom)
{
    *right = 0;
    *bottom = 0;
    list_foreach(node, win->widgets)
    {
        const K_GUI_WIDGET *w = (const K_GUI_WIDGET *)node->ptr;
        if (!all && !w->visible)
            continue;
        if (w->x + w->w > *right)
            *right = w->x + w->w;
        if (w->y + w->h > *bottom)
            *bottom = w->y + w->h;
    }
}

} // namespace

// Sizes the window to its visible widgets plus a border on each side, never below its minimum. For
// example, widgets reaching 280 with a border of 10 give a width of 300; with CENTER and anchor_x
// 400, x becomes 250. GROW_LEFT keeps the right edge in place by moving x left by the growth. The
// height also counts the title bar.
void k_gui_window_apply_autofit(K_GUI_CTX *ctx, int id)
{
    k_assert(ctx, return);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    if (!win || win->autofit_flags == 0 || !win->widgets)
        return;
    float right, bottom;
    _widgets_extent(win, 0, &right, &bottom);
    const int f = win->autofit_flags;
    if (f & K_GUI_AUTOFIT_WIDTH) {
        float nw = right + 2 * win->autofit_border;
        if (nw < win->min_w)
            nw = win->min_w;
        if (f & K_GUI_AUTOFIT_CENTER)
            win->x = win->anchor_x - nw / 2;
        else if (f & K_GUI_AUTOFIT_GROW_LEFT)
            win->x -= nw - win->w;
        win->w = nw;
    }
    if (f & K_GUI_AUTOFIT_HEIGHT) {
        float nh = bottom + 2 * win->autofit_border + _window_titlebar_h(win);
        if (nh < win->min_h)
            nh = win->min_h;
        if (f & K_GUI_AUTOFIT_CENTER)
            win->y = win->anchor_y - nh / 2;
        else if (f & K_GUI_AUTOFIT_GROW_UP)
            win->y -= nh - win->h;
        win->h = nh;
    }
    // The content size is the widget extent alone, without the border.
    win->content_w = right;
    win->content_h = bottom;
}

// Unlike autofit, hidden widgets count too, and the margin is a fixed 20 pixels.
void k_gui_window_fit_to_content(K_GUI_CTX *ctx, int id)
{
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    if (!win || !win->widgets)
        return;
    float right, bottom;
    _widgets_extent(win, 1, &right, &bottom);
    win->w = right + 20 < win->min_w ? win->min_w : right + 20;
    const float nh = bottom + 20 + _window_titlebar_h(win);
    win->h = nh < win->min_h ? win->min_h : nh;
}

/* ---- content size and scrollbars ---- */

void _window_content_size(K_GUI_WINDOW *window, ALLEGRO_FONT *font)
{
    if (!window || !window->widgets)
        return;
    const int scrollable = (window->flags & K_GUI_WINDOW_SCROLLABLE) != 0;
    float right = 0, bottom = 0;
    list_foreach(node, window->widgets)
    {
        const K_GUI_WIDGET *w = (const K_GUI_WIDGET *)node->ptr;
        if (!w->visible)
            continue;
        float reach = w->x + w->w;
        if (scrollable && w->kind == K_GUI_KIND_LABEL && w->data) {
            const K_GUI_LABEL_DATA *label = (const K_GUI_LABEL_DATA *)w->data;
            if (label->text[0] && label->align != K_GUI_ALIGN_JUSTIFY) {
                const float text_reach = w->x + _kgui_text_width(w->font ? w->font : font, label->text) + 8;
                if (text_reach > reach)
                    reach = text_reach;
            }
        }
        if (reach > right)
            right = reach;
        if (w->y + w->h > bottom)
            bottom = w->y + w->h;
    }
    window->content_w = right;
    window->content_h = bottom;
}

// Returns zero-sized rectangles for a window that is not scrollable or is minimised. A zero width
// or height means there is no bar. This routine also recomputes the content size, so callers see
// it with the gap added.
void _window_scrollbar_rects(K_GUI_WINDOW *window, ALLEGRO_FONT *font, float bar_w, K_GUI_RECT *vertical,
                             K_GUI_RECT *horizontal)
{
    K_GUI_RECT v = {0, 0, 0, 0}, h = {0, 0, 0, 0};
    if (window && (window->flags & K_GUI_WINDOW_SCROLLABLE) && !(window->state & K_GUI_WSTATE_MINIMIZED)) {
        const float title_h = _window_titlebar_h(window);
        const float body_top = window->y + title_h;
        const float body_h = window->h - title_h;
        _window_content_size(window, font);
        // Each bar narrows the view, which can make the other bar necessary. For example, a
        // 400-wide body 300 high with 12-pixel bars and content of 395x310: 310 > 300 needs the
        // vertical bar, which leaves 388 of width, so 395 also needs the horizontal one.
        int need_v = window->content_h > body_h;
        int need_h = window->content_w > window->w;
        if (need_v && window->content_w > window->w - bar_w)
            need_h = 1;
        if (need_h && window->content_h > body_h - bar_w)
            need_v = 1;
        if (window->flags & K_GUI_WINDOW_NO_HSCROLL)
            need_h = 0;
        /* Decided without it, so that a window whose widgets fill it exactly gets no bar for the margin alone. */
        if (need_v)
            window->content_h += K_GUI_SHOW_WIDGET_GAP;
        if (need_h)
            window->content_w += K_GUI_SHOW_WIDGET_GAP;
        // On a resizable window, a single bar stops one bar's width short so that the bottom-right
        // corner square stays free.
        const int resizable = (window->flags & K_GUI_WINDOW_RESIZABLE) != 0;
        if (need_v) {
            v.x = window->x + window->w - bar_w;
            v.y = body_top;
            v.w = bar_w;
            v.h = body_h - (need_h ? bar_w : 0);
            if (resizable && !need_h)
                v.h -= bar_w;
        }
        if (need_h) {
            h.x = window->x;
            h.y = window->y + window->h - bar_w;
            h.w = window->w - (need_v ? bar_w : 0);
            h.h = bar_w;
            if (resizable && !need_v)
                h.w -= bar_w;
        }
    }
    if (vertical)
        *vertical = v;
    if (horizontal)
        *horizontal = h;
}

// A vertical rectangle with positive width, or a horizontal one with positive height, means that
// bar exists. An axis without a bar has its scroll reset to 0. Otherwise the scroll is kept
// between 0 and the content beyond the view.
void _window_clamp_scroll(K_GUI_WINDOW *window, const K_GUI_RECT *vertical, const K_GUI_RECT *horizontal,
                          float bar_w)
{
    if (!window)
        return;
    const int need_v = vertical && vertical->w > 0, need_h = horizontal && horizontal->h > 0;
    if (need_v) {
        const float view_h = window->h - _window_titlebar_h(window) - (need_h ? bar_w : 0);
        const float max_y = window->content_h - view_h;
        window->scroll_y = (float)_kgui_clamp(window->scroll_y, 0, max_y > 0 ? max_y : 0);
    } else {
        window->scroll_y = 0;
    }
    if (need_h) {
        const float max_x = window->content_w - (window->w - (need_v ? bar_w : 0));
        window->scroll_x = (float)_kgui_clamp(window->scroll_x, 0, max_x > 0 ? max_x : 0);
    } else {
        window->scroll_x = 0;
    }
}

// Measures with the window's own font when it has one, then recomputes the bars and clamps the
// scroll to them.
void _window_fit_scroll(K_GUI_CTX *ctx, K_GUI_WINDOW *window)
{
    if (!ctx || !window || !(window->flags & K_GUI_WINDOW_SCROLLABLE))
        return;
    K_GUI_RECT v, h;
    const float bar_w = ctx->style.scrollbar_size;
    _window_scrollbar_rects(window, window->font ? window->font : ctx->default_font, bar_w, &v, &h);
    _window_clamp_scroll(window, &v, &h, bar_w);
}

/* ---- callbacks and title-bar looks ---- */

void k_gui_window_set_close_callback(K_GUI_CTX *ctx, int id, K_GUI_WINDOW_CB fn, void *user)
{
    k_assert(ctx, return);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    if (!win)
        return;
    // Replaces any earlier callback and its user pointer.
    win->on_close = fn;
    win->close_user = user;
}

void k_gui_window_set_minimize_callback(K_GUI_CTX *ctx, int id, K_GUI_WINDOW_CB fn, void *user)
{
    k_assert(ctx, return);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    if (!win)
        return;
    win->on_minimize = fn;
    win->minimize_user = user;
}

void k_gui_window_set_maximize_callback(K_GUI_CTX *ctx, int id, K_GUI_WINDOW_CB fn, void *user)
{
    k_assert(ctx, return);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    if (!win)
        return;
    win->on_maximize = fn;
    win->maximize_user = user;
}

void k_gui_window_set_content_draw_callback(K_GUI_CTX *ctx, int id, K_GUI_WINDOW_CB fn, void *user)
{
    k_assert(ctx, return);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    if (!win)
        return;
    win->on_content_draw = fn;
    win->content_draw_user = user;
}

void k_gui_window_set_tb_btn_theme(K_GUI_CTX *ctx, int id, const K_GUI_THEME *theme)
{
    k_assert(ctx, return);
    k_assert(theme, return);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    // The theme is copied into the window.
    if (win)
        win->tb_btn_theme = *theme;
}

void k_gui_window_set_tb_close_theme(K_GUI_CTX *ctx, int id, const K_GUI_THEME *theme)
{
    k_assert(ctx, return);
    k_assert(theme, return);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    if (win)
        win->tb_close_theme = *theme;
}

void k_gui_window_set_tb_button_bitmaps(K_GUI_CTX *ctx, int id, int type, ALLEGRO_BITMAP *normal,
                                        ALLEGRO_BITMAP *hover, ALLEGRO_BITMAP *pressed)
{
    k_assert(ctx, return);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    // Types outside K_GUI_TB_MINIMIZE..K_GUI_TB_CLOSE are ignored.
    if (!win || type < K_GUI_TB_MINIMIZE || type > K_GUI_TB_CLOSE)
        return;
    // Type selects the row at type - 1. The three columns hold the normal, hover and pressed
    // bitmaps; only the pointers are stored.
    win->tb_bitmaps[type - 1][0] = normal;
    win->tb_bitmaps[type - 1][1] = hover;
    win->tb_bitmaps[type - 1][2] = pressed;
}
