/* A whole answer as the native engine parses it: status line, interim heads, headers, chunked transfer coding,
 * gzip and deflate content coding, and the framing that decides while it arrives where the answer ends. */
#include <stdint.h>
#include <stdlib.h>

#include "fuzz_support.h"
#include "vesk_engine_private.h"
#include "vesk_response.h"

using namespace vesk_engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *raw = (const char *)data;

    VESK_RESPONSE *resp = vesk_response_new();
    _parse_response(raw, size, resp);
    vesk_response_free(&resp);

    /* Framing sees the answer grow in three steps; whatever it decides must stay inside what arrived. */
    for (int head_request = 0; head_request < 2; head_request++) {
        Framing f;
        f.no_body = head_request == 1;
        for (size_t len : {size / 3, 2 * (size / 3), size}) {
            _framing_update(&f, raw, len);
            if (f.head_end > len || _framing_answer_length(&f, len) > len)
                abort();
            if (f.complete)
                break;
        }
    }

    int complete = 0;
    K_STR *body = _decode_chunked(raw, size, &complete);
    if (body && body->written > size)
        abort();
    free_kstr_nolog(&body);
    return 0;
}
