/* A stored result file: loaded and rebuilt into a response (body kind and pretty form worked out again). */
#include <stdint.h>

#include "fuzz_support.h"
#include "vesk_result.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char kId[] = "20240102-030405-006";
    fz::input_file(data, size, "20240102-030405-006.json");
    VESK_RESULT *result = vesk_result_load(fz::scratch().c_str(), kId);
    if (result) {
        VESK_RESPONSE *resp = vesk_result_to_response(result);
        vesk_response_free(&resp);
        vesk_result_free(&result);
    }
    return 0;
}
