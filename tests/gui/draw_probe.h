/* Pixel probes for the drawing tests: read a pixel of a bitmap as 0-255 components and compare it with a colour
 * within a small tolerance (software and GL rasterisers round edges differently). */
#ifndef VESK_DRAW_PROBE_H
#define VESK_DRAW_PROBE_H

#include <allegro5/allegro.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vt {

struct Rgba {
    int r, g, b, a;
};

inline Rgba pixel(ALLEGRO_BITMAP *bitmap, int x, int y)
{
    unsigned char r, g, b, a;
    al_unmap_rgba(al_get_pixel(bitmap, x, y), &r, &g, &b, &a);
    return {r, g, b, a};
}

inline Rgba rgba_of(ALLEGRO_COLOR c)
{
    unsigned char r, g, b, a;
    al_unmap_rgba(c, &r, &g, &b, &a);
    return {r, g, b, a};
}

inline std::string describe(Rgba c)
{
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
           std::to_string(c.a) + ")";
}

/* The colour a source colour leaves on an opaque black pixel under Allegro's default (premultiplied) blender. */
inline Rgba over_black(ALLEGRO_COLOR c)
{
    Rgba s = rgba_of(c);
    return {s.r, s.g, s.b, 255};
}

/* The colour a source colour leaves on an opaque pixel under the default blender (source one, destination one
 * minus alpha; colours from al_map_rgba are not premultiplied, so a light translucent colour can saturate). */
inline Rgba over(ALLEGRO_COLOR c, Rgba dst)
{
    Rgba s = rgba_of(c);
    float ia = 1.0f - s.a / 255.0f;
    auto ch = [](float v) { return v > 255 ? 255 : (int)(v + 0.5f); };
    return {ch(s.r + dst.r * ia), ch(s.g + dst.g * ia), ch(s.b + dst.b * ia), 255};
}

inline ::testing::AssertionResult near_rgb(Rgba got, Rgba want, int tol = 3)
{
    if (abs(got.r - want.r) <= tol && abs(got.g - want.g) <= tol && abs(got.b - want.b) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << describe(got) << " want " << describe(want);
}

#define EXPECT_PIXEL(bitmap, x, y, want)                                                                        \
    EXPECT_TRUE(vt::near_rgb(vt::pixel((bitmap), (x), (y)), (want))) << "at (" << (x) << "," << (y) << ")"

/* A one-pixel line on a pixel edge lands on one of the two pixels beside it, depending on the rasteriser. */
#define EXPECT_PIXEL_EITHER(bitmap, x1, y1, x2, y2, want)                                                       \
    EXPECT_TRUE(vt::near_rgb(vt::pixel((bitmap), (x1), (y1)), (want)) ||                                         \
                vt::near_rgb(vt::pixel((bitmap), (x2), (y2)), (want)))                                           \
        << "at (" << (x1) << "," << (y1) << ") or (" << (x2) << "," << (y2) << "): "                             \
        << vt::describe(vt::pixel((bitmap), (x1), (y1))) << " " << vt::describe(vt::pixel((bitmap), (x2), (y2)))

/* Pixels of the w by h box at (x, y) within tol of the colour in every component. */
inline int count_rgb_near(ALLEGRO_BITMAP *b, int x, int y, int w, int h, Rgba want, int tol)
{
    int n = 0;
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++)
            n += near_rgb(pixel(b, i, j), want, tol) ? 1 : 0;
    return n;
}

/* true when two bitmaps of the same size hold the same pixels. */
inline bool same_pixels(ALLEGRO_BITMAP *a, ALLEGRO_BITMAP *b)
{
    if (al_get_bitmap_width(a) != al_get_bitmap_width(b) || al_get_bitmap_height(a) != al_get_bitmap_height(b))
        return false;
    for (int y = 0; y < al_get_bitmap_height(a); y++)
        for (int x = 0; x < al_get_bitmap_width(a); x++) {
            Rgba p = pixel(a, x, y), q = pixel(b, x, y);
            if (p.r != q.r || p.g != q.g || p.b != q.b || p.a != q.a)
                return false;
        }
    return true;
}

} // namespace vt

#endif
