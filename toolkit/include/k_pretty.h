/* Display reformatters for response bodies (JSON, lenient JSON, XML/HTML, JavaScript): each returns a new
 * K_STR that the caller owns and releases with free_kstr, or NULL, never a partial text. */
#ifndef K_PRETTY_H
#define K_PRETTY_H

#include "k_str.h"

/* Deepest level that still adds indentation: beyond it lines keep this indentation, so that a small body of
 * many thousand open brackets cannot swell into gigabytes of leading spaces. */
#define K_PRETTY_MAX_INDENT 100
/* Longest tag name kept for the void and raw-text look-ups (plus the terminating NUL). */
#define K_PRETTY_XML_NAME_SIZE 32
/* Room for "</" followed by a tag name and the terminating NUL. */
#define K_PRETTY_XML_CLOSE_SIZE 35

/* Strict JSON: the whole text must be one JSON object or array followed by nothing but white space. Laid out
 * with one tab per level, one member per line, a tab after each colon and arrays on one line; numbers and
 * strings are shown exactly as written in the text. */
K_STR *k_pretty_json(const char *text);
/* Re-indents any text on JSON punctuation alone, two spaces per level; the result ends with a line feed. */
K_STR *k_pretty_json_lenient(const char *text);
/* XML and HTML: one tag, comment or text run per line, two spaces per open element. */
K_STR *k_pretty_xml(const char *text);
/* JavaScript: line breaks after "{" and ";" and around "}" outside parentheses, two spaces per level. */
K_STR *k_pretty_js(const char *text);

#endif
