#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "k_hash.h"
#include "peer_process.h"
#include "vesk_cancel.h"
#include "vesk_collection.h"
#include "runner_fixture.h"
#include "vesk_config.h"
#include "vesk_runner.h"

namespace {

using Config = vt::RunnerConfig;
using Col = vt::RunnerCollection;
using Results = vt::RunnerResults;
using vt::outcome_text;

void add(VESK_FOLDER *folder, const char *method, const std::string &url)
{
    vt::add_runner_request(folder, method, url.c_str());
}

struct Want {
    std::string label;
    int status;
    int passed;
    std::string error;
};

void expect_outcomes(const Results &res, const std::vector<Want> &want)
{
    ASSERT_EQ(res.n, (int)want.size());
    for (int i = 0; i < res.n; i++) {
        const VESK_RUNNER_RESULT &o = res.r[i];
        EXPECT_EQ(outcome_text(o.label), want[i].label) << i;
        EXPECT_EQ(o.status_code, want[i].status) << want[i].label;
        EXPECT_EQ(o.passed, want[i].passed) << want[i].label;
        EXPECT_EQ(outcome_text(o.error), want[i].error) << want[i].label;
        if (want[i].status) {
            EXPECT_GT(o.elapsed_ms, 0.0) << want[i].label;
        }
    }
}

/* A tree of folders against a real server: outcomes come in tree order (a folder's requests, then its
 * subfolders depth first) however the answers interleave, the status decides "passed", and a failed
 * connection carries the engine's error. */
TEST(VeskRunnerPeer, NestedCollectionAgainstServer)
{
    vt::HttpbinPeer httpbin;
    ASSERT_EQ(httpbin.start(), "");
    const std::string base = httpbin.base_url();
    const std::string closed = "http://127.0.0.1:" + std::to_string(vt::free_port()) + "/nothing";

    Col col;
    Config cfg;
    HASH_TABLE *vars = new_ht(16);
    ASSERT_NE(vars, nullptr);
    ASSERT_TRUE(ht_put_string(vars, "base", base.c_str()));

    VESK_FOLDER *api = vesk_collection_add_folder(col.c, "api");
    /* The slowest answer is the first outcome: the order must not follow completion. */
    add(api, "GET", base + "/delay/0.3");
    add(api, "POST", "{{base}}/status/204");
    add(api, nullptr, base + "/status/404");
    VESK_FOLDER *inner = vesk_folder_add_subfolder(api, "inner");
    add(inner, "GET", base + "/status/500");
    add(inner, "GET", closed);
    VESK_FOLDER *unnamed = vesk_collection_add_folder(col.c, "");
    free(unnamed->name); /* a folder without any name, as a hand-edited file can give */
    unnamed->name = nullptr;
    add(unnamed, "GET", base + "/get");
    VESK_FOLDER *deep = vesk_folder_add_subfolder(vesk_collection_add_folder(col.c, "second"), "deep");
    add(deep, "PUT", base + "/status/201");

    Results res;
    ASSERT_EQ(vesk_runner_run(col.c, vars, &cfg.c, &res.r, &res.n), 0);
    destroy_ht(&vars);
    expect_outcomes(res, {
                             {"api/GET " + base + "/delay/0.3", 200, 1, "<null>"},
                             {"api/POST {{base}}/status/204", 204, 1, "<null>"},
                             {"api/GET " + base + "/status/404", 404, 0, "<null>"},
                             {"inner/GET " + base + "/status/500", 500, 0, "<null>"},
                             {"inner/GET " + closed, 0, 0, "TCP connection failed"},
                             {"default/GET " + base + "/get", 200, 1, "<null>"},
                             {"deep/PUT " + base + "/status/201", 201, 1, "<null>"},
                         });
    /* The stored texts, not the expanded ones, and "GET" for a request without a method. */
    EXPECT_EQ(outcome_text(res.r[1].url), "{{base}}/status/204");
    EXPECT_EQ(outcome_text(res.r[1].method), "POST");
    EXPECT_EQ(outcome_text(res.r[2].method), "GET");
}

/* A send cancelled elsewhere leaves its flag set until that sender resets it; the run neither fails because of
 * it nor clears it. */
TEST(VeskRunnerPeer, CancelledSendsElsewhereDoNotTouchTheRun)
{
    vt::HttpbinPeer httpbin;
    ASSERT_EQ(httpbin.start(), "");
    Col col;
    Config cfg;
    VESK_FOLDER *f = vesk_collection_add_folder(col.c, "f");
    for (int i = 0; i < 3; i++)
        add(f, "GET", httpbin.base_url() + "/status/200");

    VESK_CANCEL *worker = vesk_cancel_new();
    ASSERT_NE(worker, nullptr);
    vesk_cancel_trigger_on(vesk_cancel_current()); /* the process default record */
    vesk_cancel_trigger_on(worker);
    VESK_CANCEL *before = vesk_cancel_bind(worker);

    Results res;
    const int rc = vesk_runner_run(col.c, nullptr, &cfg.c, &res.r, &res.n);

    EXPECT_EQ(vesk_cancel_current(), worker);
    EXPECT_EQ(vesk_cancel_is_set_on(worker), 1);
    vesk_cancel_bind(before);
    EXPECT_EQ(vesk_cancel_is_set(), 1);
    vesk_cancel_reset();
    vesk_cancel_free(&worker);

    ASSERT_EQ(rc, 0);
    const std::string url = httpbin.base_url() + "/status/200";
    expect_outcomes(res, {{"f/GET " + url, 200, 1, "<null>"},
                          {"f/GET " + url, 200, 1, "<null>"},
                          {"f/GET " + url, 200, 1, "<null>"}});
}

} // namespace
