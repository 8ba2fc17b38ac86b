/*
 * Turns the display size and three split ratios into the main window's rectangles. Each ratio
 * becomes pixels, is clamped between limits that keep every part at its minimum size, and is
 * divided back, so the stored ratio matches what is drawn. The three limit functions give the same
 * bounds as ratios, for a split being dragged. tab_span separately places a widget of a content
 * tab that has been resized.
 */
#include "vesk_gui_layout.h"

#include <algorithm>

namespace {

float _layout_clamp(float value, float lo, float hi)
{
    // Raising hi to lo lets the lower bound, the minimum size, win when the space is too small for
    // both.
    if (lo > hi)
        hi = lo;
    return std::min(std::max(value, lo), hi);
}

float _layout_body_height(float height)
{
    // The body is the height less the toolbar and status bar, e.g. 720 gives 656; it is kept at
    // least 1 so the ratios below never divide by zero.
    return std::max(height - 2.0f * VESK_GUI_LAYOUT_BAR_H, 1.0f);
}

// E.g. a width of 1000 gives a sidebar of 212 to 576; below 636 both bounds are 212.
void _sidebar_width_limits(float width, float *lo, float *hi)
{
    *lo = VESK_GUI_LAYOUT_SIDEBAR_MIN_W;
    *hi = std::max(width - VESK_GUI_LAYOUT_MAIN_MIN_W, VESK_GUI_LAYOUT_SIDEBAR_MIN_W);
}

// With a body of 656 the collection split runs from 202 to 514; when the total is too small, hi
// falls back to lo so the top part keeps its minimum.
void _split_limits(float total, float min_top, float min_bottom, float *lo, float *hi)
{
    *lo = min_top + VESK_GUI_LAYOUT_SPLIT_MARGIN;
    *hi = std::max(total - min_bottom - VESK_GUI_LAYOUT_SPLIT_MARGIN, *lo);
}

void _as_ratios(float total, float lo, float hi, float *rlo, float *rhi)
{
    // A total of 0 or less would divide by zero, so the full range is given instead.
    if (total <= 0.0f) {
        *rlo = 0.0f;
        *rhi = 1.0f;
        return;
    }
    *rlo = lo / total;
    *rhi = hi / total;
}

} // namespace

VESK_GUI_LAYOUT *vesk_gui_layout_compute(VESK_GUI_LAYOUT *out, float width, float height, float ratio_v,
                                         float ratio_left, float ratio_right)
{
    if (!out)
        return out;
    const float body = _layout_body_height(height);
    const float W = std::max(width, 1.0f);
    const float H = std::max(height, 1.0f);
    float lo, hi;
    _sidebar_width_limits(W, &lo, &hi);
    // E.g. ratio 0.1 on a width of 1000 asks for 100 px and is held at 212.
    const float s = _layout_clamp(ratio_v * W, lo, hi);
    const float bar = VESK_GUI_LAYOUT_BAR_H;
    out->toolbar = {0.0f, 0.0f, W, bar};
    out->sidebar = {0.0f, bar, s + VESK_GUI_LAYOUT_SIDEBAR_EDGE, body};
    out->main = {s + VESK_GUI_LAYOUT_SIDEBAR_EDGE, bar, std::max(W - s - VESK_GUI_LAYOUT_SIDEBAR_EDGE, 1.0f), body};
    out->statusbar = {0.0f, H - bar, W, bar};
    out->sidebar_inner_w = std::max(s - VESK_GUI_LAYOUT_SIDEBAR_INSET, 1.0f);
    _split_limits(body, VESK_GUI_LAYOUT_COLLECTION_MIN_H, VESK_GUI_LAYOUT_HISTORY_MIN_H, &lo, &hi);
    out->split_left = _layout_clamp(ratio_left * body, lo, hi);
    _split_limits(body, VESK_GUI_LAYOUT_REQUEST_MIN_H, VESK_GUI_LAYOUT_RESPONSE_MIN_H, &lo, &hi);
    out->split_right = _layout_clamp(ratio_right * body, lo, hi);
    // The ratios are rebuilt from the clamped sizes, e.g. 212 / 1000 gives 0.212, so the caller
    // can store the held value.
    out->ratio_v = s / W;
    out->ratio_left = out->split_left / body;
    out->ratio_right = out->split_right / body;
    return out;
}

void vesk_gui_layout_split_v_limits(float total_w, float *lo, float *hi)
{
    float a, b;
    _sidebar_width_limits(total_w, &a, &b);
    _as_ratios(total_w, a, b, lo, hi);
}

void vesk_gui_layout_split_left_limits(float body_h, float *lo, float *hi)
{
    float a, b;
    _split_limits(body_h, VESK_GUI_LAYOUT_COLLECTION_MIN_H, VESK_GUI_LAYOUT_HISTORY_MIN_H, &a, &b);
    _as_ratios(body_h, a, b, lo, hi);
}

void vesk_gui_layout_split_right_limits(float body_h, float *lo, float *hi)
{
    float a, b;
    _split_limits(body_h, VESK_GUI_LAYOUT_REQUEST_MIN_H, VESK_GUI_LAYOUT_RESPONSE_MIN_H, &a, &b);
    _as_ratios(body_h, a, b, lo, hi);
}

void vesk_gui_layout_tab_span(float built_x, float built_w, float built_tab_w, float tab_w, int stretchy, float margin,
                              float *x, float *w)
{
    if (!x || !w)
        return;
    // A built width of 0 or less counts as scale 1, so the widget keeps its built place and size.
    const float scale = built_tab_w > 0.0f ? tab_w / built_tab_w : 1.0f;
    if (scale >= 1.0f) {
        *x = built_x * scale;
        *w = built_w * scale;
        return;
    }
    *x = built_x;
    *w = stretchy ? std::max(std::min(built_w, tab_w - margin - built_x), built_w * scale) : built_w;
}
