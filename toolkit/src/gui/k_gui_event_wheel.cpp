/* The wheel goes to an open pop-up list, else to the first widget under the pointer that moves by it (its kind's
 * wheel rule), else to the window's wheel scrollbar or its own scroll, else to the canvas: whatever cannot move
 * in the wheel's direction passes it on. And a left press that completes a pair on the same widget is a double
 * click (markdown views then select a word, sliders jump back to their default). */
#include <stdlib.h>

#include <algorithm>

#include "k_gui_event_stages.h"

namespace {

/* A combo box or drop-down menu without a usable maximum of visible rows scrolls as if it showed this many. */
constexpr int K_GUI_POPUP_DEFAULT_ROWS = 8;

/* The open list away from the pointer moves its highlight; 1 when it moved. */
int _wheel_open_popup(K_GUI_CTX *ctx, int d)
{
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, ctx->open_combobox);
    if (w && w->kind == K_GUI_KIND_COMBOBOX && w->data) {
        K_GUI_COMBOBOX_DATA *combo = (K_GUI_COMBOBOX_DATA *)w->data;
        if (combo->is_open && combo->item_count > 0) {
            const int hover = combo->highlight_index, first = combo->scroll_row;
            _list_cursor_move(&combo->highlight_index, &combo->scroll_row, (int)combo->item_count, combo->max_visible,
                              -d, combo->selected_index);
            return combo->highlight_index != hover || combo->scroll_row != first;
        }
    }
    w = k_gui_get_widget(ctx, ctx->open_dropmenu);
    if (w && w->kind == K_GUI_KIND_DROPMENU && w->data) {
        K_GUI_DROPMENU_DATA *menu = (K_GUI_DROPMENU_DATA *)w->data;
        if (menu->is_open && menu->entry_count > 0) {
            const int hover = menu->highlight_index, first = menu->scroll_row;
            _list_cursor_move(&menu->highlight_index, &menu->scroll_row, (int)menu->entry_count, menu->max_visible,
                              -d, -1);
            return menu->highlight_index != hover || menu->scroll_row != first;
        }
    }
    return 0;
}

/* The window under the pointer: the first widget under it that moves, else the window's wheel scrollbar, else its
 * own scroll; 1 when one of them moved. A widget that cannot move in the wheel's direction (nothing to scroll,
 * or already at that end) passes the wheel on, so a list met on the way never stops the window scrolling. */
int _wheel_window(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st)
{
    K_GUI_WINDOW *win = NULL;
    for (LIST_NODE *node = ctx->windows ? ctx->windows->end : NULL; node; node = node->prev) {
        K_GUI_WINDOW *cand = (K_GUI_WINDOW *)node->ptr;
        if (_window_on_draw_display(ctx, cand) && (cand->state & K_GUI_WSTATE_OPEN) &&
            !(cand->state & K_GUI_WSTATE_MINIMIZED) && _point_in_rect(st->cx, st->cy, cand->x, cand->y, cand->w, cand->h)) {
            win = cand;
            break;
        }
    }
    if (!win)
        return 0;
    const int d = st->event->mouse.dz, dw = st->event->mouse.dw;
    float ox = 0, oy = 0;
    _event_client_origin(win, &ox, &oy);
    /* Over the title bar the window itself scrolls: a widget scrolled up behind it is not there to take it. */
    const bool over_body = st->cy >= win->y + _window_titlebar_h(win);
    list_foreach(node, win->widgets)
    {
        K_GUI_WIDGET *w = (K_GUI_WIDGET *)node->ptr;
        if (!over_body)
            break;
        if (!w->visible || !w->enabled || !_point_in_rect(st->cx, st->cy, ox + w->x, oy + w->y, w->w, w->h))
            continue;
        const K_GUI_KIND_ENTRY *e = _kind_entry(w->kind);
        if (!e || !e->pointer.wheel)
            continue;
        const K_GUI_POINTER_AT at = _event_pointer_at(ctx, win, w, st->cx, st->cy);
        /* A widget that moved ends the walk, so no callback can leave it holding a stale node. */
        if (e->pointer.wheel(&at, d, dw))
            return 1;
    }
    K_GUI_WIDGET *bar = k_gui_get_widget(ctx, win->wheel_scrollbar);
    if (bar && bar->kind == K_GUI_KIND_SCROLLBAR && bar->visible && bar->enabled && _scrollbar_wheel(bar, d))
        return 1;
    if (win->flags & K_GUI_WINDOW_SCROLLABLE) {
        const float before = win->scroll_y;
        win->scroll_y -= (float)d * ctx->style.scroll_step;
        /* At once, not at the next drawing: wheel steps past an end that come before it would be owed back, and
         * a window already at that end leaves the wheel to the canvas. */
        _window_fit_scroll(ctx, win);
        return win->scroll_y != before;
    }
    return 0;
}

} // namespace

int _event_wheel_rows(int *first, int d, long long max_first)
{
    if (max_first < 0)
        max_first = 0;
    /* From where the list is drawn: a first row left past the end (rows went away) is no room to move in. */
    const long long from = std::clamp<long long>(*first, 0, max_first);
    const long long to = std::clamp<long long>(from - d, 0, max_first);
    if (to == from)
        return 0;
    *first = (int)to;
    return 1;
}

int _event_wheel_pixels(float *scroll, float delta, float max)
{
    if (!(max > 0))
        max = 0;
    const float from = std::clamp(*scroll, 0.0f, max);
    const float to = std::clamp(from + delta, 0.0f, max);
    if (to == from)
        return 0;
    *scroll = to;
    return 1;
}

int _event_wheel_list(const K_GUI_POINTER_AT *at, int d, int dw, int *first, int count, float *scroll_x)
{
    float content_w = 0, view_w = 0;
    int need_h = 0, visible = 0;
    if (!_kind_geometry(at, &content_w, &view_w, &need_h, &visible))
        return 0;
    if (need_h)
        _kind_clamp_scroll_x(at, content_w, view_w);
    const float step = at->style->scroll_step, x_before = *scroll_x;
    if (need_h && dw != 0) {
        *scroll_x += step * (float)dw;
        _kind_clamp_scroll_x(at, content_w, view_w);
    }
    int rows_moved = 0;
    if (need_h && at->w->hscroll.hover) {
        *scroll_x -= step * (float)d;
        _kind_clamp_scroll_x(at, content_w, view_w);
    } else {
        rows_moved = _event_wheel_rows(first, d, (long long)count - visible);
    }
    return rows_moved || *scroll_x != x_before;
}

int _event_wheel_open_list(int *first, int d, long long count, int max_visible)
{
    if (count <= 0)
        return 0;
    _event_wheel_rows(first, d, count - (max_visible < 1 ? K_GUI_POPUP_DEFAULT_ROWS : max_visible));
    return 1;
}

int _event_wheel(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st)
{
    const int d = st->event->mouse.dz;
    if (_wheel_open_popup(ctx, d)) {
        _kgui_need_frame(ctx);
        return 1;
    }
    if (_wheel_window(ctx, st)) {
        st->consumed = 1;
        return 0;
    }
    if (st->view_w > 0 && st->view_h > 0) {
        int need_v = 0, need_h = 0;
        _canvas_content_extent(ctx);
        _canvas_scrollbars(ctx, st->view_w, st->view_h, &need_v, &need_h);
        if (need_v || need_h) {
            ctx->canvas_scroll_y -= (float)d * ctx->style.global_scroll_step;
            st->consumed = 1;
        }
    }
    return 0;
}

void _event_double_click(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st)
{
    const int candidate = k_gui_hovered_widget(ctx);
    const double now = k_gui_clock_now();
    const long long dx = (long long)st->event->mouse.x - ctx->last_click_x;
    const long long dy = (long long)st->event->mouse.y - ctx->last_click_y;
    const long long radius = ctx->double_click_radius;
    if (candidate < 0 || candidate != ctx->last_click_widget || ctx->double_click_time <= 0 ||
        now - ctx->last_click_time > ctx->double_click_time || dx * dx + dy * dy > radius * radius) {
        ctx->last_click_widget = candidate;
        ctx->last_click_time = now;
        ctx->last_click_x = st->event->mouse.x;
        ctx->last_click_y = st->event->mouse.y;
        return;
    }
    ctx->double_clicked_widget = candidate;
    ctx->last_click_widget = -1;
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, candidate);
    if (!w || !w->data)
        return;
    if (w->kind == K_GUI_KIND_MARKDOWNVIEW) {
        K_GUI_MARKDOWNVIEW_DATA *md = (K_GUI_MARKDOWNVIEW_DATA *)w->data;
        const K_GUI_MARKDOWNVIEW_OPS *ops = _markdownview_ops();
        if (ops && ops->select_word)
            ops->select_word(ctx, candidate, md->sel_anchor);
        free(md->pending_link);
        md->pending_link = NULL;
        _event_publish_primary(ctx);
    } else if (w->kind == K_GUI_KIND_SLIDER) {
        K_GUI_SLIDER_DATA *slider = (K_GUI_SLIDER_DATA *)w->data;
        if (!slider->has_default)
            return;
        _event_slider_store(slider, slider->default_value);
        /* The rest of this press must not drag the value away from the default again. */
        w->state &= ~K_GUI_STATE_ACTIVE;
        if (slider->on_change)
            slider->on_change(candidate, slider->value, slider->user_data);
    }
}
