/* Where a WebSocket or event-stream session connects, what its TLS connection trusts and how it can be
 * stopped while it opens, shared by both session units. */
#ifndef VESK_SESSION_PRIVATE_H
#define VESK_SESSION_PRIVATE_H

#include <string>

#include "k_network.h"
#include "vesk_cancel.h"
#include "vesk_ssl.h"

struct VESK_REQUEST;
struct VESK_APP;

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

/* How a session opens its connection. The TLS settings are read from the application's configuration when
 * the session starts (as a request's are: the bundle found at start, the custom CA files, and verification
 * unless the user switched it off) and kept as the object's own copies. With a cancellation record, each
 * socket is registered with it as soon as its connect is under way (and unregistered before it is closed), so
 * that triggering the record ends the connect, the handshake or the wait for the answer at once; the record
 * must outlive the connection. how() points into the object, which therefore stays where it was made. */
class VESK_SESSION_OPEN {
public:
    VESK_SESSION_OPEN(const struct VESK_APP *app, VESK_CANCEL *cancel);
    VESK_SESSION_OPEN(const VESK_SESSION_OPEN &) = delete;
    VESK_SESSION_OPEN &operator=(const VESK_SESSION_OPEN &) = delete;
    const NETW_STREAM_OPEN *how() const { return &how_; }

private:
    VESK_TLS_TRUST trust_;
    NETW_TLS_SETUP setup_;
    NETW_SOCKET_WATCH watch_;
    NETW_STREAM_OPEN how_;
};

#endif
