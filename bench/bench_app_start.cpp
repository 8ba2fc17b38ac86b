/* Start-up and idle cost of the desktop client: cold start to the first drawn frame (a new process each run,
 * from before it is spawned to its first flip) with an empty data folder and with 50 collections and a full
 * history, then the CPU share and resident memory of the running program with the main window open and
 * nothing happening. Needs an X server: DISPLAY, else the tests' Xvfb with its window manager is started. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_util.h"
#include "k_log.h"
#include "vesk_collection.h"
#include "vesk_gui_app.h"
#include "vesk_history.h"
#include "vesk_paths.h"

namespace {

constexpr int RUNS = 7;
constexpr int COLLECTIONS = 50;
constexpr int REQUESTS_PER_COLLECTION = 20;
/* The default history_max_entries: a full history. */
constexpr int HISTORY_ENTRIES = 200;
constexpr double IDLE_WARMUP_S = 1.0;
constexpr double IDLE_MEASURE_S = 5.0;

double cpu_seconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (double)u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + (double)u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

/* The program's own start and loop; reports the monotonic time of the first flip, or the idle figures. */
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
    bool first = true;
    double idle_from = 0, cpu_from = 0;
    const double started = (double)kp_monotonic_ns() / 1e9;
    while (s.app->running) {
        ALLEGRO_EVENT event;
        al_wait_for_event(s.queue, &event);
        vesk_gui_handle_event(&s, &event);
        if (!s.frame_due || !al_is_event_queue_empty(s.queue))
            continue;
        vesk_gui_frame(&s);
        const double now = (double)kp_monotonic_ns() / 1e9;
        if (first) {
            first = false;
            printf("frame %lld %lld %lld\n", (long long)kp_monotonic_ns(), entered, started_ns);
            fflush(stdout);
            if (mode == "first-frame")
                s.app->running = 0;
        } else if (mode == "idle" && idle_from == 0 && now - started >= IDLE_WARMUP_S) {
            idle_from = now;
            cpu_from = cpu_seconds();
        } else if (idle_from > 0 && now - idle_from >= IDLE_MEASURE_S) {
            printf("idle %.2f %ld %ld\n", 100.0 * (cpu_seconds() - cpu_from) / (now - idle_from), bench::rss_kib(),
                   rss_started);
            s.app->running = 0;
        }
    }
    vesk_gui_shutdown(&s);
    return 0;
}

/* Runs this program as a child in the data folder; the lines it printed. */
std::vector<std::string> run_child(const std::string &self, const std::string &appdata, const char *mode,
                                   int64_t *spawned_ns)
{
    setenv("APPDATA", appdata.c_str(), 1);
    std::string out;
    *spawned_ns = kp_monotonic_ns();
    if (!bench::run_output({self, "--child", mode}, &out, 60000))
        return {};
    std::vector<std::string> lines;
    size_t at = 0, nl;
    while ((nl = out.find('\n', at)) != std::string::npos) {
        lines.push_back(out.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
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
    printf("cold start to the first drawn frame (best and median of %d runs, spawn to first flip):\n", RUNS);
    for (const char *folder : {empty_tmpl, full_tmpl}) {
        std::vector<double> ms, exec_ms, start_ms, frame_ms;
        for (int i = 0; i < RUNS; i++) {
            int64_t t0 = 0;
            const std::vector<std::string> lines = run_child(self, folder, "first-frame", &t0);
            long long frame_ns = 0, entered_ns = 0, started_ns = 0;
            if (lines.empty() ||
                sscanf(lines[0].c_str(), "frame %lld %lld %lld", &frame_ns, &entered_ns, &started_ns) != 3) {
                fprintf(stderr, "bench_app_start: a run drew no frame\n");
                return 1;
            }
            ms.push_back((double)(frame_ns - t0) / 1e6);
            exec_ms.push_back((double)(entered_ns - t0) / 1e6);
            start_ms.push_back((double)(started_ns - entered_ns) / 1e6);
            frame_ms.push_back((double)(frame_ns - started_ns) / 1e6);
        }
        for (std::vector<double> *v : {&exec_ms, &start_ms, &frame_ms})
            std::sort(v->begin(), v->end());
        std::sort(ms.begin(), ms.end());
        printf("  %-42s best %7.1f ms  median %7.1f ms  (target < 300 ms)\n",
               folder == empty_tmpl ? "empty data folder" : "50 collections, 200 history entries", ms[0],
               ms[ms.size() / 2]);
        const size_t mid = RUNS / 2;
        printf("    medians: spawn to main %.1f ms, start-up (Allegro, display, font, state) %.1f ms, first frame "
               "(windows built, wait for the first tick, drawn, flipped) %.1f ms\n",
               exec_ms[mid], start_ms[mid], frame_ms[mid]);
    }
    printf("idle with the main window open (%.0f s after %.0f s):\n", IDLE_MEASURE_S, IDLE_WARMUP_S);
    for (const char *folder : {empty_tmpl, full_tmpl}) {
        int64_t t0 = 0;
        double cpu = -1;
        long rss = -1, rss_started = -1;
        for (const std::string &line : run_child(self, folder, "idle", &t0))
            sscanf(line.c_str(), "idle %lf %ld %ld", &cpu, &rss, &rss_started);
        if (cpu < 0) {
            fprintf(stderr, "bench_app_start: the idle run failed\n");
            return 1;
        }
        printf("  %-42s CPU %.1f %% of one core, resident memory %.1f MB (target < 60 MB; %.1f MB before the "
               "first frame)\n",
               folder == empty_tmpl ? "empty data folder" : "50 collections, 200 history entries", cpu, rss / 1024.0,
               rss_started / 1024.0);
    }
    bench::run_quiet({"rm", "-rf", empty_tmpl, full_tmpl});
    return 0;
}
