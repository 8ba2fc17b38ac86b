/* Drawn text runs. On a memory target Allegro draws every glyph as two textured triangles through its general
 * software rasteriser, which is most of a frame's cost; here a short run is drawn once as a coverage mask and
 * later composited straight into the locked target with the caller's colour. Glyph overlaps compose the same way
 * in the mask as on the target ("over" is associative and linear in the tint), so the result is Allegro's own
 * within rounding. Display targets and anything unusual (a scaling transform, another blender, long runs) go to
 * Allegro as before. */
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <allegro5/allegro_primitives.h>

#include <vector>

#include "k_gui_internal.h"
#include "k_gui_kept.h"

namespace {

/* Runs longer than this many bytes, or masks larger than this many pixels, are not kept. */
constexpr size_t K_GUI_RUN_MAX_LEN = 256;
constexpr int K_GUI_RUN_MAX_PIXELS = 128 * 1024;
/* Slots of the run table, and the mask bytes all slots may hold together before the table starts over. */
constexpr size_t K_GUI_RUN_SLOTS = 512;
constexpr size_t K_GUI_RUN_BUDGET = 8u << 20;
/* Spare pixels around the measured box for glyphs that reach past it. */
constexpr int K_GUI_RUN_MARGIN = 2;

struct RunSlot {
    ALLEGRO_FONT *font;
    int line_h;
    uint32_t hash;
    float fx, fy; /* fraction of the target position the mask was drawn at */
    uint16_t len;
    char text[K_GUI_RUN_MAX_LEN];
    int keyed; /* the key fields hold a run seen before */
    int valid; /* mask, ox, oy, w and h hold its drawing */
    uint64_t used;
    int ox, oy; /* where the mask's corner lies relative to the whole-pixel draw position */
    int w, h;
    std::vector<uint8_t> mask;
    uint64_t atlas_generation; /* a display's atlas holds the run at (ax, ay) while its generation is this */
    int ax, ay, aleft, atop, aw, ah; /* and the box it drew there, relative to the draw position */
};

KeptTable<RunSlot, K_GUI_RUN_SLOTS> run_slots;
size_t run_bytes;
uint64_t run_clock;

void _runs_clear(const ALLEGRO_FONT *font)
{
    for (RunSlot &s : run_slots) {
        if (!font || s.font == font) {
            run_bytes -= s.mask.capacity();
            std::vector<uint8_t>().swap(s.mask);
            s.valid = 0;
            s.keyed = 0;
            s.font = NULL;
        }
    }
}

/* The box a run's glyphs may cover, relative to its draw position, with a margin; false when too large. */
bool _run_box(ALLEGRO_FONT *font, const char *text, int *left, int *top, int *w, int *h)
{
    int bx, by, bw, bh;
    al_get_text_dimensions(font, text, &bx, &by, &bw, &bh);
    const int tw = al_get_text_width(font, text);
    const int lh = al_get_font_line_height(font);
    *left = (bx < 0 ? bx : 0) - K_GUI_RUN_MARGIN;
    *top = (by < 0 ? by : 0) - K_GUI_RUN_MARGIN;
    const int right = (bx + bw > tw ? bx + bw : tw) + K_GUI_RUN_MARGIN + 1;
    const int bottom = (by + bh > lh ? by + bh : lh) + K_GUI_RUN_MARGIN + 1;
    *w = right - *left;
    *h = bottom - *top;
    return *w > 0 && *h > 0 && *w * *h <= K_GUI_RUN_MAX_PIXELS;
}

/* Draws the run in opaque white onto a transparent memory bitmap and keeps its alpha. 0 when that failed. */
int _run_render(RunSlot *slot, ALLEGRO_FONT *font, const char *text, float fx, float fy)
{
    int left, top, w, h;
    if (!_run_box(font, text, &left, &top, &w, &h))
        return 0;

    ALLEGRO_STATE state;
    al_store_state(&state, ALLEGRO_STATE_TARGET_BITMAP | ALLEGRO_STATE_BLENDER | ALLEGRO_STATE_TRANSFORM |
                               ALLEGRO_STATE_NEW_BITMAP_PARAMETERS);
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
    al_set_new_bitmap_format(ALLEGRO_PIXEL_FORMAT_ARGB_8888);
    ALLEGRO_BITMAP *bmp = al_create_bitmap(w, h);
    int ok = 0, kept_x = 0, kept_y = 0, kept_w = 0, kept_h = 0;
    if (bmp) {
        al_set_target_bitmap(bmp);
        ALLEGRO_TRANSFORM identity;
        al_identity_transform(&identity);
        al_use_transform(&identity);
        al_set_blender(ALLEGRO_ADD, ALLEGRO_ONE, ALLEGRO_INVERSE_ALPHA);
        al_clear_to_color(al_map_rgba(0, 0, 0, 0));
        al_draw_text(font, al_map_rgba(255, 255, 255, 255), (float)-left + fx, (float)-top + fy, 0, text);
        ALLEGRO_LOCKED_REGION *lr =
            al_lock_bitmap(bmp, ALLEGRO_PIXEL_FORMAT_ARGB_8888, ALLEGRO_LOCK_READONLY);
        if (lr) {
            /* only the box of pixels the glyphs cover is kept: the margins and the empty line space cost nothing */
            int kx0, ky0, kx1, ky1;
            _alpha_box(lr, w, h, &kx0, &ky0, &kx1, &ky1);
            if (kx1 <= kx0)
                kx0 = ky0 = kx1 = ky1 = 0;
            kept_x = kx0;
            kept_y = ky0;
            kept_w = kx1 - kx0;
            kept_h = ky1 - ky0;
            run_bytes -= slot->mask.capacity();
            _alpha_copy(lr, kx0, ky0, kx1, ky1, &slot->mask);
            run_bytes += slot->mask.capacity();
            al_unlock_bitmap(bmp);
            ok = 1;
        }
    }
    al_restore_state(&state);
    if (bmp)
        al_destroy_bitmap(bmp);
    if (!ok)
        return 0;
    slot->ox = left + kept_x;
    slot->oy = top + kept_y;
    slot->w = kept_w;
    slot->h = kept_h;
    return 1;
}

void _run_key(RunSlot *slot, ALLEGRO_FONT *font, int line_h, uint32_t hash, float fx, float fy, const char *text,
              size_t len)
{
    slot->font = font;
    slot->line_h = line_h;
    slot->hash = hash;
    slot->fx = fx;
    slot->fy = fy;
    slot->len = (uint16_t)len;
    memcpy(slot->text, text, len);
    slot->keyed = 1;
}

RunSlot *_run_slot(ALLEGRO_FONT *font, const char *text, size_t len, float fx, float fy, bool want_mask)
{
    uint32_t hash = 0x811C9DC5u;
    for (size_t i = 0; i < len; i++)
        hash = (hash ^ (unsigned char)text[i]) * 16777619u;
    uint32_t bits[2];
    memcpy(&bits[0], &fx, sizeof(float));
    memcpy(&bits[1], &fy, sizeof(float));
    hash ^= bits[0] * 0x9E3779B1u;
    hash = (hash ^ bits[1]) * 16777619u;
    hash ^= (uint32_t)((uintptr_t)font >> 4);
    /* FNV's low bits barely depend on the bytes: mix all bits down before picking the pair of slots */
    hash ^= hash >> 16;
    hash *= 0x85EBCA6Bu;
    hash ^= hash >> 13;
    hash *= 0xC2B2AE35u;
    hash ^= hash >> 16;
    const int line_h = al_get_font_line_height(font);
    RunSlot *pair = &run_slots.slots()[(hash % (K_GUI_RUN_SLOTS / 2)) * 2];
    for (int i = 0; i < 2; i++) {
        RunSlot *s = &pair[i];
        if (s->keyed && s->font == font && s->line_h == line_h && s->hash == hash && s->len == len && s->fx == fx &&
            s->fy == fy && memcmp(s->text, text, len) == 0) {
            s->used = ++run_clock;
            if (s->valid || !want_mask)
                return s;
            /* seen before: a run drawn again is worth its mask */
            if (run_bytes > K_GUI_RUN_BUDGET)
                _runs_clear(NULL);
            if (!_run_render(s, font, text, fx, fy)) {
                s->keyed = 0;
                return NULL;
            }
            /* the budget check above may have emptied the table, this slot's key with it */
            _run_key(s, font, line_h, hash, fx, fy, text, len);
            s->valid = 1;
            s->atlas_generation = 0;
            return s;
        }
    }
    /* A run seen for the first time only takes a slot (the pair's least recently used one) and is drawn by
     * Allegro: texts that change every frame, such as the rows of a scrolling view, cost no more than before. */
    RunSlot *slot = _kept_victim(pair);
    slot->used = ++run_clock;
    slot->valid = 0;
    slot->atlas_generation = 0;
    _run_key(slot, font, line_h, hash, fx, fy, text, len);
    return NULL;
}

/* Composites the mask at (px, py) in target pixels: the run's colour scaled by the coverage, "over" the target. */
int _run_blit(const RunSlot *slot, int px, int py, ALLEGRO_COLOR color)
{
    return _blend_mask_at(slot->mask.data(), px + slot->ox, py + slot->oy, slot->w, slot->h, color);
}

/* The whole-pixel and fractional target position of a run drawn at (x, y) with flags, when the cached path
 * applies to the current target. */
bool _run_applies(ALLEGRO_FONT *font, const char *text, size_t len, float *x, float *y, int flags)
{
    if (len == 0 || len >= K_GUI_RUN_MAX_LEN || (flags & ~(ALLEGRO_ALIGN_CENTRE | ALLEGRO_ALIGN_RIGHT)))
        return false;
    /* memory targets take the run's mask directly, display targets from their atlas in the open batch */
    ALLEGRO_BITMAP *target = al_get_target_bitmap();
    if (!target || !((al_get_bitmap_flags(target) & ALLEGRO_MEMORY_BITMAP) ? _memory_target_default_blend()
                                                                           : _batch_open() && _default_blender()))
        return false;
    const ALLEGRO_TRANSFORM *t = al_get_current_transform();
    if (t && (t->m[0][0] != 1 || t->m[1][1] != 1 || t->m[0][1] != 0 || t->m[1][0] != 0))
        return false;
    /* the same alignment Allegro applies: whole-pixel halves for centring */
    /* (widths from the measure cache: whole pixels, as Allegro's) */
    if (flags & ALLEGRO_ALIGN_CENTRE)
        *x -= (float)((int)_kgui_text_width(font, text) / 2);
    else if (flags & ALLEGRO_ALIGN_RIGHT)
        *x -= _kgui_text_width(font, text);
    if (t) {
        *x += t->m[3][0];
        *y += t->m[3][1];
    }
    return isfinite(*x) && isfinite(*y) && fabsf(*x) < 1e6f && fabsf(*y) < 1e6f;
}

/* Draws the run in white into an area of the display's atlas (by Allegro, so covered exactly as the driver
 * covers it on the display), unless it is still there. The atlas, or NULL. */
ALLEGRO_BITMAP *_run_in_atlas(RunSlot *slot, ALLEGRO_FONT *font, const char *text)
{
    int left, top, w, h;
    if (!_run_box(font, text, &left, &top, &w, &h))
        return NULL;
    const uint64_t had = slot->atlas_generation;
    ALLEGRO_BITMAP *atlas = _atlas_reserve(w, h, &slot->atlas_generation, &slot->ax, &slot->ay);
    if (!atlas || slot->atlas_generation == had)
        return atlas;
    const bool cleared = _atlas_clear_area(atlas, slot->ax, slot->ay, w, h);
    ALLEGRO_STATE state;
    al_store_state(&state, ALLEGRO_STATE_TARGET_BITMAP | ALLEGRO_STATE_BLENDER);
    al_set_target_bitmap(atlas);
    ALLEGRO_TRANSFORM identity;
    al_identity_transform(&identity);
    al_use_transform(&identity);
    al_set_blender(ALLEGRO_ADD, ALLEGRO_ONE, ALLEGRO_INVERSE_ALPHA);
    al_set_clipping_rectangle(slot->ax, slot->ay, w, h);
    if (!cleared)
        al_clear_to_color(al_map_rgba(0, 0, 0, 0));
    al_draw_text(font, al_map_rgba(255, 255, 255, 255), (float)(slot->ax - left) + slot->fx,
                 (float)(slot->ay - top) + slot->fy, 0, text);
    al_reset_clipping_rectangle();
    al_restore_state(&state);
    slot->aleft = left;
    slot->atop = top;
    slot->aw = w;
    slot->ah = h;
    return atlas;
}

/* Puts the run, drawn in the display's atlas, into the open batch with its draw position at target pixel
 * (px, py): the colour scales the white coverage, as Allegro's glyphs are tinted. */
bool _run_batch(RunSlot *slot, ALLEGRO_FONT *font, const char *text, int px, int py, ALLEGRO_COLOR color)
{
    /* A glyph edge half way between pixels lies on the pixel centres: the driver settles such ties by the
     * direction it draws in, which differs between the display and a texture, so those runs stay Allegro's. */
    if (slot->fx == 0.5f || slot->fy == 0.5f)
        return false;
    ALLEGRO_BITMAP *atlas = _run_in_atlas(slot, font, text);
    const ALLEGRO_TRANSFORM *t = al_get_current_transform();
    if (!atlas || !t)
        return false;
    /* in drawing coordinates: the transform's translation is added again when the batch is drawn */
    const float x0 = (float)(px + slot->aleft) - t->m[3][0], y0 = (float)(py + slot->atop) - t->m[3][1];
    const float w = (float)slot->aw, h = (float)slot->ah, u = (float)slot->ax, v = (float)slot->ay;
    const float xs[4] = {x0, x0 + w, x0 + w, x0}, ys[4] = {y0, y0, y0 + h, y0 + h};
    const float us[4] = {u, u + w, u + w, u}, vs[4] = {v, v, v + h, v + h};
    ALLEGRO_VERTEX q[4];
    for (int i = 0; i < 4; i++) {
        q[i].x = xs[i];
        q[i].y = ys[i];
        q[i].z = 0;
        q[i].u = us[i];
        q[i].v = vs[i];
        q[i].color = color;
    }
    return _batch_take_textured(q, 4, ALLEGRO_PRIM_TRIANGLE_FAN, atlas);
}

} // namespace

void _draw_text(ALLEGRO_FONT *font, ALLEGRO_COLOR color, float x, float y, int flags, const char *text)
{
    if (!font || !text || !*text)
        return;
    const size_t len = strlen(text);
    float tx = x, ty = y;
    if (_run_applies(font, text, len, &tx, &ty, flags)) {
        const float ix = floorf(tx), iy = floorf(ty);
        const bool memory = al_get_bitmap_flags(al_get_target_bitmap()) & ALLEGRO_MEMORY_BITMAP;
        RunSlot *slot = _run_slot(font, text, len, tx - ix, ty - iy, memory);
        if (slot && (memory ? _run_blit(slot, (int)ix, (int)iy, color)
                            : _run_batch(slot, font, text, (int)ix, (int)iy, color)))
            return;
    }
    _batch_flush();
    al_draw_text(font, color, x, y, flags, text);
}

void _draw_text_runs_forget(const ALLEGRO_FONT *font)
{
    _runs_clear(font);
}
