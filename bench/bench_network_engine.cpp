/* Times the message engine between two records over loopback TCP against a plain socket pair that moves the same
 * frames (8-byte header, then the payload) with blocking writes and reads: messages per second one way, and the
 * round trip of one message answered by the other side, for small and 64 KiB messages (compression off on both).
 * Usage: bench_network_engine [messages]   (default 200000 small; 64 KiB messages are a twentieth of that) */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "k_network_engine.h"
#include "k_platform.h"

namespace {

/* Two ends of one loopback TCP connection. */
void tcp_pair(int fds[2])
{
    // The zeroed port asks the kernel for a free one; getsockname writes the chosen port back into
    // a so connect can use it.
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listener, (sockaddr *)&a, sizeof a) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, (sockaddr *)&a, &len) != 0) {
        perror("listen");
        exit(1);
    }
    fds[1] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // On loopback the connect completes into the backlog of one before accept runs, so one thread
    // can build both ends.
    if (connect(fds[1], (sockaddr *)&a, sizeof a) != 0) {
        perror("connect");
        exit(1);
    }
    fds[0] = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
}

double seconds_since(int64_t t0)
{
    return (double)(kp_monotonic_ns() - t0) / 1e9;
}

// Wraps an already connected socket in an engine record marked client and running, with
// compression off; TCP_NODELAY sends small frames at once instead of holding them for coalescing.
NETWORK *record_on(int fd)
{
    NETWORK *netw = netw_new(0, 0);
    netw->link.socket = fd;
    netw->link.ip = strdup("127.0.0.1");
    netw_set(netw, NETW_CLIENT | NETW_RUN);
    netw_set_compression_mode(netw, 0);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return netw;
}

K_STR *message(size_t size)
{
    // One byte more than the payload is allocated; written marks only the size bytes filled with
    // 'm' as the message.
    K_STR *s = new_kstr(size + 1);
    memset(s->data, 'm', size);
    s->written = size;
    return s;
}

K_STR *next_msg(NETWORK *netw)
{
    K_STR *got;
    // Polls, yielding the CPU between tries, until the engine hands over a message; there is no
    // timeout.
    while (!(got = netw_get_msg(netw)))
        sched_yield();
    return got;
}

/* ---- engine ---- */
void engine_run(size_t size, int count, int round_trips, double *per_sec, double *median_us)
{
    int fds[2];
    tcp_pair(fds);
    NETWORK *a = record_on(fds[0]), *b = record_on(fds[1]);
    netw_start_thr_engine(a);
    netw_start_thr_engine(b);
    // The clock starts before the sender thread, so the rate covers queueing on a and delivery on
    // b; count divided by the elapsed seconds gives messages per second.
    int64_t t0 = kp_monotonic_ns();
    std::thread sender([&] {
        for (int i = 0; i < count; i++)
            netw_add_msg(a, message(size));
    });
    for (int i = 0; i < count; i++) {
        K_STR *got = next_msg(b);
        free_kstr(&got);
    }
    *per_sec = count / seconds_since(t0);
    sender.join();
    std::vector<double> us;
    for (int i = 0; i < round_trips; i++) {
        int64_t t = kp_monotonic_ns();
        netw_add_msg(a, message(size));
        K_STR *got = next_msg(b);
        // b sends back the very K_STR it received, handing it to the engine; only a's copy of the
        // answer is freed here.
        netw_add_msg(b, got);
        got = next_msg(a);
        free_kstr(&got);
        us.push_back((double)(kp_monotonic_ns() - t) / 1000.0);
    }
    std::sort(us.begin(), us.end());
    *median_us = us[us.size() / 2];
    netw_close(&a);
    netw_close(&b);
}

/* ---- plain sockets, same frames ---- */
bool full_io(bool out, int fd, char *buf, size_t n)
{
    // Loops until all n bytes have moved; any send or recv of zero or less (peer closed or error)
    // gives false. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    size_t done = 0;
    while (done < n) {
        ssize_t r = out ? send(fd, buf + done, n - done, MSG_NOSIGNAL) : recv(fd, buf + done, n - done, 0);
        if (r <= 0)
            return false;
        done += (size_t)r;
    }
    return true;
}

void send_frame(int fd, const std::string &payload)
{
    // Four bytes of flags, four bytes of length, both in network order, then the payload: a
    // 32-byte payload makes a 40-byte frame.
    std::string frame(8 + payload.size(), '\0');
    uint32_t flags = htonl(NETW_RUN), len = htonl((uint32_t)payload.size());
    memcpy(&frame[0], &flags, 4);
    memcpy(&frame[4], &len, 4);
    memcpy(&frame[8], payload.data(), payload.size());
    full_io(true, fd, &frame[0], frame.size());
}

std::string recv_frame(int fd)
{
    char head[8];
    full_io(false, fd, head, 8);
    uint32_t len;
    memcpy(&len, head + 4, 4);
    // The payload length comes from the second header word.
    std::string payload(ntohl(len), '\0');
    full_io(false, fd, &payload[0], payload.size());
    return payload;
}

void plain_run(size_t size, int count, int round_trips, double *per_sec, double *median_us)
{
    int fds[2];
    tcp_pair(fds);
    int one = 1;
    for (int fd : fds)
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const std::string payload(size, 'm');
    int64_t t0 = kp_monotonic_ns();
    std::thread sender([&] {
        for (int i = 0; i < count; i++)
            send_frame(fds[0], payload);
    });
    for (int i = 0; i < count; i++)
        recv_frame(fds[1]);
    *per_sec = count / seconds_since(t0);
    sender.join();
    std::vector<double> us;
    for (int i = 0; i < round_trips; i++) {
        int64_t t = kp_monotonic_ns();
        send_frame(fds[0], payload);
        // The echoing side reads and sends back on the main thread, so each round trip is fully
        // sequential.
        send_frame(fds[1], recv_frame(fds[1]));
        recv_frame(fds[0]);
        us.push_back((double)(kp_monotonic_ns() - t) / 1000.0);
    }
    std::sort(us.begin(), us.end());
    *median_us = us[us.size() / 2];
    close(fds[0]);
    close(fds[1]);
}

} // namespace

int main(int argc, char **argv)
{
    const int small_count = argc > 1 ? atoi(argv[1]) : 200000;
    const struct {
        const char *name;
        size_t size;
        int count;
    } sizes[] = {{"32 B", 32, small_count}, {"64 KiB", 65536, std::max(1, small_count / 20)}};
    printf("%-8s %-14s %14s %16s\n", "size", "path", "messages/s", "round trip (us)");
    for (const auto &s : sizes) {
        double e_rate, e_rtt, p_rate, p_rtt;
        // Engine first, then plain sockets, each on a fresh connection pair made by its own run.
        engine_run(s.size, s.count, 2000, &e_rate, &e_rtt);
        plain_run(s.size, s.count, 2000, &p_rate, &p_rtt);
        printf("%-8s %-14s %14.0f %16.1f\n", s.name, "engine", e_rate, e_rtt);
        printf("%-8s %-14s %14.0f %16.1f\n", s.name, "plain socket", p_rate, p_rtt);
    }
    return 0;
}
