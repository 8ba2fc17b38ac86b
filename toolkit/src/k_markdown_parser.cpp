/* The Markdown parser. Blocks are recognised line by line in one pass; inline content is one left-to-right scan
 * per span list. Every forward search of the inline scan (the next closing marker, bracket or backtick) remembers
 * its last answer, so a text full of markers that never close costs linear time rather than one scan to the end
 * per marker. Only the C library is used: the parser stands apart from the rest of the toolkit. */
#include "k_markdown_parser.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Counts the bytes the scans examine; the cost tests define it to prove that no input makes the work grow faster
 * than the text. */
#ifndef K_MARKDOWN_STEP
#define K_MARKDOWN_STEP() ((void)0)
#endif

namespace {

/* ---- character classes ---- */

bool _is_space(unsigned char c)
{
    // '\n' is left out because the text is split into lines on it first; inline scans that must
    // stop at a newline test for it separately.
    return c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

bool _is_digit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

bool _is_alpha(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool _is_word(unsigned char c)
{
    // Bytes from 0x80 count as word characters, so an underscore inside a UTF-8 word stays
    // literal.
    return _is_alpha(c) || _is_digit(c) || c >= 0x80;
}

// Printable ASCII that is neither a letter, a digit nor a space; these are the characters a
// backslash may escape.
bool _is_punct(unsigned char c)
{
    return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}

char _lower(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

/* ---- growable arrays without a capacity field: the capacity is implied by the count ---- */

/* The capacity an array of count elements was given by _grow_one. */
size_t _implied_capacity(size_t count)
{
    // Rounds up through 4, 8, 16 and so on: count 5 gives 8, count 8 gives 8. This matches what
    // _grow_one allocated, provided the array only ever grew one element at a time from empty.
    if (count == 0)
        return 0;
    size_t cap = 4;
    while (cap < count)
        cap *= 2;
    return cap;
}

/* Makes room for one more zeroed element; false when memory ran out (the array is unchanged). */
template <typename T> bool _grow_one(T **array, size_t count)
{
    // Below the implied capacity the slot already exists and is only cleared. At the capacity the
    // array doubles. Example: count 4 implies 4, so it reallocates to 8, while count 5 implies 8
    // and reuses slot 5.
    if (count < _implied_capacity(count) && *array) {
        memset(&(*array)[count], 0, sizeof(T));
        return true;
    }
    const size_t cap = count == 0 ? 4 : count * 2;
    T *grown = (T *)realloc(*array, cap * sizeof(T));
    if (!grown)
        return false;
    // The whole new region is cleared, so later slots are zero even before they are used.
    memset(&grown[count], 0, (cap - count) * sizeof(T));
    *array = grown;
    return true;
}

char *_copy_n(const char *s, size_t n)
{
    char *c = (char *)malloc(n + 1);
    if (!c)
        return NULL;
    if (n)
        memcpy(c, s, n);
    c[n] = '\0';
    return c;
}

/* The inline text accumulator. */
struct Buf {
    char *data = nullptr;
    size_t len = 0;
    size_t cap = 0;
    bool failed = false;

    Buf() = default;
    Buf(const Buf &) = delete;
    Buf &operator=(const Buf &) = delete;
    ~Buf() { free(data); }

    // Once a growth fails, every later add is ignored, so callers that test failed never use a
    // truncated text. The capacity starts at 32 and doubles, always leaving room for the
    // terminator.
    void add(const char *s, size_t n)
    {
        if (failed || n == 0)
            return;
        if (len + n + 1 > cap) {
            size_t c = cap ? cap : 32;
            while (c < len + n + 1)
                c *= 2;
            char *d = (char *)realloc(data, c);
            if (!d) {
                failed = true;
                return;
            }
            data = d;
            cap = c;
        }
        memcpy(data + len, s, n);
        len += n;
        data[len] = '\0';
    }
    void add_char(char c) { add(&c, 1); }
};

/* ---- spans ---- */

void _span_free(K_MARKDOWN_SPAN *s)
{
    free(s->text);
    free(s->url);
    s->text = s->url = NULL;
}

void _span_list_free(K_MARKDOWN_SPAN_LIST *list)
{
    for (size_t i = 0; i < list->count; i++)
        _span_free(&list->spans[i]);
    free(list->spans);
    list->spans = NULL;
    list->count = 0;
}

/* Adds a span of n bytes taking ownership of url; a span past the limit or one that cannot be copied is dropped. */
void _add_span(K_MARKDOWN_SPAN_LIST *list, const char *text, size_t n, uint32_t style, char *url)
{
    // url is owned from here on, so it is freed when the span is dropped.
    if (list->count >= K_MARKDOWN_MAX_SPANS) {
        free(url);
        return;
    }
    char *copy = _copy_n(text, n);
    if (!copy || !_grow_one(&list->spans, list->count)) {
        free(copy);
        free(url);
        return;
    }
    K_MARKDOWN_SPAN *s = &list->spans[list->count++];
    s->text = copy;
    s->url = url;
    s->style = style;
}

/* ---- link targets ---- */

/* The length of the web prefix ("http://" or "https://", any case) at s, else 0. */
size_t _web_prefix(const char *s, size_t n)
{
    static const char scheme[] = "http";
    if (n < 7)
        return 0;
    for (size_t i = 0; i < 4; i++)
        if (_lower(s[i]) != scheme[i])
            return 0;
    size_t i = 4;
    if (_lower(s[i]) == 's')
        i++;
    if (i + 3 > n || s[i] != ':' || s[i + 1] != '/' || s[i + 2] != '/')
        return 0;
    return i + 3;
}

// Web addresses are always accepted. Other targets need the relative-links bit, and are refused
// when they hold control bytes or a backslash. mailto: targets pass, and targets starting "//" are
// refused. A ':' before any '/', '?' or '#' marks another scheme and is refused. Examples:
// "docs/a:b" and "page" pass, "ftp:x" does not.
bool _target_accepted(const char *t, size_t n, unsigned flags)
{
    if (n == 0)
        return false;
    if (_web_prefix(t, n))
        return true;
    if (!(flags & K_MARKDOWN_FEATURE_RELATIVE_LINKS))
        return false;
    for (size_t i = 0; i < n; i++) {
        const unsigned char c = (unsigned char)t[i];
        if (c < 32 || c == 127 || c == '\\')
            return false;
    }
    static const char mailto[] = "mailto:";
    // A bare "mailto:" with nothing after it skips this test and is refused by the ':' in the loop
    // below.
    if (n > 7) {
        size_t i = 0;
        while (i < 7 && _lower(t[i]) == mailto[i])
            i++;
        if (i == 7)
            return true;
    }
    if (n >= 2 && t[0] == '/' && t[1] == '/')
        return false;
    for (size_t i = 0; i < n; i++) {
        if (t[i] == '/' || t[i] == '?' || t[i] == '#')
            return true;
        if (t[i] == ':')
            return false;
    }
    return true;
}

/* ---- inline scan ---- */

/* A forward search that remembers its last answer: queries come with non-decreasing starts, so each byte of
 * the text is examined at most once per search kind. `none` is the text's length. */
struct Finder {
    // from is the start of the query that was answered, and found is its answer or the text
    // length.
    size_t from = 0;
    size_t found = 0;
    bool valid = false;
};

struct Inline {
    const char *t;
    size_t n;
    uint32_t style;
    int depth;
    unsigned flags;
    K_MARKDOWN_SPAN_LIST *list;
    Buf acc;
    // Each search kind has its own predicate and so its own cache; a shared one would return
    // another kind's answer.
    Finder close_bracket, backtick, star, star_pair, under, under_pair, tilde_pair, angle_end;
    /* the last run of '_' looked back over: [us_start, us_end] */
    size_t us_start = 0, us_end = 0;
    bool us_valid = false;
    /* the link target scanned after the last ']' looked at */
    size_t target_bracket = (size_t)-1;
    size_t target_end = 0;
    bool target_closed = false;
};

/* For '_' markers: the position after the run of '_' that starts at i. */
size_t _under_run_end(const Inline &in, size_t i)
{
    while (i < in.n && in.t[i] == '_') {
        K_MARKDOWN_STEP();
        i++;
    }
    return i;
}

/* The first position >= s where pred holds, else n; the predicate's own step may skip ahead. */
template <typename Step> size_t _find(Inline &in, Finder &f, size_t s, Step step)
{
    // No match lies between from and found, so any start inside that range has the same answer.
    // Example: a search from 3 found 10, so a later query from 7 returns 10 without scanning. The
    // step may set next to jump over positions known not to match.
    if (f.valid && s >= f.from && s <= f.found)
        return f.found;
    size_t i = s;
    while (i < in.n) {
        K_MARKDOWN_STEP();
        size_t next = 0;
        if (step(i, &next))
            break;
        i = next > i ? next : i + 1;
    }
    f.from = s;
    f.found = i < in.n ? i : in.n;
    f.valid = true;
    return f.found;
}

size_t _find_char(Inline &in, Finder &f, size_t s, char c)
{
    return _find(in, f, s, [&](size_t i, size_t *) { return in.t[i] == c; });
}

/* The first i >= s with two c at i and i + 1. */
size_t _find_pair(Inline &in, Finder &f, size_t s, char c)
{
    return _find(in, f, s, [&](size_t i, size_t *) { return i + 1 < in.n && in.t[i] == c && in.t[i + 1] == c; });
}

/* The first '_' at or after s (pair: the first pair) after which, past any further '_', no word character
 * follows. Every position of one run of '_' has the same answer, so a run is judged once. */
size_t _find_under(Inline &in, Finder &f, size_t s, bool pair)
{
    // Example "a_b_ c": the run at 1 ends at 2 before 'b', a word character, so the scan jumps on.
    // The run at 3 ends at 4 before a space, so the answer is 3. Pair mode also needs the run to
    // be at least two long.
    return _find(in, f, s, [&](size_t i, size_t *next) {
        if (in.t[i] != '_')
            return false;
        const size_t end = _under_run_end(in, i);
        const bool closes = end >= in.n || !_is_word((unsigned char)in.t[end]);
        if (closes && (!pair || end - i >= 2))
            return true;
        *next = end;
        return false;
    });
}

/* Whether the text before p, ignoring the '_' directly before it, ends with a word character. */
bool _word_before_underscores(Inline &in, size_t p)
{
    // Walks back over the '_' before p, and jumps to the start of the cached run when it meets it,
    // so a long run is walked once. Example "ab__c" with p 3: one '_' is passed, then 'b' is
    // found, so the result is true and the '_' cannot open emphasis.
    size_t j = p;
    while (j > 0 && in.t[j - 1] == '_') {
        K_MARKDOWN_STEP();
        if (in.us_valid && j - 1 >= in.us_start && j - 1 <= in.us_end) {
            j = in.us_start;
            break;
        }
        j--;
    }
    if (p > 0) {
        in.us_start = j;
        in.us_end = p - 1;
        in.us_valid = true;
    }
    return j > 0 && _is_word((unsigned char)in.t[j - 1]);
}

// Emits the pending plain text as one span in the current style, then resets the accumulator.
// After a failed growth the partial text is dropped rather than emitted.
void _flush(Inline &in)
{
    if (in.acc.len && !in.acc.failed)
        _add_span(in.list, in.acc.data, in.acc.len, in.style, NULL);
    in.acc.len = 0;
    in.acc.failed = false;
    if (in.acc.data)
        in.acc.data[0] = '\0';
}

void _parse_inline(K_MARKDOWN_SPAN_LIST *list, const char *text, size_t length, uint32_t style, int depth,
                   unsigned flags);

/* Link syntax at p ('['): the label and the target; the position after ')'. */
struct LinkSyntax {
    size_t label;
    size_t label_len;
    size_t target;
    size_t target_len;
    size_t end;
};

// Uses the first ']' after p, so a label may itself contain '['. The ']' must be followed at once
// by '(', then by a non-empty target of non-space bytes ending at ')'. Example: "[a](b c)" fails
// at the space and "[a]()" fails as empty.
bool _link_syntax(Inline &in, size_t p, LinkSyntax *out)
{
    if (p >= in.n || in.t[p] != '[')
        return false;
    const size_t close = _find_char(in, in.close_bracket, p + 1, ']');
    if (close >= in.n || close + 1 >= in.n || in.t[close + 1] != '(')
        return false;
    /* Several '[' may share one ']': the target after it is scanned once. */
    if (in.target_bracket != close) {
        size_t e = close + 2;
        while (e < in.n && in.t[e] != ')' && !_is_space((unsigned char)in.t[e])) {
            K_MARKDOWN_STEP();
            e++;
        }
        in.target_bracket = close;
        in.target_end = e;
        in.target_closed = e < in.n && in.t[e] == ')';
    }
    const size_t e = in.target_end;
    if (!in.target_closed || e == close + 2)
        return false;
    out->label = p + 1;
    out->label_len = close - (p + 1);
    out->target = close + 2;
    out->target_len = e - (close + 2);
    out->end = e + 1;
    return true;
}

/* Length of a bare web address at p after trimming, or 0. */
size_t _bare_autolink(const Inline &in, size_t p)
{
    const char c = in.t[p];
    if (c != 'h' && c != 'H')
        return 0;
    if (p > 0) {
        const unsigned char b = (unsigned char)in.t[p - 1];
        if (_is_digit(b) || _is_alpha(b) || b == '/' || b >= 0x80)
            return 0;
    }
    const size_t prefix = _web_prefix(in.t + p, in.n - p);
    if (!prefix)
        return 0;
    size_t e = p;
    long open = 0, closed = 0;
    while (e < in.n) {
        K_MARKDOWN_STEP();
        const unsigned char b = (unsigned char)in.t[e];
        if (_is_space(b) || b == '\n' || b == '<' || b == '>' || b == '"' || b == '`')
            break;
        open += b == '(';
        closed += b == ')';
        e++;
    }
    while (e > p) {
        K_MARKDOWN_STEP();
        const char last = in.t[e - 1];
        if (strchr("\"'!*,.:;?_~", last)) {
            e--;
        } else if (last == ')' && closed > open) {
            closed--;
            e--;
        } else {
            break;
        }
    }
    return e - p > prefix ? e - p : 0;
}

/* An address in angle brackets at p ('<'): its start and length; the position after '>'. */
bool _angle_autolink(Inline &in, size_t p, size_t *len, size_t *end)
{
    if (in.t[p] != '<')
        return false;
    const size_t s = p + 1;
    const size_t prefix = _web_prefix(in.t + s, in.n - s);
    if (!prefix)
        return false;
    const size_t e = _find(in, in.angle_end, s, [&](size_t i, size_t *) {
        const unsigned char b = (unsigned char)in.t[i];
        return b == '>' || b == '\n' || _is_space(b);
    });
    if (e >= in.n || in.t[e] != '>' || e - s <= prefix)
        return false;
    *len = e - s;
    *end = e + 1;
    return true;
}

/* Tries the recognisers at p; the position after the markup, or 0 when none matched. */
size_t _recognise(Inline &in, size_t p)
{
    // Code spans are tried first so markers inside backticks stay literal, then images, links and
    // autolinks. Empty forms such as "``" or "****" do not match, because the closer must lie past
    // the opener.
    const char c = in.t[p];
    if (c == '`') {
        const size_t q = _find_char(in, in.backtick, p + 1, '`');
        if (q < in.n && q > p + 1) {
            _flush(in);
            _add_span(in.list, in.t + p + 1, q - p - 1, in.style | K_MARKDOWN_SPAN_CODE, NULL);
            return q + 1;
        }
    }
    LinkSyntax ls;
    if (c == '!' && (in.flags & K_MARKDOWN_FEATURE_IMAGES) && _link_syntax(in, p + 1, &ls)) {
        _flush(in);
        // An image whose target is refused still shows its label, with a NULL url.
        char *url = _target_accepted(in.t + ls.target, ls.target_len, in.flags)
                        ? _copy_n(in.t + ls.target, ls.target_len)
                        : NULL;
        _add_span(in.list, in.t + ls.label, ls.label_len, in.style | K_MARKDOWN_SPAN_IMAGE, url);
        return ls.end;
    }
    if (c == '[' && _link_syntax(in, p, &ls)) {
        _flush(in);
        // A refused link target keeps the whole link syntax as plain text in the current style, so
        // no text is lost.
        if (_target_accepted(in.t + ls.target, ls.target_len, in.flags))
            _add_span(in.list, in.t + ls.label, ls.label_len, in.style | K_MARKDOWN_SPAN_LINK,
                      _copy_n(in.t + ls.target, ls.target_len));
        else
            _add_span(in.list, in.t + p, ls.end - p, in.style, NULL);
        return ls.end;
    }
    if (in.flags & K_MARKDOWN_FEATURE_AUTOLINKS) {
        size_t len = 0, end = 0;
        if (_angle_autolink(in, p, &len, &end)) {
            _flush(in);
            _add_span(in.list, in.t + p + 1, len, in.style | K_MARKDOWN_SPAN_LINK, _copy_n(in.t + p + 1, len));
            return end;
        }
        if ((len = _bare_autolink(in, p)) > 0) {
            _flush(in);
            _add_span(in.list, in.t + p, len, in.style | K_MARKDOWN_SPAN_LINK, _copy_n(in.t + p, len));
            return p + len;
        }
    }
    // Past the depth limit only code spans, links and autolinks are still recognised; strike and
    // emphasis markers stay literal.
    if (in.depth >= K_MARKDOWN_MAX_INLINE_DEPTH)
        return 0;
    if (c == '~' && (in.flags & K_MARKDOWN_FEATURE_STRIKETHROUGH) && p + 1 < in.n && in.t[p + 1] == '~') {
        const size_t q = _find_pair(in, in.tilde_pair, p + 2, '~');
        if (q < in.n && q > p + 2) {
            _flush(in);
            _parse_inline(in.list, in.t + p + 2, q - p - 2, in.style | K_MARKDOWN_SPAN_STRIKE, in.depth + 1,
                          in.flags);
            return q + 2;
        }
    }
    if (c != '*' && c != '_')
        return 0;
    const bool under = c == '_';
    // An '_' right after a word character cannot open emphasis, so snake_case stays literal.
    if (under && _word_before_underscores(in, p))
        return 0;
    // A doubled marker is tried as strong first; without a closing pair the same opener is retried
    // as single emphasis.
    if (p + 1 < in.n && in.t[p + 1] == c) {
        const size_t q = under ? _find_under(in, in.under_pair, p + 2, true) : _find_pair(in, in.star_pair, p + 2, c);
        if (q < in.n && q > p + 2) {
            _flush(in);
            _parse_inline(in.list, in.t + p + 2, q - p - 2, in.style | K_MARKDOWN_SPAN_STRONG, in.depth + 1,
                          in.flags);
            return q + 2;
        }
    }
    const size_t q = under ? _find_under(in, in.under, p + 1, false) : _find_char(in, in.star, p + 1, c);
    if (q < in.n && q > p + 1) {
        _flush(in);
        _parse_inline(in.list, in.t + p + 1, q - p - 1, in.style | K_MARKDOWN_SPAN_EMPHASIS, in.depth + 1,
                      in.flags);
        return q + 1;
    }
    return 0;
}

// Nested markup recurses with a fresh Inline and fresh caches over the inner slice, one level
// deeper.
void _parse_inline(K_MARKDOWN_SPAN_LIST *list, const char *text, size_t length, uint32_t style, int depth,
                   unsigned flags)
{
    Inline in;
    in.t = text;
    in.n = length;
    in.style = style;
    in.depth = depth;
    in.flags = flags;
    in.list = list;
    size_t p = 0;
    while (p < length) {
        K_MARKDOWN_STEP();
        const unsigned char c = (unsigned char)text[p];
        // With escapes on, a backslash before ASCII punctuation yields the punctuation alone and
        // skips every recogniser: "\*" gives a literal '*'.
        if ((flags & K_MARKDOWN_FEATURE_ESCAPES) && c == '\\' && p + 1 < length &&
            _is_punct((unsigned char)text[p + 1])) {
            in.acc.add_char(text[p + 1]);
            p += 2;
            continue;
        }
        /* Only these bytes can begin markup; every other byte goes straight to the accumulator. */
        if (strchr("`![<hH~*_", c) && c) {
            // The test on c keeps a NUL byte out, because strchr would match it against the set's
            // terminator.
            const size_t next = _recognise(in, p);
            if (next > p) {
                p = next;
                continue;
            }
        }
        in.acc.add_char((char)c);
        p++;
    }
    _flush(in);
}

/* ---- lines ---- */

struct Line {
    // start and len leave out the '\n'; with nesting they also leave out the leading white space.
    size_t start;
    size_t len;
    /* leading white space dropped (nesting only): in columns and in bytes */
    int indent;
    size_t indent_bytes;
};

struct Parser {
    const char *t;
    Line *lines;
    size_t count;
    unsigned flags;
    K_MARKDOWN_DOC *doc;
    // Indents of the lists still open when nesting is on; a new block's depth is the number of
    // entries.
    int stack[K_MARKDOWN_MAX_DEPTH];
    int stack_n;

    bool nesting() const { return (flags & K_MARKDOWN_FEATURE_NESTING) != 0; }
    const char *at(size_t i) const { return t + lines[i].start; }
};

bool _blank(const Parser &ps, size_t i)
{
    const char *s = ps.at(i);
    for (size_t k = 0; k < ps.lines[i].len; k++) {
        K_MARKDOWN_STEP();
        if (!_is_space((unsigned char)s[k]))
            return false;
    }
    return true;
}

size_t _skip_space(const char *s, size_t n, size_t k)
{
    while (k < n && _is_space((unsigned char)s[k]))
        k++;
    return k;
}

// One to six '#' followed by a space: "## a" gives 2, while "#######" and "#x" give 0.
int _heading_level(const char *s, size_t n)
{
    size_t k = 0;
    while (k < n && s[k] == '#')
        k++;
    return k >= 1 && k <= 6 && k < n && s[k] == ' ' ? (int)k : 0;
}

// Three or more of one marker with only white space between them: "- - -" passes, "--*" does not.
bool _rule_line(const char *s, size_t n)
{
    size_t k = _skip_space(s, n, 0);
    if (k >= n || (s[k] != '-' && s[k] != '*' && s[k] != '_'))
        return false;
    const char c = s[k];
    int marks = 0;
    for (; k < n; k++) {
        if (s[k] == c)
            marks++;
        else if (!_is_space((unsigned char)s[k]))
            return false;
    }
    return marks >= 3;
}

/* The fence's length when the line opens (or closes) a code block with c, else 0. */
size_t _fence_run(const char *s, size_t n)
{
    // Three or more backticks or tildes at the line start; anything after the run is ignored.
    if (n == 0 || (s[0] != '`' && s[0] != '~'))
        return 0;
    size_t k = 0;
    while (k < n && s[k] == s[0])
        k++;
    return k >= 3 ? k : 0;
}

/* The marker length (marker plus the white space after it) of a bullet item line, else 0. */
size_t _bullet_marker(const char *s, size_t n)
{
    // "-" or "*" followed by white space. Returns where the content starts: "- a" gives 2.
    if (n < 2 || (s[0] != '-' && s[0] != '*') || !_is_space((unsigned char)s[1]))
        return 0;
    return _skip_space(s, n, 1);
}

// Digits, a '.' and white space: "12. x" gives 4, while "12.x" and ". x" give 0.
size_t _ordered_marker(const char *s, size_t n)
{
    size_t k = 0;
    while (k < n && _is_digit((unsigned char)s[k]))
        k++;
    if (k == 0 || k + 1 >= n || s[k] != '.' || !_is_space((unsigned char)s[k + 1]))
        return 0;
    return _skip_space(s, n, k + 1);
}

/* Table cells of a row: up to 32 (start, length) pairs, untrimmed; the count. */
struct Cell {
    size_t start;
    size_t len;
};

// Drops one leading and one trailing pipe and splits at every other pipe, keeping at most
// K_MARKDOWN_MAX_COLUMNS cells. Example "| a | b |" gives " a " and " b ".
size_t _table_cells(const char *s, size_t n, Cell *cells)
{
    size_t a = _skip_space(s, n, 0);
    if (a < n && s[a] == '|')
        a++;
    size_t b = n;
    while (b > a && _is_space((unsigned char)s[b - 1]))
        b--;
    if (b > a && s[b - 1] == '|')
        b--;
    size_t count = 0, cs = a;
    for (size_t k = a; k <= b && count < K_MARKDOWN_MAX_COLUMNS; k++) {
        if (k == b || s[k] == '|') {
            cells[count].start = cs;
            cells[count].len = k - cs;
            count++;
            cs = k + 1;
        }
    }
    return count;
}

void _trim(const char *s, size_t *start, size_t *len)
{
    while (*len && _is_space((unsigned char)s[*start])) {
        (*start)++;
        (*len)--;
    }
    while (*len && _is_space((unsigned char)s[*start + *len - 1]))
        (*len)--;
}

/* The delimiter row's cell count and alignments, or 0 when the line is none. */
size_t _delimiter_row(const char *s, size_t n, unsigned char *align)
{
    // Each trimmed cell must be dashes, with optional colons at either end: ":--" is left, "--:"
    // right, ":-:" centre, "---" left. A cell of colons only makes the row invalid.
    Cell cells[K_MARKDOWN_MAX_COLUMNS];
    const size_t count = _table_cells(s, n, cells);
    for (size_t c = 0; c < count; c++) {
        size_t a = cells[c].start, len = cells[c].len;
        _trim(s, &a, &len);
        const bool left = len && s[a] == ':';
        if (left) {
            a++;
            len--;
        }
        const bool right = len && s[a + len - 1] == ':';
        if (right)
            len--;
        if (len == 0)
            return 0;
        for (size_t k = 0; k < len; k++)
            if (s[a + k] != '-')
                return 0;
        if (align)
            align[c] = left && right ? K_MARKDOWN_ALIGN_CENTER : right ? K_MARKDOWN_ALIGN_RIGHT : K_MARKDOWN_ALIGN_LEFT;
    }
    return count;
}

bool _has_pipe(const Parser &ps, size_t i)
{
    return memchr(ps.at(i), '|', ps.lines[i].len) != NULL;
}

bool _table_start(const Parser &ps, size_t i)
{
    // A line holding a '|' followed by a valid delimiter row starts a table.
    return (ps.flags & K_MARKDOWN_FEATURE_TABLES) && i + 1 < ps.count && _has_pipe(ps, i) &&
           _delimiter_row(ps.at(i + 1), ps.lines[i + 1].len, NULL) > 0;
}

/* Recogniser tests 1 to 7 (tests 1 to 3 with their feature bits). */
bool _starts_block(const Parser &ps, size_t i)
{
    // Ends paragraphs, list continuations and table bodies. These are the tests of _block apart
    // from its paragraph fallback.
    const char *s = ps.at(i);
    const size_t n = ps.lines[i].len;
    return ((ps.flags & K_MARKDOWN_FEATURE_HEADINGS) && _heading_level(s, n)) || _table_start(ps, i) ||
           ((ps.flags & K_MARKDOWN_FEATURE_RULES) && _rule_line(s, n)) || _fence_run(s, n) ||
           (n && s[0] == '>') || _bullet_marker(s, n) || _ordered_marker(s, n);
}

/* A new block, or NULL past the block limit (its lines are consumed all the same). */
K_MARKDOWN_BLOCK *_new_block(Parser &ps, int kind)
{
    K_MARKDOWN_DOC *doc = ps.doc;
    // Past the block limit this returns NULL; callers still consume their lines, so the parse
    // always moves forward.
    if (doc->count >= K_MARKDOWN_MAX_BLOCKS || !_grow_one(&doc->blocks, doc->count))
        return NULL;
    K_MARKDOWN_BLOCK *b = &doc->blocks[doc->count++];
    b->kind = kind;
    return b;
}

/* A new item (list item or table cell) of the block, or NULL past the item limit. */
K_MARKDOWN_SPAN_LIST *_new_item(K_MARKDOWN_BLOCK *b)
{
    if (!b || b->item_count >= K_MARKDOWN_MAX_ITEMS || !_grow_one(&b->items, b->item_count))
        return NULL;
    return &b->items[b->item_count++];
}

size_t _heading(Parser &ps, size_t i)
{
    const char *s = ps.at(i);
    const size_t n = ps.lines[i].len;
    const int level = _heading_level(s, n);
    K_MARKDOWN_BLOCK *b = _new_block(ps, K_MARKDOWN_BLOCK_HEADING);
    if (b) {
        b->level = level;
        const size_t k = _skip_space(s, n, (size_t)level);
        _parse_inline(&b->spans, s + k, n - k, 0, 0, ps.flags);
    }
    return i + 1;
}

// Each row yields exactly b->columns cells: missing cells are added empty and extra ones ignored.
// Once the item limit is hit, full stops this row and every later one.
void _table_row(Parser &ps, K_MARKDOWN_BLOCK *b, size_t i, bool *full)
{
    Cell cells[K_MARKDOWN_MAX_COLUMNS];
    const char *s = ps.at(i);
    const size_t count = _table_cells(s, ps.lines[i].len, cells);
    for (size_t c = 0; c < b->columns && !*full; c++) {
        K_MARKDOWN_SPAN_LIST *cell = _new_item(b);
        if (!cell) {
            *full = true;
            break;
        }
        if (c < count) {
            size_t a = cells[c].start, len = cells[c].len;
            _trim(s, &a, &len);
            _parse_inline(cell, s + a, len, 0, 0, ps.flags);
        }
    }
}

size_t _table(Parser &ps, size_t i)
{
    unsigned char align[K_MARKDOWN_MAX_COLUMNS];
    const size_t columns = _delimiter_row(ps.at(i + 1), ps.lines[i + 1].len, align);
    K_MARKDOWN_BLOCK *b = _new_block(ps, K_MARKDOWN_BLOCK_TABLE);
    bool full = false;
    if (b) {
        // If this allocation fails, columns stays zero in the cleared block, so no cells are ever
        // added.
        b->align = (unsigned char *)malloc(columns);
        if (b->align) {
            memcpy(b->align, align, columns);
            b->columns = columns;
        }
        // The header row comes first; the body starts at i + 2, past the delimiter row.
        _table_row(ps, b, i, &full);
    }
    size_t j = i + 2;
    while (j < ps.count && !_blank(ps, j) && _has_pipe(ps, j) && !_starts_block(ps, j)) {
        if (b)
            _table_row(ps, b, j, &full);
        j++;
    }
    return j;
}

size_t _rule(Parser &ps, size_t i)
{
    _new_block(ps, K_MARKDOWN_BLOCK_RULE);
    return i + 1;
}

// The closing fence must use the same character with a run at least as long. An unclosed fence
// takes every line to the end of the document.
size_t _code(Parser &ps, size_t i)
{
    const char fence = ps.at(i)[0];
    const size_t run = _fence_run(ps.at(i), ps.lines[i].len);
    const size_t open_ws = ps.lines[i].indent_bytes;
    Buf code;
    size_t j = i + 1;
    bool first = true;
    for (; j < ps.count; j++) {
        const char *s = ps.at(j);
        const size_t n = ps.lines[j].len;
        if (n && s[0] == fence && _fence_run(s, n) >= run) {
            j++;
            break;
        }
        size_t back = 0;
        // With nesting, a line indented deeper than the fence gets its surplus back by stepping
        // the pointer into the stripped bytes. Example: a fence at 2 bytes and a line at 6 give
        // back 4.
        if (ps.nesting() && ps.lines[j].indent_bytes > open_ws)
            back = ps.lines[j].indent_bytes - open_ws;
        if (!first)
            code.add_char('\n');
        first = false;
        code.add(s - back, n + back);
    }
    K_MARKDOWN_BLOCK *b = _new_block(ps, K_MARKDOWN_BLOCK_CODE);
    if (b) {
        // An empty or failed body becomes a freshly allocated empty string.
        b->code = code.failed || !code.data ? _copy_n("", 0) : code.data;
        // The buffer's text now belongs to the block, so Buf's destructor must not free it.
        if (b->code == code.data)
            code.data = nullptr;
    }
    return j;
}

size_t _quote(Parser &ps, size_t i)
{
    Buf text;
    size_t j = i;
    // Consecutive '>' lines are joined with newlines, and one white-space byte after each '>' is
    // dropped; a nested '>' stays text.
    for (; j < ps.count && ps.lines[j].len && ps.at(j)[0] == '>'; j++) {
        const char *s = ps.at(j);
        size_t k = 1;
        if (k < ps.lines[j].len && _is_space((unsigned char)s[k]))
            k++;
        if (j > i)
            text.add_char('\n');
        text.add(s + k, ps.lines[j].len - k);
    }
    K_MARKDOWN_BLOCK *b = _new_block(ps, K_MARKDOWN_BLOCK_QUOTE);
    if (b && !text.failed)
        _parse_inline(&b->spans, text.data ? text.data : "", text.len, 0, 0, ps.flags);
    return j;
}

size_t _list(Parser &ps, size_t i, bool ordered)
{
    // Every item must use the first line's marker kind, and with nesting also its indent.
    auto marker = [&](size_t j) {
        return ordered ? _ordered_marker(ps.at(j), ps.lines[j].len) : _bullet_marker(ps.at(j), ps.lines[j].len);
    };
    const int indent = ps.lines[i].indent;
    K_MARKDOWN_BLOCK *b = _new_block(ps, ordered ? K_MARKDOWN_BLOCK_ORDERED_LIST : K_MARKDOWN_BLOCK_BULLET_LIST);
    if (b && ordered && ps.nesting()) {
        /* A start too large for an int is held at the largest; the number is never negative. */
        const long long v = strtoll(ps.at(i), NULL, 10);
        // strtoll reads the leading digits of the marker, so "7. x" starts the numbering at 7.
        b->start = v > INT_MAX ? INT_MAX : v < 0 ? 0 : (int)v;
    }
    size_t j = i;
    while (j < ps.count) {
        const size_t m = marker(j);
        if (!m || (ps.nesting() && ps.lines[j].indent != indent))
            break;
        Buf text;
        text.add(ps.at(j) + m, ps.lines[j].len - m);
        j++;
        while (j < ps.count && !_blank(ps, j) && !_starts_block(ps, j)) {
            // With nesting, a continuation line must sit deeper than the item; without it, any
            // line starting with white space continues. Its leading white space becomes a single
            // space.
            if (ps.nesting() ? ps.lines[j].indent <= indent : !_is_space((unsigned char)ps.at(j)[0]))
                break;
            const char *s = ps.at(j);
            const size_t n = ps.lines[j].len, k = _skip_space(s, n, 0);
            if (k < n) {
                text.add_char(' ');
                text.add(s + k, n - k);
            }
            j++;
        }
        K_MARKDOWN_SPAN_LIST *item = _new_item(b);
        if (item && !text.failed)
            _parse_inline(item, text.data ? text.data : "", text.len, 0, 0, ps.flags);
    }
    // The pushed indent makes later deeper blocks one level deeper; the main loop pops it again
    // when a line is not deeper.
    if (ps.nesting() && ps.stack_n < K_MARKDOWN_MAX_DEPTH)
        ps.stack[ps.stack_n++] = indent;
    return j;
}

// Takes at least the first line and joins the following lines with '\n' until a blank line or a
// block start.
size_t _paragraph(Parser &ps, size_t i)
{
    Buf text;
    size_t j = i;
    do {
        if (j > i)
            text.add_char('\n');
        text.add(ps.at(j), ps.lines[j].len);
        j++;
    } while (j < ps.count && !_blank(ps, j) && !_starts_block(ps, j));
    K_MARKDOWN_BLOCK *b = _new_block(ps, K_MARKDOWN_BLOCK_PARAGRAPH);
    if (b && !text.failed)
        _parse_inline(&b->spans, text.data ? text.data : "", text.len, 0, 0, ps.flags);
    return j;
}

/* One visit: one block built from line i; the line after its last. */
size_t _block(Parser &ps, size_t i)
{
    const char *s = ps.at(i);
    const size_t n = ps.lines[i].len;
    if ((ps.flags & K_MARKDOWN_FEATURE_HEADINGS) && _heading_level(s, n))
        return _heading(ps, i);
    if (_table_start(ps, i))
        return _table(ps, i);
    if ((ps.flags & K_MARKDOWN_FEATURE_RULES) && _rule_line(s, n))
        return _rule(ps, i);
    if (_fence_run(s, n))
        return _code(ps, i);
    // Blank lines never reach this function, so s[0] is a real byte here.
    if (s[0] == '>')
        return _quote(ps, i);
    if (_bullet_marker(s, n))
        return _list(ps, i, false);
    if (_ordered_marker(s, n))
        return _list(ps, i, true);
    return _paragraph(ps, i);
}

} // namespace

// doc is cleared first, so every early return leaves an empty document that k_markdown_free
// accepts. CR and CRLF both become '\n'.
void k_markdown_parse(const char *text, size_t length, unsigned flags, K_MARKDOWN_DOC *doc)
{
    if (!doc)
        return;
    memset(doc, 0, sizeof(*doc));
    // SIZE_MAX is refused because length + 1 would wrap to zero.
    if (!text || length == SIZE_MAX)
        return;
    char *t = (char *)malloc(length + 1);
    if (!t)
        return;
    size_t n = 0;
    for (size_t i = 0; i < length; i++) {
        if (text[i] == '\r') {
            t[n++] = '\n';
            if (i + 1 < length && text[i + 1] == '\n')
                i++;
        } else {
            t[n++] = text[i];
        }
    }
    t[n] = '\0';
    // Newlines plus one: a trailing newline yields a final empty line.
    size_t count = 1;
    for (size_t i = 0; i < n; i++)
        count += t[i] == '\n';
    Line *lines = (Line *)calloc(count, sizeof(Line));
    if (!lines) {
        free(t);
        return;
    }
    const bool nesting = (flags & K_MARKDOWN_FEATURE_NESTING) != 0;
    size_t li = 0, start = 0;
    for (size_t i = 0; i <= n; i++) {
        if (i < n && t[i] != '\n')
            continue;
        Line &l = lines[li++];
        l.start = start;
        l.len = i - start;
        if (nesting) {
            int col = 0;
            size_t k = 0;
            while (k < l.len && _is_space((unsigned char)t[start + k])) {
                // A tab advances to the next multiple of four: "\t" gives 4, " \t" gives 4 and "
                // " gives 2.
                col += t[start + k] == '\t' ? 4 - col % 4 : 1;
                /* Indentation beyond any sensible depth only has to compare correctly. */
                if (col > INT_MAX / 2)
                    col = INT_MAX / 2;
                k++;
            }
            l.indent = col;
            l.indent_bytes = k;
            l.start += k;
            l.len -= k;
        }
        start = i + 1;
    }
    Parser ps;
    ps.t = t;
    ps.lines = lines;
    ps.count = count;
    ps.flags = flags;
    ps.doc = doc;
    ps.stack_n = 0;
    size_t i = 0;
    while (i < count) {
        if (_blank(ps, i)) {
            i++;
            continue;
        }
        int depth = 0;
        if (nesting) {
            // A line at or left of an open list's indent is outside that list, and the list is
            // popped; a sibling item at the same indent is therefore not nested.
            while (ps.stack_n > 0 && lines[i].indent <= ps.stack[ps.stack_n - 1])
                ps.stack_n--;
            depth = ps.stack_n;
        }
        const size_t before = doc->count;
        i = _block(ps, i);
        // The depth goes to the block just made; when the limit kept _block from making one,
        // nothing is set.
        if (doc->count > before)
            doc->blocks[doc->count - 1].depth = depth;
    }
    free(lines);
    free(t);
}

void k_markdown_parse_basic(const char *text, size_t length, K_MARKDOWN_DOC *doc)
{
    k_markdown_parse(text, length, 0, doc);
}

// Leaves the document empty with blocks NULL, so a second call returns at once.
void k_markdown_free(K_MARKDOWN_DOC *doc)
{
    if (!doc || !doc->blocks)
        return;
    for (size_t i = 0; i < doc->count; i++) {
        K_MARKDOWN_BLOCK *b = &doc->blocks[i];
        _span_list_free(&b->spans);
        for (size_t k = 0; k < b->item_count; k++)
            _span_list_free(&b->items[k]);
        free(b->items);
        free(b->code);
        free(b->align);
    }
    free(doc->blocks);
    doc->blocks = NULL;
    doc->count = 0;
}

// Number of newlines before block index: 0 for the first, 1 for a nested block or a top-level list
// after a nested block, else 2.
int k_markdown_block_spacing(const K_MARKDOWN_DOC *doc, size_t index)
{
    if (!doc || index == 0 || index >= doc->count)
        return 0;
    const K_MARKDOWN_BLOCK *b = &doc->blocks[index];
    const bool list = b->kind == K_MARKDOWN_BLOCK_BULLET_LIST || b->kind == K_MARKDOWN_BLOCK_ORDERED_LIST;
    if (b->depth > 0 || (doc->blocks[index - 1].depth > 0 && list))
        return 1;
    return 2;
}

// Two spaces per depth, then "- " or "N. " counted from start (1 when unset). Example: depth 1,
// start 3, index 2 gives "  5. ". The result is the length written.
size_t k_markdown_list_prefix(const K_MARKDOWN_BLOCK *block, size_t index, char *buf, size_t size)
{
    if (!buf || size == 0)
        return 0;
    buf[0] = '\0';
    if (!block || (block->kind != K_MARKDOWN_BLOCK_BULLET_LIST && block->kind != K_MARKDOWN_BLOCK_ORDERED_LIST))
        return 0;
    size_t len = 0;
    for (int d = 0; d < block->depth && len + 2 < size; d++) {
        buf[len++] = ' ';
        buf[len++] = ' ';
    }
    buf[len] = '\0';
    int n;
    if (block->kind == K_MARKDOWN_BLOCK_BULLET_LIST) {
        n = snprintf(buf + len, size - len, "- ");
    } else {
        const long long start = block->start > 0 ? block->start : 1;
        n = snprintf(buf + len, size - len, "%lld. ", (long long)index + start);
    }
    if (n < 0) {
        buf[len] = '\0';
        return len;
    }
    len += (size_t)n;
    // snprintf reports the untruncated length, so the total is clipped to what fits.
    return len < size ? len : size - 1;
}

namespace {

void _export_spans(Buf &out, const K_MARKDOWN_SPAN_LIST *list)
{
    for (size_t i = 0; i < list->count; i++)
        out.add(list->spans[i].text, strlen(list->spans[i].text));
}

} // namespace

char *k_markdown_doc_to_text(const K_MARKDOWN_DOC *doc, size_t *out_length)
{
    if (out_length)
        *out_length = 0;
    Buf out;
    out.add("", 0);
    if (doc) {
        for (size_t i = 0; i < doc->count; i++) {
            const K_MARKDOWN_BLOCK *b = &doc->blocks[i];
            // Writes the 0, 1 or 2 newlines chosen by the spacing rule.
            out.add("\n\n", (size_t)k_markdown_block_spacing(doc, i));
            switch (b->kind) {
            case K_MARKDOWN_BLOCK_CODE:
                if (b->code)
                    out.add(b->code, strlen(b->code));
                break;
            case K_MARKDOWN_BLOCK_BULLET_LIST:
            case K_MARKDOWN_BLOCK_ORDERED_LIST:
                for (size_t k = 0; k < b->item_count; k++) {
                    char prefix[64];
                    if (k)
                        out.add_char('\n');
                    out.add(prefix, k_markdown_list_prefix(b, k, prefix, sizeof(prefix)));
                    _export_spans(out, &b->items[k]);
                }
                break;
            case K_MARKDOWN_BLOCK_TABLE:
                if (!b->columns)
                    break;
                for (size_t k = 0; k < b->item_count; k++) {
                    // Cells are stored row by row. Example with 2 columns: items a,b,c,d become
                    // "a\tb\nc\td".
                    if (k)
                        out.add_char(k % b->columns ? '\t' : '\n');
                    _export_spans(out, &b->items[k]);
                }
                break;
            case K_MARKDOWN_BLOCK_RULE:
                out.add("---", 3);
                break;
            default:
                _export_spans(out, &b->spans);
                break;
            }
        }
    }
    if (out.failed)
        return NULL;
    // An empty document still gives an empty string, so NULL means only a memory failure.
    if (!out.data) {
        out.data = (char *)calloc(1, 1);
        if (!out.data)
            return NULL;
    }
    if (out_length)
        *out_length = out.len;
    char *result = out.data;
    out.data = nullptr;
    return result;
}

char *k_markdown_to_text(const char *text, size_t length, unsigned flags, size_t *out_length)
{
    K_MARKDOWN_DOC doc;
    k_markdown_parse(text, length, flags, &doc);
    char *plain = k_markdown_doc_to_text(&doc, out_length);
    k_markdown_free(&doc);
    return plain;
}

// Anything other than one plain paragraph counts as Markdown: several blocks, another kind, or a
// styled span. With escapes on, a backslash before punctuation counts too. Example: "hello
// *there*" gives 1 and "hello" gives 0.
int k_markdown_detect(const char *text, size_t length, unsigned flags)
{
    K_MARKDOWN_DOC doc;
    k_markdown_parse(text, length, flags, &doc);
    // An empty document has no blocks and gives 0.
    int used = doc.count > 1 || (doc.count == 1 && doc.blocks[0].kind != K_MARKDOWN_BLOCK_PARAGRAPH);
    if (doc.count == 1 && !used)
        for (size_t i = 0; i < doc.blocks[0].spans.count; i++)
            if (doc.blocks[0].spans.spans[i].style)
                used = 1;
    k_markdown_free(&doc);
    if (!used && text && (flags & K_MARKDOWN_FEATURE_ESCAPES))
        for (size_t i = 0; i + 1 < length; i++)
            if (text[i] == '\\' && _is_punct((unsigned char)text[i + 1]))
                return 1;
    return used;
}

int k_markdown_detect_basic(const char *text, size_t length)
{
    return k_markdown_detect(text, length, 0);
}
