/* A 1 MB text in a multi-line text area: typing at its end and scrolling through it. Prints the time to lay out
 * the whole text once, the median and the 95th percentile time of one keystroke (the key event through the
 * dispatcher with its edit), of one frame after a keystroke, and of one frame while the wheel scrolls, in the
 * interface font. Frames go into a memory bitmap (Allegro's software drawing, no X server), or with "display" to
 * a display's back buffer and are flipped (needs DISPLAY).
 * Usage: bench_gui_textarea [keystrokes] [scroll-frames] [memory|display] */
#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_primitives.h>
#include <allegro5/allegro_ttf.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "k_gui_internal.h"
#include "k_platform.h"

namespace {

constexpr int FRAME_W = 1000;
constexpr int FRAME_H = 700;

double ms_since(int64_t t0)
{
    return (double)(kp_monotonic_ns() - t0) / 1e6;
}

struct Figures {
    double median;
    double p95;
    double worst;
};

Figures figures(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.empty())
        return {0, 0, 0};
    return {v[v.size() / 2], v[v.size() * 95 / 100], v.back()};
}

/* About 1 MB of request-body-like text: JSON lines, a few long lines that wrap, some non-ASCII. */
std::string make_text(size_t bytes)
{
    std::string t;
    t.reserve(bytes + 256);
    for (int i = 0; t.size() < bytes; i++) {
        if (i % 50 == 0)
            t += "  \"description\": \"" + std::string(400, 'x') + " caf\xC3\xA9 \xE2\x82\xAC " + std::to_string(i) +
                 "\",\n";
        else
            t += "  {\"id\": " + std::to_string(i) + ", \"name\": \"item " + std::to_string(i) +
                 "\", \"price\": 12.50, \"tags\": [\"a\", \"b\"]},\n";
    }
    t.resize(bytes);
    return t;
}

ALLEGRO_DISPLAY *display = NULL;

void draw(K_GUI_CTX *ctx)
{
    al_clear_to_color(al_map_rgb(32, 34, 40));
    k_gui_draw(ctx);
    if (display)
        al_flip_display();
}

} // namespace

int main(int argc, char **argv)
{
    const int keystrokes = argc > 1 ? atoi(argv[1]) : 500;
    const int scroll_frames = argc > 2 ? atoi(argv[2]) : 300;
    if (!al_init() || !al_init_font_addon() || !al_init_ttf_addon() || !al_init_primitives_addon()) {
        fprintf(stderr, "bench_gui_textarea: could not start Allegro\n");
        return 1;
    }
    ALLEGRO_FONT *font = al_load_ttf_font(VESK_FONT_PATH, 14, 0);
    if (!font) {
        fprintf(stderr, "bench_gui_textarea: no interface font in the build's assets, using the built-in font\n");
        font = al_create_builtin_font();
    }
    const bool on_display = argc > 3 && strcmp(argv[3], "display") == 0;
    ALLEGRO_BITMAP *frame = NULL;
    if (on_display) {
        display = al_create_display(FRAME_W, FRAME_H);
        if (!display) {
            fprintf(stderr, "bench_gui_textarea: no display\n");
            return 1;
        }
        /* The font was loaded before the display existed: make its glyphs video bitmaps. */
        al_convert_memory_bitmaps();
    } else {
        al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
        frame = al_create_bitmap(FRAME_W, FRAME_H);
        al_set_target_bitmap(frame);
    }
    K_GUI_CTX *ctx = k_gui_new_ctx(font);
    if (display)
        k_gui_set_display(ctx, display);
    k_gui_set_display_size(ctx, FRAME_W, FRAME_H);
    const int win = k_gui_add_window(ctx, "Body", 0, 0, FRAME_W, FRAME_H);
    const int area = k_gui_add_textarea(ctx, win, 10, 10, FRAME_W - 40, FRAME_H - 60, 1, 4 << 20, NULL, NULL);
    const std::string text = make_text(1 << 20);

    int64_t t0 = kp_monotonic_ns();
    k_gui_textarea_set_text(ctx, area, text.c_str());
    k_gui_set_focus(ctx, area);
    draw(ctx);
    const double first_ms = ms_since(t0);

    /* Typing at the end: a key event, then the frame that shows it. */
    std::vector<double> key_ms, frame_ms;
    const char *typed = "typing at the end of a long body, line after line ";
    for (int i = 0; i < keystrokes; i++) {
        ALLEGRO_EVENT e;
        memset(&e, 0, sizeof(e));
        e.type = ALLEGRO_EVENT_KEY_CHAR;
        const char c = typed[i % strlen(typed)];
        if (i % 60 == 59) {
            e.keyboard.keycode = ALLEGRO_KEY_ENTER;
            e.keyboard.unichar = 13;
        } else {
            e.keyboard.keycode = ALLEGRO_KEY_A;
            e.keyboard.unichar = (unsigned char)c;
        }
        t0 = kp_monotonic_ns();
        k_gui_process_event(ctx, &e);
        key_ms.push_back(ms_since(t0));
        t0 = kp_monotonic_ns();
        draw(ctx);
        frame_ms.push_back(ms_since(t0));
    }

    /* Scrolling: wheel steps over the text, a frame each. */
    std::vector<double> scroll_ms;
    float wx = 0, wy = 0, ww = 0, wh = 0;
    k_gui_widget_screen_rect(ctx, area, &wx, &wy, &ww, &wh);
    for (int i = 0; i < scroll_frames; i++) {
        ALLEGRO_EVENT e;
        memset(&e, 0, sizeof(e));
        e.type = ALLEGRO_EVENT_MOUSE_AXES;
        e.mouse.x = (int)(wx + ww / 2);
        e.mouse.y = (int)(wy + wh / 2);
        e.mouse.dz = i < scroll_frames / 2 ? 40 : -25;
        t0 = kp_monotonic_ns();
        k_gui_process_event(ctx, &e);
        draw(ctx);
        scroll_ms.push_back(ms_since(t0));
    }
    /* What the text area itself takes of a frame, and a frame with the text area empty. */
    std::vector<double> area_ms;
    K_GUI_WIDGET *widget = k_gui_get_widget(ctx, area);
    for (int i = 0; i < 100; i++) {
        t0 = kp_monotonic_ns();
        _draw_widget(widget, wx - widget->x, wy - widget->y, font, 0, &ctx->style);
        area_ms.push_back(ms_since(t0));
    }
    std::vector<double> empty_ms;
    const int empty = k_gui_add_textarea(ctx, win, 10, 10, FRAME_W - 40, FRAME_H - 60, 1, 0, NULL, NULL);
    k_gui_widget_set_visible(ctx, area, 0);
    for (int i = 0; i < 100; i++) {
        t0 = kp_monotonic_ns();
        draw(ctx);
        empty_ms.push_back(ms_since(t0));
    }
    (void)empty;
    const Figures alone = figures(area_ms), base = figures(empty_ms);
    const K_GUI_TEXTAREA_DATA *d = (const K_GUI_TEXTAREA_DATA *)k_gui_get_widget(ctx, area)->data;
    const Figures keys = figures(key_ms), frames = figures(frame_ms), scrolls = figures(scroll_ms);
    printf("text: %zu bytes, %d keystrokes, %d scroll frames, %dx%d %s\n", d->text_len, keystrokes, scroll_frames,
           FRAME_W, FRAME_H, display ? "display (flipped each frame)" : "memory bitmap");
    printf("first layout and frame: %.1f ms\n", first_ms);
    printf("keystroke at the end:   median %.3f ms, p95 %.3f ms, worst %.3f ms\n", keys.median, keys.p95,
           keys.worst);
    printf("frame after keystroke:  median %.3f ms, p95 %.3f ms, worst %.3f ms\n", frames.median, frames.p95,
           frames.worst);
    printf("scroll frame (wheel):   median %.3f ms, p95 %.3f ms, worst %.3f ms\n", scrolls.median, scrolls.p95,
           scrolls.worst);
    printf("text area drawn alone:  median %.3f ms, p95 %.3f ms\n", alone.median, alone.p95);
    printf("frame, empty text area: median %.3f ms (window and box, the part not due to the text)\n", base.median);

    k_gui_destroy_ctx(&ctx);
    k_gui_destroy_font(&font);
    if (frame)
        al_destroy_bitmap(frame);
    if (display)
        al_destroy_display(display);
    return 0;
}
