/* Datagram sockets in a NETWORK: a bound socket for receiving, a connected socket for one peer, and one
 * datagram per call, with nothing queued, retried or framed. */
#include "k_network_private.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

/* The flag word of a bound and of a connected datagram socket. */
constexpr uint32_t k_udp_bound_flags = NETW_SERVER | NETW_RUN | NETW_THR_ENGINE_STOPPED;
// Both flag words mark the socket as running with its thread engine stopped. They differ only in
// the server or client role.
constexpr uint32_t k_udp_connected_flags = NETW_CLIENT | NETW_RUN | NETW_THR_ENGINE_STOPPED;

void set_udp_hints(NETWORK *netw, int ip_version, bool passive)
{
    // A passive request asks getaddrinfo for a wildcard address, which netw_bind_udp uses when no
    // host is given.
    memset(&netw->link.hints, 0, sizeof(netw->link.hints));
    netw->link.hints.ai_family = _netw_family_of(ip_version);
    netw->link.hints.ai_socktype = SOCK_DGRAM;
    netw->link.hints.ai_protocol = IPPROTO_UDP;
    netw->link.hints.ai_flags = passive ? AI_PASSIVE : 0;
}

/* getaddrinfo into link.rhost; 1, or 0 after reporting the failure. */
int resolve(NETWORK *netw, const char *host, const char *port)
{
    // The address list is stored in link.rhost, and addr_infos_loaded marks it as present.
    int gai = getaddrinfo(host, port, &netw->link.hints, &netw->link.rhost);
    if (gai != 0) {
        const char *reason = gai == EAI_SYSTEM ? strerror(errno) : gai_strerror(gai);
        NETW_REPORT(netw, "Error when resolving %s:%s getaddrinfo: %s", _netw_or_null(host), _netw_or_null(port),
                    reason);
        // The list pointer is cleared so no partial result is kept after a failed resolve.
        netw->link.rhost = NULL;
        return 0;
    }
    netw->addr_infos_loaded = 1;
    return 1;
}

SOCKET make_socket(const struct addrinfo *ai)
{
    SOCKET s = _netw_socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
    if (s == INVALID_SOCKET) {
        char *text = _netw_error_text(errno);
        k_log(ERR, "Error while trying to make a UDP socket: %s", _netw_or_null(text));
        free(text);
    }
    return s;
}

void log_ntop_failure(const void *where)
{
    char *text = _netw_error_text(errno);
    k_log(ERR, "inet_ntop: %p , %s", where, _netw_or_null(text));
    free(text);
}

void use_udp_slots(NETWORK *netw)
{
    netw->is_udp = 1;
    netw->send_fn = send_udp_data;
    netw->recv_fn = recv_udp_data;
}

/* Pushes and logs "<format with socket, result, system text>" for a failed call. */
void report_call(NETWORK *netw, const char *format, int64_t rc, int code)
{
    char *text = _netw_error_text(code);
    NETW_REPORT(netw, format, netw->link.socket, (long long)rc, _netw_or_null(text));
    free(text);
}

/* Shared preconditions of the four I/O functions; refused_text is the ring text for a count of 0. */
bool io_args_ok(NETWORK *netw, const char *buf, uint32_t n, const char *refused_text)
{
    k_assert(netw, return false);
    k_assert(buf, return false);
    if (n == 0) {
        NETW_REPORT(netw, "%s", refused_text);
        return false;
    }
    return true;
}

/* A datagram longer than the buffer is refused rather than cut short without a word: MSG_TRUNC makes the
 * call report its whole length. */
int64_t checked_length(ssize_t got, uint32_t room)
{
    // MSG_TRUNC makes recv return the datagram's full length while copying only room bytes. For
    // example, a 1500-byte datagram into a 512-byte buffer returns 1500, so the call yields -1
    // with EMSGSIZE.
    if (got > (ssize_t)room) {
        errno = EMSGSIZE;
        return -1;
    }
    return got;
}

} // namespace

int netw_bind_udp(NETWORK **netw, const char *host, const char *port, int ip_version)
{
    NETWORK *n = _netw_new_for_binding(netw, port);
    if (!n)
        return 0;
    n->is_udp = 1;
    set_udp_hints(n, ip_version, host == NULL);
    if (!resolve(n, host, port)) {
        netw_close(netw);
        return 0;
    }
    // The first address that both gives a socket and binds wins. A failed bind closes that socket
    // and the next address is tried.
    for (struct addrinfo *ai = n->link.rhost; ai; ai = ai->ai_next) {
        SOCKET s = make_socket(ai);
        if (s == INVALID_SOCKET)
            continue;
        n->link.socket = s;
        if (bind(s, ai->ai_addr, ai->ai_addrlen) != 0) {
            char *text = _netw_error_text(errno);
            NETW_REPORT(n, "Error from bind() on UDP port %s neterrno: %s", port, _netw_or_null(text));
            free(text);
            close(s);
            n->link.socket = INVALID_SOCKET;
            continue;
        }
        Malloc(n->link.ip, char, NETW_IP_SIZE);
        if (!n->link.ip) {
            k_log(ERR, "Error allocating 64 bytes for ip");
            netw_close(netw);
            return 0;
        }
        // A failed address conversion leaves ip as an empty string instead of ending the bind.
        if (!_netw_address_text(ai->ai_addr, n->link.ip)) {
            log_ntop_failure(ai);
            n->link.ip[0] = '\0';
        }
        break;
    }
    if (n->link.socket == INVALID_SOCKET) {
        NETW_REPORT(n, "Couldn't get a socket for UDP binding on port %s", port);
        netw_close(netw);
        return 0;
    }
    use_udp_slots(n);
    netw_set(n, k_udp_bound_flags);
    k_log(DEBUG, "UDP socket bound to %s:%s", n->link.ip, port);
    return 1;
}

int netw_connect_udp(NETWORK **netw, const char *host, const char *port, int ip_version)
{
    k_assert(netw, return 0);
    if (*netw) {
        k_log(ERR, "Unable to allocate (*netw), already existing. You must use empty NETWORK *structs.");
        return 0;
    }
    *netw = netw_new((size_t)-1, (size_t)-1);
    k_assert(netw && (*netw), return 0);
    NETWORK *n = *netw;
    n->is_udp = 1;
    if (!netw_init_wsa(1, NETW_WSA_MAJOR, NETW_WSA_MINOR)) {
        k_log(ERR, "Unable to load WSA dll's");
        netw_close(netw);
        return 0;
    }
    set_udp_hints(n, ip_version, true);
    if (!resolve(n, host, port)) {
        netw_close(netw);
        return 0;
    }
    Malloc(n->link.ip, char, NETW_IP_SIZE);
    if (!n->link.ip) {
        k_assert((*netw)->link.ip, netw_close(netw); return 0);
    }
    const char *host_text = _netw_or_null(host);
    const char *port_text = _netw_or_null(port);
    bool connected = false;
    // For a datagram socket, connect sends nothing. It fixes the default peer for send and recv
    // and filters incoming datagrams to that peer. The first address that connects wins.
    for (struct addrinfo *ai = n->link.rhost; ai && !connected; ai = ai->ai_next) {
        SOCKET s = make_socket(ai);
        if (s == INVALID_SOCKET)
            continue;
        n->link.socket = s;
        if (connect(s, ai->ai_addr, ai->ai_addrlen) != 0) {
            char *text = _netw_error_text(errno);
            k_log(INFO, "UDP connecting to %s:%s : %s", host_text, port_text, _netw_or_null(text));
            free(text);
            close(s);
            n->link.socket = INVALID_SOCKET;
            continue;
        }
        if (!_netw_address_text(ai->ai_addr, n->link.ip))
            log_ntop_failure(ai);
        connected = true;
    }
    if (!connected) {
        NETW_REPORT(n, "Couldn't connect UDP to %s:%s : no address succeeded", host_text, port_text);
        netw_close(netw);
        return 0;
    }
    // The port is kept as a copy of the text given, and it is used in the log line below.
    n->link.port = strdup(port_text);
    if (!n->link.port) {
        k_assert((*netw)->link.port, netw_close(netw); return 0);
    }
    use_udp_slots(n);
    netw_set(n, k_udp_connected_flags);
    k_log(DEBUG, "UDP-Connected to %s:%s", n->link.ip, n->link.port);
    return 1;
}

int64_t send_udp_data(NETWORK *netw, char *buf, uint32_t n)
{
    if (!io_args_ok(netw, buf, n, "Send of 0 is unsupported."))
        return NETW_IO_ERROR;
    // A datagram is sent whole or not at all, so a non-negative result is the full count.
    ssize_t rc = send(netw->link.socket, buf, n, 0);
    if (rc >= 0)
        return rc;
    int code = errno;
    /* A connected datagram socket hears of a closed port through an ICMP message, reported as a refusal on
     * the next call: the peer is gone as surely as after a reset. */
    if (code == ECONNRESET || code == ENOTCONN || code == ECONNREFUSED) {
        k_log(DEBUG, "UDP socket %d disconnected !", netw->link.socket);
        return NETW_IO_PEER_GONE;
    }
    report_call(netw, "UDP Socket %d send Error: %lld , %s", rc, code);
    return NETW_IO_ERROR;
}

int64_t recv_udp_data(NETWORK *netw, char *buf, uint32_t n)
{
    if (!io_args_ok(netw, buf, n, "Recv of 0 is unsupported."))
        return NETW_IO_ERROR;
    // Any datagram longer than n is refused as a whole, never returned cut short.
    int64_t rc = checked_length(recv(netw->link.socket, buf, n, MSG_TRUNC), n);
    if (rc == 0)
        k_log(DEBUG, "UDP socket %d: zero-length recv", netw->link.socket);
    if (rc >= 0)
        return rc;
    report_call(netw, "UDP socket %d recv returned %lld, error: %s", rc, errno);
    return NETW_IO_ERROR;
}

int64_t netw_udp_sendto(NETWORK *netw, char *buf, uint32_t n, const struct sockaddr *dest_addr,
                        socklen_t dest_len)
{
    if (!io_args_ok(netw, buf, n, "Sendto of 0 is unsupported."))
        return NETW_IO_ERROR;
    k_assert(dest_addr, return NETW_IO_ERROR);
    ssize_t rc = sendto(netw->link.socket, buf, n, 0, dest_addr, dest_len);
    if (rc >= 0)
        return rc;
    report_call(netw, "UDP socket %d sendto Error: %lld , %s", rc, errno);
    return NETW_IO_ERROR;
}

int64_t netw_udp_recvfrom(NETWORK *netw, char *buf, uint32_t n, struct sockaddr *src_addr, socklen_t *src_len)
{
    if (!io_args_ok(netw, buf, n, "Recvfrom of 0 is unsupported."))
        return NETW_IO_ERROR;
    // The sender is filled in only when both pointers are given. src_len must hold the buffer's
    // size on entry and receives the address's real size.
    const bool want_sender = src_addr && src_len;
    int64_t rc = checked_length(
        recvfrom(netw->link.socket, buf, n, MSG_TRUNC, want_sender ? src_addr : NULL, want_sender ? src_len : NULL),
        n);
    if (rc >= 0)
        return rc;
    report_call(netw, "UDP socket %d recvfrom returned %lld, error: %s", rc, errno);
    return NETW_IO_ERROR;
}
