/* A blocking WebSocket client (protocol version 13) over a plain or TLS NETWORK, moving one frame per call,
 * and a frame codec on memory buffers. The K_WS_CONN belongs to the caller (k_ws_conn_free); a received
 * payload belongs to the caller of k_ws_recv (free_kstr). */
#ifndef K_WS_H
#define K_WS_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include "k_network.h"
#include "k_str.h"

/* ---- capacities and limits ---- */
#define K_WS_MAX_PAYLOAD 0x4000000           /* largest payload k_ws_recv takes (64 MiB) */
#define K_WS_PARSE_MAX_PAYLOAD 0x1000000     /* largest payload k_ws_parse_frame takes (16 MiB) */
#define K_WS_MAX_HEADER 14                   /* 2 + 8 length bytes + 4 mask bytes */
#define K_WS_REQUEST_SIZE 2048               /* upgrade request buffer */
#define K_WS_HEAD_SIZE 4096                  /* reply head buffer, NUL included */
#define K_WS_ACCEPT_MAX 127                  /* characters of the Sec-WebSocket-Accept value kept */
#define K_WS_CLOSE_WAIT_MS 2000              /* how long k_ws_close waits for the peer's close frame */
/* The protocol's fixed text that the server appends to the client's key before hashing it (RFC 6455, 1.3). */
#define K_WS_GUID "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"

/* ---- opcodes ---- */
#define K_WS_OP_CONTINUATION 0
#define K_WS_OP_TEXT 1
#define K_WS_OP_BINARY 2
#define K_WS_OP_CLOSE 8
#define K_WS_OP_PING 9
#define K_WS_OP_PONG 10

typedef struct K_WS_CONN {
    NETWORK *netw;          /* owned; NULL once closed */
    int connected;          /* 1 from the handshake until k_ws_close */
    char *host;             /* owned copy */
    char *path;             /* owned copy */
    /* Frames are written whole under this lock: the reader's automatic pongs and close echo must not
     * interleave with the caller's frames. */
    pthread_mutex_t send_lock;
    int close_sent;         /* a close frame went out */
    int close_received;     /* the peer's close frame came in */
} K_WS_CONN;

/* One received frame; the caller owns payload. */
typedef struct K_WS_MESSAGE {
    int opcode;             /* low 4 bits of the first byte, as the peer sent it */
    K_STR *payload;         /* unmasked, NUL after `written` bytes */
    int masked;             /* 1 when the frame carried a masking key */
} K_WS_MESSAGE;

/* A frame found by k_ws_parse_frame; payload points into the parsed buffer. */
typedef struct K_WS_FRAME {
    int fin;
    int rsv;
    int opcode;
    int masked;
    unsigned char mask[4];
    uint64_t payload_len;
    const unsigned char *payload;
} K_WS_FRAME;

/* ---- client ---- */
/* Connects (TLS verified against the host name when use_tls is set), performs the upgrade handshake (the
 * server's Sec-WebSocket-Accept must answer the key sent) and returns a connected K_WS_CONN, or NULL with
 * nothing left open. */
K_WS_CONN *k_ws_connect(const char *host, const char *port, const char *path, int use_tls);
/* The same with the caller's TLS settings applied before the handshake (NULL: the defaults above). */
K_WS_CONN *k_ws_connect_ex(const char *host, const char *port, const char *path, int use_tls,
                           const NETW_TLS_SETUP *tls);
/* The same, opened as `how` says (NULL: the defaults): the caller's TLS settings, a watch that can end the
 * opening from another thread, and the bound of each opening step, the upgrade answer's included. */
K_WS_CONN *k_ws_connect_with(const char *host, const char *port, const char *path, int use_tls,
                             const NETW_STREAM_OPEN *how);
/* Sends one final masked frame, whole. 0 or -1. */
int k_ws_send(K_WS_CONN *conn, const char *data, size_t len, int opcode);
/* Receives one frame into msg_out. A ping is answered with a pong of its payload and a close frame is
 * echoed before the frame is handed back. 0 or -1 (msg_out zeroed). */
int k_ws_recv(K_WS_CONN *conn, K_WS_MESSAGE *msg_out);
/* Sends a close frame (unless one went out), waits at most K_WS_CLOSE_WAIT_MS for the peer's (unless it
 * came) and closes the NETWORK. */
void k_ws_close(K_WS_CONN *conn);
void k_ws_conn_free(K_WS_CONN **conn);

/* ---- frame codec (memory only, logs nothing) ---- */
/* -1 bad arguments or payload above K_WS_PARSE_MAX_PAYLOAD; 0 not a whole frame yet; 1 frame found,
 * *consumed = header + payload length. */
int k_ws_parse_frame(const unsigned char *buf, size_t len, K_WS_FRAME *frame, size_t *consumed);
/* out[i] = in[i] ^ key[i % 4]; out may be in. */
void k_ws_apply_mask(unsigned char *out, const unsigned char *in, size_t len, const unsigned char key[4]);
/* Writes one frame into out; its length, or 0 when it does not fit or an argument is missing. */
size_t k_ws_build_frame(int fin, int opcode, int masked, const unsigned char *payload, size_t payload_len,
                        const unsigned char key[4], unsigned char *out, size_t out_size);

/* ---- transport (one write / exact reads) ---- */
int64_t _ws_write(K_WS_CONN *conn, const void *buf, size_t len);
int64_t _ws_read(K_WS_CONN *conn, void *buf, size_t n);

#endif
