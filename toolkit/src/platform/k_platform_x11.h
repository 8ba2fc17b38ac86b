/* The X11 part of the Linux layer: reading a selection's text over a connection of its own, so that a read
 * never depends on another library's event thread having seen the owner's answer yet. Built into the GUI
 * library only; the rest of the toolkit never links X11. */
#ifndef K_PLATFORM_X11_H
#define K_PLATFORM_X11_H

#include <stddef.h>

/* Results of kp_x11_selection_text. */
#define KP_X11_SEL_OK 0
#define KP_X11_SEL_NO_SERVER -1 /* no X server to talk to ($DISPLAY unset or unreachable) */
#define KP_X11_SEL_NO_OWNER -2  /* nobody holds the selection */
#define KP_X11_SEL_REFUSED -3   /* the owner has no text for it */
#define KP_X11_SEL_TIMEOUT -4   /* the owner did not answer within the time given */
#define KP_X11_SEL_TOO_LARGE -5 /* the text is longer than max_bytes */
#define KP_X11_SEL_NO_MEMORY -6

/* Asks the owner of the selection named `selection` ("CLIPBOARD", "PRIMARY") for its text as UTF-8 (Latin-1
 * text from owners that only offer STRING is converted) and waits up to timeout_ms for it, large texts sent in
 * pieces included. On KP_X11_SEL_OK *text is a new NUL-terminated buffer (release with free()) of *len bytes;
 * otherwise *text is NULL. */
int kp_x11_selection_text(const char *selection, size_t max_bytes, int timeout_ms, char **text, size_t *len);

#endif
