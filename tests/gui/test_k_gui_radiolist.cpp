/* The radio list: items cut at whole characters, the chosen index, its circles and dot at the default style,
 * and presses, the scrollbar and the wheel through k_gui_process_event. Allegro's built-in font. No X server. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "draw_probe.h"
#include "event_fixture.h"
#include "gui_fixture.h"
#include "k_common.h"
#include "log_capture.h"

namespace {

// Each test gets a 400 by 300 window at the origin, and every radio list in it reports choices
// through ev::on_index, so ev::calls() records each callback.
class RadioList : public ev::EventTest {
protected:
    void SetUp() override
    {
        ev::EventTest::SetUp();
        w = window(0, 0, 400, 300);
        ASSERT_GE(w, 0);
    }
    // Adds a radio list to the fixture window with items "option 0" up to "option items-1", all at
    // the style's default row height of 22.
    int radio(float x, float y, float rw, float rh, int items)
    {
        const int id = k_gui_add_radiolist(ctx, w, x, y, rw, rh, ev::on_index, NULL);
        for (int i = 0; i < items; i++)
            k_gui_radiolist_add_item(ctx, id, ("option " + std::to_string(i)).c_str());
        return id;
    }
    K_GUI_RADIOLIST_DATA *rec(int id) { return data<K_GUI_RADIOLIST_DATA>(id); }
    // Turns widget-local coordinates into screen coordinates by adding the window origin and the
    // widget's offset; for a widget at 20, sx(id, 40) is ox(w) + 60.
    int sx(int id, float x) { return (int)(ox(w) + wgt(id)->x + x); }
    int sy(int id, float y) { return (int)(oy(w) + wgt(id)->y + y); }
    int w = -1;
};

TEST_F(RadioList, KeepsItsChoiceApartFromTheItems)
{
    const int id = radio(0, 0, 150, 100, 3);
    ASSERT_GE(id, 0);
    EXPECT_EQ(rec(id)->item_height, ctx->style.radiolist_default_item_height);
    EXPECT_EQ(k_gui_radiolist_get_selected(ctx, id), -1);
    k_gui_radiolist_set_selected(ctx, id, 2);
    EXPECT_EQ(k_gui_radiolist_get_selected(ctx, id), 2);
    // With three items, index 3 is out of range and the choice stays at 2, while -1 clears it.
    k_gui_radiolist_set_selected(ctx, id, 3);
    EXPECT_EQ(k_gui_radiolist_get_selected(ctx, id), 2);
    k_gui_radiolist_set_selected(ctx, id, -1);
    EXPECT_EQ(k_gui_radiolist_get_selected(ctx, id), -1);
    // Setting the choice from code fires no callback.
    EXPECT_TRUE(ev::calls().empty());
    // Twenty copies of these twelve bytes make 240 bytes of four-byte characters; the stored text
    // stops at 124 bytes, which is 31 whole characters, so it stays valid UTF-8.
    const std::string emoji = "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80";
    std::string long_text;
    for (int i = 0; i < 20; i++)
        long_text += emoji;
    const int index = k_gui_radiolist_add_item(ctx, id, long_text.c_str());
    EXPECT_EQ(index, 3);
    EXPECT_EQ(strlen(rec(id)->items[index].text), 124u);
    EXPECT_TRUE(k_str_is_valid_utf8(rec(id)->items[index].text, 124));
    k_gui_radiolist_set_selected(ctx, id, 1);
    // The scroll row is forced to 2 so that clearing visibly resets it to 0.
    rec(id)->scroll_row = 2;
    k_gui_radiolist_clear(ctx, id);
    EXPECT_EQ(rec(id)->item_count, 0u);
    EXPECT_EQ(k_gui_radiolist_get_selected(ctx, id), -1);
    EXPECT_EQ(rec(id)->scroll_row, 0);
    EXPECT_EQ(k_gui_radiolist_get_selected(ctx, 999), -1);
    // An id that names a button, not a radio list, is refused with -1.
    EXPECT_EQ(k_gui_radiolist_add_item(ctx, button(w, 0, 200), "x"), -1);
    vt::LogCapture log;
    k_gui_radiolist_set_bitmaps(ctx, 999, NULL, NULL, NULL);
    EXPECT_TRUE(log.contains("k_gui_radiolist_set_bitmaps: widget 999 is not a radiolist"));
}

TEST_F(RadioList, DrawsARingPerRowAndADotInTheChosenOne)
{
    const int id = radio(10, 10, 150, 100, 3);
    k_gui_radiolist_set_selected(ctx, id, 1);
    vt::MemoryTarget target(200, 130);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    K_GUI_WIDGET *g = wgt(id);
    // Draws straight through the kind table at offset 0,0 onto the memory target, with no window
    // around it.
    _kind_entry(K_GUI_KIND_RADIOLIST)->draw(g, 0, 0, font, 0, &ctx->style);
    ALLEGRO_BITMAP *b = target.bitmap();
    /* Rows of 22: circle radius (22 - 2 * 4) / 2 = 7 at x 10 + 6 + 7, dot radius 7 - 3 = 4. */
    const int cx = 10 + (int)ctx->style.radio_label_gap + 7;
    const int cy0 = 10 + 11, cy1 = 10 + 22 + 11;
    // The widget background blended over the black clear is what every pixel outside the rings and
    // dot should show.
    const vt::Rgba back = vt::over(g->theme.bg_normal, {0, 0, 0, 255});
    EXPECT_PIXEL(b, cx, cy1, vt::rgba_of(g->theme.text_active));
    EXPECT_PIXEL(b, cx + 3, cy1, vt::rgba_of(g->theme.text_active));
    // Five pixels out is past the dot's radius of 4 but inside the ring's radius of 7, so only
    // background shows there.
    EXPECT_PIXEL(b, cx + 5, cy1, back);
    EXPECT_PIXEL(b, cx, cy0, back);
    // The ring's outline may land on either the seventh or the sixth pixel from the centre.
    EXPECT_PIXEL_EITHER(b, cx + 7, cy0, cx + 6, cy0, vt::over(g->theme.border_normal, back));
    // Three rows of 22 take 66 pixels, which fits in 100, so no scrollbar is given any width.
    EXPECT_EQ(g->vscroll.w, 0);
    vt::save_screenshot(b, "radiolist");
}

TEST_F(RadioList, TenItemsInAHundredPixelsScrollToRowSix)
{
    const int id = radio(20, 20, 150, 100, 10);
    vt::MemoryTarget target(200, 200);
    _kind_entry(K_GUI_KIND_RADIOLIST)->draw(wgt(id), 0, 0, font, 0, &ctx->style);
    // Ten rows need 220 pixels, so the scrollbar appears.
    EXPECT_EQ(wgt(id)->vscroll.w, ctx->style.scrollbar_size);
    // Four whole rows fit in 100 pixels, so the last scroll row is 10 - 4 = 6; fifteen rows of
    // wheel clamp there.
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(wheel(sx(id, 40), sy(id, 40), -3), 1);
    EXPECT_EQ(rec(id)->scroll_row, 6);
    wheel(sx(id, 40), sy(id, 40), 2);
    EXPECT_EQ(rec(id)->scroll_row, 4);
    /* The scrollbar strip: its top goes back to row 0. */
    const float bar_x = 150 - ctx->style.scrollbar_size / 2;
    click(sx(id, bar_x), sy(id, 1));
    EXPECT_EQ(rec(id)->scroll_row, 0);
    EXPECT_TRUE(ev::calls().empty());
}

TEST_F(RadioList, APressChoosesAndAlwaysCallsBack)
{
    const int id = radio(20, 20, 150, 100, 3);
    // Rows are 22 tall, so y 27 falls in row 1.
    click(sx(id, 40), sy(id, 22 + 5));
    EXPECT_EQ(k_gui_radiolist_get_selected(ctx, id), 1);
    // Pressing the row that is already chosen still fires the callback.
    click(sx(id, 40), sy(id, 22 + 5));
    EXPECT_EQ(ev::joined(), "index " + std::to_string(id) + " 1|index " + std::to_string(id) + " 1");
    /* Below the items nothing happens. */
    click(sx(id, 40), sy(id, 90));
    EXPECT_EQ(k_gui_radiolist_get_selected(ctx, id), 1);
    EXPECT_EQ(ev::calls().size(), 2u);
    /* The dispatcher moves the choice with the list keys of a focused radio list. */
    k_gui_set_focus(ctx, id);
    // Down moves the choice from 1 to 2 and fires the callback a third time.
    EXPECT_EQ(key_char(ALLEGRO_KEY_DOWN), 1);
    EXPECT_EQ(k_gui_radiolist_get_selected(ctx, id), 2);
    EXPECT_EQ(ev::calls().size(), 3u);
}

class RadioListText : public vt::GuiContextTest {};

TEST_F(RadioListText, AScreenshotWithTheInterfaceFont)
{
    const int win = k_gui_add_window(ctx, "Radio", 0, 0, 260, 180);
    const int id = k_gui_add_radiolist(ctx, win, 10, 10, 230, 120, NULL, NULL);
    for (const char *t : {"Native engine", "External curl process", "Caf\xC3\xA9 \xE2\x80\x94 e\xCC\x81t\xC3\xA9",
                          "Fourth choice", "Fifth choice", "Sixth choice"})
        k_gui_radiolist_add_item(ctx, id, t);
    k_gui_radiolist_set_selected(ctx, id, 1);
    vt::MemoryTarget target(260, 180);
    al_clear_to_color(al_map_rgb(20, 20, 24));
    // The display size is set before drawing so the whole GUI is laid out on the 260 by 180
    // target.
    k_gui_set_display_size(ctx, 260, 180);
    k_gui_draw(ctx);
    EXPECT_FALSE(vt::save_screenshot(target.bitmap(), "radiolist_text").empty());
}

} // namespace
