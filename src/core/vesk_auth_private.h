/* Pieces of the authentication unit reached by its tests: the challenge reader and the Digest builder with a
 * chosen client nonce (published answers are computed with fixed ones). Nothing here is for other callers. */
#ifndef VESK_AUTH_PRIVATE_H
#define VESK_AUTH_PRIVATE_H

#include <optional>
#include <string>

namespace vesk_auth {

/* Value of the first parameter `name` (any case) of a WWW-Authenticate value, quoted-pair escapes resolved.
 * Names are whole tokens: "nonce" never matches "cnonce=" or text inside a quoted value. No value when the
 * parameter is absent or its quoted value is never closed. */
std::optional<std::string> _challenge_param(const char *challenge, const char *name);

/* vesk_auth_digest_build with the given client nonce instead of a random one. */
char *_digest_build_with_cnonce(const char *user, const char *password, const char *method, const char *uri,
                                const char *challenge, const char *cnonce);

} // namespace vesk_auth

#endif
