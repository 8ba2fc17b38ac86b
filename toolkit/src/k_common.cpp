/* String utilities and {{name}} template expansion. */
#include "k_common.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <math.h>

#include <cjson/cJSON.h>

#include "k_hash.h"
#include "k_log.h"

namespace {

// Folds only ASCII A to Z and ignores the locale, unlike tolower, so comparisons built on it give
// the same result everywhere.
inline unsigned char ascii_fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + 32) : c; }

inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

} // namespace

/* ======================================================================================================
 * Searching, case and trimming
 * ====================================================================================================== */

char *k_strcasestr(const char *s1, const char *s2)
{
    k_assert(s1, return NULL);
    k_assert(s2, return NULL);
    // Tries each start in s1 in turn; k counts how many needle bytes match there. An empty s2
    // matches at once and returns s1.
    for (const char *p = s1; *p; p++) {
        size_t k = 0;
        while (s2[k] && p[k] && ascii_fold((unsigned char)p[k]) == ascii_fold((unsigned char)s2[k]))
            k++;
        // The whole needle matched, so the result points into s1 itself, with its const cast away.
        if (!s2[k])
            return (char *)p;
        if (!p[k])
            break; /* s1 ran out: no later position can hold the whole needle */
    }
    return NULL;
}

// dest must have room for strlen(string) + 1 bytes. toupper follows the current locale, unlike the
// ASCII-only folding used for searching.
int strup(const char *string, char *dest)
{
    k_assert(string, return FALSE);
    k_assert(dest, return FALSE);
    size_t i = 0;
    for (; string[i]; i++)
        dest[i] = (char)toupper((unsigned char)string[i]);
    dest[i] = '\0';
    return TRUE;
}

int strlo(const char *string, char *dest)
{
    k_assert(string, return FALSE);
    k_assert(dest, return FALSE);
    size_t i = 0;
    for (; string[i]; i++)
        dest[i] = (char)tolower((unsigned char)string[i]);
    dest[i] = '\0';
    return TRUE;
}

// Works in place: trailing whitespace is cut by writing a terminator, and the result points into s
// past the leading whitespace. For "   ", end stops at s and leaves " ", which the leading loop
// then skips, giving an empty string.
char *trim_nocopy(char *s)
{
    k_assert(s, return NULL);
    if (!s[0])
        return s;
    char *end = s + strlen(s) - 1;
    while (end > s && isspace((unsigned char)*end))
        end--;
    end[1] = '\0';
    while (*s && isspace((unsigned char)*s))
        s++;
    return s;
}

// Trims a private copy so the const input is left alone. The second strdup gives a result that
// starts its own allocation and can be freed, which a pointer into copy could not.
char *trim(const char *s)
{
    k_assert(s, return NULL);
    char *copy = strdup(s);
    k_assert(copy, return NULL);
    char *result = strdup(trim_nocopy(copy));
    free(copy);
    return result;
}

char *kfgets(char *buffer, size_t size, FILE *stream)
{
    k_assert(buffer, return NULL);
    k_assert(stream, return NULL);
    // fgets takes its size as an int, so any size that cannot be passed whole is refused instead
    // of being truncated.
    if (size >= (size_t)INT_MAX) {
        k_log(ERR, "size of %zu too big, >INT_MAX for buffer %p", size, (void *)buffer);
        return NULL;
    }
    return fgets(buffer, (int)size, stream);
}

/* ======================================================================================================
 * Number parsing
 * ====================================================================================================== */

namespace {

/* A zeroed private copy of s[start, end) with room to spare, as the parsers convert a terminated text. */
char *_number_scratch(const char *s, size_t start, size_t end)
{
    char *tmpstr = NULL;
    // Guards the size sum end - start + K_NUMBER_SCRATCH_EXTRA against wrapping around.
    if (end - start <= SIZE_MAX - K_NUMBER_SCRATCH_EXTRA)
        Malloc(tmpstr, char, end - start + K_NUMBER_SCRATCH_EXTRA);
    k_assert(tmpstr, k_log(ERR, "Unable to Malloc( tmpstr , char ,  sizeof( int ) + %zu - %zu )", end, start);
             return NULL);
    memcpy(tmpstr, s + start, end - start);
    return tmpstr;
}

enum class IntVerdict { accepted, overflow, underflow, impossible };

// Converts into long long and then checks against int. Range errors are tested before stray
// characters, so "99999999999x" is reported as an overflow.
IntVerdict _convert_int(const char *tmpstr, int base, int *value)
{
    errno = 0;
    char *stop = (char *)tmpstr;
    long long v = strtoll(tmpstr, &stop, base);
    int err = errno;
    if ((err == ERANGE && v > 0) || v > INT_MAX)
        return IntVerdict::overflow;
    if ((err == ERANGE && v < 0) || v < INT_MIN)
        return IntVerdict::underflow;
    // A trailing line feed is allowed, so a line read by fgets converts: "42\n" gives 42, while
    // "42 " or "12abc" is refused.
    if (err == EINVAL || (*stop != '\0' && *stop != '\n'))
        return IntVerdict::impossible;
    *value = (int)v;
    return IntVerdict::accepted;
}

/* The shared body of str_to_int_ex and str_to_int_nolog: refusals go to the log, or into *infos. */
int _str_to_int(const char *s, size_t start, size_t end, int *i, int base, K_STR **infos)
{
    k_assert(s, return FALSE);
    // A reversed range fails without logging anything.
    if (end < start)
        return FALSE;
    char *tmpstr = _number_scratch(s, start, end);
    if (!tmpstr)
        return FALSE;
    int value = 0;
    IntVerdict verdict = _convert_int(tmpstr, base, &value);
    if (verdict == IntVerdict::accepted) {
        *i = value;
    } else {
        // The message quotes the copied range, not the whole of s.
        const char *format = verdict == IntVerdict::overflow    ? "OVERFLOW reached when converting %s to int"
                             : verdict == IntVerdict::underflow ? "UNDERFLOW reached when converting %s to int"
                                                                : "Impossible conversion for %s";
        if (infos)
            kstrprintf_ex(infos, format, tmpstr);
        else
            k_log(ERR, format, tmpstr);
    }
    free(tmpstr);
    return verdict == IntVerdict::accepted ? TRUE : FALSE;
}

} // namespace

int str_to_int_ex(const char *s, size_t start, size_t end, int *i, int base)
{
    return _str_to_int(s, start, end, i, base, NULL);
}

int str_to_int_nolog(const char *s, size_t start, size_t end, int *i, int base, K_STR **infos)
{
    return _str_to_int(s, start, end, i, base, infos);
}

namespace {

// Outcomes of _parse_range. whole and trailing are errno-free readings that differ only in whether
// characters follow the number.
enum class Verdict { no_digits, underflow, overflow, bad_base, unspecified, whole, trailing, accepted };

/* A number read from a range of a text, with the private copy it was read from. */
struct RangeNumber {
    char *tmpstr = nullptr;
    char *rest = nullptr; /* the characters after the number */
    long long value = 0;
    Verdict verdict = Verdict::no_digits;
    ~RangeNumber() { free(tmpstr); }
};

/* Reads s[start, end) within [lo, hi] (saturating there on a range error) and judges the result, in the
 * order the refusals are reported. false when there was nothing to read (reversed range, no memory). */
bool _parse_range(const char *s, size_t start, size_t end, int base, long long lo, long long hi,
                  RangeNumber *n)
{
    if (end < start)
        return false;
    n->tmpstr = _number_scratch(s, start, end);
    if (!n->tmpstr)
        return false;
    // strtoll sets errno only on failure, so it must be cleared first or a stale value would be
    // judged.
    errno = 0;
    n->rest = n->tmpstr;
    long long v = strtoll(n->tmpstr, &n->rest, base);
    int err = errno;
    // strtoll already saturates at the long long limits with ERANGE. This does the same for a
    // narrower [lo, hi], so "3000000000" read within the 32-bit range becomes hi with ERANGE and
    // is judged an overflow.
    if (v > hi) {
        v = hi;
        err = ERANGE;
    } else if (v < lo) {
        v = lo;
        err = ERANGE;
    }
    n->value = v;
    // No digits is judged first, so an empty or non-numeric range is always reported that way. A
    // value exactly at a limit without a range error still counts as whole or trailing.
    if (n->rest == n->tmpstr)
        n->verdict = Verdict::no_digits;
    else if (err == ERANGE && v == lo)
        n->verdict = Verdict::underflow;
    else if (err == ERANGE && v == hi)
        n->verdict = Verdict::overflow;
    else if (err == EINVAL)
        n->verdict = Verdict::bad_base;
    else if (err != 0 && v == 0)
        n->verdict = Verdict::unspecified;
    else if (err != 0)
        n->verdict = Verdict::accepted;
    else
        n->verdict = *n->rest == '\0' ? Verdict::whole : Verdict::trailing;
    return true;
}

} // namespace

// Unlike str_to_int, trailing characters are accepted here: "12abc" stores 12 and logs a DEBUG
// line.
int str_to_long_ex(const char *s, size_t start, size_t end, long int *i, int base)
{
    k_assert(s, return FALSE);
    RangeNumber n;
    /* Kept to 32 bits whatever the width of long here, so stored numbers mean the same everywhere. */
    if (!_parse_range(s, start, end, base, INT32_MIN, INT32_MAX, &n))
        return FALSE;
    // Already clamped to the 32-bit range, so the cast cannot lose bits even where long is 32
    // bits.
    long int value = (long int)n.value;
    switch (n.verdict) {
    case Verdict::no_digits:
        k_log(ERR, " number : %ld  invalid  (no digits found, 0 returned)", value);
        return FALSE;
    case Verdict::underflow:
        k_log(ERR, " number : %ld  invalid  (underflow occurred)", value);
        return FALSE;
    case Verdict::overflow:
        k_log(ERR, " number : %ld  invalid  (overflow occurred)", value);
        return FALSE;
    case Verdict::bad_base:
        k_log(ERR, " number : %ld  invalid  (base contains unsupported value)", value);
        return FALSE;
    case Verdict::unspecified:
        k_log(ERR, " number : %ld  invalid  (unspecified error occurred)", value);
        return FALSE;
    case Verdict::whole:
        k_log(DEBUG, " number : %ld    valid  (and represents all characters read)", value);
        break;
    case Verdict::trailing:
        k_log(DEBUG, " number : %ld    valid  (but additional characters remain", value);
        break;
    case Verdict::accepted:
        break;
    }
    *i = value;
    return TRUE;
}

// The error messages quote all of s, not just the range [start, end) that was read.
int str_to_long_long_ex(const char *s, size_t start, size_t end, long long int *i, int base)
{
    k_assert(s, return FALSE);
    RangeNumber n;
    if (!_parse_range(s, start, end, base, LLONG_MIN, LLONG_MAX, &n))
        return FALSE;
    switch (n.verdict) {
    case Verdict::no_digits:
        k_log(ERR, "number: '%s' invalid (no digits found, 0 returned)", s);
        return FALSE;
    case Verdict::underflow:
        k_log(ERR, "number: '%s' invalid (underflow occurred)", s);
        return FALSE;
    case Verdict::overflow:
        k_log(ERR, "number: '%s' invalid (overflow occurred)", s);
        return FALSE;
    case Verdict::bad_base:
        k_log(ERR, "number: '%s' invalid (base contains unsupported value)", s);
        return FALSE;
    case Verdict::unspecified:
        k_log(ERR, "number: '%s' invalid (unspecified error occurred)", s);
        return FALSE;
    case Verdict::whole:
        k_log(DEBUG, "number : '%llu' valid (and represents all characters read)", (unsigned long long)n.value);
        break;
    case Verdict::trailing:
        // rest still points into n's copy, which is freed only when n leaves scope.
        k_log(DEBUG, " number : '%llu' valid (remaining characters: '%s')", (unsigned long long)n.value, n.rest);
        break;
    case Verdict::accepted:
        break;
    }
    *i = n.value;
    return TRUE;
}

// A NULL text returns FALSE without a log line; otherwise the whole string is the range.
int str_to_int(const char *s, int *i, int base)
{
    if (!s)
        return FALSE;
    return str_to_int_ex(s, 0, strlen(s), i, base);
}

int str_to_long(const char *s, long int *i, int base)
{
    if (!s)
        return FALSE;
    return str_to_long_ex(s, 0, strlen(s), i, base);
}

int str_to_long_long(const char *s, long long int *i, int base)
{
    if (!s)
        return FALSE;
    return str_to_long_long_ex(s, 0, strlen(s), i, base);
}

/* ======================================================================================================
 * Index skipping and bounded copying
 * ====================================================================================================== */

namespace {

/* Steps *iterator by inc while the character under it is (skip_matching) or is not (!skip_matching)
 * toskip. TRUE when it stops inside the text; FALSE when the next step would leave the text or when it is
 * still moving at index 0 going backward. A step of 0 never moves: TRUE when already stopped. */
int _skip(const char *string, char toskip, size_t *iterator, int inc, bool skip_matching)
{
    // *iterator may equal len and then sits on the terminator. The terminator matches no toskip
    // other than '\0' and no whitespace test.
    size_t len = strlen(string);
    auto moving = [&](size_t at) {
        // A toskip of ' ' stands for any whitespace character, not just the space.
        bool match = toskip == ' ' ? isspace((unsigned char)string[at]) != 0 : string[at] == toskip;
        return match == skip_matching;
    };
    if (*iterator > len)
        return FALSE;
    if (inc == 0)
        return moving(*iterator) ? FALSE : TRUE;
    // The magnitude is taken through long long so that inc == INT_MIN does not overflow when
    // negated.
    size_t step = inc > 0 ? (size_t)inc : (size_t)(-(long long)inc);
    while (moving(*iterator)) {
        if (inc > 0) {
            // A step may land exactly on the terminator. In "a   " with skipw(' ') from 1 by 1,
            // the index moves to 4, where '\0' is not a space, so the call returns TRUE there.
            if (step > len - *iterator)
                return FALSE;
            *iterator += step;
        } else {
            if (*iterator == 0)
                return FALSE;
            *iterator = *iterator >= step ? *iterator - step : 0;
        }
    }
    return TRUE;
}

} // namespace

// skipw moves past characters that match toskip, and skipu moves until one matches.
int skipw(const char *string, char toskip, size_t *iterator, int inc)
{
    k_assert(string, return FALSE);
    return _skip(string, toskip, iterator, inc, true);
}

int skipu(const char *string, char toskip, size_t *iterator, int inc)
{
    k_assert(string, return FALSE);
    return _skip(string, toskip, iterator, inc, false);
}

// Copies from from[*it] up to split and leaves *it on the split character, not past it. If split
// is '\0', reaching the end of the text counts as finding it.
int strcpy_u(const char *from, char *to, size_t to_size, char split, size_t *it)
{
    k_assert(from, return FALSE);
    k_assert(to, return FALSE);
    k_assert(it, return FALSE);
    if (to_size == 0)
        return FALSE; /* no room even for the terminator */
    size_t n = 0;
    while (n < to_size && from[*it] && from[*it] != split)
        to[n++] = from[(*it)++];
    // to_size bytes were read with no room left for the terminator, so the last one is
    // overwritten. With to_size 4 and "abcdef," to holds "abc" and *it is 4.
    if (n == to_size) {
        to[to_size - 1] = '\0';
        k_log(DEBUG, "strcpy_u: not enough space to write %zu octet to dest (%zu max) , %s: %d", to_size - 1,
              to_size, __FILE__, __LINE__);
        return FALSE;
    }
    to[n] = '\0';
    // Only a stop on split gives TRUE. At the end of the text the copy is still terminated in to,
    // but the result is FALSE.
    if (from[*it] == split)
        return TRUE;
    k_log(DEBUG, "strcpy_u: delim value not found, written %zu octet to dest (%zu max) , %s: %d", n, to_size,
          __FILE__, __LINE__);
    return FALSE;
}

/* ======================================================================================================
 * Splitting and joining
 * ====================================================================================================== */

int free_split_result(char ***tab)
{
    // Frees each string up to the NULL entry and then the array. *tab is cleared, so a second call
    // returns FALSE.
    if (!tab || !*tab)
        return FALSE;
    for (char **p = *tab; *p; p++)
        free(*p);
    free(*tab);
    *tab = NULL;
    return TRUE;
}

char **split(const char *str, const char *delim, int empty)
{
    k_assert(str, return NULL);
    k_assert(delim, return NULL);
    size_t sizeTab = 0;
    char **tab = NULL;
    // Starts as a one-slot NULL-terminated array, so even a split that keeps no pieces returns a
    // valid empty array, not NULL.
    char **tmp = (char **)calloc(1, sizeof(char *));
    k_assert(tmp, return NULL);
    tab = tmp;

    /* Appends one piece; false when memory ran out (then everything is already released). */
    auto add = [&](const char *piece, size_t n) -> bool {
        // Empty pieces are kept only when empty is 1: split("a,,b", ",", 0) gives {"a", "b"}, and
        // with 1 it gives {"a", "", "b"}.
        if (n == 0 && empty != 1)
            return true;
        // Grows by one slot per piece; the extra slot keeps the array NULL-terminated after each
        // append.
        char **tmp = (char **)realloc(tab, (sizeTab + 2) * sizeof(char *));
        k_assert(tmp, free_split_result(&tab); return false);
        tab = tmp;
        sizeTab++;
        tab[sizeTab] = NULL;
        Malloc(tab[sizeTab - 1], char, n + 1);
        k_assert(tab[sizeTab - 1], free_split_result(&tab); return false);
        memcpy(tab[sizeTab - 1], piece, n);
        return true;
    };

    // An empty delimiter is never searched for, so the whole string becomes one piece.
    size_t dlen = strlen(delim);
    const char *p = str;
    if (dlen > 0) {
        // Occurrences of the delimiter do not overlap; each search resumes just past the last
        // delimiter found.
        for (const char *q; (q = strstr(p, delim)); p = q + dlen) {
            if (!add(p, (size_t)(q - p)))
                return NULL;
        }
    }
    // The rest after the last delimiter is always a piece, so "a," ends with an empty piece, which
    // the empty flag keeps or drops.
    if (!add(p, strlen(p)))
        return NULL;
    return tab;
}

// An empty array counts as an error (-1), not as 0 pieces.
int split_count(char **split_result)
{
    k_assert(split_result, return -1);
    k_assert(split_result[0], return -1);
    int n = 0;
    while (split_result[n])
        n++;
    return n;
}

// Measures in a first pass and copies in a second, so the result is allocated once. A NULL
// delimiter joins the pieces directly, and an empty array gives an allocated "".
char *join(char **splitted, const char *delim)
{
    k_assert(splitted, return NULL);
    size_t dlen = delim ? strlen(delim) : 0;
    size_t total = 0;
    for (int k = 0; splitted[k]; k++) {
        if (k > 0) {
            // Both checks keep one byte free for the terminator before anything is added.
            if (dlen > SIZE_MAX - 1 - total) {
                k_log(ERR, "join: total_length overflow accumulating delimiter at entry %d", k);
                return NULL;
            }
            total += dlen;
        }
        size_t l = strlen(splitted[k]);
        if (l > SIZE_MAX - 1 - total) {
            k_log(ERR, "join: total_length overflow accumulating entry %d", k);
            return NULL;
        }
        total += l;
    }
    char *result = NULL;
    Malloc(result, char, total + 1);
    k_assert(result, return NULL);
    char *w = result;
    for (int k = 0; splitted[k]; k++) {
        if (k > 0 && dlen) {
            memcpy(w, delim, dlen);
            w += dlen;
        }
        size_t l = strlen(splitted[k]);
        memcpy(w, splitted[k], l);
        w += l;
    }
    *w = '\0';
    return result;
}

/* ======================================================================================================
 * Replacing, masking and comparing
 * ====================================================================================================== */

char *str_replace(const char *string, const char *substr, const char *replacement)
{
    // A missing or empty substr, or a NULL replacement, gives an unchanged copy; only a NULL
    // string gives NULL.
    if (!string)
        return NULL;
    if (!substr || !substr[0] || !replacement)
        return strdup(string);
    size_t sublen = strlen(substr), replen = strlen(replacement), len = strlen(string);
    size_t n = 0;
    // Counts with the same non-overlapping scan the copy loop uses, so the sizes agree: "aaa" with
    // "aa" has one occurrence.
    for (const char *p = string; (p = strstr(p, substr)); p += sublen)
        n++;
    size_t base = len - n * sublen; /* the occurrences lie inside string, so this cannot wrap */
    // Checks that base + n * replen + 1 fits in size_t before the multiplication is done.
    if (n > 0 && replen > (SIZE_MAX - 1 - base) / n) {
        k_log(ERR, "str_replace: the result would be too large (%zu occurrences of %zu bytes)", n, replen);
        return NULL;
    }
    size_t total = base + n * replen;
    char *result = NULL;
    Malloc(result, char, total + 1);
    if (!result) {
        k_log(ERR, "str_replace: could not allocate %zu bytes", total + 1);
        return NULL;
    }
    char *w = result;
    const char *p = string;
    for (const char *q; (q = strstr(p, substr)); p = q + sublen) {
        memcpy(w, p, (size_t)(q - p));
        w += q - p;
        memcpy(w, replacement, replen);
        w += replen;
    }
    // Copies the text after the last occurrence along with its terminator.
    strcpy(w, p);
    return result;
}

// Walks exactly string_len bytes, so embedded zero bytes are visited. The mask ends at its first
// zero byte or at masklen, so a zero byte in string is never replaced.
int str_sanitize_ex(char *string, size_t string_len, const char *mask, size_t masklen, char replacement)
{
    k_assert(string, return FALSE);
    k_assert(mask, return FALSE);
    size_t mlen = strnlen(mask, masklen);
    for (size_t i = 0; i < string_len; i++) {
        if (memchr(mask, string[i], mlen))
            string[i] = replacement;
    }
    return TRUE;
}

int str_sanitize(char *string, const char *mask, char replacement)
{
    k_assert(string, return FALSE);
    k_assert(mask, return FALSE);
    return str_sanitize_ex(string, strlen(string), mask, strlen(mask), replacement);
}

// A NULL string sorts before any non-NULL one, and two NULLs are equal.
int str_natcmp_ex(const char *a, size_t a_len, const char *b, size_t b_len)
{
    if (!a || !b) {
        if (a == b)
            return 0;
        return a ? 1 : -1;
    }
    const unsigned char *ua = (const unsigned char *)a, *ub = (const unsigned char *)b;
    size_t i = 0, j = 0;
    int tie_break = 0;
    while (i < a_len && j < b_len) {
        // Unless both sides are at a digit, the bytes are compared with ASCII case folded.
        if (!is_digit(ua[i]) || !is_digit(ub[j])) {
            unsigned char ca = ascii_fold(ua[i]), cb = ascii_fold(ub[j]);
            if (ca != cb)
                return ca < cb ? -1 : 1;
            i++;
            j++;
            continue;
        }
        // Leading zeros are skipped and counted, so digit runs are compared by their value.
        size_t za = 0, zb = 0;
        while (i < a_len && ua[i] == '0') {
            i++;
            za++;
        }
        while (j < b_len && ub[j] == '0') {
            j++;
            zb++;
        }
        size_t sa = i, sb = j;
        while (i < a_len && is_digit(ua[i]))
            i++;
        while (j < b_len && is_digit(ub[j]))
            j++;
        size_t la = i - sa, lb = j - sb;
        // With the leading zeros gone, a longer run is a larger number: "file9" sorts before
        // "file10".
        if (la != lb)
            return la < lb ? -1 : 1;
        int c = memcmp(ua + sa, ub + sb, la);
        if (c != 0)
            return c < 0 ? -1 : 1;
        // Records only the first difference in leading zeros, and it decides only when everything
        // else is equal. The side with more zeros sorts later, so "a1" comes before "a01".
        if (za != zb && tie_break == 0)
            tie_break = za < zb ? -1 : 1;
    }
    // Whichever text still has bytes left after the other ran out sorts later.
    if (i < a_len)
        return 1;
    if (j < b_len)
        return -1;
    if (tie_break)
        return tie_break;
    // Reached only when the folded comparison ties: plain bytes then order case, so "A" (0x41)
    // sorts before "a".
    int c = memcmp(a, b, a_len < b_len ? a_len : b_len);
    if (c != 0)
        return c < 0 ? -1 : 1;
    if (a_len != b_len)
        return a_len < b_len ? -1 : 1;
    return 0;
}

int str_natcmp(const char *a, const char *b)
{
    return str_natcmp_ex(a, a ? strlen(a) : 0, b, b ? strlen(b) : 0);
}

/* ======================================================================================================
 * Encoding and validation
 * ====================================================================================================== */

K_STR *k_str_url_encode(const char *str)
{
    if (!str)
        return NULL;
    size_t len = strlen(str);
    // Every byte may become three characters, so len * 3 + 1 has to fit in size_t.
    if (len >= SIZE_MAX / 3)
        return NULL;
    /* Room for the worst case up front, so the result is written in place and never grows. */
    K_STR *out = new_kstr(len * 3 + 1);
    if (!out || !out->data) {
        free_kstr(&out);
        return NULL;
    }
    static const char hex[] = "0123456789ABCDEF";
    size_t w = 0;
    // Keeps the unreserved characters letters, digits, '-', '_', '.' and '~'. Every other byte
    // becomes %XX with uppercase hex, so "a b" gives "a%20b", never '+'.
    for (size_t i = 0; i < len; i++) {
        unsigned char c = (unsigned char)str[i];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out->data[w++] = (char)c;
        } else {
            out->data[w++] = '%';
            out->data[w++] = hex[c >> 4];
            out->data[w++] = hex[c & 0x0F];
        }
    }
    out->data[w] = '\0';
    out->written = w;
    return out;
}

// A NULL text passes only when len is 0. Any control byte, line feeds included, and DEL fail; tab
// passes only with allow_tab, and bytes 0x80 and above pass.
int k_str_is_header_safe(const char *s, size_t len, int allow_tab)
{
    if (!s)
        return len == 0;
    for (size_t i = 0; i < len; i++) {
        unsigned char c = (unsigned char)s[i];
        if ((c < 0x20 && !(allow_tab && c == '\t')) || c == 0x7f)
            return FALSE;
    }
    return TRUE;
}

size_t k_utf8_fit_len(const char *src, size_t dst_size)
{
    if (!src || dst_size == 0)
        return 0;
    // Never reads past dst_size bytes of src, so src does not need a terminator within that span.
    size_t n = strnlen(src, dst_size);
    if (n >= dst_size) {
        // With dst_size 4 and the bytes a, b, 0xC3, 0xA9, n starts at 3 and src[3] continues a
        // sequence, so n steps back to 2 and the result is "ab".
        n = dst_size - 1;
        /* src[n] is the first byte left out: when it continues a sequence, that sequence starts before the cut
         * and is dropped whole (at most 3 steps, so a run of stray continuation bytes is cut anywhere). */
        for (int back = 0; back < 3 && n > 0 && ((unsigned char)src[n] & 0xC0) == 0x80; back++)
            n--;
    }
    return n;
}

size_t k_strcpy_utf8(char *dst, size_t dst_size, const char *src)
{
    if (!dst || dst_size == 0)
        return 0;
    // A NULL source gives an empty string in dst; the return value is the number of bytes copied,
    // without the terminator.
    if (!src)
        src = "";
    const size_t n = k_utf8_fit_len(src, dst_size);
    memcpy(dst, src, n);
    dst[n] = '\0';
    return n;
}

int k_str_is_valid_utf8(const void *data, size_t len)
{
    if (!data)
        return len == 0 ? TRUE : FALSE;
    const unsigned char *p = (const unsigned char *)data;
    size_t i = 0;
    while (i < len) {
        unsigned char c = p[i];
        if (c < 0x80) {
            i++;
            continue;
        }
        size_t need;
        uint32_t cp;
        // Lead bytes 0xC0 and 0xC1 are refused because they can only start overlong two-byte
        // forms, and bytes from 0xF5 up would encode beyond U+10FFFF.
        if (c >= 0xC2 && c <= 0xDF) {
            need = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 4;
            cp = c & 0x07;
        } else {
            return FALSE;
        }
        if (len - i < need)
            return FALSE;
        for (size_t k = 1; k < need; k++) {
            unsigned char cc = p[i + k];
            if (cc < 0x80 || cc > 0xBF)
                return FALSE;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Refuses overlong forms: 0xE0 0x80 0x80 decodes to 0, below 0x800, and fails.
        if ((need == 3 && cp < 0x800) || (need == 4 && cp < 0x10000))
            return FALSE;
        // UTF-16 surrogates such as 0xED 0xA0 0x80 (U+D800) are not valid scalar values.
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return FALSE;
        i += need;
    }
    return TRUE;
}

/* ======================================================================================================
 * Template expansion
 * ====================================================================================================== */

namespace {

/* Appends n bytes; false when memory ran out (the string is then already released). */
bool _append(K_STR **out, const char *bytes, size_t n)
{
    if (n == 0)
        return true;
    return kstrcat_ex(out, (void *)bytes, n, 1) != NULL;
}

} // namespace

K_STR *k_str_template_expand(const char *tmpl, struct HASH_TABLE *vars)
{
    if (!tmpl)
        return NULL;
    size_t len = strlen(tmpl);
    // Guards len + K_TEMPLATE_EXTRA against wrapping around before the first allocation.
    if (len > SIZE_MAX - K_TEMPLATE_EXTRA - 1)
        return NULL;
    K_STR *out = new_kstr(len + K_TEMPLATE_EXTRA);
    if (!out || !out->data) {
        free_kstr_nolog(&out);
        return NULL;
    }

    /* The first "}}" at or after a position; remembered so that many unclosed "{{" stay linear. */
    const char *close = NULL;
    bool no_close_left = false;
    // Each search that finds a "}}" ahead of from is reused. Once none is left, no later search
    // runs, so a template full of "{{" is scanned only once.
    auto find_close = [&](const char *from) -> const char * {
        if (no_close_left)
            return NULL;
        if (close && close >= from)
            return close;
        close = strstr(from, "}}");
        if (!close)
            no_close_left = true;
        return close;
    };

    const char *p = tmpl, *literal = tmpl;
    while (*p) {
        if (p[0] != '{' || p[1] != '{') {
            p++;
            continue;
        }
        const char *name = p + 2;
        // The name runs up to the first "}}" after the opening braces, whitespace included, so "{{
        // name }}" looks up " name ".
        const char *end = find_close(name);
        size_t name_len = end ? (size_t)(end - name) : 0;
        if (!end || name_len > K_TEMPLATE_NAME_MAX) {
            p++; /* this brace is literal; scanning resumes at the next one */
            continue;
        }
        char key[K_TEMPLATE_NAME_MAX + 1];
        memcpy(key, name, name_len);
        key[name_len] = '\0';
        char *value = NULL;
        const char *after = end + 2;
        // An empty name, a NULL table or an unknown name leaves the placeholder in the output
        // exactly as written.
        bool found = vars && key[0] && ht_get_string(vars, key, &value) && value;
        // The literal text since the last placeholder is copied before the value, keeping the
        // output in template order.
        if (!_append(&out, literal, (size_t)(p - literal)))
            return NULL;
        if (found) {
            if (!_append(&out, value, strlen(value)))
                return NULL;
        } else if (!_append(&out, p, (size_t)(after - p))) {
            return NULL;
        }
        // Scanning resumes in the template after the placeholder, so a value that itself contains
        // "{{x}}" is inserted as is and never expanded.
        p = literal = after;
    }
    // Copies the text after the last placeholder; with "Hi {{name}}!" and name set to "World",
    // this adds "!" to "Hi World".
    if (!_append(&out, literal, (size_t)(p - literal)))
        return NULL;
    return out;
}

// Accepts both cases of the hex letters; any other character gives -1.
int k_hex_digit(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int k_json_int(const cJSON *item, int def)
{
    // Non-numbers, NaN and infinities give def. Finite values saturate at the int limits.
    if (!cJSON_IsNumber(item) || !isfinite(item->valuedouble))
        return def;
    const double v = item->valuedouble;
    if (v >= (double)INT_MAX)
        return INT_MAX;
    if (v <= (double)INT_MIN)
        return INT_MIN;
    // The cast truncates toward zero, so 2.9 gives 2 and -2.9 gives -2.
    return (int)v;
}
