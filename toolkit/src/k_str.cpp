/* K_STR: creation, exact-growth appends and formatting, whole-file load and save. */
#include "k_str.h"

#include <fcntl.h>
#include <limits.h>
#include <cstdint>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

#include "k_platform.h"

/* Files larger than this are refused when loading (their size no longer fits a signed 32-bit count). */
#define K_STR_FILE_MAX ((long long)INT32_MAX)

/* Offset of p inside the buffer [data, data + length), or -1 when it points elsewhere. */
static ptrdiff_t inside_offset(const char *data, size_t length, const void *p)
{
    // Addresses are compared as integers, so a pointer into any unrelated object can be tested; a
    // NULL buffer or a zero length matches nothing.
    std::uintptr_t start = (std::uintptr_t)data, at = (std::uintptr_t)p;
    if (!data || at < start || at >= start + length)
        return -1;
    return (ptrdiff_t)(at - start);
}

/* ---- create and release ---- */

K_STR *new_kstr(size_t size)
{
    // SIZE_MAX is refused because size + 1 for the terminator would wrap to 0.
    if (size == SIZE_MAX) {
        k_log(ERR, "new_kstr: size %zu would wrap the terminator allocation", size);
        return NULL;
    }
    K_STR *str = NULL;
    Malloc(str, K_STR, 1);
    k_assert(str, return NULL);
    // length counts usable bytes and the allocation has one more, so data[length] can always hold
    // a terminator; a size of 0 gives a record with NULL data.
    str->length = size;
    str->written = 0;
    str->data = NULL;
    if (size == 0)
        return str;
    Malloc(str->data, char, size + 1);
    k_assert(str->data, free(str); return NULL);
    return str;
}

int char_to_kstr_ex(const char *from, size_t nboct, K_STR **to)
{
    k_assert(to, return FALSE);
    // A non-NULL destination is refused rather than overwritten, so an existing string is never
    // replaced behind the caller's back.
    if (*to) {
        k_log(ERR,
              "destination K_STR **str is not NULL (%p), it contain (%s). You must provide an empty destination.",
              (void *)(*to), (*to)->data ? (*to)->data : "DATA_IS_NULL");
        k_log(ERR, "Data to copy: %s", from ? from : "NULL");
        return FALSE;
    }
    // from may be NULL only for an empty copy. The result gets length nboct + 1: copying "abc"
    // gives length 4, written 3 and a 5-byte allocation.
    k_assert(from || nboct == 0, return FALSE);
    (*to) = new_kstr(nboct + 1);
    k_assert(to && (*to), return FALSE);
    // Catches the data-less record new_kstr returns when nboct + 1 wraps to 0, leaving *to NULL on
    // every failure.
    k_assert((*to)->data, free(*to); (*to) = NULL; return FALSE);
    if (nboct > 0)
        memcpy((*to)->data, from, nboct);
    (*to)->written = nboct;
    (*to)->data[nboct] = 0;
    return TRUE;
}

K_STR *char_to_kstr(const char *src)
{
    k_assert(src, return NULL);
    K_STR *result = NULL;
    // result stays NULL when the copy fails, so NULL is what comes back.
    char_to_kstr_ex(src, strlen(src), &result);
    return result;
}

// Takes ownership of src without copying: the release functions free src, so it must come from
// malloc. length is strlen + 1, counting the terminator already present.
K_STR *char_to_kstr_nocopy(char *src)
{
    k_assert(src, return NULL);
    K_STR *to = NULL;
    Malloc(to, K_STR, 1);
    k_assert(to, return NULL);
    to->data = src;
    to->written = strlen(src);
    to->length = to->written + 1;
    return to;
}

// The copy keeps the source's capacity (length), not only its text, so later appends see the same
// room.
K_STR *kstrdup(const K_STR *str)
{
    k_assert(str, return NULL);
    k_assert(str->data, return NULL);
    K_STR *copy = new_kstr(str->length);
    if (!copy) {
        k_log(ERR, "Error duplicating K_STR %p", (const void *)str);
        return NULL;
    }
    // A source with length 0 but non-NULL data makes new_kstr return a record without data; that
    // case is released and refused.
    if (!copy->data) {
        free(copy);
        k_log(ERR, "Error duplicating K_STR %p -> data", (const void *)str);
        return NULL;
    }
    if (str->written > 0)
        memcpy(copy->data, str->data, str->written);
    copy->written = str->written;
    copy->data[copy->written] = 0;
    return copy;
}

// Releases buffer and record and clears the caller's pointer; a NULL pointer or record is asserted
// against and gives FALSE.
int _free_kstr(K_STR **ptr)
{
    k_assert(ptr && (*ptr), return FALSE);
    free((*ptr)->data);
    free(*ptr);
    *ptr = NULL;
    return TRUE;
}

// Same release as _free_kstr but silent: an already NULL record is fine and gives TRUE; only a
// NULL ptr gives FALSE.
int free_kstr_nolog(K_STR **ptr)
{
    if (!ptr)
        return FALSE;
    if (*ptr) {
        free((*ptr)->data);
        free(*ptr);
        *ptr = NULL;
    }
    return TRUE;
}

// Takes a plain void pointer to fit destroy callbacks; unlike the K_STR ** forms it cannot clear
// the caller's pointer.
void free_kstr_ptr(void *ptr)
{
    K_STR *str = (K_STR *)ptr;
    if (!str)
        return;
    free(str->data);
    free(str);
}

void free_kstr_ptr_nolog(void *ptr)
{
    free_kstr_ptr(ptr);
}

// Zeroes the whole capacity and resets written, keeping the allocation for reuse.
int empty_kstr(K_STR *kstr)
{
    k_assert(kstr, return FALSE);
    k_assert(kstr->data, return FALSE);
    memset(kstr->data, 0, kstr->length);
    kstr->written = 0;
    return TRUE;
}

// Sets the capacity to exactly size bytes, with no extra terminator byte as new_kstr adds; size 0
// drops the buffer and leaves a record with NULL data.
int resize_kstr(K_STR *kstr, size_t size)
{
    k_assert(kstr, return FALSE);
    if (size == 0) {
        Free(kstr->data);
        kstr->written = 0;
        kstr->length = 0;
        return TRUE;
    }
    if (kstr->data) {
        if (!Reallocz(kstr->data, char, kstr->length, size))
            return FALSE;
    } else {
        Malloc(kstr->data, char, size);
        k_assert(kstr->data, return FALSE);
    }
    kstr->length = size;
    /* A shrink below the used bytes keeps what still fits, terminated inside the buffer. */
    if (kstr->written >= size) {
        // Example: written 10 resized to 4 keeps 3 bytes and puts the terminator at data[3].
        kstr->written = size - 1;
        kstr->data[kstr->written] = 0;
    }
    return TRUE;
}

/* ---- append and format ---- */

K_STR *kstrcat_ex(K_STR **dest, const void *src, size_t size, int resize_flag)
{
    k_assert(dest, return NULL);
    k_assert(src, return NULL);
    // Keeps written + size + 1 from wrapping when the destination is new or empty.
    if (size >= SIZE_MAX - 1) {
        k_log(ERR, "size too large in kstrcat_ex: %zu", size);
        return NULL;
    }
    // With resize forbidden the destination must exist and already hold the bytes plus terminator;
    // nothing is changed on refusal.
    if (!resize_flag) {
        if (!*dest) {
            k_log(ERR, "%p to %p: not enough space. Resize forbidden. %zu needed, destination is NULL", src,
                  (void *)(*dest), size + 1);
            return NULL;
        }
        if (size > SIZE_MAX - (*dest)->written - 1) {
            k_log(ERR, "integer overflow in kstrcat_ex size calculation");
            return NULL;
        }
        if ((*dest)->length < (*dest)->written + size + 1) {
            k_log(ERR, "%p to %p: not enough space. Resize forbidden. %zu needed, %zu available", src,
                  (void *)(*dest), (*dest)->written + size + 1, (*dest)->length);
            return NULL;
        }
    }
    // A NULL destination gets exactly size + 1 usable bytes, and new_kstr adds one more.
    if (!*dest) {
        *dest = new_kstr(size + 1);
        if (!*dest) {
            k_log(ERR, "could not allocate new K_STR of size %zu", size + 1);
            return NULL;
        }
    }
    // Repeated because the resize-allowed path skipped the earlier check.
    if (size > SIZE_MAX - (*dest)->written - 1) {
        k_log(ERR, "integer overflow in kstrcat_ex size calculation");
        return NULL;
    }
    // Growth is exact, with no spare room: appending 5 bytes to written 10 in length 12 grows the
    // buffer to 16.
    size_t needed = (*dest)->written + size + 1;
    if ((*dest)->length < needed) {
        /* Appending a string to itself: the source moves with the buffer. */
        ptrdiff_t inside = inside_offset((*dest)->data, (*dest)->length, src);
        // A failed growth releases the destination through free_kstr and returns NULL; the text
        // built so far is lost.
        if (!Reallocz((*dest)->data, char, (*dest)->written, needed)) {
            free_kstr(dest);
            return NULL;
        }
        (*dest)->length = needed;
        // inside was taken before the move; rebasing it on the new buffer keeps a self-append
        // reading the right bytes.
        if (inside >= 0)
            src = (*dest)->data + inside;
    }
    if (size > 0)
        memcpy((*dest)->data + (*dest)->written, src, size);
    (*dest)->written += size;
    (*dest)->data[(*dest)->written] = 0;
    return *dest;
}

K_STR *kstrcat_bytes_ex(K_STR **dest, const void *data, size_t size)
{
    k_assert(dest, return NULL);
    // Differs from kstrcat_ex only by refusing an empty append and always allowing growth.
    if (size == 0) {
        k_log(ERR, "Could not copy 0 or less (%zu) octet!", size);
        return NULL;
    }
    return kstrcat_ex(dest, data, size, 1);
}

K_STR *kstrprintf_ex(K_STR **kstr_var, const char *format, ...)
{
    k_assert(kstr_var, return NULL);
    k_assert(format, return NULL);
    va_list args;
    va_start(args, format);
    // The formatted length is measured first so the buffer is sized before anything is written.
    int n = log_format_length(format, args);
    if (n < 0) {
        va_end(args);
        k_log(ERR, "there was an error while computing the new size according to format \"%s\" for K_STR %p",
              format, (void *)(*kstr_var));
        return NULL;
    }
    // need counts the terminator: a 12-character result needs 13 bytes.
    size_t need = (size_t)n + 1;
    if (!*kstr_var) {
        *kstr_var = new_kstr(need);
        if (!*kstr_var || !(*kstr_var)->data) {
            va_end(args);
            free_kstr_nolog(kstr_var);
            k_log(ERR, "could not allocate K_STR of size %zu", need);
            return NULL;
        }
    } else if ((*kstr_var)->length < need) {
        // Only grows; a buffer already large enough is kept as it is.
        if (!resize_kstr(*kstr_var, need)) {
            va_end(args);
            k_log(ERR, "could not resize K_STR %p to size %zu", (void *)(*kstr_var), need);
            return NULL;
        }
    }
    // Writes from offset 0, so earlier content is replaced and written becomes n rather than
    // growing by n.
    vsnprintf((*kstr_var)->data, need, format, args);
    va_end(args);
    (*kstr_var)->written = (size_t)n;
    return *kstr_var;
}

K_STR *kstrprintf_cat_ex(K_STR **kstr_var, const char *format, ...)
{
    k_assert(kstr_var, return NULL);
    k_assert(format, return NULL);
    va_list args;
    va_start(args, format);
    int n = log_format_length(format, args);
    if (n < 0) {
        va_end(args);
        k_log(ERR, "vsnprintf size estimation failed for format \"%s\"", format);
        return NULL;
    }
    // room is the new text plus its terminator, written at the current end.
    size_t room = (size_t)n + 1;
    if (!*kstr_var) {
        *kstr_var = new_kstr(room);
        if (!*kstr_var) {
            va_end(args);
            return NULL;
        }
    }
    K_STR *s = *kstr_var;
    // Guards written + room against wrapping.
    if (room > SIZE_MAX - s->written) {
        va_end(args);
        k_log(ERR, "integer overflow computing total_needed in kstrprintf_cat_ex");
        return NULL;
    }
    size_t total = s->written + room;
    // Growth is exact; the old terminator is overwritten by the first byte of the new text.
    if (s->length < total && !resize_kstr(s, total)) {
        va_end(args);
        k_log(ERR, "could not resize K_STR %p to size %zu", (void *)s, total);
        return NULL;
    }
    // The count vsnprintf returns, not the measured n, advances written.
    int r = vsnprintf(s->data + s->written, room, format, args);
    va_end(args);
    if (r < 0) {
        k_log(ERR, "vsnprintf failed while writing at offset %zu in K_STR %p", s->written, (void *)s);
        // Re-terminates at the old end so a failed write never shows up as text.
        s->data[s->written] = 0;
        return NULL;
    }
    s->written += (size_t)r;
    s->data[s->written] = 0;
    return s;
}

// dest, size and written form a triple kept in step; a NULL *dest is treated as empty whatever
// size and written say.
int write_and_fit_ex(char **dest, size_t *size, size_t *written, const char *src, size_t src_size, size_t extra)
{
    // An empty append succeeds before any argument check, even with NULL pointers.
    if (src_size == 0)
        return TRUE;
    k_assert(dest && size && written, return FALSE);
    k_assert(src, return FALSE);
    size_t cur_written = *dest ? *written : 0;
    size_t cur_size = *dest ? *size : 0;
    if (src_size > SIZE_MAX - cur_written - 1)
        return FALSE;
    size_t needed = cur_written + src_size + 1;
    if (extra > SIZE_MAX - needed)
        return FALSE;
    size_t new_size = needed + extra;
    // Grows when text plus terminator would reach the capacity, adding extra spare bytes: written
    // 10, size 16, 5 bytes and extra 8 give needed 16, so the buffer becomes 24.
    if (needed >= cur_size || !*dest) {
        if (!*dest) {
            *written = 0;
            *size = 0;
        }
        // Taken before the reallocation so a source inside *dest can be rebased after it moves.
        ptrdiff_t inside = inside_offset(*dest, cur_size, src);
        if (!Reallocz((*dest), char, cur_size, new_size)) {
            k_log(ERR, "reallocation error !!!!");
            return FALSE;
        }
        *size = new_size;
        if (inside >= 0)
            src = *dest + inside;
    }
    // Without growth, needed < size leaves at least one byte past the copy for the terminator.
    memcpy(*dest + *written, src, src_size);
    *written += src_size;
    (*dest)[*written] = 0;
    return TRUE;
}

int write_and_fit(char **dest, size_t *size, size_t *written, const char *src)
{
    k_assert(src, return FALSE);
    // K_STR_FIT_EXTRA is the fixed spare room asked for C-string appends.
    return write_and_fit_ex(dest, size, written, src, strlen(src), K_STR_FIT_EXTRA);
}

/* ---- files ---- */

K_STR *file_to_kstr(const char *filename)
{
    k_assert(filename, k_log(ERR, "Unable to make a string from NULL filename"); return NULL);
    // The descriptor is handed to stdio by fdopen below; until then each failure closes it
    // directly.
    int fd = kp_open(filename, O_RDONLY, 0);
    if (fd < 0) {
        k_log(ERR, "Unable to open %s for reading. Errno: %s", filename, strerror(errno));
        return NULL;
    }
    struct stat st;
    int stat_ok = fstat(fd, &st) == 0;
    // Sizes above K_STR_FILE_MAX are reported as EOVERFLOW through the same stat error message.
    if (!stat_ok || st.st_size > K_STR_FILE_MAX) {
        if (stat_ok)
            errno = EOVERFLOW;
        k_log(ERR, "Couldn't stat %s. Errno: %s", filename, strerror(errno));
        close(fd);
        return NULL;
    }
    long long size = (long long)st.st_size;
    k_log(DEBUG, "%s file size is: %lld", filename, size);
    // After a successful fdopen, fclose owns and closes fd.
    FILE *in = fdopen(fd, "rb");
    if (!in) {
        k_log(ERR, "fdopen failed on %s (fd=%d)", filename, fd);
        close(fd);
        return NULL;
    }
    // length is one byte beyond the text, and new_kstr adds its own terminator byte.
    K_STR *tmpstr = new_kstr((size_t)size + 1);
    k_assert(tmpstr, fclose(in); k_log(ERR, "Unable to get a new kstr of %lld octets", size + 1); return NULL);
    tmpstr->written = (size_t)size;
    // An empty file skips the read and yields an empty, terminated string.
    if (size > 0) {
        size_t got = fread(tmpstr->data, 1, (size_t)size, in);
        /* A file that shrank since its size was taken must not come back padded with zeros. */
        if (got != (size_t)size) {
            k_log(ERR, "Couldn't read %s, fread return %zu", filename, got);
            free_kstr_nolog(&tmpstr);
            fclose(in);
            return NULL;
        }
        // A full count with the stream's error flag set is still refused.
        if (ferror(in)) {
            k_log(ERR, "There were some errors when reading %s", filename);
            free_kstr_nolog(&tmpstr);
            fclose(in);
            return NULL;
        }
    }
    tmpstr->data[tmpstr->written] = 0;
    fclose(in);
    return tmpstr;
}

// lock is accepted and ignored. A short write, or an error flag already set on the stream by
// earlier writes, gives FALSE.
int kstr_to_fd(const K_STR *str, FILE *out, int lock)
{
    (void)lock;
    k_assert(out, return FALSE);
    k_assert(str, return FALSE);
    int ok = TRUE;
    if (str->written > 0) {
        k_assert(str->data, return FALSE);
        size_t put = fwrite(str->data, 1, str->written, out);
        if (put != str->written) {
            k_log(ERR, "Couldn't write file, fwrite %zu of %zu octets", put, str->written);
            ok = FALSE;
        }
    }
    if (ferror(out)) {
        k_log(ERR, "There were some errors when writing to %d", fileno(out));
        ok = FALSE;
    }
    return ok;
}

/* Devices, pipes and the like cannot be replaced by a new file: they are written in place. */
static int write_in_place(const K_STR *str, const char *filename)
{
    // O_TRUNC empties the target before writing; 0600 applies only when the file is created.
    int fd = kp_open(filename, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        k_log(ERR, "Couldn't open %s for writing (0600). Errno: %s", filename, strerror(errno));
        return FALSE;
    }
    FILE *out = fdopen(fd, "wb");
    if (!out) {
        k_log(ERR, "fdopen failed for %s (fd=%d). Errno: %s", filename, fd, strerror(errno));
        close(fd);
        return FALSE;
    }
    // A flush or close error after a good write still gives FALSE; a close error is logged only
    // when nothing failed before it.
    int ok = kstr_to_fd(str, out, 1);
    if (fflush(out) != 0) {
        k_log(ERR, "Couldn't flush %s. Errno: %s", filename, strerror(errno));
        ok = FALSE;
    }
    if (fclose(out) != 0 && ok) {
        k_log(ERR, "Couldn't close %s. Errno: %s", filename, strerror(errno));
        ok = FALSE;
    }
    return ok;
}

int kstr_to_file(const K_STR *str, const char *filename)
{
    k_assert(str, return FALSE);
    k_assert(filename, return FALSE);
    k_assert(str->data || str->written == 0, return FALSE);
    struct stat st;
    int ok;
    // Only an existing non-regular file is written in place; a missing file or a regular one takes
    // the atomic path.
    if (stat(filename, &st) == 0 && !S_ISREG(st.st_mode)) {
        ok = write_in_place(str, filename);
    } else {
        /* A new file in the same folder renamed over the old one: a failure never loses the old content. */
        char target[KP_PATH_MAX];
        const char *path = filename;
        // Resolving links makes the rename replace the file a symlink points to, not the link
        // itself; an unresolvable path is used as given.
        if (realpath(filename, target))
            path = target;
        // A replaced file keeps its permission bits; a new one gets 0600.
        mode_t mode = stat(path, &st) == 0 ? (st.st_mode & 07777) : 0600;
        ok = kp_write_file_atomic(path, str->data, str->written, mode);
        if (!ok)
            k_log(ERR, "Couldn't write %s (0600). Errno: %s", filename, strerror(errno));
    }
    if (ok)
        k_log(DEBUG, "%s file size is: %lld", filename, (long long)str->written);
    return ok;
}
