/* The wheel and double clicks: routing to an open list away from the pointer, the first widget under it that
 * scrolls, the window's wheel scrollbar, the window's own scroll and the canvas; each kind's wheel rule; double
 * clicks on the settable clock with their time and distance limits, a slider's default and a markdown word.
 * No X server. */
#include "event_standins.h"

namespace {

using ev::calls;
using ev::joined;

class Wheel : public ev::EventTest {};

TEST_F(Wheel, RoutesToTheListThenTheWindowThenTheCanvas)
{
    ev::KindStandIn list_kind(K_GUI_KIND_LISTBOX, &ev::listbox_entry);
    const int w = window(100, 100, 400, 300, K_GUI_WINDOW_SCROLLABLE);
    K_GUI_LISTBOX_DATA *list = nullptr;
    add(w, K_GUI_KIND_LISTBOX, 10, 10, 100, 100, &list);
    fill_items(list, 20);
    list->scroll_row = 5;
    button(w, 10, 400);

    EXPECT_EQ(wheel(150, 180, 2), 1);
    EXPECT_EQ(list->scroll_row, 3) << "the list, not the window";
    EXPECT_FLOAT_EQ(win(w)->scroll_y, 0);
    EXPECT_EQ(wheel(150, 180, 10), 1);
    EXPECT_EQ(list->scroll_row, 0);
    EXPECT_EQ(wheel(300, 300, -2), 1);
    EXPECT_FLOAT_EQ(win(w)->scroll_y, 40) << "empty space of a scrollable window scrolls it";
    wheel(300, 300, 0, 3);
    wheel(150, 180, 0, 3);
    EXPECT_FLOAT_EQ(win(w)->scroll_y, 40) << "a horizontal turn alone does nothing";
    EXPECT_FLOAT_EQ(list->scroll_x, 0);

    EXPECT_EQ(wheel(50, 50, -1), 0) << "empty canvas without canvas bars";
    window(600, 100, 100, 900);
    EXPECT_EQ(wheel(50, 50, -1), 1);
    EXPECT_FLOAT_EQ(ctx->canvas_scroll_y, 30) << "empty canvas with canvas bars";
}

TEST_F(Wheel, WindowWheelScrollbarAndOpenListsAwayFromThePointer)
{
    const int w = window(100, 100, 400, 300);
    const int sb = k_gui_add_scrollbar(ctx, w, 380, 0, 20, 200, 1, K_GUI_SHAPE_SQUARE, 300, 100, ev::on_value, NULL);
    k_gui_window_set_wheel_scrollbar(ctx, w, sb);
    EXPECT_EQ(wheel(200, 300, -1), 1);
    EXPECT_EQ(joined(), "value " + std::to_string(sb) + " 10");
    k_gui_widget_set_enabled(ctx, sb, 0);
    wheel(200, 300, -1);
    EXPECT_EQ(calls().size(), 1u) << "a disabled wheel scrollbar takes nothing";

    K_GUI_COMBOBOX_DATA *combo = nullptr;
    const int c = add(w, K_GUI_KIND_COMBOBOX, 10, 10, 100, 20, &combo);
    fill_items(combo, 10);
    combo->max_visible = 4;
    combo->selected_index = 2;
    click(120, 145);
    ASSERT_EQ(ctx->open_combobox, c);
    combo->highlight_index = -1;
    EXPECT_EQ(wheel(450, 350, -1), 1);
    EXPECT_EQ(combo->highlight_index, 3) << "from the chosen row";
    EXPECT_EQ(wheel(700, 550, 1), 1) << "also over empty canvas";
    EXPECT_EQ(combo->highlight_index, 2);
    combo->highlight_index = 0;
    EXPECT_EQ(wheel(700, 550, 1), 0) << "a list that cannot move lets the wheel go on";
}

TEST_F(Wheel, KindRules)
{
    ev::KindStandIn syntax_kind(K_GUI_KIND_SYNTAXVIEW, &ev::syntax_entry);
    ev::KindStandIn slider_kind(K_GUI_KIND_SLIDER, &ev::slider_entry);
    const int w = window(0, 0, 800, 600);
    /* The client origin is (0, 28). */

    K_GUI_RADIOLIST_DATA *radio = nullptr;
    add(w, K_GUI_KIND_RADIOLIST, 10, 10, 100, 100, &radio);
    fill_items(radio, 10);
    radio->item_height = 30;
    wheel(50, 50, -20);
    EXPECT_EQ(radio->scroll_row, 7) << "a radio list stops at its last full page";

    K_GUI_HEXVIEW_DATA *hex = nullptr;
    add(w, K_GUI_KIND_HEXVIEW, 120, 10, 100, 58, &hex);
    hex->length = 100;
    wheel(150, 50, -20);
    EXPECT_EQ(hex->scroll_row, 2) << "7 rows of 16 bytes, 5 shown";

    K_GUI_SYNTAXVIEW_DATA *view = nullptr;
    const int sv = add(w, K_GUI_KIND_SYNTAXVIEW, 230, 10, 200, 100, &view);
    view->line_count = 50;
    view->content_width = 500;
    wheel(300, 50, -3, 2);
    EXPECT_EQ(view->scroll_line, 3);
    EXPECT_FLOAT_EQ(view->scroll_x, 40) << "a turn with both axes also scrolls sideways";
    wgt(sv)->hscroll = {230, 126, 188, 12, 0};
    wheel(300, 130, -1);
    EXPECT_FLOAT_EQ(view->scroll_x, 60) << "over the horizontal bar the wheel scrolls sideways";
    EXPECT_EQ(view->scroll_line, 3);

    K_GUI_TEXTAREA_DATA *area = nullptr;
    add(w, K_GUI_KIND_TEXTAREA, 10, 150, 100, 100, &area);
    area->scroll_y = 100;
    wheel(50, 200, 1);
    EXPECT_EQ(area->scroll_y, 100) << "a single-line area takes no wheel";
    area->multiline = 1;
    wheel(50, 200, 1);
    EXPECT_EQ(area->scroll_y, 80);
    EXPECT_EQ(area->user_scrolled, 1);

    K_GUI_SLIDER_DATA *sl = nullptr;
    const int s = add(w, K_GUI_KIND_SLIDER, 120, 150, 100, 20, &sl);
    sl->max = 100;
    sl->on_change = ev::on_value;
    calls().clear();
    wheel(150, 185, 2);
    wheel(150, 185, -20);
    EXPECT_EQ(joined(), "value " + std::to_string(s) + " 10|value " + std::to_string(s) + " 0");

    K_GUI_MARKDOWNVIEW_DATA *md = nullptr;
    add(w, K_GUI_KIND_MARKDOWNVIEW, 230, 150, 100, 108, &md);
    md->content_height = 150;
    wheel(250, 200, -10);
    EXPECT_FLOAT_EQ(md->scroll_y, 50);

    K_GUI_LABEL_DATA *label = nullptr;
    add(w, K_GUI_KIND_LABEL, 340, 150, 100, 50, &label);
    wheel(350, 200, -1);
    EXPECT_FLOAT_EQ(label->scroll_y, 0) << "only a justified label scrolls";
    label->align = K_GUI_ALIGN_JUSTIFY;
    wheel(350, 200, -1);
    EXPECT_FLOAT_EQ(label->scroll_y, 20);

    K_GUI_COMBOBOX_DATA *combo = nullptr;
    add(w, K_GUI_KIND_COMBOBOX, 450, 150, 100, 20, &combo);
    fill_items(combo, 20);
    wheel(460, 185, -1);
    EXPECT_EQ(combo->scroll_row, 0) << "a closed combo box takes no wheel";
    combo->is_open = 1;
    wheel(460, 185, -30);
    EXPECT_EQ(combo->scroll_row, 12) << "a maximum of 0 rows counts as 8";

    const int cold = custom(w, 560, 150, 50, 50);
    const int hot = custom(w, 560, 150, 50, 50, 1);
    calls().clear();
    EXPECT_EQ(wheel(570, 190, -2), 1);
    EXPECT_EQ(joined(), "custom " + std::to_string(hot) + " 3 0 10 12 0 0|custom " + std::to_string(cold) +
                            " 5 0 10 12 -2 0|custom " + std::to_string(hot) + " 5 0 10 12 -2 0")
        << "the motion to the front one, the wheel to both in list order until one takes it";
}

TEST_F(Wheel, DataGridScrollsSidewaysWithShift)
{
    const int w = window(0, 0, 800, 600);
    K_GUI_DATAGRID_DATA *grid = nullptr;
    add(w, K_GUI_KIND_DATAGRID, 10, 10, 200, 60, &grid);
    grid->nrows = 20;
    wheel(50, 60, -3);
    EXPECT_EQ(grid->first_row, 3);
    {
        ev::HeldKeys shift({ALLEGRO_KEY_RSHIFT});
        wheel(50, 60, -2);
    }
    EXPECT_FLOAT_EQ(grid->scroll_x, 48) << "two row heights of 12 px per step";
    EXPECT_EQ(grid->first_row, 3);
    wheel(50, 60, 10);
    EXPECT_EQ(grid->first_row, 0);
}

TEST_F(Wheel, DoubleClicksWithinTimeAndDistance)
{
    vt::FakeClock clock;
    const int w = window(100, 100, 400, 300);
    const int b = button(w, 10, 10);
    const int other = button(w, 100, 10);
    /* From 0.5 s the gaps below are exact in binary: 0.9 - 0.5 is the double nearest 0.4. */
    auto pair = [&](double gap, int dx, int dy) {
        ctx->last_click_widget = -1;
        clock.set(0.5);
        click(120, 145);
        clock.set(0.5 + gap);
        move(120 + dx, 145 + dy);
        down(120 + dx, 145 + dy);
        const int result = k_gui_double_clicked_widget(ctx);
        up(120 + dx, 145 + dy);
        return result;
    };
    EXPECT_EQ(pair(0.4, 0, 0), b);
    EXPECT_EQ(pair(0.41, 0, 0), -1);
    EXPECT_EQ(pair(0.2, 4, 0), b);
    EXPECT_EQ(pair(0.2, 3, 4), -1) << "5 px apart";

    /* A third press starts a new pair. */
    click(120, 145);
    click(120, 145);
    move(120, 145);
    down(120, 145);
    EXPECT_EQ(k_gui_double_clicked_widget(ctx), -1);
    up(120, 145);
    click(120, 145);
    EXPECT_EQ(ctx->last_click_widget, -1) << "the fourth completed the second pair";

    /* A press on empty canvas in between, or another widget, breaks the pair. */
    click(120, 145);
    click(30, 30);
    move(120, 145);
    down(120, 145);
    EXPECT_EQ(k_gui_double_clicked_widget(ctx), -1);
    up(120, 145);
    click(210, 145);
    EXPECT_EQ(ctx->last_click_widget, other);

    k_gui_set_double_click_radius(ctx, -3);
    EXPECT_EQ(pair(0.1, 1, 0), -1) << "radius 0: the same pixel only";
    EXPECT_EQ(pair(0.1, 0, 0), b);
    k_gui_set_double_click_time(ctx, 0);
    EXPECT_EQ(pair(0.0, 0, 0), -1) << "time 0 switches double clicks off";
}

TEST_F(Wheel, DoubleClickResetsASliderAndSelectsAMarkdownWord)
{
    vt::FakeClock clock(100);
    ev::KindStandIn slider_kind(K_GUI_KIND_SLIDER, &ev::slider_entry);
    ev::KindStandIn md_kind(K_GUI_KIND_MARKDOWNVIEW, &ev::md_entry);
    const int w = window(100, 100, 400, 300);
    K_GUI_SLIDER_DATA *sl = nullptr;
    const int s = add(w, K_GUI_KIND_SLIDER, 10, 10, 110, 20, &sl);
    sl->max = 100;
    sl->has_default = 1;
    sl->default_value = 50;
    sl->on_change = ev::on_value;
    /* The track runs from x 115 to 215; the default lies at 165. */
    click(165, 145);
    move(165, 145);
    down(165, 145);
    EXPECT_EQ(joined(), "value " + std::to_string(s) + " 50|value " + std::to_string(s) + " 50")
        << "the press set the default already; the double click still calls back";
    EXPECT_FALSE(has(s, K_GUI_STATE_ACTIVE));
    move(190, 145);
    EXPECT_DOUBLE_EQ(sl->value, 50) << "the rest of the press does not drag";
    up(190, 145);

    K_GUI_MARKDOWNVIEW_DATA *md = nullptr;
    const int m = add(w, K_GUI_KIND_MARKDOWNVIEW, 10, 50, 200, 100, &md);
    md->fonts.regular = font;
    clock.advance(10);
    calls().clear();
    click(120, 190);
    /* The second press finds a link under the pointer; the double click drops it. */
    md->on_link = ev::on_link;
    move(120, 190);
    down(120, 190);
    EXPECT_EQ(joined(), "md word " + std::to_string(m) + " 101");
    EXPECT_EQ(md->pending_link, nullptr) << "no link follows a double click";
    up(120, 190);
    EXPECT_EQ(calls().size(), 1u);
}

} // namespace
