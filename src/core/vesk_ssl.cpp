/*
 * Finds the system CA bundle once at start (SSL_CERT_FILE first, then the fixed Linux candidates)
 * and stores its path in the configuration. vesk_ssl_trust copies that path, the custom CA files
 * and a per-request file into a VESK_TLS_TRUST, and vesk_ssl_apply_trust later loads it into a
 * connection not yet handshaken, skipping unreadable files with an activity-log line.
 * vesk_ssl_ctx_new builds a separate OpenSSL client context from the same sources plus the system
 * certificate folder. The stored bundle path is borrowed from the environment or the candidate
 * texts, never copied.
 */
#include "vesk_ssl.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <string>

#include "k_log.h"
#include "vesk_log.h"

namespace {

// NULL-terminated as vesk_ssl_find_system_bundle requires; the row order is the order tried.
const char *const s_candidates[] = {VESK_SSL_BUNDLE_DEBIAN, VESK_SSL_BUNDLE_FEDORA, VESK_SSL_BUNDLE_SUSE, nullptr};

// Readability is tested by really opening the file for reading; it is closed again at once.
bool _opens(const char *path)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return false;
    fclose(f);
    return true;
}

// The strict n > s means a name that is only the suffix does not match; "a.pem" (5 > 4) does.
bool _ends_with(const char *name, const char *suffix)
{
    size_t n = strlen(name), s = strlen(suffix);
    return n > s && strcmp(name + n - s, suffix) == 0;
}

} // namespace

const char *vesk_ssl_find_system_bundle(const char *const *candidates)
{
    if (!candidates)
        return nullptr;
    // The returned pointer is the environment's own storage, not a copy.
    const char *env = getenv("SSL_CERT_FILE");
    // An empty or unreadable SSL_CERT_FILE is not fatal: the candidates are tried instead.
    if (env && env[0] && _opens(env)) {
        k_log(NOTICE, "SSL: using SSL_CERT_FILE=%s", env);
        return env;
    }
    for (const char *const *c = candidates; *c; c++) {
        if (_opens(*c)) {
            k_log(NOTICE, "SSL: found system CA bundle: %s", *c);
            return *c;
        }
    }
    k_log(NOTICE, "SSL: no system CA bundle found in candidates");
    return nullptr;
}

const char *vesk_ssl_init(VESK_CONFIG *config)
{
    const char *bundle = vesk_ssl_find_system_bundle(s_candidates);
    // Overwritten even with NULL when nothing was found, so a stale path is never kept.
    if (config)
        config->ca_bundle = bundle;
    return bundle;
}

VESK_TLS_TRUST vesk_ssl_trust(const VESK_CONFIG *config, int verify, const char *request_ca)
{
    VESK_TLS_TRUST trust;
    // Any nonzero verify becomes 1.
    trust.verify = verify ? 1 : 0;
    auto add = [&](const char *label, const char *path) {
        if (path && path[0])
            trust.ca_files.push_back({label, path});
    };
    if (config) {
        add("system CA", config->ca_bundle);
        // Capped at VESK_CONFIG_MAX_CA_FILES even when custom_ca_count is larger; NULL or empty
        // entries are dropped by add.
        for (int i = 0; i < config->custom_ca_count && i < VESK_CONFIG_MAX_CA_FILES; i++)
            add("custom CA", config->custom_ca_files[i]);
    }
    // Appended last, so files load in the order system, custom, per-request.
    add("per-request CA", request_ca);
    return trust;
}

bool vesk_ssl_readable(const char *label, const char *path)
{
    if (access(path, R_OK) == 0)
        return true;
    vesk_log_append("[ssl error] %s file not readable: %s", label, path);
    return false;
}

void vesk_ssl_apply_trust(NETWORK *netw, const VESK_TLS_TRUST *trust)
{
    if (!netw || !trust)
        return;
    // The verification switch is set before any CA file is loaded.
    netw_ssl_set_verify(netw, trust->verify);
    for (const VESK_TLS_CA_FILE &ca : trust->ca_files)
        if (vesk_ssl_readable(ca.label.c_str(), ca.path.c_str()))
            netw_ssl_set_ca(netw, ca.path.c_str(), nullptr);
}

int vesk_ssl_load_windows_ca_store(SSL_CTX *ctx)
{
    if (!ctx)
        return -1;
    X509_STORE *store = SSL_CTX_get_cert_store(ctx);
    DIR *dir = opendir(VESK_SSL_SYSTEM_CERT_DIR);
    // When only the store is missing, the opened folder is still closed before returning -1.
    if (!store || !dir) {
        if (dir)
            closedir(dir);
        k_log(NOTICE, "SSL: could not open system cert store %s", VESK_SSL_SYSTEM_CERT_DIR);
        return -1;
    }
    int added = 0;
    while (struct dirent *e = readdir(dir)) {
        // Skips "." and "..", hidden files, and anything not ending in ".pem" or ".crt".
        if (e->d_name[0] == '.' || !(_ends_with(e->d_name, ".pem") || _ends_with(e->d_name, ".crt")))
            continue;
        std::string path = std::string(VESK_SSL_SYSTEM_CERT_DIR) + "/" + e->d_name;
        FILE *f = fopen(path.c_str(), "rb");
        if (!f)
            continue;
        /* A file may hold one certificate or a whole bundle; every one the store takes counts. */
        while (X509 *cert = PEM_read_X509(f, nullptr, nullptr, nullptr)) {
            if (X509_STORE_add_cert(store, cert) == 1)
                added++;
            X509_free(cert);
        }
        // Reading until PEM_read_X509 fails leaves an error on OpenSSL's queue; clearing it keeps
        // it from showing up in a later call.
        ERR_clear_error();
        fclose(f);
    }
    closedir(dir);
    k_log(NOTICE, "SSL: loaded %d certificates from system cert store %s", added, VESK_SSL_SYSTEM_CERT_DIR);
    return added;
}

SSL_CTX *vesk_ssl_ctx_new(const VESK_CONFIG *config, int verify)
{
    const SSL_METHOD *method = TLS_client_method();
    if (!method) {
        k_log(ERR, "SSL: TLS_client_method() failed");
        return nullptr;
    }
    SSL_CTX *ctx = SSL_CTX_new(method);
    if (!ctx) {
        k_log(ERR, "SSL: SSL_CTX_new() failed");
        return nullptr;
    }
    // With verification off, the function returns at once and no trust sources are loaded.
    if (!verify) {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
        k_log(NOTICE, "SSL: verification disabled (insecure)");
        return ctx;
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    // A failure here is only logged; the bundle and custom files below may still supply trust.
    if (SSL_CTX_set_default_verify_paths(ctx) != 1)
        k_log(NOTICE, "SSL: set_default_verify_paths returned 0 (non-fatal)");
    if (config && config->ca_bundle && config->ca_bundle[0] &&
        SSL_CTX_load_verify_locations(ctx, config->ca_bundle, nullptr) != 1)
        k_log(NOTICE, "SSL: could not load system bundle: %s", config->ca_bundle);
    for (int i = 0; config && i < config->custom_ca_count && i < VESK_CONFIG_MAX_CA_FILES; i++) {
        const char *ca = config->custom_ca_files[i];
        if (!ca || !ca[0])
            continue;
        if (SSL_CTX_load_verify_locations(ctx, ca, nullptr) == 1)
            k_log(NOTICE, "SSL: loaded custom CA: %s", ca);
        else
            k_log(NOTICE, "SSL: could not load custom CA: %s", ca);
    }
    // Clears errors left by failed loads above so they do not show up in later OpenSSL calls.
    ERR_clear_error();
    // The result is ignored: an unreadable folder still leaves a usable context.
    vesk_ssl_load_windows_ca_store(ctx);
    return ctx;
}

void vesk_ssl_ctx_free(SSL_CTX **ctx)
{
    if (!ctx || !*ctx)
        return;
    SSL_CTX_free(*ctx);
    *ctx = nullptr;
}
