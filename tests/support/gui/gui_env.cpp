/*
 * Shared GUI test setup on Allegro: add-ons started once per process, the build's font with a
 * built-in fallback, a scoped memory-bitmap drawing target and PNG screenshots. FakeClock keeps
 * its time in a file-level variable that the GUI reads through k_gui_set_clock.
 */
#include "gui_env.h"

#include <allegro5/allegro_image.h>
#include <allegro5/allegro_primitives.h>
#include <allegro5/allegro_ttf.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "k_gui.h"

namespace vt {

namespace {

// Shared by every FakeClock: each constructor overwrites it, and each destructor removes the clock
// from the GUI, even while another FakeClock is still alive.
double fake_now = 0;

double fake_clock(void)
{
    return fake_now;
}

} // namespace

bool gui_init()
{
    // The static local evaluates the && chain once; later calls return the cached result, and the
    // first add-on that fails stops the chain.
    static const bool ok = al_init() && al_init_font_addon() && al_init_ttf_addon() && al_init_primitives_addon() &&
                           al_init_image_addon();
    return ok;
}

ALLEGRO_FONT *gui_font(int size)
{
    gui_init();
    ALLEGRO_FONT *font = al_load_ttf_font(VESK_BINARY_DIR "/assets/fonts/inter.ttf", size, 0);
    return font ? font : al_create_builtin_font();
}

MemoryTarget::MemoryTarget(int w, int h) : bitmap_(NULL), old_target_(al_get_target_bitmap())
{
    gui_init();
    const int old_flags = al_get_new_bitmap_flags();
    // The memory flag is set only for this one bitmap and then restored, so bitmaps the test makes
    // later are not affected.
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
    bitmap_ = al_create_bitmap(w, h);
    al_set_new_bitmap_flags(old_flags);
    if (bitmap_)
        al_set_target_bitmap(bitmap_);
}

MemoryTarget::~MemoryTarget()
{
    // The old target is restored before the bitmap is destroyed, so the drawing target never
    // points at a freed bitmap.
    if (old_target_)
        al_set_target_bitmap(old_target_);
    if (bitmap_)
        al_destroy_bitmap(bitmap_);
}

std::string save_screenshot(ALLEGRO_BITMAP *bitmap, const std::string &name)
{
    const std::string dir = VESK_BINARY_DIR "/screenshots";
    // An error here, such as the folder already existing, is ignored; a failed save shows up as
    // the empty path returned below.
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/" + name + ".png";
    return bitmap && al_save_bitmap(path.c_str(), bitmap) ? path : std::string();
}

FakeClock::FakeClock(double start)
{
    fake_now = start;
    k_gui_set_clock(fake_clock);
}

FakeClock::~FakeClock()
{
    k_gui_set_clock(NULL);
}

void FakeClock::set(double seconds)
{
    fake_now = seconds;
}

void FakeClock::advance(double seconds)
{
    fake_now += seconds;
}

double FakeClock::now() const
{
    return fake_now;
}

} // namespace vt
