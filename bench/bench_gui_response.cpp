/* The response viewer with a 10 MB JSON body (one array item per line), drawn without a display into a memory
 * bitmap of 1280x800: the time from the response's arrival in the state to the first frame that shows it (raw and
 * with Pretty on), the median frame time while the body view scrolls, and the resident memory against the body's
 * size. Then bodies of 1, 10 and 50 MB arriving (many lines and one line): the longest frame while the viewer
 * takes them in and the frames until it has read all of it; a 1 MB JSON body reformatted (the worker's share) and
 * shown; Enter to a 1 MB JSON response shown through the app's own send beside a plain fetch of it from the same
 * loopback server; and the frame time with a 50 MB one-line body shown and nothing changing. Then the program's real
 * window on a display (DISPLAY, else the tests' Xvfb), run by its own loop in a process of its own: CPU over a few
 * seconds at rest with an empty body and with a 50 MB one-line body shown, resident memory with that body against
 * resting, the longest time without a frame while 1, 10 and 50 MB bodies arrive, and Enter to shown again. */
#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_primitives.h>
#include <allegro5/allegro_ttf.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench_app_session.h"
#include "bench_util.h"
#include "k_gui.h"
#include "k_log.h"
#include "vesk_gui_app.h"
#include "vesk_gui_response.h"
#include "vesk_gui_theme.h"
#include "vesk_gui_tools.h"
#include "vesk_log.h"
#include "vesk_paths.h"
#include "vesk_request.h"
#include "vesk_result.h"

namespace {

constexpr size_t BODY_BYTES = 10 * 1024 * 1024;

double now_ms()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string json_body()
{
    std::string s = "[";
    for (int i = 0; s.size() < BODY_BYTES - 200; i++) {
        char row[160];
        snprintf(row, sizeof(row),
                 "%s{\"id\":%d,\"name\":\"item %d\",\"tags\":[\"a\",\"b\"],\"price\":%d.5,\"ok\":true}",
                 i ? ",\n" : "", i, i, i % 997);
        s += row;
    }
    return s + "]";
}

/* JSON objects about `bytes` long in all, on one line or one object a line. */
std::string objects_json(size_t bytes, bool one_line)
{
    std::string s = "[";
    for (int i = 0; s.size() < bytes - 200; i++) {
        char row[160];
        snprintf(row, sizeof(row), "%s{\"id\":%d,\"name\":\"item %d\",\"ok\":true}", i ? (one_line ? "," : ",\n") : "",
                 i, i);
        s += row;
    }
    return s + "]";
}
std::string one_line_json(size_t bytes)
{
    return objects_json(bytes, true);
}
std::string many_lines_json(size_t bytes)
{
    return objects_json(bytes, false);
}

/* The body is in the view and the view has read all of it (line statistics and widths). */
bool view_settled(VESK_GUI_SESSION *s)
{
    return !vesk_gui_response_pending() &&
           !k_gui_syntaxview_is_pending(s->ctx, vesk_gui_response_widget(VESK_GUI_RESP_BODY));
}

/* Frames until the body is shown whole: their number, the longest and their sum in ms. */
int frames_until_settled(VESK_GUI_SESSION *s, double *worst, double *total)
{
    *worst = *total = 0;
    int n = 0;
    do {
        const double t = now_ms();
        vesk_gui_frame(s);
        const double d = now_ms() - t;
        *worst = std::max(*worst, d);
        *total += d;
        n++;
    } while (!view_settled(s) && n < 1000);
    return n;
}

/* A server on a free local port that answers `count` requests with the body as JSON; its port, 0 when it did not
 * start. */
int serve(const std::string &body, int count, std::thread *thread)
{
    int port = 0;
    const int fd = bench::loopback_listener(&port);
    if (fd < 0)
        return 0;
    *thread = std::thread([fd, body, count] {
        for (int i = 0; i < count; i++) {
            const int c = accept(fd, NULL, NULL);
            if (c < 0)
                break;
            std::string got;
            char buf[4096];
            ssize_t n;
            while (got.find("\r\n\r\n") == std::string::npos && (n = read(c, buf, sizeof(buf))) > 0)
                got.append(buf, (size_t)n);
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                     std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
            const std::string out = head + body;
            for (size_t at = 0; at < out.size() && (n = write(c, out.data() + at, out.size() - at)) > 0;)
                at += (size_t)n;
            close(c);
        }
        close(fd);
    });
    return port;
}

/* A left click on the middle of the widget, then a frame. */
void click(VESK_GUI_SESSION *s, int id)
{
    float bx, by, bw, bh;
    k_gui_widget_screen_rect(s->ctx, id, &bx, &by, &bw, &bh);
    for (int type : {ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, ALLEGRO_EVENT_MOUSE_BUTTON_UP}) {
        ALLEGRO_EVENT e;
        memset(&e, 0, sizeof(e));
        e.type = (ALLEGRO_EVENT_TYPE)type;
        e.mouse.x = (int)(bx + bw / 2);
        e.mouse.y = (int)(by + bh / 2);
        e.mouse.button = 1;
        vesk_gui_handle_event(s, &e);
    }
    vesk_gui_frame(s);
}

void give(VESK_APP *app, VESK_RESPONSE *r)
{
    pthread_mutex_lock(&app->mutex);
    vesk_response_free(&app->response);
    app->response = r;
    app->response_gen++;
    pthread_mutex_unlock(&app->mutex);
}


/* A plain GET of path from the local server, read to its end: the fetch alone in ms, -1 when it failed. */
double fetch_ms(int port, const char *path)
{
    const double t0 = now_ms();
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)port);
    const std::string req = std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    size_t got = 0;
    if (fd >= 0 && connect(fd, (sockaddr *)&a, sizeof(a)) == 0 &&
        write(fd, req.data(), req.size()) == (ssize_t)req.size()) {
        static char buf[1 << 16];
        ssize_t n;
        while ((n = read(fd, buf, sizeof(buf))) > 0)
            got += (size_t)n;
    }
    if (fd >= 0)
        close(fd);
    return got ? now_ms() - t0 : -1;
}

/* One frame of a display at 60 Hz, in ms. */
constexpr double FRAME_MS = 1000.0 / 60.0;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

/* CPU seconds of this process, all its threads. */
double cpu_s()
{
    rusage u = {};
    getrusage(RUSAGE_SELF, &u);
    return (double)(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (double)(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

/* The program's own loop at rest for `seconds`: the CPU it took in % of a core; the frames it drew. */
double rest(VESK_GUI_SESSION *s, double seconds, long *frames = nullptr)
{
    const long f0 = s->frames_drawn;
    const double c0 = cpu_s(), t0 = now_ms();
    while (now_ms() - t0 < seconds * 1000)
        vesk_gui_loop_step(s);
    if (frames)
        *frames = s->frames_drawn - f0;
    return (cpu_s() - c0) * 1e5 / (now_ms() - t0);
}

/* The loop's turns until done() holds after a drawn frame: the longest time without a drawn frame (counted from the
 * call) in ms, the frames drawn; the time to that frame in ms, -1 when it did not come within a minute. */
double loop_until(VESK_GUI_SESSION *s, const std::function<bool()> &done, double *longest, int *frames)
{
    const double t0 = now_ms();
    double last = t0;
    *longest = 0;
    *frames = 0;
    while (now_ms() - t0 < 60000) {
        if (!vesk_gui_loop_step(s))
            continue;
        const double t = now_ms();
        *longest = std::max(*longest, t - last);
        last = t;
        (*frames)++;
        if (done())
            return t - t0;
    }
    return -1;
}

/* A response of status 200 with the body, its bytes moved in without a second copy left behind. */
/* A 200 answer holding the body as received, not yet reformatted. */
VESK_RESPONSE *received(const std::string &body, int kind = VESK_KIND_TEXT)
{
    VESK_RESPONSE *r = vesk_response_new();
    r->status_code = 200;
    r->status_text = char_to_kstr("OK");
    if (!body.empty())
        char_to_kstr_ex(body.data(), body.size(), &r->body);
    r->body_kind = kind;
    return r;
}

VESK_RESPONSE *response_of(std::string body)
{
    VESK_RESPONSE *r = received(body);
    std::string().swap(body);
    vesk_response_finalize_body(r);
    return r;
}

/* The real window on the display, run by its own loop (which skips frames that would show nothing new): CPU at
 * rest with an empty body and with a 50 MB one-line body shown, resident memory with that body, the longest time
 * without a frame while bodies arrive, and Enter to a 1 MB JSON response shown beside a plain fetch of it. */
int display_child()
{
    set_log_level(ERR);
    vesk_paths_init();
    bench::AppSession run;
    if (!run.start(true)) {
        fprintf(stderr, "bench_gui_response: the window did not start\n");
        return 1;
    }
    VESK_GUI_SESSION *s = &run.s;
    double longest;
    int frames;
    k_gui_checkbox_set_checked(s->ctx, vesk_gui_response_widget(VESK_GUI_RESP_PRETTY), 1);
    give(s->app, response_of(""));
    rest(s, 2);
    constexpr int WINDOWS = 3;
    constexpr double WINDOW_S = 4;
    auto cpu_at_rest = [&](std::vector<double> *pct, std::vector<long> *drawn) {
        for (int i = 0; i < WINDOWS; i++) {
            long f;
            pct->push_back(rest(s, WINDOW_S, &f));
            drawn->push_back(f);
        }
    };
    std::vector<double> empty_cpu, body_cpu;
    std::vector<long> empty_frames, body_frames;
    cpu_at_rest(&empty_cpu, &empty_frames);
    const long rss_rest = bench::rss_kib();
    malloc_trim(0);
    const long rss_rest_trimmed = bench::rss_kib();

    const size_t big = 50u << 20;
    give(s->app, response_of(one_line_json(big)));
    const double settle = loop_until(s, [&] { return view_settled(s); }, &longest, &frames);
    rest(s, 1);
    const long rss_body = bench::rss_kib();
    cpu_at_rest(&body_cpu, &body_frames);
    /* What the allocator keeps of memory already freed, apart from what the body's holders still hold. */
    malloc_trim(0);
    const long rss_body_trimmed = bench::rss_kib();
    give(s->app, response_of(""));
    rest(s, 1);
    const long rss_dropped = bench::rss_kib();
    malloc_trim(0);
    const long rss_dropped_trimmed = bench::rss_kib();
    auto range = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        char t[96];
        snprintf(t, sizeof(t), "%.1f %% (%.1f-%.1f)", v[v.size() / 2], v.front(), v.back());
        return std::string(t);
    };
    printf("at rest on the display, %d x %.0f s, CPU of a core median (range): empty body %s, %ld frames drawn in "
           "the first; 50 MB one-line body shown %s, %ld frames drawn in the first\n",
           WINDOWS, WINDOW_S, range(empty_cpu).c_str(), empty_frames[0], range(body_cpu).c_str(), body_frames[0]);
    printf("resident memory on the display: %ld KiB at rest, %ld KiB with the 50 MB one-line body shown = %.2f x the "
           "body above resting (shown whole in %.0f ms)\n",
           rss_rest, rss_body, (double)(rss_body - rss_rest) * 1024.0 / (double)big, settle);
    printf("  with the allocator's free memory given back: %ld KiB at rest, %ld KiB with the body = %.2f x; the body "
           "dropped again %ld KiB, %ld KiB given back\n",
           rss_rest_trimmed, rss_body_trimmed, (double)(rss_body_trimmed - rss_rest_trimmed) * 1024.0 / (double)big,
           rss_dropped, rss_dropped_trimmed);

    for (int shape = 0; shape < 2; shape++)
        for (size_t mb : {1, 10, 50}) {
            give(s->app, response_of(""));
            rest(s, 0.3);
            give(s->app, response_of(shape ? one_line_json(mb << 20) : many_lines_json(mb << 20)));
            const double ms = loop_until(s, [&] { return view_settled(s); }, &longest, &frames);
            printf("%2zu MB body on %s arriving on the display: longest time without a frame %.1f ms, shown whole in "
                   "%.0f ms over %d frame(s)\n",
                   mb, shape ? "one line" : "many lines", longest, ms, frames);
        }
    give(s->app, response_of(""));
    rest(s, 0.3);

    const int sends = 5;
    std::thread server;
    const int port = serve(many_lines_json(1 << 20), 2 * sends, &server);
    if (!port) {
        printf("Enter to shown: no local server\n");
    } else {
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big.json";
        std::vector<double> fetch, shown;
        for (int i = 0; i < sends; i++) {
            fetch.push_back(fetch_ms(port, "/big.json"));
            pthread_mutex_lock(&s->app->mutex);
            free_kstr(&s->app->active_request->url);
            s->app->active_request->url = char_to_kstr(url.c_str());
            const int gen = s->app->response_gen;
            pthread_mutex_unlock(&s->app->mutex);
            /* Enter comes as the loop is waiting for its next tick, as a key press does */
            rest(s, 0.2);
            vesk_app_start_request(s->app);
            const double ms = loop_until(s,
                                         [&] {
                                             pthread_mutex_lock(&s->app->mutex);
                                             const bool arrived = s->app->response_gen != gen &&
                                                                  s->app->state != VESK_STATE_RUNNING;
                                             pthread_mutex_unlock(&s->app->mutex);
                                             return arrived && view_settled(s) &&
                                                    k_gui_syntaxview_get_text(
                                                        s->ctx, vesk_gui_response_widget(VESK_GUI_RESP_BODY));
                                         },
                                         &longest, &frames);
            shown.push_back(ms < 0 ? 1e9 : ms);
        }
        server.join();
        const double f = median(fetch), e = median(shown);
        printf("Enter to a 1 MB JSON response shown on the display (median of %d): %.1f ms beside a plain fetch of it "
               "%.1f ms: shown %.1f ms = %.1f frame(s) of 60 Hz after the fetch\n",
               sends, e, f, e - f, (e - f) / FRAME_MS);
    }
    run.stop();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && strcmp(argv[1], "--display") == 0)
        return display_child();
    char data[] = "/tmp/bench_gui_response_XXXXXX";
    if (!mkdtemp(data) || !al_init() || !al_init_font_addon() || !al_init_ttf_addon() || !al_init_primitives_addon())
        return 1;
    setenv("APPDATA", data, 1);
    vesk_paths_init();
    ALLEGRO_FONT *font = al_load_ttf_font(VESK_FONT_PATH, 15, 0);
    if (!font)
        font = al_create_builtin_font();
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
    ALLEGRO_BITMAP *target = al_create_bitmap(1280, 800);
    al_set_target_bitmap(target);
    VESK_GUI_SESSION s = {};
    s.ctx = k_gui_new_ctx(font);
    k_gui_set_display_size(s.ctx, 1280, 800);
    vesk_gui_theme_init(s.ctx);
    static int display_token;
    s.app = vesk_app_new((ALLEGRO_DISPLAY *)&display_token, s.ctx);
    if (!s.ctx || !s.app)
        return 1;
    vesk_gui_frame(&s);
    vesk_gui_frame(&s);
    const long rss_before = bench::rss_kib();

    const std::string body = json_body();
    for (int pretty = 0; pretty <= 1; pretty++) {
        k_gui_checkbox_set_checked(s.ctx, vesk_gui_response_widget(VESK_GUI_RESP_PRETTY), pretty);
        VESK_RESPONSE *r = received(body, VESK_KIND_JSON);
        const double t0 = now_ms();
        vesk_response_finalize_body(r);
        const double t1 = now_ms();
        give(s.app, r);
        double worst, total;
        const int n = frames_until_settled(&s, &worst, &total);
        printf("%s: reformat %.1f ms (in the send), arrival to shown whole %.1f ms in %d frame(s) (longest %.1f ms), "
               "%s\n",
               pretty ? "pretty" : "raw", t1 - t0, now_ms() - t1, n, worst,
               r->body_pretty ? "reformatted" : "shown raw (over the reformatting limit)");
    }

    float x, y, w, h;
    k_gui_widget_screen_rect(s.ctx, vesk_gui_response_widget(VESK_GUI_RESP_BODY), &x, &y, &w, &h);
    std::vector<double> frames;
    for (int i = 0; i < 120; i++) {
        ALLEGRO_EVENT e;
        memset(&e, 0, sizeof(e));
        e.type = ALLEGRO_EVENT_MOUSE_AXES;
        e.mouse.x = (int)(x + w / 2);
        e.mouse.y = (int)(y + h / 2);
        e.mouse.dz = i < 60 ? -3 : 3;
        const double t = now_ms();
        vesk_gui_handle_event(&s, &e);
        vesk_gui_frame(&s);
        frames.push_back(now_ms() - t);
    }
    std::sort(frames.begin(), frames.end());
    const long rss = bench::rss_kib();
    printf("scrolling: median frame %.2f ms, worst %.2f ms\n", frames[frames.size() / 2], frames.back());
    printf("resident memory %ld KiB (%ld KiB before the response) = %.2f x the body\n", rss, rss_before,
           (double)(rss - rss_before) * 1024.0 / (double)body.size());

    /* Search, Next and Prev over the 10 MB body, where every line matches. */
    {
        auto press = [&](int which) { click(&s, vesk_gui_response_widget(which)); };
        k_gui_textarea_set_text(s.ctx, vesk_gui_response_widget(VESK_GUI_RESP_SEARCH_TEXT), "\"OK\":true");
        double t = now_ms();
        press(VESK_GUI_RESP_SEARCH);
        const double search = now_ms() - t;
        t = now_ms();
        press(VESK_GUI_RESP_NEXT);
        const double next = now_ms() - t;
        t = now_ms();
        press(VESK_GUI_RESP_PREV);
        const double prev = now_ms() - t;
        printf("search over the 10 MB body, a match a line: Search %.1f ms, Next %.1f ms, Prev %.1f ms (frame "
               "included; match at %d)\n",
               search, next, prev, vesk_gui_response_match());
        k_gui_textarea_set_text(s.ctx, vesk_gui_response_widget(VESK_GUI_RESP_SEARCH_TEXT), "");
    }

    /* Bodies arriving: every frame from the one that takes the response up to the one after which the view has
     * read all of it. */
    k_gui_checkbox_set_checked(s.ctx, vesk_gui_response_widget(VESK_GUI_RESP_PRETTY), 1);
    for (int shape = 0; shape < 2; shape++)
        for (size_t mb : {1, 10, 50}) {
            const std::string b = shape ? one_line_json(mb << 20) : many_lines_json(mb << 20);
            VESK_RESPONSE *r = vesk_response_new();
            r->status_code = 200;
            r->status_text = char_to_kstr("OK");
            char_to_kstr_ex(b.data(), b.size(), &r->body);
            vesk_response_finalize_body(r);
            give(s.app, r);
            double worst, total;
            const int n = frames_until_settled(&s, &worst, &total);
            printf("%2zu MB body on %s: longest frame %.1f ms, %d frame(s) to read it all (%.1f ms of frames)\n", mb,
                   shape ? "one line" : "many lines", worst, n, total);
        }

    /* A 1 MB JSON body: the worker reformats it, then frames until it is shown whole. */
    {
        const std::string b = many_lines_json(1 << 20);
        VESK_RESPONSE *r = received(b, VESK_KIND_JSON);
        const double t0 = now_ms();
        vesk_response_finalize_body(r);
        const double t1 = now_ms();
        /* the worker's result store, timed on its own: it runs after the hand-over */
        VESK_REQUEST *req = vesk_request_new();
        char results[4096], *id = NULL;
        snprintf(results, sizeof(results), "%s/results", data);
        const double t2 = now_ms();
        const int saved = req ? vesk_result_save(results, "2026-12-15 10:00:00", req, r, 0, &id) : -1;
        const double t3 = now_ms();
        free(id);
        vesk_request_free(&req);
        give(s.app, r);
        double worst, total;
        const int n = frames_until_settled(&s, &worst, &total);
        const double t4 = now_ms();
        printf("1 MB JSON: reformat %.1f ms (in the worker, before the hand-over) and result store %.1f ms%s (after it), "
               "set to shown whole %.1f ms in "
               "%d frame(s)\n",
               t1 - t0, t3 - t2, saved == 0 ? "" : " (failed)", t4 - t3, n);
    }

    /* Enter to shown through the app's own send: the worker fetches, reformats, hands the response over and stores
     * the result; frames run back to back until the body is shown whole. */
    {
        const int sends = 5;
        const std::string b = many_lines_json(1 << 20);
        std::thread server;
        const int port = serve(b, 2 * sends, &server);
        if (!port) {
            printf("Enter to shown: no local server\n");
        } else {
            const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big.json";
            std::vector<double> worker, shown, fetch;
            for (int i = 0; i < sends; i++) {
                fetch.push_back(fetch_ms(port, "/big.json"));
                pthread_mutex_lock(&s.app->mutex);
                free_kstr(&s.app->active_request->url);
                s.app->active_request->url = char_to_kstr(url.c_str());
                const int gen = s.app->response_gen;
                pthread_mutex_unlock(&s.app->mutex);
                const double t0 = now_ms();
                vesk_app_start_request(s.app);
                double published = 0;
                for (int n = 0; n < 100000; n++) {
                    vesk_gui_frame(&s);
                    pthread_mutex_lock(&s.app->mutex);
                    const bool arrived = s.app->response_gen != gen && s.app->state != VESK_STATE_RUNNING;
                    pthread_mutex_unlock(&s.app->mutex);
                    if (arrived && !published)
                        published = now_ms();
                    if (arrived && view_settled(&s) &&
                        k_gui_syntaxview_get_text(s.ctx, vesk_gui_response_widget(VESK_GUI_RESP_BODY)))
                        break;
                }
                worker.push_back(published - t0);
                shown.push_back(now_ms() - t0);
            }
            server.join();
            const double e = median(shown), f = median(fetch);
            printf("Enter to a 1 MB JSON response shown (median of %d sends): %.1f ms, of which the worker %.1f ms, "
                   "beside a plain fetch of it %.1f ms: shown %.1f ms = %.1f frame(s) of 60 Hz after the fetch\n",
                   sends, e, median(worker), f, e - f, (e - f) / FRAME_MS);
        }
    }

    /* A log grown to its trimming size: the frame after a line is added to it, on the Body tab and on the Log tab. */
    {
        for (int i = 0; i < 4000; i++)
            vesk_log_append("[request] GET http://127.0.0.1:8080/items/%d Authorization: Bearer abc%d", i, i);
        double ms[2];
        for (int tab = 0; tab < 2; tab++) {
            click(&s, vesk_gui_response_tabs()->tab_ids[tab ? 3 : 0]);
            std::vector<double> after;
            for (int i = 0; i < 10; i++) {
                vesk_log_append("[response] 200 OK %d", i);
                const double t = now_ms();
                vesk_gui_frame(&s);
                after.push_back(now_ms() - t);
            }
            std::sort(after.begin(), after.end());
            ms[tab] = after[after.size() / 2];
        }
        click(&s, vesk_gui_response_tabs()->tab_ids[0]);
        printf("a log of %zu KB: the frame after a line is added %.1f ms on the Body tab, %.1f ms on the Log tab "
               "(medians of 10)\n",
               strlen(vesk_log_text()) / 1024, ms[0], ms[1]);
    }

    /* Nothing changing with a 50 MB one-line body shown. */
    {
        const std::string b = one_line_json(50u << 20);
        VESK_RESPONSE *r = vesk_response_new();
        r->status_code = 200;
        r->status_text = char_to_kstr("OK");
        char_to_kstr_ex(b.data(), b.size(), &r->body);
        vesk_response_finalize_body(r);
        give(s.app, r);
        double worst, total;
        frames_until_settled(&s, &worst, &total);
        std::vector<double> still;
        for (int i = 0; i < 60; i++) {
            const double t = now_ms();
            vesk_gui_frame(&s);
            still.push_back(now_ms() - t);
        }
        std::sort(still.begin(), still.end());
        VESK_RESPONSE *empty = vesk_response_new();
        empty->status_code = 200;
        empty->status_text = char_to_kstr("OK");
        give(s.app, empty);
        for (int n = 0; n < 3; n++)
            vesk_gui_frame(&s);
        std::vector<double> idle;
        for (int i = 0; i < 60; i++) {
            const double t = now_ms();
            vesk_gui_frame(&s);
            idle.push_back(now_ms() - t);
        }
        std::sort(idle.begin(), idle.end());
        printf("50 MB one-line body shown, nothing changing: median frame %.2f ms (empty body %.2f ms)\n",
               still[still.size() / 2], idle[idle.size() / 2]);
    }
    vesk_app_free(&s.app);
    k_gui_destroy_ctx(&s.ctx);
    vesk_gui_tools_forget();
    al_set_target_bitmap(NULL);
    al_destroy_bitmap(target);
    k_gui_destroy_font(&font);

    /* The real window and its loop, in a process of its own so that its memory is its own. */
    char self[4096];
    const ssize_t len = readlink("/proc/self/exe", self, sizeof(self) - 1);
    bench::XServer xserver;
    if (len <= 0 || !xserver.ensure()) {
        fprintf(stderr, "bench_gui_response: no DISPLAY and the test X server did not start\n");
        return 1;
    }
    self[len] = '\0';
    printf("the program's window on a 1280x800 display under Xvfb (software GL), run by its own loop:\n");
    fflush(stdout);
    std::string out;
    const bool ok = bench::run_output({self, "--display"}, &out, 600000);
    fputs(out.c_str(), stdout);
    return ok ? 0 : 1;
}
