/* TLS client pieces that the network layer's units share (the connection's TLS client and the TLS proxy
 * tunnel); internal to the toolkit. The SSL_CTX handed out belongs to the caller (SSL_CTX_free). */
#ifndef K_NETWORK_TLS_PRIVATE_H
#define K_NETWORK_TLS_PRIVATE_H

#include <stddef.h>

#include <string>

#include <openssl/ssl.h>

#include "k_network.h"

/* Room for a handshake failure reason. */
#define NETW_TLS_REASON_SIZE 256

/* A client context with the process's trust anchors (OpenSSL's default paths, which honour SSL_CERT_FILE
 * and SSL_CERT_DIR, plus the system's own bundle and folder when those variables point elsewhere), peer
 * verification on, partial writes allowed and no pass-phrase prompt. NULL after logging OpenSSL's errors
 * under the given socket number. */
SSL_CTX *_netw_ssl_client_ctx_new(int socket_for_log);

/* Sends `name` as the server name and makes it the identity the peer's certificate must show (an IP
 * literal as an address, a name with partial wildcards refused). 0 when both were set, 1 when the expected
 * address could not be set, 2 when the expected name could not be set. */
int _netw_ssl_expect_peer(SSL *ssl, const char *name);

/* Why a client handshake that returned rc (errno right after it: saved_errno) failed: OpenSSL's reason,
 * made precise for a failed certificate check ("certificate verify failed (hostname mismatch)"); without
 * one, "timed out" for a socket time-out, the system's text or "connection closed by the peer" for a
 * system-level end, else "unknown error". Reads the error queue without draining it. */
void _netw_ssl_failure_reason(SSL *ssl, int rc, int saved_errno, char *out, size_t size);

/* The reason of the last failed netw_ssl_do_handshake on netw, as its error ring holds it ("" when the ring
 * holds none), for a caller that closes the connection and reports the failure itself. */
std::string _netw_ssl_handshake_reason(NETWORK *netw);

/* 1 for a non-empty text that is an IPv4 or IPv6 address (without brackets). */
int _netw_is_ip_literal(const char *text);
/* After a failed server set-up: frees and clears ctx, nothing else. */
void _netw_crypto_setup_failed(NETWORK *netw);

/* OpenSSL's legacy locking interface, kept for callers that still ask; never registered with OpenSSL 3. */
void _netw_ssl_locks_init(void);
void _netw_ssl_locks_free(void);
void _netw_ssl_locking_cb(int mode, int n, const char *file, int line);
unsigned long _netw_ssl_thread_id_cb(void);

/* Loads no key through a terminal prompt: an encrypted key then fails to load instead of waiting for input. */
void _netw_ssl_refuse_passphrase(SSL_CTX *ctx);
/* Adds OpenSSL's default trust (honouring SSL_CERT_FILE / SSL_CERT_DIR) and the system's own bundle. */
void _netw_ssl_add_default_trust(SSL_CTX *ctx);

/* ---- server side (k_network_tls_server.cpp) ---- */
/* Room for an ALPN protocol list in wire form. */
#define NETW_ALPN_WIRE_SIZE 512

/* What OpenSSL hands both server callbacks of one SNI handshake; it lives for that handshake only. */
typedef struct NETW_SSL_SERVER_CB {
    NETW_SNI_PICK pick;
    void *user_data;
    const char **protos; /* the server's protocols, most preferred first */
    size_t count;        /* 0 when protos is NULL */
} NETW_SSL_SERVER_CB;

int _netw_ssl_server_defaults(SSL_CTX *ctx);
/* Installs a PEM certificate and key on one session: 0, or -1 (nothing logged). */
int _netw_ssl_use_pem(SSL *ssl, const char *key_pem, const char *cert_pem);
/* RFC 7301 wire form of a protocol list into buf: bytes written, or 0 for an empty, NULL, too long or
 * unfitting list. */
size_t _netw_alpn_wire_format(const char **protos, size_t count, unsigned char *buf, size_t size);
int _netw_alpn_select_cb(SSL *ssl, const unsigned char **out, unsigned char *outlen, const unsigned char *in,
                         unsigned int inlen, void *arg);
int _netw_sni_servername_cb(SSL *ssl, int *alert, void *arg);
int _netw_accept_ssl_sni(NETWORK *netw, NETW_SNI_PICK pick, void *user_data);
/* The TLS step of a TCP connect given a key and a certificate file: the connection's context from the files,
 * then a client handshake that verifies the peer's chain and the host name. 1, or 0 with the failure
 * logged and pushed. */
int _netw_connect_tls_with_files(NETWORK *netw, const char *host, const char *key_file, const char *cert_file);

#endif
