/*
 * Exercises the doubly linked LIST: inserting and removing at both ends, sorted insertion, bounded
 * capacity, removal of a given node, emptying with destroy functions, search, and moving nodes
 * between lists. Items are pointers to ints on the test's stack, so TestList empties without any
 * destroy function before list_destroy. Tests that check destroy calls record them in the global
 * destroyed vector. items() checks every prev and next link, list->end and nb_items each time it
 * reads a list, so each check on content also checks the list's shape. Tests holding a LogCapture
 * also compare what the list logs when it refuses a call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "k_list.h"
#include "k_str.h"
#include "log_capture.h"

namespace {

/* Walks the list both ways, checks every link and the count, and returns the items as ints. */
std::vector<int> items(const LIST *list)
{
    std::vector<int> forward;
    const LIST_NODE *prev = nullptr;
    for (const LIST_NODE *n = list->start; n; n = n->next) {
        // Each node's prev must be the node visited just before it; the first node's must be NULL.
        EXPECT_EQ(n->prev, prev);
        forward.push_back(*(int *)n->ptr);
        prev = n;
    }
    // The last node visited must be list->end, and the number of nodes must equal nb_items.
    EXPECT_EQ(list->end, prev);
    EXPECT_EQ(forward.size(), list->nb_items);
    std::vector<int> backward;
    for (const LIST_NODE *n = list->end; n; n = n->prev)
        backward.push_back(*(int *)n->ptr);
    // The backward walk, reversed, must equal the forward order, so next and prev links agree.
    EXPECT_EQ(std::vector<int>(backward.rbegin(), backward.rend()), forward);
    return forward;
}

// Item addresses in list order, used where equal values must be told apart by identity.
std::vector<const void *> pointers(const LIST *list)
{
    std::vector<const void *> out;
    for (const LIST_NODE *n = list->start; n; n = n->next)
        out.push_back(n->ptr);
    return out;
}

int compare_ints(void *a, void *b)
{
    // Only the sign of the difference orders items; the test values are small ints.
    return *(int *)a - *(int *)b;
}

// Values passed to the recording destroy functions, in call order; tests clear it before use.
std::vector<int> destroyed;
void record_destroy(void *p)
{
    destroyed.push_back(*(int *)p);
}
void record_destroy_negated(void *p)
{
    // Records the negated value so a test can tell which destroy function ran on an item.
    destroyed.push_back(-*(int *)p);
}

/* A list that is destroyed at the end of the scope, without destroying the items. */
struct TestList {
    LIST *l;
    // A maximum of 0 puts no limit on the list in these tests.
    explicit TestList(size_t max = 0) : l(new_generic_list(max)) {}
    ~TestList()
    {
        if (l) {
            // No destroy function runs here, even on nodes pushed with record_destroy, because the
            // ints belong to the test's stack.
            list_empty_with_f(l, NULL);
            list_destroy(&l);
        }
    }
};

} // namespace

TEST(KList, PushUnshiftShiftPop)
{
    vt::LogCapture cap;
    TestList t;
    int v[4] = {1, 2, 3, 4};
    EXPECT_EQ(t.l->nb_max_items, 0u);
    EXPECT_TRUE(list_push(t.l, &v[1], NULL));
    EXPECT_TRUE(list_push(t.l, &v[2], NULL));
    // After push 2, push 3, unshift 1 and push 4 the list reads 1 2 3 4.
    EXPECT_TRUE(list_unshift(t.l, &v[0], NULL));
    EXPECT_TRUE(list_push(t.l, &v[3], NULL));
    EXPECT_EQ(items(t.l), (std::vector<int>{1, 2, 3, 4}));
    // shift takes from the start and pop from the end; shift also gets the caller's file and line
    // for its messages.
    EXPECT_EQ(list_shift_f(t.l, __FILE__, __LINE__), &v[0]);
    EXPECT_EQ(list_pop_f(t.l), &v[3]);
    EXPECT_EQ(items(t.l), (std::vector<int>{2, 3}));
    EXPECT_EQ(list_pop_f(t.l), &v[2]);
    EXPECT_EQ(list_shift_f(t.l, __FILE__, __LINE__), &v[1]);
    // Removing the last item clears both ends and the count.
    EXPECT_EQ(t.l->start, nullptr);
    EXPECT_EQ(t.l->end, nullptr);
    EXPECT_EQ(t.l->nb_items, 0u);
    // On an empty list every removal returns NULL and logs nothing.
    EXPECT_EQ(list_shift_f(t.l, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(list_pop_f(t.l), nullptr);
    EXPECT_EQ(list_node_shift(t.l), nullptr);
    EXPECT_EQ(list_node_pop(t.l), nullptr);
    EXPECT_EQ(cap.text(), "") << "an empty list is not an error";
}

TEST(KList, BoundedListRefusesWhenFull)
{
    vt::LogCapture cap;
    TestList t(2);
    int v[3] = {1, 2, 3};
    destroyed.clear();
    EXPECT_TRUE(list_push(t.l, &v[0], record_destroy));
    EXPECT_TRUE(list_unshift(t.l, &v[1], record_destroy));
    // With two items of two every kind of insertion, plain, sorted or node-based, is refused and
    // no destroy function runs.
    EXPECT_FALSE(list_push(t.l, &v[2], record_destroy));
    EXPECT_FALSE(list_unshift(t.l, &v[2], record_destroy));
    EXPECT_FALSE(list_push_sorted(t.l, &v[2], compare_ints, record_destroy));
    EXPECT_FALSE(list_unshift_sorted(t.l, &v[2], compare_ints, record_destroy));
    // The loose node never joined a list, so it is released with plain free and its destroy
    // function is never called.
    LIST_NODE *loose = new_list_node(&v[2], record_destroy);
    EXPECT_FALSE(list_node_push(t.l, loose));
    EXPECT_FALSE(list_node_unshift(t.l, loose));
    free(loose);
    EXPECT_TRUE(destroyed.empty()) << "a refused item stays with the caller";
    std::string text = cap.text();
    // A refusal is logged as an ERR line ending in "list is full", not as an assertion failure.
    EXPECT_NE(text.find("ERR:"), std::string::npos);
    EXPECT_NE(text.find(" list is full\n"), std::string::npos);
    EXPECT_EQ(text.find("assert"), std::string::npos) << "a full list is no assertion: " << text;
    // The unshift put 2 in front of 1.
    EXPECT_EQ(items(t.l), (std::vector<int>{2, 1}));

    EXPECT_EQ(list_shift_f(t.l, __FILE__, __LINE__), &v[1]);
    // After the shift one slot is free again, so the push succeeds and gives 1 3.
    EXPECT_TRUE(list_push(t.l, &v[2], record_destroy));
    EXPECT_EQ(items(t.l), (std::vector<int>{1, 3}));
}

TEST(KList, MaximumOfMinusOneNeverFills)
{
    // With (size_t)-1 as maximum all 2000 pushes succeed.
    TestList t((size_t)-1);
    std::vector<int> v(2000, 7);
    for (int &x : v)
        ASSERT_TRUE(list_push(t.l, &x, NULL));
    EXPECT_EQ(t.l->nb_items, 2000u);
}

TEST(KList, SortedInsertKeepsEqualItemsInOrder)
{
    struct Case {
        bool push;
        int value;
        std::vector<int> expected;
        // Index the inserted pointer must hold after insertion, which tells it apart from an equal
        // existing item.
        size_t new_position;
    };
    // With base 1 3 5, push_sorted places a value after equal items and unshift_sorted before
    // them: pushing 3 lands at index 2 and unshifting 3 at index 1; pushing 1 lands at index 1 and
    // unshifting 5 at index 2.
    const Case cases[] = {
        {true, 3, {1, 3, 3, 5}, 2},  {false, 3, {1, 3, 3, 5}, 1}, {true, 0, {0, 1, 3, 5}, 0},
        {false, 0, {0, 1, 3, 5}, 0}, {true, 9, {1, 3, 5, 9}, 3},  {false, 9, {1, 3, 5, 9}, 3},
        {true, 1, {1, 1, 3, 5}, 1},  {false, 5, {1, 3, 5, 5}, 2},
    };
    for (const Case &c : cases) {
        TestList t;
        int base[3] = {1, 3, 5};
        for (int &b : base)
            ASSERT_TRUE(list_push(t.l, &b, NULL));
        // A separate int, so its address differs from the equal value already in base.
        int value = c.value;
        ASSERT_TRUE(c.push ? list_push_sorted(t.l, &value, compare_ints, NULL)
                           : list_unshift_sorted(t.l, &value, compare_ints, NULL));
        EXPECT_EQ(items(t.l), c.expected) << (c.push ? "push " : "unshift ") << c.value;
        std::vector<const void *> p = pointers(t.l);
        ASSERT_EQ(p.size(), 4u);
        EXPECT_EQ(p[c.new_position], &value) << (c.push ? "push " : "unshift ") << c.value;
    }
}

TEST(KList, SortedInsertIntoEmptyListAndFailures)
{
    vt::LogCapture cap;
    TestList t;
    int v[4] = {4, 2, 8, 6};
    // Trace: 4; unshift_sorted 2 gives 2 4; push_sorted 8 gives 2 4 8; unshift_sorted 6 gives 2 4
    // 6 8, so either call sorts, whichever end it searches from.
    EXPECT_TRUE(list_push_sorted(t.l, &v[0], compare_ints, NULL));
    EXPECT_TRUE(list_unshift_sorted(t.l, &v[1], compare_ints, NULL));
    EXPECT_TRUE(list_push_sorted(t.l, &v[2], compare_ints, NULL));
    EXPECT_TRUE(list_unshift_sorted(t.l, &v[3], compare_ints, NULL));
    EXPECT_EQ(items(t.l), (std::vector<int>{2, 4, 6, 8}));
    TestList empty;
    EXPECT_TRUE(list_unshift_sorted(empty.l, &v[0], compare_ints, NULL));
    EXPECT_EQ(items(empty.l), std::vector<int>{4});
    EXPECT_EQ(cap.text(), "");

    // A NULL comparator or a NULL item is refused with an assertion line and a message, and the
    // list keeps its four items.
    EXPECT_FALSE(list_push_sorted(t.l, &v[0], NULL, NULL));
    EXPECT_TRUE(cap.contains("if( !(comparator) ) assert")) << cap.text();
    EXPECT_TRUE(cap.contains("invalid comparator: NULL"));
    EXPECT_FALSE(list_unshift_sorted(t.l, NULL, compare_ints, NULL));
    EXPECT_TRUE(cap.contains("invalid ptr: NULL"));
    EXPECT_EQ(t.l->nb_items, 4u);
}

TEST(KList, NullArgumentsAreRefusedWithTheirMessages)
{
    vt::LogCapture cap;
    int v = 1;
    struct Case {
        const char *what;
        bool refused;
        const char *assertion;
        const char *message;
    };
    TestList t;
    // Every call runs while the array is built, in order, before the log is read below; refused
    // records whether the call returned its failure value.
    const Case cases[] = {
        {"push null list", !list_push(NULL, &v, NULL), "if( !(list) )", "invalid list: NULL"},
        {"push null item", !list_push(t.l, NULL, NULL), "if( !(ptr) )", "invalid ptr: NULL"},
        {"unshift null list", !list_unshift(NULL, &v, NULL), "if( !(list) )", "invalid list: NULL"},
        {"pop null list", list_pop_f(NULL) == NULL, "if( !(list) )", "invalid list: NULL"},
        {"shift null list", list_shift_f(NULL, "caller.c", 42) == NULL, "if( !(list) )",
         "caller.c:42: invalid list: NULL"},
        {"node push null node", !list_node_push(t.l, NULL), "if( !(node) )", "invalid node: NULL"},
        {"node unshift null list", !list_node_unshift(NULL, NULL), "if( !(list) )", "invalid list: NULL"},
        {"node pop null list", list_node_pop(NULL) == NULL, "if( !(list) )", "invalid list: NULL"},
        {"node shift null list", list_node_shift(NULL) == NULL, "if( !(list) )", "invalid list: NULL"},
        {"empty null list", !list_empty(NULL), "if( !(list) )", "list is NULL"},
        {"empty_with_f null list", !list_empty_with_f(NULL, NULL), "if( !(list) )", "list is NULL"},
        {"destroy null", !list_destroy(NULL), "if( !(list && (*list)) )", "list already destroyed"},
        {"remove null list", remove_list_node_f(NULL, NULL) == NULL, "if( !(list) )",
         "can't remove from NULL list"},
        {"remove from empty", remove_list_node_f(t.l, NULL) == NULL, "if( !(list->start) )",
         "can't remove from NULL list->start"},
        {"search null list", list_search(NULL, &v) == NULL, "if( !(list) )", ""},
        {"search_with_f null f", list_search_with_f(t.l, NULL) == NULL, "if( !(checkfunk) )", ""},
    };
    // Each assertion text and message must appear somewhere in the combined log; an empty message
    // always matches, so the search cases check only their assertion.
    std::string text = cap.text();
    for (const Case &c : cases) {
        EXPECT_TRUE(c.refused) << c.what;
        EXPECT_NE(text.find(c.assertion), std::string::npos) << c.what;
        EXPECT_NE(text.find(c.message), std::string::npos) << c.what;
    }
    EXPECT_EQ(t.l->nb_items, 0u);

    int w = 2;
    ASSERT_TRUE(list_push(t.l, &w, NULL));
    cap.clear();
    // With a non-empty list a NULL node passes the start check and is refused on the node itself,
    // leaving the one item in place.
    EXPECT_EQ(remove_list_node_f(t.l, NULL), nullptr);
    EXPECT_TRUE(cap.contains("if( !(node) )"));
    EXPECT_TRUE(cap.contains("can't remove from NULL node"));
    EXPECT_EQ(t.l->nb_items, 1u);
}

TEST(KList, RemoveNodeRelinksNeighbours)
{
    /* index of the node to remove in the list 1, 2, 3 (or the one-item list 1) */
    struct Case {
        // Length of the list built from 1, 2, 3.
        size_t items;
        size_t remove;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {3, 0, {2, 3}},
        {3, 1, {1, 3}},
        {3, 2, {1, 2}},
        {1, 0, {}},
    };
    for (const Case &c : cases) {
        TestList t;
        int v[3] = {1, 2, 3};
        destroyed.clear();
        for (size_t i = 0; i < c.items; i++)
            ASSERT_TRUE(list_push(t.l, &v[i], record_destroy));
        LIST_NODE *node = t.l->start;
        for (size_t i = 0; i < c.remove; i++)
            node = node->next;
        // remove_list_node_f hands back the removed node's item pointer.
        EXPECT_EQ(remove_list_node_f(t.l, node), &v[c.remove]);
        EXPECT_EQ(items(t.l), c.expected);
        EXPECT_TRUE(destroyed.empty()) << "the removed item is handed back, not destroyed";
        // Removing the only node must clear both ends.
        if (c.expected.empty()) {
            EXPECT_EQ(t.l->start, nullptr);
            EXPECT_EQ(t.l->end, nullptr);
        }
    }
}

TEST(KList, EmptyCallsDestroyFunctionsInOrder)
{
    int v[4] = {1, 2, 3, 4};
    TestList t;
    ASSERT_TRUE(list_push(t.l, &v[0], record_destroy));
    ASSERT_TRUE(list_push(t.l, &v[1], NULL));
    ASSERT_TRUE(list_push(t.l, &v[2], record_destroy));
    ASSERT_TRUE(list_push(t.l, &v[3], record_destroy_negated));
    // Set directly to show that emptying keeps the maximum.
    t.l->nb_max_items = 9;
    destroyed.clear();
    // list_empty runs each node's own destroy function in list order and skips the node with none:
    // 1, nothing, 3, then -4.
    EXPECT_TRUE(list_empty(t.l));
    EXPECT_EQ(destroyed, (std::vector<int>{1, 3, -4}));
    EXPECT_EQ(t.l->nb_items, 0u);
    EXPECT_EQ(t.l->start, nullptr);
    EXPECT_EQ(t.l->end, nullptr);
    EXPECT_EQ(t.l->nb_max_items, 9u);

    for (int &x : v)
        ASSERT_TRUE(list_push(t.l, &x, record_destroy));
    destroyed.clear();
    // list_empty_with_f applies the given function to every item instead of each node's own, so
    // all four come out negated.
    EXPECT_TRUE(list_empty_with_f(t.l, record_destroy_negated));
    EXPECT_EQ(destroyed, (std::vector<int>{-1, -2, -3, -4}));
    for (int &x : v)
        ASSERT_TRUE(list_push(t.l, &x, record_destroy));
    destroyed.clear();
    // With NULL no function runs, even though every node was pushed with record_destroy.
    EXPECT_TRUE(list_empty_with_f(t.l, NULL));
    EXPECT_TRUE(destroyed.empty());
    EXPECT_EQ(t.l->nb_items, 0u);
}

TEST(KList, DestroyReleasesItemsAndClearsThePointer)
{
    vt::LogCapture cap;
    LIST *l = new_generic_list(0);
    // The items are K_STR values that free_kstr_ptr releases when the list is destroyed.
    ASSERT_TRUE(list_push(l, char_to_kstr("one"), free_kstr_ptr));
    ASSERT_TRUE(list_push(l, char_to_kstr("two"), free_kstr_ptr));
    // list_destroy takes the pointer's address so it can set it to NULL; a second call on the NULL
    // pointer is refused and logged.
    EXPECT_TRUE(list_destroy(&l));
    EXPECT_EQ(l, nullptr);
    EXPECT_EQ(cap.text(), "");
    EXPECT_FALSE(list_destroy(&l));
    EXPECT_TRUE(cap.contains("list already destroyed"));
}

TEST(KList, SearchByIdentityAndByFunction)
{
    TestList t;
    int a = 5, b = 5, c = 6;
    ASSERT_TRUE(list_push(t.l, &a, NULL));
    ASSERT_TRUE(list_push(t.l, &b, NULL));
    // list_search compares pointers, so it finds &b at the end although a holds the same value; c
    // was never pushed.
    LIST_NODE *found = list_search(t.l, &b);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->ptr, &b) << "equal content is not the same item";
    EXPECT_EQ(found, t.l->end);
    EXPECT_EQ(list_search(t.l, &c), nullptr);

    auto is_five = [](void *p) -> int { return *(int *)p == 5; };
    // list_search_with_f returns the first node its function accepts, here the start.
    EXPECT_EQ(list_search_with_f(t.l, is_five), t.l->start);
    auto is_six = [](void *p) -> int { return *(int *)p == 6; };
    EXPECT_EQ(list_search_with_f(t.l, is_six), nullptr);
}

TEST(KList, ForeachMayReleaseTheCurrentNode)
{
    TestList t;
    int v[5] = {1, 2, 3, 4, 5};
    for (int &x : v)
        ASSERT_TRUE(list_push(t.l, &x, NULL));
    std::vector<int> seen;
    // Removing the current node inside list_foreach does not stop the walk: all five items are
    // seen and the even ones are gone afterwards.
    list_foreach(node, t.l)
    {
        seen.push_back(*(int *)node->ptr);
        if (*(int *)node->ptr % 2 == 0)
            remove_list_node_f(t.l, node);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(items(t.l), (std::vector<int>{1, 3, 5}));
    // Removing every node in one pass leaves the list empty.
    list_foreach(node, t.l) remove_list_node_f(t.l, node);
    EXPECT_EQ(t.l->nb_items, 0u);
    EXPECT_EQ(t.l->start, nullptr);

    LIST *none = NULL;
    int visits = 0;
    // On a NULL list the loop body never runs.
    list_foreach(node, none) visits++;
    EXPECT_EQ(visits, 0);
}

TEST(KList, NodesMoveBetweenLists)
{
    // to holds at most one node.
    TestList from, to(1);
    int v[3] = {1, 2, 3};
    for (int &x : v)
        ASSERT_TRUE(list_push(from.l, &x, record_destroy));
    // A node taken off by list_node_shift or list_node_pop comes back with both links cleared,
    // ready for another list.
    LIST_NODE *first = list_node_shift(from.l);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->next, nullptr);
    EXPECT_EQ(first->prev, nullptr);
    LIST_NODE *last = list_node_pop(from.l);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->next, nullptr);
    EXPECT_EQ(last->prev, nullptr);
    EXPECT_EQ(items(from.l), std::vector<int>{2});

    EXPECT_TRUE(list_node_push(to.l, first));
    // to is full after the first push, so last is refused and stays with the caller, who unshifts
    // it back into from.
    EXPECT_FALSE(list_node_unshift(to.l, last)) << "the bounded list is full";
    EXPECT_TRUE(list_node_unshift(from.l, last));
    EXPECT_EQ(items(from.l), (std::vector<int>{3, 2}));
    EXPECT_EQ(items(to.l), std::vector<int>{1});
    // A moved node keeps its destroy function in the new list.
    EXPECT_EQ(to.l->start->destroy_func, record_destroy) << "a moved node keeps its destroy function";

    // new_list_node returns an unlinked node; the item pointer &v[1] is then in from twice.
    LIST_NODE *fresh = new_list_node(&v[1], NULL);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->next, nullptr);
    EXPECT_EQ(fresh->prev, nullptr);
    EXPECT_TRUE(list_node_push(from.l, fresh));
    EXPECT_EQ(items(from.l), (std::vector<int>{3, 2, 2}));
}
