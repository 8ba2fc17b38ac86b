/*
 * Builds and drives the WebSocket tool window over the reader module. The button callbacks
 * connect, disconnect, send and clear through vesk_gui_ws_reader_*, and each build or step call
 * refreshes the window from the reader's view of the session. s_shown counts the log messages
 * already in the listbox, so each refresh appends only newer ones; Connect and Clear reset it
 * together with the listbox. Widget ids are file-level statics: -1 until built, and -1 again after
 * forget.
 */
#include "vesk_gui_ws.h"

#include <stdio.h>
#include <string.h>

#include "vesk_gui_session.h"
#include "vesk_gui_theme.h"
#include "vesk_gui_tools.h"
#include "vesk_gui_ws_reader.h"

namespace {

// A row holds the two-character direction marker, a space and the payload; snprintf cuts a longer
// payload to fit.
constexpr size_t ROW_BYTES = 2056;
constexpr size_t STATE_BYTES = 256;

// Passed to the reader's view as `shown`, so only messages past this count are appended.
int s_shown = 0;

int s_win = -1;
int s_url = -1, s_connect = -1, s_disconnect = -1, s_state = -1, s_clear = -1, s_messages = -1, s_send_text = -1,
    s_send = -1;
int s_built = 0;
VESK_APP *s_app = NULL;

void _on_connect_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    // Refused while a reader still runs, so a second Connect cannot start a second thread.
    if (!app || !app->gui || vesk_gui_ws_reader_running())
        return;
    const int started = vesk_gui_ws_reader_connect(k_gui_textarea_get_text(app->gui, s_url), app);
    // BUSY: an earlier reader has not ended. The listbox and count are left as they are, so the
    // old frames stay shown.
    if (started == VESK_GUI_READER_BUSY) {
        k_gui_label_set_text(app->gui, s_state, "Previous connection still terminating, try again");
        return;
    }
    // The new session starts a new log, so the shown count restarts at zero along with the
    // listbox.
    s_shown = 0;
    k_gui_listbox_clear(app->gui, s_messages);
}

void _on_disconnect_click(int, void *)
{
    vesk_gui_ws_reader_disconnect();
}

void _on_send_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!app || !app->gui || !vesk_gui_ws_reader_running())
        return;
    const char *text = k_gui_textarea_get_text(app->gui, s_send_text);
    if (!text || !text[0])
        return;
    vesk_gui_ws_reader_send(text);
    // The field is emptied whatever vesk_gui_ws_reader_send returned.
    k_gui_textarea_set_text(app->gui, s_send_text, "");
}

void _on_clear_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!app || !app->gui)
        return;
    // The listbox, the count and the session's log are all emptied, so the next view does not hand
    // the cleared messages back.
    k_gui_listbox_clear(app->gui, s_messages);
    s_shown = 0;
    vesk_gui_ws_reader_clear();
}

void _ws_create(K_GUI_CTX *ctx, VESK_APP *app)
{
    s_win = vesk_gui_tool_window_new(ctx, "WebSocket", 160, 50, 580, 500,
                                     K_GUI_WINDOW_CLOSE_BUTTON | K_GUI_WINDOW_SCROLLABLE);
    // With no window, no widget is made and s_built stays 0, so the next build tries again.
    if (s_win < 0)
        return;
    k_gui_add_label(ctx, s_win, "URL:", 8, 8, 30, 20, K_GUI_ALIGN_LEFT);
    s_url = k_gui_add_textarea(ctx, s_win, 42, 4, 300, 26, 0, VESK_GUI_WS_TEXT_MAX, NULL, NULL);
    k_gui_textarea_set_text(ctx, s_url, VESK_GUI_WS_INITIAL_URL);
    k_gui_textarea_set_placeholder(ctx, s_url, "wss://example.com/socket");
    s_connect = k_gui_add_button(ctx, s_win, "Connect", 350, 4, 80, 26, K_GUI_SHAPE_ROUNDED, _on_connect_click, app);
    k_gui_button_set_scoped_shortcut(ctx, s_connect, ALLEGRO_KEY_ENTER, 0, &s_url, 1);
    s_disconnect = k_gui_add_button(ctx, s_win, "Disconnect", 438, 4, 100, 26, K_GUI_SHAPE_ROUNDED,
                                    _on_disconnect_click, app);
    s_state = k_gui_add_label(ctx, s_win, "Disconnected", 8, 38, 550, 20, K_GUI_ALIGN_LEFT);
    k_gui_add_label(ctx, s_win, "Messages:", 8, 66, 100, 20, K_GUI_ALIGN_LEFT);
    s_clear = k_gui_add_button(ctx, s_win, "Clear", 484, 64, 60, 24, K_GUI_SHAPE_ROUNDED, _on_clear_click, app);
    s_messages = k_gui_add_listbox(ctx, s_win, 8, 90, 548, 300, K_GUI_LISTBOX_SELECT_SINGLE, NULL, NULL);
    k_gui_add_label(ctx, s_win, "Send:", 8, 402, 38, 20, K_GUI_ALIGN_LEFT);
    s_send_text = k_gui_add_textarea(ctx, s_win, 50, 398, 400, 26, 0, VESK_GUI_WS_TEXT_MAX, NULL, NULL);
    s_send = k_gui_add_button(ctx, s_win, "Send", 458, 398, 70, 26, K_GUI_SHAPE_ROUNDED, _on_send_click, app);
    k_gui_button_set_scoped_shortcut(ctx, s_send, ALLEGRO_KEY_ENTER, 0, &s_send_text, 1);

    k_gui_widget_set_tooltip(ctx, s_url, "WebSocket endpoint, ws:// or wss://. ENTER connects");
    k_gui_widget_set_tooltip(ctx, s_connect, "Open the connection and start listening for frames");
    k_gui_widget_set_tooltip(ctx, s_disconnect,
                             "Close the connection. The socket is shut down at once so a blocked receive returns "
                             "straight away");
    k_gui_widget_set_tooltip(ctx, s_state, "Connection state");
    k_gui_widget_set_tooltip(ctx, s_clear, "Empty the message list. The connection stays open");
    k_gui_widget_set_tooltip(ctx, s_messages, "Frames sent and received, oldest first");
    k_gui_widget_set_tooltip(ctx, s_send_text, "Text frame to send. ENTER sends it");
    k_gui_widget_set_tooltip(ctx, s_send, "Send the text above as one frame");
    s_built = 1;
}

void _add_row(const VESK_WS_MESSAGE *m, void *ctx)
{
    char row[ROW_BYTES];
    // Received frames get "<<" and sent ones ">>"; a message with no payload data shows only its
    // marker.
    snprintf(row, sizeof(row), "%s %s", m->direction == VESK_WS_RECEIVED ? "<<" : ">>",
             m->payload && m->payload->data ? m->payload->data : "");
    k_gui_listbox_add_item((K_GUI_CTX *)ctx, s_messages, row);
}

void _ws_refresh(K_GUI_CTX *ctx)
{
    char url[STATE_BYTES] = "";
    int count = 0;
    const bool connected = vesk_gui_ws_reader_view(s_shown, &count, url, sizeof(url), _add_row, ctx) != 0;
    // s_shown never drops here; only Connect and Clear lower it, to 0.
    if (count > s_shown)
        s_shown = count;
    static const char CONNECTED[] = "Connected to ";
    char state[STATE_BYTES];
    if (connected)
        snprintf(state, sizeof(state), "%s%.*s", CONNECTED, (int)(sizeof(state) - sizeof(CONNECTED)), url);
    k_gui_label_set_text(ctx, s_state, connected ? state : "Disconnected");
    k_gui_widget_set_enabled(ctx, s_connect, !connected);
    k_gui_widget_set_enabled(ctx, s_disconnect, connected);
    k_gui_widget_set_enabled(ctx, s_send, connected);
}

} // namespace

void vesk_gui_ws_build(K_GUI_CTX *ctx, VESK_APP *app)
{
    if (!ctx)
        return;
    s_app = app;
    // build and step share this function: the first call creates the window, and every call
    // refreshes it.
    if (!s_built)
        _ws_create(ctx, app);
    // Checked again because _ws_create leaves s_built at 0 when the window could not be made.
    if (s_built)
        _ws_refresh(ctx);
}

void vesk_gui_ws_toggle(K_GUI_CTX *ctx)
{
    vesk_gui_tool_window_toggle_to(ctx, s_win, s_url);
}

int vesk_gui_ws_close(K_GUI_CTX *ctx)
{
    return vesk_gui_tool_window_close(ctx, s_win);
}

int vesk_gui_ws_is_window(int window_id)
{
    return window_id >= 0 && window_id == s_win;
}

int vesk_gui_ws_is_running(void)
{
    return vesk_gui_ws_reader_running();
}

void vesk_gui_ws_shutdown(void)
{
    vesk_gui_ws_reader_shutdown();
}

void vesk_gui_ws_forget(void)
{
    // Only the ids and counters reset, so the next build creates everything anew. The reader and
    // its connection are not touched here.
    s_win = s_url = s_connect = s_disconnect = s_state = s_clear = s_messages = s_send_text = s_send = -1;
    s_built = 0;
    s_shown = 0;
    s_app = NULL;
}

int vesk_gui_ws_widget(const char *name)
{
    const VESK_GUI_NAMED_ID named[] = {{"url", s_url},         {"connect", s_connect},     {"disconnect", s_disconnect},
                           {"state", s_state},     {"clear", s_clear},         {"messages", s_messages},
                           {"send_text", s_send_text}, {"send", s_send}};
    return vesk_gui_named_id(named, (int)(sizeof(named) / sizeof(named[0])), name);
}

// .step is the same function as .build, so the window refreshes on each step. .button_state marks
// the bar button while the reader's running flag is set, even with the window closed.
const VESK_GUI_TOOL vesk_gui_ws_tool = {
    .name = "WebSocket",
    .bar = {"WS", "WebSocket client: connect, send frames and read what comes back", VESK_GUI_BAR_LEFT, 70, 40},
    .build = vesk_gui_ws_build,
    .step = vesk_gui_ws_build,
    .toggle = vesk_gui_ws_toggle,
    .is_window = vesk_gui_ws_is_window,
    .close = vesk_gui_ws_close,
    .button_state = vesk_gui_ws_is_running,
    .style_button = vesk_gui_theme_style_running,
    .shutdown = vesk_gui_ws_shutdown,
    .forget = vesk_gui_ws_forget,
};
