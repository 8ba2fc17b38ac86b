/* The X11 part of the Linux layer: the selections (CLIPBOARD and PRIMARY) of this process. Reading asks the
 * owner over a connection opened for that one read, so that a read waits for the answer to its own request.
 * Owning is done by one selection server per process: its own connection, its own window and its own thread,
 * which answers other programs' requests (large payloads in pieces, several requestors at once) whatever the
 * caller's threads are doing. Built into the GUI library only; the rest of the toolkit never links X11. */
#ifndef K_PLATFORM_X11_H
#define K_PLATFORM_X11_H

#include <stddef.h>

/* Results of the selection functions. */
#define KP_X11_SEL_OK 0
#define KP_X11_SEL_NO_SERVER -1 /* no X server to talk to ($DISPLAY unset or unreachable), or no selection server */
#define KP_X11_SEL_NO_OWNER -2  /* nobody holds the selection (or, for kp_x11_held, not this process) */
#define KP_X11_SEL_REFUSED -3   /* the owner has none of the types asked for */
#define KP_X11_SEL_TIMEOUT -4   /* the owner (or the selection server) did not answer within the time given */
#define KP_X11_SEL_TOO_LARGE -5 /* the data is longer than max_bytes */
#define KP_X11_SEL_NO_MEMORY -6

/* Selection numbers, as the clipboard numbers them. */
#define KP_X11_CLIPBOARD 0
#define KP_X11_PRIMARY 1

/* The text types: a text held by the server answers all of them from one UTF-8 copy (STRING as Latin-1,
 * characters outside it as '?'; TEXT as UTF8_STRING). */
extern const char *const kp_x11_text_types[5];
/* 1 when type is one of kp_x11_text_types (compared exactly), else 0. */
int kp_x11_is_text_type(const char *type);

/* ---- reading from whoever owns the selection ---- */
/* Asks the owner of the selection for its TARGETS and then converts to the first of `types` it offers (or, when
 * it does not say, tries each in order), waiting up to timeout_ms for every answer, payloads sent in pieces
 * included. STRING data is handed back as UTF-8. On KP_X11_SEL_OK *data is a new NUL-terminated buffer
 * (release with free()) of *len bytes and *index the position in types of the type served. */
int kp_x11_selection_read(int selection, const char *const *types, int count, size_t max_bytes, int timeout_ms,
                          char **data, size_t *len, int *index);
/* The selection's text as UTF-8: UTF8_STRING, else STRING. Results as kp_x11_selection_read. */
int kp_x11_selection_text(int selection, size_t max_bytes, int timeout_ms, char **text, size_t *len);

/* ---- the selection server ---- */
/* Starts the server: KP_X11_SEL_OK (also when it runs already) or KP_X11_SEL_NO_SERVER. */
int kp_x11_server_start(void);
/* 1 while the server runs. */
int kp_x11_server_running(void);
/* Takes the selection with one payload (a copy is kept): text answers every text type, other data its own type
 * only; an empty text is an empty clipboard. Replaces what the server held for the selection. Waits up to
 * timeout_ms for the X server. KP_X11_SEL_OK, KP_X11_SEL_NO_SERVER, KP_X11_SEL_TIMEOUT, KP_X11_SEL_REFUSED
 * (the X server gave the selection to someone else) or KP_X11_SEL_NO_MEMORY. */
int kp_x11_server_own(int selection, int is_text, const char *type, const void *data, size_t len, int timeout_ms);
/* What this process holds for the selection, when it still owns it: a copy of the data of the first of `types`
 * it answers, as kp_x11_selection_read hands it out, with no request to anybody. KP_X11_SEL_NO_OWNER when this
 * process does not own the selection, KP_X11_SEL_REFUSED when it holds none of the types. */
int kp_x11_server_held(int selection, const char *const *types, int count, char **data, size_t *len, int *index);
/* Stops the server. A CLIPBOARD this process owns is first offered to a clipboard manager, if one runs, and
 * requests are served while it takes the data, for at most manager_wait_ms. 1 when a manager took it, 0 when
 * there was nothing to hand over or no manager, -1 when the manager did not confirm in time. */
int kp_x11_server_stop(int manager_wait_ms);

#endif
