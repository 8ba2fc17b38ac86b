/* Processes and host queries: child programs started from an argument vector (never through a shell, except in
 * the two functions named for it) detached, waited for, through one pipe or with their output captured; the host
 * name, the program's own folder and name, file tests, the environment log and opening a path with its default
 * program. Texts returned are new heap blocks (free), K_STRs belong to the caller (free_kstr) and a K_SPAWN_PIPE
 * to the caller until k_spawn_pipe_close. Every function blocks its calling thread until it is done. */
#ifndef K_PROCESS_H
#define K_PROCESS_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "k_log.h"
#include "k_str.h"

/* Most bytes a program and its arguments may take, counted as one command line: every element, a space between
 * two, and the terminator. */
#define K_SPAWN_CMDLINE_MAX 32768
/* Longest program text kept in a K_SPAWN_PIPE for messages, terminator included. */
#define K_SPAWN_NAME_MAX 256
/* Capture flags. */
#define K_CAPTURE_TIMED_OUT 1 /* the time-out stopped the program */
#define K_CAPTURE_TRUNCATED 2 /* output past the byte limit was read and thrown away */
/* Room the captured output starts with, and the most read from the pipe at once. */
#define K_CAPTURE_CHUNK 8192
/* Buffer k_abort formats its message in (longer messages are cut). */
#define K_ABORT_MESSAGE_MAX 1024
/* Longest piece k_popen reads at once (its read_buf_size bound). */
#define K_POPEN_READ_MAX 65536

/* One child joined to the caller by a pipe to its standard input (write mode) or from its standard output (read
 * mode). */
typedef struct K_SPAWN_PIPE {
    int pipe;                     /* the caller's end */
    pid_t process;                /* the child */
    int read_mode;                /* 1: the caller reads the child's output; 0: it writes the child's input */
    char name[K_SPAWN_NAME_MAX];  /* the program, cut to fit, for messages */
} K_SPAWN_PIPE;

/* ---- host ---- */
/* Writes the formatted message to standard error (no line break added) and ends the process with status 1. */
[[noreturn]] void k_abort(const char *format, ...) K_PRINTF_FORMAT(1, 2);
/* The host name into buffer (size bytes); 1. When it cannot be had or does not fit: "Unknown_Host_Name" cut to
 * fit, and 0. 0 without writing for a NULL buffer or size 0. */
int k_get_computer_name(char *buffer, size_t size);
/* 1 when path can be opened for reading. */
int k_file_exists(const char *path);
/* The folder / the file name of the running program, whole (release with free); NULL when it cannot be read. */
char *k_get_prog_dir(void);
char *k_get_prog_name(void);
/* A pointer into path at the extension of its last element (".gz" of "a.tar.gz"), or at its terminating NUL
 * when there is none (a leading dot, a trailing dot and a dot-less name have none). */
const char *k_get_file_extension(const char *path);
/* Logs one "env: NAME=value" line per environment entry at the given level; the values of names that look
 * secret (tokens, passwords, keys ...) and the credentials inside URLs are never written. */
void log_environment(int level);
/* Opens a file or URL with the desktop's default program, not waiting for it. 1 when started; an opener that
 * cannot be started, or that ends with a failure later, is logged at ERR with the path. */
int k_open_with_default(const char *path);
/* Stores each int argument, cut to one byte, in buffer up to the closing 0 argument, then a NUL. */
void k_chars_to_str(char *buffer, ...);

/* ---- shell commands (the command text is shell code: never build it from outside input) ---- */
/* Runs cmd through /bin/sh and collects its standard output with every line feed removed (read in pieces of at
 * most read_buf_size - 1 bytes, 2 to K_POPEN_READ_MAX). 1 when it ran: *ret (may be NULL) gets its exit code
 * (128 + the signal when a signal ended it) and *output_pointer (may be NULL) the output. 0 on failure. */
int k_popen(const char *cmd, size_t read_buf_size, K_STR **output_pointer, int *ret);
/* k_spawn_capture of /bin/sh -c command. */
int k_shell_capture(const char *command, int timeout_ms, size_t max_bytes, K_STR **out, int *exit_code,
                    int *flags);

/* ---- child programs (program is searched on PATH when it has no slash; args is NULL-terminated, may be NULL,
 * and holds the arguments after the program) ---- */
/* Starts program in a session of its own with no standard streams, and does not wait. 1 when started. */
int k_spawn_detached(const char *program, const char *const *args);
/* Runs program to its end. *exit_code (may be NULL) gets its exit code (128 + the signal when a signal ended
 * it; -1 when it did not run or was stopped). With a cancel flag, the flag is read every 100 ms and a non-zero
 * value stops the program. 1 when it ran and exited with 0. */
int k_spawn_wait_cancel(const char *program, const char *const *args, int *exit_code, int *cancel);
int k_spawn_wait(const char *program, const char *const *args, int *exit_code);
/* Starts program with a pipe to its standard input (_open) or from its standard output (_open_read); its other
 * output goes to log_path when given (created anew), else to the caller's. NULL on failure. */
K_SPAWN_PIPE *k_spawn_pipe_open(const char *program, const char *const *args, const char *log_path);
K_SPAWN_PIPE *k_spawn_pipe_open_read(const char *program, const char *const *args, const char *log_path);
/* Reads until len bytes came or the child's output ended; the count read (maybe fewer than len), -1 on error. */
int64_t k_spawn_pipe_read(K_SPAWN_PIPE *sp, void *buffer, size_t len);
/* Writes all len bytes. 1; 0 when the child stopped reading. */
int k_spawn_pipe_write(K_SPAWN_PIPE *sp, const void *data, size_t len);
/* Closes the caller's end (with kill, stops the child first), waits for the child and releases the record;
 * *sp becomes NULL. 1 when the child exited with 0 (never after kill); *exit_code as k_spawn_wait. */
int k_spawn_pipe_close(K_SPAWN_PIPE **sp, int kill, int *exit_code);
/* Runs program with its standard input on /dev/null and its output and error output captured together into
 * *out (may be NULL), at most max_bytes of it (0: no limit; the rest is read and thrown away). timeout_ms > 0
 * stops the program, and everything it started, once it runs that long (*exit_code -1, K_CAPTURE_TIMED_OUT).
 * 1 when it ran to its end in time and exited with 0; 0 otherwise, and also when memory ran out while capturing
 * (*out is then NULL). */
int k_spawn_capture(const char *program, const char *const *args, int timeout_ms, size_t max_bytes, K_STR **out,
                    int *exit_code, int *flags);

#endif
