/* Pop-up lists and canvas scrollbars: the open combo box list and drop-down menu taking presses, motion and the
 * wheel, closing on presses outside and on their own box, their scrollbar of at least 10 px, presses that never
 * reach the windows beneath; the suggestion list of a text area; canvas thumbs that grab at the press and follow
 * from the first motion; the two list-cursor helpers. No X server. */
#include "event_standins.h"

namespace {

using ev::calls;
using ev::joined;

// Each test starts from one window at (100, 100) holding a combo box of ten items with five shown
// and nothing chosen; its on_select writes "index <id> <row>" to the call log that joined() reads.
class Popup : public ev::EventTest {
protected:
    void SetUp() override
    {
        EventTest::SetUp();
        // The box's offset (10, 10) lands at display (110, 138) because the window's client area
        // starts 28 px below its top: 100 + 10 = 110 and 100 + 28 + 10 = 138.
        w = window(100, 100, 400, 300);
        /* The box covers (110, 138) to (210, 158); its list opens below it in rows of 12 px. */
        c = add(w, K_GUI_KIND_COMBOBOX, 10, 10, 100, 20, &combo);
        fill_items(combo, 10);
        combo->max_visible = 5;
        combo->selected_index = -1;
        combo->on_select = ev::on_index;
    }
    // Rows start at the box's bottom edge, 158, and the extra 5 px keeps the point inside a row,
    // away from its borders: row_y(3) = 158 + 36 + 5 = 199.
    static int row_y(int row) { return 158 + 12 * row + 5; }

    int w = -1, c = -1;
    K_GUI_COMBOBOX_DATA *combo = nullptr;
};

TEST_F(Popup, ComboListChoosesARowAndCloses)
{
    click(150, 148);
    ASSERT_EQ(ctx->open_combobox, c);
    EXPECT_EQ(combo->is_open, 1);
    EXPECT_EQ(combo->scroll_row, 0);
    // A return of 1 means the open list took the event, so nothing beneath it sees it.
    EXPECT_EQ(move(150, row_y(3)), 1);
    EXPECT_EQ(combo->highlight_index, 3);
    EXPECT_EQ(down(150, row_y(2)), 1);
    up(150, row_y(2));
    EXPECT_EQ(combo->selected_index, 2);
    EXPECT_EQ(joined(), "index " + std::to_string(c) + " 2");
    EXPECT_EQ(combo->is_open, 0);
    EXPECT_EQ(ctx->open_combobox, -1);

    /* Opening again centres the chosen row as far as the list allows. */
    combo->selected_index = 8;
    // With ten items and five shown, centring row 8 would put row 6 first, but the first row can
    // go no further than 10 - 5 = 5.
    click(150, 148);
    EXPECT_EQ(combo->highlight_index, 8);
    EXPECT_EQ(combo->scroll_row, 5);
    combo->selected_index = 3;
    // The first click closes the list left open and the second reopens it, centring row 3 from 3 -
    // 2 = 1.
    click(150, 148);
    click(150, 148);
    EXPECT_EQ(combo->scroll_row, 1);
}

TEST_F(Popup, ComboListClosesWithoutChoiceOnRowsPastTheEndAndOnItsBox)
{
    click(150, 148);
    // Row 8 at the top puts the third row on screen at index 11, past the last item, 9, so the
    // press closes the list without calling on_select.
    combo->scroll_row = 8;
    calls().clear();
    EXPECT_EQ(down(150, row_y(3)), 1) << "row 11 of 10";
    up(150, row_y(3));
    EXPECT_EQ(joined(), "");
    EXPECT_EQ(ctx->open_combobox, -1);

    click(150, 148);
    ASSERT_EQ(ctx->open_combobox, c);
    EXPECT_EQ(down(150, 148), 1);
    up(150, 148);
    EXPECT_EQ(combo->is_open, 0) << "the press on the box closed the list and did not open it again";
    EXPECT_EQ(joined(), "");
}

TEST_F(Popup, PressOutsideClosesAndGoesOn)
{
    const int b = button(w, 200, 200);
    click(150, 148);
    // The button at (200, 200) in the window sits at display (300, 328), so this press lies
    // outside the list yet reaches the button after the list closes.
    click(310, 335);
    EXPECT_EQ(combo->is_open, 0);
    EXPECT_EQ(joined(), "click " + std::to_string(b)) << "the press went on to the button";
}

TEST_F(Popup, WheelInsideScrollsRowsAndKeepsTheChoice)
{
    click(150, 148);
    // A wheel step of -1 scrolls one row down; the pointer stays over on-screen row 1, so the
    // highlight becomes 1 + 1 = 2. A step of -10 stops at 10 - 5 = 5, and +3 from 5 gives 2.
    EXPECT_EQ(wheel(150, row_y(1), -1), 1);
    EXPECT_EQ(combo->scroll_row, 1);
    EXPECT_EQ(combo->highlight_index, 2) << "the row under the pointer after the scroll";
    EXPECT_EQ(combo->selected_index, -1);
    wheel(150, row_y(1), -10);
    EXPECT_EQ(combo->scroll_row, 5);
    wheel(150, row_y(1), 3);
    EXPECT_EQ(combo->scroll_row, 2);
}

TEST_F(Popup, ListTakesThePressBeforeTheWindowsUnderIt)
{
    const int front = window(100, 170, 200, 100);
    click(150, 148);
    // The front window is raised after the list opens, so it is topmost when the press arrives.
    k_gui_raise_window(ctx, front);
    ASSERT_EQ(((K_GUI_WINDOW *)ctx->windows->end->ptr)->id, front);
    /* Row 2 lies over the front window's title bar. */
    EXPECT_EQ(down(150, row_y(2)), 1);
    up(150, row_y(2));
    EXPECT_EQ(combo->selected_index, 2);
    EXPECT_EQ(((K_GUI_WINDOW *)ctx->windows->end->ptr)->id, front) << "no window was raised";
    EXPECT_FALSE(win(front)->state & K_GUI_WSTATE_DRAGGING);
}

TEST_F(Popup, ListScrollbarIsAtLeast10PxAndCaptures)
{
    // The box's right edge is at 210, so x 202 is 8 px inside the list.
    ctx->style.scrollbar_size = 4;
    click(150, 148);
    /* 8 px from the list's right edge: inside the 10 px bar, though the style asks for 4. */
    EXPECT_EQ(down(202, row_y(4)), 1);
    EXPECT_EQ(ctx->captured_widget, c);
    EXPECT_EQ(combo->selected_index, -1);
    EXPECT_EQ(combo->scroll_row, 5) << "the thumb's centre jumped to the pointer";
    up(202, row_y(4));
    EXPECT_EQ(combo->is_open, 1);
}

TEST_F(Popup, DropMenuPicksAnEntryAndStoresNoSelection)
{
    K_GUI_DROPMENU_DATA *menu = nullptr;
    // The menu's box covers (250, 138) to (330, 158), to the right of the combo box.
    const int m = add(w, K_GUI_KIND_DROPMENU, 150, 10, 80, 20, &menu);
    menu->entries = (K_GUI_DROPMENU_ENTRY *)calloc(3, sizeof(K_GUI_DROPMENU_ENTRY));
    for (int i = 0; i < 3; i++) {
        menu->entries[i].value = 10 * (i + 1);
        menu->entries[i].on_pick = ev::on_pick;
    }
    menu->entry_count = 3;
    menu->entry_capacity = 3;
    menu->max_visible = 12;
    // Opening the menu logs "click <id>" through on_open.
    menu->on_open = ev::on_click;

    click(150, 148);
    ASSERT_EQ(ctx->open_combobox, c);
    click(260, 148);
    EXPECT_EQ(combo->is_open, 0) << "opening the menu closed the combo box list";
    EXPECT_EQ(ctx->open_dropmenu, m);
    EXPECT_EQ(menu->highlight_index, -1);
    EXPECT_EQ(joined(), "click " + std::to_string(m)) << "the open callback";
    calls().clear();
    // y 175 is 17 px below the menu's box, which falls in the second entry: index 1, value 20.
    EXPECT_EQ(down(260, 175), 1);
    up(260, 175);
    EXPECT_EQ(joined(), "pick " + std::to_string(m) + " 1 20");
    EXPECT_EQ(menu->is_open, 0);
    EXPECT_EQ(ctx->open_dropmenu, -1);
}

TEST_F(Popup, SuggestionListFollowsThePointerAndAccepts)
{
    ev::KindStandIn text_kind(K_GUI_KIND_TEXTAREA, &ev::textarea_entry);
    K_GUI_TEXTAREA_DATA *area = nullptr;
    // The area's box starts at display (110, 228), and the list opens 20 px lower. y 262 is 14 px
    // into the list, in row 1, and y 253 is in row 0.
    const int t = add(w, K_GUI_KIND_TEXTAREA, 10, 100, 200, 20, &area);
    /* The list lies at (110, 248), 200 wide, rows of 10 px. */
    area->suggest_open = 1;
    area->suggest_count = 3;
    area->suggest_selected = 0;
    ctx->suggest_owner = t;

    EXPECT_EQ(move(150, 262), 1);
    EXPECT_EQ(area->suggest_selected, 1);
    EXPECT_EQ(wheel(150, 262, -1), 1);
    EXPECT_EQ(area->suggest_selected, 2) << "the wheel moves the chosen suggestion";
    EXPECT_EQ(down(150, 253), 1);
    up(150, 253);
    EXPECT_EQ(joined(), "accept 0") << "choosing a suggestion selects no text to publish";

    calls().clear();
    area->suggest_open = 1;
    ctx->suggest_owner = t;
    const int b = button(w, 200, 200);
    click(310, 335);
    EXPECT_EQ(joined(), "close suggestions|click " + std::to_string(b)) << "a click on a button publishes nothing";

    // 9999 names no widget.
    ctx->suggest_owner = 9999;
    move(150, 262);
    EXPECT_EQ(ctx->suggest_owner, -1) << "a list whose owner is gone is forgotten";
}

TEST_F(Popup, CanvasThumbGrabsAtThePressAndFollowsFromTheFirstMotion)
{
    // Closing the combo box's window leaves only the tall window to size the canvas.
    k_gui_close_window(ctx, w);
    const int tall = window(0, 0, 400, 1200);
    /* The vertical canvas bar is (786, 0) to (800, 600); its thumb is half the track. */
    EXPECT_EQ(down(790, 300), 1);
    EXPECT_EQ(ctx->canvas_vthumb_drag, 1);
    EXPECT_FLOAT_EQ(ctx->canvas_scroll_y, 0) << "the press does not scroll";
    move(790, 300);
    // The thumb's centre goes to the pointer: its top lands at 300 - 150 = 150, half the track,
    // which is half of 600.
    EXPECT_FLOAT_EQ(ctx->canvas_scroll_y, 300);
    move(790, 900);
    EXPECT_FLOAT_EQ(ctx->canvas_scroll_y, 600);
    up(790, 900);
    EXPECT_EQ(ctx->canvas_vthumb_drag, 0);
    move(790, 10);
    // After the release the bar follows the pointer no more.
    EXPECT_FLOAT_EQ(ctx->canvas_scroll_y, 600);

    k_gui_close_window(ctx, tall);
    window(0, 0, 1600, 100);
    // The window is 1600 px wide on an 800 px display, so the horizontal scroll runs from 0 to
    // 800.
    EXPECT_EQ(down(400, 590), 1);
    EXPECT_EQ(ctx->canvas_hthumb_drag, 1);
    move(0, 590);
    EXPECT_FLOAT_EQ(ctx->canvas_scroll_x, 0);
    move(800, 590);
    EXPECT_FLOAT_EQ(ctx->canvas_scroll_x, 800);
    up(800, 590);
    EXPECT_EQ(ctx->canvas_hthumb_drag, 0);
}

// With no cursor, a step back lands on the last row, a step forward on the first, and a fallback
// row is stepped from instead. The first row shown moves just enough to keep the cursor in view:
// cursor 9 with five shown gives 9 - 5 + 1 = 5.
TEST_F(Popup, ListCursorMove)
{
    const struct {
        int cursor, first, count, visible, delta, fallback;
        int cursor_after, first_after;
    } rows[] = {
        {-1, 0, 10, 5, -1, -1, 9, 5},  {-1, 0, 10, 5, 1, -1, 0, 0},  {-1, 0, 10, 5, 1, 3, 4, 0},
        {-1, 0, 10, 5, -1, 3, 2, 0},   {4, 0, 10, 5, 1, -1, 5, 1},   {5, 3, 10, 5, -10, -1, 0, 0},
        {2, 0, 10, 5, 100, -1, 9, 5},  {2, 0, 10, 0, 100, -1, 9, 0}, {0, 0, 0, 5, 1, -1, 0, 0},
    };
    for (const auto &r : rows) {
        int cursor = r.cursor, first = r.first;
        _list_cursor_move(&cursor, &first, r.count, r.visible, r.delta, r.fallback);
        EXPECT_EQ(cursor, r.cursor_after) << r.cursor << " by " << r.delta;
        EXPECT_EQ(first, r.first_after) << r.cursor << " by " << r.delta;
    }
    int first = 0;
    // This call expects nothing and only has to return.
    _list_cursor_move(NULL, &first, 10, 5, 1, -1);
}

// The first row shown moves by delta and is kept between 0 and count - visible. A row under the
// pointer then becomes the hover: first 0 by 2 with row 1 under it gives first 2 and hover 3. Row
// -1 leaves the hover as it was.
TEST_F(Popup, ListScrollRows)
{
    const struct {
        int hover, first, count, visible, delta, row_under;
        int hover_after, first_after;
    } rows[] = {
        {-1, 0, 10, 5, 2, 1, 3, 2},   {-1, 0, 10, 5, 20, 0, 5, 5}, {-1, 3, 10, 5, -20, 4, 4, 0},
        {7, 0, 10, 5, 2, -1, 7, 2},   {7, 0, 4, 5, 2, 1, 1, 0},    {7, 0, 10, 10, 2, 1, 1, 0},
        {7, 5, 10, 5, 0, 6, 7, 5},
    };
    for (const auto &r : rows) {
        int hover = r.hover, first = r.first;
        _list_scroll_rows(&hover, &first, r.count, r.visible, r.delta, r.row_under);
        EXPECT_EQ(first, r.first_after) << r.first << " by " << r.delta;
        EXPECT_EQ(hover, r.hover_after) << r.first << " by " << r.delta;
    }
}

} // namespace
