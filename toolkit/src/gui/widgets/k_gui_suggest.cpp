/* Word suggestions of a text area: the owner's callback is asked for candidates for the word before the caret,
 * they show in a pop-up list under the text area, and the one chosen replaces the word around the caret. One
 * pop-up is open per context at a time; the context names its text area. */
#include <stdlib.h>
#include <string.h>

#include <allegro5/allegro_primitives.h>

#include "k_common.h"
#include "k_gui_textarea.h"

namespace {

/* What the callback gets as its handle: the querying text area, for k_gui_textarea_suggest_add. */
struct SuggestQuery {
    // The only field: the text area whose suggest_items the additions fill.
    K_GUI_TEXTAREA_DATA *area;
};

// A byte is a delimiter when it appears in suggest_delims. NUL never counts. With an empty
// delimiter set, all text before the caret forms a single word.
int _is_delimiter(const K_GUI_TEXTAREA_DATA *a, char c)
{
    return c != '\0' && memchr(a->suggest_delims, c, strnlen(a->suggest_delims, sizeof(a->suggest_delims))) != NULL;
}

// Yields the text area record only for a textarea widget that has data. A null widget gives null,
// so callers may pass a failed lookup straight in.
K_GUI_TEXTAREA_DATA *_suggest_data(K_GUI_WIDGET *widget)
{
    if (!widget || widget->kind != K_GUI_KIND_TEXTAREA || !widget->data)
        return NULL;
    return (K_GUI_TEXTAREA_DATA *)widget->data;
}

/* The record is closed; the context forgets it as the owner when it was. */
void _close_record(K_GUI_CTX *ctx, int id, K_GUI_TEXTAREA_DATA *a)
{
    // Clearing the stored prefix too means the next refresh cannot match it and skip the callback.
    a->suggest_open = 0;
    a->suggest_count = 0;
    a->suggest_selected = -1;
    a->suggest_scroll = 0;
    a->suggest_prefix[0] = '\0';
    if (ctx && ctx->suggest_owner == id)
        ctx->suggest_owner = -1;
}

} // namespace

// Scans back from the caret to just after the nearest delimiter, skips leading blanks (never past
// the caret), then scans forward to the next delimiter. With delimiters "," in "a, foobar" and the
// caret at 6, the span is 3..9.
void _suggest_word_span(const K_GUI_TEXTAREA_DATA *a, size_t *start, size_t *end)
{
    // A caret past the end is treated as the end of the text.
    const size_t cursor = a->cursor_pos < a->text_len ? a->cursor_pos : a->text_len;
    size_t s = cursor;
    while (s > 0 && !_is_delimiter(a, a->text[s - 1]))
        s--;
    while (s < a->text_len && s < cursor && (a->text[s] == ' ' || a->text[s] == '\t'))
        s++;
    size_t e = cursor;
    while (e < a->text_len && !_is_delimiter(a, a->text[e]))
        e++;
    *start = s;
    *end = e;
}

void _suggest_close(K_GUI_CTX *ctx, K_GUI_WIDGET *widget)
{
    K_GUI_TEXTAREA_DATA *a = _suggest_data(widget);
    if (a)
        _close_record(ctx, widget->id, a);
}

// The prefix is only the word's part before the caret. An unforced refresh with the pop-up open
// and the same prefix asks nothing. Otherwise the items are cleared and refilled by the callback.
// No items closes the record; any items open it with the first one selected.
void _suggest_refresh(K_GUI_CTX *ctx, K_GUI_WIDGET *widget, int force)
{
    K_GUI_TEXTAREA_DATA *a = _suggest_data(widget);
    if (!a || !a->suggest_cb || !a->text)
        return;
    const int id = widget->id;
    size_t start, end;
    _suggest_word_span(a, &start, &end);
    const size_t cursor = a->cursor_pos < a->text_len ? a->cursor_pos : a->text_len;
    size_t n = cursor - start;
    if (n == 0) {
        _close_record(ctx, id, a);
        return;
    }
    /* Cut to whole characters of the prefix's room. */
    char prefix[K_GUI_SUGGEST_PREFIX_MAX];
    // n ends at most one byte short of the buffer, so the terminator always fits.
    if (n >= sizeof(prefix))
        n = _textarea_char_floor(a->text + start, sizeof(prefix) - 1, n);
    memcpy(prefix, a->text + start, n);
    prefix[n] = '\0';
    if (!force && a->suggest_open && strcmp(prefix, a->suggest_prefix) == 0)
        return;
    // The item buffer is allocated lazily at full capacity and kept across refreshes.
    // k_gui_textarea_set_suggest frees it when the callback is removed.
    if (!a->suggest_items) {
        K_GUI_TEXTAREA_DATA *td = a;
        Malloc(td->suggest_items, K_GUI_LISTITEM, K_GUI_SUGGEST_MAX_ITEMS);
        if (!td->suggest_items)
            return;
    }
    a->suggest_count = 0;
    // The query lives on this stack frame, so its handle is usable only while the callback runs.
    SuggestQuery query = {a};
    a->suggest_cb(prefix, &query, a->suggest_user_data);
    /* The callback may have changed the widget (removed its callback, or more). */
    if (ctx && (k_gui_get_widget(ctx, id) != widget || widget->data != a))
        return;
    memcpy(a->suggest_prefix, prefix, n + 1);
    if (a->suggest_count <= 0 || !a->suggest_items) {
        _close_record(ctx, id, a);
        return;
    }
    a->suggest_selected = 0;
    a->suggest_scroll = 0;
    a->suggest_open = 1;
    if (!ctx)
        return;
    // Only one pop-up may be open per context, so a different text area that owns one is closed
    // before this one takes over.
    if (ctx->suggest_owner >= 0 && ctx->suggest_owner != id) {
        K_GUI_WIDGET *other = k_gui_get_widget(ctx, ctx->suggest_owner);
        K_GUI_TEXTAREA_DATA *oa = _suggest_data(other);
        if (oa)
            _close_record(ctx, other->id, oa);
    }
    ctx->suggest_owner = id;
    _kgui_need_frame(ctx);
}

// Replaces the whole word span, including any part after the caret, with the selected item. In "a,
// foobar" with the caret at 6, choosing "format" gives "a, format" with the caret at 9.
void _suggest_accept(K_GUI_CTX *ctx, K_GUI_WIDGET *widget)
{
    K_GUI_TEXTAREA_DATA *a = _suggest_data(widget);
    if (!a || !a->text || !a->suggest_open || !a->suggest_items || a->suggest_selected < 0 ||
        a->suggest_selected >= a->suggest_count)
        return;
    const char *item = a->suggest_items[a->suggest_selected].text;
    const size_t n = strnlen(item, sizeof(a->suggest_items[0].text));
    size_t start, end;
    _suggest_word_span(a, &start, &end);
    const size_t after = a->text_len - end;
    // Exceeding max_len is reported as refused and closes the pop-up. A failed reserve closes it
    // without a report.
    if (start + n + after > a->max_len || !_textarea_reserve(a, start + n + after)) {
        if (start + n + after > a->max_len)
            _textarea_refused(ctx, widget->id, a, start + n + after);
        _close_record(ctx, widget->id, a);
        return;
    }
    // memmove is needed because the source and destination overlap whenever the item and the word
    // differ in length.
    memmove(a->text + start + n, a->text + end, after);
    memcpy(a->text + start, item, n);
    a->text_len = start + n + after;
    a->text[a->text_len] = '\0';
    // Passes the edit start, the removed length and the inserted length so the layout can update
    // for that edit.
    _textarea_layout_edited(a, start, end - start, n);
    a->cursor_pos = a->sel_start = a->sel_end = start + n;
    _close_record(ctx, widget->id, a);
    _kgui_need_frame(ctx);
    // on_change runs last, after the record is closed and a frame requested.
    if (a->on_change)
        a->on_change(widget->id, a->text, a->user_data);
}

// Returns 1 when the key was used. With the pop-up closed, only Down does anything: it forces a
// refresh and reports whether that opened the pop-up. Other keys return 0 so the text area handles
// them as usual.
int _suggest_handle_key(K_GUI_CTX *ctx, K_GUI_WIDGET *widget, const ALLEGRO_EVENT *event)
{
    K_GUI_TEXTAREA_DATA *a = _suggest_data(widget);
    if (!a || !a->suggest_cb || !event)
        return 0;
    const int key = event->keyboard.keycode;
    if (!a->suggest_open) {
        if (key != ALLEGRO_KEY_DOWN)
            return 0;
        const int id = widget->id;
        _suggest_refresh(ctx, widget, 1);
        /* A callback that took the widget away has used the key up. */
        if (ctx && k_gui_get_widget(ctx, id) != widget)
            return 1;
        return a->suggest_open;
    }
    switch (key) {
    case ALLEGRO_KEY_ESCAPE:
        _close_record(ctx, widget->id, a);
        break;
    case ALLEGRO_KEY_TAB:
    case ALLEGRO_KEY_ENTER:
    case ALLEGRO_KEY_PAD_ENTER:
        _suggest_accept(ctx, widget);
        break;
    case ALLEGRO_KEY_UP:
    case ALLEGRO_KEY_DOWN:
        _list_cursor_move(&a->suggest_selected, &a->suggest_scroll, a->suggest_count, K_GUI_SUGGEST_VISIBLE_ROWS,
                          key == ALLEGRO_KEY_UP ? -1 : 1, -1);
        break;
    default:
        return 0;
    }
    _kgui_need_frame(ctx);
    return 1;
}

// Places the pop-up at the text area's left, as wide as it, with at most
// K_GUI_SUGGEST_VISIBLE_ROWS rows of line height plus item_height_pad. For example, a 16 px line,
// pad 4 and 3 shown rows give h = 60. Every output pointer may be null. Returns 0 when nothing is
// open or no origin or font is found.
int _suggest_popup_rect(K_GUI_CTX *ctx, K_GUI_WIDGET *widget, float *x, float *y, float *w, float *h, float *row_h,
                        int *rows)
{
    K_GUI_TEXTAREA_DATA *a = _suggest_data(widget);
    if (!ctx || !a || !a->suggest_open || a->suggest_count <= 0)
        return 0;
    float ox = 0, oy = 0;
    if (!_widget_window_origin(ctx, widget->id, &ox, &oy))
        return 0;
    ALLEGRO_FONT *font = _textarea_font(ctx, widget);
    if (!font)
        return 0;
    const float rh = (float)al_get_font_line_height(font) + ctx->style.item_height_pad;
    const int n = a->suggest_count < K_GUI_SUGGEST_VISIBLE_ROWS ? a->suggest_count : K_GUI_SUGGEST_VISIBLE_ROWS;
    const float top = oy + widget->y;
    if (x)
        *x = ox + widget->x;
    if (y)
        *y = _popup_y(ctx, top, top + widget->h, (float)n * rh, 0);
    if (w)
        *w = widget->w;
    if (h)
        *h = (float)n * rh;
    if (row_h)
        *row_h = rh;
    if (rows)
        *rows = n;
    return 1;
}

// A stale owner is forgotten. An owner that lost focus, or is hidden or disabled, is closed here
// rather than drawn, so closing can happen at draw time.
void _draw_suggest_popup(K_GUI_CTX *ctx)
{
    if (!ctx || ctx->suggest_owner < 0)
        return;
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, ctx->suggest_owner);
    K_GUI_TEXTAREA_DATA *a = _suggest_data(w);
    if (!a) {
        ctx->suggest_owner = -1;
        return;
    }
    if (!(w->state & K_GUI_STATE_FOCUSED) || ctx->focused_widget != w->id || !w->visible || !w->enabled) {
        _close_record(ctx, w->id, a);
        return;
    }
    float ox = 0, oy = 0;
    K_GUI_WINDOW *win = _widget_window_origin(ctx, w->id, &ox, &oy);
    float x, y, pw, ph, row_h;
    int rows;
    if (!win || !_window_on_draw_display(ctx, win) || !_suggest_popup_rect(ctx, w, &x, &y, &pw, &ph, &row_h, &rows))
        return;
    ALLEGRO_FONT *font = _textarea_font(ctx, w);
    const K_GUI_THEME *theme = k_gui_widget_theme(w);
    const K_GUI_STYLE *style = &ctx->style;
    _fill_rect(x, y, x + pw, y + ph, theme->bg_normal);
    int cx, cy, cw, ch;
    // The caller's clip is saved, the rows are clipped to the pop-up, and the clip is restored
    // before the border is drawn.
    al_get_clipping_rectangle(&cx, &cy, &cw, &ch);
    _clip_to_rect((int)x, (int)y, (int)pw, (int)ph);
    // The first pass fills only the selected row's highlight, so the text in the second pass lands
    // on top of it.
    for (int i = 0; i < rows && a->suggest_scroll + i < a->suggest_count; i++) {
        if (a->suggest_scroll + i != a->suggest_selected)
            continue;
        const float ry = y + (float)i * row_h;
        _fill_rect(x + style->item_selection_inset, ry, x + pw - style->item_selection_inset,
                                 ry + row_h, theme->bg_active);
    }
    const float text_dy = (row_h - (float)al_get_font_line_height(font)) / 2;
    al_hold_bitmap_drawing(true);
    for (int i = 0; i < rows && a->suggest_scroll + i < a->suggest_count; i++) {
        const int item = a->suggest_scroll + i;
        _draw_text_ellipsis(font, item == a->suggest_selected ? theme->text_active : theme->text_normal,
                            x + style->item_text_padding, y + (float)i * row_h + text_dy,
                            pw - 2 * style->item_text_padding, a->suggest_items[item].text);
    }
    al_hold_bitmap_drawing(false);
    al_set_clipping_rectangle(cx, cy, cw, ch);
    // Inset by half the stroke so the whole border stays inside the pop-up's rectangle.
    const float t = _stroke_width(style->dropdown_border_thickness);
    _outline_rect(x + t / 2, y + t / 2, x + pw - t / 2, y + ph - t / 2, theme->border_active, t);
}

/* ---- public operations ---- */

void k_gui_textarea_set_suggest(K_GUI_CTX *ctx, int id, K_GUI_SUGGEST_CB suggest_cb, const char *delimiters,
                                void *user_data)
{
    // Closes any open pop-up first. A null delimiter string counts as empty. Delimiters longer
    // than the buffer are truncated to fit.
    K_GUI_WIDGET *w = ctx ? k_gui_get_widget(ctx, id) : NULL;
    K_GUI_TEXTAREA_DATA *a = _suggest_data(w);
    if (!a) {
        k_log(WARNING, "k_gui_textarea_set_suggest: widget %d is not a textarea", id);
        return;
    }
    _close_record(ctx, id, a);
    a->suggest_cb = suggest_cb;
    a->suggest_user_data = user_data;
    const char *d = delimiters ? delimiters : "";
    const size_t n = strnlen(d, sizeof(a->suggest_delims) - 1);
    memcpy(a->suggest_delims, d, n);
    a->suggest_delims[n] = '\0';
    if (!suggest_cb) {
        free(a->suggest_items);
        a->suggest_items = NULL;
    }
}

// Returns 1 when the text is added. It returns 0 for a null handle, empty text, no buffer, a full
// list or a duplicate. Duplicates are compared after the bounded copy, so two texts that truncate
// alike count as equal.
int k_gui_textarea_suggest_add(void *handle, const char *text)
{
    SuggestQuery *query = (SuggestQuery *)handle;
    if (!query || !query->area || !text || !*text)
        return 0;
    K_GUI_TEXTAREA_DATA *a = query->area;
    if (!a->suggest_items || a->suggest_count >= K_GUI_SUGGEST_MAX_ITEMS)
        return 0;
    K_GUI_LISTITEM item;
    memset(&item, 0, sizeof(item));
    k_strcpy_utf8(item.text, sizeof(item.text), text);
    for (int i = 0; i < a->suggest_count; i++) {
        if (strcmp(a->suggest_items[i].text, item.text) == 0)
            return 0;
    }
    a->suggest_items[a->suggest_count++] = item;
    return 1;
}

// Looks the record up by id, unlike the widget-based helpers above, and reads 0 for any id that is
// not a text area.
int k_gui_textarea_suggest_is_open(K_GUI_CTX *ctx, int id)
{
    K_GUI_TEXTAREA_DATA *a = _textarea_data(ctx, id);
    return a ? a->suggest_open : 0;
}

void k_gui_textarea_suggest_close(K_GUI_CTX *ctx, int id)
{
    K_GUI_TEXTAREA_DATA *a = _textarea_data(ctx, id);
    if (a)
        _close_record(ctx, id, a);
}
