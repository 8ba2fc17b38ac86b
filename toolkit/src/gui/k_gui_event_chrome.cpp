/* The window half of the pointer pass: hover marks reset, the window that owns the event (one with a drag in
 * progress, else the frontmost under the pointer), raising it and dropping the focus on a press, its scrollbars,
 * resize grip and title bar with its buttons, moving and resizing it, and ending all of that at the release. */
#include "k_gui_event_stages.h"

namespace {

/* Window states that make a window own every pointer event until the release. */
constexpr int K_GUI_WSTATE_CAPTURING =
    K_GUI_WSTATE_DRAGGING | K_GUI_WSTATE_RESIZING | K_GUI_WSTATE_VTHUMB_DRAG | K_GUI_WSTATE_HTHUMB_DRAG;
/* States in which the window's body takes no widget presses. */
constexpr int K_GUI_WSTATE_BODY_BUSY = K_GUI_WSTATE_RESIZING | K_GUI_WSTATE_VTHUMB_DRAG | K_GUI_WSTATE_HTHUMB_DRAG;
/* The grip square is this much larger than the style's grip size. */
constexpr float K_GUI_GRIP_MARGIN = 2.0f;

float _covered_h(const K_GUI_WINDOW *win)
{
    return (win->state & K_GUI_WSTATE_MINIMIZED) ? _window_titlebar_h(win) : win->h;
}

void _drop_focus(K_GUI_CTX *ctx)
{
    K_GUI_WIDGET *f = k_gui_get_widget(ctx, ctx->focused_widget);
    if (f)
        f->state &= ~K_GUI_STATE_FOCUSED;
    ctx->focused_widget = -1;
}

void _hover_reset(K_GUI_CTX *ctx)
{
    list_foreach(wnode, ctx->windows)
    {
        K_GUI_WINDOW *win = (K_GUI_WINDOW *)wnode->ptr;
        if ((win->state & K_GUI_WSTATE_OPEN) && _window_on_draw_display(ctx, win))
            _window_drop_hover(ctx, win);
    }
}

K_GUI_WINDOW *_owner_window(K_GUI_CTX *ctx, float cx, float cy, int *captured)
{
    *captured = 0;
    for (LIST_NODE *node = ctx->windows ? ctx->windows->end : NULL; node; node = node->prev) {
        K_GUI_WINDOW *win = (K_GUI_WINDOW *)node->ptr;
        if ((win->state & K_GUI_WSTATE_OPEN) && _window_on_draw_display(ctx, win) &&
            (win->state & K_GUI_WSTATE_CAPTURING)) {
            *captured = 1;
            return win;
        }
    }
    for (LIST_NODE *node = ctx->windows ? ctx->windows->end : NULL; node; node = node->prev) {
        K_GUI_WINDOW *win = (K_GUI_WINDOW *)node->ptr;
        if ((win->state & K_GUI_WSTATE_OPEN) && _window_on_draw_display(ctx, win) &&
            _point_in_rect(cx, cy, win->x, win->y, win->w, _covered_h(win)))
            return win;
    }
    return NULL;
}

/* A press on one of the window's scrollbars: the thumb's centre jumps to the pointer and a thumb drag starts.
 * 1 when the press fell on a bar. */
int _window_scrollbars(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st, K_GUI_WINDOW *win)
{
    if (!(win->flags & K_GUI_WINDOW_SCROLLABLE) || (win->state & K_GUI_WSTATE_MINIMIZED))
        return 0;
    K_GUI_RECT v, h;
    _window_scrollbar_rects(win, ctx->default_font, ctx->style.scrollbar_size, &v, &h);
    const float thumb_min = ctx->style.scrollbar_thumb_min;
    if (v.w > 0 && _point_in_rect(st->cx, st->cy, v.x, v.y, v.w, v.h)) {
        win->state |= K_GUI_WSTATE_VSCROLL_HOVER;
        if (!st->left_press)
            return 0;
        win->state |= K_GUI_WSTATE_VTHUMB_DRAG;
        const float visible = win->h - _window_titlebar_h(win) - (h.h > 0 ? h.h : 0);
        win->scroll_y = _thumb_scroll_offset(st->cy, v.y, v.h, visible, win->content_h, thumb_min);
        return 1;
    }
    if (h.w > 0 && _point_in_rect(st->cx, st->cy, h.x, h.y, h.w, h.h)) {
        win->state |= K_GUI_WSTATE_HSCROLL_HOVER;
        if (!st->left_press)
            return 0;
        win->state |= K_GUI_WSTATE_HTHUMB_DRAG;
        const float visible = win->w - (v.w > 0 ? v.w : 0);
        win->scroll_x = _thumb_scroll_offset(st->cx, h.x, h.w, visible, win->content_w, thumb_min);
        return 1;
    }
    return 0;
}

void _grip_press(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st, K_GUI_WINDOW *win)
{
    /* The scrollbar rectangles carry the one bar decision that drawing uses too; with a bar shown the grip is
     * the corner square between the bars. */
    K_GUI_RECT v, h;
    _window_scrollbar_rects(win, ctx->default_font, ctx->style.scrollbar_size, &v, &h);
    float size = K_GUI_GRIP_MARGIN + ctx->style.grip_size;
    if (v.w > 0 || h.w > 0)
        size = ctx->style.scrollbar_size;
    if (!_point_in_rect(st->cx, st->cy, win->x + win->w - size, win->y + win->h - size, size, size))
        return;
    win->state |= K_GUI_WSTATE_RESIZING;
    win->drag_dx = win->w - (st->cx - win->x);
    win->drag_dy = win->h - (st->cy - win->y);
}

void _start_move(K_GUI_WINDOW *win, const K_GUI_EVENT_STATE *st)
{
    win->state |= K_GUI_WSTATE_DRAGGING;
    win->drag_dx = st->cx - win->x;
    win->drag_dy = st->cy - win->y;
    _native_move_begin(win);
}

int _title_button_at(K_GUI_CTX *ctx, const K_GUI_WINDOW *win, float x, float y)
{
    static const int order[] = {K_GUI_TB_CLOSE, K_GUI_TB_MAXIMIZE, K_GUI_TB_MINIMIZE};
    for (int type : order) {
        float bx = 0, by = 0, bw = 0, bh = 0;
        if (_title_button_rect(win, &ctx->style, type, &bx, &by, &bw, &bh) && _point_in_rect(x, y, bx, by, bw, bh))
            return type;
    }
    return 0;
}

void _drag_move(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st, K_GUI_WINDOW *win)
{
    if (!_window_is_frameless_native(win)) {
        win->x = st->cx - win->drag_dx;
        win->y = st->cy - win->drag_dy;
        /* A title bar dragged off the display could never be grabbed again. */
        _window_keep_title_reachable(ctx, win);
        return;
    }
    /* A frameless native window moves on the desktop, where the pointer is read directly. */
    int nx = 0, ny = 0, found = 0, mx = 0, my = 0;
    if (win->ndrag_active && al_get_mouse_cursor_position(&mx, &my)) {
        nx = win->ndrag_win_x + mx - win->ndrag_cursor_x;
        ny = win->ndrag_win_y + my - win->ndrag_cursor_y;
        found = 1;
    } else {
        const int dx = (int)(st->cx - win->drag_dx), dy = (int)(st->cy - win->drag_dy);
        if (dx != 0 || dy != 0) {
            int wx = 0, wy = 0;
            al_get_window_position(win->display, &wx, &wy);
            nx = wx + dx;
            ny = wy + dy;
            found = 1;
        }
    }
    if (found && (nx != win->native_pos_x || ny != win->native_pos_y)) {
        al_set_window_position(win->display, nx, ny);
        win->native_pos_x = nx;
        win->native_pos_y = ny;
    }
}

void _drag_resize(K_GUI_EVENT_STATE *st, K_GUI_WINDOW *win)
{
    float w = win->drag_dx + (st->cx - win->x);
    float h = win->drag_dy + (st->cy - win->y);
    if (w < win->min_w)
        w = win->min_w;
    if (h < win->min_h)
        h = win->min_h;
    if (_window_is_frameless_native(win)) {
        const int rw = (int)(w + 0.5f), rh = (int)(h + 0.5f);
        if (rw != (int)(win->w + 0.5f) || rh != (int)(win->h + 0.5f)) {
            al_resize_display(win->display, rw, rh);
            win->native_w = (float)rw;
            win->native_h = (float)rh;
        }
    }
    win->w = w;
    win->h = h;
}

void _drag_thumbs(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st, K_GUI_WINDOW *win)
{
    K_GUI_RECT v, h;
    _window_scrollbar_rects(win, ctx->default_font, ctx->style.scrollbar_size, &v, &h);
    const float bar = ctx->style.scrollbar_size, thumb_min = ctx->style.scrollbar_thumb_min;
    const float visible_h = win->h - _window_titlebar_h(win) - (h.w > 0 ? bar : 0);
    const float visible_w = win->w - (v.w > 0 ? bar : 0);
    /* The bar rectangles are already shortened where the grip takes the corner. */
    if (win->state & K_GUI_WSTATE_VTHUMB_DRAG)
        win->scroll_y = _thumb_scroll_offset(st->cy, win->y + _window_titlebar_h(win), v.h, visible_h, win->content_h,
                                             thumb_min);
    if (win->state & K_GUI_WSTATE_HTHUMB_DRAG)
        win->scroll_x = _thumb_scroll_offset(st->cx, win->x, h.w, visible_w, win->content_w, thumb_min);
}

/* A window the user moved or resized keeps its place relative to the display it was moved on, so that the next
 * adaptive resize starts from where the user left it. */
void _normalize_user_rect(K_GUI_CTX *ctx, K_GUI_WINDOW *win)
{
    if (ctx->resize_mode != K_GUI_RESIZE_MODE_ADAPTIVE)
        return;
    if (ctx->display_w <= 0 || ctx->display_h <= 0) {
        _window_update_normalized(ctx, win);
        return;
    }
    win->norm_x = win->x / ctx->display_w;
    win->norm_y = win->y / ctx->display_h;
    win->norm_w = win->w / ctx->display_w;
    win->norm_h = win->h / ctx->display_h;
    if (win->resize_policy == K_GUI_RESIZE_POLICY_MOVE_RESIZE && win->w > 0 && win->h > 0) {
        list_foreach(node, win->widgets)
        {
            _widget_update_normalized(win, (K_GUI_WIDGET *)node->ptr);
        }
    }
}

void _end_drags(K_GUI_CTX *ctx, K_GUI_WINDOW *win)
{
    if (win->state & K_GUI_WSTATE_DRAGGING) {
        win->state &= ~K_GUI_WSTATE_DRAGGING;
        if (!(win->flags & K_GUI_WINDOW_FIXED_POSITION)) {
            win->ndrag_active = 0;
            if (_window_is_frameless_native(win))
                al_get_window_position(win->display, &win->native_pos_x, &win->native_pos_y);
            _normalize_user_rect(ctx, win);
        }
    }
    if (win->state & K_GUI_WSTATE_RESIZING) {
        win->state &= ~K_GUI_WSTATE_RESIZING;
        _normalize_user_rect(ctx, win);
    }
    win->state &= ~(K_GUI_WSTATE_VTHUMB_DRAG | K_GUI_WSTATE_HTHUMB_DRAG);
}

/* A title-bar button acts only when released where it was pressed; a release anywhere else cancels every
 * pressed button, so that no later release can act on a press that ended long ago. */
void _release_title_buttons(K_GUI_CTX *ctx)
{
    list_foreach(node, ctx->windows)
    {
        K_GUI_WINDOW *win = (K_GUI_WINDOW *)node->ptr;
        if (_window_on_draw_display(ctx, win))
            win->tb_pressed = 0;
    }
}

} // namespace

/* ---- hover marks ---- */

void _widget_drop_hover(K_GUI_CTX *ctx, K_GUI_WIDGET *widget)
{
    widget->state &= ~K_GUI_STATE_HOVER;
    if (widget->id != ctx->captured_widget) {
        widget->vscroll.hover = 0;
        widget->hscroll.hover = 0;
    }
    const K_GUI_KIND_ENTRY *e = _kind_entry(widget->kind);
    if (e && e->pointer.hover)
        e->pointer.hover(widget, NULL);
}

void _window_drop_hover(K_GUI_CTX *ctx, K_GUI_WINDOW *window)
{
    window->tb_hover = 0;
    window->state &= ~(K_GUI_WSTATE_VSCROLL_HOVER | K_GUI_WSTATE_HSCROLL_HOVER);
    list_foreach(node, window->widgets)
    {
        _widget_drop_hover(ctx, (K_GUI_WIDGET *)node->ptr);
    }
}

void _hover_at_pointer(K_GUI_CTX *ctx)
{
    /* Nothing is known of a pointer that never moved over the display; a held button's marks follow its drag. */
    if (!ctx->pointer_known || ctx->button_down)
        return;
    /* The window pass of an event that neither presses, releases nor moves: it only sets the marks. */
    K_GUI_EVENT_STATE st = {};
    st.hit_widget = -1;
    _event_map_point(ctx, (float)ctx->mouse_x, (float)ctx->mouse_y, &st.vx, &st.vy, &st.cx, &st.cy);
    _event_windows(ctx, &st);
}

void _title_button_action(K_GUI_CTX *ctx, K_GUI_WINDOW *window, int type)
{
    if (!ctx || !window)
        return;
    const int id = window->id;
    const int frameless = window->display && _window_is_frameless_native(window);
    switch (type) {
    case K_GUI_TB_MINIMIZE:
        if (window->on_minimize)
            window->on_minimize(id, window->minimize_user);
        else
            k_gui_minimize_window(ctx, id);
        break;
    case K_GUI_TB_MAXIMIZE:
        if (window->on_maximize)
            window->on_maximize(id, window->maximize_user);
        else
            k_gui_maximize_window(ctx, id);
        break;
    case K_GUI_TB_CLOSE: {
        if (window->on_close)
            window->on_close(id, window->close_user);
        else
            k_gui_close_window(ctx, id);
        K_GUI_WINDOW *after = k_gui_get_window(ctx, id);
        if (frameless && after && !(after->state & K_GUI_WSTATE_OPEN))
            after->native_hidden = 1;
        break;
    }
    default:
        break;
    }
}

int _event_windows(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st)
{
    _hover_reset(ctx);
    int captured = 0;
    K_GUI_WINDOW *win = _owner_window(ctx, st->cx, st->cy, &captured);
    if (!win) {
        if (st->left_press && ctx->focused_widget != -1)
            _drop_focus(ctx);
        if (st->left_release)
            _release_title_buttons(ctx);
        return 0;
    }
    st->consumed = 1;
    const int id = win->id;
    if (!captured && st->left_press) {
        k_gui_raise_window(ctx, id);
        win = k_gui_get_window(ctx, id);
        if (!win)
            return 1;
        _drop_focus(ctx);
    }

    const int bar_press = _window_scrollbars(ctx, st, win);
    if (!bar_press && st->left_press && (win->flags & K_GUI_WINDOW_RESIZABLE) &&
        !(win->state & (K_GUI_WSTATE_MINIMIZED | K_GUI_WSTATE_MAXIMIZED)))
        _grip_press(ctx, st, win);

    const float title_h = _window_titlebar_h(win);
    if ((win->state & K_GUI_WSTATE_BODY_BUSY) || !_point_in_rect(st->cx, st->cy, win->x, win->y, win->w, title_h)) {
        if (!(win->state & (K_GUI_WSTATE_MINIMIZED | K_GUI_WSTATE_BODY_BUSY))) {
            _event_widget_pass(ctx, st, id);
            /* Custom widgets' callbacks ran: the window may be gone from the list's old place, or closed. */
            win = k_gui_get_window(ctx, id);
            if (!win)
                return 0;
            if ((win->flags & K_GUI_WINDOW_NO_TITLEBAR) && st->left_press && (win->state & K_GUI_WSTATE_OPEN) &&
                !(st->hit_widget >= 0 && st->hit_takes_press) && !(win->flags & K_GUI_WINDOW_FIXED_POSITION) &&
                !(win->state & (K_GUI_WSTATE_MAXIMIZED | K_GUI_WSTATE_DRAGGING)))
                _start_move(win, st);
        }
    } else {
        const int button = _title_button_at(ctx, win, st->cx, st->cy);
        win->tb_hover = button;
        if (st->left_press) {
            if (button)
                win->tb_pressed = button;
            else if (!(win->flags & K_GUI_WINDOW_FIXED_POSITION) && !(win->state & K_GUI_WSTATE_MAXIMIZED))
                _start_move(win, st);
        } else if (st->left_release && win->tb_pressed) {
            const int pressed = win->tb_pressed;
            win->tb_pressed = 0;
            if (pressed == button) {
                _title_button_action(ctx, win, pressed);
                win = k_gui_get_window(ctx, id);
                if (!win)
                    return 0;
            }
        }
    }
    if (st->left_release)
        _release_title_buttons(ctx);

    if (ctx->button_down) {
        if ((win->state & K_GUI_WSTATE_DRAGGING) && !(win->flags & K_GUI_WINDOW_FIXED_POSITION))
            _drag_move(ctx, st, win);
        if (win->state & K_GUI_WSTATE_RESIZING)
            _drag_resize(st, win);
        if (win->state & (K_GUI_WSTATE_VTHUMB_DRAG | K_GUI_WSTATE_HTHUMB_DRAG))
            _drag_thumbs(ctx, st, win);
    }
    if (st->left_release)
        _end_drags(ctx, win);
    return 0;
}
