/* Times k_gui_draw of one frame with 30 windows and 600 widgets (buttons, checkboxes, scrollbars, progress bars,
 * split panes, images), first into a 1280 x 800 memory bitmap, then into the backbuffer of a real display when
 * one can be opened (run it under Xvfb for the display figure). Prints the median, the fastest and the 90th
 * percentile frame.
 * Usage: bench_gui_draw [frames]   (default 300; the interface font of the build when it is there) */
#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_image.h>
#include <allegro5/allegro_primitives.h>
#include <allegro5/allegro_ttf.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "k_gui.h"
#include "k_platform.h"

namespace {

// The view is 1280 x 800, and the cascade in build_gui keeps every 420 x 420 window inside it.
constexpr int VIEW_W = 1280;
constexpr int VIEW_H = 800;
constexpr int WINDOWS = 30;
// Together with WINDOWS, this gives the 600 widgets that build_gui checks its count against.
constexpr int WIDGETS_PER_WINDOW = 20;

struct Figures {
    double median, fastest, p90;
};

// Ten untimed warm-up frames come first, then each of the frames is timed alone. With 300 frames,
// the median is ms[150] and the 90th percentile is ms[270]. main keeps frames at 10 or more, so
// the vector is never empty.
Figures time_frames(int frames, const std::function<void()> &frame)
{
    for (int i = 0; i < 10; i++)
        frame();
    std::vector<double> ms;
    ms.reserve((size_t)frames);
    for (int i = 0; i < frames; i++) {
        int64_t t0 = kp_monotonic_ns();
        frame();
        ms.push_back((double)(kp_monotonic_ns() - t0) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.front(), ms[ms.size() * 9 / 10]};
}

// The current target is saved and restored around the drawing so that later drawing still goes to
// the caller's bitmap. The new bitmap takes the kind set by the current new-bitmap flags: memory
// in the first pass and video after main switches them.
ALLEGRO_BITMAP *make_picture()
{
    ALLEGRO_BITMAP *old = al_get_target_bitmap();
    ALLEGRO_BITMAP *pic = al_create_bitmap(64, 48);
    al_set_target_bitmap(pic);
    al_clear_to_color(al_map_rgb(40, 90, 160));
    al_draw_filled_circle(32, 24, 16, al_map_rgb(230, 200, 60));
    al_set_target_bitmap(old);
    return pic;
}

/* 30 cascaded windows of 20 widgets each; bitmaps are made for the current target's kind (memory or video). */
K_GUI_CTX *build_gui(ALLEGRO_FONT *font, ALLEGRO_BITMAP *picture)
{
    K_GUI_CTX *ctx = k_gui_new_ctx(font);
    k_gui_set_display_size(ctx, VIEW_W, VIEW_H);
    int widgets = 0;
    for (int i = 0; i < WINDOWS; i++) {
        char title[64];
        snprintf(title, sizeof title, "Window %d with a longer title", i + 1);
        // Windows step 80 px right and 12 px down within a row of ten, and each row of ten starts
        // 120 px lower. Window 1 sits at (20,20), window 10 at (740,128), window 11 at (20,140)
        // and window 30 at (740,368), whose right and bottom edges at 1160 and 788 stay inside the
        // view.
        const float x = (float)(20 + (i % 10) * 80), y = (float)(20 + (i / 10) * 120 + (i % 10) * 12);
        int win = k_gui_add_window(ctx, title, x, y, 420, 420);
        // Odd-numbered indexes get scrolling, and indexes not divisible by 3 get resizing, so the
        // windows mix different frame decorations.
        k_gui_window_set_flags(ctx, win,
                               K_GUI_WINDOW_CLOSE_BUTTON | K_GUI_WINDOW_MINIMIZE_BUTTON | K_GUI_WINDOW_MAXIMIZE_BUTTON |
                                   (i % 2 ? K_GUI_WINDOW_SCROLLABLE : 0) | (i % 3 ? K_GUI_WINDOW_RESIZABLE : 0));
        // The widget counter is advanced in every loop header: 5 buttons, 5 checkboxes, 3
        // scrollbars, 2 progress bars, 2 split panes and 3 images make 20 per window.
        for (int k = 0; k < 5; k++, widgets++) {
            char label[32];
            snprintf(label, sizeof label, "Button %d", k + 1);
            k_gui_add_button(ctx, win, label, 10, 10 + k * 30.0f, 110, 26, k % 2, NULL, NULL);
        }
        for (int k = 0; k < 5; k++, widgets++)
            k_gui_add_checkbox(ctx, win, "An option with a label", 130, 10 + k * 30.0f, 200, 26, k % 2, NULL, NULL);
        for (int k = 0; k < 3; k++, widgets++) {
            int sb = k_gui_add_scrollbar(ctx, win, 340 + k * 18.0f, 10, 14, 150, 1, k % 2, 1000, 200, NULL, NULL);
            k_gui_scrollbar_set_position(ctx, sb, 100.0 * k);
        }
        for (int k = 0; k < 2; k++, widgets++) {
            int pb = k_gui_add_progressbar(ctx, win, 10, 170 + k * 28.0f, 320, 22);
            k_gui_progressbar_set_value(ctx, pb, 0.3f + 0.3f * k);
            k_gui_progressbar_set_text(ctx, pb, "Uploading 62 %");
        }
        for (int k = 0; k < 2; k++, widgets++)
            k_gui_add_splitpane(ctx, win, 10, 230 + k * 60.0f, 320, 50, k, 0.4f, NULL, NULL);
        for (int k = 0; k < 3; k++, widgets++)
            k_gui_add_image(ctx, win, 10 + k * 110.0f, 350, 100, 60, picture, k);
    }
    // A mismatch only prints a warning, and the benchmark still runs.
    if (widgets != WINDOWS * WIDGETS_PER_WINDOW)
        fprintf(stderr, "bench_gui_draw: %d widgets made, not %d\n", widgets, WINDOWS * WIDGETS_PER_WINDOW);
    return ctx;
}

void print(const char *what, const Figures &f)
{
    printf("%-34s median %7.3f ms   fastest %7.3f ms   90%% %7.3f ms\n", what, f.median, f.fastest, f.p90);
}

} // namespace

int main(int argc, char **argv)
{
    const int frames = argc > 1 ? std::max(10, atoi(argv[1])) : 300;
    if (!al_init() || !al_init_font_addon() || !al_init_ttf_addon() || !al_init_primitives_addon() ||
        !al_init_image_addon()) {
        fprintf(stderr, "bench_gui_draw: Allegro did not start\n");
        return 1;
    }
    ALLEGRO_FONT *font = al_load_ttf_font(VESK_FONT_PATH, 14, 0);
    printf("font: %s\n", font ? "interface font, 14 px" : "built-in font (interface font not found)");
    if (!font)
        font = al_create_builtin_font();
    printf("%d windows, %d widgets, %d frames\n", WINDOWS, WINDOWS * WIDGETS_PER_WINDOW, frames);

    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
    ALLEGRO_BITMAP *target = al_create_bitmap(VIEW_W, VIEW_H);
    al_set_target_bitmap(target);
    ALLEGRO_BITMAP *picture = make_picture();
    K_GUI_CTX *ctx = build_gui(font, picture);
    print("memory bitmap, k_gui_draw", time_frames(frames, [&] {
              al_clear_to_color(al_map_rgb(20, 20, 24));
              k_gui_draw(ctx);
          }));
    k_gui_destroy_ctx(&ctx);
    al_destroy_bitmap(picture);
    al_destroy_bitmap(target);

    // The flags are switched before the display and the new picture are made, so both are video
    // bitmaps for the display pass.
    al_set_new_bitmap_flags(ALLEGRO_VIDEO_BITMAP);
    al_set_new_display_flags(ALLEGRO_WINDOWED);
    // Without DISPLAY, no display is attempted, and only the memory figures are printed.
    ALLEGRO_DISPLAY *display = getenv("DISPLAY") ? al_create_display(VIEW_W, VIEW_H) : NULL;
    if (!display) {
        printf("display: none could be opened (run under xvfb-run for the display figure)\n");
    } else {
        /* a font loaded for the display draws from video bitmaps */
        ALLEGRO_FONT *dfont = al_load_ttf_font(VESK_FONT_PATH, 14, 0);
        if (!dfont)
            dfont = al_create_builtin_font();
        // The earlier picture and context were destroyed, and they used memory bitmaps, so both
        // are built again for the display.
        picture = make_picture();
        ctx = build_gui(dfont, picture);
        k_gui_set_display(ctx, display);
        print("display, k_gui_draw", time_frames(frames, [&] {
                  al_clear_to_color(al_map_rgb(20, 20, 24));
                  k_gui_draw(ctx);
              }));
        // This measurement adds al_flip_display to each frame, so it includes presenting the
        // backbuffer as well as drawing it.
        print("display, k_gui_draw + flip", time_frames(frames, [&] {
                  al_clear_to_color(al_map_rgb(20, 20, 24));
                  k_gui_draw(ctx);
                  al_flip_display();
              }));
        k_gui_destroy_ctx(&ctx);
        al_destroy_bitmap(picture);
        k_gui_destroy_font(&dfont);
        al_destroy_display(display);
    }
    // This is the font loaded for the memory pass, which stays alive until the end.
    k_gui_destroy_font(&font);
    return 0;
}
