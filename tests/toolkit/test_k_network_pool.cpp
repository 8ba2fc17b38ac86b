/* Connection pools: membership and its messages, broadcast copies, netw_close and pool destruction with members
 * inside, and 200 connections with running engines closed while a broadcast keeps them busy. */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "k_network_engine.h"
#include "k_network_pool.h"
#include "log_capture.h"
#include "netw_records.h"
#include "peers_proxy.h"

namespace {

/* A record with a made-up socket number, which is only a key here; it never reaches a real descriptor. */
struct FakeMember {
    NETWORK *netw;
    explicit FakeMember(int socket, size_t send_limit = 0) : netw(netw_new(send_limit, 0))
    {
        netw->link.socket = socket;
    }
    ~FakeMember()
    {
        if (netw) {
            netw->link.socket = INVALID_SOCKET;
            netw_close(&netw);
        }
    }
    size_t queued() const { return netw->send_buf->nb_items; }
    std::string first_queued() const
    {
        K_STR *s = (K_STR *)netw->send_buf->start->ptr;
        return std::string(s->data, s->written);
    }
};

std::string ring(NETWORK *netw)
{
    std::string out;
    for (int i = 0; i < netw_get_error_count(netw); i++)
        out += std::string(netw_get_error(netw, i)) + "\n";
    return out;
}

TEST(NetwPool, MembershipIsCountedAndKeyedBySocket)
{
    vt::LogCapture cap;
    NETWORK_POOL *pool = netw_new_pool(16);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(netw_pool_nbclients(pool), 0u);
    FakeMember a(1234), b(1235);
    EXPECT_TRUE(netw_pool_add(pool, a.netw));
    EXPECT_TRUE(netw_pool_add(pool, b.netw));
    EXPECT_EQ(netw_pool_nbclients(pool), 2u);
    void *stored = nullptr;
    ASSERT_TRUE(ht_get_ptr(pool->pool, "1234", &stored));
    EXPECT_EQ(stored, a.netw);
    EXPECT_EQ(a.netw->pools->nb_items, 1u);
    EXPECT_EQ(a.netw->pools->start->ptr, pool);

    EXPECT_FALSE(netw_pool_add(pool, a.netw));
    EXPECT_TRUE(cap.contains("Network id 1234 already added !"));
    EXPECT_EQ(netw_pool_nbclients(pool), 2u);
    EXPECT_EQ(a.netw->pools->nb_items, 1u);

    EXPECT_TRUE(netw_pool_remove(pool, a.netw));
    EXPECT_TRUE(cap.contains("Network pool "));
    EXPECT_TRUE(cap.contains("network id 1234 still active !!"));
    EXPECT_EQ(a.netw->pools->nb_items, 0u);
    cap.clear();
    EXPECT_FALSE(netw_pool_remove(pool, a.netw));
    EXPECT_TRUE(cap.contains("key[\"1234\"]")) << cap.text(); /* the table's own refusal comes first */
    EXPECT_NE(ring(a.netw).find("Network id 1234 already removed !"), std::string::npos);
    EXPECT_EQ(netw_pool_nbclients(pool), 1u);
    EXPECT_TRUE(netw_pool_remove(pool, b.netw));
    EXPECT_FALSE(netw_pool_remove(pool, b.netw));
    EXPECT_TRUE(cap.contains("table is empty")) << cap.text();
    EXPECT_TRUE(netw_destroy_pool(&pool));
    EXPECT_EQ(pool, nullptr);

    EXPECT_TRUE(netw_set_user_id(a.netw, 42));
    EXPECT_EQ(a.netw->user_id, 42);
    EXPECT_EQ(b.netw->user_id, -1);
}

TEST(NetwPool, BroadcastGivesEveryOtherMemberItsOwnCopy)
{
    NETWORK_POOL *pool = netw_new_pool(8);
    FakeMember m1(11), m2(12), m3(13), full(14, 1);
    for (auto *m : {&m1, &m2, &m3, &full})
        ASSERT_TRUE(netw_pool_add(pool, m->netw));
    K_STR *keep_full = char_to_kstr("already there");
    ASSERT_TRUE(netw_add_msg(full.netw, keep_full));

    K_STR *msg = char_to_kstr("hello all");
    {
        vt::LogCapture cap(LOG_SILENT);
        EXPECT_TRUE(netw_pool_broadcast(pool, m1.netw, msg));
    }
    EXPECT_EQ(std::string(msg->data), "hello all");
    EXPECT_EQ(m1.queued(), 0u);
    EXPECT_EQ(m2.queued(), 1u);
    EXPECT_EQ(m3.queued(), 1u);
    EXPECT_EQ(full.queued(), 1u); /* its queue was full: skipped, the walk went on */
    EXPECT_EQ(full.first_queued(), "already there");
    EXPECT_EQ(m2.first_queued(), "hello all");
    EXPECT_NE(m2.netw->send_buf->start->ptr, m3.netw->send_buf->start->ptr);
    EXPECT_NE(m2.netw->send_buf->start->ptr, (void *)msg);

    {
        vt::LogCapture cap(LOG_SILENT);
        EXPECT_TRUE(netw_pool_broadcast(pool, NULL, msg));
    }
    EXPECT_EQ(m1.queued(), 1u);
    EXPECT_EQ(m2.queued(), 2u);
    free_kstr(&msg);
    netw_destroy_pool(&pool);
}

TEST(NetwPool, ClosingAMemberAndDestroyingAPoolLeaveNothingBehind)
{
    NETWORK_POOL *p1 = netw_new_pool(8), *p2 = netw_new_pool(8);
    NETWORK *both = netw_new(0, 0), *moved = netw_new(0, 0), *stays = netw_new(0, 0);
    both->link.socket = 900;
    moved->link.socket = 901;
    stays->link.socket = 902;
    ASSERT_TRUE(netw_pool_add(p1, both));
    ASSERT_TRUE(netw_pool_add(p2, both));
    ASSERT_TRUE(netw_pool_add(p1, moved));
    ASSERT_TRUE(netw_pool_add(p2, stays));

    /* netw_close takes a record out of every pool it is in. */
    both->link.socket = INVALID_SOCKET;
    netw_close(&both);
    EXPECT_EQ(netw_pool_nbclients(p1), 1u);
    EXPECT_EQ(netw_pool_nbclients(p2), 1u);

    /* A record whose socket number changed after it joined is still found and taken out. */
    moved->link.socket = INVALID_SOCKET;
    netw_close(&moved);
    EXPECT_EQ(netw_pool_nbclients(p1), 0u);

    /* A pool destroyed with a member inside is forgotten by that member, whose close then cannot reach it. */
    netw_destroy_pool(&p2);
    EXPECT_EQ(stays->pools->nb_items, 0u);
    stays->link.socket = INVALID_SOCKET;
    netw_close(&stays);
    netw_destroy_pool(&p1);
}

TEST(NetwPool, TwoHundredEnginesClosedWhileABroadcastRuns)
{
    constexpr int n = 200;
    NETWORK_POOL *pool = netw_new_pool(64);
    std::vector<NETWORK *> members(n, nullptr);
    std::vector<int> peers(n, -1);
    for (int i = 0; i < n; i++) {
        int fds[2];
        ASSERT_TRUE(vt::tcp_loopback_pair(fds));
        members[i] = vt::record_on(fds[0], 64); /* a full queue skips the broadcast */
        peers[i] = fds[1];
        ASSERT_TRUE(netw_start_thr_engine(members[i]));
        ASSERT_TRUE(netw_pool_add(pool, members[i]));
    }
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread broadcaster([&] {
        K_STR *msg = char_to_kstr("to everyone still here");
        while (!stop.load()) {
            netw_pool_broadcast(pool, NULL, msg);
            rounds++;
        }
        free_kstr(&msg);
    });
    ASSERT_TRUE(vt::wait_for([&] { return rounds.load() >= 10; }));
    /* Each peer has frames in flight; one that leaves closes first, so the engine's stop needs no bound. */
    for (int i = 0; i < n; i++) {
        std::string head = vt::read_exactly(peers[i], 8);
        EXPECT_EQ(head.size(), 8u) << i;
        close(peers[i]);
        netw_close(&members[i]);
        EXPECT_EQ(netw_pool_nbclients(pool), (size_t)(n - 1 - i));
    }
    stop = true;
    broadcaster.join();
    EXPECT_EQ(netw_pool_nbclients(pool), 0u);
    netw_destroy_pool(&pool);
}

} // namespace
