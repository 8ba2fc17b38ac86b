/* The markdown view: a read-only, scrollable widget over the Markdown renderer. Selections are offsets into the
 * plain-text export of the text, so a copy gives the rendered words without their markup. The height is measured
 * again only when the text, the fonts, the style or the width change; the renderer itself keeps nothing. */
#include <stdlib.h>
#include <string.h>

#include "k_common.h"
#include "k_gui_event_stages.h"
#include "k_gui_internal.h"

namespace {

constexpr float K_GUI_MARKDOWN_NO_FONT_LINE_H = 16;

// Gives NULL for a NULL context; otherwise whatever _kind_record yields for this id and the
// markdown-view kind.
K_GUI_MARKDOWNVIEW_DATA *_markdownview_data(K_GUI_CTX *ctx, int id)
{
    return ctx ? _kind_record<K_GUI_MARKDOWNVIEW_DATA>(ctx, id, K_GUI_KIND_MARKDOWNVIEW) : NULL;
}

// The regular font's line height, or K_GUI_MARKDOWN_NO_FONT_LINE_H when none is set; it seeds the
// auto style's sizes.
float _regular_line_h(const K_GUI_MARKDOWNVIEW_DATA *md)
{
    return md->fonts.regular ? (float)al_get_font_line_height(md->fonts.regular) : K_GUI_MARKDOWN_NO_FONT_LINE_H;
}

// Rebuilds the style from the widget's theme colours only while auto_style is on; once
// k_gui_markdownview_get_style has handed the style out, auto_style is 0 and the caller's edits
// are kept. Setting dirty makes the next layout measure again.
void _markdownview_refresh_style(const K_GUI_WIDGET *widget, K_GUI_MARKDOWNVIEW_DATA *md)
{
    if (!md->auto_style)
        return;
    k_markdown_style_init(&md->style, k_gui_widget_theme(widget)->text_normal, k_gui_widget_theme(widget)->bg_normal, _regular_line_h(md));
    md->dirty = 1;
}

// The wrap width is the widget width less padding on both sides and, when the bar shows, the
// scrollbar; never below 1. Example: w=200, padding 4, bar 12 gives 180 with the bar and 192
// without.
float _markdownview_layout_width(const K_GUI_WIDGET *widget, const K_GUI_MARKDOWNVIEW_DATA *view,
                                 const K_GUI_STYLE *style, int scrollbar_shown)
{
    (void)view;
    float w = widget->w - 2 * style->textarea_padding - (scrollbar_shown ? style->scrollbar_size : 0);
    return w < 1 ? 1 : w;
}

// The height inside the top and bottom padding, never below 1.
float _visible_height(const K_GUI_WIDGET *widget, const K_GUI_STYLE *style)
{
    const float h = widget->h - 2 * style->textarea_padding;
    return h < 1 ? 1 : h;
}

/* Measures again when needed and keeps the scroll within the content; the visible height. */
float _markdownview_update_layout(const K_GUI_WIDGET *widget, K_GUI_MARKDOWNVIEW_DATA *md, const K_GUI_STYLE *style)
{
    const float visible = _visible_height(widget, style);
    const float bare = _markdownview_layout_width(widget, md, style, 0);
    // layout_width stores the bar-less width, so only a real width change (or dirty) measures
    // again; the -1 set at creation forces the first measure.
    if (md->dirty || bare != md->layout_width) {
        md->content_height = k_markdown_measure(&md->fonts, &md->style, bare, md->text);
        // Text taller than the view gets a scrollbar, which narrows the wrap width, so it is
        // measured a second time at that width and the second height is kept.
        if (md->content_height > visible)
            md->content_height = k_markdown_measure(&md->fonts, &md->style,
                                                    _markdownview_layout_width(widget, md, style, 1), md->text);
        md->layout_width = bare;
        md->dirty = 0;
    }
    const float max = md->content_height - visible;
    // When the content fits, max is at most 0 and the scroll is pinned to 0.
    md->scroll_y = (float)_kgui_clamp(md->scroll_y, 0, max > 0 ? max : 0);
    return visible;
}

/* The plain text the selection indexes, rebuilt when the text or the feature mask changed; NULL when it could
 * not be built. */
const char *_markdownview_plain_text(K_GUI_MARKDOWNVIEW_DATA *md)
{
    // The cache holds while the text is unchanged (set_text frees plain) and the feature mask
    // matches the one it was built with.
    if (md->plain && md->plain_features == (int)md->style.features)
        return md->plain;
    free(md->plain);
    md->plain = NULL;
    md->plain_len = 0;
    // A NULL text is exported as an empty one.
    const char *text = md->text ? md->text : "";
    md->plain = k_markdown_to_text(text, strlen(text), md->style.features, &md->plain_len);
    md->plain_features = (int)md->style.features;
    // A failed export leaves plain NULL and plain_len 0.
    if (!md->plain)
        md->plain_len = 0;
    // Pulls both selection ends inside the new plain text, so later slicing stays within it.
    if (md->sel_anchor > md->plain_len)
        md->sel_anchor = md->plain_len;
    if (md->sel_end > md->plain_len)
        md->sel_end = md->plain_len;
    return md->plain;
}

// Orders the two ends, since the anchor may lie after the end after a backward drag; nonzero only
// for a non-empty range, and both outputs are 0 when the plain text could not be built.
int _markdownview_selection_range(K_GUI_MARKDOWNVIEW_DATA *md, size_t *start, size_t *end)
{
    *start = *end = 0;
    if (!_markdownview_plain_text(md))
        return 0;
    *start = md->sel_anchor < md->sel_end ? md->sel_anchor : md->sel_end;
    *end = md->sel_anchor < md->sel_end ? md->sel_end : md->sel_anchor;
    return *start < *end;
}

int _markdownview_is_word_char(unsigned char c)
{
    // Bytes of 0x80 and above count as word characters, so every byte of a UTF-8 multi-byte
    // character stays inside a word.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

size_t _markdownview_offset_at(K_GUI_WIDGET *widget, K_GUI_MARKDOWNVIEW_DATA *md, const K_GUI_STYLE *style,
                               float screen_x, float screen_y, float px, float py)
{
    // Without a regular font there is no layout to hit-test, so offset 0 is returned.
    if (!md->fonts.regular)
        return 0;
    /* Offsets index the plain text: building it here lets the pointer's selection be published at once. */
    _markdownview_plain_text(md);
    const float pad = style->textarea_padding;
    // Uses the same bar test and width as the draw, so a hit lands on the text as it is shown.
    const int shown = md->content_height > _visible_height(widget, style);
    const float width = _markdownview_layout_width(widget, md, style, shown);
    // The text origin is moved in by the padding and up by the scroll, matching where the draw
    // places it.
    return k_markdown_offset_at(&md->fonts, &md->style, screen_x + pad, screen_y + pad - md->scroll_y, width,
                                md->text, px, py);
}

void _draw_markdownview(K_GUI_WIDGET *widget, float ox, float oy, ALLEGRO_FONT *font, float label_limit,
                        const K_GUI_STYLE *style)
{
    (void)label_limit;
    K_GUI_MARKDOWNVIEW_DATA *md = (K_GUI_MARKDOWNVIEW_DATA *)widget->data;
    if (!md || !style)
        return;
    // Falls back to the font the draw dispatch passes and keeps it in md->fonts, so the pointer
    // handlers see a font after the first draw.
    if (!md->fonts.regular)
        md->fonts.regular = font;
    if (!md->fonts.regular)
        return;
    // Refreshing the style comes before the layout because it may mark the layout dirty.
    _markdownview_refresh_style(widget, md);
    const float visible = _markdownview_update_layout(widget, md, style);
    const int shown = md->content_height > visible;
    const float width = _markdownview_layout_width(widget, md, style, shown);
    const float left = ox + widget->x, top = oy + widget->y, pad = style->textarea_padding;
    const K_GUI_THEME *theme = k_gui_widget_theme(widget);
    _draw_frame(theme, 0, left, top, widget->w, widget->h, _use_rounded_shape(style, K_GUI_SHAPE_SQUARE));
    int cx, cy, cw, ch;
    // The caller's clip is saved here and put back after the selection is drawn.
    al_get_clipping_rectangle(&cx, &cy, &cw, &ch);
    // Clips one pixel inside the frame so the text and selection never paint over its border.
    _clip_to_rect((int)(left + 1), (int)(top + 1), (int)(widget->w - 2), (int)(widget->h - 2));
    const size_t lo = md->sel_anchor < md->sel_end ? md->sel_anchor : md->sel_end;
    const size_t hi = md->sel_anchor < md->sel_end ? md->sel_end : md->sel_anchor;
    k_markdown_draw_selection(&md->fonts, &md->style, left + pad, top + pad - md->scroll_y, width, md->text, lo, hi,
                              theme->selection_color);
    al_set_clipping_rectangle(cx, cy, cw, ch);
    // Without a bar the stored bar geometry is zeroed instead of keeping the last one.
    if (shown)
        _draw_text_vscrollbar(left, top + pad, widget->w, visible, md->content_height, md->scroll_y, &widget->vscroll,
                              style, theme);
    else
        memset(&widget->vscroll, 0, sizeof(widget->vscroll));
}

// The kind's operations table, reached through the kind entry's ops; the press and drag handlers
// look up offset_at, link_at and layout_width through it.
const K_GUI_MARKDOWNVIEW_OPS markdownview_ops = {
    .offset_at = _markdownview_offset_at,
    .layout_width = _markdownview_layout_width,
    .select_all = k_gui_markdownview_select_all,
    .select_word = k_gui_markdownview_select_word,
    .copy = k_gui_markdownview_copy,
    .link_at = k_markdown_link_at,
};

} // namespace

/* ---- the pointer: the bar, selecting text and links ---- */

namespace {

/* A press on the bar moves its thumb there and drags it; in the text it starts a selection, dropping a label's or
 * a syntax view's, and notes the link under the pointer, followed at the release when nothing was selected. */
void _markdownview_press(const K_GUI_POINTER_AT *at)
{
    K_GUI_CTX *ctx = at->ctx;
    K_GUI_MARKDOWNVIEW_DATA *md = (K_GUI_MARKDOWNVIEW_DATA *)at->w->data;
    const float pad = at->style->textarea_padding, view = at->w->h - 2 * pad;
    const int shown = md->content_height > view;
    // A press in the rightmost scrollbar_size strip counts as the bar only while the content is
    // taller than the view.
    if (shown && at->cx >= at->sx + at->w->w - at->style->scrollbar_size) {
        md->scroll_y = _thumb_scroll_offset(at->cy, at->sy + pad, view, view, md->content_height,
                                            at->style->scrollbar_thumb_min);
        // The widget is noted as captured so the thumb drag that follows stays with it.
        ctx->captured_widget = at->w->id;
        return;
    }
    const K_GUI_MARKDOWNVIEW_OPS *ops = _markdownview_ops();
    if (!md->fonts.regular || !ops || !ops->offset_at)
        return;
    // Any label or syntax-view selection is dropped first, so only this view holds a selection.
    if (ctx->label_selection_owner >= 0)
        _release_label_selection(ctx);
    _release_syntax_selection(ctx);
    const size_t offset = ops->offset_at(at->w, md, at->style, at->sx, at->sy, at->cx, at->cy);
    // Anchor and end start at the same offset: an empty selection until the drag moves the end.
    md->sel_anchor = offset;
    md->sel_end = offset;
    md->selecting = 1;
    // A link noted by an earlier press is dropped before a new one is looked up.
    free(md->pending_link);
    md->pending_link = NULL;
    // The link is looked up only when a callback is set and the ops table can locate links and
    // widths.
    if (!md->on_link || !ops->link_at || !ops->layout_width)
        return;
    /* A target is a piece of the source text, so a buffer as long as the text holds any target whole. */
    const size_t size = (md->text ? strlen(md->text) : 0) + 1;
    char *link = (char *)calloc(size, 1);
    if (!link)
        return;
    const float width = ops->layout_width(at->w, md, at->style, shown);
    // The buffer is kept as the pending link only when a link was found and its target is
    // non-empty; otherwise it is freed.
    if (ops->link_at(&md->fonts, &md->style, at->sx + pad, at->sy + pad - md->scroll_y, width, md->text, at->cx,
                     at->cy, link, size) &&
        link[0]) {
        md->pending_link = link;
        return;
    }
    free(link);
}

void _markdownview_drag(const K_GUI_POINTER_AT *at)
{
    K_GUI_MARKDOWNVIEW_DATA *md = (K_GUI_MARKDOWNVIEW_DATA *)at->w->data;
    const K_GUI_MARKDOWNVIEW_OPS *ops = _markdownview_ops();
    if (!md->selecting || !md->fonts.regular || !ops || !ops->offset_at)
        return;
    const float pad = at->style->textarea_padding, cy = at->cy;
    // range is how far the content can scroll; at 0 or below there is nothing to auto-scroll.
    const float top = at->sy + pad, view = at->w->h - 2 * pad, range = md->content_height - view;
    if (range > 0) {
        /* Dragging past the edge of the view scrolls the text the way the selection grows. */
        if (cy < top)
            md->scroll_y -= top - cy;
        else if (cy > top + view)
            md->scroll_y += cy - (top + view);
        md->scroll_y = (float)_kgui_clamp(md->scroll_y, 0, range);
    }
    // Only the end follows the pointer; the anchor stays where the press put it.
    md->sel_end = ops->offset_at(at->w, md, at->style, at->sx, at->sy, at->cx, cy);
}

/* The link noted at the press is followed when the press selected nothing; its callback runs after the pass. */
int _markdownview_release(const K_GUI_POINTER_AT *at, int inside, void **click)
{
    (void)inside;
    K_GUI_MARKDOWNVIEW_DATA *md = (K_GUI_MARKDOWNVIEW_DATA *)at->w->data;
    if (!md)
        return K_GUI_RELEASE_SELECTION;
    md->selecting = 0;
    // The link is followed only when anchor equals end (nothing was selected), a callback is still
    // set and the caller takes a click; the string's ownership moves into *click and
    // _markdownview_click frees it.
    if (md->pending_link && md->sel_anchor == md->sel_end && md->on_link && click) {
        *click = md->pending_link;
        md->pending_link = NULL;
        return K_GUI_RELEASE_SELECTION | K_GUI_RELEASE_CLICK;
    }
    free(md->pending_link);
    md->pending_link = NULL;
    return K_GUI_RELEASE_SELECTION;
}

// Frees the link in every case, even when the widget or its callback no longer exists.
void _markdownview_click(K_GUI_CTX *ctx, int id, void *click)
{
    char *link = (char *)click;
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    if (link && w && w->data) {
        const K_GUI_MARKDOWNVIEW_DATA *md = (const K_GUI_MARKDOWNVIEW_DATA *)w->data;
        if (md->on_link)
            md->on_link(id, link, md->link_user_data);
    }
    free(link);
}

// Ends the drag and drops the pending link but keeps the selection offsets.
void _markdownview_cancel(K_GUI_WIDGET *widget)
{
    K_GUI_MARKDOWNVIEW_DATA *md = (K_GUI_MARKDOWNVIEW_DATA *)widget->data;
    md->selecting = 0;
    free(md->pending_link);
    md->pending_link = NULL;
}

int _markdownview_wheel(const K_GUI_POINTER_AT *at, int d, int dw)
{
    (void)dw;
    K_GUI_MARKDOWNVIEW_DATA *md = (K_GUI_MARKDOWNVIEW_DATA *)at->w->data;
    if (!md)
        return 0;
    // A wheel step of d moves the scroll by -d times scroll_step, bounded by the content height
    // less the padded view.
    return _event_wheel_pixels(&md->scroll_y, -(float)d * at->style->scroll_step,
                               md->content_height - (at->w->h - 2 * at->style->textarea_padding));
}

} // namespace

// The kind's registration: its draw, operations table and pointer handlers.
const K_GUI_KIND_ENTRY _k_gui_kind_markdownview = {
    .kind = K_GUI_KIND_MARKDOWNVIEW,
    .name = "markdownview",
    .draw = _draw_markdownview,
    .ops = {.markdownview = &markdownview_ops},
    .pointer =
        {
            .press = _markdownview_press,
            .drag = _markdownview_drag,
            .release = _markdownview_release,
            .click = _markdownview_click,
            .cancel = _markdownview_cancel,
            .wheel = _markdownview_wheel,
        },
};

// Gives the new widget's id, or -1 when the context, window, widget, data or empty text could not
// be had; fonts may be NULL, leaving the regular font to the draw's fallback.
int k_gui_add_markdownview(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h,
                           const K_MARKDOWN_FONTS *fonts)
{
    k_assert(ctx, return -1);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, window_id);
    k_assert(win, return -1);
    K_GUI_WIDGET *wgt = _new_widget(ctx, K_GUI_KIND_MARKDOWNVIEW, x, y, w, h);
    k_assert(wgt, return -1);
    K_GUI_MARKDOWNVIEW_DATA *md = NULL;
    Malloc(md, K_GUI_MARKDOWNVIEW_DATA, 1);
    // Each failure path frees what was already made: the widget, then also the data.
    k_assert(md, _free_widget(wgt); return -1);
    // The text starts as an empty copy, never NULL, so its later free and strlen calls have a
    // string.
    md->text = strdup("");
    k_assert(md->text, free(md); _free_widget(wgt); return -1);
    if (fonts)
        md->fonts = *fonts;
    md->auto_style = 1;
    md->dirty = 1;
    md->layout_width = -1;
    // The auto style is built from the widget's theme before the widget is attached.
    _markdownview_refresh_style(wgt, md);
    return _widget_attach(ctx, win, wgt, md);
}

// The text is copied, so the caller keeps its own; a failed copy leaves the old text and state
// untouched.
void k_gui_markdownview_set_text(K_GUI_CTX *ctx, int id, const char *text)
{
    K_GUI_MARKDOWNVIEW_DATA *md = _markdownview_data(ctx, id);
    if (!md)
        return;
    char *copy = strdup(text ? text : "");
    if (!copy)
        return;
    free(md->text);
    md->text = copy;
    // A new text resets the scroll, drops the cached plain text and the pending link, and empties
    // the selection, since old offsets would index the wrong words.
    md->scroll_y = 0;
    md->dirty = 1;
    free(md->plain);
    md->plain = NULL;
    md->plain_len = 0;
    free(md->pending_link);
    md->pending_link = NULL;
    md->sel_anchor = md->sel_end = 0;
    md->selecting = 0;
    _kgui_need_frame(ctx);
}

const char *k_gui_markdownview_get_text(K_GUI_CTX *ctx, int id)
{
    K_GUI_MARKDOWNVIEW_DATA *md = _markdownview_data(ctx, id);
    return md ? md->text : NULL;
}

void k_gui_markdownview_set_fonts(K_GUI_CTX *ctx, int id, const K_MARKDOWN_FONTS *fonts)
{
    K_GUI_MARKDOWNVIEW_DATA *md = _markdownview_data(ctx, id);
    if (!md || !fonts)
        return;
    md->fonts = *fonts;
    md->dirty = 1;
    _kgui_need_frame(ctx);
}

// Handing out the style turns the auto style off for good and marks the layout dirty, as the
// caller is expected to edit the returned style in place.
K_MARKDOWN_STYLE *k_gui_markdownview_get_style(K_GUI_CTX *ctx, int id)
{
    K_GUI_MARKDOWNVIEW_DATA *md = _markdownview_data(ctx, id);
    if (!md)
        return NULL;
    md->auto_style = 0;
    md->dirty = 1;
    _kgui_need_frame(ctx);
    return &md->style;
}

void k_gui_markdownview_set_scroll(K_GUI_CTX *ctx, int id, float y)
{
    K_GUI_MARKDOWNVIEW_DATA *md = _markdownview_data(ctx, id);
    if (!md)
        return;
    // Negative values become 0; the upper bound is applied by the next layout clamp.
    _kgui_set(ctx, md->scroll_y, y > 0 ? y : 0);
}

float k_gui_markdownview_get_scroll(K_GUI_CTX *ctx, int id)
{
    K_GUI_MARKDOWNVIEW_DATA *md = _markdownview_data(ctx, id);
    return md ? md->scroll_y : 0;
}

float k_gui_markdownview_get_content_height(K_GUI_CTX *ctx, int id)
{
    K_GUI_MARKDOWNVIEW_DATA *md = _markdownview_data(ctx, id);
    return md ? md->content_height : 0;
}

void k_gui_markdownview_set_link_callback(K_GUI_CTX *ctx, int id, K_GUI_LINK_CB callback, void *user_data)
{
    K_GUI_MARKDOWNVIEW_DATA *md = _markdownview_data(ctx, id);
    if (!md)
        return;
    md->on_link = callback;
    md->link_user_data = user_data;
}

const char *k_gui_markdownview_get_plain_text(K_GUI_CTX *ctx, int id)
{
    K_GUI_MARKDOWNVIEW_DATA *md = _markdownview_data(ctx, id);
    // May build and cache the plain text; NULL when it cannot be built.
    return md ? _markdownview_plain_text(md) : NULL;
}

// Either output may be NULL; both receive 0 when there is no widget or no plain text.
int k_gui_markdownview_get_selection_range(K_GUI_CTX *ctx, int id, size_t *start, size_t *end)
{
    size_t s = 0, e = 0;
    K_GUI_MARKDOWNVIEW_DATA *md = _markdownview_data(ctx, id);
    const int any = md ? _markdownview_selection_range(md, &s, &e) : 0;
    if (start)
        *start = s;
    if (end)
        *end = e;
    return any;
}

void k_gui_markdownview_set_selection(K_GUI_CTX *ctx, int id, size_t a, size_t b)
{
    K_GUI_MARKDOWNVIEW_DATA *md = _markdownview_data(ctx, id);
    if (!md || !_markdownview_plain_text(md))
        return;
    // Both ends are clamped to the plain text's length; a before b is not required, so a backward
    // selection can be set.
    md->sel_anchor = a < md->plain_len ? a : md->plain_len;
    md->sel_end = b < md->plain_len ? b : md->plain_len;
    md->selecting = 0;
    _kgui_need_frame(ctx);
}

void k_gui_markdownview_select_all(K_GUI_CTX *ctx, int id)
{
    K_GUI_MARKDOWNVIEW_DATA *md = _markdownview_data(ctx, id);
    if (!md || !_markdownview_plain_text(md))
        return;
    k_gui_markdownview_set_selection(ctx, id, 0, md->plain_len);
}

// Selects the run of word characters at the offset. Example: in "ab cd" offset 2 (the space) steps
// back to 'b', widening to bytes 0..2, "ab"; a non-word byte with no word before it selects just
// itself.
void k_gui_markdownview_select_word(K_GUI_CTX *ctx, int id, size_t offset)
{
    K_GUI_MARKDOWNVIEW_DATA *md = _markdownview_data(ctx, id);
    if (!md || !_markdownview_plain_text(md) || md->plain_len < 1)
        return;
    const unsigned char *p = (const unsigned char *)md->plain;
    // An offset past the end is moved onto the last byte.
    if (offset >= md->plain_len)
        offset = md->plain_len - 1;
    if (!_markdownview_is_word_char(p[offset]) && offset > 0 && _markdownview_is_word_char(p[offset - 1]))
        offset--;
    size_t a = offset, b = offset + 1;
    if (_markdownview_is_word_char(p[offset])) {
        while (a > 0 && _markdownview_is_word_char(p[a - 1]))
            a--;
        while (b < md->plain_len && _markdownview_is_word_char(p[b]))
            b++;
    }
    k_gui_markdownview_set_selection(ctx, id, a, b);
}

// The caller frees the returned copy of the selected plain-text bytes; NULL when there is no
// selection or no memory.
char *k_gui_markdownview_get_selection(K_GUI_CTX *ctx, int id)
{
    K_GUI_MARKDOWNVIEW_DATA *md = _markdownview_data(ctx, id);
    size_t start, end;
    if (!md || !_markdownview_selection_range(md, &start, &end))
        return NULL;
    char *out = NULL;
    Malloc(out, char, end - start + 1);
    if (!out)
        return NULL;
    memcpy(out, md->plain + start, end - start);
    out[end - start] = '\0';
    return out;
}

// 1 when a selection was put on the active display's clipboard, 0 when there was none.
int k_gui_markdownview_copy(K_GUI_CTX *ctx, int id)
{
    char *text = k_gui_markdownview_get_selection(ctx, id);
    if (!text)
        return 0;
    _kgui_clip_set(_kgui_active_display(ctx), 0, text);
    free(text);
    return 1;
}
