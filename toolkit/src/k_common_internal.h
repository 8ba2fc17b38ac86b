/* Counters of the string unit's matchers, read by their tests to bound the work done on hostile input; not part
 * of the public toolkit interface. */
#ifndef K_COMMON_INTERNAL_H
#define K_COMMON_INTERNAL_H

#include <stddef.h>

/* Tokens of a wildcard pattern tested against a text character on this thread since it started. */
extern thread_local size_t _k_glob_token_tests;

#endif
