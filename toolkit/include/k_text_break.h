/* The greedy line breaker: breaks a row of measured items (words, gaps, glyph runs, forced breaks) into lines
 * no wider than a width and reports each line through a callback. It knows nothing of fonts or text, keeps no
 * state and allocates nothing; the items belong to the caller. */
#ifndef K_TEXT_BREAK_H
#define K_TEXT_BREAK_H

#include <stdint.h>

/* A line may end before this item, and when it does the item is dropped (a gap). */
#define K_TEXT_BREAK_SOFT 1
/* A forced line end; the item belongs to no line. */
#define K_TEXT_BREAK_HARD 2

typedef struct K_TEXT_BREAK_ITEM {
    /* advance width */
    double width;
    /* K_TEXT_BREAK_SOFT, K_TEXT_BREAK_HARD or 0 */
    int32_t flags;
} K_TEXT_BREAK_ITEM;

/* One line: its first item, the item after its last (exclusive), its number from 0 and its width. */
typedef void (*K_TEXT_LINE_CB)(int first, int end, int line, double width, void *user);
/* One selected stretch of a line, from x_start to x_end measured from the line's start. */
typedef void (*K_TEXT_SPAN_CB)(int line, double x_start, double x_end, void *user);

/* Breaks the items into lines no wider than width (an item wider than the width stands alone) and reports each
 * line to on_line (may be NULL). The number of lines: the last line's number plus 1, so at least 1, and a
 * trailing hard break counts one more, empty line that is not reported. NULL items count as none. */
int k_text_break_lines(const K_TEXT_BREAK_ITEM *items, int count, double width, K_TEXT_LINE_CB on_line,
                       void *user);

/* The item under the point (x from the line's start, y from the first line's top) of the broken items: the first
 * item of that line whose middle lies past x, else the line's end; count when the point lies below the last
 * line. 0 for NULL items, no items or y < 0. A line height of 0 or less looks at the first line. */
int k_text_item_at(const K_TEXT_BREAK_ITEM *items, int count, double width, double line_height, double x,
                   double y);

/* Reports, for each line of the broken items, the stretch that the items from first to end (in either order, end
 * exclusive) cover; the number of stretches reported (0 for NULL items, no items or an empty range). on_span
 * may be NULL to count only. */
int k_text_selection_spans(const K_TEXT_BREAK_ITEM *items, int count, double width, int first, int end,
                           K_TEXT_SPAN_CB on_span, void *user);

#endif
