/* The shared Confirm and Input popups: how a question is laid on three lines, which callback runs on which
 * answer, Enter in the text field, a second show taking the place of the first. The accent of their default
 * buttons through theme changes is drawn in test_vesk_gui_roles.cpp. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_gui_fixture.h"
#include "k_gui_internal.h"
#include "vesk_gui_confirm.h"
#include "vesk_gui_input.h"

namespace {

std::vector<std::string> &answers()
{
    static std::vector<std::string> log;
    return log;
}
int confirmed_a(VESK_APP *)
{
    answers().push_back("a");
    return 0;
}
int confirmed_b(VESK_APP *app)
{
    answers().push_back(app ? "b with state" : "b");
    return 0;
}
int typed(const char *text, VESK_APP *)
{
    answers().push_back(std::string("typed [") + text + "]");
    return 0;
}

TEST(VeskGuiConfirmWrap, QuestionsFillAtMostThreeLinesOfSixtyBytes)
{
    std::string words130;
    for (int i = 0; i < 13; i++)
        words130 += "wordy ten ";
    std::string words200;
    while (words200.size() < 200)
        words200 += "abc defg ";
    struct Case {
        const char *what;
        std::string message;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"130 bytes broken at blanks", words130,
         {"wordy ten wordy ten wordy ten wordy ten wordy ten wordy ten", "wordy ten wordy ten wordy ten wordy ten "
                                                                         "wordy ten wordy ten",
          "wordy ten "}},
        {"a line feed after 20 bytes breaks there", "twenty bytes exactly\nthen the rest",
         {"twenty bytes exactly", "then the rest", ""}},
        {"one word longer than a line is cut hard", std::string(70, 'w'), {std::string(60, 'w'), "wwwwwwwwww", ""}},
        {"the folder question ends its first line at the question mark",
         "Delete folder 'A' and its 3 request(s) / 0 subfolder(s)? This cannot be undone.",
         {"Delete folder 'A' and its 3 request(s) / 0 subfolder(s)?", "This cannot be undone.", ""}},
        {"leading blanks and an empty message", "   ", {"", "", ""}},
        {"a hard cut keeps a character whole", std::string(59, 'a') + "\xc3\xa9" + "b",
         {std::string(59, 'a'), "\xc3\xa9" "b", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        char lines[VESK_GUI_CONFIRM_LINES][VESK_GUI_CONFIRM_LINE_MAX + 1];
        vesk_gui_confirm_wrap(c.message.c_str(), lines);
        for (int i = 0; i < VESK_GUI_CONFIRM_LINES; i++)
            EXPECT_EQ(lines[i], c.lines[i]) << "line " << i;
    }
    /* 200 bytes: three full lines, the rest is not shown. */
    char lines[VESK_GUI_CONFIRM_LINES][VESK_GUI_CONFIRM_LINE_MAX + 1];
    vesk_gui_confirm_wrap(words200.c_str(), lines);
    std::string shown;
    for (auto &line : lines) {
        EXPECT_LE(strlen(line), 60u);
        EXPECT_GT(strlen(line), 50u);
        shown += std::string(line) + " ";
    }
    EXPECT_EQ(words200.compare(0, shown.size(), shown), 0);
    EXPECT_LT(shown.size(), words200.size());
    vesk_gui_confirm_wrap(nullptr, lines);
    EXPECT_STREQ(lines[0], "");
}

class VeskGuiPopups : public vt::AppGuiTest {
protected:
    void SetUp() override
    {
        vt::AppGuiTest::SetUp();
        answers().clear();
        frame();
    }
    int window_of(int widget)
    {
        float x, y;
        K_GUI_WINDOW *w = _widget_window_origin(s.ctx, widget, &x, &y);
        return w ? w->id : -1;
    }
    int button(int window, const char *label) { return k_gui_window_find_button(s.ctx, window, label); }
    void click(int window, const char *label)
    {
        const int id = button(window, label);
        ASSERT_GE(id, 0) << label;
        float x, y, w, h;
        ASSERT_TRUE(k_gui_widget_screen_rect(s.ctx, id, &x, &y, &w, &h)) << label;
        ALLEGRO_EVENT e;
        memset(&e, 0, sizeof(e));
        e.mouse.x = (int)(x + w / 2);
        e.mouse.y = (int)(y + h / 2);
        for (unsigned type : {ALLEGRO_EVENT_MOUSE_AXES, ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, ALLEGRO_EVENT_MOUSE_BUTTON_UP}) {
            e.type = type;
            e.mouse.button = 1;
            event(e);
        }
    }
    int confirm_window() { return tool_window("Confirm"); }
    int input_window() { return tool_window("Input"); }
};

TEST_F(VeskGuiPopups, ConfirmCallsOnlyOnYesAndOnlyTheLatestCallback)
{
    EXPECT_EQ(confirm_window(), -1) << "built before its first show";
    vesk_gui_confirm_show(s.ctx, "First question?", confirmed_a, s.app);
    const int win = confirm_window();
    ASSERT_GE(win, 0);
    EXPECT_TRUE(open(win));
    EXPECT_EQ(k_gui_get_focus(s.ctx), -1);
    EXPECT_EQ(k_gui_window_get_zorder(s.ctx, win), K_GUI_ZORDER_POPUP);
    EXPECT_FALSE(k_gui_window_get_flags(s.ctx, win) & K_GUI_WINDOW_CLOSE_BUTTON);
    /* A second show while it is open: Yes runs only the second callback, once. */
    vesk_gui_confirm_show(s.ctx, "Second question?", confirmed_b, s.app);
    frame();
    click(win, "Yes");
    EXPECT_FALSE(open(win));
    EXPECT_EQ(answers(), std::vector<std::string>{"b with state"});
    /* After a theme switch the default button shows the new accent. */
    vesk_gui_theme_apply(s.ctx, vesk_gui_theme_get(5));
    vesk_gui_confirm_show(s.ctx, "Styled?", confirmed_a, s.app);
    const ALLEGRO_COLOR accent = vesk_gui_theme_get(5)->accent;
    EXPECT_EQ(memcmp(&k_gui_widget_theme(k_gui_get_widget(s.ctx, button(win, "Yes")))->bg_normal, &accent,
                     sizeof(accent)),
              0);
    vesk_gui_theme_apply(s.ctx, vesk_gui_theme_get(0));
    /* No and Escape close without calling. */
    vesk_gui_confirm_show(s.ctx, "Again?", confirmed_a, s.app);
    frame();
    click(win, "No");
    EXPECT_FALSE(open(win));
    vesk_gui_confirm_show(s.ctx, "Again?", confirmed_a, s.app);
    key(ALLEGRO_KEY_ESCAPE);
    EXPECT_FALSE(open(win));
    EXPECT_FALSE(quit_open());
    EXPECT_EQ(answers().size(), 1u);
    EXPECT_EQ(vesk_gui_confirm_close(s.ctx), 0) << "nothing open to close";
    /* NULL context or message: nothing. */
    vesk_gui_confirm_show(s.ctx, nullptr, confirmed_a, s.app);
    vesk_gui_confirm_show(nullptr, "x", confirmed_a, s.app);
    EXPECT_FALSE(open(win));
}

TEST_F(VeskGuiPopups, InputPassesTheTypedTextOnOkOrEnterAndNothingOnCancelOrEscape)
{
    vesk_gui_input_show(s.ctx, "New folder name:", "draft", typed, s.app);
    const int win = input_window();
    ASSERT_GE(win, 0);
    EXPECT_TRUE(open(win));
    const int field = k_gui_get_focus(s.ctx);
    ASSERT_GE(field, 0) << "the text field takes the focus";
    EXPECT_EQ(window_of(field), win);
    EXPECT_STREQ(k_gui_textarea_get_text(s.ctx, field), "draft");
    frame();
    key(ALLEGRO_KEY_ENTER);
    EXPECT_FALSE(open(win));
    EXPECT_EQ(answers(), std::vector<std::string>{"typed [draft]"});

    vesk_gui_input_show(s.ctx, "Rename folder:", nullptr, typed, s.app);
    EXPECT_STREQ(k_gui_textarea_get_text(s.ctx, field), "");
    frame();
    click(win, "OK");
    EXPECT_EQ(answers().back(), "typed []");

    vesk_gui_input_show(s.ctx, "Rename folder:", "x", typed, s.app);
    frame();
    click(win, "Cancel");
    vesk_gui_input_show(s.ctx, "Rename folder:", "x", typed, s.app);
    key(ALLEGRO_KEY_ESCAPE);
    EXPECT_FALSE(open(win));
    EXPECT_FALSE(quit_open());
    EXPECT_EQ(answers().size(), 2u);
}

} // namespace
