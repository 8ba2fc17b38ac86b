/* Drawing one window and its widgets: the title bar with its caption and buttons, the body, the border, the
 * widgets clipped to the body and moved by the scroll offsets, the window's scrollbars and its grip. Each widget
 * goes to its kind's drawer through the kind table, then gets its focus ring or its disabled veil. The title-button
 * geometry here is the one the event dispatcher hit-tests. */
#include <allegro5/allegro_primitives.h>

#include "k_gui_internal.h"

namespace {

/* Alpha (of 255) of the veil over a disabled widget. */
constexpr int K_GUI_DISABLED_VEIL_ALPHA = 120;
/* A title-bar glyph's half size, as a share of the button's side. */
constexpr float K_GUI_TB_GLYPH_SHARE = 0.22f;
/* How far the two squares of the restore glyph are shifted, as a share of the half size. */
constexpr float K_GUI_TB_RESTORE_SHIFT = 0.4f;

// Maps a title-button type to the window flag that enables it. Any other type maps to 0, which
// callers treat as "no such button".
int _button_flag(int type)
{
    switch (type) {
    case K_GUI_TB_MINIMIZE:
        return K_GUI_WINDOW_MINIMIZE_BUTTON;
    case K_GUI_TB_MAXIMIZE:
        return K_GUI_WINDOW_MAXIMIZE_BUTTON;
    case K_GUI_TB_CLOSE:
        return K_GUI_WINDOW_CLOSE_BUTTON;
    default:
        return 0;
    }
}

// Draws a glyph centred in the s-by-s button at (bx, by), with a half size of r = 0.22 s; for s
// 20, r is 4.4, so glyphs span 8.8 px. The minimise bar sits r/2 below the centre. A maximised
// window shows two overlapping squares shifted by 0.4 r instead of one.
void _draw_title_glyph(const K_GUI_WINDOW *window, int type, float bx, float by, float s, ALLEGRO_COLOR color,
                       float thickness)
{
    float cx = bx + s / 2;
    float cy = by + s / 2;
    float r = K_GUI_TB_GLYPH_SHARE * s;
    switch (type) {
    case K_GUI_TB_MINIMIZE:
        _draw_line(cx - r, cy + r / 2, cx + r, cy + r / 2, color, thickness);
        break;
    case K_GUI_TB_MAXIMIZE:
        if (window->state & K_GUI_WSTATE_MAXIMIZED) {
            float o = K_GUI_TB_RESTORE_SHIFT * r;
            _outline_rect(cx - r + o, cy - r, cx + r, cy + r - o, color, thickness);
            _outline_rect(cx - r, cy - r + o, cx + r - o, cy + r, color, thickness);
        } else {
            _outline_rect(cx - r, cy - r, cx + r, cy + r, color, thickness);
        }
        break;
    case K_GUI_TB_CLOSE:
        _draw_line(cx - r, cy - r, cx + r, cy + r, color, thickness);
        _draw_line(cx + r, cy - r, cx - r, cy + r, color, thickness);
        break;
    default:
        break;
    }
}

// A thumb drag outranks hover, so a dragged thumb keeps its drag look even when the pointer leaves
// the bar.
int _window_bar_state(int state, int drag_bit, int hover_bit)
{
    if (state & drag_bit)
        return K_GUI_STATE_THUMB_DRAG;
    if (state & hover_bit)
        return K_GUI_STATE_HOVER;
    return 0;
}

} // namespace

/* ---- widgets ---- */

void _draw_widget(K_GUI_WIDGET *widget, float ox, float oy, ALLEGRO_FONT *font, float label_limit,
                  const K_GUI_STYLE *style, const ALLEGRO_COLOR *body)
{
    // A disabled widget is drawn with its state zeroed, so it shows no hover, press or focus; the
    // saved state is written back once the drawer has run. The veil then fades it into the body
    // colour.
    if (!widget || !widget->visible)
        return;
    const int state = widget->state;
    if (!widget->enabled)
        widget->state = 0;
    const K_GUI_KIND_ENTRY *entry = _kind_entry(widget->kind);
    if (entry && entry->draw) {
        /* a drawer that also draws with Allegro itself draws everything at once, in its own order */
        if (!entry->batched)
            _batch_pause();
        entry->draw(widget, ox, oy, font, label_limit, style);
        if (!entry->batched)
            _batch_resume();
    }
    if (widget->enabled) {
        // Only tab-stop kinds other than text areas get the ring, and only while enabled and
        // focused.
        if ((widget->state & K_GUI_STATE_FOCUSED) && widget->kind != K_GUI_KIND_TEXTAREA &&
            _kind_is_tab_stop(widget->kind))
            _draw_focus_ring(widget, ox, oy);
        return;
    }
    widget->state = state;
    /* A black veil would dim a dark theme but turn a light one's widgets into grey blocks that look pressed:
     * the body's own colour fades the widget into it in both. */
    ALLEGRO_COLOR veil = al_map_rgba(0, 0, 0, K_GUI_DISABLED_VEIL_ALPHA);
    // The veil is the body colour premultiplied by its alpha, as Allegro's default blending
    // expects. With alpha 120/255 ≈ 0.47, a white body gives (0.47, 0.47, 0.47, 0.47); without a
    // body colour, the veil is black at that alpha.
    if (body) {
        const float a = K_GUI_DISABLED_VEIL_ALPHA / 255.0f;
        veil = al_map_rgba_f(body->r * a, body->g * a, body->b * a, a);
    }
    _fill_rect(ox + widget->x, oy + widget->y, ox + widget->x + widget->w, oy + widget->y + widget->h, veil);
}

// The ring is twice the theme border, and never under 2 px. It is inset by half its width so the
// whole stroke stays inside the widget, and it is skipped when the widget is no wider or taller
// than the stroke.
void _draw_focus_ring(const K_GUI_WIDGET *widget, float ox, float oy)
{
    const K_GUI_THEME *theme = k_gui_widget_theme(widget);
    float t = _stroke_width(2 * theme->border_thickness);
    if (t < 2)
        t = 2;
    if (widget->w <= t || widget->h <= t)
        return;
    float half = t / 2;
    float x = ox + widget->x;
    float y = oy + widget->y;
    if (theme->corner_rx > 0)
        _outline_rounded_rect(x + half, y + half, x + widget->w - half, y + widget->h - half, theme->corner_rx,
                              theme->corner_ry, theme->border_active, t);
    else
        _outline_rect(x + half, y + half, x + widget->w - half, y + widget->h - half, theme->border_active, t);
}

/* ---- title bar ---- */

float _title_button_size(const K_GUI_WINDOW *window, const K_GUI_STYLE *style)
{
    // Without a style size, the button is 4 px shorter than the title bar, which leaves a 2 px
    // margin above and below once centred.
    return style->tb_btn_size > 0 ? style->tb_btn_size : window->title_h - 4;
}

// The width reserved at the right of the title bar: the right margin, then n buttons, then n − 1
// gaps. For example, a margin of 4, s 20, spacing 2 and three buttons give 4 + 60 + 4 = 68. The
// result is 0 without a title bar or without buttons.
float _title_buttons_width(const K_GUI_WINDOW *window, const K_GUI_STYLE *style)
{
    if (window->flags & K_GUI_WINDOW_NO_TITLEBAR)
        return 0;
    int n = 0;
    for (int type = K_GUI_TB_MINIMIZE; type <= K_GUI_TB_CLOSE; type++)
        n += (window->flags & _button_flag(type)) != 0;
    if (n == 0)
        return 0;
    float s = _title_button_size(window, style);
    return style->tb_btn_right_margin + n * s + style->tb_btn_spacing * (n - 1);
}

// Buttons sit left to right as minimise, maximise, close, packed to the right edge. Any that are
// missing close the gap. With only minimise and close, minimise has k 1, so bx = x + w − margin −
// s − (spacing + s). Returns 0 when the button is absent; any null output pointer is skipped.
int _title_button_rect(const K_GUI_WINDOW *window, const K_GUI_STYLE *style, int type, float *x, float *y, float *w,
                       float *h)
{
    if (!window || !style || (window->flags & K_GUI_WINDOW_NO_TITLEBAR))
        return 0;
    int flag = _button_flag(type);
    if (!flag || !(window->flags & flag))
        return 0;
    /* Buttons fill from the right: each present button to the right of this one takes a place. */
    int k = 0;
    for (int right = type + 1; right <= K_GUI_TB_CLOSE; right++)
        k += (window->flags & _button_flag(right)) != 0;
    float s = _title_button_size(window, style);
    float bx = window->x + window->w - style->tb_btn_right_margin - s - (style->tb_btn_spacing + s) * k;
    float by = window->y + (window->title_h - s) / 2;
    if (x)
        *x = bx;
    if (y)
        *y = by;
    if (w)
        *w = s;
    if (h)
        *h = s;
    return 1;
}

void _draw_title_buttons(const K_GUI_WINDOW *window, const K_GUI_STYLE *style)
{
    for (int type = K_GUI_TB_MINIMIZE; type <= K_GUI_TB_CLOSE; type++) {
        float bx, by, s;
        if (!_title_button_rect(window, style, type, &bx, &by, &s, NULL))
            continue;
        // Pressed outranks hover.
        int state = type == window->tb_pressed ? K_GUI_STATE_ACTIVE : type == window->tb_hover ? K_GUI_STATE_HOVER : 0;
        const K_GUI_THEME *theme = type == K_GUI_TB_CLOSE ? &window->tb_close_theme : &window->tb_btn_theme;
        // Each type has three bitmaps: normal, hover and pressed. A missing hover or pressed
        // bitmap falls back to the normal one; with no normal bitmap either, the themed frame and
        // vector glyph are drawn.
        ALLEGRO_BITMAP *const *bitmaps = window->tb_bitmaps[type - 1];
        ALLEGRO_BITMAP *bitmap = NULL;
        if (state == K_GUI_STATE_ACTIVE && bitmaps[2])
            bitmap = bitmaps[2];
        else if (state == K_GUI_STATE_HOVER && bitmaps[1])
            bitmap = bitmaps[1];
        else
            bitmap = bitmaps[0];
        if (bitmap) {
            _draw_bitmap_scaled(bitmap, 0, 0, (float)al_get_bitmap_width(bitmap),
                                  (float)al_get_bitmap_height(bitmap), bx, by, s, s, 0);
            continue;
        }
        _draw_frame(theme, state, bx, by, s, s, 1);
        _draw_title_glyph(window, type, bx, by, s, _state_text_color(theme, state), style->tb_btn_glyph_thickness);
    }
}

/* ---- the window ---- */

float _window_border_inset(const K_GUI_WINDOW *window, float thickness)
{
    // Only a detached window's border is inset by half the stroke, so the whole stroke lands
    // inside its display instead of half of it being cut off at the edge.
    return window && window->display ? thickness / 2 : 0;
}

namespace {

// Draws in layers: title bar, then body, border, clipped widgets, scrollbars and grip, each over
// the last. A minimised window stops after the title bar and its outline.
void _draw_window_parts(K_GUI_WINDOW *window, ALLEGRO_FONT *font, const K_GUI_STYLE *style)
{
    const K_GUI_THEME *T = &window->theme;
    const int has_titlebar = !(window->flags & K_GUI_WINDOW_NO_TITLEBAR);
    const float tb = _window_titlebar_h(window);
    const float x = window->x, y = window->y, w = window->w, h = window->h;

    if (has_titlebar) {
        if (window->titlebar_bitmap)
            _draw_bitmap_scaled(window->titlebar_bitmap, 0, 0, (float)al_get_bitmap_width(window->titlebar_bitmap),
                                  (float)al_get_bitmap_height(window->titlebar_bitmap), x, y, w, tb, 0);
        else
            _fill_rounded_rect(x, y, x + w, y + tb, T->corner_rx, T->corner_ry, T->bg_active);
        const char *caption = window->caption[0] ? window->caption : window->title;
        ALLEGRO_FONT *title_font = window->font ? window->font : font;
        if (title_font && caption[0]) {
            int bx, by, bw, bh;
            _kgui_text_dims(title_font, caption, &bx, &by, &bw, &bh);
            // The caption is centred vertically from its text box offset, and cut with an ellipsis
            // before the reserve and the buttons.
            _draw_text_ellipsis(title_font, T->text_active, x + style->title_padding, y + (tb - bh) / 2 - by,
                                w - style->title_max_w_reserve - _title_buttons_width(window, style), caption);
        }
        _draw_title_buttons(window, style);
    }

    if (window->state & K_GUI_WSTATE_MINIMIZED) {
        float t = _stroke_width(T->border_thickness);
        float i = _window_border_inset(window, t);
        _outline_rounded_rect(x + i, y + i, x + w - i, y + tb - i, T->corner_rx, T->corner_ry, T->border_normal, t);
        return;
    }

    /* One decision of which bars a window needs, shared with the event dispatcher's hit tests. */
    const float body_y = y + tb;
    const float body_h = h - tb;
    const float sb = style->scrollbar_size;
    K_GUI_RECT vbar = {0, 0, 0, 0}, hbar = {0, 0, 0, 0};
    if (window->flags & K_GUI_WINDOW_SCROLLABLE)
        _window_scrollbar_rects(window, font, sb, &vbar, &hbar);
    const int need_v = vbar.w > 0;
    const int need_h = hbar.h > 0;
    const float view_w = w - (need_v ? sb : 0);
    const float view_h = body_h - (need_h ? sb : 0);
    // Scroll offsets are clamped before any drawing, so the widgets and thumbs below use in-range
    // values after the content or window size changes.
    _window_clamp_scroll(window, &vbar, &hbar, sb);

    /* The body fill covers the title bar's last pixel row, so no seam shows between them. */
    const float body_top = has_titlebar ? body_y - 1 : body_y;
    if (window->bg_bitmap)
        _draw_bitmap_fit(window->bg_bitmap, x, body_top, w, body_y - body_top + body_h, window->bg_bitmap_mode);
    else if (!has_titlebar && _shape_is_rounded(style))
        _fill_rounded_rect(x, body_top, x + w, y + h, T->corner_rx, T->corner_ry, T->bg_normal);
    else
        _fill_rect(x, body_top, x + w, y + h, T->bg_normal);

    const float t = _stroke_width(T->border_thickness);
    const float inset = _window_border_inset(window, t);
    _outline_rounded_rect(x + inset, y + inset, x + w - inset, y + h - inset, T->corner_rx, T->corner_ry,
                              T->border_normal, t);

    // The caller's clip is saved and restored. Batched shapes are flushed before and after the
    // clip changes, so none is drawn under the wrong clip.
    if (window->widgets) {
        int cx, cy, cw, ch;
        al_get_clipping_rectangle(&cx, &cy, &cw, &ch);
        // With a title bar, the clip's left edge is pulled in by the thumb padding.
        const int pad = has_titlebar ? (int)style->scrollbar_thumb_padding : 0;
        _batch_flush();
        _clip_to_rect((int)x + pad, (int)body_y, (int)view_w - pad, (int)view_h);
        // The label limit is the content width plus reserves for a scrollable window, the window
        // width for a resizable one, and 0 otherwise.
        float label_limit = 0;
        if (window->flags & K_GUI_WINDOW_SCROLLABLE)
            label_limit = window->content_w + style->title_max_w_reserve + style->label_padding;
        else if (window->flags & K_GUI_WINDOW_RESIZABLE)
            label_limit = w;
        list_foreach(node, window->widgets)
        {
            _draw_widget((K_GUI_WIDGET *)node->ptr, x - window->scroll_x, body_y - window->scroll_y, font,
                         label_limit, style, &T->bg_normal);
        }
        _batch_flush();
        al_set_clipping_rectangle(cx, cy, cw, ch);
    }

    if (need_v) {
        K_GUI_SCROLLBAR_LOOK look = _widget_scrollbar_style(style);
        // On a rounded window with no title bar, the track is rounded and inset by the corner
        // radius, so the thumb stays clear of the corners.
        if (!has_titlebar && _shape_is_rounded(style)) {
            look.rounded_track = 1;
            look.track_inset = T->corner_ry;
        }
        float len, pos;
        _scrollbar_thumb_geom(vbar.h, view_h, window->content_h, window->scroll_y, style->scrollbar_thumb_min, &len,
                              &pos);
        _draw_scrollbar(vbar.x, vbar.y, sb, vbar.h, pos, len, 1,
                        _window_bar_state(window->state, K_GUI_WSTATE_VTHUMB_DRAG, K_GUI_WSTATE_VSCROLL_HOVER), NULL,
                        &look, T);
    }
    if (need_h) {
        K_GUI_SCROLLBAR_LOOK look = _widget_scrollbar_style(style);
        float len, pos;
        _scrollbar_thumb_geom(hbar.w, view_w, window->content_w, window->scroll_x, style->scrollbar_thumb_min, &len,
                              &pos);
        _draw_scrollbar(hbar.x, hbar.y, hbar.w, sb, pos, len, 0,
                        _window_bar_state(window->state, K_GUI_WSTATE_HTHUMB_DRAG, K_GUI_WSTATE_HSCROLL_HOVER), NULL,
                        &look, T);
    }

    // Three parallel diagonals at steps of 4 px from the bottom-right corner. For g 12, the first
    // runs from (X−12, Y−2) to (X−2, Y−12).
    if (window->flags & K_GUI_WINDOW_RESIZABLE) {
        const float X = x + w, Y = y + h, g = style->grip_size;
        const float gt = _stroke_width(style->grip_line_thickness);
        for (int k = 0; k <= 8; k += 4)
            _draw_line(X - g + k, Y - 2, X - 2, Y - g + k, style->grip_color, gt);
    }
}

} // namespace

// Windows without the open bit are not drawn at all.
void _draw_window(K_GUI_WINDOW *window, ALLEGRO_FONT *font, const K_GUI_STYLE *style)
{
    if (!window || !(window->state & K_GUI_WSTATE_OPEN))
        return;
    /* on a display the window's shapes go out in as few calls as the text and bitmaps between them allow */
    _batch_begin();
    _draw_window_parts(window, font, style);
    _batch_end();
}
