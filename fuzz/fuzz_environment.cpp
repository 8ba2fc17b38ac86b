/* An environment file: loaded, used to fill a template and written again; the file written then loads into
 * the same file. */
#include <stdint.h>

#include "fuzz_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = fz::input_file(data, size, "environment.json");
    VESK_ENV *env = vesk_env_load(path.c_str());
    if (env) {
        K_STR *expanded = vesk_env_expand(env, "{{host}}/{{path}}?q={{}}&{{a}}{{{{b}}}}{{unclosed");
        free_kstr_nolog(&expanded);
        fz::env_round_trip(env);
        vesk_env_free(&env);
    }
    return 0;
}
