/* LIST: doubly linked list of untyped items with per-node destroy functions and an optional bound. */
#include "k_list.h"

namespace {

// A bound of zero means unbounded; otherwise the list is full once nb_items reaches nb_max_items.
// For example, with a bound of 3 the fourth add is refused.
bool is_full(const LIST *list)
{
    return list->nb_max_items != 0 && list->nb_items >= list->nb_max_items;
}

// Turns a function pointer into void * only so that the sorted inserts can print it with %p in
// their error messages.
void *fn_ptr(void (*f)(void *))
{
    return (void *)f;
}

// Splices node in directly after at, which must already be linked into this list; when at was the
// tail, node becomes list->end. The count is raised here, so callers must not raise it again.
void link_after(LIST *list, LIST_NODE *at, LIST_NODE *node)
{
    node->prev = at;
    node->next = at->next;
    if (at->next)
        at->next->prev = node;
    else
        list->end = node;
    at->next = node;
    list->nb_items++;
}

// Mirror of link_after: node goes in front of at, and becomes list->start when at was the head.
void link_before(LIST *list, LIST_NODE *at, LIST_NODE *node)
{
    node->next = at;
    node->prev = at->prev;
    if (at->prev)
        at->prev->next = node;
    else
        list->start = node;
    at->prev = node;
    list->nb_items++;
}

// Meant for an empty list only: node becomes both head and tail, with no neighbours, and the count
// goes from 0 to 1.
void link_alone(LIST *list, LIST_NODE *node)
{
    node->next = NULL;
    node->prev = NULL;
    list->start = node;
    list->end = node;
    list->nb_items++;
}

void link_at_end(LIST *list, LIST_NODE *node)
{
    if (list->end)
        link_after(list, list->end, node);
    else
        link_alone(list, node);
}

void link_at_start(LIST *list, LIST_NODE *node)
{
    if (list->start)
        link_before(list, list->start, node);
    else
        link_alone(list, node);
}

// Detaches node and repairs start or end when node sat at an edge; the node itself is not freed.
// Its links are cleared, so it can later be attached again from a clean state. The count is not
// lowered below zero. node is expected to be linked into this very list, because its neighbours
// are rewritten as they are found.
void unlink_node(LIST *list, LIST_NODE *node)
{
    if (node->prev)
        node->prev->next = node->next;
    else
        list->start = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        list->end = node->prev;
    node->next = NULL;
    node->prev = NULL;
    if (list->nb_items > 0)
        list->nb_items--;
}

/* Shared by list_push and list_unshift: checks, allocation and linking at one end. */
int add_item(LIST *list, void *ptr, void (*destroy)(void *), bool at_end)
{
    k_assert(list, k_log(ERR, "invalid list: NULL"); return FALSE);
    k_assert(ptr, k_log(ERR, "invalid ptr: NULL"); return FALSE);
    // Every refusal returns FALSE with the list unchanged, and ptr is not destroyed, so the caller
    // still owns the item.
    if (is_full(list)) {
        k_log(ERR, "list is full");
        return FALSE;
    }
    LIST_NODE *node = NULL;
    Malloc(node, LIST_NODE, 1);
    k_assert(node, k_log(ERR, "Couldn't allocate new node"); return FALSE);
    node->ptr = ptr;
    // destroy may be NULL; empty_nodes then frees only the node and leaves the item alone.
    node->destroy_func = destroy;
    if (at_end)
        link_at_end(list, node);
    else
        link_at_start(list, node);
    return TRUE;
}

/* Checks shared by the two sorted inserts; TRUE when the insert may go on. */
int check_sorted_args(LIST *list, void *ptr, int (*comparator)(void *, void *))
{
    k_assert(list, k_log(ERR, "invalid list: NULL"); return FALSE);
    k_assert(ptr, k_log(ERR, "invalid ptr: NULL"); return FALSE);
    k_assert(comparator, k_log(ERR, "invalid comparator: NULL"); return FALSE);
    if (is_full(list)) {
        k_log(ERR, "list is full");
        return FALSE;
    }
    return TRUE;
}

// Only allocates; the caller links the node at the position its comparator scan chose.
LIST_NODE *alloc_sorted_node(void *ptr, void (*destroy)(void *))
{
    LIST_NODE *newnode = NULL;
    Malloc(newnode, LIST_NODE, 1);
    k_assert(newnode, k_log(ERR, "Couldn't allocate new node"); return NULL);
    newnode->ptr = ptr;
    newnode->destroy_func = destroy;
    return newnode;
}

// Frees every node from head to tail, and first hands each non-NULL item to a destroy function.
// With use_given, the caller's function replaces each node's own one for every node, so a NULL
// destroy there releases no items. Afterwards the list is empty and still usable, with its bound
// kept.
int empty_nodes(LIST *list, bool use_given, void (*destroy)(void *))
{
    k_assert(list, k_log(ERR, "list is NULL"); return FALSE);
    LIST_NODE *node = list->start;
    while (node) {
        LIST_NODE *next = node->next;
        void (*f)(void *) = use_given ? destroy : node->destroy_func;
        if (f && node->ptr)
            f(node->ptr);
        free(node);
        node = next;
    }
    list->start = NULL;
    list->end = NULL;
    list->nb_items = 0;
    return TRUE;
}

} // namespace

/* ---- create and release ---- */

LIST *new_generic_list(size_t max_items)
{
    LIST *list = NULL;
    Malloc(list, LIST, 1);
    k_assert(list, return NULL);
    list->nb_max_items = max_items;
    return list;
}

// The node is created unlinked; list_node_push or list_node_unshift can attach it later.
LIST_NODE *new_list_node(void *ptr, void (*destroy)(void *ptr))
{
    LIST_NODE *node = NULL;
    Malloc(node, LIST_NODE, 1);
    k_assert(node, k_log(ERR, "Error allocating node for ptr %p", ptr); return NULL);
    node->ptr = ptr;
    node->destroy_func = destroy;
    return node;
}

int list_empty(LIST *list)
{
    return empty_nodes(list, false, NULL);
}

int list_empty_with_f(LIST *list, void (*destroy)(void *ptr))
{
    return empty_nodes(list, true, destroy);
}

// Takes the caller's pointer by address so that it is set to NULL. A second call on it then logs
// and returns FALSE rather than freeing again. Items are released through each node's own destroy
// function.
int list_destroy(LIST **list)
{
    k_assert(list && (*list), k_log(ERR, "list already destroyed"); return FALSE);
    list_empty(*list);
    free(*list);
    *list = NULL;
    return TRUE;
}

/* ---- add items ---- */

int list_push(LIST *list, void *ptr, void (*destroy)(void *ptr))
{
    return add_item(list, ptr, destroy, true);
}

int list_unshift(LIST *list, void *ptr, void (*destroy)(void *ptr))
{
    return add_item(list, ptr, destroy, false);
}

int list_push_sorted(LIST *list, void *ptr, int (*comparator)(void *a, void *b), void (*destroy)(void *ptr))
{
    if (!check_sorted_args(list, ptr, comparator))
        return FALSE;
    if (!list->start) {
        if (!list_push(list, ptr, destroy)) {
            k_log(ERR, "Couldn't list_push in list %p ptr %p with destructor %p", (void *)list, ptr,
                  fn_ptr(destroy));
            return FALSE;
        }
        return TRUE;
    }
    // Walks back from the tail while the new item sorts before the current one, then links after
    // the first node it does not precede, so equal items keep their insertion order. Example: with
    // 1,3,5 and a new 3, the walk passes 5 (3<5), stops at 3 (comparison 0) and links after that
    // 3. If every node is larger, at runs off the head and the item is unshifted instead.
    LIST_NODE *at = list->end;
    while (at && comparator(ptr, at->ptr) < 0)
        at = at->prev;
    if (!at) {
        if (!list_unshift(list, ptr, destroy)) {
            k_log(ERR, "Couldn't list_unshift in list %p ptr %p with destructor %p", (void *)list, ptr,
                  fn_ptr(destroy));
            return FALSE;
        }
        return TRUE;
    }
    // This point is reached only with a non-empty list that already passed the full check, so the
    // node is linked directly.
    LIST_NODE *node = alloc_sorted_node(ptr, destroy);
    if (!node)
        return FALSE;
    link_after(list, at, node);
    return TRUE;
}

int list_unshift_sorted(LIST *list, void *ptr, int (*comparator)(void *a, void *b), void (*destroy)(void *ptr))
{
    if (!check_sorted_args(list, ptr, comparator))
        return FALSE;
    if (!list->start) {
        if (!list_unshift(list, ptr, destroy)) {
            k_log(ERR, "Couldn't list_unshift in list %p ptr %p with destructor %p", (void *)list, ptr,
                  fn_ptr(destroy));
            return FALSE;
        }
        return TRUE;
    }
    // Walks forward from the head while the new item sorts after the current one, then links
    // before the first node that is not smaller, so a new item goes before its equals. Example:
    // with 1,3,5 and a new 3, the walk passes 1 and stops at the existing 3; the new node goes in
    // front of it.
    LIST_NODE *at = list->start;
    while (at && comparator(ptr, at->ptr) > 0)
        at = at->next;
    if (!at) {
        if (!list_push(list, ptr, destroy)) {
            k_log(ERR, "Couldn't list_push in list %p ptr %p with destructor %p", (void *)list, ptr,
                  fn_ptr(destroy));
            return FALSE;
        }
        return TRUE;
    }
    LIST_NODE *node = alloc_sorted_node(ptr, destroy);
    if (!node)
        return FALSE;
    link_before(list, at, node);
    return TRUE;
}

/* ---- take items out ---- */

void *list_shift_f(LIST *list, const char *file, size_t line)
{
    // file and line only feed the error message. The node is freed but the item's destroy function
    // is not run, so the caller now owns the returned item. Both an empty list and a NULL list
    // give NULL.
    k_assert(list, k_log(ERR, "%s:%zu: invalid list: NULL", file ? file : "NULL", line); return NULL);
    LIST_NODE *node = list->start;
    if (!node)
        return NULL;
    unlink_node(list, node);
    void *ptr = node->ptr;
    free(node);
    return ptr;
}

void *list_pop_f(LIST *list)
{
    k_assert(list, k_log(ERR, "invalid list: NULL"); return NULL);
    LIST_NODE *node = list->end;
    if (!node)
        return NULL;
    unlink_node(list, node);
    void *ptr = node->ptr;
    free(node);
    return ptr;
}

// Like list_shift_f, this hands the item back undestroyed. It expects node to belong to list.
void *remove_list_node_f(LIST *list, LIST_NODE *node)
{
    k_assert(list, k_log(ERR, "can't remove from NULL list"); return NULL);
    k_assert(list->start, k_log(ERR, "can't remove from NULL list->start"); return NULL);
    k_assert(list->end, k_log(ERR, "can't remove from NULL list->end"); return NULL);
    k_assert(node, k_log(ERR, "can't remove from NULL node"); return NULL);
    unlink_node(list, node);
    void *ptr = node->ptr;
    free(node);
    return ptr;
}

/* ---- move nodes ---- */

static int attach_node(LIST *list, LIST_NODE *node, bool at_end)
{
    k_assert(list, k_log(ERR, "invalid list: NULL"); return FALSE);
    k_assert(node, k_log(ERR, "invalid node: NULL"); return FALSE);
    // The bound applies to moved nodes too. On refusal the node stays unlinked and remains the
    // caller's to free or to attach elsewhere.
    if (is_full(list)) {
        k_log(ERR, "list is full");
        return FALSE;
    }
    if (at_end)
        link_at_end(list, node);
    else
        link_at_start(list, node);
    return TRUE;
}

int list_node_push(LIST *list, LIST_NODE *node)
{
    return attach_node(list, node, true);
}

int list_node_unshift(LIST *list, LIST_NODE *node)
{
    return attach_node(list, node, false);
}

// Returns the tail node detached, with its item and destroy function intact; the caller either
// frees it or attaches it to another list.
LIST_NODE *list_node_pop(LIST *list)
{
    k_assert(list, k_log(ERR, "invalid list: NULL"); return NULL);
    LIST_NODE *node = list->end;
    if (node)
        unlink_node(list, node);
    return node;
}

LIST_NODE *list_node_shift(LIST *list)
{
    k_assert(list, k_log(ERR, "invalid list: NULL"); return NULL);
    LIST_NODE *node = list->start;
    if (node)
        unlink_node(list, node);
    return node;
}

/* ---- search ---- */

LIST_NODE *list_search(LIST *list, void *ptr)
{
    // Matches by pointer identity, not by content, and returns the first hit in list_foreach
    // order; a NULL ptr finds nothing.
    k_assert(list, return NULL);
    list_foreach(node, list)
    {
        if (node->ptr == ptr)
            return node;
    }
    return NULL;
}

// checkfunk sees each item in turn, and the first one for which it returns non-zero is returned.
LIST_NODE *list_search_with_f(LIST *list, int (*checkfunk)(void *ptr))
{
    k_assert(list, return NULL);
    k_assert(checkfunk, return NULL);
    list_foreach(node, list)
    {
        if (checkfunk(node->ptr))
            return node;
    }
    return NULL;
}
