/* The greedy line breaker, and the word wrap of justified labels built on it: words and gaps become break items,
 * the breaker makes the lines, and drawing, selection, hit testing and height all walk the same layout so that
 * what is drawn is what is selected and hit. */
#include <math.h>
#include <string.h>

#include <allegro5/allegro_primitives.h>

#include "k_gui_wrap.h"

/* ---- the line breaker ---- */

namespace {

/* The breaker's walk; on_line may be NULL. */
int _break_walk(const K_TEXT_BREAK_ITEM *items, int count, double width, K_TEXT_LINE_CB on_line, void *user)
{
    // A null item array or a negative count is walked as no items at all, which still yields one
    // empty line.
    if (!items || count < 0)
        count = 0;
    // s is the first item of the open line, n the number of lines already reported, and b the last
    // soft gap on the open line (-1 when there is none).
    int s = 0, n = 0, b = -1;
    // w is the open line's width, wb its width up to gap b, and wa its width up to and including
    // that gap. That lets a back-break keep only the items after the gap.
    double w = 0, wb = 0, wa = 0;
    /* Reports the line from s to end and starts the next one at next. */
    auto end_line = [&](int end, double line_w, int next) {
        if (on_line)
            on_line(s, end, n, line_w, user);
        n++;
        s = next;
        b = -1;
    };
    int j = 0;
    while (j < count) {
        const K_TEXT_BREAK_ITEM *it = &items[j];
        // A hard break closes the open line even when it is empty. The break item itself belongs
        // to neither line.
        if (it->flags & K_TEXT_BREAK_HARD) {
            end_line(j, w, j + 1);
            w = 0;
            j++;
            continue;
        }
        // The check s < j keeps at least one item on every line, so a single item wider than the
        // limit overflows rather than looping.
        if (w + it->width > width && s < j) {
            if (it->flags & K_TEXT_BREAK_SOFT) {
                /* The gap the line ends at is dropped. */
                end_line(j, w, j + 1);
                w = 0;
                j++;
            } else if (b >= 0 && s < b) {
                /* Back to the last gap: what followed it moves to the new line, and j is examined again. */
                const int gap = b;
                end_line(gap, wb, gap + 1);
                w -= wa;
            } else {
                // No gap to fall back on, so the line ends just before j and j starts the next
                // line.
                end_line(j, w, j);
                w = 0;
            }
            continue;
        }
        if (it->flags & K_TEXT_BREAK_SOFT) {
            b = j;
            wb = w;
        }
        w += it->width;
        if (it->flags & K_TEXT_BREAK_SOFT)
            wa = w;
        j++;
    }
    // The last line is reported only when it holds items. The returned count includes it anyway,
    // so a trailing hard break or an empty list adds a line the callback never sees.
    if (s < count && on_line)
        on_line(s, count, n, w, user);
    return n + 1;
}

// Collects the item on one target line whose left edge is the boundary nearest to x; result stays
// count when that line is never reported.
struct ItemAtWalk {
    const K_TEXT_BREAK_ITEM *items;
    int target;
    double x;
    int result;
};

void _item_at_line(int first, int end, int line, double width, void *user)
{
    (void)width;
    ItemAtWalk *walk = (ItemAtWalk *)user;
    if (line != walk->target)
        return;
    double sum = 0;
    for (int i = first; i < end; i++) {
        const double w = walk->items[i].width;
        // An item is chosen once x lies left of its midpoint. With widths 10 and 20 and x 12, the
        // first item's midpoint at 5 is passed, and the second's at 20 is not, so the second item
        // is the answer.
        if (sum + w / 2 > walk->x) {
            walk->result = i;
            return;
        }
        sum += w;
    }
    walk->result = end;
}

struct SpanWalk {
    const K_TEXT_BREAK_ITEM *items;
    int lo;
    int hi;
    K_TEXT_SPAN_CB on_span;
    void *user;
    int spans;
};

// Turns one line's share of the item range [lo, hi) into a horizontal span measured from the
// line's start.
void _span_line(int first, int end, int line, double width, void *user)
{
    (void)width;
    SpanWalk *walk = (SpanWalk *)user;
    const int lo = first > walk->lo ? first : walk->lo;
    const int hi = end < walk->hi ? end : walk->hi;
    if (lo >= hi)
        return;
    double x0 = 0;
    for (int i = first; i < lo; i++)
        x0 += walk->items[i].width;
    double x1 = x0;
    for (int i = lo; i < hi; i++)
        x1 += walk->items[i].width;
    // Zero-width overlaps, such as hard breaks only, give no span and are not counted.
    if (!(x0 < x1))
        return;
    if (walk->on_span)
        walk->on_span(line, x0, x1, walk->user);
    walk->spans++;
}

} // namespace

int k_text_break_lines(const K_TEXT_BREAK_ITEM *items, int count, double width, K_TEXT_LINE_CB on_line, void *user)
{
    return _break_walk(items, count, width, on_line, user);
}

int k_text_item_at(const K_TEXT_BREAK_ITEM *items, int count, double width, double line_height, double x, double y)
{
    // A point above the text maps to item 0. A point below the last line maps to count.
    if (!items || count <= 0 || y < 0)
        return 0;
    const int lines = _break_walk(items, count, width, NULL, NULL);
    int target = 0;
    if (line_height > 0) {
        const double t = y / line_height;
        if (t >= lines)
            return count;
        target = (int)t;
    }
    // The breaker runs twice: once to count lines, and once to find the item on the target line.
    ItemAtWalk walk = {items, target, x, count};
    _break_walk(items, count, width, _item_at_line, &walk);
    return walk.result;
}

int k_text_selection_spans(const K_TEXT_BREAK_ITEM *items, int count, double width, int first, int end,
                           K_TEXT_SPAN_CB on_span, void *user)
{
    if (!items || count <= 0)
        return 0;
    // The two ends may come in either order, and hi is clipped to the item count. A negative lo is
    // clipped per line by _span_line.
    int lo = first < end ? first : end;
    int hi = first < end ? end : first;
    if (hi > count)
        hi = count;
    if (lo >= hi)
        return 0;
    SpanWalk walk = {items, lo, hi, on_span, user, 0};
    _break_walk(items, count, width, _span_line, &walk);
    return walk.spans;
}

/* ---- UTF-8 and line helpers ---- */

size_t _utf8_char_len_at(const char *text, size_t i, size_t len)
{
    // The sequence length is cut to the bytes left before len, so a truncated sequence at the end
    // is never read past the range.
    const size_t n = (size_t)_utf8_seq_len((unsigned char)text[i]);
    return i + n > len ? len - i : n;
}

// Moves back over UTF-8 continuation bytes so the offset lands on a lead byte. For a two-byte
// character at offsets 4 and 5, offset 5 becomes 4.
size_t _utf8_floor(const char *text, size_t offset)
{
    /* At most three continuation bytes belong to one character; stray ones further back are left alone. */
    for (int back = 0; back < 3 && offset > 0 && ((unsigned char)text[offset] & 0xC0) == 0x80; back++)
        offset--;
    return offset;
}

// Counts line feeds plus one, so NULL and "" give 1 and "a\n" gives 2.
int _text_line_count(const char *text)
{
    if (!text)
        return 1;
    int n = 1;
    for (const char *p = text; *p; p++) {
        if (*p == '\n')
            n++;
    }
    return n;
}

// Copies line number line into buf without its line feed or a trailing CR. It returns the line's
// byte offset in text, or -1 when the text has fewer lines.
int _text_get_line(const char *text, int line, char *buf, size_t size)
{
    if (!text || !buf || size == 0 || line < 0)
        return -1;
    const char *start = text;
    for (int i = 0; i < line; i++) {
        const char *nl = strchr(start, '\n');
        if (!nl)
            return -1;
        start = nl + 1;
    }
    const char *nl = strchr(start, '\n');
    size_t len = nl ? (size_t)(nl - start) : strlen(start);
    if (len > 0 && start[len - 1] == '\r')
        len--;
    // When the line does not fit, it is cut at size - 1 bytes and then moved back to a character
    // start, so buf never ends in half a character.
    if (len >= size)
        len = _utf8_floor(start, size - 1);
    memcpy(buf, start, len);
    buf[len] = '\0';
    return (int)(start - text);
}

/* ---- word wrap ---- */

namespace {

// Only these four bytes separate words; every other byte, multi-byte characters included, is part
// of a word.
bool _is_word_gap(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Reads the breaker's lines back into word indices: line_starts per line and, when para_end is
// given, whether the line ends its paragraph.
struct LineCollect {
    const int *item_word;
    const K_TEXT_BREAK_ITEM *items;
    int item_count;
    int word_count;
    int *line_starts;
    int *para_end;
    int line_cap;
};

void _collect_line(int first, int end, int line, double width, void *user)
{
    (void)width;
    LineCollect *c = (LineCollect *)user;
    if (line >= c->line_cap)
        return;
    // The search runs past the line's end on purpose. An empty line gets the next word's index, so
    // its start equals its successor's and it holds no words. For "a b\n\nc", line_starts become
    // 0, 2, 2, 3.
    int word = c->word_count;
    for (int i = first; i < c->item_count; i++) {
        if (c->item_word[i] >= 0) {
            word = c->item_word[i];
            break;
        }
    }
    c->line_starts[line] = word;
    if (c->para_end) {
        int has_word = 0;
        for (int i = first; i < end; i++) {
            if (c->item_word[i] >= 0) {
                has_word = 1;
                break;
            }
        }
        // A line ends its paragraph at the end of the items, at a hard break, or when it holds no
        // word. A line broken at a dropped soft gap does not, so it is justified.
        const int at_end = end >= c->item_count || (c->items[end].flags & K_TEXT_BREAK_HARD);
        c->para_end[line] = at_end || !has_word;
    }
}

/* One text laid out once: the words and the lines, as every word-wrap routine sees them. */
struct WrapLayout {
    // Byte offset, byte length and pixel width of each word in the text.
    int offsets[K_WRAP_MAX_WORDS];
    int lengths[K_WRAP_MAX_WORDS];
    float widths[K_WRAP_MAX_WORDS];
    // newlines[k] counts the line feeds before word k; the entry after the last word counts the
    // trailing ones.
    int newlines[K_WRAP_MAX_WORDS + 1];
    // One more entry than lines, so line i holds words line_starts[i] up to line_starts[i + 1].
    int line_starts[K_WRAP_MAX_LINES + 1];
    int para_end[K_WRAP_MAX_LINES];
    int words;
    int lines;
    float space_w;
    float line_h;
};

/* 0 when there is nothing to lay out (no font, no text, no words). */
int _wrap_build(WrapLayout *L, const char *text, ALLEGRO_FONT *font, float width)
{
    L->words = 0;
    L->lines = 0;
    // Text of only gaps also yields no words and returns 0 on the next check.
    if (!font || !text || !*text)
        return 0;
    L->words = _wrap_split_words(text, font, L->offsets, L->lengths, L->widths, K_WRAP_MAX_WORDS, L->newlines);
    if (L->words <= 0)
        return 0;
    L->space_w = _kgui_text_width(font, " ");
    L->line_h = (float)al_get_font_line_height(font);
    L->lines = _wrap_layout_lines(L->widths, L->newlines, L->words, L->space_w, width, L->line_starts, L->para_end,
                                  K_WRAP_MAX_LINES);
    return 1;
}

/* One word with no line feed before or after it is drawn on one line, shortened when too wide. */
bool _wrap_single_word(const WrapLayout *L)
{
    // With one word, newlines[1] is the count of trailing line feeds.
    return L->words == 1 && L->newlines[0] == 0 && L->newlines[1] == 0;
}

// Justification: a line of two or more words inside a paragraph spreads its spare room evenly over
// its gaps. For width 100 and words 30, 30 and 20, the gap is (100 - 80) / 2 = 10. An overfull
// line gets gap 0.
float _line_gap(const WrapLayout *L, int line, float width)
{
    const int a = L->line_starts[line], b = L->line_starts[line + 1];
    if (b - a < 2 || L->para_end[line])
        return L->space_w;
    float sum = 0;
    for (int k = a; k < b; k++)
        sum += L->widths[k];
    const float room = width - sum;
    return (room > 0 ? room : 0) / (float)(b - a - 1);
}

/* Lines that fit the height: a line whose bottom would pass the box by more than half a pixel is not drawn. */
int _drawn_lines(const WrapLayout *L, float height)
{
    int n = 0;
    while (n < L->lines && (float)(n + 1) * L->line_h <= height + 0.5f)
        n++;
    return n;
}

/* Width of the first n bytes of the word at text + offset. */
float _word_prefix_width(ALLEGRO_FONT *font, const char *text, int offset, int n)
{
    if (n <= 0)
        return 0;
    char buf[K_WRAP_WORD_MAX + 1];
    _wrap_copy_word(text, offset, n, buf);
    return _kgui_text_width(font, buf);
}

} // namespace

// Writes count + 1 newlines entries, so newlines must have room for capacity + 1. Words past
// capacity are left out.
int _wrap_split_words(const char *text, ALLEGRO_FONT *font, int *offsets, int *lengths, float *widths, int capacity,
                      int *newlines)
{
    if (!font || !text || capacity <= 0)
        return 0;
    int count = 0, nl = 0;
    size_t i = 0;
    while (text[i]) {
        // CR is a gap but not a line feed, so CRLF counts as one line feed.
        if (_is_word_gap(text[i])) {
            if (text[i] == '\n')
                nl++;
            i++;
            continue;
        }
        if (count >= capacity)
            break;
        const size_t start = i;
        while (text[i] && !_is_word_gap(text[i]))
            i++;
        char buf[K_WRAP_WORD_MAX + 1];
        offsets[count] = (int)start;
        lengths[count] = (int)(i - start);
        _wrap_copy_word(text, (int)start, (int)(i - start), buf);
        widths[count] = _kgui_text_width(font, buf);
        newlines[count] = nl;
        nl = 0;
        count++;
    }
    // The line feeds seen after the last kept word.
    newlines[count] = nl;
    return count;
}

// Turns words into break items: a soft gap between words on one line, and one hard break per line
// feed in place of that gap. It returns the lines, capped at line_cap. line_starts needs line_cap
// + 1 entries.
int _wrap_layout_lines(const float *widths, const int *newlines, int word_count, float space_w, float width,
                       int *line_starts, int *para_end, int line_cap)
{
    if (word_count > K_WRAP_MAX_WORDS)
        word_count = K_WRAP_MAX_WORDS;
    if (word_count <= 0 || line_cap <= 0 || !widths || !line_starts)
        return 0;
    K_TEXT_BREAK_ITEM items[K_WRAP_MAX_ITEMS];
    int item_word[K_WRAP_MAX_ITEMS];
    int n = 0;
    for (int j = 0; j <= word_count; j++) {
        int nl = newlines ? newlines[j] : 0;
        /* Every word still to come needs room for itself and the gap before it. */
        const int room = K_WRAP_MAX_ITEMS - n - 2 * (word_count - j);
        // Line feeds past the reserved room are dropped, so every word still gets an item.
        if (nl > room)
            nl = room;
        if (nl < 0)
            nl = 0;
        // Two line feeds give two hard breaks, which leave an empty line between paragraphs;
        // leading line feeds put empty lines at the top.
        if (nl > 0) {
            for (int k = 0; k < nl; k++) {
                items[n] = {0.0, K_TEXT_BREAK_HARD};
                item_word[n++] = -1;
            }
        } else if (j > 0 && j < word_count) {
            items[n] = {(double)space_w, K_TEXT_BREAK_SOFT};
            item_word[n++] = -1;
        }
        if (j < word_count) {
            items[n] = {(double)widths[j], 0};
            item_word[n++] = j;
        }
    }
    if (line_cap > K_WRAP_MAX_LINES)
        line_cap = K_WRAP_MAX_LINES;
    // The prefill makes lines the breaker never reports read as empty paragraph ends, including
    // lines past the cap and a trailing empty line.
    for (int i = 0; i <= line_cap; i++) {
        line_starts[i] = word_count;
        if (para_end && i < line_cap)
            para_end[i] = 1;
    }
    LineCollect collect = {item_word, items, n, word_count, line_starts, para_end, line_cap};
    int lines = k_text_break_lines(items, n, width, _collect_line, &collect);
    if (lines > line_cap)
        lines = line_cap;
    // Sentinel entry that closes the last kept line.
    line_starts[lines] = word_count;
    return lines;
}

char *_wrap_copy_word(const char *text, int offset, int length, char *buf)
{
    // A negative length copies nothing. buf must hold K_WRAP_WORD_MAX + 1 bytes, and the return
    // points at the terminator.
    size_t n = length > 0 ? (size_t)length : 0;
    if (n > K_WRAP_WORD_MAX) {
        /* text[offset + n] is the first byte left out: a continuation byte there means its character started
         * inside the copy, so that character is dropped whole. */
        n = K_WRAP_WORD_MAX;
        n = _utf8_floor(text + offset, n);
    }
    if (n)
        memcpy(buf, text + offset, n);
    buf[n] = '\0';
    return buf + n;
}

void _draw_wrapped_justified(ALLEGRO_FONT *font, ALLEGRO_COLOR color, float x, float y, float width, float height,
                             const char *text)
{
    WrapLayout L;
    if (!_wrap_build(&L, text, font, width))
        return;
    char buf[K_WRAP_WORD_MAX + 1];
    // A lone word is shortened with an ellipsis to the width on the first line, regardless of
    // height.
    if (_wrap_single_word(&L)) {
        _wrap_copy_word(text, L.offsets[0], L.lengths[0], buf);
        _draw_text_ellipsis(font, color, x, y, width, buf);
        return;
    }
    const int drawn = _drawn_lines(&L, height);
    for (int i = 0; i < drawn; i++) {
        const int a = L.line_starts[i], b = L.line_starts[i + 1];
        const float ly = y + (float)i * L.line_h;
        // A single-word line is not justified and is shortened to the width instead.
        if (b - a == 1) {
            _wrap_copy_word(text, L.offsets[a], L.lengths[a], buf);
            _draw_text_ellipsis(font, color, x, ly, width, buf);
            continue;
        }
        const float gap = _line_gap(&L, i, width);
        float wx = x;
        for (int k = a; k < b; k++) {
            _wrap_copy_word(text, L.offsets[k], L.lengths[k], buf);
            _draw_text(font, color, wx, ly, 0, buf);
            // Each word's x is the sum of earlier widths plus one justified gap per word, the same
            // walk that selection and hit testing repeat.
            wx += L.widths[k] + gap;
        }
    }
}

void _draw_wrap_selection(ALLEGRO_FONT *font, float x, float y, float width, float height, const char *text,
                          int anchor, int end, ALLEGRO_COLOR color)
{
    if (!font || !text || !*text || anchor == end)
        return;
    const int len = (int)strlen(text);
    int lo = anchor < end ? anchor : end;
    int hi = anchor < end ? end : anchor;
    // Offsets are byte offsets into text, clamped into [0, len] after ordering the two ends.
    if (lo > len)
        lo = len;
    if (hi > len)
        hi = len;
    if (lo < 0)
        lo = 0;
    if (lo >= hi)
        return;
    WrapLayout L;
    if (!_wrap_build(&L, text, font, width))
        return;
    // A lone word is drawn on one line whatever the height, so its selection covers one line too.
    const int drawn = _wrap_single_word(&L) ? 1 : _drawn_lines(&L, height);
    for (int i = 0; i < drawn; i++) {
        const int a = L.line_starts[i], b = L.line_starts[i + 1];
        const float ly = y + (float)i * L.line_h;
        const float gap = _line_gap(&L, i, width);
        float wx = x;
        for (int k = a; k < b; k++) {
            const int ws = L.offsets[k], we = ws + L.lengths[k];
            if (ws < hi && we > lo) {
                // Partial words are measured by their byte prefixes. Selecting bytes 2 to 4 of a
                // word shades from the width of its first 2 bytes to the width of its first 4.
                const float x0 = lo > ws ? _word_prefix_width(font, text, ws, lo - ws) : 0;
                const float x1 = hi < we ? _word_prefix_width(font, text, ws, hi - ws) : L.widths[k];
                if (x1 > x0)
                    _fill_rect(wx + x0, ly, wx + x1, ly + L.line_h, color);
            }
            // The justified gap after a word is shaded when the selection runs from before the
            // next word to past this word's end.
            if (k + 1 < b && lo < L.offsets[k + 1] && we < hi)
                _fill_rect(wx + L.widths[k], ly, wx + L.widths[k] + gap, ly + L.line_h, color);
            wx += L.widths[k] + gap;
        }
    }
}

// Maps a point to a byte offset in text. It returns -1 for no font or empty text, and len when no
// words or no line is under the point.
int _wrap_offset_at(const char *text, ALLEGRO_FONT *font, float width, float x, float y, float scroll, float px,
                    float py)
{
    if (!font || !text || !*text)
        return -1;
    const int len = (int)strlen(text);
    WrapLayout L;
    if (!_wrap_build(&L, text, font, width) || L.line_h <= 0)
        return len;
    const float top = y - scroll;
    if (py < top)
        return len;
    const int line = (int)floorf((py - top) / L.line_h);
    if (line >= L.lines)
        return len;
    const int a = L.line_starts[line], b = L.line_starts[line + 1];
    // An empty line maps to the start of the next word, or len when no word follows.
    if (a >= b)
        return a < L.words ? L.offsets[a] : len;
    const float rel = px - x;
    // Left of the text column the caret goes to the line's first word.
    if (rel < 0)
        return L.offsets[a];
    const float gap = _line_gap(&L, line, width);
    float wx = 0;
    for (int k = a; k < b; k++) {
        const int ws = L.offsets[k], wl = L.lengths[k];
        // Worked case for the loop below: for a word "ab" with both characters 8 wide and target
        // 9, boundary 0 is 9 away, boundary 1 is 1 away and boundary 2 is 7 away, so the result is
        // ws + 1.
        if (rel >= wx && rel < wx + L.widths[k]) {
            /* Nearest character boundary, by the characters' own widths; a tie keeps the earlier one. */
            const float target = rel - wx;
            int best = 0;
            float best_d = target;
            float sum = 0;
            char ch[5];
            for (int i = 0; i < wl;) {
                const int n = (int)_utf8_char_len_at(text + ws, (size_t)i, (size_t)wl);
                memcpy(ch, text + ws + i, (size_t)n);
                ch[n] = '\0';
                sum += _kgui_text_width(font, ch);
                i += n;
                const float d = fabsf(sum - target);
                if (d < best_d) {
                    best_d = d;
                    best = i;
                }
            }
            return ws + best;
        }
        const float gap_end = wx + L.widths[k] + gap;
        if (k + 1 < b && rel >= wx + L.widths[k] && rel < gap_end)
            return rel < wx + L.widths[k] + gap / 2 ? ws + wl : L.offsets[k + 1];
        wx = gap_end;
    }
    // Past the last word, the caret goes to the end of the line's last word.
    return L.offsets[b - 1] + L.lengths[b - 1];
}

float _wrap_text_height(const char *text, ALLEGRO_FONT *font, float width)
{
    WrapLayout L;
    if (!_wrap_build(&L, text, font, width))
        return 0;
    if (_wrap_single_word(&L))
        return L.line_h;
    // Every laid-out line counts, including empty ones from line feeds, even when a box would draw
    // fewer.
    return (float)L.lines * L.line_h;
}

// The label's width inside its padding on both sides. It is never less than 1, so a padding of 12
// on a widget 20 wide gives 1 rather than -4.
float _label_inner_width(const K_GUI_WIDGET *widget, const K_GUI_STYLE *style)
{
    if (!widget || !style)
        return 1;
    const float w = widget->w - 2 * style->label_padding;
    return w > 1 ? w : 1;
}
