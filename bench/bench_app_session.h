/* The desktop client's GUI session for the benchmarks that run the program's own frame: on a real display
 * (vesk_gui_start, as the program starts) or on a memory bitmap of the display's size without one. */
#ifndef BENCH_APP_SESSION_H
#define BENCH_APP_SESSION_H

#include <stdio.h>
#include <string.h>

#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_primitives.h>
#include <allegro5/allegro_ttf.h>

#include "k_gui.h"
#include "k_log.h"
#include "k_platform.h"
#include "vesk_gui_app.h"
#include "vesk_gui_main.h"
#include "vesk_gui_theme.h"
#include "vesk_gui_tools.h"
#include "vesk_paths.h"

namespace bench {

inline double now_s()
{
    return (double)kp_monotonic_ns() / 1e9;
}

struct AppSession {
    VESK_GUI_SESSION s = {};
    ALLEGRO_BITMAP *target = nullptr;
    bool display = false;

    /* A quiet log and the data folders, then the session; says which benchmark failed when it cannot start. */
    bool open(bool on_display, const char *who)
    {
        set_log_level(ERR);
        vesk_paths_init();
        if (start(on_display))
            return true;
        fprintf(stderr, "%s: the session did not start\n", who);
        return false;
    }
    bool start(bool on_display)
    {
        display = on_display;
        if (display)
            return vesk_gui_start(&s) == 0;
        if (!al_init() || !al_init_font_addon() || !al_init_ttf_addon() || !al_init_primitives_addon())
            return false;
        s.font = al_load_ttf_font(VESK_FONT_PATH, VESK_GUI_FONT_PX, 0);
        if (!s.font)
            s.font = al_create_builtin_font();
        al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
        target = al_create_bitmap(VESK_GUI_DEFAULT_W, VESK_GUI_DEFAULT_H);
        al_set_target_bitmap(target);
        s.ctx = k_gui_new_ctx(s.font);
        if (!s.ctx)
            return false;
        k_gui_set_display_size(s.ctx, VESK_GUI_DEFAULT_W, VESK_GUI_DEFAULT_H);
        vesk_gui_theme_init(s.ctx);
        static int display_token;
        s.app = vesk_app_new((ALLEGRO_DISPLAY *)&display_token, s.ctx);
        return s.app != nullptr;
    }
    /* Handles the events that came meanwhile on a display, as the loop does. */
    void pump()
    {
        if (!display)
            return;
        ALLEGRO_EVENT e;
        while (al_get_next_event(s.queue, &e))
            vesk_gui_handle_event(&s, &e);
    }
    /* One frame (events first); its time in milliseconds. */
    double frame()
    {
        pump();
        const double t0 = now_s();
        vesk_gui_frame(&s);
        return (now_s() - t0) * 1000.0;
    }
    void key(int keycode)
    {
        ALLEGRO_EVENT e;
        memset(&e, 0, sizeof(e));
        e.type = ALLEGRO_EVENT_KEY_DOWN;
        e.keyboard.keycode = keycode;
        vesk_gui_handle_event(&s, &e);
        e.type = ALLEGRO_EVENT_KEY_UP;
        vesk_gui_handle_event(&s, &e);
    }
    void stop()
    {
        if (display) {
            vesk_gui_shutdown(&s);
            return;
        }
        vesk_gui_tools_shutdown();
        vesk_app_free(&s.app);
        k_gui_destroy_ctx(&s.ctx);
        vesk_gui_tools_forget();
        al_set_target_bitmap(nullptr);
        al_destroy_bitmap(target);
        k_gui_destroy_font(&s.font);
    }
};

} // namespace bench

#endif
