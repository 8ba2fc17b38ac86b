/* Reading of import files into request records: the shared whole-file reader and the block reader of ".bru"
 * request files. What they return belongs to the caller. */
#ifndef VESK_IMPORT_BRU_H
#define VESK_IMPORT_BRU_H

#include <stddef.h>

#include "vesk_request.h"

/* Files outside 1 byte to 1 MiB are refused by every importer. */
#define VESK_IMPORT_MAX_FILE 1048576
/* Longest key accepted in a block, by block kind (a longer key line is ignored). */
#define VESK_BRU_KEY_LIMIT_SHORT 63
#define VESK_BRU_KEY_LIMIT_LONG 255

/* The whole file as a new NUL-terminated text (malloc'ed; *size_out, when given, receives its length), or NULL
 * for a file that cannot be read, is empty or is larger than VESK_IMPORT_MAX_FILE. */
char *vesk_import_load_file(const char *path, size_t *size_out);

/* Form body text "k=v&k=v" with key and value percent-encoded outside {{name}} placeholders, so what is sent is
 * what the source meant; appended to *body (a new string when *body is NULL). 0, or -1 without memory. */
int vesk_import_form_append(K_STR **body, const char *key, const char *value);

/* Fills req from the text of a ".bru" file; *meta_name (when given) receives a malloc'ed copy of the meta name
 * or NULL. 0, or -1 for a NULL text or request or no memory. */
int vesk_import_parse_bru(const char *text, VESK_REQUEST *req, char **meta_name);

#endif
