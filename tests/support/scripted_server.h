/* A scripted HTTP server for the engine tests: listens on a free loopback port and answers each connection
 * with a handler that writes whatever bytes the test wants (split heads, wrong lengths, endless bodies). */
#ifndef VESK_TEST_SCRIPTED_SERVER_H
#define VESK_TEST_SCRIPTED_SERVER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vt {

class ScriptedServer {
public:
    /* The handler gets the connection and the request head (and body, when a Content-Length says so). The
     * connection is closed after it returns unless it returns true (keep open until the server stops). */
    using Handler = std::function<bool(int fd, const std::string &request)>;

    explicit ScriptedServer(Handler handler) : handler_(std::move(handler))
    {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listen_, (sockaddr *)&a, sizeof a);
        socklen_t len = sizeof a;
        getsockname(listen_, (sockaddr *)&a, &len);
        port_ = ntohs(a.sin_port);
        listen(listen_, 16);
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptedServer()
    {
        stop_ = true;
        thread_.join();
        for (int fd : held_)
            close(fd);
        close(listen_);
    }
    int port() const { return port_; }
    std::string url(const std::string &path = "/") const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    /* Every request received so far. */
    std::vector<std::string> requests()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    static void send_all(int fd, const std::string &bytes)
    {
        size_t off = 0;
        while (off < bytes.size()) {
            ssize_t n = send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            off += (size_t)n;
        }
    }
    static void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

private:
    void run()
    {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::string req = read_request(fd);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(req);
            }
            if (handler_(fd, req))
                held_.push_back(fd);
            else
                close(fd);
        }
    }
    std::string read_request(int fd)
    {
        std::string req;
        char buf[4096];
        size_t want = std::string::npos;
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0)
                break;
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            req.append(buf, (size_t)n);
            size_t end = req.find("\r\n\r\n");
            if (end != std::string::npos && want == std::string::npos) {
                want = end + 4;
                size_t cl = req.find("Content-Length: ");
                if (cl != std::string::npos && cl < end)
                    want += std::stoul(req.substr(cl + 16));
            }
            if (want != std::string::npos && req.size() >= want)
                break;
        }
        return req;
    }

    Handler handler_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<int> held_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

} // namespace vt

#endif
