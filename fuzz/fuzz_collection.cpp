/* A collection file: loaded and written again; the file written then loads into the same file. */
#include <stdint.h>

#include "fuzz_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = fz::input_file(data, size, "collection.json");
    VESK_COLLECTION *collection = vesk_collection_load(path.c_str());
    if (collection) {
        fz::collection_round_trip(collection);
        vesk_collection_free(&collection);
    }
    return 0;
}
