/* The key/value table: slots reused lowest first, rows moved and duplicated by their contents, the move buttons of
 * the editable look, the column shares and their split panes, scaling with the window, cells edited through
 * k_gui_process_event, rows removed while being edited, values longer than a cell's typing limit, a full table of
 * 128 rows in a scrolled window, and a record destroyed before its widgets. Built-in font; the drawing with the
 * interface font. No X server. */
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "draw_probe.h"
#include "event_fixture.h"
#include "gui_fixture.h"

namespace {

using ev::calls;
using ev::joined;

// Appends "removed <slot>" to the shared call log, so a test can check through joined() both that
// the remove callback fired and which slot it named.
void on_removed(int slot, void *)
{
    calls().push_back("removed " + std::to_string(slot));
}

/* Offers one word to a cell's suggestions, so that typing opens its pop-up. */
void offer_header(const char *, void *handle, void *)
{
    k_gui_textarea_suggest_add(handle, "Content-Type");
}

// Each test gets a 600x400 window and a table made with the arguments 28 and 4. The layout tests
// below show these as the row pitch and the margin. The same table is destroyed again in TearDown.
class KvTable : public ev::EventTest {
protected:
    void SetUp() override
    {
        ev::EventTest::SetUp();
        w = window(0, 0, 600, 400);
        // The table's remove callback is on_removed with NULL user data, so the clicks through the
        // dispatcher leave a trace in the call log.
        t = k_gui_kvtable_create(ctx, w, 28, 4, on_removed, NULL);
        ASSERT_NE(t, nullptr);
    }
    void TearDown() override
    {
        // Takes the record's address and sets it to null. Tests that already destroyed t leave a
        // null pointer here, and destroying a null record is allowed
        // (EveryOperationTakesANullTable shows this).
        k_gui_kvtable_destroy(&t);
        ev::EventTest::TearDown();
    }
    std::string text(int id) { return k_gui_textarea_get_text(ctx, id); }
    // Indexes by slot, not by screen position. The reference stays usable only while the record
    // lives, which is why WidgetsOutliveTheRecordAndDoNothingThen copies the row instead.
    const K_GUI_KVTABLE_ROW &row(int slot) { return t->rows[slot]; }
    /* The live rows as the user sees them, top to bottom: "key=value:description" with "-" when switched off. */
    std::vector<std::string> shown()
    {
        // Screen order is read from the key cells' y rather than assumed from slot order, so a
        // layout that disagrees with the slots shows up as a wrong list.
        std::vector<int> slots;
        for (int s = 0; s < t->slot_count; s++)
            if (t->rows[s].in_use)
                slots.push_back(s);
        std::sort(slots.begin(), slots.end(),
                  [&](int a, int b) { return wgt(row(a).key_id)->y < wgt(row(b).key_id)->y; });
        std::vector<std::string> v;
        for (int s : slots) {
            const K_GUI_KVTABLE_ROW &r = row(s);
            // For example, row A with value 1, description a and switched on gives "A=1:a". Row B,
            // switched off, gives "B=2:b-".
            v.push_back(text(r.key_id) + "=" + text(r.value_id) + ":" + text(r.desc_id) +
                        (k_gui_checkbox_is_checked(ctx, r.enabled_id) ? "" : "-"));
        }
        return v;
    }
    // On an empty table the three rows must land in slots 0, 1 and 2 in turn. Only B, the middle
    // one, is added switched off.
    void add3()
    {
        ASSERT_EQ(k_gui_kvtable_add_row(t, "A", "1", "a", 1), 0);
        ASSERT_EQ(k_gui_kvtable_add_row(t, "B", "2", "b", 0), 1);
        ASSERT_EQ(k_gui_kvtable_add_row(t, "C", "3", "c", 1), 2);
    }
    /* Screen centre of a widget. */
    int cx(int id) { return (int)(ox(w) + wgt(id)->x + wgt(id)->w / 2); }
    int cy(int id) { return (int)(oy(w) + wgt(id)->y + wgt(id)->h / 2); }
    void click_on(int id) { click(cx(id), cy(id)); }
    /* Drags a split pane's divider to a client x. */
    void drag_divider(int split, float to_x)
    {
        const K_GUI_WIDGET *s = wgt(split);
        const int x = (int)(ox(w) + s->x + s->w * k_gui_splitpane_get_ratio(ctx, split));
        const int y = (int)(oy(w) + s->y + s->h / 2);
        move(x, y);
        down(x, y);
        move((int)(ox(w) + to_x), y);
        up((int)(ox(w) + to_x), y);
    }
    // Each code point goes out as the character of a key event whose key code is always A. The
    // cell inserts the character; the key code plays no part here.
    void type(const char32_t *chars)
    {
        for (; *chars; chars++)
            type_key(ALLEGRO_KEY_A, 0, (int)*chars);
    }

    // Stays -1 until SetUp makes the window.
    int w = -1;
    K_GUI_KVTABLE *t = nullptr;
};

TEST_F(KvTable, AnEmptyTableHasItsHeaderTheAddButtonAndNoRow)
{
    EXPECT_EQ(k_gui_kvtable_get_count(t), 0);
    EXPECT_EQ(t->slot_count, 0);
    // The window size at creation is kept as the reference that TheLayoutScalesWithTheWindow
    // scales against.
    EXPECT_FLOAT_EQ(t->ref_w, 600);
    EXPECT_FLOAT_EQ(t->ref_h, 400);
    // The header is 20 px high and sits at the margin, so the labels are at y 4 and the first row
    // or the add button starts at 4 + 20 = 24.
    EXPECT_EQ(t->header_h, 20);
    EXPECT_EQ(k_gui_button_get_label(ctx, t->add_id), std::string("+"));
    const char *labels[] = {"Key", "Value", "Description", "On"};
    const int ids[] = {t->key_label_id, t->value_label_id, t->desc_label_id, t->on_label_id};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(k_gui_label_get_text(ctx, ids[i]), std::string(labels[i]));
        EXPECT_FLOAT_EQ(wgt(ids[i])->y, 4) << labels[i];
    }
    EXPECT_FLOAT_EQ(wgt(t->add_id)->y, 24) << "right under the header";
    EXPECT_FLOAT_EQ(wgt(t->add_id)->h, 24);
    EXPECT_TRUE(wgt(t->split1_id)->visible);
    // With no rows the split pane covers only the header; with three rows it grows to 20 + 3 * 28.
    EXPECT_FLOAT_EQ(wgt(t->split1_id)->h, 20);

    /* Nothing to remove, move or copy. */
    k_gui_kvtable_remove_row(t, 0);
    k_gui_kvtable_clear(t);
    EXPECT_EQ(k_gui_kvtable_move_row(t, 0, 1), -1);
    EXPECT_EQ(k_gui_kvtable_duplicate_row(t, 0), -1);
    EXPECT_EQ(k_gui_kvtable_get_count(t), 0);
}

TEST_F(KvTable, EveryOperationTakesANullTable)
{
    EXPECT_EQ(k_gui_kvtable_create(NULL, w, 28, 4, NULL, NULL), nullptr);
    EXPECT_EQ(k_gui_kvtable_add_row(NULL, "k", "v", "d", 1), -1);
    EXPECT_EQ(k_gui_kvtable_move_row(NULL, 0, 1), -1);
    EXPECT_EQ(k_gui_kvtable_duplicate_row(NULL, 0), -1);
    EXPECT_EQ(k_gui_kvtable_get_count(NULL), 0);
    k_gui_kvtable_remove_row(NULL, 0);
    k_gui_kvtable_clear(NULL);
    k_gui_kvtable_set_columns(NULL, 1, 1, 1);
    k_gui_kvtable_set_editable(NULL, 1);
    k_gui_kvtable_set_placeholders(NULL, "a", "b");
    k_gui_kvtable_set_offset_y(NULL, 3);
    k_gui_kvtable_relayout(NULL);
    K_GUI_KVTABLE *none = NULL;
    k_gui_kvtable_destroy(&none);
    k_gui_kvtable_destroy(NULL);

    // Window id 9999 does not exist, yet a record still comes back. Its reference width stays 0
    // and it refuses every row with -1.
    K_GUI_KVTABLE *lost = k_gui_kvtable_create(ctx, 9999, 28, 4, NULL, NULL);
    ASSERT_NE(lost, nullptr) << "a table without its window is made, and does nothing";
    EXPECT_EQ(lost->ref_w, 0);
    EXPECT_EQ(k_gui_kvtable_add_row(lost, "k", "v", "d", 1), -1);
    k_gui_kvtable_destroy(&lost);
    EXPECT_EQ(lost, nullptr);
}

TEST_F(KvTable, RowsStackInSlotOrderAndAFreedSlotIsReusedFirst)
{
    add3();
    EXPECT_EQ(shown(), (std::vector<std::string>{"A=1:a", "B=2:b-", "C=3:c"}));
    k_gui_kvtable_remove_row(t, 0);
    EXPECT_EQ(k_gui_kvtable_get_count(t), 2);
    // slot_count counts every slot ever used, not the live rows. A freed slot keeps its widgets
    // and only hides them.
    EXPECT_EQ(t->slot_count, 3) << "a removed row keeps its slot's widgets";
    EXPECT_FALSE(wgt(row(0).key_id)->visible);
    EXPECT_FALSE(wgt(row(0).enabled_id)->visible);
    // The layout packs the live rows with no gap, so B moves from y 52 up to 24 even though its
    // slot is still 1.
    EXPECT_FLOAT_EQ(wgt(row(1).key_id)->y, 24) << "B moved up to the first row";
    k_gui_kvtable_remove_row(t, 0);
    EXPECT_EQ(k_gui_kvtable_get_count(t), 2) << "a free slot is not removed twice";

    // The lowest free slot is taken first. Its widgets are reused from A, so the NULL value and
    // description must clear A's old texts.
    EXPECT_EQ(k_gui_kvtable_add_row(t, "D", NULL, NULL, 0), 0);
    EXPECT_EQ(shown(), (std::vector<std::string>{"D=:-", "B=2:b-", "C=3:c"}))
        << "D shows first, in slot 0, and its NULL texts are empty, not A's";
    EXPECT_TRUE(wgt(row(0).key_id)->visible);
    EXPECT_EQ(t->slot_count, 3);
    // Three rows put the add button at 24 + 84 = 108.
    EXPECT_FLOAT_EQ(wgt(t->add_id)->y, 24 + 3 * 28);

    k_gui_kvtable_clear(t);
    EXPECT_EQ(k_gui_kvtable_get_count(t), 0);
    EXPECT_EQ(shown().size(), 0u);
    EXPECT_FLOAT_EQ(wgt(t->add_id)->y, 24);
    // After clear every slot is free again, so the next row takes slot 0.
    EXPECT_EQ(k_gui_kvtable_add_row(t, "E", "5", "e", 1), 0);
}

TEST_F(KvTable, LayoutPlacesTheColumnsTheBoxAndTheButtons)
{
    add3();
    /* 600 wide, margin 4: text width 592 - (24 + 6) - 6 - 24 = 532 shared in thirds with 10 px between. */
    const K_GUI_KVTABLE_ROW &r = row(1);
    const float tw = 532, third = tw / 3;
    struct Case {
        int id;
        float x, y, w, h;
    } cases[] = {
        {r.key_id, 4, 52, third - 5, 24},
        {r.value_id, 4 + third + 5, 52, third - 10, 24},
        {r.desc_id, 4 + 2 * third + 5, 52, third - 5, 24},
        {r.enabled_id, 4 + tw + 6, 52, 24, 24},
        {r.remove_id, 4 + tw + 6 + 24 + 6, 52, 24, 24},
        {t->value_label_id, 4 + third + 5, 4, third - 10, 18},
        {t->on_label_id, 4 + tw + 6, 4, 24 + 6 + 24, 18},
        {t->add_id, 4, 24 + 3 * 28, 30, 24},
        {t->split1_id, 4, 4, tw, 20 + 3 * 28},
        {t->split2_id, 4, 4, tw, 20 + 3 * 28},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        const K_GUI_WIDGET *g = wgt(c.id);
        EXPECT_NEAR(g->x, c.x, 0.01);
        EXPECT_NEAR(g->y, c.y, 0.01);
        EXPECT_NEAR(g->w, c.w, 0.01);
        EXPECT_NEAR(g->h, c.h, 0.01);
        EXPECT_TRUE(g->visible);
        // norm_x is the x divided by the 600 px window width, so the two rectangles must change
        // together.
        EXPECT_NEAR(g->norm_x, g->x / 600, 1e-5) << "the normalised rectangle follows";
    }
    EXPECT_FLOAT_EQ(wgt(r.remove_id)->x + 24, 596) << "the remove button ends at the right margin";
    EXPECT_FALSE(wgt(r.up_id)->visible);
    EXPECT_FALSE(wgt(r.dup_id)->visible);
    EXPECT_NEAR(k_gui_splitpane_get_ratio(ctx, t->split1_id), 1.0 / 3, 1e-5);
    EXPECT_NEAR(k_gui_splitpane_get_ratio(ctx, t->split2_id), 2.0 / 3, 1e-5);

    // The offset moves everything down by the same amount: the header from 4 to 104 and row 1 from
    // 52 to 152.
    k_gui_kvtable_set_offset_y(t, 100);
    EXPECT_FLOAT_EQ(wgt(t->key_label_id)->y, 104);
    EXPECT_FLOAT_EQ(wgt(r.key_id)->y, 152);
}

// A direction of +1 or -1 moves and 0 duplicates. The result is the slot that now holds the moved
// contents or the copy, or -1 when nothing changes.
TEST_F(KvTable, MovingAndDuplicatingCarryContentsNotWidgets)
{
    struct Case {
        const char *what;
        int slot;
        int direction; /* 0: duplicate */
        int result;
        std::vector<std::string> after;
    } cases[] = {
        {"B down", 1, 1, 2, {"A=1:a", "C=3:c", "B=2:b-"}},
        {"B up", 1, -1, 0, {"B=2:b-", "A=1:a", "C=3:c"}},
        {"A up", 0, -1, -1, {"A=1:a", "B=2:b-", "C=3:c"}},
        {"C down", 2, 1, -1, {"A=1:a", "B=2:b-", "C=3:c"}},
        {"direction 0", 1, 0, 2, {"A=1:a", "B=2:b-", "B=2:b-", "C=3:c"}},
        {"duplicate C", 2, 0, 3, {"A=1:a", "B=2:b-", "C=3:c", "C=3:c"}},
        {"free slot", 5, 1, -1, {"A=1:a", "B=2:b-", "C=3:c"}},
        {"negative slot", -1, 0, -1, {"A=1:a", "B=2:b-", "C=3:c"}},
    };
    // Every case starts from a cleared table with A, B and C again, so no case sees the outcome of
    // an earlier one.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        k_gui_kvtable_clear(t);
        add3();
        const int got = c.direction ? k_gui_kvtable_move_row(t, c.slot, c.direction)
                                    : k_gui_kvtable_duplicate_row(t, c.slot);
        EXPECT_EQ(got, c.result);
        EXPECT_EQ(shown(), c.after);
    }
    EXPECT_EQ(k_gui_kvtable_move_row(t, 1, 0), -1) << "direction 0 moves nothing";

    /* With the first slot free, the copy of B lands right after B although the new row takes slot 0 above it:
     * the contents shift down instead. */
    k_gui_kvtable_clear(t);
    add3();
    k_gui_kvtable_remove_row(t, 0);
    EXPECT_EQ(k_gui_kvtable_duplicate_row(t, 1), 1);
    EXPECT_EQ(shown(), (std::vector<std::string>{"B=2:b-", "B=2:b-", "C=3:c"}));
    EXPECT_EQ(text(row(0).key_id), "B");
    EXPECT_EQ(text(row(2).key_id), "C");
}

TEST_F(KvTable, TheEditableLookAndItsMoveButtons)
{
    ASSERT_EQ(k_gui_kvtable_add_row(t, "only", "", "", 1), 0);
    // Any nonzero value is stored as 1.
    k_gui_kvtable_set_editable(t, 7);
    EXPECT_EQ(t->editable, 1);
    const K_GUI_KVTABLE_ROW &r = row(0);
    EXPECT_EQ(k_gui_button_get_glyph(ctx, r.remove_id), K_GUI_GLYPH_CROSS);
    EXPECT_EQ(std::string(wgt(r.remove_id)->tooltip), "Remove");
    EXPECT_EQ(k_gui_button_get_glyph(ctx, t->add_id), K_GUI_GLYPH_PLUS);
    EXPECT_EQ(std::string(wgt(t->add_id)->tooltip), "Add row");
    struct Glyph {
        int id;
        int glyph;
        const char *label;
    } glyphs[] = {{r.up_id, K_GUI_GLYPH_ARROW_UP, "Move up"},
                  {r.down_id, K_GUI_GLYPH_ARROW_DOWN, "Move down"},
                  {r.dup_id, K_GUI_GLYPH_DUPLICATE, "Duplicate"}};
    // Margin 4 plus text width 442 plus gap 6 plus box 24. The 150 taken from 592 is the box, four
    // 24 px buttons and five 6 px gaps (24 + 96 + 30). Each button then starts 6 px after the end
    // of the one before.
    float x = 4 + 442 + 6 + 24;
    for (const Glyph &g : glyphs) {
        SCOPED_TRACE(g.label);
        EXPECT_EQ(k_gui_button_get_glyph(ctx, g.id), g.glyph);
        EXPECT_EQ(std::string(k_gui_button_get_label(ctx, g.id)), g.label);
        EXPECT_EQ(std::string(wgt(g.id)->tooltip), g.label);
        EXPECT_TRUE(wgt(g.id)->visible);
        EXPECT_FLOAT_EQ(wgt(g.id)->x, x + 6) << "text width 592 - 150 = 442, then box, then the three";
        x += 30;
    }
    EXPECT_FLOAT_EQ(wgt(r.remove_id)->x, x + 6);
    EXPECT_FALSE(wgt(r.up_id)->enabled) << "a single row moves nowhere";
    EXPECT_FALSE(wgt(r.down_id)->enabled);

    ASSERT_EQ(k_gui_kvtable_add_row(t, "two", "", "", 1), 1);
    ASSERT_EQ(k_gui_kvtable_add_row(t, "three", "", "", 1), 2);
    EXPECT_EQ(std::string(wgt(row(2).remove_id)->tooltip), "Remove") << "rows made later get the look too";
    // Up is enabled on every row but the first and down on every row but the last, here slots 0 to
    // 2 in screen order.
    const int up[] = {0, 1, 1}, down[] = {1, 1, 0};
    for (int s = 0; s < 3; s++) {
        EXPECT_EQ(wgt(row(s).up_id)->enabled, up[s]) << s;
        EXPECT_EQ(wgt(row(s).down_id)->enabled, down[s]) << s;
    }
    // Removing slot 2 makes slot 1 the last row, so its down button has to be disabled again.
    k_gui_kvtable_remove_row(t, 2);
    EXPECT_FALSE(wgt(row(1).down_id)->enabled) << "the new last row";

    /* The buttons through the dispatcher. */
    click_on(row(1).up_id);
    EXPECT_EQ(shown(), (std::vector<std::string>{"two=:", "only=:"}));
    click_on(row(0).dup_id);
    EXPECT_EQ(shown(), (std::vector<std::string>{"two=:", "two=:", "only=:"}));
    click_on(row(1).down_id);
    EXPECT_EQ(shown(), (std::vector<std::string>{"two=:", "only=:", "two=:"}));

    // Leaving the editable look clears the glyphs and tooltips and hides the move buttons. The
    // remove button returns to 596 - 24 = 572.
    k_gui_kvtable_set_editable(t, 0);
    EXPECT_EQ(k_gui_button_get_glyph(ctx, r.remove_id), K_GUI_GLYPH_NONE) << "its label x shows again";
    EXPECT_EQ(wgt(r.remove_id)->tooltip, nullptr);
    EXPECT_EQ(k_gui_button_get_glyph(ctx, t->add_id), K_GUI_GLYPH_NONE);
    EXPECT_EQ(wgt(t->add_id)->tooltip, nullptr);
    EXPECT_FALSE(wgt(r.up_id)->visible);
    EXPECT_FLOAT_EQ(wgt(r.remove_id)->x, 572);
}

TEST_F(KvTable, ColumnSharesResetWithTheColumnCountAndKeepTheirMinimum)
{
    add3();
    // Value column off, description on (5 is stored as 1), box on: two columns, each half of 532,
    // that is 266, so the description starts at 4 + 266 + 5.
    k_gui_kvtable_set_columns(t, 0, 5, 1);
    EXPECT_EQ(t->show_desc, 1);
    EXPECT_EQ(t->ncols, 2);
    EXPECT_FLOAT_EQ(t->col_frac[0], 0.5f);
    EXPECT_FLOAT_EQ(t->col_frac[1], 0.5f);
    EXPECT_FLOAT_EQ(t->col_frac[2], 0.0f);
    const K_GUI_KVTABLE_ROW &r = row(0);
    EXPECT_FALSE(wgt(r.value_id)->visible);
    EXPECT_FALSE(wgt(t->value_label_id)->visible);
    EXPECT_FALSE(wgt(t->split2_id)->visible);
    EXPECT_NEAR(wgt(r.desc_id)->x, 4 + 266 + 5, 0.01) << "the description takes the second column";
    EXPECT_NEAR(wgt(t->desc_label_id)->x, 4 + 266 + 5, 0.01);

    /* Far left: the boundary stops 40 px right of the margin, so the key column is 35 px wide. */
    drag_divider(t->split1_id, -50);
    EXPECT_NEAR(wgt(r.key_id)->w, 35, 0.01);
    EXPECT_NEAR(t->col_frac[0] + t->col_frac[1], 1, 1e-5);
    drag_divider(t->split1_id, 900);
    EXPECT_NEAR(wgt(r.desc_id)->w, 35, 0.01) << "and the last column likewise on the right";

    // Setting the columns again brings back equal shares, whatever the drags left behind.
    k_gui_kvtable_set_columns(t, 1, 1, 1);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(t->col_frac[i], 1.0 / 3, 1e-5) << "thirds again";
    EXPECT_TRUE(wgt(r.value_id)->visible);
    // Dragging the second divider left squeezes the value column down to its 40 px minimum, 30 px
    // once both gaps are taken off. Pushing the first divider right then stops at the same
    // minimum.
    drag_divider(t->split2_id, -50);
    EXPECT_NEAR(wgt(r.value_id)->w, 30, 0.01) << "the value column keeps its 40 px share (less the gaps)";
    drag_divider(t->split1_id, 900);
    EXPECT_NEAR(wgt(r.value_id)->w, 30, 0.01);
    EXPECT_NEAR(wgt(r.key_id)->x + wgt(r.key_id)->w + 10, wgt(r.value_id)->x, 0.01);
    EXPECT_NEAR(t->col_frac[0] + t->col_frac[1] + t->col_frac[2], 1, 1e-5);

    // With one column, the key cell takes the text width less the remove button and its 6 px gap.
    // The split pane is hidden, so a drag on it leaves the share at 1.
    k_gui_kvtable_set_columns(t, 0, 0, 0);
    EXPECT_NEAR(wgt(r.key_id)->w, 592 - 30, 0.01) << "one column takes the text width; no box, no On label";
    EXPECT_FALSE(wgt(r.enabled_id)->visible);
    EXPECT_FALSE(wgt(t->on_label_id)->visible);
    EXPECT_FALSE(wgt(t->split1_id)->visible);
    drag_divider(t->split1_id, 100);
    EXPECT_EQ(t->ncols, 1);
    EXPECT_FLOAT_EQ(t->col_frac[0], 1);
}

// Each case gives a window setting and size, with the factors the layout should scale by relative
// to the 600x400 it was made in. With no resize policy only x follows the window. Height follows
// only with move-and-resize or the detach flag that scales widgets.
TEST_F(KvTable, TheLayoutScalesWithTheWindow)
{
    struct Case {
        const char *what;
        int policy;
        int detach;
        float w, h;
        float sx, sy;
    } cases[] = {
        {"twice as wide", K_GUI_RESIZE_POLICY_NONE, 0, 1200, 800, 2, 1},
        {"moved only", K_GUI_RESIZE_POLICY_MOVE, 0, 1200, 800, 2, 1},
        {"resized", K_GUI_RESIZE_POLICY_MOVE_RESIZE, 0, 1200, 800, 2, 2},
        {"narrower and shorter", K_GUI_RESIZE_POLICY_MOVE_RESIZE, 0, 300, 200, 0.5f, 0.5f},
        {"detached, scaled", K_GUI_RESIZE_POLICY_NONE, K_GUI_DETACH_SCALE_WIDGETS, 600, 800, 1, 2},
        {"detached, not scaled", K_GUI_RESIZE_POLICY_NONE, K_GUI_DETACH_RESIZABLE, 600, 800, 1, 1},
    };
    add3();
    int fake_display = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        K_GUI_WINDOW *wn = win(w);
        wn->resize_policy = c.policy;
        wn->detach_flags = c.detach;
        // A non-null display marks the window as detached for this relayout only. It is reset to
        // NULL right after, so nothing later in the test sees it.
        wn->display = c.detach ? (ALLEGRO_DISPLAY *)&fake_display : NULL;
        wn->w = c.w;
        wn->h = c.h;
        k_gui_kvtable_relayout(t);
        wn->display = NULL;
        const K_GUI_KVTABLE_ROW &r = row(0);
        EXPECT_FLOAT_EQ(wgt(r.key_id)->x, 4 * c.sx);
        EXPECT_FLOAT_EQ(wgt(r.remove_id)->w, 24 * c.sx);
        // For example, "twice as wide" gives 1200 - 8 - 48 = 1144.
        EXPECT_FLOAT_EQ(wgt(r.remove_id)->x, c.w - 4 * c.sx - 24 * c.sx) << "margin and button scale";
        EXPECT_FLOAT_EQ(wgt(r.remove_id)->x - wgt(r.enabled_id)->x, 30 * c.sx) << "gap and button scale";
        EXPECT_FLOAT_EQ(wgt(t->add_id)->w, 30 * c.sx);
        EXPECT_FLOAT_EQ(wgt(t->key_label_id)->y, 4 * c.sy);
        EXPECT_FLOAT_EQ(wgt(row(1).key_id)->y - wgt(r.key_id)->y, 28 * c.sy) << "row pitch";
        EXPECT_FLOAT_EQ(wgt(r.key_id)->h, 24 * c.sy);
        EXPECT_FLOAT_EQ(wgt(r.key_id)->y, (4 + 20) * c.sy);
    }
}

TEST_F(KvTable, ThePlusAndRemoveButtonsThroughTheDispatcher)
{
    add3();
    click_on(t->add_id);
    EXPECT_EQ(k_gui_kvtable_get_count(t), 4);
    // The plus button adds an empty row that is switched on, so it shows as "=:" with no trailing
    // "-".
    EXPECT_EQ(shown().back(), "=:") << "an empty row, switched on";
    click_on(row(1).remove_id);
    // The log holds exactly one entry, naming slot 1.
    EXPECT_EQ(joined(), "removed 1") << "the caller hears after the row is gone";
    EXPECT_EQ(shown(), (std::vector<std::string>{"A=1:a", "C=3:c", "=:"}));
    click_on(t->add_id);
    // Slot 1 is refilled first, so the new row shows between A and C rather than at the end.
    EXPECT_EQ(shown(), (std::vector<std::string>{"A=1:a", "=:", "C=3:c", "=:"})) << "the free slot 1 first";
}

TEST_F(KvTable, CellsAreEditedThroughTheDispatcherInUtf8)
{
    add3();
    const K_GUI_KVTABLE_ROW &r = row(1);
    click(cx(r.key_id), cy(r.key_id));
    ASSERT_EQ(k_gui_get_focus(ctx), r.key_id);
    type(U"-\u00e9\u6f22\U0001F600");
    // The code points take 2, 3 and 4 bytes in UTF-8, each appended after B's existing text.
    EXPECT_EQ(text(r.key_id), "B-\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80");
    type_key(ALLEGRO_KEY_BACKSPACE);
    EXPECT_EQ(text(r.key_id), "B-\xC3\xA9\xE6\xBC\xA2") << "Backspace takes the whole four-byte character";
    // Clicking into another cell moves the focus there, so the next character lands in the value
    // cell.
    click(cx(r.value_id), cy(r.value_id));
    type(U"\u00fc");
    EXPECT_EQ(text(r.value_id), "2\xC3\xBC");

    /* The edited texts travel with their row. */
    EXPECT_EQ(k_gui_kvtable_move_row(t, 1, -1), 0);
    EXPECT_EQ(shown()[0], "B-\xC3\xA9\xE6\xBC\xA2=2\xC3\xBC:b-");

    /* Typing stops at the cell's limit of 256 bytes. */
    k_gui_kvtable_clear(t);
    // 254 bytes plus x and y make 256. The é would need two more bytes and is dropped whole rather
    // than split.
    ASSERT_EQ(k_gui_kvtable_add_row(t, std::string(254, 'k').c_str(), "", "", 1), 0);
    click(cx(row(0).key_id), cy(row(0).key_id));
    // End puts the cursor after the existing text, wherever the click left it, so typing appends.
    type_key(ALLEGRO_KEY_END);
    type(U"xy\u00e9");
    EXPECT_EQ(text(row(0).key_id), std::string(254, 'k') + "xy");
}

TEST_F(KvTable, RemovingTheRowBeingEditedTakesTheFocusAndThePopUpAway)
{
    add3();
    const K_GUI_KVTABLE_ROW &r = row(1);
    // With this callback, any typing into B's key cell offers one word, which opens the pop-up.
    k_gui_textarea_set_suggest(ctx, r.key_id, offer_header, NULL, NULL);
    click(cx(r.key_id), cy(r.key_id));
    type(U"C");
    ASSERT_EQ(k_gui_get_focus(ctx), r.key_id);
    ASSERT_TRUE(k_gui_textarea_suggest_is_open(ctx, r.key_id));

    // Removing the focused row must clear the focus and close its pop-up; suggest_owner -1 means
    // no cell owns a pop-up.
    k_gui_kvtable_remove_row(t, 1);
    EXPECT_EQ(k_gui_get_focus(ctx), -1);
    EXPECT_FALSE(k_gui_textarea_suggest_is_open(ctx, r.key_id));
    EXPECT_EQ(ctx->suggest_owner, -1);
    type(U"zz");
    EXPECT_EQ(text(r.key_id), "BC") << "nothing typed lands in the hidden cell";

    /* The same for a cleared table, with the focus in a value cell. */
    click(cx(row(2).value_id), cy(row(2).value_id));
    ASSERT_EQ(k_gui_get_focus(ctx), row(2).value_id);
    k_gui_kvtable_clear(t);
    EXPECT_EQ(k_gui_get_focus(ctx), -1);
    type(U"q");
    EXPECT_EQ(text(row(2).value_id), "3");

    /* And for a cell whose column is hidden. */
    ASSERT_EQ(k_gui_kvtable_add_row(t, "k", "v", "d", 1), 0);
    click(cx(row(0).desc_id), cy(row(0).desc_id));
    ASSERT_EQ(k_gui_get_focus(ctx), row(0).desc_id);
    // Hiding the description column drops the focus from the now hidden desc cell.
    k_gui_kvtable_set_columns(t, 1, 0, 1);
    EXPECT_EQ(k_gui_get_focus(ctx), -1);
}

TEST_F(KvTable, ValuesLongerThanACellKeepEveryByte)
{
    std::string token = "Bearer ";
    // Each chunk is 8 bytes, so the token is 7 + 150 * 8 = 1207 bytes. The 300-byte key is also
    // past the 256-byte limit that applies to typing.
    for (int i = 0; i < 150; i++)
        token += "eyJ\xE6\xBC\xA2.";
    const std::string key(300, 'K');
    ASSERT_GT(token.size(), 1024u);
    ASSERT_EQ(k_gui_kvtable_add_row(t, key.c_str(), token.c_str(), "jwt", 1), 0);
    ASSERT_EQ(k_gui_kvtable_add_row(t, "Accept", "*/*", "", 1), 1);
    EXPECT_EQ(text(row(0).key_id), key);
    EXPECT_EQ(text(row(0).value_id), token);

    EXPECT_EQ(k_gui_kvtable_move_row(t, 0, 1), 1);
    EXPECT_EQ(text(row(1).value_id), token) << "moved into a cell made for 1024 bytes";
    EXPECT_EQ(text(row(1).key_id), key);
    EXPECT_EQ(text(row(0).value_id), "*/*");
    EXPECT_EQ(k_gui_kvtable_duplicate_row(t, 1), 2);
    EXPECT_EQ(text(row(2).value_id), token);

    /* A multi-megabyte value goes in whole too. */
    const std::string huge(3 << 20, 'v');
    k_gui_kvtable_clear(t);
    ASSERT_EQ(k_gui_kvtable_add_row(t, "big", huge.c_str(), NULL, 1), 0);
    EXPECT_EQ(k_gui_textarea_get_length(ctx, row(0).value_id), huge.size());
}

TEST_F(KvTable, PlaceholdersReachEverySlot)
{
    ASSERT_EQ(k_gui_kvtable_add_row(t, "", "", "", 1), 0);
    // Set after slot 0 exists and before slot 1 is added, so both the existing and the later rows
    // have to receive it. The description cells get none.
    k_gui_kvtable_set_placeholders(t, "variable", "value");
    ASSERT_EQ(k_gui_kvtable_add_row(t, "", "", "", 1), 1);
    for (int s = 0; s < 2; s++) {
        EXPECT_STREQ(data<K_GUI_TEXTAREA_DATA>(row(s).key_id)->placeholder, "variable") << s;
        EXPECT_STREQ(data<K_GUI_TEXTAREA_DATA>(row(s).value_id)->placeholder, "value") << s;
        EXPECT_EQ(data<K_GUI_TEXTAREA_DATA>(row(s).desc_id)->placeholder, nullptr) << s;
    }
    // A NULL key placeholder clears it in the record and in the cells, while the value placeholder
    // changes.
    k_gui_kvtable_set_placeholders(t, NULL, "v2");
    EXPECT_EQ(t->key_placeholder, nullptr);
    EXPECT_EQ(data<K_GUI_TEXTAREA_DATA>(row(1).key_id)->placeholder, nullptr);
    EXPECT_STREQ(data<K_GUI_TEXTAREA_DATA>(row(1).value_id)->placeholder, "v2");
}

TEST_F(KvTable, AFullTableOf128RowsScrollsInItsWindow)
{
    // The fixture's table is destroyed and replaced by one in a scrollable window. TearDown
    // destroys this one instead.
    k_gui_kvtable_destroy(&t);
    const int sw = window(0, 0, 600, 400, K_GUI_WINDOW_SCROLLABLE, "scrolled");
    t = k_gui_kvtable_create(ctx, sw, 28, 4, NULL, NULL);
    for (int i = 0; i < K_GUI_KVTABLE_MAX_ROWS; i++)
        ASSERT_EQ(k_gui_kvtable_add_row(t, ("k" + std::to_string(i)).c_str(), "v", "", 1), i);
    EXPECT_EQ(k_gui_kvtable_add_row(t, "one more", "", "", 1), -1);
    EXPECT_EQ(k_gui_kvtable_get_count(t), 128);
    // The add button sits below all 128 rows: 24 + 3584 = 3608.
    EXPECT_FLOAT_EQ(wgt(t->add_id)->y, 24 + 128 * 28);

    /* Scroll the window down to row 100 and click into its key cell. */
    w = sw;
    const int row100 = t->rows[100].key_id;
    // The wheel is turned until row 100 is within 300 px of the scroll position, or until wheel
    // reports no effect.
    while (win(sw)->scroll_y + 300 < wgt(row100)->y && wheel(590, 200, -5))
        ;
    ASSERT_GT(win(sw)->scroll_y, 0);
    click(cx(row100), cy(row100));
    EXPECT_EQ(k_gui_get_focus(ctx), row100);
    type(U"!");
    EXPECT_EQ(text(row100), "k100!");

    /* The "+" of a full table adds nothing. */
    /* The "+" is the last widget: the window scrolls no further than to show it whole. */
    for (float before = -1; win(sw)->scroll_y != before && win(sw)->scroll_y + 300 < wgt(t->add_id)->y;) {
        before = win(sw)->scroll_y;
        wheel(590, 200, -5);
    }
    click_on(t->add_id);
    EXPECT_EQ(k_gui_kvtable_get_count(t), 128);
    // Freeing slot 127 lets the plus button fill it again, which brings the count back to 128.
    k_gui_kvtable_remove_row(t, 127);
    click_on(t->add_id);
    EXPECT_EQ(k_gui_kvtable_get_count(t), 128) << "with a slot free it adds again";
}

TEST_F(KvTable, WidgetsOutliveTheRecordAndDoNothingThen)
{
    add3();
    k_gui_kvtable_set_editable(t, 1);
    // Copied by value: after destroy, row() would read a freed record.
    const K_GUI_KVTABLE_ROW r = row(1);
    const int add = t->add_id, split = t->split1_id;
    k_gui_kvtable_destroy(&t);
    EXPECT_EQ(t, nullptr);
    ASSERT_NE(wgt(add), nullptr) << "the widgets stay in the window";
    click_on(add);
    click_on(r.remove_id);
    click_on(r.up_id);
    click_on(r.dup_id);
    // Clicks and a drag on every kind of the old table's widgets. None of them may reach the freed
    // record or call on_removed.
    drag_divider(split, 10);
    EXPECT_EQ(joined(), "") << "no callback reaches the freed record";
    EXPECT_TRUE(wgt(r.key_id)->visible);

    /* A new table made afterwards is not reached through the old one's widgets. */
    t = k_gui_kvtable_create(ctx, w, 28, 4, on_removed, NULL);
    ASSERT_EQ(k_gui_kvtable_add_row(t, "new", "", "", 1), 0);
    click_on(add);
    EXPECT_EQ(k_gui_kvtable_get_count(t), 1);
}

/* ---- drawing, with the interface font ---- */

class KvTableDraw : public vt::GuiContextTest {};

TEST_F(KvTableDraw, ATableAsTheUserSeesIt)
{
    // Four rows: a plain one, one in UTF-8, one with a token of about 2000 bytes, and an empty one
    // that shows the placeholders. All are drawn in the editable look.
    const int win = k_gui_add_window(ctx, "Headers", 0, 0, 640, 260);
    K_GUI_KVTABLE *t = k_gui_kvtable_create(ctx, win, 28, 4, NULL, NULL);
    k_gui_kvtable_set_placeholders(t, "name", "value");
    k_gui_kvtable_add_row(t, "Content-Type", "application/json; charset=utf-8", "body format", 1);
    k_gui_kvtable_add_row(t, "X-R\xC3\xA9sum\xC3\xA9", "\xE6\xBC\xA2\xE5\xAD\x97 \xE2\x80\x94 ok", "UTF-8", 0);
    std::string token = "Bearer ";
    while (token.size() < 2000)
        token += "eyJhbGciOiJIUzI1NiJ9.";
    k_gui_kvtable_add_row(t, "Authorization", token.c_str(), "a very long value", 1);
    k_gui_kvtable_add_row(t, "", "", "", 1);
    k_gui_kvtable_set_editable(t, 1);

    // The GUI is drawn into a 640x260 memory bitmap cleared to black, and then pixels are sampled
    // from it.
    vt::MemoryTarget target(640, 260);
    const ALLEGRO_COLOR back = al_map_rgb(0, 0, 0);
    al_clear_to_color(back);
    k_gui_draw(ctx);
    ALLEGRO_BITMAP *b = target.bitmap();
    const K_GUI_WINDOW *wn = k_gui_get_window(ctx, win);
    // Widget positions are relative to the client area, which starts below the title bar.
    const float ox = wn->x, oy = wn->y + _window_titlebar_h(wn);

    const K_GUI_KVTABLE_ROW &empty = t->rows[3], &jwt = t->rows[2];
    auto at = [&](float x, float y) { return vt::pixel(b, (int)(ox + x), (int)(oy + y)); };
    const K_GUI_WIDGET *add = k_gui_get_widget(ctx, t->add_id);
    // The body colour is sampled 20 px below the add button, where no widget is drawn.
    const vt::Rgba body = at(300, add->y + add->h + 20);

    /* The empty key cell shows its background over the body, with the placeholder at its left. */
    const K_GUI_WIDGET *key = k_gui_get_widget(ctx, empty.key_id);
    // The empty cell's right end shows its background blended over the body. At least one pixel
    // near x + 12 to x + 16 must differ from that background, which shows the placeholder text is
    // drawn.
    EXPECT_TRUE(vt::near_rgb(at(key->x + key->w - 6, key->y + key->h / 2), vt::over(key->theme.bg_normal, body)));
    EXPECT_FALSE(vt::near_rgb(at(key->x + 12, key->y + key->h / 2), vt::over(key->theme.bg_normal, body)) &&
                 vt::near_rgb(at(key->x + 14, key->y + key->h / 2), vt::over(key->theme.bg_normal, body)) &&
                 vt::near_rgb(at(key->x + 16, key->y + key->h / 2), vt::over(key->theme.bg_normal, body)));

    /* A 2000-byte value stays inside its cell: the gap before the description shows the body, beside the split
     * pane's band. */
    const K_GUI_WIDGET *value = k_gui_get_widget(ctx, jwt.value_id), *desc = k_gui_get_widget(ctx, jwt.desc_id);
    // The point halfway across the 10 px gap between value and description. Points 4.5 px either
    // side stay inside the gap and show the body, while the centre shows the split pane's band.
    const float gap_mid = (value->x + value->w + desc->x) / 2;
    EXPECT_TRUE(vt::near_rgb(at(gap_mid - 4.5f, value->y + 2), body));
    EXPECT_TRUE(vt::near_rgb(at(gap_mid + 4.5f, value->y + 2), body));
    const K_GUI_WIDGET *split = k_gui_get_widget(ctx, t->split2_id);
    EXPECT_TRUE(vt::near_rgb(at(gap_mid, value->y + 2), vt::over(split->theme.bg_normal, body)));

    /* The remove button draws its cross through its centre. */
    const K_GUI_WIDGET *remove = k_gui_get_widget(ctx, jwt.remove_id);
    // The tolerance of 40 allows for the cross's antialiased edge.
    EXPECT_TRUE(vt::near_rgb(at(remove->x + remove->w / 2, remove->y + remove->h / 2),
                             vt::rgba_of(remove->theme.text_normal), 40));
    EXPECT_FALSE(vt::save_screenshot(b, "kvtable").empty());
    // This test has no fixture table, so it destroys its own.
    k_gui_kvtable_destroy(&t);
}

} // namespace
