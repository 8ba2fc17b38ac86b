/* Proxy URLs and the three tunnels through a proxy: HTTP CONNECT in clear, HTTP CONNECT inside TLS to the
 * proxy, and SOCKS5. Until a tunnel stands every wait is bounded; afterwards the socket is the caller's. */
#include "k_proxy.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "k_base64.h"
#include "k_common.h"
#include "k_log.h"
#include "k_network_private.h"
#include "k_network_tls_private.h"
#include "k_platform.h"
#include "k_str.h"
#include "k_url.h"

namespace {

/* ---- small helpers ---- */

char *dup_text(std::string_view v)
{
    char *p = (char *)malloc(v.size() + 1);
    if (p) {
        if (!v.empty())
            memcpy(p, v.data(), v.size());
        p[v.size()] = '\0';
    }
    return p;
}

/* The URL with everything up to its last '@' replaced, so that no password reaches the log, whatever
 * the password holds ('/', '@') and whether or not the scheme is well formed. */
std::string redacted_url(std::string_view url)
{
    size_t start = url.find("://");
    start = start == std::string_view::npos ? 0 : start + 3;
    size_t at = url.rfind('@');
    if (at == std::string_view::npos || at < start)
        return std::string(url);
    return std::string(url.substr(0, start)) + "***" + std::string(url.substr(at));
}

/* Text from a peer made safe for one log line. */
std::string printable(std::string_view v)
{
    std::string out;
    for (char c : v)
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    return out;
}

/* A target host goes into a request line: nothing that could end or split that line. */
bool host_is_safe(const char *host)
{
    if (!host || !*host)
        return false;
    for (const unsigned char *p = (const unsigned char *)host; *p; p++)
        if (*p <= 0x20 || *p == 0x7F)
            return false;
    return true;
}

/* The user or password of a proxy URL with its %XX escapes decoded (a '+' stays a '+'). false for a '%' that
 * is not followed by two hexadecimal digits and for an escaped NUL, which no C text can carry. */
bool percent_decode(std::string_view in, std::string *out)
{
    out->clear();
    for (size_t i = 0; i < in.size(); i++) {
        if (in[i] != '%') {
            *out += in[i];
            continue;
        }
        const int hi = i + 1 < in.size() ? k_hex_digit((unsigned char)in[i + 1]) : -1;
        const int lo = i + 2 < in.size() ? k_hex_digit((unsigned char)in[i + 2]) : -1;
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0))
            return false;
        *out += (char)(hi * 16 + lo);
        i += 2;
    }
    return true;
}

int default_port(const std::string &scheme)
{
    return scheme == "socks5" ? K_PROXY_DEFAULT_PORT_SOCKS5 : K_PROXY_DEFAULT_PORT_HTTP;
}

/* Base64 of a text for a Basic credential; "" when memory runs out. */
std::string base64(const std::string &in)
{
    K_STR *plain = nullptr;
    if (!char_to_kstr_ex(in.data(), in.size(), &plain))
        return "";
    K_STR *encoded = k_base64_encode(plain);
    std::string out = encoded ? std::string(encoded->data, encoded->written) : "";
    free_kstr_nolog(&plain);
    free_kstr_nolog(&encoded);
    return out;
}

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

int effective(int ms, int fallback) { return ms > 0 ? ms : fallback; }

/* Waits for events on fd until the deadline: 1 ready, 0 timed out, -1 error. */
int wait_fd(int fd, short events, const Deadline &d)
{
    for (;;) {
        struct pollfd p = {fd, events, 0};
        int r = poll(&p, 1, d.left_ms());
        if (r < 0 && errno == EINTR)
            continue;
        return r > 0 ? 1 : r;
    }
}

int set_nonblocking(int fd, bool on)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        return -1;
    return fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

/* ---- the caller's watch over the socket to the proxy ---- */

/* Tells the watch (none: nothing to do) about fd, INVALID_SOCKET when it lets the socket go. false when the
 * watch abandons the tunnel. */
bool tell_watch(const NETW_SOCKET_WATCH *watch, int fd)
{
    return !watch || !watch->attach || watch->attach(fd, watch->user) != 0;
}

/* Closes a socket the watch may hold, releasing it first: once closed, its number may belong to another file. */
void close_watched(const NETW_SOCKET_WATCH *watch, int fd)
{
    tell_watch(watch, INVALID_SOCKET);
    close(fd);
}

/* ---- TCP connection to the proxy ---- */

/* Each address in turn, each with the whole connect time-out; the socket comes back non-blocking. A socket
 * is handed to the watch once its connect is under way (a shutdown before connect() would not stop the
 * connect that follows); a watch that refuses it ends the attempt without trying another address. */
int proxy_tcp_connect(const char *host, int port, int timeout_ms, const NETW_SOCKET_WATCH *watch)
{
    char port_text[16];
    snprintf(port_text, sizeof port_text, "%d", port);
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *list = nullptr;
    int rc = getaddrinfo(host, port_text, &hints, &list);
    if (rc != 0 || !list) {
        k_log(ERR, "k_proxy: DNS lookup failed for %s:%d: %s", host, port, rc ? gai_strerror(rc) : "no address");
        if (list)
            freeaddrinfo(list);
        return -1;
    }
    int fd = -1;
    bool abandoned = false;
    for (struct addrinfo *a = list; a && fd < 0 && !abandoned; a = a->ai_next) {
        int s = _netw_socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s < 0)
            continue;
        set_nonblocking(s, true);
        int r = connect(s, a->ai_addr, a->ai_addrlen);
        const bool under_way = r == 0 || errno == EINPROGRESS;
        if (under_way && !tell_watch(watch, s)) {
            abandoned = true;
            r = -1;
        } else if (r != 0 && under_way) {
            Deadline d(timeout_ms);
            if (wait_fd(s, POLLOUT, d) == 1) {
                int err = 0;
                socklen_t len = sizeof err;
                r = (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) ? 0 : -1;
            } else {
                r = -1;
            }
        }
        if (r == 0)
            fd = s;
        else if (under_way)
            close_watched(watch, s);
        else
            close(s);
    }
    freeaddrinfo(list);
    if (abandoned)
        k_log(INFO, "k_proxy: TCP connect to %s:%d abandoned", host, port);
    else if (fd < 0)
        k_log(ERR, "k_proxy: TCP connect to %s:%d failed", host, port);
    return fd;
}

/* ---- bounded byte I/O with the proxy, in clear or inside TLS ---- */

struct Channel {
    int fd = -1;
    SSL *ssl = nullptr;
    Deadline deadline{0};
    const char *why = "";

    /* > 0 bytes read; 0 the proxy closed; -1 failed or timed out (why tells). */
    long read_some(void *buf, size_t n)
    {
        for (;;) {
            short want;
            if (ssl) {
                ERR_clear_error();
                int r = SSL_read(ssl, buf, (int)n);
                if (r > 0)
                    return r;
                int e = SSL_get_error(ssl, r);
                if (e == SSL_ERROR_ZERO_RETURN)
                    return 0;
                unsigned long code = ERR_peek_error();
                if ((e == SSL_ERROR_SYSCALL && code == 0) ||
                    (e == SSL_ERROR_SSL && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING))
                    return 0;
                if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
                    why = "TLS error";
                    return -1;
                }
                want = e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
            } else {
                ssize_t r = recv(fd, buf, n, 0);
                if (r >= 0)
                    return (long)r;
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) {
                    why = strerror(errno);
                    return -1;
                }
                want = POLLIN;
            }
            if (!wait_ready(want))
                return -1;
        }
    }

    bool read_exact(void *buf, size_t n)
    {
        size_t got = 0;
        while (got < n) {
            long r = read_some((char *)buf + got, n - got);
            if (r == 0)
                why = "connection closed by the proxy";
            if (r <= 0)
                return false;
            got += (size_t)r;
        }
        return true;
    }

    bool write_all(const void *buf, size_t n)
    {
        size_t done = 0;
        while (done < n) {
            short want;
            if (ssl) {
                ERR_clear_error();
                int r = SSL_write(ssl, (const char *)buf + done, (int)(n - done));
                if (r > 0) {
                    done += (size_t)r;
                    continue;
                }
                int e = SSL_get_error(ssl, r);
                if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
                    why = "TLS error";
                    return false;
                }
                want = e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
            } else {
                ssize_t r = send(fd, (const char *)buf + done, n - done, MSG_NOSIGNAL);
                if (r > 0) {
                    done += (size_t)r;
                    continue;
                }
                if (r < 0 && errno == EINTR)
                    continue;
                if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                    why = strerror(errno);
                    return false;
                }
                want = POLLOUT;
            }
            if (!wait_ready(want))
                return false;
        }
        return true;
    }

    bool wait_ready(short want)
    {
        int w = wait_fd(fd, want, deadline);
        if (w == 1)
            return true;
        why = w == 0 ? "timed out" : strerror(errno);
        return false;
    }
};

/* ---- HTTP CONNECT ---- */

/* The CONNECT request, or "" (logged) when it would not fit K_PROXY_CONNECT_REQUEST_MAX: it is refused
 * whole rather than cut, since a cut request would name another target or other credentials. */
std::string connect_request(const K_PROXY_CFG *cfg, const char *host, int port, const char *fn)
{
    std::vector<char> host_buf(strlen(host) + 3);
    k_url_host_text(host, host_buf.data(), host_buf.size());
    std::string target = std::string(host_buf.data()) + ":" + std::to_string(port);
    std::string req = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    if (cfg->user && *cfg->user) {
        std::string encoded = base64(std::string(cfg->user) + ":" + (cfg->password ? cfg->password : ""));
        if (encoded.empty()) {
            k_log(ERR, "%s: out of memory", fn);
            return "";
        }
        req += "Proxy-Authorization: Basic " + encoded + "\r\n";
    }
    req += "\r\n";
    if (req.size() > K_PROXY_CONNECT_REQUEST_MAX) {
        k_log(ERR, "%s: CONNECT request for %s:%d does not fit %d bytes", fn, host, port, K_PROXY_CONNECT_REQUEST_MAX);
        return "";
    }
    return req;
}

/* Reads the reply head up to and including its blank line and not one byte further, so that the tunnel
 * starts exactly at the target's first byte. 1 with the head in *head, 0 with nothing received, -1. */
int read_reply_head(Channel &ch, std::string *head)
{
    head->clear();
    char c;
    for (;;) {
        long r = ch.read_some(&c, 1);
        if (r <= 0) {
            if (r == 0)
                ch.why = "connection closed by the proxy";
            return head->empty() ? 0 : -1;
        }
        *head += c;
        size_t n = head->size();
        if ((n >= 4 && head->compare(n - 4, 4, "\r\n\r\n") == 0) || (n >= 2 && head->compare(n - 2, 2, "\n\n") == 0))
            return 1;
        if (n >= K_PROXY_CONNECT_REPLY_MAX) {
            ch.why = "reply head too long";
            return -1;
        }
    }
}

/* A 2xx status line ("HTTP/1.x 2xx", a reason optional) opens the tunnel; nothing else does. */
bool status_is_success(const std::string &head)
{
    std::string line = head.substr(0, head.find_first_of("\r\n"));
    if (line.compare(0, 5, "HTTP/") != 0)
        return false;
    size_t sp = line.find(' ');
    if (sp == std::string::npos || line.size() < sp + 4)
        return false;
    std::string_view code = std::string_view(line).substr(sp + 1, 3);
    for (char c : code)
        if (!isdigit((unsigned char)c))
            return false;
    if (line.size() > sp + 4 && line[sp + 4] != ' ')
        return false;
    return code[0] == '2';
}

std::string first_line(const std::string &head) { return printable(head.substr(0, head.find_first_of("\r\n"))); }

/* Runs the CONNECT exchange over an open channel. true when the tunnel stands. */
bool connect_exchange(Channel &ch, const std::string &req, const char *fn)
{
    if (!ch.write_all(req.data(), req.size())) {
        k_log(ERR, "%s: send CONNECT failed", fn);
        return false;
    }
    std::string head;
    int r = read_reply_head(ch, &head);
    if (r <= 0) {
        if (r == 0)
            k_log(ERR, "%s: no response from proxy", fn);
        else
            k_log(ERR, "%s: incomplete response from proxy: %s", fn, first_line(head).c_str());
        k_log(ERR, "%s: %s", fn, ch.why);
        return false;
    }
    if (!status_is_success(head)) {
        std::string line = first_line(head);
        k_log(ERR, "%s: proxy rejected CONNECT: %.*s", fn, (int)line.size(), line.c_str());
        return false;
    }
    return true;
}

bool check_args(const K_PROXY_CFG *cfg, const char *host, int port, const char *fn)
{
    if (!host_is_safe(host) || port < 1 || port > 65535 || !cfg->host || !*cfg->host) {
        k_log(ERR, "%s: invalid target %s:%d", fn, host_is_safe(host) ? host : "(unsafe host)", port);
        return false;
    }
    return true;
}

K_PROXY_OPTS opts_or_default(const K_PROXY_OPTS *opts)
{
    K_PROXY_OPTS o;
    k_proxy_opts_init(&o);
    if (opts)
        o = *opts;
    o.connect_timeout_ms = effective(o.connect_timeout_ms, K_PROXY_DEFAULT_CONNECT_TIMEOUT_MS);
    o.io_timeout_ms = effective(o.io_timeout_ms, K_PROXY_DEFAULT_IO_TIMEOUT_MS);
    return o;
}

/* The common start of every tunnel: the target checked, the CONNECT request built when req is given (so
 * that a refused request costs no connection), then the TCP connection to the proxy. fd or -1. */
int start_tunnel(const K_PROXY_CFG *cfg, const char *host, int port, const K_PROXY_OPTS *opts, const char *fn,
                 K_PROXY_OPTS *o, std::string *req)
{
    if (!check_args(cfg, host, port, fn))
        return -1;
    if (req) {
        *req = connect_request(cfg, host, port, fn);
        if (req->empty())
            return -1;
    }
    kp_ignore_sigpipe();
    *o = opts_or_default(opts);
    return proxy_tcp_connect(cfg->host, cfg->port, o->connect_timeout_ms, o->watch);
}

/* ---- TLS proxy: the relay between the caller's socket and the proxy's TLS session ---- */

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

/* ---- configuration ---- */

void k_proxy_opts_init(K_PROXY_OPTS *opts)
{
    if (!opts)
        return;
    memset(opts, 0, sizeof *opts);
    opts->connect_timeout_ms = K_PROXY_DEFAULT_CONNECT_TIMEOUT_MS;
    opts->io_timeout_ms = K_PROXY_DEFAULT_IO_TIMEOUT_MS;
    opts->tls_verify = 1;
}

void k_proxy_cfg_free(K_PROXY_CFG **cfg)
{
    if (!cfg || !*cfg)
        return;
    free((*cfg)->scheme);
    free((*cfg)->host);
    free((*cfg)->user);
    free((*cfg)->password);
    free(*cfg);
    *cfg = nullptr;
}

K_PROXY_CFG *k_proxy_cfg_parse(const char *url)
{
    if (!url)
        return nullptr;
    std::string_view s(url);
    size_t sep = s.find("://");
    if (sep == std::string_view::npos) {
        k_log(ERR, "k_proxy_cfg_parse: no scheme in '%s'", redacted_url(s).c_str());
        return nullptr;
    }
    if (sep == 0 || sep > K_PROXY_SCHEME_MAX)
        return nullptr;
    std::string scheme(s.substr(0, sep));
    for (char &c : scheme)
        c = (char)tolower((unsigned char)c);
    if (scheme != "http" && scheme != "https" && scheme != "socks5") {
        std::string shown = printable(s.substr(0, sep));
        k_log(ERR, "k_proxy_cfg_parse: unsupported scheme '%s'", shown.c_str());
        return nullptr;
    }
    std::string_view rest = s.substr(sep + 3);
    if (rest.empty())
        return nullptr;

    std::string_view user, password, hostpart = rest;
    bool has_user = false, has_password = false;
    if (size_t at = rest.find('@'); at != std::string_view::npos) {
        std::string_view userinfo = rest.substr(0, at);
        hostpart = rest.substr(at + 1);
        has_user = true;
        size_t colon = userinfo.find(':');
        user = userinfo.substr(0, colon);
        if (colon != std::string_view::npos) {
            password = userinfo.substr(colon + 1);
            has_password = true;
        }
    }
    /* A path after the host ("http://proxy/") is no part of the host's name. */
    std::string_view host;
    std::string port_text;
    if (!hostpart.empty() && hostpart[0] == '[') {
        size_t close = hostpart.find(']');
        if (close == std::string_view::npos)
            return nullptr;
        host = hostpart.substr(1, close - 1);
        if (close + 1 < hostpart.size() && hostpart[close + 1] == ':')
            port_text = std::string(hostpart.substr(close + 2));
    } else {
        size_t end = hostpart.find_first_of(":/?#");
        host = hostpart.substr(0, end);
        if (end != std::string_view::npos && hostpart[end] == ':')
            port_text = std::string(hostpart.substr(end + 1));
    }
    if (host.empty())
        return nullptr;
    std::string user_text, password_text;
    if (!percent_decode(user, &user_text) || !percent_decode(password, &password_text)) {
        k_log(ERR, "k_proxy_cfg_parse: bad percent escape in the user or password of '%s' (a '%%' must be followed "
                   "by two hexadecimal digits, not 00)",
              redacted_url(s).c_str());
        return nullptr;
    }
    int port = atoi(port_text.c_str());
    if (port < 1 || port > 65535)
        port = default_port(scheme);

    K_PROXY_CFG *cfg = nullptr;
    Malloc(cfg, K_PROXY_CFG, 1);
    k_assert(cfg, return nullptr);
    cfg->scheme = dup_text(scheme);
    cfg->host = dup_text(host);
    cfg->port = port;
    if (has_user)
        cfg->user = dup_text(user_text);
    if (has_password)
        cfg->password = dup_text(password_text);
    if (!cfg->scheme || !cfg->host || (has_user && !cfg->user) || (has_password && !cfg->password)) {
        k_log(ERR, "k_proxy_cfg_parse: out of memory");
        k_proxy_cfg_free(&cfg);
        return nullptr;
    }
    return cfg;
}

/* ---- tunnels ---- */

int k_proxy_connect_tunnel(const K_PROXY_CFG *cfg, const char *host, int port)
{
    return k_proxy_connect_tunnel_ex(cfg, host, port, nullptr);
}

int k_proxy_connect_tunnel_ex(const K_PROXY_CFG *cfg, const char *host, int port, const K_PROXY_OPTS *opts)
{
    if (!cfg || !host)
        return -1;
    const char *fn = "k_proxy_connect_tunnel";
    K_PROXY_OPTS o;
    std::string req;
    int fd = start_tunnel(cfg, host, port, opts, fn, &o, &req);
    if (fd < 0)
        return -1;
    Channel ch;
    ch.fd = fd;
    ch.deadline = Deadline(o.io_timeout_ms);
    if (!connect_exchange(ch, req, fn)) {
        close_watched(o.watch, fd);
        return -1;
    }
    tell_watch(o.watch, INVALID_SOCKET);
    set_nonblocking(fd, false);
    k_log(DEBUG, "k_proxy_connect_tunnel: tunnel established to %s:%d via %s:%d", host, port, cfg->host, cfg->port);
    return fd;
}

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

int k_proxy_connect_socks5(const K_PROXY_CFG *cfg, const char *host, int port)
{
    return k_proxy_connect_socks5_ex(cfg, host, port, nullptr);
}

int k_proxy_connect_socks5_ex(const K_PROXY_CFG *cfg, const char *host, int port, const K_PROXY_OPTS *opts)
{
    if (!cfg || !host)
        return -1;
    K_PROXY_OPTS o;
    int fd = start_tunnel(cfg, host, port, opts, "k_proxy_connect_socks5", &o, nullptr);
    if (fd < 0)
        return -1;
    Channel ch;
    ch.fd = fd;
    ch.deadline = Deadline(o.io_timeout_ms);

    auto fail = [&](const char *detail) {
        if (detail)
            k_log(ERR, "k_proxy_connect_socks5: %s", detail);
        k_log(ERR, "k_proxy_connect_socks5: handshake failed");
        close_watched(o.watch, fd);
        return -1;
    };
    bool creds = cfg->user && *cfg->user;
    const unsigned char greet_plain[] = {5, 1, 0};
    const unsigned char greet_auth[] = {5, 2, 0, 2};
    bool sent = creds ? ch.write_all(greet_auth, sizeof greet_auth) : ch.write_all(greet_plain, sizeof greet_plain);
    if (!sent)
        return fail(ch.why);
    unsigned char reply[22];
    if (!ch.read_exact(reply, 2))
        return fail(ch.why);
    if (reply[0] != 5)
        return fail("not a SOCKS5 proxy");
    if (reply[1] == 2 && creds) {
        size_t ulen = strlen(cfg->user);
        size_t plen = cfg->password ? strlen(cfg->password) : 0;
        if (ulen > K_PROXY_SOCKS5_FIELD_MAX || plen > K_PROXY_SOCKS5_FIELD_MAX)
            return fail("user or password longer than 255 bytes");
        std::string req;
        req += (char)1;
        req += (char)ulen;
        req.append(cfg->user, ulen);
        req += (char)plen;
        if (plen)
            req.append(cfg->password, plen);
        if (!ch.write_all(req.data(), req.size()))
            return fail(ch.why);
        if (!ch.read_exact(reply, 2))
            return fail(ch.why);
        if (reply[1] != 0)
            return fail("auth rejected");
    } else if (reply[1] != 0) {
        return fail("no acceptable method");
    }

    size_t hlen = strlen(host);
    if (hlen > K_PROXY_SOCKS5_FIELD_MAX)
        return fail("target host longer than 255 bytes");
    std::string req = {5, 1, 0, 3};
    req += (char)hlen;
    req.append(host, hlen);
    req += (char)((port >> 8) & 0xFF);
    req += (char)(port & 0xFF);
    if (!ch.write_all(req.data(), req.size()))
        return fail(ch.why);
    if (!ch.read_exact(reply, 2))
        return fail(ch.why);
    if (reply[0] != 5 || reply[1] != 0) {
        k_log(ERR, "k_proxy_connect_socks5: connect failed, reply=%02x", reply[1]);
        return fail(nullptr);
    }
    /* The bound address that follows is read whole, so that the tunnel begins with the target's byte. */
    if (!ch.read_exact(reply + 2, 3))
        return fail(ch.why);
    size_t total;
    switch (reply[3]) {
    case 1: total = 10; break;
    case 4: total = 22; break;
    case 3: total = 7 + (size_t)reply[4]; break;
    default: return fail("unknown address type in the reply");
    }
    unsigned char rest[K_PROXY_SOCKS5_FIELD_MAX + 2];
    if (!ch.read_exact(rest, total - 5))
        return fail(ch.why);
    tell_watch(o.watch, INVALID_SOCKET);
    set_nonblocking(fd, false);
    k_log(DEBUG, "k_proxy_connect_socks5: tunnel established to %s:%d via %s:%d", host, port, cfg->host, cfg->port);
    return fd;
}
