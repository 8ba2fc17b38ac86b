/* Start-up and idle cost of the desktop client, side by side with the least an Allegro program does on the same
 * display (bench_allegro_window: a 1280x800 window cleared and flipped at 60 Hz): cold start to the first drawn
 * frame (a new process each run, from before it is spawned to its first flip) with an empty data folder and with
 * 50 collections and a full history, then the CPU share, the frames drawn per second and the resident memory of
 * the running program with the main window open and nothing happening, the same while the pointer moves over the
 * empty response view (4 px every 16 ms, by xdotool), and the same with every frame drawn whether or not it shows
 * anything new (what one drawn frame costs). Needs an X server: DISPLAY, else the tests' Xvfb with its window
 * manager is started. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <allegro5/allegro_x.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_util.h"
#include "k_log.h"
#include "vesk_collection.h"
#include "vesk_gui_app.h"
#include "vesk_gui_response.h"
#include "vesk_history.h"
#include "vesk_paths.h"

namespace {

constexpr int RUNS = 9;
constexpr int COLLECTIONS = 50;
constexpr int REQUESTS_PER_COLLECTION = 20;
/* The default history_max_entries: a full history. */
constexpr int HISTORY_ENTRIES = 200;
constexpr double IDLE_WARMUP_S = 2.0;
constexpr double IDLE_MEASURE_S = 10.0;
/* Limits relative to the reference window: idle CPU, first frame, and resident memory above the reference's. */
constexpr double CPU_RATIO_MAX = 1.5;
constexpr double FIRST_FRAME_RATIO_MAX = 1.3;
constexpr double RSS_EXTRA_MAX_MB = 30;
/* The pointer's sweep while idle: a step, the time between steps, and the idle CPU with the pointer moving over
 * empty space relative to the same with the pointer still. */
constexpr int POINTER_STEP_PX = 4;
constexpr double POINTER_STEP_S = 0.016;
constexpr double POINTER_CPU_RATIO_MAX = 1.5;

double cpu_seconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (double)u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + (double)u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

/* Starts xdotool moving the pointer to and fro across the middle of the empty response view for the measured
 * time (one process for all the steps); its pid, or -1. */
pid_t start_pointer_sweep(VESK_GUI_SESSION *s)
{
    float x = 0, y = 0, w = 0, h = 0;
    if (!s->display ||
        !k_gui_widget_screen_rect(s->ctx, vesk_gui_response_widget(VESK_GUI_RESP_BODY), &x, &y, &w, &h) || w < 40)
        return -1;
    const std::string window = std::to_string((unsigned long)al_get_x_window_id(s->display));
    const int left = (int)x + 8, span = (int)w - 16, my = (int)(y + h / 2);
    const int steps = (int)(IDLE_MEASURE_S / POINTER_STEP_S);
    std::vector<std::string> argv = {"xdotool"};
    for (int i = 0; i < steps; i++) {
        const int at = (POINTER_STEP_PX * i) % (2 * span);
        const int px = left + (at < span ? at : 2 * span - at);
        for (const std::string &a : {std::string("mousemove"), std::string("--window"), window, std::to_string(px),
                                     std::to_string(my), std::string("sleep"), std::to_string(POINTER_STEP_S)})
            argv.push_back(a);
    }
    std::vector<const char *> args;
    for (const std::string &a : argv)
        args.push_back(a.c_str());
    args.push_back(nullptr);
    return kp_spawn(args.data(), -2, -2, -2);
}

/* The program's own start and loop; reports the monotonic time of the first flip, or the idle figures ("idle"
 * draws a frame only when it shows something new, as the program does; "idle-moving" the same while the pointer
 * moves over empty space; "idle-every" draws every due frame). */
int child(const std::string &mode)
{
    const long long entered = (long long)kp_monotonic_ns();
    set_log_level(ERR);
    vesk_paths_init();
    VESK_GUI_SESSION s;
    if (vesk_gui_start(&s) != 0)
        return 1;
    const long long started_ns = (long long)kp_monotonic_ns();
    const long rss_started = bench::rss_kib();
    const bool every = mode == "idle-every";
    bool first = true;
    double idle_from = 0, cpu_from = 0;
    long frames_from = 0;
    pid_t sweep = -1;
    const double started = (double)kp_monotonic_ns() / 1e9;
    while (s.app->running) {
        if (every) {
            ALLEGRO_EVENT event;
            al_wait_for_event(s.queue, &event);
            vesk_gui_handle_event(&s, &event);
            if (!s.tick_arrived || !al_is_event_queue_empty(s.queue))
                continue;
            vesk_gui_frame(&s);
        } else {
            vesk_gui_loop_step(&s);
        }
        if (s.frames_drawn == 0)
            continue;
        const double now = (double)kp_monotonic_ns() / 1e9;
        if (first) {
            first = false;
            printf("frame %lld %lld %lld\n", (long long)kp_monotonic_ns(), entered, started_ns);
            fflush(stdout);
            if (mode == "first-frame")
                s.app->running = 0;
        } else if (mode != "first-frame" && idle_from == 0 && now - started >= IDLE_WARMUP_S) {
            idle_from = now;
            cpu_from = cpu_seconds();
            frames_from = s.frames_drawn;
            if (mode == "idle-moving" && (sweep = start_pointer_sweep(&s)) < 0) {
                fprintf(stderr, "bench_app_start: could not move the pointer\n");
                s.app->running = 0;
            }
        } else if (idle_from > 0 && now - idle_from >= IDLE_MEASURE_S) {
            printf("idle %.2f %ld %.1f %ld\n", 100.0 * (cpu_seconds() - cpu_from) / (now - idle_from),
                   bench::rss_kib(), (double)(s.frames_drawn - frames_from) / (now - idle_from), rss_started);
            s.app->running = 0;
        }
    }
    if (sweep > 0) {
        kill(sweep, SIGTERM);
        int code = 0;
        kp_wait(sweep, 5000, &code);
    }
    vesk_gui_shutdown(&s);
    return 0;
}

/* Runs a program in the data folder; the lines it printed. */
std::vector<std::string> run_lines(const std::vector<std::string> &argv, const std::string &appdata,
                                   int64_t *spawned_ns)
{
    setenv("APPDATA", appdata.c_str(), 1);
    std::string out;
    *spawned_ns = kp_monotonic_ns();
    if (!bench::run_output(argv, &out, 60000))
        return {};
    std::vector<std::string> lines;
    size_t at = 0, nl;
    while ((nl = out.find('\n', at)) != std::string::npos) {
        lines.push_back(out.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}

/* Spawn to first flip of one run in ms; -1 when it drew no frame. */
double first_frame_ms(const std::vector<std::string> &argv, const std::string &appdata)
{
    int64_t t0 = 0;
    const std::vector<std::string> lines = run_lines(argv, appdata, &t0);
    long long frame_ns = 0;
    if (lines.empty() || sscanf(lines[0].c_str(), "frame %lld", &frame_ns) != 1)
        return -1;
    return (double)(frame_ns - t0) / 1e6;
}

struct Idle {
    double cpu = -1; /* percent of one core */
    long rss_kib = -1;
    double fps = -1;
};

Idle idle_figures(const std::vector<std::string> &argv, const std::string &appdata)
{
    Idle idle;
    int64_t t0 = 0;
    for (const std::string &line : run_lines(argv, appdata, &t0))
        sscanf(line.c_str(), "idle %lf %ld %lf", &idle.cpu, &idle.rss_kib, &idle.fps);
    return idle;
}

/* 50 collections of 20 requests each and a history at its limit, every entry with its request. */
bool fill_data_folder(const std::string &appdata)
{
    const std::string dir = appdata + "/Vesk";
    for (const char *sub : {"", "/collections", "/history"})
        if (!kp_mkdir_p((dir + sub).c_str(), 0700))
            return false;
    for (int c = 0; c < COLLECTIONS; c++) {
        VESK_COLLECTION *col = vesk_collection_new(("Collection " + std::to_string(c)).c_str());
        VESK_FOLDER *folder = vesk_collection_add_folder(col, "default");
        for (int r = 0; r < REQUESTS_PER_COLLECTION; r++) {
            VESK_REQUEST *req = vesk_request_new();
            free_kstr(&req->url);
            req->url = char_to_kstr(("https://api.example.test/v1/items/" + std::to_string(r)).c_str());
            vesk_request_add_header(req, "Accept", "application/json", 1);
            vesk_folder_add_request(folder, req);
        }
        const int rc = vesk_collection_save(col, (dir + "/collections/c" + std::to_string(c) + ".json").c_str());
        vesk_collection_free(&col);
        if (rc != 0)
            return false;
    }
    const std::string history = dir + "/" VESK_HISTORY_FILE;
    for (int i = 0; i < HISTORY_ENTRIES; i++) {
        VESK_HISTORY_ENTRY e = {};
        std::string url = "https://api.example.test/v1/items/" + std::to_string(i);
        e.timestamp = (char *)"2026-01-01T10:00:00";
        e.method = (char *)"GET";
        e.url = url.data();
        e.status_code = 200;
        e.elapsed_ms = 12.5;
        e.request_snapshot = vesk_request_new();
        free_kstr(&e.request_snapshot->url);
        e.request_snapshot->url = char_to_kstr(url.c_str());
        const int rc = vesk_history_append(history.c_str(), &e);
        vesk_request_free(&e.request_snapshot);
        if (rc != 0)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && strcmp(argv[1], "--child") == 0)
        return child(argv[2]);
    char self[4096];
    const ssize_t len = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (len <= 0)
        return 1;
    self[len] = '\0';

    bench::XServer xserver;
    if (!xserver.ensure()) {
        fprintf(stderr, "bench_app_start: no DISPLAY and the test X server did not start\n");
        return 1;
    }

    char empty_tmpl[] = "/tmp/bench_app_start_empty.XXXXXX";
    char full_tmpl[] = "/tmp/bench_app_start_full.XXXXXX";
    if (!mkdtemp(empty_tmpl) || !mkdtemp(full_tmpl) || !fill_data_folder(full_tmpl)) {
        fprintf(stderr, "bench_app_start: could not prepare the data folders\n");
        return 1;
    }
    const std::string warmup = std::to_string(IDLE_WARMUP_S), measure = std::to_string(IDLE_MEASURE_S);
    const std::vector<std::string> ref_first = {VESK_REFERENCE_WINDOW, "first-frame"};
    const std::vector<std::string> ref_idle = {VESK_REFERENCE_WINDOW, "idle", warmup, measure};

    printf("cold start to the first drawn frame (best and median of %d runs, spawn to first flip):\n", RUNS);
    /* The three programs take turns, so a machine busier at one moment weighs on each alike. */
    std::vector<double> ms[3];
    for (int i = 0; i < RUNS; i++) {
        const double one[3] = {first_frame_ms(ref_first, empty_tmpl),
                               first_frame_ms({self, "--child", "first-frame"}, empty_tmpl),
                               first_frame_ms({self, "--child", "first-frame"}, full_tmpl)};
        for (int p = 0; p < 3; p++) {
            if (one[p] < 0) {
                fprintf(stderr, "bench_app_start: a run drew no frame\n");
                return 1;
            }
            ms[p].push_back(one[p]);
        }
    }
    for (std::vector<double> &v : ms)
        std::sort(v.begin(), v.end());
    const double ref_median = ms[0][RUNS / 2];
    printf("  %-42s best %7.1f ms  median %7.1f ms\n", "reference Allegro window", ms[0][0], ref_median);
    for (int p = 1; p < 3; p++) {
        const double ratio = ms[p][RUNS / 2] / ref_median;
        printf("  %-42s best %7.1f ms  median %7.1f ms  %.2fx the reference's median (target at most %.1fx) %s\n",
               p == 1 ? "empty data folder" : "50 collections, 200 history entries", ms[p][0], ms[p][RUNS / 2],
               ratio, FIRST_FRAME_RATIO_MAX, ratio <= FIRST_FRAME_RATIO_MAX ? "ok" : "OVER");
    }

    printf("idle with the main window open (%.0f s after %.0f s), nothing happening:\n", IDLE_MEASURE_S,
           IDLE_WARMUP_S);
    const Idle ref = idle_figures(ref_idle, empty_tmpl);
    if (ref.cpu < 0) {
        fprintf(stderr, "bench_app_start: the reference window's idle run failed\n");
        return 1;
    }
    printf("  %-42s CPU %5.1f %% of one core, %5.1f frames/s, resident memory %6.1f MB\n",
           "reference Allegro window", ref.cpu, ref.fps, ref.rss_kib / 1024.0);
    for (const char *folder : {empty_tmpl, full_tmpl}) {
        double still_cpu = -1;
        for (const char *mode : {"idle", "idle-moving", "idle-every"}) {
            const Idle app = idle_figures({self, "--child", mode}, folder);
            if (app.cpu < 0) {
                fprintf(stderr, "bench_app_start: the idle run failed\n");
                return 1;
            }
            const bool every = strcmp(mode, "idle-every") == 0, moving = strcmp(mode, "idle-moving") == 0;
            const std::string what = std::string(folder == empty_tmpl ? "empty data folder" : "50 collections") +
                                     (every ? ", every frame drawn" : moving ? ", pointer moving" : "");
            const double cpu_ratio = ref.cpu > 0 ? app.cpu / ref.cpu : 0;
            const double extra_mb = (app.rss_kib - ref.rss_kib) / 1024.0;
            printf("  %-42s CPU %5.1f %% of one core, %5.1f frames/s, resident memory %6.1f MB", what.c_str(),
                   app.cpu, app.fps, app.rss_kib / 1024.0);
            if (every) {
                printf("  (the cost of drawing every frame, for comparison)\n");
            } else if (moving) {
                const double ratio = still_cpu > 0 ? app.cpu / still_cpu : 0;
                printf("\n    %.2fx the CPU with the pointer still (target at most %.1fx) %s, %.2fx the reference's\n",
                       ratio, POINTER_CPU_RATIO_MAX, ratio <= POINTER_CPU_RATIO_MAX ? "ok" : "OVER", cpu_ratio);
            } else {
                still_cpu = app.cpu;
                printf("\n    %.2fx the reference's CPU (target at most %.1fx) %s, %+.1f MB over its memory (target at "
                       "most +%.0f MB) %s\n",
                       cpu_ratio, CPU_RATIO_MAX, cpu_ratio <= CPU_RATIO_MAX ? "ok" : "OVER", extra_mb,
                       RSS_EXTRA_MAX_MB, extra_mb <= RSS_EXTRA_MAX_MB ? "ok" : "OVER");
            }
        }
    }
    bench::run_quiet({"rm", "-rf", empty_tmpl, full_tmpl});
    return 0;
}
