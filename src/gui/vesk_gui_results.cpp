/*
 * Lists the history entries that carry a stored result, grouped in a tree by method and URL, and
 * compares two of them in a diff view. _runs_load copies those entries out of the shared history
 * into s_runs under the app mutex. _tree_rebuild then points each tree row at its s_runs slot, so
 * the two always run together through _reload. Set A and Set B load the selected run's stored
 * response from disk into one of the two Side slots, which own their copies and outlive reloads.
 * The build function runs each frame and reloads only when the history generation moved.
 */
#include "vesk_gui_results.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <utility>

#include "k_list.h"
#include "k_str.h"
#include "vesk_gui_main.h"
#include "vesk_gui_tools.h"
#include "vesk_history.h"
#include "vesk_paths.h"
#include "vesk_request_json.h"
#include "vesk_result.h"

namespace {

constexpr float WIN_X = 120, WIN_Y = 60, WIN_W = 900, WIN_H = 640;
/* The window's content height, which the diff view fills below its top less a margin. */
constexpr float CONTENT_H = 610, DIFF_TOP = 244, MARGIN = 4;
// Buffer size for the stored-results folder path built in _pin.
constexpr size_t PATH_BYTES = 2048;
// Lines of unchanged context kept around each change in the body diff.
constexpr int CONTEXT_LINES = 3;
// Shown in the diff view while a side is unpinned: NO_SIDES when there are runs to pick from,
// NO_RUNS when the list is empty.
constexpr const char *NO_SIDES = "Select a run and press Set A, then another and press Set B.";
constexpr const char *NO_RUNS = "No stored responses yet.\n\nResponses are stored as requests run. If this stays "
                                "empty, check that \"Store responses\" is enabled in Settings.";

// One pinned side of the comparison. response and request are owned here and freed on replacement
// or in vesk_gui_results_free; an empty text means nothing is pinned.
struct Side {
    VESK_RESPONSE *response = NULL;
    VESK_REQUEST *request = NULL;
    char text[VESK_GUI_RESULTS_TEXT_MAX] = "";
};

VESK_APP *s_app = NULL;
// Owned array of s_run_count runs, replaced wholesale by each load; tree rows store pointers into
// it, so the tree must be rebuilt after every load.
RESULTS_RUN *s_runs = NULL;
int s_run_count = 0;
K_GUI_TREE *s_tree = NULL;
// Index 0 is side A and index 1 side B; the diff is A against B.
Side s_sides[2];
int s_window = -1;
int s_side_labels[2] = {-1, -1};
int s_view = -1;
int s_diff = -1;
// Set once the widgets exist; forget clears it so the next build creates the window again.
int s_built = 0;
// History generation the runs were last loaded for; -1 before any load.
int s_seen_gen = -1;

// Deep copy through a JSON round trip, so the run owns a request independent of the history entry.
// Gives NULL for a NULL input or when either conversion fails; the caller frees the copy.
VESK_REQUEST *_copy_request(const VESK_REQUEST *request)
{
    if (!request)
        return NULL;
    char *json = vesk_request_to_json_string(request);
    VESK_REQUEST *copy = json ? vesk_request_from_json_string(json) : NULL;
    free(json);
    return copy;
}

// Formats two strings into a fixed buffer, cutting past VESK_GUI_RESULTS_TEXT_MAX - 1 bytes, and
// returns a heap copy the caller frees.
char *_format(const char *format, const char *a, const char *b)
{
    char text[VESK_GUI_RESULTS_TEXT_MAX];
    snprintf(text, sizeof(text), format, a, b);
    return strdup(text);
}

// Releases every run's strings and request copy and empties the list; the tree still points into
// the old array until _tree_rebuild runs.
void _runs_free(void)
{
    for (int i = 0; i < s_run_count; i++) {
        free(s_runs[i].result_id);
        free(s_runs[i].label);
        free(s_runs[i].group);
        vesk_request_free(&s_runs[i].request);
    }
    free(s_runs);
    s_runs = NULL;
    s_run_count = 0;
}

// An entry counts as a run only with a non-empty result id.
bool _has_result(const VESK_HISTORY_ENTRY *entry)
{
    return entry->result_id && entry->result_id[0];
}

/* The newest stored runs, newest in slot 0. When more carry a stored result than are listed, the oldest are left
 * out: the runs just made are the ones a user compares. */
void _runs_load(VESK_APP *app)
{
    _runs_free();
    if (!app)
        return;
    // The history is walked twice under one lock, so the count from the first pass matches the
    // entries the second pass fills.
    pthread_mutex_lock(&app->mutex);
    int stored = 0;
    if (app->history)
        list_foreach(node, app->history)
        {
            if (_has_result(static_cast<VESK_HISTORY_ENTRY *>(node->ptr)))
                stored++;
        }
    // count is capped at VESK_GUI_RESULTS_MAX_RUNS; zero leaves s_runs NULL and s_run_count 0.
    const int count = stored < VESK_GUI_RESULTS_MAX_RUNS ? stored : VESK_GUI_RESULTS_MAX_RUNS;
    if (count > 0)
        s_runs = static_cast<RESULTS_RUN *>(calloc((size_t)count, sizeof(RESULTS_RUN)));
    if (s_runs) {
        // The first stored - count result-carrying entries of the list are skipped, and the rest
        // fill slots from the last down, so the list's last entry lands in slot 0. With 600
        // stored: count 512, skip 88, and entries 89 to 600 go to slots 511 down to 0.
        int skip = stored - count;
        int index = count - 1;
        list_foreach(node, app->history)
        {
            const VESK_HISTORY_ENTRY *entry = static_cast<VESK_HISTORY_ENTRY *>(node->ptr);
            if (!_has_result(entry))
                continue;
            if (skip > 0) {
                skip--;
                continue;
            }
            if (index < 0)
                break;
            RESULTS_RUN &run = s_runs[index--];
            char label[VESK_GUI_RESULTS_TEXT_MAX];
            snprintf(label, sizeof(label), "%s  %d  %.0f ms", entry->timestamp ? entry->timestamp : "?",
                     entry->status_code, entry->elapsed_ms);
            run.result_id = strdup(entry->result_id);
            run.label = strdup(label);
            run.group = _format("%s %s", entry->method ? entry->method : "?", entry->url ? entry->url : "");
            run.request = _copy_request(entry->request_snapshot);
        }
        // Set only when the array exists; on calloc failure the list stays empty.
        s_run_count = count;
    }
    pthread_mutex_unlock(&app->mutex);
}

void _tree_rebuild(void)
{
    if (!s_tree)
        return;
    // The expanded and selected state is saved before clearing and restored after, so a reload
    // keeps what the user had open.
    K_GUI_TREE_STATE state;
    memset(&state, 0, sizeof(state));
    k_gui_tree_save_state(s_tree, &state);
    k_gui_tree_clear(s_tree);
    // Group texts point into the runs' own strings, which stay valid until the next _runs_free.
    // Groups are matched by exact text, in first-seen order.
    int group_nodes[VESK_GUI_RESULTS_MAX_RUNS];
    const char *group_texts[VESK_GUI_RESULTS_MAX_RUNS];
    int groups = 0;
    for (int i = 0; i < s_run_count; i++) {
        const char *group = s_runs[i].group ? s_runs[i].group : "";
        int node = -1;
        for (int g = 0; g < groups && node < 0; g++)
            if (strcmp(group_texts[g], group) == 0)
                node = group_nodes[g];
        // Group nodes carry NULL user data, which is how _selected_run tells a group row from a
        // run row.
        if (node < 0 && groups < VESK_GUI_RESULTS_MAX_RUNS) {
            node = k_gui_tree_add(s_tree, group, -1, NULL);
            group_nodes[groups] = node;
            group_texts[groups++] = group;
        }
        if (node >= 0)
            k_gui_tree_add(s_tree, s_runs[i].label ? s_runs[i].label : "", node, &s_runs[i]);
    }
    k_gui_tree_restore_state(s_tree, &state);
    k_gui_tree_free_state(&state);
}

RESULTS_RUN *_selected_run(void)
{
    if (!s_tree)
        return NULL;
    const int node = k_gui_tree_get_selected(s_tree);
    // No selection or an out-of-range node gives NULL, and so does a group row through its NULL
    // user data.
    if (node < 0 || node >= s_tree->count)
        return NULL;
    return static_cast<RESULTS_RUN *>(s_tree->nodes[node].user_data);
}

void _show_sides(K_GUI_CTX *ctx)
{
    k_gui_label_set_text(ctx, s_side_labels[0], s_sides[0].text[0] ? s_sides[0].text : "A: (none)");
    k_gui_label_set_text(ctx, s_side_labels[1], s_sides[1].text[0] ? s_sides[1].text : "B: (none)");
}

void _update_diff(K_GUI_CTX *ctx)
{
    if (s_diff < 0)
        return;
    const Side &a = s_sides[0], &b = s_sides[1];
    // Nothing is compared until both sides are pinned.
    if (!a.response || !b.response) {
        k_gui_syntaxview_set_text(ctx, s_diff, s_run_count > 0 ? NO_SIDES : NO_RUNS);
        return;
    }
    K_STR *out = NULL;
    // The combo box index picks the view; Body and any unknown index fall through to the body
    // diff.
    switch (k_gui_combobox_get_selected(ctx, s_view)) {
    case VESK_GUI_RESULTS_VIEW_HEADERS:
        vesk_response_headers_diff(a.response, b.response, &out);
        break;
    case VESK_GUI_RESULTS_VIEW_REQUEST:
        if (a.request && b.request)
            vesk_request_diff(a.request, b.request, &out);
        else
            out = char_to_kstr("One of the two runs has no stored request definition.\n");
        break;
    case VESK_GUI_RESULTS_VIEW_TIMINGS:
        vesk_response_timing_diff(a.response, b.response, &out);
        break;
    default:
        vesk_response_diff_ex(a.response, b.response, CONTEXT_LINES, &out);
        break;
    }
    // No buffer, or a buffer without data, shows the failure text unless it exists with nothing
    // written; an empty diff reads as no differences.
    if (!out || !out->data)
        k_gui_syntaxview_set_text(ctx, s_diff, out && out->written == 0 ? "No differences in this view."
                                                                        : "Comparison failed.");
    else if (out->written == 0)
        k_gui_syntaxview_set_text(ctx, s_diff, "No differences in this view.");
    else
        k_gui_syntaxview_set_text(ctx, s_diff, out->data);
    free_kstr_nolog(&out);
}

// Callbacks act only when the app pointer and its GUI context are both set.
VESK_APP *_ready(void *user)
{
    VESK_APP *app = static_cast<VESK_APP *>(user);
    return app && app->gui ? app : NULL;
}

// Loads the selected run's stored result from the data folder and converts it to a response. It
// puts that response, with a fresh copy of the run's request, into side 0 or 1, then refreshes the
// labels and the diff. A group row, or a result no longer on disk, leaves the side unchanged with
// a status message.
void _pin(VESK_APP *app, int side)
{
    K_GUI_CTX *ctx = app->gui;
    const RESULTS_RUN *run = _selected_run();
    if (!run) {
        vesk_gui_main_set_status(ctx, "Select a run first, not a URL");
        return;
    }
    char folder[PATH_BYTES];
    vesk_paths_data_join(folder, sizeof(folder), VESK_RESULT_DIR);
    VESK_RESULT *result = vesk_result_load(folder, run->result_id);
    if (!result) {
        vesk_gui_main_set_status(ctx, "That run's stored response is no longer available");
        return;
    }
    VESK_RESPONSE *response = vesk_result_to_response(result);
    vesk_result_free(&result);
    if (!response)
        return;
    Side &s = s_sides[side];
    // The old side's copies are freed only after the new response exists, so a failed load keeps
    // the previous pin.
    vesk_response_free(&s.response);
    vesk_request_free(&s.request);
    s.response = response;
    s.request = _copy_request(run->request);
    /* The time of day alone: the date of "YYYY-mm-ddTHH:MM:SS" is dropped. */
    const char *label = run->label ? run->label : "";
    const char *t = strchr(label, 'T');
    // With no 'T', or nothing after it, the whole label is shown.
    const char *shown = t && t[1] ? t + 1 : label;
    snprintf(s.text, sizeof(s.text), side == 0 ? "A: %s" : "B: %s", shown);
    _show_sides(ctx);
    _update_diff(ctx);
}

void _on_set_a(int, void *user)
{
    if (VESK_APP *app = _ready(user))
        _pin(app, 0);
}

void _on_set_b(int, void *user)
{
    if (VESK_APP *app = _ready(user))
        _pin(app, 1);
}

// Swaps the owned pointers and the label texts, then rewrites the leading letter so each label
// names its own side; an empty text stays empty.
void _on_swap(int, void *user)
{
    VESK_APP *app = _ready(user);
    if (!app)
        return;
    std::swap(s_sides[0].response, s_sides[1].response);
    std::swap(s_sides[0].request, s_sides[1].request);
    char text[VESK_GUI_RESULTS_TEXT_MAX];
    memcpy(text, s_sides[0].text, sizeof(text));
    memcpy(s_sides[0].text, s_sides[1].text, sizeof(text));
    memcpy(s_sides[1].text, text, sizeof(text));
    if (s_sides[0].text[0] == 'B')
        s_sides[0].text[0] = 'A';
    if (s_sides[1].text[0] == 'A')
        s_sides[1].text[0] = 'B';
    _show_sides(app->gui);
    _update_diff(app->gui);
}

void _on_view(int, int, void *user)
{
    if (VESK_APP *app = _ready(user))
        _update_diff(app->gui);
}

// The generation is read before loading, so a history change that lands meanwhile differs from
// s_seen_gen on the next build and triggers one more load.
void _reload(K_GUI_CTX *ctx)
{
    pthread_mutex_lock(&s_app->mutex);
    s_seen_gen = s_app->history_gen;
    pthread_mutex_unlock(&s_app->mutex);
    _runs_load(s_app);
    _tree_rebuild();
    (void)ctx;
}

// Builds the window and its widgets once; if the window cannot be made, s_built stays 0 and the
// next build tries again.
void _create(K_GUI_CTX *ctx, VESK_APP *app)
{
    s_window = vesk_gui_tool_window_new(ctx, "Results", WIN_X, WIN_Y, WIN_W, WIN_H, K_GUI_WINDOW_CLOSE_BUTTON);
    if (s_window < 0)
        return;
    s_tree = k_gui_tree_create(ctx, s_window, 4, 4, 892, 200, NULL, NULL);
    if (s_tree)
        k_gui_widget_set_tooltip(ctx, s_tree->listbox_id,
                                 "Stored runs, grouped by method and URL, newest first. Selecting one only marks "
                                 "it: the Set buttons decide what is compared");
    const VESK_GUI_BUTTON buttons[] = {
        {"Set A", 4, _on_set_a, "Pin the selected run as the left side of the comparison"},
        {"Set B", 66, _on_set_b, "Pin the selected run as the right side of the comparison"},
        {"Swap", 128, _on_swap, "Exchange the two pinned runs"},
    };
    vesk_gui_add_buttons(ctx, s_window, buttons, 3, 210, 58, 26, app);
    s_side_labels[0] = k_gui_add_label(ctx, s_window, "A: (none)", 192, 214, 222, 20, K_GUI_ALIGN_LEFT);
    k_gui_widget_set_tooltip(ctx, s_side_labels[0], "Run pinned as side A");
    s_side_labels[1] = k_gui_add_label(ctx, s_window, "B: (none)", 420, 214, 222, 20, K_GUI_ALIGN_LEFT);
    k_gui_widget_set_tooltip(ctx, s_side_labels[1], "Run pinned as side B");
    k_gui_add_label(ctx, s_window, "Compare:", 644, 214, 84, 20, K_GUI_ALIGN_LEFT);
    s_view = k_gui_add_combobox(ctx, s_window, 730, 210, 158, 26, _on_view, app);
    // Items go in the order of the VESK_GUI_RESULTS_VIEW_ values, which _update_diff switches on.
    for (const char *item : {"Body", "Status + headers", "Request", "Timings"})
        k_gui_combobox_add_item(ctx, s_view, item);
    k_gui_combobox_set_selected(ctx, s_view, 0);
    k_gui_combobox_set_flags(ctx, s_view, K_GUI_COMBOBOX_WIDE_POPUP);
    k_gui_widget_set_tooltip(ctx, s_view,
                             "What to compare between the two runs: the bodies, the status line and headers, the "
                             "request definitions, or the timings");
    // The diff view runs from DIFF_TOP to CONTENT_H less MARGIN: 610 - 244 - 4 = 362 pixels high.
    s_diff = k_gui_add_syntaxview(ctx, s_window, 4, DIFF_TOP, 892, CONTENT_H - DIFF_TOP - MARGIN, K_GUI_SYNTAX_DIFF);
    k_gui_widget_set_tooltip(ctx, s_diff,
                             "Unified diff of A against B. Lines wider than the window are reached with the "
                             "horizontal scrollbar");
    s_built = 1;
    // Shows the empty-state text before any run is pinned.
    _update_diff(ctx);
}

} // namespace

void vesk_gui_results_build(K_GUI_CTX *ctx, VESK_APP *app)
{
    if (!ctx || !app)
        return;
    // Refreshed on each call so that toggle and reload use the current app.
    s_app = app;
    if (!s_built)
        _create(ctx, app);
    // A closed window skips the reload; opening it through toggle reloads instead.
    if (s_window < 0 || !k_gui_window_is_open(ctx, s_window))
        return;
    pthread_mutex_lock(&app->mutex);
    const int gen = app->history_gen;
    pthread_mutex_unlock(&app->mutex);
    // An unchanged history generation means there is nothing to reload.
    if (gen == s_seen_gen)
        return;
    _reload(ctx);
    // Pinned sides keep their own copies, so after a reload only the empty-state text can change,
    // with the run count.
    if (!s_sides[0].response || !s_sides[1].response)
        _update_diff(ctx);
}

void vesk_gui_results_toggle(K_GUI_CTX *ctx)
{
    if (!ctx || s_window < 0)
        return;
    // Reloads and redraws only when the toggle reports true and an earlier build has set s_app.
    if (vesk_gui_tool_window_toggle(ctx, s_window) && s_app) {
        _reload(ctx);
        _update_diff(ctx);
    }
}

int vesk_gui_results_close(K_GUI_CTX *ctx)
{
    return vesk_gui_tool_window_close(ctx, s_window);
}

int vesk_gui_results_is_window(int window_id)
{
    // -1 never matches, even before the window exists.
    return window_id >= 0 && window_id == s_window;
}

void vesk_gui_results_free(void)
{
    _runs_free();
    for (Side &side : s_sides) {
        vesk_response_free(&side.response);
        vesk_request_free(&side.request);
        side.text[0] = '\0';
    }
    k_gui_tree_destroy(&s_tree);
}

int vesk_gui_results_window(void)
{
    return s_window;
}

int vesk_gui_results_run_count(void)
{
    return s_run_count;
}

const RESULTS_RUN *vesk_gui_results_run(int index)
{
    return index >= 0 && index < s_run_count ? &s_runs[index] : NULL;
}

K_GUI_TREE *vesk_gui_results_tree(void)
{
    return s_tree;
}

int vesk_gui_results_view_combo(void)
{
    return s_view;
}

int vesk_gui_results_diff_view(void)
{
    return s_diff;
}

int vesk_gui_results_side_label(int side)
{
    return side == 0 || side == 1 ? s_side_labels[side] : -1;
}

void vesk_gui_results_forget(void)
{
    /* The context and its list box are gone: only the record is left to free. */
    free(s_tree);
    s_tree = NULL;
    // With s_tree already NULL, the free below releases only the runs and the sides. Every id and
    // flag then returns to its pre-build value, so the next build creates everything anew.
    vesk_gui_results_free();
    s_app = NULL;
    s_window = s_view = s_diff = -1;
    s_side_labels[0] = s_side_labels[1] = -1;
    s_built = 0;
    s_seen_gen = -1;
}

// Build and step share one function, which both creates and refreshes the window.
const VESK_GUI_TOOL vesk_gui_results_tool = {
    .name = "Results",
    .build = vesk_gui_results_build,
    .step = vesk_gui_results_build,
    .toggle = vesk_gui_results_toggle,
    .is_window = vesk_gui_results_is_window,
    .close = vesk_gui_results_close,
    .shutdown = vesk_gui_results_free,
    .forget = vesk_gui_results_forget,
};
