/*
 * Runs the SSE viewer window, which lists events that the reader thread has queued. Connect reads
 * the URL field and starts the reader. Every build creates the window if it is not built yet, then
 * refreshes it: the state label and the two buttons follow the reader's running flag, and newly
 * taken events are listed. Events arrive in batches: vesk_gui_sse_reader_take hands over a whole
 * LIST, which joins s_pending, and s_pending_next marks where listing resumes in the front list.
 * Each list is destroyed once fully listed, on a new connection, on shutdown and on forget.
 */
#include "vesk_gui_sse.h"

#include <stdio.h>
#include <string.h>

#include <deque>

#include "k_sse.h"
#include "vesk_gui_session.h"
#include "vesk_gui_sse_reader.h"
#include "vesk_gui_theme.h"
#include "vesk_gui_tools.h"

namespace {

// snprintf cuts a longer row to 255 characters plus its terminator.
constexpr size_t ROW_BYTES = 256;
/* Rows listed per frame at most: a burst that arrived between two frames (tens of thousands of events) is listed
 * over the next frames instead of holding up one of them; nothing is dropped. */
constexpr int ROWS_PER_FRAME = 1000;

int s_shown = 0;
/* Events taken from the reader and not listed yet, oldest first, with the next one of the front list. */
std::deque<LIST *> s_pending;
// NULL while s_pending is non-empty means the front list is finished (or was empty), and the next
// refresh step destroys it.
LIST_NODE *s_pending_next = NULL;

// Resets the cursor together with the lists, so no later refresh follows a node of a destroyed
// list.
void _drop_pending(void)
{
    for (LIST *list : s_pending)
        list_destroy(&list);
    s_pending.clear();
    s_pending_next = NULL;
}

int s_win = -1;
int s_url = -1, s_connect = -1, s_stop = -1, s_state = -1, s_events = -1;
// Set only once _sse_create got a window; while it is 0, each build tries to create the window
// again.
int s_built = 0;
VESK_APP *s_app = NULL;

// A click is ignored while a reader runs. When the previous thread is still ending (BUSY), the
// rows and pending batches stay. Any other result clears the old stream's rows and batches.
void _on_connect_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!app || !app->gui || vesk_gui_sse_reader_running())
        return;
    const char *url = k_gui_textarea_get_text(app->gui, s_url);
    const int started = vesk_gui_sse_reader_connect(url, app);
    if (started == VESK_GUI_READER_BUSY) {
        k_gui_label_set_text(app->gui, s_state, "Previous connection still terminating, try again");
        return;
    }
    s_shown = 0;
    _drop_pending();
    k_gui_listbox_clear(app->gui, s_events);
}

void _on_stop_click(int, void *)
{
    vesk_gui_sse_reader_stop();
}

void _sse_create(K_GUI_CTX *ctx, VESK_APP *app)
{
    s_win = vesk_gui_tool_window_new(ctx, "SSE Viewer", 180, 60, 550, 450,
                                     K_GUI_WINDOW_CLOSE_BUTTON | K_GUI_WINDOW_SCROLLABLE);
    if (s_win < 0)
        return;
    k_gui_add_label(ctx, s_win, "URL:", 8, 8, 30, 20, K_GUI_ALIGN_LEFT);
    s_url = k_gui_add_textarea(ctx, s_win, 42, 4, 300, 26, 0, VESK_GUI_SSE_URL_MAX, NULL, NULL);
    k_gui_textarea_set_text(ctx, s_url, VESK_GUI_SSE_INITIAL_URL);
    k_gui_textarea_set_placeholder(ctx, s_url, "https://example.com/events");
    s_connect = k_gui_add_button(ctx, s_win, "Connect", 350, 4, 80, 26, K_GUI_SHAPE_ROUNDED, _on_connect_click, app);
    // ENTER presses Connect only while focus is within the one scoped widget passed, the URL
    // field.
    k_gui_button_set_scoped_shortcut(ctx, s_connect, ALLEGRO_KEY_ENTER, 0, &s_url, 1);
    s_stop = k_gui_add_button(ctx, s_win, "Stop", 438, 4, 70, 26, K_GUI_SHAPE_ROUNDED, _on_stop_click, app);
    s_state = k_gui_add_label(ctx, s_win, "Disconnected", 8, 38, 530, 20, K_GUI_ALIGN_LEFT);
    k_gui_add_label(ctx, s_win, "Events:", 8, 66, 100, 20, K_GUI_ALIGN_LEFT);
    s_events = k_gui_add_listbox(ctx, s_win, 8, 90, 528, 310, K_GUI_LISTBOX_SELECT_SINGLE, NULL, NULL);

    k_gui_widget_set_tooltip(ctx, s_url, "Endpoint serving text/event-stream. ENTER connects");
    k_gui_widget_set_tooltip(ctx, s_connect, "Open the stream and list the events as they arrive");
    k_gui_widget_set_tooltip(ctx, s_stop,
                             "Close the stream. The connection is shut down at once rather than at the next poll");
    k_gui_widget_set_tooltip(ctx, s_state, "Connection state and how many events have arrived");
    k_gui_widget_set_tooltip(ctx, s_events, "Events received, oldest first");
    s_built = 1;
}

void _sse_refresh(K_GUI_CTX *ctx)
{
    const bool running = vesk_gui_sse_reader_running() != 0;
    k_gui_label_set_text(ctx, s_state, running ? "Connected" : "Disconnected");
    k_gui_widget_set_enabled(ctx, s_connect, !running);
    k_gui_widget_set_enabled(ctx, s_stop, running);
    // At most one batch is taken per call; it is appended after any batches still being listed.
    if (LIST *taken = vesk_gui_sse_reader_take()) {
        s_pending.push_back(taken);
        // The cursor starts on a new list only when it became the sole batch; otherwise the cursor
        // keeps its place in the front list.
        if (s_pending.size() == 1)
            s_pending_next = taken->start;
    }
    // Example: a 2500-event batch lists 1000 rows on each of the first two calls; the third call
    // lists 500, then destroys the list in the same pass. Destroying a list does not count toward
    // the limit.
    for (int listed = 0; listed < ROWS_PER_FRAME && !s_pending.empty();) {
        if (!s_pending_next) {
            LIST *done = s_pending.front();
            list_destroy(&done);
            s_pending.pop_front();
            s_pending_next = s_pending.empty() ? NULL : s_pending.front()->start;
            continue;
        }
        const K_SSE_EVENT *e = (const K_SSE_EVENT *)s_pending_next->ptr;
        char row[ROW_BYTES];
        // A missing event name shows as "message". For example, event "ping" with data "1" becomes
        // "[ping] 1".
        snprintf(row, sizeof(row), "[%s] %s", e->event && e->event->data ? e->event->data : "message",
                 e->data && e->data->data ? e->data->data : "");
        k_gui_listbox_add_item(ctx, s_events, row);
        s_shown++;
        listed++;
        s_pending_next = s_pending_next->next;
    }
}

} // namespace

// Also serves as the tool's step, so the refresh runs on every step while the window is built.
void vesk_gui_sse_build(K_GUI_CTX *ctx, VESK_APP *app)
{
    if (!ctx)
        return;
    s_app = app;
    if (!s_built)
        _sse_create(ctx, app);
    if (s_built)
        _sse_refresh(ctx);
}

void vesk_gui_sse_toggle(K_GUI_CTX *ctx)
{
    vesk_gui_tool_window_toggle_to(ctx, s_win, s_url);
}

int vesk_gui_sse_close(K_GUI_CTX *ctx)
{
    return vesk_gui_tool_window_close(ctx, s_win);
}

// The >= 0 test keeps -1 from matching while no window exists.
int vesk_gui_sse_is_window(int window_id)
{
    return window_id >= 0 && window_id == s_win;
}

int vesk_gui_sse_is_running(void)
{
    return vesk_gui_sse_reader_running();
}

// Batches already taken belong to the window alone, so they are freed here after the reader's own
// shutdown.
void vesk_gui_sse_shutdown(void)
{
    vesk_gui_sse_reader_shutdown();
    _drop_pending();
}

// Resets every id so the next build creates the window in a new context; the stream itself is not
// stopped here.
void vesk_gui_sse_forget(void)
{
    s_win = s_url = s_connect = s_stop = s_state = s_events = -1;
    s_built = 0;
    s_shown = 0;
    _drop_pending();
    s_app = NULL;
}

// Builds the name table from the current ids, so it reports -1 for each one before a build.
int vesk_gui_sse_widget(const char *name)
{
    const VESK_GUI_NAMED_ID named[] = {{"url", s_url},     {"connect", s_connect}, {"stop", s_stop},
                           {"state", s_state}, {"events", s_events}};
    return vesk_gui_named_id(named, (int)(sizeof(named) / sizeof(named[0])), name);
}

// button_state and style_running together turn the bar button to the running role while the
// reader's flag is set.
const VESK_GUI_TOOL vesk_gui_sse_tool = {
    .name = "SSE Viewer",
    .bar = {"SSE", "Server-Sent Events client: connect to a text/event-stream endpoint and watch the events arrive",
            VESK_GUI_BAR_LEFT, 60, 50},
    .build = vesk_gui_sse_build,
    .step = vesk_gui_sse_build,
    .toggle = vesk_gui_sse_toggle,
    .is_window = vesk_gui_sse_is_window,
    .close = vesk_gui_sse_close,
    .button_state = vesk_gui_sse_is_running,
    .style_button = vesk_gui_theme_style_running,
    .shutdown = vesk_gui_sse_shutdown,
    .forget = vesk_gui_sse_forget,
};
