/* The activity log: the time-stamped text of send steps, script output and network errors that the GUI's log
 * panel shows. Any thread may append; the log owns its text and hands readers a copy. */
#ifndef VESK_LOG_H
#define VESK_LOG_H

/* Longest message of one line, in bytes; longer ones are cut (the line feed is still added). */
#define VESK_LOG_MAX_MESSAGE 2047
/* Past this many bytes an append first drops the older half of the text, at a line boundary. */
#define VESK_LOG_TRIM_SIZE 262144
/* Room of a new, empty log text. */
#define VESK_LOG_INITIAL_SIZE 4096

/* ---- life ---- */
/* Starts an empty text (freeing one that exists) and sets the generation to 0. */
void vesk_log_init(void);
/* Frees the text; a later append starts a new one. */
void vesk_log_destroy(void);

/* ---- writing ---- */
/* Appends "[HH:MM:SS] message\n" (local time) and increments the generation. A NULL format does nothing. */
void vesk_log_append(const char *format, ...) __attribute__((format(printf, 1, 2)));
/* Empties the text and increments the generation. */
void vesk_log_clear(void);

/* ---- reading ---- */
/* The whole text ("" when there is none), copied under the log's lock into a buffer of the calling thread:
 * valid until the same thread calls vesk_log_text again, whatever other threads append meanwhile. */
const char *vesk_log_text(void);
/* The generation: grows by one with every append and clear. */
int vesk_log_generation(void);

/* ---- secrets ---- */
/* New heap copy of a line meant for a log with its secrets replaced by "***": the values of Authorization,
 * Proxy-Authorization and Cookie headers (an authentication scheme word is kept), the user:password part of
 * URLs and the argument of --user, -u and --proxy-user. Shell quoting ('...' with '\'' inside) is followed.
 * NULL for NULL or no memory; release with free(). */
char *vesk_log_redact(const char *text);

#endif
