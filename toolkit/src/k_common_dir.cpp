/* Wildcard matching and the recursive directory listing built on it. */
#include "k_common.h"

#include <dirent.h>
#include <string.h>
#include <sys/stat.h>

#include "k_common_internal.h"
#include "k_log.h"

thread_local size_t _k_glob_token_tests = 0;

namespace {

inline unsigned char ascii_upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? (unsigned char)(c - 32) : c; }

/* How one single-character token of a pattern meets a text character. */
enum class Token { match, mismatch, malformed };

class GlobMatcher {
public:
    explicit GlobMatcher(bool nocase) : nocase_(nocase) {}

    int match(const unsigned char *t, const unsigned char *p) const
    {
        /* Before the first star the pattern is a fixed sequence: the result tells a mismatch (0) from a text
         * that ended too soon (-2). */
        for (;;) {
            if (!*p)
                return *t ? 0 : 1;
            if (*p == '*')
                break;
            if (!*t)
                return -2;
            size_t len = 0;
            if (token(p, *t, &len) != Token::match)
                return 0;
            p += len;
            t++;
        }
        /* From a star on, only "matches" or "ran out" can come back: whenever a star cannot place the rest of
         * the pattern, some attempt (or the last) ended with the text exhausted. */
        return from_star(t, p) ? 1 : -2;
    }

private:
    unsigned char fold(unsigned char c) const { return nocase_ ? ascii_upper(c) : c; }

    /* Matches the token at p (?, an escaped character, a set or a plain character) against c; *len receives
     * the token's length in the pattern. */
    Token token(const unsigned char *p, unsigned char c, size_t *len) const
    {
        _k_glob_token_tests++;
        switch (*p) {
        case '?':
            *len = 1;
            return Token::match;
        case '\\':
            if (!p[1]) {
                *len = 1;
                return Token::malformed;
            }
            *len = 2;
            return fold(p[1]) == fold(c) ? Token::match : Token::mismatch;
        case '[':
            return set(p, c, len);
        default:
            *len = 1;
            return fold(*p) == fold(c) ? Token::match : Token::mismatch;
        }
    }

    Token set(const unsigned char *p, unsigned char c, size_t *len) const
    {
        size_t i = 1;
        bool negate = false;
        if (p[i] == '^') {
            negate = true;
            i++;
        }
        const unsigned char fc = fold(c);
        bool member = false;
        for (bool first = true;; first = false) {
            const unsigned char lo = p[i];
            if (!lo)
                return Token::malformed; /* never closed: nothing past the terminator is read */
            if (lo == ']' && !first)
                break;
            i++;
            unsigned char hi = lo;
            if (p[i] == '-' && p[i + 1] && p[i + 1] != ']') {
                hi = p[i + 1];
                i += 2;
            }
            if (fold(lo) <= fc && fc <= fold(hi))
                member = true;
        }
        *len = i + 1;
        return member != negate ? Token::match : Token::mismatch;
    }

    /* p is at a star. Only the most recent star is ever moved: any text an earlier star could take, the later
     * one can take as well, so the walk is bounded by the product of the lengths. */
    bool from_star(const unsigned char *t, const unsigned char *p) const
    {
        const unsigned char *star_p = nullptr, *star_t = nullptr;
        for (;;) {
            if (*p == '*') {
                while (*p == '*')
                    p++;
                if (!*p)
                    return true;
                star_p = p;
                star_t = t;
                continue;
            }
            if (*p) {
                if (!*t)
                    return false; /* a later start leaves even less text */
                size_t len = 0;
                Token r = token(p, *t, &len);
                if (r == Token::match) {
                    p += len;
                    t++;
                    continue;
                }
                if (r == Token::malformed)
                    return false; /* every full match would have to pass this token */
            } else if (!*t) {
                return true;
            }
            if (!*star_t)
                return false;
            t = ++star_t;
            p = star_p;
        }
    }

    bool nocase_;
};

} // namespace

int str_glob_match(const char *text, const char *pattern)
{
    k_assert(text, return 0);
    k_assert(pattern, return 0);
    return GlobMatcher(false).match((const unsigned char *)text, (const unsigned char *)pattern);
}

int str_glob_match_nocase(const char *text, const char *pattern)
{
    k_assert(text, return 0);
    k_assert(pattern, return 0);
    return GlobMatcher(true).match((const unsigned char *)text, (const unsigned char *)pattern);
}

int scan_dir_ex(const char *dir, const char *pattern, LIST *result, int recurse, int mode)
{
    if (!result)
        return FALSE;
    k_assert(dir, return FALSE);
    k_assert(pattern, return FALSE);
    DIR *d = opendir(dir);
    if (!d) {
        k_log(ERR, "cannot open directory: %s", dir);
        return FALSE;
    }
    for (struct dirent *ent; (ent = readdir(d)) != NULL;) {
        K_STR *newname = NULL;
        if (!kstrprintf_ex(&newname, "%s/%s", dir, ent->d_name)) {
            k_log(ERR, "could not allocate newname for %s/%s", dir, ent->d_name);
            free_kstr(&newname);
            continue;
        }
        struct stat st;
        if (lstat(newname->data, &st) != 0) {
            free_kstr(&newname);
            continue;
        }
        /* A link is listed as what it points to, but a linked folder is not entered: a link to an ancestor
         * would otherwise recurse without end. */
        const bool is_link = S_ISLNK(st.st_mode);
        if (is_link && stat(newname->data, &st) != 0) {
            free_kstr(&newname);
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (recurse && !is_link && strcmp(ent->d_name, ".") != 0 && strcmp(ent->d_name, "..") != 0 &&
                scan_dir_ex(newname->data, pattern, result, recurse, mode) != TRUE) {
                k_log(ERR, "scan_dir_ex( %s , %s , %p , %d , %d ) returned FALSE !", newname->data, pattern,
                      (void *)result, recurse, mode);
            }
        } else if (S_ISREG(st.st_mode) && str_glob_match_nocase(newname->data, pattern) == 1) {
            if (mode == 0) {
                char *copy = strdup(newname->data);
                if (!copy || !list_push(result, copy, free)) {
                    k_log(ERR, "Error adding %s/%s to list", dir, ent->d_name);
                    free(copy);
                }
            } else if (mode == 1) {
                if (list_push(result, newname, free_kstr_ptr))
                    newname = NULL;
            }
        }
        if (newname)
            free_kstr(&newname);
    }
    closedir(d);
    return TRUE;
}

int scan_dir(const char *dir, LIST *result, int recurse)
{
    return scan_dir_ex(dir, "*", result, recurse, 0);
}
