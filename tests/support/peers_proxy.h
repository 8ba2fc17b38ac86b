/* Proxy test peers on loopback: tinyproxy (HTTP CONNECT, optional Basic auth), microsocks (SOCKS5, optional
 * user/password), stunnel4 (TLS in front of another peer), and scripted in-process servers for the replies
 * no real proxy sends on demand (split, malformed or missing answers). All are stopped by their destructor. */
#ifndef VESK_PEERS_PROXY_H
#define VESK_PEERS_PROXY_H

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "peer_process.h"
#include "test_env.h"

namespace vt {

/* tinyproxy on 127.0.0.1; with a user it requires Basic authentication (and answers 407 without it). */
class TinyproxyPeer {
public:
    std::string start(const std::string &user = "", const std::string &password = "");
    void stop() { proc_.stop(); }
    int port() const { return proc_.port(); }
    /* What it has logged so far: a line per request it took, with the request line. */
    std::string log() const { return read_file(dir_.file("tinyproxy.log")); }

private:
    TempDir dir_;
    PeerProcess proc_;
};

/* microsocks on 127.0.0.1; with a user it requires RFC 1929 authentication. */
class MicrosocksPeer {
public:
    std::string start(const std::string &user = "", const std::string &password = "");
    void stop() { proc_.stop(); }
    int port() const { return proc_.port(); }

private:
    PeerProcess proc_;
};

/* stunnel4 accepting TLS on 127.0.0.1 with the given certificate and passing the bytes to backend_port. */
class StunnelPeer {
public:
    std::string start(const std::string &cert, const std::string &key, int backend_port);
    void stop() { proc_.stop(); }
    int port() const { return proc_.port(); }

private:
    TempDir dir_;
    PeerProcess proc_;
};

/* A loopback server whose connections are handled, one after the other, by a function of the test. */
class ScriptedPeer {
public:
    using Handler = std::function<void(int fd)>;
    ~ScriptedPeer() { stop(); }
    /* Empty string on success. */
    std::string start(Handler handler);
    void stop();
    int port() const { return port_; }
    /* Connections accepted so far. */
    int accepted() const { return accepted_.load(); }

private:
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<int> accepted_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

/* Blocking helpers for handlers, each bounded by timeout_ms. */
/* Reads until `end` has been seen (included in the result) or the peer closes or the time runs out. */
std::string read_until(int fd, const std::string &end, int timeout_ms = 5000);
/* Reads exactly n bytes; fewer when the peer closes or the time runs out. */
std::string read_exactly(int fd, size_t n, int timeout_ms = 5000);
/* Reads what arrives until the peer closes or the time runs out. */
std::string read_to_close(int fd, int timeout_ms = 5000);
bool send_text(int fd, const std::string &bytes);

/* Handler of a target server: sends "HELLO\n" first, then echoes every byte until the peer closes. */
void greet_and_echo(int fd);

} // namespace vt

#endif
