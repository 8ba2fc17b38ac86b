/* Vesk: the command-line words run the command-line tool; anything else opens the desktop client. */
#include <locale.h>
#include <stdio.h>
#include <string.h>

#include "k_log.h"
#include "vesk_cli.h"
#include "vesk_gui_app.h"
#include "vesk_paths.h"

static bool _is_cli_word(const char *word)
{
    static const char *const words[] = {"run", "export", "import", "git"};
    for (const char *w : words)
        if (strcmp(word, w) == 0)
            return true;
    return false;
}

int main(int argc, char **argv)
{
    set_log_level(NOTICE);
    vesk_paths_init();
    if (argc > 1 && _is_cli_word(argv[1])) {
        setlocale(LC_NUMERIC, "C");
        return vesk_cli_main(argc, argv);
    }
    if (!vesk_gui_display_available()) {
        fprintf(stderr,
                "vesk: no display to open the window on (DISPLAY is not set).\n"
                "Start it from a desktop session, or use a command that needs no window:\n"
                "  %s run|export|import|git [options]\n",
                argc > 0 ? argv[0] : "vesk");
        return 1;
    }
    return vesk_gui_run();
}
