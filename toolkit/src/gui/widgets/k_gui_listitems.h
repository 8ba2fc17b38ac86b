/* What the list-like kinds share: the item arrays of list boxes, radio lists and combo boxes (K_GUI_LISTITEM,
 * grown by _items_grow), their row height, scaled bitmaps, and the arrow, placement and drawing pieces of the
 * combo box's and the drop-down menu's pop-up lists. */
#ifndef K_GUI_LISTITEMS_H
#define K_GUI_LISTITEMS_H

#include <string.h>

#include <allegro5/allegro_primitives.h>

#include "k_common.h"
#include "k_gui_internal.h"

/* Line height of a list row when there is no font at all. */
#define K_GUI_LIST_NO_FONT_LINE_H 16
/* The narrowest scrollbar of a pop-up list, whatever the style says. */
#define K_GUI_POPUP_SCROLLBAR_MIN_W 10.0f

/* An index after the item `removed` left its list: -1 when it was that item, one less when it came after it. */
int _index_after_removal(int index, int removed);

/* Appends an unselected item (text cut at a whole character to 127 bytes, NULL gives ""); its index, or -1 when
 * the array could not grow. */
static inline int _listitems_add(K_GUI_LISTITEM **items, size_t *count, size_t *capacity, const char *text)
{
    if (!_items_grow(items, count, capacity))
        return -1;
    K_GUI_LISTITEM *item = &(*items)[*count];
    memset(item, 0, sizeof(*item));
    k_strcpy_utf8(item->text, sizeof(item->text), text);
    return (int)(*count)++;
}

/* Removes the item, moving the later ones up and zeroing the freed slot; 0, or -1 out of range. */
static inline int _listitems_remove(K_GUI_LISTITEM *items, size_t *count, int index)
{
    if (index < 0 || (size_t)index >= *count)
        return -1;
    memmove(&items[index], &items[index + 1], (*count - (size_t)index - 1) * sizeof(*items));
    (*count)--;
    memset(&items[*count], 0, sizeof(*items));
    return 0;
}

/* The row height: the asked height when it exceeds the font's line height, else the line height plus the pad;
 * never below 1. */
static inline float _list_row_height(float item_height, ALLEGRO_FONT *font, const K_GUI_STYLE *style)
{
    const float line_h = font ? (float)al_get_font_line_height(font) : (float)K_GUI_LIST_NO_FONT_LINE_H;
    const float h = item_height > line_h ? item_height : line_h + style->item_height_pad;
    return h > 0 ? h : 1;
}

/* The widest item text in the font. */
static inline float _listitems_widest(const K_GUI_LISTITEM *items, size_t count, ALLEGRO_FONT *font)
{
    float widest = 0;
    for (size_t i = 0; font && i < count; i++) {
        const float w = _kgui_row_text_width(font, items[i].text);
        if (w > widest)
            widest = w;
    }
    return widest;
}

/* Draws the bitmap scaled onto the rectangle. */
static inline void _draw_bitmap_scaled(ALLEGRO_BITMAP *bitmap, float x, float y, float w, float h)
{
    _draw_bitmap_scaled(bitmap, 0, 0, (float)al_get_bitmap_width(bitmap), (float)al_get_bitmap_height(bitmap), x,
                          y, w, h, 0);
}

/* The down arrow at the right end of a box; half_h below 0 points it up. */
static inline void _draw_dropdown_arrow(float x, float y, float w, float h, float half_h,
                                        const K_GUI_STYLE *style, ALLEGRO_COLOR color)
{
    const float ax = x + w - style->dropdown_arrow_reserve;
    const float ay = y + h / 2;
    const float hw = style->dropdown_arrow_half_w;
    const float t = _stroke_width(style->dropdown_arrow_thickness);
    al_draw_line(ax, ay - half_h, ax + hw, ay + half_h, color, t);
    al_draw_line(ax + hw, ay + half_h, ax + 2 * hw, ay - half_h, color, t);
}

/* The scrollbar width of a pop-up list that shows `visible` of `count` entries; 0 when all fit. */
static inline float _popup_bar_width(const K_GUI_STYLE *style, int visible, int count)
{
    if (visible >= count)
        return 0;
    return style->scrollbar_size > K_GUI_POPUP_SCROLLBAR_MIN_W ? style->scrollbar_size : K_GUI_POPUP_SCROLLBAR_MIN_W;
}

/* Where an open pop-up list (combo box, drop-down menu) lies on the canvas; its width is the kind's own. */
typedef struct K_GUI_POPUP_PLACE {
    ALLEGRO_FONT *font;
    float x;
    float y;
    float h;
    float row_h;
    /* scrollbar width, 0 when every row shows */
    float bar_w;
    int rows;
} K_GUI_POPUP_PLACE;

/* Places the list of the widget below (or above, preferred with prefer_above) its box; 0 when it is not to be
 * drawn now: its window is closed or on another display, or there is no font (the widget's, else the
 * context's). */
static inline int _popup_place(K_GUI_CTX *ctx, const K_GUI_WIDGET *widget, float item_height, int count,
                               int max_visible, int prefer_above, K_GUI_POPUP_PLACE *p)
{
    float ox = 0, oy = 0;
    const K_GUI_WINDOW *win = _widget_window_origin(ctx, widget->id, &ox, &oy);
    if (!win || !_window_on_draw_display(ctx, win))
        return 0;
    p->font = widget->font ? widget->font : ctx->default_font;
    if (!p->font)
        return 0;
    p->row_h = _list_row_height(item_height, p->font, &ctx->style);
    p->rows = count < max_visible ? count : (max_visible > 0 ? max_visible : 0);
    p->h = (float)p->rows * p->row_h;
    p->x = ox + widget->x;
    p->y = _popup_y(ctx, oy + widget->y, oy + widget->y + widget->h, p->h, prefer_above);
    p->bar_w = _popup_bar_width(&ctx->style, max_visible, count);
    return 1;
}

/* The background of row i of a pop-up list `content_w` wide: the bitmap scaled, else a fill in the colour. */
static inline void _draw_popup_row_back(const K_GUI_POPUP_PLACE *p, const K_GUI_STYLE *style, int i, float content_w,
                                        ALLEGRO_BITMAP *bitmap, ALLEGRO_COLOR color)
{
    const float inset = style->item_selection_inset;
    const float top = p->y + (float)i * p->row_h;
    if (bitmap)
        _draw_bitmap_scaled(bitmap, p->x + inset, top, content_w - 2 * inset, p->row_h);
    else
        al_draw_filled_rectangle(p->x + inset, top, p->x + content_w - inset, top + p->row_h, color);
}

/* The text of row i of a pop-up list, vertically centred and shortened to the content width. */
static inline void _draw_popup_row_text(const K_GUI_POPUP_PLACE *p, const K_GUI_STYLE *style, int i, float content_w,
                                        ALLEGRO_COLOR color, const char *text)
{
    const float pad = style->item_text_padding;
    const float line_h = (float)al_get_font_line_height(p->font);
    _draw_text_ellipsis(p->font, color, p->x + pad, p->y + (float)i * p->row_h + (p->row_h - line_h) / 2,
                        content_w - 2 * pad, text);
}

/* A pop-up list's background: the bitmap scaled, else a (rounded) fill in the theme's normal background. */
static inline void _draw_popup_back(ALLEGRO_BITMAP *bitmap, int rounded, const K_GUI_THEME *theme, float x, float y,
                                    float w, float h)
{
    if (bitmap)
        _draw_bitmap_scaled(bitmap, x, y, w, h);
    else if (rounded)
        al_draw_filled_rounded_rectangle(x, y, x + w, y + h, theme->corner_rx, theme->corner_ry, theme->bg_normal);
    else
        al_draw_filled_rectangle(x, y, x + w, y + h, theme->bg_normal);
}

/* A pop-up list's scrollbar (first row `first` of `count`, `visible` shown; none when bar_w is 0) and its
 * outline. */
static inline void _draw_popup_bar_outline(const K_GUI_WIDGET *widget, const K_GUI_STYLE *style, int rounded,
                                           float x, float y, float w, float h, float bar_w, int visible, int count,
                                           int first)
{
    const K_GUI_THEME *theme = k_gui_widget_theme(widget);
    if (bar_w > 0) {
        float len = 0, pos = 0;
        _scrollbar_thumb_geom(h, (float)visible, (float)count, (float)first, style->scrollbar_thumb_min, &len, &pos);
        K_GUI_SCROLLBAR_LOOK look = _widget_scrollbar_style(style);
        const int state = (widget->state & K_GUI_STATE_THUMB_DRAG) ? K_GUI_STATE_ACTIVE : 0;
        _draw_scrollbar(x + w - bar_w, y, bar_w, h, pos, len, 1, state, NULL, &look, theme);
    }
    const float t = _stroke_width(style->dropdown_border_thickness);
    if (rounded)
        al_draw_rounded_rectangle(x, y, x + w, y + h, theme->corner_rx, theme->corner_ry, theme->border_active, t);
    else
        al_draw_rectangle(x, y, x + w, y + h, theme->border_active, t);
}

#endif
