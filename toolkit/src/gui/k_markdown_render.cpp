/* The Markdown renderer. One walk over the parsed blocks serves measuring, drawing (with or without a selection)
 * and the two hit tests, so what is drawn, what is hit and what a selection copies always agree. Offsets count
 * bytes of the document's plain-text export, in the same order the export writes them. Every character is one
 * glyph measured on its own; the line breaker makes the lines. Nothing is kept between calls. */
#include <allegro5/allegro_primitives.h>

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "k_markdown.h"
#include "k_text_break.h"

namespace {

// Colour kinds stored in each glyph; _kind_color maps them to style colours, and any value it does
// not list, including this one, falls back to the text colour.
constexpr int K_MARKDOWN_COLOR_TEXT = 0;
constexpr int K_MARKDOWN_COLOR_LINK = 1;
constexpr int K_MARKDOWN_COLOR_CODE = 2;
constexpr int K_MARKDOWN_COLOR_HEADING = 3;
constexpr int K_MARKDOWN_COLOR_QUOTE = 4;

// What one walk does: measure only counts lines and passes no line callback, draw paints, and the
// link and offset modes hit-test the point stored in the walk's K_MARKDOWN_HIT.
constexpr int K_MARKDOWN_MODE_MEASURE = 0;
constexpr int K_MARKDOWN_MODE_DRAW = 1;
constexpr int K_MARKDOWN_MODE_LINK = 2;
constexpr int K_MARKDOWN_MODE_OFFSET = 3;

// Glyph flags; their low two bits are copied into the line breaker's item flags, so BREAKABLE
// marks a place a line may end and FORCED a place where it must.
constexpr uint8_t K_MARKDOWN_GLYPH_BREAKABLE = 1;
constexpr uint8_t K_MARKDOWN_GLYPH_FORCED = 2;

/* Bytes one al_draw_text call draws at most. */
constexpr size_t K_MARKDOWN_RUN_MAX = 1023;
/* Extra glyphs an image adds around its alternative text ("[image: " and "]"). */
constexpr size_t K_MARKDOWN_IMAGE_EXTRA = 9;
// Serves as the line height when a font is missing and as the font size when k_markdown_style_init
// is given one below 1.
constexpr float K_MARKDOWN_DEFAULT_SIZE = 16;
/* Height added under headings of levels 1 and 2 and under a table's header row for their rule. */
constexpr float K_MARKDOWN_RULE_ROOM = 3;

// One laid-out character. bytes holds length UTF-8 bytes with no terminator, and length is 0 for a
// forced break. url is set only on link and image glyphs. offset is the plain-text byte this glyph
// stands for.
struct K_MARKDOWN_GLYPH {
    ALLEGRO_FONT *font;
    const char *url;
    float width;
    uint8_t length;
    uint8_t color_kind;
    uint8_t flags;
    uint8_t strike;
    char bytes[4];
    size_t offset;
};

// Shared state of one walk. The public entries zero it first. best_v and best_h are the vertical
// and horizontal distances of the nearest line seen so far in offset mode, and found says whether
// any line has been seen yet.
struct K_MARKDOWN_HIT {
    float px, py;
    char *link_buf;
    size_t link_cap;
    int link_found;
    size_t sel_start, sel_end;
    ALLEGRO_COLOR sel_color;
    float best_v, best_h;
    size_t result;
    int found;
};

/* What every step of one walk shares. */
struct Walk {
    const K_MARKDOWN_FONTS *fonts;
    const K_MARKDOWN_STYLE *style;
    int mode;
    // NULL when measuring, so any mode that reads the point or the selection needs it set.
    K_MARKDOWN_HIT *hit;
};

/* One span list to lay out. */
struct SpanJob {
    // Marker text drawn before the spans. Its glyphs all take prefix_offset and never advance the
    // offset, so the marker maps to the start of the plain-text prefix.
    const char *prefix;
    size_t prefix_len;
    const K_MARKDOWN_SPAN *spans;
    size_t count;
    size_t prefix_offset;
    // Plain-text offset of the first span byte; each span byte advances it by one.
    size_t offset;
    float x, y, width, line_h;
    // Replaces the span font for every span except code spans, which keep the monospace font when
    // there is one.
    ALLEGRO_FONT *override_font;
    // Style bits OR-ed into every span, for example STRONG for a table's header row.
    uint32_t extra;
    int base_color;
    int align;
    // When set, line feeds in spans become forced breaks instead of breakable spaces.
    int hard_breaks;
};

// The first font that is not NULL.
ALLEGRO_FONT *_or(ALLEGRO_FONT *a, ALLEGRO_FONT *b)
{
    return a ? a : b;
}

// Code wins over strong and emphasis. Strong plus emphasis falls back from bold_italic to bold,
// then italic, then regular, so a missing style face degrades rather than yields NULL while
// regular is set.
ALLEGRO_FONT *_span_font(const K_MARKDOWN_FONTS *f, uint32_t style)
{
    if (style & K_MARKDOWN_SPAN_CODE)
        return _or(f->mono, f->regular);
    const bool strong = style & K_MARKDOWN_SPAN_STRONG, em = style & K_MARKDOWN_SPAN_EMPHASIS;
    if (strong && em)
        return _or(f->bold_italic, _or(f->bold, _or(f->italic, f->regular)));
    if (strong)
        return _or(f->bold, f->regular);
    if (em)
        return _or(f->italic, f->regular);
    return f->regular;
}

// Level 1 uses h1, level 2 uses h2, and every other level uses h3. A missing heading face falls
// back to bold, then regular.
ALLEGRO_FONT *_heading_font(const K_MARKDOWN_FONTS *f, int level)
{
    ALLEGRO_FONT *h = level == 1 ? f->h1 : level == 2 ? f->h2 : f->h3;
    return _or(h, _or(f->bold, f->regular));
}

float _line_h(ALLEGRO_FONT *font)
{
    return font ? (float)al_get_font_line_height(font) : K_MARKDOWN_DEFAULT_SIZE;
}

ALLEGRO_COLOR _kind_color(const K_MARKDOWN_STYLE *s, int kind)
{
    switch (kind) {
    case K_MARKDOWN_COLOR_LINK:
        return s->link_color;
    case K_MARKDOWN_COLOR_CODE:
        return s->code_color;
    case K_MARKDOWN_COLOR_HEADING:
        return s->heading_color;
    case K_MARKDOWN_COLOR_QUOTE:
        return s->quote_color;
    default:
        return s->text_color;
    }
}

// Length of the character at s: the lead byte plus up to three following continuation bytes, never
// past left. It is at least 1, so callers always advance. For example, C3 A9 gives 2. The lead
// byte itself is not checked.
size_t _utf8_len(const char *s, size_t left)
{
    size_t n = 1;
    while (n < 4 && n < left && ((unsigned char)s[n] & 0xC0) == 0x80)
        n++;
    return n;
}

// Measures one character alone. n is at most 4 because it comes from _utf8_len or a literal, so
// the buffer of five always fits the terminator.
float _char_width(ALLEGRO_FONT *font, const char *bytes, size_t n)
{
    char one[5];
    memcpy(one, bytes, n);
    one[n] = '\0';
    return (float)al_get_text_width(font, one);
}

/* Appends glyphs; offsets advance byte by byte when advance is set. */
struct GlyphSink {
    K_MARKDOWN_GLYPH *glyphs;
    size_t count;
    size_t cap;

    // Past cap, glyphs are dropped silently, so cap must be a true upper bound on the glyph count.
    // A zero-length glyph gets width 0 without asking the font.
    void add(ALLEGRO_FONT *font, const char *bytes, size_t n, const char *url, int color, int strike, size_t offset,
             uint8_t flags)
    {
        if (count >= cap)
            return;
        K_MARKDOWN_GLYPH &g = glyphs[count++];
        g.font = font;
        g.url = url;
        g.length = (uint8_t)n;
        memcpy(g.bytes, bytes, n);
        g.color_kind = (uint8_t)color;
        g.flags = flags;
        g.strike = (uint8_t)strike;
        g.offset = offset;
        g.width = n ? _char_width(font, bytes, n) : 0;
    }

    /* Lays out text; line feeds become breakable spaces, or forced breaks when `forced` is set. */
    void text(ALLEGRO_FONT *font, const char *s, size_t n, const char *url, int color, int strike, size_t *offset,
              bool advance, bool forced)
    {
        size_t i = 0;
        while (i < n) {
            // With a NULL offset, as on the single-line path, every glyph gets offset 0.
            const size_t off = offset ? *offset : 0;
            size_t len;
            // A line feed still consumes its one plain-text byte; a forced break adds an empty
            // zero-width glyph that _draw_runs skips.
            if (s[i] == '\n') {
                len = 1;
                if (forced)
                    add(font, "", 0, url, color, strike, off, K_MARKDOWN_GLYPH_FORCED);
                else
                    add(font, " ", 1, url, color, strike, off, K_MARKDOWN_GLYPH_BREAKABLE);
            } else {
                len = _utf8_len(s + i, n - i);
                const uint8_t flags = s[i] == ' ' || s[i] == '\t' ? K_MARKDOWN_GLYPH_BREAKABLE : 0;
                add(font, s + i, len, url, color, strike, off, flags);
            }
            // Without advance, every glyph of this text shares the starting offset, which is how
            // prefixes and image brackets take no plain-text bytes.
            if (advance && offset)
                *offset += len;
            i += len;
        }
    }
};

/* The glyphs of one span list (prefix first); false when they could not be allocated. */
struct Layout {
    // glyphs and items live in one malloc block, with items just after cap glyphs, so only glyphs
    // is freed. Copying is deleted so the block is never freed twice.
    K_MARKDOWN_GLYPH *glyphs = nullptr;
    K_TEXT_BREAK_ITEM *items = nullptr;
    size_t count = 0;
    size_t end_offset = 0;

    Layout() = default;
    Layout(const Layout &) = delete;
    Layout &operator=(const Layout &) = delete;
    ~Layout() { free(glyphs); }
};

// Upper bound on glyphs: one per byte, since a multi-byte character makes a single glyph, plus the
// image brackets for each image span.
size_t _span_capacity(const SpanJob &job)
{
    size_t cap = job.prefix_len;
    for (size_t i = 0; i < job.count; i++) {
        if (!job.spans[i].text)
            continue;
        cap += strlen(job.spans[i].text);
        if (job.spans[i].style & K_MARKDOWN_SPAN_IMAGE)
            cap += K_MARKDOWN_IMAGE_EXTRA;
    }
    return cap;
}

/* The plain length of a span list's texts. */
size_t _spans_plain_len(const K_MARKDOWN_SPAN *spans, size_t count)
{
    // Counts span bytes only, without prefix or image brackets, matching what the offsets advance
    // through.
    size_t n = 0;
    for (size_t i = 0; i < count; i++)
        if (spans[i].text)
            n += strlen(spans[i].text);
    return n;
}

// Fills out with the glyphs and break items of one span list. It returns 0 when the size check or
// allocation fails, and 1 otherwise, even with no glyphs.
int _build_glyphs(const Walk &w, const SpanJob &job, Layout *out)
{
    const size_t cap = _span_capacity(job);
    // Set before any early return, so a caller's offset still moves past these texts when nothing
    // is laid out.
    out->end_offset = job.offset + _spans_plain_len(job.spans, job.count);
    if (cap == 0)
        return 1;
    // The glyph count is later passed to the line breaker as an int, so very large lists are
    // refused.
    if (cap > (size_t)INT_MAX / 2)
        return 0;
    void *block = malloc(cap * (sizeof(K_MARKDOWN_GLYPH) + sizeof(K_TEXT_BREAK_ITEM)));
    if (!block)
        return 0;
    out->glyphs = (K_MARKDOWN_GLYPH *)block;
    out->items = (K_TEXT_BREAK_ITEM *)(out->glyphs + cap);
    GlyphSink sink = {out->glyphs, 0, cap};
    const K_MARKDOWN_FONTS *f = w.fonts;
    if (job.prefix_len) {
        ALLEGRO_FONT *pf = _or(job.override_font, f->regular);
        size_t off = job.prefix_offset;
        sink.text(pf, job.prefix, job.prefix_len, NULL, job.base_color, 0, &off, false, false);
    }
    size_t offset = job.offset;
    for (size_t i = 0; i < job.count; i++) {
        const K_MARKDOWN_SPAN &sp = job.spans[i];
        // Empty spans add nothing; an image with empty alternative text therefore vanishes here,
        // though the single-line path shows it as "[image]".
        if (!sp.text || !sp.text[0])
            continue;
        uint32_t st = job.extra | sp.style;
        const bool image = st & K_MARKDOWN_SPAN_IMAGE;
        int color = job.base_color;
        // Colour precedence: link, then code, then image, then the job's base colour. Images are
        // also drawn in italic through EMPHASIS.
        if (st & K_MARKDOWN_SPAN_LINK)
            color = K_MARKDOWN_COLOR_LINK;
        else if (st & K_MARKDOWN_SPAN_CODE)
            color = K_MARKDOWN_COLOR_CODE;
        else if (image)
            color = K_MARKDOWN_COLOR_QUOTE;
        if (image)
            st |= K_MARKDOWN_SPAN_EMPHASIS;
        const int strike = (st & K_MARKDOWN_SPAN_STRIKE) != 0;
        ALLEGRO_FONT *font = _span_font(f, st);
        if (job.override_font)
            font = (st & K_MARKDOWN_SPAN_CODE) && f->mono ? f->mono : job.override_font;
        const bool forced = (st & K_MARKDOWN_SPAN_CODE) || job.hard_breaks;
        const char *url = (st & (K_MARKDOWN_SPAN_LINK | K_MARKDOWN_SPAN_IMAGE)) ? sp.url : NULL;
        const size_t n = strlen(sp.text);
        // Only the alternative text advances the offset. With offset 10 and text "cat", "[image: "
        // glyphs get 10, c, a and t get 10 to 12, "]" gets 13, and offset ends at 13.
        if (image) {
            size_t before = offset;
            sink.text(font, "[image: ", 8, url, color, strike, &before, false, false);
            sink.text(font, sp.text, n, url, color, strike, &offset, true, forced);
            size_t after = offset;
            sink.text(font, "]", 1, url, color, strike, &after, false, false);
        } else {
            sink.text(font, sp.text, n, url, color, strike, &offset, true, forced);
        }
    }
    out->count = sink.count;
    for (size_t i = 0; i < sink.count; i++) {
        out->items[i].width = out->glyphs[i].width;
        // Only BREAKABLE and FORCED reach the line breaker.
        out->items[i].flags = out->glyphs[i].flags & 3;
    }
    return 1;
}

// Context handed through the breaker's void pointer to _line_pass.
struct LinePass {
    const Walk *walk;
    const SpanJob *job;
    const Layout *layout;
};

// Draws glyphs [first, end) left to right, batching neighbours with the same font, colour kind and
// strike into one al_draw_text of at most K_MARKDOWN_RUN_MAX bytes. Since a glyph holds at most 4
// bytes, each batch takes at least one.
void _draw_runs(const K_MARKDOWN_STYLE *style, const K_MARKDOWN_GLYPH *g, size_t first, size_t end, float x, float y,
                ALLEGRO_FONT *baseline_font)
{
    size_t i = first;
    char run[K_MARKDOWN_RUN_MAX + 1];
    while (i < end) {
        if (g[i].flags & K_MARKDOWN_GLYPH_FORCED) {
            i++;
            continue;
        }
        const size_t s = i;
        size_t bytes = 0;
        float w = 0;
        while (i < end && !(g[i].flags & K_MARKDOWN_GLYPH_FORCED) && g[i].font == g[s].font &&
               g[i].color_kind == g[s].color_kind && g[i].strike == g[s].strike &&
               bytes + g[i].length <= K_MARKDOWN_RUN_MAX) {
            memcpy(run + bytes, g[i].bytes, g[i].length);
            bytes += g[i].length;
            w += g[i].width;
            i++;
        }
        run[bytes] = '\0';
        ALLEGRO_FONT *font = g[s].font;
        // With a baseline font, each run is shifted by the ascent difference so mixed fonts share
        // a baseline; an ascent of 12 against a run's 10 draws the run 2 pixels lower. Without
        // one, run tops align.
        const float top =
            baseline_font ? y + (float)(al_get_font_ascent(baseline_font) - al_get_font_ascent(font)) : y;
        const ALLEGRO_COLOR color = _kind_color(style, g[s].color_kind);
        al_draw_text(font, color, x, top, 0, run);
        if (g[s].strike) {
            const float ascent = (float)al_get_font_ascent(font);
            const float ly = top + 0.66f * ascent;
            // The strike line thickens with the font: ascent 28 gives 2, and anything up to 14
            // gives 1.
            al_draw_line(x, ly, x + w, ly, color, ascent > 14 ? ascent / 14 : 1);
        }
        x += w;
    }
}

// Called by k_text_break_lines once per line with the glyph range, the line index and the line's
// width. It places the line at y plus line times line_h, shifted by alignment inside the job
// width.
void _line_pass(int first, int end, int line, double width, void *user)
{
    const LinePass *lp = (const LinePass *)user;
    const Walk &w = *lp->walk;
    const SpanJob &job = *lp->job;
    const K_MARKDOWN_GLYPH *g = lp->layout->glyphs;
    const float top = job.y + (float)line * job.line_h;
    float free_w = job.width - (float)width;
    if (free_w < 0)
        free_w = 0;
    float x = job.x;
    if (job.align == K_MARKDOWN_ALIGN_CENTER)
        x += free_w / 2;
    else if (job.align == K_MARKDOWN_ALIGN_RIGHT)
        x += free_w;
    K_MARKDOWN_HIT *hit = w.hit;
    if (w.mode == K_MARKDOWN_MODE_OFFSET) {
        const float bottom = top + job.line_h, right = x + (float)width;
        // Distance from the point to this line's box, vertical first and horizontal as the
        // tie-breaker. Because the comparison is strict, an earlier line keeps a tie.
        float dv = 0, dh = 0;
        if (hit->py < top)
            dv = top - hit->py;
        else if (hit->py > bottom)
            dv = hit->py - bottom + 0.001f;
        if (hit->px < x)
            dh = x - hit->px;
        else if (hit->px > right)
            dh = hit->px - right;
        if (!hit->found || dv < hit->best_v || (dv == hit->best_v && dh < hit->best_h)) {
            hit->found = 1;
            hit->best_v = dv;
            hit->best_h = dh;
            // The default is the offset just past the line: the next line's first glyph, or the
            // list's end when this is the last line.
            size_t result = end < (int)lp->layout->count ? g[end].offset : lp->layout->end_offset;
            float gx = x;
            for (int i = first; i < end; i++) {
                // Picks the first glyph whose midpoint lies right of the point. With 8 pixel
                // glyphs from x 0 and px 11, glyph 0's midpoint 4 fails and glyph 1's midpoint 12
                // matches.
                if (gx + g[i].width / 2 > hit->px) {
                    result = g[i].offset;
                    break;
                }
                gx += g[i].width;
            }
            hit->result = result;
        }
        return;
    }
    if (w.mode == K_MARKDOWN_MODE_LINK) {
        float gx = x;
        for (int i = first; i < end; i++) {
            // Every matching glyph rewrites the buffer, so the last link glyph under the point in
            // walk order is the one reported; snprintf truncates to link_cap.
            if (g[i].url && hit->px >= gx && hit->px < gx + g[i].width && hit->py >= top &&
                hit->py < top + job.line_h) {
                if (hit->link_buf && hit->link_cap)
                    snprintf(hit->link_buf, hit->link_cap, "%s", g[i].url);
                hit->link_found = 1;
            }
            gx += g[i].width;
        }
        return;
    }
    if (w.mode != K_MARKDOWN_MODE_DRAW)
        return;
    // Selection boxes are drawn before the text so glyphs stay on top. The range is half-open, and
    // zero-width forced breaks get no box.
    if (hit && hit->sel_start < hit->sel_end) {
        float gx = x;
        for (int i = first; i < end; i++) {
            if (g[i].width > 0 && g[i].offset >= hit->sel_start && g[i].offset < hit->sel_end)
                al_draw_filled_rectangle(gx, top, gx + g[i].width, top + job.line_h, hit->sel_color);
            gx += g[i].width;
        }
    }
    _draw_runs(w.style, g, (size_t)first, (size_t)end, x, top, NULL);
}

/* Lays out one span list; its height. *end_offset gets the offset after its texts. */
float _layout_spans(const Walk &w, SpanJob job, size_t *end_offset)
{
    // The breaker is never given a width below 1.
    if (job.width < 1)
        job.width = 1;
    Layout layout;
    const int ok = _build_glyphs(w, job, &layout);
    if (end_offset)
        *end_offset = layout.end_offset;
    // An empty or failed list still takes one line, so empty blocks keep their height.
    if (!ok || layout.count == 0)
        return job.line_h;
    LinePass lp = {&w, &job, &layout};
    // Measuring passes no callback, so only the line count is used.
    const int lines = k_text_break_lines(layout.items, (int)layout.count, job.width,
                                         w.mode == K_MARKDOWN_MODE_MEASURE ? NULL : _line_pass, &lp);
    return (float)lines * job.line_h;
}

// Zeroes every other field: no prefix, no extra style, base colour kind 0, align 0 and no hard
// breaks. The prefix offset equals the text offset.
SpanJob _job(const K_MARKDOWN_SPAN_LIST *list, size_t offset, float x, float y, float width, float line_h)
{
    SpanJob j;
    memset(&j, 0, sizeof(j));
    j.spans = list ? list->spans : NULL;
    j.count = list ? list->count : 0;
    j.offset = offset;
    j.prefix_offset = offset;
    j.x = x;
    j.y = y;
    j.width = width;
    j.line_h = line_h;
    return j;
}

/* The one-line width of a cell's glyphs. */
float _natural_width(const Walk &w, const K_MARKDOWN_SPAN_LIST *cell, uint32_t extra)
{
    // Width 1 and height 1 are placeholders, since only glyph widths are summed. A failed
    // allocation counts as width 0.
    SpanJob job = _job(cell, 0, 0, 0, 1, 1);
    job.extra = extra;
    Layout layout;
    if (!_build_glyphs(w, job, &layout))
        return 0;
    float sum = 0;
    for (size_t i = 0; i < layout.count; i++)
        sum += layout.glyphs[i].width;
    return sum;
}

// Cells are row-major, cols per row. Each column is as wide as its widest cell plus code_inset on
// both sides, rows are as tall as their tallest wrapped cell, and each cell advances *offset.
float _table_layout(const Walk &w, const K_MARKDOWN_BLOCK *b, float x, float y, float width, size_t *offset)
{
    const K_MARKDOWN_STYLE *s = w.style;
    size_t cols = b->columns > K_MARKDOWN_MAX_COLUMNS ? K_MARKDOWN_MAX_COLUMNS : b->columns;
    if (cols == 0 || b->item_count == 0 || !b->items)
        return 0;
    /* A row cut short by the cell limit still counts: its cells are in the plain text. */
    const size_t rows = (b->item_count + cols - 1) / cols;
    float col_w[K_MARKDOWN_MAX_COLUMNS];
    float sum = 0;
    for (size_t c = 0; c < cols; c++) {
        float widest = 0;
        for (size_t r = 0; r < rows; r++) {
            const size_t k = r * cols + c;
            if (k >= b->item_count)
                break;
            const float nw = _natural_width(w, &b->items[k], r == 0 ? K_MARKDOWN_SPAN_STRONG : 0);
            if (nw > widest)
                widest = nw;
        }
        col_w[c] = widest + 2 * s->code_inset;
        sum += col_w[c];
    }
    // Too wide: columns are scaled to fit, each at least min_column_width. If those floors
    // overshoot again, all columns become equal. Width 300 with natural 200 and 400 gives 100 and
    // 200; a 120 floor gives 320, so both become 150.
    if (sum > width && sum > 0) {
        float squeezed = 0;
        for (size_t c = 0; c < cols; c++) {
            col_w[c] = width / sum * col_w[c];
            if (col_w[c] < s->min_column_width)
                col_w[c] = s->min_column_width;
            squeezed += col_w[c];
        }
        if (squeezed > width)
            for (size_t c = 0; c < cols; c++)
                col_w[c] = width / (float)cols;
    }
    float total_w = 0;
    for (size_t c = 0; c < cols; c++)
        total_w += col_w[c];
    const float line_h = _line_h(w.fonts->regular);
    float top = y;
    for (size_t r = 0; r < rows; r++) {
        float row_h = 0, cx = x;
        for (size_t c = 0; c < cols; c++) {
            const size_t k = r * cols + c;
            if (k >= b->item_count)
                break;
            // One plain-text byte separates consecutive cells, across row ends too.
            if (k > 0)
                (*offset)++;
            SpanJob job = _job(&b->items[k], *offset, cx + s->code_inset, top, col_w[c] - 2 * s->code_inset, line_h);
            job.extra = r == 0 ? K_MARKDOWN_SPAN_STRONG : 0;
            job.align = b->align ? b->align[c] : K_MARKDOWN_ALIGN_LEFT;
            const float h = _layout_spans(w, job, offset);
            if (h > row_h)
                row_h = h;
            cx += col_w[c];
        }
        // The header row gets the rule, 1.5 pixels under its tallest cell, plus
        // K_MARKDOWN_RULE_ROOM of height.
        if (r == 0) {
            if (w.mode == K_MARKDOWN_MODE_DRAW) {
                const float ly = top + row_h + 1.5f;
                al_draw_line(x, ly, x + total_w, ly, s->rule_color, 1);
            }
            row_h += K_MARKDOWN_RULE_ROOM;
        }
        top += row_h;
    }
    return top - y;
}

/* The document walk; the total height and, through plain_len, the plain text's length. */
float _markdown_layout(const Walk &w, float x, float y, float width, const char *text, size_t *plain_len)
{
    const K_MARKDOWN_STYLE *s = w.style;
    const K_MARKDOWN_FONTS *f = w.fonts;
    K_MARKDOWN_DOC doc;
    // The text is parsed afresh on every walk, and doc is freed before returning.
    k_markdown_parse(text ? text : "", text ? strlen(text) : 0, s->features, &doc);
    const float reg_h = _line_h(f->regular);
    float height = 0;
    size_t offset = 0;
    for (size_t i = 0; i < doc.count; i++) {
        const K_MARKDOWN_BLOCK *b = &doc.blocks[i];
        const float top = y + height;
        float inset = s->indent * (float)b->depth;
        // Nesting indent is capped at half the width, so deep blocks keep at least half of it.
        if (inset > width / 2)
            inset = width / 2;
        const float left = x + inset, bw = width - inset;
        // The plain-text bytes that k_markdown_block_spacing reports for block i are skipped
        // before it, so offsets follow the export.
        offset += (size_t)k_markdown_block_spacing(&doc, i);
        float h = 0;
        switch (b->kind) {
        case K_MARKDOWN_BLOCK_PARAGRAPH: {
            SpanJob job = _job(&b->spans, offset, left, top, bw, reg_h);
            job.hard_breaks = s->hard_breaks;
            h = _layout_spans(w, job, &offset);
            break;
        }
        case K_MARKDOWN_BLOCK_QUOTE: {
            SpanJob job = _job(&b->spans, offset, left + s->indent, top, bw - s->indent, reg_h);
            job.base_color = K_MARKDOWN_COLOR_QUOTE;
            job.hard_breaks = s->hard_breaks;
            h = _layout_spans(w, job, &offset);
            // Quote bar: 2 pixels wide, as tall as the quote text, left of the indented text.
            if (w.mode == K_MARKDOWN_MODE_DRAW)
                al_draw_filled_rectangle(left, top, left + 2, top + h, s->quote_color);
            break;
        }
        case K_MARKDOWN_BLOCK_CODE: {
            K_MARKDOWN_SPAN span = {(char *)(b->code ? b->code : ""), NULL, K_MARKDOWN_SPAN_CODE};
            K_MARKDOWN_SPAN_LIST list = {&span, 1};
            const float code_h = _line_h(_or(f->mono, f->regular));
            SpanJob job = _job(&list, offset, left + s->indent, top, bw - 2 * s->indent, code_h);
            job.base_color = K_MARKDOWN_COLOR_CODE;
            // The code background must be drawn before the text, so its height is first measured
            // in a separate measure walk. It reaches code_inset above and below, and the block's
            // height counts both insets.
            if (w.mode == K_MARKDOWN_MODE_DRAW) {
                Walk measure = w;
                measure.mode = K_MARKDOWN_MODE_MEASURE;
                const float text_h = _layout_spans(measure, job, NULL);
                al_draw_filled_rectangle(left, top - s->code_inset, left + bw, top + text_h + s->code_inset,
                                         s->code_bg_color);
            }
            h = _layout_spans(w, job, &offset) + 2 * s->code_inset;
            break;
        }
        case K_MARKDOWN_BLOCK_BULLET_LIST:
        case K_MARKDOWN_BLOCK_ORDERED_LIST: {
            for (size_t k = 0; k < b->item_count; k++) {
                // One plain-text byte separates consecutive items.
                if (k)
                    offset++;
                // The drawn marker is "-  " or k plus start, with start below 1 counted as 1, so
                // start 3 item 1 shows "4. ". The plain-text prefix comes from
                // k_markdown_list_prefix and only its length shifts the item text.
                char marker[32];
                if (b->kind == K_MARKDOWN_BLOCK_BULLET_LIST)
                    snprintf(marker, sizeof(marker), "-  ");
                else
                    snprintf(marker, sizeof(marker), "%lld. ", (long long)k + (b->start < 1 ? 1 : b->start));
                char prefix[64];
                const size_t prefix_len = k_markdown_list_prefix(b, k, prefix, sizeof(prefix));
                SpanJob job = _job(&b->items[k], offset + prefix_len, left + s->indent, top + h, bw - s->indent,
                                   reg_h);
                job.prefix = marker;
                job.prefix_len = strlen(marker);
                job.prefix_offset = offset;
                job.hard_breaks = s->hard_breaks;
                h += _layout_spans(w, job, &offset);
            }
            break;
        }
        case K_MARKDOWN_BLOCK_HEADING: {
            ALLEGRO_FONT *hf = _heading_font(f, b->level);
            SpanJob job = _job(&b->spans, offset, left, top, bw, _line_h(hf));
            job.override_font = hf;
            job.base_color = K_MARKDOWN_COLOR_HEADING;
            h = _layout_spans(w, job, &offset);
            // Levels 1 and 2 get a rule 1.5 pixels under the text and K_MARKDOWN_RULE_ROOM of
            // extra height.
            if (b->level <= 2) {
                if (w.mode == K_MARKDOWN_MODE_DRAW)
                    al_draw_line(left, top + h + 1.5f, left + bw, top + h + 1.5f, s->rule_color, 1);
                h += K_MARKDOWN_RULE_ROOM;
            }
            break;
        }
        case K_MARKDOWN_BLOCK_TABLE:
            h = _table_layout(w, b, left, top, bw, &offset);
            break;
        case K_MARKDOWN_BLOCK_RULE:
            if (w.mode == K_MARKDOWN_MODE_DRAW)
                al_draw_line(left, top + reg_h / 2, left + bw, top + reg_h / 2, s->rule_color, 1);
            h = reg_h;
            // A rule stands for three plain-text bytes.
            offset += 3;
            break;
        // Unknown kinds take no height and no offset, though spacing is still added around them.
        default:
            break;
        }
        height += h;
        // Spacing goes between blocks only, never after the last.
        if (i + 1 < doc.count)
            height += s->block_spacing;
    }
    k_markdown_free(&doc);
    if (plain_len)
        *plain_len = offset;
    return height;
}

bool _usable(const K_MARKDOWN_FONTS *fonts, const K_MARKDOWN_STYLE *style)
{
    // Every entry needs a style and a regular font; the fallback chains end at regular.
    return fonts && fonts->regular && style;
}

/* ---- single-line rendering ---- */

/* Fills (or, without glyphs, only counts) the one-line glyphs of a document. */
size_t _line_glyphs(const K_MARKDOWN_FONTS *f, const K_MARKDOWN_DOC *doc, K_MARKDOWN_GLYPH *glyphs, size_t cap)
{
    GlyphSink sink = {glyphs, 0, glyphs ? cap : 0};
    size_t counted = 0;
    bool first = true;
    // One space between pieces, never before the first. Rules add no piece and so no space.
    auto piece_gap = [&]() {
        if (!first) {
            sink.text(f->regular, " ", 1, NULL, K_MARKDOWN_COLOR_TEXT, 0, NULL, false, false);
            counted++;
        }
        first = false;
    };
    auto spans = [&](const K_MARKDOWN_SPAN_LIST *list, int base) {
        for (size_t i = 0; i < list->count; i++) {
            const K_MARKDOWN_SPAN &sp = list->spans[i];
            if (!sp.text)
                continue;
            uint32_t st = sp.style;
            int color = base;
            if (st & K_MARKDOWN_SPAN_LINK)
                color = K_MARKDOWN_COLOR_LINK;
            else if (st & K_MARKDOWN_SPAN_CODE)
                color = K_MARKDOWN_COLOR_CODE;
            else if (st & K_MARKDOWN_SPAN_IMAGE)
                color = K_MARKDOWN_COLOR_QUOTE;
            if (st & K_MARKDOWN_SPAN_IMAGE)
                st |= K_MARKDOWN_SPAN_EMPHASIS;
            ALLEGRO_FONT *font = _span_font(f, st);
            const int strike = (st & K_MARKDOWN_SPAN_STRIKE) != 0;
            const size_t n = strlen(sp.text);
            if (sp.style & K_MARKDOWN_SPAN_IMAGE) {
                // An image with empty text reads "[image]"; the +1 counts the closing bracket.
                const char *open = n ? "[image: " : "[image";
                sink.text(font, open, strlen(open), sp.url, color, strike, NULL, false, false);
                counted += strlen(open) + 1;
            }
            sink.text(font, sp.text, n, sp.url, color, strike, NULL, false, false);
            counted += n;
            if (sp.style & K_MARKDOWN_SPAN_IMAGE)
                sink.text(font, "]", 1, sp.url, color, strike, NULL, false, false);
        }
    };
    for (size_t i = 0; i < doc->count; i++) {
        const K_MARKDOWN_BLOCK *b = &doc->blocks[i];
        switch (b->kind) {
        // Only non-empty code blocks appear, and their line feeds become plain spaces.
        case K_MARKDOWN_BLOCK_CODE:
            if (b->code && b->code[0]) {
                piece_gap();
                const size_t n = strlen(b->code);
                sink.text(_or(f->mono, f->regular), b->code, n, NULL, K_MARKDOWN_COLOR_CODE, 0, NULL, false, false);
                counted += n;
            }
            break;
        case K_MARKDOWN_BLOCK_BULLET_LIST:
        case K_MARKDOWN_BLOCK_ORDERED_LIST:
            for (size_t k = 0; k < b->item_count; k++) {
                piece_gap();
                spans(&b->items[k], K_MARKDOWN_COLOR_TEXT);
            }
            break;
        // A table is one piece whose cells are joined by " | ".
        case K_MARKDOWN_BLOCK_TABLE:
            piece_gap();
            for (size_t k = 0; k < b->item_count; k++) {
                if (k) {
                    sink.text(f->regular, " | ", 3, NULL, K_MARKDOWN_COLOR_TEXT, 0, NULL, false, false);
                    counted += 3;
                }
                spans(&b->items[k], K_MARKDOWN_COLOR_TEXT);
            }
            break;
        case K_MARKDOWN_BLOCK_RULE:
            break;
        default:
            piece_gap();
            spans(&b->spans, b->kind == K_MARKDOWN_BLOCK_QUOTE     ? K_MARKDOWN_COLOR_QUOTE
                             : b->kind == K_MARKDOWN_BLOCK_HEADING ? K_MARKDOWN_COLOR_HEADING
                                                                   : K_MARKDOWN_COLOR_TEXT);
            break;
        }
    }
    return glyphs ? sink.count : counted;
}

/* The one-line glyphs of a text in a new array (freed by the caller), or NULL. */
K_MARKDOWN_GLYPH *_single_line(const K_MARKDOWN_FONTS *fonts, const K_MARKDOWN_STYLE *style, const char *text,
                               size_t *count, float *width)
{
    *count = 0;
    *width = 0;
    K_MARKDOWN_DOC doc;
    k_markdown_parse(text ? text : "", text ? strlen(text) : 0, style->features, &doc);
    const size_t cap = _line_glyphs(fonts, &doc, NULL, 0);
    K_MARKDOWN_GLYPH *glyphs = cap ? (K_MARKDOWN_GLYPH *)malloc(cap * sizeof(K_MARKDOWN_GLYPH)) : NULL;
    if (glyphs) {
        *count = _line_glyphs(fonts, &doc, glyphs, cap);
        for (size_t i = 0; i < *count; i++)
            *width += glyphs[i].width;
    }
    k_markdown_free(&doc);
    return glyphs;
}

bool _font_has(ALLEGRO_FONT *font, int codepoint)
{
    // Ranges come in pairs of first and last code point, inclusive. Any failure counts as not
    // covered.
    const int n = al_get_font_ranges(font, 0, NULL);
    if (n <= 0)
        return false;
    int *ranges = (int *)malloc(sizeof(int) * 2 * (size_t)n);
    if (!ranges)
        return false;
    al_get_font_ranges(font, n, ranges);
    bool has = false;
    for (int i = 0; i < n && !has; i++)
        has = codepoint >= ranges[2 * i] && codepoint <= ranges[2 * i + 1];
    free(ranges);
    return has;
}

float _walk_entry(const K_MARKDOWN_FONTS *fonts, const K_MARKDOWN_STYLE *style, int mode, K_MARKDOWN_HIT *hit,
                  float x, float y, float width, const char *text, size_t *plain_len)
{
    // hit may be NULL only for measuring.
    Walk w = {fonts, style, mode, hit};
    return _markdown_layout(w, x, y, width, text, plain_len);
}

} // namespace

// Colours derive from text: quotes at 80% and rules at 35% of every channel, alpha included. The
// code background is a faint dark tint when the average of the background's r, g and b exceeds
// 0.5, else a faint grey. Size 16 gives block spacing 7.2, indent 12.8, inset 5.6 and minimum
// column 40.
void k_markdown_style_init(K_MARKDOWN_STYLE *style, ALLEGRO_COLOR text, ALLEGRO_COLOR background, float font_size)
{
    if (!style)
        return;
    if (font_size < 1)
        font_size = K_MARKDOWN_DEFAULT_SIZE;
    memset(style, 0, sizeof(*style));
    style->text_color = text;
    style->heading_color = text;
    style->code_color = text;
    style->link_color = al_map_rgb(120, 170, 245);
    style->quote_color = al_map_rgba_f(text.r * 0.8f, text.g * 0.8f, text.b * 0.8f, text.a * 0.8f);
    style->rule_color = al_map_rgba_f(text.r * 0.35f, text.g * 0.35f, text.b * 0.35f, text.a * 0.35f);
    const float luminance = (background.r + background.g + background.b) / 3;
    style->code_bg_color = luminance > 0.5f ? al_map_rgba_f(0, 0, 0, 0.06f) : al_map_rgba_f(0.1f, 0.1f, 0.1f, 0.1f);
    style->block_spacing = 0.45f * font_size;
    style->indent = 0.8f * font_size;
    style->code_inset = 0.35f * font_size;
    style->min_column_width = 2.5f * font_size;
    style->features = K_MARKDOWN_FEATURE_HEADINGS | K_MARKDOWN_FEATURE_TABLES | K_MARKDOWN_FEATURE_NESTING;
    style->hard_breaks = 0;
}

// The wrapped height at this width, or 0 without a regular font or style.
float k_markdown_measure(const K_MARKDOWN_FONTS *fonts, const K_MARKDOWN_STYLE *style, float width, const char *text)
{
    if (!_usable(fonts, style))
        return 0;
    return _walk_entry(fonts, style, K_MARKDOWN_MODE_MEASURE, NULL, 0, 0, width, text, NULL);
}

float k_markdown_draw(const K_MARKDOWN_FONTS *fonts, const K_MARKDOWN_STYLE *style, float x, float y, float width,
                      const char *text)
{
    // An empty selection from 0 to 0, so nothing is highlighted.
    return k_markdown_draw_selection(fonts, style, x, y, width, text, 0, 0, al_map_rgba(0, 0, 0, 0));
}

float k_markdown_draw_selection(const K_MARKDOWN_FONTS *fonts, const K_MARKDOWN_STYLE *style, float x, float y,
                                float width, const char *text, size_t a, size_t b, ALLEGRO_COLOR selection_color)
{
    if (!_usable(fonts, style))
        return 0;
    K_MARKDOWN_HIT hit;
    memset(&hit, 0, sizeof(hit));
    // a and b may come in either order; the selection is the half-open range between them in
    // plain-text bytes.
    hit.sel_start = a < b ? a : b;
    hit.sel_end = a < b ? b : a;
    hit.sel_color = selection_color;
    return _walk_entry(fonts, style, K_MARKDOWN_MODE_DRAW, &hit, x, y, width, text, NULL);
}

int k_markdown_link_at(const K_MARKDOWN_FONTS *fonts, const K_MARKDOWN_STYLE *style, float x, float y, float width,
                       const char *text, float px, float py, char *buf, size_t size)
{
    if (!_usable(fonts, style))
        return 0;
    K_MARKDOWN_HIT hit;
    memset(&hit, 0, sizeof(hit));
    hit.px = px;
    hit.py = py;
    hit.link_buf = buf;
    hit.link_cap = size;
    // The buffer is emptied first, so it holds no URL when none is found.
    if (buf && size)
        buf[0] = '\0';
    _walk_entry(fonts, style, K_MARKDOWN_MODE_LINK, &hit, x, y, width, text, NULL);
    return hit.link_found;
}

// The plain-text offset nearest a point: 0 above the block or when nothing was laid out, the plain
// length below it, and otherwise the nearest line's pick.
size_t k_markdown_offset_at(const K_MARKDOWN_FONTS *fonts, const K_MARKDOWN_STYLE *style, float x, float y,
                            float width, const char *text, float px, float py)
{
    if (!_usable(fonts, style))
        return 0;
    K_MARKDOWN_HIT hit;
    memset(&hit, 0, sizeof(hit));
    hit.px = px;
    hit.py = py;
    size_t plain_len = 0;
    const float height = _walk_entry(fonts, style, K_MARKDOWN_MODE_OFFSET, &hit, x, y, width, text, &plain_len);
    if (!hit.found || py < y)
        return 0;
    if (py >= y + height)
        return plain_len;
    return hit.result;
}

float k_markdown_line_width(const K_MARKDOWN_FONTS *fonts, const K_MARKDOWN_STYLE *style, const char *text)
{
    if (!_usable(fonts, style))
        return 0;
    size_t count;
    float width;
    // Builds the one-line glyphs only to sum their widths; empty text gives 0.
    free(_single_line(fonts, style, text, &count, &width));
    return width;
}

// Draws the whole document on one line, with runs sharing the regular font's baseline. It returns
// the width drawn, ellipsis included. A max_width of 0 or less never truncates.
float k_markdown_draw_line(const K_MARKDOWN_FONTS *fonts, const K_MARKDOWN_STYLE *style, float x, float y,
                           float max_width, const char *text)
{
    if (!_usable(fonts, style))
        return 0;
    size_t count;
    float total;
    K_MARKDOWN_GLYPH *g = _single_line(fonts, style, text, &count, &total);
    if (!g)
        return 0;
    size_t take = count;
    float drawn = total;
    const char *ellipsis = NULL;
    float ell_w = 0;
    if (max_width > 0 && max_width < total) {
        // U+2026 when the regular font covers it, otherwise three dots.
        ellipsis = _font_has(fonts->regular, 0x2026) ? "\xE2\x80\xA6" : "...";
        ell_w = (float)al_get_text_width(fonts->regular, ellipsis);
        // When even the ellipsis does not fit, nothing is drawn and 0 is returned.
        if (ell_w > max_width) {
            free(g);
            return 0;
        }
        take = 0;
        drawn = 0;
        // Glyphs are kept while they and the ellipsis still fit: max 50 with a 9 pixel ellipsis
        // keeps glyphs up to 41. Trailing breakable spaces are then dropped so the ellipsis
        // follows the text.
        while (take < count && drawn + g[take].width + ell_w <= max_width)
            drawn += g[take++].width;
        while (take > 0 && (g[take - 1].flags & K_MARKDOWN_GLYPH_BREAKABLE))
            drawn -= g[--take].width;
    }
    _draw_runs(style, g, 0, take, x, y, fonts->regular);
    if (ellipsis) {
        al_draw_text(fonts->regular, style->text_color, x + drawn, y, 0, ellipsis);
        drawn += ell_w;
    }
    free(g);
    return drawn;
}
