/* The Git panel: its window, the status and log lists, staging, commits, branches, resets and switches, and the
 * remote operations; its settings section and its Confirm window have files of their own. */
#include "vesk_gui_git.h"
#include "vesk_gui_git_private.h"

#include <git2.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "k_common.h"
#include "k_log.h"
#include "vesk_cli.h"
#include "vesk_gui_confirm.h"
#include "vesk_gui_git_confirm.h"
#include "vesk_gui_git_remote.h"
#include "vesk_gui_main.h"
#include "vesk_gui_theme.h"
#include "vesk_gui_tools.h"

using namespace vesk_gui_git;

namespace {

/* Bytes of the texts the panel formats. */
constexpr size_t ROW_MAX = 600;
constexpr size_t RESULT_MAX = 256;
constexpr size_t BRANCH_LABEL_MAX = 160;
// Holds the SSH private key path with ".pub" appended; snprintf cuts a longer path to fit.
constexpr size_t KEY_PATH_MAX = 512;
/* Longest commit message the text area takes. */
constexpr size_t COMMIT_MAX = 512;
// Turns git_pull_check_interval, which is in minutes, into the seconds that k_gui_clock_now counts
// in.
constexpr double SECONDS_PER_MINUTE = 60.0;
// The author name and email a commit falls back to when the configured ones are NULL or empty.
constexpr const char *DEFAULT_AUTHOR = VESK_CLI_AUTHOR_NAME;
constexpr const char *DEFAULT_EMAIL = VESK_CLI_AUTHOR_EMAIL;

// A path counts as watched when it begins with any of these prefixes, compared byte for byte and
// case sensitive.
const char *const WATCHED[] = VESK_GUI_GIT_WATCHED;

/* What a reset restores: the selected file, every change under its top-level directory, every watched change. */
enum Reset { RESET_FILE, RESET_DIR, RESET_ALL };

/* ---- panel state ---- */
int s_state = VESK_GUI_GIT_OFF;
// The ahead and behind counts change only when a remote result says it counted them. With no
// watched changes, an ahead count above 0 turns the state into AHEAD; the behind count is only
// read through vesk_gui_git_behind_count.
int s_ahead = 0;
int s_behind = 0;
// Clock time of the last finished fetch check. 0 means none yet, so the next build starts one at
// once.
double s_last_check = 0.0;
/* Push or pull waiting for the plain-HTTP consent on the shared Confirm popup. */
int s_consent_op = VESK_GUI_GIT_PUSH;
/* Full paths of the status rows: a row keeps only 127 bytes. */
std::vector<std::string> s_status_paths;
/* The plain-HTTP remote the user agreed to send credentials to in this session. */
std::string s_http_consent;

/* The panel's own widgets; its Confirm window's are the question's (vesk_gui_git_confirm.h). */
int s_ids[VESK_GUI_GIT_W_CONFIRM];
// Set once _first_build has made the window. vesk_gui_git_forget clears it so that the next build
// makes the widgets again.
int s_built = 0;
// The app of the last build. _set_message and _poll_job reach the GUI through it, so they do
// nothing before the first build or after forget.
VESK_APP *s_app = NULL;

/* ---- small helpers ---- */

/* Logs "vesk_gui_git: <text>" at INFO or ERR and shows the text. */
void _report(bool ok, const char *text)
{
    // The text goes both to the log and to the panel's result label.
    k_log(ok ? INFO : ERR, "vesk_gui_git: %s", text);
    _set_message(text);
}

// 1 when the path starts with one of the WATCHED prefixes, 0 for NULL or no match.
int _is_watched_path(const char *path)
{
    if (!path)
        return 0;
    for (const char *prefix : WATCHED)
        if (strncmp(path, prefix, strlen(prefix)) == 0)
            return 1;
    return 0;
}

// The panel's repository actions need both the GUI context and an open repository.
bool _have_repo(VESK_APP *app)
{
    return app && app->gui && app->git;
}

/* Repository buttons wait while a remote operation may be writing the same repository. */
bool _repo_free(VESK_APP *app)
{
    if (!_have_repo(app))
        return false;
    // Refused while a remote job runs; the reason goes to the result label.
    if (vesk_gui_git_remote_busy()) {
        _set_message("git: wait for the running push, pull or check to finish");
        return false;
    }
    return true;
}

// Calls fn once per entry of a fresh k_git_status list and destroys the list afterwards, so fn
// must not keep a reference to an entry. Without an app or a repository the list is NULL and fn is
// never called.
template <typename Fn> void _each_status(VESK_APP *app, Fn fn)
{
    LIST *list = app && app->git ? k_git_status(app->git) : NULL;
    list_foreach(node, list) fn(*(const K_GIT_STATUS_ENTRY *)node->ptr);
    if (list)
        list_destroy(&list);
}

// 1 when any entry, watched or not, carries the staged flag.
int _has_staged_changes(VESK_APP *app)
{
    int staged = 0;
    _each_status(app, [&](const K_GIT_STATUS_ENTRY &e) { staged |= (e.flags & K_GIT_STATUS_STAGED) != 0; });
    return staged;
}

// A configuration text counts as set only when it is non-NULL and non-empty.
bool _set(const char *s)
{
    return s && *s;
}

/* ---- the lists ---- */

void _refresh_status(VESK_APP *app)
{
    if (!_have_repo(app))
        return;
    K_GUI_CTX *ctx = app->gui;
    char branch[K_GIT_BRANCH_SIZE];
    char label[BRANCH_LABEL_MAX];
    // When the branch cannot be read, the label shows "(unknown)" in place of the name.
    if (k_git_current_branch(app->git, branch, sizeof(branch)) == 0)
        snprintf(label, sizeof(label), "Branch: %s", branch);
    else
        snprintf(label, sizeof(label), "Branch: (unknown)");
    k_gui_label_set_text(ctx, _id(VESK_GUI_GIT_W_BRANCH_LABEL), label);
    const int list = _id(VESK_GUI_GIT_W_STATUS_LIST);
    // The list box and s_status_paths are cleared together, so row i of the list keeps matching
    // s_status_paths[i].
    k_gui_listbox_clear(ctx, list);
    s_status_paths.clear();
    _each_status(app, [&](const K_GIT_STATUS_ENTRY &e) {
        if (!_is_watched_path(e.path))
            return;
        // The first matching flag wins, in the order staged, new, modified, deleted. A file that
        // is staged and then modified again shows as "[staged] ".
        const char *prefix = (e.flags & K_GIT_STATUS_STAGED)     ? "[staged] "
                             : (e.flags & K_GIT_STATUS_NEW)      ? "[new] "
                             : (e.flags & K_GIT_STATUS_MODIFIED) ? "[modified] "
                             : (e.flags & K_GIT_STATUS_DELETED)  ? "[deleted] "
                                                                 : "";
        char row[ROW_MAX];
        snprintf(row, sizeof(row), "%s%s", prefix, e.path);
        // The full path is kept only when the row was really added, so the indexes stay aligned
        // even if the list box refuses a row.
        if (k_gui_listbox_add_item(ctx, list, row) >= 0)
            s_status_paths.emplace_back(e.path);
    });
    // The state is worked out again from a second status read, which matches the rows just listed.
    _compute_state(app);
}

void _refresh_log(VESK_APP *app)
{
    if (!_have_repo(app))
        return;
    const int list = _id(VESK_GUI_GIT_W_LOG_LIST);
    k_gui_listbox_clear(app->gui, list);
    // Reads at most VESK_GUI_GIT_LOG_MAX commits.
    LIST *log = k_git_log(app->git, VESK_GUI_GIT_LOG_MAX);
    list_foreach(node, log)
    {
        const K_GIT_COMMIT_INFO *c = (const K_GIT_COMMIT_INFO *)node->ptr;
        /* A row shows one line: the subject. */
        const size_t subject = strcspn(c->message, "\r\n");
        char row[ROW_MAX];
        snprintf(row, sizeof(row), "%s %.*s", c->short_hash, (int)subject, c->message);
        k_gui_listbox_add_item(app->gui, list, row);
    }
    if (log)
        list_destroy(&log);
}

} // namespace

namespace vesk_gui_git {

// Returned by reference so that builders can store a new id in place. w must be below
// VESK_GUI_GIT_W_CONFIRM, the size of s_ids.
int &_id(VESK_GUI_GIT_WIDGET w)
{
    return s_ids[w];
}

// An empty string stands in for NULL, so callers can test *text at once.
const char *_text(K_GUI_CTX *ctx, VESK_GUI_GIT_WIDGET w)
{
    const char *t = k_gui_textarea_get_text(ctx, _id(w));
    return t ? t : "";
}

// Does nothing until a build has set s_app, and nothing once the app has no GUI context.
void _set_message(const char *text)
{
    if (s_app && s_app->gui)
        k_gui_label_set_text(s_app->gui, _id(VESK_GUI_GIT_W_RESULT), text ? text : "");
}

// With git off (or no app) the state is OFF; with no repository it is NO_REPO. Both cases zero the
// counts and the check time, so the check runs at once once git is on again. Otherwise any watched
// change gives CHANGES, then an ahead count above 0 gives AHEAD, else CLEAN; being behind never
// changes the state.
void _compute_state(VESK_APP *app)
{
    if (!app || !app->config.git_enabled) {
        s_state = VESK_GUI_GIT_OFF;
        s_ahead = s_behind = 0;
        s_last_check = 0.0;
        return;
    }
    if (!app->git) {
        s_state = VESK_GUI_GIT_NO_REPO;
        s_ahead = s_behind = 0;
        s_last_check = 0.0;
        return;
    }
    int changed = 0;
    _each_status(app, [&](const K_GIT_STATUS_ENTRY &e) { changed |= _is_watched_path(e.path); });
    s_state = changed ? VESK_GUI_GIT_CHANGES : s_ahead > 0 ? VESK_GUI_GIT_AHEAD : VESK_GUI_GIT_CLEAN;
}

// The status list first, which also recomputes the state, then the log.
void _refresh_lists(VESK_APP *app)
{
    _refresh_status(app);
    _refresh_log(app);
}

// Each label is not made here but queued under its vertical middle and x. The definition is
// captured by value, so its id pointer is written only when _make_in_reading_order runs the queue.
void _place_labels(std::vector<Placed> &placed, K_GUI_CTX *ctx, int win, std::initializer_list<LabelDef> labels)
{
    for (const LabelDef &l : labels) {
        placed.push_back({l.y + l.h / 2, l.x, [ctx, win, l] {
                              const int id = k_gui_add_label(ctx, win, l.text, l.x, l.y, l.w, l.h, K_GUI_ALIGN_LEFT);
                              if (l.id)
                                  *l.id = id;
                          }});
    }
}

// When made, a field stores its id under f.which, starts with f.initial (or empty) and gets its
// tooltip; f.max caps its length.
void _place_fields(std::vector<Placed> &placed, K_GUI_CTX *ctx, int win, std::initializer_list<FieldDef> fields)
{
    for (const FieldDef &f : fields) {
        placed.push_back({f.y + f.h / 2, f.x, [ctx, win, f] {
                              const int id = k_gui_add_textarea(ctx, win, f.x, f.y, f.w, f.h, 0, f.max, NULL, NULL);
                              _id(f.which) = id;
                              k_gui_textarea_set_text(ctx, id, f.initial ? f.initial : "");
                              k_gui_widget_set_tooltip(ctx, id, f.tooltip);
                          }});
    }
}

// Each button gets app as the user pointer of its click callback.
void _place_buttons(std::vector<Placed> &placed, K_GUI_CTX *ctx, int win, VESK_APP *app,
                    std::initializer_list<ButtonDef> buttons)
{
    for (const ButtonDef &b : buttons) {
        placed.push_back({b.y + b.h / 2, b.x, [ctx, win, app, b] {
                              const int id = k_gui_add_button(ctx, win, b.text, b.x, b.y, b.w, b.h,
                                                              K_GUI_SHAPE_ROUNDED, b.cb, app);
                              k_gui_widget_set_tooltip(ctx, id, b.tooltip);
                              if (b.id)
                                  *b.id = id;
                          }});
    }
}

} // namespace vesk_gui_git

namespace {

/* The full path of the selected status row, or NULL. */
const char *_selected_status_path(VESK_APP *app)
{
    if (!_have_repo(app))
        return NULL;
    const int row = k_gui_listbox_get_selected(app->gui, _id(VESK_GUI_GIT_W_STATUS_LIST));
    // A selection past the kept paths, for example a row added before the last refresh, gives NULL
    // rather than an index out of range.
    if (row < 0 || (size_t)row >= s_status_paths.size() || s_status_paths[row].empty())
        return NULL;
    return s_status_paths[row].c_str();
}

/* After files changed under the program (pull, switch, reset): the lists, and the current collection and
 * environment, come from disk again, so that no later save writes an old copy over them. */
void _reload_from_disk(VESK_APP *app)
{
    if (!app)
        return;
    struct stat st;
    // The path is copied before the calls below change the collection, so they never read it from
    // the record they replace.
    if (app->collection && app->collection->path) {
        const std::string path = app->collection->path;
        // A collection file that stat can no longer find drops the current collection; one that
        // exists is read again.
        if (stat(path.c_str(), &st) != 0)
            vesk_app_set_collection(app, NULL);
        else
            vesk_app_load_collection(app, path.c_str());
    }
    if (app->active_env && app->active_env->path) {
        const std::string path = app->active_env->path;
        // Same for the environment, except that a file that exists but fails to load leaves the
        // old environment in place.
        if (stat(path.c_str(), &st) != 0) {
            vesk_env_free(&app->active_env);
            vesk_gui_main_env_changed();
        } else if (VESK_ENV *fresh = vesk_env_load(path.c_str())) {
            vesk_env_free(&app->active_env);
            app->active_env = fresh;
            vesk_gui_main_env_changed();
        }
    }
    // With a GUI the main window refreshes its lists, which cover the scan; without one only the
    // app's lists are rescanned.
    if (app->gui)
        vesk_gui_main_refresh_lists(app->gui, app);
    else
        vesk_app_rescan_lists(app);
}

/* ---- remote ---- */

/* The URL the remote operations talk to: the configured one, else origin's own. */
std::string _remote_url(VESK_APP *app)
{
    // The configured URL wins. Otherwise origin's URL is asked from libgit2, and an empty string
    // comes back when there is neither.
    if (_set(app->config.git_repo_url))
        return app->config.git_repo_url;
    std::string url;
    git_remote *origin = NULL;
    // origin is filled only when the lookup returns 0, and it is freed in the same branch.
    if (app->git && app->git->repo && git_remote_lookup(&origin, app->git->repo, K_GIT_REMOTE_NAME) == 0) {
        if (git_remote_url(origin))
            url = git_remote_url(origin);
        git_remote_free(origin);
    }
    return url;
}

bool _sends_secret(VESK_APP *app)
{
    // Only token and Basic auth send a secret; SSH and no auth never need the plain-HTTP question.
    const int t = app->config.git_remote_auth_type;
    return t == K_GIT_AUTH_TOKEN || t == K_GIT_AUTH_BASIC;
}

/* Token or Basic credentials bound for a plain-HTTP remote the user has not agreed to. */
bool _needs_http_consent(VESK_APP *app)
{
    if (!_sends_secret(app))
        return false;
    const std::string url = _remote_url(app);
    return strncasecmp(url.c_str(), "http://", 7) == 0 && url != s_http_consent;
}

/* Sets origin's URL and builds the credentials from the configuration: the texts are borrowed from it, the
 * public key's path is formed in pub. */
K_GIT_REMOTE_AUTH _apply_remote_settings(VESK_APP *app, char *pub, size_t pub_size)
{
    // origin's URL is rewritten only when one is configured; otherwise origin keeps its own.
    if (_set(app->config.git_repo_url))
        k_git_remote_set_url(app->git, app->config.git_repo_url);
    const VESK_CONFIG &c = app->config;
    K_GIT_REMOTE_AUTH auth = {};
    auth.type = c.git_remote_auth_type;
    // Push and pull reach this point only after asking, so this only affects the periodic fetch
    // check, which starts its job directly.
    if (_needs_http_consent(app))
        auth.type = K_GIT_AUTH_NONE; /* the check never asks, so it goes without */
    switch (auth.type) {
    case K_GIT_AUTH_TOKEN:
        // The credential texts point into app->config and are not copied here.
        auth.password = c.git_token;
        break;
    case K_GIT_AUTH_BASIC:
        auth.username = c.git_remote_user;
        auth.password = c.git_remote_password;
        break;
    case K_GIT_AUTH_SSH:
        // The assignment inside the test sets private_key. The public key path is formed only when
        // a private key is configured: "/home/u/.ssh/id" gives "/home/u/.ssh/id.pub".
        if ((auth.private_key = c.git_ssh_key_path)) {
            snprintf(pub, pub_size, "%s.pub", c.git_ssh_key_path);
            auth.public_key = pub;
        }
        break;
    default:
        // Any auth type other than the three above goes out as NONE.
        auth.type = K_GIT_AUTH_NONE;
        break;
    }
    return auth;
}

/* Hands the operation to the remote worker, which copies what it needs before this returns. */
bool _start_job(VESK_APP *app, int op)
{
    // Refused while another remote job is busy, so at most one job is started at a time from here.
    if (!app || !app->git || vesk_gui_git_remote_busy())
        return false;
    char pub[KEY_PATH_MAX];
    const K_GIT_REMOTE_AUTH auth = _apply_remote_settings(app, pub, sizeof(pub));
    // A repository without a path is worked on in ".".
    return vesk_gui_git_remote_start(op, app->git->path ? app->git->path : ".", &auth) == 0;
}

void _apply_result(VESK_APP *app, const VESK_GUI_GIT_REMOTE_RESULT &r)
{
    // A failed fetch check is only logged, never shown. Its time is stamped either way, so a
    // failing remote is tried again after the full interval, not on every frame.
    if (r.op == VESK_GUI_GIT_FETCH) {
        if (r.rc != 0)
            k_log(ERR, "vesk_gui_git: fetch check failed: %s", r.message);
        s_last_check = k_gui_clock_now();
    }
    // Counts are taken only from results that carry them, so a result without counts keeps the
    // previous ones.
    if (r.counted) {
        s_ahead = (int)r.ahead;
        s_behind = (int)r.behind;
    }
    // A fetch check only updates the state. A push or pull reports its message, reloads from disk
    // after a successful pull, and refreshes both lists.
    if (r.op == VESK_GUI_GIT_FETCH) {
        _compute_state(app);
        return;
    }
    _report(r.rc == 0, r.message);
    if (r.op == VESK_GUI_GIT_PULL && r.rc == 0)
        _reload_from_disk(app);
    _refresh_lists(app);
}

/* Takes a finished operation's result (or waits for it) and applies it. */
void _poll_job(bool wait)
{
    VESK_GUI_GIT_REMOTE_RESULT result;
    // With wait the call blocks until the job ends. A result taken while s_app is NULL is dropped
    // without being applied.
    if (vesk_gui_git_remote_take(&result, wait ? 1 : 0) && s_app)
        _apply_result(s_app, result);
}

void _do_fetch_check(VESK_APP *app)
{
    // Without a repository no job is started and the state is set to NO_REPO.
    if (!app->git) {
        s_state = VESK_GUI_GIT_NO_REPO;
        return;
    }
    _start_job(app, VESK_GUI_GIT_FETCH);
}

void _start_remote(VESK_APP *app, int op)
{
    // The "talking to the remote" message is set only when the job started; a refusal keeps the
    // message already shown.
    if (!_start_job(app, op))
        return;
    _set_message(op == VESK_GUI_GIT_PUSH ? "push: talking to the remote..." : "pull: talking to the remote...");
}

// The answer to the consent question. It records the URL consented to for this session, then
// starts the operation saved in s_consent_op.
int _on_http_consent(VESK_APP *app)
{
    if (!_have_repo(app))
        return 0;
    s_http_consent = _remote_url(app);
    _start_remote(app, s_consent_op);
    return 0;
}

void _push_or_pull(VESK_APP *app, int op)
{
    if (!_repo_free(app))
        return;
    if (_needs_http_consent(app)) {
        s_consent_op = op;
        char question[ROW_MAX];
        // The question names what would be sent: "token" for token auth, otherwise "user name and
        // password".
        snprintf(question, sizeof(question), "Send the %s to %s over plain HTTP, unencrypted?",
                 app->config.git_remote_auth_type == K_GIT_AUTH_TOKEN ? "token" : "user name and password",
                 _remote_url(app).c_str());
        vesk_gui_confirm_show(app->gui, question, _on_http_consent, app);
        return;
    }
    _start_remote(app, op);
}

/* ---- resets ---- */

/* The top-level directory of a path, slash included; "" without one. */
std::string _top_dir(const char *path)
{
    // "collections/a/b.json" gives "collections/"; "b.json", which has no slash, gives "".
    const char *slash = strchr(path, '/');
    return slash ? std::string(path, (size_t)(slash - path) + 1) : std::string();
}

void _do_reset(VESK_APP *app, Reset mode, const std::string &path)
{
    if (!app || !app->git)
        return;
    // restore counts each checkout into restored or failed by its return code.
    int restored = 0, failed = 0;
    auto restore = [&](const char *p) { (k_git_checkout_path(app->git, p) == 0 ? restored : failed)++; };
    // Only tracked files that were modified or deleted are restored; new, untracked files are left
    // alone.
    const int tracked_change = K_GIT_STATUS_MODIFIED | K_GIT_STATUS_DELETED;
    if (mode == RESET_FILE) {
        restore(path.c_str());
    } else {
        const std::string dir = mode == RESET_DIR ? _top_dir(path.c_str()) : std::string();
        // A directory reset for a path without a directory does nothing and shows nothing.
        if (mode == RESET_DIR && dir.empty())
            return;
        // Targets are collected first and checked out only after the status list is destroyed, so
        // no checkout runs during the iteration.
        std::vector<std::string> targets;
        _each_status(app, [&](const K_GIT_STATUS_ENTRY &e) {
            // The directory prefix keeps its slash, so "col/" never matches "colx/file".
            const bool inside = mode == RESET_DIR ? strncmp(e.path, dir.c_str(), dir.size()) == 0
                                                  : _is_watched_path(e.path) != 0;
            if (inside && (e.flags & tracked_change))
                targets.emplace_back(e.path);
        });
        for (const std::string &t : targets)
            restore(t.c_str());
    }
    // Three outcomes: nothing to restore, all restored, or restored with failures counted, e.g.
    // "restored 2 file(s), 1 failed".
    char text[RESULT_MAX];
    if (restored == 0 && failed == 0)
        snprintf(text, sizeof(text), "no files to restore");
    else if (failed == 0)
        snprintf(text, sizeof(text), "restored %d file(s)", restored);
    else
        snprintf(text, sizeof(text), "restored %d file(s), %d failed", restored, failed);
    k_log(failed ? ERR : INFO, "vesk_gui_git: %s", text);
    // Reloads from disk even when nothing was restored.
    _reload_from_disk(app);
    // The message and the lists are touched only while a GUI context exists.
    if (app->gui) {
        _set_message(text);
        _refresh_lists(app);
    }
}

void _do_switch(VESK_APP *app, const std::string &branch)
{
    if (!_have_repo(app))
        return;
    const int rc = k_git_switch_branch(app->git, branch.c_str());
    // The repository's own message is shown whether the switch worked or not; a failed switch
    // stops here without reloading.
    _report(rc == 0, app->git->message);
    if (rc != 0)
        return;
    _reload_from_disk(app);
    _refresh_lists(app);
}

/* The pending actions of the panel's Confirm window. */
void _reset_file(VESK_APP *app, const std::string &path)
{
    // The Confirm window calls these with the operand it stored when asking; the empty operand of
    // Reset All is not used.
    _do_reset(app, RESET_FILE, path);
}

void _reset_dir(VESK_APP *app, const std::string &path)
{
    _do_reset(app, RESET_DIR, path);
}

void _reset_all(VESK_APP *app, const std::string &path)
{
    _do_reset(app, RESET_ALL, path);
}

/* Yes acts unless a push or pull is writing the same working files: then the question stays until it is over. */
bool _may_answer(VESK_APP *app)
{
    // Without a repository Yes always acts; otherwise it waits until no remote job is busy.
    return !app->git || _repo_free(app);
}

/* ---- callbacks ---- */

void _on_refresh_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!app || !app->gui)
        return;
    // Reads both lists again, whether or not a repository is open.
    _refresh_lists(app);
    k_log(INFO, "vesk_gui_git: status refreshed");
    _set_message("git status refreshed");
}

void _on_stage_all_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!_repo_free(app))
        return;
    std::vector<std::string> candidates;
    // Collects the watched files that are not staged yet; they are staged after the status list is
    // gone.
    _each_status(app, [&](const K_GIT_STATUS_ENTRY &e) {
        if (_is_watched_path(e.path) && !(e.flags & K_GIT_STATUS_STAGED))
            candidates.emplace_back(e.path);
    });
    int staged = 0, failed = 0;
    for (const std::string &path : candidates)
        (k_git_stage(app->git, path.c_str()) == 0 ? staged : failed)++;
    char text[RESULT_MAX];
    // When there was nothing to stage, that is said; otherwise the message gives the counts, with
    // failures counted apart.
    if (candidates.empty())
        snprintf(text, sizeof(text), "no files to stage");
    else if (failed == 0)
        snprintf(text, sizeof(text), "staged %d file(s)", staged);
    else
        snprintf(text, sizeof(text), "staged %d file(s), %d failed", staged, failed);
    _report(failed == 0, text);
    // Only the status list is refreshed, since staging adds no commit to the log.
    _refresh_status(app);
}

void _stage_selected(VESK_APP *app, bool stage)
{
    if (!_repo_free(app))
        return;
    if (const char *path = _selected_status_path(app)) {
        const std::string p = path; /* the refresh below replaces the rows */
        const int rc = stage ? k_git_stage(app->git, p.c_str()) : k_git_unstage(app->git, p.c_str());
        _report(rc == 0, app->git->message);
    }
    // The status list is refreshed even when no row was selected.
    _refresh_status(app);
}

void _on_stage_one_click(int, void *user)
{
    _stage_selected((VESK_APP *)user, true);
}

void _on_unstage_click(int, void *user)
{
    _stage_selected((VESK_APP *)user, false);
}

void _on_reset_file_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!_repo_free(app))
        return;
    const char *path = _selected_status_path(app);
    if (!path)
        return;
    // The question is built from three pieces around the path, and the same path is stored as the
    // pending action's operand.
    vesk_gui_git_confirm_ask(app, "Restore '", path, "' from last commit?", _reset_file, path);
}

void _on_reset_dir_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!_repo_free(app))
        return;
    const char *path = _selected_status_path(app);
    // Needs a selected path that has a directory part; otherwise nothing is asked.
    if (!path || !strchr(path, '/'))
        return;
    vesk_gui_git_confirm_ask(app, "Restore all files in '", _top_dir(path), "' from last commit?", _reset_dir, path);
}

void _on_reset_all_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!_repo_free(app))
        return;
    // Reset All carries no path; its question is the first piece alone.
    vesk_gui_git_confirm_ask(app, "Restore ALL watched files from last commit?", "", "", _reset_all, "");
}

void _on_commit_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!_repo_free(app))
        return;
    K_GUI_CTX *ctx = app->gui;
    // The message is copied out of the text area. A message of spaces only is not empty and gets
    // through.
    const std::string message = _text(ctx, VESK_GUI_GIT_W_COMMIT_MESSAGE);
    if (message.empty()) {
        k_log(ERR, "vesk_gui_git: empty commit message");
        _set_message("commit: empty message");
        return;
    }
    // Refused before k_git_commit is called, so an empty commit is never attempted.
    if (!_has_staged_changes(app)) {
        k_log(NOTICE, "vesk_gui_git: nothing staged to commit");
        _set_message("commit: nothing staged");
        return;
    }
    const char *name = app->config.git_author_name;
    const char *email = app->config.git_author_email;
    const int rc = k_git_commit(app->git, message.c_str(), _set(name) ? name : DEFAULT_AUTHOR,
                                _set(email) ? email : DEFAULT_EMAIL);
    _report(rc == 0, app->git->message);
    if (rc != 0)
        return;
    // The message is cleared only after a successful commit, so a failed commit keeps the text for
    // another try.
    k_gui_textarea_set_text(ctx, _id(VESK_GUI_GIT_W_COMMIT_MESSAGE), "");
    _refresh_lists(app);
}

void _on_new_branch_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    // The checks run in order: repository, non-empty name, then the remote being free. The "wait"
    // message therefore appears only when a name was given.
    if (!_have_repo(app) || !*_text(app->gui, VESK_GUI_GIT_W_BRANCH_NAME) || !_repo_free(app))
        return;
    const int rc = k_git_create_branch(app->git, _text(app->gui, VESK_GUI_GIT_W_BRANCH_NAME));
    _report(rc == 0, app->git->message);
    if (rc != 0)
        return;
    k_gui_textarea_set_text(app->gui, _id(VESK_GUI_GIT_W_BRANCH_NAME), "");
    _refresh_status(app);
}

void _on_switch_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!_have_repo(app) || !*_text(app->gui, VESK_GUI_GIT_W_BRANCH_NAME) || !_repo_free(app))
        return;
    // Copied so that it can be stored as the operand of the question.
    const std::string branch = _text(app->gui, VESK_GUI_GIT_W_BRANCH_NAME);
    /* The switch overwrites the working files: changes to tracked files would be lost without a word. */
    int changed = 0;
    _each_status(app, [&](const K_GIT_STATUS_ENTRY &e) {
        // Counts every file with a tracked change or a staged one, watched or not, unlike the
        // status list.
        changed += (e.flags & (K_GIT_STATUS_MODIFIED | K_GIT_STATUS_DELETED | K_GIT_STATUS_STAGED)) != 0;
    });
    if (changed == 0) {
        _do_switch(app, branch);
        return;
    }
    char tail[ROW_MAX];
    // For three such files the question reads "Switch to 'dev' and throw away the uncommitted
    // changes to 3 file(s)?".
    snprintf(tail, sizeof(tail), "' and throw away the uncommitted changes to %d file(s)?", changed);
    vesk_gui_git_confirm_ask(app, "Switch to '", branch, tail, _do_switch, branch);
}

void _on_push_click(int, void *user)
{
    _push_or_pull((VESK_APP *)user, VESK_GUI_GIT_PUSH);
}

void _on_pull_click(int, void *user)
{
    _push_or_pull((VESK_APP *)user, VESK_GUI_GIT_PULL);
}

/* ---- build ---- */

/* Makes the widgets in reading order (Placed). */
void _make_in_reading_order(std::vector<Placed> &placed)
{
    // Sorted by vertical middle, then by x; a stable sort keeps queue order on ties. A button at y
    // 126 h 26 (middle 139) comes before the label at y 160 h 20 (middle 170).
    std::stable_sort(placed.begin(), placed.end(), [](const Placed &a, const Placed &b) {
        return a.mid_y != b.mid_y ? a.mid_y < b.mid_y : a.x < b.x;
    });
    for (const Placed &p : placed)
        p.make();
}

void _first_build(K_GUI_CTX *ctx, VESK_APP *app)
{
    // A closable, scrollable tool window of 700 by 900 at 160, 40.
    const int win = vesk_gui_tool_window_new(ctx, "Git", 160, 40, 700, 900,
                                             K_GUI_WINDOW_CLOSE_BUTTON | K_GUI_WINDOW_SCROLLABLE);
    _id(VESK_GUI_GIT_W_WINDOW) = win;
    // On failure s_built stays 0, so the next build tries again.
    if (win < 0)
        return;
    std::vector<Placed> placed;
    // The settings section queues into the same list, so its widgets are made in reading order
    // together with the panel's own.
    _settings_place(placed, ctx, app, win);

    _place_labels(placed, ctx, win, {
        {"Branch: (none)", 8, 66, 400, 20, &_id(VESK_GUI_GIT_W_BRANCH_LABEL)},
        {"Status:", 8, 160, 60, 20},
        {"", 70, 160, 610, 20, &_id(VESK_GUI_GIT_W_RESULT)},
        {"Commit message:", 8, 312, 150, 20},
        {"Log:", 8, 370, 100, 20},
        {"Branch name:", 8, 552, 120, 20},
    });

    _place_fields(placed, ctx, win, {
        {VESK_GUI_GIT_W_COMMIT_MESSAGE, 8, 336, 590, 26, COMMIT_MAX, NULL,
         "Message for the commit. Something is only committed once it is staged"},
        {VESK_GUI_GIT_W_BRANCH_NAME, 8, 576, 380, 26, BRANCH_MAX, NULL, "Branch name for the two buttons on the right"},
    });

    _place_buttons(placed, ctx, win, app, {
        {"Refresh", 8, 92, 80, 26, _on_refresh_click, "Re-read the working tree: status list, log and branch"},
        {"Stage All", 96, 92, 90, 26, _on_stage_all_click, "Stage every changed file in the watched directories"},
        {"Push", 194, 92, 70, 26, _on_push_click, "Push the local commits to the configured remote"},
        {"Pull", 272, 92, 70, 26, _on_pull_click,
         "Pull from the remote. Fast-forward only: a branch that has diverged has to be merged by hand"},
        {"Stage", 8, 126, 70, 26, _on_stage_one_click, "Stage the file selected in the status list"},
        {"Unstage", 86, 126, 80, 26, _on_unstage_click,
         "Take the selected file back out of the staging area, keeping the change on disk"},
        {"Reset File", 174, 126, 90, 26, _on_reset_file_click,
         "Throw away the changes to the selected file and restore it from the last commit"},
        {"Reset Dir", 272, 126, 90, 26, _on_reset_dir_click,
         "Throw away the changes under the selected file's top-level directory"},
        {"Reset All", 370, 126, 90, 26, _on_reset_all_click, "Throw away every change in the watched directories"},
        {"Commit", 606, 336, 80, 26, _on_commit_click, "Commit the staged files. Refused when nothing is staged"},
        {"Create", 396, 576, 70, 26, _on_new_branch_click, "Create a branch with that name at the current commit"},
        {"Switch", 474, 576, 70, 26, _on_switch_click, "Check out that branch"},
    });

    // The lambdas capture ctx and win by reference; that is sound only because
    // _make_in_reading_order runs them before this function returns. Middle 244, between the
    // Status row and the commit field.
    placed.push_back({184 + 120 / 2.0f, 8, [&] {
                          int &status = _id(VESK_GUI_GIT_W_STATUS_LIST);
                          status = k_gui_add_listbox(ctx, win, 8, 184, 674, 120, K_GUI_LISTBOX_SELECT_SINGLE, NULL,
                                                     NULL);
                          k_gui_widget_set_tooltip(ctx, status,
                                                   "Files changed since the last commit. The per-file buttons above "
                                                   "act on the one selected here");
                      }});
    placed.push_back({394 + 150 / 2.0f, 8, [&] {
                          int &log = _id(VESK_GUI_GIT_W_LOG_LIST);
                          log = k_gui_add_listbox(ctx, win, 8, 394, 674, 150, K_GUI_LISTBOX_SELECT_SINGLE, NULL,
                                                  NULL);
                          k_gui_widget_set_tooltip(ctx, log, "Recent commits, newest first");
                      }});

    _make_in_reading_order(placed);
    // These tooltips and the placeholder are set after the queue has run, because the ids exist
    // only from then on.
    k_gui_widget_set_tooltip(ctx, _id(VESK_GUI_GIT_W_BRANCH_LABEL), "Branch currently checked out");
    k_gui_widget_set_tooltip(ctx, _id(VESK_GUI_GIT_W_RESULT), "Result of the last Git operation");
    k_gui_textarea_set_placeholder(ctx, _id(VESK_GUI_GIT_W_COMMIT_MESSAGE), "what changed and why");
    _settings_made(ctx, app);
    // The Confirm window is built after the panel and gets _may_answer, which keeps Yes waiting
    // while a remote job runs.
    vesk_gui_git_confirm_build(ctx, app, _may_answer);
    s_built = 1;
}

void _forget_ids()
{
    // -1 marks a widget not made yet; the settings section clears its own ids as well.
    for (int &id : s_ids)
        id = -1;
    _settings_forget();
}

/* The ids start unset without a call at start-up. */
const bool s_ids_cleared = (_forget_ids(), true);

} // namespace

// Serves as both build and step of the tool. Each call applies a finished remote result, builds
// the panel once, and starts the fetch check when it is due.
void vesk_gui_git_build(K_GUI_CTX *ctx, VESK_APP *app)
{
    if (!ctx || !app)
        return;
    (void)s_ids_cleared;
    s_app = app;
    // Polls without waiting, so a finished push, pull or check is applied on the next call.
    _poll_job(false);
    if (!s_built) {
        _first_build(ctx, app);
        if (!s_built)
            return;
        /* Also without a repository, so that the toolbar tells "on but no repository" from "off". */
        _compute_state(app);
        _refresh_lists(app);
    }
    /* The check starts as soon as it is on and a repository is open, then follows its interval. */
    const int minutes = app->config.git_pull_check_interval;
    // With an interval of 5 minutes, a check starts when 300 s have passed since the last one, or
    // at once when none has run. A busy remote or an interval of 0 or less skips it.
    if (app->config.git_enabled && app->git && minutes > 0 && !vesk_gui_git_remote_busy() &&
        (s_last_check <= 0.0 || k_gui_clock_now() - s_last_check >= SECONDS_PER_MINUTE * minutes))
        _do_fetch_check(app);
}

// Closes the window when it is open; otherwise shows it and reads the lists again when a
// repository is open.
void vesk_gui_git_toggle(K_GUI_CTX *ctx)
{
    const int win = _id(VESK_GUI_GIT_W_WINDOW);
    if (!ctx || win < 0)
        return;
    if (k_gui_window_is_open(ctx, win)) {
        k_gui_close_window(ctx, win);
        return;
    }
    vesk_gui_tool_window_show(ctx, win, -1);
    if (s_app && s_app->git)
        _refresh_lists(s_app);
}

// 1 when something was closed, starting with the question; the window is closed only when no
// question was open.
int vesk_gui_git_close(K_GUI_CTX *ctx)
{
    /* The question first: its pending action goes with it. */
    if (vesk_gui_git_confirm_close(ctx))
        return 1;
    return vesk_gui_tool_window_close(ctx, _id(VESK_GUI_GIT_W_WINDOW));
}

int vesk_gui_git_is_window(int window_id)
{
    // Covers both the panel's window and its Confirm window; an unmade window id of -1 never
    // matches.
    return (window_id >= 0 && window_id == _id(VESK_GUI_GIT_W_WINDOW)) || vesk_gui_git_confirm_is_window(window_id);
}

int vesk_gui_git_state(void)
{
    // One of the VESK_GUI_GIT_ states set by _compute_state and the check; the toolbar styles its
    // button from it.
    return s_state;
}

int vesk_gui_git_behind_count(void)
{
    return s_behind;
}

void vesk_gui_git_remote_wait(void)
{
    // Blocks until the running remote job ends, then applies its result.
    _poll_job(true);
}

void vesk_gui_git_shutdown(void)
{
    // A job still running is abandoned, not waited for; only the log notes it.
    if (vesk_gui_git_remote_abandon())
        k_log(NOTICE, "vesk_gui_git: a remote operation is still running; it is left to end on its own");
}

void vesk_gui_git_forget(void)
{
    // Returns the panel to its start: no job, no ids, not built, state OFF, counts and check time
    // zeroed, no question, no paths and no consent. A later build with a new GUI context makes
    // everything again.
    vesk_gui_git_shutdown();
    _forget_ids();
    s_built = 0;
    s_app = NULL;
    s_state = VESK_GUI_GIT_OFF;
    s_ahead = s_behind = 0;
    s_last_check = 0.0;
    vesk_gui_git_confirm_forget();
    s_status_paths.clear();
    s_http_consent.clear();
}

int vesk_gui_git_widget(int which)
{
    // Widget numbers from VESK_GUI_GIT_W_CONFIRM on are the Confirm window's own, in its order, so
    // they are passed on with that offset taken off.
    static_assert(VESK_GUI_GIT_W_COUNT - VESK_GUI_GIT_W_CONFIRM == VESK_GUI_GIT_CONFIRM_W_COUNT,
                  "the Confirm window's ids in its own order");
    if (which >= VESK_GUI_GIT_W_CONFIRM)
        return vesk_gui_git_confirm_widget(which - VESK_GUI_GIT_W_CONFIRM);
    return vesk_gui_id_at(s_ids, which);
}

namespace {

/* The toolbar button plays the role of the git state (plain while git is off). */
void _style_toolbar_button(K_GUI_CTX *ctx, int button_id, int state)
{
    // The toolbar button takes the theme role for the current git state.
    k_gui_widget_set_role(ctx, button_id, vesk_gui_theme_git_role(state));
}

} // namespace

// The panel's entry in the tool table. Build and step share one function, the button reflects
// vesk_gui_git_state, and the busy hook reports whether a remote job is running.
const VESK_GUI_TOOL vesk_gui_git_tool = {
    .name = "Git",
    .bar = {"Git",
            "Git panel: status, stage, commit, push and pull for the collections, environments, mock routes, scripts "
            "and user agents",
            VESK_GUI_BAR_LEFT, 80, 50},
    .build = vesk_gui_git_build,
    .step = vesk_gui_git_build,
    .toggle = vesk_gui_git_toggle,
    .is_window = vesk_gui_git_is_window,
    .close = vesk_gui_git_close,
    .button_state = vesk_gui_git_state,
    .style_button = _style_toolbar_button,
    .busy = vesk_gui_git_remote_busy,
    .shutdown = vesk_gui_git_shutdown,
    .forget = vesk_gui_git_forget,
};
