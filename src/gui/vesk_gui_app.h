/* The desktop program's run: Allegro and the display, the GUI context and the application state, the 60 Hz
 * event loop with the keys that work everywhere (Ctrl+S, Escape) and the quit dialog, and the shut-down. */
#ifndef VESK_GUI_APP_H
#define VESK_GUI_APP_H

#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>

#include "k_gui.h"
#include "vesk_app.h"

#define VESK_BUILD_CHANNEL "dev"
/* Set at build time when a build has an identifier; empty here. */
#define VESK_BUILD_ID ""
#define VESK_GUI_FRAME_RATE 60.0
#define VESK_GUI_FONT_PX 14
#define VESK_GUI_TITLE_MAX 256
#define VESK_GUI_ICON_PATH "assets/vesk-icon.png"
#define VESK_GUI_FONT_PATH "assets/fonts/inter.ttf"
/* The quit dialog's size. */
#define VESK_GUI_QUIT_W 300.0f
#define VESK_GUI_QUIT_H 130.0f

/* Everything one run holds; a member is NULL until made. */
typedef struct VESK_GUI_SESSION {
    ALLEGRO_DISPLAY *display;
    ALLEGRO_BITMAP *icon;
    ALLEGRO_FONT *font;
    K_GUI_CTX *ctx;
    VESK_APP *app;
    ALLEGRO_EVENT_QUEUE *queue;
    ALLEGRO_TIMER *timer;
    /* the quit dialog exists (from the first frame on) */
    int quit_built;
    /* a timer tick arrived that no tick pass has handled yet */
    int tick_arrived;
    /* an event other than the timer's and pointer motion came since the last drawn frame (motion asks the GUI
     * for a frame itself, and only when what lies under the pointer changes its look) */
    int input_seen;
    /* another thread's work the window follows was running at the last tick */
    int in_flight;
    /* frames drawn and flipped so far */
    long frames_drawn;
} VESK_GUI_SESSION;

/* Starts Allegro, opens the display and makes the context and the state; 0, or 1 after logging the failure and
 * releasing what was made. */
int vesk_gui_start(VESK_GUI_SESSION *s);
/* One event of the loop: the close box, Ctrl+S, Escape and resizes, then the GUI; a timer tick marks that a
 * tick arrived. */
void vesk_gui_handle_event(VESK_GUI_SESSION *s, const ALLEGRO_EVENT *event);
/* One frame: the windows refresh from the state, the quit dialog is built on the first frame, and everything is
 * drawn onto the display's back buffer (or the current target without a display) and flipped. */
void vesk_gui_frame(VESK_GUI_SESSION *s);
/* Only the drawing half of a frame: the windows as they stand, with no build pass (which moves work on). */
void vesk_gui_draw(VESK_GUI_SESSION *s);
/* One tick of the loop: the windows refresh from the state (a large body goes on being copied into the viewer
 * here, drawn or not), then the frame is drawn only when it would show something the last one did not (a key,
 * button or display event came, the GUI needs a frame, work on another thread is running or has just ended);
 * 1 when it was drawn. */
int vesk_gui_tick(VESK_GUI_SESSION *s);
/* One turn of the loop: waits for an event, handles it and makes a due frame once the queue is empty; 1 when a
 * frame was drawn. */
int vesk_gui_loop_step(VESK_GUI_SESSION *s);
/* The loop: turns until the running flag clears. */
void vesk_gui_loop(VESK_GUI_SESSION *s);
/* Stops the tools' threads, frees the state (which writes vesk.conf), the context and Allegro's objects. */
void vesk_gui_shutdown(VESK_GUI_SESSION *s);
/* start, loop, shut-down: the window mode's exit code. */
int vesk_gui_run(void);

/* ---- the quit dialog (-1 before the first frame) ---- */
int vesk_gui_quit_window(void);
/* Centres the dialog on the display, opens and raises it and clears the focus; nothing before it is built. */
void vesk_gui_show_quit_dialog(K_GUI_CTX *ctx);
/* The GUI context is gone: the dialog is built again on the next first frame. */
void vesk_gui_quit_forget(void);

#endif
