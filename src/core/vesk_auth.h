/* Authentication that needs more than one header: the OAuth2 client-credentials token fetch, the HTTP Digest
 * answer to a server's challenge, and applying any authentication type to a request. The caller owns the
 * settings records; a fetched access_token belongs to its settings record and the caller frees it with free(),
 * as it frees the text vesk_auth_digest_build returns. */
#ifndef VESK_AUTH_H
#define VESK_AUTH_H

#include <stdint.h>

#include "vesk_config.h"
#include "vesk_request.h"

/* Characters of the Digest client nonce: 8 random bytes as lower-case hex. */
#define VESK_AUTH_CNONCE_LENGTH 16
/* The Digest nonce count: every answer counts as the first use of the server's nonce. */
#define VESK_AUTH_DIGEST_NC "00000001"

typedef struct VESK_OAUTH2_SETTINGS {
    const char *token_url; /* the four inputs are borrowed */
    const char *client_id;
    const char *client_secret;
    const char *scope; /* optional: NULL or "" sends none */
    char *access_token; /* owned, filled by the fetch */
    int64_t expires_at; /* Unix seconds; 0 when the answer gave no lifetime */
} VESK_OAUTH2_SETTINGS;

typedef struct VESK_AUTH_SETTINGS {
    int type; /* VESK_AUTH_TYPE */
    const char *bearer_token;
    const char *basic_user;
    const char *basic_pass;
    const char *apikey_name;
    const char *apikey_value;
    int apikey_in_header; /* non-zero: a header; 0: a query parameter */
    VESK_OAUTH2_SETTINGS *oauth2; /* may be NULL */
} VESK_AUTH_SETTINGS;

/* ---- OAuth2 ---- */
/* POSTs the client-credentials form to settings->token_url through the native engine with the proxy, TLS and
 * trust settings of config (NULL: every default), redirects not followed, and reads "access_token" and
 * "expires_in" from the JSON answer. 0 when access_token was replaced; -1 otherwise, access_token and expires_at
 * then untouched. */
int vesk_auth_oauth2_fetch_token(VESK_OAUTH2_SETTINGS *settings, const VESK_CONFIG *config);

/* ---- HTTP Digest ---- */
/* The Authorization value answering challenge (a WWW-Authenticate value) for method and uri (the request
 * target), MD5 with qop=auth when the challenge offers a qop. A new text the caller frees, or NULL when an
 * argument is NULL, the challenge lacks realm or nonce, no random bytes could be had, or memory runs out. */
char *vesk_auth_digest_build(const char *user, const char *password, const char *method, const char *uri,
                             const char *challenge);

/* ---- any type ---- */
/* Adds the credentials of auth to request, after its own headers and parameters (all enabled): bearer and basic
 * as an Authorization header, the API key as a header or query parameter, OAuth2 as a bearer token fetched with
 * the default configuration when auth->oauth2 has none or it has expired. None and Digest add nothing. 0 when
 * the request has its credentials (or needs none), -1 otherwise. */
int vesk_auth_apply(const VESK_AUTH_SETTINGS *auth, VESK_REQUEST *request);

#endif
