/* The application state without a server: start-up from a data folder (configuration, history trim and load,
 * pruning of stored results, file lists, cookie jar, git), shut-down, and the history, result, response,
 * collection and template operations the GUI calls. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app_env.h"
#include "k_platform.h"
#include "log_capture.h"
#include "run_capture.h"
#include "test_env.h"
#include "vesk_app.h"
#include "vesk_cli.h"
#include "vesk_history.h"
#include "vesk_log.h"
#include "vesk_result.h"

namespace fs = std::filesystem;

namespace {

std::string data(const std::string &rel) { return vt::app_data_dir() + "/" + rel; }

// n = 7 gives 20260101-000000-007, and n = 1234 gives 20260101-000001-234, so the ids for the
// counts used here are distinct and sort in n order.
std::string result_id(int n)
{
    char id[32];
    snprintf(id, sizeof(id), "20260101-000000-%03d", n % 1000);
    /* more than a thousand ids use further seconds */
    if (n >= 1000)
        snprintf(id, sizeof(id), "20260101-00%04d-%03d", n / 1000, n % 1000);
    return id;
}

std::string history_line(int i, const std::string &rid)
{
    // Every line has the same timestamp and a URL ending in i, so tests tell entries and their
    // order apart by URL. An empty rid writes a line that names no result file.
    return "{\"timestamp\":\"2026-01-01T00:00:00\",\"method\":\"GET\",\"url\":\"http://h/" + std::to_string(i) +
           "\",\"status_code\":200,\"elapsed_ms\":1,\"result_id\":\"" + rid + "\"}\n";
}

/* A history file of `count` lines, line i naming result i when referenced(i); writes a minimal result file for
 * every id in [0, results). */
void write_history(int count, int results, bool (*referenced)(int))
{
    std::string text;
    for (int i = 0; i < count; i++)
        text += history_line(i, referenced(i) ? result_id(i) : "");
    // An ASSERT in this void helper returns only from the helper; the calling test goes on.
    ASSERT_TRUE(vt::write_file(data(VESK_HISTORY_FILE), text));
    fs::create_directories(data(VESK_RESULT_DIR));
    for (int i = 0; i < results; i++)
        ASSERT_TRUE(vt::write_file(data(std::string(VESK_RESULT_DIR) + "/" + result_id(i) + ".json"), "{}"));
}

// Counts newline characters, so a last line without one is not counted.
int count_lines(const std::string &path)
{
    const std::string t = vt::read_file(path);
    int n = 0;
    for (char c : t)
        n += c == '\n';
    return n;
}

std::vector<std::string> history_urls(VESK_APP *app)
{
    std::vector<std::string> urls;
    list_foreach(node, app->history) urls.push_back(((VESK_HISTORY_ENTRY *)node->ptr)->url);
    return urls;
}

void set_url(VESK_REQUEST *req, const std::string &url)
{
    // The old URL is freed before the new one replaces it.
    if (req->url)
        free_kstr(&req->url);
    req->url = char_to_kstr(url.c_str());
}

class App : public ::testing::Test {
protected:
    // Each test starts from a fresh data folder, so files one test leaves cannot reach the next.
    void SetUp() override { vt::reset_data_folder(); }
    // Tests that already freed app_ through &app_ left it null, and vesk_app_free accepts that, as
    // the first test checks.
    void TearDown() override { vesk_app_free(&app_); }
    // The app is kept in app_ so that TearDown frees it even when an assertion ends the test
    // early.
    VESK_APP *start()
    {
        app_ = vesk_app_new(vt::fake_display(), vt::fake_gui());
        return app_;
    }
    void write_conf(const std::string &json) { ASSERT_TRUE(vt::write_file(data("vesk.conf"), json)); }
    VESK_APP *app_ = nullptr;
};

TEST_F(App, NewRefusesMissingHandlesAndFreeClearsThePointer)
{
    // Vesk_app_new returns null when either handle is missing.
    EXPECT_EQ(vesk_app_new(nullptr, vt::fake_gui()), nullptr);
    EXPECT_EQ(vesk_app_new(vt::fake_display(), nullptr), nullptr);
    VESK_APP *app = vesk_app_new(vt::fake_display(), vt::fake_gui());
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->display, vt::fake_display());
    EXPECT_EQ(app->gui, vt::fake_gui());
    EXPECT_EQ(app->running, 1);
    EXPECT_EQ(app->state, VESK_STATE_IDLE);
    EXPECT_NE(app->cookie_jar, nullptr);
    EXPECT_NE(app->js, nullptr);
    EXPECT_EQ(app->git, nullptr);
    vesk_app_free(&app);
    // Freeing sets the caller's pointer to null; freeing that null pointer again, or passing a
    // null address, is accepted.
    EXPECT_EQ(app, nullptr);
    vesk_app_free(&app);
    vesk_app_free(nullptr);
}

TEST_F(App, ConfigurationDefaultsReachTheActiveRequestAndAreWrittenBack)
{
    write_conf(R"({"theme_id": 9, "default_tls_verify": 0, "default_follow_redirects": 0, "default_max_redirects": 3,
        "default_connect_timeout": 4321, "default_retry_count": 2, "default_retry_delay": 75,
        "default_compressed": 1, "default_user_agent": "Probe/1.0", "default_timeout": 1234})");
    VESK_APP *app = start();
    ASSERT_NE(app, nullptr);
    // The file's theme_id of 9 comes back as 0, and 0 is what gets written back, as checked below.
    EXPECT_EQ(app->config.theme_id, 0);
    VESK_REQUEST *r = app->active_request;
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->method, "GET");
    EXPECT_EQ(r->tls_verify, 0);
    EXPECT_EQ(r->follow_redirects, 0);
    EXPECT_EQ(r->max_redirects, 3);
    EXPECT_EQ(r->connect_timeout_ms, 4321);
    EXPECT_EQ(r->retry_count, 2);
    EXPECT_EQ(r->retry_delay_ms, 75);
    EXPECT_EQ(r->compressed, 1);
    EXPECT_STREQ(r->user_agent, "Probe/1.0");
    EXPECT_NE(r->timeout_ms, 1234); /* the overall time-out is not a request default */
    // A value changed in memory after start must reach the file at shut-down, so the saved text is
    // searched for 777.
    app->config.tooltip_delay_ms = 777;
    vesk_app_free(&app_);
    const std::string saved = vt::read_file(data("vesk.conf"));
    // The search relies on the saved file having a tab after each key's colon.
    EXPECT_NE(saved.find("\"theme_id\":\t0"), std::string::npos) << saved;
    EXPECT_NE(saved.find("777"), std::string::npos);
}

bool every_fifth(int i) { return i % 5 == 0; }
bool none(int) { return false; }

TEST_F(App, StartupWithAThousandEntriesKeepsReferencedResultsAndPrunesOrphans)
{
    write_conf(R"({"history_max_entries": 1000})");
    /* 1,000 entries, every fifth naming a result; 1,100 result files, so 100 are orphans past the end and 800
     * in between. */
    write_history(1000, 1100, every_fifth);
    const int64_t t0 = kp_monotonic_ns();
    VESK_APP *app = start();
    ASSERT_NE(app, nullptr);
    // A limit of 1000 keeps all 1000 entries.
    ASSERT_EQ(app->history->nb_items, 1000u);
    EXPECT_EQ(history_urls(app).front(), "http://h/0");
    EXPECT_EQ(history_urls(app).back(), "http://h/999");
    int kept = 0;
    for (const auto &e : fs::directory_iterator(data(VESK_RESULT_DIR)))
        kept += e.path().extension() == ".json";
    // Of the 1100 files, only the 200 named by entries 0, 5, ..., 995 remain.
    EXPECT_EQ(kept, 200);
    // 995 is a multiple of five, so it is referenced and kept; 996 is not, so it is pruned.
    EXPECT_TRUE(fs::exists(data(std::string(VESK_RESULT_DIR) + "/" + result_id(995) + ".json")));
    EXPECT_FALSE(fs::exists(data(std::string(VESK_RESULT_DIR) + "/" + result_id(996) + ".json")));
    vesk_app_free(&app_);
    EXPECT_EQ(count_lines(data(VESK_HISTORY_FILE)), 1000);
    /* generous: start and stop are meant to take well under a second on any machine */
    EXPECT_LT((kp_monotonic_ns() - t0) / 1000000, 20000);
}

TEST_F(App, HistoryLongerThanTheLimitIsTrimmedAndItsDroppedResultsGo)
{
    // Entries 0 to 249 are written; every fifth of them names a result.
    write_history(250, 250, every_fifth); /* the default limit is 200 */
    VESK_APP *app = start();
    ASSERT_NE(app, nullptr);
    auto urls = history_urls(app);
    ASSERT_EQ(urls.size(), 200u);
    // The oldest 50 are dropped, so the 200 kept are entries 50 to 249.
    EXPECT_EQ(urls.front(), "http://h/50");
    EXPECT_EQ(urls.back(), "http://h/249");
    EXPECT_EQ(count_lines(data(VESK_HISTORY_FILE)), 200);
    // Result 45 belonged to a dropped entry and went with it; result 50 belongs to the first kept
    // entry.
    EXPECT_FALSE(fs::exists(data(std::string(VESK_RESULT_DIR) + "/" + result_id(45) + ".json")));
    EXPECT_TRUE(fs::exists(data(std::string(VESK_RESULT_DIR) + "/" + result_id(50) + ".json")));

    /* Lines appended while the program runs are cut again at shut-down. */
    std::string more;
    // URLs from 1000 up keep these 30 lines apart from the loaded ones. The file holds 230 lines
    // until shut-down cuts it to 200.
    for (int i = 0; i < 30; i++)
        more += history_line(1000 + i, "");
    FILE *f = fopen(data(VESK_HISTORY_FILE).c_str(), "a");
    ASSERT_NE(f, nullptr);
    fputs(more.c_str(), f);
    fclose(f);
    vesk_app_free(&app_);
    EXPECT_EQ(count_lines(data(VESK_HISTORY_FILE)), 200);
}

int count_results()
{
    int n = 0;
    for (const auto &e : fs::directory_iterator(data(VESK_RESULT_DIR)))
        n += e.path().extension() == ".json";
    return n;
}

/* A settings file that cannot be read leaves the default history limit, which is no choice of the user's: cutting
 * the history to it would drop entries and their stored responses. Nothing is dropped, at start, after a send or
 * at shut-down, the status bar's notice says why and where the damaged file went, and the limit written back
 * keeps every entry for the next start. */
TEST_F(App, ADamagedSettingsFileDropsNoHistoryEntryNorStoredResponse)
{
    // One byte over VESK_CONFIG_MAX_FILE_SIZE. Its first 59 bytes are replaced with the opening
    // settings, and its last byte is a closing brace.
    std::string big(VESK_CONFIG_MAX_FILE_SIZE + 1, ' ');
    big.replace(0, 59, R"({"history_max_entries": 1000, "git_token": "keep-this-one",)");
    big[big.size() - 1] = '}';
    struct Case {
        const char *what;
        std::string conf;
        std::string notice; /* the status bar's */
        std::string story;  /* the activity log's */
        // Whether the file is moved aside as vesk.conf.bad. A file that parses but has a
        // non-numeric limit is not moved.
        bool kept;
    } cases[] = {
        {"truncated", R"({"history_max_entries": 1000, "git_token": "keep-th)",
         "Unreadable settings kept as vesk.conf.bad",
         "] [settings] " + data("vesk.conf") + " could not be read: the defaults are in use and no history entry is "
         "dropped; the damaged file is kept as " + data("vesk.conf.bad") + "\n", true},
        {"over 1 MiB", big, "Unreadable settings kept as vesk.conf.bad",
         "the damaged file is kept as " + data("vesk.conf.bad") + "\n", true},
        {"history limit not a number", R"({"history_max_entries": "1000", "theme_id": 3})",
         "History limit in vesk.conf is not a number",
         "] [settings] history_max_entries in " + data("vesk.conf") + " is not a number: no history entry is "
         "dropped\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        vt::reset_data_folder();
        write_conf(c.conf);
        // 500 entries and 100 referenced results, above the default limit of 200, so any cut would
        // show.
        write_history(500, 500, every_fifth);
        VESK_APP *app = start();
        ASSERT_NE(app, nullptr);
        EXPECT_EQ(app->history->nb_items, 500u);
        // The limit in force is the entry count, 500, so nothing is cut.
        EXPECT_EQ(app->config.history_max_entries, 500);
        EXPECT_EQ(count_lines(data(VESK_HISTORY_FILE)), 500);
        // Every fifth of the 500 entries names a result: 100 files, and none is pruned.
        EXPECT_EQ(count_results(), 100);
        ASSERT_NE(app->config_notice, nullptr);
        EXPECT_EQ(app->config_notice, c.notice);
        const std::string log = vesk_log_text();
        EXPECT_NE(log.find(c.story), std::string::npos) << log;
        if (c.kept) {
            EXPECT_EQ(vt::read_file(data("vesk.conf.bad")), c.conf);
        }

        /* A send does not cut the history either. */
        vesk_app_start_request(app);
        // Whatever the send's outcome, it adds one history entry and one stored result, and
        // neither triggers a cut.
        ASSERT_TRUE(vt::wait_send_done(app, 20000));
        EXPECT_EQ(app->history->nb_items, 501u);
        vesk_app_free(&app_);
        EXPECT_EQ(count_lines(data(VESK_HISTORY_FILE)), 501);
        EXPECT_EQ(count_results(), 101); /* with the send's own */
        if (c.kept) {
            EXPECT_EQ(vt::read_file(data("vesk.conf.bad")), c.conf);
        }

        /* The next start reads a limit that keeps them all. */
        app = start();
        ASSERT_NE(app, nullptr);
        // The settings written at shut-down are readable, so this start has no notice.
        EXPECT_EQ(app->config_notice, nullptr);
        // Shut-down wrote the entry count, 501, as the limit, so the restart keeps all 501.
        EXPECT_EQ(app->config.history_max_entries, 501);
        EXPECT_EQ(app->history->nb_items, 501u);
        vesk_app_free(&app_);
        EXPECT_EQ(count_lines(data(VESK_HISTORY_FILE)), 501);
    }

    /* A limit the user sets while the program runs is the user's choice: it applies at shut-down. */
    vt::reset_data_folder();
    // A truncated file once more, this time with no result files.
    write_conf("{\"history_max_entries\": ");
    write_history(500, 0, none);
    VESK_APP *app = start();
    ASSERT_NE(app, nullptr);
    // Vesk_app_history_limit gives 0 while config.history_max_entries still holds what start put
    // there. Once it is changed to 300, the function returns 300 and shut-down cuts the 500 lines
    // to 300.
    EXPECT_EQ(vesk_app_history_limit(app), 0);
    app->config.history_max_entries = 300;
    EXPECT_EQ(vesk_app_history_limit(app), 300);
    vesk_app_free(&app_);
    EXPECT_EQ(count_lines(data(VESK_HISTORY_FILE)), 300);
}

TEST_F(App, ResultsArePrunedOnlyAgainstAHistoryThatCouldBeRead)
{
    struct Case {
        const char *name;
        bool make_history_unreadable;
        const char *history; /* NULL: none */
        int results_left;
    } cases[] = {
        {"no history file: every stored result is an orphan", false, nullptr, 0},
        {"a history that cannot be read keeps every result", true, nullptr, 5},
        /* The damaged line may be an entry that names one of them. */
        {"a history with a line that is no entry keeps every result", false, "{\"url\":\"http://h/cut", 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vt::reset_data_folder();
        // Writes five result files and a history, then removes the history so that each case sets
        // its own.
        write_history(0, 5, none);
        fs::remove(data(VESK_HISTORY_FILE));
        if (c.make_history_unreadable)
            fs::create_directories(data(VESK_HISTORY_FILE)); /* a folder where the file should be */
        if (c.history) {
            ASSERT_TRUE(vt::write_file(data(VESK_HISTORY_FILE), c.history));
        }
        ASSERT_NE(start(), nullptr);
        int left = 0;
        for (const auto &e : fs::directory_iterator(data(VESK_RESULT_DIR)))
            left += e.path().extension() == ".json";
        // Zero left means every unreferenced result was pruned; five means pruning was skipped.
        EXPECT_EQ(left, c.results_left);
        vesk_app_free(&app_);
    }
}

TEST_F(App, FileListsFollowTheNameAndSizeRules)
{
    // More environment files than VESK_APP_MAX_FILES: the list fills, sorted by name, from e00.
    for (int i = 0; i < 66; i++) {
        char name[32];
        snprintf(name, sizeof(name), "environments/e%02d.json", i);
        ASSERT_TRUE(vt::write_file(data(name), "{}"));
    }
    ASSERT_TRUE(vt::write_file(data("collections/b.json"), "{}"));
    ASSERT_TRUE(vt::write_file(data("collections/a.json"), "{}"));
    // Only lowercase .json names with a non-empty stem are listed, so C.JSON, .json and notes.txt
    // stay out, and a sorts before b.
    ASSERT_TRUE(vt::write_file(data("collections/C.JSON"), "{}"));
    ASSERT_TRUE(vt::write_file(data("collections/.json"), "{}"));
    ASSERT_TRUE(vt::write_file(data("collections/notes.txt"), "{}"));
    struct Ua {
        const char *file;
        std::string text;
        bool listed;
    } uas[] = {
        {"good.json", R"({"name": "Probe", "user_agent": "Probe/2.0"})", true},
        {"big.json", R"({"name": "Big", "user_agent": ")" + std::string(70000, 'x') + "\"}", false},
        {"empty.json", "", false},
        {"no-agent.json", R"({"name": "NoAgent"})", false},
        {"number.json", R"({"name": 5, "user_agent": "x"})", false},
        {"broken.json", R"({"name": "Broken", )", false},
    };
    // Only good.json, small and with a string name and user_agent, is listed. The oversized,
    // empty, agent-less, numeric-name and broken files are skipped.
    for (const Ua &u : uas)
        ASSERT_TRUE(vt::write_file(data(std::string("user-agents/") + u.file), u.text));

    VESK_APP *app = start();
    ASSERT_NE(app, nullptr);
    ASSERT_EQ(app->env_count, VESK_APP_MAX_FILES);
    EXPECT_STREQ(app->env_names[0], "e00");
    EXPECT_STREQ(app->env_names[63], "e63");
    EXPECT_EQ(std::string(app->env_paths[5]), data("environments/e05.json"));
    ASSERT_EQ(app->collection_count, 2);
    EXPECT_STREQ(app->collection_names[0], "a");
    EXPECT_STREQ(app->collection_names[1], "b");
    ASSERT_EQ(app->ua_count, 1);
    EXPECT_STREQ(app->ua_names[0], "Probe");
    EXPECT_STREQ(app->ua_strings[0], "Probe/2.0");
    EXPECT_EQ(std::string(app->ua_paths[0]), data("user-agents/good.json"));

    // After a file is removed, a rescan shrinks the list and leaves the slot past its end null.
    fs::remove(data("collections/a.json"));
    vesk_app_rescan_lists(app);
    ASSERT_EQ(app->collection_count, 1);
    EXPECT_STREQ(app->collection_names[0], "b");
    EXPECT_EQ(app->collection_names[1], nullptr);
}

/* Two stored results and a history naming them, written through the real writers. */
struct StoredPair {
    std::string ids[2];
};

// With cut_second, the second result is saved with 10 as its truncation length; that is the
// truncated result opened later.
StoredPair store_two(bool cut_second)
{
    StoredPair p;
    VESK_REQUEST *req = vesk_request_new();
    req->method = strdup("GET");
    req->url = char_to_kstr("http://example.test/a");
    LIST *list = new_generic_list(0);
    for (int i = 0; i < 2; i++) {
        VESK_RESPONSE *resp = vesk_response_new();
        // Statuses 200 and 201 tell the two results apart when they are opened.
        resp->status_code = 200 + i;
        resp->body = char_to_kstr("0123456789abcdef0123456789abcdef");
        char *id = nullptr;
        EXPECT_EQ(vesk_result_save(data(VESK_RESULT_DIR).c_str(), "2026-01-01T00:00:00", req, resp,
                                   (cut_second && i == 1) ? 10 : 0, &id),
                  0);
        p.ids[i] = id ? id : "";
        VESK_HISTORY_ENTRY *e = (VESK_HISTORY_ENTRY *)calloc(1, sizeof(VESK_HISTORY_ENTRY));
        e->url = strdup(("http://h/" + std::to_string(i)).c_str());
        e->method = strdup("GET");
        // The entry takes the id string, and vesk_history_entry_free releases it with the list.
        e->result_id = id;
        list_push(list, e, vesk_history_entry_free);
        vesk_response_free(&resp);
    }
    // The history is written through the app's own writer before the app starts and loads it.
    EXPECT_EQ(vesk_history_rewrite(data(VESK_HISTORY_FILE).c_str(), list), 0);
    list_destroy(&list);
    vesk_request_free(&req);
    return p;
}

TEST_F(App, RemovingAndClearingHistoryRewritesTheFileAndDeletesResults)
{
    fs::create_directories(data(VESK_RESULT_DIR));
    const StoredPair p = store_two(false);
    VESK_APP *app = start();
    ASSERT_NE(app, nullptr);
    ASSERT_EQ(app->history->nb_items, 2u);
    // history_gen rises with each change; the checks below count from this value.
    const int gen = app->history_gen;
    /* Every loaded entry got its own id, which stays out of the file. */
    VESK_HISTORY_ENTRY *first = (VESK_HISTORY_ENTRY *)app->history->start->ptr;
    VESK_HISTORY_ENTRY *second = (VESK_HISTORY_ENTRY *)app->history->end->ptr;
    const uint64_t first_id = first->id, second_id = second->id;
    EXPECT_NE(first_id, 0u);
    EXPECT_NE(second_id, 0u);
    EXPECT_NE(first_id, second_id);
    EXPECT_EQ(vesk_app_history_find(app, second_id), second);

    vt::LogCapture log;
    // Removing an entry rewrites the file without it and deletes that entry's result file.
    EXPECT_EQ(vesk_app_history_remove(app, first_id), 0);
    EXPECT_TRUE(log.contains("History entry removed"));
    EXPECT_EQ(app->history_gen, gen + 1);
    EXPECT_EQ(app->history->nb_items, 1u);
    EXPECT_EQ(count_lines(data(VESK_HISTORY_FILE)), 1);
    EXPECT_FALSE(fs::exists(data(std::string(VESK_RESULT_DIR) + "/" + p.ids[0] + ".json")));
    EXPECT_TRUE(fs::exists(data(std::string(VESK_RESULT_DIR) + "/" + p.ids[1] + ".json")));

    EXPECT_EQ(vt::read_file(data(VESK_HISTORY_FILE)).find("\"id\""), std::string::npos);

    /* The same id again, 0, and the id of an entry added since, which gets a new id whatever memory it takes:
     * nothing else is removed. */
    VESK_HISTORY_ENTRY *added = (VESK_HISTORY_ENTRY *)calloc(1, sizeof(VESK_HISTORY_ENTRY));
    added->url = strdup("http://h/new");
    ASSERT_EQ(vesk_app_history_push(app, added), 0);
    EXPECT_NE(added->id, first_id);
    EXPECT_NE(added->id, second_id);
    EXPECT_EQ(vesk_app_history_find(app, first_id), nullptr);
    // The new entry is removed at once, so the history again holds only the second entry.
    EXPECT_EQ(vesk_app_history_remove(app, added->id), 0);
    const std::string before = vt::read_file(data(VESK_HISTORY_FILE));
    // An id already removed, and 0, find nothing. Each returns -1, and the file stays as it was.
    EXPECT_EQ(vesk_app_history_remove(app, first_id), -1);
    EXPECT_TRUE(log.contains("vesk_app_history_remove: entry not in the history"));
    EXPECT_EQ(vesk_app_history_remove(app, 0), -1);
    // gen + 2 counts the two successful removals; the push between them left history_gen
    // unchanged.
    EXPECT_EQ(app->history_gen, gen + 2);
    EXPECT_EQ(app->history->nb_items, 1u);
    EXPECT_EQ(vt::read_file(data(VESK_HISTORY_FILE)), before);

    // Clearing empties the file and deletes the remaining entry's result file.
    vesk_app_history_clear(app);
    EXPECT_TRUE(log.contains("History cleared (1 entry(ies))"));
    EXPECT_EQ(app->history->nb_items, 0u);
    EXPECT_EQ(app->history_gen, gen + 3);
    EXPECT_EQ(vt::read_file(data(VESK_HISTORY_FILE)), "");
    EXPECT_FALSE(fs::exists(data(std::string(VESK_RESULT_DIR) + "/" + p.ids[1] + ".json")));
}

TEST_F(App, OpeningAResultAndClearingTheResponseMoveStateAndFlags)
{
    fs::create_directories(data(VESK_RESULT_DIR));
    const StoredPair p = store_two(true);
    VESK_APP *app = start();
    ASSERT_NE(app, nullptr);

    vt::LogCapture log;
    // A well-formed id with no file, an empty id and a null id are all refused, without touching
    // response or response_gen.
    EXPECT_EQ(vesk_app_open_result(app, "20990101-000000-000"), -1);
    EXPECT_TRUE(log.contains("vesk_app_open_result: no stored result 20990101-000000-000"));
    EXPECT_EQ(vesk_app_open_result(app, ""), -1);
    EXPECT_EQ(vesk_app_open_result(app, nullptr), -1);
    EXPECT_EQ(app->response, nullptr);
    EXPECT_EQ(app->response_gen, 0);

    // Opening a stored result sets the response, marks it as coming from a result, moves an idle
    // state to DONE and raises response_gen to 1.
    EXPECT_EQ(vesk_app_open_result(app, p.ids[0].c_str()), 0);
    ASSERT_NE(app->response, nullptr);
    EXPECT_EQ(app->response->status_code, 200);
    EXPECT_EQ(app->response_from_result, 1);
    EXPECT_EQ(app->response_truncated, 0);
    EXPECT_EQ(app->state, VESK_STATE_DONE);
    EXPECT_EQ(app->response_gen, 1);

    /* A truncated result says so in the activity log; while a send is in flight the state stays. */
    app->state = VESK_STATE_RUNNING;
    EXPECT_EQ(vesk_app_open_result(app, p.ids[1].c_str()), 0);
    // The second result was stored with 10 as its truncation length, so it opens truncated.
    EXPECT_EQ(app->response_truncated, 1);
    EXPECT_EQ(app->state, VESK_STATE_RUNNING);
    EXPECT_NE(std::string(vesk_log_text()).find("[result] " + p.ids[1] +
                                                " was stored truncated: the body shown is the first 10 bytes"),
              std::string::npos)
        << vesk_log_text();

    vesk_app_clear_response(app);
    EXPECT_EQ(app->response, nullptr);
    EXPECT_EQ(app->response_from_result, 0);
    EXPECT_EQ(app->response_truncated, 0);
    // Clearing during a send keeps RUNNING; from DONE, the state falls back to IDLE.
    EXPECT_EQ(app->state, VESK_STATE_RUNNING);
    app->state = VESK_STATE_DONE;
    vesk_app_clear_response(app);
    EXPECT_EQ(app->state, VESK_STATE_IDLE);
    // 4 = two opens plus two clears, each of which moved response_gen once.
    EXPECT_EQ(app->response_gen, 4);
}

TEST_F(App, CollectionTemplateAndQuickSaveBinding)
{
    VESK_APP *app = start();
    ASSERT_NE(app, nullptr);
    // The collection's path and base_url are set directly; null leaves them unset.
    auto collection = [](const char *path, const char *base) {
        VESK_COLLECTION *c = vesk_collection_new("c");
        c->path = path ? strdup(path) : nullptr;
        c->base_url = base ? strdup(base) : nullptr;
        return c;
    };
    VESK_COLLECTION *a = collection("/x/a.json", "http://a.test");
    vesk_app_set_collection(app, a);
    // collection_gen moves only on a real change: 1 here, still 1 when the same object is set
    // again, and 3 after two further objects.
    EXPECT_EQ(app->collection_gen, 1);
    vesk_app_set_url_template(app, "{{base_url}}/items");
    vesk_app_set_url_template(app, app->url_template); /* its own pointer: nothing happens */
    EXPECT_STREQ(app->url_template, "{{base_url}}/items");
    vesk_app_set_collection(app, a); /* the same object: nothing happens */
    EXPECT_EQ(app->collection_gen, 1);

    /* The environment's base_url wins over the collection's. */
    set_url(app->active_request, "http://a.test/items");
    // The URL equals the template expanded with the collection's base_url, so the template is what
    // would be saved.
    EXPECT_STREQ(vesk_app_url_to_save(app), "{{base_url}}/items");
    app->active_env = vesk_env_new("dev");
    vesk_env_set_var(app->active_env, "base_url", "http://b.test");
    HASH_TABLE *vars = vesk_app_template_vars(app);
    char *v = nullptr;
    ASSERT_TRUE(ht_get_string(vars, "base_url", &v));
    EXPECT_STREQ(v, "http://b.test");
    destroy_ht(&vars);
    // Now that the template expands with the environment's base_url, the URL no longer matches it
    // and is saved as typed.
    EXPECT_STREQ(vesk_app_url_to_save(app), "http://a.test/items");

    /* Binding: a request of the current collection is the quick-save target until it leaves the tree. */
    VESK_FOLDER *folder = vesk_collection_add_folder(a, "f");
    VESK_REQUEST *saved = vesk_request_new();
    ASSERT_EQ(vesk_folder_add_request(folder, saved), 1);
    VESK_REQUEST stranger{};
    // A request outside the current collection's tree is not bound.
    vesk_app_bind_request(app, &stranger);
    EXPECT_EQ(vesk_app_quick_save_target(app), nullptr);
    EXPECT_EQ(app->bound_request, nullptr);
    vesk_app_bind_request(app, saved);
    EXPECT_EQ(vesk_app_quick_save_target(app), saved);

    /* Another object loaded from the same file keeps the template; another file clears it. */
    vesk_app_set_collection(app, collection("/x/a.json", nullptr));
    EXPECT_STREQ(app->url_template, "{{base_url}}/items");
    EXPECT_EQ(app->bound_request, nullptr);
    vesk_app_set_collection(app, collection("/x/b.json", nullptr));
    EXPECT_EQ(app->url_template, nullptr);
    EXPECT_EQ(app->collection_gen, 3);
    vesk_app_set_collection(app, nullptr);
    EXPECT_EQ(app->collection, nullptr);
}

TEST_F(App, CookieJarIsLoadedAndSavedOnlyWithAPath)
{
    const std::string jar = data("jar.txt");
    // One cookie line in the jar format, after its header.
    ASSERT_TRUE(vt::write_file(jar, std::string(VESK_COOKIE_FILE_HEADER) +
                                        "example.test\tFALSE\t/\tFALSE\t0\tsid\tabc\n"));
    write_conf(R"({"cookie_jar_enabled": 1, "cookie_jar_path": ")" + jar + "\"}");
    VESK_APP *app = start();
    ASSERT_NE(app, nullptr);
    ASSERT_EQ(app->cookie_jar->cookies->nb_items, 1u);
    vesk_cookie_jar_add_from_header(app->cookie_jar, "second=2", "example.test");
    vesk_app_free(&app_);
    // The cookie added in memory is written back at shut-down.
    EXPECT_NE(vt::read_file(jar).find("second\t2"), std::string::npos);

    /* Enabled with an empty path: an empty jar in memory, nothing read or written. */
    vt::reset_data_folder();
    write_conf(R"({"cookie_jar_enabled": 1, "cookie_jar_path": ""})");
    app = start();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->cookie_jar->cookies->nb_items, 0u);
    vesk_cookie_jar_add_from_header(app->cookie_jar, "x=1", "example.test");
    vesk_app_free(&app_);
    // With an empty path, no jar file is written; the check looks for cookies.txt in the working
    // folder.
    EXPECT_FALSE(fs::exists("cookies.txt"));
}

std::string git(const std::vector<std::string> &args)
{
    // Runs git in the data folder and fails the test on a non-zero exit.
    std::vector<std::string> argv{"git", "-C", vt::app_data_dir()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    EXPECT_EQ(vt::run_capture(argv, "", &out), 0);
    return out;
}

TEST_F(App, GitRepositoryIsInitialisedAndDataFilesAreStagedAndCommitted)
{
    write_conf(R"({"git_enabled": 1, "git_auto_stage": 1, "git_auto_commit": 1, "git_branch": "trunk"})");
    VESK_APP *app = start();
    ASSERT_NE(app, nullptr);
    ASSERT_NE(app->git, nullptr);
    EXPECT_EQ(vt::read_file(data(".gitignore")), VESK_APP_GITIGNORE);
    // HEAD is on the configured branch name.
    EXPECT_EQ(git({"symbolic-ref", "--short", "HEAD"}), "trunk\n");
    /* The settings and the copies kept of unreadable ones may hold credentials. */
    EXPECT_EQ(git({"check-ignore", "vesk.conf", "vesk.conf.bad", "vesk.conf.bad.12"}),
              "vesk.conf\nvesk.conf.bad\nvesk.conf.bad.12\n");

    ASSERT_TRUE(vt::write_file(data("collections/x.json"), "{}"));
    vesk_app_git_auto_stage(app, data("collections/x.json").c_str());
    // Auto-commit makes one commit named after the path relative to the data folder, with the
    // CLI's author email.
    EXPECT_EQ(git({"log", "--format=%an|%ae|%s"}), "Vesk User|" VESK_CLI_AUTHOR_EMAIL "|auto: update collections/x.json\n");
    EXPECT_EQ(git({"ls-files"}), "collections/x.json\n");

    /* A folder that merely starts with the data folder's name is not inside it. */
    const std::string sibling = vt::app_data_dir() + "2/y.json";
    vesk_app_git_auto_stage(app, sibling.c_str());
    // The log still holds only the first commit.
    EXPECT_EQ(git({"log", "--format=%s"}), "auto: update collections/x.json\n");
    vesk_app_free(&app_);

    /* The second start opens the repository it made, keeping the user's own .gitignore. */
    ASSERT_TRUE(vt::write_file(data(".gitignore"), "mine\n"));
    app = start();
    ASSERT_NE(app->git, nullptr);
    // An existing .gitignore is left as the user wrote it.
    EXPECT_EQ(vt::read_file(data(".gitignore")), "mine\n");
}

/* A loopback listener that accepts and never answers. */
class SilentServer {
public:
    // Binds port 0 on loopback so the system picks a free port, read back with getsockname.
    // Connections queue, but nothing is ever read or written.
    SilentServer()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, (sockaddr *)&a, sizeof(a));
        socklen_t n = sizeof(a);
        getsockname(fd_, (sockaddr *)&a, &n);
        port_ = ntohs(a.sin_port);
        listen(fd_, 8);
    }
    ~SilentServer() { close(fd_); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/slow"; }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(App, ShutDownDuringASendCancelsAndWaitsForTheWorker)
{
    SilentServer server;
    VESK_APP *app = start();
    ASSERT_NE(app, nullptr);
    set_url(app->active_request, server.url());
    // A 60 s time-out, so only cancellation can end the send within the 5 s checked below.
    app->active_request->timeout_ms = 60000;
    vesk_app_start_request(app);
    ASSERT_EQ(vt::app_state(app), VESK_STATE_RUNNING);
    vesk_app_start_request(app); /* refused while in flight */
    // Gives the worker 200 ms to be in flight before shut-down.
    kp_sleep_ns(200 * 1000000);
    const int64_t t0 = kp_monotonic_ns();
    vesk_app_free(&app_);
    EXPECT_LT((kp_monotonic_ns() - t0) / 1000000, 5000);
    /* The cancelled send left no history line behind. */
    EXPECT_EQ(vt::read_file(data(VESK_HISTORY_FILE)), "");
}

TEST_F(App, ASendWithoutUrlOrMethodFailsInTheEngineAndIsRecorded)
{
    VESK_APP *app = start();
    ASSERT_NE(app, nullptr);
    // Even with a null method, the log shows GET, and the engine's error leaves a response and the
    // ERROR state.
    free(app->active_request->method);
    app->active_request->method = nullptr;
    vesk_log_clear();
    vesk_app_start_request(app);
    ASSERT_TRUE(vt::wait_send_done(app, 20000));
    const std::string log = vesk_log_text();
    EXPECT_NE(log.find("] >> GET (no url)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] << ERROR: "), std::string::npos) << log;
    EXPECT_EQ(app->state, VESK_STATE_ERROR);
    ASSERT_NE(app->response, nullptr);
    EXPECT_EQ(app->response_gen, 1);
    /* a failure that left a response is recorded like any other send */
    ASSERT_EQ(app->history->nb_items, 1u);
    // status_code 0 records that no HTTP status came back.
    EXPECT_EQ(((VESK_HISTORY_ENTRY *)app->history->start->ptr)->status_code, 0);
    EXPECT_EQ(count_lines(data(VESK_HISTORY_FILE)), 1);
}

TEST_F(App, AFailedConnectIsRetriedAndItsNetworkErrorsAreLogged)
{
    VESK_APP *app = start();
    ASSERT_NE(app, nullptr);
    const int port = [] {
        SilentServer closed; /* a port that was just free; nothing listens once it is gone */
        return closed.port();
    }();
    set_url(app->active_request, "http://127.0.0.1:" + std::to_string(port) + "/x");
    // One retry after 10 ms, so the log shows attempt 1/1 before the final error.
    app->active_request->retry_count = 1;
    app->active_request->retry_delay_ms = 10;
    vesk_log_clear();
    vesk_app_start_request(app);
    ASSERT_TRUE(vt::wait_send_done(app, 20000));
    const std::string log = vesk_log_text();
    EXPECT_NE(log.find("[retry] attempt 1/1"), std::string::npos) << log;
    EXPECT_NE(log.find("[network error] "), std::string::npos) << log;
    EXPECT_NE(log.find("<< ERROR: "), std::string::npos) << log;
    EXPECT_EQ(app->state, VESK_STATE_ERROR);
}

} // namespace
