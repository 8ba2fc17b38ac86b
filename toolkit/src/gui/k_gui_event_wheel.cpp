/* The wheel goes to an open pop-up list, else to the first widget under the pointer that can scroll, else to the
 * window's wheel scrollbar or its own scroll, else to the canvas; and a left press that completes a pair on the
 * same widget is a double click (markdown views then select a word, sliders jump back to their default). */
#include <stdlib.h>

#include "k_gui_event_stages.h"

namespace {

/* A combo box or drop-down menu without a usable maximum of visible rows scrolls as if it showed this many. */
constexpr int K_GUI_POPUP_DEFAULT_ROWS = 8;

int _clamp_row(long long row, long long max_first)
{
    if (max_first < 0)
        max_first = 0;
    if (row > max_first)
        row = max_first;
    if (row < 0)
        row = 0;
    return (int)row;
}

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

/* One widget's wheel rule; 1 when it took the wheel. Callbacks may run. */
int _wheel_widget(K_GUI_CTX *ctx, K_GUI_WIDGET *w, float sx, float sy, K_GUI_EVENT_STATE *st)
{
    const int d = st->event->mouse.dz, dw = st->event->mouse.dw;
    const K_GUI_STYLE *style = &ctx->style;
    const float step = style->scroll_step;
    ALLEGRO_FONT *font = _event_font(ctx, w);
    const float line_h = _event_line_h(font);
    if (w->kind == K_GUI_KIND_CUSTOM)
        return d != 0 && _widget_mouse_event(ctx, w, K_GUI_CUSTOM_WHEEL, 0, st->cx - sx, st->cy - sy, d);
    if (!w->data)
        return 0;
    const K_GUI_KIND_ENTRY *e = _kind_entry(w->kind);
    switch (w->kind) {
    case K_GUI_KIND_LISTBOX:
    case K_GUI_KIND_SYNTAXVIEW: {
        if (!e || !e->geometry)
            return 0;
        float content_w = 0, view_w = 0;
        int need_h = 0, visible = 0;
        e->geometry(w, font, style, &content_w, &view_w, &need_h, &visible);
        const int listbox = w->kind == K_GUI_KIND_LISTBOX;
        float *scroll_x = listbox ? &((K_GUI_LISTBOX_DATA *)w->data)->scroll_x
                                  : &((K_GUI_SYNTAXVIEW_DATA *)w->data)->scroll_x;
        int *first = listbox ? &((K_GUI_LISTBOX_DATA *)w->data)->scroll_row
                             : &((K_GUI_SYNTAXVIEW_DATA *)w->data)->scroll_line;
        const int count =
            listbox ? (int)((K_GUI_LISTBOX_DATA *)w->data)->item_count : ((K_GUI_SYNTAXVIEW_DATA *)w->data)->line_count;
        if (need_h && dw != 0) {
            *scroll_x += step * (float)dw;
            if (e->clamp_scroll_x)
                e->clamp_scroll_x(w, content_w, view_w);
        }
        if (need_h && w->hscroll.hover) {
            *scroll_x -= step * (float)d;
            if (e->clamp_scroll_x)
                e->clamp_scroll_x(w, content_w, view_w);
        } else {
            *first = _clamp_row((long long)*first - d, (long long)count - visible);
        }
        return 1;
    }
    case K_GUI_KIND_HEXVIEW: {
        K_GUI_HEXVIEW_DATA *hex = (K_GUI_HEXVIEW_DATA *)w->data;
        const size_t per_row = hex->bytes_per_row < 1 ? 16 : (size_t)hex->bytes_per_row;
        const long long rows = (long long)((hex->length + per_row - 1) / per_row);
        int visible = (int)((w->h - 2 * style->textarea_padding) / (line_h + 2));
        if (visible < 1)
            visible = 1;
        hex->scroll_row = _clamp_row((long long)hex->scroll_row - d, rows - visible);
        return 1;
    }
    case K_GUI_KIND_DATAGRID: {
        K_GUI_DATAGRID_DATA *grid = (K_GUI_DATAGRID_DATA *)w->data;
        const float row_h = line_h + style->item_height_pad;
        const int visible = _event_grid_rows(ctx, w, font, NULL);
        const int shift = k_gui_key_down(ALLEGRO_KEY_LSHIFT) || k_gui_key_down(ALLEGRO_KEY_RSHIFT);
        if (shift || w->hscroll.hover) {
            grid->scroll_x -= (float)d * 2 * row_h;
            if (grid->scroll_x < 0)
                grid->scroll_x = 0;
        } else {
            grid->first_row = _clamp_row((long long)grid->first_row - d, (long long)grid->nrows - visible);
        }
        return 1;
    }
    case K_GUI_KIND_RADIOLIST: {
        K_GUI_RADIOLIST_DATA *radio = (K_GUI_RADIOLIST_DATA *)w->data;
        const float item_h = _event_item_h(radio->item_height, line_h, style->item_height_pad);
        radio->scroll_row = _clamp_row((long long)radio->scroll_row - d,
                                       (long long)radio->item_count - (long long)(w->h / item_h));
        return 1;
    }
    case K_GUI_KIND_TEXTAREA: {
        K_GUI_TEXTAREA_DATA *area = (K_GUI_TEXTAREA_DATA *)w->data;
        if (!area->multiline)
            return 0;
        area->scroll_y -= (int)((float)d * step);
        area->user_scrolled = 1;
        return 1;
    }
    case K_GUI_KIND_SLIDER: {
        K_GUI_SLIDER_DATA *slider = (K_GUI_SLIDER_DATA *)w->data;
        const K_GUI_SLIDER_OPS *ops = _slider_ops();
        if (!ops || !ops->page_step)
            return 0;
        if (_event_slider_store(slider, slider->value + d * ops->page_step(slider)) && slider->on_change)
            slider->on_change(w->id, slider->value, slider->user_data);
        return 1;
    }
    case K_GUI_KIND_SCROLLBAR:
        return _scrollbar_wheel(w, d);
    case K_GUI_KIND_COMBOBOX:
    case K_GUI_KIND_DROPMENU: {
        const int combo = w->kind == K_GUI_KIND_COMBOBOX;
        const int open = combo ? ((K_GUI_COMBOBOX_DATA *)w->data)->is_open : ((K_GUI_DROPMENU_DATA *)w->data)->is_open;
        const long long count = combo ? (long long)((K_GUI_COMBOBOX_DATA *)w->data)->item_count
                                      : (long long)((K_GUI_DROPMENU_DATA *)w->data)->entry_count;
        int max_visible = combo ? ((K_GUI_COMBOBOX_DATA *)w->data)->max_visible
                                : ((K_GUI_DROPMENU_DATA *)w->data)->max_visible;
        int *first = combo ? &((K_GUI_COMBOBOX_DATA *)w->data)->scroll_row : &((K_GUI_DROPMENU_DATA *)w->data)->scroll_row;
        if (!open || count <= 0)
            return 0;
        if (max_visible < 1)
            max_visible = K_GUI_POPUP_DEFAULT_ROWS;
        *first = _clamp_row((long long)*first - d, count - max_visible);
        return 1;
    }
    case K_GUI_KIND_MARKDOWNVIEW: {
        K_GUI_MARKDOWNVIEW_DATA *md = (K_GUI_MARKDOWNVIEW_DATA *)w->data;
        const float max = md->content_height - (w->h - 2 * style->textarea_padding);
        md->scroll_y = (float)_kgui_clamp(md->scroll_y - (float)d * step, 0, max > 0 ? max : 0);
        return 1;
    }
    case K_GUI_KIND_LABEL: {
        K_GUI_LABEL_DATA *label = (K_GUI_LABEL_DATA *)w->data;
        if (label->align != K_GUI_ALIGN_JUSTIFY)
            return 0;
        label->scroll_y -= (float)d * step;
        return 1;
    }
    default:
        return 0;
    }
}

/* The window under the pointer and its widgets; 1 when one of them took the wheel. */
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
        /* A widget that takes the wheel ends the walk, so no callback can leave it holding a stale node. */
        if (_wheel_widget(ctx, w, ox + w->x, oy + w->y, st))
            return 1;
    }
    K_GUI_WIDGET *bar = k_gui_get_widget(ctx, win->wheel_scrollbar);
    if (bar && bar->kind == K_GUI_KIND_SCROLLBAR && bar->visible && bar->enabled &&
        _scrollbar_wheel(bar, st->event->mouse.dz))
        return 1;
    if (win->flags & K_GUI_WINDOW_SCROLLABLE) {
        win->scroll_y -= (float)st->event->mouse.dz * ctx->style.scroll_step;
        /* At once, not at the next drawing: wheel steps past an end that come before it would be owed back. */
        _window_fit_scroll(ctx, win);
        return 1;
    }
    return 0;
}

} // namespace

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
