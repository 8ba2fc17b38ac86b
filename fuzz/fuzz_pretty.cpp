/* The body reformatters (strict JSON, lenient JSON, XML/HTML, JavaScript) on any text, and the body kind and
 * pretty form a response works out for it under each content type. */
#include <stdint.h>

#include "fuzz_core.h"
#include "k_pretty.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text = fz::text(data, size);
    for (K_STR *(*pretty)(const char *) : {k_pretty_json, k_pretty_json_lenient, k_pretty_xml, k_pretty_js}) {
        K_STR *out = pretty(text.c_str());
        free_kstr_nolog(&out);
    }

    static const char *const types[] = {nullptr, "application/json", "text/html", "application/xml",
                                        "application/javascript"};
    for (const char *type : types) {
        VESK_RESPONSE *resp = fz::response_with(std::string((const char *)data, size), type);
        vesk_response_free(&resp);
    }
    return 0;
}
