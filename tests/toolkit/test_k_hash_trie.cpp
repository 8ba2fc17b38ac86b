#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../../toolkit/src/k_hash_internal.h"
#include "k_hash.h"
#include "log_capture.h"
#include "strdup_failure.h"

namespace {

std::map<void *, int> destroyed;
void count_destroy(void *p) { destroyed[p]++; }

/* Lower-case letters a to d: small enough that random keys share prefixes often. */
HASH_TABLE *abcd_trie() { return new_ht_trie(4, 'a'); }

size_t count_nodes(const HASH_NODE *node)
{
    if (!node)
        return 0;
    size_t n = 1;
    for (size_t i = 0; i < node->alphabet_length; i++)
        n += count_nodes(node->children[i]);
    return n;
}

std::vector<std::string> walk_keys(HASH_TABLE *t)
{
    std::vector<std::string> keys;
    ht_foreach_all(node, t) keys.push_back(node->key);
    return keys;
}

std::vector<std::string> list_texts(LIST *list)
{
    std::vector<std::string> out;
    list_foreach(item, list) out.push_back((const char *)item->ptr);
    return out;
}

} // namespace

TEST(HashTrie, BehavesLikeTheClassicTableUnderRandomOperations)
{
    /* The classic table is the oracle for every result; a map gives the order of the trie's walk, and the
     * number of nodes must stay that of the distinct prefixes of the stored keys (removals leave no debris). */
    HASH_TABLE *trie = abcd_trie();
    HASH_TABLE *classic = new_ht(7);
    std::map<std::string, int64_t> model;
    std::mt19937 rng(77);
    auto random_key = [&rng] {
        std::string k;
        int n = 1 + (int)(rng() % 5);
        for (int i = 0; i < n; i++)
            k += (char)('a' + rng() % 4);
        return k;
    };
    for (int step = 0; step < 6000; step++) {
        const std::string k = random_key();
        const int op = (int)(rng() % 3);
        if (op == 0) {
            int64_t v = (int64_t)rng();
            ASSERT_EQ(ht_put_int(trie, k.c_str(), v), ht_put_int(classic, k.c_str(), v));
            model[k] = v;
        } else if (op == 1) {
            ASSERT_EQ(ht_remove(trie, k.c_str()), model.erase(k) ? TRUE : FALSE) << k;
            vt::LogCapture quiet; /* the classic table reports a missing key */
            ht_remove(classic, k.c_str());
        } else {
            int64_t a = -1, b = -1;
            ASSERT_EQ(ht_get_int(trie, k.c_str(), &a), ht_get_int(classic, k.c_str(), &b)) << k;
            ASSERT_EQ(a, b) << k;
        }
        ASSERT_EQ(trie->nb_keys, classic->nb_keys);
        if (step % 500 == 0) {
            std::vector<std::string> expected;
            std::set<std::string> prefixes;
            for (const auto &[key, v] : model) {
                expected.push_back(key);
                for (size_t i = 1; i <= key.size(); i++)
                    prefixes.insert(key.substr(0, i));
            }
            ASSERT_EQ(walk_keys(trie), expected);
            ASSERT_EQ(count_nodes(trie->root), prefixes.size() + 1);
        }
    }
    destroy_ht(&trie);
    destroy_ht(&classic);
    EXPECT_EQ(trie, nullptr);
}

TEST(HashTrie, SharedPathsLeavesAndRemoval)
{
    HASH_TABLE *t = abcd_trie();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->mode, HASH_TRIE);
    EXPECT_EQ(t->size, 0u);
    EXPECT_EQ(t->seed, 0u);
    EXPECT_EQ(t->hash_table, nullptr);
    ht_put_int(t, "ab", 1);
    ht_put_int(t, "abc", 2);
    ht_put_int(t, "abd", 3);
    /* ab and abc share the nodes of a and b; ab's node holds an entry and has children. */
    HASH_NODE *ab = ht_get_node(t, "ab");
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(ab->is_leaf, 1);
    EXPECT_EQ(ab->key_id, 'b');
    EXPECT_NE(ab->children[2], nullptr);
    EXPECT_EQ(ab->hash_value, 0u);
    EXPECT_EQ(ht_get_node(t, "abc"), ab->children[2]);
    EXPECT_EQ(count_nodes(t->root), 5u);

    /* An inner node is no key: FALSE without a message. */
    vt::LogCapture log;
    int64_t v = 0;
    EXPECT_EQ(ht_get_int(t, "a", &v), FALSE);
    EXPECT_EQ(log.text(), "");

    EXPECT_EQ(ht_remove(t, "abc"), TRUE);
    EXPECT_EQ(ht_get_int(t, "abc", &v), FALSE);
    EXPECT_TRUE(ht_get_int(t, "abd", &v) && v == 3);
    EXPECT_TRUE(ht_get_int(t, "ab", &v) && v == 1);
    EXPECT_EQ(t->nb_keys, 2u);
    EXPECT_EQ(count_nodes(t->root), 4u);
    EXPECT_EQ(ht_remove(t, "abc"), FALSE);
    EXPECT_EQ(ht_remove(t, "a"), FALSE);
    EXPECT_EQ(ht_remove(t, "ab"), TRUE);
    EXPECT_TRUE(ht_get_int(t, "abd", &v) && v == 3);
    EXPECT_EQ(count_nodes(t->root), 4u); /* a and b still lead to abd */
    EXPECT_EQ(ht_remove(t, "abd"), TRUE);
    EXPECT_EQ(count_nodes(t->root), 1u);
    EXPECT_EQ(t->nb_keys, 0u);
    destroy_ht(&t);
}

TEST(HashTrie, RefusedKeys)
{
    HASH_TABLE *t = abcd_trie();
    vt::LogCapture log;
    /* The empty key could never be read back. */
    EXPECT_EQ(ht_put_int(t, "", 1), FALSE);
    EXPECT_EQ(t->nb_keys, 0u);
    EXPECT_EQ(t->root->is_leaf, 0);

    /* A character outside the alphabet would share slot 0 with a: "a\x01" would overwrite "aa". */
    ht_put_int(t, "aa", 5);
    log.clear();
    EXPECT_EQ(ht_put_int(t, "a\x01", 6), FALSE);
    EXPECT_TRUE(log.contains("Invalid value 18446744073709551520 for character at position 1 of a\x01, key refused"))
        << log.text();
    EXPECT_EQ(ht_put_string(t, "ab\xc3\xa9", "x"), FALSE);
    int64_t v = 0;
    EXPECT_TRUE(ht_get_int(t, "aa", &v) && v == 5);
    log.clear();
    EXPECT_EQ(ht_get_int(t, "az", &v), FALSE);
    EXPECT_TRUE(log.contains("Invalid value 25 for charater at index 1 of az, set to 0"));
    EXPECT_EQ(ht_remove(t, "a\x01"), FALSE);
    EXPECT_TRUE(ht_get_int(t, "aa", &v) && v == 5);

    /* Another type is refused, as in a classic table, and the value stays. */
    log.clear();
    EXPECT_EQ(ht_put_string(t, "aa", "text"), FALSE);
    EXPECT_TRUE(log.contains("Can't add key[\"aa\"] with type HASH_STRING, key already exist with type HASH_INT"));
    EXPECT_EQ(ht_put_ptr(t, "aa", &v, NULL, NULL), FALSE);
    EXPECT_TRUE(log.contains("Can't add key[\"aa\"] with type HASH_PTR , key already exist with type HASH_INT"));
    EXPECT_TRUE(ht_get_int(t, "aa", &v) && v == 5);
    EXPECT_EQ(t->nb_keys, 1u);

    /* A get of another type names both types. */
    char *s = NULL;
    log.clear();
    EXPECT_EQ(ht_get_string(t, "aa", &s), FALSE);
    EXPECT_TRUE(log.contains("Can't get key[\"aa\"] of type HASH_STRING, key is type HASH_INT"));
    double d = 0;
    EXPECT_EQ(ht_get_double(t, "aa", &d), FALSE);
    EXPECT_TRUE(log.contains("Can't get key[\"aa\"] of type HASH_DOUBLE, key is type HASH_INT"));
    destroy_ht(&t);

    /* An alphabet of no characters could hold nothing. */
    log.clear();
    EXPECT_EQ(new_ht_trie(0, 'a'), nullptr);
    EXPECT_TRUE(log.contains("Couldn't allocate new_ht_trie with alphabet_length of 0 and alphabet offset of 97"));
}

TEST(HashTrie, ValuesAreOwnedAndReleasedOnce)
{
    HASH_TABLE *t = new_ht_trie(26, 'a');
    destroyed.clear();
    int first = 0, second = 0;
    ASSERT_TRUE(ht_put_ptr(t, "p", &first, count_destroy, NULL));
    ASSERT_TRUE(ht_put_ptr(t, "p", &first, count_destroy, NULL)); /* the same pointer again */
    EXPECT_EQ(destroyed[&first], 0);
    ASSERT_TRUE(ht_put_ptr(t, "p", &second, count_destroy, NULL));
    EXPECT_EQ(destroyed[&first], 1);
    void *got = NULL;
    EXPECT_TRUE(ht_get_ptr(t, "p", &got) && got == &second);

    char *owned = strdup("taken");
    ASSERT_TRUE(ht_put_string_ptr(t, "s", owned));
    ASSERT_TRUE(ht_put_string_ptr(t, "s", owned)); /* the table must not free what it keeps */
    char *s = NULL;
    EXPECT_TRUE(ht_get_string(t, "s", &s) && s == owned);
    ASSERT_TRUE(ht_put_string(t, "s", "copied"));
    EXPECT_TRUE(ht_get_string(t, "s", &s) && strcmp(s, "copied") == 0);
    ASSERT_TRUE(ht_put_string(t, "n", NULL));
    EXPECT_TRUE(ht_get_string(t, "n", &s) && s == NULL);
    ASSERT_TRUE(ht_put_double(t, "d", 2.5));
    double d = 0;
    EXPECT_TRUE(ht_get_double(t, "d", &d) && d == 2.5);
    EXPECT_EQ(t->nb_keys, 4u);

    /* A failed copy of the key or of the value leaves the table as it was: no key, no debris, the old value. */
    ASSERT_TRUE(ht_put_string(t, "s", "kept"));
    const size_t nodes = count_nodes(t->root);
    vt::LogCapture log;
    vt::fail_strdup_after = 0;
    EXPECT_EQ(ht_put_int(t, "newkey", 1), FALSE);
    EXPECT_TRUE(log.contains("strdup failure for key [newkey]"));
    vt::fail_strdup_after = 1;
    EXPECT_EQ(ht_put_string(t, "newkey", "v"), FALSE);
    EXPECT_TRUE(log.contains("strdup failure for value at key [newkey]"));
    vt::fail_strdup_after = 1;
    EXPECT_EQ(ht_put_string(t, "s", "lost"), FALSE);
    EXPECT_EQ(count_nodes(t->root), nodes);
    EXPECT_EQ(t->nb_keys, 4u);
    EXPECT_TRUE(ht_get_string(t, "s", &s) && strcmp(s, "kept") == 0);

    ASSERT_TRUE(ht_remove(t, "p"));
    EXPECT_EQ(destroyed[&second], 1);
    ASSERT_TRUE(ht_put_ptr(t, "q", &first, count_destroy, NULL));
    ASSERT_TRUE(empty_ht(t));
    EXPECT_EQ(destroyed[&first], 2);
    EXPECT_EQ(t->nb_keys, 0u);
    EXPECT_EQ(count_nodes(t->root), 1u);
    ASSERT_TRUE(ht_put_int(t, "after", 1)); /* the fresh root works */
    ASSERT_TRUE(ht_put_ptr(t, "r", &second, count_destroy, NULL));
    destroy_ht(&t);
    EXPECT_EQ(destroyed[&second], 2);
    log.clear();
    EXPECT_EQ(_destroy_ht_trie(&t), FALSE);
    EXPECT_TRUE(log.contains("Can't destroy table: already NULL"));
}

TEST(HashTrie, DivergenceAndLongestPrefix)
{
    struct Case {
        std::vector<const char *> keys;
        const char *key;
        int divergence;
        const char *prefix;
    } cases[] = {
        {{"ab", "ac"}, "ab", 2, "a"},
        {{"abc"}, "abc", 0, "abc"},
        {{"abc", "abd"}, "abc", 3, "ab"},
        {{"abc", "abd", "b"}, "abd", 3, "ab"},
        {{"abc", "b"}, "abc", 1, ""},
        {{"abcd"}, "ab", 0, "ab"},
    };
    for (const Case &c : cases) {
        HASH_TABLE *t = abcd_trie();
        for (const char *k : c.keys)
            ht_put_int(t, k, 1);
        EXPECT_EQ(_ht_check_trie_divergence(t, c.key), c.divergence) << c.key;
        char *prefix = _ht_find_longest_prefix_trie(t, c.key);
        ASSERT_NE(prefix, nullptr);
        EXPECT_STREQ(prefix, c.prefix) << c.key;
        free(prefix);
        destroy_ht(&t);
    }
    vt::LogCapture log;
    EXPECT_EQ(_ht_check_trie_divergence(NULL, "a"), -1);
    EXPECT_EQ(_ht_is_leaf_node_trie(NULL, "a"), -1);
}

TEST(HashTrie, PrintSearchAndWalks)
{
    HASH_TABLE *t = abcd_trie();
    ht_put_int(t, "b", -1);
    ht_put_double(t, "ab", 1.5);
    ht_put_string(t, "abc", "text");
    int x = 0;
    ht_put_ptr(t, "d", &x, NULL, NULL);
    ht_put_int(t, "c", 0x100000005LL); /* printed by its low 32 bits */

    testing::internal::CaptureStdout();
    ht_print(t);
    const std::string printed = testing::internal::GetCapturedStdout();
    char ptr_text[32];
    snprintf(ptr_text, sizeof ptr_text, "%p", (void *)&x);
    EXPECT_EQ(printed, std::string("key: ab, val: double: 1.500000\nkey: abc, val: text\nkey: b, val: int: -1\n"
                                   "key: c, val: int: 5\nkey: d, val: ptr: ") +
                           ptr_text + "\n");

    LIST *found = ht_search(t, [](HASH_NODE *n) { return n->type == HASH_INT ? 1 : 0; });
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(list_texts(found), (std::vector<std::string>{"b", "c"}));
    list_destroy(&found);
    EXPECT_EQ(ht_search(t, [](HASH_NODE *) { return 2; }), nullptr);

    /* The integer-key functions and the classic walk refuse a trie. */
    vt::LogCapture log;
    EXPECT_EQ(ht_get_node_ex(t, 1), nullptr);
    int runs = 0;
    ht_foreach(item, t)
    {
        (void)item;
        runs++;
    }
    EXPECT_EQ(runs, 0);
    destroy_ht(&t);
}

TEST(HashTrie, VeryLongKeysNeedNoDeepRecursion)
{
    /* A key is a chain of as many nodes as it has characters: walks, copies and teardown must not recurse once
     * per character (a quarter of a million frames would overflow the stack). */
    HASH_TABLE *t = new_ht_trie(2, 'a');
    std::string key(250000, 'a');
    key.back() = 'b';
    ASSERT_TRUE(ht_put_int(t, key.c_str(), 7));
    ASSERT_TRUE(ht_put_int(t, "b", 1));
    int64_t v = 0;
    EXPECT_TRUE(ht_get_int(t, key.c_str(), &v) && v == 7);
    EXPECT_EQ(walk_keys(t).size(), 2u);
    LIST *all = ht_get_completion_list(t, "a", 0);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->nb_items, 2u); /* "a" itself and the long key */
    list_destroy(&all);
    EXPECT_EQ(_ht_check_trie_divergence(t, key.c_str()), 1); /* the root also leads to "b" */
    ASSERT_TRUE(ht_put_int(t, (key.substr(0, 1000) + "b").c_str(), 2));
    EXPECT_EQ(_ht_check_trie_divergence(t, key.c_str()), 1001);
    EXPECT_TRUE(ht_remove(t, key.c_str()));
    EXPECT_EQ(count_nodes(t->root), 1u + 1001u + 1u);
    ASSERT_TRUE(ht_put_int(t, key.c_str(), 8));
    destroy_ht(&t);
}
