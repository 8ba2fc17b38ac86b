/* The response record VESK_RESPONSE: status, headers, body bytes with their kind and pretty form, error text and
 * timing phases. A response owns everything it holds; the caller of vesk_response_new owns the response. */
#ifndef VESK_RESPONSE_H
#define VESK_RESPONSE_H

#include <stdint.h>

#include "k_list.h"
#include "k_str.h"
#include "vesk_request.h"

/* Bodies larger than this are shown raw: reformatting them would cost more than it shows. */
#define VESK_RESPONSE_PRETTY_LIMIT 4194304

typedef struct VESK_RESPONSE {
    int status_code; /* 0 until a status line was parsed */
    K_STR *status_text;
    LIST *headers; /* of VESK_HEADER (enabled 1), in arrival order; always a list */
    K_STR *body;   /* bytes after transfer and content decoding, NUL bytes included */
    K_STR *body_pretty;
    int body_pretty_lenient; /* 1 when body_pretty came from the lenient JSON reformatter */
    int body_kind;           /* VESK_BODY_KIND */
    double elapsed_ms;
    K_STR *error_msg; /* NULL on success */
    int64_t prepare_us;
    int64_t dns_us;
    int64_t tcp_us;
    int64_t ssl_us;
    int64_t wait_us;
    int64_t download_us;
    int64_t process_us;
    int64_t total_us;
    int has_timing;
} VESK_RESPONSE;

/* New zeroed response with an empty header list, or NULL. */
VESK_RESPONSE *vesk_response_new(void);
/* Frees the response with everything it holds and sets *resp to NULL; NULL does nothing. */
void vesk_response_free(VESK_RESPONSE **resp);
/* Value of the first header named `name` (any case), or NULL; the text belongs to the response. */
const char *vesk_response_header(const VESK_RESPONSE *resp, const char *name);
/* Sets body_kind from the Content-Type (else from the body's first bytes) and body_pretty with
 * body_pretty_lenient from the body; bodies over VESK_RESPONSE_PRETTY_LIMIT stay raw. */
void vesk_response_finalize_body(VESK_RESPONSE *resp);

/* ---- comparison of two runs (each result a new K_STR in *out for the caller; 0, or -1 with *out NULL when an
 * argument is NULL or the text cannot be built) ---- */
/* First line of a comparison whose texts were too far apart to match line by line. */
#define VESK_DIFF_TOO_FAR_LINE "@@ too far apart to match line by line: the whole differing region is shown @@\n"
/* Last line of a timing table when a run was not measured. */
#define VESK_DIFF_NO_TIMING_LINE "@@ one of the two runs has no timing breakdown, its column reads zero @@\n"
/* Unified diff of the bodies with `context` lines around each change (below 0: every line, no hunk headers).
 * The pretty bodies are compared when both have one; two JSON bodies of which only one was reformatted
 * leniently are both reformatted leniently. Bodies holding NUL bytes are compared raw, written with "\0" for
 * NUL and "\\" for a backslash. Identical bodies give an empty text unless every line is asked for. */
int vesk_response_diff_ex(const VESK_RESPONSE *a, const VESK_RESPONSE *b, int context, K_STR **out);
/* vesk_response_diff_ex with every line. */
int vesk_response_diff(const VESK_RESPONSE *a, const VESK_RESPONSE *b, K_STR **out);
/* Every line of the diff of "HTTP <code> <text>" and the "name: value" header lines, in order. */
int vesk_response_headers_diff(const VESK_RESPONSE *a, const VESK_RESPONSE *b, K_STR **out);
/* Side-by-side table of the timing phases of both runs in ms with B minus A, not a line diff. */
int vesk_response_timing_diff(const VESK_RESPONSE *a, const VESK_RESPONSE *b, K_STR **out);

#endif
