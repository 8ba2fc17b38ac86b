/* Opaque shapes drawn again at the same place of a memory bitmap: the corner arcs of rounded outlines, slanted
 * lines of glyphs, ticks and grips. Allegro's software rasteriser sets up and locks for every triangle; a shape it
 * drew before is instead copied from the coverage it gave then, which Allegro drew once in opaque white at the very
 * same target pixels and transform. Its rasteriser covers a pixel or not, and an opaque colour replaces what it
 * covers, so the pixels are Allegro's own. Translucent colours (overlapping triangles would blend twice), display
 * targets and other blenders are drawn by Allegro. */
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <allegro5/allegro_primitives.h>

#include <vector>

#include "k_gui_internal.h"
#include "k_gui_kept.h"

namespace {

/* Slots, the points a kept shape may have, the target pixels its box may cover and the mask bytes all may hold. */
constexpr size_t K_GUI_SHAPE_SLOTS = 4096;
constexpr int K_GUI_SHAPE_MAX_POINTS = 40;
constexpr int K_GUI_SHAPE_MAX_PIXELS = 256 * 256;
constexpr size_t K_GUI_SHAPE_BUDGET = 8u << 20;

enum { SHAPE_PRIM = 1, SHAPE_LINE = 2 };

struct ShapeKey {
    int kind, type, n;
    float m[6];                          /* the current transform's 2D part */
    float xy[2 * K_GUI_SHAPE_MAX_POINTS]; /* the points (a line: its ends and thickness) */

    /* the bytes in use: the header and the points */
    size_t used(void) const
    {
        return offsetof(ShapeKey, xy) + sizeof(float) * (size_t)(kind == SHAPE_LINE ? 5 : 2 * n);
    }
    bool operator==(const ShapeKey &o) const { return used() == o.used() && memcmp(this, &o, used()) == 0; }
};

struct ShapeSlot {
    ShapeKey key;
    int keyed, valid;
    uint64_t used;
    int x0, y0, w, h; /* the mask's box in target pixels */
    std::vector<uint8_t> mask;
};

KeptTable<ShapeSlot, K_GUI_SHAPE_SLOTS> shape_slots;
size_t shape_bytes;
uint64_t shape_clock;

void _shapes_clear(void)
{
    for (ShapeSlot &s : shape_slots) {
        std::vector<uint8_t>().swap(s.mask);
        s.keyed = 0;
        s.valid = 0;
    }
    shape_bytes = 0;
}

/* Draws the key's shape with Allegro on the current target in the given colour. */
void _shape_draw_allegro(const ShapeKey &k, ALLEGRO_COLOR color)
{
    if (k.kind == SHAPE_LINE) {
        al_draw_line(k.xy[0], k.xy[1], k.xy[2], k.xy[3], color, k.xy[4]);
        return;
    }
    ALLEGRO_VERTEX v[K_GUI_SHAPE_MAX_POINTS];
    float xs[K_GUI_SHAPE_MAX_POINTS], ys[K_GUI_SHAPE_MAX_POINTS];
    for (int i = 0; i < k.n; i++) {
        xs[i] = k.xy[2 * i];
        ys[i] = k.xy[2 * i + 1];
    }
    _solid_vertices(v, xs, ys, k.n, color);
    al_draw_prim(v, NULL, NULL, 0, k.n, k.type);
}

/* Lets Allegro draw the shape in opaque white on the scratch bitmap inside the box and keeps the coverage. */
int _shape_render(ShapeSlot *slot, const ShapeKey &k, const ALLEGRO_TRANSFORM *t, int x0, int y0, int w, int h)
{
    ALLEGRO_BITMAP *scratch = _kept_scratch(x0 + w, y0 + h);
    if (!scratch)
        return 0;
    ALLEGRO_STATE state;
    al_store_state(&state, ALLEGRO_STATE_TARGET_BITMAP | ALLEGRO_STATE_BLENDER);
    al_set_target_bitmap(scratch);
    al_use_transform(t);
    al_set_blender(ALLEGRO_ADD, ALLEGRO_ONE, ALLEGRO_INVERSE_ALPHA);
    al_set_clipping_rectangle(x0, y0, w, h);
    al_clear_to_color(al_map_rgba(0, 0, 0, 0));
    _shape_draw_allegro(k, al_map_rgba(255, 255, 255, 255));
    int ok = 0;
    ALLEGRO_LOCKED_REGION *lr =
        al_lock_bitmap_region(scratch, x0, y0, w, h, ALLEGRO_PIXEL_FORMAT_ARGB_8888, ALLEGRO_LOCK_READONLY);
    if (lr) {
        ok = 1;
        /* keep only the box the shape covers; its edge must not touch the box's, or the box cut it */
        int kx0, ky0, kx1, ky1;
        _alpha_box(lr, w, h, &kx0, &ky0, &kx1, &ky1);
        if (kx1 <= kx0) {
            kx0 = ky0 = kx1 = ky1 = 0;
        } else if ((kx0 == 0 && x0 > 0) || (ky0 == 0 && y0 > 0) || kx1 == w || ky1 == h) {
            /* the shape reaches the edge of the box: the box was too small, Allegro draws it */
            ok = 0;
        }
        if (ok) {
            shape_bytes -= slot->mask.capacity();
            _alpha_copy(lr, kx0, ky0, kx1, ky1, &slot->mask);
            shape_bytes += slot->mask.capacity();
            slot->x0 = x0 + kx0;
            slot->y0 = y0 + ky0;
            slot->w = kx1 - kx0;
            slot->h = ky1 - ky0;
        }
        al_unlock_bitmap(scratch);
    }
    al_restore_state(&state);
    return ok;
}

ShapeSlot *_shape_slot(const ShapeKey &k, const ALLEGRO_TRANSFORM *t, int x0, int y0, int w, int h)
{
    return _kept_find(
        shape_slots.slots(), K_GUI_SHAPE_SLOTS, k, _kept_hash(&k, k.used()), &shape_clock,
        [&](ShapeSlot *s) { return _shape_render(s, k, t, x0, y0, w, h) != 0; },
        [] { return shape_bytes > K_GUI_SHAPE_BUDGET; }, _shapes_clear);
}

/* Writes the colour over the slot's covered pixels inside the clipping rectangle. 0 when it could not. */
int _shape_blit(const ShapeSlot *slot, ALLEGRO_COLOR color)
{
    return _blend_mask_at(slot->mask.data(), slot->x0, slot->y0, slot->w, slot->h, color);
}

/* Fills the key's transform and the box of target pixels the points (grown by `grow`) can touch; false when the
 * kept path does not apply. */
bool _shape_applies(ShapeKey *k, const float *px, const float *py, int n, float grow, ALLEGRO_COLOR color, int *x0,
                    int *y0, int *w, int *h)
{
    if (!(color.a >= 1) || !_memory_target_default_blend())
        return false;
    const ALLEGRO_TRANSFORM *t = al_get_current_transform();
    if (!t)
        return false;
    /* the box of the points, then of its transformed corners (an affine map keeps the points inside) */
    float ux0 = INFINITY, uy0 = INFINITY, ux1 = -INFINITY, uy1 = -INFINITY;
    for (int i = 0; i < n; i++) {
        ux0 = px[i] < ux0 ? px[i] : ux0;
        ux1 = px[i] > ux1 ? px[i] : ux1;
        uy0 = py[i] < uy0 ? py[i] : uy0;
        uy1 = py[i] > uy1 ? py[i] : uy1;
    }
    float lo_x = INFINITY, lo_y = INFINITY, hi_x = -INFINITY, hi_y = -INFINITY;
    for (int c = 0; c < 4; c++) {
        float x = (c & 1) ? ux1 + grow : ux0 - grow, y = (c & 2) ? uy1 + grow : uy0 - grow;
        al_transform_coordinates(t, &x, &y);
        lo_x = x < lo_x ? x : lo_x;
        hi_x = x > hi_x ? x : hi_x;
        lo_y = y < lo_y ? y : lo_y;
        hi_y = y > hi_y ? y : hi_y;
    }
    if (!(fabsf(lo_x) < 1e6f && fabsf(hi_x) < 1e6f && fabsf(lo_y) < 1e6f && fabsf(hi_y) < 1e6f))
        return false;
    ALLEGRO_BITMAP *target = al_get_target_bitmap();
    int bx0 = (int)floorf(lo_x) - 2, by0 = (int)floorf(lo_y) - 2, bx1 = (int)ceilf(hi_x) + 2,
        by1 = (int)ceilf(hi_y) + 2;
    const int tw = al_get_bitmap_width(target), th = al_get_bitmap_height(target);
    /* the box is not cut at the target's right or bottom edge, so that a shape reaching the box's edge there
     * still tells a box that was too small */
    bx0 = bx0 < 0 ? 0 : bx0;
    by0 = by0 < 0 ? 0 : by0;
    if (bx1 > tw + 64 || by1 > th + 64 || bx1 <= bx0 || by1 <= by0 || (int64_t)(bx1 - bx0) * (by1 - by0) > K_GUI_SHAPE_MAX_PIXELS)
        return false;
    k->m[0] = t->m[0][0];
    k->m[1] = t->m[0][1];
    k->m[2] = t->m[1][0];
    k->m[3] = t->m[1][1];
    k->m[4] = t->m[3][0];
    k->m[5] = t->m[3][1];
    *x0 = bx0;
    *y0 = by0;
    *w = bx1 - bx0;
    *h = by1 - by0;
    return true;
}

/* Draws the key's shape from a kept mask when it can; false when Allegro should draw it. */
bool _shape_kept(const ShapeKey &k, int x0, int y0, int w, int h, ALLEGRO_COLOR color)
{
    const ShapeSlot *slot = _shape_slot(k, al_get_current_transform(), x0, y0, w, h);
    return slot && _shape_blit(slot, color);
}

} // namespace

void _fill_triangle(float x1, float y1, float x2, float y2, float x3, float y3, ALLEGRO_COLOR color)
{
    ALLEGRO_VERTEX v[3];
    const float xs[3] = {x1, x2, x3}, ys[3] = {y1, y2, y3};
    _solid_vertices(v, xs, ys, 3, color);
    if (_batch_take(v, 3, ALLEGRO_PRIM_TRIANGLE_LIST))
        return;
    _batch_flush();
    al_draw_filled_triangle(x1, y1, x2, y2, x3, y3, color);
}

void _draw_prim_opaque(const ALLEGRO_VERTEX *v, int n, int type, ALLEGRO_COLOR color)
{
    if (n > 0 && n <= K_GUI_SHAPE_MAX_POINTS &&
        (type == ALLEGRO_PRIM_TRIANGLE_LIST || type == ALLEGRO_PRIM_TRIANGLE_STRIP || type == ALLEGRO_PRIM_TRIANGLE_FAN)) {
        ShapeKey k;
        memset(&k, 0, sizeof(k));
        k.kind = SHAPE_PRIM;
        k.type = type;
        k.n = n;
        float px[K_GUI_SHAPE_MAX_POINTS], py[K_GUI_SHAPE_MAX_POINTS];
        for (int i = 0; i < n; i++) {
            px[i] = k.xy[2 * i] = v[i].x;
            py[i] = k.xy[2 * i + 1] = v[i].y;
        }
        int x0, y0, w, h;
        if (_shape_applies(&k, px, py, n, 0, color, &x0, &y0, &w, &h) && _shape_kept(k, x0, y0, w, h, color))
            return;
    }
    if (!_batch_take(v, n, type)) {
        _batch_flush();
        al_draw_prim(v, NULL, NULL, 0, n, type);
    }
}

void _draw_line_allegro(float x1, float y1, float x2, float y2, ALLEGRO_COLOR color, float thickness)
{
    /* the quad al_draw_line draws for a thick line */
    const float len = hypotf(x2 - x1, y2 - y1);
    if (thickness > 0 && len > 0) {
        const float tx = 0.5f * thickness * (y2 - y1) / len, ty = 0.5f * thickness * -(x2 - x1) / len;
        const float xs[4] = {x1 + tx, x1 - tx, x2 - tx, x2 + tx}, ys[4] = {y1 + ty, y1 - ty, y2 - ty, y2 + ty};
        ALLEGRO_VERTEX v[4];
        _solid_vertices(v, xs, ys, 4, color);
        if (_batch_take(v, 4, ALLEGRO_PRIM_TRIANGLE_FAN))
            return;
    }
    _batch_flush();
    al_draw_line(x1, y1, x2, y2, color, thickness);
}

void _draw_line(float x1, float y1, float x2, float y2, ALLEGRO_COLOR color, float thickness)
{
    if (_draws_nothing(color))
        return;
    if (thickness > 0 && (x1 == x2 || y1 == y2)) {
        _axis_line(x1, y1, x2, y2, color, thickness);
        return;
    }
    ShapeKey k;
    memset(&k, 0, sizeof(k));
    k.kind = SHAPE_LINE;
    k.n = 2;
    k.xy[0] = x1;
    k.xy[1] = y1;
    k.xy[2] = x2;
    k.xy[3] = y2;
    k.xy[4] = thickness;
    const float px[2] = {x1, x2}, py[2] = {y1, y2};
    int x0, y0, w, h;
    if (_shape_applies(&k, px, py, 2, thickness > 0 ? thickness : 1, color, &x0, &y0, &w, &h) &&
        _shape_kept(k, x0, y0, w, h, color))
        return;
    _draw_line_allegro(x1, y1, x2, y2, color, thickness);
}

int _blend_mask_at(const uint8_t *mask, int x0, int y0, int w, int h, ALLEGRO_COLOR color)
{
    ALLEGRO_BITMAP *target = al_get_target_bitmap();
    int cx, cy, cw, ch;
    al_get_clipping_rectangle(&cx, &cy, &cw, &ch);
    const int lx0 = x0 > cx ? x0 : cx, ly0 = y0 > cy ? y0 : cy;
    const int lx1 = x0 + w < cx + cw ? x0 + w : cx + cw, ly1 = y0 + h < cy + ch ? y0 + h : cy + ch;
    if (lx1 <= lx0 || ly1 <= ly0)
        return 1;
    ALLEGRO_LOCKED_REGION *lr =
        al_lock_bitmap_region(target, lx0, ly0, lx1 - lx0, ly1 - ly0, ALLEGRO_PIXEL_FORMAT_ANY, ALLEGRO_LOCK_READWRITE);
    if (!lr)
        return 0;
    if (lr->format != ALLEGRO_PIXEL_FORMAT_ARGB_8888 && lr->format != ALLEGRO_PIXEL_FORMAT_ABGR_8888) {
        al_unlock_bitmap(target);
        return 0;
    }
    /* the colour in 8-bit steps, in the target's byte order (alpha is the last byte of both layouts) */
    auto to8 = [](float v) { return v <= 0 ? (uint8_t)0 : v >= 1 ? (uint8_t)255 : (uint8_t)(v * 255.0f + 0.5f); };
    const bool argb = lr->format == ALLEGRO_PIXEL_FORMAT_ARGB_8888;
    const uint8_t col[4] = {to8(argb ? color.b : color.r), to8(color.g), to8(argb ? color.r : color.b), to8(color.a)};
    for (int y = ly0; y < ly1; y++) {
        const uint8_t *m = &mask[(size_t)(y - y0) * (size_t)w + (size_t)(lx0 - x0)];
        _blend_row_mask((uint32_t *)((char *)lr->data + (ptrdiff_t)(y - ly0) * lr->pitch), m, lx1 - lx0, col);
    }
    al_unlock_bitmap(target);
    return 1;
}

void _alpha_box(const ALLEGRO_LOCKED_REGION *lr, int w, int h, int *x0, int *y0, int *x1, int *y1)
{
    *x0 = w;
    *y0 = h;
    *x1 = 0;
    *y1 = 0;
    for (int y = 0; y < h; y++) {
        const uint32_t *row = (const uint32_t *)((const char *)lr->data + (ptrdiff_t)y * lr->pitch);
        for (int x = 0; x < w; x++) {
            if (row[x] >> 24) {
                *x0 = x < *x0 ? x : *x0;
                *x1 = x + 1 > *x1 ? x + 1 : *x1;
                *y0 = y < *y0 ? y : *y0;
                *y1 = y + 1;
            }
        }
    }
}

void _alpha_copy(const ALLEGRO_LOCKED_REGION *lr, int x0, int y0, int x1, int y1, std::vector<uint8_t> *out)
{
    const int w = x1 > x0 ? x1 - x0 : 0, h = y1 > y0 ? y1 - y0 : 0;
    out->resize((size_t)w * (size_t)h);
    for (int y = 0; y < h; y++) {
        const uint32_t *row = (const uint32_t *)((const char *)lr->data + (ptrdiff_t)(y + y0) * lr->pitch) + x0;
        for (int x = 0; x < w; x++)
            (*out)[(size_t)y * (size_t)w + (size_t)x] = (uint8_t)(row[x] >> 24);
    }
}

int _draw_shapes_held(void)
{
    int n = 0;
    for (const ShapeSlot &s : shape_slots)
        n += s.valid;
    return n;
}
