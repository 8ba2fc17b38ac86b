/* The combo box: items cut at whole characters, removal keeping the selection on its item, the pop-up width
 * rule, the closed box and the open list as drawn (pixels, screenshot), and opening, picking, keys and the wheel
 * through k_gui_process_event. Exact numbers with Allegro's built-in font (8 px per character, 8 px lines);
 * UTF-8 items with the interface font. No X server. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "draw_probe.h"
#include "event_fixture.h"
#include "gui_fixture.h"
#include "k_common.h"
#include "log_capture.h"
#include "widget_text.h"
#include "widgets/k_gui_listitems.h"

namespace {

// Each test gets an event fixture with one 500x400 window at the origin.
class ComboBox : public ev::EventTest {
protected:
    void SetUp() override
    {
        ev::EventTest::SetUp();
        w = window(0, 0, 500, 400);
        ASSERT_GE(w, 0);
    }
    int combo(float x, float y, int items, float cw = 120, float ch = 20)
    {
        // ev::on_index is the change callback; ev::joined() shows its calls as "index <id>
        // <item>".
        const int id = k_gui_add_combobox(ctx, w, x, y, cw, ch, ev::on_index, NULL);
        for (int i = 0; i < items; i++)
            k_gui_combobox_add_item(ctx, id, ("choice " + std::to_string(i)).c_str());
        return id;
    }
    K_GUI_COMBOBOX_DATA *rec(int id) { return data<K_GUI_COMBOBOX_DATA>(id); }
    // Converts a point inside the widget to screen coordinates for the event helpers; the cast
    // truncates fractions.
    int sx(int id, float x) { return (int)(ox(w) + wgt(id)->x + x); }
    int sy(int id, float y) { return (int)(oy(w) + wgt(id)->y + y); }
    float popup_width(int id, float popup_x)
    {
        // Calls the pop-up width rule directly with the widget's width and a chosen left edge.
        return _combobox_ops()->popup_width(ctx, rec(id), font, wgt(id)->w, popup_x, ctx->style.item_text_padding);
    }
    int w = -1;
};

TEST_F(ComboBox, StartsClosedAndKeepsItsItems)
{
    const int id = combo(0, 0, 0, 120, 24);
    ASSERT_GE(id, 0);
    EXPECT_EQ(rec(id)->selected_index, -1);
    EXPECT_EQ(rec(id)->highlight_index, -1);
    // Rows take the box height, 24 here.
    EXPECT_EQ(rec(id)->item_height, 24);
    EXPECT_EQ(rec(id)->max_visible, ctx->style.combobox_max_visible);
    EXPECT_EQ(rec(id)->is_open, 0);
    struct Case {
        std::string unit;
        size_t kept;
    } cases[] = {{"\xC3\xA9", 126}, {"\xE6\xBC\xA2", 126}, {"\xF0\x9F\x98\x80", 124}};
    for (const Case &c : cases) {
        const int index = k_gui_combobox_add_item(ctx, id, vt::repeat(c.unit, 100).c_str());
        const char *got = k_gui_combobox_get_item_text(ctx, id, index);
        EXPECT_EQ(strlen(got), c.kept) << c.unit;
        EXPECT_TRUE(k_str_is_valid_utf8(got, strlen(got)));
    }
    // A null item is stored as "", and an index past the end also reads as "".
    EXPECT_STREQ(k_gui_combobox_get_item_text(ctx, id, k_gui_combobox_add_item(ctx, id, NULL)), "");
    EXPECT_STREQ(k_gui_combobox_get_item_text(ctx, id, 99), "");
    // Three cut items plus the empty one make 4.
    EXPECT_EQ(k_gui_combobox_get_count(ctx, id), 4);

    k_gui_combobox_set_selected(ctx, id, 2);
    EXPECT_EQ(k_gui_combobox_get_selected(ctx, id), 2);
    // Index 4 equals the count, so it is ignored and 2 stays selected.
    k_gui_combobox_set_selected(ctx, id, 4);
    EXPECT_EQ(k_gui_combobox_get_selected(ctx, id), 2);
    k_gui_combobox_set_selected(ctx, id, -1);
    EXPECT_EQ(k_gui_combobox_get_selected(ctx, id), -1);
    // Setting the selection from code never calls the callback.
    EXPECT_TRUE(ev::calls().empty());
    EXPECT_EQ(k_gui_combobox_get_selected(ctx, 999), -1);
}

TEST_F(ComboBox, RemovalKeepsTheSelectionOnItsItem)
{
    const int id = combo(0, 0, 6);
    k_gui_combobox_set_selected(ctx, id, 3);
    rec(id)->highlight_index = 4;
    // Removing an item below the selection and the highlight moves each down by one: 3 to 2 and 4
    // to 3.
    EXPECT_EQ(k_gui_combobox_remove_item(ctx, id, 1), 0);
    EXPECT_EQ(k_gui_combobox_get_selected(ctx, id), 2);
    EXPECT_STREQ(k_gui_combobox_get_item_text(ctx, id, 2), "choice 3");
    EXPECT_EQ(rec(id)->highlight_index, 3);
    // Removing the selected item clears the selection.
    EXPECT_EQ(k_gui_combobox_remove_item(ctx, id, 2), 0);
    EXPECT_EQ(k_gui_combobox_get_selected(ctx, id), -1);
    /* Left: choice 0, 2, 4, 5. */
    EXPECT_EQ(k_gui_combobox_remove_item(ctx, id, 3), 0);
    // Only three items are left, so index 3 is now out of range and the call fails with -1.
    EXPECT_EQ(k_gui_combobox_remove_item(ctx, id, 3), -1);
    /* The freed slot is zeroed. */
    EXPECT_STREQ(rec(id)->items[3].text, "");
    rec(id)->scroll_row = 2;
    // Removing an item shifts the scroll row down as well, from 2 to 1.
    EXPECT_EQ(k_gui_combobox_remove_item(ctx, id, 0), 0);
    EXPECT_EQ(rec(id)->scroll_row, 1);

    // Removing the item itself gives -1, an earlier item shifts it down by one, a later one leaves
    // it alone, and -1 stays -1.
    EXPECT_EQ(_index_after_removal(5, 5), -1);
    EXPECT_EQ(_index_after_removal(5, 2), 4);
    EXPECT_EQ(_index_after_removal(5, 7), 5);
    EXPECT_EQ(_index_after_removal(-1, 0), -1);
}

TEST_F(ComboBox, ClearEmptiesAndClosesAndFlagsCheckTheirArguments)
{
    const int id = combo(0, 0, 3);
    click(sx(id, 10), sy(id, 10));
    // Opening records the combo in the context as the open one.
    ASSERT_EQ(ctx->open_combobox, id);
    k_gui_combobox_clear(ctx, id);
    EXPECT_EQ(k_gui_combobox_get_count(ctx, id), 0);
    EXPECT_EQ(rec(id)->is_open, 0);
    EXPECT_EQ(ctx->open_combobox, -1);
    // Clearing keeps the allocated capacity of 8.
    EXPECT_EQ(rec(id)->item_capacity, 8u);

    vt::LogCapture log;
    k_gui_combobox_set_flags(ctx, id, K_GUI_COMBOBOX_OPEN_UP);
    EXPECT_EQ(rec(id)->flags, K_GUI_COMBOBOX_OPEN_UP);
    k_gui_combobox_set_flags(NULL, id, 1);
    EXPECT_TRUE(log.contains("!(ctx)"));
    k_gui_combobox_set_flags(ctx, 999, 1);
    EXPECT_TRUE(log.contains("!(wgt)"));
    // A widget of another kind for the kind checks.
    const int other = button(w, 300, 300);
    k_gui_combobox_set_flags(ctx, other, 1);
    k_gui_combobox_set_bitmaps(ctx, other, NULL, NULL, NULL);
    EXPECT_TRUE(log.contains("k_gui_combobox_set_bitmaps: widget " + std::to_string(other) + " is not a combobox"));
}

TEST_F(ComboBox, TheWidePopUpFitsItsWidestItemAndTheDisplay)
{
    const float pad = ctx->style.item_text_padding;
    const int id = combo(0, 0, 0, 120);
    k_gui_combobox_add_item(ctx, id, "short");
    k_gui_combobox_add_item(ctx, id, vt::repeat("w", 37).c_str());
    EXPECT_EQ(popup_width(id, 0), 120);
    k_gui_combobox_set_flags(ctx, id, K_GUI_COMBOBOX_WIDE_POPUP);
    // 37 characters at 8 px each make 296, plus padding on both sides.
    EXPECT_EQ(popup_width(id, 0), 296 + 2 * pad);
    /* 100 px from the display's right edge the widget width wins over the 100 px left. */
    EXPECT_EQ(popup_width(id, 700), 120);
    // From x 600, 200 px remain on the display, which is wider than the 120 px widget, so the
    // pop-up takes 200.
    EXPECT_EQ(popup_width(id, 600), 200);
    ctx->style.combobox_max_dropdown_width = 150;
    // The style's maximum of 150 caps the width.
    EXPECT_EQ(popup_width(id, 0), 150);
    // Without a font the widest item cannot be measured, and the widget width is used.
    EXPECT_EQ(_combobox_ops()->popup_width(ctx, rec(id), NULL, 120, 0, pad), 120);
}

TEST_F(ComboBox, OpensAroundTheSelectionAndPicksWithKeys)
{
    const int id = combo(10, 10, 10);
    k_gui_combobox_set_selected(ctx, id, 8);
    // The click is consumed and returns 1.
    EXPECT_EQ(click(sx(id, 10), sy(id, 10)), 1);
    EXPECT_EQ(rec(id)->is_open, 1);
    EXPECT_EQ(ctx->open_combobox, id);
    // Six rows show, so the last start row is 10 - 6 = 4, which also shows the selected item 8.
    EXPECT_EQ(rec(id)->scroll_row, 4);
    EXPECT_EQ(rec(id)->highlight_index, 8);
    /* Keys work whatever has the focus. */
    k_gui_set_focus(ctx, -1);
    EXPECT_EQ(key_char(ALLEGRO_KEY_DOWN), 1);
    EXPECT_EQ(rec(id)->highlight_index, 9);
    EXPECT_EQ(key_char(ALLEGRO_KEY_HOME), 1);
    EXPECT_EQ(rec(id)->highlight_index, 0);
    EXPECT_EQ(rec(id)->scroll_row, 0);
    // End moves to item 9 and scrolls to row 4, so the last six rows show.
    EXPECT_EQ(key_char(ALLEGRO_KEY_END), 1);
    EXPECT_EQ(rec(id)->highlight_index, 9);
    EXPECT_EQ(rec(id)->scroll_row, 4);
    EXPECT_EQ(key_char(ALLEGRO_KEY_UP), 1);
    // Up from 9 highlights 8, and Enter picks it, calls back once and closes.
    EXPECT_EQ(key_char(ALLEGRO_KEY_ENTER), 1);
    EXPECT_EQ(ev::joined(), "index " + std::to_string(id) + " 8");
    EXPECT_EQ(rec(id)->is_open, 0);
    EXPECT_EQ(ctx->open_combobox, -1);
    /* Closed, the keys pass on. */
    EXPECT_EQ(key_char(ALLEGRO_KEY_ESCAPE), 0);
}

TEST_F(ComboBox, EnterWithoutAHighlightOnlyCloses)
{
    const int id = combo(10, 10, 4);
    click(sx(id, 10), sy(id, 10));
    // With nothing selected the list opens without a highlight.
    ASSERT_EQ(rec(id)->highlight_index, -1);
    EXPECT_EQ(key_char(ALLEGRO_KEY_ENTER), 1);
    EXPECT_TRUE(ev::calls().empty());
    EXPECT_EQ(rec(id)->is_open, 0);
    click(sx(id, 10), sy(id, 10));
    EXPECT_EQ(key_char(ALLEGRO_KEY_ESCAPE), 1);
    EXPECT_EQ(rec(id)->is_open, 0);
    EXPECT_TRUE(ev::calls().empty());
}

TEST_F(ComboBox, ThePointerHighlightsScrollsAndPicksInTheList)
{
    /* Rows of 20 px (the box height), six shown below the box, a scrollbar for twelve items. */
    const int id = combo(10, 10, 12);
    click(sx(id, 10), sy(id, 10));
    // The list begins right under the 20 px box.
    const int list_top = sy(id, 20);
    // 5 px into the third visible row highlights item 2.
    move(sx(id, 30), list_top + 2 * 20 + 5);
    EXPECT_EQ(rec(id)->highlight_index, 2);
    // Each wheel step of -1 scrolls one row down: the scroll row becomes 2, and the row under the
    // pointer is now item 2 + 2 = 4.
    EXPECT_EQ(wheel(sx(id, 30), list_top + 2 * 20 + 5, -2), 1);
    EXPECT_EQ(rec(id)->scroll_row, 2);
    EXPECT_EQ(rec(id)->highlight_index, 4);
    // Ten steps of -3 would pass 30, but scrolling stops at 12 - 6 = 6.
    for (int i = 0; i < 10; i++)
        wheel(sx(id, 30), list_top + 5, -3);
    EXPECT_EQ(rec(id)->scroll_row, 6);
    // Visible row 3 plus scroll row 6 is item 9.
    EXPECT_EQ(click(sx(id, 30), list_top + 3 * 20 + 5), 1);
    EXPECT_EQ(ev::joined(), "index " + std::to_string(id) + " 9");
    EXPECT_EQ(k_gui_combobox_get_selected(ctx, id), 9);
    EXPECT_EQ(rec(id)->is_open, 0);
    /* A press on the open box closes it and it stays closed; a press elsewhere closes it too. */
    click(sx(id, 10), sy(id, 10));
    ASSERT_EQ(rec(id)->is_open, 1);
    // A second press on the box closes the list and is consumed.
    EXPECT_EQ(click(sx(id, 10), sy(id, 10)), 1);
    EXPECT_EQ(rec(id)->is_open, 0);
    click(sx(id, 10), sy(id, 10));
    // The list is reopened, then a press far outside the box closes it.
    click(sx(id, 300), sy(id, 300));
    EXPECT_EQ(rec(id)->is_open, 0);
}

TEST_F(ComboBox, DrawsTheBoxTheArrowAndTheOpenList)
{
    const int id = combo(10, 10, 8);
    k_gui_combobox_set_selected(ctx, id, 1);
    vt::MemoryTarget target(300, 260);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    click(sx(id, 10), sy(id, 10));
    // Set after the click, so row 3 is drawn highlighted.
    rec(id)->highlight_index = 3;
    k_gui_draw(ctx);
    ALLEGRO_BITMAP *b = target.bitmap();
    K_GUI_WIDGET *g = wgt(id);
    const float pad = ctx->style.item_text_padding, inset = ctx->style.item_selection_inset;
    const int px = sx(id, 0), top = sy(id, 20);
    const float bar = ctx->style.scrollbar_size;
    /* Rows: the selected one in the active background, the highlighted one in the hover background. */
    EXPECT_PIXEL(b, px + (int)(120 - bar - inset - 2), top + 1 * 20 + 2, vt::rgba_of(g->theme.bg_active));
    EXPECT_PIXEL(b, px + (int)(120 - bar - inset - 2), top + 3 * 20 + 2, vt::rgba_of(g->theme.bg_hover));
    const vt::Rgba plain = vt::pixel(b, px + (int)(120 - bar - inset - 2), top + 2 * 20 + 2);
    EXPECT_FALSE(vt::near_rgb(plain, vt::rgba_of(g->theme.bg_active)));
    EXPECT_FALSE(vt::near_rgb(plain, vt::rgba_of(g->theme.bg_hover)));
    /* The arrow's tip at the box's middle. */
    const int ax = sx(id, 120 - ctx->style.dropdown_arrow_reserve + ctx->style.dropdown_arrow_half_w);
    const int ay = sy(id, 10 + ctx->style.dropdown_arrow_half_h);
    EXPECT_PIXEL_EITHER(b, ax, ay - 1, ax, ay, vt::rgba_of(g->theme.text_normal));
    (void)pad;
    vt::save_screenshot(b, "combobox_open");
}

/* ---- with the interface font ---- */

class ComboBoxText : public vt::GuiContextTest {};

TEST_F(ComboBoxText, MixedScriptItemsInAWidePopUp)
{
    const int win = k_gui_add_window(ctx, "Combo", 0, 0, 420, 260);
    const int id = k_gui_add_combobox(ctx, win, 10, 10, 160, 26, NULL, NULL);
    k_gui_combobox_set_flags(ctx, id, K_GUI_COMBOBOX_WIDE_POPUP);
    const char *texts[] = {"Development", "Staging \xE2\x80\x94 e\xCC\x81te\xCC\x81",
                           "\xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x98\x80 production environment with a long name",
                           "Local", "Mock server", "Test", "Nightly", "Archive"};
    for (const char *t : texts)
        k_gui_combobox_add_item(ctx, id, t);
    k_gui_combobox_set_selected(ctx, id, 2);
    K_GUI_COMBOBOX_DATA *cd = (K_GUI_COMBOBOX_DATA *)k_gui_get_widget(ctx, id)->data;
    // Opened by writing the record and the context directly, so the draw shows the list without
    // any event.
    cd->is_open = 1;
    cd->highlight_index = 4;
    ctx->open_combobox = id;
    // The display matches the 420x260 target, so the pop-up starting at x 10 has room.
    k_gui_set_display_size(ctx, 420, 260);
    const float width =
        _combobox_ops()->popup_width(ctx, cd, font, 160, 10, ctx->style.item_text_padding);
    // The third item is the widest, so the pop-up takes its measured width plus padding on both
    // sides.
    EXPECT_EQ(width, _kgui_text_width(font, texts[2]) + 2 * ctx->style.item_text_padding);
    vt::MemoryTarget target(420, 260);
    al_clear_to_color(al_map_rgb(20, 20, 24));
    k_gui_draw(ctx);
    // Checks only that save_screenshot returned a non-empty string.
    EXPECT_FALSE(vt::save_screenshot(target.bitmap(), "combobox_text").empty());
}

} // namespace
