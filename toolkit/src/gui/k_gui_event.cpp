/* The GUI's one input entry: the display an event belongs to, the modifier keys, frame requests, the display
 * events of detached windows, the display switch-out, the pointer on the view and the canvas, and the order of
 * the stages that follow; also whether the pointer lies over the GUI. */
#include <stdlib.h>

#include "k_gui_event_stages.h"

/* ---- modifier keys ---- */

namespace {

/* The context's own modifier bits. */
constexpr int K_GUI_MOD_LCTRL = 0x01;
constexpr int K_GUI_MOD_RCTRL = 0x02;
constexpr int K_GUI_MOD_LSHIFT = 0x04;
constexpr int K_GUI_MOD_RSHIFT = 0x08;
constexpr int K_GUI_MOD_ALT = 0x10;
constexpr int K_GUI_MOD_ALTGR = 0x20;
// Each side's bit is kept apart so releasing one Ctrl or Shift leaves the other held; these masks
// test either side.
constexpr int K_GUI_MOD_CTRL = K_GUI_MOD_LCTRL | K_GUI_MOD_RCTRL;
constexpr int K_GUI_MOD_SHIFT = K_GUI_MOD_LSHIFT | K_GUI_MOD_RSHIFT;

/* Window states a switch-out ends: drags, resizes, thumb drags and scrollbar hover. */
constexpr int K_GUI_WSTATE_SWITCH_OUT_MASK = K_GUI_WSTATE_DRAGGING | K_GUI_WSTATE_RESIZING | K_GUI_WSTATE_VTHUMB_DRAG |
                                             K_GUI_WSTATE_HTHUMB_DRAG | K_GUI_WSTATE_VSCROLL_HOVER |
                                             K_GUI_WSTATE_HSCROLL_HOVER;

} // namespace

// Keys that are not modifiers give 0, so OR-ing it in or masking it out changes nothing.
int _modifier_bit(int keycode)
{
    switch (keycode) {
    case ALLEGRO_KEY_LCTRL:
        return K_GUI_MOD_LCTRL;
    case ALLEGRO_KEY_RCTRL:
        return K_GUI_MOD_RCTRL;
    case ALLEGRO_KEY_LSHIFT:
        return K_GUI_MOD_LSHIFT;
    case ALLEGRO_KEY_RSHIFT:
        return K_GUI_MOD_RSHIFT;
    case ALLEGRO_KEY_ALT:
        return K_GUI_MOD_ALT;
    case ALLEGRO_KEY_ALTGR:
        return K_GUI_MOD_ALTGR;
    default:
        return 0;
    }
}

void _update_modifiers(K_GUI_CTX *ctx, const ALLEGRO_EVENT *event)
{
    if (!ctx || !event)
        return;
    switch (event->type) {
    case ALLEGRO_EVENT_KEY_DOWN:
        ctx->modifiers |= _modifier_bit(event->keyboard.keycode);
        break;
    case ALLEGRO_EVENT_KEY_UP:
        ctx->modifiers &= ~_modifier_bit(event->keyboard.keycode);
        break;
    case ALLEGRO_EVENT_KEY_CHAR: {
        /* A key-down of a modifier can be lost (pressed while another program had the focus); the flags of
         * every character event tell what is really held. */
        const unsigned m = event->keyboard.modifiers;
        // When the character event says Ctrl or Shift is held but neither side's bit is set, the
        // left one is assumed. When it says the key is up, both sides are cleared.
        if (!(m & ALLEGRO_KEYMOD_CTRL))
            ctx->modifiers &= ~K_GUI_MOD_CTRL;
        else if (!(ctx->modifiers & K_GUI_MOD_CTRL))
            ctx->modifiers |= K_GUI_MOD_LCTRL;
        if (!(m & ALLEGRO_KEYMOD_SHIFT))
            ctx->modifiers &= ~K_GUI_MOD_SHIFT;
        else if (!(ctx->modifiers & K_GUI_MOD_SHIFT))
            ctx->modifiers |= K_GUI_MOD_LSHIFT;
        if (m & ALLEGRO_KEYMOD_ALT)
            ctx->modifiers |= K_GUI_MOD_ALT;
        else
            ctx->modifiers &= ~K_GUI_MOD_ALT;
        if (m & ALLEGRO_KEYMOD_ALTGR)
            ctx->modifiers |= K_GUI_MOD_ALTGR;
        else
            ctx->modifiers &= ~K_GUI_MOD_ALTGR;
        break;
    }
    // After a switch-out no key-up is guaranteed, so every modifier counts as released.
    case ALLEGRO_EVENT_DISPLAY_SWITCH_OUT:
        ctx->modifiers = 0;
        break;
    default:
        break;
    }
}

// Collapses the left/right bits into Allegro's one-bit-per-modifier keymod form.
int _modifiers_to_keymod(const K_GUI_CTX *ctx)
{
    if (!ctx)
        return 0;
    int keymod = 0;
    if (ctx->modifiers & K_GUI_MOD_CTRL)
        keymod |= ALLEGRO_KEYMOD_CTRL;
    if (ctx->modifiers & K_GUI_MOD_SHIFT)
        keymod |= ALLEGRO_KEYMOD_SHIFT;
    if (ctx->modifiers & K_GUI_MOD_ALT)
        keymod |= ALLEGRO_KEYMOD_ALT;
    if (ctx->modifiers & K_GUI_MOD_ALTGR)
        keymod |= ALLEGRO_KEYMOD_ALTGR;
    return keymod;
}

/* ---- shared by the stages ---- */

void _event_map_point(const K_GUI_CTX *ctx, float px, float py, float *vx, float *vy, float *cx, float *cy)
{
    // On the main display with a virtual resolution, the letterbox offset is removed and the
    // result divided by the scale. For example, offset 80, scale 2 and px 480 give 200. A detached
    // display's coordinates are used raw, because its window fills it from (0, 0). The canvas
    // point adds the canvas scroll only on the main display.
    float x = px, y = py;
    if (!ctx->event_display && ctx->virtual_w > 0 && ctx->virtual_h > 0 && ctx->virtual_scale > 0) {
        x = (px - ctx->virtual_offset_x) / ctx->virtual_scale;
        y = (py - ctx->virtual_offset_y) / ctx->virtual_scale;
    }
    if (vx)
        *vx = x;
    if (vy)
        *vy = y;
    if (!ctx->event_display) {
        x += ctx->canvas_scroll_x;
        y += ctx->canvas_scroll_y;
    }
    if (cx)
        *cx = x;
    if (cy)
        *cy = y;
}

ALLEGRO_FONT *_event_font(const K_GUI_CTX *ctx, const K_GUI_WIDGET *widget)
{
    if (widget && widget->font)
        return widget->font;
    return ctx ? ctx->default_font : NULL;
}

float _event_line_h(ALLEGRO_FONT *font)
{
    return font ? (float)al_get_font_line_height(font) : (float)K_GUI_EVENT_NO_FONT_LINE_H;
}

float _event_item_h(float item_height, float line_h, float pad)
{
    return item_height > line_h ? item_height : line_h + pad;
}

// The origin of widget coordinates: the top-left of the body, below the title bar, moved back by
// the scroll offsets.
void _event_client_origin(const K_GUI_WINDOW *window, float *ox, float *oy)
{
    *ox = window->x - window->scroll_x;
    *oy = window->y + _window_titlebar_h(window) - window->scroll_y;
}

// Collects the ids, in list order, of windows on the display being handled, optionally only open
// ones.
std::vector<int> _event_window_ids(K_GUI_CTX *ctx, int open_only)
{
    std::vector<int> ids;
    list_foreach(node, ctx->windows)
    {
        const K_GUI_WINDOW *win = (const K_GUI_WINDOW *)node->ptr;
        if (_window_on_draw_display(ctx, win) && (!open_only || (win->state & K_GUI_WSTATE_OPEN)))
            ids.push_back(win->id);
    }
    return ids;
}

// Moves the first visible row just far enough to show row. For example, with first 10, visible 5
// and row 16, first becomes 12. With visible ≤ 0 it only scrolls up, and first never goes below 0.
void _event_show_row(int *first, int row, int visible)
{
    if (row < *first)
        *first = row;
    else if (visible > 0 && row >= *first + visible)
        *first = row - visible + 1;
    if (*first < 0)
        *first = 0;
}

K_GUI_POINTER_AT _event_pointer_at(K_GUI_CTX *ctx, K_GUI_WINDOW *win, K_GUI_WIDGET *w, float cx, float cy)
{
    K_GUI_POINTER_AT at;
    at.ctx = ctx;
    at.win = win;
    at.w = w;
    at.style = &ctx->style;
    at.font = _event_font(ctx, w);
    at.line_h = _event_line_h(at.font);
    _event_client_origin(win, &at.ox, &at.oy);
    at.sx = at.ox + w->x;
    at.sy = at.oy + w->y;
    at.cx = cx;
    at.cy = cy;
    return at;
}

// Starts from the rows that fit below one header row; for example, h 200 and row_h 20 give 9. The
// data grid's own geometry may replace that count and report its horizontal bar. At least 1 row is
// returned.
int _event_grid_rows(const K_GUI_CTX *ctx, const K_GUI_WIDGET *grid, ALLEGRO_FONT *font, int *need_h)
{
    const float row_h = _event_line_h(font) + ctx->style.item_height_pad;
    int rows = (int)((grid->h - row_h) / row_h), bar = 0;
    const K_GUI_KIND_ENTRY *e = _kind_entry(K_GUI_KIND_DATAGRID);
    if (e && e->geometry)
        e->geometry(grid, font, &ctx->style, NULL, NULL, &bar, &rows);
    if (need_h)
        *need_h = bar;
    return rows < 1 ? 1 : rows;
}

// Snaps to the step when one is set, else clamps to [min, max]. Returns 1 only when the stored
// value changed.
int _event_slider_store(K_GUI_SLIDER_DATA *slider, double value)
{
    const double v = slider->step > 0 ? _kgui_snap(value, slider->min, slider->max, slider->step)
                                      : _kgui_clamp(value, slider->min, slider->max);
    /* A NaN on either side counts as a change, so a broken value is always replaced. */
    if (v == slider->value)
        return 0;
    slider->value = v;
    return 1;
}

void _event_publish_primary(K_GUI_CTX *ctx)
{
    const K_GUI_TEXTAREA_OPS *ops = _textarea_ops();
    if (ops && ops->publish_primary_selection)
        ops->publish_primary_selection(ctx);
}

void _event_end_capture(K_GUI_CTX *ctx)
{
    // The capture is cleared before the widget is looked up, so a widget that is gone still leaves
    // no capture behind.
    const int id = ctx->captured_widget;
    ctx->captured_widget = -1;
    K_GUI_WIDGET *w = id >= 0 ? k_gui_get_widget(ctx, id) : NULL;
    if (!w)
        return;
    w->state &= ~K_GUI_STATE_THUMB_DRAG;
    if (!w->data)
        return;
    switch (w->kind) {
    case K_GUI_KIND_LISTBOX:
        ((K_GUI_LISTBOX_DATA *)w->data)->hscroll_drag = 0;
        break;
    case K_GUI_KIND_SYNTAXVIEW:
        ((K_GUI_SYNTAXVIEW_DATA *)w->data)->hthumb_drag = 0;
        break;
    case K_GUI_KIND_DATAGRID: {
        K_GUI_DATAGRID_DATA *grid = (K_GUI_DATAGRID_DATA *)w->data;
        grid->hscroll_drag = 0;
        // A column resize that was under way ends here, and on_col_resize runs once for it.
        if (grid->resize_col >= 0) {
            grid->resize_col = -1;
            if (grid->on_col_resize)
                grid->on_col_resize(id, grid->user_data);
        }
        break;
    }
    default:
        break;
    }
}

/* ---- intake ---- */

namespace {

// Pointer motion is not listed; k_gui_process_event asks for a frame for it only when the hover
// look changes.
int _event_needs_frame(unsigned type)
{
    switch (type) {
    case ALLEGRO_EVENT_KEY_DOWN:
    case ALLEGRO_EVENT_KEY_CHAR:
    case ALLEGRO_EVENT_KEY_UP:
    case ALLEGRO_EVENT_MOUSE_BUTTON_DOWN:
    case ALLEGRO_EVENT_MOUSE_BUTTON_UP:
    case ALLEGRO_EVENT_MOUSE_WARPED:
    case ALLEGRO_EVENT_DISPLAY_EXPOSE:
    case ALLEGRO_EVENT_DISPLAY_RESIZE:
    case ALLEGRO_EVENT_DISPLAY_CLOSE:
    case ALLEGRO_EVENT_DISPLAY_SWITCH_IN:
    case ALLEGRO_EVENT_DISPLAY_SWITCH_OUT:
    case ALLEGRO_EVENT_DISPLAY_HALT_DRAWING:
    case ALLEGRO_EVENT_DISPLAY_RESUME_DRAWING:
        return 1;
    default:
        return 0;
    }
}

// Allegro needs the resize acknowledged before the display reports its new size. With
// K_GUI_DETACH_SCALE_WIDGETS, each widget is placed from its normalised values; for example,
// norm_x 0.25 at width 800 puts it at x 200.
void _detached_resize(K_GUI_WINDOW *win)
{
    ALLEGRO_DISPLAY *d = win->display;
    al_acknowledge_resize(d);
    const int w = al_get_display_width(d), h = al_get_display_height(d);
    if ((win->state & K_GUI_WSTATE_MINIMIZED) && (win->detach_flags & K_GUI_DETACH_FRAMELESS)) {
        /* A minimised frameless window is only its title bar high, whatever the display reports. */
        if (w > 0) {
            win->w = (float)w;
            win->native_w = (float)w;
        }
        return;
    }
    if (w <= 0 || h <= 0)
        return;
    if ((win->detach_flags & K_GUI_DETACH_SCALE_WIDGETS) && win->w > 0 && win->h > 0) {
        list_foreach(node, win->widgets)
        {
            K_GUI_WIDGET *wgt = (K_GUI_WIDGET *)node->ptr;
            wgt->x = wgt->norm_x * (float)w;
            wgt->y = wgt->norm_y * (float)h;
            wgt->w = wgt->norm_w * (float)w;
            wgt->h = wgt->norm_h * (float)h;
        }
    }
    win->w = (float)w;
    win->h = (float)h;
    win->native_w = (float)w;
    win->native_h = (float)h;
}

/* The four display events a detached window handles itself; 1 when the event was one of them. */
int _detached_display_event(K_GUI_CTX *ctx, K_GUI_WINDOW *win, unsigned type)
{
    switch (type) {
    case ALLEGRO_EVENT_DISPLAY_CLOSE: {
        // The id is kept because the callback may dock, close or remove the window, so win is
        // fetched again after it.
        const int id = win->id;
        if (win->on_close) {
            win->on_close(id, win->close_user);
            /* The callback may have docked the window again (its native display is gone then) or closed it. */
            win = k_gui_get_window(ctx, id);
            if (win && win->display && (win->state & K_GUI_WSTATE_OPEN))
                k_gui_close_window(ctx, id);
        } else {
            k_gui_close_window(ctx, id);
        }
        return 1;
    }
    case ALLEGRO_EVENT_DISPLAY_HALT_DRAWING:
        // The flag is set before the halt is acknowledged and cleared only after the resume is
        // acknowledged, so no frame is drawn to the display while it is halted.
        win->drawing_halted = 1;
        al_acknowledge_drawing_halt(win->display);
        return 1;
    case ALLEGRO_EVENT_DISPLAY_RESUME_DRAWING:
        al_acknowledge_drawing_resume(win->display);
        win->drawing_halted = 0;
        return 1;
    case ALLEGRO_EVENT_DISPLAY_RESIZE:
        _detached_resize(win);
        return 1;
    default:
        return 0;
    }
}

/* The display lost the input focus: the buttons count as up, and whatever a held button was doing ends. */
void _switch_out(K_GUI_CTX *ctx)
{
    ctx->button_down = 0;
    ctx->button_was_down = 0;
    list_foreach(node, ctx->windows)
    {
        K_GUI_WINDOW *win = (K_GUI_WINDOW *)node->ptr;
        // Only windows on the display that switched out are reset.
        if (!_window_on_draw_display(ctx, win))
            continue;
        win->state &= ~K_GUI_WSTATE_SWITCH_OUT_MASK;
        win->ndrag_active = 0;
        win->tb_pressed = 0;
        win->tb_hover = 0;
    }
    ctx->canvas_vthumb_drag = 0;
    ctx->canvas_hthumb_drag = 0;
    /* The release of the button that was held never comes: end the capture and the presses now, or the next
     * press would move the old thumb or divider and a later release would click a stale button. */
    _event_end_capture(ctx);
    _event_cancel_presses(ctx);
}

int _process(K_GUI_CTX *ctx, const ALLEGRO_EVENT *event)
{
    K_GUI_EVENT_STATE st = {};
    st.event = event;
    st.type = event->type;
    st.hit_widget = -1;
    ctx->double_clicked_widget = -1;

    // event_display is set only for a detached window's display, so main-display events keep the
    // virtual-resolution mapping in _event_map_point.
    ALLEGRO_DISPLAY *display = _event_display(event);
    ctx->event_display = NULL;
    int detached_id = -1;
    if (display && display != ctx->display) {
        list_foreach(node, ctx->windows)
        {
            const K_GUI_WINDOW *win = (const K_GUI_WINDOW *)node->ptr;
            if (win->display == display) {
                ctx->event_display = display;
                detached_id = win->id;
                break;
            }
        }
    }
    if (display)
        ctx->active_display = display;

    _update_modifiers(ctx, event);
    if (_event_needs_frame(st.type))
        _kgui_need_frame(ctx);

    // A display event the detached window handles ends processing there, and the event display is
    // cleared at once.
    if (detached_id >= 0) {
        K_GUI_WINDOW *win = k_gui_get_window(ctx, detached_id);
        if (win && _detached_display_event(ctx, win, st.type)) {
            ctx->event_display = NULL;
            return 1;
        }
    }
    if (st.type == ALLEGRO_EVENT_DISPLAY_SWITCH_OUT) {
        _switch_out(ctx);
        return 0;
    }

    const int pointer = st.type == ALLEGRO_EVENT_MOUSE_AXES || st.type == ALLEGRO_EVENT_MOUSE_BUTTON_DOWN ||
                        st.type == ALLEGRO_EVENT_MOUSE_BUTTON_UP;
    if (st.type == ALLEGRO_EVENT_MOUSE_AXES)
        _event_pointer_motion(ctx, &st);
    if (st.type == ALLEGRO_EVENT_MOUSE_BUTTON_DOWN || st.type == ALLEGRO_EVENT_MOUSE_BUTTON_UP)
        _event_buttons(ctx, &st);
    // A captured drag takes the event before popups, windows and widgets are hit-tested.
    if (_event_captured_drag(ctx, &st))
        return 1;

    // The point is mapped from the stored pointer position, after the motion and button stages
    // have run for this event.
    _event_map_point(ctx, (float)ctx->mouse_x, (float)ctx->mouse_y, &st.vx, &st.vy, &st.cx, &st.cy);
    if (ctx->virtual_w > 0 && ctx->virtual_h > 0) {
        st.view_w = ctx->virtual_w;
        st.view_h = ctx->virtual_h;
    } else {
        st.view_w = ctx->display_w;
        st.view_h = ctx->display_h;
    }

    // Popups see the event first, so a click on one never reaches the window beneath it.
    if (_event_popups(ctx, &st))
        return 1;
    if (pointer) {
        if (_event_windows(ctx, &st))
            return 1;
        if (ctx->button_down && st.type == ALLEGRO_EVENT_MOUSE_AXES)
            _event_widget_drag(ctx, &st);
        if (st.left_release)
            _event_widget_click(ctx, &st);
    }
    _event_keys(ctx, &st);
    if (st.type == ALLEGRO_EVENT_MOUSE_AXES && event->mouse.dz != 0 && _event_wheel(ctx, &st))
        return 1;
    if (st.type == ALLEGRO_EVENT_MOUSE_BUTTON_DOWN && event->mouse.button == 1)
        _event_double_click(ctx, &st);
    return st.consumed;
}

} // namespace

int k_gui_process_event(K_GUI_CTX *ctx, const ALLEGRO_EVENT *event)
{
    k_assert(ctx, return 0);
    k_assert(event, return 0);
    /* Pointer motion asks for a frame only when what lies under the pointer lights up or goes out. */
    const int motion = event->type == ALLEGRO_EVENT_MOUSE_AXES;
    // The hover look is compared before and after processing, so plain pointer motion redraws only
    // when something lights up or goes out.
    K_GUI_HOVER_LOOK before, after;
    if (motion)
        _event_hover_look(ctx, &before);
    const int result = _process(ctx, event);
    if (motion) {
        _event_hover_look(ctx, &after);
        if (!_event_hover_look_same(&before, &after))
            _kgui_need_frame(ctx);
    }
    /* The display handled is valid for one call only; between calls every query sees the main display. */
    ctx->event_display = NULL;
    return result;
}

// Walks the window list from its end, in virtual coordinates without canvas scroll. Detached
// windows are skipped because they are not on the main display. A minimised window covers only its
// title bar.
int k_gui_wants_mouse(K_GUI_CTX *ctx)
{
    k_assert(ctx, return 0);
    float x = (float)ctx->mouse_x, y = (float)ctx->mouse_y;
    if (ctx->virtual_w > 0 && ctx->virtual_h > 0 && ctx->virtual_scale > 0) {
        x = (x - ctx->virtual_offset_x) / ctx->virtual_scale;
        y = (y - ctx->virtual_offset_y) / ctx->virtual_scale;
    }
    for (LIST_NODE *node = ctx->windows ? ctx->windows->end : NULL; node; node = node->prev) {
        const K_GUI_WINDOW *win = (const K_GUI_WINDOW *)node->ptr;
        if (!(win->state & K_GUI_WSTATE_OPEN) || win->display)
            continue;
        const float h = (win->state & K_GUI_WSTATE_MINIMIZED) ? _window_titlebar_h(win) : win->h;
        if (_point_in_rect(x, y, win->x, win->y, win->w, h))
            return 1;
    }
    return 0;
}
