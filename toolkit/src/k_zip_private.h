/* The size header shared by the two K_STR compression forms. */
#ifndef K_ZIP_PRIVATE_H
#define K_ZIP_PRIVATE_H

#include <stdint.h>

#include "k_log.h"
#include "k_str.h"

inline void _k_zip_put_header(char *at, uint32_t size)
{
    unsigned char *p = (unsigned char *)at;
    p[0] = (unsigned char)(size >> 24);
    p[1] = (unsigned char)(size >> 16);
    p[2] = (unsigned char)(size >> 8);
    p[3] = (unsigned char)size;
}

inline uint32_t _k_zip_get_header(const char *at)
{
    const unsigned char *p = (const unsigned char *)at;
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

/* The two emptiness refusals every compressor (and the zlib reader) starts with, logged at the caller's place. */
inline bool _k_zip_has_content_at(const K_STR *src, const char *file, const char *func, int line)
{
    if (src->length == 0) {
        _k_log(ERR, file, func, line, "length of src == 0");
        return false;
    }
    if (src->written == 0) {
        _k_log(ERR, file, func, line, "written of src == 0");
        return false;
    }
    return true;
}
#define _k_zip_has_content(src) _k_zip_has_content_at((src), __FILE__, __func__, __LINE__)

#endif
