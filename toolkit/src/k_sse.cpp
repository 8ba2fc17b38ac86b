/* Server-Sent Events client: request, response head, optional de-chunking and the event-stream parser. */
#include "k_sse.h"

#include <ctype.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <new>
#include <string>
#include <string_view>

#include "k_http.h"
#include "k_http_private.h"
#include "k_network_private.h"

namespace {

/* True when a header of the head says the body is sent in chunks. */
bool head_is_chunked(const char *head)
{
    std::string_view rest(head);
    while (!rest.empty()) {
        size_t eol = rest.find('\n');
        std::string_view line = rest.substr(0, eol);
        rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
        static const char NAME[] = "transfer-encoding:";
        if (line.size() < sizeof(NAME) - 1 || strncasecmp(line.data(), NAME, sizeof(NAME) - 1) != 0)
            continue;
        std::string value(line.substr(sizeof(NAME) - 1));
        for (char &c : value)
            c = (char)tolower((unsigned char)c);
        if (value.find("chunked") != std::string::npos)
            return true;
    }
    return false;
}

/* The body's bytes as they are at hand in the connection's read-ahead buffer: straight from the connection, or
 * out of the chunks of a chunked body (sizes in hexadecimal, extensions after ';' ignored, the last chunk ending
 * the stream). */
class BodyReader {
public:
    BodyReader(K_SSE_CONN *conn, bool chunked) : conn_(conn), chunked_(chunked) {}

    /* Points *data at the next bytes of the body, waiting for one when none is at hand: their count (at least
     * 1; nothing is consumed), or -1 at the end of the stream, a stop or a failure. */
    int64_t span(const char **data)
    {
        while (chunked_ && left_ == 0) {
            if (ended_)
                return -1;
            /* The line end after a chunk's data is read only when more of the body is wanted, so that the
             * chunk's last line is handled before it comes. */
            if (after_data_ && !skip_line_end())
                return -1;
            after_data_ = false;
            if (!read_size_line())
                return -1;
        }
        NETW_READ_AHEAD *ahead = conn_->ahead;
        if (_netw_read_ahead_fill(conn_->netw, ahead, &conn_->stop, K_SSE_WAIT_MS, 0) <= 0)
            return -1;
        uint64_t n = ahead->len - ahead->pos;
        if (chunked_ && n > left_)
            n = left_;
        *data = ahead->data + ahead->pos;
        return (int64_t)n;
    }

    /* Takes n bytes of the last span. */
    void consume(size_t n)
    {
        conn_->ahead->pos += n;
        if (chunked_) {
            left_ -= n;
            after_data_ = left_ == 0;
        }
    }

private:
    int raw(char *c) { return _sse_read_byte(conn_, c); }

    bool skip_line_end()
    {
        char c;
        if (raw(&c) < 0)
            return false;
        if (c == '\r' && raw(&c) < 0)
            return false;
        if (c != '\n') {
            k_log(ERR, "k_sse_connect: malformed chunk: no line end after its data");
            return false;
        }
        return true;
    }

    bool read_size_line()
    {
        std::string line;
        char c;
        for (;;) {
            if (raw(&c) < 0)
                return false;
            if (c == '\n')
                break;
            if (line.size() >= K_SSE_CHUNK_LINE_MAX) {
                k_log(ERR, "k_sse_connect: malformed chunk: size line too long");
                return false;
            }
            line += c;
        }
        size_t i = 0;
        uint64_t size = 0;
        while (i < line.size() && isxdigit((unsigned char)line[i])) {
            size = size * 16 + (uint64_t)(isdigit((unsigned char)line[i]) ? line[i] - '0'
                                                                         : tolower((unsigned char)line[i]) - 'a' + 10);
            if (size > ((uint64_t)1 << 40)) {
                k_log(ERR, "k_sse_connect: malformed chunk: size too large");
                return false;
            }
            i++;
        }
        if (i == 0) {
            k_log(ERR, "k_sse_connect: malformed chunk size line");
            return false;
        }
        if (size == 0) {
            ended_ = true;
            return false;
        }
        left_ = size;
        return true;
    }

    K_SSE_CONN *conn_;
    bool chunked_;
    bool ended_ = false;
    bool after_data_ = false;
    uint64_t left_ = 0;
};

K_STR *kstr_of(std::string_view text)
{
    K_STR *s = NULL;
    char_to_kstr_ex(text.data(), text.size(), &s);
    return s;
}

/* Applies one complete line (without its line end) to the event being built; dispatches on an empty line. */
void apply_line(K_SSE_CONN *conn, K_SSE_EVENT *ev, std::string_view line)
{
    if (line.empty()) {
        /* Without data nothing is dispatched and the other fields carry over to the next event. */
        if (ev->data) {
            conn->on_event(ev, conn, conn->user_data);
            k_sse_event_clean(ev);
        }
        return;
    }
    if (line[0] == ':') {
        std::string comment(line.substr(1));
        k_log(DEBUG, "k_sse_connect: comment: %s", comment.c_str());
        return;
    }
    size_t colon = line.find(':');
    std::string_view name = line.substr(0, colon);
    std::string_view value;
    if (colon != std::string_view::npos) {
        value = line.substr(colon + 1);
        if (!value.empty() && value[0] == ' ')
            value.remove_prefix(1);
    }
    if (name == "data") {
        if (ev->data)
            kstrprintf_cat_ex(&ev->data, "\n%.*s", (int)value.size(), value.data());
        else
            ev->data = kstr_of(value);
    } else if (name == "event") {
        free_kstr_nolog(&ev->event);
        ev->event = kstr_of(value);
    } else if (name == "id") {
        free_kstr_nolog(&ev->id);
        ev->id = kstr_of(value);
    } else if (name == "retry") {
        ev->retry = atoi(std::string(value).c_str());
    }
}

void run_loop(K_SSE_CONN *conn, bool chunked)
{
    BodyReader body(conn, chunked);
    K_SSE_EVENT ev;
    memset(&ev, 0, sizeof(ev));
    std::string line;
    line.reserve(256);
    while (!conn->stop.load()) {
        const char *data = NULL;
        const int64_t n = body.span(&data);
        if (n < 0) {
            k_log(DEBUG, "k_sse_connect: connection closed or read error");
            break;
        }
        const char *lf = (const char *)memchr(data, '\n', (size_t)n);
        const size_t text = lf ? (size_t)(lf - data) : (size_t)n;
        if (line.size() < K_SSE_LINE_MAX)
            line.append(data, std::min(text, (size_t)K_SSE_LINE_MAX - line.size()));
        body.consume(lf ? text + 1 : text);
        if (!lf)
            continue;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        apply_line(conn, &ev, line);
        line.clear();
    }
    /* An event that no empty line closed is dropped. */
    k_sse_event_clean(&ev);
}

} // namespace

int _sse_read_byte(K_SSE_CONN *conn, char *c)
{
    k_assert(conn, return -1);
    return _netw_stream_read_byte(conn->netw, conn->ahead, c, &conn->stop, K_SSE_WAIT_MS, 0) > 0 ? 1 : -1;
}

int64_t _sse_write(NETWORK *netw, const char *buf, int len)
{
    k_assert(netw, return -1);
    if (len <= 0)
        return -1;
    int64_t r = _netw_uses_tls(netw) ? send_ssl_data(netw, (char *)buf, (uint32_t)len)
                               : send_data(netw, (char *)buf, (uint32_t)len);
    return r > 0 ? r : -1;
}

K_SSE_CONN *k_sse_connect(const char *host, const char *port, const char *path, int use_tls,
                          const char *user_agent, K_SSE_ON_EVENT on_event, void *user_data)
{
    return k_sse_connect_ex(host, port, path, use_tls, user_agent, on_event, user_data, NULL);
}

K_SSE_CONN *k_sse_connect_ex(const char *host, const char *port, const char *path, int use_tls,
                             const char *user_agent, K_SSE_ON_EVENT on_event, void *user_data,
                             const NETW_TLS_SETUP *tls)
{
    NETW_STREAM_OPEN how = {};
    how.tls = tls;
    return k_sse_connect_with(host, port, path, use_tls, user_agent, on_event, user_data, &how);
}

K_SSE_CONN *k_sse_connect_with(const char *host, const char *port, const char *path, int use_tls,
                               const char *user_agent, K_SSE_ON_EVENT on_event, void *user_data,
                               const NETW_STREAM_OPEN *how)
{
    k_assert(host, return NULL);
    k_assert(port, return NULL);
    k_assert(path, return NULL);
    k_assert(on_event, return NULL);
    K_SSE_CONN *conn = NULL;
    Malloc(conn, K_SSE_CONN, 1);
    k_assert(conn, return NULL);
    new (&conn->stop) std::atomic<int>(0);
    Malloc(conn->ahead, NETW_READ_AHEAD, 1);
    if (!conn->ahead) {
        k_sse_conn_free(&conn);
        return NULL;
    }
    conn->on_event = on_event;
    conn->user_data = user_data;

    const bool has_agent = user_agent && user_agent[0];
    /* Each text goes into the request line or a header: a line break in it would forge request lines. */
    if (!netw_http_header_safe(host, strlen(host), 0) || !netw_http_header_safe(path, strlen(path), 0) ||
        (has_agent && !netw_http_header_safe(user_agent, strlen(user_agent), 1))) {
        k_log(ERR, "k_sse_connect: control characters in the host, path or user agent");
        k_sse_conn_free(&conn);
        return NULL;
    }

    if (!_netw_open_stream(&conn->netw, host, port, use_tls, how, "k_sse_connect")) {
        k_sse_conn_free(&conn);
        return NULL;
    }

    std::string host_value = _netw_host_header(host, port, use_tls);
    char request[K_SSE_REQUEST_SIZE];
    int n;
    if (has_agent)
        n = snprintf(request, sizeof(request),
                     "GET %s HTTP/1.1\r\nHost: %s\r\nAccept: text/event-stream\r\nCache-Control: no-cache\r\n"
                     "Connection: keep-alive\r\nUser-Agent: %s\r\n\r\n",
                     path, host_value.c_str(), user_agent);
    else
        n = snprintf(request, sizeof(request),
                     "GET %s HTTP/1.1\r\nHost: %s\r\nAccept: text/event-stream\r\nCache-Control: no-cache\r\n"
                     "Connection: keep-alive\r\n\r\n",
                     path, host_value.c_str());
    if (n < 0 || n >= K_SSE_REQUEST_SIZE) {
        k_log(ERR, "k_sse_connect: request too large");
        k_sse_conn_free(&conn);
        return NULL;
    }
    if (_sse_write(conn->netw, request, n) < 0) {
        k_log(ERR, "k_sse_connect: failed to send HTTP request");
        k_sse_conn_free(&conn);
        return NULL;
    }

    char head[K_SSE_HEAD_MAX + 1];
    /* Read through the buffer: what came after the head is the start of the stream. */
    if (_netw_stream_read_head(conn->netw, conn->ahead, head, K_SSE_HEAD_MAX, _netw_stream_timeout(how),
                               &conn->stop, K_SSE_WAIT_MS, "k_sse_connect", "HTTP response") < 0) {
        k_sse_conn_free(&conn);
        return NULL;
    }
    if (netw_http_status_code(head) != 200) {
        k_log(ERR, "k_sse_connect: server did not return 200: %.128s", head);
        k_sse_conn_free(&conn);
        return NULL;
    }

    k_log(INFO, "k_sse_connect: SSE connected to %s:%s%s", host, port, path);
    run_loop(conn, head_is_chunked(head));
    return conn;
}

void k_sse_stop(K_SSE_CONN *conn)
{
    k_assert(conn, return);
    conn->stop.store(1);
}

void k_sse_conn_free(K_SSE_CONN **conn)
{
    k_assert(conn, return);
    k_assert(*conn, return);
    if ((*conn)->netw)
        netw_close(&(*conn)->netw);
    free((*conn)->ahead);
    free(*conn);
    *conn = NULL;
}

void k_sse_event_clean(K_SSE_EVENT *event)
{
    if (!event)
        return;
    free_kstr_nolog(&event->event);
    free_kstr_nolog(&event->data);
    free_kstr_nolog(&event->id);
    event->retry = 0;
}
