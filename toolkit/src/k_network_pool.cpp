/* Connection pools: members by socket number under a read-write lock, broadcast, user ids. */
#include "k_network_pool.h"

#include <stdio.h>
#include <string.h>

#include "k_network_engine.h"
#include "k_network_private.h"

namespace {

/* Room for "%lld" of any socket number. */
constexpr size_t k_key_size = 24;

enum class LockOp { init, write, read, unlock, destroy };

/* Every operation on a pool's lock goes through here: a failure is logged and the caller goes on as if it had
 * succeeded, since there is nothing better a pool operation could do about it. */
void lock_op(LockOp op, pthread_rwlock_t *lock, const char *text, const char *file, const char *func, int line)
{
    static const struct {
        const char *trace, *failure;
    } texts[] = {
        {"init_lock %s", "Error %s while initializing %s at %s:%s:%d"},
        {"write lock %s", "Error %s while write locking %s at %s:%s:%d"},
        {"read lock %s", "Error %s while read locking %s at %s:%s:%d"},
        {"unlock lock %s", "Error %s while unlocking %s at %s:%s:%d"},
        {"destroy lock %s", "Error %s while destroying %s at %s:%s:%d"},
    };
    const auto &t = texts[(int)op];
    _k_log(LOG_SILENT, file, func, line, t.trace, text);
    int rc = 0;
    switch (op) {
    case LockOp::init:
        rc = pthread_rwlock_init(lock, NULL);
        break;
    case LockOp::write:
        rc = pthread_rwlock_wrlock(lock);
        break;
    case LockOp::read:
        rc = pthread_rwlock_rdlock(lock);
        break;
    case LockOp::unlock:
        rc = pthread_rwlock_unlock(lock);
        break;
    case LockOp::destroy:
        rc = pthread_rwlock_destroy(lock);
        break;
    }
    if (rc != 0) {
        char *reason = _netw_error_text(rc);
        _k_log(ERR, file, func, line, t.failure, _netw_or_null(reason), text, file, func, line);
        free(reason);
    }
}

#define POOL_LOCK(op, lock, text) lock_op(LockOp::op, (lock), (text), __FILE__, __func__, __LINE__)

void make_key(const NETWORK *netw, char *key)
{
    snprintf(key, k_key_size, "%lld", (long long)netw->link.socket);
}

/* The key under which this very record sits: its socket's text, or (when the socket number changed since it
 * was added) whatever key holds the record. A record is never left behind in a table to be reached after
 * netw_close has freed it. */
void find_key_of(HASH_TABLE *table, NETWORK *netw, char *key)
{
    make_key(netw, key);
    HASH_NODE *node = ht_get_node(table, key);
    if (node && node->type == HASH_PTR && node->data.ptr == netw)
        return;
    ht_foreach_all(entry, table) {
        if (entry->type == HASH_PTR && entry->data.ptr == netw) {
            snprintf(key, k_key_size, "%s", entry->key);
            return;
        }
    }
}

/* Takes the pool out of the member's list; false when the list does not hold it. */
bool unlink_pool(NETWORK *netw, NETWORK_POOL *netw_pool)
{
    LIST_NODE *node = list_search(netw->pools, netw_pool);
    return node && remove_list_node_f(netw->pools, node);
}

} // namespace

NETWORK_POOL *netw_new_pool(size_t nb_min_elements)
{
    NETWORK_POOL *netw_pool = NULL;
    Malloc(netw_pool, NETWORK_POOL, 1);
    k_assert(netw_pool, return NULL);
    netw_pool->pool = new_ht(nb_min_elements);
    k_assert(netw_pool->pool, Free(netw_pool); return NULL);
    POOL_LOCK(init, &netw_pool->rwlock, "netw_pool->rwlock");
    return netw_pool;
}

int netw_destroy_pool(NETWORK_POOL **netw_pool)
{
    k_assert(netw_pool && (*netw_pool), return FALSE);
    NETWORK_POOL *p = *netw_pool;
    POOL_LOCK(write, &p->rwlock, "(*netw_pool)->rwlock");
    if (p->pool) {
        /* Members still inside forget the pool, or their netw_close would reach it after it is freed. */
        ht_foreach_all(entry, p->pool) {
            if (entry->type == HASH_PTR && entry->data.ptr)
                unlink_pool((NETWORK *)entry->data.ptr, p);
        }
        destroy_ht(&p->pool);
    }
    POOL_LOCK(unlock, &p->rwlock, "(*netw_pool)->rwlock");
    POOL_LOCK(destroy, &p->rwlock, "(*netw_pool)->rwlock");
    Free(p);
    *netw_pool = NULL;
    return TRUE;
}

int netw_pool_add(NETWORK_POOL *netw_pool, NETWORK *netw)
{
    k_assert(netw_pool, return FALSE);
    k_assert(netw, return FALSE);
    k_log(DEBUG, "Trying to add %lld to %p", (long long)netw->link.socket, (void *)netw_pool->pool);
    POOL_LOCK(write, &netw_pool->rwlock, "netw_pool->rwlock");
    char key[k_key_size];
    make_key(netw, key);
    int result = FALSE;
    if (ht_get_node(netw_pool->pool, key)) {
        NETW_REPORT(netw, "Network id %d already added !", netw->link.socket);
    } else if (!ht_put_ptr(netw_pool->pool, key, netw, netw_pool_netw_close, NULL)) {
        NETW_REPORT(netw, "could not add netw %d to pool %p", netw->link.socket, (void *)netw_pool);
    } else if (!list_push(netw->pools, netw_pool, NULL)) {
        /* A member the record does not know of would outlive its netw_close: take it out again. */
        ht_remove(netw_pool->pool, key);
        NETW_REPORT(netw, "could not add netw %d to pool %p", netw->link.socket, (void *)netw_pool);
    } else {
        k_log(DEBUG, "added netw %d to pool %p", netw->link.socket, (void *)netw_pool);
        result = TRUE;
    }
    POOL_LOCK(unlock, &netw_pool->rwlock, "netw_pool->rwlock");
    return result;
}

int netw_pool_remove(NETWORK_POOL *netw_pool, NETWORK *netw)
{
    k_assert(netw_pool, return FALSE);
    k_assert(netw, return FALSE);
    POOL_LOCK(write, &netw_pool->rwlock, "netw_pool->rwlock");
    char key[k_key_size];
    find_key_of(netw_pool->pool, netw, key);
    if (ht_remove(netw_pool->pool, key)) {
        if (list_search(netw->pools, netw_pool) && !unlink_pool(netw, netw_pool))
            NETW_REPORT(netw, "Network id %d could not be removed !", netw->link.socket);
        POOL_LOCK(unlock, &netw_pool->rwlock, "netw_pool->rwlock");
        k_log(DEBUG, "Network id %d removed !", netw->link.socket);
        return TRUE;
    }
    NETW_REPORT(netw, "Network id %d already removed !", netw->link.socket);
    POOL_LOCK(unlock, &netw_pool->rwlock, "netw_pool->rwlock");
    return FALSE;
}

int netw_pool_broadcast(NETWORK_POOL *netw_pool, NETWORK *from, K_STR *net_msg)
{
    k_assert(netw_pool, return FALSE);
    k_assert(net_msg, return FALSE);
    POOL_LOCK(read, &netw_pool->rwlock, "netw_pool->rwlock");
    ht_foreach(node, netw_pool->pool) {
        NETWORK *member = (NETWORK *)((HASH_NODE *)node->ptr)->data.ptr;
        if (from && member->link.socket == from->link.socket)
            continue;
        K_STR *copy = kstrdup(net_msg);
        /* A member whose queue is full misses this one; the others still get it. */
        if (copy && !netw_add_msg(member, copy))
            free_kstr(&copy);
    }
    POOL_LOCK(unlock, &netw_pool->rwlock, "netw_pool->rwlock");
    return TRUE;
}

size_t netw_pool_nbclients(NETWORK_POOL *netw_pool)
{
    k_assert(netw_pool, return 0);
    POOL_LOCK(read, &netw_pool->rwlock, "netw_pool->rwlock");
    size_t n = netw_pool->pool->nb_keys;
    POOL_LOCK(unlock, &netw_pool->rwlock, "netw_pool->rwlock");
    return n;
}

int netw_set_user_id(NETWORK *netw, int id)
{
    k_assert(netw, return FALSE);
    netw->user_id = id;
    return TRUE;
}

void netw_pool_netw_close(void *ptr)
{
    k_assert(ptr, return);
    NETWORK *netw = (NETWORK *)ptr;
    k_log(DEBUG, "Network pool %p: network id %d still active !!", ptr, netw->link.socket);
}
