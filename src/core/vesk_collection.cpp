/*
 * Builds and edits a collection's tree of folders, each holding a list of requests and a list of
 * subfolders, and converts the tree to and from the JSON collection file. Every item is pushed
 * into its list together with the function that frees it, so the collection, folder and request
 * free functions fit the lists directly. Lookups walk the tree recursively and compare pointers,
 * not names. Moves insert the item at its new place before unlinking the old node. Loading refuses
 * other JSON, names unnamed folders "Unnamed" and skips folders deeper than
 * VESK_COLLECTION_MAX_DEPTH, which saving refuses instead; the stamped load and look functions
 * reread a copy only when its file changed.
 */
#include "vesk_collection.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <vector>

#include "k_log.h"
#include "vesk_json_file.h"
#include "vesk_request_json.h"

namespace {

// Sets all three members before checking any of them, so vesk_folder_free sees either a valid
// pointer or NULL in each and can undo a partial allocation.
VESK_FOLDER *_folder_new(const char *name)
{
    VESK_FOLDER *f = nullptr;
    Malloc(f, VESK_FOLDER, 1);
    if (!f)
        return nullptr;
    f->name = strdup(name);
    f->requests = new_generic_list(LIST_UNLIMITED);
    f->subfolders = new_generic_list(LIST_UNLIMITED);
    if (!f->name || !f->requests || !f->subfolders) {
        k_log(ERR, "vesk_folder: allocation failed");
        vesk_folder_free(f);
        return nullptr;
    }
    return f;
}

// When the push fails the new folder is freed here, so the caller gets NULL and nothing leaks; on
// success the list owns the folder and the returned pointer is borrowed.
VESK_FOLDER *_append_folder(LIST *list, const char *name)
{
    VESK_FOLDER *f = _folder_new(name);
    if (!f)
        return nullptr;
    if (!list_push(list, f, vesk_folder_free)) {
        vesk_folder_free(f);
        return nullptr;
    }
    return f;
}

// Walks from the start, so the cost grows with index. The bounds check rejects negative and
// past-the-end indexes: with 3 items, index 3 gives NULL.
LIST_NODE *_node_at(LIST *list, int index)
{
    if (!list || index < 0 || static_cast<size_t>(index) >= list->nb_items)
        return nullptr;
    LIST_NODE *node = list->start;
    for (int i = 0; i < index && node; i++)
        node = node->next;
    return node;
}

// Depth-first search for the list that directly holds folder: the top-level list or the subfolders
// list of its parent. Two folders with the same name never match each other.
LIST *_find_list_in(LIST *list, const VESK_FOLDER *folder)
{
    list_foreach(node, list)
    {
        if (node->ptr == folder)
            return list;
        LIST *found = _find_list_in(static_cast<VESK_FOLDER *>(node->ptr)->subfolders, folder);
        if (found)
            return found;
    }
    return nullptr;
}

// The index written out counts only within the found folder's own requests list. The outputs are
// written only on a hit, which is why the public wrapper resets them first.
bool _find_request_in(LIST *folders, const VESK_REQUEST *request, VESK_FOLDER **folder_out, int *index_out)
{
    list_foreach(node, folders)
    {
        VESK_FOLDER *f = static_cast<VESK_FOLDER *>(node->ptr);
        int i = 0;
        list_foreach(rnode, f->requests)
        {
            if (rnode->ptr == request) {
                if (folder_out)
                    *folder_out = f;
                if (index_out)
                    *index_out = i;
                return true;
            }
            i++;
        }
        if (_find_request_in(f->subfolders, request, folder_out, index_out))
            return true;
    }
    return false;
}

// Two NULL names count as the same name; one NULL against a string does not.
bool _same_name(const char *a, const char *b)
{
    return (!a && !b) || (a && b && strcmp(a, b) == 0);
}

/* The request standing in `in` where `request` stands in `from`: both lists walked side by side, folders of the
 * same names at the same places. */
VESK_REQUEST *_same_place(const LIST *from, const LIST *in, const VESK_REQUEST *request)
{
    LIST_NODE *other = in ? in->start : nullptr;
    list_foreach(node, from)
    {
        if (!other)
            return nullptr;
        const VESK_FOLDER *f = static_cast<VESK_FOLDER *>(node->ptr);
        const VESK_FOLDER *g = static_cast<VESK_FOLDER *>(other->ptr);
        other = other->next;
        // A folder whose counterpart has another name is skipped with its whole subtree, but the
        // two walks still advance together, so later folders keep their pairing.
        if (!_same_name(f->name, g->name))
            continue;
        LIST_NODE *theirs = g->requests ? g->requests->start : nullptr;
        list_foreach(rnode, f->requests)
        {
            // The counterpart is the request at the same index in `in`'s folder, or NULL when that
            // folder has fewer requests.
            if (rnode->ptr == request)
                return theirs ? static_cast<VESK_REQUEST *>(theirs->ptr) : nullptr;
            theirs = theirs ? theirs->next : nullptr;
        }
        if (VESK_REQUEST *found = _same_place(f->subfolders, g->subfolders, request))
            return found;
    }
    return nullptr;
}

/* Depth of the deepest folder below (and including) the folders of list, which sit at depth. */
int _deepest(const LIST *list, int depth)
{
    // An empty list yields -1. For one top-level folder with one subfolder, the inner call returns
    // max(-1, 1, -1) = 1 and the outer call max(-1, 0, 1) = 1.
    int deepest = -1;
    list_foreach(node, list)
    {
        int d = _deepest(static_cast<VESK_FOLDER *>(node->ptr)->subfolders, depth + 1);
        deepest = std::max({deepest, depth, d});
    }
    return deepest;
}

/* Index of node in list, or -1. */
int _index_of(const LIST *list, const LIST_NODE *node)
{
    int i = 0;
    list_foreach(n, list)
    {
        if (n == node)
            return i;
        i++;
    }
    return -1;
}

/* Moves the item of node (at index of source) to position of target, as if it had been taken out first. The
 * new node goes in before the old one is released, so a failed insertion leaves everything where it was. */
int _move_node(LIST *source, LIST_NODE *node, int index, LIST *target, int position, void (*destroy)(void *))
{
    // count_after is the target's size once the item is gone from it. Example: moving index 1 to
    // position 3 within a 4-item list gives count_after 3 and at 3, then at 4 because the old node
    // still sits before it; after the removal the item ends up at index 3.
    size_t count_after = target->nb_items - (source == target ? 1 : 0);
    size_t at = (position < 0 || static_cast<size_t>(position) > count_after) ? count_after
                                                                               : static_cast<size_t>(position);
    if (source == target && static_cast<size_t>(index) < at)
        at++;
    if (_list_insert_at(target, static_cast<int>(at), node->ptr, destroy) != 0)
        return -1;
    remove_list_node_f(source, node);
    return 0;
}

// Adapter giving vesk_request_free, which takes a pointer to the pointer, the void* signature a
// list destroy function needs.
void _request_destroy(void *ptr)
{
    VESK_REQUEST *req = static_cast<VESK_REQUEST *>(ptr);
    vesk_request_free(&req);
}

} // namespace

// A NULL name gives NULL. When any allocation fails, the partial collection is released through
// vesk_collection_free.
VESK_COLLECTION *vesk_collection_new(const char *name)
{
    if (!name)
        return nullptr;
    VESK_COLLECTION *col = nullptr;
    Malloc(col, VESK_COLLECTION, 1);
    if (!col)
        return nullptr;
    col->name = strdup(name);
    col->folders = new_generic_list(LIST_UNLIMITED);
    if (!col->name || !col->folders) {
        k_log(ERR, "vesk_collection_new: allocation failed");
        vesk_collection_free(&col);
        return nullptr;
    }
    return col;
}

// Takes the caller's pointer by address and sets it to NULL, so a second call on the same variable
// does nothing.
void vesk_collection_free(VESK_COLLECTION **collection)
{
    if (!collection || !*collection)
        return;
    VESK_COLLECTION *c = *collection;
    free(c->name);
    free(c->base_url);
    free(c->path);
    if (c->folders)
        list_destroy(&c->folders);
    free(c);
    *collection = nullptr;
}

// Takes void* so it can serve as the destroy function of folder lists; it frees the folder's name
// and both of its lists.
void vesk_folder_free(void *ptr)
{
    VESK_FOLDER *f = static_cast<VESK_FOLDER *>(ptr);
    if (!f)
        return;
    free(f->name);
    if (f->requests)
        list_destroy(&f->requests);
    if (f->subfolders)
        list_destroy(&f->subfolders);
    free(f);
}

// Appends at the end of the top-level list. No duplicate-name check is made here.
VESK_FOLDER *vesk_collection_add_folder(VESK_COLLECTION *collection, const char *name)
{
    if (!collection || !name || !collection->folders)
        return nullptr;
    return _append_folder(collection->folders, name);
}

// Creates the subfolders list if the parent has none.
VESK_FOLDER *vesk_folder_add_subfolder(VESK_FOLDER *parent, const char *name)
{
    if (!parent || !name)
        return nullptr;
    if (!parent->subfolders && !(parent->subfolders = new_generic_list(LIST_UNLIMITED)))
        return nullptr;
    return _append_folder(parent->subfolders, name);
}

int vesk_folder_add_request(VESK_FOLDER *folder, VESK_REQUEST *request)
{
    if (!folder || !request)
        return -1;
    // A requests list that cannot be created returns 0, so the caller still owns the request.
    if (!folder->requests && !(folder->requests = new_generic_list(LIST_UNLIMITED)))
        return 0;
    return list_push(folder->requests, request, _request_destroy) ? 1 : 0;
}

// Copies the new name first, so a failed strdup leaves the old name in place.
int vesk_folder_rename(VESK_FOLDER *folder, const char *name)
{
    if (!folder || !name)
        return -1;
    char *copy = strdup(name);
    if (!copy)
        return -1;
    free(folder->name);
    folder->name = copy;
    return 0;
}

int vesk_folder_delete_request(VESK_FOLDER *folder, int index)
{
    if (!folder)
        return -1;
    LIST_NODE *node = _node_at(folder->requests, index);
    if (!node)
        return -1;
    // The node is unlinked from the list first; the request it held is then freed.
    _request_destroy(remove_list_node_f(folder->requests, node));
    return 0;
}

// Frees the folder together with its whole subtree. Returns -1 when the folder is not found in
// this collection.
int vesk_collection_delete_folder(VESK_COLLECTION *collection, VESK_FOLDER *folder)
{
    LIST *list = vesk_collection_find_folder_list(collection, folder);
    if (!list)
        return -1;
    LIST_NODE *node = list_search(list, folder);
    if (!node)
        return -1;
    vesk_folder_free(remove_list_node_f(list, node));
    return 0;
}

// A negative position counts as 0, and a position at or past the end appends. For an inner
// position the nodes after it are popped off the back, the item is pushed, and the nodes are
// pushed back in their old order: [A,B,C,D] at 1 pops D, C, B, pushes X, then pushes B, C, D,
// giving [A,X,B,C,D].
int _list_insert_at(LIST *list, int position, void *item, void (*destroy)(void *ptr))
{
    if (!list || !item)
        return -1;
    if (position < 0)
        position = 0;
    if (static_cast<size_t>(position) >= list->nb_items)
        return list_push(list, item, destroy) ? 0 : -1;
    if (position == 0)
        return list_unshift(list, item, destroy) ? 0 : -1;
    // Reserving before any node is popped means the push_back calls below cannot throw partway and
    // leave nodes detached from the list.
    std::vector<LIST_NODE *> tail;
    try {
        tail.reserve(list->nb_items - static_cast<size_t>(position));
    } catch (...) {
        return -1;
    }
    while (list->nb_items > static_cast<size_t>(position))
        tail.push_back(list_node_pop(list));
    // Even when the push fails, the tail is pushed back, so the list is restored and the result is
    // -1.
    int ok = list_push(list, item, destroy);
    for (size_t i = tail.size(); i-- > 0;)
        list_node_push(list, tail[i]);
    return ok ? 0 : -1;
}

int vesk_folder_move_request(VESK_FOLDER *source, int index, VESK_FOLDER *target, int position)
{
    if (!source || !target)
        return -1;
    LIST_NODE *node = _node_at(source->requests, index);
    if (!node)
        return -1;
    // Creates the target's requests list if it has none, before anything is moved.
    if (!target->requests && !(target->requests = new_generic_list(LIST_UNLIMITED)))
        return -1;
    return _move_node(source->requests, node, index, target->requests, position, _request_destroy);
}

// Returns 1 when list is the folder's own subfolders list or the subfolders list of any folder
// below it. The move below uses it to refuse putting a folder inside itself.
int _folder_contains_list(const VESK_FOLDER *folder, const LIST *list)
{
    if (!folder || !folder->subfolders || !list)
        return 0;
    if (folder->subfolders == list)
        return 1;
    list_foreach(node, folder->subfolders) if (_folder_contains_list(static_cast<VESK_FOLDER *>(node->ptr), list)) return 1;
    return 0;
}

int vesk_collection_move_folder(VESK_COLLECTION *collection, VESK_FOLDER *folder, LIST *target_list, int position)
{
    if (!collection || !folder || !target_list || _folder_contains_list(folder, target_list))
        return -1;
    LIST *source = vesk_collection_find_folder_list(collection, folder);
    LIST_NODE *node = source ? list_search(source, folder) : nullptr;
    if (!node)
        return -1;
    // The current index is looked up again because _move_node needs it to correct the target slot
    // when the folder moves within the same list.
    return _move_node(source, node, _index_of(source, node), target_list, position, vesk_folder_free);
}

LIST *vesk_collection_find_folder_list(VESK_COLLECTION *collection, VESK_FOLDER *folder)
{
    if (!collection || !folder)
        return nullptr;
    return _find_list_in(collection->folders, folder);
}

// The outputs are reset before anything else, so a miss or a NULL argument leaves NULL and -1 in
// them.
int vesk_collection_find_request(VESK_COLLECTION *collection, VESK_REQUEST *request, VESK_FOLDER **folder, int *index)
{
    if (folder)
        *folder = nullptr;
    if (index)
        *index = -1;
    if (!collection || !request)
        return -1;
    return _find_request_in(collection->folders, request, folder, index) ? 0 : -1;
}

// A top-level folder named "default" in any case shows the collection's name when that name is
// non-empty: collection "Shop" with top folder "Default" gives "Shop". A nested "default" folder
// keeps its own name.
const char *vesk_collection_folder_display_name(VESK_COLLECTION *collection, VESK_FOLDER *folder)
{
    if (!folder)
        return nullptr;
    if (!collection)
        return folder->name;
    if (folder->name && strcasecmp(folder->name, "default") == 0 && collection->name && collection->name[0] &&
        list_search(collection->folders, folder))
        return collection->name;
    return folder->name;
}

// The comparison ignores case. except lets a rename pass: renaming "Users" to "users" with except
// set to that folder finds no clash.
int vesk_folder_list_has_name(LIST *list, const char *name, VESK_FOLDER *except)
{
    if (!list || !name)
        return 0;
    list_foreach(node, list)
    {
        const VESK_FOLDER *f = static_cast<VESK_FOLDER *>(node->ptr);
        if (f != except && f->name && strcasecmp(f->name, name) == 0)
            return 1;
    }
    return 0;
}

// Past VESK_COLLECTION_MAX_DEPTH this returns NULL, and the parent drops that subfolder.
// "requests" is always written; "folders" only when there are subfolders. A request that fails to
// serialize is left out.
cJSON *_folder_to_json(const VESK_FOLDER *folder, int depth)
{
    if (!folder || depth > VESK_COLLECTION_MAX_DEPTH)
        return nullptr;
    cJSON *obj = cJSON_CreateObject();
    if (!obj)
        return nullptr;
    cJSON_AddStringToObject(obj, "name", folder->name ? folder->name : "");
    cJSON *requests = cJSON_AddArrayToObject(obj, "requests");
    list_foreach(node, folder->requests)
    {
        cJSON *r = vesk_request_to_json(static_cast<const VESK_REQUEST *>(node->ptr));
        if (r)
            cJSON_AddItemToArray(requests, r);
    }
    if (folder->subfolders && folder->subfolders->nb_items > 0) {
        cJSON *subs = cJSON_AddArrayToObject(obj, "folders");
        list_foreach(node, folder->subfolders)
        {
            cJSON *s = _folder_to_json(static_cast<const VESK_FOLDER *>(node->ptr), depth + 1);
            if (s)
                cJSON_AddItemToArray(subs, s);
        }
    }
    return obj;
}

VESK_FOLDER *_folder_from_json(const cJSON *object, int depth)
{
    if (!cJSON_IsObject(object) || depth > VESK_COLLECTION_MAX_DEPTH)
        return nullptr;
    const cJSON *name = cJSON_GetObjectItem(object, "name");
    // A missing or non-string name becomes "Unnamed".
    VESK_FOLDER *f = _folder_new(cJSON_IsString(name) && name->valuestring ? name->valuestring : "Unnamed");
    if (!f)
        return nullptr;
    const cJSON *item;
    cJSON_ArrayForEach(item, cJSON_GetObjectItem(object, "requests"))
    {
        VESK_REQUEST *req = vesk_request_from_json(item);
        // A request that parses but cannot be added is freed here, because the folder did not take
        // ownership of it.
        if (req && vesk_folder_add_request(f, req) != 1)
            vesk_request_free(&req);
    }
    const cJSON *subs = cJSON_GetObjectItem(object, "folders");
    // Subfolders of a folder at the deepest depth fail the depth check in the recursive call; the
    // warning is logged once here, for the parent.
    if (depth == VESK_COLLECTION_MAX_DEPTH && cJSON_GetArraySize(subs) > 0)
        k_log(WARNING, "vesk_collection_load: folders below \"%s\" are deeper than %d levels and were skipped",
              f->name, VESK_COLLECTION_MAX_DEPTH + 1);
    cJSON_ArrayForEach(item, subs)
    {
        VESK_FOLDER *sub = _folder_from_json(item, depth + 1);
        // f->subfolders always exists here because _folder_new created it.
        if (sub && !list_push(f->subfolders, sub, vesk_folder_free))
            vesk_folder_free(sub);
    }
    return f;
}

int vesk_collection_save(const VESK_COLLECTION *collection, const char *path)
{
    if (!collection || !path)
        return -1;
    /* The file cannot carry deeper folders; writing without them would lose the user's requests silently. */
    if (_deepest(collection->folders, 0) > VESK_COLLECTION_MAX_DEPTH) {
        k_log(ERR, "vesk_collection_save: folders deeper than %d levels cannot be saved to %s",
              VESK_COLLECTION_MAX_DEPTH + 1, path);
        return -1;
    }
    cJSON *obj = cJSON_CreateObject();
    if (!obj)
        return -1;
    cJSON_AddStringToObject(obj, "name", collection->name ? collection->name : "");
    cJSON_AddStringToObject(obj, "base_url", collection->base_url ? collection->base_url : "");
    cJSON *folders = cJSON_AddArrayToObject(obj, "folders");
    list_foreach(node, collection->folders)
    {
        cJSON *f = _folder_to_json(static_cast<const VESK_FOLDER *>(node->ptr), 0);
        if (f)
            cJSON_AddItemToArray(folders, f);
    }
    int rc = vesk_json_file_write(obj, path, "vesk_collection_save");
    cJSON_Delete(obj);
    return rc;
}

VESK_COLLECTION *vesk_collection_load(const char *path)
{
    cJSON *json = vesk_json_file_read(path, "vesk_collection_load");
    if (!json)
        return nullptr;
    /* Another kind of JSON file would load as an empty collection, and the first folder edit would write that
     * over it. */
    const cJSON *folders = cJSON_GetObjectItem(json, "folders");
    // A file without a "folders" key passes the check and loads as a collection with no folders.
    if (!cJSON_IsObject(json) || (folders && !cJSON_IsArray(folders))) {
        k_log(ERR, "vesk_collection_load: %s is not a collection file", path);
        cJSON_Delete(json);
        return nullptr;
    }
    const cJSON *name = cJSON_GetObjectItem(json, "name");
    VESK_COLLECTION *col =
        vesk_collection_new(cJSON_IsString(name) && name->valuestring ? name->valuestring : "Unnamed");
    if (!col) {
        cJSON_Delete(json);
        return nullptr;
    }
    col->path = strdup(path);
    const cJSON *base = cJSON_GetObjectItem(json, "base_url");
    // An empty base_url stays NULL, matching save, which writes "" for NULL.
    if (cJSON_IsString(base) && base->valuestring && base->valuestring[0])
        col->base_url = strdup(base->valuestring);
    const cJSON *item;
    cJSON_ArrayForEach(item, cJSON_GetObjectItem(json, "folders"))
    {
        VESK_FOLDER *f = _folder_from_json(item, 0);
        if (f && !list_push(col->folders, f, vesk_folder_free))
            vesk_folder_free(f);
    }
    cJSON_Delete(json);
    return col;
}

VESK_COLLECTION *vesk_collection_load_stamped(const char *path, VESK_FILE_STAMP *stamp)
{
    // The stamp is taken before the read, so a write landing between the two makes the next look
    // report a change.
    if (!vesk_file_stamp_take(path, 1, stamp))
        return nullptr;
    return vesk_collection_load(path);
}

VESK_FILE_LOOK vesk_collection_look(const char *path, int content, VESK_FILE_STAMP *stamp, VESK_COLLECTION **fresh)
{
    // *fresh is cleared first, so every return leaves it either NULL or holding a new copy.
    if (fresh)
        *fresh = nullptr;
    if (!fresh || !stamp)
        return VESK_FILE_GONE;
    const VESK_FILE_LOOK look = vesk_file_stamp_look(path, content, stamp);
    if (look != VESK_FILE_CHANGED)
        return look;
    // Loading into a local stamp keeps the caller's stamp untouched when the reread fails.
    VESK_FILE_STAMP taken;
    *fresh = vesk_collection_load_stamped(path, &taken);
    if (!*fresh)
        return VESK_FILE_GONE;
    *stamp = taken;
    return VESK_FILE_CHANGED;
}

// Requests are compared by their JSON text, so any difference in content gives NULL. A failure to
// serialize either request also gives NULL.
VESK_REQUEST *vesk_collection_same_request(VESK_COLLECTION *from, const VESK_REQUEST *request, VESK_COLLECTION *in)
{
    if (!from || !request || !in)
        return nullptr;
    VESK_REQUEST *found = _same_place(from->folders, in->folders, request);
    if (!found)
        return nullptr;
    char *mine = vesk_request_to_json_string(request);
    char *theirs = vesk_request_to_json_string(found);
    const bool same = mine && theirs && strcmp(mine, theirs) == 0;
    free(mine);
    free(theirs);
    return same ? found : nullptr;
}
