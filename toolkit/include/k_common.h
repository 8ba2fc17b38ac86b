/* String utilities on plain NUL-terminated texts and byte ranges, wildcard matching and directory listing, and
 * {{name}} template expansion. Every new text returned is a heap block the caller releases with free; every K_STR
 * returned belongs to the caller (free_kstr). Nothing here keeps state between calls. */
#ifndef K_COMMON_H
#define K_COMMON_H

#include <stddef.h>
#include <stdio.h>

#include "k_list.h"
#include "k_str.h"

struct HASH_TABLE;

/* Longest {{name}} a template may hold; longer names stay literal. */
#define K_TEMPLATE_NAME_MAX 255
/* Spare room a template expansion starts with beyond the template's own length. */
#define K_TEMPLATE_EXTRA 256
/* Scratch room the number parsers add to the range they copy. */
#define K_NUMBER_SCRATCH_EXTRA 12

/* ---- searching, case and trimming ---- */
/* First position in s1 where s2 matches ignoring ASCII case; an empty s2 matches at the start of a
 * non-empty s1, an empty s1 never matches. Named apart from the C library's function of similar purpose,
 * whose empty-text rule differs. */
char *k_strcasestr(const char *s1, const char *s2);
/* Copy `string` into `dest` (which may be `string`) in upper / lower case. */
int strup(const char *string, char *dest);
int strlo(const char *string, char *dest);
/* Cuts trailing white space in place and returns the first non-white character. */
char *trim_nocopy(char *s);
/* A new trimmed copy of s. */
char *trim(const char *s);
/* fgets with a size_t size (refused from INT_MAX on). */
char *kfgets(char *buffer, size_t size, FILE *stream);

/* ---- number parsing over s[start, end) (base as strtol) ---- */
int str_to_int_ex(const char *s, size_t start, size_t end, int *i, int base);
/* As str_to_int_ex, the refusal texts going into *infos instead of the log. */
int str_to_int_nolog(const char *s, size_t start, size_t end, int *i, int base, K_STR **infos);
/* 32-bit limits, as on the platforms this toolkit came from; trailing characters are accepted. */
int str_to_long_ex(const char *s, size_t start, size_t end, long int *i, int base);
int str_to_long_long_ex(const char *s, size_t start, size_t end, long long int *i, int base);
int str_to_int(const char *s, int *i, int base);
int str_to_long(const char *s, long int *i, int base);
int str_to_long_long(const char *s, long long int *i, int base);

/* ---- index skipping and bounded copying ---- */
/* Moves *iterator by inc while the character there is toskip (any white space for ' '). */
int skipw(const char *string, char toskip, size_t *iterator, int inc);
/* Moves *iterator by inc until the character there is toskip (any white space for ' '). */
int skipu(const char *string, char toskip, size_t *iterator, int inc);
/* Copies from from[*it] into `to` (to_size bytes) up to `split`; TRUE when it stopped on `split`. */
int strcpy_u(const char *from, char *to, size_t to_size, char split, size_t *it);
/* Copies src (NULL: "") into dst of dst_size bytes, cut so that no UTF-8 sequence is split, always terminated;
 * the number of bytes copied. A fixed text field that cuts a character in half would be drawn and copied as
 * invalid UTF-8. */
size_t k_strcpy_utf8(char *dst, size_t dst_size, const char *src);
/* The bytes of src that k_strcpy_utf8 keeps in a buffer of dst_size bytes (0 for NULL or no room). */
size_t k_utf8_fit_len(const char *src, size_t dst_size);

/* ---- splitting and joining ---- */
/* A NULL-terminated array of new pieces of str cut at every delim; empty == 1 keeps empty pieces. Release
 * with free_split_result. */
char **split(const char *str, const char *delim, int empty);
/* Number of pieces; -1 for NULL or an empty result. */
int split_count(char **split_result);
/* Releases the pieces and the array, *tab becomes NULL. */
int free_split_result(char ***tab);
/* The pieces joined with delim between them (NULL delim: none). */
char *join(char **splitted, const char *delim);

/* ---- replacing, masking and comparing ---- */
/* A new copy of string with every non-overlapping substr replaced. */
char *str_replace(const char *string, const char *substr, const char *replacement);
/* In the first string_len bytes, every byte found in the first masklen bytes of mask becomes replacement. */
int str_sanitize_ex(char *string, size_t string_len, const char *mask, size_t masklen, char replacement);
int str_sanitize(char *string, const char *mask, char replacement);
/* Natural order (file2 before file10); -1, 0 or 1. */
int str_natcmp_ex(const char *a, size_t a_len, const char *b, size_t b_len);
int str_natcmp(const char *a, const char *b);

/* ---- encoding and validation ---- */
/* Percent-encoding: A-Z a-z 0-9 - _ . ~ kept, every other byte as %XX (space as %20). */
K_STR *k_str_url_encode(const char *str);
/* TRUE when the len bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF). */
int k_str_is_valid_utf8(const void *data, size_t len);
/* TRUE when none of the len bytes is a control character (horizontal tab allowed when allow_tab is set): the
 * check for every text that goes into a request line or header, where CR or LF would forge lines. */
int k_str_is_header_safe(const char *s, size_t len, int allow_tab);

/* The value of a hexadecimal digit character (0-9, a-f, A-F), -1 for any other. */
int k_hex_digit(int c);

/* ---- numbers read from JSON ---- */
struct cJSON;
/* A JSON number as an int: def for a missing item, a non-number, NaN or an infinity; values past the int range
 * clamp to INT_MIN or INT_MAX before conversion, fractions are cut toward zero. */
int k_json_int(const struct cJSON *item, int def);

/* ---- template expansion ---- */
/* tmpl with every {{name}} whose name holds a HASH_STRING in vars replaced by that text; other
 * placeholders stay as written and inserted values are not scanned again. vars may be NULL. NULL for a
 * NULL tmpl or when memory runs out. */
K_STR *k_str_template_expand(const char *tmpl, struct HASH_TABLE *vars);

/* ---- directory listing and wildcards ---- */
/* Appends to result the paths ("dir/name", always with a forward slash) of the regular files under dir whose
 * whole path matches pattern ignoring case, in the order the folders are read; descends into subfolders when
 * recurse is set (a folder reached through a symbolic link is not entered, so a link loop cannot recurse for
 * ever). mode 0 appends heap texts (destroyed with free), mode 1 K_STRs (free_kstr_ptr), any other mode nothing.
 * TRUE once dir was read, also when some entries failed; FALSE for a NULL result or a folder that cannot be
 * opened. */
int scan_dir_ex(const char *dir, const char *pattern, LIST *result, int recurse, int mode);
/* scan_dir_ex(dir, "*", result, recurse, 0). */
int scan_dir(const char *dir, LIST *result, int recurse);
/* Whole-text wildcard match: ? one character, * any run (also across '/'), [set] [^set] with a-z ranges (a
 * leading ] or -, and a - before the closing ], are members), backslash takes the next character literally.
 * 1 on a match, 0 on none, -2 when the text ran out while the pattern still needed characters; callers treat
 * every value but 1 as no match. A set that is never closed, or a lone backslash at the end, matches nothing.
 * Time grows with the product of the two lengths at worst, never exponentially. */
int str_glob_match(const char *text, const char *pattern);
/* The same, comparing the upper-case forms of ASCII letters (range ends included). */
int str_glob_match_nocase(const char *text, const char *pattern);

#endif
