/* The line diff of two texts (the input cut at its first NUL byte) with a few edit bounds and contexts, and the
 * comparison of two responses with these bodies as the history view makes it. */
#include <stdint.h>

#include "fuzz_core.h"
#include "k_diff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    const std::vector<std::string> parts = fz::split(data + 1, size - 1, '\0', 2);
    const std::string &a = parts[0];
    const std::string b = parts.size() > 1 ? parts[1] : "";

    const size_t edits = mode & 0x80 ? 4 : 0;
    K_DIFF_RESULT *result = k_diff_lines(a.c_str(), b.c_str(), edits);
    if (result) {
        for (size_t context : {(size_t)0, (size_t)3, K_DIFF_ALL_LINES}) {
            K_STR *unified = k_diff_to_unified(result, context);
            free_kstr_nolog(&unified);
        }
        k_diff_free(&result);
    }

    /* The bodies keep any further NUL bytes of the second part: the response comparison shows them. */
    static const char *const types[] = {"text/plain", "application/json", "text/html", "application/javascript"};
    VESK_RESPONSE *ra = fz::response_with(a, types[mode & 3]);
    VESK_RESPONSE *rb = fz::response_with(b, types[(mode >> 2) & 3]);
    K_STR *out = nullptr;
    vesk_response_diff_ex(ra, rb, (mode >> 4) & 1 ? -1 : (mode >> 5) & 3, &out);
    free_kstr_nolog(&out);
    vesk_response_headers_diff(ra, rb, &out);
    free_kstr_nolog(&out);
    vesk_response_free(&ra);
    vesk_response_free(&rb);
    return 0;
}
