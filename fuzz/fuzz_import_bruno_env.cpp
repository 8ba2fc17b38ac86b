/* A Bruno environment export (JSON): its first environment and all of them, each saved as the program's own
 * environment file, which must load into the same file. */
#include <stdint.h>

#include "fuzz_core.h"
#include "vesk_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = fz::input_file(data, size, "environments.json");
    VESK_ENV *env = nullptr;
    if (vesk_import_bruno_env(path.c_str(), &env) == 0 && env) {
        fz::env_round_trip(env);
        vesk_env_free(&env);
    }
    VESK_ENV **all = nullptr;
    int count = 0;
    if (vesk_import_bruno_env_all(path.c_str(), &all, &count) == 0 && all) {
        for (int i = 0; i < count; i++) {
            fz::env_round_trip(all[i]);
            vesk_env_free(&all[i]);
        }
        free(all);
    }
    return 0;
}
