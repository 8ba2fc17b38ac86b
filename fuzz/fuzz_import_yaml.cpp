/* A Bruno YAML request file and a YAML environment file, each imported and saved as the program's own file, which
 * must load into the same file. */
#include <stdint.h>

#include "fuzz_core.h"
#include "vesk_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = fz::input_file(data, size, "request.yml");
    VESK_COLLECTION *collection = nullptr;
    if (vesk_import_bruno_yaml(path.c_str(), &collection) == 0 && collection) {
        fz::collection_round_trip(collection);
        vesk_collection_free(&collection);
    }
    VESK_ENV *env = nullptr;
    if (vesk_import_bruno_yaml_env(path.c_str(), &env) == 0 && env) {
        fz::env_round_trip(env);
        vesk_env_free(&env);
    }
    return 0;
}
