/* The NETWORK record: creation, options, state flags, sockets and the closing sequence. */
#include "k_network_private.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>

#include <openssl/err.h>

#include "k_network_engine.h"
#include "k_network_pool.h"
#include "k_platform.h"
#include "k_time.h"

namespace {

// Set to 1 by netw_init_wsa(1, ...) and to 0 by netw_init_wsa(0, ...); any other mode only reads
// it back. It is atomic, so threads may query it without a lock.
std::atomic<int> s_wsa_started{0};
// Only stored by netw_set_socket_no_inherit and read by netw_get_socket_no_inherit;
// _netw_apply_no_inherit does not consult it.
std::atomic<int> s_socket_no_inherit{0};

// Close waits count in these turns: a limit of N seconds becomes N*10 turns of 100 ms, so 3
// seconds is 30 turns.
constexpr int k_close_turn_ms = 100;   /* one turn of the thread wait and of the drain */
// The drain buffer sits on the stack and is refilled on each turn; its contents are never looked
// at.
constexpr size_t k_drain_chunk = 4096; /* bytes read and dropped per drain turn */
// _netw_sendbuf_pending sleeps this long between two reads of the send queue.
constexpr int k_sendbuf_poll_ms = 10;  /* step of the send-buffer wait */

/* The fields a socket option is remembered in, and the text of its failure. */
struct SockOpt {
    int optname;
    int level;
    // The NETWORK member that keeps the last value applied; apply_sockopt writes it only after
    // setsockopt succeeded.
    int32_t NETWORK::*field;
    // netw_setsockopt uses this so that -1, the "not set" value from netw_new, can be stored back
    // without touching the socket. For SO_LINGER a negative value does reach the socket and turns
    // lingering off.
    bool skip_negative; /* negative values are stored without a socket call */
    // printf format that takes the socket number and the error text, in that order.
    const char *failure;
};

// netw_setsockopt searches this table by optname. An option that is neither in it nor one of the
// NETW_OPT_ cases is reported as unsupported.
const SockOpt k_sock_opts[] = {
    {TCP_NODELAY, IPPROTO_TCP, &NETWORK::tcp_nodelay, true,
     "Error from setsockopt(TCP_NODELAY) on socket %d. neterrno: %s"},
    {SO_REUSEADDR, SOL_SOCKET, &NETWORK::so_reuseaddr, false,
     "Error from setsockopt(SO_REUSEADDR) on socket %d. neterrno: %s"},
    {SO_KEEPALIVE, SOL_SOCKET, &NETWORK::so_keepalive, false,
     "Error from setsockopt(SO_KEEPALIVE) on socket %d. neterrno: %s"},
    {SO_LINGER, SOL_SOCKET, &NETWORK::so_linger, false,
     "Error from setsockopt(SO_LINGER) on socket %d. neterrno: %s"},
    {SO_SNDBUF, SOL_SOCKET, &NETWORK::so_sndbuf, true,
     "Error from setsockopt(SO_SNDBUF) on socket %d. neterrno: %s"},
    {SO_RCVBUF, SOL_SOCKET, &NETWORK::so_rcvbuf, true,
     "Error from setsockopt(SO_RCVBUF) on socket %d. neterrno: %s"},
    {SO_SNDTIMEO, SOL_SOCKET, &NETWORK::so_sndtimeo, true,
     "Error from setsockopt(SO_SNDTIMEO) on socket %d. neterrno: %s"},
    {SO_RCVTIMEO, SOL_SOCKET, &NETWORK::so_rcvtimeo, true,
     "Error from setsockopt(SO_RCVTIMEO) on socket %d. neterrno: %s"},
};

// Converts the int to the type the option expects, applies it, and returns 1 on success or 0 after
// reporting the error.
int apply_sockopt(NETWORK *netw, const SockOpt &opt, int value)
{
    int rc;
    // A negative value turns lingering off; otherwise lingering is on for value seconds, so 5
    // gives l_onoff 1 and l_linger 5.
    if (opt.optname == SO_LINGER) {
        struct linger l;
        l.l_onoff = value < 0 ? 0 : 1;
        l.l_linger = value < 0 ? 0 : value;
        rc = setsockopt(netw->link.socket, opt.level, opt.optname, &l, sizeof(l));
    } else if (opt.optname == SO_SNDTIMEO || opt.optname == SO_RCVTIMEO) {
        struct timeval tv;
        // Milliseconds are split into a timeval: 2500 gives 2 s and 500000 us.
        tv.tv_sec = value / 1000;
        tv.tv_usec = (value % 1000) * 1000;
        rc = setsockopt(netw->link.socket, opt.level, opt.optname, &tv, sizeof(tv));
    } else {
        rc = setsockopt(netw->link.socket, opt.level, opt.optname, &value, sizeof(value));
    }
    // On failure the remembered field keeps its previous value.
    if (rc != 0) {
        char *text = _netw_error_text(errno);
        NETW_REPORT(netw, opt.failure, netw->link.socket, _netw_or_null(text));
        free(text);
        return 0;
    }
    // The caller's int is stored, not the converted struct, so the field reads back the same
    // number that was passed in.
    netw->*opt.field = value;
    return 1;
}

// Reads one int field under eventbolt, the same mutex netw_set holds while it writes the mode,
// state and engine status.
int locked_state_read(NETWORK *netw, int32_t NETWORK::*field)
{
    pthread_mutex_lock(&netw->eventbolt);
    int value = netw->*field;
    pthread_mutex_unlock(&netw->eventbolt);
    return value;
}

void wait_engine_threads(NETWORK *netw)
{
    // Returns at once when no wait was set (netw_new leaves it at -1) or when the threaded engine
    // is not running.
    if (netw->close_threads_wait_sec <= 0 || netw->threaded_engine_status != NETW_THR_ENGINE_STARTED)
        return;
    const int limit = netw->close_threads_wait_sec * 10;
    int running = 0;
    // Polls the count of running threads every 100 ms until it drops below 1 or the limit runs
    // out; a wait of 2 seconds gives 20 turns. The threads are never forced, only reported.
    for (int turn = 0; turn < limit; turn++) {
        running = locked_state_read(netw, &NETWORK::nb_running_threads);
        if (running < 1)
            return;
        k_usleep((uint64_t)k_close_turn_ms * 1000);
    }
    // Read once more after the last sleep, so the log gives the count as it stands at the end of
    // the wait.
    running = locked_state_read(netw, &NETWORK::nb_running_threads);
    if (running > 0) {
        const char *name = netw_flag_to_string((uint32_t)netw->state);
        k_log(ERR, "netw %d: %d threads are still running after %d seconds, netw is in state %s (%u)",
              netw->link.socket, running, netw->close_threads_wait_sec, _netw_or_null(name),
              (unsigned)netw->state);
    }
}

/* Sends our close_notify once and never waits for the peer's: a peer that neither answers nor closes must
 * not hold the closing thread. The socket is made non-blocking first so that even a full send buffer
 * cannot stall the call. */
void shutdown_tls(NETWORK *netw, int running)
{
    // A server-mode record normally has no SSL handle and is logged at debug level; in any other
    // mode the missing handle is logged as an error. Either way nothing is sent.
    if (!netw->ssl) {
        if (netw->mode == NETW_SERVER)
            k_log(DEBUG, "listening socket %d has no SSL handle (expected)", netw->link.socket);
        else
            k_log(ERR, "SSL handle of socket %d was already NULL", netw->link.socket);
        return;
    }
    if (running > 0)
        k_log(WARNING, "netw %d: forcing bidirectional SSL_shutdown with %d threads still running",
              netw->link.socket, running);
    // The flag is not restored, because netw_close closes the socket right after this call.
    int flags = fcntl(netw->link.socket, F_GETFL);
    if (flags >= 0)
        fcntl(netw->link.socket, F_SETFL, flags | O_NONBLOCK);
    // Empties the thread's OpenSSL error queue so that SSL_get_error reports only what
    // SSL_shutdown did.
    ERR_clear_error();
    // Only a negative result counts as a failure; 0 means our close_notify went out and the peer's
    // has not arrived, which this function does not wait for.
    int rc = SSL_shutdown(netw->ssl);
    if (rc < 0) {
        int err = SSL_get_error(netw->ssl, rc);
        if (running > 0)
            k_log(ERR, "netw %d: SSL_shutdown() failed with %d threads still running: %d", netw->link.socket,
                  running, err);
        else if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE)
            k_log(DEBUG, "SSL_shutdown() would block on non-blocking socket %d: %d", netw->link.socket, err);
        else if (err == SSL_ERROR_SYSCALL || err == SSL_ERROR_SSL)
            k_log(DEBUG, "SSL_shutdown() peer already closed: %d", err);
        else
            k_log(ERR, "SSL_shutdown() failed: %d", err);
    }
    // Clears again so that errors left by the shutdown do not show up in later OpenSSL calls on
    // this thread.
    ERR_clear_error();
}

void drain_socket(NETWORK *netw)
{
    // Runs only when a positive drain time was set; netw_close calls it after SHUT_WR.
    if (netw->close_drain_sec <= 0)
        return;
    const int limit = netw->close_drain_sec * 10;
    char buf[k_drain_chunk];
    // Reads and drops incoming bytes until the peer closes (recv returns 0), an error occurs, or
    // the turns run out. Every turn counts, including one that received data, so a peer that keeps
    // sending uses up turns faster than 100 ms each.
    for (int turn = 0; turn < limit; turn++) {
        struct pollfd p = {netw->link.socket, POLLIN, 0};
        int rc = poll(&p, 1, k_close_turn_ms);
        if (rc == 0)
            continue;
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            char *text = _netw_error_text(errno);
            k_log(ERR, "select() error on socket %d during close: %s", netw->link.socket, _netw_or_null(text));
            free(text);
            return;
        }
        ssize_t got = recv(netw->link.socket, buf, sizeof(buf), 0);
        if (got > 0)
            continue;
        if (got == 0)
            return;
        // errno is saved before the logging calls, which may change it.
        int code = errno;
        // These codes mean the peer has gone or nothing more is coming, so they are logged at
        // debug level and not as errors.
        if (_netw_errno_would_block(code) || code == EINTR || code == ECONNRESET || code == ENOTCONN ||
            code == ESHUTDOWN) {
            k_log(DEBUG, "wait close: connection gracefully closed on socket %d (%s:%s)", netw->link.socket,
                  _netw_or_null(netw->link.ip), _netw_or_null(netw->link.port));
        } else {
            char *text = _netw_error_text(code);
            k_log(ERR, "read returned error %d when closing socket %d (%s:%s): %s", code, netw->link.socket,
                  _netw_or_null(netw->link.ip), _netw_or_null(netw->link.port), _netw_or_null(text));
            free(text);
        }
        return;
    }
}

void free_text(char **text)
{
    // Free is called only for a text that is set, so a NULL field is skipped.
    if (*text)
        Free(*text);
}

} // namespace

/* ---- sockets ---- */

int netw_init_wsa(int mode, int major, int minor)
{
    (void)major;
    (void)minor;
    // Mode 1 starts: this platform needs no socket start-up, so only SIGPIPE is handled and the
    // flag is set.
    if (mode == 1) {
        /* Sockets need no start-up here; a write to a reset peer must fail with EPIPE, not kill us. */
        kp_ignore_sigpipe();
        s_wsa_started = 1;
        return 1;
    }
    if (mode == 0) {
        s_wsa_started = 0;
        return 1;
    }
    // Any mode other than 0 or 1 only reports whether start-up was done.
    return s_wsa_started.load();
}

int netw_set_socket_no_inherit(int flag)
{
    // Returns the previous flag; any nonzero argument is stored as 1.
    return s_socket_no_inherit.exchange(flag ? 1 : 0);
}

int netw_get_socket_no_inherit(void)
{
    return s_socket_no_inherit.load();
}

// Marks a descriptor that was made elsewhere, for example one given to netw_adopt_client_fd, as
// close-on-exec. INVALID_SOCKET is passed back untouched, and a failing fcntl is ignored.
SOCKET _netw_apply_no_inherit(SOCKET s)
{
    /* Always: the program starts child processes, and an inherited listener keeps its port bound. */
    if (s != INVALID_SOCKET) {
        int flags = fcntl(s, F_GETFD);
        if (flags >= 0)
            fcntl(s, F_SETFD, flags | FD_CLOEXEC);
    }
    return s;
}

SOCKET _netw_socket(int family, int type, int protocol)
{
    // SOCK_CLOEXEC is set when the socket is created, so there is no moment in which a child
    // started by another thread could inherit it.
    return socket(family, type | SOCK_CLOEXEC, protocol);
}

SOCKET _netw_accept(SOCKET listener, struct sockaddr *addr, socklen_t *addrlen)
{
    SOCKET s;
    // A connection that the peer aborted before it was accepted is skipped and the next one
    // accepted. Any other failure is returned with errno set.
    do {
        s = accept4(listener, addr, addrlen, SOCK_CLOEXEC);
    } while (s == INVALID_SOCKET && errno == ECONNABORTED);
    return s;
}

const void *_netw_sockaddr_addr(const struct sockaddr *addr)
{
    // Any family other than AF_INET is read as IPv6.
    if (addr->sa_family == AF_INET)
        return &((const struct sockaddr_in *)addr)->sin_addr;
    return &((const struct sockaddr_in6 *)addr)->sin6_addr;
}

int _netw_sendbuf_pending(SOCKET s, int wait_ms)
{
    /* Only asked for when the caller set a wait; without one a normal close must not report its queue. */
    if (s == INVALID_SOCKET || wait_ms <= 0)
        return 0;
    const int64_t deadline = kp_monotonic_ns() + (int64_t)wait_ms * 1000000;
    for (;;) {
        int pending = 0;
        // On Linux SIOCOUTQ gives the bytes still in the send queue. If it fails, nothing is
        // reported.
        if (ioctl(s, SIOCOUTQ, &pending) != 0)
            return 0;
        // Returns as soon as the queue is empty or when the deadline passes, with the bytes left.
        // A wait of 50 ms makes about five reads 10 ms apart.
        if (pending <= 0 || kp_monotonic_ns() >= deadline)
            return pending;
        k_usleep((uint64_t)k_sendbuf_poll_ms * 1000);
    }
}

int _netw_poll(SOCKET s, short events, int timeout_ms, short *revents)
{
    // The deadline is fixed once, so a poll restarted after EINTR does not wait the full timeout
    // again. A negative timeout keeps wait at -1, which means no limit.
    const int64_t deadline = kp_monotonic_ns() + (int64_t)(timeout_ms < 0 ? 0 : timeout_ms) * 1000000;
    int wait = timeout_ms;
    for (;;) {
        struct pollfd p = {s, events, 0};
        int rc = poll(&p, 1, wait);
        // revents is written only when poll reported an event.
        if (rc > 0 && revents)
            *revents = p.revents;
        if (rc >= 0 || errno != EINTR)
            return rc;
        if (timeout_ms >= 0) {
            int64_t left_ns = deadline - kp_monotonic_ns();
            if (left_ns <= 0)
                return 0;
            // Rounds the time left up to whole milliseconds: 1200000 ns left gives a wait of 2 ms,
            // not 1.
            wait = (int)((left_ns + 999999) / 1000000);
        }
    }
}

int _netw_socket_is_blocking(SOCKET s)
{
    int flags = fcntl(s, F_GETFL);
    // A failing fcntl counts as non-blocking.
    return flags >= 0 && !(flags & O_NONBLOCK);
}

int netw_set_blocking(NETWORK *netw, int is_blocking)
{
    k_assert(netw, return 0);
    int flags = fcntl(netw->link.socket, F_GETFL);
    int rc = -1;
    if (flags >= 0)
        rc = fcntl(netw->link.socket, F_SETFL, is_blocking == 1 ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
    if (rc < 0) {
        char *text = _netw_error_text(errno);
        NETW_REPORT(netw, "ioctlsocket failed with error: %d , neterrno: %s", -1, _netw_or_null(text));
        free(text);
        return 0;
    }
    netw->link.is_blocking = is_blocking;
    return 1;
}

int netw_setsockopt(NETWORK *netw, int optname, int value)
{
    k_assert(netw, return 0);
    switch (optname) {
    // These options only set fields of the record that the close and send code reads; the socket
    // is not touched.
    case NETW_OPT_CLOSE_SENDBUF_WAIT:
        netw->close_sendbuf_wait_msec = value;
        return 1;
    case NETW_OPT_CLOSE_THREADS_WAIT:
        netw->close_threads_wait_sec = value;
        return 1;
    case NETW_OPT_SEND_PAUSE:
        netw->send_pause_usec = value;
        return 1;
    case NETW_OPT_CLOSE_DRAIN:
        netw->close_drain_sec = value;
        return 1;
    case NETW_OPT_TLS_ACCEPT_TIMEOUT:
        // A negative TLS accept timeout is stored as 0.
        netw->tls_accept_timeout_msec = value < 0 ? 0 : value;
        return 1;
    default:
        break;
    }
    for (const SockOpt &opt : k_sock_opts) {
        if (opt.optname != optname)
            continue;
        // A negative value for these options is only recorded, which restores the "not set" state
        // without a system call.
        if (opt.skip_negative && value < 0) {
            netw->*opt.field = value;
            return 1;
        }
        return apply_sockopt(netw, opt, value);
    }
    NETW_REPORT(netw, "%d is not a supported setsockopt", optname);
    return 0;
}

/* ---- record ---- */

NETWORK *netw_new(size_t send_list_limit, size_t recv_list_limit)
{
    NETWORK *netw = NULL;
    Malloc(netw, NETWORK, 1);
    k_assert(netw, return NULL);

    // -1 marks a backlog, mode and user id that have not been set yet.
    netw->backlog = -1;
    netw->mode = -1;
    netw->user_id = -1;
    netw->nb_running_threads = 0;
    // A new record starts as exited, with its engine stopped, until netw_set changes that.
    netw->state = NETW_EXITED;
    netw->threaded_engine_status = NETW_THR_ENGINE_STOPPED;
    netw->compression_mode = 1;
    netw->link.socket = INVALID_SOCKET;

    // Each failed step destroys what the steps before it made, then frees the record.
    if (pthread_mutex_init(&netw->sendbolt, NULL) != 0) {
        k_log(ERR, "Error initializing netw -> sendbolt");
        Free(netw);
        return NULL;
    }
    if (pthread_mutex_init(&netw->recvbolt, NULL) != 0) {
        k_log(ERR, "Error initializing netw -> recvbolt");
        pthread_mutex_destroy(&netw->sendbolt);
        Free(netw);
        return NULL;
    }
    if (pthread_mutex_init(&netw->eventbolt, NULL) != 0) {
        k_log(ERR, "Error initializing netw -> eventbolt");
        pthread_mutex_destroy(&netw->sendbolt);
        pthread_mutex_destroy(&netw->recvbolt);
        Free(netw);
        return NULL;
    }
    if (sem_init(&netw->send_blocker, 0, 0) != 0) {
        k_log(ERR, "Error initializing netw -> eventbolt");
        pthread_mutex_destroy(&netw->sendbolt);
        pthread_mutex_destroy(&netw->recvbolt);
        pthread_mutex_destroy(&netw->eventbolt);
        Free(netw);
        return NULL;
    }

    // The three list failures are checked together so that one cleanup through netw_close handles
    // them. That call can run here because the mutexes and the semaphore exist and the socket is
    // still INVALID_SOCKET, so the socket steps are skipped.
    bool lists_ok = true;
    netw->recv_buf = new_generic_list(recv_list_limit);
    if (!netw->recv_buf) {
        k_log(ERR, "Error when creating receive list with %zu item limit", recv_list_limit);
        lists_ok = false;
    }
    netw->send_buf = new_generic_list(send_list_limit);
    if (lists_ok && !netw->send_buf) {
        k_log(ERR, "Error when creating send list with %zu item limit", send_list_limit);
        lists_ok = false;
    }
    // The largest size_t is passed as the limit of the pools list.
    netw->pools = new_generic_list((size_t)-1);
    if (lists_ok && !netw->pools) {
        k_log(ERR, "Error when creating pools list");
        lists_ok = false;
    }
    if (!lists_ok) {
        netw_close(&netw);
        return NULL;
    }

    netw->addr_infos_loaded = 0;
    netw->send_pause_usec = 0;
    // -1 means that setsockopt was never applied; the close waits below are skipped for any value
    // not above 0.
    netw->so_reuseaddr = -1;
    netw->so_keepalive = -1;
    netw->tcp_nodelay = -1;
    netw->so_sndbuf = -1;
    netw->so_rcvbuf = -1;
    netw->so_sndtimeo = -1;
    netw->so_rcvtimeo = -1;
    netw->so_linger = -1;
    netw->close_sendbuf_wait_msec = -1;
    netw->close_threads_wait_sec = -1;
    netw->close_drain_sec = -1;
    netw->tls_accept_timeout_msec = 0;
    netw->is_udp = 0;
    netw->crypto_algo = NETW_ENCRYPT_NONE;
    // The default I/O functions, kept as pointers so they can be replaced on a record.
    netw->send_fn = send_data;
    netw->recv_fn = recv_data;
    netw->send_once_fn = send_data_once;
    netw->recv_once_fn = recv_data_once;
    netw->link.is_blocking = 1;
    return netw;
}

int netw_set(NETWORK *netw, uint32_t flags)
{
    k_assert(netw, return 0);
    // Buffer operations take their own mutex, sendbolt or recvbolt; mode, state and engine status
    // are changed under eventbolt.
    if (flags & NETW_EMPTY_SENDBUF) {
        pthread_mutex_lock(&netw->sendbolt);
        if (netw->send_buf)
            list_empty(netw->send_buf);
        pthread_mutex_unlock(&netw->sendbolt);
    }
    if (flags & NETW_EMPTY_RECVBUF) {
        pthread_mutex_lock(&netw->recvbolt);
        if (netw->recv_buf)
            list_empty(netw->recv_buf);
        pthread_mutex_unlock(&netw->recvbolt);
    }
    if (flags & NETW_DESTROY_SENDBUF) {
        pthread_mutex_lock(&netw->sendbolt);
        if (netw->send_buf)
            list_destroy(&netw->send_buf);
        pthread_mutex_unlock(&netw->sendbolt);
    }
    if (flags & NETW_DESTROY_RECVBUF) {
        pthread_mutex_lock(&netw->recvbolt);
        if (netw->recv_buf)
            list_destroy(&netw->recv_buf);
        pthread_mutex_unlock(&netw->recvbolt);
    }
    pthread_mutex_lock(&netw->eventbolt);
    if (flags & NETW_CLIENT)
        netw->mode = NETW_CLIENT;
    if (flags & NETW_SERVER)
        netw->mode = NETW_SERVER;
    // When several state flags are passed, the last in this order wins: NETW_RUN | NETW_ERROR
    // stores NETW_ERROR. Likewise NETW_SERVER wins over NETW_CLIENT, and STOPPED over STARTED.
    const uint32_t states[] = {NETW_RUN, NETW_EXITED, NETW_ERROR, NETW_EXIT_ASKED};
    /* The engine's threads read the state without the lock, once per pass. */
    for (uint32_t s : states)
        if (flags & s)
            std::atomic_ref<int32_t>(netw->state).store((int32_t)s, std::memory_order_release);
    if (flags & NETW_THR_ENGINE_STARTED)
        netw->threaded_engine_status = NETW_THR_ENGINE_STARTED;
    if (flags & NETW_THR_ENGINE_STOPPED)
        netw->threaded_engine_status = NETW_THR_ENGINE_STOPPED;
    pthread_mutex_unlock(&netw->eventbolt);
    // Posted after the lock is released, so that a thread waiting on send_blocker wakes and can
    // see the stopping state.
    if (flags & (NETW_EXIT_ASKED | NETW_EXITED | NETW_ERROR))
        sem_post(&netw->send_blocker);
    return 1;
}

int netw_get_state(NETWORK *netw, int *state, int *thr_engine_status)
{
    if (!netw) {
        k_log(ERR, "Can't get status of a NULL network");
        return 0;
    }
    // Both values are read under one lock, so they belong to the same moment. A NULL output
    // pointer is skipped.
    pthread_mutex_lock(&netw->eventbolt);
    if (state)
        *state = netw->state;
    if (thr_engine_status)
        *thr_engine_status = netw->threaded_engine_status;
    pthread_mutex_unlock(&netw->eventbolt);
    return 1;
}

int netw_get_queue_status(NETWORK *netw, size_t *nb_to_send, size_t *nb_to_read)
{
    k_assert(netw, return 0);
    k_assert(nb_to_send, return 0);
    k_assert(nb_to_read, return 0);
    // The two counts are taken under separate locks, so they are not one snapshot. A destroyed
    // list counts as 0.
    pthread_mutex_lock(&netw->sendbolt);
    *nb_to_send = netw->send_buf ? netw->send_buf->nb_items : 0;
    pthread_mutex_unlock(&netw->sendbolt);
    pthread_mutex_lock(&netw->recvbolt);
    *nb_to_read = netw->recv_buf ? netw->recv_buf->nb_items : 0;
    pthread_mutex_unlock(&netw->recvbolt);
    return 1;
}

int netw_set_compression_mode(NETWORK *netw, int mode)
{
    k_assert(netw, return 0);
    // Only modes 0, 1 and 2 are accepted; netw_new sets 1.
    if (mode < 0 || mode > 2) {
        k_log(ERR, "netw_set_compression_mode: unknown mode %d", mode);
        return 0;
    }
    netw->compression_mode = mode;
    return 1;
}

int _netw_watch_tell(NETWORK *netw, SOCKET s)
{
    // Without an attach callback the call counts as a success.
    return netw->watch.attach ? netw->watch.attach(s, netw->watch.user) : 1;
}

int netw_close(NETWORK **netw_ptr)
{
    k_assert(netw_ptr && (*netw_ptr), return 0);
    NETWORK *netw = *netw_ptr;

    // The closing order is: wait for the engine threads, report the send queue, leave the pools,
    // stop the engine, end TLS, half-close, drain, tell the watch callback, close the socket, then
    // free everything the record owns.
    wait_engine_threads(netw);

    if (netw->link.socket != INVALID_SOCKET) {
        // The wait is bounded by close_sendbuf_wait_msec and only produces a log; data still
        // queued does not stop the close.
        int pending = _netw_sendbuf_pending(netw->link.socket, netw->close_sendbuf_wait_msec);
        if (pending > 0)
            k_log(ERR, "socket %d (%s:%s) %d octets still in send buffer before closing after a wait of %d msecs",
                  netw->link.socket, _netw_or_null(netw->link.ip), _netw_or_null(netw->link.port), pending,
                  netw->close_sendbuf_wait_msec);
    }

    /* Out of every pool first, so that no broadcast reaches the record while it goes away. */
    if (netw->pools) {
        list_foreach(node, netw->pools)
            netw_pool_remove((NETWORK_POOL *)node->ptr, netw);
        list_destroy(&netw->pools);
    }
    // The engine status is read under the lock because the engine's threads may change it.
    if (locked_state_read(netw, &NETWORK::threaded_engine_status) == NETW_THR_ENGINE_STARTED)
        netw_stop_thr_engine(netw);
    // Used only in shutdown_tls's log messages.
    int running = locked_state_read(netw, &NETWORK::nb_running_threads);

    if (netw->link.socket != INVALID_SOCKET) {
        if (netw->crypto_algo == NETW_ENCRYPT_OPENSSL)
            shutdown_tls(netw, running);
        // The FIN sent here lets the peer see the end of the stream and close, and the drain waits
        // for that close.
        shutdown(netw->link.socket, SHUT_WR);
        drain_socket(netw);
        // The watcher is told before close() so that it lets go of the descriptor before the
        // kernel can hand that number out again.
        _netw_watch_tell(netw, INVALID_SOCKET);
        close(netw->link.socket);
        k_log(DEBUG, "socket %d closed", netw->link.socket);
        netw->link.socket = INVALID_SOCKET;
    }
    /* TLS objects are released whatever became of the socket (the owner may have closed it itself). */
    if (netw->ssl) {
        SSL_free(netw->ssl);
        netw->ssl = NULL;
    }
    if (netw->ctx) {
        SSL_CTX_free(netw->ctx);
        netw->ctx = NULL;
    }
    free_text(&netw->key);
    free_text(&netw->certificate);
    free_text(&netw->link.ip);
    free_text(&netw->link.port);
    // rhost_cur points into the rhost list, so it is cleared together with it.
    if (netw->link.rhost) {
        freeaddrinfo(netw->link.rhost);
        netw->link.rhost = NULL;
        netw->link.rhost_cur = NULL;
    }

    // The buffers are destroyed through netw_set, which takes their mutexes, so this must come
    // before those mutexes are destroyed below.
    netw_set(netw, NETW_DESTROY_RECVBUF | NETW_DESTROY_SENDBUF);
    pthread_mutex_destroy(&netw->recvbolt);
    pthread_mutex_destroy(&netw->sendbolt);
    pthread_mutex_destroy(&netw->eventbolt);
    sem_destroy(&netw->send_blocker);
    Free(netw);
    *netw_ptr = NULL;
    return 1;
}

int netw_adopt_client_fd(NETWORK **netw, SOCKET fd, const char *ip, const char *port)
{
    k_assert(netw, return 0);
    // *netw must be NULL on entry, so an existing record is never overwritten.
    if (*netw) {
        k_log(ERR, "netw_adopt_client_fd: target NETWORK must be empty");
        return 0;
    }
    if (fd == INVALID_SOCKET || fd < 0) {
        k_log(ERR, "netw_adopt_client_fd: invalid socket");
        return 0;
    }
    // Mode 1 also makes writes to a reset peer fail with EPIPE instead of raising SIGPIPE.
    if (!netw_init_wsa(1, NETW_WSA_MAJOR, NETW_WSA_MINOR)) {
        k_log(ERR, "netw_adopt_client_fd: unable to load WSA dll's");
        return 0;
    }
    *netw = netw_new((size_t)-1, (size_t)-1);
    k_assert(netw && (*netw), return 0);
    (*netw)->link.socket = _netw_apply_no_inherit(fd);
    (*netw)->link.ip = strdup(ip ? ip : "");
    (*netw)->link.port = strdup(port ? port : "");
    // The socket was already stored in the record, so closing it on this failure also closes fd.
    // Failures before this point leave fd untouched.
    if (!(*netw)->link.ip || !(*netw)->link.port) {
        netw_close(netw);
        return 0;
    }
    // The record is marked as a running client with its engine stopped, so netw_close will not try
    // to stop an engine for it.
    netw_set(*netw, NETW_CLIENT | NETW_RUN | NETW_THR_ENGINE_STOPPED);
    k_log(DEBUG, "netw_adopt_client_fd: adopted socket %d for %s:%s", fd, (*netw)->link.ip, (*netw)->link.port);
    return 1;
}
