/* Routines the GUI's windows, drawing, event stages and widget kinds share: the clock and keyboard-state seams,
 * text measuring through a cache, the clipboard bridge, values, hit tests and thumb arithmetic. */
#include "k_gui_internal.h"

namespace {

K_GUI_CLOCK_FN clock_fn = NULL;
K_GUI_KEY_DOWN_FN key_reader = NULL;

} // namespace

/* ---- clock and keyboard state ---- */

double k_gui_clock_now(void)
{
    return clock_fn ? clock_fn() : al_get_time();
}

void k_gui_set_clock(K_GUI_CLOCK_FN now)
{
    clock_fn = now;
}

int k_gui_key_down(int keycode)
{
    if (key_reader)
        return key_reader(keycode) ? 1 : 0;
    if (!al_is_keyboard_installed())
        return 0;
    ALLEGRO_KEYBOARD_STATE state;
    al_get_keyboard_state(&state);
    return al_key_down(&state, keycode) ? 1 : 0;
}

void k_gui_set_key_reader(K_GUI_KEY_DOWN_FN reader)
{
    key_reader = reader;
}
