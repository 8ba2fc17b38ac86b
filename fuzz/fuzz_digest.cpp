/* A server's Digest challenge (a WWW-Authenticate value) and the Authorization value built to answer it: the
 * answer carries back the realm, nonce and opaque the challenge gave, and adds no control character. */
#include <stdint.h>

#include "fuzz_support.h"
#include "k_http.h"
#include "vesk_auth.h"
#include "vesk_auth_private.h"

using namespace vesk_auth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string challenge = fz::text(data, size);
    char *answer =
        _digest_build_with_cnonce("user", "pass", "GET", "/a?b=\"c\"", challenge.c_str(), "0a1b2c3d4e5f6a7b");
    if (!answer)
        return 0;
    /* Control characters in the challenge may come back (the request writer refuses them); none may be added. */
    if (netw_http_header_safe(challenge.data(), challenge.size(), 1) &&
        !netw_http_header_safe(answer, strlen(answer), 1))
        abort();
    for (const char *name : {"realm", "nonce", "opaque"}) {
        const std::optional<std::string> given = _challenge_param(challenge.c_str(), name);
        const std::optional<std::string> sent = _challenge_param(answer, name);
        if (given != sent) {
            fprintf(stderr, "%s: challenge gave [%s], answer carries [%s]\n", name, given ? given->c_str() : "(none)",
                    sent ? sent->c_str() : "(none)");
            abort();
        }
    }
    free(answer);
    return 0;
}
