/* The syntax view: a read-only, non-wrapping text with per-line colouring. Large bodies stay cheap: only the rows
 * shown are scanned, a row stops once its pen passes the right edge, a line's end is found without reading a long
 * line again, and the line statistics and the widest line are found a step per frame (k_gui_syntaxview_scan.cpp),
 * then kept until the text or the font changes. */
#include <allegro5/allegro_primitives.h>

#include <limits.h>
#include <string.h>

#include <vector>

#include "k_common.h"
#include "k_gui_event_stages.h"
#include "k_gui_syntax.h"
#include "k_gui_syntaxview_scan.h"

namespace {

constexpr float K_GUI_SYNTAX_NO_FONT_LINE_H = 16;

K_GUI_SYNTAXVIEW_DATA *_syntaxview_data(K_GUI_CTX *ctx, int id, K_GUI_WIDGET **widget = NULL)
{
    K_GUI_WIDGET *w = ctx ? k_gui_get_widget(ctx, id) : NULL;
    if (!w || w->kind != K_GUI_KIND_SYNTAXVIEW || !w->data)
        return NULL;
    if (widget)
        *widget = w;
    return (K_GUI_SYNTAXVIEW_DATA *)w->data;
}

/* Pen x (from the line's left edge) at byte `at` of a long line. */
double _long_x(const LongLine *ll, const AsciiMetrics *m, const char *line, size_t at)
{
    // Picks the chunk holding byte `at` and clamps to the last one, so `at` equal to the line's
    // length still uses a stored chunk. It then adds the width of the bytes from that chunk's
    // start. Example: at = 2*K_GUI_SYNTAX_CHUNK + 5 gives k = 2, so the result is chunk_x[2] plus
    // the width of 5 bytes.
    size_t k = at / K_GUI_SYNTAX_CHUNK;
    if (k >= ll->chunk_x.size())
        k = ll->chunk_x.size() - 1;
    return ll->chunk_x[k] + _ascii_sum(m, line + k * K_GUI_SYNTAX_CHUNK, at - k * K_GUI_SYNTAX_CHUNK);
}

/* JSON: the last opening quote of a string at or before `at` that the line's scan would start a token with, or
 * 0 (the line's start). The quotes are found once, a scan outside and inside strings as the tokenizer does it. */
size_t _json_restart(LongLine *ll, const char *line, size_t at)
{
    // Resumes where earlier calls stopped, so the quotes of a line are found once, and only as far
    // as the callers ask. Once a string runs open to the line's end, nothing past it lies outside
    // a string and the loop stops.
    size_t i = ll->quotes_scanned;
    while (i < at && !ll->quotes_open) {
        const char *q = (const char *)memchr(line + i, '"', ll->len - i);
        if (!q) {
            i = ll->len;
            break;
        }
        const size_t open = (size_t)(q - line);
        // Records a quote only when it lies at least one chunk after the last recorded one (or one
        // chunk into the line), which keeps the list to about one entry per chunk.
        if (ll->quotes.empty() ? open >= K_GUI_SYNTAX_CHUNK : open - ll->quotes.back() >= K_GUI_SYNTAX_CHUNK)
            ll->quotes.push_back(open);
        // Skips the string's body. A backslash skips the byte after it unless that byte would lie
        // past the line. j ends just past the closing quote.
        size_t j = open + 1;
        for (;;) {
            if (j >= ll->len) {
                ll->quotes_open = 1;
                break;
            }
            const char c = line[j];
            if (c == '\\' && j + 1 < ll->len) {
                j += 2;
                continue;
            }
            j++;
            if (c == '"')
                break;
        }
        i = j;
    }
    // Never moves the scanned mark backwards, since a call with a smaller `at` may stop early.
    ll->quotes_scanned = i > ll->quotes_scanned ? i : ll->quotes_scanned;
    // Binary search for the first recorded quote past `at`; the answer is the one before it.
    // Example: quotes {300, 900} with at = 600 gives lo = 1 and returns 300; at = 200 gives lo = 0
    // and returns the line's start.
    size_t lo = 0, hi = ll->quotes.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (ll->quotes[mid] <= at)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo ? ll->quotes[lo - 1] : 0;
}

float _row_height(ALLEGRO_FONT *font)
{
    // The font's line height plus a 2-pixel gap, and never below 1. Without a font a row is 16 + 2
    // = 18 pixels.
    float h = (font ? (float)al_get_font_line_height(font) : K_GUI_SYNTAX_NO_FONT_LINE_H) + 2;
    return h < 1 ? 1 : h;
}

void _syntaxview_geometry_of(const K_GUI_WIDGET *widget, K_GUI_SYNTAXVIEW_DATA *view, ALLEGRO_FONT *font,
                             const K_GUI_STYLE *style, float *content_w, float *view_w, int *need_hbar,
                             int *visible_rows, ScanMode mode = SCAN_IF_SMALL)
{
    // Brings the line statistics and the width up to date first; mode decides how much of the text
    // may be read for that.
    _syntaxview_refresh(view, font, style->textarea_padding, mode);
    const float row_h = _row_height(font), pad = style->textarea_padding, sb = style->scrollbar_size;
    // Counts the rows that fit inside the padding, at least 1. Example: h = 100, padding 4 and row
    // height 18 give 92 / 18 = 5 rows.
    int rows = (int)((widget->h - 2 * pad) / row_h);
    if (rows < 1)
        rows = 1;
    const int need_v = view->line_count > rows;
    float vw = widget->w - (need_v ? sb : 0);
    // The 1-pixel slack keeps rounding from showing a horizontal bar for content that just fits.
    int need_h = view->content_width > vw + 1;
    if (need_h) {
        // The horizontal bar takes its height from the rows. If that now leaves more lines than
        // rows, a vertical bar appears too and narrows the view, so the width check is made again.
        rows = (int)((widget->h - sb - 2 * pad) / row_h);
        if (rows < 1)
            rows = 1;
        if (!need_v && rows < view->line_count) {
            vw -= sb;
            need_h = view->content_width > vw + 1;
        }
    }
    if (content_w)
        *content_w = view->content_width;
    if (view_w)
        *view_w = vw;
    if (need_hbar)
        *need_hbar = need_h;
    if (visible_rows)
        *visible_rows = rows;
}

void _syntaxview_geometry(const K_GUI_WIDGET *widget, ALLEGRO_FONT *font, const K_GUI_STYLE *style, float *content_w,
                          float *view_w, int *need_hbar, int *visible_rows)
{
    K_GUI_SYNTAXVIEW_DATA *view = (K_GUI_SYNTAXVIEW_DATA *)widget->data;
    if (!view || !style)
        return;
    // Falls back to the widget's own font when the caller passes none.
    _syntaxview_geometry_of(widget, view, font ? font : widget->font, style, content_w, view_w, need_hbar,
                            visible_rows);
}

void _clamp_x(K_GUI_SYNTAXVIEW_DATA *view, float content_w, float view_w)
{
    // The furthest scroll is content minus view, never negative. The negated comparison below also
    // turns a NaN scroll into 0.
    float max = content_w - view_w;
    if (max < 0)
        max = 0;
    if (view->scroll_x > max)
        view->scroll_x = max;
    if (!(view->scroll_x >= 0))
        view->scroll_x = 0;
}

void _syntaxview_clamp_scroll_x(K_GUI_WIDGET *widget, float content_w, float view_w)
{
    if (widget && widget->data)
        _clamp_x((K_GUI_SYNTAXVIEW_DATA *)widget->data, content_w, view_w);
}

int _syntaxview_offset_at(const K_GUI_SYNTAXVIEW_DATA *view, ALLEGRO_FONT *font, float px, float py, float sx,
                          float sy, float padding)
{
    if (!view || !view->text || !font)
        return 0;
    // Row under the pointer counted from the top padding; a pointer above the text maps to row 0.
    float fr = (py - sy - padding) / _row_height(font);
    const int row = fr > 0 ? (int)fr : 0;
    const size_t start = _line_start(view, view->scroll_line + row);
    // A row past the last line gives the text's end.
    if (start >= view->length)
        return (int)view->length;
    const size_t len = _line_at(view, start, NULL);
    const char *line = view->text + start;
    // Target x measured from the line's left edge, including the horizontal scroll.
    const float target = view->scroll_x + px - (sx + padding);
    if (target <= 0)
        return (int)start;
    const AsciiMetrics *m = _ascii_metrics(font);
    size_t pos = 0;
    float acc = 0;
    /* a long line starts the walk at the chunk holding the point */
    if (const LongLine *ll = _long_line(view, font, start)) {
        // Skips whole chunks whose start lies left of the target, so a long line is not measured
        // from its first byte.
        size_t k = 0;
        while (k + 1 < ll->chunk_x.size() && ll->chunk_x[k + 1] < target)
            k++;
        pos = k * K_GUI_SYNTAX_CHUNK;
        acc = (float)ll->chunk_x[k];
    }
    // Adds whole pieces until the target falls inside one, then steps through that piece a
    // character at a time.
    while (pos < len) {
        const size_t p = _syntax_piece_len(line + pos, len - pos);
        const float w = _piece_width(font, m, line + pos, p);
        if (target > acc + w) {
            acc += w;
            pos += p;
            continue;
        }
        /* Within this piece: character boundaries, so that a selection never ends inside a UTF-8 sequence. */
        size_t before = 0;
        float before_w = 0;
        size_t k = 0;
        while (k < p) {
            size_t step = (size_t)_utf8_seq_len((unsigned char)line[pos + k]);
            // An invalid lead byte, or a sequence cut off by the piece's end, counts as one byte.
            if (step < 1 || k + step > p)
                step = 1;
            k += step;
            const float kw = _piece_width(font, m, line + pos, k);
            if (acc + kw >= target) {
                // Returns the nearer boundary, and the later one on a tie. Example: with acc = 0,
                // "a" 8 px wide and target 5, d_before = 5 and d_after = 3, so the offset after
                // "a" is chosen; target 3 picks the one before.
                const float d_before = target - (acc + before_w), d_after = acc + kw - target;
                return (int)(start + pos + (d_after <= d_before ? k : before));
            }
            before = k;
            before_w = kw;
        }
        acc += w;
        pos += p;
    }
    // A target past the line's last character gives the line's end.
    return (int)(start + len);
}

void _syntaxview_release_selection(K_GUI_CTX *ctx)
{
    if (!ctx)
        return;
    // Clears whichever view owns the selection. Ownership is reset even when that view no longer
    // exists.
    K_GUI_SYNTAXVIEW_DATA *view = _syntaxview_data(ctx, ctx->syntax_selection_owner);
    if (view) {
        view->sel_start = -1;
        view->sel_end = -1;
        view->selecting = 0;
    }
    ctx->syntax_selection_owner = -1;
}

/* The drawing half of a row: the pen walks the runs, draws only the pieces that meet the visible band and stops
 * the row once it has passed the band's right edge. */
struct RunPen {
    ALLEGRO_FONT *font;
    const AsciiMetrics *metrics;
    const K_GUI_THEME *theme;
    // Pen x in screen coordinates; it advances over every piece, drawn or not, so later pieces
    // land in the right place.
    float x;
    float y;
    // The visible horizontal range in screen coordinates, the widget's left edge to the end of its
    // text area.
    float band_left;
    float band_right;
    // Set once the pen has passed band_right; the sink returns it so the tokenizer ends the line.
    int stop;
};

ALLEGRO_COLOR _token_color(const K_GUI_THEME *theme, int token_class)
{
    switch (token_class) {
    case K_GUI_TOKEN_STRING:
        return theme->text_active;
    case K_GUI_TOKEN_NAME:
        return theme->border_active;
    case K_GUI_TOKEN_MARK:
        return theme->border_hover;
    case K_GUI_TOKEN_DIFF_HUNK:
        return al_map_rgb(96, 148, 200);
    case K_GUI_TOKEN_DIFF_ADDED:
        return al_map_rgb(64, 160, 72);
    case K_GUI_TOKEN_DIFF_REMOVED:
        return al_map_rgb(200, 72, 72);
    default:
        return theme->text_normal;
    }
}

void _syntax_draw_run(RunPen *pen, ALLEGRO_COLOR color, const char *s, size_t n)
{
    // Sized for one piece of up to K_GUI_SYNTAX_PIECE bytes plus its terminator.
    char buf[K_GUI_SYNTAX_PIECE + 1];
    while (n > 0 && !pen->stop) {
        const size_t p = _syntax_piece_len(s, n);
        const float w = _piece_width(pen->font, pen->metrics, s, p);
        // Draws a piece only when it overlaps the band; pieces fully left of it are measured but
        // not drawn.
        if (pen->band_left <= pen->x + w && pen->x <= pen->band_right) {
            memcpy(buf, s, p);
            buf[p] = '\0';
            std::string row;
            _draw_text(pen->font, color, pen->x, pen->y, ALLEGRO_ALIGN_LEFT, _kgui_row_text(pen->font, buf, &row));
        }
        pen->x += w;
        if (pen->x > pen->band_right)
            pen->stop = 1;
        s += p;
        n -= p;
    }
}

int _draw_sink(void *user, int token_class, const char *bytes, size_t n)
{
    RunPen *pen = (RunPen *)user;
    _syntax_draw_run(pen, _token_color(pen->theme, token_class), bytes, n);
    return pen->stop;
}

void _syntax_draw_line(RunPen *pen, int language, const char *line, size_t n, int line_index, int in_head)
{
    _syntax_scan_line(language, line, n, line_index, in_head, _draw_sink, pen);
}

/* A long line scrolled sideways: the scan starts at a chunk (plain and diff lines, whose colour does not change
 * along the line) or at a string's opening quote (JSON, whose tokens start afresh there) before the first
 * visible byte, with the pen where a scan from the line's start would have it. 0 for the other languages. */
int _syntax_draw_long_line(RunPen *pen, const K_GUI_SYNTAXVIEW_DATA *view, LongLine *ll, int line_index,
                           double line_left)
{
    const int language = view->language;
    // Every language not listed counts as plain.
    const bool plain = language != K_GUI_SYNTAX_HTTP && language != K_GUI_SYNTAX_JSON &&
                       language != K_GUI_SYNTAX_XML && language != K_GUI_SYNTAX_YAML && language != K_GUI_SYNTAX_JS;
    // Only plain and JSON lines can start mid-line. The other languages return 0, so the caller
    // scans the whole line.
    if (!plain && language != K_GUI_SYNTAX_JSON)
        return 0;
    const char *line = view->text + ll->start;
    /* the chunk holding the band's left edge */
    const double want = pen->band_left - line_left;
    size_t k = 0;
    while (k + 1 < ll->chunk_x.size() && ll->chunk_x[k + 1] <= want)
        k++;
    size_t at = k * K_GUI_SYNTAX_CHUNK;
    // JSON backs up to a string's opening quote so the tokenizer starts in a known state. That
    // quote may lie several chunks earlier.
    if (language == K_GUI_SYNTAX_JSON)
        at = _json_restart(ll, line, at);
    // The pen starts where a scan from the line's start would have put it at byte `at`.
    pen->x = (float)(line_left + _long_x(ll, pen->metrics, line, at));
    if (language == K_GUI_SYNTAX_JSON) {
        _syntax_scan_line(language, line + at, ll->len - at, line_index, 0, _draw_sink, pen);
    } else {
        /* the whole line is one run of the class its first bytes give */
        int cls = K_GUI_TOKEN_PLAIN;
        // Scans at most the first two bytes. The lambda keeps the class of the first token and
        // returns 1 to stop at once.
        _syntax_scan_line(language, line, ll->len < 2 ? ll->len : 2, line_index, 0,
                          [](void *user, int token_class, const char *, size_t) {
                              *(int *)user = token_class;
                              return 1;
                          },
                          &cls);
        _syntax_draw_run(pen, _token_color(pen->theme, cls), line + at, ll->len - at);
    }
    return 1;
}

void _draw_syntaxview(K_GUI_WIDGET *widget, float ox, float oy, ALLEGRO_FONT *font, float label_limit,
                      const K_GUI_STYLE *style)
{
    (void)label_limit;
    K_GUI_SYNTAXVIEW_DATA *view = (K_GUI_SYNTAXVIEW_DATA *)widget->data;
    if (!view || !style)
        return;
    ALLEGRO_FONT *f = widget->font ? widget->font : font;
    const K_GUI_THEME *theme = k_gui_widget_theme(widget);
    const float x0 = ox + widget->x, y0 = oy + widget->y, pad = style->textarea_padding;
    const float sb = style->scrollbar_size;
    float content_w, view_w;
    int need_h, rows;
    // SCAN_STEP lets the refresh read only one step of the text per frame, so the bars and the
    // width grow as reading goes on.
    _syntaxview_geometry_of(widget, view, f, style, &content_w, &view_w, &need_h, &rows, SCAN_STEP);
    // The width may have changed since the last frame, so the horizontal scroll is clamped before
    // the text's left edge is fixed.
    _clamp_x(view, content_w, view_w);
    const float text_left = x0 + pad - view->scroll_x;

    _fill_rect(x0, y0, x0 + widget->w, y0 + widget->h, theme->bg_normal);
    _outline_rect(x0, y0, x0 + widget->w, y0 + widget->h, theme->border_normal,
                      _stroke_width(theme->border_thickness));
    // Keeps the first row within [0, line_count - rows]. When every line fits, max_first is
    // negative and the lower clamp makes it 0.
    int max_first = view->line_count - rows;
    if (view->scroll_line > max_first)
        view->scroll_line = max_first;
    if (view->scroll_line < 0)
        view->scroll_line = 0;
    // With nothing to draw, the stored bar rectangles are zeroed so no stale bar geometry stays
    // behind.
    if (!view->text || !f) {
        memset(&widget->vscroll, 0, sizeof(widget->vscroll));
        memset(&widget->hscroll, 0, sizeof(widget->hscroll));
        return;
    }
    const int need_v = view->line_count > rows;
    int cx, cy, cw, ch;
    // Saves the caller's clipping rectangle, which is restored after the rows are drawn.
    al_get_clipping_rectangle(&cx, &cy, &cw, &ch);
    // Clips to the text area, leaving out the bars.
    _clip_to_rect((int)x0, (int)y0, (int)view_w, (int)(widget->h - (need_h ? sb : 0)));

    const float row_h = _row_height(f);
    const AsciiMetrics *m = _ascii_metrics(f);
    const size_t first = _line_start(view, view->scroll_line);

    // The selection is filled before the text so the glyphs lie on top of it.
    const bool has_sel = view->sel_start >= 0 && view->sel_end >= 0 && view->sel_start != view->sel_end;
    if (has_sel) {
        size_t lo = (size_t)(view->sel_start < view->sel_end ? view->sel_start : view->sel_end);
        size_t hi = (size_t)(view->sel_start < view->sel_end ? view->sel_end : view->sel_start);
        lo = lo > view->length ? view->length : lo;
        hi = hi > view->length ? view->length : hi;
        // Width measuring may stop at this many pixels, since anything past the view is clipped
        // anyway.
        const float limit = view_w + view->scroll_x;
        size_t pos = first;
        for (int r = 0; r < rows && view->scroll_line + r < view->line_count && lo < hi; r++) {
            size_t next;
            const size_t len = _line_at(view, pos, &next);
            // The part of the selection that falls on this line; an empty intersection draws
            // nothing.
            const size_t a = lo > pos ? lo : pos, b = hi < pos + len ? hi : pos + len;
            if (a < b) {
                const char *line = view->text + pos;
                /* a long line knows its pen positions; the parts past the view are clipped either way */
                const LongLine *ll = _long_line(view, f, pos);
                const double left = (double)x0 + pad - view->scroll_x;
                const float xa = ll ? (float)(left + _long_x(ll, m, line, a - pos))
                                    : text_left + _width_limited(f, m, line, a - pos, limit);
                const float xb = ll ? (float)(left + _long_x(ll, m, line, b - pos))
                                    : text_left + _width_limited(f, m, line, b - pos, limit);
                const float top = y0 + pad + (float)r * row_h;
                _fill_rect(xa, top, xb, top + row_h, theme->selection_color);
            }
            pos = next;
        }
    }

    // Holds bitmap drawing so the glyph draws of all rows are batched.
    al_hold_bitmap_drawing(true);
    size_t pos = first;
    for (int r = 0; r < rows && view->scroll_line + r < view->line_count; r++) {
        size_t next;
        const size_t len = _line_at(view, pos, &next);
        const int index = view->scroll_line + r;
        RunPen pen = {f, m, theme, text_left, y0 + pad + (float)r * row_h, x0, x0 + view_w, 0};
        // The long-line shortcut is taken only when the view is scrolled sideways; at scroll 0 the
        // row starts at the line's start anyway.
        LongLine *ll = view->scroll_x > 0 ? _long_line(view, f, pos) : NULL;
        if (!ll || !_syntax_draw_long_line(&pen, view, ll, index, (double)x0 + pad - view->scroll_x))
            _syntax_draw_line(&pen, view->language, view->text + pos, len, index, index <= view->head_lines);
        pos = next;
    }
    al_hold_bitmap_drawing(false);
    al_set_clipping_rectangle(cx, cy, cw, ch);

    // The vertical bar's track stops above the horizontal bar when both are shown; a missing bar
    // has its stored rectangle zeroed.
    if (need_v)
        _draw_list_vscrollbar(x0, y0, widget->w, widget->h - (need_h ? sb : 0), view->line_count, rows,
                              view->scroll_line, &widget->vscroll, style, theme);
    else
        memset(&widget->vscroll, 0, sizeof(widget->vscroll));
    if (need_h)
        _draw_list_hscrollbar(x0, y0 + widget->h - sb, view_w, content_w, view->scroll_x, &widget->hscroll, style,
                              theme);
    else
        memset(&widget->hscroll, 0, sizeof(widget->hscroll));
}

void _syntaxview_free(K_GUI_WIDGET *widget)
{
    // Drops the scan state kept for this view's data.
    _scan_drop((const K_GUI_SYNTAXVIEW_DATA *)widget->data);
}

int _syntaxview_pending(K_GUI_CTX *ctx, const K_GUI_WIDGET *w)
{
    // Counts only a visible view whose reading is unfinished and that has a place on screen, so
    // hidden views hold no frames back.
    return w->kind == K_GUI_KIND_SYNTAXVIEW && w->visible && k_gui_syntaxview_is_pending(ctx, w->id) &&
           k_gui_widget_screen_rect(ctx, w->id, NULL, NULL, NULL, NULL);
}

const K_GUI_SYNTAXVIEW_OPS syntaxview_ops = {
    .offset_at = _syntaxview_offset_at,
    .release_selection = _syntaxview_release_selection,
    .select_all = k_gui_syntaxview_select_all,
    .get_selected_text = k_gui_syntaxview_get_selected_text,
};

} // namespace

/* ---- the pointer: bars and selecting text ---- */

namespace {

/* A press on a bar moves its thumb there and drags it; in the text it starts a selection, dropping any other. */
void _syntaxview_press(const K_GUI_POINTER_AT *at)
{
    K_GUI_CTX *ctx = at->ctx;
    K_GUI_SYNTAXVIEW_DATA *view = (K_GUI_SYNTAXVIEW_DATA *)at->w->data;
    // Only one selection exists at a time across labels and syntax views; a press drops the other
    // owner's.
    if (ctx->label_selection_owner >= 0)
        _release_label_selection(ctx);
    if (ctx->syntax_selection_owner >= 0 && ctx->syntax_selection_owner != at->w->id)
        _release_syntax_selection(ctx);
    float content_w, view_w;
    int need_h, visible;
    // Gives up without a font or geometry.
    if (!at->font || !_kind_geometry(at, &content_w, &view_w, &need_h, &visible))
        return;
    const float sb = at->style->scrollbar_size, cx = at->cx, cy = at->cy;
    const int need_v = visible < view->line_count;
    // The bars are the strips of scrollbar_size along the bottom and right edges, and count only
    // when shown.
    const int on_hbar = need_h && cy > at->sy + at->w->h - sb;
    const int on_vbar = need_v && cx > at->sx + at->w->w - sb;
    if (on_hbar) {
        // The thumb jumps to the pointer. The drag flag and the capture let the following drags
        // keep moving it.
        view->scroll_x = _thumb_scroll_offset(cx, at->sx, view_w, view_w, content_w, at->style->scrollbar_thumb_min);
        _kind_clamp_scroll_x(at, content_w, view_w);
        view->hthumb_drag = 1;
        ctx->captured_widget = at->w->id;
        return;
    }
    if (on_vbar) {
        const float track = at->w->h - (need_h ? sb : 0);
        view->scroll_line =
            _thumb_scroll_index(cy, at->sy, track, visible, view->line_count, at->style->scrollbar_thumb_min);
        ctx->captured_widget = at->w->id;
        return;
    }
    const K_GUI_SYNTAXVIEW_OPS *ops = _syntaxview_ops();
    if (!view->text || !ops || !ops->offset_at)
        return;
    // Starts an empty selection at the character boundary under the pointer and takes selection
    // ownership.
    const int offset = ops->offset_at(view, at->font, cx, cy, at->sx, at->sy, at->style->textarea_padding);
    view->sel_start = offset;
    view->sel_end = offset;
    view->selecting = 1;
    ctx->syntax_selection_owner = at->w->id;
}

void _syntaxview_drag(const K_GUI_POINTER_AT *at)
{
    K_GUI_SYNTAXVIEW_DATA *view = (K_GUI_SYNTAXVIEW_DATA *)at->w->data;
    const K_GUI_SYNTAXVIEW_OPS *ops = _syntaxview_ops();
    // Only the end moves while dragging, so a drag back past the start gives a reversed range,
    // which the readers order.
    if (view->selecting && at->font && view->text && ops && ops->offset_at)
        view->sel_end = ops->offset_at(view, at->font, at->cx, at->cy, at->sx, at->sy, at->style->textarea_padding);
}

int _syntaxview_release(const K_GUI_POINTER_AT *at, int inside, void **click)
{
    (void)inside;
    (void)click;
    // Ends the drag but keeps the range.
    if (at->w->data)
        ((K_GUI_SYNTAXVIEW_DATA *)at->w->data)->selecting = 0;
    return K_GUI_RELEASE_SELECTION;
}

void _syntaxview_cancel(K_GUI_WIDGET *widget)
{
    ((K_GUI_SYNTAXVIEW_DATA *)widget->data)->selecting = 0;
}

int _syntaxview_wheel(const K_GUI_POINTER_AT *at, int d, int dw)
{
    K_GUI_SYNTAXVIEW_DATA *view = (K_GUI_SYNTAXVIEW_DATA *)at->w->data;
    // The wheel moves scroll_line and scroll_x through the shared list handler.
    return view && _event_wheel_list(at, d, dw, &view->scroll_line, view->line_count, &view->scroll_x);
}

} // namespace

const K_GUI_KIND_ENTRY _k_gui_kind_syntaxview = {
    .kind = K_GUI_KIND_SYNTAXVIEW,
    .name = "syntaxview",
    .draw = _draw_syntaxview,
    .geometry = _syntaxview_geometry,
    .clamp_scroll_x = _syntaxview_clamp_scroll_x,
    .free_data = _syntaxview_free,
    .ops = {.syntaxview = &syntaxview_ops},
    .pending = _syntaxview_pending,
    .pointer =
        {
            .press = _syntaxview_press,
            .drag = _syntaxview_drag,
            .release = _syntaxview_release,
            .cancel = _syntaxview_cancel,
            .wheel = _syntaxview_wheel,
        },
};

int k_gui_add_syntaxview(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h, int language)
{
    k_assert(ctx, return -1);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, window_id);
    k_assert(win, return -1);
    // Failure at any step returns -1. A failed data allocation also frees the widget just made.
    K_GUI_WIDGET *wgt = _new_widget(ctx, K_GUI_KIND_SYNTAXVIEW, x, y, w, h);
    k_assert(wgt, return -1);
    K_GUI_SYNTAXVIEW_DATA *view = NULL;
    Malloc(view, K_GUI_SYNTAXVIEW_DATA, 1);
    k_assert(view, _free_widget(wgt); return -1);
    view->language = language;
    // -1 marks no selection. head_lines starts at INT_MAX, as in the clear.
    view->sel_start = -1;
    view->sel_end = -1;
    view->head_lines = INT_MAX;
    return _widget_attach(ctx, win, wgt, view);
}

namespace {

/* Empties the view for a new text: scroll, selection and what was known of the old text go. */
void _syntaxview_clear(K_GUI_CTX *ctx, int id, K_GUI_SYNTAXVIEW_DATA *view)
{
    // Called before any new text is set, so the old scan state and selection ownership never
    // outlive their text.
    if (view->text)
        Free(view->text);
    view->length = 0;
    view->scroll_line = 0;
    view->scroll_x = 0;
    view->hthumb_drag = 0;
    view->selecting = 0;
    view->sel_start = -1;
    view->sel_end = -1;
    view->lines_valid = 0;
    view->width_valid = 0;
    view->line_count = 0;
    view->head_lines = INT_MAX;
    view->content_width = 0;
    // Drops the scan state along with the cached statistics reset above.
    _scan_drop(view);
    // Gives up selection ownership if this view held it.
    if (ctx->syntax_selection_owner == id)
        ctx->syntax_selection_owner = -1;
}

/* Offsets are ints; a longer text is shown up to the last whole character that fits. */
size_t _syntaxview_keep(const char *text, size_t len)
{
    // Caps the length at INT_MAX - 1 so every offset fits an int. When the cap cuts, the cut backs
    // up over continuation bytes (10xxxxxx) so it lands on a character's start.
    size_t keep = len > (size_t)INT_MAX - 1 ? (size_t)INT_MAX - 1 : len;
    while (keep < len && keep > 0 && ((unsigned char)text[keep] & 0xC0) == 0x80)
        keep--;
    return keep;
}

} // namespace

void k_gui_syntaxview_set_text(K_GUI_CTX *ctx, int id, const char *text)
{
    K_GUI_SYNTAXVIEW_DATA *view = _syntaxview_data(ctx, id);
    if (!view)
        return;
    _syntaxview_clear(ctx, id, view);
    // A frame is requested even when the new text is empty, since the old one must disappear.
    _kgui_need_frame(ctx);
    // A null or empty text leaves the view empty.
    if (!text || !*text)
        return;
    const size_t keep = _syntaxview_keep(text, strlen(text));
    char *copy = NULL;
    Malloc(copy, char, keep + 1);
    if (!copy)
        return;
    memcpy(copy, text, keep);
    view->text = copy;
    view->length = keep;
}

// Takes ownership of text, which is released with free() on every path that does not keep it. The
// buffer needs room for length + 1 bytes, since a terminator is written at the kept length.
void k_gui_syntaxview_take_text(K_GUI_CTX *ctx, int id, char *text, size_t length)
{
    K_GUI_SYNTAXVIEW_DATA *view = _syntaxview_data(ctx, id);
    if (!view) {
        free(text);
        return;
    }
    _syntaxview_clear(ctx, id, view);
    _kgui_need_frame(ctx);
    if (!text || !length) {
        free(text);
        return;
    }
    length = _syntaxview_keep(text, length);
    text[length] = '\0';
    view->text = text;
    view->length = length;
}

int k_gui_syntaxview_is_pending(K_GUI_CTX *ctx, int id)
{
    const K_GUI_SYNTAXVIEW_DATA *view = _syntaxview_data(ctx, id);
    // Pending while a non-empty text still lacks either its line statistics or its width.
    return view && view->text && view->length && !(view->lines_valid && view->width_valid);
}

int k_gui_syntaxview_work_pending(K_GUI_CTX *ctx)
{
    // Reports whether any visible syntax view in any window still has reading to do.
    if (!ctx || !ctx->windows)
        return 0;
    list_foreach(wnode, ctx->windows)
    {
        const K_GUI_WINDOW *win = (const K_GUI_WINDOW *)wnode->ptr;
        list_foreach(node, win->widgets)
        {
            if (_syntaxview_pending(ctx, (const K_GUI_WIDGET *)node->ptr))
                return 1;
        }
    }
    return 0;
}

const char *k_gui_syntaxview_get_text(K_GUI_CTX *ctx, int id)
{
    K_GUI_SYNTAXVIEW_DATA *view = _syntaxview_data(ctx, id);
    return view ? view->text : NULL;
}

void k_gui_syntaxview_set_language(K_GUI_CTX *ctx, int id, int language)
{
    K_GUI_SYNTAXVIEW_DATA *view = _syntaxview_data(ctx, id);
    if (view)
        _kgui_set(ctx, view->language, language);
}

int k_gui_syntaxview_get_line_count(K_GUI_CTX *ctx, int id)
{
    K_GUI_SYNTAXVIEW_DATA *view = _syntaxview_data(ctx, id);
    if (!view || !view->text)
        return 0;
    // Counts line feeds directly rather than using the cached count, so the result holds before
    // reading finishes. Example: "a\nb\n" gives 3.
    int count = 1;
    for (const char *p = view->text; (p = (const char *)memchr(p, '\n', view->length - (size_t)(p - view->text)));
         p++)
        count++;
    return count;
}

void k_gui_syntaxview_select(K_GUI_CTX *ctx, int id, int start, int end)
{
    K_GUI_SYNTAXVIEW_DATA *view = _syntaxview_data(ctx, id);
    if (!view)
        return;
    const int len = (int)view->length;
    // Clamps both ends to [0, length]. A frame is requested only when the range actually changes.
    start = start < 0 ? 0 : start > len ? len : start;
    end = end < 0 ? 0 : end > len ? len : end;
    if (view->sel_start != start || view->sel_end != end)
        _kgui_need_frame(ctx);
    view->sel_start = start;
    view->sel_end = end;
    // Only a non-empty range takes ownership; an empty one leaves the current owner alone.
    if (start != end)
        ctx->syntax_selection_owner = id;
}

void k_gui_syntaxview_select_all(K_GUI_CTX *ctx, int id)
{
    K_GUI_SYNTAXVIEW_DATA *view = _syntaxview_data(ctx, id);
    if (view)
        k_gui_syntaxview_select(ctx, id, 0, (int)view->length);
}

char *k_gui_syntaxview_get_selected_text(K_GUI_CTX *ctx, int id)
{
    K_GUI_SYNTAXVIEW_DATA *view = _syntaxview_data(ctx, id);
    // Returns a new buffer the caller owns, or NULL when there is no non-empty selection.
    if (!view || !view->text || view->sel_start < 0 || view->sel_end < 0 || view->sel_start == view->sel_end)
        return NULL;
    size_t lo = (size_t)(view->sel_start < view->sel_end ? view->sel_start : view->sel_end);
    size_t hi = (size_t)(view->sel_start < view->sel_end ? view->sel_end : view->sel_start);
    hi = hi > view->length ? view->length : hi;
    // The bounds are ordered and the upper one clamped, since a selection may run backwards.
    if (lo >= hi)
        return NULL;
    char *copy = NULL;
    Malloc(copy, char, hi - lo + 1);
    if (!copy)
        return NULL;
    memcpy(copy, view->text + lo, hi - lo);
    return copy;
}

void k_gui_syntaxview_scroll_to(K_GUI_CTX *ctx, int id, int offset)
{
    K_GUI_WIDGET *w = NULL;
    K_GUI_SYNTAXVIEW_DATA *view = _syntaxview_data(ctx, id, &w);
    if (!view || !view->text || !view->length)
        return;
    ALLEGRO_FONT *font = w->font ? w->font : ctx->default_font;
    if (!font)
        return;
    // Clamps the offset to [0, length].
    const size_t off = offset < 0 ? 0 : (size_t)offset > view->length ? view->length : (size_t)offset;
    _kgui_need_frame(ctx);
    if (off == 0) {
        /* the start needs nothing of the text read */
        view->scroll_line = 0;
        view->scroll_x = 0;
        return;
    }
    int index = 0;
    size_t line_start = 0;
    // Counts the line feeds before the offset, giving the line index and that line's start without
    // needing the scan's results.
    for (const char *p = view->text; (p = (const char *)memchr(p, '\n', off - (size_t)(p - view->text))); p++) {
        index++;
        line_start = (size_t)(p - view->text) + 1;
    }
    float content_w, view_w;
    int need_h, rows;
    _syntaxview_geometry_of(w, view, font, &ctx->style, &content_w, &view_w, &need_h, &rows);
    // Horizontal room for the text, at least 1.
    float usable = view_w - 2 * ctx->style.textarea_padding;
    if (usable < 1)
        usable = 1;
    /* a long line's pen positions spare measuring it from its start */
    const LongLine *ll = _long_line(view, font, line_start);
    const float x = ll ? (float)_long_x(ll, _ascii_metrics(font), view->text + line_start, off - line_start)
                       : _text_width_n(font, view->text + line_start, off - line_start);
    /* A text still being read is read to its end first when the place lies past its known lines or sideways, where
     * the scroll is clamped to what is known. */
    if (k_gui_syntaxview_is_pending(ctx, id) && (index + rows > view->line_count || x > usable)) {
        _syntaxview_geometry_of(w, view, font, &ctx->style, &content_w, &view_w, &need_h, &rows, SCAN_ALL);
        usable = view_w - 2 * ctx->style.textarea_padding;
        if (usable < 1)
            usable = 1;
    }
    // Centres the line, then clamps to the last page and to 0. Example: index 50 with 20 rows
    // gives 40; with 45 lines the first row becomes 25.
    int first = index - rows / 2;
    if (first > view->line_count - rows)
        first = view->line_count - rows;
    view->scroll_line = first < 0 ? 0 : first;
    // Without a horizontal bar, scroll_x is left as it is.
    if (!need_h)
        return;
    // The scroll moves only when x lies outside the visible span, and then places x a third of the
    // way in.
    if (x < view->scroll_x || x > view->scroll_x + usable)
        view->scroll_x = x - usable / 3;
    _clamp_x(view, content_w, view_w);
}

float k_gui_syntaxview_get_content_width(K_GUI_CTX *ctx, int id)
{
    K_GUI_WIDGET *w = NULL;
    K_GUI_SYNTAXVIEW_DATA *view = _syntaxview_data(ctx, id, &w);
    if (!view)
        return 0;
    // Forces a full read so the width reported is final.
    _syntaxview_refresh(view, w->font ? w->font : ctx->default_font, ctx->style.textarea_padding, SCAN_ALL);
    return view->content_width;
}

float k_gui_syntaxview_get_scroll_x(K_GUI_CTX *ctx, int id)
{
    K_GUI_SYNTAXVIEW_DATA *view = _syntaxview_data(ctx, id);
    return view ? view->scroll_x : 0;
}

void k_gui_syntaxview_set_scroll_x(K_GUI_CTX *ctx, int id, float x)
{
    K_GUI_SYNTAXVIEW_DATA *view = _syntaxview_data(ctx, id);
    // A negative x is stored as 0. The upper bound is applied when the view is drawn or its
    // geometry is taken.
    if (view)
        _kgui_set(ctx, view->scroll_x, x >= 0 ? x : 0);
}
