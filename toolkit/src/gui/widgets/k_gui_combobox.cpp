/* The combo box: a box showing the chosen item with a down arrow, and a list that opens over all windows (one per
 * context, the context's open_combobox). The event dispatcher opens, scrolls and picks; the box and the open
 * list are drawn here, the list with the width routine the dispatcher hit-tests with. */
#include <allegro5/allegro_primitives.h>

#include "k_gui_event_stages.h"
#include "k_gui_listitems.h"

namespace {

/* The widest a pop-up list gets when neither the style nor the display sets a limit. */
constexpr float K_GUI_POPUP_MAX_W = 4096.0f;

// Returns the combobox record of id, or null when id names no combobox; the accessors below treat
// that null as "do nothing".
K_GUI_COMBOBOX_DATA *_combobox_data(K_GUI_CTX *ctx, int id)
{
    return _kind_record<K_GUI_COMBOBOX_DATA>(ctx, id, K_GUI_KIND_COMBOBOX);
}

} // namespace

// Shifts an index past the removal of item removed. The removed item itself becomes -1, later
// items move down one, and earlier items and -1 stay as they are. For example, with item 2
// removed, 5 becomes 4 and 1 stays 1.
int _index_after_removal(int index, int removed)
{
    if (index == removed)
        return -1;
    return removed < index ? index - 1 : index;
}

// Width of the open list. Without the wide-popup flag or a font it is simply the box's width.
float _combobox_popup_width(K_GUI_CTX *ctx, const K_GUI_COMBOBOX_DATA *combo, ALLEGRO_FONT *font, float widget_w,
                            float popup_x, float padding)
{
    if (!combo || !font || !(combo->flags & K_GUI_COMBOBOX_WIDE_POPUP))
        return widget_w;
    // The widest item plus padding on both sides, but never narrower than the box itself.
    float width = _listitems_widest(combo->items, combo->item_count, font) + 2 * padding;
    if (width < widget_w)
        width = widget_w;
    const float display_w = ctx ? ctx->display_w : 0;
    // The cap is the style's maximum when that is positive, else the display width when known,
    // else the fixed constant.
    float limit = K_GUI_POPUP_MAX_W;
    if (ctx && ctx->style.combobox_max_dropdown_width > 0)
        limit = ctx->style.combobox_max_dropdown_width;
    else if (display_w > 0)
        limit = display_w;
    if (width > limit)
        width = limit;
    // A list that would run past the display's right edge is cut to the room left, but never below
    // the box width. For example, display 800, list at x 700 and box 120 wide give 120, not 100.
    if (display_w > 0 && popup_x + width > display_w)
        width = display_w - popup_x > widget_w ? display_w - popup_x : widget_w;
    return width;
}

void _draw_combobox(K_GUI_WIDGET *widget, float ox, float oy, ALLEGRO_FONT *font, float label_limit,
                    const K_GUI_STYLE *style)
{
    (void)label_limit;
    const K_GUI_COMBOBOX_DATA *combo = (const K_GUI_COMBOBOX_DATA *)widget->data;
    if (!combo)
        return;
    const K_GUI_THEME *theme = k_gui_widget_theme(widget);
    const float x = ox + widget->x, y = oy + widget->y, w = widget->w, h = widget->h;
    if (combo->bg_bitmap)
        _draw_bitmap_scaled(combo->bg_bitmap, x, y, w, h);
    else
        _draw_frame(theme, widget->state, x, y, w, h, _shape_is_rounded(style));
    ALLEGRO_FONT *f = widget->font ? widget->font : font;
    if (!f)
        return;
    // A selected index outside the items shows as empty text.
    const int valid = combo->selected_index >= 0 && (size_t)combo->selected_index < combo->item_count;
    const char *text = valid ? combo->items[combo->selected_index].text : "";
    int by = 0, bh = 0;
    // An empty text is measured as "Ay", so an empty box puts its text baseline where a filled one
    // would.
    _kgui_text_dims(f, text[0] ? text : "Ay", NULL, &by, NULL, &bh);
    const float pad = style->item_text_padding;
    // The text may run only up to the space the style reserves for the arrow at the right.
    _draw_text_ellipsis(f, _state_text_color(theme, widget->state), x + pad, y + (h - (float)bh) / 2 - (float)by,
                        w - pad - style->dropdown_arrow_reserve, text);
    _draw_dropdown_arrow(x, y, w, h, style->dropdown_arrow_half_h, style, theme->text_normal);
}

void _draw_combobox_popup(K_GUI_CTX *ctx)
{
    // Draws nothing unless the context's open-list id names a combobox whose list is open and has
    // items.
    if (!ctx || ctx->open_combobox < 0)
        return;
    K_GUI_WIDGET *widget = k_gui_get_widget(ctx, ctx->open_combobox);
    if (!widget || widget->kind != K_GUI_KIND_COMBOBOX || !widget->data)
        return;
    const K_GUI_COMBOBOX_DATA *combo = (const K_GUI_COMBOBOX_DATA *)widget->data;
    if (!combo->is_open || combo->item_count == 0)
        return;
    const int count = (int)combo->item_count;
    K_GUI_POPUP_PLACE p;
    // _popup_place fills in position, row count, font and scrollbar width. A false return leaves
    // the list undrawn.
    if (!_popup_place(ctx, widget, combo->item_height, count, combo->max_visible,
                      (combo->flags & K_GUI_COMBOBOX_OPEN_UP) != 0, &p))
        return;
    const K_GUI_STYLE *style = &ctx->style;
    const K_GUI_THEME *theme = k_gui_widget_theme(widget);
    const float pw = _combobox_popup_width(ctx, combo, p.font, widget->w, p.x, style->item_text_padding);
    // Rows stop short of the scrollbar column, p.bar_w wide.
    const float content_w = pw - p.bar_w;
    const int rounded = _shape_is_rounded(style);
    _draw_popup_back(combo->bg_bitmap, rounded, theme, p.x, p.y, pw, p.h);

    int cx, cy, cw, ch;
    // The caller's clip is saved and restored after both passes, so rows cannot spill outside the
    // list and the caller gets its own clip back.
    al_get_clipping_rectangle(&cx, &cy, &cw, &ch);
    _clip_to_rect((int)p.x, (int)p.y, (int)pw, (int)p.h);
    // First pass, row backgrounds only. When the selected and highlighted item are the same, the
    // selected look wins.
    for (int i = 0; i < p.rows && combo->scroll_row + i < count; i++) {
        const int item = combo->scroll_row + i;
        if (item == combo->selected_index)
            _draw_popup_row_back(&p, style, i, content_w, combo->selected_bitmap, theme->bg_active);
        else if (item == combo->highlight_index)
            _draw_popup_row_back(&p, style, i, content_w, combo->highlight_bitmap, theme->bg_hover);
    }
    // Second pass: every row's text goes into one held batch, kept apart from the background
    // primitives drawn above.
    al_hold_bitmap_drawing(true);
    for (int i = 0; i < p.rows && combo->scroll_row + i < count; i++) {
        const int item = combo->scroll_row + i;
        _draw_popup_row_text(&p, style, i, content_w,
                             item == combo->selected_index ? theme->text_active : theme->text_normal,
                             combo->items[item].text);
    }
    al_hold_bitmap_drawing(false);
    al_set_clipping_rectangle(cx, cy, cw, ch);

    _draw_popup_bar_outline(widget, style, rounded, p.x, p.y, pw, p.h, p.bar_w, combo->max_visible, count,
                            combo->scroll_row);
}

namespace {

// The dispatcher hit-tests the open list through this table, so its width is the same one the
// drawing uses.
const K_GUI_COMBOBOX_OPS combobox_ops = {
    .popup_width = _combobox_popup_width,
};

} // namespace

namespace {

/* A press opens the list with the chosen item in its middle, or closes it. */
void _combobox_press(const K_GUI_POINTER_AT *at)
{
    K_GUI_COMBOBOX_DATA *combo = (K_GUI_COMBOBOX_DATA *)at->w->data;
    /* An empty list has nothing to show or pick: the box stays closed. */
    if (!combo->is_open && combo->item_count == 0)
        return;
    // A press on an open box closes it and gives up the context's open-list slot.
    combo->is_open = !combo->is_open;
    if (!combo->is_open) {
        at->ctx->open_combobox = -1;
        return;
    }
    // A context holds one open list at a time; this box takes the slot, and the highlight starts
    // on the chosen item.
    at->ctx->open_combobox = at->w->id;
    combo->highlight_index = combo->selected_index;
    const int count = (int)combo->item_count, max_visible = combo->max_visible;
    int first = 0;
    // Centring example: with item 10 chosen, 5 visible rows and 20 items, the list starts at 8.
    // Item 18 would give 16, which is clamped to 15 so the last page stays full. When every item
    // fits, or nothing is chosen, the list starts at 0.
    if (combo->selected_index >= 0 && max_visible < count) {
        first = combo->selected_index - max_visible / 2;
        if (first > count - max_visible)
            first = count - max_visible;
        if (first < 0)
            first = 0;
    }
    combo->scroll_row = first;
}

int _combobox_wheel(const K_GUI_POINTER_AT *at, int d, int dw)
{
    (void)dw;
    K_GUI_COMBOBOX_DATA *combo = (K_GUI_COMBOBOX_DATA *)at->w->data;
    // The wheel is taken only while the list is open, so a closed box lets it pass to others.
    return combo && combo->is_open &&
           _event_wheel_open_list(&combo->scroll_row, d, (long long)combo->item_count, combo->max_visible);
}

} // namespace

const K_GUI_KIND_ENTRY _k_gui_kind_combobox = {
    .kind = K_GUI_KIND_COMBOBOX,
    .name = "combobox",
    .draw = _draw_combobox,
    .draw_popup = _draw_combobox_popup,
    .ops = {.combobox = &combobox_ops},
    .pointer =
        {
            .press = _combobox_press,
            .wheel = _combobox_wheel,
        },
};

/* ---- constructor and accessors ---- */

int k_gui_add_combobox(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h, K_GUI_INDEX_CB on_select,
                       void *user_data)
{
    k_assert(ctx, return -1);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, window_id);
    k_assert(win, return -1);
    K_GUI_WIDGET *wgt = _new_widget(ctx, K_GUI_KIND_COMBOBOX, x, y, w, h);
    k_assert(wgt, return -1);
    K_GUI_COMBOBOX_DATA *cd = NULL;
    Malloc(cd, K_GUI_COMBOBOX_DATA, 1);
    k_assert(cd, _free_widget(wgt); return -1);
    // -1 means nothing is chosen and nothing is highlighted.
    cd->selected_index = -1;
    cd->highlight_index = -1;
    // Each list row is as tall as the box. The number of rows shown is read from the style once,
    // at creation.
    cd->item_height = h;
    cd->max_visible = ctx->style.combobox_max_visible;
    cd->on_select = on_select;
    cd->user_data = user_data;
    return _widget_attach(ctx, win, wgt, cd);
}

void k_gui_combobox_set_flags(K_GUI_CTX *ctx, int id, int flags)
{
    k_assert(ctx, return);
    K_GUI_WIDGET *wgt = k_gui_get_widget(ctx, id);
    k_assert(wgt, return);
    K_GUI_COMBOBOX_DATA *cd = (K_GUI_COMBOBOX_DATA *)wgt->data;
    k_assert(cd, return);
    // A widget of another kind is left unchanged.
    if (wgt->kind != K_GUI_KIND_COMBOBOX)
        return;
    _kgui_set(ctx, cd->flags, flags);
}

int k_gui_combobox_add_item(K_GUI_CTX *ctx, int id, const char *text)
{
    K_GUI_COMBOBOX_DATA *combo = _combobox_data(ctx, id);
    if (!combo)
        return -1;
    // A negative index means the list helper refused the item; only an added item asks for a
    // redraw.
    const int index = _listitems_add(&combo->items, &combo->item_count, &combo->item_capacity, text);
    if (index >= 0)
        _kgui_need_frame(ctx);
    return index;
}

int k_gui_combobox_remove_item(K_GUI_CTX *ctx, int id, int index)
{
    K_GUI_COMBOBOX_DATA *combo = _combobox_data(ctx, id);
    // Returns -1 for an unknown id or an index the list helper refuses, and then changes nothing.
    if (!combo || _listitems_remove(combo->items, &combo->item_count, index) != 0)
        return -1;
    combo->selected_index = _index_after_removal(combo->selected_index, index);
    combo->highlight_index = _index_after_removal(combo->highlight_index, index);
    // An emptied list scrolls back to 0. A scroll row left past the end is pulled back to the last
    // item.
    if (combo->item_count == 0)
        combo->scroll_row = 0;
    else if (combo->scroll_row > 0 && (size_t)combo->scroll_row >= combo->item_count)
        combo->scroll_row = (int)combo->item_count - 1;
    _kgui_need_frame(ctx);
    return 0;
}

void k_gui_combobox_clear(K_GUI_CTX *ctx, int id)
{
    K_GUI_COMBOBOX_DATA *combo = _combobox_data(ctx, id);
    if (!combo)
        return;
    // The item slots are cleared in place; the array and its capacity stay for later adds.
    if (combo->items && combo->item_count)
        memset(combo->items, 0, combo->item_count * sizeof(*combo->items));
    combo->item_count = 0;
    combo->selected_index = -1;
    combo->scroll_row = 0;
    combo->highlight_index = -1;
    // The context's open-list slot is released only when this box is the one holding it.
    if (combo->is_open && ctx->open_combobox == id)
        ctx->open_combobox = -1;
    combo->is_open = 0;
    _kgui_need_frame(ctx);
}

int k_gui_combobox_get_count(K_GUI_CTX *ctx, int id)
{
    K_GUI_COMBOBOX_DATA *combo = _combobox_data(ctx, id);
    return combo ? (int)combo->item_count : 0;
}

const char *k_gui_combobox_get_item_text(K_GUI_CTX *ctx, int id, int index)
{
    K_GUI_COMBOBOX_DATA *combo = _combobox_data(ctx, id);
    // An out-of-range index or unknown id gives an empty string, never null.
    if (!combo || index < 0 || (size_t)index >= combo->item_count)
        return "";
    return combo->items[index].text;
}

int k_gui_combobox_get_selected(K_GUI_CTX *ctx, int id)
{
    K_GUI_COMBOBOX_DATA *combo = _combobox_data(ctx, id);
    return combo ? combo->selected_index : -1;
}

void k_gui_combobox_set_selected(K_GUI_CTX *ctx, int id, int index)
{
    K_GUI_COMBOBOX_DATA *combo = _combobox_data(ctx, id);
    // -1 clears the choice; any other out-of-range index is ignored. The selection callback is not
    // called from here.
    if (!combo || index < -1 || (index >= 0 && (size_t)index >= combo->item_count))
        return;
    _kgui_set(ctx, combo->selected_index, index);
}

void k_gui_combobox_set_bitmaps(K_GUI_CTX *ctx, int id, ALLEGRO_BITMAP *background, ALLEGRO_BITMAP *highlight,
                                ALLEGRO_BITMAP *selected)
{
    K_GUI_COMBOBOX_DATA *combo = _combobox_data(ctx, id);
    if (!combo) {
        k_log(WARNING, "k_gui_combobox_set_bitmaps: widget %d is not a combobox", id);
        return;
    }
    // A null background makes the box fall back to the themed frame.
    combo->bg_bitmap = background;
    combo->highlight_bitmap = highlight;
    combo->selected_bitmap = selected;
    _kgui_need_frame(ctx);
}
