/*
 * Runs every request of a collection at once, one thread per request, and returns one outcome per
 * request in an array the caller frees with vesk_runner_free_results. vesk_runner_run counts the
 * requests, sizes its arrays to that count, fills one RUNNER_TASK per request in folder order,
 * starts the threads and joins each started one before freeing labels and tasks. Every task points
 * at its own outcome slot, while vars and config are the same pointers in all tasks.
 */
#include "vesk_runner.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "k_log.h"
#include "vesk_cancel.h"
#include "vesk_engine.h"
#include "vesk_response.h"

namespace {

const char *_url_text(const VESK_REQUEST *req) { return req->url && req->url->data ? req->url->data : nullptr; }

const char *_method_text(const VESK_REQUEST *req)
{
    return req->method && req->method[0] ? req->method : VESK_RUNNER_DEFAULT_METHOD;
}

char *_dup(const char *text) { return text ? strdup(text) : nullptr; }

/* Label, method and URL: what names the request in its outcome, whether or not it was sent. */
void _fill_identity(const RUNNER_TASK *task)
{
    // Shared by the thread and by the failed-start path in vesk_runner_run, so every outcome
    // carries its label, method and URL whether or not it was sent; a NULL label or URL stays
    // NULL.
    VESK_RUNNER_RESULT *out = task->result;
    out->label = _dup(task->label);
    out->method = _dup(_method_text(task->request));
    out->url = _dup(_url_text(task->request));
}

} // namespace

// Must skip exactly the entries _collect_runner_tasks skips (NULL requests and NULL folders),
// since its total sizes the arrays that collection indexes.
int _count_folder_requests(const VESK_FOLDER *folder)
{
    if (!folder)
        return 0;
    int n = 0;
    list_foreach(item, folder->requests)
        {
            if (item->ptr)
                n++;
        }
    list_foreach(item, folder->subfolders)
        {
            n += _count_folder_requests((const VESK_FOLDER *)item->ptr);
        }
    return n;
}

// Depth first: a folder's own requests take the next slots before any subfolder's, and task i
// always writes to results[i], so no two threads share an outcome.
void _collect_runner_tasks(const VESK_FOLDER *folder, RUNNER_TASK *tasks, int *next, struct HASH_TABLE *vars,
                           const VESK_CONFIG *config, VESK_RUNNER_RESULT *results)
{
    if (!folder || !tasks || !next || !results)
        return;
    const char *folder_name = folder->name && folder->name[0] ? folder->name : VESK_RUNNER_DEFAULT_FOLDER;
    list_foreach(item, folder->requests)
        {
            const VESK_REQUEST *req = (const VESK_REQUEST *)item->ptr;
            if (!req)
                continue;
            RUNNER_TASK *task = &tasks[*next];
            task->request = req;
            task->vars = vars;
            task->config = config;
            task->result = &results[*next];
            char label[VESK_RUNNER_LABEL_SIZE];
            const char *url = _url_text(req);
            // E.g. folder "users", method "POST" and URL "/x" give "users/POST /x"; a longer label
            // is cut to VESK_RUNNER_LABEL_SIZE.
            snprintf(label, sizeof(label), "%s/%s %s", folder_name, _method_text(req), url ? url : "");
            task->label = strdup(label);
            (*next)++;
        }
    list_foreach(item, folder->subfolders)
        {
            _collect_runner_tasks((const VESK_FOLDER *)item->ptr, tasks, next, vars, config, results);
        }
}

// Thread body: sends the request and fills only task->result; a failed send or a missing response
// gives status 0, passed 0 and the response's error text or the default one.
void *_runner_task_main(void *arg)
{
    const RUNNER_TASK *task = (const RUNNER_TASK *)arg;
    if (!task || !task->result)
        return nullptr;
    VESK_RUNNER_RESULT *out = task->result;
    _fill_identity(task);

    /* A record of this thread's own: a send cancelled elsewhere (its flag stays set until that sender resets
     * it) must not fail this request, and this request's socket must not replace the one another send has
     * registered for its cancel. */
    VESK_CANCEL *cancel = vesk_cancel_new();
    if (!cancel) {
        out->error = strdup("Allocation failed");
        return nullptr;
    }
    VESK_CANCEL *before = vesk_cancel_bind(cancel);

    VESK_RESPONSE *resp = nullptr;
    const int rc = vesk_request_execute(task->request, task->config, task->vars, &resp);

    // Restores the previous binding before freeing, so the thread never keeps a freed record
    // bound.
    vesk_cancel_bind(before);
    vesk_cancel_free(&cancel);

    if (rc != 0 || !resp) {
        out->status_code = 0;
        out->elapsed_ms = resp ? resp->elapsed_ms : 0.0;
        out->passed = 0;
        const bool has_text = resp && resp->error_msg && resp->error_msg->data && resp->error_msg->data[0];
        out->error = strdup(has_text ? resp->error_msg->data : VESK_RUNNER_ERROR_FAILED);
    } else {
        out->status_code = resp->status_code;
        out->elapsed_ms = resp->elapsed_ms;
        // Only 2xx passes: 204 passes, while 304 or 404 fails.
        out->passed = resp->status_code >= 200 && resp->status_code <= 299 ? 1 : 0;
        out->error = nullptr;
    }
    vesk_response_free(&resp);
    return nullptr;
}

int vesk_runner_run(const VESK_COLLECTION *collection, struct HASH_TABLE *vars, const VESK_CONFIG *config,
                    VESK_RUNNER_RESULT **results, int *count)
{
    if (!collection || !config || !results || !count)
        return -1;
    *results = nullptr;
    *count = 0;

    int total = 0;
    list_foreach(item, collection->folders)
        {
            total += _count_folder_requests((const VESK_FOLDER *)item->ptr);
        }
    // No requests gives 0 with *results NULL and *count 0.
    if (total == 0)
        return 0;

    VESK_RUNNER_RESULT *out = nullptr;
    RUNNER_TASK *tasks = nullptr;
    pthread_t *threads = nullptr;
    if (!Malloc(out, VESK_RUNNER_RESULT, total))
        return -1;
    if (!Malloc(tasks, RUNNER_TASK, total)) {
        Free(out);
        return -1;
    }
    if (!Malloc(threads, pthread_t, total)) {
        Free(tasks);
        Free(out);
        return -1;
    }
    /* pthread_t has no value meaning "no thread", so which tasks run is kept beside the handles. */
    char *started = nullptr;
    if (!Malloc(started, char, total)) {
        Free(threads);
        Free(tasks);
        Free(out);
        return -1;
    }

    int next = 0;
    list_foreach(item, collection->folders)
    {
        _collect_runner_tasks((const VESK_FOLDER *)item->ptr, tasks, &next, vars, config, out);
    }

    for (int i = 0; i < next; i++) {
        if (pthread_create(&threads[i], nullptr, _runner_task_main, &tasks[i]) == 0) {
            started[i] = 1;
            continue;
        }
        k_log(ERR, "pthread_create failed for task %d", i);
        /* An outcome without error text would read as an answered request. */
        _fill_identity(&tasks[i]);
        out[i].error = strdup(VESK_RUNNER_ERROR_NOT_STARTED);
    }
    // Every started thread is joined before the tasks and their labels are freed, because the
    // threads read them.
    for (int i = 0; i < next; i++)
        if (started[i])
            pthread_join(threads[i], nullptr);

    for (int i = 0; i < next; i++)
        free(tasks[i].label);
    Free(started);
    Free(threads);
    Free(tasks);
    *results = out;
    *count = total;
    return 0;
}

// count must be the one vesk_runner_run returned; each outcome's strings are freed, then the
// array.
void vesk_runner_free_results(VESK_RUNNER_RESULT *results, int count)
{
    if (!results)
        return;
    for (int i = 0; i < count; i++) {
        free(results[i].label);
        free(results[i].method);
        free(results[i].url);
        free(results[i].error);
    }
    free(results);
}
