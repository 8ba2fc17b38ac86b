/* HASH_TABLE: string keys mapped to typed values (64-bit integer, double, string or pointer). The table owns
 * its buckets, nodes, key copies and HASH_STRING texts; a HASH_PTR value is released only through the
 * destroy function given with it. Gets hand out the stored value itself, never a copy. */
#ifndef K_HASH_H
#define K_HASH_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "k_list.h"
#include "k_log.h"

/* Value types of a node (0 = no value yet). */
#define HASH_INT 1
#define HASH_DOUBLE 2
#define HASH_STRING 4
#define HASH_PTR 8

/* Table modes. */
#define HASH_CLASSIC 128
#define HASH_TRIE 256

typedef void (*HT_DESTROY_FUNC)(void *ptr);
typedef void *(*HT_DUPLICATE_FUNC)(void *ptr);

/* One entry, or in a trie one character node that may also hold an entry. */
typedef struct HASH_NODE {
    char *key;            /* own copy; NULL for integer-key entries and trie inner nodes */
    char key_id;          /* trie character; 0 in a classic table */
    uint64_t hash_value;  /* hash of key, or the integer key itself */
    int type;             /* HASH_INT, HASH_DOUBLE, HASH_STRING, HASH_PTR, or 0 */
    union {
        int64_t ival;
        double fval;
        char *string;
        void *ptr;
    } data;
    HT_DESTROY_FUNC destroy_func;     /* called on data.ptr when the entry is destroyed or overwritten */
    HT_DUPLICATE_FUNC duplicate_func; /* copies data.ptr for table duplication */
    int is_leaf;                      /* trie: a key ends here */
    int need_rehash;                  /* mark used while resizing */
    struct HASH_NODE **children;      /* trie children; NULL in a classic table */
    size_t alphabet_length;           /* number of children slots; 0 in a classic table */
} HASH_NODE;

typedef struct HASH_TABLE HASH_TABLE;

struct HASH_TABLE {
    size_t size;            /* buckets; 0 in a trie */
    size_t nb_keys;         /* entries stored */
    uint64_t seed;          /* hash seed drawn at creation; 0 in a trie */
    LIST **hash_table;      /* buckets, one LIST each; NULL in a trie */
    HASH_NODE *root;        /* trie root; NULL in a classic table */
    size_t alphabet_length; /* trie parameters; 0 in a classic table */
    size_t alphabet_offset;
    int mode; /* HASH_CLASSIC or HASH_TRIE */

    /* Operation slots, filled by the constructor of the mode; the public functions below call them. */
    HASH_NODE *(*get_node)(HASH_TABLE *table, const char *key);
    int (*put_int)(HASH_TABLE *table, const char *key, int64_t value);
    int (*put_double)(HASH_TABLE *table, const char *key, double value);
    int (*put_ptr)(HASH_TABLE *table, const char *key, void *ptr, HT_DESTROY_FUNC destroy_func,
                   HT_DUPLICATE_FUNC duplicate_func);
    int (*put_string)(HASH_TABLE *table, const char *key, const char *string);
    int (*put_string_ptr)(HASH_TABLE *table, const char *key, char *string);
    int (*get_int)(HASH_TABLE *table, const char *key, int64_t *val);
    int (*get_double)(HASH_TABLE *table, const char *key, double *val);
    int (*get_ptr)(HASH_TABLE *table, const char *key, void **val);
    int (*get_string)(HASH_TABLE *table, const char *key, char **val);
    int (*remove)(HASH_TABLE *table, const char *key);
    LIST *(*search)(HASH_TABLE *table, int (*node_is_matching)(HASH_NODE *node));
    int (*empty)(HASH_TABLE *table);
    int (*destroy)(HASH_TABLE **table);
    void (*print)(HASH_TABLE *table);
};

/* ---- create / empty / destroy ---- */
/* A classic table with `size` buckets (fixed until resized), or NULL. */
HASH_TABLE *new_ht(size_t size);
/* Destroys the table and every entry; *table becomes NULL. */
int destroy_ht(HASH_TABLE **table);
/* Removes every entry, keeping the buckets and the seed. */
int empty_ht(HASH_TABLE *table);

/* A trie table: one node per key character, alphabet_length child slots per node, slot 0 standing for the
 * character alphabet_offset. Keys are refused when empty or holding a character outside the alphabet. The
 * functions below work on it alike, except the integer-key ones, ht_foreach and the maintenance functions other
 * than the completion list. NULL on failure. */
HASH_TABLE *new_ht_trie(size_t alphabet_length, size_t alphabet_offset);

/* ---- read ---- */
HASH_NODE *ht_get_node(HASH_TABLE *table, const char *key);
int ht_get_int(HASH_TABLE *table, const char *key, int64_t *val);
int ht_get_double(HASH_TABLE *table, const char *key, double *val);
/* *val receives the stored pointer (still owned by the table's entry). */
int ht_get_ptr(HASH_TABLE *table, const char *key, void **val);
/* *val receives the table's own text (may be NULL when NULL was stored); do not free it. */
int ht_get_string(HASH_TABLE *table, const char *key, char **val);
/* "HASH_INT", "HASH_DOUBLE", "HASH_STRING", "HASH_PTR", "HASH_UNKNOWN", or "NULL_NODE". */
const char *ht_node_type(HASH_NODE *node);

/* ---- write ---- */
/* A put of an existing key overwrites its value when the type matches and is refused otherwise. */
int ht_put_int(HASH_TABLE *table, const char *key, int64_t value);
int ht_put_double(HASH_TABLE *table, const char *key, double value);
int ht_put_ptr(HASH_TABLE *table, const char *key, void *ptr, HT_DESTROY_FUNC destroy_func,
               HT_DUPLICATE_FUNC duplicate_func);
/* Stores a copy of `string` (NULL stores NULL). */
int ht_put_string(HASH_TABLE *table, const char *key, const char *string);
/* Stores `string` itself; the table takes it over and frees it (only when the put succeeds). */
int ht_put_string_ptr(HASH_TABLE *table, const char *key, char *string);
int ht_remove(HASH_TABLE *table, const char *key);

/* ---- walk ---- */
/* Writes "key:<key> node:<key>" for every entry to standard output. */
void ht_print(HASH_TABLE *table);
/* A new LIST of copies of the keys whose node makes node_is_matching return exactly 1 (the caller frees
 * it with list_destroy); NULL when nothing matches. */
LIST *ht_search(HASH_TABLE *table, int (*node_is_matching)(HASH_NODE *node));

/* ---- whole-table maintenance ---- */
/* A new LIST of copies of the keys that begin with keybud (classic tables: ASCII case ignored, in walk order;
 * trie tables: keybud itself and then every key below it, or the first characters of all keys when no key
 * begins with keybud). At most max_results items, 0 meaning no limit; the caller frees it with list_destroy.
 * NULL when nothing matches. */
LIST *ht_get_completion_list(HASH_TABLE *table, const char *keybud, size_t max_results);
/* Classic tables: the share of buckets (0 to 100) holding more than one entry. */
size_t ht_get_table_collision_percentage(HASH_TABLE *table);
/* Classic tables: the prime bucket count for the current number of keys (keys x 1.3, then the next prime); 0 on
 * failure. */
size_t ht_get_optimal_size(HASH_TABLE *table);
/* Classic tables: moves every entry into `size` buckets, keeping nodes and stored hashes; on failure every entry
 * stays where it was. */
int ht_resize(HASH_TABLE **table, size_t size);
/* Classic tables: resizes to ht_get_optimal_size when some bucket is shared. TRUE only when the table was
 * resized and some bucket is still shared. */
int ht_optimize(HASH_TABLE **table);
/* Classic tables: a new table holding copies of every entry (own seed). HASH_PTR values are copied through their
 * duplicate function; without one the copy shares the pointer and never releases it. NULL on failure. */
HASH_TABLE *ht_duplicate(HASH_TABLE *table);

/* ---- integer keys (classic tables only; never mixed with string keys in one table) ---- */
HASH_NODE *ht_get_node_ex(HASH_TABLE *table, size_t hash_value);
int ht_get_ptr_ex(HASH_TABLE *table, size_t hash_value, void **val);
int ht_put_ptr_ex(HASH_TABLE *table, size_t hash_value, void *val, HT_DESTROY_FUNC destroy_func,
                  HT_DUPLICATE_FUNC duplicate_func);
int ht_remove_ex(HASH_TABLE *table, size_t hash_value);

/* ---- hashing (the published MurmurHash3 variants; x64_128 takes a full 64-bit seed) ---- */
void MurmurHash3_x86_32(const void *key, size_t len, uint32_t seed, void *out);  /* out: uint32_t[1] */
void MurmurHash3_x86_128(const void *key, size_t len, uint32_t seed, void *out); /* out: uint32_t[4] */
void MurmurHash3_x64_128(const void *key, size_t len, uint64_t seed, void *out); /* out: uint64_t[2] */

/* ---- walking macros ----
 * ht_foreach(node, table): classic tables; binds `node` (LIST_NODE *) to each entry's list node, whose ptr
 * is the HASH_NODE. A `break` in the body leaves only the current bucket. The body may remove the current
 * entry. */
#define ht_foreach(node, table)                                                                              \
    for (size_t _htf_i_ = 0, _htf_n_ = _ht_foreach_buckets((table), #node, #table, __FILE__, __func__,    \
                                                           __LINE__);                                      \
         _htf_i_ < _htf_n_; _htf_i_++)                                                                     \
    list_foreach(node, (table)->hash_table[_htf_i_])

/* ht_foreach_all(node, table): classic and trie tables; binds `node` (HASH_NODE *) to each entry. A
 * `break` in the body ends the whole walk. In a classic table the body may remove the current entry. */
#define ht_foreach_all(node, table)                                                                          \
    for (_ht_walk _htw_((table), #table, __FILE__, __func__, __LINE__); !_htw_.done; _htw_.done = 1)       \
        for (HASH_NODE * node; _htw_.next(&node);)

/* ---- support of the walking macros (not for direct use) ---- */
size_t _ht_foreach_buckets(HASH_TABLE *table, const char *node_text, const char *table_text, const char *file,
                           const char *func, int line);

/* Walk state of ht_foreach_all: a bucket cursor for classic tables, an explicit stack for tries, so a
 * `break` needs no nested function and a `return` from the body releases everything. */
struct _ht_walk {
    _ht_walk(HASH_TABLE *table, const char *table_text, const char *file, const char *func, int line);
    _ht_walk(const _ht_walk &) = delete;
    _ht_walk &operator=(const _ht_walk &) = delete;
    /* Binds the next entry; 0 when the walk is over. */
    int next(HASH_NODE **node);

    int done = 0;

private:
    HASH_TABLE *table_ = nullptr;
    size_t bucket_ = 0;
    LIST_NODE *cursor_ = nullptr;
    std::vector<HASH_NODE *> stack_;
};

#endif
