/* The one entry point of the desktop client's module (see vesk_window.cpp). */
#ifndef VESK_WINDOW_H
#define VESK_WINDOW_H

#define VESK_WINDOW_ENTRY "vesk_window_main"

extern "C" {
/* Opens the window and runs it until it closes: the window mode's exit code. */
typedef int VESK_WINDOW_MAIN(void);
VESK_WINDOW_MAIN vesk_window_main;
}

#endif
