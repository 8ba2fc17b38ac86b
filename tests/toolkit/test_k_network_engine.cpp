/* The message engine over loopback: two engines (plain and TLS) exchanging messages, the exact frames an engine
 * writes, hostile and truncated frames from a raw peer, stops while a thread is blocked, waits and queue limits. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "k_lz4.h"
#include "k_network_engine.h"
#include "k_zlib.h"
#include "log_capture.h"
#include "netw_records.h"
#include "peers_proxy.h"
#include "peers_tls.h"

namespace {

// Big-endian four bytes, as in frame headers. For example, 0x80 gives "\0\0\0\x80".
std::string be32(uint32_t v)
{
    return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
}

uint32_t be32_at(const std::string &s, size_t at)
{
    const unsigned char *p = (const unsigned char *)s.data() + at;
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

// One byte of room is left after the copied bytes, while written counts only the bytes.
K_STR *kstr_of(const std::string &bytes)
{
    K_STR *s = new_kstr(bytes.size() + 1);
    memcpy(s->data, bytes.data(), bytes.size());
    s->written = bytes.size();
    return s;
}

// Frees the record, so the caller must not use s afterwards.
std::string take_text(K_STR *s)
{
    std::string out(s->data, s->written);
    free_kstr(&s);
    return out;
}

// The same seed always yields the same bytes. Such bytes do not compress.
std::string random_bytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string out(n, '\0');
    for (auto &c : out)
        c = (char)rng();
    return out;
}

// Asks for the state only and leaves out the engine status.
int state_of(NETWORK *netw)
{
    int state = 0;
    netw_get_state(netw, &state, nullptr);
    return state;
}

// One ring entry per line, used as a failure message.
std::string ring(NETWORK *netw)
{
    std::string out;
    for (int i = 0; i < netw_get_error_count(netw); i++)
        out += std::string(netw_get_error(netw, i)) + "\n";
    return out;
}

/* True once the engine thread of this name (in this process) sits in the given system call. */
bool engine_thread_in(const char *name, long syscall_nr)
{
    // Each entry under /proc/self/task is one thread, with its name in comm. The first number in
    // syscall is the system call the thread is blocked in. A thread that is running has no number
    // there, so the read fails and the thread does not count.
    DIR *dir = opendir("/proc/self/task");
    bool found = false;
    while (dirent *e = dir ? readdir(dir) : nullptr) {
        std::string base = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(base + "/comm"), sys(base + "/syscall");
        std::string thread_name;
        long nr = -1;
        if (std::getline(comm, thread_name) && thread_name == name && (sys >> nr) && nr == syscall_nr)
            found = true;
    }
    if (dir)
        closedir(dir);
    return found;
}

/* A frame as a peer engine writes it. */
std::string frame(uint32_t flags, const std::string &payload)
{
    // For example, frame(0x40, "raw buffer") is 4 + 4 + 10 = 18 bytes.
    return be32(flags) + be32((uint32_t)payload.size()) + payload;
}

/* Both ends of one connection as records, each with a running engine. */
struct EnginePair {
    NETWORK *a = nullptr, *b = nullptr;
    // Passing start=false leaves both engines stopped for tests that start them themselves. If the
    // loopback pair fails, both records stay null.
    explicit EnginePair(bool start = true)
    {
        int fds[2];
        if (!vt::tcp_loopback_pair(fds))
            return;
        a = vt::record_on(fds[0]);
        b = vt::record_on(fds[1]);
        if (start) {
            EXPECT_TRUE(netw_start_thr_engine(a));
            EXPECT_TRUE(netw_start_thr_engine(b));
        }
    }
    ~EnginePair()
    {
        if (a)
            netw_close(&a);
        if (b)
            netw_close(&b);
    }
};

/* Sends `count` messages numbered in their text from one thread while the calling thread collects what the
 * other side receives; the first failure found, or "". Sizes cycle through small, compressible and 64 KiB. */
std::string exchange(NETWORK *from, NETWORK *to, int count, const std::string &tag)
{
    // Message i gets a 64 KiB letter block when i % 1000 == 7 (for example 7, 1007) and 300 'z'
    // characters when i % 50 == 3. A refused message stays the caller's and is offered again after
    // 100 µs. An accepted one belongs to the engine.
    std::thread sender([&] {
        for (int i = 0; i < count; i++) {
            std::string text = tag + std::to_string(i) + ":";
            if (i % 1000 == 7)
                text += std::string(65536, (char)('a' + i % 26));
            else if (i % 50 == 3)
                text += std::string(300, 'z');
            K_STR *s = kstr_of(text);
            while (!netw_add_msg(from, s))
                k_usleep(100);
        }
    });
    std::string failure;
    int next = 0;
    const int64_t end = kp_monotonic_ns() + 120ll * 1000000000;
    // Messages must arrive in order. Only the first wrong prefix or wrong 64 KiB size is kept, and
    // collection stops at count or after 120 seconds.
    while (next < count && kp_monotonic_ns() < end) {
        K_STR *got = netw_get_msg(to);
        if (!got) {
            k_usleep(200);
            continue;
        }
        std::string text = take_text(got);
        std::string want = tag + std::to_string(next) + ":";
        if (failure.empty() && text.compare(0, want.size(), want) != 0)
            failure = "message " + std::to_string(next) + " came as " + text.substr(0, 40);
        if (failure.empty() && next % 1000 == 7 && text.size() != want.size() + 65536)
            failure = "message " + std::to_string(next) + " has " + std::to_string(text.size()) + " bytes";
        next++;
    }
    sender.join();
    // Messages still missing after the sender is joined are reported as the failure.
    if (failure.empty() && next < count)
        failure = "only " + std::to_string(next) + " of " + std::to_string(count) + " arrived";
    return failure;
}

TEST(NetwEngine, TwoEnginesExchangeAHundredThousandMessagesEachWay)
{
    EnginePair p;
    ASSERT_NE(p.b, nullptr);
    size_t queued0, taken0, queued1, taken1;
    // The counters take no record, so they cover all traffic in the process between the two reads.
    netw_get_traffic_counters(&queued0, &taken0);
    std::string ab, ba;
    std::thread other([&] { ba = exchange(p.b, p.a, 100000, "ba"); });
    ab = exchange(p.a, p.b, 100000, "ab");
    other.join();
    EXPECT_EQ(ab, "");
    EXPECT_EQ(ba, "");
    netw_get_traffic_counters(&queued1, &taken1);
    // Over 200000 messages the amount queued exceeds five per message, and everything queued was
    // also taken.
    EXPECT_GT(queued1 - queued0, 2 * 100000u * 5);
    EXPECT_EQ(queued1 - queued0, taken1 - taken0);

    /* The quit handshake: A's stop ends both of B's threads by themselves, normally. */
    EXPECT_TRUE(netw_stop_thr_engine(p.a));
    int state = 0, status = 0;
    netw_get_state(p.a, &state, &status);
    EXPECT_EQ(state, NETW_EXITED);
    EXPECT_EQ(status, NETW_THR_ENGINE_STOPPED);
    EXPECT_TRUE(vt::wait_for([&] {
        pthread_mutex_lock(&p.b->eventbolt);
        int n = p.b->nb_running_threads;
        pthread_mutex_unlock(&p.b->eventbolt);
        return n == 0;
    }));
    netw_get_state(p.b, &state, &status);
    // B's threads ended by themselves, but B stays at EXIT_ASKED with the engine still STARTED
    // until its own stop joins them.
    EXPECT_EQ(state, NETW_EXIT_ASKED);
    EXPECT_EQ(status, NETW_THR_ENGINE_STARTED);
    EXPECT_TRUE(netw_stop_thr_engine(p.b));
    EXPECT_EQ(state_of(p.b), NETW_EXITED);
    EXPECT_EQ(netw_get_error_count(p.a), 0) << ring(p.a);
    EXPECT_EQ(netw_get_error_count(p.b), 0) << ring(p.b);
}

TEST(NetwEngine, EnginesOverTlsShareTheSessionSafely)
{
    vt::TestPki pki;
    ASSERT_EQ(pki.create(), "");
    NETWORK *listener = nullptr;
    // Port "0" lets the system pick a port, which getsockname reads back for the client.
    ASSERT_EQ(netw_make_listening(&listener, "127.0.0.1", "0", 5, 1), 1);
    ASSERT_EQ(netw_set_crypto(listener, pki.self_key.c_str(), pki.self_cert.c_str()), 1) << ring(listener);
    // Set by hand so the accepted connection speaks TLS.
    listener->crypto_algo = NETW_ENCRYPT_OPENSSL;
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    getsockname(listener->link.socket, (sockaddr *)&addr, &len);
    NETWORK *client = nullptr;
    int handshake = 0;
    // The client handshakes on its own thread while netw_accept_from_ex runs the server side. Each
    // side would otherwise wait on the other.
    std::thread t([&] {
        int fd = vt::connect_loopback(ntohs(addr.sin_port));
        // Verification is off for the self-made certificate.
        if (netw_ssl_adopt_client_fd(&client, fd, "127.0.0.1", "0") == 1 && netw_ssl_set_verify(client, 0) == 1)
            handshake = netw_ssl_do_handshake(client, NULL);
    });
    int error = 0;
    NETWORK *server = netw_accept_from_ex(listener, 0, 0, 5000, &error);
    t.join();
    ASSERT_NE(server, nullptr);
    ASSERT_EQ(handshake, 1) << ring(client);
    ASSERT_TRUE(netw_start_thr_engine(server));
    ASSERT_TRUE(netw_start_thr_engine(client));

    /* Both directions at once: reads and writes meet on the one session all the time. */
    std::string up, down;
    std::thread other([&] { down = exchange(server, client, 20000, "down"); });
    up = exchange(client, server, 20000, "up");
    other.join();
    EXPECT_EQ(up, "");
    EXPECT_EQ(down, "");

    /* An empty message travels as a frame of length 0 and arrives empty. */
    K_STR *empty = new_kstr(1);
    // A record with capacity 1 and nothing written is accepted and sent as a zero-length frame.
    // The refusal at the door depends on a zero capacity.
    ASSERT_TRUE(netw_add_msg(client, empty));
    K_STR *got = netw_wait_msg(server, 1000, 10000000);
    ASSERT_NE(got, nullptr) << ring(server);
    EXPECT_EQ(got->written, 0u);
    EXPECT_EQ(got->length, 1u);
    free_kstr(&got);

    EXPECT_TRUE(netw_stop_thr_engine(client));
    EXPECT_EQ(state_of(client), NETW_EXITED);
    EXPECT_TRUE(netw_stop_thr_engine(server));
    EXPECT_EQ(netw_get_error_count(client), 0) << ring(client);
    EXPECT_EQ(netw_get_error_count(server), 0) << ring(server);

    /* A TLS peer that never answers the quit word: the stop gives up after its bound all the same. */
    netw_set(server, NETW_RUN);
    ASSERT_TRUE(netw_start_thr_engine(server));
    EXPECT_TRUE(vt::wait_for([] { return engine_thread_in("netw-recv", SYS_poll) ||
                                         engine_thread_in("netw-recv", SYS_ppoll); }));
    vt::LogCapture cap(WARNING);
    const int64_t t0 = kp_monotonic_ns();
    EXPECT_TRUE(netw_stop_thr_engine(server));
    const int64_t ms = (kp_monotonic_ns() - t0) / 1000000;
    // The stop takes at least its bound (50 ms slack) before it shuts the socket down.
    EXPECT_GE(ms, NETW_ENGINE_STOP_WAIT_MSEC - 50);
    EXPECT_LT(ms, NETW_ENGINE_STOP_WAIT_MSEC + 3000);
    EXPECT_TRUE(cap.contains("shutting the socket down")) << cap.text();
    EXPECT_EQ(state_of(server), NETW_EXITED);
    netw_close(&client);
    netw_close(&server);
    netw_close(&listener);
}

TEST(NetwEngine, FramesCarryFlagsLengthAndPossiblyCompressedPayload)
{
    /* Payloads around the 90 % line: random bytes, then a run that zlib folds away. */
    const size_t size = 1000;
    std::vector<std::pair<std::string, uint32_t>> near90;
    int below = 0, above = 0;
    // Twenty-five payloads of 1000 bytes: r random bytes and the rest 'a'. zlib is kept only when
    // its output is at most 90 % of the payload, for example 900 bytes or fewer here. The asserts
    // make sure cases fall on both sides of that line.
    for (size_t r = 820; r < 920; r += 4) {
        std::string data = random_bytes(r, 7) + std::string(size - r, 'a');
        K_STR *src = kstr_of(data);
        K_STR *z = zip_kstr(src);
        free_kstr(&src);
        ASSERT_NE(z, nullptr);
        const bool packed = z->written * 100 <= size * 90;
        (packed ? below : above)++;
        // The expected flags follow zip_kstr's own output size, on the assumption that the engine
        // compresses the same way.
        near90.push_back({data, packed ? 0x10040u : 0x40u});
        free_kstr(&z);
    }
    ASSERT_GT(below, 0);
    ASSERT_GT(above, 0);

    struct Case {
        const char *name;
        int mode;
        std::string payload;
        uint32_t flags;
    } cases[] = {
        {"255 bytes stay plain", 1, std::string(255, 'a'), 0x40},
        {"256 bytes go as zlib", 1, std::string(256, 'a'), 0x10040},
        {"LZ4 mode", 2, std::string(4000, 'b'), 0x20040},
        {"no compression", 0, std::string(4000, 'b'), 0x40},
        {"random bytes gain nothing", 1, random_bytes(3000, 1), 0x40},
        {"nothing written", 1, "", 0x40},
        {"binary", 1, std::string("\0\x80\xff", 3), 0x40},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    for (const auto &n : near90)
        all.push_back({"near 90 %", 1, n.first, n.second});
    vt::RecordAndPeer rp;
    ASSERT_TRUE(netw_start_thr_engine(rp.netw));
    for (const auto &c : all) {
        // The mode is changed on the running engine before each message.
        netw_set_compression_mode(rp.netw, c.mode);
        ASSERT_TRUE(netw_add_msg(rp.netw, kstr_of(c.payload))) << c.name;
        std::string head = vt::read_exactly(rp.peer, 8);
        ASSERT_EQ(head.size(), 8u) << c.name;
        EXPECT_EQ(be32_at(head, 0), c.flags) << c.name;
        // A zero length means no body follows, so nothing is read.
        std::string body = be32_at(head, 4) ? vt::read_exactly(rp.peer, be32_at(head, 4)) : "";
        ASSERT_EQ(body.size(), be32_at(head, 4)) << c.name;
        std::string plain = body;
        if (c.flags & (NETW_COMPRESSED_ZLIB | NETW_COMPRESSED_LZ4)) {
            K_STR *packed = kstr_of(body);
            K_STR *out = (c.flags & NETW_COMPRESSED_LZ4) ? unzip4_kstr(packed) : unzip_kstr(packed);
            free_kstr(&packed);
            ASSERT_NE(out, nullptr) << c.name;
            plain = take_text(out);
            // A compressed frame must be smaller than its payload.
            EXPECT_LT(body.size(), c.payload.size()) << c.name;
        }
        EXPECT_EQ(plain, c.payload) << c.name;
    }

    /* Refusals at the door: an empty record logs, an empty buffer does not. */
    vt::LogCapture cap;
    // A zero-capacity record with a buffer is refused with a log line and stays the caller's to
    // free.
    K_STR *none = new_kstr(0);
    none->data = (char *)malloc(1);
    EXPECT_FALSE(netw_add_msg(rp.netw, none));
    EXPECT_TRUE(cap.contains("Empty messages are not supported.")) << cap.text();
    free_kstr(&none);
    cap.clear();
    char byte = 'x';
    // A zero length is refused silently and the buffer is not taken.
    EXPECT_FALSE(netw_add_msg_ex(rp.netw, &byte, 0));
    EXPECT_EQ(cap.text(), "");
    /* A caller's buffer goes out as it is and is freed by the engine. */
    char *owned = strdup("raw buffer");
    ASSERT_TRUE(netw_add_msg_ex(rp.netw, owned, 10));
    // Ten bytes are below the 256-byte line, so the frame goes out plain.
    EXPECT_EQ(vt::read_exactly(rp.peer, 18), frame(0x40, "raw buffer"));
}

/* What a raw peer sends to an engine, and how the receive thread must take it. */
struct HostileCase {
    const char *name;
    std::string bytes;
    bool then_close;        /* the peer closes after the bytes */
    int end_state;          /* state once the receive thread has ended */
    // Messages expected in the receive queue, in order.
    std::vector<std::string> queued;
    const char *log;        /* a fragment of the log, or nullptr */
};

TEST(NetwEngine, HostileAndTruncatedFramesEndTheReceiveThreadCleanly)
{
    K_STR *src = kstr_of(std::string(600, 'h'));
    K_STR *lz = zip4_kstr(src);
    K_STR *zl = zip_kstr(src);
    const std::string lz4_form(lz->data, lz->written), zlib_form(zl->data, zl->written);
    free_kstr(&src);
    free_kstr(&lz);
    free_kstr(&zl);
    const std::string h600(600, 'h');

    // Unknown bits such as 0x1234 still deliver the payload. The quit is the word 0x80 alone:
    // 0x10080 is read as a zlib frame. With both codec bits set, LZ4 decodes.
    const HostileCase cases[] = {
        {"quit word", be32(0x80), false, NETW_EXIT_ASKED, {}, "receiving order to QUIT !"},
        {"frames then quit", frame(0x40, "one") + frame(0x1234, "two") + be32(0x80), false, NETW_EXIT_ASKED,
         {"one", "two"}, nullptr},
        {"0x00010080 is no quit", frame(0x10080, zlib_form), true, NETW_EXIT_ASKED, {h600}, nullptr},
        {"both codec bits mean LZ4", frame(0x30040, lz4_form), true, NETW_EXIT_ASKED, {h600}, nullptr},
        {"empty frame", frame(0x40, ""), true, NETW_EXIT_ASKED, {""}, nullptr},
        {"empty compressed frame", frame(0x10040, ""), false, NETW_ERROR, {},
         "failed to decompress payload (0 bytes, codec=zlib); dropping"},
        {"garbage called LZ4", frame(0x20040, "not an lz4 block"), false, NETW_ERROR, {},
         "failed to decompress payload (16 bytes, codec=lz4); dropping"},
        {"zlib size header lies", frame(0x10040, be32(0x7FFFFFFF) + zlib_form.substr(4)), false, NETW_ERROR, {},
         "codec=zlib"},
        {"length above the limit", be32(0x40) + be32(0x40000001), false, NETW_ERROR, {},
         "Rejected oversized frame from socket"},
        {"length at the limit, then the peer goes", be32(0x40) + be32(0x40000000) + "only a little", true,
         NETW_EXIT_ASKED, {}, "Receive thread exiting correctly"},
        {"length 4 GiB", be32(0x40) + be32(0xFFFFFFFF), false, NETW_ERROR, {}, "(1073741824 bytes)"},
        {"cut in the flags word", "\0\0", true, NETW_EXIT_ASKED, {}, nullptr},
        {"cut in the length word", be32(0x40) + "\0\0", true, NETW_EXIT_ASKED, {}, nullptr},
        {"cut in the payload", frame(0x40, "whole") + be32(0x40) + be32(100) + "part", true, NETW_EXIT_ASKED,
         {"whole"}, nullptr},
    };
    for (const auto &c : cases) {
        vt::LogCapture cap;
        vt::RecordAndPeer rp;
        ASSERT_TRUE(netw_start_thr_engine(rp.netw)) << c.name;
        ASSERT_TRUE(vt::send_text(rp.peer, c.bytes)) << c.name;
        if (c.then_close)
            rp.close_peer();
        // First the state leaves RUN, then it settles on the expected end state.
        EXPECT_TRUE(vt::wait_for([&] { return state_of(rp.netw) != NETW_RUN; })) << c.name;
        EXPECT_TRUE(vt::wait_for([&] { return state_of(rp.netw) == c.end_state; })) << c.name;
        for (const auto &want : c.queued) {
            K_STR *got = netw_get_msg(rp.netw);
            ASSERT_NE(got, nullptr) << c.name;
            // Each received message has a terminator byte right after its written bytes.
            EXPECT_EQ(got->data[got->written], '\0') << c.name;
            EXPECT_EQ(take_text(got), want) << c.name;
        }
        EXPECT_EQ(netw_get_msg(rp.netw), nullptr) << c.name;
        if (c.log) {
            EXPECT_TRUE(cap.contains(c.log)) << c.name << "\n" << cap.text();
        }
        /* An engine told to quit answers with its own quit word. */
        if (!c.then_close && c.end_state == NETW_EXIT_ASKED) {
            EXPECT_EQ(vt::read_exactly(rp.peer, 4), be32(0x80)) << c.name;
        }
        EXPECT_TRUE(netw_stop_thr_engine(rp.netw)) << c.name;
        /* The ring is the threads' until they are joined. */
        if (c.end_state == NETW_ERROR) {
            EXPECT_NE(ring(rp.netw).find("Receive thread exiting with code"), std::string::npos) << c.name;
        }
    }
}

TEST(NetwEngine, StopIsBoundedWhenThePeerNeverAnswers)
{
    struct {
        const char *name;
        std::string message; /* what the engine is busy sending when stopped */
    } cases[] = {
        {"blocked in receive, peer silent", ""},
        {"blocked in send, peer not reading", std::string(32 << 20, 's')}, /* far more than the socket buffers */
    };
    for (const auto &c : cases) {
        vt::LogCapture cap(WARNING);
        vt::RecordAndPeer rp;
        // Compression is off so the 32 MiB message stays far bigger than the socket buffers and
        // the send really blocks.
        netw_set_compression_mode(rp.netw, 0);
        ASSERT_TRUE(netw_start_thr_engine(rp.netw));
        /* Both threads must really sit in their system calls, not merely be about to. */
        if (!c.message.empty()) {
            ASSERT_TRUE(netw_add_msg(rp.netw, kstr_of(c.message)));
        }
        EXPECT_TRUE(vt::wait_for([] { return engine_thread_in("netw-recv", SYS_recvfrom); })) << c.name;
        if (!c.message.empty()) {
            EXPECT_TRUE(vt::wait_for([] { return engine_thread_in("netw-send", SYS_sendto); })) << c.name;
        }
        const int64_t t0 = kp_monotonic_ns();
        EXPECT_TRUE(netw_stop_thr_engine(rp.netw)) << c.name;
        const int64_t ms = (kp_monotonic_ns() - t0) / 1000000;
        EXPECT_GE(ms, NETW_ENGINE_STOP_WAIT_MSEC - 50) << c.name;
        EXPECT_LT(ms, NETW_ENGINE_STOP_WAIT_MSEC + 3000) << c.name;
        // The log gives the stop bound of 2000 ms.
        EXPECT_TRUE(cap.contains("engine threads still running after 2000 ms, shutting the socket down"))
            << c.name << "\n" << cap.text();
        // Even after giving up on the threads, the stop leaves the record EXITED and STOPPED.
        int state = 0, status = 0;
        netw_get_state(rp.netw, &state, &status);
        EXPECT_EQ(state, NETW_EXITED) << c.name;
        EXPECT_EQ(status, NETW_THR_ENGINE_STOPPED) << c.name;
    }
}

TEST(NetwEngine, StartAndStopRefuseTheWrongStatus)
{
    vt::LogCapture cap;
    EnginePair p(false);
    EXPECT_FALSE(netw_stop_thr_engine(p.a));
    EXPECT_TRUE(cap.contains("Thread engine status already stopped for network"));
    ASSERT_TRUE(netw_start_thr_engine(p.a));
    EXPECT_FALSE(netw_start_thr_engine(p.a));
    EXPECT_TRUE(cap.contains("THR Engine already started for network"));
    pthread_mutex_lock(&p.a->eventbolt);
    // A started engine counts two running threads, one sending and one receiving.
    EXPECT_EQ(p.a->nb_running_threads, 2);
    pthread_mutex_unlock(&p.a->eventbolt);
    ASSERT_TRUE(netw_start_thr_engine(p.b));
    /* netw_close stops a running engine itself; the peer's quit reaches the other side. */
    netw_close(&p.a);
    EXPECT_TRUE(vt::wait_for([&] { return state_of(p.b) == NETW_EXIT_ASKED; }));
    EXPECT_TRUE(netw_stop_thr_engine(p.b));
    /* A stopped engine starts again on a running connection. */
    netw_set(p.b, NETW_RUN);
    EXPECT_TRUE(netw_start_thr_engine(p.b));
}

TEST(NetwEngine, WaitReturnsAMessageOrGivesUp)
{
    vt::RecordAndPeer rp;
    ASSERT_TRUE(netw_start_thr_engine(rp.netw));
    std::thread late([&] {
        k_usleep(20000);
        vt::send_text(rp.peer, frame(0x40, "late"));
    });
    // The frame arrives 20 ms into a wait that is still going, and the wait returns it.
    K_STR *got = netw_wait_msg(rp.netw, 1000, 0);
    late.join();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(take_text(got), "late");

    struct {
        uint32_t refresh;
        size_t timeout;
    } idle[] = {{100, 1000}, {1000, 5000}, {0, 1000}};
    for (const auto &w : idle) {
        netw_clear_errors(rp.netw);
        EXPECT_EQ(netw_wait_msg(rp.netw, w.refresh, w.timeout), nullptr);
        EXPECT_NE(ring(rp.netw).find("timeouted after waiting " + std::to_string(w.timeout) + " msecs"),
                  std::string::npos)
            << ring(rp.netw);
    }
    // The peer's quit word is answered with the engine's own before the stop.
    vt::send_text(rp.peer, be32(0x80));
    EXPECT_EQ(vt::read_exactly(rp.peer, 4), be32(0x80));
    EXPECT_TRUE(netw_stop_thr_engine(rp.netw));
    netw_clear_errors(rp.netw);
    // Once stopped, a wait gives null and the ring notes that the record is no longer running.
    EXPECT_EQ(netw_wait_msg(rp.netw, 100, 0), nullptr);
    EXPECT_NE(ring(rp.netw).find("got no answer and netw"), std::string::npos) << ring(rp.netw);
}

TEST(NetwEngine, QueueLimitsRefuseOrEndAndUnlimitedQueuesReportGrowth)
{
    {
        // The send limit is 2 and the receive queue unlimited. No engine runs, so both messages
        // stay queued and the third is refused. A refused record or buffer stays the caller's to
        // free.
        vt::RecordAndPeer rp(2, 0);
        EXPECT_TRUE(netw_add_msg(rp.netw, kstr_of("1")));
        EXPECT_TRUE(netw_add_msg(rp.netw, kstr_of("2")));
        K_STR *third = kstr_of("3");
        EXPECT_FALSE(netw_add_msg(rp.netw, third));
        free_kstr(&third);
        char *bytes = strdup("4");
        EXPECT_FALSE(netw_add_msg_ex(rp.netw, bytes, 1));
        free(bytes);
    }
    {
        /* A full receive queue ends the receive thread; the message it could not queue is released. */
        vt::LogCapture cap;
        // With a receive limit of 1, "kept" is queued and "refused" is not, which ends the thread
        // with NETW_ERROR.
        vt::RecordAndPeer rp(0, 1);
        ASSERT_TRUE(netw_start_thr_engine(rp.netw));
        vt::send_text(rp.peer, frame(0x40, "kept") + frame(0x40, "refused"));
        EXPECT_TRUE(vt::wait_for([&] { return state_of(rp.netw) == NETW_ERROR; }));
        EXPECT_TRUE(cap.contains("Error adding receved message from socket")) << cap.text();
        EXPECT_EQ(take_text(netw_get_msg(rp.netw)), "kept");
    }
    {
        vt::LogCapture cap(WARNING);
        vt::RecordAndPeer rp;
        // An unlimited send queue warns at each multiple of the report step, here at 1024 and 2048
        // messages, and not in between.
        for (int i = 0; i < NETW_QUEUE_REPORT_STEP * 2; i++)
            ASSERT_TRUE(netw_add_msg(rp.netw, kstr_of("m")));
        EXPECT_TRUE(cap.contains("send queue holds 1024 messages")) << cap.text();
        EXPECT_TRUE(cap.contains("send queue holds 2048 messages")) << cap.text();
        EXPECT_FALSE(cap.contains("holds 1025"));
    }
}

} // namespace
