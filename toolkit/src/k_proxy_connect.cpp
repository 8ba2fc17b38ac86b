/* The HTTP CONNECT tunnel in clear, and the CONNECT exchange that the TLS tunnel runs inside its session. */
#include "k_proxy_private.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <string_view>
#include <vector>

#include "k_base64.h"
#include "k_log.h"
#include "k_str.h"
#include "k_url.h"

using namespace k_proxy;

namespace {

/* Base64 of a text for a Basic credential; "" when memory runs out. */
std::string base64(const std::string &in)
{
    // An empty result also comes back when the encoder returns nothing, so the caller cannot tell
    // the two causes apart.
    K_STR *plain = nullptr;
    if (!char_to_kstr_ex(in.data(), in.size(), &plain))
        return "";
    K_STR *encoded = k_base64_encode(plain);
    std::string out = encoded ? std::string(encoded->data, encoded->written) : "";
    // Both strings are released on every path that gets this far, whether or not the encoding
    // succeeded.
    free_kstr_nolog(&plain);
    free_kstr_nolog(&encoded);
    return out;
}

/* Reads the reply head up to and including its blank line and not one byte further, so that the tunnel
 * starts exactly at the target's first byte. 1 with the head in *head, 0 with nothing received, -1. */
int read_reply_head(Channel &ch, std::string *head)
{
    head->clear();
    char c;
    for (;;) {
        // One byte per read means nothing past the blank line is ever taken from the socket, so no
        // byte meant for the tunnel's caller is swallowed here.
        long r = ch.read_some(&c, 1);
        if (r <= 0) {
            if (r == 0)
                ch.why = "connection closed by the proxy";
            // No bytes at all gives 0; a partial head gives -1. Only a close sets why here, and on
            // a failed read read_some has already set it.
            return head->empty() ? 0 : -1;
        }
        *head += c;
        size_t n = head->size();
        // Both a CRLF blank line and a bare LF blank line end the head; "HTTP/1.1 200 OK\r\n\n"
        // also ends, through the "\n\n" test.
        if ((n >= 4 && head->compare(n - 4, 4, "\r\n\r\n") == 0) || (n >= 2 && head->compare(n - 2, 2, "\n\n") == 0))
            return 1;
        // The limit is tested after the terminator, so a head of exactly K_PROXY_CONNECT_REPLY_MAX
        // bytes that ends in its blank line is still accepted.
        if (n >= K_PROXY_CONNECT_REPLY_MAX) {
            ch.why = "reply head too long";
            return -1;
        }
    }
}

/* A 2xx status line ("HTTP/1.x 2xx", a reason optional) opens the tunnel; nothing else does. */
bool status_is_success(const std::string &head)
{
    // Without a line end the whole head is taken as the status line.
    std::string line = head.substr(0, head.find_first_of("\r\n"));
    if (line.compare(0, 5, "HTTP/") != 0)
        return false;
    size_t sp = line.find(' ');
    // Three bytes must follow the first space: "HTTP/1.1 200" has its space at 8 and size 12,
    // which just passes.
    if (sp == std::string::npos || line.size() < sp + 4)
        return false;
    std::string_view code = std::string_view(line).substr(sp + 1, 3);
    for (char c : code)
        if (!isdigit((unsigned char)c))
            return false;
    // Anything after the code must start with a space, so "HTTP/1.1 2000" is rejected.
    if (line.size() > sp + 4 && line[sp + 4] != ' ')
        return false;
    return code[0] == '2';
}

// Only the status line, made printable, goes into the logs.
std::string first_line(const std::string &head) { return printable(head.substr(0, head.find_first_of("\r\n"))); }

} // namespace

namespace k_proxy {

std::string connect_request(const K_PROXY_CFG *cfg, const char *host, int port, const char *fn)
{
    std::vector<char> host_buf(strlen(host) + 3);
    k_url_host_text(host, host_buf.data(), host_buf.size());
    // For host "example.org" and port 443 the target is "example.org:443", used both on the
    // request line and in the Host header.
    std::string target = std::string(host_buf.data()) + ":" + std::to_string(port);
    std::string req = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    // Credentials are sent only for a non-empty user; a null password becomes empty, so user "u"
    // alone sends "u:" encoded.
    if (cfg->user && *cfg->user) {
        std::string encoded = base64(std::string(cfg->user) + ":" + (cfg->password ? cfg->password : ""));
        if (encoded.empty()) {
            k_log(ERR, "%s: out of memory", fn);
            return "";
        }
        req += "Proxy-Authorization: Basic " + encoded + "\r\n";
    }
    req += "\r\n";
    // The size is checked after the credentials are added, so an oversized request is refused
    // whole.
    if (req.size() > K_PROXY_CONNECT_REQUEST_MAX) {
        k_log(ERR, "%s: CONNECT request for %s:%d does not fit %d bytes", fn, host, port, K_PROXY_CONNECT_REQUEST_MAX);
        return "";
    }
    return req;
}

bool connect_exchange(Channel &ch, const std::string &req, const char *fn)
{
    if (!ch.write_all(req.data(), req.size())) {
        k_log(ERR, "%s: send CONNECT failed", fn);
        return false;
    }
    std::string head;
    int r = read_reply_head(ch, &head);
    // In both failure cases the channel's reason is logged after the summary line.
    if (r <= 0) {
        if (r == 0)
            k_log(ERR, "%s: no response from proxy", fn);
        else
            k_log(ERR, "%s: incomplete response from proxy: %s", fn, first_line(head).c_str());
        k_log(ERR, "%s: %s", fn, ch.why);
        return false;
    }
    // Any reply that is not 2xx, including a 407 authentication challenge, ends the attempt here.
    if (!status_is_success(head)) {
        std::string line = first_line(head);
        k_log(ERR, "%s: proxy rejected CONNECT: %.*s", fn, (int)line.size(), line.c_str());
        return false;
    }
    return true;
}

} // namespace k_proxy

int k_proxy_connect_tunnel(const K_PROXY_CFG *cfg, const char *host, int port)
{
    // Null options are passed on to start_tunnel, which fills o.
    return k_proxy_connect_tunnel_ex(cfg, host, port, nullptr);
}

int k_proxy_connect_tunnel_ex(const K_PROXY_CFG *cfg, const char *host, int port, const K_PROXY_OPTS *opts)
{
    if (!cfg || !host)
        return -1;
    const char *fn = "k_proxy_connect_tunnel";
    K_PROXY_OPTS o;
    std::string req;
    // On failure start_tunnel has left nothing open, so there is nothing to close.
    int fd = start_tunnel(cfg, host, port, opts, fn, &o, &req);
    if (fd < 0)
        return -1;
    Channel ch;
    ch.fd = fd;
    // The I/O budget starts only once the connection to the proxy is up.
    ch.deadline = Deadline(o.io_timeout_ms);
    if (!connect_exchange(ch, req, fn)) {
        // close_watched releases the watch before closing, so the watch never holds a number that
        // may be reused.
        close_watched(o.watch, fd);
        return -1;
    }
    // On success the watch lets the socket go, and the caller receives it in blocking mode.
    tell_watch(o.watch, INVALID_SOCKET);
    set_nonblocking(fd, false);
    k_log(DEBUG, "k_proxy_connect_tunnel: tunnel established to %s:%d via %s:%d", host, port, cfg->host, cfg->port);
    return fd;
}
