/* Bitmaps drawn onto memory bitmaps. Allegro's software rasteriser fetches, converts and blends every pixel of a
 * drawn bitmap through its general shader. A bitmap drawn again where it was drawn before instead takes the texel
 * of each covered target pixel from a kept table, which Allegro itself filled once by drawing a bitmap of texel
 * coordinates there with the same transform; later draws fetch those texels and blend them straight in. So the
 * pixels covered and the texel each of them shows are Allegro's own, and the blend is the drawing layer's 8-bit
 * premultiplied "over". Anything else (display targets, filtering or tinting, other blenders, rotations, other
 * pixel layouts) is drawn by Allegro. */
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "k_gui_internal.h"
#include "k_gui_kept.h"

namespace {

/* Table slots, the target pixels one table may cover, and the bytes all tables may hold together. */
constexpr size_t K_GUI_BLIT_SLOTS = 1024;
constexpr int K_GUI_BLIT_MAX_PIXELS = 512 * 512;
constexpr size_t K_GUI_BLIT_BUDGET = 16u << 20;
/* Texel coordinates are kept in 12 bits each. */
constexpr int K_GUI_BLIT_MAX_SIDE = 4096;

struct BlitKey {
    int bw, bh, flags;
    float sx, sy, sw, sh, dx, dy, dw, dh;
    float m00, m11, m30, m31; /* the current transform (no rotation) */

    bool operator==(const BlitKey &o) const { return memcmp(this, &o, sizeof(*this)) == 0; }
};

struct BlitSlot {
    BlitKey key;
    int keyed; /* the key was seen before */
    int valid; /* the table below holds its texels */
    uint64_t used;
    int x0, y0, w, h;          /* the table's box in target pixels */
    std::vector<int32_t> span; /* per row: first and end column (relative to x0), end <= first when empty */
    std::vector<uint32_t> texel; /* per pixel of the box: (y << 16) | x of the source texel */
    std::vector<int32_t> offset; /* the same as byte offsets in a source locked with pitch offset_pitch */
    int offset_pitch;
};

KeptTable<BlitSlot, K_GUI_BLIT_SLOTS> blit_slots;
size_t blit_bytes;
uint64_t blit_clock;

size_t _slot_bytes(const BlitSlot &s)
{
    return s.span.capacity() * sizeof(int32_t) + s.texel.capacity() * sizeof(uint32_t) +
           s.offset.capacity() * sizeof(int32_t);
}

void _slots_clear(void)
{
    for (BlitSlot &s : blit_slots) {
        std::vector<int32_t>().swap(s.span);
        std::vector<uint32_t>().swap(s.texel);
        std::vector<int32_t>().swap(s.offset);
        s.valid = 0;
        s.keyed = 0;
    }
    blit_bytes = 0;
}

/* The layout of a locked 32-bit region the paths handle: 1 ARGB, 2 ABGR, 0 neither. */
int _layout(int format)
{
    return format == ALLEGRO_PIXEL_FORMAT_ARGB_8888 ? 1 : format == ALLEGRO_PIXEL_FORMAT_ABGR_8888 ? 2 : 0;
}

/* A memory bitmap of the source's size whose texels hold their own coordinates, opaque. */
ALLEGRO_BITMAP *_coordinate_bitmap(int bw, int bh)
{
    ALLEGRO_BITMAP *b = al_create_bitmap(bw, bh);
    if (!b)
        return NULL;
    ALLEGRO_LOCKED_REGION *lr = al_lock_bitmap(b, ALLEGRO_PIXEL_FORMAT_ARGB_8888, ALLEGRO_LOCK_WRITEONLY);
    if (!lr) {
        al_destroy_bitmap(b);
        return NULL;
    }
    for (int y = 0; y < bh; y++) {
        uint32_t *row = (uint32_t *)((char *)lr->data + (ptrdiff_t)y * lr->pitch);
        for (int x = 0; x < bw; x++)
            row[x] = 0xFF000000u | ((uint32_t)(x & 0xFF) << 16) | ((uint32_t)(((x >> 8) & 0xF) | ((y >> 8) << 4)) << 8) |
                     (uint32_t)(y & 0xFF);
    }
    al_unlock_bitmap(b);
    return b;
}

/* Lets Allegro draw the coordinate bitmap as the key says, inside the box, and keeps what each pixel got. */
int _slot_render(BlitSlot *slot, const BlitKey &k, const ALLEGRO_TRANSFORM *t, int x0, int y0, int w, int h)
{
    ALLEGRO_STATE state;
    al_store_state(&state, ALLEGRO_STATE_TARGET_BITMAP | ALLEGRO_STATE_BLENDER | ALLEGRO_STATE_NEW_BITMAP_PARAMETERS);
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
    al_set_new_bitmap_format(ALLEGRO_PIXEL_FORMAT_ARGB_8888);
    int ok = 0;
    ALLEGRO_BITMAP *scratch = _kept_scratch(x0 + w, y0 + h);
    ALLEGRO_BITMAP *coords = scratch ? _coordinate_bitmap(k.bw, k.bh) : NULL;
    if (coords) {
        al_set_target_bitmap(scratch);
        al_use_transform(t);
        al_set_blender(ALLEGRO_ADD, ALLEGRO_ONE, ALLEGRO_INVERSE_ALPHA);
        al_set_clipping_rectangle(x0, y0, w, h);
        al_clear_to_color(al_map_rgba(0, 0, 0, 0));
        al_draw_scaled_bitmap(coords, k.sx, k.sy, k.sw, k.sh, k.dx, k.dy, k.dw, k.dh, k.flags);
        ALLEGRO_LOCKED_REGION *lr =
            al_lock_bitmap_region(scratch, x0, y0, w, h, ALLEGRO_PIXEL_FORMAT_ARGB_8888, ALLEGRO_LOCK_READONLY);
        if (lr) {
            blit_bytes -= _slot_bytes(*slot);
            slot->span.assign((size_t)h * 2, 0);
            slot->texel.assign((size_t)w * (size_t)h, 0);
            slot->offset.assign((size_t)w * (size_t)h, 0);
            slot->offset_pitch = 0;
            blit_bytes += _slot_bytes(*slot);
            ok = 1;
            for (int y = 0; y < h && ok; y++) {
                const uint32_t *row = (const uint32_t *)((const char *)lr->data + (ptrdiff_t)y * lr->pitch);
                int first = -1, end = -1;
                for (int x = 0; x < w; x++) {
                    const uint32_t c = row[x];
                    if ((c >> 24) == 0)
                        continue;
                    const uint32_t tx = ((c >> 16) & 0xFF) | ((c >> 8) & 0xF) << 8;
                    const uint32_t ty = (c & 0xFF) | ((c >> 12) & 0xF) << 8;
                    /* anything but a whole texel, or a row with a gap, is not a plain quad: leave it to Allegro */
                    if ((c >> 24) != 0xFF || tx >= (uint32_t)k.bw || ty >= (uint32_t)k.bh || (end >= 0 && end != x)) {
                        ok = 0;
                        break;
                    }
                    if (first < 0)
                        first = x;
                    end = x + 1;
                    slot->texel[(size_t)y * (size_t)w + (size_t)x] = (ty << 16) | tx;
                }
                slot->span[2 * (size_t)y] = first < 0 ? 0 : first;
                slot->span[2 * (size_t)y + 1] = first < 0 ? 0 : end;
            }
            al_unlock_bitmap(scratch);
        }
        al_destroy_bitmap(coords);
    }
    al_restore_state(&state);
    if (!ok)
        return 0;
    slot->x0 = x0;
    slot->y0 = y0;
    slot->w = w;
    slot->h = h;
    return 1;
}

/* The slot holding the texels for this key, or NULL when Allegro should draw (first sight, or no table). */
BlitSlot *_blit_slot(const BlitKey &k, const ALLEGRO_TRANSFORM *t, int x0, int y0, int w, int h)
{
    return _kept_find(
        blit_slots.slots(), K_GUI_BLIT_SLOTS, k, _kept_hash(&k, sizeof(k)), &blit_clock,
        [&](BlitSlot *s) { return _slot_render(s, k, t, x0, y0, w, h) != 0; },
        [] { return blit_bytes > K_GUI_BLIT_BUDGET; }, _slots_clear);
}

/* Blends the slot's texels of bitmap into the target inside the clipping rectangle. 0 when it could not. */
int _blit(BlitSlot *slot, ALLEGRO_BITMAP *bitmap)
{
    ALLEGRO_BITMAP *target = al_get_target_bitmap();
    int cx, cy, cw, ch;
    al_get_clipping_rectangle(&cx, &cy, &cw, &ch);
    const int lx0 = slot->x0 > cx ? slot->x0 : cx, ly0 = slot->y0 > cy ? slot->y0 : cy;
    const int lx1 = slot->x0 + slot->w < cx + cw ? slot->x0 + slot->w : cx + cw;
    const int ly1 = slot->y0 + slot->h < cy + ch ? slot->y0 + slot->h : cy + ch;
    if (lx1 <= lx0 || ly1 <= ly0)
        return 1;
    ALLEGRO_LOCKED_REGION *src = al_lock_bitmap(bitmap, ALLEGRO_PIXEL_FORMAT_ANY, ALLEGRO_LOCK_READONLY);
    if (!src)
        return 0;
    ALLEGRO_LOCKED_REGION *dst =
        al_lock_bitmap_region(target, lx0, ly0, lx1 - lx0, ly1 - ly0, ALLEGRO_PIXEL_FORMAT_ANY, ALLEGRO_LOCK_READWRITE);
    if (!dst || !_layout(src->format) || src->format != dst->format) {
        if (dst)
            al_unlock_bitmap(target);
        al_unlock_bitmap(bitmap);
        return 0;
    }
    if (slot->offset_pitch != src->pitch) {
        for (size_t i = 0; i < slot->texel.size(); i++)
            slot->offset[i] = (int32_t)(slot->texel[i] >> 16) * src->pitch + (int32_t)(slot->texel[i] & 0xFFFF) * 4;
        slot->offset_pitch = src->pitch;
    }
    for (int y = ly0; y < ly1; y++) {
        const size_t r = (size_t)(y - slot->y0);
        int first = slot->x0 + slot->span[2 * r], end = slot->x0 + slot->span[2 * r + 1];
        if (first < lx0)
            first = lx0;
        if (end > lx1)
            end = lx1;
        if (end <= first)
            continue;
        uint32_t *row = (uint32_t *)((char *)dst->data + (ptrdiff_t)(y - ly0) * dst->pitch);
        _blend_row_gathered(row + (first - lx0), (const char *)src->data,
                            &slot->offset[r * (size_t)slot->w + (size_t)(first - slot->x0)], end - first);
    }
    al_unlock_bitmap(target);
    al_unlock_bitmap(bitmap);
    return 1;
}

/* Fills the key and the target box of a draw the texel tables can serve; false when Allegro should draw. */
bool _blit_applies(ALLEGRO_BITMAP *bitmap, float sx, float sy, float sw, float sh, float dx, float dy, float dw,
                   float dh, int flags, BlitKey *k, int *x0, int *y0, int *w, int *h)
{
    if (!bitmap || (flags & ~(ALLEGRO_FLIP_HORIZONTAL | ALLEGRO_FLIP_VERTICAL)) || !_memory_target_default_blend())
        return false;
    ALLEGRO_BITMAP *target = al_get_target_bitmap();
    const int bflags = al_get_bitmap_flags(bitmap);
    if (!(bflags & ALLEGRO_MEMORY_BITMAP) || (bflags & (ALLEGRO_MIN_LINEAR | ALLEGRO_MAG_LINEAR | ALLEGRO_MIPMAP)))
        return false;
    ALLEGRO_BITMAP *tp = al_get_parent_bitmap(target) ? al_get_parent_bitmap(target) : target;
    ALLEGRO_BITMAP *bp = al_get_parent_bitmap(bitmap) ? al_get_parent_bitmap(bitmap) : bitmap;
    if (tp == bp || !_layout(al_get_bitmap_format(bitmap)))
        return false;
    const int bw = al_get_bitmap_width(bitmap), bh = al_get_bitmap_height(bitmap);
    if (bw <= 0 || bh <= 0 || bw > K_GUI_BLIT_MAX_SIDE || bh > K_GUI_BLIT_MAX_SIDE || !(sw > 0) || !(sh > 0) ||
        sx < 0 || sy < 0 || sx + sw > bw || sy + sh > bh || !(dw > 0) || !(dh > 0))
        return false;
    const ALLEGRO_TRANSFORM *t = al_get_current_transform();
    if (!t || t->m[0][1] != 0 || t->m[1][0] != 0 || !(t->m[0][0] > 0) || !(t->m[1][1] > 0))
        return false;
    float x1 = dx, y1 = dy, x2 = dx + dw, y2 = dy + dh;
    al_transform_coordinates(t, &x1, &y1);
    al_transform_coordinates(t, &x2, &y2);
    if (!isfinite(x1) || !isfinite(y1) || !isfinite(x2) || !isfinite(y2) || fabsf(x1) > 1e6f || fabsf(y1) > 1e6f ||
        fabsf(x2) > 1e6f || fabsf(y2) > 1e6f)
        return false;
    /* the pixels the quad can touch, a pixel of margin around them, within the target */
    int bx0 = (int)floorf(x1) - 1, by0 = (int)floorf(y1) - 1, bx1 = (int)ceilf(x2) + 1, by1 = (int)ceilf(y2) + 1;
    const int tw = al_get_bitmap_width(target), th = al_get_bitmap_height(target);
    if (bx0 < 0)
        bx0 = 0;
    if (by0 < 0)
        by0 = 0;
    if (bx1 > tw)
        bx1 = tw;
    if (by1 > th)
        by1 = th;
    if (bx1 <= bx0 || by1 <= by0 || (int64_t)(bx1 - bx0) * (by1 - by0) > K_GUI_BLIT_MAX_PIXELS)
        return false;
    memset(k, 0, sizeof(*k));
    k->bw = bw;
    k->bh = bh;
    k->flags = flags;
    k->sx = sx;
    k->sy = sy;
    k->sw = sw;
    k->sh = sh;
    k->dx = dx;
    k->dy = dy;
    k->dw = dw;
    k->dh = dh;
    k->m00 = t->m[0][0];
    k->m11 = t->m[1][1];
    k->m30 = t->m[3][0];
    k->m31 = t->m[3][1];
    *x0 = bx0;
    *y0 = by0;
    *w = bx1 - bx0;
    *h = by1 - by0;
    return true;
}

} // namespace

ALLEGRO_BITMAP *_kept_scratch(int right, int bottom)
{
    static ALLEGRO_BITMAP *scratch;
    if (scratch && (al_get_bitmap_width(scratch) < right || al_get_bitmap_height(scratch) < bottom)) {
        right = right > al_get_bitmap_width(scratch) ? right : al_get_bitmap_width(scratch);
        bottom = bottom > al_get_bitmap_height(scratch) ? bottom : al_get_bitmap_height(scratch);
        al_destroy_bitmap(scratch);
        scratch = NULL;
    }
    if (!scratch) {
        ALLEGRO_STATE state;
        al_store_state(&state, ALLEGRO_STATE_NEW_BITMAP_PARAMETERS);
        al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
        al_set_new_bitmap_format(ALLEGRO_PIXEL_FORMAT_ARGB_8888);
        scratch = al_create_bitmap(right, bottom);
        al_restore_state(&state);
    }
    return scratch;
}

void _draw_bitmap_scaled(ALLEGRO_BITMAP *bitmap, float sx, float sy, float sw, float sh, float dx, float dy, float dw,
                         float dh, int flags)
{
    if (!bitmap)
        return;
    BlitKey k;
    int x0, y0, w, h;
    if (_blit_applies(bitmap, sx, sy, sw, sh, dx, dy, dw, dh, flags, &k, &x0, &y0, &w, &h)) {
        BlitSlot *slot = _blit_slot(k, al_get_current_transform(), x0, y0, w, h);
        if (slot && _blit(slot, bitmap))
            return;
    }
    _batch_flush();
    al_draw_scaled_bitmap(bitmap, sx, sy, sw, sh, dx, dy, dw, dh, flags);
}

int _draw_bitmap_tables_held(void)
{
    int n = 0;
    for (const BlitSlot &s : blit_slots)
        n += s.valid;
    return n;
}
