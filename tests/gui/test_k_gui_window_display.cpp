/* Windows in a native display of their own on the test X server with its window manager: maximising through
 * the window manager and back, minimising to the title bar, the caption as the native title, and closing and
 * reopening. */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "gui_env.h"
#include "gui_program.h"
#include "k_gui_internal.h"

// Under the sanitizers: the GL driver keeps blocks from display creation until the process ends, in a module it
// has unloaded by then, so they cannot be told apart; full allocation stacks, which would name them, deadlock in
// the unwinder once a second display loads the driver's code. The windows' own allocations are leak-checked by
// the headless window tests.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

namespace {

class WindowDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vt::use_test_x_display()) << "the X server fixture did not start";
        ASSERT_TRUE(vt::gui_init());
        font = vt::gui_font(14);
        ctx = k_gui_new_ctx(font);
        ASSERT_NE(ctx, nullptr);
        id = k_gui_add_window(ctx, "Detached", 10, 20, 300, 200);
        win = k_gui_get_window(ctx, id);
        /* A frameless detached window as the detaching code leaves it: filling its own display at (0, 0). */
        al_set_new_display_flags(ALLEGRO_WINDOWED | ALLEGRO_FRAMELESS | ALLEGRO_RESIZABLE);
        ALLEGRO_DISPLAY *display = al_create_display(300, 200);
        ASSERT_NE(display, nullptr);
        al_set_window_title(display, "Detached");
        queue = al_create_event_queue();
        al_register_event_source(queue, al_get_display_event_source(display));
        win->display = display;
        win->detach_flags = K_GUI_DETACH_FRAMELESS;
        win->was_detached = 1;
        win->x = win->y = 0;
    }
    void TearDown() override
    {
        /* The context first: closing its native displays takes them off the queue. */
        if (ctx)
            k_gui_destroy_ctx(&ctx);
        if (queue)
            al_destroy_event_queue(queue);
        k_gui_destroy_font(&font);
    }

    /* Waits until the display has the wanted size (as the window manager's resize events tell it), at most a
     * few seconds; the size it has then. */
    void settle(int want_w, int want_h, int *w, int *h)
    {
        for (int i = 0; i < 50; i++) {
            ALLEGRO_EVENT ev;
            if (al_wait_for_event_timed(queue, &ev, 0.1f) && ev.type == ALLEGRO_EVENT_DISPLAY_RESIZE)
                al_acknowledge_resize(win->display);
            *w = al_get_display_width(win->display);
            *h = al_get_display_height(win->display);
            if ((want_w < 0 || *w == want_w) && (want_h < 0 || *h == want_h))
                return;
        }
    }

    ALLEGRO_FONT *font = nullptr;
    K_GUI_CTX *ctx = nullptr;
    ALLEGRO_EVENT_QUEUE *queue = nullptr;
    K_GUI_WINDOW *win = nullptr;
    int id = -1;
};

TEST_F(WindowDisplay, TheWindowManagerMaximisesAndRestoresAFramelessWindow)
{
    k_gui_minimize_window(ctx, id);
    int w = 0, h = 0;
    settle(300, 28, &w, &h);
    EXPECT_EQ(h, 28) << "minimised: the title bar only";
    k_gui_restore_window(ctx, id);
    settle(300, 200, &w, &h);
    EXPECT_EQ(h, 200);

    k_gui_minimize_window(ctx, id);
    k_gui_maximize_window(ctx, id);
    EXPECT_EQ(k_gui_window_is_maximised(ctx, id), 1);
    EXPECT_EQ(k_gui_window_is_minimised(ctx, id), 0) << "maximising un-minimises";
    EXPECT_FLOAT_EQ(win->saved_w, 300);
    EXPECT_FLOAT_EQ(win->saved_h, 200);
    settle(-1, -1, &w, &h);
    for (int i = 0; i < 30 && w <= 300; i++)
        settle(-1, -1, &w, &h);
    EXPECT_GT(w, 1000) << "the window manager filled the screen";
    EXPECT_GT(h, 600);

    k_gui_maximize_window(ctx, id);
    EXPECT_EQ(k_gui_window_is_maximised(ctx, id), 0);
    settle(300, 200, &w, &h);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);
}

TEST_F(WindowDisplay, TheCaptionIsTheNativeTitleAndClosingHidesTheNativeWindow)
{
    k_gui_window_set_caption(ctx, id, "Run 3 of 7");
    EXPECT_NE(vt::xdotool({"search", "--sync", "--name", "^Run 3 of 7$"}), "");
    k_gui_window_set_caption(ctx, id, NULL);
    EXPECT_NE(vt::xdotool({"search", "--sync", "--name", "^Detached$"}), "") << "an empty caption shows the title";

    k_gui_close_window(ctx, id);
    EXPECT_EQ(win->native_hidden, 1);
    EXPECT_EQ(k_gui_window_is_open(ctx, id), 0);
    k_gui_open_window(ctx, id);
    EXPECT_EQ(win->native_hidden, 0);
    EXPECT_EQ(k_gui_window_is_open(ctx, id), 1);
}

TEST_F(WindowDisplay, AClosedDetachedWindowOpensDetachedAgainWhereTheUserLeftIt)
{
    const int other = k_gui_add_window(ctx, "Remembered", 50, 60, 260, 180);
    k_gui_set_event_queue(ctx, queue);
    ASSERT_EQ(k_gui_window_detach(ctx, other, 0), 0);
    K_GUI_WINDOW *o = k_gui_get_window(ctx, other);
    ALLEGRO_DISPLAY *first = o->display;
    al_set_window_position(first, 333, 222);
    int x = 0, y = 0;
    for (int i = 0; i < 50 && (abs(x - 333) > 32 || abs(y - 222) > 32); i++) {
        ALLEGRO_EVENT ev;
        al_wait_for_event_timed(queue, &ev, 0.05f);
        al_get_window_position(first, &x, &y);
    }
    k_gui_close_window(ctx, other);
    EXPECT_EQ(o->native_hidden, 1);
    k_gui_draw_detached(ctx); /* docks it, closed, its native place remembered */
    ASSERT_EQ(o->display, nullptr);
    EXPECT_EQ(o->was_detached, 1);

    k_gui_open_window(ctx, other);
    ASSERT_NE(o->display, nullptr) << "opened detached again";
    EXPECT_EQ(k_gui_window_is_open(ctx, other), 1);
    EXPECT_EQ(al_get_display_width(o->display), 260);
    EXPECT_EQ(al_get_display_height(o->display), 152);
    /* Near the remembered place: the window manager's frame may shift what Allegro reads back by its own size. */
    const int px = o->native_pos_x, py = o->native_pos_y;
    EXPECT_NEAR(px, 333, 32);
    EXPECT_NEAR(py, 222, 32);
    for (int i = 0; i < 20; i++) {
        ALLEGRO_EVENT ev;
        al_wait_for_event_timed(queue, &ev, 0.05f);
    }
    al_get_window_position(o->display, &x, &y);
    EXPECT_NEAR(x, px, 32);
    EXPECT_NEAR(y, py, 32);

    /* Without an event queue it opens docked and stays remembered. */
    k_gui_close_window(ctx, other);
    k_gui_draw_detached(ctx);
    k_gui_set_event_queue(ctx, NULL);
    k_gui_open_window(ctx, other);
    EXPECT_EQ(o->display, nullptr);
    EXPECT_EQ(o->was_detached, 1);
    EXPECT_EQ(k_gui_window_is_open(ctx, other), 1);
}

} // namespace
