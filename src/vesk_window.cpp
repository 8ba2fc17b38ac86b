/* The desktop client's module: the vesk program opens it from beside itself when it opens the window, so that
 * the command line never maps the display libraries. It holds its own copy of the core, whose state the program's
 * copy does not share: the program's start-up settings are applied to it here. */
#include <stdio.h>

#include "k_log.h"
#include "vesk_gui_app.h"
#include "vesk_paths.h"
#include "vesk_window.h"

extern "C" __attribute__((visibility("default"))) int vesk_window_main(const VESK_WINDOW_START *start)
{
    /* A module left from another build would read the settings with another layout. */
    if (!start || start->version != VESK_WINDOW_START_VERSION || start->size != sizeof(VESK_WINDOW_START)) {
        if (start)
            fprintf(stderr,
                    "vesk: the window module does not match this program: the program hands it start-up settings of "
                    "version %d (%zu bytes), the module takes version %d (%zu bytes). Build the two together.\n",
                    start->version, start->size, VESK_WINDOW_START_VERSION, sizeof(VESK_WINDOW_START));
        else
            fputs("vesk: the window module was opened without start-up settings.\n", stderr);
        return 1;
    }
    set_log_level(start->log_level);
    if (vesk_paths_adopt(start->exe_dir, start->data_dir, start->config_dir) != 0) {
        fputs("vesk: the window module was handed no folders to work in.\n", stderr);
        return 1;
    }
    return vesk_gui_run();
}
