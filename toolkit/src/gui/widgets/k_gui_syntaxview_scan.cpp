/* The syntax view's stepwise pass over its text: line statistics, the index of line starts, long lines and the
 * widest line, kept per view beside its record (see k_gui_syntaxview_scan.h). */
#include "k_gui_syntaxview_scan.h"

#include <limits.h>
#include <stdint.h>
#include <string.h>

#include <chrono>
#include <new>
#include <vector>

#include "k_gui_metrics.h"
#include "k_gui_syntax.h"

namespace {

constexpr int K_GUI_SYNTAX_INDEX_STEP = 1024;
/* A step: this many bytes, or this long, whichever comes first. Measuring through the font costs this many times
 * a byte read from the ASCII table. */
constexpr size_t K_GUI_SYNTAX_STEP_BYTES = (size_t)4 << 20;
constexpr double K_GUI_SYNTAX_STEP_SECONDS = 0.008;
constexpr size_t K_GUI_SYNTAX_FONT_COST = 8;
size_t step_bytes = K_GUI_SYNTAX_STEP_BYTES;
/* bytes read looking for line ends, for the tests */
size_t line_bytes_read;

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

} // namespace

void _scan_drop(const K_GUI_SYNTAXVIEW_DATA *view)
{
    for (size_t i = 0; i < text_scans.size(); i++)
        if (text_scans[i]->view == view) {
            delete text_scans[i];
            text_scans.erase(text_scans.begin() + (long)i);
            return;
        }
}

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
