/* The diagnostic logger, the event-log target and the helpers behind the allocation macros. */
#include "k_log.h"
#include "k_log_event.h"

#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include "k_platform.h"

namespace {

// One row per level: the printed name, the event type that k_log_event_priority maps to a
// system-log priority, and the terminal colour prefix.
struct LevelInfo {
    const char *name;
    const char *event_type;
    const char *colour;
    int value;
};

#define K_ESC "\x1b"

/* Indexed by the level itself; the last entry closes the table. */
const LevelInfo level_table[] = {
    {"EMERG", "ERROR", K_ESC "[31m", 0},
    {"ALERT", "ERROR", K_ESC "[35m", 1},
    {"CRITICAL", "ERROR", K_ESC "[31m", 2},
    {"ERR", "ERROR", K_ESC "[31m", 3},
    {"WARNING", "WARNING", K_ESC "[33m", 4},
    {"NOTICE", "SUCCESS", K_ESC "[32m", 5},
    {"INFO", "INFORMATION", K_ESC "[36m", 6},
    {"DEBUG", "INFORMATION", K_ESC "[34m", 7},
    {NULL, NULL, NULL, -1},
};
// Counts the real levels and leaves out the closing row: 8 here, so level_info accepts 0 to 7.
constexpr int level_count = (int)(sizeof(level_table) / sizeof(level_table[0])) - 1;

// Used as the prefix when colour is on but the level has no table row.
const char *const colour_other = K_ESC "[37m";
const char *const colour_reset = K_ESC "[0m";
// Sent in place of a message whose formatting failed, so the event is still recorded.
const char *const vasprintf_failed = "<log: vasprintf failed>";

/* Level, target and colour are read by every logging thread without a lock; atomics keep those reads
 * defined. The stream and the identity are guarded so that replacing them never frees one in use. */
std::atomic<int> current_level{LOG_SILENT};
std::atomic<int> current_target{LOG_TARGET_STDERR};
// Set by set_log_level and never cleared; it decides whether lines carry colour prefixes and the
// reset suffix.
std::atomic<int> colour_on{0};

// Guards log_file and log_file_owned. _k_log holds it across each whole write, so a stream cannot
// be closed or swapped while a line is being written.
std::mutex file_lock;
FILE *log_file = NULL;
// Only a stream opened by set_log_file is closed when it is replaced; a stream given to
// set_log_file_fd stays the caller's.
bool log_file_owned = false;

std::mutex identity_lock;
// Heap copy made by open_sysjrnl and handed to openlog. It is freed only under identity_lock, and
// only after closelog.
char *identity_copy = NULL;

void syslog_sender(const char *identity, int priority, const char *text)
{
    /* openlog keeps the identity pointer; it stays valid because the caller holds identity_lock and
     * close_sysjrnl calls closelog before releasing it. */
    openlog(identity, LOG_PID, LOG_USER);
    // Passing the text as an argument to "%s" keeps percent signs in the message from being read
    // as directives.
    syslog(priority, "%s", text);
}

// Atomic so that a test can install its own sender while other threads are logging.
std::atomic<k_log_event_sender> event_sender{syslog_sender};

const LevelInfo *level_info(int level)
{
    if (level < 0 || level >= level_count)
        return NULL;
    return &level_table[level];
}

/* Formats into a heap text; NULL on failure. */
char *format_to_heap(const char *format, va_list args)
{
    // The first pass formats into nothing on a copy, only to measure; the second pass uses the
    // caller's args. Example: "%d" with 42 measures 2 and allocates 3 bytes.
    va_list measure;
    va_copy(measure, args);
    int n = vsnprintf(NULL, 0, format, measure);
    va_end(measure);
    if (n < 0)
        return NULL;
    char *text = (char *)malloc((size_t)n + 1);
    if (!text)
        return NULL;
    if (vsnprintf(text, (size_t)n + 1, format, args) < 0) {
        free(text);
        return NULL;
    }
    return text;
}

// A NULL format sends an empty text. Sanitising happens before the lock is taken. The lock then
// keeps identity_copy alive while the sender reads it.
void send_event(int level, const char *format, va_list args)
{
    char *text = format ? format_to_heap(format, args) : strdup("");
    if (text)
        k_log_event_sanitize(text);
    std::lock_guard<std::mutex> guard(identity_lock);
    event_sender.load()(identity_copy ? identity_copy : "NULL", k_log_event_priority(level),
                        text ? text : vasprintf_failed);
    free(text);
}

} // namespace

/* ---- event-log helpers ---- */

const char *k_log_event_type(int level)
{
    const LevelInfo *info = level_info(level);
    return info ? info->event_type : NULL;
}

// Levels with no table row get LOG_NOTICE. Example: level 5 has type SUCCESS and gives LOG_NOTICE,
// while level 7 has INFORMATION and falls through to LOG_INFO.
int k_log_event_priority(int level)
{
    const char *type = k_log_event_type(level);
    if (!type)
        return LOG_NOTICE;
    if (strcmp(type, "ERROR") == 0)
        return LOG_ERR;
    if (strcmp(type, "WARNING") == 0)
        return LOG_WARNING;
    if (strcmp(type, "SUCCESS") == 0)
        return LOG_NOTICE;
    return LOG_INFO;
}

void k_log_event_sanitize(char *text)
{
    // A NULL text is a no-op. The loop stops at the terminator, so strchr never receives '\0',
    // which it would match against the end of its set.
    for (char *c = text; c && *c; c++) {
        if (strchr("\"&|<>^", *c))
            *c = '_';
    }
}

void k_log_set_event_sender(k_log_event_sender sender)
{
    // Passing NULL puts the system-log sender back.
    event_sender.store(sender ? sender : syslog_sender);
}

/* ---- logging ---- */

void _k_log(int level, const char *file, const char *func, int line, const char *format, ...)
{
    if (level == LOG_SILENT)
        return;
    // A message passes when its level is at or below the limit. Example: with limit 4, levels 0 to
    // 4 are written and 5 to 7 are dropped.
    int limit = current_level.load(std::memory_order_relaxed);
    /* A silent logger writes nothing, also for stray negative levels that would pass the comparison. */
    if (limit < 0 || level > limit)
        return;

    const LevelInfo *info = level_info(level);
    const char *prefix = "";
    const char *suffix = "";
    if (colour_on.load(std::memory_order_relaxed)) {
        prefix = info ? info->colour : colour_other;
        suffix = colour_reset;
    }

    va_list args;
    va_start(args, format);
    std::lock_guard<std::mutex> guard(file_lock);
    // The stream is picked under file_lock, and the guard lasts to the end of the function,
    // including the final fflush.
    FILE *out = log_file ? log_file : stderr;
    if (current_target.load(std::memory_order_relaxed) == LOG_TARGET_EVENTLOG) {
        send_event(level, format, args);
    } else {
        /* One lock around the three writes keeps lines of different threads whole. */
        flockfile(out);
        // The time field is in whole seconds since the epoch, as returned by time().
        fprintf(out, "%s%s:%jd:%s->%s:%d ", prefix, info ? info->name : "", (intmax_t)time(NULL),
                file ? file : "NULL", func ? func : "NULL", line);
        if (format)
            vfprintf(out, format, args);
        fprintf(out, "%s\n", suffix);
        funlockfile(out);
    }
    va_end(args);
    fflush(out);
}

void set_log_level(int value)
{
    // The three target constants are checked first, so they select a destination and never change
    // the level; any other value becomes the level.
    if (value == LOG_TARGET_FILE || value == LOG_TARGET_STDERR || value == LOG_TARGET_EVENTLOG) {
        current_target.store(value);
        return;
    }
    current_level.store(value);
    /* Colour follows standard output (not the log stream) and is never switched off again. */
    if (kp_stdout_is_terminal())
        colour_on.store(1);
}

int get_log_level(void)
{
    return current_level.load();
}

// The old owned stream is closed before the new file is opened. Until the new one is installed,
// and for good if opening fails, log_file is NULL and messages go to stderr. The file is opened
// for appending with mode 0600 and created if absent.
int set_log_file(const char *file)
{
    k_assert(file, return FALSE);
    {
        std::lock_guard<std::mutex> guard(file_lock);
        if (log_file && log_file_owned)
            fclose(log_file);
        log_file = NULL;
        log_file_owned = false;
    }
    int fd = kp_open(file, O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (fd < 0) {
        k_log(ERR, "couldn't create %s with 0600 permission", file);
        return FALSE;
    }
    FILE *stream = fdopen(fd, "a");
    if (!stream) {
        // fdopen failed, so no stream owns fd; it is closed here to avoid leaking it.
        close(fd);
        k_log(ERR, "fdopen returned an invalid file descriptor pointer for %s:%d", file, fd);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> guard(file_lock);
        log_file = stream;
        log_file_owned = true;
    }
    set_log_level(LOG_TARGET_FILE);
    return TRUE;
}

int set_log_file_fd(FILE *fd)
{
    k_assert(fd, return FALSE);
    {
        std::lock_guard<std::mutex> guard(file_lock);
        // Handing in the current stream again does not close it.
        if (log_file && log_file != fd && log_file_owned)
            fclose(log_file);
        log_file = fd;
        log_file_owned = false;
    }
    set_log_level(LOG_TARGET_FILE);
    return TRUE;
}

FILE *get_log_file(void)
{
    std::lock_guard<std::mutex> guard(file_lock);
    return log_file;
}

// Returns the byte count the message would need, without the terminator, or -1 for a NULL format
// or a formatting failure. Only a copy of args is consumed, so the caller can still use them.
int log_format_length(const char *format, va_list args)
{
    if (!format)
        return -1;
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(NULL, 0, format, copy);
    va_end(copy);
    return n;
}

// The returned copy is owned by the logger, and the caller must not free it. closelog runs before
// the swap, so the system log drops its reference to the old copy. The next event reopens it with
// the new identity through syslog_sender. The old copy is freed outside the lock.
char *open_sysjrnl(const char *identity)
{
    k_assert(identity, return NULL);
    char *copy = strdup(identity);
    if (!copy) {
        k_log(ERR, "could not copy the event-log identity %s", identity);
        return NULL;
    }
    char *old = NULL;
    {
        std::lock_guard<std::mutex> guard(identity_lock);
        closelog();
        old = identity_copy;
        identity_copy = copy;
    }
    free(old);
    return copy;
}

void close_sysjrnl(void)
{
    std::lock_guard<std::mutex> guard(identity_lock);
    if (!identity_copy)
        return;
    closelog();
    free(identity_copy);
    identity_copy = NULL;
}

/* ---- thread-safe log file ---- */

int open_safe_logging(TS_LOG **log, const char *pathname, const char *opt)
{
    // *log must be NULL on entry; if it points to a log with an open file, the result is
    // TS_LOG_ALREADY_OPEN. Every failure after allocation destroys the mutex and frees the
    // structure before returning FALSE.
    if (!log) {
        k_log(ERR, "Invalid log pointer (NULL)");
        return FALSE;
    }
    if (*log) {
        if ((*log)->file) {
            k_log(ERR, "Log file '%s' already open", pathname ? pathname : "NULL");
            return TS_LOG_ALREADY_OPEN;
        }
        k_log(ERR, "Log struct already allocated without file");
        return FALSE;
    }
    if (!pathname || !opt) {
        k_log(ERR, "Invalid pathname or mode (pathname=%s, opt=%s)", pathname ? pathname : "NULL",
              opt ? opt : "NULL");
        return FALSE;
    }
    Malloc((*log), TS_LOG, 1);
    if (!*log) {
        k_log(ERR, "Failed to allocate TS_LOG structure");
        return FALSE;
    }
    pthread_mutex_init(&(*log)->lock, NULL);

    /* The "+" modes read as well, and a stream can only read from a descriptor opened for reading. */
    int flags = 0;
    // Only these four modes are accepted; "r" or "ab" is refused. The same opt string then goes to
    // fdopen, so the stream's mode matches the descriptor flags.
    if (strcmp(opt, "a") == 0)
        flags = O_WRONLY | O_APPEND | O_CREAT;
    else if (strcmp(opt, "a+") == 0)
        flags = O_RDWR | O_APPEND | O_CREAT;
    else if (strcmp(opt, "w") == 0)
        flags = O_WRONLY | O_CREAT | O_TRUNC;
    else if (strcmp(opt, "w+") == 0)
        flags = O_RDWR | O_CREAT | O_TRUNC;
    else {
        k_log(ERR, "Unsupported open mode '%s' for pathname '%s'", opt, pathname);
        pthread_mutex_destroy(&(*log)->lock);
        Free(*log);
        return FALSE;
    }
    int fd = kp_open(pathname, flags, 0600);
    if (fd < 0) {
        k_log(ERR, "Failed to open '%s' with 0600 permissions", pathname);
        pthread_mutex_destroy(&(*log)->lock);
        Free(*log);
        return FALSE;
    }
    (*log)->file = fdopen(fd, opt);
    if (!(*log)->file) {
        k_log(ERR, "fdopen failed for '%s' (fd=%d, mode='%s')", pathname, fd, opt);
        close(fd);
        pthread_mutex_destroy(&(*log)->lock);
        Free(*log);
        return FALSE;
    }
    return TRUE;
}

int write_safe_log(TS_LOG *log, const char *format, ...)
{
    if (!log)
        return FALSE;
    // Text longer than TS_LOG_LINE_MAX - 1 bytes is cut, no newline is added, and a NULL format
    // writes an empty string.
    char buffer[TS_LOG_LINE_MAX] = {0};
    if (format) {
        va_list args;
        va_start(args, format);
        vsnprintf(buffer, sizeof(buffer), format, args);
        va_end(args);
    }
    // Formatting ran outside the lock; only the write and the flush are serialised.
    pthread_mutex_lock(&log->lock);
    fputs(buffer, log->file);
    fflush(log->file);
    pthread_mutex_unlock(&log->lock);
    return TRUE;
}

// The flush under the lock waits for any write in progress. After this no other thread may use
// log, because its mutex and its memory are released.
int close_safe_logging(TS_LOG *log)
{
    if (!log)
        return FALSE;
    pthread_mutex_lock(&log->lock);
    fflush(log->file);
    pthread_mutex_unlock(&log->lock);
    pthread_mutex_destroy(&log->lock);
    fclose(log->file);
    free(log);
    return TRUE;
}

/* ---- helpers behind the allocation macros ---- */

void *_k_calloc(size_t count, size_t elem_size, const char *ptr_text, const char *type_text, const char *file,
                const char *func, int line)
{
    // errno is cleared so that a stale value is not reported as the reason for the failure.
    errno = 0;
    void *p = calloc(count, elem_size);
    if (!p) {
        const char *why = errno ? strerror(errno) : "malloc error";
        _k_log(ERR, file, func, line, "( %s *)calloc( %zu , sizeof( %s ) ) %s at line %d of %s", ptr_text, count,
               type_text, why, line, file);
    }
    return p;
}

void *_k_realloc(void *ptr, size_t old_count, size_t new_count, size_t elem_size, int zero_fill,
                 const char *ptr_text, const char *type_text, const char *file, const char *func, int line)
{
    errno = 0;
    void *p = NULL;
    // The byte count is computed only when it fits in size_t. Otherwise realloc is never called, p
    // stays NULL and the failure is logged. On any failure ptr is left untouched and still belongs
    // to the caller.
    if (elem_size == 0 || new_count <= SIZE_MAX / elem_size) {
        size_t bytes = new_count * elem_size;
        /* realloc of 0 bytes may release the block and return NULL, which would read as a failure while
         * the caller keeps a freed pointer: ask for one byte instead. */
        p = realloc(ptr, bytes ? bytes : 1);
    }
    if (!p) {
        const char *why = errno ? strerror(errno) : "realloc error";
        _k_log(ERR, file, func, line, "( %s *)realloc( %s * sizeof( %zu ) ) %s at line %d of %s", ptr_text,
               type_text, new_count, why, line, file);
        return NULL;
    }
    // Only the added tail is cleared. Example: old 4, new 6 and element size 8 clear bytes 32 to
    // 47.
    if (zero_fill && new_count > old_count)
        memset((char *)p + old_count * elem_size, 0, (new_count - old_count) * elem_size);
    return p;
}
