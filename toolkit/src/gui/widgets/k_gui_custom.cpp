/* The custom widget: drawn and handled by the caller's callbacks. The event dispatcher sends it mouse events;
 * the widget release calls its destroy callback. */
#include "k_gui_internal.h"

namespace {

// Returns the custom widget record of id, or null when id names no custom widget.
K_GUI_CUSTOM_DATA *_custom_data(K_GUI_CTX *ctx, int id)
{
    return _kind_record<K_GUI_CUSTOM_DATA>(ctx, id, K_GUI_KIND_CUSTOM);
}

// The draw callback gets the widget's absolute top-left and its own font, else the drawing font.
// Style and label_limit go unused.
void _draw_custom(K_GUI_WIDGET *widget, float ox, float oy, ALLEGRO_FONT *font, float label_limit,
                  const K_GUI_STYLE *style)
{
    (void)label_limit;
    (void)style;
    const K_GUI_CUSTOM_DATA *c = (const K_GUI_CUSTOM_DATA *)widget->data;
    if (c && c->on_draw)
        c->on_draw(widget, ox + widget->x, oy + widget->y, widget->font ? widget->font : font, c->user_data);
}

} // namespace

/* ---- the pointer: custom widgets hear it themselves ---- */

namespace {

// Builds one event with coordinates relative to the widget's top-left and the modifier keys held
// now. Returns the callback's answer, or 0 when there is no mouse callback or the widget is not a
// custom one with data.
int _custom_mouse(K_GUI_CTX *ctx, K_GUI_WIDGET *widget, int type, int button, float x, float y, int wheel)
{
    if (!ctx || !widget || widget->kind != K_GUI_KIND_CUSTOM || !widget->data)
        return 0;
    const K_GUI_CUSTOM_DATA *custom = (const K_GUI_CUSTOM_DATA *)widget->data;
    if (!custom->on_mouse)
        return 0;
    K_GUI_CUSTOM_EVENT event;
    event.type = type;
    event.button = button;
    event.x = x;
    event.y = y;
    event.wheel = wheel;
    event.modifiers = _modifiers_to_keymod(ctx);
    return custom->on_mouse(widget->id, &event, custom->mouse_user_data);
}

void _custom_drag(const K_GUI_POINTER_AT *at)
{
    // Drag and release always report button 1.
    _custom_mouse(at->ctx, at->w, K_GUI_CUSTOM_DRAG, 1, at->cx - at->sx, at->cy - at->sy, 0);
}

int _custom_release(const K_GUI_POINTER_AT *at, int inside, void **click)
{
    (void)inside;
    (void)click;
    _custom_mouse(at->ctx, at->w, K_GUI_CUSTOM_RELEASE, 1, at->cx - at->sx, at->cy - at->sy, 0);
    // The callback's answer is dropped: a release never requests a click pass.
    return 0;
}

/* The widget's own callback says whether it took the wheel. */
int _custom_wheel(const K_GUI_POINTER_AT *at, int d, int dw)
{
    (void)dw;
    // A zero step never reaches the callback. A non-zero one is sent with button 0 and the step in
    // the wheel field.
    return d != 0 && _custom_mouse(at->ctx, at->w, K_GUI_CUSTOM_WHEEL, 0, at->cx - at->sx, at->cy - at->sy, d);
}

} // namespace

const K_GUI_KIND_ENTRY _k_gui_kind_custom = {
    .kind = K_GUI_KIND_CUSTOM,
    .name = "custom",
    .draw = _draw_custom,
    .pointer =
        {
            .drag = _custom_drag,
            .release = _custom_release,
            .wheel = _custom_wheel,
            .mouse = _custom_mouse,
        },
};

int k_gui_add_custom(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h, K_GUI_CUSTOM_DRAW_CB on_draw,
                     void *user_data)
{
    k_assert(ctx, return -1);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, window_id);
    k_assert(win, return -1);
    K_GUI_WIDGET *wgt = _new_widget(ctx, K_GUI_KIND_CUSTOM, x, y, w, h);
    k_assert(wgt, return -1);
    K_GUI_CUSTOM_DATA *data = NULL;
    Malloc(data, K_GUI_CUSTOM_DATA, 1);
    k_assert(data, _free_widget(wgt); return -1);
    // The mouse callback and its own user data are separate, set later through
    // k_gui_custom_set_mouse.
    data->on_draw = on_draw;
    data->user_data = user_data;
    return _widget_attach(ctx, win, wgt, data);
}

void k_gui_custom_set_mouse(K_GUI_CTX *ctx, int id, K_GUI_CUSTOM_MOUSE_CB on_mouse, void *user_data)
{
    k_assert(ctx, return);
    K_GUI_CUSTOM_DATA *c = _custom_data(ctx, id);
    if (!c)
        return;
    c->on_mouse = on_mouse;
    c->mouse_user_data = user_data;
}

void k_gui_custom_set_destroy(K_GUI_CTX *ctx, int id, K_GUI_DESTROY_CB on_destroy)
{
    k_assert(ctx, return);
    K_GUI_CUSTOM_DATA *c = _custom_data(ctx, id);
    // Replaces any earlier destroy callback. An id that names no custom widget is ignored.
    if (c)
        c->on_destroy = on_destroy;
}
