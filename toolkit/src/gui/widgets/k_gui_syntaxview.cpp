/* The syntax view: a read-only, non-wrapping text with per-line colouring. Large bodies stay cheap: only the rows
 * shown are scanned, a row stops once its pen passes the right edge, a line's end is found without reading a long
 * line again, and the line statistics and the widest line are found a step per frame, then kept until the text or
 * the font changes. */
#include <allegro5/allegro_primitives.h>

#include <limits.h>
#include <stdint.h>
#include <string.h>

#include <chrono>
#include <new>
#include <vector>

#include "k_common.h"
#include "k_gui_syntax.h"

namespace {

constexpr size_t K_GUI_SYNTAX_PIECE = 511;
constexpr float K_GUI_SYNTAX_NO_FONT_LINE_H = 16;

/* Advances and pair kerning of the ASCII bytes of one font, so that long ASCII runs are measured without asking
 * the font glyph by glyph; a piece measured from the table gives exactly what the font reports for it. Fonts
 * whose measures do not add up this way are marked and always measured by the font. */
struct AsciiMetrics {
    ALLEGRO_FONT *font;
    int probe;
    int exact;
    /* no pair of ASCII bytes kerns: a run's width is the sum of its advances */
    int no_kern;
    /* the widest ASCII advance plus the largest kerning, a bound per byte for skipping short lines */
    int max_step;
    short advance[128];
    short kern[128][128];
};

constexpr int K_GUI_SYNTAX_METRIC_SLOTS = 4;
AsciiMetrics metric_slots[K_GUI_SYNTAX_METRIC_SLOTS];
int metric_next;

/* Measured afresh on every lookup: a slot whose font was destroyed and whose address was reused by another font
 * is rebuilt instead of trusted. */
int _metrics_probe(ALLEGRO_FONT *font)
{
    return al_get_text_width(font, "Hxg0") * 1024 + al_get_font_line_height(font);
}

const AsciiMetrics *_ascii_metrics(ALLEGRO_FONT *font)
{
    if (!font)
        return NULL;
    const int probe = _metrics_probe(font);
    for (AsciiMetrics &m : metric_slots)
        if (m.font == font && m.probe == probe)
            return &m;
    AsciiMetrics &m = metric_slots[metric_next];
    metric_next = (metric_next + 1) % K_GUI_SYNTAX_METRIC_SLOTS;
    m.font = font;
    m.probe = probe;
    char one[2] = {0, 0}, two[3] = {0, 0, 0};
    for (int c = 1; c < 128; c++) {
        one[0] = (char)c;
        m.advance[c] = (short)al_get_text_width(font, one);
    }
    for (int a = 1; a < 128; a++)
        for (int b = 1; b < 128; b++) {
            two[0] = (char)a;
            two[1] = (char)b;
            m.kern[a][b] = (short)(al_get_text_width(font, two) - m.advance[a] - m.advance[b]);
        }
    m.no_kern = 1;
    m.max_step = 0;
    int max_kern = 0;
    for (int a = 1; a < 128; a++) {
        if (m.advance[a] > m.max_step)
            m.max_step = m.advance[a];
        for (int b = 1; b < 128; b++) {
            if (m.kern[a][b])
                m.no_kern = 0;
            if (m.kern[a][b] > max_kern)
                max_kern = m.kern[a][b];
        }
    }
    m.max_step += max_kern;
    char sample[100];
    int want = 0, n = 0;
    for (int c = 126; c >= 32; c--) {
        sample[n] = (char)c;
        want += m.advance[c] + (n ? m.kern[(unsigned char)sample[n - 1]][c] : 0);
        n++;
    }
    sample[n] = '\0';
    m.exact = al_get_text_width(font, sample) == want;
    return &m;
}

/* Width of one piece (at most 511 bytes). */
float _piece_width(ALLEGRO_FONT *font, const AsciiMetrics *m, const char *s, size_t n)
{
    if (!font || n == 0)
        return 0;
    if (m && m->exact && m->no_kern) {
        int w = 0;
        size_t i = 0;
        for (; i < n; i++) {
            const unsigned char c = (unsigned char)s[i];
            if (c < 0x20 || c >= 127)
                break;
            w += m->advance[c];
        }
        if (i == n)
            return (float)w;
    } else if (m && m->exact) {
        int w = 0;
        unsigned char prev = 0;
        size_t i = 0;
        for (; i < n; i++) {
            const unsigned char c = (unsigned char)s[i];
            if (c < 0x20 || c >= 127)
                break;
            w += m->advance[c] + (prev ? m->kern[prev][c] : 0);
            prev = c;
        }
        if (i == n)
            return (float)w;
    }
    char buf[K_GUI_SYNTAX_PIECE + 1];
    memcpy(buf, s, n);
    buf[n] = '\0';
    return _kgui_row_text_width(font, buf);
}

float _width_limited(ALLEGRO_FONT *font, const AsciiMetrics *m, const char *s, size_t n, float limit)
{
    float sum = 0;
    while (n > 0 && font) {
        const size_t p = _syntax_piece_len(s, n);
        sum += _piece_width(font, m, s, p);
        if (limit > 0 && sum > limit)
            break;
        s += p;
        n -= p;
    }
    return sum;
}

K_GUI_SYNTAXVIEW_DATA *_syntaxview_data(K_GUI_CTX *ctx, int id, K_GUI_WIDGET **widget = NULL)
{
    K_GUI_WIDGET *w = ctx ? k_gui_get_widget(ctx, id) : NULL;
    if (!w || w->kind != K_GUI_KIND_SYNTAXVIEW || !w->data)
        return NULL;
    if (widget)
        *widget = w;
    return (K_GUI_SYNTAXVIEW_DATA *)w->data;
}

/* ---- what is known of the text ----
 * The line statistics, every K_GUI_SYNTAX_INDEX_STEP-th line's start, the long lines and the widest line come from
 * one pass over the text that runs in steps: a frame advances it by at most a step's bytes and time, so that a
 * body of tens of megabytes is taken in over a few frames instead of holding one, and what was read so far is
 * drawn meanwhile. A text that fits one step is read whole at its first use. Kept beside the records (whose layout
 * the core shares); an entry is trusted only for the text it was made of and is dropped by set_text and when the
 * widget is freed. */
constexpr int K_GUI_SYNTAX_INDEX_STEP = 1024;
/* Lines at least this long are listed with their length, so that finding a line's end never reads more than this
 * many bytes; measured lines this long also keep the pen position of every K_GUI_SYNTAX_CHUNK-th byte, so that a
 * frame scrolled sideways starts near its first visible byte instead of measuring (and scanning) from the line's
 * start. The pen positions are kept only for all-ASCII lines measured from a font's table that adds up exactly
 * (no kerning), where the width of any prefix is the sum of its bytes' advances and the pen lands on the same
 * pixels wherever a run was cut. */
constexpr size_t K_GUI_SYNTAX_LONG_LINE = 16384;
constexpr size_t K_GUI_SYNTAX_CHUNK = 4096;
/* A step: this many bytes, or this long, whichever comes first. Measuring through the font costs this many times
 * a byte read from the ASCII table. */
constexpr size_t K_GUI_SYNTAX_STEP_BYTES = (size_t)4 << 20;
constexpr double K_GUI_SYNTAX_STEP_SECONDS = 0.008;
constexpr size_t K_GUI_SYNTAX_FONT_COST = 8;
size_t step_bytes = K_GUI_SYNTAX_STEP_BYTES;
/* bytes read looking for line ends, for the tests */
size_t line_bytes_read;

struct LongLine {
    size_t start;
    size_t len;
    /* pen x (from the line's left edge) at byte k * K_GUI_SYNTAX_CHUNK */
    std::vector<double> chunk_x;
    /* JSON: opening quotes of strings, at least a chunk apart, found up to quotes_scanned; scanning restarts there
     * outside any string (quotes_open: an unclosed string runs to the end of the line) */
    std::vector<size_t> quotes;
    size_t quotes_scanned;
    int quotes_open;
};

/* A line of at least K_GUI_SYNTAX_LONG_LINE bytes up to its line feed (carriage return included). */
struct LineSpan {
    size_t start;
    size_t len;
};

struct TextScan {
    const K_GUI_SYNTAXVIEW_DATA *view;
    const char *text;
    size_t length;
    /* a pass is under way: it counts lines when stats, measures them with font when width */
    int active;
    int stats;
    int width;
    ALLEGRO_FONT *font;
    float padding;
    /* the next byte the pass reads, length + 1 past the last line; the line it is in, and the high bits of that
     * line's bytes read so far */
    size_t pos;
    size_t line_start;
    unsigned char high;
    /* a line whose measuring did not end within its step */
    int measuring;
    size_t meas_start;
    size_t meas_len;
    size_t meas_at;
    int meas_table;
    double meas_x;
    float meas_xf;
    int meas_long;
    LongLine meas_line;
    /* statistics: final once the pass that counts them ends, else what was found so far */
    int count;
    int head;
    std::vector<size_t> starts;
    std::vector<LineSpan> spans;
    /* the widest line measured with font, and its long lines by start */
    float widest;
    std::vector<LongLine> longs;
};

std::vector<TextScan *> text_scans;

TextScan *_scan_entry(const K_GUI_SYNTAXVIEW_DATA *view)
{
    for (TextScan *s : text_scans)
        if (s->view == view)
            return s;
    return NULL;
}

/* The entry made of the view's current text, or NULL. */
TextScan *_scan_of(const K_GUI_SYNTAXVIEW_DATA *view)
{
    TextScan *s = _scan_entry(view);
    return s && s->text == view->text && s->length == view->length ? s : NULL;
}

void _scan_drop(const K_GUI_SYNTAXVIEW_DATA *view)
{
    for (size_t i = 0; i < text_scans.size(); i++)
        if (text_scans[i]->view == view) {
            delete text_scans[i];
            text_scans.erase(text_scans.begin() + (long)i);
            return;
        }
}

/* Bytes of the text whose lines are known: all of it, or up to where a counting pass has read. */
size_t _known_end(const K_GUI_SYNTAXVIEW_DATA *view, const TextScan *s)
{
    if (s && s->active && s->stats)
        return s->pos < view->length ? s->pos : view->length;
    return view->length;
}

/* Where the line starting at `start` ends: its line feed, or the end of what is known. Reads at most
 * K_GUI_SYNTAX_LONG_LINE bytes once the text's long lines are listed. */
size_t _line_end(const K_GUI_SYNTAXVIEW_DATA *view, size_t start)
{
    const TextScan *s = _scan_of(view);
    const size_t known = _known_end(view, s);
    if (start >= known)
        return start > view->length ? view->length : start;
    const size_t rest = known - start, n = rest < K_GUI_SYNTAX_LONG_LINE ? rest : K_GUI_SYNTAX_LONG_LINE;
    line_bytes_read += n;
    const char *lf = (const char *)memchr(view->text + start, '\n', n);
    if (lf)
        return (size_t)(lf - view->text);
    if (n == rest)
        return known;
    if (s && (s->active ? s->stats : view->lines_valid)) {
        size_t lo = 0, hi = s->spans.size();
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (s->spans[mid].start < start)
                lo = mid + 1;
            else
                hi = mid;
        }
        /* not listed: the line the pass is still reading */
        return lo < s->spans.size() && s->spans[lo].start == start ? start + s->spans[lo].len : known;
    }
    line_bytes_read += rest - n;
    lf = (const char *)memchr(view->text + start + n, '\n', rest - n);
    return lf ? (size_t)(lf - view->text) : known;
}

/* Visible length of the line starting at `start`: up to the line feed or the end, without a carriage return
 * just before either. *next is the start of the following line (length + 1 past the end). */
size_t _line_at(const K_GUI_SYNTAXVIEW_DATA *view, size_t start, size_t *next)
{
    const size_t end = _line_end(view, start);
    size_t len = end > start ? end - start : 0;
    if (next)
        *next = start + len + 1;
    if (len > 0 && view->text[start + len - 1] == '\r')
        len--;
    return len;
}

/* Byte offset where line `index` starts, or `length` when the text has fewer (known) lines. */
size_t _line_start(const K_GUI_SYNTAXVIEW_DATA *view, int index)
{
    size_t pos = 0;
    int i = 0;
    const TextScan *s = index >= K_GUI_SYNTAX_INDEX_STEP ? _scan_of(view) : NULL;
    if (s && !s->starts.empty()) {
        size_t k = (size_t)(index / K_GUI_SYNTAX_INDEX_STEP);
        if (k >= s->starts.size())
            k = s->starts.size() - 1;
        pos = s->starts[k];
        i = (int)k * K_GUI_SYNTAX_INDEX_STEP;
    }
    const size_t known = _known_end(view, s ? s : _scan_of(view));
    for (; i < index; i++) {
        const size_t end = _line_end(view, pos);
        if (end >= known)
            return view->length;
        pos = end + 1;
    }
    return pos;
}

/* The long line starting at `start` of the view's current text measured with `font`, or NULL. */
LongLine *_long_line(const K_GUI_SYNTAXVIEW_DATA *view, ALLEGRO_FONT *font, size_t start)
{
    TextScan *s = _scan_of(view);
    if (!s || s->font != font || s->longs.empty())
        return NULL;
    size_t lo = 0, hi = s->longs.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (s->longs[mid].start < start)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < s->longs.size() && s->longs[lo].start == start ? &s->longs[lo] : NULL;
}

/* Width of an ASCII run from the font's advances alone (the font's table adds up without kerning). */
double _ascii_sum(const AsciiMetrics *m, const char *s, size_t n)
{
    int64_t a = 0, b = 0, c = 0, d = 0;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        a += m->advance[(unsigned char)s[i] & 0x7F];
        b += m->advance[(unsigned char)s[i + 1] & 0x7F];
        c += m->advance[(unsigned char)s[i + 2] & 0x7F];
        d += m->advance[(unsigned char)s[i + 3] & 0x7F];
    }
    for (; i < n; i++)
        a += m->advance[(unsigned char)s[i] & 0x7F];
    return (double)(a + b + c + d);
}

/* The bytes' bits or-ed together: non-zero high bit when any byte is not ASCII. */
unsigned char _or_bytes(const char *s, size_t n)
{
    uint64_t acc = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        memcpy(&w, s + i, sizeof(w));
        acc |= w;
    }
    unsigned char out = 0;
    for (int k = 0; k < 8; k++)
        out |= (unsigned char)(acc >> (8 * k));
    for (; i < n; i++)
        out |= (unsigned char)s[i];
    return out;
}

void _scan_start(TextScan *s, int stats, int width, ALLEGRO_FONT *font, float padding)
{
    s->active = 1;
    s->stats = stats;
    s->width = width;
    if (width) {
        s->font = font;
        s->padding = padding;
        s->widest = 0;
        s->longs.clear();
    }
    s->pos = 0;
    s->line_start = 0;
    s->high = 0;
    s->measuring = 0;
    if (stats) {
        s->count = 0;
        s->head = -1;
        s->starts.clear();
        s->spans.clear();
    }
}

/* A line the pass has read whole: counted, and set up for measuring unless it cannot be the widest. */
void _scan_line_done(TextScan *s, const AsciiMetrics *m, size_t start, size_t raw_len, int high)
{
    size_t len = raw_len;
    if (len > 0 && s->text[start + len - 1] == '\r')
        len--;
    if (s->stats) {
        if (s->count % K_GUI_SYNTAX_INDEX_STEP == 0)
            s->starts.push_back(start);
        if (raw_len >= K_GUI_SYNTAX_LONG_LINE)
            s->spans.push_back(LineSpan{start, raw_len});
        /* a lone carriage return reads as empty here */
        if (s->head < 0 && len == 0)
            s->head = s->count;
        s->count++;
    }
    if (!s->width)
        return;
    /* A line of n bytes is at most n widest ASCII steps wide when it is all ASCII; bytes of longer UTF-8
     * sequences may draw wider glyphs, so a line holding any is always measured. */
    const float step = m && m->exact ? (float)m->max_step : 0;
    if (step > 0 && !high && (float)len * step <= s->widest)
        return;
    s->measuring = 1;
    s->meas_start = start;
    s->meas_len = len;
    s->meas_at = 0;
    s->meas_x = 0;
    s->meas_xf = 0;
    s->meas_table = m && m->exact && m->no_kern && !high;
    s->meas_long = s->meas_table && len >= K_GUI_SYNTAX_LONG_LINE;
    if (s->meas_long) {
        s->meas_line = LongLine{start, len, {}, {}, 0, 0};
        s->meas_line.chunk_x.reserve(len / K_GUI_SYNTAX_CHUNK + 1);
    }
}

/* Measures the line being measured further, by at most about `allowance` bytes' cost; the cost spent. */
size_t _scan_measure(TextScan *s, const AsciiMetrics *m, size_t allowance)
{
    const char *line = s->text + s->meas_start;
    size_t spent = 0;
    float w;
    if (s->meas_table) {
        /* whole chunks from the line's start, so that every chunk's pen position is kept */
        while (s->meas_at < s->meas_len && spent < allowance) {
            const size_t rest = s->meas_len - s->meas_at, n = rest < K_GUI_SYNTAX_CHUNK ? rest : K_GUI_SYNTAX_CHUNK;
            if (s->meas_long)
                s->meas_line.chunk_x.push_back(s->meas_x);
            s->meas_x += _ascii_sum(m, line + s->meas_at, n);
            s->meas_at += n;
            spent += n;
        }
        w = (float)s->meas_x;
    } else {
        /* piece by piece from the line's start, as _width_limited adds them up */
        while (s->meas_at < s->meas_len && spent < allowance) {
            const size_t p = _syntax_piece_len(line + s->meas_at, s->meas_len - s->meas_at);
            s->meas_xf += _piece_width(s->font, m, line + s->meas_at, p);
            s->meas_at += p;
            spent += p * K_GUI_SYNTAX_FONT_COST;
        }
        w = s->meas_xf;
    }
    if (s->meas_at < s->meas_len)
        return spent;
    s->measuring = 0;
    if (w > s->widest)
        s->widest = w;
    if (s->meas_long)
        s->longs.push_back(std::move(s->meas_line));
    return spent;
}

/* What the pass found so far into the record; the pass's end makes it final. */
void _scan_publish(K_GUI_SYNTAXVIEW_DATA *view, TextScan *s)
{
    const int done = !s->active;
    if (s->stats) {
        view->line_count = s->count + (!done && s->pos > s->line_start ? 1 : 0);
        view->head_lines = s->head < 0 ? INT_MAX : s->head;
        view->lines_valid = done;
    }
    if (s->width) {
        view->content_width = s->widest > 0 ? s->widest + 2 * s->padding : 0;
        view->width_font = s->font;
        view->width_valid = done;
    }
    if (done)
        s->stats = s->width = 0;
}

enum ScanMode {
    /* read the whole text only when it fits one step */
    SCAN_IF_SMALL,
    /* one step */
    SCAN_STEP,
    /* to the end */
    SCAN_ALL,
};

/* Advances the pass over the view's text; starts one when the text, or the font the width is measured with,
 * changed. The text's lines are counted at most once; another font measures them again. */
void _syntaxview_refresh(K_GUI_SYNTAXVIEW_DATA *view, ALLEGRO_FONT *font, float padding, ScanMode mode)
{
    const bool want_width = !(view->width_valid && view->width_font == font);
    if (!view->text || !view->length || (!font && want_width)) {
        /* nothing to read, or no font, which measures every line 0 wide */
        if (!view->text || !view->length) {
            _scan_drop(view);
            view->line_count = 0;
            view->head_lines = INT_MAX;
            view->lines_valid = 1;
        }
        if (want_width) {
            if (TextScan *s = _scan_of(view))
                if (s->active && s->width) {
                    s->width = 0;
                    s->font = NULL;
                    s->longs.clear();
                    if (!s->stats)
                        s->active = 0;
                }
            view->content_width = 0;
            view->width_font = font;
            view->width_valid = 1;
        }
        if (!view->text || !view->length || view->lines_valid)
            return;
    }
    TextScan *s = _scan_entry(view);
    if (s && (s->text != view->text || s->length != view->length)) {
        _scan_drop(view);
        s = NULL;
    }
    if (!s) {
        if (view->lines_valid && !(font && want_width))
            return;
        s = new (std::nothrow) TextScan();
        if (!s)
            return;
        s->view = view;
        s->text = view->text;
        s->length = view->length;
        text_scans.push_back(s);
        _scan_start(s, !view->lines_valid, font && want_width, font, padding);
    } else if (font && want_width && (!s->active || !s->width || s->font != font)) {
        /* another font: lines already counted are only measured again */
        _scan_start(s, !view->lines_valid, 1, font, padding);
    } else if (!s->active && view->lines_valid) {
        return;
    } else if (!s->active) {
        _scan_start(s, 1, 0, NULL, padding);
    }
    if (mode == SCAN_IF_SMALL && s->length > step_bytes)
        return _scan_publish(view, s);

    const AsciiMetrics *m = s->width ? _ascii_metrics(s->font) : NULL;
    const size_t budget = mode == SCAN_STEP ? step_bytes : SIZE_MAX;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(K_GUI_SYNTAX_STEP_SECONDS);
    size_t spent = 0, checked = 0;
    while (spent < budget) {
        if (s->measuring) {
            spent += _scan_measure(s, m, budget - spent);
        } else if (s->pos > s->length) {
            s->active = 0;
            break;
        } else {
            /* the next line feed within what the step may still read */
            const size_t room = budget - spent, end = s->length - s->pos < room ? s->length : s->pos + room;
            const char *lf = (const char *)memchr(s->text + s->pos, '\n', end - s->pos);
            const size_t stop = lf ? (size_t)(lf - s->text) : end;
            s->high |= _or_bytes(s->text + s->pos, stop - s->pos);
            spent += stop - s->pos + 1;
            if (lf || end == s->length) {
                _scan_line_done(s, m, s->line_start, stop - s->line_start, (s->high & 0x80) != 0);
                s->pos = stop + 1;
                s->line_start = s->pos;
                s->high = 0;
            } else {
                s->pos = stop;
            }
        }
        /* the clock is read about every step / 16 bytes */
        if (mode == SCAN_STEP && spent - checked >= step_bytes / 16) {
            checked = spent;
            if (std::chrono::steady_clock::now() >= deadline)
                break;
        }
    }
    if (!s->measuring && s->pos > s->length)
        s->active = 0;
    _scan_publish(view, s);
}
/* Pen x (from the line's left edge) at byte `at` of a long line. */
double _long_x(const LongLine *ll, const AsciiMetrics *m, const char *line, size_t at)
{
    size_t k = at / K_GUI_SYNTAX_CHUNK;
    if (k >= ll->chunk_x.size())
        k = ll->chunk_x.size() - 1;
    return ll->chunk_x[k] + _ascii_sum(m, line + k * K_GUI_SYNTAX_CHUNK, at - k * K_GUI_SYNTAX_CHUNK);
}

/* JSON: the last opening quote of a string at or before `at` that the line's scan would start a token with, or
 * 0 (the line's start). The quotes are found once, a scan outside and inside strings as the tokenizer does it. */
size_t _json_restart(LongLine *ll, const char *line, size_t at)
{
    size_t i = ll->quotes_scanned;
    while (i < at && !ll->quotes_open) {
        const char *q = (const char *)memchr(line + i, '"', ll->len - i);
        if (!q) {
            i = ll->len;
            break;
        }
        const size_t open = (size_t)(q - line);
        if (ll->quotes.empty() ? open >= K_GUI_SYNTAX_CHUNK : open - ll->quotes.back() >= K_GUI_SYNTAX_CHUNK)
            ll->quotes.push_back(open);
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
    ll->quotes_scanned = i > ll->quotes_scanned ? i : ll->quotes_scanned;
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
    float h = (font ? (float)al_get_font_line_height(font) : K_GUI_SYNTAX_NO_FONT_LINE_H) + 2;
    return h < 1 ? 1 : h;
}

void _syntaxview_geometry_of(const K_GUI_WIDGET *widget, K_GUI_SYNTAXVIEW_DATA *view, ALLEGRO_FONT *font,
                             const K_GUI_STYLE *style, float *content_w, float *view_w, int *need_hbar,
                             int *visible_rows, ScanMode mode = SCAN_IF_SMALL)
{
    _syntaxview_refresh(view, font, style->textarea_padding, mode);
    const float row_h = _row_height(font), pad = style->textarea_padding, sb = style->scrollbar_size;
    int rows = (int)((widget->h - 2 * pad) / row_h);
    if (rows < 1)
        rows = 1;
    const int need_v = view->line_count > rows;
    float vw = widget->w - (need_v ? sb : 0);
    int need_h = view->content_width > vw + 1;
    if (need_h) {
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
    _syntaxview_geometry_of(widget, view, font ? font : widget->font, style, content_w, view_w, need_hbar,
                            visible_rows);
}

void _clamp_x(K_GUI_SYNTAXVIEW_DATA *view, float content_w, float view_w)
{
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
    float fr = (py - sy - padding) / _row_height(font);
    const int row = fr > 0 ? (int)fr : 0;
    const size_t start = _line_start(view, view->scroll_line + row);
    if (start >= view->length)
        return (int)view->length;
    const size_t len = _line_at(view, start, NULL);
    const char *line = view->text + start;
    const float target = view->scroll_x + px - (sx + padding);
    if (target <= 0)
        return (int)start;
    const AsciiMetrics *m = _ascii_metrics(font);
    size_t pos = 0;
    float acc = 0;
    /* a long line starts the walk at the chunk holding the point */
    if (const LongLine *ll = _long_line(view, font, start)) {
        size_t k = 0;
        while (k + 1 < ll->chunk_x.size() && ll->chunk_x[k + 1] < target)
            k++;
        pos = k * K_GUI_SYNTAX_CHUNK;
        acc = (float)ll->chunk_x[k];
    }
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
            if (step < 1 || k + step > p)
                step = 1;
            k += step;
            const float kw = _piece_width(font, m, line + pos, k);
            if (acc + kw >= target) {
                const float d_before = target - (acc + before_w), d_after = acc + kw - target;
                return (int)(start + pos + (d_after <= d_before ? k : before));
            }
            before = k;
            before_w = kw;
        }
        acc += w;
        pos += p;
    }
    return (int)(start + len);
}

void _syntaxview_release_selection(K_GUI_CTX *ctx)
{
    if (!ctx)
        return;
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
    float x;
    float y;
    float band_left;
    float band_right;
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
    char buf[K_GUI_SYNTAX_PIECE + 1];
    while (n > 0 && !pen->stop) {
        const size_t p = _syntax_piece_len(s, n);
        const float w = _piece_width(pen->font, pen->metrics, s, p);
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
    const bool plain = language != K_GUI_SYNTAX_HTTP && language != K_GUI_SYNTAX_JSON &&
                       language != K_GUI_SYNTAX_XML && language != K_GUI_SYNTAX_YAML && language != K_GUI_SYNTAX_JS;
    if (!plain && language != K_GUI_SYNTAX_JSON)
        return 0;
    const char *line = view->text + ll->start;
    /* the chunk holding the band's left edge */
    const double want = pen->band_left - line_left;
    size_t k = 0;
    while (k + 1 < ll->chunk_x.size() && ll->chunk_x[k + 1] <= want)
        k++;
    size_t at = k * K_GUI_SYNTAX_CHUNK;
    if (language == K_GUI_SYNTAX_JSON)
        at = _json_restart(ll, line, at);
    pen->x = (float)(line_left + _long_x(ll, pen->metrics, line, at));
    if (language == K_GUI_SYNTAX_JSON) {
        _syntax_scan_line(language, line + at, ll->len - at, line_index, 0, _draw_sink, pen);
    } else {
        /* the whole line is one run of the class its first bytes give */
        int cls = K_GUI_TOKEN_PLAIN;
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
    _syntaxview_geometry_of(widget, view, f, style, &content_w, &view_w, &need_h, &rows, SCAN_STEP);
    _clamp_x(view, content_w, view_w);
    const float text_left = x0 + pad - view->scroll_x;

    _fill_rect(x0, y0, x0 + widget->w, y0 + widget->h, theme->bg_normal);
    _outline_rect(x0, y0, x0 + widget->w, y0 + widget->h, theme->border_normal,
                      _stroke_width(theme->border_thickness));
    int max_first = view->line_count - rows;
    if (view->scroll_line > max_first)
        view->scroll_line = max_first;
    if (view->scroll_line < 0)
        view->scroll_line = 0;
    if (!view->text || !f) {
        memset(&widget->vscroll, 0, sizeof(widget->vscroll));
        memset(&widget->hscroll, 0, sizeof(widget->hscroll));
        return;
    }
    const int need_v = view->line_count > rows;
    int cx, cy, cw, ch;
    al_get_clipping_rectangle(&cx, &cy, &cw, &ch);
    _clip_to_rect((int)x0, (int)y0, (int)view_w, (int)(widget->h - (need_h ? sb : 0)));

    const float row_h = _row_height(f);
    const AsciiMetrics *m = _ascii_metrics(f);
    const size_t first = _line_start(view, view->scroll_line);

    const bool has_sel = view->sel_start >= 0 && view->sel_end >= 0 && view->sel_start != view->sel_end;
    if (has_sel) {
        size_t lo = (size_t)(view->sel_start < view->sel_end ? view->sel_start : view->sel_end);
        size_t hi = (size_t)(view->sel_start < view->sel_end ? view->sel_end : view->sel_start);
        lo = lo > view->length ? view->length : lo;
        hi = hi > view->length ? view->length : hi;
        const float limit = view_w + view->scroll_x;
        size_t pos = first;
        for (int r = 0; r < rows && view->scroll_line + r < view->line_count && lo < hi; r++) {
            size_t next;
            const size_t len = _line_at(view, pos, &next);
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

    al_hold_bitmap_drawing(true);
    size_t pos = first;
    for (int r = 0; r < rows && view->scroll_line + r < view->line_count; r++) {
        size_t next;
        const size_t len = _line_at(view, pos, &next);
        const int index = view->scroll_line + r;
        RunPen pen = {f, m, theme, text_left, y0 + pad + (float)r * row_h, x0, x0 + view_w, 0};
        LongLine *ll = view->scroll_x > 0 ? _long_line(view, f, pos) : NULL;
        if (!ll || !_syntax_draw_long_line(&pen, view, ll, index, (double)x0 + pad - view->scroll_x))
            _syntax_draw_line(&pen, view->language, view->text + pos, len, index, index <= view->head_lines);
        pos = next;
    }
    al_hold_bitmap_drawing(false);
    al_set_clipping_rectangle(cx, cy, cw, ch);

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
    _scan_drop((const K_GUI_SYNTAXVIEW_DATA *)widget->data);
}

const K_GUI_SYNTAXVIEW_OPS syntaxview_ops = {
    .offset_at = _syntaxview_offset_at,
    .release_selection = _syntaxview_release_selection,
    .select_all = k_gui_syntaxview_select_all,
    .get_selected_text = k_gui_syntaxview_get_selected_text,
};

} // namespace

const K_GUI_KIND_ENTRY _k_gui_kind_syntaxview = {
    .kind = K_GUI_KIND_SYNTAXVIEW,
    .name = "syntaxview",
    .draw = _draw_syntaxview,
    .draw_popup = NULL,
    .handle_key = NULL,
    .geometry = _syntaxview_geometry,
    .clamp_scroll_x = _syntaxview_clamp_scroll_x,
    .free_data = _syntaxview_free,
    .ops = {.syntaxview = &syntaxview_ops},
    .batched = 0,
};

size_t _syntax_piece_len(const char *s, size_t n)
{
    if (n <= K_GUI_SYNTAX_PIECE)
        return n;
    size_t cut = K_GUI_SYNTAX_PIECE;
    while (cut > 0 && ((unsigned char)s[cut] & 0xC0) == 0x80)
        cut--;
    return cut ? cut : K_GUI_SYNTAX_PIECE;
}

size_t _syntaxview_set_step_bytes(size_t bytes)
{
    const size_t before = step_bytes;
    step_bytes = bytes ? bytes : K_GUI_SYNTAX_STEP_BYTES;
    return before;
}

size_t _syntaxview_line_bytes_read(void)
{
    return line_bytes_read;
}

float _text_width_n(ALLEGRO_FONT *font, const char *s, size_t n)
{
    return font && s ? _width_limited(font, _ascii_metrics(font), s, n, 0) : 0;
}

float _text_width_limited(ALLEGRO_FONT *font, const char *s, size_t n, float limit)
{
    return font && s ? _width_limited(font, _ascii_metrics(font), s, n, limit) : 0;
}

int k_gui_add_syntaxview(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h, int language)
{
    k_assert(ctx, return -1);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, window_id);
    k_assert(win, return -1);
    K_GUI_WIDGET *wgt = _new_widget(ctx, K_GUI_KIND_SYNTAXVIEW, x, y, w, h);
    k_assert(wgt, return -1);
    K_GUI_SYNTAXVIEW_DATA *view = NULL;
    Malloc(view, K_GUI_SYNTAXVIEW_DATA, 1);
    k_assert(view, _free_widget(wgt); return -1);
    view->language = language;
    view->sel_start = -1;
    view->sel_end = -1;
    view->head_lines = INT_MAX;
    return _widget_attach(ctx, win, wgt, view);
}

namespace {

/* Empties the view for a new text: scroll, selection and what was known of the old text go. */
void _syntaxview_clear(K_GUI_CTX *ctx, int id, K_GUI_SYNTAXVIEW_DATA *view)
{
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
    _scan_drop(view);
    if (ctx->syntax_selection_owner == id)
        ctx->syntax_selection_owner = -1;
}

/* Offsets are ints; a longer text is shown up to the last whole character that fits. */
size_t _syntaxview_keep(const char *text, size_t len)
{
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
    ctx->redraw = 1;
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

void k_gui_syntaxview_take_text(K_GUI_CTX *ctx, int id, char *text, size_t length)
{
    K_GUI_SYNTAXVIEW_DATA *view = _syntaxview_data(ctx, id);
    if (!view) {
        free(text);
        return;
    }
    _syntaxview_clear(ctx, id, view);
    ctx->redraw = 1;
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
    return view && view->text && view->length && !(view->lines_valid && view->width_valid);
}

int k_gui_syntaxview_work_pending(K_GUI_CTX *ctx)
{
    if (!ctx || !ctx->windows)
        return 0;
    list_foreach(wnode, ctx->windows)
    {
        const K_GUI_WINDOW *win = (const K_GUI_WINDOW *)wnode->ptr;
        list_foreach(node, win->widgets)
        {
            const K_GUI_WIDGET *w = (const K_GUI_WIDGET *)node->ptr;
            if (w->kind == K_GUI_KIND_SYNTAXVIEW && w->visible && k_gui_syntaxview_is_pending(ctx, w->id) &&
                k_gui_widget_screen_rect(ctx, w->id, NULL, NULL, NULL, NULL))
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
    if (view && view->language != language) {
        view->language = language;
        ctx->redraw = 1;
    }
}

int k_gui_syntaxview_get_line_count(K_GUI_CTX *ctx, int id)
{
    K_GUI_SYNTAXVIEW_DATA *view = _syntaxview_data(ctx, id);
    if (!view || !view->text)
        return 0;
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
    start = start < 0 ? 0 : start > len ? len : start;
    end = end < 0 ? 0 : end > len ? len : end;
    if (view->sel_start != start || view->sel_end != end)
        ctx->redraw = 1;
    view->sel_start = start;
    view->sel_end = end;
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
    if (!view || !view->text || view->sel_start < 0 || view->sel_end < 0 || view->sel_start == view->sel_end)
        return NULL;
    size_t lo = (size_t)(view->sel_start < view->sel_end ? view->sel_start : view->sel_end);
    size_t hi = (size_t)(view->sel_start < view->sel_end ? view->sel_end : view->sel_start);
    hi = hi > view->length ? view->length : hi;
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
    const size_t off = offset < 0 ? 0 : (size_t)offset > view->length ? view->length : (size_t)offset;
    ctx->redraw = 1;
    if (off == 0) {
        /* the start needs nothing of the text read */
        view->scroll_line = 0;
        view->scroll_x = 0;
        return;
    }
    int index = 0;
    size_t line_start = 0;
    for (const char *p = view->text; (p = (const char *)memchr(p, '\n', off - (size_t)(p - view->text))); p++) {
        index++;
        line_start = (size_t)(p - view->text) + 1;
    }
    float content_w, view_w;
    int need_h, rows;
    _syntaxview_geometry_of(w, view, font, &ctx->style, &content_w, &view_w, &need_h, &rows);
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
    int first = index - rows / 2;
    if (first > view->line_count - rows)
        first = view->line_count - rows;
    view->scroll_line = first < 0 ? 0 : first;
    if (!need_h)
        return;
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
    if (view && view->scroll_x != (x >= 0 ? x : 0)) {
        view->scroll_x = x >= 0 ? x : 0;
        ctx->redraw = 1;
    }
}
