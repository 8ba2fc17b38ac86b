/*
 * Holds the one shared text popup in a VESK_GUI_POPUP that keeps its window id, built flag,
 * callback and state, with the widget ids of the prompt, field and Cancel button beside it.
 * vesk_gui_input_show builds the window through ensure on first use, fills the prompt and the
 * field, then opens the popup with the callback and focus on the field. OK reads the field and
 * calls the callback that take hands back, while Cancel only dismisses. forget resets every id, so
 * the next show builds again in a fresh context.
 */
#include "vesk_gui_input.h"

#include "vesk_gui_popup.h"
#include "vesk_gui_theme.h"

namespace {

VESK_GUI_POPUP<VESK_GUI_INPUT_CB> s_popup;
int s_prompt = -1;
int s_field = -1;
int s_cancel = -1;

constexpr float WIN_W = 420.0f;

void _on_input_ok_click(int, void *user)
{
    K_GUI_CTX *ctx = (K_GUI_CTX *)user;
    // A field that was never built, or is gone from this context, makes OK do nothing and leaves
    // the stored callback in place.
    if (s_field < 0 || !k_gui_get_widget(ctx, s_field))
        return;
    const char *text = k_gui_textarea_get_text(ctx, s_field);
    VESK_APP *app = NULL;
    const VESK_GUI_INPUT_CB callback = s_popup.take(ctx, &app);
    if (callback)
        callback(text ? text : "", app);
}

void _on_input_cancel_click(int, void *user)
{
    s_popup.dismiss((K_GUI_CTX *)user);
}

void _input_build(K_GUI_CTX *ctx)
{
    const int win = s_popup.win = vesk_gui_tool_window_new(ctx, "Input", 310, 240, WIN_W, 164, -1);
    if (win < 0)
        return;
    s_prompt = k_gui_add_label(ctx, win, "", 10, 10, 400, 22, K_GUI_ALIGN_LEFT);
    s_field = k_gui_add_textarea(ctx, win, 10, 40, 400, 30, 0, VESK_GUI_INPUT_MAX_TEXT, NULL, NULL);
    // The two 96-wide buttons sit 8 px either side of the centre: on the 420 window OK spans 106
    // to 202 and Cancel 218 to 314.
    const int ok =
        k_gui_add_button(ctx, win, "OK", WIN_W / 2 - 104, 90, 96, 30, K_GUI_SHAPE_ROUNDED, _on_input_ok_click, ctx);
    s_cancel = k_gui_add_button(ctx, win, "Cancel", WIN_W / 2 + 8, 90, 96, 30, K_GUI_SHAPE_ROUNDED,
                                _on_input_cancel_click, ctx);
    k_gui_widget_set_tooltip(ctx, s_field, "Name to use. ENTER confirms");
    k_gui_widget_set_tooltip(ctx, ok, "Confirm this name (ENTER)");
    k_gui_widget_set_tooltip(ctx, s_cancel, "Close without creating or renaming anything (ESC)");
    // Enter presses OK only within the scope given by the one-id list holding s_field.
    k_gui_button_set_scoped_shortcut(ctx, ok, ALLEGRO_KEY_ENTER, 0, &s_field, 1);
    vesk_gui_theme_style_accent_button(ctx, ok);
    // ensure checks this flag, so a failed window creation above leaves it 0 and the next show
    // tries to build again.
    s_popup.built = 1;
}

} // namespace

void vesk_gui_input_show(K_GUI_CTX *ctx, const char *prompt, const char *initial, VESK_GUI_INPUT_CB callback,
                         VESK_APP *app)
{
    if (!ctx || !prompt || !s_popup.ensure(ctx, _input_build))
        return;
    k_gui_label_set_text(ctx, s_prompt, prompt);
    k_gui_textarea_set_text(ctx, s_field, initial ? initial : "");
    s_popup.open(ctx, callback, app, s_field);
}

int vesk_gui_input_close(K_GUI_CTX *ctx)
{
    return s_popup.close(ctx);
}

int vesk_gui_input_is_window(int window_id)
{
    return s_popup.is_window(window_id);
}

void vesk_gui_input_forget(void)
{
    // A default popup has no window and no built flag, and the ids at -1 make the OK handler
    // return at once.
    s_popup = {};
    s_prompt = s_field = s_cancel = -1;
}

const VESK_GUI_TOOL vesk_gui_input_tool = {
    .name = "Input",
    .is_window = vesk_gui_input_is_window,
    .close = vesk_gui_input_close,
    .forget = vesk_gui_input_forget,
};
