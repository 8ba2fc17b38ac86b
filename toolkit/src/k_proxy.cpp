/* Proxy URLs, and the common start of the tunnels through a proxy (the TCP connection, the time budget and the
 * bounded byte I/O with the proxy); each tunnel has its own file. Until a tunnel stands every wait is bounded;
 * afterwards the socket is the caller's. */
#include "k_proxy_private.h"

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

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "k_common.h"
#include "k_log.h"
#include "k_network_private.h"
#include "k_str.h"

using namespace k_proxy;

namespace {

/* ---- small helpers ---- */

char *dup_text(std::string_view v)
{
    // Returns null when allocation fails; an empty view yields a string holding only the
    // terminator, and memcpy is skipped because an empty view's data() may be null.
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

/* A target host goes into a request line: nothing that could end or split that line. */
bool host_is_safe(const char *host)
{
    if (!host || !*host)
        return false;
    // Bytes up to 0x20 (space, tab, CR, LF and other controls) and DEL are refused; bytes from
    // 0x80 up pass.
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
        // Both digits are bounds-checked, so a trailing "%" or "%4" fails. Example: "a%41b"
        // decodes "%41" to 'A', and skipping two leaves the loop on 'b'.
        const int hi = i + 1 < in.size() ? k_hex_digit((unsigned char)in[i + 1]) : -1;
        const int lo = i + 2 < in.size() ? k_hex_digit((unsigned char)in[i + 2]) : -1;
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0))
            return false;
        *out += (char)(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// Every scheme other than socks5, so http and https alike, gets the HTTP default.
int default_port(const std::string &scheme)
{
    return scheme == "socks5" ? K_PROXY_DEFAULT_PORT_SOCKS5 : K_PROXY_DEFAULT_PORT_HTTP;
}

// Zero or a negative value means "use the default".
int effective(int ms, int fallback) { return ms > 0 ? ms : fallback; }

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
    // The loop ends at the first address that connects or when the watch refuses a socket.
    for (struct addrinfo *a = list; a && fd < 0 && !abandoned; a = a->ai_next) {
        int s = _netw_socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        // A socket that cannot be created only skips that address.
        if (s < 0)
            continue;
        set_nonblocking(s, true);
        int r = connect(s, a->ai_addr, a->ai_addrlen);
        // errno is read only when connect() failed, thanks to the short-circuit.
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
        // A socket the watch saw is released through close_watched so the watch lets go of it; one
        // that never got under way was never shown to the watch and is closed directly.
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
    // Either a connected non-blocking descriptor or -1.
    return fd;
}

// cfg must be non-null. An unsafe host is logged as a placeholder so that control bytes never
// reach the log.
bool check_args(const K_PROXY_CFG *cfg, const char *host, int port, const char *fn)
{
    if (!host_is_safe(host) || port < 1 || port > 65535 || !cfg->host || !*cfg->host) {
        k_log(ERR, "%s: invalid target %s:%d", fn, host_is_safe(host) ? host : "(unsafe host)", port);
        return false;
    }
    return true;
}

// The caller's options replace the defaults whole, so their tls_verify and watch stand as given;
// only non-positive time-outs are put back to the defaults.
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

} // namespace

namespace k_proxy {

// Each byte outside 0x20..0x7E becomes '?', whether char is signed or not.
std::string printable(std::string_view v)
{
    std::string out;
    for (char c : v)
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    return out;
}

/* ---- time budget ---- */

int wait_fd(int fd, short events, const Deadline &d)
{
    // Returns 1 when any event is reported (including POLLERR or POLLHUP), 0 on time-out and -1 on
    // error; an interrupted poll is retried and asks the deadline again for what is left.
    for (;;) {
        struct pollfd p = {fd, events, 0};
        int r = poll(&p, 1, d.left_ms());
        if (r < 0 && errno == EINTR)
            continue;
        return r > 0 ? 1 : r;
    }
}

// Returns -1 if the flags cannot be read, otherwise what F_SETFL returns.
int set_nonblocking(int fd, bool on)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        return -1;
    return fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

/* ---- the caller's watch over the socket to the proxy ---- */

bool tell_watch(const NETW_SOCKET_WATCH *watch, int fd)
{
    // No watch, or no attach callback, counts as accepted; otherwise a non-zero return from attach
    // accepts and zero refuses.
    return !watch || !watch->attach || watch->attach(fd, watch->user) != 0;
}

void close_watched(const NETW_SOCKET_WATCH *watch, int fd)
{
    // The watch is told INVALID_SOCKET before the close, so it drops the descriptor before that
    // number can be handed out again.
    tell_watch(watch, INVALID_SOCKET);
    close(fd);
}

/* ---- bounded byte I/O with the proxy, in clear or inside TLS ---- */

long Channel::read_some(void *buf, size_t n)
{
    // Returns the byte count, 0 for an end of stream, or -1 with why set; every wait is charged to
    // the channel's single deadline.
    for (;;) {
        short want;
        if (ssl) {
            // Clearing the error queue first makes ERR_peek_error below reflect this read alone.
            ERR_clear_error();
            int r = SSL_read(ssl, buf, (int)n);
            if (r > 0)
                return r;
            int e = SSL_get_error(ssl, r);
            if (e == SSL_ERROR_ZERO_RETURN)
                return 0;
            unsigned long code = ERR_peek_error();
            // A peer that drops TCP without a TLS close_notify is treated as an ordinary end of
            // stream, not an error.
            if ((e == SSL_ERROR_SYSCALL && code == 0) ||
                (e == SSL_ERROR_SSL && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING))
                return 0;
            if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
                why = "TLS error";
                return -1;
            }
            // TLS may need to write while reading, so the poll direction follows what OpenSSL asks
            // for.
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

// Short reads are joined until n bytes have arrived. An end of stream sets its own why; a -1 keeps
// the why read_some set.
bool Channel::read_exact(void *buf, size_t n)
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

// Loops until every byte is sent or the deadline or an error stops it.
bool Channel::write_all(const void *buf, size_t n)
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
            // MSG_NOSIGNAL keeps a closed proxy from raising SIGPIPE on plain sends; writes inside
            // TLS rely on the kp_ignore_sigpipe call in start_tunnel.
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
            // A send that returns 0 without an error also waits for writability before the next
            // try.
            want = POLLOUT;
        }
        if (!wait_ready(want))
            return false;
    }
    return true;
}

// All waits of one channel share one deadline, so the I/O timeout bounds the whole exchange, not
// each call.
bool Channel::wait_ready(short want)
{
    int w = wait_fd(fd, want, deadline);
    if (w == 1)
        return true;
    why = w == 0 ? "timed out" : strerror(errno);
    return false;
}

// Order: check the target, build the request when req is given (an empty request means failure),
// ignore SIGPIPE, settle the options into *o, then connect. It returns the socket or -1; when the
// checks fail, *o is left untouched.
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

} // namespace k_proxy

/* ---- configuration ---- */

void k_proxy_opts_init(K_PROXY_OPTS *opts)
{
    if (!opts)
        return;
    // Zeroing first leaves every field not set below at zero, so certificate checks are on unless
    // turned off.
    memset(opts, 0, sizeof *opts);
    opts->connect_timeout_ms = K_PROXY_DEFAULT_CONNECT_TIMEOUT_MS;
    opts->io_timeout_ms = K_PROXY_DEFAULT_IO_TIMEOUT_MS;
    opts->tls_verify = 1;
}

void k_proxy_cfg_free(K_PROXY_CFG **cfg)
{
    // Nulling the caller's pointer makes a second call harmless.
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
    // An empty or overlong scheme is refused without a log line.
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
    // Userinfo ends at the first '@', so an '@' inside the user or password must be written %40.
    // The log redaction uses the last '@' and still hides the whole of it.
    if (size_t at = rest.find('@'); at != std::string_view::npos) {
        std::string_view userinfo = rest.substr(0, at);
        hostpart = rest.substr(at + 1);
        has_user = true;
        size_t colon = userinfo.find(':');
        // The user ends at the first ':'; the password keeps any later colons.
        user = userinfo.substr(0, colon);
        if (colon != std::string_view::npos) {
            password = userinfo.substr(colon + 1);
            has_password = true;
        }
    }
    /* A path after the host ("http://proxy/") is no part of the host's name. */
    std::string_view host;
    std::string port_text;
    // A bracketed IPv6 literal. Text after ']' counts as a port only when a ':' follows at once.
    if (!hostpart.empty() && hostpart[0] == '[') {
        size_t close = hostpart.find(']');
        if (close == std::string_view::npos)
            return nullptr;
        host = hostpart.substr(1, close - 1);
        if (close + 1 < hostpart.size() && hostpart[close + 1] == ':')
            port_text = std::string(hostpart.substr(close + 2));
    } else {
        // An unbracketed host ends at the first ':', '/', '?' or '#'.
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
    // A missing, non-numeric or out-of-range port falls back to the scheme's default, since atoi
    // gives 0 for text without digits.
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
    // Any failed copy frees the partly built config, together with any strings already copied.
    if (!cfg->scheme || !cfg->host || (has_user && !cfg->user) || (has_password && !cfg->password)) {
        k_log(ERR, "k_proxy_cfg_parse: out of memory");
        k_proxy_cfg_free(&cfg);
        return nullptr;
    }
    return cfg;
}
