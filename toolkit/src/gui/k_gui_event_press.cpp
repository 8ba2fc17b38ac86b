/* The widget half of the pointer pass: the widget under the pointer in the owner window, its hover marks, and on
 * a left press its pressed mark, the focus and its kind's press rule (values, text cursors, selections, lists,
 * scrollbar and divider captures); right presses on data grids; then, over every window of the display, pressed
 * widgets following a held button and receiving their click at the release; custom widgets' mouse events. */
#include <stdlib.h>
#include <string.h>

#include "k_gui_event_stages.h"

namespace {

/* Text before the first hex column of a hex viewer, and one hex cell, as the hex viewer draws them. */
constexpr const char *K_GUI_HEX_OFFSET_TEXT = "00000000  ";
constexpr const char *K_GUI_HEX_CELL_TEXT = "00 ";

/* One widget under the pointer, with where it lies on the canvas. */
struct Hit {
    K_GUI_CTX *ctx;
    K_GUI_EVENT_STATE *st;
    K_GUI_WINDOW *win;
    K_GUI_WIDGET *w;
    const K_GUI_STYLE *style;
    ALLEGRO_FONT *font;
    float line_h;
    float ox;
    float oy;
    float sx;
    float sy;
};

Hit _hit(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st, K_GUI_WINDOW *win, K_GUI_WIDGET *w)
{
    Hit h;
    h.ctx = ctx;
    h.st = st;
    h.win = win;
    h.w = w;
    h.style = &ctx->style;
    h.font = _event_font(ctx, w);
    h.line_h = _event_line_h(h.font);
    _event_client_origin(win, &h.ox, &h.oy);
    h.sx = h.ox + w->x;
    h.sy = h.oy + w->y;
    return h;
}

int _takes_focus_by_press(const K_GUI_WIDGET *w)
{
    switch (w->kind) {
    case K_GUI_KIND_SLIDER:
    case K_GUI_KIND_TEXTAREA:
    case K_GUI_KIND_CHECKBOX:
    case K_GUI_KIND_SCROLLBAR:
    case K_GUI_KIND_LISTBOX:
    case K_GUI_KIND_RADIOLIST:
    case K_GUI_KIND_COMBOBOX:
    case K_GUI_KIND_DROPMENU:
    case K_GUI_KIND_DATAGRID:
    case K_GUI_KIND_MARKDOWNVIEW:
        return 1;
    case K_GUI_KIND_HEXVIEW:
        return w->data && ((const K_GUI_HEXVIEW_DATA *)w->data)->editable;
    default:
        return 0;
    }
}

/* ---- text selections ---- */

void _release_label_selection(K_GUI_CTX *ctx)
{
    K_GUI_WIDGET *l = k_gui_get_widget(ctx, ctx->label_selection_owner);
    if (l && l->kind == K_GUI_KIND_LABEL && l->data) {
        K_GUI_LABEL_DATA *label = (K_GUI_LABEL_DATA *)l->data;
        label->sel_start = -1;
        label->sel_end = -1;
        label->selecting = 0;
    }
    ctx->label_selection_owner = -1;
}

void _release_syntax_selection(K_GUI_CTX *ctx)
{
    const K_GUI_SYNTAXVIEW_OPS *ops = _syntaxview_ops();
    if (ops && ops->release_selection) {
        ops->release_selection(ctx);
        return;
    }
    K_GUI_WIDGET *v = k_gui_get_widget(ctx, ctx->syntax_selection_owner);
    if (v && v->kind == K_GUI_KIND_SYNTAXVIEW && v->data) {
        K_GUI_SYNTAXVIEW_DATA *view = (K_GUI_SYNTAXVIEW_DATA *)v->data;
        view->sel_start = -1;
        view->sel_end = -1;
        view->selecting = 0;
    }
    ctx->syntax_selection_owner = -1;
}

/* Byte offset under the point in a label's text, -1 none. */
int _label_offset(const Hit &h, float px, float py)
{
    const K_GUI_LABEL_OPS *ops = _label_ops();
    const K_GUI_LABEL_DATA *label = (const K_GUI_LABEL_DATA *)h.w->data;
    if (!ops || !h.font)
        return -1;
    const float pad = h.style->label_padding;
    if (label->align == K_GUI_ALIGN_JUSTIFY) {
        if (!ops->inner_width || !ops->wrap_text_height || !ops->wrap_offset_at)
            return -1;
        const float inner = ops->inner_width(h.w, h.style);
        const float text_h = ops->wrap_text_height(label->text, h.font, inner);
        const float bar = text_h > h.w->h - pad ? h.style->scrollbar_size : 0;
        return ops->wrap_offset_at(label->text, h.font, inner - bar, h.sx + pad, h.sy + pad / 2, label->scroll_y, px,
                                   py);
    }
    float reach = 0;
    if (h.win->flags & K_GUI_WINDOW_SCROLLABLE)
        reach = h.win->content_w + h.style->title_max_w_reserve + pad;
    else if (h.win->flags & K_GUI_WINDOW_RESIZABLE)
        reach = h.win->w;
    /* The label's own hit test lays each line out with its alignment, as it is drawn. */
    if (ops->offset_at)
        return ops->offset_at(h.w, h.font, h.style, h.sx, h.sy, reach, px, py);
    if (strchr(label->text, '\n')) {
        if (!ops->multiline_offset_at || !ops->effective_width)
            return -1;
        const float width = ops->effective_width(label, h.font, h.w->w, reach, h.w->x, pad);
        return ops->multiline_offset_at(label->text, h.font, h.sx, h.sy, width, h.w->h, pad, px, py);
    }
    if (!ops->text_offset_at_x || !ops->text_x)
        return -1;
    return ops->text_offset_at_x(label->text, h.font,
                                 px - ops->text_x(label, h.font, h.sx, h.w->w, reach, h.w->x, pad));
}

size_t _textarea_offset(const Hit &h, float px, float py)
{
    const K_GUI_TEXTAREA_OPS *ops = _textarea_ops();
    return ops->offset_at((const K_GUI_TEXTAREA_DATA *)h.w->data, h.font, px, py, h.sx, h.sy, h.w->w, h.w->h,
                          h.style->textarea_padding, h.style->scrollbar_size);
}

/* ---- press rules, one kind each ---- */

void _press_textarea(const Hit &h)
{
    K_GUI_CTX *ctx = h.ctx;
    K_GUI_TEXTAREA_DATA *area = (K_GUI_TEXTAREA_DATA *)h.w->data;
    if (ctx->label_selection_owner >= 0)
        _release_label_selection(ctx);
    _release_syntax_selection(ctx);
    area->last_input_time = k_gui_clock_now();
    const K_GUI_TEXTAREA_OPS *ops = _textarea_ops();
    if (!h.font || !ops || !ops->offset_at)
        return;
    const float pad = h.style->textarea_padding, sb = h.style->scrollbar_size;
    const float view = h.w->h - 2 * pad;
    if (area->multiline && ops->wrapped_height && ops->wrapped_height(area, h.font, h.w->w, pad) > view &&
        h.st->cx > h.sx + h.w->w - sb) {
        const float total = ops->wrapped_height(area, h.font, h.w->w - sb, pad);
        area->scroll_y =
            (int)_thumb_scroll_offset(h.st->cy, h.sy + pad, view, view, total, h.style->scrollbar_thumb_min);
        ctx->captured_widget = h.w->id;
        return;
    }
    const size_t offset = _textarea_offset(h, h.st->cx, h.st->cy);
    area->cursor_pos = offset;
    area->sel_start = offset;
    area->sel_end = offset;
}

void _press_label(const Hit &h)
{
    K_GUI_CTX *ctx = h.ctx;
    K_GUI_LABEL_DATA *label = (K_GUI_LABEL_DATA *)h.w->data;
    _release_syntax_selection(ctx);
    if (ctx->label_selection_owner >= 0 && ctx->label_selection_owner != h.w->id)
        _release_label_selection(ctx);
    const int offset = _label_offset(h, h.st->cx, h.st->cy);
    if (offset >= 0) {
        label->sel_start = offset;
        label->sel_end = offset;
        label->selecting = 1;
        ctx->label_selection_owner = h.w->id;
    }
}

/* Geometry of a list-like kind through its entry; 0 when the kind is not built. */
int _kind_geometry(const Hit &h, float *content_w, float *view_w, int *need_h, int *visible)
{
    const K_GUI_KIND_ENTRY *e = _kind_entry(h.w->kind);
    *content_w = 0;
    *view_w = h.w->w;
    *need_h = 0;
    *visible = 0;
    if (!e || !e->geometry)
        return 0;
    e->geometry(h.w, h.font, h.style, content_w, view_w, need_h, visible);
    return 1;
}

void _clamp_scroll_x(const Hit &h, float content_w, float view_w)
{
    const K_GUI_KIND_ENTRY *e = _kind_entry(h.w->kind);
    if (e && e->clamp_scroll_x)
        e->clamp_scroll_x(h.w, content_w, view_w);
}

void _press_syntaxview(const Hit &h)
{
    K_GUI_CTX *ctx = h.ctx;
    K_GUI_SYNTAXVIEW_DATA *view = (K_GUI_SYNTAXVIEW_DATA *)h.w->data;
    if (ctx->label_selection_owner >= 0)
        _release_label_selection(ctx);
    if (ctx->syntax_selection_owner >= 0 && ctx->syntax_selection_owner != h.w->id)
        _release_syntax_selection(ctx);
    float content_w, view_w;
    int need_h, visible;
    if (!h.font || !_kind_geometry(h, &content_w, &view_w, &need_h, &visible))
        return;
    const float sb = h.style->scrollbar_size, cx = h.st->cx, cy = h.st->cy;
    const int need_v = visible < view->line_count;
    const int on_hbar = need_h && cy > h.sy + h.w->h - sb;
    const int on_vbar = need_v && cx > h.sx + h.w->w - sb;
    if (on_hbar) {
        view->scroll_x = _thumb_scroll_offset(cx, h.sx, view_w, view_w, content_w, h.style->scrollbar_thumb_min);
        _clamp_scroll_x(h, content_w, view_w);
        view->hthumb_drag = 1;
        ctx->captured_widget = h.w->id;
        return;
    }
    if (on_vbar) {
        const float track = h.w->h - (need_h ? sb : 0);
        view->scroll_line =
            _thumb_scroll_index(cy, h.sy, track, visible, view->line_count, h.style->scrollbar_thumb_min);
        ctx->captured_widget = h.w->id;
        return;
    }
    const K_GUI_SYNTAXVIEW_OPS *ops = _syntaxview_ops();
    if (!view->text || !ops || !ops->offset_at)
        return;
    const int offset = ops->offset_at(view, h.font, cx, cy, h.sx, h.sy, h.style->textarea_padding);
    view->sel_start = offset;
    view->sel_end = offset;
    view->selecting = 1;
    ctx->syntax_selection_owner = h.w->id;
}

void _press_combobox(const Hit &h)
{
    K_GUI_COMBOBOX_DATA *combo = (K_GUI_COMBOBOX_DATA *)h.w->data;
    /* An empty list has nothing to show or pick: the box stays closed. */
    if (!combo->is_open && combo->item_count == 0)
        return;
    combo->is_open = !combo->is_open;
    if (!combo->is_open) {
        h.ctx->open_combobox = -1;
        return;
    }
    h.ctx->open_combobox = h.w->id;
    combo->highlight_index = combo->selected_index;
    const int count = (int)combo->item_count, max_visible = combo->max_visible;
    int first = 0;
    if (combo->selected_index >= 0 && max_visible < count) {
        first = combo->selected_index - max_visible / 2;
        if (first > count - max_visible)
            first = count - max_visible;
        if (first < 0)
            first = 0;
    }
    combo->scroll_row = first;
}

void _press_dropmenu(const Hit &h)
{
    K_GUI_CTX *ctx = h.ctx;
    K_GUI_DROPMENU_DATA *menu = (K_GUI_DROPMENU_DATA *)h.w->data;
    menu->is_open = !menu->is_open;
    if (!menu->is_open) {
        ctx->open_dropmenu = -1;
        return;
    }
    _close_open_combobox(ctx);
    if (ctx->open_dropmenu >= 0 && ctx->open_dropmenu != h.w->id)
        _close_open_dropmenu(ctx);
    ctx->open_dropmenu = h.w->id;
    menu->highlight_index = -1;
    if (menu->on_open)
        menu->on_open(h.w->id, menu->user_data);
}

void _press_listbox(const Hit &h)
{
    K_GUI_LISTBOX_DATA *list = (K_GUI_LISTBOX_DATA *)h.w->data;
    float content_w, view_w;
    int need_h, visible;
    if (!_kind_geometry(h, &content_w, &view_w, &need_h, &visible))
        return;
    const float sb = h.style->scrollbar_size, cx = h.st->cx, cy = h.st->cy;
    const float item_h = _event_item_h(list->item_height, h.line_h, h.style->item_height_pad);
    const float view_h = h.w->h - (need_h ? sb : 0);
    const int count = (int)list->item_count;
    const int need_v = visible < count;
    int max_first = count - visible;
    if (max_first < 0)
        max_first = 0;
    if (list->scroll_row > max_first)
        list->scroll_row = max_first;
    if (list->scroll_row < 0)
        list->scroll_row = 0;
    if (need_h && cy > h.sy + view_h) {
        list->scroll_x = _thumb_scroll_offset(cx, h.sx, view_w, view_w, content_w, h.style->scrollbar_thumb_min);
        _clamp_scroll_x(h, content_w, view_w);
        list->hscroll_drag = 1;
        h.ctx->captured_widget = h.w->id;
        return;
    }
    if (need_v && cx > h.sx + h.w->w - sb) {
        list->scroll_row = _thumb_scroll_index(cy, h.sy, view_h, visible, count, h.style->scrollbar_thumb_min);
        h.ctx->captured_widget = h.w->id;
        return;
    }
    const int row = list->scroll_row + (int)((cy - h.sy) / item_h);
    if (row < 0 || row >= count || list->select_mode == K_GUI_LISTBOX_SELECT_NONE)
        return;
    int selected = 1;
    if (list->select_mode == K_GUI_LISTBOX_SELECT_SINGLE) {
        for (int i = 0; i < count; i++)
            list->items[i].selected = 0;
        list->items[row].selected = 1;
    } else if (list->select_mode == K_GUI_LISTBOX_SELECT_MULTIPLE) {
        list->items[row].selected = !list->items[row].selected;
        selected = list->items[row].selected;
    } else {
        return;
    }
    if (list->on_select)
        list->on_select(h.w->id, row, selected, list->user_data);
}

void _press_hexview(const Hit &h)
{
    K_GUI_HEXVIEW_DATA *hex = (K_GUI_HEXVIEW_DATA *)h.w->data;
    const float pad = h.style->textarea_padding, row_h = h.line_h + 2;
    const size_t per_row = hex->bytes_per_row < 1 ? 16 : (size_t)hex->bytes_per_row;
    const int total = (int)((hex->length + per_row - 1) / per_row);
    int visible = (int)((h.w->h - 2 * pad) / row_h);
    if (visible < 1)
        visible = 1;
    const float cx = h.st->cx, cy = h.st->cy;
    if (visible < total && cx > h.sx + h.w->w - h.style->scrollbar_size) {
        hex->scroll_row = _thumb_scroll_index(cy, h.sy, h.w->h, visible, total, h.style->scrollbar_thumb_min);
        h.ctx->captured_widget = h.w->id;
        return;
    }
    if (!hex->editable)
        return;
    const int row = hex->scroll_row + (int)((cy - (h.sy + pad)) / row_h);
    if (row < 0)
        return;
    const float column_start = h.sx + pad + _kgui_text_width(h.font, K_GUI_HEX_OFFSET_TEXT);
    float cell = h.font ? _kgui_text_width(h.font, K_GUI_HEX_CELL_TEXT) : 1;
    if (cell <= 0)
        cell = 1;
    int column = (int)((cx - column_start) / cell);
    if (column > (int)per_row - 1)
        column = (int)per_row - 1;
    if (column < 0)
        column = 0;
    const size_t cursor = (size_t)row * per_row + (size_t)column;
    hex->cursor = cursor < hex->length ? cursor : hex->length;
    hex->low_nibble = 0;
}

int _grid_row_at(const Hit &h, float cy, float row_h)
{
    const K_GUI_DATAGRID_DATA *grid = (const K_GUI_DATAGRID_DATA *)h.w->data;
    const int row = grid->first_row + (int)((cy - (h.sy + row_h)) / row_h);
    return row >= 0 && (size_t)row < grid->nrows ? row : -1;
}

void _grid_clear_selection(K_GUI_DATAGRID_DATA *grid)
{
    memset(grid->row_sel, 0, grid->nrows);
}

/* The multi-select flags a press on row makes, from the keys held now. */
void _grid_press_select(K_GUI_DATAGRID_DATA *grid, int row)
{
    const K_GUI_DATAGRID_OPS *ops = _datagrid_ops();
    const int ctrl = k_gui_key_down(ALLEGRO_KEY_LCTRL) || k_gui_key_down(ALLEGRO_KEY_RCTRL);
    const int shift = k_gui_key_down(ALLEGRO_KEY_LSHIFT) || k_gui_key_down(ALLEGRO_KEY_RSHIFT);
    if (ops && ops->ensure_sel)
        ops->ensure_sel(grid);
    if (!grid->row_sel)
        return;
    if (shift && grid->sel_anchor >= 0 && (size_t)grid->sel_anchor < grid->nrows) {
        _grid_clear_selection(grid);
        const int lo = grid->sel_anchor < row ? grid->sel_anchor : row;
        const int hi = grid->sel_anchor < row ? row : grid->sel_anchor;
        for (int i = lo; i <= hi; i++)
            grid->row_sel[i] = 1;
    } else if (ctrl) {
        grid->row_sel[row] = !grid->row_sel[row];
        grid->sel_anchor = row;
    } else {
        _grid_clear_selection(grid);
        grid->row_sel[row] = 1;
        grid->sel_anchor = row;
    }
}

void _press_datagrid(const Hit &h)
{
    K_GUI_CTX *ctx = h.ctx;
    K_GUI_DATAGRID_DATA *grid = (K_GUI_DATAGRID_DATA *)h.w->data;
    const float row_h = h.line_h + h.style->item_height_pad;
    const float sb = h.style->scrollbar_size, cx = h.st->cx, cy = h.st->cy;
    float total = 0, view_w = h.w->w;
    int need_h = 0, rows = 0;
    _kind_geometry(h, &total, &view_w, &need_h, &rows);
    /* The rows and body left once a horizontal bar takes its height, so that the last row can be reached. */
    const int visible = _event_grid_rows(h.ctx, h.w, h.font, NULL);
    const float body = h.w->h - row_h - (need_h ? sb : 0);
    const int need_v = (size_t)visible < grid->nrows;
    if (need_h && cy > h.sy + h.w->h - sb && cx < h.sx + view_w) {
        grid->scroll_x = _thumb_scroll_offset(cx, h.sx, view_w, view_w, total, h.style->scrollbar_thumb_min);
        grid->hscroll_drag = 1;
        ctx->captured_widget = h.w->id;
        return;
    }
    if (need_v && cx > h.sx + h.w->w - sb && cy >= h.sy + row_h) {
        grid->first_row =
            _thumb_scroll_index(cy, h.sy + row_h, body, visible, (int)grid->nrows, h.style->scrollbar_thumb_min);
        ctx->captured_widget = h.w->id;
        return;
    }
    if (cy < h.sy + row_h) {
        int border = -1, column = -1;
        _datagrid_column_at(grid, h.sx, cx, &border, &column);
        if (border >= 0) {
            grid->resize_col = border;
            grid->resize_start_x = cx;
            grid->resize_start_width = grid->cols[border].width;
            ctx->captured_widget = h.w->id;
        } else if (column >= 0) {
            const K_GUI_DATAGRID_OPS *ops = _datagrid_ops();
            const int direction = grid->sort_col == column && grid->sort_dir > 0 ? -1 : 1;
            if (ops && ops->sort)
                ops->sort(ctx, h.w->id, column, direction);
        }
        return;
    }
    const int row = _grid_row_at(h, cy, row_h);
    if (row < 0)
        return;
    if (grid->multi_select)
        _grid_press_select(grid, row);
    grid->selected = row;
    if (grid->on_select)
        grid->on_select(h.w->id, row, grid->user_data);
}

void _right_press_datagrid(const Hit &h)
{
    K_GUI_DATAGRID_DATA *grid = (K_GUI_DATAGRID_DATA *)h.w->data;
    const float row_h = h.line_h + h.style->item_height_pad;
    if (h.st->cy < h.sy + row_h)
        return;
    const int row = _grid_row_at(h, h.st->cy, row_h);
    if (row < 0)
        return;
    if (grid->multi_select) {
        const K_GUI_DATAGRID_OPS *ops = _datagrid_ops();
        if (ops && ops->ensure_sel)
            ops->ensure_sel(grid);
        /* A right press inside a multi-selection keeps it, so that a context menu acts on all of it. */
        if (grid->row_sel && !grid->row_sel[row]) {
            _grid_clear_selection(grid);
            grid->row_sel[row] = 1;
            grid->sel_anchor = row;
        }
    }
    grid->selected = row;
    if (grid->on_right_click)
        grid->on_right_click(h.w->id, row, (int)h.st->cx, (int)h.st->cy, grid->user_data);
}

void _press_radiolist(const Hit &h)
{
    K_GUI_RADIOLIST_DATA *radio = (K_GUI_RADIOLIST_DATA *)h.w->data;
    const float item_h = _event_item_h(radio->item_height, h.line_h, h.style->item_height_pad);
    const int visible = (int)(h.w->h / item_h), count = (int)radio->item_count;
    int max_first = count - visible;
    if (max_first < 0)
        max_first = 0;
    if (radio->scroll_row > max_first)
        radio->scroll_row = max_first;
    if (radio->scroll_row < 0)
        radio->scroll_row = 0;
    if (visible < count && h.st->cx > h.sx + h.w->w - h.style->scrollbar_size) {
        radio->scroll_row =
            _thumb_scroll_index(h.st->cy, h.sy, h.w->h, visible, count, h.style->scrollbar_thumb_min);
        h.ctx->captured_widget = h.w->id;
        return;
    }
    const int row = radio->scroll_row + (int)((h.st->cy - h.sy) / item_h);
    if (row < 0 || row >= count)
        return;
    radio->selected_index = row;
    if (radio->on_select)
        radio->on_select(h.w->id, row, radio->user_data);
}

void _press_markdownview(const Hit &h)
{
    K_GUI_CTX *ctx = h.ctx;
    K_GUI_MARKDOWNVIEW_DATA *md = (K_GUI_MARKDOWNVIEW_DATA *)h.w->data;
    const float pad = h.style->textarea_padding, view = h.w->h - 2 * pad;
    const int shown = md->content_height > view;
    if (shown && h.st->cx >= h.sx + h.w->w - h.style->scrollbar_size) {
        md->scroll_y = _thumb_scroll_offset(h.st->cy, h.sy + pad, view, view, md->content_height,
                                            h.style->scrollbar_thumb_min);
        ctx->captured_widget = h.w->id;
        return;
    }
    const K_GUI_MARKDOWNVIEW_OPS *ops = _markdownview_ops();
    if (!md->fonts.regular || !ops || !ops->offset_at)
        return;
    if (ctx->label_selection_owner >= 0)
        _release_label_selection(ctx);
    _release_syntax_selection(ctx);
    const size_t offset = ops->offset_at(h.w, md, h.style, h.sx, h.sy, h.st->cx, h.st->cy);
    md->sel_anchor = offset;
    md->sel_end = offset;
    md->selecting = 1;
    free(md->pending_link);
    md->pending_link = NULL;
    if (!md->on_link || !ops->link_at || !ops->layout_width)
        return;
    /* A target is a piece of the source text, so a buffer as long as the text holds any target whole. */
    const size_t size = (md->text ? strlen(md->text) : 0) + 1;
    char *link = (char *)calloc(size, 1);
    if (!link)
        return;
    const float width = ops->layout_width(h.w, md, h.style, shown);
    if (ops->link_at(&md->fonts, &md->style, h.sx + pad, h.sy + pad - md->scroll_y, width, md->text, h.st->cx,
                     h.st->cy, link, size) &&
        link[0]) {
        md->pending_link = link;
        return;
    }
    free(link);
}

/* The kind's press rule; callbacks may run. */
void _press_rules(const Hit &h)
{
    K_GUI_WIDGET *w = h.w;
    if (!w->data)
        return;
    switch (w->kind) {
    case K_GUI_KIND_SLIDER:
        _slider_value_from_pointer(w, h.st->cx, h.st->cy, h.ox, h.oy, h.style);
        break;
    case K_GUI_KIND_SCROLLBAR:
        _scrollbar_value_from_thumb(w, h.st->cx, h.st->cy, h.ox, h.oy, h.style);
        break;
    case K_GUI_KIND_TEXTAREA:
        _press_textarea(h);
        break;
    case K_GUI_KIND_LABEL: {
        _press_label(h);
        const K_GUI_LABEL_DATA *label = (const K_GUI_LABEL_DATA *)w->data;
        if (label->link[0] && label->on_link)
            label->on_link(w->id, label->link, label->link_user_data);
        break;
    }
    case K_GUI_KIND_SYNTAXVIEW:
        _press_syntaxview(h);
        break;
    case K_GUI_KIND_COMBOBOX:
        _press_combobox(h);
        break;
    case K_GUI_KIND_LISTBOX:
        _press_listbox(h);
        break;
    case K_GUI_KIND_SPLITPANE:
        h.ctx->captured_widget = w->id;
        break;
    case K_GUI_KIND_HEXVIEW:
        _press_hexview(h);
        break;
    case K_GUI_KIND_DATAGRID:
        _press_datagrid(h);
        break;
    case K_GUI_KIND_RADIOLIST:
        _press_radiolist(h);
        break;
    case K_GUI_KIND_MARKDOWNVIEW:
        _press_markdownview(h);
        break;
    case K_GUI_KIND_DROPMENU:
        _press_dropmenu(h);
        break;
    default:
        break;
    }
}

K_GUI_WIDGET *_widget_hit(K_GUI_CTX *ctx, const K_GUI_WINDOW *win, float cx, float cy)
{
    float ox = 0, oy = 0;
    _event_client_origin(win, &ox, &oy);
    const K_GUI_SPLITPANE_OPS *split = _splitpane_ops();
    for (LIST_NODE *node = win->widgets ? win->widgets->end : NULL; node; node = node->prev) {
        K_GUI_WIDGET *w = (K_GUI_WIDGET *)node->ptr;
        if (!w->visible || !w->enabled || !_point_in_rect(cx, cy, ox + w->x, oy + w->y, w->w, w->h))
            continue;
        /* Only its divider band belongs to a split pane; the rest of it shows the widgets behind. */
        if (w->kind == K_GUI_KIND_SPLITPANE &&
            !(split && split->hit && split->hit(w, cx, cy, ox + w->x, oy + w->y)))
            continue;
        return w;
    }
    (void)ctx;
    return NULL;
}

/* A pressed widget noted before any callback of a pass runs, with the window that held it. */
struct Pressed {
    int window_id;
    int widget_id;
};

std::vector<Pressed> _pressed_widgets(K_GUI_CTX *ctx, int open_only)
{
    std::vector<Pressed> pressed;
    for (int wid : _event_window_ids(ctx, open_only)) {
        const K_GUI_WINDOW *win = k_gui_get_window(ctx, wid);
        list_foreach(node, win->widgets)
        {
            const K_GUI_WIDGET *w = (const K_GUI_WIDGET *)node->ptr;
            if (w->state & K_GUI_STATE_ACTIVE)
                pressed.push_back({wid, w->id});
        }
    }
    return pressed;
}

int _window_holds_widget(const K_GUI_WINDOW *win, int id)
{
    list_foreach(node, win->widgets)
    {
        if (((const K_GUI_WIDGET *)node->ptr)->id == id)
            return 1;
    }
    return 0;
}

/* The drag of one pressed widget; callbacks may run. */
void _drag_rules(const Hit &h)
{
    K_GUI_WIDGET *w = h.w;
    const float pad = h.style->textarea_padding, cx = h.st->cx, cy = h.st->cy;
    switch (w->kind) {
    case K_GUI_KIND_SLIDER:
        _slider_value_from_pointer(w, cx, cy, h.ox, h.oy, h.style);
        break;
    case K_GUI_KIND_SCROLLBAR:
        _scrollbar_value_from_thumb(w, cx, cy, h.ox, h.oy, h.style);
        break;
    case K_GUI_KIND_CUSTOM:
        _custom_mouse_event(h.ctx, w, K_GUI_CUSTOM_DRAG, 1, cx - h.sx, cy - h.sy, 0);
        break;
    case K_GUI_KIND_MARKDOWNVIEW: {
        K_GUI_MARKDOWNVIEW_DATA *md = (K_GUI_MARKDOWNVIEW_DATA *)w->data;
        const K_GUI_MARKDOWNVIEW_OPS *ops = _markdownview_ops();
        if (!md->selecting || !md->fonts.regular || !ops || !ops->offset_at)
            break;
        const float top = h.sy + pad, view = w->h - 2 * pad, range = md->content_height - view;
        if (range > 0) {
            /* Dragging past the edge of the view scrolls the text the way the selection grows. */
            if (cy < top)
                md->scroll_y -= top - cy;
            else if (cy > top + view)
                md->scroll_y += cy - (top + view);
            md->scroll_y = (float)_kgui_clamp(md->scroll_y, 0, range);
        }
        md->sel_end = ops->offset_at(w, md, h.style, h.sx, h.sy, cx, cy);
        break;
    }
    case K_GUI_KIND_SYNTAXVIEW: {
        K_GUI_SYNTAXVIEW_DATA *view = (K_GUI_SYNTAXVIEW_DATA *)w->data;
        const K_GUI_SYNTAXVIEW_OPS *ops = _syntaxview_ops();
        if (view->selecting && h.font && view->text && ops && ops->offset_at)
            view->sel_end = ops->offset_at(view, h.font, cx, cy, h.sx, h.sy, pad);
        break;
    }
    case K_GUI_KIND_LABEL: {
        K_GUI_LABEL_DATA *label = (K_GUI_LABEL_DATA *)w->data;
        if (!label->selecting || !h.font)
            break;
        const int offset = _label_offset(h, cx, cy);
        if (offset >= 0)
            label->sel_end = offset;
        break;
    }
    case K_GUI_KIND_TEXTAREA: {
        K_GUI_TEXTAREA_DATA *area = (K_GUI_TEXTAREA_DATA *)w->data;
        const K_GUI_TEXTAREA_OPS *ops = _textarea_ops();
        if (!h.font || !ops || !ops->offset_at)
            break;
        const size_t offset = _textarea_offset(h, cx, cy);
        area->cursor_pos = offset;
        area->sel_end = offset;
        area->last_input_time = k_gui_clock_now();
        break;
    }
    default:
        break;
    }
}

} // namespace

/* ---- the widget half of the window pass ---- */

void _event_widget_pass(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st, int window_id)
{
    st->hit_widget = -1;
    st->hit_takes_press = 0;
    K_GUI_WINDOW *win = k_gui_get_window(ctx, window_id);
    if (!win)
        return;
    K_GUI_WIDGET *w = _widget_hit(ctx, win, st->cx, st->cy);
    if (!w)
        return;
    const int id = w->id;
    st->hit_widget = id;
    w->state |= K_GUI_STATE_HOVER;
    Hit h = _hit(ctx, st, win, w);

    if (w->kind == K_GUI_KIND_CUSTOM) {
        int result = 0;
        if (st->left_press || st->right_press)
            result = _custom_mouse_event(ctx, w, K_GUI_CUSTOM_PRESS, st->left_press ? 1 : 2, st->cx - h.sx,
                                         st->cy - h.sy, 0);
        else if (st->type == ALLEGRO_EVENT_MOUSE_AXES && !ctx->button_down &&
                 (st->event->mouse.dx != 0 || st->event->mouse.dy != 0))
            _custom_mouse_event(ctx, w, K_GUI_CUSTOM_MOVE, 0, st->cx - h.sx, st->cy - h.sy, 0);
        if (result)
            st->consumed = 1;
        /* The callback may have moved, raised or closed the window. */
        win = k_gui_get_window(ctx, window_id);
        w = k_gui_get_widget(ctx, id);
        if (!win || !w || !(win->state & K_GUI_WSTATE_OPEN))
            return;
        h = _hit(ctx, st, win, w);
    }
    if (id != ctx->captured_widget) {
        w->vscroll.hover = _scrollbar_rect_hit(&w->vscroll, st->cx, st->cy);
        w->hscroll.hover = _scrollbar_rect_hit(&w->hscroll, st->cx, st->cy);
    }
    if (w->kind == K_GUI_KIND_LISTBOX && w->data) {
        /* The row under the pointer counted with the row height the list is drawn and pressed with. */
        K_GUI_LISTBOX_DATA *list = (K_GUI_LISTBOX_DATA *)w->data;
        const float item_h = _event_item_h(list->item_height, h.line_h, ctx->style.item_height_pad);
        const int row = list->scroll_row + (int)((st->cy - h.sy) / item_h);
        list->hover_index = row >= 0 && (size_t)row < list->item_count ? row : -1;
    }

    if (st->left_press) {
        w->state |= K_GUI_STATE_ACTIVE;
        if (_takes_focus_by_press(w)) {
            w->state |= K_GUI_STATE_FOCUSED;
            ctx->focused_widget = id;
        }
        _press_rules(h);
        w = k_gui_get_widget(ctx, id);
    } else if (st->right_press && w->kind == K_GUI_KIND_DATAGRID && w->data) {
        _right_press_datagrid(h);
        w = k_gui_get_widget(ctx, id);
    }
    st->hit_takes_press = _widget_takes_press(w);
}

/* ---- pressed widgets follow the held button ---- */

void _event_widget_drag(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st)
{
    for (const Pressed &p : _pressed_widgets(ctx, 1)) {
        K_GUI_WINDOW *win = k_gui_get_window(ctx, p.window_id);
        K_GUI_WIDGET *w = k_gui_get_widget(ctx, p.widget_id);
        if (!win || !w || !w->data || !(win->state & K_GUI_WSTATE_OPEN) || !(w->state & K_GUI_STATE_ACTIVE) ||
            !_window_holds_widget(win, w->id))
            continue;
        _drag_rules(_hit(ctx, st, win, w));
    }
}

/* ---- the click at the release ---- */

void _event_widget_click(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st)
{
    int button_id = -1, checkbox_id = -1, link_id = -1;
    /* Only a press that could have selected text publishes the selection: a click elsewhere must not take the
     * primary selection back from the program that holds it now. */
    int selecting = 0;
    char *link = NULL;
    for (const Pressed &p : _pressed_widgets(ctx, 0)) {
        K_GUI_WINDOW *win = k_gui_get_window(ctx, p.window_id);
        K_GUI_WIDGET *w = k_gui_get_widget(ctx, p.widget_id);
        if (!win || !w || !(w->state & K_GUI_STATE_ACTIVE))
            continue;
        if (w->kind == K_GUI_KIND_TEXTAREA || w->kind == K_GUI_KIND_LABEL || w->kind == K_GUI_KIND_SYNTAXVIEW ||
            w->kind == K_GUI_KIND_MARKDOWNVIEW)
            selecting = 1;
        float ox = 0, oy = 0;
        _event_client_origin(win, &ox, &oy);
        const float sx = ox + w->x, sy = oy + w->y;
        /* Only a widget the user can see takes a click: a window closed or minimised, or a widget hidden or
         * disabled, while the button was held gets none. */
        const int shown = (win->state & K_GUI_WSTATE_OPEN) && !(win->state & K_GUI_WSTATE_MINIMIZED) && w->visible &&
                          w->enabled;
        const int inside = shown && _point_in_rect(st->cx, st->cy, sx, sy, w->w, w->h);
        switch (w->kind) {
        case K_GUI_KIND_BUTTON: {
            K_GUI_BUTTON_DATA *b = (K_GUI_BUTTON_DATA *)w->data;
            if (b && inside) {
                if (b->toggle)
                    b->toggled = !b->toggled;
                if (button_id < 0 && b->on_click)
                    button_id = w->id;
            }
            break;
        }
        case K_GUI_KIND_CHECKBOX: {
            K_GUI_CHECKBOX_DATA *c = (K_GUI_CHECKBOX_DATA *)w->data;
            if (c && inside) {
                c->checked = !c->checked;
                if (checkbox_id < 0 && c->on_change)
                    checkbox_id = w->id;
            }
            break;
        }
        case K_GUI_KIND_LABEL:
            if (w->data)
                ((K_GUI_LABEL_DATA *)w->data)->selecting = 0;
            break;
        case K_GUI_KIND_SYNTAXVIEW:
            if (w->data)
                ((K_GUI_SYNTAXVIEW_DATA *)w->data)->selecting = 0;
            break;
        case K_GUI_KIND_MARKDOWNVIEW: {
            K_GUI_MARKDOWNVIEW_DATA *md = (K_GUI_MARKDOWNVIEW_DATA *)w->data;
            if (!md)
                break;
            md->selecting = 0;
            if (md->pending_link && md->sel_anchor == md->sel_end && md->on_link && !link) {
                link = md->pending_link;
                link_id = w->id;
            } else {
                free(md->pending_link);
            }
            md->pending_link = NULL;
            break;
        }
        case K_GUI_KIND_CUSTOM:
            _custom_mouse_event(ctx, w, K_GUI_CUSTOM_RELEASE, 1, st->cx - sx, st->cy - sy, 0);
            w = k_gui_get_widget(ctx, p.widget_id);
            break;
        default:
            break;
        }
        if (w)
            w->state &= ~K_GUI_STATE_ACTIVE;
    }
    /* The callbacks run after the pass, so none of them can change what the pass still had to visit. */
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, button_id);
    if (w && w->data) {
        const K_GUI_BUTTON_DATA *b = (const K_GUI_BUTTON_DATA *)w->data;
        if (b->on_click)
            b->on_click(button_id, b->user_data);
    }
    w = k_gui_get_widget(ctx, checkbox_id);
    if (w && w->data) {
        const K_GUI_CHECKBOX_DATA *c = (const K_GUI_CHECKBOX_DATA *)w->data;
        if (c->on_change)
            c->on_change(checkbox_id, c->checked, c->user_data);
    }
    w = k_gui_get_widget(ctx, link_id);
    if (link && w && w->data) {
        const K_GUI_MARKDOWNVIEW_DATA *md = (const K_GUI_MARKDOWNVIEW_DATA *)w->data;
        if (md->on_link)
            md->on_link(link_id, link, md->link_user_data);
    }
    free(link);
    if (selecting)
        _event_publish_primary(ctx);
}

void _event_cancel_presses(K_GUI_CTX *ctx)
{
    std::vector<Pressed> pressed;
    list_foreach(wnode, ctx->windows)
    {
        K_GUI_WINDOW *win = (K_GUI_WINDOW *)wnode->ptr;
        list_foreach(node, win->widgets)
        {
            K_GUI_WIDGET *w = (K_GUI_WIDGET *)node->ptr;
            if (!w->data)
                continue;
            if (w->kind == K_GUI_KIND_LABEL)
                ((K_GUI_LABEL_DATA *)w->data)->selecting = 0;
            else if (w->kind == K_GUI_KIND_SYNTAXVIEW)
                ((K_GUI_SYNTAXVIEW_DATA *)w->data)->selecting = 0;
            else if (w->kind == K_GUI_KIND_MARKDOWNVIEW) {
                K_GUI_MARKDOWNVIEW_DATA *md = (K_GUI_MARKDOWNVIEW_DATA *)w->data;
                md->selecting = 0;
                free(md->pending_link);
                md->pending_link = NULL;
            }
            if (w->state & K_GUI_STATE_ACTIVE)
                pressed.push_back({win->id, w->id});
        }
    }
    float cx = 0, cy = 0;
    _event_map_point(ctx, (float)ctx->mouse_x, (float)ctx->mouse_y, NULL, NULL, &cx, &cy);
    for (const Pressed &p : pressed) {
        K_GUI_WIDGET *w = k_gui_get_widget(ctx, p.widget_id);
        if (!w)
            continue;
        w->state &= ~K_GUI_STATE_ACTIVE;
        K_GUI_WINDOW *win = k_gui_get_window(ctx, p.window_id);
        if (w->kind == K_GUI_KIND_CUSTOM && win) {
            /* A custom widget that followed the press hears that it ended, where the pointer was last seen. */
            float ox = 0, oy = 0;
            _event_client_origin(win, &ox, &oy);
            _custom_mouse_event(ctx, w, K_GUI_CUSTOM_RELEASE, 1, cx - (ox + w->x), cy - (oy + w->y), 0);
        }
    }
}

/* ---- values from the pointer and custom widgets' events ---- */

void _slider_value_from_pointer(K_GUI_WIDGET *widget, float px, float py, float ox, float oy,
                                const K_GUI_STYLE *style)
{
    const K_GUI_SLIDER_OPS *ops = _slider_ops();
    if (!widget || !widget->data || !style || widget->w <= 0 || widget->h <= 0 || !ops || !ops->track)
        return;
    K_GUI_SLIDER_DATA *slider = (K_GUI_SLIDER_DATA *)widget->data;
    float start = 0, length = 0;
    ops->track(widget, style, &start, &length);
    if (length <= 0)
        return;
    double t = slider->vertical ? 1.0 - (py - (widget->y + oy) - start) / length
                                : (px - (widget->x + ox) - start) / length;
    t = _kgui_clamp(t, 0, 1);
    if (_event_slider_store(slider, slider->min + (slider->max - slider->min) * t) && slider->on_change)
        slider->on_change(widget->id, slider->value, slider->user_data);
}

void _scrollbar_value_from_thumb(K_GUI_WIDGET *widget, float px, float py, float ox, float oy,
                                 const K_GUI_STYLE *style)
{
    if (!widget || !widget->data || !style)
        return;
    K_GUI_SCROLLBAR_DATA *sb = (K_GUI_SCROLLBAR_DATA *)widget->data;
    double ratio = sb->content_size > 0 ? sb->view_size / sb->content_size : 1;
    if (ratio > 1)
        ratio = 1;
    double range = sb->content_size - sb->view_size;
    if (range < 0)
        range = 0;
    const int vertical = sb->orientation == 1;
    const double length = vertical ? widget->h : widget->w;
    double thumb = length * ratio;
    if (thumb < style->scrollbar_thumb_min)
        thumb = style->scrollbar_thumb_min;
    if (length - thumb <= 0)
        return;
    const double along = vertical ? py - (widget->y + oy) : px - (widget->x + ox);
    const double t = _kgui_clamp((along - thumb / 2) / (length - thumb), 0, 1);
    sb->position = t * range;
    if (sb->on_change)
        sb->on_change(widget->id, sb->position, sb->user_data);
}

int _custom_mouse_event(K_GUI_CTX *ctx, K_GUI_WIDGET *widget, int type, int button, float x, float y, int wheel)
{
    if (!ctx || !widget || widget->kind != K_GUI_KIND_CUSTOM || !widget->data)
        return 0;
    const K_GUI_CUSTOM_DATA *custom = (const K_GUI_CUSTOM_DATA *)widget->data;
    if (!custom->on_mouse)
        return 0;
    K_GUI_CUSTOM_EVENT event;
    event.type = type;
    event.button = button;
    event.x = x;
    event.y = y;
    event.wheel = wheel;
    event.modifiers = _modifiers_to_keymod(ctx);
    return custom->on_mouse(widget->id, &event, custom->mouse_user_data);
}
