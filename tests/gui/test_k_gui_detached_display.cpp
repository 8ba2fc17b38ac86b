/* Detached windows and the main display under the display tests' X server (Xvfb with a window manager): native
 * displays of their own, re-docking, remembered native geometry, native minimise and maximise, drawing into the
 * native displays, the main display's resizes followed by each window policy, and the DPI scale. */
#include <gtest/gtest.h>

#include <allegro5/allegro_primitives.h>
#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "draw_probe.h"
#include "gui_env.h"
#include "k_gui_internal.h"
#include "log_capture.h"
#include "run_capture.h"

// The GL driver keeps what creating an X display allocated until the process ends. The software driver compiles
// shaders while drawing, and slow unwinding of its allocations would deadlock on the unwinder's own lock, so the
// suppressions name the driver's libraries rather than relying on full stacks (pin_gl_driver keeps those
// libraries loaded, so that the leak report can still name them).
extern "C" const char *__lsan_default_suppressions()
{
    // LeakSanitizer reads this string of newline-separated "leak:" patterns and suppresses any
    // leak report whose stack names a matching function or module; the patterns are module names,
    // so a match does not depend on how deep the driver's stack unwinds.
    return "leak:al_create_display\nleak:_dri.so\nleak:libLLVM\nleak:libGLX_mesa.so\nleak:libglapi.so\n";
}

namespace {

// Called by dl_iterate_phdr once per loaded object. RTLD_NOLOAD makes dlopen load nothing new: it
// returns a handle only for a library already mapped, and takes a reference on it. The handle is
// never closed, so the library stays mapped. Returning 0 lets the iteration go on to the next
// object.
int pin_library(struct dl_phdr_info *info, size_t, void *)
{
    const char *name = info->dlpi_name;
    if (name && (strstr(name, "_dri.so") || strstr(name, "libLLVM")))
        dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
    return 0;
}

/* Takes one more reference on the GL driver's libraries, so that destroying the last display does not unload
 * them before the leak report runs. */
void pin_gl_driver()
{
    // This has to run after a display exists, because the driver's libraries are only mapped once
    // al_create_display has loaded them.
    dl_iterate_phdr(pin_library, NULL);
}

/* Longest wait for the window manager or the X server to carry out a request. */
constexpr double WM_WAIT_S = 5.0;

// Every test in the suite shares one main display and one event queue, created once in
// SetUpTestSuite. Each test gets a fresh font and context, wired to them in SetUp. Native displays
// made by detaching are expected to share that queue: detaching fails without one.
class DetachedDisplay : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(vt::use_test_x_display()) << "the X server fixture did not start";
        ASSERT_TRUE(vt::gui_init());
        // Set before the main display is created; the first test checks that detaching leaves
        // these new-display flags as they are.
        al_set_new_display_flags(ALLEGRO_WINDOWED | ALLEGRO_RESIZABLE);
        main_display = al_create_display(800, 600);
        ASSERT_NE(main_display, nullptr);
        // Pinned right after the first display is created, while the driver libraries are
        // certainly mapped.
        pin_gl_driver();
        al_set_window_title(main_display, "Main display");
        queue = al_create_event_queue();
        al_register_event_source(queue, al_get_display_event_source(main_display));
    }
    static void TearDownTestSuite()
    {
        // The null checks cover a SetUpTestSuite that stopped at a failed assertion before
        // creating these.
        if (queue)
            al_destroy_event_queue(queue);
        if (main_display)
            al_destroy_display(main_display);
        queue = NULL;
        main_display = NULL;
    }
    // When the suite setup failed, main_display is null and each test is skipped instead of
    // crashing on it.
    void SetUp() override
    {
        if (!main_display)
            GTEST_SKIP();
        font = vt::gui_font(14);
        ctx = k_gui_new_ctx(font);
        ASSERT_NE(ctx, nullptr);
        k_gui_set_display(ctx, main_display);
        // The context measures window resize policies against this size, so it must match the real
        // display; the resize test calls it again after every resize.
        k_gui_set_display_size(ctx, (float)al_get_display_width(main_display),
                               (float)al_get_display_height(main_display));
        k_gui_set_event_queue(ctx, queue);
        // Several tests check that toolkit calls hand this target back; it is set here so there is
        // a known target to compare against.
        al_set_target_backbuffer(main_display);
    }
    void TearDown() override
    {
        // Checked because a test may destroy the context itself before teardown.
        if (ctx)
            k_gui_destroy_ctx(&ctx);
        k_gui_destroy_font(&font);
        // A condition that never holds turns drain into a 50 ms flush. Leftover events, such as
        // resizes from a test that moved the main display, are acknowledged and dropped here, so
        // they do not reach the next test.
        drain(0.05, [] { return false; });
    }

    /* Hands the queue's events over until the condition holds or the time is up; resizes are acknowledged, as
     * the host and the event dispatcher do. */
    static bool drain(double seconds, const std::function<bool()> &done)
    {
        // The deadline is absolute. With WM_WAIT_S of 5 and 10 ms sleeps, that means about 500
        // polls at most.
        const double end = al_get_time() + seconds;
        ALLEGRO_EVENT ev;
        for (;;) {
            // The queue is emptied before the condition is checked, so a condition that reads the
            // display size sees the state after every pending resize has been acknowledged.
            while (al_get_next_event(queue, &ev))
                if (ev.type == ALLEGRO_EVENT_DISPLAY_RESIZE)
                    al_acknowledge_resize(ev.display.source);
            // The result is done() itself and not "time is up", so a timeout returns false unless
            // the condition happened to hold at that moment.
            if (done() || al_get_time() >= end)
                return done();
            usleep(10000);
        }
    }

    // The pointer is looked up afresh on each call rather than kept across calls that may change
    // the context's windows.
    K_GUI_WINDOW *window(int id) { return k_gui_get_window(ctx, id); }

    ALLEGRO_FONT *font = nullptr;
    K_GUI_CTX *ctx = nullptr;
    static ALLEGRO_DISPLAY *main_display;
    static ALLEGRO_EVENT_QUEUE *queue;
};

// The statics start null; SetUp reads main_display being null as a failed suite setup.
ALLEGRO_DISPLAY *DetachedDisplay::main_display = NULL;
ALLEGRO_EVENT_QUEUE *DetachedDisplay::queue = NULL;

TEST_F(DetachedDisplay, DetachingGivesTheWindowANativeDisplayWithoutItsTitleBar)
{
    // Docked rectangle 100,80 at 400x300; the checks after detaching and attaching compare against
    // these numbers.
    int id = k_gui_add_window(ctx, "Detached plain", 100, 80, 400, 300);
    window(id)->flags = K_GUI_WINDOW_CLOSE_BUTTON;
    int wgt = k_gui_add_custom(ctx, id, 40, 27.2f, 200, 136, NULL, NULL);
    // These state bits and the scroll are set only to show that detaching resets them: the window
    // comes out just OPEN, with scroll 0.
    window(id)->state |= K_GUI_WSTATE_MINIMIZED | K_GUI_WSTATE_DRAGGING | K_GUI_WSTATE_MAXIMIZED;
    window(id)->scroll_y = 30;
    ASSERT_EQ(k_gui_window_detach(ctx, id, 0), 0);
    K_GUI_WINDOW *w = window(id);
    ASSERT_NE(w->display, nullptr);
    EXPECT_EQ(al_get_display_width(w->display), 400);
    // 272 is the docked 300 less 28, the height given up with the title bar that NO_TITLEBAR
    // drops; the frameless test keeps the title bar and gets the full 300.
    EXPECT_EQ(al_get_display_height(w->display), 272);
    EXPECT_FLOAT_EQ(w->x, 0);
    EXPECT_FLOAT_EQ(w->y, 0);
    EXPECT_FLOAT_EQ(w->w, 400);
    EXPECT_FLOAT_EQ(w->h, 272);
    EXPECT_FLOAT_EQ(w->native_w, 400);
    EXPECT_EQ(w->flags, K_GUI_WINDOW_CLOSE_BUTTON | K_GUI_WINDOW_NO_TITLEBAR);
    EXPECT_EQ(w->docked_flags, K_GUI_WINDOW_CLOSE_BUTTON);
    EXPECT_FLOAT_EQ(w->docked_x, 100);
    EXPECT_FLOAT_EQ(w->docked_h, 300);
    EXPECT_EQ(w->state, K_GUI_WSTATE_OPEN);
    EXPECT_FLOAT_EQ(w->scroll_y, 0);
    EXPECT_EQ(w->was_detached, 1);
    // The widget sits at y 27.2 in a native body 272 high: 27.2 / 272 = 0.1. After attaching, the
    // same y is measured against the docked 300.
    EXPECT_FLOAT_EQ(k_gui_get_widget(ctx, wgt)->norm_y, 0.1f) << "normalised against the native size";
    EXPECT_EQ(k_gui_window_is_detached(ctx, id), 1);
    EXPECT_EQ(k_gui_window_get_display(ctx, id), w->display);
    EXPECT_EQ(k_gui_window_from_display(ctx, w->display), id);
    EXPECT_EQ(k_gui_window_from_display(ctx, main_display), -1);
    EXPECT_EQ(k_gui_window_from_display(ctx, NULL), -1);
    EXPECT_EQ(k_gui_count_detached(ctx), 1);
    EXPECT_EQ(al_get_target_bitmap(), al_get_backbuffer(main_display)) << "the caller's target stays";
    EXPECT_EQ(al_get_new_display_flags(), ALLEGRO_WINDOWED | ALLEGRO_RESIZABLE) << "settings for new displays stay";

    /* detaching again only takes the new flags */
    ALLEGRO_DISPLAY *d = w->display;
    // The window is already detached, so this returns 0 and only records the new detach flags; the
    // native display is kept.
    EXPECT_EQ(k_gui_window_detach(ctx, id, K_GUI_DETACH_SCALE_WIDGETS), 0);
    EXPECT_EQ(w->display, d);
    EXPECT_EQ(w->detach_flags, K_GUI_DETACH_SCALE_WIDGETS);

    // Attaching puts back the docked rectangle, the docked flags and the height saved by
    // detaching, and closes the native display.
    ASSERT_EQ(k_gui_window_attach(ctx, id), 0);
    EXPECT_EQ(w->display, nullptr);
    EXPECT_EQ(w->was_detached, 0);
    EXPECT_FLOAT_EQ(w->x, 100);
    EXPECT_FLOAT_EQ(w->h, 300);
    EXPECT_EQ(w->flags, K_GUI_WINDOW_CLOSE_BUTTON);
    EXPECT_FLOAT_EQ(k_gui_get_widget(ctx, wgt)->norm_y, 27.2f / 300);
    EXPECT_EQ(k_gui_count_detached(ctx), 0);
}

TEST_F(DetachedDisplay, FramelessKeepsTheTitleBarAndTinyBodiesKeepTheirHeight)
{
    int id = k_gui_add_window(ctx, "Detached frameless", 10, 10, 400, 300);
    // Frameless keeps the toolkit's own title bar inside the native display, so the display takes
    // the whole 300 height, and Allegro's frameless flag is set on it.
    ASSERT_EQ(k_gui_window_detach(ctx, id, K_GUI_DETACH_FRAMELESS), 0);
    EXPECT_EQ(al_get_display_width(window(id)->display), 400);
    EXPECT_EQ(al_get_display_height(window(id)->display), 300);
    EXPECT_EQ(window(id)->flags & K_GUI_WINDOW_NO_TITLEBAR, 0);
    EXPECT_TRUE(al_get_display_flags(window(id)->display) & ALLEGRO_FRAMELESS);

    // A height of 28.4 is barely more than the title bar. Removing the bar would leave 0.4, below
    // one pixel, so the whole height is kept and truncated to 28.
    int tiny = k_gui_add_window(ctx, "Detached tiny", 10, 10, 120, 28.4f);
    ASSERT_EQ(k_gui_window_detach(ctx, tiny, 0), 0);
    EXPECT_EQ(al_get_display_height(window(tiny)->display), 28) << "28.4 - 28 is below 1: the whole height";
}

TEST_F(DetachedDisplay, WithoutAQueueDetachingFailsAndChangesNothing)
{
    int id = k_gui_add_window(ctx, "Queueless", 10, 20, 200, 100);
    // The queue is cleared after the window exists, so the failure below comes only from the
    // missing queue.
    k_gui_set_event_queue(ctx, NULL);
    EXPECT_EQ(k_gui_get_event_queue(ctx), nullptr);
    vt::LogCapture log;
    EXPECT_EQ(k_gui_window_detach(ctx, id, 0), -1);
    EXPECT_TRUE(log.contains("k_gui_window_detach: no event queue set, call k_gui_set_event_queue first"));
    EXPECT_EQ(window(id)->display, nullptr);
    EXPECT_FLOAT_EQ(window(id)->x, 10);
    // Forced on, to show that a failed detach does not clear was_detached while a successful
    // attach of a docked window does.
    window(id)->was_detached = 1;
    EXPECT_EQ(k_gui_window_detach(ctx, id, 0), -1);
    EXPECT_EQ(window(id)->was_detached, 1);
    EXPECT_EQ(k_gui_window_attach(ctx, id), 0);
    EXPECT_EQ(window(id)->was_detached, 0) << "attaching a docked window forgets it was detached";
    log.clear();
    EXPECT_EQ(k_gui_window_detach(ctx, 99, 0), -1);
    EXPECT_TRUE(log.contains("k_gui_window_detach: no window with id 99"));
    EXPECT_EQ(k_gui_window_attach(ctx, 98), -1);
    EXPECT_TRUE(log.contains("k_gui_window_attach: no window with id 98"));
    // A NULL context is rejected with -1, or with 0 for the count, and the log gets a message
    // naming the failed check, "!(ctx)".
    EXPECT_EQ(k_gui_window_detach(NULL, id, 0), -1);
    EXPECT_EQ(k_gui_window_attach(NULL, id), -1);
    EXPECT_EQ(k_gui_count_detached(NULL), 0);
    k_gui_set_event_queue(NULL, queue);
    EXPECT_TRUE(log.contains("!(ctx)"));
}

TEST_F(DetachedDisplay, TheNativePlaceAndSizeAreRememberedAcrossAttach)
{
    int id = k_gui_add_window(ctx, "Remembered", 50, 60, 300, 228);
    ASSERT_EQ(k_gui_window_detach(ctx, id, K_GUI_DETACH_RESIZABLE), 0);
    ALLEGRO_DISPLAY *d = window(id)->display;
    EXPECT_TRUE(al_get_display_flags(d) & ALLEGRO_RESIZABLE);
    // Both requests go through the X server and window manager asynchronously, so the test polls
    // until the new position and width are visible before attaching.
    al_set_window_position(d, 333, 222);
    al_resize_display(d, 420, 260);
    ASSERT_TRUE(drain(WM_WAIT_S, [&] {
        int x, y;
        al_get_window_position(d, &x, &y);
        return x == 333 && y == 222 && al_get_display_width(d) == 420;
    }));
    ASSERT_EQ(k_gui_window_attach(ctx, id), 0);
    K_GUI_WINDOW *w = window(id);
    // Attaching keeps the native position and size for the next detach, while the docked rectangle
    // stays the one the window was added with.
    EXPECT_EQ(w->native_pos_x, 333);
    EXPECT_EQ(w->native_pos_y, 222);
    EXPECT_FLOAT_EQ(w->native_w, 420);
    EXPECT_FLOAT_EQ(w->native_h, 260);
    EXPECT_FLOAT_EQ(w->x, 50);
    EXPECT_FLOAT_EQ(w->w, 300);

    // The second detach opens at the remembered 420x260 instead of the 300x200 body the docked
    // size would give.
    ASSERT_EQ(k_gui_window_detach(ctx, id, K_GUI_DETACH_RESIZABLE), 0);
    d = window(id)->display;
    EXPECT_EQ(al_get_display_width(d), 420);
    EXPECT_EQ(al_get_display_height(d), 260);
    EXPECT_TRUE(drain(WM_WAIT_S, [&] {
        int x, y;
        al_get_window_position(d, &x, &y);
        return x == 333 && y == 222;
    })) << "the second native window opens where the first one was left";
}

TEST_F(DetachedDisplay, NativeMinimiseAndMaximiseGoThroughTheWindowManager)
{
    int id = k_gui_add_window(ctx, "Native chrome", 20, 20, 360, 240);
    ASSERT_EQ(k_gui_window_detach(ctx, id, K_GUI_DETACH_FRAMELESS), 0);
    ALLEGRO_DISPLAY *d = window(id)->display;
    // A display just created is not hidden.
    EXPECT_EQ(k_gui_window_native_is_hidden(ctx, id), 0);

    /* the window manager maximises the frameless display to the screen, and restores it */
    k_gui_maximize_window(ctx, id);
    // The window manager maximises the display to this 1600x1000 size. The toolkit only asks for
    // it, so the new size is polled for.
    EXPECT_TRUE(drain(WM_WAIT_S, [&] { return al_get_display_width(d) == 1600 && al_get_display_height(d) == 1000; }))
        << al_get_display_width(d) << "x" << al_get_display_height(d);
    EXPECT_TRUE(window(id)->state & K_GUI_WSTATE_MAXIMIZED);
    // A second call toggles back, and the display returns to the size it was detached with.
    k_gui_maximize_window(ctx, id);
    EXPECT_TRUE(drain(WM_WAIT_S, [&] { return al_get_display_width(d) == 360 && al_get_display_height(d) == 240; }))
        << al_get_display_width(d) << "x" << al_get_display_height(d);

    /* the user minimises it at the window manager: the toolkit sees it hidden */
    std::string out;
    // The window is minimised from outside, through xdotool and the window manager. The toolkit
    // learns of it only by the display's events, so the test polls for the hidden state.
    ASSERT_EQ(vt::run_capture({"xdotool", "search", "--name", "^Native chrome$", "windowminimize"}, "", &out, 10000),
              0);
    EXPECT_TRUE(drain(WM_WAIT_S, [&] { return k_gui_window_native_is_hidden(ctx, id) == 1; }));
    EXPECT_TRUE(al_get_display_flags(d) & ALLEGRO_MINIMIZED);

    int docked = k_gui_add_window(ctx, "Docked", 0, 0, 100, 100);
    EXPECT_EQ(k_gui_window_native_is_hidden(ctx, docked), 0);
    // Setting the flag by hand on a docked window still reads as not hidden: the query only looks
    // at it for a detached window.
    window(docked)->native_hidden = 1;
    EXPECT_EQ(k_gui_window_native_is_hidden(ctx, docked), 0) << "a docked window is never natively hidden";
}

TEST_F(DetachedDisplay, IconsNeedADetachedWindowAndAtLeastOne)
{
    int id = k_gui_add_window(ctx, "Icons", 0, 0, 200, 150);
    // Memory bitmaps are made so the icons do not depend on any display, and the caller's bitmap
    // flags are put back at once.
    int flags = al_get_new_bitmap_flags();
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
    ALLEGRO_BITMAP *icons[2] = {al_create_bitmap(16, 16), al_create_bitmap(32, 32)};
    al_set_new_bitmap_flags(flags);
    vt::LogCapture log;
    // The checks fail in this order: a docked window, then a count below one, then a NULL array.
    // Each step passes the one before it.
    EXPECT_EQ(k_gui_window_set_native_icons(ctx, id, icons, 1), -1);
    EXPECT_TRUE(log.contains("k_gui_window_set_native_icons: window " + std::to_string(id) + " is not detached"));
    ASSERT_EQ(k_gui_window_detach(ctx, id, 0), 0);
    EXPECT_EQ(k_gui_window_set_native_icons(ctx, id, icons, 0), -1);
    EXPECT_TRUE(log.contains("k_gui_window_set_native_icons: num_icons must be >= 1"));
    EXPECT_EQ(k_gui_window_set_native_icons(ctx, id, NULL, 1), -1);
    EXPECT_TRUE(log.contains("!(icons)"));
    EXPECT_EQ(k_gui_window_set_native_icons(ctx, id, icons, 1), 0);
    EXPECT_EQ(k_gui_window_set_native_icons(ctx, id, icons, 2), 0);
    al_destroy_bitmap(icons[0]);
    al_destroy_bitmap(icons[1]);
}

TEST_F(DetachedDisplay, LayoutFileKeepsDetachedWindowsAndDetachesThemAgain)
{
    // mkdtemp replaces the trailing X's in place, so tmpl afterwards holds the directory path that
    // is removed at the end.
    char tmpl[] = "/tmp/vesk_layout_display_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string path = std::string(tmpl) + "/layout.json";
    int id = k_gui_add_window(ctx, "Layout native", 150, 120, 300, 228);
    window(id)->flags = K_GUI_WINDOW_CLOSE_BUTTON;
    ASSERT_EQ(k_gui_window_detach(ctx, id, K_GUI_DETACH_RESIZABLE), 0);
    ALLEGRO_DISPLAY *d = window(id)->display;
    // The position is polled before saving, so the file records where the native window really
    // ended up.
    al_set_window_position(d, 210, 170);
    ASSERT_TRUE(drain(WM_WAIT_S, [&] {
        int x, y;
        al_get_window_position(d, &x, &y);
        return x == 210 && y == 170;
    }));
    ASSERT_EQ(k_gui_save_layout_json(ctx, path.c_str()), 0);
    k_gui_destroy_ctx(&ctx);

    ctx = k_gui_new_ctx(font);
    k_gui_set_display(ctx, main_display);
    k_gui_set_display_size(ctx, 800, 600);
    // The window is re-created under the same title but at 0,0 and 100x100, so the rectangle
    // checked after loading can only come from the file.
    int again = k_gui_add_window(ctx, "Layout native", 0, 0, 100, 100);
    // The queue is set before loading; with it, the loader can detach the window at once instead
    // of leaving it docked.
    k_gui_set_event_queue(ctx, queue);
    ASSERT_EQ(k_gui_load_layout_json(ctx, path.c_str()), 0);
    K_GUI_WINDOW *w = window(again);
    ASSERT_NE(w->display, nullptr) << "an open window with a queue is detached at once";
    EXPECT_EQ(al_get_display_width(w->display), 300);
    // The file keeps the docked 300x228. The native body is 228 less the 28 of the title bar,
    // which gives 200.
    EXPECT_EQ(al_get_display_height(w->display), 200);
    EXPECT_FLOAT_EQ(w->docked_x, 150) << "the file keeps the docked rectangle";
    EXPECT_FLOAT_EQ(w->docked_h, 228);
    EXPECT_EQ(w->docked_flags, K_GUI_WINDOW_CLOSE_BUTTON);
    EXPECT_EQ(w->detach_flags, K_GUI_DETACH_RESIZABLE);
    ALLEGRO_DISPLAY *d2 = w->display;
    EXPECT_TRUE(drain(WM_WAIT_S, [&] {
        int x, y;
        al_get_window_position(d2, &x, &y);
        return x == 210 && y == 170;
    }));

    /* loading again while it is detached changes its docked place, not its place in its own display */
    ASSERT_EQ(k_gui_load_layout_json(ctx, path.c_str()), 0);
    EXPECT_EQ(w->display, d2);
    EXPECT_FLOAT_EQ(w->x, 0);
    EXPECT_FLOAT_EQ(w->y, 0);
    EXPECT_TRUE(w->flags & K_GUI_WINDOW_NO_TITLEBAR);
    unlink(path.c_str());
    rmdir(tmpl);
}

/* ---- drawing the native displays ---- */

struct Capture {
    int calls = 0;
    ALLEGRO_BITMAP *picture = nullptr;
};
Capture capture;

/* Called inside the detached drawing pass: copies what the native backbuffer holds so far. */
void capture_backbuffer(int, void *)
{
    // The count tells how many drawing passes reached this window's content.
    capture.calls++;
    if (capture.picture)
        al_destroy_bitmap(capture.picture);
    int flags = al_get_new_bitmap_flags();
    // The clone is a memory bitmap, so it can be read pixel by pixel and outlives the native
    // display it was copied from.
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
    capture.picture = al_clone_bitmap(al_get_target_bitmap());
    al_set_new_bitmap_flags(flags);
}

TEST_F(DetachedDisplay, DetachedWindowsAreDrawnIntoTheirDisplayAndClosedOnesDockAgain)
{
    // Reset, since an earlier run of the test can leave a count and a bitmap behind.
    capture = Capture();
    int id = k_gui_add_window(ctx, "Drawn detached", 120, 90, 320, 228);
    window(id)->flags = K_GUI_WINDOW_CLOSE_BUTTON;
    int cb = k_gui_add_checkbox(ctx, id, "Detached checkbox", 20, 20, 220, 24, 1, NULL, NULL);
    int pb = k_gui_add_progressbar(ctx, id, 20, 60, 220, 20);
    k_gui_progressbar_set_value(ctx, pb, 0.4f);
    k_gui_window_set_content_draw_callback(ctx, id, capture_backbuffer, NULL);
    ASSERT_EQ(k_gui_window_detach(ctx, id, 0), 0);
    ALLEGRO_DISPLAY *d = window(id)->display;

    k_gui_draw_detached(ctx);
    ASSERT_EQ(capture.calls, 1);
    ASSERT_NE(capture.picture, nullptr);
    EXPECT_EQ(al_get_target_bitmap(), al_get_backbuffer(main_display)) << "the caller's target comes back";
    // The drawing pass sets no event display once it ends.
    EXPECT_EQ(ctx->event_display, nullptr);
    vt::save_screenshot(capture.picture, "detached_native_window");
    const K_GUI_THEME &T = window(id)->theme;
    // Pixel 300,150 lies in the body. The display is cleared to the body colour over black, and
    // the body colour is drawn over that again.
    EXPECT_PIXEL(capture.picture, 300, 150, vt::over(T.bg_normal, vt::over_black(T.bg_normal)))
        << "body over the display cleared to the body colour";
    EXPECT_PIXEL(capture.picture, 0, 150, vt::over(T.border_normal, vt::over_black(T.bg_normal)))
        << "the border lies inside the native display";
    EXPECT_PIXEL(capture.picture, 319, 150, vt::over(T.border_normal, vt::over_black(T.bg_normal)));
    // The checkbox at y 20 has its border at y 32, with nothing shifting it down: the content
    // starts at the native display's top.
    EXPECT_PIXEL(capture.picture, 20, 32, vt::over_black(k_gui_get_widget(ctx, cb)->theme.border_normal))
        << "the widgets start at the top: no title bar";

    /* a halted or minimised display is not drawn */
    window(id)->drawing_halted = 1;
    k_gui_draw_detached(ctx);
    EXPECT_EQ(capture.calls, 1);
    window(id)->drawing_halted = 0;

    /* the user closed the native window: the next pass docks it again, closed and remembered */
    k_gui_close_window(ctx, id);
    EXPECT_EQ(window(id)->native_hidden, 1);
    k_gui_draw_detached(ctx);
    K_GUI_WINDOW *w = window(id);
    EXPECT_EQ(w->display, nullptr);
    EXPECT_EQ(k_gui_window_from_display(ctx, d), -1);
    EXPECT_FLOAT_EQ(w->x, 120);
    EXPECT_FLOAT_EQ(w->y, 90);
    EXPECT_FLOAT_EQ(w->h, 228);
    EXPECT_EQ(w->flags, K_GUI_WINDOW_CLOSE_BUTTON);
    EXPECT_EQ(w->was_detached, 1);
    // It comes back docked and closed, with was_detached still set, so opening it again can detach
    // it once more.
    EXPECT_EQ(w->state & K_GUI_WSTATE_OPEN, 0);
    EXPECT_FLOAT_EQ(w->native_w, 320);
    EXPECT_EQ(capture.calls, 1);

    /* opened again while the host has a queue, it goes back into a native display of the remembered size */
    k_gui_open_window(ctx, id);
    ASSERT_NE(w->display, nullptr);
    EXPECT_EQ(al_get_display_width(w->display), 320);
    EXPECT_EQ(al_get_display_height(w->display), 200);
    /* attached, it is drawn docked in the main display with its title bar */
    ASSERT_EQ(k_gui_window_attach(ctx, id), 0);
    al_set_target_backbuffer(main_display);
    al_clear_to_color(al_map_rgb(20, 20, 24));
    // Drawing the main display runs the content callback again, now while the target is the main
    // backbuffer, so the capture holds the docked window over the 20,20,24 clear.
    k_gui_draw(ctx);
    EXPECT_EQ(capture.calls, 2);
    vt::save_screenshot(capture.picture, "detached_docked_again");
    // Point 200,100 lies 10 pixels below the window's top at 90, inside the restored title bar.
    EXPECT_PIXEL(capture.picture, 200, 100, vt::over(T.bg_active, (vt::Rgba{20, 20, 24, 255})))
        << "its title bar is back";
    al_destroy_bitmap(capture.picture);
    capture.picture = nullptr;
}

TEST_F(DetachedDisplay, DestroyingTheContextClosesEveryNativeDisplay)
{
    int a = k_gui_add_window(ctx, "First native", 0, 0, 200, 150);
    int b = k_gui_add_window(ctx, "Second native", 0, 0, 200, 150);
    ASSERT_EQ(k_gui_window_detach(ctx, a, 0), 0);
    ASSERT_EQ(k_gui_window_detach(ctx, b, K_GUI_DETACH_FRAMELESS), 0);
    // Both context display pointers are aimed at native displays to check that destroying them
    // still leaves the main backbuffer as the target.
    ctx->active_display = window(a)->display;
    ctx->event_display = window(b)->display;
    EXPECT_EQ(k_gui_count_detached(ctx), 2);
    k_gui_destroy_ctx(&ctx);
    EXPECT_EQ(al_get_target_bitmap(), al_get_backbuffer(main_display));
    std::string out;
    // xdotool search exits nonzero when no window matches, so a nonzero status means the native
    // window is gone.
    EXPECT_NE(vt::run_capture({"xdotool", "search", "--name", "^First native$"}, "", &out, 10000), 0)
        << "no such X window is left: " << out;
}

/* ---- the main display ---- */

TEST_F(DetachedDisplay, MainDisplayResizeMovesWindowsByTheirPolicy)
{
    // Adaptive mode makes windows follow main-display resizes according to their policies. The
    // window with no policy set stays put.
    k_gui_set_resize_mode(ctx, K_GUI_RESIZE_MODE_ADAPTIVE);
    int still = k_gui_add_window(ctx, "Policy none", 20, 20, 200, 120);
    int grows = k_gui_add_window(ctx, "Policy move and resize", 200, 150, 400, 300);
    int moves = k_gui_add_window(ctx, "Policy move", 400, 300, 200, 120);
    int away = k_gui_add_window(ctx, "Policy move, detached", 600, 20, 180, 120);
    k_gui_add_checkbox(ctx, grows, "Scaled with the window", 20, 20, 200, 24, 1, NULL, NULL);
    k_gui_add_progressbar(ctx, grows, 20, 60, 360, 20);
    k_gui_window_set_resize_policy(ctx, moves, K_GUI_RESIZE_POLICY_MOVE);
    k_gui_window_set_resize_policy(ctx, grows, K_GUI_RESIZE_POLICY_MOVE_RESIZE);
    k_gui_window_set_resize_policy(ctx, away, K_GUI_RESIZE_POLICY_MOVE);
    // Detached after its policy is set, to show that a policy does not move a window living in its
    // own display.
    ASSERT_EQ(k_gui_window_detach(ctx, away, 0), 0);

    // Going from 800x600 to 1200x900 scales by 1.5 on both axes. So "Policy move" goes from
    // 400,300 to 600,450 at the same size, and "Policy move and resize" goes from 200,150 at
    // 400x300 to 300,225 at 600x450.
    ASSERT_TRUE(al_resize_display(main_display, 1200, 900));
    ASSERT_TRUE(drain(WM_WAIT_S, [] { return al_get_display_width(main_display) == 1200; }));
    // The context only learns the new size here; the window positions checked below are worked out
    // from the change between the old size and this one.
    k_gui_set_display_size(ctx, (float)al_get_display_width(main_display),
                           (float)al_get_display_height(main_display));
    EXPECT_FLOAT_EQ(window(still)->x, 20);
    EXPECT_FLOAT_EQ(window(moves)->x, 600);
    EXPECT_FLOAT_EQ(window(moves)->y, 450);
    EXPECT_FLOAT_EQ(window(moves)->w, 200);
    EXPECT_FLOAT_EQ(window(grows)->x, 300);
    EXPECT_FLOAT_EQ(window(grows)->w, 600);
    EXPECT_FLOAT_EQ(window(grows)->h, 450);
    EXPECT_FLOAT_EQ(window(away)->x, 0) << "a detached window stays in its own display";

    al_set_target_backbuffer(main_display);
    /* Mesa's drawable takes the new size at the next swap after a resize the program asked for itself */
    al_flip_display();
    al_clear_to_color(al_map_rgb(20, 20, 24));
    k_gui_draw(ctx);
    int flags = al_get_new_bitmap_flags();
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
    // The backbuffer is copied before the flip, since Allegro leaves the backbuffer's contents
    // undefined after it.
    ALLEGRO_BITMAP *shot = al_clone_bitmap(al_get_backbuffer(main_display));
    al_set_new_bitmap_flags(flags);
    al_flip_display();
    vt::save_screenshot(shot, "main_display_resized_policies");
    // Pixel 700,460 is 100 in and 10 down from the moved window's corner at 600,450, inside its
    // title bar.
    EXPECT_PIXEL(shot, 600 + 100, 450 + 10, vt::over(window(moves)->theme.bg_active, (vt::Rgba{20, 20, 24, 255})));
    // Pixel 890,425 is 590 in and 200 down from the scaled window's corner at 300,225. That puts
    // it in the body, below the checkbox and progress bar, which scale to end near 120 below the
    // window's top.
    EXPECT_PIXEL(shot, 300 + 590, 150 * 1.5 + 200, vt::over(window(grows)->theme.bg_normal,
                                                             (vt::Rgba{20, 20, 24, 255})));
    al_destroy_bitmap(shot);

    ASSERT_TRUE(al_resize_display(main_display, 800, 600));
    ASSERT_TRUE(drain(WM_WAIT_S, [] { return al_get_display_width(main_display) == 800; }));
    k_gui_set_display_size(ctx, 800, 600);
    // Scaling by 1.5 and back by 800/1200 returns exactly 400, with no rounding carried over from
    // the larger size.
    EXPECT_FLOAT_EQ(window(grows)->w, 400) << "back to the first size without drift";
}

TEST_F(DetachedDisplay, DpiScaleOfARealDisplayIsOne)
{
    // Under the test X server, the detected scale of the real display is 1, and detecting it also
    // sets the context's scale.
    EXPECT_FLOAT_EQ(k_gui_detect_dpi_scale(ctx, main_display), 1.0f);
    EXPECT_FLOAT_EQ(k_gui_get_dpi_scale(ctx), 1.0f);
}

} // namespace
