/* Batched triangles for display targets. A GL driver pays for every draw call far more than for its few vertices,
 * and a window is drawn from hundreds of small fills and outlines. While a batch is open (_batch_begin), the
 * drawing layer's solid shapes on a display target are collected as one triangle list in drawing order and drawn
 * with a single al_draw_prim when anything else is about to draw (text, bitmaps, Allegro's own shapes: they call
 * _batch_flush first), when the batch closes, or when the target, clip, transform or blender the collected
 * triangles were meant for has changed (they are then drawn under the state they were collected in). The same
 * triangles in the same order land on the same pixels as when drawn one call at a time. Memory targets are
 * never batched: they have their own pixel paths. */
#include <string.h>

#include <allegro5/allegro_primitives.h>

#include <vector>

#include "k_gui_internal.h"

namespace {

struct Batch {
    int depth;  /* nesting of open batches */
    int paused; /* the depth put aside by _batch_pause */
    std::vector<ALLEGRO_VERTEX> v;
    /* the state the collected triangles are for */
    ALLEGRO_BITMAP *texture; /* the display's atlas, or none */
    ALLEGRO_BITMAP *target;
    int cx, cy, cw, ch;
    ALLEGRO_TRANSFORM transform;
    int blender[6];
};

Batch batch;

struct DrawState {
    ALLEGRO_BITMAP *target;
    int cx, cy, cw, ch;
    const ALLEGRO_TRANSFORM *transform;
    int blender[6];
};

void _current(DrawState *s)
{
    s->target = al_get_target_bitmap();
    al_get_clipping_rectangle(&s->cx, &s->cy, &s->cw, &s->ch);
    s->transform = al_get_current_transform();
    al_get_separate_blender(&s->blender[0], &s->blender[1], &s->blender[2], &s->blender[3], &s->blender[4],
                            &s->blender[5]);
}

bool _same_state(const DrawState &s)
{
    return s.target == batch.target && s.cx == batch.cx && s.cy == batch.cy && s.cw == batch.cw &&
           s.ch == batch.ch && s.transform && memcmp(s.transform, &batch.transform, sizeof(batch.transform)) == 0 &&
           memcmp(s.blender, batch.blender, sizeof(batch.blender)) == 0;
}

void _set_blender(const int *b)
{
    al_set_separate_blender(b[0], b[1], b[2], b[3], b[4], b[5]);
}

/* Draws what was collected under the state it was collected in, and empties the batch. */
void _draw_collected(void)
{
    if (batch.v.empty())
        return;
    DrawState now;
    _current(&now);
    const bool same = _same_state(now);
    ALLEGRO_TRANSFORM saved;
    if (!same) {
        if (now.transform)
            al_copy_transform(&saved, now.transform);
        al_set_target_bitmap(batch.target);
        al_set_clipping_rectangle(batch.cx, batch.cy, batch.cw, batch.ch);
        al_use_transform(&batch.transform);
        _set_blender(batch.blender);
    }
    al_draw_prim(batch.v.data(), NULL, batch.texture, 0, (int)batch.v.size(), ALLEGRO_PRIM_TRIANGLE_LIST);
    batch.v.clear();
    if (!same) {
        /* the batch's state was set on its own target: put that target's back where it differs */
        if (now.target == batch.target) {
            al_set_clipping_rectangle(now.cx, now.cy, now.cw, now.ch);
            if (now.transform)
                al_use_transform(&saved);
        }
        al_set_target_bitmap(now.target);
        _set_blender(now.blender);
    }
}

} // namespace

void _batch_begin(void)
{
    batch.depth++;
}

void _batch_end(void)
{
    if (batch.depth > 0 && --batch.depth == 0)
        _draw_collected();
}

void _batch_flush(void)
{
    _draw_collected();
}

void _batch_pause(void)
{
    _draw_collected();
    batch.paused = batch.depth;
    batch.depth = 0;
}

void _batch_resume(void)
{
    batch.depth = batch.paused;
    batch.paused = 0;
}

bool _batch_take_textured(const ALLEGRO_VERTEX *v, int n, int type, ALLEGRO_BITMAP *texture)
{
    if (batch.depth == 0 || n < 3)
        return false;
    ALLEGRO_BITMAP *target = al_get_target_bitmap();
    if (!target || (al_get_bitmap_flags(target) & ALLEGRO_MEMORY_BITMAP))
        return false;
    if (type != ALLEGRO_PRIM_TRIANGLE_LIST && type != ALLEGRO_PRIM_TRIANGLE_STRIP && type != ALLEGRO_PRIM_TRIANGLE_FAN)
        return false;
    DrawState now;
    _current(&now);
    if (!now.transform)
        return false;
    if (!batch.v.empty() && (!_same_state(now) || batch.texture != texture))
        _draw_collected();
    if (batch.v.empty()) {
        batch.texture = texture;
        batch.target = now.target;
        batch.cx = now.cx;
        batch.cy = now.cy;
        batch.cw = now.cw;
        batch.ch = now.ch;
        al_copy_transform(&batch.transform, now.transform);
        memcpy(batch.blender, now.blender, sizeof(batch.blender));
    }
    /* as a list: strips alternate their winding, which nothing culls */
    if (type == ALLEGRO_PRIM_TRIANGLE_LIST) {
        batch.v.insert(batch.v.end(), v, v + n - n % 3);
    } else {
        for (int i = 2; i < n; i++) {
            batch.v.push_back(type == ALLEGRO_PRIM_TRIANGLE_FAN ? v[0] : v[i - 2]);
            batch.v.push_back(v[i - 1]);
            batch.v.push_back(v[i]);
        }
    }
    return true;
}

bool _batch_take(const ALLEGRO_VERTEX *v, int n, int type)
{
    if (batch.depth == 0 || n < 3)
        return false;
    /* with the display's atlas, solid shapes sample its white block and share a call with the text */
    float u, w;
    ALLEGRO_BITMAP *atlas = _atlas_white(&u, &w);
    if (!atlas)
        return _batch_take_textured(v, n, type, NULL);
    ALLEGRO_VERTEX white[64];
    if (n > 64)
        return _batch_take_textured(v, n, type, NULL);
    for (int i = 0; i < n; i++) {
        white[i] = v[i];
        white[i].u = u;
        white[i].v = w;
    }
    return _batch_take_textured(white, n, type, atlas);
}

bool _batch_open(void)
{
    return batch.depth > 0;
}

void _solid_vertices(ALLEGRO_VERTEX *v, const float *xs, const float *ys, int n, ALLEGRO_COLOR color)
{
    for (int i = 0; i < n; i++) {
        memset(&v[i], 0, sizeof(v[i]));
        v[i].x = xs[i];
        v[i].y = ys[i];
        v[i].color = color;
    }
}

bool _batch_rect(float x1, float y1, float x2, float y2, ALLEGRO_COLOR color)
{
    ALLEGRO_VERTEX v[4];
    const float xs[4] = {x1, x1, x2, x2}, ys[4] = {y1, y2, y2, y1};
    _solid_vertices(v, xs, ys, 4, color);
    return _batch_take(v, 4, ALLEGRO_PRIM_TRIANGLE_FAN);
}
