/* Keys: character events move through the open pop-up lists, Tab traversal, the focused text area and hex
 * viewer and the keys of the other focused widgets; key-down events copy label and syntax-view selections and
 * fire button shortcuts. The first step that takes a key ends the walk. */
#include <stdlib.h>
#include <string.h>

#include "k_clipboard.h"
#include "k_gui_event_stages.h"

namespace {

/* The keys of an open combo box list or drop-down menu; 1 when the list took the key. */
int _popup_keys(K_GUI_CTX *ctx, int kind, int keycode)
{
    // The open list's id comes from the context, and the widget is checked against the asked kind
    // and for data before its data is cast, so a stale id that now names another kind of widget
    // takes no key.
    const int id = kind == K_GUI_KIND_COMBOBOX ? ctx->open_combobox : ctx->open_dropmenu;
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    if (!w || w->kind != kind || !w->data)
        return 0;
    // Both list kinds are reduced to the same cursor fields (highlighted row, first shown row, row
    // count, rows shown), so one switch drives both; a combo box falls back to its selected row, a
    // drop-down menu to none.
    int *hover, *first, count, max_visible, fallback;
    if (kind == K_GUI_KIND_COMBOBOX) {
        K_GUI_COMBOBOX_DATA *combo = (K_GUI_COMBOBOX_DATA *)w->data;
        if (!combo->is_open)
            return 0;
        hover = &combo->highlight_index;
        first = &combo->scroll_row;
        count = (int)combo->item_count;
        max_visible = combo->max_visible;
        fallback = combo->selected_index;
    } else {
        K_GUI_DROPMENU_DATA *menu = (K_GUI_DROPMENU_DATA *)w->data;
        if (!menu->is_open)
            return 0;
        hover = &menu->highlight_index;
        first = &menu->scroll_row;
        count = (int)menu->entry_count;
        max_visible = menu->max_visible;
        fallback = -1;
    }
    switch (keycode) {
    case ALLEGRO_KEY_UP:
        _list_cursor_move(hover, first, count, max_visible, -1, fallback);
        break;
    case ALLEGRO_KEY_DOWN:
        _list_cursor_move(hover, first, count, max_visible, 1, fallback);
        break;
    case ALLEGRO_KEY_HOME:
        // Home and End pass a step of the whole row count, which is at least as far as the first
        // or last row from any row.
        _list_cursor_move(hover, first, count, max_visible, -count, fallback);
        break;
    case ALLEGRO_KEY_END:
        _list_cursor_move(hover, first, count, max_visible, count, fallback);
        break;
    case ALLEGRO_KEY_ENTER:
    case ALLEGRO_KEY_PAD_ENTER:
    case ALLEGRO_KEY_ESCAPE: {
        // The highlighted row is read before the list closes, because closing may reset it.
        const int row = *hover;
        /* The list closes before the callback runs, so that a callback opening another list keeps it. */
        if (kind == K_GUI_KIND_COMBOBOX)
            _close_open_combobox(ctx);
        else
            _close_open_dropmenu(ctx);
        // Escape, or Enter with no valid row highlighted (for example -1 after the list opened
        // with nothing highlighted), only closes the list.
        if (keycode == ALLEGRO_KEY_ESCAPE || row < 0 || row >= count)
            break;
        if (kind == K_GUI_KIND_COMBOBOX) {
            K_GUI_COMBOBOX_DATA *combo = (K_GUI_COMBOBOX_DATA *)w->data;
            combo->selected_index = row;
            if (combo->on_select)
                combo->on_select(id, row, combo->user_data);
        } else {
            // The entry is copied out, so the arguments handed to on_pick are fixed before the
            // callback runs, whatever it does to the menu.
            const K_GUI_DROPMENU_ENTRY entry = ((K_GUI_DROPMENU_DATA *)w->data)->entries[row];
            if (entry.on_pick)
                entry.on_pick(id, row, entry.value, entry.user_data);
        }
        break;
    }
    default:
        return 0;
    }
    // Every key taken here changes what the pop-up shows, so a frame is asked for; keys not listed
    // return 0 above without one.
    _kgui_need_frame(ctx);
    return 1;
}

/* Up, Down, Home and End on a list cursor (list box, radio list, combo box); the new row, or cur. */
int _list_key_row(int keycode, int cur, int count)
{
    switch (keycode) {
    case ALLEGRO_KEY_UP:
        // With no row (cur -1), Up keeps -1, so callers that reject row < 0 leave the key untaken;
        // Down from -1 goes to row 0.
        return cur > 0 ? cur - 1 : cur;
    case ALLEGRO_KEY_DOWN:
        if (cur < 0)
            return 0;
        return cur < count - 1 ? cur + 1 : cur;
    case ALLEGRO_KEY_HOME:
        return 0;
    case ALLEGRO_KEY_END:
        // With count 0 End gives -1; callers return before this on an empty list.
        return count - 1;
    default:
        return cur;
    }
}

// Arrow keys move focus to a neighbouring button, forward on Right or Down; any other key that
// _button_takes_key accepts activates. Every accepted key is taken, even when no neighbour exists
// and focus stays.
int _keys_button(K_GUI_CTX *ctx, K_GUI_WIDGET *w, const ALLEGRO_KEYBOARD_EVENT &k)
{
    if (!_button_takes_key(k.keycode))
        return 0;
    switch (k.keycode) {
    case ALLEGRO_KEY_LEFT:
    case ALLEGRO_KEY_RIGHT:
    case ALLEGRO_KEY_UP:
    case ALLEGRO_KEY_DOWN: {
        const int target =
            _button_nav_target(ctx, w, k.keycode == ALLEGRO_KEY_RIGHT || k.keycode == ALLEGRO_KEY_DOWN);
        if (target >= 0)
            k_gui_set_focus(ctx, target);
        break;
    }
    default:
        /* Holding the key activates the button once; its repeats are taken without effect. */
        if (!k.repeat)
            _button_activate(ctx, w);
        break;
    }
    return 1;
}

int _keys_slider(K_GUI_WIDGET *w, int keycode)
{
    K_GUI_SLIDER_DATA *slider = (K_GUI_SLIDER_DATA *)w->data;
    const K_GUI_SLIDER_OPS *ops = _slider_ops();
    // Without the slider operations no key is taken, so the key falls through unused.
    if (!ops || !ops->page_step)
        return 0;
    const double step = ops->page_step(slider);
    // A vertical slider grows with Up and shrinks with Down; a horizontal one grows with Right and
    // shrinks with Left. Home and End jump to min and max.
    const int up = slider->vertical ? ALLEGRO_KEY_UP : ALLEGRO_KEY_RIGHT;
    const int down = slider->vertical ? ALLEGRO_KEY_DOWN : ALLEGRO_KEY_LEFT;
    double value;
    if (keycode == up)
        value = slider->value + step;
    else if (keycode == down)
        value = slider->value - step;
    else if (keycode == ALLEGRO_KEY_HOME)
        value = slider->min;
    else if (keycode == ALLEGRO_KEY_END)
        value = slider->max;
    else
        return 0;
    // on_change runs only when the store reports true, and it is passed slider->value as stored,
    // not the requested value.
    if (_event_slider_store(slider, value) && slider->on_change)
        slider->on_change(w->id, slider->value, slider->user_data);
    return 1;
}

int _keys_listbox(K_GUI_CTX *ctx, K_GUI_WIDGET *w, int keycode)
{
    K_GUI_LISTBOX_DATA *list = (K_GUI_LISTBOX_DATA *)w->data;
    const int count = (int)list->item_count;
    // Only single selection is driven by keys; in multiple-selection mode cur stays -1 and the
    // check below returns 0, so the key goes on untaken.
    if (list->select_mode == K_GUI_LISTBOX_SELECT_NONE || count <= 0)
        return 0;
    int cur = -1;
    if (list->select_mode == K_GUI_LISTBOX_SELECT_SINGLE) {
        for (int i = 0; i < count && cur < 0; i++) {
            if (list->items[i].selected)
                cur = i;
        }
    }
    // Example: three items with item 1 selected and Down gives row 2; item 2 at the end with Down
    // gives 2 again, which equals cur and is not taken.
    const int row = _list_key_row(keycode, cur, count);
    if (list->select_mode != K_GUI_LISTBOX_SELECT_SINGLE || row == cur || row < 0)
        return 0;
    for (int i = 0; i < count; i++)
        list->items[i].selected = 0;
    list->items[row].selected = 1;
    const float item_h = _event_item_h(list->item_height, _event_line_h(_event_font(ctx, w)),
                                       ctx->style.item_height_pad);
    // The rows that fit are the widget height over the item height, e.g. 100 / 20 = 5, and the
    // scroll row moves only as far as needed to show the new row.
    _event_show_row(&list->scroll_row, row, (int)(w->h / item_h));
    if (list->on_select)
        list->on_select(w->id, row, 1, list->user_data);
    return 1;
}

int _keys_markdownview(K_GUI_CTX *ctx, K_GUI_WIDGET *w, const ALLEGRO_KEYBOARD_EVENT &k)
{
    K_GUI_MARKDOWNVIEW_DATA *md = (K_GUI_MARKDOWNVIEW_DATA *)w->data;
    const K_GUI_MARKDOWNVIEW_OPS *ops = _markdownview_ops();
    // Ctrl+A and Ctrl+C are taken even when the operations are missing, so they never scroll; only
    // Ctrl+A publishes the primary selection.
    if (k.modifiers & ALLEGRO_KEYMOD_CTRL) {
        if (k.keycode == ALLEGRO_KEY_A) {
            if (ops && ops->select_all)
                ops->select_all(ctx, w->id);
            _event_publish_primary(ctx);
            return 1;
        }
        if (k.keycode == ALLEGRO_KEY_C) {
            if (ops && ops->copy)
                ops->copy(ctx, w->id);
            return 1;
        }
    }
    const float line = _event_line_h(md->fonts.regular);
    const float view = w->h - 2 * ctx->style.textarea_padding;
    // A page keeps one line of overlap: a 300-pixel view with 20-pixel lines pages by 280. Views
    // of two lines or less page by the whole view.
    const float page = view > 2 * line ? view - line : view;
    float max = md->content_height - view;
    if (max < 0)
        max = 0;
    float scroll = md->scroll_y;
    switch (k.keycode) {
    case ALLEGRO_KEY_UP:
        scroll -= line;
        break;
    case ALLEGRO_KEY_DOWN:
        scroll += line;
        break;
    case ALLEGRO_KEY_PGUP:
        scroll -= page;
        break;
    case ALLEGRO_KEY_PGDN:
        scroll += page;
        break;
    case ALLEGRO_KEY_HOME:
        scroll = 0;
        break;
    case ALLEGRO_KEY_END:
        scroll = max;
        break;
    default:
        return 0;
    }
    // The scroll is clamped to 0..max, where max is content height minus view and never below 0,
    // so content shorter than the view always stays at 0.
    md->scroll_y = (float)_kgui_clamp(scroll, 0, max);
    return 1;
}

int _keys_datagrid(K_GUI_CTX *ctx, K_GUI_WIDGET *w, const ALLEGRO_KEYBOARD_EVENT &k)
{
    K_GUI_DATAGRID_DATA *grid = (K_GUI_DATAGRID_DATA *)w->data;
    ALLEGRO_FONT *font = _event_font(ctx, w);
    const float row_h = _event_line_h(font) + ctx->style.item_height_pad;
    if (k.keycode == ALLEGRO_KEY_LEFT || k.keycode == ALLEGRO_KEY_RIGHT) {
        const K_GUI_KIND_ENTRY *e = _kind_entry(K_GUI_KIND_DATAGRID);
        float total = 0, view_w = 0;
        int need_h = 0;
        if (!e || !e->geometry)
            return 0;
        e->geometry(w, font, &ctx->style, &total, &view_w, &need_h, NULL);
        if (!need_h)
            return 0;
        // Left and Right scroll a quarter of the view width, at least one row height: a 400-pixel
        // view steps 100, a 40-pixel view with 22-pixel rows steps 22. With no horizontal bar
        // needed the key is not taken.
        float step = view_w / 4;
        if (step < row_h)
            step = row_h;
        const float scroll = grid->scroll_x + (k.keycode == ALLEGRO_KEY_LEFT ? -step : step);
        grid->scroll_x = (float)_kgui_clamp(scroll, 0, total - view_w > 0 ? total - view_w : 0);
        return 1;
    }
    if (grid->nrows == 0)
        return 0;
    const int visible = _event_grid_rows(ctx, w, font, NULL);
    const int cur = grid->selected, last = (int)grid->nrows - 1;
    int row;
    switch (k.keycode) {
    case ALLEGRO_KEY_UP:
        // With no selection (cur < 0) each movement key starts at row 0.
        row = cur < 0 ? 0 : (cur - 1 < 0 ? 0 : cur - 1);
        break;
    case ALLEGRO_KEY_DOWN:
        row = cur < 0 ? 0 : (cur + 1 > last ? last : cur + 1);
        break;
    case ALLEGRO_KEY_PGUP:
        row = cur < 0 ? 0 : (cur - visible < 0 ? 0 : cur - visible);
        break;
    case ALLEGRO_KEY_PGDN:
        row = cur < 0 ? 0 : (cur + visible > last ? last : cur + visible);
        break;
    case ALLEGRO_KEY_HOME:
        row = 0;
        break;
    case ALLEGRO_KEY_END:
        row = last;
        break;
    default:
        return 0;
    }
    // cur can exceed the last row after rows were removed: cur 20 with last 12 and Up gives 19,
    // clamped here to 12.
    if (row > last)
        row = last;
    if (grid->multi_select) {
        const K_GUI_DATAGRID_OPS *ops = _datagrid_ops();
        if (ops && ops->ensure_sel)
            ops->ensure_sel(grid);
        if (grid->row_sel) {
            // Each key rebuilds the whole row selection. With Shift the anchor stays put and every
            // row between it and the new row is marked: anchor 3, row 7 marks rows 3 to 7. Without
            // Shift only the new row is marked and becomes the anchor.
            memset(grid->row_sel, 0, grid->nrows);
            if (k.modifiers & ALLEGRO_KEYMOD_SHIFT) {
                const int anchor = grid->sel_anchor >= 0 && grid->sel_anchor <= last ? grid->sel_anchor : row;
                const int lo = anchor < row ? anchor : row, hi = anchor < row ? row : anchor;
                for (int i = lo; i <= hi; i++)
                    grid->row_sel[i] = 1;
                grid->sel_anchor = anchor;
            } else {
                grid->row_sel[row] = 1;
                grid->sel_anchor = row;
            }
        }
    }
    _event_show_row(&grid->first_row, row, visible);
    // on_select runs only when the cursor row changes, but the key is still taken at the first or
    // last row.
    if (row != cur) {
        grid->selected = row;
        if (grid->on_select)
            grid->on_select(w->id, row, grid->user_data);
    }
    return 1;
}

int _keys_radiolist(K_GUI_CTX *ctx, K_GUI_WIDGET *w, int keycode)
{
    K_GUI_RADIOLIST_DATA *radio = (K_GUI_RADIOLIST_DATA *)w->data;
    const int count = (int)radio->item_count, cur = radio->selected_index;
    if (count <= 0)
        return 0;
    const int row = _list_key_row(keycode, cur, count);
    // A radio list with nothing selected ignores Up, since the new row stays -1, while Down
    // selects row 0.
    if (row == cur || row < 0)
        return 0;
    radio->selected_index = row;
    const float item_h =
        _event_item_h(radio->item_height, _event_line_h(_event_font(ctx, w)), ctx->style.item_height_pad);
    _event_show_row(&radio->scroll_row, row, (int)(w->h / item_h));
    if (radio->on_select)
        radio->on_select(w->id, row, radio->user_data);
    return 1;
}

int _keys_combobox(K_GUI_WIDGET *w, int keycode)
{
    K_GUI_COMBOBOX_DATA *combo = (K_GUI_COMBOBOX_DATA *)w->data;
    const int count = (int)combo->item_count, cur = combo->selected_index;
    // An open combo box's keys belong to _popup_keys, which runs first; here the closed box
    // changes its selection directly.
    if (combo->is_open || count <= 0)
        return 0;
    const int row = _list_key_row(keycode, cur, count);
    if (row == cur || row < 0)
        return 0;
    combo->selected_index = row;
    if (combo->on_select)
        combo->on_select(w->id, row, combo->user_data);
    return 1;
}

int _keys_scrollbar(K_GUI_WIDGET *w, int keycode)
{
    K_GUI_SCROLLBAR_DATA *sb = (K_GUI_SCROLLBAR_DATA *)w->data;
    // The position runs from 0 to content size minus view size; the negated test also refuses a
    // NaN range. Example: content 1000 and view 200 give range 800 and an arrow step of 40.
    const double range = sb->content_size - sb->view_size;
    if (!(range > 0))
        return 0;
    double step = range / 20;
    if (!(step > 0))
        step = 1;
    // Orientation 1 is taken as vertical, using Up and Down; any other value uses Left and Right.
    const int vertical = sb->orientation == 1;
    const int back = vertical ? ALLEGRO_KEY_UP : ALLEGRO_KEY_LEFT;
    const int forth = vertical ? ALLEGRO_KEY_DOWN : ALLEGRO_KEY_RIGHT;
    double pos;
    if (keycode == back)
        pos = sb->position - step;
    else if (keycode == forth)
        pos = sb->position + step;
    else if (keycode == ALLEGRO_KEY_HOME)
        pos = 0;
    else if (keycode == ALLEGRO_KEY_END)
        pos = range;
    else
        return 0;
    pos = _kgui_clamp(pos, 0, range);
    // on_change runs only when clamping leaves a new position; a key pressed at either end is
    // still taken.
    if (pos != sb->position) {
        sb->position = pos;
        if (sb->on_change)
            sb->on_change(w->id, pos, sb->user_data);
    }
    return 1;
}

int _keys_checkbox(K_GUI_WIDGET *w, int keycode)
{
    // Each Space or Enter character event toggles once, repeats included.
    if (keycode != ALLEGRO_KEY_SPACE && keycode != ALLEGRO_KEY_ENTER)
        return 0;
    K_GUI_CHECKBOX_DATA *check = (K_GUI_CHECKBOX_DATA *)w->data;
    check->checked = !check->checked;
    if (check->on_change)
        check->on_change(w->id, check->checked, check->user_data);
    return 1;
}

/* The focused widget, when it can take keys: its window is open (a focus left behind in a closed window
 * takes nothing) and it carries the focused mark. */
K_GUI_WIDGET *_focused_for_keys(K_GUI_CTX *ctx)
{
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, ctx->focused_widget);
    if (!w || !(w->state & K_GUI_STATE_FOCUSED) || !w->data || !_focused_window(ctx))
        return NULL;
    return w;
}

void _char_keys(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st)
{
    const ALLEGRO_KEYBOARD_EVENT &k = st->event->keyboard;
    // The steps run in a fixed order and stop at the first that takes the key: the open combo box
    // list, then the open drop-down menu, then Tab traversal, then the focused widget.
    if (ctx->open_combobox >= 0 && _popup_keys(ctx, K_GUI_KIND_COMBOBOX, k.keycode))
        st->consumed = 1;
    if (!st->consumed && ctx->open_dropmenu >= 0 && _popup_keys(ctx, K_GUI_KIND_DROPMENU, k.keycode))
        st->consumed = 1;
    if (!st->consumed && k.keycode == ALLEGRO_KEY_TAB && _tab_traverse(ctx, (int)k.modifiers))
        st->consumed = 1;
    if (st->consumed)
        return;

    K_GUI_WIDGET *w = _focused_for_keys(ctx);
    if (!w)
        return;
    const int id = w->id;
    ALLEGRO_FONT *font = _event_font(ctx, w);
    if (w->kind == K_GUI_KIND_TEXTAREA) {
        const K_GUI_TEXTAREA_OPS *ops = _textarea_ops();
        const K_GUI_KIND_ENTRY *e = _kind_entry(K_GUI_KIND_TEXTAREA);
        // A text area's suggestion list gets the key before the text area itself.
        if (ops && ops->suggest_handle_key && ops->suggest_handle_key(ctx, w, st->event)) {
            st->consumed = 1;
            return;
        }
        const K_GUI_TEXTAREA_DATA *area = (const K_GUI_TEXTAREA_DATA *)w->data;
        // The selection bounds are saved before the key is handled, so that afterwards a changed
        // selection can be told from an unchanged one.
        const size_t sel_start = area ? area->sel_start : 0, sel_end = area ? area->sel_end : 0;
        if (e && e->handle_key && e->handle_key(ctx, w, st->event, font, &ctx->style)) {
            st->consumed = 1;
            /* The change callback inside may have rebuilt the GUI around the text area. */
            w = k_gui_get_widget(ctx, id);
            if (w && ops && ops->suggest_refresh)
                ops->suggest_refresh(ctx, w, 0);
            /* A selection made with Shift+keys is published; a key that left the selection as it was does not
             * take the primary selection back from another program. */
            area = w && w->kind == K_GUI_KIND_TEXTAREA ? (const K_GUI_TEXTAREA_DATA *)w->data : NULL;
            if ((k.modifiers & ALLEGRO_KEYMOD_SHIFT) && area &&
                (area->sel_start != sel_start || area->sel_end != sel_end))
                _event_publish_primary(ctx);
        }
        return;
    }
    if (w->kind == K_GUI_KIND_HEXVIEW) {
        const K_GUI_KIND_ENTRY *e = _kind_entry(K_GUI_KIND_HEXVIEW);
        // A hex view checks visibility and enablement here itself, as it returns before the shared
        // check below.
        if (w->visible && w->enabled && e && e->handle_key && e->handle_key(ctx, w, st->event, font, &ctx->style))
            st->consumed = 1;
        return;
    }
    // Every other kind takes keys only while visible and enabled.
    if (!w->visible || !w->enabled)
        return;
    int taken = 0;
    switch (w->kind) {
    case K_GUI_KIND_BUTTON:
        taken = _keys_button(ctx, w, k);
        break;
    case K_GUI_KIND_SLIDER:
        taken = _keys_slider(w, k.keycode);
        break;
    case K_GUI_KIND_LISTBOX:
        taken = _keys_listbox(ctx, w, k.keycode);
        break;
    case K_GUI_KIND_MARKDOWNVIEW:
        taken = _keys_markdownview(ctx, w, k);
        break;
    case K_GUI_KIND_DATAGRID:
        taken = _keys_datagrid(ctx, w, k);
        break;
    case K_GUI_KIND_RADIOLIST:
        taken = _keys_radiolist(ctx, w, k.keycode);
        break;
    case K_GUI_KIND_COMBOBOX:
        taken = _keys_combobox(w, k.keycode);
        break;
    case K_GUI_KIND_SCROLLBAR:
        taken = _keys_scrollbar(w, k.keycode);
        break;
    case K_GUI_KIND_CHECKBOX:
        taken = _keys_checkbox(w, k.keycode);
        break;
    default:
        break;
    }
    if (taken)
        st->consumed = 1;
}

/* Ctrl+C on a label selection; 1 when at least one byte went to the clipboard. */
int _copy_label_selection(K_GUI_CTX *ctx, ALLEGRO_DISPLAY *display)
{
    const K_GUI_WIDGET *w = k_gui_get_widget(ctx, ctx->label_selection_owner);
    if (!w || w->kind != K_GUI_KIND_LABEL || !w->data)
        return 0;
    const K_GUI_LABEL_DATA *label = (const K_GUI_LABEL_DATA *)w->data;
    if (label->sel_start < 0 || label->sel_end < 0 || label->sel_start == label->sel_end)
        return 0;
    const size_t len = strnlen(label->text, sizeof(label->text));
    // The ends are put in order and clamped to the text length: a selection from 8 back to 3 over
    // a 5-byte text copies bytes 3 and 4.
    size_t lo = (size_t)(label->sel_start < label->sel_end ? label->sel_start : label->sel_end);
    size_t hi = (size_t)(label->sel_start < label->sel_end ? label->sel_end : label->sel_start);
    if (hi > len)
        hi = len;
    if (lo > hi)
        lo = hi;
    if (hi == lo)
        return 0;
    char buf[K_GUI_TEXT_MAX + 1];
    memcpy(buf, label->text + lo, hi - lo);
    buf[hi - lo] = '\0';
    _kgui_clip_set(display, K_CLIPBOARD_CLIPBOARD, buf);
    return 1;
}

int _syntax_selection_keys(K_GUI_CTX *ctx, int keycode, ALLEGRO_DISPLAY *display)
{
    const K_GUI_SYNTAXVIEW_OPS *ops = _syntaxview_ops();
    if (!ops)
        return 0;
    // Ctrl+A selects all even when there is no display; only copying needs one.
    if (keycode == ALLEGRO_KEY_A && ops->select_all) {
        ops->select_all(ctx, ctx->syntax_selection_owner);
        _event_publish_primary(ctx);
        return 1;
    }
    if (keycode != ALLEGRO_KEY_C || !display || !ops->get_selected_text)
        return 0;
    // The returned text is owned by this caller and released with free once it is on the
    // clipboard.
    char *text = ops->get_selected_text(ctx, ctx->syntax_selection_owner);
    if (!text)
        return 0;
    _kgui_clip_set(display, K_CLIPBOARD_CLIPBOARD, text);
    free(text);
    return 1;
}

void _down_keys(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st)
{
    const ALLEGRO_KEYBOARD_EVENT &k = st->event->keyboard;
    const int ctrl = (k.modifiers & ALLEGRO_KEYMOD_CTRL) != 0;
    ALLEGRO_DISPLAY *display = _kgui_active_display(ctx);
    // A label copy that puts nothing on the clipboard, such as an empty selection, leaves the key
    // free for the syntax view and then the button shortcuts.
    if (ctrl && k.keycode == ALLEGRO_KEY_C && display && ctx->label_selection_owner >= 0 &&
        _copy_label_selection(ctx, display))
        st->consumed = 1;
    if (!st->consumed && ctrl && ctx->syntax_selection_owner >= 0 && _syntax_selection_keys(ctx, k.keycode, display))
        st->consumed = 1;
    // Button shortcuts are tried last and get the full modifier set, so Ctrl combinations not
    // taken above can still fire a button.
    if (!st->consumed && _button_shortcut_key(ctx, k.keycode, (int)k.modifiers))
        st->consumed = 1;
}

} // namespace

void _event_keys(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st)
{
    // An event already taken by an earlier stage reaches no key handler.
    if (st->consumed)
        return;
    // Character events carry the navigation and editing keys; key-down events carry only copy,
    // select-all and shortcuts; every other event type is ignored here.
    if (st->type == ALLEGRO_EVENT_KEY_CHAR)
        _char_keys(ctx, st);
    else if (st->type == ALLEGRO_EVENT_KEY_DOWN)
        _down_keys(ctx, st);
}
