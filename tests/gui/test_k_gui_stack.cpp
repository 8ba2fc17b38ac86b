/* Window stacking and focus: z-order classes and raising, the topmost window, focusing windows, Tab order
 * across windows, arrow moves between buttons and keyboard activation, the keys a focus takes, rectangles and
 * lookups, pop-up menus and the wheel on a scrollbar. No X server. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "gui_fixture.h"
#include "log_capture.h"

namespace {

// Windows are made at 400x300 through helpers. Buttons are square with no callback. Text areas are
// added raw through add_with, and multiline is set on the record afterwards.
class GuiStack : public vt::GuiContextTest {
protected:
    int button(int window, const char *label, float x, float y, float w = 60, float h = 30)
    {
        return k_gui_add_button(ctx, window, label, x, y, w, h, K_GUI_SHAPE_SQUARE, NULL, NULL);
    }
    int textarea(int window, float x, float y, int multiline = 0)
    {
        K_GUI_TEXTAREA_DATA *area = nullptr;
        // add_with fills area with the new widget's record, which is needed before multiline can
        // be set.
        const int id = add_with(window, K_GUI_KIND_TEXTAREA, x, y, 100, 20, &area);
        area->multiline = multiline;
        return id;
    }

    /* Window titles from back to front. */
    std::string order()
    {
        std::string s;
        // ctx->windows runs from back to front, so the first title listed is the bottom-most
        // window.
        list_foreach(node, ctx->windows)
        {
            s += s.empty() ? "" : " ";
            s += ((K_GUI_WINDOW *)node->ptr)->title;
        }
        return s;
    }
    int window(const char *title, int mode = K_GUI_ZORDER_NORMAL, int value = 0)
    {
        const int id = k_gui_add_window(ctx, title, 0, 0, 400, 300);
        // The z-order is set only for a mode or value other than normal 0, so a plain window keeps
        // the place its creation gave it.
        if (mode != K_GUI_ZORDER_NORMAL || value != 0)
            k_gui_window_set_zorder(ctx, id, mode, value);
        return id;
    }
    K_GUI_WIDGET *widget(int id) { return k_gui_get_widget(ctx, id); }

};

// Classes stack behind, then fixed, then normal, then always-on-top, then pop-up. Fixed windows
// sort by value, with equal values in creation order.
TEST_F(GuiStack, ClassesStackBehindFixedNormalOnTopPopUp)
{
    const int popup = window("popup", K_GUI_ZORDER_POPUP);
    const int top = window("top", K_GUI_ZORDER_ALWAYS_ON_TOP);
    window("n1");
    window("fixed5", K_GUI_ZORDER_FIXED, 5);
    window("behind", K_GUI_ZORDER_ALWAYS_BEHIND);
    window("fixed2", K_GUI_ZORDER_FIXED, 2);
    window("fixed2b", K_GUI_ZORDER_FIXED, 2);
    EXPECT_EQ(order(), "behind fixed2 fixed2b fixed5 n1 top popup");
    // A new window goes to the top of the normal class but stays below the always-on-top and
    // pop-up windows.
    window("n2");
    EXPECT_EQ(order(), "behind fixed2 fixed2b fixed5 n1 n2 top popup") << "a new window tops the normal class";
    EXPECT_EQ(k_gui_window_get_zorder(ctx, popup), K_GUI_ZORDER_POPUP);
    EXPECT_EQ(k_gui_window_get_zvalue(ctx, top), 0);
    // A NULL window ranks 2, the same rank as normal (as the out-of-range mode test shows).
    EXPECT_EQ(_zorder_rank(NULL), 2);
}

TEST_F(GuiStack, RaisingMovesOnlyNormalAndPopUpWindows)
{
    const int behind = window("behind", K_GUI_ZORDER_ALWAYS_BEHIND);
    const int a = window("a");
    window("b");
    const int top1 = window("top1", K_GUI_ZORDER_ALWAYS_ON_TOP);
    const int top2 = window("top2", K_GUI_ZORDER_ALWAYS_ON_TOP);
    const int p1 = window("p1", K_GUI_ZORDER_POPUP);
    const int p2 = window("p2", K_GUI_ZORDER_POPUP);
    /* Each was created normal, so on top of the normal class, and classed afterwards: the later one of two
     * windows classed alike lies behind. */
    EXPECT_EQ(order(), "behind a b top2 top1 p2 p1");
    ctx->frame_needed = 0;
    struct Step {
        int id;
        bool raise;
        const char *after;
    } steps[] = {
        {top2, true, "behind a b top2 top1 p2 p1"},
        {behind, true, "behind a b top2 top1 p2 p1"},
        {a, true, "behind b a top2 top1 p2 p1"},
        {p2, true, "behind b a top2 top1 p1 p2"},
        {a, false, "behind a b top2 top1 p1 p2"},
        {top1, false, "behind a b top2 top1 p1 p2"},
        {p1, false, "behind a b top2 top1 p1 p2"},
        {99, true, "behind a b top2 top1 p1 p2"},
    };
    for (const Step &s : steps) {
        const std::string before = order();
        // frame_needed is cleared before each step, so the check sees only what that one raise or
        // lower asked for.
        ctx->frame_needed = 0;
        if (s.raise)
            k_gui_raise_window(ctx, s.id);
        else
            k_gui_lower_window(ctx, s.id);
        EXPECT_EQ(order(), s.after) << (s.raise ? "raise " : "lower ") << s.id;
        EXPECT_EQ(ctx->frame_needed, before != s.after ? 1 : 0) << "only a changed order asks for a frame";
    }
}

TEST_F(GuiStack, FixedWindowsFollowTheirValueAndAnUnknownModeFallsBackToNormal)
{
    const int f5 = window("f5");
    const int f2 = window("f2");
    window("n");
    k_gui_window_set_zorder(ctx, f5, K_GUI_ZORDER_FIXED, 5);
    k_gui_window_set_zorder(ctx, f2, K_GUI_ZORDER_FIXED, 2);
    EXPECT_EQ(order(), "f2 f5 n");
    // Raising f2's value from 2 to 9 moves it behind f5's value of 5 in the sort, so it now lies
    // in front of f5.
    k_gui_window_set_zorder(ctx, f2, K_GUI_ZORDER_FIXED, 9);
    EXPECT_EQ(order(), "f5 f2 n");

    vt::LogCapture log;
    // Mode 7 is not a known mode: it is logged and replaced by normal, while the value of 4 is
    // still stored.
    k_gui_window_set_zorder(ctx, f5, 7, 4);
    EXPECT_TRUE(log.contains("k_gui_window_set_zorder: unknown z_mode 7 for window 1 (expected K_GUI_ZORDER_NORMAL, "
                             "K_GUI_ZORDER_ALWAYS_ON_TOP, K_GUI_ZORDER_ALWAYS_BEHIND, K_GUI_ZORDER_FIXED, or "
                             "K_GUI_ZORDER_POPUP), falling back to K_GUI_ZORDER_NORMAL"));
    EXPECT_EQ(k_gui_window_get_zorder(ctx, f5), K_GUI_ZORDER_NORMAL);
    EXPECT_EQ(k_gui_window_get_zvalue(ctx, f5), 4);
    EXPECT_EQ(order(), "f2 f5 n") << "a re-sort moves no window within its class";
    /* A stored mode out of range (a layout file may leave one) ranks as normal. */
    k_gui_get_window(ctx, f5)->z_order = 42;
    EXPECT_EQ(_zorder_rank(k_gui_get_window(ctx, f5)), 2);
    // An unknown window id and a NULL context both give 0.
    EXPECT_EQ(k_gui_window_get_zorder(ctx, 99), 0);
    EXPECT_EQ(k_gui_window_get_zorder(NULL, f5), 0);
}

TEST_F(GuiStack, TopmostOpenWindowSkipsMinimisedAndClosedOnes)
{
    // The search goes from the front and skips minimised and closed windows; it returns -1 when
    // none is left or the context is NULL.
    EXPECT_EQ(k_gui_get_topmost_open_window(ctx), -1);
    const int a = window("a");
    const int b = window("b");
    const int c = window("c");
    EXPECT_EQ(k_gui_get_topmost_open_window(ctx), c);
    k_gui_minimize_window(ctx, c);
    EXPECT_EQ(k_gui_get_topmost_open_window(ctx), b);
    k_gui_close_window(ctx, b);
    EXPECT_EQ(k_gui_get_topmost_open_window(ctx), a);
    k_gui_close_window(ctx, a);
    EXPECT_EQ(k_gui_get_topmost_open_window(ctx), -1);
    EXPECT_EQ(k_gui_get_topmost_open_window(NULL), -1);
}

TEST_F(GuiStack, FocusingAWindowRaisesItAndFocusesItsFirstKeyWidget)
{
    const int a = window("a");
    const int b = window("b");
    add_with<K_GUI_LABEL_DATA>(a, K_GUI_KIND_LABEL, 0, 0, 50, 20);
    button(a, "OK", 0, 30);
    const int hidden = textarea(a, 0, 60);
    const int disabled = textarea(a, 0, 90);
    const int area = textarea(a, 0, 120);
    textarea(a, 0, 150);
    k_gui_widget_set_visible(ctx, hidden, 0);
    k_gui_widget_set_enabled(ctx, disabled, 0);
    k_gui_minimize_window(ctx, a);
    // Focusing minimised a raises it and focuses its first visible, enabled text area. The label,
    // the button, the hidden area and the disabled area are all passed over.
    k_gui_focus_window(ctx, a);
    EXPECT_EQ(order(), "b a");
    EXPECT_EQ(k_gui_get_focus(ctx), area) << "labels and buttons are no key widgets";
    EXPECT_EQ(k_gui_window_is_minimised(ctx, a), 1) << "focusing neither opens nor restores";

    add_with<K_GUI_LABEL_DATA>(b, K_GUI_KIND_LABEL, 0, 0, 50, 20);
    button(b, "Only", 0, 30);
    // b holds only a label and a button, so it has no key widget. Focus becomes -1 and the text
    // area in a loses its focused state.
    k_gui_focus_window(ctx, b);
    EXPECT_EQ(order(), "a b");
    EXPECT_EQ(k_gui_get_focus(ctx), -1);
    EXPECT_FALSE(widget(area)->state & K_GUI_STATE_FOCUSED);
    k_gui_focus_window(ctx, 99);
    EXPECT_EQ(order(), "a b");
    EXPECT_EQ(k_gui_get_focus(NULL), -1);
}

TEST_F(GuiStack, TabMovesAmongTheStopsOfTheFocusedWindowThenOfTheFrontWindow)
{
    const int back = window("back");
    const int b1 = button(back, "b1", 0, 0);
    const int bt = textarea(back, 0, 40);
    const int front = window("front");
    const int f1 = button(front, "f1", 0, 0);
    add_with<K_GUI_LABEL_DATA>(front, K_GUI_KIND_LABEL, 0, 40, 50, 20);
    const int f2 = textarea(front, 0, 70);
    const int f_hidden = button(front, "hidden", 0, 100);
    const int f3 = button(front, "f3", 0, 130);
    k_gui_widget_set_visible(ctx, f_hidden, 0);

    struct Step {
        int shift;
        int want;
    } from_nothing[] = {{0, f1}, {0, f2}, {0, f3}, {0, f1}, {ALLEGRO_KEYMOD_SHIFT, f3}, {ALLEGRO_KEYMOD_SHIFT, f2}};
    for (const Step &s : from_nothing) {
        EXPECT_EQ(_tab_traverse(ctx, s.shift), 1);
        EXPECT_EQ(ctx->focused_widget, s.want);
    }
    k_gui_set_focus(ctx, -1);
    EXPECT_EQ(_tab_traverse(ctx, ALLEGRO_KEYMOD_SHIFT), 1);
    EXPECT_EQ(ctx->focused_widget, f3) << "Shift+Tab with no focus takes the last stop";

    /* Focus in the back window: Tab stays in it (and focusing raised it). */
    k_gui_set_focus(ctx, b1);
    EXPECT_EQ(order(), "front back");
    EXPECT_EQ(_tab_traverse(ctx, 0), 1);
    EXPECT_EQ(ctx->focused_widget, bt);
    EXPECT_EQ(_tab_traverse(ctx, 0), 1);
    EXPECT_EQ(ctx->focused_widget, b1);

    /* No focus and the front window minimised: the next open one. */
    k_gui_set_focus(ctx, -1);
    // back is now the front window but minimised, so Tab with no focus takes front's first stop.
    k_gui_minimize_window(ctx, back);
    EXPECT_EQ(_tab_traverse(ctx, 0), 1);
    EXPECT_EQ(ctx->focused_widget, f1);
}

TEST_F(GuiStack, TabIsLeftToATextAreaOnlyWithCtrl)
{
    const int w = window("w");
    const int single = textarea(w, 0, 0);
    const int other = button(w, "x", 0, 40);
    k_gui_set_focus(ctx, single);
    // With Ctrl held in a single-line text area, _tab_traverse returns 0, leaving the key to the
    // area; plain Tab moves on to the button.
    EXPECT_EQ(_tab_traverse(ctx, ALLEGRO_KEYMOD_CTRL), 0);
    EXPECT_EQ(ctx->focused_widget, single);
    EXPECT_EQ(_tab_traverse(ctx, 0), 1);
    EXPECT_EQ(ctx->focused_widget, other);

    /* A window whose stops are all hidden or disabled: Tab is consumed and nothing moves. */
    const int dead = window("dead");
    const int gone = button(dead, "gone", 0, 0);
    k_gui_widget_set_enabled(ctx, gone, 0);
    k_gui_set_focus(ctx, -1);
    EXPECT_EQ(_tab_traverse(ctx, 0), 1);
    EXPECT_EQ(ctx->focused_widget, -1);
}

TEST_F(GuiStack, ArrowsMoveBetweenButtonsInReadingOrderAndWrap)
{
    const int w = window("w");
    // first (y 10) and second (y 12) share a row because they are 2 apart, less than half of 30.
    // third starts the next row. The disabled button and the text area are never targets, and the
    // order wraps at both ends.
    const int first = button(w, "1", 10, 10, 60, 30);
    const int second = button(w, "2", 100, 12, 60, 30);
    const int third = button(w, "3", 10, 50, 60, 30);
    const int off = button(w, "off", 200, 10, 60, 30);
    k_gui_widget_set_enabled(ctx, off, 0);
    textarea(w, 300, 10);
    struct Step {
        int from;
        int forward;
        int want;
    } steps[] = {
        {first, 1, second}, {second, 1, third}, {third, 1, first},
        {first, 0, third},  {third, 0, second}, {second, 0, first},
    };
    for (const Step &s : steps)
        EXPECT_EQ(_button_nav_target(ctx, widget(s.from), s.forward), s.want)
            << s.from << (s.forward ? " forward" : " backward");

    const int lone_window = window("lone");
    const int lone = button(lone_window, "lone", 0, 0);
    // With no other button in its window, there is no target and the result is -1.
    EXPECT_EQ(_button_nav_target(ctx, widget(lone), 1), -1);

    /* Reading order: rows by y when apart by half the smaller height, else by x, else by id. */
    K_GUI_WIDGET a = {}, b = {};
    // a and b are 14 apart, less than 15 (half of 30), so they share a row and b's smaller x puts
    // it first.
    a.id = 1, a.x = 50, a.y = 0, a.h = 30;
    b.id = 2, b.x = 10, b.y = 14, b.h = 30;
    EXPECT_GT(_button_reading_order(&a, &b), 0) << "one row: b is further left";
    b.y = 15;
    EXPECT_LT(_button_reading_order(&a, &b), 0) << "15 apart: a's row comes first";
    // At equal position, the lower id (a) comes first. With zero heights and equal y the pair
    // still forms one row, and the comparison keeps its sign when swapped.
    b.y = 0, b.x = 50;
    EXPECT_LT(_button_reading_order(&a, &b), 0);
    EXPECT_GT(_button_reading_order(&b, &a), 0);
    a.h = b.h = 0;
    EXPECT_EQ(_button_reading_order(&a, &b), -_button_reading_order(&b, &a)) << "zero height: still one row";
}

// Filled in by on_click so the activation test can check how many calls came, and with which id
// and user pointer.
int clicks = 0;
int clicked_id = -1;
void *clicked_user = nullptr;
void on_click(int id, void *user)
{
    clicks++;
    clicked_id = id;
    clicked_user = user;
}

TEST_F(GuiStack, KeyboardActivationFlipsToggleFlashesAndCallsBack)
{
    vt::FakeClock clock(500);
    const int w = window("w");
    int marker = 0;
    const int id = k_gui_add_toggle_button(ctx, w, "T", 0, 0, 60, 30, K_GUI_SHAPE_SQUARE, 0, on_click, &marker);
    K_GUI_BUTTON_DATA *b = (K_GUI_BUTTON_DATA *)widget(id)->data;
    clicks = 0;
    ctx->next_anim_time = 0;
    // At a clock of 500, activation flips the toggle, sets flash_until to 500.12 and moves
    // next_anim_time from 0 to 500.17, then calls back with the id and the user pointer.
    _button_activate(ctx, widget(id));
    EXPECT_EQ(b->toggled, 1);
    EXPECT_DOUBLE_EQ(b->flash_until, 500.12);
    EXPECT_DOUBLE_EQ(ctx->next_anim_time, 500.17);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(clicked_id, id);
    EXPECT_EQ(clicked_user, &marker);

    // next_anim_time is set to 900 here, and the second activation leaves it at 900 while
    // flash_until moves on to 501.12.
    ctx->next_anim_time = 900;
    clock.advance(1);
    _button_activate(ctx, widget(id));
    EXPECT_EQ(b->toggled, 0);
    EXPECT_DOUBLE_EQ(b->flash_until, 501.12);
    EXPECT_DOUBLE_EQ(ctx->next_anim_time, 900) << "a later frame already due stays";

    /* A widget without a record does nothing. */
    K_GUI_WIDGET bare = {};
    bare.kind = K_GUI_KIND_BUTTON;
    // A widget with no record gets no callback, so the count stays at 2.
    _button_activate(ctx, &bare);
    EXPECT_EQ(clicks, 2);
}

TEST_F(GuiStack, TheKeysAFocusTakesDependOnItsKind)
{
    const int w = window("w");
    const int btn = button(w, "b", 0, 0);
    const int area = textarea(w, 0, 40);
    const int list = add_with<K_GUI_LISTBOX_DATA>(w, K_GUI_KIND_LISTBOX, 0, 80, 50, 50);
    const int box = add_with<K_GUI_CHECKBOX_DATA>(w, K_GUI_KIND_CHECKBOX, 0, 140, 50, 20);
    const int syntax = add_with<K_GUI_SYNTAXVIEW_DATA>(w, K_GUI_KIND_SYNTAXVIEW, 0, 170, 50, 50);
    struct Case {
        int focus;
        int key;
        int want;
    } cases[] = {
        {btn, ALLEGRO_KEY_ENTER, 1},  {btn, ALLEGRO_KEY_SPACE, 1},   {btn, ALLEGRO_KEY_PAD_ENTER, 1},
        {btn, ALLEGRO_KEY_LEFT, 1},   {btn, ALLEGRO_KEY_HOME, 0},    {btn, ALLEGRO_KEY_A, 0},
        {area, ALLEGRO_KEY_A, 1},     {area, ALLEGRO_KEY_ESCAPE, 1}, {list, ALLEGRO_KEY_PGDN, 1},
        {list, ALLEGRO_KEY_SPACE, 0}, {syntax, ALLEGRO_KEY_END, 1},  {box, ALLEGRO_KEY_SPACE, 0},
        {box, ALLEGRO_KEY_ENTER, 0},  {-1, ALLEGRO_KEY_ENTER, 0},
    };
    for (const Case &c : cases) {
        k_gui_set_focus(ctx, c.focus);
        EXPECT_EQ(k_gui_focus_takes_key(ctx, c.key), c.want) << "focus " << c.focus << " key " << c.key;
    }
    k_gui_set_focus(ctx, area);
    k_gui_widget_set_enabled(ctx, area, 0);
    EXPECT_EQ(k_gui_focus_takes_key(ctx, ALLEGRO_KEY_A), 0) << "a disabled focus takes nothing";
    EXPECT_EQ(k_gui_focus_takes_key(NULL, ALLEGRO_KEY_A), 0);
    // Enter, pad Enter, Home, PgUp and Down count as navigation keys; Space, Tab, letters and
    // Escape do not.
    for (int key : {ALLEGRO_KEY_ENTER, ALLEGRO_KEY_HOME, ALLEGRO_KEY_PGUP, ALLEGRO_KEY_DOWN, ALLEGRO_KEY_PAD_ENTER})
        EXPECT_EQ(_key_is_nav_key(key), 1);
    for (int key : {ALLEGRO_KEY_SPACE, ALLEGRO_KEY_TAB, ALLEGRO_KEY_A, ALLEGRO_KEY_ESCAPE})
        EXPECT_EQ(_key_is_nav_key(key), 0);
}

TEST_F(GuiStack, ScreenRectanglesAndTitleButtons)
{
    const int w = k_gui_add_window(ctx, "w", 100, 50, 400, 300);
    const int id = button(w, "b", 20, 30, 80, 25);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, w);
    win->scroll_x = 5;
    win->scroll_y = 7;
    float x = -1, y = -1, bw = -1, bh = -1;
    // x is the window's x minus scroll_x plus the widget's x. The expected y counts a 28-pixel
    // title bar, less scroll_y. Any out pointer may be NULL.
    ASSERT_EQ(k_gui_widget_screen_rect(ctx, id, &x, &y, &bw, &bh), 1);
    EXPECT_FLOAT_EQ(x, 100 - 5 + 20);
    EXPECT_FLOAT_EQ(y, 50 + 28 - 7 + 30);
    EXPECT_FLOAT_EQ(bw, 80);
    EXPECT_FLOAT_EQ(bh, 25);
    EXPECT_EQ(k_gui_widget_screen_rect(ctx, id, NULL, NULL, NULL, &bh), 1);
    k_gui_close_window(ctx, w);
    x = -1;
    // Once the window is closed the call returns 0 and writes no out value.
    EXPECT_EQ(k_gui_widget_screen_rect(ctx, id, &x, NULL, NULL, NULL), 0);
    EXPECT_FLOAT_EQ(x, -1) << "untouched";
    EXPECT_EQ(k_gui_widget_screen_rect(ctx, 999, &x, NULL, NULL, NULL), 0);

    /* Close rightmost, then maximise, then minimise, each one present only with its flag. */
    const K_GUI_STYLE &st = ctx->style;
    // The button size falls back to 28 - 4 when the style gives none. The close button ends the
    // style's right margin before the window's right edge, and is centred vertically in the
    // 28-pixel bar.
    const float s = st.tb_btn_size > 0 ? st.tb_btn_size : 28 - 4;
    k_gui_window_set_flags(ctx, w, K_GUI_WINDOW_CLOSE_BUTTON | K_GUI_WINDOW_MINIMIZE_BUTTON);
    ASSERT_EQ(k_gui_window_button_rect(ctx, w, K_GUI_TB_CLOSE, &x, &y, &bw, &bh), 1);
    EXPECT_FLOAT_EQ(x, 100 + 400 - st.tb_btn_right_margin - s);
    EXPECT_FLOAT_EQ(y, 50 + (28 - s) / 2);
    EXPECT_FLOAT_EQ(bw, s);
    ASSERT_EQ(k_gui_window_button_rect(ctx, w, K_GUI_TB_MINIMIZE, &x, NULL, NULL, NULL), 1);
    // Maximise is off, so minimise sits one slot (spacing plus size) left of close, and asking for
    // maximise returns 0. With no title bar, even close returns 0.
    EXPECT_FLOAT_EQ(x, 100 + 400 - st.tb_btn_right_margin - s - (st.tb_btn_spacing + s));
    EXPECT_EQ(k_gui_window_button_rect(ctx, w, K_GUI_TB_MAXIMIZE, &x, NULL, NULL, NULL), 0);
    k_gui_window_set_flags(ctx, w, K_GUI_WINDOW_CLOSE_BUTTON | K_GUI_WINDOW_NO_TITLEBAR);
    EXPECT_EQ(k_gui_window_button_rect(ctx, w, K_GUI_TB_CLOSE, &x, NULL, NULL, NULL), 0);
    EXPECT_EQ(k_gui_window_button_rect(ctx, 99, K_GUI_TB_CLOSE, &x, NULL, NULL, NULL), 0);
}

TEST_F(GuiStack, ButtonsAreFoundByTheirWholeLabel)
{
    const int w = window("w");
    const int save = button(w, "Save", 0, 0);
    button(w, "Save", 0, 40);
    button(w, "Save as", 0, 80);
    // Only a whole, exact label matches, and the first of two buttons labelled Save wins. A
    // prefix, a NULL label and an unknown window give -1.
    EXPECT_EQ(k_gui_window_find_button(ctx, w, "Save"), save);
    EXPECT_EQ(k_gui_window_find_button(ctx, w, "Sav"), -1);
    EXPECT_EQ(k_gui_window_find_button(ctx, w, NULL), -1);
    EXPECT_EQ(k_gui_window_find_button(ctx, 99, "Save"), -1);
    EXPECT_STREQ(k_gui_button_get_label(ctx, save), "Save");
    const int area = textarea(w, 0, 120);
    // A widget that is not a button has no label, so nullptr is returned.
    EXPECT_EQ(k_gui_button_get_label(ctx, area), nullptr);
    EXPECT_EQ(k_gui_widget_is_visible(ctx, save), 1);
    k_gui_widget_set_visible(ctx, save, 0);
    EXPECT_EQ(k_gui_widget_is_visible(ctx, save), 0);
    EXPECT_EQ(k_gui_widget_is_visible(ctx, 999), 0);
}

TEST_F(GuiStack, CloseMenusShutsTheComboAndTheDropDown)
{
    const int w = window("w");
    K_GUI_COMBOBOX_DATA *combo = nullptr;
    K_GUI_DROPMENU_DATA *menu = nullptr;
    const int combo_id = add_with(w, K_GUI_KIND_COMBOBOX, 0, 0, 50, 20, &combo);
    const int menu_id = add_with(w, K_GUI_KIND_DROPMENU, 0, 30, 50, 20, &menu);
    EXPECT_EQ(k_gui_menu_is_open(ctx), 0);
    // The open flags are set by hand on both the context and the records, since k_gui_menu_is_open
    // is read from them.
    ctx->open_combobox = combo_id;
    combo->is_open = 1;
    EXPECT_EQ(k_gui_menu_is_open(ctx), 1);
    ctx->open_dropmenu = menu_id;
    menu->is_open = 1;
    ctx->frame_needed = 0;
    // Closing clears is_open on both records and asks for a frame.
    k_gui_close_menus(ctx);
    EXPECT_EQ(k_gui_menu_is_open(ctx), 0);
    EXPECT_EQ(combo->is_open, 0);
    EXPECT_EQ(menu->is_open, 0);
    EXPECT_EQ(ctx->frame_needed, 1);
    /* An id that names something else is simply forgotten. */
    ctx->open_combobox = menu_id;
    k_gui_close_menus(ctx);
    EXPECT_EQ(ctx->open_combobox, -1);
}

// Holds the last position passed to on_scroll; -1 means no call came since it was reset.
double wheel_position = -1;
void on_scroll(int, double position, void *)
{
    wheel_position = position;
}

TEST_F(GuiStack, TheWheelMovesAScrollbarOnlyWhenItCanScroll)
{
    const int w = window("w");
    K_GUI_SCROLLBAR_DATA *sb = nullptr;
    const int id = add_with(w, K_GUI_KIND_SCROLLBAR, 0, 0, 12, 100, &sb);
    sb->content_size = 100;
    sb->view_size = 100;
    sb->on_change = on_scroll;
    wheel_position = -1;
    // When the content fits the view (100 in 100) the bar cannot scroll, so the wheel is refused
    // and no callback fires.
    EXPECT_EQ(_scrollbar_wheel(widget(id), -1), 0);
    EXPECT_DOUBLE_EQ(wheel_position, -1);
    sb->content_size = 300;
    struct Step {
        int steps;
        double step;
        double want;
        int moved;
    } steps[] = {{-1, 0, 10, 1}, {-3, 0, 40, 1}, {2, 0, 20, 1}, {5, 0, 0, 1},
                 {1, 0, 0, 0},   {-4, 50, 200, 1}, {-1, 50, 200, 0}};
    for (const Step &s : steps) {
        sb->step = s.step;
        wheel_position = -1;
        EXPECT_EQ(_scrollbar_wheel(widget(id), s.steps), s.moved) << "at an end the bar does not take the wheel";
        EXPECT_DOUBLE_EQ(sb->position, s.want);
        EXPECT_DOUBLE_EQ(wheel_position, s.moved ? s.want : -1) << "and reports no change";
    }
    EXPECT_EQ(_scrollbar_wheel(NULL, 1), 0);

    k_gui_window_set_wheel_scrollbar(ctx, w, id);
    EXPECT_EQ(k_gui_get_window(ctx, w)->wheel_scrollbar, id);
    // A negative scrollbar id is stored as -1.
    k_gui_window_set_wheel_scrollbar(ctx, w, -7);
    EXPECT_EQ(k_gui_get_window(ctx, w)->wheel_scrollbar, -1);
}

} // namespace
