/* Test peers: real server programs started on free loopback ports for the length of a test, and always
 * stopped. Every peer test uses these helpers so that ports, start-up waits and clean-up work one way. */
#ifndef VESK_PEER_PROCESS_H
#define VESK_PEER_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace vt {

/* A TCP port on 127.0.0.1 that was free a moment ago. */
int free_port();
/* True once something accepts TCP connections on 127.0.0.1:port, false after timeout_ms. */
bool wait_port(int port, int timeout_ms);
/* Full path of a program on PATH (or the absolute path itself when it exists); empty when not found. */
std::string find_program(const std::string &name);

/* A child process that serves on a loopback port. stop() (also run by the destructor) sends SIGTERM,
 * waits a little, then SIGKILL, and reaps the child. */
class PeerProcess {
public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    /* Starts argv (argv[0] looked up on PATH) with output sent to log_path (or /dev/null when empty) and
     * waits until `port` accepts connections. Returns an empty string on success, else a message saying
     * what is wrong (missing program, exit before listening, time-out). */
    std::string start(const std::vector<std::string> &argv, int port, const std::string &log_path = "",
                      int wait_ms = 15000);
    void stop();
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

/* httpbin served by gunicorn on a free loopback port (the Debian python3-httpbin module). */
class HttpbinPeer {
public:
    /* Empty string on success, else what is missing or failed. */
    std::string start();
    void stop() { proc_.stop(); }
    int port() const { return proc_.port(); }
    /* "http://127.0.0.1:<port>" */
    std::string base_url() const;

private:
    PeerProcess proc_;
};

} // namespace vt

#endif
