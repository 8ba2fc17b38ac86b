/* The SSE viewer and the WebSocket window while a stream of 10,000 events and a WebSocket peer's 10,000
 * messages arrive (each alone, then both at once; sent as fast as the connection takes them, then one a
 * millisecond): the time of every frame the program makes at 60 Hz while rows come in (median, 95th percentile,
 * worst; target: every frame under 16 ms), with the idle frame of the same drawing for comparison, and whether
 * every message was listed once and in order. Drawn into a memory bitmap without a display, and on a real
 * display under the tests' Xvfb (DISPLAY, else it is started). Each run is a child process of its own; the peers
 * are the tests' event-stream and WebSocket servers on loopback.
 * Usage: bench_gui_stream [memory|display] (both drawings without an argument). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_primitives.h>
#include <allegro5/allegro_ttf.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_app_session.h"
#include "bench_util.h"
#include "k_gui.h"
#include "k_log.h"
#include "peer_process.h"
#include "vesk_gui_app.h"
#include "vesk_gui_main.h"
#include "vesk_gui_sse.h"
#include "vesk_gui_theme.h"
#include "vesk_gui_tools.h"
#include "vesk_gui_ws.h"
#include "vesk_paths.h"

namespace {

using bench::now_s;

constexpr int MESSAGES = 10000;
constexpr double FRAME_S = 1.0 / VESK_GUI_FRAME_RATE;
constexpr double ARRIVAL_LIMIT_S = 120;
constexpr int IDLE_FRAMES = 60;
const char SYSTEM_PYTHON[] = "/usr/bin/python3";

void sleep_until(double t)
{
    const double left = t - now_s();
    if (left > 0)
        kp_sleep_ns((int64_t)(left * 1e9));
}

/* A window's list: its row count and whether row i reads prefix + (i + 1) for every row. */
struct Listed {
    int rows = 0;
    bool in_order = true;
};

Listed listed(K_GUI_CTX *ctx, int list, const char *prefix)
{
    Listed l;
    l.rows = k_gui_listbox_get_count(ctx, list);
    for (int i = 0; i < l.rows && l.in_order; i++) {
        const char *text = k_gui_listbox_get_item_text(ctx, list, i);
        l.in_order = text && std::string(text) == prefix + std::to_string(i + 1);
    }
    return l;
}

/* Puts the URL in the window's field and presses Enter there. */
void connect(bench::AppSession &run, int url_field, const std::string &url)
{
    k_gui_textarea_set_text(run.s.ctx, url_field, url.c_str());
    k_gui_set_focus(run.s.ctx, url_field);
    run.key(ALLEGRO_KEY_ENTER);
}

/* One run in this process; prints one "result" line. */
int child(bool on_display, const std::string &what, const std::string &sse_url, const std::string &ws_url)
{
    bench::AppSession run;
    if (!run.open(on_display, "bench_gui_stream"))
        return 1;
    K_GUI_CTX *ctx = run.s.ctx;
    const bool sse = what != "ws", ws = what != "sse";
    /* The windows are built on the first frames; the idle frame is measured with them open and empty. */
    run.frame();
    run.frame();
    if (sse)
        vesk_gui_sse_toggle(ctx);
    if (ws)
        vesk_gui_ws_toggle(ctx);
    std::vector<double> idle;
    double next = now_s();
    for (int i = 0; i < IDLE_FRAMES; i++) {
        sleep_until(next += FRAME_S);
        idle.push_back(run.frame());
    }
    if (sse)
        connect(run, vesk_gui_sse_widget("url"), sse_url);
    if (ws)
        connect(run, vesk_gui_ws_widget("url"), ws_url);
    const int sse_list = vesk_gui_sse_widget("events"), ws_list = vesk_gui_ws_widget("messages");
    std::vector<double> arriving;
    const double started = now_s();
    double first_row = 0, last_row = 0;
    next = now_s();
    for (;;) {
        sleep_until(next += FRAME_S);
        if (next < now_s() - FRAME_S)
            next = now_s();
        const int before = (sse ? k_gui_listbox_get_count(ctx, sse_list) : 0) +
                           (ws ? k_gui_listbox_get_count(ctx, ws_list) : 0);
        const double ms = run.frame();
        const int after = (sse ? k_gui_listbox_get_count(ctx, sse_list) : 0) +
                          (ws ? k_gui_listbox_get_count(ctx, ws_list) : 0);
        /* The frames from the first row listed to the last. */
        if (after > 0 && before < (sse + ws) * MESSAGES) {
            arriving.push_back(ms);
            if (first_row == 0)
                first_row = now_s();
            last_row = now_s();
        }
        if (after >= (sse + ws) * MESSAGES || now_s() - started > ARRIVAL_LIMIT_S)
            break;
    }
    const Listed sse_rows = sse ? listed(ctx, sse_list, "[tick] tick ") : Listed{};
    const Listed ws_rows = ws ? listed(ctx, ws_list, "<< tick ") : Listed{};
    const bench::Stats a = bench::stats(arriving), i = bench::stats(idle);
    int over = 0;
    for (double ms : arriving)
        over += ms >= 16.0 ? 1 : 0;
    printf("result %zu %.2f %.2f %.2f %d %.2f %.2f %.2f %.2f %d %d %d %d\n", arriving.size(), a.median, a.p95, a.max,
           over, i.median, i.p95, i.max, last_row - first_row, sse ? sse_rows.rows : -1, sse_rows.in_order ? 1 : 0,
           ws ? ws_rows.rows : -1, ws_rows.in_order ? 1 : 0);
    fflush(stdout);
    run.stop();
    return 0;
}

/* Runs this program as a child; its "result" line, or "". */
std::string run_child(const std::string &self, const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {self, "--child"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    if (!bench::run_output(argv, &out, 300000))
        return "";
    const size_t at = out.find("result ");
    return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
}

/* Prints a child's result; 1 when the run failed or lost a message. */
int report(const std::string &line, const char *mode, const char *what)
{
    size_t frames = 0;
    double med, p95, max, idle_med, idle_p95, idle_max, seconds;
    int over, sse_rows, sse_order, ws_rows, ws_order;
    if (sscanf(line.c_str(), "result %zu %lf %lf %lf %d %lf %lf %lf %lf %d %d %d %d", &frames, &med, &p95, &max, &over,
               &idle_med, &idle_p95, &idle_max, &seconds, &sse_rows, &sse_order, &ws_rows, &ws_order) != 13) {
        fprintf(stderr, "bench_gui_stream: the %s run of %s failed\n", mode, what);
        return 1;
    }
    const bool sse = strcmp(what, "ws") != 0, ws = strcmp(what, "sse") != 0;
    const bool complete =
        (!sse || (sse_rows == MESSAGES && sse_order)) && (!ws || (ws_rows == MESSAGES && ws_order));
    printf("  %-27s %4zu frames over %5.2f s: median %6.2f, p95 %6.2f, max %6.2f ms, %3d at 16 ms or more  "
           "(idle: median %5.2f, p95 %5.2f, max %5.2f ms)\n",
           strcmp(what, "sse") == 0  ? "SSE, 10,000 events"
           : strcmp(what, "ws") == 0 ? "WebSocket, 10,000 messages"
                                     : "both at once",
           frames, seconds, med, p95, max, over, idle_med, idle_p95, idle_max);
    std::string counts;
    if (sse)
        counts += " SSE " + std::to_string(sse_rows);
    if (ws)
        counts += " WebSocket " + std::to_string(ws_rows);
    printf("  %-27s listed:%s -> %s\n", "", counts.c_str(),
           complete ? "every message once, in order" : "MESSAGES LOST OR OUT OF ORDER");
    return complete ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 6 && strcmp(argv[1], "--child") == 0)
        return child(strcmp(argv[2], "display") == 0, argv[3], argv[4], argv[5]);
    char self[4096];
    const ssize_t len = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (len <= 0)
        return 1;
    self[len] = '\0';
    /* Which drawing: "memory", "display" or both (no argument). */
    const std::string only = argc >= 2 ? argv[1] : "";

    char data[] = "/tmp/bench_gui_stream_XXXXXX";
    char events[] = "/tmp/bench_gui_stream_events_XXXXXX";
    if (!mkdtemp(data) || !mkdtemp(events))
        return 1;
    setenv("APPDATA", data, 1);
    vt::PeerProcess sse_peer, ws_peer;
    const int sse_port = vt::free_port(), ws_port = vt::free_port();
    const std::string script = std::string(VESK_SOURCE_DIR) + "/tests/support/";
    std::string err = sse_peer.start({SYSTEM_PYTHON, script + "sse_peer.py", "--port", std::to_string(sse_port), "--dir",
                                      events},
                                     sse_port, "", 45000);
    if (err.empty())
        err = ws_peer.start({SYSTEM_PYTHON, script + "ws_echo_peer.py", "--port", std::to_string(ws_port)}, ws_port,
                            "", 45000);
    if (!err.empty()) {
        fprintf(stderr, "bench_gui_stream: a peer did not start: %s\n", err.c_str());
        return 1;
    }
    const std::string count = std::to_string(MESSAGES);
    bench::XServer xserver;
    int failed = 0;
    for (const char *mode : {"memory", "display"}) {
        if (!only.empty() && only != mode)
            continue;
        if (strcmp(mode, "display") == 0 && !xserver.ensure()) {
            fprintf(stderr, "bench_gui_stream: no DISPLAY and the test X server did not start\n");
            return 1;
        }
        printf("%s:\n", strcmp(mode, "memory") == 0 ? "drawn into a 1280x800 memory bitmap"
                                                     : "drawn on a 1280x800 display under Xvfb (software GL)");
        /* The peers send as fast as the connection takes the messages, then one a millisecond. */
        for (const char *pause : {"0", "1"}) {
            const std::string tail = "/ticks/" + count + "/" + pause;
            const std::string sse_url = "http://127.0.0.1:" + std::to_string(sse_port) + tail;
            const std::string ws_url = "ws://127.0.0.1:" + std::to_string(ws_port) + tail;
            printf(" %s:\n", strcmp(pause, "0") == 0 ? "sent as fast as the connection takes them"
                                                     : "sent one per millisecond");
            for (const char *what : {"sse", "ws", "both"})
                failed |= report(run_child(self, {mode, what, sse_url, ws_url}), mode, what);
        }
    }
    bench::run_quiet({"rm", "-rf", data, events});
    return failed;
}
