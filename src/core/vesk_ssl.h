/* Finding the system's CA bundle at start, and a TLS client context offered to callers that want one of their
 * own. The bundle path returned is borrowed (an environment value or a candidate text); a context belongs to
 * the caller (vesk_ssl_ctx_free). */
#ifndef VESK_SSL_H
#define VESK_SSL_H

#include <openssl/ssl.h>

#include "vesk_config.h"

/* Where Debian and its neighbours keep the system bundle, in the order tried after SSL_CERT_FILE. Nothing is
 * taken from the working directory, which anyone could fill. */
#define VESK_SSL_BUNDLE_DEBIAN "/etc/ssl/certs/ca-certificates.crt"
#define VESK_SSL_BUNDLE_FEDORA "/etc/pki/tls/certs/ca-bundle.crt"
#define VESK_SSL_BUNDLE_SUSE "/etc/ssl/ca-bundle.pem"
/* The hashed folder of the system's trusted certificates. */
#define VESK_SSL_SYSTEM_CERT_DIR "/etc/ssl/certs"

/* SSL_CERT_FILE when it is set, not empty and readable, else the first candidate (a NULL-terminated array)
 * that opens for reading, else NULL; NULL candidates give NULL. Not a copy. */
const char *vesk_ssl_find_system_bundle(const char *const *candidates);
/* Stores the bundle found among the Linux candidates as config->ca_bundle and returns it. */
const char *vesk_ssl_init(VESK_CONFIG *config);

/* A TLS client context: with verify 0 no peer verification; otherwise verification with the default trust
 * paths, config's bundle and custom CA files and the system certificate folder. NULL on failure. */
SSL_CTX *vesk_ssl_ctx_new(const VESK_CONFIG *config, int verify);
/* Adds the certificates of the system certificate folder to the context's trust store; the count added, or
 * -1 when the folder cannot be read. */
int vesk_ssl_load_windows_ca_store(SSL_CTX *ctx);
/* Frees the context and clears the pointer; NULL does nothing. */
void vesk_ssl_ctx_free(SSL_CTX **ctx);

#endif
