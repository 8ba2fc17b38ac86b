/* The history of sent requests: the entry record VESK_HISTORY_ENTRY and the history file of one JSON object per
 * line, with append, load of the last lines, rewrite from a list and cut to the last lines. Entries and lists
 * handed out belong to the caller (entries freed with vesk_history_entry_free, lists with list_destroy). */
#ifndef VESK_HISTORY_H
#define VESK_HISTORY_H

#include <stdint.h>

#include "k_list.h"
#include "vesk_request.h"

/* The history file, relative to the data folder. */
#define VESK_HISTORY_FILE "history/vesk.ndjson"
/* Room for lines a read starts with; it doubles when full. */
#define VESK_HISTORY_INITIAL_LINES 128

/* One sent request. Every pointer is owned by the entry and may be NULL. */
typedef struct VESK_HISTORY_ENTRY {
    char *timestamp; /* local time the exchange ended, "%Y-%m-%dT%H:%M:%S" */
    char *method;
    char *url; /* as the request held it, before {{name}} expansion */
    int status_code;
    double elapsed_ms;
    char *collection_name;
    char *request_name;
    VESK_REQUEST *request_snapshot;
    char *result_id; /* the stored result, or NULL */
    /* In memory only, never written to the file: handed out by the application state when the entry enters its
     * history (see vesk_app_history_push), unique for the run; 0 for an entry outside that history. */
    uint64_t id;
} VESK_HISTORY_ENTRY;

/* ---- entries ---- */
/* Frees every field and the record; NULL does nothing. Also the destroy function of a history list. */
void vesk_history_entry_free(void *entry);
/* Deep copy (the snapshot through its JSON text) with id 0; NULL for NULL or no memory. */
VESK_HISTORY_ENTRY *vesk_history_entry_copy(const VESK_HISTORY_ENTRY *entry);

/* ---- the file ----
 * Append, rewrite and truncate hold one process-wide lock, so lines appended by a request worker are never
 * lost to a rewrite or cut running on another thread. The file is created with mode 0600. */
/* Adds the entry's line at the end (creating the file's folder when needed). 0 or -1. */
int vesk_history_append(const char *path, const VESK_HISTORY_ENTRY *entry);
/* Replaces the file with one line per entry of list (NULL: an empty file). 0 or -1 (old file kept). */
int vesk_history_rewrite(const char *path, const LIST *list);
/* The entries of the last max_entries non-blank lines, oldest first (lines that do not parse are skipped but
 * count); NULL when path is NULL, max_entries < 1, the file is missing or no memory. */
LIST *vesk_history_load(const char *path, int max_entries);
/* Keeps only the last max_entries non-blank lines: 0 when the file was cut, 1 when there was nothing to do
 * (missing file, or no more lines than max_entries; the file is untouched), -1 on failure (file untouched). */
int vesk_history_truncate(const char *path, int max_entries);

#endif
