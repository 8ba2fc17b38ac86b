/* The reactor unit: an event-driven alternative to the message engine's two threads per connection. This
 * build offers no reactor mode: k_reactor_new answers NULL and the other entry points do nothing, so a
 * caller falls back to thread mode. */
#ifndef K_REACTOR_H
#define K_REACTOR_H

#include <stddef.h>
#include <stdint.h>

#include "k_network.h"

typedef struct K_REACTOR K_REACTOR;

/* Counters of a running reactor; all zero here. */
typedef struct K_REACTOR_STATS {
    size_t nb_connections;
    uint64_t nb_events;
    uint64_t bytes_in;
    uint64_t bytes_out;
} K_REACTOR_STATS;

/* ---- create and release ---- */
K_REACTOR *k_reactor_new(int max_events);
void k_reactor_destroy(K_REACTOR **reactor);

/* ---- run ---- */
void k_reactor_start(K_REACTOR *reactor);
void k_reactor_run(K_REACTOR *reactor);
void k_reactor_wakeup(K_REACTOR *reactor);
void k_reactor_stop(K_REACTOR *reactor);

/* ---- connections ---- */
size_t k_reactor_get_connection_count(K_REACTOR *reactor);
int k_reactor_add(K_REACTOR *reactor, NETWORK *netw);
void k_reactor_remove(K_REACTOR *reactor, NETWORK *netw);
void k_reactor_get_stats(K_REACTOR *reactor, K_REACTOR_STATS *stats);
/* Would open a connection the reactor drives; here 0 with *error ENOSYS. */
int k_reactor_connect(K_REACTOR *reactor, const char *host, const char *port, int ip_version, void *user_data,
                      int *error);

#endif
