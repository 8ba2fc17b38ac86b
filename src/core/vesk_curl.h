/* The curl backend: a request turned into the options of an external curl program, run as a child with an
 * argument vector, and curl's output (head, body and a timing line) read into a VESK_RESPONSE. The command texts
 * and responses handed out belong to the caller. */
#ifndef VESK_CURL_H
#define VESK_CURL_H

#include <stdio.h>

#include "k_str.h"
#include "vesk_config.h"
#include "vesk_request.h"
#include "vesk_response.h"

struct HASH_TABLE;

/* The marker of the timing line curl prints after the body. */
#define VESK_CURL_TIMES_MARKER "__VESK_CURL_TIMES__"

/* The request as a POSIX shell command line (every argument quoted where needed), the text `export` prints and,
 * through vesk_log_redact, the "[curl]" log line. NULL for a NULL request or no memory. vars and config may be
 * NULL. */
K_STR *vesk_curl_build_command(const VESK_REQUEST *request, struct HASH_TABLE *vars, const VESK_CONFIG *config);

/* Sends the request through curl. *response is always a new response when request and response are given.
 * 0 on success; -2 when curl cannot be started; -1 otherwise, with error_msg set (a non-zero exit of curl is
 * "curl exited with code %d", the parts that arrived kept). The options reach curl on its standard input, never
 * on its command line, so nothing in the request can add an option and no credential shows in the process list. */
int vesk_curl_execute(const VESK_REQUEST *request, struct HASH_TABLE *vars, const VESK_CONFIG *config,
                      VESK_RESPONSE **response);

/* ---- the child ---- */
/* Starts argv (argv[0] searched on PATH when it has no slash) with stdin_fd as its standard input and its
 * standard output and error on one pipe; records it in the process slot. A read-only stream on the pipe, or
 * NULL. */
FILE *vesk_curl_spawn(const char *const argv[], int stdin_fd);
/* Closes the stream, waits for the child and returns its exit code (128 + signal for a killed one), -1 when none
 * is recorded. The slot is emptied before the child is reaped, so vesk_curl_kill never reaches a reused pid. */
int vesk_curl_wait(FILE *stream);
/* Kills the recorded child; nothing when none runs. Any thread, any time. */
void vesk_curl_kill(void);

#endif
