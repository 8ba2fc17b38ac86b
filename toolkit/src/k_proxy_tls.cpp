/* The HTTP CONNECT tunnel inside TLS to the proxy: the handshake with the proxy, the CONNECT exchange in its
 * session, and the relay thread that hands the caller an ordinary socket to the tunnel. */
#include "k_proxy_private.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <thread>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "k_log.h"
#include "k_network_tls_private.h"

using namespace k_proxy;

namespace {

constexpr size_t k_relay_buffer = 16384;

/* Owns the proxy's socket, its TLS session and context, and the relay's end of the socket pair. */
struct Relay {
    int local;
    int remote;
    SSL *ssl;
    SSL_CTX *ctx;
};

/* What an SSL call that did not move bytes asks for: POLLIN or POLLOUT to retry, 0 when the session is over. */
short ssl_wants(SSL *ssl, int rc)
{
    int e = SSL_get_error(ssl, rc);
    if (e == SSL_ERROR_WANT_READ)
        return POLLIN;
    if (e == SSL_ERROR_WANT_WRITE)
        return POLLOUT;
    return 0;
}

/* Moves bytes both ways until either side is done, then tears everything down. The caller sees the
 * tunnel as one ordinary socket: closing it, or shutting it down, ends the relay and the proxy's session. */
void relay_run(Relay r)
{
    set_nonblocking(r.local, true);
    set_nonblocking(r.remote, true);
    char up[k_relay_buffer], down[k_relay_buffer];
    size_t up_len = 0, up_off = 0, down_len = 0, down_off = 0;
    bool local_eof = false, local_gone = false, remote_eof = false;
    for (;;) {
        bool progress = false;
        short remote_events = 0;
        /* proxy -> buffer */
        if (!remote_eof && down_len == 0) {
            ERR_clear_error();
            int n = SSL_read(r.ssl, down, (int)sizeof down);
            if (n > 0) {
                down_len = (size_t)n;
                down_off = 0;
                progress = true;
            } else if (short want = ssl_wants(r.ssl, n)) {
                remote_events |= want;
            } else {
                remote_eof = true;
                progress = true;
            }
        }
        /* buffer -> caller */
        if (down_off < down_len) {
            ssize_t n = send(r.local, down + down_off, down_len - down_off, MSG_NOSIGNAL);
            if (n > 0) {
                down_off += (size_t)n;
                if (down_off == down_len)
                    down_off = down_len = 0;
                progress = true;
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                break; /* the caller's socket is closed */
            }
        }
        /* caller -> buffer */
        if (!local_eof && up_len == 0) {
            ssize_t n = recv(r.local, up, sizeof up, 0);
            if (n > 0) {
                up_len = (size_t)n;
                up_off = 0;
                progress = true;
            } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                local_eof = true;
                progress = true;
            }
        }
        /* buffer -> proxy */
        if (up_off < up_len && !remote_eof) {
            ERR_clear_error();
            int n = SSL_write(r.ssl, up + up_off, (int)(up_len - up_off));
            if (n > 0) {
                up_off += (size_t)n;
                if (up_off == up_len)
                    up_off = up_len = 0;
                progress = true;
            } else if (short want = ssl_wants(r.ssl, n)) {
                remote_events |= want;
            } else {
                remote_eof = true;
                progress = true;
            }
        }
        if (remote_eof && down_off == down_len)
            break; /* all the proxy sent has been handed on */
        if (local_eof && (local_gone || remote_eof) && (up_off == up_len || remote_eof))
            break; /* the caller closed its socket */
        if (progress)
            continue;
        /* Only what a pending step waits for is watched, so that a closed side cannot make poll spin. */
        struct pollfd p[2] = {{local_gone ? -1 : r.local, 0, 0}, {remote_events ? r.remote : -1, remote_events, 0}};
        if (!local_eof && up_len == 0)
            p[0].events |= POLLIN;
        if (down_off < down_len)
            p[0].events |= POLLOUT;
        if (poll(p, 2, -1) < 0 && errno != EINTR)
            break;
        if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL))
            local_gone = true;
    }
    ERR_clear_error();
    SSL_shutdown(r.ssl); /* one close_notify, no wait for the proxy's */
    SSL_free(r.ssl);
    SSL_CTX_free(r.ctx);
    close(r.remote);
    close(r.local);
    ERR_clear_error();
}

/* The TLS handshake with the proxy on a non-blocking socket, bounded by the deadline. */
bool proxy_handshake(SSL *ssl, int fd, const Deadline &d, char *reason, size_t size)
{
    for (;;) {
        ERR_clear_error();
        errno = 0;
        int rc = SSL_connect(ssl);
        int saved_errno = errno;
        if (rc == 1)
            return true;
        int e = SSL_get_error(ssl, rc);
        short want = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
        if (!want) {
            _netw_ssl_failure_reason(ssl, rc, saved_errno, reason, size);
            return false;
        }
        int w = wait_fd(fd, want, d);
        if (w != 1) {
            snprintf(reason, size, "%s", w == 0 ? "timed out" : strerror(errno));
            return false;
        }
    }
}

} // namespace

int k_proxy_connect_tunnel_ssl(const K_PROXY_CFG *cfg, const char *host, int port)
{
    return k_proxy_connect_tunnel_ssl_ex(cfg, host, port, nullptr);
}

int k_proxy_connect_tunnel_ssl_ex(const K_PROXY_CFG *cfg, const char *host, int port, const K_PROXY_OPTS *opts)
{
    if (!cfg || !host)
        return -1;
    const char *fn = "k_proxy_connect_tunnel_ssl";
    K_PROXY_OPTS o;
    std::string req;
    int fd = start_tunnel(cfg, host, port, opts, fn, &o, &req);
    if (fd < 0)
        return -1;

    SSL_CTX *ctx = _netw_ssl_client_ctx_new(fd);
    if (!ctx) {
        k_log(ERR, "k_proxy_connect_tunnel_ssl: SSL_CTX_new failed");
        close_watched(o.watch, fd);
        return -1;
    }
    if (!o.tls_verify)
        SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    for (int i = 0; o.ca_files && i < o.ca_count; i++) {
        const char *ca = o.ca_files[i];
        if (ca && *ca && SSL_CTX_load_verify_locations(ctx, ca, nullptr) != 1) {
            k_log(ERR, "k_proxy_connect_tunnel_ssl: could not load CA file %s", ca);
            netw_ssl_print_errors(fd);
        }
    }
    SSL *ssl = SSL_new(ctx);
    if (!ssl) {
        k_log(ERR, "k_proxy_connect_tunnel_ssl: SSL_new failed");
        SSL_CTX_free(ctx);
        close_watched(o.watch, fd);
        return -1;
    }
    SSL_set_fd(ssl, fd);
    /* The proxy's certificate must name the proxy before it sees any credential. */
    _netw_ssl_expect_peer(ssl, cfg->host);
    /* The wait for the proxy starts here: building the context is our own work, not the proxy's. */
    Deadline deadline(o.io_timeout_ms);
    char reason[NETW_TLS_REASON_SIZE];
    Channel ch;
    ch.fd = fd;
    ch.ssl = ssl;
    ch.deadline = deadline;
    bool ok = proxy_handshake(ssl, fd, deadline, reason, sizeof reason);
    if (!ok) {
        k_log(ERR, "k_proxy_connect_tunnel_ssl: TLS handshake to proxy %s:%d failed", cfg->host, cfg->port);
        k_log(ERR, "k_proxy_connect_tunnel_ssl: %s", reason);
        netw_ssl_print_errors(fd);
    } else {
        k_log(DEBUG, "k_proxy_connect_tunnel_ssl: TLS established to proxy %s:%d", cfg->host, cfg->port);
        ok = connect_exchange(ch, req, fn);
    }
    int pair[2] = {-1, -1};
    if (ok && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        k_log(ERR, "k_proxy_connect_tunnel_ssl: socketpair failed: %s", strerror(errno));
        ok = false;
    }
    if (ok) {
        /* The relay closes the proxy's socket when it likes: the watch lets it go first. */
        tell_watch(o.watch, INVALID_SOCKET);
        try {
            std::thread(relay_run, Relay{pair[1], fd, ssl, ctx}).detach();
        } catch (const std::system_error &e) {
            k_log(ERR, "k_proxy_connect_tunnel_ssl: cannot start the tunnel's relay: %s", e.what());
            close(pair[0]);
            close(pair[1]);
            ok = false;
        }
    }
    if (!ok) {
        ERR_clear_error();
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        close_watched(o.watch, fd);
        return -1;
    }
    k_log(DEBUG, "k_proxy_connect_tunnel_ssl: tunnel established to %s:%d via https://%s:%d", host, port, cfg->host,
          cfg->port);
    return pair[0];
}
