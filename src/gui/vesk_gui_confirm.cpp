/*
 * Keeps one shared yes-or-no popup and wraps its question into three centred labels. The window is
 * built on the first show, with Yes and No buttons. A show stores the callback and its app in the
 * popup. Yes takes them back out and runs the callback; No dismisses the popup without running it.
 * The label and button ids live in file statics, so forget must run when the GUI context goes away
 * for the next show to build the window again.
 */
#include "vesk_gui_confirm.h"

#include <string.h>

#include "vesk_gui_popup.h"
#include "vesk_gui_theme.h"

namespace {

VESK_GUI_POPUP<VESK_GUI_CONFIRM_CB> s_popup;
// Label ids, one per wrapped line; -1 until the window is built, and -1 again after forget.
int s_labels[VESK_GUI_CONFIRM_LINES] = {-1, -1, -1};
int s_no = -1;

bool _is_blank(char c)
{
    return c == ' ' || c == '\t';
}

/* A hard cut never splits a character's bytes. */
size_t _utf8_boundary(const char *text, size_t at)
{
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the start of the character at `at`,
    // but never below 1, so a hard cut still takes at least one byte.
    while (at > 1 && ((unsigned char)text[at] & 0xC0) == 0x80)
        at--;
    return at;
}

void _on_confirm_yes_click(int, void *user)
{
    VESK_APP *app = NULL;
    // Takes the callback and app stored by the last show; the callback runs only when one was
    // given, and its int result is discarded.
    const VESK_GUI_CONFIRM_CB callback = s_popup.take((K_GUI_CTX *)user, &app);
    if (callback)
        callback(app);
}

void _on_confirm_no_click(int, void *user)
{
    s_popup.dismiss((K_GUI_CTX *)user);
}

void _confirm_build(K_GUI_CTX *ctx)
{
    const int win = s_popup.win = vesk_gui_tool_window_new(ctx, "Confirm", 260, 240, 560, 172, -1);
    if (win < 0)
        return;
    for (int i = 0; i < VESK_GUI_CONFIRM_LINES; i++)
        s_labels[i] = k_gui_add_label(ctx, win, "", 10, 14 + 22 * i, 540, 22, K_GUI_ALIGN_CENTER);
    const int yes =
        k_gui_add_button(ctx, win, "Yes", 176, 98, 96, 30, K_GUI_SHAPE_ROUNDED, _on_confirm_yes_click, ctx);
    s_no = k_gui_add_button(ctx, win, "No", 288, 98, 96, 30, K_GUI_SHAPE_ROUNDED, _on_confirm_no_click, ctx);
    k_gui_widget_set_tooltip(ctx, yes, "Carry out the action described above. It cannot be undone");
    k_gui_widget_set_tooltip(ctx, s_no, "Leave everything as it is (ESC)");
    vesk_gui_theme_style_accent_button(ctx, yes);
    // Set last: a window that failed to open leaves the popup unbuilt, so the next show tries
    // again.
    s_popup.built = 1;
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
    // Each pass fills one line; text left after the third line is not shown.
    for (int i = 0; i < VESK_GUI_CONFIRM_LINES; i++) {
        while (_is_blank(*p))
            p++;
        if (!*p)
            break;
        size_t limit = VESK_GUI_CONFIRM_LINE_MAX;
        const char *lf = strchr(p, '\n');
        // A line feed within the limit makes the line end there. Example: "ab\ncd" gives limit 2,
        // the search finds p[2] == '\n', cut is 2, the line feed is skipped and the next line is
        // "cd".
        if (lf && (size_t)(lf - p) < limit)
            limit = (size_t)(lf - p);
        const size_t rest = strlen(p);
        size_t cut = rest;
        if (rest > limit) {
            cut = 0;
            // Searches back from p[limit] itself, the byte just past the widest line, so a blank
            // there still yields a full line of limit bytes; that blank stays in p and is skipped
            // at the top of the next pass.
            for (size_t k = limit; k >= 1; k--)
                if (_is_blank(p[k]) || p[k] == '\n') {
                    cut = k;
                    break;
                }
            // No blank found: a word longer than the line is cut at the limit, pulled back to a
            // character start.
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
    // Nothing is shown when the window cannot be built.
    if (!ctx || !message || !s_popup.ensure(ctx, _confirm_build))
        return;
    _confirm_set_message(ctx, message);
    s_popup.open(ctx, callback, app, -1);
}

int vesk_gui_confirm_close(K_GUI_CTX *ctx)
{
    return s_popup.close(ctx);
}

int vesk_gui_confirm_is_window(int window_id)
{
    return s_popup.is_window(window_id);
}

void vesk_gui_confirm_forget(void)
{
    s_popup = {};
    s_no = -1;
    for (int &label : s_labels)
        label = -1;
}

const VESK_GUI_TOOL vesk_gui_confirm_tool = {
    .name = "Confirm",
    .is_window = vesk_gui_confirm_is_window,
    .close = vesk_gui_confirm_close,
    .forget = vesk_gui_confirm_forget,
};
