/* The slider: ranges, snapping and page steps, value formats (a caller's format that would not take one double is
 * not used), the handle and value-text geometry, its drawing on memory bitmaps, and the pointer, keys, wheel and
 * double click through k_gui_process_event. No X server. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "draw_probe.h"
#include "event_fixture.h"
#include "log_capture.h"

// The slider's value formatter has no public header, so it is declared here with the signature the
// tests call it by; it writes at most size bytes into buf.
void _slider_format_value(const K_GUI_SLIDER_DATA *slider, double value, char *buf, size_t size);

namespace {

// Each test gets one 500x400 window; sliders made through the helper report changes to
// ev::on_value, whose recorded calls the tests read back through ev::calls().
class Slider : public ev::EventTest {
protected:
    void SetUp() override
    {
        ev::EventTest::SetUp();
        w = window(0, 0, 500, 400);
        // A negative id means the window was not created, so the test stops here rather than
        // adding widgets to a missing window.
        ASSERT_GE(w, 0);
    }
    // Mode 0 is the plain slider; K_GUI_SLIDER_MODE_PERCENT replaces the given range, as the first
    // test shows.
    int slider(float x, float y, float sw, float sh, double min, double max, double value, int mode = 0)
    {
        return k_gui_add_slider(ctx, w, x, y, sw, sh, min, max, value, mode, ev::on_value, NULL);
    }
    // Gives the slider record behind an id, so tests can check fields that have no getter, such as
    // min, max, vertical and page_step.
    K_GUI_SLIDER_DATA *rec(int id) { return data<K_GUI_SLIDER_DATA>(id); }
    double value(int id) { return k_gui_slider_get_value(ctx, id); }
    // Runs the formatter on a buffer of K_GUI_SLIDER_FORMAT_MAX bytes and copies the result into a
    // std::string, so EXPECT_EQ compares text rather than pointers.
    std::string format(int id, double v)
    {
        char buf[K_GUI_SLIDER_FORMAT_MAX];
        _slider_format_value(rec(id), v, buf, sizeof(buf));
        return buf;
    }
    // Turns a point inside a widget into screen coordinates: window origin plus widget offset plus
    // x, truncated to int. sy does the same for y.
    int sx(int id, float x) { return (int)(ox(w) + wgt(id)->x + x); }
    int sy(int id, float y) { return (int)(oy(w) + wgt(id)->y + y); }
    int w = -1;
};

TEST_F(Slider, RangesAndTheConstructorsValue)
{
    // Percent mode discards the given range of 5 to 10 and uses 0 to 100, so the value of 50 is
    // kept.
    const int pct = slider(0, 0, 200, 20, 5, 10, 50, K_GUI_SLIDER_MODE_PERCENT);
    EXPECT_EQ(rec(pct)->min, 0);
    EXPECT_EQ(rec(pct)->max, 100);
    EXPECT_EQ(value(pct), 50);
    EXPECT_EQ(rec(pct)->show_value, 1);
    /* Clamped, not snapped. */
    EXPECT_EQ(value(slider(0, 30, 200, 20, 0, 10, -5)), 0);
    // 12.7 is above the max of 10 and becomes 10. 3.3 stays exactly 3.3 because no step is set.
    EXPECT_EQ(value(slider(0, 60, 200, 20, 0, 10, 12.7)), 10);
    EXPECT_EQ(value(slider(0, 90, 200, 20, 0, 10, 3.3)), 3.3);
    // A vertical slider with no callback. Its record marks it vertical; the handle and pointer
    // tests show its track runs from the bottom.
    const int v = k_gui_add_vertical_slider(ctx, w, 300, 0, 20, 200, 0, 1, 0.5, 0, NULL, NULL);
    EXPECT_EQ(rec(v)->vertical, 1);
    // An unknown id reads as 0.0 rather than failing.
    EXPECT_EQ(value(999), 0.0);
}

TEST_F(Slider, SnapsToItsStep)
{
    const int id = slider(0, 0, 200, 20, 0, 100, 13);
    // Setting a step snaps the current value at once. 13 / 5 = 2.6 rounds to 3, giving 15;
    // likewise 12.4 gives 10 and 12.6 gives 15.
    k_gui_slider_set_step(ctx, id, 5);
    EXPECT_EQ(value(id), 15);
    k_gui_slider_set_value(ctx, id, 12.4);
    EXPECT_EQ(value(id), 10);
    k_gui_slider_set_value(ctx, id, 12.6);
    EXPECT_EQ(value(id), 15);
    k_gui_slider_set_value(ctx, id, 500);
    EXPECT_EQ(value(id), 100);
    /* Snapped, then held within the range. */
    k_gui_slider_set_range(ctx, id, 0, 42);
    // 42 is not a multiple of 5, yet the value sits at 42: the range bound wins over the step.
    EXPECT_EQ(value(id), 42);
    // A step of 0 turns snapping off, so 12.4 is kept as given.
    k_gui_slider_set_step(ctx, id, 0);
    k_gui_slider_set_value(ctx, id, 12.4);
    EXPECT_EQ(value(id), 12.4);
    // None of the set calls above reach the on_value callback; only user input does.
    EXPECT_TRUE(ev::calls().empty());
}

TEST_F(Slider, DerivesItsPageStep)
{
    const int id = slider(0, 0, 200, 20, 0, 100, 0);
    // With no step and no page step, a range of 0 to 100 derives a page step of 5. Once a step is
    // set, the step itself (2) is used.
    EXPECT_EQ(k_gui_slider_get_page_step(ctx, id), 5);
    k_gui_slider_set_step(ctx, id, 2);
    EXPECT_EQ(k_gui_slider_get_page_step(ctx, id), 2);
    k_gui_slider_set_page_step(ctx, id, 7);
    EXPECT_EQ(k_gui_slider_get_page_step(ctx, id), 7);
    // A negative page step is stored as 0, which brings back the derived value of 2. An empty
    // range (3 to 3) gives 1, and an unknown id gives 0.
    k_gui_slider_set_page_step(ctx, id, -1);
    EXPECT_EQ(rec(id)->page_step, 0);
    EXPECT_EQ(k_gui_slider_get_page_step(ctx, id), 2);
    EXPECT_EQ(k_gui_slider_get_page_step(ctx, slider(0, 30, 200, 20, 3, 3, 3)), 1);
    EXPECT_EQ(k_gui_slider_get_page_step(ctx, 999), 0.0);
    double def = -1;
    // Returns 0 until a default is set and then 1. With a NULL out pointer it still reports
    // whether a default exists.
    EXPECT_EQ(k_gui_slider_get_default(ctx, id, &def), 0);
    k_gui_slider_set_default(ctx, id, 30);
    EXPECT_EQ(k_gui_slider_get_default(ctx, id, &def), 1);
    EXPECT_EQ(def, 30);
    EXPECT_EQ(k_gui_slider_get_default(ctx, id, NULL), 1);
}

TEST_F(Slider, FormatsItsValueAndRefusesFormatsThatDoNotTakeOneDouble)
{
    const int id = slider(0, 0, 200, 20, 0, 100, 12.5);
    EXPECT_EQ(format(id, 12.5), "12.5");
    // Formats taking exactly one double (f, lf, e, with flags, width, precision or %%) are used.
    // %s, %d, two conversions, a lone trailing %, %n, %*f and the empty string all fall back to
    // the plain text "12.5".
    struct Case {
        const char *format;
        const char *want;
    } cases[] = {
        {"%.2f ms", "12.50 ms"}, {"%+08.1lf", "+00012.5"}, {"%.0f%%", "12%"}, {"%%: %e", "%: 1.250000e+01"},
        {"%s", "12.5"},          {"%d", "12.5"},           {"%f %f", "12.5"}, {"100%", "12.5"},
        {"%n", "12.5"},          {"%*f", "12.5"},          {"", "12.5"},
    };
    for (const Case &c : cases) {
        k_gui_slider_set_format(ctx, id, c.format);
        EXPECT_EQ(format(id, 12.5), c.want) << c.format;
    }
    k_gui_slider_set_format(ctx, id, NULL);
    // NULL clears the caller's format to the empty string, which means the plain fallback.
    EXPECT_STREQ(rec(id)->value_format, "");
    /* Longer formats are cut to 31 bytes. */
    k_gui_slider_set_format(ctx, id, "%.1f and a unit text that goes on and on");
    EXPECT_EQ(strlen(rec(id)->value_format), 31u);
    // In percent mode the text ends in % even with no caller format and a given range of 0 to 0.
    const int pct = slider(0, 30, 200, 20, 0, 0, 40, K_GUI_SLIDER_MODE_PERCENT);
    EXPECT_EQ(format(pct, 40), "40%");
}

TEST_F(Slider, KeepsRoomForItsValueText)
{
    const int id = slider(0, 0, 200, 20, -100, 5, 0);
    const float offset = ctx->style.slider_value_label_offset;
    // The reserved width is the style's label offset plus 8 * 6 = 48 for this range of -100 to 5.
    // Hiding the value, a NULL context and a non-slider widget all give 0.
    EXPECT_EQ(k_gui_slider_value_width(ctx, id), offset + 8 * 6);
    k_gui_slider_set_show_value(ctx, id, 0);
    EXPECT_EQ(k_gui_slider_value_width(ctx, id), 0);
    EXPECT_EQ(k_gui_slider_value_width(NULL, id), 0);
    EXPECT_EQ(k_gui_slider_value_width(ctx, button(w, 0, 300)), 0);
}

TEST_F(Slider, PlacesItsHandleOnTheTrack)
{
    const int h = slider(0, 0, 200, 20, 0, 100, 50);
    float centre = 0, radius = 0;
    // The handle radius is 8, so the track runs from 8 to 192 along the 200-pixel width, which is
    // 184 long. The value 50 of 100 puts the centre at 8 + 184 * 0.5 = 100.
    ASSERT_EQ(k_gui_slider_get_handle(ctx, h, &centre, &radius), 1);
    EXPECT_EQ(radius, 8);
    EXPECT_EQ(centre, 100);
    const int v = k_gui_add_vertical_slider(ctx, w, 300, 0, 20, 200, 0, 100, 25, 0, NULL, NULL);
    ASSERT_EQ(k_gui_slider_get_handle(ctx, v, &centre, NULL), 1);
    // A vertical track is measured up from the bottom: 25 of 100 gives 8 + 46 = 54 from the bottom
    // edge, that is 200 - 54 = 146 down from the top.
    EXPECT_EQ(centre, 200 - (8 + 184 * 0.25f));
    EXPECT_EQ(k_gui_slider_get_handle(ctx, 999, &centre, &radius), 0);
    // Both an unknown id and a NULL context return 0.
    EXPECT_EQ(k_gui_slider_get_handle(NULL, h, &centre, &radius), 0);
    /* A range that does not grow puts the handle at the start. */
    k_gui_slider_set_range(ctx, h, 10, 10);
    k_gui_slider_get_handle(ctx, h, &centre, NULL);
    // With a range of 10 to 10 the handle sits at the start of the track, 8 from the widget's
    // edge.
    EXPECT_EQ(centre, 8);
}

TEST_F(Slider, DrawsTheFilledPartTheHandleAndTheValue)
{
    const int id = slider(10, 10, 200, 20, 0, 100, 25);
    vt::MemoryTarget target(300, 80);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    _kind_entry(K_GUI_KIND_SLIDER)->draw(wgt(id), 0, 0, font, 0, &ctx->style);
    ALLEGRO_BITMAP *b = target.bitmap();
    const K_GUI_THEME &t = wgt(id)->theme;
    /* Handle centre at 10 + 8 + 184 / 4 = 64; track rows 17..23. */
    EXPECT_PIXEL(b, 30, 20, vt::over(t.bg_active, vt::over(t.bg_normal, {0, 0, 0, 255})));
    EXPECT_PIXEL(b, 120, 20, vt::over(t.bg_normal, {0, 0, 0, 255}));
    EXPECT_PIXEL(b, 64, 20, vt::over(t.bg_normal, vt::over(t.bg_normal, {0, 0, 0, 255})));
    /* The value text right of the slider. */
    int inked = 0;
    // Counts bright pixels beyond the widget's right edge plus 8, across the widget's 20 rows. Any
    // ink there means the value text was drawn.
    for (int x = 10 + 200 + 8; x < 300; x++)
        for (int y = 10; y < 30; y++)
            inked += vt::pixel(b, x, y).r > 100;
    EXPECT_GT(inked, 0);
    vt::save_screenshot(b, "slider");

    vt::LogCapture log;
    // Giving bitmaps to a button logs an error rather than changing its record.
    k_gui_slider_set_bitmaps(ctx, button(w, 0, 300), NULL, NULL, NULL, NULL, NULL);
    EXPECT_TRUE(log.contains("is not a slider"));
}

/* ---- the dispatcher ---- */

TEST_F(Slider, ThePointerSetsTheValueAlongTheTrack)
{
    const int id = slider(20, 20, 200, 20, 0, 100, 0);
    // With a step of 5, a press at 8 + 92 along the track is 92 / 184 = 0.5 of the way, so the
    // value becomes 50 and the slider takes focus.
    k_gui_slider_set_step(ctx, id, 5);
    /* Track from 8 to 192 inside the widget. */
    move(sx(id, 8 + 92), sy(id, 10));
    down(sx(id, 8 + 92), sy(id, 10));
    EXPECT_EQ(value(id), 50);
    EXPECT_EQ(ctx->focused_widget, id);
    // Dragging past the track's end clamps the value to the max of 100.
    move(sx(id, 250), sy(id, 10));
    EXPECT_EQ(value(id), 100);
    up(sx(id, 250), sy(id, 10));
    // The press and the drag each report once; the release adds no call.
    EXPECT_EQ(ev::calls().size(), 2u);

    const int v = k_gui_add_vertical_slider(ctx, w, 300, 20, 20, 200, 0, 100, 0, 0, ev::on_value, NULL);
    // A click 46 above the track's bottom end is 46 / 184 = 0.25, so about 25; EXPECT_NEAR allows
    // for float rounding.
    click(sx(v, 10), sy(v, 200 - 8 - 46));
    EXPECT_NEAR(value(v), 25, 0.01);
    /* Too short for its handle: the pointer changes nothing. */
    const int tiny = slider(20, 100, 12, 20, 0, 100, 40);
    click(sx(tiny, 2), sy(tiny, 10));
    EXPECT_EQ(value(tiny), 40);
}

TEST_F(Slider, KeysAndTheWheelMoveByThePageStep)
{
    const int id = slider(20, 20, 200, 20, 0, 100, 50);
    // A click at the middle of the track gives focus and leaves the value at 50; clearing the log
    // keeps that click out of the call count.
    click(sx(id, 8 + 92), sy(id, 10));
    ev::calls().clear();
    // Each arrow moves by the derived page step of 5; End and Home jump to max and min. key_char
    // returns 1 when the slider consumed the key.
    EXPECT_EQ(key_char(ALLEGRO_KEY_RIGHT), 1);
    EXPECT_EQ(value(id), 55);
    EXPECT_EQ(key_char(ALLEGRO_KEY_LEFT), 1);
    EXPECT_EQ(value(id), 50);
    EXPECT_EQ(key_char(ALLEGRO_KEY_END), 1);
    EXPECT_EQ(value(id), 100);
    EXPECT_EQ(key_char(ALLEGRO_KEY_HOME), 1);
    EXPECT_EQ(value(id), 0);
    /* Up and Down belong to vertical sliders. */
    EXPECT_EQ(key_char(ALLEGRO_KEY_UP), 0);
    EXPECT_EQ(value(id), 0);
    // Up is refused and changes nothing, so there is one callback for each of the four changed
    // values.
    EXPECT_EQ(ev::calls().size(), 4u);
    // Three wheel notches from 0 move by 3 page steps, to 15.
    EXPECT_EQ(wheel(sx(id, 50), sy(id, 10), 3), 1);
    EXPECT_EQ(value(id), 15);

    const int v = k_gui_add_vertical_slider(ctx, w, 300, 20, 20, 200, 0, 10, 5, 0, ev::on_value, NULL);
    k_gui_set_focus(ctx, v);
    EXPECT_EQ(key_char(ALLEGRO_KEY_UP), 1);
    // A range of 0 to 10 derives a page step of 0.5, so Up moves 5 to 5.5. A vertical slider
    // refuses Right.
    EXPECT_EQ(value(v), 5.5);
    EXPECT_EQ(key_char(ALLEGRO_KEY_RIGHT), 0);
}

TEST_F(Slider, ADoubleClickRestoresTheDefaultAndAlwaysTellsTheCallback)
{
    // The clock is controlled by the test, so the two clicks below are seen together as one double
    // click.
    vt::FakeClock clock;
    const int id = slider(20, 20, 200, 20, 0, 100, 30);
    k_gui_slider_set_step(ctx, id, 1);
    k_gui_slider_set_default(ctx, id, 30);
    /* Both clicks at the handle's own value: nothing changes, yet the double click calls back. */
    const int x = sx(id, 8 + 184 * 0.3f), y = sy(id, 10);
    click(x, y);
    EXPECT_TRUE(ev::calls().empty());
    click(x, y);
    // The second click restores the default of 30, which equals the value, yet the callback still
    // fires once with it. The slider is not left active.
    EXPECT_EQ(ev::joined(), "value " + std::to_string(id) + " 30");
    EXPECT_EQ(value(id), 30);
    EXPECT_FALSE(has(id, K_GUI_STATE_ACTIVE));
}

} // namespace
