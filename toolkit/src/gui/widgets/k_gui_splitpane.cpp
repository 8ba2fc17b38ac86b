/* The split pane: a draggable divider band that reports a ratio; callers move their own widgets from it. The
 * event dispatcher drags the band; here are its constructor, accessors, hit test and drawing. */
#include <allegro5/allegro_primitives.h>

#include "k_gui_internal.h"

namespace {

// Ratio limits every new pane starts with. k_gui_splitpane_set_limits may later widen them as far
// as 0..1, or narrow them.
constexpr float K_GUI_SPLIT_MIN_RATIO = 0.05f;
constexpr float K_GUI_SPLIT_MAX_RATIO = 0.95f;
// Thickness of the divider band in pixels, measured across the divider. Drawing centres the band
// on the ratio line. The hit test accepts twice this distance on either side, so with 6 a press up
// to 12 px from the line grabs the divider.
constexpr float K_GUI_SPLIT_BAND = 6.0f;
constexpr float K_GUI_SPLIT_GRIP_THICKNESS = 2.0f;

// Looks up the record for id under the split pane kind. Every caller in this file treats a null
// result as "no such pane" and returns without doing anything.
K_GUI_SPLITPANE_DATA *_splitpane_data(K_GUI_CTX *ctx, int id)
{
    return _kind_record<K_GUI_SPLITPANE_DATA>(ctx, id, K_GUI_KIND_SPLITPANE);
}

/* Written so that NaN lands on lo. */
float _clamp_ratio(float r, float lo, float hi)
{
    // The test is written as !(r >= lo) because any comparison with NaN is false, so NaN takes
    // this branch. For example, clamp(NaN, 0.05, 0.95) gives 0.05 and clamp(0.99, 0.05, 0.95)
    // gives 0.95.
    if (!(r >= lo))
        return lo;
    return r > hi ? hi : r;
}

void _draw_splitpane(K_GUI_WIDGET *widget, float ox, float oy, ALLEGRO_FONT *font, float label_limit,
                     const K_GUI_STYLE *style)
{
    (void)font;
    (void)label_limit;
    (void)style;
    const K_GUI_SPLITPANE_DATA *sp = (const K_GUI_SPLITPANE_DATA *)widget->data;
    if (!sp)
        return;
    // The band is centred on the ratio line. For a horizontal pane with w=400, ratio 0.25 and band
    // 6, x1 = left+100-3 = left+97 and x2 = left+103, and the band runs the full height.
    float left = ox + widget->x;
    float top = oy + widget->y;
    float band = sp->band;
    float x1, y1, x2, y2;
    // In a vertical pane the band is horizontal: it spans the full width and splits the pane into
    // top and bottom.
    if (sp->vertical) {
        x1 = left;
        y1 = top + widget->h * sp->ratio - band / 2;
        x2 = left + widget->w;
        y2 = y1 + band;
    } else {
        x1 = left + widget->w * sp->ratio - band / 2;
        y1 = top;
        x2 = x1 + band;
        y2 = top + widget->h;
    }
    _fill_rect(x1, y1, x2, y2, k_gui_widget_theme(widget)->bg_normal);
    // The grip takes the active border colour while the pane is hovered, pressed or being dragged.
    ALLEGRO_COLOR grip = (widget->state & (K_GUI_STATE_HOVER | K_GUI_STATE_ACTIVE | K_GUI_STATE_THUMB_DRAG))
                             ? k_gui_widget_theme(widget)->border_active
                             : k_gui_widget_theme(widget)->border_normal;
    float cx = (x1 + x2) / 2;
    float cy = (y1 + y2) / 2;
    // The grip line reaches 1.5 band on each side of the band's centre, so with band 6 it is 18 px
    // long, running along the band.
    float half = 1.5f * band;
    float t = _stroke_width(K_GUI_SPLIT_GRIP_THICKNESS);
    if (sp->vertical)
        _draw_line(cx - half, cy, cx + half, cy, grip, t);
    else
        _draw_line(cx, cy - half, cx, cy + half, grip, t);
}

// Measures the pointer's distance from the divider line along the split axis only. left and top
// are the pane's origin. For example, with w=400, ratio 0.5, left=0 and x=210, d=10; since 10 <=
// 12 this is a hit.
int _splitpane_hit(const K_GUI_WIDGET *widget, float x, float y, float left, float top)
{
    // Any widget that is not a split pane with data is never hit.
    if (!widget || widget->kind != K_GUI_KIND_SPLITPANE || !widget->data)
        return 0;
    const K_GUI_SPLITPANE_DATA *sp = (const K_GUI_SPLITPANE_DATA *)widget->data;
    float d = sp->vertical ? y - (top + widget->h * sp->ratio) : x - (left + widget->w * sp->ratio);
    if (d < 0)
        d = -d;
    return d <= 2 * sp->band;
}

// Ops table through which the rest of the toolkit reaches this pane's hit test and its clamped
// ratio setter.
const K_GUI_SPLITPANE_OPS splitpane_ops = {_splitpane_hit, k_gui_splitpane_set_ratio};

} // namespace

namespace {

/* A press on the divider band (the only part of the pane that is hit) starts dragging it. */
void _splitpane_press(const K_GUI_POINTER_AT *at)
{
    // Stores the pane's id as the context's captured widget. The press changes no ratio itself.
    at->ctx->captured_widget = at->w->id;
}

} // namespace

// Kind entry tying the name, draw routine, ops table and press handler to K_GUI_KIND_SPLITPANE.
// Only the press pointer handler is set.
const K_GUI_KIND_ENTRY _k_gui_kind_splitpane = {
    .kind = K_GUI_KIND_SPLITPANE,
    .name = "splitpane",
    .draw = _draw_splitpane,
    .ops = {.splitpane = &splitpane_ops},
    .batched = 1,
    .pointer =
        {
            .press = _splitpane_press,
        },
};

// Returns the new widget id from _widget_attach, or -1 on any failure. The initial ratio is
// clamped to the default limits, so 1.2 becomes 0.95.
int k_gui_add_splitpane(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h, int vertical, float ratio,
                        K_GUI_RATIO_CB on_change, void *user_data)
{
    k_assert(ctx, return -1);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, window_id);
    k_assert(win, return -1);
    K_GUI_WIDGET *wgt = _new_widget(ctx, K_GUI_KIND_SPLITPANE, x, y, w, h);
    k_assert(wgt, return -1);
    K_GUI_SPLITPANE_DATA *data = NULL;
    Malloc(data, K_GUI_SPLITPANE_DATA, 1);
    // If the data allocation fails, the widget created just before is freed so it does not leak.
    k_assert(data, _free_widget(wgt); return -1);
    // Only exactly 1 selects vertical. Passing 2 or -1 gives a horizontal pane.
    data->vertical = vertical == 1;
    data->min_ratio = K_GUI_SPLIT_MIN_RATIO;
    data->max_ratio = K_GUI_SPLIT_MAX_RATIO;
    data->ratio = _clamp_ratio(ratio, data->min_ratio, data->max_ratio);
    data->band = K_GUI_SPLIT_BAND;
    data->on_change = on_change;
    data->user_data = user_data;
    return _widget_attach(ctx, win, wgt, data);
}

float k_gui_splitpane_get_ratio(K_GUI_CTX *ctx, int id)
{
    K_GUI_SPLITPANE_DATA *sp = _splitpane_data(ctx, id);
    // Unknown ids read as 0.5, which cannot be told apart from a real pane sitting at 0.5.
    return sp ? sp->ratio : 0.5f;
}

void k_gui_splitpane_set_ratio(K_GUI_CTX *ctx, int id, float ratio)
{
    K_GUI_SPLITPANE_DATA *sp = _splitpane_data(ctx, id);
    if (!sp)
        return;
    // The value is clamped to this pane's current limits, not the defaults.
    const float clamped = _clamp_ratio(ratio, sp->min_ratio, sp->max_ratio);
    _kgui_set(ctx, sp->ratio, clamped);
}

// NaN or a negative min becomes 0, and NaN or a max above 1 becomes 1. A min above the max is
// lowered to the max, so (0.7, 0.3) pins both limits and the ratio at 0.3.
void k_gui_splitpane_set_limits(K_GUI_CTX *ctx, int id, float min_ratio, float max_ratio)
{
    K_GUI_SPLITPANE_DATA *sp = _splitpane_data(ctx, id);
    if (!sp)
        return;
    if (!(min_ratio >= 0))
        min_ratio = 0;
    if (!(max_ratio <= 1))
        max_ratio = 1;
    if (min_ratio > max_ratio)
        min_ratio = max_ratio;
    sp->min_ratio = min_ratio;
    sp->max_ratio = max_ratio;
    // The current ratio is re-clamped by direct assignment, not through _kgui_set.
    sp->ratio = _clamp_ratio(sp->ratio, min_ratio, max_ratio);
}
