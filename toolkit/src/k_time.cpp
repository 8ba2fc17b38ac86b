/* Sleep, pause, lap timer and date texts. */
#include "k_time.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "k_log.h"
#include "k_platform.h"

namespace {

// Index 0 is Thursday because day 0 of the count, 1970-01-01, was a Thursday; k_time_to_civil
// indexes this table by days modulo 7.
const char *const k_weekday_names[7] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
const char *const k_month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// February has 28 here; days_in_month adds the leap day.
const uint32_t k_days_per_month[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

constexpr int64_t k_nsec_per_sec = 1000000000LL;
constexpr int64_t k_sec_per_day = 86400;
// Keeps years to four digits for the %04lld fields and the fixed-width parsers.
constexpr int64_t k_max_year = 9999;

/* Ticks to a unit without overflowing: a nanosecond counter times a million overflows after hours. */
int64_t ticks_to_unit(int64_t ticks, int64_t freq, int64_t per_second)
{
    // Splits ticks into whole seconds and a remainder so r * per_second stays small: 3500000000 ns
    // at 1000000 per second gives 3 * 1000000 + 500000 = 3500000 us.
    int64_t q = ticks / freq;
    int64_t r = ticks % freq;
    return q * per_second + r * per_second / freq;
}

int64_t lap(K_TIME *timer, int64_t per_second)
{
    /* A timer that start_HiTimer never filled has no frequency to divide by. */
    if (timer->freq <= 0)
        return 0;
    // start_count moves to now, so each reading measures the time since the previous reading or
    // start_HiTimer, not since the start.
    timer->current_count = kp_monotonic_ns();
    timer->delta = ticks_to_unit(timer->current_count - timer->start_count, timer->freq, per_second);
    timer->start_count = timer->current_count;
    return timer->delta;
}

/* Writes the offset's sign, hours and minutes (from its magnitude). */
void split_offset(int32_t offset, char *sign, long *hours, long *minutes)
{
    // Example: -19800 gives '-', 5 hours and 30 minutes.
    long magnitude = offset < 0 ? -(long)offset : (long)offset;
    *sign = offset < 0 ? '-' : '+';
    *hours = magnitude / 3600;
    *minutes = (magnitude % 3600) / 60;
}

// Compares the first three bytes, case-sensitively; returns 1 to 12, or 0 when none matches. s
// must have three readable bytes.
int month_from_name(const char *s)
{
    for (int i = 0; i < 12; i++)
        if (memcmp(s, k_month_names[i], 3) == 0)
            return i + 1;
    return 0;
}

} // namespace

void k_usleep(uint64_t usec)
{
    // Clamps so the conversion to nanoseconds cannot overflow int64_t.
    const uint64_t max_usec = (uint64_t)INT64_MAX / 1000;
    kp_sleep_ns(usec > max_usec ? INT64_MAX : (int64_t)usec * 1000);
}

void PAUSE(void)
{
    fputs("Press enter to continue...", stdout);
    fflush(stdout);
    char c = 0;
    // errno is cleared before scanf and saved right after it, before logging can change it; no
    // match with errno still 0 means end of input.
    errno = 0;
    int got = scanf("%c", &c);
    int err = errno;
    if (got == 1)
        k_log(DEBUG, "Enter key was pressed !");
    else if (err != 0)
        k_log(ERR, "error %s when waiting for a key !", strerror(err));
    else
        k_log(DEBUG, "No matching characters");
    fputs("\n", stdout);
    fflush(stdout);
}

int start_HiTimer(K_TIME *timer)
{
    k_assert(timer, return 0);
    timer->delta = 0;
    // The frequency is in nanoseconds to match kp_monotonic_ns; lap returns 0 for a timer without
    // one.
    timer->freq = k_nsec_per_sec;
    timer->start_count = kp_monotonic_ns();
    return 1;
}

int64_t get_usec(K_TIME *timer)
{
    k_assert(timer, return 0);
    return lap(timer, 1000000);
}

int64_t get_msec(K_TIME *timer)
{
    k_assert(timer, return 0);
    return lap(timer, 1000);
}

int64_t get_sec(K_TIME *timer)
{
    k_assert(timer, return 0);
    return lap(timer, 1);
}

int64_t days_from_civil(int64_t year, uint32_t month, uint32_t day)
{
    // Years are counted from March so the leap day falls at a year's end; era floors toward minus
    // infinity for negative years. Example 1970-01-01: year 1969, era 4, yoe 369, doy 306, doe
    // 135080, and 4 * 146097 + 135080 - 719468 = 0.
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const uint32_t yoe = (uint32_t)(year - era * 400);
    // (153 * m + 2) / 5 gives the days before month m counted from March.
    const uint32_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const uint32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (int64_t)doe - 719468;
}

void civil_from_days(int64_t days, int64_t *year, uint32_t *month, uint32_t *day)
{
    const int64_t z = days + 719468;
    // Inverse of days_from_civil; each NULL output pointer is skipped.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const uint32_t doe = (uint32_t)(z - era * 146097);
    const uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const uint32_t mp = (5 * doy + 2) / 153;
    const uint32_t d = doy - (153 * mp + 2) / 5 + 1;
    const uint32_t m = mp <= 9 ? mp + 3 : mp - 9;
    // Adds back the year taken away for January and February.
    if (year)
        *year = (int64_t)yoe + era * 400 + (m <= 2 ? 1 : 0);
    if (month)
        *month = m;
    if (day)
        *day = d;
}

int is_leap_year(int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

uint32_t days_in_month(int64_t year, uint32_t month)
{
    // 0 for an invalid month makes every day fail the range check in k_civil_to_time.
    if (month < 1 || month > 12)
        return 0;
    if (month == 2 && is_leap_year(year))
        return 29;
    return k_days_per_month[month - 1];
}

int k_time_to_civil(int64_t t, int32_t offset, K_CIVIL_TIME *out)
{
    if (!out)
        return 0;
    int64_t s;
    // offset moves UTC to local wall time; a sum that overflows is refused.
    if (__builtin_add_overflow(t, (int64_t)offset, &s))
        return 0;
    // Floor division: s = -1 gives d = -1 and sod 86399, which is 23:59:59 on 1969-12-31.
    const int64_t d = s >= 0 ? s / k_sec_per_day : -((k_sec_per_day - 1 - s) / k_sec_per_day);
    const int64_t sod = s - d * k_sec_per_day;
    int64_t year;
    uint32_t month, day;
    civil_from_days(d, &year, &month, &day);
    // Only years 1 to 9999 are accepted, matching the four-digit formats.
    if (year <= 0 || year > k_max_year)
        return 0;
    out->year = year;
    out->month = month;
    out->day = day;
    out->hour = (uint32_t)(sod / 3600);
    out->minute = (uint32_t)((sod % 3600) / 60);
    out->second = (uint32_t)(sod % 60);
    // Normalised to 0 to 6 for negative d: d = -1 gives 6, Wednesday in k_weekday_names.
    out->weekday = (uint32_t)(((d % 7) + 7) % 7);
    return 1;
}

int valid_utc_offset(int32_t offset)
{
    // Accepts only whole-minute offsets strictly within one day.
    return offset > -86400 && offset < 86400 && offset % 60 == 0;
}

int k_format_rfc1123(int64_t t, char *buf, size_t size)
{
    K_CIVIL_TIME c;
    // The buffer must hold the full fixed-size text; nothing is written on refusal.
    if (!buf || size < K_RFC1123_SIZE || !k_time_to_civil(t, 0, &c))
        return 0;
    snprintf(buf, size, "%s, %02u %s %04lld %02u:%02u:%02u GMT", k_weekday_names[c.weekday], c.day,
             k_month_names[c.month - 1], (long long)c.year, c.hour, c.minute, c.second);
    return 1;
}

int k_format_rfc2822(int64_t t, int32_t offset, char *buf, size_t size)
{
    K_CIVIL_TIME c;
    if (!buf || size < K_RFC2822_SIZE || !valid_utc_offset(offset) || !k_time_to_civil(t, offset, &c))
        return 0;
    char sign;
    long hours, minutes;
    split_offset(offset, &sign, &hours, &minutes);
    snprintf(buf, size, "%s, %02u %s %04lld %02u:%02u:%02u %c%02ld%02ld", k_weekday_names[c.weekday], c.day,
             k_month_names[c.month - 1], (long long)c.year, c.hour, c.minute, c.second, sign, hours, minutes);
    return 1;
}

int k_format_rfc3339(int64_t t, int32_t offset, char *buf, size_t size)
{
    K_CIVIL_TIME c;
    if (!buf || size < K_RFC3339_SIZE || !valid_utc_offset(offset) || !k_time_to_civil(t, offset, &c))
        return 0;
    char sign;
    long hours, minutes;
    split_offset(offset, &sign, &hours, &minutes);
    snprintf(buf, size, "%04lld-%02u-%02uT%02u:%02u:%02u%c%02ld:%02ld", (long long)c.year, c.month, c.day, c.hour,
             c.minute, c.second, sign, hours, minutes);
    return 1;
}

// Reads exactly n decimal digits with no sign; *out may hold a partial value after a failure.
int parse_fixed_digits(const char *s, size_t n, uint32_t *out)
{
    if (!s || !out)
        return 0;
    *out = 0;
    for (size_t i = 0; i < n; i++) {
        if (s[i] < '0' || s[i] > '9')
            return 0;
        *out = *out * 10 + (uint32_t)(s[i] - '0');
    }
    return 1;
}

int k_civil_to_time(int64_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute, uint32_t second,
                    int64_t *out)
{
    if (!out || year < 1 || year > k_max_year || month < 1 || month > 12)
        return 0;
    // Seconds above 59 are refused, so a leap second does not parse.
    if (day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 || second > 59)
        return 0;
    *out = days_from_civil(year, month, day) * k_sec_per_day + (int64_t)hour * 3600 + (int64_t)minute * 60 +
           (int64_t)second;
    return 1;
}

int k_parse_rfc1123(const char *s, size_t len, int64_t *out)
{
    // Only the fixed 29-byte layout is accepted, as in "Thu, 01 Jan 1970 00:00:00 GMT".
    if (!s || !out || len != 29)
        return 0;
    if (s[3] != ',' || s[4] != ' ' || s[7] != ' ' || s[11] != ' ' || s[16] != ' ' || s[25] != ' ')
        return 0;
    if (s[19] != ':' || s[22] != ':' || memcmp(s + 26, "GMT", 3) != 0)
        return 0;
    const int month = month_from_name(s + 8);
    if (month == 0)
        return 0;
    uint32_t day, year, hour, minute, second;
    if (!parse_fixed_digits(s + 5, 2, &day) || !parse_fixed_digits(s + 12, 4, &year) ||
        !parse_fixed_digits(s + 17, 2, &hour) || !parse_fixed_digits(s + 20, 2, &minute) ||
        !parse_fixed_digits(s + 23, 2, &second))
        return 0;
    int64_t t;
    if (!k_civil_to_time(year, (uint32_t)month, day, hour, minute, second, &t))
        return 0;
    // The day name must match the weekday computed from the date; a mismatch is refused.
    K_CIVIL_TIME c;
    if (!k_time_to_civil(t, 0, &c) || memcmp(s, k_weekday_names[c.weekday], 3) != 0)
        return 0;
    *out = t;
    return 1;
}

int k_parse_rfc3339(const char *s, size_t len, int64_t *out)
{
    if (!s || !out || len < 19)
        return 0;
    if (s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || s[13] != ':' ||
        s[16] != ':')
        return 0;
    uint32_t year, month, day, hour, minute, second;
    if (!parse_fixed_digits(s, 4, &year) || !parse_fixed_digits(s + 5, 2, &month) ||
        !parse_fixed_digits(s + 8, 2, &day) || !parse_fixed_digits(s + 11, 2, &hour) ||
        !parse_fixed_digits(s + 14, 2, &minute) || !parse_fixed_digits(s + 17, 2, &second))
        return 0;
    int64_t offset = 0;
    // Lengths accepted: 19 with no offset, read as UTC; 20 ending in Z; 25 ending in ±hh:mm.
    // Fractional seconds are refused.
    if (len == 20) {
        if (s[19] != 'Z' && s[19] != 'z')
            return 0;
    } else if (len == 25) {
        if ((s[19] != '+' && s[19] != '-') || s[22] != ':')
            return 0;
        uint32_t oh, om;
        if (!parse_fixed_digits(s + 20, 2, &oh) || !parse_fixed_digits(s + 23, 2, &om) || oh > 23 || om > 59)
            return 0;
        offset = (int64_t)oh * 3600 + (int64_t)om * 60;
        if (s[19] == '-')
            offset = -offset;
    } else if (len != 19) {
        return 0;
    }
    // Local time minus the offset gives UTC: 10:00 at +02:00 becomes 08:00.
    int64_t t;
    if (!k_civil_to_time(year, month, day, hour, minute, second, &t))
        return 0;
    *out = t - offset;
    return 1;
}
