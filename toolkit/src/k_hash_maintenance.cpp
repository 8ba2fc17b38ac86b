/* HASH_TABLE maintenance: prefix completion, bucket statistics, resizing and duplication. */
#include "k_hash.h"
#include "k_hash_internal.h"

#include <stdlib.h>
#include <string.h>

namespace {

// Lower-cases only A to Z and leaves every other byte as it is, so the comparison below ignores
// case for ASCII letters alone, whatever the locale.
inline unsigned char ascii_fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + 32) : c; }

// True when key begins with prefix, ASCII case ignored: key "Hello" and prefix "he" match. An
// empty prefix matches every key; a key shorter than the prefix fails at its terminator.
bool starts_with_nocase(const char *key, const char *prefix)
{
    for (size_t i = 0; prefix[i]; i++) {
        if (!key[i] || ascii_fold((unsigned char)key[i]) != ascii_fold((unsigned char)prefix[i]))
            return false;
    }
    return true;
}

/* Pushes a copy of text; the copy is released when the list refuses it. */
bool push_copy(LIST *list, const char *text)
{
    // A failed strdup leaves copy NULL and free(NULL) does nothing, so both failures take the same
    // exit.
    char *copy = strdup(text);
    if (copy && list_push(list, copy, free))
        return true;
    free(copy);
    return false;
}

// Guard for the functions that read the bucket array, which only classic tables have; it logs the
// mode it found.
bool classic_only(const HASH_TABLE *table)
{
    if (table->mode != HASH_CLASSIC) {
        k_log(ERR, "unsupported table->mode (%d instead or %d)", table->mode, HASH_CLASSIC);
        return false;
    }
    return true;
}

} // namespace

// Returns a list of key texts beginning with keybud, or no list when nothing was pushed. Trie mode
// is case-sensitive and walks the sub-tree below keybud's node; classic mode scans every entry
// with ASCII case ignored. max_results bounds the list.
LIST *ht_get_completion_list(HASH_TABLE *table, const char *keybud, size_t max_results)
{
    k_assert(table, return NULL);
    k_assert(keybud, return NULL);
    LIST *results = new_generic_list(max_results);
    if (!results)
        return NULL;
    if (table->mode == HASH_TRIE) {
        HASH_NODE *node = _ht_get_node_trie(table, keybud);
        if (node) {
            // keybud itself goes first, then the keys stored at and below its node, until the list
            // is full.
            if (push_copy(results, keybud))
                _ht_depth_first_search(node, results);
        } else if (table->root) {
            /* No key begins so: offer the first characters of all keys. */
            for (size_t i = 0; i < table->alphabet_length; i++) {
                if (!table->root->children[i])
                    continue;
                // Slot i stands for the character i + alphabet_offset, the inverse of the slot
                // computation of the trie unit.
                const char first[2] = {(char)(i + table->alphabet_offset), '\0'};
                push_copy(results, first);
            }
        }
    } else if (table->mode == HASH_CLASSIC) {
        // Classic mode keeps no order by prefix, so the entries of every bucket are tested and
        // results follow bucket order.
        ht_foreach(node, table)
        {
            const HASH_NODE *entry = (const HASH_NODE *)node->ptr;
            // Entries stored under an integer have no key text and are skipped.
            if (!entry->key || !starts_with_nocase(entry->key, keybud))
                continue;
            if (!push_copy(results, entry->key))
                k_log(ERR, "not enough space in list or memory error, key %s not pushed !", entry->key);
        }
    } else {
        k_log(ERR, "unsupported mode %d", table->mode);
        list_destroy(&results);
        return NULL;
    }
    // An empty list is not handed back: it is destroyed through its address, as on the
    // unsupported-mode path.
    if (results->nb_items == 0)
        list_destroy(&results);
    return results;
}

// Share of buckets holding two entries or more, as a whole percent rounded down: 3 such buckets
// out of 7 give 300 / 7 = 42. A third entry in a bucket does not raise it. Trie tables and tables
// without buckets give 0.
size_t ht_get_table_collision_percentage(HASH_TABLE *table)
{
    k_assert(table, return 0);
    if (!classic_only(table) || table->size == 0 || !table->hash_table)
        return 0;
    size_t shared = 0;
    for (size_t i = 0; i < table->size; i++) {
        if (table->hash_table[i] && table->hash_table[i]->nb_items > 1)
            shared++;
    }
    return shared * 100 / table->size;
}

// Trial division: past 2 and 3 only divisors 6k - 1 and 6k + 1 matter, so d runs 5, 11, 17 and
// tests d and d + 2. d <= n / d stands for d * d <= n without the product overflowing. For 49, d =
// 5 tests 5 and 7 and finds 7.
int _ht_is_prime(size_t n)
{
    if (n <= 1)
        return 0;
    if (n <= 3)
        return 1;
    if (n % 2 == 0 || n % 3 == 0)
        return 0;
    for (size_t d = 5; d <= n / d; d += 6) {
        if (n % d == 0 || n % (d + 2) == 0)
            return 0;
    }
    return 1;
}

size_t _ht_next_prime(size_t n)
{
    if (n < 2)
        return 2;
    // m > n fails only once m wraps past SIZE_MAX to 0, which ends the search with 0. For 13 the
    // loop tries 14, 15, 16 and returns 17.
    for (size_t m = n + 1; m > n; m++) {
        if (_ht_is_prime(m))
            return m;
    }
    return 0;
}

size_t ht_get_optimal_size(HASH_TABLE *table)
{
    k_assert(table, return 0);
    if (!classic_only(table))
        return 0;
    // The target is 1.3 buckets per key, truncated: 20 keys give 26, not prime, so 29; 10 keys
    // give 13, kept. An empty table gives 0, then 2.
    const size_t a = (size_t)((double)table->nb_keys * 1.3);
    return _ht_is_prime(a) ? a : _ht_next_prime(a);
}

namespace {

/* Moves the marked nodes at the front of a bucket to the end of their bucket under the new size. A moved node
 * lands behind every bucket's own marked nodes, so each node moves exactly once; the stored hash is reused. */
void move_marked(HASH_TABLE *table, LIST *bucket, size_t new_size)
{
    while (bucket->start && ((HASH_NODE *)bucket->start->ptr)->need_rehash) {
        HASH_NODE *entry = (HASH_NODE *)bucket->start->ptr;
        entry->need_rehash = 0;
        LIST_NODE *moving = list_node_shift(bucket);
        moving->next = NULL;
        moving->prev = NULL;
        list_node_push(table->hash_table[entry->hash_value % new_size], moving);
    }
}

} // namespace

// Redistributes the entries of a classic table over size buckets, growing or shrinking the bucket
// array in place. Entries are marked first; move_marked then moves each marked entry once to
// hash_value % size. Nodes stay the same; only list links change.
int ht_resize(HASH_TABLE **table, size_t size)
{
    k_assert(table, return FALSE);
    k_assert((*table), return FALSE);
    if (!classic_only(*table))
        return FALSE;
    if (size == 0) {
        k_log(ERR, "invalid size %zu for hash table %p", size, (void *)(*table));
        return FALSE;
    }
    // Marks go on before any move, so an entry already moved is told apart from one still waiting
    // by its cleared flag.
    ht_foreach(it_node, (*table))
    {
        ((HASH_NODE *)it_node->ptr)->need_rehash = 1;
    }
    const size_t old_size = (*table)->size;
    if (size > old_size) {
        // The check keeps size * sizeof(LIST *) from wrapping before the array is grown.
        if (size > SIZE_MAX / sizeof(LIST *) || !Realloc((*table)->hash_table, LIST *, size))
            return FALSE;
        // New buckets must exist before any move, since hash_value % size can now reach indexes
        // past old_size.
        for (size_t i = old_size; i < size; i++) {
            (*table)->hash_table[i] = new_generic_list(SIZE_MAX);
            if (!(*table)->hash_table[i]) {
                // The buckets made so far are destroyed and the array goes back to its old length.
                k_log(ERR, "Can't allocate table -> hash_table[ %zu ] !", i);
                for (size_t j = old_size; j < i; j++)
                    list_destroy(&(*table)->hash_table[j]);
                Realloc((*table)->hash_table, LIST *, old_size);
                return FALSE;
            }
        }
        // All size buckets are swept, new ones included; these hold only moved, unmarked entries
        // and are left alone.
        for (size_t i = 0; i < size; i++)
            move_marked(*table, (*table)->hash_table[i], size);
    } else {
        // Entries leave the tail buckets before those are destroyed: hash 12 in 7 buckets sits in
        // bucket 5 and goes to 12 % 5 = 2. Every target index is below size, so it survives.
        for (size_t i = 0; i < old_size; i++)
            move_marked(*table, (*table)->hash_table[i], size);
        for (size_t i = size; i < old_size; i++)
            list_destroy(&(*table)->hash_table[i]);
        /* On failure the larger array serves on. */
        Realloc((*table)->hash_table, LIST *, size);
    }
    (*table)->size = size;
    return TRUE;
}

int ht_optimize(HASH_TABLE **table)
{
    k_assert(table, return FALSE);
    k_assert((*table), return FALSE);
    if (!classic_only(*table))
        return FALSE;
    const size_t s = ht_get_optimal_size(*table);
    // 0 means no prime fits a size_t.
    if (s == 0)
        return FALSE;
    // A table with no shared bucket is left as it is.
    if ((int)ht_get_table_collision_percentage(*table) == 0)
        return FALSE;
    if (!ht_resize(table, s))
        return FALSE;
    return ht_get_table_collision_percentage(*table) == 0 ? FALSE : TRUE;
}

// Builds a new classic table with the same bucket count and puts every entry again through the
// public put functions; a failed put destroys the partial copy and gives NULL. Trie tables are
// refused.
HASH_TABLE *ht_duplicate(HASH_TABLE *table)
{
    k_assert(table, return NULL);
    if (table->mode != HASH_CLASSIC) {
        k_log(ERR, "unsupported mode %d for table %p", table->mode, (void *)table);
        return NULL;
    }
    HASH_TABLE *copy = new_ht(table->size);
    if (!copy) {
        k_log(ERR, "couldn't allocate duplicated table of %zu elements", table->size);
        return NULL;
    }
    bool failed = false;
    ht_foreach(node, table)
    {
        /* A break leaves only the current bucket: every later one is left at its start. */
        if (failed)
            break;
        const HASH_NODE *entry = (const HASH_NODE *)node->ptr;
        int ok = TRUE;
        switch (entry->type) {
        case HASH_INT:
            ok = ht_put_int(copy, entry->key, entry->data.ival);
            break;
        case HASH_DOUBLE:
            ok = ht_put_double(copy, entry->key, entry->data.fval);
            break;
        case HASH_STRING:
            ok = ht_put_string(copy, entry->key, entry->data.string);
            break;
        case HASH_PTR: {
            void *value = entry->data.ptr;
            HT_DESTROY_FUNC destroy_func = NULL;
            HT_DUPLICATE_FUNC duplicate_func = NULL;
            // With a duplicate function the copy gets its own value and keeps both callbacks;
            // without one it shares the very pointer with no destroy function, so destroying the
            // copy never releases what the source still holds.
            if (entry->duplicate_func && entry->data.ptr) {
                value = entry->duplicate_func(entry->data.ptr);
                if (!value) {
                    k_log(ERR, "duplicate_func returned NULL for key [%s]", entry->key ? entry->key : "");
                    ok = FALSE;
                    break;
                }
                destroy_func = entry->destroy_func;
                duplicate_func = entry->duplicate_func;
            }
            /* Integer-key entries have no key text: they go back under their integer. */
            ok = entry->key ? ht_put_ptr(copy, entry->key, value, destroy_func, duplicate_func)
                            : ht_put_ptr_ex(copy, (size_t)entry->hash_value, value, destroy_func, duplicate_func);
            /* A refused copy is still ours to release. */
            if (!ok && value != entry->data.ptr && destroy_func)
                destroy_func(value);
            break;
        }
        default:
            // An entry of unknown type is left out while ok stays TRUE, so duplication goes on.
            k_log(ERR, "unknown node type %d for key [%s], skipping", entry->type, entry->key ? entry->key : "");
        }
        if (!ok)
            failed = true;
    }
    if (failed) {
        k_log(ERR, "problem when trying to duplicate value in %p, duplication cancelled", (void *)table);
        destroy_ht(&copy);
        return NULL;
    }
    return copy;
}
