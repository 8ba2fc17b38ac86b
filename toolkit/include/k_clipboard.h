/* The system clipboard for the toolkit, over the two X11 selections: selection 0 is CLIPBOARD and selection 1 is
 * PRIMARY, the real X primary selection shared with every other program (the GUI publishes the text a user
 * selects with the mouse or Shift+keys there, and the middle button pastes from whoever owns it).
 *
 * What is set here is copied and served by this process's own selection server (its own X connection and
 * thread), so other programs get it even while the caller's thread is busy, whatever its size up to
 * K_CLIPBOARD_MAX_BYTES. Each set replaces what the selection held: a text answers the five text types
 * ("UTF8_STRING", "STRING" as Latin-1, "TEXT", "text/plain", "text/plain;charset=utf-8"); any other type set
 * with k_clipboard_set_mime is served byte for byte under its own name ("image/png" and "image/bmp" included,
 * with no conversion). When another program takes a selection, our copy is dropped. Reads ask the owner, or
 * answer from our copy while we own the selection. At shutdown a clipboard we own is handed to a clipboard
 * manager when one runs.
 *
 * Any thread may call these functions. Without an X server they fail (-1, NULL, available 0). Buffers handed
 * out are new, NUL-terminated, and released by the caller with free(). */
#ifndef K_CLIPBOARD_H
#define K_CLIPBOARD_H

#include <stddef.h>

/* Selection numbers. */
#define K_CLIPBOARD_CLIPBOARD 0
#define K_CLIPBOARD_PRIMARY 1

/* Largest payload put on or taken from a selection. */
#define K_CLIPBOARD_MAX_BYTES 0x4000000

/* ---- the backend switch ---- */
/* Starts the selection server; 0, or -1 when there is no X server. */
int k_clipboard_init(void);
/* 1 when ready (starting the backend first when it is not), else 0. */
int k_clipboard_available(void);
/* Hands a CLIPBOARD we own to a running clipboard manager (waiting up to 2 s for it), then stops the server and
 * forgets what it held; the next use starts it again. */
void k_clipboard_shutdown(void);

/* ---- text ---- */
/* 0, or -1 for an unknown selection, no X server, or a selection the X server did not give us. NULL or ""
 * empties the selection (other programs read an empty text; k_clipboard_get here gives NULL). */
int k_clipboard_set(int selection, const char *text);
/* A new copy of the selection's text (UTF-8), "" for another program's empty one, NULL when there is none or on
 * failure. */
char *k_clipboard_get(int selection);

/* ---- typed data ---- */
/* Empties the selection and puts len bytes of type mime there (a text type makes it a text). 0, or -1 for an
 * unknown selection, a payload above K_CLIPBOARD_MAX_BYTES, data without a type, or a failure to take the
 * selection. NULL data or len 0 empties the selection. */
int k_clipboard_set_mime(int selection, const char *mime, const void *data, size_t len);
/* The data of the first type in mimes that the selection's owner gives (a new buffer followed by a NUL, release
 * with free()), its length in *out_len and its index in *out_index (-1 none); NULL when none. A text type
 * gives the text as UTF-8, whichever text type the owner has. */
char *k_clipboard_get_mime(int selection, const char *const *mimes, int count, size_t *out_len, int *out_index);

#endif
