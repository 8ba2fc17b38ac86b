/* The server half of a NETWORK's TLS and the context settings either half may use: contexts with secure
 * defaults from files or PEM texts, certificate choice by the server name a client asks for, protocol
 * selection, version and cipher bounds, a fresh check of the peer's certificate and the non-blocking
 * handshakes. */
#include "k_network_private.h"
#include "k_network_tls_private.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace {

/* The folder of system certificates a context from key and certificate files trusts. */
constexpr const char *k_system_cert_dir = "/etc/ssl/certs/";
// This TLS 1.2 cipher string keeps only ECDHE key exchange with AES-GCM or ChaCha20 and drops
// suites without authentication. TLS 1.3 suites are not governed by it, only by
// SSL_CTX_set_ciphersuites.
constexpr const char *k_default_cipher_list = "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL";
// These are the key-exchange groups, in order of preference, that every context from prepare_ctx
// offers and accepts.
constexpr const char *k_default_groups = "X25519:P-256:P-384";

// These deleters let unique_ptr release each OpenSSL object on every early return of the PEM
// loaders below.
struct BioFree {
    void operator()(BIO *b) const { BIO_free(b); }
};
struct X509Free {
    void operator()(X509 *x) const { X509_free(x); }
};
struct PkeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct StoreFree {
    void operator()(X509_STORE *s) const { X509_STORE_free(s); }
};
struct StoreCtxFree {
    void operator()(X509_STORE_CTX *s) const { X509_STORE_CTX_free(s); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

/* A read-only memory BIO over a NUL-terminated text. */
BioPtr text_bio(const char *text)
{
    // A length of -1 makes OpenSSL measure the text itself. The BIO reads the caller's buffer in
    // place, so the text must outlive the BIO.
    return BioPtr(BIO_new_mem_buf(text, -1));
}

/* The part every context set-up shares after SSL_CTX_new: partial writes, the defaults, no tickets. */
int prepare_ctx(SSL_CTX *ctx)
{
    // Partial writes let SSL_write report a part sent instead of waiting for all of it. The
    // moving-buffer mode lets a retried write pass a different pointer to the same data. Both are
    // needed when a non-blocking send is resumed from wherever the caller's buffer now is.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (!_netw_ssl_server_defaults(ctx))
        return 0;
    // With zero tickets a TLS 1.3 server sends no session tickets after the handshake. This agrees
    // with the no-ticket option set in the defaults.
    SSL_CTX_set_num_tickets(ctx, 0);
    _netw_ssl_refuse_passphrase(ctx);
    return 1;
}

/* A new context of the method in netw->ctx (an older one is released) prepared with the defaults. 1; 0
 * after logging OpenSSL's errors, with ctx NULL. */
int new_connection_ctx(NETWORK *netw)
{
    netw_init_openssl();
    // Only one context is kept per NETWORK, so an earlier one is freed before the new one is
    // stored.
    if (netw->ctx) {
        SSL_CTX_free(netw->ctx);
        netw->ctx = nullptr;
    }
    netw->ctx = SSL_CTX_new(TLS_method());
    if (!netw->ctx) {
        netw_ssl_print_errors(netw->link.socket);
        return 0;
    }
    // The method is recorded beside the context it was made with.
    netw->method = TLS_method();
    if (!prepare_ctx(netw->ctx)) {
        netw_ssl_print_errors(netw->link.socket);
        _netw_crypto_setup_failed(netw);
        return 0;
    }
    return 1;
}

// This points the NETWORK's four I/O slots at the TLS functions and marks it as using OpenSSL. It
// is called only once a context or a session is ready.
void use_tls_slots(NETWORK *netw)
{
    netw->send_fn = send_ssl_data;
    netw->recv_fn = recv_ssl_data;
    netw->send_once_fn = send_ssl_data_once;
    netw->recv_once_fn = recv_ssl_data_once;
    netw->crypto_algo = NETW_ENCRYPT_OPENSSL;
}

/* Puts a new copy in place of the text a record kept; no copy keeps the old text. */
void keep_copy(char **slot, char *copy)
{
    // An absent copy comes from empty or missing text. In that case the text kept before stays in
    // place.
    if (!copy)
        return;
    free(*slot);
    *slot = copy;
}

/* A new session on link.socket in the given role. 1, or 0 with the failure pushed. */
int start_nonblocking_handshake(NETWORK *netw, SSL_CTX *ctx, bool server)
{
    netw->ssl = SSL_new(ctx);
    if (!netw->ssl) {
        _netw_push_error(netw, "SSL_new failed");
        netw_ssl_print_errors(netw->link.socket);
        return 0;
    }
    // Setting the role explicitly instead of calling SSL_accept or SSL_connect lets the first
    // handshake step, or the first read or write, drive the right side on a non-blocking socket.
    SSL_set_fd(netw->ssl, netw->link.socket);
    if (server)
        SSL_set_accept_state(netw->ssl);
    else
        SSL_set_connect_state(netw->ssl);
    return 1;
}

} // namespace

/* ---- contexts ---- */

int _netw_ssl_server_defaults(SSL_CTX *ctx)
{
    k_assert(ctx, return 0);
    // These options turn off compression, session tickets, SSLv3 and renegotiation, and make the
    // server's cipher order win over the client's.
    SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION);
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
    SSL_CTX_set_options(ctx, SSL_OP_CIPHER_SERVER_PREFERENCE);
    SSL_CTX_set_options(ctx, SSL_OP_NO_SSLv3);
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
    /* Renegotiation without the secure extension is refused even on a connection whose peer lacks it. */
    SSL_CTX_clear_options(ctx, SSL_OP_ALLOW_UNSAFE_LEGACY_RENEGOTIATION);
    // TLS 1.2 is the floor. netw_ssl_set_versions can move it later on the same context.
    if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) {
        k_log(ERR, "SSL_CTX_set_min_proto_version(TLS 1.2) failed");
        return 0;
    }
    if (SSL_CTX_set_cipher_list(ctx, k_default_cipher_list) != 1) {
        k_log(ERR, "SSL_CTX_set_cipher_list(secure defaults) failed");
        return 0;
    }
    if (SSL_CTX_set1_groups_list(ctx, k_default_groups) != 1) {
        k_log(ERR, "SSL_CTX_set1_groups_list(secure defaults) failed");
        return 0;
    }
    return 1;
}

// This builds a standalone server context from a key file and a chain file, for the caller to own
// and free. On any failure it returns NULL with the context already freed.
SSL_CTX *netw_ssl_server_ctx_new(const char *key_file, const char *cert_chain_file)
{
    k_assert(key_file, return NULL);
    k_assert(cert_chain_file, return NULL);
    netw_init_openssl();
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) {
        netw_ssl_print_errors(0);
        return NULL;
    }
    if (!prepare_ctx(ctx)) {
        netw_ssl_print_errors(0);
        SSL_CTX_free(ctx);
        return NULL;
    }
    // The chain is loaded first, so SSL_CTX_check_private_key compares the key against the leaf
    // just loaded and refuses a key that belongs to another certificate.
    if (SSL_CTX_use_certificate_chain_file(ctx, cert_chain_file) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, key_file, SSL_FILETYPE_PEM) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
        k_log(ERR, "netw_ssl_server_ctx_new: cannot load %s / %s, or they do not match", cert_chain_file, key_file);
        netw_ssl_print_errors(0);
        SSL_CTX_free(ctx);
        return NULL;
    }
    return ctx;
}

// Both texts are copied before anything changes, so a failed strdup leaves the record untouched.
// When either path is NULL only the paths are recorded and no context is built, and the call still
// returns 1.
int netw_set_crypto(NETWORK *netw, const char *key, const char *certificate)
{
    k_assert(netw, return 0);
    char *key_copy = nullptr;
    char *cert_copy = nullptr;
    if (key && *key && !(key_copy = strdup(key))) {
        k_log(ERR, "strdup failed for key in netw_set_crypto");
        return 0;
    }
    if (certificate && *certificate && !(cert_copy = strdup(certificate))) {
        k_log(ERR, "strdup failed for certificate in netw_set_crypto");
        free(key_copy);
        return 0;
    }
    keep_copy(&netw->key, key_copy);
    keep_copy(&netw->certificate, cert_copy);
    if (!key || !certificate)
        return 1;

    if (!new_connection_ctx(netw))
        return 0;
    // The context trusts the system certificate folder for verifying peers. The certificate file
    // is loaded as a single certificate, not as a chain.
    if (SSL_CTX_load_verify_locations(netw->ctx, nullptr, k_system_cert_dir) != 1 ||
        SSL_CTX_use_certificate_file(netw->ctx, certificate, SSL_FILETYPE_PEM) <= 0 ||
        SSL_CTX_use_PrivateKey_file(netw->ctx, key, SSL_FILETYPE_PEM) <= 0) {
        netw_ssl_print_errors(netw->link.socket);
        _netw_crypto_setup_failed(netw);
        return 0;
    }
    use_tls_slots(netw);
    return 1;
}

int netw_set_crypto_pem(NETWORK *netw, const char *key_pem, const char *cert_pem)
{
    k_assert(netw, return 0);
    k_assert(key_pem, return 0);
    k_assert(cert_pem, return 0);
    if (!new_connection_ctx(netw))
        return 0;
    // fail prints OpenSSL's queued errors and tears down the crypto set-up. It is used only where
    // OpenSSL itself raised the failure.
    auto fail = [netw]() {
        netw_ssl_print_errors(netw->link.socket);
        _netw_crypto_setup_failed(netw);
        return 0;
    };

    BioPtr cert_bio = text_bio(cert_pem);
    if (!cert_bio) {
        k_log(ERR, "Failed to create BIO for certificate PEM");
        _netw_crypto_setup_failed(netw);
        return 0;
    }
    // Only the first certificate in cert_pem becomes the context's certificate.
    // netw_set_crypto_chain_pem reads any further ones as the chain.
    X509Ptr cert(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
    if (!cert) {
        k_log(ERR, "Failed to parse certificate PEM");
        return fail();
    }
    if (SSL_CTX_use_certificate(netw->ctx, cert.get()) <= 0)
        return fail();

    BioPtr key_bio = text_bio(key_pem);
    if (!key_bio) {
        k_log(ERR, "Failed to create BIO for key PEM");
        _netw_crypto_setup_failed(netw);
        return 0;
    }
    PkeyPtr pkey(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
    if (!pkey) {
        k_log(ERR, "Failed to parse private key PEM");
        return fail();
    }
    /* OpenSSL already refuses a foreign key while loading it; either way the user is told the same. */
    if (X509_check_private_key(cert.get(), pkey.get()) != 1) {
        ERR_clear_error();
        k_log(ERR, "Private key does not match the certificate");
        _netw_crypto_setup_failed(netw);
        return 0;
    }
    if (SSL_CTX_use_PrivateKey(netw->ctx, pkey.get()) <= 0)
        return fail();
    if (SSL_CTX_check_private_key(netw->ctx) == 0) {
        k_log(ERR, "Private key does not match the certificate");
        _netw_crypto_setup_failed(netw);
        return 0;
    }
    use_tls_slots(netw);
    return 1;
}

// This runs netw_set_crypto, reloads the certificate file as a whole chain (the leaf first, then
// its intermediates) and adds ca_file to the trusted certificates.
int netw_set_crypto_chain(NETWORK *netw, const char *key, const char *certificate, const char *ca_file)
{
    if (!netw_set_crypto(netw, key, certificate))
        return 0;
    if (!netw->ctx) {
        k_log(ERR, "SSL context not initialized, call netw_set_crypto first");
        return 0;
    }
    if (SSL_CTX_use_certificate_chain_file(netw->ctx, certificate) <= 0) {
        k_log(ERR, "Failed to load certificate chain from %s", certificate);
        netw_ssl_print_errors(netw->link.socket);
        return 0;
    }
    if (SSL_CTX_load_verify_locations(netw->ctx, ca_file, nullptr) != 1) {
        k_log(ERR, "Failed to load CA file %s", _netw_or_null(ca_file));
        netw_ssl_print_errors(netw->link.socket);
        return 0;
    }
    return 1;
}

int netw_set_crypto_chain_pem(NETWORK *netw, const char *key_pem, const char *cert_pem, const char *ca_pem)
{
    if (!netw_set_crypto_pem(netw, key_pem, cert_pem))
        return 0;
    k_assert(ca_pem, return 0);
    BioPtr ca_bio = text_bio(ca_pem);
    if (!ca_bio) {
        k_log(ERR, "Failed to create BIO for CA PEM");
        return 0;
    }
    X509_STORE *store = SSL_CTX_get_cert_store(netw->ctx);
    if (!store) {
        k_log(ERR, "Failed to get certificate store from SSL context");
        return 0;
    }
    // Each PEM certificate in ca_pem is read in turn. The first read that finds none ends the
    // loop, which is also how the end of the text is met.
    int added = 0;
    for (;;) {
        X509Ptr ca(PEM_read_bio_X509(ca_bio.get(), nullptr, nullptr, nullptr));
        if (!ca)
            break;
        if (X509_STORE_add_cert(store, ca.get()) != 1) {
            k_log(ERR, "Failed to add CA certificate to store");
            ERR_clear_error();
            return 0;
        }
        added++;
    }
    ERR_clear_error(); /* the read that found no further certificate */
    if (added == 0) {
        k_log(ERR, "No CA certificates were loaded from PEM string");
        return 0;
    }

    // The first certificate in cert_pem is already the context's own, so it is read and skipped.
    // Every certificate after it is handed to the context as an intermediate.
    BioPtr chain_bio = text_bio(cert_pem);
    if (!chain_bio)
        return 1;
    X509Ptr leaf(PEM_read_bio_X509(chain_bio.get(), nullptr, nullptr, nullptr));
    if (leaf) {
        while (X509 *extra = PEM_read_bio_X509(chain_bio.get(), nullptr, nullptr, nullptr)) {
            // On success the context takes ownership of extra, so it is freed here only when
            // adding fails.
            if (SSL_CTX_add_extra_chain_cert(netw->ctx, extra) != 1) {
                k_log(ERR, "Failed to add chain certificate");
                X509_free(extra);
            }
        }
    }
    ERR_clear_error();
    return 1;
}

// This installs a certificate and key from PEM texts on one session, overriding the context's pair
// for that connection alone. It returns 0 on success and -1 on any failure, including NULL
// arguments or a key that does not match.
int _netw_ssl_use_pem(SSL *ssl, const char *key_pem, const char *cert_pem)
{
    if (!ssl || !key_pem || !cert_pem)
        return -1;
    BioPtr cert_bio = text_bio(cert_pem);
    X509Ptr cert(cert_bio ? PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!cert || SSL_use_certificate(ssl, cert.get()) != 1)
        return -1;
    BioPtr key_bio = text_bio(key_pem);
    PkeyPtr pkey(key_bio ? PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!pkey || SSL_use_PrivateKey(ssl, pkey.get()) != 1 || SSL_check_private_key(ssl) != 1)
        return -1;
    return 0;
}

// This sets the PEM pair on the NETWORK's existing session and returns 1, or 0 after printing
// OpenSSL's errors.
int netw_set_crypto_pem_ctx(NETWORK *netw, K_STR *key_pem, K_STR *cert_pem)
{
    k_assert(netw, return 0);
    k_assert(netw->ssl, return 0);
    k_assert(key_pem && key_pem->data, return 0);
    k_assert(cert_pem && cert_pem->data, return 0);
    if (_netw_ssl_use_pem(netw->ssl, key_pem->data, cert_pem->data) == 0)
        return 1;
    netw_ssl_print_errors(netw->link.socket);
    return 0;
}

/* ---- server name and protocols ---- */

const char *netw_ssl_get_sni(NETWORK *netw)
{
    k_assert(netw, return NULL);
    if (!netw->ssl)
        return NULL;
    // The result is the name the client sent in its server-name extension, or NULL when it sent
    // none. The string belongs to the session.
    return SSL_get_servername(netw->ssl, TLSEXT_NAMETYPE_host_name);
}

// This encodes ALPN's wire format, in which each name is preceded by one length byte. For example,
// {"h2","http/1.1"} gives 0x02 'h' '2' 0x08 "http/1.1", 12 bytes in all. It returns 0 when any
// name is NULL, empty or over 255 bytes, or when the list does not fit in size.
size_t _netw_alpn_wire_format(const char **protos, size_t count, unsigned char *buf, size_t size)
{
    if (!protos || !buf || count == 0)
        return 0;
    size_t total = 0;
    for (size_t i = 0; i < count; i++) {
        const char *name = protos[i];
        size_t len = name ? strlen(name) : 0;
        // The check comes before any write, so total+1+len never passes size. For example, with 12
        // bytes free a 12-byte name fails, since it needs 13 bytes.
        if (len == 0 || len > 255 || total + 1 + len > size)
            return 0;
        buf[total] = (unsigned char)len;
        memcpy(buf + total + 1, name, len);
        total += 1 + len;
    }
    return total;
}

int netw_ssl_set_alpn(NETWORK *netw, const char **protos, size_t count)
{
    k_assert(netw, return 0);
    k_assert(netw->ctx, {
        k_log(ERR, "SSL context not initialized, call netw_ssl_start_client first");
        return 0;
    });
    unsigned char wire[NETW_ALPN_WIRE_SIZE];
    size_t len = _netw_alpn_wire_format(protos, count, wire, sizeof wire);
    if (len == 0) {
        k_log(ERR, "invalid ALPN protocol list");
        return 0;
    }
    // Unlike most OpenSSL setters, SSL_CTX_set_alpn_protos returns 0 on success.
    if (SSL_CTX_set_alpn_protos(netw->ctx, wire, (unsigned int)len) != 0) {
        k_log(ERR, "OpenSSL refused the ALPN protocol list");
        return 0;
    }
    return 1;
}

int netw_ssl_get_alpn(NETWORK *netw, char *out, size_t size)
{
    // out is cleared first, so the caller reads an empty string on every 0 return where a buffer
    // was given.
    if (out && size > 0)
        out[0] = '\0';
    k_assert(netw, return 0);
    k_assert(out, return 0);
    if (!netw->ssl || size < 2)
        return 0;
    const unsigned char *proto = nullptr;
    unsigned int len = 0;
    SSL_get0_alpn_selected(netw->ssl, &proto, &len);
    // len >= size leaves no room for the terminator. For example, "http/1.1" has 8 bytes and needs
    // a size of at least 9.
    if (!proto || len == 0 || len >= size)
        return 0;
    memcpy(out, proto, len);
    out[len] = '\0';
    return 1;
}

// The server's order decides the result. The outer loop walks the server's own list, so the first
// of its names the client offered wins whatever order the client used. *out points into the
// client's list rather than into a copy.
int _netw_alpn_select_cb(SSL *ssl, const unsigned char **out, unsigned char *outlen, const unsigned char *in,
                         unsigned int inlen, void *arg)
{
    (void)ssl;
    const NETW_SSL_SERVER_CB *rec = (const NETW_SSL_SERVER_CB *)arg;
    if (!rec || !rec->protos || rec->count == 0)
        return SSL_TLSEXT_ERR_NOACK;
    for (size_t i = 0; i < rec->count; i++) {
        const char *mine = rec->protos[i];
        size_t mine_len = mine ? strlen(mine) : 0;
        if (mine_len == 0 || mine_len > 255)
            continue;
        unsigned int pos = 0;
        while (pos < inlen) {
            unsigned int len = in[pos];
            // A zero length or an entry running past inlen ends the scan of the client's list for
            // this name. The next name of the server's own is then tried.
            if (len == 0 || pos + 1 + len > inlen)
                break;
            if (len == mine_len && memcmp(in + pos + 1, mine, len) == 0) {
                *out = in + pos + 1;
                *outlen = (unsigned char)len;
                return SSL_TLSEXT_ERR_OK;
            }
            pos += 1 + len;
        }
    }
    return SSL_TLSEXT_ERR_NOACK;
}

// This hands the requested name, which is NULL when the client sent none, to pick. If pick returns
// 0 with both texts set and they install, the handshake goes on with that pair. Otherwise a fatal
// alert aborts the handshake. Without a pick function the context's own certificate is kept.
int _netw_sni_servername_cb(SSL *ssl, int *alert, void *arg)
{
    (void)alert;
    const NETW_SSL_SERVER_CB *rec = (const NETW_SSL_SERVER_CB *)arg;
    if (!rec || !rec->pick)
        return SSL_TLSEXT_ERR_OK;
    K_STR *cert = nullptr;
    K_STR *key = nullptr;
    int picked = rec->pick(SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name), &cert, &key, rec->user_data);
    int result = SSL_TLSEXT_ERR_ALERT_FATAL;
    if (picked == 0 && cert && key && cert->data && key->data && _netw_ssl_use_pem(ssl, key->data, cert->data) == 0)
        result = SSL_TLSEXT_ERR_OK;
    // Both texts that pick returned are released whatever the outcome.
    if (cert)
        free_kstr(&cert);
    if (key)
        free_kstr(&key);
    return result;
}

/* ---- blocking server handshakes ---- */

int netw_ssl_server_handshake_ex(NETWORK *netw, NETW_SNI_PICK pick, void *user_data, const char **protos,
                                 size_t count)
{
    k_assert(netw, return 0);
    k_assert(pick, return 0);
    if (!new_connection_ctx(netw))
        return 0;
    // The record lives on this stack frame. The callbacks may use it only while SSL_accept below
    // runs.
    NETW_SSL_SERVER_CB rec = {pick, user_data, protos, protos ? count : 0};
    SSL_CTX_set_tlsext_servername_callback(netw->ctx, _netw_sni_servername_cb);
    SSL_CTX_set_tlsext_servername_arg(netw->ctx, &rec);
    // The ALPN callback is installed only when a list was given. Without it no protocol is
    // selected.
    if (rec.count != 0)
        SSL_CTX_set_alpn_select_cb(netw->ctx, _netw_alpn_select_cb, &rec);
    if (netw->ssl) {
        SSL_free(netw->ssl);
        netw->ssl = nullptr;
    }
    netw->ssl = SSL_new(netw->ctx);
    int accepted = 0;
    if (netw->ssl) {
        SSL_set_fd(netw->ssl, netw->link.socket);
        use_tls_slots(netw);
        ERR_clear_error();
        // ERR_clear_error comes first so the errors printed after a failure belong to this
        // handshake. A blocking SSL_accept above 0 means the handshake completed.
        accepted = SSL_accept(netw->ssl) > 0;
    }
    /* The record dies with this call: nothing may reach it afterwards (renegotiation is off as well). */
    SSL_CTX_set_tlsext_servername_arg(netw->ctx, nullptr);
    SSL_CTX_set_alpn_select_cb(netw->ctx, nullptr, nullptr);
    if (accepted)
        return 1;
    netw_ssl_print_errors(netw->link.socket);
    return 0;
}

int _netw_accept_ssl_sni(NETWORK *netw, NETW_SNI_PICK pick, void *user_data)
{
    return netw_ssl_server_handshake_ex(netw, pick, user_data, nullptr, 0);
}

// This accepts the next TCP connection from the listener and performs the SNI-choosing TLS
// handshake on it. A connection whose handshake fails is closed and NULL is returned.
NETWORK *netw_accept_ssl_with_sni_cb(NETWORK *listen, NETW_SNI_PICK pick, void *user_data)
{
    k_assert(listen, return NULL);
    k_assert(pick, return NULL);
    NETWORK *netw = netw_accept_from(listen);
    if (!netw)
        return NULL;
    if (_netw_accept_ssl_sni(netw, pick, user_data) == 1)
        return netw;
    netw_close(&netw);
    return NULL;
}

/* ---- settings ---- */

int netw_ssl_set_versions(NETWORK *netw, int min_version, int max_version)
{
    k_assert(netw, return 0);
    k_assert(netw->ctx, {
        k_log(ERR, "SSL context not initialized, call netw_set_crypto first");
        return 0;
    });
    // A zero leaves that bound unchanged. For example, (TLS1_3_VERSION, 0) raises the floor from
    // the default TLS 1.2 and keeps the ceiling.
    if (min_version != 0 && SSL_CTX_set_min_proto_version(netw->ctx, min_version) != 1) {
        k_log(ERR, "SSL_CTX_set_min_proto_version(%d) failed", min_version);
        return 0;
    }
    if (max_version != 0 && SSL_CTX_set_max_proto_version(netw->ctx, max_version) != 1) {
        k_log(ERR, "SSL_CTX_set_max_proto_version(%d) failed", max_version);
        return 0;
    }
    return 1;
}

int netw_ssl_set_ciphers(NETWORK *netw, const char *cipher_list, const char *ciphersuites)
{
    k_assert(netw, return 0);
    k_assert(netw->ctx, {
        k_log(ERR, "SSL context not initialized, call netw_set_crypto first");
        return 0;
    });
    // A NULL or empty text leaves the current setting. cipher_list governs TLS 1.2 and below, and
    // ciphersuites governs TLS 1.3.
    if (cipher_list && *cipher_list && SSL_CTX_set_cipher_list(netw->ctx, cipher_list) != 1) {
        ERR_clear_error();
        k_log(ERR, "SSL_CTX_set_cipher_list(%s) failed: no cipher matched", cipher_list);
        return 0;
    }
    if (ciphersuites && *ciphersuites && SSL_CTX_set_ciphersuites(netw->ctx, ciphersuites) != 1) {
        ERR_clear_error();
        k_log(ERR, "SSL_CTX_set_ciphersuites(%s) failed", ciphersuites);
        return 0;
    }
    return 1;
}

int netw_ssl_get_verify_result(NETWORK *netw, const char *host, char *out, size_t size)
{
    // Without a usable buffer, the messages go to this one-byte scratch so every write below can
    // stay unconditional.
    char ignored[1];
    if (!out || size == 0) {
        out = ignored;
        size = sizeof ignored;
    }
    out[0] = '\0';
    k_assert(netw, return 0);
    k_assert(netw->ssl, return 0);
    X509Ptr cert(SSL_get1_peer_certificate(netw->ssl));
    if (!cert) {
        snprintf(out, size, "no peer certificate");
        return 0;
    }
    // The check is made afresh and is independent of the session's verify settings: a new store
    // with the system's default trust paths.
    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    std::unique_ptr<X509_STORE_CTX, StoreCtxFree> sctx(X509_STORE_CTX_new());
    if (!store || !sctx || X509_STORE_set_default_paths(store.get()) != 1) {
        snprintf(out, size, "out of memory");
        return 0;
    }
    // The chain the peer sent serves as untrusted intermediates between its certificate and the
    // trusted roots.
    if (X509_STORE_CTX_init(sctx.get(), store.get(), cert.get(), SSL_get_peer_cert_chain(netw->ssl)) != 1) {
        snprintf(out, size, "verify init failed");
        return 0;
    }
    bool chain_ok = X509_verify_cert(sctx.get()) == 1;
    if (!chain_ok)
        snprintf(out, size, "%s", X509_verify_cert_error_string(X509_STORE_CTX_get_error(sctx.get())));
    bool name_ok = true;
    if (host && *host && X509_check_host(cert.get(), host, 0, 0, nullptr) != 1) {
        name_ok = false;
        if (chain_ok)
            snprintf(out, size, "hostname mismatch for %s", host);
    }
    ERR_clear_error();
    return chain_ok && name_ok ? 1 : 0;
}

/* ---- non-blocking handshakes ---- */

int netw_ssl_handshake_once(NETWORK *netw, const char *server_name)
{
    k_assert(netw, return 0);
    k_assert(netw->ctx, {
        k_log(ERR, "netw_ssl_handshake_once: no SSL context");
        return 0;
    });
    // When a session already exists, this call only continues its handshake. The first call
    // creates the client session, sets the expected name, switches the socket to non-blocking and
    // takes the first step. The caller repeats the call until the step reports completion.
    if (netw->ssl)
        return _netw_ssl_handshake_step(netw);
    if (!start_nonblocking_handshake(netw, netw->ctx, false))
        return 0;
    /* The name sent is also the name the certificate must show, as in the blocking handshake: a verified
     * chain for some other name proves nothing about this peer. */
    if (server_name) {
        int r = _netw_ssl_expect_peer(netw->ssl, server_name);
        if (r != 0) {
            NETW_REPORT(netw, "netw_ssl_handshake_once: could not set the expected peer %s", server_name);
            return 0;
        }
    }
    if (!netw_set_blocking(netw, 0))
        return 0;
    return _netw_ssl_handshake_step(netw);
}

int netw_ssl_server_handshake_once(NETWORK *netw, SSL_CTX *ctx)
{
    k_assert(netw, return 0);
    k_assert(ctx, {
        k_log(ERR, "netw_ssl_server_handshake_once: no SSL context");
        return 0;
    });
    // The server variant takes the caller's context, which can serve many connections, instead of
    // netw->ctx.
    if (netw->ssl)
        return _netw_ssl_handshake_step(netw);
    if (!start_nonblocking_handshake(netw, ctx, true))
        return 0;
    // The slots are switched before the handshake, so all later I/O on this NETWORK goes through
    // TLS.
    use_tls_slots(netw);
    if (!netw_set_blocking(netw, 0))
        return 0;
    return _netw_ssl_handshake_step(netw);
}

/* ---- client certificate on a TCP connect ---- */

int _netw_connect_tls_with_files(NETWORK *netw, const char *host, const char *key_file, const char *cert_file)
{
    if (!netw_set_crypto(netw, key_file, cert_file)) {
        k_log(ERR, "couldn't initialize SSL !");
        _netw_push_error(netw, "SSL initialization failed");
        return 0;
    }
    /* The context also serves listeners, so the client's checks go on this session alone: the peer's chain
     * against the system's trust, and the name it was reached by. */
    _netw_ssl_add_default_trust(netw->ctx);
    netw->ssl = SSL_new(netw->ctx);
    int rc = 0;
    int saved_errno = 0;
    if (netw->ssl) {
        SSL_set_fd(netw->ssl, netw->link.socket);
        // SSL_VERIFY_PEER makes SSL_connect fail when the peer's chain does not verify against the
        // trust added above.
        SSL_set_verify(netw->ssl, SSL_VERIFY_PEER, nullptr);
        if (host && *host && _netw_ssl_expect_peer(netw->ssl, host) != 0)
            k_log(ERR, "could not set the expected peer %s", host);
        else {
            ERR_clear_error();
            // errno is zeroed before the call so the value saved after it belongs to SSL_connect.
            // The failure reason uses that value for system-call errors.
            errno = 0;
            rc = SSL_connect(netw->ssl);
            saved_errno = errno;
        }
    }
    if (rc > 0) {
        k_log(DEBUG, "SSL-Connected to %s:%s", _netw_or_null(netw->link.ip), _netw_or_null(netw->link.port));
        return 1;
    }
    char reason[NETW_TLS_REASON_SIZE];
    // The reason is built from the session, the return code and the saved errno, before any
    // logging can change errno.
    _netw_ssl_failure_reason(netw->ssl, rc, saved_errno, reason, sizeof reason);
    k_log(ERR, "SSL Handshake error !");
    k_log(ERR, "SSL handshake with %s:%s: %s", _netw_or_null(netw->link.ip), _netw_or_null(netw->link.port), reason);
    _netw_push_error(netw, "SSL handshake failed for %s:%s", _netw_or_null(netw->link.ip),
                     _netw_or_null(netw->link.port));
    netw_ssl_print_errors(netw->link.socket);
    return 0;
}
