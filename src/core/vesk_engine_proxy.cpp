/* Proxy routes of the native engine: tunnels through HTTP, TLS and SOCKS5 proxies, and the absolute-form request
 * of a plain target through an HTTP proxy. */
#include <stdio.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "k_base64.h"
#include "k_log.h"
#include "k_proxy.h"
#include "vesk_engine_private.h"

namespace vesk_engine {

struct ProxyRoute {
    K_PROXY_CFG *cfg;
};

namespace {

/* Longest "user:password" put into Proxy-Authorization. */
constexpr size_t kMaxProxyCredentials = 511;

/* The request text with its target in absolute form and, for a proxy with a user, Proxy-Authorization right
 * after the request line; everything else (query, headers, body) is the text the other routes send. NULL when
 * memory runs out. */
K_STR *_absolute_form(const K_STR *text, const K_PROXY_CFG *proxy, const char *host, int port)
{
    std::string_view all(text->data, text->written);
    size_t sp = all.find(' ');
    size_t eol = all.find("\r\n");
    if (sp == std::string_view::npos || eol == std::string_view::npos || sp > eol)
        return nullptr;
    char host_text[300];
    if (!k_url_host_text(host, host_text, sizeof host_text))
        return nullptr;
    std::string out;
    try {
        out.reserve(all.size() + 512);
        out.append(all.substr(0, sp + 1));
        out += "http://";
        out += host_text;
        out += ':';
        out += std::to_string(port);
        out.append(all.substr(sp + 1, eol + 2 - (sp + 1)));
        if (proxy->user && proxy->user[0]) {
            std::string cred = std::string(proxy->user) + ":" + (proxy->password ? proxy->password : "");
            if (cred.size() > kMaxProxyCredentials)
                cred.resize(kMaxProxyCredentials);
            K_STR *plain = nullptr;
            char_to_kstr_ex(cred.data(), cred.size(), &plain);
            K_STR *b64 = plain ? k_base64_encode(plain) : nullptr;
            free_kstr(&plain);
            if (!b64)
                return nullptr;
            out += "Proxy-Authorization: Basic ";
            out.append(b64->data, b64->written);
            out += "\r\n";
            free_kstr(&b64);
        }
        out.append(all.substr(eol + 2));
    } catch (...) {
        return nullptr;
    }
    K_STR *result = nullptr;
    char_to_kstr_ex(out.data(), out.size(), &result);
    return result;
}

} // namespace

ProxyRoute *_proxy_parse(const char *proxy_url)
{
    K_PROXY_CFG *cfg = k_proxy_cfg_parse(proxy_url);
    if (!cfg)
        return nullptr;
    ProxyRoute *p = new (std::nothrow) ProxyRoute{cfg};
    if (!p)
        k_proxy_cfg_free(&cfg);
    return p;
}

void _proxy_free(ProxyRoute **proxy)
{
    if (!proxy || !*proxy)
        return;
    k_proxy_cfg_free(&(*proxy)->cfg);
    delete *proxy;
    *proxy = nullptr;
}

int _proxy_connect(const ProxyRoute *proxy, const VESK_REQUEST *req, const VESK_CONFIG *config, const K_URL *url,
                   const char *host, int port, bool tls, const NETW_SOCKET_WATCH *watch, K_STR **text,
                   NETWORK **netw, bool *tunnel, VESK_RESPONSE *resp)
{
    (void)url;
    const K_PROXY_CFG *cfg = proxy->cfg;
    char port_text[16];
    snprintf(port_text, sizeof port_text, "%d", port);

    if (strcmp(cfg->scheme, "http") == 0 && !tls) {
        char proxy_port[16];
        snprintf(proxy_port, sizeof proxy_port, "%d", cfg->port);
        K_STR *absolute = _absolute_form(*text, cfg, host, port);
        if (!absolute) {
            _set_error(resp, "Allocation failed");
            return -1;
        }
        free_kstr(text);
        *text = absolute;
        if (!netw_connect_watched_to(netw, cfg->host, proxy_port, 0, req->connect_timeout_ms, watch)) {
            _set_error(resp, "TCP connection to proxy failed");
            return -1;
        }
        *tunnel = false;
        return 0;
    }

    /* The proxy's own certificate is checked like the target's: with the request's switch and trust files. */
    std::vector<const char *> ca_files;
    for (int i = 0; i < config->custom_ca_count && i < VESK_CONFIG_MAX_CA_FILES; i++)
        if (config->custom_ca_files[i] && config->custom_ca_files[i][0])
            ca_files.push_back(config->custom_ca_files[i]);
    if (req->tls_custom_ca_file && req->tls_custom_ca_file[0])
        ca_files.push_back(req->tls_custom_ca_file);
    K_PROXY_OPTS opts;
    k_proxy_opts_init(&opts);
    opts.connect_timeout_ms = req->connect_timeout_ms;
    opts.tls_verify = req->tls_verify ? 1 : 0;
    opts.ca_files = ca_files.empty() ? nullptr : ca_files.data();
    opts.ca_count = (int)ca_files.size();
    opts.watch = watch;

    int fd;
    if (strcmp(cfg->scheme, "socks5") == 0)
        fd = k_proxy_connect_socks5_ex(cfg, host, port, &opts);
    else if (strcmp(cfg->scheme, "https") == 0)
        fd = k_proxy_connect_tunnel_ssl_ex(cfg, host, port, &opts);
    else
        fd = k_proxy_connect_tunnel_ex(cfg, host, port, &opts);
    if (fd < 0) {
        _set_error(resp, "Proxy tunnel connection failed");
        return -1;
    }
    *tunnel = true;
    if (tls) {
        if (!netw_ssl_adopt_client_fd(netw, fd, host, port_text)) {
            _set_error(resp, "TLS setup on proxy tunnel failed");
            return -1;
        }
        return 0;
    }
    /* A failed adoption has closed the socket with the record it had made. */
    if (!netw_adopt_client_fd(netw, fd, host, port_text)) {
        _set_error(resp, "Failed to setup network on proxy tunnel");
        return -1;
    }
    return 0;
}

} // namespace vesk_engine
