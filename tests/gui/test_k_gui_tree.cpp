/* The tree: row texts with their indent, marks and cuts; clicks and keys through k_gui_process_event that open
 * folders and report nodes, also when the callback rebuilds the tree; selection by code; subtree removal with the
 * selection following its node; paths and snapshots put back after a rebuild, lazy levels included; trees at
 * their capacity and deeply nested; drag and drop; the record destroyed while its list box lives on; and the
 * rows and the drop marker in pixels. Exact geometry with Allegro's built-in font (8 px per character, 20 px
 * rows); the interface font for the screenshot. No X server. */
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "draw_probe.h"
#include "event_fixture.h"
#include "k_common.h"
#include "widget_text.h"

namespace {

/* Run by on_expand (a lazy loader) and on_select when set. */
std::function<void(int)> &expand_hook()
{
    static std::function<void(int)> fn;
    return fn;
}
std::function<void(int)> &select_hook()
{
    static std::function<void(int)> fn;
    return fn;
}

void on_select(int node, void *)
{
    ev::calls().push_back("select " + std::to_string(node));
    if (select_hook())
        select_hook()(node);
}
void on_expand(int node, void *)
{
    ev::calls().push_back("expand " + std::to_string(node));
    if (expand_hook())
        expand_hook()(node);
}
void on_drop(int source, int target, int position, void *)
{
    ev::calls().push_back("drop " + std::to_string(source) + " " + std::to_string(target) + " " +
                          std::to_string(position));
}

class Tree : public ev::EventTest {
protected:
    void SetUp() override
    {
        ev::EventTest::SetUp();
        expand_hook() = nullptr;
        select_hook() = nullptr;
        w = window(0, 0, 700, 500);
        ASSERT_GE(w, 0);
        /* Ten rows of 20 px. */
        tree = k_gui_tree_create(ctx, w, 10, 10, 300, 200, on_select, NULL);
        ASSERT_NE(tree, nullptr);
    }
    void TearDown() override
    {
        expand_hook() = nullptr;
        select_hook() = nullptr;
        k_gui_tree_destroy(&tree);
        ev::EventTest::TearDown();
    }
    int add(const char *label, int parent = -1, void *user = nullptr)
    {
        return k_gui_tree_add(tree, label, parent, user);
    }
    std::vector<std::string> rows()
    {
        std::vector<std::string> out;
        for (int i = 0; i < k_gui_listbox_get_count(ctx, tree->listbox_id); i++)
            out.push_back(k_gui_listbox_get_item_text(ctx, tree->listbox_id, i));
        return out;
    }
    K_GUI_LISTBOX_DATA *list() { return data<K_GUI_LISTBOX_DATA>(tree->listbox_id); }
    int scroll() { return k_gui_listbox_get_scroll(ctx, tree->listbox_id); }
    /* Screen point in the middle of visible row r (counted from the first visible one), or at a fraction of it. */
    int rx() { return (int)(ox(w) + 10 + 40); }
    int ry(int r, float frac = 0.5f) { return (int)(oy(w) + 10 + 20.0f * ((float)r + frac)); }
    std::string path(int node)
    {
        char buf[K_GUI_TREE_PATH_MAX];
        return k_gui_tree_get_path(tree, node, buf, sizeof(buf)) == 0 ? buf : "<none>";
    }

    int w = -1;
    K_GUI_TREE *tree = nullptr;
};

using Rows = std::vector<std::string>;

TEST_F(Tree, RowsShowIndentMarksAndCutLabels)
{
    const int a = add("A"), b = add("B", a), c = add("C", b);
    EXPECT_EQ(rows(), Rows({"> A"}));
    k_gui_tree_toggle(tree, a);
    EXPECT_EQ(rows(), Rows({"v A", "  > B"}));
    k_gui_tree_toggle(tree, b);
    EXPECT_EQ(rows(), Rows({"v A", "  v B", "      C"}));
    EXPECT_EQ(tree->nodes[c].depth, 2);
    EXPECT_EQ(tree->row_count, 3);
    EXPECT_EQ(tree->row_nodes[2], c);
    k_gui_tree_toggle(tree, a);
    EXPECT_EQ(rows(), Rows({"> A"}));
    /* The expansion below a collapsed node is kept. */
    EXPECT_EQ(tree->nodes[b].expanded, 1);
    k_gui_tree_toggle(tree, a);
    EXPECT_EQ(rows().size(), 3u);
    /* A leaf does not toggle. */
    k_gui_tree_toggle(tree, c);
    EXPECT_EQ(tree->nodes[c].expanded, 0);
    k_gui_tree_rename(tree, b, "Bee");
    EXPECT_EQ(rows()[1], "  v Bee");
    k_gui_tree_rename(tree, b, NULL);
    EXPECT_STREQ(tree->nodes[b].label, "Bee");
    k_gui_tree_clear(tree);

    /* Depth 40 is indented by 62 spaces, not 80. */
    int deep = add("n0");
    for (int i = 1; i <= 40; i++)
        deep = add(("n" + std::to_string(i)).c_str(), deep);
    k_gui_tree_select(tree, deep);
    EXPECT_EQ(tree->nodes[deep].depth, 40);
    EXPECT_EQ(rows().back(), std::string(62, ' ') + "  n40");
    k_gui_tree_clear(tree);

    /* A 127-byte label at depth 5: ten spaces and the two of the missing mark leave 115 bytes of it. */
    int five = add("r");
    for (int i = 1; i < 5; i++)
        five = add("d", five);
    const int leaf = add(vt::repeat("x", 200).c_str(), five);
    EXPECT_EQ(strlen(tree->nodes[leaf].label), 127u);
    k_gui_tree_select(tree, leaf);
    EXPECT_EQ(rows().back(), std::string(12, ' ') + vt::repeat("x", 115));
    /* Labels and rows are cut at whole characters. */
    const int accents = add(vt::repeat("\xC3\xA9", 100).c_str(), five);
    EXPECT_EQ(strlen(tree->nodes[accents].label), 126u);
    const std::string row = rows().back();
    EXPECT_TRUE(k_str_is_valid_utf8(row.c_str(), row.size()));
    EXPECT_EQ(row.size(), 12u + 114u);
}

TEST_F(Tree, AddRefusesWhatIsNoNode)
{
    struct Case {
        const char *label;
        int parent;
    } bad[] = {{NULL, -1}, {"x", 0}, {"x", 5}, {"x", -2}, {"x", -1000}};
    for (const Case &c : bad)
        EXPECT_EQ(add(c.label, c.parent), -1) << c.parent;
    EXPECT_EQ(k_gui_tree_add(NULL, "x", -1, NULL), -1);
    EXPECT_EQ(tree->count, 0);
    const int root = add("root");
    EXPECT_EQ(root, 0);
    EXPECT_EQ(tree->nodes[root].depth, 0);
    EXPECT_EQ(tree->nodes[root].parent, -1);
    EXPECT_EQ(tree->nodes[root].has_children, 0);
    /* A parent index equal to the count is refused, one below it accepted. */
    EXPECT_EQ(add("x", 1), -1);
    EXPECT_EQ(add("child", 0), 1);
    EXPECT_EQ(tree->nodes[0].has_children, 1);
    EXPECT_EQ(tree->nodes[1].depth, 1);
    EXPECT_EQ(k_gui_tree_create(NULL, w, 0, 0, 10, 10, NULL, NULL), nullptr);
    EXPECT_EQ(k_gui_tree_create(ctx, 999, 0, 0, 10, 10, NULL, NULL), nullptr);
}

TEST_F(Tree, ClicksAndKeysOpenFoldersAndReportTheNode)
{
    int user[3];
    const int a = add("A", -1, &user[0]);
    const int a1 = add("A1", a, &user[1]);
    add("A2", a);
    const int b = add("B", -1, &user[2]);
    /* A click on a folder opens it and reports it. */
    click(rx(), ry(0));
    EXPECT_EQ(ev::joined(), "select " + std::to_string(a));
    EXPECT_EQ(rows(), Rows({"v A", "    A1", "    A2", "  B"}));
    EXPECT_EQ(k_gui_tree_get_selected(tree), a);
    EXPECT_EQ(ctx->focused_widget, tree->listbox_id);
    /* A leaf only reports. */
    ev::calls().clear();
    click(rx(), ry(3));
    EXPECT_EQ(ev::joined(), "select " + std::to_string(b));
    EXPECT_EQ(rows().size(), 4u);
    /* A second click on the open folder closes it; the selection stays on it. */
    ev::calls().clear();
    click(rx(), ry(0));
    EXPECT_EQ(rows(), Rows({"> A", "  B"}));
    EXPECT_EQ(k_gui_tree_get_selected(tree), a);
    /* Keys select through the list box: each folder reached opens (or closes) as a click would. */
    ev::calls().clear();
    EXPECT_EQ(key_char(ALLEGRO_KEY_DOWN), 1);
    EXPECT_EQ(k_gui_tree_get_selected(tree), b);
    EXPECT_EQ(key_char(ALLEGRO_KEY_HOME), 1);
    EXPECT_EQ(ev::joined(), "select " + std::to_string(b) + "|select " + std::to_string(a));
    EXPECT_EQ(rows(), Rows({"v A", "    A1", "    A2", "  B"}));
    EXPECT_EQ(key_char(ALLEGRO_KEY_DOWN), 1);
    EXPECT_EQ(k_gui_tree_get_selected(tree), a1);
    EXPECT_EQ(k_gui_tree_find_by_data(tree, &user[1]), a1);
    EXPECT_EQ(k_gui_tree_find_by_data(tree, &user), a);
    EXPECT_EQ(k_gui_tree_find_by_data(tree, NULL), -1);
    EXPECT_EQ(k_gui_tree_find_by_data(tree, &ev::calls()), -1);
    EXPECT_EQ(k_gui_tree_find_by_data(NULL, &user[0]), -1);
    /* A click below the last row selects nothing. */
    ev::calls().clear();
    click(rx(), ry(8));
    EXPECT_TRUE(ev::calls().empty());
    /* Selecting by code reports nothing. */
    k_gui_tree_select(tree, b);
    EXPECT_TRUE(ev::calls().empty());
    EXPECT_EQ(k_gui_tree_get_selected(tree), b);
}

TEST_F(Tree, TheSelectCallbackMayRebuildTheTree)
{
    /* The application answers a click by rebuilding its tree from its data; the list box whose callback is running
     * is emptied and refilled under the dispatcher. */
    const int a = add("A");
    add("A1", a);
    add("B");
    K_GUI_TREE_STATE state;
    memset(&state, 0, sizeof(state));
    select_hook() = [&](int) {
        ASSERT_EQ(k_gui_tree_save_state(tree, &state), 0);
        k_gui_tree_clear(tree);
        const int na = add("A");
        add("A1", na);
        add("B");
        add("C");
        k_gui_tree_restore_state(tree, &state);
        k_gui_tree_free_state(&state);
    };
    click(rx(), ry(0));
    EXPECT_EQ(rows(), Rows({"v A", "    A1", "  B", "  C"}));
    EXPECT_EQ(k_gui_tree_get_selected(tree), 0);
    key_char(ALLEGRO_KEY_END);
    EXPECT_EQ(k_gui_tree_get_selected(tree), 3);
    /* A callback that empties the tree leaves a tree that still takes clicks. */
    select_hook() = [&](int) { k_gui_tree_clear(tree); };
    click(rx(), ry(1));
    EXPECT_EQ(tree->count, 0);
    EXPECT_TRUE(rows().empty());
    select_hook() = nullptr;
    ev::calls().clear();
    click(rx(), ry(0));
    key_char(ALLEGRO_KEY_DOWN);
    EXPECT_TRUE(ev::calls().empty());
    EXPECT_EQ(k_gui_tree_get_selected(tree), -1);
}

TEST_F(Tree, SelectOpensTheAncestorsAndScrollsTheRowToTheTop)
{
    for (int i = 0; i < 30; i++) {
        const int root = add(("r" + std::to_string(i)).c_str());
        for (int j = 0; j < 3; j++)
            add(("c" + std::to_string(j)).c_str(), root);
    }
    /* A lazy ancestor opens without its loader being asked. */
    k_gui_tree_set_expand_callback(tree, on_expand, NULL);
    const int r20 = k_gui_tree_find_by_path(tree, "r20");
    k_gui_tree_set_lazy(tree, r20, 1);
    const int target = r20 + 2;
    k_gui_tree_select(tree, target);
    EXPECT_EQ(tree->nodes[r20].expanded, 1);
    EXPECT_EQ(tree->nodes[r20].loaded, 0);
    EXPECT_TRUE(ev::calls().empty());
    EXPECT_EQ(k_gui_tree_get_selected(tree), target);
    EXPECT_EQ(scroll(), 22);
    EXPECT_EQ(rows()[22], "    c1");
    /* Near the end the list keeps its view full. */
    const int last = k_gui_tree_find_by_path(tree, "r29");
    k_gui_tree_select(tree, last + 3);
    EXPECT_EQ(tree->row_count, 30 + 3 + 3);
    EXPECT_EQ(scroll(), tree->row_count - 10);
    /* Later changes keep the first visible row and the selected node. */
    k_gui_listbox_set_scroll(ctx, tree->listbox_id, 5);
    add("late", 0);
    EXPECT_EQ(scroll(), 5);
    EXPECT_EQ(k_gui_tree_get_selected(tree), last + 3);
    /* Collapsing the selected node's parent hides it: no row stays selected. */
    k_gui_tree_toggle(tree, last);
    EXPECT_EQ(k_gui_tree_get_selected(tree), -1);

    /* Indexes outside the nodes and NULL trees are no-ops. */
    for (int bad : {-1, tree->count, 99999}) {
        k_gui_tree_select(tree, bad);
        k_gui_tree_toggle(tree, bad);
        k_gui_tree_expand(tree, bad);
        k_gui_tree_set_lazy(tree, bad, 1);
        k_gui_tree_rename(tree, bad, "x");
        k_gui_tree_remove(tree, bad);
    }
    EXPECT_EQ(tree->count, 121);
    k_gui_tree_select(NULL, 0);
    k_gui_tree_toggle(NULL, 0);
    k_gui_tree_expand(NULL, 0);
    k_gui_tree_clear(NULL);
    k_gui_tree_set_expand_callback(NULL, on_expand, NULL);
    EXPECT_EQ(k_gui_tree_get_selected(NULL), -1);
}

TEST_F(Tree, RemovingASubtreeKeepsTheRestAndTheSelection)
{
    int data[6];
    const int r1 = add("R1", -1, &data[0]);
    const int a = add("a", r1, &data[1]);
    const int r2 = add("R2", -1, &data[2]);
    add("b", a, &data[3]);
    const int c = add("c", r2, &data[4]);
    const int d = add("d", r1, &data[5]);
    k_gui_tree_toggle(tree, r1);
    k_gui_tree_toggle(tree, a);
    k_gui_tree_toggle(tree, r2);
    k_gui_tree_select(tree, d);
    EXPECT_EQ(rows(), Rows({"v R1", "  v a", "      b", "    d", "v R2", "    c"}));

    k_gui_tree_remove(tree, a);
    ASSERT_EQ(tree->count, 4);
    /* Survivors in their old order, parents mapped to the new indexes. */
    const void *order[] = {&data[0], &data[2], &data[4], &data[5]};
    const int parents[] = {-1, -1, 1, 0};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(tree->nodes[i].user_data, order[i]) << i;
        EXPECT_EQ(tree->nodes[i].parent, parents[i]) << i;
    }
    EXPECT_EQ(rows(), Rows({"v R1", "    d", "v R2", "    c"}));
    /* The selection follows d to its new index. */
    EXPECT_EQ(k_gui_tree_get_selected(tree), 3);
    EXPECT_EQ(list()->items[1].selected, 1);

    /* Removing the only child clears the parent's mark; a selection inside the removed part goes with it. */
    const int c_now = k_gui_tree_find_by_data(tree, &data[4]);
    k_gui_tree_select(tree, c_now);
    k_gui_tree_remove(tree, c_now);
    EXPECT_EQ(tree->nodes[1].has_children, 0);
    EXPECT_EQ(rows(), Rows({"v R1", "    d", "  R2"}));
    EXPECT_EQ(k_gui_tree_get_selected(tree), -1);
    EXPECT_EQ(k_gui_tree_find_by_data(tree, &data[4]), -1);
    (void)c;

    /* Removing a root with its subtree leaves the other root alone. */
    k_gui_tree_remove(tree, 0);
    EXPECT_EQ(tree->count, 1);
    EXPECT_EQ(rows(), Rows({"  R2"}));
    k_gui_tree_remove(tree, 0);
    EXPECT_EQ(tree->count, 0);
    EXPECT_TRUE(rows().empty());
}

TEST_F(Tree, PathsJoinTheLabelsAndMustFit)
{
    const int a = add("A"), b = add("B", a), c = add("C", b);
    add("B", a);
    EXPECT_EQ(path(c), "A\x1f" "B\x1f" "C");
    char buf[8];
    EXPECT_EQ(k_gui_tree_get_path(tree, c, buf, 6), 0);
    EXPECT_STREQ(buf, "A\x1f" "B\x1f" "C");
    EXPECT_EQ(k_gui_tree_get_path(tree, c, buf, 5), -1);
    EXPECT_EQ(k_gui_tree_get_path(tree, c, NULL, 6), -1);
    EXPECT_EQ(k_gui_tree_get_path(tree, c, buf, 0), -1);
    EXPECT_EQ(k_gui_tree_get_path(tree, 99, buf, 8), -1);
    EXPECT_EQ(k_gui_tree_get_path(NULL, 0, buf, 8), -1);
    /* Equal labels under one parent make equal paths: the lowest index wins. */
    EXPECT_EQ(k_gui_tree_find_by_path(tree, "A\x1f" "B"), b);
    EXPECT_EQ(k_gui_tree_find_by_path(tree, "A\x1f" "B\x1f" "C"), c);
    EXPECT_EQ(k_gui_tree_find_by_path(tree, "A\x1f" "C"), -1);
    EXPECT_EQ(k_gui_tree_find_by_path(tree, ""), -1);
    EXPECT_EQ(k_gui_tree_find_by_path(tree, NULL), -1);
    EXPECT_EQ(k_gui_tree_find_by_path(NULL, "A"), -1);

    /* Eight 127-byte labels make a 1023-byte path, which fits 1024 bytes with its end; a ninth level does not. */
    int node = -1;
    for (int level = 0; level < 9; level++)
        node = add(vt::repeat(std::string(1, (char)('a' + level)), 127).c_str(), node);
    const int eighth = tree->nodes[node].parent;
    EXPECT_EQ(path(eighth).size(), 1023u);
    EXPECT_EQ(path(node), "<none>");
    EXPECT_EQ(k_gui_tree_find_by_path(tree, path(eighth).c_str()), eighth);
    /* A path that does not fit is neither saved nor matched: of the nine open levels the eight above are kept,
     * and the selection on the ninth is not. */
    k_gui_tree_select(tree, node);
    tree->nodes[node].expanded = 1;
    K_GUI_TREE_STATE state;
    memset(&state, 0, sizeof(state));
    ASSERT_EQ(k_gui_tree_save_state(tree, &state), 0);
    EXPECT_EQ(state.count, 8);
    EXPECT_EQ(state.selected, nullptr);
    EXPECT_EQ(k_gui_tree_find_by_path(tree, (path(eighth) + "\x1f" + vt::repeat("i", 127)).c_str()), -1);
    k_gui_tree_free_state(&state);
}

TEST_F(Tree, ASnapshotPutsTheViewBackAfterTheTreeIsRebuilt)
{
    auto build = [&]() {
        for (int i = 0; i < 40; i++)
            add(("filler " + std::to_string(i)).c_str());
        const int a = add("A"), b = add("B", a);
        add("C", b);
        add("other", a);
    };
    build();
    const int c = k_gui_tree_find_by_path(tree, "A\x1f" "B\x1f" "C");
    k_gui_tree_select(tree, c);
    k_gui_listbox_set_scroll(ctx, tree->listbox_id, 31);
    k_gui_listbox_set_scroll_x(ctx, tree->listbox_id, 12);
    const Rows before = rows();
    K_GUI_TREE_STATE state;
    memset(&state, 0, sizeof(state));
    ASSERT_EQ(k_gui_tree_save_state(tree, &state), 0);
    EXPECT_EQ(state.count, 2);
    EXPECT_STREQ(state.selected, "A\x1f" "B\x1f" "C");
    EXPECT_EQ(state.scroll, 31);
    EXPECT_EQ(state.scroll_x, 12);

    k_gui_tree_clear(tree);
    EXPECT_EQ(tree->count, 0);
    EXPECT_TRUE(rows().empty());
    build();
    EXPECT_EQ(rows().size(), 41u);
    ev::calls().clear();
    k_gui_tree_restore_state(tree, &state);
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(k_gui_tree_get_selected(tree), c);
    EXPECT_EQ(scroll(), 31);
    EXPECT_EQ(k_gui_listbox_get_scroll_x(ctx, tree->listbox_id), 12);
    EXPECT_TRUE(ev::calls().empty());
    k_gui_tree_free_state(&state);
    EXPECT_EQ(state.count, 0);
    EXPECT_EQ(state.selected, nullptr);
    k_gui_tree_free_state(&state);
    k_gui_tree_free_state(NULL);

    /* Paths that match nothing leave everything collapsed and nothing selected. */
    k_gui_tree_clear(tree);
    build();
    char stray[] = "nowhere", stray_sel[] = "A\x1f" "missing";
    K_GUI_TREE_STATE other;
    memset(&other, 0, sizeof(other));
    other.count = 1;
    other.expanded_paths[0] = stray;
    other.selected = stray_sel;
    k_gui_tree_restore_state(tree, &other);
    EXPECT_EQ(rows().size(), 41u);
    EXPECT_EQ(k_gui_tree_get_selected(tree), -1);
    k_gui_tree_restore_state(tree, NULL);
    k_gui_tree_restore_state(NULL, &other);
    EXPECT_EQ(k_gui_tree_save_state(tree, NULL), -1);
    EXPECT_EQ(k_gui_tree_save_state(NULL, &other), -1);
}

TEST_F(Tree, OnlyTheFirst512ExpandedNodesAreSaved)
{
    for (int i = 0; i < 600; i++) {
        const int root = add(("r" + std::to_string(i)).c_str());
        add("leaf", root);
        tree->nodes[root].expanded = 1;
    }
    K_GUI_TREE_STATE state;
    memset(&state, 0, sizeof(state));
    ASSERT_EQ(k_gui_tree_save_state(tree, &state), 0);
    EXPECT_EQ(state.count, K_GUI_TREE_MAX_SAVED);
    EXPECT_STREQ(state.expanded_paths[0], "r0");
    EXPECT_STREQ(state.expanded_paths[511], "r511");
    EXPECT_EQ(state.selected, nullptr);
    k_gui_tree_clear(tree);
    for (int i = 0; i < 600; i++)
        add("leaf", add(("r" + std::to_string(i)).c_str()));
    k_gui_tree_restore_state(tree, &state);
    EXPECT_EQ(tree->nodes[k_gui_tree_find_by_path(tree, "r511")].expanded, 1);
    EXPECT_EQ(tree->nodes[k_gui_tree_find_by_path(tree, "r512")].expanded, 0);
    EXPECT_EQ(tree->row_count, 600 + 512);
    k_gui_tree_free_state(&state);
}

TEST_F(Tree, LazyNodesLoadOnceOnTheirFirstExpansion)
{
    k_gui_tree_set_expand_callback(tree, on_expand, NULL);
    const int folder = add("folder"), empty = add("empty"), bare = add("bare");
    for (int node : {folder, empty, bare})
        k_gui_tree_set_lazy(tree, node, 1);
    EXPECT_EQ(rows(), Rows({"> folder", "> empty", "> bare"}));
    expand_hook() = [&](int node) {
        if (node == folder) {
            add("x", folder);
            add("y", folder);
        }
    };
    /* The loader's children show at once; closing and opening again asks no more. */
    k_gui_tree_toggle(tree, folder);
    EXPECT_EQ(ev::joined(), "expand " + std::to_string(folder));
    EXPECT_EQ(rows(), Rows({"v folder", "    x", "    y", "> empty", "> bare"}));
    k_gui_tree_toggle(tree, folder);
    k_gui_tree_expand(tree, folder);
    EXPECT_EQ(ev::joined(), "expand " + std::to_string(folder));
    EXPECT_EQ(tree->nodes[folder].expanded, 1);
    /* A loader that brings nothing leaves an ordinary leaf: collapsed, no mark, never asked again. */
    ev::calls().clear();
    click(rx(), ry(3));
    EXPECT_EQ(ev::joined(), "expand " + std::to_string(empty) + "|select " + std::to_string(empty));
    EXPECT_EQ(rows()[3], "  empty");
    EXPECT_EQ(tree->nodes[empty].lazy, 0);
    EXPECT_EQ(tree->nodes[empty].loaded, 1);
    EXPECT_EQ(tree->nodes[empty].expanded, 0);
    ev::calls().clear();
    k_gui_tree_toggle(tree, empty);
    click(rx(), ry(3));
    EXPECT_EQ(ev::joined(), "select " + std::to_string(empty));
    /* Without a loader a lazy node opens with no children. */
    k_gui_tree_set_expand_callback(tree, NULL, NULL);
    k_gui_tree_toggle(tree, bare);
    EXPECT_EQ(rows().back(), "v bare");
    /* A loader that empties the tree ends the expansion quietly. */
    k_gui_tree_set_expand_callback(tree, on_expand, NULL);
    const int gone = add("gone");
    k_gui_tree_set_lazy(tree, gone, 1);
    expand_hook() = [&](int) { k_gui_tree_clear(tree); };
    k_gui_tree_toggle(tree, gone);
    EXPECT_EQ(tree->count, 0);
    EXPECT_TRUE(rows().empty());
}

TEST_F(Tree, RestoringReopensLazyLevelsOneAfterTheOther)
{
    k_gui_tree_set_expand_callback(tree, on_expand, NULL);
    /* Each lazy level loads one lazy child, down to a leaf at depth 3. */
    expand_hook() = [&](int node) {
        const int depth = tree->nodes[node].depth;
        const int child = add(("level " + std::to_string(depth + 1)).c_str(), node);
        if (depth + 1 < 3)
            k_gui_tree_set_lazy(tree, child, 1);
    };
    auto build = [&]() {
        add("first");
        k_gui_tree_set_lazy(tree, add("root"), 1);
        add("last");
    };
    build();
    k_gui_tree_toggle(tree, 1);
    k_gui_tree_toggle(tree, 3);
    k_gui_tree_toggle(tree, 4);
    const int leaf = k_gui_tree_find_by_path(tree, "root\x1flevel 1\x1flevel 2\x1flevel 3");
    ASSERT_GE(leaf, 0);
    k_gui_tree_select(tree, leaf);
    const Rows before = rows();
    EXPECT_EQ(before, Rows({"  first", "v root", "  v level 1", "    v level 2", "        level 3", "  last"}));
    K_GUI_TREE_STATE state;
    memset(&state, 0, sizeof(state));
    ASSERT_EQ(k_gui_tree_save_state(tree, &state), 0);
    EXPECT_EQ(state.count, 3);

    k_gui_tree_clear(tree);
    build();
    ev::calls().clear();
    k_gui_tree_restore_state(tree, &state);
    EXPECT_EQ(ev::joined(), "expand 1|expand 3|expand 4");
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(path(k_gui_tree_get_selected(tree)), "root\x1flevel 1\x1flevel 2\x1flevel 3");
    k_gui_tree_free_state(&state);
}

TEST_F(Tree, ATreeAtCapacityStaysUsable)
{
    /* 10,000 nodes offered, ten to a folder: the first 2048 are taken. */
    int taken = 0, refused = 0, folder = -1;
    for (int i = 0; i < 10000; i++) {
        const int parent = i % 10 == 0 ? -1 : folder;
        const int node = add(("node " + std::to_string(i)).c_str(), parent < tree->count ? parent : -1);
        if (i % 10 == 0 && node >= 0)
            folder = node;
        node >= 0 ? taken++ : refused++;
    }
    EXPECT_EQ(taken, K_GUI_TREE_MAX_NODES);
    EXPECT_EQ(refused, 10000 - K_GUI_TREE_MAX_NODES);
    EXPECT_EQ(tree->count, K_GUI_TREE_MAX_NODES);
    EXPECT_EQ(tree->row_count, 205);
    for (int i = 0; i < tree->count; i += 10)
        k_gui_tree_toggle(tree, i);
    EXPECT_EQ(tree->row_count, K_GUI_TREE_MAX_NODES);

    /* End and Home reach both ends and keep the row in view; the wheel and a click deep in the list agree on
     * which node a row shows. */
    click(rx(), ry(1));
    EXPECT_EQ(k_gui_tree_get_selected(tree), 1);
    key_char(ALLEGRO_KEY_END);
    EXPECT_EQ(k_gui_tree_get_selected(tree), K_GUI_TREE_MAX_NODES - 1);
    EXPECT_EQ(scroll(), K_GUI_TREE_MAX_NODES - 10);
    wheel(rx(), ry(2), 3);
    const int first = scroll();
    EXPECT_LT(first, K_GUI_TREE_MAX_NODES - 10);
    int leaf_row = 0;
    while (tree->row_nodes[first + leaf_row] % 10 == 0)
        leaf_row++;
    const int leaf = tree->row_nodes[first + leaf_row];
    ev::calls().clear();
    click(rx(), ry(leaf_row));
    EXPECT_EQ(k_gui_tree_get_selected(tree), leaf);
    EXPECT_EQ(ev::joined(), "select " + std::to_string(leaf));
    /* Home reaches the first folder, which the key closes as a click would. */
    key_char(ALLEGRO_KEY_HOME);
    EXPECT_EQ(scroll(), 0);
    EXPECT_EQ(k_gui_tree_get_selected(tree), 0);
    EXPECT_EQ(tree->nodes[0].expanded, 0);
    k_gui_tree_toggle(tree, 0);
    /* The scrollbar's thumb, pressed in the middle of the bar and dragged to its end, scrolls without selecting. */
    const int bar_x = (int)(ox(w) + 10 + 300 - ctx->style.scrollbar_size / 2);
    move(bar_x, ry(5, 0));
    down(bar_x, ry(5, 0));
    EXPECT_NEAR(scroll(), (K_GUI_TREE_MAX_NODES - 10) / 2, 40);
    move(bar_x, ry(10, 0) + 30);
    EXPECT_EQ(scroll(), K_GUI_TREE_MAX_NODES - 10);
    up(bar_x, ry(10, 0) + 30);
    EXPECT_EQ(k_gui_tree_get_selected(tree), 0);
    /* A snapshot of 205 open folders comes back on the same tree. */
    K_GUI_TREE_STATE state;
    memset(&state, 0, sizeof(state));
    k_gui_tree_save_state(tree, &state);
    EXPECT_EQ(state.count, 205);
    for (int i = 0; i < tree->count; i += 10)
        tree->nodes[i].expanded = 0;
    k_gui_tree_restore_state(tree, &state);
    EXPECT_EQ(tree->row_count, K_GUI_TREE_MAX_NODES);
    k_gui_tree_free_state(&state);
}

TEST_F(Tree, DeepNestingToTheLastNode)
{
    int node = add("n");
    for (int i = 1; i < K_GUI_TREE_MAX_NODES; i++)
        node = add("n", node);
    EXPECT_EQ(add("one more"), -1);
    EXPECT_EQ(tree->nodes[node].depth, K_GUI_TREE_MAX_NODES - 1);
    EXPECT_EQ(rows(), Rows({"> n"}));
    k_gui_tree_select(tree, node);
    EXPECT_EQ(tree->row_count, K_GUI_TREE_MAX_NODES);
    EXPECT_EQ(rows().back(), std::string(62, ' ') + "  n");
    EXPECT_EQ(k_gui_tree_get_selected(tree), node);
    EXPECT_EQ(scroll(), K_GUI_TREE_MAX_NODES - 10);
    /* Paths of 512 levels fit 1024 bytes ("n" and a separator each), deeper ones do not. */
    EXPECT_EQ(path(511).size(), 1023u);
    EXPECT_EQ(path(512), "<none>");
    EXPECT_EQ(k_gui_tree_find_by_path(tree, path(511).c_str()), 511);
    /* Removing in the middle cuts the chain there. */
    k_gui_tree_remove(tree, 1000);
    EXPECT_EQ(tree->count, 1000);
    EXPECT_EQ(tree->nodes[999].has_children, 0);
    EXPECT_EQ(tree->row_count, 1000);
    EXPECT_EQ(k_gui_tree_get_selected(tree), -1);
    k_gui_tree_remove(tree, 0);
    EXPECT_EQ(tree->count, 0);
    EXPECT_TRUE(rows().empty());
}

TEST_F(Tree, AnEmptyTreeTakesInputQuietly)
{
    EXPECT_EQ(k_gui_tree_get_selected(tree), -1);
    click(rx(), ry(0));
    key_char(ALLEGRO_KEY_DOWN);
    key_char(ALLEGRO_KEY_END);
    wheel(rx(), ry(0), -2);
    EXPECT_TRUE(ev::calls().empty());
    K_GUI_TREE_STATE state;
    memset(&state, 0, sizeof(state));
    EXPECT_EQ(k_gui_tree_save_state(tree, &state), 0);
    EXPECT_EQ(state.count, 0);
    EXPECT_EQ(state.selected, nullptr);
    k_gui_tree_restore_state(tree, &state);
    k_gui_tree_free_state(&state);
    EXPECT_EQ(tree->row_count, 0);
    EXPECT_EQ(k_gui_tree_find_by_path(tree, "x"), -1);
}

TEST_F(Tree, DragAndDropReportsWhereTheNodeLands)
{
    for (int i = 0; i < 5; i++)
        add(("leaf " + std::to_string(i)).c_str());
    /* Without a drop callback the pointer is not followed. */
    move(rx(), ry(1));
    down(rx(), ry(1));
    k_gui_tree_update_drag(tree);
    EXPECT_EQ(tree->press_node, -1);
    up(rx(), ry(1));
    k_gui_tree_update_drag(tree);
    k_gui_tree_set_drop_callback(tree, on_drop, NULL);
    EXPECT_EQ(tree->drop_position, K_GUI_TREE_DROP_ON);

    /* One drag: press on a row, move in steps with an update each frame, release. */
    auto drag = [&](int from_row, std::vector<std::pair<int, int>> path_points) {
        ev::calls().clear();
        move(rx(), ry(from_row));
        k_gui_tree_update_drag(tree);
        down(rx(), ry(from_row));
        k_gui_tree_update_drag(tree);
        int x = rx(), y = ry(from_row);
        for (const auto &p : path_points) {
            x = p.first;
            y = p.second;
            move(x, y);
            k_gui_tree_update_drag(tree);
        }
        up(x, y);
        std::vector<std::string> seen = ev::calls();
        k_gui_tree_update_drag(tree);
        std::string drops;
        for (size_t i = seen.size(); i < ev::calls().size(); i++)
            drops += ev::calls()[i];
        return drops;
    };
    struct Case {
        const char *what;
        int from;
        std::vector<std::pair<int, int>> points;
        std::string want;
    } cases[] = {
        {"under 4 px", 1, {{rx() + 2, ry(1) + 2}}, ""},
        {"onto itself", 1, {{rx(), ry(2)}, {rx(), ry(1)}}, ""},
        {"before", 1, {{rx(), ry(3, 0.2f)}}, "drop 1 3 0"},
        {"on", 1, {{rx(), ry(3)}}, "drop 1 3 1"},
        {"after", 4, {{rx(), ry(0, 0.8f)}}, "drop 4 0 2"},
        {"outside the list", 1, {{rx(), ry(3)}, {rx() + 400, ry(3)}}, ""},
        {"below the last row", 1, {{rx(), ry(7)}}, ""},
        {"exactly 4 px", 2, {{rx(), ry(2) + 4}}, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(drag(c.from, c.points), c.want) << c.what;
        EXPECT_EQ(tree->dragging, 0) << c.what;
        EXPECT_EQ(tree->drag_source, -1) << c.what;
        EXPECT_EQ(tree->drop_target, -1) << c.what;
    }
    /* 4 px from the press is a drag (here onto the row's own node, so still no drop); the state shows while the
     * button is held. */
    move(rx(), ry(0));
    down(rx(), ry(0));
    k_gui_tree_update_drag(tree);
    move(rx(), ry(0) + 4);
    k_gui_tree_update_drag(tree);
    EXPECT_EQ(tree->dragging, 1);
    EXPECT_EQ(tree->drag_source, 0);
    move(rx(), ry(2, 0.9f));
    k_gui_tree_update_drag(tree);
    EXPECT_EQ(tree->drop_target, 2);
    EXPECT_EQ(tree->drop_position, K_GUI_TREE_DROP_AFTER);
    /* Setting the callback again drops the drag. */
    k_gui_tree_set_drop_callback(tree, on_drop, NULL);
    EXPECT_EQ(tree->dragging, 0);
    EXPECT_EQ(tree->press_node, -1);
    up(rx(), ry(2));
    ev::calls().clear();
    k_gui_tree_update_drag(tree);
    EXPECT_TRUE(ev::calls().empty());
    k_gui_tree_update_drag(NULL);
    k_gui_tree_draw_drop_indicator(NULL);
    k_gui_tree_set_drop_callback(NULL, on_drop, NULL);
}

TEST_F(Tree, DestroyLeavesAListBoxThatNoLongerReachesTheRecord)
{
    k_gui_tree_destroy(NULL);
    K_GUI_TREE *none = nullptr;
    k_gui_tree_destroy(&none);
    const int a = add("A");
    add("A1", a);
    const int listbox = tree->listbox_id;
    k_gui_tree_destroy(&tree);
    EXPECT_EQ(tree, nullptr);
    /* The list box and its rows stay; a click and a key select a row but reach no freed record (ASan). */
    ASSERT_NE(wgt(listbox), nullptr);
    click(rx(), ry(0));
    key_char(ALLEGRO_KEY_DOWN);
    EXPECT_TRUE(ev::calls().empty());
    EXPECT_EQ(k_gui_listbox_get_count(ctx, listbox), 1);
    EXPECT_EQ(k_gui_listbox_get_selected(ctx, listbox), 0);
}

/* Rows and the drop marker in pixels, with the interface font as the application draws them. */
TEST_F(Tree, DrawsRowsTheSelectionAndTheDropMarker)
{
    ALLEGRO_FONT *inter = vt::gui_font(14);
    ASSERT_NE(inter, nullptr);
    ALLEGRO_FONT *builtin = ctx->default_font;
    ctx->default_font = inter;
    const int requests = add("Requests");
    add("Get user", requests);
    const int admin = add("Admin", requests);
    add("Delete user", admin);
    add("Rename user", admin);
    add("Health");
    k_gui_tree_select(tree, admin + 2);
    k_gui_tree_set_drop_callback(tree, on_drop, NULL);

    vt::MemoryTarget target(340, 260);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    k_gui_draw(ctx);
    ALLEGRO_BITMAP *b = target.bitmap();
    const K_GUI_WIDGET *g = wgt(tree->listbox_id);
    const float row_h = list()->item_height;
    const int left = (int)(ox(w) + 10), top = (int)(oy(w) + 10);
    const int selected_row = 4;
    ASSERT_EQ(rows()[selected_row], "      Rename user");
    /* The selected row in the active background, right of its text; another in the list's own, both over the
     * window's body. */
    const vt::Rgba list_bg = vt::over(g->theme.bg_normal, vt::pixel(b, left + 320, top + 5));
    EXPECT_PIXEL(b, left + 280, top + (int)(row_h * (float)selected_row + row_h / 2),
                 vt::over(g->theme.bg_active, list_bg));
    EXPECT_PIXEL(b, left + 280, top + (int)(row_h * 1.5f), list_bg);
    /* Each row's text starts further right as it goes deeper. */
    auto first_ink_x = [&](int row) {
        const int y0 = top + (int)(row_h * (float)row), y1 = y0 + (int)row_h;
        for (int x = left + 2; x < left + 250; x++)
            for (int y = y0 + 2; y < y1 - 2; y++)
                if (!vt::near_rgb(vt::pixel(b, x, y), list_bg, 40))
                    return x;
        return -1;
    };
    EXPECT_LT(first_ink_x(0), first_ink_x(1));
    EXPECT_LT(first_ink_x(1), first_ink_x(3));
    vt::save_screenshot(b, "tree_rows");

    /* A drag held over row 1, in its middle: a box around the row in the active border colour. */
    move(left + 40, top + (int)(row_h * 5.5f));
    down(left + 40, top + (int)(row_h * 5.5f));
    k_gui_tree_update_drag(tree);
    move(left + 40, top + (int)(row_h * 1.5f));
    k_gui_tree_update_drag(tree);
    ASSERT_EQ(tree->drop_target, 1);
    ASSERT_EQ(tree->drop_position, K_GUI_TREE_DROP_ON);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    k_gui_draw(ctx);
    k_gui_tree_draw_drop_indicator(tree);
    const vt::Rgba marker = vt::rgba_of(g->theme.border_active);
    const float inset = ctx->style.item_selection_inset;
    const int row1 = top + (int)row_h;
    EXPECT_PIXEL_EITHER(b, left + 150, row1 + 1, left + 150, row1 + 2, marker);
    EXPECT_PIXEL_EITHER(b, left + 150, row1 + (int)row_h - 2, left + 150, row1 + (int)row_h - 1, marker);
    EXPECT_PIXEL_EITHER(b, left + (int)inset + 1, row1 + 8, left + (int)inset + 2, row1 + 8, marker);
    vt::save_screenshot(b, "tree_drop_on");
    /* In the row's upper part: a line along its top edge only. */
    move(left + 40, row1 + 3);
    k_gui_tree_update_drag(tree);
    ASSERT_EQ(tree->drop_position, K_GUI_TREE_DROP_BEFORE);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    k_gui_draw(ctx);
    k_gui_tree_draw_drop_indicator(tree);
    EXPECT_PIXEL_EITHER(b, left + 150, row1, left + 150, row1 - 1, marker);
    EXPECT_FALSE(vt::near_rgb(vt::pixel(b, left + 150, row1 + (int)row_h - 1), marker));
    ev::calls().clear();
    up(left + 40, row1 + 3);
    k_gui_tree_update_drag(tree);
    EXPECT_EQ(ev::joined(), "drop 5 1 0");
    ctx->default_font = builtin;
    k_gui_destroy_font(&inter);
}

} // namespace
