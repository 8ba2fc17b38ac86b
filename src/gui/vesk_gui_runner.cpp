/*
 * Runs the active collection on a background thread and shows a pass count and one line per
 * request. A Run click copies the collection, the active environment's variables and the network
 * settings into a RunJob on the main thread, stores it in s_job, raises s_running and starts a
 * detached thread. The thread fills the job's results and clears the flag as its last step. Each
 * frame the build function either shows the running state or, with the flag clear, moves the job's
 * results into s_results and repaints the labels when they changed. Shutdown waits a bounded time
 * before freeing anything.
 */
#include "vesk_gui_runner.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <new>

#include "k_hash.h"
#include "k_platform.h"
#include "vesk_gui_tools.h"
#include "vesk_runner.h"

namespace {

/* What one run reads: copies made on the main thread when Run is clicked, so that the run never touches a
 * collection, environment or configuration text the main thread may replace while it goes. */
struct RunJob {
    VESK_COLLECTION *collection = NULL;
    HASH_TABLE *vars = NULL;
    VESK_CONFIG config{};
    // Filled by the run thread; moved out by _take_results before the job is freed.
    VESK_RUNNER_RESULT *results = NULL;
    int count = 0;
};

int s_built = 0;
// Widget ids indexed by the VESK_GUI_RUNNER_ values, -1 until built.
int s_ids[5] = {-1, -1, -1, -1, -1};
/* Set by the main thread when a run starts, cleared by the run thread as its last step (after its results are
 * in s_job); the main thread touches s_job only while it is clear. */
std::atomic<int> s_running{0};
RunJob *s_job = NULL;
// The results shown now, owned here until the next _take_results or shutdown.
VESK_RUNNER_RESULT *s_results = NULL;
int s_count = 0;
int s_shown = -1; /* the result count last put into the labels; -1 before any */

// Returns the slot itself, so it serves both to store and to read an id.
int &_id(int which) { return s_ids[which]; }

// Frees every copy the job owns and then the job, and NULLs the caller's pointer; NULL in either
// place does nothing.
void _job_free(RunJob **job)
{
    if (!job || !*job)
        return;
    vesk_collection_free(&(*job)->collection);
    if ((*job)->vars)
        destroy_ht(&(*job)->vars);
    vesk_config_free(&(*job)->config);
    vesk_runner_free_results((*job)->results, (*job)->count);
    delete *job;
    *job = NULL;
}

// Deep-copies the collection's name and folders, each folder through a JSON round trip. On any
// failure the partial copy is freed and NULL returned; a folder the list did not take is freed
// here.
VESK_COLLECTION *_collection_copy(const VESK_COLLECTION *src)
{
    VESK_COLLECTION *copy = vesk_collection_new(src->name ? src->name : "");
    if (!copy)
        return NULL;
    list_foreach(item, src->folders)
    {
        cJSON *json = _folder_to_json((const VESK_FOLDER *)item->ptr, 0);
        VESK_FOLDER *folder = json ? _folder_from_json(json, 0) : NULL;
        cJSON_Delete(json);
        if (!folder || !list_push(copy->folders, folder, vesk_folder_free)) {
            if (folder)
                vesk_folder_free(folder);
            vesk_collection_free(&copy);
            return NULL;
        }
    }
    return copy;
}

/* The network settings a run reads, as owned texts (the git settings stay out). */
bool _config_copy(VESK_CONFIG *dst, const VESK_CONFIG *src)
{
    // Starting from defaults leaves every field not copied below at its default.
    vesk_config_defaults(dst);
    dst->ca_bundle = src->ca_bundle;
    dst->default_tls_verify = src->default_tls_verify;
    dst->proxy_enabled = src->proxy_enabled;
    dst->default_timeout = src->default_timeout;
    dst->default_connect_timeout = src->default_connect_timeout;
    char *VESK_CONFIG::*const texts[] = {&VESK_CONFIG::proxy_url, &VESK_CONFIG::no_proxy,
                                         &VESK_CONFIG::tls_client_cert, &VESK_CONFIG::tls_client_key,
                                         &VESK_CONFIG::default_user_agent};
    bool ok = true;
    // A failed strdup marks failure but the loop goes on, so each text copied so far stays in dst
    // for vesk_config_free.
    for (auto t : texts)
        if (src->*t && !(dst->*t = strdup(src->*t)))
            ok = false;
    for (int i = 0; i < src->custom_ca_count && i < VESK_CONFIG_MAX_CA_FILES; i++) {
        dst->custom_ca_files[i] = src->custom_ca_files[i] ? strdup(src->custom_ca_files[i]) : NULL;
        if (src->custom_ca_files[i] && !dst->custom_ca_files[i])
            ok = false;
        // The count grows with each slot written, so freeing releases exactly the entries copied,
        // at most VESK_CONFIG_MAX_CA_FILES.
        dst->custom_ca_count = i + 1;
    }
    return ok;
}

void *_runner_thread(void *arg)
{
    RunJob *job = (RunJob *)arg;
    // On failure the results are dropped, so the main thread takes an empty list.
    if (vesk_runner_run(job->collection, job->vars, &job->config, &job->results, &job->count) != 0) {
        job->results = NULL;
        job->count = 0;
    }
    // Release pairs with the main thread's acquire loads, making the job's results visible once
    // the flag reads 0; after this store the thread no longer touches the job.
    s_running.store(0, std::memory_order_release);
    return NULL;
}

/* The finished run's results become the shown ones; its copies go. Main thread, with the flag clear. */
void _take_results(void)
{
    if (!s_job)
        return;
    vesk_runner_free_results(s_results, s_count);
    s_results = s_job->results;
    s_count = s_job->count;
    s_job->results = NULL;
    s_job->count = 0;
    _job_free(&s_job);
    // -1 makes _show_results repaint even when the new count equals the old one.
    s_shown = -1;
}

void _on_run_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    // A click while a run is going is ignored.
    if (!app || !app->collection || s_running.load(std::memory_order_acquire))
        return;
    // A finished job is taken first, since s_job is about to be replaced.
    _take_results();
    RunJob *job = new (std::nothrow) RunJob;
    if (!job)
        return;
    job->collection = _collection_copy(app->collection);
    job->vars = app->active_env && app->active_env->vars ? ht_duplicate(app->active_env->vars) : NULL;
    // Missing vars are an error only when the environment had vars to copy; with no active
    // environment, NULL is accepted.
    const bool vars_ok = !(app->active_env && app->active_env->vars) || job->vars;
    if (!_config_copy(&job->config, &app->config) || !job->collection || !vars_ok) {
        _job_free(&job);
        return;
    }
    // Stored and flagged before the thread starts, so the next frame's build cannot take the job
    // while the thread uses it.
    s_job = job;
    s_running.store(1, std::memory_order_release);
    pthread_t thread;
    // If the thread cannot start, the flag drops and the job is freed here, since nothing else
    // holds it.
    if (pthread_create(&thread, NULL, _runner_thread, job) != 0) {
        s_running.store(0, std::memory_order_release);
        _job_free(&s_job);
        return;
    }
    // Nothing joins the thread; its end is seen only through s_running.
    pthread_detach(thread);
}

void _on_close_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (app && app->gui)
        vesk_gui_tool_window_close(app->gui, _id(VESK_GUI_RUNNER_WINDOW));
}

// s_built is set only after the window exists, so a failed creation is retried on the next build.
void _first_build(K_GUI_CTX *ctx, VESK_APP *app)
{
    const int w = vesk_gui_tool_window_new(ctx, "Collection Runner", 200, 100, 600, 500, K_GUI_WINDOW_CLOSE_BUTTON);
    if (w < 0)
        return;
    _id(VESK_GUI_RUNNER_WINDOW) = w;
    _id(VESK_GUI_RUNNER_RUN) = k_gui_add_button(ctx, w, "Run", 8, 4, 80, 28, K_GUI_SHAPE_ROUNDED, _on_run_click, app);
    k_gui_widget_set_tooltip(ctx, _id(VESK_GUI_RUNNER_RUN),
                             "Send every request in the active collection in order and report what each one answered");
    _id(VESK_GUI_RUNNER_CLOSE) =
        k_gui_add_button(ctx, w, "Close", 500, 4, 80, 28, K_GUI_SHAPE_ROUNDED, _on_close_click, app);
    k_gui_widget_set_tooltip(ctx, _id(VESK_GUI_RUNNER_CLOSE), "Close this window (ESC)");
    _id(VESK_GUI_RUNNER_STATUS) = k_gui_add_label(ctx, w, "Ready", 100, 8, 380, 20, K_GUI_ALIGN_LEFT);
    k_gui_widget_set_tooltip(ctx, _id(VESK_GUI_RUNNER_STATUS), "How far the run has got");
    _id(VESK_GUI_RUNNER_RESULTS) = k_gui_add_label(ctx, w, "", 8, 40, 580, 400, K_GUI_ALIGN_LEFT);
    k_gui_widget_set_tooltip(ctx, _id(VESK_GUI_RUNNER_RESULTS),
                             "One line per request: its name and the status it answered with");
    s_built = 1;
}

void _show_results(K_GUI_CTX *ctx)
{
    // The labels are rewritten only when the count changed since the last paint.
    if (s_shown == s_count)
        return;
    s_shown = s_count;
    if (!s_results || s_count == 0) {
        k_gui_label_set_text(ctx, _id(VESK_GUI_RUNNER_STATUS), "Ready");
        k_gui_label_set_text(ctx, _id(VESK_GUI_RUNNER_RESULTS), "");
        return;
    }
    int passed = 0;
    for (int i = 0; i < s_count; i++)
        passed += s_results[i].passed ? 1 : 0;
    char status[128];
    snprintf(status, sizeof(status), "%d of %d passed", passed, s_count);
    k_gui_label_set_text(ctx, _id(VESK_GUI_RUNNER_STATUS), status);
    char text[VESK_GUI_RUNNER_TEXT_MAX];
    size_t used = 0;
    text[0] = '\0';
    // Lines are appended while fewer than VESK_GUI_RUNNER_TEXT_FILL bytes are used, which leaves
    // room for one more line; a longer line is cut by snprintf.
    for (int i = 0; i < s_count && used < VESK_GUI_RUNNER_TEXT_FILL; i++) {
        const VESK_RUNNER_RESULT &r = s_results[i];
        const int n = snprintf(text + used, sizeof(text) - used, "%s  %d  %.0fms  %s\n", r.label ? r.label : "?",
                               r.status_code, r.elapsed_ms, r.passed ? "PASS" : "FAIL");
        if (n < 0)
            break;
        // snprintf returns the uncut length, so used is clamped to the last byte. With used 3960
        // and a 200-byte line, 135 characters are written and used becomes 4095, which ends the
        // loop.
        used = used + (size_t)n < sizeof(text) ? used + (size_t)n : sizeof(text) - 1;
    }
    k_gui_label_set_text(ctx, _id(VESK_GUI_RUNNER_RESULTS), text);
}

} // namespace

void vesk_gui_runner_build(K_GUI_CTX *ctx, VESK_APP *app)
{
    if (!ctx || !app)
        return;
    if (!s_built)
        _first_build(ctx, app);
    if (!s_built)
        return;
    // While running, the status shows progress and s_shown is reset, so the summary is painted
    // again once the run ends.
    if (s_running.load(std::memory_order_acquire)) {
        k_gui_label_set_text(ctx, _id(VESK_GUI_RUNNER_STATUS), "Running ...");
        k_gui_widget_set_enabled(ctx, _id(VESK_GUI_RUNNER_RUN), 0);
        s_shown = -1;
        return;
    }
    // With the flag clear the thread is done with the job, so its results are taken here.
    _take_results();
    k_gui_widget_set_enabled(ctx, _id(VESK_GUI_RUNNER_RUN), 1);
    _show_results(ctx);
}

int vesk_gui_runner_is_running(void)
{
    return s_running.load(std::memory_order_acquire);
}

void vesk_gui_runner_shutdown(void)
{
    // Polls every 10 ms for up to VESK_GUI_RUNNER_SHUTDOWN_WAIT_MS.
    const int64_t end = kp_monotonic_ns() + (int64_t)VESK_GUI_RUNNER_SHUTDOWN_WAIT_MS * 1000000;
    while (s_running.load(std::memory_order_acquire) && kp_monotonic_ns() < end)
        kp_sleep_ns(10 * 1000000);
    /* A run still going keeps its copies; they end with the process. */
    if (s_running.load(std::memory_order_acquire))
        return;
    // A finished job's results are moved in first, so they are freed with the shown ones.
    _take_results();
    vesk_runner_free_results(s_results, s_count);
    s_results = NULL;
    s_count = 0;
    s_shown = -1;
}

int vesk_gui_runner_widget(int which)
{
    return vesk_gui_id_at(s_ids, which);
}

// Only the ids and flags are reset; the results and any run still going stay, and s_shown -1
// repaints them in the rebuilt window.
void vesk_gui_runner_forget(void)
{
    for (int &id : s_ids)
        id = -1;
    s_built = 0;
    s_shown = -1;
}

// busy lets the registry ask whether a run is going.
const VESK_GUI_TOOL vesk_gui_runner_tool = {
    .name = "Collection Runner",
    .busy = vesk_gui_runner_is_running,
    .shutdown = vesk_gui_runner_shutdown,
    .forget = vesk_gui_runner_forget,
};
