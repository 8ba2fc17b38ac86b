/* Importers of other clients' exports (Postman collections and environments, Bruno ".bru" files and folders,
 * Bruno environments, Bruno YAML collections) into this program's collections and environments, in memory.
 * Nothing is written here: what an importer returns belongs to the caller, who saves it. */
#ifndef VESK_IMPORT_H
#define VESK_IMPORT_H

#include <stddef.h>
#include <stdint.h>

#include "vesk_collection.h"
#include "vesk_environment.h"
#include "vesk_request.h"

/* Files outside 1 byte to 1 MiB are refused by every importer. */
#define VESK_IMPORT_MAX_FILE 1048576
/* Longest key accepted in a block, by block kind (a longer key line is ignored). */
#define VESK_BRU_KEY_LIMIT_SHORT 63
#define VESK_BRU_KEY_LIMIT_LONG 255

/* The whole file as a new NUL-terminated text (malloc'ed; *size_out, when given, receives its length), or NULL
 * for a file that cannot be read, is empty or is larger than VESK_IMPORT_MAX_FILE. */
char *vesk_import_load_file(const char *path, size_t *size_out);
/* As vesk_import_load_file; *refused_size (when given) receives the size of a file refused for being larger than
 * VESK_IMPORT_MAX_FILE, else 0. */
char *vesk_import_load_file_sized(const char *path, size_t *size_out, int64_t *refused_size);
/* The reason given for a file refused for its size, "too large: <size> bytes, the limit is 1 MiB (1048576
 * bytes)", in a buffer of the calling thread that the next call replaces. */
const char *vesk_import_too_large(int64_t size);
/* Logs at level ERR why the importer who could not take path: "<who>: <path> is too large: ..." for a file refused
 * for its size too_large (a sentence that also becomes the thread's last import error), else "<who>: cannot
 * <verb> <path>". */
void vesk_import_log_unreadable(const char *who, const char *verb, const char *path, int64_t too_large);
/* Logs at level ERR "<who>: no requests found in <path>: <found>", a sentence that also becomes the thread's last
 * import error; found says what the input holds instead. */
void vesk_import_log_no_requests(const char *who, const char *path, const char *found);

/* Form body text "k=v&k=v" with key and value percent-encoded outside {{name}} placeholders, so what is sent is
 * what the source meant; appended to *body (a new string when *body is NULL). 0, or -1 without memory. */
int vesk_import_form_append(K_STR **body, const char *key, const char *value);

/* Deepest nesting of collections read from a YAML file: the files need a handful of levels, and the YAML reader
 * slows down with the square of the nesting, so a small hostile file could otherwise stall an import. */
#define VESK_IMPORT_YAML_MAX_NESTING 64
/* Deepest folder level an import walk fills (the top folder is level 0): the deepest a collection file carries. */
#define VESK_IMPORT_MAX_DEPTH VESK_COLLECTION_MAX_DEPTH

/* Lists a folder for the folder importers: visit(path, name, is_dir, ctx) for every folder (is_dir 1) and regular
 * file (is_dir 0) in it, sorted by name so an import does not depend on the file system's order. Names beginning
 * with "." and symbolic links are left out: a link could lead out of the folder or back into it. The folder is
 * closed before the first visit, so visit may list a subfolder. 0, or -1 when the folder cannot be opened. */
int vesk_import_list_dir(const char *path, void (*visit)(const char *path, const char *name, int is_dir, void *ctx),
                         void *ctx);

/* A new collection named name with one top-level folder "default" holding req, which it takes over (req is freed
 * when the collection cannot be made); NULL without memory. */
VESK_COLLECTION *vesk_import_collection_with_request(const char *name, VESK_REQUEST *req);

/* Fills req from the text of a ".bru" file; *meta_name (when given) receives a malloc'ed copy of the meta name
 * or NULL. 0, or -1 for a NULL text or request or no memory. */
int vesk_import_parse_bru(const char *text, VESK_REQUEST *req, char **meta_name);

/* Every importer below first sets its result to NULL (and a count to 0), then returns 0 with new objects owned by
 * the caller, or -1 after logging why. */

/* Why the last import on this thread failed, as a sentence for the user that names the input ("x.json is too
 * large: ..." or "no requests found in x: ..."); "" when the import succeeded or its log line alone says why
 * (the file cannot be read or does not parse). */
const char *vesk_import_last_error(void);
/* Clears that sentence: every importer does so first. */
void vesk_import_clear_error(void);

/* Postman collection (format version 2) and Postman environment exports. */
int vesk_import_postman(const char *path, VESK_COLLECTION **out);
int vesk_import_postman_env(const char *path, VESK_ENV **out);

/* One ".bru" file (a collection with the folder "default"), a folder tree of them, and Bruno environment JSON
 * (the first environment, or all of them in a new array). */
int vesk_import_bruno(const char *path, VESK_COLLECTION **out);
int vesk_import_bruno_dir(const char *path, VESK_COLLECTION **out);
/* A folder picked for import, read the same way by every caller: one collection (vesk_import_bruno_dir) when it
 * holds Bruno's "bruno.json" or a file ending in ".bru", else one per subfolder that yields requests; when none
 * does, the folder as one collection, whose failure says what the folder holds. *out receives a new array of
 * *count collections, each and the array freed by the caller. */
int vesk_import_bruno_folder(const char *path, VESK_COLLECTION ***out, int *count);
int vesk_import_bruno_env(const char *path, VESK_ENV **out);
int vesk_import_bruno_env_all(const char *path, VESK_ENV ***out, int *count);

/* Bruno YAML layout: one request file, one environment file, a whole collection folder. */
int vesk_import_bruno_yaml(const char *path, VESK_COLLECTION **out);
int vesk_import_bruno_yaml_env(const char *path, VESK_ENV **out);
int vesk_import_bruno_yaml_dir(const char *path, VESK_COLLECTION **out);

#endif
