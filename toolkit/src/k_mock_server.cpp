/* The mock HTTP server core: listen, accept one connection, read one request, let the caller answer it,
 * send the answer with "Connection: close" and close. */
#include "k_mock_server.h"

#include <ctype.h>
#include <stdint.h>
#include <string.h>
#include <poll.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <new>
#include <string>
#include <string_view>

#include "k_http.h"
#include "k_network_private.h"
#include "platform/k_platform.h"

namespace {

/* Milliseconds left before a deadline taken from the monotonic clock, never above K_MOCK_POLL_MS so that
 * the stop flag is looked at often enough. */
int slice_ms(int64_t deadline_ns)
{
    int64_t left = (deadline_ns - kp_monotonic_ns()) / 1000000;
    if (left <= 0)
        return 0;
    return left < K_MOCK_POLL_MS ? (int)left : K_MOCK_POLL_MS;
}

enum class ReadResult { more, closed, timed_out, stopped, failed };

/* Waits for bytes, watching the stop flag, and appends what one receive gives. The wait ends after
 * K_MOCK_RECV_TIMEOUT_MS of silence or at the request's deadline, whichever comes first: a slow client that
 * keeps sending is served, an idle one does not hold the server. */
ReadResult read_some(K_MOCK_SERVER *server, SOCKET s, int64_t request_deadline_ns, std::string *into, size_t max)
{
    int64_t deadline_ns = kp_monotonic_ns() + (int64_t)K_MOCK_RECV_TIMEOUT_MS * 1000000;
    if (deadline_ns > request_deadline_ns)
        deadline_ns = request_deadline_ns;
    for (;;) {
        if (server->stop.load())
            return ReadResult::stopped;
        int wait = slice_ms(deadline_ns);
        if (wait <= 0)
            return ReadResult::timed_out;
        int rc = _netw_poll(s, POLLIN, wait, NULL);
        if (rc < 0)
            return ReadResult::failed;
        if (rc == 0)
            continue;
        char buf[16384];
        size_t want = max < sizeof(buf) ? max : sizeof(buf);
        ssize_t got = recv(s, buf, want, MSG_DONTWAIT);
        if (got > 0) {
            into->append(buf, (size_t)got);
            return ReadResult::more;
        }
        if (got == 0)
            return ReadResult::closed;
        if (errno == EINTR || _netw_errno_would_block(errno))
            continue;
        return ReadResult::failed;
    }
}

/* Offset just past the blank line that ends the head ("\r\n\r\n", or "\n\n" from a client that ends lines
 * with LF alone), or npos while it has not come. */
size_t head_end(const std::string &data)
{
    size_t crlf = data.find("\r\n\r\n");
    size_t lf = data.find("\n\n");
    if (crlf == std::string::npos && lf == std::string::npos)
        return std::string::npos;
    if (lf == std::string::npos || (crlf != std::string::npos && crlf < lf))
        return crlf + 4;
    return lf + 2;
}

/* The Content-Length of a head, 0 when absent or not a number. */
size_t content_length(std::string_view head)
{
    size_t pos = 0;
    while (pos < head.size()) {
        size_t eol = head.find('\n', pos);
        std::string_view line = head.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
        pos = eol == std::string_view::npos ? head.size() : eol + 1;
        static const char NAME[] = "content-length:";
        if (line.size() < sizeof(NAME) - 1 || strncasecmp(line.data(), NAME, sizeof(NAME) - 1) != 0)
            continue;
        size_t i = sizeof(NAME) - 1;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            i++;
        uint64_t value = 0;
        bool any = false;
        for (; i < line.size() && isdigit((unsigned char)line[i]); i++) {
            any = true;
            value = value * 10 + (uint64_t)(line[i] - '0');
            if (value > (uint64_t)1 << 40)
                break;
        }
        return any ? (size_t)value : 0;
    }
    return 0;
}

/* Reads one request: the head up to its blank line (at most K_MOCK_HEAD_MAX bytes), then as many body bytes
 * as its Content-Length says, up to K_MOCK_BODY_MAX. *body_at is the offset of the body in *data. false when
 * nothing usable came (closed, stopped, timed out before a byte). *cut_short: the client may still be sending. */
bool read_request(K_MOCK_SERVER *server, SOCKET s, std::string *data, size_t *body_at, size_t *body_len,
                  bool *cut_short)
{
    const int64_t deadline = kp_monotonic_ns() + (int64_t)K_MOCK_REQUEST_TIMEOUT_MS * 1000000;
    size_t end = std::string::npos;
    while ((end = head_end(*data)) == std::string::npos && data->size() < K_MOCK_HEAD_MAX) {
        ReadResult r = read_some(server, s, deadline, data, K_MOCK_HEAD_MAX - data->size());
        if (r != ReadResult::more)
            break;
    }
    if (data->empty() || server->stop.load())
        return false;
    if (end == std::string::npos) {
        /* A head cut short or too long is answered from what came, as far as it parses. */
        *cut_short = data->size() >= K_MOCK_HEAD_MAX;
        if (data->size() > K_MOCK_HEAD_MAX)
            data->resize(K_MOCK_HEAD_MAX);
        *body_at = data->size();
        *body_len = 0;
        return true;
    }
    size_t want = content_length(std::string_view(*data).substr(0, end));
    if (want > K_MOCK_BODY_MAX) {
        k_log(DEBUG, "mock server: request body of %zu bytes cut to %d", want, K_MOCK_BODY_MAX);
        want = K_MOCK_BODY_MAX;
        *cut_short = true;
    }
    while (data->size() < end + want) {
        ReadResult r = read_some(server, s, deadline, data, end + want - data->size());
        if (r != ReadResult::more)
            break;
    }
    *body_at = end;
    /* Without a Content-Length whatever followed the head in the same reads is the body. */
    *body_len = want ? (data->size() < end + want ? data->size() - end : want) : data->size() - end;
    return true;
}

/* When the client sent bytes we did not read (a body past the cap, a second request), closing at once
 * would answer them with a reset that can destroy the response before the client reads it: half-close and
 * give it a moment to close first. */
void linger(K_MOCK_SERVER *server, SOCKET s, bool cut_short)
{
    int pending = 0;
    if (!cut_short && (ioctl(s, FIONREAD, &pending) != 0 || pending == 0))
        return;
    shutdown(s, SHUT_WR);
    const int64_t deadline = kp_monotonic_ns() + (int64_t)K_MOCK_LINGER_MS * 1000000;
    std::string sink;
    for (;;) {
        sink.clear();
        ReadResult r = read_some(server, s, deadline, &sink, 16384);
        if (r != ReadResult::more)
            return;
    }
}

void send_all(NETWORK *client, const std::string &bytes)
{
    if (bytes.empty())
        return;
    if (send_data(client, (char *)bytes.data(), (uint32_t)bytes.size()) != (int64_t)bytes.size())
        k_log(DEBUG, "mock server: the response could not be sent whole");
}

void serve_client(K_MOCK_SERVER *server, NETWORK *client)
{
    const SOCKET s = client->link.socket;
    std::string data;
    size_t body_at = 0, body_len = 0;
    bool cut_short = false;
    if (!read_request(server, s, &data, &body_at, &body_len, &cut_short))
        return;

    K_MOCK_REQUEST request;
    memset(&request, 0, sizeof(request));
    /* The parser reads the head as text; the body is taken from the bytes, NUL bytes included. */
    std::string head = data.substr(0, body_at);
    _k_mock_parse_request(head.c_str(), &request);
    if (request.body)
        free_kstr(&request.body);
    if (body_len > 0 && request.headers)
        char_to_kstr_ex(data.data() + body_at, body_len, &request.body);

    K_MOCK_RESPONSE response;
    memset(&response, 0, sizeof(response));
    response.status = 404;
    strcpy(response.content_type, "text/plain");

    server->on_request(&request, &response, server->user_data);

    response.content_type[K_MOCK_CONTENT_TYPE_SIZE - 1] = '\0';
    int status = response.status;
    const char *content_type = response.content_type;
    const char *body = NULL;
    size_t body_size = 0;
    if (response.body && response.body->data) {
        body = response.body->data;
        body_size = response.body->written;
    }
    /* A content type is copied into the head as it is: a line break in it would add header lines. */
    if (!netw_http_header_safe(content_type, strlen(content_type), 1)) {
        k_log(ERR, "mock server: content type with control characters refused, answering 500");
        status = 500;
        content_type = "text/plain";
        body = NULL;
        body_size = 0;
    }

    char head_text[K_MOCK_RESPONSE_HEAD_SIZE];
    int n = snprintf(head_text, sizeof(head_text),
                     "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %zu\r\nConnection: close\r\n\r\n",
                     status, netw_http_status_reason(status), content_type, body_size);
    if (n > 0 && (size_t)n < sizeof(head_text)) {
        /* Head and body in one write: two small writes would wait on the client's delayed ACK. */
        std::string out(head_text, (size_t)n);
        if (body_size > 0)
            out.append(body, body_size);
        send_all(client, out);
    }
    free_kstr_nolog(&response.body);
    _k_mock_request_clean(&request);
    linger(server, s, cut_short);
}

} // namespace

K_MOCK_SERVER *k_mock_server_start_on(const char *address, unsigned int port, K_MOCK_ON_REQUEST on_request,
                                      void *user_data)
{
    k_assert(on_request, return NULL);
    K_MOCK_SERVER *server = NULL;
    Malloc(server, K_MOCK_SERVER, 1);
    k_assert(server, return NULL);
    new (&server->stop) std::atomic<int>(0);
    server->on_request = on_request;
    server->user_data = user_data;
    server->port = port;

    char port_text[16];
    snprintf(port_text, sizeof(port_text), "%d", (int)port);
    if (netw_make_listening(&server->listener, address, port_text, K_MOCK_BACKLOG, 0) != 1) {
        k_log(ERR, "k_mock_server_start: failed to listen on port %d", (int)port);
        free(server);
        return NULL;
    }
    k_log(INFO, "mock server listening on port %d", (int)port);
    return server;
}

K_MOCK_SERVER *k_mock_server_start(unsigned int port, K_MOCK_ON_REQUEST on_request, void *user_data)
{
    /* Loopback by default: a server meant for trying requests on this machine answers nobody else. */
    return k_mock_server_start_on(K_MOCK_DEFAULT_ADDRESS, port, on_request, user_data);
}

void k_mock_server_run(K_MOCK_SERVER *server)
{
    k_assert(server, return);
    k_assert(server->listener, return);
    while (!server->stop.load()) {
        int rc = _netw_poll(server->listener->link.socket, POLLIN, K_MOCK_POLL_MS, NULL);
        if (rc <= 0)
            continue;
        int error = 0;
        NETWORK *client = netw_accept_from_ex(server->listener, 0, 0, K_MOCK_ACCEPT_MS, &error);
        if (!client)
            continue;
        netw_setsockopt(client, SO_SNDTIMEO, K_MOCK_SEND_TIMEOUT_MS);
        serve_client(server, client);
        netw_close(&client);
    }
    k_log(INFO, "mock server stopped");
}

void k_mock_server_stop(K_MOCK_SERVER *server)
{
    k_assert(server, return);
    server->stop.store(1);
}

void k_mock_server_free(K_MOCK_SERVER **server)
{
    k_assert(server && *server, return);
    if ((*server)->listener)
        netw_close(&(*server)->listener);
    free(*server);
    *server = NULL;
}

/* ---- request parsing ---- */

void _k_mock_parse_request(const char *text, K_MOCK_REQUEST *request)
{
    if (!text || !request)
        return;
    const char *line_end = strstr(text, "\r\n");
    if (!line_end)
        line_end = strchr(text, '\n');
    if (!line_end)
        return;

    char line[K_MOCK_LINE_MAX + 1];
    size_t line_len = (size_t)(line_end - text);
    if (line_len > K_MOCK_LINE_MAX)
        line_len = K_MOCK_LINE_MAX;
    memcpy(line, text, line_len);
    line[line_len] = '\0';

    char *space = strchr(line, ' ');
    if (!space)
        return;
    size_t method_len = (size_t)(space - line);
    if (method_len > K_MOCK_METHOD_SIZE - 1)
        method_len = K_MOCK_METHOD_SIZE - 1;
    memcpy(request->method, line, method_len);
    request->method[method_len] = '\0';

    char *target = space + 1;
    char *target_end = strchr(target, ' ');
    if (target_end)
        *target_end = '\0';
    char *question = strchr(target, '?');
    if (question) {
        *question = '\0';
        snprintf(request->query, sizeof(request->query), "%s", question + 1);
    }
    snprintf(request->path, sizeof(request->path), "%s", target);

    const char *cursor = line_end;
    if (*cursor == '\r')
        cursor++;
    if (*cursor == '\n')
        cursor++;
    request->headers = new_generic_list(LIST_UNLIMITED);
    if (!request->headers)
        return;

    const char *body = NULL;
    while (*cursor) {
        const char *end = strstr(cursor, "\r\n");
        if (!end)
            end = strchr(cursor, '\n');
        if (!end)
            break;
        if (end == cursor) {
            body = cursor;
            if (*body == '\r')
                body++;
            if (*body == '\n')
                body++;
            break;
        }
        char *header = _netw_strndup(cursor, (size_t)(end - cursor));
        if (header && !list_push(request->headers, header, free))
            free(header);
        cursor = end;
        if (*cursor == '\r')
            cursor++;
        if (*cursor == '\n')
            cursor++;
    }
    if (body && *body)
        request->body = char_to_kstr(body);
}

void _k_mock_request_clean(K_MOCK_REQUEST *request)
{
    if (!request)
        return;
    if (request->headers)
        list_destroy(&request->headers);
    free_kstr_nolog(&request->body);
}
