/* The slider: a horizontal or vertical track with a round handle choosing a double between a minimum and a
 * maximum, snapped to a step, with an optional value text beside it and bitmap skins. The event dispatcher moves
 * the value by pointer, keys, wheel and double click through the track and page-step routines here. */
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <allegro5/allegro_primitives.h>

#include "k_gui_event_stages.h"
#include "k_gui_listitems.h"

namespace {

K_GUI_SLIDER_DATA *_slider_data(K_GUI_CTX *ctx, int id)
{
    // Every accessor taking an id returns early, or returns 0, when this lookup gives no slider
    // record.
    return _kind_record<K_GUI_SLIDER_DATA>(ctx, id, K_GUI_KIND_SLIDER);
}

/* The value snapped to the step grid when there is a step, else held within the range. */
double _slider_fit(const K_GUI_SLIDER_DATA *s, double value)
{
    // With a step the value goes to _kgui_snap; without one it is only clamped.
    if (s->step > 0)
        return _kgui_snap(value, s->min, s->max, s->step);
    return _kgui_clamp(value, s->min, s->max);
}

/* 1 when the format takes exactly one double: one conversion among f F e E g G a A, with flags, a width, a
 * precision and an `l` at most, and any number of "%%". A caller's format with another conversion would make
 * printf read an argument that is not there. */
int _format_takes_one_double(const char *format)
{
    // For example, "%.2f dB" passes. "%d", "%f %f" and a format with only "%%" all fail.
    int conversions = 0;
    for (const char *p = format; *p; p++) {
        if (*p != '%')
            continue;
        p++;
        if (*p == '%')
            continue;
        while (*p && strchr("-+ #0", *p))
            p++;
        while (isdigit((unsigned char)*p))
            p++;
        if (*p == '.') {
            p++;
            while (isdigit((unsigned char)*p))
                p++;
        }
        if (*p == 'l')
            p++;
        // A format ending in a lone "%" stops here at the terminator instead of reading past it.
        if (!*p || !strchr("fFeEgGaA", *p))
            return 0;
        conversions++;
    }
    return conversions == 1;
}

ALLEGRO_FONT *_slider_font(K_GUI_CTX *ctx, const K_GUI_WIDGET *w)
{
    // The value-width query uses this font, while the draw uses the widget font or the font it is
    // passed.
    return w->font ? w->font : ctx->default_font;
}

} // namespace

/* ---- routines the event dispatcher shares ---- */

double _slider_page_step(const K_GUI_SLIDER_DATA *slider)
{
    if (!slider)
        return 1;
    // The page step is the first of these that exists: page_step, then step, then a twentieth of
    // the range, then 1. A range of 0 to 100 with neither step set gives 5, and an empty or
    // reversed range gives 1.
    if (slider->page_step > 0)
        return slider->page_step;
    if (slider->step > 0)
        return slider->step;
    const double derived = (slider->max - slider->min) / 20;
    return derived > 0 ? derived : 1;
}

void _slider_format_value(const K_GUI_SLIDER_DATA *slider, double value, char *buf, size_t size)
{
    if (!slider || !buf || size == 0)
        return;
    const char *format = slider->value_format;
    // An empty or rejected format falls back. In percent mode 42.4 prints as "42%"; otherwise it
    // prints as "42.4".
    if (!format[0] || !_format_takes_one_double(format))
        format = slider->mode == K_GUI_SLIDER_MODE_PERCENT ? "%.0f%%" : "%.1f";
    snprintf(buf, size, format, value);
}

float _slider_handle_radius(const K_GUI_WIDGET *widget, const K_GUI_STYLE *style)
{
    const K_GUI_SLIDER_DATA *s = (const K_GUI_SLIDER_DATA *)widget->data;
    const float across = s && s->vertical ? widget->w : widget->h;
    // The radius comes from the slider's thickness. A horizontal slider 20 high with an edge
    // offset of 2 has r = 8, and slider_handle_min_r is the floor.
    const float r = across / 2 - style->slider_handle_edge_offset;
    return r > style->slider_handle_min_r ? r : style->slider_handle_min_r;
}

void _slider_track(const K_GUI_WIDGET *widget, const K_GUI_STYLE *style, float *start, float *length)
{
    const K_GUI_SLIDER_DATA *s = (const K_GUI_SLIDER_DATA *)widget->data;
    const float along = s && s->vertical ? widget->h : widget->w;
    const float r = _slider_handle_radius(widget, style);
    // Travel is the length minus the handle's diameter. A slider 200 wide with r 8 has start 8 and
    // length 184. When the handle is wider than the slider, travel collapses to a point at the
    // middle.
    const float usable = along - 2 * r;
    if (start)
        *start = usable < 0 ? along / 2 : r;
    if (length)
        *length = usable < 0 ? 0 : usable;
}

/* The handle centre's distance from the track's start edge (left, or bottom of a vertical slider). */
static float _slider_handle_offset(const K_GUI_WIDGET *widget, const K_GUI_STYLE *style)
{
    const K_GUI_SLIDER_DATA *s = (const K_GUI_SLIDER_DATA *)widget->data;
    // When max is not above min the fraction is 0. Value 25 in 0 to 100 on the track above gives 8
    // + 184 × 0.25 = 54.
    const double fraction = s->max > s->min ? (s->value - s->min) / (s->max - s->min) : 0;
    float start = 0, length = 0;
    _slider_track(widget, style, &start, &length);
    return start + length * (float)fraction;
}

void _draw_slider(K_GUI_WIDGET *widget, float ox, float oy, ALLEGRO_FONT *font, float label_limit,
                  const K_GUI_STYLE *style)
{
    (void)label_limit;
    const K_GUI_SLIDER_DATA *s = (const K_GUI_SLIDER_DATA *)widget->data;
    if (!s)
        return;
    const K_GUI_THEME *theme = k_gui_widget_theme(widget);
    const float left = ox + widget->x, top = oy + widget->y, w = widget->w, h = widget->h;
    const float r = _slider_handle_radius(widget, style);
    const float f = _slider_handle_offset(widget, style);
    const float ts = style->slider_track_size;
    const float cr = style->slider_track_corner_r;
    float tx0, ty0, tx1, ty1, fx0, fy0, fx1, fy1, hx, hy;
    // A vertical slider measures from the bottom, so its fill rises from the bottom edge to the
    // handle. A horizontal fill runs from the left edge.
    if (s->vertical) {
        tx0 = left + (w - ts) / 2;
        tx1 = tx0 + ts;
        ty0 = top;
        ty1 = top + h;
        fx0 = tx0;
        fx1 = tx1;
        fy0 = top + h - f;
        fy1 = top + h;
        hx = left + w / 2;
        hy = top + h - f;
    } else {
        tx0 = left;
        tx1 = left + w;
        ty0 = top + (h - ts) / 2;
        ty1 = ty0 + ts;
        fx0 = left;
        fx1 = left + f;
        fy0 = ty0;
        fy1 = ty1;
        hx = left + f;
        hy = top + h / 2;
    }
    if (s->bitmap_track) {
        _draw_bitmap_scaled(s->bitmap_track, tx0, ty0, tx1 - tx0, ty1 - ty0);
    } else {
        al_draw_filled_rounded_rectangle(tx0, ty0, tx1, ty1, cr, cr, theme->bg_normal);
        al_draw_rounded_rectangle(tx0, ty0, tx1, ty1, cr, cr, theme->border_normal,
                                  _stroke_width(style->slider_track_border_thickness));
    }
    if (s->bitmap_fill)
        _draw_bitmap_scaled(s->bitmap_fill, fx0, fy0, fx1 - fx0, fy1 - fy0);
    else
        al_draw_filled_rounded_rectangle(fx0, fy0, fx1, fy1, cr, cr, theme->bg_active);

    // The handle skin is chosen by state and drawn as a 2r square centred on the handle.
    ALLEGRO_BITMAP *skin =
        _bitmap_by_state(widget->state, s->bitmap_handle, s->bitmap_handle_hover, s->bitmap_handle_active);
    if (skin) {
        _draw_bitmap_scaled(skin, hx - r, hy - r, 2 * r, 2 * r);
    } else {
        al_draw_filled_circle(hx, hy, r, _state_bg_color(theme, widget->state));
        al_draw_circle(hx, hy, r, _state_border_color(theme, widget->state),
                       _stroke_width(style->slider_handle_border_thickness));
    }

    ALLEGRO_FONT *fnt = widget->font ? widget->font : font;
    if (!s->show_value || !fnt)
        return;
    char text[K_GUI_SLIDER_FORMAT_MAX];
    _slider_format_value(s, s->value, text, sizeof(text));
    int bx = 0, by = 0, bw = 0, bh = 0;
    // The value text sits centred below a vertical slider, or to the right of a horizontal one,
    // centred vertically. bx and by correct for the glyph box's offset.
    _kgui_text_dims(fnt, text, &bx, &by, &bw, &bh);
    if (s->vertical)
        _draw_text(fnt, theme->text_normal, left + (w - (float)bw) / 2 - (float)bx,
                     top + h + style->slider_value_label_offset, 0, text);
    else
        _draw_text(fnt, theme->text_normal, left + w + style->slider_value_label_offset,
                     top + (h - (float)bh) / 2 - (float)by, 0, text);
}

namespace {

// Value changes from the pointer and the wheel go through this table, and set_value is the public
// setter.
const K_GUI_SLIDER_OPS slider_ops = {
    .track = _slider_track,
    .page_step = _slider_page_step,
    .set_value = k_gui_slider_set_value,
};

} // namespace

/* ---- the pointer ---- */

namespace {

void _slider_value_from_pointer(K_GUI_WIDGET *widget, float px, float py, float ox, float oy,
                                const K_GUI_STYLE *style)
{
    const K_GUI_SLIDER_OPS *ops = _slider_ops();
    if (!widget || !widget->data || !style || widget->w <= 0 || widget->h <= 0 || !ops || !ops->track)
        return;
    K_GUI_SLIDER_DATA *slider = (K_GUI_SLIDER_DATA *)widget->data;
    float start = 0, length = 0;
    ops->track(widget, style, &start, &length);
    // A collapsed track has no travel, so the pointer cannot set a value.
    if (length <= 0)
        return;
    // A vertical slider inverts the fraction so the bottom is the minimum. With start 8 and length
    // 184, a pointer 100 px in gives t = 0.5, the middle of the range.
    double t = slider->vertical ? 1.0 - (py - (widget->y + oy) - start) / length
                                : (px - (widget->x + ox) - start) / length;
    t = _kgui_clamp(t, 0, 1);
    // on_change fires only when _event_slider_store returns nonzero.
    if (_event_slider_store(slider, slider->min + (slider->max - slider->min) * t) && slider->on_change)
        slider->on_change(widget->id, slider->value, slider->user_data);
}

/* A press or a drag puts the value where the pointer is on the track. */
void _slider_pointer(const K_GUI_POINTER_AT *at)
{
    _slider_value_from_pointer(at->w, at->cx, at->cy, at->ox, at->oy, at->style);
}

/* A page a step; a slider already at that end of its range leaves the wheel to its window. */
int _slider_wheel(const K_GUI_POINTER_AT *at, int d, int dw)
{
    (void)dw;
    K_GUI_SLIDER_DATA *slider = (K_GUI_SLIDER_DATA *)at->w->data;
    const K_GUI_SLIDER_OPS *ops = _slider_ops();
    // Each wheel notch moves the value by d page steps, and the sign of d gives the direction.
    if (!slider || !ops || !ops->page_step || !_event_slider_store(slider, slider->value + d * ops->page_step(slider)))
        return 0;
    if (slider->on_change)
        slider->on_change(at->w->id, slider->value, slider->user_data);
    return 1;
}

} // namespace

const K_GUI_KIND_ENTRY _k_gui_kind_slider = {
    .kind = K_GUI_KIND_SLIDER,
    .name = "slider",
    .draw = _draw_slider,
    .ops = {.slider = &slider_ops},
    .pointer =
        {
            .press = _slider_pointer,
            .drag = _slider_pointer,
            .wheel = _slider_wheel,
        },
};

/* ---- constructors ---- */

int k_gui_add_slider(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h, double min, double max,
                     double value, int mode, K_GUI_VALUE_CB on_change, void *user_data)
{
    k_assert(ctx, return -1);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, window_id);
    k_assert(win, return -1);
    K_GUI_WIDGET *wgt = _new_widget(ctx, K_GUI_KIND_SLIDER, x, y, w, h);
    k_assert(wgt, return -1);
    K_GUI_SLIDER_DATA *sd = NULL;
    Malloc(sd, K_GUI_SLIDER_DATA, 1);
    k_assert(sd, _free_widget(wgt); return -1);
    sd->mode = mode;
    // Percent mode forces 0 to 100 and ignores the caller's min and max. The first value is
    // clamped, and the value text is on by default.
    sd->min = mode == K_GUI_SLIDER_MODE_PERCENT ? 0 : min;
    sd->max = mode == K_GUI_SLIDER_MODE_PERCENT ? 100 : max;
    sd->value = _kgui_clamp(value, sd->min, sd->max);
    sd->show_value = 1;
    sd->on_change = on_change;
    sd->user_data = user_data;
    return _widget_attach(ctx, win, wgt, sd);
}

int k_gui_add_vertical_slider(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h, double min,
                              double max, double value, int mode, K_GUI_VALUE_CB on_change, void *user_data)
{
    // A vertical slider is built as a horizontal one and then flagged, so a failed build passes -1
    // through.
    const int id = k_gui_add_slider(ctx, window_id, x, y, w, h, min, max, value, mode, on_change, user_data);
    K_GUI_SLIDER_DATA *s = id >= 0 ? _slider_data(ctx, id) : NULL;
    if (s)
        s->vertical = 1;
    return id;
}

/* ---- accessors ---- */

double k_gui_slider_get_value(K_GUI_CTX *ctx, int id)
{
    K_GUI_SLIDER_DATA *s = _slider_data(ctx, id);
    return s ? s->value : 0.0;
}

void k_gui_slider_set_value(K_GUI_CTX *ctx, int id, double value)
{
    K_GUI_SLIDER_DATA *s = _slider_data(ctx, id);
    if (!s)
        return;
    // The value is fitted to the range and step. This setter does not call on_change.
    _kgui_set(ctx, s->value, _slider_fit(s, value));
}

void k_gui_slider_set_range(K_GUI_CTX *ctx, int id, double min, double max)
{
    K_GUI_SLIDER_DATA *s = _slider_data(ctx, id);
    if (!s)
        return;
    // The range is not checked. The current value is refitted to the new bounds.
    s->min = min;
    s->max = max;
    s->value = _slider_fit(s, s->value);
    _kgui_need_frame(ctx);
}

void k_gui_slider_set_step(K_GUI_CTX *ctx, int id, double step)
{
    K_GUI_SLIDER_DATA *s = _slider_data(ctx, id);
    if (!s)
        return;
    // A step that is not above 0 turns snapping off and leaves the value as it is.
    s->step = step;
    if (step > 0)
        s->value = _slider_fit(s, s->value);
    _kgui_need_frame(ctx);
}

void k_gui_slider_set_page_step(K_GUI_CTX *ctx, int id, double page_step)
{
    K_GUI_SLIDER_DATA *s = _slider_data(ctx, id);
    if (s)
        s->page_step = page_step > 0 ? page_step : 0;
}

double k_gui_slider_get_page_step(K_GUI_CTX *ctx, int id)
{
    K_GUI_SLIDER_DATA *s = _slider_data(ctx, id);
    return s ? _slider_page_step(s) : 0.0;
}

void k_gui_slider_set_default(K_GUI_CTX *ctx, int id, double value)
{
    K_GUI_SLIDER_DATA *s = _slider_data(ctx, id);
    if (!s)
        return;
    s->default_value = value;
    s->has_default = 1;
}

int k_gui_slider_get_default(K_GUI_CTX *ctx, int id, double *value)
{
    K_GUI_SLIDER_DATA *s = _slider_data(ctx, id);
    // The method returns 0, without writing, until a default has been set.
    if (!s || !s->has_default)
        return 0;
    if (value)
        *value = s->default_value;
    return 1;
}

void k_gui_slider_set_format(K_GUI_CTX *ctx, int id, const char *format)
{
    K_GUI_SLIDER_DATA *s = _slider_data(ctx, id);
    if (!s)
        return;
    // The format is stored here as given and is only checked when the value is formatted.
    _kgui_set_text(ctx, s->value_format, sizeof(s->value_format), format);
}

void k_gui_slider_set_show_value(K_GUI_CTX *ctx, int id, int flag)
{
    K_GUI_SLIDER_DATA *s = _slider_data(ctx, id);
    if (!s)
        return;
    _kgui_set(ctx, s->show_value, flag != 0);
}

float k_gui_slider_value_width(K_GUI_CTX *ctx, int id)
{
    if (!ctx)
        return 0;
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    if (!w || w->kind != K_GUI_KIND_SLIDER || !w->data)
        return 0;
    const K_GUI_SLIDER_DATA *s = (const K_GUI_SLIDER_DATA *)w->data;
    ALLEGRO_FONT *font = _slider_font(ctx, w);
    if (!s->show_value || !font)
        return 0;
    // The reserved width is the label offset plus the wider of the min and max texts. In percent
    // mode that is usually the width of "100%".
    char lo[K_GUI_SLIDER_FORMAT_MAX], hi[K_GUI_SLIDER_FORMAT_MAX];
    _slider_format_value(s, s->min, lo, sizeof(lo));
    _slider_format_value(s, s->max, hi, sizeof(hi));
    const int wl = al_get_text_width(font, lo), wh = al_get_text_width(font, hi);
    return ctx->style.slider_value_label_offset + (float)(wl > wh ? wl : wh);
}

int k_gui_slider_get_handle(K_GUI_CTX *ctx, int id, float *center, float *radius)
{
    if (!ctx)
        return 0;
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    if (!w || w->kind != K_GUI_KIND_SLIDER || !w->data)
        return 0;
    const K_GUI_SLIDER_DATA *s = (const K_GUI_SLIDER_DATA *)w->data;
    const float f = _slider_handle_offset(w, &ctx->style);
    // A vertical slider's bottom-based offset is turned into a top-based coordinate. Both results
    // are measured from the widget's own origin.
    if (center)
        *center = s->vertical ? w->h - f : f;
    if (radius)
        *radius = _slider_handle_radius(w, &ctx->style);
    return 1;
}

void k_gui_slider_set_bitmaps(K_GUI_CTX *ctx, int id, ALLEGRO_BITMAP *track, ALLEGRO_BITMAP *fill,
                              ALLEGRO_BITMAP *handle, ALLEGRO_BITMAP *handle_hover, ALLEGRO_BITMAP *handle_active)
{
    K_GUI_SLIDER_DATA *s = _slider_data(ctx, id);
    if (!s) {
        k_log(WARNING, "k_gui_slider_set_bitmaps: widget %d is not a slider", id);
        return;
    }
    // Any of these bitmaps may be null, and the draw then falls back to the theme's shapes for
    // that part.
    s->bitmap_track = track;
    s->bitmap_fill = fill;
    s->bitmap_handle = handle;
    s->bitmap_handle_hover = handle_hover;
    s->bitmap_handle_active = handle_active;
    _kgui_need_frame(ctx);
}
