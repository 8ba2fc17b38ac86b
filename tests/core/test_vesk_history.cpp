/*
 * Tests the request history, a file that holds one JSON object per line. It covers loading the
 * newest N entries, appending, cutting the file down to the newest N, and rewriting it from a
 * list. It also checks how each operation treats lines that are not entries: blank, damaged,
 * over-long or cut off. The List wrapper owns a loaded LIST and destroys it at scope end. line()
 * builds a minimal valid line, and make_entry builds a heap entry with an optional request
 * snapshot, released with vesk_history_entry_free. Lines that are not entries are never counted as
 * entries, but truncate and rewrite keep them in the file, and one test races two appending
 * threads against a cutting thread.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "test_env.h"
#include "vesk_history.h"
#include "vesk_request.h"
#include "vesk_request_json.h"

namespace {

// Owns the list a load returns and destroys it in the destructor. items() hands out borrowed
// pointers that stay valid only while the List lives.
struct List {
    LIST *l;
    explicit List(LIST *list) : l(list) {}
    ~List() { list_destroy(&l); }
    std::vector<VESK_HISTORY_ENTRY *> items() const
    {
        std::vector<VESK_HISTORY_ENTRY *> out;
        list_foreach(node, l) out.push_back(static_cast<VESK_HISTORY_ENTRY *>(node->ptr));
        return out;
    }
};

// Builds one valid entry line ending in "\n", with an integer status and elapsed_ms 1.5. The url
// is pasted in unescaped, so callers pass text without quotes or backslashes.
std::string line(const std::string &url, int status = 200)
{
    return "{\"timestamp\":\"2026-01-01T00:00:00\",\"method\":\"GET\",\"url\":\"" + url +
           "\",\"status_code\":" + std::to_string(status) + ",\"elapsed_ms\":1.5}\n";
}

// Every string is put on the heap because vesk_history_entry_free releases them. Fields left zero
// by calloc, such as collection_name and request_name, are written as empty strings, as the append
// test checks. The snapshot body holds escaped quotes, so it ends up escaped twice once the
// snapshot is nested as a string inside the line.
VESK_HISTORY_ENTRY *make_entry(const std::string &url, bool snapshot)
{
    VESK_HISTORY_ENTRY *e = static_cast<VESK_HISTORY_ENTRY *>(calloc(1, sizeof(VESK_HISTORY_ENTRY)));
    e->timestamp = strdup("2026-12-14T10:00:00");
    e->method = strdup("POST");
    e->url = strdup(url.c_str());
    e->status_code = 201;
    e->elapsed_ms = 12.25;
    e->result_id = strdup("20261214-100000-007");
    if (snapshot) {
        e->request_snapshot = vesk_request_new();
        e->request_snapshot->method = strdup("POST");
        e->request_snapshot->url = char_to_kstr(url.c_str());
        e->request_snapshot->body = char_to_kstr("{\"say\":\"\\\"quoted\\\"\"}");
        vesk_request_add_header(e->request_snapshot, "Accept", "*/*", 1);
    }
    return e;
}

TEST(History, LoadTakesTheLastEntriesAndCountsNeitherBlankNorDamagedLines)
{
    vt::TempDir dir;
    std::string text;
    for (int i = 1; i <= 10; i++)
        text += line("http://h/" + std::to_string(i));
    ASSERT_TRUE(vt::write_file(dir.file("h.ndjson"), text));
    List three(vesk_history_load(dir.file("h.ndjson").c_str(), 3));
    ASSERT_NE(three.l, nullptr);
    auto items = three.items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_STREQ(items[0]->url, "http://h/8");
    EXPECT_STREQ(items[2]->url, "http://h/10");

    /* CRLF ends and blank lines; the last line is damaged. */
    std::string crlf = "\r\n" + line("http://a/1") + "\r\n\r\n" + line("http://a/2") + "\n" + "{not json\r\n";
    ASSERT_TRUE(vt::write_file(dir.file("c.ndjson"), crlf));
    List two(vesk_history_load(dir.file("c.ndjson").c_str(), 3));
    auto got = two.items();
    // The blank lines, the CR before each LF and the damaged last line are dropped, leaving
    // exactly the two entries.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_STREQ(got[0]->url, "http://a/1");
    EXPECT_STREQ(got[1]->url, "http://a/2");

    /* A fractional or huge status is cut toward zero and held in range. */
    ASSERT_TRUE(vt::write_file(dir.file("n.ndjson"), line("x", 0).replace(line("x", 0).find("0,"), 1, "200.9") +
                                                         "{\"status_code\":1e300}\n"));
    List odd(vesk_history_load(dir.file("n.ndjson").c_str(), 10));
    auto o = odd.items();
    ASSERT_EQ(o.size(), 2u);
    EXPECT_EQ(o[0]->status_code, 200);
    EXPECT_EQ(o[1]->status_code, 2147483647);

    /* Lines that are no entries (other JSON values, a value with more after it, garbage, a cut-off line) are no
     * rows and take no place among the newest entries. */
    const std::string damaged[] = {"42", "[1,2]", "\"text\"", "null", "{\"url\":\"a\"} {\"url\":\"b\"}",
                                   std::string("\x01\xff\xfe{\x80", 5), "{\"timestamp\":\"2026-01-0"};
    std::string mixed;
    for (int i = 1; i <= 4; i++) {
        mixed += line("http://m/" + std::to_string(i));
        for (const std::string &d : damaged)
            mixed += d + "\n";
    }
    ASSERT_TRUE(vt::write_file(dir.file("m.ndjson"), mixed));
    // Starting at -1 means a load that never writes the count fails the check below.
    int left_out = -1;
    List newest(vesk_history_load_counted(dir.file("m.ndjson").c_str(), 3, &left_out));
    auto m = newest.items();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_STREQ(m[0]->url, "http://m/2");
    EXPECT_STREQ(m[2]->url, "http://m/4");
    // Each round adds one entry and seven damaged lines, 32 lines in all. Three entries are
    // returned, so 29 are reported as left out: the oldest entry plus all 28 damaged lines.
    EXPECT_EQ(left_out, (int)(4 * (1 + std::size(damaged)) - 3));

    // A missing file and a limit of zero both give null rather than an empty list.
    EXPECT_EQ(vesk_history_load(dir.file("missing").c_str(), 3), nullptr);
    EXPECT_EQ(vesk_history_load(dir.file("h.ndjson").c_str(), 0), nullptr);
}

TEST(History, AppendWritesOneLineWithTheSnapshotAsAStringAndLoadsItBack)
{
    vt::TempDir dir;
    std::string path = dir.file("history/vesk.ndjson"); /* the folder does not exist yet */
    VESK_HISTORY_ENTRY *with = make_entry("http://x/{{id}}", true);
    VESK_HISTORY_ENTRY *without = make_entry("http://x/2", false);
    // The first append has to create the missing history folder as well as the file.
    ASSERT_EQ(vesk_history_append(path.c_str(), with), 0);
    ASSERT_EQ(vesk_history_append(path.c_str(), without), 0);
    std::string text = vt::read_file(path);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    size_t nl = text.find('\n');
    ASSERT_NE(nl, std::string::npos);
    std::string first = text.substr(0, nl);
    // The line must start with these members in this order. Unset names are written as empty
    // strings, and the snapshot is a JSON string holding the request's own JSON, so its quotes
    // appear escaped.
    EXPECT_EQ(first.find("{\"timestamp\":\"2026-12-14T10:00:00\",\"method\":\"POST\",\"url\":\"http://x/{{id}}\","
                         "\"status_code\":201,\"elapsed_ms\":12.25,\"collection_name\":\"\",\"request_name\":\"\","
                         "\"result_id\":\"20261214-100000-007\",\"request_snapshot\":\"{\\\"method\\\""),
              0u)
        << first;
    // An entry without a snapshot writes no request_snapshot member at all.
    EXPECT_EQ(text.substr(nl + 1).find("request_snapshot"), std::string::npos);

    List list(vesk_history_load(path.c_str(), 10));
    auto items = list.items();
    ASSERT_EQ(items.size(), 2u);
    ASSERT_NE(items[0]->request_snapshot, nullptr);
    // The snapshot survives the round trip when the original and the loaded one serialise to
    // identical JSON text.
    char *a = vesk_request_to_json_string(with->request_snapshot);
    char *b = vesk_request_to_json_string(items[0]->request_snapshot);
    EXPECT_STREQ(a, b);
    free(a);
    free(b);
    EXPECT_EQ(items[1]->request_snapshot, nullptr);
    EXPECT_STREQ(items[0]->result_id, "20261214-100000-007");

    // The copy must be deep: its snapshot is a separate object that carries the same body text.
    VESK_HISTORY_ENTRY *copy = vesk_history_entry_copy(items[0]);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->url, "http://x/{{id}}");
    EXPECT_NE(copy->request_snapshot, items[0]->request_snapshot);
    ASSERT_NE(copy->request_snapshot, nullptr);
    EXPECT_STREQ(copy->request_snapshot->body->data, with->request_snapshot->body->data);
    vesk_history_entry_free(copy);
    vesk_history_entry_free(with);
    vesk_history_entry_free(without);
}

// Only an id of the stored shape survives. Each rejected id differs by being a path, having a
// digit too few or too many, containing a letter, or having a slash in place of a dash. Its entry
// still loads, with a null result_id.
TEST(History, ResultIdsNotInTheStoredFormAreDroppedOnLoad)
{
    vt::TempDir dir;
    const char *ids[] = {"../../collections/x", "20261214-100000-00", "20261214-100000-0071", "2026121a-100000-007",
                         "20261214/100000-007"};
    std::string text;
    for (const char *id : ids)
        text += std::string("{\"url\":\"u\",\"result_id\":\"") + id + "\"}\n";
    text += "{\"url\":\"u\",\"result_id\":\"20261214-100000-007\"}\n";
    ASSERT_TRUE(vt::write_file(dir.file("h"), text));
    List list(vesk_history_load(dir.file("h").c_str(), 100));
    auto items = list.items();
    ASSERT_EQ(items.size(), 6u);
    for (size_t i = 0; i < 5; i++)
        EXPECT_EQ(items[i]->result_id, nullptr) << ids[i];
    EXPECT_STREQ(items[5]->result_id, "20261214-100000-007");
}

TEST(History, TruncateKeepsTheLastEntriesAndLeavesShortFilesUntouched)
{
    vt::TempDir dir;
    std::string path = dir.file("h");
    std::string big(100000, 'b');
    std::string text = "\r\n" + line("http://1") + "not json\r\n" + line("http://2") + "[3]\n" + line("http://3") +
                       "\n" + "{\"url\":\"http://4\",\"request_snapshot\":\"" + big + "\"}\r\n" + "{\"cut off";
    ASSERT_TRUE(vt::write_file(path, text));
    /* Four entries among seven lines: there is nothing to cut for a limit of four or more. */
    EXPECT_EQ(vesk_history_truncate(path.c_str(), 4), 1);
    EXPECT_EQ(vt::read_file(path), text);
    /* The cut falls before the oldest entry kept; the lines that are no entries after it stay. */
    EXPECT_EQ(vesk_history_truncate(path.c_str(), 3), 0);
    // After the cut, the blank line after entry 3 is gone, entry 4's CRLF ending has become LF,
    // and the cut-off last line has gained a newline. The non-entry "[3]" that lies between kept
    // entries stays.
    EXPECT_EQ(vt::read_file(path), line("http://2") + "[3]\n" + line("http://3") +
                                       "{\"url\":\"http://4\",\"request_snapshot\":\"" + big + "\"}\n{\"cut off\n");
    EXPECT_EQ(vesk_history_truncate(dir.file("missing").c_str(), 3), 1);
    EXPECT_EQ(vesk_history_truncate(path.c_str(), 0), -1);
    EXPECT_EQ(vesk_history_truncate(nullptr, 3), -1);
}

TEST(History, TruncateThatCannotReadTheWholeFileLeavesItUnchanged)
{
    /* A folder opens for reading but every read fails: the cut must not replace anything. */
    vt::TempDir dir;
    std::string path = dir.file("h");
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    ASSERT_TRUE(vt::write_file(path + "/keep", "x"));
    // The truncate returns -1, and the folder with its file is still in place, not replaced.
    EXPECT_EQ(vesk_history_truncate(path.c_str(), 1), -1);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(vt::read_file(path + "/keep"), "x");
}

TEST(History, RewriteReplacesTheFileWithTheList)
{
    vt::TempDir dir;
    std::string path = dir.file("h");
    ASSERT_TRUE(vt::write_file(path, line("old1") + line("old2")));
    LIST *list = new_generic_list(LIST_UNLIMITED);
    list_push(list, make_entry("http://new", true), vesk_history_entry_free);
    ASSERT_EQ(vesk_history_rewrite(path.c_str(), list), 0);
    // The entry was pushed together with vesk_history_entry_free, so destroying the list also
    // frees it.
    list_destroy(&list);
    List loaded(vesk_history_load(path.c_str(), 10));
    auto items = loaded.items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_STREQ(items[0]->url, "http://new");

    LIST *empty = new_generic_list(LIST_UNLIMITED);
    EXPECT_EQ(vesk_history_rewrite(path.c_str(), empty), 0);
    list_destroy(&empty);
    // An empty list leaves an empty file instead of keeping the old entries.
    EXPECT_EQ(vt::read_file(path), "");
    EXPECT_EQ(vesk_history_rewrite(nullptr, nullptr), -1);
    // A parent path that does not exist makes the rewrite fail, here with a null list.
    EXPECT_EQ(vesk_history_rewrite((dir.path() + "/no/such/deep/h").c_str(), nullptr), -1);
}

/* Removing an entry rewrites the file: what the program could not read as an entry must survive it as it was. */
TEST(History, RewriteKeepsTheLinesThatAreNoEntries)
{
    vt::TempDir dir;
    std::string path = dir.file("h");
    const std::string binary("\x01\x02\xff{\"\x80\t", 7);
    // The URL filler alone is VESK_HISTORY_MAX_LINE bytes, so with its wrapper the line is over
    // the limit and is never parsed.
    const std::string over_long = "{\"url\":\"http://long\",\"request_snapshot\":\"" +
                                  std::string(VESK_HISTORY_MAX_LINE, 'x') + "\"}";
    // Layout: entry, binary bytes, "42", "[1,2]", the over-long line, entry, and a cut-off line
    // with no final newline.
    ASSERT_TRUE(vt::write_file(path, line("old1") + binary + "\n42\n[1,2]\n" + over_long + "\n" + line("old2") +
                                         "{\"timestamp\":\"2026-01-01T00:0"));
    LIST *list = new_generic_list(LIST_UNLIMITED);
    list_push(list, make_entry("http://new", false), vesk_history_entry_free);
    ASSERT_EQ(vesk_history_rewrite(path.c_str(), list), 0);
    list_destroy(&list);
    /* The lines that are no entries, in their order, then the list. */
    const std::string kept = binary + "\n42\n[1,2]\n" + over_long + "\n{\"timestamp\":\"2026-01-01T00:0\n";
    const std::string text = vt::read_file(path);
    // The kept lines come first in their original order, and the cut-off line is given a newline;
    // both old entries are gone.
    ASSERT_EQ(text.substr(0, kept.size()), kept);
    const std::string rest = text.substr(kept.size());
    // Exactly one line follows: its only newline is the last byte.
    EXPECT_EQ(rest.find('\n'), rest.size() - 1) << rest;
    EXPECT_NE(rest.find("\"url\":\"http://new\""), std::string::npos) << rest;
    /* They are no rows either: only the one entry is listed. */
    List loaded(vesk_history_load(path.c_str(), 10));
    auto items = loaded.items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_STREQ(items[0]->url, "http://new");
}

/* A line longer than any the program writes is not parsed (a 100 MB line would hold up the start for seconds):
 * it is skipped with one log line and kept in the file. */
TEST(History, OverLongLinesAreSkippedAndKept)
{
    vt::TempDir dir;
    std::string path = dir.file("h");
    const std::string over_long = "{\"url\":\"http://long\",\"request_snapshot\":\"" +
                                  std::string(VESK_HISTORY_MAX_LINE, 'x') + "\"}\n";
    const std::string text = line("http://1") + over_long + over_long + line("http://2");
    ASSERT_TRUE(vt::write_file(path, text));
    vt::LogCapture log(WARNING);
    int left_out = 0;
    List list(vesk_history_load_counted(path.c_str(), 10, &left_out));
    auto items = list.items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_STREQ(items[0]->url, "http://1");
    EXPECT_STREQ(items[1]->url, "http://2");
    // The two over-long lines count as left out even though every entry fits within the limit.
    EXPECT_EQ(left_out, 2);
    // The skipped lines are reported together in one warning that gives the count, the path and
    // the limit.
    EXPECT_TRUE(log.contains("vesk_history_load: skipped 2 line(s) of " + path + " longer than " +
                             std::to_string(VESK_HISTORY_MAX_LINE) + " bytes (kept in the file)"))
        << log.text();
    // Only two entries exist, so a limit of two cuts nothing, and the over-long lines survive byte
    // for byte.
    EXPECT_EQ(vesk_history_truncate(path.c_str(), 2), 1);
    EXPECT_EQ(vt::read_file(path), text);

    /* The program never writes such a line itself: a request too large for one is left out of its entry. */
    VESK_HISTORY_ENTRY *huge = make_entry("http://huge", true);
    free_kstr_nolog(&huge->request_snapshot->body);
    // VESK_HISTORY_MAX_LINE quote characters, each needing an escape, would push the line far past
    // the limit. The append drops the snapshot and still writes the entry's other fields.
    huge->request_snapshot->body = char_to_kstr(std::string(VESK_HISTORY_MAX_LINE, '"').c_str());
    ASSERT_EQ(vesk_history_append(dir.file("a").c_str(), huge), 0);
    vesk_history_entry_free(huge);
    const std::string appended = vt::read_file(dir.file("a"));
    EXPECT_LT(appended.size(), 1000u);
    List back(vesk_history_load(dir.file("a").c_str(), 10));
    ASSERT_EQ(back.items().size(), 1u);
    EXPECT_STREQ(back.items()[0]->url, "http://huge");
    EXPECT_EQ(back.items()[0]->request_snapshot, nullptr);
}

/* A file cut off inside its last line (a crash, a full disk) must not swallow the next entry into that line. */
TEST(History, AppendAfterACutOffLineStartsALineOfItsOwn)
{
    vt::TempDir dir;
    std::string path = dir.file("h");
    ASSERT_TRUE(vt::write_file(path, line("http://1") + "{\"timestamp\":\"2026-01-01T00:0"));
    VESK_HISTORY_ENTRY *e = make_entry("http://2", false);
    ASSERT_EQ(vesk_history_append(path.c_str(), e), 0);
    ASSERT_EQ(vesk_history_append(path.c_str(), e), 0);
    vesk_history_entry_free(e);
    const std::string text = vt::read_file(path);
    // The append first ends the cut-off line with a newline, so the new entry starts a line of its
    // own. The damaged fragment stays alone on its line.
    EXPECT_EQ(text.find(line("http://1") + "{\"timestamp\":\"2026-01-01T00:0\n{\"timestamp\":\"2026-12-14T10:00:00\""), 0u)
        << text;
    List list(vesk_history_load(path.c_str(), 10));
    auto items = list.items();
    // Three entries: the original one, then the two appends; the fragment is not one.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_STREQ(items[1]->url, "http://2");
    EXPECT_STREQ(items[2]->url, "http://2");
}

TEST(History, AppendsFromTwoThreadsWithRewritesAndCutsLoseNoLine)
{
    vt::TempDir dir;
    std::string path = dir.file("h");
    const int per_thread = 300;
    auto writer = [&](int tag) {
        // Each thread's URL is 4000 copies of its own letter ('a' or 'b'), so a torn or merged
        // line would show up as a wrong length or as a line that fails to parse.
        VESK_HISTORY_ENTRY *e = make_entry(std::string(4000, 'a' + tag), true);
        for (int i = 0; i < per_thread; i++)
            ASSERT_EQ(vesk_history_append(path.c_str(), e), 0);
        vesk_history_entry_free(e);
    };
    /* A cut that keeps more lines than can exist must never drop an appended one. */
    std::thread cutter([&] {
        for (int i = 0; i < 50; i++)
            vesk_history_truncate(path.c_str(), 100000);
    });
    std::thread a(writer, 0), b(writer, 1);
    a.join();
    b.join();
    cutter.join();
    List list(vesk_history_load(path.c_str(), 100000));
    auto items = list.items();
    // All 600 appended entries must load, with none lost to the concurrent cuts.
    ASSERT_EQ(items.size(), 2u * per_thread);
    int seen[2] = {0, 0};
    for (auto *e : items) {
        ASSERT_NE(e->url, nullptr);
        ASSERT_EQ(strlen(e->url), 4000u);
        // The first letter picks the counter: 'a' - 'a' is 0 and 'b' - 'a' is 1.
        seen[e->url[0] - 'a']++;
    }
    EXPECT_EQ(seen[0], per_thread);
    EXPECT_EQ(seen[1], per_thread);
}

TEST(History, LoadsTheLastOfTenThousandLines)
{
    vt::TempDir dir;
    std::string text;
    for (int i = 0; i < 10000; i++)
        text += line("http://h/" + std::to_string(i));
    ASSERT_TRUE(vt::write_file(dir.file("h"), text));
    List list(vesk_history_load(dir.file("h").c_str(), 50));
    auto items = list.items();
    ASSERT_EQ(items.size(), 50u);
    EXPECT_STREQ(items[0]->url, "http://h/9950");
    EXPECT_STREQ(items[49]->url, "http://h/9999");
}

} // namespace
