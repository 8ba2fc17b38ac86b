/* The ASCII metrics of the GUI's fonts, kept for a few fonts at once, and the measuring of byte runs piece by piece
 * with them: long ASCII runs are measured from a table instead of glyph by glyph, with the widths the font itself
 * reports. Internal to the toolkit; display thread only. */
#ifndef K_GUI_METRICS_H
#define K_GUI_METRICS_H

#include <stddef.h>

#include <allegro5/allegro_font.h>

/* Longest run handed to the font at once (bytes). */
constexpr size_t K_GUI_SYNTAX_PIECE = 511;

/* Advances and pair kerning of the ASCII bytes of one font, so that long ASCII runs are measured without asking
 * the font glyph by glyph; a piece measured from the table gives exactly what the font reports for it. Fonts
 * whose measures do not add up this way are marked and always measured by the font. */
struct AsciiMetrics {
    ALLEGRO_FONT *font;
    int probe;
    int exact;
    /* no pair of ASCII bytes kerns: a run's width is the sum of its advances */
    int no_kern;
    /* the widest ASCII advance plus the largest kerning, a bound per byte for skipping short lines */
    int max_step;
    short advance[128];
    short kern[128][128];
};

/* The font's table, made at its first use and kept while the font measures the same; NULL without a font. */
const AsciiMetrics *_ascii_metrics(ALLEGRO_FONT *font);
/* Width of one piece (at most K_GUI_SYNTAX_PIECE bytes); m may be NULL. */
float _piece_width(ALLEGRO_FONT *font, const AsciiMetrics *m, const char *s, size_t n);
/* Width of n bytes piece by piece, stopping as soon as the sum passes a positive limit. */
float _width_limited(ALLEGRO_FONT *font, const AsciiMetrics *m, const char *s, size_t n, float limit);
/* Width of an ASCII run from the font's advances alone (the font's table adds up without kerning). */
double _ascii_sum(const AsciiMetrics *m, const char *s, size_t n);

/* Bytes of the next measuring piece of the run: at most 511, never ending inside a UTF-8 sequence unless the
 * whole 511 bytes are continuation bytes. */
size_t _syntax_piece_len(const char *s, size_t n);
/* Width of n bytes measured piece by piece; 0 without a font. */
float _text_width_n(ALLEGRO_FONT *font, const char *s, size_t n);
/* The same, stopping as soon as the sum passes a positive limit. */
float _text_width_limited(ALLEGRO_FONT *font, const char *s, size_t n, float limit);

#endif
