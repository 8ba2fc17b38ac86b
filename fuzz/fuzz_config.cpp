/* The configuration file "vesk.conf": read over the defaults (a file that does not parse is set aside), then
 * written again; the file written then reads into the same file. */
#include <stdint.h>

#include "fuzz_core.h"
#include "vesk_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = fz::input_file(data, size, "vesk.conf");
    VESK_CONFIG cfg;
    vesk_config_defaults(&cfg);
    if (vesk_config_load(&cfg, path.c_str()) == 0) {
        const std::string saved = fz::scratch() + "/saved.conf";
        if (vesk_config_save(&cfg, saved.c_str()) == 0)
            fz::expect_round_trip("configuration", saved, [](const std::string &in, const std::string &out) {
                VESK_CONFIG again;
                vesk_config_defaults(&again);
                const bool ok = vesk_config_load(&again, in.c_str()) == 0 && vesk_config_save(&again, out.c_str()) == 0;
                vesk_config_free(&again);
                return ok;
            });
    }
    vesk_config_free(&cfg);
    return 0;
}
