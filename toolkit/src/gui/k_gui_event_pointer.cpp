/* What every pointer motion does first (position, hover flag, frame request, tooltip timing, cursor shape), the
 * bookkeeping of the left button, and the captured drags of scrollbar thumbs, split-pane dividers, pop-up list
 * thumbs and data-grid column borders; with the hit tests behind the resize cursors. Hover, tooltips, the cursor
 * and captured drags look at the pointer on the canvas, where the windows are, not at the display pixel. */
#include <math.h>
#include <stdlib.h>

#include "k_gui_event_stages.h"

namespace {

/* A pointer that stays within this many pixels of where the tooltip wait began does not restart it. */
constexpr int K_GUI_TOOLTIP_SLOP = 2;
/* Frames stay due this long after a tooltip's delay, so that the frame that shows it is drawn. */
constexpr double K_GUI_TOOLTIP_FRAME_MARGIN = 0.05;
/* A data-grid column border grabs the pointer this many pixels to either side. */
constexpr float K_GUI_COLUMN_BORDER_SLOP = 4.0f;
/* Data-grid columns are never resized narrower than this. */
constexpr float K_GUI_COLUMN_MIN_W = 16.0f;

int _grid_display_col(const K_GUI_DATAGRID_DATA *grid, int pos)
{
    const K_GUI_DATAGRID_OPS *ops = _datagrid_ops();
    if (ops && ops->display_col)
        return ops->display_col(grid, pos);
    if (grid->col_order && pos >= 0 && (size_t)pos < grid->ncols)
        return (int)grid->col_order[pos];
    return pos;
}

int _splitpane_band_hit(const K_GUI_WIDGET *w, float x, float y, float left, float top)
{
    const K_GUI_SPLITPANE_OPS *ops = _splitpane_ops();
    return ops && ops->hit && ops->hit(w, x, y, left, top);
}

/* ---- captured drags, one kind each ---- */

struct Capture {
    K_GUI_CTX *ctx;
    K_GUI_WIDGET *w;
    const K_GUI_STYLE *style;
    ALLEGRO_FONT *font;
    float line_h;
    float px;
    float py;
    float sx;
    float sy;
};

// Scrolls only multiline areas whose kind provides wrapped_height. The track starts below the top
// padding and is as tall as the padded view. The content height is measured at the widget width
// minus the scrollbar. The float offset is truncated into the int scroll_y.
void _drag_textarea(const Capture &c)
{
    K_GUI_TEXTAREA_DATA *area = (K_GUI_TEXTAREA_DATA *)c.w->data;
    const K_GUI_TEXTAREA_OPS *ops = _textarea_ops();
    if (!area->multiline || !ops || !ops->wrapped_height)
        return;
    // The view is the widget height less the padding above and below; for example h 100 and
    // padding 4 give 92. It serves both as the track length and as the visible span.
    const float pad = c.style->textarea_padding, view = c.w->h - 2 * pad;
    const float total = ops->wrapped_height(area, c.font, c.w->w - c.style->scrollbar_size, pad);
    area->scroll_y = (int)_thumb_scroll_offset(c.py, c.sy + pad, view, view, total, c.style->scrollbar_thumb_min);
}

// The geometry hook fills the content width, the view width, whether a horizontal bar is needed
// and the count of visible rows. A horizontal thumb drag sets scroll_x; any other drag sets the
// first row shown.
void _drag_listbox(const Capture &c)
{
    K_GUI_LISTBOX_DATA *list = (K_GUI_LISTBOX_DATA *)c.w->data;
    const K_GUI_KIND_ENTRY *e = _kind_entry(K_GUI_KIND_LISTBOX);
    if (!e || !e->geometry)
        return;
    float content_w = 0, view_w = 0;
    int need_h = 0, visible = 0;
    e->geometry(c.w, c.font, c.style, &content_w, &view_w, &need_h, &visible);
    if (list->hscroll_drag) {
        list->scroll_x = _thumb_scroll_offset(c.px, c.sx, view_w, view_w, content_w, c.style->scrollbar_thumb_min);
        // The kind's clamp hook, when present, bounds the fresh scroll_x by the content and view
        // widths.
        if (e->clamp_scroll_x)
            e->clamp_scroll_x(c.w, content_w, view_w);
        return;
    }
    // The vertical track loses the horizontal bar's height when that bar is shown; for example h
    // 200 and bar 12 give a 188 track.
    const float track = c.w->h - (need_h ? c.style->scrollbar_size : 0);
    list->scroll_row =
        _thumb_scroll_index(c.py, c.sy, track, visible, (int)list->item_count, c.style->scrollbar_thumb_min);
}

void _drag_radiolist(const Capture &c)
{
    K_GUI_RADIOLIST_DATA *radio = (K_GUI_RADIOLIST_DATA *)c.w->data;
    const float item_h = _event_item_h(radio->item_height, c.line_h, c.style->item_height_pad);
    // The track is the whole widget height, and the visible rows are that height divided by the
    // item height, truncated; for example 100 / 22 gives 4.
    radio->scroll_row = _thumb_scroll_index(c.py, c.sy, c.w->h, (int)(c.w->h / item_h), (int)radio->item_count,
                                            c.style->scrollbar_thumb_min);
}

/* The thumb of an open combo box list or drop-down menu: its track is the list where it is drawn. */
void _drag_popup(const Capture &c, int *first_row, int max_visible, int count)
{
    K_GUI_POPUP_GEOM g;
    // A list that fits in max_visible rows has no thumb, so nothing moves. Nothing moves either
    // when the popup geometry is unavailable.
    if (count <= max_visible || !_event_popup_geom(c.ctx, c.w, &g))
        return;
    *first_row = _thumb_scroll_index(c.py, g.top, (float)max_visible * g.item_h, max_visible, count,
                                     c.style->scrollbar_thumb_min);
}

void _drag_splitpane(const Capture &c)
{
    K_GUI_SPLITPANE_DATA *split = (K_GUI_SPLITPANE_DATA *)c.w->data;
    // Starts from the current ratio, so a widget of zero size along its axis keeps its ratio and
    // still gets clamped.
    float ratio = split->ratio;
    if (!split->vertical && c.w->w > 0)
        ratio = (c.px - c.sx) / c.w->w;
    else if (split->vertical && c.w->h > 0)
        ratio = (c.py - c.sy) / c.w->h;
    // The max bound is applied after the min bound, so it wins if min_ratio ever exceeds
    // max_ratio.
    if (ratio < split->min_ratio)
        ratio = split->min_ratio;
    if (ratio > split->max_ratio)
        ratio = split->max_ratio;
    split->ratio = ratio;
    // The callback runs on every captured event, even when the clamped ratio did not change.
    if (split->on_change)
        split->on_change(c.w->id, ratio, split->user_data);
}

void _drag_hexview(const Capture &c)
{
    K_GUI_HEXVIEW_DATA *hex = (K_GUI_HEXVIEW_DATA *)c.w->data;
    const float row_h = c.line_h + 2;
    // A bytes_per_row below 1 is treated as 16 rows' width of bytes.
    const size_t per_row = hex->bytes_per_row < 1 ? 16 : (size_t)hex->bytes_per_row;
    // Rounds up so a partial last row counts; for example 33 bytes at 16 per row give 3 rows.
    const int total = (int)((hex->length + per_row - 1) / per_row);
    int visible = (int)((c.w->h - 2 * c.style->textarea_padding) / row_h);
    // At least one row counts as visible, so a short widget still gets a usable thumb.
    if (visible < 1)
        visible = 1;
    hex->scroll_row = _thumb_scroll_index(c.py, c.sy, c.w->h, visible, total, c.style->scrollbar_thumb_min);
}

void _drag_syntaxview(const Capture &c)
{
    K_GUI_SYNTAXVIEW_DATA *view = (K_GUI_SYNTAXVIEW_DATA *)c.w->data;
    const K_GUI_KIND_ENTRY *e = _kind_entry(K_GUI_KIND_SYNTAXVIEW);
    if (!e || !e->geometry)
        return;
    float content_w = 0, view_w = 0;
    int need_h = 0, visible = 0;
    e->geometry(c.w, c.font, c.style, &content_w, &view_w, &need_h, &visible);
    if (view->hthumb_drag) {
        view->scroll_x = _thumb_scroll_offset(c.px, c.sx, view_w, view_w, content_w, c.style->scrollbar_thumb_min);
        if (e->clamp_scroll_x)
            e->clamp_scroll_x(c.w, content_w, view_w);
        return;
    }
    const float track = c.w->h - (need_h ? c.style->scrollbar_size : 0);
    // Vertical drags move scroll_line over line_count lines on a track shortened by the horizontal
    // bar when one is shown.
    view->scroll_line = _thumb_scroll_index(c.py, c.sy, track, visible, view->line_count, c.style->scrollbar_thumb_min);
}

void _drag_datagrid(const Capture &c)
{
    K_GUI_DATAGRID_DATA *grid = (K_GUI_DATAGRID_DATA *)c.w->data;
    // The header row has the same height as a body row, and the vertical track starts below it.
    const float row_h = c.line_h + c.style->item_height_pad;
    int need_h = 0;
    const int visible = _event_grid_rows(c.ctx, c.w, c.font, &need_h);
    const float body = c.w->h - row_h - (need_h ? c.style->scrollbar_size : 0);
    // A column resize takes precedence over both thumbs, but only for a valid column index.
    if (grid->resize_col >= 0 && (size_t)grid->resize_col < grid->ncols) {
        // The width is the width at the press plus the pointer travel since the press. For
        // example, start x 300 with width 80 and px 260 gives 40; px 200 gives -20, which is
        // clamped to 16.
        float width = c.px - grid->resize_start_x + grid->resize_start_width;
        grid->cols[grid->resize_col].width = width < K_GUI_COLUMN_MIN_W ? K_GUI_COLUMN_MIN_W : width;
        return;
    }
    if (grid->hscroll_drag) {
        const K_GUI_KIND_ENTRY *e = _kind_entry(K_GUI_KIND_DATAGRID);
        if (!e || !e->geometry)
            return;
        float total = 0, view_w = 0;
        // Only the total and view widths are needed here, so the other geometry outputs are passed
        // as NULL.
        e->geometry(c.w, c.font, c.style, &total, &view_w, NULL, NULL);
        grid->scroll_x = _thumb_scroll_offset(c.px, c.sx, view_w, view_w, total, c.style->scrollbar_thumb_min);
        return;
    }
    grid->first_row =
        _thumb_scroll_index(c.py, c.sy + row_h, body, visible, (int)grid->nrows, c.style->scrollbar_thumb_min);
}

void _drag_markdownview(const Capture &c)
{
    K_GUI_MARKDOWNVIEW_DATA *md = (K_GUI_MARKDOWNVIEW_DATA *)c.w->data;
    const float pad = c.style->textarea_padding, view = c.w->h - 2 * pad;
    // When the content fits in the view there is no thumb, and scroll_y is left as it is.
    if (md->content_height > view)
        md->scroll_y = _thumb_scroll_offset(c.py, c.sy + pad, view, view, md->content_height,
                                            c.style->scrollbar_thumb_min);
}

} // namespace

/* ---- hover marks ---- */

namespace {

/* The hover marks of the kinds whose parts light up under the pointer. */
enum HoverMark {
    // The what field of each mark holds one of these, and _event_hover_look_same compares them as
    // plain ints.
    MARK_WINDOW_TITLE_BUTTON = 1,
    MARK_WINDOW_SCROLLBARS,
    MARK_WIDGET_STATE,
    MARK_WIDGET_VSCROLL,
    MARK_WIDGET_HSCROLL,
    MARK_LIST_ROW,
    MARK_POPUP_ROW,
    MARK_POPUP_FIRST,
    MARK_SUGGEST_ROW,
};

void _mark(K_GUI_HOVER_LOOK *look, const void *who, int what, int value)
{
    // Past the capacity a mark is dropped, but count still grows. A snapshot that overflowed
    // therefore never compares equal to another.
    if (look->count < K_GUI_HOVER_MARKS_MAX) {
        look->marks[look->count].who = who;
        look->marks[look->count].what = what;
        look->marks[look->count].value = value;
    }
    look->count++;
}

/* The highlighted row and the first row shown of an open combo box or drop-down menu list. */
template <class POPUP> void _popup_marks(const K_GUI_WIDGET *w, const POPUP *popup, K_GUI_HOVER_LOOK *look)
{
    // A closed popup adds no marks, so opening or closing it changes the count.
    if (!popup->is_open)
        return;
    _mark(look, w, MARK_POPUP_ROW, popup->highlight_index);
    _mark(look, w, MARK_POPUP_FIRST, popup->scroll_row);
}

void _widget_marks(const K_GUI_WIDGET *w, K_GUI_HOVER_LOOK *look)
{
    // Only the hover, active and thumb-drag bits count, so changes to other state bits do not
    // alter the look.
    const int state = w->state & (K_GUI_STATE_HOVER | K_GUI_STATE_ACTIVE | K_GUI_STATE_THUMB_DRAG);
    if (state)
        _mark(look, w, MARK_WIDGET_STATE, state);
    if (w->vscroll.hover)
        _mark(look, w, MARK_WIDGET_VSCROLL, 1);
    if (w->hscroll.hover)
        _mark(look, w, MARK_WIDGET_HSCROLL, 1);
    // Kinds without data stop after the generic marks.
    if (!w->data)
        return;
    switch (w->kind) {
    case K_GUI_KIND_LISTBOX: {
        const int row = ((const K_GUI_LISTBOX_DATA *)w->data)->hover_index;
        // A negative hover index means no row is hovered and adds no mark.
        if (row >= 0)
            _mark(look, w, MARK_LIST_ROW, row);
        break;
    }
    case K_GUI_KIND_COMBOBOX:
        _popup_marks(w, (const K_GUI_COMBOBOX_DATA *)w->data, look);
        break;
    case K_GUI_KIND_DROPMENU:
        _popup_marks(w, (const K_GUI_DROPMENU_DATA *)w->data, look);
        break;
    case K_GUI_KIND_TEXTAREA: {
        const K_GUI_TEXTAREA_DATA *area = (const K_GUI_TEXTAREA_DATA *)w->data;
        // While the suggestion list is open, its selected entry counts as a mark.
        if (area->suggest_open)
            _mark(look, w, MARK_SUGGEST_ROW, area->suggest_selected);
        break;
    }
    default:
        break;
    }
}

} // namespace

// Records marks in window-list then widget-list order. The comparison is positional, so the same
// marks in another order count as a change. Closed windows add nothing.
void _event_hover_look(K_GUI_CTX *ctx, K_GUI_HOVER_LOOK *look)
{
    look->count = 0;
    list_foreach(wnode, ctx->windows)
    {
        const K_GUI_WINDOW *win = (const K_GUI_WINDOW *)wnode->ptr;
        if (!(win->state & K_GUI_WSTATE_OPEN))
            continue;
        if (win->tb_hover)
            _mark(look, win, MARK_WINDOW_TITLE_BUTTON, win->tb_hover);
        const int bars = win->state & (K_GUI_WSTATE_VSCROLL_HOVER | K_GUI_WSTATE_HSCROLL_HOVER);
        if (bars)
            _mark(look, win, MARK_WINDOW_SCROLLBARS, bars);
        list_foreach(node, win->widgets)
        {
            _widget_marks((const K_GUI_WIDGET *)node->ptr, look);
        }
    }
}

int _event_hover_look_same(const K_GUI_HOVER_LOOK *a, const K_GUI_HOVER_LOOK *b)
{
    // Looks with different counts, or looks that overflowed, are treated as different.
    if (a->count != b->count || a->count > K_GUI_HOVER_MARKS_MAX)
        return 0;
    for (int i = 0; i < a->count; i++)
        if (a->marks[i].who != b->marks[i].who || a->marks[i].what != b->marks[i].what ||
            a->marks[i].value != b->marks[i].value)
            return 0;
    return 1;
}

/* ---- stage 1: pointer motion ---- */

void _event_pointer_motion(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st)
{
    const ALLEGRO_MOUSE_EVENT &m = st->event->mouse;
    // The raw display pixel is kept in mouse_x and mouse_y; cx and cy, on the canvas, drive every
    // hit test below.
    ctx->mouse_x = m.x;
    ctx->mouse_y = m.y;
    ctx->pointer_known = 1;
    float cx = 0, cy = 0;
    _event_map_point(ctx, (float)m.x, (float)m.y, NULL, NULL, &cx, &cy);

    // While the button is held, over is 0 and pointer_over_gui keeps the value it had before the
    // press.
    const int over = ctx->button_down ? 0 : _pointer_over_window(ctx, cx, cy);
    /* A held button drags or selects, the wheel scrolls, and a tooltip on show follows the pointer. Any other
     * motion shows something new only when a hover mark changes, which k_gui_process_event compares. */
    if (ctx->button_down || m.dz != 0 || m.dw != 0 || ctx->drawn_tooltip_phase == 2)
        _kgui_need_frame(ctx);
    if (!ctx->button_down)
        ctx->pointer_over_gui = over;

    if (ctx->style.tooltip_delay > 0 && !ctx->button_down) {
        const int candidate = over ? _tooltip_widget_at(ctx, cx, cy) : -1;
        // The slop is measured in display pixels around the anchor. With anchor (100,100), a move
        // to (102,101) keeps the wait and a move to (103,100) restarts it.
        const int moved = abs(m.x - ctx->tooltip_anchor_x) > K_GUI_TOOLTIP_SLOP ||
                          abs(m.y - ctx->tooltip_anchor_y) > K_GUI_TOOLTIP_SLOP;
        if (candidate != ctx->tooltip_widget || moved) {
            ctx->tooltip_widget = candidate;
            ctx->tooltip_since = k_gui_clock_now();
            ctx->tooltip_anchor_x = m.x;
            ctx->tooltip_anchor_y = m.y;
            /* The frame that shows the tip is due when k_gui_needs_redraw sees its phase change; a change time
             * kept here would stay after the pointer moved on and draw a frame that shows nothing new. */
            const double due = ctx->tooltip_since + ctx->style.tooltip_delay + K_GUI_TOOLTIP_FRAME_MARGIN;
            // next_anim_time is only ever raised, and only when a widget can show a tip. For
            // example, since 10.0 with delay 0.5 gives a due time of 10.55.
            if (candidate >= 0 && due > ctx->next_anim_time)
                ctx->next_anim_time = due;
        }
    } else {
        // A zero delay or a held button clears the tooltip target, so no tip waits or shows.
        ctx->tooltip_widget = -1;
    }

    /* While the button is held the cursor stays what it was at the press, on or off the divider. */
    if (ctx->button_down)
        return;
    int cursor = -1;
    if (over) {
        // The split-pane divider is checked before the data-grid border. Code 1 (side by side)
        // gives the east-west cursor and code 2 the north-south one.
        const int split = _splitpane_cursor_at(ctx, cx, cy);
        if (split == 1)
            cursor = ALLEGRO_SYSTEM_MOUSE_CURSOR_RESIZE_E;
        else if (split == 2)
            cursor = ALLEGRO_SYSTEM_MOUSE_CURSOR_RESIZE_N;
        else if (_datagrid_border_hover(ctx, cx, cy))
            cursor = ALLEGRO_SYSTEM_MOUSE_CURSOR_RESIZE_E;
    }
    // Without a resize target, the cursor the application requested is applied again on each
    // motion.
    if (cursor >= 0)
        _apply_cursor(ctx, cursor, NULL);
    else
        _apply_cursor(ctx, ctx->requested_cursor, ctx->requested_custom_cursor);
}

/* ---- stage 2: the buttons ---- */

void _event_buttons(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st)
{
    const ALLEGRO_MOUSE_EVENT &m = st->event->mouse;
    const int down = st->type == ALLEGRO_EVENT_MOUSE_BUTTON_DOWN;
    // A press of any button cancels a pending or shown tooltip.
    if (down)
        ctx->tooltip_widget = -1;
    if (m.button == 1) {
        // The previous state is kept so that press and release edges come from the pair. Other
        // buttons never touch button_was_down.
        ctx->button_was_down = ctx->button_down;
        ctx->button_down = down;
        ctx->mouse_x = m.x;
        ctx->mouse_y = m.y;
        ctx->pointer_known = 1;
        // Releasing the left button ends any captured drag.
        if (!down)
            _event_end_capture(ctx);
    } else if (m.button == 2 && down) {
        // A right press records the pointer position but changes no held-button state.
        ctx->mouse_x = m.x;
        ctx->mouse_y = m.y;
        ctx->pointer_known = 1;
    }
    /* Only the left button makes left edges: a right press while the left is held is not a second left press,
     * nor is a right release after a left click a second release. */
    st->left_press = down && m.button == 1 && ctx->button_down && !ctx->button_was_down;
    st->left_release = !down && m.button == 1 && !ctx->button_down && ctx->button_was_down;
    st->right_press = down && m.button == 2;
    st->middle_press = down && m.button == 3;
}

/* ---- stage 3: captured drags ---- */

int _event_captured_drag(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st)
{
    // Only motion and button-down events count, and only while the left button is held with a
    // widget captured. Returning 0 hands the event on to later stages.
    if (ctx->captured_widget < 0 || !ctx->button_down ||
        (st->type != ALLEGRO_EVENT_MOUSE_AXES && st->type != ALLEGRO_EVENT_MOUSE_BUTTON_DOWN))
        return 0;
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, ctx->captured_widget);
    if (!w || !w->data)
        return 0;
    // Sets the drag flag, which _widget_marks reports as a state change.
    w->state |= K_GUI_STATE_THUMB_DRAG;
    float ox = 0, oy = 0;
    if (!_widget_window_origin(ctx, w->id, &ox, &oy))
        return 0;
    Capture c;
    c.ctx = ctx;
    c.w = w;
    c.style = &ctx->style;
    c.font = _event_font(ctx, w);
    c.line_h = _event_line_h(c.font);
    // Reads the stored position that stages 1 and 2 updated for this event and maps it onto the
    // canvas.
    _event_map_point(ctx, (float)ctx->mouse_x, (float)ctx->mouse_y, NULL, NULL, &c.px, &c.py);
    c.sx = ox + w->x;
    c.sy = oy + w->y;
    switch (w->kind) {
    case K_GUI_KIND_TEXTAREA:
        _drag_textarea(c);
        break;
    case K_GUI_KIND_LISTBOX:
        _drag_listbox(c);
        break;
    case K_GUI_KIND_RADIOLIST:
        _drag_radiolist(c);
        break;
    // Combo boxes and drop-down menus drag their list thumb only while the list is open.
    case K_GUI_KIND_COMBOBOX: {
        K_GUI_COMBOBOX_DATA *combo = (K_GUI_COMBOBOX_DATA *)w->data;
        if (combo->is_open)
            _drag_popup(c, &combo->scroll_row, combo->max_visible, (int)combo->item_count);
        break;
    }
    case K_GUI_KIND_DROPMENU: {
        K_GUI_DROPMENU_DATA *menu = (K_GUI_DROPMENU_DATA *)w->data;
        if (menu->is_open)
            _drag_popup(c, &menu->scroll_row, menu->max_visible, (int)menu->entry_count);
        break;
    }
    case K_GUI_KIND_SPLITPANE:
        _drag_splitpane(c);
        break;
    case K_GUI_KIND_HEXVIEW:
        _drag_hexview(c);
        break;
    case K_GUI_KIND_SYNTAXVIEW:
        _drag_syntaxview(c);
        break;
    case K_GUI_KIND_DATAGRID:
        _drag_datagrid(c);
        break;
    case K_GUI_KIND_MARKDOWNVIEW:
        _drag_markdownview(c);
        break;
    default:
        break;
    }
    // Every captured event reaching the switch is consumed, including kinds with no drag.
    return 1;
}

/* ---- hit tests of the resize cursors ---- */

int _splitpane_band_at(K_GUI_CTX *ctx, float x, float y)
{
    // Returns -1 for a null context or when no divider is under the point.
    if (!ctx)
        return -1;
    int result = -1;
    list_foreach(wnode, ctx->windows)
    {
        const K_GUI_WINDOW *win = (const K_GUI_WINDOW *)wnode->ptr;
        if (!(win->state & K_GUI_WSTATE_OPEN) || !_window_on_draw_display(ctx, win))
            continue;
        // A minimized window is hit only on its title bar.
        const float h = (win->state & K_GUI_WSTATE_MINIMIZED) ? _window_titlebar_h(win) : win->h;
        if (!_point_in_rect(x, y, win->x, win->y, win->w, h))
            continue;
        // Each drawn, open window that contains the point resets the result, so the last such
        // window in list order decides.
        result = -1;
        float ox = 0, oy = 0;
        _event_client_origin(win, &ox, &oy);
        list_foreach(node, win->widgets)
        {
            const K_GUI_WIDGET *w = (const K_GUI_WIDGET *)node->ptr;
            // Hidden or disabled widgets are ignored.
            if (!w->visible || !w->enabled || !_point_in_rect(x, y, ox + w->x, oy + w->y, w->w, w->h))
                continue;
            // Later widgets overwrite earlier ones. A non-split widget under the point clears the
            // result, and a split pane whose band misses leaves it as it was.
            if (w->kind != K_GUI_KIND_SPLITPANE)
                result = -1;
            else if (_splitpane_band_hit(w, x, y, ox + w->x, oy + w->y))
                result = w->id;
        }
    }
    return result;
}

int _splitpane_cursor_at(K_GUI_CTX *ctx, float x, float y)
{
    // Returns 0 with no divider under the point, 1 for a side-by-side split and 2 for a vertical
    // one.
    const K_GUI_WIDGET *w = k_gui_get_widget(ctx, _splitpane_band_at(ctx, x, y));
    if (!w || w->kind != K_GUI_KIND_SPLITPANE || !w->data)
        return 0;
    return ((const K_GUI_SPLITPANE_DATA *)w->data)->vertical ? 2 : 1;
}

int k_gui_splitpane_at(K_GUI_CTX *ctx, float x, float y)
{
    // The public form asserts the context, then runs the same search.
    k_assert(ctx, return -1);
    return _splitpane_band_at(ctx, x, y);
}

float k_gui_splitpane_band(K_GUI_CTX *ctx, int id)
{
    k_assert(ctx, return 0);
    const K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    if (!w || w->kind != K_GUI_KIND_SPLITPANE || !w->data)
        return 0;
    // Returns twice the stored band; for example band 3 gives 6. Any id that is not a split pane
    // with data gives 0.
    return 2 * ((const K_GUI_SPLITPANE_DATA *)w->data)->band;
}

int _datagrid_border_hover(K_GUI_CTX *ctx, float x, float y)
{
    if (!ctx)
        return 0;
    int result = 0;
    list_foreach(wnode, ctx->windows)
    {
        const K_GUI_WINDOW *win = (const K_GUI_WINDOW *)wnode->ptr;
        if (!(win->state & K_GUI_WSTATE_OPEN) || !_window_on_draw_display(ctx, win))
            continue;
        float ox = 0, oy = 0;
        _event_client_origin(win, &ox, &oy);
        list_foreach(node, win->widgets)
        {
            const K_GUI_WIDGET *w = (const K_GUI_WIDGET *)node->ptr;
            // Hidden widgets and non-grids are skipped; enabled state and minimized windows are
            // not checked here.
            if (!w->visible || w->kind != K_GUI_KIND_DATAGRID || !w->data)
                continue;
            const float sx = ox + w->x, sy = oy + w->y;
            if (!_point_in_rect(x, y, sx, sy, w->w, w->h))
                continue;
            // The last data grid containing the point, in list order, decides; each one resets the
            // result first.
            result = 0;
            const float header_h = _event_line_h(_event_font(ctx, w)) + ctx->style.item_height_pad;
            // Only the header strip, one line plus item_height_pad tall, offers column borders.
            if (y < sy + header_h) {
                int border = -1;
                _datagrid_column_at((const K_GUI_DATAGRID_DATA *)w->data, sx, x, &border, NULL);
                result = border >= 0;
            }
        }
    }
    return result;
}

void _datagrid_column_at(const K_GUI_DATAGRID_DATA *grid, float left, float x, int *border, int *column)
{
    if (border)
        *border = -1;
    if (column)
        *column = -1;
    if (!grid)
        return;
    // The first column starts at the widget's left edge shifted by scroll_x.
    float edge = left - grid->scroll_x;
    for (size_t pos = 0; pos < grid->ncols; pos++) {
        const int col = _grid_display_col(grid, (int)pos);
        // Display slots that map to an invalid index or a hidden column are skipped, so they take
        // no width.
        if (col < 0 || (size_t)col >= grid->ncols || !grid->cols[col].visible)
            continue;
        const float right = edge + grid->cols[col].width;
        // The border test runs before the column test, so points within 4 px of a right edge
        // report the border. For example, with left 10, scroll 0 and widths 50 and 60, the first
        // right edge is 60: x 57 and x 64 give border 0, x 30 gives column 0, and x 70 gives
        // column 1.
        if (x >= right - K_GUI_COLUMN_BORDER_SLOP && x <= right + K_GUI_COLUMN_BORDER_SLOP) {
            if (border)
                *border = col;
            return;
        }
        if (x >= edge && x < right) {
            if (column)
                *column = col;
            return;
        }
        // The next column starts at this one's right edge. A point left of the first column, or
        // beyond the last border's slop, leaves both outputs at -1.
        edge = right;
    }
}
