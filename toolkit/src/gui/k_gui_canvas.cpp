/* How the GUI follows the main display: its size, the virtual canvas scaled and centred into it, adaptive
 * resizing of windows from their normalised rectangles, window rectangles set by the host, the shape mode and
 * the DPI scale (kept for hosts; nothing in the toolkit reads it). */
#include "k_gui_internal.h"

namespace {

// Floor for the fit scale, which keeps virtual_scale above zero so k_gui_screen_to_virtual never
// divides by zero or by a vanishing number. For example, a 10-pixel-high display over a 2000-high
// canvas gives 0.005, which is raised to 0.01.
constexpr float K_GUI_MIN_VIRTUAL_SCALE = 0.01f;
constexpr float K_GUI_DPI_MIN = 0.25f;
constexpr float K_GUI_DPI_MAX = 8.0f;
/* A backbuffer-to-window ratio below this is a driver's odd answer, not a real scale. */
constexpr float K_GUI_DPI_IMPLAUSIBLE = 0.5f;

// The negated comparison sends NaN to the minimum as well as anything below it. So 0.1 gives 0.25,
// NaN gives 0.25, 12 gives 8 and 1.5 stays 1.5.
float _clamp_dpi(float scale)
{
    if (!(scale >= K_GUI_DPI_MIN))
        return K_GUI_DPI_MIN;
    return scale > K_GUI_DPI_MAX ? K_GUI_DPI_MAX : scale;
}

} // namespace

// Both the host's and the polled sizes end here. In adaptive mode the windows are placed again
// from their normalised rectangles. Otherwise the fit is recomputed, but only when a virtual
// canvas is set. _refit_windows runs last so that it sees the new size.
void _apply_display_size(K_GUI_CTX *ctx, float width, float height)
{
    ctx->display_w = width;
    ctx->display_h = height;
    if (ctx->resize_mode == K_GUI_RESIZE_MODE_ADAPTIVE)
        k_gui_apply_adaptive_resize(ctx, width, height);
    else if (ctx->virtual_w > 0 && ctx->virtual_h > 0)
        k_gui_update_transform(ctx);
    _refit_windows(ctx);
}

void _follow_display(K_GUI_CTX *ctx)
{
    if (!ctx || !ctx->display)
        return;
    // display_seen_* is the last size read from Allegro and is kept apart from display_w/h, which
    // the host may have set. A size that Allegro keeps reporting is therefore handled once, and
    // zero or negative sizes are ignored.
    const float w = (float)al_get_display_width(ctx->display), h = (float)al_get_display_height(ctx->display);
    if (!(w > 0 && h > 0) || (w == ctx->display_seen_w && h == ctx->display_seen_h))
        return;
    ctx->display_seen_w = w;
    ctx->display_seen_h = h;
    // The polled size already matches a size that was applied (for instance by
    // k_gui_set_display_size). Only the seen size is updated, and no frame is requested.
    if (w == ctx->display_w && h == ctx->display_h && ctx->display_size_set)
        return;
    ctx->display_size_set = 1;
    _apply_display_size(ctx, w, h);
    _kgui_need_frame(ctx);
}

void k_gui_set_display_size(K_GUI_CTX *ctx, float width, float height)
{
    k_assert(ctx, return);
    // Marks a size as applied, so that a later poll of the same size by _follow_display does
    // nothing.
    ctx->display_size_set = 1;
    _apply_display_size(ctx, width, height);
}

void k_gui_set_virtual_size(K_GUI_CTX *ctx, float width, float height)
{
    k_assert(ctx, return);
    // Only a mix of one positive and one non-positive dimension is refused. Both at or below zero
    // is accepted and turns the virtual canvas off: k_gui_update_transform then resets the scale
    // to 1 and the offsets to 0.
    if ((width > 0) != (height > 0)) {
        k_log(ERR,
              "k_gui_set_virtual_size: both dimensions must be > 0 (got w=%.1f, h=%.1f); virtual canvas not changed",
              width, height);
        return;
    }
    ctx->virtual_w = width;
    ctx->virtual_h = height;
    k_gui_update_transform(ctx);
}

void k_gui_update_transform(K_GUI_CTX *ctx)
{
    k_assert(ctx, return);
    const float dw = ctx->display_w, dh = ctx->display_h, vw = ctx->virtual_w, vh = ctx->virtual_h;
    if (vw > 0 && vh > 0 && dw > 0 && dh > 0) {
        // The smaller ratio makes the whole canvas fit, and the leftover axis is centred. For a
        // 1920x1200 display and a 1280x720 canvas, the ratios are 1200/720=1.667 and
        // 1920/1280=1.5. The scale is 1.5, offset_x is 0 and offset_y is (1200-1080)/2=60.
        float scale = dh / vh < dw / vw ? dh / vh : dw / vw;
        if (scale < K_GUI_MIN_VIRTUAL_SCALE)
            scale = K_GUI_MIN_VIRTUAL_SCALE;
        ctx->virtual_scale = scale;
        ctx->virtual_offset_x = (dw - scale * vw) / 2;
        ctx->virtual_offset_y = (dh - scale * vh) / 2;
    } else {
        ctx->virtual_scale = 1;
        ctx->virtual_offset_x = 0;
        ctx->virtual_offset_y = 0;
    }
}

// Inverse of the fit, passed straight through when there is no virtual canvas. With the example
// above, screen y 60 maps to virtual y 0. Either output pointer may be NULL.
void k_gui_screen_to_virtual(K_GUI_CTX *ctx, float sx, float sy, float *vx, float *vy)
{
    k_assert(ctx, return);
    float x = sx, y = sy;
    if (ctx->virtual_w > 0 && ctx->virtual_h > 0 && ctx->virtual_scale > 0) {
        x = (sx - ctx->virtual_offset_x) / ctx->virtual_scale;
        y = (sy - ctx->virtual_offset_y) / ctx->virtual_scale;
    }
    if (vx)
        *vx = x;
    if (vy)
        *vy = y;
}

void k_gui_set_resize_mode(K_GUI_CTX *ctx, int mode)
{
    k_assert(ctx, return);
    ctx->resize_mode = mode;
    // Other modes only store the mode. Adaptive mode drops the virtual canvas and makes the
    // current display size the reference that normalised rectangles are measured against. It then
    // re-measures each window, and for move-resize windows their widgets too.
    if (mode != K_GUI_RESIZE_MODE_ADAPTIVE)
        return;
    ctx->virtual_w = 0;
    ctx->virtual_h = 0;
    ctx->virtual_scale = 1;
    ctx->virtual_offset_x = 0;
    ctx->virtual_offset_y = 0;
    ctx->ref_display_w = ctx->display_w;
    ctx->ref_display_h = ctx->display_h;
    list_foreach(node, ctx->windows)
    {
        _window_update_normalized(ctx, (K_GUI_WINDOW *)node->ptr);
    }
}

int k_gui_get_resize_mode(K_GUI_CTX *ctx)
{
    k_assert(ctx, return 0);
    return ctx->resize_mode;
}

void k_gui_window_set_resize_policy(K_GUI_CTX *ctx, int id, int policy)
{
    k_assert(ctx, return);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    if (!win)
        return;
    win->resize_policy = policy;
    // Storing a policy also re-measures the window's normalised rectangle, because the widgets'
    // values are only refreshed for move-resize windows.
    _window_update_normalized(ctx, win);
}

int k_gui_window_get_resize_policy(K_GUI_CTX *ctx, int id)
{
    k_assert(ctx, return 0);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    return win ? win->resize_policy : 0;
}

void k_gui_window_update_normalized(K_GUI_CTX *ctx, int id)
{
    k_assert(ctx, return);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    if (!win)
        return;
    // The reference size is shared by every window, but only this window is re-measured against it
    // here.
    ctx->ref_display_w = ctx->display_w;
    ctx->ref_display_h = ctx->display_h;
    _window_update_normalized(ctx, win);
}

void k_gui_window_set_rect(K_GUI_CTX *ctx, int id, float x, float y, float w, float h)
{
    k_gui_window_set_rect_axes(ctx, id, x, y, w, h, 1, 1);
}

void k_gui_window_set_rect_axes(K_GUI_CTX *ctx, int id, float x, float y, float w, float h, int scale_x, int scale_y)
{
    k_assert(ctx, return);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    if (!win)
        return;
    // Sizes under 1, and NaN, become 1. This also keeps the divisions by w and h below away from
    // zero.
    if (!(w >= 1))
        w = 1;
    if (!(h >= 1))
        h = 1;
    win->x = x;
    win->y = y;
    win->w = w;
    win->h = h;
    list_foreach(node, win->widgets)
    {
        K_GUI_WIDGET *wgt = (K_GUI_WIDGET *)node->ptr;
        // Per axis, a set flag makes the widgets follow their normalised values into the new size.
        // A clear flag keeps their pixel rectangles and re-derives the normalised values instead.
        // For example, with scale_x, norm_x 0.25 and w 400 give x 100; without it, x 100 in w 500
        // gives norm_x 0.2.
        if (scale_x) {
            wgt->x = wgt->norm_x * w;
            wgt->w = wgt->norm_w * w;
        } else {
            wgt->norm_x = wgt->x / w;
            wgt->norm_w = wgt->w / w;
        }
        if (scale_y) {
            wgt->y = wgt->norm_y * h;
            wgt->h = wgt->norm_h * h;
        } else {
            wgt->norm_y = wgt->y / h;
            wgt->norm_h = wgt->h / h;
        }
    }
    // Measured against the current display size, not the reference size that
    // _window_update_normalized uses. The old values stay when the display size is unknown.
    if (ctx->display_w > 0 && ctx->display_h > 0) {
        win->norm_x = x / ctx->display_w;
        win->norm_y = y / ctx->display_h;
        win->norm_w = w / ctx->display_w;
        win->norm_h = h / ctx->display_h;
    }
    _kgui_need_frame(ctx);
}

void k_gui_apply_adaptive_resize(K_GUI_CTX *ctx, float width, float height)
{
    k_assert(ctx, return);
    // A non-positive or NaN display size changes nothing.
    if (!(width > 0) || !(height > 0))
        return;
    list_foreach(node, ctx->windows)
    {
        K_GUI_WINDOW *win = (K_GUI_WINDOW *)node->ptr;
        // Windows with their own display are skipped, as are windows whose policy is neither move
        // nor move-resize.
        if (win->display)
            continue;
        if (win->resize_policy != K_GUI_RESIZE_POLICY_MOVE && win->resize_policy != K_GUI_RESIZE_POLICY_MOVE_RESIZE)
            continue;
        // For example, norm_x 0.1 on a 1920-wide display places the window at x 192.
        win->x = win->norm_x * width;
        win->y = win->norm_y * height;
        if (win->resize_policy != K_GUI_RESIZE_POLICY_MOVE_RESIZE)
            continue;
        win->w = win->norm_w * width;
        win->h = win->norm_h * height;
        // Only windows with a title bar are held to their minimum size. Widgets then take their
        // rectangles from their normalised values within the new window size.
        if (!(win->flags & K_GUI_WINDOW_NO_TITLEBAR)) {
            if (win->w < win->min_w)
                win->w = win->min_w;
            if (win->h < win->min_h)
                win->h = win->min_h;
        }
        list_foreach(wnode, win->widgets)
        {
            K_GUI_WIDGET *wgt = (K_GUI_WIDGET *)wnode->ptr;
            wgt->x = win->w * wgt->norm_x;
            wgt->y = win->h * wgt->norm_y;
            wgt->w = win->w * wgt->norm_w;
            wgt->h = win->h * wgt->norm_h;
        }
    }
}

void k_gui_set_shape_mode(K_GUI_CTX *ctx, int mode)
{
    k_assert(ctx, return);
    // Any value other than 1 selects mode 0.
    ctx->style.shape_mode = mode == 1 ? 1 : 0;
}

int k_gui_get_shape_mode(K_GUI_CTX *ctx)
{
    // A NULL context reports mode 1.
    return ctx ? ctx->style.shape_mode : 1;
}

void k_gui_set_display(K_GUI_CTX *ctx, ALLEGRO_DISPLAY *display)
{
    k_assert(ctx, return);
    ctx->display = display;
}

void k_gui_set_dpi_scale(K_GUI_CTX *ctx, float scale)
{
    k_assert(ctx, return);
    ctx->dpi_scale = _clamp_dpi(scale);
}

float k_gui_get_dpi_scale(K_GUI_CTX *ctx)
{
    k_assert(ctx, return 1.0f);
    return ctx->dpi_scale;
}

float k_gui_detect_dpi_scale(K_GUI_CTX *ctx, ALLEGRO_DISPLAY *display)
{
    k_assert(ctx && display, return 1.0f);
    const int dw = al_get_display_width(display);
    const int dh = al_get_display_height(display);
    ALLEGRO_BITMAP *backbuffer = al_get_backbuffer(display);
    float scale = 1.0f;
    // The ratio of backbuffer to window size, taking the larger axis. A 2560x1440 backbuffer for a
    // 1280x720 window gives 2. A ratio under 0.5 is taken as 1, and the result is clamped and
    // stored. Without a backbuffer or with a zero size, the scale is 1.
    if (backbuffer && dw > 0 && dh > 0) {
        const float sx = (float)al_get_bitmap_width(backbuffer) / (float)dw;
        const float sy = (float)al_get_bitmap_height(backbuffer) / (float)dh;
        scale = sx > sy ? sx : sy;
        if (scale < K_GUI_DPI_IMPLAUSIBLE)
            scale = 1.0f;
    }
    ctx->dpi_scale = _clamp_dpi(scale);
    return ctx->dpi_scale;
}
