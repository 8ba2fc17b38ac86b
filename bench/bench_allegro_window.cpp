/* The reference the desktop client's start-up and idle figures are set against: the least an Allegro program on
 * the same display does, a 1280x800 window cleared and flipped on a 60 Hz timer. Run by bench_app_start as a
 * child with the same protocol as the client's child:
 *   first-frame   prints "frame NS" (monotonic time of the first flip) and exits;
 *   idle          prints "frame NS", then after the warm-up and the measured seconds
 *                 "idle CPU_PERCENT RSS_KIB FRAMES_PER_SECOND" and exits.
 * Run alone it opens the window and idles until closed. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

#include <allegro5/allegro.h>

namespace {

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 800;

long long monotonic_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

double cpu_seconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (double)u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + (double)u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

long rss_kib()
{
    FILE *f = fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kib = -1;
    while (fgets(line, sizeof line, f))
        if (strncmp(line, "VmRSS:", 6) == 0)
            kib = strtol(line + 6, nullptr, 10);
    fclose(f);
    return kib;
}

} // namespace

int main(int argc, char **argv)
{
    const char *mode = argc >= 2 ? argv[1] : "";
    const double warmup_s = argc >= 3 ? atof(argv[2]) : 1.0;
    const double measure_s = argc >= 4 ? atof(argv[3]) : 10.0;
    if (!al_init() || !al_install_keyboard() || !al_install_mouse())
        return 1;
    al_set_new_display_flags(ALLEGRO_WINDOWED | ALLEGRO_OPENGL | ALLEGRO_RESIZABLE);
    ALLEGRO_DISPLAY *display = al_create_display(WIDTH, HEIGHT);
    if (!display)
        return 1;
    ALLEGRO_EVENT_QUEUE *queue = al_create_event_queue();
    ALLEGRO_TIMER *timer = al_create_timer(1.0 / 60);
    al_register_event_source(queue, al_get_display_event_source(display));
    al_register_event_source(queue, al_get_timer_event_source(timer));
    al_register_event_source(queue, al_get_keyboard_event_source());
    al_register_event_source(queue, al_get_mouse_event_source());
    al_start_timer(timer);

    bool running = true, first = true;
    double idle_from = 0, cpu_from = 0;
    long frames = 0;
    const double started = (double)monotonic_ns() / 1e9;
    while (running) {
        ALLEGRO_EVENT event;
        al_wait_for_event(queue, &event);
        if (event.type == ALLEGRO_EVENT_DISPLAY_CLOSE)
            break;
        if (event.type == ALLEGRO_EVENT_DISPLAY_RESIZE)
            al_acknowledge_resize(display);
        if (event.type != ALLEGRO_EVENT_TIMER || !al_is_event_queue_empty(queue))
            continue;
        al_clear_to_color(al_map_rgb(30, 32, 38));
        al_flip_display();
        frames++;
        const double now = (double)monotonic_ns() / 1e9;
        if (first) {
            first = false;
            printf("frame %lld\n", monotonic_ns());
            fflush(stdout);
            if (strcmp(mode, "first-frame") == 0)
                running = false;
        } else if (strcmp(mode, "idle") == 0 && idle_from == 0 && now - started >= warmup_s) {
            idle_from = now;
            cpu_from = cpu_seconds();
            frames = 0;
        } else if (idle_from > 0 && now - idle_from >= measure_s) {
            printf("idle %.2f %ld %.1f\n", 100.0 * (cpu_seconds() - cpu_from) / (now - idle_from), rss_kib(),
                   frames / (now - idle_from));
            running = false;
        }
    }
    al_destroy_timer(timer);
    al_destroy_event_queue(queue);
    al_destroy_display(display);
    return 0;
}
