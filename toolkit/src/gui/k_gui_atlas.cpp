/* The drawing atlas of a display: one texture holding a block of white texels and text runs drawn in white by
 * Allegro itself (so covered as the driver covers them), so that a window's solid shapes and its text can go to the GL driver
 * as one textured triangle list instead of a draw call per shape and per text. A solid shape samples the white
 * block, which leaves its vertex colour exactly as it is. Runs are placed on shelves; when the texture is full it
 * starts over (what was collected is drawn first) and runs are placed again as they are drawn. */
#include <string.h>

#include "k_gui_internal.h"

namespace {

constexpr int K_GUI_ATLAS_SIDE = 1024;
/* An atlas starts this tall (a main window's text takes a few shelves) and doubles, up to a square, when full. */
constexpr int K_GUI_ATLAS_START_H = 128;
/* The white block in the texture's corner, and the texel point solid shapes sample (the block's middle). */
constexpr int K_GUI_ATLAS_WHITE = 4;
constexpr float K_GUI_ATLAS_WHITE_UV = 2.0f;
/* Displays whose atlases are kept at once (a main display and a few detached windows). */
constexpr int K_GUI_ATLAS_DISPLAYS = 4;

struct Atlas {
    ALLEGRO_DISPLAY *display;
    ALLEGRO_BITMAP *bitmap;
    int height;          /* of the texture; K_GUI_ATLAS_SIDE wide */
    uint64_t generation; /* changes whenever the placed runs are gone */
    int shelf_y, shelf_h, x; /* the open shelf and the next free column on it */
    uint64_t used;
};

Atlas atlases[K_GUI_ATLAS_DISPLAYS];
uint64_t atlas_generation;
uint64_t atlas_clock;

void _atlas_drop(Atlas *a)
{
    if (a->bitmap)
        al_destroy_bitmap(a->bitmap);
    memset(a, 0, sizeof(*a));
}

/* Sets every byte of the w x h texels at (x, y) to `byte` (255 opaque white, 0 transparent) through a lock. */
bool _atlas_fill_block(ALLEGRO_BITMAP *bitmap, int x, int y, int w, int h, uint8_t byte)
{
    if (w <= 0 || h <= 0)
        return true;
    ALLEGRO_LOCKED_REGION *lr =
        al_lock_bitmap_region(bitmap, x, y, w, h, ALLEGRO_PIXEL_FORMAT_ANY_32_WITH_ALPHA, ALLEGRO_LOCK_WRITEONLY);
    if (!lr)
        return false;
    if (lr->pixel_size != 4) {
        al_unlock_bitmap(bitmap);
        return false;
    }
    for (int r = 0; r < h; r++)
        memset((uint8_t *)lr->data + (ptrdiff_t)r * lr->pitch, byte, (size_t)w * 4);
    al_unlock_bitmap(bitmap);
    return true;
}

/* Empties the atlas for new runs (the white block stays). */
void _atlas_restart(Atlas *a)
{
    a->generation = ++atlas_generation;
    a->shelf_y = 0;
    a->shelf_h = K_GUI_ATLAS_WHITE;
    a->x = K_GUI_ATLAS_WHITE + 1;
}

/* Gives the atlas a new, empty texture of that height with its white block; false (the atlas dropped) when no
 * texture can be made. */
bool _atlas_make(Atlas *a, int height)
{
    if (a->bitmap)
        al_destroy_bitmap(a->bitmap);
    ALLEGRO_STATE state;
    al_store_state(&state, ALLEGRO_STATE_NEW_BITMAP_PARAMETERS);
    al_set_new_bitmap_flags(ALLEGRO_VIDEO_BITMAP);
    al_set_new_bitmap_format(ALLEGRO_PIXEL_FORMAT_ANY_32_WITH_ALPHA);
    a->bitmap = al_create_bitmap(K_GUI_ATLAS_SIDE, height);
    al_restore_state(&state);
    if (!a->bitmap || !(al_get_bitmap_flags(a->bitmap) & ALLEGRO_VIDEO_BITMAP) ||
        !_atlas_fill_block(a->bitmap, 0, 0, K_GUI_ATLAS_WHITE, K_GUI_ATLAS_WHITE, 255)) {
        _atlas_drop(a);
        return false;
    }
    a->height = height;
    return true;
}

/* The atlas of the current target's display, made when it has none; NULL when the target is not a display's or
 * no texture can be made. */
Atlas *_atlas_current(void)
{
    ALLEGRO_BITMAP *target = al_get_target_bitmap();
    ALLEGRO_DISPLAY *display = al_get_current_display();
    if (!target || !display || (al_get_bitmap_flags(target) & ALLEGRO_MEMORY_BITMAP))
        return NULL;
    Atlas *free_slot = NULL;
    for (Atlas &a : atlases) {
        if (a.bitmap && a.display == display) {
            /* a display that went away turned its textures into memory bitmaps; a new one may have its address */
            if (!(al_get_bitmap_flags(a.bitmap) & ALLEGRO_VIDEO_BITMAP)) {
                _atlas_drop(&a);
                free_slot = &a;
                continue;
            }
            a.used = ++atlas_clock;
            return &a;
        }
        if (!a.bitmap && !free_slot)
            free_slot = &a;
    }
    if (!free_slot) {
        free_slot = &atlases[0];
        for (Atlas &a : atlases)
            free_slot = a.used < free_slot->used ? &a : free_slot;
        _batch_flush();
        _atlas_drop(free_slot);
    }
    if (!_atlas_make(free_slot, K_GUI_ATLAS_START_H))
        return NULL;
    free_slot->display = display;
    free_slot->used = ++atlas_clock;
    _atlas_restart(free_slot);
    return free_slot;
}

} // namespace

ALLEGRO_BITMAP *_atlas_white(float *u, float *v)
{
    Atlas *a = _atlas_current();
    if (!a)
        return NULL;
    *u = K_GUI_ATLAS_WHITE_UV;
    *v = K_GUI_ATLAS_WHITE_UV;
    return a->bitmap;
}

ALLEGRO_BITMAP *_atlas_reserve(int w, int h, uint64_t *generation, int *x, int *y)
{
    Atlas *a = _atlas_current();
    if (!a || w <= 0 || h <= 0 || w > K_GUI_ATLAS_SIDE || h > K_GUI_ATLAS_SIDE / 4)
        return NULL;
    if (*generation == a->generation)
        return a->bitmap;
    for (int attempt = 0; attempt < 2; attempt++) {
        if (a->x + w > K_GUI_ATLAS_SIDE) {
            /* a new shelf below the open one */
            a->shelf_y += a->shelf_h + 1;
            a->shelf_h = 0;
            a->x = 0;
        }
        if (a->shelf_y + h <= a->height)
            break;
        /* full: what was collected still shows the runs placed so far, so it is drawn before they are replaced;
         * an atlas not yet at its full size grows instead, so the runs of a busy window stay placed */
        _batch_flush();
        while (a->height < K_GUI_ATLAS_SIDE && attempt == 0) {
            if (!_atlas_make(a, a->height * 2 < K_GUI_ATLAS_SIDE ? a->height * 2 : K_GUI_ATLAS_SIDE))
                return NULL;
            if (a->height >= 2 * h + 2 * K_GUI_ATLAS_WHITE)
                break;
        }
        _atlas_restart(a);
    }
    if (a->shelf_y + h > a->height)
        return NULL;
    *x = a->x;
    *y = a->shelf_y;
    *generation = a->generation;
    a->x += w + 1;
    a->shelf_h = h > a->shelf_h ? h : a->shelf_h;
    return a->bitmap;
}

void _atlas_forget(ALLEGRO_DISPLAY *display)
{
    for (Atlas &a : atlases) {
        if (a.bitmap && a.display == display) {
            _batch_flush();
            _atlas_drop(&a);
        }
    }
}

bool _atlas_clear_area(ALLEGRO_BITMAP *atlas, int x, int y, int w, int h)
{
    return atlas && _atlas_fill_block(atlas, x, y, w, h, 0);
}
