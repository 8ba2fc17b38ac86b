/* The message engine: the send and receive threads of a NETWORK, its queues and the quit handshake. */
#include "k_network_engine.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "k_lz4.h"
#include "k_network_private.h"
#include "k_platform.h"
#include "k_time.h"
#include "k_zlib.h"

/* What the two threads of one running engine share beside the NETWORK's own fields. */
struct NETW_ENGINE {
    // lock guards gate_open, start_failed, send_done and recv_done. changed is notified by
    // open_gate and thread_end, and waited on by pass_gate and by the bounded wait in
    // netw_stop_thr_engine.
    std::mutex lock;
    std::condition_variable changed;
    bool gate_open = false;     /* the threads touch nothing before start has counted them */
    bool start_failed = false;  /* start gave up: the threads leave without I/O and without being counted */
    // Set by thread_end only after the thread has taken itself off nb_running_threads. A stop that
    // sees both flags true therefore knows neither thread will touch eventbolt again.
    bool send_done = false;
    bool recv_done = false;
    bool stopping = false;      /* one stop at a time; under the NETWORK's eventbolt */
    // tls_move checks this before every OpenSSL call, so a TLS loop stuck on WANT_READ or
    // WANT_WRITE leaves with NETW_IO_PEER_GONE. The threads treat that result as a normal end, not
    // an error.
    std::atomic<int> abort{0};  /* the stop ran out of patience and shut the socket down */
    /* A TLS session is used by one thread at a time: OpenSSL does not allow a read and a write at once on one
     * SSL. The socket is non-blocking meanwhile so that nobody holds this lock while waiting. */
    std::mutex tls_io;
    // Set only when netw->ssl is present at start; engine_send and engine_recv then go through
    // tls_move instead of send_fn and recv_fn. saved_fl holds the socket flags from before
    // O_NONBLOCK was added, so drop_engine can restore them. It stays -1 when F_GETFL failed, and
    // nothing is restored then.
    bool tls = false;
    int saved_fl = -1;
};

namespace {

// Process-wide byte totals shared by every NETWORK. queued grows in netw_add_msg by the message's
// written size, taken grows in netw_get_msg, and both are read by netw_get_traffic_counters.
std::atomic<uint64_t> s_bytes_queued{0};
std::atomic<uint64_t> s_bytes_taken{0};

/* Exit codes of the two threads. */
enum : int {
    // Send and receive codes reuse values (1 and 4 each appear twice), which is safe because each
    // code is only compared inside the thread that produced it. k_exit_normal ends a thread with
    // NETW_EXIT_ASKED; any other nonzero code ends it with NETW_ERROR.
    k_exit_send_error = 1,
    k_exit_quit_error = 4,
    k_exit_normal = 100,
    k_exit_state_error = 666,
    k_exit_recv_state = 1,
    k_exit_recv_length = 2,
    k_exit_recv_data = 3,
    k_exit_recv_record = 4,
    k_exit_recv_alloc = 5,
    k_exit_recv_queue = 6,
    k_exit_recv_inflate = 7,
    k_exit_recv_oversized = 8,
};

/* The threads read the state without eventbolt, once per pass; netw_set stores it atomically. */
int32_t load_state(NETWORK *netw)
{
    // The acquire load pairs with netw_set's atomic store, so a thread sees the state written by
    // the other thread or by a stop without taking eventbolt.
    return std::atomic_ref<int32_t>(netw->state).load(std::memory_order_acquire);
}

// Big-endian word at any alignment: 5 becomes the bytes 00 00 00 05. memcpy avoids an unaligned
// store into the frame buffer.
void put_be32(char *at, uint32_t value)
{
    value = htonl(value);
    memcpy(at, &value, 4);
}

uint32_t get_be32(const char *at)
{
    uint32_t value;
    memcpy(&value, at, 4);
    return ntohl(value);
}

/* Moves exactly n bytes through the TLS session, one OpenSSL call at a time under the session's lock, waiting
 * for the socket outside it. */
int64_t tls_move(NETWORK *netw, NETW_ENGINE *e, bool is_send, char *buf, uint32_t n)
{
    // Each pass adds a partial count to done. On WANT_READ or WANT_WRITE it waits in poll with the
    // lock released, so the other thread can use the session meanwhile. The result is n once every
    // byte has moved; otherwise it is the first other negative or zero result.
    uint32_t done = 0;
    while (done < n) {
        if (e->abort.load())
            return NETW_IO_PEER_GONE;
        int64_t rc;
        {
            std::lock_guard<std::mutex> guard(e->tls_io);
            rc = is_send ? send_ssl_data_once(netw, buf + done, n - done)
                         : recv_ssl_data_once(netw, buf + done, n - done);
        }
        if (rc > 0) {
            done += (uint32_t)rc;
            continue;
        }
        if (rc == NETW_IO_WANT_READ || rc == NETW_IO_WANT_WRITE) {
            // The poll result is ignored: after at most NETW_ENGINE_POLL_MSEC the loop retries,
            // and that retry rechecks abort.
            _netw_poll(netw->link.socket, rc == NETW_IO_WANT_READ ? POLLIN : POLLOUT, NETW_ENGINE_POLL_MSEC, NULL);
            continue;
        }
        return rc;
    }
    return (int64_t)n;
}

int64_t engine_send(NETWORK *netw, char *buf, uint32_t n)
{
    NETW_ENGINE *e = netw->engine;
    return e->tls ? tls_move(netw, e, true, buf, n) : netw->send_fn(netw, buf, n);
}

int64_t engine_recv(NETWORK *netw, char *buf, uint32_t n)
{
    NETW_ENGINE *e = netw->engine;
    // A zero-byte request returns 0 without touching the socket or the TLS session.
    if (n == 0)
        return 0;
    return e->tls ? tls_move(netw, e, false, buf, n) : netw->recv_fn(netw, buf, n);
}

/* Holds a thread until start has counted it; false when start gave up. */
bool pass_gate(NETW_ENGINE *e)
{
    // The predicate covers spurious wake-ups and a gate that was opened before this thread reached
    // it.
    std::unique_lock<std::mutex> guard(e->lock);
    e->changed.wait(guard, [e] { return e->gate_open; });
    return !e->start_failed;
}

void open_gate(NETW_ENGINE *e, bool failed)
{
    {
        // Both flags are written under the lock before notify_all, so a waiter cannot wake and
        // read a half-set gate.
        std::lock_guard<std::mutex> guard(e->lock);
        e->gate_open = true;
        e->start_failed = failed;
    }
    e->changed.notify_all();
}

/* The common end of both threads: uncount, then tell a waiting stop. */
void *thread_end(NETWORK *netw, bool NETW_ENGINE::*done)
{
    NETW_ENGINE *e = netw->engine;
    // The decrement takes eventbolt, matching the increments in netw_start_thr_engine. The done
    // flag is set afterwards, so the stop only sees done once the count is already down.
    pthread_mutex_lock(&netw->eventbolt);
    netw->nb_running_threads--;
    pthread_mutex_unlock(&netw->eventbolt);
    {
        std::lock_guard<std::mutex> guard(e->lock);
        e->*done = true;
    }
    e->changed.notify_all();
    return NULL;
}

/* A queue without a limit says so each time it doubles past the report step, so that a reader who never takes
 * its messages (or a sender who outruns the peer) shows in the log before memory runs out. */
void report_queue_growth(NETWORK *netw, LIST *queue, const char *which)
{
    // Logs only for unbounded queues, and only when the count is a power of two at or above the
    // report step. With a step of 1024, counts of 1024 and 2048 log and 1500 does not. The
    // function is called right after each push, so each doubling is seen as the count climbs past
    // it.
    size_t n = queue->nb_items;
    if (queue->nb_max_items != 0 || n < NETW_QUEUE_REPORT_STEP || (n & (n - 1)) != 0)
        return;
    k_log(WARNING, "netw %d: %s queue holds %zu messages", netw->link.socket, which, n);
}

const char *net_status(int64_t last_rc)
{
    // Only NETW_IO_PEER_GONE gets its own text; every other negative result reads as a socket
    // error.
    return last_rc == NETW_IO_PEER_GONE ? "disconnected" : "socket error";
}

/* The message in its compressed form when that is worth it; else the message itself. *flags gets the codec's bit. */
K_STR *maybe_compress(NETWORK *netw, K_STR *msg, uint32_t *flags)
{
    // Mode 0 disables compression; mode 2 selects LZ4 and any other nonzero mode selects zlib. The
    // packed copy is kept only if it is at most NETW_COMPRESS_MAX_PERCENT percent of the original.
    // At 80 percent, 1000 bytes packed to 800 is used and 801 is not. The 64-bit products avoid
    // overflow. When the packed copy wins, the original is freed and the caller owns the returned
    // one.
    if (netw->compression_mode == 0 || msg->written < NETW_COMPRESS_MIN_SIZE)
        return msg;
    const bool lz4 = netw->compression_mode == 2;
    K_STR *packed = lz4 ? zip4_kstr(msg) : zip_kstr(msg);
    if (packed && packed->written != 0 &&
        (uint64_t)msg->written * NETW_COMPRESS_MAX_PERCENT >= (uint64_t)packed->written * 100) {
        free_kstr(&msg);
        *flags |= lz4 ? NETW_COMPRESSED_LZ4 : NETW_COMPRESSED_ZLIB;
        return packed;
    }
    if (packed)
        free_kstr(&packed);
    return msg;
}

/* Writes one message as one frame; the exit code it causes (0 to go on). */
int send_one_frame(NETWORK *netw, K_STR *msg, int32_t state, int64_t *last_rc)
{
    k_log(DEBUG, "Sending ptr size %zu written %zu...", msg->length, msg->written);
    // The first header word carries the sender's current state with any codec bit ORed in; the
    // second carries the payload length. Both are big-endian, at offsets 0 and 4.
    uint32_t flags = (uint32_t)state;
    msg = maybe_compress(netw, msg, &flags);
    const size_t size = msg->written + NETW_FRAME_HEADER_SIZE;
    char *frame = NULL;
    Malloc(frame, char, size);
    // An allocation failure drops only this message: code stays 0 and the thread goes on.
    int code = 0;
    if (!frame) {
        NETW_REPORT(netw, "could not allocate %zu byte send frame, packet dropped", size);
    } else {
        put_be32(frame, flags);
        put_be32(frame + 4, (uint32_t)msg->written);
        if (msg->written)
            memcpy(frame + NETW_FRAME_HEADER_SIZE, msg->data, msg->written);
        *last_rc = engine_send(netw, frame, (uint32_t)size);
        // A vanished peer ends the send thread normally; any other negative result is a send
        // error.
        if (*last_rc == NETW_IO_PEER_GONE)
            code = k_exit_normal;
        else if (*last_rc < 0)
            code = k_exit_send_error;
        Free(frame);
    }
    // The pause follows every frame, including one that failed or was dropped.
    if (netw->send_pause_usec > 0)
        k_usleep((uint64_t)netw->send_pause_usec);
    // Frees whatever maybe_compress returned, so the caller's message is consumed in every case.
    free_kstr(&msg);
    return code;
}

/* Reads a payload of len bytes into a new K_STR, growing its buffer as bytes arrive. */
int recv_payload(NETWORK *netw, uint32_t len, K_STR **out, int64_t *last_rc)
{
    K_STR *recvdmsg = NULL;
    Malloc(recvdmsg, K_STR, 1);
    if (!recvdmsg)
        return k_exit_recv_record;
    // The length word is checked before the data buffer is allocated, so a bad header cannot make
    // us reserve more than NETW_MSG_MAX_FRAME_SIZE. The record allocated just above is freed on
    // this path.
    if (len > NETW_MSG_MAX_FRAME_SIZE) {
        Free(recvdmsg);
        return k_exit_recv_oversized;
    }
    k_log(DEBUG, "socket %d : %u octets to receive...", netw->link.socket, len);
    // The buffer starts at most one chunk large and doubles as bytes arrive, capped at len. With a
    // 64 KiB chunk and a 200 KiB payload the room goes 64, 128, then 200 KiB.
    size_t room = len < NETW_ENGINE_RECV_CHUNK ? len : NETW_ENGINE_RECV_CHUNK;
    // The extra byte holds the terminating zero written after the loop.
    Malloc(recvdmsg->data, char, room + 1);
    if (!recvdmsg->data) {
        Free(recvdmsg);
        return k_exit_recv_alloc;
    }
    size_t got = 0;
    while (got < len) {
        if (got == room) {
            size_t grown = room * 2 < len ? room * 2 : len;
            if (!Realloc(recvdmsg->data, char, grown + 1)) {
                free_kstr(&recvdmsg);
                return k_exit_recv_alloc;
            }
            room = grown;
        }
        *last_rc = engine_recv(netw, recvdmsg->data + got, (uint32_t)(room - got));
        if (*last_rc < 0) {
            free_kstr(&recvdmsg);
            return *last_rc == NETW_IO_PEER_GONE ? k_exit_normal : k_exit_recv_data;
        }
        got = room;
    }
    // The zero byte is counted in length but not in written, so a 10-byte payload gives length 11
    // and written 10.
    recvdmsg->data[len] = 0;
    recvdmsg->length = (size_t)len + 1;
    recvdmsg->written = len;
    *out = recvdmsg;
    return 0;
}

/* Reads one frame and queues its message; the exit code it causes (0 to go on). */
int recv_one_frame(NETWORK *netw, int64_t *last_rc)
{
    char word[4];
    k_log(DEBUG, "socket %d : waiting to receive status", netw->link.socket);
    *last_rc = engine_recv(netw, word, 4);
    if (*last_rc < 0)
        return *last_rc == NETW_IO_PEER_GONE ? k_exit_normal : k_exit_recv_state;
    const uint32_t flags = get_be32(word);
    if (flags == NETW_QUIT_WORD) {
        k_log(DEBUG, "socket %d : receiving order to QUIT !", netw->link.socket);
        return k_exit_normal;
    }
    k_log(DEBUG, "socket %d : waiting to receive next message nboctets", netw->link.socket);
    *last_rc = engine_recv(netw, word, 4);
    if (*last_rc < 0)
        return *last_rc == NETW_IO_PEER_GONE ? k_exit_normal : k_exit_recv_length;
    const uint32_t len = get_be32(word);
    K_STR *msg = NULL;
    int code = recv_payload(netw, len, &msg, last_rc);
    if (code)
        return code;
    // If both codec bits are set, LZ4 is chosen. The compressed buffer is freed whether or not
    // decompression succeeds.
    if (flags & (NETW_COMPRESSED_LZ4 | NETW_COMPRESSED_ZLIB)) {
        const bool lz4 = (flags & NETW_COMPRESSED_LZ4) != 0;
        K_STR *plain = lz4 ? unzip4_kstr(msg) : unzip_kstr(msg);
        free_kstr(&msg);
        if (!plain) {
            k_log(ERR, "socket %d : failed to decompress payload (%u bytes, codec=%s); dropping", netw->link.socket,
                  len, lz4 ? "lz4" : "zlib");
            return k_exit_recv_inflate;
        }
        msg = plain;
    }
    pthread_mutex_lock(&netw->recvbolt);
    // On success the queue owns msg, with free_kstr_ptr as its destructor. Growth is reported
    // while recvbolt is still held, because the report reads nb_items.
    int pushed = list_push(netw->recv_buf, msg, free_kstr_ptr);
    if (pushed)
        report_queue_growth(netw, netw->recv_buf, "receive");
    pthread_mutex_unlock(&netw->recvbolt);
    if (!pushed) {
        free_kstr(&msg);
        return k_exit_recv_queue;
    }
    k_log(DEBUG, "socket %d : %u octets received !", netw->link.socket, len);
    return 0;
}

void report_recv_exit(NETWORK *netw, int code, int64_t last_rc)
{
    // Codes without an entry here, such as normal, state error and inflate, get no text from this
    // function; the thread's own exit report still covers the failing ones.
    static const struct {
        int code;
        const char *format;
    } texts[] = {
        {k_exit_recv_state, "Error when receiving state from socket %d (%s), net_status: %s"},
        {k_exit_recv_length, "Error when receiving nboctet from socket %d (%s), net_status: %s"},
        {k_exit_recv_data, "Error when receiving data from socket %d (%s), net_status: %s"},
        {k_exit_recv_record, "Error allocating received message struct from socket %d (%s), net_status: %s"},
        {k_exit_recv_alloc, "Error allocating received messages data array from socket %d (%s), net_status: %s"},
        {k_exit_recv_queue, "Error adding receved message from socket %d (%s), net_status: %s"},
    };
    const char *ip = _netw_or_null(netw->link.ip);
    for (const auto &t : texts)
        if (t.code == code)
            NETW_REPORT(netw, t.format, netw->link.socket, ip, net_status(last_rc));
    if (code == k_exit_recv_oversized)
        NETW_REPORT(netw,
                    "Rejected oversized frame from socket %d (%s): length exceeds NETW_MSG_MAX_FRAME_SIZE (%lu bytes)",
                    netw->link.socket, ip, (unsigned long)NETW_MSG_MAX_FRAME_SIZE);
}

/* Frees the engine record once both threads are joined, giving the socket back its blocking mode. */
void drop_engine(NETWORK *netw)
{
    // Called only once no thread can still read netw->engine: after both joins, or after a failed
    // start.
    NETW_ENGINE *e = netw->engine;
    if (!e)
        return;
    // Restores the blocking flags only where netw_start_thr_engine changed them for TLS.
    if (e->tls && e->saved_fl >= 0)
        fcntl(netw->link.socket, F_SETFL, e->saved_fl);
    delete e;
    netw->engine = NULL;
}

} // namespace

/* ---- queueing and taking ---- */

int netw_add_msg(NETWORK *netw, K_STR *msg)
{
    // On success the queue owns msg; on any FALSE return the caller still owns it.
    k_assert(netw, return FALSE);
    k_assert(msg, return FALSE);
    k_assert(msg->data, return FALSE);
    if (msg->length == 0) {
        NETW_REPORT(netw, "Empty messages are not supported. msg(%p)->length=%zu", (void *)msg, msg->length);
        return FALSE;
    }
    // Read before the push, because once sendbolt is released the send thread may already have
    // sent and freed msg.
    const size_t written = msg->written;
    pthread_mutex_lock(&netw->sendbolt);
    int pushed = list_push(netw->send_buf, msg, free_kstr_ptr);
    if (pushed)
        report_queue_growth(netw, netw->send_buf, "send");
    pthread_mutex_unlock(&netw->sendbolt);
    if (!pushed)
        return FALSE;
    // One post per queued message, so the send thread wakes once for each.
    sem_post(&netw->send_blocker);
    s_bytes_queued.fetch_add(written);
    return TRUE;
}

// Wraps the caller's buffer without copying it. On success the queue frees both buffer and
// wrapper; if the push fails only the wrapper is freed, and str stays with the caller.
int netw_add_msg_ex(NETWORK *netw, char *str, uint32_t len)
{
    k_assert(netw, return FALSE);
    k_assert(str, return FALSE);
    if (len == 0)
        return FALSE;
    K_STR *kstr = NULL;
    Malloc(kstr, K_STR, 1);
    k_assert(kstr, return FALSE);
    kstr->data = str;
    kstr->length = len;
    kstr->written = len;
    pthread_mutex_lock(&netw->sendbolt);
    int pushed = list_push(netw->send_buf, kstr, free_kstr_ptr);
    if (pushed)
        report_queue_growth(netw, netw->send_buf, "send");
    pthread_mutex_unlock(&netw->sendbolt);
    if (!pushed) {
        Free(kstr);
        return FALSE;
    }
    sem_post(&netw->send_blocker);
    return TRUE;
}

K_STR *netw_get_msg(NETWORK *netw)
{
    k_assert(netw, return NULL);
    pthread_mutex_lock(&netw->recvbolt);
    // Takes the oldest message under recvbolt; the caller then owns it. A NULL result adds nothing
    // to the counter.
    K_STR *msg = (K_STR *)list_shift_f(netw->recv_buf, __FILE__, __LINE__);
    pthread_mutex_unlock(&netw->recvbolt);
    if (msg)
        s_bytes_taken.fetch_add(msg->written);
    return msg;
}

K_STR *netw_wait_msg(NETWORK *netw, uint32_t refresh, size_t timeout)
{
    k_assert(netw, return NULL);
    /* Without a pause the countdown would never move and a time-out never come. */
    if (refresh == 0)
        refresh = 1;
    // Splits refresh between sleep and k_usleep: 2500000 gives 2 s plus 500000 µs, while 999999
    // gives 0 s plus 999999 µs.
    const unsigned secs = refresh > 999999 ? refresh / 1000000 : 0;
    const unsigned usecs = refresh > 999999 ? refresh % 1000000 : refresh;
    k_log(DEBUG, "wait from socket %d, refresh: %u usec (%u secs, %u usecs), timeout %zu usec", netw->link.socket,
          refresh, secs, usecs, timeout);
    // countdown drops by one refresh per empty pass and times out once less than one refresh is
    // left. With a timeout of 1000 and refresh of 300 it goes 700, 400, 100, and returns NULL on
    // the third pass after two sleeps. A timeout of 0 waits until the state holds NETW_EXITED or
    // NETW_ERROR.
    size_t countdown = timeout;
    int state = NETW_RUN;
    do {
        K_STR *msg = netw_get_msg(netw);
        if (msg)
            return msg;
        if (timeout != 0) {
            // When timeout is already below refresh the countdown never moves, and the first empty
            // pass times out without sleeping.
            if (countdown >= refresh)
                countdown -= refresh;
            if (countdown == 0 || countdown < refresh) {
                netw_get_state(netw, &state, NULL);
                NETW_REPORT(netw, "netw %d, status: %s (%u), timeouted after waiting %zu msecs", netw->link.socket,
                            _netw_or_null(netw_flag_to_string((uint32_t)state)), (unsigned)state, timeout);
                return NULL;
            }
        }
        if (secs)
            sleep(secs);
        if (usecs)
            k_usleep(usecs);
        netw_get_state(netw, &state, NULL);
    } while (!(state & (NETW_EXITED | NETW_ERROR)));
    NETW_REPORT(netw, "got no answer and netw %d is no more running, state: %s (%u)", netw->link.socket,
                _netw_or_null(netw_flag_to_string((uint32_t)state)), (unsigned)state);
    return NULL;
}

/* ---- threads ---- */

void *netw_send_func(void *arg)
{
    k_assert(arg, return NULL);
    NETWORK *netw = (NETWORK *)arg;
    // A thread released as failed returns at once, without I/O and without uncounting.
    if (!pass_gate(netw->engine))
        return NULL;
    pthread_setname_np(pthread_self(), "netw-send");
    int code = 0;
    int64_t last_rc = 0;
    while (code == 0) {
        // Retries only on EINTR; any other failure falls through to the state check, just like a
        // post.
        while (sem_wait(&netw->send_blocker) != 0 && errno == EINTR) {
        }
        // State is checked in priority order: error, then exited, then exit asked. Exit asked
        // sends the quit word once and ends, leaving any still-queued messages unsent.
        const int32_t state = load_state(netw);
        if (state & NETW_ERROR) {
            code = k_exit_state_error;
        } else if (state & NETW_EXITED) {
            code = k_exit_normal;
        } else if (state & NETW_EXIT_ASKED) {
            code = k_exit_normal;
            k_log(DEBUG, "%d Sending Quit !", netw->link.socket);
            char quit[4];
            put_be32(quit, NETW_QUIT_WORD);
            last_rc = engine_send(netw, quit, 4);
            if (last_rc < 0 && last_rc != NETW_IO_PEER_GONE)
                code = k_exit_quit_error;
            k_log(DEBUG, "%d Quit sent!", netw->link.socket);
        } else {
            pthread_mutex_lock(&netw->sendbolt);
            K_STR *msg = (K_STR *)list_shift_f(netw->send_buf, __FILE__, __LINE__);
            pthread_mutex_unlock(&netw->sendbolt);
            // A wake with nothing queued, such as the extra posts from a stop, just waits again.
            if (!msg)
                continue;
            if (msg->length == 0 || !msg->data) {
                free_kstr(&msg);
                continue;
            }
            // An oversized message is dropped and the thread goes on.
            if (msg->written > NETW_MSG_MAX_SEND_SIZE) {
                NETW_REPORT(netw, "discarded packet of size %zu which is greater than %u", msg->written, UINT32_MAX);
                free_kstr(&msg);
                continue;
            }
            code = send_one_frame(netw, msg, state, &last_rc);
        }
    }
    const char *ip = _netw_or_null(netw->link.ip);
    if (code == k_exit_send_error)
        NETW_REPORT(netw, "Error when sending state %u on socket %d (%s), network: %s", (unsigned)load_state(netw),
                    netw->link.socket, ip, net_status(last_rc));
    else if (code == k_exit_quit_error)
        NETW_REPORT(netw, "Error when sending state QUIT on socket %d (%s), network: %s", netw->link.socket, ip,
                    net_status(last_rc));
    // A normal end sets NETW_EXIT_ASKED, which the receive thread sees at its next state check;
    // any other end sets NETW_ERROR.
    if (code == k_exit_normal) {
        k_log(DEBUG, "Socket %d: Sending thread exiting correctly", netw->link.socket);
        netw_set(netw, NETW_EXIT_ASKED);
    } else {
        NETW_REPORT(netw, "Socket %d (%s): Sending thread exiting with error %d !", netw->link.socket, ip, code);
        netw_set(netw, NETW_ERROR);
    }
    return thread_end(netw, &NETW_ENGINE::send_done);
}

void *netw_recv_func(void *arg)
{
    k_assert(arg, return NULL);
    NETWORK *netw = (NETWORK *)arg;
    if (!pass_gate(netw->engine))
        return NULL;
    pthread_setname_np(pthread_self(), "netw-recv");
    int code = 0;
    int64_t last_rc = 0;
    while (code == 0) {
        // State is read only between frames. A thread blocked in a read notices a stop only when
        // that read returns: on the peer's quit word, on the peer's departure, or on the stop's
        // shutdown or abort.
        const int32_t state = load_state(netw);
        if (state & (NETW_EXIT_ASKED | NETW_EXITED))
            code = k_exit_normal;
        // Checked after the exit flags, so NETW_ERROR overrides a normal exit.
        if (state & NETW_ERROR)
            code = k_exit_state_error;
        if (code)
            break;
        code = recv_one_frame(netw, &last_rc);
    }
    report_recv_exit(netw, code, last_rc);
    const char *ip = _netw_or_null(netw->link.ip);
    if (code == k_exit_normal) {
        k_log(DEBUG, "Socket %d (%s): Receive thread exiting correctly", netw->link.socket, ip);
        netw_set(netw, NETW_EXIT_ASKED);
    } else {
        NETW_REPORT(netw, "Socket %d (%s): Receive thread exiting with code %d !", netw->link.socket, ip, code);
        netw_set(netw, NETW_ERROR);
    }
    return thread_end(netw, &NETW_ENGINE::recv_done);
}

int netw_start_thr_engine(NETWORK *netw)
{
    k_assert(netw, return FALSE);
    // eventbolt is held through both creations, so the counting and the status change look atomic
    // to netw_stop_thr_engine. The threads hold at their gate until both are counted, so no
    // decrement in thread_end can come before its increment.
    pthread_mutex_lock(&netw->eventbolt);
    if (netw->threaded_engine_status == NETW_THR_ENGINE_STARTED) {
        pthread_mutex_unlock(&netw->eventbolt);
        NETW_REPORT(netw, "THR Engine already started for network %p (%s)", (void *)netw,
                    _netw_or_null(netw->link.ip));
        return FALSE;
    }
    // The engine is attached before any thread exists, because both threads read netw->engine
    // first thing.
    NETW_ENGINE *e = new NETW_ENGINE();
    netw->engine = e;
    if (netw->ssl) {
        e->tls = true;
        e->saved_fl = fcntl(netw->link.socket, F_GETFL);
        if (e->saved_fl >= 0)
            fcntl(netw->link.socket, F_SETFL, e->saved_fl | O_NONBLOCK);
    }
    if (pthread_create(&netw->recv_thread, NULL, netw_recv_func, netw) != 0) {
        pthread_mutex_unlock(&netw->eventbolt);
        NETW_REPORT(netw, "Unable to create recv_thread for network %p (%s)", (void *)netw,
                    _netw_or_null(netw->link.ip));
        drop_engine(netw);
        return FALSE;
    }
    netw->nb_running_threads++;
    if (pthread_create(&netw->send_thread, NULL, netw_send_func, netw) != 0) {
        netw->nb_running_threads--;
        pthread_mutex_unlock(&netw->eventbolt);
        NETW_REPORT(netw, "Unable to create send_thread for network %p (%s)", (void *)netw,
                    _netw_or_null(netw->link.ip));
        /* The receive thread is still at its gate: released as failed, it leaves at once without eventbolt. */
        open_gate(e, true);
        // Joined before drop_engine because the receive thread still reads the engine in
        // pass_gate.
        pthread_join(netw->recv_thread, NULL);
        drop_engine(netw);
        return FALSE;
    }
    netw->nb_running_threads++;
    netw->threaded_engine_status = NETW_THR_ENGINE_STARTED;
    pthread_mutex_unlock(&netw->eventbolt);
    // Opened only after eventbolt is released; a thread ending at once still has to take eventbolt
    // in thread_end.
    open_gate(e, false);
    return TRUE;
}

int netw_stop_thr_engine(NETWORK *netw)
{
    k_assert(netw, return FALSE);
    k_log(DEBUG, "Network %d stop threads event", netw->link.socket);
    pthread_mutex_lock(&netw->eventbolt);
    NETW_ENGINE *e = netw->engine;
    // Setting stopping under eventbolt lets only one caller proceed; a concurrent second stop
    // returns FALSE.
    const bool running = netw->threaded_engine_status == NETW_THR_ENGINE_STARTED && e && !e->stopping;
    if (running)
        e->stopping = true;
    pthread_mutex_unlock(&netw->eventbolt);
    if (!running) {
        NETW_REPORT(netw, "Thread engine status already stopped for network %p", (void *)netw);
        return FALSE;
    }
    netw_set(netw, NETW_EXIT_ASKED);
    k_log(DEBUG, "Network %d waits for send threads to stop", netw->link.socket);
    // Ten posts, 1 ms apart, wake the send thread so it reads NETW_EXIT_ASKED and sends the quit
    // word.
    for (int i = 0; i < 10; i++) {
        sem_post(&netw->send_blocker);
        k_usleep(1000);
    }
    /* The receive thread ends when the peer answers the quit word or goes away; a peer that does neither (or a
     * send blocked on a peer that stopped reading) would hold us for ever, so after the bound both directions
     * of the socket are shut down under the threads. */
    bool ended;
    {
        std::unique_lock<std::mutex> guard(e->lock);
        ended = e->changed.wait_for(guard, std::chrono::milliseconds(NETW_ENGINE_STOP_WAIT_MSEC),
                                    [e] { return e->send_done && e->recv_done; });
    }
    if (!ended) {
        k_log(WARNING, "Network %d: engine threads still running after %d ms, shutting the socket down",
              netw->link.socket, NETW_ENGINE_STOP_WAIT_MSEC);
        // abort is set before the shutdown so TLS loops give up. The shutdown makes blocked reads
        // and writes return, and the extra post wakes a send thread still waiting on the
        // semaphore.
        e->abort.store(1);
        shutdown(netw->link.socket, SHUT_RDWR);
        sem_post(&netw->send_blocker);
    }
    // Both threads are always joined, and the engine is freed only after both have ended.
    pthread_join(netw->send_thread, NULL);
    k_log(DEBUG, "Network %d waits for recv threads to stop", netw->link.socket);
    pthread_join(netw->recv_thread, NULL);
    drop_engine(netw);
    netw_set(netw, NETW_EXITED | NETW_THR_ENGINE_STOPPED);
    k_log(DEBUG, "Network %d threads Stopped !", netw->link.socket);
    return TRUE;
}

void netw_get_traffic_counters(size_t *queued, size_t *taken)
{
    // Relaxed loads: each value is some recent total, but the two need not be from the same
    // instant.
    if (queued)
        *queued = (size_t)s_bytes_queued.load(std::memory_order_relaxed);
    if (taken)
        *taken = (size_t)s_bytes_taken.load(std::memory_order_relaxed);
}
