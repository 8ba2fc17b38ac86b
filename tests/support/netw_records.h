/* NETWORK records over loopback for the message engine and pool tests, and a bounded wait for a condition. */
#ifndef VESK_NETW_RECORDS_H
#define VESK_NETW_RECORDS_H

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "k_network.h"
#include "k_platform.h"
#include "k_time.h"
#include "loopback_client.h"

namespace vt {

/* Polls `done` every millisecond for at most limit_ms; its last answer. */
template <class Done> bool wait_for(Done done, int limit_ms = 10000)
{
    const int64_t end = kp_monotonic_ns() + (int64_t)limit_ms * 1000000;
    while (!done()) {
        if (kp_monotonic_ns() >= end)
            return done();
        k_usleep(1000);
    }
    return true;
}

/* A connected client record over an existing socket, with the queue limits given (0: none). */
inline NETWORK *record_on(int fd, size_t send_limit = 0, size_t recv_limit = 0)
{
    NETWORK *netw = netw_new(send_limit, recv_limit);
    if (!netw)
        return nullptr;
    netw->link.socket = fd;
    netw->link.ip = strdup("127.0.0.1");
    netw->link.port = strdup("0");
    netw_set(netw, NETW_CLIENT | NETW_RUN | NETW_THR_ENGINE_STOPPED);
    return netw;
}

/* The other end of a record's connection stays a plain socket the test reads and writes. */
struct RecordAndPeer {
    NETWORK *netw = nullptr;
    int peer = -1;
    explicit RecordAndPeer(size_t send_limit = 0, size_t recv_limit = 0)
    {
        int fds[2];
        if (tcp_loopback_pair(fds)) {
            netw = record_on(fds[0], send_limit, recv_limit);
            peer = fds[1];
        }
    }
    ~RecordAndPeer()
    {
        if (netw)
            netw_close(&netw);
        close_peer();
    }
    void close_peer()
    {
        if (peer >= 0)
            ::close(peer);
        peer = -1;
    }
    RecordAndPeer(const RecordAndPeer &) = delete;
    RecordAndPeer &operator=(const RecordAndPeer &) = delete;
};

} // namespace vt

#endif
