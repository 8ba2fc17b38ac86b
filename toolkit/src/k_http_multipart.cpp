/* multipart/form-data bodies: splitting a received body into parts, writing parts back into one body, and
 * the boundary of a Content-Type value. Everything works on byte counts, so contents may hold NUL bytes;
 * every search stays inside the bytes it is given, whatever a hostile body holds. */
#include "k_http.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <string_view>

namespace {

/* The longest boundary the delimiter buffers take ("--" + boundary + NUL in 256 bytes). */
constexpr size_t k_delim_size = 256;
/* Room for a parameter key (name and "="). */
constexpr size_t k_param_key_size = 32;

/* Index of needle in the buffer from `from` on, or npos. */
size_t find_bytes(std::string_view hay, std::string_view needle, size_t from = 0)
{
    // An empty needle is reported as absent rather than as a match at `from`, and a start past the
    // end is refused before the search.
    if (needle.empty() || from > hay.size())
        return std::string_view::npos;
    return hay.find(needle, from);
}

bool is_space_or_tab(char c)
{
    return c == ' ' || c == '\t';
}

/* Position of key (compared without regard to case) at the start of a parameter: at the start of the value
 * or after a ';' and optional spaces, so that "name=" is not found inside "filename=". npos when absent. */
size_t find_param(std::string_view value, std::string_view key)
{
    // The bound `pos + key.size() <= size` keeps strncasecmp inside the view. For example, in
    // `form-data; name="a"; filename="b"` with key `name=`, the match at 11 walks back over the
    // space to 10, and value[9] is ';', so 11 is returned. The `name=` inside `filename=` follows
    // 'e' and is skipped.
    for (size_t pos = 0; pos + key.size() <= value.size(); pos++) {
        if (strncasecmp(value.data() + pos, key.data(), key.size()) != 0)
            continue;
        size_t before = pos;
        while (before > 0 && is_space_or_tab(value[before - 1]))
            before--;
        if (before == 0 || value[before - 1] == ';')
            return pos;
    }
    return std::string_view::npos;
}

/* RFC 7578 writes a double quote, CR and LF inside a quoted field name or file name percent-encoded;
 * written raw they would end the value or the header line. */
void append_quoted_value(char *out, size_t *offset, const char *text)
{
    if (!text)
        return;
    // Each input byte appends one or three bytes the same way on every call, so the counting pass
    // and the writing pass of mp_write_parts agree.
    for (const char *c = text; *c; c++) {
        if (*c == '"')
            mp_append(out, offset, "%22", 3);
        else if (*c == '\r')
            mp_append(out, offset, "%0D", 3);
        else if (*c == '\n')
            mp_append(out, offset, "%0A", 3);
        else
            mp_append(out, offset, c, 1);
    }
}

/* A part with the fields found in one part's bytes (header block, blank line, content). NULL when the
 * record cannot be allocated. */
K_HTTP_MULTIPART_PART *parse_part(std::string_view part)
{
    K_HTTP_MULTIPART_PART *mp = NULL;
    Malloc(mp, K_HTTP_MULTIPART_PART, 1);
    if (!mp)
        return NULL;
    /* A part without headers starts with its blank line at once. */
    size_t blank = part.substr(0, 2) == "\r\n" ? 0 : find_bytes(part, "\r\n\r\n");
    // A part with no blank line keeps none of its bytes and gets only the empty defaults below.
    if (blank != std::string_view::npos) {
        // For `Content-Type: text/plain\r\n\r\nhi`, blank is 24 and the content starts at 28. For
        // `\r\nhi`, blank is 0 and the content starts at 2.
        size_t content_at = blank == 0 ? 2 : blank + 4;
        const char *headers = part.data();
        // header_len stops before the blank line, so header lookups never reach into the content.
        size_t header_len = blank;
        size_t value_len = 0;
        // The returned value is not NUL-terminated, so value_len bounds the parameter search. The
        // Content-Type lookup below overwrites value_len.
        const char *cd = mp_find_header(headers, header_len, "Content-Disposition", &value_len);
        if (cd) {
            mp->name = mp_get_param(cd, value_len, "name");
            mp->filename = mp_get_param(cd, value_len, "filename");
        }
        const char *ct = mp_find_header(headers, header_len, "Content-Type", &value_len);
        if (ct)
            mp->content_type = mp_strndup(ct, value_len);
        // The content is taken by count, so it may hold NUL bytes. It runs to the end of the
        // slice, which the caller cut before the CRLF of the next delimiter.
        char_to_kstr_ex(part.data() + content_at, part.size() - content_at, &mp->body);
    }
    // Absent fields become empty strings rather than staying NULL.
    if (!mp->name)
        mp->name = mp_strndup("", 0);
    if (!mp->filename)
        mp->filename = mp_strndup("", 0);
    if (!mp->content_type)
        mp->content_type = mp_strndup("", 0);
    if (!mp->body)
        char_to_kstr_ex("", 0, &mp->body);
    return mp;
}

void mp_part_free_item(void *ptr)
{
    mp_part_free((K_HTTP_MULTIPART_PART *)ptr);
}

} // namespace

/* ---- small helpers ---- */

char *mp_strndup(const char *s, size_t n)
{
    char *r = NULL;
    // n + 1 bytes leaves room for the terminator. With n == 0, s is never read.
    Malloc(r, char, n + 1);
    if (!r)
        return NULL;
    if (n > 0)
        memcpy(r, s, n);
    r[n] = '\0';
    return r;
}

int mp_memmem(const char *buf, size_t len, const char *needle, size_t needle_len)
{
    // A needle longer than the buffer cannot match, so -1 is returned before searching.
    if (!buf || !needle || needle_len == 0 || needle_len > len)
        return -1;
    size_t at = find_bytes(std::string_view(buf, len), std::string_view(needle, needle_len));
    // A match beyond INT_MAX cannot be returned as an int and is reported as not found.
    return at == std::string_view::npos || at > (size_t)INT_MAX ? -1 : (int)at;
}

const char *mp_find_header(const char *block, size_t len, const char *name, size_t *value_len)
{
    // Cleared first so that *value_len is 0 on every NULL return.
    if (value_len)
        *value_len = 0;
    if (!block || !name)
        return NULL;
    size_t name_len = strlen(name);
    std::string_view all(block, len);
    size_t start = 0;
    while (start < all.size()) {
        // Lines end at LF. A last line without one runs to the end of the block, and start then
        // passes the size, which ends the loop.
        size_t lf = all.find('\n', start);
        size_t end = lf == std::string_view::npos ? all.size() : lf;
        std::string_view line = all.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // The name is compared case-insensitively and must be followed at once by ':'. The size
        // test also keeps line[name_len] inside the line.
        if (line.size() <= name_len + 1 || strncasecmp(line.data(), name, name_len) != 0 || line[name_len] != ':')
            continue;
        std::string_view value = line.substr(name_len + 1);
        while (!value.empty() && is_space_or_tab(value.front()))
            value.remove_prefix(1);
        while (!value.empty() && (is_space_or_tab(value.back()) || value.back() == '\r'))
            value.remove_suffix(1);
        if (value_len)
            *value_len = value.size();
        // The pointer is into block and is not NUL-terminated; its length is only in *value_len.
        return value.data();
    }
    return NULL;
}

char *mp_get_param(const char *value, size_t len, const char *name)
{
    if (!value || !name)
        return NULL;
    char key[k_param_key_size];
    // Example: "filename" gives key "filename=" with key_len 9. An empty name gives 1, and a name
    // of 31 or more bytes does not fit the 32-byte key; both return NULL.
    int key_len = snprintf(key, sizeof key, "%s=", name);
    if (key_len <= 1 || (size_t)key_len >= sizeof key)
        return NULL;
    std::string_view v(value, len);
    size_t at = find_param(v, std::string_view(key, (size_t)key_len));
    if (at == std::string_view::npos)
        return NULL;
    std::string_view rest = v.substr(at + (size_t)key_len);
    // A quoted value runs to the next quote, or to the end of the view when none closes it.
    // Backslashes are not treated as escapes. The copy is a new heap string for the caller to
    // free.
    if (!rest.empty() && rest.front() == '"') {
        rest.remove_prefix(1);
        size_t close = rest.find('"');
        return mp_strndup(rest.data(), close == std::string_view::npos ? rest.size() : close);
    }
    // An unquoted value stops at the first ';' or space.
    size_t stop = rest.find_first_of("; ");
    return mp_strndup(rest.data(), stop == std::string_view::npos ? rest.size() : stop);
}

void mp_append(char *out, size_t *offset, const void *bytes, size_t count)
{
    if (!offset)
        return;
    // With out NULL only *offset advances, which lets a caller size a buffer before writing. A
    // non-NULL out must have room for *offset + count bytes.
    if (out && bytes && count > 0)
        memcpy(out + *offset, bytes, count);
    *offset += count;
}

void mp_append_str(char *out, size_t *offset, const char *text)
{
    if (text)
        mp_append(out, offset, text, strlen(text));
}

// Each part is written as the delimiter, the Content-Disposition line, an optional Content-Type
// line, a blank line, the body and a CRLF. The closing delimiter with "--" ends the output. No NUL
// is written.
void mp_write_parts(char *out, size_t *offset, LIST *parts, const char *delim)
{
    if (!offset || !parts || !delim)
        return;
    list_foreach(node, parts)
    {
        const K_HTTP_MULTIPART_PART *mp = (const K_HTTP_MULTIPART_PART *)node->ptr;
        if (!mp)
            continue;
        mp_append_str(out, offset, delim);
        mp_append_str(out, offset, "\r\nContent-Disposition: form-data; name=\"");
        append_quoted_value(out, offset, mp->name);
        mp_append_str(out, offset, "\"");
        // The filename parameter is written only when non-empty, so parts parsed without one are
        // rebuilt without one.
        if (mp->filename && *mp->filename) {
            mp_append_str(out, offset, "; filename=\"");
            append_quoted_value(out, offset, mp->filename);
            mp_append_str(out, offset, "\"");
        }
        // extra is written as given, without the escaping the name and file name get.
        if (mp->extra && *mp->extra)
            mp_append_str(out, offset, mp->extra);
        mp_append_str(out, offset, "\r\n");
        if (mp->content_type && *mp->content_type) {
            mp_append_str(out, offset, "Content-Type: ");
            mp_append_str(out, offset, mp->content_type);
            mp_append_str(out, offset, "\r\n");
        }
        mp_append_str(out, offset, "\r\n");
        // The body is copied by count, so NUL bytes inside it survive.
        if (mp->body && mp->body->written > 0)
            mp_append(out, offset, mp->body->data, mp->body->written);
        mp_append_str(out, offset, "\r\n");
    }
    mp_append_str(out, offset, delim);
    mp_append_str(out, offset, "--\r\n");
}

/* ---- parts ---- */

void mp_part_free(K_HTTP_MULTIPART_PART *part)
{
    if (!part)
        return;
    free(part->name);
    free(part->filename);
    free(part->content_type);
    free(part->extra);
    if (part->body)
        free_kstr(&part->body);
    free(part);
}

void k_http_multipart_list_free(LIST **list)
{
    if (list && *list)
        list_destroy(list);
}

/* ---- whole bodies ---- */

LIST *k_http_parse_multipart(K_STR *body, const char *boundary)
{
    // Boundaries over 253 bytes are refused, the same limit k_http_build_multipart applies.
    if (!body || !body->data || !boundary || !*boundary || strlen(boundary) + 2 > k_delim_size - 1)
        return NULL;
    std::string delim = std::string("--") + boundary;
    // The CRLF before each later delimiter belongs to the delimiter, so it is cut from the end of
    // the preceding content.
    std::string close_delim = "\r\n" + delim;
    LIST *parts = new_generic_list(0);
    if (!parts)
        return NULL;
    std::string_view all(body->data, body->written);
    size_t first = find_bytes(all, delim);
    // A body with no delimiter yields an empty list, not NULL.
    if (first == std::string_view::npos)
        return parts;
    size_t p = first + delim.size();
    for (;;) {
        // "--" right after a delimiter marks the closing delimiter and ends parsing.
        if (all.substr(p, 2) == "--")
            break;
        // Either CRLF or a bare LF after a delimiter is skipped before the part's headers.
        if (all.substr(p, 2) == "\r\n")
            p += 2;
        else if (all.substr(p, 1) == "\n")
            p += 1;
        size_t next = find_bytes(all, close_delim, p);
        // A part with no delimiter after it is dropped. Parts taken so far stay in the list, as
        // they do on the failures below.
        if (next == std::string_view::npos)
            break;
        K_HTTP_MULTIPART_PART *mp = parse_part(all.substr(p, next - p));
        if (!mp)
            break;
        // A part the list did not take is still owned here and is freed.
        if (!list_push(parts, mp, mp_part_free_item)) {
            mp_part_free(mp);
            break;
        }
        p = next + close_delim.size();
    }
    return parts;
}

K_STR *k_http_build_multipart(LIST *parts, const char *boundary)
{
    if (!parts || !boundary || !*boundary || strlen(boundary) + 2 >= k_delim_size)
        return NULL;
    char delim[k_delim_size];
    snprintf(delim, sizeof delim, "--%s", boundary);
    size_t total = 0;
    // The first pass only counts bytes. The second pass writes the same bytes, since it uses the
    // same list and delimiter, and the extra byte holds the NUL.
    mp_write_parts(NULL, &total, parts, delim);
    char *buf = NULL;
    Malloc(buf, char, total + 1);
    if (!buf)
        return NULL;
    size_t written = 0;
    mp_write_parts(buf, &written, parts, delim);
    buf[written] = '\0';
    K_STR *out = NULL;
    char_to_kstr_ex(buf, written, &out);
    free(buf);
    return out;
}

int k_http_get_boundary(const char *content_type, char *out, size_t size)
{
    if (!content_type || !out || size == 0)
        return -1;
    static const char key[] = "boundary=";
    const size_t key_len = sizeof key - 1;
    const char *at = NULL;
    for (const char *c = content_type; *c; c++) {
        // The first "boundary=" anywhere in the value is used, matched without regard to case.
        if (strncasecmp(c, key, key_len) == 0) {
            at = c + key_len;
            break;
        }
    }
    if (!at)
        return -1;
    size_t n = 0;
    // A quoted boundary runs to the closing quote or the end of the string. An unquoted one stops
    // at ';', a space, CR or LF.
    if (*at == '"') {
        at++;
        while (at[n] && at[n] != '"')
            n++;
    } else {
        while (at[n] && !strchr("; \r\n", at[n]))
            n++;
    }
    // A longer boundary is cut to size - 1 bytes and still returns 0. For example, size 4 with
    // `boundary=abcdef` gives "abc".
    if (n > size - 1)
        n = size - 1;
    memcpy(out, at, n);
    out[n] = '\0';
    // An empty boundary, as in `boundary=""`, leaves out as "" and returns -1.
    return n > 0 ? 0 : -1;
}
