/* Replaces the C library's strdup in the one test program that includes this header, so that a failed copy (as
 * when memory runs out) can be provoked on demand. Include it from exactly one file of a test program. */
#ifndef VESK_TEST_STRDUP_FAILURE_H
#define VESK_TEST_STRDUP_FAILURE_H

#include <stdlib.h>
#include <string.h>

namespace vt {

/* Copies that still succeed before one fails; -1: none fails. */
inline int fail_strdup_after = -1;

} // namespace vt

extern "C" char *strdup(const char *s) noexcept
{
    if (vt::fail_strdup_after == 0) {
        vt::fail_strdup_after = -1;
        return NULL;
    }
    if (vt::fail_strdup_after > 0)
        vt::fail_strdup_after--;
    size_t n = strlen(s) + 1;
    char *p = (char *)malloc(n);
    if (p)
        memcpy(p, s, n);
    return p;
}

#endif
