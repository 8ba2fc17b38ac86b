/* The desktop client's module: the vesk program opens it from beside itself when it opens the window, so that
 * the command line never maps the display libraries. It holds its own copy of the core, whose state the program's
 * copy does not share: the log level and the folders are set up here again. */
#include "k_log.h"
#include "vesk_gui_app.h"
#include "vesk_paths.h"
#include "vesk_window.h"

extern "C" __attribute__((visibility("default"))) int vesk_window_main(void)
{
    set_log_level(NOTICE);
    vesk_paths_init();
    return vesk_gui_run();
}
