/*
 * Exercises vesk_runner_run, which walks a collection's folder tree and returns one result per
 * request in a newly filled array and count. The tests cover refused arguments, trees without
 * requests, counting requests over a subtree, and the label, method, URL and error recorded when a
 * request fails before any answer. They also cover the results given when no worker thread can be
 * created. Collections and configurations come from the RunnerCollection and RunnerConfig
 * fixtures, RunnerResults holds the r and n that the runner writes, and outcome_text turns a
 * result's string fields, which may be null, into text for comparison.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <string.h>

#include <string>

#include "log_capture.h"
#include "peer_process.h"
#include "runner_fixture.h"
#include "vesk_collection.h"
#include "vesk_config.h"
#include "vesk_runner.h"

namespace {

using Config = vt::RunnerConfig;
using Col = vt::RunnerCollection;
using Results = vt::RunnerResults;
using vt::outcome_text;

/* A loopback URL nobody answers on: the connection is refused at once. */
std::string refused_url(const std::string &path = "/")
{
    // vt::free_port is asked again on each call, so two calls can give different ports; a test
    // that later compares a label with the URL keeps the string it built.
    return "http://127.0.0.1:" + std::to_string(vt::free_port()) + path;
}

TEST(VeskRunner, RefusesNullArguments)
{
    Col col;
    Config cfg;
    VESK_RUNNER_RESULT *r = nullptr;
    int n = 0;
    // Each call leaves out one required argument in turn: collection, configuration, result slot,
    // count slot. The variables table is null in all of them and is optional, as the successful
    // runs below show.
    EXPECT_EQ(vesk_runner_run(nullptr, nullptr, &cfg.c, &r, &n), -1);
    EXPECT_EQ(vesk_runner_run(col.c, nullptr, nullptr, &r, &n), -1);
    EXPECT_EQ(vesk_runner_run(col.c, nullptr, &cfg.c, nullptr, &n), -1);
    EXPECT_EQ(vesk_runner_run(col.c, nullptr, &cfg.c, &r, nullptr), -1);
    // Freeing a null array must return quietly whatever count is passed.
    vesk_runner_free_results(nullptr, 3);
    // The internal helpers accept null too: a null folder holds zero requests and the thread entry
    // returns null for a null task.
    EXPECT_EQ(_count_folder_requests(nullptr), 0);
    EXPECT_EQ(_runner_task_main(nullptr), nullptr);
}

TEST(VeskRunner, CollectionWithoutRequestsGivesNoArray)
{
    Config cfg;
    Col no_folders;
    Col empty_folders;
    VESK_FOLDER *a = vesk_collection_add_folder(empty_folders.c, "a");
    vesk_folder_add_subfolder(vesk_folder_add_subfolder(a, "b"), "c");
    vesk_collection_add_folder(empty_folders.c, "");
    for (VESK_COLLECTION *c : {no_folders.c, empty_folders.c}) {
        /* Outputs are cleared even though the caller left stale values in them. */
        VESK_RUNNER_RESULT stale{};
        VESK_RUNNER_RESULT *r = &stale;
        int n = 5;
        // No requests is success, not failure: the return is 0, the array pointer becomes null and
        // the count 0, replacing the stale values.
        EXPECT_EQ(vesk_runner_run(c, nullptr, &cfg.c, &r, &n), 0);
        EXPECT_EQ(r, nullptr);
        EXPECT_EQ(n, 0);
    }
}

TEST(VeskRunner, CountsRequestsOfTheWholeSubtree)
{
    Col col;
    VESK_FOLDER *a = vesk_collection_add_folder(col.c, "a");
    VESK_FOLDER *b = vesk_folder_add_subfolder(a, "b");
    VESK_FOLDER *c = vesk_folder_add_subfolder(b, "c");
    vesk_folder_add_subfolder(a, "empty");
    for (int i = 0; i < 3; i++)
        vt::add_runner_request(a, "GET", "x");
    vt::add_runner_request(b, "GET", "x");
    vt::add_runner_request(c, "GET", "x");
    vt::add_runner_request(c, "GET", "x");
    // a holds 3 requests directly, b holds 1 and c holds 2, and the empty subfolder adds none, so
    // a counts 3 + 1 + 2 = 6, b counts 1 + 2 = 3 and c counts 2.
    EXPECT_EQ(_count_folder_requests(a), 6);
    EXPECT_EQ(_count_folder_requests(b), 3);
    EXPECT_EQ(_count_folder_requests(c), 2);
}

/* Requests that fail before any answer: the outcome names the request and carries the engine's error. */
TEST(VeskRunner, FailedRequestsAndLabels)
{
    Col col;
    Config cfg;
    VESK_FOLDER *unnamed = vesk_collection_add_folder(col.c, "");
    VESK_FOLDER *named = vesk_collection_add_folder(col.c, "f");
    const std::string refused = refused_url("/x");
    // With a 400-character path, "f/GET " plus the URL runs past 255 characters, so the label is
    // cut to 255 while the url field keeps the whole URL.
    const std::string long_url = refused_url("/" + std::string(400, 'a'));
    // A null method and an empty method both show as GET, and the folder with an empty name is
    // labelled "default"; a null URL stays null in the result instead of becoming an empty text.
    vt::add_runner_request(unnamed, nullptr, "");
    vt::add_runner_request(unnamed, "", nullptr);
    vt::add_runner_request(named, "DELETE", refused.c_str());
    vt::add_runner_request(named, "GET", long_url.c_str());

    Results res;
    ASSERT_EQ(vesk_runner_run(col.c, nullptr, &cfg.c, &res.r, &res.n), 0);
    ASSERT_EQ(res.n, 4);
    struct {
        std::string label, method, url, error;
    } want[] = {
        {"default/GET ", "GET", "", "Empty or invalid URL"},
        {"default/GET ", "GET", "<null>", "Empty or invalid URL"},
        {"f/DELETE " + refused, "DELETE", refused, "TCP connection failed"},
        {("f/GET " + long_url).substr(0, 255), "GET", long_url, "TCP connection failed"},
    };
    for (int i = 0; i < res.n; i++) {
        const VESK_RUNNER_RESULT &o = res.r[i];
        EXPECT_EQ(outcome_text(o.label), want[i].label) << i;
        EXPECT_EQ(outcome_text(o.method), want[i].method) << i;
        EXPECT_EQ(outcome_text(o.url), want[i].url) << i;
        EXPECT_EQ(outcome_text(o.error), want[i].error) << i;
        EXPECT_EQ(o.status_code, 0) << i;
        EXPECT_EQ(o.passed, 0) << i;
    }
    EXPECT_EQ(strlen(res.r[3].label), 255u);
}

/* When no thread can be created, every outcome still names its request and says it was not sent. */
TEST(VeskRunner, TaskWhoseThreadCannotStartIsReportedAsNotStarted)
{
    Col col;
    Config cfg;
    VESK_FOLDER *f = vesk_collection_add_folder(col.c, "f");
    vt::add_runner_request(f, "GET", "http://127.0.0.1:9/a");
    vt::add_runner_request(f, "POST", "http://127.0.0.1:9/b");

    pthread_attr_t saved, huge;
    ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
    ASSERT_EQ(pthread_attr_init(&huge), 0);
    /* A stack larger than the address space: every creation fails. */
    ASSERT_EQ(pthread_attr_setstacksize(&huge, (size_t)1 << 50), 0);
    ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
    Results res;
    int rc;
    vt::LogCapture log(3);
    rc = vesk_runner_run(col.c, nullptr, &cfg.c, &res.r, &res.n);
    // The default attributes are put back right after the run and before the checks on its
    // outcome, so a failed check cannot leave later thread creation in the process broken.
    ASSERT_EQ(pthread_setattr_default_np(&saved), 0);
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&saved);

    ASSERT_EQ(rc, 0);
    ASSERT_EQ(res.n, 2);
    EXPECT_TRUE(log.contains("pthread_create failed for task 0")) << log.text();
    EXPECT_TRUE(log.contains("pthread_create failed for task 1")) << log.text();
    const char *labels[] = {"f/GET http://127.0.0.1:9/a", "f/POST http://127.0.0.1:9/b"};
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(outcome_text(res.r[i].label), labels[i]);
        // These URLs are never contacted; each result still carries the label built from folder,
        // method and URL, together with the not-started error.
        EXPECT_EQ(outcome_text(res.r[i].error), VESK_RUNNER_ERROR_NOT_STARTED);
        EXPECT_EQ(res.r[i].status_code, 0);
        EXPECT_EQ(res.r[i].passed, 0);
    }
}

} // namespace
