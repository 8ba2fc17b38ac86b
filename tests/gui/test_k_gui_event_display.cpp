/* The dispatcher on a real display under the test X server: this test is the toolkit program. It opens an
 * Allegro display with a context, drives it with real X input through xdotool (pointer moves, clicks, drags,
 * keys with Shift and AltGr, Tab) and hands every event Allegro delivers to k_gui_process_event, waiting for
 * the effect with a bound. Also the display events of a detached window's native display, the clipboard on
 * Ctrl+C and the middle-button paste. */
#include <math.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "event_standins.h"
#include "gui_program.h"
#include "k_clipboard.h"
#include "run_capture.h"

// Under the sanitizers: the GL driver keeps what creating a display allocated until the process ends, in a
// module it has unloaded by then, so those blocks cannot be told apart from others; and full allocation stacks
// deadlock in the unwinder under the driver's compiler. The dispatcher's own leaks are checked by the headless
// event tests.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

namespace {

using ev::calls;
using ev::joined;

constexpr int WAIT_MS = 5000;
constexpr int DISPLAY_W = 800;
constexpr int DISPLAY_H = 600;

/* One event as Allegro delivered it, with the context's modifier bits after the dispatcher saw it. */
struct Seen {
    unsigned type;
    int keycode;
    int unichar;
    unsigned modifiers;
    unsigned button;
    int ctx_modifiers;
};

class EventDisplay : public ::testing::Test {
protected:
    /* The X keyboard layout to use; set before the keyboard driver reads the key map. */
    virtual const char *layout() { return nullptr; }

    void SetUp() override
    {
        ASSERT_TRUE(vt::use_test_x_display()) << "the X server fixture did not start";
        if (layout()) {
            ASSERT_EQ(run({"setxkbmap", "-layout", "us", "-variant", layout()}), 0);
        }
        ASSERT_TRUE(vt::gui_init());
        ASSERT_TRUE(al_install_keyboard());
        ASSERT_TRUE(al_install_mouse());
        al_set_new_display_flags(ALLEGRO_WINDOWED);
        display = al_create_display(DISPLAY_W, DISPLAY_H);
        ASSERT_NE(display, nullptr);
        al_set_window_title(display, "Kavrel events");
        font = al_create_builtin_font();
        ctx = k_gui_new_ctx(font);
        ASSERT_NE(ctx, nullptr);
        k_gui_set_display(ctx, display);
        k_gui_set_display_size(ctx, DISPLAY_W, DISPLAY_H);
        queue = al_create_event_queue();
        al_register_event_source(queue, al_get_display_event_source(display));
        al_register_event_source(queue, al_get_keyboard_event_source());
        al_register_event_source(queue, al_get_mouse_event_source());
        k_gui_set_event_queue(ctx, queue);
        draw();
        xid = first_line(vt::xdotool({"search", "--sync", "--onlyvisible", "--name", "^Kavrel events$"}));
        ASSERT_NE(xid, "") << "no X window of the display";
        vt::xdotool({"windowactivate", "--sync", xid});
        calls().clear();
    }
    void TearDown() override
    {
        if (ctx)
            k_gui_destroy_ctx(&ctx);
        if (queue)
            al_destroy_event_queue(queue);
        k_gui_destroy_font(&font);
        if (display)
            al_destroy_display(display);
        if (layout())
            run({"setxkbmap", "-layout", "us"});
    }

    static int run(const std::vector<std::string> &argv)
    {
        std::string out;
        return vt::run_capture(argv, "", &out, 10000);
    }
    static std::string first_line(const std::string &s) { return s.substr(0, s.find('\n')); }

    void draw()
    {
        al_set_target_backbuffer(display);
        al_clear_to_color(al_map_rgb(32, 34, 40));
        k_gui_draw(ctx);
        al_flip_display();
    }

    /* Hands Allegro's events to the dispatcher until done() holds, at most WAIT_MS; done() at the end. */
    bool pump(const std::function<bool()> &done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
        while (std::chrono::steady_clock::now() < deadline) {
            ALLEGRO_EVENT e;
            while (al_wait_for_event_timed(queue, &e, 0.02f)) {
                k_gui_process_event(ctx, &e);
                const bool key = e.type >= ALLEGRO_EVENT_KEY_DOWN && e.type <= ALLEGRO_EVENT_KEY_UP;
                const bool button = e.type == ALLEGRO_EVENT_MOUSE_BUTTON_DOWN || e.type == ALLEGRO_EVENT_MOUSE_BUTTON_UP;
                seen.push_back({e.type, key ? e.keyboard.keycode : 0, key ? e.keyboard.unichar : 0,
                                key ? e.keyboard.modifiers : 0, button ? e.mouse.button : 0, ctx->modifiers});
                if (done())
                    return true;
            }
            if (done())
                return true;
        }
        return done();
    }
    /* Drains what is queued, for a short while. */
    void settle()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        pump([&] { return std::chrono::steady_clock::now() >= until; });
    }

    void mouse_to(int x, int y)
    {
        vt::xdotool({"mousemove", "--sync", "--window", xid, std::to_string(x), std::to_string(y)});
    }
    void xkey(const std::string &keys) { vt::xdotool({"key", "--clearmodifiers", keys}); }

    ALLEGRO_DISPLAY *display = nullptr;
    ALLEGRO_FONT *font = nullptr;
    ALLEGRO_EVENT_QUEUE *queue = nullptr;
    K_GUI_CTX *ctx = nullptr;
    std::string xid;
    std::vector<Seen> seen;
};

TEST_F(EventDisplay, ClicksAndDragsInTheRealEventOrder)
{
    const int w = k_gui_add_window(ctx, "Main", 50, 50, 500, 400);
    const int b = k_gui_add_button(ctx, w, "b", 20, 20, 100, 30, K_GUI_SHAPE_SQUARE, ev::on_click, NULL);
    const int s = k_gui_add_splitpane(ctx, w, 150, 20, 200, 150, 0, 0.5f, NULL, NULL);
    const int c = k_gui_add_checkbox(ctx, w, "c", 20, 80, 100, 20, 0, ev::on_check, NULL);
    draw();
    /* The button covers (70, 98) to (170, 128) on the display. */
    mouse_to(100, 110);
    vt::xdotool({"click", "1"});
    ASSERT_TRUE(pump([&] { return !calls().empty(); })) << "no click arrived";
    EXPECT_EQ(joined(), "click " + std::to_string(b));
    std::vector<unsigned> order;
    for (const Seen &e : seen) {
        if (e.type == ALLEGRO_EVENT_MOUSE_BUTTON_DOWN || e.type == ALLEGRO_EVENT_MOUSE_BUTTON_UP)
            order.push_back(e.type * 10 + e.button);
    }
    EXPECT_EQ(order, (std::vector<unsigned>{ALLEGRO_EVENT_MOUSE_BUTTON_DOWN * 10 + 1,
                                            ALLEGRO_EVENT_MOUSE_BUTTON_UP * 10 + 1}));

    /* A right click is no click. */
    calls().clear();
    vt::xdotool({"click", "3"});
    settle();
    EXPECT_EQ(joined(), "");

    /* The divider at x 300 follows a real drag. */
    mouse_to(300, 150);
    vt::xdotool({"mousedown", "1"});
    ASSERT_TRUE(pump([&] { return ctx->captured_widget == s; }));
    mouse_to(340, 160);
    EXPECT_TRUE(pump([&] { return fabsf(k_gui_splitpane_get_ratio(ctx, s) - 0.7f) < 0.01f; }))
        << "ratio " << k_gui_splitpane_get_ratio(ctx, s);
    vt::xdotool({"mouseup", "1"});
    EXPECT_TRUE(pump([&] { return ctx->captured_widget == -1; }));

    /* The title bar moves the window by the pointer's way. */
    mouse_to(300, 60);
    vt::xdotool({"mousedown", "1"});
    mouse_to(340, 90);
    vt::xdotool({"mouseup", "1"});
    EXPECT_TRUE(pump([&] {
        const K_GUI_WINDOW *win = k_gui_get_window(ctx, w);
        return win->x == 90 && win->y == 80 && !(win->state & K_GUI_WSTATE_DRAGGING);
    })) << "window at " << k_gui_get_window(ctx, w)->x << "," << k_gui_get_window(ctx, w)->y;

    /* The checkbox moved with its window to (110, 188). */
    calls().clear();
    mouse_to(130, 198);
    vt::xdotool({"click", "1"});
    ASSERT_TRUE(pump([&] { return !calls().empty(); }));
    EXPECT_EQ(joined(), "check " + std::to_string(c) + " 1");
}

class EventKeys : public EventDisplay {
protected:
    Seen first_key()
    {
        for (const Seen &e : seen) {
            if (e.type >= ALLEGRO_EVENT_KEY_DOWN && e.type <= ALLEGRO_EVENT_KEY_UP)
                return e;
        }
        return Seen{};
    }
    /* A layout whose right Alt is AltGr (AltGr+q gives ä). */
    const char *layout() override { return "altgr-intl"; }
};

TEST_F(EventKeys, ShiftAndAltGrReachTheModifiersAndTabWalksTheStops)
{
    const int w = k_gui_add_window(ctx, "Keys", 50, 50, 500, 400);
    const int b1 = k_gui_add_button(ctx, w, "one", 20, 20, 100, 30, K_GUI_SHAPE_SQUARE, ev::on_click, NULL);
    const int b2 = k_gui_add_button(ctx, w, "two", 140, 20, 100, 30, K_GUI_SHAPE_SQUARE, ev::on_click, NULL);
    const int c = k_gui_add_checkbox(ctx, w, "c", 20, 80, 100, 20, 0, ev::on_check, NULL);
    const int save = k_gui_add_button(ctx, w, "save", 20, 120, 100, 30, K_GUI_SHAPE_SQUARE, ev::on_click, NULL);
    k_gui_button_set_shortcut(ctx, save, ALLEGRO_KEY_S, ALLEGRO_KEYMOD_CTRL);
    draw();

    xkey("shift+b");
    ASSERT_TRUE(pump([&] {
        for (const Seen &e : seen) {
            if (e.type == ALLEGRO_EVENT_KEY_CHAR && e.unichar == 'B')
                return true;
        }
        return false;
    })) << "no capital B";
    settle();
    int shift_at_char = -1;
    for (const Seen &e : seen) {
        if (e.type == ALLEGRO_EVENT_KEY_CHAR && e.unichar == 'B') {
            shift_at_char = e.ctx_modifiers;
            EXPECT_TRUE(e.modifiers & ALLEGRO_KEYMOD_SHIFT);
            EXPECT_EQ(e.keycode, ALLEGRO_KEY_B);
        }
    }
    EXPECT_EQ(shift_at_char & 0x0C, 0x04) << "left Shift held while B was typed";
    EXPECT_EQ(ctx->modifiers, 0) << "and released after";
    EXPECT_EQ(first_key().type, (unsigned)ALLEGRO_EVENT_KEY_DOWN);
    EXPECT_EQ(first_key().keycode, ALLEGRO_KEY_LSHIFT) << "Shift went down first";

    seen.clear();
    xkey("ISO_Level3_Shift+q");
    ASSERT_TRUE(pump([&] {
        for (const Seen &e : seen) {
            if (e.type == ALLEGRO_EVENT_KEY_CHAR && e.keycode == ALLEGRO_KEY_Q)
                return true;
        }
        return false;
    }));
    settle();
    /* Allegro's X11 driver reports the level-3 shift of a character as ALLEGRO_KEYMOD_MENU, never as
     * ALLEGRO_KEYMOD_ALTGR: the context's AltGr bit lives from AltGr's key-down to the character event, which
     * it follows exactly. */
    EXPECT_EQ(first_key().keycode, ALLEGRO_KEY_ALTGR) << "AltGr went down first";
    EXPECT_EQ(first_key().ctx_modifiers, 0x20);
    int chars = 0;
    for (const Seen &e : seen) {
        if (e.type == ALLEGRO_EVENT_KEY_CHAR && e.keycode == ALLEGRO_KEY_Q) {
            chars++;
            EXPECT_EQ(e.unichar, 0xE4) << "AltGr+q typed a-umlaut";
            EXPECT_EQ(e.modifiers & (ALLEGRO_KEYMOD_SHIFT | ALLEGRO_KEYMOD_CTRL | ALLEGRO_KEYMOD_ALT), 0u);
            EXPECT_EQ(e.ctx_modifiers & 0x20, (e.modifiers & ALLEGRO_KEYMOD_ALTGR) ? 0x20 : 0);
        }
    }
    EXPECT_EQ(chars, 1);
    EXPECT_EQ(ctx->modifiers, 0);

    /* Tab order, Shift+Tab back, Enter and Space on the focused stop, a Ctrl shortcut. */
    const struct {
        const char *keys;
        int focus;
    } tabs[] = {{"Tab", b1}, {"Tab", b2}, {"Tab", c}, {"Tab", save}, {"Tab", b1}, {"shift+Tab", save}};
    for (const auto &t : tabs) {
        xkey(t.keys);
        EXPECT_TRUE(pump([&] { return k_gui_get_focus(ctx) == t.focus; })) << t.keys << " to " << t.focus;
    }
    xkey("Tab");
    ASSERT_TRUE(pump([&] { return k_gui_get_focus(ctx) == b1; }));
    calls().clear();
    xkey("Return");
    xkey("shift+Tab");
    ASSERT_TRUE(pump([&] { return k_gui_get_focus(ctx) == save; }));
    xkey("shift+Tab");
    ASSERT_TRUE(pump([&] { return k_gui_get_focus(ctx) == c; }));
    xkey("space");
    xkey("shift+Tab");
    ASSERT_TRUE(pump([&] { return k_gui_get_focus(ctx) == b2; })) << "a focused checkbox would keep Ctrl+S";
    xkey("ctrl+s");
    ASSERT_TRUE(pump([&] { return calls().size() == 3; }));
    EXPECT_EQ(joined(), "click " + std::to_string(b1) + "|check " + std::to_string(c) + " 1|click " +
                            std::to_string(save));
}

TEST_F(EventDisplay, CtrlCCopiesALabelSelectionAndTheMiddleButtonPastesThePrimary)
{
    ev::KindStandIn label_kind(K_GUI_KIND_LABEL, &ev::label_entry);
    ev::KindStandIn text_kind(K_GUI_KIND_TEXTAREA, &ev::textarea_entry);
    const int w = k_gui_add_window(ctx, "Copy", 50, 50, 500, 400);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, w);
    K_GUI_WIDGET *lw = _new_widget(ctx, K_GUI_KIND_LABEL, 20, 20, 300, 20);
    K_GUI_LABEL_DATA *label = (K_GUI_LABEL_DATA *)calloc(1, sizeof(K_GUI_LABEL_DATA));
    snprintf(label->text, sizeof(label->text), "GET https://api.invalid/v1");
    const int l = _widget_attach(ctx, win, lw, label);
    K_GUI_WIDGET *tw = _new_widget(ctx, K_GUI_KIND_TEXTAREA, 20, 80, 300, 20);
    const int t = _widget_attach(ctx, win, tw, calloc(1, sizeof(K_GUI_TEXTAREA_DATA)));
    draw();

    /* Drag over "https" with the real pointer: the label's text starts at x 74, 8 px per byte. */
    mouse_to(74 + 4 * 8, 108);
    vt::xdotool({"mousedown", "1"});
    ASSERT_TRUE(pump([&] { return label->selecting == 1; }));
    mouse_to(74 + 9 * 8, 108);
    vt::xdotool({"mouseup", "1"});
    ASSERT_TRUE(pump([&] { return label->selecting == 0; }));
    EXPECT_EQ(ctx->label_selection_owner, l);
    EXPECT_EQ(label->sel_start, 4);
    EXPECT_EQ(label->sel_end, 9);
    xkey("ctrl+c");
    settle();
    std::string out;
    ASSERT_EQ(vt::run_capture({"xclip", "-o", "-selection", "clipboard"}, "", &out, 10000), 0);
    EXPECT_EQ(out, "https");

    /* The middle button pastes the primary selection into the focused text area. */
    k_gui_set_focus(ctx, t);
    _kgui_clip_set(display, K_CLIPBOARD_PRIMARY, "from primary");
    calls().clear();
    mouse_to(100, 170);
    vt::xdotool({"click", "2"});
    ASSERT_TRUE(pump([&] { return !calls().empty(); }));
    EXPECT_EQ(joined(), "paste from primary");
}

TEST_F(EventDisplay, DetachedWindowDisplayEvents)
{
    const int main_w = k_gui_add_window(ctx, "Main", 0, 0, 300, 200);
    const int mb = k_gui_add_button(ctx, main_w, "main", 10, 10, 100, 30, K_GUI_SHAPE_SQUARE, ev::on_click, NULL);
    const int d = k_gui_add_window(ctx, "Detached", 0, 0, 300, 200);
    const int db = k_gui_add_button(ctx, d, "detached", 10, 38, 100, 30, K_GUI_SHAPE_SQUARE, ev::on_click, NULL);
    ASSERT_EQ(k_gui_window_detach(ctx, d, K_GUI_DETACH_RESIZABLE | K_GUI_DETACH_SCALE_WIDGETS), 0);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, d);
    ALLEGRO_DISPLAY *native = win->display;
    ASSERT_NE(native, nullptr);
    const std::string nid = first_line(vt::xdotool({"search", "--sync", "--onlyvisible", "--name", "^Detached$"}));
    ASSERT_NE(nid, "");
    vt::xdotool({"windowactivate", "--sync", nid});

    /* A click in the native window presses its button only, though the main window's lies at the same place
     * ((10, 38) to (110, 68) on either display). */
    vt::xdotool({"mousemove", "--sync", "--window", nid, "40", "50"});
    vt::xdotool({"click", "1"});
    ASSERT_TRUE(pump([&] { return !calls().empty(); }));
    EXPECT_EQ(joined(), "click " + std::to_string(db));
    EXPECT_EQ(ctx->event_display, nullptr) << "valid for one call only";
    (void)mb;

    /* The window manager resizes the native window: the window and its scaled widgets follow. */
    vt::xdotool({"windowsize", "--sync", nid, "600", "400"});
    EXPECT_TRUE(pump([&] { return win->w == 600 && win->h == 400; })) << win->w << "x" << win->h;
    EXPECT_FLOAT_EQ(win->native_w, 600);
    K_GUI_WIDGET *bw = k_gui_get_widget(ctx, db);
    EXPECT_FLOAT_EQ(bw->w, 200) << "the button kept its share of the width";

    /* Halt and resume drawing (never sent on X11, handed over as Allegro would send them). */
    ALLEGRO_EVENT e;
    memset(&e, 0, sizeof(e));
    e.display.source = native;
    e.type = ALLEGRO_EVENT_DISPLAY_HALT_DRAWING;
    EXPECT_EQ(k_gui_process_event(ctx, &e), 1);
    EXPECT_EQ(win->drawing_halted, 1);
    e.type = ALLEGRO_EVENT_DISPLAY_RESUME_DRAWING;
    EXPECT_EQ(k_gui_process_event(ctx, &e), 1);
    EXPECT_EQ(win->drawing_halted, 0);

    /* Closing: a callback that docks the window again keeps it open; without one it closes and hides. */
    k_gui_window_set_close_callback(ctx, d, [](int id, void *user) { k_gui_window_attach((K_GUI_CTX *)user, id); },
                                    ctx);
    e.type = ALLEGRO_EVENT_DISPLAY_CLOSE;
    EXPECT_EQ(k_gui_process_event(ctx, &e), 1);
    EXPECT_EQ(win->display, nullptr);
    EXPECT_TRUE(k_gui_window_is_open(ctx, d));

    k_gui_window_set_close_callback(ctx, d, NULL, NULL);
    ASSERT_EQ(k_gui_window_detach(ctx, d, K_GUI_DETACH_RESIZABLE), 0);
    e.display.source = win->display;
    EXPECT_EQ(k_gui_process_event(ctx, &e), 1);
    EXPECT_FALSE(k_gui_window_is_open(ctx, d));
    EXPECT_EQ(win->native_hidden, 1);
    EXPECT_NE(win->display, nullptr) << "the drawing pass tears the display down later";
}

TEST_F(EventDisplay, FramelessNativeWindowMovesResizesAndClosesFromItsOwnTitleBar)
{
    const int d = k_gui_add_window(ctx, "Frameless", 0, 0, 300, 200);
    k_gui_window_set_flags(ctx, d, K_GUI_WINDOW_CLOSE_BUTTON | K_GUI_WINDOW_RESIZABLE);
    ASSERT_EQ(k_gui_window_detach(ctx, d, K_GUI_DETACH_FRAMELESS), 0);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, d);
    ALLEGRO_DISPLAY *native = win->display;
    const std::string nid =
        first_line(vt::xdotool({"search", "--sync", "--onlyvisible", "--name", "^Frameless$"}));
    ASSERT_NE(nid, "");
    vt::xdotool({"windowactivate", "--sync", nid});
    int x0 = 0, y0 = 0;
    al_get_window_position(native, &x0, &y0);

    /* A drag on the title bar the toolkit draws moves the native window on the desktop. */
    vt::xdotool({"mousemove", "--sync", "--window", nid, "100", "10"});
    vt::xdotool({"mousedown", "1"});
    ASSERT_TRUE(pump([&] { return (win->state & K_GUI_WSTATE_DRAGGING) != 0; }));
    EXPECT_EQ(win->ndrag_active, 1);
    vt::xdotool({"mousemove_relative", "--sync", "40", "30"});
    EXPECT_TRUE(pump([&] { return win->native_pos_x == x0 + 40 && win->native_pos_y == y0 + 30; }))
        << win->native_pos_x - x0 << "," << win->native_pos_y - y0;
    vt::xdotool({"mouseup", "1"});
    ASSERT_TRUE(pump([&] { return !(win->state & K_GUI_WSTATE_DRAGGING); }));
    EXPECT_EQ(win->ndrag_active, 0);
    EXPECT_FLOAT_EQ(win->x, 0) << "the window stays at the origin of its own display";

    /* The grip resizes the native display with the window. */
    vt::xdotool({"mousemove", "--sync", "--window", nid, "295", "195"});
    vt::xdotool({"mousedown", "1"});
    ASSERT_TRUE(pump([&] { return (win->state & K_GUI_WSTATE_RESIZING) != 0; }));
    vt::xdotool({"mousemove_relative", "--sync", "50", "20"});
    EXPECT_TRUE(pump([&] { return win->w == 350 && win->h == 220; })) << win->w << "x" << win->h;
    vt::xdotool({"mouseup", "1"});
    EXPECT_TRUE(pump([&] { return !(win->state & K_GUI_WSTATE_RESIZING); }));
    EXPECT_FLOAT_EQ(win->native_w, 350);

    /* Minimised to its title bar, a resize of the native display changes the width only. */
    k_gui_minimize_window(ctx, d);
    al_resize_display(native, 420, 28);
    ALLEGRO_EVENT e;
    memset(&e, 0, sizeof(e));
    e.type = ALLEGRO_EVENT_DISPLAY_RESIZE;
    e.display.source = native;
    EXPECT_EQ(k_gui_process_event(ctx, &e), 1);
    EXPECT_FLOAT_EQ(win->w, 420);
    EXPECT_FLOAT_EQ(win->h, 220) << "the restored height stays";
    k_gui_restore_window(ctx, d);
    settle();

    /* Its close button closes it and marks the native window hidden. */
    float bx = 0, by = 0, bw = 0, bh = 0;
    ASSERT_TRUE(k_gui_window_button_rect(ctx, d, K_GUI_TB_CLOSE, &bx, &by, &bw, &bh));
    vt::xdotool({"mousemove", "--sync", "--window", nid, std::to_string((int)(bx + bw / 2)),
                 std::to_string((int)(by + bh / 2))});
    vt::xdotool({"click", "1"});
    EXPECT_TRUE(pump([&] { return !k_gui_window_is_open(ctx, d); }));
    EXPECT_EQ(win->native_hidden, 1);
}

} // namespace
