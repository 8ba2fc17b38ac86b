/* Native file choices: Allegro's file chooser on the program's display, with a queue of answers in front of it
 * so that tests choose a path (or cancel) without a dialog on screen. Built into the GUI library only. The dialog
 * add-on (and the GTK stack under it) is opened at the first chooser shown, not when the program starts. */
#ifndef K_PLATFORM_DIALOG_H
#define K_PLATFORM_DIALOG_H

#include <stddef.h>

typedef struct ALLEGRO_DISPLAY ALLEGRO_DISPLAY;

/* Modes of kp_choose_path. */
#define KP_CHOOSE_OPEN 0   /* an existing file */
#define KP_CHOOSE_SAVE 1   /* a file to write */
#define KP_CHOOSE_FOLDER 2 /* an existing folder */

/* Asks for one path: start (a folder or file, NULL for none), a title, patterns such as "*.vesk;*.txt" (NULL for
 * all files). When an answer is queued it is taken instead of showing the chooser. 1 with the path in out, or 0
 * when the choice was cancelled, no chooser could be made or the path does not fit in size bytes. */
int kp_choose_path(ALLEGRO_DISPLAY *display, const char *start, const char *title, const char *patterns, int mode,
                   char *out, size_t size);
/* Called with a sentence for the user when a chooser could not be shown at all (the dialog add-on missing or not
 * starting), besides the error logged; NULL for none. */
void kp_choose_path_on_error(void (*report)(const char *message));

/* ---- for tests ---- */
/* The library the first chooser opens (NULL: the dialog add-on's); no effect once it is open. */
void kp_choose_path_library(const char *soname);
/* Answer queue. */
/* Queues the next answer: a copy of the path, or NULL for a cancelled chooser. */
void kp_choose_path_queue(const char *path);
/* Drops every queued answer. */
void kp_choose_path_queue_clear(void);
/* Answers still queued. */
int kp_choose_path_queued(void);
/* The title and mode of the last choice asked for ("" and -1 before any). */
const char *kp_choose_path_last_title(void);
int kp_choose_path_last_mode(void);

#endif
