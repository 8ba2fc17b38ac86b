/* Window stacking and focus: the z-order classes and the sorted window list, raising and lowering, the
 * topmost window, focusing a window and the keys the focus takes, Tab traversal, moving between and
 * activating buttons by keyboard, open pop-up menus, and the wheel scrollbar of a window. */
#include <math.h>
#include <string.h>

#include "k_gui_internal.h"

namespace {

/* Tab stops one window can hold for traversal; later ones are not reached by Tab. */
constexpr int K_GUI_TAB_STOPS_MAX = 512;

/* Seconds a keyboard-activated button is drawn pressed, and the margin after it for the frame that ends it. */
constexpr double K_GUI_PRESS_FLASH = 0.12;
constexpr double K_GUI_FLASH_FRAME_MARGIN = 0.05;

/* The order the window list keeps: a goes behind b. */
bool _stacks_behind(const K_GUI_WINDOW *a, const K_GUI_WINDOW *b)
{
    // Windows are ordered by rank first, so an ALWAYS_BEHIND window (rank 0) stays behind a NORMAL
    // one (rank 2). Only within rank 1 (FIXED) does z_value decide. In every other rank two
    // windows compare as equal, so the stable sort keeps their list order.
    const int ra = _zorder_rank(a), rb = _zorder_rank(b);
    if (ra != rb)
        return ra < rb;
    return ra == 1 && a->z_value < b->z_value;
}

/* Re-sorts the window list, first moving one node to the end (to_end) or to the start (to_start) of it. The
 * nodes themselves are relinked, so no window can be lost to a failed allocation midway. */
void _restack(K_GUI_CTX *ctx, LIST_NODE *to_end, LIST_NODE *to_start)
{
    // A list with fewer than two windows is already in order, so no memory is allocated.
    if (!ctx || !ctx->windows || ctx->windows->nb_items < 2)
        return;
    const size_t n = ctx->windows->nb_items;
    LIST_NODE **arr = NULL;
    // The block holds two arrays of n: the first for the order being built and the second (was)
    // for the order before, which is compared at the end.
    Malloc(arr, LIST_NODE *, 2 * n);
    if (!arr)
        return;
    size_t count = 0;
    // Shifting every node out leaves the list empty. Each node is pushed back below, so none is
    // freed or lost.
    for (LIST_NODE *node = list_node_shift(ctx->windows); node; node = list_node_shift(ctx->windows))
        arr[count++] = node;
    /* The order before: one that changed shows in the next frame (builders raise their windows on every frame,
     * mostly to where they already are). */
    LIST_NODE **was = arr + n;
    memcpy(was, arr, count * sizeof(*arr));
    for (size_t i = 0; i < count; i++) {
        // The i + 1 < count test skips a node that is already last. The break means only the first
        // of to_end or to_start found in the list is moved.
        if (arr[i] == to_end && i + 1 < count) {
            memmove(&arr[i], &arr[i + 1], (count - i - 1) * sizeof(*arr));
            arr[count - 1] = to_end;
            break;
        }
        // The i > 0 test skips a node already at the start. Moving it first lets the sort leave it
        // in front of every other window of its class.
        if (arr[i] == to_start && i > 0) {
            memmove(&arr[1], &arr[0], i * sizeof(*arr));
            arr[0] = to_start;
            break;
        }
    }
    /* Stable insertion sort: raising and adding rely on a window appended last staying on top of its class. */
    for (size_t i = 1; i < count; i++) {
        LIST_NODE *cur = arr[i];
        size_t j = i;
        // The comparison is strict, so a node never passes an equal one. This is what keeps the
        // sort stable.
        while (j > 0 && _stacks_behind((K_GUI_WINDOW *)cur->ptr, (K_GUI_WINDOW *)arr[j - 1]->ptr)) {
            arr[j] = arr[j - 1];
            j--;
        }
        arr[j] = cur;
    }
    for (size_t i = 0; i < count; i++)
        list_node_push(ctx->windows, arr[i]);
    // Pointers are compared, so a frame is requested only when some window actually changed place.
    if (memcmp(was, arr, count * sizeof(*arr)) != 0)
        _kgui_need_frame(ctx);
    free(arr);
}

int _raisable(const K_GUI_WINDOW *win)
{
    // Raising moves the window to the end of the list, and the sort then returns it to the top of
    // its own class. FIXED, ALWAYS_ON_TOP and ALWAYS_BEHIND windows are left where they are.
    return win->z_order == K_GUI_ZORDER_NORMAL || win->z_order == K_GUI_ZORDER_POPUP;
}

/* Hands a rectangle out through the optional out-pointers. */
void _store_rect(float x, float y, float w, float h, float *out_x, float *out_y, float *out_w, float *out_h)
{
    if (out_x)
        *out_x = x;
    if (out_y)
        *out_y = y;
    if (out_w)
        *out_w = w;
    if (out_h)
        *out_h = h;
}

/* The window whose widget list holds this very widget. */
K_GUI_WINDOW *_window_of_widget(K_GUI_CTX *ctx, const K_GUI_WIDGET *widget)
{
    list_foreach(wnode, ctx->windows)
    {
        K_GUI_WINDOW *win = (K_GUI_WINDOW *)wnode->ptr;
        list_foreach(node, win->widgets)
        {
            if (node->ptr == widget)
                return win;
        }
    }
    return NULL;
}

} // namespace

/* ---- z-order ---- */

int _zorder_rank(const K_GUI_WINDOW *window)
{
    // A null window ranks 2, the same as a NORMAL one.
    if (!window)
        return 2;
    switch (window->z_order) {
    case K_GUI_ZORDER_ALWAYS_BEHIND:
        return 0;
    case K_GUI_ZORDER_FIXED:
        return 1;
    case K_GUI_ZORDER_ALWAYS_ON_TOP:
        return 3;
    case K_GUI_ZORDER_POPUP:
        return 4;
    // NORMAL and any value not listed rank 2, between FIXED and ALWAYS_ON_TOP.
    default:
        return 2;
    }
}

void _sort_windows_by_zorder(K_GUI_CTX *ctx)
{
    _restack(ctx, NULL, NULL);
}

void k_gui_window_set_zorder(K_GUI_CTX *ctx, int id, int mode, int value)
{
    k_assert(ctx, return);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    if (!win)
        return;
    // A mode outside the NORMAL..POPUP range is logged and replaced. The window is still given a
    // z-order and re-sorted.
    if (mode < K_GUI_ZORDER_NORMAL || mode > K_GUI_ZORDER_POPUP) {
        k_log(ERR,
              "k_gui_window_set_zorder: unknown z_mode %d for window %d (expected K_GUI_ZORDER_NORMAL, "
              "K_GUI_ZORDER_ALWAYS_ON_TOP, K_GUI_ZORDER_ALWAYS_BEHIND, K_GUI_ZORDER_FIXED, or K_GUI_ZORDER_POPUP), "
              "falling back to K_GUI_ZORDER_NORMAL",
              mode, id);
        mode = K_GUI_ZORDER_NORMAL;
    }
    win->z_order = mode;
    win->z_value = value;
    // Re-sorting right away keeps the list order in step with the new class and value.
    _sort_windows_by_zorder(ctx);
}

int k_gui_window_get_zorder(K_GUI_CTX *ctx, int id)
{
    k_assert(ctx, return 0);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    return win ? win->z_order : 0;
}

int k_gui_window_get_zvalue(K_GUI_CTX *ctx, int id)
{
    k_assert(ctx, return 0);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    return win ? win->z_value : 0;
}

void k_gui_raise_window(K_GUI_CTX *ctx, int id)
{
    k_assert(ctx, return);
    LIST_NODE *node = _find_window_node(ctx, id);
    if (node && _raisable((K_GUI_WINDOW *)node->ptr))
        _restack(ctx, node, NULL);
}

void k_gui_lower_window(K_GUI_CTX *ctx, int id)
{
    k_assert(ctx, return);
    LIST_NODE *node = _find_window_node(ctx, id);
    // Only NORMAL windows can be lowered. After it is moved to the start, the sort lets
    // lower-ranked windows pass it again, so it ends up behind the other NORMAL windows but still
    // in front of FIXED and ALWAYS_BEHIND ones.
    if (node && ((K_GUI_WINDOW *)node->ptr)->z_order == K_GUI_ZORDER_NORMAL)
        _restack(ctx, NULL, node);
}

int k_gui_get_topmost_open_window(K_GUI_CTX *ctx)
{
    k_assert(ctx, return -1);
    if (!ctx->windows)
        return -1;
    // The end of the list is the front of the stack, so the walk goes backwards.
    for (LIST_NODE *node = ctx->windows->end; node; node = node->prev) {
        const K_GUI_WINDOW *win = (const K_GUI_WINDOW *)node->ptr;
        if ((win->state & K_GUI_WSTATE_OPEN) && !(win->state & K_GUI_WSTATE_MINIMIZED))
            return win->id;
    }
    return -1;
}

/* ---- focus ---- */

void k_gui_focus_window(K_GUI_CTX *ctx, int id)
{
    k_assert(ctx, return);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    if (!win)
        return;
    // The window is raised first. Focus then goes to its first visible, enabled, key-focusable
    // widget in list order, and -1 is passed when it has none.
    k_gui_raise_window(ctx, id);
    int target = -1;
    list_foreach(node, win->widgets)
    {
        const K_GUI_WIDGET *w = (const K_GUI_WIDGET *)node->ptr;
        if (w->visible && w->enabled && _kind_is_key_focusable(w->kind)) {
            target = w->id;
            break;
        }
    }
    k_gui_set_focus(ctx, target);
}

int k_gui_get_focus(K_GUI_CTX *ctx)
{
    k_assert(ctx, return -1);
    return ctx->focused_widget;
}

K_GUI_WIDGET *_find_widget_in_windows(K_GUI_CTX *ctx, int id)
{
    if (!ctx || id < 0)
        return NULL;
    list_foreach(wnode, ctx->windows)
    {
        list_foreach(node, ((K_GUI_WINDOW *)wnode->ptr)->widgets)
        {
            K_GUI_WIDGET *w = (K_GUI_WIDGET *)node->ptr;
            if (w->id == id)
                return w;
        }
    }
    return NULL;
}

int _key_is_nav_key(int keycode)
{
    switch (keycode) {
    case ALLEGRO_KEY_ENTER:
    case ALLEGRO_KEY_HOME:
    case ALLEGRO_KEY_END:
    case ALLEGRO_KEY_PGUP:
    case ALLEGRO_KEY_PGDN:
    case ALLEGRO_KEY_LEFT:
    case ALLEGRO_KEY_RIGHT:
    case ALLEGRO_KEY_UP:
    case ALLEGRO_KEY_DOWN:
    case ALLEGRO_KEY_PAD_ENTER:
        return 1;
    default:
        return 0;
    }
}

int k_gui_focus_takes_key(K_GUI_CTX *ctx, int keycode)
{
    k_assert(ctx, return 0);
    // A negative id means nothing has focus.
    if (ctx->focused_widget < 0)
        return 0;
    const K_GUI_WIDGET *w = _find_widget_in_windows(ctx, ctx->focused_widget);
    if (!w || !w->visible || !w->enabled)
        return 0;
    // A button decides key by key, and a text area takes every key. The navigable kinds below take
    // only the keys listed in _key_is_nav_key, and any other kind takes none.
    switch (w->kind) {
    case K_GUI_KIND_BUTTON:
        return _button_takes_key(keycode);
    case K_GUI_KIND_TEXTAREA:
        return 1;
    case K_GUI_KIND_SLIDER:
    case K_GUI_KIND_SCROLLBAR:
    case K_GUI_KIND_LISTBOX:
    case K_GUI_KIND_RADIOLIST:
    case K_GUI_KIND_COMBOBOX:
    case K_GUI_KIND_DROPMENU:
    case K_GUI_KIND_HEXVIEW:
    case K_GUI_KIND_SYNTAXVIEW:
    case K_GUI_KIND_DATAGRID:
    case K_GUI_KIND_MARKDOWNVIEW:
        return _key_is_nav_key(keycode);
    default:
        return 0;
    }
}

int _tab_traverse(K_GUI_CTX *ctx, int modifiers)
{
    if (!ctx)
        return 0;
    K_GUI_WIDGET *focused = ctx->focused_widget >= 0 ? k_gui_get_widget(ctx, ctx->focused_widget) : NULL;
    // Ctrl+Tab in a focused text area, and Tab while its suggestion list is open, return 0. The
    // key is then not used up by traversal.
    if (focused && focused->kind == K_GUI_KIND_TEXTAREA) {
        if ((modifiers & ALLEGRO_KEYMOD_CTRL) && (focused->state & K_GUI_STATE_FOCUSED))
            return 0;
        const K_GUI_TEXTAREA_OPS *ops = _textarea_ops();
        if (ops && ops->suggest_is_open && ops->suggest_is_open(ctx, focused->id))
            return 0;
    }
    // With no focused window, the topmost open, unminimized window on the draw display is used.
    K_GUI_WINDOW *win = _focused_window(ctx);
    if (!win && ctx->windows) {
        for (LIST_NODE *node = ctx->windows->end; node; node = node->prev) {
            K_GUI_WINDOW *w = (K_GUI_WINDOW *)node->ptr;
            if (_window_on_draw_display(ctx, w) && (w->state & K_GUI_WSTATE_OPEN) &&
                !(w->state & K_GUI_WSTATE_MINIMIZED)) {
                win = w;
                break;
            }
        }
    }
    // Returning 1 counts the Tab as handled even though focus did not move.
    if (!win || !win->widgets)
        return 1;
    int stops[K_GUI_TAB_STOPS_MAX];
    int count = 0;
    list_foreach(node, win->widgets)
    {
        const K_GUI_WIDGET *w = (const K_GUI_WIDGET *)node->ptr;
        if (count < K_GUI_TAB_STOPS_MAX && w->visible && w->enabled && _kind_is_tab_stop(w->kind))
            stops[count++] = w->id;
    }
    if (count == 0)
        return 1;
    // cur stays -1 when the focused widget is not one of this window's stops.
    int cur = -1;
    for (int i = 0; i < count; i++) {
        if (stops[i] == ctx->focused_widget) {
            cur = i;
            break;
        }
    }
    int next;
    // Example with count 3: from cur -1, Shift+Tab goes to 2 and Tab goes to 0. From cur 2, Tab
    // wraps to 0, and from cur 0, Shift+Tab wraps to 2.
    if (modifiers & ALLEGRO_KEYMOD_SHIFT)
        next = cur <= 0 ? count - 1 : cur - 1;
    else
        next = cur < 0 || cur + 1 >= count ? 0 : cur + 1;
    k_gui_set_focus(ctx, stops[next]);
    /* A field scrolled out of the window's view is where the typing would go: it comes into view. */
    k_gui_window_show_widget(ctx, stops[next]);
    return 1;
}

/* ---- keyboard moves between buttons ---- */

int _button_reading_order(const K_GUI_WIDGET *a, const K_GUI_WIDGET *b)
{
    // Two buttons sit on different rows when their vertical offset is at least half the smaller
    // height. Example: with heights 20 and 30, an offset of 10 gives different rows, while 9 gives
    // one row ordered by x. Equal x falls back to id, so no two distinct buttons compare equal.
    const float dy = fabsf(a->y - b->y);
    const float min_h = a->h < b->h ? a->h : b->h;
    /* dy > 0: two buttons at one height are on one row even when a height is 0. */
    if (dy > 0 && dy >= min_h / 2)
        return a->y < b->y ? -1 : 1;
    if (a->x == b->x)
        return a->id - b->id;
    return a->x < b->x ? -1 : 1;
}

int _button_nav_target(K_GUI_CTX *ctx, const K_GUI_WIDGET *button, int forward)
{
    if (!ctx || !button)
        return -1;
    const K_GUI_WINDOW *win = _window_of_widget(ctx, button);
    if (!win)
        return -1;
    const K_GUI_WIDGET *next = NULL, *wrap = NULL;
    list_foreach(node, win->widgets)
    {
        const K_GUI_WIDGET *w = (const K_GUI_WIDGET *)node->ptr;
        if (w == button || w->kind != K_GUI_KIND_BUTTON || !w->visible || !w->enabled)
            continue;
        // Going forward, next becomes the earliest button after the current one in reading order.
        // wrap becomes the earliest of the rest, which is the first button overall and is used
        // when nothing follows. Going backward is the mirror image.
        const int order = _button_reading_order(w, button);
        if (forward) {
            if (order > 0) {
                if (!next || _button_reading_order(w, next) < 0)
                    next = w;
            } else if (!wrap || _button_reading_order(w, wrap) < 0) {
                wrap = w;
            }
        } else {
            if (order < 0) {
                if (!next || _button_reading_order(w, next) > 0)
                    next = w;
            } else if (!wrap || _button_reading_order(w, wrap) > 0) {
                wrap = w;
            }
        }
    }
    if (next)
        return next->id;
    return wrap ? wrap->id : -1;
}

void _button_activate(K_GUI_CTX *ctx, K_GUI_WIDGET *button)
{
    if (!ctx || !button || !button->data)
        return;
    K_GUI_BUTTON_DATA *b = (K_GUI_BUTTON_DATA *)button->data;
    // The toggle flips before the callback runs, so on_click already sees the new state.
    if (b->toggle)
        b->toggled = !b->toggled;
    b->flash_until = k_gui_clock_now() + K_GUI_PRESS_FLASH;
    // Scheduling the change past flash_until makes a frame arrive after the pressed look has
    // expired, so the button is drawn released again.
    _anim_change_at(ctx, b->flash_until + K_GUI_FLASH_FRAME_MARGIN);
    _kgui_need_frame(ctx);
    // on_click runs last, after the redraw has been requested.
    if (b->on_click)
        b->on_click(button->id, b->user_data);
}

/* ---- rectangles and lookups ---- */

int k_gui_widget_screen_rect(K_GUI_CTX *ctx, int id, float *x, float *y, float *w, float *h)
{
    k_assert(ctx, return 0);
    const K_GUI_WIDGET *wgt = k_gui_get_widget(ctx, id);
    if (!wgt)
        return 0;
    float ox = 0, oy = 0;
    // When the window origin cannot be found, 0 is returned and the out-pointers are left
    // unchanged.
    if (!_widget_window_origin(ctx, id, &ox, &oy))
        return 0;
    _store_rect(ox + wgt->x, oy + wgt->y, wgt->w, wgt->h, x, y, w, h);
    return 1;
}

int k_gui_window_button_rect(K_GUI_CTX *ctx, int id, int type, float *x, float *y, float *w, float *h)
{
    k_assert(ctx, return 0);
    const K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    if (!win)
        return 0;
    float bx = 0, by = 0, bw = 0, bh = 0;
    // The title-button rectangle comes from _title_button_rect with the context's style. When that
    // lookup fails, 0 is returned and nothing is stored.
    if (!_title_button_rect(win, &ctx->style, type, &bx, &by, &bw, &bh))
        return 0;
    _store_rect(bx, by, bw, bh, x, y, w, h);
    return 1;
}

int k_gui_window_find_button(K_GUI_CTX *ctx, int window_id, const char *label)
{
    k_assert(ctx, return -1);
    const K_GUI_WINDOW *win = k_gui_get_window(ctx, window_id);
    if (!win || !label)
        return -1;
    list_foreach(node, win->widgets)
    {
        const K_GUI_WIDGET *w = (const K_GUI_WIDGET *)node->ptr;
        // The first button in list order whose label matches exactly is returned.
        if (w->kind == K_GUI_KIND_BUTTON && w->data && strcmp(((const K_GUI_BUTTON_DATA *)w->data)->label, label) == 0)
            return w->id;
    }
    return -1;
}

int k_gui_widget_is_visible(K_GUI_CTX *ctx, int id)
{
    // This function has no k_assert, so ctx goes straight to k_gui_get_widget.
    const K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    return w && w->visible ? 1 : 0;
}

/* ---- pop-up menus ---- */

int k_gui_menu_is_open(K_GUI_CTX *ctx)
{
    k_assert(ctx, return 0);
    return ctx->open_combobox >= 0 || ctx->open_dropmenu >= 0;
}

namespace {

/* Closes the pop-up of a combo box or drop-down menu whose id the context keeps in *owner. */
void _close_popup(K_GUI_CTX *ctx, int *owner, int kind)
{
    // A negative id in *owner means no pop-up of this kind is open.
    if (!ctx || *owner < 0)
        return;
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, *owner);
    // The is_open flag is cleared only while the widget still exists with the expected kind.
    // *owner is reset and a frame requested either way.
    if (w && w->kind == kind && w->data) {
        if (kind == K_GUI_KIND_COMBOBOX)
            ((K_GUI_COMBOBOX_DATA *)w->data)->is_open = 0;
        else
            ((K_GUI_DROPMENU_DATA *)w->data)->is_open = 0;
    }
    *owner = -1;
    _kgui_need_frame(ctx);
}

} // namespace

void _close_open_combobox(K_GUI_CTX *ctx)
{
    if (ctx)
        _close_popup(ctx, &ctx->open_combobox, K_GUI_KIND_COMBOBOX);
}

void _close_open_dropmenu(K_GUI_CTX *ctx)
{
    if (ctx)
        _close_popup(ctx, &ctx->open_dropmenu, K_GUI_KIND_DROPMENU);
}

void k_gui_close_menus(K_GUI_CTX *ctx)
{
    k_assert(ctx, return);
    // Both pop-up kinds are closed, since either can be open on its own.
    _close_open_combobox(ctx);
    _close_open_dropmenu(ctx);
}

/* ---- the wheel ---- */

void k_gui_window_set_wheel_scrollbar(K_GUI_CTX *ctx, int id, int scrollbar_id)
{
    k_assert(ctx, return);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    if (win)
        win->wheel_scrollbar = scrollbar_id < 0 ? -1 : scrollbar_id;
}

int _scrollbar_wheel(K_GUI_WIDGET *scrollbar, int steps)
{
    if (!scrollbar || !scrollbar->data)
        return 0;
    K_GUI_SCROLLBAR_DATA *sb = (K_GUI_SCROLLBAR_DATA *)scrollbar->data;
    // Writing !(range > 0) also rejects a NaN range, not only content that fits in the view.
    const double range = sb->content_size - sb->view_size;
    if (!(range > 0))
        return 0;
    // With no step set, one wheel step moves a twentieth of the range. Example: content 500 and
    // view 100 give a range of 400 and a step of 20, so steps = 1 moves the position from 100 to
    // 80.
    const double step = sb->step > 0 ? sb->step : range / 20;
    const double position = _kgui_clamp(sb->position - steps * step, 0, range);
    /* At an end the wheel goes on to whatever holds the bar. */
    if (position == sb->position)
        return 0;
    sb->position = position;
    // on_change runs only after the position has been stored.
    if (sb->on_change)
        sb->on_change(scrollbar->id, sb->position, sb->user_data);
    return 1;
}
