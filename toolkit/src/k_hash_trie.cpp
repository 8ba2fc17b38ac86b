/* HASH_TABLE, trie mode: one node per key character, the entry on the node of the key's last character. */
#include "k_hash.h"
#include "k_hash_internal.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

namespace {

/* Child slot of character c, or a value >= alphabet_length when c lies outside the alphabet. The character is
 * read as a signed byte, so bytes from 0x80 on are always outside. */
size_t _ht_slot(const HASH_TABLE *table, char c)
{
    return (size_t)((int64_t)(signed char)c - (int64_t)table->alphabet_offset);
}

/* The node the key's path reaches without creating anything, or NULL; a character outside the alphabet logs at
 * DEBUG and ends the walk. */
HASH_NODE *_ht_find_path(HASH_TABLE *table, const char *key)
{
    HASH_NODE *node = table->root;
    for (size_t p = 0; node && key[p]; p++) {
        size_t i = _ht_slot(table, key[p]);
        if (i >= table->alphabet_length) {
            k_log(DEBUG, "Invalid value %zu for charater at index %zu of %s, set to 0", i, p, key);
            return NULL;
        }
        node = node->children[i];
    }
    return node;
}

bool _ht_has_children(const HASH_NODE *node, size_t except)
{
    for (size_t i = 0; i < node->alphabet_length; i++) {
        if (i != except && node->children[i])
            return true;
    }
    return false;
}

/* Frees a node that holds no value and no children. */
void _ht_free_bare_node(HASH_NODE *node)
{
    free(node->key);
    free(node->children);
    free(node);
}

/* Releases the value an entry holds (its text, or its pointer through the destroy function), keeping the node. */
void _ht_release_value(HASH_NODE *node)
{
    if (node->type == HASH_STRING)
        free(node->data.string);
    else if (node->type == HASH_PTR && node->destroy_func && node->data.ptr)
        node->destroy_func(node->data.ptr);
    node->data.ptr = NULL;
    node->destroy_func = NULL;
    node->duplicate_func = NULL;
    node->type = 0;
}

/* Removes the nodes of the key's path that serve no other key: from the key's end upwards, up to the deepest
 * node that is a leaf or has other children. */
void _ht_prune_path(HASH_TABLE *table, const char *key)
{
    std::vector<HASH_NODE *> path{table->root};
    for (size_t p = 0; key[p]; p++) {
        size_t i = _ht_slot(table, key[p]);
        HASH_NODE *next = i < table->alphabet_length ? path.back()->children[i] : NULL;
        if (!next)
            break;
        path.push_back(next);
    }
    for (size_t d = path.size() - 1; d > 0; d--) {
        HASH_NODE *node = path[d];
        if (node->is_leaf || _ht_has_children(node, SIZE_MAX))
            break;
        path[d - 1]->children[_ht_slot(table, key[d - 1])] = NULL;
        _ht_free_bare_node(node);
    }
}

/* What a put stores. */
struct TrieValue {
    int type;
    const char *type_text; /* as in the refusal message of the classic table */
    int64_t ival = 0;
    double fval = 0;
    const char *string = NULL; /* copied */
    char *string_taken = NULL; /* taken over */
    bool take_string = false;
    void *ptr = NULL;
    HT_DESTROY_FUNC destroy_func = NULL;
    HT_DUPLICATE_FUNC duplicate_func = NULL;
};

/* The five puts. A key is refused when it is empty, holds a character outside the alphabet (it would share a
 * node with another key and overwrite it) or exists with another type (the old value would be released as if
 * it were of the new one). */
int _ht_put_trie(HASH_TABLE *table, const char *key, const TrieValue &v)
{
    k_assert(table, return FALSE);
    k_assert(key, return FALSE);
    k_assert(table->root, return FALSE);
    if (!key[0]) {
        k_log(ERR, "Could not get a new node in table %p with key %s", (void *)table, key);
        return FALSE;
    }
    for (size_t p = 0; key[p]; p++) {
        size_t i = _ht_slot(table, key[p]);
        if (i >= table->alphabet_length) {
            k_log(ERR, "Invalid value %zu for character at position %zu of %s, key refused", i, p, key);
            return FALSE;
        }
    }
    HASH_NODE *node = _ht_find_path(table, key);
    if (node && node->is_leaf && node->type != v.type) {
        k_log(ERR, "Can't add key[\"%s\"] with type %s, key already exist with type %s", key, v.type_text,
              ht_node_type(node));
        return FALSE;
    }
    /* Copies first: a failed copy leaves the table as it was. */
    char *key_copy = strdup(key);
    if (!key_copy) {
        k_log(ERR, "strdup failure for key [%s]", key);
        return FALSE;
    }
    char *string = v.string_taken;
    if (v.type == HASH_STRING && !v.take_string && v.string) {
        string = strdup(v.string);
        if (!string) {
            k_log(ERR, "strdup failure for value at key [%s]", key);
            free(key_copy);
            return FALSE;
        }
    }
    if (!node) {
        node = table->root;
        for (size_t p = 0; key[p]; p++) {
            size_t index = _ht_slot(table, key[p]);
            if (!node->children[index]) {
                node->children[index] = _ht_new_node_trie(table, key[p]);
                k_assert(node->children[index], _ht_prune_path(table, key); free(key_copy);
                         if (!v.take_string) free(string); return FALSE);
            }
            node = node->children[index];
        }
    }
    const bool was_leaf = node->is_leaf;
    if (was_leaf) {
        free(node->key);
        /* Putting back the very text or pointer the entry holds must not release what it keeps. */
        const bool same =
            v.type == HASH_STRING ? node->data.string == string : v.type == HASH_PTR && node->data.ptr == v.ptr;
        if (!same)
            _ht_release_value(node);
    }
    node->is_leaf = 1;
    node->key = key_copy;
    node->type = v.type;
    node->destroy_func = NULL;
    node->duplicate_func = NULL;
    switch (v.type) {
    case HASH_INT:
        node->data.ival = v.ival;
        break;
    case HASH_DOUBLE:
        node->data.fval = v.fval;
        break;
    case HASH_STRING:
        node->data.string = string;
        break;
    default:
        node->data.ptr = v.ptr;
        node->destroy_func = v.destroy_func;
        node->duplicate_func = v.duplicate_func;
    }
    if (!was_leaf)
        table->nb_keys++;
    return TRUE;
}

/* The leaf holding the key, or NULL (also for a node that only lies on the way to other keys). */
HASH_NODE *_ht_get_leaf_trie(HASH_TABLE *table, const char *key)
{
    if (!key[0])
        return NULL;
    HASH_NODE *node = _ht_get_node_trie(table, key);
    return node && node->is_leaf ? node : NULL;
}

} // namespace

/* ======================================================================================================
 * Nodes and creation
 * ====================================================================================================== */

HASH_NODE *_ht_new_node_trie(HASH_TABLE *table, char key_id)
{
    k_assert(table, return NULL);
    HASH_NODE *new_hash_node = NULL;
    Malloc(new_hash_node, HASH_NODE, 1);
    k_assert(new_hash_node, k_log(ERR, "Could not allocate new_hash_node"); return NULL);
    new_hash_node->alphabet_length = table->alphabet_length;
    Malloc(new_hash_node->children, HASH_NODE *, table->alphabet_length);
    k_assert(new_hash_node->children, k_log(ERR, "Could not allocate new_hash_node"); free(new_hash_node);
             return NULL);
    new_hash_node->key = NULL;
    new_hash_node->is_leaf = 0;
    new_hash_node->key_id = key_id;
    return new_hash_node;
}

HASH_TABLE *new_ht_trie(size_t alphabet_length, size_t alphabet_offset)
{
    HASH_TABLE *table = NULL;
    Malloc(table, HASH_TABLE, 1);
    k_assert(table, k_log(ERR, "Error allocating HASH_TABLE *table"); return NULL);
    table->size = 0;
    table->nb_keys = 0;
    table->seed = 0;
    table->hash_table = NULL;
    table->get_node = _ht_get_node_trie;
    table->put_int = _ht_put_int_trie;
    table->put_double = _ht_put_double_trie;
    table->put_ptr = _ht_put_ptr_trie;
    table->put_string = _ht_put_string_trie;
    table->put_string_ptr = _ht_put_string_ptr_trie;
    table->get_int = _ht_get_int_trie;
    table->get_double = _ht_get_double_trie;
    table->get_ptr = _ht_get_ptr_trie;
    table->get_string = _ht_get_string_trie;
    table->remove = _ht_remove_trie;
    table->search = _ht_search_trie;
    table->empty = _empty_ht_trie;
    table->destroy = _destroy_ht_trie;
    table->print = _ht_print_trie;
    table->alphabet_length = alphabet_length;
    table->alphabet_offset = alphabet_offset;
    /* A node without child slots could hold no key at all. */
    table->root = alphabet_length > 0 ? _ht_new_node_trie(table, 0) : NULL;
    if (!table->root) {
        k_log(ERR, "Couldn't allocate new_ht_trie with alphabet_length of %zu and alphabet offset of %zu",
              alphabet_length, alphabet_offset);
        free(table);
        return NULL;
    }
    table->mode = HASH_TRIE;
    return table;
}

/* ======================================================================================================
 * Slot functions
 * ====================================================================================================== */

HASH_NODE *_ht_get_node_trie(HASH_TABLE *table, const char *key)
{
    k_assert(table, return NULL);
    k_assert(key, return NULL);
    if (!key[0])
        return NULL;
    return _ht_find_path(table, key);
}

int _ht_put_int_trie(HASH_TABLE *table, const char *key, int64_t value)
{
    TrieValue v{HASH_INT, "HASH_INT"};
    v.ival = value;
    return _ht_put_trie(table, key, v);
}

int _ht_put_double_trie(HASH_TABLE *table, const char *key, double value)
{
    TrieValue v{HASH_DOUBLE, "HASH_DOUBLE"};
    v.fval = value;
    return _ht_put_trie(table, key, v);
}

int _ht_put_ptr_trie(HASH_TABLE *table, const char *key, void *ptr, HT_DESTROY_FUNC destroy_func,
                     HT_DUPLICATE_FUNC duplicate_func)
{
    TrieValue v{HASH_PTR, "HASH_PTR "};
    v.ptr = ptr;
    v.destroy_func = destroy_func;
    v.duplicate_func = duplicate_func;
    return _ht_put_trie(table, key, v);
}

int _ht_put_string_trie(HASH_TABLE *table, const char *key, const char *string)
{
    TrieValue v{HASH_STRING, "HASH_STRING"};
    v.string = string;
    return _ht_put_trie(table, key, v);
}

int _ht_put_string_ptr_trie(HASH_TABLE *table, const char *key, char *string)
{
    TrieValue v{HASH_STRING, "HASH_STRING"};
    v.string_taken = string;
    v.take_string = true;
    return _ht_put_trie(table, key, v);
}

int _ht_get_int_trie(HASH_TABLE *table, const char *key, int64_t *val)
{
    HT_GET_TYPED_BODY(_ht_get_leaf_trie, HASH_INT, "HASH_INT", ival)
}
int _ht_get_double_trie(HASH_TABLE *table, const char *key, double *val)
{
    HT_GET_TYPED_BODY(_ht_get_leaf_trie, HASH_DOUBLE, "HASH_DOUBLE", fval)
}
int _ht_get_ptr_trie(HASH_TABLE *table, const char *key, void **val)
{
    HT_GET_TYPED_BODY(_ht_get_leaf_trie, HASH_PTR, "HASH_PTR ", ptr)
}
int _ht_get_string_trie(HASH_TABLE *table, const char *key, char **val)
{
    HT_GET_TYPED_BODY(_ht_get_leaf_trie, HASH_STRING, "HASH_STRING", string)
}

int _ht_remove_trie(HASH_TABLE *table, const char *key)
{
    k_assert(table, return FALSE);
    k_assert(table->root, return FALSE);
    k_assert(key, return FALSE);
    if (_ht_is_leaf_node_trie(table, key) != 1 || !key[0])
        return FALSE;
    HASH_NODE *node = _ht_find_path(table, key);
    _ht_release_value(node);
    free(node->key);
    node->key = NULL;
    node->is_leaf = 0;
    _ht_prune_path(table, key);
    table->nb_keys--;
    return TRUE;
}

int _empty_ht_trie(HASH_TABLE *table)
{
    k_assert(table, return FALSE);
    /* The new root first: a table left without one would fail every later call. */
    HASH_NODE *root = _ht_new_node_trie(table, 0);
    if (!root)
        return FALSE;
    if (table->root)
        _ht_node_destroy(table->root);
    table->root = root;
    table->nb_keys = 0;
    return TRUE;
}

int _destroy_ht_trie(HASH_TABLE **table)
{
    k_assert(table && (*table), k_log(ERR, "Can't destroy table: already NULL"); return FALSE);
    if ((*table)->root)
        _ht_node_destroy((*table)->root);
    free(*table);
    *table = NULL;
    return TRUE;
}

void _ht_print_trie(HASH_TABLE *table)
{
    k_assert(table, return);
    k_assert(table->root, return);
    ht_foreach_all(node, table)
    {
        printf("key: %s, val: ", node->key);
        switch (node->type) {
        case HASH_INT:
            printf("int: %ld", (long)(int32_t)node->data.ival);
            break;
        case HASH_DOUBLE:
            printf("double: %f", node->data.fval);
            break;
        case HASH_STRING:
            printf("%s", node->data.string ? node->data.string : "(null)");
            break;
        case HASH_PTR:
            printf("ptr: %p", node->data.ptr);
            break;
        default:
            printf("unknwow type %d", node->type);
        }
        printf("\n");
    }
}

LIST *_ht_search_trie(HASH_TABLE *table, int (*node_is_matching)(HASH_NODE *node))
{
    k_assert(table, return NULL);
    k_assert(node_is_matching, return NULL);
    LIST *results = new_generic_list(SIZE_MAX);
    k_assert(results, return NULL);
    ht_foreach_all(node, table)
    {
        if (node_is_matching(node) != 1)
            continue;
        char *copy = strdup(node->key);
        if (!copy || !list_push(results, copy, free)) {
            k_log(ERR, "could not add key %s to the search results", node->key);
            free(copy);
        }
    }
    if (results->nb_items == 0)
        list_destroy(&results);
    return results;
}

/* ======================================================================================================
 * Paths, prefixes and the depth-first walk
 * ====================================================================================================== */

int _ht_is_leaf_node_trie(HASH_TABLE *table, const char *key)
{
    k_assert(table, return -1);
    k_assert(key, return 0);
    /* No stored key holds a character outside the alphabet, so such a key is not stored; going on through slot
     * 0 would name another key. */
    HASH_NODE *node = _ht_find_path(table, key);
    return node ? node->is_leaf : 0;
}

int _ht_check_trie_divergence(HASH_TABLE *table, const char *key)
{
    k_assert(table, return -1);
    k_assert(key, return -1);
    k_assert(table->root, return -1);
    HASH_NODE *node = table->root;
    int r = 0;
    for (size_t p = 0; node && key[p];) {
        size_t i = _ht_slot(table, key[p]);
        if (i >= table->alphabet_length) {
            k_log(ERR, "Invalid value %zu for charater at position %zu of %s, set to 0", i, p, key);
            i = 0;
        }
        HASH_NODE *child = node->children[i];
        p++;
        if (child) {
            if (_ht_has_children(node, i))
                r = (int)p;
            node = child;
        }
    }
    return r;
}

char *_ht_find_longest_prefix_trie(HASH_TABLE *table, const char *key)
{
    k_assert(table, return NULL);
    k_assert(key, return NULL);
    const size_t len = strlen(key);
    char *longest_prefix = NULL;
    Malloc(longest_prefix, char, len + 1);
    k_assert(longest_prefix, return NULL);
    memcpy(longest_prefix, key, len + 1);
    int d = _ht_check_trie_divergence(table, longest_prefix);
    if (d <= 0)
        return longest_prefix;
    longest_prefix[d - 1] = '\0';
    Realloc(longest_prefix, char, (size_t)d + 1);
    return longest_prefix;
}

int _ht_depth_first_search(HASH_NODE *node, LIST *results)
{
    k_assert(results, return FALSE);
    if (!node)
        return FALSE;
    /* An explicit stack of (node, next child slot): a sub-tree is as deep as its longest key. */
    struct Frame {
        HASH_NODE *node;
        size_t next;
    };
    std::vector<Frame> stack{{node, 0}};
    int result = TRUE;
    auto has_room = [results] { return results->nb_max_items == 0 || results->nb_items < results->nb_max_items; };
    while (!stack.empty() && has_room()) {
        Frame &top = stack.back();
        if (top.node->children && top.next < top.node->alphabet_length) {
            HASH_NODE *child = top.node->children[top.next++];
            if (child)
                stack.push_back({child, 0});
            continue;
        }
        HASH_NODE *done = top.node;
        stack.pop_back();
        if (!done->is_leaf || !done->key)
            continue;
        char *copy = strdup(done->key);
        if (!copy || !list_push(results, copy, free)) {
            free(copy);
            result = FALSE;
        }
    }
    return result;
}
