/* The GUI's shared routines: text measuring through the cache, values, kinds and keys, window and widget hit
 * tests, thumb arithmetic, list-item growth, the clock and keyboard seams and the primary selection. No X
 * server. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include <allegro5/allegro_ttf.h>

#include "gui_env.h"
#include "gui_fixture.h"
#include "k_clipboard.h"
#include "k_gui_internal.h"

namespace {

using GuiUtil = vt::GuiContextTest;

TEST_F(GuiUtil, TextWidthsStayRightWhenTwoFontsOfOneLineHeightShareCacheSlots)
{
    /* Two fonts of the same height (so the same line height) but different widths hash every text to the same
     * slot: each measure must still be the font's own. */
    ALLEGRO_FONT *wide = al_load_ttf_font_stretch(VESK_BINARY_DIR "/assets/fonts/inter.ttf", 40, 16, 0);
    ALLEGRO_FONT *narrow = al_load_ttf_font_stretch(VESK_BINARY_DIR "/assets/fonts/inter.ttf", 10, 16, 0);
    if (!wide || !narrow)
        GTEST_SKIP() << "the interface font is not in the build";
    ASSERT_EQ(al_get_font_line_height(wide), al_get_font_line_height(narrow));
    // Texts of 31 and 32 copies of one character differ only by their last character, and the last
    // text holds non-ASCII bytes, so several kinds of text must each keep their own font's
    // measure.
    const std::string texts[] = {"Send", "Hello, world", std::string(31, 'm'), std::string(32, 'm'),
                                 "\xc3\xa9t\xc3\xa9"};
    for (const std::string &t : texts) {
        const float w_wide = (float)al_get_text_width(wide, t.c_str());
        const float w_narrow = (float)al_get_text_width(narrow, t.c_str());
        // Unless the wide font measures strictly wider, the checks below could not tell one font's
        // cached width from the other's.
        ASSERT_GT(w_wide, w_narrow) << t;
        // The first round fills the cache and the later rounds read it back, while the two fonts
        // alternate on every call, so a shared slot would hand one font the other's width.
        for (int round = 0; round < 3; round++) {
            EXPECT_FLOAT_EQ(_kgui_text_width(wide, t.c_str()), w_wide) << t;
            EXPECT_FLOAT_EQ(_kgui_text_width(narrow, t.c_str()), w_narrow) << t;
            int bw = 0, bh = 0;
            // Null x and y outputs are accepted, and the width and height it fills must equal
            // those of _kgui_text_bbox for the same text.
            _kgui_text_dims(narrow, t.c_str(), NULL, NULL, &bw, &bh);
            EXPECT_EQ(bw, _kgui_text_bbox(narrow, t.c_str()).w) << t;
            EXPECT_EQ(bh, _kgui_text_bbox(narrow, t.c_str()).h) << t;
        }
    }
    // k_gui_destroy_font takes the pointer's address and leaves it null, which the check after the
    // second call relies on.
    k_gui_destroy_font(&wide);
    k_gui_destroy_font(&narrow);
    EXPECT_EQ(wide, nullptr);
}

// The pixel scan keeps the last column with any red above 64, and because x rises in the outer
// loop that column is the rightmost one the text inked.
TEST_F(GuiUtil, MeasuredWidthsMatchWhatIsDrawn)
{
    /* Text drawn at x 10 into a memory bitmap ends where its measured width says. */
    vt::MemoryTarget target(240, 40);
    ASSERT_NE(target.bitmap(), nullptr);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    const char *text = "Send request";
    al_draw_text(font, al_map_rgb(255, 255, 255), 10, 10, 0, text);
    const float width = _kgui_text_width(font, text);
    int right = -1;
    // The bitmap is locked read-only around the scan, so the many al_get_pixel calls read locked
    // memory.
    al_lock_bitmap(target.bitmap(), ALLEGRO_PIXEL_FORMAT_ANY, ALLEGRO_LOCK_READONLY);
    for (int x = 0; x < 240; x++) {
        for (int y = 0; y < 40; y++) {
            unsigned char r, g, b;
            al_unmap_rgb(al_get_pixel(target.bitmap(), x, y), &r, &g, &b);
            if (r > 64)
                right = x;
        }
    }
    al_unlock_bitmap(target.bitmap());
    // A tolerance of 3 pixels allows for the gap between the inked edge and the measured advance,
    // so with 10 + width near 100 a right edge of 97 to 103 passes.
    EXPECT_NEAR(right, 10 + width, 3);
    // Saving the drawn bitmap must give back a non-empty result.
    EXPECT_FALSE(vt::save_screenshot(target.bitmap(), "gui_util_measured_text").empty());
}

TEST_F(GuiUtil, EmptyOrMissingTextsAndFontsMeasureZero)
{
    EXPECT_FLOAT_EQ(_kgui_text_width(font, ""), 0);
    EXPECT_FLOAT_EQ(_kgui_text_width(font, NULL), 0);
    EXPECT_FLOAT_EQ(_kgui_text_width(NULL, "abc"), 0);
    // All four outputs start at 7, so their zero sum shows that empty text overwrote every one of
    // them with 0.
    int x = 7, y = 7, w = 7, h = 7;
    _kgui_text_dims(font, "", &x, &y, &w, &h);
    EXPECT_EQ(x + y + w + h, 0);
    // A null font with null y and h outputs must be tolerated and must not crash.
    _kgui_text_dims(NULL, "abc", &x, NULL, &w, NULL);
    const K_GUI_TEXT_BOX box = _kgui_text_bbox(NULL, "abc");
    EXPECT_EQ(box.w + box.h, 0);
    // A real text measures above zero, so the zeros above come from the empty or null inputs and
    // not from a font that cannot measure.
    EXPECT_GT(_kgui_text_width(font, "abc"), 0);
}

TEST_F(GuiUtil, AForgottenFontIsMeasuredAfreshAndTheRestStays)
{
    ALLEGRO_FONT *other = vt::gui_font(20);
    const float a = _kgui_text_width(font, "Forget me");
    const float b = _kgui_text_width(other, "Forget me");
    // Forgetting one font's entries leaves the other font's measure unchanged and gives the
    // forgotten font the same width when it is measured again; a null font forgets nothing.
    _kgui_text_cache_forget(other);
    EXPECT_FLOAT_EQ(_kgui_text_width(font, "Forget me"), a);
    EXPECT_FLOAT_EQ(_kgui_text_width(other, "Forget me"), b);
    _kgui_text_cache_forget(NULL);
    EXPECT_FLOAT_EQ(_kgui_text_width(font, "Forget me"), a);
    k_gui_destroy_font(&other);
    // The first call already nulled the pointer, so this second call must do nothing.
    k_gui_destroy_font(&other);
}

TEST(GuiValues, SnapRoundsHalvesAwayFromZeroThenClampsWithMaxWinning)
{
    // Steps are counted from min before the clamp. With min -100 and step 10, -25 is 7.5 steps,
    // which rounds to 8, giving -20. A step of 0 or below works as 1, so 3.6 from 0.5 is 3.1 steps
    // and rounds to 3.5. With min 80 above max 20, the upper clamp runs last and yields 20.
    const struct {
        double v, min, max, step, want;
    } cases[] = {
        {26, 0, 100, 10, 30}, {25, 0, 100, 10, 30},   {24.9, 0, 100, 10, 20}, {96, 0, 100, 10, 100},
        {104, 0, 100, 10, 100}, {-4, 0, 100, 10, 0},  {3.4, 0, 100, 0, 3},     {3.6, 0.5, 100, -2, 3.5},
        {-25, -100, 0, 10, -20}, {50, 80, 20, 10, 20},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(_kgui_snap(c.v, c.min, c.max, c.step), c.want) << c.v << " step " << c.step;
    EXPECT_DOUBLE_EQ(_kgui_clamp(5, 0, 3), 3);
    EXPECT_DOUBLE_EQ(_kgui_clamp(-5, 0, 3), 0);
    EXPECT_DOUBLE_EQ(_kgui_clamp(2, 0, 3), 2);
}

TEST(GuiValues, ThumbArithmeticStaysWithinTheRange)
{
    const struct {
        // With track 100, view 100 and content 200, the thumb is 50 long. A pointer at 50 puts its
        // centre 25 past the half thumb, and 25 of the 50 free pixels gives an offset of 50 out of
        // the 100 scrollable. When a minimum of 100 fills the track, the offset is always 0.
        float pointer, start, track, view, content, thumb_min, want;
    } offsets[] = {
        {50, 0, 100, 100, 0, 16, 0},      /* no content */
        {50, 0, 100, 100, 100, 16, 0},    /* content fits */
        {50, 0, 100, 50, 1000, 100, 0},   /* thumb as long as the track */
        {0, 0, 100, 100, 200, 16, 0},     /* thumb 50 long: centre at 25 is the start */
        {50, 0, 100, 100, 200, 16, 50},   /* half way */
        {500, 0, 100, 100, 200, 16, 100}, /* beyond the end */
        {60, 10, 100, 100, 200, 16, 50},  /* track starting at 10 */
    };
    for (const auto &o : offsets)
        EXPECT_FLOAT_EQ(_thumb_scroll_offset(o.pointer, o.start, o.track, o.view, o.content, o.thumb_min), o.want)
            << o.pointer << " " << o.content;
    // The last two arguments act as visible rows and total rows. With the total at or below the
    // visible 10 it gives 0, and with 100 rows the index stays between 0 and 100 - 10 = 90
    // wherever the pointer lies.
    EXPECT_EQ(_thumb_scroll_index(50, 0, 100, 10, 10, 16), 0);
    EXPECT_EQ(_thumb_scroll_index(50, 0, 100, 10, 5, 16), 0);
    for (float p = -50; p <= 200; p += 7)
        EXPECT_LE(_thumb_scroll_index(p, 0, 100, 10, 100, 16), 90) << p;
    EXPECT_EQ(_thumb_scroll_index(1000, 0, 100, 10, 100, 16), 90);
    EXPECT_EQ(_thumb_scroll_index(-1000, 0, 100, 10, 100, 16), 0);
}

TEST(GuiValues, ItemArraysGrowToEightThenDoubleAndKeepTheirItems)
{
    K_GUI_LISTITEM *items = NULL;
    size_t count = 0, capacity = 0;
    for (int i = 0; i < 20; i++) {
        // _items_grow only makes room at items[count] and never raises count itself, which is why
        // the loop increments it after filling the slot.
        ASSERT_EQ(_items_grow(&items, &count, &capacity), 1);
        snprintf(items[count].text, sizeof(items[count].text), "item %d", i);
        items[count].selected = i % 2;
        count++;
        // The first growth allocates 8 slots, and the ninth item doubles that to 16; twenty items
        // end at 32.
        if (count == 1) {
            EXPECT_EQ(capacity, 8u);
        }
        if (count == 9) {
            EXPECT_EQ(capacity, 16u);
        }
    }
    EXPECT_EQ(capacity, 32u);
    for (int i = 0; i < 20; i++) {
        EXPECT_EQ(std::string(items[i].text), "item " + std::to_string(i));
        EXPECT_EQ(items[i].selected, i % 2);
    }
    /* Room left: nothing moves. */
    K_GUI_LISTITEM *before = items;
    // With 21 of 32 slots free, growing reports success without moving the array.
    EXPECT_EQ(_items_grow(&items, &count, &capacity), 1);
    EXPECT_EQ(items, before);
    free(items);
    // A null array address fails with 0 whatever count and capacity hold.
    EXPECT_EQ(_items_grow(NULL, &count, &capacity), 0);
}

TEST(GuiValues, StripCrClosesTheGaps)
{
    // Every carriage return is removed and the rest shifts left, so a lone CR, a CR before CRLF
    // and a trailing CR all vanish.
    char text[] = "a\r\nb\r\r\nc\r";
    _strip_cr(text);
    EXPECT_STREQ(text, "a\nb\nc");
    _strip_cr(NULL);
}

TEST(GuiKinds, FocusableKindsTabStopsAndButtonKeys)
{
    // Kinds run from 0 to one past K_GUI_KIND_COUNT so that out-of-range kinds are also checked to
    // be neither focusable nor tab stops.
    for (int kind = 0; kind <= K_GUI_KIND_COUNT + 1; kind++) {
        const bool focusable = kind == 2 || kind == 3 || kind == 4 || kind == 5 || kind == 6 || kind == 7 ||
                               kind == 8 || kind == 11 || kind == 15 || kind == 18;
        EXPECT_EQ(_kind_is_key_focusable(kind), focusable ? 1 : 0) << kind;
        // Buttons are tab stops but are not key-focusable, and every key-focusable kind is also a
        // tab stop.
        EXPECT_EQ(_kind_is_tab_stop(kind), focusable || kind == K_GUI_KIND_BUTTON ? 1 : 0) << kind;
    }
    for (int key = 0; key < ALLEGRO_KEY_MAX; key++) {
        const bool takes = key == ALLEGRO_KEY_ENTER || key == ALLEGRO_KEY_SPACE || key == ALLEGRO_KEY_LEFT ||
                           key == ALLEGRO_KEY_RIGHT || key == ALLEGRO_KEY_UP || key == ALLEGRO_KEY_DOWN ||
                           key == ALLEGRO_KEY_PAD_ENTER;
        // Only Enter, keypad Enter, Space and the four arrows go to a button, and every other key
        // up to ALLEGRO_KEY_MAX is refused.
        EXPECT_EQ(_button_takes_key(key), takes ? 1 : 0) << key;
    }
}

TEST_F(GuiUtil, OnlyImagesProgressBarsAndLabelsOutsideASelectionLetPressesThrough)
{
    const int win = k_gui_add_window(ctx, "W", 0, 0, 200, 200);
    for (int kind = 1; kind <= K_GUI_KIND_COUNT; kind++) {
        K_GUI_WIDGET *w = k_gui_get_widget(ctx, add(win, kind, 0, 0, 10, 10, 65536));
        ASSERT_NE(w, nullptr);
        const bool passes = kind == K_GUI_KIND_IMAGE || kind == K_GUI_KIND_PROGRESSBAR || kind == K_GUI_KIND_LABEL;
        EXPECT_EQ(_widget_takes_press(w), passes ? 0 : 1) << kind;
        // A label passes presses through unless its data marks a selection in progress.
        if (kind == K_GUI_KIND_LABEL) {
            ((K_GUI_LABEL_DATA *)w->data)->selecting = 1;
            EXPECT_EQ(_widget_takes_press(w), 1);
        }
    }
    // A null widget takes no press.
    EXPECT_EQ(_widget_takes_press(NULL), 0);
}

TEST(GuiHit, RectanglesIncludeAllFourEdges)
{
    const struct {
        float px, py;
        int in;
    } points[] = {{10, 20, 1}, {40, 20, 1}, {10, 60, 1}, {40, 60, 1}, {25, 40, 1},
                  {9.9f, 40, 0}, {40.1f, 40, 0}, {25, 19.9f, 0}, {25, 60.1f, 0}};
    for (const auto &p : points)
        EXPECT_EQ(_point_in_rect(p.px, p.py, 10, 20, 30, 40), p.in) << p.px << "," << p.py;
}

TEST_F(GuiUtil, WindowHitsUseTheDisplayBeingHandledAndMinimisedTitleBars)
{
    const int back = k_gui_add_window(ctx, "Back", 0, 0, 300, 300);
    const int front = k_gui_add_window(ctx, "Front", 100, 100, 100, 100);
    K_GUI_WINDOW *f = k_gui_get_window(ctx, front);
    // The window added later lies on top and wins where the two overlap.
    EXPECT_EQ(_window_at(ctx, 150, 150), f);
    EXPECT_EQ(_window_at(ctx, 50, 50)->id, back);
    EXPECT_EQ(_window_at(ctx, 400, 400), nullptr);
    EXPECT_EQ(_pointer_over_window(ctx, 400, 400), 0);
    // Point 300,300 is back's far corner and counts as inside because edges are included.
    EXPECT_EQ(_pointer_over_window(ctx, 300, 300), 1);

    f->state |= K_GUI_WSTATE_MINIMIZED;
    EXPECT_EQ(_window_at(ctx, 150, 150)->id, back); /* below the 28-pixel title bar */
    // A minimised window keeps only its 28-pixel title bar, so front covers y 100 to 128 and 120
    // hits it while 150 reaches back.
    EXPECT_EQ(_window_at(ctx, 150, 120), f);
    f->flags |= K_GUI_WINDOW_NO_TITLEBAR;
    EXPECT_EQ(_window_at(ctx, 150, 101)->id, back); /* a minimised window without title bar has no height */
    k_gui_get_window(ctx, back)->state |= K_GUI_WSTATE_MINIMIZED;
    k_gui_get_window(ctx, back)->flags |= K_GUI_WINDOW_NO_TITLEBAR;
    // With both windows minimised and without title bars, no window has any height left to lie
    // under the pointer.
    EXPECT_EQ(_pointer_over_window(ctx, 50, 50), 0);
    EXPECT_FLOAT_EQ(_window_titlebar_h(f), 0);
    EXPECT_FLOAT_EQ(_window_titlebar_h(NULL), 0);

    /* Windows of a detached display take part only while that display is handled. */
    f->state = K_GUI_WSTATE_OPEN;
    f->display = (ALLEGRO_DISPLAY *)0x10; /* compared, never used */
    // A window bound to a display other than the handled one is skipped until ctx->event_display
    // names that display.
    EXPECT_EQ(_window_at(ctx, 150, 150), nullptr);
    ctx->event_display = f->display;
    EXPECT_EQ(_window_at(ctx, 150, 150), f);
    // While the detached display is the one handled, the back window, which has no display of its
    // own, is not on the draw display.
    EXPECT_EQ(_window_on_draw_display(ctx, k_gui_get_window(ctx, back)), 0);
    // Both fake pointers are set back to null so that they do not stay in the context.
    f->display = NULL;
    ctx->event_display = NULL;
}

TEST_F(GuiUtil, WidgetOriginsComeFromTheFirstOpenWindowThatHoldsThem)
{
    const int win = k_gui_add_window(ctx, "W", 100, 50, 300, 300);
    K_GUI_WINDOW *w = k_gui_get_window(ctx, win);
    const int id = add(win, K_GUI_KIND_BUTTON, 10, 10, 20, 20);
    w->scroll_x = 5;
    w->scroll_y = 7;
    float x = -1, y = -1;
    EXPECT_EQ(_widget_window_origin(ctx, id, &x, &y), w);
    // The origin is the window's content corner minus its scroll, without the widget's own offset:
    // 100 - 5 = 95 across, and down 50 + 28 - 7 = 71 with a title bar or 50 - 7 = 43 without one.
    EXPECT_FLOAT_EQ(x, 95);
    EXPECT_FLOAT_EQ(y, 50 + 28 - 7);
    w->flags = K_GUI_WINDOW_NO_TITLEBAR;
    _widget_window_origin(ctx, id, &x, &y);
    EXPECT_FLOAT_EQ(y, 43);
    w->state = 0;
    // When no open window holds the widget, the result is null and both outputs are reset to 0.
    EXPECT_EQ(_widget_window_origin(ctx, id, &x, &y), nullptr);
    EXPECT_FLOAT_EQ(x, 0);
    EXPECT_FLOAT_EQ(y, 0);
    // An unknown id with null outputs simply returns null.
    EXPECT_EQ(_widget_window_origin(ctx, 99, NULL, NULL), nullptr);
}

TEST_F(GuiUtil, TheFocusedWindowIsTheOpenOneHoldingTheFocus)
{
    const int a = k_gui_add_window(ctx, "A", 0, 0, 100, 100);
    const int b = k_gui_add_window(ctx, "B", 0, 0, 100, 100);
    add(a, K_GUI_KIND_BUTTON, 0, 0, 10, 10);
    const int in_b = add(b, K_GUI_KIND_SLIDER, 0, 0, 10, 10);
    // No window counts as focused before any widget holds the focus.
    EXPECT_EQ(_focused_window(ctx), nullptr);
    ctx->focused_widget = in_b;
    EXPECT_EQ(_focused_window(ctx)->id, b);
    k_gui_get_window(ctx, b)->state &= ~K_GUI_WSTATE_OPEN;
    // Once b is closed it no longer counts as focused, although focused_widget still names its
    // slider.
    EXPECT_EQ(_focused_window(ctx), nullptr);
}

TEST(GuiEvents, EventsBelongToTheDisplayTheyName)
{
    ALLEGRO_DISPLAY *d = (ALLEGRO_DISPLAY *)0x20; /* compared, never used */
    const struct {
        unsigned type;
        bool named;
    } cases[] = {
        {ALLEGRO_EVENT_KEY_DOWN, true},          {ALLEGRO_EVENT_KEY_CHAR, true},
        {ALLEGRO_EVENT_KEY_UP, true},            {ALLEGRO_EVENT_MOUSE_AXES, true},
        {ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, true}, {ALLEGRO_EVENT_MOUSE_WARPED, true},
        {ALLEGRO_EVENT_TOUCH_BEGIN, true},       {ALLEGRO_EVENT_TOUCH_CANCEL, true},
        {ALLEGRO_EVENT_DISPLAY_EXPOSE, true},    {ALLEGRO_EVENT_DISPLAY_RESUME_DRAWING, true},
        {ALLEGRO_EVENT_TIMER, false},            {ALLEGRO_EVENT_JOYSTICK_AXIS, false},
    };
    for (const auto &c : cases) {
        ALLEGRO_EVENT ev;
        memset(&ev, 0, sizeof(ev));
        ev.type = c.type;
        // Each case fills the display field of the union member its type uses. A joystick axis
        // event falls into the last branch and gets the keyboard field filled, yet it must still
        // give null, so the type alone decides which field is read.
        if (c.type >= ALLEGRO_EVENT_DISPLAY_EXPOSE && c.type <= ALLEGRO_EVENT_DISPLAY_RESUME_DRAWING)
            ev.display.source = d;
        else if (c.type >= ALLEGRO_EVENT_TOUCH_BEGIN && c.type <= ALLEGRO_EVENT_TOUCH_CANCEL)
            ev.touch.display = d;
        else if (c.type >= ALLEGRO_EVENT_MOUSE_AXES && c.type <= ALLEGRO_EVENT_MOUSE_WARPED)
            ev.mouse.display = d;
        else if (c.type <= ALLEGRO_EVENT_KEY_UP)
            ev.keyboard.display = d;
        EXPECT_EQ(_event_display(&ev), c.named ? d : nullptr) << c.type;
    }
    EXPECT_EQ(_event_display(NULL), nullptr);
}

TEST_F(GuiUtil, TheActiveDisplayFallsBackToTheMainOne)
{
    // The active display is preferred, then the main display, and null when neither is set.
    EXPECT_EQ(_kgui_active_display(ctx), nullptr);
    ctx->display = (ALLEGRO_DISPLAY *)0x30;
    EXPECT_EQ(_kgui_active_display(ctx), ctx->display);
    ctx->active_display = (ALLEGRO_DISPLAY *)0x40;
    EXPECT_EQ(_kgui_active_display(ctx), ctx->active_display);
    ctx->display = ctx->active_display = NULL;
    K_GUI_WINDOW plain{};
    EXPECT_EQ(_window_is_frameless_native(&plain), 0);
    plain.detach_flags = K_GUI_DETACH_FRAMELESS;
    // A frameless detach flag alone does not make a window frameless native while it has no
    // display.
    EXPECT_EQ(_window_is_frameless_native(&plain), 0);
    _native_move_begin(&plain);
    _native_display_sync_size(&plain);
    // Starting a native move or syncing the size on a window without a display leaves no drag
    // running.
    EXPECT_EQ(plain.ndrag_active, 0);
    EXPECT_EQ(_display_monitor(NULL, NULL), 0);
}

TEST(GuiSeams, TheClockAndTheKeyboardReaderCanBeReplacedAndRestored)
{
    ASSERT_TRUE(vt::gui_init());
    {
        // The fake clock replaces the GUI clock only for this scope, and afterwards the time
        // follows al_get_time again.
        vt::FakeClock clock(42.0);
        EXPECT_DOUBLE_EQ(k_gui_clock_now(), 42.0);
        clock.advance(0.5);
        EXPECT_DOUBLE_EQ(k_gui_clock_now(), 42.5);
    }
    const double t = k_gui_clock_now();
    EXPECT_NEAR(t, al_get_time(), 1.0);
    k_gui_set_key_reader([](int key) { return key == ALLEGRO_KEY_LSHIFT ? 7 : 0; });
    // Any non-zero value from the reader counts as held and is reported as 1.
    EXPECT_EQ(k_gui_key_down(ALLEGRO_KEY_LSHIFT), 1);
    EXPECT_EQ(k_gui_key_down(ALLEGRO_KEY_RSHIFT), 0);
    k_gui_set_key_reader(NULL);
    // Once the reader is reset to null, the real keyboard is read, and no key is held during the
    // test.
    EXPECT_EQ(k_gui_key_down(ALLEGRO_KEY_LSHIFT), 0);
}

TEST_F(GuiUtil, ThePrimarySelectionLivesInThisProcessAndEndsWithTheContext)
{
    _kgui_clip_set(NULL, K_CLIPBOARD_PRIMARY, "selected words");
    // The selection comes back as a fresh copy that the caller releases with al_free.
    char *text = _kgui_clip_get(NULL, K_CLIPBOARD_PRIMARY);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "selected words");
    al_free(text);
    _kgui_clip_set(NULL, K_CLIPBOARD_PRIMARY, "");
    // Setting empty text clears the selection, so reading it afterwards gives null instead of an
    // empty string.
    EXPECT_EQ(_kgui_clip_get(NULL, K_CLIPBOARD_PRIMARY), nullptr);
    _kgui_clip_set(NULL, K_CLIPBOARD_PRIMARY, "kept");
    k_gui_destroy_ctx(&ctx);
    // Destroying the context drops the selection it held.
    EXPECT_EQ(_kgui_clip_get(NULL, K_CLIPBOARD_PRIMARY), nullptr);
    /* Without a display the clipboard itself can neither be set nor read. */
    EXPECT_EQ(k_clipboard_set(K_CLIPBOARD_CLIPBOARD, "x"), -1);
    EXPECT_EQ(k_clipboard_get(K_CLIPBOARD_CLIPBOARD), nullptr);
    // Selector values 2 and -1 give the same failure results as the clipboard does here.
    EXPECT_EQ(k_clipboard_set(2, "x"), -1);
    EXPECT_EQ(k_clipboard_get(-1), nullptr);
}

} // namespace
