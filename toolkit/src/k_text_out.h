/* The output triple (buffer, usable size, bytes written) that the text producers of the toolkit (pretty-printers,
 * unified diff) append to before handing the finished buffer over as a K_STR without copying it. Internal. */
#ifndef K_TEXT_OUT_H
#define K_TEXT_OUT_H

#include <stddef.h>
#include <stdlib.h>

#include "k_log.h"
#include "k_str.h"

struct pretty_out {
    char *buf;      /* NUL-terminated after every append; NULL until the first one */
    size_t size;    /* bytes allocated for buf */
    size_t written; /* bytes of text in buf */
};

/* Spare room asked on a growth: at least `base`, and half the text already written, so that a large output
 * is reallocated a logarithmic number of times instead of once every few hundred bytes. */
static inline size_t k_text_out_extra(const pretty_out *o, size_t base)
{
    size_t half = o->written / 2;
    return half > base ? half : base;
}

/* Appends len bytes (nothing for 0). 1 on success, 0 when the buffer could not grow (logged by
 * write_and_fit_ex; the text written so far stays). */
static inline int k_text_out_write(pretty_out *o, const char *src, size_t len, size_t base_extra)
{
    if (len == 0)
        return 1;
    return write_and_fit_ex(&o->buf, &o->size, &o->written, src, len, k_text_out_extra(o, base_extra)) ? 1 : 0;
}

/* Hands the buffer over as a new K_STR (NULL when there is none, or when the record cannot be made, in which
 * case the buffer is released) and clears the triple. */
static inline K_STR *k_text_out_finish(pretty_out *o)
{
    K_STR *result = NULL;
    if (o->buf) {
        /* Give back the spare room of a large text: the caller may keep the result for a long time. */
        if (o->size - o->written > 65536) {
            char *shrunk = static_cast<char *>(realloc(o->buf, o->written + 1));
            if (shrunk)
                o->buf = shrunk;
        }
        result = char_to_kstr_nocopy(o->buf);
        if (!result)
            Free(o->buf);
    }
    o->buf = NULL;
    o->size = 0;
    o->written = 0;
    return result;
}

#endif
