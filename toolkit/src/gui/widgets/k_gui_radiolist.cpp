/* The radio list: a scrollable column of one-line choices, each with a circle, at most one chosen (the record's
 * selected_index; the items' own flags are not used). The event dispatcher presses and scrolls it. */
#include <allegro5/allegro_primitives.h>

#include "k_gui_event_stages.h"
#include "k_gui_listitems.h"

namespace {

K_GUI_RADIOLIST_DATA *_radiolist_data(K_GUI_CTX *ctx, int id)
{
    return _kind_record<K_GUI_RADIOLIST_DATA>(ctx, id, K_GUI_KIND_RADIOLIST);
}

} // namespace

void _draw_radiolist(K_GUI_WIDGET *widget, float ox, float oy, ALLEGRO_FONT *font, float label_limit,
                     const K_GUI_STYLE *style)
{
    (void)label_limit;
    K_GUI_RADIOLIST_DATA *radio = (K_GUI_RADIOLIST_DATA *)widget->data;
    if (!radio)
        return;
    const K_GUI_THEME *theme = k_gui_widget_theme(widget);
    const float x = ox + widget->x, y = oy + widget->y, w = widget->w, h = widget->h;
    const int hovered = (widget->state & K_GUI_STATE_HOVER) != 0;
    if (radio->bg_bitmap)
        _draw_bitmap_scaled(radio->bg_bitmap, x, y, w, h);
    else
        _fill_rect(x, y, x + w, y + h, hovered ? theme->bg_hover : theme->bg_normal);
    if (theme->border_thickness > 0) {
        const float t = theme->border_thickness;
        _outline_rect(x + t / 2, y + t / 2, x + w - t / 2, y + h - t / 2,
                          hovered ? theme->border_hover : theme->border_normal, t);
    }
    // The scrollbar geometry is cleared on each draw before the font check. It therefore stays
    // zeroed when no font is available or when every item fits. It is handed to
    // _draw_list_vscrollbar only when there are fewer rows than items.
    memset(&widget->vscroll, 0, sizeof(widget->vscroll));
    ALLEGRO_FONT *f = widget->font ? widget->font : font;
    if (!f)
        return;
    const float row_h = _list_row_height(radio->item_height, f, style);
    // The circle's radius is half the row height minus the padding on both sides, with
    // style->radio_circle_min_r as the floor. For example, row_h 24 and pad 4 give r = 8.
    float r = (row_h - 2 * style->item_height_pad) / 2;
    if (r < style->radio_circle_min_r)
        r = style->radio_circle_min_r;
    const float gap = style->radio_label_gap;
    // Only whole rows count. A height of 100 with row_h 24 gives 4 rows, and the partial fifth row
    // is never drawn.
    const int rows = (int)(h / row_h) > 0 ? (int)(h / row_h) : 0;
    const int count = (int)radio->item_count;
    // The largest first row leaves a full last page. With 10 items and 4 rows it is 6, and when
    // every item fits it is 0. The draw writes the clamped value back into the record, so a shrunk
    // list or a shorter widget corrects its scroll here.
    const int max_first = count - rows > 0 ? count - rows : 0;
    if (radio->scroll_row > max_first)
        radio->scroll_row = max_first;
    if (radio->scroll_row < 0)
        radio->scroll_row = 0;

    // Rows are drawn in two passes. Bitmaps and circles come first, then every label between the
    // al_hold_bitmap_drawing calls, so Allegro batches the glyph draws.
    const float ring = _stroke_width(style->radio_circle_border_thickness);
    for (int i = 0; i < rows && radio->scroll_row + i < count; i++) {
        const int item = radio->scroll_row + i;
        const float top = y + (float)i * row_h;
        // A selected_index of -1 means nothing is chosen, and it matches no row.
        const int chosen = item == radio->selected_index;
        if (chosen && radio->selected_bitmap)
            _draw_bitmap_scaled(radio->selected_bitmap, x, top, w, row_h);
        else if (radio->item_bitmap)
            _draw_bitmap_scaled(radio->item_bitmap, x, top, w, row_h);
        // The circle sits one gap in from the left edge, and the label starts one gap past the
        // circle's right edge. With gap 6 and r 8, the centre is at x+14 and the label at x+28.
        const float cx = x + gap + r, cy = top + row_h / 2;
        al_draw_circle(cx, cy, r, theme->border_normal, ring);
        if (chosen)
            al_draw_filled_circle(cx, cy, r - style->radio_inner_offset, theme->text_active);
    }
    const float line_h = (float)al_get_font_line_height(f);
    al_hold_bitmap_drawing(true);
    // Each label is centred in its row by (row_h - line_h) / 2.
    for (int i = 0; i < rows && radio->scroll_row + i < count; i++)
        _draw_text(f, theme->text_normal, x + 2 * gap + 2 * r, y + (float)i * row_h + (row_h - line_h) / 2, 0,
                     radio->items[radio->scroll_row + i].text);
    al_hold_bitmap_drawing(false);
    if (rows < count)
        _draw_list_vscrollbar(x, y, w, h, count, rows, radio->scroll_row, &widget->vscroll, style, theme);
}

/* ---- the pointer ---- */

namespace {

/* A press on the bar moves its thumb there and drags it; on a row it chooses the row. */
void _radiolist_press(const K_GUI_POINTER_AT *at)
{
    K_GUI_RADIOLIST_DATA *radio = (K_GUI_RADIOLIST_DATA *)at->w->data;
    // These clamps repeat the ones in the draw. A press that comes before the first draw, or after
    // the list shrank, is then mapped against a valid scroll row.
    const float item_h = _event_item_h(radio->item_height, at->line_h, at->style->item_height_pad);
    const int visible = (int)(at->w->h / item_h), count = (int)radio->item_count;
    int max_first = count - visible;
    if (max_first < 0)
        max_first = 0;
    if (radio->scroll_row > max_first)
        radio->scroll_row = max_first;
    if (radio->scroll_row < 0)
        radio->scroll_row = 0;
    // A press within scrollbar_size of the right edge counts as a press on the bar only when the
    // list overflows. It sets the scroll row from the pointer and records this widget as the
    // context's captured widget.
    if (visible < count && at->cx > at->sx + at->w->w - at->style->scrollbar_size) {
        radio->scroll_row =
            _thumb_scroll_index(at->cy, at->sy, at->w->h, visible, count, at->style->scrollbar_thumb_min);
        at->ctx->captured_widget = at->w->id;
        return;
    }
    // The row is the pointer's depth in whole rows plus the scroll row. With scroll_row 3, item_h
    // 24 and a press 50 px down, the row is 3 + 2 = 5. A press on the empty space below the last
    // item is ignored.
    const int row = radio->scroll_row + (int)((at->cy - at->sy) / item_h);
    if (row < 0 || row >= count)
        return;
    // on_select fires on every press of a row, including a press on the row that is already
    // chosen.
    radio->selected_index = row;
    if (radio->on_select)
        radio->on_select(at->w->id, row, radio->user_data);
}

int _radiolist_wheel(const K_GUI_POINTER_AT *at, int d, int dw)
{
    (void)dw;
    K_GUI_RADIOLIST_DATA *radio = (K_GUI_RADIOLIST_DATA *)at->w->data;
    if (!radio)
        return 0;
    const float item_h = _event_item_h(radio->item_height, at->line_h, at->style->item_height_pad);
    // The limit passed on is the item count minus the whole visible rows, computed in long long.
    // It is negative when every item fits.
    return _event_wheel_rows(&radio->scroll_row, d, (long long)radio->item_count - (long long)(at->w->h / item_h));
}

} // namespace

// The dispatcher reaches the radio list through this table, which gives only draw, press and
// wheel.
const K_GUI_KIND_ENTRY _k_gui_kind_radiolist = {
    .kind = K_GUI_KIND_RADIOLIST,
    .name = "radiolist",
    .draw = _draw_radiolist,
    .pointer =
        {
            .press = _radiolist_press,
            .wheel = _radiolist_wheel,
        },
};

int k_gui_add_radiolist(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h, K_GUI_INDEX_CB on_select,
                        void *user_data)
{
    k_assert(ctx, return -1);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, window_id);
    k_assert(win, return -1);
    K_GUI_WIDGET *wgt = _new_widget(ctx, K_GUI_KIND_RADIOLIST, x, y, w, h);
    k_assert(wgt, return -1);
    K_GUI_RADIOLIST_DATA *rd = NULL;
    Malloc(rd, K_GUI_RADIOLIST_DATA, 1);
    k_assert(rd, _free_widget(wgt); return -1);
    // A new list starts with nothing chosen. Any failure returns -1, and the widget is freed when
    // the record cannot be allocated.
    rd->selected_index = -1;
    rd->item_height = ctx->style.radiolist_default_item_height;
    rd->on_select = on_select;
    rd->user_data = user_data;
    return _widget_attach(ctx, win, wgt, rd);
}

int k_gui_radiolist_add_item(K_GUI_CTX *ctx, int id, const char *text)
{
    K_GUI_RADIOLIST_DATA *radio = _radiolist_data(ctx, id);
    if (!radio)
        return -1;
    const int index = _listitems_add(&radio->items, &radio->item_count, &radio->item_capacity, text);
    // A frame is requested only when the item was actually added.
    if (index >= 0)
        _kgui_need_frame(ctx);
    return index;
}

void k_gui_radiolist_clear(K_GUI_CTX *ctx, int id)
{
    K_GUI_RADIOLIST_DATA *radio = _radiolist_data(ctx, id);
    if (!radio)
        return;
    // Only the count is reset. The items buffer and its capacity are kept and reused by later
    // adds.
    radio->item_count = 0;
    radio->selected_index = -1;
    radio->scroll_row = 0;
    _kgui_need_frame(ctx);
}

int k_gui_radiolist_get_selected(K_GUI_CTX *ctx, int id)
{
    K_GUI_RADIOLIST_DATA *radio = _radiolist_data(ctx, id);
    return radio ? radio->selected_index : -1;
}

void k_gui_radiolist_set_selected(K_GUI_CTX *ctx, int id, int index)
{
    K_GUI_RADIOLIST_DATA *radio = _radiolist_data(ctx, id);
    // The check accepts -1, which clears the choice, or any index below the item count, and
    // ignores anything else. This setter does not call on_select.
    if (!radio || index < -1 || (index >= 0 && (size_t)index >= radio->item_count))
        return;
    _kgui_set(ctx, radio->selected_index, index);
}

void k_gui_radiolist_set_bitmaps(K_GUI_CTX *ctx, int id, ALLEGRO_BITMAP *background, ALLEGRO_BITMAP *item,
                                 ALLEGRO_BITMAP *selected)
{
    K_GUI_RADIOLIST_DATA *radio = _radiolist_data(ctx, id);
    if (!radio) {
        k_log(WARNING, "k_gui_radiolist_set_bitmaps: widget %d is not a radiolist", id);
        return;
    }
    // The bitmaps are stored as pointers. A null track or item bitmap falls back to the theme when
    // drawn.
    radio->bg_bitmap = background;
    radio->item_bitmap = item;
    radio->selected_bitmap = selected;
    _kgui_need_frame(ctx);
}
