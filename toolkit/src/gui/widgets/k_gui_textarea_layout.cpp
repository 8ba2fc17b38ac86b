/* The character layout of a multi-line text area: characters go on a line until one does not fit (the first
 * character of a line always stays), a line feed ends its line. The lines come from the shared line breaker,
 * fed one stretch of characters at a time, and their starts are kept per layout width in the record, so that a
 * frame, a hit test or a caret move looks lines up instead of walking a long text from its start. An edit lays
 * out again only from the line before it up to the first line start that lines up with the old layout. */
#include <math.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include "k_gui_textarea.h"
#include "k_text_break.h"

namespace {

/* Characters handed to the breaker at a time; doubled while a single line is longer. */
constexpr size_t K_TEXTAREA_CHUNK = 512;
/* Widths (wrap widths) a record keeps laid out at once: drawing needs the full width to decide on the
 * scrollbar, and the narrower one when there is a scrollbar. */
constexpr int K_TEXTAREA_LAYOUT_SLOTS = 2;
/* Bytes an edit can reach back: a character before it may be regrouped with the bytes it brings. */
constexpr size_t K_TEXTAREA_REGROUP_BACK = 4;

} // namespace

struct K_GUI_TEXTAREA_LINES {
    ALLEGRO_FONT *font = nullptr;
    float wrap_w = 0;
    int line_h = 0;
    /* the text this index was made for; a buffer changed behind the text area's back is laid out again */
    const char *text = nullptr;
    size_t text_len = 0;
    bool valid = false;
    unsigned long long last_use = 0;
    std::vector<size_t> starts;
    /* widths of the ASCII characters alone, measured when the slot takes a font */
    float ascii_w[128] = {};
};

struct K_GUI_TEXTAREA_LAYOUT {
    K_GUI_TEXTAREA_LINES slot[K_TEXTAREA_LAYOUT_SLOTS];
    unsigned long long uses = 0;
    /* working arrays, kept to spare allocations on every keystroke */
    std::vector<K_TEXT_BREAK_ITEM> items;
    std::vector<size_t> offsets;
    std::vector<int> firsts;
    std::vector<size_t> tail;
};

namespace {

void _collect_first(int first, int end, int line, double width, void *user)
{
    (void)end;
    (void)line;
    (void)width;
    ((std::vector<int> *)user)->push_back(first);
}

/* Lays the text out again from line from_line (kept) to the end. tail holds old line starts already moved to
 * the new offsets; at the first new start at or past resync_min that is one of them, the rest of the old
 * layout is taken over. */
void _relayout(K_GUI_TEXTAREA_LAYOUT *layout, K_GUI_TEXTAREA_LINES *ln, const char *text, size_t len,
               size_t from_line, const std::vector<size_t> *tail, size_t resync_min)
{
    ln->starts.resize(from_line + 1);
    size_t pos = ln->starts.back();
    size_t t = 0;
    auto push = [&](size_t start) {
        ln->starts.push_back(start);
        if (!tail || start < resync_min)
            return false;
        while (t < tail->size() && (*tail)[t] < start)
            t++;
        if (t >= tail->size() || (*tail)[t] != start)
            return false;
        ln->starts.insert(ln->starts.end(), tail->begin() + (long)t + 1, tail->end());
        return true;
    };
    std::vector<K_TEXT_BREAK_ITEM> &items = layout->items;
    std::vector<size_t> &offsets = layout->offsets;
    std::vector<int> &firsts = layout->firsts;
    size_t chunk = K_TEXTAREA_CHUNK;
    while (pos < len) {
        items.clear();
        offsets.clear();
        size_t i = pos;
        bool hard = false;
        while (i < len && items.size() < chunk) {
            offsets.push_back(i);
            if (text[i] == '\n') {
                items.push_back({0, K_TEXT_BREAK_HARD});
                i++;
                hard = true;
                break;
            }
            const size_t n = _textarea_char_len(text, i, len);
            items.push_back({_textarea_char_width(ln, text, i, n), 0});
            i += n;
        }
        const bool complete = hard || i >= len;
        firsts.clear();
        k_text_break_lines(items.data(), (int)items.size(), ln->wrap_w, _collect_first, &firsts);
        if (!complete && firsts.size() < 2) {
            /* One line longer than the stretch: its end is not known yet. */
            chunk *= 2;
            continue;
        }
        /* The last line of a stretch cut short may go on in the next one; it is laid out again from its start. */
        const size_t keep = complete ? firsts.size() : firsts.size() - 1;
        for (size_t k = 1; k < keep; k++) {
            if (push(offsets[(size_t)firsts[k]]))
                return;
        }
        if (hard) {
            /* Also the empty last line after a final line feed. */
            if (push(i))
                return;
            pos = i;
        } else if (i >= len) {
            return;
        } else {
            pos = offsets[(size_t)firsts[keep]];
            if (push(pos))
                return;
        }
    }
}

void _slot_take_font(K_GUI_TEXTAREA_LINES *ln, ALLEGRO_FONT *font)
{
    ln->font = font;
    ln->line_h = al_get_font_line_height(font);
    char one[2] = {0, 0};
    for (int c = 0; c < 128; c++) {
        one[0] = (char)c;
        ln->ascii_w[c] = c ? _kgui_text_width(font, one) : 0;
    }
}

K_GUI_TEXTAREA_LINES *_lines_for(K_GUI_TEXTAREA_DATA *area, ALLEGRO_FONT *font, float wrap_w)
{
    if (!area->layout)
        area->layout = new K_GUI_TEXTAREA_LAYOUT();
    K_GUI_TEXTAREA_LAYOUT *layout = area->layout;
    const int line_h = al_get_font_line_height(font);
    K_GUI_TEXTAREA_LINES *pick = nullptr;
    for (K_GUI_TEXTAREA_LINES &ln : layout->slot) {
        if (ln.font == font && ln.line_h == line_h && ln.wrap_w == wrap_w) {
            pick = &ln;
            break;
        }
    }
    /* A font destroyed and another made at the same address measures differently: its widths are taken again. */
    if (pick && (pick->ascii_w['M'] != _kgui_text_width(font, "M") ||
                 pick->ascii_w['i'] != _kgui_text_width(font, "i"))) {
        pick->valid = false;
        pick->font = nullptr;
    }
    if (pick && pick->valid && pick->text == area->text && pick->text_len == area->text_len) {
        pick->last_use = ++layout->uses;
        return pick;
    }
    if (!pick) {
        pick = &layout->slot[0];
        for (K_GUI_TEXTAREA_LINES &ln : layout->slot) {
            if (ln.last_use < pick->last_use)
                pick = &ln;
        }
    }
    pick->valid = false;
    if (pick->font != font || pick->line_h != line_h)
        _slot_take_font(pick, font);
    pick->wrap_w = wrap_w;
    pick->text = area->text;
    pick->text_len = area->text_len;
    pick->starts.assign(1, 0);
    _relayout(layout, pick, area->text, area->text_len, 0, nullptr, 0);
    pick->valid = true;
    pick->last_use = ++layout->uses;
    return pick;
}

} // namespace

/* ---- UTF-8 ---- */

size_t _textarea_char_len(const char *text, size_t pos, size_t len)
{
    if (pos >= len)
        return 0;
    size_t n = (size_t)_utf8_seq_len((unsigned char)text[pos]);
    if (pos + n > len)
        n = len - pos;
    for (size_t k = 1; k < n; k++) {
        if (((unsigned char)text[pos + k] & 0xC0) != 0x80)
            return 1;
    }
    return n;
}

size_t _textarea_prev_char(const char *text, size_t pos, size_t len)
{
    if (pos == 0)
        return 0;
    size_t p = pos - 1;
    while (p > 0 && pos - p < 4 && ((unsigned char)text[p] & 0xC0) == 0x80)
        p--;
    /* Only a lead byte whose character ends exactly here makes one character; else one byte. */
    return p + _textarea_char_len(text, p, len) == pos ? p : pos - 1;
}

size_t _textarea_char_floor(const char *text, size_t pos, size_t len)
{
    if (pos == 0 || pos >= len)
        return pos > len ? len : pos;
    for (size_t p = pos, back = 0; back < 4 && p > 0; back++) {
        p--;
        if (((unsigned char)text[p] & 0xC0) != 0x80) {
            if (p + _textarea_char_len(text, p, len) > pos)
                return p;
            break;
        }
    }
    return pos;
}

int _utf8_encode(uint32_t cp, char *out)
{
    if (cp < 0x80) {
        out[0] = (char)cp;
        return 1;
    }
    if (cp < 0x800) {
        out[0] = (char)(0xC0 | (cp >> 6));
        out[1] = (char)(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp <= 0xFFFF) {
        out[0] = (char)(0xE0 | (cp >> 12));
        out[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
        out[2] = (char)(0x80 | (cp & 0x3F));
        return 3;
    }
    if (cp <= 0x10FFFF) {
        out[0] = (char)(0xF0 | (cp >> 18));
        out[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
        out[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
        out[3] = (char)(0x80 | (cp & 0x3F));
        return 4;
    }
    return 0;
}

/* ---- the line index ---- */

const K_GUI_TEXTAREA_LINES *_textarea_lines(const K_GUI_TEXTAREA_DATA *area, ALLEGRO_FONT *font, float wrap_w)
{
    if (!area || !font || !area->text)
        return nullptr;
    /* The index is a cache: laying out changes nothing the record's users see. */
    K_GUI_TEXTAREA_DATA *a = const_cast<K_GUI_TEXTAREA_DATA *>(area);
    try {
        return _lines_for(a, font, wrap_w);
    } catch (const std::bad_alloc &) {
        k_log(ERR, "text area: no memory to lay out %zu bytes", area->text_len);
        _textarea_layout_free(a);
        return nullptr;
    }
}

size_t _textarea_line_count(const K_GUI_TEXTAREA_LINES *lines)
{
    return lines ? lines->starts.size() : 0;
}

size_t _textarea_line_start(const K_GUI_TEXTAREA_LINES *lines, size_t line)
{
    return lines && line < lines->starts.size() ? lines->starts[line] : 0;
}

size_t _textarea_line_end(const K_GUI_TEXTAREA_DATA *area, const K_GUI_TEXTAREA_LINES *lines, size_t line)
{
    if (!lines || line + 1 >= lines->starts.size())
        return area->text_len;
    size_t end = lines->starts[line + 1];
    if (end > 0 && area->text[end - 1] == '\n')
        end--;
    return end;
}

size_t _textarea_line_of(const K_GUI_TEXTAREA_LINES *lines, size_t offset)
{
    if (!lines || lines->starts.empty())
        return 0;
    auto it = std::upper_bound(lines->starts.begin(), lines->starts.end(), offset);
    return (size_t)(it - lines->starts.begin()) - 1;
}

float _textarea_char_width(const K_GUI_TEXTAREA_LINES *lines, const char *text, size_t pos, size_t n)
{
    const unsigned char c = (unsigned char)text[pos];
    if (n == 1 && c < 128)
        return lines->ascii_w[c];
    char one[8];
    if (n > 4)
        n = 4;
    memcpy(one, text + pos, n);
    one[n] = '\0';
    return _kgui_text_width(lines->font, one);
}

float _textarea_x_on_line(const K_GUI_TEXTAREA_DATA *area, const K_GUI_TEXTAREA_LINES *lines, size_t line,
                          size_t offset)
{
    const size_t end = _textarea_line_end(area, lines, line);
    float x = 0;
    for (size_t p = _textarea_line_start(lines, line); p < end && p < offset;) {
        const size_t n = _textarea_char_len(area->text, p, area->text_len);
        x += _textarea_char_width(lines, area->text, p, n);
        p += n;
    }
    return x;
}

size_t _textarea_offset_on_line(const K_GUI_TEXTAREA_DATA *area, const K_GUI_TEXTAREA_LINES *lines, size_t line,
                                float x)
{
    const size_t end = _textarea_line_end(area, lines, line);
    size_t p = _textarea_line_start(lines, line);
    size_t best = p;
    float best_d = fabsf(x);
    float cx = 0;
    while (p < end) {
        const size_t n = _textarea_char_len(area->text, p, area->text_len);
        cx += _textarea_char_width(lines, area->text, p, n);
        p += n;
        const float d = fabsf(x - cx);
        if (d < best_d) {
            best_d = d;
            best = p;
        }
    }
    return best;
}

int _textarea_view(const K_GUI_TEXTAREA_DATA *area, ALLEGRO_FONT *font, float w, float h, float padding,
                   float scrollbar_w, K_GUI_TEXTAREA_VIEW *view)
{
    if (!area || !font || !view)
        return 0;
    const float line_h = (float)al_get_font_line_height(font);
    view->inner_h = h - 2 * padding;
    view->line_h = line_h;
    view->text_w = w;
    view->lines = _textarea_lines(area, font, view->text_w - 2 * padding);
    if (!view->lines)
        return 0;
    view->content_h = area->text_len ? (float)view->lines->starts.size() * line_h : 0;
    view->overflow = view->content_h > view->inner_h;
    if (view->overflow) {
        view->text_w = w - scrollbar_w;
        view->lines = _textarea_lines(area, font, view->text_w - 2 * padding);
        if (!view->lines)
            return 0;
        view->content_h = (float)view->lines->starts.size() * line_h;
    }
    return 1;
}

float _textarea_wrapped_height(const K_GUI_TEXTAREA_DATA *area, ALLEGRO_FONT *font, float width, float padding)
{
    if (!area || !font || area->text_len == 0)
        return 0;
    const K_GUI_TEXTAREA_LINES *lines = _textarea_lines(area, font, width - 2 * padding);
    return lines ? (float)lines->starts.size() * (float)lines->line_h : 0;
}

/* ---- keeping the index up to date ---- */

void _textarea_layout_edited(K_GUI_TEXTAREA_DATA *area, size_t at, size_t removed, size_t inserted)
{
    if (!area || !area->layout)
        return;
    K_GUI_TEXTAREA_LAYOUT *layout = area->layout;
    try {
        for (K_GUI_TEXTAREA_LINES &ln : layout->slot) {
            if (!ln.valid)
                continue;
            if (ln.text != area->text || ln.text_len + inserted - removed != area->text_len || at > ln.text_len) {
                ln.valid = false;
                continue;
            }
            const size_t back = at > K_TEXTAREA_REGROUP_BACK ? at - K_TEXTAREA_REGROUP_BACK : 0;
            size_t from = _textarea_line_of(&ln, back);
            if (from > 0)
                from--;
            layout->tail.clear();
            auto it = std::lower_bound(ln.starts.begin() + (long)from + 1, ln.starts.end(), at + removed);
            for (; it != ln.starts.end(); ++it)
                layout->tail.push_back(*it - removed + inserted);
            ln.text_len = area->text_len;
            ln.valid = false;
            _relayout(layout, &ln, area->text, area->text_len, from, &layout->tail, at + inserted);
            ln.valid = true;
        }
    } catch (const std::bad_alloc &) {
        k_log(ERR, "text area: no memory to lay out %zu bytes", area->text_len);
        _textarea_layout_free(area);
    }
}

void _textarea_layout_reset(K_GUI_TEXTAREA_DATA *area)
{
    if (!area || !area->layout)
        return;
    for (K_GUI_TEXTAREA_LINES &ln : area->layout->slot)
        ln.valid = false;
}

void _textarea_layout_free(K_GUI_TEXTAREA_DATA *area)
{
    if (!area)
        return;
    delete area->layout;
    area->layout = nullptr;
}
