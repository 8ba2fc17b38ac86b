/* A small toolkit program for the text area's display tests: one window with a single-line field, a masked
 * field and a multi-line area, every event going through k_gui_process_event as in the application. It tells
 * what happens on standard output, one line per event, texts as hexadecimal bytes so that any byte survives
 * (a text over 4 KB as its length and hash, vt::reported_text):
 *   area <name> <x> <y> <w> <h>     each text area's rectangle on the display, at start
 *   ready                           the first frame is on the screen
 *   text <name> <hex>               a text area's change callback ran with this text
 *   refused <name> <max> <wanted>   a text area refused an insert that would have passed its maximum
 *   state <name> <caret> <a> <b>    F11: the caret and selection ends of the focused text area
 *   clipboard <hex>                 F10: what the toolkit's clipboard reads now
 *   shot <path>                     F12 saved the frame as a PNG
 * Usage: k_gui_textarea_demo [screenshot-folder] [font-file] */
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

#include "big_text.h"
#include "demo_host.h"
#include "k_clipboard.h"
#include "k_gui_internal.h"

// The GL driver keeps what creating an X display allocated until the process ends, in modules already unloaded
// by then, so no suppression can name them; the toolkit's own leaks are checked by the headless tests.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

namespace {

using demo::report;

constexpr int DISPLAY_W = 640;
constexpr int DISPLAY_H = 400;
/* The multi-line area takes a pasted document of megabytes; the single-line field keeps the default limit. */
constexpr size_t NOTES_MAX = 16u << 20;

K_GUI_CTX *ctx = NULL;
int field = -1, secret = -1, notes = -1;

const char *name_of(int id)
{
    return id == field ? "field" : id == secret ? "secret" : id == notes ? "notes" : "none";
}

void on_refused(int id, size_t max_len, size_t wanted, void *)
{
    report("refused %s %zu %zu", name_of(id), max_len, wanted);
}

void on_text(int id, const char *text, void *)
{
    report("text %s %s", name_of(id), vt::reported_text(text).c_str());
}

void build(void)
{
    const int win = k_gui_add_window(ctx, "Editor", 20, 20, 600, 360);
    field = k_gui_add_textarea(ctx, win, 20, 20, 560, 28, 0, 0, on_text, NULL);
    k_gui_textarea_set_placeholder(ctx, field, "https://example.test/{{path}}");
    secret = k_gui_add_textarea(ctx, win, 20, 60, 560, 28, 0, 64, on_text, NULL);
    k_gui_textarea_set_mask_char(ctx, secret, '*');
    notes = k_gui_add_textarea(ctx, win, 20, 100, 560, 200, 1, NOTES_MAX, on_text, NULL);
    k_gui_set_text_refused_cb(ctx, on_refused, NULL);
    for (int id : {field, secret, notes}) {
        float x, y, w, h;
        if (k_gui_widget_screen_rect(ctx, id, &x, &y, &w, &h))
            report("area %s %.0f %.0f %.0f %.0f", name_of(id), x, y, w, h);
    }
}

void report_state(void)
{
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, ctx->focused_widget);
    if (!w || w->kind != K_GUI_KIND_TEXTAREA || !w->data) {
        report("state none 0 0 0");
        return;
    }
    const K_GUI_TEXTAREA_DATA *a = (const K_GUI_TEXTAREA_DATA *)w->data;
    report("state %s %zu %zu %zu", name_of(w->id), a->cursor_pos, a->sel_start, a->sel_end);
}

} // namespace

int main(int argc, char **argv)
{
    const std::string shot_dir = argc > 1 ? argv[1] : ".";
    demo::Host host;
    if (!demo::start(host, "k_gui_textarea_demo", "Text area demo", DISPLAY_W, DISPLAY_H, argc > 2 ? argv[2] : NULL))
        return 1;
    k_clipboard_init();
    ctx = host.ctx;
    build();

    ALLEGRO_EVENT_QUEUE *queue = host.queue;
    ALLEGRO_DISPLAY *display = host.display;
    k_gui_set_event_queue(ctx, queue);
    draw_frame(host, NULL);
    report("ready");
    al_start_timer(host.timer);

    int shots = 0;
    bool tick_arrived = false, running = true;
    std::string pending_shot;
    while (running && !demo::stop_requested) {
        ALLEGRO_EVENT ev;
        if (!al_wait_for_event_timed(queue, &ev, 0.1f))
            continue;
        if (ev.type == ALLEGRO_EVENT_DISPLAY_CLOSE) {
            running = false;
        } else if (ev.type == ALLEGRO_EVENT_TIMER) {
            tick_arrived = true;
        } else if (ev.type == ALLEGRO_EVENT_KEY_DOWN && ev.keyboard.keycode == ALLEGRO_KEY_F12) {
            pending_shot = shot_dir + "/k_gui_textarea_demo_" + std::to_string(++shots) + ".png";
        } else if (ev.type == ALLEGRO_EVENT_KEY_DOWN && ev.keyboard.keycode == ALLEGRO_KEY_F11) {
            report_state();
        } else if (ev.type == ALLEGRO_EVENT_KEY_DOWN && ev.keyboard.keycode == ALLEGRO_KEY_F10) {
            char *text = k_clipboard_get(K_CLIPBOARD_CLIPBOARD);
            report("clipboard %s", vt::reported_text(text ? text : "").c_str());
            free(text);
        } else {
            if (ev.type == ALLEGRO_EVENT_DISPLAY_RESIZE)
                al_acknowledge_resize(display);
            k_gui_process_event(ctx, &ev);
        }
        if (tick_arrived && al_is_event_queue_empty(queue)) {
            tick_arrived = false;
            draw_frame(host, pending_shot.empty() ? NULL : pending_shot.c_str());
            pending_shot.clear();
        }
    }
    demo::finish(host);
    return 0;
}
