/* The system clipboard for the toolkit: UTF-8 text to and from the X11 CLIPBOARD selection, put there through
 * Allegro's clipboard functions on the calling thread's current display (its window then serves the text) and
 * read back over a connection of the toolkit's own (the owner's answer to this very request, large texts in
 * pieces included), with the GUI's "shut down, start again on next use" switch. Selection 1, the primary selection, is the toolkit's own buffer inside this process: the GUI's
 * text selections are published there and middle-button paste reads it back, but other programs neither see
 * nor fill it. Texts handed out are new buffers the caller releases with free(). */
#ifndef K_CLIPBOARD_H
#define K_CLIPBOARD_H

#include <stddef.h>

/* Selection numbers. */
#define K_CLIPBOARD_CLIPBOARD 0
#define K_CLIPBOARD_PRIMARY 1

/* Largest payload put on or taken from a selection. */
#define K_CLIPBOARD_MAX_BYTES 0x4000000

/* ---- the backend switch ---- */
/* Marks the backend ready; 0, or -1 when Allegro is not started. */
int k_clipboard_init(void);
/* 1 when ready (starting the backend first when it is not), else 0. */
int k_clipboard_available(void);
/* Marks the backend shut down; the next use starts it again. */
void k_clipboard_shutdown(void);

/* ---- text ---- */
/* 0, or -1 for an unknown selection, no current display, or a text Allegro refused. NULL or "" empties the
 * selection. */
int k_clipboard_set(int selection, const char *text);
/* A new copy of the selection's text, "" for an empty one, NULL when there is none or on failure. */
char *k_clipboard_get(int selection);

/* ---- typed data (text types only: "UTF8_STRING", "STRING", "TEXT", "text/plain",
 * "text/plain;charset=utf-8") ---- */
/* 0, or -1 for an unknown selection, a payload above K_CLIPBOARD_MAX_BYTES, data without a type, or a type that
 * is not text. */
int k_clipboard_set_mime(int selection, const char *mime, const void *data, size_t len);
/* The data of the first type in mimes that the selection can give (a new buffer followed by a NUL, release with
 * free()), its length in *out_len and its index in *out_index (-1 none); NULL when none. */
char *k_clipboard_get_mime(int selection, const char *const *mimes, int count, size_t *out_len, int *out_index);

#endif
