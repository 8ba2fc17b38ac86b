/* TCP connections: the blocking connect with a time-out, the non-blocking connect, listen and accept. */
#include "k_network_private.h"
#include "k_network_tls_private.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include <openssl/err.h>

#include "k_time.h"

namespace {

/* Read by every connecting thread, set rarely: atomics keep the pair free of torn reads. */
std::atomic<int (*)(void *)> s_connect_abort_cb{nullptr};
// Holds the pointer handed to the abort callback. netw_set_connect_abort_cb stores it before the
// callback, and a waiting connect loads it again at every call.
std::atomic<void *> s_connect_abort_data{nullptr};

// 100000 µs is 100 ms. When an abort callback is set, each poll in _netw_connect_with_timeout
// lasts at most this long, so a request to abort is seen within about one slice.
constexpr int64_t k_abort_slice_usec = 100000; /* how often a waiting connect asks the abort callback */
// Holds the decimal text of a port: at most 65535, which is five digits plus the terminator.
// snprintf would cut anything longer.
constexpr int k_port_text_size = 8;

/* Milliseconds to wait for a remaining time in microseconds, rounded up so that a wait never ends early. */
int usec_to_wait_ms(int64_t usec)
{
    // Adding 999 before dividing makes any positive remainder round up. For example, 1 µs gives 1
    // ms, 1000 µs gives 1 ms and 1001 µs gives 2 ms. So a positive time never becomes a poll of 0,
    // which would only check and return.
    return (int)((usec + 999) / 1000);
}

// Reads errno, so it must be called right after the failing _netw_address_text, before another
// call changes it. Callers pass the addrinfo entry, not the sockaddr, so that pointer is what gets
// printed.
void log_inet_ntop_failure(const void *where)
{
    char *text = _netw_error_text(errno);
    k_log(ERR, "inet_ntop: %p , %s", where, _netw_or_null(text));
    free(text);
}

/* Back to blocking mode without disturbing the errno that explains the result. */
void restore_blocking(NETWORK *netw)
{
    // Callers read errno after a -1 result (open_client logs it and checks for ECANCELED). Saving
    // it keeps ETIMEDOUT, ECANCELED or the connect's own reason in place even if switching modes
    // changes errno.
    int saved = errno;
    netw_set_blocking(netw, 1);
    errno = saved;
}

/* Hands s to the record's watch, if any: true (errno ECANCELED) when the watch abandons the connect. */
bool abandoned(NETWORK *netw, SOCKET s)
{
    // _netw_watch_tell also returns 1 when the record has no watch, so a connect without a watch
    // is never abandoned here.
    if (_netw_watch_tell(netw, s))
        return false;
    errno = ECANCELED;
    return true;
}

/* After a socket reported writable: the outcome of its connect. 0 connected, -1 failed (errno set). */
int pending_connect_result(SOCKET s)
{
    // SO_ERROR reads and clears the error left by the non-blocking connect. If getsockopt itself
    // fails, errno already holds its reason and is returned unchanged.
    int pending = 0;
    socklen_t len = sizeof(pending);
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &pending, &len) != 0)
        return -1;
    if (pending != 0) {
        errno = pending;
        return -1;
    }
    return 0;
}

/* Starts the connect of the socket at link.rhost_cur, or of a later entry (non-blocking connect). */
int connect_next(NETWORK *netw)
{
    // Entries that fail are skipped by advancing rhost_cur. On success rhost_cur stays on the
    // entry being connected, which netw_connect_check later reads for the address text and to move
    // on to the next entry.
    for (; netw->link.rhost_cur; netw->link.rhost_cur = netw->link.rhost_cur->ai_next) {
        struct addrinfo *ai = netw->link.rhost_cur;
        SOCKET s = _netw_socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
        if (s == INVALID_SOCKET)
            continue;
        netw->link.socket = s;
        // The socket is stored in the record first because netw_set_blocking works through
        // netw->link.socket. If the switch fails, the entry is given up like a failed connect.
        if (netw_set_blocking(netw, 0)) {
            int rc = connect(s, ai->ai_addr, ai->ai_addrlen);
            // EINPROGRESS is the normal answer of a non-blocking connect. An immediate success
            // also returns 1, and netw_connect_check then sees the socket writable and finishes
            // the job.
            if (rc == 0 || errno == EINPROGRESS || _netw_errno_would_block(errno))
                return 1;
        }
        // The record never keeps a descriptor that has been closed. When the list runs out, the
        // result is 0 with the socket set to INVALID_SOCKET.
        close(s);
        netw->link.socket = INVALID_SOCKET;
    }
    return 0;
}

/* Waits for the listener to become readable. 1 ready, 0 nothing to accept (the reason is logged). */
int wait_for_client(NETWORK *from, int timeout_ms, int *error)
{
    short revents = 0;
    // _netw_poll resumes after signals itself, so a negative result here is a real error and not
    // an interruption.
    int rc = _netw_poll(from->link.socket, POLLIN, timeout_ms, &revents);
    if (rc < 0) {
        int code = errno;
        if (error)
            *error = code;
        char *text = _netw_error_text(code);
        k_log(DEBUG, "error on select with timeout %ds (%d.%ds), neterrno: %s", timeout_ms, timeout_ms / 1000,
              (timeout_ms % 1000) * 1000, _netw_or_null(text));
        free(text);
        return 0;
    }
    if (rc == 0) {
        k_log(DEBUG, "No connection waiting on %d", from->link.socket);
        return 0;
    }
    // poll can return > 0 with only POLLERR, POLLHUP or POLLNVAL set. That is treated as nothing
    // to accept and pushed onto the listener's ring.
    if (!(revents & POLLIN)) {
        NETW_REPORT(from, "FD_ISSET returned false on %d", from->link.socket);
        return 0;
    }
    return 1;
}

/* The accept itself, in the listener's three modes. The accepted socket or INVALID_SOCKET. */
SOCKET accept_by_mode(NETWORK *from, NETWORK *netw, int mode_or_timeout, int *error)
{
    // len is the size of raddr going in. accept writes the peer address straight into the new
    // record's raddr, which netw_accept_from_ex later turns into the port and IP texts.
    socklen_t len = sizeof(netw->link.raddr);
    struct sockaddr *addr = (struct sockaddr *)&netw->link.raddr;
    SOCKET s;
    // The mode is chosen by value. A value of 1 or more is a wait in milliseconds before one
    // accept. A value of -1 is a single non-blocking try. Anything else, including 0 and values
    // below -1, is a blocking accept.
    if (mode_or_timeout >= 1) {
        if (!wait_for_client(from, mode_or_timeout, error))
            return INVALID_SOCKET;
        // Even after poll reports the listener readable, accept can still fail, for instance when
        // the client has gone away. The reason goes to *error and the debug log.
        s = _netw_accept(from->link.socket, addr, &len);
        if (s == INVALID_SOCKET) {
            int code = errno;
            if (error)
                *error = code;
            char *text = _netw_error_text(code);
            k_log(DEBUG, "error accepting on %d, %s", from->link.socket, _netw_or_null(text));
            free(text);
        }
        return s;
    }
    if (mode_or_timeout == -1) {
        // This leaves the listener itself non-blocking. A later call in a blocking mode switches
        // it back, and the timed mode leaves the mode as it finds it.
        if (from->link.is_blocking)
            netw_set_blocking(from, 0);
        s = _netw_accept(from->link.socket, addr, &len);
        // *error is set even on success, to 0. When no client is queued (would block) or a signal
        // interrupts, nothing is logged, and the caller tells "nothing yet" from a failure by this
        // code.
        int code = s == INVALID_SOCKET ? errno : 0;
        if (error)
            *error = code;
        if (s == INVALID_SOCKET && code != EINTR && !_netw_errno_would_block(code)) {
            char *text = _netw_error_text(code);
            k_log(ERR, "accept returned an invalid socket (%d), neterrno: %s", s, _netw_or_null(text));
            free(text);
        }
        return s;
    }
    // An earlier -1 call may have left the listener non-blocking, so it is put back in blocking
    // mode before waiting.
    if (!from->link.is_blocking) {
        netw_set_blocking(from, 1);
        k_log(DEBUG, "(default) blocking accept call on socket %d", from->link.socket);
    }
    // Signals would otherwise end a blocking wait early, so an accept interrupted by EINTR is
    // simply retried.
    do {
        s = _netw_accept(from->link.socket, addr, &len);
    } while (s == INVALID_SOCKET && errno == EINTR);
    if (s == INVALID_SOCKET) {
        int code = errno;
        if (error)
            *error = code;
        char *text = _netw_error_text(code);
        k_log(DEBUG, "error accepting on socket %d, %s", from->link.socket, _netw_or_null(text));
        free(text);
    }
    return s;
}

/* The server handshake of a connection accepted on a TLS listener. 1 established, 0 failed. */
int accept_tls(NETWORK *from, NETWORK *netw, int *error)
{
    // The I/O hooks and crypto_algo switch to TLS before the handshake is tried, so the record
    // counts as a TLS connection either way. On failure the caller closes it. A NULL ssl is
    // treated as a failed handshake.
    netw->ssl = SSL_new(from->ctx);
    netw->send_fn = send_ssl_data;
    netw->recv_fn = recv_ssl_data;
    netw->send_once_fn = send_ssl_data_once;
    netw->recv_once_fn = recv_ssl_data_once;
    netw->crypto_algo = NETW_ENCRYPT_OPENSSL;
    if (netw->ssl)
        SSL_set_fd(netw->ssl, netw->link.socket);
    // A limit of 0 or less means one blocking SSL_accept, because the caller has already made the
    // socket blocking. errno is zeroed first so that a failure coming from TLS rather than the
    // system reports 0 in *error.
    if (from->tls_accept_timeout_msec <= 0) {
        errno = 0;
        int rc = netw->ssl ? SSL_accept(netw->ssl) : 0;
        if (rc < 1) {
            // errno is saved before NETW_REPORT, whose push and log calls may change it.
            int saved = errno;
            NETW_REPORT(netw, "SSL error on %d", netw->link.socket);
            if (error)
                *error = saved;
            netw_ssl_print_errors(netw->link.socket);
            return 0;
        }
    } else {
        int timed_out = 0;
        // With a positive limit, the handshake runs non-blocking through
        // _netw_ssl_accept_with_timeout. Only a time-out adds its own texts, because other
        // failures were already pushed by the handshake step. *error becomes ETIMEDOUT or EPROTO.
        if (!netw->ssl || _netw_ssl_accept_with_timeout(netw, from->tls_accept_timeout_msec, &timed_out) != 1) {
            if (timed_out) {
                _netw_push_error(netw, "TLS handshake timeout (%d ms) from %s:%s", from->tls_accept_timeout_msec,
                                 _netw_or_null(netw->link.ip), _netw_or_null(netw->link.port));
                k_log(ERR, "socket %d: TLS handshake timeout (%d ms) from %s:%s", netw->link.socket,
                      from->tls_accept_timeout_msec, _netw_or_null(netw->link.ip), _netw_or_null(netw->link.port));
            }
            if (error)
                *error = timed_out ? ETIMEDOUT : EPROTO;
            return 0;
        }
    }
    k_log(DEBUG, " socket %d: SSL connection established", netw->link.socket);
    return 1;
}

} // namespace

void netw_set_connect_abort_cb(int (*cb)(void *data), void *data)
{
    // The data is stored before the callback. With the default sequentially consistent atomics, a
    // connect that loads the new callback and then the data sees this data or a later one. Passing
    // a NULL callback makes waits run without slices.
    s_connect_abort_data = data;
    s_connect_abort_cb = cb;
}

// There are two paths. A blocking connect is used when there is no bound and no watch, or when the
// switch to non-blocking fails; there the watch is told before connect. Otherwise the connect is
// non-blocking, the watch is told once it is under way, and a loop polls for writability in slices
// until it is ready, fails, runs out of time or is aborted. Every path that switched modes
// restores blocking mode before returning.
int _netw_connect_with_timeout(NETWORK *netw, SOCKET s, const struct addrinfo *ai, int timeout_ms)
{
    /* A watched socket is handed over only once its connect is under way: a shutdown before connect() would
     * not stop the connect that follows. So a watched connect never blocks inside connect(). */
    if ((timeout_ms <= 0 && !netw->watch.attach) || !netw_set_blocking(netw, 0)) {
        if (abandoned(netw, s))
            return -1;
        if (connect(s, ai->ai_addr, ai->ai_addrlen) == 0)
            return 0;
        if (errno != EINTR)
            return -1;
        /* An interrupted blocking connect goes on in the background: wait for its outcome. */
        short revents = 0;
        // The bound of -1 makes _netw_poll wait for the interrupted connect's outcome without
        // limit. A result of 0 or less is reported as a failure with errno left as is.
        if (_netw_poll(s, POLLOUT, -1, &revents) <= 0)
            return -1;
        return pending_connect_result(s);
    }
    // An immediate success, such as a local peer, restores blocking mode first and then hands the
    // socket to the watch.
    if (connect(s, ai->ai_addr, ai->ai_addrlen) == 0) {
        restore_blocking(netw);
        return abandoned(netw, s) ? -1 : 0;
    }
    // Any other error fails at once. restore_blocking keeps connect's errno intact for the caller.
    if (errno != EINPROGRESS && !_netw_errno_would_block(errno)) {
        restore_blocking(netw);
        return -1;
    }
    if (abandoned(netw, s)) {
        restore_blocking(netw);
        return -1;
    }

    K_TIME timer;
    start_HiTimer(&timer);
    const bool bounded = timeout_ms > 0;
    // Without a bound, remaining is never read; the loop then ends only on readiness, an error or
    // an abort.
    int64_t remaining = bounded ? (int64_t)timeout_ms * 1000 : 0;
    int (*abort_cb)(void *) = s_connect_abort_cb.load();
    // The slice is 0 when there is no callback, so poll waits either the whole remaining time or
    // without limit.
    const int64_t slice = abort_cb ? k_abort_slice_usec : 0;
    int outcome = 0; /* 1 ready, -1 failed, -2 out of time, -3 aborted */
    while (outcome == 0) {
        if (abort_cb && abort_cb(s_connect_abort_data.load())) {
            outcome = -3;
            break;
        }
        // Example with a 250 ms bound and a callback: 250000 µs is more than the 100000 µs slice,
        // so the wait is 100 ms. After two slices about 50000 µs remain, and the last wait is 50
        // ms. Without a callback the same bound is one 250 ms wait. An unbounded connect with a
        // callback polls in 100 ms slices.
        int wait_ms = -1;
        if (slice > 0 && (!bounded || remaining > slice))
            wait_ms = usec_to_wait_ms(slice);
        else if (bounded)
            wait_ms = usec_to_wait_ms(remaining);
        struct pollfd p = {s, POLLOUT, 0};
        int rc = poll(&p, 1, wait_ms);
        // Readiness includes POLLERR and POLLHUP, so outcome 1 only means the connect has
        // finished. pending_connect_result then tells success from failure.
        if (rc > 0) {
            outcome = 1;
            break;
        }
        // EINTR and an expired slice (rc 0) both fall through to the time check and loop again.
        if (rc < 0 && errno != EINTR) {
            outcome = -1;
            break;
        }
        if (!bounded)
            continue;
        remaining -= get_usec(&timer);
        if (remaining <= 0)
            outcome = -2;
    }
    // When the socket is ready but SO_ERROR is not 0, errno carries that pending error. Outcome 1
    // leaves errno untouched below, so the caller sees the real reason.
    if (outcome == 1 && pending_connect_result(s) == 0) {
        restore_blocking(netw);
        return 0;
    }
    // For outcome -1, errno is still poll's own reason.
    if (outcome == -2)
        errno = ETIMEDOUT;
    else if (outcome == -3)
        errno = ECANCELED;
    restore_blocking(netw);
    return -1;
}

namespace {

// The client flow runs in order: refuse a non-NULL *netw, make the record, copy the watch, start
// WSA, resolve, try each address until one connects, store its IP and port texts, optionally run
// TLS, then set the client flags. Every failure after the record exists closes it through
// netw_close(netw).
int open_client(NETWORK **netw, const char *host, const char *port, size_t send_list_limit, size_t recv_list_limit,
                int ip_version, const char *ssl_key_file, const char *ssl_cert_file, int timeout_ms,
                const NETW_SOCKET_WATCH *watch)
{
    k_assert(netw, return 0);
    if (*netw) {
        k_log(ERR, "Unable to allocate (*netw), already existing. You must use empty NETWORK *structs.");
        return 0;
    }
    *netw = netw_new(send_list_limit, recv_list_limit);
    k_assert(netw && (*netw), return 0);
    NETWORK *n = *netw;
    // The watch is copied by value, and only when attach is set. Otherwise the record keeps the
    // watch netw_new gave it, and _netw_connect_with_timeout treats it as unwatched.
    if (watch && watch->attach)
        n->watch = *watch;
    // These texts only feed messages. getaddrinfo still receives the real host and port, NULL
    // included.
    const char *host_text = _netw_or_null(host);
    const char *port_text = _netw_or_null(port);

    if (!netw_init_wsa(1, NETW_WSA_MAJOR, NETW_WSA_MINOR)) {
        k_log(ERR, "Unable to load WSA dll's");
        netw_close(netw);
        return 0;
    }
    memset(&n->link.hints, 0, sizeof(n->link.hints));
    n->link.hints.ai_family = _netw_family_of(ip_version);
    n->link.hints.ai_socktype = SOCK_STREAM;
    n->link.hints.ai_protocol = IPPROTO_TCP;
    // AI_PASSIVE has no effect when host is not NULL. With a NULL host, getaddrinfo returns
    // wildcard addresses instead of loopback ones.
    n->link.hints.ai_flags = AI_PASSIVE;

    K_TIME timer;
    start_HiTimer(&timer);
    // The timer starts before resolving, so dns_time_usec is read right after getaddrinfo and
    // connect_time_usec from the same timer.
    int gai = getaddrinfo(host, port, &n->link.hints, &n->link.rhost);
    if (gai != 0) {
        // EAI_SYSTEM means the real reason sits in errno and not in the getaddrinfo code.
        const char *reason = gai == EAI_SYSTEM ? strerror(errno) : gai_strerror(gai);
        NETW_REPORT(n, "Error when resolving %s:%s getaddrinfo: %s", host_text, port_text, reason);
        // The record is closed right after this, so the text also goes onto the thread's ring,
        // where the caller can still read it.
        _netw_push_thread_error("DNS resolution failed for %s:%s: %s", host_text, port_text, reason);
        // After a failed getaddrinfo the list pointer holds no result, so it is cleared before the
        // record is closed.
        n->link.rhost = NULL;
        netw_close(netw);
        return 0;
    }
    n->addr_infos_loaded = 1;
    n->dns_time_usec = get_usec(&timer);

    Malloc(n->link.ip, char, NETW_IP_SIZE);
    if (!n->link.ip) {
        k_assert((*netw)->link.ip, netw_close(netw); return 0);
    }

    bool connected = false;
    // Addresses are tried in getaddrinfo's order, and the loop stops at the first one that
    // connects.
    for (struct addrinfo *ai = n->link.rhost; ai && !connected; ai = ai->ai_next) {
        SOCKET s = _netw_socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
        if (s == INVALID_SOCKET) {
            char *text = _netw_error_text(errno);
            k_log(ERR, "Error while trying to make a socket: %s", _netw_or_null(text));
            free(text);
            continue;
        }
        n->link.socket = s;
        // The socket is stored first because _netw_connect_with_timeout switches blocking mode
        // through the record.
        if (_netw_connect_with_timeout(n, s, ai, timeout_ms) == -1) {
            // errno is captured before the logging calls can change it, since the ECANCELED check
            // below depends on it.
            const int reason = errno;
            char *text = _netw_error_text(reason);
            k_log(INFO, "connecting to %s:%s : %s", host_text, port_text, _netw_or_null(text));
            free(text);
            // As the watch protocol requires, the watch hears INVALID_SOCKET before the socket is
            // closed.
            _netw_watch_tell(n, INVALID_SOCKET);
            close(s);
            n->link.socket = INVALID_SOCKET;
            /* An abandoned connect tries no other address. */
            if (reason == ECANCELED && n->watch.attach)
                break;
            continue;
        }
        // A failure to turn the address into text is only logged; the connection still counts.
        if (!_netw_address_text(ai->ai_addr, n->link.ip))
            log_inet_ntop_failure(ai);
        connected = true;
    }
    if (!connected) {
        NETW_REPORT(n, "Couldn't connect to %s:%s : no address succeeded", host_text, port_text);
        _netw_push_thread_error("TCP connect failed for %s:%s: no address succeeded", host_text, port_text);
        netw_close(netw);
        return 0;
    }
    n->connect_time_usec = get_usec(&timer);

    // When port was NULL, the stored port text is "NULL".
    n->link.port = strdup(port_text);
    if (!n->link.port) {
        k_assert((*netw)->link.port, netw_close(netw); return 0);
    }

    // TLS runs only when both the key file and the certificate file are given. With either one
    // missing, the connection stays plain TCP.
    if (ssl_key_file && ssl_cert_file) {
        if (!_netw_connect_tls_with_files(n, host, ssl_key_file, ssl_cert_file)) {
            netw_close(netw);
            return 0;
        }
    } else {
        k_log(DEBUG, "Connected to %s:%s", n->link.ip, n->link.port);
    }
    netw_set(n, NETW_CLIENT | NETW_RUN | NETW_THR_ENGINE_STOPPED);
    return 1;
}

} // namespace

int netw_connect_ex_to(NETWORK **netw, const char *host, const char *port, size_t send_list_limit,
                       size_t recv_list_limit, int ip_version, const char *ssl_key_file, const char *ssl_cert_file,
                       int timeout_ms)
{
    // Same as the watched form without a watch: a NULL watch leaves the record unwatched.
    return open_client(netw, host, port, send_list_limit, recv_list_limit, ip_version, ssl_key_file, ssl_cert_file,
                       timeout_ms, NULL);
}

int netw_connect_ex(NETWORK **netw, const char *host, const char *port, size_t send_list_limit,
                    size_t recv_list_limit, int ip_version, const char *ssl_key_file, const char *ssl_cert_file)
{
    // A time-out of 0 means no bound, so each address gets one blocking connect.
    return netw_connect_ex_to(netw, host, port, send_list_limit, recv_list_limit, ip_version, ssl_key_file,
                              ssl_cert_file, 0);
}

int netw_connect(NETWORK **netw, const char *host, const char *port, int ip_version)
{
    k_log(INFO, "Trying to connect to %s : %s", _netw_or_null(host), _netw_or_null(port));
    // (size_t)-1 for both limits gives queues without a limit.
    return netw_connect_ex(netw, host, port, (size_t)-1, (size_t)-1, ip_version, NULL, NULL);
}

int netw_connect_to(NETWORK **netw, const char *host, const char *port, int ip_version, int timeout_ms)
{
    k_log(INFO, "Trying to connect to %s : %s (connect timeout %d ms)", _netw_or_null(host), _netw_or_null(port),
          timeout_ms);
    return netw_connect_ex_to(netw, host, port, (size_t)-1, (size_t)-1, ip_version, NULL, NULL, timeout_ms);
}

int netw_connect_watched_to(NETWORK **netw, const char *host, const char *port, int ip_version, int timeout_ms,
                            const NETW_SOCKET_WATCH *watch)
{
    k_log(INFO, "Trying to connect to %s : %s (connect timeout %d ms)", _netw_or_null(host), _netw_or_null(port),
          timeout_ms);
    // With a watch attached, even a time-out of 0 takes the non-blocking path, so the watch only
    // receives a socket whose connect is under way.
    return open_client(netw, host, port, (size_t)-1, (size_t)-1, ip_version, NULL, NULL, timeout_ms, watch);
}

int netw_ssl_connect(NETWORK **netw, const char *host, const char *port, int ip_version, const char *ssl_key_file,
                     const char *ssl_cert_file)
{
    k_log(INFO, "Trying to connect to %s : %s", _netw_or_null(host), _netw_or_null(port));
    return netw_connect_ex(netw, host, port, (size_t)-1, (size_t)-1, ip_version, ssl_key_file, ssl_cert_file);
}

// This only starts the connect. The caller then calls netw_connect_check until it returns 1
// (connected) or 0 (every address failed). The socket stays non-blocking, and no AI_PASSIVE is set
// here.
int netw_connect_nonblock(NETWORK **netw, const char *host, const char *port, int ip_version)
{
    k_assert(netw, return 0);
    if (*netw) {
        k_log(ERR, "netw_connect_nonblock: pass an empty NETWORK* (got a non-NULL one)");
        return 0;
    }
    *netw = netw_new((size_t)-1, (size_t)-1);
    k_assert(*netw, return 0);
    NETWORK *n = *netw;
    const char *host_text = _netw_or_null(host);
    const char *port_text = _netw_or_null(port);
    if (!netw_init_wsa(1, NETW_WSA_MAJOR, NETW_WSA_MINOR)) {
        k_log(ERR, "netw_connect_nonblock: unable to load WSA");
        netw_close(netw);
        return 0;
    }
    memset(&n->link.hints, 0, sizeof(n->link.hints));
    n->link.hints.ai_family = _netw_family_of(ip_version);
    n->link.hints.ai_socktype = SOCK_STREAM;
    n->link.hints.ai_protocol = IPPROTO_TCP;

    Malloc(n->link.ip, char, NETW_IP_SIZE);
    if (!n->link.ip) {
        k_assert((*netw)->link.ip, netw_close(netw); return 0);
    }
    int gai = getaddrinfo(host, port, &n->link.hints, &n->link.rhost);
    if (gai != 0) {
        const char *reason = gai == EAI_SYSTEM ? strerror(errno) : gai_strerror(gai);
        NETW_REPORT(n, "netw_connect_nonblock resolve %s:%s: %s", host_text, port_text, reason);
        n->link.rhost = NULL;
        netw_close(netw);
        return 0;
    }
    n->addr_infos_loaded = 1;
    // rhost_cur walks the resolved list from its head, one entry per failed address.
    n->link.rhost_cur = n->link.rhost;
    n->link.port = strdup(port_text);
    if (!n->link.port) {
        k_assert((*netw)->link.port, netw_close(netw); return 0);
    }
    if (!connect_next(n)) {
        NETW_REPORT(n, "netw_connect_nonblock: could not initiate connect to %s:%s", host_text, port_text);
        netw_close(netw);
        return 0;
    }
    return 1;
}

// The results are: 0 when there is no socket or no address is left, NETW_IO_WANT_WRITE while a
// connect is still pending, and 1 once connected. poll with a time-out of 0 only checks and never
// waits.
int netw_connect_check(NETWORK *netw)
{
    k_assert(netw, return 0);
    if (netw->link.socket == INVALID_SOCKET)
        return 0;
    struct pollfd p = {netw->link.socket, POLLOUT, 0};
    int rc = poll(&p, 1, 0);
    if (rc == 0)
        return NETW_IO_WANT_WRITE;
    // An interrupted check counts as still pending, so the caller just calls again.
    if (rc < 0)
        return errno == EINTR ? NETW_IO_WANT_WRITE : 0;
    int pending = 0;
    socklen_t len = sizeof(pending);
    // If getsockopt fails, its errno is treated as the connect's failure, and the next address is
    // tried.
    if (getsockopt(netw->link.socket, SOL_SOCKET, SO_ERROR, &pending, &len) != 0)
        pending = errno;
    if (pending == 0) {
        // The IP text comes from the entry that connected. The socket is left non-blocking;
        // nothing here restores blocking mode.
        if (netw->link.rhost_cur && netw->link.ip && !_netw_address_text(netw->link.rhost_cur->ai_addr, netw->link.ip))
            k_log(ERR, "netw_connect_check: inet_ntop failed on socket %d", netw->link.socket);
        netw_set(netw, NETW_CLIENT | NETW_RUN | NETW_THR_ENGINE_STOPPED);
        return 1;
    }
    char *text = _netw_error_text(pending);
    k_log(INFO, "netw_connect_check: connect failed on an address: %s", _netw_or_null(text));
    free(text);
    close(netw->link.socket);
    netw->link.socket = INVALID_SOCKET;
    // The next entry is chosen before connect_next starts it. Once the list is exhausted,
    // connect_next returns 0 and so does this check.
    if (netw->link.rhost_cur)
        netw->link.rhost_cur = netw->link.rhost_cur->ai_next;
    return connect_next(netw) ? NETW_IO_WANT_WRITE : 0;
}

NETWORK *_netw_new_for_binding(NETWORK **netw, const char *port)
{
    k_assert(port, return NULL);
    k_assert(netw, return NULL);
    if (*netw) {
        k_log(ERR, "Cannot use an allocated network. Please pass a NULL network to modify");
        return NULL;
    }
    // WSA starts before the record exists, so on this failure *netw stays NULL.
    if (!netw_init_wsa(1, NETW_WSA_MAJOR, NETW_WSA_MINOR)) {
        k_log(ERR, "Unable to load WSA dll's");
        return NULL;
    }
    *netw = netw_new((size_t)-1, (size_t)-1);
    k_assert((*netw), return NULL);
    (*netw)->link.port = strdup(port);
    // A failed strdup closes the record again.
    if (!(*netw)->link.port) {
        netw_close(netw);
        return NULL;
    }
    return *netw;
}

int netw_make_listening(NETWORK **netw, const char *addr, const char *port, int nb_pending, int ip_version)
{
    NETWORK *n = _netw_new_for_binding(netw, port);
    if (!n)
        return 0;
    memset(&n->link.hints, 0, sizeof(n->link.hints));
    n->link.hints.ai_family = _netw_family_of(ip_version);
    // With a NULL address and AI_PASSIVE, getaddrinfo returns wildcard addresses, so the listener
    // binds on every interface.
    n->link.hints.ai_flags = addr ? 0 : AI_PASSIVE;
    n->link.hints.ai_socktype = SOCK_STREAM;
    n->link.hints.ai_protocol = IPPROTO_TCP;

    int gai = getaddrinfo(addr, port, &n->link.hints, &n->link.rhost);
    if (gai != 0) {
        const char *reason = gai == EAI_SYSTEM ? strerror(errno) : gai_strerror(gai);
        NETW_REPORT(n, "Error when resolving %s:%s getaddrinfo: %s", _netw_or_null(addr), port, reason);
        n->link.rhost = NULL;
        netw_close(netw);
        return 0;
    }
    n->addr_infos_loaded = 1;
    for (struct addrinfo *ai = n->link.rhost; ai; ai = ai->ai_next) {
        SOCKET s = _netw_socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
        if (s == INVALID_SOCKET) {
            char *text = _netw_error_text(errno);
            k_log(ERR, "Error while trying to make a socket: %s", _netw_or_null(text));
            free(text);
            continue;
        }
        // The socket is stored first because netw_setsockopt acts on the record's socket.
        n->link.socket = s;
        /* A server that closes first leaves TIME_WAIT behind; without this a restart on the same port fails. */
        netw_setsockopt(n, SO_REUSEADDR, 1);
        // The first entry that binds wins, and its numeric text becomes link.ip.
        if (bind(s, ai->ai_addr, ai->ai_addrlen) == 0) {
            char *ip = NULL;
            Malloc(ip, char, NETW_IP_SIZE);
            if (!ip) {
                k_log(ERR, "Error allocating 64 bytes for ip");
                netw_close(netw);
                return 0;
            }
            if (!_netw_address_text(ai->ai_addr, ip))
                log_inet_ntop_failure(ai);
            n->link.ip = ip;
            break;
        }
        char *text = _netw_error_text(errno);
        // Each failed bind pushes its own text, so the ring holds one entry per address tried.
        NETW_REPORT(n, "Error from bind() on port %s neterrno: %s", port, _netw_or_null(text));
        free(text);
        close(s);
        n->link.socket = INVALID_SOCKET;
    }
    // The socket is still INVALID_SOCKET here when no entry could be bound, which also covers an
    // empty list.
    if (n->link.socket == INVALID_SOCKET) {
        NETW_REPORT(n, "Couldn't get a socket for listening on port %s", port);
        netw_close(netw);
        return 0;
    }
    // The backlog is stored before listen, even though a listen failure closes the record.
    n->backlog = nb_pending;
    if (listen(n->link.socket, nb_pending) != 0) {
        char *text = _netw_error_text(errno);
        NETW_REPORT(n, "listen() failed on port %s: %s", port, _netw_or_null(text));
        free(text);
        netw_close(netw);
        return 0;
    }
    netw_set(n, NETW_SERVER | NETW_RUN | NETW_THR_ENGINE_STOPPED);
    return 1;
}

NETWORK *netw_accept_from_ex(NETWORK *from, size_t send_list_limit, size_t recv_list_limit, int mode_or_timeout,
                             int *error)
{
    k_assert(from, return NULL);
    // *error starts at 0, so it stays 0 on success unless the accept or TLS step writes a reason.
    if (error)
        *error = 0;
    if (!netw_init_wsa(1, NETW_WSA_MAJOR, NETW_WSA_MINOR)) {
        k_log(ERR, "Unable to load WSA dll's");
        return NULL;
    }
    NETWORK *netw = netw_new(send_list_limit, recv_list_limit);
    if (!netw)
        return NULL;

    SOCKET s = accept_by_mode(from, netw, mode_or_timeout, error);
    if (s == INVALID_SOCKET) {
        netw_close(&netw);
        return NULL;
    }
    netw->link.socket = s;
    // The accepted socket is made blocking whatever mode the listener is in, and is_blocking is
    // set to match.
    netw_set_blocking(netw, 1);
    netw->link.is_blocking = 1;

    // Only IPv4 and IPv6 peers give a port; any other family leaves it at 0, so the text is "0".
    unsigned peer_port = 0;
    const struct sockaddr *peer = (const struct sockaddr *)&netw->link.raddr;
    if (peer->sa_family == AF_INET)
        peer_port = ntohs(((const struct sockaddr_in *)peer)->sin_port);
    else if (peer->sa_family == AF_INET6)
        peer_port = ntohs(((const struct sockaddr_in6 *)peer)->sin6_port);
    char port_text[k_port_text_size];
    // "%u" of a port is at most 65535, which fits the 8-byte buffer.
    snprintf(port_text, sizeof(port_text), "%u", peer_port);
    netw->link.port = strdup(port_text);
    if (!netw->link.port) {
        k_assert(netw->link.port, netw_close(&netw); return NULL);
    }
    Malloc(netw->link.ip, char, NETW_IP_SIZE);
    if (!netw->link.ip) {
        k_log(ERR, "Error allocating 64 bytes for ip");
        netw_close(&netw);
        return NULL;
    }
    // A failure to turn the address into text is only logged; the connection is kept.
    if (!_netw_address_text(peer, netw->link.ip)) {
        char *text = _netw_error_text(errno);
        k_log(ERR, "inet_ntop: %p , %s", (void *)&netw->link.raddr, _netw_or_null(text));
        free(text);
    }
    netw_setsockopt(netw, SO_REUSEADDR, 1);
    netw_setsockopt(netw, SO_KEEPALIVE, 1);
    netw_set(netw, NETW_SERVER | NETW_RUN | NETW_THR_ENGINE_STOPPED);
    k_log(DEBUG, "Connection accepted from %s:%s socket %d", netw->link.ip, netw->link.port, s);

    // TLS is used only when the listener's crypto_algo is OpenSSL; otherwise the plain connection
    // is returned.
    if (from->crypto_algo != NETW_ENCRYPT_OPENSSL)
        return netw;
    if (!accept_tls(from, netw, error)) {
        netw_close(&netw);
        return NULL;
    }
    return netw;
}

NETWORK *netw_accept_from(NETWORK *from)
{
    // A mode of 0 selects the blocking accept, retried after signals.
    return netw_accept_from_ex(from, (size_t)-1, (size_t)-1, 0, NULL);
}

NETWORK *netw_accept_from_to(NETWORK *from, int mode_or_timeout)
{
    // mode_or_timeout picks the mode: 1 or more is a wait in ms, -1 is a single non-blocking try,
    // any other value is blocking.
    return netw_accept_from_ex(from, (size_t)-1, (size_t)-1, mode_or_timeout, NULL);
}

// The handshake runs non-blocking, one step at a time. Between steps, poll waits for the direction
// the step asked for, within the time left. When the handshake is done, the result is whatever
// netw_set_blocking(netw, 1) returns. Failure paths leave the socket non-blocking for the caller
// to close.
int _netw_ssl_accept_with_timeout(NETWORK *netw, int limit_ms, int *timed_out)
{
    *timed_out = 0;
    SSL_set_accept_state(netw->ssl);
    if (!netw_set_blocking(netw, 0))
        return 0;
    K_TIME timer;
    start_HiTimer(&timer);
    int64_t remaining = (int64_t)limit_ms * 1000;
    for (;;) {
        int step = _netw_ssl_handshake_step(netw);
        if (step == 1)
            return netw_set_blocking(netw, 1);
        if (step == 0)
            return 0;
        remaining -= get_usec(&timer);
        if (remaining <= 0) {
            *timed_out = 1;
            return 0;
        }
        // A step of NETW_IO_WANT_READ waits for POLLIN, and any other wanting step waits for
        // POLLOUT. For example, with a 500 ms limit and 120 ms already spent, poll waits at most
        // 380 ms. A poll that returns 0 or EINTR just leads to another step.
        short events = step == NETW_IO_WANT_READ ? POLLIN : POLLOUT;
        struct pollfd p = {netw->link.socket, events, 0};
        if (poll(&p, 1, usec_to_wait_ms(remaining)) < 0 && errno != EINTR)
            return 0;
    }
}

int _netw_family_of(int ip_version)
{
    if (ip_version == 1)
        return AF_INET;
    if (ip_version == 2)
        return AF_INET6;
    return AF_UNSPEC;
}

int _netw_address_text(const struct sockaddr *addr, char *out)
{
    // Other families are refused with EAFNOSUPPORT before _netw_sockaddr_addr is called, so only
    // IPv4 and IPv6 addresses reach it.
    if (addr->sa_family != AF_INET && addr->sa_family != AF_INET6) {
        errno = EAFNOSUPPORT;
        return 0;
    }
    // out must hold NETW_IP_SIZE bytes. inet_ntop fails, with errno set, when the text does not
    // fit.
    return inet_ntop(addr->sa_family, _netw_sockaddr_addr(addr), out, NETW_IP_SIZE) != NULL;
}
