/*
 * Turns a tooltip delay in milliseconds into the style's seconds, clamped to bounds; for example,
 * 50 ms becomes 0.1 s.
 */
#include "vesk_gui_settings.h"

#include <algorithm>

void vesk_gui_settings_apply_tooltip_delay(K_GUI_CTX *ctx, int delay_ms)
{
    if (!ctx)
        return;
    if (delay_ms <= 0) {
        ctx->style.tooltip_delay = 0.0f;
        return;
    }
    delay_ms = std::clamp(delay_ms, VESK_GUI_TOOLTIP_DELAY_MIN_MS, VESK_GUI_TOOLTIP_DELAY_MAX_MS);
    ctx->style.tooltip_delay = (float)delay_ms / 1000.0f;
}
