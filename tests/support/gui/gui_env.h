/* Shared fixtures of the GUI tests: Allegro started without a display, the interface font, memory-bitmap
 * targets, screenshots for a person to look at, a settable clock, and the X server of the display tests. */
#ifndef VESK_GUI_ENV_H
#define VESK_GUI_ENV_H

#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>

#include <string>

#include "test_env.h"

namespace vt {

/* Starts Allegro and its font, TTF, primitives and image add-ons once per process; no X server is needed. */
bool gui_init();

/* The interface font of the build (build/assets/fonts/inter.ttf) at a pixel size, else Allegro's built-in font.
 * The caller destroys it with k_gui_destroy_font. */
ALLEGRO_FONT *gui_font(int size = 14);

/* Makes a memory bitmap of the given size the drawing target while alive; the old target comes back after. */
class MemoryTarget {
public:
    MemoryTarget(int w, int h);
    ~MemoryTarget();
    MemoryTarget(const MemoryTarget &) = delete;
    MemoryTarget &operator=(const MemoryTarget &) = delete;
    ALLEGRO_BITMAP *bitmap() const { return bitmap_; }

private:
    ALLEGRO_BITMAP *bitmap_;
    ALLEGRO_BITMAP *old_target_;
};

/* Saves the bitmap as build/screenshots/<name>.png; the path, or "" when it could not be written. */
std::string save_screenshot(ALLEGRO_BITMAP *bitmap, const std::string &name);

/* A clock the GUI reads instead of Allegro's while alive (k_gui_set_clock); it moves only when told. */
class FakeClock {
public:
    explicit FakeClock(double start = 1000.0);
    ~FakeClock();
    FakeClock(const FakeClock &) = delete;
    FakeClock &operator=(const FakeClock &) = delete;
    void set(double seconds);
    void advance(double seconds);
    double now() const;
};

} // namespace vt

#endif
