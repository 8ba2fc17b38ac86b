/* K_STR compression with zlib. */
#include "k_zlib.h"

#include <limits.h>
#include <string.h>
#include <zlib.h>

#include "k_log.h"
#include "k_zip_private.h"

namespace {

/* Checks shared by the two buffer functions; true when they may go on. */
bool lengths_ok(size_t nLenSrc, size_t nLenDst)
{
    // An empty side is refused. The UINT_MAX limits exist because z_stream counts in uInt, and the
    // casts in run_once would otherwise cut the sizes.
    if (nLenSrc == 0) {
        k_log(ERR, "nLenSrc == 0");
        return false;
    }
    if (nLenDst == 0) {
        k_log(ERR, "nLenDst == 0");
        return false;
    }
    if (nLenSrc > UINT_MAX) {
        k_log(ERR, "nLenSrc is bigger than UINT_MAX");
        return false;
    }
    if (nLenDst > UINT_MAX) {
        k_log(ERR, "nLenDst is bigger than UINT_MAX");
        return false;
    }
    return true;
}

/* One call with Z_FINISH: only a complete stream counts. */
size_t run_once(const void *abSrc, size_t nLenSrc, void *abDst, size_t nLenDst, bool deflating)
{
    z_stream zInfo;
    memset(&zInfo, 0, sizeof zInfo);
    zInfo.total_in = zInfo.avail_in = (uInt)nLenSrc;
    zInfo.total_out = zInfo.avail_out = (uInt)nLenDst;
    zInfo.next_in = (Bytef *)abSrc;
    zInfo.next_out = (Bytef *)abDst;
    // deflateInit and inflateInit reset total_in and total_out to zero, so afterwards total_out
    // counts only the bytes produced by this call.
    int rc = deflating ? deflateInit(&zInfo, Z_DEFAULT_COMPRESSION) : inflateInit(&zInfo);
    if (rc != Z_OK) {
        k_log(ERR, "%s on string %p size %zu", zError(rc), abSrc, nLenSrc);
        return 0;
    }
    // There is a single Z_FINISH call with no retry. If the destination is too small, or the input
    // stream is incomplete or corrupt, zlib stops short of Z_STREAM_END and the result is 0.
    rc = deflating ? deflate(&zInfo, Z_FINISH) : inflate(&zInfo, Z_FINISH);
    size_t result = 0;
    if (rc == Z_STREAM_END)
        result = zInfo.total_out;
    else
        k_log(ERR, "%s on string %p size %zu", zError(rc), abSrc, nLenSrc);
    // The matching end call frees zlib's state whether or not the stream finished.
    if (deflating)
        deflateEnd(&zInfo);
    else
        inflateEnd(&zInfo);
    return result;
}

} // namespace

// The result is the number of compressed bytes written to abDst, or 0 on any failure; nLenDst must
// allow for the worst case, as zlib_bound gives it.
size_t CompressData(const void *abSrc, size_t nLenSrc, void *abDst, size_t nLenDst)
{
    k_assert(abSrc, return 0);
    k_assert(abDst, return 0);
    if (!lengths_ok(nLenSrc, nLenDst))
        return 0;
    return run_once(abSrc, nLenSrc, abDst, nLenDst, true);
}

// The result is the number of bytes inflated, or 0. A stream whose output would not fit in nLenDst
// fails as a whole instead of being cut.
size_t UncompressData(const void *abSrc, size_t nLenSrc, void *abDst, size_t nLenDst)
{
    k_assert(abSrc, return 0);
    k_assert(abDst, return 0);
    if (!lengths_ok(nLenSrc, nLenDst))
        return 0;
    return run_once(abSrc, nLenSrc, abDst, nLenDst, false);
}

size_t zlib_bound(size_t n)
{
    // Room for the data plus 5 bytes per started 16 KiB block plus 6. For example, n = 100 gives
    // 111, n = 16384 gives 16395, and n = 16385 gives 16401.
    return n + ((n + 16383) >> 14) * 5 + 6;
}

K_STR *zip_kstr(const K_STR *src)
{
    k_assert(src, return NULL);
    k_assert(src->data, return NULL);
    if (!_k_zip_has_content(src))
        return NULL;
    if (src->length > UINT_MAX) {
        k_log(ERR, "length of src > UINT_MAX");
        return NULL;
    }
    if (src->written > UINT_MAX) {
        k_log(ERR, "written of src > UINT_MAX");
        return NULL;
    }
    /* The header carries the length, and a reader refuses lengths past the cap: such a form could never be
     * expanded again. */
    if (src->length > K_ZIP_MAX_ORIGINAL) {
        k_log(ERR, "length of src %zu is above the %u bytes a reader accepts", src->length, K_ZIP_MAX_ORIGINAL);
        return NULL;
    }
    const size_t bound = zlib_bound(src->length);
    K_STR *zipped = new_kstr(bound + K_ZIP_HEADER_SIZE);
    k_assert(zipped, return NULL);
    k_assert(zipped->data, free_kstr(&zipped); return NULL);
    // The first K_ZIP_HEADER_SIZE bytes hold src->length in big-endian order. Only the written
    // bytes are compressed after them.
    _k_zip_put_header(zipped->data, (uint32_t)src->length);
    size_t size = CompressData(src->data, src->written, zipped->data + K_ZIP_HEADER_SIZE, bound);
    if (size == 0) {
        free_kstr(&zipped);
        k_log(ERR, "unable to zip string %p  %zu/%zu bytes", (void *)src->data, src->written, src->length);
        return NULL;
    }
    zipped->written = size + K_ZIP_HEADER_SIZE;
    k_log(DEBUG, "zip :%zu original: %zu", zipped->written, src->length);
    return zipped;
}

K_STR *unzip_kstr(const K_STR *src)
{
    k_assert(src, return NULL);
    k_assert(src->data, return NULL);
    if (!_k_zip_has_content(src))
        return NULL;
    if (src->written < K_ZIP_HEADER_SIZE) {
        k_log(ERR, "compressed data too short");
        return NULL;
    }
    // The header value sets both the buffer size and the inflate limit, so it is range-checked
    // before anything is allocated.
    const uint32_t original_size = _k_zip_get_header(src->data);
    if (original_size == 0) {
        k_log(ERR, "original_size == 0");
        return NULL;
    }
    if (original_size > K_ZIP_MAX_ORIGINAL) {
        k_log(ERR, "decompressed size too large: %u", original_size);
        return NULL;
    }
    /* The buffer is the header's size and inflating stops there: a stream that would grow past it (a bomb of
     * a few bytes meant to fill gigabytes) fails instead of taking more memory. */
    const size_t payload = src->written - K_ZIP_HEADER_SIZE;
    K_STR *unzipped = new_kstr(original_size);
    k_assert(unzipped, return NULL);
    k_assert(unzipped->data, free_kstr(&unzipped); return NULL);
    unzipped->written = UncompressData(src->data + K_ZIP_HEADER_SIZE, payload, unzipped->data, original_size);
    // UncompressData returns 0 on any failure, so written == 0 is the only failure signal here.
    if (unzipped->written == 0) {
        k_log(ERR, "unable to unzip string %p  %zu/%zu bytes", (void *)unzipped->data, unzipped->written,
              unzipped->length);
        free_kstr(&unzipped);
        return NULL;
    }
    k_log(DEBUG, "Size: zip: %zu => unzip :%zu original:%u", src->written, unzipped->written, original_size);
    return unzipped;
}
