/*
 * TCP helpers on 127.0.0.1. connect_loopback opens a client socket to a port. The pair functions
 * build a connected socket pair through a one-shot listener on a port the kernel picks. ask sends
 * a request and returns the reply.
 */
#include "loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdint.h>
#include <sys/socket.h>
#include <unistd.h>

#include "peers_proxy.h"

namespace vt {

int connect_loopback(int port)
{
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, (sockaddr *)&a, sizeof(a)) != 0) {
        close(s);
        return -1;
    }
    return s;
}

bool loopback_pair(int fds[2])
{
    // Both ends start at -1, so every failure path leaves fds holding -1 rather than old values.
    fds[0] = fds[1] = -1;
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Port 0 from the zeroed address lets the kernel choose; getsockname writes the chosen port
    // back into a for the connect.
    if (bind(listener, (sockaddr *)&a, sizeof a) == 0 && listen(listener, 1) == 0 &&
        getsockname(listener, (sockaddr *)&a, &len) == 0) {
        fds[1] = connect_loopback(ntohs(a.sin_port));
        // The connection is already queued in the listen backlog, so accept4 returns at once and
        // one thread can make both ends.
        if (fds[1] >= 0)
            fds[0] = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    close(listener);
    // If the accept failed, the client end is closed, so on false both entries are -1 and nothing
    // is left open.
    if (fds[0] < 0 && fds[1] >= 0) {
        close(fds[1]);
        fds[1] = -1;
    }
    return fds[0] >= 0;
}

std::string ask(int port, const std::string &request, int timeout_ms)
{
    int s = connect_loopback(port);
    // A failed connection gives the text "<no connection>" instead of a reply.
    if (s < 0)
        return "<no connection>";
    send_text(s, request);
    // The reply is what read_to_close gathers within timeout_ms.
    std::string out = read_to_close(s, timeout_ms);
    close(s);
    return out;
}

// Built the same way as loopback_pair: fds[0] is the accepted end and fds[1] the connecting end.
bool tcp_loopback_pair(int fds[2])
{
    fds[0] = fds[1] = -1;
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (bind(listener, (sockaddr *)&a, sizeof(a)) == 0 && listen(listener, 1) == 0 &&
        getsockname(listener, (sockaddr *)&a, &len) == 0) {
        fds[1] = connect_loopback(ntohs(a.sin_port));
        if (fds[1] >= 0)
            fds[0] = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    close(listener);
    if (fds[0] < 0 && fds[1] >= 0) {
        close(fds[1]);
        fds[1] = -1;
    }
    // true only when both ends are open.
    return fds[0] >= 0;
}

} // namespace vt
