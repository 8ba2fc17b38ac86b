/* Editing a text area: the keys, pointer placement, paste with its filter, copy and cut, and the primary
 * selection that every selectable kind publishes through here. An edit ends with the owner's change callback and
 * touches the widget no more after it, since the callback may rebuild the window around the text area. */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>

#include "k_clipboard.h"
#include "k_gui_textarea.h"

namespace {

/* U+FFFD, put where pasted bytes are no UTF-8. */
const char K_TEXTAREA_REPLACEMENT[] = "\xEF\xBF\xBD";

void _clamp_positions(K_GUI_TEXTAREA_DATA *a)
{
    if (a->cursor_pos > a->text_len)
        a->cursor_pos = a->text_len;
    if (a->sel_start > a->text_len)
        a->sel_start = a->text_len;
    if (a->sel_end > a->text_len)
        a->sel_end = a->text_len;
}

/* Removes [from, to); no callback. */
void _remove(K_GUI_TEXTAREA_DATA *a, size_t from, size_t to)
{
    memmove(a->text + from, a->text + to, a->text_len - to + 1);
    a->text_len -= to - from;
    _textarea_layout_edited(a, from, to - from, 0);
}

/* Inserts n bytes at `at`; the caller has checked the room. */
void _insert(K_GUI_TEXTAREA_DATA *a, size_t at, const char *bytes, size_t n)
{
    memmove(a->text + at + n, a->text + at, a->text_len - at + 1);
    memcpy(a->text + at, bytes, n);
    a->text_len += n;
    _textarea_layout_edited(a, at, 0, n);
}

/* Removes the selection and puts the caret where it began; 1 when there was one. No callback: an edit that
 * goes on (typing over a selection, a paste) tells the owner once, at its end. */
int _remove_selection(K_GUI_TEXTAREA_DATA *a)
{
    size_t start, end;
    _textarea_selection_range(a, &start, &end);
    if (start == end)
        return 0;
    _remove(a, start, end);
    a->cursor_pos = start;
    a->sel_start = a->sel_end = start;
    return 1;
}

/* The end of every edit: the selection collapses at the caret and the owner hears of the new text. */
void _edit_done(K_GUI_WIDGET *w, K_GUI_TEXTAREA_DATA *a)
{
    a->sel_start = a->sel_end = a->cursor_pos;
    if (a->on_change)
        a->on_change(w->id, a->text, a->user_data);
}

/* Puts n bytes in place of the selection (at the caret when there is none) and ends the edit; 0 when they would
 * pass the maximum (ctx is told) or memory ran out, and then the text and the selection stay as they were. */
int _replace_selection(K_GUI_CTX *ctx, K_GUI_WIDGET *w, K_GUI_TEXTAREA_DATA *a, const char *bytes, size_t n)
{
    size_t start, end;
    _textarea_selection_range(a, &start, &end);
    const size_t kept = a->text_len - (end - start);
    if (n > a->max_len - kept) {
        _textarea_refused(ctx, w->id, a, kept + n);
        return 0;
    }
    if (!_textarea_reserve(a, kept + n))
        return 0;
    _remove_selection(a);
    _insert(a, a->cursor_pos, bytes, n);
    a->cursor_pos += n;
    _edit_done(w, a);
    return 1;
}

/* Caret moves: with Shift a selection starts at the old caret (unless one is there) and follows the caret;
 * without, the selection collapses at the new caret. */
void _move_begin(K_GUI_TEXTAREA_DATA *a, int shift)
{
    if (shift && a->sel_start == a->sel_end)
        a->sel_start = a->cursor_pos;
}

void _move_end(K_GUI_TEXTAREA_DATA *a, int shift)
{
    if (shift)
        a->sel_end = a->cursor_pos;
    else
        a->sel_start = a->sel_end = a->cursor_pos;
}

/* Code points that never become text: C0 and C1 controls, DEL, surrogates. */
int _is_control_char(int c)
{
    return c <= 0x1F || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

int _is_surrogate(int c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

/* Up and Down: the offset nearest the caret's x on the line above or below; past the first line the start of
 * the text, past the last its end. */
void _vertical_move(K_GUI_WIDGET *w, K_GUI_TEXTAREA_DATA *a, ALLEGRO_FONT *font, float padding, float scrollbar_w,
                    int down)
{
    K_GUI_TEXTAREA_VIEW v;
    if (!_textarea_view(a, font, w->w, w->h, padding, scrollbar_w, &v))
        return;
    const size_t count = _textarea_line_count(v.lines);
    const size_t line = _textarea_line_of(v.lines, a->cursor_pos);
    const float x = _textarea_x_on_line(a, v.lines, line, a->cursor_pos);
    if (!down)
        a->cursor_pos = line == 0 ? 0 : _textarea_offset_on_line(a, v.lines, line - 1, x);
    else
        a->cursor_pos = line + 1 >= count ? a->text_len : _textarea_offset_on_line(a, v.lines, line + 1, x);
}

/* Length of the well-formed UTF-8 sequence at p (no overlong forms, surrogates or values past U+10FFFF), or 0
 * with *bad set to the bytes of the ill-formed part (at least 1: its longest prefix that could have begun a
 * sequence), which is replaced as one. */
size_t _utf8_well_formed(const unsigned char *p, size_t avail, size_t *bad)
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    size_t n;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else {
        *bad = 1;
        return 0;
    }
    for (size_t k = 1; k < n; k++) {
        const unsigned char b = k < avail ? p[k] : 0;
        const int ok = k < avail && (k == 1 ? (b >= lo && b <= hi) : (b & 0xC0) == 0x80);
        if (!ok) {
            *bad = k;
            return 0;
        }
    }
    return n;
}

/* The bytes a paste inserts: carriage returns, control characters and line feeds of a single-line area dropped,
 * ill-formed UTF-8 replaced by U+FFFD. Collects them into out while they take at most limit bytes; returns how
 * many bytes the whole filtered text takes, so that a text longer than the limit is known as such. */
size_t _paste_filter(const char *src, int multiline, size_t limit, std::string *out)
{
    const unsigned char *p = (const unsigned char *)src;
    size_t avail = strlen(src);
    size_t total = 0;
    out->reserve(avail < limit ? avail : limit);
    while (avail > 0) {
        size_t bad = 0;
        const size_t n = _utf8_well_formed(p, avail, &bad);
        const char *piece = (const char *)p;
        size_t piece_len = n;
        if (n == 0) {
            piece = K_TEXTAREA_REPLACEMENT;
            piece_len = sizeof(K_TEXTAREA_REPLACEMENT) - 1;
        } else if (n == 1 && (p[0] < 0x20 || p[0] == 0x7F)) {
            piece_len = multiline && p[0] == '\n' ? 1 : 0;
        } else if (n == 2 && p[0] == 0xC2 && p[1] <= 0x9F) {
            piece_len = 0;
        }
        total += piece_len;
        if (total <= limit)
            out->append(piece, piece_len);
        const size_t used = n ? n : bad;
        p += used;
        avail -= used;
    }
    return total;
}

} // namespace

/* ---- selection ---- */

void _textarea_selection_range(const K_GUI_TEXTAREA_DATA *area, size_t *start, size_t *end)
{
    size_t a = area->sel_start, b = area->sel_end;
    if (a > area->text_len)
        a = area->text_len;
    if (b > area->text_len)
        b = area->text_len;
    *start = a < b ? a : b;
    *end = a < b ? b : a;
}

void _textarea_collapse_selection(K_GUI_TEXTAREA_DATA *area)
{
    if (area)
        area->sel_start = area->sel_end = area->cursor_pos;
}

void _textarea_delete_selection(K_GUI_WIDGET *widget)
{
    if (!widget || widget->kind != K_GUI_KIND_TEXTAREA || !widget->data)
        return;
    K_GUI_TEXTAREA_DATA *a = (K_GUI_TEXTAREA_DATA *)widget->data;
    if (a->text && _remove_selection(a))
        _edit_done(widget, a);
}

/* ---- keys ---- */

int _textarea_handle_key(K_GUI_WIDGET *widget, const ALLEGRO_EVENT *event, ALLEGRO_FONT *font, float padding,
                         float scrollbar_w, K_GUI_CTX *ctx)
{
    if (!widget || widget->kind != K_GUI_KIND_TEXTAREA || !widget->data || !event)
        return 0;
    K_GUI_TEXTAREA_DATA *a = (K_GUI_TEXTAREA_DATA *)widget->data;
    if (!a->text)
        return 0;
    a->last_input_time = k_gui_clock_now();
    a->user_scrolled = 0;
    _clamp_positions(a);
    _kgui_need_frame(ctx);
    const ALLEGRO_KEYBOARD_EVENT &k = event->keyboard;
    const int shift = (k.modifiers & ALLEGRO_KEYMOD_SHIFT) != 0;
    const int ctrl = (k.modifiers & ALLEGRO_KEYMOD_CTRL) != 0;
    ALLEGRO_DISPLAY *display = ctx ? _kgui_active_display(ctx) : NULL;

    if (ctrl) {
        switch (k.keycode) {
        case ALLEGRO_KEY_A:
            a->sel_start = 0;
            a->sel_end = a->cursor_pos = a->text_len;
            _kgui_publish_primary_selection(ctx);
            return 1;
        case ALLEGRO_KEY_C:
            if (display)
                _textarea_copy_to_clipboard(a, display);
            return 1;
        case ALLEGRO_KEY_X:
            /* The text goes only once the clipboard holds it. */
            if (display && _textarea_copy_to_clipboard(a, display) && _remove_selection(a))
                _edit_done(widget, a);
            return 1;
        case ALLEGRO_KEY_V:
            if (display) {
                char *text = _kgui_clip_get(display, K_CLIPBOARD_CLIPBOARD);
                if (text) {
                    _textarea_paste(ctx, widget, a, text);
                    al_free(text);
                }
            }
            return 1;
        default:
            break;
        }
    }

    switch (k.keycode) {
    case ALLEGRO_KEY_BACKSPACE:
        if (_remove_selection(a)) {
            _edit_done(widget, a);
        } else if (a->cursor_pos > 0) {
            const size_t from = _textarea_prev_char(a->text, a->cursor_pos, a->text_len);
            _remove(a, from, a->cursor_pos);
            a->cursor_pos = from;
            _edit_done(widget, a);
        }
        return 1;
    case ALLEGRO_KEY_DELETE:
        if (_remove_selection(a)) {
            _edit_done(widget, a);
        } else if (a->cursor_pos < a->text_len) {
            _remove(a, a->cursor_pos, a->cursor_pos + _textarea_char_len(a->text, a->cursor_pos, a->text_len));
            _edit_done(widget, a);
        }
        return 1;
    case ALLEGRO_KEY_LEFT:
    case ALLEGRO_KEY_RIGHT: {
        const int left = k.keycode == ALLEGRO_KEY_LEFT;
        if (!shift && a->sel_start != a->sel_end) {
            size_t start, end;
            _textarea_selection_range(a, &start, &end);
            a->cursor_pos = left ? start : end;
            _textarea_collapse_selection(a);
            return 1;
        }
        if (left ? a->cursor_pos == 0 : a->cursor_pos >= a->text_len)
            return 1;
        _move_begin(a, shift);
        if (left)
            a->cursor_pos = _textarea_prev_char(a->text, a->cursor_pos, a->text_len);
        else
            a->cursor_pos += _textarea_char_len(a->text, a->cursor_pos, a->text_len);
        _move_end(a, shift);
        return 1;
    }
    case ALLEGRO_KEY_HOME:
    case ALLEGRO_KEY_END:
        _move_begin(a, shift);
        a->cursor_pos = k.keycode == ALLEGRO_KEY_HOME ? 0 : a->text_len;
        _move_end(a, shift);
        return 1;
    case ALLEGRO_KEY_UP:
    case ALLEGRO_KEY_DOWN:
        if (a->multiline && font) {
            _move_begin(a, shift);
            _vertical_move(widget, a, font, padding, scrollbar_w, k.keycode == ALLEGRO_KEY_DOWN);
            _move_end(a, shift);
        }
        return 1;
    case ALLEGRO_KEY_ENTER: {
        if (!a->multiline)
            return 0;
        _replace_selection(ctx, widget, a, "\n", 1);
        return 1;
    }
    default:
        break;
    }

    /* Characters typed with Ctrl (Ctrl+S, Ctrl+1 ...) are commands, never text; AltGr is how some layouts reach
     * their characters. */
    if (_is_control_char(k.unichar) || (ctrl && !(k.modifiers & ALLEGRO_KEYMOD_ALTGR)))
        return 1;
    char bytes[4];
    const int n = _is_surrogate(k.unichar) ? 0 : _utf8_encode((uint32_t)k.unichar, bytes);
    if (n > 0)
        _replace_selection(ctx, widget, a, bytes, (size_t)n);
    else if (_remove_selection(a))
        _edit_done(widget, a);
    return 1;
}

/* ---- pointer placement ---- */

size_t _textarea_offset_at(const K_GUI_TEXTAREA_DATA *area, ALLEGRO_FONT *font, float px, float py, float screen_x,
                           float screen_y, float w, float h, float padding, float scrollbar_w)
{
    if (!area || !font || !area->text || area->text_len == 0)
        return 0;
    if (area->multiline) {
        K_GUI_TEXTAREA_VIEW v;
        if (!_textarea_view(area, font, w, h, padding, scrollbar_w, &v) || v.line_h <= 0)
            return 0;
        float lx = px - (screen_x + padding);
        float ly = (float)area->scroll_y + py - (screen_y + padding);
        if (lx < 0)
            lx = 0;
        if (ly < 0)
            ly = 0;
        const size_t line = (size_t)(ly / v.line_h);
        if (line >= _textarea_line_count(v.lines))
            return area->text_len;
        return _textarea_offset_on_line(area, v.lines, line, lx);
    }
    float lx = area->scroll_x + px - (screen_x + padding);
    if (lx < 0)
        lx = 0;
    char buf[K_GUI_TEXTAREA_SHOWN_MAX + 1];
    const size_t shown = _textarea_shown(area, buf);
    /* Offsets in buf are counted from where the shown part begins. */
    const size_t from = _textarea_shown_start(area);
    const char *text = area->text + from;
    const size_t text_len = area->text_len - from;
    auto width_of = [&](size_t b) { return _textarea_prefix_width(font, buf, b); };
    /* The boundary nearest to lx: prefix widths grow with the prefix, so the first boundary at or past lx and
     * the one before it are the candidates, found by halving instead of measuring every prefix. */
    size_t lo = 0, hi = shown;
    if (width_of(shown) < lx) {
        lo = shown;
    } else {
        while (hi - lo > 1) {
            size_t mid = _textarea_char_floor(text, lo + (hi - lo) / 2, text_len);
            if (mid <= lo)
                mid = lo + _textarea_char_len(text, lo, text_len);
            if (mid >= hi)
                break;
            if (width_of(mid) < lx)
                lo = mid;
            else
                hi = mid;
        }
        /* lo: a boundary before lx; its next boundary is the first at or past it. */
        const size_t next = lo + _textarea_char_len(text, lo, text_len);
        if (next <= shown && fabsf(lx - width_of(next)) < fabsf(lx - width_of(lo)))
            lo = next;
    }
    return from + lo;
}

/* ---- paste and copy ---- */

void _textarea_paste(K_GUI_CTX *ctx, K_GUI_WIDGET *widget, K_GUI_TEXTAREA_DATA *area, const char *text)
{
    if (!widget || !area || !area->text || !text)
        return;
    _clamp_positions(area);
    size_t start, end;
    _textarea_selection_range(area, &start, &end);
    const size_t room = area->max_len - (area->text_len - (end - start));
    std::string kept;
    size_t total = 0;
    try {
        total = _paste_filter(text, area->multiline, room, &kept);
    } catch (const std::bad_alloc &) {
        k_log(ERR, "text area %d: no memory for a paste of %zu bytes", widget->id, strlen(text));
        return;
    }
    /* The whole text or nothing: a paste cut to what fits would pass off part of it as all of it. */
    if (total > room) {
        _textarea_refused(ctx, widget->id, area, area->text_len - (end - start) + total);
        return;
    }
    if (kept.empty()) {
        if (_remove_selection(area))
            _edit_done(widget, area);
        return;
    }
    _replace_selection(ctx, widget, area, kept.data(), kept.size());
}

int _textarea_copy_to_clipboard(const K_GUI_TEXTAREA_DATA *area, ALLEGRO_DISPLAY *display)
{
    if (!area || !area->text || !display || _textarea_is_masked(area))
        return 0;
    size_t start, end;
    _textarea_selection_range(area, &start, &end);
    if (start == end)
        return 0;
    char *tmp = NULL;
    Malloc(tmp, char, end - start + 1);
    if (!tmp)
        return 0;
    memcpy(tmp, area->text + start, end - start);
    const int ok = _kgui_clip_set(display, K_CLIPBOARD_CLIPBOARD, tmp) == 0;
    free(tmp);
    return ok;
}

/* ---- the primary selection ---- */

namespace {

/* A new copy of n bytes, or NULL after the allocation message. */
char *_selection_copy(const char *from, size_t n)
{
    char *sel = NULL;
    Malloc(sel, char, n + 1);
    if (sel && n)
        memcpy(sel, from, n);
    return sel;
}

char *_label_selection(K_GUI_CTX *ctx)
{
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, ctx->label_selection_owner);
    if (!w || w->kind != K_GUI_KIND_LABEL || !w->data)
        return NULL;
    const K_GUI_LABEL_DATA *label = (const K_GUI_LABEL_DATA *)w->data;
    if (label->sel_start < 0 || label->sel_end < 0 || label->sel_start == label->sel_end)
        return NULL;
    const size_t len = strnlen(label->text, sizeof(label->text));
    size_t lo = (size_t)(label->sel_start < label->sel_end ? label->sel_start : label->sel_end);
    size_t hi = (size_t)(label->sel_start < label->sel_end ? label->sel_end : label->sel_start);
    if (lo > len)
        lo = len;
    if (hi > len)
        hi = len;
    return lo < hi ? _selection_copy(label->text + lo, hi - lo) : NULL;
}

char *_focused_selection(K_GUI_CTX *ctx)
{
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, ctx->focused_widget);
    if (!w || !w->data)
        return NULL;
    if (w->kind == K_GUI_KIND_MARKDOWNVIEW) {
        const K_GUI_MARKDOWNVIEW_DATA *md = (const K_GUI_MARKDOWNVIEW_DATA *)w->data;
        size_t lo = md->sel_anchor < md->sel_end ? md->sel_anchor : md->sel_end;
        size_t hi = md->sel_anchor < md->sel_end ? md->sel_end : md->sel_anchor;
        if (!md->plain || hi > md->plain_len)
            return NULL;
        return lo < hi ? _selection_copy(md->plain + lo, hi - lo) : NULL;
    }
    if (w->kind == K_GUI_KIND_TEXTAREA) {
        const K_GUI_TEXTAREA_DATA *a = (const K_GUI_TEXTAREA_DATA *)w->data;
        if (!a->text || _textarea_is_masked(a))
            return NULL;
        size_t start, end;
        _textarea_selection_range(a, &start, &end);
        return start < end ? _selection_copy(a->text + start, end - start) : NULL;
    }
    return NULL;
}

} // namespace

void _kgui_publish_primary_selection(K_GUI_CTX *ctx)
{
    if (!ctx)
        return;
    ALLEGRO_DISPLAY *display = _kgui_active_display(ctx);
    if (!display)
        return;
    char *text = NULL;
    const K_GUI_SYNTAXVIEW_OPS *syntax = _syntaxview_ops();
    if (ctx->syntax_selection_owner >= 0 && syntax && syntax->get_selected_text)
        text = syntax->get_selected_text(ctx, ctx->syntax_selection_owner);
    if (!text && ctx->label_selection_owner >= 0)
        text = _label_selection(ctx);
    if (!text && ctx->focused_widget >= 0)
        text = _focused_selection(ctx);
    if (text && *text)
        _kgui_clip_set(display, K_CLIPBOARD_PRIMARY, text);
    free(text);
}
