/* Loopback peers that leave a client waiting, made from raw sockets: a listener, an address whose TCP connect
 * never completes, and a server that takes connections and holds them without answering (or answers a request
 * head once and then goes quiet); and a socket watch that records what a waiting client hands it. */
#ifndef VESK_TEST_QUIET_PEERS_H
#define VESK_TEST_QUIET_PEERS_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "k_network.h"

namespace vt {

/* A listening socket on loopback (on the given port, else a free one), made without the code under test; it
 * never accepts by itself. ok is false when the port could not be had. */
struct RawListener {
    int fd = -1;
    int port = 0;
    bool ok = false;
    RawListener(int family, int backlog, int port_wanted = 0)
    {
        fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int bound;
        if (family == AF_INET6) {
            int one = 1;
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
            struct sockaddr_in6 a = {};
            a.sin6_family = AF_INET6;
            a.sin6_addr = in6addr_loopback;
            a.sin6_port = htons((uint16_t)port_wanted);
            bound = bind(fd, (struct sockaddr *)&a, sizeof(a));
        } else {
            struct sockaddr_in a = {};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons((uint16_t)port_wanted);
            bound = bind(fd, (struct sockaddr *)&a, sizeof(a));
        }
        ok = bound == 0 && listen(fd, backlog) == 0;
        struct sockaddr_storage ss = {};
        socklen_t len = sizeof(ss);
        getsockname(fd, (struct sockaddr *)&ss, &len);
        port = ntohs(family == AF_INET6 ? ((struct sockaddr_in6 *)&ss)->sin6_port
                                        : ((struct sockaddr_in *)&ss)->sin_port);
    }
    ~RawListener()
    {
        if (fd >= 0)
            close(fd);
    }
    RawListener(const RawListener &) = delete;
    RawListener &operator=(const RawListener &) = delete;
    std::string port_text() const { return std::to_string(port); }
};

inline int raw_connect_v4(int port, bool nonblocking)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0), 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, (struct sockaddr *)&a, sizeof(a));
    return fd;
}

/* A listener whose accept queue is full and never drained: further SYNs are dropped, so a connect to it
 * stays silent, like a host that drops packets, without leaving the machine. */
struct SilentAddress {
    RawListener listener{AF_INET, 0};
    std::vector<int> fillers;
    SilentAddress()
    {
        for (int i = 0; i < 2; i++)
            fillers.push_back(raw_connect_v4(listener.port, true));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~SilentAddress()
    {
        for (int fd : fillers)
            close(fd);
    }
    SilentAddress(const SilentAddress &) = delete;
    SilentAddress &operator=(const SilentAddress &) = delete;
};

/* How many IPv4 sockets of this machine wait for the answer to their connect to the loopback port (the SYN sent
 * and unanswered), as the system lists them. */
inline int syn_sent_to(int port)
{
    FILE *f = fopen("/proc/net/tcp", "r");
    if (!f)
        return 0;
    char line[512];
    int count = 0;
    while (fgets(line, sizeof line, f)) {
        unsigned remote_port = 0, state = 0;
        /* "  sl  local_address rem_address   st ..." with addresses as HEXADDR:HEXPORT */
        if (sscanf(line, " %*d: %*x:%*x %*x:%x %x", &remote_port, &state) == 2 && (int)remote_port == port &&
            state == 2)
            count++;
    }
    fclose(f);
    return count;
}

/* Accepts every connection on a loopback port and keeps it open until the server goes, reading what comes. Given
 * a reply, it sends it once on each connection whose received bytes hold a whole request head; otherwise it
 * never says a word: a TLS client waits in its handshake, an HTTP client for its answer. */
class HoldingServer {
public:
    explicit HoldingServer(std::string reply = "") : reply_(std::move(reply))
    {
        thread_ = std::thread([this] { run(); });
    }
    ~HoldingServer()
    {
        stop_ = true;
        thread_.join();
        for (Held &h : held_)
            close(h.fd);
    }
    HoldingServer(const HoldingServer &) = delete;
    HoldingServer &operator=(const HoldingServer &) = delete;
    int port() const { return listener_.port; }
    std::string port_text() const { return listener_.port_text(); }
    /* Bytes received on all connections so far. */
    size_t received() const { return received_.load(); }
    /* Replies sent so far. */
    int replies() const { return replies_.load(); }
    /* Waits until at least `bytes` have come in; false after wait_ms. */
    bool wait_received(size_t bytes, int wait_ms) const
    {
        return wait_until([&] { return received_.load() >= bytes; }, wait_ms);
    }
    bool wait_replies(int count, int wait_ms) const
    {
        return wait_until([&] { return replies_.load() >= count; }, wait_ms);
    }

private:
    struct Held {
        int fd;
        std::string in;
        bool answered;
        bool gone;
    };
    template <class F> static bool wait_until(F done, int wait_ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    void run()
    {
        while (!stop_) {
            std::vector<pollfd> fds{{listener_.fd, POLLIN, 0}};
            std::vector<size_t> which;
            for (size_t i = 0; i < held_.size(); i++) {
                if (held_[i].gone)
                    continue;
                fds.push_back({held_[i].fd, POLLIN, 0});
                which.push_back(i);
            }
            if (poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            for (size_t k = 1; k < fds.size(); k++) {
                if (fds[k].revents & (POLLIN | POLLHUP | POLLERR))
                    take(held_[which[k - 1]]);
            }
            if (fds[0].revents & POLLIN) {
                int fd = accept4(listener_.fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0)
                    held_.push_back({fd, "", false, false});
            }
        }
    }
    void take(Held &h)
    {
        char buf[4096];
        ssize_t n = recv(h.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) {
            /* The client went: nothing more to read; the descriptor is closed with the server. */
            h.gone = true;
            return;
        }
        h.in.append(buf, (size_t)n);
        received_ += (size_t)n;
        if (!reply_.empty() && !h.answered && h.in.find("\r\n\r\n") != std::string::npos) {
            send(h.fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
            h.answered = true;
            replies_++;
        }
    }

    std::string reply_;
    RawListener listener_{AF_INET, 16};
    std::atomic<bool> stop_{false};
    std::atomic<size_t> received_{0};
    std::atomic<int> replies_{0};
    std::vector<Held> held_; /* the server thread's */
    std::thread thread_;
};

/* A socket watch that records what it is told (each socket, and -1 for each release), holds the last socket
 * for the test to shut down, and can refuse the connect. */
struct RecordingWatch {
    std::mutex lock;
    std::vector<int> told;
    std::atomic<int> held{-1};
    bool refuse = false;
    NETW_SOCKET_WATCH get()
    {
        NETW_SOCKET_WATCH w;
        w.user = this;
        w.attach = [](SOCKET s, void *user) {
            RecordingWatch *self = static_cast<RecordingWatch *>(user);
            std::lock_guard<std::mutex> g(self->lock);
            self->told.push_back(s);
            self->held = s;
            return self->refuse ? 0 : 1;
        };
        return w;
    }
    std::vector<int> log()
    {
        std::lock_guard<std::mutex> g(lock);
        return told;
    }
};

} // namespace vt

#endif
