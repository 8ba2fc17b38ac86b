/* The data grid with 100,000 rows of six columns, drawn into a 1280 x 800 memory bitmap with the interface font:
 * filling it, a frame at the top, frames each after a key that scrolls (Page Down) or selects (Shift+End across
 * every row in multiple-selection mode), frames scrolled sideways, and sorts by a numeric and a text column in
 * both directions, each followed by its frame. Prints the median, the fastest and the 90th percentile against the
 * 16 ms of a 60 Hz frame, and the memory the rows take.
 * Usage: bench_gui_datagrid [rows] [frames]   (default 100000 and 200) */
#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_primitives.h>
#include <allegro5/allegro_ttf.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bench_util.h"
#include "k_gui.h"
#include "k_platform.h"

namespace {

// The grid is placed 10 px in and made 40 px narrower and 80 px shorter than this view, so it sits
// fully inside the window.
constexpr int VIEW_W = 1280, VIEW_H = 800;
// Only the 90th percentile is held against this figure in print, and it is rounded down from the
// 16.7 ms of a 60 Hz frame.
constexpr double FRAME_MS = 16.0;

struct Figures {
    double median, fastest, p90;
};

// Each run is timed once, then the times are sorted and read by index: the median at size/2, the
// fastest at the front, the 90th percentile at size*9/10. With 200 runs these are ms[100] and
// ms[180]; with 4 runs the 90th percentile is ms[3], the slowest. Every caller passes at least 4
// runs, so the vector is never empty.
Figures time_runs(int runs, const std::function<void()> &run)
{
    std::vector<double> ms;
    ms.reserve((size_t)runs);
    for (int i = 0; i < runs; i++) {
        const int64_t t0 = kp_monotonic_ns();
        run();
        ms.push_back((double)(kp_monotonic_ns() - t0) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.front(), ms[ms.size() * 9 / 10]};
}

void print(const char *what, const Figures &f)
{
    printf("%-44s median %8.3f ms   fastest %8.3f ms   90%% %8.3f ms   %s\n", what, f.median, f.fastest, f.p90,
           f.p90 <= FRAME_MS ? "within a frame" : "OVER A FRAME");
}

// Builds a zeroed KEY_CHAR event carrying only the keycode and modifiers, so unichar stays 0. The
// result of k_gui_process_event is returned so the sideways test can tell whether the key was
// taken.
int send_key(K_GUI_CTX *ctx, int keycode, int modifiers)
{
    ALLEGRO_EVENT e;
    memset(&e, 0, sizeof(e));
    e.type = ALLEGRO_EVENT_KEY_CHAR;
    e.keyboard.keycode = keycode;
    e.keyboard.modifiers = (unsigned)modifiers;
    return k_gui_process_event(ctx, &e);
}

} // namespace

int main(int argc, char **argv)
{
    // A non-numeric argument makes atoi give 0, which the std::max floors lift to 2 rows and 10
    // frames.
    const int rows = argc > 1 ? std::max(2, atoi(argv[1])) : 100000;
    const int frames = argc > 2 ? std::max(10, atoi(argv[2])) : 200;
    if (!al_init() || !al_init_font_addon() || !al_init_ttf_addon() || !al_init_primitives_addon()) {
        fprintf(stderr, "bench_gui_datagrid: Allegro did not start\n");
        return 1;
    }
    ALLEGRO_FONT *font = al_load_ttf_font(VESK_FONT_PATH, 14, 0);
    printf("font: %s\n", font ? "interface font, 14 px" : "built-in font (interface font not found)");
    if (!font)
        font = al_create_builtin_font();
    // The flag must be set before the target is created so that the grid draws into a memory
    // bitmap and needs no display.
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
    ALLEGRO_BITMAP *target = al_create_bitmap(VIEW_W, VIEW_H);
    al_set_target_bitmap(target);

    K_GUI_CTX *ctx = k_gui_new_ctx(font);
    k_gui_set_display_size(ctx, VIEW_W, VIEW_H);
    const int win = k_gui_add_window(ctx, "Grid", 0, 0, VIEW_W, VIEW_H);
    const int grid = k_gui_add_datagrid(ctx, win, 10, 10, VIEW_W - 40, VIEW_H - 80, NULL, NULL);
    const char *titles[] = {"Id", "Method", "URL", "Status", "Time (ms)", "Size"};
    const float widths[] = {80, 80, 700, 70, 90, 90};
    for (int c = 0; c < 6; c++)
        k_gui_datagrid_add_column(ctx, grid, titles[c], widths[c]);

    const char *methods[] = {"GET", "POST", "PUT", "DELETE", "PATCH"};
    // The figure printed after the fill is the growth of the whole process's resident set across
    // the fill, not the grid's own count.
    const long rss0 = bench::rss_kib();
    const int64_t fill0 = kp_monotonic_ns();
    for (int i = 0; i < rows; i++) {
        // Values are derived from the row index. For row 3, the URL id is 23757 and the status is
        // 350, and statuses range from 200 to 500. The long literals keep products such as i*977
        // from overflowing int when many rows are asked for.
        const std::string id = std::to_string(i), url = "https://api.example.test/v1/items/" +
                                                         std::to_string((i * 7919L) % 100003) + "?page=" +
                                                         std::to_string(i % 50),
                          status = std::to_string(200 + (i % 7) * 50), ms = std::to_string((i * 131L) % 5000),
                          size = std::to_string((i * 977L) % 1000000);
        const char *t[] = {id.c_str(), methods[i % 5], url.c_str(), status.c_str(), ms.c_str(), size.c_str()};
        k_gui_datagrid_add_row(ctx, grid, t);
        // Rows 3, 13, 23 and so on get a colour whose red part cycles with the index, for example
        // 73 for row 13.
        if (i % 10 == 3)
            k_gui_datagrid_set_row_color(ctx, grid, i, al_map_rgb(60 + i % 100, 90, 140));
    }
    const double fill_ms = (double)(kp_monotonic_ns() - fill0) / 1e6;
    printf("%d rows x 6 columns filled in %.1f ms, %ld KiB\n", k_gui_datagrid_get_row_count(ctx, grid), fill_ms,
           bench::rss_kib() - rss0);

    auto frame = [&] {
        al_clear_to_color(al_map_rgb(20, 20, 24));
        k_gui_draw(ctx);
    };
    // Ten untimed frames run first so that first-draw costs fall outside the figures.
    for (int i = 0; i < 10; i++)
        frame();
    print("frame at the top", time_runs(frames, frame));
    // Focus and a selected row are set so that the following keys reach the grid and Page Down
    // moves from row 0.
    k_gui_set_focus(ctx, grid);
    k_gui_datagrid_set_selected(ctx, grid, 0);
    print("Page Down + frame", time_runs(frames, [&] {
              send_key(ctx, ALLEGRO_KEY_PGDN, 0);
              frame();
          }));
    k_gui_datagrid_set_multi_select(ctx, grid, 1);
    print("Shift+End / Shift+Home (all rows) + frame", time_runs(frames, [&] {
              // Because flip is static, it keeps its value across calls, so the runs alternate End
              // and Home. Each keystroke then extends the selection across every row.
              static int flip = 0;
              send_key(ctx, (flip ^= 1) ? ALLEGRO_KEY_END : ALLEGRO_KEY_HOME, ALLEGRO_KEYMOD_SHIFT);
              frame();
          }));
    print("Right (sideways scroll) + frame", time_runs(frames, [&] {
              // When the key is not taken, the horizontal scroll is put back to 0 so the next runs
              // scroll sideways again.
              if (!send_key(ctx, ALLEGRO_KEY_RIGHT, 0))
                  k_gui_datagrid_set_scroll_x(ctx, grid, 0);
              frame();
          }));

    // There are fewer sort runs than frames: 200 frames give 10 sorts, and never fewer than 4.
    const int sort_runs = std::max(4, frames / 20);
    struct Sort {
        const char *what;
        int column;
    } sorts[] = {{"sort by Size (numbers) + frame", 5},
                 {"sort by URL (text) + frame", 2},
                 {"sort by Status (few values) + frame", 3}};
    for (const Sort &s : sorts) {
        // The direction flips after each run, so every sort reverses the previous order instead of
        // re-sorting data that is already in order.
        int dir = 1;
        print(s.what, time_runs(sort_runs, [&] {
                  k_gui_datagrid_sort(ctx, grid, s.column, dir);
                  dir = -dir;
                  frame();
              }));
    }
    // After the first run, each run sorts column 5 ascending again over rows already in that
    // order.
    print("sort again in the same order + frame", time_runs(sort_runs, [&] {
              k_gui_datagrid_sort(ctx, grid, 5, 1);
              frame();
          }));
    // These runs repeat the alternating sorts with no frame, so the sort cost can be read apart
    // from the drawing.
    for (const Sort &s : sorts) {
        int dir = 1;
        const Figures f = time_runs(sort_runs, [&] {
            k_gui_datagrid_sort(ctx, grid, s.column, dir);
            dir = -dir;
        });
        printf("  the sort alone, column %d: median %8.3f ms   fastest %8.3f ms\n", s.column, f.median, f.fastest);
    }

    // The context is destroyed first, before the font and the target it draws with.
    k_gui_destroy_ctx(&ctx);
    k_gui_destroy_font(&font);
    al_destroy_bitmap(target);
    return 0;
}
