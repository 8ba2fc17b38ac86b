/* The tables of kept drawings on memory bitmaps (bitmap texel tables, shape masks): a key is looked up in a pair
 * of slots picked by its hash. A key seen for the first time only takes the pair's least recently used slot, and
 * the caller draws with Allegro: drawings that change every frame cost nothing more. Seen again, the drawing is
 * made and kept. Slots have the members key, keyed, valid and used. */
#ifndef K_GUI_KEPT_H
#define K_GUI_KEPT_H

#include <stdint.h>
#include <string.h>

#include <allegro5/allegro.h>

#include <memory>
#include <vector>

/* Blends a colour scaled by a w x h coverage mask whose corner is at target pixel (x0, y0) "over" the memory
 * target, inside its clipping rectangle; 0 when the target's layout is not one the row blenders take. */
int _blend_mask_at(const uint8_t *mask, int x0, int y0, int w, int h, ALLEGRO_COLOR color);
/* The box of the first w x h pixels of a locked ARGB region whose alpha is not 0 (x1 <= x0 when there are none),
 * and a copy of the alphas inside such a box (k_gui_shape.cpp). */
void _alpha_box(const ALLEGRO_LOCKED_REGION *lr, int w, int h, int *x0, int *y0, int *x1, int *y1);
void _alpha_copy(const ALLEGRO_LOCKED_REGION *lr, int x0, int y0, int x1, int y1, std::vector<uint8_t> *out);

/* A table of N slots made on its first use: a program that never draws such a drawing neither holds it nor
 * sets it up when it starts. Going through a table not made yet visits no slot. */
template <typename Slot, size_t N> class KeptTable {
public:
    static constexpr size_t count = N;
    Slot *slots()
    {
        if (!table_)
            table_.reset(new Slot[N]());
        return table_.get();
    }
    Slot *begin() { return table_.get(); }
    Slot *end() { return table_ ? table_.get() + N : nullptr; }

private:
    std::unique_ptr<Slot[]> table_;
};

/* A hash of the first `bytes` bytes of a key (a multiple of 4). */
inline uint32_t _kept_hash(const void *key, size_t bytes)
{
    uint32_t hash = 0x811C9DC5u;
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
        uint32_t w;
        memcpy(&w, (const char *)key + i, sizeof(w));
        hash = (hash ^ w) * 0x9E3779B1u;
        hash ^= hash >> 15;
    }
    hash ^= hash >> 16;
    hash *= 0x85EBCA6Bu;
    hash ^= hash >> 13;
    return hash;
}

/* The pair's slot a new key takes: an empty one, else the one used longest ago. */
template <typename Slot> Slot *_kept_victim(Slot *pair)
{
    return !pair[0].keyed || (pair[1].keyed && pair[0].used < pair[1].used) ? &pair[0] : &pair[1];
}

/* The slot of the table (slots, an even count) that holds the key's drawing, or NULL when Allegro should draw.
 * make(slot) makes the drawing of a key seen before (false: it cannot be kept); over_budget() says the table holds
 * too much, and clear() empties it first. */
template <typename Slot, typename Key, typename Make, typename OverBudget, typename Clear>
Slot *_kept_find(Slot *slots, size_t count, const Key &key, uint32_t hash, uint64_t *clock, Make make,
                 OverBudget over_budget, Clear clear)
{
    Slot *pair = &slots[(hash % (count / 2)) * 2];
    for (int i = 0; i < 2; i++) {
        Slot *s = &pair[i];
        if (!s->keyed || !(s->key == key))
            continue;
        s->used = ++*clock;
        if (s->valid)
            return s;
        if (over_budget())
            clear();
        if (!make(s)) {
            s->keyed = 0;
            return NULL;
        }
        /* the clearing above may have emptied this slot's key too */
        s->key = key;
        s->keyed = 1;
        s->valid = 1;
        return s;
    }
    Slot *slot = _kept_victim(pair);
    slot->used = ++*clock;
    slot->valid = 0;
    slot->keyed = 1;
    slot->key = key;
    return NULL;
}

#endif
