/* One exchange of the native engine: the proxy choice, the request text, the connection by its route (watched
 * by the send's cancellation from its connect on) with TLS set up on it, the socket armed with its time-outs
 * and cancellation, the connect phases and the send. */
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <string_view>

#include "k_common.h"
#include "k_log.h"
#include "vesk_cancel.h"
#include "vesk_engine_private.h"
#include "vesk_log.h"
#include "vesk_request_text.h"
#include "vesk_ssl.h"

namespace vesk_engine {

namespace {

/* Room for the reason a TLS handshake failed, as the activity log shows it. */
constexpr size_t VESK_TLS_REASON_SIZE = 256;

bool _set(const char *s)
{
    return s && s[0];
}

/* Verification, trust files and client certificate, in that order, before the handshake. A trust or key file
 * that cannot be read is reported and skipped: the exchange goes on, and with verification on the handshake
 * then says whether the server could be trusted. */
void _tls_setup(NETWORK *netw, const VESK_REQUEST *req, const VESK_CONFIG *config)
{
    VESK_TLS_TRUST trust = vesk_ssl_trust(config, req->tls_verify, req->tls_custom_ca_file);
    vesk_ssl_apply_trust(netw, &trust);

    const char *cert = nullptr, *key = nullptr, *which = nullptr;
    if (_set(req->tls_client_cert))
        cert = req->tls_client_cert, key = req->tls_client_key, which = "per-request";
    else if (_set(config->tls_client_cert))
        cert = config->tls_client_cert, key = config->tls_client_key, which = "global";
    if (!cert)
        return;
    char label[64];
    snprintf(label, sizeof label, "%s client cert", which);
    bool ok = vesk_ssl_readable(label, cert);
    if (_set(key)) {
        snprintf(label, sizeof label, "%s client key", which);
        ok = vesk_ssl_readable(label, key) && ok;
    }
    if (ok)
        netw_ssl_set_client_cert(netw, cert, _set(key) ? key : nullptr);
}

/* Time-outs on the socket and registration for cancellation (a cancel that came first shuts it at once). */
void _arm(NETWORK *netw, const VESK_REQUEST *req)
{
    if (netw->link.socket < 0)
        return;
    if (req->timeout_ms >= 1) {
        netw_setsockopt(netw, SO_RCVTIMEO, req->timeout_ms);
        netw_setsockopt(netw, SO_SNDTIMEO, req->timeout_ms);
    }
    vesk_cancel_register_socket(netw->link.socket);
}

/* The connect time C split into resolution, TCP and TLS, from what the connection measured. */
void _connect_phases(const NETWORK *netw, int64_t c, bool tls, bool tunnel, VESK_RESPONSE *resp)
{
    int64_t d = 0, t = 0;
    if (netw && !tunnel) {
        d = netw->dns_time_usec > 0 ? netw->dns_time_usec : 0;
        t = netw->connect_time_usec > 0 ? netw->connect_time_usec : 0;
    }
    if (c < 0)
        c = 0;
    if (d > c)
        d = c;
    int64_t r = c - d;
    if (t > r)
        t = r;
    int64_t s = r - t;
    resp->dns_us = d;
    resp->tcp_us = tls ? t : t + s;
    resp->ssl_us = tls ? s : 0;
}

/* The connection in use during one exchange: unregistered from cancellation before it is closed, because
 * the system may give its number to another file right after the close. */
struct Connection {
    NETWORK *netw = nullptr;
    ~Connection()
    {
        if (netw) {
            vesk_cancel_unregister_socket();
            netw_close(&netw);
        }
    }
};

} // namespace

int _no_proxy_match(const char *list, const char *host)
{
    if (!list || !host)
        return 0;
    std::string_view rest(list), h(host);
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        std::string_view entry = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        while (!entry.empty() && entry.front() == ' ')
            entry.remove_prefix(1);
        while (!entry.empty() && entry.back() == ' ')
            entry.remove_suffix(1);
        if (entry.empty())
            continue;
        if (entry == "*")
            return 1;
        if (entry.front() == '.') {
            if (h.size() > entry.size() &&
                strncasecmp(h.data() + h.size() - entry.size(), entry.data(), entry.size()) == 0)
                return 1;
        } else if (h.size() == entry.size() && strncasecmp(h.data(), entry.data(), entry.size()) == 0) {
            return 1;
        }
    }
    return 0;
}

int _execute_once(const VESK_REQUEST *req, const VESK_CONFIG *config, struct HASH_TABLE *vars, const K_URL *url,
                  VESK_RESPONSE *resp)
{
    const int64_t start = _now_us();
    const bool tls = k_url_scheme_is_tls(url->scheme);
    const int port = url->port >= 1 ? url->port : k_url_default_port(url->scheme);
    char port_text[16];
    snprintf(port_text, sizeof port_text, "%d", port);
    const char *host = url->host && url->host[0] ? url->host : VESK_LOOPBACK_HOST;

    /* Proxy choice: an override (even "") beats the configuration; "" and "direct://" mean none. */
    const char *proxy_url = req->proxy_override ? req->proxy_override
                            : config->proxy_enabled ? config->proxy_url
                                                    : nullptr;
    ProxyRoute *proxy = nullptr;
    if (proxy_url && proxy_url[0] && strcmp(proxy_url, "direct://") != 0 && !_no_proxy_match(config->no_proxy, host)) {
        proxy = _proxy_parse(proxy_url);
        if (!proxy) {
            _set_error(resp, "Failed to parse proxy URL");
            return -1;
        }
    }

    char why[VESK_REQUEST_TEXT_ERROR_SIZE] = "";
    K_STR *text = vesk_request_text_build(req, vars, url, why, sizeof why);
    if (!text) {
        _proxy_free(&proxy);
        _set_error(resp, why[0] ? why : VESK_REQUEST_TEXT_NO_MEMORY);
        return -1;
    }
    struct TextGuard {
        K_STR **t;
        ~TextGuard() { free_kstr(t); }
    } text_guard{&text};

    resp->prepare_us = _now_us() - start;
    const int64_t connect_start = _now_us();
    /* A cancel must not wait for a connect, a proxy or a handshake that never answers: each socket is
     * registered with the send's record as soon as its connect is under way. */
    const NETW_SOCKET_WATCH watch = vesk_cancel_watch(vesk_cancel_current());
    Connection conn;
    bool tunnel = false;
    if (proxy) {
        int rc = _proxy_connect(proxy, req, config, url, host, port, tls, &watch, &text, &conn.netw, &tunnel, resp);
        _proxy_free(&proxy);
        if (rc != 0)
            return -1;
    } else if (tls) {
        if (!netw_connect_watched_to(&conn.netw, host, port_text, 0, req->connect_timeout_ms, &watch) ||
            !netw_ssl_start_client(conn.netw)) {
            _set_error(resp, "TLS connection failed");
            return -1;
        }
    } else if (!netw_connect_watched_to(&conn.netw, host, port_text, 0, req->connect_timeout_ms, &watch)) {
        _set_error(resp, "TCP connection failed");
        return -1;
    }

    if (tls) {
        _tls_setup(conn.netw, req, config);
        _arm(conn.netw, req);
        /* Without a host in the URL the connection went to the loopback name, so that is the name to check. A
         * peer that never answers holds the handshake no longer than the request's time-out. */
        if (!netw_ssl_do_handshake_to(conn.netw, host, req->timeout_ms)) {
            /* The status bar keeps the short message; the log says why (an unknown issuer, a name the certificate
             * does not carry, the peer's alert), which is what the user needs to fix it. */
            char reason[VESK_TLS_REASON_SIZE];
            netw_ssl_handshake_reason(conn.netw, reason, sizeof reason);
            const char *sep = reason[0] ? ": " : "";
            if (tunnel) {
                vesk_log_append("[ssl error] TLS handshake via proxy failed (host=%s)%s%s", _host_or_unknown(url), sep,
                                reason);
                _set_error(resp, "TLS handshake via proxy failed");
            } else {
                vesk_log_append("[ssl error] TLS handshake failed (host=%s)%s%s", _host_or_unknown(url), sep, reason);
                _set_error(resp, "TLS handshake failed");
            }
            return -1;
        }
    }
    _arm(conn.netw, req);
    _connect_phases(conn.netw, _now_us() - connect_start, tls, tunnel, resp);

    if (text->written > UINT32_MAX) {
        _set_error(resp, "Failed to send HTTP request");
        return -1;
    }
    const int64_t send_start = _now_us();
    int64_t sent = conn.netw->ssl ? send_ssl_data(conn.netw, text->data, (uint32_t)text->written)
                                  : send_data(conn.netw, text->data, (uint32_t)text->written);
    if (sent < 1) {
        _set_error(resp, "Failed to send HTTP request");
        return -1;
    }
    return _read_answer(conn.netw, req, url, resp, _now_us() - send_start);
}

} // namespace vesk_engine
