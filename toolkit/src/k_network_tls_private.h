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

#endif
