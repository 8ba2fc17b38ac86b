/* Finding the system's CA bundle at start, the trust of every TLS client connection (a request's and a
 * WebSocket or event-stream session's) built from the configuration, and a TLS client context offered to
 * callers that want one of their own. The bundle path returned is borrowed (an environment value or a candidate
 * text); a context belongs to the caller (vesk_ssl_ctx_free). */
#ifndef VESK_SSL_H
#define VESK_SSL_H

#include <openssl/ssl.h>

#include <string>
#include <vector>

#include "k_network.h"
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

/* One trusted CA file and the name its problems are reported under ("system CA", "custom CA",
 * "per-request CA"). */
struct VESK_TLS_CA_FILE {
    std::string label;
    std::string path;
};

/* What a TLS client connection trusts: whether the peer is verified, and the CA files added to the system's
 * store in the order they are loaded. Owns copies, so it outlives the configuration it was read from. */
struct VESK_TLS_TRUST {
    int verify = 1;
    std::vector<VESK_TLS_CA_FILE> ca_files;
};

/* The trust of a connection: verify (0 only when the user switched verification off), then config's bundle
 * found at start, its custom CA files in order and request_ca (may be NULL); unset or empty paths are left
 * out. config may be NULL (no files). */
VESK_TLS_TRUST vesk_ssl_trust(const VESK_CONFIG *config, int verify, const char *request_ca);
/* Makes the trust the TLS context's of a connection not yet handshaken: the verification switch, then each
 * CA file. A file that cannot be read appends "[ssl error] %s file not readable: %s" (label, path) to the
 * activity log and is skipped; with verification on, the handshake then says whether the peer is trusted. */
void vesk_ssl_apply_trust(NETWORK *netw, const VESK_TLS_TRUST *trust);
/* true when path can be read; otherwise the activity log gets "[ssl error] %s file not readable: %s". */
bool vesk_ssl_readable(const char *label, const char *path);

/* A TLS client context: with verify 0 no peer verification; otherwise verification with the default trust
 * paths, config's bundle and custom CA files and the system certificate folder. NULL on failure. */
SSL_CTX *vesk_ssl_ctx_new(const VESK_CONFIG *config, int verify);
/* Adds the certificates of the system certificate folder to the context's trust store; the count added, or
 * -1 when the folder cannot be read. */
int vesk_ssl_load_windows_ca_store(SSL_CTX *ctx);
/* Frees the context and clears the pointer; NULL does nothing. */
void vesk_ssl_ctx_free(SSL_CTX **ctx);

#endif
