/* Stand-in entries for widget kinds: small, predictable geometry and offsets (the built-in font is 8 px per
 * character and 8 px per line), and a log line for every routine the dispatcher hands work to. Each keeps its
 * kind's own pointer rules, which then run on the stand-in's geometry and offsets. Install one with
 * ev::KindStandIn for the length of a test. */
#ifndef VESK_GUI_EVENT_STANDINS_H
#define VESK_GUI_EVENT_STANDINS_H

#include "event_fixture.h"

namespace ev {

/* A zeroed entry of a kind with the kind's own pointer rules; the stand-ins fill in what they offer. */
inline K_GUI_KIND_ENTRY entry_of(int kind, const char *name)
{
    // Value-initialising the entry leaves every routine and ops pointer null unless the caller
    // sets it, so each entry below offers only what it assigns.
    K_GUI_KIND_ENTRY e = {};
    e.kind = kind;
    e.name = name;
    // Only the pointer rules are copied from the kind's registered entry, so pointer handling
    // stays the kind's own. When no entry is registered, the pointer field stays zero.
    if (const K_GUI_KIND_ENTRY *own = _kind_entry(kind))
        e.pointer = own->pointer;
    return e;
}

/* ---- list box: rows of max(item height, line + pad), widest item + padding, a bar when rows do not fit ---- */
inline void listbox_geometry(const K_GUI_WIDGET *w, ALLEGRO_FONT *font, const K_GUI_STYLE *style, float *content_w,
                             float *view_w, int *need_h, int *visible)
{
    const K_GUI_LISTBOX_DATA *l = (const K_GUI_LISTBOX_DATA *)w->data;
    // A 16 px line is assumed when there is no font; with the built-in font the line is 8 px.
    const float line = font ? (float)al_get_font_line_height(font) : 16;
    const float row = l->item_height > line ? l->item_height : line + style->item_height_pad;
    float widest = 0;
    for (size_t i = 0; i < l->item_count; i++) {
        // Widths count 8 px per byte of text, the built-in font's advance, instead of measuring
        // with the font.
        const float tw = 8.0f * (float)strlen(l->items[i].text);
        if (tw > widest)
            widest = tw;
    }
    // Padding goes on both sides: a widest item "i10" is 24 px, and with padding 4 the content is
    // 32 px.
    const float cw = widest + 2 * style->item_text_padding;
    // Whole rows that fit the full height; the cast truncates, so 100 / 12 gives 8.
    int vis = (int)(w->h / row);
    // The vertical bar's width comes off the view only when fewer rows fit than there are items.
    const float vw = w->w - (vis < (int)l->item_count ? style->scrollbar_size : 0);
    // One pixel of slack: content 101 px in a 100 px view needs no horizontal bar, but 101.5 px
    // does.
    const int nh = cw > vw + 1;
    if (nh)
        vis = (int)((w->h - style->scrollbar_size) / row);
    // Each output pointer may be null, so a caller can ask for only the values it needs.
    if (content_w)
        *content_w = cw;
    if (view_w)
        *view_w = vw;
    if (need_h)
        *need_h = nh;
    if (visible)
        *visible = vis;
}
inline void listbox_clamp(K_GUI_WIDGET *w, float content_w, float view_w)
{
    K_GUI_LISTBOX_DATA *l = (K_GUI_LISTBOX_DATA *)w->data;
    // The furthest scroll is the content's excess over the view, never below 0. Content 150 in a
    // view of 100 allows 0 to 50; narrower content pins scroll_x at 0.
    const float max = content_w - view_w > 0 ? content_w - view_w : 0;
    l->scroll_x = l->scroll_x < 0 ? 0 : (l->scroll_x > max ? max : l->scroll_x);
}
// The lambda runs once during static initialisation. As an inline variable it is one object shared
// by every file that includes this header, and its address is what KindStandIn installs.
inline const K_GUI_KIND_ENTRY listbox_entry = [] {
    K_GUI_KIND_ENTRY e = entry_of(K_GUI_KIND_LISTBOX, "listbox stand-in");
    e.geometry = listbox_geometry;
    e.clamp_scroll_x = listbox_clamp;
    return e;
}();

/* ---- syntax view: lines of line + 2 inside the padding, content width from the record ---- */
inline void syntax_geometry(const K_GUI_WIDGET *w, ALLEGRO_FONT *font, const K_GUI_STYLE *style, float *content_w,
                            float *view_w, int *need_h, int *visible)
{
    const K_GUI_SYNTAXVIEW_DATA *v = (const K_GUI_SYNTAXVIEW_DATA *)w->data;
    // A line is the font height plus 2 px, which is 10 px with the built-in font; this matches the
    // divisor in syntax_offset_at.
    const float line = (font ? (float)al_get_font_line_height(font) : 16) + 2;
    // Padding comes off the top and the bottom. At least one line is always reported, even in a
    // widget shorter than a line.
    int vis = (int)((w->h - 2 * style->textarea_padding) / line);
    if (vis < 1)
        vis = 1;
    const float vw = w->w - (vis < v->line_count ? style->scrollbar_size : 0);
    // The content width is taken from the record's content_width, not measured from the text.
    const int nh = v->content_width > vw + 1;
    // A horizontal bar costs one line, but the count never drops below one.
    if (nh && vis > 1)
        vis--;
    if (content_w)
        *content_w = v->content_width;
    if (view_w)
        *view_w = vw;
    if (need_h)
        *need_h = nh;
    if (visible)
        *visible = vis;
}
inline void syntax_clamp(K_GUI_WIDGET *w, float content_w, float view_w)
{
    K_GUI_SYNTAXVIEW_DATA *v = (K_GUI_SYNTAXVIEW_DATA *)w->data;
    // This is the same clamp as the list box's, applied to the syntax record's scroll_x.
    const float max = content_w - view_w > 0 ? content_w - view_w : 0;
    v->scroll_x = v->scroll_x < 0 ? 0 : (v->scroll_x > max ? max : v->scroll_x);
}
/* Offset = row * 1000 + column, counted from the text origin inside the padding. */
inline int syntax_offset_at(const K_GUI_SYNTAXVIEW_DATA *, ALLEGRO_FONT *, float px, float py, float sx, float sy,
                            float pad)
{
    // Subtract scroll and padding, then divide into 10 px rows and 8 px columns. With pad 4 and
    // origin (0,0), point (20,25) gives row 2 and column 2, so 2002. The casts truncate toward
    // zero, so points just above or left of the text still land on row or column 0.
    return (int)((py - sy - pad) / 10) * 1000 + (int)((px - sx - pad) / 8);
}
inline void syntax_release(K_GUI_CTX *ctx)
{
    // The selection owner's id may name no widget, or one without data. In that case only the
    // context's owner is reset.
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, ctx->syntax_selection_owner);
    if (w && w->data) {
        K_GUI_SYNTAXVIEW_DATA *v = (K_GUI_SYNTAXVIEW_DATA *)w->data;
        // -1 at both ends marks that no text is selected.
        v->sel_start = v->sel_end = -1;
        v->selecting = 0;
    }
    // The owner is cleared in every case, so afterwards the context records no syntax view as
    // holding the selection.
    ctx->syntax_selection_owner = -1;
}
inline void syntax_select_all(K_GUI_CTX *, int id)
{
    // This only logs; the record is untouched, so tests assert on the log line, not on selection
    // state.
    calls().push_back("syntax select all " + std::to_string(id));
}
inline char *syntax_selected_text(K_GUI_CTX *, int)
{
    // Each call returns a fresh strdup copy of a fixed text, so the result can be released with
    // free.
    return strdup("SEL");
}
inline const K_GUI_SYNTAXVIEW_OPS syntax_ops = [] {
    K_GUI_SYNTAXVIEW_OPS o;
    // Zeroing first leaves every operation not assigned below as null.
    memset(&o, 0, sizeof(o));
    o.offset_at = syntax_offset_at;
    o.release_selection = syntax_release;
    o.select_all = syntax_select_all;
    o.get_selected_text = syntax_selected_text;
    return o;
}();
inline const K_GUI_KIND_ENTRY syntax_entry = [] {
    K_GUI_KIND_ENTRY e = entry_of(K_GUI_KIND_SYNTAXVIEW, "syntax stand-in");
    e.geometry = syntax_geometry;
    e.clamp_scroll_x = syntax_clamp;
    e.ops.syntaxview = &syntax_ops;
    return e;
}();

/* ---- data grid: the shown columns' widths plus padding, a bar column when rows do not fit ---- */
inline void grid_geometry(const K_GUI_WIDGET *w, ALLEGRO_FONT *font, const K_GUI_STYLE *style, float *content_w,
                          float *view_w, int *need_h, int *visible)
{
    const K_GUI_DATAGRID_DATA *g = (const K_GUI_DATAGRID_DATA *)w->data;
    // Padding is counted once, plus the widths of shown columns only. With padding 4 and shown
    // widths 50 and 30, plus a hidden 20, the total is 84.
    float total = style->item_text_padding;
    for (size_t i = 0; i < g->ncols; i++)
        if (g->cols[i].visible)
            total += g->cols[i].width;
    const float row = (font ? (float)al_get_font_line_height(font) : 16) + style->item_height_pad;
    // One row is kept for the header: a height of 100 with 12 px rows gives (100 - 12) / 12 = 7
    // body rows.
    const int vis = (int)((w->h - row) / row);
    const float vw = w->w - ((size_t)vis < g->nrows ? style->scrollbar_size : 0);
    if (content_w)
        *content_w = total;
    if (view_w)
        *view_w = vw;
    // This uses the same one-pixel slack as the list box. Unlike the list box, the visible count
    // is not reduced when this bar appears.
    if (need_h)
        *need_h = total > vw + 1;
    if (visible)
        *visible = vis;
}
inline void grid_ensure_sel(K_GUI_DATAGRID_DATA *g)
{
    // The first time a selection array is needed, it gets one zeroed byte per row. An existing
    // array, or a grid with no rows, is left as it is.
    if (!g->row_sel && g->nrows)
        g->row_sel = (unsigned char *)calloc(g->nrows, 1);
}
inline void grid_sort(K_GUI_CTX *ctx, int id, int column, int direction)
{
    // Only the requested column and direction are stored, for tests to read back; rows are not
    // reordered.
    K_GUI_DATAGRID_DATA *g = (K_GUI_DATAGRID_DATA *)k_gui_get_widget(ctx, id)->data;
    g->sort_col = column;
    g->sort_dir = direction;
    calls().push_back("sort " + std::to_string(column) + " " + std::to_string(direction));
}
inline const K_GUI_DATAGRID_OPS grid_ops = [] {
    K_GUI_DATAGRID_OPS o;
    memset(&o, 0, sizeof(o));
    o.ensure_sel = grid_ensure_sel;
    o.sort = grid_sort;
    return o;
}();
inline const K_GUI_KIND_ENTRY grid_entry = [] {
    K_GUI_KIND_ENTRY e = entry_of(K_GUI_KIND_DATAGRID, "grid stand-in");
    e.geometry = grid_geometry;
    e.ops.datagrid = &grid_ops;
    return e;
}();
inline void on_col_resized(int id, void *)
{
    calls().push_back("resized " + std::to_string(id));
}
inline void on_row_click(int id, int row, int x, int y, void *)
{
    // This logs the row and the x, y the grid passes for a right click.
    calls().push_back("right " + std::to_string(id) + " " + std::to_string(row) + " " + std::to_string(x) + " " +
                      std::to_string(y));
}

/* ---- text area: an offset of one byte per 8 px, a wrapped height the test chooses ---- */
inline float &textarea_wrapped()
{
    // One static value is shared by all tests. A test sets it through the returned reference;
    // SetUp does not reset it.
    static float h = 0;
    return h;
}
inline size_t textarea_offset_at(const K_GUI_TEXTAREA_DATA *a, ALLEGRO_FONT *, float px, float, float sx, float,
                                 float, float, float pad, float)
{
    // The column is counted from the text origin inside the padding, in 8 px steps.
    const float col = (px - sx - pad) / 8;
    // Rounds to the nearest byte boundary: 12 px past the origin is 1.5 columns, giving 2. Points
    // left of the origin give 0, and the result is capped at text_len.
    const size_t off = col <= 0 ? 0 : (size_t)(col + 0.5f);
    return off < a->text_len ? off : a->text_len;
}
inline void textarea_paste(K_GUI_CTX *, K_GUI_WIDGET *, K_GUI_TEXTAREA_DATA *, const char *text)
{
    // This logs the pasted text only; the record is not changed.
    calls().push_back(std::string("paste ") + text);
}
inline float textarea_wrapped_height(const K_GUI_TEXTAREA_DATA *, ALLEGRO_FONT *, float, float)
{
    return textarea_wrapped();
}
inline int textarea_suggest_key(K_GUI_CTX *, K_GUI_WIDGET *w, const ALLEGRO_EVENT *e)
{
    const K_GUI_TEXTAREA_DATA *a = (const K_GUI_TEXTAREA_DATA *)w->data;
    // Only Down is taken, and only while the list is open; every other key returns 0.
    if (!a->suggest_open || e->keyboard.keycode != ALLEGRO_KEY_DOWN)
        return 0;
    calls().push_back("suggest key");
    return 1;
}
inline void textarea_suggest_refresh(K_GUI_CTX *, K_GUI_WIDGET *w, int force)
{
    calls().push_back("refresh " + std::to_string(w->id) + " " + std::to_string(force));
}
inline void textarea_suggest_accept(K_GUI_CTX *ctx, K_GUI_WIDGET *w)
{
    K_GUI_TEXTAREA_DATA *a = (K_GUI_TEXTAREA_DATA *)w->data;
    calls().push_back("accept " + std::to_string(a->suggest_selected));
    // Both the record's flag and the context's owner are cleared, so the two agree that no list is
    // open.
    a->suggest_open = 0;
    ctx->suggest_owner = -1;
}
inline void textarea_suggest_close(K_GUI_CTX *ctx, K_GUI_WIDGET *w)
{
    K_GUI_TEXTAREA_DATA *a = (K_GUI_TEXTAREA_DATA *)w->data;
    calls().push_back("close suggestions");
    a->suggest_open = 0;
    ctx->suggest_owner = -1;
}
/* The list lies right below the widget, rows of 10 px, at most 8. */
inline int textarea_suggest_rect(K_GUI_CTX *ctx, K_GUI_WIDGET *w, float *x, float *y, float *pw, float *ph,
                                 float *row_h, int *rows)
{
    const K_GUI_TEXTAREA_DATA *a = (const K_GUI_TEXTAREA_DATA *)w->data;
    float ox = 0, oy = 0;
    // No rectangle is returned when the list is closed or empty, or when the widget's window
    // origin cannot be found.
    if (!a->suggest_open || a->suggest_count <= 0 || !_widget_window_origin(ctx, w->id, &ox, &oy))
        return 0;
    *rows = a->suggest_count < 8 ? a->suggest_count : 8;
    *row_h = 10;
    *x = ox + w->x;
    *y = oy + w->y + w->h;
    *pw = w->w;
    *ph = (float)*rows * 10;
    // For example, 12 suggestions give 8 rows of 10 px, so 80 px, with the top at the widget's
    // bottom edge.
    return 1;
}
inline int textarea_suggest_is_open(K_GUI_CTX *ctx, int id)
{
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    // Kind and data are checked before the cast, so an id of another kind, or one naming no
    // widget, gives 0.
    return w && w->kind == K_GUI_KIND_TEXTAREA && w->data && ((K_GUI_TEXTAREA_DATA *)w->data)->suggest_open;
}
inline void textarea_publish(K_GUI_CTX *)
{
    calls().push_back("publish");
}
/* Takes printable characters and Enter in a multi-line area, like the editing keys do. */
inline int textarea_key(K_GUI_CTX *, K_GUI_WIDGET *w, const ALLEGRO_EVENT *e, ALLEGRO_FONT *, const K_GUI_STYLE *)
{
    K_GUI_TEXTAREA_DATA *a = (K_GUI_TEXTAREA_DATA *)w->data;
    const int code = e->keyboard.keycode;
    /* Shift+Right grows the selection by one byte, as the editing keys do. */
    if (code == ALLEGRO_KEY_RIGHT && (e->keyboard.modifiers & ALLEGRO_KEYMOD_SHIFT)) {
        // Only sel_end moves; the selection's other end stays where it was.
        a->sel_end++;
        calls().push_back("select " + std::to_string(w->id));
        return 1;
    }
    // Enter in a single-line area is declined here.
    if (code == ALLEGRO_KEY_ENTER && !a->multiline)
        return 0;
    // Control characters below 32 are declined unless the key is Enter or Tab. Backspace, with
    // unichar 8, therefore returns 0.
    if (e->keyboard.unichar < 32 && code != ALLEGRO_KEY_ENTER && code != ALLEGRO_KEY_TAB)
        return 0;
    // The logged value is the character code in decimal, so a typed space appears as "type <id>
    // 32".
    calls().push_back("type " + std::to_string(w->id) + " " + std::to_string(e->keyboard.unichar));
    return 1;
}
inline const K_GUI_TEXTAREA_OPS textarea_ops = [] {
    K_GUI_TEXTAREA_OPS o;
    memset(&o, 0, sizeof(o));
    o.offset_at = textarea_offset_at;
    o.paste = textarea_paste;
    o.wrapped_height = textarea_wrapped_height;
    o.suggest_handle_key = textarea_suggest_key;
    o.suggest_refresh = textarea_suggest_refresh;
    o.suggest_accept = textarea_suggest_accept;
    o.suggest_close = textarea_suggest_close;
    o.suggest_popup_rect = textarea_suggest_rect;
    o.suggest_is_open = textarea_suggest_is_open;
    o.publish_primary_selection = textarea_publish;
    return o;
}();
inline const K_GUI_KIND_ENTRY textarea_entry = [] {
    K_GUI_KIND_ENTRY e = entry_of(K_GUI_KIND_TEXTAREA, "textarea stand-in");
    // Among these entries, only this one and the hex viewer's set handle_key.
    e.handle_key = textarea_key;
    e.ops.textarea = &textarea_ops;
    return e;
}();

/* ---- label: one-line text starting at the padding, one byte per 8 px ---- */
inline float label_inner_width(const K_GUI_WIDGET *w, const K_GUI_STYLE *style)
{
    // The inner width is the widget width less the label padding on both sides.
    return w->w - 2 * style->label_padding;
}
inline float label_effective_width(const K_GUI_LABEL_DATA *, ALLEGRO_FONT *, float widget_w, float, float, float)
{
    // The text is ignored: the effective width is always the full widget width.
    return widget_w;
}
inline float label_text_x(const K_GUI_LABEL_DATA *, ALLEGRO_FONT *, float screen_x, float, float, float, float pad)
{
    // Text always starts at the padding, whatever the label's alignment.
    return screen_x + pad;
}
inline int label_multiline_offset_at(const char *, ALLEGRO_FONT *, float, float, float, float, float, float, float)
{
    // -1 means no offset. The multi-line and wrapped lookups never find one, so positions come
    // only from text_offset_at_x.
    return -1;
}
inline int label_text_offset_at_x(const char *text, ALLEGRO_FONT *, float x)
{
    // Empty text gives -1; otherwise x at or left of 0 maps to offset 0.
    if (!text[0])
        return -1;
    if (x <= 0)
        return 0;
    // Rounds to the nearest boundary, so x 12 gives 2. The result is capped at the text length.
    const int off = (int)(x / 8 + 0.5f);
    const int len = (int)strlen(text);
    return off < len ? off : len;
}
inline float label_wrap_text_height(const char *, ALLEGRO_FONT *, float)
{
    // A wrapped height of 0 is reported for any text.
    return 0;
}
inline int label_wrap_offset_at(const char *, ALLEGRO_FONT *, float, float, float, float, float, float)
{
    return -1;
}
inline const K_GUI_LABEL_OPS label_ops = [] {
    K_GUI_LABEL_OPS o;
    memset(&o, 0, sizeof(o));
    o.inner_width = label_inner_width;
    o.effective_width = label_effective_width;
    o.text_x = label_text_x;
    o.multiline_offset_at = label_multiline_offset_at;
    o.text_offset_at_x = label_text_offset_at_x;
    o.wrap_text_height = label_wrap_text_height;
    o.wrap_offset_at = label_wrap_offset_at;
    return o;
}();
inline const K_GUI_KIND_ENTRY label_entry = [] {
    K_GUI_KIND_ENTRY e = entry_of(K_GUI_KIND_LABEL, "label stand-in");
    e.ops.label = &label_ops;
    return e;
}();

/* ---- slider: the track is the axis less 5 px at each end ---- */
inline void slider_track(const K_GUI_WIDGET *w, const K_GUI_STYLE *, float *start, float *length)
{
    const K_GUI_SLIDER_DATA *s = (const K_GUI_SLIDER_DATA *)w->data;
    // The track runs along the slider's axis, from 5 to axis - 5. A width of 110 gives start 5 and
    // length 100, so x 55 is halfway.
    const float axis = s->vertical ? w->h : w->w;
    *start = 5;
    *length = axis - 10;
}
inline double slider_page_step(const K_GUI_SLIDER_DATA *s)
{
    // Precedence is page_step, then step, then a twentieth of the range, then 1. Range 0 to 100
    // with neither step set gives 5.
    if (s->page_step > 0)
        return s->page_step;
    if (s->step > 0)
        return s->step;
    return s->max - s->min > 0 ? (s->max - s->min) / 20 : 1;
}
inline const K_GUI_SLIDER_OPS slider_ops = [] {
    K_GUI_SLIDER_OPS o;
    memset(&o, 0, sizeof(o));
    o.track = slider_track;
    o.page_step = slider_page_step;
    return o;
}();
inline const K_GUI_KIND_ENTRY slider_entry = [] {
    K_GUI_KIND_ENTRY e = entry_of(K_GUI_KIND_SLIDER, "slider stand-in");
    e.ops.slider = &slider_ops;
    return e;
}();

/* ---- markdown view: offset = row of 10 px * 100 + column of 8 px; a link in the first 50 px of a row ---- */
inline size_t md_offset_at(K_GUI_WIDGET *, K_GUI_MARKDOWNVIEW_DATA *, const K_GUI_STYLE *, float sx, float sy, float px,
                           float py)
{
    // No padding is subtracted here. From the origin, point (20,35) is row 3, column 2, so 302.
    return (size_t)((py - sy) / 10) * 100 + (size_t)((px - sx) / 8);
}
inline float md_layout_width(const K_GUI_WIDGET *w, const K_GUI_MARKDOWNVIEW_DATA *, const K_GUI_STYLE *style, int)
{
    // The layout width is the widget width less the text-area padding on both sides.
    return w->w - 2 * style->textarea_padding;
}
inline void md_select_all(K_GUI_CTX *, int id)
{
    calls().push_back("md select all " + std::to_string(id));
}
inline void md_select_word(K_GUI_CTX *, int id, size_t offset)
{
    calls().push_back("md word " + std::to_string(id) + " " + std::to_string(offset));
}
inline int md_copy(K_GUI_CTX *, int id)
{
    calls().push_back("md copy " + std::to_string(id));
    // The copy always reports success.
    return 1;
}
inline int md_link_at(const K_MARKDOWN_FONTS *, const K_MARKDOWN_STYLE *, float x, float, float, const char *, float px,
                      float, char *buf, size_t size)
{
    // Any row has a link in its first 50 px from x. The fixed text is written with snprintf, so it
    // is cut to fit size.
    if (px >= x + 50)
        return 0;
    snprintf(buf, size, "https://l.invalid/");
    return 1;
}
inline const K_GUI_MARKDOWNVIEW_OPS md_ops = [] {
    K_GUI_MARKDOWNVIEW_OPS o;
    memset(&o, 0, sizeof(o));
    o.offset_at = md_offset_at;
    o.layout_width = md_layout_width;
    o.select_all = md_select_all;
    o.select_word = md_select_word;
    o.copy = md_copy;
    o.link_at = md_link_at;
    return o;
}();
inline const K_GUI_KIND_ENTRY md_entry = [] {
    K_GUI_KIND_ENTRY e = entry_of(K_GUI_KIND_MARKDOWNVIEW, "markdown stand-in");
    e.ops.markdownview = &md_ops;
    return e;
}();

/* ---- hex viewer: takes every character key ---- */
inline int hex_key(K_GUI_CTX *, K_GUI_WIDGET *w, const ALLEGRO_EVENT *e, ALLEGRO_FONT *, const K_GUI_STYLE *)
{
    // Every key is reported as taken and logged by keycode, including keys that produce no
    // character.
    calls().push_back("hex " + std::to_string(w->id) + " " + std::to_string(e->keyboard.keycode));
    return 1;
}
inline const K_GUI_KIND_ENTRY hex_entry = [] {
    K_GUI_KIND_ENTRY e = entry_of(K_GUI_KIND_HEXVIEW, "hex stand-in");
    e.handle_key = hex_key;
    return e;
}();

} // namespace ev

#endif
