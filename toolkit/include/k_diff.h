/* Line-by-line comparison of two texts within an edit bound, and its unified-diff printing. A K_DIFF_RESULT
 * belongs to the caller (k_diff_free); the unified text is a new K_STR that the caller releases with free_kstr. */
#ifndef K_DIFF_H
#define K_DIFF_H

#include <stddef.h>

#include "k_list.h"
#include "k_str.h"

/* Line kinds. */
#define K_DIFF_EQUAL 0
#define K_DIFF_DELETED 1
#define K_DIFF_INSERTED 2

/* Edit bound used when the caller passes 0, and the ceiling of any bound (memory grows with its square). */
#define K_DIFF_DEFAULT_EDITS 1000
#define K_DIFF_MAX_EDITS 4000
/* A differing region longer than this on either side is never matched line by line. */
#define K_DIFF_MAX_REGION 0x3FFFFFFF
/* Context that prints every line without hunk headers. */
#define K_DIFF_ALL_LINES ((size_t)-1)

/* One line of a diff: its own copy of the text (without the line feed, never NULL) and its 0-based line
 * numbers in the first and second text, (size_t)-1 where the line is absent. */
typedef struct K_DIFF_LINE {
    char *text;
    size_t index_a;
    size_t index_b;
    int type;
} K_DIFF_LINE;

/* The lines of both texts in order (LIST of K_DIFF_LINE), the count of each kind, and whether the edit bound
 * was exceeded so that the differing region is shown as all deleted and then all inserted. */
typedef struct K_DIFF_RESULT {
    LIST *lines;
    size_t nb_equal;
    size_t nb_deleted;
    size_t nb_inserted;
    int truncated;
} K_DIFF_RESULT;

/* Compares a (first) with b (second); NULL reads as the empty text. max_edits bounds the deleted plus inserted
 * lines that the matching may use: 0 means K_DIFF_DEFAULT_EDITS, above K_DIFF_MAX_EDITS means that ceiling.
 * NULL when memory runs out or the matching fails. */
K_DIFF_RESULT *k_diff_lines(const char *a, const char *b, size_t max_edits);
/* Prints result as unified hunks with `context` unchanged lines around each change, or every line without
 * hunk headers for K_DIFF_ALL_LINES. An empty K_STR when nothing is printed; NULL on failure. */
K_STR *k_diff_to_unified(const K_DIFF_RESULT *result, size_t context);
/* Releases a result and sets the caller's pointer to NULL; NULL does nothing. */
void k_diff_free(K_DIFF_RESULT **result);

#endif
