/* Building blocks of HASH_TABLE shared by the table's own units (classic mode, trie mode, maintenance) and
 * their tests; not part of the public toolkit interface. */
#ifndef K_HASH_INTERNAL_H
#define K_HASH_INTERNAL_H

#include "k_hash.h"

/* One step of the splitmix64 generator. */
uint64_t _ht_splitmix64(uint64_t x);
/* A fresh seed for a new table: every call gets its own counter value, mixed with the process seed. */
uint64_t _ht_new_seed(void);
/* h1 of MurmurHash3_x64_128 over `length` bytes of key under the table's seed. */
uint64_t _ht_hash_key(const HASH_TABLE *table, const char *key, size_t length);
/* LIST destroy function of entries (and of whole trie sub-trees). */
void _ht_node_destroy(void *node);

/* Body of a typed get slot function: `lookup` finds the entry's node (NULL: no entry); another type is refused
 * with a message naming both. */
#define HT_GET_TYPED_BODY(lookup, wanted, type_text, field)                                                  \
    k_assert(table, return FALSE);                                                                           \
    k_assert(key, return FALSE);                                                                             \
    HASH_NODE *node = lookup(table, key);                                                                    \
    if (!node)                                                                                               \
        return FALSE;                                                                                        \
    if (node->type != (wanted)) {                                                                            \
        k_log(ERR, "Can't get key[\"%s\"] of type " type_text ", key is type %s", key, ht_node_type(node));   \
        return FALSE;                                                                                        \
    }                                                                                                        \
    *val = node->data.field;                                                                                 \
    return TRUE;

/* Classic-mode slot functions. */
HASH_NODE *_ht_get_node(HASH_TABLE *table, const char *key);
int _ht_put_int(HASH_TABLE *table, const char *key, int64_t value);
int _ht_put_double(HASH_TABLE *table, const char *key, double value);
int _ht_put_ptr(HASH_TABLE *table, const char *key, void *ptr, HT_DESTROY_FUNC destroy_func,
                HT_DUPLICATE_FUNC duplicate_func);
int _ht_put_string(HASH_TABLE *table, const char *key, const char *string);
int _ht_put_string_ptr(HASH_TABLE *table, const char *key, char *string);
int _ht_get_int(HASH_TABLE *table, const char *key, int64_t *val);
int _ht_get_double(HASH_TABLE *table, const char *key, double *val);
int _ht_get_ptr(HASH_TABLE *table, const char *key, void **val);
int _ht_get_string(HASH_TABLE *table, const char *key, char **val);
int _ht_remove(HASH_TABLE *table, const char *key);
LIST *_ht_search(HASH_TABLE *table, int (*node_is_matching)(HASH_NODE *node));
int _empty_ht(HASH_TABLE *table);
int _destroy_ht(HASH_TABLE **table);
void _ht_print(HASH_TABLE *table);

/* Trie-mode slot functions. */
HASH_NODE *_ht_get_node_trie(HASH_TABLE *table, const char *key);
int _ht_put_int_trie(HASH_TABLE *table, const char *key, int64_t value);
int _ht_put_double_trie(HASH_TABLE *table, const char *key, double value);
int _ht_put_ptr_trie(HASH_TABLE *table, const char *key, void *ptr, HT_DESTROY_FUNC destroy_func,
                     HT_DUPLICATE_FUNC duplicate_func);
int _ht_put_string_trie(HASH_TABLE *table, const char *key, const char *string);
int _ht_put_string_ptr_trie(HASH_TABLE *table, const char *key, char *string);
int _ht_get_int_trie(HASH_TABLE *table, const char *key, int64_t *val);
int _ht_get_double_trie(HASH_TABLE *table, const char *key, double *val);
int _ht_get_ptr_trie(HASH_TABLE *table, const char *key, void **val);
int _ht_get_string_trie(HASH_TABLE *table, const char *key, char **val);
int _ht_remove_trie(HASH_TABLE *table, const char *key);
LIST *_ht_search_trie(HASH_TABLE *table, int (*node_is_matching)(HASH_NODE *node));
int _empty_ht_trie(HASH_TABLE *table);
int _destroy_ht_trie(HASH_TABLE **table);
void _ht_print_trie(HASH_TABLE *table);

/* Trie building blocks. */
/* A valueless node for the character key_id with the table's number of child slots. */
HASH_NODE *_ht_new_node_trie(HASH_TABLE *table, char key_id);
/* is_leaf of the node the key's path reaches; 0 when the path stops or leaves the alphabet; -1 without a table. */
int _ht_is_leaf_node_trie(HASH_TABLE *table, const char *key);
/* 1-based position of the last key character at which the key's path leaves a node that has other children; 0
 * when it never branches; -1 on a failed precondition. */
int _ht_check_trie_divergence(HASH_TABLE *table, const char *key);
/* A new copy of the key cut before the character at which its path last branches (the whole key when it never
 * does); the caller frees it. */
char *_ht_find_longest_prefix_trie(HASH_TABLE *table, const char *key);
/* Pushes copies of the keys of the leaves at and below node, each node's children (in slot order) before the
 * node, while results has room. */
int _ht_depth_first_search(HASH_NODE *node, LIST *results);

/* Primes for bucket counts. */
int _ht_is_prime(size_t n);
/* The smallest prime above n (2 below 2); 0 when none fits a size_t. */
size_t _ht_next_prime(size_t n);

#endif
