/* WebSocket session over the toolkit client: a connection, its text sends and frame receives, and a
 * mutex-guarded log of every message sent and received. The session belongs to the caller of vesk_ws_connect
 * (vesk_ws_free); a payload handed out by vesk_ws_recv belongs to the caller (free_kstr). */
#ifndef VESK_WS_H
#define VESK_WS_H

#include <pthread.h>

#include <atomic>

#include "k_list.h"
#include "k_str.h"
#include "k_ws.h"
#include "vesk_cancel.h"

struct VESK_REQUEST;
struct VESK_APP;

/* How long a blocked receive waits between two looks at the closing flag. */
#define VESK_WS_POLL_MS 100
/* How long vesk_ws_free waits for a receive or send still running on another thread. */
#define VESK_WS_FREE_WAIT_MS 2000
/* How long vesk_ws_wake waits for the connection to be free and for its socket to take the close frame. */
#define VESK_WS_CLOSE_SEND_MS 100

#define VESK_WS_SENT 0
#define VESK_WS_RECEIVED 1

typedef struct VESK_WS_MESSAGE {
    int direction;   /* VESK_WS_SENT or VESK_WS_RECEIVED */
    int opcode;      /* as on the wire: 1 text, 2 binary, 8 close, 9 ping, 10 pong, 0 continuation */
    K_STR *payload;  /* owned, or NULL */
    double time;     /* seconds of the monotonic clock; only differences mean anything */
} VESK_WS_MESSAGE;

typedef struct VESK_WS_CONN {
    K_WS_CONN *handle;          /* owned */
    LIST *messages;             /* owned VESK_WS_MESSAGE records, oldest first; appended to under mutex */
    std::atomic<int> is_open;   /* 1 from connect until a receive fails or a close frame arrives */
    char *url;                  /* owned copy of the URL the session was opened with */
    pthread_mutex_t mutex;      /* guards messages; a reader of the log takes it while walking the list */
    /* The connection's socket and TLS session take no lock: a send on one thread and a receive on another
     * must not touch them at once. A receive waits for data without it and holds it only while reading the
     * frame that has arrived. */
    pthread_mutex_t io_lock;
    std::atomic<int> closing;   /* set by vesk_ws_wake / vesk_ws_free: receives and sends end at once */
    std::atomic<int> busy;      /* receives and sends running now */
    std::atomic<int> read_shut; /* vesk_ws_wake shut the socket's read side */
    /* The cancellation record the session was opened under, not owned (NULL: none). Once it is triggered the
     * socket is shut down by our own stop, and no close frame can go out any more. */
    VESK_CANCEL *cancel;
} VESK_WS_CONN;

/* New open session for the URL of req (ws: plain, wss: TLS trusting what app's configuration names and
 * verified against the host unless verification is switched off there), or NULL. app must not be NULL. */
VESK_WS_CONN *vesk_ws_connect(struct VESK_REQUEST *req, struct VESK_APP *app);
/* The same under a cancellation record (may be NULL): triggering it from another thread ends the connect, the
 * TLS handshake or the wait for the upgrade answer at once (NULL comes back), and, once open, shuts the
 * connection down as vesk_ws_wake's socket shutdown does. The record must outlive the session. */
VESK_WS_CONN *vesk_ws_connect_ex(struct VESK_REQUEST *req, struct VESK_APP *app, VESK_CANCEL *cancel);
/* Sends text as one text frame and logs it. 0 or -1 (the session stays open after a failed send). */
int vesk_ws_send(VESK_WS_CONN *conn, const char *text);
/* Blocks until one frame arrives and hands it over in out (the caller frees out->payload); logs a copy.
 * -1 when the session is not open, the receive fails or the session is being woken or freed. */
int vesk_ws_recv(VESK_WS_CONN *conn, VESK_WS_MESSAGE *out);
/* Makes a receive blocked on another thread return -1 soon and refuses later ones, so that thread can be
 * joined before vesk_ws_free, and starts the closing: an open session's close frame goes out when it can at
 * once (no receive is reading a frame within VESK_WS_CLOSE_SEND_MS and the socket takes it within that time;
 * else it is left out, and nothing is logged), then a receive running now is ended by shutting the socket's
 * read side. Call it before a stop of one's own shuts the socket down. Safe from any thread while the session
 * exists. */
void vesk_ws_wake(VESK_WS_CONN *conn);
/* Closes the connection (a close frame when still open, unless the session's cancellation record or
 * vesk_ws_wake shut the socket down), frees the session and clears the pointer. A receive still running on
 * another thread is woken and waited for (at most VESK_WS_FREE_WAIT_MS). */
void vesk_ws_free(VESK_WS_CONN **conn);
/* Frees the payload and the record (the log's destroy function). */
void vesk_ws_message_free(void *message);

#endif
