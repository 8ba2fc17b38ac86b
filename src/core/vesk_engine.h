/* The native HTTP/1.1 engine: sends one request over the toolkit's connections (directly or through an HTTP,
 * HTTPS or SOCKS5 proxy, with TLS), reads and decodes the answer and follows redirects. The response it hands
 * out belongs to the caller (vesk_response_free). */
#ifndef VESK_ENGINE_H
#define VESK_ENGINE_H

#include "vesk_config.h"
#include "vesk_cookie.h"
#include "vesk_request.h"
#include "vesk_response.h"

struct HASH_TABLE;

/* Hops followed when a request's max_redirects is below 1. */
#define VESK_ENGINE_DEFAULT_MAX_REDIRECTS 10
/* Largest body that content decoding produces; a longer result keeps the body as received (a small coded
 * answer can unpack to gigabytes). */
#define VESK_ENGINE_MAX_DECODED_BODY (128u * 1024u * 1024u)
/* Longest redirect target built from a Location value. */
#define VESK_ENGINE_MAX_LOCATION 4095

/* Sends req with its {{name}} variables expanded against vars (NULL expands nothing; literal headers are never
 * expanded), using the proxy, TLS and trust settings of config. A new response is always stored in *response
 * first (the caller frees it), so that error_msg can carry a failure. 0 when the last exchange received and
 * parsed an answer, whatever its status; -1 otherwise (and without a response only when an argument is NULL or
 * memory runs out). The request is read, never changed. */
int vesk_request_execute(const VESK_REQUEST *req, const VESK_CONFIG *config, struct HASH_TABLE *vars,
                         VESK_RESPONSE **response);
/* As vesk_request_execute, with a cookie jar (NULL: none). The Set-Cookie values of every answer, redirect
 * hops included, go into the jar under the host that answered. Every exchange carries the jar's cookies for
 * its own URL: the Cookie header the caller added from the jar (cookies->first_header) gives way to the jar's
 * value for that URL whenever the two differ, and on a hop to another origin only the jar's cookies for it go.
 * The jar's lines go out as stored, never expanded (the caller adds its own as a literal header). */
int vesk_request_execute_cookies(const VESK_REQUEST *req, const VESK_CONFIG *config, struct HASH_TABLE *vars,
                                 const VESK_COOKIE_SEND *cookies, VESK_RESPONSE **response);

#endif
