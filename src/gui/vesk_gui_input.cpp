#include "vesk_gui_input.h"

#include "vesk_gui_theme.h"
#include "vesk_gui_tools.h"

namespace {

int s_win = -1;
int s_built = 0;
int s_prompt = -1;
int s_field = -1;
int s_ok = -1;
int s_cancel = -1;
VESK_GUI_INPUT_CB s_callback = NULL;
VESK_APP *s_app = NULL;
/* The theme generation OK had its accent put on at: a theme or environment change restyles every widget plainly,
 * the open pop-up's too, so the accent goes back on when it moves. */

constexpr float WIN_W = 420.0f;

void _on_input_ok_click(int, void *user)
{
    K_GUI_CTX *ctx = (K_GUI_CTX *)user;
    if (s_field < 0 || !k_gui_get_widget(ctx, s_field))
        return;
    const char *text = k_gui_textarea_get_text(ctx, s_field);
    VESK_GUI_INPUT_CB callback = s_callback;
    VESK_APP *app = s_app;
    s_callback = NULL;
    s_app = NULL;
    k_gui_close_window(ctx, s_win);
    if (callback)
        callback(text ? text : "", app);
}

void _on_input_cancel_click(int, void *user)
{
    s_callback = NULL;
    s_app = NULL;
    k_gui_close_window((K_GUI_CTX *)user, s_win);
}

void _input_build(K_GUI_CTX *ctx)
{
    s_win = vesk_gui_tool_window_new(ctx, "Input", 310, 240, WIN_W, 164, -1);
    if (s_win < 0)
        return;
    s_prompt = k_gui_add_label(ctx, s_win, "", 10, 10, 400, 22, K_GUI_ALIGN_LEFT);
    s_field = k_gui_add_textarea(ctx, s_win, 10, 40, 400, 30, 0, VESK_GUI_INPUT_MAX_TEXT, NULL, NULL);
    s_ok = k_gui_add_button(ctx, s_win, "OK", WIN_W / 2 - 104, 90, 96, 30, K_GUI_SHAPE_ROUNDED, _on_input_ok_click,
                            ctx);
    s_cancel = k_gui_add_button(ctx, s_win, "Cancel", WIN_W / 2 + 8, 90, 96, 30, K_GUI_SHAPE_ROUNDED,
                                _on_input_cancel_click, ctx);
    k_gui_widget_set_tooltip(ctx, s_field, "Name to use. ENTER confirms");
    k_gui_widget_set_tooltip(ctx, s_ok, "Confirm this name (ENTER)");
    k_gui_widget_set_tooltip(ctx, s_cancel, "Close without creating or renaming anything (ESC)");
    k_gui_button_set_scoped_shortcut(ctx, s_ok, ALLEGRO_KEY_ENTER, 0, &s_field, 1);
    vesk_gui_theme_style_accent_button(ctx, s_ok);
    s_built = 1;
}

} // namespace

void vesk_gui_input_show(K_GUI_CTX *ctx, const char *prompt, const char *initial, VESK_GUI_INPUT_CB callback,
                         VESK_APP *app)
{
    if (!ctx || !prompt)
        return;
    if (!s_built)
        _input_build(ctx);
    if (!s_built)
        return;
    k_gui_label_set_text(ctx, s_prompt, prompt);
    k_gui_textarea_set_text(ctx, s_field, initial ? initial : "");
    s_callback = callback;
    s_app = app;
    vesk_gui_tool_window_show(ctx, s_win, s_field);
}

int vesk_gui_input_close(K_GUI_CTX *ctx)
{
    if (!s_built || !vesk_gui_tool_window_close(ctx, s_win))
        return 0;
    s_callback = NULL;
    s_app = NULL;
    return 1;
}

int vesk_gui_input_is_window(int window_id)
{
    return window_id >= 0 && window_id == s_win;
}

void vesk_gui_input_forget(void)
{
    s_win = s_prompt = s_field = s_ok = s_cancel = -1;
    s_built = 0;
    s_callback = NULL;
    s_app = NULL;
}
