/* Base64 (standard alphabet, '=' padding, one unbroken line) between K_STR texts; every result is a new
 * K_STR owned by the caller (free_kstr), the input is never changed. */
#ifndef K_BASE64_H
#define K_BASE64_H

#include <stddef.h>

#include "k_str.h"

/* Length of the Base64 text of string's written bytes plus one for its terminator; 0 for NULL. */
size_t k_base64_encode_len(K_STR *string);
/* The Base64 text of input's written bytes (which may hold any byte value). */
K_STR *k_base64_encode(K_STR *input);
/* Upper bound of the decoded size of the leading run of alphabet characters; 0 when that run does not end
 * inside the string. */
size_t k_base64_decode_len(K_STR *string);
/* The bytes of the leading run of alphabet characters; decoding stops at the first other byte (padding,
 * white space, '-', '_') and padding is never required. NULL when the run does not end inside the string. */
K_STR *k_base64_decode(K_STR *bufcoded);

#endif
