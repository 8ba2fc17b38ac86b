/* The label: static text on one line, on several lines split at line feeds, or word-wrapped and fully justified
 * with its own vertical scroll; shortened lines in three ellipsis styles, links, and a pointer selection that
 * the event dispatcher makes through the layout routines here, so that what is hit is what is drawn. */
#include <math.h>
#include <string.h>

#include <allegro5/allegro_primitives.h>

#include "k_gui_event_stages.h"
#include "k_gui_listitems.h"
#include "k_gui_wrap.h"

namespace {

K_GUI_LABEL_DATA *_label_data(K_GUI_CTX *ctx, int id)
{
    // Returns the label record for id through the kind-checked record lookup; every accessor below
    // does nothing when it gives null.
    return _kind_record<K_GUI_LABEL_DATA>(ctx, id, K_GUI_KIND_LABEL);
}

/* Copies a text into a label field: at most 4095 bytes ending on a whole character, carriage returns removed. */
void _label_copy_text(char *dst, const char *src)
{
    k_strcpy_utf8(dst, K_GUI_TEXT_MAX, src);
    _strip_cr(dst);
}

/* Width of the first n bytes of text. */
float _prefix_width(ALLEGRO_FONT *font, const char *text, size_t n)
{
    // An empty prefix is 0 wide without measuring, and n is cut to fit the buffer.
    if (n == 0)
        return 0;
    char buf[K_GUI_TEXT_MAX];
    if (n >= sizeof(buf))
        n = sizeof(buf) - 1;
    memcpy(buf, text, n);
    buf[n] = '\0';
    return _kgui_text_width(font, buf);
}

/* The prefix end of text (whole characters) whose width lies nearest to x; offset 0 first, only a strictly
 * nearer one replaces the best, and the walk ends after the first prefix wider than x. */
int _nearest_boundary(const char *text, ALLEGRO_FONT *font, float x)
{
    // A point at or left of the text start is offset 0.
    if (x <= 0)
        return 0;
    const size_t len = strlen(text);
    char buf[K_GUI_TEXT_MAX];
    int best = 0;
    // Offset 0 stands at distance x, so a later prefix has to come strictly nearer to win.
    float best_d = x;
    for (size_t i = 0; i < len && i < sizeof(buf) - 1;) {
        // The walk steps by whole UTF-8 characters, so every result falls on a character boundary;
        // with prefix widths 7 and 14 and x 9, offset 1 wins at distance 2 and the walk stops at
        // 14.
        const size_t n = _utf8_char_len_at(text, i, len);
        if (i + n > sizeof(buf) - 1)
            break;
        memcpy(buf + i, text + i, n);
        i += n;
        buf[i] = '\0';
        const float w = _kgui_text_width(font, buf);
        const float d = fabsf(w - x);
        if (d < best_d) {
            best_d = d;
            best = (int)i;
        }
        if (w > x)
            break;
    }
    return best;
}

/* Widest line of a text with line feeds. */
float _widest_line(const char *text, ALLEGRO_FONT *font)
{
    char buf[K_GUI_TEXT_MAX];
    float widest = 0;
    // Lines are taken in turn until _text_get_line returns a negative offset.
    for (int i = 0; _text_get_line(text, i, buf, sizeof(buf)) >= 0; i++) {
        const float w = _kgui_text_width(font, buf);
        if (w > widest)
            widest = w;
    }
    return widest;
}

float _label_line_x(int align, float left, float width, float line_w, float pad)
{
    // A line wider than the room is put at the left padding whatever the alignment, as the drawing
    // does with shortened lines.
    if (line_w > width - 2 * pad)
        return left + pad;
    // Centred: a 40-pixel line in a 100-pixel box starts 30 pixels in.
    if (align == K_GUI_ALIGN_CENTER)
        return left + (width - line_w) / 2;
    if (align == K_GUI_ALIGN_RIGHT)
        return left + width - line_w - pad;
    return left + pad;
}

/* The block of lines is centred vertically but never starts above the top. */
float _label_first_line_y(float top, float height, int lines, float line_h)
{
    const float centred = top + (height - (float)lines * line_h) / 2;
    // Five 16-pixel lines in a 50-pixel box would start 15 pixels above the top, so they start at
    // the top.
    return centred > top ? centred : top;
}

/* Selection ends ordered and held within the text; 0 when there is no selection to draw. */
int _label_selection(const K_GUI_LABEL_DATA *label, int len, int *lo, int *hi)
{
    // A negative end means no selection, and equal ends mean an empty one.
    if (label->sel_start < 0 || label->sel_end < 0 || label->sel_start == label->sel_end)
        return 0;
    *lo = label->sel_start < label->sel_end ? label->sel_start : label->sel_end;
    *hi = label->sel_start < label->sel_end ? label->sel_end : label->sel_start;
    // Ends past the text, kept from a longer text, are held at its length.
    if (*lo > len)
        *lo = len;
    if (*hi > len)
        *hi = len;
    return *lo < *hi;
}

/* Offset in a multi-line text whose lines sit as the drawing puts them for the alignment. */
int _multiline_offset_at(const char *text, ALLEGRO_FONT *font, int align, float left, float top, float width,
                         float height, float pad, float px, float py)
{
    if (!text || !font)
        return -1;
    const float lh = (float)al_get_font_line_height(font);
    const int n = _text_line_count(text);
    const float fy = _label_first_line_y(top, height, n, lh);
    // The line comes from the height below the first line, held in [0, n - 1], so a point above or
    // below the text picks the first or last line.
    int line = lh > 0 ? (int)((py - fy) / lh) : 0;
    if (line > n - 1)
        line = n - 1;
    if (line < 0)
        line = 0;
    char buf[K_GUI_TEXT_MAX];
    const int off = _text_get_line(text, line, buf, sizeof(buf));
    if (off < 0)
        return -1;
    // The line's x comes from _label_line_x, as in the drawing, so the offset lands under the
    // glyph shown.
    const float lx = _label_line_x(align, left, width, _kgui_text_width(font, buf), pad);
    const float rel = px - lx;
    /* Offset 0 of the line is the first candidate, at distance |rel|, and left of the line it wins. */
    if (rel <= 0)
        return off;
    return off + _nearest_boundary(buf, font, rel);
}

void _label_underline(const K_GUI_STYLE *style, float x, float y, float w, ALLEGRO_COLOR color)
{
    // The underline stroke width comes from the style's link underline thickness.
    al_draw_line(x, y, x + w, y, color, _stroke_width(style->link_underline_thickness));
}

// Saves the clipping rectangle when made and puts it back when it goes out of scope, on every path
// out of the block.
struct SavedClip {
    int x, y, w, h;
    SavedClip() { al_get_clipping_rectangle(&x, &y, &w, &h); }
    ~SavedClip() { al_set_clipping_rectangle(x, y, w, h); }
};

/* How a justified label's text wraps: the width it wraps in, its height, the scrollbar's width (0 when the text
 * fits) and how far it scrolls. */
struct JustifiedWrap {
    float ww;
    float th;
    float bar;
    float max_scroll;
};

JustifiedWrap _justified_wrap(const K_GUI_WIDGET *widget, const K_GUI_LABEL_DATA *label, ALLEGRO_FONT *font,
                              const K_GUI_STYLE *style)
{
    // Height left for text after the padding, half of it above and half below.
    const float avail = widget->h - style->label_padding;
    JustifiedWrap wrap = {_label_inner_width(widget, style), 0, 0, 0};
    wrap.th = _wrap_text_height(label->text, font, wrap.ww);
    if (wrap.th > avail) {
        /* The narrower wrap can make more lines: measure again, so the scroll reaches the last one. */
        wrap.bar = style->scrollbar_size;
        // The width the text wraps in is floored at 1.
        wrap.ww = wrap.ww - wrap.bar > 1 ? wrap.ww - wrap.bar : 1;
        wrap.th = _wrap_text_height(label->text, font, wrap.ww);
        wrap.max_scroll = wrap.th - avail > 0 ? wrap.th - avail : 0;
    }
    return wrap;
}

void _draw_label_justified(K_GUI_WIDGET *widget, K_GUI_LABEL_DATA *label, ALLEGRO_FONT *font, float left, float top,
                           const K_GUI_STYLE *style, ALLEGRO_COLOR color, int link_hover, int bw, int bh)
{
    const float p = style->label_padding;
    const float avail = widget->h - p;
    const JustifiedWrap wrap = _justified_wrap(widget, label, font, style);
    const float ww = wrap.ww, th = wrap.th, bar = wrap.bar;
    // The scroll is clamped on every draw, so a shorter text or a taller box pulls it back within
    // range.
    label->scroll_y = (float)_kgui_clamp(label->scroll_y, 0, wrap.max_scroll);
    {
        SavedClip saved;
        // The clip leaves out the scrollbar strip on the right.
        _clip_to_rect((int)left, (int)top, (int)(widget->w - bar), (int)widget->h);
        // The text moves up by the scroll, so lines above the box are clipped away.
        const float ty = top + p / 2 - label->scroll_y;
        if (label->sel_start >= 0 && label->sel_end >= 0 && label->sel_start != label->sel_end)
            _draw_wrap_selection(font, left + p, ty, ww, th + (float)bh, label->text, label->sel_start,
                                 label->sel_end, k_gui_widget_theme(widget)->selection_color);
        _draw_wrapped_justified(font, color, left + p, ty, ww, th + (float)bh, label->text);
        if (link_hover)
            _label_underline(style, left + p, ty + (float)bh, ww < (float)bw ? ww : (float)bw, color);
    }
    // With no bar the widget's scroll geometry is zeroed, so nothing of a bar from an earlier
    // frame stays.
    if (bar > 0)
        _draw_text_vscrollbar(left, top + p / 2, widget->w, avail, th, label->scroll_y, &widget->vscroll, style,
                              k_gui_widget_theme(widget));
    else
        memset(&widget->vscroll, 0, sizeof(widget->vscroll));
}

} // namespace

/* ---- layout routines the event dispatcher shares ---- */

float _label_effective_width(const K_GUI_LABEL_DATA *label, ALLEGRO_FONT *font, float widget_w, float reach,
                             float widget_x, float padding)
{
    (void)font;
    (void)padding;
    // Room is the distance from the widget's x to the reach; a reach of 0 or less, or room no
    // wider than the box, keeps the box width.
    const float room = reach - widget_x;
    if (reach <= 0 || room <= widget_w)
        return widget_w;
    /* Only left-aligned text runs on: centred or right-aligned text placed in the room up to the window's edge
     * would leave its own box and be drawn across its neighbours, so it keeps its box (and is cut there). */
    if (label && (label->align == K_GUI_ALIGN_CENTER || label->align == K_GUI_ALIGN_RIGHT))
        return widget_w;
    return room;
}

float _label_text_x(const K_GUI_LABEL_DATA *label, ALLEGRO_FONT *font, float screen_x, float widget_w, float reach,
                    float widget_x, float padding)
{
    if (!label || !font)
        return screen_x + padding;
    // These placements match _draw_label: a text that fits is centred or right-aligned using the
    // glyph offset bx, anything else starts at the padding.
    const float W = _label_effective_width(label, font, widget_w, reach, widget_x, padding);
    int bx = 0, bw = 0;
    _kgui_text_dims(font, label->text, &bx, NULL, &bw, NULL);
    const int fits = (float)bw <= W - 2 * padding;
    if (fits && label->align == K_GUI_ALIGN_CENTER)
        return screen_x + (W - (float)bw) / 2 - (float)bx;
    if (fits && label->align == K_GUI_ALIGN_RIGHT)
        return screen_x + W - (float)bw - padding - (float)bx;
    return screen_x + padding;
}

int _text_offset_at_x(const char *text, ALLEGRO_FONT *font, float x)
{
    // Null or empty text has no offset, -1.
    if (!font || !text || !*text)
        return -1;
    return _nearest_boundary(text, font, x);
}

int _label_multiline_offset_at(const char *text, ALLEGRO_FONT *font, float screen_x, float screen_y, float width,
                               float height, float padding, float px, float py)
{
    // Lines are taken as left-aligned here, while _label_offset_at passes the label's own
    // alignment.
    return _multiline_offset_at(text, font, K_GUI_ALIGN_LEFT, screen_x, screen_y, width, height, padding, px, py);
}

/* The byte offset under the pointer in the label's text as it is drawn, by its kind of text; -1 none. */
int _label_offset_at(const K_GUI_WIDGET *widget, ALLEGRO_FONT *font, const K_GUI_STYLE *style, float screen_x,
                     float screen_y, float reach, float px, float py)
{
    if (!widget || widget->kind != K_GUI_KIND_LABEL || !widget->data || !font || !style)
        return -1;
    const K_GUI_LABEL_DATA *label = (const K_GUI_LABEL_DATA *)widget->data;
    const float p = style->label_padding;
    if (label->align == K_GUI_ALIGN_JUSTIFY) {
        float ww = _label_inner_width(widget, style);
        // The same narrowing as _justified_wrap: when the text is taller than the box, the
        // scrollbar's width comes off the wrap width.
        if (_wrap_text_height(label->text, font, ww) > widget->h - p)
            ww = ww - style->scrollbar_size > 1 ? ww - style->scrollbar_size : 1;
        return _wrap_offset_at(label->text, font, ww, screen_x + p, screen_y + p / 2, label->scroll_y, px, py);
    }
    if (strchr(label->text, '\n')) {
        const float W = _label_effective_width(label, font, widget->w, reach, widget->x, p);
        return _multiline_offset_at(label->text, font, label->align, screen_x, screen_y, W, widget->h, p, px, py);
    }
    // Single line: the pointer's x is measured from where the text starts.
    return _text_offset_at_x(label->text, font,
                             px - _label_text_x(label, font, screen_x, widget->w, reach, widget->x, p));
}

void _label_draw_line(ALLEGRO_FONT *font, ALLEGRO_COLOR color, float x, float y, float width,
                      const K_GUI_LABEL_DATA *label, const char *text)
{
    // Modes 1 and 2 shorten through _ellipsize_text, and nothing is drawn when it fails; any other
    // mode uses the default ellipsis drawing.
    if (label && (label->ellipsis_mode == 1 || label->ellipsis_mode == 2)) {
        char buf[K_GUI_TEXT_MAX];
        if (_ellipsize_text(font, text, width, label->ellipsis_mode, buf, sizeof(buf)) >= 0)
            _draw_text(font, color, x, y, 0, buf);
        return;
    }
    _draw_text_ellipsis(font, color, x, y, width, text);
}

static void _draw_label_multiline(const K_GUI_LABEL_DATA *label, ALLEGRO_FONT *font, float left, float top, float width,
                           float height, float pad, ALLEGRO_COLOR color, ALLEGRO_COLOR sel_color)
{
    const float lh = (float)al_get_font_line_height(font);
    const int n = _text_line_count(label->text);
    const float fy = _label_first_line_y(top, height, n, lh);
    // Width lines have before they are shortened.
    const float inner = width - 2 * pad;
    int lo = 0, hi = 0;
    const int has_sel = _label_selection(label, (int)strlen(label->text), &lo, &hi);
    SavedClip saved;
    // Lines are clipped to the label's box.
    _clip_to_rect((int)left, (int)top, (int)width, (int)height);
    char buf[K_GUI_TEXT_MAX];
    for (int i = 0; i < n; i++) {
        const int off = _text_get_line(label->text, i, buf, sizeof(buf));
        if (off < 0)
            break;
        const float y = fy + (float)i * lh;
        const float lw = _kgui_text_width(font, buf);
        const float lx = _label_line_x(label->align, left, width, lw, pad);
        const int l = (int)strlen(buf);
        // Lines that overlap the selection get a rectangle in line-local offsets: a line at offset
        // 10 of 8 bytes with selection 12 to 30 fills bytes 2 to 8.
        if (has_sel && off + l >= lo && off < hi) {
            const int a = lo - off > 0 ? lo - off : 0;
            const int b = hi - off < l ? hi - off : l;
            const float x0 = lx + _prefix_width(font, buf, (size_t)a);
            const float x1 = lx + _prefix_width(font, buf, (size_t)b);
            if (x1 > x0)
                _fill_rect(x0, y, x1, y + lh, sel_color);
        }
        // A line wider than the room is shortened and drawn at the left padding, in step with
        // _label_line_x.
        if (buf[0] && lw > inner)
            _label_draw_line(font, color, left + pad, y, inner, label, buf);
        else
            _draw_text(font, color, lx, y, 0, buf);
    }
}

void _draw_label(K_GUI_WIDGET *widget, float ox, float oy, ALLEGRO_FONT *font, float label_limit,
                 const K_GUI_STYLE *style)
{
    K_GUI_LABEL_DATA *label = (K_GUI_LABEL_DATA *)widget->data;
    if (!label)
        return;
    const float left = ox + widget->x;
    const float top = oy + widget->y;
    // The bitmap is drawn first, scaled to the box and under the text, and is drawn even when the
    // text is empty.
    if (label->bitmap)
        _draw_bitmap_scaled(label->bitmap, left, top, widget->w, widget->h);
    // The widget's own font wins over the context font.
    ALLEGRO_FONT *f = widget->font ? widget->font : font;
    if (!f || !label->text[0])
        return;
    int bx = 0, by = 0, bw = 0, bh = 0;
    _kgui_text_dims(f, label->text, &bx, &by, &bw, &bh);
    const float p = style->label_padding;
    // The width may reach past the box, up to label_limit, for left-aligned text.
    const float W = _label_effective_width(label, f, widget->w, label_limit, widget->x, p);
    const float inner = W - 2 * p;
    const int is_link = label->link[0] != 0;
    const int hovered = (widget->state & K_GUI_STATE_HOVER) != 0;
    // Links take the style's link colours, switched by hover; other labels take the theme colour
    // for the widget's state.
    ALLEGRO_COLOR color = is_link ? (hovered ? style->link_color_hover : style->link_color_normal)
                                  : _state_text_color(k_gui_widget_theme(widget), widget->state);
    const ALLEGRO_COLOR sel_color = k_gui_widget_theme(widget)->selection_color;

    if (label->align == K_GUI_ALIGN_JUSTIFY) {
        _draw_label_justified(widget, label, f, left, top, style, color, is_link && hovered, bw, bh);
        return;
    }
    if (strchr(label->text, '\n')) {
        _draw_label_multiline(label, f, left, top, W, widget->h, p, color, sel_color);
        return;
    }
    // The text's measured height is centred in the box, and by corrects for the glyph offset.
    const float ty = (widget->h - (float)bh) / 2 + top - (float)by;
    const int too_wide = (float)bw > inner;
    float x = left + p;
    // Too wide: the line is shortened into the inner width at the left padding.
    if (too_wide) {
        _label_draw_line(f, color, x, ty, inner, label, label->text);
    } else {
        if (label->align == K_GUI_ALIGN_CENTER)
            x = left + (W - (float)bw) / 2 - (float)bx;
        else if (label->align == K_GUI_ALIGN_RIGHT)
            x = left + W - (float)bw - p - (float)bx;
        _draw_text(f, color, x, ty, 0, label->text);
    }
    int lo = 0, hi = 0;
    if (_label_selection(label, (int)strlen(label->text), &lo, &hi)) {
        // Selection edges are prefix widths from the x where the text was drawn.
        const float x0 = x + _prefix_width(f, label->text, (size_t)lo);
        const float x1 = x + _prefix_width(f, label->text, (size_t)hi);
        _fill_rect(x0, ty, x1, ty + (float)bh, sel_color);
    }
    if (is_link && hovered)
        _label_underline(style, x, ty + (float)bh, inner < (float)bw ? inner : (float)bw, color);
}

namespace {

// The event dispatcher reaches the label's layout routines through this table, so its hit tests
// use the same arithmetic as the drawing.
const K_GUI_LABEL_OPS label_ops = {
    .inner_width = _label_inner_width,
    .effective_width = _label_effective_width,
    .text_x = _label_text_x,
    .multiline_offset_at = _label_multiline_offset_at,
    .text_offset_at_x = _text_offset_at_x,
    .wrap_text_height = _wrap_text_height,
    .wrap_offset_at = _wrap_offset_at,
    .offset_at = _label_offset_at,
};

} // namespace

/* ---- the pointer: selecting text ---- */

namespace {

/* Byte offset under the point in the label's text as it is drawn, -1 none. */
int _label_pointer_offset(const K_GUI_POINTER_AT *at, float px, float py)
{
    const K_GUI_LABEL_OPS *ops = _label_ops();
    const K_GUI_LABEL_DATA *label = (const K_GUI_LABEL_DATA *)at->w->data;
    if (!ops || !at->font)
        return -1;
    const float pad = at->style->label_padding;
    if (label->align == K_GUI_ALIGN_JUSTIFY) {
        if (!ops->inner_width || !ops->wrap_text_height || !ops->wrap_offset_at)
            return -1;
        const float inner = ops->inner_width(at->w, at->style);
        const float text_h = ops->wrap_text_height(label->text, at->font, inner);
        // The scrollbar's width comes off the wrap width under the same test as in the drawing.
        const float bar = text_h > at->w->h - pad ? at->style->scrollbar_size : 0;
        return ops->wrap_offset_at(label->text, at->font, inner - bar, at->sx + pad, at->sy + pad / 2,
                                   label->scroll_y, px, py);
    }
    // Reach: a scrollable window gives its content width plus the title reserve and padding, a
    // resizable one its own width, and any other 0, which keeps the box.
    float reach = 0;
    if (at->win->flags & K_GUI_WINDOW_SCROLLABLE)
        reach = at->win->content_w + at->style->title_max_w_reserve + pad;
    else if (at->win->flags & K_GUI_WINDOW_RESIZABLE)
        reach = at->win->w;
    /* The label's own hit test lays each line out with its alignment, as it is drawn. */
    if (ops->offset_at)
        return ops->offset_at(at->w, at->font, at->style, at->sx, at->sy, reach, px, py);
    if (strchr(label->text, '\n')) {
        if (!ops->multiline_offset_at || !ops->effective_width)
            return -1;
        const float width = ops->effective_width(label, at->font, at->w->w, reach, at->w->x, pad);
        return ops->multiline_offset_at(label->text, at->font, at->sx, at->sy, width, at->w->h, pad, px, py);
    }
    if (!ops->text_offset_at_x || !ops->text_x)
        return -1;
    return ops->text_offset_at_x(label->text, at->font,
                                 px - ops->text_x(label, at->font, at->sx, at->w->w, reach, at->w->x, pad));
}

/* A press starts a selection at the pointer (dropping any other) and follows the label's link. */
void _label_press(const K_GUI_POINTER_AT *at)
{
    K_GUI_CTX *ctx = at->ctx;
    K_GUI_LABEL_DATA *label = (K_GUI_LABEL_DATA *)at->w->data;
    // Any syntax selection is dropped, and another label's selection too, so one label at most
    // owns a selection.
    _release_syntax_selection(ctx);
    if (ctx->label_selection_owner >= 0 && ctx->label_selection_owner != at->w->id)
        _release_label_selection(ctx);
    const int offset = _label_pointer_offset(at, at->cx, at->cy);
    // A press that hits no offset leaves this label's current selection as it was.
    if (offset >= 0) {
        label->sel_start = offset;
        label->sel_end = offset;
        label->selecting = 1;
        ctx->label_selection_owner = at->w->id;
    }
    // The link is followed on every press that has one, whether or not a selection started.
    if (label->link[0] && label->on_link)
        label->on_link(at->w->id, label->link, label->link_user_data);
}

void _label_drag(const K_GUI_POINTER_AT *at)
{
    K_GUI_LABEL_DATA *label = (K_GUI_LABEL_DATA *)at->w->data;
    if (!label->selecting || !at->font)
        return;
    const int offset = _label_pointer_offset(at, at->cx, at->cy);
    if (offset >= 0)
        label->sel_end = offset;
}

int _label_release(const K_GUI_POINTER_AT *at, int inside, void **click)
{
    (void)inside;
    (void)click;
    // Ends a drag selection and keeps the selected range; the release always reports a selection
    // result.
    if (at->w->data)
        ((K_GUI_LABEL_DATA *)at->w->data)->selecting = 0;
    return K_GUI_RELEASE_SELECTION;
}

void _label_cancel(K_GUI_WIDGET *widget)
{
    ((K_GUI_LABEL_DATA *)widget->data)->selecting = 0;
}

/* Only justified text scrolls, as far as its drawing lets it. */
int _label_wheel(const K_GUI_POINTER_AT *at, int d, int dw)
{
    (void)dw;
    K_GUI_LABEL_DATA *label = (K_GUI_LABEL_DATA *)at->w->data;
    if (!label || label->align != K_GUI_ALIGN_JUSTIFY || !at->font)
        return 0;
    // A positive step scrolls up, lowering scroll_y; the limit comes from the same wrap as the
    // drawing.
    return _event_wheel_pixels(&label->scroll_y, -(float)d * at->style->scroll_step,
                               _justified_wrap(at->w, label, at->font, at->style).max_scroll);
}

} // namespace

// The label kind with its draw routine, its layout ops and every pointer handler above.
const K_GUI_KIND_ENTRY _k_gui_kind_label = {
    .kind = K_GUI_KIND_LABEL,
    .name = "label",
    .draw = _draw_label,
    .ops = {.label = &label_ops},
    .pointer =
        {
            .press = _label_press,
            .drag = _label_drag,
            .release = _label_release,
            .cancel = _label_cancel,
            .wheel = _label_wheel,
        },
};

/* ---- constructors ---- */

int k_gui_add_label(K_GUI_CTX *ctx, int window_id, const char *text, float x, float y, float w, float h, int align)
{
    k_assert(ctx, return -1);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, window_id);
    k_assert(win, return -1);
    K_GUI_WIDGET *wgt = _new_widget(ctx, K_GUI_KIND_LABEL, x, y, w, h);
    k_assert(wgt, return -1);
    K_GUI_LABEL_DATA *data = NULL;
    Malloc(data, K_GUI_LABEL_DATA, 1);
    k_assert(data, _free_widget(wgt); return -1);
    _label_copy_text(data->text, text);
    data->align = align;
    // Ends of -1 mean no selection.
    data->sel_start = -1;
    data->sel_end = -1;
    return _widget_attach(ctx, win, wgt, data);
}

int k_gui_add_link_label(K_GUI_CTX *ctx, int window_id, const char *text, const char *link, float x, float y,
                         float w, float h, int align, K_GUI_LINK_CB on_link, void *link_user_data)
{
    const int id = k_gui_add_label(ctx, window_id, text, x, y, w, h, align);
    // When the label could not be made, its negative id is returned without a link.
    K_GUI_LABEL_DATA *label = id >= 0 ? _label_data(ctx, id) : NULL;
    if (!label)
        return id;
    // The link is copied into the label's buffer, cut on a whole character when too long.
    k_strcpy_utf8(label->link, sizeof(label->link), link);
    label->on_link = on_link;
    label->link_user_data = link_user_data;
    return id;
}

/* ---- accessors ---- */

void k_gui_label_set_text(K_GUI_CTX *ctx, int id, const char *text)
{
    K_GUI_LABEL_DATA *label = _label_data(ctx, id);
    if (!label)
        return;
    /* Callers set their labels on every frame: only a new text or selection makes a frame due. */
    char copy[K_GUI_TEXT_MAX];
    _label_copy_text(copy, text);
    const int changed = strcmp(copy, label->text) != 0;
    if (changed)
        memcpy(label->text, copy, strlen(copy) + 1);
    /* A selection kept across a shorter text ends inside it, on a character boundary. */
    const size_t len = strlen(label->text);
    const int was_start = label->sel_start, was_end = label->sel_end;
    int *ends[2] = {&label->sel_start, &label->sel_end};
    for (int *end : ends) {
        if (*end > (int)len)
            *end = (int)len;
        // Each end is held within the text and moved back to a character boundary: an end at 10 on
        // a 6-byte text becomes 6.
        if (*end > 0)
            *end = (int)_utf8_floor(label->text, (size_t)*end);
    }
    if (changed || label->sel_start != was_start || label->sel_end != was_end)
        _kgui_need_frame(ctx);
}

const char *k_gui_label_get_text(K_GUI_CTX *ctx, int id)
{
    k_assert(ctx, return NULL);
    K_GUI_LABEL_DATA *label = _label_data(ctx, id);
    return label ? label->text : NULL;
}

void k_gui_label_set_link(K_GUI_CTX *ctx, int id, const char *link)
{
    K_GUI_LABEL_DATA *label = _label_data(ctx, id);
    if (!label)
        return;
    _kgui_set_text(ctx, label->link, sizeof(label->link), link);
}

void k_gui_label_set_ellipsis(K_GUI_CTX *ctx, int id, int mode)
{
    K_GUI_LABEL_DATA *label = _label_data(ctx, id);
    if (!label)
        return;
    // Any mode other than 1 or 2 is stored as 0.
    _kgui_set(ctx, label->ellipsis_mode, mode == 1 || mode == 2 ? mode : 0);
}

int k_gui_label_get_ellipsis(K_GUI_CTX *ctx, int id)
{
    K_GUI_LABEL_DATA *label = _label_data(ctx, id);
    return label ? label->ellipsis_mode : 0;
}

void k_gui_label_set_bitmap(K_GUI_CTX *ctx, int id, ALLEGRO_BITMAP *bitmap)
{
    K_GUI_LABEL_DATA *label = _label_data(ctx, id);
    if (!label) {
        k_log(WARNING, "k_gui_label_set_bitmap: widget %d is not a label", id);
        return;
    }
    // The bitmap is borrowed and drawn scaled to the box under the text.
    _kgui_set(ctx, label->bitmap, bitmap);
}

int k_gui_label_fits(K_GUI_CTX *ctx, int id, float *needed_w, float *needed_h)
{
    // Both outputs are zeroed first, so every early return reports that the label fits and needs
    // nothing.
    if (needed_w)
        *needed_w = 0;
    if (needed_h)
        *needed_h = 0;
    k_assert(ctx, return 1);
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    if (!w || w->kind != K_GUI_KIND_LABEL || !w->data)
        return 1;
    const K_GUI_LABEL_DATA *label = (const K_GUI_LABEL_DATA *)w->data;
    ALLEGRO_FONT *font = w->font ? w->font : ctx->default_font;
    if (!font || !label->text[0])
        return 1;
    const float p = ctx->style.label_padding;
    const float lh = (float)al_get_font_line_height(font);
    float nw, nh;
    // Justified text wraps in the box width, so only the height it needs is measured.
    if (label->align == K_GUI_ALIGN_JUSTIFY) {
        nw = w->w;
        nh = _wrap_text_height(label->text, font, _label_inner_width(w, &ctx->style)) + p;
    } else if (strchr(label->text, '\n')) {
        nw = 2 * p + _widest_line(label->text, font);
        // Line feeds make one line each, and the height has no padding.
        nh = (float)_text_line_count(label->text) * lh;
    } else {
        nw = 2 * p + _kgui_text_width(font, label->text);
        nh = lh;
    }
    if (needed_w)
        *needed_w = nw;
    if (needed_h)
        *needed_h = nh;
    // Half a pixel of slack: a need of 100.4 in a 100-pixel box still fits.
    return nw <= w->w + 0.5f && nh <= w->h + 0.5f;
}
