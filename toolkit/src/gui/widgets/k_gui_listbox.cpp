/* The list box: a scrollable column of one-line items with no, single or multiple selection, a hover row, and a
 * vertical and a horizontal scrollbar when the items do not fit. The event dispatcher clicks, keys and scrolls
 * it with the geometry routine here, the one its drawing uses. */
#include <allegro5/allegro_primitives.h>

#include "k_gui_event_stages.h"
#include "k_gui_listitems.h"

namespace {

// Returns the list's data record for the id; NULL means the id is not a listbox, and every
// accessor below returns early on it.
K_GUI_LISTBOX_DATA *_listbox_data(K_GUI_CTX *ctx, int id)
{
    return _kind_record<K_GUI_LISTBOX_DATA>(ctx, id, K_GUI_KIND_LISTBOX);
}

// The widget's own font wins; without one the context default is used, matching the font the list
// is drawn with.
ALLEGRO_FONT *_listbox_font(K_GUI_CTX *ctx, int id)
{
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    return w && w->font ? w->font : ctx->default_font;
}

/* The widest item text. Only the items appended since the last call are measured (a list that grows by a few
 * rows a frame costs those rows, not the whole list); another font, or an item removed, measures all again. */
float _listbox_widest(const K_GUI_LISTBOX_DATA *list, ALLEGRO_FONT *font)
{
    // The measurement cache is kept in the list record itself, so a const list still updates it.
    K_GUI_LISTBOX_DATA *cache = const_cast<K_GUI_LISTBOX_DATA *>(list);
    const int line_h = al_get_font_line_height(font);
    // Start over when the font pointer or its line height changed, or when fewer items exist than
    // were measured, since a removed item may have been the widest.
    if (cache->widest_font != font || cache->widest_line_h != line_h || cache->widest_count > list->item_count) {
        cache->widest_w = 0;
        cache->widest_count = 0;
        cache->widest_font = font;
        cache->widest_line_h = line_h;
    }
    // Example: 10 items measured, now 13, so only items 10 to 12 are measured and compared with
    // the cached width.
    if (cache->widest_count < list->item_count) {
        const float added = _listitems_widest(list->items + cache->widest_count,
                                              list->item_count - cache->widest_count, font);
        if (added > cache->widest_w)
            cache->widest_w = added;
        cache->widest_count = list->item_count;
    }
    return cache->widest_w;
}

/* The next measure starts again from the first item. */
void _listbox_forget_widest(K_GUI_LISTBOX_DATA *list)
{
    list->widest_w = 0;
    list->widest_count = 0;
}

} // namespace

/* ---- geometry shared with the event dispatcher ---- */

void _listbox_geometry(const K_GUI_WIDGET *widget, ALLEGRO_FONT *font, const K_GUI_STYLE *style, float *content_w,
                       float *view_w, int *need_hbar, int *visible_rows)
{
    // A NULL widget or data reports zero content, a zero or full view width, no horizontal bar and
    // no rows.
    const K_GUI_LISTBOX_DATA *list = widget ? (const K_GUI_LISTBOX_DATA *)widget->data : NULL;
    float content = 0, view = widget ? widget->w : 0;
    int need_h = 0, rows = 0;
    if (list) {
        const float row_h = _list_row_height(list->item_height, font, style);
        const float sb = style->scrollbar_size;
        const size_t count = list->item_count;
        // An empty list or a missing font keeps content at 0, so no horizontal bar can be needed.
        if (count && font)
            content = _listbox_widest(list, font) + 2 * style->item_text_padding;
        // Rows that fit the full height; a vertical bar is needed only when fewer rows fit than
        // there are items.
        rows = (int)(widget->h / row_h);
        const int need_v = rows >= 0 && (size_t)rows < count;
        view = need_v ? widget->w - sb : widget->w;
        // The content must be more than one pixel wider than the view. Example: w=200, h=100, row
        // 20, bar 10, 4 items, content 250: 5 rows fit, no vertical bar, 250 > 201 needs the
        // horizontal bar.
        need_h = content > view + 1;
        if (need_h) {
            // Continuing the example: (100-10)/20 gives 4 rows, still enough for 4 items; with 5
            // items the vertical bar appears, the view becomes 190 and 250 > 191 keeps the bar.
            rows = (int)((widget->h - sb) / row_h);
            /* The horizontal bar takes a row away; when that makes the vertical bar appear, the view narrows and
             * the horizontal test is made again. */
            if (!need_v && rows >= 0 && (size_t)rows < count) {
                view -= sb;
                need_h = content > view + 1;
            }
        }
        // A widget shorter than one bar makes the row count negative; it is reported as 0.
        if (rows < 0)
            rows = 0;
    }
    if (content_w)
        *content_w = content;
    if (view_w)
        *view_w = view;
    if (need_hbar)
        *need_hbar = need_h;
    if (visible_rows)
        *visible_rows = rows;
}

void _listbox_clamp_scroll_x(K_GUI_WIDGET *widget, float content_w, float view_w)
{
    if (!widget || !widget->data)
        return;
    K_GUI_LISTBOX_DATA *list = (K_GUI_LISTBOX_DATA *)widget->data;
    // Example: content 250, view 190 gives a largest offset of 60; content narrower than the view
    // allows only 0.
    const float max_x = content_w - view_w > 0 ? content_w - view_w : 0;
    if (list->scroll_x > max_x)
        list->scroll_x = max_x;
    if (list->scroll_x < 0)
        list->scroll_x = 0;
}

/* ---- drawing ---- */

void _draw_listbox(K_GUI_WIDGET *widget, float ox, float oy, ALLEGRO_FONT *font, float label_limit,
                   const K_GUI_STYLE *style)
{
    (void)label_limit;
    // Only the list data is needed here; label_limit plays no part in a list box.
    K_GUI_LISTBOX_DATA *list = (K_GUI_LISTBOX_DATA *)widget->data;
    if (!list)
        return;
    ALLEGRO_FONT *f = widget->font ? widget->font : font;
    const K_GUI_THEME *theme = k_gui_widget_theme(widget);
    const float x = ox + widget->x, y = oy + widget->y, w = widget->w, h = widget->h;
    // The background bitmap is stretched over the whole widget; without one the theme's normal
    // background is filled.
    if (list->bg_bitmap)
        _draw_bitmap_scaled(list->bg_bitmap, x, y, w, h);
    else
        _fill_rect(x, y, x + w, y + h, theme->bg_normal);

    // Both bar rectangles are zeroed each frame, so a bar that is not drawn this frame leaves no
    // hit area behind.
    memset(&widget->vscroll, 0, sizeof(widget->vscroll));
    memset(&widget->hscroll, 0, sizeof(widget->hscroll));
    if (f) {
        const float row_h = _list_row_height(list->item_height, f, style);
        // The computed row height is stored back so the press, hover and scroll code measure rows
        // the same way as this drawing.
        list->item_height = row_h;
        float content_w = 0, view_w = w;
        int need_h = 0, rows = 0;
        _listbox_geometry(widget, f, style, &content_w, &view_w, &need_h, &rows);
        _listbox_clamp_scroll_x(widget, content_w, view_w);
        const float sb = style->scrollbar_size;
        const float inner_h = need_h ? h - sb : h;
        const int count = (int)list->item_count;
        // Example: 10 items, 4 visible rows gives a first row of at most 6, so the last page stays
        // full.
        const int max_first = count - rows > 0 ? count - rows : 0;
        if (list->scroll_row > max_first)
            list->scroll_row = max_first;
        if (list->scroll_row < 0)
            list->scroll_row = 0;
        const int need_v = rows < count;
        // Rows stop short of the vertical bar when it is shown.
        const float row_w = need_v ? w - sb : w;
        const float inset = style->item_selection_inset;

        // Row backgrounds are drawn first, in their own pass, so the text pass below can batch its
        // glyphs.
        for (int i = 0; i < rows && list->scroll_row + i < count; i++) {
            const K_GUI_LISTITEM *item = &list->items[list->scroll_row + i];
            const float top = y + (float)i * row_h;
            // Precedence: selected (bitmap, else active colour), then hover, then the item bitmap;
            // a plain row with no item bitmap shows the widget background.
            if (item->selected && list->selected_bitmap)
                _draw_bitmap_scaled(list->selected_bitmap, x + inset, top, row_w - 2 * inset, row_h);
            else if (item->selected)
                al_draw_filled_rectangle(x + inset, top, x + row_w - inset, top + row_h, theme->bg_active);
            else if (list->hover_index == list->scroll_row + i)
                al_draw_filled_rectangle(x + inset, top, x + row_w - inset, top + row_h, theme->bg_hover);
            else if (list->item_bitmap)
                _draw_bitmap_scaled(list->item_bitmap, x + inset, top, row_w - 2 * inset, row_h);
        }

        const float pad = style->item_text_padding;
        const float line_h = (float)al_get_font_line_height(f);
        int cx, cy, cw, ch;
        // The current clip is saved so it can be restored after the text is clipped to the rows.
        al_get_clipping_rectangle(&cx, &cy, &cw, &ch);
        // Only scrolled text can run past the row area into the bars, so the clip is narrowed just
        // then.
        if (need_h)
            _clip_to_rect((int)x, (int)y, (int)row_w, (int)inner_h);
        // Held drawing batches the text bitmaps until it is released below.
        al_hold_bitmap_drawing(true);
        std::string row;
        for (int i = 0; i < rows && list->scroll_row + i < count; i++) {
            const K_GUI_LISTITEM *item = &list->items[list->scroll_row + i];
            const float ty = y + (float)i * row_h + (row_h - line_h) / 2;
            const ALLEGRO_COLOR color = item->selected ? theme->text_active : theme->text_normal;
            // With a horizontal bar the whole text is drawn shifted left by scroll_x; without one
            // it is cut to the row width minus padding with an ellipsis.
            if (need_h)
                _draw_text(f, color, x + pad - list->scroll_x, ty, 0, _kgui_row_text(f, item->text, &row));
            else
                _draw_text_ellipsis(f, color, x + pad, ty, row_w - 2 * pad, item->text);
        }
        al_hold_bitmap_drawing(false);
        al_set_clipping_rectangle(cx, cy, cw, ch);

        // The bar drawers fill the widget's vscroll and hscroll rectangles that the dispatcher
        // hit-tests.
        if (need_v)
            _draw_list_vscrollbar(x, y, w, inner_h, count, rows, list->scroll_row, &widget->vscroll, style, theme);
        if (need_h)
            _draw_list_hscrollbar(x, y + h - sb, view_w, content_w, list->scroll_x, &widget->hscroll, style, theme);
    }
    // The border goes on last, inset by half its thickness so the stroke stays inside the widget.
    // Example: t=2 draws from x+1 to x+w-1.
    if (theme->border_thickness > 0) {
        const float t = theme->border_thickness;
        _outline_rect(x + t / 2, y + t / 2, x + w - t / 2, y + h - t / 2, theme->border_normal, t);
    }
}

/* ---- the pointer ---- */

namespace {

/* A press on a bar moves its thumb there and drags it; on a row it selects the row as the list's mode says. */
void _listbox_press(const K_GUI_POINTER_AT *at)
{
    K_GUI_LISTBOX_DATA *list = (K_GUI_LISTBOX_DATA *)at->w->data;
    float content_w, view_w;
    int need_h, visible;
    // Press handling needs the same geometry the last draw used; without it the press is ignored.
    if (!_kind_geometry(at, &content_w, &view_w, &need_h, &visible))
        return;
    const float sb = at->style->scrollbar_size, cx = at->cx, cy = at->cy;
    const float item_h = _event_item_h(list->item_height, at->line_h, at->style->item_height_pad);
    const float view_h = at->w->h - (need_h ? sb : 0);
    const int count = (int)list->item_count;
    const int need_v = visible < count;
    // The first row is clamped here too, since items may have been removed after the last draw.
    int max_first = count - visible;
    if (max_first < 0)
        max_first = 0;
    if (list->scroll_row > max_first)
        list->scroll_row = max_first;
    if (list->scroll_row < 0)
        list->scroll_row = 0;
    // A press below the row area lands on the horizontal bar.
    if (need_h && cy > at->sy + view_h) {
        list->scroll_x = _thumb_scroll_offset(cx, at->sx, view_w, view_w, content_w, at->style->scrollbar_thumb_min);
        _kind_clamp_scroll_x(at, content_w, view_w);
        // Marks the drag as horizontal; a press on the vertical bar leaves this flag unset.
        list->hscroll_drag = 1;
        at->ctx->captured_widget = at->w->id;
        return;
    }
    // A press in the right strip, as wide as the bar, lands on the vertical bar.
    if (need_v && cx > at->sx + at->w->w - sb) {
        list->scroll_row = _thumb_scroll_index(cy, at->sy, view_h, visible, count, at->style->scrollbar_thumb_min);
        at->ctx->captured_widget = at->w->id;
        return;
    }
    // The pressed row counts from the first visible row. Example: first row 6, item height 20,
    // pointer 45 pixels down gives row 8.
    const int row = list->scroll_row + (int)((cy - at->sy) / item_h);
    if (row < 0 || row >= count || list->select_mode == K_GUI_LISTBOX_SELECT_NONE)
        return;
    int selected = 1;
    // Single mode clears every item before selecting one, so at most one stays selected, and the
    // callback is told 1.
    if (list->select_mode == K_GUI_LISTBOX_SELECT_SINGLE) {
        for (int i = 0; i < count; i++)
            list->items[i].selected = 0;
        list->items[row].selected = 1;
    } else if (list->select_mode == K_GUI_LISTBOX_SELECT_MULTIPLE) {
        // Multiple mode toggles the row, and the callback gets its new state.
        list->items[row].selected = !list->items[row].selected;
        selected = list->items[row].selected;
    } else {
        // Any other mode leaves the items untouched and calls nothing.
        return;
    }
    if (list->on_select)
        list->on_select(at->w->id, row, selected, list->user_data);
}

void _listbox_hover(K_GUI_WIDGET *widget, const K_GUI_POINTER_AT *at)
{
    K_GUI_LISTBOX_DATA *list = (K_GUI_LISTBOX_DATA *)widget->data;
    if (!list)
        return;
    // A NULL position means the pointer is not over the list, so no row is hovered.
    if (!at) {
        list->hover_index = -1;
        return;
    }
    /* The row under the pointer counted with the row height the list is drawn and pressed with. */
    const float item_h = _event_item_h(list->item_height, at->line_h, at->style->item_height_pad);
    const int row = list->scroll_row + (int)((at->cy - at->sy) / item_h);
    // Rows past the end, in the empty space under short lists, count as no hover.
    list->hover_index = row >= 0 && (size_t)row < list->item_count ? row : -1;
}

int _listbox_wheel(const K_GUI_POINTER_AT *at, int d, int dw)
{
    K_GUI_LISTBOX_DATA *list = (K_GUI_LISTBOX_DATA *)at->w->data;
    // A record without data reports the wheel as not handled.
    return list && _event_wheel_list(at, d, dw, &list->scroll_row, (int)list->item_count, &list->scroll_x);
}

} // namespace

// Registers this list box's drawing, geometry, scroll clamp and pointer handlers under the listbox
// kind for the event dispatcher.
const K_GUI_KIND_ENTRY _k_gui_kind_listbox = {
    .kind = K_GUI_KIND_LISTBOX,
    .name = "listbox",
    .draw = _draw_listbox,
    .geometry = _listbox_geometry,
    .clamp_scroll_x = _listbox_clamp_scroll_x,
    .pointer =
        {
            .press = _listbox_press,
            .hover = _listbox_hover,
            .wheel = _listbox_wheel,
        },
};

/* ---- constructor and accessors ---- */

int k_gui_add_listbox(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h, int select_mode,
                      K_GUI_LIST_SELECT_CB on_select, void *user_data)
{
    k_assert(ctx, return -1);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, window_id);
    k_assert(win, return -1);
    K_GUI_WIDGET *wgt = _new_widget(ctx, K_GUI_KIND_LISTBOX, x, y, w, h);
    k_assert(wgt, return -1);
    K_GUI_LISTBOX_DATA *ld = NULL;
    Malloc(ld, K_GUI_LISTBOX_DATA, 1);
    // On allocation failure the new widget is freed before returning -1.
    k_assert(ld, _free_widget(wgt); return -1);
    ld->select_mode = select_mode;
    // A starting row height; each draw replaces it with the computed height.
    ld->item_height = ctx->style.listbox_default_item_height;
    // -1 means no row is hovered.
    ld->hover_index = -1;
    ld->on_select = on_select;
    ld->user_data = user_data;
    // Returns what _widget_attach returns for the attached widget.
    return _widget_attach(ctx, win, wgt, ld);
}

int k_gui_listbox_add_item(K_GUI_CTX *ctx, int id, const char *text)
{
    K_GUI_LISTBOX_DATA *list = _listbox_data(ctx, id);
    if (!list)
        return -1;
    // A negative index means the item was not added, and no frame is requested.
    const int index = _listitems_add(&list->items, &list->item_count, &list->item_capacity, text);
    if (index >= 0)
        _kgui_need_frame(ctx);
    return index;
}

int k_gui_listbox_remove_item(K_GUI_CTX *ctx, int id, int index)
{
    K_GUI_LISTBOX_DATA *list = _listbox_data(ctx, id);
    if (!list || _listitems_remove(list->items, &list->item_count, index) != 0)
        return -1;
    // The first visible row is pulled back to the last item when removal leaves it past the end.
    if (list->item_count == 0)
        list->scroll_row = 0;
    else if (list->scroll_row > 0 && (size_t)list->scroll_row >= list->item_count)
        list->scroll_row = (int)list->item_count - 1;
    if (list->hover_index >= (int)list->item_count)
        list->hover_index = -1;
    // The removed item may have been the widest, so the next measure covers every item.
    _listbox_forget_widest(list);
    _kgui_need_frame(ctx);
    return 0;
}

void k_gui_listbox_clear(K_GUI_CTX *ctx, int id)
{
    K_GUI_LISTBOX_DATA *list = _listbox_data(ctx, id);
    if (!list)
        return;
    // Only the count is reset; the item array and its capacity are kept for reuse.
    list->item_count = 0;
    list->scroll_row = 0;
    list->scroll_x = 0;
    list->hscroll_drag = 0;
    list->hover_index = -1;
    _listbox_forget_widest(list);
    _kgui_need_frame(ctx);
}

int k_gui_listbox_get_count(K_GUI_CTX *ctx, int id)
{
    K_GUI_LISTBOX_DATA *list = _listbox_data(ctx, id);
    return list ? (int)list->item_count : 0;
}

const char *k_gui_listbox_get_item_text(K_GUI_CTX *ctx, int id, int index)
{
    K_GUI_LISTBOX_DATA *list = _listbox_data(ctx, id);
    // An unknown id or an out-of-range index gives an empty string, never NULL.
    if (!list || index < 0 || (size_t)index >= list->item_count)
        return "";
    return list->items[index].text;
}

int k_gui_listbox_get_selected(K_GUI_CTX *ctx, int id)
{
    K_GUI_LISTBOX_DATA *list = _listbox_data(ctx, id);
    // Returns the lowest selected index, which in multiple mode is only the first of several.
    for (size_t i = 0; list && i < list->item_count; i++) {
        if (list->items[i].selected)
            return (int)i;
    }
    return -1;
}

int k_gui_listbox_is_selected(K_GUI_CTX *ctx, int id, int index)
{
    K_GUI_LISTBOX_DATA *list = _listbox_data(ctx, id);
    if (!list || index < 0 || (size_t)index >= list->item_count)
        return 0;
    return list->items[index].selected;
}

void k_gui_listbox_set_selected(K_GUI_CTX *ctx, int id, int index, int selected)
{
    K_GUI_LISTBOX_DATA *list = _listbox_data(ctx, id);
    if (!list || index < 0 || (size_t)index >= list->item_count)
        return;
    // In single mode, selecting one item first clears all others; clearing an item leaves the rest
    // as they are.
    if (list->select_mode == K_GUI_LISTBOX_SELECT_SINGLE && selected) {
        for (size_t i = 0; i < list->item_count; i++)
            if (i != (size_t)index)
                _kgui_set(ctx, list->items[i].selected, 0);
    }
    _kgui_set(ctx, list->items[index].selected, selected != 0);
}

int k_gui_listbox_get_scroll(K_GUI_CTX *ctx, int id)
{
    K_GUI_LISTBOX_DATA *list = _listbox_data(ctx, id);
    return list ? list->scroll_row : 0;
}

int k_gui_listbox_set_scroll(K_GUI_CTX *ctx, int id, int row)
{
    K_GUI_LISTBOX_DATA *list = _listbox_data(ctx, id);
    if (!list)
        return 0;
    const K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    // Uses the row height from the last draw and the full widget height. Example: h=100, height 20
    // gives 5 rows; with 12 items row 9 is clamped to 7 and -3 to 0.
    const int rows = list->item_height > 0 ? (int)(w->h / list->item_height) : 0;
    const int max_first = (int)list->item_count - rows > 0 ? (int)list->item_count - rows : 0;
    _kgui_set(ctx, list->scroll_row, row < 0 ? 0 : (row > max_first ? max_first : row));
    return rows;
}

float k_gui_listbox_get_content_width(K_GUI_CTX *ctx, int id)
{
    K_GUI_LISTBOX_DATA *list = _listbox_data(ctx, id);
    // An empty list, or one with no font, has no content width.
    if (!list || !list->item_count)
        return 0;
    ALLEGRO_FONT *font = _listbox_font(ctx, id);
    if (!font)
        return 0;
    // Same formula as the geometry's content width, so callers can size the list to its widest
    // item.
    return _listbox_widest(list, font) + 2 * ctx->style.item_text_padding;
}

float k_gui_listbox_get_scroll_x(K_GUI_CTX *ctx, int id)
{
    K_GUI_LISTBOX_DATA *list = _listbox_data(ctx, id);
    return list ? list->scroll_x : 0;
}

void k_gui_listbox_set_scroll_x(K_GUI_CTX *ctx, int id, float x)
{
    K_GUI_LISTBOX_DATA *list = _listbox_data(ctx, id);
    if (!list)
        return;
    // Only negative offsets are clamped here; the upper limit is applied at the next draw.
    _kgui_set(ctx, list->scroll_x, x > 0 ? x : 0);
}

void k_gui_listbox_set_bitmaps(K_GUI_CTX *ctx, int id, ALLEGRO_BITMAP *background, ALLEGRO_BITMAP *item,
                               ALLEGRO_BITMAP *selected)
{
    K_GUI_LISTBOX_DATA *list = _listbox_data(ctx, id);
    if (!list) {
        k_log(WARNING, "k_gui_listbox_set_bitmaps: widget %d is not a listbox", id);
        return;
    }
    // The pointers are stored, not copied, so the bitmaps must stay alive while the list draws
    // them; NULL entries fall back to theme colours.
    list->bg_bitmap = background;
    list->item_bitmap = item;
    list->selected_bitmap = selected;
    _kgui_need_frame(ctx);
}
