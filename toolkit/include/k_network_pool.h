/* Connection pools: sets of NETWORKs keyed by socket number, counted and sent one message all at once. A pool
 * never owns its members; netw_close takes a member out of every pool it is in, and destroying a pool takes
 * the pool out of its remaining members' lists. */
#ifndef K_NETWORK_POOL_H
#define K_NETWORK_POOL_H

#include <pthread.h>
#include <stddef.h>

#include "k_hash.h"
#include "k_network.h"
#include "k_str.h"

typedef struct NETWORK_POOL {
    HASH_TABLE *pool;        /* key: the member's socket as "%lld"; value: the NETWORK, not owned */
    pthread_rwlock_t rwlock; /* writers: add, remove, destroy; readers: broadcast, member count */
} NETWORK_POOL;

/* ---- create and destroy ---- */
NETWORK_POOL *netw_new_pool(size_t nb_min_elements);
int netw_destroy_pool(NETWORK_POOL **netw_pool);

/* ---- members ---- */
int netw_pool_add(NETWORK_POOL *netw_pool, NETWORK *netw);
int netw_pool_remove(NETWORK_POOL *netw_pool, NETWORK *netw);
size_t netw_pool_nbclients(NETWORK_POOL *netw_pool);
/* The table's destroy function for members: logs the member, never closes or frees it. */
void netw_pool_netw_close(void *netw);

/* ---- sending ---- */
/* Queues a copy of net_msg on every member but `from` (NULL: on all); the caller keeps net_msg. */
int netw_pool_broadcast(NETWORK_POOL *netw_pool, NETWORK *from, K_STR *net_msg);
/* The sender id that typed string messages carry. */
int netw_set_user_id(NETWORK *netw, int id);

#endif
