/* Helpers the WebSocket and event-stream clients share; internal to the toolkit. */
#ifndef K_HTTP_PRIVATE_H
#define K_HTTP_PRIVATE_H

#include <atomic>
#include <string>

#include "k_network.h"

/* The Host header value: the host (bracketed when it is an IPv6 address) and ":port" when the port is not
 * the scheme's default (443 with TLS, 80 without), as servers that check Host or Origin expect. */
std::string _netw_host_header(const char *host, const char *port, int use_tls);

/* Opens the connection of a streaming client as `how` says (NULL: the defaults): TCP, or TCP and a TLS
 * handshake verified against the host name with the caller's TLS settings applied first, each step within
 * its bound. Failures are logged as "<who>: TCP connect failed for host:port" and the like; a failed
 * handshake names its reason. 1 or 0 (*netw NULL). */
int _netw_open_stream(NETWORK **netw, const char *host, const char *port, int use_tls, const NETW_STREAM_OPEN *how,
                      const char *who);
/* The bound of each opening step that `how` (may be NULL) gives. */
int _netw_stream_timeout(const NETW_STREAM_OPEN *how);
/* Bytes read from a streaming connection ahead of their use and not handed out yet: data[pos, len). */
#define NETW_READ_AHEAD_SIZE 16384
struct NETW_READ_AHEAD {
    char data[NETW_READ_AHEAD_SIZE];
    size_t pos;
    size_t len;
};
/* What the connection has, up to cap bytes, into buf once there is something, waiting in slices of slice_ms
 * (< 0: one wait) and looking at stop (may be NULL) before each, until deadline_ns of the monotonic clock (0:
 * no deadline). Bytes the TLS session has decrypted and not handed out yet are taken without a wait. The
 * count; 0 out of time; -1 stopped, failed or the connection ended. */
int64_t _netw_stream_read_some(NETWORK *netw, char *buf, size_t cap, const std::atomic<int> *stop, int slice_ms,
                               int64_t deadline_ns);
/* When ahead is used up, one read of what the connection has into it (waits, stop and deadline as
 * _netw_stream_read_some). 1 with bytes at hand in ahead; 0 out of time; -1 stopped, failed or ended. */
int _netw_read_ahead_fill(NETWORK *netw, NETW_READ_AHEAD *ahead, const std::atomic<int> *stop, int slice_ms,
                          int64_t deadline_ns);
/* One byte into c: the next of ahead, which is refilled with one read of what the connection has when it is
 * used up; without ahead (NULL), one read of one byte. Waits, stop and deadline as _netw_stream_read_some. 1;
 * 0 out of time; -1 stopped, failed or the connection ended. */
int _netw_stream_read_byte(NETWORK *netw, NETW_READ_AHEAD *ahead, char *c, const std::atomic<int> *stop,
                           int slice_ms, int64_t deadline_ns);
/* Reads a response head up to its empty line: at most max bytes into head (max + 1 bytes, NUL-terminated),
 * within timeout_ms in all, ended early by stop (may be NULL; looked at every slice_ms). Through ahead (may
 * be NULL), where the bytes read past the head then wait for the body; without it byte by byte, so that they
 * stay on the connection. The length, or -1 after logging "<who>: failed reading <what>" or "<who>: no <what>
 * within N ms". */
int64_t _netw_stream_read_head(NETWORK *netw, NETW_READ_AHEAD *ahead, char *head, size_t max, int timeout_ms,
                               const std::atomic<int> *stop, int slice_ms, const char *who, const char *what);
/* 1 when the connection's bytes go through its TLS session. */
int _netw_uses_tls(const NETWORK *netw);

#endif
