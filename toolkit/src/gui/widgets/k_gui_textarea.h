/* The text area's routines shared by its files: UTF-8 steps, the character layout of a multi-line text with its
 * line index, editing, the clipboard and the primary selection, drawing, and the suggestion list. */
#ifndef K_GUI_TEXTAREA_H
#define K_GUI_TEXTAREA_H

#include <stddef.h>
#include <stdint.h>

#include "k_gui_internal.h"

/* The maximum length a text area gets when created with 0; also the text a buffer holds at first, and at least
 * after it gives memory back. */
#define K_GUI_TEXTAREA_DEFAULT_MAX_LEN 4095
/* Bytes of a single-line text that are shown (and hit-tested). */
#define K_GUI_TEXTAREA_SHOWN_MAX 4095
/* Bytes of a multi-line text drawn by one call. */
#define K_GUI_TEXTAREA_RUN_MAX 254

/* ---- records ---- */
/* The text area's record, NULL for an unknown id, another kind or a widget without a record. */
K_GUI_TEXTAREA_DATA *_textarea_data(K_GUI_CTX *ctx, int id);
/* Grows the buffer to hold a text of len bytes (len <= max_len), by doubling so that typing stays cheap; 0 with
 * the buffer as it was when memory ran out (logged). */
int _textarea_reserve(K_GUI_TEXTAREA_DATA *area, size_t len);
/* An insert was refused for the maximum: the context's refusal callback hears of it. ctx may be NULL. */
void _textarea_refused(K_GUI_CTX *ctx, int id, const K_GUI_TEXTAREA_DATA *area, size_t wanted);
/* The font the widget is measured and drawn with: its own, else the context's. */
ALLEGRO_FONT *_textarea_font(K_GUI_CTX *ctx, const K_GUI_WIDGET *widget);
/* A single-line area with a mask character: its text is shown as masks and never leaves it (copy, cut, primary
 * selection), since it is a password. */
int _textarea_is_masked(const K_GUI_TEXTAREA_DATA *area);

/* The string a single-line area shows: its text from shown_from on, or one mask per byte, cut to whole
 * characters of at most K_GUI_TEXTAREA_SHOWN_MAX bytes, into buf (K_GUI_TEXTAREA_SHOWN_MAX + 1 bytes); its
 * length. Offsets into buf are text offsets less shown_from. */
size_t _textarea_shown(const K_GUI_TEXTAREA_DATA *area, char *buf);
/* Where the shown part of a single-line text begins: shown_from held within the text, at a character start. */
size_t _textarea_shown_start(const K_GUI_TEXTAREA_DATA *area);
/* Width of the first n bytes of buf (buf[n] is put back). */
float _textarea_prefix_width(ALLEGRO_FONT *font, char *buf, size_t n);

/* ---- UTF-8 ---- */
/* Length of the character at pos: the lead byte's sequence length when the bytes that follow really continue it,
 * else 1, so that a malformed byte is stepped over on its own and never swallows the bytes after it. */
size_t _textarea_char_len(const char *text, size_t pos, size_t len);
/* Start of the character that ends at pos (pos > 0). */
size_t _textarea_prev_char(const char *text, size_t pos, size_t len);
/* Start of the character that holds pos (pos itself when it is a character start). */
size_t _textarea_char_floor(const char *text, size_t pos, size_t len);
/* Writes 1 to 4 bytes of the code point and returns their count; 0 above U+10FFFF. */
int _utf8_encode(uint32_t code_point, char *out);

/* ---- layout of a multi-line text ---- */
/* The line index of the text laid out in one width: starts[i] is where line i begins. A line after a line feed
 * begins after it; a wrapped line begins at the character that did not fit. Kept in the record and brought up to
 * date by every edit, so that drawing, hit tests and caret moves look up lines instead of walking the text. */
struct K_GUI_TEXTAREA_LINES;
typedef struct K_GUI_TEXTAREA_LINES K_GUI_TEXTAREA_LINES;

/* How a multi-line area is laid out in a widget of the given size: the text width (less the scrollbar strip when
 * the text is taller than the inner height), the line index for it, the content height. */
typedef struct K_GUI_TEXTAREA_VIEW {
    float text_w;
    float inner_h;
    float line_h;
    float content_h;
    int overflow;
    const K_GUI_TEXTAREA_LINES *lines;
} K_GUI_TEXTAREA_VIEW;

/* The line index of the text laid out in wrap_w (the text width less twice the padding); NULL without a font or
 * when memory ran out. */
const K_GUI_TEXTAREA_LINES *_textarea_lines(const K_GUI_TEXTAREA_DATA *area, ALLEGRO_FONT *font, float wrap_w);
size_t _textarea_line_count(const K_GUI_TEXTAREA_LINES *lines);
size_t _textarea_line_start(const K_GUI_TEXTAREA_LINES *lines, size_t line);
/* End of the line's characters: the next line's start, or the line feed that ends the line. */
size_t _textarea_line_end(const K_GUI_TEXTAREA_DATA *area, const K_GUI_TEXTAREA_LINES *lines, size_t line);
/* The line that shows the offset: a caret at a wrap point stands at the start of the next line. */
size_t _textarea_line_of(const K_GUI_TEXTAREA_LINES *lines, size_t offset);
/* Width of the character of n bytes at pos, alone. */
float _textarea_char_width(const K_GUI_TEXTAREA_LINES *lines, const char *text, size_t pos, size_t n);
/* x of the offset on its line, from the line's left edge (an offset inside a character: after it). */
float _textarea_x_on_line(const K_GUI_TEXTAREA_DATA *area, const K_GUI_TEXTAREA_LINES *lines, size_t line,
                          size_t offset);
/* The offset on the line nearest to x (the line's start, or the end of one of its characters; on equal
 * distance the earlier one). */
size_t _textarea_offset_on_line(const K_GUI_TEXTAREA_DATA *area, const K_GUI_TEXTAREA_LINES *lines, size_t line,
                                float x);
/* 0 without a font or memory; the view otherwise. */
int _textarea_view(const K_GUI_TEXTAREA_DATA *area, ALLEGRO_FONT *font, float w, float h, float padding,
                   float scrollbar_w, K_GUI_TEXTAREA_VIEW *view);
/* The record's text changed: bytes [at, at + removed) became inserted bytes. Brings the line indexes up to
 * date, laying out again only from the edit to where the old lines line up again. */
void _textarea_layout_edited(K_GUI_TEXTAREA_DATA *area, size_t at, size_t removed, size_t inserted);
/* The whole text was replaced. */
void _textarea_layout_reset(K_GUI_TEXTAREA_DATA *area);
void _textarea_layout_free(K_GUI_TEXTAREA_DATA *area);

/* ---- the core's routines ---- */
int _textarea_handle_key(K_GUI_WIDGET *widget, const ALLEGRO_EVENT *event, ALLEGRO_FONT *font, float padding,
                         float scrollbar_w, K_GUI_CTX *ctx);
size_t _textarea_offset_at(const K_GUI_TEXTAREA_DATA *area, ALLEGRO_FONT *font, float px, float py, float screen_x,
                           float screen_y, float w, float h, float padding, float scrollbar_w);
/* Inserts the filtered text whole at the caret, over the selection; a text that would pass the maximum is
 * refused whole and changes nothing. ctx (may be NULL) is told of a refusal. */
void _textarea_paste(K_GUI_CTX *ctx, K_GUI_WIDGET *widget, K_GUI_TEXTAREA_DATA *area, const char *text);
int _textarea_copy_to_clipboard(const K_GUI_TEXTAREA_DATA *area, ALLEGRO_DISPLAY *display);
void _kgui_publish_primary_selection(K_GUI_CTX *ctx);
float _textarea_wrapped_height(const K_GUI_TEXTAREA_DATA *area, ALLEGRO_FONT *font, float width, float padding);
void _draw_textarea(K_GUI_WIDGET *widget, float ox, float oy, ALLEGRO_FONT *font, const K_GUI_STYLE *style);
void _textarea_delete_selection(K_GUI_WIDGET *widget);
void _textarea_collapse_selection(K_GUI_TEXTAREA_DATA *area);
void _textarea_selection_range(const K_GUI_TEXTAREA_DATA *area, size_t *start, size_t *end);

/* ---- suggestions ---- */
int _suggest_handle_key(K_GUI_CTX *ctx, K_GUI_WIDGET *widget, const ALLEGRO_EVENT *event);
void _suggest_refresh(K_GUI_CTX *ctx, K_GUI_WIDGET *widget, int force);
void _suggest_accept(K_GUI_CTX *ctx, K_GUI_WIDGET *widget);
void _suggest_close(K_GUI_CTX *ctx, K_GUI_WIDGET *widget);
int _suggest_popup_rect(K_GUI_CTX *ctx, K_GUI_WIDGET *widget, float *x, float *y, float *w, float *h, float *row_h,
                        int *rows);
void _draw_suggest_popup(K_GUI_CTX *ctx);
/* The word around the caret: [*start, *end). */
void _suggest_word_span(const K_GUI_TEXTAREA_DATA *area, size_t *start, size_t *end);

#endif
