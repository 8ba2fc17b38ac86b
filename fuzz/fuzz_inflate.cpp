/* Content decoding of a response body: gzip, deflate in its zlib form or raw, under a small limit and under
 * the engine's own, and the toolkit's decoder by Content-Encoding name. */
#include <stdint.h>

#include "fuzz_support.h"
#include "k_http.h"
#include "vesk_engine_private.h"
#include "vesk_response.h"

using namespace vesk_engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int gzip = data[0] & 1;
    const size_t limit = data[0] & 2 ? 1000 : VESK_ENGINE_MAX_DECODED_BODY;
    const char *coded = (const char *)data + 1;
    const size_t len = size - 1;

    VESK_RESPONSE *resp = vesk_response_new();
    if (_decompress_body(coded, len, gzip, resp, limit) == DECODED && (!resp->body || resp->body->written > limit))
        abort();
    vesk_response_free(&resp);

    K_STR *in = nullptr;
    char_to_kstr_ex(coded, len, &in);
    if (in) {
        K_STR *out = nullptr;
        netw_http_decompress_body(in, gzip ? "gzip" : "deflate", &out);
        free_kstr_nolog(&out);
        free_kstr_nolog(&in);
    }
    return 0;
}
