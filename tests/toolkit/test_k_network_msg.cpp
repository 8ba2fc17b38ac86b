/* Typed messages: exact wire bytes, round trips, hostile wire strings, the message kinds and their senders. */
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>

#include <random>
#include <string>
#include <vector>

#include "k_network_msg.h"
#include "k_network_pool.h"
#include "log_capture.h"

namespace {

std::string bytes_of(const K_STR *s)
{
    // This uses written, the byte count, and ignores length, which runs one past the data.
    return std::string(s->data, s->written);
}

std::string be32(uint32_t v)
{
    // Builds a 32-bit value as four bytes, most significant first, the byte order each count and
    // int takes on the wire.
    return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
}

/* A wire string built from raw bytes, as a peer would send it. */
struct Wire {
    K_STR *s;
    // The K_STR is sized one byte past the input, and written is set to the exact byte count, as a
    // received string would be.
    explicit Wire(const std::string &bytes) : s(new_kstr(bytes.size() + 1))
    {
        memcpy(s->data, bytes.data(), bytes.size());
        s->written = bytes.size();
    }
    ~Wire() { free_kstr(&s); }
};

/* Serialises a message made by `fill` and deletes it. */
template <class Fill> std::string encode(Fill fill)
{
    NETW_MSG *m = NULL;
    EXPECT_TRUE(create_msg(&m));
    fill(m);
    K_STR *s = make_str_from_msg(m);
    delete_msg(&m);
    EXPECT_NE(s, nullptr);
    std::string out = s ? bytes_of(s) : "";
    free_kstr(&s);
    return out;
}

// The cases give the layout: three 32-bit counts (ints, doubles, strings), then all ints, then all
// doubles, then each string as its length (written plus one) followed by its written count and its
// bytes. The last case shows the sections follow that order whatever order the items were added
// in.
TEST(NetwMsg, WireBytesAreTheDocumentedOnes)
{
    const std::string zero4(4, '\0');
    struct {
        const char *name;
        std::string got, want;
    } cases[] = {
        {"empty", encode([](NETW_MSG *) {}), std::string(12, '\0')},
        {"double 1.0", encode([](NETW_MSG *m) { add_nb_to_msg(m, 1.0); }),
         zero4 + be32(1) + zero4 + std::string("\x3F\xF0\0\0\0\0\0\0", 8)},
        {"negative int", encode([](NETW_MSG *m) { add_int_to_msg(m, -2); }),
         be32(1) + zero4 + zero4 + be32(0xFFFFFFFEu)},
        {"abc", encode([](NETW_MSG *m) { add_strdup_to_msg(m, "abc"); }),
         zero4 + zero4 + be32(1) + be32(4) + be32(3) + "abc"},
        {"ints before doubles before strings",
         encode([](NETW_MSG *m) {
             add_strdup_to_msg(m, "z");
             add_nb_to_msg(m, -2.0);
             add_int_to_msg(m, 7);
         }),
         be32(1) + be32(1) + be32(1) + be32(7) + std::string("\xC0\0\0\0\0\0\0\0", 8) + be32(2) + be32(1) + "z"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.got, c.want) << c.name;

    K_STR *quit = netmsg_make_quit_msg();
    ASSERT_NE(quit, nullptr);
    // The quit message is a single int of 9, read back by netw_msg_get_type as the first int.
    EXPECT_EQ(bytes_of(quit), be32(1) + zero4 + zero4 + be32(9));
    EXPECT_EQ(quit->length, quit->written + 1);
    EXPECT_EQ(quit->data[quit->written], '\0');
    EXPECT_EQ(netw_msg_get_type(quit), 9);
    EXPECT_TRUE(netw_get_quit(quit));
    free_kstr(&quit);
}

TEST(NetwMsg, RoundTripKeepsEveryItemInOrder)
{
    const std::vector<int> ints = {1, 2, 3, INT32_MIN, INT32_MAX, 0, -1};
    const std::vector<double> doubles = {1.0, -0.0, 1e-300, -INFINITY, 3.141592653589793, 2.5e300};
    // The 70000-byte string checks that string sizes are not limited to 16 bits, and the embedded
    // NUL and 0xff bytes check that strings are copied by count.
    const std::vector<std::string> strings = {"abc", std::string("a\0b\xff", 4), "", std::string(70000, 'q')};
    NETW_MSG *m = NULL;
    ASSERT_TRUE(create_msg(&m));
    for (int v : ints)
        ASSERT_TRUE(add_int_to_msg(m, v));
    for (double v : doubles)
        ASSERT_TRUE(add_nb_to_msg(m, v));
    for (const auto &s : strings)
        ASSERT_TRUE(add_bytes_to_msg(m, s.data(), s.size()));
    K_STR *wire = make_str_from_msg(m);
    delete_msg(&m);
    ASSERT_NE(wire, nullptr);

    NETW_MSG *back = make_msg_from_str(wire);
    free_kstr(&wire);
    ASSERT_NE(back, nullptr);
    for (int v : ints) {
        int got = 0;
        ASSERT_TRUE(get_int_from_msg(back, &got));
        EXPECT_EQ(got, v);
    }
    for (double v : doubles) {
        double got = 0;
        ASSERT_TRUE(get_nb_from_msg(back, &got));
        EXPECT_EQ(memcmp(&got, &v, sizeof v), 0) << v; /* bit for bit: -0.0 stays negative */
    }
    for (const auto &s : strings) {
        K_STR *got = NULL;
        ASSERT_TRUE(get_kstr_from_msg(back, &got));
        EXPECT_EQ(bytes_of(got), s);
        EXPECT_EQ(got->length, got->written + 1); /* whatever length the sender wrote */
        EXPECT_EQ(got->data[got->written], '\0');
        free_kstr(&got);
    }
    // Each list is read in FIFO order, and once it is exhausted every getter returns false.
    int i;
    double d;
    K_STR *k = NULL;
    EXPECT_FALSE(get_int_from_msg(back, &i));
    EXPECT_FALSE(get_nb_from_msg(back, &d));
    EXPECT_FALSE(get_kstr_from_msg(back, &k));
    delete_msg(&back);
}

TEST(NetwMsg, HostileWireStringsAreRefusedWhole)
{
    // The cases cover counts whose byte size overflows 32 bits, string headers that claim more
    // data than is present, and the rule that written must be less than length. They also show
    // that bytes after the last item are accepted, and that a length of exactly
    // NETW_MSG_MAX_STRING_LENGTH passes.
    const std::string z = be32(0);
    struct {
        const char *name;
        std::string bytes;
        const char *log; /* nullptr: decodes */
    } cases[] = {
        {"11 bytes", std::string(11, '\0'), "message too short: 11 bytes, need at least 12"},
        {"one int claimed, none there", be32(1) + z + z, "message claims 1 ints but only 0 bytes remain"},
        {"all ints claimed", be32(0xFFFFFFFFu) + z + z + be32(5), "message claims 4294967295 ints but only 4 bytes"},
        {"double cut short", z + be32(1) + z + std::string("\x3F\xF0\0\0", 4), "message claims 1 floats but only 4 bytes remain"},
        {"all doubles claimed", z + be32(0xFFFFFFFFu) + z, "message claims 4294967295 floats"},
        {"string headers missing", z + z + be32(1) + "abcd",
         "message claims 1 strings but only 4 bytes remain (need at least 8 for headers)"},
        {"all strings claimed", z + z + be32(0xFFFFFFFFu) + std::string(16, '\0'), "message claims 4294967295 strings"},
        {"second string header missing", z + z + be32(2) + be32(9) + be32(8) + "12345678",
         "string 1/2: not enough data for string headers (0 remaining)"},
        {"length 0", z + z + be32(1) + be32(0) + be32(0), "string 0/1: written (0) >= length (0)"},
        {"written equals length", z + z + be32(1) + be32(3) + be32(3) + "abc", "string 0/1: written (3) >= length (3)"},
        {"written beyond the data", z + z + be32(1) + be32(100) + be32(50) + "abc",
         "string 0/1: written size 50 exceeds remaining 3 bytes"},
        {"written near 4 GiB", z + z + be32(1) + be32(0xFFFFFFFFu) + be32(0xFFFFFFFEu) + "abc",
         "string 0/1: written size 4294967294 exceeds remaining 3 bytes"},
        {"length above the limit", z + z + be32(1) + be32(0x40000001u) + be32(1) + "x",
         "string 0/1: length 1073741825 exceeds NETW_MSG_MAX_STRING_LENGTH (1073741824)"},
        {"length at the limit", z + z + be32(1) + be32(0x40000000u) + be32(1) + "x", nullptr},
        {"bytes after the last string", z + z + be32(1) + be32(2) + be32(1) + "x" + "trailing", nullptr},
        {"ints with trailing bytes", be32(1) + z + z + be32(3) + "zz", nullptr},
    };
    for (const auto &c : cases) {
        size_t made0, gone0, made1, gone1;
        // Comparing how many messages were made and how many were freed around each decode shows
        // that a refused decode frees whatever it had built.
        netw_msg_get_alloc_counters(&made0, &gone0);
        vt::LogCapture cap;
        Wire w(c.bytes);
        NETW_MSG *m = make_msg_from_str(w.s);
        EXPECT_EQ(bytes_of(w.s), c.bytes) << c.name; /* the input is never touched */
        if (c.log) {
            EXPECT_EQ(m, nullptr) << c.name;
            EXPECT_TRUE(cap.contains(c.log)) << c.name << "\n" << cap.text();
        } else {
            EXPECT_NE(m, nullptr) << c.name << "\n" << cap.text();
        }
        if (m)
            delete_msg(&m);
        netw_msg_get_alloc_counters(&made1, &gone1);
        EXPECT_EQ(made1 - made0, gone1 - gone0) << c.name; /* nothing half-built is left */
    }
}

TEST(NetwMsg, EveryTruncationOfAMessageIsRefusedAndRandomBytesNeverCrash)
{
    std::string full = encode([](NETW_MSG *m) {
        add_int_to_msg(m, 3);
        add_int_to_msg(m, -1);
        add_nb_to_msg(m, 0.5);
        add_strdup_to_msg(m, "name");
        add_bytes_to_msg(m, "", 0);
        add_strdup_to_msg(m, "text");
    });
    {
        vt::LogCapture cap(LOG_SILENT);
        // Every strict prefix of a valid message is refused: each cut either breaks the header or
        // leaves a claimed item short.
        for (size_t n = 0; n < full.size(); n++) {
            Wire w(full.substr(0, n));
            NETW_MSG *m = make_msg_from_str(w.s);
            EXPECT_EQ(m, nullptr) << "prefix of " << n << " bytes";
            if (m)
                delete_msg(&m);
        }
    }
    /* Random bytes under a small header: whatever decodes encodes again to the same items. */
    std::mt19937 rng(1234);
    vt::LogCapture cap(LOG_SILENT);
    for (int round = 0; round < 3000; round++) {
        // Small header counts, with three in four extra bytes kept below 16, make some random
        // inputs decode. Whatever decodes must re-encode into bytes that decode again. The fixed
        // seed keeps runs repeatable.
        std::string bytes = be32(rng() % 4) + be32(rng() % 3) + be32(rng() % 3);
        size_t extra = rng() % 64;
        for (size_t i = 0; i < extra; i++)
            bytes += (char)(rng() % 4 == 0 ? rng() : rng() % 16);
        Wire w(bytes);
        NETW_MSG *m = make_msg_from_str(w.s);
        if (!m)
            continue;
        K_STR *again = make_str_from_msg(m);
        ASSERT_NE(again, nullptr);
        NETW_MSG *m2 = make_msg_from_str(again);
        EXPECT_NE(m2, nullptr);
        free_kstr(&again);
        delete_msg(&m);
        if (m2)
            delete_msg(&m2);
    }
}

TEST(NetwMsg, TypeIsReadWithoutDecoding)
{
    const std::string z = be32(0);
    struct {
        std::string bytes;
        int type;
        const char *log;
    } cases[] = {
        {be32(2) + z + z + be32(42) + "garbage after", 42, nullptr},
        {be32(1) + z + z + be32(0xFFFFFFFFu), -1, nullptr},
        {std::string(15, '\x01'), -1, nullptr},
        {z + z + z + be32(9), -1, "message has no int fields (nb_int=0), cannot read type"},
    };
    for (const auto &c : cases) {
        vt::LogCapture cap;
        Wire w(c.bytes);
        EXPECT_EQ(netw_msg_get_type(w.s), c.type) << c.bytes.size();
        if (c.log)
            EXPECT_TRUE(cap.contains(c.log)) << cap.text();
        else
            EXPECT_FALSE(cap.contains("ERR")) << cap.text();
    }
}

TEST(NetwMsg, KindsRoundTripThroughTheirReaders)
{
    K_STR *name = char_to_kstr("alice");
    K_STR *pass = char_to_kstr("s3cret");
    K_STR *chan = char_to_kstr("#main");
    K_STR *txt = char_to_kstr("hello there");

    // Ident kinds 0, 1 and 2 round-trip. Kind 3 is refused with a log line, and the name is left
    // null.
    for (int type : {0, 1, 2}) {
        K_STR *w = netmsg_make_ident(type, 77, name, pass);
        int t = -1, ident = 0;
        K_STR *n = NULL, *p = NULL;
        ASSERT_TRUE(netw_get_ident(w, &t, &ident, &n, &p));
        EXPECT_EQ(t, type);
        EXPECT_EQ(ident, 77);
        EXPECT_EQ(std::string(n->data), "alice");
        EXPECT_EQ(std::string(p->data), "s3cret");
        free_kstr(&n);
        free_kstr(&p);
        free_kstr(&w);
    }
    {
        vt::LogCapture cap;
        K_STR *w = netmsg_make_ident(3, 1, name, pass);
        int t = -1, ident = 0;
        K_STR *n = NULL, *p = NULL;
        EXPECT_FALSE(netw_get_ident(w, &t, &ident, &n, &p));
        EXPECT_TRUE(cap.contains("unknow (*type) 3"));
        EXPECT_EQ(n, nullptr);
        free_kstr(&w);
    }
    {
        // The position kind carries type 4, an id, six doubles and a timestamp; the doubles are
        // compared exactly after the round trip.
        K_STR *w = netmsg_make_position_msg(12, 1.5, -2.5, 3, 4, 5, 6.25, 99);
        EXPECT_EQ(netw_msg_get_type(w), 4);
        int id = 0, ts = 0;
        double v[6] = {};
        ASSERT_TRUE(netw_get_position(w, &id, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &ts));
        EXPECT_EQ(id, 12);
        EXPECT_EQ(ts, 99);
        const double want[6] = {1.5, -2.5, 3, 4, 5, 6.25};
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(v[i], want[i]);
        free_kstr(&w);
    }
    {
        K_STR *w = netmsg_make_string_msg(5, 8, name, chan, txt, 0xff00);
        int sender = 0, color = 0;
        K_STR *n = NULL, *c = NULL, *t = NULL;
        ASSERT_TRUE(netw_get_string(w, &sender, &n, &c, &t, &color));
        EXPECT_EQ(sender, 5);
        EXPECT_EQ(color, 0xff00);
        EXPECT_EQ(std::string(n->data) + "|" + c->data + "|" + t->data, "alice|#main|hello there");
        free_kstr(&n);
        free_kstr(&c);
        free_kstr(&t);
        free_kstr(&w);
    }
    for (int type : {5, 6}) {
        K_STR *w = netmsg_make_ping(type, 1, 2, 3);
        int t = 0, a = 0, b = 0, c = 0;
        ASSERT_TRUE(netw_get_ping(w, &t, &a, &b, &c));
        EXPECT_EQ(std::to_string(t) + "," + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c),
                  std::to_string(type) + ",1,2,3");
        free_kstr(&w);
    }

    /* Each reader turns the other kinds away quietly (the ping reader keeps the type it read). */
    K_STR *ping7 = netmsg_make_ping(7, 1, 2, 3);
    K_STR *quit = netmsg_make_quit_msg();
    K_STR *pos = netmsg_make_position_msg(1, 0, 0, 0, 0, 0, 0, 0);
    vt::LogCapture cap;
    int t = 0, a, b, c, id, ts;
    double d[6];
    K_STR *n = NULL, *ch = NULL, *tx = NULL;
    EXPECT_FALSE(netw_get_ping(ping7, &t, &a, &b, &c));
    EXPECT_EQ(t, 7);
    EXPECT_FALSE(netw_get_position(quit, &id, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &ts));
    EXPECT_FALSE(netw_get_string(pos, &id, &n, &ch, &tx, &c));
    EXPECT_FALSE(netw_get_quit(pos));
    EXPECT_FALSE(cap.contains("ERR")) << cap.text();
    free_kstr(&ping7);
    free_kstr(&quit);
    free_kstr(&pos);
    free_kstr(&name);
    free_kstr(&pass);
    free_kstr(&chan);
    free_kstr(&txt);
}

TEST(NetwMsg, ReadersReleaseWhatTheyTookWhenAFieldIsMissing)
{
    // Each wire is short of one field the matching reader needs. A first int of 3 routes to the
    // string reader, 4 to position, and 5 to ping.
    struct {
        const char *name;
        std::string wire;
        const char *log;
    } cases[] = {
        {"ident without passwd", encode([](NETW_MSG *m) {
             add_int_to_msg(m, 1);
             add_int_to_msg(m, 2);
             add_strdup_to_msg(m, "only name");
         }),
         "failed to extract name/passwd from ident message"},
        {"ident without ident", encode([](NETW_MSG *m) { add_int_to_msg(m, 1); }),
         "failed to extract type/ident from ident message"},
        {"string without txt", encode([](NETW_MSG *m) {
             for (int v : {3, 1, 2, 0})
                 add_int_to_msg(m, v);
             add_strdup_to_msg(m, "n");
             add_strdup_to_msg(m, "c");
         }),
         "failed to extract string fields from string message"},
        {"string without color", encode([](NETW_MSG *m) {
             for (int v : {3, 1, 2})
                 add_int_to_msg(m, v);
         }),
         "failed to extract int fields from string message"},
        {"position short of a double", encode([](NETW_MSG *m) {
             add_int_to_msg(m, 4);
             add_int_to_msg(m, 1);
             add_nb_to_msg(m, 1.0);
         }),
         "failed to extract fields from position message"},
        {"ping short of an int", encode([](NETW_MSG *m) {
             add_int_to_msg(m, 5);
             add_int_to_msg(m, 1);
         }),
         "failed to extract fields from ping message"},
        {"no ints at all", encode([](NETW_MSG *m) { add_strdup_to_msg(m, "x"); }), "failed to extract type"},
    };
    for (const auto &c : cases) {
        vt::LogCapture cap;
        Wire w(c.wire);
        int t, i, color, ts;
        double d[6];
        K_STR *a = NULL, *b = NULL, *x = NULL;
        // All four readers run on each wire and their results are combined. Every one must fail,
        // leave every output pointer null and leave the wire bytes unchanged.
        int ok = netw_get_ident(w.s, &t, &i, &a, &b) | netw_get_string(w.s, &i, &a, &b, &x, &color) |
                 netw_get_position(w.s, &i, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &ts) |
                 netw_get_ping(w.s, &t, &i, &i, &i);
        EXPECT_FALSE(ok) << c.name;
        EXPECT_TRUE(cap.contains(c.log)) << c.name << "\n" << cap.text();
        EXPECT_EQ(a, nullptr) << c.name;
        EXPECT_EQ(b, nullptr) << c.name;
        EXPECT_EQ(x, nullptr) << c.name;
        EXPECT_EQ(bytes_of(w.s), c.wire);
    }
}

TEST(NetwMsg, RecordAndTakeFunctionsEdgeCases)
{
    vt::LogCapture cap;
    size_t made0, gone0, made1, gone1;
    netw_msg_get_alloc_counters(&made0, &gone0);
    NETW_MSG *m = NULL;
    ASSERT_TRUE(create_msg(&m));
    NETW_MSG *keep = m;
    // A second create_msg into a non-null pointer fails with a log and leaves the existing message
    // in place.
    EXPECT_FALSE(create_msg(&m));
    EXPECT_TRUE(cap.contains("create_msg destination is valid and should be NULL !"));
    EXPECT_EQ(m, keep);

    /* A string taken into a variable that already holds one: logged, overwritten. */
    ASSERT_TRUE(add_strdup_to_msg(m, "first"));
    ASSERT_TRUE(add_strdup_to_msg(m, "second"));
    K_STR *held = NULL;
    ASSERT_TRUE(get_kstr_from_msg(m, &held));
    K_STR *before = held;
    // Taking a string into a pointer that already holds one logs and overwrites it without freeing
    // it, so the test frees the old one itself.
    ASSERT_TRUE(get_kstr_from_msg(m, &held));
    EXPECT_TRUE(cap.contains("Previous pointer value"));
    EXPECT_EQ(std::string(held->data), "second");
    free_kstr(&before);
    free_kstr(&held);

    /* Text and bytes handed out are the caller's; an empty string gives FALSE and is gone. */
    ASSERT_TRUE(add_strdup_to_msg(m, "text"));
    ASSERT_TRUE(add_bytes_to_msg(m, "", 0));
    ASSERT_TRUE(add_bytes_to_msg(m, "\0\1\2", 3));
    char *text = NULL;
    ASSERT_TRUE(get_str_from_msg(m, &text));
    EXPECT_STREQ(text, "text");
    free(text);
    void *bytes = (void *)1;
    size_t len = 9;
    // The empty string gives FALSE, with bytes null and len 0, and it is still consumed from the
    // list.
    EXPECT_FALSE(get_bytes_from_msg(m, &bytes, &len));
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(len, 0u);
    ASSERT_TRUE(get_bytes_from_msg(m, &bytes, &len));
    EXPECT_EQ(std::string((char *)bytes, len), std::string("\0\1\2", 3));
    free(bytes);
    EXPECT_EQ(m->tabstr->nb_items, 0u);

    /* add_kstrdup copies, add_kstrptr takes over. */
    K_STR *mine = char_to_kstr("mine");
    ASSERT_TRUE(add_kstrdup_to_msg(m, mine));
    ASSERT_TRUE(add_kstrptr_to_msg(m, mine));
    K_STR *first = NULL, *second = NULL;
    ASSERT_TRUE(get_kstr_from_msg(m, &first));
    ASSERT_TRUE(get_kstr_from_msg(m, &second));
    EXPECT_NE(first, mine);
    // add_kstrptr stores the caller's K_STR itself, so freeing second also frees mine.
    EXPECT_EQ(second, mine);
    free_kstr(&first);
    free_kstr(&second);

    /* A writer refuses a string whose fields do not fit 32 bits, before allocating anything. */
    char small[4] = "abc";
    // One field holds 2^32, which does not fit in a 32-bit wire count.
    K_STR fake = {small, 0x100000000ull, 3};
    ASSERT_TRUE(add_kstrptr_to_msg(m, &fake));
    // Serialising fails before allocating anything, and the string stays queued, so it can be
    // taken back below rather than being freed by delete_msg as a stack object.
    EXPECT_EQ(make_str_from_msg(m), nullptr);
    EXPECT_TRUE(cap.contains("string too long (>=UINT32_MAX) in string list of message"));
    K_STR *back = NULL;
    ASSERT_TRUE(get_kstr_from_msg(m, &back));
    EXPECT_EQ(back, &fake);

    add_int_to_msg(m, 1);
    add_nb_to_msg(m, 1);
    add_strdup_to_msg(m, "x");
    // empty_msg clears all three lists but keeps the message, so the counters show one made and
    // one freed only after delete_msg.
    ASSERT_TRUE(empty_msg(&m));
    EXPECT_EQ(m->tabint->nb_items + m->tabflt->nb_items + m->tabstr->nb_items, 0u);
    ASSERT_TRUE(delete_msg(&m));
    EXPECT_EQ(m, nullptr);
    EXPECT_FALSE(delete_msg(&m));
    EXPECT_TRUE(cap.contains("(*msg) already NULL"));
    netw_msg_get_alloc_counters(&made1, &gone1);
    EXPECT_EQ(made1 - made0, 1u);
    EXPECT_EQ(gone1 - gone0, 1u);
}

TEST(NetwMsg, SendersQueueTheKindsOnTheSendQueue)
{
    // The send queue is created with room for three entries, so the fourth send is refused.
    NETWORK *netw = netw_new(3, 0);
    ASSERT_NE(netw, nullptr);
    K_STR *name = char_to_kstr("n"), *chan = char_to_kstr("c"), *txt = char_to_kstr("t");
    EXPECT_TRUE(netw_send_string_to_all(netw, name, chan, txt, 4));
    netw_set_user_id(netw, 7);
    EXPECT_TRUE(netw_send_string_to(netw, 9, name, chan, txt, 5));
    EXPECT_TRUE(netw_send_quit(netw));
    vt::LogCapture cap;
    EXPECT_FALSE(netw_send_ping(netw, 5, 1, 2, 3)); /* the queue holds three: refused and not leaked */
    EXPECT_TRUE(cap.contains("list is full")) << cap.text();

    struct {
        int sender, color;
    } want[] = {{-1, 4}, {7, 5}};
    for (const auto &w : want) {
        // list_shift_f pops from the front, so messages come out in the order they were sent.
        K_STR *s = (K_STR *)list_shift_f(netw->send_buf, __FILE__, __LINE__);
        ASSERT_NE(s, nullptr);
        int sender = 0, color = 0;
        K_STR *n = NULL, *c = NULL, *t = NULL;
        ASSERT_TRUE(netw_get_string(s, &sender, &n, &c, &t, &color));
        EXPECT_EQ(sender, w.sender);
        EXPECT_EQ(color, w.color);
        free_kstr(&n);
        free_kstr(&c);
        free_kstr(&t);
        free_kstr(&s);
    }
    K_STR *q = (K_STR *)list_shift_f(netw->send_buf, __FILE__, __LINE__);
    EXPECT_TRUE(netw_get_quit(q));
    free_kstr(&q);
    // With the queue drained, the ident and position senders can queue again.
    EXPECT_TRUE(netw_send_ident(netw, 0, 1, name, chan));
    EXPECT_TRUE(netw_send_position(netw, 1, 0, 0, 0, 0, 0, 0, 2));
    free_kstr(&name);
    free_kstr(&chan);
    free_kstr(&txt);
    netw_close(&netw);
}

} // namespace
