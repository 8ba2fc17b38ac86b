/* The collection runner: sends every request of a collection at once, one thread per request, through the native
 * engine alone, and hands back one outcome per request in the collection's order. The outcome array and its
 * texts belong to the caller (vesk_runner_free_results); the collection, variables and configuration are only
 * read, and must stay unchanged until the run returns. */
#ifndef VESK_RUNNER_H
#define VESK_RUNNER_H

#include "vesk_collection.h"
#include "vesk_config.h"
#include "vesk_request.h"

struct HASH_TABLE;

/* Room of an outcome's label, its terminating NUL included: labels are cut to 255 characters. */
#define VESK_RUNNER_LABEL_SIZE 256
/* Label part standing for a folder without a name, and the method of a request without one. */
#define VESK_RUNNER_DEFAULT_FOLDER "default"
#define VESK_RUNNER_DEFAULT_METHOD "GET"
/* Error text of a failed request whose response carries none, and of a request whose thread never started. */
#define VESK_RUNNER_ERROR_FAILED "request failed"
#define VESK_RUNNER_ERROR_NOT_STARTED "not started"

/* One request's outcome. Texts owned by the outcome, each possibly NULL. */
typedef struct VESK_RUNNER_RESULT {
    char *label;      /* "<folder>/<method> <url>", at most 255 characters */
    char *method;     /* the request's method, or "GET" */
    char *url;        /* the request's URL text as stored (before {{name}} expansion), NULL when it has none */
    int status_code;  /* 0 when the request failed */
    double elapsed_ms; /* 0 without a response */
    char *error;      /* NULL when the request got an answer */
    int passed;       /* 1 for an answer with a status from 200 to 299 */
} VESK_RUNNER_RESULT;

/* ---- run and release ---- */
/* Sends every request of collection with {{name}} expansion against vars (NULL expands nothing) and config's
 * network settings. 0 with *results a new array of *count outcomes (NULL and 0 for a collection without
 * requests); -1 for a NULL collection, config or output pointer, or when memory runs out. */
int vesk_runner_run(const VESK_COLLECTION *collection, struct HASH_TABLE *vars, const VESK_CONFIG *config,
                    VESK_RUNNER_RESULT **results, int *count);
/* Frees the texts of the count outcomes and the array; NULL does nothing. */
void vesk_runner_free_results(VESK_RUNNER_RESULT *results, int count);

/* ---- helpers of the run, offered for their tests ---- */
/* One request's work. Everything is borrowed except label, which the run owns. */
typedef struct RUNNER_TASK {
    const VESK_REQUEST *request;
    struct HASH_TABLE *vars;
    const VESK_CONFIG *config;
    VESK_RUNNER_RESULT *result;
    char *label;
} RUNNER_TASK;

/* Requests held by folder and all its subfolders (list items without a request do not count); 0 for NULL. */
int _count_folder_requests(const VESK_FOLDER *folder);
/* Fills tasks[*next] onwards with folder's requests in order, then its subfolders' depth first, advancing *next;
 * task i gets outcome slot results + i. tasks must have room for _count_folder_requests(folder) more. */
void _collect_runner_tasks(const VESK_FOLDER *folder, RUNNER_TASK *tasks, int *next, struct HASH_TABLE *vars,
                           const VESK_CONFIG *config, VESK_RUNNER_RESULT *results);
/* Thread function: sends task->request and fills task->result. NULL does nothing. */
void *_runner_task_main(void *task);

#endif
