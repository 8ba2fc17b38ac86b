/* The drop-down menu: static and dynamic entries, separators, the pop-up width with its scrollbar reserve,
 * opening by code and by the pointer (the open callback rebuilds the dynamic entries before the list shows),
 * picking by pointer and keys through k_gui_process_event, and the button and list as drawn. Allegro's
 * built-in font (8 px per character, 8 px lines). No X server. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "draw_probe.h"
#include "event_fixture.h"
#include "gui_fixture.h"
#include "k_common.h"
#include "log_capture.h"

namespace {

/* The open callback of the tests: drops the dynamic entries and adds two fresh ones. */
int rebuilds = 0;
// The open callback's user pointer is the context, as the fixture's menu helper passes it. Every
// call replaces the dynamic entries with "recent N", valued 100 + N, and "recent older", valued
// 99.
void rebuild(int id, void *user)
{
    K_GUI_CTX *ctx = (K_GUI_CTX *)user;
    rebuilds++;
    k_gui_dropmenu_clear_dynamic(ctx, id);
    k_gui_dropmenu_add_dynamic_entry(ctx, id, ("recent " + std::to_string(rebuilds)).c_str(), 100 + rebuilds,
                                     ev::on_pick, NULL);
    k_gui_dropmenu_add_dynamic_entry(ctx, id, "recent older", 99, ev::on_pick, NULL);
}

// Every test has one 500x400 window at the origin and a fresh rebuild count.
class DropMenu : public ev::EventTest {
protected:
    void SetUp() override
    {
        ev::EventTest::SetUp();
        rebuilds = 0;
        w = window(0, 0, 500, 400);
        ASSERT_GE(w, 0);
    }
    // Adds a 100x20 menu labelled File whose static entries are "entry i" with value 10 + i, all
    // reporting picks to the event log.
    int menu(float x, float y, int entries, K_GUI_CLICK_CB on_open = NULL)
    {
        const int id = k_gui_add_dropmenu(ctx, w, "File", x, y, 100, 20, on_open, ctx);
        for (int i = 0; i < entries; i++)
            k_gui_dropmenu_add_entry(ctx, id, ("entry " + std::to_string(i)).c_str(), 10 + i, ev::on_pick, NULL);
        return id;
    }
    K_GUI_DROPMENU_DATA *rec(int id) { return data<K_GUI_DROPMENU_DATA>(id); }
    // Joins the entry texts with commas, so the order of static and dynamic entries can be checked
    // in one comparison.
    std::string texts(int id)
    {
        std::string s;
        for (size_t i = 0; i < rec(id)->entry_count; i++)
            s += (s.empty() ? "" : ",") + std::string(rec(id)->entries[i].text);
        return s;
    }
    // Converts a point inside the widget to screen coordinates through the window origin and the
    // widget position.
    int sx(int id, float x) { return (int)(ox(w) + wgt(id)->x + x); }
    int sy(int id, float y) { return (int)(oy(w) + wgt(id)->y + y); }
    int w = -1;
};

TEST_F(DropMenu, ClearingDynamicEntriesKeepsTheStaticOnesInOrder)
{
    // A NULL label is stored as an empty string, and the menu starts with no highlighted row.
    const int id = k_gui_add_dropmenu(ctx, w, NULL, 0, 0, 100, 20, NULL, NULL);
    ASSERT_GE(id, 0);
    EXPECT_STREQ(rec(id)->label, "");
    EXPECT_EQ(rec(id)->max_visible, ctx->style.dropmenu_max_visible);
    EXPECT_EQ(rec(id)->item_height, 20);
    EXPECT_EQ(rec(id)->highlight_index, -1);
    // A separator marks the entry above it, so with no entries there is nothing to mark and the
    // call returns -1.
    EXPECT_EQ(k_gui_dropmenu_add_separator(ctx, id), -1);
    k_gui_dropmenu_add_entry(ctx, id, "A", 1, NULL, NULL);
    k_gui_dropmenu_add_entry(ctx, id, "B", 2, NULL, NULL);
    // The dynamic entry is appended after A and B and reports its index, 2.
    EXPECT_EQ(k_gui_dropmenu_add_dynamic_entry(ctx, id, "C", 3, NULL, NULL), 2);
    k_gui_dropmenu_add_dynamic_entry(ctx, id, "D", 4, NULL, NULL);
    k_gui_dropmenu_add_entry(ctx, id, "E", 5, NULL, NULL);
    EXPECT_EQ(k_gui_dropmenu_add_separator(ctx, id), 4);
    // The scroll row is set past the end so the clear below has to reset it.
    rec(id)->scroll_row = 4;
    k_gui_dropmenu_clear_dynamic(ctx, id);
    // Only C and D go. E keeps its value and its separator and moves up to index 2.
    EXPECT_EQ(texts(id), "A,B,E");
    EXPECT_EQ(rec(id)->entries[2].value, 5);
    EXPECT_EQ(rec(id)->entries[2].separator_below, 1);
    EXPECT_EQ(rec(id)->scroll_row, 0);
    k_gui_dropmenu_set_entry_text(ctx, id, 1, "Bee");
    // A NULL text and an index past the end are both ignored and leave the entries as they were.
    k_gui_dropmenu_set_entry_text(ctx, id, 1, NULL);
    k_gui_dropmenu_set_entry_text(ctx, id, 9, "x");
    EXPECT_EQ(texts(id), "A,Bee,E");
    k_gui_dropmenu_clear(ctx, id);
    EXPECT_EQ(k_gui_dropmenu_get_count(ctx, id), 0);
    // Clearing empties the list but keeps the capacity of 8 that was already allocated.
    EXPECT_EQ(rec(id)->entry_capacity, 8u);
}

TEST_F(DropMenu, TextsAreCutAtWholeCharacters)
{
    std::string cjk;
    // Each repeat is three bytes, so the string is 180 bytes. The label and entry keep 42 whole
    // repeats, 126 bytes, and do not split one.
    for (int i = 0; i < 60; i++)
        cjk += "\xE6\xBC\xA2";
    const int id = k_gui_add_dropmenu(ctx, w, cjk.c_str(), 0, 0, 100, 20, NULL, NULL);
    EXPECT_EQ(strlen(rec(id)->label), 126u);
    const int e = k_gui_dropmenu_add_entry(ctx, id, cjk.c_str(), 0, NULL, NULL);
    EXPECT_EQ(strlen(rec(id)->entries[e].text), 126u);
    // With a one-byte prefix, the 127-byte cut ends exactly on a boundary: 1 + 42 * 3.
    k_gui_dropmenu_set_entry_text(ctx, id, e, ("x" + cjk).c_str());
    EXPECT_EQ(strlen(rec(id)->entries[e].text), 127u);
    EXPECT_TRUE(k_str_is_valid_utf8(rec(id)->entries[e].text, 127));
    k_gui_dropmenu_set_label(ctx, id, NULL);
    EXPECT_STREQ(rec(id)->label, "");
    /* Twenty entries grow the array 8, 16, 32. */
    for (int i = 0; i < 19; i++)
        k_gui_dropmenu_add_entry(ctx, id, "e", i, NULL, NULL);
    EXPECT_EQ(rec(id)->entry_capacity, 32u);
}

TEST_F(DropMenu, ThePopUpReservesRoomForItsScrollbar)
{
    const float pad = ctx->style.item_text_padding;
    // The scrollbar reserve is at least 10 pixels.
    const float bar = ctx->style.scrollbar_size > 10 ? ctx->style.scrollbar_size : 10;
    const int id = menu(0, 0, 3);
    // Twenty characters at 8 pixels each give 160, plus the text padding on both sides.
    k_gui_dropmenu_add_entry(ctx, id, std::string(20, 'w').c_str(), 0, NULL, NULL);
    EXPECT_EQ(_dropmenu_ops()->popup_width(ctx, id), 160 + 2 * pad);
    for (int i = 0; i < 16; i++)
        k_gui_dropmenu_add_entry(ctx, id, "e", i, NULL, NULL);
    // Twenty entries exceed the visible rows, so the width gains room for the scrollbar.
    EXPECT_EQ(_dropmenu_ops()->popup_width(ctx, id), 160 + 2 * pad + bar);
    // A widget that is not a menu reports a width of 0.
    EXPECT_EQ(_dropmenu_ops()->popup_width(ctx, button(w, 0, 300)), 0);
    /* Narrow entries: the widget's own width. */
    EXPECT_EQ(_dropmenu_ops()->popup_width(ctx, menu(200, 0, 2)), 100);
}

TEST_F(DropMenu, OpeningByCodeClosesTheComboPopUpAndCallsTheOpenCallback)
{
    const int combo = k_gui_add_combobox(ctx, w, 300, 0, 100, 20, NULL, NULL);
    k_gui_combobox_add_item(ctx, combo, "x");
    // A move, press and release at the combo's centre open its list.
    move((int)(ox(w) + 310), (int)(oy(w) + 10));
    down((int)(ox(w) + 310), (int)(oy(w) + 10));
    up((int)(ox(w) + 310), (int)(oy(w) + 10));
    ASSERT_EQ(ctx->open_combobox, combo);
    const int id = menu(0, 0, 1, rebuild);
    // The scroll row is set off zero so opening must reset it.
    rec(id)->scroll_row = 3;
    // Opening by code closes the open combo list first, resets the scroll, and runs the open
    // callback, whose entries follow the static one.
    EXPECT_EQ(k_gui_dropmenu_set_open(ctx, id, 1), 1);
    EXPECT_EQ(ctx->open_combobox, -1);
    EXPECT_EQ(((K_GUI_COMBOBOX_DATA *)wgt(combo)->data)->is_open, 0);
    EXPECT_EQ(ctx->open_dropmenu, id);
    EXPECT_EQ(k_gui_dropmenu_is_open(ctx, id), 1);
    EXPECT_EQ(rec(id)->scroll_row, 0);
    EXPECT_EQ(texts(id), "entry 0,recent 1,recent older");
    /* Another menu opened by code takes the pop-up over. */
    const int other = menu(150, 0, 1);
    EXPECT_EQ(k_gui_dropmenu_set_open(ctx, other, 1), 1);
    EXPECT_EQ(k_gui_dropmenu_is_open(ctx, id), 0);
    // The call returns the resulting open state, so closing returns 0 and clears the context's
    // open menu.
    EXPECT_EQ(k_gui_dropmenu_set_open(ctx, other, 0), 0);
    EXPECT_EQ(ctx->open_dropmenu, -1);

    vt::LogCapture log;
    // A widget of the wrong kind and a NULL context each return 0 and log why.
    EXPECT_EQ(k_gui_dropmenu_set_open(ctx, combo, 1), 0);
    EXPECT_TRUE(log.contains("k_gui_dropmenu_set_open: " + std::to_string(combo) + " is not a dropmenu"));
    EXPECT_EQ(k_gui_dropmenu_set_open(NULL, id, 1), 0);
    EXPECT_TRUE(log.contains("!(ctx)"));
    k_gui_dropmenu_set_bitmaps(ctx, combo, NULL, NULL);
    EXPECT_TRUE(log.contains("is not a dropmenu"));
}

TEST_F(DropMenu, APressOpensItRebuiltAndAPressInTheListPicks)
{
    const int id = menu(10, 10, 2, rebuild);
    EXPECT_EQ(click(sx(id, 10), sy(id, 10)), 1);
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(texts(id), "entry 0,entry 1,recent 1,recent older");
    EXPECT_EQ(k_gui_dropmenu_is_open(ctx, id), 1);
    /* Rows of 20 below the button: the third row is the first dynamic entry. */
    const int top = sy(id, 20);
    move(sx(id, 30), top + 2 * 20 + 5);
    EXPECT_EQ(rec(id)->highlight_index, 2);
    EXPECT_EQ(click(sx(id, 30), top + 2 * 20 + 5), 1);
    // The pick reports the menu id, the entry index and its value: 2 and 101 for "recent 1".
    EXPECT_EQ(ev::joined(), "pick " + std::to_string(id) + " 2 101");
    EXPECT_EQ(k_gui_dropmenu_is_open(ctx, id), 0);
    /* Opened again: rebuilt again, the old dynamic entries gone. */
    click(sx(id, 10), sy(id, 10));
    EXPECT_EQ(texts(id), "entry 0,entry 1,recent 2,recent older");
    /* A press on the open button closes it and keeps it closed. */
    EXPECT_EQ(click(sx(id, 10), sy(id, 10)), 1);
    EXPECT_EQ(k_gui_dropmenu_is_open(ctx, id), 0);
    EXPECT_EQ(rebuilds, 2);
}

TEST_F(DropMenu, KeysMoveTheHighlightAndEnterPicks)
{
    const int id = menu(10, 10, 3);
    click(sx(id, 10), sy(id, 10));
    // Enter with nothing highlighted closes the list without calling the pick callback.
    EXPECT_EQ(key_char(ALLEGRO_KEY_ENTER), 1);
    EXPECT_TRUE(ev::calls().empty());
    EXPECT_EQ(k_gui_dropmenu_is_open(ctx, id), 0);
    click(sx(id, 10), sy(id, 10));
    // Down from no highlight goes to row 0 and End to the last row, 2. Up then lands on row 1,
    // which keypad Enter picks with value 11.
    EXPECT_EQ(key_char(ALLEGRO_KEY_DOWN), 1);
    EXPECT_EQ(rec(id)->highlight_index, 0);
    EXPECT_EQ(key_char(ALLEGRO_KEY_END), 1);
    EXPECT_EQ(rec(id)->highlight_index, 2);
    EXPECT_EQ(key_char(ALLEGRO_KEY_UP), 1);
    EXPECT_EQ(key_char(ALLEGRO_KEY_PAD_ENTER), 1);
    EXPECT_EQ(ev::joined(), "pick " + std::to_string(id) + " 1 11");
    click(sx(id, 10), sy(id, 10));
    // Escape closes without a pick, so the pick from row 1 stays the only call.
    EXPECT_EQ(key_char(ALLEGRO_KEY_ESCAPE), 1);
    EXPECT_EQ(k_gui_dropmenu_is_open(ctx, id), 0);
    EXPECT_EQ(ev::calls().size(), 1u);
}

TEST_F(DropMenu, DrawsTheListWithSeparatorsAndAScrollbar)
{
    const int id = menu(10, 10, 20);
    // The separator marks the last entry, 19, which is never drawn. Entry 1 gets one by hand so a
    // visible line can be checked.
    k_gui_dropmenu_add_separator(ctx, id);
    rec(id)->entries[1].separator_below = 1;
    k_gui_dropmenu_set_open(ctx, id, 1);
    rec(id)->highlight_index = 3;
    vt::MemoryTarget target(300, 320);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    k_gui_draw(ctx);
    ALLEGRO_BITMAP *b = target.bitmap();
    K_GUI_WIDGET *g = wgt(id);
    const int left = sx(id, 0), top = sy(id, 20);
    const float width = _dropmenu_ops()->popup_width(ctx, id);
    const float bar = ctx->style.scrollbar_size > 10 ? ctx->style.scrollbar_size : 10;
    /* Twelve rows; the highlighted fourth in the hover background. */
    EXPECT_PIXEL(b, left + (int)(width - bar) - 3, top + 3 * 20 + 3, vt::rgba_of(g->theme.bg_hover));
    /* The separator under the second row, none under the last one shown (the last entry's is never drawn). */
    const vt::Rgba line = vt::over(g->theme.border_normal, vt::pixel(b, left + 20, top + 2 * 20 + 4));
    EXPECT_PIXEL_EITHER(b, left + 20, top + 2 * 20, left + 20, top + 2 * 20 - 1, line);
    /* The scrollbar at the list's right edge, and nothing below the twelfth row. */
    EXPECT_FALSE(vt::near_rgb(vt::pixel(b, left + (int)(width - bar / 2), top + 5),
                              vt::pixel(b, left + 20, top + 5)));
    vt::save_screenshot(b, "dropmenu_open");
}

// Uses the base GUI fixture, whose interface font replaces the built-in one used by the event
// tests.
class DropMenuText : public vt::GuiContextTest {};

TEST_F(DropMenuText, AScreenshotWithTheInterfaceFont)
{
    const int win = k_gui_add_window(ctx, "Menu", 0, 0, 300, 260);
    const int id = k_gui_add_dropmenu(ctx, win, "Recent requests", 10, 10, 160, 26, NULL, NULL);
    k_gui_dropmenu_add_entry(ctx, id, "New request", 1, NULL, NULL);
    k_gui_dropmenu_add_entry(ctx, id, "Open collection\xE2\x80\xA6", 2, NULL, NULL);
    k_gui_dropmenu_add_separator(ctx, id);
    k_gui_dropmenu_add_dynamic_entry(ctx, id, "GET /users \xE2\x80\x94 caf\xC3\xA9", 3, NULL, NULL);
    k_gui_dropmenu_add_dynamic_entry(ctx, id, "POST /\xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x98\x80", 4, NULL, NULL);
    k_gui_dropmenu_add_separator(ctx, id);
    k_gui_dropmenu_add_entry(ctx, id, "Quit", 5, NULL, NULL);
    // The display size matches the 300x260 target, and it is set before the list opens.
    k_gui_set_display_size(ctx, 300, 260);
    k_gui_dropmenu_set_open(ctx, id, 1);
    ((K_GUI_DROPMENU_DATA *)k_gui_get_widget(ctx, id)->data)->highlight_index = 1;
    vt::MemoryTarget target(300, 260);
    al_clear_to_color(al_map_rgb(20, 20, 24));
    k_gui_draw(ctx);
    EXPECT_FALSE(vt::save_screenshot(target.bitmap(), "dropmenu_text").empty());
}

} // namespace
