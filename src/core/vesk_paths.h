/* The program's folders: the executable's folder, the data folder (which is also the configuration folder) and
 * the temporary folder, and joins of relative paths onto them. The folder texts belong to this unit; joins write
 * into the caller's buffer. */
#ifndef VESK_PATHS_H
#define VESK_PATHS_H

#include <stddef.h>

/* Room for one folder text, terminator included; longer folders are cut. */
#define VESK_PATHS_FOLDER_SIZE 2048

/* Subfolders created inside the data folder at start, in creation order. */
#define VESK_PATHS_SUBFOLDERS {"collections", "environments", "examples", "mock-routes", "scripts", "user-agents", "history"}

/* ---- set-up ---- */
/* Sets the three folders once and creates the data folder (mode 0700, with missing parents) and its subfolders;
 * failures to create are ignored here and show when a file inside cannot be opened. Later calls return 0 at once.
 * Always 0. */
int vesk_paths_init(void);
/* Sets the three folders to those another copy of this unit set up (the program's copy, for the window module,
 * which has a copy of its own), creating nothing: that copy's vesk_paths_init has. As vesk_paths_init, it acts
 * once and later calls of either return 0 at once. 0, or -1 for a NULL folder. */
int vesk_paths_adopt(const char *exe_dir, const char *data_dir, const char *config_dir);

/* ---- folders ("" before vesk_paths_init) ---- */
const char *vesk_paths_exe_dir(void);
const char *vesk_paths_data_dir(void);
const char *vesk_paths_config_dir(void);

/* ---- joins: "<folder>/<relative>", cut to size - 1 bytes and always terminated ----
 * An empty folder gives the relative part alone, an empty relative part the folder alone. */
void vesk_paths_data_join(char *buffer, size_t size, const char *relative);
void vesk_paths_config_join(char *buffer, size_t size, const char *relative);
void vesk_paths_exe_join(char *buffer, size_t size, const char *relative);
/* Joins onto $TEMP, else $TMP, else the system's temporary folder, looked up at every call. Files made there
 * must be created exclusively (kp_make_temp_file) or replaced atomically (kp_write_file_atomic): the folder is
 * shared with other users. */
void vesk_paths_temp_join(char *buffer, size_t size, const char *name);

#endif
