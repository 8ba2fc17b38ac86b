/* The script engine: one JavaScript runtime and context that run a request's pre-request, pre-auth and
 * post-response scripts against the global `vx` and `console` objects. The application state owns the engine;
 * the request, response and variables handed to a run stay the caller's and are only borrowed for its length. */
#ifndef VESK_JS_H
#define VESK_JS_H

#include "k_hash.h"
#include "vesk_request.h"
#include "vesk_response.h"

typedef struct JSRuntime JSRuntime;
typedef struct JSContext JSContext;

/* Heap limit of the runtime, in bytes (8 MiB). */
#define VESK_JS_MEMORY_LIMIT 8388608
/* Stack limit of the runtime, in bytes (1 MiB); the thread running scripts needs a larger stack than this. */
#define VESK_JS_STACK_SIZE 1048576
/* A script running longer than this is stopped, so that a script that never ends cannot hold the send. */
#define VESK_JS_DEFAULT_TIME_LIMIT_MS 5000

/* Why the engine stopped the last script (vesk_js_stop_reason). */
#define VESK_JS_STOP_NONE 0
#define VESK_JS_STOP_TIME_LIMIT 1
#define VESK_JS_STOP_CANCELLED 2

/* The engine. Used by one thread at a time: it may be created on one thread and run on another. */
typedef struct VESK_JS_CTX {
    JSRuntime *rt;           /* owned */
    JSContext *ctx;          /* owned, made on rt */
    int time_limit_ms;       /* longest run of one script; 0 or less: no limit */
    long long deadline_ns;   /* monotonic end of the run in progress, 0 when none */
    int stop_reason;         /* VESK_JS_STOP_* of the last run */
} VESK_JS_CTX;

/* ---- create / free ---- */
/* Creates the runtime, the context, `vx`, `console` and the test library. NULL when the engine cannot start. */
VESK_JS_CTX *vesk_js_new(void);
/* Frees the context, the runtime and the record and sets *js to NULL; NULL does nothing. */
void vesk_js_free(VESK_JS_CTX **js);
/* Sets the time limit of each later script run in milliseconds (0 or less: none). */
void vesk_js_set_time_limit(VESK_JS_CTX *js, int ms);

/* ---- run ---- */
/* Evaluates a script as global code. 0, or -1 when it threw (the error is written to the activity log as
 * "[script error] ..."), was stopped (time limit or cancelled send) or an argument is missing. */
int vesk_js_eval(VESK_JS_CTX *js, const char *script);
/* Runs a pre-request or pre-auth script against the request and the variables (NULL: none). The script may
 * change the request. Result as vesk_js_eval; -1 when js, script or req is missing. */
int vesk_js_run_pre(VESK_JS_CTX *js, const char *script, VESK_REQUEST *req, HASH_TABLE *vars);
/* Runs a post-response script: the response is readable, the request is read-only, the variables writable.
 * Result as vesk_js_eval; -1 when js, script, req or res is missing. */
int vesk_js_run_post(VESK_JS_CTX *js, const char *script, VESK_REQUEST *req, VESK_RESPONSE *res,
                     HASH_TABLE *vars);

#endif
