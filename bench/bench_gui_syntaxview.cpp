/* The syntax view on large bodies: a 10 MB one-line JSON body, the same pretty-printed, a 50 MB text and a 50 MB
 * one-line JSON body. For each: set_text, the first frame, the frames that read the text a step each (their
 * number and the longest), frames scrolled to the middle and to the end (vertically, and horizontally for the
 * one-line bodies), scroll_to a match near the end and a select-all copy; and the memory the view adds. Frames are
 * drawn into a memory bitmap with the interface font.
 * Run: build/bench/bench_gui_syntaxview */
#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_primitives.h>
#include <allegro5/allegro_ttf.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "bench_util.h"
#include "k_gui_internal.h"

namespace {

constexpr int VIEW_W = 1280, VIEW_H = 800;

std::string one_line_json(size_t target)
{
    std::string s = "{\"items\":[";
    for (int i = 0; s.size() < target; i++) {
        if (i)
            s += ",";
        s += "{\"id\":" + std::to_string(i) + ",\"name\":\"item " + std::to_string(i) +
             "\",\"tags\":[\"alpha\",\"beta\"],\"price\":" + std::to_string(i % 997) + ".25,\"ok\":true}";
    }
    return s + "]}";
}

/* Pretty form of the body above: one member a line. */
std::string pretty(const std::string &compact)
{
    std::string out;
    out.reserve(compact.size() * 2);
    int depth = 0;
    bool in_string = false;
    auto newline = [&] {
        out += '\n';
        out.append((size_t)depth * 2, ' ');
    };
    for (size_t i = 0; i < compact.size(); i++) {
        const char c = compact[i];
        if (in_string) {
            out += c;
            if (c == '\\' && i + 1 < compact.size())
                out += compact[++i];
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
        case '"':
            in_string = true;
            out += c;
            break;
        case '{':
        case '[':
            out += c;
            depth++;
            newline();
            break;
        case '}':
        case ']':
            depth--;
            newline();
            out += c;
            break;
        case ',':
            out += c;
            newline();
            break;
        case ':':
            out += ": ";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string big_text(size_t target)
{
    std::string s;
    s.reserve(target + 200);
    for (int i = 0; s.size() < target; i++)
        s += "2026-12-14T17:40:" + std::to_string(10 + i % 50) + "Z INFO request " + std::to_string(i) +
             " served in " + std::to_string(i % 113) + " ms from cache node-" + std::to_string(i % 7) + "\n";
    return s;
}

struct Figures {
    double set_text, set_again, first, longest, middle, end, hmiddle, hend, scroll_to, copy;
    int frames;
    long view_kb, with_copy_kb;
};

void run(K_GUI_CTX *ctx, int win, ALLEGRO_FONT *font, const char *name, const std::string &body, int language,
         const char *needle)
{
    ALLEGRO_BITMAP *bmp = al_create_bitmap(VIEW_W, VIEW_H);
    al_set_target_bitmap(bmp);
    /* the target's fresh pages are touched here, not in the first frame */
    al_clear_to_color(al_map_rgb(0, 0, 0));
    const long before = bench::rss_kib();
    const int id = k_gui_add_syntaxview(ctx, win, 0, 0, VIEW_W, VIEW_H, language);
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    auto *view = (K_GUI_SYNTAXVIEW_DATA *)w->data;
    const K_GUI_KIND_ENTRY *e = _kind_entry(K_GUI_KIND_SYNTAXVIEW);
    auto draw = [&] { e->draw(w, 0, 0, font, 0, &ctx->style); };
    Figures f = {};
    int64_t t0 = kp_monotonic_ns();
    k_gui_syntaxview_set_text(ctx, id, body.c_str());
    f.set_text = (double)(kp_monotonic_ns() - t0) / 1e6;
    /* frames until the view has read its text, a step each */
    do {
        t0 = kp_monotonic_ns();
        draw();
        const double ms = (double)(kp_monotonic_ns() - t0) / 1e6;
        if (!f.frames)
            f.first = ms;
        f.longest = ms > f.longest ? ms : f.longest;
        f.frames++;
    } while (k_gui_syntaxview_is_pending(ctx, id) && f.frames < 10000);
    const int lines = view->line_count;
    /* Again into a warm heap: the first copy of a process pays for fresh pages, which this machine makes slow. */
    f.set_again = bench::best_ms(3, [&] {
        k_gui_syntaxview_set_text(ctx, id, NULL);
        k_gui_syntaxview_set_text(ctx, id, body.c_str());
        return true;
    });
    while (k_gui_syntaxview_is_pending(ctx, id))
        draw();
    f.middle = bench::best_ms(5, [&] {
        view->scroll_line = lines / 2;
        draw();
        return true;
    });
    f.end = bench::best_ms(5, [&] {
        view->scroll_line = lines;
        draw();
        return true;
    });
    view->scroll_line = 0;
    f.hmiddle = bench::best_ms(5, [&] {
        view->scroll_x = view->content_width / 2;
        draw();
        return true;
    });
    f.hend = bench::best_ms(5, [&] {
        view->scroll_x = view->content_width;
        draw();
        return true;
    });
    view->scroll_x = 0;
    f.view_kb = bench::rss_kib() - before;
    const size_t hit = body.rfind(needle);
    f.scroll_to = bench::best_ms(5, [&] {
        view->scroll_line = 0;
        view->scroll_x = 0;
        k_gui_syntaxview_scroll_to(ctx, id, (int)hit);
        return true;
    });
    draw();
    f.copy = bench::best_ms(3, [&] {
        k_gui_syntaxview_select_all(ctx, id);
        char *copy = k_gui_syntaxview_get_selected_text(ctx, id);
        const bool ok = copy && strlen(copy) == body.size();
        free(copy);
        return ok;
    });
    draw();
    f.with_copy_kb = bench::rss_kib() - before;
    printf("%-22s %8.1f MB %8d lines | set_text %7.2f ms (again %7.2f ms) | first frame %7.2f ms, read in %d frames"
           " (longest %6.2f ms) | middle %6.2f ms | end %6.2f ms"
           " | h-middle %6.2f ms | h-end %6.2f ms | scroll_to %6.2f ms (line %d) | select-all copy %6.2f ms"
           " | view memory %.2fx body (%.2fx with the copy)\n",
           name, (double)body.size() / 1e6, lines, f.set_text, f.set_again, f.first, f.frames, f.longest, f.middle,
           f.end, f.hmiddle, f.hend,
           f.scroll_to, view->scroll_line, f.copy, (double)f.view_kb * 1024 / (double)body.size(),
           (double)f.with_copy_kb * 1024 / (double)body.size());
    k_gui_syntaxview_set_text(ctx, id, NULL);
    al_set_target_bitmap(NULL);
    al_destroy_bitmap(bmp);
}

} // namespace

int main()
{
    if (!al_init() || !al_init_font_addon() || !al_init_ttf_addon() || !al_init_primitives_addon()) {
        fprintf(stderr, "Allegro could not start\n");
        return 1;
    }
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
    ALLEGRO_FONT *font = al_load_ttf_font(VESK_BINARY_DIR "/assets/fonts/inter.ttf", 14, 0);
    if (!font) {
        fprintf(stderr, "no interface font under %s/assets/fonts\n", VESK_BINARY_DIR);
        return 1;
    }
    K_GUI_CTX *ctx = k_gui_new_ctx(font);
    const int win = k_gui_add_window(ctx, "bench", 0, 0, VIEW_W + 20, VIEW_H + 40);
    {
        /* The font's ASCII measuring table and its glyphs are made once per font, by whichever view measures and
         * draws first: the warm-up shows every printable ASCII byte once. */
        ALLEGRO_BITMAP *bmp = al_create_bitmap(VIEW_W, 100);
        al_set_target_bitmap(bmp);
        const int id = k_gui_add_syntaxview(ctx, win, 0, 0, VIEW_W, 100, K_GUI_SYNTAX_PLAIN);
        std::string ascii;
        for (int c = 32; c < 127; c++)
            ascii += (char)c;
        k_gui_syntaxview_set_text(ctx, id, (ascii.substr(0, 48) + "\n" + ascii.substr(48)).c_str());
        const int64_t t0 = kp_monotonic_ns();
        _kind_entry(K_GUI_KIND_SYNTAXVIEW)->draw(k_gui_get_widget(ctx, id), 0, 0, font, 0, &ctx->style);
        printf("first frame of the process (builds the font's ASCII table and glyphs): %.2f ms\n",
               (double)(kp_monotonic_ns() - t0) / 1e6);
        al_set_target_bitmap(NULL);
        al_destroy_bitmap(bmp);
    }
    const std::string json = one_line_json(10u * 1000 * 1000);
    run(ctx, win, font, "JSON one line", json, K_GUI_SYNTAX_JSON, "\"item 1");
    const std::string nice = pretty(json);
    run(ctx, win, font, "JSON pretty", nice, K_GUI_SYNTAX_JSON, "\"item 1");
    const std::string text = big_text(50u * 1000 * 1000);
    run(ctx, win, font, "text 50 MB", text, K_GUI_SYNTAX_PLAIN, "request 1");
    const std::string json50 = one_line_json(50u * 1000 * 1000);
    run(ctx, win, font, "JSON one line 50 MB", json50, K_GUI_SYNTAX_JSON, "\"item 1");
    k_gui_destroy_ctx(&ctx);
    k_gui_destroy_font(&font);
    return 0;
}
