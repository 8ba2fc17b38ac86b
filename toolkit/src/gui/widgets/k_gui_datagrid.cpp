/* The data grid: a table of text cells under a header row, with columns that can be hidden, resized and
 * reordered, rows sorted by a column (digit-only cells by their value, the rest without regard to letter case),
 * single or multiple row selection, per-row background colours and both scrollbars. Cells are kept by column
 * index; the display order is a separate mapping, so moving a column never touches a cell. The event dispatcher
 * clicks, drags, keys and scrolls the grid with the geometry routine here, the one its drawing uses. */
#include <allegro5/allegro_primitives.h>

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "k_gui_datagrid.h"
#include "k_gui_event_stages.h"

namespace {

/* Width of a column added without a positive width, and the narrowest a set width or a drag leaves. */
constexpr float K_GUI_DATAGRID_DEFAULT_COL_W = 80.0f;
constexpr float K_GUI_DATAGRID_MIN_COL_W = 16.0f;
/* First capacities of the column and row arrays; both double from there. */
constexpr size_t K_GUI_DATAGRID_FIRST_COLS = 4;
constexpr size_t K_GUI_DATAGRID_FIRST_ROWS = 16;
/* Line height when neither the widget nor the drawing has a font. */
constexpr float K_GUI_DATAGRID_NO_FONT_LINE_H = 16.0f;
/* A header title with its sort mark (" ^" or " v"). */
constexpr size_t K_GUI_DATAGRID_TITLE_BUF = K_GUI_LABEL_MAX + 4;
/* Coloured rows above this luminance take black text. */
constexpr float K_GUI_DATAGRID_LIGHT_ROW = 0.55f;
/* Alpha of the shade over a selected coloured row and of the column lines. */
constexpr float K_GUI_DATAGRID_SHADE_ALPHA = 0.35f;

// Returns the grid record of id, or null when id names no data grid; every public call below does
// nothing on that null.
K_GUI_DATAGRID_DATA *_datagrid_data(K_GUI_CTX *ctx, int id)
{
    return _kind_record<K_GUI_DATAGRID_DATA>(ctx, id, K_GUI_KIND_DATAGRID);
}

int _valid_row(const K_GUI_DATAGRID_DATA *gd, int row)
{
    return row >= 0 && (size_t)row < gd->nrows;
}

int _valid_col(const K_GUI_DATAGRID_DATA *gd, int col)
{
    // Also false before the first column, while no column array exists.
    return gd->cols && col >= 0 && (size_t)col < gd->ncols;
}

float _datagrid_line_h(ALLEGRO_FONT *font)
{
    // Falls back to the fixed height when no font is given, as k_gui_datagrid_get_content_width
    // does.
    return font ? (float)al_get_font_line_height(font) : K_GUI_DATAGRID_NO_FONT_LINE_H;
}

/* The flags of every row the grid can hold without growing (rows_cap), allocated on first need. */
void _datagrid_ensure_sel(K_GUI_DATAGRID_DATA *gd)
{
    // Does nothing once the flags exist or while the grid has no row capacity. Later growth in
    // k_gui_datagrid_add_row carries the flags along with the cells.
    if (!gd || gd->row_sel || gd->rows_cap == 0)
        return;
    Malloc(gd->row_sel, unsigned char, gd->rows_cap);
}

/* Both colour arrays or neither: a row's colour is only ever read through its flag. */
int _datagrid_ensure_colors(K_GUI_DATAGRID_DATA *gd)
{
    // When only one of the two arrays exists, both are freed and allocated anew, so they always
    // share rows_cap.
    if (gd->row_color && gd->row_has_color)
        return 1;
    // Before the first row there is no capacity to size them by, so colour setters do nothing.
    if (gd->rows_cap == 0)
        return 0;
    free(gd->row_color);
    free(gd->row_has_color);
    gd->row_color = NULL;
    gd->row_has_color = NULL;
    Malloc(gd->row_color, ALLEGRO_COLOR, gd->rows_cap);
    Malloc(gd->row_has_color, unsigned char, gd->rows_cap);
    if (gd->row_color && gd->row_has_color)
        return 1;
    free(gd->row_color);
    free(gd->row_has_color);
    gd->row_color = NULL;
    gd->row_has_color = NULL;
    return 0;
}

/* ---- geometry and drawing ---- */

void _datagrid_clamp_scroll_x(K_GUI_WIDGET *widget, float content_w, float view_w)
{
    if (!widget || !widget->data)
        return;
    K_GUI_DATAGRID_DATA *gd = (K_GUI_DATAGRID_DATA *)widget->data;
    // For example, content 500 wide in a 300 view keeps scroll_x within 0 to 200. Content narrower
    // than the view allows only 0.
    const float max_x = content_w - view_w > 0 ? content_w - view_w : 0;
    if (gd->scroll_x > max_x)
        gd->scroll_x = max_x;
    // Written as a negation so that NaN resets to 0 along with negative values.
    if (!(gd->scroll_x > 0))
        gd->scroll_x = 0;
}

/* Title and sort mark of a column. */
void _header_text(const K_GUI_DATAGRID_DATA *gd, int col, char *buf, size_t size)
{
    const char *mark = "";
    // A sort direction of 0 on the sort column adds no mark.
    if (col == gd->sort_col)
        mark = gd->sort_dir > 0 ? " ^" : (gd->sort_dir < 0 ? " v" : "");
    snprintf(buf, size, "%s%s", gd->cols[col].title, mark);
}

int _row_is_selected(const K_GUI_DATAGRID_DATA *gd, int row)
{
    // In single mode only the current row counts. In multi-select mode the current row or any set
    // flag marks a row as selected.
    return row == gd->selected || (gd->multi_select && gd->row_sel && gd->row_sel[row]);
}

int _row_has_color(const K_GUI_DATAGRID_DATA *gd, int row)
{
    return gd->row_color && gd->row_has_color && gd->row_has_color[row];
}

ALLEGRO_COLOR _row_text_color(const K_GUI_DATAGRID_DATA *gd, int row, const K_GUI_THEME *theme)
{
    const int selected = _row_is_selected(gd, row);
    // A selected coloured row always takes white, since a dark shade is laid over it when drawn.
    if (_row_has_color(gd, row)) {
        if (selected)
            return al_map_rgb(255, 255, 255);
        float r, g, b;
        al_unmap_rgb_f(gd->row_color[row], &r, &g, &b);
        // Standard luma weights. Pure yellow gives 0.886, above the threshold, so its text is
        // black; pure blue gives 0.114, so its text is white.
        const float luminance = 0.299f * r + 0.587f * g + 0.114f * b;
        return luminance > K_GUI_DATAGRID_LIGHT_ROW ? al_map_rgb(0, 0, 0) : al_map_rgb(255, 255, 255);
    }
    return selected ? theme->text_active : theme->text_normal;
}

/* The cells of one row (or the titles, row -1) in display order from x, each cut to its column; columns
 * wholly outside [clip_l, clip_r) are passed over without drawing. */
void _draw_row_texts(const K_GUI_DATAGRID_DATA *gd, int row, ALLEGRO_FONT *font, ALLEGRO_COLOR color, float x,
                     float y, float pad, float clip_l, float clip_r)
{
    // The loop ends once x reaches the right clip edge, since no later column can show.
    for (size_t pos = 0; pos < gd->ncols && x < clip_r; pos++) {
        const int col = _datagrid_display_col(gd, (int)pos);
        // Hidden columns, and order entries that name no column, take no width.
        if (!_valid_col(gd, col) || !gd->cols[col].visible)
            continue;
        const float width = gd->cols[col].width;
        // A column is drawn when its right edge, x less the padding plus its width, lies right of
        // the left clip. Its text is cut to the width less the padding.
        if (x - pad + width > clip_l) {
            if (row < 0) {
                char title[K_GUI_DATAGRID_TITLE_BUF];
                _header_text(gd, col, title, sizeof(title));
                _draw_text_ellipsis(font, color, x, y, width - pad, title);
            } else if (gd->cells) {
                const char *cell = gd->cells[(size_t)row * gd->ncols + (size_t)col];
                _draw_text_ellipsis(font, color, x, y, width - pad, cell ? cell : "");
            }
        }
        x += width;
    }
}

// Besides drawing, clamps scroll_x and first_row into range each frame. This is what bounds the
// values the setters store without an upper limit.
void _draw_datagrid(K_GUI_WIDGET *widget, float ox, float oy, ALLEGRO_FONT *font, float label_limit,
                    const K_GUI_STYLE *style)
{
    (void)label_limit;
    K_GUI_DATAGRID_DATA *gd = (K_GUI_DATAGRID_DATA *)widget->data;
    if (!gd)
        return;
    ALLEGRO_FONT *f = widget->font ? widget->font : font;
    const K_GUI_THEME *theme = k_gui_widget_theme(widget);
    const float left = ox + widget->x, top = oy + widget->y, w = widget->w, h = widget->h;
    const float line_h = _datagrid_line_h(f), row_h = line_h + style->item_height_pad;
    const float sb = style->scrollbar_size, pad = style->item_text_padding;
    _fill_rect(left, top, left + w, top + h, theme->bg_normal);

    float total = 0, view_w = w;
    int need_h = 0, need_v = 0;
    _datagrid_geometry(widget, gd, f, style, &total, &view_w, &need_h);
    // The geometry returns a view narrower than the widget only when it took a vertical bar's
    // width.
    need_v = view_w < w;
    const float vbar_w = need_v ? sb : 0, hbar_h = need_h ? sb : 0;
    const float body_top = top + row_h, body_h = h - row_h - hbar_h;
    // Whole rows that fit between the header and any horizontal bar, at least one. For example, h
    // 200, row height 20 and bar 12 give (200-20-12)/20 = 8.
    int visible = (int)(body_h / row_h);
    if (visible < 1)
        visible = 1;
    _datagrid_clamp_scroll_x(widget, total, view_w);
    // For example, 10 rows with 4 visible let the first row go up to 6, so the last page is always
    // full.
    const int max_first = (int)gd->nrows - visible > 0 ? (int)gd->nrows - visible : 0;
    if (gd->first_row > max_first)
        gd->first_row = max_first;
    if (gd->first_row < 0)
        gd->first_row = 0;
    const int nrows = (int)gd->nrows, first = gd->first_row;
    const int last = first + visible < nrows ? first + visible : nrows;
    // Texts sit centred in their row. clip_r is the body's right edge, left of any vertical bar.
    const float text_dy = (row_h - line_h) / 2, clip_r = left + w - vbar_w;

    int cx, cy, cw, ch;
    al_get_clipping_rectangle(&cx, &cy, &cw, &ch);

    /* Header. */
    _fill_rect(left, top, left + w, top + row_h, theme->bg_active);
    // Header texts are clipped to the header band, left of the vertical bar's column.
    _clip_to_rect((int)left, (int)top, (int)(w - vbar_w), (int)row_h);
    al_hold_bitmap_drawing(true);
    _draw_row_texts(gd, -1, f, theme->text_active, left + pad - gd->scroll_x, top + text_dy, pad, left, clip_r);
    al_hold_bitmap_drawing(false);

    /* Body: backgrounds, then the texts in one batch (the clip narrows the one in force, so that comes back
     * first). */
    al_set_clipping_rectangle(cx, cy, cw, ch);
    _clip_to_rect((int)left, (int)body_top, (int)(w - vbar_w), (int)body_h);
    const ALLEGRO_COLOR shade = al_map_rgba_f(0, 0, 0, K_GUI_DATAGRID_SHADE_ALPHA);
    // Each row first gets its own colour, if it has one. A selected coloured row then gets the
    // dark shade and an inset outline in the active border colour; a selected plain row gets the
    // hover colour.
    for (int row = first; row < last; row++) {
        const float rt = body_top + row_h * (float)(row - first), rb = rt + row_h;
        const int colored = _row_has_color(gd, row);
        if (colored)
            _fill_rect(left, rt, clip_r, rb, gd->row_color[row]);
        if (!_row_is_selected(gd, row))
            continue;
        if (colored) {
            _fill_rect(left, rt, clip_r, rb, shade);
            al_draw_rectangle(left + 2, rt + 2, clip_r - 2, rb - 2, theme->border_active, 2);
        } else {
            _fill_rect(left, rt, clip_r, rb, theme->bg_hover);
        }
    }
    al_hold_bitmap_drawing(true);
    for (int row = first; row < last; row++) {
        const float ty = body_top + row_h * (float)(row - first) + text_dy;
        _draw_row_texts(gd, row, f, _row_text_color(gd, row, theme), left + pad - gd->scroll_x, ty, pad, left,
                        clip_r);
    }
    al_hold_bitmap_drawing(false);
    al_set_clipping_rectangle(cx, cy, cw, ch);

    /* Column lines at the right edge of each shown column, at least a device pixel wide. */
    const float line_w = _stroke_width(1);
    // Column lines start from the grid's left less the scroll, so they move with the columns.
    // Lines left of the grid are skipped, and the loop ends at the body's right edge.
    float edge = left - gd->scroll_x;
    for (size_t pos = 0; pos < gd->ncols; pos++) {
        const int col = _datagrid_display_col(gd, (int)pos);
        if (!_valid_col(gd, col) || !gd->cols[col].visible)
            continue;
        edge += gd->cols[col].width;
        if (edge <= left)
            continue;
        if (edge >= clip_r)
            break;
        _fill_rect(edge, top, edge + line_w, top + h - hbar_h, shade);
    }
    // A line one stroke high under the header, across the body's width.
    _fill_rect(left, top + row_h, clip_r, top + row_h + line_w, theme->border_normal);
    const float t = _stroke_width(theme->border_thickness);
    const ALLEGRO_COLOR border = (widget->state & K_GUI_STATE_FOCUSED) ? theme->border_active : theme->border_normal;
    // The outline is inset by half its thickness so all of it lies inside the widget.
    al_draw_rectangle(left + t / 2, top + t / 2, left + w - t / 2, top + h - t / 2, border, t);

    // Both bar records are zeroed and refilled only by the bars drawn, so a bar not needed this
    // frame keeps nothing from an earlier one.
    memset(&widget->vscroll, 0, sizeof(widget->vscroll));
    memset(&widget->hscroll, 0, sizeof(widget->hscroll));
    if (need_v)
        _draw_list_vscrollbar(left, body_top, w, body_h, nrows, visible, first, &widget->vscroll, style, theme);
    if (need_h)
        _draw_list_hscrollbar(left, top + h - sb, view_w, total, gd->scroll_x, &widget->hscroll, style, theme);
}

// Geometry for the kind entry. It also gives the visible row count, measured with a horizontal
// bar's height taken out when that bar is needed.
void _datagrid_entry_geometry(const K_GUI_WIDGET *widget, ALLEGRO_FONT *font, const K_GUI_STYLE *style,
                              float *content_w, float *view_w, int *need_hbar, int *visible_rows)
{
    const K_GUI_DATAGRID_DATA *gd = widget ? (const K_GUI_DATAGRID_DATA *)widget->data : NULL;
    ALLEGRO_FONT *f = widget && widget->font ? widget->font : font;
    int need_h = 0;
    _datagrid_geometry(widget, gd, f, style, content_w, view_w, &need_h);
    if (need_hbar)
        *need_hbar = need_h;
    if (visible_rows) {
        const float row_h = _datagrid_line_h(f) + style->item_height_pad;
        const int rows = widget ? (int)((widget->h - row_h - (need_h ? style->scrollbar_size : 0)) / row_h) : 0;
        *visible_rows = rows < 1 ? 1 : rows;
    }
}

// The dispatcher reaches these grid routines through the kind entry's ops table.
const K_GUI_DATAGRID_OPS datagrid_ops = {
    .display_col = _datagrid_display_col,
    .ensure_sel = _datagrid_ensure_sel,
    .sort = k_gui_datagrid_sort,
    .get_ncols = k_gui_datagrid_get_ncols,
    .get_col_order = k_gui_datagrid_get_col_order,
    .get_col_visible = k_gui_datagrid_get_col_visible,
    .get_col_width = k_gui_datagrid_get_col_width,
    .move_col = k_gui_datagrid_move_col,
    .set_col_visible = k_gui_datagrid_set_col_visible,
    .set_col_width = k_gui_datagrid_set_col_width,
};

} // namespace

int _datagrid_display_col(const K_GUI_DATAGRID_DATA *gd, int pos)
{
    // Without an order array, or for a position out of range, the position is returned as the
    // column index.
    if (gd && gd->col_order && pos >= 0 && (size_t)pos < gd->ncols)
        return (int)gd->col_order[pos];
    return pos;
}

// Sums the widths of the shown columns plus one leading padding. A vertical bar is counted when
// fewer rows fit under the header than the grid holds, and a horizontal bar when the sum overflows
// the view.
void _datagrid_geometry(const K_GUI_WIDGET *widget, const K_GUI_DATAGRID_DATA *gd, ALLEGRO_FONT *font,
                        const K_GUI_STYLE *style, float *total_w, float *view_w, int *need_hbar)
{
    float total = style->item_text_padding, view = widget ? widget->w : 0;
    int need_h = 0;
    if (widget && gd) {
        for (size_t pos = 0; pos < gd->ncols; pos++) {
            const int col = _datagrid_display_col(gd, (int)pos);
            if (_valid_col(gd, col) && gd->cols[col].visible)
                total += gd->cols[col].width;
        }
        const float row_h = _datagrid_line_h(font) + style->item_height_pad;
        const float sb = style->scrollbar_size;
        int rows = (int)((widget->h - row_h) / row_h);
        if (rows < 1)
            rows = 1;
        const int need_v = (size_t)rows < gd->nrows;
        if (need_v)
            view -= sb;
        // The one-pixel tolerance keeps rounding from adding a horizontal bar for content that
        // just fits.
        need_h = total > view + 1;
        /* When the horizontal bar's height hides a row that fitted without it, the vertical bar is needed too,
         * or that row could never be scrolled into view. */
        if (need_h && !need_v) {
            // For example, h 100, row height 20 and bar 12: 4 rows fit without the bar but
            // (100-20-12)/20 = 3 with it, so a 4-row grid takes a vertical bar too.
            rows = (int)((widget->h - row_h - sb) / row_h);
            if (rows < 1)
                rows = 1;
            if ((size_t)rows < gd->nrows)
                view -= sb;
        }
    }
    if (total_w)
        *total_w = total;
    if (view_w)
        *view_w = view;
    if (need_hbar)
        *need_hbar = need_h;
}

/* ---- the pointer ---- */

namespace {

int _grid_row_at(const K_GUI_POINTER_AT *at, float cy, float row_h)
{
    const K_GUI_DATAGRID_DATA *grid = (const K_GUI_DATAGRID_DATA *)at->w->data;
    // Counts rows from the bottom of the header at sy + row_h, offset by the first shown row. A
    // row past the last one gives -1.
    const int row = grid->first_row + (int)((cy - (at->sy + row_h)) / row_h);
    return row >= 0 && (size_t)row < grid->nrows ? row : -1;
}

void _grid_clear_selection(K_GUI_DATAGRID_DATA *grid)
{
    // Clears the flags of existing rows only, not the whole capacity.
    memset(grid->row_sel, 0, grid->nrows);
}

/* The multi-select flags a press on row makes, from the keys held now. */
void _grid_press_select(K_GUI_DATAGRID_DATA *grid, int row)
{
    const K_GUI_DATAGRID_OPS *ops = _datagrid_ops();
    // The modifier keys are read at press time.
    const int ctrl = k_gui_key_down(ALLEGRO_KEY_LCTRL) || k_gui_key_down(ALLEGRO_KEY_RCTRL);
    const int shift = k_gui_key_down(ALLEGRO_KEY_LSHIFT) || k_gui_key_down(ALLEGRO_KEY_RSHIFT);
    if (ops && ops->ensure_sel)
        ops->ensure_sel(grid);
    if (!grid->row_sel)
        return;
    // Shift with a valid anchor selects exactly the range between the anchor and row, and the
    // anchor stays put. For example, anchor 3 and a shift-press on 7 select 3 to 7; a following
    // shift-press on 1 selects 1 to 3.
    if (shift && grid->sel_anchor >= 0 && (size_t)grid->sel_anchor < grid->nrows) {
        _grid_clear_selection(grid);
        const int lo = grid->sel_anchor < row ? grid->sel_anchor : row;
        const int hi = grid->sel_anchor < row ? row : grid->sel_anchor;
        for (int i = lo; i <= hi; i++)
            grid->row_sel[i] = 1;
    } else if (ctrl) {
        // Ctrl flips one row, keeps the others, and moves the anchor there.
        grid->row_sel[row] = !grid->row_sel[row];
        grid->sel_anchor = row;
    } else {
        _grid_clear_selection(grid);
        grid->row_sel[row] = 1;
        grid->sel_anchor = row;
    }
}

void _datagrid_press(const K_GUI_POINTER_AT *at)
{
    // A press is tested in order against the horizontal bar, the vertical bar, the header, and
    // finally the body rows.
    K_GUI_CTX *ctx = at->ctx;
    K_GUI_DATAGRID_DATA *grid = (K_GUI_DATAGRID_DATA *)at->w->data;
    const float row_h = at->line_h + at->style->item_height_pad;
    const float sb = at->style->scrollbar_size, cx = at->cx, cy = at->cy;
    float total = 0, view_w = at->w->w;
    int need_h = 0, rows = 0;
    _kind_geometry(at, &total, &view_w, &need_h, &rows);
    /* The rows and body left once a horizontal bar takes its height, so that the last row can be reached. */
    const int visible = _event_grid_rows(at->ctx, at->w, at->font, NULL);
    const float body = at->w->h - row_h - (need_h ? sb : 0);
    const int need_v = (size_t)visible < grid->nrows;
    // A press on the horizontal bar jumps the scroll to the thumb's place, sets the drag flag and
    // captures the pointer for this widget.
    if (need_h && cy > at->sy + at->w->h - sb && cx < at->sx + view_w) {
        grid->scroll_x = _thumb_scroll_offset(cx, at->sx, view_w, view_w, total, at->style->scrollbar_thumb_min);
        grid->hscroll_drag = 1;
        ctx->captured_widget = at->w->id;
        return;
    }
    // The vertical bar is the right strip below the header. A press there moves the first row to
    // match the thumb.
    if (need_v && cx > at->sx + at->w->w - sb && cy >= at->sy + row_h) {
        grid->first_row =
            _thumb_scroll_index(cy, at->sy + row_h, body, visible, (int)grid->nrows, at->style->scrollbar_thumb_min);
        ctx->captured_widget = at->w->id;
        return;
    }
    if (cy < at->sy + row_h) {
        int border = -1, column = -1;
        _datagrid_column_at(grid, at->sx, cx, &border, &column);
        // A press on a column border starts a resize from that column's current width. Otherwise,
        // a press on a title sorts by that column.
        if (border >= 0) {
            grid->resize_col = border;
            grid->resize_start_x = cx;
            grid->resize_start_width = grid->cols[border].width;
            ctx->captured_widget = at->w->id;
        } else if (column >= 0) {
            const K_GUI_DATAGRID_OPS *ops = _datagrid_ops();
            // Only a column already sorted ascending flips to descending; any other press sorts
            // ascending. For example, pressing column 2 while it is ascending gives -1, and
            // pressing it while descending gives 1 again.
            const int direction = grid->sort_col == column && grid->sort_dir > 0 ? -1 : 1;
            if (ops && ops->sort)
                ops->sort(ctx, at->w->id, column, direction);
        }
        return;
    }
    const int row = _grid_row_at(at, cy, row_h);
    if (row < 0)
        return;
    // In multi-select mode the flags change first. In either mode the pressed row then becomes the
    // current row, and the callback is told.
    if (grid->multi_select)
        _grid_press_select(grid, row);
    grid->selected = row;
    if (grid->on_select)
        grid->on_select(at->w->id, row, grid->user_data);
}

void _datagrid_right_press(const K_GUI_POINTER_AT *at)
{
    K_GUI_DATAGRID_DATA *grid = (K_GUI_DATAGRID_DATA *)at->w->data;
    const float row_h = at->line_h + at->style->item_height_pad;
    // Right presses on the header are ignored.
    if (at->cy < at->sy + row_h)
        return;
    const int row = _grid_row_at(at, at->cy, row_h);
    if (row < 0)
        return;
    if (grid->multi_select) {
        const K_GUI_DATAGRID_OPS *ops = _datagrid_ops();
        if (ops && ops->ensure_sel)
            ops->ensure_sel(grid);
        /* A right press inside a multi-selection keeps it, so that a context menu acts on all of it. */
        if (grid->row_sel && !grid->row_sel[row]) {
            _grid_clear_selection(grid);
            grid->row_sel[row] = 1;
            grid->sel_anchor = row;
        }
    }
    // The pressed row becomes current even when a multi-selection is kept around it.
    grid->selected = row;
    if (grid->on_right_click)
        grid->on_right_click(at->w->id, row, (int)at->cx, (int)at->cy, grid->user_data);
}

/* Shift held, or the pointer on the horizontal bar, scrolls sideways by two rows a step. */
int _datagrid_wheel(const K_GUI_POINTER_AT *at, int d, int dw)
{
    (void)dw;
    K_GUI_DATAGRID_DATA *grid = (K_GUI_DATAGRID_DATA *)at->w->data;
    if (!grid)
        return 0;
    const float row_h = at->line_h + at->style->item_height_pad;
    const int shift = k_gui_key_down(ALLEGRO_KEY_LSHIFT) || k_gui_key_down(ALLEGRO_KEY_RSHIFT);
    // Pointing at the horizontal bar counts like holding Shift.
    if (shift || at->w->hscroll.hover) {
        float content_w = 0, view_w = 0;
        int need_h = 0, visible = 0;
        _kind_geometry(at, &content_w, &view_w, &need_h, &visible);
        // Clamping before the step makes before a reachable value, so the result reports only real
        // movement.
        _datagrid_clamp_scroll_x(at->w, content_w, view_w);
        const float before = grid->scroll_x;
        // For example, one step with row height 20 moves 40 pixels, towards 0 for a positive step.
        grid->scroll_x -= (float)d * 2 * row_h;
        _datagrid_clamp_scroll_x(at->w, content_w, view_w);
        return grid->scroll_x != before;
    }
    const int visible = _event_grid_rows(at->ctx, at->w, at->font, NULL);
    // The last allowed first row is the row count less the visible rows.
    return _event_wheel_rows(&grid->first_row, d, (long long)grid->nrows - visible);
}

} // namespace

const K_GUI_KIND_ENTRY _k_gui_kind_datagrid = {
    .kind = K_GUI_KIND_DATAGRID,
    .name = "datagrid",
    .draw = _draw_datagrid,
    .geometry = _datagrid_entry_geometry,
    .clamp_scroll_x = _datagrid_clamp_scroll_x,
    /* _free_widget releases the cells, the column and per-row arrays itself. */
    .ops = {.datagrid = &datagrid_ops},
    .pointer =
        {
            .press = _datagrid_press,
            .right_press = _datagrid_right_press,
            .wheel = _datagrid_wheel,
        },
};

/* ---- constructor, columns and rows ---- */

int k_gui_add_datagrid(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h, K_GUI_INDEX_CB on_select,
                       void *user_data)
{
    k_assert(ctx, return -1);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, window_id);
    k_assert(win, return -1);
    K_GUI_WIDGET *wgt = _new_widget(ctx, K_GUI_KIND_DATAGRID, x, y, w, h);
    k_assert(wgt, return -1);
    K_GUI_DATAGRID_DATA *gd = NULL;
    Malloc(gd, K_GUI_DATAGRID_DATA, 1);
    k_assert(gd, _free_widget(wgt); return -1);
    // -1 means no column is being resized, none is sorted by, no row is current and there is no
    // anchor. The sort direction starts ascending.
    gd->resize_col = -1;
    gd->sort_col = -1;
    gd->sort_dir = 1;
    gd->selected = -1;
    gd->sel_anchor = -1;
    gd->on_select = on_select;
    gd->user_data = user_data;
    return _widget_attach(ctx, win, wgt, gd);
}

int k_gui_datagrid_add_column(K_GUI_CTX *ctx, int id, const char *title, float width)
{
    K_GUI_DATAGRID_DATA *gd = _datagrid_data(ctx, id);
    // Columns may be added only while the grid has no rows. Their count stays below INT_MAX so
    // indices fit an int.
    if (!gd || gd->nrows > 0 || gd->ncols >= (size_t)INT_MAX)
        return -1;
    if (gd->ncols >= gd->cols_cap || !gd->cols || !gd->col_order) {
        /* Both arrays grow together or neither does, so col_order always names every column. */
        const size_t cap = gd->cols_cap ? gd->cols_cap * 2 : K_GUI_DATAGRID_FIRST_COLS;
        K_GUI_DATAGRID_COL *tmp = NULL;
        size_t *ord = NULL;
        Malloc(tmp, K_GUI_DATAGRID_COL, cap);
        Malloc(ord, size_t, cap);
        if (!tmp || !ord) {
            free(tmp);
            free(ord);
            return -1;
        }
        if (gd->ncols) {
            memcpy(tmp, gd->cols, gd->ncols * sizeof(*tmp));
            if (gd->col_order)
                memcpy(ord, gd->col_order, gd->ncols * sizeof(*ord));
            else
                for (size_t i = 0; i < gd->ncols; i++)
                    ord[i] = i;
        }
        free(gd->cols);
        free(gd->col_order);
        gd->cols = tmp;
        gd->col_order = ord;
        gd->cols_cap = cap;
    }
    /* The cell array of an emptied grid is laid out for the old column count: the next row makes a new one. */
    free(gd->cells);
    gd->cells = NULL;
    const size_t index = gd->ncols;
    K_GUI_DATAGRID_COL *col = &gd->cols[index];
    _kgui_copy_utf8(col->title, sizeof(col->title), title ? title : "");
    // A width that is not positive gets the default of 80. A positive width below the minimum is
    // kept as given here.
    col->width = width > 0 ? width : K_GUI_DATAGRID_DEFAULT_COL_W;
    col->visible = 1;
    // A new column goes last in display order.
    gd->col_order[index] = index;
    gd->ncols++;
    _kgui_need_frame(ctx);
    return (int)index;
}

int k_gui_datagrid_add_row(K_GUI_CTX *ctx, int id, const char **texts)
{
    K_GUI_DATAGRID_DATA *gd = _datagrid_data(ctx, id);
    // A row needs at least one column, and the row count stays small enough for an int index.
    if (!gd || gd->ncols == 0 || gd->nrows >= (size_t)INT_MAX - 1)
        return -1;
    const size_t ncols = gd->ncols;
    if (gd->nrows >= gd->rows_cap || !gd->cells) {
        /* A grid whose cells went with a new column keeps its capacity. */
        size_t cap = !gd->rows_cap ? K_GUI_DATAGRID_FIRST_ROWS : (gd->cells ? gd->rows_cap * 2 : gd->rows_cap);
        // The capacity never passes INT_MAX, matching the limit on row indices.
        if (cap > (size_t)INT_MAX)
            cap = (size_t)INT_MAX;
        // Refuses a capacity whose cap times ncols pointers would overflow size_t.
        if (cap > SIZE_MAX / sizeof(char *) / ncols)
            return -1;
        /* The cells and every per-row array present grow together, so each keeps covering rows_cap. */
        char **tmp = NULL;
        unsigned char *ts = NULL, *th = NULL;
        ALLEGRO_COLOR *tc = NULL;
        Malloc(tmp, char *, cap * ncols);
        // Everything is allocated before anything changes. On any failure all new blocks are freed
        // and the grid stays as it was.
        int ok = tmp != NULL;
        if (ok && gd->row_sel) {
            Malloc(ts, unsigned char, cap);
            ok = ts != NULL;
        }
        const int colors = gd->row_color && gd->row_has_color;
        if (ok && colors) {
            Malloc(tc, ALLEGRO_COLOR, cap);
            Malloc(th, unsigned char, cap);
            ok = tc && th;
        }
        if (!ok) {
            free(tmp);
            free(ts);
            free(tc);
            free(th);
            return -1;
        }
        // cap is never below rows_cap, so this is the old capacity: every old slot's flags are
        // carried over.
        const size_t old = gd->rows_cap < cap ? gd->rows_cap : cap;
        if (gd->cells)
            memcpy(tmp, gd->cells, gd->nrows * ncols * sizeof(char *));
        free(gd->cells);
        gd->cells = tmp;
        if (ts) {
            memcpy(ts, gd->row_sel, old);
            free(gd->row_sel);
            gd->row_sel = ts;
        }
        if (colors) {
            memcpy(tc, gd->row_color, old * sizeof(ALLEGRO_COLOR));
            memcpy(th, gd->row_has_color, old);
            free(gd->row_color);
            free(gd->row_has_color);
            gd->row_color = tc;
            gd->row_has_color = th;
        }
        gd->rows_cap = cap;
    }
    const size_t row = gd->nrows;
    for (size_t c = 0; c < ncols; c++) {
        const char *text = texts && texts[c] ? texts[c] : "";
        // Each cell is its own strdup copy. A null text array or null entry becomes an empty
        // string, and a failed strdup leaves a null cell, which draws as empty.
        gd->cells[row * ncols + c] = strdup(text);
    }
    // A new row starts unselected and uncoloured.
    if (gd->row_sel)
        gd->row_sel[row] = 0;
    if (gd->row_has_color)
        gd->row_has_color[row] = 0;
    gd->nrows++;
    _kgui_need_frame(ctx);
    return (int)row;
}

// Frees every cell string but keeps the cell array, its capacity and the columns. The sort state
// and sideways scroll stay as well.
void k_gui_datagrid_clear(K_GUI_CTX *ctx, int id)
{
    K_GUI_DATAGRID_DATA *gd = _datagrid_data(ctx, id);
    if (!gd)
        return;
    if (gd->cells) {
        for (size_t i = 0; i < gd->nrows * gd->ncols; i++) {
            free(gd->cells[i]);
            gd->cells[i] = NULL;
        }
    }
    gd->nrows = 0;
    gd->selected = -1;
    gd->sel_anchor = -1;
    gd->first_row = 0;
    if (gd->row_sel)
        memset(gd->row_sel, 0, gd->rows_cap);
    if (gd->row_has_color)
        memset(gd->row_has_color, 0, gd->rows_cap);
    _kgui_need_frame(ctx);
}

int k_gui_datagrid_get_row_count(K_GUI_CTX *ctx, int id)
{
    K_GUI_DATAGRID_DATA *gd = _datagrid_data(ctx, id);
    return gd ? (int)gd->nrows : 0;
}

const char *k_gui_datagrid_get_cell(K_GUI_CTX *ctx, int id, int row, int col)
{
    K_GUI_DATAGRID_DATA *gd = _datagrid_data(ctx, id);
    if (!gd || !gd->cells || !_valid_row(gd, row) || !_valid_col(gd, col))
        return NULL;
    // Returns the grid's own copy of the cell, or null for a bad row, a bad column or no cells.
    return gd->cells[(size_t)row * gd->ncols + (size_t)col];
}

/* ---- selection ---- */

int k_gui_datagrid_get_selected(K_GUI_CTX *ctx, int id)
{
    K_GUI_DATAGRID_DATA *gd = _datagrid_data(ctx, id);
    return gd ? gd->selected : -1;
}

void k_gui_datagrid_set_selected(K_GUI_CTX *ctx, int id, int row)
{
    K_GUI_DATAGRID_DATA *gd = _datagrid_data(ctx, id);
    // -1 is accepted and clears the current row without a callback.
    if (!gd || row < -1 || row >= (int)gd->nrows)
        return;
    _kgui_set(ctx, gd->selected, row);
    /* Unlike other setters this one calls the selection callback: callers move the grid's current row with it
     * and rely on their handler to follow, as it does for a click. */
    if (row >= 0 && gd->on_select)
        gd->on_select(id, row, gd->user_data);
}

void k_gui_datagrid_set_right_click_callback(K_GUI_CTX *ctx, int id, K_GUI_ROW_CLICK_CB callback)
{
    K_GUI_DATAGRID_DATA *gd = _datagrid_data(ctx, id);
    if (gd)
        gd->on_right_click = callback;
}

void k_gui_datagrid_set_col_resize_callback(K_GUI_CTX *ctx, int id, K_GUI_CLICK_CB callback)
{
    K_GUI_DATAGRID_DATA *gd = _datagrid_data(ctx, id);
    if (gd)
        gd->on_col_resize = callback;
}

void k_gui_datagrid_set_multi_select(K_GUI_CTX *ctx, int id, int flag)
{
    K_GUI_DATAGRID_DATA *gd = _datagrid_data(ctx, id);
    if (!gd)
        return;
    // Turning the mode off clears every flag and the anchor but keeps the current row.
    gd->multi_select = flag != 0;
    if (gd->multi_select) {
        _datagrid_ensure_sel(gd);
    } else {
        if (gd->row_sel)
            memset(gd->row_sel, 0, gd->rows_cap);
        gd->sel_anchor = -1;
    }
    _kgui_need_frame(ctx);
}

int k_gui_datagrid_is_row_selected(K_GUI_CTX *ctx, int id, int row)
{
    K_GUI_DATAGRID_DATA *gd = _datagrid_data(ctx, id);
    if (!gd || !_valid_row(gd, row))
        return 0;
    // In multi-select mode only a set flag counts, not the current row alone.
    if (gd->multi_select && gd->row_sel)
        return gd->row_sel[row] != 0;
    return row == gd->selected;
}

// Returns how many rows are selected, even when rows holds fewer; only the first capacity of them
// are written. Single mode gives 0 or 1.
int k_gui_datagrid_get_selected_rows(K_GUI_CTX *ctx, int id, int *rows, int capacity)
{
    K_GUI_DATAGRID_DATA *gd = _datagrid_data(ctx, id);
    if (!gd)
        return 0;
    if (!rows)
        capacity = 0;
    if (!gd->multi_select || !gd->row_sel) {
        if (!_valid_row(gd, gd->selected))
            return 0;
        if (capacity > 0)
            rows[0] = gd->selected;
        return 1;
    }
    int count = 0;
    for (size_t i = 0; i < gd->nrows; i++) {
        if (!gd->row_sel[i])
            continue;
        if (count < capacity)
            rows[count] = (int)i;
        count++;
    }
    return count;
}

void k_gui_datagrid_clear_selection(K_GUI_CTX *ctx, int id)
{
    K_GUI_DATAGRID_DATA *gd = _datagrid_data(ctx, id);
    if (!gd)
        return;
    if (gd->row_sel)
        memset(gd->row_sel, 0, gd->rows_cap);
    gd->selected = -1;
    gd->sel_anchor = -1;
    _kgui_need_frame(ctx);
}

void k_gui_datagrid_select_row(K_GUI_CTX *ctx, int id, int row, int flag)
{
    K_GUI_DATAGRID_DATA *gd = _datagrid_data(ctx, id);
    if (!gd || !_valid_row(gd, row))
        return;
    // Allocates the flags even outside multi-select mode, though they are read only in it.
    _datagrid_ensure_sel(gd);
    if (!gd->row_sel)
        return;
    // Setting a row also makes it current and the anchor. Clearing the current row leaves no row
    // current.
    gd->row_sel[row] = flag != 0;
    if (flag) {
        gd->selected = row;
        gd->sel_anchor = row;
    } else if (gd->selected == row) {
        gd->selected = -1;
    }
    _kgui_need_frame(ctx);
}

/* ---- row colours ---- */

void k_gui_datagrid_set_row_color(K_GUI_CTX *ctx, int id, int row, ALLEGRO_COLOR color)
{
    K_GUI_DATAGRID_DATA *gd = _datagrid_data(ctx, id);
    // Does nothing when the colour arrays cannot be allocated.
    if (!gd || !_valid_row(gd, row) || !_datagrid_ensure_colors(gd))
        return;
    gd->row_color[row] = color;
    gd->row_has_color[row] = 1;
    _kgui_need_frame(ctx);
}

void k_gui_datagrid_clear_row_color(K_GUI_CTX *ctx, int id, int row)
{
    K_GUI_DATAGRID_DATA *gd = _datagrid_data(ctx, id);
    if (!gd || !_valid_row(gd, row) || !gd->row_has_color)
        return;
    // Only the flag is cleared; the stored colour is never read again while the flag is off.
    _kgui_set(ctx, gd->row_has_color[row], 0);
}

int k_gui_datagrid_get_row_color(K_GUI_CTX *ctx, int id, int row, ALLEGRO_COLOR *color)
{
    K_GUI_DATAGRID_DATA *gd = _datagrid_data(ctx, id);
    if (!gd || !_valid_row(gd, row) || !_row_has_color(gd, row))
        return 0;
    if (color)
        *color = gd->row_color[row];
    return 1;
}

void k_gui_datagrid_clear_row_colors(K_GUI_CTX *ctx, int id)
{
    K_GUI_DATAGRID_DATA *gd = _datagrid_data(ctx, id);
    if (!gd || !gd->row_has_color)
        return;
    memset(gd->row_has_color, 0, gd->rows_cap);
    _kgui_need_frame(ctx);
}

/* ---- scrolling ---- */

int k_gui_datagrid_get_first_row(K_GUI_CTX *ctx, int id)
{
    K_GUI_DATAGRID_DATA *gd = _datagrid_data(ctx, id);
    return gd ? gd->first_row : 0;
}

void k_gui_datagrid_set_first_row(K_GUI_CTX *ctx, int id, int row)
{
    K_GUI_DATAGRID_DATA *gd = _datagrid_data(ctx, id);
    if (!gd)
        return;
    // Clamps to the row range. Drawing pulls it further down so the last page stays full.
    const int last = gd->nrows ? (int)gd->nrows - 1 : 0;
    _kgui_set(ctx, gd->first_row, row < 0 ? 0 : (row > last ? last : row));
}

float k_gui_datagrid_get_content_width(K_GUI_CTX *ctx, int id)
{
    K_GUI_DATAGRID_DATA *gd = _datagrid_data(ctx, id);
    if (!gd)
        return 0;
    float total = 0;
    // No font is needed, since the width sum does not depend on one. The result includes the
    // leading padding.
    _datagrid_geometry(k_gui_get_widget(ctx, id), gd, NULL, &ctx->style, &total, NULL, NULL);
    return total;
}

float k_gui_datagrid_get_scroll_x(K_GUI_CTX *ctx, int id)
{
    K_GUI_DATAGRID_DATA *gd = _datagrid_data(ctx, id);
    return gd ? gd->scroll_x : 0;
}

void k_gui_datagrid_set_scroll_x(K_GUI_CTX *ctx, int id, float x)
{
    K_GUI_DATAGRID_DATA *gd = _datagrid_data(ctx, id);
    if (!gd)
        return;
    // Only the lower bound is applied here. Drawing and the wheel clamp the upper one.
    _kgui_set(ctx, gd->scroll_x, x > 0 ? x : 0);
}

/* ---- columns ---- */

int k_gui_datagrid_get_ncols(K_GUI_CTX *ctx, int id)
{
    K_GUI_DATAGRID_DATA *gd = _datagrid_data(ctx, id);
    return gd ? (int)gd->ncols : 0;
}

const char *k_gui_datagrid_get_col_title(K_GUI_CTX *ctx, int id, int col)
{
    K_GUI_DATAGRID_DATA *gd = _datagrid_data(ctx, id);
    return gd && _valid_col(gd, col) ? gd->cols[col].title : "";
}

void k_gui_datagrid_set_col_visible(K_GUI_CTX *ctx, int id, int col, int visible)
{
    K_GUI_DATAGRID_DATA *gd = _datagrid_data(ctx, id);
    if (!gd || !_valid_col(gd, col))
        return;
    _kgui_set(ctx, gd->cols[col].visible, visible != 0);
}

int k_gui_datagrid_get_col_visible(K_GUI_CTX *ctx, int id, int col)
{
    K_GUI_DATAGRID_DATA *gd = _datagrid_data(ctx, id);
    return gd && _valid_col(gd, col) ? gd->cols[col].visible : 0;
}

void k_gui_datagrid_set_col_width(K_GUI_CTX *ctx, int id, int col, float width)
{
    K_GUI_DATAGRID_DATA *gd = _datagrid_data(ctx, id);
    if (!gd || !_valid_col(gd, col))
        return;
    /* A width that is not a number counts as too narrow. */
    _kgui_set(ctx, gd->cols[col].width, width >= K_GUI_DATAGRID_MIN_COL_W ? width : K_GUI_DATAGRID_MIN_COL_W);
}

float k_gui_datagrid_get_col_width(K_GUI_CTX *ctx, int id, int col)
{
    K_GUI_DATAGRID_DATA *gd = _datagrid_data(ctx, id);
    return gd && _valid_col(gd, col) ? gd->cols[col].width : 0;
}

int k_gui_datagrid_get_col_order(K_GUI_CTX *ctx, int id, int pos)
{
    K_GUI_DATAGRID_DATA *gd = _datagrid_data(ctx, id);
    if (!gd || pos < 0 || (size_t)pos >= gd->ncols)
        return -1;
    return _datagrid_display_col(gd, pos);
}

void k_gui_datagrid_move_col(K_GUI_CTX *ctx, int id, int from, int to)
{
    K_GUI_DATAGRID_DATA *gd = _datagrid_data(ctx, id);
    if (!gd || !gd->col_order || from == to || from < 0 || to < 0 || (size_t)from >= gd->ncols ||
        (size_t)to >= gd->ncols)
        return;
    // For example, order [0,1,2,3] with from 0 and to 2 shifts positions 1 and 2 left, then puts 0
    // at 2, giving [1,2,0,3].
    const size_t moved = gd->col_order[from];
    if (from < to)
        memmove(&gd->col_order[from], &gd->col_order[from + 1], (size_t)(to - from) * sizeof(size_t));
    else
        memmove(&gd->col_order[to + 1], &gd->col_order[to], (size_t)(from - to) * sizeof(size_t));
    gd->col_order[to] = moved;
    _kgui_need_frame(ctx);
}

/* ---- sorting ---- */

int k_gui_datagrid_get_sort(K_GUI_CTX *ctx, int id, int *column, int *direction)
{
    K_GUI_DATAGRID_DATA *gd = _datagrid_data(ctx, id);
    if (column)
        *column = gd ? gd->sort_col : -1;
    if (direction)
        *direction = gd ? gd->sort_dir : 1;
    return gd != NULL;
}

void k_gui_datagrid_sort(K_GUI_CTX *ctx, int id, int column, int direction)
{
    K_GUI_DATAGRID_DATA *gd = _datagrid_data(ctx, id);
    if (!gd)
        return;
    // Any negative direction sorts descending; everything else sorts ascending.
    const int dir = direction < 0 ? -1 : 1;
    // A redraw is requested even when the sort below gives up.
    _kgui_need_frame(ctx);
    // With an invalid column, fewer than two rows or no cells, only the sort column and direction
    // are recorded.
    if (!_valid_col(gd, column) || gd->nrows < 2 || !gd->cells) {
        gd->sort_col = column;
        gd->sort_dir = dir;
        return;
    }
    const size_t n = gd->nrows, ncols = gd->ncols;
    const int colors = gd->row_color && gd->row_has_color;
    /* The order is worked out before anything moves: when memory runs out the grid and its sort state stay as
     * they were. */
    size_t *idx = NULL;
    char **row_buf = NULL;
    Malloc(idx, size_t, n);
    Malloc(row_buf, char *, ncols);
    if (!idx || !row_buf || !_datagrid_sort_order(gd->cells, n, ncols, (size_t)column, dir, idx)) {
        free(idx);
        free(row_buf);
        return;
    }
    /* The rows move within their arrays, cycle by cycle (idx[i] is the row that goes to position i), with their
     * colours, so that a sort needs no second copy of a large grid. A position done is marked with SIZE_MAX. */
    for (size_t start = 0; start < n; start++) {
        // Positions already filled, marked with SIZE_MAX, and rows that stay in place are passed
        // over.
        if (idx[start] == SIZE_MAX || idx[start] == start) {
            idx[start] = SIZE_MAX;
            continue;
        }
        memcpy(row_buf, &gd->cells[start * ncols], ncols * sizeof(char *));
        ALLEGRO_COLOR color = colors ? gd->row_color[start] : ALLEGRO_COLOR{0, 0, 0, 0};
        const unsigned char has_color = colors ? gd->row_has_color[start] : 0;
        // For example, idx [2,0,1]: row 0 is saved, row 2 moves to 0, row 1 moves to 2, and the
        // saved row lands at 1.
        size_t to = start;
        for (;;) {
            const size_t from = idx[to];
            idx[to] = SIZE_MAX;
            if (from == start)
                break;
            memcpy(&gd->cells[to * ncols], &gd->cells[from * ncols], ncols * sizeof(char *));
            if (colors) {
                gd->row_color[to] = gd->row_color[from];
                gd->row_has_color[to] = gd->row_has_color[from];
            }
            to = from;
        }
        memcpy(&gd->cells[to * ncols], row_buf, ncols * sizeof(char *));
        if (colors) {
            gd->row_color[to] = color;
            gd->row_has_color[to] = has_color;
        }
    }
    free(idx);
    free(row_buf);
    gd->sort_col = column;
    gd->sort_dir = dir;
    // Row indices now name other rows, so the current row, the anchor and the flags of the moved
    // rows are cleared.
    gd->selected = -1;
    gd->sel_anchor = -1;
    if (gd->row_sel)
        memset(gd->row_sel, 0, n);
}
