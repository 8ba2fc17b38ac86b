/* The text area widget: a single-line field (sideways scroll, optional mask) or a multi-line area (lines broken at
 * characters, a scrollbar when taller than the widget) over a UTF-8 buffer of bounded length that it owns. Here:
 * the constructor and accessors, the drawing and the kind's entry; editing is in k_gui_textarea_edit.cpp, the
 * layout in k_gui_textarea_layout.cpp, the suggestions in k_gui_suggest.cpp. */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <allegro5/allegro_primitives.h>

#include "k_gui_textarea.h"
#include "k_gui_wrap.h"

/* ---- records ---- */

namespace {

/* Gives the buffer exactly size bytes (size > text_len); 0 with the buffer as it was when memory ran out. */
int _textarea_resize(K_GUI_TEXTAREA_DATA *area, size_t size)
{
    // Works on a local copy of the pointer, so area->text and text_size change only after the
    // reallocation has succeeded; on failure the caller keeps a buffer that still holds the old
    // text.
    char *text = area->text;
    if (!Realloc(text, char, size))
        return 0;
    area->text = text;
    area->text_size = size;
    return 1;
}

} // namespace

// Gives the record only when the id names a widget of the text area kind with data attached; a
// NULL context, an unknown id or a widget of another kind all give NULL, which each public
// accessor below checks before touching the record.
K_GUI_TEXTAREA_DATA *_textarea_data(K_GUI_CTX *ctx, int id)
{
    K_GUI_WIDGET *w = ctx ? k_gui_get_widget(ctx, id) : NULL;
    if (!w || w->kind != K_GUI_KIND_TEXTAREA || !w->data)
        return NULL;
    return (K_GUI_TEXTAREA_DATA *)w->data;
}

// The widget's own font wins over the context's default; NULL when neither is set, and callers
// then skip measuring.
ALLEGRO_FONT *_textarea_font(K_GUI_CTX *ctx, const K_GUI_WIDGET *widget)
{
    if (widget && widget->font)
        return widget->font;
    return ctx ? ctx->default_font : NULL;
}

// Only a single-line field counts as masked: a multi-line area with mask_char set is still drawn
// through _draw_multiline, which copies the text as it is.
int _textarea_is_masked(const K_GUI_TEXTAREA_DATA *area)
{
    return area && area->mask_char && !area->multiline;
}

// shown_from is floored to the start of a character so a drawing never begins inside a UTF-8
// sequence; a value at or past text_len, as left after the text got shorter, falls back to 0.
size_t _textarea_shown_start(const K_GUI_TEXTAREA_DATA *area)
{
    return area->shown_from < area->text_len ? _textarea_char_floor(area->text, area->shown_from, area->text_len)
                                              : 0;
}

// Copies at most K_GUI_TEXTAREA_SHOWN_MAX bytes from the shown start into buf, which must hold
// that many plus the terminator; a longer rest is cut back to a character start, so no sequence is
// split. A mask replaces every byte, so a two-byte character shows as two mask characters.
size_t _textarea_shown(const K_GUI_TEXTAREA_DATA *area, char *buf)
{
    const size_t from = _textarea_shown_start(area);
    const size_t rest = area->text_len - from;
    const size_t n =
        rest <= K_GUI_TEXTAREA_SHOWN_MAX ? rest
                                         : _textarea_char_floor(area->text, from + K_GUI_TEXTAREA_SHOWN_MAX,
                                                                area->text_len) - from;
    if (area->mask_char)
        memset(buf, area->mask_char, n);
    else
        memcpy(buf, area->text + from, n);
    buf[n] = '\0';
    return n;
}

// Terminates buf at n only for the measurement and puts the byte back, so the same buffer serves
// every prefix width (caret, selection ends) and the later full draw.
float _textarea_prefix_width(ALLEGRO_FONT *font, char *buf, size_t n)
{
    const char keep = buf[n];
    buf[n] = '\0';
    const float w = _kgui_text_width(font, buf);
    buf[n] = keep;
    return w;
}

namespace {

/* The placeholder's lines one under another, as the text's own would stand (a line feed handed to the font
 * would show as a missing glyph); a single-line field shows the first line only. */
void _draw_placeholder(const K_GUI_TEXTAREA_DATA *a, const K_GUI_THEME *theme, ALLEGRO_FONT *font, float x, float y,
                       float line_h, int max_lines)
{
    // Drawn only while the text is empty and a non-empty placeholder is set.
    if (!font || !a->placeholder || !a->placeholder[0] || a->text_len != 0)
        return;
    float r1, g1, b1, r2, g2, b2;
    // The colour is the per-channel mean of the text and background colours: a text channel of 1.0
    // over a background of 0.0 gives 0.5.
    al_unmap_rgb_f(theme->text_normal, &r1, &g1, &b1);
    al_unmap_rgb_f(theme->bg_normal, &r2, &g2, &b2);
    const ALLEGRO_COLOR color = al_map_rgb_f((r1 + r2) / 2, (g1 + g2) / 2, (b1 + b2) / 2);
    // _text_get_line gives a negative result past the last line, which ends the loop; an empty
    // line draws nothing but still moves the next one down by line_h.
    char line[K_GUI_TEXTAREA_RUN_MAX + 1];
    for (int i = 0; i < max_lines && _text_get_line(a->placeholder, i, line, sizeof(line)) >= 0; i++)
        if (line[0])
            _draw_text(font, color, x, y + (float)i * line_h, 0, line);
}

/* One line of a multi-line text: its selected characters' boxes (pass 0) or its text in runs (pass 1). */
void _draw_line(const K_GUI_TEXTAREA_DATA *a, const K_GUI_TEXTAREA_LINES *lines, size_t line, ALLEGRO_FONT *font,
                float tx, float ly, float line_h, size_t lo, size_t hi, ALLEGRO_COLOR color, int pass)
{
    // next is the following line's start, or text_len for the last line; end falls before next
    // when the line ends in a line feed, which is why the two are kept apart.
    const size_t start = _textarea_line_start(lines, line);
    const size_t end = _textarea_line_end(a, lines, line);
    const size_t next = line + 1 < _textarea_line_count(lines) ? _textarea_line_start(lines, line + 1) : a->text_len;
    float x = 0;
    if (pass == 0) {
        // A line with no byte in [lo, hi), counting its line feed, draws no box.
        if (lo >= hi || start >= hi || next <= lo)
            return;
        float box_x0 = -1, box_x1 = -1;
        // Widths come from the layout's per-character widths, so the box edges land where pass 1
        // puts the glyphs; the box runs from the first selected character's left edge to the last
        // one's right edge.
        for (size_t p = start; p < end;) {
            const size_t n = _textarea_char_len(a->text, p, a->text_len);
            const float cw = _textarea_char_width(lines, a->text, p, n);
            if (p >= lo && p < hi) {
                if (box_x0 < 0)
                    box_x0 = x;
                box_x1 = x + cw;
            }
            x += cw;
            p += n;
        }
        /* A selected line feed shows as a space's width at the end of its line. */
        if (end < next && end >= lo && end < hi) {
            if (box_x0 < 0)
                box_x0 = x;
            box_x1 = x + _kgui_text_width(font, " ");
        }
        if (box_x0 >= 0 && box_x1 > box_x0)
            _fill_rect(tx + box_x0, ly, tx + box_x1, ly + line_h, color);
        return;
    }
    // Characters are gathered into runs of at most K_GUI_TEXTAREA_RUN_MAX bytes; a run is drawn
    // before a character would overflow it, and the next run starts at that character's pen x as
    // summed from the layout's widths, so a cut run draws where one long run would.
    char run[K_GUI_TEXTAREA_RUN_MAX + 1];
    size_t run_len = 0;
    float run_x = 0;
    for (size_t p = start; p < end;) {
        const size_t n = _textarea_char_len(a->text, p, a->text_len);
        if (run_len + n > K_GUI_TEXTAREA_RUN_MAX) {
            run[run_len] = '\0';
            _draw_text(font, color, tx + run_x, ly, 0, run);
            run_len = 0;
        }
        if (run_len == 0)
            run_x = x;
        memcpy(run + run_len, a->text + p, n);
        run_len += n;
        x += _textarea_char_width(lines, a->text, p, n);
        p += n;
    }
    if (run_len) {
        run[run_len] = '\0';
        _draw_text(font, color, tx + run_x, ly, 0, run);
    }
}

void _draw_multiline(K_GUI_WIDGET *widget, K_GUI_TEXTAREA_DATA *a, ALLEGRO_FONT *font, const K_GUI_STYLE *style,
                     float x, float y, int show_caret, float caret_w)
{
    const K_GUI_THEME *theme = k_gui_widget_theme(widget);
    const float pad = style->textarea_padding;
    const float w = widget->w, h = widget->h;
    K_GUI_TEXTAREA_VIEW v;
    // Nothing is drawn when the layout cannot be made or the font's line height is not positive,
    // which would make the line arithmetic below divide by zero.
    if (!_textarea_view(a, font, w, h, pad, style->scrollbar_size, &v) || v.line_h <= 0)
        return;
    const size_t count = _textarea_line_count(v.lines);
    // The cursor is clamped to text_len before it is looked up among the lines.
    const size_t cursor = a->cursor_pos < a->text_len ? a->cursor_pos : a->text_len;
    const size_t caret_line = _textarea_line_of(v.lines, cursor);
    if ((widget->state & K_GUI_STATE_FOCUSED) && !a->user_scrolled) {
        const float top = (float)caret_line * v.line_h;
        if (top < (float)a->scroll_y)
            a->scroll_y = (int)top;
        if (top + v.line_h > (float)a->scroll_y + v.inner_h)
            a->scroll_y = (int)(top + v.line_h - v.inner_h);
    }
    // With overflow scroll_y is held within [0, content_h - inner_h]; a text that fits always
    // shows from its top.
    if (v.overflow) {
        const int max = (int)(v.content_h - v.inner_h);
        if (a->scroll_y > max)
            a->scroll_y = max;
        if (a->scroll_y < 0)
            a->scroll_y = 0;
    } else {
        a->scroll_y = 0;
    }

    int cx, cy, cw, ch;
    // The caller's clip is saved and put back after the text, because the text is clipped to
    // text_w, the width left of the scrollbar strip.
    al_get_clipping_rectangle(&cx, &cy, &cw, &ch);
    _clip_to_rect((int)x, (int)y, (int)v.text_w, (int)h);
    const float tx = x + pad;
    const float ty = y + pad - (float)a->scroll_y;
    _draw_placeholder(a, theme, font, tx, ty, v.line_h, _text_line_count(a->placeholder));
    size_t lo, hi;
    _textarea_selection_range(a, &lo, &hi);
    long first = (long)floorf((y - ty) / v.line_h);
    if (first < 0)
        first = 0;
    /* Selection boxes first, then the text with held glyph drawing, then the caret over both. */
    for (int pass = 0; pass < 2; pass++) {
        // Held bitmap drawing defers the glyph blits; it is released after the text pass, so the
        // glyphs are drawn before the caret is filled over them.
        if (pass == 1)
            al_hold_bitmap_drawing(true);
        for (size_t line = (size_t)first; line < count; line++) {
            const float ly = ty + (float)line * v.line_h;
            // Lines are laid top to bottom, so the first one starting below the widget ends the
            // loop; ones ending above its top are skipped.
            if (ly >= y + h)
                break;
            if (ly + v.line_h <= y)
                continue;
            _draw_line(a, v.lines, line, font, tx, ly, v.line_h, lo, hi,
                       pass == 0 ? theme->selection_color : theme->text_normal, pass);
        }
        if (pass == 1)
            al_hold_bitmap_drawing(false);
    }
    if (show_caret) {
        const float ly = ty + (float)caret_line * v.line_h;
        const float lx = tx + _textarea_x_on_line(a, v.lines, caret_line, cursor);
        _fill_rect(lx, ly, lx + caret_w, ly + v.line_h, theme->text_active);
    }
    al_set_clipping_rectangle(cx, cy, cw, ch);
    // The bar is drawn after the clip is restored, since it lies outside the text's clip; without
    // overflow the stored bar geometry is cleared.
    if (v.overflow)
        _draw_text_vscrollbar(x, y + pad, w, v.inner_h, v.content_h, (float)a->scroll_y, &widget->vscroll, style,
                              theme);
    else
        memset(&widget->vscroll, 0, sizeof(widget->vscroll));
}

/* Width of text[from, to) of a single-line area as shown (masks for a masked one), to < from + SHOWN_MAX. */
float _span_width(const K_GUI_TEXTAREA_DATA *a, ALLEGRO_FONT *font, size_t from, size_t to)
{
    // The caller keeps to - from below K_GUI_TEXTAREA_SHOWN_MAX, so the bytes and the terminator
    // fit the buffer.
    char buf[K_GUI_TEXTAREA_SHOWN_MAX + 1];
    const size_t n = to - from;
    if (a->mask_char)
        memset(buf, a->mask_char, n);
    else
        memcpy(buf, a->text + from, n);
    buf[n] = '\0';
    return _kgui_text_width(font, buf);
}

/* A single-line text longer than what one drawing shows is shown from a start that keeps a quarter of the
 * shown bytes on each side of the caret; when the start moves by less than the shown bytes, scroll_x moves by
 * their width, so the text stays where it was on the screen. Unfocused, the text shows from its start. */
void _follow_caret(K_GUI_TEXTAREA_DATA *a, ALLEGRO_FONT *font, int focused)
{
    // The shown window is K_GUI_TEXTAREA_SHOWN_MAX bytes and the margin a quarter of it, kept
    // between the caret and either edge of the window unless that edge is the text's own start or
    // end.
    const size_t window = K_GUI_TEXTAREA_SHOWN_MAX, margin = K_GUI_TEXTAREA_SHOWN_MAX / 4;
    size_t from = _textarea_shown_start(a);
    const size_t caret = a->cursor_pos < a->text_len ? a->cursor_pos : a->text_len;
    if (!focused || a->text_len <= window) {
        a->shown_from = 0;
        return;
    }
    const int at_start = from == 0, at_end = from + window >= a->text_len;
    const int fits = (at_start || caret >= from + margin) && (at_end || caret + margin <= from + window);
    if (!fits) {
        // The window is centred on the caret, kept from running past the text's end and floored to
        // a character start. With a window of 1000 bytes, text_len 5000 and caret 4800: want is
        // 4300, 4300 + 1000 passes 5000, so want becomes 4000.
        size_t want = caret > window / 2 ? caret - window / 2 : 0;
        if (want + window > a->text_len)
            want = a->text_len - window;
        want = _textarea_char_floor(a->text, want, a->text_len);
        // A move of less than the window takes the width of the bytes passed off scroll_x (or adds
        // it back), so the glyphs still on screen stay put; a longer jump resets scroll_x and the
        // caret clamp in _draw_single_line sets it again.
        if (want > from && want - from < window)
            a->scroll_x -= _span_width(a, font, from, want);
        else if (want < from && from - want < window)
            a->scroll_x += _span_width(a, font, want, from);
        else
            a->scroll_x = 0;
        from = want;
    }
    a->shown_from = from;
}

void _draw_single_line(K_GUI_WIDGET *widget, K_GUI_TEXTAREA_DATA *a, ALLEGRO_FONT *font, const K_GUI_STYLE *style,
                       float x, float y, int show_caret, float caret_w)
{
    const K_GUI_THEME *theme = k_gui_widget_theme(widget);
    const float pad = style->textarea_padding;
    // The line is centred vertically in the widget.
    const float line_h = (float)al_get_font_line_height(font);
    const float ty = y + (widget->h - line_h) / 2;
    const float inner_w = widget->w - 2 * pad;
    const int focused = (widget->state & K_GUI_STATE_FOCUSED) != 0;
    // The shown window must be settled before buf is built from it and before the caret is placed
    // in it.
    _follow_caret(a, font, focused);
    char buf[K_GUI_TEXTAREA_SHOWN_MAX + 1];
    const size_t shown = _textarea_shown(a, buf);
    const size_t from = _textarea_shown_start(a);
    // The cursor as an index into buf: 0 when before the shown start, shown when past its end.
    const size_t cursor = a->cursor_pos < from ? 0 : a->cursor_pos - from < shown ? a->cursor_pos - from : shown;
    const float caret_x = _textarea_prefix_width(font, buf, cursor);
    // Keeps the caret inside the padded width. With caret_x 300, scroll_x 0, inner_w 200 and
    // caret_w 2, scroll_x becomes 102 and the caret is drawn at 198, fully visible.
    if (focused) {
        if (caret_x - a->scroll_x < 0)
            a->scroll_x = caret_x;
        if (caret_x - a->scroll_x > inner_w - caret_w)
            a->scroll_x = caret_x - inner_w + caret_w;
        if (a->scroll_x < 0)
            a->scroll_x = 0;
    } else {
        a->scroll_x = 0;
    }
    int cx, cy, cw, ch;
    al_get_clipping_rectangle(&cx, &cy, &cw, &ch);
    // Clipped to the padded inner box so text scrolled sideways does not spill over the padding or
    // border.
    _clip_to_rect((int)(x + pad), (int)y, (int)inner_w, (int)widget->h);
    size_t lo, hi;
    _textarea_selection_range(a, &lo, &hi);
    // Selection ends are mapped into buf's indices; parts outside the shown window are clamped to
    // its edges, so a selection wholly outside it gives lo == hi and no box.
    lo = lo < from ? 0 : lo - from < shown ? lo - from : shown;
    hi = hi < from ? 0 : hi - from < shown ? hi - from : shown;
    if (lo < hi) {
        const float x0 = x + pad + _textarea_prefix_width(font, buf, lo) - a->scroll_x;
        const float x1 = x + pad + _textarea_prefix_width(font, buf, hi) - a->scroll_x;
        _fill_rect(x0, ty, x1, ty + line_h, theme->selection_color);
    }
    // A single-line field shows only the placeholder's first line.
    _draw_placeholder(a, theme, font, x + pad, ty, line_h, 1);
    if (shown)
        _draw_text(font, theme->text_normal, x + pad - a->scroll_x, ty, 0, buf);
    if (show_caret) {
        const float lx = x + pad + caret_x - a->scroll_x;
        _fill_rect(lx, ty, lx + caret_w, ty + line_h, theme->text_active);
    }
    al_set_clipping_rectangle(cx, cy, cw, ch);
}

} // namespace

/* ---- drawing ---- */

int _textarea_caret_lit(const K_GUI_TEXTAREA_DATA *a, const K_GUI_STYLE *style)
{
    // A period of zero or less is taken as 1. The caret is lit during the first half of each
    // period counted from the last input, so it shows lit right after typing: with period 1, lit
    // at 0.3 after input, unlit at 0.7.
    float period = style->textarea_cursor_blink_period;
    if (period <= 0)
        period = 1;
    return fmod(k_gui_clock_now() - a->last_input_time, period) < period / 2;
}

// The background is a scaled bitmap when set, else a fill chosen focused over hovered over normal;
// the border is inset by half its stroke so the whole stroke stays inside the widget.
void _draw_textarea(K_GUI_WIDGET *widget, float ox, float oy, ALLEGRO_FONT *font, const K_GUI_STYLE *style)
{
    if (!widget || !widget->data || !style)
        return;
    K_GUI_TEXTAREA_DATA *a = (K_GUI_TEXTAREA_DATA *)widget->data;
    // An area without a buffer draws nothing at all.
    if (!a->text)
        return;
    if (widget->font)
        font = widget->font;
    const K_GUI_THEME *theme = k_gui_widget_theme(widget);
    const float x = ox + widget->x, y = oy + widget->y, w = widget->w, h = widget->h;
    const int focused = (widget->state & K_GUI_STATE_FOCUSED) != 0;
    const int hovered = (widget->state & K_GUI_STATE_HOVER) != 0;
    const int rounded = _shape_is_rounded(style);
    if (a->bg_bitmap) {
        _draw_bitmap_scaled(a->bg_bitmap, 0, 0, (float)al_get_bitmap_width(a->bg_bitmap),
                              (float)al_get_bitmap_height(a->bg_bitmap), x, y, w, h, 0);
    } else {
        const ALLEGRO_COLOR bg = focused ? theme->bg_active : hovered ? theme->bg_hover : theme->bg_normal;
        if (rounded)
            al_draw_filled_rounded_rectangle(x, y, x + w, y + h, theme->corner_rx, theme->corner_ry, bg);
        else
            _fill_rect(x, y, x + w, y + h, bg);
    }
    if (theme->border_thickness > 0) {
        const ALLEGRO_COLOR border =
            focused ? theme->border_active : hovered ? theme->border_hover : theme->border_normal;
        const float t = _stroke_width(theme->border_thickness);
        const float half = t / 2;
        if (rounded)
            al_draw_rounded_rectangle(x + half, y + half, x + w - half, y + h - half, theme->corner_rx,
                                      theme->corner_ry, border, t);
        else
            _outline_rect(x + half, y + half, x + w - half, y + h - half, border, t);
    }
    // Without any font only the background and border are drawn.
    if (!font)
        return;
    const int show_caret = focused && _textarea_caret_lit(a, style);
    const float caret_w = _stroke_width(style->textarea_cursor_width);
    if (a->multiline)
        _draw_multiline(widget, a, font, style, x, y, show_caret, caret_w);
    else
        _draw_single_line(widget, a, font, style, x, y, show_caret, caret_w);
}

/* ---- the kind's entry ---- */

namespace {

void _entry_draw(K_GUI_WIDGET *widget, float ox, float oy, ALLEGRO_FONT *font, float label_limit,
                 const K_GUI_STYLE *style)
{
    (void)label_limit;
    _draw_textarea(widget, ox, oy, font, style);
}

// Without a style the key is left unhandled (0).
int _entry_key(K_GUI_CTX *ctx, K_GUI_WIDGET *widget, const ALLEGRO_EVENT *event, ALLEGRO_FONT *font,
               const K_GUI_STYLE *style)
{
    if (!style)
        return 0;
    return _textarea_handle_key(widget, event, font, style->textarea_padding, style->scrollbar_size, ctx);
}

void _entry_free(K_GUI_WIDGET *widget)
{
    if (widget && widget->data)
        _textarea_layout_free((K_GUI_TEXTAREA_DATA *)widget->data);
}

// The operations reached through the kind entry's ops field; the pointer handlers below go through
// this table instead of calling the layout and suggestion code by name.
const K_GUI_TEXTAREA_OPS textarea_ops = {
    .offset_at = _textarea_offset_at,
    .paste = _textarea_paste,
    .wrapped_height = _textarea_wrapped_height,
    .suggest_handle_key = _suggest_handle_key,
    .suggest_refresh = _suggest_refresh,
    .suggest_accept = _suggest_accept,
    .suggest_close = _suggest_close,
    .suggest_popup_rect = _suggest_popup_rect,
    .suggest_is_open = k_gui_textarea_suggest_is_open,
    .publish_primary_selection = _kgui_publish_primary_selection,
};

} // namespace

/* ---- the pointer: the bar, the cursor and selecting text ---- */

namespace {

// Turns a pointer position into a byte offset, passing the widget's origin (sx, sy), its size and
// the style's padding and bar width to the layout's offset_at.
size_t _textarea_pointer_offset(const K_GUI_POINTER_AT *at, float px, float py)
{
    const K_GUI_TEXTAREA_OPS *ops = _textarea_ops();
    return ops->offset_at((const K_GUI_TEXTAREA_DATA *)at->w->data, at->font, px, py, at->sx, at->sy, at->w->w,
                          at->w->h, at->style->textarea_padding, at->style->scrollbar_size);
}

/* A press on the bar of a text taller than the area moves its thumb there and drags it; in the text it puts the
 * cursor there and starts a selection, dropping a label's or a syntax view's. */
void _textarea_press(const K_GUI_POINTER_AT *at)
{
    K_GUI_CTX *ctx = at->ctx;
    K_GUI_TEXTAREA_DATA *area = (K_GUI_TEXTAREA_DATA *)at->w->data;
    // Takes the selection away from a label and a syntax view, so only one widget holds a
    // selection at a time.
    if (ctx->label_selection_owner >= 0)
        _release_label_selection(ctx);
    _release_syntax_selection(ctx);
    // Resets the blink so the caret shows lit at once.
    area->last_input_time = k_gui_clock_now();
    const K_GUI_TEXTAREA_OPS *ops = _textarea_ops();
    if (!at->font || !ops || !ops->offset_at)
        return;
    const float pad = at->style->textarea_padding, sb = at->style->scrollbar_size;
    const float view = at->w->h - 2 * pad;
    // A bar press needs a multi-line text taller than the view at full width and a press within
    // the rightmost scrollbar_size pixels; the total height is then taken again with the strip
    // removed, the width the text is drawn in, which may add lines.
    if (area->multiline && ops->wrapped_height && ops->wrapped_height(area, at->font, at->w->w, pad) > view &&
        at->cx > at->sx + at->w->w - sb) {
        const float total = ops->wrapped_height(area, at->font, at->w->w - sb, pad);
        area->scroll_y =
            (int)_thumb_scroll_offset(at->cy, at->sy + pad, view, view, total, at->style->scrollbar_thumb_min);
        ctx->captured_widget = at->w->id;
        return;
    }
    // A press in the text puts the cursor and both selection ends at the offset, an empty
    // selection that a drag then stretches.
    const size_t offset = _textarea_pointer_offset(at, at->cx, at->cy);
    area->cursor_pos = offset;
    area->sel_start = offset;
    area->sel_end = offset;
}

// A drag moves only the cursor and sel_end; sel_start stays where the press anchored it.
void _textarea_drag(const K_GUI_POINTER_AT *at)
{
    K_GUI_TEXTAREA_DATA *area = (K_GUI_TEXTAREA_DATA *)at->w->data;
    const K_GUI_TEXTAREA_OPS *ops = _textarea_ops();
    if (!at->font || !ops || !ops->offset_at)
        return;
    const size_t offset = _textarea_pointer_offset(at, at->cx, at->cy);
    area->cursor_pos = offset;
    area->sel_end = offset;
    area->last_input_time = k_gui_clock_now();
}

/* A multi-line text taller than the area scrolls as far as its drawing lets it, and stops following the caret. */
int _textarea_wheel(const K_GUI_POINTER_AT *at, int d, int dw)
{
    (void)dw;
    K_GUI_TEXTAREA_DATA *area = (K_GUI_TEXTAREA_DATA *)at->w->data;
    K_GUI_TEXTAREA_VIEW v;
    if (!area || !area->multiline ||
        !_textarea_view(area, at->font, at->w->w, at->w->h, at->style->textarea_padding, at->style->scrollbar_size,
                        &v) ||
        !v.overflow)
        return 0;
    // A positive d scrolls up: scroll_y 100, d = 1 and scroll_step 40 give 60. The result is
    // clamped to [0, content_h - inner_h], and 0 is returned when nothing moved.
    const double max = v.content_h - v.inner_h;
    const int from = (int)_kgui_clamp(area->scroll_y, 0, max);
    const int to = (int)_kgui_clamp(from - (int)((float)d * at->style->scroll_step), 0, max);
    if (to == from)
        return 0;
    area->scroll_y = to;
    // user_scrolled stops _draw_multiline from pulling the view back to the caret;
    // k_gui_textarea_scroll_to clears it.
    area->user_scrolled = 1;
    return 1;
}

int _textarea_release(const K_GUI_POINTER_AT *at, int inside, void **click)
{
    (void)at;
    (void)inside;
    (void)click;
    // A release always answers K_GUI_RELEASE_SELECTION, whatever the position or whether it lies
    // inside.
    return K_GUI_RELEASE_SELECTION;
}

} // namespace

const K_GUI_KIND_ENTRY _k_gui_kind_textarea = {
    .kind = K_GUI_KIND_TEXTAREA,
    .name = "textarea",
    .draw = _entry_draw,
    .draw_popup = _draw_suggest_popup,
    .handle_key = _entry_key,
    .free_data = _entry_free,
    .ops = {.textarea = &textarea_ops},
    .pointer =
        {
            .press = _textarea_press,
            .drag = _textarea_drag,
            .release = _textarea_release,
            .wheel = _textarea_wheel,
        },
};

/* ---- constructor ---- */

int k_gui_add_textarea(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h, int multiline,
                       size_t max_len, K_GUI_TEXT_CB on_change, void *user_data)
{
    k_assert(ctx, return -1);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, window_id);
    k_assert(win, return -1);
    // max_len 0 means the default limit; max_len must stay below SIZE_MAX, because the buffer is
    // sized max_len + 1 and that must not wrap to 0.
    if (max_len == 0)
        max_len = K_GUI_TEXTAREA_DEFAULT_MAX_LEN;
    k_assert(max_len < (size_t)-1, return -1);
    K_GUI_WIDGET *wgt = _new_widget(ctx, K_GUI_KIND_TEXTAREA, x, y, w, h);
    k_assert(wgt, return -1);
    K_GUI_TEXTAREA_DATA *td = NULL;
    Malloc(td, K_GUI_TEXTAREA_DATA, 1);
    // Each failure frees what was made before it, in reverse order, and gives -1.
    if (!td) {
        _free_widget(wgt);
        return -1;
    }
    /* A field allowed megabytes starts as small as one with the default limit and grows as text arrives. */
    const size_t first = max_len < K_GUI_TEXTAREA_DEFAULT_MAX_LEN ? max_len : K_GUI_TEXTAREA_DEFAULT_MAX_LEN;
    Malloc(td->text, char, first + 1);
    if (!td->text) {
        free(td);
        _free_widget(wgt);
        return -1;
    }
    td->text_size = first + 1;
    td->max_len = max_len;
    td->multiline = multiline ? 1 : 0;
    td->on_change = on_change;
    td->user_data = user_data;
    td->suggest_selected = -1;
    // On success the widget's id comes from _widget_attach, which ties the record to the widget.
    return _widget_attach(ctx, win, wgt, td);
}

// Makes room for len bytes plus the terminator: 1 at once when the buffer already holds them, 0
// for len past max_len. The size doubles until it passes len, jumping straight to len + 1 once
// doubling would overflow, and is capped at max_len + 1: size 257 with len 600 goes 514, 1028, and
// with max_len 800 becomes 801.
int _textarea_reserve(K_GUI_TEXTAREA_DATA *area, size_t len)
{
    if (!area || !area->text || len > area->max_len)
        return 0;
    if (len < area->text_size)
        return 1;
    size_t size = area->text_size ? area->text_size : 1;
    while (size <= len)
        size = size > (size_t)-1 / 2 ? len + 1 : size * 2;
    if (size > area->max_len + 1)
        size = area->max_len + 1;
    return _textarea_resize(area, size);
}

// Hands the callback the widget, its limit and the length that was asked for; nothing happens
// without a callback.
void _textarea_refused(K_GUI_CTX *ctx, int id, const K_GUI_TEXTAREA_DATA *area, size_t wanted)
{
    if (ctx && area && ctx->text_refused_cb)
        ctx->text_refused_cb(id, area->max_len, wanted, ctx->text_refused_user);
}

void k_gui_set_text_refused_cb(K_GUI_CTX *ctx, K_GUI_TEXT_REFUSED_CB cb, void *user)
{
    if (!ctx)
        return;
    ctx->text_refused_cb = cb;
    // Clearing the callback also clears the user pointer.
    ctx->text_refused_user = cb ? user : NULL;
}

/* ---- accessors ---- */

const char *k_gui_textarea_get_text(K_GUI_CTX *ctx, int id)
{
    K_GUI_TEXTAREA_DATA *a = _textarea_data(ctx, id);
    // An unknown widget or missing buffer reads as an empty string, so the result can always be
    // read.
    return a && a->text ? a->text : "";
}

namespace {

/* The text, or a copy of it when it lies in the area's own buffer, which a set may move. */
const char *_outside(const K_GUI_TEXTAREA_DATA *a, const char *text, std::string *own)
{
    // A source inside the area's own buffer is copied into the caller's string first, because the
    // set may resize that buffer or write over the bytes it is still reading.
    if (!text || text < a->text || text >= a->text + a->text_size)
        return text;
    own->assign(text);
    return own->c_str();
}

/* Bytes of text that a set keeps: carriage returns left out, cut before the first character that would pass the
 * maximum; *whole says whether all of it fits. */
size_t _set_length(const K_GUI_TEXTAREA_DATA *a, const char *text, size_t src_len, int *whole)
{
    // n counts bytes kept, i bytes read; carriage returns are read but not kept, and a character
    // that would pass max_len stops the count whole. With max_len 3 and "a\r\nbc": a, skip \r, \n,
    // b make 3; c would make 4, so n = 3 with i = 4 short of 5, and *whole is 0.
    size_t n = 0, i = 0;
    while (i < src_len) {
        if (text[i] == '\r') {
            i++;
            continue;
        }
        const size_t cl = _textarea_char_len(text, i, src_len);
        if (n + cl > a->max_len)
            break;
        n += cl;
        i += cl;
    }
    *whole = i >= src_len;
    return n;
}

/* Puts the text in (already known to take n bytes), caret at the end; 0 without memory, the old text kept. */
int _set_text(K_GUI_CTX *ctx, int id, K_GUI_TEXTAREA_DATA *a, const char *text, size_t src_len, size_t n)
{
    /* A field that held a big text and gets a small one gives the memory back. */
    const size_t small = K_GUI_TEXTAREA_DEFAULT_MAX_LEN + 1;
    // A buffer larger than the default size shrinks when the new text fills under a quarter of it,
    // to n + 1 or the default size, whichever is larger; a failed shrink is ignored since the old
    // buffer stays.
    if (a->text_size > small && n + 1 < a->text_size / 4)
        _textarea_resize(a, n + 1 > small ? n + 1 : small);
    if (!_textarea_reserve(a, n)) {
        k_log(ERR, "k_gui_textarea_set_text: widget %d keeps its text, no memory for one of %zu bytes", id, n);
        return 0;
    }
    size_t at = 0;
    // Repeats _set_length's walk, skipping carriage returns and copying whole characters, until
    // the n bytes counted there are in.
    for (size_t i = 0; at < n;) {
        if (text[i] == '\r') {
            i++;
            continue;
        }
        const size_t cl = _textarea_char_len(text, i, src_len);
        memcpy(a->text + at, text + i, cl);
        at += cl;
        i += cl;
    }
    a->text[n] = '\0';
    a->text_len = n;
    // The caret goes to the end, sideways scroll and shown window restart at the text's start, the
    // selection ends are clamped to the new length and the layout is reset so it is built again
    // for the new text.
    a->cursor_pos = n;
    a->scroll_x = 0;
    a->shown_from = 0;
    if (a->sel_start > n)
        a->sel_start = n;
    if (a->sel_end > n)
        a->sel_end = n;
    _textarea_layout_reset(a);
    _kgui_need_frame(ctx);
    return 1;
}

} // namespace

// A text over the limit is cut at a character start with a warning; a NULL text empties the field.
void k_gui_textarea_set_text(K_GUI_CTX *ctx, int id, const char *text)
{
    K_GUI_TEXTAREA_DATA *a = _textarea_data(ctx, id);
    if (!a || !a->text)
        return;
    std::string own;
    text = _outside(a, text, &own);
    const size_t src_len = text ? strlen(text) : 0;
    int whole = 1;
    const size_t n = text ? _set_length(a, text, src_len, &whole) : 0;
    if (!whole)
        k_log(WARNING, "k_gui_textarea_set_text: widget %d holds at most %zu bytes, the text was cut", id,
              a->max_len);
    _set_text(ctx, id, a, text, src_len, n);
}

int k_gui_textarea_set_text_whole(K_GUI_CTX *ctx, int id, const char *text)
{
    K_GUI_TEXTAREA_DATA *a = _textarea_data(ctx, id);
    if (!a || !a->text)
        return 0;
    std::string own;
    text = _outside(a, text, &own);
    const size_t src_len = text ? strlen(text) : 0;
    const size_t had = a->max_len;
    // The limit is lifted while measuring so the whole text is counted; (size_t)-2 keeps max_len +
    // 1 from wrapping. The limit then grows to the text's length if larger, so 250 bytes into a
    // field of 100 leaves max_len 250, and is put back when memory runs out.
    a->max_len = (size_t)-2;
    int whole = 1;
    const size_t n = text ? _set_length(a, text, src_len, &whole) : 0;
    a->max_len = n > had ? n : had;
    if (!_set_text(ctx, id, a, text, src_len, n)) {
        a->max_len = had;
        return 0;
    }
    return 1;
}

size_t k_gui_textarea_get_length(K_GUI_CTX *ctx, int id)
{
    K_GUI_TEXTAREA_DATA *a = _textarea_data(ctx, id);
    return a ? a->text_len : 0;
}

int k_gui_textarea_has_selection(K_GUI_CTX *ctx, int id)
{
    K_GUI_TEXTAREA_DATA *a = _textarea_data(ctx, id);
    if (!a)
        return 0;
    size_t start, end;
    _textarea_selection_range(a, &start, &end);
    // Any non-empty range counts, whichever way it was made.
    return start != end;
}

void k_gui_textarea_select(K_GUI_CTX *ctx, int id, size_t start, size_t end)
{
    K_GUI_TEXTAREA_DATA *a = _textarea_data(ctx, id);
    if (!a)
        return;
    // Both ends are clamped to text_len but not ordered, so end may come before start; the cursor
    // goes to end.
    a->sel_start = start < a->text_len ? start : a->text_len;
    a->sel_end = end < a->text_len ? end : a->text_len;
    a->cursor_pos = a->sel_end;
    _kgui_need_frame(ctx);
}

namespace {

/* The multi-line text area's widget, record and font for a scroll; NULL when it cannot scroll. */
K_GUI_WIDGET *_scrollable(K_GUI_CTX *ctx, int id, ALLEGRO_FONT **font)
{
    K_GUI_WIDGET *w = ctx ? k_gui_get_widget(ctx, id) : NULL;
    if (!w || w->kind != K_GUI_KIND_TEXTAREA || !w->data)
        return NULL;
    const K_GUI_TEXTAREA_DATA *a = (const K_GUI_TEXTAREA_DATA *)w->data;
    *font = _textarea_font(ctx, w);
    // Only a non-empty multi-line area with a font can scroll; *font is set either way.
    if (!a->multiline || !a->text || a->text_len == 0 || !*font)
        return NULL;
    return w;
}

} // namespace

void k_gui_textarea_scroll_to(K_GUI_CTX *ctx, int id, size_t offset)
{
    ALLEGRO_FONT *font = NULL;
    K_GUI_WIDGET *w = _scrollable(ctx, id, &font);
    if (!w)
        return;
    K_GUI_TEXTAREA_DATA *a = (K_GUI_TEXTAREA_DATA *)w->data;
    K_GUI_TEXTAREA_VIEW v;
    if (!_textarea_view(a, font, w->w, w->h, ctx->style.textarea_padding, ctx->style.scrollbar_size, &v))
        return;
    if (offset > a->text_len)
        offset = a->text_len;
    /* The line reached by the bytes before the offset: a character that wraps at the offset is not among them. */
    size_t line = _textarea_line_of(v.lines, offset);
    // The offset is a wrap point when a line starts there and the byte before is not a line feed.
    if (line > 0 && _textarea_line_start(v.lines, line) == offset && a->text[offset - 1] != '\n')
        line--;
    float max = v.content_h - v.inner_h;
    if (max < 0)
        max = 0;
    float scroll = (float)line * v.line_h + v.line_h / 2 - v.inner_h / 2;
    if (scroll < 0)
        scroll = 0;
    if (scroll > max)
        scroll = max;
    // Clearing user_scrolled lets a focused area follow its caret again when next drawn.
    a->user_scrolled = 0;
    _kgui_set(ctx, a->scroll_y, (int)scroll);
}

void k_gui_textarea_scroll_to_end(K_GUI_CTX *ctx, int id)
{
    ALLEGRO_FONT *font = NULL;
    K_GUI_WIDGET *w = _scrollable(ctx, id, &font);
    if (!w)
        return;
    K_GUI_TEXTAREA_DATA *a = (K_GUI_TEXTAREA_DATA *)w->data;
    /* Laid out in the width it is drawn with: with the scrollbar's strip taken off, the text has more lines. */
    K_GUI_TEXTAREA_VIEW v;
    if (!_textarea_view(a, font, w->w, w->h, ctx->style.textarea_padding, ctx->style.scrollbar_size, &v))
        return;
    // The bottom of the text meets the bottom of the view; a text that fits gives 0.
    const float scroll = v.content_h - v.inner_h;
    _kgui_set(ctx, a->scroll_y, scroll > 0 ? (int)scroll : 0);
}

namespace {

/* The record for one of the setters that warn about a wrong id. */
K_GUI_TEXTAREA_DATA *_setter_data(K_GUI_CTX *ctx, int id, const char *what)
{
    // Logs the caller's function name and the id when the id is not a text area.
    K_GUI_TEXTAREA_DATA *a = _textarea_data(ctx, id);
    if (!a)
        k_log(WARNING, "%s: widget %d is not a textarea", what, id);
    return a;
}

} // namespace

void k_gui_textarea_set_bitmap(K_GUI_CTX *ctx, int id, ALLEGRO_BITMAP *bitmap)
{
    K_GUI_TEXTAREA_DATA *a = _setter_data(ctx, id, "k_gui_textarea_set_bitmap");
    if (!a)
        return;
    _kgui_set(ctx, a->bg_bitmap, bitmap);
}

void k_gui_textarea_set_mask_char(K_GUI_CTX *ctx, int id, char ch)
{
    K_GUI_TEXTAREA_DATA *a = _setter_data(ctx, id, "k_gui_textarea_set_mask_char");
    if (!a)
        return;
    _kgui_set(ctx, a->mask_char, ch);
}

void k_gui_textarea_set_placeholder(K_GUI_CTX *ctx, int id, const char *text)
{
    K_GUI_TEXTAREA_DATA *a = _setter_data(ctx, id, "k_gui_textarea_set_placeholder");
    if (!a)
        return;
    // The old placeholder is freed first; a NULL or empty text leaves none, any other is copied
    // and owned by the record.
    free(a->placeholder);
    a->placeholder = NULL;
    if (text && *text) {
        a->placeholder = strdup(text);
        if (!a->placeholder)
            k_log(ERR, "k_gui_textarea_set_placeholder: no memory for the placeholder of widget %d", id);
    }
    _kgui_need_frame(ctx);
}
