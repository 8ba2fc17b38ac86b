/* Helpers the units of the network layer share (rings, socket making, error texts); internal to the toolkit.
 * Texts returned by _netw_strndup and _netw_error_text are new heap texts the caller frees. */
#ifndef K_NETWORK_PRIVATE_H
#define K_NETWORK_PRIVATE_H

#include "k_network.h"

/* ---- error rings ---- */
void _netw_push_error(NETWORK *netw, const char *format, ...) __attribute__((format(printf, 2, 3)));
void _netw_push_thread_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* Pushes a text onto the connection's ring and logs it at ERR, with the same arguments. */
#define NETW_REPORT(netw, ...)                                                                                   \
    do {                                                                                                         \
        _netw_push_error((netw), __VA_ARGS__);                                                                   \
        k_log(ERR, __VA_ARGS__);                                                                             \
    } while (0)

/* ---- texts ---- */
char *_netw_strndup(const char *text, size_t n);
/* The system's message for an errno value; NULL when it has none. */
char *_netw_error_text(int code);
/* "NULL" for a NULL text, so that a missing text can be printed. */
static inline const char *_netw_or_null(const char *text)
{
    return text ? text : "NULL";
}

/* ---- sockets ---- */
SOCKET _netw_apply_no_inherit(SOCKET s);
/* Every socket of the layer is made here: close-on-exec from the start. */
SOCKET _netw_socket(int family, int type, int protocol);
SOCKET _netw_accept(SOCKET listener, struct sockaddr *addr, socklen_t *addrlen);
const void *_netw_sockaddr_addr(const struct sockaddr *addr);
/* Address family of an IP version: 1 AF_INET, 2 AF_INET6, anything else AF_UNSPEC. */
int _netw_family_of(int ip_version);
/* Writes the numeric text of a socket address into out (NETW_IP_SIZE bytes). 1 / 0 (errno set). */
int _netw_address_text(const struct sockaddr *addr, char *out);
int _netw_sendbuf_pending(SOCKET s, int wait_ms);
/* Waits up to timeout_ms (< 0: without bound) for `events` on the socket; resumes after signals with the
 * time left. poll's result: > 0 ready (revents in *revents when not NULL), 0 timed out, -1 error (errno). */
int _netw_poll(SOCKET s, short events, int timeout_ms, short *revents);

/* The start of a listener or a bound datagram socket: refuses a *netw that is not NULL, makes the record
 * with unlimited queues and its copy of port. The new record, or NULL (*netw NULL again, or untouched when
 * it was not NULL). */
NETWORK *_netw_new_for_binding(NETWORK **netw, const char *port);

/* ---- connect and TLS steps ---- */
/* Tells the record's watch about s (INVALID_SOCKET: the socket is about to be closed). 0 when the watch
 * abandons the connect, else 1 (also without a watch). */
int _netw_watch_tell(NETWORK *netw, SOCKET s);
/* 0 when the socket is connected to the entry, -1 when not (errno: the reason, ETIMEDOUT after the
 * time-out, ECANCELED when the abort callback or the record's watch asked). timeout_ms <= 0: no bound (one
 * blocking connect when the record has no watch). */
int _netw_connect_with_timeout(NETWORK *netw, SOCKET s, const struct addrinfo *ai, int timeout_ms);
/* One step of a non-blocking handshake on netw->ssl: 1 done, -10 wants to read, -11 wants to write, 0 failed
 * (text pushed onto the connection's ring). */
int _netw_ssl_handshake_step(NETWORK *netw);
/* The server handshake on netw->ssl within limit_ms. 1 done; 0 failed, *timed_out 1 when the limit ran out. */
int _netw_ssl_accept_with_timeout(NETWORK *netw, int limit_ms, int *timed_out);

/* ---- byte I/O ---- */
/* 1 when errno says the call would block or timed out (EAGAIN, EWOULDBLOCK). */
int _netw_errno_would_block(int code);
/* 1 when the socket is in blocking mode, read from the descriptor itself. */
int _netw_socket_is_blocking(SOCKET s);

/* ---- length-prefixed framing ---- */
/* Receives exactly count bytes; 1, or 0 after logging what was being read. */
int _recv_php_part(SOCKET s, char *buf, size_t count, const char *what);

#endif
