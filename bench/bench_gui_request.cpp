/* The request editor of the real program with a 1 MB JSON body: the time from a typed character to the end of
 * the next frame that shows it (the key through the program's event handler, then the program's frame), typing
 * at the end of the body and in its middle, with an unchanged frame for comparison. Each figure is the process's
 * CPU time and the wall time (median, 95th percentile, worst). Target: at most one 60 Hz frame (16.7 ms) of CPU
 * per keystroke drawn into a memory bitmap. Drawn into a 1280x800 memory bitmap without a display, and on a real
 * display under the tests' Xvfb (DISPLAY, else it is started). Each drawing runs in a child process of its own.
 * Usage: bench_gui_request [memory|display] [keystrokes] (both drawings and 300 keystrokes without arguments). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_app_session.h"
#include "bench_util.h"
#include "big_text.h"
#include "k_log.h"
#include "vesk_gui_request.h"
#include "vesk_paths.h"

namespace {

constexpr size_t BODY_BYTES = 1u << 20;
constexpr int BODY_TAB = 2;

double cpu_ms()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

struct Timed {
    std::vector<double> cpu, wall;
    void print(const char *what) const
    {
        const bench::Stats c = bench::stats(cpu), w = bench::stats(wall);
        printf("  %-36s CPU median %6.2f, p95 %6.2f, max %6.2f ms | wall median %6.2f, p95 %6.2f, max %6.2f ms\n",
               what, c.median, c.p95, c.max, w.median, w.p95, w.max);
    }
};

/* Keystrokes typed at the caret, each followed by a frame; a frame with nothing changed when count < 0. */
Timed type_and_draw(bench::AppSession &run, int count, bool idle)
{
    Timed t;
    const char *typed = "typing into a long body ";
    for (int i = 0; i < count; i++) {
        run.pump();
        const double c0 = cpu_ms(), w0 = bench::now_s();
        if (!idle) {
            ALLEGRO_EVENT e;
            memset(&e, 0, sizeof(e));
            e.type = ALLEGRO_EVENT_KEY_CHAR;
            e.keyboard.keycode = ALLEGRO_KEY_A;
            e.keyboard.unichar = (unsigned char)typed[i % strlen(typed)];
            vesk_gui_handle_event(&run.s, &e);
        }
        vesk_gui_frame(&run.s);
        t.cpu.push_back(cpu_ms() - c0);
        t.wall.push_back((bench::now_s() - w0) * 1000.0);
    }
    return t;
}

int child(bool on_display, int keystrokes)
{
    bench::AppSession run;
    if (!run.open(on_display, "bench_gui_request"))
        return 1;
    K_GUI_CTX *ctx = run.s.ctx;
    run.frame();
    run.frame();
    VESK_REQUEST *req = run.s.app->active_request;
    if (!req)
        return 1;
    const std::string body = vt::json_text(BODY_BYTES);
    req->body_type = VESK_BODY_JSON;
    free_kstr(&req->body);
    req->body = char_to_kstr(body.c_str());
    run.s.app->editor_reload = 1;
    run.frame();
    k_gui_tab_select(vesk_gui_request_tabs(), BODY_TAB);
    const int field = vesk_gui_request_widget(VESK_GUI_REQ_BODY);
    k_gui_set_focus(ctx, field);
    /* The body shown for the first time: the whole text is laid out once. */
    const double shown_cpu = cpu_ms(), shown_wall = bench::now_s();
    vesk_gui_frame(&run.s);
    const double first_cpu = cpu_ms() - shown_cpu, first_wall = (bench::now_s() - shown_wall) * 1000.0;
    if (k_gui_textarea_get_length(ctx, field) != body.size()) {
        fprintf(stderr, "bench_gui_request: the body field holds %zu bytes, not %zu\n",
                k_gui_textarea_get_length(ctx, field), body.size());
        return 1;
    }
    printf("%s, a %zu-byte JSON body in the Body tab, %d keystrokes:\n",
           on_display ? "drawn on a 1280x800 display under Xvfb (software GL)" : "drawn into a 1280x800 memory bitmap",
           body.size(), keystrokes);
    printf("  %-36s CPU %6.2f ms | wall %6.2f ms\n", "first frame showing the body", first_cpu, first_wall);
    type_and_draw(run, 30, true).print("unchanged frame");
    k_gui_textarea_select(ctx, field, body.size(), body.size());
    run.frame();
    type_and_draw(run, keystrokes, false).print("keystroke to frame, end of the body");
    const size_t middle = body.size() / 2;
    k_gui_textarea_select(ctx, field, middle, middle);
    run.frame();
    type_and_draw(run, keystrokes, false).print("keystroke to frame, middle of it");
    const size_t want = body.size() + 2 * (size_t)keystrokes;
    const size_t got = k_gui_textarea_get_length(ctx, field);
    printf("  the field holds %zu bytes (%s)\n", got, got == want ? "every keystroke arrived" : "KEYSTROKES LOST");
    fflush(stdout);
    run.stop();
    return got == want ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 4 && strcmp(argv[1], "--child") == 0)
        return child(strcmp(argv[2], "display") == 0, atoi(argv[3]));
    char self[4096];
    const ssize_t len = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (len <= 0)
        return 1;
    self[len] = '\0';
    const std::string only = argc >= 2 ? argv[1] : "";
    const std::string keystrokes = argc >= 3 ? argv[2] : "300";
    char data[] = "/tmp/bench_gui_request_XXXXXX";
    if (!mkdtemp(data))
        return 1;
    setenv("APPDATA", data, 1);
    bench::XServer xserver;
    int failed = 0;
    for (const char *mode : {"memory", "display"}) {
        if (!only.empty() && only != mode)
            continue;
        if (strcmp(mode, "display") == 0 && !xserver.ensure()) {
            fprintf(stderr, "bench_gui_request: no DISPLAY and the test X server did not start\n");
            return 1;
        }
        std::string out;
        const bool ok = bench::run_output({self, "--child", mode, keystrokes}, &out, 600000);
        fputs(out.c_str(), stdout);
        failed |= ok ? 0 : 1;
    }
    bench::run_quiet({"rm", "-rf", data});
    return failed;
}
