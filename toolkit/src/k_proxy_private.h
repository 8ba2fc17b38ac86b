/* What the proxy tunnels (CONNECT, CONNECT inside TLS, SOCKS5) share: the time budget, the caller's watch over
 * the socket to the proxy, the bounded byte I/O with the proxy and the common start of every tunnel; internal to
 * the toolkit. */
#ifndef K_PROXY_PRIVATE_H
#define K_PROXY_PRIVATE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>

#include <openssl/ssl.h>

#include "k_network.h"
#include "k_platform.h"
#include "k_proxy.h"

namespace k_proxy {

/* Text from a peer made safe for one log line. */
std::string printable(std::string_view v);

/* ---- time budget ---- */

struct Deadline {
    int64_t end_ns;
    explicit Deadline(int ms) : end_ns(kp_monotonic_ns() + (int64_t)ms * 1000000LL) {}
    int left_ms() const
    {
        int64_t left = (end_ns - kp_monotonic_ns()) / 1000000LL;
        return left < 0 ? 0 : (int)left;
    }
};

/* Waits for events on fd until the deadline: 1 ready, 0 timed out, -1 error. */
int wait_fd(int fd, short events, const Deadline &d);
int set_nonblocking(int fd, bool on);

/* ---- the caller's watch over the socket to the proxy ---- */

/* Tells the watch (none: nothing to do) about fd, INVALID_SOCKET when it lets the socket go. false when the
 * watch abandons the tunnel. */
bool tell_watch(const NETW_SOCKET_WATCH *watch, int fd);
/* Closes a socket the watch may hold, releasing it first: once closed, its number may belong to another file. */
void close_watched(const NETW_SOCKET_WATCH *watch, int fd);

/* ---- bounded byte I/O with the proxy, in clear or inside TLS ---- */

struct Channel {
    int fd = -1;
    SSL *ssl = nullptr;
    Deadline deadline{0};
    const char *why = "";

    /* > 0 bytes read; 0 the proxy closed; -1 failed or timed out (why tells). */
    long read_some(void *buf, size_t n);
    bool read_exact(void *buf, size_t n);
    bool write_all(const void *buf, size_t n);
    bool wait_ready(short want);
};

/* ---- opening a tunnel ---- */

/* The common start of every tunnel: the target checked, the CONNECT request built when req is given (so
 * that a refused request costs no connection), then the TCP connection to the proxy. fd or -1. */
int start_tunnel(const K_PROXY_CFG *cfg, const char *host, int port, const K_PROXY_OPTS *opts, const char *fn,
                 K_PROXY_OPTS *o, std::string *req);

/* ---- HTTP CONNECT, in clear or inside TLS ---- */

/* The CONNECT request, or "" (logged) when it would not fit K_PROXY_CONNECT_REQUEST_MAX: it is refused
 * whole rather than cut, since a cut request would name another target or other credentials. */
std::string connect_request(const K_PROXY_CFG *cfg, const char *host, int port, const char *fn);
/* Runs the CONNECT exchange over an open channel. true when the tunnel stands. */
bool connect_exchange(Channel &ch, const std::string &req, const char *fn);

} // namespace k_proxy

#endif
