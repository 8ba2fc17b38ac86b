/* Word wrap of justified labels over the line breaker, and the line helpers of multi-line label text: split a
 * text into words, lay the words out in lines, draw them fully justified with a selection, map a point to a byte
 * offset and measure the height. Everything works on fixed-size locals; nothing is kept between calls. */
#ifndef K_GUI_WRAP_H
#define K_GUI_WRAP_H

#include "k_gui_internal.h"
#include "k_text_break.h"

/* Words of one text that take part in the layout; the rest of the text is left out. */
#define K_WRAP_MAX_WORDS 256
/* Break items of one layout: the words, a gap or line feeds before each, and trailing line feeds. */
#define K_WRAP_MAX_ITEMS 769
/* Lines of one layout. */
#define K_WRAP_MAX_LINES 256
/* Bytes of a word that are measured and drawn (at a character boundary). */
#define K_WRAP_WORD_MAX 4095

/* Splits the text into words (runs of bytes other than space, tab, line feed and carriage return), at most
 * capacity; offsets, lengths and widths per word, and line feeds before each word plus those after the last
 * (capacity + 1 entries). The word count; 0 without a font or text. */
int _wrap_split_words(const char *text, ALLEGRO_FONT *font, int *offsets, int *lengths, float *widths, int capacity,
                      int *newlines);
/* Lays the words out in lines of the width: line_starts[i] is line i's first word (line_cap + 1 entries, the last
 * holding the word count), para_end[i] (may be NULL) 1 for a line that ends at a line feed or the end of the
 * text, or is empty. newlines may be NULL. The line count, at most line_cap; 0 for no words or no room. */
int _wrap_layout_lines(const float *widths, const int *newlines, int word_count, float space_w, float width,
                       int *line_starts, int *para_end, int line_cap);
/* Copies at most K_WRAP_WORD_MAX bytes (fewer to end on a character boundary) of the word into buf (at least
 * K_WRAP_WORD_MAX + 1 bytes), terminated; the terminator's address. */
char *_wrap_copy_word(const char *text, int offset, int length, char *buf);
void _draw_wrapped_justified(ALLEGRO_FONT *font, ALLEGRO_COLOR color, float x, float y, float width, float height,
                             const char *text);
void _draw_wrap_selection(ALLEGRO_FONT *font, float x, float y, float width, float height, const char *text,
                          int anchor, int end, ALLEGRO_COLOR color);
/* Byte offset under the pointer in the text laid out from (x, y - scroll); the text length above the first or
 * below the last line; -1 without a font or text. */
int _wrap_offset_at(const char *text, ALLEGRO_FONT *font, float width, float x, float y, float scroll, float px,
                    float py);
/* Height of the wrapped text; 0 without a font, text or words. */
float _wrap_text_height(const char *text, ALLEGRO_FONT *font, float width);
/* The widget width less twice the label padding, at least 1. */
float _label_inner_width(const K_GUI_WIDGET *widget, const K_GUI_STYLE *style);

/* Line feeds in the text plus 1 (1 for NULL). */
int _text_line_count(const char *text);
/* Copies line `line` (without a trailing carriage return, cut at a character boundary to size - 1 bytes) into
 * buf and returns its byte offset in the text; -1 for a NULL text or buffer, size 0 or a line past the end. */
int _text_get_line(const char *text, int line, char *buf, size_t size);
/* Length of the character that starts at text[i], never past len. */
size_t _utf8_char_len_at(const char *text, size_t i, size_t len);
/* The offset moved back to the start of the character it falls in (a continuation byte is never a start). */
size_t _utf8_floor(const char *text, size_t offset);

/* ---- label layout (k_gui_label.cpp), shared with the event dispatcher through the label's entry ---- */
/* The width a label is drawn with: its own, or up to the window's right limit (reach) for text that may run on. */
float _label_effective_width(const K_GUI_LABEL_DATA *label, ALLEGRO_FONT *font, float widget_w, float reach,
                             float widget_x, float padding);
/* Where a one-line label's text starts. */
float _label_text_x(const K_GUI_LABEL_DATA *label, ALLEGRO_FONT *font, float screen_x, float widget_w, float reach,
                    float widget_x, float padding);
/* The character boundary of a one-line text nearest to x from its start; -1 without a font or text. */
int _text_offset_at_x(const char *text, ALLEGRO_FONT *font, float x);
/* Offset under the pointer in multi-line text laid out left-aligned; -1 when the line cannot be read. */
int _label_multiline_offset_at(const char *text, ALLEGRO_FONT *font, float screen_x, float screen_y, float width,
                               float height, float padding, float px, float py);
int _label_offset_at(const K_GUI_WIDGET *widget, ALLEGRO_FONT *font, const K_GUI_STYLE *style, float screen_x,
                     float screen_y, float reach, float px, float py);
/* One line shortened to the width in the label's ellipsis mode. */
void _label_draw_line(ALLEGRO_FONT *font, ALLEGRO_COLOR color, float x, float y, float width,
                      const K_GUI_LABEL_DATA *label, const char *text);
void _draw_label(K_GUI_WIDGET *widget, float ox, float oy, ALLEGRO_FONT *font, float label_limit,
                 const K_GUI_STYLE *style);

#endif
