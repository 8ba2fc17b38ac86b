/* K_STR compression with zlib: zip_kstr makes a new K_STR of a 4-byte big-endian size header (the source's
 * usable length) followed by a zlib stream of its used bytes, and unzip_kstr restores it. Every K_STR returned
 * is new and belongs to the caller (free_kstr); inputs are never changed. */
#ifndef K_ZLIB_H
#define K_ZLIB_H

#include <stddef.h>

#include "k_str.h"

/* Size of the header in front of the compressed bytes (both K_STR compression forms). */
#define K_ZIP_HEADER_SIZE 4
/* Largest size a header may declare (256 MiB); the compressors refuse what the readers would refuse. */
#define K_ZIP_MAX_ORIGINAL 0x10000000u

/* ---- buffers ---- */
/* One-call deflate (default level, zlib format) of nLenSrc bytes into abDst of nLenDst bytes; the number of
 * bytes written, 0 on any failure (also when abDst is too small). Both lengths at most UINT_MAX. */
size_t CompressData(const void *abSrc, size_t nLenSrc, void *abDst, size_t nLenDst);
/* One-call inflate of a whole zlib stream; the number of bytes produced, 0 on any failure (also when the output
 * would not fit in nLenDst bytes). */
size_t UncompressData(const void *abSrc, size_t nLenSrc, void *abDst, size_t nLenDst);
/* Room a compressed form of n bytes needs at most: n + ((n + 16383) >> 14) * 5 + 6. */
size_t zlib_bound(size_t n);

/* ---- K_STR ---- */
/* NULL on failure (each reason logged). */
K_STR *zip_kstr(const K_STR *src);
/* The restored K_STR, with the length the source had and its used bytes; NULL on failure. */
K_STR *unzip_kstr(const K_STR *src);

#endif
