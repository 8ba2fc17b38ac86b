/* Time: a microsecond sleep, a console pause, the lap timer K_TIME (a plain record its caller owns) and
 * calendar functions between seconds since 1970 and RFC 1123, RFC 2822 and RFC 3339 texts, written into
 * buffers the caller provides. */
#ifndef K_TIME_H
#define K_TIME_H

#include <stddef.h>
#include <stdint.h>

/* Smallest buffers the formatters accept: the longest text plus its NUL. */
#define K_RFC1123_SIZE 30
#define K_RFC2822_SIZE 32
#define K_RFC3339_SIZE 26

typedef struct K_TIME {
    int64_t delta;         /* result of the last lap call, in that call's unit */
    int64_t freq;          /* counter ticks per second */
    int64_t start_count;   /* counter at the start of the current lap */
    int64_t current_count; /* counter read by the last lap call */
} K_TIME;

/* Proleptic Gregorian, no leap seconds; weekday 0 is Thursday (1970-01-01 was one). */
typedef struct K_CIVIL_TIME {
    int64_t year;
    uint32_t month;
    uint32_t day;
    uint32_t hour;
    uint32_t minute;
    uint32_t second;
    uint32_t weekday;
} K_CIVIL_TIME;

/* ---- sleep and pause ---- */
void k_usleep(uint64_t usec);
void PAUSE(void);

/* ---- lap timer: each lap call returns the time since the previous one and starts the next ---- */
int start_HiTimer(K_TIME *timer);
int64_t get_usec(K_TIME *timer);
int64_t get_msec(K_TIME *timer);
int64_t get_sec(K_TIME *timer);

/* ---- calendar: 1 on success, 0 on refusal unless another result type is given ---- */
int64_t days_from_civil(int64_t year, uint32_t month, uint32_t day);
void civil_from_days(int64_t days, int64_t *year, uint32_t *month, uint32_t *day);
int is_leap_year(int64_t year);
uint32_t days_in_month(int64_t year, uint32_t month);
int k_time_to_civil(int64_t t, int32_t offset, K_CIVIL_TIME *out);
int valid_utc_offset(int32_t offset);
int k_civil_to_time(int64_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute, uint32_t second,
                    int64_t *out);
int parse_fixed_digits(const char *s, size_t n, uint32_t *out);

/* ---- date texts ---- */
int k_format_rfc1123(int64_t t, char *buf, size_t size);
int k_format_rfc2822(int64_t t, int32_t offset, char *buf, size_t size);
int k_format_rfc3339(int64_t t, int32_t offset, char *buf, size_t size);
int k_parse_rfc1123(const char *s, size_t len, int64_t *out);
int k_parse_rfc3339(const char *s, size_t len, int64_t *out);

#endif
