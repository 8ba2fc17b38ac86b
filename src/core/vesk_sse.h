/* Server-Sent Events session over the toolkit client: vesk_sse_connect reads a whole stream on the calling
 * thread and hands each event to the caller's callback. The session belongs to the caller (vesk_sse_free);
 * the items of its events list and their destroy functions are the caller's. */
#ifndef VESK_SSE_H
#define VESK_SSE_H

#include <atomic>

#include "k_list.h"
#include "k_sse.h"
#include "vesk_cancel.h"

struct VESK_REQUEST;
struct VESK_APP;

typedef struct VESK_SSE_CONN {
    K_SSE_CONN *handle;         /* owned; NULL until the toolkit's connect call has returned */
    LIST *events;               /* made here; items and their destroy functions are the caller's */
    std::atomic<int> connecting; /* 1 while the toolkit's connect call runs */
} VESK_SSE_CONN;

/* Connects to the URL of req (http: plain, https: TLS trusting what app's configuration names and verified
 * against the host unless verification is switched off there), sends the request's user agent and reads the
 * stream, calling on_event for every complete event on this thread, until the stream ends, a read fails or
 * on_event stops it with k_sse_stop on the connection it receives. Returns the session with its ended
 * connection, or NULL when connecting or the response failed. app must not be NULL. */
VESK_SSE_CONN *vesk_sse_connect(struct VESK_REQUEST *req, struct VESK_APP *app, K_SSE_ON_EVENT on_event,
                                void *user_data);
/* The same under a cancellation record (may be NULL): triggering it from another thread ends the connect, the
 * TLS handshake, the wait for the response head (NULL comes back) or the stream (the session comes back) at
 * once. The record must outlive the session. */
VESK_SSE_CONN *vesk_sse_connect_ex(struct VESK_REQUEST *req, struct VESK_APP *app, K_SSE_ON_EVENT on_event,
                                   void *user_data, VESK_CANCEL *cancel);
/* Asks the session's event loop to stop; nothing when the session has no connection. */
void vesk_sse_stop(VESK_SSE_CONN *conn);
/* Closes and frees the connection, destroys the events, frees the session and clears the pointer. */
void vesk_sse_free(VESK_SSE_CONN **conn);

#endif
