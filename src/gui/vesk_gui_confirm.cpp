#include "vesk_gui_confirm.h"

#include <string.h>

#include "vesk_gui_theme.h"
#include "vesk_gui_tools.h"

namespace {

int s_win = -1;
int s_built = 0;
int s_labels[VESK_GUI_CONFIRM_LINES] = {-1, -1, -1};
int s_yes = -1;
int s_no = -1;
VESK_GUI_CONFIRM_CB s_callback = NULL;
VESK_APP *s_app = NULL;
/* The theme generation Yes had its accent put on at: a theme or environment change restyles every widget plainly,
 * the open pop-up's too, so the accent goes back on when it moves. */

bool _is_blank(char c)
{
    return c == ' ' || c == '\t';
}

/* A hard cut never splits a character's bytes. */
size_t _utf8_boundary(const char *text, size_t at)
{
    while (at > 1 && ((unsigned char)text[at] & 0xC0) == 0x80)
        at--;
    return at;
}

void _on_confirm_yes_click(int, void *user)
{
    K_GUI_CTX *ctx = (K_GUI_CTX *)user;
    VESK_GUI_CONFIRM_CB callback = s_callback;
    VESK_APP *app = s_app;
    s_callback = NULL;
    s_app = NULL;
    k_gui_close_window(ctx, s_win);
    if (callback)
        callback(app);
}

void _on_confirm_no_click(int, void *user)
{
    s_callback = NULL;
    s_app = NULL;
    k_gui_close_window((K_GUI_CTX *)user, s_win);
}

void _confirm_build(K_GUI_CTX *ctx)
{
    s_win = vesk_gui_tool_window_new(ctx, "Confirm", 260, 240, 560, 172, -1);
    if (s_win < 0)
        return;
    for (int i = 0; i < VESK_GUI_CONFIRM_LINES; i++)
        s_labels[i] = k_gui_add_label(ctx, s_win, "", 10, 14 + 22 * i, 540, 22, K_GUI_ALIGN_CENTER);
    s_yes = k_gui_add_button(ctx, s_win, "Yes", 176, 98, 96, 30, K_GUI_SHAPE_ROUNDED, _on_confirm_yes_click, ctx);
    s_no = k_gui_add_button(ctx, s_win, "No", 288, 98, 96, 30, K_GUI_SHAPE_ROUNDED, _on_confirm_no_click, ctx);
    k_gui_widget_set_tooltip(ctx, s_yes, "Carry out the action described above. It cannot be undone");
    k_gui_widget_set_tooltip(ctx, s_no, "Leave everything as it is (ESC)");
    vesk_gui_theme_style_accent_button(ctx, s_yes);
    s_built = 1;
}

void _confirm_set_message(K_GUI_CTX *ctx, const char *message)
{
    char lines[VESK_GUI_CONFIRM_LINES][VESK_GUI_CONFIRM_LINE_MAX + 1];
    vesk_gui_confirm_wrap(message, lines);
    for (int i = 0; i < VESK_GUI_CONFIRM_LINES; i++)
        k_gui_label_set_text(ctx, s_labels[i], lines[i]);
}

} // namespace

void vesk_gui_confirm_wrap(const char *message, char lines[VESK_GUI_CONFIRM_LINES][VESK_GUI_CONFIRM_LINE_MAX + 1])
{
    const char *p = message ? message : "";
    for (int i = 0; i < VESK_GUI_CONFIRM_LINES; i++)
        lines[i][0] = '\0';
    for (int i = 0; i < VESK_GUI_CONFIRM_LINES; i++) {
        while (_is_blank(*p))
            p++;
        if (!*p)
            break;
        size_t limit = VESK_GUI_CONFIRM_LINE_MAX;
        const char *lf = strchr(p, '\n');
        if (lf && (size_t)(lf - p) < limit)
            limit = (size_t)(lf - p);
        const size_t rest = strlen(p);
        size_t cut = rest;
        if (rest > limit) {
            cut = 0;
            for (size_t k = limit; k >= 1; k--)
                if (_is_blank(p[k]) || p[k] == '\n') {
                    cut = k;
                    break;
                }
            if (cut == 0)
                cut = _utf8_boundary(p, limit);
        }
        memcpy(lines[i], p, cut);
        lines[i][cut] = '\0';
        p += cut;
        if (*p == '\n')
            p++;
    }
}

void vesk_gui_confirm_show(K_GUI_CTX *ctx, const char *message, VESK_GUI_CONFIRM_CB callback, VESK_APP *app)
{
    if (!ctx || !message)
        return;
    if (!s_built)
        _confirm_build(ctx);
    if (!s_built)
        return;
    _confirm_set_message(ctx, message);
    s_callback = callback;
    s_app = app;
    vesk_gui_tool_window_show(ctx, s_win, -1);
}

int vesk_gui_confirm_close(K_GUI_CTX *ctx)
{
    if (!s_built || !vesk_gui_tool_window_close(ctx, s_win))
        return 0;
    s_callback = NULL;
    s_app = NULL;
    return 1;
}

int vesk_gui_confirm_is_window(int window_id)
{
    return window_id >= 0 && window_id == s_win;
}

void vesk_gui_confirm_forget(void)
{
    s_win = s_yes = s_no = -1;
    for (int &label : s_labels)
        label = -1;
    s_built = 0;
    s_callback = NULL;
    s_app = NULL;
}
