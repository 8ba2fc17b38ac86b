/* TLS test peers: a private certificate authority with the server and client certificates the TLS tests
 * need, made with the openssl tool in a temporary folder, and `openssl s_server` on a loopback port. */
#ifndef VESK_PEERS_TLS_H
#define VESK_PEERS_TLS_H

#include <string>
#include <vector>

#include "k_network.h"
#include "peer_process.h"
#include "test_env.h"

namespace vt {

/* Certificates for the TLS tests, all P-256 keys valid for two days. Paths point into the object's own
 * temporary folder, which goes away with it. */
class TestPki {
public:
    /* Makes every file; empty string on success, else what failed. */
    std::string create();
    const std::string &dir() const { return tmp_.path(); }

    std::string ca_cert;           /* the private CA that signs every certificate below except `self_*` */
    std::string server_cert;       /* names localhost, 127.0.0.1 and ::1 */
    std::string server_key;
    std::string other_cert;        /* names other.test only */
    std::string other_key;
    std::string self_cert;         /* self-signed, names localhost and 127.0.0.1 */
    std::string self_key;
    std::string wild_cert;         /* names *.wild.test (whole-label wildcard) and f*.part.test (partial) */
    std::string wild_key;
    std::string client_ca_cert;    /* CA that the client-certificate server trusts */
    std::string client_cert;       /* signed by client_ca_cert */
    std::string client_key;
    std::string client_combined;   /* client certificate and key in one PEM file */
    std::string client_key_other;  /* a key that does not belong to client_cert */
    std::string client_key_encrypted; /* client_key under a pass-phrase */

private:
    TempDir tmp_;
    std::string leaf(const std::string &name, const std::string &san, const std::string &ca_cert,
                     const std::string &ca_key, std::string *cert, std::string *key);
};

/* `openssl s_server -www` on 127.0.0.1 with one certificate; when client_ca is given, it requires a client
 * certificate signed by it. */
class TlsServerPeer {
public:
    std::string start(const std::string &cert, const std::string &key, const std::string &client_ca = "");
    void stop() { proc_.stop(); }
    int port() const { return proc_.port(); }
    std::string port_text() const { return std::to_string(port()); }

private:
    PeerProcess proc_;
};

/* TLS settings a test hands to a client that opens its own connection: the verification switch, an extra
 * trusted CA file and the answer the set-up gives; `calls` counts the set-ups made. */
struct TlsChoice {
    int verify = 1;
    std::string ca;
    int result = 1;
    int calls = 0;
    NETW_TLS_SETUP setup();
};

/* Cases for a client that takes the caller's TLS settings, against peers showing the test certificates: the
 * certificate the peer shows, the settings, and whether the client connects (else a fragment of its log).
 * `who` is the name the client gives itself in its messages. */
struct TlsTrustCase {
    enum Cert { SERVER, SELF, OTHER };
    std::string name;
    Cert cert;
    TlsChoice choice;
    bool ok;
    std::string log;
};
std::vector<TlsTrustCase> tls_trust_cases(const TestPki &pki, const std::string &who);

} // namespace vt

#endif
