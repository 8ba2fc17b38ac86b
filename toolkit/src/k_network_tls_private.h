/* TLS client pieces that the network layer's units share (the connection's TLS client and the TLS proxy
 * tunnel); internal to the toolkit. The SSL_CTX handed out belongs to the caller (SSL_CTX_free). */
#ifndef K_NETWORK_TLS_PRIVATE_H
#define K_NETWORK_TLS_PRIVATE_H

#include <stddef.h>

#include <openssl/ssl.h>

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

/* Why a client handshake that returned rc failed: OpenSSL's reason, made precise for a failed certificate
 * check ("certificate verify failed (hostname mismatch)"), "timed out" for a socket time-out, or
 * "unknown error". Reads the error queue without draining it. */
void _netw_ssl_failure_reason(SSL *ssl, int rc, char *out, size_t size);

#endif
