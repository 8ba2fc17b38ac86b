/* K_PCRE: the PCRE2 wrapper. */
#include "k_pcre.h"

#include <string.h>

#include "k_log.h"

namespace {

/* PCRE2's text for a code, or an empty text when it has none. */
void error_text(int code, char *buf, size_t size)
{
    // pcre2_get_error_message returns a negative value for an unknown code or for a buffer too
    // small for its text. The buffer is then emptied, so callers can test its first byte, as
    // _kpcre_check_rc does.
    if (pcre2_get_error_message(code, (PCRE2_UCHAR *)buf, size) < 0)
        buf[0] = '\0';
}

void write_lock(K_PCRE *pcre, const char *lock_text, const char *file, const char *func, int line)
{
    // A failure to lock is only logged and nothing is returned. The caller carries on without the
    // lock.
    int rc = pthread_rwlock_wrlock(&pcre->rwlock);
    if (rc != 0)
        _k_log(ERR, file, func, line, "Error %s while write locking %s at %s:%s:%d", strerror(rc), lock_text, file,
               func, line);
}

void unlock(K_PCRE *pcre, const char *lock_text, const char *file, const char *func, int line)
{
    int rc = pthread_rwlock_unlock(&pcre->rwlock);
    if (rc != 0)
        _k_log(ERR, file, func, line, "Error %s while unlocking %s at %s:%s:%d", strerror(rc), lock_text, file,
               func, line);
}

// The macros pass the caller's own file, function and line, so a logged lock failure points at the
// call site and not at these helpers.
#define KPCRE_WRITE_LOCK(pcre, text) write_lock((pcre), (text), __FILE__, __func__, __LINE__)
#define KPCRE_UNLOCK(pcre, text) unlock((pcre), (text), __FILE__, __func__, __LINE__)

void drop_captures(K_PCRE *pcre)
{
    // This can be called on an object with no captures. It resets the list and the count together
    // so that kpcre_delete and kpcre_match_capture see them agree.
    if (pcre->match_list)
        pcre2_substring_list_free((PCRE2_SPTR *)pcre->match_list);
    pcre->match_list = NULL;
    pcre->captured = 0;
}

} // namespace

int _kpcre_check_rc(int level, const char *file, const char *function, int line, int rc)
{
    // A positive rc from pcre2_match is the number of ovector pairs set, so any positive value
    // counts as success.
    if (rc > 0) {
        _k_log(DEBUG, file, function, line, "no pcre error, match: %d elements in ovector", rc);
        return 1;
    }
    // Zero from pcre2_match means a match whose groups did not all fit. It is logged at the
    // caller's level and counted as failure.
    if (rc == 0) {
        _k_log(level, file, function, line, "match OK, but not enough space in ovector to store all elements");
        return 0;
    }
    char message[K_PCRE_MESSAGE_MAX];
    error_text(rc, message, sizeof message);
    if (message[0])
        _k_log(level, file, function, line, "PCRE2 error %d: %s", rc, message);
    else
        _k_log(level, file, function, line, "Unknown PCRE2 error code: %d", rc);
    return 0;
}

K_PCRE *kpcre_new(const char *str, int options)
{
    k_assert(str, return NULL);
    K_PCRE *pcre = NULL;
    Malloc(pcre, K_PCRE, 1);
    k_assert(pcre, return NULL);
    /* Every later lock call would be undefined on a lock that never came to be: no object without it. */
    int rc = pthread_rwlock_init(&pcre->rwlock, NULL);
    if (rc != 0) {
        k_log(ERR, "Error %s while initializing %s at %s:%s:%d", strerror(rc), "pcre->rwlock", __FILE__, __func__,
              __LINE__);
        free(pcre);
        return NULL;
    }
    // The pattern text is kept beside the compiled code, and kpcre_match_capture refuses to run
    // without it.
    pcre->regexp_str = strdup(str);
    k_assert(pcre->regexp_str, kpcre_delete(&pcre); return NULL);
    int errornumber = 0;
    PCRE2_SIZE erroroffset = 0;
    // options go to pcre2_compile unchanged. On failure erroroffset is the byte in str where
    // compilation stopped.
    pcre->regexp = pcre2_compile((PCRE2_SPTR)str, PCRE2_ZERO_TERMINATED, (uint32_t)options, &errornumber,
                                 &erroroffset, NULL);
    if (!pcre->regexp) {
        char message[K_PCRE_MESSAGE_MAX];
        error_text(errornumber, message, sizeof message);
        k_log(ERR, "pcre2 compilation of %s failed at offset %zu : %s", str, (size_t)erroroffset, message);
        // kpcre_delete frees whatever part of the object was already built and sets pcre to NULL,
        // which is what gets returned.
        kpcre_delete(&pcre);
        return NULL;
    }
    // This match data belongs to the object and is used only by kpcre_match_capture, under the
    // write lock. The other matchers make their own.
    pcre->match_data = pcre2_match_data_create_from_pattern(pcre->regexp, NULL);
    if (!pcre->match_data) {
        k_log(ERR, "pcre2_match_data_create_from_pattern failed (OOM?)");
        kpcre_delete(&pcre);
        return NULL;
    }
    /* Without JIT support the interpreter serves. */
    (void)pcre2_jit_compile(pcre->regexp, PCRE2_JIT_COMPLETE);
    return pcre;
}

int kpcre_delete(K_PCRE **pcre)
{
    k_assert(pcre && (*pcre), return 0);
    K_PCRE *p = *pcre;
    // Taking the write lock waits for any kpcre_match_capture or kpcre_clean_match still running
    // on another thread before the parts are freed.
    KPCRE_WRITE_LOCK(p, "(*pcre)->rwlock");
    if (p->captured > 0 && p->match_list)
        drop_captures(p);
    pcre2_match_data_free(p->match_data);
    pcre2_code_free(p->regexp);
    free(p->regexp_str);
    KPCRE_UNLOCK(p, "(*pcre)->rwlock");
    // The lock is destroyed only after it is released, because destroying a held rwlock is
    // undefined.
    int rc = pthread_rwlock_destroy(&p->rwlock);
    if (rc != 0)
        k_log(ERR, "Error %s while destroying %s at %s:%s:%d", strerror(rc), "(*pcre)->rwlock", __FILE__, __func__,
              __LINE__);
    free(p);
    *pcre = NULL;
    return 1;
}

int kpcre_clean_match(K_PCRE *pcre)
{
    k_assert(pcre, return 0);
    KPCRE_WRITE_LOCK(pcre, "pcre->rwlock");
    if (pcre->match_list)
        drop_captures(pcre);
    KPCRE_UNLOCK(pcre, "pcre->rwlock");
    return 1;
}

int kpcre_match(const char *str, K_PCRE *pcre)
{
    k_assert(str, return 0);
    k_assert(pcre, return 0);
    k_assert(pcre->regexp, return 0);
    // A fresh match data per call means no lock is needed and concurrent calls share no state. The
    // cost is one allocation per match.
    pcre2_match_data *md = pcre2_match_data_create_from_pattern(pcre->regexp, NULL);
    if (!md) {
        k_log(ERR, "kpcre_match: pcre2_match_data_create_from_pattern failed");
        return 0;
    }
    // Start offset and options are zero and the length comes from strlen, so the search covers the
    // subject only up to its first zero byte.
    int rc = pcre2_match(pcre->regexp, (PCRE2_SPTR)str, strlen(str), 0, 0, md, NULL);
    pcre2_match_data_free(md);
    /* A limit reached is no match, but not silently so. */
    if (rc < PCRE2_ERROR_NOMATCH)
        _kpcre_check_rc(DEBUG, __FILE__, __func__, __LINE__, rc);
    // Every error, a reached limit included, gives 0, the same as no match.
    return rc > 0 ? 1 : 0;
}

K_STR *kpcre_replace(K_PCRE *pcre, const char *subject, size_t len, const char *replacement)
{
    k_assert(pcre, return NULL);
    k_assert(pcre->regexp, return NULL);
    k_assert(subject, return NULL);
    k_assert(replacement, return NULL);
    pcre2_match_data *md = pcre2_match_data_create_from_pattern(pcre->regexp, NULL);
    if (!md) {
        k_log(ERR, "kpcre_replace: pcre2_match_data_create_from_pattern failed");
        return NULL;
    }
    // This keeps the sum on the next line, plus one spare byte, from wrapping around.
    if (len > SIZE_MAX - K_PCRE_REPLACE_EXTRA - 1) {
        k_log(ERR, "kpcre_replace: subject of %zu bytes is too long", len);
        pcre2_match_data_free(md);
        return NULL;
    }
    PCRE2_SIZE outlen = len + K_PCRE_REPLACE_EXTRA;
    for (;;) {
        PCRE2_UCHAR8 *outbuf = NULL;
        Malloc(outbuf, PCRE2_UCHAR8, outlen);
        if (!outbuf) {
            pcre2_match_data_free(md);
            return NULL;
        }
        PCRE2_SIZE used = outlen;
        // GLOBAL replaces every match. With OVERFLOW_LENGTH, an outbuf that is too small makes
        // PCRE2 return PCRE2_ERROR_NOMEMORY and put the size it needs in used.
        int rc = pcre2_substitute(pcre->regexp, (PCRE2_SPTR)subject, len, 0,
                                  PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, md, NULL,
                                  (PCRE2_SPTR)replacement, strlen(replacement), outbuf, &used);
        if (rc == PCRE2_ERROR_NOMEMORY && used > outlen) {
            /* PCRE2 told the size it needs: one more attempt at exactly that. */
            free(outbuf);
            outlen = used;
            continue;
        }
        // A subject with no match is not an error: rc is 0 and the subject is copied unchanged
        // into the result.
        if (rc < 0) {
            _kpcre_check_rc(ERR, __FILE__, __func__, __LINE__, rc);
            free(outbuf);
            pcre2_match_data_free(md);
            return NULL;
        }
        K_STR *result = NULL;
        // On success used holds the length of the substituted text, so zero bytes inside it are
        // kept.
        char_to_kstr_ex((const char *)outbuf, used, &result);
        free(outbuf);
        pcre2_match_data_free(md);
        return result;
    }
}

int kpcre_match_capture(const char *str, K_PCRE *pcre)
{
    k_assert(str, return 0);
    k_assert(pcre, return 0);
    k_assert(pcre->regexp_str, return 0);
    k_assert(pcre->regexp, return 0);
    KPCRE_WRITE_LOCK(pcre, "pcre->rwlock");
    // The object's shared match data is filled here, which is why the write lock is held around
    // it.
    int rc = pcre2_match(pcre->regexp, (PCRE2_SPTR)str, strlen(str), 0, 0, pcre->match_data, NULL);
    if (rc > 0) {
        // Old captures are dropped only when a new match replaces them. A failed match leaves the
        // previous list and count in place.
        drop_captures(pcre);
        // PCRE2 allocates the substring list, and the object owns it until drop_captures frees it.
        int got = pcre2_substring_list_get(pcre->match_data, &pcre->match_list, NULL);
        if (got != 0) {
            _kpcre_check_rc(ERR, __FILE__, __func__, __LINE__, got);
            pcre->match_list = NULL;
            pcre->captured = 0;
            KPCRE_UNLOCK(pcre, "pcre->rwlock");
            return 0;
        }
        // captured is the pcre2_match count, one more than the highest group that was set. For
        // example, it is 3 for a pattern with two groups that both matched.
        pcre->captured = rc;
        KPCRE_UNLOCK(pcre, "pcre->rwlock");
        return 1;
    }
    // The lock is released before the switch, so the logging below runs without it.
    KPCRE_UNLOCK(pcre, "pcre->rwlock");
    switch (rc) {
    case PCRE2_ERROR_NOMATCH:
        break;
    case PCRE2_ERROR_NULL:
        k_log(DEBUG, "Something was null");
        break;
    case PCRE2_ERROR_BADOPTION:
        k_log(DEBUG, "A bad option was passed");
        break;
    case PCRE2_ERROR_BADMAGIC:
        k_log(DEBUG, "Magic number bad (compiled re corrupt?)");
        break;
    case PCRE2_ERROR_NOMEMORY:
        k_log(DEBUG, "Ran out of memory");
        break;
    default:
        k_log(DEBUG, "Unknown error");
        break;
    }
    return 0;
}
