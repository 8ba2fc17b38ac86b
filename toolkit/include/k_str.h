/* K_STR, the toolkit's growable byte string (always NUL-terminated after its used bytes); whoever holds the
 * pointer owns the record and its buffer and releases both with free_kstr. */
#ifndef K_STR_H
#define K_STR_H

#include <stdio.h>

#include "k_log.h"

typedef struct K_STR {
    /* the buffer; NULL only when length is 0 */
    char *data;
    /* usable size of the buffer in bytes */
    size_t length;
    /* bytes in use; data[written] is 0 */
    size_t written;
} K_STR;

/* Spare room write_and_fit leaves after the text when it grows a buffer. */
#define K_STR_FIT_EXTRA 8
/* Spare room the pretty-printers and the diff give write_and_fit_ex. */
#define K_STR_PRINTER_EXTRA 256

/* ---- create and release ---- */
K_STR *new_kstr(size_t size);
int char_to_kstr_ex(const char *from, size_t nboct, K_STR **to);
K_STR *char_to_kstr(const char *src);
/* Takes ownership of a heap NUL-terminated text. */
K_STR *char_to_kstr_nocopy(char *src);
K_STR *kstrdup(const K_STR *str);
int _free_kstr(K_STR **ptr);
int free_kstr_nolog(K_STR **ptr);
/* Destroy functions for LIST items that are K_STR. */
void free_kstr_ptr(void *ptr);
void free_kstr_ptr_nolog(void *ptr);
/* Zeroes the content, keeping the buffer. */
int empty_kstr(K_STR *str);
/* Sets length to exactly size (0 releases the buffer). */
int resize_kstr(K_STR *str, size_t size);

/* ---- append and format ---- */
/* Appends size bytes (which may lie in the string itself); a NULL *dest is created. With resize_flag 0 the string never grows. When growth
 * fails the whole string is released and *dest becomes NULL. Returns *dest or NULL. */
K_STR *kstrcat_ex(K_STR **dest, const void *src, size_t size, int resize_flag);
K_STR *kstrcat_bytes_ex(K_STR **dest, const void *data, size_t size);
/* The two formatting functions need arguments that do not point into the string they write. */
/* Replaces the content with the formatted text. */
K_STR *kstrprintf_ex(K_STR **kstr_var, const char *format, ...) K_PRINTF_FORMAT(2, 3);
/* Appends the formatted text. */
K_STR *kstrprintf_cat_ex(K_STR **kstr_var, const char *format, ...) K_PRINTF_FORMAT(2, 3);
/* Appends to a raw (buffer, usable size, used bytes) triple, growing it to the need plus extra. */
int write_and_fit_ex(char **dest, size_t *size, size_t *written, const char *src, size_t src_size, size_t extra);
int write_and_fit(char **dest, size_t *size, size_t *written, const char *src);

/* ---- files ---- */
/* The whole file in a new string, or NULL. */
K_STR *file_to_kstr(const char *filename);
/* Writes the used bytes to an open stream (not flushed, not closed); lock has no effect. */
int kstr_to_fd(const K_STR *str, FILE *out, int lock);
/* Replaces the named file's content with the used bytes; the old content survives a failure. */
int kstr_to_file(const K_STR *str, const char *filename);

#endif
