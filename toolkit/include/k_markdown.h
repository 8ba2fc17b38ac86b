/* The Markdown renderer's public records and entries: it lays out, draws and hit-tests a Markdown text with
 * Allegro fonts inside a given width, keeping no state between calls; the fonts it is given are borrowed. */
#ifndef K_MARKDOWN_H
#define K_MARKDOWN_H

#include <stddef.h>

#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>

#include "k_markdown_parser.h"

/* The eight fonts of a document; only `regular` is required, a missing one falls back. */
typedef struct K_MARKDOWN_FONTS {
    ALLEGRO_FONT *regular;
    ALLEGRO_FONT *bold;
    ALLEGRO_FONT *italic;
    ALLEGRO_FONT *bold_italic;
    ALLEGRO_FONT *mono;
    ALLEGRO_FONT *h1;
    ALLEGRO_FONT *h2;
    ALLEGRO_FONT *h3;
} K_MARKDOWN_FONTS;

/* Colours and metrics of the rendering; filled by k_markdown_style_init, then free to change. */
typedef struct K_MARKDOWN_STYLE {
    ALLEGRO_COLOR text_color;
    ALLEGRO_COLOR heading_color;
    ALLEGRO_COLOR link_color;
    ALLEGRO_COLOR code_color;
    ALLEGRO_COLOR code_bg_color;
    ALLEGRO_COLOR quote_color;
    ALLEGRO_COLOR rule_color;
    float block_spacing;
    float indent;
    float code_inset;
    float min_column_width;
    /* the parser's feature mask */
    unsigned features;
    /* non-zero: a line feed inside a paragraph is a forced break */
    int hard_breaks;
} K_MARKDOWN_STYLE;

/* ---- style ---- */
void k_markdown_style_init(K_MARKDOWN_STYLE *style, ALLEGRO_COLOR text, ALLEGRO_COLOR background, float font_size);

/* ---- layout, drawing and hit tests (0 and nothing done without fonts, a regular font or a style) ---- */
float k_markdown_measure(const K_MARKDOWN_FONTS *fonts, const K_MARKDOWN_STYLE *style, float width, const char *text);
float k_markdown_draw(const K_MARKDOWN_FONTS *fonts, const K_MARKDOWN_STYLE *style, float x, float y, float width,
                      const char *text);
float k_markdown_draw_selection(const K_MARKDOWN_FONTS *fonts, const K_MARKDOWN_STYLE *style, float x, float y,
                                float width, const char *text, size_t a, size_t b, ALLEGRO_COLOR selection_color);
/* 1 when the point lies on a glyph with a link or image target, copied into buf (cut to size - 1). */
int k_markdown_link_at(const K_MARKDOWN_FONTS *fonts, const K_MARKDOWN_STYLE *style, float x, float y, float width,
                       const char *text, float px, float py, char *buf, size_t size);
size_t k_markdown_offset_at(const K_MARKDOWN_FONTS *fonts, const K_MARKDOWN_STYLE *style, float x, float y,
                            float width, const char *text, float px, float py);
float k_markdown_line_width(const K_MARKDOWN_FONTS *fonts, const K_MARKDOWN_STYLE *style, const char *text);
float k_markdown_draw_line(const K_MARKDOWN_FONTS *fonts, const K_MARKDOWN_STYLE *style, float x, float y,
                           float max_width, const char *text);

#endif
