/* K_PCRE: one regular expression (PCRE2, 8-bit code units) compiled once, then used to test subjects, replace
 * every match or keep the captured substrings of the last match. The object owns everything it points to; the
 * caller releases it with kpcre_delete. kpcre_match and kpcre_replace may run on one object from several threads
 * at once; kpcre_match_capture, kpcre_clean_match and kpcre_delete take its write lock. */
#ifndef K_PCRE_H
#define K_PCRE_H

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>
#include <pthread.h>
#include <stddef.h>

#include "k_str.h"

/* Longest PCRE2 message text taken into a log line. */
#define K_PCRE_MESSAGE_MAX 256
/* Spare room of the first substitution buffer beyond the subject's length. */
#define K_PCRE_REPLACE_EXTRA 64

typedef struct K_PCRE {
    char *regexp_str;               /* copy of the pattern text */
    pcre2_code *regexp;             /* the compiled pattern */
    pcre2_match_data *match_data;   /* used only by kpcre_match_capture */
    PCRE2_UCHAR **match_list;       /* captures of the last successful kpcre_match_capture: [0] the whole match,
                                       then groups 1, 2 ... (groups that took no part are empty); NULL-terminated;
                                       NULL when none */
    int captured;                   /* entries in match_list, 0 when none */
    pthread_rwlock_t rwlock;        /* guards match_data, match_list and captured */
} K_PCRE;

/* ---- create and release ---- */
/* Compiles str with the given PCRE2 compile option bits (JIT-compiled when available); NULL on failure. */
K_PCRE *kpcre_new(const char *str, int options);
/* Releases everything; *pcre becomes NULL. 1, or 0 for a NULL address or object. */
int kpcre_delete(K_PCRE **pcre);
/* Drops the kept captures. */
int kpcre_clean_match(K_PCRE *pcre);

/* ---- match ---- */
/* 1 when the pattern matches somewhere in str, else 0 (also when a match or resource limit was hit). */
int kpcre_match(const char *str, K_PCRE *pcre);
/* As kpcre_match, keeping the captures in match_list / captured on a match; a failed match keeps the previous
 * captures. */
int kpcre_match_capture(const char *str, K_PCRE *pcre);
/* A new K_STR of the len bytes of subject with every match replaced by replacement (PCRE2 substitution syntax,
 * $1 ...); an equal copy when nothing matches; NULL on failure. */
K_STR *kpcre_replace(K_PCRE *pcre, const char *subject, size_t len, const char *replacement);

/* ---- result codes ---- */
/* Logs what a PCRE2 result code means with the caller's location; 1 for a match (rc > 0), else 0. */
int _kpcre_check_rc(int level, const char *file, const char *function, int line, int rc);

#endif
