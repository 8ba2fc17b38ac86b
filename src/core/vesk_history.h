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
/* Longest history line, in bytes without its line end: an entry whose line would be longer is written without its
 * request snapshot, and a longer line found in the file is no entry (kept, never read as one). */
#define VESK_HISTORY_MAX_LINE (8 * 1048576)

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
 * An entry line is a JSON object of at most VESK_HISTORY_MAX_LINE bytes. Any other non-blank line (a cut-off or
 * damaged line, another JSON value, an over-long line) is no entry: it is never listed, never counted as one,
 * and a rewrite keeps it as it stands, so nothing the program cannot read is lost by writing the file.
 * Append, rewrite and truncate hold one process-wide lock, so lines appended by a request worker are never
 * lost to a rewrite or cut running on another thread. The file is created with mode 0600. */
/* Adds the entry's line at the end (creating the file's folder when needed), on a line of its own even when the
 * file ends in a cut-off line. 0 or -1. */
int vesk_history_append(const char *path, const VESK_HISTORY_ENTRY *entry);
/* Replaces the entry lines of the file with one line per entry of list (NULL: none), after the lines that are no
 * entries, kept in their order. 0, or -1 with the file untouched (also when it cannot be read whole). */
int vesk_history_rewrite(const char *path, const LIST *list);
/* The entries of the last max_entries entry lines, oldest first; NULL when path is NULL, max_entries < 1, the
 * file is missing or no memory. *left_out (when given) receives the number of non-blank lines not loaded: lines
 * that are no entries and older entries. Over-long lines are reported in one log line. */
LIST *vesk_history_load_counted(const char *path, int max_entries, int *left_out);
/* vesk_history_load_counted without the count. */
LIST *vesk_history_load(const char *path, int max_entries);
/* Keeps only the last max_entries entry lines and every line after the first of them: 0 when the file was cut,
 * 1 when there was nothing to do (missing file, or no more entries than max_entries; the file is untouched),
 * -1 on failure (file untouched). */
int vesk_history_truncate(const char *path, int max_entries);

#endif
