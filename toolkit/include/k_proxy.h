/* Proxy configuration and tunnels: K_PROXY_CFG holds a parsed proxy URL (owned by the caller, released
 * with k_proxy_cfg_free); the tunnel functions hand the caller a connected socket that it owns and closes. */
#ifndef K_PROXY_H
#define K_PROXY_H

/* Default proxy ports by scheme. */
#define K_PROXY_DEFAULT_PORT_HTTP 3128
#define K_PROXY_DEFAULT_PORT_SOCKS5 1080
/* Longest scheme text the parser looks at. */
#define K_PROXY_SCHEME_MAX 16
/* Longest CONNECT request (bytes); a longer one is refused, never cut. */
#define K_PROXY_CONNECT_REQUEST_MAX 2048
/* Longest CONNECT reply head (status line and header lines) accepted from a proxy. */
#define K_PROXY_CONNECT_REPLY_MAX 8192
/* SOCKS5 carries user, password and host with one length byte each. */
#define K_PROXY_SOCKS5_FIELD_MAX 255
/* Bounds used when the caller gives none (0 or less): the TCP connect to the proxy, and all the waiting
 * for the proxy's answers until the tunnel stands. */
#define K_PROXY_DEFAULT_CONNECT_TIMEOUT_MS 30000
#define K_PROXY_DEFAULT_IO_TIMEOUT_MS 30000

struct NETW_SOCKET_WATCH;

/* A parsed proxy URL "scheme://[user[:password]@]host[:port]". */
typedef struct K_PROXY_CFG {
    char *scheme;   /* "http", "https" or "socks5" (lower case) */
    char *host;     /* never empty; an IPv6 address without brackets */
    int port;       /* 1 to 65535 */
    char *user;     /* decoded; NULL when the URL has no user part */
    char *password; /* decoded; NULL when the user part has no ':' */
} K_PROXY_CFG;

/* How a tunnel is opened. A NULL options pointer means the defaults of k_proxy_opts_init. */
typedef struct K_PROXY_OPTS {
    int connect_timeout_ms;   /* TCP connect to the proxy; 0 or less: K_PROXY_DEFAULT_CONNECT_TIMEOUT_MS */
    int io_timeout_ms;        /* from the connect until the tunnel stands; 0 or less: the default */
    int tls_verify;           /* TLS proxy: 1 verifies its certificate chain and name, 0 is the caller's
                                 explicit choice to skip that */
    const char *const *ca_files; /* TLS proxy: extra trusted CA files, beside the system's store */
    int ca_count;
    /* NULL: none. Told each socket to the proxy once its connect is under way, so that another thread can end
     * the opening of the tunnel at any step by shutting that socket down; told INVALID_SOCKET before the
     * socket is closed and before the tunnel call returns, whatever its outcome (the socket handed back is the
     * caller's to watch). A result of 0 when told a socket abandons the tunnel. */
    const struct NETW_SOCKET_WATCH *watch;
} K_PROXY_OPTS;

/* ---- configuration ---- */
/* New record from a proxy URL, or NULL (logged) when the scheme is missing or not http, https or socks5
 * (any case), the host is empty or the brackets of an IPv6 host are not closed. A missing or out-of-range
 * port becomes the scheme's default. The user and password are percent-decoded ("%40" is '@', "%3A" ':',
 * "%25" '%'; a '+' stays itself), so that they may hold any byte but NUL; a '%' without two hexadecimal
 * digits after it, or "%00", gives NULL (logged, without the credentials). */
K_PROXY_CFG *k_proxy_cfg_parse(const char *url);
/* Releases the record and its texts and sets *cfg to NULL; NULL or *cfg NULL does nothing. */
void k_proxy_cfg_free(K_PROXY_CFG **cfg);
/* Fills opts with the defaults: default time-outs, verification on, no extra CA files. */
void k_proxy_opts_init(K_PROXY_OPTS *opts);

/* ---- tunnels ----
 * Each returns a connected, blocking, close-on-exec socket whose first byte is the target's first byte,
 * or -1 (logged; nothing left open). The caller owns the socket and closes it once. */
/* HTTP CONNECT in clear, with Proxy-Authorization Basic when the proxy has a user. */
int k_proxy_connect_tunnel(const K_PROXY_CFG *cfg, const char *host, int port);
int k_proxy_connect_tunnel_ex(const K_PROXY_CFG *cfg, const char *host, int port, const K_PROXY_OPTS *opts);
/* HTTP CONNECT inside TLS to the proxy. The proxy's certificate is verified before any credential is sent
 * (unless opts->tls_verify is 0). The socket returned carries the tunnel's bytes through the proxy's TLS
 * session; closing it (or shutting it down) ends that session and the connection to the proxy. */
int k_proxy_connect_tunnel_ssl(const K_PROXY_CFG *cfg, const char *host, int port);
int k_proxy_connect_tunnel_ssl_ex(const K_PROXY_CFG *cfg, const char *host, int port, const K_PROXY_OPTS *opts);
/* SOCKS5 CONNECT by domain name, with user/password authentication when the proxy has a user. */
int k_proxy_connect_socks5(const K_PROXY_CFG *cfg, const char *host, int port);
int k_proxy_connect_socks5_ex(const K_PROXY_CFG *cfg, const char *host, int port, const K_PROXY_OPTS *opts);
#endif
