/* WebSocket client: upgrade handshake, one masked frame out, one frame in, the close exchange; and the frame
 * codec on memory buffers. */
#include "k_ws.h"

#include <ctype.h>
#include <stdint.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>

#include <string>
#include <string_view>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "k_base64.h"
#include "k_http.h"
#include "k_http_private.h"
#include "k_network_private.h"
#include "platform/k_platform.h"

namespace {

/* Base64 of bytes with trailing line ends and spaces cut off. */
std::string base64_of(const unsigned char *bytes, size_t n)
{
    K_STR *in = NULL;
    if (!char_to_kstr_ex((const char *)bytes, n, &in))
        return "";
    K_STR *out = k_base64_encode(in);
    free_kstr_nolog(&in);
    if (!out)
        return "";
    std::string text(out->data, out->written);
    free_kstr_nolog(&out);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string expected_accept(const std::string &key)
{
    std::string concat = key + K_WS_GUID;
    k_log(DEBUG, "k_ws_connect: key sent: [%s] len:%zu", key.c_str(), key.size());
    k_log(DEBUG, "k_ws_connect: concat_key: [%s]", concat.c_str());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_len = 0;
    if (!EVP_Digest(concat.data(), concat.size(), digest, &digest_len, EVP_sha1(), NULL))
        return "";
    return base64_of(digest, digest_len);
}

/* The value of the head's first Sec-WebSocket-Accept header line (a header's name, not text inside another
 * header's value), without the blanks around it and cut to K_WS_ACCEPT_MAX characters. false when the head
 * has no such line. */
bool accept_header(const char *head, std::string *value)
{
    static const char NAME[] = "Sec-WebSocket-Accept:";
    const char *line = strchr(head, '\n'); /* the status line is no header */
    while (line) {
        line++;
        size_t len = strcspn(line, "\r\n");
        if (len >= sizeof(NAME) - 1 && strncasecmp(line, NAME, sizeof(NAME) - 1) == 0) {
            std::string_view v(line + sizeof(NAME) - 1, len - (sizeof(NAME) - 1));
            while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
                v.remove_prefix(1);
            while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
                v.remove_suffix(1);
            value->assign(v.substr(0, K_WS_ACCEPT_MAX));
            return true;
        }
        line = strchr(line, '\n');
    }
    return false;
}

/* Writes one frame under the send lock. 0 or -1. */
int send_frame(K_WS_CONN *conn, const char *data, size_t len, int opcode)
{
    // The cap keeps the payload plus the largest header within 32 bits, which is the most
    // _ws_write will send in one call, and it also keeps the buffer size below from wrapping.
    if (len > UINT32_MAX - K_WS_MAX_HEADER) {
        NETW_REPORT(conn->netw, "k_ws_send: payload of %zu bytes is too large", len);
        return -1;
    }
    // Sized for the payload plus the longest possible header, so k_ws_build_frame only returns 0
    // here when its key or arguments fail.
    std::string frame(len + K_WS_MAX_HEADER, '\0');
    unsigned char key[4];
    // Every frame gets a fresh random mask key, and client frames are always built masked; if no
    // random bytes can be had, nothing is sent.
    if (RAND_bytes(key, sizeof(key)) != 1) {
        NETW_REPORT(conn->netw, "k_ws_send: RAND_bytes failed for mask key");
        return -1;
    }
    // A NULL data pointer is sent as an empty payload whatever len says.
    size_t n = k_ws_build_frame(1, opcode, 1, (const unsigned char *)data, data ? len : 0, key,
                                (unsigned char *)frame.data(), frame.size());
    if (n == 0)
        return -1;
    // The lock keeps frames from concurrent senders from interleaving on the stream. It also
    // covers close_sent, which is set only when the whole close frame went out, so k_ws_recv and
    // k_ws_close do not send a second close.
    pthread_mutex_lock(&conn->send_lock);
    int64_t written = conn->netw ? _ws_write(conn, frame.data(), n) : -1;
    if (written == (int64_t)n && opcode == K_WS_OP_CLOSE)
        conn->close_sent = 1;
    pthread_mutex_unlock(&conn->send_lock);
    if (written != (int64_t)n) {
        if (conn->netw)
            NETW_REPORT(conn->netw, "k_ws_send: write failed (wrote %zd of %zu)", (ssize_t)written, n);
        return -1;
    }
    return 0;
}

} // namespace

/* ---- transport ---- */

int64_t _ws_write(K_WS_CONN *conn, const void *buf, size_t len)
{
    k_assert(conn && conn->netw, return -1);
    if (len == 0)
        return 0;
    if (len > UINT32_MAX)
        return -1;
    /* The whole buffer: a frame cut short (a TLS record limit, a signal) would corrupt the stream. */
    int64_t r = _netw_uses_tls(conn->netw) ? send_ssl_data(conn->netw, (char *)buf, (uint32_t)len)
                                     : send_data(conn->netw, (char *)buf, (uint32_t)len);
    // Any positive count is passed on unchanged; send_frame treats anything other than the full
    // frame length as failure.
    return r > 0 ? r : -1;
}

int64_t _ws_read(K_WS_CONN *conn, void *buf, size_t n)
{
    k_assert(conn && conn->netw, return -1);
    if (n == 0)
        return 0;
    if (n > UINT32_MAX)
        return -1;
    int64_t r = _netw_uses_tls(conn->netw) ? recv_ssl_data(conn->netw, (char *)buf, (uint32_t)n)
                                     : recv_data(conn->netw, (char *)buf, (uint32_t)n);
    // Reads are all-or-nothing: a short count, an error or a closed peer all come back as -1, so
    // callers either get exactly n bytes or give up.
    return r == (int64_t)n ? r : -1;
}

/* ---- client ---- */

K_WS_CONN *k_ws_connect(const char *host, const char *port, const char *path, int use_tls)
{
    return k_ws_connect_ex(host, port, path, use_tls, NULL);
}

K_WS_CONN *k_ws_connect_ex(const char *host, const char *port, const char *path, int use_tls,
                           const NETW_TLS_SETUP *tls)
{
    NETW_STREAM_OPEN how = {};
    how.tls = tls;
    // Every other stream option stays at its zero value; only the TLS setup is taken from the
    // caller.
    return k_ws_connect_with(host, port, path, use_tls, &how);
}

K_WS_CONN *k_ws_connect_with(const char *host, const char *port, const char *path, int use_tls,
                             const NETW_STREAM_OPEN *how)
{
    k_assert(host, return NULL);
    k_assert(port, return NULL);
    k_assert(path, return NULL);
    K_WS_CONN *conn = NULL;
    // Each failure path from here on goes through k_ws_conn_free, which also closes the stream
    // once it has been opened.
    Malloc(conn, K_WS_CONN, 1);
    k_assert(conn, return NULL);
    pthread_mutex_init(&conn->send_lock, NULL);
    conn->host = strdup(host);
    conn->path = strdup(path);
    if (!conn->host || !conn->path) {
        k_log(ERR, "k_ws_connect: strdup failed");
        k_ws_conn_free(&conn);
        return NULL;
    }

    /* The path and host go into the request line and a header: a line break in them would forge lines. */
    if (!netw_http_header_safe(path, strlen(path), 0) || !netw_http_header_safe(host, strlen(host), 0)) {
        k_log(ERR, "k_ws_connect: control characters in the host or path");
        k_ws_conn_free(&conn);
        return NULL;
    }

    if (!_netw_open_stream(&conn->netw, host, port, use_tls, how, "k_ws_connect")) {
        k_ws_conn_free(&conn);
        return NULL;
    }

    // Sixteen random bytes encode to a 24-character key.
    unsigned char nonce[16];
    if (RAND_bytes(nonce, sizeof(nonce)) != 1) {
        k_log(ERR, "k_ws_connect: RAND_bytes failed");
        k_ws_conn_free(&conn);
        return NULL;
    }
    std::string key = base64_of(nonce, sizeof(nonce));

    std::string host_value = _netw_host_header(host, port, use_tls);
    char request[K_WS_REQUEST_SIZE];
    int n = snprintf(request, sizeof(request),
                     "GET %s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n",
                     path, host_value.c_str(), key.c_str());
    // snprintf returns the length it would have written, so a value above the buffer's last index
    // means the request was cut short.
    if (n < 0 || n > K_WS_REQUEST_SIZE - 1) {
        k_log(ERR, "k_ws_connect: upgrade request too large");
        k_ws_conn_free(&conn);
        return NULL;
    }
    if (_ws_write(conn, request, (size_t)n) < 0) {
        k_log(ERR, "k_ws_connect: failed to send upgrade request");
        k_ws_conn_free(&conn);
        return NULL;
    }

    /* One byte at a time, so that the first frame's bytes stay on the connection. */
    char head[K_WS_HEAD_SIZE];
    // One byte of the buffer is held back beyond what may be read.
    if (_netw_stream_read_head(conn->netw, NULL, head, K_WS_HEAD_SIZE - 1, _netw_stream_timeout(how), NULL, -1,
                               "k_ws_connect", "handshake response") < 0) {
        k_ws_conn_free(&conn);
        return NULL;
    }

    // Only 101 Switching Protocols counts as an upgrade. The log caps the echoed head at 128
    // characters.
    if (netw_http_status_code(head) != 101) {
        k_log(ERR, "k_ws_connect: server did not return 101: %.128s", head);
        k_ws_conn_free(&conn);
        return NULL;
    }

    std::string expected = expected_accept(key);
    std::string accept;
    if (!accept_header(head, &accept)) {
        k_log(ERR, "k_ws_connect: no Sec-WebSocket-Accept header in response");
        k_ws_conn_free(&conn);
        return NULL;
    }
    /* The answer proves that the server read this key as a WebSocket server: anything else (a cache, a proxy
     * that answered for itself, a server speaking another protocol) must not be talked to as one. */
    if (expected.empty() || accept != expected) {
        k_log(ERR, "k_ws_connect: Sec-WebSocket-Accept does not match the key sent: got [%s] expected [%s]",
              accept.c_str(), expected.c_str());
        k_ws_conn_free(&conn);
        return NULL;
    }

    // connected is set only after every check has passed; k_ws_close and k_ws_conn_free look at it
    // to decide whether a close exchange is owed.
    conn->connected = 1;
    k_log(INFO, "k_ws_connect: WebSocket handshake completed with %s:%s%s", host, port, path);
    return conn;
}

int k_ws_send(K_WS_CONN *conn, const char *data, size_t len, int opcode)
{
    k_assert(conn, return -1);
    k_assert(conn->netw, return -1);
    // The opcode is passed through unchecked, so the caller picks text, binary, ping or close.
    return send_frame(conn, data, len, opcode);
}

int k_ws_recv(K_WS_CONN *conn, K_WS_MESSAGE *msg_out)
{
    k_assert(conn, return -1);
    k_assert(conn->netw, return -1);
    k_assert(msg_out, return -1);
    // Zeroing first means a failed call leaves msg_out->payload NULL, with nothing to free.
    memset(msg_out, 0, sizeof(*msg_out));

    unsigned char hdr[2];
    if (_ws_read(conn, hdr, 2) < 0)
        return -1;
    // The FIN and RSV bits are not read, so every frame, a continuation frame included, is handed
    // back by itself with its own opcode.
    int opcode = hdr[0] & 0x0F;
    int masked = (hdr[1] & 0x80) ? 1 : 0;
    uint64_t length = hdr[1] & 0x7F;
    // A 7-bit length of 126 or 127 means a 16- or 64-bit big-endian length follows. For example,
    // hdr[1] = 0x7E followed by bytes 0x01 0x00 gives 256.
    if (length == 126) {
        unsigned char ext[2];
        if (_ws_read(conn, ext, 2) < 0)
            return -1;
        length = ((uint64_t)ext[0] << 8) | ext[1];
    } else if (length == 127) {
        unsigned char ext[8];
        if (_ws_read(conn, ext, 8) < 0)
            return -1;
        length = 0;
        for (unsigned char b : ext)
            length = (length << 8) | b;
    }
    // The declared length is checked before anything is allocated, so a frame that only claims to
    // be huge costs no memory.
    if (length > K_WS_MAX_PAYLOAD) {
        NETW_REPORT(conn->netw, "k_ws_recv: payload length %llu exceeds K_WS_MAX_PAYLOAD (%zu)",
                    (unsigned long long)length, (size_t)K_WS_MAX_PAYLOAD);
        return -1;
    }
    unsigned char key[4] = {0, 0, 0, 0};
    if (masked && _ws_read(conn, key, 4) < 0)
        return -1;

    // One extra byte holds a terminating NUL, so text payloads can be used as C strings. The
    // caller owns msg_out->payload and frees it with free_kstr_nolog, as k_ws_close does.
    K_STR *payload = new_kstr((size_t)length + 1);
    k_assert(payload, return -1);
    if (length > 0) {
        if (_ws_read(conn, payload->data, (size_t)length) < 0) {
            free_kstr_nolog(&payload);
            return -1;
        }
        // The mask is removed in place: k_ws_apply_mask lets its input and output be the same
        // buffer.
        if (masked)
            k_ws_apply_mask((unsigned char *)payload->data, (const unsigned char *)payload->data, (size_t)length,
                            key);
    }
    payload->written = (size_t)length;
    payload->data[length] = '\0';

    /* Servers with heartbeats drop a client that leaves pings unanswered, and a close is answered with a
     * close before either side may end the connection. */
    if (opcode == K_WS_OP_PING) {
        // The pong carries the ping's payload back. A failed pong is not reported to the caller,
        // and the ping itself is still returned.
        send_frame(conn, payload->data, payload->written, K_WS_OP_PONG);
    } else if (opcode == K_WS_OP_CLOSE) {
        conn->close_received = 1;
        if (!conn->close_sent) {
            /* Echo the status code only: the reason text is the peer's own. */
            size_t echo = payload->written >= 2 ? 2 : 0;
            send_frame(conn, payload->data, echo, K_WS_OP_CLOSE);
        }
    }

    msg_out->opcode = opcode;
    msg_out->payload = payload;
    msg_out->masked = masked;
    return 0;
}

void k_ws_close(K_WS_CONN *conn)
{
    k_assert(conn, return);
    // After the close is sent, the loop waits for the peer's close. Each k_ws_recv in between
    // still answers pings, and every other message is dropped.
    if (conn->connected && conn->netw) {
        if (!conn->close_sent)
            k_ws_send(conn, NULL, 0, K_WS_OP_CLOSE);
        if (!conn->close_received) {
            /* A peer that never answers must not hold the closing thread: every read is bounded, and so is
             * the whole wait. */
            netw_setsockopt(conn->netw, SO_RCVTIMEO, K_WS_CLOSE_WAIT_MS);
            const int64_t deadline = kp_monotonic_ns() + (int64_t)K_WS_CLOSE_WAIT_MS * 1000000;
            while (!conn->close_received && kp_monotonic_ns() < deadline) {
                K_WS_MESSAGE msg;
                // A timeout on the bounded read ends the wait the same way as any other read
                // failure.
                if (k_ws_recv(conn, &msg) < 0)
                    break;
                free_kstr_nolog(&msg.payload);
            }
        }
        conn->connected = 0;
    }
    // The stream is closed even when the handshake never completed. The K_WS_CONN itself stays
    // allocated until k_ws_conn_free.
    if (conn->netw)
        netw_close(&conn->netw);
}

void k_ws_conn_free(K_WS_CONN **conn)
{
    k_assert(conn, return);
    k_assert(*conn, return);
    K_WS_CONN *c = *conn;
    // A connection that finished its handshake still gets the close exchange before its memory is
    // released.
    if (c->connected)
        k_ws_close(c);
    if (c->netw)
        netw_close(&c->netw);
    free(c->host);
    free(c->path);
    pthread_mutex_destroy(&c->send_lock);
    free(c);
    *conn = NULL;
}

/* ---- frame codec ---- */

int k_ws_parse_frame(const unsigned char *buf, size_t len, K_WS_FRAME *frame, size_t *consumed)
{
    // The result is -1 for bad arguments or a length over K_WS_PARSE_MAX_PAYLOAD, 0 when buf does
    // not yet hold the whole frame, and 1 when the frame is complete.
    if (!buf || !frame || !consumed)
        return -1;
    if (len < 2)
        return 0;
    frame->fin = (buf[0] >> 7) & 1;
    frame->rsv = (buf[0] >> 4) & 7;
    frame->opcode = buf[0] & 0x0F;
    frame->masked = (buf[1] >> 7) & 1;
    // For example, 0x81 0x85 followed by a 4-byte key and 5 payload bytes gives fin 1, opcode 1,
    // masked, length 5 and h = 6, so consumed is 11.
    uint64_t length = buf[1] & 0x7F;
    size_t h = 2;
    if (length == 126) {
        if (len < 4)
            return 0;
        length = ((uint64_t)buf[2] << 8) | buf[3];
        h = 4;
    } else if (length == 127) {
        if (len < 10)
            return 0;
        length = 0;
        for (int i = 2; i < 10; i++)
            length = (length << 8) | buf[i];
        h = 10;
    }
    if (length > K_WS_PARSE_MAX_PAYLOAD)
        return -1;
    if (frame->masked) {
        if (len < h + 4)
            return 0;
        memcpy(frame->mask, buf + h, 4);
        h += 4;
    } else {
        memset(frame->mask, 0, 4);
    }
    // On a 0 result the header fields may already be filled in, but payload and consumed are not
    // touched.
    if (len < h + length)
        return 0;
    frame->payload_len = length;
    // The payload points into buf and is still masked; callers unmask it with k_ws_apply_mask and
    // frame->mask, and buf must outlive the frame.
    frame->payload = buf + h;
    *consumed = h + (size_t)length;
    return 1;
}

void k_ws_apply_mask(unsigned char *out, const unsigned char *in, size_t len, const unsigned char key[4])
{
    if (!out || !in || !key)
        return;
    // The key repeats every four bytes, and the same call both masks and unmasks. out may be the
    // same buffer as in.
    for (size_t i = 0; i < len; i++)
        out[i] = in[i] ^ key[i & 3];
}

// The result is the number of bytes written, or 0 when out is too small or a masked frame has no
// key. For example, a masked 300-byte payload is 300 = 0x012C, written as bytes 0x01 0x2C after
// the 126 marker, giving h = 8 and a return of 308.
size_t k_ws_build_frame(int fin, int opcode, int masked, const unsigned char *payload, size_t payload_len,
                        const unsigned char key[4], unsigned char *out, size_t out_size)
{
    // Requiring more than one byte guarantees room for the two fixed header bytes written next.
    if (!out || out_size <= 1)
        return 0;
    unsigned char mask_bit = masked ? 0x80 : 0;
    out[0] = (unsigned char)((fin ? 0x80 : 0) | (opcode & 0x0F));
    size_t h;
    if (payload_len <= 125) {
        out[1] = (unsigned char)(mask_bit | payload_len);
        h = 2;
    } else if (payload_len <= 65535) {
        if (out_size < 4)
            return 0;
        out[1] = (unsigned char)(mask_bit | 126);
        out[2] = (unsigned char)(payload_len >> 8);
        out[3] = (unsigned char)payload_len;
        h = 4;
    } else {
        if (out_size < 10)
            return 0;
        out[1] = (unsigned char)(mask_bit | 127);
        for (int i = 0; i < 8; i++)
            out[2 + i] = (unsigned char)((uint64_t)payload_len >> (56 - 8 * i));
        h = 10;
    }
    if (masked) {
        if (!key || out_size < h + 4)
            return 0;
        memcpy(out + h, key, 4);
        h += 4;
    }
    // out_size is compared with h before the subtraction so that the unsigned difference cannot
    // wrap.
    if (out_size < h || out_size - h < payload_len)
        return 0;
    if (masked) {
        for (size_t i = 0; i < payload_len; i++)
            out[h + i] = (unsigned char)((payload ? payload[i] : 0) ^ key[i & 3]);
    } else if (payload && payload_len > 0) {
        memcpy(out + h, payload, payload_len);
    }
    return h + payload_len;
}
