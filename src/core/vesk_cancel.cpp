/*
 * Holds one cancellation record per sending thread, or the process-wide default, with its flag,
 * socket and child under the record's own mutex. Triggers from other threads and the sender's
 * register and unregister calls therefore never interleave. A thread-local pointer chooses which
 * record the no-argument wrappers reach. Registering after a trigger acts at once, so a cancel
 * that arrives before the socket or child exists still takes effect. The watch routes the
 * toolkit's connect hooks into the same register and unregister calls.
 */
#include "vesk_cancel.h"

#include <sys/socket.h>

#include "k_network.h"
#include "k_platform.h"

#include <mutex>
#include <new>

// The mutex guards the other three fields. In socket and child, -1 means nothing is registered,
// and flag only ever holds 0 or 1.
struct VESK_CANCEL {
    std::mutex lock;
    int flag = 0;
    int socket = -1;
    pid_t child = -1;
};

namespace {

// vesk_cancel_free returns early on this address, so the default record is never deleted.
VESK_CANCEL s_default;
// Starts as nullptr in every thread, so a thread that never binds shares s_default.
thread_local VESK_CANCEL *s_bound = nullptr;

} // namespace

VESK_CANCEL *vesk_cancel_new(void)
{
    return new (std::nothrow) VESK_CANCEL();
}

void vesk_cancel_free(VESK_CANCEL **record)
{
    if (!record || !*record || *record == &s_default)
        return;
    // Clears this thread's binding so that vesk_cancel_current falls back to s_default instead of
    // returning the deleted record.
    if (s_bound == *record)
        s_bound = nullptr;
    delete *record;
    *record = nullptr;
}

VESK_CANCEL *vesk_cancel_bind(VESK_CANCEL *record)
{
    // Reports s_default, not NULL, when nothing was bound; passing the result back to bind still
    // leaves this thread on the default.
    VESK_CANCEL *before = vesk_cancel_current();
    s_bound = record;
    return before;
}

VESK_CANCEL *vesk_cancel_current(void)
{
    return s_bound ? s_bound : &s_default;
}

void vesk_cancel_reset_on(VESK_CANCEL *c)
{
    if (!c)
        return;
    std::lock_guard<std::mutex> g(c->lock);
    c->flag = 0;
    c->socket = -1;
    c->child = -1;
}

void vesk_cancel_trigger_on(VESK_CANCEL *c)
{
    if (!c)
        return;
    std::lock_guard<std::mutex> g(c->lock);
    c->flag = 1;
    /* A socket closed meanwhile only makes shutdown fail; unregistering before close keeps it from being another. */
    if (c->socket >= 0)
        shutdown(c->socket, SHUT_RDWR);
    /* The child is still unreaped (it is unregistered before that), so its pid is still its own. */
    if (c->child > 0)
        kp_kill(c->child);
}

int vesk_cancel_is_set_on(VESK_CANCEL *c)
{
    if (!c)
        return 0;
    std::lock_guard<std::mutex> g(c->lock);
    return c->flag;
}

void vesk_cancel_register_socket_on(VESK_CANCEL *c, int socket)
{
    if (!c)
        return;
    std::lock_guard<std::mutex> g(c->lock);
    c->socket = socket;
    if (c->flag && socket >= 0)
        shutdown(socket, SHUT_RDWR);
}

void vesk_cancel_unregister_socket_on(VESK_CANCEL *c)
{
    if (!c)
        return;
    std::lock_guard<std::mutex> g(c->lock);
    c->socket = -1;
}

void vesk_cancel_register_child_on(VESK_CANCEL *c, pid_t child)
{
    if (!c)
        return;
    std::lock_guard<std::mutex> g(c->lock);
    c->child = child;
    if (c->flag && child > 0)
        kp_kill(child);
}

void vesk_cancel_unregister_child_on(VESK_CANCEL *c)
{
    if (!c)
        return;
    std::lock_guard<std::mutex> g(c->lock);
    c->child = -1;
}

void vesk_cancel_reset(void) { vesk_cancel_reset_on(vesk_cancel_current()); }
void vesk_cancel_trigger(void) { vesk_cancel_trigger_on(vesk_cancel_current()); }
int vesk_cancel_is_set(void) { return vesk_cancel_is_set_on(vesk_cancel_current()); }
void vesk_cancel_register_socket(int socket) { vesk_cancel_register_socket_on(vesk_cancel_current(), socket); }
void vesk_cancel_unregister_socket(void) { vesk_cancel_unregister_socket_on(vesk_cancel_current()); }
void vesk_cancel_register_child(pid_t child) { vesk_cancel_register_child_on(vesk_cancel_current(), child); }
void vesk_cancel_unregister_child(void) { vesk_cancel_unregister_child_on(vesk_cancel_current()); }

NETW_SOCKET_WATCH vesk_cancel_watch(VESK_CANCEL *record)
{
    NETW_SOCKET_WATCH watch;
    watch.user = record;
    // Captures nothing; the record reaches it only through watch.user. A socket of INVALID_SOCKET
    // is the notice that the socket is about to be closed.
    watch.attach = [](SOCKET s, void *user) {
        VESK_CANCEL *c = static_cast<VESK_CANCEL *>(user);
        if (s == INVALID_SOCKET) {
            vesk_cancel_unregister_socket_on(c);
            return 1;
        }
        vesk_cancel_register_socket_on(c, s);
        // Gives 0 when the record was already triggered; registering has then shut the socket
        // down, and the connect is abandoned.
        return vesk_cancel_is_set_on(c) ? 0 : 1;
    };
    return watch;
}
