/* The Markdown parser: turns a text into a document of blocks holding inline spans, exports a document as plain
 * text and tells whether a text uses Markdown at all. It uses only the C library, logs nothing and keeps no
 * state, so documents can be parsed on any thread. The caller owns a parsed document and empties it with
 * k_markdown_free; a failed allocation degrades the result silently. */
#ifndef K_MARKDOWN_PARSER_H
#define K_MARKDOWN_PARSER_H

#include <stddef.h>
#include <stdint.h>

/* ---- optional syntax (an unsigned mask; other bits are ignored) ---- */
#define K_MARKDOWN_FEATURE_HEADINGS 0x1u
#define K_MARKDOWN_FEATURE_TABLES 0x2u
#define K_MARKDOWN_FEATURE_AUTOLINKS 0x4u
#define K_MARKDOWN_FEATURE_STRIKETHROUGH 0x8u
#define K_MARKDOWN_FEATURE_ESCAPES 0x10u
/* indentation in columns, nested lists and depths, ordered-list start numbers */
#define K_MARKDOWN_FEATURE_NESTING 0x20u
#define K_MARKDOWN_FEATURE_RULES 0x40u
#define K_MARKDOWN_FEATURE_IMAGES 0x80u
/* link and image targets that are relative paths or mail addresses */
#define K_MARKDOWN_FEATURE_RELATIVE_LINKS 0x100u

/* ---- block kinds ---- */
#define K_MARKDOWN_BLOCK_PARAGRAPH 0
#define K_MARKDOWN_BLOCK_QUOTE 1
#define K_MARKDOWN_BLOCK_CODE 2
#define K_MARKDOWN_BLOCK_BULLET_LIST 3
#define K_MARKDOWN_BLOCK_ORDERED_LIST 4
#define K_MARKDOWN_BLOCK_HEADING 5
#define K_MARKDOWN_BLOCK_TABLE 6
#define K_MARKDOWN_BLOCK_RULE 7

/* ---- span styles (bits; nested markup ORs them, 0 is plain text) ---- */
#define K_MARKDOWN_SPAN_STRONG 0x1u
#define K_MARKDOWN_SPAN_EMPHASIS 0x2u
#define K_MARKDOWN_SPAN_CODE 0x4u
#define K_MARKDOWN_SPAN_LINK 0x8u
#define K_MARKDOWN_SPAN_STRIKE 0x10u
#define K_MARKDOWN_SPAN_IMAGE 0x20u

/* ---- table column alignment (one byte per column) ---- */
#define K_MARKDOWN_ALIGN_LEFT 0
#define K_MARKDOWN_ALIGN_CENTER 1
#define K_MARKDOWN_ALIGN_RIGHT 2

/* ---- capacities: what lies beyond them is dropped ---- */
#define K_MARKDOWN_MAX_BLOCKS 1024
#define K_MARKDOWN_MAX_SPANS 2048
#define K_MARKDOWN_MAX_ITEMS 1024
#define K_MARKDOWN_MAX_COLUMNS 32
#define K_MARKDOWN_MAX_DEPTH 16
#define K_MARKDOWN_MAX_INLINE_DEPTH 16

/* One inline run. */
typedef struct K_MARKDOWN_SPAN {
    /* owned, never NULL; a link's label, an image's alternative text */
    char *text;
    /* owned link or image target, NULL for none */
    char *url;
    uint32_t style;
} K_MARKDOWN_SPAN;

/* The inline content of a paragraph, quote, heading, list item or table cell. */
typedef struct K_MARKDOWN_SPAN_LIST {
    K_MARKDOWN_SPAN *spans;
    size_t count;
} K_MARKDOWN_SPAN_LIST;

typedef struct K_MARKDOWN_BLOCK {
    int kind;
    /* paragraph, quote and heading content */
    K_MARKDOWN_SPAN_LIST spans;
    /* a code block's lines joined by '\n', NULL for other kinds */
    char *code;
    /* one per list item, or one per table cell row after row (header row first) */
    K_MARKDOWN_SPAN_LIST *items;
    size_t item_count;
    /* heading level 1 to 6 */
    int level;
    /* table columns 1 to 32 and one K_MARKDOWN_ALIGN_* byte per column */
    size_t columns;
    unsigned char *align;
    /* nesting depth 0 to 16 */
    int depth;
    /* an ordered list's first number; 0 when none was taken */
    int start;
} K_MARKDOWN_BLOCK;

typedef struct K_MARKDOWN_DOC {
    K_MARKDOWN_BLOCK *blocks;
    size_t count;
} K_MARKDOWN_DOC;

/* ---- parse and free ---- */
/* Zeroes doc, then fills it from length bytes of text (no NUL needed); a NULL text leaves it empty. */
void k_markdown_parse(const char *text, size_t length, unsigned flags, K_MARKDOWN_DOC *doc);
void k_markdown_parse_basic(const char *text, size_t length, K_MARKDOWN_DOC *doc);
void k_markdown_free(K_MARKDOWN_DOC *doc);

/* ---- plain text and detection ---- */
/* A new NUL-terminated text for the caller to free(), its length through out_length; NULL when memory ran out. */
char *k_markdown_doc_to_text(const K_MARKDOWN_DOC *doc, size_t *out_length);
char *k_markdown_to_text(const char *text, size_t length, unsigned flags, size_t *out_length);
/* 1 when the text uses Markdown, else 0. */
int k_markdown_detect(const char *text, size_t length, unsigned flags);
int k_markdown_detect_basic(const char *text, size_t length);

/* ---- shared by the export and the renderer ---- */
/* Line feeds before block index: 0, 1 or 2. */
int k_markdown_block_spacing(const K_MARKDOWN_DOC *doc, size_t index);
/* Writes the marker of list item index (indentation included) into buf and returns its length. */
size_t k_markdown_list_prefix(const K_MARKDOWN_BLOCK *block, size_t index, char *buf, size_t size);

#endif
