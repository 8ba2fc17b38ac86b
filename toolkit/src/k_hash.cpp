/* HASH_TABLE, classic mode: one LIST of entries per bucket, buckets picked by a seeded MurmurHash3. */
#include "k_hash.h"
#include "k_hash_internal.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <mutex>

#include "k_platform.h"

/* ======================================================================================================
 * MurmurHash3
 * ====================================================================================================== */

namespace {

// Both rotates assume r lies strictly between zero and the word width; every call below passes a
// fixed amount from 13 to 33, so the right shift never reaches the full width.
inline uint32_t rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }
inline uint64_t rotl64(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

/* Blocks are little-endian whatever the machine. */
inline uint32_t load32(const uint8_t *p)
{
    // Byte 0 becomes the lowest byte: the bytes 01 02 03 04 load as 0x04030201 on any host, so a
    // key hashes to the same value on big- and little-endian machines.
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
inline uint64_t load64(const uint8_t *p) { return (uint64_t)load32(p) | ((uint64_t)load32(p + 4) << 32); }

// Final avalanche step: alternating xor-shifts and odd multiplications spread every input bit over
// the whole word, so keys that differ in one byte still land in unrelated buckets.
inline uint32_t fmix32(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x85ebca6bU;
    h ^= h >> 13;
    h *= 0xc2b2ae35U;
    h ^= h >> 16;
    return h;
}

inline uint64_t fmix64(uint64_t k)
{
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ULL;
    k ^= k >> 33;
    return k;
}

} // namespace

// MurmurHash3 with a 32-bit result: whole 4-byte blocks are mixed into h1, then the 0 to 3
// leftover bytes, then the length and a final avalanche; the result is written to out with memcpy,
// so out needs no alignment.
void MurmurHash3_x86_32(const void *key, size_t len, uint32_t seed, void *out)
{
    const uint8_t *data = (const uint8_t *)key;
    // For len 7 this gives one full block (bytes 0..3) and a tail of 3 bytes (bytes 4..6).
    const size_t nblocks = len / 4;
    const uint32_t c1 = 0xcc9e2d51U, c2 = 0x1b873593U;
    uint32_t h1 = seed;

    for (size_t i = 0; i < nblocks; i++) {
        uint32_t k1 = load32(data + i * 4);
        k1 *= c1;
        k1 = rotl32(k1, 15);
        k1 *= c2;
        h1 ^= k1;
        h1 = rotl32(h1, 13);
        h1 = h1 * 5 + 0xe6546b64U;
    }

    const uint8_t *tail = data + nblocks * 4;
    uint32_t k1 = 0;
    // The fallthrough cases gather the tail bytes from the highest down into k1, so a 3-byte tail
    // runs cases 3, 2 and 1, and only case 1 mixes k1 into h1; a length that is a multiple of 4
    // skips the tail entirely.
    switch (len & 3) {
    case 3:
        k1 ^= (uint32_t)tail[2] << 16;
        [[fallthrough]];
    case 2:
        k1 ^= (uint32_t)tail[1] << 8;
        [[fallthrough]];
    case 1:
        k1 ^= tail[0];
        k1 *= c1;
        k1 = rotl32(k1, 15);
        k1 *= c2;
        h1 ^= k1;
    }

    // Folding in the length keeps keys that differ only by trailing zero bytes apart, since their
    // blocks and tails would otherwise mix to the same state.
    h1 ^= (uint32_t)len;
    h1 = fmix32(h1);
    memcpy(out, &h1, sizeof h1);
}

// 128-bit variant with four 32-bit lanes: each 16-byte block feeds one word per lane, and every
// lane also adds in its neighbour, so all four words depend on the whole key; out receives 16
// bytes.
void MurmurHash3_x86_128(const void *key, size_t len, uint32_t seed, void *out)
{
    const uint8_t *data = (const uint8_t *)key;
    const size_t nblocks = len / 16;
    uint32_t h1 = seed, h2 = seed, h3 = seed, h4 = seed;
    const uint32_t c1 = 0x239b961bU, c2 = 0xab0e9789U, c3 = 0x38b34ae5U, c4 = 0xa1e38b93U;

    for (size_t i = 0; i < nblocks; i++) {
        const uint8_t *b = data + i * 16;
        uint32_t k1 = load32(b), k2 = load32(b + 4), k3 = load32(b + 8), k4 = load32(b + 12);

        k1 *= c1; k1 = rotl32(k1, 15); k1 *= c2; h1 ^= k1;
        h1 = rotl32(h1, 19); h1 += h2; h1 = h1 * 5 + 0x561ccd1bU;
        k2 *= c2; k2 = rotl32(k2, 16); k2 *= c3; h2 ^= k2;
        h2 = rotl32(h2, 17); h2 += h3; h2 = h2 * 5 + 0x0bcaa747U;
        k3 *= c3; k3 = rotl32(k3, 17); k3 *= c4; h3 ^= k3;
        h3 = rotl32(h3, 15); h3 += h4; h3 = h3 * 5 + 0x96cd1c35U;
        k4 *= c4; k4 = rotl32(k4, 18); k4 *= c1; h4 ^= k4;
        h4 = rotl32(h4, 13); h4 += h1; h4 = h4 * 5 + 0x32ac3b17U;
    }

    const uint8_t *tail = data + nblocks * 16;
    uint32_t k1 = 0, k2 = 0, k3 = 0, k4 = 0;
    // Leftover bytes fill k4 first for the high positions (13..15), then k3, k2 and k1; each lane
    // word is mixed only when the case holding its lowest byte runs, for example a 5-byte tail
    // fills and mixes k2 with byte 4, then k1 with bytes 0..3.
    switch (len & 15) {
    case 15: k4 ^= (uint32_t)tail[14] << 16; [[fallthrough]];
    case 14: k4 ^= (uint32_t)tail[13] << 8; [[fallthrough]];
    case 13:
        k4 ^= (uint32_t)tail[12];
        k4 *= c4; k4 = rotl32(k4, 18); k4 *= c1; h4 ^= k4;
        [[fallthrough]];
    case 12: k3 ^= (uint32_t)tail[11] << 24; [[fallthrough]];
    case 11: k3 ^= (uint32_t)tail[10] << 16; [[fallthrough]];
    case 10: k3 ^= (uint32_t)tail[9] << 8; [[fallthrough]];
    case 9:
        k3 ^= (uint32_t)tail[8];
        k3 *= c3; k3 = rotl32(k3, 17); k3 *= c4; h3 ^= k3;
        [[fallthrough]];
    case 8: k2 ^= (uint32_t)tail[7] << 24; [[fallthrough]];
    case 7: k2 ^= (uint32_t)tail[6] << 16; [[fallthrough]];
    case 6: k2 ^= (uint32_t)tail[5] << 8; [[fallthrough]];
    case 5:
        k2 ^= (uint32_t)tail[4];
        k2 *= c2; k2 = rotl32(k2, 16); k2 *= c3; h2 ^= k2;
        [[fallthrough]];
    case 4: k1 ^= (uint32_t)tail[3] << 24; [[fallthrough]];
    case 3: k1 ^= (uint32_t)tail[2] << 16; [[fallthrough]];
    case 2: k1 ^= (uint32_t)tail[1] << 8; [[fallthrough]];
    case 1:
        k1 ^= (uint32_t)tail[0];
        k1 *= c1; k1 = rotl32(k1, 15); k1 *= c2; h1 ^= k1;
    }

    h1 ^= (uint32_t)len; h2 ^= (uint32_t)len; h3 ^= (uint32_t)len; h4 ^= (uint32_t)len;
    // The cross-adds before and after fmix32 make each output word depend on all four lanes.
    h1 += h2; h1 += h3; h1 += h4;
    h2 += h1; h3 += h1; h4 += h1;
    h1 = fmix32(h1); h2 = fmix32(h2); h3 = fmix32(h3); h4 = fmix32(h4);
    h1 += h2; h1 += h3; h1 += h4;
    h2 += h1; h3 += h1; h4 += h1;

    const uint32_t result[4] = {h1, h2, h3, h4};
    memcpy(out, result, sizeof result);
}

// 64-bit variant with two lanes producing 16 bytes; the table's bucket choice comes from this
// function through _ht_hash_key.
void MurmurHash3_x64_128(const void *key, size_t len, uint64_t seed, void *out)
{
    const uint8_t *data = (const uint8_t *)key;
    const size_t nblocks = len / 16;
    /* The whole 64-bit seed enters both state words; below 2^32 this is the published variant. */
    uint64_t h1 = seed, h2 = seed;
    const uint64_t c1 = 0x87c37b91114253d5ULL, c2 = 0x4cf5ad432745937fULL;

    for (size_t i = 0; i < nblocks; i++) {
        // Each 16-byte block is read as two little-endian 64-bit words, the low half into k1 and
        // the high half into k2.
        uint64_t k1 = load64(data + i * 16), k2 = load64(data + i * 16 + 8);

        k1 *= c1; k1 = rotl64(k1, 31); k1 *= c2; h1 ^= k1;
        h1 = rotl64(h1, 27); h1 += h2; h1 = h1 * 5 + 0x52dce729;
        k2 *= c2; k2 = rotl64(k2, 33); k2 *= c1; h2 ^= k2;
        h2 = rotl64(h2, 31); h2 += h1; h2 = h2 * 5 + 0x38495ab5;
    }

    const uint8_t *tail = data + nblocks * 16;
    uint64_t k1 = 0, k2 = 0;
    // A 20-byte key has one block and a 4-byte tail, which runs cases 4 to 1 and touches only k1;
    // k2 is used only when the tail holds 9 or more bytes.
    switch (len & 15) {
    case 15: k2 ^= (uint64_t)tail[14] << 48; [[fallthrough]];
    case 14: k2 ^= (uint64_t)tail[13] << 40; [[fallthrough]];
    case 13: k2 ^= (uint64_t)tail[12] << 32; [[fallthrough]];
    case 12: k2 ^= (uint64_t)tail[11] << 24; [[fallthrough]];
    case 11: k2 ^= (uint64_t)tail[10] << 16; [[fallthrough]];
    case 10: k2 ^= (uint64_t)tail[9] << 8; [[fallthrough]];
    case 9:
        k2 ^= (uint64_t)tail[8];
        k2 *= c2; k2 = rotl64(k2, 33); k2 *= c1; h2 ^= k2;
        [[fallthrough]];
    case 8: k1 ^= (uint64_t)tail[7] << 56; [[fallthrough]];
    case 7: k1 ^= (uint64_t)tail[6] << 48; [[fallthrough]];
    case 6: k1 ^= (uint64_t)tail[5] << 40; [[fallthrough]];
    case 5: k1 ^= (uint64_t)tail[4] << 32; [[fallthrough]];
    case 4: k1 ^= (uint64_t)tail[3] << 24; [[fallthrough]];
    case 3: k1 ^= (uint64_t)tail[2] << 16; [[fallthrough]];
    case 2: k1 ^= (uint64_t)tail[1] << 8; [[fallthrough]];
    case 1:
        k1 ^= (uint64_t)tail[0];
        k1 *= c1; k1 = rotl64(k1, 31); k1 *= c2; h1 ^= k1;
    }

    h1 ^= (uint64_t)len; h2 ^= (uint64_t)len;
    h1 += h2; h2 += h1;
    h1 = fmix64(h1); h2 = fmix64(h2);
    h1 += h2; h2 += h1;

    const uint64_t result[2] = {h1, h2};
    memcpy(out, result, sizeof result);
}

/* ======================================================================================================
 * Seeds
 * ====================================================================================================== */

namespace {

// Process-wide seed material, written once under ht_process_seed_once and read by _ht_new_seed
// afterwards; std::call_once makes that write visible to every thread that passes through the same
// once_flag.
uint64_t ht_process_seed = 0;
// Guarded by ht_seed_mutex; each new table takes the next value, so no two tables in one run share
// a counter input.
uint64_t ht_seed_counter = 0;
std::mutex ht_seed_mutex;
std::once_flag ht_process_seed_once;

void _ht_init_process_seed()
{
    uint64_t value = 0;
    // kp_random_bytes reporting failure makes the seed come from time, processor clock and two
    // addresses instead, which differ between runs when address randomization is active.
    if (!kp_random_bytes(&value, sizeof value)) {
        /* No kernel randomness: still make seeds differ between runs. */
        uint64_t t = (uint64_t)time(NULL);
        uint64_t c = (uint64_t)(int64_t)clock();
        value = (t * 0x9e3779b97f4a7c15ULL) ^ (c << 21) ^ (uint64_t)(uintptr_t)&value ^
                (uint64_t)(uintptr_t)&ht_process_seed;
    }
    ht_process_seed = value;
}

} // namespace

// Each step (adding a constant, xor with a right shift, multiplying by an odd constant) is
// invertible on 64-bit words, so distinct inputs always give distinct outputs.
uint64_t _ht_splitmix64(uint64_t x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Seeds for new tables: the first call yields mix(mix(1) ^ S), the second mix(mix(2) ^ S) for the
// process seed S; because mixing and xor with a fixed S are both invertible, tables get different
// seeds until the counter wraps.
uint64_t _ht_new_seed(void)
{
    // Must come before reading ht_process_seed: the first caller fills it, and concurrent first
    // callers wait for that to finish.
    std::call_once(ht_process_seed_once, _ht_init_process_seed);
    uint64_t n;
    {
        std::lock_guard<std::mutex> guard(ht_seed_mutex);
        n = ++ht_seed_counter;
    }
    return _ht_splitmix64(_ht_splitmix64(n) ^ ht_process_seed);
}

// Only the first 64-bit half of the 128-bit digest is kept; it is both the stored hash_value and
// the bucket selector through _ht_bucket.
uint64_t _ht_hash_key(const HASH_TABLE *table, const char *key, size_t length)
{
    uint64_t out[2];
    MurmurHash3_x64_128(key, length, table->seed, out);
    return out[0];
}

/* ======================================================================================================
 * Nodes
 * ====================================================================================================== */

const char *ht_node_type(HASH_NODE *node)
{
    // A NULL node yields a readable name instead of a crash, since the result goes straight into
    // log messages.
    k_assert(node, return "NULL_NODE");
    switch (node->type) {
    case HASH_INT:
        return "HASH_INT";
    case HASH_DOUBLE:
        return "HASH_DOUBLE";
    case HASH_STRING:
        return "HASH_STRING";
    case HASH_PTR:
        return "HASH_PTR";
    default:
        return "HASH_UNKNOWN";
    }
}

// Frees a node together with everything it owns: a HASH_STRING text, a HASH_PTR value when a
// destroy_func is set, the key, and for trie nodes every child; its void* signature is what
// list_push accepts as a destructor.
void _ht_node_destroy(void *node)
{
    HASH_NODE *top = (HASH_NODE *)node;
    k_assert(top, return);
    /* A trie sub-tree is as deep as its longest key: taken apart with an explicit stack, not by recursion. */
    std::vector<HASH_NODE *> pending{top};
    while (!pending.empty()) {
        HASH_NODE *node_ptr = pending.back();
        pending.pop_back();
        // The type picks which union member is owned; HASH_INT and HASH_DOUBLE hold nothing to
        // free, and a pointer without destroy_func stays with the caller.
        if (node_ptr->type == HASH_STRING) {
            Free(node_ptr->data.string);
        } else if (node_ptr->type == HASH_PTR && node_ptr->destroy_func && node_ptr->data.ptr) {
            node_ptr->destroy_func(node_ptr->data.ptr);
        }
        if (node_ptr->key)
            free(node_ptr->key);
        // Children are pushed before their array is freed, so every child pointer is read while
        // the array is still valid.
        if (node_ptr->alphabet_length > 0) {
            if (node_ptr->children) {
                for (size_t i = 0; i < node_ptr->alphabet_length; i++) {
                    if (node_ptr->children[i])
                        pending.push_back(node_ptr->children[i]);
                }
            }
            Free(node_ptr->children);
        }
        free(node_ptr);
    }
}

namespace {

/* A new valueless entry for `key`, hashed under the table's seed; NULL for the empty key. */
HASH_NODE *_ht_new_node(HASH_TABLE *table, const char *key)
{
    // Shared by every typed put: the key is copied with strdup, so the caller's buffer may be
    // reused once the put returns.
    k_assert(table, return NULL);
    k_assert(key, return NULL);
    // The empty key is never stored; _ht_get_node and _ht_remove refuse it in the same way, so it
    // can never be found either.
    if (key[0] == '\0')
        return NULL;
    uint64_t hash = _ht_hash_key(table, key, strlen(key));
    HASH_NODE *new_hash_node = NULL;
    Malloc(new_hash_node, HASH_NODE, 1);
    k_assert(new_hash_node, k_log(ERR, "Could not allocate new_hash_node"); return NULL);
    new_hash_node->key = strdup(key);
    // On a failed key copy the half-built node is released with free directly, because it holds
    // nothing else yet.
    k_assert(new_hash_node->key, k_log(ERR, "Could not allocate new_hash_node->key"); free(new_hash_node);
             return NULL);
    new_hash_node->hash_value = hash;
    return new_hash_node;
}

/* The typed node makers: a valueless node, then the value. */
HASH_NODE *_ht_new_typed_node(HASH_TABLE *table, const char *key, int type)
{
    HASH_NODE *node = _ht_new_node(table, key);
    if (!node) {
        k_log(ERR, "Could not get a new node in table %p with key %s", (void *)table, key ? key : "NULL");
        return NULL;
    }
    node->type = type;
    return node;
}

// The bucket is hash modulo the bucket count: with 16 buckets a hash of 100 lands in bucket 4;
// new_ht refuses size 0, which would make this a division by zero.
LIST *_ht_bucket(HASH_TABLE *table, uint64_t hash) { return table->hash_table[hash % table->size]; }

/* Appends a made node to its bucket; the node is destroyed when the bucket refuses it. */
int _ht_insert(HASH_TABLE *table, HASH_NODE *node)
{
    // Every entry is pushed with _ht_node_destroy as its destructor, which ties the lifetime of
    // the value and the key to the bucket list.
    if (!list_push(_ht_bucket(table, node->hash_value), node, _ht_node_destroy)) {
        _ht_node_destroy(node);
        return FALSE;
    }
    // nb_keys counts only entries that really reached a bucket.
    table->nb_keys++;
    return TRUE;
}

} // namespace

/* ======================================================================================================
 * Classic slot functions
 * ====================================================================================================== */

HASH_NODE *_ht_get_node(HASH_TABLE *table, const char *key)
{
    // Lookup hashes with the table's own seed, so a key is only found in the table that hashed it;
    // within the bucket the full key is compared, since different keys can share a bucket.
    k_assert(table, return NULL);
    k_assert(key, return NULL);
    if (key[0] == '\0')
        return NULL;
    uint64_t hash = _ht_hash_key(table, key, strlen(key));
    list_foreach(item, _ht_bucket(table, hash))
    {
        HASH_NODE *node = (HASH_NODE *)item->ptr;
        // Entries made by ht_put_ptr_ex have no key and are passed over here, so integer-keyed
        // entries cannot be reached by a string lookup.
        if (node->key && strcmp(node->key, key) == 0)
            return node;
    }
    return NULL;
}

int _ht_put_int(HASH_TABLE *table, const char *key, int64_t value)
{
    k_assert(table, return FALSE);
    k_assert(key, return FALSE);
    // An existing key keeps its type: a put of another type is refused and logged, while the same
    // type overwrites the value in place without a new node or a change to nb_keys.
    HASH_NODE *node = _ht_get_node(table, key);
    if (node) {
        if (node->type != HASH_INT) {
            k_log(ERR, "Can't add key[\"%s\"] with type HASH_INT, key already exist with type %s", node->key,
                  ht_node_type(node));
            return FALSE;
        }
        node->data.ival = value;
        return TRUE;
    }
    node = _ht_new_typed_node(table, key, HASH_INT);
    if (!node)
        return FALSE;
    node->data.ival = value;
    return _ht_insert(table, node);
}

int _ht_put_double(HASH_TABLE *table, const char *key, double value)
{
    k_assert(table, return FALSE);
    k_assert(key, return FALSE);
    HASH_NODE *node = _ht_get_node(table, key);
    if (node) {
        if (node->type != HASH_DOUBLE) {
            k_log(ERR, "Can't add key[\"%s\"] with type HASH_DOUBLE, key already exist with type %s", node->key,
                  ht_node_type(node));
            return FALSE;
        }
        node->data.fval = value;
        return TRUE;
    }
    node = _ht_new_typed_node(table, key, HASH_DOUBLE);
    if (!node)
        return FALSE;
    node->data.fval = value;
    return _ht_insert(table, node);
}

int _ht_put_ptr(HASH_TABLE *table, const char *key, void *ptr, HT_DESTROY_FUNC destroy_func,
                HT_DUPLICATE_FUNC duplicate_func)
{
    k_assert(table, return FALSE);
    k_assert(key, return FALSE);
    HASH_NODE *node = _ht_get_node(table, key);
    if (node) {
        if (node->type != HASH_PTR) {
            k_log(ERR, "Can't add key[\"%s\"] with type HASH_PTR , key already exist with type %s", node->key,
                  ht_node_type(node));
            return FALSE;
        }
        /* Re-putting the pointer the entry already holds must not free what the table keeps. */
        if (node->destroy_func && node->data.ptr && node->data.ptr != ptr)
            node->destroy_func(node->data.ptr);
        node->data.ptr = ptr;
        node->destroy_func = destroy_func;
        node->duplicate_func = duplicate_func;
        return TRUE;
    }
    node = _ht_new_typed_node(table, key, HASH_PTR);
    if (!node)
        return FALSE;
    node->data.ptr = ptr;
    node->destroy_func = destroy_func;
    node->duplicate_func = duplicate_func;
    return _ht_insert(table, node);
}

namespace {

/* Overwrites an existing HASH_STRING entry's text with `value` (already owned by the entry). */
void _ht_replace_string(HASH_NODE *node_ptr, char *value)
{
    // Replacing a text with the same pointer would free it and keep the freed pointer, so that
    // case does nothing.
    if (node_ptr->data.string == value)
        return;
    Free(node_ptr->data.string);
    node_ptr->data.string = value;
}

} // namespace

int _ht_put_string(HASH_TABLE *table, const char *key, const char *string)
{
    k_assert(table, return FALSE);
    k_assert(key, return FALSE);
    HASH_NODE *node = _ht_get_node(table, key);
    // The type check comes before the copy, so a refused put allocates nothing.
    if (node && node->type != HASH_STRING) {
        k_log(ERR, "Can't add key[\"%s\"] with type HASH_STRING , key already exist with type %s", node->key,
              ht_node_type(node));
        return FALSE;
    }
    /* Copy first: a failed copy must leave the table exactly as it was (an existing text is kept, a new
     * key is not stored with a NULL text). */
    char *copy = NULL;
    // A NULL string is allowed: the entry is created or set with a NULL text and nothing is
    // copied.
    if (string) {
        copy = strdup(string);
        if (!copy) {
            if (node)
                k_log(ERR, "could not strdup char *string at %p, didn't overwrite %s", (const void *)string, key);
            else
                k_log(ERR, "could not strdup char *string at %p, didn't add %s", (const void *)string, key);
            return FALSE;
        }
    }
    if (node) {
        _ht_replace_string(node, copy);
        return TRUE;
    }
    node = _ht_new_typed_node(table, key, HASH_STRING);
    if (!node) {
        // The copy is not yet owned by any node, so it must be freed here when no node could be
        // made.
        free(copy);
        return FALSE;
    }
    node->data.string = copy;
    return _ht_insert(table, node);
}

// Stores the caller's buffer itself instead of a copy: on success the table owns it and frees it
// with Free when the entry is replaced or destroyed; on an existing key of another type the caller
// keeps it.
int _ht_put_string_ptr(HASH_TABLE *table, const char *key, char *string)
{
    k_assert(table, return FALSE);
    k_assert(key, return FALSE);
    HASH_NODE *node = _ht_get_node(table, key);
    if (node) {
        if (node->type != HASH_STRING) {
            k_log(ERR, "Can't add key[\"%s\"] with type HASH_STRING , key already exist with type %s", node->key,
                  ht_node_type(node));
            return FALSE;
        }
        _ht_replace_string(node, string);
        return TRUE;
    }
    node = _ht_new_typed_node(table, key, HASH_STRING);
    if (!node)
        return FALSE;
    node->data.string = string;
    if (!list_push(_ht_bucket(table, node->hash_value), node, _ht_node_destroy)) {
        /* The caller keeps its string when the put fails. */
        node->data.string = NULL;
        // Clearing the text and the type makes _ht_node_destroy free only the node and its key,
        // leaving the caller's buffer untouched.
        node->type = 0;
        _ht_node_destroy(node);
        return FALSE;
    }
    table->nb_keys++;
    return TRUE;
}

/* The four typed gets share one shape: absent -> FALSE quietly; other type -> logged refusal. */
int _ht_get_int(HASH_TABLE *table, const char *key, int64_t *val)
{
    // The macro receives the lookup function, the expected type, its name for messages and the
    // union member to copy into val.
    HT_GET_TYPED_BODY(_ht_get_node, HASH_INT, "HASH_INT", ival)
}
int _ht_get_double(HASH_TABLE *table, const char *key, double *val)
{
    HT_GET_TYPED_BODY(_ht_get_node, HASH_DOUBLE, "HASH_DOUBLE", fval)
}
int _ht_get_ptr(HASH_TABLE *table, const char *key, void **val)
{
    HT_GET_TYPED_BODY(_ht_get_node, HASH_PTR, "HASH_PTR", ptr)
}
int _ht_get_string(HASH_TABLE *table, const char *key, char **val)
{
    HT_GET_TYPED_BODY(_ht_get_node, HASH_STRING, "HASH_STRING", string)
}

int _ht_remove(HASH_TABLE *table, const char *key)
{
    k_assert(table, return FALSE);
    k_assert(key, return FALSE);
    if (key[0] == '\0')
        return FALSE;
    // Same hash and bucket as the insert path; an empty bucket means the key cannot be present,
    // whatever the other buckets hold.
    LIST *bucket = _ht_bucket(table, _ht_hash_key(table, key, strlen(key)));
    if (!bucket->start) {
        k_log(ERR, "Can't remove key[\"%s\"], table is empty", key);
        return FALSE;
    }
    list_foreach(item, bucket)
    {
        HASH_NODE *node = (HASH_NODE *)item->ptr;
        if (node->key && strcmp(node->key, key) == 0) {
            // The list item is unlinked before the node is destroyed, so the bucket never points
            // at freed memory; returning at once means the loop never steps from the removed item.
            remove_list_node_f(bucket, item);
            _ht_node_destroy(node);
            table->nb_keys--;
            return TRUE;
        }
    }
    k_log(ERR, "Can't delete key[\"%s\"]: inexisting key", key);
    return FALSE;
}

// Drains every bucket from its front while keeping the bucket lists themselves, so the table stays
// usable afterwards with the same seed and size.
int _empty_ht(HASH_TABLE *table)
{
    k_assert(table, return FALSE);
    for (size_t i = 0; i < table->size; i++) {
        LIST *bucket = table->hash_table[i];
        while (bucket && bucket->start) {
            // remove_list_node_f hands back the stored pointer, which is destroyed here
            // explicitly.
            HASH_NODE *node = (HASH_NODE *)remove_list_node_f(bucket, bucket->start);
            _ht_node_destroy(node);
        }
    }
    table->nb_keys = 0;
    return TRUE;
}

int _destroy_ht(HASH_TABLE **table)
{
    // On success *table is set to NULL, so a second destroy through the same handle is refused by
    // this check instead of freeing twice.
    k_assert(table && (*table), k_log(ERR, "Can't destroy table: already NULL"); return FALSE);
    HASH_TABLE *t = *table;
    for (size_t i = 0; i < t->size; i++) {
        // Entries were pushed with _ht_node_destroy as their destructor, so destroying a bucket
        // list is how the entries go as well.
        if (t->hash_table[i])
            list_destroy(&t->hash_table[i]);
    }
    free(t->hash_table);
    free(t);
    *table = NULL;
    return TRUE;
}

void _ht_print(HASH_TABLE *table)
{
    k_assert(table, return);
    k_assert(table->hash_table, return);
    ht_foreach(item, table)
    {
        HASH_NODE *node = (HASH_NODE *)item->ptr;
        printf("key:%s node:%s\n", node->key, node->key);
    }
}

LIST *_ht_search(HASH_TABLE *table, int (*node_is_matching)(HASH_NODE *node))
{
    k_assert(table, return NULL);
    // SIZE_MAX as capacity, the same value given to every bucket list in new_ht.
    LIST *results = new_generic_list(SIZE_MAX);
    k_assert(results, return NULL);
    ht_foreach(item, table)
    {
        HASH_NODE *node = (HASH_NODE *)item->ptr;
        // A node counts as a match only when the predicate returns exactly 1; any other non-zero
        // value is treated as no match.
        if (!node->key || node_is_matching(node) != 1)
            continue;
        // The results own their key copies, registered with free, so they stay valid after the
        // table changes or is destroyed.
        char *copy = strdup(node->key);
        if (!copy || !list_push(results, copy, free)) {
            k_log(ERR, "could not add key %s to the search results", node->key);
            free(copy);
        }
    }
    // When nothing matched, the list is handed to list_destroy by address before being returned,
    // so callers must handle a result that holds no list.
    if (results->nb_items == 0)
        list_destroy(&results);
    return results;
}

/* ======================================================================================================
 * Creation and the public functions
 * ====================================================================================================== */

HASH_TABLE *new_ht(size_t size)
{
    // Zero buckets would make every bucket index a modulo by zero, so it is refused before any
    // allocation.
    if (size == 0) {
        k_log(ERR, "Invalid size %zu for new_ht()", size);
        return NULL;
    }
    HASH_TABLE *table = NULL;
    Malloc(table, HASH_TABLE, 1);
    k_assert(table, k_log(ERR, "Error allocating HASH_TABLE *table"); return NULL);
    table->size = size;
    // Each table gets its own seed from _ht_new_seed, so the same key usually falls in different
    // buckets in two tables.
    table->seed = _ht_new_seed();
    table->nb_keys = 0;
    Malloc(table->hash_table, LIST*, size);
    k_assert(table->hash_table, k_log(ERR, "Can't allocate table -> hash_table with size %zu !", size);
             free(table); return NULL);
    for (size_t i = 0; i < size; i++) {
        table->hash_table[i] = new_generic_list(SIZE_MAX);
        if (!table->hash_table[i]) {
            k_log(ERR, "Can't allocate table -> hash_table[ %zu ] !", i);
            // Only the lists made so far are destroyed; slot i failed and later slots were never
            // filled.
            for (size_t j = 0; j < i; j++)
                list_destroy(&table->hash_table[j]);
            free(table->hash_table);
            free(table);
            return NULL;
        }
    }
    // The mode and this dispatch table are what the public ht_* functions call through, so every
    // operation on this table lands in the classic functions above.
    table->mode = HASH_CLASSIC;
    table->get_node = _ht_get_node;
    table->put_int = _ht_put_int;
    table->put_double = _ht_put_double;
    table->put_ptr = _ht_put_ptr;
    table->put_string = _ht_put_string;
    table->put_string_ptr = _ht_put_string_ptr;
    table->get_int = _ht_get_int;
    table->get_double = _ht_get_double;
    table->get_ptr = _ht_get_ptr;
    table->get_string = _ht_get_string;
    table->remove = _ht_remove;
    table->search = _ht_search;
    table->empty = _empty_ht;
    table->destroy = _destroy_ht;
    table->print = _ht_print;
    return table;
}

int destroy_ht(HASH_TABLE **table)
{
    k_assert(table, return FALSE);
    k_assert((*table), return FALSE);
    // Dispatching through the table lets the mode's own destroy run, which frees the table and
    // clears *table.
    return (*table)->destroy(table);
}

int empty_ht(HASH_TABLE *table)
{
    k_assert(table, return FALSE);
    return table->empty(table);
}

HASH_NODE *ht_get_node(HASH_TABLE *table, const char *key)
{
    k_assert(table, return NULL);
    k_assert(key, return NULL);
    // Each public wrapper checks its arguments, then forwards to the function installed for the
    // table's mode, so the same call works for any mode that fills the dispatch table.
    return table->get_node(table, key);
}

int ht_get_int(HASH_TABLE *table, const char *key, int64_t *val)
{
    k_assert(table, return FALSE);
    k_assert(key, return FALSE);
    return table->get_int(table, key, val);
}

int ht_get_double(HASH_TABLE *table, const char *key, double *val)
{
    k_assert(table, return FALSE);
    k_assert(key, return FALSE);
    return table->get_double(table, key, val);
}

int ht_get_ptr(HASH_TABLE *table, const char *key, void **val)
{
    k_assert(table, return FALSE);
    k_assert(key, return FALSE);
    return table->get_ptr(table, key, val);
}

int ht_get_string(HASH_TABLE *table, const char *key, char **val)
{
    k_assert(table, return FALSE);
    k_assert(key, return FALSE);
    return table->get_string(table, key, val);
}

int ht_put_int(HASH_TABLE *table, const char *key, int64_t value)
{
    k_assert(table, return FALSE);
    k_assert(key, return FALSE);
    return table->put_int(table, key, value);
}

int ht_put_double(HASH_TABLE *table, const char *key, double value)
{
    k_assert(table, return FALSE);
    k_assert(key, return FALSE);
    return table->put_double(table, key, value);
}

int ht_put_ptr(HASH_TABLE *table, const char *key, void *ptr, HT_DESTROY_FUNC destroy_func,
               HT_DUPLICATE_FUNC duplicate_func)
{
    k_assert(table, return FALSE);
    k_assert(key, return FALSE);
    return table->put_ptr(table, key, ptr, destroy_func, duplicate_func);
}

int ht_put_string(HASH_TABLE *table, const char *key, const char *string)
{
    k_assert(table, return FALSE);
    k_assert(key, return FALSE);
    return table->put_string(table, key, string);
}

int ht_put_string_ptr(HASH_TABLE *table, const char *key, char *string)
{
    k_assert(table, return FALSE);
    k_assert(key, return FALSE);
    return table->put_string_ptr(table, key, string);
}

int ht_remove(HASH_TABLE *table, const char *key)
{
    k_assert(table, return FALSE);
    k_assert(key, return FALSE);
    return table->remove(table, key);
}

void ht_print(HASH_TABLE *table)
{
    k_assert(table, return);
    table->print(table);
}

LIST *ht_search(HASH_TABLE *table, int (*node_is_matching)(HASH_NODE *node))
{
    k_assert(table, return NULL);
    return table->search(table, node_is_matching);
}

/* ======================================================================================================
 * Integer keys
 * ====================================================================================================== */

namespace {

/* The text that names an entry in messages: its key, or the integer it was stored under. */
struct EntryName {
    // 24 bytes hold the longest 64-bit size_t in decimal (20 digits) plus its terminator.
    char buf[24];
    const char *text;
    // text points either into the node's key or into buf, so it is only valid while both this
    // object and the node live.
    EntryName(const HASH_NODE *node, size_t id)
    {
        if (node->key) {
            text = node->key;
        } else {
            snprintf(buf, sizeof buf, "%zu", id);
            text = buf;
        }
    }
};

} // namespace

// Integer keys bypass MurmurHash3: the id is itself the hash_value and picks the bucket by modulo,
// so with 10 buckets id 42 lives in bucket 2; entries match on hash_value alone, without comparing
// keys.
HASH_NODE *ht_get_node_ex(HASH_TABLE *table, size_t hash_value)
{
    k_assert(table, return NULL);
    // Only classic tables have buckets; other modes are refused before _ht_bucket touches
    // hash_table.
    k_assert(table->mode == HASH_CLASSIC, return NULL);
    list_foreach(item, _ht_bucket(table, hash_value))
    {
        HASH_NODE *node = (HASH_NODE *)item->ptr;
        if (node->hash_value == hash_value)
            return node;
    }
    return NULL;
}

int ht_get_ptr_ex(HASH_TABLE *table, size_t hash_value, void **val)
{
    k_assert(table, return FALSE);
    k_assert(table->mode == HASH_CLASSIC, return FALSE);
    HASH_NODE *node = ht_get_node_ex(table, hash_value);
    if (!node)
        return FALSE;
    if (node->type != HASH_PTR) {
        k_log(ERR, "Can't get key[\"%zu\"] of type HASH_PTR, key is type %s", hash_value, ht_node_type(node));
        return FALSE;
    }
    *val = node->data.ptr;
    return TRUE;
}

int ht_put_ptr_ex(HASH_TABLE *table, size_t hash_value, void *val, HT_DESTROY_FUNC destroy_func,
                  HT_DUPLICATE_FUNC duplicate_func)
{
    k_assert(table, return FALSE);
    k_assert(table->mode == HASH_CLASSIC, return FALSE);
    HASH_NODE *node = ht_get_node_ex(table, hash_value);
    if (node) {
        EntryName name(node, hash_value);
        if (node->type != HASH_PTR) {
            k_log(ERR, "Can't add key[\"%s\"] with type HASH_PTR , key already exist with type %s", name.text,
                  ht_node_type(node));
            return FALSE;
        }
        // As in _ht_put_ptr, re-putting the held pointer frees nothing; a different pointer frees
        // the old one only when a destroy_func is set, and otherwise that gets logged.
        if (node->data.ptr && node->data.ptr != val) {
            if (node->destroy_func)
                node->destroy_func(node->data.ptr);
            else
                k_log(ERR, "Can't free previous key[\"%s\"] with type HASH_PTR , no hash node destroy func",
                      name.text);
        }
        node->destroy_func = destroy_func;
        node->duplicate_func = duplicate_func;
        node->data.ptr = val;
        return TRUE;
    }
    // Integer-keyed nodes are made without _ht_new_node, since that path needs a string key to
    // hash; key stays unset, which is why EntryName and the key checks elsewhere skip it.
    HASH_NODE *new_hash_node = NULL;
    Malloc(new_hash_node, HASH_NODE, 1);
    k_assert(new_hash_node, k_log(ERR, "Could not allocate new_hash_node"); return FALSE);
    new_hash_node->hash_value = hash_value;
    new_hash_node->type = HASH_PTR;
    new_hash_node->data.ptr = val;
    new_hash_node->destroy_func = destroy_func;
    new_hash_node->duplicate_func = duplicate_func;
    if (!list_push(_ht_bucket(table, hash_value), new_hash_node, _ht_node_destroy)) {
        /* The caller keeps its pointer when the put fails. */
        free(new_hash_node);
        return FALSE;
    }
    table->nb_keys++;
    return TRUE;
}

int ht_remove_ex(HASH_TABLE *table, size_t hash_value)
{
    k_assert(table, return FALSE);
    k_assert(table->mode == HASH_CLASSIC, return FALSE);
    LIST *bucket = _ht_bucket(table, hash_value);
    if (!bucket->start) {
        k_log(ERR, "Can't remove key[\"%zu\"], table is empty", hash_value);
        return FALSE;
    }
    list_foreach(item, bucket)
    {
        HASH_NODE *node = (HASH_NODE *)item->ptr;
        // Removal matches on hash_value alone, in the bucket the id selects, the same rule
        // ht_get_node_ex uses.
        if (node->hash_value == hash_value) {
            remove_list_node_f(bucket, item);
            _ht_node_destroy(node);
            table->nb_keys--;
            return TRUE;
        }
    }
    k_log(ERR, "Can't delete key[\"%zu\"]: inexisting key", hash_value);
    return FALSE;
}

/* ======================================================================================================
 * Walks
 * ====================================================================================================== */

size_t _ht_foreach_buckets(HASH_TABLE *table, const char *node_text, const char *table_text, const char *file,
                           const char *func, int line)
{
    if (!table) {
        _k_log(ERR, file, func, line, "Error in ht_foreach, %s is NULL", table_text);
        return 0;
    }
    if (table->mode != HASH_CLASSIC) {
        _k_log(ERR, file, func, line, "Error in ht_foreach( %s , %s ) unsupportted mode %d", node_text, table_text,
               table->mode);
        return 0;
    }
    return table->hash_table ? table->size : 0;
}

// The walk starts at the root for a trie table and at the first entry of bucket 0 for a classic
// one; a NULL table or unknown mode sets done and leaves table_ unset, so next() ends at once.
_ht_walk::_ht_walk(HASH_TABLE *table, const char *table_text, const char *file, const char *func, int line)
{
    if (!table) {
        _k_log(ERR, file, func, line, "Error in ht_foreach, %s is NULL", table_text);
        done = 1;
        return;
    }
    if (table->mode == HASH_TRIE) {
        if (table->root)
            stack_.push_back(table->root);
    } else if (table->mode != HASH_CLASSIC) {
        _k_log(ERR, file, func, line, "Error in ht_foreach, %d is an unsupported mode", table->mode);
        done = 1;
        return;
    } else if (table->hash_table && table->size > 0) {
        // A classic walk starts at bucket 0; next() moves on to later buckets when this one is
        // empty.
        cursor_ = table->hash_table[0] ? table->hash_table[0]->start : nullptr;
    }
    table_ = table;
}

int _ht_walk::next(HASH_NODE **node)
{
    if (!table_)
        return 0;
    if (table_->mode == HASH_TRIE) {
        /* Depth-first, each node before its children, children in slot order. */
        while (!stack_.empty()) {
            HASH_NODE *current = stack_.back();
            stack_.pop_back();
            if (current->children) {
                // Children are pushed from the last slot down, so slot 0 is popped first and the
                // walk visits children in slot order.
                for (size_t i = current->alphabet_length; i-- > 0;) {
                    if (current->children[i])
                        stack_.push_back(current->children[i]);
                }
            }
            // Inner trie nodes are passed through without being yielded; only nodes marked is_leaf
            // are handed to the loop body.
            if (current->is_leaf) {
                *node = current;
                return 1;
            }
        }
        return 0;
    }
    // Empty buckets are skipped by advancing bucket_ until an entry is found or every bucket has
    // been tried.
    while (!cursor_) {
        if (!table_->hash_table || ++bucket_ >= table_->size)
            return 0;
        cursor_ = table_->hash_table[bucket_] ? table_->hash_table[bucket_]->start : nullptr;
    }
    /* Step on before the body runs, so the body may remove the entry it was given. */
    *node = (HASH_NODE *)cursor_->ptr;
    // Advancing before the body runs lets the body remove the current entry; removing a different
    // entry, such as the next one, is not covered by this.
    cursor_ = cursor_->next;
    return 1;
}
