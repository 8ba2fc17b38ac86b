/* K_STR compression with LZ4 blocks. */
#include "k_lz4.h"

#include <limits.h>
#include <lz4.h>

#include "k_log.h"
#include "k_zip_private.h"

// The output is a K_ZIP_HEADER_SIZE header holding the original length, followed by one LZ4 block;
// empty content gives NULL. The INT_MAX test is needed because LZ4 takes int sizes.
K_STR *zip4_kstr(const K_STR *src)
{
    k_assert(src, return NULL);
    k_assert(src->data, return NULL);
    if (!_k_zip_has_content(src))
        return NULL;
    if (src->written > INT_MAX) {
        k_log(ERR, "written of src > INT_MAX");
        return NULL;
    }
    /* A reader refuses sizes past the cap: such a form could never be expanded again. */
    if (src->written > K_ZIP_MAX_ORIGINAL) {
        k_log(ERR, "written of src %zu is above the %u bytes a reader accepts", src->written, K_ZIP_MAX_ORIGINAL);
        return NULL;
    }
    const int n = (int)src->written;
    const int bound = LZ4_compressBound(n);
    if (bound <= 0) {
        k_log(ERR, "LZ4_compressBound(%d) failed", n);
        return NULL;
    }
    // Sized to the worst-case bound plus the header, so compression cannot run out of room.
    K_STR *zipped = new_kstr((size_t)bound + K_ZIP_HEADER_SIZE);
    k_assert(zipped, return NULL);
    k_assert(zipped->data, free_kstr(&zipped); return NULL);
    _k_zip_put_header(zipped->data, (uint32_t)n);
    const int size = LZ4_compress_default(src->data, zipped->data + K_ZIP_HEADER_SIZE, n, bound);
    if (size <= 0) {
        k_log(ERR, "LZ4_compress_default failed (src=%d bytes)", n);
        free_kstr(&zipped);
        return NULL;
    }
    // written counts the header plus the compressed bytes, not the larger buffer.
    zipped->written = (size_t)size + K_ZIP_HEADER_SIZE;
    k_log(DEBUG, "lz4 zip: %d -> %zu (header incl.)", n, zipped->written);
    return zipped;
}

// Every check on the declared size (too short, zero, above the cap, a payload beyond int, an
// impossible ratio) runs before the output buffer is allocated.
K_STR *unzip4_kstr(const K_STR *src)
{
    k_assert(src, return NULL);
    k_assert(src->data, return NULL);
    if (src->written < K_ZIP_HEADER_SIZE) {
        k_log(ERR, "compressed data too short (%zu bytes)", src->written);
        return NULL;
    }
    const uint32_t original_size = _k_zip_get_header(src->data);
    if (original_size == 0) {
        k_log(ERR, "lz4 frame declares original_size == 0");
        return NULL;
    }
    if (original_size > K_ZIP_MAX_ORIGINAL) {
        k_log(ERR, "lz4 frame declares absurd original_size %u", original_size);
        return NULL;
    }
    const size_t payload = src->written - K_ZIP_HEADER_SIZE;
    if (payload > INT_MAX) {
        k_log(ERR, "compressed payload > INT_MAX");
        return NULL;
    }
    /* A block cannot expand further than its longest run of match-length bytes allows: a header claiming more
     * is a forgery, and its buffer is never allocated. */
    if ((uint64_t)original_size > (uint64_t)payload * K_LZ4_MAX_RATIO + 64) {
        k_log(ERR, "lz4 frame declares original_size %u, impossible for %zu compressed bytes", original_size,
              payload);
        return NULL;
    }
    K_STR *unzipped = new_kstr(original_size);
    k_assert(unzipped, return NULL);
    k_assert(unzipped->data, free_kstr(&unzipped); return NULL);
    const int got = LZ4_decompress_safe(src->data + K_ZIP_HEADER_SIZE, unzipped->data, (int)payload,
                                        (int)original_size);
    if (got < 0) {
        k_log(ERR, "LZ4_decompress_safe failed (compressed=%zu, original=%u)", payload, original_size);
        free_kstr(&unzipped);
        return NULL;
    }
    // The decoded length may fall short of the declared size; written records what was actually
    // produced.
    unzipped->written = (size_t)got;
    unzipped->data[got] = 0;
    k_log(DEBUG, "lz4 unzip: %zu -> %zu (original=%u)", src->written, unzipped->written, original_size);
    return unzipped;
}
