/* One frame of the GUI: the canvas of windows, scrolled by the canvas scrollbars and scaled by the virtual
 * canvas, each window with its widgets and content callback, the open pop-ups on top, the canvas scrollbars and
 * the tooltip last; and the same for every window detached into a native display of its own. */
#include <string.h>

#include <vector>

#include <allegro5/allegro_primitives.h>

#include "k_gui_internal.h"

namespace {

/* Tolerance before a canvas side counts as reaching past the view, so rounding never shows a useless bar. */
constexpr float K_GUI_CANVAS_SLACK = 0.5f;
/* Tooltip box: gap from the pointer, inner padding, corner radius, margin kept from the area's sides, the gap
 * kept above the pointer when it flips, the extra pixels per line, and the smallest usable area side. */
constexpr float K_GUI_TIP_OFFSET_X = 14;
constexpr float K_GUI_TIP_OFFSET_Y = 20;
constexpr float K_GUI_TIP_PAD_X = 8;
constexpr float K_GUI_TIP_PAD_Y = 5;
constexpr float K_GUI_TIP_RADIUS = 4;
constexpr float K_GUI_TIP_WRAP_MARGIN = 20;
constexpr float K_GUI_TIP_ABOVE_GAP = 6;
constexpr float K_GUI_TIP_LINE_EXTRA = 2;
constexpr float K_GUI_TIP_MIN_AREA = 8;

struct TipLines {
    ALLEGRO_FONT *font;
    int count;
    float widest;
};

/* Called by al_do_multiline_text for each line of the tooltip: counts it and keeps the widest. */
bool _count_tooltip_line(int line_num, const char *line, int size, void *extra)
{
    (void)line_num;
    TipLines *tip = (TipLines *)extra;
    tip->count++;
    char buf[1024];
    int n = size < (int)sizeof(buf) - 1 ? size : (int)sizeof(buf) - 1;
    memcpy(buf, line, (size_t)n);
    buf[n] = '\0';
    float w = (float)al_get_text_width(tip->font, buf);
    if (w > tip->widest)
        tip->widest = w;
    return true;
}

int _virtual_active(const K_GUI_CTX *ctx)
{
    return ctx->virtual_w > 0 && ctx->virtual_h > 0 && ctx->virtual_scale > 0;
}

/* Identity, then the scroll (when given), then the virtual scale and offsets, then the transform it started from. */
void _canvas_transform(const K_GUI_CTX *ctx, const ALLEGRO_TRANSFORM *base, int with_scroll, ALLEGRO_TRANSFORM *out)
{
    al_identity_transform(out);
    if (with_scroll)
        al_translate_transform(out, -ctx->canvas_scroll_x, -ctx->canvas_scroll_y);
    if (_virtual_active(ctx)) {
        al_scale_transform(out, ctx->virtual_scale, ctx->virtual_scale);
        al_translate_transform(out, ctx->virtual_offset_x, ctx->virtual_offset_y);
    }
    al_compose_transform(out, base);
}

void _draw_popups(K_GUI_CTX *ctx)
{
    static const int kinds[] = {K_GUI_KIND_COMBOBOX, K_GUI_KIND_DROPMENU, K_GUI_KIND_TEXTAREA};
    for (int kind : kinds) {
        const K_GUI_KIND_ENTRY *entry = _kind_entry(kind);
        if (entry && entry->draw_popup)
            entry->draw_popup(ctx);
    }
}

/* The ids of the windows, back to front. Content callbacks may add or raise windows, and raising rebuilds the
 * list's nodes, so the drawing walks ids and looks each window up again. */
std::vector<int> _window_ids(K_GUI_CTX *ctx)
{
    std::vector<int> ids;
    ids.reserve((size_t)ctx->windows->nb_items);
    list_foreach(node, ctx->windows)
    {
        ids.push_back(((K_GUI_WINDOW *)node->ptr)->id);
    }
    return ids;
}

/* The windows of the display being drawn, fitted and drawn back to front with their content callbacks. */
void _draw_windows(K_GUI_CTX *ctx)
{
    const std::vector<int> ids = _window_ids(ctx);
    for (int id : ids) {
        K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
        if (win && win->autofit_flags && _window_on_draw_display(ctx, win))
            k_gui_window_apply_autofit(ctx, id);
    }
    for (int id : ids) {
        K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
        if (!win || !_window_on_draw_display(ctx, win))
            continue;
        _draw_window(win, ctx->default_font, &ctx->style);
        if (win->on_content_draw && (win->state & K_GUI_WSTATE_OPEN) && !(win->state & K_GUI_WSTATE_MINIMIZED))
            win->on_content_draw(id, win->content_draw_user);
    }
}

} // namespace

void _canvas_content_extent(K_GUI_CTX *ctx)
{
    float right = 0, bottom = 0;
    list_foreach(node, ctx->windows)
    {
        const K_GUI_WINDOW *win = (const K_GUI_WINDOW *)node->ptr;
        if (!(win->state & K_GUI_WSTATE_OPEN) || !_window_on_draw_display(ctx, win))
            continue;
        if (win->x + win->w > right)
            right = win->x + win->w;
        if (win->y + win->h > bottom)
            bottom = win->y + win->h;
    }
    ctx->canvas_w = right;
    ctx->canvas_h = bottom;
}

void _canvas_scrollbars(K_GUI_CTX *ctx, float view_w, float view_h, int *need_v, int *need_h)
{
    int v = 0, h = 0;
    if (view_w > 0 && view_h > 0) {
        const float ew = ctx->canvas_w, eh = ctx->canvas_h, sb = ctx->style.global_scrollbar_size;
        h = ew > view_w + K_GUI_CANVAS_SLACK ||
            (eh > view_h + K_GUI_CANVAS_SLACK && ew > view_w - sb + K_GUI_CANVAS_SLACK);
        v = eh > view_h + K_GUI_CANVAS_SLACK || (h && eh > view_h - sb + K_GUI_CANVAS_SLACK);
    }
    if (need_v)
        *need_v = v;
    if (need_h)
        *need_h = h;
}

void _draw_tooltip(K_GUI_CTX *ctx)
{
    if (_tooltip_phase(ctx) != 2)
        return;
    float wx, wy;
    K_GUI_WINDOW *holder = _widget_window_origin(ctx, ctx->tooltip_widget, &wx, &wy);
    ALLEGRO_DISPLAY *display = holder ? holder->display : NULL;
    if (display != ctx->event_display)
        return;
    K_GUI_WIDGET *widget = k_gui_get_widget(ctx, ctx->tooltip_widget);
    ALLEGRO_FONT *font = ctx->default_font;
    std::string shown;
    const char *text = _widget_tooltip_text(widget, &shown);
    if (!widget || !widget->visible || !text || !font)
        return;

    float W, H;
    if (display) {
        W = (float)al_get_display_width(display);
        H = (float)al_get_display_height(display);
    } else {
        W = ctx->display_w;
        H = ctx->display_h;
    }
    float left = 0, top = 0, right = W, bottom = H;
    if (display) {
        if (holder->x > 0)
            left = holder->x;
        if (holder->y > 0)
            top = holder->y;
        if (W > 0 && holder->x + holder->w < W)
            right = holder->x + holder->w;
        if (H > 0 && holder->y + holder->h < H)
            bottom = holder->y + holder->h;
        if (right - left < K_GUI_TIP_MIN_AREA || bottom - top < K_GUI_TIP_MIN_AREA) {
            left = top = 0;
            right = W;
            bottom = H;
        }
    }

    const float lh = (float)al_get_font_line_height(font) + K_GUI_TIP_LINE_EXTRA;
    float wrap = right - left - K_GUI_TIP_WRAP_MARGIN;
    if (ctx->style.tooltip_max_w > 0 && wrap > ctx->style.tooltip_max_w)
        wrap = ctx->style.tooltip_max_w;
    if (wrap < 1)
        wrap = 1;

    float text_w = _kgui_text_width(font, text);
    int lines = 1;
    /* A line break makes more lines even when the whole text would fit the width: count them all. */
    if (text_w > wrap || strchr(text, '\n')) {
        TipLines tip = {font, 0, 0};
        al_do_multiline_text(font, wrap, text, _count_tooltip_line, &tip);
        lines = tip.count > 0 ? tip.count : 1;
        text_w = text_w > wrap ? wrap : (tip.widest < wrap ? tip.widest : wrap);
    }

    const float box_w = text_w + 2 * K_GUI_TIP_PAD_X;
    const float box_h = 2 * K_GUI_TIP_PAD_Y + lines * lh;
    float x = (float)ctx->mouse_x + K_GUI_TIP_OFFSET_X;
    float y = (float)ctx->mouse_y + K_GUI_TIP_OFFSET_Y;
    if (x + box_w > right)
        x = right - box_w;
    if (x < left)
        x = left;
    if (y + box_h > bottom) {
        y = (float)ctx->mouse_y - box_h - K_GUI_TIP_ABOVE_GAP;
        if (y + box_h > bottom)
            y = bottom - box_h;
    }
    if (y < top)
        y = top;

    _fill_rounded_rect(x, y, x + box_w, y + box_h, K_GUI_TIP_RADIUS, K_GUI_TIP_RADIUS, ctx->style.tooltip_bg);
    _outline_rounded_rect(x, y, x + box_w, y + box_h, K_GUI_TIP_RADIUS, K_GUI_TIP_RADIUS, ctx->style.tooltip_border,
                          1);
    al_draw_multiline_text(font, ctx->style.tooltip_text, x + K_GUI_TIP_PAD_X, y + K_GUI_TIP_PAD_Y, wrap, lh, 0,
                           text);
}

void k_gui_draw(K_GUI_CTX *ctx)
{
    k_assert(ctx, return);
    _follow_display(ctx);
    if (!ctx->display_size_set) {
        ALLEGRO_BITMAP *target = al_get_target_bitmap();
        if (target) {
            const float tw = (float)al_get_bitmap_width(target), th = (float)al_get_bitmap_height(target);
            if (tw > 0 && th > 0 && (tw != ctx->display_w || th != ctx->display_h)) {
                if (!ctx->display_size_warned) {
                    ctx->display_size_warned = 1;
                    k_log(NOTICE,
                          "k_gui: no display size was set, using the draw target's %.0fx%.0f; call "
                          "k_gui_set_display_size() at start up and on resize",
                          tw, th);
                }
                _apply_display_size(ctx, tw, th);
            }
        }
    }
    ctx->event_display = NULL;
    /* Cleared before drawing: what the drawing itself changes (a window fitted to its content, a widget laid out
     * as it is drawn) asks for the next frame. */
    ctx->frame_needed = 0;
    _canvas_content_extent(ctx);

    const int virt = ctx->virtual_w > 0 && ctx->virtual_h > 0;
    const float view_w = virt ? ctx->virtual_w : ctx->display_w;
    const float view_h = virt ? ctx->virtual_h : ctx->display_h;
    const float sb = ctx->style.global_scrollbar_size;
    int need_v = 0, need_h = 0;
    float inner_w = view_w, inner_h = view_h;
    if (view_w > 0 && view_h > 0) {
        _canvas_scrollbars(ctx, view_w, view_h, &need_v, &need_h);
        inner_w = view_w - (need_v ? sb : 0);
        inner_h = view_h - (need_h ? sb : 0);
        if (need_v) {
            float max_y = ctx->canvas_h - inner_h;
            ctx->canvas_scroll_y = (float)_kgui_clamp(ctx->canvas_scroll_y, 0, max_y > 0 ? max_y : 0);
        } else {
            ctx->canvas_scroll_y = 0;
        }
        if (need_h) {
            float max_x = ctx->canvas_w - inner_w;
            ctx->canvas_scroll_x = (float)_kgui_clamp(ctx->canvas_scroll_x, 0, max_x > 0 ? max_x : 0);
        } else {
            ctx->canvas_scroll_x = 0;
        }
    }
    const int bars = need_v || need_h;

    ALLEGRO_TRANSFORM saved, canvas;
    al_copy_transform(&saved, al_get_current_transform());
    _canvas_transform(ctx, &saved, 1, &canvas);
    al_use_transform(&canvas);

    int cx = 0, cy = 0, cw = 0, ch = 0;
    if (bars) {
        al_get_clipping_rectangle(&cx, &cy, &cw, &ch);
        if (_virtual_active(ctx))
            al_set_clipping_rectangle((int)ctx->virtual_offset_x, (int)ctx->virtual_offset_y,
                                      (int)(ctx->virtual_scale * inner_w), (int)(ctx->virtual_scale * inner_h));
        else
            al_set_clipping_rectangle(0, 0, (int)inner_w, (int)inner_h);
    }

    _draw_windows(ctx);
    _draw_popups(ctx);

    if (bars) {
        al_set_clipping_rectangle(cx, cy, cw, ch);
        ALLEGRO_TRANSFORM fixed;
        _canvas_transform(ctx, &saved, 0, &fixed);
        al_use_transform(&fixed);
        K_GUI_SCROLLBAR_LOOK look = _canvas_scrollbar_style(&ctx->style);
        const float thumb_min = ctx->style.global_scrollbar_thumb_min;
        if (need_v) {
            const float len = view_h - (need_h ? sb : 0);
            float tl, tp;
            _scrollbar_thumb_geom(len, len, ctx->canvas_h, ctx->canvas_scroll_y, thumb_min, &tl, &tp);
            _draw_scrollbar(view_w - sb, 0, sb, len, tp, tl, 1, ctx->canvas_vthumb_drag ? K_GUI_STATE_THUMB_DRAG : 0,
                            NULL, &look, &ctx->default_theme);
        }
        if (need_h) {
            const float len = view_w - (need_v ? sb : 0);
            float tl, tp;
            _scrollbar_thumb_geom(len, len, ctx->canvas_w, ctx->canvas_scroll_x, thumb_min, &tl, &tp);
            _draw_scrollbar(0, view_h - sb, len, sb, tp, tl, 0, ctx->canvas_hthumb_drag ? K_GUI_STATE_THUMB_DRAG : 0,
                            NULL, &look, &ctx->default_theme);
        }
    }

    _draw_tooltip(ctx);
    al_use_transform(&saved);
    _note_drawn(ctx);
}

void k_gui_draw_detached(K_GUI_CTX *ctx)
{
    k_assert(ctx && ctx->windows, return);
    ALLEGRO_BITMAP *old_target = al_get_target_bitmap();

    /* A native display the user closed: take the window back into the main display, closed and remembered. */
    for (;;) {
        K_GUI_WINDOW *closed = NULL;
        list_foreach(node, ctx->windows)
        {
            K_GUI_WINDOW *win = (K_GUI_WINDOW *)node->ptr;
            if (win->display && win->native_hidden) {
                closed = win;
                break;
            }
        }
        if (!closed)
            break;
        const int was_detached = closed->was_detached;
        if (old_target && old_target == al_get_backbuffer(closed->display))
            old_target = NULL;
        _destroy_native_display(ctx, closed);
        closed->x = closed->docked_x;
        closed->y = closed->docked_y;
        closed->w = closed->docked_w;
        closed->h = closed->docked_h;
        closed->flags = closed->docked_flags;
        closed->was_detached = was_detached;
    }

    for (int id : _window_ids(ctx)) {
        K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
        if (!win || !win->display || !(win->state & K_GUI_WSTATE_OPEN) || win->drawing_halted ||
            (al_get_display_flags(win->display) & ALLEGRO_MINIMIZED))
            continue;
        ALLEGRO_DISPLAY *display = win->display;
        al_set_target_backbuffer(display);
        ALLEGRO_TRANSFORM saved, identity;
        al_copy_transform(&saved, al_get_current_transform());
        al_identity_transform(&identity);
        al_use_transform(&identity);
        al_clear_to_color(win->theme.bg_normal);
        ctx->event_display = display;
        if (win->autofit_flags)
            k_gui_window_apply_autofit(ctx, id);
        _draw_window(win, ctx->default_font, &ctx->style);
        if (win->on_content_draw && !(win->state & K_GUI_WSTATE_MINIMIZED))
            win->on_content_draw(id, win->content_draw_user);
        _draw_popups(ctx);
        _draw_tooltip(ctx);
        ctx->event_display = NULL;
        al_use_transform(&saved);
        al_flip_display();
    }

    if (old_target)
        al_set_target_bitmap(old_target);
}
