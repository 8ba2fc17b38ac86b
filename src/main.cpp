/* Vesk: the command-line words run the command-line tool; anything else opens the desktop client, which lives in
 * a module beside the executable and is opened only then, so that the command line maps no display library. */
#include <dlfcn.h>
#include <limits.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "k_log.h"
#include "vesk_cli.h"
#include "vesk_paths.h"
#include "vesk_window.h"

static bool _is_cli_word(const char *word)
{
    static const char *const words[] = {"run", "export", "import", "git"};
    for (const char *w : words)
        if (strcmp(word, w) == 0)
            return true;
    return false;
}

/* What still works when the window cannot open. */
static void _suggest_cli(const char *prog)
{
    fprintf(stderr, "Start it from a desktop session, or use a command that needs no window:\n"
                    "  %s run|export|import|git [options]\n",
            prog);
}

/* Opens the window module found beside the executable and runs the window with the start-up settings decided
 * here; 1 after saying why it cannot. */
static int _run_window(int argc, char **argv)
{
    const char *prog = argc > 0 ? argv[0] : "vesk";
    const char *display = getenv("DISPLAY");
    if (!display || !*display) {
        fputs("vesk: no display to open the window on (DISPLAY is not set).\n", stderr);
        _suggest_cli(prog);
        return 1;
    }
    char path[PATH_MAX];
    vesk_paths_exe_join(path, sizeof(path), VESK_WINDOW_MODULE);
    /* only ever the file beside the executable: a bare name would be searched for along the library path */
    void *module = vesk_paths_exe_dir()[0] ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : NULL;
    VESK_WINDOW_MAIN *entry = module ? (VESK_WINDOW_MAIN *)dlsym(module, VESK_WINDOW_ENTRY) : NULL;
    if (!entry) {
        const char *reason = dlerror();
        fprintf(stderr, "vesk: the window cannot open: its module %s could not be loaded (%s).\n", path,
                reason ? reason : "the folder of the executable is unknown");
        _suggest_cli(prog);
        return 1;
    }
    const VESK_WINDOW_START start = {
        .version = VESK_WINDOW_START_VERSION,
        .size = sizeof(VESK_WINDOW_START),
        .argc = argc,
        .argv = argv,
        .log_level = get_log_level(),
        .exe_dir = vesk_paths_exe_dir(),
        .data_dir = vesk_paths_data_dir(),
        .config_dir = vesk_paths_config_dir(),
    };
    return entry(&start);
}

int main(int argc, char **argv)
{
    set_log_level(NOTICE);
    vesk_paths_init();
    if (argc > 1 && _is_cli_word(argv[1])) {
        setlocale(LC_NUMERIC, "C");
        return vesk_cli_main(argc, argv);
    }
    return _run_window(argc, argv);
}
