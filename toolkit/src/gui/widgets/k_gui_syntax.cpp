/* The syntax view's line tokenizer: one short scan per line and language, no state carried between lines, so a
 * view only ever scans the rows it shows. Tokens go to a sink, which draws them or, in tests, records them. */
#include <string.h>

#include "k_gui_syntax.h"

namespace {

/* Joins adjacent runs of one class before they reach the sink: fewer, longer pieces to draw. */
struct Emitter {
    // The sink receives each merged run. A nonzero return from it sets stopped.
    K_GUI_TOKEN_SINK sink;
    void *user;
    const char *line;
    // Pending run [start, end) of class cls. It is empty when end <= start.
    size_t start;
    size_t end;
    int cls;
    // Once set, nothing more reaches the sink for this line.
    int stopped;

    // Empty ranges are ignored. A range of the same class that starts where the pending run ends
    // extends it. For example, put(PLAIN,0,3) then put(PLAIN,3,5) pend 0..5, and put(MARK,5,6)
    // flushes that run.
    void put(int token_class, size_t from, size_t to)
    {
        if (stopped || to <= from)
            return;
        if (end > start && token_class == cls && from == end) {
            end = to;
            return;
        }
        flush();
        start = from;
        end = to;
        cls = token_class;
    }
    // Delivers the pending run and empties it by moving start up to end.
    void flush()
    {
        if (!stopped && end > start && sink(user, cls, line + start, end - start))
            stopped = 1;
        start = end;
    }
};

// ASCII only. UTF-8 lead and continuation bytes are neither digits nor letters.
inline bool _is_digit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

inline bool _is_alpha(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

/* From just after an opening quote: the end of a quoted run (past the closing quote, or n when unclosed). A
 * backslash with a byte after it skips that byte when `escapes` is set. */
size_t _quoted_end(const char *s, size_t n, size_t from, char quote, bool escapes)
{
    // For the text "a\"b" with quotes, scanning from 1 steps a, skips the escaped quote, reads b
    // and returns 6, just past the closing quote.
    size_t j = from;
    while (j < n) {
        if (escapes && s[j] == '\\' && j + 1 < n) {
            j += 2;
            continue;
        }
        if (s[j] == quote)
            return j + 1;
        j++;
    }
    return n;
}

/* The end of a comment that closes with `close` (past it), or n. */
size_t _comment_end(const char *s, size_t n, size_t from, const char *close)
{
    // An unclosed comment runs to the line end. No state is carried, so the next line is scanned
    // as if no comment were open.
    const size_t cl = strlen(close);
    for (size_t j = from; j + cl <= n; j++)
        if (memcmp(s + j, close, cl) == 0)
            return j + cl;
    return n;
}

void _scan_http(Emitter &e, const char *s, size_t n, int line_index, int in_head)
{
    if (line_index == 0) {
        e.put(K_GUI_TOKEN_STRING, 0, n);
        return;
    }
    if (n > 0 && in_head) {
        const char *colon = (const char *)memchr(s, ':', n);
        if (colon && colon > s) {
            e.put(K_GUI_TOKEN_NAME, 0, (size_t)(colon - s));
            e.put(K_GUI_TOKEN_PLAIN, (size_t)(colon - s), n);
            return;
        }
    }
    e.put(K_GUI_TOKEN_PLAIN, 0, n);
}

bool _json_punct(unsigned char c)
{
    return c == '{' || c == '}' || c == '[' || c == ']' || c == ':' || c == ',';
}

// Strings are STRING, numbers NAME, structural bytes MARK, and everything else, including true,
// false and null, PLAIN.
void _scan_json(Emitter &e, const char *s, size_t n)
{
    size_t i = 0;
    while (i < n && !e.stopped) {
        const unsigned char c = (unsigned char)s[i];
        size_t j;
        if (c == '"') {
            j = _quoted_end(s, n, i + 1, '"', true);
            e.put(K_GUI_TOKEN_STRING, i, j);
        } else if (_is_digit(c) || (c == '-' && i + 1 < n && _is_digit((unsigned char)s[i + 1]))) {
            j = i + 1;
            // The s[j] test stops strchr from matching its own terminator on a NUL byte. The run
            // is greedy, so "-1.5e+3," yields "-1.5e+3" and then ",".
            while (j < n && (_is_digit((unsigned char)s[j]) || (s[j] && strchr(".eE+-", s[j]))))
                j++;
            e.put(K_GUI_TOKEN_NAME, i, j);
        } else if (_json_punct(c)) {
            j = i + 1;
            e.put(K_GUI_TOKEN_MARK, i, j);
        } else {
            j = i + 1;
            while (j < n && s[j] != '"' && !_is_digit((unsigned char)s[j]) && !_json_punct((unsigned char)s[j]))
                j++;
            e.put(K_GUI_TOKEN_PLAIN, i, j);
        }
        i = j;
    }
}

bool _xml_name_byte(unsigned char c)
{
    return _is_alpha(c) || _is_digit(c) || c == ':' || c == '-' || c == '_';
}

// For the text "</a x=\"1\">", "</" is MARK, "a" NAME, " x=" PLAIN, the quoted value STRING and
// ">" MARK. A tag left open at the line end just stops there.
void _scan_xml(Emitter &e, const char *s, size_t n)
{
    size_t i = 0;
    while (i < n && !e.stopped) {
        if (i + 4 <= n && memcmp(s + i, "<!--", 4) == 0) {
            const size_t j = _comment_end(s, n, i + 4, "-->");
            e.put(K_GUI_TOKEN_MARK, i, j);
            i = j;
            continue;
        }
        if (s[i] != '<') {
            size_t j = i + 1;
            while (j < n && s[j] != '<')
                j++;
            e.put(K_GUI_TOKEN_PLAIN, i, j);
            i = j;
            continue;
        }
        size_t j = i + 1;
        while (j < n && (s[j] == '/' || s[j] == '!' || s[j] == '?'))
            j++;
        e.put(K_GUI_TOKEN_MARK, i, j);
        size_t k = j;
        while (k < n && _xml_name_byte((unsigned char)s[k]))
            k++;
        // An empty name, as in "<>" or "< a", emits nothing because put ignores empty ranges.
        e.put(K_GUI_TOKEN_NAME, j, k);
        while (k < n && s[k] != '>') {
            if (s[k] == '"' || s[k] == '\'') {
                const size_t end = _quoted_end(s, n, k + 1, s[k], false);
                e.put(K_GUI_TOKEN_STRING, k, end);
                k = end;
                continue;
            }
            size_t end = k + 1;
            while (end < n && s[end] != '>' && s[end] != '"' && s[end] != '\'')
                end++;
            e.put(K_GUI_TOKEN_PLAIN, k, end);
            k = end;
        }
        if (k < n) {
            e.put(K_GUI_TOKEN_MARK, k, k + 1);
            k++;
        }
        i = k;
    }
}

// Indentation is plain. Each "- " sequence marker gives a MARK and then a plain space, so "- - x"
// yields two marks. A line starting with "#" is entirely MARK.
void _scan_yaml(Emitter &e, const char *s, size_t n)
{
    size_t i = 0;
    while (i < n && (s[i] == ' ' || s[i] == '\t'))
        i++;
    e.put(K_GUI_TOKEN_PLAIN, 0, i);
    while (i < n && s[i] == '-' && (i + 1 == n || s[i + 1] == ' ')) {
        e.put(K_GUI_TOKEN_MARK, i, i + 1);
        i++;
        if (i < n) {
            e.put(K_GUI_TOKEN_PLAIN, i, i + 1);
            i++;
        }
    }
    if (i < n && s[i] == '#') {
        e.put(K_GUI_TOKEN_MARK, i, n);
        return;
    }
    /* The key ends at the first colon followed by a space or the end, outside quotes; a comment ends the search. */
    size_t colon = n;
    char quote = 0;
    for (size_t j = i; j < n; j++) {
        const char c = s[j];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '#') {
            break;
        } else if (c == ':' && (j + 1 == n || s[j + 1] == ' ')) {
            colon = j;
            break;
        }
    }
    if (colon < n) {
        e.put(K_GUI_TOKEN_NAME, i, colon);
        e.put(K_GUI_TOKEN_MARK, colon, colon + 1);
        i = colon + 1;
    }
    // In the value, quoted runs are STRING, and any "#" outside quotes makes the rest of the line
    // MARK.
    while (i < n && !e.stopped) {
        if (s[i] == '"' || s[i] == '\'') {
            const size_t j = _quoted_end(s, n, i + 1, s[i], false);
            e.put(K_GUI_TOKEN_STRING, i, j);
            i = j;
        } else if (s[i] == '#') {
            e.put(K_GUI_TOKEN_MARK, i, n);
            i = n;
        } else {
            size_t j = i + 1;
            while (j < n && s[j] != '"' && s[j] != '\'' && s[j] != '#')
                j++;
            e.put(K_GUI_TOKEN_PLAIN, i, j);
            i = j;
        }
    }
}

// Words coloured as NAME when one matches a whole identifier.
const char *const js_keywords[] = {
    "async",  "await",    "break",  "case",   "catch",  "class",      "const",  "continue", "debugger",
    "default", "delete",  "do",     "else",   "export", "extends",    "false",  "finally",  "for",
    "function", "if",     "import", "in",     "instanceof", "let",    "new",    "null",     "of",
    "return", "static",   "super",  "switch", "this",   "throw",      "true",   "try",      "typeof",
    "undefined", "var",   "void",   "while",  "with",   "yield",
};

/* Words after which a slash opens a regular expression rather than a division. */
const char *const js_regex_words[] = {
    "await", "case", "delete", "do", "else", "in", "instanceof", "new", "of", "return", "throw", "typeof", "void",
    "yield",
};

// The length must match exactly, so "in" does not match the start of "instanceof".
template <size_t N> bool _word_in(const char *const (&words)[N], const char *s, size_t n)
{
    for (const char *w : words)
        if (strlen(w) == n && memcmp(w, s, n) == 0)
            return true;
    return false;
}

void _scan_js(Emitter &e, const char *s, size_t n)
{
    // prev is the last non-blank byte scanned, 0 at the line start. regex_ok is set only right
    // after a js_regex_words word.
    unsigned char prev = 0;
    bool regex_ok = false;
    size_t i = 0;
    while (i < n && !e.stopped) {
        const unsigned char c = (unsigned char)s[i];
        const unsigned char next = i + 1 < n ? (unsigned char)s[i + 1] : 0;
        size_t j;
        if (c == '/' && next == '/') {
            e.put(K_GUI_TOKEN_MARK, i, n);
            return;
        }
        if (c == '/' && next == '*') {
            j = _comment_end(s, n, i + 2, "*/");
            e.put(K_GUI_TOKEN_MARK, i, j);
        } else if (c == '/' && (regex_ok || prev == 0 || strchr("(,=:[!&|?;{}<>+-*%~^", prev))) {
            j = i + 1;
            bool in_class = false, closed = false;
            // Escaped bytes are skipped, and a slash inside [...] does not close the regex. An
            // unclosed regex runs to the line end and takes no flags.
            while (j < n) {
                const char b = s[j];
                if (b == '\\' && j + 1 < n) {
                    j += 2;
                    continue;
                }
                j++;
                if (in_class) {
                    if (b == ']')
                        in_class = false;
                } else if (b == '[') {
                    in_class = true;
                } else if (b == '/') {
                    closed = true;
                    break;
                }
            }
            // Trailing letters are flags, so "/ab+/g" is one STRING.
            if (closed)
                while (j < n && _is_alpha((unsigned char)s[j]))
                    j++;
            e.put(K_GUI_TOKEN_STRING, i, j);
            prev = '/';
            regex_ok = false;
        } else if (c == '"' || c == '\'' || c == '`') {
            j = _quoted_end(s, n, i + 1, (char)c, true);
            e.put(K_GUI_TOKEN_STRING, i, j);
            prev = c;
            regex_ok = false;
        } else if (_is_digit(c)) {
            j = i + 1;
            // Greedy over letters, digits and dots, so "0x1F" stays one token but "1e-3" splits at
            // the "-".
            while (j < n && (_is_alpha((unsigned char)s[j]) || _is_digit((unsigned char)s[j]) || s[j] == '.'))
                j++;
            e.put(K_GUI_TOKEN_NAME, i, j);
            prev = (unsigned char)s[j - 1];
            regex_ok = false;
        } else if (_is_alpha(c) || c == '_' || c == '$') {
            j = i + 1;
            while (j < n && (_is_alpha((unsigned char)s[j]) || _is_digit((unsigned char)s[j]) || s[j] == '_' ||
                             s[j] == '$'))
                j++;
            e.put(_word_in(js_keywords, s + i, j - i) ? K_GUI_TOKEN_NAME : K_GUI_TOKEN_PLAIN, i, j);
            prev = (unsigned char)s[j - 1];
            regex_ok = _word_in(js_regex_words, s + i, j - i);
        } else if (strchr("{}[]();,:", c) && c) {
            j = i + 1;
            e.put(K_GUI_TOKEN_MARK, i, j);
            prev = c;
            regex_ok = false;
        } else {
            // Other bytes are emitted one at a time, and the Emitter merges them. Blanks leave
            // prev unchanged, so in "a = /x/" the slash still sees "=".
            j = i + 1;
            e.put(K_GUI_TOKEN_PLAIN, i, j);
            if (c != ' ' && c != '\t') {
                prev = c;
                regex_ok = false;
            }
        }
        i = j;
    }
}

// The whole line takes one class from its first bytes. "@@" is checked before the single-byte "+"
// and "-" tests.
int _diff_class(const char *s, size_t n)
{
    if (n >= 2 && s[0] == '@' && s[1] == '@')
        return K_GUI_TOKEN_DIFF_HUNK;
    if (n >= 1 && s[0] == '+')
        return K_GUI_TOKEN_DIFF_ADDED;
    if (n >= 1 && s[0] == '-')
        return K_GUI_TOKEN_DIFF_REMOVED;
    return K_GUI_TOKEN_PLAIN;
}

} // namespace

// Does nothing for a null sink, or a null line with a nonzero length. line_index and in_head
// matter only to HTTP. Unknown languages come out as one PLAIN run.
void _syntax_scan_line(int language, const char *line, size_t n, int line_index, int in_head,
                       K_GUI_TOKEN_SINK sink, void *user)
{
    if (!sink || (!line && n))
        return;
    // Starts with an empty pending run (start == end == 0) and not stopped.
    Emitter e = {sink, user, line, 0, 0, K_GUI_TOKEN_PLAIN, 0};
    switch (language) {
    case K_GUI_SYNTAX_HTTP:
        _scan_http(e, line, n, line_index, in_head);
        break;
    case K_GUI_SYNTAX_JSON:
        _scan_json(e, line, n);
        break;
    case K_GUI_SYNTAX_XML:
        _scan_xml(e, line, n);
        break;
    case K_GUI_SYNTAX_YAML:
        _scan_yaml(e, line, n);
        break;
    case K_GUI_SYNTAX_JS:
        _scan_js(e, line, n);
        break;
    case K_GUI_SYNTAX_DIFF:
        e.put(_diff_class(line, n), 0, n);
        break;
    default:
        e.put(K_GUI_TOKEN_PLAIN, 0, n);
        break;
    }
    // The final flush delivers the last pending run. No put sends it on its own.
    e.flush();
}
