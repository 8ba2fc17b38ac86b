/* The drop-down menu: a button with a label and an arrow whose list of entries opens over all windows (one per
 * context, the context's open_dropmenu); choosing an entry calls that entry's own callback with its value.
 * Dynamic entries are rebuilt by the owner's open callback each time the menu opens. */
#include <allegro5/allegro_primitives.h>

#include "k_gui_event_stages.h"
#include "k_gui_listitems.h"

namespace {

/* Rows a menu scrolls within when its maximum is not a positive number. */
constexpr int K_GUI_DROPMENU_FALLBACK_VISIBLE = 8;

// The menu record of widget `id`, looked up through the shared kind lookup; every caller here
// treats NULL as "not a dropmenu" and does nothing, or returns -1 or 0.
K_GUI_DROPMENU_DATA *_dropmenu_data(K_GUI_CTX *ctx, int id)
{
    return _kind_record<K_GUI_DROPMENU_DATA>(ctx, id, K_GUI_KIND_DROPMENU);
}

} // namespace

// Makes room for one more entry. Capacity starts at 8 and doubles, so the 9th entry moves the list
// into 16 slots. Returns 0, with the entries left as they were, when doubling would overflow the
// byte size or the allocation fails.
int _dropmenu_entries_grow(K_GUI_DROPMENU_DATA *menu)
{
    if (menu->entry_count < menu->entry_capacity)
        return 1;
    size_t new_cap = 8;
    if (menu->entry_capacity != 0) {
        // Checked before doubling so that new_cap * sizeof(entry) cannot wrap around.
        if (menu->entry_capacity > SIZE_MAX / 2 / sizeof(K_GUI_DROPMENU_ENTRY))
            return 0;
        new_cap = menu->entry_capacity * 2;
    }
    K_GUI_DROPMENU_ENTRY *tmp = NULL;
    Malloc(tmp, K_GUI_DROPMENU_ENTRY, new_cap);
    if (!tmp)
        return 0;
    if (menu->entries && menu->entry_count)
        memcpy(tmp, menu->entries, menu->entry_count * sizeof(*tmp));
    free(menu->entries);
    menu->entries = tmp;
    menu->entry_capacity = new_cap;
    return 1;
}

// Width of the open list. It is never narrower than the button, and it widens to the widest entry
// text plus padding on both sides plus the room the scroll bar reserves. It is 0 for an id that is
// not a dropmenu, and the button width when no font is known.
float _dropmenu_popup_width(K_GUI_CTX *ctx, int id)
{
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    if (!w || w->kind != K_GUI_KIND_DROPMENU || !w->data)
        return 0;
    const K_GUI_DROPMENU_DATA *menu = (const K_GUI_DROPMENU_DATA *)w->data;
    ALLEGRO_FONT *font = w->font ? w->font : ctx->default_font;
    if (!font)
        return w->w;
    const float reserve = _popup_bar_width(&ctx->style, menu->max_visible, (int)menu->entry_count);
    const float pad = ctx->style.item_text_padding;
    float width = w->w;
    for (size_t i = 0; i < menu->entry_count; i++) {
        const float need = _kgui_text_width(font, menu->entries[i].text) + 2 * pad + reserve;
        if (need > width)
            width = need;
    }
    return width;
}

// Draws the closed button. The frame is drawn in the active state while the list is open. The
// label is centred vertically from its glyph box and cut with an ellipsis before the arrow's
// reserved strip.
void _draw_dropmenu(K_GUI_WIDGET *widget, float ox, float oy, ALLEGRO_FONT *font, float label_limit,
                    const K_GUI_STYLE *style)
{
    (void)label_limit;
    const K_GUI_DROPMENU_DATA *menu = (const K_GUI_DROPMENU_DATA *)widget->data;
    if (!menu)
        return;
    const K_GUI_THEME *theme = k_gui_widget_theme(widget);
    const float x = ox + widget->x, y = oy + widget->y, w = widget->w, h = widget->h;
    const int state = widget->state | (menu->is_open ? K_GUI_STATE_ACTIVE : 0);
    _draw_frame(theme, state, x, y, w, h, style->shape_mode != 0);
    ALLEGRO_FONT *f = widget->font ? widget->font : font;
    if (f && menu->label[0]) {
        int by = 0, bh = 0;
        _kgui_text_dims(f, menu->label, NULL, &by, NULL, &bh);
        const float pad = style->item_text_padding;
        _draw_text_ellipsis(f, _state_text_color(theme, state), x + pad, y + (h - (float)bh) / 2 - (float)by,
                            w - pad - style->dropdown_arrow_reserve, menu->label);
    }
    // A negated half height draws the arrow flipped while the menu is open.
    const float half_h = menu->is_open ? -style->dropdown_arrow_half_h : style->dropdown_arrow_half_h;
    _draw_dropdown_arrow(x, y, w, h, half_h, style, theme->text_normal);
}

// Draws the list of the context's single open dropmenu, on top of everything else. It draws
// nothing unless that widget is still a dropmenu, open and non-empty, and _popup_place succeeds.
void _draw_dropmenu_popup(K_GUI_CTX *ctx)
{
    if (!ctx || ctx->open_dropmenu < 0)
        return;
    K_GUI_WIDGET *widget = k_gui_get_widget(ctx, ctx->open_dropmenu);
    if (!widget || widget->kind != K_GUI_KIND_DROPMENU || !widget->data)
        return;
    const K_GUI_DROPMENU_DATA *menu = (const K_GUI_DROPMENU_DATA *)widget->data;
    if (!menu->is_open || menu->entry_count == 0)
        return;
    const int count = (int)menu->entry_count;
    K_GUI_POPUP_PLACE p;
    if (!_popup_place(ctx, widget, menu->item_height, count, menu->max_visible,
                      (menu->flags & K_GUI_DROPMENU_OPEN_UP) != 0, &p))
        return;
    const K_GUI_STYLE *style = &ctx->style;
    const K_GUI_THEME *theme = k_gui_widget_theme(widget);
    const float pw = _dropmenu_popup_width(ctx, widget->id);
    const float content_w = pw - p.bar_w;
    const int rounded = style->shape_mode != 0;
    _draw_popup_back(menu->bg_bitmap, rounded, theme, p.x, p.y, pw, p.h);

    // Rows actually drawn: the placed row count, cut short near the end. For example, 20 entries,
    // scroll_row 15 and 8 rows give 5.
    const int shown = p.rows < count - menu->scroll_row ? p.rows : count - menu->scroll_row;
    // The highlight index counts from the first entry, so it is shifted to the visible row and
    // skipped when scrolled out of view.
    const int highlighted = menu->highlight_index - menu->scroll_row;
    if (highlighted >= 0 && highlighted < shown)
        _draw_popup_row_back(&p, style, highlighted, content_w, menu->highlight_bitmap, theme->bg_hover);
    // Holding bitmap drawing batches the text of all rows into one deferred draw in Allegro; it
    // must be released before the separator lines are drawn.
    al_hold_bitmap_drawing(true);
    for (int i = 0; i < shown; i++) {
        const int entry = menu->scroll_row + i;
        _draw_popup_row_text(&p, style, i, content_w,
                             entry == menu->highlight_index ? theme->text_hover : theme->text_normal,
                             menu->entries[entry].text);
    }
    al_hold_bitmap_drawing(false);
    const float t = _stroke_width(style->dropdown_border_thickness);
    // A separator is a line at the bottom edge of row i. The loop stops before the last visible
    // row, and the last entry never gets one, even if separator_below is set.
    for (int i = 0; i + 1 < shown; i++) {
        const int entry = menu->scroll_row + i;
        if (!menu->entries[entry].separator_below || entry + 1 >= count)
            continue;
        const float line_y = p.y + (float)(i + 1) * p.row_h;
        const float pad = style->item_text_padding;
        al_draw_line(p.x + pad, line_y, p.x + content_w - pad, line_y, theme->border_normal, t);
    }
    _draw_popup_bar_outline(widget, style, rounded, p.x, p.y, pw, p.h, p.bar_w, menu->max_visible, count,
                            menu->scroll_row);
}

namespace {

// Lets code outside this file ask for the list width through the kind's ops.
const K_GUI_DROPMENU_OPS dropmenu_ops = {
    .popup_width = _dropmenu_popup_width,
};

} // namespace

namespace {

/* A press opens the menu, closing any other open list, or closes it. */
void _dropmenu_press(const K_GUI_POINTER_AT *at)
{
    K_GUI_CTX *ctx = at->ctx;
    K_GUI_DROPMENU_DATA *menu = (K_GUI_DROPMENU_DATA *)at->w->data;
    // Toggles the menu. Closing it only clears the context's open slot.
    menu->is_open = !menu->is_open;
    if (!menu->is_open) {
        ctx->open_dropmenu = -1;
        return;
    }
    // Only one list may be open per context, so an open combobox and any other open dropmenu are
    // closed before this one takes the slot.
    _close_open_combobox(ctx);
    if (ctx->open_dropmenu >= 0 && ctx->open_dropmenu != at->w->id)
        _close_open_dropmenu(ctx);
    ctx->open_dropmenu = at->w->id;
    // on_open runs after the menu is marked open, so an owner that rebuilds dynamic entries there
    // sees the open state. Unlike k_gui_dropmenu_set_open, scroll_row is kept here.
    menu->highlight_index = -1;
    if (menu->on_open)
        menu->on_open(at->w->id, menu->user_data);
}

// The wheel scrolls only an open list, within its entry count and max_visible rows. It returns
// whether the event was used.
int _dropmenu_wheel(const K_GUI_POINTER_AT *at, int d, int dw)
{
    (void)dw;
    K_GUI_DROPMENU_DATA *menu = (K_GUI_DROPMENU_DATA *)at->w->data;
    return menu && menu->is_open &&
           _event_wheel_open_list(&menu->scroll_row, d, (long long)menu->entry_count, menu->max_visible);
}

} // namespace

// Registers the dropmenu kind: drawing of the button and its list, the width op, and the press and
// wheel handlers.
const K_GUI_KIND_ENTRY _k_gui_kind_dropmenu = {
    .kind = K_GUI_KIND_DROPMENU,
    .name = "dropmenu",
    .draw = _draw_dropmenu,
    .draw_popup = _draw_dropmenu_popup,
    .ops = {.dropmenu = &dropmenu_ops},
    .pointer =
        {
            .press = _dropmenu_press,
            .wheel = _dropmenu_wheel,
        },
};

/* ---- constructor and accessors ---- */

int k_gui_add_dropmenu(K_GUI_CTX *ctx, int window_id, const char *label, float x, float y, float w, float h,
                       K_GUI_CLICK_CB on_open, void *user_data)
{
    // Returns the new widget id, or -1. When the menu record cannot be allocated, the bare widget
    // is freed first. List rows get the button's height, and the row limit comes from the style.
    k_assert(ctx, return -1);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, window_id);
    k_assert(win, return -1);
    K_GUI_WIDGET *wgt = _new_widget(ctx, K_GUI_KIND_DROPMENU, x, y, w, h);
    k_assert(wgt, return -1);
    K_GUI_DROPMENU_DATA *dd = NULL;
    Malloc(dd, K_GUI_DROPMENU_DATA, 1);
    k_assert(dd, _free_widget(wgt); return -1);
    k_strcpy_utf8(dd->label, sizeof(dd->label), label);
    dd->highlight_index = -1;
    dd->max_visible = ctx->style.dropmenu_max_visible;
    dd->item_height = h;
    dd->on_open = on_open;
    dd->user_data = user_data;
    return _widget_attach(ctx, win, wgt, dd);
}

// The flags are stored whole. K_GUI_DROPMENU_OPEN_UP is read when the list is placed.
void k_gui_dropmenu_set_flags(K_GUI_CTX *ctx, int id, int flags)
{
    K_GUI_DROPMENU_DATA *menu = _dropmenu_data(ctx, id);
    if (menu)
        menu->flags = flags;
}

void k_gui_dropmenu_set_label(K_GUI_CTX *ctx, int id, const char *label)
{
    K_GUI_DROPMENU_DATA *menu = _dropmenu_data(ctx, id);
    if (!menu)
        return;
    _kgui_set_text(ctx, menu->label, sizeof(menu->label), label);
}

// Appends an entry and returns its index, or -1 when the id is not a dropmenu or the list cannot
// grow. The entry is zeroed first, so dynamic and separator_below start cleared.
int k_gui_dropmenu_add_entry(K_GUI_CTX *ctx, int id, const char *text, int value, K_GUI_PICK_CB on_pick,
                             void *user_data)
{
    K_GUI_DROPMENU_DATA *menu = _dropmenu_data(ctx, id);
    if (!menu || !_dropmenu_entries_grow(menu))
        return -1;
    K_GUI_DROPMENU_ENTRY *e = &menu->entries[menu->entry_count];
    memset(e, 0, sizeof(*e));
    k_strcpy_utf8(e->text, sizeof(e->text), text);
    e->value = value;
    e->on_pick = on_pick;
    e->user_data = user_data;
    _kgui_need_frame(ctx);
    // Returns the index the entry got, then counts it.
    return (int)menu->entry_count++;
}

int k_gui_dropmenu_add_dynamic_entry(K_GUI_CTX *ctx, int id, const char *text, int value, K_GUI_PICK_CB on_pick,
                                     void *user_data)
{
    // Added as a plain entry first; the widget is then looked up again only to mark the new entry
    // dynamic, so k_gui_dropmenu_clear_dynamic removes it.
    const int index = k_gui_dropmenu_add_entry(ctx, id, text, value, on_pick, user_data);
    if (index < 0)
        return -1;
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    if (!w) {
        k_log(ERR, "Invalid NULL widget for ctx %p widget_id %d", (void *)ctx, id);
        return -1;
    }
    if (!w->data) {
        k_log(ERR, "Widget has NULL data for ctx %p widget_id %d", (void *)ctx, id);
        return -1;
    }
    ((K_GUI_DROPMENU_DATA *)w->data)->entries[index].dynamic = 1;
    return index;
}

// Marks a line below the most recent entry and returns that entry's index, or -1 when the menu has
// no entries yet.
int k_gui_dropmenu_add_separator(K_GUI_CTX *ctx, int id)
{
    K_GUI_DROPMENU_DATA *menu = _dropmenu_data(ctx, id);
    if (!menu || menu->entry_count == 0)
        return -1;
    _kgui_set(ctx, menu->entries[menu->entry_count - 1].separator_below, 1);
    return (int)menu->entry_count - 1;
}

// Removes the dynamic entries while keeping the others in their order. It then clamps scroll_row
// and highlight_index to the shorter list.
void k_gui_dropmenu_clear_dynamic(K_GUI_CTX *ctx, int id)
{
    K_GUI_DROPMENU_DATA *menu = _dropmenu_data(ctx, id);
    if (!menu)
        return;
    size_t kept = 0;
    for (size_t i = 0; i < menu->entry_count; i++) {
        if (!menu->entries[i].dynamic)
            menu->entries[kept++] = menu->entries[i];
    }
    if (kept < menu->entry_count)
        memset(&menu->entries[kept], 0, (menu->entry_count - kept) * sizeof(*menu->entries));
    menu->entry_count = kept;
    if (kept == 0) {
        menu->scroll_row = 0;
    } else {
        // Keeps the last page full. With 10 entries kept and 8 visible, scroll_row is at most 2;
        // with fewer entries than rows, it becomes 0.
        const int visible = menu->max_visible < 1 ? K_GUI_DROPMENU_FALLBACK_VISIBLE : menu->max_visible;
        const int max_first = (int)kept - visible;
        if (menu->scroll_row > max_first)
            menu->scroll_row = max_first;
        if (menu->scroll_row < 0)
            menu->scroll_row = 0;
    }
    if (menu->highlight_index >= (int)kept)
        menu->highlight_index = -1;
    _kgui_need_frame(ctx);
}

// Drops every entry. The allocated capacity is kept for the next additions.
void k_gui_dropmenu_clear(K_GUI_CTX *ctx, int id)
{
    K_GUI_DROPMENU_DATA *menu = _dropmenu_data(ctx, id);
    if (!menu)
        return;
    menu->entry_count = 0;
    menu->scroll_row = 0;
    menu->highlight_index = -1;
    _kgui_need_frame(ctx);
}

// Ignores NULL text and indexes outside 0 to count-1.
void k_gui_dropmenu_set_entry_text(K_GUI_CTX *ctx, int id, int index, const char *text)
{
    K_GUI_DROPMENU_DATA *menu = _dropmenu_data(ctx, id);
    if (!menu || !text || index < 0 || (size_t)index >= menu->entry_count)
        return;
    _kgui_set_text(ctx, menu->entries[index].text, sizeof(menu->entries[index].text), text);
}

int k_gui_dropmenu_get_count(K_GUI_CTX *ctx, int id)
{
    K_GUI_DROPMENU_DATA *menu = _dropmenu_data(ctx, id);
    return menu ? (int)menu->entry_count : 0;
}

// Returns 1 when the menu was opened, and 0 when it was closed or the id is not a dropmenu.
// Opening closes any other open list, resets scrolling and highlight, then calls on_open. Closing
// calls nothing.
int k_gui_dropmenu_set_open(K_GUI_CTX *ctx, int id, int open)
{
    k_assert(ctx, return 0);
    K_GUI_DROPMENU_DATA *menu = _dropmenu_data(ctx, id);
    if (!menu) {
        k_log(ERR, "k_gui_dropmenu_set_open: %d is not a dropmenu", id);
        return 0;
    }
    _kgui_need_frame(ctx);
    if (!open) {
        menu->is_open = 0;
        if (ctx->open_dropmenu == id)
            ctx->open_dropmenu = -1;
        return 0;
    }
    _close_open_combobox(ctx);
    if (ctx->open_dropmenu >= 0 && ctx->open_dropmenu != id)
        _close_open_dropmenu(ctx);
    menu->is_open = 1;
    ctx->open_dropmenu = id;
    menu->highlight_index = -1;
    menu->scroll_row = 0;
    if (menu->on_open)
        menu->on_open(id, menu->user_data);
    return 1;
}

int k_gui_dropmenu_is_open(K_GUI_CTX *ctx, int id)
{
    K_GUI_DROPMENU_DATA *menu = _dropmenu_data(ctx, id);
    return menu ? menu->is_open : 0;
}

// Background and highlight images for the open list, handed to the popup drawing in place of plain
// fills.
void k_gui_dropmenu_set_bitmaps(K_GUI_CTX *ctx, int id, ALLEGRO_BITMAP *background, ALLEGRO_BITMAP *highlight)
{
    K_GUI_DROPMENU_DATA *menu = _dropmenu_data(ctx, id);
    if (!menu) {
        k_log(WARNING, "k_gui_dropmenu_set_bitmaps: widget %d is not a dropmenu", id);
        return;
    }
    menu->bg_bitmap = background;
    menu->highlight_bitmap = highlight;
    _kgui_need_frame(ctx);
}
