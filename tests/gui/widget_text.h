/* Small helpers of the widget kinds' tests: long texts built from one character, and ink counted in a part of a
 * bitmap where the exact pixels of glyphs do not matter, and pixels of one colour counted. */
#ifndef VESK_WIDGET_TEXT_H
#define VESK_WIDGET_TEXT_H

#include <string>

#include "draw_probe.h"

namespace vt {

/* The text s, n times. */
inline std::string repeat(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}

/* Pixels brighter than near-black in the rectangle [x0, x1) x [y0, y1). */
inline int ink(ALLEGRO_BITMAP *b, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            Rgba p = pixel(b, x, y);
            n += p.r + p.g + p.b > 60;
        }
    return n;
}

/* Pixels of the rectangle [x0, x1) x [y0, y1) within tol of a colour on every channel. */
inline int count_near(ALLEGRO_BITMAP *b, int x0, int y0, int x1, int y1, ALLEGRO_COLOR c, int tol = 8)
{
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            n += near_rgb(pixel(b, x, y), rgba_of(c), tol) ? 1 : 0;
    return n;
}

} // namespace vt

#endif
