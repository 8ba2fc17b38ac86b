/* Drawing of the button widget: a themed box or a bitmap by state, then a vector glyph or the label; and the
 * kind's entry for the core's draw dispatch. */
#include <allegro5/allegro_primitives.h>
#include <math.h>
#include <string.h>

#include "k_gui_internal.h"

namespace {

/* Glyphs take a quarter of the button's shorter side as their half size, never less than this. */
constexpr float K_GUI_GLYPH_MIN_HALF = 2.0f;

} // namespace

/* ---- drawing ---- */

const K_GUI_BUTTON_DATA *_button_fit_label(K_GUI_BUTTON_DATA *b, ALLEGRO_FONT *font, float w, float pad)
{
    if (b->shown_font == font && b->shown_w == w && b->shown_style_pad == pad)
        return b;
    b->shown_font = font;
    b->shown_w = w;
    b->shown_style_pad = pad;
    /* A label is read best whole: a narrow button gives up most of its padding before any letter goes. */
    const float least = pad < K_GUI_BUTTON_LABEL_PAD_MIN ? pad : K_GUI_BUTTON_LABEL_PAD_MIN;
    const float whole = _kgui_text_width(font, b->label);
    if (whole <= w - 2 * least) {
        _kgui_copy_utf8(b->shown, sizeof(b->shown), b->label);
        b->shown_cut = 0;
        b->shown_pad = whole <= w - 2 * pad ? pad : (w - whole) / 2;
    } else {
        b->shown_cut = _kgui_fit_text(font, b->label, w - 2 * least, b->shown, sizeof(b->shown)) > 0;
        b->shown_pad = least;
        /* A lone ellipsis tells one button from no other: the first letter stays when the button holds it. */
        const size_t mark = strlen(b->shown);
        const size_t first = b->label[0] ? (size_t)_utf8_seq_len((unsigned char)b->label[0]) : 0;
        if (b->shown_cut && first > 0 && mark + first < sizeof(b->shown) && strncmp(b->shown, b->label, first) != 0) {
            char with_first[K_GUI_LABEL_MAX];
            memcpy(with_first, b->label, first);
            memcpy(with_first + first, b->shown, mark + 1);
            const float fw = _kgui_text_width(font, with_first);
            if (fw <= w) {
                memcpy(b->shown, with_first, first + mark + 1);
                b->shown_pad = (w - fw) / 2;
            }
        }
    }
    _kgui_text_dims(font, b->shown, &b->shown_bx, &b->shown_by, &b->shown_bw, &b->shown_bh);
    return b;
}

void _draw_glyph(int glyph, float cx, float cy, float s, ALLEGRO_COLOR fg, ALLEGRO_COLOR bg, float stroke)
{
    const float t = stroke > 0.42f * s ? stroke : 0.42f * s;
    switch (glyph) {
    case K_GUI_GLYPH_ARROW_UP:
        _fill_triangle(cx, cy - 0.8f * s, cx - s, cy + 0.8f * s, cx + s, cy + 0.8f * s, fg);
        break;
    case K_GUI_GLYPH_ARROW_DOWN:
        _fill_triangle(cx, cy + 0.8f * s, cx - s, cy - 0.8f * s, cx + s, cy - 0.8f * s, fg);
        break;
    case K_GUI_GLYPH_ARROW_LEFT:
        _fill_triangle(cx - 0.8f * s, cy, cx + 0.8f * s, cy - s, cx + 0.8f * s, cy + s, fg);
        break;
    case K_GUI_GLYPH_ARROW_RIGHT:
        _fill_triangle(cx + 0.8f * s, cy, cx - 0.8f * s, cy - s, cx - 0.8f * s, cy + s, fg);
        break;
    case K_GUI_GLYPH_PLUS:
        _draw_line(cx - s, cy, cx + s, cy, fg, t);
        _draw_line(cx, cy - s, cx, cy + s, fg, t);
        break;
    case K_GUI_GLYPH_MINUS:
        _draw_line(cx - s, cy, cx + s, cy, fg, t);
        break;
    case K_GUI_GLYPH_CROSS:
        _draw_line(cx - s, cy - s, cx + s, cy + s, fg, t);
        _draw_line(cx + s, cy - s, cx - s, cy + s, fg, t);
        break;
    case K_GUI_GLYPH_DUPLICATE: {
        const float d = 0.9f * s;
        _outline_rect(cx - s, cy - s, cx + s - d, cy + s - d, fg, t);
        _fill_rect(cx - s + d, cy - s + d, cx + s, cy + s, bg);
        _outline_rect(cx - s + d, cy - s + d, cx + s, cy + s, fg, t);
        break;
    }
    default:
        break;
    }
}

void _draw_button(K_GUI_WIDGET *widget, float ox, float oy, ALLEGRO_FONT *font, float label_limit,
                  const K_GUI_STYLE *style)
{
    (void)label_limit;
    if (!widget || !widget->data || !style)
        return;
    const K_GUI_BUTTON_DATA *b = (const K_GUI_BUTTON_DATA *)widget->data;
    const float left = widget->x + ox, top = widget->y + oy, w = widget->w, h = widget->h;
    if (widget->font)
        font = widget->font;

    int state = widget->state;
    if (b->toggle && b->toggled)
        state |= K_GUI_STATE_ACTIVE;
    if (b->flash_until > 0 && k_gui_clock_now() < b->flash_until)
        state |= K_GUI_STATE_ACTIVE;

    if (b->shape == K_GUI_SHAPE_BITMAP && b->bitmap_normal) {
        ALLEGRO_BITMAP *bmp = _bitmap_by_state(state, b->bitmap_normal, b->bitmap_hover, b->bitmap_active);
        _draw_bitmap_scaled(bmp, 0, 0, (float)al_get_bitmap_width(bmp), (float)al_get_bitmap_height(bmp), left,
                              top, w, h, 0);
    } else {
        _draw_frame(k_gui_widget_theme(widget), state, left, top, w, h,
                    _use_rounded_shape(style, b->shape == K_GUI_SHAPE_ROUNDED ? 1 : 0));
    }

    const ALLEGRO_COLOR text = _state_text_color(k_gui_widget_theme(widget), state);
    if (b->glyph != K_GUI_GLYPH_NONE) {
        float s = 0.25f * (w < h ? w : h);
        if (s < K_GUI_GLYPH_MIN_HALF)
            s = K_GUI_GLYPH_MIN_HALF;
        _draw_glyph(b->glyph, left + w / 2, top + h / 2, s, text, _state_bg_color(k_gui_widget_theme(widget), state),
                    _stroke_width(style->tb_btn_glyph_thickness));
        return;
    }
    if (!font || !b->label[0])
        return;
    const K_GUI_BUTTON_DATA *f = _button_fit_label((K_GUI_BUTTON_DATA *)widget->data, font, w, style->label_padding);
    /* Whole pixels: a glyph drawn at a fractional place is filtered on a display and its stems go grey. */
    const float ty = floorf((h - f->shown_bh) / 2 + top - f->shown_by + 0.5f);
    /* A shortened label starts at its padding, as a whole one that fills the room would. */
    const float tx = f->shown_cut ? left + f->shown_pad : (w - f->shown_bw) / 2 + left - f->shown_bx;
    _draw_text(font, text, floorf(tx + 0.5f), ty, 0, f->shown);
}
