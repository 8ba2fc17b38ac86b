/* WebSocket session: connect, text sends, frame receives and the message log. */
#include "vesk_ws.h"

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>

#include <openssl/ssl.h>

#include "k_log.h"
#include "k_url.h"
#include "k_platform.h"
#include "vesk_app.h"
#include "vesk_request.h"
#include "vesk_request_text.h"
#include "vesk_session_private.h"

namespace {

double _ws_now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

/* Counts a receive or send as running so that vesk_ws_free can wait for it. */
class BusyGuard {
public:
    explicit BusyGuard(VESK_WS_CONN *conn) : conn_(conn) { conn_->busy.fetch_add(1); }
    ~BusyGuard() { conn_->busy.fetch_sub(1); }
    BusyGuard(const BusyGuard &) = delete;
    BusyGuard &operator=(const BusyGuard &) = delete;

private:
    VESK_WS_CONN *conn_;
};

void log_message(VESK_WS_CONN *conn, int direction, int opcode, const K_STR *payload, double time)
{
    VESK_WS_MESSAGE *m = NULL;
    Malloc(m, VESK_WS_MESSAGE, 1);
    if (!m)
        return;
    m->direction = direction;
    m->opcode = opcode;
    m->time = time;
    if (payload && payload->data) {
        /* The log shows text: a payload is kept up to its first NUL byte. */
        m->payload = char_to_kstr(payload->data);
    }
    pthread_mutex_lock(&conn->mutex);
    int pushed = list_push(conn->messages, m, vesk_ws_message_free);
    pthread_mutex_unlock(&conn->mutex);
    if (!pushed)
        vesk_ws_message_free(m);
}

SOCKET socket_of(const VESK_WS_CONN *conn)
{
    return conn->handle && conn->handle->netw ? conn->handle->netw->link.socket : INVALID_SOCKET;
}

/* Waits until bytes are there to read (or the socket failed or was shut down), looking at the closing flag
 * between waits. 1 ready, 0 closing or a failed wait. */
int wait_readable(VESK_WS_CONN *conn)
{
    for (;;) {
        if (conn->closing.load())
            return 0;
        pthread_mutex_lock(&conn->io_lock);
        SSL *ssl = conn->handle->netw ? conn->handle->netw->ssl : NULL;
        int pending = ssl ? SSL_pending(ssl) : 0;
        pthread_mutex_unlock(&conn->io_lock);
        if (pending > 0)
            return 1;
        struct pollfd pfd = {socket_of(conn), POLLIN, 0};
        if (pfd.fd == INVALID_SOCKET)
            return 0;
        int r = poll(&pfd, 1, VESK_WS_POLL_MS);
        /* What arrives once the session is closing (the peer's answer to our close frame among it) is not
         * read. */
        if (r > 0)
            return conn->closing.load() ? 0 : 1;
        if (r < 0 && errno != EINTR)
            return 0;
    }
}

/* Sends the close frame when no receive holds the connection within VESK_WS_CLOSE_SEND_MS and the socket
 * takes the frame within that time. 0 sent, -1 not. */
int close_before_shutdown(VESK_WS_CONN *conn)
{
    /* A receive holds the lock only while it reads a frame that has begun to arrive; one that stays inside
     * its frame (the rest never comes) is not waited for. */
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += (long)VESK_WS_CLOSE_SEND_MS * 1000000;
    until.tv_sec += until.tv_nsec / 1000000000;
    until.tv_nsec %= 1000000000;
    if (pthread_mutex_timedlock(&conn->io_lock, &until) != 0)
        return -1;
    int r = -1;
    K_WS_CONN *handle = conn->handle;
    if (handle && handle->netw && !handle->close_sent && !handle->close_received) {
        /* With room in the socket's send buffer a frame this small is written without blocking. */
        struct pollfd pfd = {socket_of(conn), POLLOUT, 0};
        if (poll(&pfd, 1, VESK_WS_CLOSE_SEND_MS) > 0 && (pfd.revents & POLLOUT) &&
            !(pfd.revents & (POLLERR | POLLHUP)))
            r = k_ws_send(handle, NULL, 0, K_WS_OP_CLOSE);
    }
    pthread_mutex_unlock(&conn->io_lock);
    return r;
}

} // namespace

const char *vesk_session_url(const VESK_REQUEST *req)
{
    if (!req || !req->url || !req->url->data || !req->url->data[0])
        return NULL;
    return req->url->data;
}

bool vesk_session_target(const char *url_text, const char *tls_scheme, VESK_SESSION_TARGET *out)
{
    K_URL *url = k_url_parse(url_text);
    if (!url)
        return false;
    out->secure = k_url_scheme_equals(url->scheme, tls_scheme) ? 1 : 0;
    int port = url->port >= 1 ? url->port : (out->secure ? K_URL_PORT_HTTPS : K_URL_PORT_HTTP);
    out->port = std::to_string(port);
    out->host = url->host && url->host[0] ? url->host : VESK_LOOPBACK_HOST;
    out->resource = url->path && url->path[0] ? url->path : "/";
    /* Endpoints take tokens and channels in the query: without it they would be asked for another resource. */
    if (url->query && url->query[0])
        out->resource += std::string("?") + url->query;
    k_url_free(&url);
    return true;
}

VESK_SESSION_OPEN::VESK_SESSION_OPEN(const VESK_APP *app, VESK_CANCEL *cancel)
    : trust_(vesk_ssl_trust(&app->config, app->config.default_tls_verify, nullptr)), setup_(), watch_(), how_()
{
    setup_.user = &trust_;
    setup_.apply = [](NETWORK *netw, void *user) {
        vesk_ssl_apply_trust(netw, static_cast<const VESK_TLS_TRUST *>(user));
        return 1;
    };
    how_.tls = &setup_;
    if (!cancel)
        return;
    watch_ = vesk_cancel_watch(cancel);
    how_.watch = &watch_;
}

VESK_WS_CONN *vesk_ws_connect(VESK_REQUEST *req, VESK_APP *app)
{
    return vesk_ws_connect_ex(req, app, NULL);
}

VESK_WS_CONN *vesk_ws_connect_ex(VESK_REQUEST *req, VESK_APP *app, VESK_CANCEL *cancel)
{
    const char *url_text = vesk_session_url(req);
    if (!url_text || !app)
        return NULL;
    VESK_SESSION_TARGET target;
    if (!vesk_session_target(url_text, "wss", &target))
        return NULL;
    VESK_SESSION_OPEN open(app, cancel);
    K_WS_CONN *handle = k_ws_connect_with(target.host.c_str(), target.port.c_str(), target.resource.c_str(),
                                          target.secure, open.how());
    if (!handle) {
        if (vesk_cancel_is_set_on(cancel))
            k_log(INFO, "vesk_ws_connect: stopped while connecting to %s", url_text);
        else
            k_log(ERR, "vesk_ws_connect: k_ws_connect failed for %s", url_text);
        return NULL;
    }
    VESK_WS_CONN *conn = NULL;
    Malloc(conn, VESK_WS_CONN, 1);
    if (!conn) {
        k_ws_conn_free(&handle);
        return NULL;
    }
    conn->url = strdup(url_text);
    conn->messages = new_generic_list(LIST_UNLIMITED);
    if (!conn->url || !conn->messages) {
        k_log(ERR, "vesk_ws_connect: no memory for the session of %s", url_text);
        free(conn->url);
        list_destroy(&conn->messages);
        free(conn);
        k_ws_conn_free(&handle);
        return NULL;
    }
    conn->handle = handle;
    conn->cancel = cancel;
    conn->is_open.store(1);
    conn->closing.store(0);
    conn->busy.store(0);
    conn->read_shut.store(0);
    pthread_mutex_init(&conn->mutex, NULL);
    pthread_mutex_init(&conn->io_lock, NULL);
    return conn;
}

int vesk_ws_send(VESK_WS_CONN *conn, const char *text)
{
    if (!conn || !conn->handle || !text || !conn->is_open.load() || conn->closing.load())
        return -1;
    BusyGuard busy(conn);
    size_t len = strlen(text);
    pthread_mutex_lock(&conn->io_lock);
    int r = conn->handle->netw ? k_ws_send(conn->handle, text, len, K_WS_OP_TEXT) : -1;
    /* Logged before the reader may read the answer, so that an echo never comes before what it echoes. */
    if (r == 0) {
        K_STR payload = {};
        payload.data = (char *)text;
        payload.written = len;
        log_message(conn, VESK_WS_SENT, K_WS_OP_TEXT, &payload, _ws_now());
    }
    pthread_mutex_unlock(&conn->io_lock);
    return r == 0 ? 0 : -1;
}

int vesk_ws_recv(VESK_WS_CONN *conn, VESK_WS_MESSAGE *out)
{
    if (!conn || !conn->handle || !out || !conn->is_open.load() || conn->closing.load())
        return -1;
    BusyGuard busy(conn);
    K_WS_MESSAGE frame = {};
    int r = -1;
    if (wait_readable(conn)) {
        pthread_mutex_lock(&conn->io_lock);
        r = conn->handle->netw ? k_ws_recv(conn->handle, &frame) : -1;
        pthread_mutex_unlock(&conn->io_lock);
    }
    if (r != 0) {
        conn->is_open.store(0);
        return -1;
    }
    out->direction = VESK_WS_RECEIVED;
    out->opcode = frame.opcode;
    out->payload = frame.payload;
    out->time = _ws_now();
    log_message(conn, VESK_WS_RECEIVED, out->opcode, out->payload, out->time);
    if (out->opcode == K_WS_OP_CLOSE)
        conn->is_open.store(0);
    return 0;
}

void vesk_ws_wake(VESK_WS_CONN *conn)
{
    if (!conn)
        return;
    const bool open = conn->is_open.load();
    conn->closing.store(1);
    /* The peer is told first, while the connection is whole: once a shutdown has cut its read side a TLS
     * session is of no more use. */
    if (open && !vesk_cancel_is_set_on(conn->cancel))
        close_before_shutdown(conn);
    /* A receive already reading a frame that never completes is only freed by the socket. */
    if (conn->busy.load() > 0) {
        SOCKET s = socket_of(conn);
        if (s != INVALID_SOCKET) {
            shutdown(s, SHUT_RD);
            conn->read_shut.store(1);
        }
    }
}

void vesk_ws_free(VESK_WS_CONN **conn)
{
    if (!conn || !*conn)
        return;
    VESK_WS_CONN *c = *conn;
    *conn = NULL;
    c->closing.store(1);
    /* A receive waiting for data sees the closing flag within one poll; one stuck inside a frame needs its
     * socket shut. */
    const int64_t start = kp_monotonic_ns();
    bool woken = false;
    while (c->busy.load() > 0) {
        int64_t waited_ms = (kp_monotonic_ns() - start) / 1000000;
        if (waited_ms >= VESK_WS_FREE_WAIT_MS) {
            /* Freeing under a running call would crash it: the session is left allocated instead. */
            k_log(ERR, "vesk_ws_free: a call on %s did not end within %d ms; the session is left allocated", c->url,
                  VESK_WS_FREE_WAIT_MS);
            return;
        }
        if (!woken && waited_ms >= 2 * VESK_WS_POLL_MS) {
            vesk_ws_wake(c);
            woken = true;
        }
        kp_sleep_ns(1000000);
    }
    if (c->handle) {
        /* A socket our own stop shut down takes no close frame: it went out before the shutdown when it could
         * (vesk_ws_wake), and cannot now. */
        if (vesk_cancel_is_set_on(c->cancel) || c->read_shut.load())
            c->handle->connected = 0;
        else if (c->is_open.load())
            k_ws_close(c->handle);
        k_ws_conn_free(&c->handle);
    }
    list_destroy(&c->messages);
    pthread_mutex_destroy(&c->mutex);
    pthread_mutex_destroy(&c->io_lock);
    free(c->url);
    free(c);
}

void vesk_ws_message_free(void *message)
{
    VESK_WS_MESSAGE *m = (VESK_WS_MESSAGE *)message;
    if (!m)
        return;
    if (m->payload)
        free_kstr_nolog(&m->payload);
    free(m);
}
