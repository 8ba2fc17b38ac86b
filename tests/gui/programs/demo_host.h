/* What the toolkit's small test programs share: Allegro and a display started with one message per failure,
 * the interface font or the built-in one, the event queue with a 60 Hz timer, stop on SIGTERM and SIGINT,
 * line-wise reports on standard output, and a frame drawn (and saved as a PNG on request). */
#ifndef DEMO_HOST_H
#define DEMO_HOST_H

#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_image.h>
#include <allegro5/allegro_primitives.h>
#include <allegro5/allegro_ttf.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>

#include "k_gui.h"

namespace demo {

inline volatile sig_atomic_t stop_requested = 0;

inline void on_signal(int)
{
    stop_requested = 1;
}

/* One line on standard output, flushed at once: the display tests read it while the program runs. */
void report(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
inline void report(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    putchar('\n');
    fflush(stdout);
}

struct Host {
    ALLEGRO_DISPLAY *display = nullptr;
    ALLEGRO_FONT *font = nullptr;
    ALLEGRO_EVENT_QUEUE *queue = nullptr;
    ALLEGRO_TIMER *timer = nullptr;
    K_GUI_CTX *ctx = nullptr;
};

/* Starts Allegro, a w x h display titled `title`, the font (font_path or the built-in one), the context and the
 * event queue with keyboard, mouse, display and the timer (not started). false after telling why on stderr. */
inline bool start(Host &h, const char *program, const char *title, int w, int h_px, const char *font_path)
{
    setvbuf(stdout, NULL, _IOLBF, 0);
    if (!al_init() || !al_init_font_addon() || !al_init_ttf_addon() || !al_init_primitives_addon() ||
        !al_init_image_addon() || !al_install_keyboard() || !al_install_mouse()) {
        fprintf(stderr, "%s: could not start Allegro\n", program);
        return false;
    }
    al_set_new_display_flags(ALLEGRO_WINDOWED);
    h.display = al_create_display(w, h_px);
    if (!h.display) {
        fprintf(stderr, "%s: no display\n", program);
        return false;
    }
    al_set_window_title(h.display, title);
    h.font = font_path ? al_load_ttf_font(font_path, 14, 0) : NULL;
    if (!h.font)
        h.font = al_create_builtin_font();
    h.ctx = k_gui_new_ctx(h.font);
    if (!h.ctx) {
        fprintf(stderr, "%s: no GUI context\n", program);
        return false;
    }
    k_gui_set_display(h.ctx, h.display);
    k_gui_set_display_size(h.ctx, w, h_px);
    h.queue = al_create_event_queue();
    h.timer = al_create_timer(1.0 / 60);
    al_register_event_source(h.queue, al_get_display_event_source(h.display));
    al_register_event_source(h.queue, al_get_keyboard_event_source());
    al_register_event_source(h.queue, al_get_mouse_event_source());
    al_register_event_source(h.queue, al_get_timer_event_source(h.timer));
    signal(SIGTERM, on_signal);
    signal(SIGINT, on_signal);
    return true;
}

/* Draws the frame on the display; with shot_path also saves it and reports "shot <path>" (or "shot-failed"). */
inline void draw_frame(Host &h, const char *shot_path)
{
    al_set_target_backbuffer(h.display);
    al_clear_to_color(al_map_rgb(32, 34, 40));
    k_gui_draw(h.ctx);
    if (shot_path) {
        if (al_save_bitmap(shot_path, al_get_backbuffer(h.display)))
            report("shot %s", shot_path);
        else
            report("shot-failed %s", shot_path);
    }
    al_flip_display();
}

inline void finish(Host &h)
{
    k_gui_destroy_ctx(&h.ctx);
    k_gui_destroy_font(&h.font);
    if (h.timer)
        al_destroy_timer(h.timer);
    if (h.queue)
        al_destroy_event_queue(h.queue);
    if (h.display)
        al_destroy_display(h.display);
}

} // namespace demo

#endif
