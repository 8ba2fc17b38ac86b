/* Pointer motion: tooltip timing on the settable clock, the resize cursors over dividers and column borders
 * (and no change while the button is held), captured drags of every kind's thumb, of split-pane dividers and
 * data-grid column borders, the capture ending at the release, captures on a scrolled canvas, the hit tests
 * behind the cursors, and hover marks across a window closing and opening again. No X server. */
#include <functional>

#include "draw_probe.h"
#include "event_standins.h"
#include "k_gui_event_stages.h"

namespace {

using ev::calls;
using ev::joined;

class Pointer : public ev::EventTest {
protected:
    /* Press, drag to a second point and release, checking that the widget is captured meanwhile. */
    void drag(int id, float px, float py, float mx, float my)
    {
        move((int)px, (int)py);
        down((int)px, (int)py);
        EXPECT_EQ(ctx->captured_widget, id) << "press at " << px << "," << py;
        move((int)mx, (int)my);
        EXPECT_TRUE(has(id, K_GUI_STATE_THUMB_DRAG));
        up((int)mx, (int)my);
        EXPECT_EQ(ctx->captured_widget, -1);
        EXPECT_FALSE(has(id, K_GUI_STATE_THUMB_DRAG));
    }
    K_GUI_DATAGRID_DATA *grid(int id, std::initializer_list<float> widths, int rows)
    {
        K_GUI_DATAGRID_DATA *g = data<K_GUI_DATAGRID_DATA>(id);
        g->ncols = widths.size();
        g->cols = (K_GUI_DATAGRID_COL *)calloc(g->ncols, sizeof(K_GUI_DATAGRID_COL));
        size_t i = 0;
        for (float w : widths) {
            g->cols[i].width = w;
            g->cols[i++].visible = 1;
        }
        g->nrows = (size_t)rows;
        g->resize_col = -1;
        g->selected = -1;
        g->sel_anchor = -1;
        return g;
    }
};

TEST_F(Pointer, TooltipWaitRestartsOnlyForAnotherWidgetOrARealMove)
{
    vt::FakeClock clock(1000);
    const int w = window(100, 100, 300, 200);
    const int b = button(w, 10, 10);
    button(w, 100, 10);
    k_gui_widget_set_tooltip(ctx, b, "tip");
    ctx->next_anim_time = 0;

    move(120, 140);
    EXPECT_EQ(ctx->tooltip_widget, b);
    EXPECT_DOUBLE_EQ(ctx->tooltip_since, 1000);
    EXPECT_NEAR(ctx->next_anim_time, 1000.65, 1e-5);
    clock.set(1001);
    move(122, 142);
    EXPECT_DOUBLE_EQ(ctx->tooltip_since, 1000) << "2 px is no move";
    move(123, 140);
    EXPECT_DOUBLE_EQ(ctx->tooltip_since, 1001) << "3 px from where the wait began is";
    EXPECT_EQ(ctx->tooltip_anchor_x, 123);
    move(205, 140);
    EXPECT_EQ(ctx->tooltip_widget, -1) << "a widget without a tooltip";
    move(120, 140);
    EXPECT_EQ(ctx->tooltip_widget, b);
    down(120, 140);
    EXPECT_EQ(ctx->tooltip_widget, -1) << "a press ends the wait";
    move(121, 141);
    EXPECT_EQ(ctx->tooltip_widget, -1) << "and motion with the button held starts none";
    up(121, 141);
    ctx->style.tooltip_delay = 0;
    move(125, 145);
    EXPECT_EQ(ctx->tooltip_widget, -1) << "no tooltips at delay 0";
}

/* Pointer motion asks for a frame only when something under the pointer lights up or goes out: a widget, a list
 * row, a split-pane band, a title-bar button, an entry of an open menu. Moving over empty canvas, a window's empty body or
 * within one lit part asks for none; a held button (a drag) and the wheel always do. */
TEST_F(Pointer, MotionAsksForAFrameOnlyWhenAHoverMarkChanges)
{
    const int w = window(100, 100, 400, 300, K_GUI_WINDOW_CLOSE_BUTTON);
    button(w, 10, 10);
    const int list = k_gui_add_listbox(ctx, w, 100, 10, 100, 120, 0, NULL, NULL);
    for (const char *item : {"one", "two", "three", "four"})
        k_gui_listbox_add_item(ctx, list, item);
    split(w, 10, 150, 200, 60);
    const float x0 = ox(w), y0 = oy(w);
    /* The close button is found on the title bar as a user finds it: by moving over it. */
    int close_x = -1;
    for (int x = (int)(win(w)->x + win(w)->w) - 1; x > win(w)->x && close_x < 0; x--) {
        move(x, (int)(win(w)->y + 4));
        if (win(w)->tb_hover)
            close_x = x;
    }
    ASSERT_GE(close_x, 0) << "no title-bar button under the pointer anywhere";
    move(20, 20);
    const float line_h = (float)al_get_font_line_height(font);
    const float item_h = data<K_GUI_LISTBOX_DATA>(list)->item_height;
    const int row_h = (int)(item_h > line_h ? item_h : line_h + ctx->style.item_height_pad);
    const int lx = (int)(x0 + 150), ly = (int)(y0 + 10);
    const struct {
        const char *what;
        int x, y;
        int frame;
    } steps[] = {
        {"empty canvas", 20, 20, 0},
        {"across empty canvas", 60, 40, 0},
        {"into the window's empty body", (int)(x0 + 300), (int)(y0 + 250), 0},
        {"across the empty body", (int)(x0 + 320), (int)(y0 + 240), 0},
        {"onto the button", (int)(x0 + 20), (int)(y0 + 15), 1},
        {"within the button", (int)(x0 + 50), (int)(y0 + 20), 0},
        {"off the button", (int)(x0 + 85), (int)(y0 + 20), 1},
        {"onto the list's first row", lx, ly + row_h / 2, 1},
        {"within that row", lx + 20, ly + row_h / 2 + 1, 0},
        {"onto the next row", lx + 20, ly + row_h + row_h / 2, 1},
        {"below the rows, still in the list", lx, ly + 110, 1},
        {"further inside the list's empty part", lx + 10, ly + 100, 0},
        {"off the list onto the split pane away from its band", (int)(x0 + 20), (int)(y0 + 180), 1},
        {"onto its band", (int)(x0 + 110), (int)(y0 + 180), 1},
        {"along the band", (int)(x0 + 110), (int)(y0 + 190), 0},
        {"onto the close button", close_x, (int)(win(w)->y + 4), 1},
        {"within the close button", close_x - 1, (int)(win(w)->y + 5), 0},
        {"back to empty canvas", 20, 20, 1},
    };
    for (const auto &s : steps) {
        ctx->frame_needed = 0;
        move(s.x, s.y);
        EXPECT_EQ(ctx->frame_needed, s.frame) << s.what;
    }

    /* The rows of an open drop-down menu light up one by one. */
    const int menu = k_gui_add_dropmenu(ctx, w, "m", 250, 150, 80, 20, NULL, NULL);
    for (int i = 0; i < 3; i++)
        k_gui_dropmenu_add_entry(ctx, menu, "entry", i, NULL, NULL);
    ASSERT_EQ(k_gui_dropmenu_set_open(ctx, menu, 1), 1);
    K_GUI_POPUP_GEOM g;
    ASSERT_TRUE(_event_popup_geom(ctx, wgt(menu), &g));
    const int px = (int)(g.x + g.w / 2);
    const struct {
        const char *what;
        int y;
        int frame;
    } rows[] = {
        {"onto the menu's first entry", (int)(g.top + g.item_h / 2), 1},
        {"within that entry", (int)(g.top + g.item_h / 2) + 1, 0},
        {"onto the second entry", (int)(g.top + g.item_h * 1.5f), 1},
    };
    for (const auto &r : rows) {
        ctx->frame_needed = 0;
        move(px, r.y);
        EXPECT_EQ(ctx->frame_needed, r.frame) << r.what;
    }
    k_gui_dropmenu_set_open(ctx, menu, 0);
    ctx->frame_needed = 0;
    move(20, 20, 1);
    EXPECT_EQ(ctx->frame_needed, 1) << "the wheel";
    down(20, 20);
    ctx->frame_needed = 0;
    move(30, 30);
    EXPECT_EQ(ctx->frame_needed, 1) << "a held button drags";
    up(30, 30);
}

/* A window that closes takes no hover marks with it, and one that opens lights up what lies under the pointer
 * now, without waiting for it to move: reopened with the pointer elsewhere its parts are drawn plain, reopened
 * with the pointer over them they are drawn lit. Either way the frame shows what a motion to where the pointer
 * is would show. */
TEST_F(Pointer, HoverMarksFollowTheWindowClosingAndOpeningAgain)
{
    const int w = window(100, 100, 300, 200, K_GUI_WINDOW_CLOSE_BUTTON);
    const int b = button(w, 10, 10);
    const int list = k_gui_add_listbox(ctx, w, 100, 10, 150, 120, 0, NULL, NULL);
    for (const char *item : {"one", "two", "three"})
        k_gui_listbox_add_item(ctx, list, item);
    float cx = 0, cy = 0, cw = 0, ch = 0;
    ASSERT_TRUE(_title_button_rect(win(w), &ctx->style, K_GUI_TB_CLOSE, &cx, &cy, &cw, &ch));
    const float x0 = ox(w), y0 = oy(w);
    const float line_h = (float)al_get_font_line_height(font);
    const float item_h = data<K_GUI_LISTBOX_DATA>(list)->item_height;
    const float row_h = item_h > line_h ? item_h : line_h + ctx->style.item_height_pad;
    const struct {
        const char *what;
        int x, y;
        std::function<bool()> lit;
    } parts[] = {
        {"button", (int)(x0 + 40), (int)(y0 + 20), [&] { return (wgt(b)->state & K_GUI_STATE_HOVER) != 0; }},
        {"list row", (int)(x0 + 150), (int)(y0 + 10 + row_h * 1.5f),
         [&] { return data<K_GUI_LISTBOX_DATA>(list)->hover_index == 1; }},
        {"title-bar close button", (int)(cx + cw / 2), (int)(cy + ch / 2),
         [&] { return win(w)->tb_hover == K_GUI_TB_CLOSE; }},
    };
    vt::MemoryTarget target(800, 600);
    ALLEGRO_BITMAP *shown = al_create_bitmap(800, 600);
    ASSERT_NE(shown, nullptr);
    /* The frame on show after the reopening, then the one a motion to the same point gives. */
    auto same_as_after_motion = [&](int x, int y) {
        al_clear_to_color(al_map_rgb(0, 0, 0));
        k_gui_draw(ctx);
        al_set_target_bitmap(shown);
        al_draw_bitmap(target.bitmap(), 0, 0, 0);
        al_set_target_bitmap(target.bitmap());
        move(x, y);
        al_clear_to_color(al_map_rgb(0, 0, 0));
        k_gui_draw(ctx);
        return vt::same_pixels(shown, target.bitmap());
    };
    for (const auto &p : parts) {
        SCOPED_TRACE(p.what);
        move(p.x, p.y);
        ASSERT_TRUE(p.lit());
        k_gui_close_window(ctx, w);
        move(20, 20);
        k_gui_open_window(ctx, w);
        EXPECT_FALSE(p.lit()) << "reopened with the pointer elsewhere";
        EXPECT_EQ(k_gui_hovered_widget(ctx), -1);
        EXPECT_TRUE(same_as_after_motion(20, 20));

        k_gui_close_window(ctx, w);
        move(p.x, p.y);
        k_gui_open_window(ctx, w);
        EXPECT_TRUE(p.lit()) << "reopened with the pointer over it";
        EXPECT_TRUE(same_as_after_motion(p.x, p.y));
        vt::save_screenshot(target.bitmap(), std::string("pointer_reopened_over_") + (p.what[0] == 'b' ? "button"
                                                                                      : p.what[0] == 'l' ? "list_row"
                                                                                                         : "close"));
        move(20, 20);
    }

    /* The close button closes its window with the pointer over it; toggled open again elsewhere, it is plain. */
    move(parts[2].x, parts[2].y);
    down(parts[2].x, parts[2].y);
    up(parts[2].x, parts[2].y);
    ASSERT_FALSE(k_gui_window_is_open(ctx, w));
    EXPECT_EQ(win(w)->tb_hover, 0);
    move(20, 20);
    k_gui_toggle_window(ctx, w);
    EXPECT_EQ(win(w)->tb_hover, 0);
    EXPECT_TRUE(same_as_after_motion(20, 20));

    /* A hidden widget lights up no more; shown again under the pointer, it lights up at once. */
    move(parts[0].x, parts[0].y);
    k_gui_widget_set_visible(ctx, b, 0);
    EXPECT_FALSE(parts[0].lit());
    k_gui_widget_set_visible(ctx, b, 1);
    EXPECT_TRUE(parts[0].lit());
    EXPECT_TRUE(same_as_after_motion(parts[0].x, parts[0].y));
    al_destroy_bitmap(shown);
}

TEST_F(Pointer, ResizeCursorsOverDividersAndColumnBordersStayWhileHeld)
{
    ev::KindStandIn grid_kind(K_GUI_KIND_DATAGRID, &ev::grid_entry);
    const int w = window(100, 100, 500, 300);
    const int s = split(w, 0, 0, 200, 100);
    split(w, 0, 120, 200, 100, 1);
    const int g = add<K_GUI_DATAGRID_DATA>(w, K_GUI_KIND_DATAGRID, 250, 0, 200, 100);
    grid(g, {50, 60}, 3);

    const struct {
        int x, y, cursor;
        const char *what;
    } points[] = {
        {205, 150, ALLEGRO_SYSTEM_MOUSE_CURSOR_RESIZE_E, "divider moving along x"},
        {150, 300, ALLEGRO_SYSTEM_MOUSE_CURSOR_RESIZE_N, "divider moving along y"},
        {150, 150, ALLEGRO_SYSTEM_MOUSE_CURSOR_DEFAULT, "split pane away from its divider"},
        {400, 130, ALLEGRO_SYSTEM_MOUSE_CURSOR_RESIZE_E, "column border in the header"},
        {396, 130, ALLEGRO_SYSTEM_MOUSE_CURSOR_RESIZE_E, "4 px before the border"},
        {394, 130, ALLEGRO_SYSTEM_MOUSE_CURSOR_DEFAULT, "inside the first column"},
        {400, 150, ALLEGRO_SYSTEM_MOUSE_CURSOR_DEFAULT, "the same x below the header"},
        {50, 50, ALLEGRO_SYSTEM_MOUSE_CURSOR_DEFAULT, "empty canvas"},
    };
    for (const auto &p : points) {
        move(p.x, p.y);
        EXPECT_EQ(k_gui_get_cursor(ctx, NULL), p.cursor) << p.what;
    }

    /* Dragged to its limit, the divider is no longer under the pointer; the cursor stays until the release. */
    move(200, 150);
    down(200, 150);
    move(590, 150);
    EXPECT_FLOAT_EQ(k_gui_splitpane_get_ratio(ctx, s), 0.95f);
    EXPECT_EQ(k_gui_get_cursor(ctx, NULL), ALLEGRO_SYSTEM_MOUSE_CURSOR_RESIZE_E);
    up(590, 150);
    EXPECT_EQ(k_gui_get_cursor(ctx, NULL), ALLEGRO_SYSTEM_MOUSE_CURSOR_RESIZE_E);
    move(590, 150);
    EXPECT_EQ(k_gui_get_cursor(ctx, NULL), ALLEGRO_SYSTEM_MOUSE_CURSOR_DEFAULT);

    /* Away from dividers the cursor the application asked for comes back. */
    k_gui_set_cursor(ctx, ALLEGRO_SYSTEM_MOUSE_CURSOR_EDIT, NULL);
    move(290, 150);
    EXPECT_EQ(k_gui_get_cursor(ctx, NULL), ALLEGRO_SYSTEM_MOUSE_CURSOR_RESIZE_E);
    move(150, 150);
    EXPECT_EQ(k_gui_get_cursor(ctx, NULL), ALLEGRO_SYSTEM_MOUSE_CURSOR_EDIT);
}

TEST_F(Pointer, SplitPaneDividerFollowsWithinItsLimits)
{
    const int w = window(100, 100, 500, 300);
    const int s = split(w, 0, 0, 200, 100);
    const int v = split(w, 250, 0, 100, 200, 1);
    const int z = split(w, 0, 150, 0, 100);

    move(200, 150);
    down(200, 150);
    move(250, 150);
    move(60, 150);
    up(60, 150);
    const std::string id = std::to_string(s);
    EXPECT_EQ(joined(), "ratio " + id + " 0.75|ratio " + id + " 0.05")
        << "once per motion, and the ratio stops at the minimum";

    calls().clear();
    move(400, 228);
    down(400, 228);
    move(400, 208);
    up(400, 208);
    EXPECT_FLOAT_EQ(k_gui_splitpane_get_ratio(ctx, v), 0.4f);

    /* A pane of width 0 keeps its ratio; its callback still hears every event. */
    calls().clear();
    move(100, 300);
    down(100, 300);
    move(140, 300);
    up(140, 300);
    EXPECT_EQ(joined(), "ratio " + std::to_string(z) + " 0.5");
}

TEST_F(Pointer, CapturedThumbsOfEveryKind)
{
    ev::KindStandIn list_kind(K_GUI_KIND_LISTBOX, &ev::listbox_entry);
    ev::KindStandIn syntax_kind(K_GUI_KIND_SYNTAXVIEW, &ev::syntax_entry);
    ev::KindStandIn grid_kind(K_GUI_KIND_DATAGRID, &ev::grid_entry);
    ev::KindStandIn text_kind(K_GUI_KIND_TEXTAREA, &ev::textarea_entry);
    const int w = window(0, 0, 800, 600);
    /* The client origin is (0, 28). */

    K_GUI_RADIOLIST_DATA *radio = nullptr;
    const int r = add(w, K_GUI_KIND_RADIOLIST, 10, 10, 100, 100, &radio);
    fill_items(radio, 20);
    radio->item_height = 20;
    drag(r, 105, 43, 105, 158);
    EXPECT_EQ(radio->scroll_row, 15);

    K_GUI_HEXVIEW_DATA *hex = nullptr;
    const int h = add(w, K_GUI_KIND_HEXVIEW, 120, 10, 100, 108, &hex);
    hex->length = 1000;
    drag(h, 215, 43, 215, 200);
    EXPECT_EQ(hex->scroll_row, 53) << "63 rows of 16 bytes, 10 shown";

    K_GUI_MARKDOWNVIEW_DATA *md = nullptr;
    const int m = add(w, K_GUI_KIND_MARKDOWNVIEW, 230, 10, 100, 108, &md);
    md->content_height = 1000;
    drag(m, 325, 43, 325, 200);
    EXPECT_FLOAT_EQ(md->scroll_y, 900);

    const int g = add<K_GUI_DATAGRID_DATA>(w, K_GUI_KIND_DATAGRID, 340, 10, 100, 132);
    K_GUI_DATAGRID_DATA *gd = grid(g, {80}, 100);
    drag(g, 435, 55, 435, 300);
    EXPECT_EQ(gd->first_row, 90) << "rows of 12 px under a 12 px header, 10 shown";

    K_GUI_LISTBOX_DATA *list = nullptr;
    const int l = add(w, K_GUI_KIND_LISTBOX, 450, 10, 100, 100, &list);
    fill_items(list, 20);
    drag(l, 545, 43, 545, 200);
    EXPECT_EQ(list->scroll_row, 12) << "rows of 12 px, 8 shown";

    K_GUI_LISTBOX_DATA *wide = nullptr;
    const int l2 = add(w, K_GUI_KIND_LISTBOX, 560, 10, 100, 100, &wide);
    fill_items(wide, 3);
    snprintf(wide->items[1].text, sizeof(wide->items[1].text), "%s", "a very long item of forty characters ..");
    drag(l2, 570, 130, 790, 130);
    const float content = 8.0f * (float)strlen(wide->items[1].text) + 2 * ctx->style.item_text_padding;
    EXPECT_FLOAT_EQ(wide->scroll_x, content - 100) << "the horizontal thumb, clamped to content - view";
    EXPECT_EQ(wide->hscroll_drag, 0) << "the release ends the horizontal thumb";

    K_GUI_SYNTAXVIEW_DATA *view = nullptr;
    const int sv = add(w, K_GUI_KIND_SYNTAXVIEW, 10, 150, 200, 100, &view);
    view->text = strdup("x");
    view->line_count = 50;
    view->content_width = 500;
    drag(sv, 205, 188, 205, 400);
    EXPECT_EQ(view->scroll_line, 42) << "8 of 50 lines shown above the horizontal bar";
    drag(sv, 50, 270, 700, 270);
    EXPECT_FLOAT_EQ(view->scroll_x, 500 - 188);
    EXPECT_EQ(view->hthumb_drag, 0);

    ev::textarea_wrapped() = 400;
    K_GUI_TEXTAREA_DATA *area = nullptr;
    const int t = add(w, K_GUI_KIND_TEXTAREA, 220, 150, 100, 100, &area);
    area->multiline = 1;
    drag(t, 315, 188, 315, 400);
    EXPECT_EQ(area->scroll_y, 400 - 92);

    K_GUI_COMBOBOX_DATA *combo = nullptr;
    const int c = add(w, K_GUI_KIND_COMBOBOX, 330, 150, 100, 20, &combo);
    fill_items(combo, 20);
    combo->max_visible = 5;
    combo->item_height = 20;
    combo->selected_index = -1;
    click(350, 185);
    ASSERT_EQ(ctx->open_combobox, c);
    /* The list lies below the box, (330, 198) to (430, 298), its bar in the last 12 px. */
    drag(c, 425, 205, 425, 320);
    EXPECT_EQ(combo->scroll_row, 15);
    EXPECT_EQ(combo->is_open, 1);
}

TEST_F(Pointer, ColumnBorderResizeStopsAt16AndReportsAtTheRelease)
{
    const int w = window(0, 0, 800, 600);
    const int g = add<K_GUI_DATAGRID_DATA>(w, K_GUI_KIND_DATAGRID, 100, 10, 300, 200);
    K_GUI_DATAGRID_DATA *gd = grid(g, {50, 60}, 3);
    gd->on_col_resize = ev::on_col_resized;
    /* The header is (100, 38) to (400, 50); the first border is at x 150. */
    move(152, 40);
    down(152, 40);
    ASSERT_EQ(ctx->captured_widget, g);
    EXPECT_EQ(gd->resize_col, 0);
    move(182, 45);
    EXPECT_FLOAT_EQ(gd->cols[0].width, 80);
    move(20, 45);
    EXPECT_FLOAT_EQ(gd->cols[0].width, 16);
    EXPECT_EQ(joined(), "");
    up(20, 45);
    EXPECT_EQ(joined(), "resized " + std::to_string(g));
    EXPECT_EQ(gd->resize_col, -1);
    EXPECT_EQ(ctx->captured_widget, -1);
}

TEST_F(Pointer, CapturedDragsUseTheScrolledCanvas)
{
    const int w = window(0, 700, 400, 200);
    const int s = split(w, 0, 0, 200, 100);
    ctx->canvas_scroll_x = 50;
    ctx->canvas_scroll_y = 300;
    /* The divider lies at canvas x 100, display x 50; the pane at canvas y 728, display y 428. */
    move(50, 450);
    EXPECT_EQ(k_gui_get_cursor(ctx, NULL), ALLEGRO_SYSTEM_MOUSE_CURSOR_RESIZE_E);
    down(50, 450);
    ASSERT_EQ(ctx->captured_widget, s);
    move(100, 450);
    EXPECT_FLOAT_EQ(k_gui_splitpane_get_ratio(ctx, s), 0.75f);
    up(100, 450);
}

TEST_F(Pointer, SplitPaneBandLookups)
{
    const int w1 = window(100, 100, 300, 200);
    const int s = split(w1, 0, 0, 200, 100);
    const int b = button(w1, 95, 40, 20, 20);
    EXPECT_EQ(k_gui_splitpane_at(ctx, 200, 140), s);
    EXPECT_EQ(k_gui_splitpane_at(ctx, 200, 170), -1) << "a widget in front of the band";
    EXPECT_EQ(k_gui_splitpane_at(ctx, 150, 140), -1) << "inside the pane, away from the band";
    EXPECT_FLOAT_EQ(k_gui_splitpane_band(ctx, s), 12);
    EXPECT_FLOAT_EQ(k_gui_splitpane_band(ctx, b), 0);
    EXPECT_FLOAT_EQ(k_gui_splitpane_band(ctx, -1), 0);
    window(150, 100, 300, 200);
    EXPECT_EQ(k_gui_splitpane_at(ctx, 200, 140), -1) << "a window in front decides";
    EXPECT_EQ(k_gui_splitpane_at(NULL, 200, 140), -1);
    EXPECT_FLOAT_EQ(k_gui_splitpane_band(NULL, s), 0);
}

TEST_F(Pointer, ColumnAtLooksAtBordersBeforeInsides)
{
    K_GUI_DATAGRID_COL cols[3] = {};
    cols[0].width = 50;
    cols[0].visible = 1;
    cols[1].width = 60;
    cols[1].visible = 0;
    cols[2].width = 40;
    cols[2].visible = 1;
    size_t order[3] = {2, 0, 1};
    K_GUI_DATAGRID_DATA g = {};
    g.cols = cols;
    g.ncols = 3;
    g.col_order = order;
    /* Shown from the left: column 2 (0 to 40), column 0 (40 to 90); column 1 is hidden. */
    const struct {
        float scroll, x;
        int border, column;
    } rows[] = {
        {0, 10, -1, 2}, {0, 36, 2, -1}, {0, 44, 2, -1}, {0, 45, -1, 0}, {0, 85, -1, 0},
        {0, 86, 0, -1}, {0, 94, 0, -1}, {0, 95, -1, -1}, {0, -5, -1, -1}, {10, 32, 2, -1},
        {10, 35, -1, 0},
    };
    for (const auto &r : rows) {
        g.scroll_x = r.scroll;
        int border = 7, column = 7;
        _datagrid_column_at(&g, 0, r.x, &border, &column);
        EXPECT_EQ(border, r.border) << "x " << r.x << " scroll " << r.scroll;
        EXPECT_EQ(column, r.column) << "x " << r.x << " scroll " << r.scroll;
    }
    g.col_order = NULL;
    int column = 7;
    _datagrid_column_at(&g, 0, 10, NULL, &column);
    EXPECT_EQ(column, 0) << "without an order array the position is the column";
    _datagrid_column_at(NULL, 0, 10, NULL, &column);
    EXPECT_EQ(column, -1);
}

} // namespace
