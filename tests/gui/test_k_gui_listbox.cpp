/* The list box: items cut at whole characters, growth, selection and scroll accessors, the geometry the drawing
 * and the dispatcher share, pixels of its rows and bars, and thousands of items clicked, keyed, wheeled and
 * dragged through k_gui_process_event. Exact numbers with Allegro's built-in font (8 px per character); UTF-8
 * items with the interface font. No X server. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "draw_probe.h"
#include "event_fixture.h"
#include "gui_fixture.h"
#include "k_common.h"
#include "log_capture.h"
#include "widget_text.h"

namespace {

// Each test gets a 500 by 400 window. Every list box it adds reports changes to ev::on_list, and
// ev::calls() and ev::joined() read those records back.
class ListBox : public ev::EventTest {
protected:
    void SetUp() override
    {
        ev::EventTest::SetUp();
        w = window(0, 0, 500, 400);
        ASSERT_GE(w, 0);
    }
    // Returns the new widget id, or a negative value on failure. The box uses single selection
    // unless a mode is given.
    int list(float x, float y, float lw, float lh, int mode = K_GUI_LISTBOX_SELECT_SINGLE)
    {
        return k_gui_add_listbox(ctx, w, x, y, lw, lh, mode, ev::on_list, NULL);
    }
    void fill(int id, int n, const char *prefix = "item ")
    {
        // add_item returns the new index, so filling an empty list must yield 0, 1, 2 in order.
        // With the built-in font "item 12" is 7 characters, or 56 px.
        for (int i = 0; i < n; i++)
            ASSERT_EQ(k_gui_listbox_add_item(ctx, id, (prefix + std::to_string(i)).c_str()), i);
    }
    // Reaches the kind's record to check fields that the public calls do not expose.
    K_GUI_LISTBOX_DATA *rec(int id) { return data<K_GUI_LISTBOX_DATA>(id); }
    // Calls the kind's geometry hook, which drawing and event handling also use. content is the
    // widest text plus padding, view is the width left for it, need_h says whether a horizontal
    // bar is needed, and rows is how many rows fit.
    void geometry(int id, float *content, float *view, int *need_h, int *rows)
    {
        _kind_entry(K_GUI_KIND_LISTBOX)->geometry(wgt(id), font, &ctx->style, content, view, need_h, rows);
    }
    /* Screen point of a spot inside the list box at (x, y) from its corner. */
    int sx(int id, float x) { return (int)(ox(w) + wgt(id)->x + x); }
    // ox and oy give the window's client origin on screen, and the widget's own x and y are added
    // on top.
    int sy(int id, float y) { return (int)(oy(w) + wgt(id)->y + y); }
    int w = -1;
};

// Adding the ninth item lets the test watch the item array grow.
TEST_F(ListBox, ItemsGrowAndAreCutAtWholeCharacters)
{
    const int id = list(0, 0, 200, 200);
    ASSERT_GE(id, 0);
    EXPECT_EQ(rec(id)->item_height, ctx->style.listbox_default_item_height);
    EXPECT_EQ(rec(id)->hover_index, -1);
    fill(id, 8);
    // The item array starts at 8 slots and doubles when the ninth item is added.
    EXPECT_EQ(rec(id)->item_capacity, 8u);
    EXPECT_EQ(k_gui_listbox_add_item(ctx, id, "ninth"), 8);
    EXPECT_EQ(rec(id)->item_capacity, 16u);
    EXPECT_EQ(k_gui_listbox_get_count(ctx, id), 9);

    struct Case {
        std::string unit;
        size_t kept;
    } cases[] = {{"x", 127}, {"\xC3\xA9", 126}, {"\xE6\xBC\xA2", 126}, {"\xF0\x9F\x98\x80", 124}, {"e\xCC\x81", 127}};
    for (const Case &c : cases) {
        const int index = k_gui_listbox_add_item(ctx, id, vt::repeat(c.unit, 200 / (int)c.unit.size()).c_str());
        const char *got = k_gui_listbox_get_item_text(ctx, id, index);
        EXPECT_EQ(strlen(got), c.kept) << c.unit;
        EXPECT_TRUE(k_str_is_valid_utf8(got, strlen(got))) << c.unit;
    }
    // A null text adds an empty item. Reading an index outside 0..count-1, on either side, also
    // gives an empty string rather than null.
    const int empty = k_gui_listbox_add_item(ctx, id, NULL);
    EXPECT_STREQ(k_gui_listbox_get_item_text(ctx, id, empty), "");
    EXPECT_STREQ(k_gui_listbox_get_item_text(ctx, id, 999), "");
    EXPECT_STREQ(k_gui_listbox_get_item_text(ctx, id, -1), "");
}

TEST_F(ListBox, SelectsScrollsAndRemoves)
{
    const int single = list(0, 0, 200, 200);
    fill(single, 100);
    k_gui_listbox_set_selected(ctx, single, 5, 1);
    k_gui_listbox_set_selected(ctx, single, 3, 1);
    // In single mode a new selection replaces the old one.
    EXPECT_EQ(k_gui_listbox_get_selected(ctx, single), 3);
    EXPECT_EQ(k_gui_listbox_is_selected(ctx, single, 5), 0);
    k_gui_listbox_set_selected(ctx, single, 3, 0);
    EXPECT_EQ(k_gui_listbox_get_selected(ctx, single), -1);
    // Index 100 is one past the last of 100 items, so nothing is selected.
    k_gui_listbox_set_selected(ctx, single, 100, 1);
    EXPECT_EQ(k_gui_listbox_get_selected(ctx, single), -1);
    // Selection set through the API does not reach the callback.
    EXPECT_TRUE(ev::calls().empty());

    const int multi = list(210, 0, 200, 200, K_GUI_LISTBOX_SELECT_MULTIPLE);
    fill(multi, 10);
    k_gui_listbox_set_selected(ctx, multi, 7, 1);
    k_gui_listbox_set_selected(ctx, multi, 2, 1);
    EXPECT_EQ(k_gui_listbox_is_selected(ctx, multi, 7), 1);
    // Both 2 and 7 are selected here, and the single-value getter reports 2.
    EXPECT_EQ(k_gui_listbox_get_selected(ctx, multi), 2);

    /* 100 rows of 20 px in 200 px. */
    EXPECT_EQ(k_gui_listbox_set_scroll(ctx, single, 95), 10);
    // Ten rows of 20 px fit in 200 px, which is the value set_scroll returns, so the top row is
    // held at 100 − 10 = 90. A negative request goes to 0.
    EXPECT_EQ(k_gui_listbox_get_scroll(ctx, single), 90);
    k_gui_listbox_set_scroll(ctx, single, -4);
    EXPECT_EQ(k_gui_listbox_get_scroll(ctx, single), 0);

    const int five = list(0, 210, 200, 60);
    fill(five, 6);
    // 60 px shows three rows, and the scroll is forced past that to test removal.
    rec(five)->scroll_row = 5;
    EXPECT_EQ(k_gui_listbox_remove_item(ctx, five, 5), 0);
    // With five items left, the top row is held at the last index, 4, rather than a full page of
    // three.
    EXPECT_EQ(k_gui_listbox_get_scroll(ctx, five), 4);
    // Index 5 no longer exists, so removal fails with -1.
    EXPECT_EQ(k_gui_listbox_remove_item(ctx, five, 5), -1);
    EXPECT_EQ(k_gui_listbox_remove_item(ctx, five, 0), 0);
    EXPECT_STREQ(k_gui_listbox_get_item_text(ctx, five, 0), "item 1");
    rec(five)->scroll_x = 30;
    // Clearing resets both scrolls but keeps the allocated capacity of 8.
    k_gui_listbox_clear(ctx, five);
    EXPECT_EQ(k_gui_listbox_get_count(ctx, five), 0);
    EXPECT_EQ(k_gui_listbox_get_scroll(ctx, five), 0);
    EXPECT_EQ(k_gui_listbox_get_scroll_x(ctx, five), 0);
    EXPECT_EQ(rec(five)->item_capacity, 8u);

    k_gui_listbox_set_scroll_x(ctx, five, -3);
    EXPECT_EQ(k_gui_listbox_get_scroll_x(ctx, five), 0);
    // The horizontal scroll is a float and keeps a fractional value as given. Only negative values
    // are raised to 0.
    k_gui_listbox_set_scroll_x(ctx, five, 12.5f);
    EXPECT_EQ(k_gui_listbox_get_scroll_x(ctx, five), 12.5f);

    vt::LogCapture log;
    // Calling a list box setter on a button logs an error. An unknown id returns neutral values.
    k_gui_listbox_set_bitmaps(ctx, button(w, 0, 300), NULL, NULL, NULL);
    EXPECT_TRUE(log.contains("is not a listbox"));
    EXPECT_EQ(k_gui_listbox_get_count(ctx, 999), 0);
    EXPECT_EQ(k_gui_listbox_get_selected(ctx, 999), -1);
    EXPECT_EQ(k_gui_listbox_set_scroll(ctx, 999, 3), 0);
}

TEST_F(ListBox, TheHorizontalBarCanBringTheVerticalOne)
{
    const float sb = ctx->style.scrollbar_size, pad = ctx->style.item_text_padding;
    const int id = list(0, 0, 100, 100);
    fill(id, 4, "i");
    float content, view;
    int need_h, rows;
    geometry(id, &content, &view, &need_h, &rows);
    // Four two-character items are 16 px wide, and 100 / 20 gives five rows with no bar.
    EXPECT_EQ(content, 16 + 2 * pad);
    EXPECT_EQ(view, 100);
    EXPECT_EQ(need_h, 0);
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(k_gui_listbox_get_content_width(ctx, id), 16 + 2 * pad);
    /* Five rows fit exactly until a wide item takes a row for the horizontal bar. */
    k_gui_listbox_add_item(ctx, id, vt::repeat("w", 25).c_str());
    // The 25-character item is 200 px wide, wider than 100, so a horizontal bar appears. It takes
    // space from the rows, so five items no longer fit, the vertical bar appears too, and the view
    // narrows by its width.
    geometry(id, &content, &view, &need_h, &rows);
    EXPECT_EQ(content, 200 + 2 * pad);
    EXPECT_EQ(need_h, 1);
    EXPECT_EQ(rows, (int)((100 - sb) / 20));
    EXPECT_EQ(view, 100 - sb);
    /* Scroll held within the content. */
    rec(id)->scroll_x = 999;
    // clamp_scroll_x holds scroll_x within 0..content − view.
    _kind_entry(K_GUI_KIND_LISTBOX)->clamp_scroll_x(wgt(id), content, view);
    EXPECT_EQ(rec(id)->scroll_x, content - view);
}

TEST_F(ListBox, DrawsSelectedAndHoveredRowsAndBothBars)
{
    const float sb = ctx->style.scrollbar_size;
    const int id = list(10, 10, 150, 100);
    fill(id, 8);
    k_gui_listbox_add_item(ctx, id, vt::repeat("w", 30).c_str());
    k_gui_listbox_set_selected(ctx, id, 1, 1);
    rec(id)->hover_index = 2;
    vt::MemoryTarget target(200, 140);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    K_GUI_WIDGET *g = wgt(id);
    // The box is drawn with a zero offset, so its own (10, 10) is where it lands on the bitmap.
    _kind_entry(K_GUI_KIND_LISTBOX)->draw(g, 0, 0, font, 0, &ctx->style);
    ALLEGRO_BITMAP *b = target.bitmap();
    // This point is five pixels left of the vertical bar, inside the rows.
    const int right = 10 + 150 - (int)sb - 5;
    // Rows are 20 px tall, so y 15, 35, 55 and 75 sample rows 0 to 3: plain, selected, hovered and
    // plain.
    EXPECT_PIXEL(b, right, 10 + 5, vt::rgba_of(g->theme.bg_normal));
    EXPECT_PIXEL(b, right, 10 + 25, vt::rgba_of(g->theme.bg_active));
    EXPECT_PIXEL(b, right, 10 + 45, vt::rgba_of(g->theme.bg_hover));
    EXPECT_PIXEL(b, right, 10 + 65, vt::rgba_of(g->theme.bg_normal));
    /* Both bars recorded: the vertical over the height less the horizontal one. */
    EXPECT_EQ(g->vscroll.x, 10 + 150 - sb);
    EXPECT_EQ(g->vscroll.h, 100 - sb);
    EXPECT_EQ(g->hscroll.y, 10 + 100 - sb);
    EXPECT_EQ(g->hscroll.w, 150 - sb);
    EXPECT_EQ(rec(id)->item_height, 20);
    EXPECT_EQ(rec(id)->scroll_row, 0);
    // The screenshot is saved for viewing; nothing is compared against it.
    vt::save_screenshot(b, "listbox_rows");
}

/* ---- the dispatcher ---- */

TEST_F(ListBox, ThousandsOfItemsClickKeyWheelAndDrag)
{
    // At 20 px a row, 10 of the 5000 rows show at once, so the last page starts at row 4990.
    const int id = list(20, 20, 200, 200);
    fill(id, 5000);
    /* Click row 3, which gives the focus. */
    click(sx(id, 30), sy(id, 3 * 20 + 5));
    // The click at y 65 falls in row 3 (60 to 79), and the callback reports index 3 as selected
    // (1).
    EXPECT_EQ(k_gui_listbox_get_selected(ctx, id), 3);
    EXPECT_EQ(ev::joined(), "list " + std::to_string(id) + " 3 1");
    EXPECT_EQ(ctx->focused_widget, id);
    /* Keys move the single selection and keep it in view. */
    ev::calls().clear();
    EXPECT_EQ(key_char(ALLEGRO_KEY_DOWN), 1);
    EXPECT_EQ(k_gui_listbox_get_selected(ctx, id), 4);
    EXPECT_EQ(key_char(ALLEGRO_KEY_END), 1);
    EXPECT_EQ(k_gui_listbox_get_selected(ctx, id), 4999);
    // END selects 4999 and scrolls so that it is the bottom visible row: 4999 − 10 + 1 = 4990.
    EXPECT_EQ(rec(id)->scroll_row, 4990);
    EXPECT_EQ(k_gui_listbox_is_selected(ctx, id, 4), 0);
    EXPECT_EQ(key_char(ALLEGRO_KEY_HOME), 1);
    EXPECT_EQ(k_gui_listbox_get_selected(ctx, id), 0);
    EXPECT_EQ(rec(id)->scroll_row, 0);
    // DOWN, END and HOME each produced one callback.
    EXPECT_EQ(ev::calls().size(), 3u);
    /* Up on the first item does nothing. */
    key_char(ALLEGRO_KEY_UP);
    EXPECT_EQ(ev::calls().size(), 3u);
    /* The wheel scrolls by rows and stops at the end. */
    EXPECT_EQ(wheel(sx(id, 30), sy(id, 30), -3), 1);
    EXPECT_EQ(rec(id)->scroll_row, 3);
    for (int i = 0; i < 2000; i++)
        wheel(sx(id, 30), sy(id, 30), -5);
    // 2000 × 5 rows would overshoot, so the scroll stops at the last page.
    EXPECT_EQ(rec(id)->scroll_row, 4990);
    /* A click now selects the row under the pointer in the scrolled list. */
    click(sx(id, 30), sy(id, 9 * 20 + 5));
    // Row 9 on screen is 4990 + 9 = 4999.
    EXPECT_EQ(k_gui_listbox_get_selected(ctx, id), 4999);
    /* The thumb follows the pointer: top of the strip to row 0, bottom to the last page. */
    const float bar_x = 200 - ctx->style.scrollbar_size / 2;
    move(sx(id, bar_x), sy(id, 1));
    down(sx(id, bar_x), sy(id, 1));
    // A press near the top of the bar takes the scroll straight to row 0, and the later move drags
    // it to the last page.
    EXPECT_EQ(rec(id)->scroll_row, 0);
    move(sx(id, bar_x), sy(id, 199));
    EXPECT_EQ(rec(id)->scroll_row, 4990);
    up(sx(id, bar_x), sy(id, 199));
    // Pressing and releasing on the bar leaves the selection unchanged.
    EXPECT_EQ(k_gui_listbox_get_selected(ctx, id), 4999);

    vt::MemoryTarget target(260, 260);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    k_gui_draw(ctx);
    vt::save_screenshot(target.bitmap(), "listbox_5000_items");
}

TEST_F(ListBox, DownWithoutASelectionPicksTheFirstAndMultipleModeToggles)
{
    const int id = list(0, 0, 200, 100);
    fill(id, 10);
    k_gui_set_focus(ctx, id);
    // With focus and no selection, DOWN selects index 0 and reports it once.
    EXPECT_EQ(key_char(ALLEGRO_KEY_DOWN), 1);
    EXPECT_EQ(k_gui_listbox_get_selected(ctx, id), 0);
    EXPECT_EQ(ev::calls().size(), 1u);

    const int multi = list(250, 0, 200, 100, K_GUI_LISTBOX_SELECT_MULTIPLE);
    fill(multi, 10);
    ev::calls().clear();
    // The clicks at y 25 and 45 hit rows 1 and 2. In multiple mode a second click on row 1
    // deselects it, which is reported with 0.
    click(sx(multi, 30), sy(multi, 25));
    click(sx(multi, 30), sy(multi, 45));
    click(sx(multi, 30), sy(multi, 25));
    EXPECT_EQ(ev::joined(), "list " + std::to_string(multi) + " 1 1|list " + std::to_string(multi) + " 2 1|list " +
                                std::to_string(multi) + " 1 0");
    EXPECT_EQ(k_gui_listbox_get_selected(ctx, multi), 2);
    /* Below the last item nothing changes. */
    const int few = list(0, 150, 200, 100);
    fill(few, 2);
    ev::calls().clear();
    // y 85 is row 4, but only rows 0 and 1 exist, so nothing is selected or reported.
    click(sx(few, 30), sy(few, 85));
    EXPECT_EQ(k_gui_listbox_get_selected(ctx, few), -1);
    EXPECT_TRUE(ev::calls().empty());
}

TEST_F(ListBox, WideItemsScrollSidewaysInsteadOfBeingCut)
{
    const int id = list(0, 0, 100, 100);
    fill(id, 3);
    // 40 characters make 320 px, well past the 100 px box.
    k_gui_listbox_add_item(ctx, id, vt::repeat("w", 40).c_str());
    const float sb = ctx->style.scrollbar_size;
    /* A horizontal turn counts only with a vertical one in the same event; then the thumb at the far right. */
    wheel(sx(id, 30), sy(id, 30), 0, 2);
    EXPECT_EQ(k_gui_listbox_get_scroll_x(ctx, id), 0);
    EXPECT_EQ(wheel(sx(id, 30), sy(id, 30), 1, 2), 1);
    EXPECT_EQ(k_gui_listbox_get_scroll_x(ctx, id), 2 * ctx->style.scroll_step);
    // The press lands at the far right of the horizontal bar, halfway up its height, so the thumb
    // goes to the end, content − view.
    move(sx(id, 99), sy(id, 100 - sb / 2));
    down(sx(id, 99), sy(id, 100 - sb / 2));
    up(sx(id, 99), sy(id, 100 - sb / 2));
    float content, view;
    geometry(id, &content, &view, NULL, NULL);
    EXPECT_EQ(k_gui_listbox_get_scroll_x(ctx, id), content - view);
    // The release ends the bar drag.
    EXPECT_EQ(rec(id)->hscroll_drag, 0);
}

TEST_F(ListBox, ContentWidthFollowsEveryChangeOfTheItems)
{
    /* The widest text is kept between frames; each change of the items must show in the next measure. */
    const int id = list(0, 0, 100, 100);
    const float pad = 2 * ctx->style.item_text_padding;
    EXPECT_EQ(k_gui_listbox_get_content_width(ctx, id), 0);
    fill(id, 2, "ab");
    // "ab0" and "ab1" are three characters each, 24 px.
    EXPECT_EQ(k_gui_listbox_get_content_width(ctx, id), 3 * 8 + pad);
    ASSERT_EQ(k_gui_listbox_add_item(ctx, id, vt::repeat("w", 20).c_str()), 2);
    float content;
    geometry(id, &content, NULL, NULL, NULL);
    // geometry and get_content_width give the same measure, here 20 × 8 plus padding.
    EXPECT_EQ(content, 20 * 8 + pad);
    /* Rows appended after a measure are measured on their own: a shorter one leaves the widest. */
    ASSERT_EQ(k_gui_listbox_add_item(ctx, id, "abcd"), 3);
    EXPECT_EQ(k_gui_listbox_get_content_width(ctx, id), 20 * 8 + pad);
    ASSERT_EQ(k_gui_listbox_remove_item(ctx, id, 3), 0);
    // Removing the widest item must trigger a new measure, back to 24 px.
    ASSERT_EQ(k_gui_listbox_remove_item(ctx, id, 2), 0);
    geometry(id, &content, NULL, NULL, NULL);
    EXPECT_EQ(content, 3 * 8 + pad);
    k_gui_listbox_clear(ctx, id);
    // An empty list measures 0, without padding.
    EXPECT_EQ(k_gui_listbox_get_content_width(ctx, id), 0);
    ASSERT_EQ(k_gui_listbox_add_item(ctx, id, "x"), 0);
    EXPECT_EQ(k_gui_listbox_get_content_width(ctx, id), 8 + pad);
}

/* ---- with the interface font ---- */

class ListBoxText : public vt::GuiContextTest {};

TEST_F(ListBoxText, LongMixedScriptItemsAreMeasuredAndDrawnWhole)
{
    const int win = k_gui_add_window(ctx, "Lists", 0, 0, 520, 260);
    const int id = k_gui_add_listbox(ctx, win, 10, 10, 240, 200, K_GUI_LISTBOX_SELECT_SINGLE, NULL, NULL);
    const char *texts[] = {
        "GET https://api.example.test/v1/users",
        "\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\xAE\xE8\xA6\x81\xE6\xB1\x82 \xF0\x9F\x98\x80 caf\xC3\xA9",
        "e\xCC\x81t\xC3\xA9 \xE2\x80\x94 combining marks",
    };
    for (const char *t : texts)
        k_gui_listbox_add_item(ctx, id, t);
    const std::string long_cjk = vt::repeat("\xE6\xBC\xA2", 60);
    const int cut = k_gui_listbox_add_item(ctx, id, long_cjk.c_str());
    // 60 three-byte units are 180 bytes, and the cut keeps 42 of them, 126 bytes.
    EXPECT_EQ(strlen(k_gui_listbox_get_item_text(ctx, id, cut)), 126u);
    /* The content width is what the drawing measures: the widest kept text and the padding. */
    float widest = 0;
    for (int i = 0; i < k_gui_listbox_get_count(ctx, id); i++) {
        // The stored content width must equal this text measure plus padding exactly.
        const float tw = _kgui_text_width(font, k_gui_listbox_get_item_text(ctx, id, i));
        widest = tw > widest ? tw : widest;
    }
    EXPECT_EQ(k_gui_listbox_get_content_width(ctx, id), widest + 2 * ctx->style.item_text_padding);
    k_gui_listbox_set_selected(ctx, id, 1, 1);

    const int narrow = k_gui_add_listbox(ctx, win, 270, 10, 240, 200, K_GUI_LISTBOX_SELECT_SINGLE, NULL, NULL);
    for (int i = 0; i < 40; i++)
        k_gui_listbox_add_item(ctx, narrow, ("row " + std::to_string(i) + " " + texts[i % 3]).c_str());
    k_gui_listbox_set_selected(ctx, narrow, 2, 1);
    k_gui_listbox_set_scroll(ctx, narrow, 1);

    vt::MemoryTarget target(520, 260);
    al_clear_to_color(al_map_rgb(20, 20, 24));
    k_gui_set_display_size(ctx, 520, 260);
    k_gui_draw(ctx);
    // hscroll and vscroll are read after k_gui_draw has drawn both boxes.
    EXPECT_GT(k_gui_get_widget(ctx, id)->hscroll.w, 0);
    EXPECT_GT(k_gui_get_widget(ctx, narrow)->vscroll.w, 0);
    EXPECT_FALSE(vt::save_screenshot(target.bitmap(), "listbox_text").empty());
}

} // namespace
