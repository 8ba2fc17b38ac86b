/* Byte I/O over the plain socket of a NETWORK. */
#include "k_network_private.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/types.h>

namespace {

// Selects the direction for one_call, peer_gone and the two transfer loops, so that send and recv
// share one code path.
enum class Dir { send, recv };

// Makes exactly one system call for at most n bytes and returns its result unchanged: a byte
// count, 0, or -1 with errno set.
ssize_t one_call(Dir dir, SOCKET s, char *buf, size_t n)
{
    /* MSG_NOSIGNAL: a peer that reset the connection gives EPIPE, never SIGPIPE. */
    return dir == Dir::send ? send(s, buf, n, MSG_NOSIGNAL) : recv(s, buf, n, 0);
}

/* Codes that mean the peer is gone: the send side also counts a broken pipe. */
bool peer_gone(Dir dir, int code, bool shutdown_counts)
{
    if (code == ECONNRESET || code == ENOTCONN)
        return true;
    // move_all always passes true for shutdown_counts; move_once passes true only when sending, so
    // on a recv that returns once, ESHUTDOWN is reported as an error instead.
    if (shutdown_counts && code == ESHUTDOWN)
        return true;
    return dir == Dir::send && code == EPIPE;
}

/* On a blocking socket EAGAIN can only mean that SO_SNDTIMEO / SO_RCVTIMEO ran out: that is a time-out
 * error, shown with the system's time-out text, not something to retry. */
int effective_code(SOCKET s, int code)
{
    // On a non-blocking socket the would-block code is kept, so move_once can turn it into
    // NETW_IO_WANT_WRITE or NETW_IO_WANT_READ.
    if (_netw_errno_would_block(code) && _netw_socket_is_blocking(s))
        return ETIMEDOUT;
    return code;
}

void report_code(NETWORK *netw, const char *format, SOCKET s, int code)
{
    // The text may be NULL; _netw_or_null handles that for the report, and the text is freed after
    // the report either way.
    char *text = _netw_error_text(code);
    NETW_REPORT(netw, format, s, _netw_or_null(text));
    free(text);
}

/* Moves all n bytes (send_data / recv_data). */
int64_t move_all(Dir dir, NETWORK *netw, char *buf, uint32_t n)
{
    const SOCKET s = netw->link.socket;
    const bool is_send = dir == Dir::send;
    uint32_t done = 0;
    // Each pass moves at least one byte or returns. For example, with n = 100, a first send of 60
    // leaves done = 60, and the next call gets buf + 60 and 40 bytes.
    while (done < n) {
        ssize_t rc = 0;
        int code = 0;
        // The retry count starts again for every chunk, so NETW_RETRY_LIMIT bounds the retries
        // within one chunk, not across the whole transfer.
        int attempts = 0;
        bool storm = false;
        // Retries only EINTR and a would-block that is still left after effective_code; any other
        // error, or any byte count, ends this loop.
        for (;;) {
            rc = one_call(dir, s, buf + done, n - done);
            if (rc >= 0)
                break;
            // errno is read at once after the failed call, before any other call can change it.
            code = effective_code(s, errno);
            if (code != EINTR && !_netw_errno_would_block(code))
                break;
            if (++attempts >= NETW_RETRY_LIMIT) {
                storm = true;
                break;
            }
        }
        if (rc > 0) {
            done += (uint32_t)rc;
            continue;
        }
        // For recv, a return of 0 is an orderly close by the peer.
        if (!is_send && rc == 0) {
            k_log(DEBUG, "socket %d : peer closed connection", s);
            return NETW_IO_PEER_GONE;
        }
        // A storm leaves code as EINTR or would-block, so it is excluded here and reported on its
        // own further down.
        if (rc < 0 && !storm && peer_gone(dir, code, true)) {
            k_log(DEBUG, "socket %d disconnected !", s);
            return NETW_IO_PEER_GONE;
        }
        if (rc < 0 && !storm) {
            char *text = _netw_error_text(code);
            NETW_REPORT(netw, is_send ? "Socket %d send error: %zd, %s" : "Socket %d recv error: %zd, %s", s,
                        (ssize_t)-1, _netw_or_null(text));
            free(text);
            return NETW_IO_ERROR;
        }
        if (storm) {
            NETW_REPORT(netw,
                        is_send ? "Socket %d : retry storm on send (%d retries)"
                                : "Socket %d : retry storm on recv (%d retries)",
                        s, NETW_RETRY_LIMIT);
            return NETW_IO_ERROR;
        }
        // Only a send that returned 0 reaches this point.
        k_log(DEBUG, "socket %d : send returned 0", s);
        return NETW_IO_PEER_GONE;
    }
    return (int64_t)n;
}

/* One successful call (send_data_once / recv_data_once). */
int64_t move_once(Dir dir, NETWORK *netw, char *buf, uint32_t n)
{
    const SOCKET s = netw->link.socket;
    const bool is_send = dir == Dir::send;
    for (;;) {
        // Nothing has moved yet on a retry, so each attempt asks again for the whole buffer.
        ssize_t rc = one_call(dir, s, buf, n);
        // The count may be less than n; the caller has to handle a partial transfer.
        if (rc > 0)
            return rc;
        if (rc == 0) {
            k_log(DEBUG, is_send ? "socket %d : send returned 0" : "socket %d disconnected !", s);
            return NETW_IO_PEER_GONE;
        }
        const int code = effective_code(s, errno);
        // Unlike move_all, EINTR is retried here without any limit.
        if (code == EINTR)
            continue;
        if (_netw_errno_would_block(code))
            return is_send ? NETW_IO_WANT_WRITE : NETW_IO_WANT_READ;
        if (peer_gone(dir, code, is_send)) {
            k_log(DEBUG, "socket %d disconnected !", s);
            return NETW_IO_PEER_GONE;
        }
        report_code(netw, is_send ? "Socket %d send_once error: %s" : "Socket %d recv_once error: %s", s, code);
        return NETW_IO_ERROR;
    }
}

} // namespace

int _netw_errno_would_block(int code)
{
    return code == EAGAIN || code == EWOULDBLOCK;
}

int64_t send_data(NETWORK *netw, char *buf, uint32_t n)
{
    k_assert(netw, return NETW_IO_ERROR);
    k_assert(buf, return NETW_IO_ERROR);
    if (n == 0) {
        NETW_REPORT(netw, "Send of 0 is unsupported.");
        return NETW_IO_ERROR;
    }
    return move_all(Dir::send, netw, buf, n);
}

int64_t recv_data(NETWORK *netw, char *buf, uint32_t n)
{
    k_assert(netw, return NETW_IO_ERROR);
    k_assert(buf, return NETW_IO_ERROR);
    // A zero-length recv_data returns 0 without touching the socket, while a zero-length send is
    // refused.
    if (n == 0)
        return 0;
    return move_all(Dir::recv, netw, buf, n);
}

int64_t send_data_once(NETWORK *netw, char *buf, uint32_t n)
{
    k_assert(netw, return NETW_IO_ERROR);
    k_assert(buf, return NETW_IO_ERROR);
    if (n == 0) {
        NETW_REPORT(netw, "Send of 0 is unsupported.");
        return NETW_IO_ERROR;
    }
    return move_once(Dir::send, netw, buf, n);
}

int64_t recv_data_once(NETWORK *netw, char *buf, uint32_t n)
{
    k_assert(netw, return NETW_IO_ERROR);
    k_assert(buf, return NETW_IO_ERROR);
    // Refused because a recv of 0 bytes returns 0, which move_once would read as the peer having
    // closed.
    if (n == 0) {
        NETW_REPORT(netw, "Recv of 0 is unsupported.");
        return NETW_IO_ERROR;
    }
    return move_once(Dir::recv, netw, buf, n);
}
