/* nginx on loopback for the HTTP engine tests and benchmarks: a plain port, a TLS port and a TLS port that
 * requires a client certificate, serving files from a folder of the test's own, with gzip on. */
#ifndef VESK_PEERS_NGINX_H
#define VESK_PEERS_NGINX_H

#include <string>

#include "peer_process.h"
#include "test_env.h"

namespace vt {

class NginxPeer {
public:
    /* Starts nginx with server_cert/server_key on the TLS ports; client_ca signs the client certificates the
     * third port accepts (that port is left out when empty). Empty string on success. Files put into
     * root() before or after the start are served; "/redirect-to-small" answers 302 to "/small.json". */
    std::string start(const std::string &server_cert, const std::string &server_key,
                      const std::string &client_ca = "");
    void stop() { proc_.stop(); }
    const std::string &root() const { return root_; }
    int port() const { return port_; }
    int tls_port() const { return tls_port_; }
    int client_cert_port() const { return client_cert_port_; }
    std::string url(const std::string &path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    /* https on the TLS port by the name the server certificate carries. */
    std::string tls_url(const std::string &path = "/") const
    {
        return "https://localhost:" + std::to_string(tls_port_) + path;
    }

private:
    TempDir dir_;
    std::string root_;
    PeerProcess proc_;
    int port_ = 0, tls_port_ = 0, client_cert_port_ = 0;
};

} // namespace vt

#endif
