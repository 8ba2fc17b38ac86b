/* The button widget: constructors and accessors, shortcuts (scoped before global, modifiers masked, the focus
 * keeping its keys), toggles and the press flash, and its drawing into a memory bitmap. No X server. */
#include <gtest/gtest.h>

#include <allegro5/allegro_primitives.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "draw_probe.h"
#include "gui_fixture.h"
#include "log_capture.h"

namespace {

// Counts every on_click call during one test; SetUp sets it back to 0 so counts never carry over
// between tests.
int clicks = 0;
// Id of the button whose callback ran last, or -1 for none; tests set it to -1 before each
// shortcut so a value still at -1 proves that nothing fired.
int last_click = -1;
// Recorded inside the callback, so a test can see a toggle's state at the moment its callback ran
// rather than after it returned.
bool toggled_at_click = false;
// Context the callback queries; it is null outside a test, and the callback then reports false
// instead of asking a context.
K_GUI_CTX *click_ctx = nullptr;

// Matches the button callback shape (widget id, user pointer); the user pointer is ignored.
void on_click(int id, void *)
{
    clicks++;
    last_click = id;
    // The null check on click_ctx comes first, so a callback that runs while no context is set
    // never calls into the GUI.
    toggled_at_click = click_ctx && k_gui_button_is_toggled(click_ctx, id);
}

// Every test gets a fresh context from vt::GuiContextTest plus one 400x300 window; buttons go into
// that window unless a helper is told otherwise.
class GuiButton : public vt::GuiContextTest {
protected:
    void SetUp() override
    {
        vt::GuiContextTest::SetUp();
        // Must follow the base SetUp, which is what creates ctx.
        click_ctx = ctx;
        clicks = 0;
        last_click = -1;
        // Every helper below defaults to this window id.
        win = k_gui_add_window(ctx, "Buttons", 0, 0, 400, 300);
    }
    void TearDown() override
    {
        // Cleared before the base TearDown releases the context, so a late callback finds null
        // instead of a released context.
        click_ctx = nullptr;
        vt::GuiContextTest::TearDown();
    }

    // Adds an 80x30 square button that calls on_click with null user data; a negative window means
    // the fixture window.
    int button(const char *label, float x = 10, float y = 10, int window = -1)
    {
        return k_gui_add_button(ctx, window < 0 ? win : window, label, x, y, 80, 30, K_GUI_SHAPE_SQUARE, on_click,
                                NULL);
    }
    // Adds a 100x20 text area at (200, 10) and sets its multiline flag; the shortcut tests use
    // that flag to decide whether a focused area keeps Enter.
    int textarea(int multiline)
    {
        K_GUI_TEXTAREA_DATA *area = nullptr;
        const int id = add_with(win, K_GUI_KIND_TEXTAREA, 200, 10, 100, 20, &area);
        area->multiline = multiline;
        return id;
    }
    // Casts without checking the kind, so the id must belong to a button.
    K_GUI_BUTTON_DATA *data(int id) { return (K_GUI_BUTTON_DATA *)k_gui_get_widget(ctx, id)->data; }

    int win = -1;
};

TEST_F(GuiButton, ConstructorsFillTheRecordAndRefuseWithoutContextOrWindow)
{
    int user = 0;
    const int id = k_gui_add_button(ctx, win, "Send", 5, 6, 70, 25, K_GUI_SHAPE_ROUNDED, on_click, &user);
    // The first widget added in the fresh context gets id 1.
    ASSERT_EQ(id, 1);
    const K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    EXPECT_EQ(w->kind, K_GUI_KIND_BUTTON);
    EXPECT_FLOAT_EQ(w->x, 5);
    EXPECT_FLOAT_EQ(w->h, 25);
    const K_GUI_BUTTON_DATA *b = data(id);
    EXPECT_STREQ(b->label, "Send");
    EXPECT_EQ(b->shape, K_GUI_SHAPE_ROUNDED);
    EXPECT_EQ(b->on_click, on_click);
    EXPECT_EQ(b->user_data, &user);
    // One expectation covers all six flag fields: their bitwise OR is 0 only if every one of them
    // is 0.
    EXPECT_EQ(b->glyph | b->toggle | b->toggled | b->shortcut_key | b->shortcut_mods | b->shortcut_scoped, 0);
    EXPECT_EQ(b->bitmap_normal, nullptr);
    EXPECT_EQ(b->flash_until, 0);

    // A null label is stored as an empty string, not as a null pointer.
    const int unnamed = k_gui_add_button(ctx, win, NULL, 0, 0, 10, 10, 0, NULL, NULL);
    EXPECT_STREQ(k_gui_button_get_label(ctx, unnamed), "");

    std::string long_label(125, 'x');
    long_label += "\xE2\x82\xAC"; /* bytes 125..127: one byte too many */
    const int cut = button(long_label.c_str());
    // 125 single-byte characters plus one three-byte character make 128 bytes; the three-byte
    // character does not fit whole, so all of it is dropped and 125 bytes remain, not 127 bytes
    // ending in a split character.
    EXPECT_EQ(strlen(k_gui_button_get_label(ctx, cut)), 125u);

    // Only the pointer value is compared in this test; nothing is ever drawn from it.
    ALLEGRO_BITMAP *fake = (ALLEGRO_BITMAP *)&user;
    // The bitmap constructor forces the bitmap shape, and the null hover slot stays null.
    const int bmp = k_gui_add_bitmap_button(ctx, win, "B", 0, 0, 10, 10, fake, NULL, fake, on_click, NULL);
    EXPECT_EQ(data(bmp)->shape, K_GUI_SHAPE_BITMAP);
    EXPECT_EQ(data(bmp)->bitmap_normal, fake);
    EXPECT_EQ(data(bmp)->bitmap_hover, nullptr);
    EXPECT_EQ(data(bmp)->bitmap_active, fake);
    // An initial state of 5 reads back as 1: any nonzero state counts as on.
    const int on = k_gui_add_toggle_button(ctx, win, "On", 0, 0, 10, 10, 0, 5, NULL, NULL);
    const int off = k_gui_add_toggle_button(ctx, win, "Off", 0, 0, 10, 10, 0, 0, NULL, NULL);
    EXPECT_EQ(data(on)->toggle, 1);
    EXPECT_EQ(data(on)->toggled, 1);
    EXPECT_EQ(data(off)->toggle, 1);
    EXPECT_EQ(data(off)->toggled, 0);

    // Captures the library's log so the refusal messages can be checked.
    vt::LogCapture log;
    EXPECT_EQ(k_gui_add_button(NULL, win, "x", 0, 0, 1, 1, 0, NULL, NULL), -1);
    EXPECT_TRUE(log.contains("if( !(ctx) ) assert"));
    log.clear();
    // No window has id 77, so both constructors are refused with the window assertion message.
    EXPECT_EQ(k_gui_add_toggle_button(ctx, 77, "x", 0, 0, 1, 1, 0, 1, NULL, NULL), -1);
    EXPECT_EQ(k_gui_add_bitmap_button(ctx, 77, "x", 0, 0, 1, 1, NULL, NULL, NULL, NULL, NULL), -1);
    EXPECT_TRUE(log.contains("if( !(win) ) assert"));
    const int next = button("next");
    // The three accepted constructors after cut (bitmap, on, off) took ids cut+1 to cut+3, so next
    // equals cut+4 only if the three refused calls took no id at all.
    EXPECT_EQ(next, cut + 4) << "refused constructors take no widget id";
}

TEST_F(GuiButton, AccessorsChangeOnlyButtonsAndIgnoreBadValues)
{
    const int id = button("Old");
    const int area = textarea(0);
    k_gui_button_set_label(ctx, id, "New");
    // A null label is ignored, and the previous label "New" is kept.
    k_gui_button_set_label(ctx, id, NULL);
    EXPECT_STREQ(k_gui_button_get_label(ctx, id), "New");

    // Cleared first, so the check below shows that changing the glyph asks for a new frame.
    ctx->frame_needed = 0;
    k_gui_button_set_glyph(ctx, id, K_GUI_GLYPH_CROSS);
    EXPECT_EQ(k_gui_button_get_glyph(ctx, id), K_GUI_GLYPH_CROSS);
    EXPECT_EQ(ctx->frame_needed, 1);
    // Both 9 and -1 lie outside the glyph range; each is ignored and CROSS stays.
    for (int bad : {9, -1}) {
        k_gui_button_set_glyph(ctx, id, bad);
        EXPECT_EQ(k_gui_button_get_glyph(ctx, id), K_GUI_GLYPH_CROSS);
    }
    k_gui_button_set_glyph(ctx, id, K_GUI_GLYPH_NONE);
    EXPECT_EQ(k_gui_button_get_glyph(ctx, id), 0);

    // On a plain button the state is stored anyway, and 3 reads back as 1.
    k_gui_button_set_toggled(ctx, id, 3);
    EXPECT_EQ(k_gui_button_is_toggled(ctx, id), 1) << "stored even when not a toggle button";
    k_gui_button_set_toggle(ctx, id, 1);
    EXPECT_EQ(data(id)->toggle, 1);
    EXPECT_EQ(k_gui_button_is_toggled(ctx, id), 1);
    // Turning toggle mode off also clears the toggled state, so the state cannot outlive the mode.
    k_gui_button_set_toggle(ctx, id, 0);
    EXPECT_EQ(k_gui_button_is_toggled(ctx, id), 0) << "leaving toggle mode clears the state";

    int bits = 0;
    ALLEGRO_BITMAP *fake = (ALLEGRO_BITMAP *)&bits;
    // Setting any bitmap switches even a plain button to the bitmap shape; null slots are stored
    // as given.
    k_gui_button_set_bitmaps(ctx, id, NULL, fake, NULL);
    EXPECT_EQ(data(id)->shape, K_GUI_SHAPE_BITMAP);
    EXPECT_EQ(data(id)->bitmap_hover, fake);

    /* Another kind or no widget: nothing happens, getters answer neutrally. */
    k_gui_button_set_label(ctx, area, "x");
    k_gui_button_set_glyph(ctx, area, 3);
    k_gui_button_set_toggled(ctx, 999, 1);
    k_gui_button_set_shortcut(ctx, area, ALLEGRO_KEY_Y, 0);
    // For a widget that is not a button the label getter returns null, unlike an unnamed button,
    // which returns "".
    EXPECT_EQ(k_gui_button_get_label(ctx, area), nullptr);
    EXPECT_EQ(k_gui_button_get_glyph(ctx, 999), 0);
    EXPECT_EQ(k_gui_button_is_toggled(ctx, area), 0);
}

TEST_F(GuiButton, ShortcutSettersMaskModifiersAndKeepTheScope)
{
    const int id = button("S");
    // Of CTRL, LWIN and NUMLOCK only CTRL survives the modifier mask.
    k_gui_button_set_shortcut(ctx, id, ALLEGRO_KEY_S, ALLEGRO_KEYMOD_CTRL | ALLEGRO_KEYMOD_LWIN | ALLEGRO_KEYMOD_NUMLOCK);
    EXPECT_EQ(data(id)->shortcut_key, ALLEGRO_KEY_S);
    EXPECT_EQ(data(id)->shortcut_mods, ALLEGRO_KEYMOD_CTRL);
    // The plain setter leaves the shortcut unscoped.
    EXPECT_EQ(data(id)->shortcut_scoped, 0);

    const int ids8[8] = {11, 12, 13, 14, 15, 16, 17, 18};
    // Eight ids fill the focus array exactly, leaving no room for a -1 terminator, so the
    // comparison covers all eight slots.
    k_gui_button_set_scoped_shortcut(ctx, id, ALLEGRO_KEY_ENTER, 0, ids8, 8);
    EXPECT_EQ(data(id)->shortcut_scoped, 1);
    EXPECT_EQ(memcmp(data(id)->shortcut_focus_ids, ids8, sizeof(ids8)), 0) << "8 ids and no terminator";
    const int ids3[3] = {21, 22, 23};
    // With fewer than 8 ids, the slot after the last id holds -1, and that marks the end of the
    // scope.
    k_gui_button_set_scoped_shortcut(ctx, id, ALLEGRO_KEY_ENTER, 0, ids3, 3);
    EXPECT_EQ(data(id)->shortcut_focus_ids[2], 23);
    EXPECT_EQ(data(id)->shortcut_focus_ids[3], -1);
    // A count above 8 keeps only the first 8 ids.
    k_gui_button_set_scoped_shortcut(ctx, id, ALLEGRO_KEY_ENTER, 0, ids8, 12);
    EXPECT_EQ(data(id)->shortcut_focus_ids[7], 18) << "more than 8: the first 8";
    // A null list with count 0 still sets a scope; it has no ids, so slot 0 is -1.
    k_gui_button_set_scoped_shortcut(ctx, id, ALLEGRO_KEY_ENTER, 0, NULL, 0);
    EXPECT_EQ(data(id)->shortcut_focus_ids[0], -1);
    k_gui_button_set_shortcut(ctx, id, ALLEGRO_KEY_N, 0);
    EXPECT_EQ(data(id)->shortcut_scoped, 1) << "a plain setter keeps the scope";
    EXPECT_EQ(data(id)->shortcut_key, ALLEGRO_KEY_N);
}

TEST_F(GuiButton, ShortcutModifiersAreComparedUnderTheMask)
{
    const int any = button("any");
    k_gui_button_set_shortcut(ctx, any, ALLEGRO_KEY_Y, 0);
    const int ctrl = button("ctrl", 10, 50);
    k_gui_button_set_shortcut(ctx, ctrl, ALLEGRO_KEY_S, ALLEGRO_KEYMOD_CTRL);
    // Each case gives the key, the modifiers held, and the id expected to fire, or -1 for none.
    struct Case {
        int key;
        int mods;
        int fired;
    } cases[] = {
        {ALLEGRO_KEY_Y, 0, any},
        {ALLEGRO_KEY_Y, ALLEGRO_KEYMOD_CTRL | ALLEGRO_KEYMOD_ALT, any},
        {ALLEGRO_KEY_S, ALLEGRO_KEYMOD_CTRL, ctrl},
        {ALLEGRO_KEY_S, ALLEGRO_KEYMOD_CTRL | ALLEGRO_KEYMOD_NUMLOCK | ALLEGRO_KEYMOD_LWIN, ctrl},
        {ALLEGRO_KEY_S, ALLEGRO_KEYMOD_CTRL | ALLEGRO_KEYMOD_SHIFT, -1},
        {ALLEGRO_KEY_S, ALLEGRO_KEYMOD_CTRL | ALLEGRO_KEYMOD_ALTGR, -1},
        {ALLEGRO_KEY_S, 0, -1},
        {ALLEGRO_KEY_N, 0, -1},
    };
    // A shortcut set with no modifiers fires whatever modifiers are held, even CTRL|ALT; one set
    // with CTRL needs CTRL among the masked modifiers, so the extra NUMLOCK and LWIN are ignored,
    // while an extra SHIFT or ALTGR, or no CTRL at all, stops it.
    for (const Case &c : cases) {
        last_click = -1;
        // _button_shortcut_key returns 1 when a button fired and 0 otherwise; the message prints
        // key/mods to identify a failing row.
        EXPECT_EQ(_button_shortcut_key(ctx, c.key, c.mods), c.fired >= 0 ? 1 : 0) << c.key << "/" << c.mods;
        EXPECT_EQ(last_click, c.fired) << c.key << "/" << c.mods;
    }
}

TEST_F(GuiButton, ScopedShortcutsFireOnlyForTheirFocusAndBeforeGlobalOnes)
{
    const int single = textarea(0);
    const int multi = textarea(1);
    const int global_enter = button("global", 10, 10);
    k_gui_button_set_shortcut(ctx, global_enter, ALLEGRO_KEY_ENTER, 0);
    const int def = button("default", 10, 50);
    // The scope holds only the single-line area, so this button answers Enter only while that area
    // has the focus.
    k_gui_button_set_scoped_shortcut(ctx, def, ALLEGRO_KEY_ENTER, 0, &single, 1);
    const int self_only = button("self", 10, 90);
    // A scope with no ids: this button fires only while it has the focus itself.
    k_gui_button_set_scoped_shortcut(ctx, self_only, ALLEGRO_KEY_F5, 0, NULL, 0);
    // Has no shortcut; it serves as a focused button outside every scope.
    const int other = button("other", 10, 130);

    struct Case {
        const char *what;
        int focus;
        int key;
        int fired;
    } cases[] = {
        {"the scoped default button wins over the global one", single, ALLEGRO_KEY_ENTER, def},
        {"a multi-line text area keeps Enter", multi, ALLEGRO_KEY_ENTER, -1},
        {"no focus: the global shortcut", -1, ALLEGRO_KEY_ENTER, global_enter},
        {"a focused button keeps Enter", other, ALLEGRO_KEY_ENTER, -1},
        {"scope of no ids: only the button itself", other, ALLEGRO_KEY_F5, -1},
        {"... which fires while it has the focus", self_only, ALLEGRO_KEY_F5, self_only},
        {"a single-line text area keeps other keys", single, ALLEGRO_KEY_F5, -1},
    };
    for (const Case &c : cases) {
        // A focus of -1 clears the focus, which is the "no focus" row.
        k_gui_set_focus(ctx, c.focus);
        last_click = -1;
        EXPECT_EQ(_button_shortcut_key(ctx, c.key, 0), c.fired >= 0 ? 1 : 0) << c.what;
        EXPECT_EQ(last_click, c.fired) << c.what;
    }

    /* With the scope gone, Enter in the single-line text area reaches the global shortcut. */
    k_gui_widget_set_enabled(ctx, def, 0);
    // def is now disabled, so its scope no longer takes Enter from this area.
    k_gui_set_focus(ctx, single);
    last_click = -1;
    EXPECT_EQ(_button_shortcut_key(ctx, ALLEGRO_KEY_ENTER, 0), 1);
    EXPECT_EQ(last_click, global_enter);
}

TEST_F(GuiButton, ShortcutsSearchOpenWindowsFromTheFront)
{
    const int back = button("back");
    k_gui_button_set_shortcut(ctx, back, ALLEGRO_KEY_Y, 0);
    // Added after the fixture window, so this window is in front and its buttons are searched
    // first.
    const int front_win = k_gui_add_window(ctx, "Front", 0, 0, 200, 100);
    const int hidden = button("hidden", 10, 10, front_win);
    k_gui_button_set_shortcut(ctx, hidden, ALLEGRO_KEY_Y, 0);
    // Same key as the others, but invisible, so the search passes over it.
    k_gui_widget_set_visible(ctx, hidden, 0);
    const int front = button("front", 10, 50, front_win);
    k_gui_button_set_shortcut(ctx, front, ALLEGRO_KEY_Y, 0);

    // The visible front button wins over the back button that has the same key.
    EXPECT_EQ(_button_shortcut_key(ctx, ALLEGRO_KEY_Y, 0), 1);
    EXPECT_EQ(last_click, front);
    // Once the front window is closed, the search reaches the back window.
    k_gui_close_window(ctx, front_win);
    EXPECT_EQ(_button_shortcut_key(ctx, ALLEGRO_KEY_Y, 0), 1);
    EXPECT_EQ(last_click, back);
    // Raising a closed window does not reopen it; closed windows stay out of the search.
    k_gui_raise_window(ctx, front_win);
    EXPECT_EQ(_button_shortcut_key(ctx, ALLEGRO_KEY_Y, 0), 1);
    EXPECT_EQ(last_click, back) << "raised but still closed";
    // A null context fires nothing and returns 0.
    EXPECT_EQ(_button_shortcut_key(NULL, ALLEGRO_KEY_Y, 0), 0);
}

TEST_F(GuiButton, AShortcutFlipsAToggleBeforeItsCallbackAndFlashes)
{
    // The clock reads 100 s, so the flash times below are exact sums.
    vt::FakeClock clock(100);
    const int id = k_gui_add_toggle_button(ctx, win, "T", 0, 0, 60, 30, 0, 0, on_click, NULL);
    k_gui_button_set_shortcut(ctx, id, ALLEGRO_KEY_T, 0);
    // A shortcut on a toggle button flips the state to 1 before the callback runs, which is why
    // toggled_at_click is true.
    EXPECT_EQ(_button_shortcut_key(ctx, ALLEGRO_KEY_T, 0), 1);
    EXPECT_TRUE(toggled_at_click);
    EXPECT_EQ(clicks, 1);
    // The flash lasts 0.12 s (100 + 0.12 = 100.12), and the next animation time lies 0.05 s past
    // its end (100.17).
    EXPECT_DOUBLE_EQ(data(id)->flash_until, 100.12);
    EXPECT_DOUBLE_EQ(ctx->next_anim_time, 100.17);
    // A second press flips the toggle back to 0.
    EXPECT_EQ(_button_shortcut_key(ctx, ALLEGRO_KEY_T, 0), 1);
    EXPECT_EQ(k_gui_button_is_toggled(ctx, id), 0);
}

/* ---- drawing ---- */

class GuiButtonDraw : public GuiButton {
protected:
    // The theme is a fixture member, so it lives as long as the test; make() hands its address to
    // each widget.
    void SetUp() override
    {
        GuiButton::SetUp();
        theme = k_gui_make_theme(al_map_rgb(40, 40, 40), al_map_rgb(60, 60, 120), al_map_rgb(200, 50, 50),
                                 al_map_rgb(100, 100, 100), al_map_rgb(150, 150, 150), al_map_rgb(250, 250, 0),
                                 al_map_rgb(255, 255, 255), al_map_rgb(0, 255, 0), al_map_rgb(0, 0, 255), 1, 8, 8);
    }

    /* A 100x30 button drawn at (30, 15) on a black 160x60 bitmap. */
    int make(const char *label, int shape = K_GUI_SHAPE_SQUARE)
    {
        // The widget sits at (10, 10) inside the window; draw() adds (20, 5), which puts the box
        // at (30, 15)..(130, 45).
        const int id = k_gui_add_button(ctx, win, label, 10, 10, 100, 30, shape, on_click, NULL);
        k_gui_widget_set_theme(ctx, id, &theme);
        return id;
    }
    void draw(int id, ALLEGRO_BITMAP *target)
    {
        // Each draw clears the target to black first, so no pixels remain from the previous draw.
        al_set_target_bitmap(target);
        al_clear_to_color(al_map_rgb(0, 0, 0));
        // Calls the button painter directly with the (20, 5) offset, the fixture font and the
        // context style, bypassing the window layer.
        _draw_button(k_gui_get_widget(ctx, id), 20, 5, font, 0, &ctx->style);
    }
    /* Leftmost and rightmost column holding a light pixel (text or glyph ink) inside the box, -1 when none. */
    static void ink_columns(ALLEGRO_BITMAP *bmp, int *first, int *last)
    {
        *first = *last = -1;
        // Scans x 32..127 and y 17..42, 2 px inside the box on each side, so border pixels never
        // count as ink.
        for (int x = 32; x < 128; x++)
            for (int y = 17; y < 43; y++) {
                vt::Rgba p = vt::pixel(bmp, x, y);
                // A pixel is light when all three channels exceed 150; one light pixel is enough
                // to mark its column, so the inner loop stops there.
                if (p.r > 150 && p.g > 150 && p.b > 150) {
                    if (*first < 0)
                        *first = x;
                    *last = x;
                    break;
                }
            }
    }

    K_GUI_THEME theme;
};

TEST_F(GuiButtonDraw, TheBackgroundFollowsHoverToggleAndThePressFlash)
{
    vt::FakeClock clock(10);
    vt::MemoryTarget target(160, 60);
    // The label is empty, so the pixel probed at (40, 22) shows only background.
    const int id = k_gui_add_toggle_button(ctx, win, "", 10, 10, 100, 30, K_GUI_SHAPE_SQUARE, 0, on_click, NULL);
    k_gui_widget_set_theme(ctx, id, &theme);
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    struct Step {
        const char *what;
        int state;
        int toggled;
        double now;
        ALLEGRO_COLOR bg;
    } steps[] = {
        {"normal", 0, 0, 10, theme.bg_normal},
        {"hovered", K_GUI_STATE_HOVER, 0, 10, theme.bg_hover},
        {"toggled on", 0, 1, 10, theme.bg_active},
        {"flashing", 0, 0, 10.05, theme.bg_active},
        {"flash over", 0, 0, 10.13, theme.bg_normal},
    };
    for (const Step &s : steps) {
        // Only the "flashing" step presses the button, at time 10, which starts a flash running
        // until 10.12.
        if (strcmp(s.what, "flashing") == 0) {
            clock.set(10);
            // The press also flips the toggle, so the set_toggled call below must come after it;
            // the active colour then comes from the flash alone.
            _button_activate(ctx, w); /* flips the toggle: set it back below */
        }
        w->state = s.state;
        k_gui_button_set_toggled(ctx, id, s.toggled);
        // The "flashing" step probes at 10.05, inside the flash; the "flash over" step probes at
        // 10.13, past 10.12, so the background is back to normal.
        clock.set(s.now);
        draw(id, target.bitmap());
        // (40, 22) lies 10 px right of and 7 px below the box corner, inside the frame.
        EXPECT_PIXEL(target.bitmap(), 40, 22, vt::rgba_of(s.bg)) << s.what;
    }
    /* The frame of a square button reaches its corner pixel in the border colour. */
    EXPECT_PIXEL(target.bitmap(), 30, 15, vt::rgba_of(theme.border_normal));
}

TEST_F(GuiButtonDraw, TheLabelIsCentredOrCutWithAnEllipsisAtThePadding)
{
    vt::MemoryTarget target(160, 60);
    draw(make("OK"), target.bitmap());
    int first, last;
    ink_columns(target.bitmap(), &first, &last);
    ASSERT_GE(first, 0);
    // The ink centre must lie within 2 px of 30 + 50 = 80, the middle of the 100 px box.
    EXPECT_NEAR((first + last) / 2.0, 30 + 50, 2.0) << first << ".." << last;

    draw(make("A label far too long for this little box"), target.bitmap());
    // Saved so a person can look at the ellipsis.
    vt::save_screenshot(target.bitmap(), "button_ellipsis");
    ink_columns(target.bitmap(), &first, &last);
    const float p = ctx->style.label_padding;
    // The cut text starts at the left padding and stays inside the right padding; ink ending
    // within 15 px of that limit shows that the ellipsis fills the width.
    EXPECT_NEAR(first, 30 + p, 3.0);
    EXPECT_LE(last, 30 + 100 - p);
    EXPECT_GT(last, 30 + 100 - p - 15) << "the cut text fills the width";
}

TEST_F(GuiButtonDraw, AGlyphReplacesTheLabel)
{
    vt::MemoryTarget target(160, 60);
    const int id = make("Remove");
    draw(id, target.bitmap());
    int first, last;
    ink_columns(target.bitmap(), &first, &last);
    // The ink width of the label, kept to compare with the glyph's width.
    const int label_width = last - first;
    k_gui_button_set_glyph(ctx, id, K_GUI_GLYPH_CROSS);
    draw(id, target.bitmap());
    ink_columns(target.bitmap(), &first, &last);
    /* Half size 0.25 x 30 = 7.5: the cross spans about 15 pixels plus its stroke around the centre (80, 30). */
    EXPECT_LT(last - first, 22);
    EXPECT_LT(last - first, label_width);
    EXPECT_NEAR((first + last) / 2.0, 80, 2.0);
    // (80, 30) is the box centre: 30 + 50 across and 15 + 15 down.
    EXPECT_PIXEL(target.bitmap(), 80, 30, vt::rgba_of(theme.text_normal));
    // (75, 25) lies 5 px left of and 5 px above the centre, on a diagonal arm.
    EXPECT_PIXEL(target.bitmap(), 75, 25, vt::rgba_of(theme.text_normal)) << "a diagonal arm";
    // 8 px straight above the centre is still background, so the cross is diagonal, not upright.
    EXPECT_PIXEL(target.bitmap(), 80, 22, vt::rgba_of(theme.bg_normal)) << "no upright bar above the centre";
}

TEST_F(GuiButtonDraw, ShapesAndBitmapsFollowTheStyleAndTheState)
{
    vt::MemoryTarget target(160, 60);
    const vt::Rgba black = {0, 0, 0, 255};
    const int rounded = make("", K_GUI_SHAPE_ROUNDED);
    draw(rounded, target.bitmap());
    // A rounded corner leaves the corner pixel in the black clear colour.
    EXPECT_PIXEL(target.bitmap(), 30, 15, black) << "a rounded corner leaves the background";
    // The bitmap shape with no bitmaps set draws a square box.
    const int shape2 = make("", K_GUI_SHAPE_BITMAP);
    draw(shape2, target.bitmap());
    EXPECT_PIXEL(target.bitmap(), 30, 15, vt::rgba_of(theme.border_normal)) << "no bitmap: a square box";
    // The style's shape_mode overrides the widget's shape: 1 rounds every frame, 0 squares every
    // frame.
    ctx->style.shape_mode = 1;
    draw(shape2, target.bitmap());
    EXPECT_PIXEL(target.bitmap(), 30, 15, black) << "every frame rounded";
    ctx->style.shape_mode = 0;
    draw(rounded, target.bitmap());
    EXPECT_PIXEL(target.bitmap(), 30, 15, vt::rgba_of(theme.border_normal)) << "every frame square";

    // Three 4x4 bitmaps in solid red, green and blue, one per button state.
    ALLEGRO_BITMAP *bmp[3];
    const ALLEGRO_COLOR colors[3] = {al_map_rgb(255, 0, 0), al_map_rgb(0, 255, 0), al_map_rgb(0, 0, 255)};
    for (int i = 0; i < 3; i++) {
        bmp[i] = al_create_bitmap(4, 4);
        al_set_target_bitmap(bmp[i]);
        al_clear_to_color(colors[i]);
    }
    // Red is the normal bitmap and green the hover bitmap; the active slot is set per case below.
    // This button has no theme.
    const int id = k_gui_add_bitmap_button(ctx, win, "", 10, 10, 100, 30, bmp[0], bmp[1], NULL, NULL, NULL);
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    struct Case {
        int state;
        ALLEGRO_BITMAP *active;
        ALLEGRO_COLOR want;
    } cases[] = {
        {0, NULL, colors[0]},
        {K_GUI_STATE_HOVER, NULL, colors[1]},
        {K_GUI_STATE_ACTIVE | K_GUI_STATE_HOVER, NULL, colors[1]},
        {K_GUI_STATE_ACTIVE, bmp[2], colors[2]},
    };
    for (const Case &c : cases) {
        w->state = c.state;
        ((K_GUI_BUTTON_DATA *)w->data)->bitmap_active = c.active;
        draw(id, target.bitmap());
        /* Scaled over the whole box, corners included. */
        EXPECT_PIXEL(target.bitmap(), 31, 16, vt::rgba_of(c.want)) << c.state;
        EXPECT_PIXEL(target.bitmap(), 128, 43, vt::rgba_of(c.want)) << c.state;
        // x 131 lies just past the box's right edge at 130, where the clear colour remains.
        EXPECT_PIXEL(target.bitmap(), 131, 30, black);
    }
    for (ALLEGRO_BITMAP *b : bmp)
        al_destroy_bitmap(b);
}

TEST_F(GuiButtonDraw, GalleryForAPersonToLookAt)
{
    vt::MemoryTarget target(700, 130);
    // Clears the gallery to a dark grey backdrop.
    al_clear_to_color(al_map_rgb(24, 26, 30));
    struct Item {
        const char *label;
        int shape;
        int glyph;
        int state;
        int toggled;
    } items[] = {
        {"Send", K_GUI_SHAPE_ROUNDED, 0, 0, 0},
        {"Hovered", K_GUI_SHAPE_ROUNDED, 0, K_GUI_STATE_HOVER, 0},
        {"Toggled", K_GUI_SHAPE_SQUARE, 0, 0, 1},
        {"Pressed", K_GUI_SHAPE_SQUARE, 0, K_GUI_STATE_ACTIVE, 0},
        {"A long label cut short", K_GUI_SHAPE_SQUARE, 0, 0, 0},
    };
    float x = 10;
    for (const Item &it : items) {
        // Buttons of 120x32 placed 135 px apart; with the (0, 0) offset each is drawn at its own
        // coordinates.
        const int id = k_gui_add_button(ctx, win, it.label, x, 10, 120, 32, it.shape, NULL, NULL);
        K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
        w->state = it.state;
        // Toggle mode and state are both switched on only for the "Toggled" item.
        k_gui_button_set_toggle(ctx, id, it.toggled);
        k_gui_button_set_toggled(ctx, id, it.toggled);
        _draw_button(w, 0, 0, font, 0, &ctx->style);
        x += 135;
    }
    for (int g = K_GUI_GLYPH_ARROW_UP; g <= K_GUI_GLYPH_DUPLICATE; g++) {
        // One 36x36 rounded button per glyph value, 44 px apart.
        const int id = k_gui_add_button(ctx, win, "x", 10 + (g - 1) * 44.0f, 60, 36, 36, K_GUI_SHAPE_ROUNDED, NULL,
                                        NULL);
        k_gui_button_set_glyph(ctx, id, g);
        _draw_button(k_gui_get_widget(ctx, id), 0, 0, font, 0, &ctx->style);
    }
    // Checks only that save_screenshot returned a non-empty string.
    EXPECT_NE(vt::save_screenshot(target.bitmap(), "button_gallery"), "");
}

} // namespace
