/* The widget half of the pointer pass: the widget under the pointer in the owner window, its hover marks, and on
 * a press its pressed mark and the focus; then, over every window of the display, pressed widgets following a
 * held button and hearing the release. What a press, a drag or a release does to a widget is its kind's rule,
 * reached through the kind's entry (K_GUI_KIND_POINTER). */
#include "k_gui_event_stages.h"

namespace {

/* The kind's pointer rules; none for a kind that is not built. */
const K_GUI_KIND_POINTER *_pointer_rules(const K_GUI_WIDGET *w)
{
    const K_GUI_KIND_ENTRY *e = _kind_entry(w->kind);
    return e ? &e->pointer : NULL;
}

int _takes_focus_by_press(const K_GUI_WIDGET *w)
{
    switch (w->kind) {
    case K_GUI_KIND_SLIDER:
    case K_GUI_KIND_TEXTAREA:
    case K_GUI_KIND_CHECKBOX:
    case K_GUI_KIND_SCROLLBAR:
    case K_GUI_KIND_LISTBOX:
    case K_GUI_KIND_RADIOLIST:
    case K_GUI_KIND_COMBOBOX:
    case K_GUI_KIND_DROPMENU:
    case K_GUI_KIND_DATAGRID:
    case K_GUI_KIND_MARKDOWNVIEW:
        return 1;
    case K_GUI_KIND_HEXVIEW:
        return w->data && ((const K_GUI_HEXVIEW_DATA *)w->data)->editable;
    default:
        return 0;
    }
}

K_GUI_WIDGET *_widget_hit(K_GUI_CTX *ctx, const K_GUI_WINDOW *win, float cx, float cy)
{
    float ox = 0, oy = 0;
    _event_client_origin(win, &ox, &oy);
    const K_GUI_SPLITPANE_OPS *split = _splitpane_ops();
    for (LIST_NODE *node = win->widgets ? win->widgets->end : NULL; node; node = node->prev) {
        K_GUI_WIDGET *w = (K_GUI_WIDGET *)node->ptr;
        if (!w->visible || !w->enabled || !_point_in_rect(cx, cy, ox + w->x, oy + w->y, w->w, w->h))
            continue;
        /* Only its divider band belongs to a split pane; the rest of it shows the widgets behind. */
        if (w->kind == K_GUI_KIND_SPLITPANE &&
            !(split && split->hit && split->hit(w, cx, cy, ox + w->x, oy + w->y)))
            continue;
        return w;
    }
    (void)ctx;
    return NULL;
}

/* A pressed widget noted before any callback of a pass runs, with the window that held it. */
struct Pressed {
    int window_id;
    int widget_id;
};

std::vector<Pressed> _pressed_widgets(K_GUI_CTX *ctx, int open_only)
{
    std::vector<Pressed> pressed;
    for (int wid : _event_window_ids(ctx, open_only)) {
        const K_GUI_WINDOW *win = k_gui_get_window(ctx, wid);
        list_foreach(node, win->widgets)
        {
            const K_GUI_WIDGET *w = (const K_GUI_WIDGET *)node->ptr;
            if (w->state & K_GUI_STATE_ACTIVE)
                pressed.push_back({wid, w->id});
        }
    }
    return pressed;
}

int _window_holds_widget(const K_GUI_WINDOW *win, int id)
{
    list_foreach(node, win->widgets)
    {
        if (((const K_GUI_WIDGET *)node->ptr)->id == id)
            return 1;
    }
    return 0;
}

} // namespace

/* ---- one text selection at a time ---- */

void _release_label_selection(K_GUI_CTX *ctx)
{
    K_GUI_WIDGET *l = k_gui_get_widget(ctx, ctx->label_selection_owner);
    if (l && l->kind == K_GUI_KIND_LABEL && l->data) {
        K_GUI_LABEL_DATA *label = (K_GUI_LABEL_DATA *)l->data;
        label->sel_start = -1;
        label->sel_end = -1;
        label->selecting = 0;
    }
    ctx->label_selection_owner = -1;
}

void _release_syntax_selection(K_GUI_CTX *ctx)
{
    const K_GUI_SYNTAXVIEW_OPS *ops = _syntaxview_ops();
    if (ops && ops->release_selection) {
        ops->release_selection(ctx);
        return;
    }
    K_GUI_WIDGET *v = k_gui_get_widget(ctx, ctx->syntax_selection_owner);
    if (v && v->kind == K_GUI_KIND_SYNTAXVIEW && v->data) {
        K_GUI_SYNTAXVIEW_DATA *view = (K_GUI_SYNTAXVIEW_DATA *)v->data;
        view->sel_start = -1;
        view->sel_end = -1;
        view->selecting = 0;
    }
    ctx->syntax_selection_owner = -1;
}


/* ---- the widget half of the window pass ---- */

void _event_widget_pass(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st, int window_id)
{
    st->hit_widget = -1;
    st->hit_takes_press = 0;
    K_GUI_WINDOW *win = k_gui_get_window(ctx, window_id);
    if (!win)
        return;
    K_GUI_WIDGET *w = _widget_hit(ctx, win, st->cx, st->cy);
    if (!w)
        return;
    const int id = w->id;
    st->hit_widget = id;
    w->state |= K_GUI_STATE_HOVER;
    const K_GUI_KIND_POINTER *rules = _pointer_rules(w);
    K_GUI_POINTER_AT at = _event_pointer_at(ctx, win, w, st->cx, st->cy);

    if (rules && rules->mouse) {
        int result = 0;
        if (st->left_press || st->right_press)
            result = rules->mouse(ctx, w, K_GUI_CUSTOM_PRESS, st->left_press ? 1 : 2, st->cx - at.sx, st->cy - at.sy,
                                  0);
        else if (st->type == ALLEGRO_EVENT_MOUSE_AXES && !ctx->button_down &&
                 (st->event->mouse.dx != 0 || st->event->mouse.dy != 0))
            rules->mouse(ctx, w, K_GUI_CUSTOM_MOVE, 0, st->cx - at.sx, st->cy - at.sy, 0);
        if (result)
            st->consumed = 1;
        /* The callback may have moved, raised or closed the window. */
        win = k_gui_get_window(ctx, window_id);
        w = k_gui_get_widget(ctx, id);
        if (!win || !w || !(win->state & K_GUI_WSTATE_OPEN))
            return;
        at = _event_pointer_at(ctx, win, w, st->cx, st->cy);
    }
    if (id != ctx->captured_widget) {
        w->vscroll.hover = _scrollbar_rect_hit(&w->vscroll, st->cx, st->cy);
        w->hscroll.hover = _scrollbar_rect_hit(&w->hscroll, st->cx, st->cy);
    }
    if (rules && rules->hover)
        rules->hover(w, &at);

    if (st->left_press) {
        w->state |= K_GUI_STATE_ACTIVE;
        if (_takes_focus_by_press(w)) {
            w->state |= K_GUI_STATE_FOCUSED;
            ctx->focused_widget = id;
        }
        if (w->data && rules && rules->press)
            rules->press(&at);
        w = k_gui_get_widget(ctx, id);
    } else if (st->right_press && w->data && rules && rules->right_press) {
        rules->right_press(&at);
        w = k_gui_get_widget(ctx, id);
    }
    st->hit_takes_press = _widget_takes_press(w);
}

/* ---- pressed widgets follow the held button ---- */

void _event_widget_drag(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st)
{
    for (const Pressed &p : _pressed_widgets(ctx, 1)) {
        K_GUI_WINDOW *win = k_gui_get_window(ctx, p.window_id);
        K_GUI_WIDGET *w = k_gui_get_widget(ctx, p.widget_id);
        if (!win || !w || !w->data || !(win->state & K_GUI_WSTATE_OPEN) || !(w->state & K_GUI_STATE_ACTIVE) ||
            !_window_holds_widget(win, w->id))
            continue;
        const K_GUI_KIND_POINTER *rules = _pointer_rules(w);
        if (rules && rules->drag) {
            const K_GUI_POINTER_AT at = _event_pointer_at(ctx, win, w, st->cx, st->cy);
            rules->drag(&at);
        }
    }
}

/* ---- the release ---- */

void _event_widget_click(K_GUI_CTX *ctx, K_GUI_EVENT_STATE *st)
{
    /* The first widget of each kind that clicked, and what its callback needs. */
    int clicked[K_GUI_KIND_COUNT + 1];
    void *taken[K_GUI_KIND_COUNT + 1] = {};
    for (int &id : clicked)
        id = -1;
    /* Only a press that could have selected text publishes the selection: a click elsewhere must not take the
     * primary selection back from the program that holds it now. */
    int selecting = 0;
    for (const Pressed &p : _pressed_widgets(ctx, 0)) {
        K_GUI_WINDOW *win = k_gui_get_window(ctx, p.window_id);
        K_GUI_WIDGET *w = k_gui_get_widget(ctx, p.widget_id);
        if (!win || !w || !(w->state & K_GUI_STATE_ACTIVE))
            continue;
        const K_GUI_KIND_POINTER *rules = _pointer_rules(w);
        if (rules && rules->release) {
            const K_GUI_POINTER_AT at = _event_pointer_at(ctx, win, w, st->cx, st->cy);
            /* Only a widget the user can see takes a click: a window closed or minimised, or a widget hidden or
             * disabled, while the button was held gets none. */
            const int shown = (win->state & K_GUI_WSTATE_OPEN) && !(win->state & K_GUI_WSTATE_MINIMIZED) &&
                              w->visible && w->enabled;
            const int inside = shown && _point_in_rect(st->cx, st->cy, at.sx, at.sy, w->w, w->h);
            const int kind = w->kind;
            void *click = NULL;
            const int result = rules->release(&at, inside, clicked[kind] < 0 ? &click : NULL);
            if (result & K_GUI_RELEASE_SELECTION)
                selecting = 1;
            if ((result & K_GUI_RELEASE_CLICK) && clicked[kind] < 0) {
                clicked[kind] = p.widget_id;
                taken[kind] = click;
            }
            w = k_gui_get_widget(ctx, p.widget_id);
        }
        if (w)
            w->state &= ~K_GUI_STATE_ACTIVE;
    }
    /* The callbacks run after the pass, so none of them can change what the pass still had to visit. */
    for (int kind = 1; kind <= K_GUI_KIND_COUNT; kind++) {
        if (clicked[kind] < 0)
            continue;
        const K_GUI_KIND_ENTRY *e = _kind_entry(kind);
        if (e && e->pointer.click)
            e->pointer.click(ctx, clicked[kind], taken[kind]);
    }
    if (selecting)
        _event_publish_primary(ctx);
}

void _event_cancel_presses(K_GUI_CTX *ctx)
{
    std::vector<Pressed> pressed;
    list_foreach(wnode, ctx->windows)
    {
        K_GUI_WINDOW *win = (K_GUI_WINDOW *)wnode->ptr;
        list_foreach(node, win->widgets)
        {
            K_GUI_WIDGET *w = (K_GUI_WIDGET *)node->ptr;
            if (!w->data)
                continue;
            const K_GUI_KIND_POINTER *rules = _pointer_rules(w);
            if (rules && rules->cancel)
                rules->cancel(w);
            if (w->state & K_GUI_STATE_ACTIVE)
                pressed.push_back({win->id, w->id});
        }
    }
    float cx = 0, cy = 0;
    _event_map_point(ctx, (float)ctx->mouse_x, (float)ctx->mouse_y, NULL, NULL, &cx, &cy);
    for (const Pressed &p : pressed) {
        K_GUI_WIDGET *w = k_gui_get_widget(ctx, p.widget_id);
        if (!w)
            continue;
        w->state &= ~K_GUI_STATE_ACTIVE;
        K_GUI_WINDOW *win = k_gui_get_window(ctx, p.window_id);
        const K_GUI_KIND_POINTER *rules = _pointer_rules(w);
        if (win && rules && rules->release) {
            /* The press ends where the pointer was last seen, with no click. */
            const K_GUI_POINTER_AT at = _event_pointer_at(ctx, win, w, cx, cy);
            rules->release(&at, 0, NULL);
        }
    }
}

int _widget_mouse_event(K_GUI_CTX *ctx, K_GUI_WIDGET *widget, int type, int button, float x, float y, int wheel)
{
    if (!ctx || !widget)
        return 0;
    const K_GUI_KIND_POINTER *rules = _pointer_rules(widget);
    return rules && rules->mouse ? rules->mouse(ctx, widget, type, button, x, y, wheel) : 0;
}
