/* The one entry point of the desktop client's module (see vesk_window.cpp) and the start-up settings the program
 * hands it: the program and the module each have their own copy of the core, and nothing else crosses between
 * them. */
#ifndef VESK_WINDOW_H
#define VESK_WINDOW_H

#include <stddef.h>

#define VESK_WINDOW_ENTRY "vesk_window_main"
/* Raised whenever VESK_WINDOW_START changes, so that a module built for another program is refused. */
#define VESK_WINDOW_START_VERSION 1

extern "C" {
/* What main decided before opening the window, filled once by the program and applied by the module to its own
 * copy of the core. Everything it points to is the program's and outlives the call. */
typedef struct VESK_WINDOW_START {
    int version;            /* VESK_WINDOW_START_VERSION of the program's build; always the first member */
    size_t size;            /* sizeof(VESK_WINDOW_START) in the program's build; always the second */
    int argc;               /* the program's arguments */
    char **argv;
    int log_level;          /* the k_log level */
    const char *exe_dir;    /* the folders of vesk_paths, set up (and created) by the program */
    const char *data_dir;
    const char *config_dir;
} VESK_WINDOW_START;

/* Opens the window and runs it until it closes: the window mode's exit code. 1, after saying why, for a NULL start
 * or one of another version or size. */
typedef int VESK_WINDOW_MAIN(const VESK_WINDOW_START *start);
VESK_WINDOW_MAIN vesk_window_main;
}

#endif
