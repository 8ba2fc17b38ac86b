/* The scrollbar widget: a track and a thumb for a content and a view size, drawn themed or from bitmaps. The
 * event dispatcher moves it by pointer, wheel and keys; here are its constructor, accessors and drawing. */
#include <math.h>

#include <allegro5/allegro_primitives.h>

#include "k_gui_internal.h"

namespace {

K_GUI_SCROLLBAR_DATA *_scrollbar_data(K_GUI_CTX *ctx, int id)
{
    // Every accessor below returns early or returns 0 when this lookup gives no scrollbar record.
    return _kind_record<K_GUI_SCROLLBAR_DATA>(ctx, id, K_GUI_KIND_SCROLLBAR);
}

/* Sizes that are not above 0 (NaN included) would leave the bar without a scale. */
double _positive_or_one(double v)
{
    // NaN fails v > 0, and isfinite rejects infinity. For example, 0, -5 and NaN all become 1.0.
    return v > 0 && isfinite(v) ? v : 1.0;
}

void _clamp_position(K_GUI_SCROLLBAR_DATA *sb)
{
    // The position is kept within [0, content - view]. With content 1000 and view 200, 900 becomes
    // 800. When the view is at least as large as the content, the range is 0 and the position is
    // pinned to 0.
    double range = sb->content_size - sb->view_size;
    if (range < 0)
        range = 0;
    // The negated comparison also catches a NaN position.
    if (!(sb->position >= 0))
        sb->position = 0;
    if (sb->position > range)
        sb->position = range;
}

void _draw_scrollbar_widget(K_GUI_WIDGET *widget, float ox, float oy, ALLEGRO_FONT *font, float label_limit,
                            const K_GUI_STYLE *style)
{
    (void)font;
    (void)label_limit;
    const K_GUI_SCROLLBAR_DATA *sb = (const K_GUI_SCROLLBAR_DATA *)widget->data;
    if (!sb)
        return;
    float left = ox + widget->x;
    float top = oy + widget->y;
    float w = widget->w;
    float h = widget->h;
    // Only an orientation of 1 is vertical; every other value draws horizontally.
    int vertical = sb->orientation == 1;
    float len, pos;
    _scrollbar_thumb_geom(vertical ? h : w, (float)sb->view_size, (float)sb->content_size, (float)sb->position,
                          style->scrollbar_thumb_min, &len, &pos);
    K_GUI_SCROLLBAR_LOOK look = _widget_scrollbar_style(style);
    // Thumb corners are rounded only when the style and the widget's shape allow it.
    if (!_use_rounded_shape(style, sb->shape))
        look.thumb_corner_r = 0;

    // The track bitmap is stretched over the whole widget rectangle.
    if (sb->bitmap_track)
        _draw_bitmap_scaled(sb->bitmap_track, 0, 0, (float)al_get_bitmap_width(sb->bitmap_track),
                              (float)al_get_bitmap_height(sb->bitmap_track), left, top, w, h, 0);
    else
        _draw_scrollbar_track(left, top, w, h, vertical, widget->state, &look, k_gui_widget_theme(widget));

    // The thumb is inset by the padding only across the bar. Along the bar it covers pos to pos +
    // len.
    float pad = look.thumb_padding;
    float tx = vertical ? left + pad : left + pos;
    float ty = vertical ? top + pos : top + pad;
    float tw = vertical ? w - 2 * pad : len;
    float th = vertical ? len : h - 2 * pad;
    ALLEGRO_BITMAP *skin =
        _bitmap_by_state(widget->state, sb->bitmap_thumb, sb->bitmap_thumb_hover, sb->bitmap_thumb_active);
    if (skin)
        _draw_bitmap_scaled(skin, 0, 0, (float)al_get_bitmap_width(skin), (float)al_get_bitmap_height(skin), tx, ty,
                              tw, th, 0);
    else
        _draw_scrollbar_thumb(tx, ty, tw, th, widget->state, &look, k_gui_widget_theme(widget));
}

} // namespace

/* ---- the pointer ---- */

namespace {

void _scrollbar_value_from_thumb(K_GUI_WIDGET *widget, float px, float py, float ox, float oy,
                                 const K_GUI_STYLE *style)
{
    if (!widget || !widget->data || !style)
        return;
    K_GUI_SCROLLBAR_DATA *sb = (K_GUI_SCROLLBAR_DATA *)widget->data;
    // The thumb keeps the view-to-content proportion, capped at 1, with thumb_min as the floor. A
    // bar of 200 with view 200 and content 1000 has a ratio of 0.2 and a thumb of 40.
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
    // When the thumb fills the bar there is no travel. The method returns unchanged, which also
    // avoids dividing by zero.
    if (length - thumb <= 0)
        return;
    const double along = vertical ? py - (widget->y + oy) : px - (widget->x + ox);
    // The pointer marks the thumb's centre. With length 200, thumb 40, range 800 and a press at
    // 100, t = (100 - 20) / 160 = 0.5, so the position is 400.
    const double t = _kgui_clamp((along - thumb / 2) / (length - thumb), 0, 1);
    sb->position = t * range;
    // on_change fires on every press or drag event, even when the position did not move.
    if (sb->on_change)
        sb->on_change(widget->id, sb->position, sb->user_data);
}

/* A press or a drag puts the thumb's centre under the pointer. */
void _scrollbar_pointer(const K_GUI_POINTER_AT *at)
{
    _scrollbar_value_from_thumb(at->w, at->cx, at->cy, at->ox, at->oy, at->style);
}

int _scrollbar_wheel_rule(const K_GUI_POINTER_AT *at, int d, int dw)
{
    (void)dw;
    // The horizontal wheel delta is ignored.
    return _scrollbar_wheel(at->w, d);
}

} // namespace

const K_GUI_KIND_ENTRY _k_gui_kind_scrollbar = {
    .kind = K_GUI_KIND_SCROLLBAR,
    .name = "scrollbar",
    .draw = _draw_scrollbar_widget,
    .batched = 1,
    .pointer =
        {
            .press = _scrollbar_pointer,
            .drag = _scrollbar_pointer,
            .wheel = _scrollbar_wheel_rule,
        },
};

int k_gui_add_scrollbar(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h, int orientation,
                        int shape, double content_size, double view_size, K_GUI_VALUE_CB on_change, void *user_data)
{
    k_assert(ctx, return -1);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, window_id);
    k_assert(win, return -1);
    K_GUI_WIDGET *wgt = _new_widget(ctx, K_GUI_KIND_SCROLLBAR, x, y, w, h);
    k_assert(wgt, return -1);
    K_GUI_SCROLLBAR_DATA *data = NULL;
    Malloc(data, K_GUI_SCROLLBAR_DATA, 1);
    k_assert(data, _free_widget(wgt); return -1);
    // Orientation and shape are stored without a check, while both sizes go through
    // _positive_or_one.
    data->orientation = orientation;
    data->shape = shape;
    data->content_size = _positive_or_one(content_size);
    data->view_size = _positive_or_one(view_size);
    data->on_change = on_change;
    data->user_data = user_data;
    return _widget_attach(ctx, win, wgt, data);
}

double k_gui_scrollbar_get_position(K_GUI_CTX *ctx, int id)
{
    K_GUI_SCROLLBAR_DATA *sb = _scrollbar_data(ctx, id);
    return sb ? sb->position : 0.0;
}

void k_gui_scrollbar_set_position(K_GUI_CTX *ctx, int id, double position)
{
    K_GUI_SCROLLBAR_DATA *sb = _scrollbar_data(ctx, id);
    if (!sb)
        return;
    // Setting the position clamps it but does not call on_change.
    sb->position = position;
    _clamp_position(sb);
}

void k_gui_scrollbar_set_step(K_GUI_CTX *ctx, int id, double step)
{
    K_GUI_SCROLLBAR_DATA *sb = _scrollbar_data(ctx, id);
    if (sb)
        sb->step = step > 0 && isfinite(step) ? step : 0;
}

void k_gui_scrollbar_set_sizes(K_GUI_CTX *ctx, int id, double content_size, double view_size)
{
    K_GUI_SCROLLBAR_DATA *sb = _scrollbar_data(ctx, id);
    if (!sb)
        return;
    sb->content_size = _positive_or_one(content_size);
    sb->view_size = _positive_or_one(view_size);
    // Shrinking the content pulls the position back into range. For example, at position 800 with
    // new sizes 500 and 200, the position becomes 300.
    _clamp_position(sb);
}

void k_gui_scrollbar_set_bitmaps(K_GUI_CTX *ctx, int id, ALLEGRO_BITMAP *track, ALLEGRO_BITMAP *thumb,
                                 ALLEGRO_BITMAP *thumb_hover, ALLEGRO_BITMAP *thumb_active)
{
    K_GUI_SCROLLBAR_DATA *sb = _scrollbar_data(ctx, id);
    if (!sb) {
        k_log(WARNING, "k_gui_scrollbar_set_bitmaps: widget %d is not a scrollbar", id);
        return;
    }
    // Any of the four bitmaps may be null.
    sb->bitmap_track = track;
    sb->bitmap_thumb = thumb;
    sb->bitmap_thumb_hover = thumb_hover;
    sb->bitmap_thumb_active = thumb_active;
}
