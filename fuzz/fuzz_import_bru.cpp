/* A ".bru" request file: parsed as text into a request, and imported as a one-request collection that is then
 * saved as the program's own file, which must load into the same file. */
#include <stdint.h>

#include "fuzz_core.h"
#include "vesk_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text = fz::text(data, size);
    VESK_REQUEST *req = vesk_request_new();
    char *meta_name = nullptr;
    vesk_import_parse_bru(text.c_str(), req, &meta_name);
    free(meta_name);
    vesk_request_free(&req);

    const std::string path = fz::input_file(data, size, "request.bru");
    VESK_COLLECTION *collection = nullptr;
    if (vesk_import_bruno(path.c_str(), &collection) == 0 && collection) {
        fz::collection_round_trip(collection);
        vesk_collection_free(&collection);
    }
    return 0;
}
