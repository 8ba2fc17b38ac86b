/* The data grid: columns and rows with their capacities, the cell order of sorting against an independent model
 * (numbers by value at any length, words without regard to case, equal cells keeping their order), selection and
 * row colours through a sort, the column order, the pixels of header, rows, lines and bars, and the real kind
 * clicked, dragged, keyed and wheeled through k_gui_process_event, up to 100,000 rows. Exact numbers with
 * Allegro's built-in font (8 px per character, rows of 8 + 4 px); a screenshot with the interface font. No X
 * server. */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "draw_probe.h"
#include "event_fixture.h"
#include "event_standins.h"
#include "gui_fixture.h"
#include "k_common.h"
#include "widget_text.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The fixture builds grids in a 500 x 400 window. Its helpers read back a column's cells, the
// selection flags and the column order, each as one string, so one expectation compares a whole
// state.
class DataGrid : public ev::EventTest {
protected:
    // ASSERT stops the test if the window is missing, so no helper ever uses w = -1.
    void SetUp() override
    {
        ev::EventTest::SetUp();
        w = window(0, 0, 500, 400);
        ASSERT_GE(w, 0);
    }
    // Every grid reports selection changes through ev::on_index, which shows up as "index <id>
    // <row>" in ev::joined.
    int grid(float x, float y, float gw, float gh)
    {
        return k_gui_add_datagrid(ctx, w, x, y, gw, gh, ev::on_index, NULL);
    }
    /* A grid with the columns (title, width) and rows given. */
    int table(float x, float y, float gw, float gh, const std::vector<std::pair<std::string, float>> &cols,
              const Rows &rows)
    {
        // Each column must be accepted; a refused one fails the test where it happens.
        const int id = grid(x, y, gw, gh);
        for (const auto &c : cols)
            EXPECT_GE(k_gui_datagrid_add_column(ctx, id, c.first.c_str(), c.second), 0);
        add_rows(id, rows);
        return id;
    }
    // The strings live in `rows` until add_row returns, so the pointers passed stay valid through
    // the call.
    void add_rows(int id, const Rows &rows)
    {
        for (const auto &r : rows) {
            std::vector<const char *> texts;
            for (const std::string &t : r)
                texts.push_back(t.c_str());
            ASSERT_GE(k_gui_datagrid_add_row(ctx, id, texts.data()), 0);
        }
    }
    /* One column's cells top to bottom, joined by commas. */
    std::string column(int id, int col)
    {
        // Out-of-range cells come back null and are shown as "(null)", which keeps them distinct
        // from empty cells.
        std::string s;
        for (int r = 0; r < k_gui_datagrid_get_row_count(ctx, id); r++) {
            const char *c = k_gui_datagrid_get_cell(ctx, id, r, col);
            s += (r ? "," : "") + std::string(c ? c : "(null)");
        }
        return s;
    }
    /* '1' for every selected row. */
    std::string sel(int id)
    {
        std::string s;
        for (int r = 0; r < k_gui_datagrid_get_row_count(ctx, id); r++)
            s += k_gui_datagrid_is_row_selected(ctx, id, r) ? '1' : '0';
        return s;
    }
    // Indices are joined without separators, so this reading works for fewer than ten columns.
    std::string order(int id)
    {
        std::string s;
        for (int p = 0; p < k_gui_datagrid_get_ncols(ctx, id); p++)
            s += std::to_string(k_gui_datagrid_get_col_order(ctx, id, p));
        return s;
    }
    // rec gives the grid's data record; several tests change its fields directly.
    K_GUI_DATAGRID_DATA *rec(int id) { return data<K_GUI_DATAGRID_DATA>(id); }
    // This calls the data grid kind's draw entry for one widget only, bypassing k_gui_draw and its
    // frame bookkeeping.
    void draw(int id) { _kind_entry(K_GUI_KIND_DATAGRID)->draw(wgt(id), 0, 0, font, 0, &ctx->style); }
    /* Screen point of a spot inside the grid at (x, y) from its corner. */
    int sx(int id, float x) { return (int)(ox(w) + wgt(id)->x + x); }
    int sy(int id, float y) { return (int)(oy(w) + wgt(id)->y + y); }
    /* The middle of body row r (on screen) with 12 px rows under a 12 px header. */
    int row_y(int id, int r) { return sy(id, 12 + 12 * (r - rec(id)->first_row) + 6); }
    // This is the window from SetUp that every grid is added to.
    int w = -1;
};

// numbered(3) gives {r0,0}, {r1,1}, {r2,2}. The second column is the row's original index, so it
// can be read back after a sort.
Rows numbered(int n, const std::string &prefix = "r")
{
    Rows rows;
    for (int i = 0; i < n; i++)
        rows.push_back({prefix + std::to_string(i), std::to_string(i)});
    return rows;
}

/* ---- columns, rows and their capacities ---- */

TEST_F(DataGrid, ColumnsAndRowsGrowAndCopyTheirTexts)
{
    // A grid starts with no resize column, no sort column, ascending direction, and neither a
    // selected row nor an anchor.
    const int id = grid(10, 10, 300, 200);
    ASSERT_GE(id, 0);
    K_GUI_DATAGRID_DATA *g = rec(id);
    EXPECT_EQ(g->resize_col, -1);
    EXPECT_EQ(g->sort_col, -1);
    EXPECT_EQ(g->sort_dir, 1);
    EXPECT_EQ(g->selected, -1);
    EXPECT_EQ(g->sel_anchor, -1);
    // A row is refused until there is at least one column.
    EXPECT_EQ(k_gui_datagrid_add_row(ctx, id, NULL), -1) << "no columns yet";

    // kept is the width actually stored: NULL, 0, -5 and NaN all become 80, while 16.5 is kept as
    // given.
    struct Col {
        const char *title;
        float width;
        float kept;
    } cols[] = {{"Name", 120, 120}, {NULL, 0, 80}, {"Size", -5, 80}, {"Not a number", NAN, 80}, {"E", 16.5f, 16.5f}};
    for (int i = 0; i < 5; i++) {
        // Each new column returns its index, and starts out visible.
        EXPECT_EQ(k_gui_datagrid_add_column(ctx, id, cols[i].title, cols[i].width), i);
        EXPECT_EQ(k_gui_datagrid_get_col_width(ctx, id, i), cols[i].kept) << i;
        EXPECT_EQ(k_gui_datagrid_get_col_visible(ctx, id, i), 1);
    }
    // A NULL title is stored as the empty string.
    EXPECT_STREQ(k_gui_datagrid_get_col_title(ctx, id, 1), "");
    // Column capacity starts at 4 and doubles to 8 for the fifth column.
    EXPECT_EQ(g->cols_cap, 8u) << "4, then doubled";
    EXPECT_EQ(order(id), "01234");
    /* Titles are cut at 127 bytes on a whole character. */
    const std::string long_title = vt::repeat("\xE6\xBC\xA2", 60);
    // Sixty three-byte sequences make 180 bytes. Within 127 bytes, 42 whole sequences fit, which
    // is 126 bytes; a 43rd would need 129.
    const int t = k_gui_datagrid_add_column(ctx, id, long_title.c_str(), 50);
    EXPECT_EQ(strlen(k_gui_datagrid_get_col_title(ctx, id, t)), 126u);

    // There are six columns by now. The NULL entry is stored as "".
    const char *with_null[] = {"a", NULL, "c", "d", "e", "f"};
    EXPECT_EQ(k_gui_datagrid_add_row(ctx, id, with_null), 0);
    // A NULL row gives empty cells in every column.
    EXPECT_EQ(k_gui_datagrid_add_row(ctx, id, NULL), 1);
    EXPECT_STREQ(k_gui_datagrid_get_cell(ctx, id, 0, 2), "c");
    EXPECT_STREQ(k_gui_datagrid_get_cell(ctx, id, 0, 1), "");
    EXPECT_STREQ(k_gui_datagrid_get_cell(ctx, id, 1, 5), "");
    // Coordinates outside the grid return null, unlike existing empty cells, which return "".
    for (auto [r, c] : std::vector<std::pair<int, int>>{{-1, 0}, {2, 0}, {0, -1}, {0, 6}})
        EXPECT_EQ(k_gui_datagrid_get_cell(ctx, id, r, c), nullptr) << r << "," << c;
    // Row capacity starts at 16. The seventeenth row, index 16, doubles it to 32.
    EXPECT_EQ(g->rows_cap, 16u);
    for (int i = 2; i < 17; i++)
        EXPECT_EQ(k_gui_datagrid_add_row(ctx, id, with_null), i);
    EXPECT_EQ(g->rows_cap, 32u);
    EXPECT_STREQ(k_gui_datagrid_get_cell(ctx, id, 0, 0), "a") << "cells survive the growth";

    /* Columns only while there are no rows. */
    EXPECT_EQ(k_gui_datagrid_add_column(ctx, id, "late", 10), -1);
    // The refused column leaves the count at 6.
    EXPECT_EQ(k_gui_datagrid_get_ncols(ctx, id), 6);

    // Sort mark, scroll position and selection are all set, so the clear below can show which ones
    // it resets.
    k_gui_datagrid_sort(ctx, id, 0, -1);
    rec(id)->first_row = 5;
    k_gui_datagrid_set_selected(ctx, id, 3);
    // Clearing drops rows, selection and scroll, but keeps the columns and the sort mark (column
    // 0, descending).
    k_gui_datagrid_clear(ctx, id);
    EXPECT_EQ(k_gui_datagrid_get_row_count(ctx, id), 0);
    EXPECT_EQ(k_gui_datagrid_get_selected(ctx, id), -1);
    EXPECT_EQ(k_gui_datagrid_get_first_row(ctx, id), 0);
    EXPECT_EQ(k_gui_datagrid_get_ncols(ctx, id), 6);
    int sc = 0, sd = 0;
    EXPECT_EQ(k_gui_datagrid_get_sort(ctx, id, &sc, &sd), 1);
    EXPECT_EQ(sc, 0);
    EXPECT_EQ(sd, -1);
    // With no rows left the grid accepts columns again; this one is index 6.
    EXPECT_EQ(k_gui_datagrid_add_column(ctx, id, "after clear", 10), 6) << "an emptied grid takes columns again";
    const char *seven[] = {"a", "b", "c", "d", "e", "f", "g"};
    for (int i = 0; i < 40; i++)
        EXPECT_EQ(k_gui_datagrid_add_row(ctx, id, seven), i);
    // Forty rows pass both capacity doublings. The cell at row 39, column 6 shows the cells are
    // laid out for seven columns.
    EXPECT_STREQ(k_gui_datagrid_get_cell(ctx, id, 39, 6), "g") << "the cells laid out for seven columns";
}

// A non-grid widget and an unknown id both get the same answers as an empty grid. The setters do
// nothing, and no callback fires.
TEST_F(DataGrid, AnotherKindOrAnUnknownIdGetsNeutralAnswers)
{
    const int b = button(w, 0, 0);
    for (int id : {b, 9999}) {
        EXPECT_EQ(k_gui_datagrid_add_column(ctx, id, "x", 10), -1);
        EXPECT_EQ(k_gui_datagrid_add_row(ctx, id, NULL), -1);
        EXPECT_EQ(k_gui_datagrid_get_row_count(ctx, id), 0);
        EXPECT_EQ(k_gui_datagrid_get_selected(ctx, id), -1);
        EXPECT_EQ(k_gui_datagrid_get_first_row(ctx, id), 0);
        EXPECT_EQ(k_gui_datagrid_get_content_width(ctx, id), 0);
        EXPECT_EQ(k_gui_datagrid_get_scroll_x(ctx, id), 0);
        EXPECT_EQ(k_gui_datagrid_get_ncols(ctx, id), 0);
        EXPECT_STREQ(k_gui_datagrid_get_col_title(ctx, id, 0), "");
        EXPECT_EQ(k_gui_datagrid_get_col_order(ctx, id, 0), -1);
        EXPECT_EQ(k_gui_datagrid_get_selected_rows(ctx, id, NULL, 0), 0);
        EXPECT_EQ(k_gui_datagrid_get_row_color(ctx, id, 0, NULL), 0);
        // c and d start at 7 to show that get_sort still writes -1 and 1 while returning 0.
        int c = 7, d = 7;
        EXPECT_EQ(k_gui_datagrid_get_sort(ctx, id, &c, &d), 0);
        EXPECT_EQ(c, -1);
        EXPECT_EQ(d, 1);
        k_gui_datagrid_sort(ctx, id, 0, 1);
        k_gui_datagrid_set_selected(ctx, id, 0);
        k_gui_datagrid_move_col(ctx, id, 0, 1);
    }
    EXPECT_TRUE(ev::calls().empty());
}

/* ---- sorting ---- */

TEST_F(DataGrid, CellsCompareAsNumbersOnlyWhenBothAreAllDigits)
{
    // want is the sign of compare(a, b). Both cells must consist only of digits (and be non-empty)
    // to compare by value, leading zeros ignored; otherwise the comparison is by text without
    // regard to case, and NULL counts as "".
    struct Case {
        const char *a;
        const char *b;
        int want;
    } cases[] = {
        {"9", "10", -1},
        {"10", "abc", -1},
        {"abc", "ABC", 0},
        {"b", "A", 1},
        {"007", "7", 0},
        {"0", "", 1},
        {NULL, "", 0},
        {NULL, "a", -1},
        /* beyond 32 and 64 bits */
        {"4294967296", "2147483648", 1},
        {"123456789012345678901234567890", "99999999999999999999999999999", 1},
        {"000000000000000000000000000001", "2", -1},
        /* a sign, a point, a space or a letter makes the cell text */
        {"-5", "3", -1},
        {"2.5", "10", 1},
        {" 9", "10", -1},
        {"9a", "10", 1},
    };
    // Every pair is checked both ways; swapping the arguments must negate the result. For example,
    // "9" against "10" gives -1 by value, although '9' sorts after '1' as text. "9a" against "10"
    // gives 1 as text.
    for (const Case &c : cases) {
        EXPECT_EQ(_datagrid_compare(c.a, c.b), c.want) << (c.a ? c.a : "NULL") << " vs " << c.b;
        EXPECT_EQ(_datagrid_compare(c.b, c.a), -c.want) << c.b << " vs " << (c.a ? c.a : "NULL");
    }
}

// Sorting column 0 and reading the tag column shows the new order. Rows with equal keys stay in
// input order, even when sorting descending.
TEST_F(DataGrid, SortingOrdersRowsAndKeepsEqualOnesInTheirOrder)
{
    struct Case {
        Rows rows;
        int dir;
        std::string want;
    } cases[] = {
        {{{"10", "a"}, {"9", "b"}, {"abc", "c"}}, 1, "b,a,c"},
        {{{"10", "a"}, {"9", "b"}, {"abc", "c"}}, -1, "c,a,b"},
        {{{"Beta", "a"}, {"alpha", "b"}, {"GAMMA", "c"}, {"ALPHA", "d"}}, 1, "b,d,a,c"},
        {{{"Beta", "a"}, {"alpha", "b"}, {"GAMMA", "c"}, {"ALPHA", "d"}}, -1, "c,a,b,d"},
        {{{"1", "a"}, {"1", "b"}, {"0", "c"}, {"1", "d"}}, 1, "c,a,b,d"},
        {{{"1", "a"}, {"1", "b"}, {"0", "c"}, {"1", "d"}}, -1, "a,b,d,c"},
        {{{"4294967296", "a"}, {"9", "b"}, {"2147483648", "c"}, {"12345678901", "d"}}, 1, "b,c,a,d"},
        {{{"x", "a"}, {"x", "b"}}, -5, "a,b"},
    };
    for (const Case &c : cases) {
        // Each case gets a new grid because sorting reorders the one it is given.
        const int id = table(10, 10, 300, 200, {{"key", 80}, {"tag", 80}}, c.rows);
        k_gui_datagrid_sort(ctx, id, 0, c.dir);
        EXPECT_EQ(column(id, 1), c.want) << column(id, 0) << " dir " << c.dir;
        int sc, sd;
        k_gui_datagrid_get_sort(ctx, id, &sc, &sd);
        EXPECT_EQ(sc, 0);
        // Any negative direction is stored as -1, which is why -5 reads back as -1.
        EXPECT_EQ(sd, c.dir < 0 ? -1 : 1);
    }
}

/* Against an independent model: keys that are numbers (up to 18 digits, some with leading zeros) or words of
 * mixed case order as (number by value) before (word in lower case), which the grid's rule gives because digits
 * sort before letters; std::stable_sort keeps equal keys in their order. Sizes around the sorted runs and the
 * merge widths, already sorted and reversed inputs among them. */
TEST_F(DataGrid, LargeSortsMatchAStableModel)
{
    // A fixed seed makes every run produce the same keys, so a failure can be repeated.
    std::mt19937 rng(20261214);
    // A number maps to class 0, with leading zeros removed by the stoull and to_string round trip.
    // A word maps to class 1 in lower case.
    auto key_of = [](const std::string &s) {
        const bool number = !s.empty() && std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
        std::string lower = s;
        for (char &ch : lower)
            ch = (char)tolower((unsigned char)ch);
        return std::make_pair(number ? 0 : 1, number ? std::to_string(std::stoull(s)) : lower);
    };
    auto model_less = [&](const std::string &a, const std::string &b) {
        auto ka = key_of(a), kb = key_of(b);
        if (ka.first != kb.first)
            return ka.first < kb.first;
        // Among numbers without leading zeros, the shorter one is smaller; equal lengths compare
        // as text. This gives order by value without any width limit.
        if (ka.first == 0 && ka.second.size() != kb.second.size())
            return ka.second.size() < kb.second.size();
        return ka.second < kb.second;
    };
    const char *letters = "aAbBc";
    // The sizes are chosen around the sorted runs and merge widths the test's comment mentions.
    for (int n : {2, 3, 23, 24, 25, 48, 49, 97, 1000, 5003}) {
        // Shape 0 mixes random numbers and words. Shape 1 ascends in runs of three equal keys (i /
        // 3). Shape 2 descends from n to 1. Shape 3 gives texts with a long shared prefix.
        for (int shape = 0; shape < 4; shape++) {
            std::vector<std::string> keys;
            for (int i = 0; i < n; i++) {
                std::string k;
                /* A long prefix every cell shares, then texts equal for more than 8 bytes or ending early. */
                if (shape == 3) {
                    k = rng() % 2 ? "https://api.example.test/" : "https://API.example.TEST/";
                    const char *tails[] = {"", "a", "Items", "items/1", "items/10", "items/9?Page=2", "items/9?page=10"};
                    k += tails[rng() % 7];
                    if (rng() % 3 == 0)
                        k += letters[rng() % 5];
                } else if (shape == 1)
                    k = std::to_string(i / 3);
                else if (shape == 2)
                    k = std::to_string(n - i);
                else if (rng() % 2) {
                    // A number gets up to two leading zeros, and in three cases out of four its
                    // value is reduced below 50, so equal keys are frequent.
                    k = std::string(rng() % 3, '0') + std::to_string(rng() % 1000000000000000000ull % (rng() % 4 ? 50 : ~0ull));
                } else {
                    // One to three letters drawn from five, upper and lower case mixed, give many
                    // keys that differ only in case.
                    for (int j = 0, len = 1 + (int)(rng() % 3); j < len; j++)
                        k += letters[rng() % 5];
                }
                keys.push_back(k);
            }
            Rows rows;
            for (int i = 0; i < n; i++)
                rows.push_back({keys[(size_t)i], std::to_string(i)});
            for (int dir : {1, -1}) {
                // Each direction sorts a freshly built grid, so both start from the same input
                // order.
                const int id = table(10, 10, 300, 200, {{"key", 80}, {"row", 80}}, rows);
                k_gui_datagrid_sort(ctx, id, 0, dir);
                std::vector<int> want(n);
                for (int i = 0; i < n; i++)
                    want[(size_t)i] = i;
                // For descending, the model compares with swapped arguments, so stable_sort still
                // keeps equal keys in input order, just as the grid is expected to.
                std::stable_sort(want.begin(), want.end(), [&](int a, int b) {
                    return dir > 0 ? model_less(keys[(size_t)a], keys[(size_t)b])
                                   : model_less(keys[(size_t)b], keys[(size_t)a]);
                });
                std::string want_s;
                for (int i = 0; i < n; i++)
                    want_s += (i ? "," : "") + std::to_string(want[(size_t)i]);
                // ASSERT stops at the first mismatch, so one fault does not repeat across every
                // remaining size and shape.
                ASSERT_EQ(column(id, 1), want_s) << "n " << n << " shape " << shape << " dir " << dir;
            }
        }
    }
}

/* Digit-only against other texts is not transitive (2 < 10 by value, 10 < 1a and 1a < 2 as text): whatever order
 * comes out, every row is still there once. */
TEST_F(DataGrid, SortingTextsWithoutAConsistentOrderLosesNoRow)
{
    // The six keys mix digit-only texts and mixed texts whose pairwise comparisons form a cycle,
    // as the test's comment describes.
    const char *cycle[] = {"2", "10", "1a", "02", "1A", "9"};
    Rows rows;
    // The index (i * 7 + i / 5) % 6 spreads the six keys unevenly over the 3000 rows.
    for (int i = 0; i < 3000; i++)
        rows.push_back({cycle[(i * 7 + i / 5) % 6], std::to_string(i)});
    const int id = table(10, 10, 300, 200, {{"key", 80}, {"row", 80}}, rows);
    for (int dir : {1, -1}) {
        k_gui_datagrid_sort(ctx, id, 0, dir);
        std::vector<int> seen(3000, 0);
        // Column 1 holds each row's original index. Counting those indices shows every row appears
        // exactly once after the sort.
        for (int r = 0; r < 3000; r++)
            seen[(size_t)atoi(k_gui_datagrid_get_cell(ctx, id, r, 1))]++;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 3000);
    }
}

TEST_F(DataGrid, SortBookkeepingAndColoursFollowingTheirRows)
{
    /* One row, or a column out of range: only the mark changes. */
    const int one = table(10, 10, 300, 200, {{"a", 50}}, {{"x"}});
    // With a single row, sorting only records the mark: column 0, descending.
    k_gui_datagrid_sort(ctx, one, 0, -1);
    int c, d;
    k_gui_datagrid_get_sort(ctx, one, &c, &d);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(d, -1);
    const int id = table(10, 10, 300, 200, {{"key", 50}, {"tag", 50}}, {{"3", "c"}, {"1", "a"}, {"2", "b"}});
    // Column 5 is out of range, so the rows are not reordered. The mark is still stored, and
    // direction 0 reads back as ascending.
    k_gui_datagrid_sort(ctx, id, 5, 0);
    k_gui_datagrid_get_sort(ctx, id, &c, &d);
    EXPECT_EQ(c, 5);
    EXPECT_EQ(d, 1);
    EXPECT_EQ(column(id, 1), "c,a,b");
    // Passing column -1 clears the mark; d is passed as NULL, since only the column is read.
    k_gui_datagrid_sort(ctx, id, -1, 1);
    k_gui_datagrid_get_sort(ctx, id, &c, NULL);
    EXPECT_EQ(c, -1) << "-1 clears the mark";

    /* Colours go with their rows; the selection is dropped, since its rows moved; the scroll stays. */
    const ALLEGRO_COLOR red = al_map_rgb(255, 0, 0), blue = al_map_rgb(0, 0, 255);
    // Red goes on key 3 (tag c) and blue on key 2 (tag b). After the ascending sort, b sits at row
    // 1 and c at row 2, and each colour has moved with its row.
    k_gui_datagrid_set_row_color(ctx, id, 0, red);
    k_gui_datagrid_set_row_color(ctx, id, 2, blue);
    // Two flagged rows, the anchor and a first_row of 1 are set before the sort. The sort clears
    // the flags and the anchor but keeps first_row.
    k_gui_datagrid_set_multi_select(ctx, id, 1);
    k_gui_datagrid_select_row(ctx, id, 1, 1);
    k_gui_datagrid_select_row(ctx, id, 2, 1);
    rec(id)->first_row = 1;
    k_gui_datagrid_sort(ctx, id, 0, 1);
    EXPECT_EQ(column(id, 1), "a,b,c");
    ALLEGRO_COLOR got;
    EXPECT_EQ(k_gui_datagrid_get_row_color(ctx, id, 0, &got), 0);
    ASSERT_EQ(k_gui_datagrid_get_row_color(ctx, id, 1, &got), 1);
    EXPECT_TRUE(vt::near_rgb(vt::rgba_of(got), vt::rgba_of(blue), 0));
    ASSERT_EQ(k_gui_datagrid_get_row_color(ctx, id, 2, &got), 1);
    EXPECT_TRUE(vt::near_rgb(vt::rgba_of(got), vt::rgba_of(red), 0));
    EXPECT_EQ(sel(id), "000");
    EXPECT_EQ(k_gui_datagrid_get_selected(ctx, id), -1);
    EXPECT_EQ(rec(id)->sel_anchor, -1);
    EXPECT_EQ(k_gui_datagrid_get_first_row(ctx, id), 1);

    /* Past the capacity, the sorted cells, flags and colours grow alike. */
    add_rows(id, numbered(40, "n"));
    // Forty more rows take the count to 43, past the capacity of 32. The selection and colour
    // arrays have to grow along with the cells.
    EXPECT_EQ(k_gui_datagrid_get_row_count(ctx, id), 43);
    k_gui_datagrid_select_row(ctx, id, 42, 1);
    k_gui_datagrid_set_row_color(ctx, id, 42, red);
    // Row 41 lies between the old rows and the newly flagged and coloured row 42, and it carries
    // neither flag nor colour.
    EXPECT_EQ(k_gui_datagrid_is_row_selected(ctx, id, 41), 0);
    EXPECT_EQ(k_gui_datagrid_get_row_color(ctx, id, 41, NULL), 0);
    EXPECT_EQ(k_gui_datagrid_get_row_color(ctx, id, 42, NULL), 1);
    EXPECT_EQ(k_gui_datagrid_get_row_color(ctx, id, 2, NULL), 1);
    // The added rows are appended without re-sorting, so the three sorted rows still come first.
    EXPECT_EQ(column(id, 1).substr(0, 5), "a,b,c");
}

/* ---- selection, colours, columns and scrolling by code ---- */

TEST_F(DataGrid, SelectionByCode)
{
    // In single mode, the selection is simply the current row, and the setter ignores any row
    // outside 0..4 other than -1.
    const int id = table(10, 10, 300, 200, {{"a", 50}}, {{"0"}, {"1"}, {"2"}, {"3"}, {"4"}});
    const std::string sid = std::to_string(id);
    int out[8];
    /* Single mode: the current row is the selection. */
    k_gui_datagrid_set_selected(ctx, id, 2);
    // Row 5 lies past the last row and -2 is not a valid value, so both are ignored and row 2
    // stays current.
    k_gui_datagrid_set_selected(ctx, id, 5);
    k_gui_datagrid_set_selected(ctx, id, -2);
    EXPECT_EQ(k_gui_datagrid_get_selected(ctx, id), 2);
    // ev::joined holds only the call for row 2, so ignored values do not call back.
    EXPECT_EQ(ev::joined(), "index " + sid + " 2") << "the setter calls back, for a row only";
    // Setting -1 clears the selection without calling back, so the call count stays at 1.
    k_gui_datagrid_set_selected(ctx, id, -1);
    EXPECT_EQ(ev::calls().size(), 1u);
    k_gui_datagrid_set_selected(ctx, id, 4);
    EXPECT_EQ(sel(id), "00001");
    // In single mode, the current row is reported as the one selected row.
    EXPECT_EQ(k_gui_datagrid_get_selected_rows(ctx, id, out, 8), 1);
    EXPECT_EQ(out[0], 4);

    /* Multiple mode: flags, with the current row and the anchor following a set flag. */
    ev::calls().clear();
    // Any non-zero value is stored as 1. Switching to multiple mode allocates the flag array, and
    // from then on flags, not the current row, count as selected.
    k_gui_datagrid_set_multi_select(ctx, id, 7);
    EXPECT_EQ(rec(id)->multi_select, 1);
    ASSERT_NE(rec(id)->row_sel, nullptr);
    EXPECT_EQ(sel(id), "00000") << "flags, not the current row, count now";
    // Setting a flag makes that row current and the anchor, so the last one set, row 1, holds
    // both. Row 9 is out of range and is ignored.
    for (int r : {3, 0, 1})
        k_gui_datagrid_select_row(ctx, id, r, 1);
    k_gui_datagrid_select_row(ctx, id, 9, 1);
    EXPECT_EQ(sel(id), "11010");
    EXPECT_EQ(k_gui_datagrid_get_selected(ctx, id), 1);
    EXPECT_EQ(rec(id)->sel_anchor, 1);
    // -7 in out[2] shows the getter writes at most the given capacity of 2 entries, in ascending
    // row order, while still returning the full count of 3.
    out[2] = -7;
    EXPECT_EQ(k_gui_datagrid_get_selected_rows(ctx, id, out, 2), 3) << "the count, past the capacity";
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[2], -7);
    EXPECT_EQ(k_gui_datagrid_get_selected_rows(ctx, id, NULL, 5), 3);
    // Clearing the flag of the current row also clears the current row.
    k_gui_datagrid_select_row(ctx, id, 1, 0);
    EXPECT_EQ(k_gui_datagrid_get_selected(ctx, id), -1) << "clearing the current row's flag";
    k_gui_datagrid_select_row(ctx, id, 0, 0);
    EXPECT_EQ(sel(id), "00010");
    // Flags set or cleared by code in multiple mode never call back.
    EXPECT_TRUE(ev::calls().empty());
    k_gui_datagrid_clear_selection(ctx, id);
    EXPECT_EQ(sel(id), "00000");
    EXPECT_EQ(rec(id)->sel_anchor, -1);
    k_gui_datagrid_select_row(ctx, id, 2, 1);
    k_gui_datagrid_set_multi_select(ctx, id, 0);
    EXPECT_EQ(rec(id)->row_sel[2], 0) << "switching off clears the flags";
    EXPECT_EQ(rec(id)->sel_anchor, -1);
    EXPECT_EQ(sel(id), "00100") << "the current row stays";
    EXPECT_EQ(k_gui_datagrid_is_row_selected(ctx, id, 5), 0);
    EXPECT_EQ(k_gui_datagrid_is_row_selected(ctx, id, -1), 0);

    /* A flag set by code in single mode makes the row current without switching modes. */
    const int single = table(10, 10, 300, 200, {{"a", 50}}, {{"0"}, {"1"}});
    // In single mode, setting a flag only moves the current row; the mode stays single.
    k_gui_datagrid_select_row(ctx, single, 1, 1);
    EXPECT_EQ(k_gui_datagrid_get_selected(ctx, single), 1);
    EXPECT_EQ(rec(single)->multi_select, 0);
}

TEST_F(DataGrid, RowColoursByCode)
{
    // The colour array is allocated the first time a valid row is coloured; a row without a colour
    // reports 0 and leaves the output untouched.
    const int id = table(10, 10, 300, 200, {{"a", 50}}, {{"0"}, {"1"}, {"2"}});
    EXPECT_EQ(rec(id)->row_color, nullptr) << "allocated on first need";
    const ALLEGRO_COLOR green = al_map_rgb(0, 200, 0);
    // Row 3 (of 0..2) and row -1 are ignored, and nothing is allocated for them.
    k_gui_datagrid_set_row_color(ctx, id, 3, green);
    k_gui_datagrid_set_row_color(ctx, id, -1, green);
    EXPECT_EQ(rec(id)->row_color, nullptr);
    k_gui_datagrid_set_row_color(ctx, id, 1, green);
    k_gui_datagrid_set_row_color(ctx, id, 2, green);
    ALLEGRO_COLOR got = al_map_rgb(1, 2, 3);
    EXPECT_EQ(k_gui_datagrid_get_row_color(ctx, id, 0, &got), 0);
    EXPECT_EQ(k_gui_datagrid_get_row_color(ctx, id, 1, &got), 1);
    EXPECT_TRUE(vt::near_rgb(vt::rgba_of(got), vt::rgba_of(green), 0));
    // A NULL output is allowed when only the answer is needed.
    EXPECT_EQ(k_gui_datagrid_get_row_color(ctx, id, 1, NULL), 1);
    k_gui_datagrid_clear_row_color(ctx, id, 1);
    EXPECT_EQ(k_gui_datagrid_get_row_color(ctx, id, 1, NULL), 0);
    EXPECT_EQ(k_gui_datagrid_get_row_color(ctx, id, 2, NULL), 1);
    k_gui_datagrid_clear_row_colors(ctx, id);
    EXPECT_EQ(k_gui_datagrid_get_row_color(ctx, id, 2, NULL), 0);
    k_gui_datagrid_set_row_color(ctx, id, 0, green);
    // Clearing the grid drops the colours, so the new row 0 starts uncoloured.
    k_gui_datagrid_clear(ctx, id);
    add_rows(id, {{"new"}});
    EXPECT_EQ(k_gui_datagrid_get_row_color(ctx, id, 0, NULL), 0) << "a cleared grid forgets its colours";
}

TEST_F(DataGrid, ColumnOrderWidthsAndVisibility)
{
    // move_col takes display positions, not column indices. It removes the column at `from` and
    // inserts it at `to`.
    const int id = table(10, 10, 300, 200, {{"a", 50}, {"b", 60}, {"c", 70}}, {{"a0", "b0", "c0"}});
    struct Move {
        int from, to;
        std::string want;
    } moves[] = {
        {0, 2, "120"}, {2, 0, "012"}, {1, 1, "012"}, {-1, 0, "012"}, {0, 3, "012"}, {3, 0, "012"}, {2, 1, "021"},
    };
    for (const Move &m : moves) {
        k_gui_datagrid_move_col(ctx, id, m.from, m.to);
        EXPECT_EQ(order(id), m.want) << m.from << " -> " << m.to;
    }
    EXPECT_EQ(k_gui_datagrid_get_col_order(ctx, id, 3), -1);
    EXPECT_EQ(k_gui_datagrid_get_col_order(ctx, id, -1), -1);
    // Column order only affects display; cells are still addressed by column index.
    EXPECT_STREQ(k_gui_datagrid_get_cell(ctx, id, 0, 2), "c0") << "cells stay by column index";

    const float pad = ctx->style.item_text_padding;
    // The content width is the padding plus the visible widths: 50 + 60 + 70 = 180.
    EXPECT_EQ(k_gui_datagrid_get_content_width(ctx, id), pad + 180);
    // Hiding column 1 removes its 60 px, leaving 120. Index 7 does not exist; the call is ignored
    // and its visibility reads as 0.
    k_gui_datagrid_set_col_visible(ctx, id, 1, 0);
    k_gui_datagrid_set_col_visible(ctx, id, 7, 0);
    EXPECT_EQ(k_gui_datagrid_get_col_visible(ctx, id, 1), 0);
    EXPECT_EQ(k_gui_datagrid_get_col_visible(ctx, id, 7), 0);
    EXPECT_EQ(k_gui_datagrid_get_content_width(ctx, id), pad + 120);
    EXPECT_STREQ(k_gui_datagrid_get_cell(ctx, id, 0, 1), "b0") << "a hidden column keeps its cells";
    // Any non-zero visibility is stored as 1.
    k_gui_datagrid_set_col_visible(ctx, id, 1, 5);
    EXPECT_EQ(k_gui_datagrid_get_col_visible(ctx, id, 1), 1);

    struct Width {
        float set, want;
    } widths[] = {{5, 16}, {0, 16}, {-3, 16}, {NAN, 16}, {16, 16}, {240.5f, 240.5f}};
    for (const Width &wd : widths) {
        k_gui_datagrid_set_col_width(ctx, id, 0, wd.set);
        EXPECT_EQ(k_gui_datagrid_get_col_width(ctx, id, 0), wd.want) << wd.set;
    }
    // An out-of-range column reads as width 0, and setting its width is ignored.
    EXPECT_EQ(k_gui_datagrid_get_col_width(ctx, id, 3), 0);
    k_gui_datagrid_set_col_width(ctx, id, 3, 100);
}

TEST_F(DataGrid, FirstRowAndScrollByCodeAreHeldAtTheNextDraw)
{
    /* 200 px high: a 12 px header and 15 rows. */
    const int id = table(10, 10, 300, 200, {{"a", 50}, {"b", 50}}, numbered(40));
    // The setter immediately holds the first row to the last row, 39. The draw then holds it to 40
    // - 15 = 25, so a full page of rows is shown.
    k_gui_datagrid_set_first_row(ctx, id, 100);
    EXPECT_EQ(k_gui_datagrid_get_first_row(ctx, id), 39);
    vt::MemoryTarget target(400, 300);
    draw(id);
    EXPECT_EQ(k_gui_datagrid_get_first_row(ctx, id), 25) << "the last page is full";
    k_gui_datagrid_set_first_row(ctx, id, -4);
    EXPECT_EQ(k_gui_datagrid_get_first_row(ctx, id), 0);
    // An empty grid keeps first_row at 0 whatever is asked.
    const int empty = table(10, 10, 300, 200, {{"a", 50}}, {});
    k_gui_datagrid_set_first_row(ctx, empty, 3);
    EXPECT_EQ(k_gui_datagrid_get_first_row(ctx, empty), 0);

    // A negative scroll becomes 0. A value of 30 is kept until the draw, which sets it to 0
    // because the content (padding + 100) fits in 300 px.
    k_gui_datagrid_set_scroll_x(ctx, id, -5);
    EXPECT_EQ(k_gui_datagrid_get_scroll_x(ctx, id), 0);
    k_gui_datagrid_set_scroll_x(ctx, id, 30);
    EXPECT_EQ(k_gui_datagrid_get_scroll_x(ctx, id), 30);
    draw(id);
    EXPECT_EQ(k_gui_datagrid_get_scroll_x(ctx, id), 0) << "everything fits";
    // Column 0 at 400 makes the content padding + 450 wide. The view is 300 minus the vertical
    // bar, which 40 rows need, and the draw holds the scroll at total - view.
    k_gui_datagrid_set_col_width(ctx, id, 0, 400);
    k_gui_datagrid_set_scroll_x(ctx, id, 1e6f);
    draw(id);
    const float total = ctx->style.item_text_padding + 450, view = 300 - ctx->style.scrollbar_size;
    EXPECT_EQ(k_gui_datagrid_get_scroll_x(ctx, id), total - view);
}

/* ---- drawing ---- */

TEST_F(DataGrid, DrawsHeaderRowsColoursLinesAndBars)
{
    /* At (10, 10), 200 x 100: header 10..22, rows of 12 from 22, 7 whole rows, so a vertical bar. */
    const int id = table(10, 10, 200, 100, {{"A", 60}, {"B", 60}}, numbered(10));
    // Rows 0 to 3 span y 22–34, 34–46, 46–58 and 58–70. The sampled y values 28, 40, 52 and 64
    // fall inside them.
    const ALLEGRO_COLOR red = al_map_rgb(255, 0, 0);
    k_gui_datagrid_set_multi_select(ctx, id, 1);
    k_gui_datagrid_select_row(ctx, id, 3, 1);
    k_gui_datagrid_select_row(ctx, id, 1, 1);
    k_gui_datagrid_set_row_color(ctx, id, 2, red);
    k_gui_datagrid_set_row_color(ctx, id, 3, red);
    vt::MemoryTarget target(240, 140);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    draw(id);
    ALLEGRO_BITMAP *b = target.bitmap();
    const K_GUI_THEME &th = wgt(id)->theme;
    // The body is bg_normal over the black cleared background; a selected row lays bg_hover over
    // that.
    const vt::Rgba black = {0, 0, 0, 255}, body = vt::over(th.bg_normal, black);
    const int x = 50;
    EXPECT_PIXEL(b, x, 15, vt::over(th.bg_active, body));
    EXPECT_PIXEL(b, x, 22, vt::rgba_of(th.border_normal)) << "the line under the header";
    EXPECT_PIXEL(b, x, 28, body);
    EXPECT_PIXEL(b, x, 40, vt::over(th.bg_hover, body)) << "selected row";
    EXPECT_PIXEL(b, x, 52, vt::rgba_of(red));
    EXPECT_PIXEL(b, x, 64, (vt::Rgba{166, 0, 0, 255})) << "selected coloured row, shaded";
    // Either of two adjacent rows may carry the active border colour, leaving one pixel of room
    // for rounding.
    EXPECT_PIXEL_EITHER(b, x, 59, x, 60, vt::rgba_of(th.border_active));
    /* Column line at the first column's right edge, 35 % darker, from the top through the rows. */
    EXPECT_PIXEL(b, 70, 28, (vt::Rgba{body.r * 65 / 100, body.g * 65 / 100, body.b * 65 / 100, 255}));
    // At x = 70, the first column's right edge, row 3 still shows its own shaded red.
    EXPECT_PIXEL(b, 70, 52, (vt::Rgba{166, 0, 0, 255}));
    // x = 10 is the grid's left edge. Unfocused, its border is border_normal.
    EXPECT_PIXEL(b, 10, 50, vt::rgba_of(th.border_normal)) << "the outer border, not focused";
    K_GUI_WIDGET *g = wgt(id);
    // The vertical bar sits at the right edge, 10 + 200 - scrollbar_size, starts under the header
    // at 22, and is 100 - 12 = 88 tall.
    EXPECT_EQ(g->vscroll.x, 10 + 200 - ctx->style.scrollbar_size);
    EXPECT_EQ(g->vscroll.y, 22);
    EXPECT_EQ(g->vscroll.h, 88);
    // The width 120 + padding fits within 200 minus the bar, so there is no horizontal bar.
    EXPECT_EQ(g->hscroll.w, 0);
    /* Nothing below the last whole row: 7 rows end at 106, and an eighth would have its text from 108. */
    int drawn_below = 0;
    // (100 - 12) / 12 = 7.33 gives 7 whole rows, ending at 22 + 84 = 106. Rows 107 and 108 must
    // stay body coloured, so no part of an eighth row is drawn.
    for (int y = 107; y < 109; y++)
        for (int px = 12; px < 60; px++)
            drawn_below += !vt::near_rgb(vt::pixel(b, px, y), body);
    EXPECT_EQ(drawn_below, 0);
    vt::save_screenshot(b, "datagrid_rows");

    /* Wide columns bring the horizontal bar; the body loses its height, and the focus the active border. */
    k_gui_datagrid_set_col_width(ctx, id, 0, 150);
    // 300 + padding exceeds 200 minus the bar, so a horizontal bar appears.
    k_gui_datagrid_set_col_width(ctx, id, 1, 150);
    g->state |= K_GUI_STATE_FOCUSED;
    al_clear_to_color(al_map_rgb(0, 0, 0));
    draw(id);
    // The horizontal bar stops scrollbar_size short of the right edge, leaving the corner to the
    // vertical bar. The vertical bar loses the same height at the bottom.
    EXPECT_EQ(g->hscroll.y, 10 + 100 - ctx->style.scrollbar_size);
    EXPECT_EQ(g->hscroll.w, 200 - ctx->style.scrollbar_size);
    EXPECT_EQ(g->vscroll.h, 100 - 12 - ctx->style.scrollbar_size);
    EXPECT_PIXEL(b, 10, 50, vt::rgba_of(th.border_active));
}

TEST_F(DataGrid, TextColourFollowsTheRowColourAndSelection)
{
    // Text on a coloured row is black when the colour is light and white when it is dark; on a
    // selected row it is white whatever the colour.
    struct Case {
        ALLEGRO_COLOR row;
        bool selected;
        vt::Rgba text;
    } cases[] = {
        {al_map_rgb(255, 255, 0), false, {0, 0, 0, 255}},
        {al_map_rgb(0, 0, 128), false, {255, 255, 255, 255}},
        {al_map_rgb(255, 255, 0), true, {255, 255, 255, 255}},
        /* 0.299 * 0.6 + 0.587 * 0.6 + 0.114 * 0.6 = 0.6: light */
        {al_map_rgb_f(0.6f, 0.6f, 0.6f), false, {0, 0, 0, 255}},
    };
    for (const Case &c : cases) {
        // "WWWW" puts many text pixels into the sampled area: row 0 spans y 22..34, and x 16..48
        // covers the start of the cell.
        const int id = table(10, 10, 200, 60, {{"A", 100}}, {{"WWWW"}});
        k_gui_datagrid_set_row_color(ctx, id, 0, c.row);
        if (c.selected)
            k_gui_datagrid_set_selected(ctx, id, 0);
        vt::MemoryTarget target(240, 100);
        al_clear_to_color(al_map_rgb(0, 0, 0));
        draw(id);
        int hits = 0;
        for (int y = 22; y < 34; y++)
            for (int x = 16; x < 48; x++)
                hits += vt::near_rgb(vt::pixel(target.bitmap(), x, y), c.text, 2) ? 1 : 0;
        // More than ten pixels within 2 of the expected colour show that the text was drawn in it.
        EXPECT_GT(hits, 10) << vt::describe(vt::rgba_of(c.row)) << (c.selected ? " selected" : "");
    }
}

TEST_F(DataGrid, EmptyAndColumnlessGridsDrawOnlyTheirFrame)
{
    // The three cases are a grid without columns, one with a 300 px column but no rows (horizontal
    // bar only), and one with 30 rows but every column hidden (vertical bar only).
    const int none = grid(10, 10, 200, 100);
    const int rowless = table(10, 10, 200, 100, {{"A", 300}}, {});
    const int hidden = table(10, 10, 200, 100, {{"A", 300}, {"B", 300}}, numbered(30));
    k_gui_datagrid_set_col_visible(ctx, hidden, 0, 0);
    k_gui_datagrid_set_col_visible(ctx, hidden, 1, 0);
    vt::MemoryTarget target(240, 140);
    struct Case {
        int id;
        bool vbar, hbar;
    } cases[] = {{none, false, false}, {rowless, false, true}, {hidden, true, false}};
    for (const Case &c : cases) {
        al_clear_to_color(al_map_rgb(0, 0, 0));
        draw(c.id);
        EXPECT_EQ(wgt(c.id)->vscroll.w > 0, c.vbar) << c.id;
        EXPECT_EQ(wgt(c.id)->hscroll.w > 0, c.hbar) << c.id;
        const K_GUI_THEME &th = wgt(c.id)->theme;
        // Every case still draws its header band at y = 15.
        EXPECT_PIXEL(target.bitmap(), 100, 15, vt::over(th.bg_active, vt::over(th.bg_normal, {0, 0, 0, 255})));
    }
    // With every column hidden, the content width is the padding alone.
    EXPECT_EQ(k_gui_datagrid_get_content_width(ctx, hidden), ctx->style.item_text_padding);
    /* Keys and clicks on them change nothing and break nothing. */
    for (int id : {none, rowless, hidden}) {
        // Focus, a Down key, a click on the header and a click on the body are applied to each
        // grid.
        k_gui_set_focus(ctx, id);
        key_char(ALLEGRO_KEY_DOWN);
        click(sx(id, 50), sy(id, 6));
        click(sx(id, 50), sy(id, 40));
    }
    EXPECT_EQ(k_gui_datagrid_get_selected(ctx, rowless), -1);
    // The body click at y 40 falls in row (40 - 12) / 12 = 2.33, that is row 2, even with no
    // column shown.
    EXPECT_EQ(k_gui_datagrid_get_selected(ctx, hidden), 2) << "a row is a row even with no column shown";
    int c;
    k_gui_datagrid_get_sort(ctx, hidden, &c, NULL);
    // No column is shown, so the header click sorted nothing and the mark stays -1.
    EXPECT_EQ(c, -1) << "no shown column to click";
}

/* ---- the dispatcher on the real kind ---- */

TEST_F(DataGrid, HeaderClicksSortAndBordersResizePastEitherEdge)
{
    // Column A spans x 0..100, B 100..160 and C 160..240 from the grid's left. Resizing calls back
    // through ev::on_click as "click <id>".
    const int id = table(10, 10, 300, 200, {{"A", 100}, {"B", 60}, {"C", 80}},
                         {{"b", "2", "x"}, {"a", "10", "y"}, {"c", "9", "z"}});
    k_gui_datagrid_set_col_resize_callback(ctx, id, ev::on_click);
    // y 6 is the middle of the 12 px header.
    const int hy = sy(id, 6);
    struct Step {
        int x;
        int col, dir;
        const char *c0;
    } steps[] = {{50, 0, 1, "a,b,c"}, {50, 0, -1, "c,b,a"}, {50, 0, 1, "a,b,c"}, {130, 1, 1, "b,c,a"},
                 {130, 1, -1, "a,c,b"}};
    for (const Step &s : steps) {
        click(sx(id, s.x), hy);
        int c, d;
        k_gui_datagrid_get_sort(ctx, id, &c, &d);
        EXPECT_EQ(c, s.col) << s.x;
        EXPECT_EQ(d, s.dir) << s.x;
        EXPECT_EQ(column(id, 0), s.c0) << s.x;
    }
    // A header click also gives the grid focus.
    EXPECT_EQ(ctx->focused_widget, id);
    /* A hidden column takes no room: B's place belongs to C. */
    k_gui_datagrid_set_col_visible(ctx, id, 1, 0);
    // With B hidden, C moves up to 100..180, so x 130 sorts column 2.
    click(sx(id, 130), hy);
    int c;
    k_gui_datagrid_get_sort(ctx, id, &c, NULL);
    EXPECT_EQ(c, 2);
    k_gui_datagrid_set_col_visible(ctx, id, 1, 1);

    /* Drag A's right border far left: held at 16; far right: as wide as the drag; the callback at the release. */
    ev::calls().clear();
    // A press 2 px right of A's right border starts a resize of column 0. The move before it puts
    // the pointer there first.
    move(sx(id, 102), hy);
    down(sx(id, 102), hy);
    EXPECT_EQ(rec(id)->resize_col, 0);
    move(sx(id, -400), hy);
    // Dragging far left holds the width at the minimum of 16.
    EXPECT_EQ(k_gui_datagrid_get_col_width(ctx, id, 0), 16);
    move(sx(id, 700), hy);
    // The width follows the drag without a maximum: 100 + (700 - 102) = 698.
    EXPECT_EQ(k_gui_datagrid_get_col_width(ctx, id, 0), 698);
    EXPECT_TRUE(ev::calls().empty());
    up(sx(id, 700), hy);
    // The resize callback runs once, at the release, not during the drag.
    EXPECT_EQ(ev::joined(), "click " + std::to_string(id));
    EXPECT_EQ(rec(id)->resize_col, -1);
    k_gui_datagrid_get_sort(ctx, id, &c, NULL);
    EXPECT_EQ(c, 2) << "a border press does not sort";
    /* The grid is now wider than its view: the horizontal bar appears at the next frame. */
    vt::MemoryTarget target(520, 420);
    // A full frame recomputes the bars, so the horizontal bar appears once the columns have grown
    // past the view.
    k_gui_draw(ctx);
    EXPECT_GT(wgt(id)->hscroll.w, 0);
}

TEST_F(DataGrid, RowClicksWithCtrlAndShiftAndTheRightButton)
{
    // Ten rows, with the right-click callback recorded as "right <id> <row> <x> <y>".
    const int id = table(10, 10, 300, 200, {{"A", 100}}, numbered(10));
    k_gui_datagrid_set_right_click_callback(ctx, id, ev::on_row_click);
    const std::string sid = std::to_string(id);
    // A left click selects the row and calls back with its index.
    click(sx(id, 50), row_y(id, 4));
    EXPECT_EQ(k_gui_datagrid_get_selected(ctx, id), 4);
    EXPECT_EQ(ev::joined(), "index " + sid + " 4");
    // Single mode keeps no flag array.
    EXPECT_EQ(rec(id)->row_sel, nullptr) << "single mode keeps no flags";
    /* Below the last row: nothing. */
    ev::calls().clear();
    // y 190 is below the last row, which ends at 12 + 120 = 132, so nothing is selected and
    // nothing calls back.
    click(sx(id, 50), sy(id, 190));
    EXPECT_TRUE(ev::calls().empty());

    k_gui_datagrid_set_multi_select(ctx, id, 1);
    struct Step {
        std::vector<int> keys;
        int row;
        std::string want;
        int anchor;
    } steps[] = {
        {{}, 2, "0010000000", 2},
        {{ALLEGRO_KEY_LSHIFT}, 5, "0011110000", 2},
        {{ALLEGRO_KEY_RSHIFT}, 0, "1110000000", 2},
        {{ALLEGRO_KEY_LCTRL}, 4, "1110100000", 4},
        {{ALLEGRO_KEY_RCTRL}, 1, "1010100000", 1},
        {{ALLEGRO_KEY_LSHIFT}, 3, "0111000000", 1},
        {{}, 8, "0000000010", 8},
    };
    for (const Step &s : steps) {
        // HeldKeys keeps the listed keys down for the duration of its scope, so each click sees
        // its modifiers.
        ev::HeldKeys held(s.keys);
        click(sx(id, 50), row_y(id, s.row));
        EXPECT_EQ(sel(id), s.want) << s.row;
        EXPECT_EQ(rec(id)->sel_anchor, s.anchor) << s.row;
        EXPECT_EQ(k_gui_datagrid_get_selected(ctx, id), s.row);
    }
    /* Right button: inside the selection it stays, outside it becomes the only row; no selection callback. */
    {
        ev::HeldKeys shift({ALLEGRO_KEY_LSHIFT});
        // From anchor 8, Shift on row 6 selects rows 6..8.
        click(sx(id, 50), row_y(id, 6));
    }
    ev::calls().clear();
    move(sx(id, 50), row_y(id, 7));
    // The right button is button 2 in down and up. Row 7 lies inside the selection, so the
    // selection stays and only the right-click callback runs.
    down(sx(id, 50), row_y(id, 7), 2);
    up(sx(id, 50), row_y(id, 7), 2);
    EXPECT_EQ(sel(id), "0000001110");
    EXPECT_EQ(ev::joined(), "right " + sid + " 7 " + std::to_string(sx(id, 50)) + " " + std::to_string(row_y(id, 7)));
    // Row 1 lies outside the selection, so it becomes the only flagged row, the current row and
    // the anchor.
    down(sx(id, 50), row_y(id, 1), 2);
    up(sx(id, 50), row_y(id, 1), 2);
    EXPECT_EQ(sel(id), "0100000000");
    EXPECT_EQ(k_gui_datagrid_get_selected(ctx, id), 1);
    EXPECT_EQ(rec(id)->sel_anchor, 1);
}

// The grid shows 15 rows of 100. Keys move the current row and scroll only as far as needed to
// keep it in view.
TEST_F(DataGrid, KeysMoveTheRowAndKeepItInView)
{
    /* 15 rows shown of 100. */
    const int id = table(10, 10, 300, 200, {{"A", 100}, {"B", 100}}, numbered(100));
    k_gui_set_focus(ctx, id);
    const std::string sid = std::to_string(id);
    struct Step {
        int key, mods;
        int row, first;
    } steps[] = {
        {ALLEGRO_KEY_UP, 0, 0, 0},    {ALLEGRO_KEY_DOWN, 0, 1, 0},    {ALLEGRO_KEY_PGDN, 0, 16, 2},
        {ALLEGRO_KEY_PGDN, 0, 31, 17}, {ALLEGRO_KEY_PGUP, 0, 16, 16}, {ALLEGRO_KEY_END, 0, 99, 85},
        {ALLEGRO_KEY_DOWN, 0, 99, 85}, {ALLEGRO_KEY_HOME, 0, 0, 0},   {ALLEGRO_KEY_UP, 0, 0, 0},
    };
    int calls = 0;
    int prev = -1;
    for (const Step &s : steps) {
        // key_char returns 1 when the grid took the key, even if the row did not move.
        EXPECT_EQ(key_char(s.key, s.mods), 1) << s.key;
        EXPECT_EQ(k_gui_datagrid_get_selected(ctx, id), s.row) << s.key;
        EXPECT_EQ(k_gui_datagrid_get_first_row(ctx, id), s.first) << s.key;
        calls += s.row != prev;
        prev = s.row;
    }
    // The rows run -1, 0, 1, 16, 31, 16, 99, 99, 0, 0, which is seven changes, so seven callbacks.
    EXPECT_EQ((int)ev::calls().size(), calls) << "a callback only when the row changed";
    /* A page down from no selection picks the first row. */
    k_gui_datagrid_set_selected(ctx, id, -1);
    key_char(ALLEGRO_KEY_PGDN);
    EXPECT_EQ(k_gui_datagrid_get_selected(ctx, id), 0);

    /* Left and Right are taken only when there is something to scroll. */
    EXPECT_EQ(key_char(ALLEGRO_KEY_RIGHT), 0);
    k_gui_datagrid_set_col_width(ctx, id, 1, 500);
    EXPECT_EQ(key_char(ALLEGRO_KEY_RIGHT), 1);
    const float view = 300 - ctx->style.scrollbar_size, total = ctx->style.item_text_padding + 600;
    // Column 1 at 500 makes the content padding + 600 wide. Each Right scrolls by a quarter of the
    // view; ten more are held at total - view, and Left steps back one quarter.
    EXPECT_EQ(k_gui_datagrid_get_scroll_x(ctx, id), view / 4);
    for (int i = 0; i < 10; i++)
        key_char(ALLEGRO_KEY_RIGHT);
    EXPECT_EQ(k_gui_datagrid_get_scroll_x(ctx, id), total - view);
    key_char(ALLEGRO_KEY_LEFT);
    EXPECT_EQ(k_gui_datagrid_get_scroll_x(ctx, id), total - view - view / 4);

    /* Without the focus the grid takes no key. */
    k_gui_set_focus(ctx, -1);
    // Without focus, no key is taken.
    EXPECT_EQ(key_char(ALLEGRO_KEY_DOWN), 0);
}

TEST_F(DataGrid, ShiftKeysExtendFromTheAnchorInMultipleMode)
{
    // A click on row 2 sets the anchor there. Shift with a key selects the range between the
    // anchor and the new current row.
    const int id = table(10, 10, 300, 200, {{"A", 100}}, numbered(8));
    k_gui_datagrid_set_multi_select(ctx, id, 1);
    click(sx(id, 50), row_y(id, 2));
    EXPECT_EQ(key_char(ALLEGRO_KEY_DOWN, ALLEGRO_KEYMOD_SHIFT), 1);
    EXPECT_EQ(sel(id), "00110000") << "Shift+Down flags both rows";
    key_char(ALLEGRO_KEY_DOWN, ALLEGRO_KEYMOD_SHIFT);
    EXPECT_EQ(sel(id), "00111000");
    key_char(ALLEGRO_KEY_HOME, ALLEGRO_KEYMOD_SHIFT);
    // Home moves the current row to 0, so the range becomes 0..2, on the other side of the anchor.
    EXPECT_EQ(sel(id), "11100000") << "the range turns round the anchor";
    key_char(ALLEGRO_KEY_DOWN);
    // A plain Down from row 0 flags only row 1 and makes it the anchor.
    EXPECT_EQ(sel(id), "01000000") << "a plain Down flags only the new row";
    EXPECT_EQ(rec(id)->sel_anchor, 1);
    /* A sort drops the anchor: Shift then starts from the new row. */
    k_gui_datagrid_sort(ctx, id, 0, -1);
    key_char(ALLEGRO_KEY_END, ALLEGRO_KEYMOD_SHIFT);
    // The sort dropped the anchor, so Shift+End selects only row 7. After the descending sort, row
    // 7 holds r0.
    EXPECT_EQ(sel(id), "00000001");
    EXPECT_STREQ(k_gui_datagrid_get_cell(ctx, id, 7, 0), "r0");
}

TEST_F(DataGrid, WheelAndScrollbarThumbs)
{
    /* Columns wider than the view: the horizontal bar leaves 14 rows of 60 in view. */
    const int id = table(10, 10, 300, 200, {{"A", 200}, {"B", 200}}, numbered(60));
    // Columns of 200 + 200 exceed the view, so the horizontal bar takes height and leaves 14 rows
    // in view.
    const float sb = ctx->style.scrollbar_size;
    // Each negative wheel unit scrolls one row down, so -3 moves the first row to 3. Thirty turns
    // of -5 stop at 60 - 14 = 46, and +100 goes back to 0.
    EXPECT_EQ(wheel(sx(id, 50), sy(id, 50), -3), 1);
    EXPECT_EQ(k_gui_datagrid_get_first_row(ctx, id), 3);
    for (int i = 0; i < 30; i++)
        wheel(sx(id, 50), sy(id, 50), -5);
    EXPECT_EQ(k_gui_datagrid_get_first_row(ctx, id), 46) << "the last row above the horizontal bar";
    wheel(sx(id, 50), sy(id, 50), 100);
    EXPECT_EQ(k_gui_datagrid_get_first_row(ctx, id), 0);
    {
        ev::HeldKeys shift({ALLEGRO_KEY_RSHIFT});
        wheel(sx(id, 50), sy(id, 50), -2);
        // With Shift held, the wheel scrolls sideways: 2 units × 24 px = 48. Five units back are
        // held at 0, and the first row is left alone.
        EXPECT_EQ(k_gui_datagrid_get_scroll_x(ctx, id), 2 * 2 * 12);
        wheel(sx(id, 50), sy(id, 50), 5);
        EXPECT_EQ(k_gui_datagrid_get_scroll_x(ctx, id), 0);
    }
    EXPECT_EQ(k_gui_datagrid_get_first_row(ctx, id), 0);

    /* The vertical thumb: the bottom of its track shows the last page. */
    const int vx = sx(id, 300 - sb / 2);
    move(vx, sy(id, 14));
    down(vx, sy(id, 14));
    EXPECT_EQ(ctx->captured_widget, id);
    move(vx, sy(id, 199));
    // Dragging the thumb to the bottom of the track shows the last page, 46.
    EXPECT_EQ(k_gui_datagrid_get_first_row(ctx, id), 46);
    up(vx, sy(id, 199));
    EXPECT_EQ(ctx->captured_widget, -1);
    // The grid held the pointer during the drag and released it on button up. A press on the bar
    // selects no row.
    EXPECT_EQ(k_gui_datagrid_get_selected(ctx, id), -1) << "the bar is no row";
    /* The horizontal thumb to the far right. */
    const int hy = sy(id, 200 - sb / 2);
    move(sx(id, 5), hy);
    down(sx(id, 5), hy);
    EXPECT_EQ(rec(id)->hscroll_drag, 1);
    move(sx(id, 287), hy);
    float total = 0, view = 0;
    _datagrid_geometry(wgt(id), rec(id), font, &ctx->style, &total, &view, NULL);
    // _datagrid_geometry returns the same total and view the grid uses, so the drag to the right
    // end must give total - view.
    EXPECT_EQ(k_gui_datagrid_get_scroll_x(ctx, id), total - view);
    up(sx(id, 287), hy);
    EXPECT_EQ(rec(id)->hscroll_drag, 0);
    EXPECT_EQ(k_gui_datagrid_get_selected(ctx, id), -1);
}

/* Rows that fit exactly until the columns grow wider than the view: the horizontal bar hides the last one, so
 * the vertical bar comes too, and wheel, keys and thumb reach that row. */
TEST_F(DataGrid, ARowHiddenByTheHorizontalBarCanBeScrolledTo)
{
    // 15 rows plus the header take 12 + 180 = 192 of 200 px, so no bar is needed at first.
    const int id = table(10, 10, 300, 200, {{"A", 100}, {"B", 100}}, numbered(15));
    vt::MemoryTarget target(400, 300);
    draw(id);
    EXPECT_EQ(wgt(id)->vscroll.w, 0) << "15 rows fit";
    k_gui_datagrid_set_col_width(ctx, id, 1, 400);
    float total = 0, view = 0;
    int need_h = 0;
    // need_h reports that the horizontal bar is needed; the view then loses the vertical bar's
    // width as well.
    _datagrid_geometry(wgt(id), rec(id), font, &ctx->style, &total, &view, &need_h);
    EXPECT_EQ(need_h, 1);
    EXPECT_EQ(view, 300 - ctx->style.scrollbar_size);
    draw(id);
    // The horizontal bar hides the fifteenth row, so the vertical bar appears, with height 200 -
    // 12 - scrollbar_size.
    EXPECT_GT(wgt(id)->vscroll.w, 0);
    EXPECT_EQ(wgt(id)->vscroll.h, 200 - 12 - ctx->style.scrollbar_size);
    wheel(sx(id, 50), sy(id, 50), -5);
    // Only one row is out of view, so wheel, End and the thumb all stop at first row 1.
    EXPECT_EQ(k_gui_datagrid_get_first_row(ctx, id), 1);
    wheel(sx(id, 50), sy(id, 50), 5);
    k_gui_set_focus(ctx, id);
    key_char(ALLEGRO_KEY_END);
    EXPECT_EQ(k_gui_datagrid_get_first_row(ctx, id), 1);
    key_char(ALLEGRO_KEY_HOME);
    const int vx = sx(id, 300 - ctx->style.scrollbar_size / 2);
    move(vx, sy(id, 14));
    down(vx, sy(id, 14));
    move(vx, sy(id, 187));
    up(vx, sy(id, 187));
    EXPECT_EQ(k_gui_datagrid_get_first_row(ctx, id), 1);
    EXPECT_EQ(k_gui_datagrid_get_selected(ctx, id), 0) << "the press on the bar selected no row";
}

TEST_F(DataGrid, AHundredThousandRowsSortScrollAndSelect)
{
    // Column 0 holds the row index, column 1 a spread name, and column 2 a size in 0..999 with
    // many repeats.
    const int id = grid(10, 10, 400, 300);
    k_gui_datagrid_add_column(ctx, id, "Id", 80);
    k_gui_datagrid_add_column(ctx, id, "Name", 120);
    k_gui_datagrid_add_column(ctx, id, "Size", 80);
    const int n = 100000;
    for (int i = 0; i < n; i++) {
        const std::string a = std::to_string(i), b = "name " + std::to_string((i * 7919) % n),
                          c = std::to_string((i * 31) % 1000);
        const char *t[] = {a.c_str(), b.c_str(), c.c_str()};
        // Each added row returns its index, all the way up to 99999.
        ASSERT_EQ(k_gui_datagrid_add_row(ctx, id, t), i);
    }
    k_gui_datagrid_set_multi_select(ctx, id, 1);
    k_gui_set_focus(ctx, id);
    /* (300 - 12) / 12 = 24 rows shown. */
    key_char(ALLEGRO_KEY_END);
    // (300 - 12) / 12 = 24 rows are shown, so End leaves first row n - 24.
    EXPECT_EQ(k_gui_datagrid_get_selected(ctx, id), n - 1);
    EXPECT_EQ(k_gui_datagrid_get_first_row(ctx, id), n - 24);
    key_char(ALLEGRO_KEY_HOME, ALLEGRO_KEYMOD_SHIFT);
    // In multiple mode, Shift+Home from the last row flags every row, all n of them.
    EXPECT_EQ(k_gui_datagrid_get_selected_rows(ctx, id, NULL, 0), n);

    /* Sort by size descending through the header; equal sizes keep the id order. */
    click(sx(id, 240), sy(id, 6));
    click(sx(id, 240), sy(id, 6));
    EXPECT_STREQ(k_gui_datagrid_get_cell(ctx, id, 0, 2), "999");
    EXPECT_EQ(k_gui_datagrid_get_selected_rows(ctx, id, NULL, 0), 0);
    int prev_size = 1000, prev_id = -1;
    // Sizes must fall row by row, and rows of equal size keep increasing ids, because the rows
    // were added in id order and the sort keeps equal rows in order.
    for (int r = 0; r < n; r++) {
        const int size = atoi(k_gui_datagrid_get_cell(ctx, id, r, 2)), rid = atoi(k_gui_datagrid_get_cell(ctx, id, r, 0));
        ASSERT_TRUE(size < prev_size || (size == prev_size && rid > prev_id)) << r;
        prev_size = size;
        prev_id = rid;
    }
    for (int i = 0; i < 100; i++)
        wheel(sx(id, 50), sy(id, 50), -1000);
    EXPECT_EQ(k_gui_datagrid_get_first_row(ctx, id), n - 24);
    vt::MemoryTarget target(420, 320);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    draw(id);
    EXPECT_EQ(k_gui_datagrid_get_first_row(ctx, id), n - 24);
    vt::save_screenshot(target.bitmap(), "datagrid_100k_end");
    // Clearing 100,000 rows must finish and leave none.
    k_gui_datagrid_clear(ctx, id);
    EXPECT_EQ(k_gui_datagrid_get_row_count(ctx, id), 0);
}

/* ---- with the interface font ---- */

class DataGridText : public vt::GuiContextTest {};

TEST_F(DataGridText, AScreenshotOfAGridInUse)
{
    // This fixture draws with the interface font instead of the 8 px built-in font, so the test
    // checks only the bars and that the screenshot was saved.
    k_gui_set_display_size(ctx, 640, 360);
    const int win = k_gui_add_window(ctx, "Grid", 10, 10, 620, 340);
    const int id = k_gui_add_datagrid(ctx, win, 10, 10, 590, 280, NULL, NULL);
    const char *titles[] = {"Method", "URL", "Status", "Time (ms)", "Size", "Hidden"};
    const float widths[] = {70, 330, 60, 80, 70, 60};
    for (int c = 0; c < 6; c++)
        k_gui_datagrid_add_column(ctx, id, titles[c], widths[c]);
    const char *methods[] = {"GET", "POST", "PUT", "DELETE"};
    const char *statuses[] = {"200", "201", "404", "500"};
    for (int i = 0; i < 40; i++) {
        const std::string url = "https://api.example.test/v1/items/" + std::to_string(i * 37 % 101) +
                                (i % 5 == 0 ? "?expand=owner,tags&limit=100" : "");
        const std::string ms = std::to_string(i * 53 % 900), size = std::to_string(i * 977 % 20000);
        const char *t[] = {methods[i % 4], url.c_str(), statuses[i % 4], ms.c_str(), size.c_str(), "x"};
        k_gui_datagrid_add_row(ctx, id, t);
    }
    // The sixth column is hidden, leaving five shown, 610 px in total, which is wider than the 590
    // px grid.
    k_gui_datagrid_set_col_visible(ctx, id, 5, 0);
    // Moving display position 2 to 0 shows Status first.
    k_gui_datagrid_move_col(ctx, id, 2, 0);
    // Column 3 holds the times, sorted descending by value.
    k_gui_datagrid_sort(ctx, id, 3, -1);
    k_gui_datagrid_set_multi_select(ctx, id, 1);
    // Colours are set after the sort, so row indices here refer to the sorted order; each colour
    // then stays with its row.
    for (int r = 0; r < 40; r++) {
        const char *status = k_gui_datagrid_get_cell(ctx, id, r, 2);
        if (strcmp(status, "404") == 0)
            k_gui_datagrid_set_row_color(ctx, id, r, al_map_rgb(235, 200, 90));
        else if (strcmp(status, "500") == 0)
            k_gui_datagrid_set_row_color(ctx, id, r, al_map_rgb(150, 40, 40));
    }
    for (int r : {1, 2, 3, 6})
        k_gui_datagrid_select_row(ctx, id, r, 1);
    k_gui_set_focus(ctx, id);
    vt::MemoryTarget target(640, 360);
    al_clear_to_color(al_map_rgb(20, 20, 24));
    k_gui_draw(ctx);
    // Forty rows overflow the 280 px height and the shown columns overflow the width, so both bars
    // appear.
    EXPECT_GT(k_gui_get_widget(ctx, id)->vscroll.w, 0);
    EXPECT_GT(k_gui_get_widget(ctx, id)->hscroll.w, 0);
    EXPECT_FALSE(vt::save_screenshot(target.bitmap(), "datagrid").empty());
}

} // namespace
