/* Vesk: start-up. */
#include <locale.h>
#include <string.h>

#include "k_log.h"
#include "vesk_cli.h"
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
    /* The window is not part of this build yet: any other invocation gets the command line's own answer to
     * it (the usage, and "Unknown command" for a word it does not know), with exit code 1. */
    setlocale(LC_NUMERIC, "C");
    return vesk_cli_main(argc, argv);
}
