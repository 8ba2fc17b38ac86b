/*
 * Test peers for proxy and raw-socket tests. tinyproxy, microsocks and stunnel run through
 * PeerProcess, with any configuration written to the object's temporary folder. ScriptedPeer is an
 * in-process loopback server whose thread passes each accepted connection to a test handler, one
 * at a time, and closes it afterwards. The read helpers share one deadline per call and poll
 * before each recv, so a silent peer costs at most timeout_ms; send_text writes everything, and
 * greet_and_echo is a handler built on it.
 */
#include "peers_proxy.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "k_platform.h"

namespace vt {

std::string TinyproxyPeer::start(const std::string &user, const std::string &password)
{
    int port = free_port();
    if (port <= 0)
        return "no free port";
    std::string conf = "Port " + std::to_string(port) +
                       "\nListen 127.0.0.1\nTimeout 30\nMaxClients 50\nAllow 127.0.0.1\nDisableViaHeader Yes\n"
                       "LogLevel Info\n";
    /* No ConnectPort line: CONNECT may reach any port of the test targets. */
    if (!user.empty())
        conf += "BasicAuth " + user + " " + password + "\n";
    std::string path = dir_.file("tinyproxy.conf");
    if (!write_file(path, conf))
        return "cannot write " + path;
    // -d keeps tinyproxy in the foreground, so PeerProcess holds the server itself.
    return proc_.start({"tinyproxy", "-d", "-c", path}, port, dir_.file("tinyproxy.log"));
}

std::string MicrosocksPeer::start(const std::string &user, const std::string &password)
{
    int port = free_port();
    if (port <= 0)
        return "no free port";
    std::vector<std::string> argv = {"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port)};
    if (!user.empty())
        argv.insert(argv.end(), {"-u", user, "-P", password});
    return proc_.start(argv, port);
}

std::string StunnelPeer::start(const std::string &cert, const std::string &key, int backend_port)
{
    int port = free_port();
    if (port <= 0)
        return "no free port";
    // An empty pid setting keeps stunnel from writing a pid file; TLS accepted on the chosen port
    // is forwarded in plain to backend_port.
    std::string conf = "foreground = yes\npid =\ndebug = 4\n[proxy]\naccept = 127.0.0.1:" + std::to_string(port) +
                       "\nconnect = 127.0.0.1:" + std::to_string(backend_port) + "\ncert = " + cert +
                       "\nkey = " + key + "\n";
    std::string path = dir_.file("stunnel.conf");
    if (!write_file(path, conf))
        return "cannot write " + path;
    return proc_.start({"stunnel4", path}, port, dir_.file("stunnel.log"));
}

std::string ScriptedPeer::start(Handler handler)
{
    // A running peer is stopped first, so one object never has two listening threads.
    stop();
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0)
        return "socket failed";
    int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding port 0 lets the kernel pick the port, read back by getsockname.
    socklen_t len = sizeof a;
    if (bind(listen_fd_, (sockaddr *)&a, sizeof a) != 0 || listen(listen_fd_, 16) != 0 ||
        getsockname(listen_fd_, (sockaddr *)&a, &len) != 0) {
        close(listen_fd_);
        listen_fd_ = -1;
        return "cannot listen on loopback";
    }
    port_ = ntohs(a.sin_port);
    stopping_ = false;
    int lfd = listen_fd_;
    // The thread captures the descriptor and the handler by value, so it does not depend on the
    // caller's copy of the handler.
    thread_ = std::thread([this, lfd, handler] {
        while (!stopping_) {
            // Connections are served one after another on this thread; the handler has the socket
            // until it returns, then it is closed here.
            int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                // Any accept error other than EINTR ends the thread, and that is how stop's
                // shutdown wakes it.
                if (errno == EINTR)
                    continue;
                return;
            }
            accepted_++;
            handler(fd);
            close(fd);
        }
    });
    return "";
}

void ScriptedPeer::stop()
{
    if (listen_fd_ < 0)
        return;
    // stopping_ is set before the wake-up; the listening socket is closed only after join, so the
    // thread never calls accept on a closed or reused descriptor.
    stopping_ = true;
    shutdown(listen_fd_, SHUT_RDWR);
    if (thread_.joinable())
        thread_.join();
    close(listen_fd_);
    listen_fd_ = -1;
}

namespace {

/* Waits for fd to be readable within the time left; false when it is not. */
bool wait_readable(int fd, int64_t deadline_ns)
{
    for (;;) {
        // Time left is rounded down to whole milliseconds; less than 1 ms counts as expired. EINTR
        // retries with the time recomputed.
        int64_t left = (deadline_ns - kp_monotonic_ns()) / 1000000;
        if (left <= 0)
            return false;
        pollfd p = {fd, POLLIN, 0};
        int r = poll(&p, 1, (int)left);
        if (r < 0 && errno == EINTR)
            continue;
        return r > 0;
    }
}

} // namespace

// Reads one byte per recv, so nothing past the terminator is consumed: with end "\r\n\r\n" it
// stops right after a header block. On time-out or close it returns what it has, so callers check
// the ending themselves.
std::string read_until(int fd, const std::string &end, int timeout_ms)
{
    int64_t deadline = kp_monotonic_ns() + (int64_t)timeout_ms * 1000000;
    std::string got;
    char c;
    while (got.size() < end.size() || got.compare(got.size() - end.size(), end.size(), end) != 0) {
        if (!wait_readable(fd, deadline) || recv(fd, &c, 1, 0) != 1)
            break;
        got += c;
    }
    return got;
}

std::string read_exactly(int fd, size_t n, int timeout_ms)
{
    int64_t deadline = kp_monotonic_ns() + (int64_t)timeout_ms * 1000000;
    std::string got;
    char buf[512];
    while (got.size() < n) {
        if (!wait_readable(fd, deadline))
            break;
        // Never asks for more than is still missing, so bytes after the n-th stay in the socket
        // for the next read.
        size_t want = n - got.size() < sizeof buf ? n - got.size() : sizeof buf;
        ssize_t r = recv(fd, buf, want, 0);
        if (r <= 0)
            break;
        got.append(buf, (size_t)r);
    }
    return got;
}

// Ends on the peer's close (recv 0), an error or the deadline; the result alone does not tell
// which.
std::string read_to_close(int fd, int timeout_ms)
{
    int64_t deadline = kp_monotonic_ns() + (int64_t)timeout_ms * 1000000;
    std::string got;
    char buf[512];
    while (wait_readable(fd, deadline)) {
        ssize_t r = recv(fd, buf, sizeof buf, 0);
        if (r <= 0)
            break;
        got.append(buf, (size_t)r);
    }
    return got;
}

bool send_text(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error instead of SIGPIPE; partial
        // sends are continued from where they stopped.
        ssize_t r = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (r <= 0)
            return false;
        done += (size_t)r;
    }
    return true;
}

// Sends "HELLO\n", then sends each received chunk back unchanged; it ends when the peer closes, on
// an error, or after 10 s without input.
void greet_and_echo(int fd)
{
    if (!send_text(fd, "HELLO\n"))
        return;
    char buf[4096];
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0)
            return;
        ssize_t r = recv(fd, buf, sizeof buf, 0);
        if (r <= 0 || !send_text(fd, std::string(buf, (size_t)r)))
            return;
    }
}

} // namespace vt
