/* Detached windows: a window moved into a native display of its own, an ordinary desktop window, and back. While
 * detached it keeps its place in the window list and its widgets, fills its display from (0, 0), and its docked
 * rectangle and flags wait in fields of their own; the host's event queue carries the display's events. */
#include <limits.h>

#include "k_gui_internal.h"

namespace {

/* Largest side a native display is asked for; remembered sizes from a layout file are held to it. */
constexpr float K_GUI_NATIVE_MAX_SIDE = 32767.0f;

/* A size plus a half, truncated, held within [1, K_GUI_NATIVE_MAX_SIDE] (NaN gives 1). */
int _native_side(float v)
{
    if (!(v >= 1))
        return 1;
    if (v > K_GUI_NATIVE_MAX_SIDE)
        v = K_GUI_NATIVE_MAX_SIDE;
    return (int)(v + 0.5f);
}

int _native_resizable(int detach_flags)
{
    return (detach_flags & (K_GUI_DETACH_RESIZABLE | K_GUI_DETACH_FRAMELESS)) != 0;
}

} // namespace

void k_gui_set_event_queue(K_GUI_CTX *ctx, ALLEGRO_EVENT_QUEUE *queue)
{
    k_assert(ctx, return);
    ctx->event_queue = queue;
}

ALLEGRO_EVENT_QUEUE *k_gui_get_event_queue(K_GUI_CTX *ctx)
{
    return ctx ? ctx->event_queue : NULL;
}

// Returns 0 on success and -1 on a missing window, a missing event queue or a failed display
// creation. In each failing case the window is left as it was.
int k_gui_window_detach(K_GUI_CTX *ctx, int id, int detach_flags)
{
    k_assert(ctx, return -1);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    if (!win) {
        k_log(ERR, "k_gui_window_detach: no window with id %d", id);
        return -1;
    }
    // The window is already detached, so only the stored flags change. The existing display is
    // kept as it is, with its flags and constraints.
    if (win->display) {
        win->detach_flags = detach_flags;
        return 0;
    }
    // The new display's events are registered on this queue. Without a queue, the detached window
    // could never be closed, resized or clicked.
    if (!ctx->event_queue) {
        k_log(ERR, "k_gui_window_detach: no event queue set, call k_gui_set_event_queue first");
        return -1;
    }

    // With a native frame, the platform draws the title, so the display only needs the body
    // height. A frameless display keeps the GUI's own title bar and takes the full height. For
    // example, h 300 with a 24 px title bar gives a 276 px display; a window no taller than its
    // title bar falls back to its full height.
    const int frameless = (detach_flags & K_GUI_DETACH_FRAMELESS) != 0;
    const float title_h = _window_titlebar_h(win);
    float height = frameless ? win->h : win->h - title_h;
    if (height < 1)
        height = win->h;
    int width_px = _native_side(win->w);
    int height_px = _native_side(height);
    // A size remembered from an earlier detach, which _destroy_native_display records, or from a
    // layout file wins over the docked size.
    if (win->native_w > 0 && win->native_h > 0) {
        width_px = _native_side(win->native_w);
        height_px = _native_side(win->native_h);
    }

    // Allegro's new-display settings are global. The previous flags, position and target bitmap
    // are saved here and put back right after creation, whether creation succeeded or not, so
    // other displays are unaffected.
    ALLEGRO_BITMAP *old_target = al_get_target_bitmap();
    const int old_flags = al_get_new_display_flags();
    int old_x, old_y;
    al_get_new_window_position(&old_x, &old_y);
    int flags = ALLEGRO_WINDOWED;
    if (detach_flags & K_GUI_DETACH_RESIZABLE)
        flags |= ALLEGRO_RESIZABLE;
    if (frameless)
        flags |= ALLEGRO_RESIZABLE | ALLEGRO_FRAMELESS;
    al_set_new_display_flags(flags);
    if (win->title[0])
        al_set_new_window_title(win->title);
    // INT_MIN in either coordinate means no position is remembered, and the platform places the
    // display.
    const int has_pos = win->native_pos_x != INT_MIN && win->native_pos_y != INT_MIN;
    if (has_pos)
        al_set_new_window_position(win->native_pos_x, win->native_pos_y);

    ALLEGRO_DISPLAY *display = al_create_display(width_px, height_px);

    al_set_new_display_flags(old_flags);
    al_set_new_window_position(old_x, old_y);
    // Cleared rather than restored, so a display created later does not inherit this window's
    // title.
    al_set_new_window_title("");
    if (old_target)
        al_set_target_bitmap(old_target);
    if (!display) {
        k_log(ERR, "k_gui_window_detach: al_create_display(%d, %d) failed for window %d", width_px, height_px, id);
        return -1;
    }

    // The caption, when set, is preferred over the title, as in the docked title bar.
    const char *name = win->caption[0] ? win->caption : win->title;
    if (name[0])
        al_set_window_title(display, name);
    if (has_pos)
        al_set_window_position(display, win->native_pos_x, win->native_pos_y);
    // The minimum height follows the same title-bar subtraction as the display height. A maximum
    // of 0, 0 places no upper limit, and the constraints are applied only if setting them
    // succeeded.
    if (_native_resizable(detach_flags)) {
        float min_h = frameless ? win->min_h : win->min_h - title_h;
        if (al_set_window_constraints(display, _native_side(win->min_w), _native_side(min_h), 0, 0))
            al_apply_window_constraints(display, true);
    }
    // From here on, this display's events arrive on the host queue; _process finds the window
    // again by matching win->display.
    al_register_event_source(ctx->event_queue, al_get_display_event_source(display));

    // The docked rectangle and flags are kept apart so k_gui_window_attach can put them back
    // exactly.
    win->docked_x = win->x;
    win->docked_y = win->y;
    win->docked_w = win->w;
    win->docked_h = win->h;
    win->docked_flags = win->flags;
    win->display = display;
    win->detach_flags = detach_flags;
    win->was_detached = 1;
    win->native_hidden = 0;
    // A framed display already shows a title in its native frame, so the GUI title bar is hidden.
    // A frameless display keeps the GUI title bar as its only one.
    if (!frameless)
        win->flags |= K_GUI_WINDOW_NO_TITLEBAR;
    win->x = 0;
    win->y = 0;
    // The window fills its display from (0, 0), and native_w/native_h start equal to the display
    // size.
    win->w = (float)width_px;
    win->h = (float)height_px;
    win->native_w = (float)width_px;
    win->native_h = (float)height_px;
    win->state = (win->state & ~0x1FE) | K_GUI_WSTATE_OPEN;
    win->ndrag_active = 0;
    win->tb_hover = 0;
    win->tb_pressed = 0;
    win->scroll_x = 0;
    win->scroll_y = 0;
    // Widget placements are renormalised against the new size; _detached_resize scales from these
    // values when K_GUI_DETACH_SCALE_WIDGETS is set.
    if (win->w > 0 && win->h > 0) {
        list_foreach(node, win->widgets)
        {
            _widget_update_normalized(win, (K_GUI_WIDGET *)node->ptr);
        }
    }
    k_log(DEBUG, "k_gui_window_detach: window %d ('%s') detached into a %dx%d native window", id, win->title,
          width_px, height_px);
    return 0;
}

// Records the display's last position and size into native_pos_x/y and native_w/h, so a later
// detach reopens it at the same place and size. It then clears every context pointer to the
// display, unregisters it and destroys it. Does nothing for a docked window.
void _destroy_native_display(K_GUI_CTX *ctx, K_GUI_WINDOW *window)
{
    if (!window || !window->display)
        return;
    ALLEGRO_DISPLAY *display = window->display;
    al_get_window_position(display, &window->native_pos_x, &window->native_pos_y);
    window->native_w = (float)al_get_display_width(display);
    window->native_h = (float)al_get_display_height(display);
    // display is cleared before destruction, so the window already counts as docked to any query
    // made after this point.
    window->display = NULL;
    window->native_hidden = 0;
    if (ctx && ctx->event_display == display)
        ctx->event_display = NULL;
    if (ctx && ctx->active_display == display)
        ctx->active_display = NULL;
    if (ctx && ctx->event_queue)
        al_unregister_event_source(ctx->event_queue, al_get_display_event_source(display));
    _atlas_forget(display);
    al_destroy_display(display);
    // Destroying a display can leave no drawing target, so drawing that follows is sent back to
    // the main display's backbuffer.
    if (ctx && ctx->display)
        al_set_target_backbuffer(ctx->display);
}

int k_gui_window_attach(K_GUI_CTX *ctx, int id)
{
    k_assert(ctx, return -1);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    if (!win) {
        k_log(ERR, "k_gui_window_attach: no window with id %d", id);
        return -1;
    }
    // Attaching a window that is already docked is harmless: it only clears was_detached and
    // reports success.
    if (!win->display) {
        win->was_detached = 0;
        return 0;
    }
    // The display is destroyed first, because destruction records the native size and position
    // that a later detach reuses.
    _destroy_native_display(ctx, win);
    win->was_detached = 0;
    win->x = win->docked_x;
    win->y = win->docked_y;
    win->w = win->docked_w;
    win->h = win->docked_h;
    // Restoring the docked flags also removes the K_GUI_WINDOW_NO_TITLEBAR bit that detach set on
    // framed windows.
    win->flags = win->docked_flags;
    win->scroll_x = 0;
    win->scroll_y = 0;
    if (win->w > 0 && win->h > 0) {
        list_foreach(node, win->widgets)
        {
            _widget_update_normalized(win, (K_GUI_WIDGET *)node->ptr);
        }
    }
    k_log(DEBUG, "k_gui_window_attach: window %d ('%s') is a pop-up again", id, win->title);
    return 0;
}

int k_gui_window_is_detached(K_GUI_CTX *ctx, int id)
{
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    return win && win->display ? 1 : 0;
}

ALLEGRO_DISPLAY *k_gui_window_get_display(K_GUI_CTX *ctx, int id)
{
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    return win ? win->display : NULL;
}

// Linear search of the window list; returns the first window owning the display, or -1 for a null
// context or display, or a display no window owns.
int k_gui_window_from_display(K_GUI_CTX *ctx, ALLEGRO_DISPLAY *display)
{
    if (!ctx || !display)
        return -1;
    list_foreach(node, ctx->windows)
    {
        const K_GUI_WINDOW *win = (const K_GUI_WINDOW *)node->ptr;
        if (win->display == display)
            return win->id;
    }
    return -1;
}

int k_gui_count_detached(K_GUI_CTX *ctx)
{
    if (!ctx)
        return 0;
    int n = 0;
    list_foreach(node, ctx->windows)
    {
        n += ((const K_GUI_WINDOW *)node->ptr)->display != NULL;
    }
    return n;
}

// Only a detached window has a display to hold icons. A single icon uses al_set_display_icon, and
// several use the list form.
int k_gui_window_set_native_icons(K_GUI_CTX *ctx, int id, ALLEGRO_BITMAP **icons, int count)
{
    k_assert(ctx, return -1);
    k_assert(icons, return -1);
    if (count < 1) {
        k_log(ERR, "k_gui_window_set_native_icons: num_icons must be >= 1");
        return -1;
    }
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    if (!win || !win->display) {
        k_log(ERR, "k_gui_window_set_native_icons: window %d is not detached", id);
        return -1;
    }
    if (count == 1)
        al_set_display_icon(win->display, icons[0]);
    else
        al_set_display_icons(win->display, count, icons);
    return 0;
}

int k_gui_window_native_is_hidden(K_GUI_CTX *ctx, int id)
{
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    if (!win || !win->display)
        return 0;
    // Counts as hidden either when the GUI itself marked it so, or when the platform reports the
    // display as minimised.
    return win->native_hidden || (al_get_display_flags(win->display) & ALLEGRO_MINIMIZED) ? 1 : 0;
}
