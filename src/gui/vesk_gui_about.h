/* The "About Vesk" tool window: name, version, build channel, a short notice, the libraries the program is built
 * with, and a button that opens the licence texts installed beside the executable. */
#ifndef VESK_GUI_ABOUT_H
#define VESK_GUI_ABOUT_H

#include <stddef.h>

#include "k_gui.h"
#include "vesk_gui_tools.h"

/* The licence texts of the libraries and fonts shipped with the program, beside the executable. */
#define VESK_GUI_LICENSES_FILE "THIRD_PARTY_LICENSES"

/* Builds the closed window on the first call; later calls do nothing. */
void vesk_gui_about_build(K_GUI_CTX *ctx);
/* Opens or closes the window (raised and focused when it opens). */
void vesk_gui_about_toggle(K_GUI_CTX *ctx);
/* 1 when the window was open and is now closed, else 0. */
int vesk_gui_about_close(K_GUI_CTX *ctx);
int vesk_gui_about_is_window(int window_id);

/* The library lines: "Allegro x.y.z - ..." of the Allegro found at run time, and "<OpenSSL name and version> -
 * ..." of the OpenSSL the program runs with. */
void vesk_gui_about_allegro_line(char *out, size_t size);
void vesk_gui_about_openssl_line(char *out, size_t size);

/* ---- for tests ---- */
int vesk_gui_about_window(void);
/* Replaces how the licence file is opened (NULL: the desktop's default program); the one it replaced. */
typedef int (*VESK_GUI_OPENER)(const char *path);
VESK_GUI_OPENER vesk_gui_about_set_opener(VESK_GUI_OPENER opener);
void vesk_gui_about_forget(void);

/* Its row in the registry of tool windows. */
extern const VESK_GUI_TOOL vesk_gui_about_tool;

#endif
