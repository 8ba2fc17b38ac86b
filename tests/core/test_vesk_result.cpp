/*
 * Tests stored results: vesk_result_save writes a request and its response as one JSON file per id
 * in a folder, creating the folder if needed. vesk_result_load reads a file back,
 * vesk_result_to_response rebuilds a response from it, and vesk_result_delete and
 * vesk_result_prune remove files. An id is a stamp of the current second followed by a dash and a
 * three-digit number. The tests require that each number is claimed by only one store, even across
 * threads, and that a store fails when a second has no free number left. Load and delete refuse
 * any id outside that form.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_env.h"
#include "vesk_request.h"
#include "vesk_response.h"
#include "vesk_result.h"

namespace {

struct Fixture {
    VESK_REQUEST *req = vesk_request_new();
    VESK_RESPONSE *resp = vesk_response_new();
    Fixture()
    {
        req->method = strdup("PUT");
        req->url = char_to_kstr("http://h/{{id}}");
        resp->status_code = 201;
        resp->status_text = char_to_kstr("Created");
        resp->elapsed_ms = 3.5;
        // Stored as given (body_kind 2 in the file), but never trusted when the response is
        // rebuilt.
        resp->body_kind = VESK_KIND_XML;
        resp->dns_us = 11;
        resp->total_us = 99;
        resp->has_timing = 1;
        push_header("Content-Type", "application/json", 1);
        // A disabled header is still stored, with enabled 0.
        push_header("X-Off", "v", 0);
    }
    ~Fixture()
    {
        vesk_request_free(&req);
        vesk_response_free(&resp);
    }
    void push_header(const char *n, const char *v, int enabled)
    {
        VESK_HEADER *h = static_cast<VESK_HEADER *>(calloc(1, sizeof(VESK_HEADER)));
        h->name = strdup(n);
        h->value = strdup(v);
        h->enabled = enabled;
        list_push(resp->headers, h, vesk_header_free);
    }
    void set_body(const std::string &b)
    {
        if (resp->body)
            free_kstr(&resp->body);
        // One spare byte of capacity; the length-aware append keeps any NUL bytes in the body.
        resp->body = new_kstr(b.size() + 1);
        kstrcat_bytes_ex(&resp->body, b.data(), b.size());
    }
};

// Returns the new id, freeing the copy that save allocated, or "<failed>" when save returns
// nonzero. A max_body of 0 stores the body uncapped.
std::string save(const std::string &dir, Fixture &f, size_t max_body)
{
    char *id = nullptr;
    // The timestamp argument is written as given into the file's timestamp member.
    if (vesk_result_save(dir.c_str(), "2026-12-14T10:00:00", f.req, f.resp, max_body, &id) != 0)
        return "<failed>";
    std::string out = id;
    free(id);
    return out;
}

TEST(Result, StoresAndLoadsEveryFieldWithExclusiveSequentialIds)
{
    vt::TempDir tmp;
    // The path does not exist yet, so the first save must create the folder.
    std::string dir = tmp.file("results"); /* created by the first store */
    Fixture f;
    f.set_body("{\"a\":1}");
    std::string a = save(dir, f, 0), b = save(dir, f, 0), c = save(dir, f, 0);
    ASSERT_TRUE(vesk_result_id_is_valid(a.c_str())) << a;
    /* The three may straddle a second; within one second the numbers run 000, 001, 002. */
    if (a.substr(0, 15) == c.substr(0, 15)) {
        EXPECT_EQ(a.substr(15), "-000");
        EXPECT_EQ(b.substr(15), "-001");
        EXPECT_EQ(c.substr(15), "-002");
    }
    struct stat st;
    ASSERT_EQ(stat((dir + "/" + a + ".json").c_str(), &st), 0);
    // Permission bits 0600: only the owner can read or write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string text = vt::read_file(dir + "/" + a + ".json");
    // One compact line ending in a newline, with members in this order; timing fields the fixture
    // never set are written as 0.
    EXPECT_EQ(text, "{\"id\":\"" + a +
                        "\",\"timestamp\":\"2026-12-14T10:00:00\",\"method\":\"PUT\",\"url\":\"http://h/{{id}}\","
                        "\"status_code\":201,\"status_text\":\"Created\",\"elapsed_ms\":3.5,\"body_kind\":2,"
                        "\"truncated\":0,\"headers\":[{\"name\":\"Content-Type\",\"value\":\"application/json\","
                        "\"enabled\":1},{\"name\":\"X-Off\",\"value\":\"v\",\"enabled\":0}],\"body\":\"{\\\"a\\\":1}\","
                        "\"timing\":{\"prepare_us\":0,\"dns_us\":11,\"tcp_us\":0,\"ssl_us\":0,\"wait_us\":0,"
                        "\"download_us\":0,\"process_us\":0,\"total_us\":99,\"has_timing\":1}}\n");

    VESK_RESULT *r = vesk_result_load(dir.c_str(), a.c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->id, a);
    EXPECT_STREQ(r->method, "PUT");
    EXPECT_EQ(r->status_code, 201);
    EXPECT_EQ(r->headers->nb_items, 2u);
    EXPECT_STREQ(r->body->data, "{\"a\":1}");
    EXPECT_EQ(r->dns_us, 11);
    EXPECT_EQ(r->has_timing, 1);

    /* The rebuilt response works its body kind out again instead of trusting the file's. */
    VESK_RESPONSE *back = vesk_result_to_response(r);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->body_kind, VESK_KIND_JSON);
    EXPECT_EQ(back->error_msg, nullptr);
    EXPECT_STREQ(back->status_text->data, "Created");
    EXPECT_EQ(back->headers->nb_items, 2u);
    EXPECT_EQ(back->total_us, 99);
    vesk_response_free(&back);
    vesk_result_free(&r);
    EXPECT_EQ(r, nullptr);
}

TEST(Result, BodyCapAndNulBytesMarkTheStoredBodyTruncated)
{
    vt::TempDir tmp;
    // A cap of 1024 on 5000 bytes keeps 1024 and marks the body truncated. A cap of 0, or one
    // equal to the size, keeps all 5000. A NUL at byte 10 cuts the body to those 10 bytes and
    // marks it truncated. An empty body loads as null.
    struct Case {
        std::string body;
        size_t max_body;
        size_t kept;
        int truncated;
    } cases[] = {
        {std::string(5000, 'x'), 1024, 1024, 1},
        {std::string(5000, 'x'), 0, 5000, 0},
        {std::string(5000, 'x'), 5000, 5000, 0},
        {std::string("0123456789") + std::string(1, '\0') + "tail", 0, 10, 1},
        {"", 0, 0, 0},
    };
    for (const Case &c : cases) {
        Fixture f;
        if (!c.body.empty())
            f.set_body(c.body);
        std::string id = save(tmp.path(), f, c.max_body);
        VESK_RESULT *r = vesk_result_load(tmp.path().c_str(), id.c_str());
        ASSERT_NE(r, nullptr) << id;
        if (c.kept == 0)
            EXPECT_EQ(r->body, nullptr);
        else
            EXPECT_EQ(r->body ? r->body->written : 0, c.kept);
        EXPECT_EQ(r->truncated, c.truncated) << c.body.size() << " " << c.max_body;
        vesk_result_free(&r);
    }
}

TEST(Result, LoadToleratesMissingMembersAndRefusesIdsOutsideTheForm)
{
    vt::TempDir tmp;
    // This file names STATUS_CODE in upper case with 404.7, and the result has status 404. So
    // member names match regardless of case, and the number is cut toward zero. A header with no
    // enabled member loads as enabled 1, an empty body loads as null, and missing members are
    // allowed.
    std::string id = "20260101-000000-000";
    ASSERT_TRUE(vt::write_file(tmp.file(id + ".json"),
                               "{\"STATUS_CODE\":404.7,\"headers\":[{\"name\":\"A\",\"value\":\"b\"}],\"body\":\"\"}"));
    VESK_RESULT *r = vesk_result_load(tmp.path().c_str(), id.c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->id, id);
    EXPECT_EQ(r->status_code, 404);
    ASSERT_EQ(r->headers->nb_items, 1u);
    EXPECT_EQ(static_cast<VESK_HEADER *>(r->headers->start->ptr)->enabled, 1);
    EXPECT_EQ(r->body, nullptr);
    vesk_result_free(&r);

    ASSERT_TRUE(vt::write_file(tmp.file("20260101-000000-001.json"), "not json"));
    // A file that is not JSON, and a file that does not exist, both load as nullptr.
    EXPECT_EQ(vesk_result_load(tmp.path().c_str(), "20260101-000000-001"), nullptr);
    EXPECT_EQ(vesk_result_load(tmp.path().c_str(), "20260101-000000-002"), nullptr);

    /* A file outside the folder that a crafted id would reach stays unread and undeleted. */
    vt::TempDir outside;
    ASSERT_TRUE(vt::write_file(outside.file("victim.json"), "{\"status_code\":1}"));
    // A relative path from the results folder up to the other folder's file, used to show that
    // such an id is rejected before any path is built.
    std::string escape = "../" + outside.path().substr(outside.path().rfind('/') + 1) + "/victim";
    // Also rejected: a sequence number two digits short, a trailing slash, a letter in the stamp,
    // and an empty id. Delete returns -1 for each of them.
    for (const std::string &bad : {escape, std::string("20260101-000000-00"), std::string("20260101-000000-000/"),
                                   std::string("2026010a-000000-000"), std::string("")}) {
        EXPECT_EQ(vesk_result_load(tmp.path().c_str(), bad.c_str()), nullptr) << bad;
        EXPECT_EQ(vesk_result_delete(tmp.path().c_str(), bad.c_str()), -1) << bad;
    }
    EXPECT_EQ(vt::read_file(outside.file("victim.json")), "{\"status_code\":1}");
    // A well-formed id whose file is already gone counts as deleted and returns 0; a null folder
    // returns -1.
    EXPECT_EQ(vesk_result_delete(tmp.path().c_str(), "20260101-000000-009"), 0); /* already gone */
    EXPECT_EQ(vesk_result_delete(nullptr, "20260101-000000-009"), -1);
}

TEST(Result, PruneDeletesOnlyResultsOutsideTheKeepList)
{
    vt::TempDir tmp;
    const char *A = "20260101-000000-000", *B = "20260101-000000-001", *C = "20260101-000000-002";
    for (const char *id : {A, B, C})
        ASSERT_TRUE(vt::write_file(tmp.file(std::string(id) + ".json"), "{}"));
    ASSERT_TRUE(vt::write_file(tmp.file("notes.txt"), "n"));
    std::string long_name = std::string(32, '1') + ".json";
    ASSERT_TRUE(vt::write_file(tmp.file(long_name), "{}"));
    // A nullptr in the keep list is skipped, but the count of 3 still includes it.
    const char *keep[] = {A, nullptr, B};
    // Returns the number of files deleted: only C here. notes.txt and the 32-digit name do not
    // have the id form, so they are never touched.
    EXPECT_EQ(vesk_result_prune(tmp.path().c_str(), keep, 3), 1);
    EXPECT_EQ(vt::read_file(tmp.file(std::string(A) + ".json")), "{}");
    EXPECT_EQ(vt::read_file(tmp.file(std::string(B) + ".json")), "{}");
    EXPECT_EQ(vt::read_file(tmp.file(std::string(C) + ".json")), "");
    EXPECT_EQ(vt::read_file(tmp.file("notes.txt")), "n");
    EXPECT_EQ(vt::read_file(tmp.file(long_name)), "{}");
    // An empty keep list removes the remaining A and B; a missing folder deletes nothing, and a
    // null folder is an error.
    EXPECT_EQ(vesk_result_prune(tmp.path().c_str(), nullptr, 0), 2);
    EXPECT_EQ(vesk_result_prune(tmp.file("none").c_str(), nullptr, 0), 0);
    EXPECT_EQ(vesk_result_prune(nullptr, nullptr, 0), -1);
}

TEST(Result, StoresFromTwoThreadsNeverShareAnId)
{
    vt::TempDir tmp;
    std::vector<std::string> ids[2];
    // Each thread has its own Fixture and body; 2 × 40 saves must give 80 distinct ids.
    auto store = [&](int t) {
        Fixture f;
        f.set_body("body " + std::to_string(t));
        for (int i = 0; i < 40; i++)
            ids[t].push_back(save(tmp.path(), f, 0));
    };
    std::thread a(store, 0), b(store, 1);
    a.join();
    b.join();
    std::set<std::string> all;
    for (auto &v : ids)
        for (auto &id : v) {
            ASSERT_NE(id, "<failed>");
            all.insert(id);
        }
    EXPECT_EQ(all.size(), 80u);
    // Every file from thread 1 still holds its own body, so no save overwrote a file written by
    // the other thread.
    for (auto &id : ids[1]) {
        VESK_RESULT *r = vesk_result_load(tmp.path().c_str(), id.c_str());
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r->body->data, "body 1");
        vesk_result_free(&r);
    }
}

TEST(Result, NoFreeIdLeftInTheSecondFails)
{
    vt::TempDir tmp;
    /* Claim every number of each second from now until a few seconds ahead of the clock, so a store finds none
     * free whenever it lands, even on a machine slow enough that the claiming itself takes seconds. */
    time_t next = time(nullptr);
    // The clock is read again on each pass, so if claiming is slow the range keeps reaching three
    // seconds past the current time.
    while (next <= time(nullptr) + 3) {
        struct tm tm;
        localtime_r(&next, &tm);
        char stamp[32];
        // The same stamp form as an id's first 15 characters, taken in local time.
        strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &tm);
        for (int n = 0; n < VESK_RESULT_IDS_PER_SECOND; n++) {
            char name[64];
            snprintf(name, sizeof(name), "%s-%03d.json", stamp, n);
            ASSERT_TRUE(vt::write_file(tmp.file(name), ""));
        }
        next++;
    }
    Fixture f;
    // Starts as a non-null pointer, so the check below proves that a failed save sets it to
    // nullptr.
    char *id = reinterpret_cast<char *>(1);
    EXPECT_EQ(vesk_result_save(tmp.path().c_str(), "t", f.req, f.resp, 0, &id), -1);
    EXPECT_EQ(id, nullptr);
}

} // namespace
