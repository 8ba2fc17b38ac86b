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

#endif
