/* The diagnostic logger every unit reports through, with the allocation, release and precondition macros
 * whose messages fill the log; the logger owns only the log file it opened itself, a TS_LOG belongs to
 * whoever opened it. */
#ifndef K_LOG_H
#define K_LOG_H

#include <errno.h>
#include <pthread.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

/* ---- levels (a plain int) ---- */
#define EMERG 0
#define ALERT 1
#define CRITICAL 2
#define ERR 3
#define WARNING 4
#define NOTICE 5
#define INFO 6
#define DEBUG 7

/* Special values of set_log_level; they are not levels. */
#define LOG_SILENT -1
#define LOG_TARGET_FILE -3
#define LOG_TARGET_STDERR -4
#define LOG_TARGET_EVENTLOG 100

/* Result of open_safe_logging when the TS_LOG already holds an open file. */
#define TS_LOG_ALREADY_OPEN -1000
/* write_safe_log formats into a buffer of this size; longer texts are cut. */
#define TS_LOG_LINE_MAX 2048

#if defined(__GNUC__)
#define K_PRINTF_FORMAT(fmt_index, args_index) __attribute__((format(printf, fmt_index, args_index)))
#else
#define K_PRINTF_FORMAT(fmt_index, args_index)
#endif

/* ---- logging ---- */
/* Logs one message with the call site's file, function and line. */
#define k_log(level, ...) _k_log((level), __FILE__, __func__, __LINE__, __VA_ARGS__)

void _k_log(int level, const char *file, const char *func, int line, const char *format, ...)
    K_PRINTF_FORMAT(5, 6);
/* -3, -4 and 100 choose the target; any other value becomes the current level. */
void set_log_level(int value);
int get_log_level(void);
/* Logs to the named file (appending, created with mode 0600), owned and later closed by the logger. */
int set_log_file(const char *name);
/* Logs to a stream the caller owns; the logger never closes it. */
int set_log_file_fd(FILE *fd);
/* The log file in use, NULL while standard error is used. */
FILE *get_log_file(void);
/* Number of characters the format would produce (negative on a format error); args is left untouched. */
int log_format_length(const char *format, va_list args);
/* Stores a private copy of the event-log identity and returns it (owned by the logger). */
char *open_sysjrnl(const char *identity);
void close_sysjrnl(void);

/* ---- thread-safe log file ---- */
typedef struct TS_LOG {
    pthread_mutex_t lock;
    FILE *file;
} TS_LOG;

int open_safe_logging(TS_LOG **log, const char *pathname, const char *opt);
int write_safe_log(TS_LOG *log, const char *format, ...) K_PRINTF_FORMAT(2, 3);
/* Closes the file and releases the record; the caller's pointer is not cleared. */
int close_safe_logging(TS_LOG *log);

/* ---- allocation, release and precondition macros ---- */
/* Helpers behind the macros: they log the failure with the caller's texts and location. */
void *_k_calloc(size_t count, size_t elem_size, const char *ptr_text, const char *type_text, const char *file,
                const char *func, int line);
void *_k_realloc(void *ptr, size_t old_count, size_t new_count, size_t elem_size, int zero_fill,
                 const char *ptr_text, const char *type_text, const char *file, const char *func, int line);

#ifdef __cplusplus
/* Keeps the old block in the pointer on failure; returns TRUE when the pointer took the new block. */
template <class T>
static inline int _k_realloc_into(T *&ptr, size_t old_count, size_t new_count, size_t elem_size, int zero_fill,
                                  const char *ptr_text, const char *type_text, const char *file, const char *func,
                                  int line)
{
    void *p = _k_realloc((void *)ptr, old_count, new_count, elem_size, zero_fill, ptr_text, type_text, file, func,
                         line);
    if (!p)
        return FALSE;
    ptr = static_cast<T *>(p);
    return TRUE;
}
#endif

/* Zeroed allocation of count elements of type into pointer; NULL (with an ERR line) on failure. */
#define Malloc(pointer, type, count)                                                                            \
    ((pointer) = (type *)_k_calloc((size_t)(count), sizeof(type), #pointer, #type, __FILE__, __func__, __LINE__))

/* Reallocation to count elements; on failure the pointer keeps its old block and the value is FALSE. */
#define Realloc(pointer, type, count)                                                                           \
    _k_realloc_into((pointer), 0, (size_t)(count), sizeof(type), 0, #pointer, #type, __FILE__, __func__, __LINE__)

/* As Realloc, and the elements from old_count up to new_count are zeroed. */
#define Reallocz(pointer, type, old_count, new_count)                                                          \
    _k_realloc_into((pointer), (size_t)(old_count), (size_t)(new_count), sizeof(type), 1, #pointer, #type,      \
                    __FILE__, __func__, __LINE__)

/* Releases a pointer and clears it; a NULL pointer is logged at DEBUG. */
#define Free(pointer)                                                                                           \
    do {                                                                                                        \
        if (pointer) {                                                                                          \
            free((void *)(pointer));                                                                            \
            (pointer) = NULL;                                                                                   \
        } else {                                                                                                \
            k_log(DEBUG, "Free( %s ) already done or NULL at line %d of %s", #pointer, __LINE__, __FILE__);     \
        }                                                                                                       \
    } while (0)

/* Releases a K_STR (see k_str.h) and clears the caller's pointer. */
#define free_kstr(kstr_address)                                                                                 \
    do {                                                                                                        \
        if ((kstr_address) && *(kstr_address)) {                                                                \
            _free_kstr(kstr_address);                                                                           \
        } else {                                                                                                \
            k_log(DEBUG, "%s is already NULL", #kstr_address);                                                  \
        }                                                                                                       \
    } while (0)

/* Precondition: when the condition is false, logs it at DEBUG and runs the failure statement (which may be
 * a return, break or continue of the caller). */
#define k_assert(condition, ...)                                                                                \
    if (!(condition)) {                                                                                         \
        k_log(DEBUG, "if( !(%s) ) assert at line %d of %s", #condition, __LINE__, __FILE__);                    \
        __VA_ARGS__;                                                                                            \
    } else                                                                                                      \
        (void)0

#endif
