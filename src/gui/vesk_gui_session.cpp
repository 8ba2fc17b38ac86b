/*
 * Runs the life of a reader thread from the main thread. A job gets its own copy of the URL and of
 * the application's TLS trust. Connect starts body on a new thread only once the previous reader
 * has ended and been joined. Stop clears the running flag and triggers the cancellation record.
 * Shutdown waits in steps, then joins or detaches. The reader calls vesk_gui_reader_ended as its
 * last step, which is what lets join_ended and the next connect go ahead. The record lives on the
 * reader struct and is freed only when no reader can still reach it.
 */
#include "vesk_gui_session.h"

#include <stdlib.h>
#include <string.h>

#include "k_common.h"
#include "k_log.h"
#include "k_platform.h"

VESK_GUI_READER_JOB *vesk_gui_reader_job_new(const char *url, const VESK_APP *app)
{
    if (!url || !url[0] || !app)
        return NULL;
    VESK_GUI_READER_JOB *job = (VESK_GUI_READER_JOB *)calloc(1, sizeof(*job));
    if (!job)
        return NULL;
    job->request = vesk_request_new();
    bool ok = job->request != NULL;
    if (ok) {
        // A URL that vesk_request_new may have set is freed before the given one replaces it.
        if (job->request->url)
            free_kstr_nolog(&job->request->url);
        job->request->url = char_to_kstr(url);
        ok = job->request->url != NULL;
    }
    VESK_CONFIG *cfg = &job->state.config;
    cfg->ca_bundle = app->config.ca_bundle; /* found at start and never freed */
    cfg->default_tls_verify = app->config.default_tls_verify;
    // Only non-NULL entries are copied, packed from slot 0 of the job's array, so a gap in the
    // application's list leaves no gap in the copy. The first failed strdup stops the loop and the
    // job is freed.
    for (int i = 0; ok && i < app->config.custom_ca_count && i < VESK_CONFIG_MAX_CA_FILES; i++) {
        if (!app->config.custom_ca_files[i])
            continue;
        cfg->custom_ca_files[cfg->custom_ca_count] = strdup(app->config.custom_ca_files[i]);
        ok = cfg->custom_ca_files[cfg->custom_ca_count++] != NULL;
    }
    if (!ok)
        vesk_gui_reader_job_free(&job);
    return job;
}

void vesk_gui_reader_job_free(VESK_GUI_READER_JOB **job)
{
    if (!job || !*job)
        return;
    vesk_request_free(&(*job)->request);
    // Every slot is freed, not just the counted ones, because calloc left the unused slots NULL.
    for (int i = 0; i < VESK_CONFIG_MAX_CA_FILES; i++)
        free((*job)->state.config.custom_ca_files[i]);
    free(*job);
    *job = NULL;
}

void vesk_gui_reader_join_ended(VESK_GUI_READER *reader)
{
    // This tests alive, not running, because stop clears running while the thread may still be
    // working, and joining it then would block.
    if (reader->joinable && !reader->alive.load()) {
        pthread_join(reader->thread, NULL);
        reader->joinable = false;
    }
}

int vesk_gui_reader_connect(VESK_GUI_READER *reader, const char *url, const VESK_APP *app, void *(*body)(void *),
                            void (*reset)(void))
{
    if (reader->running.load())
        return VESK_GUI_READER_RUNNING;
    if (reader->alive.load())
        return VESK_GUI_READER_BUSY;
    // Both flags are clear here, so this join does not block, and it happens before reset frees
    // what that reader left.
    vesk_gui_reader_join_ended(reader);
    if (reset)
        reset();
    /* Nothing opened with the last record is left: it can go. */
    vesk_cancel_free(&reader->cancel);
    VESK_GUI_READER_JOB *job = vesk_gui_reader_job_new(url, app);
    if (!job)
        return VESK_GUI_READER_FAILED;
    reader->cancel = vesk_cancel_new();
    if (!reader->cancel) {
        vesk_gui_reader_job_free(&job);
        return VESK_GUI_READER_FAILED;
    }
    job->cancel = reader->cancel;
    // Both flags are set before the thread starts, so a second Connect in the meantime sees
    // RUNNING.
    reader->alive.store(1);
    reader->running.store(1);
    if (pthread_create(&reader->thread, NULL, body, job) != 0) {
        vesk_gui_reader_job_free(&job);
        reader->running.store(0);
        reader->alive.store(0);
        return VESK_GUI_READER_FAILED;
    }
    reader->joinable = true;
    return VESK_GUI_READER_STARTED;
}

void vesk_gui_reader_stop(VESK_GUI_READER *reader)
{
    reader->running.store(0);
    vesk_cancel_trigger_on(reader->cancel);
}

void vesk_gui_reader_ended(VESK_GUI_READER *reader)
{
    reader->running.store(0);
    reader->alive.store(0);
}

int vesk_gui_reader_shutdown(VESK_GUI_READER *reader, const char *who, void (*release)(void))
{
    vesk_gui_reader_stop(reader);
    // With 2000 ms in 10 ms steps, this makes at most 200 sleeps of 10,000,000 ns each.
    for (int waited = 0; reader->alive.load() && waited < VESK_GUI_SESSION_SHUTDOWN_WAIT_MS;
         waited += VESK_GUI_SESSION_WAIT_STEP_MS)
        kp_sleep_ns((int64_t)VESK_GUI_SESSION_WAIT_STEP_MS * 1000000);
    if (reader->alive.load()) {
        k_log(ERR, "%s: the reader did not end within %d ms", who, VESK_GUI_SESSION_SHUTDOWN_WAIT_MS);
        // The record is not freed on this path, because the detached reader may still reach it.
        if (reader->joinable)
            pthread_detach(reader->thread);
        reader->joinable = false;
        return 0;
    }
    vesk_gui_reader_join_ended(reader);
    if (release)
        release();
    vesk_cancel_free(&reader->cancel);
    return 1;
}
