/* LIST, the toolkit's doubly linked list of untyped items, each node carrying the function that destroys
 * its item; the list's creator owns the list, the list owns its nodes, and an item is destroyed by the list
 * only when the list is emptied or destroyed. */
#ifndef K_LIST_H
#define K_LIST_H

#include <stddef.h>

#include "k_log.h"

/* nb_max_items value for a list without bound. */
#define LIST_UNLIMITED 0

typedef struct LIST_NODE {
    /* the item; never NULL in a node made by the list functions */
    void *ptr;
    /* destroys the item; NULL leaves the item alone */
    void (*destroy_func)(void *ptr);
    struct LIST_NODE *next;
    struct LIST_NODE *prev;
} LIST_NODE;

typedef struct LIST {
    size_t nb_items;
    /* 0 = unlimited; the list is full once nb_items reaches it */
    size_t nb_max_items;
    LIST_NODE *start;
    LIST_NODE *end;
} LIST;

/* ---- create and release ---- */
LIST *new_generic_list(size_t max_items);
LIST_NODE *new_list_node(void *ptr, void (*destroy)(void *ptr));
/* Destroys every node with its item (through the node's destroy function); the list stays, empty. */
int list_empty(LIST *list);
/* The same, with the given function (when not NULL) destroying every item instead. */
int list_empty_with_f(LIST *list, void (*destroy)(void *ptr));
int list_destroy(LIST **list);

/* ---- add items (a refused item stays with the caller) ---- */
int list_push(LIST *list, void *ptr, void (*destroy)(void *ptr));
int list_unshift(LIST *list, void *ptr, void (*destroy)(void *ptr));
/* Sorted insertion; the comparator gets the new item first. Push goes after equal items, unshift before. */
int list_push_sorted(LIST *list, void *ptr, int (*comparator)(void *a, void *b),
                     void (*destroy)(void *ptr));
int list_unshift_sorted(LIST *list, void *ptr, int (*comparator)(void *a, void *b),
                        void (*destroy)(void *ptr));

/* ---- take items out (the node is released, the item handed back undestroyed) ---- */
void *list_shift_f(LIST *list, const char *file, size_t line);
void *list_pop_f(LIST *list);
void *remove_list_node_f(LIST *list, LIST_NODE *node);

/* ---- move nodes (no allocation) ---- */
int list_node_push(LIST *list, LIST_NODE *node);
int list_node_unshift(LIST *list, LIST_NODE *node);
LIST_NODE *list_node_pop(LIST *list);
LIST_NODE *list_node_shift(LIST *list);

/* ---- search ---- */
/* First node whose item is this very pointer. */
LIST_NODE *list_search(LIST *list, void *ptr);
/* First node for whose item checkfunk returns non-zero. */
LIST_NODE *list_search_with_f(LIST *list, int (*checkfunk)(void *ptr));

/* ---- walk ---- */
/* Declares `node` and binds it to each node from start to end; the body may remove and release the
 * current node, but not the following one. */
#define list_foreach(node, list)                                                                                \
    for (LIST_NODE *node = (list) ? (list)->start : NULL, *_k_next_##node = node ? node->next : NULL; node;    \
         node = _k_next_##node, _k_next_##node = node ? node->next : NULL)

#endif
