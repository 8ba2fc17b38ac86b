/* The SOCKS5 tunnel: method choice, user and password when the proxy asks for them, and the CONNECT by name. */
#include "k_proxy_private.h"

#include <string.h>

#include <string>

#include "k_log.h"

using namespace k_proxy;

int k_proxy_connect_socks5(const K_PROXY_CFG *cfg, const char *host, int port)
{
    // Null options leave the defaults to start_tunnel.
    return k_proxy_connect_socks5_ex(cfg, host, port, nullptr);
}

int k_proxy_connect_socks5_ex(const K_PROXY_CFG *cfg, const char *host, int port, const K_PROXY_OPTS *opts)
{
    if (!cfg || !host)
        return -1;
    K_PROXY_OPTS o;
    // A null req means no HTTP CONNECT request is built for this tunnel.
    int fd = start_tunnel(cfg, host, port, opts, "k_proxy_connect_socks5", &o, nullptr);
    if (fd < 0)
        return -1;
    Channel ch;
    ch.fd = fd;
    ch.deadline = Deadline(o.io_timeout_ms);

    // Every error path returns through this helper: it logs the detail when given, closes the
    // socket through the watch and yields -1.
    auto fail = [&](const char *detail) {
        if (detail)
            k_log(ERR, "k_proxy_connect_socks5: %s", detail);
        k_log(ERR, "k_proxy_connect_socks5: handshake failed");
        close_watched(o.watch, fd);
        return -1;
    };
    bool creds = cfg->user && *cfg->user;
    // SOCKS5 greetings: version 5, the method count, then the methods (0 is no authentication, 2
    // is user/password). Method 2 is offered only when a user is set.
    const unsigned char greet_plain[] = {5, 1, 0};
    const unsigned char greet_auth[] = {5, 2, 0, 2};
    bool sent = creds ? ch.write_all(greet_auth, sizeof greet_auth) : ch.write_all(greet_plain, sizeof greet_plain);
    if (!sent)
        return fail(ch.why);
    // 22 bytes is the longest fixed reply: a 4-byte header, a 16-byte IPv6 address and a 2-byte
    // port.
    unsigned char reply[22];
    if (!ch.read_exact(reply, 2))
        return fail(ch.why);
    if (reply[0] != 5)
        return fail("not a SOCKS5 proxy");
    // A proxy that picks method 2 when no credentials were offered, or any method other than 0,
    // falls to "no acceptable method".
    if (reply[1] == 2 && creds) {
        size_t ulen = strlen(cfg->user);
        size_t plen = cfg->password ? strlen(cfg->password) : 0;
        // Each length travels in one byte, so longer fields cannot be encoded.
        if (ulen > K_PROXY_SOCKS5_FIELD_MAX || plen > K_PROXY_SOCKS5_FIELD_MAX)
            return fail("user or password longer than 255 bytes");
        std::string req;
        // The user/password subnegotiation starts with its version byte, 1.
        req += (char)1;
        req += (char)ulen;
        req.append(cfg->user, ulen);
        req += (char)plen;
        if (plen)
            req.append(cfg->password, plen);
        if (!ch.write_all(req.data(), req.size()))
            return fail(ch.why);
        if (!ch.read_exact(reply, 2))
            return fail(ch.why);
        // Only the status byte of the authentication reply is checked.
        if (reply[1] != 0)
            return fail("auth rejected");
    } else if (reply[1] != 0) {
        return fail("no acceptable method");
    }

    // The target is always sent as a domain name (address type 3), even when it is an address
    // literal.
    size_t hlen = strlen(host);
    if (hlen > K_PROXY_SOCKS5_FIELD_MAX)
        return fail("target host longer than 255 bytes");
    // Version 5, command 1 (connect), a reserved zero, address type 3.
    std::string req = {5, 1, 0, 3};
    req += (char)hlen;
    req.append(host, hlen);
    // The port goes big-endian: 443 is sent as 0x01, 0xBB.
    req += (char)((port >> 8) & 0xFF);
    req += (char)(port & 0xFF);
    if (!ch.write_all(req.data(), req.size()))
        return fail(ch.why);
    if (!ch.read_exact(reply, 2))
        return fail(ch.why);
    if (reply[0] != 5 || reply[1] != 0) {
        // A non-zero second byte is the proxy's reply code, logged in hex.
        k_log(ERR, "k_proxy_connect_socks5: connect failed, reply=%02x", reply[1]);
        return fail(nullptr);
    }
    /* The bound address that follows is read whole, so that the tunnel begins with the target's byte. */
    if (!ch.read_exact(reply + 2, 3))
        return fail(ch.why);
    // Full reply length is 4 header bytes, the address and 2 port bytes: IPv4 4+4+2=10, IPv6
    // 4+16+2=22, and a name is 4+1+len+2=7+len. Five bytes are already in hand.
    size_t total;
    switch (reply[3]) {
    case 1: total = 10; break;
    case 4: total = 22; break;
    case 3: total = 7 + (size_t)reply[4]; break;
    default: return fail("unknown address type in the reply");
    }
    // The largest remainder is a 255-byte name: 7+255-5=257 bytes, which is
    // K_PROXY_SOCKS5_FIELD_MAX+2.
    unsigned char rest[K_PROXY_SOCKS5_FIELD_MAX + 2];
    if (!ch.read_exact(rest, total - 5))
        return fail(ch.why);
    // The watch lets the socket go before it is handed back to the caller in blocking mode.
    tell_watch(o.watch, INVALID_SOCKET);
    set_nonblocking(fd, false);
    k_log(DEBUG, "k_proxy_connect_socks5: tunnel established to %s:%d via %s:%d", host, port, cfg->host, cfg->port);
    return fd;
}
