/* A blocking Server-Sent Events client: k_sse_connect connects (TLS verified against the host name when
 * asked), sends the GET, checks the response head and runs the event loop on the calling thread, handing each
 * complete event to on_event. The K_SSE_CONN it returns belongs to the caller (k_sse_conn_free); an event
 * handed to on_event is released when the callback returns, so the callback copies what it keeps. */
#ifndef K_SSE_H
#define K_SSE_H

#include <atomic>

#include "k_network.h"
#include "k_str.h"

/* ---- capacities and limits ---- */
#define K_SSE_REQUEST_SIZE 4096   /* request buffer; the request must stay below it */
#define K_SSE_HEAD_MAX 8191       /* bytes of a response head read */
#define K_SSE_LINE_MAX 8191       /* bytes of an event line kept; the rest of the line is dropped */
#define K_SSE_WAIT_MS 500         /* longest wait between two looks at the stop flag */
#define K_SSE_CHUNK_LINE_MAX 1024 /* bytes of a chunk-size line (size and extensions) accepted */

struct K_SSE_CONN;
struct NETW_READ_AHEAD;

/* One event; its texts are NULL when the stream did not give them. */
typedef struct K_SSE_EVENT {
    K_STR *event; /* last "event" value */
    K_STR *data;  /* "data" values joined with a line feed */
    K_STR *id;    /* last "id" value */
    int retry;    /* atoi of the last "retry" value, 0 when none */
} K_SSE_EVENT;

typedef void (*K_SSE_ON_EVENT)(K_SSE_EVENT *event, struct K_SSE_CONN *conn, void *user_data);

typedef struct K_SSE_CONN {
    NETWORK *netw;          /* owned; stays open after the loop until k_sse_conn_free */
    /* owned: what was read from netw and not parsed yet; the stream is read into it as much as netw has */
    struct NETW_READ_AHEAD *ahead;
    std::atomic<int> stop;  /* 0 while the loop may run; k_sse_stop sets 1 from any thread */
    K_SSE_ON_EVENT on_event;
    void *user_data;
} K_SSE_CONN;

/* ---- client ---- */
/* Returns once the stream has ended (stop, end of stream or a failed read) with the connection, or NULL when
 * connecting, sending or the response head failed (nothing left open). user_agent may be NULL or empty. */
K_SSE_CONN *k_sse_connect(const char *host, const char *port, const char *path, int use_tls,
                          const char *user_agent, K_SSE_ON_EVENT on_event, void *user_data);
/* The same with the caller's TLS settings applied before the handshake (NULL: the defaults above). */
K_SSE_CONN *k_sse_connect_ex(const char *host, const char *port, const char *path, int use_tls,
                             const char *user_agent, K_SSE_ON_EVENT on_event, void *user_data,
                             const NETW_TLS_SETUP *tls);
/* The same, opened as `how` says (NULL: the defaults): the caller's TLS settings, a watch that can end the
 * opening from another thread, and the bound of each opening step. */
K_SSE_CONN *k_sse_connect_with(const char *host, const char *port, const char *path, int use_tls,
                               const char *user_agent, K_SSE_ON_EVENT on_event, void *user_data,
                               const NETW_STREAM_OPEN *how);
/* Asks the loop to end; it sees it before its next read and within K_SSE_WAIT_MS while waiting. */
void k_sse_stop(K_SSE_CONN *conn);
void k_sse_conn_free(K_SSE_CONN **conn);
/* Frees the texts of an event and clears it; the record itself stays. NULL is ignored. */
void k_sse_event_clean(K_SSE_EVENT *event);

/* ---- transport ---- */
/* The next byte of the stream into c, from the bytes read ahead, else after one wait and one read of what the
 * connection has: 1, or -1 when the stop flag is set, the wait fails or the connection ended or failed. */
int _sse_read_byte(K_SSE_CONN *conn, char *c);
/* Writes all bytes: the count, or -1. */
int64_t _sse_write(NETWORK *netw, const char *buf, int len);

#endif
