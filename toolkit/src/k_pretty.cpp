/* Display reformatters for JSON, XML/HTML and JavaScript bodies. */
#include "k_pretty.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <cjson/cJSON.h>

#include "k_log.h"
#include "k_str.h"
#include "k_text_out.h"

namespace {

/* Character classes of the "C" locale, written out so that no locale setting and no byte of 0x80 and above
 * (UTF-8) can change them. */
inline bool _is_space(unsigned char c)
{
    // These are space, tab, line feed, vertical tab, form feed and carriage return: the six bytes
    // isspace accepts in the "C" locale.
    return c == ' ' || (c >= '\t' && c <= '\r');
}
inline bool _is_alpha(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool _is_digit(unsigned char c)
{
    return c >= '0' && c <= '9';
}
inline char _to_lower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : (char)c;
}

// These elements never have content or a closing tag, so their opening tag does not raise the
// indent. Names are compared lowercased, as _xml_tag_name writes them.
const char *const void_elements[] = {"area", "base", "br",    "col",    "embed", "hr",    "img", "input",
                                     "link", "meta", "param", "source", "track", "wbr",   NULL};
// The body of these elements is copied as one text line up to the matching closing tag.
const char *const raw_text_elements[] = {"script", "style", NULL};
// After one of these keywords, a "/" opens a regular expression rather than a division.
const char *const js_regex_keywords[] = {"await", "case", "delete", "do",     "else",   "in",   "instanceof",
                                         "new",   "of",   "return", "throw",  "typeof", "void", "yield",
                                         NULL};
// When the last significant byte before a "/" is one of these, the slash starts a regular
// expression, as after "(" in "f(/x/)". After an identifier or ")" it is a division.
const char js_regex_after[] = "(,=:[!&|?;{}<>+-*%~^";

/* ---- output helpers shared by the hand-written printers ---- */

int _out_write(pretty_out *o, const char *src, size_t len)
{
    // Every printer writes through here. A 0 return means the output could not grow, and each
    // caller stops and passes the 0 up.
    return k_text_out_write(o, src, len, K_STR_PRINTER_EXTRA);
}

int _out_putc(pretty_out *o, char c)
{
    return _out_write(o, &c, 1);
}

int _out_indent(pretty_out *o, int n)
{
    // Each indent level is two spaces, so one write covers chunk levels (half the string's
    // length), and deeper indents loop.
    static const char spaces[] = "                                                                ";
    const int chunk = (int)(sizeof(spaces) - 1) / 2;
    // The cap keeps deeply nested or unbalanced input from producing unbounded runs of spaces.
    if (n > K_PRETTY_MAX_INDENT)
        n = K_PRETTY_MAX_INDENT;
    while (n > 0) {
        int step = n < chunk ? n : chunk;
        if (!_out_write(o, spaces, (size_t)step * 2))
            return 0;
        n -= step;
    }
    return 1;
}

K_STR *_out_finish(pretty_out *o)
{
    return k_text_out_finish(o);
}

/* ---- strict JSON ---- */

/* The bytes that the validating parser skips between tokens. */
inline bool _json_gap(unsigned char c)
{
    // Bytes 1 to 32 are skipped as the parser skips them. Zero ends the text, so it is never a
    // gap.
    return c != 0 && c <= 32;
}

inline bool _json_number_char(unsigned char c)
{
    return _is_digit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

/* True when the parser takes the n bytes at p, a string or number token, as one whole value. Each token is
 * parsed on its own so that the parser judges every escape, surrogate pair and number exactly as it would
 * inside the document, without building a tree of the whole body (for a large body that tree costs far more
 * than the printing). */
bool _json_leaf_ok(const char *p, size_t n)
{
    const char *end = NULL;
    // cJSON_ParseWithLengthOpts stops after one value and reports where in end. Requiring end at p
    // + n rejects a token of which the parser takes only a prefix.
    cJSON *leaf = cJSON_ParseWithLengthOpts(p, n, &end, 0);
    if (!leaf)
        return false;
    cJSON_Delete(leaf);
    return end == p + n;
}

/* Checks the text as the parser's grammar does (tokens separated by bytes 1 to 32, at most
 * CJSON_NESTING_LIMIT nested containers, nothing but such bytes after the value) and lays it out in the
 * parser's own formatted layout, copying every string, number and literal exactly as written: nesting level =
 * open containers, "{" then one member per line indented by the level, ":" + tab, "," + line feed between
 * members, the closing brace on its own line one level out; arrays inline with ", ". 1 when the text is
 * valid and the layout complete, 0 otherwise. */
int _json_relayout(pretty_out *o, const char *text)
{
    // VALUE: any value may come. KEY: an object member's name string. COLON: the ":" after a name.
    // NEXT: a "," or the close of the innermost container.
    enum { VALUE, KEY, COLON, NEXT } expect = VALUE;
    /* One entry per open container: 'a' array, 'o' object without members yet, 'O' object with members. */
    std::string open;
    const char *p = text;
    auto tabs = [&](size_t n) {
        static const char t[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
        while (n > 0) {
            size_t step = n < sizeof(t) - 1 ? n : sizeof(t) - 1;
            if (!_out_write(o, t, step))
                return 0;
            n -= step;
        }
        return 1;
    };
    // Returns the position just past the closing quote, skipping each backslash and the byte after
    // it, or NULL when the text ends first.
    auto string_end = [](const char *q) -> const char * {
        for (q++; *q && *q != '"'; q++)
            if (*q == '\\' && q[1])
                q++;
        return *q == '"' ? q + 1 : NULL;
    };
    for (;;) {
        while (_json_gap((unsigned char)*p))
            p++;
        const char c = *p;
        int ok = 1;
        if (expect == NEXT) {
            // Once the outermost container is closed the loop ends, and only the final test
            // decides whether anything other than gap bytes follows.
            if (open.empty())
                break;
            const bool in_array = open.back() == 'a';
            if (c == ',') {
                ok = in_array ? _out_write(o, ", ", 2) : _out_write(o, ",\n", 2);
                expect = in_array ? VALUE : KEY;
            } else if (c == (in_array ? ']' : '}')) {
                // 'O' means a member line was written, which needs its own line break before the
                // brace. For "{}" only "{\n" was written, so the brace follows at once, giving
                // "{\n}".
                const bool members = open.back() == 'O';
                open.pop_back();
                if (in_array)
                    ok = _out_putc(o, ']');
                else
                    ok = (!members || _out_putc(o, '\n')) && tabs(open.size()) && _out_putc(o, '}');
            } else {
                return 0;
            }
            p++;
        } else if (expect == COLON) {
            if (c != ':')
                return 0;
            ok = _out_write(o, ":\t", 2);
            expect = VALUE;
            p++;
        } else if (expect == KEY || c == '"') {
            const char *q = c == '"' ? string_end(p) : NULL;
            if (!q || !_json_leaf_ok(p, (size_t)(q - p)))
                return 0;
            if (expect == KEY) {
                // Marking the object as having members makes its closing brace get a line break
                // first.
                open.back() = 'O';
                ok = tabs(open.size());
            }
            ok = ok && _out_write(o, p, (size_t)(q - p));
            expect = expect == KEY ? COLON : NEXT;
            p = q;
        } else if (c == '[' || c == '{') {
            // This is the parser's own nesting bound, so text it would reject for depth is
            // rejected here as well.
            if (open.size() >= CJSON_NESTING_LIMIT)
                return 0;
            const bool array = c == '[';
            open.push_back(array ? 'a' : 'o');
            ok = array ? _out_putc(o, '[') : _out_write(o, "{\n", 2);
            p++;
            while (_json_gap((unsigned char)*p))
                p++;
            // An empty container goes straight to NEXT, so "[ ]" prints as "[]" and "{ }" as
            // "{\n}".
            if (*p == (array ? ']' : '}'))
                expect = NEXT; /* the close is written by the NEXT step */
            else
                expect = array ? VALUE : KEY;
        } else if (strncmp(p, "null", 4) == 0 || strncmp(p, "true", 4) == 0 || strncmp(p, "false", 5) == 0) {
            const size_t n = c == 'f' ? 5 : 4;
            ok = _out_write(o, p, n);
            expect = NEXT;
            p += n;
        } else if (c == '-' || _is_digit((unsigned char)c)) {
            const char *q = p;
            // The run of number bytes is taken greedily and then judged whole by the parser. For
            // example, "1e5" passes and "1.2.3" fails, because the parser stops after "1.2".
            while (_json_number_char((unsigned char)*q))
                q++;
            if (!_json_leaf_ok(p, (size_t)(q - p)))
                return 0;
            ok = _out_write(o, p, (size_t)(q - p));
            expect = NEXT;
            p = q;
        } else {
            return 0;
        }
        if (!ok)
            return 0;
    }
    // Success only when nothing but gap bytes follows the outermost container.
    return *p == 0 ? 1 : 0;
}

/* ---- lenient JSON ---- */

struct lenient_state {
    pretty_out *o;
    int depth;
    // at_line_start is set after a line break. The next token first writes the indent for depth,
    // then clears it.
    int at_line_start;
};

int _lenient_indent(lenient_state *s)
{
    // The indent is written only once per line, before the line's first token.
    if (!s->at_line_start)
        return 1;
    s->at_line_start = 0;
    return _out_indent(s->o, s->depth);
}

int _lenient_newline(lenient_state *s)
{
    // Two line breaks are never written in a row, so "," or "}" right after "{" gives no blank
    // line.
    if (s->at_line_start)
        return 1;
    s->at_line_start = 1;
    return _out_putc(s->o, '\n');
}

/* ---- XML and HTML ---- */

int _xml_line(pretty_out *o, int depth, const char *s, size_t n)
{
    // Writes one item per line, indented two spaces per depth level.
    return _out_indent(o, depth) && _out_write(o, s, n) && _out_putc(o, '\n');
}

int _xml_text_line(pretty_out *o, int depth, const char *s, size_t n)
{
    // Text is trimmed at both ends and dropped when it is only white space, so line breaks between
    // tags leave no blank lines.
    while (n > 0 && _is_space((unsigned char)*s)) {
        s++;
        n--;
    }
    while (n > 0 && _is_space((unsigned char)s[n - 1]))
        n--;
    if (n == 0)
        return 1;
    return _xml_line(o, depth, s, n);
}

/* The ">" that ends the tag starting at p ("<"), skipping quoted attribute values; NULL when there is none. */
const char *_xml_tag_end(const char *p)
{
    // A quote that is never closed makes the rest of the text part of the tag, and NULL is
    // returned.
    char quote = 0;
    for (const char *q = p + 1; *q; q++) {
        if (quote) {
            if (*q == quote)
                quote = 0;
        } else if (*q == '"' || *q == '\'') {
            quote = *q;
        } else if (*q == '>') {
            return q;
        }
    }
    return NULL;
}

// Takes the name after "<" or "</", lowercased and cut at K_PRETTY_XML_NAME_SIZE - 1 bytes. It
// stops at the first byte that is not a letter, digit, ':', '-' or '_', so "<Br/>" gives "br".
void _xml_tag_name(const char *p, char name[K_PRETTY_XML_NAME_SIZE])
{
    p++;
    if (*p == '/')
        p++;
    size_t n = 0;
    while (n < K_PRETTY_XML_NAME_SIZE - 1) {
        unsigned char c = (unsigned char)p[n];
        if (!(_is_alpha(c) || _is_digit(c) || c == ':' || c == '-' || c == '_'))
            break;
        name[n] = _to_lower(c);
        n++;
    }
    name[n] = 0;
}

bool _xml_in_list(const char *name, const char *const *list)
{
    for (; *list; list++)
        if (strcmp(name, *list) == 0)
            return true;
    return false;
}

/* First occurrence of needle in haystack without regard to ASCII case, or NULL. */
const char *_xml_find_nocase(const char *haystack, const char *needle)
{
    // An empty needle matches at the first byte, and an empty haystack never matches.
    size_t n = strlen(needle);
    for (const char *h = haystack; *h; h++) {
        size_t i = 0;
        while (i < n && h[i] && _to_lower((unsigned char)h[i]) == _to_lower((unsigned char)needle[i]))
            i++;
        if (i == n)
            return h;
    }
    return NULL;
}

bool _starts_nocase(const char *s, const char *prefix)
{
    // True when s begins with prefix, ignoring ASCII case. An s shorter than prefix fails at its
    // terminating zero.
    for (; *prefix; s++, prefix++)
        if (!*s || _to_lower((unsigned char)*s) != _to_lower((unsigned char)*prefix))
            return false;
    return true;
}

/* ---- JavaScript ---- */

struct js_state {
    pretty_out o;
    int depth;
    int at_line_start;
    // pending_space records white space seen since the last token. It becomes one space before the
    // next token on the same line.
    int pending_space;
    // prev is the last byte of the previous token, or 0 at the start. _js_regex_may_follow reads
    // it.
    char prev;
    // regex_ok is set right after a keyword from js_regex_keywords and cleared by every other
    // token.
    int regex_ok;
};

int _js_space(js_state *js)
{
    int ok = 1;
    // At a line start the indent replaces any pending space, so the input's leading white space is
    // never copied.
    if (js->at_line_start) {
        ok = _out_indent(&js->o, js->depth);
        js->at_line_start = 0;
    } else if (js->pending_space) {
        ok = _out_putc(&js->o, ' ');
    }
    js->pending_space = 0;
    return ok;
}

int _js_emit(js_state *js, const char *s, size_t n)
{
    return _js_space(js) && _out_write(&js->o, s, n);
}

int _js_newline(js_state *js)
{
    if (js->at_line_start)
        return 1;
    js->at_line_start = 1;
    js->pending_space = 0;
    return _out_putc(&js->o, '\n');
}

bool _js_is_keyword(const char *s, size_t n)
{
    for (const char *const *k = js_regex_keywords; *k; k++)
        if (strlen(*k) == n && memcmp(*k, s, n) == 0)
            return true;
    return false;
}

bool _js_regex_may_follow(char prev)
{
    // At the very start of the text, a "/" also opens a regular expression.
    return prev == 0 || strchr(js_regex_after, prev) != NULL;
}

/* Length of a quoted string starting at the quote p[0], including the closing quote when there is one. */
size_t _js_string_len(const char *p)
{
    const char quote = p[0];
    const char *q = p + 1;
    while (*q) {
        // An escaped byte is skipped, so an escaped quote or an escaped line break does not end
        // the string.
        if (q[0] == '\\' && q[1]) {
            q += 2;
        } else if (*q == quote) {
            q++;
            break;
        } else if (*q == '\n') {
            break;
        } else {
            q++;
        }
    }
    return (size_t)(q - p);
}

size_t _js_template_len(const char *p)
{
    const char *q = p + 1;
    while (*q) {
        if (q[0] == '\\' && q[1]) {
            q += 2;
        } else if (*q == '`') {
            q++;
            break;
        } else if (q[0] == '$' && q[1] == '{') {
            q += 2;
            int count = 1;
            while (*q && count > 0) {
                if (*q == '{')
                    count++;
                else if (*q == '}')
                    count--;
                q++;
            }
        } else {
            q++;
        }
    }
    return (size_t)(q - p);
}

size_t _js_regex_len(const char *p)
{
    const char *q = p + 1;
    bool in_class = false;
    while (*q) {
        if (q[0] == '\\' && q[1]) {
            q += 2;
        } else if (*q == '\n') {
            break;
        } else if (in_class) {
            if (*q == ']')
                in_class = false;
            q++;
        } else if (*q == '[') {
            in_class = true;
            q++;
        } else if (*q == '/') {
            q++;
            // The flags after the closing slash, such as "gi", belong to the token.
            while (_is_alpha((unsigned char)*q))
                q++;
            break;
        } else {
            q++;
        }
    }
    return (size_t)(q - p);
}

} // namespace

K_STR *k_pretty_json(const char *text)
{
    // Returns NULL for any text that is not a single strict object or array.
    k_assert(text, return NULL);
    const char *p = text;
    while (_is_space((unsigned char)*p))
        p++;
    if (*p != '{' && *p != '[')
        return NULL;
    /* The body must be a single value with nothing but white space after it, so that a stream of values or
     * trailing junk goes to the lenient printer instead of showing its first value alone; every lexeme is
     * copied, so numbers beyond double precision and escaped characters show exactly as sent. */
    pretty_out o = {NULL, 0, 0};
    if (!_json_relayout(&o, text)) {
        // On failure the partly written buffer is freed here, since it is never finished.
        free(o.buf);
        return NULL;
    }
    return _out_finish(&o);
}

K_STR *k_pretty_json_lenient(const char *text)
{
    // Input is never rejected for its syntax. Failure comes only from empty text or from output
    // that cannot grow.
    k_assert(text, return NULL);
    if (!*text)
        return NULL;
    pretty_out o = {NULL, 0, 0};
    lenient_state s = {&o, 0, 1};
    int ok = 1;
    const char *p = text;
    while (*p && ok) {
        const char c = *p;
        if (_is_space((unsigned char)c)) {
            p++;
        } else if (c == '"') {
            const char *q = p + 1;
            // An unterminated string runs to the end of the text and is copied as it is.
            while (*q) {
                if (q[0] == '\\' && q[1]) {
                    q += 2;
                } else if (*q == '"') {
                    q++;
                    break;
                } else {
                    q++;
                }
            }
            ok = _lenient_indent(&s) && _out_write(&o, p, (size_t)(q - p));
            p = q;
        } else if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            const char *q = p + 1;
            while (_is_space((unsigned char)*q))
                q++;
            // An empty pair, even with white space inside, prints as "{}" or "[]" with no line
            // break and no change of depth.
            if (*q == close) {
                const char pair[2] = {c, close};
                ok = _lenient_indent(&s) && _out_write(&o, pair, 2);
                p = q + 1;
            } else {
                ok = _lenient_indent(&s) && _out_putc(&o, c);
                s.depth++;
                ok = ok && _lenient_newline(&s);
                p++;
            }
        } else if (c == '}' || c == ']') {
            // A stray closing bracket never drives the depth below zero.
            if (s.depth > 0)
                s.depth--;
            ok = _lenient_newline(&s) && _lenient_indent(&s) && _out_putc(&o, c);
            p++;
        } else if (c == ',') {
            ok = _lenient_indent(&s) && _out_putc(&o, ',') && _lenient_newline(&s);
            p++;
        } else if (c == ':') {
            // For example, {"a":1} prints as "{", then "  \"a\": 1" on its own line, then "}" and
            // a final line break.
            ok = _lenient_indent(&s) && _out_write(&o, ": ", 2);
            p++;
        } else {
            const char *q = p;
            // Any other run, such as a number, a literal or a bare word, reaches to white space or
            // JSON punctuation and is copied unchanged.
            while (*q && !_is_space((unsigned char)*q) && !strchr("\"{}[],:", *q))
                q++;
            ok = _lenient_indent(&s) && _out_write(&o, p, (size_t)(q - p));
            p = q;
        }
    }
    // The final line break is part of the result.
    if (ok && _lenient_newline(&s))
        return _out_finish(&o);
    Free(o.buf);
    return NULL;
}

K_STR *k_pretty_xml(const char *text)
{
    k_assert(text, return NULL);
    const char *p = text;
    while (_is_space((unsigned char)*p))
        p++;
    if (*p != '<')
        return NULL;
    pretty_out o = {NULL, 0, 0};
    int depth = 0;
    int ok = 1;
    char name[K_PRETTY_XML_NAME_SIZE];
    char close_tag[K_PRETTY_XML_CLOSE_SIZE];
    while (*p && ok) {
        // Text between tags, including an unterminated trailing run, becomes one trimmed line.
        if (*p != '<') {
            const char *q = strchr(p, '<');
            if (!q)
                q = p + strlen(p);
            ok = _xml_text_line(&o, depth, p, (size_t)(q - p));
            p = q;
        } else if (strncmp(p, "<!--", 4) == 0) {
            const char *end = strstr(p + 4, "-->");
            // An unterminated comment or CDATA section takes the rest of the text.
            const char *q = end ? end + 3 : p + strlen(p);
            ok = _xml_line(&o, depth, p, (size_t)(q - p));
            p = q;
        } else if (_starts_nocase(p, "<![CDATA[")) {
            const char *end = strstr(p + 9, "]]>");
            const char *q = end ? end + 3 : p + strlen(p);
            ok = _xml_line(&o, depth, p, (size_t)(q - p));
            p = q;
        } else if (p[1] == '?' || p[1] == '!') {
            const char *end = _xml_tag_end(p);
            const char *q = end ? end + 1 : p + strlen(p);
            ok = _xml_line(&o, depth, p, (size_t)(q - p));
            p = q;
        } else {
            const char *end = _xml_tag_end(p);
            const char *q = end ? end + 1 : p + strlen(p);
            const size_t len = (size_t)(q - p);
            const bool closing = p[1] == '/';
            // A tag ending in "/>" is self-closing. A tag with no ">" at all (end NULL) opens no
            // level either.
            const bool self_closing = end && len >= 2 && end[-1] == '/';
            _xml_tag_name(p, name);
            // A closing tag is written one level out, at the depth of its opening tag.
            if (closing && depth > 0)
                depth--;
            ok = _xml_line(&o, depth, p, len);
            p = q;
            if (ok && !closing && !self_closing && end) {
                if (!_xml_in_list(name, void_elements))
                    depth++;
                if (_xml_in_list(name, raw_text_elements)) {
                    /* The body of a script or style element is not markup: a "<" in it opens nothing. */
                    snprintf(close_tag, sizeof(close_tag), "</%s", name);
                    // The search starts just after the opening tag. The closing tag itself is then
                    // handled by the main loop.
                    const char *stop = _xml_find_nocase(p, close_tag);
                    if (!stop)
                        stop = p + strlen(p);
                    ok = _xml_text_line(&o, depth, p, (size_t)(stop - p));
                    p = stop;
                }
            }
        }
    }
    // o.buf is NULL when nothing was written, and that case also gives NULL.
    if (ok && o.buf)
        return _out_finish(&o);
    Free(o.buf);
    return NULL;
}

K_STR *k_pretty_js(const char *text)
{
    k_assert(text, return NULL);
    if (!*text)
        return NULL;
    // js starts with empty output, depth 0, at a line start, with no pending space, prev 0 and
    // regex_ok off.
    js_state js = {{NULL, 0, 0}, 0, 1, 0, 0, 0};
    // paren counts open "(" and "[". While it is positive, braces and semicolons stay inline, so
    // "for (;;)" and object literals passed to calls are not broken up.
    int paren = 0;
    int ok = 1;
    const char *p = text;
    while (*p && ok) {
        const char c = *p;
        if (_is_space((unsigned char)c)) {
            if (!js.at_line_start)
                js.pending_space = 1;
            p++;
        } else if (c == '/' && p[1] == '/') {
            const char *q = strchr(p, '\n');
            if (!q)
                q = p + strlen(p);
            // A line comment ends its output line.
            ok = _js_emit(&js, p, (size_t)(q - p)) && _js_newline(&js);
            p = q;
        } else if (c == '/' && p[1] == '*') {
            const char *end = strstr(p + 2, "*/");
            const char *q = end ? end + 2 : p + strlen(p);
            ok = _js_emit(&js, p, (size_t)(q - p));
            // After a block comment, the next token is kept apart by one space.
            js.pending_space = 1;
            p = q;
        } else if (c == '"' || c == '\'') {
            size_t n = _js_string_len(p);
            ok = _js_emit(&js, p, n);
            js.prev = c;
            js.regex_ok = 0;
            p += n;
        } else if (c == '`') {
            size_t n = _js_template_len(p);
            ok = _js_emit(&js, p, n);
            js.prev = c;
            js.regex_ok = 0;
            p += n;
        } else if (c == '/' && (js.regex_ok || _js_regex_may_follow(js.prev))) {
            size_t n = _js_regex_len(p);
            ok = _js_emit(&js, p, n);
            js.prev = '/';
            js.regex_ok = 0;
            p += n;
        } else if (_is_alpha((unsigned char)c) || c == '_' || c == '$') {
            const char *q = p;
            while (_is_alpha((unsigned char)*q) || _is_digit((unsigned char)*q) || *q == '_' || *q == '$')
                q++;
            const size_t n = (size_t)(q - p);
            ok = _js_emit(&js, p, n);
            // prev is the identifier's last byte, which is never in js_regex_after, so only a
            // keyword lets a regex follow an identifier.
            js.prev = q[-1];
            js.regex_ok = _js_is_keyword(p, n) ? 1 : 0;
            p = q;
        } else if (c == '{' && paren == 0) {
            ok = _js_emit(&js, "{", 1) && _js_newline(&js);
            js.depth++;
            js.prev = '{';
            js.regex_ok = 0;
            p++;
        } else if (c == '}' && paren == 0) {
            ok = _js_newline(&js);
            if (js.depth > 0)
                js.depth--;
            ok = ok && _js_emit(&js, "}", 1);
            js.prev = '}';
            js.regex_ok = 0;
            p++;
            // A ";" or "," right after "}" on the same line stays on the brace's line, as in "};".
            while (_is_space((unsigned char)*p) && *p != '\n')
                p++;
            if (*p == ';' || *p == ',') {
                // It is written directly, so no space goes before it.
                ok = ok && _out_putc(&js.o, *p);
                js.prev = *p;
                p++;
            }
            ok = ok && _js_newline(&js);
        } else if (c == ';' && paren == 0) {
            ok = _js_emit(&js, ";", 1) && _js_newline(&js);
            js.prev = ';';
            js.regex_ok = 0;
            p++;
        } else {
            // Unbalanced closers never drive paren below zero.
            if (c == '(' || c == '[')
                paren++;
            else if ((c == ')' || c == ']') && paren > 0)
                paren--;
            ok = _js_emit(&js, p, 1);
            js.prev = c;
            js.regex_ok = 0;
            p++;
        }
    }
    if (ok && js.o.buf)
        return _out_finish(&js.o);
    Free(js.o.buf);
    return NULL;
}
