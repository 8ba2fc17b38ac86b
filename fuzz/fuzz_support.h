/* What the fuzz targets share: a quiet log, a private scratch folder that goes away at exit, the input written
 * as a file for the loaders that take a path, the input cut into parts, a socket pair carrying it, and a
 * loopback peer that answers each connection with bytes the target chooses. */
#ifndef VESK_FUZZ_SUPPORT_H
#define VESK_FUZZ_SUPPORT_H

#include <arpa/inet.h>
#include <ftw.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "k_log.h"
#include "k_platform.h"
#include "scripted_server.h"

namespace fz {

/* ---- set-up ---- */

inline int _remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    remove(path);
    return 0;
}

/* Removes a folder and everything below it; links are removed, never followed. */
inline void remove_tree(const std::string &path)
{
    nftw(path.c_str(), _remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

/* The process's scratch folder, made on first use and removed at exit. In memory when the system offers a
 * memory file system: the data files are written with fsync, which on a disk would bound the speed. */
inline const std::string &scratch()
{
    static std::string dir = [] {
        char shm[] = "/dev/shm/vesk-fuzz-XXXXXX";
        char tmp[] = "/tmp/vesk-fuzz-XXXXXX";
        const char *tmpl = mkdtemp(shm) ? shm : mkdtemp(tmp);
        if (!tmpl)
            abort();
        std::string d = tmpl;
        atexit([] { remove_tree(scratch()); });
        return d;
    }();
    return dir;
}

/* Silences the diagnostic log (a line per rejected input would cost more than the parsing) and ignores
 * SIGPIPE, as the program does. */
inline void quiet()
{
    set_log_level(LOG_SILENT);
    kp_ignore_sigpipe();
}

/* ---- input as files ---- */

/* false when the file cannot be made or written whole. */
inline bool write_file(const std::string &path, const void *data, size_t size)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = size == 0 || fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

/* Writes the input to a file in the scratch folder (a fresh one each time) and returns its path. */
inline std::string input_file(const uint8_t *data, size_t size, const char *name = "input")
{
    std::string path = scratch() + "/" + name;
    remove(path.c_str());
    if (!write_file(path, data, size))
        abort();
    return path;
}

/* The input as text: everything up to its first NUL byte. */
inline std::string text(const uint8_t *data, size_t size)
{
    std::string_view all((const char *)data, size);
    return std::string(all.substr(0, all.find('\0')));
}

/* The input cut at every `sep` byte into at most `max` parts (the last part keeps any further separators). */
inline std::vector<std::string> split(const uint8_t *data, size_t size, char sep, size_t max)
{
    std::vector<std::string> parts;
    std::string_view rest((const char *)data, size);
    while (parts.size() + 1 < max) {
        size_t at = rest.find(sep);
        if (at == std::string_view::npos)
            break;
        parts.emplace_back(rest.substr(0, at));
        rest.remove_prefix(at + 1);
    }
    parts.emplace_back(rest);
    return parts;
}

/* ---- input on a socket ---- */

/* A connected socket pair whose reading end holds the bytes and then the end of the stream. The bytes must fit
 * the socket buffer (the targets' inputs are far below it). *reader is the end to read; the caller owns it. */
inline bool socket_with(const std::string &bytes, int *reader)
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        return false;
    int big = 1 << 20;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = send(sv[0], bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0)
            break;
        off += (size_t)n;
    }
    /* The bytes stay readable after the writer is gone; answers the code under test sends (pongs, close
     * frames) then fail as they would on a connection the peer has closed. */
    close(sv[0]);
    *reader = sv[1];
    return true;
}

/* A peer on a free loopback port: each connection gets the bytes the target set for the run (or what `answer`
 * makes of them and of the request head), then the end of the stream. What the client still sends after that
 * (a close frame) is read until it closes, so that it never meets a reset before it has read the answer.
 * Unlike the tests' scripted server it keeps nothing from one connection to the next: memory still held when
 * an input ends makes libFuzzer look for leaks after every input, which slows these targets fivefold. */
class LoopbackPeer {
public:
    using Answer = std::function<std::string(const std::string &request, const std::string &bytes)>;

    explicit LoopbackPeer(Answer answer = nullptr) : answer_(std::move(answer))
    {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listen_, (sockaddr *)&a, sizeof a) != 0 || listen(listen_, 16) != 0)
            abort();
        socklen_t len = sizeof a;
        getsockname(listen_, (sockaddr *)&a, &len);
        port_ = std::to_string(ntohs(a.sin_port));
        thread_ = std::thread([this] { run(); });
    }
    LoopbackPeer(const LoopbackPeer &) = delete;
    LoopbackPeer &operator=(const LoopbackPeer &) = delete;
    ~LoopbackPeer()
    {
        stop_ = true;
        thread_.join();
        close(listen_);
    }
    void set(const void *data, size_t size)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bytes_.assign((const char *)data, size);
    }
    const char *port() const { return port_.c_str(); }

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
            std::string head;
            char c;
            while (head.size() < 65536 && recv(fd, &c, 1, 0) == 1) {
                head += c;
                if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0)
                    break;
            }
            std::string out;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                out = answer_ ? answer_(head, bytes_) : bytes_;
            }
            vt::ScriptedServer::send_all(fd, out);
            /* Released before the client can see the end of the stream, so not counted against its input. */
            std::string().swap(out);
            std::string().swap(head);
            shutdown(fd, SHUT_WR);
            pollfd q{fd, POLLIN, 0};
            while (poll(&q, 1, 1000) > 0 && recv(fd, &c, 1, 0) == 1) {
            }
            close(fd);
        }
    }

    Answer answer_;
    std::mutex mutex_;
    std::string bytes_;
    int listen_ = -1;
    std::string port_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

/* The targets' shared start: a quiet log and SIGPIPE ignored before the first input. */
inline const bool started = (quiet(), true);

} // namespace fz

#endif
