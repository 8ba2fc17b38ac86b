/* An OAuth2 token endpoint on loopback (tests/support/oauth2_token_peer.py under the system interpreter) that
 * checks the client-credentials form it receives against the client it was started for; stopped by its
 * destructor. */
#ifndef VESK_PEERS_OAUTH2_H
#define VESK_PEERS_OAUTH2_H

#include <string>
#include <vector>

#include "peer_process.h"
#include "test_env.h"

namespace vt {

class OAuth2TokenPeer {
public:
    /* Accepts only this client id, secret and scope (an empty scope: the form must carry none). */
    std::string start(const std::string &client_id, const std::string &client_secret, const std::string &scope);
    void stop() { proc_.stop(); }
    /* "http://127.0.0.1:<port><path>" */
    std::string url(const std::string &path) const;
    /* One JSON text per request received so far (path, Content-Type values, raw body). */
    std::vector<std::string> requests() const;

private:
    TempDir dir_;
    PeerProcess proc_;
};

} // namespace vt

#endif
