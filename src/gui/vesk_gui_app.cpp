/*
 * Runs the desktop program: vesk_gui_start brings up Allegro and its addons, the display, icon,
 * font, GUI context, application state, event queue and 60 Hz timer, releasing all of it on the
 * first failure. vesk_gui_loop_step waits for one event, vesk_gui_handle_event handles the global
 * keys and the close box before passing the event to the GUI and sets the session's flags, and
 * vesk_gui_tick uses those flags to build every tick but draw only when a frame would show
 * something new. The quit dialog is built on the first build pass and its id, with the application
 * pointer, is kept in file-level state for the button callbacks. vesk_gui_shutdown stops the
 * tools, then frees in the same order as a failed start.
 */
#include "vesk_gui_app.h"

#include <allegro5/allegro_image.h>
#include <allegro5/allegro_primitives.h>
#include <allegro5/allegro_ttf.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>

#include "k_gui_widgets.h"
#include "k_log.h"
#include "k_platform_dialog.h"
#include "vesk_gui_main.h"
#include "vesk_gui_response.h"
#include "vesk_gui_settings.h"
#include "vesk_gui_theme.h"
#include "vesk_gui_tools.h"
#include "vesk_paths.h"
#include "vesk_version.h"

namespace {

/* Bytes of a path beside the executable. */
constexpr size_t PATH_BYTES = 2048;
/* Ctrl held, in the context's record of modifier keys (left or right). */
constexpr int CTX_CTRL_HELD = 0x03;

// Set only once start has succeeded and cleared by _release; the chooser error hook and the Yes
// button without a user pointer reach the state through it.
VESK_APP *s_app = NULL;
int s_quit_win = -1;

void _on_quit_yes_click(int, void *user)
{
    // Clearing the running flag ends vesk_gui_loop after the step now running.
    VESK_APP *app = user ? (VESK_APP *)user : s_app;
    if (app && app->running)
        app->running = 0;
}

void _on_quit_no_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (app && app->gui && s_quit_win >= 0)
        k_gui_close_window(app->gui, s_quit_win);
}

void _build_quit_dialog(K_GUI_CTX *ctx, VESK_APP *app)
{
    // The position is only a first placement; vesk_gui_show_quit_dialog centres the dialog each
    // time it opens.
    s_quit_win = vesk_gui_tool_window_new(ctx, "Quit", 490, 335, VESK_GUI_QUIT_W, VESK_GUI_QUIT_H, -1);
    if (s_quit_win < 0)
        return;
    k_gui_add_label(ctx, s_quit_win, "Are you sure you want to quit?", 20, 10, 260, 24, K_GUI_ALIGN_CENTER);
    const int yes =
        k_gui_add_button(ctx, s_quit_win, "Yes", 50, 55, 80, 30, K_GUI_SHAPE_ROUNDED, _on_quit_yes_click, app);
    const int no = k_gui_add_button(ctx, s_quit_win, "No", 170, 55, 80, 30, K_GUI_SHAPE_ROUNDED, _on_quit_no_click, app);
    // Y and N answer the dialog with no modifier held.
    k_gui_button_set_shortcut(ctx, yes, ALLEGRO_KEY_Y, 0);
    k_gui_button_set_shortcut(ctx, no, ALLEGRO_KEY_N, 0);
    k_gui_widget_set_tooltip(ctx, yes, "Leave Vesk (Y). The configuration and the history are written out on the way");
    k_gui_widget_set_tooltip(ctx, no, "Stay in Vesk (N or ESC)");
}

int _quit_open(K_GUI_CTX *ctx)
{
    return s_quit_win >= 0 && k_gui_window_is_open(ctx, s_quit_win);
}

bool _ctrl_held(const K_GUI_CTX *ctx, const ALLEGRO_EVENT *event)
{
    // Ctrl counts when either the event or the context's own modifier record shows it held.
    return (event->keyboard.modifiers & ALLEGRO_KEYMOD_CTRL) || (ctx->modifiers & CTX_CTRL_HELD);
}

/* Releases what start-up made so far, the state first. */
void _release(VESK_GUI_SESSION *s)
{
    // The state was made with the display and the context, so it is freed before them; after the
    // context goes, the tools drop the window ids they kept in it.
    if (s->app)
        vesk_app_free(&s->app);
    if (s->ctx) {
        k_gui_destroy_ctx(&s->ctx);
        vesk_gui_tools_forget();
    }
    if (s->timer)
        al_destroy_timer(s->timer);
    if (s->queue)
        al_destroy_event_queue(s->queue);
    if (s->font)
        al_destroy_font(s->font);
    if (s->icon)
        al_destroy_bitmap(s->icon);
    if (s->display)
        al_destroy_display(s->display);
    // Clearing every pointer lets a later _release run without freeing anything twice.
    s->timer = NULL;
    s->queue = NULL;
    s->font = NULL;
    s->icon = NULL;
    s->display = NULL;
    s_app = NULL;
}

/* A file chooser that could not be shown at all says so where the user looks, not as if it had been cancelled. */
void _chooser_unavailable(const char *message)
{
    if (s_app && s_app->gui)
        vesk_gui_main_set_status(s_app->gui, message);
}

int _fail(VESK_GUI_SESSION *s, const char *message)
{
    // The message is logged before anything is released, and the 1 becomes vesk_gui_start's
    // failure result.
    k_log(ERR, "%s", message);
    _release(s);
    return 1;
}

} // namespace

int vesk_gui_start(VESK_GUI_SESSION *s)
{
    *s = VESK_GUI_SESSION{};
    k_log(NOTICE, "Vesk v%s starting (channel: %s%s%s) ...", VESK_VERSION, VESK_BUILD_CHANNEL,
          VESK_BUILD_ID[0] ? ", build: " : "", VESK_BUILD_ID);
    struct Step {
        bool (*run)();
        const char *failure;
    };
    // Allegro's core comes first and every addon and device after it; the first step that fails
    // stops the start with its own message.
    static const Step steps[] = {
        {[] { return al_init(); }, "Could not init Allegro 5"},
        {[] { return al_init_font_addon(); }, "Could not init font addon"},
        {[] { return al_init_ttf_addon(); }, "Could not init ttf addon"},
        {[] { return al_init_primitives_addon(); }, "Could not init primitives addon"},
        {[] { return al_init_image_addon(); }, "Could not init image addon"},
        {[] { return al_install_keyboard(); }, "Could not install keyboard"},
        {[] { return al_install_mouse(); }, "Could not install mouse"},
    };
    for (const Step &step : steps)
        if (!step.run())
            return _fail(s, step.failure);
    // Numbers are written and read with a '.' decimal point whatever locale the environment sets.
    setlocale(LC_NUMERIC, "C");

    /* Frames that would show nothing new are not drawn, so the window says when the X server lost its pixels. */
    al_set_new_display_flags(ALLEGRO_WINDOWED | ALLEGRO_OPENGL | ALLEGRO_RESIZABLE | ALLEGRO_GENERATE_EXPOSE_EVENTS);
    s->display = al_create_display(VESK_GUI_DEFAULT_W, VESK_GUI_DEFAULT_H);
    if (!s->display)
        return _fail(s, "Could not create display");
    char title[VESK_GUI_TITLE_MAX];
    // With an empty build identifier no blank is added, giving "Vesk - API Client [dev]".
    snprintf(title, sizeof(title), "Vesk - API Client [%s%s%s]", VESK_BUILD_CHANNEL, VESK_BUILD_ID[0] ? " " : "",
             VESK_BUILD_ID);
    al_set_window_title(s->display, title);

    char path[PATH_BYTES];
    vesk_paths_exe_join(path, sizeof(path), VESK_GUI_ICON_PATH);
    s->icon = al_load_bitmap(path);
    // A missing icon is only logged; the window keeps the platform's default.
    if (s->icon)
        al_set_display_icon(s->display, s->icon);
    else
        k_log(NOTICE, "Window icon not found at %s", path);
    vesk_paths_exe_join(path, sizeof(path), VESK_GUI_FONT_PATH);
    s->font = al_load_ttf_font(path, VESK_GUI_FONT_PX, 0);
    // The builtin font stands in for a missing TTF file; only when that also fails does start-up
    // stop.
    if (!s->font) {
        k_log(NOTICE, "TTF font not found, using builtin font");
        s->font = al_create_builtin_font();
    }
    if (!s->font)
        return _fail(s, "Could not load any font");

    s->ctx = k_gui_new_ctx(s->font);
    if (!s->ctx)
        return _fail(s, "Could not create K_GUI context");
    k_gui_set_display(s->ctx, s->display);
    k_gui_set_display_size(s->ctx, VESK_GUI_DEFAULT_W, VESK_GUI_DEFAULT_H);
    // The DPI scale is read only after the context knows its display.
    k_gui_detect_dpi_scale(s->ctx, s->display);
    k_gui_set_resize_mode(s->ctx, K_GUI_RESIZE_MODE_ADAPTIVE);
    vesk_gui_theme_init(s->ctx);

    s->app = vesk_app_new(s->display, s->ctx);
    if (!s->app)
        return _fail(s, "Could not create application state");
    // Theme and tooltip delay come from the configuration the new state loaded.
    vesk_gui_theme_apply(s->ctx, vesk_gui_theme_get(s->app->config.theme_id));
    vesk_gui_settings_apply_tooltip_delay(s->ctx, s->app->config.tooltip_delay_ms);

    s->queue = al_create_event_queue();
    s->timer = al_create_timer(1.0 / VESK_GUI_FRAME_RATE);
    if (!s->queue || !s->timer)
        return _fail(s, "Could not create event queue or timer");
    al_register_event_source(s->queue, al_get_display_event_source(s->display));
    al_register_event_source(s->queue, al_get_timer_event_source(s->timer));
    al_register_event_source(s->queue, al_get_keyboard_event_source());
    al_register_event_source(s->queue, al_get_mouse_event_source());
    // The timer starts only once its source is registered, so no tick is lost.
    al_start_timer(s->timer);
    s_app = s->app;
    // From here on a file chooser that cannot be shown reports through the status bar.
    kp_choose_path_on_error(_chooser_unavailable);
    s->quit_built = 0;
    s->tick_arrived = 0;
    return 0;
}

void vesk_gui_show_quit_dialog(K_GUI_CTX *ctx)
{
    if (!ctx || s_quit_win < 0)
        return;
    float w, h;
    vesk_gui_main_display_size(ctx, &w, &h);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, s_quit_win);
    // Keeps the dialog's own size and centres it: a 1280 by 720 display gives (1280 - 300) / 2 =
    // 490 and (720 - 130) / 2 = 295.
    if (win)
        k_gui_window_set_rect(ctx, s_quit_win, (w - VESK_GUI_QUIT_W) / 2, (h - VESK_GUI_QUIT_H) / 2, win->w, win->h);
    vesk_gui_tool_window_show(ctx, s_quit_win, -1);
}

int vesk_gui_quit_window(void)
{
    return s_quit_win;
}

void vesk_gui_handle_event(VESK_GUI_SESSION *s, const ALLEGRO_EVENT *event)
{
    K_GUI_CTX *ctx = s->ctx;
    switch (event->type) {
    case ALLEGRO_EVENT_DISPLAY_CLOSE:
        // Before the first frame there is no dialog to ask with, so the close box quits at once.
        if (s->quit_built)
            vesk_gui_show_quit_dialog(ctx);
        else
            s->app->running = 0;
        break;
    case ALLEGRO_EVENT_KEY_DOWN:
        // Ctrl+S saves only while the quit dialog is closed, so a save cannot slip in while
        // quitting is being asked.
        if (event->keyboard.keycode == ALLEGRO_KEY_S && _ctrl_held(ctx, event) && !_quit_open(ctx))
            vesk_gui_tools_quick_save(ctx, s->app);
        /* An open combo box list or drop-down menu takes this Escape itself (on its character event), as a
         * list closes first in every desktop program; only the next Escape reaches the windows. */
        if (event->keyboard.keycode == ALLEGRO_KEY_ESCAPE && !k_gui_menu_is_open(ctx)) {
            // Escape closes the quit dialog first, else the topmost tool window, and opens the
            // quit dialog only when no tool window was closed.
            if (_quit_open(ctx))
                k_gui_close_window(ctx, s_quit_win);
            else if (!vesk_gui_tools_close_topmost(ctx))
                vesk_gui_show_quit_dialog(ctx);
        }
        break;
    case ALLEGRO_EVENT_DISPLAY_RESIZE:
        if (s->display) {
            // Allegro must be told the resize was seen before the new size is read from the
            // display; without a display the event's size is used.
            al_acknowledge_resize(s->display);
            k_gui_set_display_size(ctx, (float)al_get_display_width(s->display),
                                   (float)al_get_display_height(s->display));
        } else {
            k_gui_set_display_size(ctx, (float)event->display.width, (float)event->display.height);
        }
        break;
    default:
        break;
    }
    // The GUI sees every event, including those handled above.
    k_gui_process_event(ctx, event);
    // Pointer motion is left out of input_seen, so moving the mouse alone does not force a frame.
    if (event->type == ALLEGRO_EVENT_TIMER)
        s->tick_arrived = 1;
    else if (event->type != ALLEGRO_EVENT_MOUSE_AXES)
        s->input_seen = 1;
}

namespace {

/* Work on another thread whose progress the window shows as it goes (the status bar's elapsed time, the
 * runner's rows, the git window's progress): frames are drawn at the full rate until it ends. */
int _work_in_flight(VESK_APP *app)
{
    // The worker count is read under the state's mutex, as other threads change it.
    pthread_mutex_lock(&app->mutex);
    const int workers = app->workers;
    pthread_mutex_unlock(&app->mutex);
    return workers > 0 || vesk_gui_tools_busy();
}

void _build(VESK_GUI_SESSION *s)
{
    K_GUI_CTX *ctx = s->ctx;
    // Environment changes are taken in before the windows are refreshed from the state.
    vesk_app_apply_env_changes(s->app);
    vesk_gui_main_build(ctx, s->app);
    if (!s->quit_built) {
        _build_quit_dialog(ctx, s->app);
        s->quit_built = 1;
    }
    // Raised after every build pass, so windows built or raised in it never cover an open quit
    // dialog.
    if (_quit_open(ctx))
        k_gui_raise_window(ctx, s_quit_win);
}

void _draw(VESK_GUI_SESSION *s)
{
    K_GUI_CTX *ctx = s->ctx;
    if (s->display)
        al_set_target_bitmap(al_get_backbuffer(s->display));
    al_clear_to_color(vesk_gui_theme_current()->background);
    k_gui_draw(ctx);
    vesk_gui_tools_post_draw(ctx);
    if (s->display)
        al_flip_display();
    // Clearing the flags here means the next frame is drawn only for events that come after this
    // one.
    s->tick_arrived = 0;
    s->input_seen = 0;
    s->frames_drawn++;
}

} // namespace

void vesk_gui_frame(VESK_GUI_SESSION *s)
{
    _build(s);
    _draw(s);
}

void vesk_gui_draw(VESK_GUI_SESSION *s)
{
    _draw(s);
}

int vesk_gui_tick(VESK_GUI_SESSION *s)
{
    _build(s);
    /* The GUI answers for its own pending work too (a syntax view reading a long text a step a frame). A body
     * still being copied into the viewer shows nothing until the view takes it, which asks for a frame. */
    const int wanted = s->frames_drawn == 0 || s->input_seen || k_gui_needs_redraw(s->ctx) || s->in_flight;
    /* The frame after the work ended shows its outcome. */
    s->in_flight = _work_in_flight(s->app);
    if (!wanted && !s->in_flight) {
        // A skipped tick still counts as handled, so the next one needs a new timer event.
        s->tick_arrived = 0;
        return 0;
    }
    _draw(s);
    return 1;
}

int vesk_gui_loop_step(VESK_GUI_SESSION *s)
{
    /* The first frame does not wait for the timer's first tick. */
    if (s->frames_drawn == 0)
        return vesk_gui_tick(s);
    ALLEGRO_EVENT event;
    al_wait_for_event(s->queue, &event);
    vesk_gui_handle_event(s, &event);
    // Ticks wait until the queue is empty, so a burst of events is handled before one frame and
    // several pending ticks collapse into a single frame.
    if (s->tick_arrived && al_is_event_queue_empty(s->queue))
        return vesk_gui_tick(s);
    return 0;
}

void vesk_gui_loop(VESK_GUI_SESSION *s)
{
    while (s->app->running)
        vesk_gui_loop_step(s);
}

void vesk_gui_shutdown(VESK_GUI_SESSION *s)
{
    // The tools' threads stop before the state and context they use are freed, and Allegro goes
    // only after its objects are destroyed.
    vesk_gui_tools_shutdown();
    _release(s);
    al_uninstall_system();
    k_log(NOTICE, "Vesk shutdown complete");
}

int vesk_gui_run(void)
{
    VESK_GUI_SESSION s;
    // A failed start has already logged and released everything, so there is nothing to shut down.
    if (vesk_gui_start(&s) != 0)
        return 1;
    vesk_gui_loop(&s);
    vesk_gui_shutdown(&s);
    return 0;
}

void vesk_gui_quit_forget(void)
{
    // Only the id is dropped; the next first build pass makes the dialog again once quit_built is
    // 0 in a new session.
    s_quit_win = -1;
}
