/* Before any window sees the pointer: a middle press pastes the primary selection into the focused text area,
 * the canvas scrollbars take their presses and drags, and the lists that float above every window (a text
 * area's suggestions, an open combo box, an open drop-down menu) take presses, motion and the wheel inside them
 * and close on presses outside. Also the two list-cursor helpers the keys and the wheel share. */
#include <stdlib.h>

#include "k_clipboard.h"
#include "k_gui_event_stages.h"

namespace {

/* A pop-up list's scrollbar is never narrower than this, whatever the style says. */
constexpr float K_GUI_POPUP_SCROLLBAR_MIN_W = 10.0f;
/* Rows of a text area's suggestion list. */
constexpr int K_GUI_SUGGEST_ROWS = K_GUI_SUGGEST_VISIBLE_ROWS;

// Pastes the primary selection into the focused text area. It does nothing when no widget is
// focused, no display is active, the focused widget is not a focused text area with data, the text
// area ops lack paste, or no focused window holds it.
void _middle_paste(K_GUI_CTX *ctx)
{
    ALLEGRO_DISPLAY *display = _kgui_active_display(ctx);
    if (ctx->focused_widget < 0 || !display)
        return;
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, ctx->focused_widget);
    const K_GUI_TEXTAREA_OPS *ops = _textarea_ops();
    /* A focus left behind in a closed window takes no text. */
    if (!w || w->kind != K_GUI_KIND_TEXTAREA || !(w->state & K_GUI_STATE_FOCUSED) || !w->data || !ops ||
        !ops->paste || !_focused_window(ctx))
        return;
    // The clipboard is read from the active display. A NULL result ends the call with nothing
    // pasted.
    char *text = _kgui_clip_get(display, K_CLIPBOARD_PRIMARY);
    if (!text)
        return;
    ops->paste(ctx, w, (K_GUI_TEXTAREA_DATA *)w->data, text);
    // The text is freed as soon as paste returns, so paste has the buffer only for the length of
    // the call.
    al_free(text);
}

/* One canvas thumb follows the pointer along an axis. */
void _canvas_thumb_follow(float pointer, float track, float extent, float thumb_min, float *scroll)
{
    // With no content extent there is nothing to scroll, and the scroll is left as it was.
    if (extent <= 0)
        return;
    // The thumb's share of the track is the visible share of the content, capped at 1. For
    // example, track 200 and extent 800 give ratio 0.25 and a thumb of 50, which a thumb_min of 60
    // raises to 60.
    const float ratio = track / extent < 1 ? track / extent : 1;
    float thumb = ratio * track;
    if (thumb < thumb_min)
        thumb = thumb_min;
    const float range = extent - track;
    // When the thumb fills the track or the content fits in the track, the thumb cannot travel and
    // the scroll is kept.
    if (track - thumb <= 0 || range <= 0)
        return;
    // The thumb's centre goes under the pointer. With pointer 100, thumb 60 and track 200, t is
    // (100-30)/140 = 0.5; with extent 800 and range 600, the scroll becomes 300.
    float t = (pointer - thumb / 2) / (track - thumb);
    if (t < 0)
        t = 0;
    if (t > 1)
        t = 1;
    *scroll = t * range;
}

/* 1 when a press on a canvas scrollbar started a thumb drag (the call returns 1). */
int _canvas_scrollbars_event(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st)
{
    // Bar thickness. Where both bars show, it is also taken off the other axis's track.
    const float bar = ctx->style.global_scrollbar_size;
    int need_v = 0, need_h = 0;
    // During a thumb drag every event returns 0, so later stages still run. Only motion or a press
    // while the button is held moves the scroll, and the left release ends both drags.
    if (ctx->canvas_vthumb_drag || ctx->canvas_hthumb_drag) {
        if (ctx->button_down &&
            (st->type == ALLEGRO_EVENT_MOUSE_AXES || st->type == ALLEGRO_EVENT_MOUSE_BUTTON_DOWN)) {
            // The content extent and the bars that are needed are worked out again on each move,
            // so the thumb follows the content as it is now.
            _canvas_content_extent(ctx);
            _canvas_scrollbars(ctx, st->view_w, st->view_h, &need_v, &need_h);
            const float thumb_min = ctx->style.global_scrollbar_thumb_min;
            // The vertical track stops short of the horizontal bar when that bar shows, leaving
            // the corner square out of it.
            if (ctx->canvas_vthumb_drag && st->view_h > 0)
                _canvas_thumb_follow(st->vy, st->view_h - (need_h ? bar : 0), ctx->canvas_h, thumb_min,
                                     &ctx->canvas_scroll_y);
            if (ctx->canvas_hthumb_drag && st->view_w > 0)
                _canvas_thumb_follow(st->vx, st->view_w - (need_v ? bar : 0), ctx->canvas_w, thumb_min,
                                     &ctx->canvas_scroll_x);
        }
        if (st->left_release) {
            ctx->canvas_vthumb_drag = 0;
            ctx->canvas_hthumb_drag = 0;
        }
        return 0;
    }
    // A new drag starts only with a left press over a view with area.
    if (!st->left_press || st->view_w <= 0 || st->view_h <= 0)
        return 0;
    _canvas_content_extent(ctx);
    _canvas_scrollbars(ctx, st->view_w, st->view_h, &need_v, &need_h);
    /* The press only grabs the thumb; the first motion puts the thumb's centre under the pointer. */
    if (need_v && _point_in_rect(st->vx, st->vy, st->view_w - bar, 0, bar, st->view_h - (need_h ? bar : 0))) {
        // Returning 1 ends _event_popups, so the press reaches no pop-up, window or widget.
        ctx->canvas_vthumb_drag = 1;
        return 1;
    }
    // When both bars show, the corner square lies in neither strip, so a press there starts no
    // drag.
    if (need_h && _point_in_rect(st->vx, st->vy, 0, st->view_h - bar, st->view_w - (need_v ? bar : 0), bar)) {
        ctx->canvas_hthumb_drag = 1;
        return 1;
    }
    return 0;
}

/* 1 when the suggestion list took the event. */
int _suggest_event(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st)
{
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, ctx->suggest_owner);
    // An owner that is gone, has no data or is not a text area is dropped, so later calls skip the
    // list.
    if (!w || !w->data || w->kind != K_GUI_KIND_TEXTAREA) {
        ctx->suggest_owner = -1;
        return 0;
    }
    const K_GUI_TEXTAREA_OPS *ops = _textarea_ops();
    if (!ops)
        return 0;
    K_GUI_TEXTAREA_DATA *area = (K_GUI_TEXTAREA_DATA *)w->data;
    float x = 0, y = 0, pw = 0, ph = 0, row_h = 0;
    int rows = 0;
    // A list whose rectangle the kind cannot give counts as not under the pointer.
    if (ops->suggest_popup_rect && ops->suggest_popup_rect(ctx, w, &x, &y, &pw, &ph, &row_h, &rows) &&
        _point_in_rect(st->cx, st->cy, x, y, pw, ph)) {
        // The scroll plus the row under the pointer gives the index. For example, scroll 3, row_h
        // 20 and a pointer 45 below the top give row 2, so index 5.
        const int index = area->suggest_scroll + (row_h > 0 ? (int)((st->cy - y) / row_h) : 0);
        const int valid = index >= 0 && index < area->suggest_count;
        // A press on a suggestion selects and accepts it. A press below the last suggestion only
        // closes the list.
        if (st->left_press) {
            if (!valid) {
                if (ops->suggest_close)
                    ops->suggest_close(ctx, w);
            } else {
                area->suggest_selected = index;
                if (ops->suggest_accept)
                    ops->suggest_accept(ctx, w);
            }
            _kgui_need_frame(ctx);
        } else if (st->event->mouse.dz != 0) {
            // dz is negated so that a positive wheel step moves the cursor toward the first row.
            // The fallback of -1 makes a list with no selection start from its end.
            _list_cursor_move(&area->suggest_selected, &area->suggest_scroll, area->suggest_count, K_GUI_SUGGEST_ROWS,
                              -st->event->mouse.dz, -1);
            _kgui_need_frame(ctx);
        } else if (valid) {
            // Plain motion over a row makes that row the selected one.
            _kgui_set(ctx, area->suggest_selected, index);
        }
        return 1;
    }
    // A press outside closes the list but returns 0, so the same press still goes on to the
    // windows.
    if (st->left_press && ops->suggest_close)
        ops->suggest_close(ctx, w);
    return 0;
}

/* The open combo box or drop-down menu list; 1 when it took the event. */
int _list_popup_event(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st, int kind)
{
    // Any kind other than the combo box uses the drop-down menu's slot.
    int *open_id = kind == K_GUI_KIND_COMBOBOX ? &ctx->open_combobox : &ctx->open_dropmenu;
    const int id = *open_id;
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    // A stale open id is cleared from its slot.
    if (!w || !w->data || w->kind != kind) {
        *open_id = -1;
        return 0;
    }
    K_GUI_POPUP_GEOM g;
    float ox = 0, oy = 0;
    const K_GUI_WINDOW *win = _widget_window_origin(ctx, id, &ox, &oy);
    if (!win || !_event_popup_geom(ctx, w, &g)) {
        /* No open window holds the list any more: nothing shows it, so nothing may keep it open. */
        if (kind == K_GUI_KIND_COMBOBOX)
            _close_open_combobox(ctx);
        else
            _close_open_dropmenu(ctx);
        return 0;
    }
    // A list on a display other than the one being drawn is never inside; there, presses only
    // close it.
    const int on_display = _window_on_draw_display(ctx, win);
    const int inside = on_display && _point_in_rect(st->cx, st->cy, g.x, g.top, g.w, g.h);
    int *first, *hover, count, max_visible;
    if (kind == K_GUI_KIND_COMBOBOX) {
        K_GUI_COMBOBOX_DATA *combo = (K_GUI_COMBOBOX_DATA *)w->data;
        first = &combo->scroll_row;
        hover = &combo->highlight_index;
        count = (int)combo->item_count;
        max_visible = combo->max_visible;
    } else {
        K_GUI_DROPMENU_DATA *menu = (K_GUI_DROPMENU_DATA *)w->data;
        first = &menu->scroll_row;
        hover = &menu->highlight_index;
        count = (int)menu->entry_count;
        max_visible = menu->max_visible;
    }
    const int row_under = g.item_h > 0 ? (int)((st->cy - g.top) / g.item_h) : 0;

    if (st->left_press) {
        if (!inside) {
            const int on_widget =
                on_display && _point_in_rect(st->cx, st->cy, ox + w->x, oy + w->y, w->w, w->h);
            if (kind == K_GUI_KIND_COMBOBOX)
                _close_open_combobox(ctx);
            else
                _close_open_dropmenu(ctx);
            /* A press on the combo box itself only closes its list; it must not open it again. */
            return on_widget;
        }
        // The list's scrollbar strip along its right edge, at least 10 wide.
        float bar_w = ctx->style.scrollbar_size;
        if (bar_w < K_GUI_POPUP_SCROLLBAR_MIN_W)
            bar_w = K_GUI_POPUP_SCROLLBAR_MIN_W;
        // Only when the rows overflow does a press in the strip jump the shown rows to the thumb
        // position and mark the widget captured. The list stays open.
        if (max_visible < count && st->cx >= g.x + g.w - bar_w) {
            *first = _thumb_scroll_index(st->cy, g.top, g.h, max_visible, count, ctx->style.scrollbar_thumb_min);
            ctx->captured_widget = id;
            return 1;
        }
        // The row's index is worked out before the close, from the scroll the press saw.
        const int index = *first + row_under;
        /* The list closes before the callback runs, so that a callback opening another list keeps it. */
        if (kind == K_GUI_KIND_COMBOBOX)
            _close_open_combobox(ctx);
        else
            _close_open_dropmenu(ctx);
        // A press inside the list but past the last item only closes it, and still takes the
        // press.
        if (index < 0 || index >= count)
            return 1;
        if (kind == K_GUI_KIND_COMBOBOX) {
            K_GUI_COMBOBOX_DATA *combo = (K_GUI_COMBOBOX_DATA *)w->data;
            // The selection is stored before on_select runs, so the callback reads the new index.
            combo->selected_index = index;
            if (combo->on_select)
                combo->on_select(id, index, combo->user_data);
        } else {
            // The entry is copied out, so on_pick receives the value and user_data as they were at
            // the press.
            const K_GUI_DROPMENU_ENTRY entry = ((K_GUI_DROPMENU_DATA *)w->data)->entries[index];
            if (entry.on_pick)
                entry.on_pick(id, index, entry.value, entry.user_data);
        }
        return 1;
    }
    // Once the press cases are handled, only motion inside the list is taken. Motion elsewhere
    // returns 0 so the windows below see it.
    if (st->type != ALLEGRO_EVENT_MOUSE_AXES || !inside)
        return 0;
    if (st->event->mouse.dz != 0) {
        // The wheel scrolls the shown rows, and the highlight follows onto the row now under the
        // pointer.
        _list_scroll_rows(hover, first, count, max_visible, -st->event->mouse.dz, row_under);
        _kgui_need_frame(ctx);
    } else {
        const int index = *first + row_under;
        if (index >= 0 && index < count)
            _kgui_set(ctx, *hover, index);
    }
    return 1;
}

} // namespace

// Works out where an open combo box or drop-down menu list lies, from the widget's record and
// window origin. It returns 0 for other kinds, for a widget without data, and for a widget no
// window holds.
int _event_popup_geom(K_GUI_CTX *ctx, const K_GUI_WIDGET *w, K_GUI_POPUP_GEOM *geom)
{
    if (!w || !w->data || (w->kind != K_GUI_KIND_COMBOBOX && w->kind != K_GUI_KIND_DROPMENU))
        return 0;
    float ox = 0, oy = 0;
    if (!_widget_window_origin(ctx, w->id, &ox, &oy))
        return 0;
    ALLEGRO_FONT *font = _event_font(ctx, w);
    const float line_h = _event_line_h(font);
    float item_height;
    int count, max_visible, up;
    if (w->kind == K_GUI_KIND_COMBOBOX) {
        const K_GUI_COMBOBOX_DATA *combo = (const K_GUI_COMBOBOX_DATA *)w->data;
        item_height = combo->item_height;
        count = (int)combo->item_count;
        max_visible = combo->max_visible;
        up = (combo->flags & K_GUI_COMBOBOX_OPEN_UP) != 0;
    } else {
        const K_GUI_DROPMENU_DATA *menu = (const K_GUI_DROPMENU_DATA *)w->data;
        item_height = menu->item_height;
        count = (int)menu->entry_count;
        max_visible = menu->max_visible;
        up = (menu->flags & K_GUI_DROPMENU_OPEN_UP) != 0;
    }
    // The row height is the widget's own item height or the line height plus the style's pad.
    geom->item_h = _event_item_h(item_height, line_h, ctx->style.item_height_pad);
    // Rows are the smaller of count and max_visible, never below 0. For example, 12 items with
    // max_visible 8 give 8 rows, so h is 8 * item_h.
    geom->rows = count < max_visible ? count : max_visible;
    if (geom->rows < 0)
        geom->rows = 0;
    geom->h = (float)geom->rows * geom->item_h;
    geom->x = ox + w->x;
    // _popup_y places the list from the widget's top and bottom edges, the list height and the
    // open-up flag.
    geom->top = _popup_y(ctx, oy + w->y, oy + w->y + w->h, geom->h, up);
    // The width defaults to the widget's width; the kind's popup_width, when present, replaces it.
    geom->w = w->w;
    if (w->kind == K_GUI_KIND_COMBOBOX) {
        const K_GUI_COMBOBOX_OPS *ops = _combobox_ops();
        if (ops && ops->popup_width)
            geom->w = ops->popup_width(ctx, (const K_GUI_COMBOBOX_DATA *)w->data, font, w->w, geom->x,
                                       ctx->style.item_text_padding);
    } else {
        const K_GUI_DROPMENU_OPS *ops = _dropmenu_ops();
        if (ops && ops->popup_width)
            geom->w = ops->popup_width(ctx, w->id);
    }
    return 1;
}

// Stages run in order: the middle paste, which never takes the event, then the canvas scrollbars,
// the suggestion list, the combo box and the drop-down menu. The first stage that takes the event
// returns 1.
int _event_popups(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st)
{
    if (st->middle_press)
        _middle_paste(ctx);
    if (_canvas_scrollbars_event(ctx, st))
        return 1;
    // Only a left press or motion goes to the lists. Right presses, releases and other events pass
    // through with 0.
    const int pointer = st->left_press || st->type == ALLEGRO_EVENT_MOUSE_AXES;
    if (!pointer)
        return 0;
    if (ctx->suggest_owner >= 0 && _suggest_event(ctx, st))
        return 1;
    if (ctx->open_combobox >= 0 && _list_popup_event(ctx, st, K_GUI_KIND_COMBOBOX))
        return 1;
    if (ctx->open_dropmenu >= 0 && _list_popup_event(ctx, st, K_GUI_KIND_DROPMENU))
        return 1;
    return 0;
}

/* ---- list cursors ---- */

void _list_cursor_move(int *cursor, int *first, int count, int visible, int delta, int fallback)
{
    // The call does nothing for NULL pointers or an empty list.
    if (!cursor || !first || count <= 0)
        return;
    long long start = *cursor;
    // With no cursor, a move starts at the fallback, else just past the end it moves away from.
    // With count 5, a delta of -1 starts at 5 and lands on row 4; a delta of +1 starts at -1 and
    // lands on row 0.
    if (start < 0)
        start = fallback >= 0 ? fallback : (delta < 0 ? count : -1);
    // The sum is taken in long long so a large delta cannot overflow. It is then held within [0,
    // count-1].
    long long next = start + delta;
    if (next < 0)
        next = 0;
    if (next > count - 1)
        next = count - 1;
    *cursor = (int)next;
    // The shown rows are moved so the cursor's row is in view.
    _event_show_row(first, *cursor, visible);
}

void _list_scroll_rows(int *hover, int *first, int count, int visible, int delta, int row_under)
{
    if (!hover || !first || count <= 0)
        return;
    // The first row can go as far as count - visible only when visible lies in 1..count-1.
    // Otherwise the first row stays at 0. For example, count 20 and visible 8 give a limit of 12.
    const long long max_first = visible >= 1 && visible <= count - 1 ? count - visible : 0;
    long long f = (long long)*first + delta;
    if (f > max_first)
        f = max_first;
    if (f < 0)
        f = 0;
    *first = (int)f;
    // The hover moves to the row under the pointer at the new scroll, when that row exists.
    if (row_under >= 0 && row_under + f < count)
        *hover = row_under + (int)f;
}
