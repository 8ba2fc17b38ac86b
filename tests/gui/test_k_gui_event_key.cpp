/* Keys: Tab traversal (order, wrap, Shift, no focus, nothing to stop at, Ctrl+Tab left to a text area), the
 * open pop-up lists' keys, the focused text area, hex viewer and every other focusable kind, selections copied
 * and selected on key-down, button shortcuts with their modifier mask and scope, and no keys for a focus left in
 * a closed window. Every key is sent as key-down, character, key-up. No X server. */
#include "event_standins.h"

namespace {

using ev::calls;
using ev::joined;

// Each test starts with one open window w at (100, 100), 400 x 300, and adds its widgets to it, so
// a widget at (10, 10) sits at canvas (110, 138).
class Keys : public ev::EventTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first, so ctx exists before window() uses it.
        EventTest::SetUp();
        w = window(100, 100, 400, 300);
    }
    // -1 until SetUp has made the window.
    int w = -1;
};

// The stops are b1, c and t. The label takes no focus, and the hidden button and the disabled
// checkbox are passed over. Tab from no focus goes to the first stop and wraps from t back to b1;
// Shift walks the same ring backwards: t, c, b1.
TEST_F(Keys, TabWalksTheStopsOfTheFocusedWindow)
{
    const int b1 = button(w, 10, 10);
    add<K_GUI_LABEL_DATA>(w, K_GUI_KIND_LABEL, 10, 40, 60, 20);
    const int c = checkbox(w, 10, 70);
    const int hidden = button(w, 10, 100);
    k_gui_widget_set_visible(ctx, hidden, 0);
    const int off = checkbox(w, 10, 130);
    k_gui_widget_set_enabled(ctx, off, 0);
    const int t = add<K_GUI_TEXTAREA_DATA>(w, K_GUI_KIND_TEXTAREA, 10, 160, 100, 20);

    const struct {
        int shift;
        int focus;
    } steps[] = {{0, b1}, {0, c}, {0, t}, {0, b1}, {1, t}, {1, c}, {1, b1}};
    for (const auto &s : steps) {
        // Every Tab is taken, giving result 1, whether or not the focus moves.
        EXPECT_EQ(type_key(ALLEGRO_KEY_TAB, s.shift ? ALLEGRO_KEYMOD_SHIFT : 0, '\t'), 1);
        EXPECT_EQ(k_gui_get_focus(ctx), s.focus) << "shift " << s.shift;
    }
    k_gui_set_focus(ctx, -1);
    // From no focus, Shift+Tab starts at the end of the ring.
    type_key(ALLEGRO_KEY_TAB, ALLEGRO_KEYMOD_SHIFT, '\t');
    EXPECT_EQ(k_gui_get_focus(ctx), t) << "Shift+Tab without a focus goes to the last stop";

    /* Ctrl+Tab in a focused text area is left to the text area. */
    EXPECT_EQ(type_key(ALLEGRO_KEY_TAB, ALLEGRO_KEYMOD_CTRL, '\t'), 0);
    EXPECT_EQ(k_gui_get_focus(ctx), t);

    /* The focused window decides even when another one is in front. */
    const int front = window(300, 300, 200, 100);
    button(front, 10, 10);
    // The focus t is in w, so Tab wraps within w to b1 and never reaches the button of the window
    // in front.
    type_key(ALLEGRO_KEY_TAB, 0, '\t');
    EXPECT_EQ(k_gui_get_focus(ctx), b1);

    /* Without a focus the frontmost open window is walked; without stops the key is still taken. */
    const int bare = window(50, 50, 100, 100);
    k_gui_set_focus(ctx, -1);
    // bare is now the frontmost open window and has no widgets, so there is nothing to land on and
    // the focus stays -1.
    EXPECT_EQ(type_key(ALLEGRO_KEY_TAB, 0, '\t'), 1);
    EXPECT_EQ(k_gui_get_focus(ctx), -1);
    k_gui_close_window(ctx, bare);
    k_gui_close_window(ctx, front);
    k_gui_close_window(ctx, w);
    EXPECT_EQ(type_key(ALLEGRO_KEY_TAB, 0, '\t'), 1) << "no window at all";
}

// The clock starts at 100. Right moves the focus from a to b, which lies to its right. Enter's
// key-down, its character and two repeats are each taken, yet only one click is logged.
TEST_F(Keys, FocusedButtonMovesActivatesOnceAndLetsOtherKeysBy)
{
    vt::FakeClock clock(100);
    const int a = button(w, 10, 10);
    const int b = button(w, 100, 12);
    k_gui_set_focus(ctx, a);
    EXPECT_EQ(type_key(ALLEGRO_KEY_RIGHT), 1);
    EXPECT_EQ(k_gui_get_focus(ctx), b);
    key_down(ALLEGRO_KEY_ENTER);
    EXPECT_EQ(key_char(ALLEGRO_KEY_ENTER, 0, '\r'), 1);
    EXPECT_EQ(key_char(ALLEGRO_KEY_ENTER, 0, '\r', true), 1) << "a repeat is taken";
    EXPECT_EQ(key_char(ALLEGRO_KEY_ENTER, 0, '\r', true), 1);
    key_up(ALLEGRO_KEY_ENTER);
    EXPECT_EQ(joined(), "click " + std::to_string(b)) << "but does nothing";
    // The activation flashes b until 0.12 s after the clock's 100, and the next animation time is
    // at least 0.05 s past the end of that flash.
    EXPECT_NEAR(data<K_GUI_BUTTON_DATA>(b)->flash_until, 100.12, 1e-9);
    EXPECT_GE(ctx->next_anim_time, 100.17 - 1e-9);
    // Space activates too, giving a second call, while 'a' is not a key a focused button takes.
    EXPECT_EQ(type_key(ALLEGRO_KEY_SPACE, 0, ' '), 1);
    EXPECT_EQ(calls().size(), 2u);
    EXPECT_EQ(type_key(ALLEGRO_KEY_A, 0, 'a'), 0);
}

// Each row sets the focus and sends one key-down with the held modifiers. A shortcut stored with
// no modifiers matches whatever is held. One stored with Ctrl needs Ctrl held: adding Shift breaks
// the match, while adding Caps Lock does not. A focused text area or button can keep a key from
// the shortcuts.
TEST_F(Keys, ShortcutsFireOnKeyDownWithinTheirModifiersAndScope)
{
    ev::KindStandIn text_kind(K_GUI_KIND_TEXTAREA, &ev::textarea_entry);
    const int any = button(w, 10, 10);
    k_gui_button_set_shortcut(ctx, any, ALLEGRO_KEY_F, 0);
    const int ctrl = button(w, 10, 40);
    k_gui_button_set_shortcut(ctx, ctrl, ALLEGRO_KEY_G, ALLEGRO_KEYMOD_CTRL);
    const int ok = button(w, 10, 70);
    k_gui_button_set_shortcut(ctx, ok, ALLEGRO_KEY_ENTER, 0);
    K_GUI_TEXTAREA_DATA *area = nullptr;
    const int t = add(w, K_GUI_KIND_TEXTAREA, 100, 10, 100, 20, &area);
    K_GUI_TEXTAREA_DATA *notes = nullptr;
    const int m = add(w, K_GUI_KIND_TEXTAREA, 100, 40, 100, 60, &notes);
    notes->multiline = 1;
    const int scoped = button(w, 10, 100);
    // The scoped shortcut fires only while the focus is one of these ids, here t alone.
    const int scope[] = {t};
    k_gui_button_set_scoped_shortcut(ctx, scoped, ALLEGRO_KEY_H, 0, scope, 1);
    const std::string sany = std::to_string(any), sctrl = std::to_string(ctrl), sok = std::to_string(ok),
                      sscoped = std::to_string(scoped);

    const struct {
        const char *what;
        int focus;
        int key;
        int mods;
        std::string fired;
    } rows[] = {
        {"no modifiers stored matches none held", -1, ALLEGRO_KEY_F, 0, sany},
        {"and matches Ctrl+Alt held", -1, ALLEGRO_KEY_F, ALLEGRO_KEYMOD_CTRL | ALLEGRO_KEYMOD_ALT, sany},
        {"Ctrl stored, Ctrl held", -1, ALLEGRO_KEY_G, ALLEGRO_KEYMOD_CTRL, sctrl},
        {"lock keys are outside the mask", -1, ALLEGRO_KEY_G, ALLEGRO_KEYMOD_CTRL | ALLEGRO_KEYMOD_CAPSLOCK, sctrl},
        {"Ctrl stored, Ctrl+Shift held", -1, ALLEGRO_KEY_G, ALLEGRO_KEYMOD_CTRL | ALLEGRO_KEYMOD_SHIFT, ""},
        {"Ctrl stored, nothing held", -1, ALLEGRO_KEY_G, 0, ""},
        {"a single-line text area lets Enter through", t, ALLEGRO_KEY_ENTER, 0, sok},
        {"but keeps other keys", t, ALLEGRO_KEY_F, 0, ""},
        {"a multi-line one keeps Enter too", m, ALLEGRO_KEY_ENTER, 0, ""},
        {"the scoped shortcut while its focus id has the focus", t, ALLEGRO_KEY_H, 0, sscoped},
        {"and not elsewhere", m, ALLEGRO_KEY_H, 0, ""},
        {"nor without a focus", -1, ALLEGRO_KEY_H, 0, ""},
        {"a focused button keeps Enter", any, ALLEGRO_KEY_ENTER, 0, ""},
        {"but not F", any, ALLEGRO_KEY_F, 0, sany},
    };
    for (const auto &r : rows) {
        k_gui_set_focus(ctx, r.focus);
        calls().clear();
        // Only the key-down is checked, because shortcuts fire on it; key_up after each row ends
        // the press before the next row.
        const int taken = key_down(r.key, r.mods);
        EXPECT_EQ(joined(), r.fired.empty() ? "" : "click " + r.fired) << r.what;
        // A key is taken exactly when a shortcut fires, so the rows need no separate column for
        // it.
        EXPECT_EQ(taken, r.fired.empty() ? 0 : 1) << r.what;
        key_up(r.key, r.mods);
    }
    calls().clear();
    k_gui_set_focus(ctx, -1);
    // The character event for F, with no focus, is neither taken nor fires anything, though the
    // key-down of F fired any.
    EXPECT_EQ(key_char(ALLEGRO_KEY_F, 0, 'f'), 0);
    EXPECT_EQ(joined(), "") << "character events fire no shortcut";
}

// The combo covers (110, 138)-(210, 158), so the click at (120, 145) opens it: ten items, four
// rows shown, selection 6.
TEST_F(Keys, OpenComboListKeys)
{
    K_GUI_COMBOBOX_DATA *combo = nullptr;
    const int c = add(w, K_GUI_KIND_COMBOBOX, 10, 10, 100, 20, &combo);
    fill_items(combo, 10);
    combo->max_visible = 4;
    combo->selected_index = 6;
    combo->on_select = ev::on_index;
    click(120, 145);
    ASSERT_EQ(ctx->open_combobox, c);
    combo->highlight_index = -1;
    // With no highlight, the keys start from the selection. Down gives 7 and Up 6, both within
    // rows 4 to 7, so scroll_row stays 4. Home goes to 0 and scrolls to it, and Up at 0 stays put.
    // End goes to 9 and scrolls to 10 - 4 = 6, and Down at 9 stays put. Each key is taken even
    // when nothing moves.
    const struct {
        int key;
        int highlight, first;
    } steps[] = {{ALLEGRO_KEY_DOWN, 7, 4}, {ALLEGRO_KEY_UP, 6, 4},  {ALLEGRO_KEY_HOME, 0, 0},
                 {ALLEGRO_KEY_UP, 0, 0},   {ALLEGRO_KEY_END, 9, 6}, {ALLEGRO_KEY_DOWN, 9, 6}};
    combo->scroll_row = 4;
    for (const auto &s : steps) {
        EXPECT_EQ(type_key(s.key), 1);
        EXPECT_EQ(combo->highlight_index, s.highlight) << s.key;
        EXPECT_EQ(combo->scroll_row, s.first) << s.key;
    }
    EXPECT_EQ(type_key(ALLEGRO_KEY_A, 0, 'a'), 0) << "other keys go on";
    // Keypad Enter commits the highlight 9, calls on_select with it, and closes the list.
    EXPECT_EQ(type_key(ALLEGRO_KEY_PAD_ENTER, 0, '\r'), 1);
    EXPECT_EQ(combo->selected_index, 9);
    EXPECT_EQ(joined(), "index " + std::to_string(c) + " 9");
    EXPECT_EQ(ctx->open_combobox, -1);

    calls().clear();
    click(120, 145);
    type_key(ALLEGRO_KEY_UP);
    // Escape after Up closes the list with no new selection and no callback.
    EXPECT_EQ(type_key(ALLEGRO_KEY_ESCAPE, 0, 27), 1);
    EXPECT_EQ(combo->selected_index, 9);
    EXPECT_EQ(combo->is_open, 0);
    EXPECT_EQ(joined(), "");

    /* With the list closed the focused box moves its choice without opening. */
    k_gui_set_focus(ctx, c);
    // With the list closed, Up moves the selection from 9 to 8 at once.
    EXPECT_EQ(type_key(ALLEGRO_KEY_UP), 1);
    EXPECT_EQ(combo->selected_index, 8);
    EXPECT_EQ(combo->is_open, 0);
    type_key(ALLEGRO_KEY_END);
    // End brings the selection back to 9, so Down has nowhere to go.
    EXPECT_EQ(type_key(ALLEGRO_KEY_DOWN), 0) << "no change, not taken";
}

TEST_F(Keys, OpenDropMenuKeys)
{
    K_GUI_DROPMENU_DATA *menu = nullptr;
    const int m = add(w, K_GUI_KIND_DROPMENU, 10, 10, 100, 20, &menu);
    // calloc zeroes the entries, so any field the loop does not set starts at 0; entries 0 to 2
    // carry values 5, 6 and 7.
    menu->entries = (K_GUI_DROPMENU_ENTRY *)calloc(3, sizeof(K_GUI_DROPMENU_ENTRY));
    for (int i = 0; i < 3; i++) {
        menu->entries[i].value = 5 + i;
        menu->entries[i].on_pick = ev::on_pick;
    }
    menu->entry_count = 3;
    menu->max_visible = 12;
    click(120, 145);
    ASSERT_EQ(ctx->open_dropmenu, m);
    type_key(ALLEGRO_KEY_UP);
    EXPECT_EQ(menu->highlight_index, 2) << "from no row, Up lands on the last";
    type_key(ALLEGRO_KEY_UP);
    // A second Up highlights row 1, so Enter picks row 1, whose value is 6, and closes the menu.
    type_key(ALLEGRO_KEY_ENTER, 0, '\r');
    EXPECT_EQ(joined(), "pick " + std::to_string(m) + " 1 6");
    EXPECT_EQ(ctx->open_dropmenu, -1);
}

// Forty pixels at 20 per row show two rows. In single mode, Down from no choice picks 0, End picks
// 4 and scrolls to 5 - 2 = 3, and Down at 4 is refused. Up then picks 3 and Home picks 0. Each
// change calls on_select, which gives the four log entries.
TEST_F(Keys, ListBoxAndRadioListMoveTheirChoice)
{
    K_GUI_LISTBOX_DATA *list = nullptr;
    const int l = add(w, K_GUI_KIND_LISTBOX, 10, 10, 100, 40, &list);
    fill_items(list, 5);
    list->item_height = 20;
    list->select_mode = K_GUI_LISTBOX_SELECT_SINGLE;
    list->on_select = ev::on_list;
    k_gui_set_focus(ctx, l);
    const std::string id = std::to_string(l);
    EXPECT_EQ(type_key(ALLEGRO_KEY_DOWN), 1);
    EXPECT_EQ(type_key(ALLEGRO_KEY_END), 1);
    EXPECT_EQ(list->scroll_row, 3) << "two rows shown, the last one scrolled into view";
    EXPECT_EQ(type_key(ALLEGRO_KEY_DOWN), 0) << "Down at the last row is not taken";
    EXPECT_EQ(type_key(ALLEGRO_KEY_UP), 1);
    EXPECT_EQ(type_key(ALLEGRO_KEY_HOME), 1);
    EXPECT_EQ(list->scroll_row, 0);
    EXPECT_EQ(joined(), "list " + id + " 0 1|list " + id + " 4 1|list " + id + " 3 1|list " + id + " 0 1");
    list->select_mode = K_GUI_LISTBOX_SELECT_MULTIPLE;
    EXPECT_EQ(type_key(ALLEGRO_KEY_DOWN), 0) << "a multiple-choice list moves no cursor";

    K_GUI_RADIOLIST_DATA *radio = nullptr;
    const int r = add(w, K_GUI_KIND_RADIOLIST, 150, 10, 100, 40, &radio);
    fill_items(radio, 4);
    radio->item_height = 20;
    // Three is the last of four items, so Down changes nothing and is not taken. Home picks 0,
    // scrolls to the top, and makes the one callback.
    radio->selected_index = 3;
    radio->scroll_row = 2;
    radio->on_select = ev::on_index;
    k_gui_set_focus(ctx, r);
    calls().clear();
    EXPECT_EQ(type_key(ALLEGRO_KEY_DOWN), 0);
    EXPECT_EQ(type_key(ALLEGRO_KEY_HOME), 1);
    EXPECT_EQ(radio->scroll_row, 0);
    EXPECT_EQ(joined(), "index " + std::to_string(r) + " 0");
}

// Down from no row picks 0. Shift+PageDown moves four rows to row 4 and selects the range from
// anchor 0; first_row 1 keeps row 4 as the last row shown. Shift+Up shrinks the range to rows 0 to
// 3. End selects only 19 and shows rows 16 to 19, and Down there is taken without a change. PageUp
// goes back four to 15 and makes it the first row, and Home returns to 0.
TEST_F(Keys, DataGridTakesItsKeysEvenAtTheEnd)
{
    ev::KindStandIn grid_kind(K_GUI_KIND_DATAGRID, &ev::grid_entry);
    K_GUI_DATAGRID_DATA *grid = nullptr;
    const int g = add(w, K_GUI_KIND_DATAGRID, 10, 10, 200, 60, &grid);
    grid->ncols = 2;
    grid->cols = (K_GUI_DATAGRID_COL *)calloc(2, sizeof(K_GUI_DATAGRID_COL));
    grid->cols[0] = {"a", 150, 1};
    grid->cols[1] = {"b", 150, 1};
    grid->nrows = 20;
    grid->selected = -1;
    grid->sel_anchor = -1;
    grid->multi_select = 1;
    grid->on_select = ev::on_index;
    k_gui_set_focus(ctx, g);
    /* Rows of 12 px under the header: 4 shown. */
    const struct {
        int key, mods, row, first;
        const char *sel;
    } steps[] = {
        {ALLEGRO_KEY_DOWN, 0, 0, 0, "10000000000000000000"},
        {ALLEGRO_KEY_PGDN, ALLEGRO_KEYMOD_SHIFT, 4, 1, "11111000000000000000"},
        {ALLEGRO_KEY_UP, ALLEGRO_KEYMOD_SHIFT, 3, 1, "11110000000000000000"},
        {ALLEGRO_KEY_END, 0, 19, 16, "00000000000000000001"},
        {ALLEGRO_KEY_DOWN, 0, 19, 16, "00000000000000000001"},
        {ALLEGRO_KEY_PGUP, 0, 15, 15, "00000000000000010000"},
        {ALLEGRO_KEY_HOME, 0, 0, 0, "10000000000000000000"},
    };
    for (const auto &s : steps) {
        EXPECT_EQ(type_key(s.key, s.mods), 1) << s.key;
        EXPECT_EQ(grid->selected, s.row) << s.key;
        EXPECT_EQ(grid->first_row, s.first) << s.key;
        std::string sel;
        for (size_t i = 0; i < grid->nrows; i++)
            sel += grid->row_sel[i] ? '1' : '0';
        EXPECT_EQ(sel, s.sel) << s.key;
    }
    // Seven steps give six changes, because only Down at the last row leaves the selection as it
    // was.
    EXPECT_EQ(calls().size(), 6u) << "no callback for Down at the last row";
    /* 306 px of columns in a 188 px view: Left and Right scroll by a quarter of the view. */
    EXPECT_EQ(type_key(ALLEGRO_KEY_RIGHT), 1);
    EXPECT_FLOAT_EQ(grid->scroll_x, 47);
    type_key(ALLEGRO_KEY_RIGHT);
    type_key(ALLEGRO_KEY_RIGHT);
    EXPECT_FLOAT_EQ(grid->scroll_x, 306 - 188);
    type_key(ALLEGRO_KEY_LEFT);
    EXPECT_FLOAT_EQ(grid->scroll_x, 306 - 188 - 47);
    // With the second column hidden, the rest fits in the view, so the grid has no horizontal bar.
    grid->cols[1].visible = 0;
    EXPECT_EQ(type_key(ALLEGRO_KEY_LEFT), 0) << "no horizontal bar, no sideways keys";
}

// Space checks the focused box and Enter unchecks it, each calling back with the new state; X is
// not taken.
TEST_F(Keys, ValueKindsCheckboxesScrollbarsSliders)
{
    ev::KindStandIn slider_kind(K_GUI_KIND_SLIDER, &ev::slider_entry);
    const int c = checkbox(w, 10, 10);
    k_gui_set_focus(ctx, c);
    EXPECT_EQ(type_key(ALLEGRO_KEY_SPACE, 0, ' '), 1);
    EXPECT_EQ(type_key(ALLEGRO_KEY_ENTER, 0, '\r'), 1);
    EXPECT_EQ(type_key(ALLEGRO_KEY_X, 0, 'x'), 0);
    EXPECT_EQ(joined(), "check " + std::to_string(c) + " 1|check " + std::to_string(c) + " 0");

    calls().clear();
    // A vertical bar: Up at the start is taken but makes no callback. Down steps by 10, End
    // reaches 200, which is 300 less 100 from the add call, and Up steps back to 190.
    const int sb = k_gui_add_scrollbar(ctx, w, 100, 10, 20, 100, 1, K_GUI_SHAPE_SQUARE, 300, 100, ev::on_value, NULL);
    k_gui_set_focus(ctx, sb);
    EXPECT_EQ(type_key(ALLEGRO_KEY_UP), 1) << "taken even at the start";
    EXPECT_EQ(joined(), "") << "but no change, no callback";
    type_key(ALLEGRO_KEY_DOWN);
    type_key(ALLEGRO_KEY_END);
    EXPECT_EQ(type_key(ALLEGRO_KEY_RIGHT), 0) << "a vertical bar ignores Left and Right";
    type_key(ALLEGRO_KEY_UP);
    const std::string id = std::to_string(sb);
    EXPECT_EQ(joined(), "value " + id + " 10|value " + id + " 200|value " + id + " 190");

    K_GUI_SLIDER_DATA *sl = nullptr;
    const int s = add(w, K_GUI_KIND_SLIDER, 150, 10, 20, 100, &sl);
    sl->vertical = 1;
    sl->max = 10;
    sl->step = 1;
    k_gui_set_focus(ctx, s);
    // Up raises a vertical slider by its step of 1, and Right is refused because the slider is
    // vertical. End reaches the max of 10, and Up there leaves it at 10.
    EXPECT_EQ(type_key(ALLEGRO_KEY_UP), 1);
    EXPECT_DOUBLE_EQ(sl->value, 1) << "a vertical slider grows with Up";
    EXPECT_EQ(type_key(ALLEGRO_KEY_RIGHT), 0);
    type_key(ALLEGRO_KEY_END);
    EXPECT_DOUBLE_EQ(sl->value, 10);
    type_key(ALLEGRO_KEY_UP);
    EXPECT_DOUBLE_EQ(sl->value, 10);
}

// 1 and 3 are the control characters that Ctrl+A and Ctrl+C type; the view takes both and calls
// select all, then copy.
TEST_F(Keys, MarkdownViewSelectsCopiesAndScrolls)
{
    ev::KindStandIn md_kind(K_GUI_KIND_MARKDOWNVIEW, &ev::md_entry);
    K_GUI_MARKDOWNVIEW_DATA *md = nullptr;
    const int m = add(w, K_GUI_KIND_MARKDOWNVIEW, 10, 10, 200, 108, &md);
    md->content_height = 300;
    k_gui_set_focus(ctx, m);
    EXPECT_EQ(type_key(ALLEGRO_KEY_A, ALLEGRO_KEYMOD_CTRL, 1), 1);
    EXPECT_EQ(type_key(ALLEGRO_KEY_C, ALLEGRO_KEYMOD_CTRL, 3), 1);
    EXPECT_EQ(joined(), "md select all " + std::to_string(m) + "|md copy " + std::to_string(m));
    /* No regular font: lines of 16 px; a view of 100 px pages by 84. */
    const struct {
        int key;
        float scroll;
    } steps[] = {{ALLEGRO_KEY_DOWN, 16},  {ALLEGRO_KEY_PGDN, 100}, {ALLEGRO_KEY_PGDN, 184},
                 {ALLEGRO_KEY_PGDN, 200}, {ALLEGRO_KEY_UP, 184},   {ALLEGRO_KEY_HOME, 0},
                 {ALLEGRO_KEY_UP, 0},     {ALLEGRO_KEY_END, 200}};
    for (const auto &s : steps) {
        EXPECT_EQ(type_key(s.key), 1);
        EXPECT_FLOAT_EQ(md->scroll_y, s.scroll) << s.key;
    }
    // A plain letter is not taken by the view.
    EXPECT_EQ(type_key(ALLEGRO_KEY_B, 0, 'b'), 0);
}

// While the text area has the focus, each typed key is logged as type with its character code, 97
// for 'a' and 65 for 'A', followed by a suggestion refresh. Shift+Right selects and also publishes
// the selection. The single-line area refuses Enter, and with suggest_open set, Down is logged
// only as a suggestion key.
TEST_F(Keys, FocusedTextAreaAndHexViewerTakeTheirKeys)
{
    ev::KindStandIn text_kind(K_GUI_KIND_TEXTAREA, &ev::textarea_entry);
    ev::KindStandIn hex_kind(K_GUI_KIND_HEXVIEW, &ev::hex_entry);
    K_GUI_TEXTAREA_DATA *area = nullptr;
    const int t = add(w, K_GUI_KIND_TEXTAREA, 10, 10, 100, 20, &area);
    k_gui_set_focus(ctx, t);
    const std::string id = std::to_string(t);
    EXPECT_EQ(type_key(ALLEGRO_KEY_A, 0, 'a'), 1);
    EXPECT_EQ(type_key(ALLEGRO_KEY_A, ALLEGRO_KEYMOD_SHIFT, 'A'), 1);
    EXPECT_EQ(type_key(ALLEGRO_KEY_RIGHT, ALLEGRO_KEYMOD_SHIFT), 1);
    EXPECT_EQ(type_key(ALLEGRO_KEY_ENTER, 0, '\r'), 0) << "a single-line area leaves Enter";
    area->suggest_open = 1;
    EXPECT_EQ(type_key(ALLEGRO_KEY_DOWN), 1);
    EXPECT_EQ(joined(), "type " + id + " 97|refresh " + id + " 0|type " + id + " 65|refresh " + id + " 0|select " +
                            id + "|refresh " + id + " 0|publish|suggest key")
        << "a taken key refreshes the suggestions, a Shift+key that selects publishes the selection (a capital "
           "letter does not), the list sees keys first";

    calls().clear();
    K_GUI_HEXVIEW_DATA *hex = nullptr;
    const int h = add(w, K_GUI_KIND_HEXVIEW, 10, 50, 100, 50, &hex);
    k_gui_set_focus(ctx, h);
    // The hex viewer gets the key code of 7, not its character.
    EXPECT_EQ(type_key(ALLEGRO_KEY_7, 0, '7'), 1);
    EXPECT_EQ(joined(), "hex " + std::to_string(h) + " " + std::to_string(ALLEGRO_KEY_7));

    /* A focus left behind in a window closed without dropping it takes no keys. */
    k_gui_set_focus(ctx, t);
    // Toggling the window shut leaves t as the focus, as the check confirms, yet the key is
    // neither taken nor passed to the text area.
    k_gui_toggle_window(ctx, w);
    ASSERT_EQ(k_gui_get_focus(ctx), t);
    calls().clear();
    EXPECT_EQ(type_key(ALLEGRO_KEY_A, 0, 'a'), 0);
    EXPECT_EQ(joined(), "");
}

// The syntax view owns the selection while the text area has the focus. The Ctrl+A key-down is
// taken there: the view selects all and the selection is published. The character after it still
// reaches the text area and is typed as 97, and the log shows the key-down's work first.
TEST_F(Keys, SelectionsAreSelectedOnKeyDownAndTheCharacterGoesOn)
{
    ev::KindStandIn syntax_kind(K_GUI_KIND_SYNTAXVIEW, &ev::syntax_entry);
    ev::KindStandIn text_kind(K_GUI_KIND_TEXTAREA, &ev::textarea_entry);
    K_GUI_SYNTAXVIEW_DATA *view = nullptr;
    const int v = add(w, K_GUI_KIND_SYNTAXVIEW, 10, 10, 100, 50, &view);
    ctx->syntax_selection_owner = v;
    const int t = add<K_GUI_TEXTAREA_DATA>(w, K_GUI_KIND_TEXTAREA, 10, 80, 100, 20);
    k_gui_set_focus(ctx, t);
    EXPECT_EQ(key_down(ALLEGRO_KEY_A, ALLEGRO_KEYMOD_CTRL), 1);
    EXPECT_EQ(key_char(ALLEGRO_KEY_A, ALLEGRO_KEYMOD_CTRL, 'a'), 1);
    key_up(ALLEGRO_KEY_A, ALLEGRO_KEYMOD_CTRL);
    EXPECT_EQ(joined(), "syntax select all " + std::to_string(v) + "|publish|type " + std::to_string(t) +
                            " 97|refresh " + std::to_string(t) + " 0");
}

} // namespace
