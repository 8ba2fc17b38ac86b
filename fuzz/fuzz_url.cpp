/* URLs: parsing, building, normalising (both settle after one pass), resolving a reference against a base (as
 * redirects do), decoding, and the request text the engine writes for a parsed URL. The first line is also the
 * base and the rest the reference of the resolution. */
#include <stdint.h>

#include "fuzz_support.h"
#include "k_url.h"
#include "vesk_request.h"
#include "vesk_request_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text = fz::text(data, size);

    K_URL *url = k_url_parse(text.c_str());
    if (url) {
        K_STR *built = k_url_build(url);
        free_kstr_nolog(&built);
        K_STR *normal = k_url_normalize(url);
        free_kstr_nolog(&normal);
        char host[300];
        k_url_host_text(url->host, host, sizeof host);

        VESK_REQUEST *req = vesk_request_new();
        char_to_kstr_ex(text.data(), text.size(), &req->url);
        char error[VESK_REQUEST_TEXT_ERROR_SIZE];
        K_STR *request_text = vesk_request_text_build(req, nullptr, url, error, sizeof error);
        free_kstr_nolog(&request_text);
        vesk_request_free(&req);
        k_url_free(&url);
    }
    /* Building and normalising settle after one pass: a URL the program wrote reads back as itself. */
    K_URL *first = k_url_parse(text.c_str());
    K_STR *built = first ? k_url_build(first) : nullptr;
    /* The normaliser cuts a scheme, host or path longer than its working buffers, by design (no host that
     * resolves is that long): such a URL is not expected to settle. */
    const bool fits_normaliser = first && strlen(first->scheme) < K_URL_NORMALIZE_SCHEME_MAX &&
                                 strlen(first->host) < K_URL_NORMALIZE_HOST_MAX &&
                                 strlen(first->path) < K_URL_NORMALIZE_PATH_MAX;
    k_url_free(&first);
    if (built) {
        K_URL *second = k_url_parse(built->data);
        K_STR *rebuilt = second ? k_url_build(second) : nullptr;
        k_url_free(&second);
        if (!rebuilt || strcmp(rebuilt->data, built->data) != 0) {
            fprintf(stderr, "built [%s] rebuilt [%s]\n", built->data, rebuilt ? rebuilt->data : "(none)");
            abort();
        }
        free_kstr_nolog(&rebuilt);
        free_kstr_nolog(&built);
    }
    K_STR *normal = k_url_normalize_str(text.c_str());
    if (normal && fits_normaliser) {
        K_STR *again = k_url_normalize_str(normal->data);
        if (!again || strcmp(again->data, normal->data) != 0) {
            fprintf(stderr, "normal [%s] again [%s]\n", normal->data, again ? again->data : "(none)");
            abort();
        }
        free_kstr_nolog(&again);
    }
    free_kstr_nolog(&normal);

    const std::vector<std::string> parts = fz::split((const uint8_t *)text.data(), text.size(), '\n', 2);
    if (parts.size() == 2) {
        K_STR *resolved = k_url_resolve(parts[0].c_str(), parts[1].c_str());
        free_kstr_nolog(&resolved);
    }

    char path[K_URL_NORMALIZE_PATH_MAX];
    _k_url_normalize_path(text.c_str(), path, sizeof path);
    char tiny[4];
    _k_url_normalize_path(text.c_str(), tiny, sizeof tiny);

    K_STR *decoded = k_url_decode(text.c_str());
    free_kstr_nolog(&decoded);
    K_STR *encoded = k_url_encode(text.c_str());
    free_kstr_nolog(&encoded);
    return 0;
}
