/* Native file and folder choosers (Allegro's, GTK on Linux) behind one call, with a queue of scripted answers so
 * that tests drive every chooser-driven path without a desktop. Main (display) thread only. */
#ifndef K_PLATFORM_CHOOSER_H
#define K_PLATFORM_CHOOSER_H

typedef struct ALLEGRO_DISPLAY ALLEGRO_DISPLAY;

/* Modes, the values of Allegro's ALLEGRO_FILECHOOSER_* flags. */
#define KP_CHOOSER_FILE_MUST_EXIST 1
#define KP_CHOOSER_SAVE 2
#define KP_CHOOSER_FOLDER 4

/* Shows a chooser on the display, starting at `initial` (none when NULL or empty); the picked path as a new text
 * (release with free), or NULL when nothing was picked or the chooser could not be made. While answers are
 * scripted, the oldest queued answer is taken instead and no chooser is shown. */
char *kp_file_chooser_pick(ALLEGRO_DISPLAY *display, const char *initial, const char *title, const char *patterns,
                           int mode);

/* ---- scripted answers (tests) ---- */
/* Turns scripting on: every pick from now on takes the oldest queued answer, and an empty queue answers "nothing
 * picked". */
void kp_file_chooser_script(void);
/* Queues an answer (and turns scripting on); NULL stands for a chooser the user cancels. */
void kp_file_chooser_push(const char *path);
/* Answers still queued. */
int kp_file_chooser_pending(void);
/* Title and mode of the last chooser asked for ("" and -1 before the first). */
const char *kp_file_chooser_last_title(void);
int kp_file_chooser_last_mode(void);
/* Drops the queue and turns scripting off: real choosers again. */
void kp_file_chooser_reset(void);

#endif
