/* The syntax view's pieces that other files and the tests reach: the per-line tokenizer, which hands tokens to a
 * sink and knows nothing of drawing, the step of its pass over the text, and the hex view's dump lines. The
 * UTF-8-safe measuring of byte runs comes with k_gui_metrics.h. */
#ifndef K_GUI_SYNTAX_H
#define K_GUI_SYNTAX_H

#include <stddef.h>

#include <string>

#include "k_gui_internal.h"
#include "k_gui_metrics.h"

/* Token classes; the drawer maps them to colours. */
enum {
    K_GUI_TOKEN_PLAIN = 0,
    K_GUI_TOKEN_STRING = 1,
    K_GUI_TOKEN_NAME = 2,
    K_GUI_TOKEN_MARK = 3,
    K_GUI_TOKEN_DIFF_HUNK = 4,
    K_GUI_TOKEN_DIFF_ADDED = 5,
    K_GUI_TOKEN_DIFF_REMOVED = 6,
};

/* Receives one run of bytes of one class; a non-zero result stops the scan of the line. Adjacent runs of the
 * same class arrive joined. */
typedef int (*K_GUI_TOKEN_SINK)(void *user, int token_class, const char *bytes, size_t n);

/* Scans one line (without its line feed and trailing carriage return) of the language. line_index is the line's
 * absolute index, in_head whether it lies within the text's head (HTTP). */
void _syntax_scan_line(int language, const char *line, size_t n, int line_index, int in_head,
                       K_GUI_TOKEN_SINK sink, void *user);

/* Bytes a drawn frame reads of a view's text at most (0: the usual amount); the previous value. */
size_t _syntaxview_set_step_bytes(size_t bytes);
/* Bytes the views have read so far looking for line ends (a running total). */
size_t _syntaxview_line_bytes_read(void);

/* One hex dump line of the bytes from offset: offset, per_row hex cells and the character column. */
std::string _hexview_format_row(const unsigned char *data, size_t length, size_t offset, int per_row);
/* The hex view's keys with the number of visible rows; 1 when taken. */
int _hexview_handle_key(K_GUI_WIDGET *widget, const ALLEGRO_EVENT *event, int visible_rows);

#endif
