/* Where a WebSocket or event-stream session connects, shared by both session units. */
#ifndef VESK_SESSION_PRIVATE_H
#define VESK_SESSION_PRIVATE_H

#include <string>

struct VESK_REQUEST;

struct VESK_SESSION_TARGET {
    std::string host;     /* the URL's host, or the loopback name */
    std::string port;     /* decimal text */
    std::string resource; /* path, with "?" and the query when the URL has one */
    int secure = 0;
};

/* The URL text of req when it has a non-empty one, else NULL. */
const char *vesk_session_url(const struct VESK_REQUEST *req);
/* Fills out from a URL text; secure exactly when the scheme equals tls_scheme (without regard to case).
 * false when the URL does not parse. */
bool vesk_session_target(const char *url_text, const char *tls_scheme, VESK_SESSION_TARGET *out);

#endif
