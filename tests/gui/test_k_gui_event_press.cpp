/* Widget presses, drags and clicks: clicks only for releases inside (the first pressed button's callback, after
 * the pass), the focus taken by press per kind, split panes that pass presses outside their band through, each
 * kind's press rule (lists, sliders, scrollbars, text cursors, label and syntax selections, data-grid sort,
 * resize and multi-selection, radio lists, hex cursors, markdown links at the release), custom widgets' mouse
 * events, and callbacks that close, add or raise windows in the middle of a pass. No X server. */
#include <math.h>

#include "event_standins.h"

namespace {

using ev::calls;
using ev::joined;

// Fixture for the press tests. SetUp gives each test a fresh 400 by 300 window at (100, 100), so a
// widget at client (10, 10) starts at screen (110, 138).
class Press : public ev::EventTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first so that ctx and the helpers are ready before window() uses
        // them.
        EventTest::SetUp();
        /* The client origin is (100, 128). */
        w = window(100, 100, 400, 300);
    }
    // Id of the window made in SetUp; it is -1 only before SetUp has run.
    int w = -1;
};

TEST_F(Press, ButtonsClickOnlyForAReleaseInside)
{
    // a covers screen x 110 to 170 and y 138 to 158. b, added later, covers x 140 to 200, so
    // points from x 140 to 170 lie on both buttons and b stands in front.
    const int a = k_gui_add_toggle_button(ctx, w, "a", 10, 10, 60, 20, K_GUI_SHAPE_SQUARE, 0, ev::on_click, NULL);
    const int b = k_gui_add_toggle_button(ctx, w, "b", 40, 10, 60, 20, K_GUI_SHAPE_SQUARE, 0, ev::on_click, NULL);

    move(115, 145);
    // (115, 145) lies on a only, so a takes the press and is marked active while it is held.
    down(115, 145);
    EXPECT_TRUE(has(a, K_GUI_STATE_ACTIVE));
    // (300, 300) is inside the window but on neither button, so this release is outside the
    // pressed button.
    up(300, 300);
    EXPECT_EQ(joined(), "") << "released outside: no click";
    EXPECT_FALSE(k_gui_button_is_toggled(ctx, a)) << "and no toggle";
    EXPECT_FALSE(has(a, K_GUI_STATE_ACTIVE));

    // A full click on a is the first recorded call, and it toggles a on.
    click(115, 145);
    EXPECT_EQ(joined(), "click " + std::to_string(a));
    EXPECT_TRUE(k_gui_button_is_toggled(ctx, a));

    /* Two pressed buttons released over both: both toggle, only the first in list order calls back. */
    calls().clear();
    // (150, 145) lies on both buttons; the press goes only to b, the front one.
    move(150, 145);
    down(150, 145);
    ASSERT_TRUE(has(b, K_GUI_STATE_ACTIVE)) << "the front button took the press";
    // Marking a active by hand leaves both buttons pressed at the release, so the test sees how
    // one release over two held buttons is handled.
    wgt(a)->state |= K_GUI_STATE_ACTIVE;
    up(150, 145);
    EXPECT_EQ(joined(), "click " + std::to_string(a));
    // a was toggled on by the earlier click, so toggling it once more turns it off.
    EXPECT_FALSE(k_gui_button_is_toggled(ctx, a));
    EXPECT_TRUE(k_gui_button_is_toggled(ctx, b));

    /* A button hidden while it was held takes no click. */
    calls().clear();
    move(150, 145);
    down(150, 145);
    // b is hidden between the press and the release. a is also under the pointer but was never
    // pressed, so nothing is called.
    k_gui_widget_set_visible(ctx, b, 0);
    up(150, 145);
    EXPECT_EQ(joined(), "");
}

TEST_F(Press, CheckboxFlipsAtTheReleaseInside)
{
    const int c = checkbox(w, 10, 10);
    // The checkbox starts at (110, 138), so (115, 145) is inside; the click checks it and calls
    // back with 1.
    click(115, 145);
    EXPECT_EQ(joined(), "check " + std::to_string(c) + " 1");
    move(115, 145);
    down(115, 145);
    // This release at x 400 is outside the box. It makes no second call, and the box keeps the
    // state from the first click.
    up(400, 145);
    EXPECT_EQ(calls().size(), 1u);
    EXPECT_TRUE(k_gui_checkbox_is_checked(ctx, c));
}

TEST_F(Press, FocusTakenByPressPerKind)
{
    // Each row gives the kind to add, whether a press must give it the focus, and, for the hex
    // view, whether it is editable. The hex view appears twice, once each way.
    const struct {
        int kind;
        int focus;
        int editable;
    } rows[] = {
        {K_GUI_KIND_SLIDER, 1, 0},     {K_GUI_KIND_TEXTAREA, 1, 0},   {K_GUI_KIND_CHECKBOX, 1, 0},
        {K_GUI_KIND_SCROLLBAR, 1, 0},  {K_GUI_KIND_LISTBOX, 1, 0},    {K_GUI_KIND_RADIOLIST, 1, 0},
        {K_GUI_KIND_COMBOBOX, 1, 0},   {K_GUI_KIND_DROPMENU, 1, 0},   {K_GUI_KIND_DATAGRID, 1, 0},
        {K_GUI_KIND_MARKDOWNVIEW, 1, 0}, {K_GUI_KIND_HEXVIEW, 1, 1},  {K_GUI_KIND_HEXVIEW, 0, 0},
        {K_GUI_KIND_BUTTON, 0, 0},     {K_GUI_KIND_IMAGE, 0, 0},      {K_GUI_KIND_LABEL, 0, 0},
        {K_GUI_KIND_SYNTAXVIEW, 0, 0}, {K_GUI_KIND_PROGRESSBAR, 0, 0}, {K_GUI_KIND_CUSTOM, 0, 0},
    };
    int previous = -1;
    for (const auto &r : rows) {
        // Every round places its widget on the same spot, so the widget from the last round is
        // hidden to keep it from taking the press.
        if (previous >= 0)
            k_gui_widget_set_visible(ctx, previous, 0);
        /* A record large enough for every kind, zeroed. */
        K_GUI_LABEL_DATA *d = nullptr;
        // At client (10, 10) and 100 by 50, the widget spans screen x 110 to 210 and y 138 to 188,
        // so (150, 160) lands inside it.
        const int id = add(w, r.kind, 10, 10, 100, 50, &d);
        if (r.kind == K_GUI_KIND_HEXVIEW)
            ((K_GUI_HEXVIEW_DATA *)(void *)d)->editable = r.editable;
        click(150, 160);
        EXPECT_EQ(k_gui_get_focus(ctx), r.focus ? id : -1) << "kind " << r.kind;
        EXPECT_EQ(has(id, K_GUI_STATE_FOCUSED), r.focus) << "kind " << r.kind;
        // A click at (30, 30), left of the window, and then closing menus. This keeps anything
        // opened this round, such as a combo box or drop menu list, out of the next round's way.
        click(30, 30);
        k_gui_close_menus(ctx);
        previous = id;
    }
}

TEST_F(Press, SplitPanePassesPressesOutsideItsBandThrough)
{
    const int b = button(w, 10, 10);
    // The pane covers client (0, 0) to (300, 200), which includes the button at (10, 10).
    const int s = split(w, 0, 0, 300, 200);
    // The button still gets this click because the point is outside the pane's band; the pane
    // passes the press through and captures nothing.
    click(115, 145);
    EXPECT_EQ(joined(), "click " + std::to_string(b));
    EXPECT_EQ(ctx->captured_widget, -1);
    move(250, 200);
    // This is client (150, 72), on the band. The pane captures the pointer there but does not take
    // the focus.
    down(250, 200);
    EXPECT_EQ(ctx->captured_widget, s) << "on the band the pane takes the press";
    EXPECT_FALSE(has(s, K_GUI_STATE_FOCUSED));
    up(250, 200);
}

TEST_F(Press, ListBoxSelectionModes)
{
    ev::KindStandIn list_kind(K_GUI_KIND_LISTBOX, &ev::listbox_entry);
    K_GUI_LISTBOX_DATA *list = nullptr;
    // The list spans screen x 110 to 210 and y 138 to 258, room for six 20 px rows, but it holds
    // only five items.
    const int l = add(w, K_GUI_KIND_LISTBOX, 10, 10, 100, 120, &list);
    fill_items(list, 5);
    list->item_height = 20;
    list->on_select = ev::on_list;
    /* Rows of 20 px from y 138. */
    move(120, 185);
    // For y 185 the row is (185 - 138) / 20 = 2.35, so row 2.
    EXPECT_EQ(list->hover_index, 2) << "hover counts rows as the press does";
    // While select_mode is still 0, a press over a row selects nothing and calls nothing.
    click(120, 185);
    EXPECT_EQ(joined(), "") << "mode 0 ignores rows";
    const std::string id = std::to_string(l);

    list->select_mode = K_GUI_LISTBOX_SELECT_SINGLE;
    // y 185 is row 2 and y 145 is row 0; in single mode the second choice deselects the first.
    click(120, 185);
    click(120, 145);
    EXPECT_EQ(joined(), "list " + id + " 2 1|list " + id + " 0 1");
    EXPECT_EQ(list->items[0].selected + list->items[2].selected, 1);

    calls().clear();
    list->select_mode = K_GUI_LISTBOX_SELECT_MULTIPLE;
    // y 205 gives row 3 twice, toggling it on and then off, and y 165 gives row 1. Each toggle
    // reports the row and its new flag.
    click(120, 205);
    click(120, 205);
    click(120, 165);
    EXPECT_EQ(joined(), "list " + id + " 3 1|list " + id + " 3 0|list " + id + " 1 1");
    EXPECT_EQ(list->items[3].selected, 0);
    EXPECT_EQ(list->items[1].selected, 1);

    calls().clear();
    // y 245 gives row 5. That is past the last of the five items (0 to 4) but still inside the
    // widget.
    click(120, 245);
    EXPECT_EQ(joined(), "") << "below the last row";
    // (300, 300) lies outside the list, so the hover index returns to -1.
    move(300, 300);
    EXPECT_EQ(list->hover_index, -1);
}

TEST_F(Press, SliderFollowsThePointerAndCallsOnlyOnChange)
{
    ev::KindStandIn slider_kind(K_GUI_KIND_SLIDER, &ev::slider_entry);
    K_GUI_SLIDER_DATA *sl = nullptr;
    // The slider spans screen x 110 to 220. With max 100 over the 100 px track each pixel is one
    // unit, so x 165 gives 50.
    const int s = add(w, K_GUI_KIND_SLIDER, 10, 10, 110, 20, &sl);
    sl->max = 100;
    sl->on_change = ev::on_value;
    const std::string id = std::to_string(s);
    /* The track runs from x 115 to 215. */
    move(165, 145);
    down(165, 145);
    // x 190 gives 75. The next motion only leaves the widget vertically, so the value stays 75
    // with no call, and x 400 clamps to 100.
    move(190, 145);
    move(190, 100);
    move(400, 145);
    up(400, 145);
    EXPECT_EQ(joined(), "value " + id + " 50|value " + id + " 75|value " + id + " 100")
        << "no callback for a motion that changes nothing";

    calls().clear();
    sl->step = 10;
    // x 141 gives 26 before the step of 10 is applied.
    click(141, 145);
    EXPECT_DOUBLE_EQ(sl->value, 30) << "26 snapped to the step grid, halves away from zero";
    click(142, 145);
    EXPECT_EQ(calls().size(), 1u) << "27 snaps to 30 again: no change, no callback";
    // NaN compares unequal to every value, so the snapped 30 reads as a change.
    sl->value = NAN;
    click(142, 145);
    EXPECT_EQ(calls().size(), 2u) << "a NaN counts as a change";

    K_GUI_SLIDER_DATA *vs = nullptr;
    // This slider spans screen x 300 to 320 and y 138 to 248; a press at y 140, near its top,
    // gives the maximum.
    add(w, K_GUI_KIND_SLIDER, 200, 10, 20, 110, &vs);
    vs->vertical = 1;
    vs->max = 10;
    click(310, 140);
    EXPECT_DOUBLE_EQ(vs->value, 10) << "the top of a vertical slider is its maximum";
}

TEST_F(Press, ScrollbarWidgetCentresItsThumbAndCallsEveryTime)
{
    // A vertical bar with content 300 and view 100, so positions run from 0 to 200; it spans
    // screen y 138 to 238.
    const int sb = k_gui_add_scrollbar(ctx, w, 10, 10, 20, 100, 1, K_GUI_SHAPE_SQUARE, 300, 100, ev::on_value, NULL);
    const std::string id = std::to_string(sb);
    /* The thumb is a third of 100 px; its centre at the middle of the track is half the range. */
    click(120, 188);
    click(120, 188);
    EXPECT_EQ(joined(), "value " + id + " 100|value " + id + " 100");
    EXPECT_EQ(k_gui_get_focus(ctx), sb);
    calls().clear();
    move(120, 188);
    down(120, 188);
    // Dragging far below the track clamps the position to its end, 300 - 100 = 200.
    move(120, 500);
    up(120, 500);
    EXPECT_DOUBLE_EQ(k_gui_scrollbar_get_position(ctx, sb), 200);
}

TEST_F(Press, TextAreaCursorOrScrollbar)
{
    // The fake clock reads 500, which the press records as the last input time.
    vt::FakeClock clock(500);
    ev::KindStandIn text_kind(K_GUI_KIND_TEXTAREA, &ev::textarea_entry);
    K_GUI_TEXTAREA_DATA *area = nullptr;
    const int t = add(w, K_GUI_KIND_TEXTAREA, 10, 10, 200, 20, &area);
    area->text = strdup("hello world");
    area->text_len = 11;
    /* One byte per 8 px after 4 px of padding from x 110. */
    click(130, 145);
    EXPECT_EQ(area->cursor_pos, 2u);
    EXPECT_EQ(area->sel_start, 2u);
    EXPECT_EQ(area->sel_end, 2u);
    EXPECT_DOUBLE_EQ(area->last_input_time, 500);
    EXPECT_EQ(k_gui_get_focus(ctx), t);

    // The drag runs from x 122 (byte 1) to x 162 (byte 6) and stamps the new clock time.
    clock.set(501);
    move(122, 145);
    down(122, 145);
    move(162, 145);
    EXPECT_EQ(area->sel_start, 1u);
    EXPECT_EQ(area->sel_end, 6u);
    EXPECT_EQ(area->cursor_pos, 6u);
    EXPECT_DOUBLE_EQ(area->last_input_time, 501);
    up(162, 145);

    // Sets the wrapped height the text area kind reports to 400, taller than the 100 px area, so
    // the area shows a scrollbar strip.
    ev::textarea_wrapped() = 400;
    K_GUI_TEXTAREA_DATA *multi = nullptr;
    const int m = add(w, K_GUI_KIND_TEXTAREA, 10, 50, 100, 100, &multi);
    multi->multiline = 1;
    multi->text = strdup("abc");
    multi->text_len = 3;
    // The second area spans screen x 110 to 210 and y 178 to 278; x 205 is in its right strip.
    move(205, 180);
    down(205, 180);
    EXPECT_EQ(ctx->captured_widget, m) << "the right strip is the scrollbar while the text is taller";
    up(205, 180);
    // A press at x 130 in the text part places the cursor at byte 2, as in the first area, and
    // captures nothing.
    click(130, 180);
    EXPECT_EQ(ctx->captured_widget, -1);
    EXPECT_EQ(multi->cursor_pos, 2u);
}

TEST_F(Press, LabelSelectionFollowsTheDragAndLinksFireAtThePress)
{
    ev::KindStandIn label_kind(K_GUI_KIND_LABEL, &ev::label_entry);
    K_GUI_LABEL_DATA *label = nullptr;
    // The label spans screen x 110 to 310 and y 138 to 158.
    const int l = add(w, K_GUI_KIND_LABEL, 10, 10, 200, 20, &label);
    snprintf(label->text, sizeof(label->text), "hello world");
    label->sel_start = label->sel_end = -1;
    /* Text starts at x 114, one byte per 8 px. */
    move(130, 145);
    // x 130 is 16 px past x 114, which is byte 2. The press starts a selection there and makes
    // this label the selection owner.
    down(130, 145);
    EXPECT_EQ(label->sel_start, 2);
    EXPECT_EQ(label->selecting, 1);
    EXPECT_EQ(ctx->label_selection_owner, l);
    EXPECT_EQ(k_gui_get_focus(ctx), -1) << "labels take no focus";
    // x 170 is 56 px past x 114, which is byte 7.
    move(170, 145);
    EXPECT_EQ(label->sel_end, 7);
    up(170, 145);
    EXPECT_EQ(label->selecting, 0);
    EXPECT_EQ(label->sel_start, 2) << "the selection stays after the release";

    K_GUI_LABEL_DATA *link = nullptr;
    // The second label spans screen y 178 to 198, so (120, 185) is on its text.
    const int k = add(w, K_GUI_KIND_LABEL, 10, 50, 200, 20, &link);
    snprintf(link->text, sizeof(link->text), "docs");
    snprintf(link->link, sizeof(link->link), "https://docs.invalid/");
    link->on_link = ev::on_link;
    move(120, 185);
    // The link callback runs during the press itself. The same press moves selection ownership to
    // this label and clears the first label's selection.
    down(120, 185);
    EXPECT_EQ(joined(), "link " + std::to_string(k) + " https://docs.invalid/") << "at the press";
    EXPECT_EQ(label->sel_start, -1) << "another label's press took the selection away";
    EXPECT_EQ(ctx->label_selection_owner, k);
    up(120, 185);
}

TEST_F(Press, LabelTextTakesThePressFromABodyDrag)
{
    ev::KindStandIn label_kind(K_GUI_KIND_LABEL, &ev::label_entry);
    // With no title bar, a drag on the window body moves the window.
    const int bare = window(500, 100, 200, 200, K_GUI_WINDOW_NO_TITLEBAR);
    K_GUI_LABEL_DATA *text = nullptr;
    // The label spans screen x 510 to 610 and y 110 to 130. "select me" is nine bytes, about x 514
    // to 586, so x 530 is on the text.
    add(bare, K_GUI_KIND_LABEL, 10, 10, 100, 20, &text);
    snprintf(text->text, sizeof(text->text), "select me");
    K_GUI_LABEL_DATA *empty = nullptr;
    // This label spans screen y 150 to 170 and has no text, so a press there falls through to the
    // window body.
    add(bare, K_GUI_KIND_LABEL, 10, 50, 100, 20, &empty);
    move(530, 120);
    down(530, 120);
    move(560, 140);
    up(560, 140);
    EXPECT_FLOAT_EQ(win(bare)->x, 500) << "a press in a label's text selects instead of moving the window";
    // The 30 px drag from x 530 to 560 moves the window from x 500 to 530.
    move(530, 160);
    down(530, 160);
    move(560, 180);
    up(560, 180);
    EXPECT_FLOAT_EQ(win(bare)->x, 530) << "a label without text under the press lets the window move";
}

TEST_F(Press, SyntaxViewSelection)
{
    ev::KindStandIn syntax_kind(K_GUI_KIND_SYNTAXVIEW, &ev::syntax_entry);
    K_GUI_SYNTAXVIEW_DATA *a = nullptr;
    // The first view spans screen x 110 to 310 and y 138 to 238.
    const int va = add(w, K_GUI_KIND_SYNTAXVIEW, 10, 10, 200, 100, &a);
    a->text = strdup("one\ntwo\nthree\n");
    a->line_count = 3;
    K_GUI_SYNTAXVIEW_DATA *b = nullptr;
    // The second view spans screen y 278 to 378, below the first.
    const int vb = add(w, K_GUI_KIND_SYNTAXVIEW, 10, 150, 200, 100, &b);
    b->text = strdup("x");
    b->line_count = 1;
    /* Offsets are row * 1000 + column from the text origin (114, 142). */
    move(130, 165);
    // (130, 165) is 16 px right of and 23 px below the origin (114, 142), which is column 2 of row
    // 2, offset 2002.
    down(130, 165);
    EXPECT_EQ(a->sel_start, 2002);
    EXPECT_EQ(ctx->syntax_selection_owner, va);
    // (138, 145) is column 3 of row 0, offset 3.
    move(138, 145);
    EXPECT_EQ(a->sel_end, 3);
    up(138, 145);
    EXPECT_EQ(a->selecting, 0);
    EXPECT_EQ(k_gui_get_focus(ctx), -1);
    // y 300 lies in the second view. Its press takes selection ownership and clears the first
    // view's selection.
    click(130, 300);
    EXPECT_EQ(ctx->syntax_selection_owner, vb);
    EXPECT_EQ(a->sel_start, -1) << "the other view lost its selection";
}

// Fixture with a 2-column, 10-row grid at client (10, 10), 300 by 200, spanning screen x 110 to
// 410 and y 138 to 338. Column 0 runs from x 110 to 210 and column 1 from 210 to 310.
class Grid : public Press {
protected:
    void SetUp() override
    {
        Press::SetUp();
        g = add(w, K_GUI_KIND_DATAGRID, 10, 10, 300, 200, &grid);
        grid->ncols = 2;
        grid->cols = (K_GUI_DATAGRID_COL *)calloc(2, sizeof(K_GUI_DATAGRID_COL));
        grid->cols[0] = {"a", 100, 1};
        grid->cols[1] = {"b", 100, 1};
        grid->nrows = 10;
        // The value -1 marks no resized column, no selected row, no anchor and no sort column, the
        // state before any press.
        grid->resize_col = -1;
        grid->selected = -1;
        grid->sel_anchor = -1;
        grid->sort_col = -1;
        grid->on_select = ev::on_index;
        grid->on_right_click = ev::on_row_click;
    }
    /* Rows of 12 px below a 12 px header at y 138. */
    static int row_y(int row) { return 150 + 12 * row + 5; }
    // Returns the row flags as one '0' or '1' per row, all zeros while the grid keeps no flag
    // array.
    std::string sel()
    {
        std::string s;
        for (size_t i = 0; i < grid->nrows; i++)
            s += grid->row_sel && grid->row_sel[i] ? '1' : '0';
        return s;
    }
    ev::KindStandIn kind{K_GUI_KIND_DATAGRID, &ev::grid_entry};
    int g = -1;
    K_GUI_DATAGRID_DATA *grid = nullptr;
};

TEST_F(Grid, HeaderPressesSortAndBordersResize)
{
    // Three presses on column 0's header cycle its direction through 1, -1 and 1; a press on
    // column 1 starts that column at 1.
    click(150, 142);
    click(150, 142);
    click(150, 142);
    click(250, 142);
    EXPECT_EQ(joined(), "sort 0 1|sort 0 -1|sort 0 1|sort 1 1");
    calls().clear();
    // x 211 is 1 px right of column 0's edge at 210.
    move(211, 142);
    down(211, 142);
    EXPECT_EQ(grid->resize_col, 0) << "within 4 px of the first column's right edge";
    EXPECT_EQ(ctx->captured_widget, g);
    // The release ends the resize without a sort call.
    up(211, 142);
    EXPECT_EQ(joined(), "");
}

TEST_F(Grid, RowPressesSelectWithTheHeldKeys)
{
    const std::string id = std::to_string(g);
    // Row 4, at y 203, is selected and its index is reported.
    click(150, row_y(4));
    EXPECT_EQ(grid->selected, 4);
    EXPECT_EQ(joined(), "index " + id + " 4");
    EXPECT_EQ(grid->row_sel, nullptr) << "a single-select grid keeps no flags";

    grid->multi_select = 1;
    // With multi_select on, a plain press selects row 2 alone and makes it the anchor.
    click(150, row_y(2));
    EXPECT_EQ(sel(), "0010000000");
    {
        ev::HeldKeys shift({ALLEGRO_KEY_LSHIFT});
        // With Shift held, the selection extends from anchor 2 to row 5, covering rows 2 to 5.
        click(150, row_y(5));
        EXPECT_EQ(sel(), "0011110000");
        // Shift to row 0 replaces the range with rows 0 to 2 and keeps anchor 2.
        click(150, row_y(0));
        EXPECT_EQ(sel(), "1110000000") << "a second Shift press extends from the same anchor";
        EXPECT_EQ(grid->sel_anchor, 2);
    }
    {
        ev::HeldKeys ctrl({ALLEGRO_KEY_RCTRL});
        // Ctrl toggles single rows, row 4 on and then row 1 off, and the anchor moves to the last
        // toggled row.
        click(150, row_y(4));
        EXPECT_EQ(sel(), "1110100000");
        click(150, row_y(1));
        EXPECT_EQ(sel(), "1010100000");
        EXPECT_EQ(grid->sel_anchor, 1);
    }

    calls().clear();
    move(150, row_y(2));
    // Button 2 is the right button. Row 2 is already selected, so the flags stay and the
    // right-click callback gets the row and the screen point.
    down(150, row_y(2), 2);
    up(150, row_y(2), 2);
    EXPECT_EQ(sel(), "1010100000") << "a right press inside the selection keeps it";
    EXPECT_EQ(joined(), "right " + id + " 2 150 " + std::to_string(row_y(2)));
    move(150, row_y(3));
    // Row 3 is not selected, so a right press on it makes it the only selection.
    down(150, row_y(3), 2);
    up(150, row_y(3), 2);
    EXPECT_EQ(sel(), "0001000000");
    EXPECT_EQ(grid->selected, 3);
}

TEST_F(Press, RadioListSelectsRowsAndCapturesItsBar)
{
    K_GUI_RADIOLIST_DATA *radio = nullptr;
    // The list spans screen x 110 to 210 and y 138 to 198, showing three 20 px rows of its six
    // items.
    const int r = add(w, K_GUI_KIND_RADIOLIST, 10, 10, 100, 60, &radio);
    fill_items(radio, 6);
    radio->item_height = 20;
    radio->selected_index = -1;
    radio->on_select = ev::on_index;
    // For y 165 the row is (165 - 138) / 20 = 1.35, so 1.
    click(120, 165);
    EXPECT_EQ(radio->selected_index, 1);
    EXPECT_EQ(joined(), "index " + std::to_string(r) + " 1");
    move(205, 195);
    // (205, 195) is at the bottom of the right strip. The press captures the pointer and scrolls
    // to the last page, row 6 - 3 = 3, without changing the choice.
    down(205, 195);
    EXPECT_EQ(ctx->captured_widget, r);
    EXPECT_EQ(radio->scroll_row, 3);
    up(205, 195);
    EXPECT_EQ(radio->selected_index, 1);
}

TEST_F(Press, HexViewPlacesItsCursor)
{
    K_GUI_HEXVIEW_DATA *hex = nullptr;
    add(w, K_GUI_KIND_HEXVIEW, 10, 10, 300, 200, &hex);
    hex->length = 30;
    hex->bytes_per_row = 4;
    hex->cursor = 7;
    hex->low_nibble = 1;
    /* Rows of 10 px from y 142; hex cells of 24 px from x 194 ("00000000  " is 80 px). */
    click(194 + 3 * 24 + 5, 142 + 2 * 10 + 3);
    EXPECT_EQ(hex->cursor, 7u) << "a read-only viewer keeps its cursor";
    hex->editable = 1;
    // Now that the view is editable, the same point gives cursor 2 * 4 + 3 = 11, on the high
    // nibble.
    click(194 + 3 * 24 + 5, 142 + 2 * 10 + 3);
    EXPECT_EQ(hex->cursor, 11u);
    EXPECT_EQ(hex->low_nibble, 0);
    // x 400 is right of the last cell on row 0, so it selects column 3, cursor 3.
    click(400, 142 + 5);
    EXPECT_EQ(hex->cursor, 3u) << "beyond the last cell: the last column";
    // Row 9 at x 120 would be byte 36 or more, past the 30 bytes, so the cursor clamps to 30.
    click(120, 142 + 9 * 10 + 5);
    EXPECT_EQ(hex->cursor, 30u) << "past the data: its end";
}

TEST_F(Press, MarkdownLinkFiresAtTheReleaseOfAClickOnly)
{
    vt::FakeClock clock;
    ev::KindStandIn md_kind(K_GUI_KIND_MARKDOWNVIEW, &ev::md_entry);
    K_GUI_MARKDOWNVIEW_DATA *md = nullptr;
    const int m = add(w, K_GUI_KIND_MARKDOWNVIEW, 10, 10, 200, 100, &md);
    md->text = strdup("[docs](https://l.invalid/)");
    md->fonts.regular = font;
    md->on_link = ev::on_link;
    move(120, 150);
    down(120, 150);
    EXPECT_EQ(joined(), "") << "nothing at the press";
    // The press only records the link as pending; the release of a click that did not drag fires
    // it and clears it.
    ASSERT_NE(md->pending_link, nullptr);
    up(120, 150);
    EXPECT_EQ(joined(), "link " + std::to_string(m) + " https://l.invalid/");
    EXPECT_EQ(md->pending_link, nullptr);

    calls().clear();
    // Advancing the clock by one second keeps the next press from pairing with the last one as a
    // double click.
    clock.advance(1);
    move(120, 150);
    down(120, 150);
    // Moving 60 px right while held selects text, which drops the pending link.
    move(180, 170);
    up(180, 170);
    EXPECT_EQ(joined(), "") << "a drag selected text: no link";
    EXPECT_EQ(md->pending_link, nullptr);
    EXPECT_NE(md->sel_anchor, md->sel_end);
}

TEST_F(Press, CustomWidgetMouseEvents)
{
    // The custom widget spans screen x 110 to 210 and y 138 to 188.
    const int c = custom(w, 10, 10, 100, 50);
    const std::string id = std::to_string(c);
    // Ctrl stays held through the move, press, drag and release, and is let go before the right
    // press.
    key_down(ALLEGRO_KEY_LCTRL);
    move(120, 150);
    down(120, 150);
    move(130, 155);
    up(130, 155);
    key_up(ALLEGRO_KEY_LCTRL);
    down(130, 155, 2);
    up(130, 155, 2);
    send(mouse(ALLEGRO_EVENT_MOUSE_AXES, 131, 156, 0, 0, 0, 0, 0));
    // The calls carry local points: (120, 150) minus (110, 138) is (10, 12), and (130, 155) gives
    // (20, 17).
    EXPECT_EQ(joined(), "custom " + id + " 3 0 10 12 0 2|custom " + id + " 1 1 10 12 0 2|custom " + id +
                            " 4 1 20 17 0 2|custom " + id + " 2 1 20 17 0 2|custom " + id + " 1 2 20 17 0 0")
        << "move, press, drag, release with Ctrl held; a right press; motion without dx and dy says nothing";
}

TEST_F(Press, CallbacksThatCloseAddOrRaiseWindowsMidPass)
{
    ev::KindStandIn slider_kind(K_GUI_KIND_SLIDER, &ev::slider_entry);
    ev::KindStandIn list_kind(K_GUI_KIND_LISTBOX, &ev::listbox_entry);
    const int other = window(500, 100, 200, 200);
    // on_hook runs whatever ev::hook() holds, which is set below.
    const int b = k_gui_add_button(ctx, w, "b", 10, 10, 60, 20, K_GUI_SHAPE_SQUARE, ev::on_hook, NULL);
    K_GUI_SLIDER_DATA *sl = nullptr;
    add(w, K_GUI_KIND_SLIDER, 10, 40, 110, 20, &sl);
    sl->max = 100;
    const int c = custom(w, 10, 70, 100, 20);
    K_GUI_LISTBOX_DATA *list = nullptr;
    // The list spans screen y 228 to 288 and holds three items in single-select mode.
    add(w, K_GUI_KIND_LISTBOX, 10, 100, 100, 60, &list);
    fill_items(list, 3);
    list->select_mode = K_GUI_LISTBOX_SELECT_SINGLE;
    int added = 0;
    // Each run of the hook adds ten small windows, raises other and closes w, so the pass goes on
    // with the window list changed under it.
    ev::hook() = [&](int) {
        for (int i = 0; i < 10; i++, added++)
            window(5.0f * added, 450, 40, 40);
        k_gui_raise_window(ctx, other);
        k_gui_close_window(ctx, w);
    };

    // The click on b runs the hook from the button's click callback.
    click(115, 145);
    EXPECT_EQ(joined(), "hook " + std::to_string(b));
    EXPECT_FALSE(k_gui_window_is_open(ctx, w));

    /* A slider's callback during the drag pass. */
    k_gui_open_window(ctx, w);
    k_gui_raise_window(ctx, w);
    // The drag from x 140 to 170 changes the value, so on_change runs the hook during the motion
    // pass.
    sl->on_change = [](int id, double, void *) { ev::on_hook(id, NULL); };
    move(140, 178);
    down(140, 178);
    move(170, 178);
    up(170, 178);
    EXPECT_FALSE(k_gui_window_is_open(ctx, w));

    /* A custom widget's press callback in the middle of the widget pass. */
    k_gui_open_window(ctx, w);
    k_gui_raise_window(ctx, w);
    // The handler runs the hook on the press and reports every event as taken.
    k_gui_custom_set_mouse(
        ctx, c,
        [](int id, K_GUI_CUSTOM_EVENT *e, void *) {
            if (e->type == K_GUI_CUSTOM_PRESS)
                ev::on_hook(id, NULL);
            return 1;
        },
        NULL);
    EXPECT_EQ(click(120, 205), 1);
    EXPECT_FALSE(k_gui_window_is_open(ctx, w));
    EXPECT_FALSE(has(c, K_GUI_STATE_ACTIVE)) << "the release cleared the pressed mark of the closed window";

    /* A list box's callback inside its press rule. */
    k_gui_open_window(ctx, w);
    k_gui_raise_window(ctx, w);
    list->on_select = [](int id, int, int, void *) { ev::on_hook(id, NULL); };
    // y 235 is row 0 of the list; the hook runs from on_select after the row is marked.
    click(120, 235);
    EXPECT_FALSE(k_gui_window_is_open(ctx, w));
    EXPECT_EQ(list->items[0].selected, 1);
    // The hook ran four times, adding ten windows each time. other was raised after each batch, so
    // it ends last in the list.
    EXPECT_EQ(added, 40);
    EXPECT_EQ(((K_GUI_WINDOW *)ctx->windows->end->ptr)->id, other);
}

} // namespace
