/*
 * Shows the response half of the main window: the first build pass creates every widget, and later
 * passes refresh them from the shared app state. Each pass reads the state under the app mutex and
 * compares the response and log generations, so only changed parts are rewritten. A body is copied
 * into the syntax view slice by slice across passes through a file-scope buffer, then handed over
 * whole. Search runs case-insensitively over the current tab's view and tracks the current match
 * offset. The Times tab is painted as a waterfall by a content-draw callback. Layout does nothing
 * until the first build has set s_built.
 */
#include "vesk_gui_response.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <allegro5/allegro_font.h>
#include <allegro5/allegro_primitives.h>

#include <string>

#include "k_platform_dialog.h"
#include "vesk_gui_main.h"
#include "vesk_gui_theme.h"
#include "vesk_log.h"

namespace {

// The indices must follow the order of TAB_NAMES, because _first_build adds the tabs in that order
// and _on_tab stores the panel's index directly as s_tab.
constexpr int TAB_BODY = 0, TAB_HEADERS = 1, TAB_TIMES = 2, TAB_LOG = 3, TAB_COUNT = 4;
const char *const TAB_NAMES[TAB_COUNT] = {"Body", "Headers", "Times", "Log"};
const char *const TAB_TOOLTIPS[TAB_COUNT] = {
    "Response body, reformatted and highlighted when Pretty is on", "Status line and response headers",
    "Where the time went: DNS, TCP, TLS, waiting and download",
    "Activity log for this session: requests, scripts, retries, curl commands and errors"};
// Size of one tab button; the layout multiplies TAB_W by the tab count to find where the control
// row may start.
constexpr float TAB_W = 80.0f, TAB_H = 26.0f;
/* The log may pass its trimming size by one line, time stamp included: the view holds that line whole. */
constexpr size_t LOG_VIEW_MAX = VESK_LOG_TRIM_SIZE + VESK_LOG_MAX_MESSAGE + 64;
// Shown in the status label both when the widgets are first built and whenever the response goes
// away.
const char *const NO_RESPONSE = "No response yet";
const char *const MALFORMED_TIP =
    "This body does not parse (truncated or malformed): the layout comes from punctuation alone";

// One row of the waterfall: its label and its bar colour as RGB.
struct Phase {
    const char *label;
    unsigned char r, g, b;
};
// The order must match the order of phases[] in _on_content_draw: prepare, DNS, TCP, TLS, wait,
// download, process.
const Phase PHASES[7] = {
    {"Prepare", 158, 158, 158},        {"DNS Lookup", 66, 165, 245}, {"TCP Handshake", 102, 187, 106},
    {"SSL/TLS", 171, 71, 188},         {"Waiting (TTFB)", 255, 167, 38}, {"Download", 38, 198, 218},
    {"Process", 239, 83, 80},
};

// Stored by every build call; the button callbacks reach the app and context only through these.
VESK_APP *s_app = NULL;
K_GUI_CTX *s_ctx = NULL;
int s_window = -1;
// Set once _first_build has created the widgets; the layout ignores calls until then.
int s_built = 0;
// Widget ids indexed by VESK_GUI_RESP_*; the static initializer at the end of the file sets them
// all to -1.
int s_ids[VESK_GUI_RESP_WIDGET_COUNT];
K_GUI_TAB_PANEL *s_tabs = NULL;
int s_tab = TAB_BODY;
// The response generation last shown; -1 makes the next pass treat any generation as new.
int s_last_response_gen = -1;
int s_last_log_gen = -1;
// The status code whose colour is in force, so the theme is set only when the code changes.
int s_last_status = -1;
// Whether the Pretty checkbox is enabled; it is computed on each body refresh and applied on the
// following build pass.
int s_pretty_available = 0;
// Set by a new response or a Pretty toggle, and consumed by _show_response, which then restarts
// the body copy.
int s_body_refresh = 0;
// Offset of the selected match in the searched text, -1 when there is none; Next and Prev step
// from it.
int s_match = -1;
// Length of the needle when Search last ran; 0 means no search has run, so Next and Prev start
// one.
size_t s_search_len = 0;
int s_search_tab = -1;
// Frames left before a search message is cleared from the status bar; 0 means no timed clear is
// pending.
int s_countdown = 0;
/* Where the status row was last laid out: the main area's width and the row's top. */
float s_row_w = 0, s_row_y = 0;

/* The body on its way into the view: the raw bytes up to the first NUL, or the reformatted body with its tabs as
 * two spaces (the view's font has no glyph for them). A frame copies at most a slice of it, under the state's lock
 * from the response of generation `gen`, so that a body of tens of megabytes arrives over a few frames instead of
 * holding one; the view takes the buffer whole once it is complete. A newer response, a Pretty toggle or no
 * response at all drops it. */
struct BodyCopy {
    // True while a copy is in progress; vesk_gui_response_pending reports this flag.
    bool active = false;
    // Generation of the response being copied; a pass with another generation does not advance the
    // copy.
    int gen = -1;
    // Copies body_pretty with tabs expanded instead of the raw body.
    bool pretty = false;
    // Offset into the source body of the next slice to copy.
    size_t from = 0;
    char *buf = NULL;
    size_t len = 0;
    // Usable bytes; the allocation is always one byte larger.
    size_t cap = 0;
};
BodyCopy s_copy;
// Bytes copied per pass; tests may lower it through vesk_gui_response_set_slice.
size_t s_slice = VESK_GUI_RESPONSE_BODY_SLICE;

// No range check; callers pass only VESK_GUI_RESP_* constants.
int _id(int which)
{
    return s_ids[which];
}

/* Codes from 200 up have a colour of their class, the same in every theme. */
bool _status_has_colour(int code)
{
    // This single threshold is shared with vesk_gui_response_status_color, so the label role and
    // the colour choice agree.
    return code >= 200;
}

/* The status line in the colour of the code's class; without one (no response, an informational code) in the
 * text colour of the theme in force. */
void _style_status(K_GUI_CTX *ctx, int code)
{
    const int id = _id(VESK_GUI_RESP_STATUS);
    // Codes below 200, including the 0 passed by _show_nothing, go back to the plain label role.
    // The text then follows whichever theme is in force.
    if (!_status_has_colour(code)) {
        k_gui_widget_set_role(ctx, id, VESK_GUI_ROLE_TEXT_LABEL);
        return;
    }
    const ALLEGRO_COLOR clear = al_map_rgba(0, 0, 0, 0);
    const ALLEGRO_COLOR text = vesk_gui_response_status_color(code);
    // All backgrounds are transparent and the three text colours are the class colour, so only the
    // text changes colour.
    const K_GUI_THEME t =
        k_gui_make_theme(clear, clear, clear, clear, clear, clear, text, text, text, 0.0f, 0.0f, 0.0f);
    k_gui_widget_set_theme(ctx, id, &t);
}

int _language(int kind)
{
    // HTML uses the XML highlighter; any kind not listed, plain text included, gets no
    // highlighting.
    switch (kind) {
    case VESK_KIND_JSON:
        return K_GUI_SYNTAX_JSON;
    case VESK_KIND_XML:
    case VESK_KIND_HTML:
        return K_GUI_SYNTAX_XML;
    case VESK_KIND_JAVASCRIPT:
        return K_GUI_SYNTAX_JS;
    case VESK_KIND_YAML:
        return K_GUI_SYNTAX_YAML;
    default:
        return K_GUI_SYNTAX_PLAIN;
    }
}

/* ---- search ---- */

/* The view the current tab searches, -1 for none; *syntax tells the syntax view from a text area. */
int _target(bool *syntax)
{
    *syntax = s_tab == TAB_BODY;
    // The Times tab has no text view, so it returns -1 and the search buttons do nothing there.
    switch (s_tab) {
    case TAB_BODY:
        return _id(VESK_GUI_RESP_BODY);
    case TAB_HEADERS:
        return _id(VESK_GUI_RESP_HEADERS);
    case TAB_LOG:
        return _id(VESK_GUI_RESP_LOG);
    default:
        return -1;
    }
}

const char *_target_text(int id, bool syntax)
{
    // A view without text counts as empty, so the callers never see NULL.
    const char *t = syntax ? k_gui_syntaxview_get_text(s_ctx, id) : k_gui_textarea_get_text(s_ctx, id);
    return t ? t : "";
}

/* The first match of needle at or after from in the L bytes of text, -1 none (ASCII case folding). The length
 * comes from the caller, which measures a body of megabytes once, not once a match. */
int _find(const char *text, size_t L, const char *needle, size_t from)
{
    // Example: text "abcABC", needle "bc", from 2: offsets 2 and 3 fail, and offset 4 compares
    // "BC" case-insensitively and returns 4. The early check also covers from past the end of the
    // text.
    const size_t n = strlen(needle);
    if (n == 0 || L < from + n)
        return -1;
    for (size_t p = from; p + n <= L; p++)
        if (strncasecmp(text + p, needle, n) == 0)
            return (int)p;
    return -1;
}

void _select(int id, bool syntax, int start, size_t len)
{
    // The syntax view takes an int range and the text area a size_t range; both scroll to the
    // start so the match comes into view.
    if (syntax) {
        k_gui_syntaxview_select(s_ctx, id, start, start + (int)len);
        k_gui_syntaxview_scroll_to(s_ctx, id, start);
    } else {
        k_gui_textarea_select(s_ctx, id, (size_t)start, (size_t)start + len);
        k_gui_textarea_scroll_to(s_ctx, id, (size_t)start);
    }
}

void _message(const char *text, int frames)
{
    // A frame count of 0 leaves nothing for the countdown in the build pass to clear.
    vesk_gui_main_set_status(s_ctx, text);
    s_countdown = frames;
}

// Runs on a new response, a Pretty toggle, no response and Clear, because the old offsets would
// point into text that has changed.
void _search_reset()
{
    s_match = -1;
    s_search_len = 0;
    s_search_tab = -1;
    s_countdown = 0;
    bool syntax;
    const int id = _target(&syntax);
    if (id >= 0)
        _select(id, syntax, 0, 0);
}

const char *_needle()
{
    const char *t = k_gui_textarea_get_text(s_ctx, _id(VESK_GUI_RESP_SEARCH_TEXT));
    return t ? t : "";
}

// Always searches from offset 0 and records the tab, so that Next and Prev continue only on the
// tab where the search ran.
void _on_search(int, void *)
{
    bool syntax;
    const int id = _target(&syntax);
    const char *needle = _needle();
    if (!*needle || id < 0)
        return;
    const char *text = _target_text(id, syntax);
    if (!*text)
        return;
    s_search_len = strlen(needle);
    s_search_tab = s_tab;
    s_countdown = 0;
    // The text is measured once here and passed to _find.
    s_match = _find(text, strlen(text), needle, 0);
    if (s_match >= 0) {
        _select(id, syntax, s_match, s_search_len);
        // An empty message clears any "No match found" at once.
        _message("", 0);
    } else {
        _select(id, syntax, 0, 0);
        _message("No match found", VESK_GUI_RESPONSE_MESSAGE_FRAMES);
    }
}

bool _search_ran_here()
{
    // All three conditions are required: a search ran, it ran on this tab, and the search box
    // still holds text.
    return s_search_len != 0 && s_search_tab == s_tab && *_needle();
}

/* Next and Prev continue a search that ran on this tab; without one they start it. False when there is nothing
 * (more) to do; else the view, its kind and its text. */
bool _continue_search(int id, void *user, int *view, bool *syntax, const char **text)
{
    // Without a search on this tab the button acts as Search and returns false, so the caller
    // stops there.
    if (!_search_ran_here()) {
        _on_search(id, user);
        return false;
    }
    *view = _target(syntax);
    if (*view < 0)
        return false;
    *text = _target_text(*view, *syntax);
    return true;
}

/* The match at p becomes current, with a status message ("" clears it at once). */
void _show_match(int view, bool syntax, int p, const char *message)
{
    s_match = p;
    // The selection length comes from the needle now in the box, not from s_search_len.
    _select(view, syntax, p, strlen(_needle()));
    _message(message, *message ? VESK_GUI_RESPONSE_MESSAGE_FRAMES : 0);
}

void _no_match()
{
    // The previous selection stays on screen, but Next then starts again from offset 0.
    s_match = -1;
    _message("No match found", VESK_GUI_RESPONSE_MESSAGE_FRAMES);
}

void _on_next(int id, void *user)
{
    int view;
    bool syntax;
    const char *text;
    if (!_continue_search(id, user, &view, &syntax, &text))
        return;
    const char *needle = _needle();
    const size_t L = strlen(text);
    // Starting one past the current match skips it. Example: text "a-a-a", needle "a", match at 4:
    // nothing is found from 5, so the wrap search finds 0 and shows "Wrapped to top".
    int p = _find(text, L, needle, s_match >= 0 ? (size_t)s_match + 1 : 0);
    if (p >= 0)
        _show_match(view, syntax, p, "");
    else if ((p = _find(text, L, needle, 0)) >= 0)
        _show_match(view, syntax, p, "Wrapped to top");
    else
        _no_match();
}

// Walks every match from the start, keeping the last one before the current match and the last one
// overall. Example with matches at 0, 2 and 4: current 2 selects 0; current 0 wraps to 4; a lone
// match at 3 reports "Single match".
void _on_prev(int id, void *user)
{
    int view;
    bool syntax;
    const char *text;
    if (!_continue_search(id, user, &view, &syntax, &text))
        return;
    const char *needle = _needle();
    // With no current match the limit is 0, so no match counts as before and Prev jumps to the
    // last match.
    const int limit = s_match >= 0 ? s_match : 0;
    int before = -1, last = -1;
    const size_t L = strlen(text);
    for (int p = _find(text, L, needle, 0); p >= 0; p = _find(text, L, needle, (size_t)p + 1)) {
        if (p < limit)
            before = p;
        last = p;
    }
    if (before >= 0)
        _show_match(view, syntax, before, "");
    else if (last < 0)
        _no_match();
    else if (last == s_match)
        _message("Single match", VESK_GUI_RESPONSE_MESSAGE_FRAMES);
    else
        _show_match(view, syntax, last, "Wrapped to bottom");
}

void _on_clear_search(int, void *)
{
    // Emptying the box as well makes _search_ran_here false, so the next Next or Prev starts a
    // fresh search.
    k_gui_textarea_set_text(s_ctx, _id(VESK_GUI_RESP_SEARCH_TEXT), "");
    _search_reset();
    _message("", 0);
}

/* ---- the body on its way into the view ---- */

void _copy_drop()
{
    // Frees the buffer and resets every field, active included. _copy_step detaches the buffer
    // first so that it survives this call.
    free(s_copy.buf);
    s_copy = BodyCopy();
}

bool _copy_room(size_t more)
{
    if (s_copy.cap - s_copy.len >= more)
        return true;
    // Example: cap 0, len 0, more 10000: cap goes 4096, 8192, 16384, and 16385 bytes are
    // allocated. If realloc fails, the old buffer and cap stay as they were.
    size_t cap = s_copy.cap ? s_copy.cap : 4096;
    while (cap - s_copy.len < more)
        cap *= 2;
    char *grown = (char *)realloc(s_copy.buf, cap + 1);
    if (!grown)
        return false;
    s_copy.buf = grown;
    s_copy.cap = cap;
    return true;
}

/* Appends n bytes of src with every tab as two spaces. */
bool _copy_spaced(const char *src, size_t n)
{
    // Each run is reserved together with two more bytes before it is written, so the two spaces
    // for a tab always fit. Example: "a\tb" becomes "a  b", four bytes.
    while (n > 0) {
        const char *tab = (const char *)memchr(src, '\t', n);
        const size_t run = tab ? (size_t)(tab - src) : n;
        if (!_copy_room(run + 2))
            return false;
        memcpy(s_copy.buf + s_copy.len, src, run);
        s_copy.len += run;
        if (!tab)
            break;
        s_copy.buf[s_copy.len++] = ' ';
        s_copy.buf[s_copy.len++] = ' ';
        src += run + 1;
        n -= run + 1;
    }
    return true;
}

/* Copies the next slice of r's body; true once the body is whole in the buffer (or could not be copied, which
 * shows what was copied so far). */
bool _copy_slice(const VESK_RESPONSE *r)
{
    const K_STR *src = s_copy.pretty ? r->body_pretty : r->body;
    // A missing source body counts as 0 bytes, so the copy finishes on its first pass with an
    // empty buffer.
    const size_t total = src && src->data ? src->written : 0;
    if (s_copy.from >= total)
        return true;
    // The slice is the smaller of the bytes left and s_slice. Example: 20 MiB with 8 MiB slices
    // ends on the third pass, with from at 8, 16 and then 20 MiB.
    size_t n = total - s_copy.from < s_slice ? total - s_copy.from : s_slice;
    const char *from = src->data + s_copy.from;
    /* the view shows a body up to its first NUL */
    const char *nul = (const char *)memchr(from, '\0', n);
    // A NUL ends the slice there, and from then jumps to total, so everything after it is ignored.
    if (nul)
        n = (size_t)(nul - from);
    // The first slice reserves the whole body at once, plus a quarter more for pretty text whose
    // tabs grow. Example: 1000 bytes becomes 1250. If this fails the copy ends with nothing to
    // show.
    if (!s_copy.buf && !_copy_room(s_copy.pretty ? total + total / 4 : total))
        return true;
    // The pretty path copies as it expands; the raw path only reserves room here and copies just
    // below.
    const bool ok = s_copy.pretty ? _copy_spaced(from, n) : _copy_room(n);
    if (!ok)
        return true;
    if (!s_copy.pretty) {
        memcpy(s_copy.buf + s_copy.len, from, n);
        s_copy.len += n;
    }
    s_copy.from = nul ? total : s_copy.from + n;
    return s_copy.from >= total;
}

/* The next slice of the body into the view, which takes it once whole. */
void _copy_step(K_GUI_CTX *ctx, const VESK_RESPONSE *r, int gen)
{
    // Nothing happens while the copy is inactive, belongs to another generation, or still has
    // slices to go.
    if (!s_copy.active || s_copy.gen != gen || !_copy_slice(r))
        return;
    char *text = s_copy.buf;
    const size_t len = s_copy.len, cap = s_copy.cap;
    // The buffer is detached before _copy_drop, which would otherwise free it; after the drop,
    // pending reports 0.
    s_copy.buf = NULL;
    _copy_drop();
    /* the room guessed for the spaces the tabs became goes back */
    if (text && len && len < cap)
        if (char *fit = (char *)realloc(text, len + 1))
            text = fit;
    // The buffer goes to k_gui_syntaxview_take_text and is not freed here afterwards; an empty or
    // missing buffer is freed instead.
    if (text && len)
        k_gui_syntaxview_take_text(ctx, _id(VESK_GUI_RESP_BODY), text, len);
    else
        free(text);
}

/* ---- other callbacks ---- */

void _on_tab(int index, void *)
{
    // The panel's index equals a TAB_* value because the tabs were added in that order.
    s_tab = index;
}

void _on_pretty(int, int, void *)
{
    // The next build pass copies the body again in the other form; the search resets because
    // offsets differ between raw and pretty text.
    s_body_refresh = 1;
    _search_reset();
}

void _on_log_clear(int, void *)
{
    vesk_log_clear();
}

/* The log as the view shows it: secrets that reached it are masked once more. */
std::string _log_text()
{
    // The redacted copy is released with free once it is in the string; a NULL result gives an
    // empty log text.
    const char *raw = vesk_log_text();
    char *clean = vesk_log_redact(raw ? raw : "");
    std::string out = clean ? clean : "";
    free(clean);
    return out;
}

void _on_save(int, void *)
{
    // The button callback passes no user data, so the app comes from s_app, which build sets.
    VESK_APP *app = s_app;
    if (!app || !app->display || !s_ctx)
        return;
    std::string bytes;
    const char *title = NULL;
    switch (s_tab) {
    case TAB_BODY:
        title = "Save Response Body";
        // The raw body is copied out under the mutex, so the file dialog and the write below run
        // without holding the lock.
        pthread_mutex_lock(&app->mutex);
        if (app->response && app->response->body && app->response->body->data)
            bytes.assign(app->response->body->data, app->response->body->written);
        pthread_mutex_unlock(&app->mutex);
        break;
    case TAB_HEADERS:
        title = "Save Response Headers";
        // A NULL text becomes an empty string, which then skips the dialog.
        bytes = k_gui_textarea_get_text(s_ctx, _id(VESK_GUI_RESP_HEADERS)) ?: "";
        break;
    case TAB_LOG:
        title = "Save Log";
        bytes = _log_text();
        break;
    // The Times tab has nothing to save.
    default:
        return;
    }
    // With nothing to save no dialog opens.
    if (bytes.empty())
        return;
    char path[4096];
    if (!kp_choose_path(app->display, NULL, title, "*.*", KP_CHOOSE_SAVE, path, sizeof(path)))
        return;
    /* Binary bodies go out byte for byte, NUL bytes included. */
    FILE *f = fopen(path, "wb");
    if (!f)
        return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

/* ---- waterfall ---- */

void _on_content_draw(int, void *user)
{
    // The user pointer is the app passed to k_gui_window_set_content_draw_callback in
    // _first_build.
    VESK_APP *app = (VESK_APP *)user;
    if (s_tab != TAB_TIMES || !app || !s_ctx)
        return;
    // The layout gives the body, headers and log views the same rectangle, so the hidden body view
    // marks where the waterfall goes.
    const K_GUI_WIDGET *view = k_gui_get_widget(s_ctx, _id(VESK_GUI_RESP_BODY));
    const K_GUI_WINDOW *win = k_gui_get_window(s_ctx, s_window);
    if (!view || !win)
        return;
    float x, y, w, h;
    if (!k_gui_widget_screen_rect(s_ctx, view->id, &x, &y, &w, &h))
        return;
    // The font comes from the view, then the window, then the context's default.
    ALLEGRO_FONT *font = view->font ? view->font : win->font ? win->font : s_ctx->default_font;

    int64_t phases[7] = {0};
    int64_t total_us = 0;
    bool timing = false;
    // The timings are copied under the mutex and drawn after it is released.
    pthread_mutex_lock(&app->mutex);
    if (const VESK_RESPONSE *r = app->response; r && r->has_timing) {
        const int64_t v[7] = {r->prepare_us, r->dns_us,      r->tcp_us,    r->ssl_us,
                              r->wait_us,    r->download_us, r->process_us};
        memcpy(phases, v, sizeof(phases));
        total_us = r->total_us;
        timing = true;
    }
    pthread_mutex_unlock(&app->mutex);

    const VESK_GUI_THEME *th = vesk_gui_theme_current();
    al_draw_filled_rectangle(x, y, x + w, y + h, th->panel_bg);
    al_draw_rectangle(x + 0.5f, y + 0.5f, x + w - 0.5f, y + h - 0.5f, th->border, 1.0f);
    // Without a font only the background and border are drawn.
    if (!font)
        return;
    if (!timing) {
        al_draw_text(font, th->text_dim, x + 12, y + 12, ALLEGRO_ALIGN_LEFT, "No timing data for this response.");
        return;
    }
    // Falls back to the sum of the phases when total_us is not positive, and never goes below 1,
    // which keeps the divisions below defined.
    int64_t total = total_us;
    if (total < 1) {
        total = 0;
        for (int64_t p : phases)
            total += p;
    }
    if (total < 1)
        total = 1;
    int cx, cy, cw, ch;
    // The caller's clipping is saved and restored at the end, while the rows are clipped to the
    // view; bars from phases whose sum exceeds the total stay inside.
    al_get_clipping_rectangle(&cx, &cy, &cw, &ch);
    al_set_clipping_rectangle((int)x, (int)y, (int)w, (int)h);
    const float lh = (float)al_get_font_line_height(font);
    // Labels start 12 px in, durations 150 px further, and bars 90 px after that; the bar width is
    // the rest less a 12 px margin, at least 10.
    const float Lx = x + 12, Bx = x + 12 + 150 + 90;
    float Bw = (x + w) - 12 - Bx;
    if (Bw < 10)
        Bw = 10;
    float row = y + 12;
    int64_t before = 0;
    char buf[32];
    // Each bar starts at the share of time before it. Example: total 1000 us, Bw 500, prepare 100
    // us, DNS 200 us: the DNS bar starts 50 px in and is 100 px wide.
    for (int i = 0; i < 7; i++) {
        const float c = row + 14, top = c - lh / 2;
        al_draw_text(font, th->text, Lx, top, ALLEGRO_ALIGN_LEFT, PHASES[i].label);
        vesk_gui_response_duration_text(buf, sizeof(buf), phases[i]);
        al_draw_text(font, th->text_dim, Lx + 150, top, ALLEGRO_ALIGN_LEFT, buf);
        if (phases[i] > 0) {
            const double bx = Bx + (double)before / (double)total * Bw;
            double bw = (double)phases[i] / (double)total * Bw;
            // A very short phase still shows as a 2 px bar.
            if (bw < 2)
                bw = 2;
            al_draw_filled_rectangle((float)bx, c - 8, (float)(bx + bw), c + 8,
                                     al_map_rgb(PHASES[i].r, PHASES[i].g, PHASES[i].b));
        }
        before += phases[i];
        // Rows are 28 px apart; each bar and text line is centred 14 px below its row's top.
        row += 28;
    }
    const float line_y = row + 4;
    al_draw_line(Lx, line_y + 0.5f, x + w - 12, line_y + 0.5f, th->border, 1.0f);
    const float T = line_y + 8;
    al_draw_text(font, th->text, Lx, T, ALLEGRO_ALIGN_LEFT, "Total");
    vesk_gui_response_duration_text(buf, sizeof(buf), total);
    al_draw_text(font, th->text, Lx + 150, T, ALLEGRO_ALIGN_LEFT, buf);
    // The total is shown as one bar spanning the full bar width.
    al_draw_filled_rectangle(Bx, T + lh + 2, Bx + Bw, T + lh + 18, th->accent);
    al_set_clipping_rectangle(cx, cy, cw, ch);
}

/* The status and the size share their row 45 to 55, unless a text needs more than its share while both fit side
 * by side: then the split follows the texts, as a left-aligned label runs on into its neighbour. */
void _place_status_row(K_GUI_CTX *ctx)
{
    // Does nothing until the layout has recorded a positive width; the negated test also rejects
    // NaN.
    if (!(s_row_w > 0))
        return;
    const float W = s_row_w, pad = ctx->style.label_padding;
    // Returns a label's text width plus label padding on both sides, or 0 when it has no text or
    // font.
    const auto need = [&](int which) {
        const K_GUI_WIDGET *wg = k_gui_get_widget(ctx, _id(which));
        ALLEGRO_FONT *f = wg && wg->font ? wg->font : ctx->default_font;
        const char *t = k_gui_label_get_text(ctx, _id(which));
        return f && t && *t ? (float)al_get_text_width(f, t) + 2 * pad : 0.0f;
    };
    const float status = need(VESK_GUI_RESP_STATUS), size = need(VESK_GUI_RESP_SIZE);
    // Example: W 600 gives a split at 270. A status needing 300 and a size needing 100 fit
    // together (408 ≤ 592), but 262 < 300, so the split moves to 308 and the size gets 284.
    float split = 0.45f * W;
    if (8 + status + size <= W - 8) {
        if (split - 8 < status)
            split = 8 + status;
        else if (W - 8 - split < size)
            split = W - 8 - size;
    }
    k_gui_widget_set_rect(ctx, _id(VESK_GUI_RESP_STATUS), 8, s_row_y, split - 8, 24);
    k_gui_widget_set_rect(ctx, _id(VESK_GUI_RESP_SIZE), split, s_row_y, W - 8 - split, 24);
}

/* ---- build ---- */

int _button(const char *text, K_GUI_CLICK_CB cb, const char *tooltip)
{
    // Buttons are created at the origin with a placeholder size; vesk_gui_response_layout places
    // them.
    const int id = k_gui_add_button(s_ctx, s_window, text, 0, 0, 60, 26, K_GUI_SHAPE_ROUNDED, cb, NULL);
    k_gui_widget_set_tooltip(s_ctx, id, tooltip);
    return id;
}

void _first_build(K_GUI_CTX *ctx, VESK_APP *app)
{
    const int w = s_window;
    // Every widget gets a placeholder rectangle here; the relayout at the end gives them their
    // places.
    s_ids[VESK_GUI_RESP_STATUS] = k_gui_add_label(ctx, w, NO_RESPONSE, 8, 0, 200, 24, K_GUI_ALIGN_LEFT);
    k_gui_widget_set_tooltip(ctx, s_ids[VESK_GUI_RESP_STATUS],
                             "Response status code. [stored] marks a run reopened from the history rather than one "
                             "that just came back");
    s_ids[VESK_GUI_RESP_SIZE] = k_gui_add_label(ctx, w, "", 200, 0, 200, 24, K_GUI_ALIGN_LEFT);
    k_gui_widget_set_tooltip(ctx, s_ids[VESK_GUI_RESP_SIZE], "How long the response took and how big it is");
    s_tabs = k_gui_tab_create(ctx, w, 4, 0, TAB_W, TAB_H, _on_tab, NULL);
    // A tooltip is set only for a tab that was added, and it is looked up by the loop index t.
    for (int t = 0; t < TAB_COUNT; t++)
        if (k_gui_tab_add(s_tabs, TAB_NAMES[t]) >= 0)
            k_gui_widget_set_tooltip(ctx, s_tabs->tab_ids[t], TAB_TOOLTIPS[t]);
    k_gui_tab_select(s_tabs, TAB_BODY);
    // Pretty starts checked; its callback clears the search and marks the body for recopying.
    s_ids[VESK_GUI_RESP_PRETTY] = k_gui_add_checkbox(ctx, w, "Pretty", 0, 0, 76, 26, 1, _on_pretty, NULL);
    k_gui_widget_set_tooltip(ctx, s_ids[VESK_GUI_RESP_PRETTY],
                             "Re-indent and highlight the body according to its detected format. Off shows the raw "
                             "bytes. Disabled when there is nothing to reformat");
    s_ids[VESK_GUI_RESP_KIND] = k_gui_add_label(ctx, w, "", 0, 0, 70, 24, K_GUI_ALIGN_LEFT);
    s_ids[VESK_GUI_RESP_CLEAR] = _button("Clear", _on_log_clear, "Empty the activity log");
    // Starts checked, so the log view scrolls to its end whenever it is refreshed.
    s_ids[VESK_GUI_RESP_AUTOSCROLL] = k_gui_add_checkbox(ctx, w, "AutoScroll", 0, 0, 100, 26, 1, NULL, NULL);
    k_gui_widget_set_tooltip(ctx, s_ids[VESK_GUI_RESP_AUTOSCROLL], "Keep the log scrolled to the newest line");
    s_ids[VESK_GUI_RESP_SEARCH_TEXT] = k_gui_add_textarea(ctx, w, 0, 0, 100, 26, 0, 256, NULL, NULL);
    k_gui_textarea_set_placeholder(ctx, s_ids[VESK_GUI_RESP_SEARCH_TEXT], "search");
    k_gui_widget_set_tooltip(ctx, s_ids[VESK_GUI_RESP_SEARCH_TEXT],
                             "Text to look for in the view above (case-insensitive)");
    s_ids[VESK_GUI_RESP_SEARCH] = _button("Search", _on_search, "Find the first match and scroll to it");
    s_ids[VESK_GUI_RESP_NEXT] = _button("Next", _on_next, "Next match, wrapping at the end");
    s_ids[VESK_GUI_RESP_PREV] = _button("Prev", _on_prev, "Previous match, wrapping at the start");
    s_ids[VESK_GUI_RESP_X] = _button("X", _on_clear_search, "Clear the search and its highlight");
    s_ids[VESK_GUI_RESP_SAVE] = _button("Save", _on_save,
                                        "Write what the active tab shows to a file. The Body tab saves the raw bytes, "
                                        "not the reformatted view");
    s_ids[VESK_GUI_RESP_BODY] = k_gui_add_syntaxview(ctx, w, 8, 0, 100, 100, K_GUI_SYNTAX_PLAIN);
    k_gui_widget_set_tooltip(ctx, s_ids[VESK_GUI_RESP_BODY],
                             "Response body. Long lines are reached with the horizontal scrollbar: the view does not "
                             "wrap");
    s_ids[VESK_GUI_RESP_HEADERS] =
        k_gui_add_textarea(ctx, w, 8, 0, 100, 100, 1, VESK_GUI_RESPONSE_HEADERS_MAX, NULL, NULL);
    k_gui_widget_set_tooltip(ctx, s_ids[VESK_GUI_RESP_HEADERS], "Status line and the headers the server sent back");
    s_ids[VESK_GUI_RESP_LOG] = k_gui_add_textarea(ctx, w, 8, 0, 100, 100, 1, LOG_VIEW_MAX, NULL, NULL);
    k_gui_widget_set_tooltip(ctx, s_ids[VESK_GUI_RESP_LOG],
                             "What happened this session, newest last. Errors carry an [error] tag next to the class "
                             "they came from");
    // The app is passed as user data so the waterfall can read timings without s_app.
    k_gui_window_set_content_draw_callback(ctx, w, _on_content_draw, app);
    // Set before the relayout, because vesk_gui_response_layout ignores calls until s_built is 1.
    s_built = 1;
    vesk_gui_main_relayout(ctx, app, 1);
}

// Runs from the build pass with the app mutex held, so r and its body stay valid for the copy step
// at the end.
void _show_response(K_GUI_CTX *ctx, VESK_APP *app, const VESK_RESPONSE *r, int gen)
{
    char line[256];
    // Responses reopened from a stored result are marked, and also flagged when the stored result
    // was truncated.
    const char *suffix = app->response_from_result ? (app->response_truncated ? "  [stored, truncated]" : "  [stored]")
                                                   : "";
    snprintf(line, sizeof(line), "%d %s%s", r->status_code,
             r->status_text && r->status_text->data ? r->status_text->data : "", suffix);
    k_gui_label_set_text(ctx, _id(VESK_GUI_RESP_STATUS), line);
    const size_t bytes = r->body && r->body->data ? r->body->written : 0;
    const int headers = r->headers ? (int)r->headers->nb_items : 0;
    char size[128];
    vesk_gui_response_size_text(size, sizeof(size), r->elapsed_ms, bytes, headers);
    k_gui_label_set_text(ctx, _id(VESK_GUI_RESP_SIZE), size);
    // The label texts just changed, so the split of the status row is worked out again.
    _place_status_row(ctx);
    if (r->status_code != s_last_status) {
        _style_status(ctx, r->status_code);
        s_last_status = r->status_code;
    }
    // Headers and search change only with a new generation; the status and size labels are
    // rewritten on every pass.
    if (gen != s_last_response_gen) {
        s_last_response_gen = gen;
        s_body_refresh = 1;
        _search_reset();
        if (r->headers) {
            std::string text;
            // Each header becomes one "name: value" line; a missing name or value is written as
            // empty.
            for (const LIST_NODE *n = r->headers->start; n; n = n->next) {
                const VESK_HEADER *h = (const VESK_HEADER *)n->ptr;
                if (!h)
                    continue;
                text += h->name ? h->name : "";
                text += ": ";
                text += h->value ? h->value : "";
                text += '\n';
            }
            /* Every header, however many and long they are (cookies, policies): none is cut off. */
            k_gui_textarea_set_text_whole(ctx, _id(VESK_GUI_RESP_HEADERS), text.c_str());
        }
    }
    if (s_body_refresh) {
        s_body_refresh = 0;
        const bool has_body = r->body && r->body->data && r->body->written > 0;
        const bool has_pretty = r->body_pretty && r->body_pretty->data && r->body_pretty->written > 0;
        // Pretty is offered when a pretty body exists, or when the raw body has a kind other than
        // plain text.
        s_pretty_available = has_pretty || (has_body && r->body_kind != VESK_KIND_TEXT);
        const bool pretty = s_pretty_available && k_gui_checkbox_is_checked(ctx, _id(VESK_GUI_RESP_PRETTY));
        /* the old body goes at once; the new one follows as it is copied */
        k_gui_syntaxview_set_text(ctx, _id(VESK_GUI_RESP_BODY), "");
        _copy_drop();
        // With Pretty on but no pretty body, the raw body is copied and still highlighted by its
        // kind through the language set below.
        s_copy.active = has_body || (pretty && has_pretty);
        s_copy.gen = gen;
        s_copy.pretty = pretty && has_pretty;
        k_gui_syntaxview_set_language(ctx, _id(VESK_GUI_RESP_BODY),
                                      pretty ? _language(r->body_kind) : K_GUI_SYNTAX_PLAIN);
        k_gui_label_set_text(ctx, _id(VESK_GUI_RESP_KIND),
                             vesk_gui_response_kind_label(r->body_kind, r->body_pretty_lenient));
        k_gui_widget_set_tooltip(ctx, _id(VESK_GUI_RESP_KIND),
                                 r->body_pretty_lenient ? MALFORMED_TIP : "Detected body format");
    }
    // Advances the copy by one slice on every pass, new response or not.
    _copy_step(ctx, r, gen);
}

void _show_nothing(K_GUI_CTX *ctx, int gen)
{
    _style_status(ctx, 0);
    // Recording the generation makes this clearing run once per change rather than on every pass.
    s_last_response_gen = gen;
    // Set to -1 so the next response is restyled whatever its code.
    s_last_status = -1;
    s_pretty_available = 0;
    s_body_refresh = 0;
    _copy_drop();
    _search_reset();
    k_gui_label_set_text(ctx, _id(VESK_GUI_RESP_STATUS), NO_RESPONSE);
    k_gui_label_set_text(ctx, _id(VESK_GUI_RESP_SIZE), "");
    _place_status_row(ctx);
    k_gui_label_set_text(ctx, _id(VESK_GUI_RESP_KIND), "");
    k_gui_widget_set_tooltip(ctx, _id(VESK_GUI_RESP_KIND), NULL);
    k_gui_syntaxview_set_text(ctx, _id(VESK_GUI_RESP_BODY), "");
    k_gui_textarea_set_text(ctx, _id(VESK_GUI_RESP_HEADERS), "");
}

} // namespace

ALLEGRO_COLOR vesk_gui_response_status_color(int code)
{
    // The thresholds are checked from the top down: 500 and up, 400 to 499, 300 to 399, then 200
    // to 299.
    if (code >= 500)
        return al_map_rgb(200, 60, 200);
    if (code >= 400)
        return al_map_rgb(220, 80, 60);
    if (code >= 300)
        return al_map_rgb(255, 200, 60);
    if (_status_has_colour(code))
        return al_map_rgb(80, 200, 120);
    return vesk_gui_theme_current()->text;
}

void vesk_gui_response_size_text(char *buf, size_t size, double elapsed_ms, size_t bytes, int headers)
{
    if (!buf || !size)
        return;
    // Example: 512 bytes gives "512 B", 1536 gives "1.5 KB", and 2 MiB gives "2.0 MB".
    if (bytes < 1024)
        snprintf(buf, size, "%.0f ms | %zu B | %d headers", elapsed_ms, bytes, headers);
    else if (bytes < 1048576)
        snprintf(buf, size, "%.0f ms | %.1f KB | %d headers", elapsed_ms, (double)bytes / 1024.0, headers);
    else
        snprintf(buf, size, "%.0f ms | %.1f MB | %d headers", elapsed_ms, (double)bytes / 1048576.0, headers);
}

const char *vesk_gui_response_kind_label(int kind, int malformed)
{
    switch (kind) {
    case VESK_KIND_JSON:
        return malformed ? "JSON ~" : "JSON";
    case VESK_KIND_XML:
        return malformed ? "XML ~" : "XML";
    case VESK_KIND_HTML:
        return malformed ? "HTML ~" : "HTML";
    case VESK_KIND_JAVASCRIPT:
        return malformed ? "JS ~" : "JS";
    case VESK_KIND_YAML:
        // YAML has no malformed marker; unknown kinds and plain text give an empty label.
        return "YAML";
    default:
        return "";
    }
}

void vesk_gui_response_duration_text(char *buf, size_t size, int64_t us)
{
    if (!buf || !size)
        return;
    // Zero and negative durations both print "0 ms".
    if (us < 1) {
        snprintf(buf, size, "0 ms");
        return;
    }
    const double ms = (double)us / 1000.0;
    // Example: 500 us gives "0.50 ms", 12345 us gives "12.3 ms", and 250000 us gives "250 ms".
    snprintf(buf, size, ms < 1 ? "%.2f ms" : ms < 100 ? "%.1f ms" : "%.0f ms", ms);
}

void vesk_gui_response_build(K_GUI_CTX *ctx, VESK_APP *app, int window_id)
{
    if (!ctx || !app)
        return;
    // The pointers are stored on every call so the callbacks use those of the latest pass.
    s_app = app;
    s_ctx = ctx;
    s_window = window_id;
    if (!s_built)
        _first_build(ctx, app);

    // Only the current tab's controls are shown; on Times no text view is visible and the
    // content-draw callback paints the waterfall.
    const bool body = s_tab == TAB_BODY, log = s_tab == TAB_LOG;
    k_gui_widget_set_visible(ctx, _id(VESK_GUI_RESP_BODY), body);
    k_gui_widget_set_visible(ctx, _id(VESK_GUI_RESP_PRETTY), body);
    k_gui_widget_set_visible(ctx, _id(VESK_GUI_RESP_KIND), body);
    k_gui_widget_set_visible(ctx, _id(VESK_GUI_RESP_HEADERS), s_tab == TAB_HEADERS);
    k_gui_widget_set_visible(ctx, _id(VESK_GUI_RESP_LOG), log);
    k_gui_widget_set_visible(ctx, _id(VESK_GUI_RESP_CLEAR), log);
    k_gui_widget_set_visible(ctx, _id(VESK_GUI_RESP_AUTOSCROLL), log);
    // s_pretty_available is the value from the previous refresh, so a new response enables Pretty
    // one pass later.
    k_gui_widget_set_enabled(ctx, _id(VESK_GUI_RESP_PRETTY), s_pretty_available);

    // Counts down the search message and clears it on the pass where the count reaches zero.
    if (s_countdown > 0 && --s_countdown == 0)
        vesk_gui_main_set_status(ctx, "");

    /* The log is masked and laid out anew whenever it changes, which a send does several times: only while it is
     * shown, so that a long log does not slow the frames that bring a response in. */
    const int log_gen = vesk_log_generation();
    // Refreshed only on the Log tab, so a log changed on another tab is picked up when that tab is
    // opened.
    if (log && log_gen != s_last_log_gen) {
        k_gui_textarea_set_text(ctx, _id(VESK_GUI_RESP_LOG), _log_text().c_str());
        if (k_gui_checkbox_is_checked(ctx, _id(VESK_GUI_RESP_AUTOSCROLL)))
            k_gui_textarea_scroll_to_end(ctx, _id(VESK_GUI_RESP_LOG));
        s_last_log_gen = log_gen;
    }

    pthread_mutex_lock(&app->mutex);
    const VESK_RESPONSE *r = app->response;
    const int gen = app->response_gen;
    // The mutex is released on both paths; _show_response runs inside the lock.
    if (r) {
        _show_response(ctx, app, r, gen);
        pthread_mutex_unlock(&app->mutex);
        return;
    }
    pthread_mutex_unlock(&app->mutex);
    // With no response, the view is cleared once for each new generation.
    if (gen != s_last_response_gen)
        _show_nothing(ctx, gen);
}

void vesk_gui_response_layout(K_GUI_CTX *ctx, const VESK_GUI_LAYOUT *layout)
{
    if (!ctx || !layout || !s_built)
        return;
    const float W = layout->main.w, H = layout->main.h, R = layout->split_right;
    s_row_w = W;
    // The status row sits 12 px below the split between the request and response parts.
    s_row_y = R + 12;
    _place_status_row(ctx);
    k_gui_tab_set_rect(s_tabs, 4, R + 40, TAB_W, TAB_H);
    k_gui_widget_set_rect(ctx, _id(VESK_GUI_RESP_SAVE), W - 68, R + 40, 60, 26);
    const int tabs = s_tabs ? s_tabs->count : TAB_COUNT;
    // The control row starts 16 px after the tabs; room is the space up to the Save button and its
    // margin.
    float X0 = 4 + TAB_W * (float)tabs + 16, Y = R + 40, room = (W - 68) - 8 - X0;
    // When the room is under 392 px the controls drop to their own row 30 px lower and span the
    // full width.
    if (room < 392) {
        X0 = 8;
        Y = R + 70;
        room = W - 16;
    }
    // The other controls take 332 px; the search box gets the rest, clamped to 60 to 140. Example:
    // a room of 500 gives 168, clamped to 140.
    float S = room - 332;
    S = S < 60 ? 60 : S > 140 ? 140 : S;
    k_gui_widget_set_rect(ctx, _id(VESK_GUI_RESP_PRETTY), X0, Y, 76, 26);
    k_gui_widget_set_rect(ctx, _id(VESK_GUI_RESP_KIND), X0 + 84, Y, 70, 24);
    // Clear and AutoScroll share their place with Pretty and the kind label, since build shows
    // only one pair at a time.
    k_gui_widget_set_rect(ctx, _id(VESK_GUI_RESP_CLEAR), X0, Y, 50, 26);
    k_gui_widget_set_rect(ctx, _id(VESK_GUI_RESP_AUTOSCROLL), X0 + 56, Y, 100, 26);
    k_gui_widget_set_rect(ctx, _id(VESK_GUI_RESP_SEARCH_TEXT), X0 + 166, Y, S, 26);
    k_gui_widget_set_rect(ctx, _id(VESK_GUI_RESP_SEARCH), X0 + 166 + S, Y, 56, 26);
    k_gui_widget_set_rect(ctx, _id(VESK_GUI_RESP_NEXT), X0 + 222 + S, Y, 42, 26);
    k_gui_widget_set_rect(ctx, _id(VESK_GUI_RESP_PREV), X0 + 264 + S, Y, 42, 26);
    k_gui_widget_set_rect(ctx, _id(VESK_GUI_RESP_X), X0 + 306 + S, Y, 26, 26);
    const float vw = W - 16 > 40 ? W - 16 : 40;
    const float vh = H - (Y + 32) - 8 > 40 ? H - (Y + 32) - 8 : 40;
    // The three views share one rectangle below the control row, at least 40 by 40, and only the
    // current tab's view is visible.
    for (int which : {VESK_GUI_RESP_BODY, VESK_GUI_RESP_HEADERS, VESK_GUI_RESP_LOG})
        k_gui_widget_set_rect(ctx, _id(which), 8, Y + 32, vw, vh);
}

int vesk_gui_response_widget(int which)
{
    // Returns -1 for an index outside the VESK_GUI_RESP_* range.
    return which >= 0 && which < VESK_GUI_RESP_WIDGET_COUNT ? s_ids[which] : -1;
}

K_GUI_TAB_PANEL *vesk_gui_response_tabs(void)
{
    return s_tabs;
}

int vesk_gui_response_match(void)
{
    return s_match;
}

int vesk_gui_response_pending(void)
{
    return s_copy.active ? 1 : 0;
}

void vesk_gui_response_set_slice(size_t bytes)
{
    // 0 restores the default slice size.
    s_slice = bytes ? bytes : VESK_GUI_RESPONSE_BODY_SLICE;
}

void vesk_gui_response_forget(void)
{
    // Sets every file-scope field back to its starting value and frees the copy buffer, so the
    // next build pass creates the widgets again.
    for (int &id : s_ids)
        id = -1;
    /* The context went with its buttons: only the record is left to free. */
    if (s_tabs)
        s_tabs->count = 0;
    k_gui_tab_destroy(&s_tabs);
    s_app = NULL;
    s_ctx = NULL;
    s_window = -1;
    s_built = 0;
    s_tab = TAB_BODY;
    s_last_response_gen = s_last_log_gen = s_last_status = -1;
    s_pretty_available = s_body_refresh = 0;
    _copy_drop();
    s_slice = VESK_GUI_RESPONSE_BODY_SLICE;
    s_match = -1;
    s_search_len = 0;
    s_search_tab = -1;
    s_countdown = 0;
    s_row_w = s_row_y = 0;
}

namespace {
// Its constructor calls vesk_gui_response_forget during static initialization, so the ids are -1
// before any build.
struct ResponseIdsInit {
    ResponseIdsInit() { vesk_gui_response_forget(); }
} s_response_ids_init;
} // namespace
