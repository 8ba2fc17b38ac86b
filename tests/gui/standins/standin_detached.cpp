/* Stand-in for the detached-window code while its own file is missing: closing a window's native display. */
#include "k_gui_internal.h"

// Before destroying the native display, copies its position and size into the window. Then clears
// the context's event and active pointers to that display and removes it from the context's queue.
// A null window, or one with no display, is left untouched.
void _destroy_native_display(K_GUI_CTX *ctx, K_GUI_WINDOW *window)
{
    if (!window || !window->display)
        return;
    ALLEGRO_DISPLAY *display = window->display;
    al_get_window_position(display, &window->native_pos_x, &window->native_pos_y);
    window->native_w = (float)al_get_display_width(display);
    window->native_h = (float)al_get_display_height(display);
    window->display = NULL;
    window->native_hidden = 0;
    if (ctx && ctx->event_display == display)
        ctx->event_display = NULL;
    if (ctx && ctx->active_display == display)
        ctx->active_display = NULL;
    if (ctx && ctx->event_queue)
        al_unregister_event_source(ctx->event_queue, al_get_display_event_source(display));
    // Drawing goes back to the main display's backbuffer, but only when the context has one.
    al_destroy_display(display);
    if (ctx && ctx->display)
        al_set_target_backbuffer(ctx->display);
}
