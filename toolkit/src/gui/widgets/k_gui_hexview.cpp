/* The hex view: a byte buffer as a dump of 16 bytes a row, optionally editable with a cursor on one nibble. */
#include <allegro5/allegro_primitives.h>

#include <stdio.h>
#include <string.h>

#include "k_common.h"
#include "k_gui_event_stages.h"
#include "k_gui_syntax.h"

namespace {

/* The layout the view is drawn with and read back from under the pointer: the offset column before the first hex
 * cell, one hex cell, and the gap added to the line height between rows. */
constexpr const char *K_GUI_HEX_OFFSET_TEXT = "00000000  ";
// Sample texts whose widths set the layout: the offset column before the first cell, and one hex
// cell with its space. Drawing and pointer hits both measure these same strings, so the columns
// line up.
constexpr const char *K_GUI_HEX_CELL_TEXT = "00 ";
constexpr float K_GUI_HEX_ROW_GAP = 2;
// Line height used when no font is set.
constexpr float K_GUI_HEX_NO_FONT_LINE_H = 16;
constexpr size_t K_GUI_HEX_FIRST_CAPACITY = 64;

// NULL for a NULL context, an unknown id or another kind; the record itself may still be NULL.
K_GUI_HEXVIEW_DATA *_hexview_data(K_GUI_CTX *ctx, int id)
{
    K_GUI_WIDGET *w = ctx ? k_gui_get_widget(ctx, id) : NULL;
    if (!w || w->kind != K_GUI_KIND_HEXVIEW)
        return NULL;
    return (K_GUI_HEXVIEW_DATA *)w->data;
}

size_t _per_row(const K_GUI_HEXVIEW_DATA *hex)
{
    // A bytes_per_row below 1 falls back to 16.
    return hex->bytes_per_row < 1 ? 16 : (size_t)hex->bytes_per_row;
}

/* Room for `need` bytes: from 64, doubling; 0 when the buffer could not grow (it is then unchanged). */
int _hexview_reserve(K_GUI_HEXVIEW_DATA *hex, size_t need)
{
    if (hex->capacity >= need)
        return 1;
    size_t cap = hex->capacity ? hex->capacity : K_GUI_HEX_FIRST_CAPACITY;
    while (cap < need) {
        // Checked before each doubling so that the capacity cannot wrap around.
        if (cap > ((size_t)-1) / 2)
            return 0;
        cap *= 2;
    }
    // Grows through a local pointer, so hex->data is only replaced once the allocation succeeded.
    unsigned char *data = hex->data;
    if (!Realloc(data, unsigned char, cap))
        return 0;
    hex->data = data;
    hex->capacity = cap;
    return 1;
}

// Inserts a zero byte at the cursor, clamped to the end, and shifts the rest right. For example,
// with length 3 and cursor 1, bytes 1 and 2 move to 2 and 3. The cursor stays on the new byte, at
// its high nibble.
int _hexview_insert(K_GUI_HEXVIEW_DATA *hex)
{
    if (!_hexview_reserve(hex, hex->length + 1))
        return 0;
    if (hex->cursor > hex->length)
        hex->cursor = hex->length;
    memmove(hex->data + hex->cursor + 1, hex->data + hex->cursor, hex->length - hex->cursor);
    hex->data[hex->cursor] = 0;
    hex->length++;
    hex->low_nibble = 0;
    return 1;
}

// Removes the byte under the cursor and shifts the rest left. Returns 0 when the cursor is at the
// end, where there is no byte.
int _hexview_delete(K_GUI_HEXVIEW_DATA *hex)
{
    if (hex->cursor >= hex->length)
        return 0;
    memmove(hex->data + hex->cursor, hex->data + hex->cursor + 1, hex->length - hex->cursor - 1);
    hex->length--;
    if (hex->cursor > hex->length)
        hex->cursor = hex->length;
    hex->low_nibble = 0;
    return 1;
}

/* The digit a key gives, -1 for none: typed 0-9, a-f, A-F by character, or the keypad digits by key code. */
int _hex_digit(const ALLEGRO_KEYBOARD_EVENT &k)
{
    if (k.keycode >= ALLEGRO_KEY_PAD_0 && k.keycode <= ALLEGRO_KEY_PAD_9)
        return k.keycode - ALLEGRO_KEY_PAD_0;
    return k_hex_digit(k.unichar);
}

/* Typing a digit; returns whether the bytes changed (a failed growth is still a handled key). */
int _hexview_type(K_GUI_HEXVIEW_DATA *hex, int v)
{
    // A digit typed at the end position appends a zero byte first, so typing can grow the buffer.
    if (hex->cursor >= hex->length) {
        hex->cursor = hex->length;
        if (!_hexview_insert(hex))
            return 0;
    }
    unsigned char &b = hex->data[hex->cursor];
    // The first digit replaces the high nibble, and the second replaces the low nibble and moves
    // to the next byte. For example, 0x3C with 'A' becomes 0xAC, then with '5' becomes 0xA5.
    if (!hex->low_nibble) {
        b = (unsigned char)(v * 16 + (b & 0x0F));
        hex->low_nibble = 1;
    } else {
        b = (unsigned char)((b & 0xF0) + v);
        hex->low_nibble = 0;
        if (hex->cursor < hex->length)
            hex->cursor++;
    }
    return 1;
}

// Whole rows that fit inside the padding, at least 1. For example, height 200, padding 4 and a
// 14-pixel line give 16-pixel rows and 192 / 16 = 12 rows.
int _hexview_visible_rows(const K_GUI_WIDGET *widget, ALLEGRO_FONT *font, const K_GUI_STYLE *style)
{
    const float row_h = (font ? (float)al_get_font_line_height(font) : K_GUI_HEX_NO_FONT_LINE_H) + K_GUI_HEX_ROW_GAP;
    const int rows = (int)((widget->h - 2 * style->textarea_padding) / row_h);
    return rows < 1 ? 1 : rows;
}

// Adapts the kind's key hook. It uses the widget's own font before the context's, so paging moves
// by the rows actually shown.
int _hexview_entry_key(K_GUI_CTX *ctx, K_GUI_WIDGET *widget, const ALLEGRO_EVENT *event, ALLEGRO_FONT *font,
                       const K_GUI_STYLE *style)
{
    (void)ctx;
    if (!widget || !event || !style)
        return 0;
    return _hexview_handle_key(widget, event, _hexview_visible_rows(widget, widget->font ? widget->font : font,
                                                                    style));
}

void _draw_hexview(K_GUI_WIDGET *widget, float ox, float oy, ALLEGRO_FONT *font, float label_limit,
                   const K_GUI_STYLE *style)
{
    (void)label_limit;
    K_GUI_HEXVIEW_DATA *hex = (K_GUI_HEXVIEW_DATA *)widget->data;
    if (!hex || !style)
        return;
    ALLEGRO_FONT *f = widget->font ? widget->font : font;
    const K_GUI_THEME *theme = k_gui_widget_theme(widget);
    const float x = ox + widget->x, y = oy + widget->y, pad = style->textarea_padding;
    const float line_h = f ? (float)al_get_font_line_height(f) : K_GUI_HEX_NO_FONT_LINE_H;
    const float row_h = line_h + K_GUI_HEX_ROW_GAP;
    const size_t per_row = _per_row(hex);
    // Rows rounded up: 33 bytes at 16 a row are 3 rows.
    const size_t total_rows = (hex->length + per_row - 1) / per_row;
    int visible = (int)((widget->h - 2 * pad) / row_h);
    if (visible < 1)
        visible = 1;

    _fill_rect(x, y, x + widget->w, y + widget->h, theme->bg_normal);
    _outline_rect(x, y, x + widget->w, y + widget->h, theme->border_normal,
                      _stroke_width(theme->border_thickness));
    const int total = total_rows > (size_t)INT_MAX ? INT_MAX : (int)total_rows;
    const int need_v = visible < total;
    // Drawing clamps scroll_row itself, so the last page stays full after the data shrinks; with
    // fewer rows than fit, it becomes 0.
    if (hex->scroll_row > total - visible)
        hex->scroll_row = total - visible;
    if (hex->scroll_row < 0)
        hex->scroll_row = 0;
    if (f) {
        int cx, cy, cw, ch;
        al_get_clipping_rectangle(&cx, &cy, &cw, &ch);
        // Text is clipped short of the scroll bar's strip, whether or not a bar is shown. The
        // previous clipping is restored afterwards.
        _clip_to_rect((int)x, (int)y, (int)(widget->w - style->scrollbar_size), (int)widget->h);
        const float offset_w = _kgui_text_width(f, K_GUI_HEX_OFFSET_TEXT);
        const float cell_w = _kgui_text_width(f, K_GUI_HEX_CELL_TEXT);
        for (int i = 0; i < visible; i++) {
            const size_t offset = ((size_t)hex->scroll_row + (size_t)i) * per_row;
            if (offset >= hex->length)
                break;
            const float top = y + pad + (float)i * row_h;
            const std::string line = _hexview_format_row(hex->data, hex->length, offset, (int)per_row);
            _draw_text(f, theme->text_normal, x + pad, top, ALLEGRO_ALIGN_LEFT, line.c_str());
            // The cursor is an underline one digit wide. It sits under the high digit, or one
            // digit further right while the low nibble is next.
            if (hex->editable && hex->cursor >= offset && hex->cursor < offset + per_row) {
                const float cx0 = x + pad + offset_w + (float)(hex->cursor - offset) * cell_w +
                                  (hex->low_nibble ? _kgui_text_width(f, "0") : 0);
                al_draw_line(cx0, top + line_h, cx0 + _kgui_text_width(f, "0"), top + line_h, theme->text_normal,
                             1.5f);
            }
        }
        al_set_clipping_rectangle(cx, cy, cw, ch);
    }
    // With nothing to scroll, the bar's stored geometry is zeroed.
    if (need_v)
        _draw_list_vscrollbar(x, y, widget->w, widget->h, total, visible, hex->scroll_row, &widget->vscroll, style,
                              theme);
    else
        memset(&widget->vscroll, 0, sizeof(widget->vscroll));
}

} // namespace

namespace {

/* A press on the bar moves its thumb there and drags it; in an editable view it puts the cursor on the byte under
 * the pointer. */
void _hexview_press(const K_GUI_POINTER_AT *at)
{
    K_GUI_HEXVIEW_DATA *hex = (K_GUI_HEXVIEW_DATA *)at->w->data;
    const float pad = at->style->textarea_padding, row_h = at->line_h + K_GUI_HEX_ROW_GAP;
    const size_t per_row = _per_row(hex);
    const int total = (int)((hex->length + per_row - 1) / per_row);
    int visible = (int)((at->w->h - 2 * pad) / row_h);
    if (visible < 1)
        visible = 1;
    const float cx = at->cx, cy = at->cy;
    // A press right of the text, while there is more than a page, sets scroll_row from the
    // pointer's height. It also captures the pointer for the widget, so the drag continues.
    if (visible < total && cx > at->sx + at->w->w - at->style->scrollbar_size) {
        hex->scroll_row = _thumb_scroll_index(cy, at->sy, at->w->h, visible, total, at->style->scrollbar_thumb_min);
        at->ctx->captured_widget = at->w->id;
        return;
    }
    if (!hex->editable)
        return;
    // Row under the pointer, counted from the top padding; a press above the first row is ignored.
    const int row = hex->scroll_row + (int)((cy - (at->sy + pad)) / row_h);
    if (row < 0)
        return;
    const float column_start = at->sx + pad + _kgui_text_width(at->font, K_GUI_HEX_OFFSET_TEXT);
    // Without a font, or with a zero width, the cell width falls back to 1 so that the division
    // below stays defined.
    float cell = at->font ? _kgui_text_width(at->font, K_GUI_HEX_CELL_TEXT) : 1;
    if (cell <= 0)
        cell = 1;
    // Presses left of the hex cells or over the character column land on the row's first or last
    // byte.
    int column = (int)((cx - column_start) / cell);
    if (column > (int)per_row - 1)
        column = (int)per_row - 1;
    if (column < 0)
        column = 0;
    const size_t cursor = (size_t)row * per_row + (size_t)column;
    // A press past the data puts the cursor at the end, where typing appends.
    hex->cursor = cursor < hex->length ? cursor : hex->length;
    hex->low_nibble = 0;
}

int _hexview_wheel(const K_GUI_POINTER_AT *at, int d, int dw)
{
    (void)dw;
    K_GUI_HEXVIEW_DATA *hex = (K_GUI_HEXVIEW_DATA *)at->w->data;
    if (!hex)
        return 0;
    const size_t per_row = _per_row(hex);
    const long long rows = (long long)((hex->length + per_row - 1) / per_row);
    // Scrolls within 0 to total rows minus visible rows.
    return _event_wheel_rows(&hex->scroll_row, d, rows - _hexview_visible_rows(at->w, at->font, at->style));
}

} // namespace

// Registers the hex view kind: drawing, keys, and press and wheel handlers.
const K_GUI_KIND_ENTRY _k_gui_kind_hexview = {
    .kind = K_GUI_KIND_HEXVIEW,
    .name = "hexview",
    .draw = _draw_hexview,
    .handle_key = _hexview_entry_key,
    .pointer =
        {
            .press = _hexview_press,
            .wheel = _hexview_wheel,
        },
};

// One dump row. It has the eight-digit offset, a two-digit cell per byte, blanks for bytes past
// the end, and then the bytes as text between bars, with anything outside 32 to 126 shown as '.'.
// For example, offset 16 with bytes 41 42 gives "00000010  41 42 " and then blank cells, " |AB|".
std::string _hexview_format_row(const unsigned char *data, size_t length, size_t offset, int per_row)
{
    if (per_row < 1)
        per_row = 16;
    char cell[16];
    /* The offset column keeps eight digits whatever the buffer size: the low 32 bits. */
    snprintf(cell, sizeof(cell), "%08lX  ", (unsigned long)(offset & 0xFFFFFFFFu));
    std::string line = cell;
    for (int c = 0; c < per_row; c++) {
        const size_t at = offset + (size_t)c;
        if (data && at < length) {
            snprintf(cell, sizeof(cell), "%02X ", data[at]);
            line += cell;
        } else {
            // Blank cells keep the text column aligned on a short last row.
            line += "   ";
        }
    }
    line += " |";
    for (int c = 0; c < per_row && data && offset + (size_t)c < length; c++) {
        const unsigned char b = data[offset + (size_t)c];
        line += (b >= 32 && b <= 126) ? (char)b : '.';
    }
    line += "|";
    return line;
}

// Returns 0 for a read-only view or an unused key, so the event can go elsewhere, and 1 for every
// key it handled. Moves only change the cursor. Edits also call on_change with the whole buffer.
int _hexview_handle_key(K_GUI_WIDGET *widget, const ALLEGRO_EVENT *event, int visible_rows)
{
    if (!widget || !event || widget->kind != K_GUI_KIND_HEXVIEW || !widget->data)
        return 0;
    K_GUI_HEXVIEW_DATA *hex = (K_GUI_HEXVIEW_DATA *)widget->data;
    if (!hex->editable)
        return 0;
    const ALLEGRO_KEYBOARD_EVENT &k = event->keyboard;
    const size_t per_row = _per_row(hex);
    const size_t page = per_row * (size_t)(visible_rows < 1 ? 1 : visible_rows);
    const int ctrl = (k.modifiers & ALLEGRO_KEYMOD_CTRL) != 0;
    int changed = 0;
    switch (k.keycode) {
    case ALLEGRO_KEY_BACKSPACE:
        // Backspace steps back one byte and deletes it; at the start it does nothing.
        if (hex->cursor > 0) {
            hex->cursor--;
            changed = _hexview_delete(hex);
        }
        break;
    case ALLEGRO_KEY_INSERT:
        changed = _hexview_insert(hex);
        break;
    case ALLEGRO_KEY_DELETE:
        changed = _hexview_delete(hex);
        break;
    case ALLEGRO_KEY_HOME:
        // Home goes to the row's first byte, and Ctrl+Home to byte 0.
        hex->cursor = ctrl ? 0 : hex->cursor - hex->cursor % per_row;
        hex->low_nibble = 0;
        break;
    case ALLEGRO_KEY_END:
        if (ctrl) {
            hex->cursor = hex->length;
        } else {
            // End goes to the row's last byte, capped at the end position. For example, cursor 37
            // at 16 a row gives 47, or the length if that is smaller. Ctrl+End goes to the end
            // position itself.
            const size_t last = hex->cursor - hex->cursor % per_row + per_row - 1;
            hex->cursor = last < hex->length ? last : hex->length;
        }
        hex->low_nibble = 0;
        break;
    case ALLEGRO_KEY_PGUP:
        // A page is the visible rows times the bytes in a row.
        hex->cursor = hex->cursor > page ? hex->cursor - page : 0;
        hex->low_nibble = 0;
        break;
    case ALLEGRO_KEY_PGDN:
        hex->cursor = hex->cursor + page < hex->length ? hex->cursor + page : hex->length;
        hex->low_nibble = 0;
        break;
    case ALLEGRO_KEY_LEFT:
        // Left first steps back from the low nibble to the high nibble of the same byte, then
        // moves to the previous byte.
        if (hex->low_nibble) {
            hex->low_nibble = 0;
        } else if (hex->cursor > 0) {
            hex->cursor--;
            hex->low_nibble = 0;
        }
        break;
    case ALLEGRO_KEY_RIGHT:
        // Right moves nibble by nibble and stops at the end position.
        if (hex->cursor < hex->length) {
            if (!hex->low_nibble) {
                hex->low_nibble = 1;
            } else {
                hex->cursor++;
                hex->low_nibble = 0;
            }
        }
        break;
    case ALLEGRO_KEY_UP:
        if (hex->cursor >= per_row)
            hex->cursor -= per_row;
        hex->low_nibble = 0;
        break;
    case ALLEGRO_KEY_DOWN:
        // Down moves a full row only if that row position is at most the length, so it can land on
        // the end position.
        if (hex->cursor + per_row <= hex->length)
            hex->cursor += per_row;
        hex->low_nibble = 0;
        break;
    default: {
        const int v = _hex_digit(k);
        if (v < 0)
            return 0;
        changed = _hexview_type(hex, v);
        break;
    }
    }
    // Scrolls just enough to keep the cursor's row in view. For example, with 10 visible rows,
    // scroll 0 and the cursor on row 12, scroll becomes 3.
    const size_t row = hex->cursor / per_row;
    const size_t rows = (size_t)(visible_rows < 1 ? 1 : visible_rows);
    if (row < (size_t)hex->scroll_row)
        hex->scroll_row = (int)row;
    else if (row >= (size_t)hex->scroll_row + rows)
        hex->scroll_row = (int)(row - rows + 1);
    if (hex->scroll_row < 0)
        hex->scroll_row = 0;
    if (changed && hex->on_change)
        hex->on_change(widget->id, hex->data, hex->length, hex->on_change_data);
    return 1;
}

// Returns the new widget id, or -1. On a failed data allocation, the widget is freed first.
int k_gui_add_hexview(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h)
{
    k_assert(ctx, return -1);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, window_id);
    k_assert(win, return -1);
    K_GUI_WIDGET *wgt = _new_widget(ctx, K_GUI_KIND_HEXVIEW, x, y, w, h);
    k_assert(wgt, return -1);
    K_GUI_HEXVIEW_DATA *hex = NULL;
    Malloc(hex, K_GUI_HEXVIEW_DATA, 1);
    k_assert(hex, _free_widget(wgt); return -1);
    hex->bytes_per_row = 16;
    return _widget_attach(ctx, win, wgt, hex);
}

// Replaces the bytes with a copy of `data` and resets scrolling and the cursor. NULL data, size 0
// or a failed copy leave the view empty.
void k_gui_hexview_set_data(K_GUI_CTX *ctx, int id, const unsigned char *data, size_t size)
{
    K_GUI_HEXVIEW_DATA *hex = _hexview_data(ctx, id);
    if (!hex)
        return;
    if (hex->data)
        Free(hex->data);
    hex->length = 0;
    hex->capacity = 0;
    hex->scroll_row = 0;
    hex->cursor = 0;
    hex->low_nibble = 0;
    if (!data || size == 0)
        return;
    unsigned char *copy = NULL;
    Malloc(copy, unsigned char, size);
    if (!copy)
        return;
    memcpy(copy, data, size);
    hex->data = copy;
    hex->length = size;
    hex->capacity = size;
}

void k_gui_hexview_set_editable(K_GUI_CTX *ctx, int id, int flag)
{
    K_GUI_HEXVIEW_DATA *hex = _hexview_data(ctx, id);
    if (hex)
        hex->editable = flag != 0;
}

void k_gui_hexview_set_callback(K_GUI_CTX *ctx, int id, K_GUI_BYTES_CB on_change, void *user_data)
{
    K_GUI_HEXVIEW_DATA *hex = _hexview_data(ctx, id);
    if (!hex)
        return;
    hex->on_change = on_change;
    hex->on_change_data = user_data;
}

// Returns the view's own buffer and stores its length. For an id that is not a hex view, it
// returns NULL and length 0.
const unsigned char *k_gui_hexview_get_data(K_GUI_CTX *ctx, int id, size_t *length)
{
    K_GUI_HEXVIEW_DATA *hex = _hexview_data(ctx, id);
    if (length)
        *length = hex ? hex->length : 0;
    return hex ? hex->data : NULL;
}

// Clamps the cursor to the length; the length itself is the append position.
void k_gui_hexview_set_cursor(K_GUI_CTX *ctx, int id, size_t position)
{
    K_GUI_HEXVIEW_DATA *hex = _hexview_data(ctx, id);
    if (!hex)
        return;
    hex->cursor = position < hex->length ? position : hex->length;
    hex->low_nibble = 0;
}

size_t k_gui_hexview_get_cursor(K_GUI_CTX *ctx, int id)
{
    K_GUI_HEXVIEW_DATA *hex = _hexview_data(ctx, id);
    return hex ? hex->cursor : 0;
}

size_t k_gui_hexview_get_length(K_GUI_CTX *ctx, int id)
{
    K_GUI_HEXVIEW_DATA *hex = _hexview_data(ctx, id);
    return hex ? hex->length : 0;
}
