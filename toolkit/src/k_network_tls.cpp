/* The TLS client of a NETWORK over OpenSSL 3: library start-up, the client context and its trust anchors,
 * verification, client certificates, the blocking (optionally bounded) and the non-blocking client handshake,
 * and OpenSSL's error queue drained into the log. */
#include "k_network_private.h"
#include "k_network_tls_private.h"

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <mutex>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "platform/k_platform.h"

namespace {

std::atomic<int> s_openssl_initialized{0};
std::mutex s_openssl_init_mutex;
pthread_mutex_t *s_openssl_locks = nullptr;
/* OpenSSL 3 reports one lock to legacy callers. */
constexpr int k_openssl_lock_count = 1;

/* Set by the pass-phrase callback; a key is loaded on the thread that asked for it. */
thread_local int t_passphrase_asked = 0;

/* Nothing here may prompt on a terminal: a GUI's worker would wait for input nobody can give. The key
 * load then fails and says why. */
int refuse_passphrase(char *, int, int, void *)
{
    t_passphrase_asked = 1;
    return -1;
}

/* Adds the system's bundle and folder when SSL_CERT_FILE or SSL_CERT_DIR moved OpenSSL's defaults away
 * from them: the variables add trust, they do not take the system's away. */
void add_system_trust(SSL_CTX *ctx)
{
    const char *env_file = getenv(X509_get_default_cert_file_env());
    const char *env_dir = getenv(X509_get_default_cert_dir_env());
    if (env_file && *env_file && strcmp(env_file, X509_get_default_cert_file()) != 0 &&
        access(X509_get_default_cert_file(), R_OK) == 0)
        SSL_CTX_load_verify_locations(ctx, X509_get_default_cert_file(), nullptr);
    if (env_dir && *env_dir && strcmp(env_dir, X509_get_default_cert_dir()) != 0 &&
        access(X509_get_default_cert_dir(), R_OK) == 0)
        SSL_CTX_load_verify_locations(ctx, nullptr, X509_get_default_cert_dir());
    ERR_clear_error();
}

/* 1 when OpenSSL's queue says a private key does not belong to the certificate. */
int key_mismatch()
{
    for (unsigned long code : {ERR_peek_error(), ERR_peek_last_error()})
        if (code && ERR_GET_LIB(code) == ERR_LIB_X509 && ERR_GET_REASON(code) == X509_R_KEY_VALUES_MISMATCH)
            return 1;
    return 0;
}

/* How a failed client handshake's text in the error ring begins; the reason follows. */
std::string handshake_failure_prefix(const NETWORK *netw)
{
    return std::string("SSL handshake failed for ") + _netw_or_null(netw->link.ip) + ":" +
           _netw_or_null(netw->link.port) + ": ";
}

/* SSL_connect on the blocking socket: its result, with the errno it left in *saved_errno. */
int connect_blocking(NETWORK *netw, int *saved_errno)
{
    ERR_clear_error();
    errno = 0;
    int rc = SSL_connect(netw->ssl);
    *saved_errno = errno;
    return rc;
}

/* SSL_connect in steps on the socket made non-blocking, waiting for it between steps until timeout_ms have
 * passed. The last step's result: out of time it is a "would block" one, which the reason reads as a time-out. */
int connect_within(NETWORK *netw, int timeout_ms, int *saved_errno)
{
    if (!netw_set_blocking(netw, 0))
        return connect_blocking(netw, saved_errno);
    const int64_t deadline = kp_monotonic_ns() + (int64_t)timeout_ms * 1000000;
    int rc = 0;
    for (;;) {
        rc = connect_blocking(netw, saved_errno);
        if (rc > 0)
            break;
        const int e = SSL_get_error(netw->ssl, rc);
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE)
            break;
        const int64_t left_ns = deadline - kp_monotonic_ns();
        if (left_ns <= 0)
            break;
        if (_netw_poll(netw->link.socket, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT,
                       (int)((left_ns + 999999) / 1000000), NULL) < 0) {
            *saved_errno = errno;
            break;
        }
    }
    const int saved = errno;
    netw_set_blocking(netw, 1);
    errno = saved;
    return rc;
}

} // namespace

/* ---- library start-up ---- */

void _netw_ssl_locks_init(void)
{
    s_openssl_locks = (pthread_mutex_t *)CRYPTO_malloc(sizeof(pthread_mutex_t) * k_openssl_lock_count,
                                                       __FILE__, __LINE__);
    if (!s_openssl_locks)
        return;
    for (int i = 0; i < k_openssl_lock_count; i++)
        pthread_mutex_init(&s_openssl_locks[i], nullptr);
}

void _netw_ssl_locks_free(void)
{
    if (!s_openssl_locks)
        return;
    for (int i = 0; i < k_openssl_lock_count; i++)
        pthread_mutex_destroy(&s_openssl_locks[i]);
    CRYPTO_free(s_openssl_locks, __FILE__, __LINE__);
    s_openssl_locks = nullptr;
}

void _netw_ssl_locking_cb(int mode, int n, const char *file, int line)
{
    (void)file;
    (void)line;
    if (!s_openssl_locks || n < 0 || n >= k_openssl_lock_count)
        return;
    if (mode & CRYPTO_LOCK)
        pthread_mutex_lock(&s_openssl_locks[n]);
    else
        pthread_mutex_unlock(&s_openssl_locks[n]);
}

unsigned long _netw_ssl_thread_id_cb(void) { return (unsigned long)pthread_self(); }

int netw_init_openssl(void)
{
    if (s_openssl_initialized.load())
        return 1;
    std::lock_guard<std::mutex> lock(s_openssl_init_mutex);
    if (s_openssl_initialized.load())
        return 1;
    OPENSSL_init_ssl(0, nullptr);
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    _netw_ssl_locks_init();
    s_openssl_initialized.store(1);
    return 1;
}

int netw_cleanup_openssl(void)
{
    std::lock_guard<std::mutex> lock(s_openssl_init_mutex);
    if (s_openssl_initialized.load()) {
        _netw_ssl_locks_free();
        s_openssl_initialized.store(0);
    }
    return 1;
}

/* ---- OpenSSL's error queue ---- */

char *netw_ssl_get_errors(void)
{
    BIO *bio = BIO_new(BIO_s_mem());
    if (!bio)
        return nullptr;
    ERR_print_errors(bio);
    char *data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    char *out = (char *)malloc((size_t)(len > 0 ? len : 0) + 1);
    if (out) {
        if (len > 0)
            memcpy(out, data, (size_t)len);
        out[len > 0 ? len : 0] = '\0';
    }
    BIO_free(bio);
    return out;
}

/* ---- shared client pieces ---- */

void _netw_ssl_refuse_passphrase(SSL_CTX *ctx)
{
    SSL_CTX_set_default_passwd_cb(ctx, refuse_passphrase);
}

void _netw_ssl_add_default_trust(SSL_CTX *ctx)
{
    SSL_CTX_set_default_verify_paths(ctx);
    add_system_trust(ctx);
    ERR_clear_error();
}

SSL_CTX *_netw_ssl_client_ctx_new(int socket_for_log)
{
    netw_init_openssl();
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        netw_ssl_print_errors(socket_for_log);
        return nullptr;
    }
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    _netw_ssl_add_default_trust(ctx);
    _netw_ssl_refuse_passphrase(ctx);
    /* The peer is verified unless the caller says otherwise: a TLS connection that accepts any certificate
     * protects nothing. */
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    return ctx;
}

int _netw_ssl_expect_peer(SSL *ssl, const char *name)
{
    SSL_set_tlsext_host_name(ssl, name);
    if (_netw_is_ip_literal(name)) {
        X509_VERIFY_PARAM *param = SSL_get0_param(ssl);
        if (!param || X509_VERIFY_PARAM_set1_ip_asc(param, name) != 1)
            return 1;
        return 0;
    }
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set1_host(ssl, name) != 1)
        return 2;
    return 0;
}

void _netw_ssl_failure_reason(SSL *ssl, int rc, int saved_errno, char *out, size_t size)
{
    unsigned long code = ERR_peek_error();
    if (code) {
        const char *reason = ERR_reason_error_string(code);
        long verify = ssl ? SSL_get_verify_result(ssl) : X509_V_OK;
        if (ERR_GET_LIB(code) == ERR_LIB_SSL && ERR_GET_REASON(code) == SSL_R_CERTIFICATE_VERIFY_FAILED &&
            verify != X509_V_OK)
            snprintf(out, size, "%s (%s)", _netw_or_null(reason), X509_verify_cert_error_string(verify));
        else
            snprintf(out, size, "%s", reason ? reason : "unknown error");
        return;
    }
    int e = ssl ? SSL_get_error(ssl, rc) : SSL_ERROR_NONE;
    /* A blocking socket with a time-out reports its expiry as "would block". */
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)
        snprintf(out, size, "timed out");
    else if (e == SSL_ERROR_SYSCALL && saved_errno != 0)
        snprintf(out, size, "%s", strerror(saved_errno));
    else if (e == SSL_ERROR_SYSCALL || e == SSL_ERROR_ZERO_RETURN)
        snprintf(out, size, "connection closed by the peer");
    else
        snprintf(out, size, "unknown error");
}

int _netw_is_ip_literal(const char *text)
{
    if (!text || !*text)
        return 0;
    unsigned char buf[sizeof(struct in6_addr)];
    return inet_pton(AF_INET, text, buf) == 1 || inet_pton(AF_INET6, text, buf) == 1;
}

/* ---- client context on a connection ---- */

int netw_ssl_start_client(NETWORK *netw)
{
    k_assert(netw, return 0);
    SSL_CTX *ctx = _netw_ssl_client_ctx_new(netw->link.socket);
    if (!ctx)
        return 0;
    if (netw->ctx) /* a second start must not leak the first context */
        SSL_CTX_free(netw->ctx);
    netw->method = TLS_client_method();
    netw->ctx = ctx;
    netw->send_fn = send_ssl_data;
    netw->recv_fn = recv_ssl_data;
    netw->send_once_fn = send_ssl_data_once;
    netw->recv_once_fn = recv_ssl_data_once;
    netw->crypto_algo = NETW_ENCRYPT_OPENSSL;
    return 1;
}

int netw_ssl_connect_client_to(NETWORK **netw, const char *host, const char *port, int ip_version, int timeout_ms)
{
    k_assert(netw, return 0);
    if (!netw_connect_ex_to(netw, host, port, (size_t)-1, (size_t)-1, ip_version, NULL, NULL, timeout_ms))
        return 0;
    if (!netw_ssl_start_client(*netw)) {
        netw_close(netw);
        return 0;
    }
    return 1;
}

int netw_ssl_connect_client(NETWORK **netw, const char *host, const char *port, int ip_version)
{
    return netw_ssl_connect_client_to(netw, host, port, ip_version, 0);
}

int netw_ssl_adopt_client_fd(NETWORK **netw, SOCKET fd, const char *ip, const char *port)
{
    k_assert(netw, { if (fd != INVALID_SOCKET) close(fd); return 0; });
    if (*netw) {
        k_log(ERR, "netw_ssl_adopt_client_fd: target NETWORK must be empty");
        if (fd != INVALID_SOCKET)
            close(fd);
        return 0;
    }
    if (fd == INVALID_SOCKET) {
        k_log(ERR, "netw_ssl_adopt_client_fd: invalid socket");
        return 0;
    }
    NETWORK *n = netw_new((size_t)-1, (size_t)-1);
    if (!n) {
        close(fd);
        return 0;
    }
    n->link.socket = fd;
    n->link.ip = (char *)calloc(NETW_IP_SIZE, 1);
    n->link.port = strdup(port ? port : "");
    if (n->link.ip)
        snprintf(n->link.ip, NETW_IP_SIZE, "%s", ip ? ip : "");
    if (!n->link.ip || !n->link.port || !netw_ssl_start_client(n)) {
        netw_close(&n);
        return 0;
    }
    netw_set(n, NETW_CLIENT | NETW_RUN | NETW_THR_ENGINE_STOPPED);
    k_log(DEBUG, "netw_ssl_adopt_client_fd: adopted socket %d for %s:%s", fd, n->link.ip, n->link.port);
    *netw = n;
    return 1;
}

/* ---- settings ---- */

int netw_ssl_set_ca(NETWORK *netw, const char *ca_file, const char *ca_path)
{
    k_assert(netw, return 0);
    k_assert(netw->ctx, {
        k_log(ERR, "SSL context not initialized, call netw_set_crypto first");
        return 0;
    });
    if (!ca_file && !ca_path) {
        k_log(ERR, "At least one of ca_file or ca_path must be specified");
        return 0;
    }
    if (SSL_CTX_load_verify_locations(netw->ctx, ca_file, ca_path) == 1)
        return 1;
    NETW_REPORT(netw, "Failed to load CA from file=%s path=%s", _netw_or_null(ca_file), _netw_or_null(ca_path));
    netw_ssl_print_errors(netw->link.socket);
    return 0;
}

int netw_ssl_set_verify(NETWORK *netw, int verify)
{
    k_assert(netw, return 0);
    k_assert(netw->ctx, {
        k_log(ERR, "SSL context not initialized, call netw_set_crypto first");
        return 0;
    });
    /* On a server context, checking the peer means requiring its certificate: a client that sends none
     * would otherwise pass unchecked. A client context ignores the second flag. */
    SSL_CTX_set_verify(netw->ctx, verify ? SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT : SSL_VERIFY_NONE,
                       nullptr);
    return 1;
}

int netw_ssl_set_client_cert(NETWORK *netw, const char *cert_file, const char *key_file)
{
    k_assert(netw, return 0);
    k_assert(netw->ctx, {
        k_log(ERR, "SSL context not initialized");
        return 0;
    });
    k_assert(cert_file, return 0);
    if (SSL_CTX_use_certificate_file(netw->ctx, cert_file, SSL_FILETYPE_PEM) != 1) {
        NETW_REPORT(netw, "Failed to load client certificate from %s", cert_file);
        netw_ssl_print_errors(netw->link.socket);
        return 0;
    }
    const char *key = key_file ? key_file : cert_file;
    t_passphrase_asked = 0;
    int loaded = SSL_CTX_use_PrivateKey_file(netw->ctx, key, SSL_FILETYPE_PEM);
    int encrypted = t_passphrase_asked;
    t_passphrase_asked = 0;
    if (loaded != 1 && key_mismatch()) {
        /* OpenSSL checks the key against the loaded certificate already; say so in the user's words. */
        NETW_REPORT(netw, "Client certificate and private key do not match");
        netw_ssl_print_errors(netw->link.socket);
        return 0;
    }
    if (loaded != 1) {
        if (encrypted)
            NETW_REPORT(netw, "Failed to load client private key from %s: the key is encrypted and no "
                              "pass-phrase can be asked for", key);
        else
            NETW_REPORT(netw, "Failed to load client private key from %s", key);
        netw_ssl_print_errors(netw->link.socket);
        return 0;
    }
    if (SSL_CTX_check_private_key(netw->ctx) != 1) {
        NETW_REPORT(netw, "Client certificate and private key do not match");
        netw_ssl_print_errors(netw->link.socket);
        return 0;
    }
    return 1;
}

/* ---- handshakes ---- */

int netw_ssl_do_handshake(NETWORK *netw, const char *server_name)
{
    return netw_ssl_do_handshake_to(netw, server_name, 0);
}

int netw_ssl_do_handshake_to(NETWORK *netw, const char *server_name, int timeout_ms)
{
    k_assert(netw, return 0);
    k_assert(netw->ctx, {
        k_log(ERR, "netw_ssl_do_handshake: no SSL context");
        return 0;
    });
    if (netw->ssl) {
        /* A second handshake on one record must not leak the first session. */
        SSL_free(netw->ssl);
        netw->ssl = nullptr;
    }
    netw->ssl = SSL_new(netw->ctx);
    if (!netw->ssl) {
        _netw_push_error(netw, "SSL_new failed");
        netw_ssl_print_errors(netw->link.socket);
        return 0;
    }
    SSL_set_fd(netw->ssl, netw->link.socket);
    if (server_name) {
        int r = _netw_ssl_expect_peer(netw->ssl, server_name);
        if (r == 1)
            k_log(ERR, "netw_ssl_do_handshake: could not set the expected peer IP %s", server_name);
        else if (r == 2)
            k_log(ERR, "netw_ssl_do_handshake: could not set the expected peer name %s", server_name);
    }
    int saved_errno = 0;
    int rc = timeout_ms > 0 ? connect_within(netw, timeout_ms, &saved_errno) : connect_blocking(netw, &saved_errno);
    if (rc > 0) {
        k_log(DEBUG, "SSL handshake completed with %s:%s", _netw_or_null(netw->link.ip),
              _netw_or_null(netw->link.port));
        return 1;
    }
    k_log(ERR, "SSL handshake failed");
    char reason[NETW_TLS_REASON_SIZE];
    _netw_ssl_failure_reason(netw->ssl, rc, saved_errno, reason, sizeof reason);
    _netw_push_error(netw, "%s%s", handshake_failure_prefix(netw).c_str(), reason);
    netw_ssl_print_errors(netw->link.socket);
    return 0;
}

std::string _netw_ssl_handshake_reason(NETWORK *netw)
{
    int count = netw_get_error_count(netw);
    const char *last = count > 0 ? netw_get_error(netw, count - 1) : nullptr;
    std::string prefix = handshake_failure_prefix(netw);
    if (!last || strncmp(last, prefix.c_str(), prefix.size()) != 0)
        return "";
    return last + prefix.size();
}

size_t netw_ssl_handshake_reason(NETWORK *netw, char *out, size_t size)
{
    const std::string reason = netw ? _netw_ssl_handshake_reason(netw) : std::string();
    if (out && size > 0)
        snprintf(out, size, "%s", reason.c_str());
    return reason.size();
}

void _netw_crypto_setup_failed(NETWORK *netw)
{
    k_assert(netw, return);
    if (netw->ctx) {
        SSL_CTX_free(netw->ctx);
        netw->ctx = nullptr;
    }
}
