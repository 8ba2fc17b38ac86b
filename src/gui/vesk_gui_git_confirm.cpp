#include "vesk_gui_git_confirm.h"

#include <vector>

#include "vesk_gui_popup.h"
#include "vesk_gui_theme.h"
#include "vesk_gui_tools.h"

namespace {

/* Lines of the question. */
constexpr int QUESTION_LINES = 2;
constexpr const char *ELLIPSIS = "...";

int s_label = -1, s_yes = -1;
const VESK_GUI_WIDGET_SLOT s_widgets[] = {{NULL, &s_label}, {NULL, &s_yes}};
/* The window and the pending action; the record's `app` is the state the action runs with. */
VESK_GUI_POPUP<VESK_GUI_GIT_CONFIRM_ACTION> s_confirm = {{.widgets = s_widgets}};
/* What the pending action acts on: the selected path of a reset, the branch of a switch. */
std::string s_target;
VESK_GUI_GIT_CONFIRM_READY s_ready = NULL;

/* ---- fitting the question to its label ---- */

/* Byte offsets where the characters of a text begin. */
std::vector<size_t> _char_starts(const std::string &text)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); i++)
        if (((unsigned char)text[i] & 0xC0) != 0x80)
            starts.push_back(i);
    return starts;
}

/* The text with its middle replaced by an ellipsis, `keep` whole characters left from both ends together. */
std::string _middle_cut(const std::string &text, const std::vector<size_t> &starts, size_t keep)
{
    const size_t n = starts.size();
    if (keep >= n)
        return text;
    const size_t front = (keep + 1) / 2, back = keep - front;
    const size_t front_end = starts[front];
    const size_t back_begin = back ? starts[n - back] : text.size();
    return text.substr(0, front_end) + ELLIPSIS + text.substr(back_begin);
}

/* The text broken at blanks into at most max_lines lines no wider than width; false when it needs more lines
 * or one word alone is wider. */
bool _wrap_question(ALLEGRO_FONT *font, float width, int max_lines, const std::string &text, std::string *out)
{
    const auto fits = [&](const std::string &t) { return (float)al_get_text_width(font, t.c_str()) <= width; };
    std::vector<std::string> lines(1);
    for (size_t i = 0; i <= text.size();) {
        size_t end = text.find(' ', i);
        if (end == std::string::npos)
            end = text.size();
        const std::string word = text.substr(i, end - i);
        i = end + 1;
        if (word.empty())
            continue;
        if (!fits(word))
            return false;
        std::string &line = lines.back();
        if (line.empty() || fits(line + " " + word)) {
            line += (line.empty() ? "" : " ") + word;
            continue;
        }
        if ((int)lines.size() == max_lines)
            return false;
        lines.push_back(word);
    }
    out->clear();
    for (const std::string &line : lines)
        *out += (out->empty() ? "" : "\n") + line;
    return true;
}

/* The question as the label can show it whole: on one line, else on two broken at a blank, and with a subject
 * (a path or a branch) too long even for that shortened in its middle, so that both ends stay readable. */
std::string _fit_question(K_GUI_CTX *ctx, const std::string &head, const std::string &subject,
                          const std::string &tail)
{
    const std::string whole = head + subject + tail;
    const K_GUI_WIDGET *label = k_gui_get_widget(ctx, s_label);
    ALLEGRO_FONT *font = label && label->font ? label->font : ctx->default_font;
    if (!label || !font)
        return whole;
    const float width = label->w - 2 * ctx->style.label_padding;
    const int line_h = al_get_font_line_height(font);
    const int fit_lines = line_h > 0 ? (int)(label->h / (float)line_h) : 1;
    const int max_lines = fit_lines < 1 ? 1 : fit_lines < QUESTION_LINES ? fit_lines : QUESTION_LINES;
    std::string out;
    if (_wrap_question(font, width, max_lines, whole, &out))
        return out;
    const std::vector<size_t> starts = _char_starts(subject);
    if (!_wrap_question(font, width, max_lines, head + ELLIPSIS + tail, &out))
        return whole; /* a display too small for any form: the label cuts the end */
    /* The most characters of the subject that still fit, by halving. */
    size_t fits = 0, fails = starts.size();
    while (fails - fits > 1) {
        const size_t mid = (fits + fails) / 2;
        std::string candidate;
        if (_wrap_question(font, width, max_lines, head + _middle_cut(subject, starts, mid) + tail, &candidate)) {
            fits = mid;
            out = candidate;
        } else {
            fails = mid;
        }
    }
    return out;
}

/* ---- the answers ---- */

void _on_yes_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!app || !app->gui)
        return;
    /* A push or pull writing the same working files: the question stays until it is over. */
    if (s_ready && !s_ready(app))
        return;
    const std::string target = s_target;
    s_target.clear();
    VESK_APP *state = NULL;
    const VESK_GUI_GIT_CONFIRM_ACTION action = s_confirm.take(app->gui, &state);
    if (action)
        action(state, target);
}

void _on_no_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    s_target.clear();
    if (app && app->gui)
        s_confirm.dismiss(app->gui);
    else
        s_confirm.drop();
}

} // namespace

void vesk_gui_git_confirm_build(K_GUI_CTX *ctx, VESK_APP *app, VESK_GUI_GIT_CONFIRM_READY ready)
{
    s_ready = ready;
    /* No title-bar buttons: the question is answered by Yes, No or Escape. */
    const int win = s_confirm.window = vesk_gui_tool_window_new(ctx, "Confirm", 260, 340, 350, 130, 0);
    if (win < 0)
        return;
    s_label = k_gui_add_label(ctx, win, "", 10, 8, 330, 40, K_GUI_ALIGN_CENTER);
    const VESK_GUI_BUTTON buttons[] = {
        {"Yes", 80, _on_yes_click, "Carry out the action described above. It cannot be undone"},
        {"No", 190, _on_no_click, "Leave everything as it is (ESC)"},
    };
    vesk_gui_add_buttons(ctx, win, buttons, 2, 55, 80, 30, app);
    s_yes = k_gui_window_find_button(ctx, win, "Yes");
    vesk_gui_theme_style_accent_button(ctx, s_yes);
    s_confirm.built = 1;
}

void vesk_gui_git_confirm_ask(VESK_APP *app, const std::string &head, const std::string &subject,
                              const std::string &tail, VESK_GUI_GIT_CONFIRM_ACTION action, const std::string &target)
{
    if (!app || !app->gui || s_confirm.window < 0)
        return;
    K_GUI_CTX *ctx = app->gui;
    s_target = target;
    k_gui_label_set_text(ctx, s_label, _fit_question(ctx, head, subject, tail).c_str());
    /* The whole question, however the label had to shorten it. */
    k_gui_widget_set_tooltip(ctx, s_label, (head + subject + tail).c_str());
    s_confirm.open(ctx, action, app, -1);
}

int vesk_gui_git_confirm_close(K_GUI_CTX *ctx)
{
    if (!s_confirm.close(ctx))
        return 0;
    s_target.clear();
    return 1;
}

int vesk_gui_git_confirm_is_window(int window_id)
{
    return s_confirm.is_window(window_id);
}

void vesk_gui_git_confirm_forget(void)
{
    s_confirm.forget();
    s_target.clear();
    s_ready = NULL;
}

int vesk_gui_git_confirm_widget(int which)
{
    return which == VESK_GUI_GIT_CONFIRM_W_WINDOW ? s_confirm.window : s_confirm.widget_at(which - 1);
}
