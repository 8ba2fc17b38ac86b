/*
 * Tests the hash table's maintenance calls: prefix completion on classic and trie tables, prime
 * sizing and collision percentages, resizing and optimizing, and deep duplication. list_texts and
 * buckets_of turn lists and buckets into string vectors, so whole contents and their order can be
 * compared. A file-local destroyed map counts destroy calls per pointer. free_destroy also frees
 * the value, while dup_int and dup_fails_on_second act as duplicate functions, and the second one
 * injects a failure on its second call. Tests that read destroyed or dup_calls reset them first.
 */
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

namespace {

std::vector<std::string> list_texts(LIST *list)
{
    std::vector<std::string> out;
    list_foreach(item, list) out.push_back((const char *)item->ptr);
    return out;
}

/* Keys of each bucket, in bucket order. */
std::vector<std::vector<std::string>> buckets_of(HASH_TABLE *t)
{
    std::vector<std::vector<std::string>> out(t->size);
    for (size_t i = 0; i < t->size; i++)
        list_foreach(item, t->hash_table[i]) out[i].push_back(((HASH_NODE *)item->ptr)->key);
    return out;
}

std::map<void *, int> destroyed;
void count_destroy(void *p) { destroyed[p]++; }
// For heap values the table owns: counts the call, then frees.
void free_destroy(void *p)
{
    destroyed[p]++;
    free(p);
}
// Duplicate function: returns a fresh heap int with the same value, which free_destroy later
// releases.
void *dup_int(void *p)
{
    int *copy = (int *)malloc(sizeof(int));
    *copy = *(int *)p;
    return copy;
}
int dup_calls = 0;
// Returns NULL only on the second call, so that ht_duplicate fails midway; dup_calls must be reset
// first.
void *dup_fails_on_second(void *p) { return ++dup_calls == 2 ? NULL : dup_int(p); }

} // namespace

TEST(HashCompletion, ClassicTablesIgnoreCaseAndHonourTheLimit)
{
    HASH_TABLE *t = new_ht(16);
    ht_put_int(t, "Accept", 1);
    ht_put_int(t, "accept-encoding", 2);
    ht_put_string(t, "Authorization", "x");
    ht_put_ptr_ex(t, 12345, &t, NULL, NULL); /* an integer-key entry has no text to complete */

    // Matching ignores case, and limit 0 means no limit. Every item carries free as its destroy
    // function, so the list owns its texts.
    LIST *ac = ht_get_completion_list(t, "ac", 0);
    ASSERT_NE(ac, nullptr);
    const std::vector<std::string> got = list_texts(ac);
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), (std::set<std::string>{"Accept", "accept-encoding"}));
    list_foreach(item, ac) EXPECT_EQ(item->destroy_func, free);
    list_destroy(&ac);

    // The empty prefix matches the three text keys; the integer-key entry is never listed.
    LIST *all = ht_get_completion_list(t, "", 0);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->nb_items, 3u);
    list_destroy(&all);

    EXPECT_EQ(ht_get_completion_list(t, "zz", 0), nullptr);

    vt::LogCapture log;
    // "A" matches all three keys, but limit 1 keeps one, and each of the other two logs one
    // refusal, hence exactly two messages.
    LIST *one = ht_get_completion_list(t, "A", 1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->nb_items, 1u);
    list_destroy(&one);
    size_t refusals = 0;
    // Each find resumes one past the last hit, so every occurrence of the message is counted once.
    for (size_t at = 0; (at = log.text().find("not enough space in list or memory error, key ", at)) !=
                        std::string::npos;
         at++)
        refusals++;
    EXPECT_EQ(refusals, 2u);

    EXPECT_EQ(ht_get_completion_list(NULL, "a", 0), nullptr);
    EXPECT_EQ(ht_get_completion_list(t, NULL, 0), nullptr);
    EXPECT_TRUE(log.contains("if( !(keybud) ) assert"));
    destroy_ht(&t);
}

TEST(HashCompletion, TrieTablesWalkTheSubtree)
{
    // 26 child slots, for the letters starting at 'a'.
    HASH_TABLE *t = new_ht_trie(26, 'a');
    for (const char *k : {"ab", "abd", "abc", "b", "ca"})
        ht_put_int(t, k, 1);
    struct Case {
        const char *keybud;
        size_t limit;
        std::vector<std::string> expected;
    } cases[] = {
        /* The prefix itself, then the keys below it, children before their node: ab comes twice. */
        {"ab", 0, {"ab", "abc", "abd", "ab"}},
        {"ab", 2, {"ab", "abc"}},
        {"abc", 0, {"abc", "abc"}},
        {"a", 0, {"a", "abc", "abd", "ab"}},
        /* No key begins so (or the text leaves the alphabet): the first characters of all keys. */
        {"x", 0, {"a", "b", "c"}},
        {"", 0, {"a", "b", "c"}},
        {"A", 0, {"a", "b", "c"}},
        {"abz", 0, {"a", "b", "c"}},
    };
    for (const Case &c : cases) {
        LIST *l = ht_get_completion_list(t, c.keybud, c.limit);
        ASSERT_NE(l, nullptr) << c.keybud;
        EXPECT_EQ(list_texts(l), c.expected) << c.keybud << " limit " << c.limit;
        list_destroy(&l);
    }
    // After empty_ht the trie holds no keys, so even "a" gives NULL.
    empty_ht(t);
    EXPECT_EQ(ht_get_completion_list(t, "a", 0), nullptr);
    destroy_ht(&t);

    HASH_TABLE odd;
    memset(&odd, 0, sizeof odd);
    odd.mode = 7;
    vt::LogCapture log;
    EXPECT_EQ(ht_get_completion_list(&odd, "a", 0), nullptr);
    EXPECT_TRUE(log.contains("unsupported mode 7"));
}

TEST(HashSizes, PrimesOptimalSizesAndCollisions)
{
    const int primes_below_60[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59};
    std::set<int> primes(std::begin(primes_below_60), std::end(primes_below_60));
    // Covers 0 and 1, which are not prime, and every prime below 60.
    for (int n = 0; n < 60; n++)
        EXPECT_EQ(_ht_is_prime((size_t)n), primes.count(n) ? 1 : 0) << n;
    EXPECT_EQ(_ht_is_prime(1000003), 1);
    EXPECT_EQ(_ht_is_prime(1000001), 0); /* 101 x 9901 */
    EXPECT_EQ(_ht_is_prime(25), 0);      /* 5 x 5: the first trial divisor squared */
    EXPECT_EQ(_ht_is_prime(49), 0);      /* 7 x 7: the second of each pair */
    // The result is the smallest prime strictly above n, as 2 -> 3 and 13 -> 17 show; 0 and 1 give
    // 2.
    const std::pair<size_t, size_t> next[] = {{0, 2}, {1, 2}, {2, 3}, {13, 17}, {130, 131}, {1000000, 1000003}};
    for (const auto &[n, p] : next)
        EXPECT_EQ(_ht_next_prime(n), p) << n;

    const std::pair<int, size_t> optimal[] = {{0, 2}, {1, 2}, {10, 13}, {100, 131}};
    for (const auto &[keys, size] : optimal) {
        HASH_TABLE *t = new_ht(8);
        for (int i = 0; i < keys; i++)
            ht_put_int(t, ("k" + std::to_string(i)).c_str(), i);
        EXPECT_EQ(ht_get_optimal_size(t), size) << keys;
        destroy_ht(&t);
    }

    /* Integer keys pick bucket key % size: three buckets of ten hold two entries each. */
    HASH_TABLE *t = new_ht(10);
    // Keys 0/10, 1/11 and 2/12 pair up in buckets 0, 1 and 2, while 3 is alone, so 3 of 10 buckets
    // are shared: 30.
    for (size_t k : {0, 10, 1, 11, 2, 12, 3})
        ht_put_ptr_ex(t, k, &t, NULL, NULL);
    EXPECT_EQ(ht_get_table_collision_percentage(t), 30u);
    destroy_ht(&t);

    HASH_TABLE *trie = new_ht_trie(26, 'a');
    vt::LogCapture log;
    EXPECT_EQ(ht_get_table_collision_percentage(trie), 0u);
    EXPECT_TRUE(log.contains("unsupported table->mode (256 instead or 128)"));
    EXPECT_EQ(ht_get_optimal_size(trie), 0u);
    // Resizing and optimizing refuse trie tables with FALSE, just as the statistics give 0.
    EXPECT_EQ(ht_resize(&trie, 10), FALSE);
    EXPECT_EQ(ht_optimize(&trie), FALSE);
    destroy_ht(&trie);
}

TEST(HashResize, EntriesSurviveGrowingAndShrinking)
{
    HASH_TABLE *t = new_ht(3);
    std::map<std::string, int64_t> model;
    std::mt19937 rng(5);
    for (int i = 0; i < 400; i++) {
        std::string k = "key" + std::to_string(rng() % 1000);
        ht_put_int(t, k.c_str(), i);
        model[k] = i;
    }
    // An integer-key entry is mixed in, so it must also move to its new bucket on every resize.
    ht_put_ptr_ex(t, 777, &model, NULL, NULL);
    const size_t keys = t->nb_keys;
    // The sizes grow, shrink down to a single bucket and grow back; the repeated 131 is a resize
    // to the current size.
    for (size_t size : {17, 1000, 5, 1, 2, 131, 131}) {
        ASSERT_EQ(ht_resize(&t, size), TRUE);
        ASSERT_EQ(t->size, size);
        ASSERT_EQ(t->nb_keys, keys);
        size_t in_buckets = 0;
        for (size_t b = 0; b < t->size; b++) {
            list_foreach(item, t->hash_table[b])
            {
                const HASH_NODE *n = (const HASH_NODE *)item->ptr;
                ASSERT_EQ(n->hash_value % size, b); /* each entry sits where a lookup looks */
                // After a resize no entry is left marked for rehashing.
                ASSERT_EQ(n->need_rehash, 0);
                in_buckets++;
            }
        }
        ASSERT_EQ(in_buckets, keys);
        for (const auto &[k, v] : model) {
            int64_t got = -1;
            ASSERT_TRUE(ht_get_int(t, k.c_str(), &got)) << k << " at size " << size;
            ASSERT_EQ(got, v);
        }
        void *p = NULL;
        ASSERT_TRUE(ht_get_ptr_ex(t, 777, &p) && p == &model);
    }
    destroy_ht(&t);
}

TEST(HashResize, SameSizeKeepsBucketOrderAndZeroIsRefused)
{
    HASH_TABLE *t = new_ht(4);
    for (int i = 0; i < 40; i++)
        ht_put_int(t, ("k" + std::to_string(i)).c_str(), i);
    const auto before = buckets_of(t);
    // A resize to the current size keeps every bucket and the order within it.
    EXPECT_EQ(ht_resize(&t, 4), TRUE);
    EXPECT_EQ(buckets_of(t), before);

    vt::LogCapture log;
    EXPECT_EQ(ht_resize(&t, 0), FALSE);
    char expected[64];
    // The message contains the table's address, so the expected text is built with snprintf.
    snprintf(expected, sizeof expected, "invalid size 0 for hash table %p", (void *)t);
    EXPECT_TRUE(log.contains(expected));
    EXPECT_EQ(t->size, 4u);
    HASH_TABLE *none = NULL;
    EXPECT_EQ(ht_resize(&none, 3), FALSE);
    EXPECT_TRUE(log.contains("if( !((*table)) ) assert"));
    destroy_ht(&t);
}

TEST(HashResize, OptimizeResizesOnlySharedTables)
{
    /* Integer keys 0..9 in ten buckets: none shared, nothing to do. */
    HASH_TABLE *spread = new_ht(10);
    for (size_t k = 0; k < 10; k++)
        ht_put_ptr_ex(spread, k, &spread, NULL, NULL);
    // No bucket is shared, so ht_optimize returns FALSE without resizing.
    EXPECT_EQ(ht_optimize(&spread), FALSE);
    EXPECT_EQ(spread->size, 10u);
    destroy_ht(&spread);

    /* Thirteen keys that are multiples of 13 share bucket 0 of 13; the optimal size is next_prime(16) = 17, and
     * in 17 buckets 13·k (k < 13) are all distinct: resized, and no bucket shared any more gives FALSE. */
    HASH_TABLE *crowded = new_ht(13);
    for (size_t k = 0; k < 13; k++)
        ht_put_ptr_ex(crowded, 13 * k, &crowded, NULL, NULL);
    // One shared bucket out of 13 gives 100 / 13, truncated to 7.
    EXPECT_EQ(ht_get_table_collision_percentage(crowded), 7u);
    // Here FALSE follows a resize, since the result reports whether buckets are still shared; the
    // size must be checked separately.
    EXPECT_EQ(ht_optimize(&crowded), FALSE);
    EXPECT_EQ(crowded->size, 17u);
    EXPECT_EQ(ht_get_table_collision_percentage(crowded), 0u);
    destroy_ht(&crowded);

    /* Forty keys of 17·k in 17 buckets: resized to 53, where some buckets are still shared. */
    HASH_TABLE *still = new_ht(17);
    for (size_t k = 0; k < 40; k++)
        ht_put_ptr_ex(still, 17 * k * 53 + (k % 3), &still, NULL, NULL);
    EXPECT_EQ(ht_optimize(&still), TRUE);
    EXPECT_EQ(still->size, 53u);
    EXPECT_GT(ht_get_table_collision_percentage(still), 0u);
    destroy_ht(&still);
}

TEST(HashDuplicate, CopiesValuesAndSharesUnduplicablePointers)
{
    destroyed.clear();
    HASH_TABLE *src = new_ht(8);
    ht_put_int(src, "i", -5);
    ht_put_double(src, "d", 0.25);
    ht_put_string(src, "s", "text");
    // A NULL string value is duplicated as NULL.
    ht_put_string(src, "n", NULL);
    int *deep = (int *)malloc(sizeof(int));
    *deep = 42;
    // With a duplicate function the copy gets its own value; without one, as for "shared" and key
    // 99, it gets the same pointer.
    ht_put_ptr(src, "deep", deep, free_destroy, dup_int);
    static int shared = 7;
    ht_put_ptr(src, "shared", &shared, count_destroy, NULL);
    ht_put_ptr_ex(src, 99, &shared, NULL, NULL);

    HASH_TABLE *copy = ht_duplicate(src);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, src);
    // The duplicate draws its own seed, so its buckets come from a different hash than the
    // source's.
    EXPECT_NE(copy->seed, src->seed);
    EXPECT_EQ(copy->nb_keys, src->nb_keys);
    int64_t i = 0;
    double d = 0;
    char *s = NULL;
    void *p = NULL;
    EXPECT_TRUE(ht_get_int(copy, "i", &i) && i == -5);
    EXPECT_TRUE(ht_get_double(copy, "d", &d) && d == 0.25);
    char *src_text = NULL;
    ht_get_string(src, "s", &src_text);
    EXPECT_TRUE(ht_get_string(copy, "s", &s) && strcmp(s, "text") == 0 && s != src_text);
    EXPECT_TRUE(ht_get_string(copy, "n", &s) && s == NULL);
    EXPECT_TRUE(ht_get_ptr(copy, "deep", &p) && p != deep && *(int *)p == 42);
    EXPECT_TRUE(ht_get_ptr(copy, "shared", &p) && p == &shared);
    EXPECT_TRUE(ht_get_ptr_ex(copy, 99, &p) && p == &shared);

    /* The copy never releases what it shares; its own deep copy it does. */
    void *deep_copy = NULL;
    ht_get_ptr(copy, "deep", &deep_copy);
    destroy_ht(&copy);
    // Destroying the copy frees its deep copy through free_destroy but calls no destroy on the
    // shared pointers.
    EXPECT_EQ(destroyed[&shared], 0);
    EXPECT_EQ(destroyed[deep_copy], 1);
    EXPECT_EQ(destroyed[deep], 0);
    destroy_ht(&src);
    // The source's own destroy functions still run: "shared" once through count_destroy, and deep
    // is freed; key 99 has no destroy function.
    EXPECT_EQ(destroyed[&shared], 1);
    EXPECT_EQ(destroyed[deep], 1);
}

TEST(HashDuplicate, AFailedCopyCancelsTheWholeDuplicate)
{
    HASH_TABLE *src = new_ht(1); /* one bucket: the walk order is the put order */
    for (int k = 0; k < 3; k++) {
        int *v = (int *)malloc(sizeof(int));
        *v = k;
        // Each value is a heap int owned by the table; duplicating p1 is the second call, which
        // fails.
        ht_put_ptr(src, ("p" + std::to_string(k)).c_str(), v, free_destroy, dup_fails_on_second);
    }
    destroyed.clear();
    dup_calls = 0;
    vt::LogCapture log;
    EXPECT_EQ(ht_duplicate(src), nullptr);
    EXPECT_TRUE(log.contains("duplicate_func returned NULL for key [p1]"));
    char expected[96];
    snprintf(expected, sizeof expected, "problem when trying to duplicate value in %p, duplication cancelled",
             (void *)src);
    EXPECT_TRUE(log.contains(expected));
    EXPECT_EQ(dup_calls, 2);       /* the walk stops at the failure */
    EXPECT_EQ(destroyed.size(), 1u); /* the copy made first is released with the partial table */
    EXPECT_EQ(src->nb_keys, 3u);
    destroy_ht(&src);

    HASH_TABLE *trie = new_ht_trie(26, 'a');
    log.clear();
    // Duplication supports classic tables only; a trie gives NULL and a message naming its
    // address.
    EXPECT_EQ(ht_duplicate(trie), nullptr);
    snprintf(expected, sizeof expected, "unsupported mode 256 for table %p", (void *)trie);
    EXPECT_TRUE(log.contains(expected));
    destroy_ht(&trie);
}
