/*
 * Builds HTTP authentication for a request: Basic, Bearer and API-key values go straight into
 * headers or parameters, OAuth2 client-credentials tokens are fetched from a token URL, and Digest
 * answers are computed from a server challenge. An OAuth2 fetch posts a form through the native
 * engine, parses the JSON reply with cJSON and stores the access token and its expiry in the
 * caller's settings, which _apply_oauth2 reuses until it is missing or expired. For Digest,
 * _challenge_param pulls parameters out of the WWW-Authenticate text, and
 * _digest_build_with_cnonce hashes them with OpenSSL MD5 into a heap string the caller frees.
 * Small guard structs free requests, responses and default configs on every return path.
 */
#include "vesk_auth.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <cjson/cJSON.h>
#include <openssl/evp.h>

#include "k_base64.h"
#include "k_common.h"
#include "k_platform.h"
#include "vesk_auth_private.h"
#include "vesk_engine.h"
#include "vesk_response.h"

namespace vesk_auth {

namespace {

int64_t _now_seconds()
{
    // Whole seconds since the epoch: the nanosecond realtime clock divided down, truncating.
    return kp_realtime_ns() / 1000000000LL;
}

/* A form value: NULL sends as empty, everything but the unreserved characters as %XX, so that a secret
 * holding "&" or "=" cannot change the form's fields. Empty on no memory (the caller checks `ok`). */
std::string _form_value(const char *value, bool *ok)
{
    K_STR *enc = k_str_url_encode(value ? value : "");
    if (!enc) {
        *ok = false;
        return "";
    }
    // Copies by the written length, so the encoded text is taken exactly as produced.
    std::string out(enc->data ? enc->data : "", enc->written);
    free_kstr(&enc);
    return out;
}

// Frees the held request at scope end; a function that hands the request out sets req to NULL
// first.
struct RequestGuard {
    VESK_REQUEST *req = nullptr;
    ~RequestGuard() { vesk_request_free(&req); }
};

struct ResponseGuard {
    VESK_RESPONSE *resp = nullptr;
    ~ResponseGuard() { vesk_response_free(&resp); }
};

/* The token request: a form POST that is not expanded and follows no redirect, because its body carries the
 * client secret and the engine would re-send that body to whatever host a Location names. */
VESK_REQUEST *_token_request(const VESK_OAUTH2_SETTINGS *settings, const VESK_CONFIG *config)
{
    // One ok flag is shared by every _form_value call and checked once afterwards, so any failed
    // encoding drops the whole body. Example: a client_id of a&b goes out as client_id=a%26b.
    bool ok = true;
    std::string body = "grant_type=client_credentials&client_id=" + _form_value(settings->client_id, &ok) +
                       "&client_secret=" + _form_value(settings->client_secret, &ok);
    if (settings->scope && settings->scope[0])
        body += "&scope=" + _form_value(settings->scope, &ok);
    if (!ok)
        return nullptr;

    RequestGuard g;
    g.req = vesk_request_new();
    if (!g.req)
        return nullptr;
    g.req->method = strdup("POST");
    g.req->url = char_to_kstr(settings->token_url ? settings->token_url : "");
    g.req->body = char_to_kstr(body.c_str());
    // Returning here lets the guard free the half-built request.
    if (!g.req->method || !g.req->url || !g.req->body)
        return nullptr;
    g.req->tls_verify = config->default_tls_verify;
    g.req->body_type = VESK_BODY_FORM;
    g.req->follow_redirects = 0;
    /* The engine leaves out its own form Content-Type when the request names one: a single line goes out. */
    if (vesk_request_add_header(g.req, "Content-Type", "application/x-www-form-urlencoded", 1) != 0)
        return nullptr;
    // Ownership moves to the caller; clearing g.req keeps the guard from freeing it.
    VESK_REQUEST *out = g.req;
    g.req = nullptr;
    return out;
}

/* Lifetimes are clamped so that the sum cannot overflow; a negative one counts as already expired. */
int64_t _expiry(const cJSON *expires_in)
{
    // A missing or non-numeric expires_in gives 0, which _apply_oauth2 reads as a token that never
    // expires.
    if (!cJSON_IsNumber(expires_in))
        return 0;
    // Example: expires_in 3600 at now 1000 gives 4600; a value of 1e20 is cut to 1e12, so the
    // int64 sum stays in range.
    const double max_lifetime = 1e12;
    double v = expires_in->valuedouble;
    if (!(v > 0)) /* also NaN */
        v = 0;
    if (v > max_lifetime)
        v = max_lifetime;
    return _now_seconds() + (int64_t)v;
}

// Two characters per byte, high nibble first: 0x3A gives "3a".
std::string _lower_hex(const unsigned char *bytes, size_t len)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < len; i++) {
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 15];
    }
    return out;
}

std::string _md5_hex(std::string_view text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // An empty result marks a failed digest; _digest_build_with_cnonce checks for it.
    if (!EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr))
        return "";
    return _lower_hex(digest, len);
}

/* A quoted-string of the Authorization value: a backslash or double quote in the text is escaped so that it
 * cannot end the value early and forge parameters after it. */
std::string _quoted(std::string_view text)
{
    // Example: the text a"b becomes "a\"b" including the outer quotes.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

bool _is_space(char c)
{
    return c == ' ' || c == '\t';
}

/* Characters of a parameter name (an HTTP token). */
bool _is_tchar(char c)
{
    // The '\0' test is needed because strchr would otherwise match the string's terminator.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

/* Reads the quoted-string that starts at s[*i] (the opening quote). The index ends after the closing quote,
 * or at the end when there is none (the value is then missing). */
std::optional<std::string> _read_quoted(std::string_view s, size_t *i)
{
    // After a backslash the next character is taken literally; a trailing backslash with nothing
    // after it is kept as is.
    std::string value;
    for (size_t k = *i + 1; k < s.size(); k++) {
        if (s[k] == '\\' && k + 1 < s.size()) {
            value += s[++k];
        } else if (s[k] == '"') {
            *i = k + 1;
            return value;
        } else {
            value += s[k];
        }
    }
    *i = s.size();
    return std::nullopt;
}

} // namespace

// Scans comma- or space-separated name=value pairs and returns the first value whose name matches
// case-insensitively, unescaped when quoted. Example: for Digest realm="x", nonce=abc and the name
// nonce, the scheme word is skipped and "abc" is returned. It returns nullopt when the name is
// absent or its quoted value has no closing quote.
std::optional<std::string> _challenge_param(const char *challenge, const char *name)
{
    if (!challenge || !name)
        return std::nullopt;
    const std::string_view s(challenge), wanted(name);
    size_t i = 0;
    while (i < s.size()) {
        if (_is_space(s[i]) || s[i] == ',') {
            i++;
            continue;
        }
        if (!_is_tchar(s[i])) {
            /* A stray quoted text is skipped whole so that nothing inside it reads as a parameter. */
            if (s[i] == '"')
                (void)_read_quoted(s, &i);
            else
                i++;
            continue;
        }
        const size_t start = i;
        while (i < s.size() && _is_tchar(s[i]))
            i++;
        const std::string_view token = s.substr(start, i - start);
        // The index is already past the token, so a bare word is simply stepped over.
        if (i >= s.size() || s[i] != '=')
            continue; /* the scheme, or a token68 */
        i++;
        std::optional<std::string> value;
        if (i < s.size() && s[i] == '"') {
            value = _read_quoted(s, &i);
        } else {
            const size_t v = i;
            // An unquoted value ends at the next comma or space.
            while (i < s.size() && s[i] != ',' && !_is_space(s[i]))
                i++;
            value = std::string(s.substr(v, i - v));
        }
        if (token.size() == wanted.size() && strncasecmp(token.data(), wanted.data(), token.size()) == 0)
            return value;
    }
    return std::nullopt;
}

char *_digest_build_with_cnonce(const char *user, const char *password, const char *method, const char *uri,
                                const char *challenge, const char *cnonce)
{
    k_assert(user && password && method && uri && challenge && cnonce, return nullptr);
    const std::optional<std::string> realm = _challenge_param(challenge, "realm");
    const std::optional<std::string> nonce = _challenge_param(challenge, "nonce");
    // realm and nonce are required; qop and opaque are optional.
    if (!realm || !nonce)
        return nullptr;
    const std::optional<std::string> qop = _challenge_param(challenge, "qop");
    const std::optional<std::string> opaque = _challenge_param(challenge, "opaque");
    // Any qop that contains "auth", such as "auth,auth-int", selects qop=auth; otherwise the older
    // form without nc and cnonce is used.
    const bool with_qop = qop && qop->find("auth") != std::string::npos;

    // HA1 hashes user:realm:password and HA2 hashes method:uri; the response then hashes them with
    // the nonce, plus nc, cnonce and "auth" when qop applies.
    const std::string ha1 = _md5_hex(std::string(user) + ":" + *realm + ":" + password);
    const std::string ha2 = _md5_hex(std::string(method) + ":" + uri);
    const std::string response =
        with_qop ? _md5_hex(ha1 + ":" + *nonce + ":" + VESK_AUTH_DIGEST_NC + ":" + cnonce + ":auth:" + ha2)
                 : _md5_hex(ha1 + ":" + *nonce + ":" + ha2);
    // An empty hash means EVP_Digest failed, for example when MD5 is unavailable.
    if (ha1.empty() || ha2.empty() || response.empty()) {
        k_log(ERR, "vesk_auth_digest_build: MD5 is not available");
        return nullptr;
    }

    // Every free-form value goes through _quoted; qop and nc are written as bare tokens.
    std::string value = "Digest username=" + _quoted(user) + ", realm=" + _quoted(*realm) +
                        ", nonce=" + _quoted(*nonce) + ", uri=" + _quoted(uri);
    if (with_qop)
        value += std::string(", qop=auth, nc=") + VESK_AUTH_DIGEST_NC + ", cnonce=" + _quoted(cnonce);
    value += ", response=" + _quoted(response);
    if (opaque)
        value += ", opaque=" + _quoted(*opaque);

    char *out = strdup(value.c_str());
    if (!out)
        k_log(ERR, "vesk_auth_digest_build: out of memory");
    return out;
}

} // namespace vesk_auth

using namespace vesk_auth;

// Replaces settings->access_token and sets expires_at only on success; on any failure the previous
// token is left in place and -1 is returned. A NULL config falls back to defaults, and the guard
// frees those defaults on every path.
int vesk_auth_oauth2_fetch_token(VESK_OAUTH2_SETTINGS *settings, const VESK_CONFIG *config)
{
    k_assert(settings, return -1);
    VESK_CONFIG defaults;
    vesk_config_defaults(&defaults);
    struct ConfigGuard {
        VESK_CONFIG *c;
        ~ConfigGuard() { vesk_config_free(c); }
    } defaults_guard{&defaults};
    if (!config)
        config = &defaults;

    RequestGuard req;
    req.req = _token_request(settings, config);
    if (!req.req) {
        k_log(ERR, "oauth2 token fetch failed");
        return -1;
    }
    ResponseGuard resp;
    // No variables are passed, so the token request is not template-expanded.
    const int rc = vesk_request_execute(req.req, config, nullptr, &resp.resp);
    // An empty body counts as a failed fetch.
    if (rc != 0 || !resp.resp || !resp.resp->body || !resp.resp->body->data || resp.resp->body->written == 0) {
        k_log(ERR, "oauth2 token fetch failed");
        return -1;
    }

    // The unique_ptr frees the parsed tree on every return; the token is copied out before that
    // happens.
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> json(
        cJSON_ParseWithLength(resp.resp->body->data, resp.resp->body->written), cJSON_Delete);
    if (!json) {
        k_log(ERR, "oauth2 token response is not valid JSON");
        return -1;
    }
    const cJSON *token = cJSON_GetObjectItemCaseSensitive(json.get(), "access_token");
    /* An empty token would go out as a bare "Bearer " and fail later with a less helpful answer. */
    if (!cJSON_IsString(token) || !token->valuestring || !token->valuestring[0]) {
        k_log(ERR, "oauth2 response missing access_token");
        return -1;
    }
    char *copy = strdup(token->valuestring);
    if (!copy) {
        k_log(ERR, "vesk_auth_oauth2_fetch_token: out of memory");
        return -1;
    }
    // The old token is freed only after the copy succeeded.
    free(settings->access_token);
    settings->access_token = copy;
    settings->expires_at = _expiry(cJSON_GetObjectItemCaseSensitive(json.get(), "expires_in"));
    return 0;
}

char *vesk_auth_digest_build(const char *user, const char *password, const char *method, const char *uri,
                             const char *challenge)
{
    if (!user || !password || !method || !uri || !challenge)
        return nullptr;
    // Half as many random bytes as the nonce length, because each byte becomes two hex characters.
    unsigned char bytes[VESK_AUTH_CNONCE_LENGTH / 2];
    if (!kp_random_bytes(bytes, sizeof bytes)) {
        k_log(ERR, "vesk_auth_digest_build: no random bytes for the client nonce");
        return nullptr;
    }
    // The temporary hex string lives until the end of this full expression, so its c_str stays
    // valid for the call.
    return _digest_build_with_cnonce(user, password, method, uri, challenge,
                                     _lower_hex(bytes, sizeof bytes).c_str());
}

namespace {

int _add_authorization(VESK_REQUEST *request, const char *scheme, const char *credentials)
{
    const std::string value = std::string(scheme) + " " + credentials;
    return vesk_request_add_header(request, "Authorization", value.c_str(), 1) == 0 ? 0 : -1;
}

int _apply_basic(const VESK_AUTH_SETTINGS *auth, VESK_REQUEST *request)
{
    if (!auth->basic_user || !auth->basic_pass) {
        k_log(ERR, "vesk_auth_apply: basic auth username/password is NULL");
        return -1;
    }
    const std::string pair = std::string(auth->basic_user) + ":" + auth->basic_pass;
    K_STR *plain = char_to_kstr(pair.c_str());
    if (!plain)
        return -1;
    K_STR *encoded = k_base64_encode(plain);
    free_kstr(&plain);
    if (!encoded)
        return -1;
    const int rc = _add_authorization(request, "Basic", encoded->data ? encoded->data : "");
    free_kstr(&encoded);
    return rc;
}

int _apply_oauth2(VESK_OAUTH2_SETTINGS *oauth2, VESK_REQUEST *request)
{
    if (!oauth2) {
        k_log(ERR, "vesk_auth_apply: oauth2 settings are NULL");
        return -1;
    }
    const bool missing = !oauth2->access_token || !oauth2->access_token[0];
    // expires_at of 0 or less is never treated as expired.
    const bool expired = oauth2->expires_at > 0 && _now_seconds() >= oauth2->expires_at;
    if (missing || expired) {
        // The refetch passes no config, so it runs with default settings instead of the caller's.
        const int rc = vesk_auth_oauth2_fetch_token(oauth2, nullptr);
        if (rc != 0 || !oauth2->access_token || !oauth2->access_token[0]) {
            k_log(ERR, "vesk_auth_apply: oauth2 token fetch failed");
            return -1;
        }
    }
    return _add_authorization(request, "Bearer", oauth2->access_token);
}

} // namespace

// Adds the credential that auth->type names and returns 0 or -1. NONE and DIGEST add nothing,
// because a Digest answer needs the server's challenge first and is built with
// vesk_auth_digest_build.
int vesk_auth_apply(const VESK_AUTH_SETTINGS *auth, VESK_REQUEST *request)
{
    k_assert(auth && request, return -1);
    switch (auth->type) {
    case VESK_AUTH_NONE:
    case VESK_AUTH_DIGEST:
        return 0;
    case VESK_AUTH_BEARER:
        if (!auth->bearer_token) {
            k_log(ERR, "vesk_auth_apply: bearer token is NULL");
            return -1;
        }
        return _add_authorization(request, "Bearer", auth->bearer_token);
    case VESK_AUTH_BASIC:
        return _apply_basic(auth, request);
    case VESK_AUTH_API_KEY:
        if (!auth->apikey_name || !auth->apikey_value) {
            k_log(ERR, "vesk_auth_apply: API key name/value is NULL");
            return -1;
        }
        if (auth->apikey_in_header)
            return vesk_request_add_header(request, auth->apikey_name, auth->apikey_value, 1) == 0 ? 0 : -1;
        // An API key that is not sent in a header is added as a request parameter instead.
        return vesk_request_add_param(request, auth->apikey_name, auth->apikey_value, 1) == 0 ? 0 : -1;
    case VESK_AUTH_OAUTH2:
        return _apply_oauth2(auth->oauth2, request);
    default:
        k_log(ERR, "vesk_auth_apply: unknown auth type %d", auth->type);
        return -1;
    }
}
