/* The Results window over a history whose responses were stored: the run list (grouping, order, the cap), pinning
 * runs to side A and B, Swap, and the compare views in the diff view. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "app_gui_fixture.h"
#include "k_list.h"
#include "k_str.h"
#include "vesk_gui_results.h"
#include "vesk_history.h"
#include "vesk_paths.h"
#include "vesk_result.h"

namespace {

// Shown in the diff view while no history entry has a stored result; it is compared whole, so its
// wording must match the window's text exactly.
constexpr const char *kNoRuns = "No stored responses yet.\n\nResponses are stored as requests run. If this stays "
                                "empty, check that \"Store responses\" is enabled in Settings.";
// Shown once runs exist but A and B are not both pinned.
constexpr const char *kNoSides = "Select a run and press Set A, then another and press Set B.";

class ResultsWindowTest : public vt::AppGuiTest {
protected:
    void SetUp() override
    {
        vt::AppGuiTest::SetUp();
        frame();
    }
    /* A history entry; with a body its response is stored as a result file too. */
    void add_run(const char *method, const char *url, const char *timestamp, int status, const char *body,
                 const char *fake_id = NULL)
    {
        // calloc leaves result_id and request_snapshot NULL until set below; the list takes the
        // entry and frees it through vesk_history_entry_free.
        VESK_HISTORY_ENTRY *e = static_cast<VESK_HISTORY_ENTRY *>(calloc(1, sizeof(VESK_HISTORY_ENTRY)));
        e->method = strdup(method);
        e->url = strdup(url);
        e->timestamp = strdup(timestamp);
        e->status_code = status;
        e->elapsed_ms = 12.4;
        // With a body the response is written into the data directory's result folder and
        // vesk_result_save fills result_id; the request stays as the entry's snapshot, while the
        // response is freed once saved.
        if (body) {
            VESK_REQUEST *req = vesk_request_new();
            req->method = strdup(method);
            req->url = char_to_kstr(url);
            VESK_RESPONSE *resp = vesk_response_new();
            resp->status_code = status;
            resp->status_text = char_to_kstr(status == 200 ? "OK" : "Not Found");
            resp->body = char_to_kstr(body);
            char dir[2048];
            vesk_paths_data_join(dir, sizeof(dir), VESK_RESULT_DIR);
            // Creates the result folder first, so the first save of a test has somewhere to write.
            kp_mkdir_p(dir, 0700);
            EXPECT_EQ(vesk_result_save(dir, timestamp, req, resp, 0, &e->result_id), 0);
            e->request_snapshot = req;
            vesk_response_free(&resp);
        } else {
            // Without a body no file is written; fake_id gives an entry an id without one, which
            // the cap test uses to avoid writing 600 files.
            e->result_id = fake_id ? strdup(fake_id) : NULL;
        }
        // The history is shared with the application under its mutex; bumping history_gen is how
        // an open Results window notices the change and reloads, as the first test checks after
        // its second add_run.
        pthread_mutex_lock(&s.app->mutex);
        list_push(s.app->history, e, vesk_history_entry_free);
        s.app->history_gen++;
        pthread_mutex_unlock(&s.app->mutex);
    }
    void show()
    {
        // Toggles only when closed, because toggling an open window would close it.
        if (!open(vesk_gui_results_window()))
            vesk_gui_results_toggle(s.ctx);
        frame();
    }
    /* Selects the run in slot `index`, or the group row above it with group = true. */
    void select(int index, bool group = false)
    {
        K_GUI_TREE *tree = vesk_gui_results_tree();
        // Tree nodes carry their run as data, so a run is found by pointer; slot 0 is the newest
        // run.
        int node = k_gui_tree_find_by_data(tree, (void *)vesk_gui_results_run(index));
        ASSERT_GE(node, 0);
        // A run's parent node is its method-and-URL group row.
        if (group)
            node = tree->nodes[node].parent;
        k_gui_tree_select(tree, node);
    }
    void press(const char *label) { click_button(vesk_gui_results_window(), label); }
    std::string diff() { return k_gui_syntaxview_get_text(s.ctx, vesk_gui_results_diff_view()); }
    std::string side(int which) { return k_gui_label_get_text(s.ctx, vesk_gui_results_side_label(which)); }
    void view(int index)
    {
        // Picking a view alone does not redraw the diff; two presses of Swap recompute it and
        // leave A and B where they were.
        k_gui_combobox_set_selected(s.ctx, vesk_gui_results_view_combo(), index);
        press("Swap"); /* recomputes the diff; swapping twice keeps the sides */
        press("Swap");
    }
    std::string tree_rows()
    {
        K_GUI_TREE *tree = vesk_gui_results_tree();
        std::string rows;
        // Group rows are the roots (parent below zero); the inner loop lists each group's children
        // in tree order, indented by two spaces.
        for (int g = 0; g < tree->count; g++) {
            if (tree->nodes[g].parent >= 0)
                continue;
            rows += std::string(tree->nodes[g].label) + "\n";
            for (int i = 0; i < tree->count; i++)
                if (tree->nodes[i].parent == g)
                    rows += std::string("  ") + tree->nodes[i].label + "\n";
        }
        return rows;
    }
};

TEST_F(ResultsWindowTest, EmptyHistoryShowsTheHintAboutStoring)
{
    add_run("GET", "http://h/", "2026-01-01T10:00:00", 200, NULL);
    show();
    // An entry with neither a body nor an id has no stored response, so it is not a run.
    EXPECT_EQ(vesk_gui_results_run_count(), 0);
    EXPECT_EQ(diff(), kNoRuns);
    EXPECT_EQ(side(0), "A: (none)");
    EXPECT_EQ(side(1), "B: (none)");
    add_run("GET", "http://h/", "2026-01-01T10:00:01", 200, "{}");
    frame();
    EXPECT_EQ(vesk_gui_results_run_count(), 1) << "a history change reloads an open window";
    EXPECT_EQ(diff(), kNoSides);
}

TEST_F(ResultsWindowTest, RunsAreGroupedByMethodAndUrlNewestFirst)
{
    add_run("GET", "http://h/a", "2026-01-01T10:00:01", 200, "1");
    add_run("POST", "http://h/a", "2026-01-01T10:00:02", 201, "2");
    add_run("GET", "http://h/a", "2026-01-01T10:00:03", 404, "3");
    show();
    // The GET group comes first because it holds the newest run (10:00:03); inside a group runs go
    // newest first, and the elapsed 12.4 is shown as 12 ms.
    EXPECT_EQ(tree_rows(), "GET http://h/a\n"
                           "  2026-01-01T10:00:03  404  12 ms\n"
                           "  2026-01-01T10:00:01  200  12 ms\n"
                           "POST http://h/a\n"
                           "  2026-01-01T10:00:02  201  12 ms\n");
}

TEST_F(ResultsWindowTest, TheNewestRunsAreKeptWhenThereAreMoreThanTheCap)
{
    // 600 entries exceed the cap; ids stay unique because i never reaches 1000.
    for (int i = 0; i < 600; i++) {
        char id[32], ts[32];
        snprintf(id, sizeof(id), "20260101-000000-%03d", i % 1000);
        snprintf(ts, sizeof(ts), "T%03d", i);
        add_run("GET", "http://h/", ts, 200, NULL, id);
    }
    show();
    ASSERT_EQ(vesk_gui_results_run_count(), VESK_GUI_RESULTS_MAX_RUNS);
    EXPECT_STREQ(vesk_gui_results_run(0)->label, "T599  200  12 ms");
    // Slot 511 is the 512th newest run: 599 - 511 = 88, hence T088.
    EXPECT_STREQ(vesk_gui_results_run(511)->label, "T088  200  12 ms");
}

TEST_F(ResultsWindowTest, PinningSwappingAndTheCompareViews)
{
    add_run("GET", "http://h/", "2026-01-01T10:00:01", 200, "{\"a\": 1, \"b\": 2}");
    add_run("GET", "http://h/", "2026-01-01T10:00:02", 404, "{\"a\": 1, \"b\": 3}");
    show();
    /* a group row or nothing selected pins nothing */
    select(0, true);
    press("Set A");
    EXPECT_EQ(side(0), "A: (none)");

    select(1);
    press("Set A");
    // The side label shows only the time of the timestamp.
    EXPECT_EQ(side(0), "A: 10:00:01  200  12 ms");
    EXPECT_EQ(diff(), kNoSides);
    // With only A pinned, Swap moves it to B and leaves A empty; the second Swap restores it.
    press("Swap");
    EXPECT_EQ(side(0), "A: (none)");
    EXPECT_EQ(side(1), "B: 10:00:01  200  12 ms");
    press("Swap");
    select(0);
    press("Set B");
    EXPECT_EQ(side(1), "B: 10:00:02  404  12 ms");

    struct Case {
        int view;
        std::vector<std::string> present;
    } cases[] = {
        {VESK_GUI_RESULTS_VIEW_BODY, {"@@ -1,4 +1,4 @@\n", "-\t\"b\":\t2\n", "+\t\"b\":\t3\n"}},
        {VESK_GUI_RESULTS_VIEW_HEADERS, {"-HTTP 200 OK\n", "+HTTP 404 Not Found\n"}},
        {VESK_GUI_RESULTS_VIEW_REQUEST, {" method: GET\n", " url: http://h/\n"}},
        {VESK_GUI_RESULTS_VIEW_TIMINGS, {" phase ", "total"}},
    };
    for (const Case &c : cases) {
        view(c.view);
        for (const std::string &text : c.present)
            EXPECT_NE(diff().find(text), std::string::npos) << c.view << ": " << text << "\n" << diff();
    }
    // After this Swap, A is the 404 run, so the 404 status line becomes the removed side.
    view(VESK_GUI_RESULTS_VIEW_HEADERS);
    press("Swap");
    EXPECT_EQ(side(0), "A: 10:00:02  404  12 ms");
    EXPECT_NE(diff().find("-HTTP 404 Not Found\n"), std::string::npos) << diff();

    /* the same run on both sides */
    select(0);
    press("Set B");
    view(VESK_GUI_RESULTS_VIEW_BODY);
    EXPECT_EQ(diff(), "No differences in this view.");
    view(VESK_GUI_RESULTS_VIEW_HEADERS);
    // rfind at position 0 checks that the diff begins with an unchanged status line.
    EXPECT_EQ(diff().rfind(" HTTP 404", 0), 0u) << diff();
}

TEST_F(ResultsWindowTest, AGoneResultCannotBePinnedAndPinnedRunsOutliveTheirHistory)
{
    add_run("GET", "http://h/", "2026-01-01T10:00:01", 200, "one");
    add_run("GET", "http://h/", "2026-01-01T10:00:02", 200, "two");
    show();
    select(1);
    press("Set A");
    select(0);
    press("Set B");
    char path[2048];
    // run(1) is the older run, "one", pinned as A; deleting its file makes it unpinnable.
    vesk_paths_data_join(path, sizeof(path), (std::string(VESK_RESULT_DIR) + "/" +
                                              vesk_gui_results_run(1)->result_id + ".json").c_str());
    ASSERT_EQ(unlink(path), 0);
    select(1);
    // Pinning a run whose file is gone fails and leaves B on the newer run.
    press("Set B");
    EXPECT_EQ(side(1), "B: 10:00:02  200  12 ms") << "the side stays as it was";
    // After the history is cleared the list is empty, yet the diff still shows "one" as removed,
    // because the pinned sides keep their own loaded data.
    vesk_app_history_clear(s.app);
    frame();
    EXPECT_EQ(vesk_gui_results_run_count(), 0);
    EXPECT_NE(diff().find("-one"), std::string::npos) << diff();
}

TEST_F(ResultsWindowTest, Screenshot)
{
    add_run("GET", "http://127.0.0.1:8080/items", "2026-01-01T10:00:01", 200, "{\"items\": [1, 2], \"n\": 2}");
    add_run("GET", "http://127.0.0.1:8080/items", "2026-01-01T10:00:02", 200, "{\"items\": [1, 2, 3], \"n\": 3}");
    add_run("POST", "http://127.0.0.1:8080/items", "2026-01-01T10:00:03", 201, "{}");
    show();
    select(2);
    press("Set A");
    select(1);
    press("Set B");
    // The memory target takes the next frame, drawn at 1280x800, for the screenshot.
    vt::MemoryTarget target(1280, 800);
    vesk_gui_frame(&s);
    EXPECT_FALSE(vt::save_screenshot(target.bitmap(), "vesk_gui_results").empty());
}

} // namespace
