/* Settings that act on the GUI context. */
#ifndef VESK_GUI_SETTINGS_H
#define VESK_GUI_SETTINGS_H

#include "k_gui.h"

/* Tooltip delays outside these bounds (milliseconds) are held to them; 0 or less switches tooltips off. */
#define VESK_GUI_TOOLTIP_DELAY_MIN_MS 100
#define VESK_GUI_TOOLTIP_DELAY_MAX_MS 5000

/* Stores the delay in the context's style, in seconds. Nothing for a NULL context. */
void vesk_gui_settings_apply_tooltip_delay(K_GUI_CTX *ctx, int delay_ms);

#endif
