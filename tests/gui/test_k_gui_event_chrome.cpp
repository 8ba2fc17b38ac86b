/* Window chrome: title-bar buttons acting only on a release over the button they were pressed on (and no stale
 * press surviving a release elsewhere), title and body drags, the resize grip down to the minimum size, window
 * scrollbar thumbs that jump and capture without pressing the widgets beneath, the focus dropped by presses,
 * raising, adaptive normalisation after a move, and callbacks that add, close or raise windows. No X server. */
#include "event_fixture.h"

namespace {

using ev::calls;
using ev::joined;

constexpr int ALL_BUTTONS = K_GUI_WINDOW_MINIMIZE_BUTTON | K_GUI_WINDOW_MAXIMIZE_BUTTON | K_GUI_WINDOW_CLOSE_BUTTON;

class Chrome : public ev::EventTest {
protected:
    /* The centre of a title-bar button on the canvas. */
    void centre(int window_id, int type, int *x, int *y)
    {
        float bx = 0, by = 0, bw = 0, bh = 0;
        ASSERT_TRUE(k_gui_window_button_rect(ctx, window_id, type, &bx, &by, &bw, &bh));
        *x = (int)(bx + bw / 2);
        *y = (int)(by + bh / 2);
    }
    K_GUI_WINDOW *front() { return (K_GUI_WINDOW *)ctx->windows->end->ptr; }
};

TEST_F(Chrome, TitleButtonsActOnAReleaseOverTheButtonPressed)
{
    const int w = window(100, 100, 300, 200, ALL_BUTTONS);
    int x = 0, y = 0;
    centre(w, K_GUI_TB_CLOSE, &x, &y);
    move(x, y);
    EXPECT_EQ(win(w)->tb_hover, K_GUI_TB_CLOSE);
    down(x, y);
    EXPECT_EQ(win(w)->tb_pressed, K_GUI_TB_CLOSE);
    EXPECT_TRUE(k_gui_window_is_open(ctx, w)) << "nothing acts at the press";
    move(150, 110);
    up(150, 110);
    EXPECT_TRUE(k_gui_window_is_open(ctx, w)) << "released away from the button";
    EXPECT_EQ(win(w)->tb_pressed, 0);

    /* A release outside every window cancels the press: a later release on the button does not act on it. */
    down(x, y);
    up(20, 20);
    EXPECT_EQ(win(w)->tb_pressed, 0);
    down(150, 250);
    up(x, y);
    EXPECT_TRUE(k_gui_window_is_open(ctx, w));

    int mx = 0, my = 0;
    centre(w, K_GUI_TB_MINIMIZE, &mx, &my);
    click(mx, my);
    EXPECT_TRUE(k_gui_window_is_minimised(ctx, w));
    click(mx, my);
    EXPECT_FALSE(k_gui_window_is_minimised(ctx, w));

    k_gui_window_set_close_callback(ctx, w, ev::on_window, NULL);
    click(x, y);
    EXPECT_EQ(joined(), "window " + std::to_string(w));
    EXPECT_TRUE(k_gui_window_is_open(ctx, w)) << "the callback replaces the closing";
    k_gui_window_set_close_callback(ctx, w, NULL, NULL);
    click(x, y);
    EXPECT_FALSE(k_gui_window_is_open(ctx, w));
}

TEST_F(Chrome, TitleDragKeepsTheTitleBarOnTheDisplayUnlessFixedOrMaximised)
{
    const int back = window(100, 100, 300, 200, ALL_BUTTONS);
    const int other = window(150, 150, 300, 200);
    ASSERT_EQ(front()->id, other);
    move(120, 110);
    down(120, 110);
    EXPECT_EQ(front()->id, back) << "the press raised the window";
    EXPECT_TRUE(win(back)->state & K_GUI_WSTATE_DRAGGING);
    /* The 800x600 display keeps the whole title bar's height and K_GUI_TITLE_REACH of its width. */
    const float bottom = 600 - _window_titlebar_h(win(back)), left = K_GUI_TITLE_REACH - 300,
                right = 800 - K_GUI_TITLE_REACH;
    struct Step {
        int x, y;
        float want_x, want_y;
    } steps[] = {
        {20, 30, 0, 20},             /* inside: follows the pointer */
        {-80, -10, -100, 0},         /* partly off the left: allowed; above the top: not */
        {-400, 700, left, bottom},   /* off the left and the bottom */
        {900, 100, right, 90},       /* off the right */
    };
    for (const Step &step : steps) {
        move(step.x, step.y);
        EXPECT_FLOAT_EQ(win(back)->x, step.want_x) << step.x << "," << step.y;
        EXPECT_FLOAT_EQ(win(back)->y, step.want_y) << step.x << "," << step.y;
    }
    up(900, 100);
    EXPECT_FALSE(win(back)->state & K_GUI_WSTATE_DRAGGING);
    move(100, 100);
    EXPECT_FLOAT_EQ(win(back)->x, right);
    /* Its title bar can be grabbed again where it was left. */
    down((int)right + 20, 100);
    EXPECT_TRUE(win(back)->state & K_GUI_WSTATE_DRAGGING);
    up((int)right + 20, 100);

    k_gui_window_set_rect(ctx, back, 100, 100, 300, 200);
    k_gui_maximize_window(ctx, back);
    const float mx = win(back)->x, my = win(back)->y;
    move((int)mx + 20, (int)my + 10);
    down((int)mx + 20, (int)my + 10);
    move((int)mx + 60, (int)my + 50);
    up((int)mx + 60, (int)my + 50);
    EXPECT_FLOAT_EQ(win(back)->x, mx) << "a maximised window does not move";
    int x = 0, y = 0;
    centre(back, K_GUI_TB_MAXIMIZE, &x, &y);
    click(x, y);
    EXPECT_FALSE(k_gui_window_is_maximised(ctx, back)) << "but its buttons work";

    k_gui_window_set_flags(ctx, other, K_GUI_WINDOW_FIXED_POSITION);
    move(420, 160);
    down(420, 160);
    move(440, 180);
    up(440, 180);
    EXPECT_FLOAT_EQ(win(other)->x, 150);
}

TEST_F(Chrome, GripResizesDownToTheMinimum)
{
    const int w = window(100, 100, 300, 200, K_GUI_WINDOW_RESIZABLE);
    /* No bars: the grip is the 14 px square in the corner. */
    move(395, 295);
    down(395, 295);
    ASSERT_TRUE(win(w)->state & K_GUI_WSTATE_RESIZING);
    move(500, 400);
    EXPECT_FLOAT_EQ(win(w)->w, 405);
    EXPECT_FLOAT_EQ(win(w)->h, 305);
    move(-500, -500);
    EXPECT_FLOAT_EQ(win(w)->w, win(w)->min_w);
    EXPECT_FLOAT_EQ(win(w)->h, win(w)->min_h);
    up(-500, -500);
    EXPECT_FALSE(win(w)->state & K_GUI_WSTATE_RESIZING);

    /* With a bar shown the grip shrinks to the bar-width square between the bars. */
    const int s = window(500, 100, 250, 200, K_GUI_WINDOW_RESIZABLE | K_GUI_WINDOW_SCROLLABLE);
    button(s, 10, 400);
    move(737, 287);
    down(737, 287);
    EXPECT_FALSE(win(s)->state & K_GUI_WSTATE_RESIZING) << "inside 14 px, outside 12 px";
    up(737, 287);
    move(745, 295);
    down(745, 295);
    EXPECT_TRUE(win(s)->state & K_GUI_WSTATE_RESIZING);
    up(745, 295);
}

TEST_F(Chrome, ScrollbarPressJumpsTheThumbAndPressesNoWidget)
{
    const int w = window(100, 100, 300, 200, K_GUI_WINDOW_SCROLLABLE);
    const int under = button(w, 285, 10, 20, 20);
    button(w, 10, 400);
    /* The widgets reach 305 across and 420 down in a 300 by 172 body: both bars show, the vertical one (388, 128)
     * to (400, 288) over 160 px of visible height, and the content ends a 4-pixel margin below the last widget
     * (424 down). */
    move(394, 208);
    EXPECT_TRUE(win(w)->state & K_GUI_WSTATE_VSCROLL_HOVER);
    down(394, 208);
    EXPECT_TRUE(win(w)->state & K_GUI_WSTATE_VTHUMB_DRAG);
    EXPECT_NEAR(win(w)->scroll_y, 132, 0.01) << "the thumb's centre jumped to the middle of the track";
    EXPECT_FALSE(has(under, K_GUI_STATE_ACTIVE));
    move(600, 1000);
    EXPECT_NEAR(win(w)->scroll_y, 264, 0.01) << "the window owns the drag beyond its rectangle";
    up(600, 1000);
    EXPECT_FALSE(win(w)->state & K_GUI_WSTATE_VTHUMB_DRAG);
    calls().clear();
    click(390, 150);
    EXPECT_EQ(joined(), "") << "the button under the bar is never pressed";
}

TEST_F(Chrome, PressesDropTheFocus)
{
    const int w = window(100, 100, 300, 200);
    const int c = checkbox(w, 10, 10);
    button(w, 10, 50);
    click(120, 140);
    ASSERT_EQ(k_gui_get_focus(ctx), c);
    EXPECT_TRUE(has(c, K_GUI_STATE_FOCUSED));
    click(120, 180);
    EXPECT_EQ(k_gui_get_focus(ctx), -1) << "a button takes no focus, and the checkbox lost it";
    EXPECT_FALSE(has(c, K_GUI_STATE_FOCUSED));
    click(120, 140);
    click(30, 30);
    EXPECT_EQ(k_gui_get_focus(ctx), -1) << "a press on empty canvas";
    click(120, 140);
    click(200, 110);
    EXPECT_EQ(k_gui_get_focus(ctx), -1) << "a press on the title bar";
}

TEST_F(Chrome, BodyDragOfAWindowWithoutTitleBar)
{
    const int w = window(100, 100, 300, 200, K_GUI_WINDOW_NO_TITLEBAR);
    k_gui_add_image(ctx, w, 10, 10, 50, 50, NULL, K_GUI_IMAGE_FIT);
    button(w, 100, 10);
    const struct {
        int x, y, drags;
        const char *what;
    } presses[] = {
        {250, 250, 1, "free body"},
        {120, 120, 1, "an image takes no press"},
        {210, 115, 0, "a button does"},
    };
    for (const auto &p : presses) {
        k_gui_window_set_rect(ctx, w, 100, 100, 300, 200);
        move(p.x, p.y);
        down(p.x, p.y);
        move(p.x + 10, p.y + 20);
        up(p.x + 10, p.y + 20);
        EXPECT_FLOAT_EQ(win(w)->x, p.drags ? 110 : 100) << p.what;
        EXPECT_FLOAT_EQ(win(w)->y, p.drags ? 120 : 100) << p.what;
    }
    k_gui_window_set_rect(ctx, w, 100, 100, 300, 200);
    k_gui_window_set_flags(ctx, w, K_GUI_WINDOW_NO_TITLEBAR | K_GUI_WINDOW_FIXED_POSITION);
    move(250, 250);
    down(250, 250);
    move(260, 270);
    up(260, 270);
    EXPECT_FLOAT_EQ(win(w)->x, 100);
}

TEST_F(Chrome, AMovedWindowKeepsItsPlaceOnTheDisplayItWasMovedOn)
{
    k_gui_set_display_size(ctx, 1280, 800);
    k_gui_set_resize_mode(ctx, K_GUI_RESIZE_MODE_ADAPTIVE);
    const int w = window(640, 400, 200, 100);
    k_gui_window_set_resize_policy(ctx, w, K_GUI_RESIZE_POLICY_MOVE);
    k_gui_set_display_size(ctx, 1920, 1200);
    ASSERT_FLOAT_EQ(win(w)->x, 960);
    move(970, 610);
    down(970, 610);
    move(1510, 610);
    up(1510, 610);
    ASSERT_FLOAT_EQ(win(w)->x, 1500);
    k_gui_set_display_size(ctx, 1280, 800);
    EXPECT_FLOAT_EQ(win(w)->x, 1000) << "1500 of 1920 is 1000 of 1280";
    EXPECT_FLOAT_EQ(win(w)->y, 400);
}

TEST_F(Chrome, CallbacksThatAddCloseOrRaiseWindows)
{
    const int w = window(100, 100, 300, 200, ALL_BUTTONS);
    const int other = window(500, 100, 200, 200);
    ev::hook() = [&](int id) {
        for (int i = 0; i < 20; i++)
            window(10.0f * i, 500, 50, 50);
        k_gui_raise_window(ctx, other);
        k_gui_close_window(ctx, id);
    };
    k_gui_window_set_close_callback(ctx, w, ev::on_hook, NULL);
    k_gui_window_set_minimize_callback(ctx, w, ev::on_hook, NULL);
    int x = 0, y = 0;
    centre(w, K_GUI_TB_CLOSE, &x, &y);
    move(x, y);
    down(x, y);
    EXPECT_EQ(up(x, y), 1);
    EXPECT_EQ(joined(), "hook " + std::to_string(w));
    EXPECT_FALSE(k_gui_window_is_open(ctx, w));
    EXPECT_EQ(win(w)->tb_pressed, 0);
    k_gui_open_window(ctx, w);
    k_gui_raise_window(ctx, w);
    centre(w, K_GUI_TB_MINIMIZE, &x, &y);
    calls().clear();
    click(x, y);
    EXPECT_EQ(joined(), "hook " + std::to_string(w));
    EXPECT_EQ(front()->id, other);
    EXPECT_EQ(ctx->windows->nb_items, 42u);
}

} // namespace
