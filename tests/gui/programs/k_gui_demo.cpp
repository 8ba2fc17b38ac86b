/* A small toolkit program for the display tests: a display with two windows of buttons (one of them a pop-up),
 * a tooltip, a toggle and shortcuts. It tells what happens on standard output, one line per event, so a test
 * can drive it with real input and check the answers:
 *   window <title> <x> <y> <w> <h>      the windows, at start
 *   button <label> <x> <y> <w> <h>      every button's rectangle on the display, at start
 *   ready                               the first frame is on the screen
 *   click <label>                       a button's click callback ran
 *   toggled <label> <0|1>               a toggle button's state after its click
 *   focus <label|none>                  the keyboard focus moved
 *   top <title|none>                    the topmost open window changed
 *   tooltip <text>                      a tooltip is on the screen
 *   shot <path>                         F12 saved the frame as a PNG
 * Usage: k_gui_demo [screenshot-folder] [font-file]
 *
 * Until the toolkit's event dispatcher exists, this program turns events into the toolkit's own operations
 * itself: pointer motion feeds the tooltip candidate and the hover bit, a left press raises the window under
 * the pointer and arms the button there, the release clicks it; Tab goes through _tab_traverse, Enter, Space
 * and the arrows on a focused button through _button_activate and _button_nav_target, and key-down events
 * through the button shortcuts. */
#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_image.h>
#include <allegro5/allegro_primitives.h>
#include <allegro5/allegro_ttf.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "demo_host.h"
#include "k_gui_internal.h"

// Under the sanitizers: the GL driver keeps what creating a display allocated until the process ends, in a
// module it has unloaded by then, so those blocks cannot be told apart from others (and full allocation stacks
// slow the start past the display test's patience). The toolkit's own leaks are checked by the GUI tests.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

namespace {

using demo::report;

constexpr int DISPLAY_W = 800;
constexpr int DISPLAY_H = 600;

K_GUI_CTX *ctx = NULL;
int tools_window = -1;

const char *label_of(int id)
{
    const char *label = k_gui_button_get_label(ctx, id);
    return label ? label : "none";
}

void on_click(int id, void *)
{
    report("click %s", label_of(id));
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    if (w && w->data && ((K_GUI_BUTTON_DATA *)w->data)->toggle)
        report("toggled %s %d", label_of(id), k_gui_button_is_toggled(ctx, id));
}

void on_close_tools(int id, void *user)
{
    on_click(id, user);
    k_gui_close_window(ctx, tools_window);
}

void on_open_tools(int id, void *user)
{
    on_click(id, user);
    k_gui_open_window(ctx, tools_window);
    k_gui_focus_window(ctx, tools_window);
}

/* The button of an open window under a display point, from the front; NULL when none. */
K_GUI_WIDGET *button_at(float x, float y)
{
    K_GUI_WINDOW *win = _window_at(ctx, x, y);
    if (!win || (win->state & K_GUI_WSTATE_MINIMIZED))
        return NULL;
    const float ox = win->x - win->scroll_x, oy = win->y + _window_titlebar_h(win) - win->scroll_y;
    K_GUI_WIDGET *found = NULL;
    list_foreach(node, win->widgets)
    {
        K_GUI_WIDGET *w = (K_GUI_WIDGET *)node->ptr;
        if (w->kind == K_GUI_KIND_BUTTON && w->visible && w->enabled &&
            _point_in_rect(x, y, ox + w->x, oy + w->y, w->w, w->h))
            found = w;
    }
    return found;
}

void pointer_moved(int x, int y)
{
    ctx->mouse_x = x;
    ctx->mouse_y = y;
    const int candidate = _tooltip_widget_at(ctx, (float)x, (float)y);
    const int dx = x - ctx->tooltip_anchor_x, dy = y - ctx->tooltip_anchor_y;
    if (candidate != ctx->tooltip_widget || dx * dx + dy * dy > 4) {
        ctx->tooltip_widget = candidate;
        ctx->tooltip_since = k_gui_clock_now();
        ctx->tooltip_anchor_x = x;
        ctx->tooltip_anchor_y = y;
    }
    K_GUI_WIDGET *hovered = button_at((float)x, (float)y);
    list_foreach(wnode, ctx->windows)
    {
        list_foreach(node, ((K_GUI_WINDOW *)wnode->ptr)->widgets)
        {
            K_GUI_WIDGET *w = (K_GUI_WIDGET *)node->ptr;
            if (w == hovered)
                w->state |= K_GUI_STATE_HOVER;
            else
                w->state &= ~K_GUI_STATE_HOVER;
        }
    }
}

int pressed_button = -1;

void pointer_pressed(int x, int y)
{
    K_GUI_WINDOW *win = _window_at(ctx, (float)x, (float)y);
    if (win)
        k_gui_raise_window(ctx, win->id);
    K_GUI_WIDGET *b = button_at((float)x, (float)y);
    pressed_button = b ? b->id : -1;
    if (b)
        b->state |= K_GUI_STATE_ACTIVE;
}

void pointer_released(int x, int y)
{
    K_GUI_WIDGET *b = k_gui_get_widget(ctx, pressed_button);
    pressed_button = -1;
    if (!b)
        return;
    b->state &= ~K_GUI_STATE_ACTIVE;
    float bx, by, bw, bh;
    if (!k_gui_widget_screen_rect(ctx, b->id, &bx, &by, &bw, &bh) || !_point_in_rect(x, y, bx, by, bw, bh))
        return;
    K_GUI_BUTTON_DATA *data = (K_GUI_BUTTON_DATA *)b->data;
    if (data->toggle)
        data->toggled = !data->toggled;
    if (data->on_click)
        data->on_click(b->id, data->user_data);
}

void key_char(const ALLEGRO_KEYBOARD_EVENT &key)
{
    if (key.keycode == ALLEGRO_KEY_TAB) {
        _tab_traverse(ctx, (int)key.modifiers);
        return;
    }
    K_GUI_WIDGET *focus = ctx->focused_widget >= 0 ? k_gui_get_widget(ctx, ctx->focused_widget) : NULL;
    if (!focus || focus->kind != K_GUI_KIND_BUTTON || !_button_takes_key(key.keycode))
        return;
    switch (key.keycode) {
    case ALLEGRO_KEY_ENTER:
    case ALLEGRO_KEY_PAD_ENTER:
    case ALLEGRO_KEY_SPACE:
        if (!key.repeat)
            _button_activate(ctx, focus);
        break;
    default: {
        const int forward = key.keycode == ALLEGRO_KEY_RIGHT || key.keycode == ALLEGRO_KEY_DOWN;
        const int next = _button_nav_target(ctx, focus, forward);
        if (next >= 0)
            k_gui_set_focus(ctx, next);
        break;
    }
    }
}

void report_layout(void)
{
    list_foreach(wnode, ctx->windows)
    {
        const K_GUI_WINDOW *win = (const K_GUI_WINDOW *)wnode->ptr;
        report("window %s %.0f %.0f %.0f %.0f", win->title, win->x, win->y, win->w, win->h);
        list_foreach(node, win->widgets)
        {
            const K_GUI_WIDGET *w = (const K_GUI_WIDGET *)node->ptr;
            float x, y, bw, bh;
            if (w->kind == K_GUI_KIND_BUTTON && k_gui_widget_screen_rect(ctx, w->id, &x, &y, &bw, &bh))
                report("button %s %.0f %.0f %.0f %.0f", label_of(w->id), x, y, bw, bh);
        }
    }
}

void build(void)
{
    const int request = k_gui_add_window(ctx, "Request", 40, 40, 380, 230);
    k_gui_window_set_flags(ctx, request, K_GUI_WINDOW_CLOSE_BUTTON);
    const int send = k_gui_add_button(ctx, request, "Send", 20, 20, 100, 32, K_GUI_SHAPE_ROUNDED, on_click, NULL);
    k_gui_widget_set_tooltip(ctx, send, "Send the request");
    k_gui_add_button(ctx, request, "Cancel", 140, 20, 100, 32, K_GUI_SHAPE_SQUARE, on_click, NULL);
    k_gui_add_toggle_button(ctx, request, "Follow", 260, 20, 100, 32, K_GUI_SHAPE_ROUNDED, 0, on_click, NULL);
    const int save = k_gui_add_button(ctx, request, "Save", 20, 80, 100, 32, K_GUI_SHAPE_SQUARE, on_click, NULL);
    k_gui_button_set_shortcut(ctx, save, ALLEGRO_KEY_S, ALLEGRO_KEYMOD_CTRL);
    k_gui_widget_set_tooltip(ctx, save, "Save (Ctrl+S)");
    const int tools = k_gui_add_button(ctx, request, "Tools", 140, 80, 100, 32, K_GUI_SHAPE_SQUARE, on_open_tools,
                                       NULL);
    k_gui_button_set_glyph(ctx, k_gui_add_button(ctx, request, "Add", 260, 80, 32, 32, 0, on_click, NULL),
                           K_GUI_GLYPH_PLUS);
    (void)tools;

    tools_window = k_gui_add_window(ctx, "Tools", 300, 200, 320, 180);
    k_gui_window_set_flags(ctx, tools_window, K_GUI_WINDOW_CLOSE_BUTTON);
    k_gui_window_set_zorder(ctx, tools_window, K_GUI_ZORDER_POPUP, 0);
    const int open = k_gui_add_button(ctx, tools_window, "Open", 20, 20, 120, 32, K_GUI_SHAPE_ROUNDED, on_click,
                                      NULL);
    k_gui_button_set_shortcut(ctx, open, ALLEGRO_KEY_O, 0);
    k_gui_add_button(ctx, tools_window, "Close", 160, 20, 120, 32, K_GUI_SHAPE_SQUARE, on_close_tools, NULL);
    k_gui_add_toggle_button(ctx, tools_window, "Pinned", 20, 80, 260, 32, K_GUI_SHAPE_SQUARE, 1, on_click, NULL);
}

} // namespace

int main(int argc, char **argv)
{
    const std::string shot_dir = argc > 1 ? argv[1] : ".";
    demo::Host host;
    if (!demo::start(host, "k_gui_demo", "Kavrel demo", DISPLAY_W, DISPLAY_H, argc > 2 ? argv[2] : NULL))
        return 1;
    ctx = host.ctx;
    build();

    ALLEGRO_EVENT_QUEUE *queue = host.queue;
    draw_frame(host, NULL);
    report_layout();
    report("ready");
    al_start_timer(host.timer);

    int last_focus = -1, last_top = k_gui_get_topmost_open_window(ctx), shown_tooltip = -1, shots = 0;
    bool tick_arrived = false, running = true;
    std::string pending_shot;
    while (running && !demo::stop_requested) {
        ALLEGRO_EVENT ev;
        if (!al_wait_for_event_timed(queue, &ev, 0.1f))
            continue;
        switch (ev.type) {
        case ALLEGRO_EVENT_DISPLAY_CLOSE:
            running = false;
            break;
        case ALLEGRO_EVENT_MOUSE_AXES:
            pointer_moved(ev.mouse.x, ev.mouse.y);
            break;
        case ALLEGRO_EVENT_MOUSE_BUTTON_DOWN:
            if (ev.mouse.button == 1)
                pointer_pressed(ev.mouse.x, ev.mouse.y);
            break;
        case ALLEGRO_EVENT_MOUSE_BUTTON_UP:
            if (ev.mouse.button == 1)
                pointer_released(ev.mouse.x, ev.mouse.y);
            break;
        case ALLEGRO_EVENT_KEY_CHAR:
            key_char(ev.keyboard);
            break;
        case ALLEGRO_EVENT_KEY_DOWN:
            if (ev.keyboard.keycode == ALLEGRO_KEY_F12)
                pending_shot = shot_dir + "/k_gui_demo_" + std::to_string(++shots) + ".png";
            else
                _button_shortcut_key(ctx, ev.keyboard.keycode, (int)ev.keyboard.modifiers);
            break;
        case ALLEGRO_EVENT_TIMER:
            tick_arrived = true;
            break;
        default:
            break;
        }
        if (ctx->focused_widget != last_focus) {
            last_focus = ctx->focused_widget;
            report("focus %s", label_of(last_focus));
        }
        const int top = k_gui_get_topmost_open_window(ctx);
        if (top != last_top) {
            last_top = top;
            K_GUI_WINDOW *win = k_gui_get_window(ctx, top);
            report("top %s", win ? win->title : "none");
        }
        if (tick_arrived && al_is_event_queue_empty(queue)) {
            tick_arrived = false;
            const int phase = _tooltip_phase(ctx);
            draw_frame(host, pending_shot.empty() ? NULL : pending_shot.c_str());
            pending_shot.clear();
            if (phase == 2 && shown_tooltip != ctx->tooltip_widget) {
                shown_tooltip = ctx->tooltip_widget;
                K_GUI_WIDGET *w = k_gui_get_widget(ctx, shown_tooltip);
                report("tooltip %s", w && w->tooltip ? w->tooltip : "");
            } else if (phase != 2) {
                shown_tooltip = -1;
            }
        }
    }
    demo::finish(host);
    return 0;
}
