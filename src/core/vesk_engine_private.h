/* Pieces of the native engine shared by its units (route and send, reading and decoding, redirects) and
 * reached by its tests; nothing here is for other callers. */
#ifndef VESK_ENGINE_PRIVATE_H
#define VESK_ENGINE_PRIVATE_H

#include <stddef.h>
#include <stdint.h>

#include "k_network.h"
#include "k_url.h"
#include "vesk_engine.h"

namespace vesk_engine {

/* ---- one exchange (route, TLS, send, then the reading below) ---- */
/* 0 when an answer was received and parsed, -1 with error_msg set. resp has been cleared by the caller. */
int _execute_once(const VESK_REQUEST *req, const VESK_CONFIG *config, struct HASH_TABLE *vars, const K_URL *url,
                  VESK_RESPONSE *resp);

/* 1 when host is covered by the comma-separated no_proxy list ("*", ".domain" for hosts below it, or an
 * exact host, any case), else 0 (also for a NULL list or host). */
int _no_proxy_match(const char *list, const char *host);

/* ---- proxy routes ---- */
/* A parsed proxy URL. */
struct ProxyRoute;
/* NULL when the URL is not an http, https or socks5 proxy URL. */
ProxyRoute *_proxy_parse(const char *proxy_url);
void _proxy_free(ProxyRoute **proxy);
/* Opens the route to the target through the proxy: a tunnel (CONNECT, CONNECT over TLS, SOCKS5) whose NETWORK
 * carries a TLS client context for a TLS target, or for a plain target through an HTTP proxy a connection to
 * the proxy with *text rewritten to the absolute form. The socket to the proxy is under the watch while the
 * route opens; a tunnel's socket is handed back unwatched, for the caller to register. 0 with *netw set, or
 * -1 with error_msg set. */
int _proxy_connect(const ProxyRoute *proxy, const VESK_REQUEST *req, const VESK_CONFIG *config, const K_URL *url,
                   const char *host, int port, bool tls, const NETW_SOCKET_WATCH *watch, K_STR **text,
                   NETWORK **netw, bool *tunnel, VESK_RESPONSE *resp);

/* ---- reading an answer off a connection that has sent its request ---- */
/* How far an answer that is still arriving has come: where the final head starts and ends (1xx interim
 * heads skipped), how its body is delimited and whether all of it is there. */
struct Framing {
    enum Mode { UNKNOWN, NONE, LENGTH, CHUNKED, CLOSE };
    Mode mode = UNKNOWN;
    bool no_body = false;    /* the answer to a HEAD request */
    size_t msg_start = 0;    /* first byte of the final head */
    size_t head_end = 0;     /* first body byte; 0 while the head is incomplete */
    size_t scan_from = 0;    /* where the search for the head's end goes on */
    uint64_t length = 0;     /* Content-Length of a LENGTH body */
    size_t chunk_pos = 0;    /* next chunk-size line of a CHUNKED body */
    bool complete = false;
};
/* Looks at the len bytes received so far and moves f on; cheap to call after every read. */
void _framing_update(Framing *f, const char *data, size_t len);
/* Bytes of data that belong to the answer once it is complete (a body longer than its Content-Length is cut);
 * len otherwise. */
size_t _framing_answer_length(const Framing *f, size_t len);

/* Reads the answer to the end of its framing or of the stream and parses it into resp, with the timing phases
 * from wait_us on. sent_us is the time the send took. 0, or -1 with error_msg set. */
int _read_answer(NETWORK *netw, const VESK_REQUEST *req, const K_URL *url, VESK_RESPONSE *resp, int64_t sent_us);

/* ---- parsing and decoding a whole answer ---- */
/* Status line, headers, transfer and content decoding, body kind. 0, or -1 when the text is empty or has no
 * complete status line. Interim 1xx heads before the final one are skipped. */
int _parse_response(const char *raw, size_t length, VESK_RESPONSE *resp);
/* The body of a chunked transfer: the chunks' bytes, up to the last chunk or what arrived of a cut one.
 * *complete tells whether the last (size 0) chunk was seen. NULL when memory runs out. */
K_STR *_decode_chunked(const char *data, size_t length, int *complete);

/* Results of _decompress_body. */
enum { DECODED = 0, NOT_DECODED = -1, OVER_LIMIT = 1 };
/* Replaces resp->body with the inflated data (gzip; or deflate, in its zlib form or raw) when decoding succeeds
 * and stays within limit bytes; otherwise the body stays as it is. */
int _decompress_body(const char *data, size_t length, int gzip, VESK_RESPONSE *resp,
                     size_t limit = VESK_ENGINE_MAX_DECODED_BODY);

/* Microseconds on the monotonic clock. */
int64_t _now_us();
/* Replaces resp->error_msg with text. */
void _set_error(VESK_RESPONSE *resp, const char *text);
/* The URL's host for log lines, "(unknown)" when it has none. */
const char *_host_or_unknown(const K_URL *url);

} // namespace vesk_engine

#endif
