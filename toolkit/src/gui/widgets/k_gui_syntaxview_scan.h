/* What is known of a syntax view's text; internal to the syntax view, display thread only.
 * The line statistics, every K_GUI_SYNTAX_INDEX_STEP-th line's start, the long lines and the widest line come from
 * one pass over the text that runs in steps: a frame advances it by at most a step's bytes and time, so that a
 * body of tens of megabytes is taken in over a few frames instead of holding one, and what was read so far is
 * drawn meanwhile. A text that fits one step is read whole at its first use. Kept beside the records (whose layout
 * the core shares); an entry is trusted only for the text it was made of and is dropped by set_text and when the
 * widget is freed. */
#ifndef K_GUI_SYNTAXVIEW_SCAN_H
#define K_GUI_SYNTAXVIEW_SCAN_H

#include <stddef.h>

#include <vector>

#include "k_gui_internal.h"

/* Lines at least this long are listed with their length, so that finding a line's end never reads more than this
 * many bytes; measured lines this long also keep the pen position of every K_GUI_SYNTAX_CHUNK-th byte, so that a
 * frame scrolled sideways starts near its first visible byte instead of measuring (and scanning) from the line's
 * start. The pen positions are kept only for all-ASCII lines measured from a font's table that adds up exactly
 * (no kerning), where the width of any prefix is the sum of its bytes' advances and the pen lands on the same
 * pixels wherever a run was cut. */
constexpr size_t K_GUI_SYNTAX_LONG_LINE = 16384;
constexpr size_t K_GUI_SYNTAX_CHUNK = 4096;

struct LongLine {
    size_t start;
    size_t len;
    /* pen x (from the line's left edge) at byte k * K_GUI_SYNTAX_CHUNK */
    std::vector<double> chunk_x;
    /* JSON: opening quotes of strings, at least a chunk apart, found up to quotes_scanned; scanning restarts there
     * outside any string (quotes_open: an unclosed string runs to the end of the line) */
    std::vector<size_t> quotes;
    size_t quotes_scanned;
    int quotes_open;
};

enum ScanMode {
    /* read the whole text only when it fits one step */
    SCAN_IF_SMALL,
    /* one step */
    SCAN_STEP,
    /* to the end */
    SCAN_ALL,
};

/* Advances the pass over the view's text; starts one when the text, or the font the width is measured with,
 * changed. The text's lines are counted at most once; another font measures them again. */
void _syntaxview_refresh(K_GUI_SYNTAXVIEW_DATA *view, ALLEGRO_FONT *font, float padding, ScanMode mode);
/* Forgets what is known of the view's text (its text changed, or the view goes). */
void _scan_drop(const K_GUI_SYNTAXVIEW_DATA *view);
/* Visible length of the line starting at `start`: up to the line feed or the end, without a carriage return
 * just before either. *next is the start of the following line (length + 1 past the end). */
size_t _line_at(const K_GUI_SYNTAXVIEW_DATA *view, size_t start, size_t *next);
/* Byte offset where line `index` starts, or `length` when the text has fewer (known) lines. */
size_t _line_start(const K_GUI_SYNTAXVIEW_DATA *view, int index);
/* The long line starting at `start` of the view's current text measured with `font`, or NULL. */
LongLine *_long_line(const K_GUI_SYNTAXVIEW_DATA *view, ALLEGRO_FONT *font, size_t start);

#endif
