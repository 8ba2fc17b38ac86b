/* The message engine: a send thread and a receive thread that turn one connected NETWORK into a two-way pipe
 * of whole K_STR messages, framed, optionally compressed, and ended by a quit word each side answers. A queued
 * message belongs to the send queue until sent; a received one belongs to whoever takes it (free_kstr). */
#ifndef K_NETWORK_ENGINE_H
#define K_NETWORK_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#include "k_network.h"
#include "k_str.h"

/* ---- frame on the wire: flags word, payload length, payload (all big-endian) ---- */
#define NETW_FRAME_HEADER_SIZE 8
/* The quit word: a flags word alone with exactly this value. */
#define NETW_QUIT_WORD NETW_EXIT_ASKED
/* Largest payload length a receiver accepts. */
#define NETW_MSG_MAX_FRAME_SIZE 0x40000000u
/* A sender discards a message above this, so that payload and header fit a 32-bit size. */
#define NETW_MSG_MAX_SEND_SIZE 0xFFFFFFF7u
/* Payloads shorter than this always travel plain; a compressed form must be at most 90 % of the original. */
#define NETW_COMPRESS_MIN_SIZE 256
#define NETW_COMPRESS_MAX_PERCENT 90

/* ---- engine bounds ---- */
/* How long a stop waits for both threads to end by themselves (the peer answering the quit word) before it
 * shuts the socket down under them. */
#define NETW_ENGINE_STOP_WAIT_MSEC 2000
/* Longest single wait of a thread on a TLS socket before it looks at the stop request again. */
#define NETW_ENGINE_POLL_MSEC 100
/* First buffer given to an incoming payload; it grows as the bytes arrive, so that a length word alone costs
 * no memory. */
#define NETW_ENGINE_RECV_CHUNK 65536
/* A queue without a limit reports its size each time it reaches this count times a power of two. */
#define NETW_QUEUE_REPORT_STEP 1024

/* ---- queueing and taking ---- */
/* TRUE when queued (the queue then owns msg); FALSE leaves msg with the caller. */
int netw_add_msg(NETWORK *netw, K_STR *msg);
/* Queues len bytes of a malloc'ed buffer without copying; on TRUE the queue frees them after sending. */
int netw_add_msg_ex(NETWORK *netw, char *str, uint32_t len);
/* The oldest received message (the caller's), or NULL. */
K_STR *netw_get_msg(NETWORK *netw);
/* Polls every `refresh` µs for up to `timeout` µs (0: until the connection stops). */
K_STR *netw_wait_msg(NETWORK *netw, uint32_t refresh, size_t timeout);

/* ---- threads ---- */
int netw_start_thr_engine(NETWORK *netw);
/* Sends the quit word, waits for both threads (NETW_ENGINE_STOP_WAIT_MSEC at most before forcing them) and
 * joins them; the state ends as NETW_EXITED. */
int netw_stop_thr_engine(NETWORK *netw);
/* Thread bodies, started by netw_start_thr_engine. */
void *netw_send_func(void *arg);
void *netw_recv_func(void *arg);

/* ---- process-wide totals: bytes queued by netw_add_msg, bytes taken by netw_get_msg (either may be NULL) ---- */
void netw_get_traffic_counters(size_t *queued, size_t *taken);

#endif
