/*
 * Runs the OAuth2 token peer script on a free port with the client id, secret and scope it must
 * accept, and reads back what it saw: the script appends one JSON line per request to
 * requests.ndjson in the object's temporary folder, and requests() returns its non-empty lines.
 */
#include "peers_oauth2.h"

#include <unistd.h>

#include <sstream>

namespace vt {

std::string OAuth2TokenPeer::start(const std::string &client_id, const std::string &client_secret,
                                   const std::string &scope)
{
    int port = free_port();
    if (port <= 0)
        return "no free port";
    /* http.server comes with every interpreter, but the tests run the system one like the other peers. */
    if (access("/usr/bin/python3", X_OK) != 0)
        return "/usr/bin/python3 is missing";
    // The start wait is 45000 ms; with no log path given, the script's own output goes to
    // /dev/null.
    return proc_.start({"/usr/bin/python3", std::string(VESK_SOURCE_DIR) + "/tests/support/oauth2_token_peer.py",
                        "--port", std::to_string(port), "--log", dir_.path() + "/requests.ndjson", "--client-id",
                        client_id, "--client-secret", client_secret, "--scope", scope},
                       port, "", 45000);
}

std::string OAuth2TokenPeer::url(const std::string &path) const
{
    return "http://127.0.0.1:" + std::to_string(proc_.port()) + path;
}

std::vector<std::string> OAuth2TokenPeer::requests() const
{
    std::vector<std::string> out;
    std::istringstream in(read_file(dir_.path() + "/requests.ndjson"));
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            out.push_back(line);
    return out;
}

} // namespace vt
