/* Tooltips (text, the widget under the pointer, whether one is due on the settable clock) and the split-pane
 * and data-grid state a layout file left waiting for a layout key. No X server; the split-pane and data-grid
 * routines the core calls are stood in for by this file. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "gui_fixture.h"

namespace {

/* ---- stand-ins for the split pane's and the data grid's routines ---- */

std::vector<std::pair<int, float>> ratios_set;

// Hit test for the split pane's divider band: the band is centred on the widget's horizontal
// middle, measured from the given left edge, and the y and top arguments are ignored. For example,
// left 0 and w 200 put the divider at 100, so x from 96 to 104 hits.
int fake_split_hit(const K_GUI_WIDGET *w, float x, float, float left, float)
{
    /* The band: 4 pixels either side of the middle. */
    const float divider = left + w->w / 2;
    // Both ends of the band count, so x of 96 and 104 still hit.
    return x >= divider - 4 && x <= divider + 4;
}

void fake_set_ratio(K_GUI_CTX *, int id, float ratio)
{
    // Each ratio the core applies is recorded in call order, so the tests can tell which widget
    // received which saved ratio.
    ratios_set.push_back({id, ratio});
}

const K_GUI_SPLITPANE_OPS split_ops = {fake_split_hit, fake_set_ratio};
// The ops pointer is filled in by SetUp, and the entry is then installed in place of the
// registered split-pane kind.
K_GUI_KIND_ENTRY split_entry = {K_GUI_KIND_SPLITPANE, "splitpane", NULL, NULL, NULL, NULL, NULL, NULL, {NULL}, 0, NULL,
                                {}};

/* A grid's columns: order[pos] is the column at a display position. */
struct FakeGrid {
    // Only the first ncols slots are used, and the arrays hold 8, so a test must keep ncols at 8
    // or below.
    int ncols = 0;
    // Indexed by display position, whereas visible and width are indexed by column number.
    int order[8] = {};
    int visible[8] = {};
    float width[8] = {};
};
FakeGrid grid;

int fake_ncols(K_GUI_CTX *, int)
{
    return grid.ncols;
}
int fake_get_order(K_GUI_CTX *, int, int pos)
{
    // A position outside the columns answers -1 instead of reading past the array.
    return pos >= 0 && pos < grid.ncols ? grid.order[pos] : -1;
}
void fake_move(K_GUI_CTX *, int, int from, int to)
{
    // The column is taken before the shift overwrites its slot. For example, order {0,1,2} with a
    // move from 0 to 2 shifts to {1,2,2} and then stores 0 at the end, giving {1,2,0}. When from
    // equals to, nothing moves.
    const int col = grid.order[from];
    if (from < to)
        memmove(&grid.order[from], &grid.order[from + 1], (size_t)(to - from) * sizeof(int));
    else
        memmove(&grid.order[to + 1], &grid.order[to], (size_t)(from - to) * sizeof(int));
    grid.order[to] = col;
}
void fake_set_visible(K_GUI_CTX *, int, int col, int visible)
{
    grid.visible[col] = visible;
}
void fake_set_width(K_GUI_CTX *, int, int col, float width)
{
    // Widths under 16 are raised to 16, which is why a saved 10 comes back as 16.
    grid.width[col] = width < 16 ? 16 : width;
}

// Starts zeroed; the function pointers are assigned in SetUp.
K_GUI_DATAGRID_OPS grid_ops = {};
K_GUI_KIND_ENTRY grid_entry = {K_GUI_KIND_DATAGRID, "datagrid", NULL, NULL, NULL, NULL, NULL, NULL, {NULL}, 0, NULL,
                               {}};

class GuiTooltip : public vt::GuiContextTest {
protected:
    void SetUp() override
    {
        vt::GuiContextTest::SetUp();
        split_entry.ops.splitpane = &split_ops;
        grid_ops.get_ncols = fake_ncols;
        grid_ops.get_col_order = fake_get_order;
        grid_ops.move_col = fake_move;
        grid_ops.set_col_visible = fake_set_visible;
        grid_ops.set_col_width = fake_set_width;
        grid_entry.ops.datagrid = &grid_ops;
        // _kind_set_entry hands back the previous entry, which is kept so that TearDown can put it
        // back.
        old_split = _kind_set_entry(K_GUI_KIND_SPLITPANE, &split_entry);
        old_grid = _kind_set_entry(K_GUI_KIND_DATAGRID, &grid_entry);
        ratios_set.clear();
        // Each test starts with no recorded ratios and an empty grid.
        grid = FakeGrid();
    }
    void TearDown() override
    {
        _kind_set_entry(K_GUI_KIND_SPLITPANE, old_split);
        _kind_set_entry(K_GUI_KIND_DATAGRID, old_grid);
        vt::GuiContextTest::TearDown();
    }

    /* Records big enough for any kind, so that any kind's release reads only zeroes. */
    int add(int window, int kind, float x, float y, float w, float h, const char *tip = nullptr)
    {
        const int id = vt::GuiContextTest::add(window, kind, x, y, w, h, 4096);
        if (tip)
            k_gui_widget_set_tooltip(ctx, id, tip);
        return id;
    }
    void pending(std::initializer_list<K_GUI_PENDING_WIDGET> entries)
    {
        // Any earlier pending list is freed and replaced. calloc zeroes each entry, so every
        // consumed flag starts at 0.
        free(ctx->pending_widgets);
        ctx->pending_widgets = (K_GUI_PENDING_WIDGET *)calloc(entries.size(), sizeof(K_GUI_PENDING_WIDGET));
        int i = 0;
        for (const K_GUI_PENDING_WIDGET &p : entries)
            ctx->pending_widgets[i++] = p;
        ctx->pending_widgets_count = i;
    }
    static K_GUI_PENDING_WIDGET entry(const char *title, const char *key, int kind, float ratio = 0)
    {
        K_GUI_PENDING_WIDGET p = {};
        // snprintf cuts the title and the key to their fixed fields. The other fields stay zero
        // unless the test sets them.
        snprintf(p.window_title, sizeof(p.window_title), "%s", title);
        snprintf(p.key, sizeof(p.key), "%s", key);
        p.kind = kind;
        p.ratio = ratio;
        return p;
    }

    const K_GUI_KIND_ENTRY *old_split = nullptr;
    const K_GUI_KIND_ENTRY *old_grid = nullptr;
};

TEST_F(GuiTooltip, TheWidgetOwnsACopyAndAnEmptyTextRemovesIt)
{
    const int w = k_gui_add_window(ctx, "w", 0, 0, 300, 200);
    const int id = add(w, K_GUI_KIND_BUTTON, 0, 0, 50, 20);
    char text[] = "Send the request";
    const char *held = k_gui_widget_set_tooltip(ctx, id, text);
    ASSERT_NE(held, nullptr);
    EXPECT_NE(held, text);
    // Changing the caller's buffer after the call must not change the stored text, which shows the
    // widget keeps its own copy.
    text[0] = 'X';
    EXPECT_STREQ(k_gui_get_widget(ctx, id)->tooltip, "Send the request");
    EXPECT_STREQ(k_gui_widget_set_tooltip(ctx, id, "Again"), "Again");
    // An empty text clears the tooltip and returns NULL, just as a NULL text does.
    EXPECT_EQ(k_gui_widget_set_tooltip(ctx, id, ""), nullptr);
    EXPECT_EQ(k_gui_get_widget(ctx, id)->tooltip, nullptr);
    k_gui_widget_set_tooltip(ctx, id, "x");
    EXPECT_EQ(k_gui_widget_set_tooltip(ctx, id, NULL), nullptr);
    EXPECT_EQ(k_gui_widget_set_tooltip(ctx, 999, "nobody"), nullptr);
    EXPECT_EQ(k_gui_widget_set_tooltip(NULL, id, "x"), nullptr);
}

TEST_F(GuiTooltip, TheLastWidgetUnderThePointerWinsAndFrontWindowsBeatBackOnes)
{
    /* back window at (0,0) 300x200, client origin (0, 28); front at (150,100), client origin (150, 128) */
    const int back = k_gui_add_window(ctx, "back", 0, 0, 300, 200);
    const int early = add(back, K_GUI_KIND_BUTTON, 10, 10, 100, 50, "early");
    const int late = add(back, K_GUI_KIND_BUTTON, 50, 30, 100, 50, "late");
    const int untipped = add(back, K_GUI_KIND_BUTTON, 0, 0, 300, 170);
    const int disabled = add(back, K_GUI_KIND_BUTTON, 200, 10, 50, 30, "disabled");
    k_gui_widget_set_enabled(ctx, disabled, 0);
    const int invisible = add(back, K_GUI_KIND_BUTTON, 200, 100, 50, 30, "invisible");
    k_gui_widget_set_visible(ctx, invisible, 0);
    const int front = k_gui_add_window(ctx, "front", 150, 100, 200, 150);
    const int over = add(front, K_GUI_KIND_BUTTON, 0, 0, 60, 40, "front");
    (void)untipped;

    struct Case {
        float x, y;
        // A value of -1 means no widget's tooltip is due at that point.
        int want;
    } cases[] = {
        {20, 40, early},   {60, 60, late},      {109, 87, late}, {10, 38, early} /* edges count */,
        {9, 38, -1},       {210, 45, disabled}, {240, 135, -1},  {160, 130, over},
        {150, 105, late} /* inside the front window's title bar: only widgets compete */,
    };
    for (const Case &c : cases)
        EXPECT_EQ(_tooltip_widget_at(ctx, c.x, c.y), c.want) << c.x << "," << c.y;

    /* Scrolled client area: "early" (client 10..60) now shows at 18..68, only its part below the title bar
     * counts; a closed window has no tooltips; a minimised one still does. */
    k_gui_get_window(ctx, back)->scroll_y = 20;
    // With scroll_y 20, "early" moves up to y 18..68. y 30 lies inside it and below the title bar,
    // which ends at 28.
    EXPECT_EQ(_tooltip_widget_at(ctx, 20, 30), early);
    EXPECT_EQ(_tooltip_widget_at(ctx, 20, 20), -1) << "scrolled up behind the title bar";
    k_gui_minimize_window(ctx, front);
    // Minimising does not remove the front window's widget from the search, but closing the window
    // does.
    EXPECT_EQ(_tooltip_widget_at(ctx, 160, 130), over);
    k_gui_close_window(ctx, front);
    EXPECT_EQ(_tooltip_widget_at(ctx, 160, 130), -1);
    EXPECT_EQ(_tooltip_widget_at(NULL, 0, 0), -1);
}

TEST_F(GuiTooltip, ASplitPaneShowsItsTooltipOnlyOnItsBand)
{
    const int w = k_gui_add_window(ctx, "w", 0, 0, 300, 200);
    const int pane = add(w, K_GUI_KIND_SPLITPANE, 0, 0, 200, 100, "drag me");
    // The pane spans x 0..200, so its band is 96..104. x 100 and x 103 hit, while x 120 lies
    // outside.
    EXPECT_EQ(_tooltip_widget_at(ctx, 100, 50), pane);
    EXPECT_EQ(_tooltip_widget_at(ctx, 103, 60), pane);
    EXPECT_EQ(_tooltip_widget_at(ctx, 120, 50), -1);
    _kind_set_entry(K_GUI_KIND_SPLITPANE, NULL);
    EXPECT_EQ(_tooltip_widget_at(ctx, 100, 50), -1) << "no split-pane code: no band";
}

TEST_F(GuiTooltip, ThePhaseWaitsForTheDelayAndHidesBehindACoveringWindow)
{
    // The clock starts at 0, matching tooltip_since, so the elapsed time is whatever the test
    // sets.
    vt::FakeClock clock(0);
    const int back = k_gui_add_window(ctx, "back", 0, 0, 300, 200);
    const int tip = add(back, K_GUI_KIND_BUTTON, 10, 10, 100, 50, "tip");
    ctx->tooltip_widget = tip;
    ctx->tooltip_since = 0;
    ctx->mouse_x = 20;
    ctx->mouse_y = 40;
    ASSERT_FLOAT_EQ(ctx->style.tooltip_delay, 0.6f);
    // While the elapsed time is still under the delay, the phase is 1.
    EXPECT_EQ(_tooltip_phase(ctx), 1);
    clock.set(0.59);
    EXPECT_EQ(_tooltip_phase(ctx), 1);
    // At exactly the delay the phase is already 2, so reaching the delay is enough.
    clock.set(ctx->style.tooltip_delay);
    EXPECT_EQ(_tooltip_phase(ctx), 2);

    // The new window, at 0,0 and 100x100, lies over the pointer at (20,40).
    const int cover = k_gui_add_window(ctx, "cover", 0, 0, 100, 100);
    EXPECT_EQ(_tooltip_phase(ctx), 0) << "a window in front covers the widget";
    k_gui_close_window(ctx, cover);
    EXPECT_EQ(_tooltip_phase(ctx), 2);

    // A delay of zero turns tooltips off and does not show them at once.
    ctx->style.tooltip_delay = 0;
    EXPECT_EQ(_tooltip_phase(ctx), 0);
    ctx->style.tooltip_delay = 0.6f;
    ctx->tooltip_widget = -1;
    EXPECT_EQ(_tooltip_phase(ctx), 0);
    EXPECT_EQ(_tooltip_phase(NULL), 0);
}

TEST_F(GuiTooltip, EachPendingEntryIsUsedOnceByTheFirstMatchingWidget)
{
    const int w = k_gui_add_window(ctx, "Main", 0, 0, 300, 200);
    // The "Other" entry belongs to a different window, so neither widget may consume it.
    pending({entry("Main", "split", K_GUI_KIND_SPLITPANE, 0.3f), entry("Other", "split", K_GUI_KIND_SPLITPANE, 0.9f),
             entry("Main", "split", K_GUI_KIND_SPLITPANE, 0.7f)});
    const int first = add(w, K_GUI_KIND_SPLITPANE, 0, 0, 100, 100);
    const int second = add(w, K_GUI_KIND_SPLITPANE, 0, 0, 100, 100);
    const int third = add(w, K_GUI_KIND_SPLITPANE, 0, 0, 100, 100);
    k_gui_widget_set_layout_key(ctx, first, "split");
    k_gui_widget_set_layout_key(ctx, second, "split");
    k_gui_widget_set_layout_key(ctx, third, "split");
    // The first widget takes entry 0 (0.3). The second skips that consumed entry and the other
    // window's entry, then takes entry 2 (0.7). The third finds nothing left, so no ratio is set
    // for it, yet its key is still stored.
    ASSERT_EQ(ratios_set.size(), 2u);
    EXPECT_EQ(ratios_set[0], std::make_pair(first, 0.3f));
    EXPECT_EQ(ratios_set[1], std::make_pair(second, 0.7f));
    EXPECT_FALSE(ctx->pending_widgets[1].consumed) << "another window's entry";
    EXPECT_STREQ(k_gui_widget_get_layout_key(ctx, third), "split");
    EXPECT_EQ(k_gui_widget_get_layout_key(ctx, 999), nullptr);
}

TEST_F(GuiTooltip, AKeyInAClosedWindowOrOfAnotherKindLeavesTheEntryWaiting)
{
    const int w = k_gui_add_window(ctx, "Main", 0, 0, 300, 200);
    pending({entry("Main", "k", K_GUI_KIND_SPLITPANE, 0.4f)});
    const int grid_id = add(w, K_GUI_KIND_DATAGRID, 0, 0, 100, 100);
    // A data grid does not match an entry saved for a split pane, even with the same window and
    // key.
    k_gui_widget_set_layout_key(ctx, grid_id, "k");
    EXPECT_FALSE(ctx->pending_widgets[0].consumed);
    const int pane = add(w, K_GUI_KIND_SPLITPANE, 0, 0, 100, 100);
    k_gui_close_window(ctx, w);
    k_gui_widget_set_layout_key(ctx, pane, "k");
    EXPECT_STREQ(k_gui_widget_get_layout_key(ctx, pane), "k");
    EXPECT_FALSE(ctx->pending_widgets[0].consumed);
    EXPECT_TRUE(ratios_set.empty());
    // Once the window is open again, setting the same key does match the entry.
    k_gui_open_window(ctx, w);
    k_gui_widget_set_layout_key(ctx, pane, "k");
    EXPECT_TRUE(ctx->pending_widgets[0].consumed);
    k_gui_widget_set_layout_key(ctx, pane, NULL);
    // Clearing the key leaves an empty string, not NULL.
    EXPECT_STREQ(k_gui_widget_get_layout_key(ctx, pane), "");
}

TEST_F(GuiTooltip, SavedGridColumnsApplyOnlyToAGridOfTheSameWidth)
{
    const int w = k_gui_add_window(ctx, "Main", 0, 0, 300, 200);
    K_GUI_PENDING_WIDGET saved = entry("Main", "grid", K_GUI_KIND_DATAGRID);
    saved.ncols = 5;
    pending({saved});
    // The saved count of 5 differs from the grid's 6 columns. The entry is consumed, but no column
    // moves.
    grid.ncols = 6;
    for (int i = 0; i < 6; i++)
        grid.order[i] = i, grid.visible[i] = 1, grid.width[i] = 80;
    const int id = add(w, K_GUI_KIND_DATAGRID, 0, 0, 100, 100);
    k_gui_widget_set_layout_key(ctx, id, "grid");
    EXPECT_TRUE(ctx->pending_widgets[0].consumed) << "used up without change";
    EXPECT_EQ(grid.order[0], 0);

    /* 4 columns saved as shown in the order 2 0 3 1, column 3 hidden, column 1 at 10 px (raised to 16),
     * column 2 keeping its width. */
    saved.ncols = 4;
    const int order[4] = {2, 0, 3, 1};
    const int visible[4] = {1, 1, 1, 0};
    // Widths are indexed by column. A width of 0 leaves the column's current 80 unchanged, and 10
    // is raised to 16 by fake_set_width.
    const float widths[4] = {120, 10, 0, 60};
    memcpy(saved.order, order, sizeof(order));
    memcpy(saved.visible, visible, sizeof(visible));
    memcpy(saved.width, widths, sizeof(widths));
    pending({saved});
    grid = FakeGrid();
    grid.ncols = 4;
    for (int i = 0; i < 4; i++)
        grid.order[i] = i, grid.visible[i] = 1, grid.width[i] = 80;
    k_gui_widget_set_layout_key(ctx, id, "grid");
    EXPECT_EQ(std::vector<int>(grid.order, grid.order + 4), std::vector<int>({2, 0, 3, 1}));
    EXPECT_EQ(std::vector<int>(grid.visible, grid.visible + 4), std::vector<int>({1, 1, 1, 0}));
    EXPECT_EQ(std::vector<float>(grid.width, grid.width + 4), std::vector<float>({120, 16, 80, 60}));

    /* A saved column that no later position shows leaves that position alone. */
    const int odd[3] = {7, 2, 1};
    grid = FakeGrid();
    grid.ncols = 3;
    for (int i = 0; i < 3; i++)
        grid.order[i] = i;
    const int all[3] = {1, 1, 1};
    const float none[3] = {0, 0, 0};
    _apply_pending_datagrid(ctx, id, 3, odd, all, none);
    EXPECT_EQ(std::vector<int>(grid.order, grid.order + 3), std::vector<int>({0, 2, 1}));
}

} // namespace
