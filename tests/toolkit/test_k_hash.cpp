/*
 * Exercises the string- and integer-keyed hash table through its public put, get, remove, walk,
 * print and search calls, plus internal helpers reached through k_hash_internal.h. The MurmurHash3
 * variants are checked against fixed vectors and against a node process, fed through run_capture,
 * that hashes the same random inputs. Each table test builds a table with new_ht, drives it, and
 * then reads the table's fields (seed, size, nb_keys, mode, buckets) directly. LogCapture records
 * the exact messages that refusals must log. The file-wide destroyed map counts destroy calls per
 * pointer, so tests clear it before relying on it.
 */
#include <gtest/gtest.h>

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../../toolkit/src/k_hash_internal.h"
#include "k_hash.h"
#include "log_capture.h"
#include "run_capture.h"
#include "strdup_failure.h"

namespace {

/* A destroy function that counts its calls per pointer. */
std::map<void *, int> destroyed;
// Only counts and never frees, so addresses of stack variables can be stored as values with this
// destroy function.
void count_destroy(void *p) { destroyed[p]++; }

} // namespace

/* ---- hashing ---- */

TEST(HashMurmur, PublishedVectorsAndWideSeed)
{
    uint64_t out[2];
    // Only the first 64-bit word of the 128-bit result is compared with the fixed vector.
    MurmurHash3_x64_128("abc", 3, 0, out);
    EXPECT_EQ(out[0], 0xb4963f3f3fad7867ULL);
    /* A seed past 32 bits must reach both state words whole, not be cut. */
    MurmurHash3_x64_128("abc", 3, 1ULL << 32, out);
    EXPECT_EQ(out[0], 0xeb46582442c6ceda);
    // A fixed output for input 0 catches any change to the internal mixer.
    EXPECT_EQ(_ht_splitmix64(0), 0xe220a8397b1dcdafULL);
}

TEST(HashMurmur, AllThreeVariantsMatchAnIndependentImplementation)
{
    /* Every tail length of every variant (0..47 bytes), random content and seeds, checked by the node
     * package that follows the published reference code. */
    std::mt19937 rng(12345);
    std::vector<std::string> inputs;
    std::vector<uint32_t> seeds;
    std::string request;
    // 48 lengths times 3 repetitions give 144 inputs; repetition 0 always uses seed 0, so the
    // zero-seed path is covered at every length.
    for (int len = 0; len < 48; len++) {
        for (int rep = 0; rep < 3; rep++) {
            std::string s;
            for (int i = 0; i < len; i++)
                s += (char)(rng() & 0xFF);
            uint32_t seed = rep == 0 ? 0 : (uint32_t)rng();
            inputs.push_back(s);
            seeds.push_back(seed);
            // Each request line is hex text and a decimal seed. An empty input is sent as "-" so
            // that no line starts with a space, which trim() on the whole input would strip from
            // the first line.
            request += (s.empty() ? "-" : vt::to_hex(s)) + " " + std::to_string(seed) + "\n";
        }
    }
    std::string module = std::string(VESK_NODE_DIR) + "/node_modules/murmurhash3js-revisited";
    // For each line the script prints three tokens: the x86 32-bit hash padded to 8 hex digits,
    // then the x86 and x64 128-bit hashes as the package's hex text.
    std::string script = "const m=require(process.argv[1]);"
                         "const lines=require('fs').readFileSync(0,'utf8').trim().split('\\n');"
                         "for(const l of lines){const [h,s]=l.split(' ');"
                         "const b=Buffer.from(h==='-'?'':h,'hex');const seed=Number(s);"
                         "console.log(m.x86.hash32(b,seed).toString(16).padStart(8,'0'),"
                         "m.x86.hash128(b,seed),m.x64.hash128(b,seed));}";
    std::string output;
    // With -e, the module path after the script becomes process.argv[1]; the request goes to
    // stdin, and a non-zero exit fails the test at once.
    ASSERT_EQ(vt::run_capture({"node", "-e", script, module}, request, &output), 0)
        << "node and the hash package (scripts/npm.d) are needed";
    std::istringstream lines(output);
    for (size_t k = 0; k < inputs.size(); k++) {
        std::string want32, want86, want64;
        // Each hash is one whitespace-free token, so three extractions consume exactly one input's
        // output.
        ASSERT_TRUE(lines >> want32 >> want86 >> want64) << "oracle gave too few lines";
        const std::string &s = inputs[k];
        uint32_t h32;
        uint32_t h86[4];
        uint64_t h64[2];
        MurmurHash3_x86_32(s.data(), s.size(), seeds[k], &h32);
        MurmurHash3_x86_128(s.data(), s.size(), seeds[k], h86);
        MurmurHash3_x64_128(s.data(), s.size(), seeds[k], h64);
        char got32[9], got86[33], got64[33];
        snprintf(got32, sizeof got32, "%08" PRIx32, h32);
        // The 128-bit results are printed word by word, zero-padded, so the text lines up with the
        // oracle's hex: four 32-bit words for x86 and two 64-bit words for x64.
        snprintf(got86, sizeof got86, "%08" PRIx32 "%08" PRIx32 "%08" PRIx32 "%08" PRIx32, h86[0], h86[1], h86[2],
                 h86[3]);
        snprintf(got64, sizeof got64, "%016" PRIx64 "%016" PRIx64, h64[0], h64[1]);
        EXPECT_EQ(got32, want32) << "x86_32 length " << s.size() << " seed " << seeds[k];
        EXPECT_EQ(got86, want86) << "x86_128 length " << s.size() << " seed " << seeds[k];
        EXPECT_EQ(got64, want64) << "x64_128 length " << s.size() << " seed " << seeds[k];
    }
}

TEST(HashSeed, EveryTableGetsItsOwnSeed)
{
    std::set<uint64_t> seeds;
    std::vector<HASH_TABLE *> tables;
    // The set drops duplicates, so any repeat among the 200 seeds leaves its size below 200.
    for (int i = 0; i < 200; i++) {
        HASH_TABLE *t = new_ht(4);
        ASSERT_NE(t, nullptr);
        seeds.insert(t->seed);
        tables.push_back(t);
    }
    EXPECT_EQ(seeds.size(), 200u);
    /* The seed decides the buckets: the same key lands by the table's own hash. */
    HASH_TABLE *a = tables[0], *b = tables[1];
    EXPECT_NE(_ht_hash_key(a, "key", 3), _ht_hash_key(b, "key", 3));
    uint64_t out[2];
    MurmurHash3_x64_128("key", 3, a->seed, out);
    // A table's key hash is the first 64-bit word of MurmurHash3_x64_128 seeded with the table's
    // own seed.
    EXPECT_EQ(_ht_hash_key(a, "key", 3), out[0]);
    // destroy_ht clears only the loop copy t here, which is harmless because the vector is not
    // used afterwards.
    for (HASH_TABLE *t : tables)
        destroy_ht(&t);
}

/* ---- create, put, get, remove ---- */

TEST(HashTable, CreateRefusesZeroAndDestroyClearsPointer)
{
    vt::LogCapture log;
    EXPECT_EQ(new_ht(0), nullptr);
    EXPECT_TRUE(log.contains("Invalid size 0 for new_ht()"));

    HASH_TABLE *t = new_ht(8);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->mode, HASH_CLASSIC);
    EXPECT_EQ(t->size, 8u);
    // destroy_ht returns TRUE and sets the caller's pointer to NULL, so the second call sees NULL
    // and returns FALSE with an assertion-style message quoting the failed check.
    EXPECT_EQ(destroy_ht(&t), TRUE);
    EXPECT_EQ(t, nullptr);
    log.clear();
    EXPECT_EQ(destroy_ht(&t), FALSE);
    EXPECT_TRUE(log.contains("if( !((*table)) )"));
}

TEST(HashTable, ValuesRoundTripAndOverwriteKeepsCount)
{
    HASH_TABLE *t = new_ht(16);
    int target = 0;
    ASSERT_TRUE(ht_put_int(t, "i", -5));
    ASSERT_TRUE(ht_put_double(t, "d", 2.5));
    ASSERT_TRUE(ht_put_string(t, "s", "text"));
    // NULL destroy and duplicate functions: the table stores the address without ever freeing it.
    ASSERT_TRUE(ht_put_ptr(t, "p", &target, NULL, NULL));
    EXPECT_EQ(t->nb_keys, 4u);

    int64_t i = 0;
    double d = 0;
    char *s = NULL;
    void *p = NULL;
    EXPECT_TRUE(ht_get_int(t, "i", &i));
    EXPECT_EQ(i, -5);
    EXPECT_TRUE(ht_get_double(t, "d", &d));
    EXPECT_EQ(d, 2.5);
    EXPECT_TRUE(ht_get_string(t, "s", &s));
    EXPECT_STREQ(s, "text");
    EXPECT_TRUE(ht_get_ptr(t, "p", &p));
    EXPECT_EQ(p, &target);

    /* Gets hand out the stored text itself. */
    char *again = NULL;
    ht_get_string(t, "s", &again);
    // Since both gets return the same address, the text belongs to the table, and callers must not
    // free it.
    EXPECT_EQ(again, s);

    // Overwriting a key with the same type replaces the value in place; INT64_MAX also checks that
    // the full 64-bit range survives.
    ASSERT_TRUE(ht_put_int(t, "i", INT64_MAX));
    ASSERT_TRUE(ht_put_string(t, "s", "other"));
    EXPECT_EQ(t->nb_keys, 4u);
    ht_get_int(t, "i", &i);
    EXPECT_EQ(i, INT64_MAX);
    ht_get_string(t, "s", &s);
    EXPECT_STREQ(s, "other");

    /* Keys are compared bytewise: case matters. */
    EXPECT_FALSE(ht_get_int(t, "I", &i));
    destroy_ht(&t);
}

TEST(HashTable, TypeConflictsAreRefusedWithTheirMessages)
{
    // Each case stores "k" with one type and then tries a put or get of another type. Each attempt
    // must return FALSE, log the exact message, and leave the node's type, its value and nb_keys
    // of 1 unchanged.
    struct Case {
        int stored;
        int (*attempt)(HASH_TABLE *, const char *);
        const char *message;
    } cases[] = {
        {HASH_STRING, [](HASH_TABLE *t, const char *k) { return ht_put_int(t, k, 1); },
         "Can't add key[\"k\"] with type HASH_INT, key already exist with type HASH_STRING"},
        {HASH_INT, [](HASH_TABLE *t, const char *k) { return ht_put_double(t, k, 1.0); },
         "Can't add key[\"k\"] with type HASH_DOUBLE, key already exist with type HASH_INT"},
        {HASH_DOUBLE, [](HASH_TABLE *t, const char *k) { return ht_put_ptr(t, k, t, NULL, NULL); },
         "Can't add key[\"k\"] with type HASH_PTR , key already exist with type HASH_DOUBLE"},
        {HASH_PTR, [](HASH_TABLE *t, const char *k) { return ht_put_string(t, k, "x"); },
         "Can't add key[\"k\"] with type HASH_STRING , key already exist with type HASH_PTR"},
        {HASH_INT, [](HASH_TABLE *t, const char *k) { return ht_put_string_ptr(t, k, (char *)"x"); },
         "Can't add key[\"k\"] with type HASH_STRING , key already exist with type HASH_INT"},
        {HASH_INT, [](HASH_TABLE *t, const char *k) { char *s = NULL; return ht_get_string(t, k, &s); },
         "Can't get key[\"k\"] of type HASH_STRING, key is type HASH_INT"},
        {HASH_STRING, [](HASH_TABLE *t, const char *k) { int64_t v = 0; return ht_get_int(t, k, &v); },
         "Can't get key[\"k\"] of type HASH_INT, key is type HASH_STRING"},
        {HASH_PTR, [](HASH_TABLE *t, const char *k) { double v = 0; return ht_get_double(t, k, &v); },
         "Can't get key[\"k\"] of type HASH_DOUBLE, key is type HASH_PTR"},
        {HASH_DOUBLE, [](HASH_TABLE *t, const char *k) { void *v = NULL; return ht_get_ptr(t, k, &v); },
         "Can't get key[\"k\"] of type HASH_PTR, key is type HASH_DOUBLE"},
    };
    static int marker;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        HASH_TABLE *t = new_ht(4);
        switch (c.stored) {
        case HASH_INT: ht_put_int(t, "k", 7); break;
        case HASH_DOUBLE: ht_put_double(t, "k", 7.5); break;
        case HASH_STRING: ht_put_string(t, "k", "seven"); break;
        case HASH_PTR: ht_put_ptr(t, "k", &marker, NULL, NULL); break;
        }
        // Created after the put, so only the refusal's message is captured.
        vt::LogCapture log;
        EXPECT_EQ(c.attempt(t, "k"), FALSE);
        EXPECT_TRUE(log.contains(c.message)) << log.text();
        /* The stored entry is untouched. */
        HASH_NODE *node = ht_get_node(t, "k");
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->type, c.stored);
        // Only string and int values are rechecked; the double and pointer cases check the type
        // alone.
        if (c.stored == HASH_STRING) {
            EXPECT_STREQ(node->data.string, "seven");
        }
        if (c.stored == HASH_INT) {
            EXPECT_EQ(node->data.ival, 7);
        }
        EXPECT_EQ(t->nb_keys, 1u);
        destroy_ht(&t);
    }
}

TEST(HashTable, AbsentAndEmptyKeys)
{
    HASH_TABLE *t = new_ht(4);
    vt::LogCapture log;
    int64_t v = 99;
    // A miss returns FALSE without writing to the output and without logging.
    EXPECT_FALSE(ht_get_int(t, "missing", &v));
    EXPECT_EQ(v, 99);
    EXPECT_EQ(log.text(), "");

    /* The empty key is never stored and never found. */
    EXPECT_FALSE(ht_put_int(t, "", 1));
    // An empty key fails when the node is created, which logs, while lookups and removals of it
    // fail silently.
    EXPECT_TRUE(log.contains("Could not get a new node in table"));
    EXPECT_FALSE(ht_put_string(t, "", "x"));
    EXPECT_EQ(t->nb_keys, 0u);
    log.clear();
    EXPECT_FALSE(ht_get_int(t, "", &v));
    EXPECT_FALSE(ht_remove(t, ""));
    EXPECT_EQ(ht_get_node(t, ""), nullptr);
    EXPECT_EQ(log.text(), "");

    /* NULL is a value a string entry may hold. */
    ASSERT_TRUE(ht_put_string(t, "n", NULL));
    char *s = (char *)"untouched";
    EXPECT_TRUE(ht_get_string(t, "n", &s));
    EXPECT_EQ(s, nullptr);
    log.clear();
    EXPECT_TRUE(ht_put_string(t, "n", "now set"));
    // The notice about the old NULL text is only logged; the put itself still succeeds.
    EXPECT_TRUE(log.contains("Free( node_ptr->data.string ) already done or NULL"));
    destroy_ht(&t);
}

TEST(HashTable, AFailedStringCopyLeavesTheTableAsItWas)
{
    HASH_TABLE *t = new_ht(4);
    vt::LogCapture log;
    /* A new key: refused, not stored with a NULL text. */
    vt::fail_strdup_after = 0;
    EXPECT_FALSE(ht_put_string(t, "new", "value"));
    EXPECT_TRUE(log.contains("could not strdup char *string at"));
    EXPECT_EQ(ht_get_node(t, "new"), nullptr);
    EXPECT_EQ(t->nb_keys, 0u);

    /* An existing key keeps its old text. */
    ASSERT_TRUE(ht_put_string(t, "old", "kept"));
    log.clear();
    vt::fail_strdup_after = 0;
    EXPECT_FALSE(ht_put_string(t, "old", "lost"));
    EXPECT_TRUE(log.contains("didn't overwrite old"));
    char *s = NULL;
    ASSERT_TRUE(ht_get_string(t, "old", &s));
    EXPECT_STREQ(s, "kept");
    EXPECT_EQ(t->nb_keys, 1u);
    destroy_ht(&t);
}

TEST(HashTable, PointerOverwriteDestroysOldValueOnce)
{
    destroyed.clear();
    HASH_TABLE *t = new_ht(4);
    int a = 0, b = 0, c = 0;
    ASSERT_TRUE(ht_put_ptr(t, "p", &a, count_destroy, NULL));
    // Replacing &a with &b destroys &a at once and leaves &b alive.
    ASSERT_TRUE(ht_put_ptr(t, "p", &b, count_destroy, NULL));
    EXPECT_EQ(destroyed[&a], 1);
    EXPECT_EQ(destroyed[&b], 0);
    EXPECT_EQ(t->nb_keys, 1u);

    /* Putting the pointer the key already holds keeps it alive. */
    ASSERT_TRUE(ht_put_ptr(t, "p", &b, count_destroy, NULL));
    EXPECT_EQ(destroyed[&b], 0);
    void *got = NULL;
    ht_get_ptr(t, "p", &got);
    EXPECT_EQ(got, &b);

    /* Without a destroy function the table never frees the pointer. */
    ASSERT_TRUE(ht_put_ptr(t, "q", &c, NULL, NULL));
    ASSERT_TRUE(ht_remove(t, "q"));
    EXPECT_EQ(destroyed[&c], 0);

    // destroy_ht destroys the value still held, &b; &a stays at one call, so each value was
    // destroyed exactly once.
    destroy_ht(&t);
    EXPECT_EQ(destroyed[&b], 1);
    EXPECT_EQ(destroyed[&a], 1);
}

TEST(HashTable, TakenOverStringsAreFreedOnceAndSamePointerSurvives)
{
    HASH_TABLE *t = new_ht(4);
    // ht_put_string_ptr takes over the heap text instead of copying it, so the table owns and
    // frees it.
    char *first = strdup("first");
    ASSERT_TRUE(ht_put_string_ptr(t, "s", first));
    /* Same pointer again: must not be freed under the table (ASan reports a use after free otherwise). */
    ASSERT_TRUE(ht_put_string_ptr(t, "s", first));
    char *got = NULL;
    ASSERT_TRUE(ht_get_string(t, "s", &got));
    EXPECT_STREQ(got, "first");
    /* Re-putting the table's own text as a copy is also safe. */
    ASSERT_TRUE(ht_put_string(t, "s", got));
    ht_get_string(t, "s", &got);
    EXPECT_STREQ(got, "first");
    // A fresh strdup replaces the held text; the table owns the new one, and destroy_ht releases
    // it.
    ASSERT_TRUE(ht_put_string_ptr(t, "s", strdup("second")));
    ht_get_string(t, "s", &got);
    EXPECT_STREQ(got, "second");
    destroy_ht(&t);
}

TEST(HashTable, RemoveMessagesSpeakOfTheBucket)
{
    HASH_TABLE *one = new_ht(1); /* every key shares the single bucket */
    vt::LogCapture log;
    // A bucket with no items gives the "table is empty" message; once the single bucket holds "b",
    // a missing "a" gets the "inexisting key" message instead.
    EXPECT_FALSE(ht_remove(one, "a"));
    EXPECT_TRUE(log.contains("Can't remove key[\"a\"], table is empty"));
    ht_put_int(one, "b", 1);
    log.clear();
    EXPECT_FALSE(ht_remove(one, "a"));
    EXPECT_TRUE(log.contains("Can't delete key[\"a\"]: inexisting key"));
    EXPECT_TRUE(ht_remove(one, "b"));
    EXPECT_EQ(one->nb_keys, 0u);
    destroy_ht(&one);
}

TEST(HashTable, BehavesLikeAMapUnderRandomOperations)
{
    /* Few buckets so chains are long and removals hit the start, middle and end of buckets. */
    HASH_TABLE *t = new_ht(3);
    std::map<std::string, int64_t> model;
    std::mt19937 rng(7);
    // Removing a missing key logs a message, so the capture keeps these messages out of the test
    // output.
    vt::LogCapture log(LOG_SILENT);
    for (int step = 0; step < 5000; step++) {
        // Only 60 distinct keys over 5000 steps, so each key is put, removed and looked up many
        // times.
        std::string key = "k" + std::to_string(rng() % 60);
        switch (rng() % 3) {
        case 0: {
            int64_t v = (int64_t)rng();
            ASSERT_TRUE(ht_put_int(t, key.c_str(), v));
            model[key] = v;
            break;
        }
        case 1:
            // map::erase returns the number of entries removed (1 or 0), which must match
            // ht_remove's TRUE or FALSE.
            EXPECT_EQ(ht_remove(t, key.c_str()), model.erase(key) ? TRUE : FALSE);
            break;
        default: {
            int64_t v = 0;
            int found = ht_get_int(t, key.c_str(), &v);
            ASSERT_EQ(found, model.count(key) ? TRUE : FALSE);
            if (found) {
                EXPECT_EQ(v, model[key]);
            }
        }
        }
        // The count is checked after every step, so any put or remove that miscounts fails at the
        // step that caused it.
        ASSERT_EQ(t->nb_keys, model.size());
    }
    size_t walked = 0;
    ht_foreach_all(node, t)
    {
        ASSERT_TRUE(model.count(node->key));
        EXPECT_EQ(node->data.ival, model[node->key]);
        walked++;
    }
    EXPECT_EQ(walked, model.size());
    // empty_ht drops every entry but keeps the bucket count of 3, so the table stays usable.
    ASSERT_TRUE(empty_ht(t));
    EXPECT_EQ(t->nb_keys, 0u);
    EXPECT_EQ(t->size, 3u);
    EXPECT_FALSE(ht_get_node(t, model.begin()->first.c_str()));
    destroy_ht(&t);
}

TEST(HashTable, NodeTypeNames)
{
    HASH_NODE node;
    memset(&node, 0, sizeof node);
    struct {
        int type;
        const char *name;
    } cases[] = {{HASH_INT, "HASH_INT"},       {HASH_DOUBLE, "HASH_DOUBLE"}, {HASH_STRING, "HASH_STRING"},
                 {HASH_PTR, "HASH_PTR"},       {0, "HASH_UNKNOWN"},          {3, "HASH_UNKNOWN"}};
    for (auto &c : cases) {
        node.type = c.type;
        EXPECT_STREQ(ht_node_type(&node), c.name);
    }
    EXPECT_STREQ(ht_node_type(NULL), "NULL_NODE");
}

/* ---- walks, print and search ---- */

TEST(HashWalk, BreakLeavesOneBucketInForeachButTheWholeWalkInForeachAll)
{
    HASH_TABLE *t = new_ht(4);
    for (int i = 0; i < 40; i++)
        ht_put_int(t, ("key" + std::to_string(i)).c_str(), i);
    size_t non_empty = 0;
    // Counts the non-empty buckets, because a break inside ht_foreach leaves only the loop over
    // one bucket, so the body runs once for each non-empty bucket.
    for (size_t b = 0; b < t->size; b++)
        non_empty += t->hash_table[b]->nb_items > 0;

    size_t visits = 0;
    ht_foreach(item, t)
    {
        visits++;
        break;
    }
    EXPECT_EQ(visits, non_empty);

    visits = 0;
    ht_foreach_all(node, t)
    {
        (void)node;
        visits++;
        break;
    }
    EXPECT_EQ(visits, 1u);

    /* Walk order is bucket order, then insertion order; both walks agree. */
    std::vector<std::string> a, b;
    // In ht_foreach, item->ptr is the HASH_NODE stored in that bucket's list.
    ht_foreach(item, t) a.push_back(((HASH_NODE *)item->ptr)->key);
    ht_foreach_all(node, t) b.push_back(node->key);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.size(), 40u);

    /* The body may remove the entry it was given. */
    ht_foreach_all(node, t) ht_remove(t, node->key);
    EXPECT_EQ(t->nb_keys, 0u);
    destroy_ht(&t);
}

TEST(HashWalk, TrieTablesAreWalkedDepthFirstInSlotOrder)
{
    /* A hand-made trie over the alphabet {a, b}: keys a, ab, b, ba, bb (root not a leaf). */
    auto make = [](char id, int leaf, const char *key) {
        // Each node gets two child slots, both NULL; slot 0 stands for 'a' and slot 1 for 'b'.
        HASH_NODE *n = (HASH_NODE *)calloc(1, sizeof(HASH_NODE));
        n->key_id = id;
        n->is_leaf = leaf;
        n->key = key ? strdup(key) : NULL;
        n->type = leaf ? HASH_INT : 0;
        n->alphabet_length = 2;
        n->children = (HASH_NODE **)calloc(2, sizeof(HASH_NODE *));
        return n;
    };
    HASH_NODE *root = make(0, 0, NULL);
    root->children[0] = make('a', 1, "a");
    root->children[0]->children[1] = make('b', 1, "ab");
    root->children[1] = make('b', 1, "b");
    root->children[1]->children[0] = make('a', 1, "ba");
    root->children[1]->children[1] = make('b', 1, "bb");
    // A zeroed stack table set to HASH_TRIE with this root is enough for the walk; it is never
    // given to destroy_ht, and _ht_node_destroy on the root frees the nodes instead.
    HASH_TABLE trie;
    memset(&trie, 0, sizeof trie);
    trie.mode = HASH_TRIE;
    trie.root = root;

    std::vector<std::string> order;
    ht_foreach_all(node, &trie) order.push_back(node->key);
    // A node is visited before its children, and the slot 0 subtree before the slot 1 subtree,
    // which gives a, ab, b, ba, bb.
    EXPECT_EQ(order, (std::vector<std::string>{"a", "ab", "b", "ba", "bb"}));

    order.clear();
    ht_foreach_all(node, &trie)
    {
        order.push_back(node->key);
        // In trie mode a break ends the whole walk, so only two keys are collected.
        if (order.size() == 2)
            break;
    }
    EXPECT_EQ(order.size(), 2u);

    /* The classic-only walk refuses it, naming both arguments. */
    vt::LogCapture log;
    int runs = 0;
    ht_foreach(item, &trie)
    {
        (void)item;
        runs++;
    }
    EXPECT_EQ(runs, 0);
    // The message repeats the macro's argument text and the numeric mode that HASH_TRIE carries
    // here, 256.
    EXPECT_TRUE(log.contains("Error in ht_foreach( item , &trie ) unsupportted mode 256"));
    _ht_node_destroy(root);
}

TEST(HashWalk, NullTablesAndUnknownModesAreReported)
{
    vt::LogCapture log;
    HASH_TABLE *none = NULL;
    int runs = 0;
    // Both walk macros refuse a NULL table without running the body; the message names the
    // variable as it was written.
    ht_foreach(item, none)
    {
        (void)item;
        runs++;
    }
    ht_foreach_all(node, none)
    {
        (void)node;
        runs++;
    }
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(log.contains("Error in ht_foreach, none is NULL"));
    HASH_TABLE odd;
    memset(&odd, 0, sizeof odd);
    // 5 is neither the classic nor the trie mode.
    odd.mode = 5;
    ht_foreach_all(node, &odd)
    {
        (void)node;
        runs++;
    }
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(log.contains("Error in ht_foreach, 5 is an unsupported mode"));
}

TEST(HashWalk, PrintAndSearch)
{
    // Two buckets for three keys, so at least one bucket holds two entries.
    HASH_TABLE *t = new_ht(2);
    ht_put_int(t, "alpha", 1);
    ht_put_int(t, "beta", 2);
    ht_put_string(t, "gamma", "g");

    testing::internal::CaptureStdout();
    ht_print(t);
    std::string printed = testing::internal::GetCapturedStdout();
    // Only two lines are checked; each shows the key both after "key:" and after "node:".
    EXPECT_NE(printed.find("key:alpha node:alpha\n"), std::string::npos);
    EXPECT_NE(printed.find("key:gamma node:gamma\n"), std::string::npos);

    // The predicate sees every node, and the keys for which it returns 1 come back as a list of
    // texts.
    LIST *ints = ht_search(t, [](HASH_NODE *n) { return n->type == HASH_INT ? 1 : 0; });
    ASSERT_NE(ints, nullptr);
    std::set<std::string> found;
    list_foreach(item, ints) found.insert((char *)item->ptr);
    EXPECT_EQ(found, (std::set<std::string>{"alpha", "beta"}));
    list_destroy(&ints);

    /* Only an exact 1 counts, and no match gives NULL rather than an empty list. */
    EXPECT_EQ(ht_search(t, [](HASH_NODE *) { return 2; }), nullptr);
    destroy_ht(&t);
}

/* ---- integer keys ---- */

TEST(HashIntegerKeys, PutGetRemoveAndBucketNeighbours)
{
    destroyed.clear();
    HASH_TABLE *t = new_ht(8);
    int a = 0, b = 0;
    ASSERT_TRUE(ht_put_ptr_ex(t, 3, &a, count_destroy, NULL));
    void *got = NULL;
    EXPECT_TRUE(ht_get_ptr_ex(t, 3, &got));
    EXPECT_EQ(got, &a);
    /* Same bucket, other key: not found. */
    EXPECT_FALSE(ht_get_ptr_ex(t, 3 + 8, &got));
    EXPECT_EQ(ht_get_node_ex(t, 11), nullptr);

    // Putting the pointer the key already holds does not destroy it.
    ASSERT_TRUE(ht_put_ptr_ex(t, 3, &a, count_destroy, NULL));
    EXPECT_EQ(destroyed[&a], 0);
    ASSERT_TRUE(ht_put_ptr_ex(t, 3, &b, count_destroy, NULL));
    EXPECT_EQ(destroyed[&a], 1);
    EXPECT_EQ(t->nb_keys, 1u);

    vt::LogCapture log;
    // 11 lands in the occupied bucket 3, so the message is "inexisting key"; bucket 4 is empty, so
    // 4 gets "table is empty".
    EXPECT_FALSE(ht_remove_ex(t, 11));
    EXPECT_TRUE(log.contains("Can't delete key[\"11\"]: inexisting key"));
    EXPECT_FALSE(ht_remove_ex(t, 4));
    EXPECT_TRUE(log.contains("Can't remove key[\"4\"], table is empty"));
    EXPECT_TRUE(ht_remove_ex(t, 3));
    EXPECT_EQ(destroyed[&b], 1);
    EXPECT_EQ(t->nb_keys, 0u);

    /* An entry without destroy function that is replaced is reported by its number, not a NULL text. */
    ASSERT_TRUE(ht_put_ptr_ex(t, 5, &a, NULL, NULL));
    log.clear();
    ASSERT_TRUE(ht_put_ptr_ex(t, 5, &b, NULL, NULL));
    // The replaced entry had no destroy function, so the put logs that the old value stays
    // unfreed, naming the key by its number.
    EXPECT_TRUE(log.contains("Can't free previous key[\"5\"] with type HASH_PTR , no hash node destroy func"));

    HASH_TABLE fake;
    memset(&fake, 0, sizeof fake);
    fake.mode = HASH_TRIE;
    log.clear();
    // The _ex lookup only works on classic tables and returns NULL after an assertion-style
    // message.
    EXPECT_EQ(ht_get_node_ex(&fake, 1), nullptr);
    EXPECT_TRUE(log.contains("if( !(table->mode == HASH_CLASSIC) )"));
    destroy_ht(&t);
}
