/* Event intake: modifier keys, the result and the redraw request per event type, the one-event life of a
 * double click, left-button edges that only button 1 makes, the display switch-out ending captures and presses,
 * the pointer mapped through the virtual canvas and the canvas scroll, and k_gui_wants_mouse. No X server. */
#include "event_fixture.h"

namespace {

using ev::calls;
using ev::joined;

// Adds nothing to ev::EventTest; the tests use its context ctx and its helpers. A button added at
// (10, 10) in a window at (x, y) covers (x + 10, y + 38)-(x + 70, y + 58), as the numbers in the
// virtual-canvas test show, and the other widget positions below follow from the same offsets.
class Intake : public ev::EventTest {};

// The steps share ctx->modifiers, so each expected mask is the state after every earlier step.
// With the bits from ModifierHelpers (left Ctrl 0x01, right Ctrl 0x02, left Shift 0x04, right
// Shift 0x08, Alt 0x10, AltGr 0x20), Ctrl plus right Shift gives 0x09, and dropping left Ctrl
// leaves 0x08. The Ctrl+AltGr character keeps both Ctrl bits and adds AltGr, 0x03 | 0x20 = 0x23,
// and Alt down then adds 0x10 for 0x33.
TEST_F(Intake, ModifierBitsFollowKeysAndCharacterFlags)
{
    // One row holds a label printed on failure, the event sent, and the whole mask expected after
    // it.
    struct Step {
        const char *what;
        ALLEGRO_EVENT event;
        int expect;
    } steps[] = {
        {"left Ctrl down", key(ALLEGRO_EVENT_KEY_DOWN, ALLEGRO_KEY_LCTRL), 0x01},
        {"right Shift down", key(ALLEGRO_EVENT_KEY_DOWN, ALLEGRO_KEY_RSHIFT), 0x09},
        {"char with both keeps both", key(ALLEGRO_EVENT_KEY_CHAR, ALLEGRO_KEY_A, ALLEGRO_KEYMOD_CTRL | ALLEGRO_KEYMOD_SHIFT), 0x09},
        {"left Ctrl up", key(ALLEGRO_EVENT_KEY_UP, ALLEGRO_KEY_LCTRL), 0x08},
        {"a char without Shift clears both Shift bits", key(ALLEGRO_EVENT_KEY_CHAR, ALLEGRO_KEY_A), 0x00},
        {"a lost Ctrl down is restored as left Ctrl", key(ALLEGRO_EVENT_KEY_CHAR, ALLEGRO_KEY_C, ALLEGRO_KEYMOD_CTRL), 0x01},
        {"right Ctrl down", key(ALLEGRO_EVENT_KEY_DOWN, ALLEGRO_KEY_RCTRL), 0x03},
        {"Alt and AltGr follow the flags exactly",
         key(ALLEGRO_EVENT_KEY_CHAR, ALLEGRO_KEY_Q, ALLEGRO_KEYMOD_CTRL | ALLEGRO_KEYMOD_ALTGR), 0x23},
        {"Alt down", key(ALLEGRO_EVENT_KEY_DOWN, ALLEGRO_KEY_ALT), 0x33},
        {"a char without Alt, AltGr or Ctrl", key(ALLEGRO_EVENT_KEY_CHAR, ALLEGRO_KEY_Q), 0x00},
        {"Shift down again", key(ALLEGRO_EVENT_KEY_DOWN, ALLEGRO_KEY_LSHIFT), 0x04},
        {"a key that is no modifier changes nothing", key(ALLEGRO_EVENT_KEY_DOWN, ALLEGRO_KEY_B), 0x04},
        {"switch-out clears everything", key(ALLEGRO_EVENT_DISPLAY_SWITCH_OUT, 0), 0x00},
    };
    for (const Step &s : steps) {
        send(s.event);
        EXPECT_EQ(ctx->modifiers, s.expect) << s.what;
    }
}

// _modifier_bit gives one bit per modifier key and 0 for any other key, left Windows included.
// _modifiers_to_keymod folds each left and right pair into one Allegro flag, so a right-side bit
// alone is enough to raise the flag, and 0x3F yields all four flags.
TEST_F(Intake, ModifierHelpers)
{
    const struct {
        int key;
        int bit;
    } bits[] = {{ALLEGRO_KEY_LCTRL, 0x01},  {ALLEGRO_KEY_RCTRL, 0x02}, {ALLEGRO_KEY_LSHIFT, 0x04},
                {ALLEGRO_KEY_RSHIFT, 0x08}, {ALLEGRO_KEY_ALT, 0x10},   {ALLEGRO_KEY_ALTGR, 0x20},
                {ALLEGRO_KEY_A, 0},         {ALLEGRO_KEY_LWIN, 0}};
    for (const auto &b : bits)
        EXPECT_EQ(_modifier_bit(b.key), b.bit) << b.key;
    const struct {
        int mods;
        int keymod;
    } maps[] = {{0x02, ALLEGRO_KEYMOD_CTRL},
                {0x08, ALLEGRO_KEYMOD_SHIFT},
                {0x10, ALLEGRO_KEYMOD_ALT},
                {0x20, ALLEGRO_KEYMOD_ALTGR},
                {0x3F, ALLEGRO_KEYMOD_CTRL | ALLEGRO_KEYMOD_SHIFT | ALLEGRO_KEYMOD_ALT | ALLEGRO_KEYMOD_ALTGR},
                {0, 0}};
    for (const auto &m : maps) {
        ctx->modifiers = m.mods;
        EXPECT_EQ(_modifiers_to_keymod(ctx), m.keymod) << m.mods;
    }
    // A null context yields 0 instead of a keymod.
    EXPECT_EQ(_modifiers_to_keymod(NULL), 0);
}

// The window covers (100, 100)-(400, 300). The result column is what the intake returns, which is
// 1 only where the event falls on the window. The redraw column is whether a frame was asked for.
// Motion asks for none because nothing under the pointer changes its look, while keys, presses,
// releases, the wheel, a warp, an expose and both display switches do.
TEST_F(Intake, ResultAndRedrawPerEventType)
{
    window(100, 100, 300, 200);
    // A zeroed event whose type 1025 stands for an unknown type in the rows; it must give result 0
    // and no redraw.
    ALLEGRO_EVENT user;
    memset(&user, 0, sizeof(user));
    user.type = 1025;
    const struct {
        const char *what;
        ALLEGRO_EVENT event;
        int result;
        int redraw;
    } rows[] = {
        {"timer", key(ALLEGRO_EVENT_TIMER, 0), 0, 0},
        {"key down nobody takes", key(ALLEGRO_EVENT_KEY_DOWN, ALLEGRO_KEY_B), 0, 1},
        {"key char nobody takes", key(ALLEGRO_EVENT_KEY_CHAR, ALLEGRO_KEY_B, 0, 'b'), 0, 1},
        {"key up", key(ALLEGRO_EVENT_KEY_UP, ALLEGRO_KEY_B), 0, 1},
        /* nothing in the window lights up under the pointer: motion shows nothing new */
        {"motion over a window", mouse(ALLEGRO_EVENT_MOUSE_AXES, 150, 150), 1, 0},
        {"motion leaving the window", mouse(ALLEGRO_EVENT_MOUSE_AXES, 20, 20), 0, 0},
        {"motion over empty canvas", mouse(ALLEGRO_EVENT_MOUSE_AXES, 30, 30), 0, 0},
        {"press on empty canvas", mouse(ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, 30, 30, 1), 0, 1},
        {"release on empty canvas", mouse(ALLEGRO_EVENT_MOUSE_BUTTON_UP, 30, 30, 1), 0, 1},
        {"press on a window", mouse(ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, 150, 250, 1), 1, 1},
        {"release on a window", mouse(ALLEGRO_EVENT_MOUSE_BUTTON_UP, 150, 250, 1), 1, 1},
        {"wheel over empty canvas without canvas bars", mouse(ALLEGRO_EVENT_MOUSE_AXES, 30, 30, 0, 1), 0, 1},
        {"pointer enters the display", mouse(ALLEGRO_EVENT_MOUSE_ENTER_DISPLAY, 30, 30), 0, 0},
        {"warped pointer", mouse(ALLEGRO_EVENT_MOUSE_WARPED, 30, 30), 0, 1},
        {"expose", key(ALLEGRO_EVENT_DISPLAY_EXPOSE, 0), 0, 1},
        {"switch-in", key(ALLEGRO_EVENT_DISPLAY_SWITCH_IN, 0), 0, 1},
        {"lost", key(ALLEGRO_EVENT_DISPLAY_LOST, 0), 0, 0},
        {"an event type nobody knows", user, 0, 0},
        {"switch-out", key(ALLEGRO_EVENT_DISPLAY_SWITCH_OUT, 0), 0, 1},
    };
    for (const auto &r : rows) {
        // Cleared before every row, so the redraw column shows only that row's event and nothing
        // left from an earlier one.
        ctx->frame_needed = 0;
        EXPECT_EQ(send(r.event), r.result) << r.what;
        EXPECT_EQ(ctx->frame_needed, r.redraw) << r.what;
    }
    // A null context or a null event each give 0.
    EXPECT_EQ(k_gui_process_event(NULL, &rows[0].event), 0);
    EXPECT_EQ(k_gui_process_event(ctx, NULL), 0);
}

// The first click and a second press 0.1 s later on the same spot make a double click on b.
// k_gui_double_clicked_widget reports it while that press is the latest event, and the release
// right after resets it to -1.
TEST_F(Intake, DoubleClickedWidgetLastsOneEvent)
{
    vt::FakeClock clock;
    const int w = window(100, 100, 300, 200);
    const int b = button(w, 10, 10);
    click(120, 140);
    clock.advance(0.1);
    move(120, 140);
    down(120, 140);
    EXPECT_EQ(k_gui_double_clicked_widget(ctx), b);
    EXPECT_TRUE(k_gui_was_double_click(ctx, b));
    up(120, 140);
    EXPECT_EQ(k_gui_double_clicked_widget(ctx), -1);
}

// The toggle covers (110, 138)-(170, 158) and the drop menu (200, 138)-(260, 158), so (120, 140)
// hits the toggle and (210, 140) the menu. A third argument of 2 to down and up is the right
// button.
TEST_F(Intake, OnlyTheLeftButtonMakesLeftEdges)
{
    const int w = window(100, 100, 300, 200);
    const int t = k_gui_add_toggle_button(ctx, w, "t", 10, 10, 60, 20, K_GUI_SHAPE_SQUARE, 0, ev::on_click, NULL);
    K_GUI_DROPMENU_DATA *menu = nullptr;
    const int m = add(w, K_GUI_KIND_DROPMENU, 100, 10, 60, 20, &menu);
    menu->max_visible = 5;

    /* A right press and release while the left is held: the click comes with the left release only. */
    move(120, 140);
    down(120, 140);
    down(120, 140, 2);
    up(120, 140, 2);
    // The right release inside the held left press produces no click, and the toggle stays ACTIVE
    // because its left press is still running.
    EXPECT_EQ(joined(), "");
    EXPECT_TRUE(has(t, K_GUI_STATE_ACTIVE));
    up(120, 140);
    EXPECT_EQ(joined(), "click " + std::to_string(t));
    EXPECT_TRUE(k_gui_button_is_toggled(ctx, t));

    /* A right click after a left click is not another release. */
    down(120, 140, 2);
    up(120, 140, 2);
    // There is still only the one click from the left release, because the right button alone
    // makes no left edge.
    EXPECT_EQ(calls().size(), 1u);
    EXPECT_TRUE(k_gui_button_is_toggled(ctx, t));

    /* The menu a left press opened stays open through a right press made while the left is held. */
    move(210, 140);
    down(210, 140);
    // The test stops here if the left press did not open the menu, since the checks after it need
    // the menu open.
    ASSERT_EQ(ctx->open_dropmenu, m);
    down(210, 140, 2);
    EXPECT_EQ(menu->is_open, 1);
    EXPECT_EQ(ctx->open_dropmenu, m);
    // The left release ends the held press.
    up(210, 140);
}

// The split starts at x 100 and is 200 px wide, from y 128. Button a covers (350, 138)-(410, 158),
// b covers (350, 178)-(410, 198), and the custom widget covers (350, 228)-(410, 268).
TEST_F(Intake, SwitchOutEndsCapturesAndPressesWithoutClicks)
{
    const int w = window(100, 100, 500, 200);
    const int s = split(w, 0, 0, 200, 100);
    const int a = button(w, 250, 10);
    const int b = button(w, 250, 50);
    const int c = custom(w, 250, 100, 60, 40);

    /* The divider of a captured split pane follows the pointer; the switch-out ends the capture. */
    move(200, 170);
    down(200, 170);
    ASSERT_EQ(ctx->captured_widget, s);
    move(250, 170);
    // The divider follows the pointer to x 250, which is 150 of the split's 200 px, so the ratio
    // is 150 / 200 = 0.75.
    EXPECT_FLOAT_EQ(k_gui_splitpane_get_ratio(ctx, s), 0.75f);
    EXPECT_TRUE(has(s, K_GUI_STATE_THUMB_DRAG));
    // The switch-out returns 0 and, in this one event, drops the capture, the drag and active
    // states and the held-button count.
    EXPECT_EQ(plain(ALLEGRO_EVENT_DISPLAY_SWITCH_OUT), 0);
    EXPECT_EQ(ctx->captured_widget, -1);
    EXPECT_FALSE(has(s, K_GUI_STATE_THUMB_DRAG | K_GUI_STATE_ACTIVE));
    EXPECT_EQ(ctx->button_down, 0);

    /* The next press is an ordinary press: the old divider does not jump to it. */
    calls().clear();
    click(360, 140);
    EXPECT_EQ(joined(), "click " + std::to_string(a));
    // The click lands on a and the divider stays at 0.75, so the old capture left nothing behind.
    EXPECT_FLOAT_EQ(k_gui_splitpane_get_ratio(ctx, s), 0.75f);

    /* A button pressed before the switch-out neither clicks at a later release on it nor with another one. */
    calls().clear();
    move(360, 140);
    down(360, 140);
    // The press on a is cancelled here, so the release on a right after it makes no click, while a
    // fresh click on b still works.
    plain(ALLEGRO_EVENT_DISPLAY_SWITCH_OUT);
    EXPECT_FALSE(has(a, K_GUI_STATE_ACTIVE));
    up(360, 140);
    EXPECT_EQ(joined(), "");
    click(360, 180);
    EXPECT_EQ(joined(), "click " + std::to_string(b));

    /* A pressed custom widget hears the release it will never get otherwise. */
    move(380, 240);
    calls().clear();
    down(380, 240);
    plain(ALLEGRO_EVENT_DISPLAY_SWITCH_OUT);
    // (380, 240) is (30, 12) inside the custom widget at (350, 228). The first entry comes from
    // the press and the second is sent by the switch-out, at the same local point.
    EXPECT_EQ(joined(), "custom " + std::to_string(c) + " 1 1 30 12 0 0|custom " + std::to_string(c) + " 2 1 30 12 0 0");

    /* A title-bar drag ends: later motion moves nothing. */
    move(150, 110);
    // (150, 110) lies above the window's content area, which begins 28 px below its top, so the
    // press starts a title-bar drag.
    down(150, 110);
    ASSERT_TRUE(win(w)->state & K_GUI_WSTATE_DRAGGING);
    plain(ALLEGRO_EVENT_DISPLAY_SWITCH_OUT);
    EXPECT_FALSE(win(w)->state & K_GUI_WSTATE_DRAGGING);
    move(170, 130);
    // Had the drag survived, the 20 px of motion would have carried x from 100 to 120.
    EXPECT_FLOAT_EQ(win(w)->x, 100);
}

// The selection states are set by hand rather than by dragging, so only the switch-out's reset is
// under test: it clears each selecting flag and the pending link.
TEST_F(Intake, SwitchOutStopsSelectionDrags)
{
    const int w = window(100, 100, 300, 200);
    K_GUI_LABEL_DATA *label = nullptr;
    add(w, K_GUI_KIND_LABEL, 10, 10, 100, 20, &label);
    K_GUI_SYNTAXVIEW_DATA *view = nullptr;
    add(w, K_GUI_KIND_SYNTAXVIEW, 10, 40, 100, 40, &view);
    K_GUI_MARKDOWNVIEW_DATA *md = nullptr;
    add(w, K_GUI_KIND_MARKDOWNVIEW, 10, 90, 100, 40, &md);
    label->selecting = 1;
    label->sel_start = 1;
    label->sel_end = 3;
    view->selecting = 1;
    md->selecting = 1;
    // The link is a strdup copy, so it is a heap string held in the widget's data, and after the
    // switch-out the field must be null.
    md->pending_link = strdup("https://example.invalid/");
    plain(ALLEGRO_EVENT_DISPLAY_SWITCH_OUT);
    EXPECT_EQ(label->selecting, 0);
    EXPECT_EQ(label->sel_end, 3) << "the selection itself stays";
    EXPECT_EQ(view->selecting, 0);
    EXPECT_EQ(md->selecting, 0);
    EXPECT_EQ(md->pending_link, nullptr);
}

// A 400 x 300 virtual canvas at scale 2 halves display points. (30, 90) becomes (15, 45), above
// the button's top edge at 48, and (50, 100) becomes (25, 50), inside the button.
TEST_F(Intake, PointerMapsThroughTheVirtualCanvasAndTheCanvasScroll)
{
    k_gui_set_virtual_size(ctx, 400, 300);
    ASSERT_FLOAT_EQ(ctx->virtual_scale, 2);
    const int w1 = window(10, 10, 200, 100);
    const int b1 = button(w1, 10, 10);
    /* The button covers (20, 48)-(80, 68) on the canvas, (40, 96)-(160, 136) on the display. */
    click(30, 90);
    EXPECT_EQ(joined(), "");
    click(50, 100);
    EXPECT_EQ(joined(), "click " + std::to_string(b1));

    // A size of 0 x 0 turns the mapping off, so from here only the canvas scroll maps the pointer:
    // canvas y = display y + canvas_scroll_y 200.
    k_gui_set_virtual_size(ctx, 0, 0);
    const int w2 = window(10, 700, 200, 100);
    const int b2 = button(w2, 10, 10);
    k_gui_widget_set_tooltip(ctx, b2, "tip");
    ctx->canvas_scroll_y = 200;
    calls().clear();
    /* (20, 738) on the canvas is (20, 538) on the display. */
    move(25, 540);
    // One motion event sets the over-GUI flag, the tooltip owner and the hover state together.
    EXPECT_EQ(ctx->pointer_over_gui, 1);
    EXPECT_EQ(ctx->tooltip_widget, b2);
    EXPECT_TRUE(has(b2, K_GUI_STATE_HOVER));
    down(25, 540);
    up(25, 540);
    EXPECT_EQ(joined(), "click " + std::to_string(b2));
}

// The window covers (100, 100)-(400, 300), and each answer follows the last pointer position.
TEST_F(Intake, WantsMouse)
{
    const int w = window(100, 100, 300, 200);
    move(150, 150);
    EXPECT_EQ(k_gui_wants_mouse(ctx), 1);
    move(50, 50);
    EXPECT_EQ(k_gui_wants_mouse(ctx), 0);
    move(100, 100);
    EXPECT_EQ(k_gui_wants_mouse(ctx), 1) << "edges belong to the window";
    // Once minimized, only the title strip remains, so (150, 150) is outside and (150, 120) is
    // still on the window.
    k_gui_minimize_window(ctx, w);
    move(150, 150);
    EXPECT_EQ(k_gui_wants_mouse(ctx), 0);
    move(150, 120);
    EXPECT_EQ(k_gui_wants_mouse(ctx), 1);
    // A second call restores the window; the next check relies on this, because (150, 150) lies
    // below the title strip.
    k_gui_minimize_window(ctx, w);
    k_gui_set_virtual_size(ctx, 400, 300);
    move(300, 300);
    EXPECT_EQ(k_gui_wants_mouse(ctx), 1) << "(150, 150) on the virtual canvas";
    move(150, 100);
    EXPECT_EQ(k_gui_wants_mouse(ctx), 0) << "(75, 50) on the virtual canvas";
    // Once closed, the window is not hit at all, even at a point that was inside it.
    k_gui_close_window(ctx, w);
    move(300, 300);
    EXPECT_EQ(k_gui_wants_mouse(ctx), 0);
    // A null context gives 0.
    EXPECT_EQ(k_gui_wants_mouse(NULL), 0);
}

} // namespace
