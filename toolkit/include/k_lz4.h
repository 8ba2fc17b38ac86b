/* K_STR compression with LZ4: zip4_kstr makes a new K_STR of a 4-byte big-endian size header (the source's used
 * bytes) followed by one LZ4 block (no frame), and unzip4_kstr restores the used bytes. Every K_STR returned is
 * new and belongs to the caller (free_kstr); inputs are never changed. Header size and size cap: k_zlib.h. */
#ifndef K_LZ4_H
#define K_LZ4_H

#include "k_str.h"
#include "k_zlib.h"

/* Most bytes one byte of an LZ4 block can expand to, with room for the block's fixed tail. */
#define K_LZ4_MAX_RATIO 256u

/* NULL on failure (each reason logged). */
K_STR *zip4_kstr(const K_STR *src);
/* The restored used bytes (length equals written); NULL on failure. An empty block gives an empty K_STR. */
K_STR *unzip4_kstr(const K_STR *src);

#endif
