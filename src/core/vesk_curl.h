/* The curl backend: a request turned into the options of an external curl program, run as a child with an
 * argument vector, and curl's output (head, body and a timing line) read into a VESK_RESPONSE. The command texts
 * and responses handed out belong to the caller. */
#ifndef VESK_CURL_H
#define VESK_CURL_H

#include <stdio.h>

#include "k_str.h"
#include "vesk_config.h"
#include "vesk_cookie.h"
#include "vesk_request.h"
#include "vesk_response.h"

struct HASH_TABLE;

/* The marker of the timing line curl prints after the body. */
#define VESK_CURL_TIMES_MARKER "__VESK_CURL_TIMES__"
/* The descriptor a spawned curl finds the request body on ("@/dev/fd/3"). */
#define VESK_CURL_BODY_FD 3
/* The descriptor a spawned curl reads the cookie jar from ("/dev/fd/4"). */
#define VESK_CURL_JAR_FD 4

/* The request as a POSIX shell command line (every argument quoted where a shell would change it): the text
 * `export` prints and, through vesk_log_redact, the "[curl]" log line. Run by /bin/sh it sends what
 * vesk_curl_execute sends. NULL for a NULL request or no memory. vars and config may be NULL. */
K_STR *vesk_curl_build_command(const VESK_REQUEST *request, struct HASH_TABLE *vars, const VESK_CONFIG *config);

/* Sends the request through curl. *response is always a new response when request and response are given (the
 * caller frees it). 0 on success; -2 when curl cannot be started; -1 otherwise, with error_msg set (a non-zero
 * exit of curl is "curl exited with code %d", the parts that arrived kept). The options reach curl on its
 * standard input and the body on descriptor VESK_CURL_BODY_FD, never on its command line, so nothing in the
 * request can add an option and no credential shows in the process list. The child is registered with the
 * calling thread's cancellation record (vesk_cancel_bind): triggering that record kills it. */
int vesk_curl_execute(const VESK_REQUEST *request, struct HASH_TABLE *vars, const VESK_CONFIG *config,
                      VESK_RESPONSE **response);
/* As vesk_curl_execute, with a cookie jar (NULL: none). curl's own cookie engine gets the jar on descriptor
 * VESK_CURL_JAR_FD in place of the Cookie header the caller added from it (cookies->first_header), so every
 * redirect hop carries the jar's cookies for its URL and the cookies an earlier hop set, as curl matches them.
 * Afterwards the Set-Cookie values of every head curl printed go into the jar under the host of the URL that
 * head answered (followed along the Location values). */
int vesk_curl_execute_cookies(const VESK_REQUEST *request, struct HASH_TABLE *vars, const VESK_CONFIG *config,
                              const VESK_COOKIE_SEND *cookies, VESK_RESPONSE **response);

/* ---- the child ---- */
/* Starts argv (argv[0] searched on PATH when it has no slash, never through a shell) with stdin_fd as its
 * standard input, body_fd (when >= 0) as its descriptor VESK_CURL_BODY_FD, jar_fd (when >= 0) as its
 * descriptor VESK_CURL_JAR_FD, and its standard output and error on one pipe. The child is recorded in the
 * process slot and registered with the calling thread's cancellation record. A read-only stream on the pipe,
 * or NULL. */
FILE *vesk_curl_spawn(const char *const argv[], int stdin_fd, int body_fd, int jar_fd = -1);
/* Closes the stream, waits for its child and returns the exit code (128 + signal for a killed one), -1 when the
 * stream belongs to no recorded child. The child is forgotten (slot and cancellation record) before it is
 * reaped, so no kill can reach a reused pid. */
int vesk_curl_wait(FILE *stream);
/* Kills every curl child still recorded; nothing when none runs. Any thread, any time. */
void vesk_curl_kill(void);

#endif
