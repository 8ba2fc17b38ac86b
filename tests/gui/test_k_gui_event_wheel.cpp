/* The wheel and double clicks: routing to an open list away from the pointer, the first widget under it that
 * moves, the window's wheel scrollbar, the window's own scroll and the canvas, each passing the wheel on when it
 * cannot move that way; each kind's wheel rule; double
 * clicks on the settable clock with their time and distance limits, a slider's default and a markdown word.
 * No X server. */
#include "event_standins.h"

namespace {

using ev::calls;
using ev::joined;

/* n short lines, each ending in a line feed. */
std::string lines_of(int n)
{
    std::string text;
    for (int i = 0; i < n; i++)
        text += "line " + std::to_string(i) + "\n";
    return text;
}

// Each test here builds its own window on the base fixture.
class Wheel : public ev::EventTest {};

TEST_F(Wheel, RoutesToTheListThenTheWindowThenTheCanvas)
{
    ev::KindStandIn list_kind(K_GUI_KIND_LISTBOX, &ev::listbox_entry);
    // The client origin is (100, 128), so the list spans screen x 110 to 210 and y 138 to 238.
    const int w = window(100, 100, 400, 300, K_GUI_WINDOW_SCROLLABLE);
    K_GUI_LISTBOX_DATA *list = nullptr;
    add(w, K_GUI_KIND_LISTBOX, 10, 10, 100, 100, &list);
    fill_items(list, 20);
    list->scroll_row = 5;
    // A button at client y 400, below the 300 px window, gives the window content to scroll.
    button(w, 10, 400);

    // Two notches up over the list move it from row 5 to row 3.
    EXPECT_EQ(wheel(150, 180, 2), 1);
    EXPECT_EQ(list->scroll_row, 3) << "the list, not the window";
    EXPECT_FLOAT_EQ(win(w)->scroll_y, 0);
    // Ten notches up stop at row 0; the wheel still counts as taken because the list moved.
    EXPECT_EQ(wheel(150, 180, 10), 1);
    EXPECT_EQ(list->scroll_row, 0);
    // Two notches down over empty window space give scroll_y 40, which is 20 px a notch.
    EXPECT_EQ(wheel(300, 300, -2), 1);
    EXPECT_FLOAT_EQ(win(w)->scroll_y, 40) << "empty space of a scrollable window scrolls it";
    wheel(300, 300, 0, 3);
    wheel(150, 180, 0, 3);
    EXPECT_FLOAT_EQ(win(w)->scroll_y, 40) << "a horizontal turn alone does nothing";
    EXPECT_FLOAT_EQ(list->scroll_x, 0);

    // (50, 50) is left of the window, on the canvas.
    EXPECT_EQ(wheel(50, 50, -1), 0) << "empty canvas without canvas bars";
    // A 900 px tall window gives the canvas room to scroll, and one notch down moves it 30.
    window(600, 100, 100, 900);
    EXPECT_EQ(wheel(50, 50, -1), 1);
    EXPECT_FLOAT_EQ(ctx->canvas_scroll_y, 30) << "empty canvas with canvas bars";
}

TEST_F(Wheel, WindowWheelScrollbarAndOpenListsAwayFromThePointer)
{
    const int w = window(100, 100, 400, 300);
    // The bar stands at the window's right edge; content 300 and view 100 give positions 0 to 200.
    const int sb = k_gui_add_scrollbar(ctx, w, 380, 0, 20, 200, 1, K_GUI_SHAPE_SQUARE, 300, 100, ev::on_value, NULL);
    k_gui_window_set_wheel_scrollbar(ctx, w, sb);
    // (200, 300) is in the window but not on the bar. As the window's wheel scrollbar, the bar
    // still takes the wheel there, moving 10 a notch.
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
    // The click opens the combo box list.
    click(120, 145);
    ASSERT_EQ(ctx->open_combobox, c);
    // With no highlighted row, the wheel starts from the chosen row, 2.
    combo->highlight_index = -1;
    // (450, 350) is away from the list, yet an open list takes the wheel wherever the pointer is.
    EXPECT_EQ(wheel(450, 350, -1), 1);
    EXPECT_EQ(combo->highlight_index, 3) << "from the chosen row";
    EXPECT_EQ(wheel(700, 550, 1), 1) << "also over empty canvas";
    EXPECT_EQ(combo->highlight_index, 2);
    // At row 0 a notch up cannot move, so 0 is returned for the next handler.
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
    // The list spans screen y 38 to 138. 100 / 30 gives three full rows, so the last full page
    // starts at row 10 - 3 = 7.
    add(w, K_GUI_KIND_RADIOLIST, 10, 10, 100, 100, &radio);
    fill_items(radio, 10);
    radio->item_height = 30;
    wheel(50, 50, -20);
    EXPECT_EQ(radio->scroll_row, 7) << "a radio list stops at its last full page";

    K_GUI_HEXVIEW_DATA *hex = nullptr;
    // 100 bytes in rows of 16 make 7 rows, the last one partial. 58 px shows 5 rows, so the
    // deepest scroll is 7 - 5 = 2.
    add(w, K_GUI_KIND_HEXVIEW, 120, 10, 100, 58, &hex);
    hex->length = 100;
    wheel(150, 50, -20);
    EXPECT_EQ(hex->scroll_row, 2) << "7 rows of 16 bytes, 5 shown";

    K_GUI_SYNTAXVIEW_DATA *view = nullptr;
    const int sv = add(w, K_GUI_KIND_SYNTAXVIEW, 230, 10, 200, 100, &view);
    view->line_count = 50;
    view->content_width = 500;
    // Three notches down and two sideways give three lines and 40 px, which is 20 px a sideways
    // notch.
    wheel(300, 50, -3, 2);
    EXPECT_EQ(view->scroll_line, 3);
    EXPECT_FLOAT_EQ(view->scroll_x, 40) << "a turn with both axes also scrolls sideways";
    // The first four fields place the horizontal bar at screen x 230 and y 126, 188 by 12, so
    // (300, 130) is on it.
    wgt(sv)->hscroll = {230, 126, 188, 12, 0};
    // One notch down over the bar adds 20 px sideways and leaves the line alone.
    wheel(300, 130, -1);
    EXPECT_FLOAT_EQ(view->scroll_x, 60) << "over the horizontal bar the wheel scrolls sideways";
    EXPECT_EQ(view->scroll_line, 3);

    // The area spans screen y 178 to 278 and starts as a single-line area.
    const int ta = k_gui_add_textarea(ctx, w, 10, 150, 100, 100, 0, 0, NULL, NULL);
    k_gui_textarea_set_text(ctx, ta, lines_of(40).c_str());
    K_GUI_TEXTAREA_DATA *area = data<K_GUI_TEXTAREA_DATA>(ta);
    area->scroll_y = 100;
    wheel(50, 200, 1);
    EXPECT_EQ(area->scroll_y, 100) << "a single-line area takes no wheel";
    area->multiline = 1;
    // Once the area is multiline, one notch up takes 20 px off 100 and marks the scroll as the
    // user's.
    wheel(50, 200, 1);
    EXPECT_EQ(area->scroll_y, 80);
    EXPECT_EQ(area->user_scrolled, 1);

    K_GUI_SLIDER_DATA *sl = nullptr;
    const int s = add(w, K_GUI_KIND_SLIDER, 120, 150, 100, 20, &sl);
    sl->max = 100;
    sl->on_change = ev::on_value;
    calls().clear();
    // The slider spans screen y 178 to 198. Two notches up raise the value from 0 to 10, and
    // twenty down clamp it at 0; each change calls back.
    wheel(150, 185, 2);
    wheel(150, 185, -20);
    EXPECT_EQ(joined(), "value " + std::to_string(s) + " 10|value " + std::to_string(s) + " 0");

    K_GUI_MARKDOWNVIEW_DATA *md = nullptr;
    add(w, K_GUI_KIND_MARKDOWNVIEW, 230, 150, 100, 108, &md);
    md->content_height = 150;
    // Ten notches down stop at 50 for content 150 in a 108 px view.
    wheel(250, 200, -10);
    EXPECT_FLOAT_EQ(md->scroll_y, 50);

    // Twenty lines of text in a 50 px left-aligned label.
    const int lb = k_gui_add_label(ctx, w, lines_of(20).c_str(), 340, 150, 100, 50, K_GUI_ALIGN_LEFT);
    K_GUI_LABEL_DATA *label = data<K_GUI_LABEL_DATA>(lb);
    wheel(350, 200, -1);
    EXPECT_FLOAT_EQ(label->scroll_y, 0) << "only a justified label scrolls";
    label->align = K_GUI_ALIGN_JUSTIFY;
    // Once justified, the label moves 20 px for one notch down.
    wheel(350, 200, -1);
    EXPECT_FLOAT_EQ(label->scroll_y, 20);

    K_GUI_COMBOBOX_DATA *combo = nullptr;
    add(w, K_GUI_KIND_COMBOBOX, 450, 150, 100, 20, &combo);
    fill_items(combo, 20);
    // While is_open is 0, the combo box ignores the wheel.
    wheel(460, 185, -1);
    EXPECT_EQ(combo->scroll_row, 0) << "a closed combo box takes no wheel";
    combo->is_open = 1;
    // 20 items with the default of 8 visible rows leave row 12 as the deepest scroll.
    wheel(460, 185, -30);
    EXPECT_EQ(combo->scroll_row, 12) << "a maximum of 0 rows counts as 8";

    // Two custom widgets on the same spot; the second, added later with the extra flag, is in
    // front.
    const int cold = custom(w, 560, 150, 50, 50);
    const int hot = custom(w, 560, 150, 50, 50, 1);
    calls().clear();
    // (570, 190) is local (10, 12) for both widgets, and each wheel record carries dz -2.
    EXPECT_EQ(wheel(570, 190, -2), 1);
    EXPECT_EQ(joined(), "custom " + std::to_string(hot) + " 3 0 10 12 0 0|custom " + std::to_string(cold) +
                            " 5 0 10 12 -2 0|custom " + std::to_string(hot) + " 5 0 10 12 -2 0")
        << "the motion to the front one, the wheel to both in list order until one takes it";
}

TEST_F(Wheel, DataGridScrollsSidewaysWithShift)
{
    const int w = window(0, 0, 800, 600);
    // The grid spans screen x 10 to 210 and y 38 to 98, and its four 150 px columns are wider than
    // the view.
    const int g = k_gui_add_datagrid(ctx, w, 10, 10, 200, 60, NULL, NULL);
    for (int c = 0; c < 4; c++)
        k_gui_datagrid_add_column(ctx, g, "column", 150);
    for (int r = 0; r < 20; r++) {
        const char *texts[] = {"a", "b", "c", "d"};
        k_gui_datagrid_add_row(ctx, g, texts);
    }
    K_GUI_DATAGRID_DATA *grid = data<K_GUI_DATAGRID_DATA>(g);
    // Three notches down move the first row to 3.
    wheel(50, 60, -3);
    EXPECT_EQ(grid->first_row, 3);
    {
        // Holding either Shift turns the wheel sideways, for this block only.
        ev::HeldKeys shift({ALLEGRO_KEY_RSHIFT});
        wheel(50, 60, -2);
    }
    EXPECT_FLOAT_EQ(grid->scroll_x, 48) << "two row heights of 12 px per step";
    EXPECT_EQ(grid->first_row, 3);
    // Ten notches up clamp the first row to 0.
    wheel(50, 60, 10);
    EXPECT_EQ(grid->first_row, 0);
}

/* Where a widget stands before the wheel turns: the wheel turns towards its start in AtStart and towards its end
 * in every other state. At its end a widget is put past it, where its drawing shows the end. */
enum class Stands { Empty, Fits, AtStart, AtEnd, Movable };

// Returns the name of a Stands value for the case trace, indexed in the enum's order.
const char *stands_name(Stands s)
{
    static const char *const names[] = {"empty", "content that fits", "at its start", "at its end", "movable"};
    return names[(int)s];
}

/* A kind that scrolls: made at (x, y) of the window standing as asked, and where it then stands. */
struct ScrollingKind {
    const char *name;
    // make builds the widget in the window and returns its id; where reads the one scroll value
    // that the wheel changes.
    std::function<int(ev::EventTest &t, K_GUI_CTX *ctx, int win, Stands s)> make;
    std::function<double(K_GUI_CTX *ctx, int id)> where;
};

// Every kind is made at this spot, client (10, 10) and 200 by 100, and the wheel turns over its
// centre.
constexpr float SPOT_X = 10, SPOT_Y = 10, SPOT_W = 200, SPOT_H = 100;
// Enough items or lines to overflow the spot, and also the scroll used to put a widget past its
// end.
constexpr int MANY = 60;

/* Items of a list standing as asked: none, two that fit, or many. */
int items_for(Stands s)
{
    // Empty gives 0 items, Fits gives 2, and every other state gives 60.
    return s == Stands::Empty ? 0 : s == Stands::Fits ? 2 : MANY;
}

// Casts the widget's data to the kind's record; the caller picks DATA to match the kind.
template <class DATA> DATA *record(K_GUI_CTX *ctx, int id)
{
    return (DATA *)k_gui_get_widget(ctx, id)->data;
}

const std::vector<ScrollingKind> &scrolling_kinds()
{
    // The table is built once, on first use, and shared by later calls.
    static const std::vector<ScrollingKind> kinds = {
        {"list box",
         [](ev::EventTest &, K_GUI_CTX *ctx, int win, Stands s) {
             const int id = k_gui_add_listbox(ctx, win, SPOT_X, SPOT_Y, SPOT_W, SPOT_H, 0, NULL, NULL);
             const int n = items_for(s);
             for (int i = 0; i < n; i++)
                 k_gui_listbox_add_item(ctx, id, ("item " + std::to_string(i)).c_str());
             // AtEnd asks for row 60, past the last full page; the other states start at row 0.
             k_gui_listbox_set_scroll(ctx, id, s == Stands::AtEnd ? MANY : 0);
             return id;
         },
         [](K_GUI_CTX *ctx, int id) { return (double)k_gui_listbox_get_scroll(ctx, id); }},
        {"tree",
         [](ev::EventTest &, K_GUI_CTX *ctx, int win, Stands s) {
             K_GUI_TREE *tree = k_gui_tree_create(ctx, win, SPOT_X, SPOT_Y, SPOT_W, SPOT_H, NULL, NULL);
             const int n = items_for(s);
             for (int i = 0; i < n; i++)
                 k_gui_tree_add(tree, ("node " + std::to_string(i)).c_str(), -1, NULL);
             // The scroll is set on the tree's list box, the widget the test wheels over.
             k_gui_listbox_set_scroll(ctx, tree->listbox_id, s == Stands::AtEnd ? MANY : 0);
             const int id = tree->listbox_id;
             /* the list box stays in the window; the tree record is not needed past this point */
             k_gui_tree_destroy(&tree);
             return id;
         },
         [](K_GUI_CTX *ctx, int id) { return (double)k_gui_listbox_get_scroll(ctx, id); }},
        {"text area",
         [](ev::EventTest &, K_GUI_CTX *ctx, int win, Stands s) {
             const int id = k_gui_add_textarea(ctx, win, SPOT_X, SPOT_Y, SPOT_W, SPOT_H, 1, 0, NULL, NULL);
             k_gui_textarea_set_text(ctx, id, s == Stands::Empty ? "" : s == Stands::Fits ? "a\nb" : lines_of(MANY).c_str());
             // 1000000 is past the end of any of these texts.
             record<K_GUI_TEXTAREA_DATA>(ctx, id)->scroll_y = s == Stands::AtEnd ? 1000000 : 0;
             return id;
         },
         [](K_GUI_CTX *ctx, int id) { return (double)record<K_GUI_TEXTAREA_DATA>(ctx, id)->scroll_y; }},
        {"syntax view",
         [](ev::EventTest &, K_GUI_CTX *ctx, int win, Stands s) {
             const int id = k_gui_add_syntaxview(ctx, win, SPOT_X, SPOT_Y, SPOT_W, SPOT_H, K_GUI_SYNTAX_PLAIN);
             K_GUI_SYNTAXVIEW_DATA *view = record<K_GUI_SYNTAXVIEW_DATA>(ctx, id);
             view->line_count = items_for(s);
             view->scroll_line = s == Stands::AtEnd ? MANY : 0;
             return id;
         },
         [](K_GUI_CTX *ctx, int id) { return (double)record<K_GUI_SYNTAXVIEW_DATA>(ctx, id)->scroll_line; }},
        {"hex view",
         [](ev::EventTest &, K_GUI_CTX *ctx, int win, Stands s) {
             const int id = k_gui_add_hexview(ctx, win, SPOT_X, SPOT_Y, SPOT_W, SPOT_H);
             // Fits gives one 16-byte row, Empty gives none, and the other states give 60 rows.
             const std::vector<unsigned char> bytes(s == Stands::Fits ? 16 : 16 * (size_t)items_for(s), 'x');
             k_gui_hexview_set_data(ctx, id, bytes.data(), bytes.size());
             record<K_GUI_HEXVIEW_DATA>(ctx, id)->scroll_row = s == Stands::AtEnd ? MANY : 0;
             return id;
         },
         [](K_GUI_CTX *ctx, int id) { return (double)record<K_GUI_HEXVIEW_DATA>(ctx, id)->scroll_row; }},
        {"data grid",
         [](ev::EventTest &, K_GUI_CTX *ctx, int win, Stands s) {
             const int id = k_gui_add_datagrid(ctx, win, SPOT_X, SPOT_Y, SPOT_W, SPOT_H, NULL, NULL);
             k_gui_datagrid_add_column(ctx, id, "name", 100);
             const int n = items_for(s);
             for (int i = 0; i < n; i++) {
                 const std::string cell = "row " + std::to_string(i);
                 const char *texts[] = {cell.c_str()};
                 k_gui_datagrid_add_row(ctx, id, texts);
             }
             record<K_GUI_DATAGRID_DATA>(ctx, id)->first_row = s == Stands::AtEnd ? MANY : 0;
             return id;
         },
         [](K_GUI_CTX *ctx, int id) { return (double)record<K_GUI_DATAGRID_DATA>(ctx, id)->first_row; }},
        {"radio list",
         [](ev::EventTest &, K_GUI_CTX *ctx, int win, Stands s) {
             const int id = k_gui_add_radiolist(ctx, win, SPOT_X, SPOT_Y, SPOT_W, SPOT_H, NULL, NULL);
             const int n = items_for(s);
             for (int i = 0; i < n; i++)
                 k_gui_radiolist_add_item(ctx, id, ("choice " + std::to_string(i)).c_str());
             record<K_GUI_RADIOLIST_DATA>(ctx, id)->scroll_row = s == Stands::AtEnd ? MANY : 0;
             return id;
         },
         [](K_GUI_CTX *ctx, int id) { return (double)record<K_GUI_RADIOLIST_DATA>(ctx, id)->scroll_row; }},
        {"markdown view",
         [](ev::EventTest &, K_GUI_CTX *ctx, int win, Stands s) {
             const int id = k_gui_add_markdownview(ctx, win, SPOT_X, SPOT_Y, SPOT_W, SPOT_H, NULL);
             /* the height its layout found for the text */
             K_GUI_MARKDOWNVIEW_DATA *md = record<K_GUI_MARKDOWNVIEW_DATA>(ctx, id);
             // The content is 0, half the spot, or ten spots tall.
             md->content_height = s == Stands::Empty ? 0 : s == Stands::Fits ? SPOT_H / 2 : SPOT_H * 10;
             md->scroll_y = s == Stands::AtEnd ? SPOT_H * 10 : 0;
             return id;
         },
         [](K_GUI_CTX *ctx, int id) { return (double)record<K_GUI_MARKDOWNVIEW_DATA>(ctx, id)->scroll_y; }},
        {"justified label",
         [](ev::EventTest &, K_GUI_CTX *ctx, int win, Stands s) {
             std::string words;
             // The label holds 0, 2 or 240 words.
             for (int i = 0; i < (s == Stands::Empty ? 0 : s == Stands::Fits ? 2 : 40 * MANY / 10); i++)
                 words += "word" + std::to_string(i) + " ";
             const int id =
                 k_gui_add_label(ctx, win, words.c_str(), SPOT_X, SPOT_Y, SPOT_W, SPOT_H, K_GUI_ALIGN_JUSTIFY);
             record<K_GUI_LABEL_DATA>(ctx, id)->scroll_y = s == Stands::AtEnd ? 1e6f : 0;
             return id;
         },
         [](K_GUI_CTX *ctx, int id) { return (double)record<K_GUI_LABEL_DATA>(ctx, id)->scroll_y; }},
        {"slider",
         [](ev::EventTest &, K_GUI_CTX *ctx, int win, Stands s) {
             /* an empty range, a range of one step, and the wheel's end of a long range */
             const double max = s == Stands::Empty ? 0 : s == Stands::Fits ? 1 : 100;
             // Wheel up raises a slider, so AtStart places the value at max. Movable starts at the
             // middle, and the other states start at 0.
             const double value = s == Stands::AtStart ? max : s == Stands::Movable ? max / 2 : 0;
             return k_gui_add_slider(ctx, win, SPOT_X, SPOT_Y, SPOT_W, SPOT_H, 0, max, value, 0, NULL, NULL);
         },
         [](K_GUI_CTX *ctx, int id) { return record<K_GUI_SLIDER_DATA>(ctx, id)->value; }},
        {"scroll bar",
         [](ev::EventTest &, K_GUI_CTX *ctx, int win, Stands s) {
             // Content of 0, the view's height, or ten views. AtEnd places the position at content
             // minus view, which is 900.
             const double content = s == Stands::Empty ? 0 : s == Stands::Fits ? SPOT_H : SPOT_H * 10;
             const int id = k_gui_add_scrollbar(ctx, win, SPOT_X, SPOT_Y, SPOT_W, SPOT_H, 1, K_GUI_SHAPE_SQUARE,
                                                content, SPOT_H, NULL, NULL);
             if (s == Stands::AtEnd)
                 k_gui_scrollbar_set_position(ctx, id, content - SPOT_H);
             return id;
         },
         [](K_GUI_CTX *ctx, int id) { return record<K_GUI_SCROLLBAR_DATA>(ctx, id)->position; }},
    };
    return kinds;
}

/* Each kind that scrolls, inside a scrollable window over a canvas that can scroll too: only a widget that can
 * still move in the wheel's direction keeps the wheel; one that is empty, whose content fits or that already
 * stands at that end passes it to the window. */
TEST_F(Wheel, AWidgetThatCannotMoveThatWayPassesTheWheelToItsWindow)
{
    constexpr float WIN_SCROLL = 40;
    for (const ScrollingKind &kind : scrolling_kinds())
        for (Stands s : {Stands::Empty, Stands::Fits, Stands::AtStart, Stands::AtEnd, Stands::Movable}) {
            SCOPED_TRACE(std::string(kind.name) + ", " + stands_name(s));
            // A new context for each case keeps the widgets and scroll of one case out of the
            // next.
            k_gui_destroy_ctx(&ctx);
            ctx = k_gui_new_ctx(font);
            ctx->display_w = 800;
            ctx->display_h = 600;
            // display_size_set marks the 800 by 600 size as given, against which the 900 px window
            // below overflows.
            ctx->display_size_set = 1;
            const int w = window(100, 50, 400, 300, K_GUI_WINDOW_SCROLLABLE);
            // A button at client y 900 gives the window room to scroll both ways from 40.
            button(w, 10, 900);
            window(600, 100, 100, 900); /* the canvas reaches past the view */
            const int id = kind.make(*this, ctx, w, s);
            win(w)->scroll_y = WIN_SCROLL;
            const double before = kind.where(ctx, id);
            const float canvas_before = ctx->canvas_scroll_y;
            // The wheel turns up for AtStart and down for every other state.
            const int dz = s == Stands::AtStart ? 1 : -1;
            EXPECT_EQ(wheel((int)(ox(w) + SPOT_X + SPOT_W / 2), (int)(oy(w) + SPOT_Y + SPOT_H / 2), dz), 1);
            if (s == Stands::Movable) {
                EXPECT_NE(kind.where(ctx, id), before) << "the widget moves";
                EXPECT_FLOAT_EQ(win(w)->scroll_y, WIN_SCROLL) << "and keeps the wheel from its window";
            } else {
                EXPECT_EQ(kind.where(ctx, id), before) << "the widget stays";
                // The window takes one step the wheel's way: down adds scroll_step and up takes it
                // off.
                EXPECT_FLOAT_EQ(win(w)->scroll_y, WIN_SCROLL - dz * ctx->style.scroll_step) << "the window moves";
            }
            EXPECT_FLOAT_EQ(ctx->canvas_scroll_y, canvas_before) << "the canvas stays";
        }
}

/* Tables and section lists are made of parts that do not scroll (one-line cells, check boxes, headers) or of
 * kinds above: over them the window scrolls. */
TEST_F(Wheel, OverAKeyValueTableOrASectionListTheWindowScrolls)
{
    const int w = window(100, 50, 400, 300, K_GUI_WINDOW_SCROLLABLE);
    button(w, 10, 900);
    K_GUI_KVTABLE *table = k_gui_kvtable_create(ctx, w, 28, 4, NULL, NULL);
    ASSERT_NE(table, nullptr);
    for (int i = 0; i < 3; i++)
        k_gui_kvtable_add_row(table, "key", "value", "", 1);
    K_GUI_SECTIONLIST *sections = k_gui_sectionlist_create(ctx, w, 220, 10, 160, 20, 4, NULL, NULL);
    ASSERT_NE(sections, nullptr);
    const int section = k_gui_sectionlist_add_section(sections, "Log", 10, 0);
    // An empty list, which cannot scroll, placed in the section.
    const int log = k_gui_add_listbox(ctx, w, 220, 34, 160, 100, 0, NULL, NULL);
    k_gui_sectionlist_add_widget(sections, section, log);
    k_gui_sectionlist_relayout(sections);
    // The wheel is tried over a key cell, a value cell and the section's list.
    const int targets[] = {table->rows[0].key_id, table->rows[2].value_id, log};
    for (const int id : targets) {
        SCOPED_TRACE(id);
        float x = 0, y = 0, ww = 0, hh = 0;
        ASSERT_TRUE(k_gui_widget_screen_rect(ctx, id, &x, &y, &ww, &hh));
        const float before = win(w)->scroll_y;
        // One notch down over each target adds one scroll step to the window.
        EXPECT_EQ(wheel((int)(x + ww / 2), (int)(y + hh / 2), -1), 1);
        EXPECT_FLOAT_EQ(win(w)->scroll_y, before + ctx->style.scroll_step);
    }
    k_gui_kvtable_destroy(&table);
    k_gui_sectionlist_destroy(&sections);
}

/* A window that cannot move that way passes the wheel on to the canvas, from a widget that cannot move either. */
TEST_F(Wheel, AWindowAtItsEndPassesTheWheelToTheCanvas)
{
    const int w = window(100, 50, 400, 300, K_GUI_WINDOW_SCROLLABLE);
    button(w, 10, 900);
    window(600, 100, 100, 900);
    const int list = k_gui_add_listbox(ctx, w, SPOT_X, SPOT_Y, SPOT_W, SPOT_H, 0, NULL, NULL);
    // A window without the scrollable flag, with its own empty list.
    const int fixed = k_gui_add_window(ctx, "fixed", 100, 400, 300, 150);
    const int fixed_list = k_gui_add_listbox(ctx, fixed, SPOT_X, SPOT_Y, SPOT_W, SPOT_H, 0, NULL, NULL);
    struct Case {
        const char *where;
        int window;
        int list;
        int dz;
        float window_scroll;
    } cases[] = {
        {"a scrollable window at its top, wheel up", w, list, 1, 0},
        {"a scrollable window at its end, wheel down", w, list, -1, 100000},
        {"a window that does not scroll", fixed, fixed_list, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        win(c.window)->scroll_y = c.window_scroll;
        // window_before is read after _window_fit_scroll, so the check compares against the
        // position that call leaves, not the raw 100000.
        _window_fit_scroll(ctx, win(c.window));
        const float window_before = win(c.window)->scroll_y;
        ctx->canvas_scroll_y = 100;
        EXPECT_EQ(wheel((int)(ox(c.window) + SPOT_X + 20), (int)(oy(c.window) + SPOT_Y + 20), c.dz), 1);
        EXPECT_FLOAT_EQ(win(c.window)->scroll_y, window_before);
        EXPECT_EQ(k_gui_listbox_get_scroll(ctx, c.list), 0);
        // Wheel up lowers the canvas scroll by global_scroll_step, and wheel down raises it.
        EXPECT_FLOAT_EQ(ctx->canvas_scroll_y, 100 - c.dz * ctx->style.global_scroll_step) << "the canvas moves";
    }
}

TEST_F(Wheel, DoubleClicksWithinTimeAndDistance)
{
    vt::FakeClock clock;
    const int w = window(100, 100, 400, 300);
    const int b = button(w, 10, 10);
    const int other = button(w, 100, 10);
    /* From 0.5 s the gaps below are exact in binary: 0.9 - 0.5 is the double nearest 0.4. */
    auto pair = [&](double gap, int dx, int dy) {
        // Clearing the last clicked widget makes each pair start with no earlier click.
        ctx->last_click_widget = -1;
        clock.set(0.5);
        click(120, 145);
        clock.set(0.5 + gap);
        move(120 + dx, 145 + dy);
        down(120 + dx, 145 + dy);
        // Read between the press and the release, while the press that completed the pair is
        // current.
        const int result = k_gui_double_clicked_widget(ctx);
        up(120 + dx, 145 + dy);
        return result;
    };
    // A gap of exactly 0.4 s still counts, while 0.41 s is too long.
    EXPECT_EQ(pair(0.4, 0, 0), b);
    EXPECT_EQ(pair(0.41, 0, 0), -1);
    // 4 px apart still counts; (3, 4) is 5 px apart.
    EXPECT_EQ(pair(0.2, 4, 0), b);
    EXPECT_EQ(pair(0.2, 3, 4), -1) << "5 px apart";

    /* A third press starts a new pair. */
    click(120, 145);
    click(120, 145);
    move(120, 145);
    down(120, 145);
    EXPECT_EQ(k_gui_double_clicked_widget(ctx), -1);
    up(120, 145);
    // The fourth press pairs with the third, so last_click_widget resets to -1.
    click(120, 145);
    EXPECT_EQ(ctx->last_click_widget, -1) << "the fourth completed the second pair";

    /* A press on empty canvas in between, or another widget, breaks the pair. */
    click(120, 145);
    // (30, 30) is on the canvas, left of the window.
    click(30, 30);
    move(120, 145);
    down(120, 145);
    EXPECT_EQ(k_gui_double_clicked_widget(ctx), -1);
    up(120, 145);
    // other starts at screen x 200, so (210, 145) is on it and it becomes the last clicked widget.
    click(210, 145);
    EXPECT_EQ(ctx->last_click_widget, other);

    // A negative radius counts as 0.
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
    // The slider spans screen x 110 to 220, with its track from 115 to 215.
    const int s = add(w, K_GUI_KIND_SLIDER, 10, 10, 110, 20, &sl);
    sl->max = 100;
    sl->has_default = 1;
    sl->default_value = 50;
    sl->on_change = ev::on_value;
    /* The track runs from x 115 to 215; the default lies at 165. */
    click(165, 145);
    move(165, 145);
    // This press pairs with the click: it resets the value to the default, calls back again and
    // leaves the slider unmarked.
    down(165, 145);
    EXPECT_EQ(joined(), "value " + std::to_string(s) + " 50|value " + std::to_string(s) + " 50")
        << "the press set the default already; the double click still calls back";
    EXPECT_FALSE(has(s, K_GUI_STATE_ACTIVE));
    move(190, 145);
    EXPECT_DOUBLE_EQ(sl->value, 50) << "the rest of the press does not drag";
    up(190, 145);

    K_GUI_MARKDOWNVIEW_DATA *md = nullptr;
    // The view spans screen y 178 to 278.
    const int m = add(w, K_GUI_KIND_MARKDOWNVIEW, 10, 50, 200, 100, &md);
    md->fonts.regular = font;
    // Ten seconds later, so the next click does not pair with the slider's presses.
    clock.advance(10);
    calls().clear();
    // The first click of the pair; on_link is still unset here.
    click(120, 190);
    /* The second press finds a link under the pointer; the double click drops it. */
    md->on_link = ev::on_link;
    move(120, 190);
    // The second press selects the word under the pointer and reports it, and the double click
    // drops the pending link.
    down(120, 190);
    EXPECT_EQ(joined(), "md word " + std::to_string(m) + " 101");
    EXPECT_EQ(md->pending_link, nullptr) << "no link follows a double click";
    // The release fires no link, so the word call stays the only one.
    up(120, 190);
    EXPECT_EQ(calls().size(), 1u);
}

} // namespace
