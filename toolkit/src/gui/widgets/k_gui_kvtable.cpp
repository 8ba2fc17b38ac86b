/* The key/value table: rows of key, value and description text areas with an enabled check box and row buttons,
 * under a header of labels, with a "+" button below and two split panes sharing the width between the text
 * columns. Rows live in slots whose widgets are made once and hidden, never destroyed, when a row goes. */
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "k_gui_internal.h"
#include "k_gui_textarea.h"

namespace {

// Default header height, stored as header_h and scaled like the rows.
constexpr float K_KV_HEADER_H = 20.0f;
// Width given to widgets at creation, before the first layout places them.
constexpr float K_KV_INITIAL_W = 100.0f;
constexpr float K_KV_LABEL_H = 18.0f;
// Cells and buttons are this much shorter than the row pitch, which leaves a gap between rows.
constexpr float K_KV_CELL_INSET = 4.0f;
constexpr float K_KV_GAP = 6.0f;
// Half the space between two text columns: at sx 1 the columns stand 10 pixels apart, 5 on each
// side of the boundary.
constexpr float K_KV_COLUMN_HALF_GAP = 5.0f;
constexpr float K_KV_ADD_W = 30.0f;
// Narrowest text column in unscaled pixels; the layout turns it into a share of the text width.
constexpr float K_KV_MIN_COLUMN = 40.0f;
/* Minimum column share when the text width is 0, and the most the minimum shares may take together. */
constexpr float K_KV_MIN_SHARE_NO_WIDTH = 0.1f;
constexpr float K_KV_MIN_SHARES_MAX = 0.9f;

/* One row's contents while rows are rearranged. */
struct RowCopy {
    // Owned strings, so writing one row's cells cannot change a copy already read from another
    // row.
    std::string key;
    std::string value;
    std::string desc;
    int enabled;
};

float _at_least(float v, float lo)
{
    return v >= lo ? v : lo;
}

K_GUI_KVTABLE *_table_of(void *handle)
{
    return (K_GUI_KVTABLE *)_composite_record(handle);
}

/* The live slots in display order. */
std::vector<int> _live_slots(const K_GUI_KVTABLE *t)
{
    // Slot index order is the display order, because the layout also places live rows by ascending
    // slot.
    std::vector<int> slots;
    for (int s = 0; s < t->slot_count; s++)
        if (t->rows[s].in_use)
            slots.push_back(s);
    return slots;
}

int _is_live(const K_GUI_KVTABLE *t, int slot)
{
    // A slot that is out of range or free is refused, so an index a caller kept after a removal
    // changes nothing.
    return slot >= 0 && slot < t->slot_count && t->rows[slot].in_use;
}

/* Puts a text into a cell whole: a cell whose typing limit is smaller than the text grows to hold it, since a
 * value cut here would be written back cut by whoever reads the table. */
void _cell_put(K_GUI_CTX *ctx, int id, const char *text)
{
    if (!text)
        text = "";
    // A failure is only logged and the caller goes on with the other cells.
    if (!k_gui_textarea_set_text_whole(ctx, id, text))
        k_log(ERR, "k_gui_kvtable: no memory for a text of %zu bytes in cell %d", strlen(text), id);
}

RowCopy _row_copy(K_GUI_CTX *ctx, const K_GUI_KVTABLE_ROW &r)
{
    // All four fields are read before anything is written, which is what lets move_row swap two
    // rows through two copies.
    return {k_gui_textarea_get_text(ctx, r.key_id), k_gui_textarea_get_text(ctx, r.value_id),
            k_gui_textarea_get_text(ctx, r.desc_id), k_gui_checkbox_is_checked(ctx, r.enabled_id)};
}

void _row_write(K_GUI_CTX *ctx, const K_GUI_KVTABLE_ROW &r, const RowCopy &c)
{
    _cell_put(ctx, r.key_id, c.key.c_str());
    _cell_put(ctx, r.value_id, c.value.c_str());
    _cell_put(ctx, r.desc_id, c.desc.c_str());
    k_gui_checkbox_set_checked(ctx, r.enabled_id, c.enabled);
}

void _row_hide(K_GUI_CTX *ctx, const K_GUI_KVTABLE_ROW &r)
{
    // All eight widgets are hidden but kept; the slot can be filled again by
    // k_gui_kvtable_add_row.
    for (int id : {r.key_id, r.value_id, r.desc_id, r.enabled_id, r.remove_id, r.up_id, r.down_id, r.dup_id})
        _composite_hide(ctx, id);
}

void _place(K_GUI_CTX *ctx, int id, float x, float y, float w, float h)
{
    // Width and height are floored at 1, so a squeezed window never gives a widget a zero or
    // negative size.
    k_gui_widget_set_rect(ctx, id, x, y, _at_least(w, 1), _at_least(h, 1));
    k_gui_widget_set_visible(ctx, id, 1);
}

/* Shows a widget in place, or hides it. */
void _place_if(K_GUI_CTX *ctx, int shown, int id, float x, float y, float w, float h)
{
    if (shown)
        _place(ctx, id, x, y, w, h);
    else
        _composite_hide(ctx, id);
}

void _refresh_move_buttons(K_GUI_KVTABLE *t)
{
    const std::vector<int> live = _live_slots(t);
    for (size_t i = 0; i < live.size(); i++) {
        const K_GUI_KVTABLE_ROW &r = t->rows[live[i]];
        // Up is enabled except on the first live row, down except on the last; with live slots 0,
        // 2 and 5, slot 0 has up off and slot 5 has down off.
        k_gui_widget_set_enabled(t->ctx, r.up_id, i > 0);
        k_gui_widget_set_enabled(t->ctx, r.down_id, i + 1 < live.size());
    }
}

void _remove_button_look(K_GUI_KVTABLE *t, int id)
{
    // Without editing the remove button loses its cross glyph and tooltip, yet the layout still
    // places it.
    k_gui_button_set_glyph(t->ctx, id, t->editable ? K_GUI_GLYPH_CROSS : K_GUI_GLYPH_NONE);
    k_gui_widget_set_tooltip(t->ctx, id, t->editable ? "Remove" : NULL);
}

/* ---- layout ---- */

struct Column {
    float x;
    float w;
};

void _kvtable_layout(K_GUI_KVTABLE *t)
{
    K_GUI_CTX *ctx = t->ctx;
    const K_GUI_WINDOW *win = k_gui_get_window(ctx, t->window_id);
    if (!win)
        return;
    // Horizontal scale is the window width over the width at creation: made at 400 and now 600
    // gives 1.5; a ref_w of 0 means no scaling.
    const float sx = t->ref_w > 0 ? win->w / t->ref_w : 1.0f;
    float sy = 1.0f;
    // Rows grow in height only when the window moves and resizes its widgets, or a detached
    // display scales them; otherwise sy stays 1.
    if (win->resize_policy == K_GUI_RESIZE_POLICY_MOVE_RESIZE ||
        (win->display && (win->detach_flags & K_GUI_DETACH_SCALE_WIDGETS)))
        sy = t->ref_h > 0 ? win->h / t->ref_h : 1.0f;

    const float pad_x = t->margin * sx, pad_y = t->margin * sy;
    const float header_pitch = t->header_h * sy, row_pitch = t->row_h * sy, gap = K_KV_GAP * sx;
    const float cell_h = _at_least(row_pitch - K_KV_CELL_INSET * sy, 1);
    // The button side follows the horizontal scale, while its height is cell_h.
    const float button = _at_least((t->row_h - K_KV_CELL_INSET) * sx, 1);
    const float label_h = _at_least(K_KV_LABEL_H * sy, 1);

    const float inner_w = _at_least(win->w - 2 * pad_x, 0);
    // Width right of the text columns: check box and gap, a gap and the remove button, and three
    // more buttons with gaps when editable; with row_h 24 and sx 1 that is 26 + 6 + 20 + 78 = 130.
    const float fixed = (t->show_enabled ? button + gap : 0) + gap + button + (t->editable ? 3 * (button + gap) : 0);
    const float text_w = _at_least(inner_w - fixed, 0);

    /* A change in the number of text columns shares the width out evenly again. */
    const int ncols = 1 + t->show_value + t->show_desc;
    if (ncols != t->ncols) {
        for (int i = 0; i < 3; i++)
            t->col_frac[i] = i < ncols ? 1.0f / ncols : 0.0f;
        t->ncols = ncols;
    }
    // Minimum share: 40 scaled pixels over the text width, so 400 pixels of text gives 0.1; with
    // three columns the cap keeps each share at most 0.3.
    float m = text_w > 0 ? K_KV_MIN_COLUMN * sx / text_w : K_KV_MIN_SHARE_NO_WIDTH;
    if (ncols * m > K_KV_MIN_SHARES_MAX)
        m = K_KV_MIN_SHARES_MAX / ncols;
    // b is the first two columns' share together, the boundary between value and description; with
    // three columns it stops at 1 - m so the description keeps its minimum.
    float b = 1.0f;
    if (ncols == 3) {
        b = t->col_frac[0] + t->col_frac[1];
        if (b > 1 - m)
            b = 1 - m;
    }
    if (ncols > 1) {
        // The key share is held in [m, b - m] and the value column takes the rest up to b; for
        // example m 0.1 and shares 0.05, 0.5, 0.45 give b 0.55, then 0.1, 0.45, 0.45.
        if (t->col_frac[0] < m)
            t->col_frac[0] = m;
        if (t->col_frac[0] > b - m)
            t->col_frac[0] = b - m;
        t->col_frac[1] = b - t->col_frac[0];
        if (ncols == 3)
            t->col_frac[2] = 1 - b;
    }

    // With one column the key takes the whole text width.
    Column cols[3] = {{pad_x, text_w}, {0, 0}, {0, 0}};
    if (ncols > 1) {
        const float h = K_KV_COLUMN_HALF_GAP * sx;
        // b1 is the first boundary in pixels: with pad 8, text_w 400 and a key share of 0.25 it is
        // 108, giving a key width of 95 and a value column starting at 113.
        const float b1 = pad_x + t->col_frac[0] * text_w;
        const float end = pad_x + text_w;
        cols[0].w = b1 - h - pad_x;
        cols[1].x = b1 + h;
        if (ncols == 3) {
            const float b2 = pad_x + b * text_w;
            cols[1].w = b2 - h - cols[1].x;
            cols[2].x = b2 + h;
            cols[2].w = end - cols[2].x;
        } else {
            cols[1].w = end - cols[1].x;
        }
    }
    // Every column keeps at least 1 pixel, even when the text width is 0.
    for (Column &c : cols)
        c.w = _at_least(c.w, 1);
    const Column &key_col = cols[0];
    const Column &value_col = cols[1];
    // Only shown columns are counted, so without the value column the description is the second
    // column.
    const Column &desc_col = cols[t->show_value ? 2 : 1];

    // The offset moves the whole table down, scaled like the rest of it.
    const float header_y = t->offset_y * sy + pad_y;
    _place(ctx, t->key_label_id, key_col.x, header_y, key_col.w, label_h);
    _place_if(ctx, t->show_value, t->value_label_id, value_col.x, header_y, value_col.w, label_h);
    _place_if(ctx, t->show_desc, t->desc_label_id, desc_col.x, header_y, desc_col.w, label_h);
    /* The header is empty right of the text columns: "On" takes it all, as one button's width cuts it. */
    _place_if(ctx, t->show_enabled, t->on_label_id, pad_x + text_w + gap, header_y, fixed - gap, label_h);

    // Live rows follow under the header in slot order, and free slots take no room.
    float y = header_y + header_pitch;
    for (int s = 0; s < t->slot_count; s++) {
        const K_GUI_KVTABLE_ROW &r = t->rows[s];
        if (!r.in_use)
            continue;
        _place(ctx, r.key_id, key_col.x, y, key_col.w, cell_h);
        _place_if(ctx, t->show_value, r.value_id, value_col.x, y, value_col.w, cell_h);
        _place_if(ctx, t->show_desc, r.desc_id, desc_col.x, y, desc_col.w, cell_h);
        // x walks rightwards from the end of the text columns, and each shown button moves it by a
        // gap and a button.
        float x = pad_x + text_w;
        _place_if(ctx, t->show_enabled, r.enabled_id, x + gap, y, button, cell_h);
        if (t->show_enabled)
            x += gap + button;
        for (int id : {r.up_id, r.down_id, r.dup_id}) {
            _place_if(ctx, t->editable, id, x + gap, y, button, cell_h);
            if (t->editable)
                x += gap + button;
        }
        // The remove button is placed on every live row, last in the line.
        _place(ctx, r.remove_id, x + gap, y, button, cell_h);
        y += row_pitch;
    }

    // The add button sits in the row space below the last live row.
    _place(ctx, t->add_id, pad_x, y, K_KV_ADD_W * sx, cell_h);

    // The split panes cover the text columns from the header down to the add button's row, and are
    // shown only with two or more columns and some width.
    const float split_h = _at_least(y - header_y, 1);
    const int split1 = ncols > 1 && text_w > 1, split2 = ncols == 3 && text_w > 1;
    _place_if(ctx, split1, t->split1_id, pad_x, header_y, text_w, split_h);
    _place_if(ctx, split2, t->split2_id, pad_x, header_y, text_w, split_h);
    if (split1) {
        // The first pane's limits match the clamp on the key share above, so dragging cannot push
        // the boundary past it.
        k_gui_splitpane_set_limits(ctx, t->split1_id, m, b - m);
        k_gui_splitpane_set_ratio(ctx, t->split1_id, t->col_frac[0]);
    }
    if (split2) {
        // The second boundary stays at least m right of the first and at least m from the end.
        k_gui_splitpane_set_limits(ctx, t->split2_id, t->col_frac[0] + m, 1 - m);
        k_gui_splitpane_set_ratio(ctx, t->split2_id, b);
    }
}

/* ---- the widgets' callbacks (user pointer: the table's handle) ---- */

/* The live slot whose widget in the given field is id, -1 none. */
int _slot_of(const K_GUI_KVTABLE *t, int K_GUI_KVTABLE_ROW::*field, int id)
{
    // Matching through a member pointer lets one search serve every button kind; free slots are
    // skipped, so a hidden button never matches.
    for (int s = 0; s < t->slot_count; s++)
        if (t->rows[s].in_use && t->rows[s].*field == id)
            return s;
    return -1;
}

void _kvtable_on_add(int id, void *handle)
{
    (void)id;
    K_GUI_KVTABLE *t = _table_of(handle);
    if (t)
        k_gui_kvtable_add_row(t, "", "", "", 1);
}

void _kvtable_on_remove(int id, void *handle)
{
    K_GUI_KVTABLE *t = _table_of(handle);
    const int slot = t ? _slot_of(t, &K_GUI_KVTABLE_ROW::remove_id, id) : -1;
    if (slot < 0)
        return;
    // The row is removed before on_remove runs, which gets the slot index; the next add can reuse
    // that slot.
    k_gui_kvtable_remove_row(t, slot);
    if (t->on_remove)
        t->on_remove(slot, t->on_remove_data);
}

void _kvtable_on_up(int id, void *handle)
{
    K_GUI_KVTABLE *t = _table_of(handle);
    const int slot = t ? _slot_of(t, &K_GUI_KVTABLE_ROW::up_id, id) : -1;
    // Direction -1 moves the row towards the top.
    if (slot >= 0)
        k_gui_kvtable_move_row(t, slot, -1);
}

void _kvtable_on_down(int id, void *handle)
{
    K_GUI_KVTABLE *t = _table_of(handle);
    const int slot = t ? _slot_of(t, &K_GUI_KVTABLE_ROW::down_id, id) : -1;
    if (slot >= 0)
        k_gui_kvtable_move_row(t, slot, 1);
}

void _kvtable_on_duplicate(int id, void *handle)
{
    K_GUI_KVTABLE *t = _table_of(handle);
    const int slot = t ? _slot_of(t, &K_GUI_KVTABLE_ROW::dup_id, id) : -1;
    if (slot >= 0)
        k_gui_kvtable_duplicate_row(t, slot);
}

void _kvtable_on_split1(int id, float ratio, void *handle)
{
    (void)id;
    K_GUI_KVTABLE *t = _table_of(handle);
    if (!t || t->ncols < 2)
        return;
    // The ratio is the first boundary's share of the whole text width; with three columns the
    // value share is what lies between it and the unchanged second boundary.
    const float total = t->ncols == 3 ? t->col_frac[0] + t->col_frac[1] : 1.0f;
    t->col_frac[0] = ratio;
    t->col_frac[1] = total - ratio;
    // Layout clamps the new shares and puts the pane back within its limits.
    _kvtable_layout(t);
}

void _kvtable_on_split2(int id, float ratio, void *handle)
{
    (void)id;
    K_GUI_KVTABLE *t = _table_of(handle);
    if (!t || t->ncols != 3)
        return;
    // The second pane's ratio is b: the value column takes what lies between the two boundaries
    // and the description takes the rest.
    t->col_frac[1] = ratio - t->col_frac[0];
    t->col_frac[2] = 1 - ratio;
    _kvtable_layout(t);
}

/* Makes the widgets of slot slot_count; 0 when the window refused one (the slot then stays unmade). */
int _make_slot(K_GUI_KVTABLE *t)
{
    K_GUI_CTX *ctx = t->ctx;
    const int win = t->window_id;
    // Widgets are made at the margin with placeholder sizes; the layout gives them their places
    // later.
    const float m = t->margin, side = _at_least(t->row_h - K_KV_CELL_INSET, 1);
    K_GUI_KVTABLE_ROW r;
    r.key_id = k_gui_add_textarea(ctx, win, m, m, K_KV_INITIAL_W, side, 0, K_GUI_KVTABLE_KEY_MAX, NULL, NULL);
    r.value_id = k_gui_add_textarea(ctx, win, m, m, K_KV_INITIAL_W, side, 0, K_GUI_KVTABLE_VALUE_MAX, NULL, NULL);
    r.desc_id = k_gui_add_textarea(ctx, win, m, m, K_KV_INITIAL_W, side, 0, K_GUI_KVTABLE_DESC_MAX, NULL, NULL);
    r.enabled_id = k_gui_add_checkbox(ctx, win, "", m, m, side, side, 0, NULL, NULL);
    r.remove_id = k_gui_add_button(ctx, win, "x", m, m, side, side, K_GUI_SHAPE_SQUARE, _kvtable_on_remove, t->handle);
    r.up_id = k_gui_add_button(ctx, win, "Move up", m, m, side, side, K_GUI_SHAPE_SQUARE, _kvtable_on_up, t->handle);
    r.down_id =
        k_gui_add_button(ctx, win, "Move down", m, m, side, side, K_GUI_SHAPE_SQUARE, _kvtable_on_down, t->handle);
    r.dup_id = k_gui_add_button(ctx, win, "Duplicate", m, m, side, side, K_GUI_SHAPE_SQUARE, _kvtable_on_duplicate,
                                t->handle);
    // Made but free: k_gui_kvtable_add_row marks the slot in use once it has filled it.
    r.in_use = 0;
    const int ids[] = {r.key_id, r.value_id, r.desc_id, r.enabled_id, r.remove_id, r.up_id, r.down_id, r.dup_id};
    // Every widget is made before any id is checked, so when one is refused the others are all
    // there to be hidden.
    for (int id : ids)
        if (id < 0) {
            /* A half-made slot would be counted by readers of slot_count; what was made stays hidden. */
            for (int made : ids)
                _composite_hide(ctx, made);
            return 0;
        }
    const struct {
        int id;
        int glyph;
        const char *tip;
    } moves[] = {{r.up_id, K_GUI_GLYPH_ARROW_UP, "Move up"},
                 {r.down_id, K_GUI_GLYPH_ARROW_DOWN, "Move down"},
                 {r.dup_id, K_GUI_GLYPH_DUPLICATE, "Duplicate"}};
    // Glyphs and tooltips are set even when editing is off; those buttons are only hidden and are
    // shown again by the layout once editing is on.
    for (const auto &mv : moves) {
        k_gui_button_set_glyph(ctx, mv.id, mv.glyph);
        k_gui_widget_set_tooltip(ctx, mv.id, mv.tip);
        if (!t->editable)
            _composite_hide(ctx, mv.id);
    }
    if (t->editable)
        _remove_button_look(t, r.remove_id);
    k_gui_textarea_set_placeholder(ctx, r.key_id, t->key_placeholder);
    k_gui_textarea_set_placeholder(ctx, r.value_id, t->value_placeholder);
    // slot_count grows only here, after every widget was made; k_gui_kvtable_add_row checks it
    // against K_GUI_KVTABLE_MAX_ROWS first.
    t->rows[t->slot_count++] = r;
    return 1;
}

} // namespace

/* ---- creation ---- */

K_GUI_KVTABLE *k_gui_kvtable_create(K_GUI_CTX *ctx, int window_id, float row_h, float margin,
                                    K_GUI_KVTABLE_REMOVE_CB on_remove, void *user_data)
{
    if (!ctx)
        return NULL;
    K_GUI_KVTABLE *t = NULL;
    Malloc(t, K_GUI_KVTABLE, 1);
    if (!t)
        return NULL;
    // Callbacks get this handle rather than t; _table_of turns it back into the table, and each
    // callback returns when that gives null.
    t->handle = _composite_handle_new(t);
    if (!t->handle) {
        free(t);
        return NULL;
    }
    t->ctx = ctx;
    t->window_id = window_id;
    t->row_h = row_h;
    t->margin = margin;
    t->header_h = K_KV_HEADER_H;
    t->on_remove = on_remove;
    t->on_remove_data = user_data;
    t->show_value = t->show_desc = t->show_enabled = 1;
    const K_GUI_WINDOW *win = k_gui_get_window(ctx, window_id);
    // The window's size at creation is the base for the scale factors in the layout; with no
    // window both stay 0 and scaling is off.
    t->ref_w = win ? win->w : 0;
    t->ref_h = win ? win->h : 0;

    const float side = _at_least(row_h - K_KV_CELL_INSET, 1);
    t->split1_id = k_gui_add_splitpane(ctx, window_id, margin, margin, K_KV_INITIAL_W, row_h, 0, 0.5f,
                                       _kvtable_on_split1, t->handle);
    t->split2_id = k_gui_add_splitpane(ctx, window_id, margin, margin, K_KV_INITIAL_W, row_h, 0, 0.5f,
                                       _kvtable_on_split2, t->handle);
    t->key_label_id = k_gui_add_label(ctx, window_id, "Key", margin, margin, K_KV_INITIAL_W, K_KV_LABEL_H,
                                      K_GUI_ALIGN_LEFT);
    t->value_label_id = k_gui_add_label(ctx, window_id, "Value", margin, margin, K_KV_INITIAL_W, K_KV_LABEL_H,
                                        K_GUI_ALIGN_LEFT);
    t->desc_label_id = k_gui_add_label(ctx, window_id, "Description", margin, margin, K_KV_INITIAL_W,
                                       K_KV_LABEL_H, K_GUI_ALIGN_LEFT);
    t->on_label_id = k_gui_add_label(ctx, window_id, "On", margin, margin, side, K_KV_LABEL_H, K_GUI_ALIGN_LEFT);
    t->add_id = k_gui_add_button(ctx, window_id, "+", margin, margin, K_KV_ADD_W, side, K_GUI_SHAPE_ROUNDED,
                                 _kvtable_on_add, t->handle);
    // The first layout puts the header, the add button and the panes in place before any row
    // exists.
    _kvtable_layout(t);
    return t;
}

void k_gui_kvtable_destroy(K_GUI_KVTABLE **table)
{
    if (!table || !*table)
        return;
    K_GUI_KVTABLE *t = *table;
    // The table's own memory and its placeholder copies are freed; the widgets it made are left in
    // the window.
    _composite_handle_drop(t->handle);
    free(t->key_placeholder);
    free(t->value_placeholder);
    free(t);
    *table = NULL;
}

/* ---- rows ---- */

int k_gui_kvtable_add_row(K_GUI_KVTABLE *table, const char *key, const char *value, const char *desc, int enabled)
{
    if (!table)
        return -1;
    K_GUI_KVTABLE *t = table;
    int slot = -1;
    // The first free slot is reused before a new one is made, so slots are made only when every
    // existing one is live.
    for (int s = 0; s < t->slot_count && slot < 0; s++)
        if (!t->rows[s].in_use)
            slot = s;
    if (slot < 0) {
        // Returns -1 when the table is full or the window refused a widget.
        if (t->slot_count >= K_GUI_KVTABLE_MAX_ROWS || !_make_slot(t))
            return -1;
        slot = t->slot_count - 1;
    }
    const K_GUI_KVTABLE_ROW &r = t->rows[slot];
    // Visibility is set here, and the layout call below gives positions and hides the columns that
    // are off.
    for (int id : {r.key_id, r.value_id, r.desc_id, r.enabled_id, r.remove_id})
        k_gui_widget_set_visible(t->ctx, id, 1);
    for (int id : {r.up_id, r.down_id, r.dup_id})
        k_gui_widget_set_visible(t->ctx, id, t->editable);
    _cell_put(t->ctx, r.key_id, key);
    _cell_put(t->ctx, r.value_id, value);
    _cell_put(t->ctx, r.desc_id, desc);
    k_gui_checkbox_set_checked(t->ctx, r.enabled_id, enabled ? 1 : 0);
    // The slot is marked live only after its cells hold the new texts.
    t->rows[slot].in_use = 1;
    t->live_count++;
    _kvtable_layout(t);
    if (t->editable)
        _refresh_move_buttons(t);
    return slot;
}

void k_gui_kvtable_remove_row(K_GUI_KVTABLE *table, int slot)
{
    if (!table || !_is_live(table, slot))
        return;
    _row_hide(table->ctx, table->rows[slot]);
    // A frame is asked for so the hidden row disappears at once; its texts stay in the cells until
    // the slot is filled again.
    _kgui_need_frame(table->ctx);
    table->rows[slot].in_use = 0;
    table->live_count--;
    _kvtable_layout(table);
    if (table->editable)
        _refresh_move_buttons(table);
}

void k_gui_kvtable_clear(K_GUI_KVTABLE *table)
{
    if (!table)
        return;
    // Each live row is hidden and marked free, and the slots stay made for later rows.
    for (int s = 0; s < table->slot_count; s++)
        if (table->rows[s].in_use) {
            _row_hide(table->ctx, table->rows[s]);
            table->rows[s].in_use = 0;
        }
    table->live_count = 0;
    _kvtable_layout(table);
}

int k_gui_kvtable_move_row(K_GUI_KVTABLE *table, int slot, int direction)
{
    if (!table || !_is_live(table, slot) || direction == 0)
        return -1;
    const std::vector<int> live = _live_slots(table);
    size_t p = 0;
    // The slot is known to be live, so the walk always finds it in the list.
    while (live[p] != slot)
        p++;
    // The first row cannot move up and the last cannot move down; both return -1.
    if ((direction < 0 && p == 0) || (direction > 0 && p + 1 == live.size()))
        return -1;
    const int other = live[direction < 0 ? p - 1 : p + 1];
    K_GUI_CTX *ctx = table->ctx;
    // The rows' contents are swapped and the slots stay where they are; the returned slot is where
    // the moved row now shows.
    const RowCopy mine = _row_copy(ctx, table->rows[slot]);
    const RowCopy theirs = _row_copy(ctx, table->rows[other]);
    _row_write(ctx, table->rows[slot], theirs);
    _row_write(ctx, table->rows[other], mine);
    _refresh_move_buttons(table);
    _kgui_need_frame(ctx);
    return other;
}

int k_gui_kvtable_duplicate_row(K_GUI_KVTABLE *table, int slot)
{
    if (!table || !_is_live(table, slot))
        return -1;
    K_GUI_CTX *ctx = table->ctx;
    std::vector<int> live = _live_slots(table);
    size_t p = 0;
    while (live[p] != slot)
        p++;
    // Every live row is copied in display order before the new row can take a free slot anywhere
    // among them.
    std::vector<RowCopy> copies;
    for (int s : live)
        copies.push_back(_row_copy(ctx, table->rows[s]));
    if (k_gui_kvtable_add_row(table, "", "", "", 1) < 0)
        return -1;
    live = _live_slots(table);
    // Rows up to p get their own copy and later rows the copy one before: live rows A, B, C with p
    // 1 become A, B, B, C.
    for (size_t q = 0; q < live.size(); q++)
        _row_write(ctx, table->rows[live[q]], copies[q <= p ? q : q - 1]);
    if (table->editable)
        _refresh_move_buttons(table);
    _kgui_need_frame(ctx);
    // live[p + 1] is the slot holding the new copy, just below the original.
    return live[p + 1];
}

/* ---- look ---- */

void k_gui_kvtable_set_columns(K_GUI_KVTABLE *table, int show_value, int show_desc, int show_enabled)
{
    if (!table)
        return;
    // Flags are held as 0 or 1, because the layout adds them up to count the columns.
    table->show_value = show_value ? 1 : 0;
    table->show_desc = show_desc ? 1 : 0;
    table->show_enabled = show_enabled ? 1 : 0;
    _kvtable_layout(table);
}

void k_gui_kvtable_set_editable(K_GUI_KVTABLE *table, int flag)
{
    if (!table)
        return;
    K_GUI_KVTABLE *t = table;
    t->editable = flag ? 1 : 0;
    // Free slots are restyled as well, so a reused slot already has the current look.
    for (int s = 0; s < t->slot_count; s++)
        _remove_button_look(t, t->rows[s].remove_id);
    k_gui_button_set_glyph(t->ctx, t->add_id, t->editable ? K_GUI_GLYPH_PLUS : K_GUI_GLYPH_NONE);
    k_gui_widget_set_tooltip(t->ctx, t->add_id, t->editable ? "Add row" : NULL);
    _kvtable_layout(t);
    if (t->editable)
        _refresh_move_buttons(t);
}

void k_gui_kvtable_set_placeholders(K_GUI_KVTABLE *table, const char *key_placeholder,
                                    const char *value_placeholder)
{
    if (!table)
        return;
    K_GUI_KVTABLE *t = table;
    free(t->key_placeholder);
    free(t->value_placeholder);
    // The texts are copied and owned by the table; k_gui_kvtable_destroy frees them.
    t->key_placeholder = key_placeholder ? strdup(key_placeholder) : NULL;
    t->value_placeholder = value_placeholder ? strdup(value_placeholder) : NULL;
    if ((key_placeholder && !t->key_placeholder) || (value_placeholder && !t->value_placeholder))
        k_log(ERR, "k_gui_kvtable_set_placeholders: no memory for the placeholder texts");
    for (int s = 0; s < t->slot_count; s++) {
        // Existing cells get an empty placeholder where none is set, while a slot made later
        // receives the stored pointer as it is.
        k_gui_textarea_set_placeholder(t->ctx, t->rows[s].key_id, t->key_placeholder ? t->key_placeholder : "");
        k_gui_textarea_set_placeholder(t->ctx, t->rows[s].value_id,
                                       t->value_placeholder ? t->value_placeholder : "");
    }
}

void k_gui_kvtable_set_offset_y(K_GUI_KVTABLE *table, float y)
{
    if (!table)
        return;
    // The new offset takes effect at once through a full layout.
    table->offset_y = y;
    _kvtable_layout(table);
}

int k_gui_kvtable_get_count(const K_GUI_KVTABLE *table)
{
    // Counts live rows only, not the slots made.
    return table ? table->live_count : 0;
}

void k_gui_kvtable_relayout(K_GUI_KVTABLE *table)
{
    if (table)
        _kvtable_layout(table);
}
