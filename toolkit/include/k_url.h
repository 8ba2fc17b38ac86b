/* URL parsing and building: K_URL splits an absolute URL into scheme, host, port, path, query and its
 * parameters; the K_URL and every K_STR handed out belong to the caller (k_url_free, free_kstr). */
#ifndef K_URL_H
#define K_URL_H

#include "k_str.h"

/* Query parameters kept in a K_URL; further ones stay visible in `query` only. */
#define K_URL_MAX_PARAMS 64
/* Dot-segment stack of the path normaliser. */
#define K_URL_MAX_PATH_SEGMENTS 256
/* Working buffers of the normaliser and the resolver (bytes, terminator included). */
#define K_URL_NORMALIZE_SCHEME_MAX 16
#define K_URL_NORMALIZE_HOST_MAX 256
#define K_URL_NORMALIZE_PATH_MAX 2048
#define K_URL_RESOLVE_AUTHORITY_MAX 300
#define K_URL_RESOLVE_PATH_MAX 4096
/* Default ports of the schemes the toolkit speaks. */
#define K_URL_PORT_HTTP 80
#define K_URL_PORT_HTTPS 443

/* One query parameter, both texts owned by the K_URL, neither decoded. */
typedef struct K_URL_PARAM {
    char *key;
    char *value;
} K_URL_PARAM;

/* A parsed URL. Nothing is decoded. `host` holds an IPv6 address without its brackets; `port` is 0 when
 * the URL names none (the caller then uses k_url_default_port); user information and a fragment are
 * never kept, so none of it reaches a request. */
typedef struct K_URL {
    char *scheme;   /* as written before "://" (any case), "http" when the text has no scheme */
    char *host;     /* possibly empty, never NULL */
    int port;       /* 1 to 65535, or 0 when absent */
    char *path;     /* starts with '/', "/" when absent; never holds the query or a fragment */
    char *query;    /* after '?' up to a '#', NULL when there is no '?' */
    K_URL_PARAM params[K_URL_MAX_PARAMS];
    int nb_params;
} K_URL;

/* ---- parse and release ---- */
/* New K_URL from a text, or NULL for a NULL text, a malformed authority (unclosed '[', a port that is not
 * a number from 1 to 65535) or no memory. */
K_URL *k_url_parse(const char *text);
/* Releases every text and the record and sets *url to NULL; NULL or *url NULL does nothing. */
void k_url_free(K_URL **url);
/* Appends the '&'-separated key=value pieces of text to url->params (at most K_URL_MAX_PARAMS in all). */
void _k_url_parse_query(K_URL *url, const char *text);

/* ---- scheme rules shared by every caller ---- */
/* 1 when the scheme is https or wss, without regard to case (a connection to it uses TLS), else 0. */
int k_url_scheme_is_tls(const char *scheme);
/* 1 when two schemes are equal without regard to case (NULL equals nothing). */
int k_url_scheme_equals(const char *scheme, const char *expected);
/* 443 for a TLS scheme, 80 for any other (also NULL). */
int k_url_default_port(const char *scheme);
/* url->port when set, else the default port of its scheme; 0 for a NULL url. */
int k_url_effective_port(const K_URL *url);
/* Writes host into out as it must appear in a URL, a request line or a Host header: an IPv6 address
 * (a host holding ':') inside brackets, anything else unchanged. 1 on success, 0 when it does not fit. */
int k_url_host_text(const char *host, char *out, size_t size);

/* ---- build ---- */
/* "scheme://host[:port]path[?query]" with the port left out when it is the scheme's default. */
K_STR *k_url_build(const K_URL *url);
/* As k_url_build with scheme and host lower-cased and the path's dot segments removed. */
K_STR *k_url_normalize(const K_URL *url);
/* k_url_parse, k_url_normalize, k_url_free; NULL when the text does not parse. */
K_STR *k_url_normalize_str(const char *text);
/* Writes path without "." and ".." segments and without empty segments into out (size >= 2). */
void _k_url_normalize_path(const char *path, char *out, size_t size);
/* 1 when text begins with a scheme (a letter, then letters, digits, '+', '-', '.') and ':'. */
int _k_url_has_scheme(const char *text);
/* The absolute URL that ref designates relative to the absolute URL base; ref's fragment is dropped. */
K_STR *k_url_resolve(const char *base, const char *ref);

/* ---- percent-encoding ---- */
/* k_str_url_encode of text: every byte but the RFC 3986 unreserved ones as %XX. */
K_STR *k_url_encode(const char *text);
/* Text with %XX escapes and '+' decoded; may hold NUL bytes (counted in `written`). */
K_STR *k_url_decode(const char *text);

#endif
