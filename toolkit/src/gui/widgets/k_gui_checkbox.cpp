/* The checkbox: a square box with a tick and a label. The event dispatcher flips it on a release inside it and on
 * Space or Enter; here are its constructor, accessors and drawing. */
#include <allegro5/allegro_primitives.h>

#include "k_common.h"
#include "k_gui_internal.h"

namespace {

// Returns the checkbox record of id, or null when id names no checkbox; every accessor below
// relies on that null to ignore other kinds.
K_GUI_CHECKBOX_DATA *_checkbox_data(K_GUI_CTX *ctx, int id)
{
    return _kind_record<K_GUI_CHECKBOX_DATA>(ctx, id, K_GUI_KIND_CHECKBOX);
}

// Draws a square box at the widget's left edge and the label beside it. The label is cut to the
// room left after the box, so label_limit goes unused.
void _draw_checkbox(K_GUI_WIDGET *widget, float ox, float oy, ALLEGRO_FONT *font, float label_limit,
                    const K_GUI_STYLE *style)
{
    (void)label_limit;
    const K_GUI_CHECKBOX_DATA *cb = (const K_GUI_CHECKBOX_DATA *)widget->data;
    if (!cb)
        return;
    ALLEGRO_FONT *f = widget->font ? widget->font : font;
    const K_GUI_THEME *theme = k_gui_widget_theme(widget);
    float left = ox + widget->x;
    float top = oy + widget->y;
    float w = widget->w;
    float h = widget->h;
    // The box side is the widget height capped by the style. For example, h 30 and a cap of 20
    // give a 20-pixel box drawn 5 pixels below the top, so it is centred.
    float s = h < style->checkbox_max_size ? h : style->checkbox_max_size;
    float box_top = top + (h - s) / 2;

    ALLEGRO_BITMAP *skin = NULL;
    // The hover bitmap wins over the checked one, so a hovered checked box shows its hover skin.
    // With no matching bitmap it falls back to the normal one, and when that is null too, the
    // themed frame and tick are drawn.
    if ((widget->state & K_GUI_STATE_HOVER) && cb->bitmap_hover)
        skin = cb->bitmap_hover;
    else if (cb->checked && cb->bitmap_checked)
        skin = cb->bitmap_checked;
    else
        skin = cb->bitmap_normal;
    if (skin) {
        _draw_bitmap_scaled(skin, 0, 0, (float)al_get_bitmap_width(skin), (float)al_get_bitmap_height(skin), left,
                              box_top, s, s, 0);
    } else {
        // Works on a copy of the theme, so capping the corner radii to a quarter of the box side
        // leaves the widget's own theme unchanged.
        K_GUI_THEME box = *theme;
        int rounded = _shape_is_rounded(style);
        if (rounded) {
            if (box.corner_rx > s / 4)
                box.corner_rx = s / 4;
            if (box.corner_ry > s / 4)
                box.corner_ry = s / 4;
        }
        _draw_frame(&box, widget->state, left, box_top, s, s, rounded);
        if (cb->checked) {
            float m = style->checkbox_mark_margin;
            float t = _stroke_width(style->checkbox_mark_thickness);
            // The tick is two strokes inset by the margin. The first runs from the middle of the
            // left side down to the bottom centre, the second from there up to the top right.
            _draw_line(left + m, box_top + s / 2, left + s / 2, box_top + s - m, theme->text_active, t);
            _draw_line(left + s / 2, box_top + s - m, left + s - m, box_top + m, theme->text_active, t);
        }
    }

    if (f && cb->label[0]) {
        int bx, by, bw, bh;
        // Only the ink's top offset and height are used, to centre the label's letters vertically
        // within the whole widget height.
        _kgui_text_dims(f, cb->label, &bx, &by, &bw, &bh);
        (void)bx;
        (void)bw;
        _draw_text_ellipsis(f, _state_text_color(theme, widget->state), left + s + style->checkbox_label_offset,
                            top + (h - bh) / 2 - by, w - s - style->checkbox_label_gap, cb->label);
    }
}

} // namespace

/* ---- the pointer ---- */

namespace {

/* A release over the box flips it; its callback runs after the pass. */
int _checkbox_release(const K_GUI_POINTER_AT *at, int inside, void **click)
{
    K_GUI_CHECKBOX_DATA *c = (K_GUI_CHECKBOX_DATA *)at->w->data;
    if (!c || !inside)
        return 0;
    // The state flips before any click is requested, so _checkbox_click passes the new value to
    // the callback once the pass ends.
    c->checked = !c->checked;
    // A click is requested only when the dispatcher offers a slot for it and a callback is set.
    return click && c->on_change ? K_GUI_RELEASE_CLICK : 0;
}

void _checkbox_click(K_GUI_CTX *ctx, int id, void *click)
{
    (void)click;
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    if (w && w->data) {
        const K_GUI_CHECKBOX_DATA *c = (const K_GUI_CHECKBOX_DATA *)w->data;
        if (c->on_change)
            c->on_change(id, c->checked, c->user_data);
    }
}

} // namespace

const K_GUI_KIND_ENTRY _k_gui_kind_checkbox = {
    .kind = K_GUI_KIND_CHECKBOX,
    .name = "checkbox",
    .draw = _draw_checkbox,
    .batched = 1,
    .pointer =
        {
            .release = _checkbox_release,
            .click = _checkbox_click,
        },
};

int k_gui_add_checkbox(K_GUI_CTX *ctx, int window_id, const char *label, float x, float y, float w, float h,
                       int checked, K_GUI_CHECK_CB on_change, void *user_data)
{
    k_assert(ctx, return -1);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, window_id);
    k_assert(win, return -1);
    K_GUI_WIDGET *wgt = _new_widget(ctx, K_GUI_KIND_CHECKBOX, x, y, w, h);
    k_assert(wgt, return -1);
    K_GUI_CHECKBOX_DATA *data = NULL;
    Malloc(data, K_GUI_CHECKBOX_DATA, 1);
    k_assert(data, _free_widget(wgt); return -1);
    k_strcpy_utf8(data->label, sizeof(data->label), label);
    // Any non-zero value is stored as 1, so k_gui_checkbox_is_checked returns only 0 or 1.
    data->checked = checked != 0;
    data->on_change = on_change;
    data->user_data = user_data;
    return _widget_attach(ctx, win, wgt, data);
}

int k_gui_checkbox_is_checked(K_GUI_CTX *ctx, int id)
{
    K_GUI_CHECKBOX_DATA *cb = _checkbox_data(ctx, id);
    return cb ? cb->checked : 0;
}

void k_gui_checkbox_set_checked(K_GUI_CTX *ctx, int id, int checked)
{
    K_GUI_CHECKBOX_DATA *cb = _checkbox_data(ctx, id);
    if (cb)
        _kgui_set(ctx, cb->checked, checked != 0);
}

void k_gui_checkbox_set_label(K_GUI_CTX *ctx, int id, const char *label)
{
    k_assert(ctx, return);
    K_GUI_CHECKBOX_DATA *cb = _checkbox_data(ctx, id);
    // A null label is ignored and the old one kept.
    if (cb && label)
        k_strcpy_utf8(cb->label, sizeof(cb->label), label);
}

const char *k_gui_checkbox_get_label(K_GUI_CTX *ctx, int id)
{
    k_assert(ctx, return NULL);
    K_GUI_CHECKBOX_DATA *cb = _checkbox_data(ctx, id);
    return cb ? cb->label : NULL;
}

// Any of the three may be null; drawing then falls back as described in _draw_checkbox.
void k_gui_checkbox_set_bitmaps(K_GUI_CTX *ctx, int id, ALLEGRO_BITMAP *normal, ALLEGRO_BITMAP *checked,
                                ALLEGRO_BITMAP *hover)
{
    K_GUI_CHECKBOX_DATA *cb = _checkbox_data(ctx, id);
    if (!cb) {
        k_log(WARNING, "k_gui_checkbox_set_bitmaps: widget %d is not a checkbox", id);
        return;
    }
    cb->bitmap_normal = normal;
    cb->bitmap_checked = checked;
    cb->bitmap_hover = hover;
}
