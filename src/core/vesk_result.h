/* Stored results: one response kept on disk (with the method and URL of its request) as one JSON file per
 * result, named by its id, with store, load, delete, prune and rebuild into a VESK_RESPONSE. Records and
 * responses handed out belong to the caller. */
#ifndef VESK_RESULT_H
#define VESK_RESULT_H

#include <stddef.h>
#include <stdint.h>

#include "k_list.h"
#include "k_str.h"
#include "vesk_request.h"
#include "vesk_response.h"

/* The results folder, relative to the data folder. */
#define VESK_RESULT_DIR "history/results"
/* An id is "YYYYmmdd-HHMMSS-nnn": the local time of storing and the lowest free number of that second. */
#define VESK_RESULT_ID_LENGTH 19
#define VESK_RESULT_IDS_PER_SECOND 1000
/* Room of a result file's path. */
#define VESK_RESULT_PATH_SIZE 2048
/* Names the prune looks at: 6 to 36 characters ending in ".json". */
#define VESK_RESULT_PRUNE_MIN_NAME 6
#define VESK_RESULT_PRUNE_MAX_NAME 36

typedef struct VESK_RESULT {
    char *id; /* also the file name without ".json" */
    char *timestamp;
    char *method;
    char *url;
    int status_code;
    char *status_text;
    double elapsed_ms;
    int body_kind; /* VESK_BODY_KIND */
    int truncated; /* 1 when body is only the first part of the response body */
    LIST *headers; /* of VESK_HEADER; never NULL in a record from vesk_result_new */
    K_STR *body;   /* NULL when there is none */
    int64_t prepare_us;
    int64_t dns_us;
    int64_t tcp_us;
    int64_t ssl_us;
    int64_t wait_us;
    int64_t download_us;
    int64_t process_us;
    int64_t total_us;
    int has_timing;
} VESK_RESULT;

/* ---- records ---- */
VESK_RESULT *vesk_result_new(void);
void vesk_result_free(VESK_RESULT **result);

/* ---- ids ---- */
/* 1 when id is exactly in the stored-result form (8 digits, "-", 6 digits, "-", 3 digits), else 0. Only such
 * ids are loaded or deleted, so an id read from a file can never name a path outside the results folder. */
int vesk_result_id_is_valid(const char *id);

/* ---- files ---- */
/* Stores resp (with req's method and URL) as a new result in dir, the body cut to max_body bytes (0: no cap).
 * The file is created exclusively, so two stores never share an id. 0 with a heap copy of the id in *id_out,
 * or -1 with *id_out NULL. */
int vesk_result_save(const char *dir, const char *timestamp, const VESK_REQUEST *req, const VESK_RESPONSE *resp,
                     size_t max_body, char **id_out);
/* The two halves of vesk_result_save, so that a sender can hand its response over between them: a result that
 * owns copies of what it needs from req and resp (NULL when out of memory), then its file written under a new
 * id (sets the result's id too; returns as vesk_result_save does). */
VESK_RESULT *vesk_result_snapshot(const char *timestamp, const VESK_REQUEST *req, const VESK_RESPONSE *resp,
                                  size_t max_body);
int vesk_result_write(const char *dir, VESK_RESULT *result, char **id_out);
/* The result of id in dir, or NULL (missing, unreadable, not JSON, or an id not in the exact form). */
VESK_RESULT *vesk_result_load(const char *dir, const char *id);
/* 0 when the result's file is gone afterwards, -1 otherwise (also for an id not in the exact form). */
int vesk_result_delete(const char *dir, const char *id);
/* Deletes every result file of dir whose id is not among the count ids of keep (NULL entries allowed).
 * The number deleted; 0 when dir cannot be listed; -1 for a NULL dir. */
int vesk_result_prune(const char *dir, const char *const *keep, int count);

/* ---- use ---- */
/* New response rebuilt from the result, body kind worked out again; NULL for NULL or no memory. */
VESK_RESPONSE *vesk_result_to_response(const VESK_RESULT *result);

#endif
