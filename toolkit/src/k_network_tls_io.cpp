/* Byte I/O through the TLS session of a NETWORK, the non-blocking handshake step and OpenSSL error logging. */
#include "k_network_private.h"

#include <errno.h>
#include <stdlib.h>

#include <openssl/err.h>

#include "k_time.h"

namespace {

// Picks SSL_write_ex or SSL_read_ex in tls_call and chooses the log texts and errno cases in the
// movers below.
enum class Dir { send, recv };

// One millisecond, slept by tls_move_all each time a session whose socket is not blocking asks for
// a retry.
constexpr uint64_t k_tls_retry_pause_usec = 1000; /* pause between retries of a non-blocking session */

/* One TLS call for up to n bytes; *moved gets the bytes moved. *code gets errno right after the call. */
int tls_call(Dir dir, SSL *ssl, char *buf, size_t n, size_t *moved, int *code)
{
    // Clearing the queue and errno first means the error checks after the call see only this
    // call's results; an errno still 0 afterwards is what tls_move_all reads as the peer having
    // gone.
    ERR_clear_error();
    errno = 0;
    *moved = 0;
    // Both return 1 with *moved set on success and 0 otherwise; SSL_get_error then classifies the
    // 0.
    int rc = dir == Dir::send ? SSL_write_ex(ssl, buf, n, moved) : SSL_read_ex(ssl, buf, n, moved);
    *code = errno;
    return rc;
}

/* On a blocking socket OpenSSL only asks to retry when SO_SNDTIMEO / SO_RCVTIMEO ran out. */
bool timed_out(NETWORK *netw, int ssl_error)
{
    // Only a blocking socket turns a want-read/want-write into a time-out; on a non-blocking one
    // the callers sleep and retry, or hand the want code back.
    return (ssl_error == SSL_ERROR_WANT_READ || ssl_error == SSL_ERROR_WANT_WRITE) &&
           _netw_socket_is_blocking(netw->link.socket);
}

bool is_unexpected_eof(unsigned long code)
{
    // Only the reason field is compared, not the library that raised it.
    return code != 0 && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
}

void report_text_of(NETWORK *netw, const char *format, SOCKET s, int code)
{
    char *text = _netw_error_text(code);
    NETW_REPORT(netw, format, s, _netw_or_null(text));
    free(text);
}

// Loops until all n bytes are moved and then returns n; otherwise it returns NETW_IO_PEER_GONE or
// NETW_IO_ERROR, with no count of the bytes already moved. For example, with n=100, if 60 bytes go
// out and then the peer closes, the result is PEER_GONE.
int64_t tls_move_all(Dir dir, NETWORK *netw, char *buf, uint32_t n)
{
    SSL *ssl = netw->ssl;
    const SOCKET s = netw->link.socket;
    const bool is_send = dir == Dir::send;
    uint32_t done = 0;
    while (done < n) {
        size_t moved = 0;
        int code = 0;
        int rc = tls_call(dir, ssl, buf + done, n - done, &moved, &code);
        if (rc == 1) {
            // Each call moves at most n - done bytes, so done never passes n; with partial writes
            // enabled on the context, one call may move fewer bytes than asked.
            done += (uint32_t)moved;
            continue;
        }
        int e = SSL_get_error(ssl, rc);
        // This is checked before the plain retry below, so a blocking socket's expired
        // SO_SNDTIMEO/SO_RCVTIMEO ends the loop with ETIMEDOUT instead of looping again.
        if (timed_out(netw, e)) {
            report_text_of(netw, is_send ? "socket %d SSL_write syscall error: %s" : "socket %d SSL_read syscall error: %s",
                           s, ETIMEDOUT);
            return NETW_IO_ERROR;
        }
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            // There is no deadline here: a non-blocking session keeps retrying every millisecond
            // until bytes move or a real error comes.
            k_usleep(k_tls_retry_pause_usec);
            continue;
        }
        // An errno of 0 under SSL_ERROR_SYSCALL is an end of stream without a system error; EPIPE
        // counts as the peer gone only when sending.
        const bool gone_code =
            code == 0 || code == ECONNRESET || code == ENOTCONN || code == ESHUTDOWN || (is_send && code == EPIPE);
        if (e == SSL_ERROR_ZERO_RETURN || (e == SSL_ERROR_SYSCALL && gone_code)) {
            if (is_send)
                k_log(DEBUG, "socket %d disconnected during SSL_write !", s);
            else if (e == SSL_ERROR_ZERO_RETURN)
                k_log(DEBUG, "socket %d : TLS session closed by peer (close_notify)", s);
            else
                k_log(DEBUG, "socket %d : peer closed connection (TLS, no close_notify)", s);
            return NETW_IO_PEER_GONE;
        }
        char *text = _netw_error_text(code);
        if (is_send) {
            if (e == SSL_ERROR_SSL) {
                // This only peeks at the queue; the ERR_clear_error below drops whatever remains
                // so it is not logged later.
                const char *reason = ERR_reason_error_string(ERR_peek_error());
                NETW_REPORT(netw, "socket %d SSL_write returned %zu, error: %s", s, moved, _netw_or_null(reason));
            } else if (e == SSL_ERROR_SYSCALL) {
                NETW_REPORT(netw, "socket %d SSL_write syscall error: %s", s, _netw_or_null(text));
            } else {
                NETW_REPORT(netw, "socket %d SSL_write returned %zu, errno: %s", s, moved, _netw_or_null(text));
            }
            ERR_clear_error();
        } else {
            unsigned long oldest = ERR_get_error();
            ERR_clear_error();
            // OpenSSL 3 reports a peer that drops TCP without close_notify as SSL_ERROR_SSL with
            // this reason, so the read counts it as a disconnect, not a protocol error.
            if (e == SSL_ERROR_SSL && is_unexpected_eof(oldest)) {
                free(text);
                k_log(DEBUG, "socket %d : peer closed connection (TLS unexpected EOF)", s);
                return NETW_IO_PEER_GONE;
            }
            if (e == SSL_ERROR_SSL) {
                const char *reason = oldest ? ERR_reason_error_string(oldest) : NULL;
                NETW_REPORT(netw, "socket %d SSL_read protocol error: %s", s, _netw_or_null(reason));
            } else if (e == SSL_ERROR_SYSCALL) {
                NETW_REPORT(netw, "socket %d SSL_read syscall error: %s", s, _netw_or_null(text));
            } else {
                NETW_REPORT(netw, "socket %d SSL_read returned %zu, errno: %s", s, moved, _netw_or_null(text));
            }
        }
        free(text);
        return NETW_IO_ERROR;
    }
    return (int64_t)n;
}

// Makes a single TLS call. The result is the bytes moved (possibly fewer than n),
// NETW_IO_WANT_READ/WRITE for the caller to wait on and call again, NETW_IO_PEER_GONE, or
// NETW_IO_ERROR.
int64_t tls_move_once(Dir dir, NETWORK *netw, char *buf, uint32_t n)
{
    SSL *ssl = netw->ssl;
    const SOCKET s = netw->link.socket;
    const bool is_send = dir == Dir::send;
    size_t moved = 0;
    int code = 0;
    int rc = tls_call(dir, ssl, buf, n, &moved, &code);
    if (rc == 1)
        return (int64_t)moved;
    int e = SSL_get_error(ssl, rc);
    if (timed_out(netw, e)) {
        report_text_of(netw,
                       is_send ? "socket %d SSL_write_once syscall error: %s" : "socket %d SSL_read_once syscall error: %s",
                       s, ETIMEDOUT);
        return NETW_IO_ERROR;
    }
    if (e == SSL_ERROR_ZERO_RETURN) {
        k_log(DEBUG, "socket %d TLS session closed by peer", s);
        return NETW_IO_PEER_GONE;
    }
    if (e == SSL_ERROR_SYSCALL) {
        // These are the same disconnect errno values that tls_move_all uses, except ESHUTDOWN.
        if (code == 0 || code == ECONNRESET || code == ENOTCONN || (is_send && code == EPIPE)) {
            k_log(DEBUG, is_send ? "socket %d SSL_write syscall: connection closed by peer"
                                     : "socket %d SSL_read syscall: connection closed by peer",
                  s);
            return NETW_IO_PEER_GONE;
        }
        // An interrupted or would-block system call is mapped to the want code of the call's own
        // direction.
        if (code == EINTR || _netw_errno_would_block(code))
            return is_send ? NETW_IO_WANT_WRITE : NETW_IO_WANT_READ;
        report_text_of(netw,
                       is_send ? "socket %d SSL_write_once syscall error: %s" : "socket %d SSL_read_once syscall error: %s",
                       s, code);
        return NETW_IO_ERROR;
    }
    // These codes name the readiness to wait for, not the call's direction: a send can return
    // WANT_READ.
    if (e == SSL_ERROR_WANT_READ)
        return NETW_IO_WANT_READ;
    if (e == SSL_ERROR_WANT_WRITE)
        return NETW_IO_WANT_WRITE;
    unsigned long oldest = ERR_get_error();
    ERR_clear_error();
    // Unexpected EOF is a disconnect only for reads; on a send it falls through to an error
    // report.
    if (!is_send && e == SSL_ERROR_SSL && is_unexpected_eof(oldest)) {
        k_log(DEBUG, "socket %d : peer closed connection (TLS unexpected EOF)", s);
        return NETW_IO_PEER_GONE;
    }
    const char *reason = oldest ? ERR_reason_error_string(oldest) : NULL;
    NETW_REPORT(netw, is_send ? "socket %d SSL_write_once error: %s" : "socket %d SSL_read_once error: %s", s,
                _netw_or_null(reason));
    return NETW_IO_ERROR;
}

/* Shared preconditions of the four functions; 1 when the call may go on. */
int tls_args_ok(NETWORK *netw, char *buf, uint32_t n, bool is_send)
{
    k_assert(netw, return 0);
    k_assert(buf, return 0);
    SSL *ssl = netw->ssl;
    k_assert(ssl, return 0);
    // A zero-length request is refused with a report before any TLS call is made.
    if (n == 0) {
        NETW_REPORT(netw, is_send ? "Send of 0 is unsupported." : "Recv of 0 is unsupported.");
        return 0;
    }
    return 1;
}

} // namespace

// netw_ssl_start_client installs these four functions as the NETWORK's send/recv hooks; each
// validates its arguments and then delegates.
int64_t send_ssl_data(NETWORK *netw, char *buf, uint32_t n)
{
    if (!tls_args_ok(netw, buf, n, true))
        return NETW_IO_ERROR;
    return tls_move_all(Dir::send, netw, buf, n);
}

int64_t recv_ssl_data(NETWORK *netw, char *buf, uint32_t n)
{
    if (!tls_args_ok(netw, buf, n, false))
        return NETW_IO_ERROR;
    return tls_move_all(Dir::recv, netw, buf, n);
}

int64_t send_ssl_data_once(NETWORK *netw, char *buf, uint32_t n)
{
    if (!tls_args_ok(netw, buf, n, true))
        return NETW_IO_ERROR;
    return tls_move_once(Dir::send, netw, buf, n);
}

int64_t recv_ssl_data_once(NETWORK *netw, char *buf, uint32_t n)
{
    if (!tls_args_ok(netw, buf, n, false))
        return NETW_IO_ERROR;
    return tls_move_once(Dir::recv, netw, buf, n);
}

// Drains the whole queue with one log line per entry; unexpected EOF is logged at DEBUG because a
// peer closing without close_notify is routine. Always returns 0.
int netw_ssl_print_errors(SOCKET socket)
{
    unsigned long code;
    while ((code = ERR_get_error()) != 0) {
        const char *reason = ERR_reason_error_string(code);
        k_log(is_unexpected_eof(code) ? DEBUG : ERR, "socket %d: %s", socket, _netw_or_null(reason));
    }
    return 0;
}

// Performs one non-blocking handshake step. It returns 1 when the handshake is done, a want code
// when the socket must be waited on before calling again, or 0 after pushing the failure to the
// error ring.
int _netw_ssl_handshake_step(NETWORK *netw)
{
    k_assert(netw, return 0);
    SSL *ssl = netw->ssl;
    k_assert(ssl, return 0);
    ERR_clear_error();
    errno = 0;
    int rc = SSL_do_handshake(ssl);
    // errno is kept right after the call because the logging below may overwrite it.
    int saved = errno;
    if (rc == 1)
        return 1;
    int e = SSL_get_error(ssl, rc);
    if (e == SSL_ERROR_WANT_READ)
        return NETW_IO_WANT_READ;
    if (e == SSL_ERROR_WANT_WRITE)
        return NETW_IO_WANT_WRITE;
    // The error is peeked rather than taken, so it stays queued until the ERR_clear_error at the
    // end of the function.
    const char *reason = ERR_peek_error() ? ERR_reason_error_string(ERR_peek_error()) : NULL;
    _netw_push_error(netw, "TLS handshake failed for %s:%s: %s", _netw_or_null(netw->link.ip),
                     _netw_or_null(netw->link.port), reason ? reason : "unknown error");
    // This label only feeds the log line; the error pushed above falls back to "unknown error"
    // instead.
    const char *why = reason ? reason
                      : e == SSL_ERROR_ZERO_RETURN ? "peer closed"
                      : e == SSL_ERROR_SYSCALL     ? "syscall/EOF"
                                                   : "no reason";
    k_log(ERR, "socket %d: non-blocking TLS handshake failed (SSL_get_error %d, %s, errno %d)", netw->link.socket,
          e, why, saved);
    ERR_clear_error();
    return 0;
}
