/* A user-agent preset file in the data folder, read when the program scans its lists. */
#include <stdint.h>

#include "fuzz_support.h"
#include "vesk_app.h"
#include "vesk_paths.h"

namespace {
std::string g_file;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    unsetenv("APPDATA");
    setenv("XDG_CONFIG_HOME", fz::scratch().c_str(), 1);
    vesk_paths_init();
    g_file = std::string(vesk_paths_data_dir()) + "/user-agents/fuzz.json";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!fz::write_file(g_file, data, size))
        abort();
    /* Only the lists are touched by the scan; the rest of the record stays zero. */
    VESK_APP *app = (VESK_APP *)calloc(1, sizeof(VESK_APP));
    vesk_app_rescan_lists(app);
    for (int i = 0; i < app->ua_count; i++) {
        free(app->ua_names[i]);
        free(app->ua_strings[i]);
        free(app->ua_paths[i]);
    }
    free(app);
    return 0;
}
