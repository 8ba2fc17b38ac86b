/* The reactor unit without a reactor mode: every entry point answers that nothing is running. */
#include "k_reactor.h"

#include <errno.h>
#include <string.h>

// max_events is ignored. Each call logs the notice and returns NULL, so no reactor object ever
// exists.
K_REACTOR *k_reactor_new(int max_events)
{
    (void)max_events;
    k_log(INFO, "k_reactor_new: reactor mode unsupported in this build (use thread mode)");
    return NULL;
}

// Nothing was ever allocated, so only the caller's pointer is cleared.
void k_reactor_destroy(K_REACTOR **reactor)
{
    if (reactor)
        *reactor = NULL;
}

void k_reactor_start(K_REACTOR *reactor) { (void)reactor; }

void k_reactor_run(K_REACTOR *reactor) { (void)reactor; }

void k_reactor_wakeup(K_REACTOR *reactor) { (void)reactor; }

void k_reactor_stop(K_REACTOR *reactor) { (void)reactor; }

// With no reactor running, the count is always zero.
size_t k_reactor_get_connection_count(K_REACTOR *reactor)
{
    (void)reactor;
    return 0;
}

// Returns 0 and keeps no reference to netw.
int k_reactor_add(K_REACTOR *reactor, NETWORK *netw)
{
    (void)reactor;
    (void)netw;
    return 0;
}

void k_reactor_remove(K_REACTOR *reactor, NETWORK *netw)
{
    (void)reactor;
    (void)netw;
}

void k_reactor_get_stats(K_REACTOR *reactor, K_REACTOR_STATS *stats)
{
    (void)reactor;
    // Stats are zeroed rather than left untouched, so a caller reads zeros instead of stale
    // values.
    if (stats)
        memset(stats, 0, sizeof *stats);
}

int k_reactor_connect(K_REACTOR *reactor, const char *host, const char *port, int ip_version, void *user_data,
                      int *error)
{
    (void)reactor;
    (void)host;
    (void)port;
    (void)ip_version;
    (void)user_data;
    // The error is set to ENOSYS, telling the caller that the operation is not available.
    if (error)
        *error = ENOSYS;
    return 0;
}
