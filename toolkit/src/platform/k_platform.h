/* The Linux layer: the few operating-system services the toolkit and the application need (clocks, sleep,
 * random bytes, files, folders, processes, console), in one place so that no other unit talks to the
 * system directly. Internal to the toolkit and the application; not part of the public toolkit API. */
#ifndef K_PLATFORM_H
#define K_PLATFORM_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

/* Largest path this layer builds. */
#define KP_PATH_MAX 4096
/* Bytes kp_read_all asks for at least in one read. */
#define KP_READ_BLOCK 65536

/* ---- time ---- */
/* Monotonic clock in nanoseconds (never goes back). */
int64_t kp_monotonic_ns(void);
/* Wall clock in nanoseconds since the epoch. */
int64_t kp_realtime_ns(void);
/* Sleeps for the given number of nanoseconds, resuming after signals until the whole delay has passed. */
void kp_sleep_ns(int64_t ns);

/* ---- random ---- */
/* Fills buf with n bytes from the kernel's cryptographic generator. 1 on success, 0 on failure. */
int kp_random_bytes(void *buf, size_t n);

/* ---- process-wide set-up ---- */
/* Ignores SIGPIPE once for the whole process (a write to a closed socket then fails with EPIPE). */
void kp_ignore_sigpipe(void);
/* 1 when standard output is a terminal. */
int kp_stdout_is_terminal(void);

/* ---- files ---- */
/* open(2) with O_CLOEXEC added and EINTR retried. */
int kp_open(const char *path, int flags, mode_t mode);
/* Writes len bytes to path through a temporary file in the same folder (exclusive creation, mode `mode`),
 * checking every write, fsync and close, then renames it over path. On any failure the temporary file is
 * removed, the old file is untouched, errno tells why and the result is 0; 1 on success. */
int kp_write_file_atomic(const char *path, const void *data, size_t len, mode_t mode);
/* Creates a unique empty file "<dir>/<prefix>XXXXXX<suffix>" exclusively (mode 0600) and writes its path
 * into out. Returns the open descriptor (close-on-exec) or -1. */
int kp_make_temp_file(const char *dir, const char *prefix, const char *suffix, char *out, size_t out_size);
/* Writes all len bytes to fd, again after an interruption or a short write. 1 when all were written; 0 on a
 * failed write (errno says why). */
int kp_write_all(int fd, const void *data, size_t len);
/* Reads fd to its end into a new buffer (*data, release with free(); a NUL follows the *len bytes). 1 when the
 * end was reached; 0 after a read error or when memory ran out (errno says which), with the bytes read before it
 * still handed out. */
int kp_read_all(int fd, char **data, size_t *len);
/* Results of kp_read_regular_file. */
#define KP_FILE_OK 0
#define KP_FILE_CANNOT_OPEN -1 /* missing, unreadable, or not a regular file */
#define KP_FILE_BAD_SIZE -2    /* empty or larger than the limit; *file_size tells the size */
#define KP_FILE_NO_MEMORY -3
#define KP_FILE_READ_ERROR -4  /* a read failed; *data and *len hold the bytes read before it */
/* Reads a regular file of 1 to max_size bytes whole into a new NUL-terminated buffer (*data, release with free();
 * *len bytes, fewer when the file shrank meanwhile). The file is opened without waiting and only a regular file
 * is read, so a FIFO or a device named by the caller can neither block nor stream forever. file_size may be
 * NULL. *data is NULL unless the result is KP_FILE_OK or KP_FILE_READ_ERROR. */
int kp_read_regular_file(const char *path, size_t max_size, char **data, size_t *len, int64_t *file_size);
/* A file that lives only in memory (no path, gone with its last descriptor) holding the len bytes of data,
 * positioned at its start. The descriptor (close-on-exec), or -1. */
int kp_memory_file(const void *data, size_t len);
/* Creates a folder with the given mode; an existing folder is success. 1 / 0. */
int kp_mkdir(const char *path, mode_t mode);
/* Creates a folder and its missing parents. 1 / 0. */
int kp_mkdir_p(const char *path, mode_t mode);

/* ---- folders ---- */
/* The per-user data folder "Vesk": $APPDATA/Vesk when APPDATA is set and not empty, else
 * $XDG_CONFIG_HOME/Vesk, else $HOME/.config/Vesk. 1 on success, 0 when nothing fits or out is too small. */
int kp_user_data_folder(char *out, size_t out_size);
/* The temporary folder: $TMPDIR when set and not empty, else "/tmp". Never NULL. */
const char *kp_temp_folder(void);
/* The folder of the running executable, without trailing slash. 1 / 0. */
int kp_exe_folder(char *out, size_t out_size);
/* The full path of the running executable, however long, as a new text (release with free); NULL with errno set
 * when it cannot be read. */
char *kp_exe_path(void);

/* ---- host ---- */
/* The machine's host name into out, terminated. 1; 0 when it cannot be read or does not fit (out is then left
 * unterminated only when out_size is 0). */
int kp_host_name(char *out, size_t out_size);
/* The process environment, "NAME=value" texts ending with NULL; owned by the C library. */
char **kp_environment(void);

/* ---- processes ---- */
/* Starts argv[0] (searched on PATH when it has no slash) with the argument vector argv, never through a
 * shell. Each of in_fd, out_fd, err_fd is dup2'ed onto 0, 1, 2 of the child when >= 0; -1 leaves the
 * child's descriptor as it is in the parent, -2 connects it to /dev/null. Returns the child's pid or -1
 * (errno set). */
pid_t kp_spawn(const char *const argv[], int in_fd, int out_fd, int err_fd);
/* kp_spawn with `count` descriptors: fds[i] becomes descriptor i of the child (same -1 / -2 meanings), so a
 * child can be handed more than its three standard streams. */
pid_t kp_spawn_fds(const char *const argv[], const int fds[], int count);
/* Flags of kp_spawn_ex. */
#define KP_SPAWN_NEW_GROUP 1   /* the child leads a new process group, which kp_kill_group stops whole */
#define KP_SPAWN_NEW_SESSION 2 /* the child leads a new session: no controlling terminal, its own group */
/* kp_spawn_fds with KP_SPAWN_* flags. */
pid_t kp_spawn_ex(const char *const argv[], const int fds[], int count, int flags);
/* Waits for a child. timeout_ms < 0 waits without bound. Returns 1 when it ended (its exit code, or
 * 128 + signal number, in *exit_code), 0 on time-out, -1 on error. */
int kp_wait(pid_t pid, int timeout_ms, int *exit_code);
/* Waits without bound until a child has ended but leaves it unreaped, so its pid cannot be reused yet (a
 * thread that may still signal it can first forget it). 1 when it ended, -1 on error. */
int kp_wait_exited(pid_t pid);
/* Sends SIGKILL to a child that has not been reaped yet. */
int kp_kill(pid_t pid);
/* Sends SIGKILL to every process of the group a KP_SPAWN_NEW_GROUP or KP_SPAWN_NEW_SESSION child leads (what it
 * started included). 1 when the group was reached. */
int kp_kill_group(pid_t pid);
/* Reaps a child on a background thread once it ends, for children nobody waits for. */
void kp_reap_later(pid_t pid);
/* Starts the desktop's default program for a file or URL (xdg-open, argument vector): its pid, which the caller
 * waits for or hands to kp_reap_later, or -1 (errno set) when it could not be started. */
pid_t kp_open_with_default(const char *target);

#endif
