/* WebSocket and event-stream test peers: a WebSocket echo server (Debian's python3-websockets) and a raw
 * event-stream server that serves fixture files plainly or chunked, both optionally over TLS, on free
 * loopback ports. */
#ifndef VESK_PEERS_WS_SSE_H
#define VESK_PEERS_WS_SSE_H

#include <string>

#include "peer_process.h"
#include "test_env.h"

namespace vt {

/* Echoes every message back. ping_interval_s > 0: the server pings that often and drops a client whose pong
 * does not come within ping_timeout_s. cert/key empty: plain ws://. */
class WsEchoPeer {
public:
    std::string start(const std::string &cert = "", const std::string &key = "", double ping_interval_s = 0,
                      double ping_timeout_s = 0);
    void stop() { proc_.stop(); }
    int port() const { return proc_.port(); }
    std::string port_text() const { return std::to_string(port()); }
    /* How the connection opened with `path` ended, as the server saw it: the status code of the client's
     * close frame ("1005" for one without a code), "none" when it ended without one, or "" while it has not
     * ended within wait_ms. */
    std::string close_seen(const std::string &path, int wait_ms) const;

private:
    PeerProcess proc_;
    TempDir dir_;
};

/* Serves the files of `folder` as event streams (see tests/support/sse_peer.py for the paths). */
class SseFixturePeer {
public:
    std::string start(const std::string &folder, const std::string &cert = "", const std::string &key = "");
    void stop() { proc_.stop(); }
    int port() const { return proc_.port(); }
    std::string port_text() const { return std::to_string(port()); }
    /* The head of the last request the server read. */
    std::string last_request() const;

private:
    PeerProcess proc_;
    std::string folder_;
};

} // namespace vt

#endif
