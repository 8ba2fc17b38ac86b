/*
 * Works out the executable, data and config folders once and keeps them in buffers of this unit;
 * the join helpers build paths under them. vesk_paths_init or vesk_paths_adopt must run first, and
 * whichever runs first fixes the folders: later calls of either return 0 and change nothing. Until
 * then every folder is "" and joins give the relative part alone.
 */
#include "vesk_paths.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "k_platform.h"

namespace {

char s_exe_dir[VESK_PATHS_FOLDER_SIZE];
char s_data_dir[VESK_PATHS_FOLDER_SIZE];
char s_config_dir[VESK_PATHS_FOLDER_SIZE];
int s_ready = 0;

/* Longer folders are cut to the unit's buffer. */
void _copy_folder(char *dst, const char *src)
{
    // At most VESK_PATHS_FOLDER_SIZE - 1 bytes are copied, so the terminator always fits; a NULL
    // source gives "".
    const size_t n = src ? strnlen(src, VESK_PATHS_FOLDER_SIZE - 1) : 0;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

void _join(char *buffer, size_t size, const char *base, const char *relative)
{
    if (!buffer || size == 0)
        return;
    // An empty or NULL side drops the slash: base "/d" with relative "" gives "/d", both empty
    // give "". Too long a result is cut by snprintf.
    const bool has_base = base && *base;
    const bool has_rel = relative && *relative;
    if (has_base && has_rel)
        snprintf(buffer, size, "%s/%s", base, relative);
    else
        snprintf(buffer, size, "%s", has_base ? base : (has_rel ? relative : ""));
}

} // namespace

int vesk_paths_init(void)
{
    if (s_ready)
        return 0;
    char buf[KP_PATH_MAX];
    _copy_folder(s_exe_dir, kp_exe_folder(buf, sizeof(buf)) ? buf : "");
    /* Without a per-user folder (no APPDATA, XDG_CONFIG_HOME or HOME) everything lives beside the executable. */
    const bool own_folder = kp_user_data_folder(buf, sizeof(buf)) != 0;
    _copy_folder(s_data_dir, own_folder ? buf : s_exe_dir);
    // The config folder is always the data folder here; only vesk_paths_adopt can set them apart.
    _copy_folder(s_config_dir, s_data_dir);

    // Only the per-user folder is created with its parents; the folder beside the executable is
    // not.
    if (own_folder && s_data_dir[0])
        kp_mkdir_p(s_data_dir, 0700);
    static const char *const subfolders[] = VESK_PATHS_SUBFOLDERS;
    for (const char *sub : subfolders) {
        char path[VESK_PATHS_FOLDER_SIZE + 32];
        _join(path, sizeof(path), s_data_dir, sub);
        // The result is not checked.
        kp_mkdir(path, 0700);
    }
    s_ready = 1;
    return 0;
}

int vesk_paths_adopt(const char *exe_dir, const char *data_dir, const char *config_dir)
{
    if (!exe_dir || !data_dir || !config_dir)
        return -1;
    if (s_ready)
        return 0;
    _copy_folder(s_exe_dir, exe_dir);
    _copy_folder(s_data_dir, data_dir);
    _copy_folder(s_config_dir, config_dir);
    s_ready = 1;
    return 0;
}

const char *vesk_paths_exe_dir(void) { return s_exe_dir; }
const char *vesk_paths_data_dir(void) { return s_data_dir; }
const char *vesk_paths_config_dir(void) { return s_config_dir; }

void vesk_paths_data_join(char *buffer, size_t size, const char *relative)
{
    _join(buffer, size, s_data_dir, relative);
}

void vesk_paths_config_join(char *buffer, size_t size, const char *relative)
{
    _join(buffer, size, s_config_dir, relative);
}

void vesk_paths_exe_join(char *buffer, size_t size, const char *relative)
{
    _join(buffer, size, s_exe_dir, relative);
}

void vesk_paths_temp_join(char *buffer, size_t size, const char *name)
{
    // Looked up on every call: TEMP, then TMP, then the platform's folder. A NULL name gives
    // "base/".
    const char *base = getenv("TEMP");
    if (!base || !*base)
        base = getenv("TMP");
    if (!base || !*base)
        base = kp_temp_folder();
    if (!buffer || size == 0)
        return;
    snprintf(buffer, size, "%s/%s", base, name ? name : "");
}
