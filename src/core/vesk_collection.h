/* Collections: a named tree of folders holding saved requests, every operation on the tree, and the collection
 * file. The collection owns its whole tree; folder and request pointers handed out are borrowed and stay valid
 * until that folder or request is deleted or the collection is freed. */
#ifndef VESK_COLLECTION_H
#define VESK_COLLECTION_H

#include <cjson/cJSON.h>

#include "k_list.h"
#include "vesk_file_stamp.h"
#include "vesk_request.h"

/* Deepest folder depth the collection file carries (top-level folders have depth 0): 33 levels. */
#define VESK_COLLECTION_MAX_DEPTH 32

typedef struct VESK_FOLDER {
    char *name;
    /* VESK_REQUEST items */
    LIST *requests;
    /* VESK_FOLDER items */
    LIST *subfolders;
} VESK_FOLDER;

typedef struct VESK_COLLECTION {
    char *name;
    /* NULL when the collection has none */
    char *base_url;
    /* the file it was loaded from, or NULL; never written into the file */
    char *path;
    /* VESK_FOLDER items, in file order */
    LIST *folders;
} VESK_COLLECTION;

VESK_COLLECTION *vesk_collection_new(const char *name);
void vesk_collection_free(VESK_COLLECTION **collection);
void vesk_folder_free(void *folder);

VESK_FOLDER *vesk_collection_add_folder(VESK_COLLECTION *collection, const char *name);
VESK_FOLDER *vesk_folder_add_subfolder(VESK_FOLDER *parent, const char *name);
/* 1 appended (the folder owns the request), 0 the list refused it (the caller keeps it), -1 NULL argument. */
int vesk_folder_add_request(VESK_FOLDER *folder, VESK_REQUEST *request);

int vesk_folder_rename(VESK_FOLDER *folder, const char *name);
int vesk_folder_delete_request(VESK_FOLDER *folder, int index);
int vesk_collection_delete_folder(VESK_COLLECTION *collection, VESK_FOLDER *folder);
/* Moves a request to position (negative or past the end: the end) of target. When the insertion fails the
 * request goes back where it was and the result is -1. */
int vesk_folder_move_request(VESK_FOLDER *source, int index, VESK_FOLDER *target, int position);
/* Moves a folder into target_list at position; -1 (nothing moved) into its own subtree. A failed insertion
 * puts the folder back where it was. */
int vesk_collection_move_folder(VESK_COLLECTION *collection, VESK_FOLDER *folder, LIST *target_list, int position);

LIST *vesk_collection_find_folder_list(VESK_COLLECTION *collection, VESK_FOLDER *folder);
int vesk_collection_find_request(VESK_COLLECTION *collection, VESK_REQUEST *request, VESK_FOLDER **folder, int *index);
const char *vesk_collection_folder_display_name(VESK_COLLECTION *collection, VESK_FOLDER *folder);
int vesk_folder_list_has_name(LIST *list, const char *name, VESK_FOLDER *except);

/* Writes the file atomically with mode 0600. -1 (the old file untouched) for a NULL argument, a failed write,
 * or a tree with folders deeper than the file carries, which would otherwise be lost. */
int vesk_collection_save(const VESK_COLLECTION *collection, const char *path);
VESK_COLLECTION *vesk_collection_load(const char *path);

/* ---- copies that follow their file ---- */
/* vesk_collection_load with the stamp of the file (its bytes hashed) taken before the read, so that a change made
 * in between is seen by the next look instead of being taken for what was read. NULL when the file cannot be
 * stamped or loaded. */
VESK_COLLECTION *vesk_collection_load_stamped(const char *path, VESK_FILE_STAMP *stamp);
/* Looks whether the file still holds what `stamp` describes (vesk_file_stamp_look); when it was written
 * elsewhere, reads it again into *fresh (the caller's) and takes `stamp` anew. VESK_FILE_CHANGED only with a copy
 * in *fresh: a changed file that no longer loads is VESK_FILE_GONE, `stamp` left as it was. */
VESK_FILE_LOOK vesk_collection_look(const char *path, int content, VESK_FILE_STAMP *stamp, VESK_COLLECTION **fresh);
/* The request of `in` that stands where `request` stands in `from` (below folders of the same names at the same
 * places, at the same index) and holds exactly what it holds; NULL when there is none. */
VESK_REQUEST *vesk_collection_same_request(VESK_COLLECTION *from, const VESK_REQUEST *request, VESK_COLLECTION *in);

/* ---- helpers of the operations above, offered for their tests ---- */
int _folder_contains_list(const VESK_FOLDER *folder, const LIST *list);
int _list_insert_at(LIST *list, int position, void *item, void (*destroy)(void *ptr));
cJSON *_folder_to_json(const VESK_FOLDER *folder, int depth);
VESK_FOLDER *_folder_from_json(const cJSON *object, int depth);

#endif
