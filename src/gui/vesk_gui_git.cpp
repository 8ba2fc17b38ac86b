#include "vesk_gui_git.h"

#include <git2.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "k_common.h"
#include "k_log.h"
#include "k_platform_dialog.h"
#include "vesk_cli.h"
#include "vesk_gui_confirm.h"
#include "vesk_gui_git_remote.h"
#include "vesk_gui_main.h"
#include "vesk_gui_theme.h"
#include "vesk_gui_tools.h"
#include "vesk_paths.h"

namespace {

/* Bytes of the texts the panel formats. */
constexpr size_t ROW_MAX = 600;
constexpr size_t RESULT_MAX = 256;
constexpr size_t BRANCH_LABEL_MAX = 160;
constexpr size_t INTERVAL_TEXT_MAX = 64;
constexpr size_t CONF_PATH_MAX = 2048;
constexpr size_t KEY_PATH_MAX = 512;
/* Longest texts of the text areas. */
constexpr size_t AUTHOR_MAX = 128, EMAIL_MAX = 256, COMMIT_MAX = 512, BRANCH_MAX = 128, URL_MAX = 512,
                 TOKEN_MAX = 256, SSH_KEY_MAX = 512, USER_MAX = 128, PASSWORD_MAX = 256;
constexpr int INTERVAL_MAX = 180;
constexpr double INTERVAL_STEP = 5.0;
constexpr double SECONDS_PER_MINUTE = 60.0;
constexpr const char *DEFAULT_AUTHOR = VESK_CLI_AUTHOR_NAME;
constexpr const char *DEFAULT_EMAIL = VESK_CLI_AUTHOR_EMAIL;

const char *const WATCHED[] = VESK_GUI_GIT_WATCHED;

/* What the panel's own Confirm window waits for: a reset or a switch, each of which overwrites working files. */
enum Pending { PENDING_NONE, PENDING_FILE, PENDING_DIR, PENDING_ALL, PENDING_SWITCH };
/* Lines of the Confirm window's question. */
constexpr int QUESTION_LINES = 2;
constexpr const char *ELLIPSIS = "...";

/* ---- panel state ---- */
int s_state = VESK_GUI_GIT_OFF;
int s_ahead = 0;
int s_behind = 0;
double s_last_check = 0.0;
Pending s_pending = PENDING_NONE;
/* The selected path of a reset, the branch of a switch. */
std::string s_pending_path;
/* Push or pull waiting for the plain-HTTP consent on the shared Confirm popup. */
int s_consent_op = VESK_GUI_GIT_PUSH;
/* Full paths of the status rows: a row keeps only 127 bytes. */
std::vector<std::string> s_status_paths;
/* The plain-HTTP remote the user agreed to send credentials to in this session. */
std::string s_http_consent;

int s_ids[VESK_GUI_GIT_W_COUNT];
int s_token_label = -1, s_ssh_label = -1, s_user_label = -1, s_password_label = -1;
int s_built = 0;
VESK_APP *s_app = NULL;

int &_id(VESK_GUI_GIT_WIDGET w)
{
    return s_ids[w];
}

/* ---- small helpers ---- */

void _set_message(const char *text)
{
    if (s_app && s_app->gui)
        k_gui_label_set_text(s_app->gui, _id(VESK_GUI_GIT_W_RESULT), text ? text : "");
}

/* Logs "vesk_gui_git: <text>" at INFO or ERR and shows the text. */
void _report(bool ok, const char *text)
{
    k_log(ok ? INFO : ERR, "vesk_gui_git: %s", text);
    _set_message(text);
}

int _is_watched_path(const char *path)
{
    if (!path)
        return 0;
    for (const char *prefix : WATCHED)
        if (strncmp(path, prefix, strlen(prefix)) == 0)
            return 1;
    return 0;
}

bool _have_repo(VESK_APP *app)
{
    return app && app->gui && app->git;
}

/* Repository buttons wait while a remote operation may be writing the same repository. */
bool _repo_free(VESK_APP *app)
{
    if (!_have_repo(app))
        return false;
    if (vesk_gui_git_remote_busy()) {
        _set_message("git: wait for the running push, pull or check to finish");
        return false;
    }
    return true;
}

template <typename Fn> void _each_status(VESK_APP *app, Fn fn)
{
    LIST *list = app && app->git ? k_git_status(app->git) : NULL;
    list_foreach(node, list) fn(*(const K_GIT_STATUS_ENTRY *)node->ptr);
    if (list)
        list_destroy(&list);
}

int _has_staged_changes(VESK_APP *app)
{
    int staged = 0;
    _each_status(app, [&](const K_GIT_STATUS_ENTRY &e) { staged |= (e.flags & K_GIT_STATUS_STAGED) != 0; });
    return staged;
}

const char *_text(K_GUI_CTX *ctx, VESK_GUI_GIT_WIDGET w)
{
    const char *t = k_gui_textarea_get_text(ctx, _id(w));
    return t ? t : "";
}

/* A configuration text: a copy of the typed text, NULL when empty. */
void _take_text(char **field, K_GUI_CTX *ctx, VESK_GUI_GIT_WIDGET w)
{
    free(*field);
    const char *t = _text(ctx, w);
    *field = *t ? strdup(t) : NULL;
}

bool _set(const char *s)
{
    return s && *s;
}

/* ---- state ---- */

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

void _refresh_status(VESK_APP *app)
{
    if (!_have_repo(app))
        return;
    K_GUI_CTX *ctx = app->gui;
    char branch[K_GIT_BRANCH_SIZE];
    char label[BRANCH_LABEL_MAX];
    if (k_git_current_branch(app->git, branch, sizeof(branch)) == 0)
        snprintf(label, sizeof(label), "Branch: %s", branch);
    else
        snprintf(label, sizeof(label), "Branch: (unknown)");
    k_gui_label_set_text(ctx, _id(VESK_GUI_GIT_W_BRANCH_LABEL), label);
    const int list = _id(VESK_GUI_GIT_W_STATUS_LIST);
    k_gui_listbox_clear(ctx, list);
    s_status_paths.clear();
    _each_status(app, [&](const K_GIT_STATUS_ENTRY &e) {
        if (!_is_watched_path(e.path))
            return;
        const char *prefix = (e.flags & K_GIT_STATUS_STAGED)     ? "[staged] "
                             : (e.flags & K_GIT_STATUS_NEW)      ? "[new] "
                             : (e.flags & K_GIT_STATUS_MODIFIED) ? "[modified] "
                             : (e.flags & K_GIT_STATUS_DELETED)  ? "[deleted] "
                                                                 : "";
        char row[ROW_MAX];
        snprintf(row, sizeof(row), "%s%s", prefix, e.path);
        if (k_gui_listbox_add_item(ctx, list, row) >= 0)
            s_status_paths.emplace_back(e.path);
    });
    _compute_state(app);
}

void _refresh_log(VESK_APP *app)
{
    if (!_have_repo(app))
        return;
    const int list = _id(VESK_GUI_GIT_W_LOG_LIST);
    k_gui_listbox_clear(app->gui, list);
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

void _refresh_lists(VESK_APP *app)
{
    _refresh_status(app);
    _refresh_log(app);
}

/* The full path of the selected status row, or NULL. */
const char *_selected_status_path(VESK_APP *app)
{
    if (!_have_repo(app))
        return NULL;
    const int row = k_gui_listbox_get_selected(app->gui, _id(VESK_GUI_GIT_W_STATUS_LIST));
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
    if (app->collection && app->collection->path) {
        const std::string path = app->collection->path;
        if (stat(path.c_str(), &st) != 0)
            vesk_app_set_collection(app, NULL);
        else
            vesk_app_load_collection(app, path.c_str());
    }
    if (app->active_env && app->active_env->path) {
        const std::string path = app->active_env->path;
        if (stat(path.c_str(), &st) != 0) {
            vesk_env_free(&app->active_env);
            vesk_gui_main_env_changed();
        } else if (VESK_ENV *fresh = vesk_env_load(path.c_str())) {
            vesk_env_free(&app->active_env);
            app->active_env = fresh;
            vesk_gui_main_env_changed();
        }
    }
    if (app->gui)
        vesk_gui_main_refresh_lists(app->gui, app);
    else
        vesk_app_rescan_lists(app);
}

/* ---- remote ---- */

/* The URL the remote operations talk to: the configured one, else origin's own. */
std::string _remote_url(VESK_APP *app)
{
    if (_set(app->config.git_repo_url))
        return app->config.git_repo_url;
    std::string url;
    git_remote *origin = NULL;
    if (app->git && app->git->repo && git_remote_lookup(&origin, app->git->repo, K_GIT_REMOTE_NAME) == 0) {
        if (git_remote_url(origin))
            url = git_remote_url(origin);
        git_remote_free(origin);
    }
    return url;
}

bool _sends_secret(VESK_APP *app)
{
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
    if (_set(app->config.git_repo_url))
        k_git_remote_set_url(app->git, app->config.git_repo_url);
    const VESK_CONFIG &c = app->config;
    K_GIT_REMOTE_AUTH auth = {};
    auth.type = c.git_remote_auth_type;
    if (_needs_http_consent(app))
        auth.type = K_GIT_AUTH_NONE; /* the check never asks, so it goes without */
    switch (auth.type) {
    case K_GIT_AUTH_TOKEN:
        auth.password = c.git_token;
        break;
    case K_GIT_AUTH_BASIC:
        auth.username = c.git_remote_user;
        auth.password = c.git_remote_password;
        break;
    case K_GIT_AUTH_SSH:
        if ((auth.private_key = c.git_ssh_key_path)) {
            snprintf(pub, pub_size, "%s.pub", c.git_ssh_key_path);
            auth.public_key = pub;
        }
        break;
    default:
        auth.type = K_GIT_AUTH_NONE;
        break;
    }
    return auth;
}

/* Hands the operation to the remote worker, which copies what it needs before this returns. */
bool _start_job(VESK_APP *app, int op)
{
    if (!app || !app->git || vesk_gui_git_remote_busy())
        return false;
    char pub[KEY_PATH_MAX];
    const K_GIT_REMOTE_AUTH auth = _apply_remote_settings(app, pub, sizeof(pub));
    return vesk_gui_git_remote_start(op, app->git->path ? app->git->path : ".", &auth) == 0;
}

void _apply_result(VESK_APP *app, const VESK_GUI_GIT_REMOTE_RESULT &r)
{
    if (r.op == VESK_GUI_GIT_FETCH) {
        if (r.rc != 0)
            k_log(ERR, "vesk_gui_git: fetch check failed: %s", r.message);
        s_last_check = k_gui_clock_now();
    }
    if (r.counted) {
        s_ahead = (int)r.ahead;
        s_behind = (int)r.behind;
    }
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
    if (vesk_gui_git_remote_take(&result, wait ? 1 : 0) && s_app)
        _apply_result(s_app, result);
}

void _do_fetch_check(VESK_APP *app)
{
    if (!app->git) {
        s_state = VESK_GUI_GIT_NO_REPO;
        return;
    }
    _start_job(app, VESK_GUI_GIT_FETCH);
}

void _start_remote(VESK_APP *app, int op)
{
    if (!_start_job(app, op))
        return;
    _set_message(op == VESK_GUI_GIT_PUSH ? "push: talking to the remote..." : "pull: talking to the remote...");
}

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
    const char *slash = strchr(path, '/');
    return slash ? std::string(path, (size_t)(slash - path) + 1) : std::string();
}

void _drop_pending()
{
    s_pending = PENDING_NONE;
    s_pending_path.clear();
}

void _do_reset(VESK_APP *app, Pending mode, const std::string &path)
{
    if (!app || !app->git)
        return;
    int restored = 0, failed = 0;
    auto restore = [&](const char *p) { (k_git_checkout_path(app->git, p) == 0 ? restored : failed)++; };
    const int tracked_change = K_GIT_STATUS_MODIFIED | K_GIT_STATUS_DELETED;
    if (mode == PENDING_FILE) {
        restore(path.c_str());
    } else if (mode == PENDING_DIR || mode == PENDING_ALL) {
        const std::string dir = mode == PENDING_DIR ? _top_dir(path.c_str()) : std::string();
        if (mode == PENDING_DIR && dir.empty())
            return;
        std::vector<std::string> targets;
        _each_status(app, [&](const K_GIT_STATUS_ENTRY &e) {
            const bool inside = mode == PENDING_DIR ? strncmp(e.path, dir.c_str(), dir.size()) == 0
                                                    : _is_watched_path(e.path) != 0;
            if (inside && (e.flags & tracked_change))
                targets.emplace_back(e.path);
        });
        for (const std::string &t : targets)
            restore(t.c_str());
    } else {
        return;
    }
    char text[RESULT_MAX];
    if (restored == 0 && failed == 0)
        snprintf(text, sizeof(text), "no files to restore");
    else if (failed == 0)
        snprintf(text, sizeof(text), "restored %d file(s)", restored);
    else
        snprintf(text, sizeof(text), "restored %d file(s), %d failed", restored, failed);
    k_log(failed ? ERR : INFO, "vesk_gui_git: %s", text);
    _reload_from_disk(app);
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
    _report(rc == 0, app->git->message);
    if (rc != 0)
        return;
    _reload_from_disk(app);
    _refresh_lists(app);
}

/* ---- the panel's Confirm window ---- */

/* Byte offsets where the characters of a text begin. */
std::vector<size_t> _char_starts(const std::string &text)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); i++)
        if (((unsigned char)text[i] & 0xC0) != 0x80)
            starts.push_back(i);
    return starts;
}

/* The text with its middle replaced by an ellipsis, `keep` whole characters left from both ends together. */
std::string _middle_cut(const std::string &text, const std::vector<size_t> &starts, size_t keep)
{
    const size_t n = starts.size();
    if (keep >= n)
        return text;
    const size_t front = (keep + 1) / 2, back = keep - front;
    const size_t front_end = starts[front];
    const size_t back_begin = back ? starts[n - back] : text.size();
    return text.substr(0, front_end) + ELLIPSIS + text.substr(back_begin);
}

/* The text broken at blanks into at most max_lines lines no wider than width; false when it needs more lines
 * or one word alone is wider. */
bool _wrap_question(ALLEGRO_FONT *font, float width, int max_lines, const std::string &text, std::string *out)
{
    const auto fits = [&](const std::string &t) { return (float)al_get_text_width(font, t.c_str()) <= width; };
    std::vector<std::string> lines(1);
    for (size_t i = 0; i <= text.size();) {
        size_t end = text.find(' ', i);
        if (end == std::string::npos)
            end = text.size();
        const std::string word = text.substr(i, end - i);
        i = end + 1;
        if (word.empty())
            continue;
        if (!fits(word))
            return false;
        std::string &line = lines.back();
        if (line.empty() || fits(line + " " + word)) {
            line += (line.empty() ? "" : " ") + word;
            continue;
        }
        if ((int)lines.size() == max_lines)
            return false;
        lines.push_back(word);
    }
    out->clear();
    for (const std::string &line : lines)
        *out += (out->empty() ? "" : "\n") + line;
    return true;
}

/* The question as the label can show it whole: on one line, else on two broken at a blank, and with a subject
 * (a path or a branch) too long even for that shortened in its middle, so that both ends stay readable. */
std::string _fit_question(K_GUI_CTX *ctx, const std::string &head, const std::string &subject,
                          const std::string &tail)
{
    const std::string whole = head + subject + tail;
    const K_GUI_WIDGET *label = k_gui_get_widget(ctx, _id(VESK_GUI_GIT_W_CONFIRM_LABEL));
    ALLEGRO_FONT *font = label && label->font ? label->font : ctx->default_font;
    if (!label || !font)
        return whole;
    const float width = label->w - 2 * ctx->style.label_padding;
    const int line_h = al_get_font_line_height(font);
    const int fit_lines = line_h > 0 ? (int)(label->h / (float)line_h) : 1;
    const int max_lines = fit_lines < 1 ? 1 : fit_lines < QUESTION_LINES ? fit_lines : QUESTION_LINES;
    std::string out;
    if (_wrap_question(font, width, max_lines, whole, &out))
        return out;
    const std::vector<size_t> starts = _char_starts(subject);
    if (!_wrap_question(font, width, max_lines, head + ELLIPSIS + tail, &out))
        return whole; /* a display too small for any form: the label cuts the end */
    /* The most characters of the subject that still fit, by halving. */
    size_t fits = 0, fails = starts.size();
    while (fails - fits > 1) {
        const size_t mid = (fits + fails) / 2;
        std::string candidate;
        if (_wrap_question(font, width, max_lines, head + _middle_cut(subject, starts, mid) + tail, &candidate)) {
            fits = mid;
            out = candidate;
        } else {
            fails = mid;
        }
    }
    return out;
}

/* Asks the question in the panel's Confirm window; Yes runs the pending action. `head`, `subject` and `tail`
 * make the question, the subject being the part that may be shortened to fit. */
void _ask(VESK_APP *app, Pending mode, const std::string &target, const std::string &head,
          const std::string &subject, const std::string &tail)
{
    K_GUI_CTX *ctx = app->gui;
    if (_id(VESK_GUI_GIT_W_CONFIRM) < 0)
        return;
    s_pending = mode;
    s_pending_path = target;
    const int label = _id(VESK_GUI_GIT_W_CONFIRM_LABEL);
    k_gui_label_set_text(ctx, label, _fit_question(ctx, head, subject, tail).c_str());
    /* The whole question, however the label had to shorten it. */
    k_gui_widget_set_tooltip(ctx, label, (head + subject + tail).c_str());
    vesk_gui_tool_window_show(ctx, _id(VESK_GUI_GIT_W_CONFIRM), -1);
}

void _on_reset_yes_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!app || !app->gui)
        return;
    /* A push or pull writing the same working files: the question stays until it is over. */
    if (app->git && !_repo_free(app))
        return;
    const Pending mode = s_pending;
    const std::string target = s_pending_path;
    _drop_pending();
    k_gui_close_window(app->gui, _id(VESK_GUI_GIT_W_CONFIRM));
    if (mode == PENDING_SWITCH)
        _do_switch(app, target);
    else
        _do_reset(app, mode, target);
}

void _on_reset_no_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    _drop_pending();
    if (app && app->gui)
        k_gui_close_window(app->gui, _id(VESK_GUI_GIT_W_CONFIRM));
}

void _confirm_build(K_GUI_CTX *ctx, VESK_APP *app)
{
    /* No title-bar buttons: the question is answered by Yes, No or Escape. */
    const int win = vesk_gui_tool_window_new(ctx, "Confirm", 260, 340, 350, 130, 0);
    _id(VESK_GUI_GIT_W_CONFIRM) = win;
    if (win < 0)
        return;
    _id(VESK_GUI_GIT_W_CONFIRM_LABEL) = k_gui_add_label(ctx, win, "", 10, 8, 330, 40, K_GUI_ALIGN_CENTER);
    const VESK_GUI_BUTTON buttons[] = {
        {"Yes", 80, _on_reset_yes_click, "Carry out the action described above. It cannot be undone"},
        {"No", 190, _on_reset_no_click, "Leave everything as it is (ESC)"},
    };
    vesk_gui_add_buttons(ctx, win, buttons, 2, 55, 80, 30, app);
    _id(VESK_GUI_GIT_W_CONFIRM_YES) = k_gui_window_find_button(ctx, win, "Yes");
    vesk_gui_theme_style_accent_button(ctx, _id(VESK_GUI_GIT_W_CONFIRM_YES));
}

/* ---- callbacks ---- */

void _on_refresh_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!app || !app->gui)
        return;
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
    _each_status(app, [&](const K_GIT_STATUS_ENTRY &e) {
        if (_is_watched_path(e.path) && !(e.flags & K_GIT_STATUS_STAGED))
            candidates.emplace_back(e.path);
    });
    int staged = 0, failed = 0;
    for (const std::string &path : candidates)
        (k_git_stage(app->git, path.c_str()) == 0 ? staged : failed)++;
    char text[RESULT_MAX];
    if (candidates.empty())
        snprintf(text, sizeof(text), "no files to stage");
    else if (failed == 0)
        snprintf(text, sizeof(text), "staged %d file(s)", staged);
    else
        snprintf(text, sizeof(text), "staged %d file(s), %d failed", staged, failed);
    _report(failed == 0, text);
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
    _ask(app, PENDING_FILE, path, "Restore '", path, "' from last commit?");
}

void _on_reset_dir_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!_repo_free(app))
        return;
    const char *path = _selected_status_path(app);
    if (!path || !strchr(path, '/'))
        return;
    _ask(app, PENDING_DIR, path, "Restore all files in '", _top_dir(path), "' from last commit?");
}

void _on_reset_all_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!_repo_free(app))
        return;
    _ask(app, PENDING_ALL, "", "Restore ALL watched files from last commit?", "", "");
}

void _on_commit_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!_repo_free(app))
        return;
    K_GUI_CTX *ctx = app->gui;
    const std::string message = _text(ctx, VESK_GUI_GIT_W_COMMIT_MESSAGE);
    if (message.empty()) {
        k_log(ERR, "vesk_gui_git: empty commit message");
        _set_message("commit: empty message");
        return;
    }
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
    k_gui_textarea_set_text(ctx, _id(VESK_GUI_GIT_W_COMMIT_MESSAGE), "");
    _refresh_lists(app);
}

void _on_new_branch_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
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
    const std::string branch = _text(app->gui, VESK_GUI_GIT_W_BRANCH_NAME);
    /* The switch overwrites the working files: changes to tracked files would be lost without a word. */
    int changed = 0;
    _each_status(app, [&](const K_GIT_STATUS_ENTRY &e) {
        changed += (e.flags & (K_GIT_STATUS_MODIFIED | K_GIT_STATUS_DELETED | K_GIT_STATUS_STAGED)) != 0;
    });
    if (changed == 0) {
        _do_switch(app, branch);
        return;
    }
    char tail[ROW_MAX];
    snprintf(tail, sizeof(tail), "' and throw away the uncommitted changes to %d file(s)?", changed);
    _ask(app, PENDING_SWITCH, branch, "Switch to '", branch, tail);
}

void _on_push_click(int, void *user)
{
    _push_or_pull((VESK_APP *)user, VESK_GUI_GIT_PUSH);
}

void _on_pull_click(int, void *user)
{
    _push_or_pull((VESK_APP *)user, VESK_GUI_GIT_PULL);
}

void _on_browse_key_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!app || !app->gui || !app->display)
        return;
    char path[SSH_KEY_MAX + 1];
    if (kp_choose_path(app->display, NULL, "Select SSH Private Key", "*", KP_CHOOSE_OPEN, path, sizeof(path)))
        k_gui_textarea_set_text(app->gui, _id(VESK_GUI_GIT_W_SSH_KEY), path);
}

void _show_auth_fields(K_GUI_CTX *ctx, int type)
{
    const int token = type == K_GIT_AUTH_TOKEN, basic = type == K_GIT_AUTH_BASIC, ssh = type == K_GIT_AUTH_SSH;
    for (int id : {s_token_label, _id(VESK_GUI_GIT_W_TOKEN)})
        k_gui_widget_set_visible(ctx, id, token);
    for (int id : {s_ssh_label, _id(VESK_GUI_GIT_W_SSH_KEY), _id(VESK_GUI_GIT_W_BROWSE)})
        k_gui_widget_set_visible(ctx, id, ssh);
    for (int id : {s_user_label, _id(VESK_GUI_GIT_W_USER), s_password_label, _id(VESK_GUI_GIT_W_PASSWORD)})
        k_gui_widget_set_visible(ctx, id, basic);
}

void _set_interval_label(K_GUI_CTX *ctx, double value)
{
    char text[INTERVAL_TEXT_MAX];
    if ((int)value > 0)
        snprintf(text, sizeof(text), "%d min", (int)value);
    else
        snprintf(text, sizeof(text), "disabled");
    k_gui_label_set_text(ctx, _id(VESK_GUI_GIT_W_INTERVAL_LABEL), text);
}

void _on_auth_type_change(int, int index, void *)
{
    if (s_app && s_app->gui)
        _show_auth_fields(s_app->gui, index);
}

void _on_interval_change(int, double value, void *)
{
    if (s_app && s_app->gui)
        _set_interval_label(s_app->gui, value);
}

void _on_save_cfg_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!app || !app->gui)
        return;
    K_GUI_CTX *ctx = app->gui;
    VESK_CONFIG &c = app->config;
    c.git_enabled = k_gui_checkbox_is_checked(ctx, _id(VESK_GUI_GIT_W_ENABLED)) ? 1 : 0;
    _take_text(&c.git_author_name, ctx, VESK_GUI_GIT_W_AUTHOR);
    _take_text(&c.git_author_email, ctx, VESK_GUI_GIT_W_EMAIL);
    _take_text(&c.git_repo_url, ctx, VESK_GUI_GIT_W_REPO_URL);
    _take_text(&c.git_branch, ctx, VESK_GUI_GIT_W_REMOTE_BRANCH);
    _take_text(&c.git_token, ctx, VESK_GUI_GIT_W_TOKEN);
    _take_text(&c.git_ssh_key_path, ctx, VESK_GUI_GIT_W_SSH_KEY);
    _take_text(&c.git_remote_user, ctx, VESK_GUI_GIT_W_USER);
    _take_text(&c.git_remote_password, ctx, VESK_GUI_GIT_W_PASSWORD);
    const int type = k_gui_combobox_get_selected(ctx, _id(VESK_GUI_GIT_W_AUTH_TYPE));
    c.git_remote_auth_type = type >= K_GIT_AUTH_NONE && type <= K_GIT_AUTH_SSH ? type : K_GIT_AUTH_NONE;
    c.git_pull_check_interval = (int)k_gui_slider_get_value(ctx, _id(VESK_GUI_GIT_W_INTERVAL));
    char path[CONF_PATH_MAX];
    vesk_paths_config_join(path, sizeof(path), "vesk.conf");
    if (vesk_config_save(&c, path) == 0) {
        k_log(INFO, "vesk_gui_git: settings saved");
        _set_message("git settings saved");
    } else {
        k_log(ERR, "vesk_gui_git: cannot write %s", path);
        _set_message("git settings: cannot write vesk.conf");
    }
    if (c.git_enabled && !app->git && vesk_app_git_open(app) == 0) {
        k_log(INFO, "Git repo opened");
        _set_message("git repo opened");
    }
    _refresh_lists(app);
    /* The toolbar shows at once whether integration is on and a repository open. */
    _compute_state(app);
}

/* ---- build ---- */

struct LabelDef {
    const char *text;
    float x, y, w, h;
    int *id;
};
struct ButtonDef {
    const char *text;
    float x, y, w, h;
    K_GUI_CLICK_CB cb;
    const char *tooltip;
    int *id;
};
/* One widget to be made, at the place it takes. Tab goes through a window's widgets in the order they were made,
 * so the window makes them in reading order: by the middle of their height (a label beside its field is on the
 * field's line), then left to right; widgets at one place keep the order they are listed in. */
struct Placed {
    float mid_y, x;
    std::function<void()> make;
};
void _make_in_reading_order(std::vector<Placed> &placed)
{
    std::stable_sort(placed.begin(), placed.end(), [](const Placed &a, const Placed &b) {
        return a.mid_y != b.mid_y ? a.mid_y < b.mid_y : a.x < b.x;
    });
    for (const Placed &p : placed)
        p.make();
}

struct FieldDef {
    VESK_GUI_GIT_WIDGET which;
    float x, y, w, h;
    size_t max;
    const char *initial;
    const char *tooltip;
};

void _first_build(K_GUI_CTX *ctx, VESK_APP *app)
{
    const int win = vesk_gui_tool_window_new(ctx, "Git", 160, 40, 700, 900,
                                             K_GUI_WINDOW_CLOSE_BUTTON | K_GUI_WINDOW_SCROLLABLE);
    _id(VESK_GUI_GIT_W_WINDOW) = win;
    if (win < 0)
        return;
    const VESK_CONFIG &c = app->config;
    std::vector<Placed> placed;
    placed.push_back({4 + 24 / 2.0f, 8, [&] {
                          int &enabled = _id(VESK_GUI_GIT_W_ENABLED);
                          enabled = k_gui_add_checkbox(ctx, win, "Enable Git integration", 8, 4, 220, 24,
                                                       c.git_enabled, NULL, NULL);
                          k_gui_widget_set_tooltip(ctx, enabled,
                                                   "Track the collections, environments, mock routes, scripts and "
                                                   "user agents in a Git repository");
                      }});

    int unused = -1;
    const LabelDef labels[] = {
        {"Author:", 8, 36, 60, 20, &unused},
        {"Email:", 280, 36, 50, 20, &unused},
        {"Branch: (none)", 8, 66, 400, 20, &_id(VESK_GUI_GIT_W_BRANCH_LABEL)},
        {"Status:", 8, 160, 60, 20, &unused},
        {"", 70, 160, 610, 20, &_id(VESK_GUI_GIT_W_RESULT)},
        {"Commit message:", 8, 312, 150, 20, &unused},
        {"Log:", 8, 370, 100, 20, &unused},
        {"Branch name:", 8, 552, 120, 20, &unused},
        {"Remote settings", 8, 618, 200, 20, &unused},
        {"Repo URL:", 8, 646, 90, 20, &unused},
        {"Branch:", 8, 678, 90, 20, &unused},
        {"Auth type:", 8, 710, 90, 20, &unused},
        {"Token:", 8, 742, 90, 20, &s_token_label},
        {"SSH key:", 8, 742, 90, 20, &s_ssh_label},
        {"Username:", 8, 742, 90, 20, &s_user_label},
        {"Password:", 8, 774, 90, 20, &s_password_label},
        {"Pull check:", 8, 808, 90, 20, &unused},
        {"", 550, 808, 130, 20, &_id(VESK_GUI_GIT_W_INTERVAL_LABEL)},
    };
    for (const LabelDef &l : labels) {
        placed.push_back({l.y + l.h / 2, l.x, [ctx, win, &l] {
                              *l.id = k_gui_add_label(ctx, win, l.text, l.x, l.y, l.w, l.h, K_GUI_ALIGN_LEFT);
                          }});
    }

    const FieldDef fields[] = {
        {VESK_GUI_GIT_W_AUTHOR, 70, 34, 200, 24, AUTHOR_MAX, c.git_author_name,
         "Name recorded as the author of the commits Vesk makes"},
        {VESK_GUI_GIT_W_EMAIL, 332, 34, 230, 24, EMAIL_MAX, c.git_author_email,
         "Email recorded as the author of the commits Vesk makes"},
        {VESK_GUI_GIT_W_COMMIT_MESSAGE, 8, 336, 590, 26, COMMIT_MAX, NULL,
         "Message for the commit. Something is only committed once it is staged"},
        {VESK_GUI_GIT_W_BRANCH_NAME, 8, 576, 380, 26, BRANCH_MAX, NULL, "Branch name for the two buttons on the right"},
        {VESK_GUI_GIT_W_REPO_URL, 102, 646, 574, 24, URL_MAX, c.git_repo_url, "Remote the Push and Pull buttons talk to"},
        {VESK_GUI_GIT_W_REMOTE_BRANCH, 102, 678, 574, 24, BRANCH_MAX, c.git_branch,
         "Branch pushed to and pulled from on that remote"},
        {VESK_GUI_GIT_W_TOKEN, 102, 742, 574, 24, TOKEN_MAX, c.git_token,
         "Personal access token. Stored as typed in vesk.conf, so treat that file as a secret"},
        {VESK_GUI_GIT_W_SSH_KEY, 102, 742, 492, 24, SSH_KEY_MAX, c.git_ssh_key_path,
         "Path to the SSH private key used for the remote"},
        {VESK_GUI_GIT_W_USER, 102, 742, 574, 24, USER_MAX, c.git_remote_user,
         "User name for a remote asking for basic authentication"},
        {VESK_GUI_GIT_W_PASSWORD, 102, 774, 574, 24, PASSWORD_MAX, c.git_remote_password,
         "Password for a remote asking for basic authentication. Stored as typed in vesk.conf, so treat that file "
         "as a secret"},
    };
    for (const FieldDef &f : fields) {
        placed.push_back({f.y + f.h / 2, f.x, [ctx, win, &f] {
                              const int id = k_gui_add_textarea(ctx, win, f.x, f.y, f.w, f.h, 0, f.max, NULL, NULL);
                              _id(f.which) = id;
                              k_gui_textarea_set_text(ctx, id, f.initial ? f.initial : "");
                              k_gui_widget_set_tooltip(ctx, id, f.tooltip);
                          }});
    }

    int plain = -1;
    const ButtonDef buttons[] = {
        {"Refresh", 8, 92, 80, 26, _on_refresh_click, "Re-read the working tree: status list, log and branch", &plain},
        {"Stage All", 96, 92, 90, 26, _on_stage_all_click, "Stage every changed file in the watched directories",
         &plain},
        {"Push", 194, 92, 70, 26, _on_push_click, "Push the local commits to the configured remote", &plain},
        {"Pull", 272, 92, 70, 26, _on_pull_click,
         "Pull from the remote. Fast-forward only: a branch that has diverged has to be merged by hand", &plain},
        {"Stage", 8, 126, 70, 26, _on_stage_one_click, "Stage the file selected in the status list", &plain},
        {"Unstage", 86, 126, 80, 26, _on_unstage_click,
         "Take the selected file back out of the staging area, keeping the change on disk", &plain},
        {"Reset File", 174, 126, 90, 26, _on_reset_file_click,
         "Throw away the changes to the selected file and restore it from the last commit", &plain},
        {"Reset Dir", 272, 126, 90, 26, _on_reset_dir_click,
         "Throw away the changes under the selected file's top-level directory", &plain},
        {"Reset All", 370, 126, 90, 26, _on_reset_all_click, "Throw away every change in the watched directories",
         &plain},
        {"Commit", 606, 336, 80, 26, _on_commit_click, "Commit the staged files. Refused when nothing is staged",
         &plain},
        {"Create", 396, 576, 70, 26, _on_new_branch_click, "Create a branch with that name at the current commit",
         &plain},
        {"Switch", 474, 576, 70, 26, _on_switch_click, "Check out that branch", &plain},
        {"Browse", 602, 742, 74, 24, _on_browse_key_click, "Pick the SSH private key file",
         &_id(VESK_GUI_GIT_W_BROWSE)},
        {"Save settings", 8, 838, 120, 26, _on_save_cfg_click, "Write these remote settings to vesk.conf", &plain},
    };
    for (const ButtonDef &b : buttons) {
        placed.push_back({b.y + b.h / 2, b.x, [ctx, win, app, &b] {
                              *b.id = k_gui_add_button(ctx, win, b.text, b.x, b.y, b.w, b.h, K_GUI_SHAPE_ROUNDED,
                                                       b.cb, app);
                              k_gui_widget_set_tooltip(ctx, *b.id, b.tooltip);
                          }});
    }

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

    const int type = c.git_remote_auth_type >= K_GIT_AUTH_NONE && c.git_remote_auth_type <= K_GIT_AUTH_SSH
                         ? c.git_remote_auth_type
                         : K_GIT_AUTH_NONE;
    placed.push_back({710 + 24 / 2.0f, 102, [&] {
                          int &auth = _id(VESK_GUI_GIT_W_AUTH_TYPE);
                          auth = k_gui_add_combobox(ctx, win, 102, 710, 180, 24, _on_auth_type_change, NULL);
                          for (const char *name : {"None", "Token", "Basic", "SSH"})
                              k_gui_combobox_add_item(ctx, auth, name);
                          k_gui_combobox_set_selected(ctx, auth, type);
                          k_gui_widget_set_tooltip(
                              ctx, auth, "How to authenticate to the remote. The fields below follow what is picked here");
                      }});

    placed.push_back({806 + 24 / 2.0f, 102, [&] {
                          int &interval = _id(VESK_GUI_GIT_W_INTERVAL);
                          interval = k_gui_add_slider(ctx, win, 102, 806, 440, 24, 0, INTERVAL_MAX, 0, 0,
                                                      _on_interval_change, NULL);
                          k_gui_slider_set_step(ctx, interval, INTERVAL_STEP);
                          k_gui_slider_set_show_value(ctx, interval, 0);
                          k_gui_slider_set_value(ctx, interval, c.git_pull_check_interval);
                          k_gui_widget_set_tooltip(ctx, interval,
                                                   "How often to ask the remote whether it is ahead. 0 turns the "
                                                   "check off; the status bar reports what is waiting to be pulled");
                      }});

    _make_in_reading_order(placed);
    k_gui_widget_set_tooltip(ctx, _id(VESK_GUI_GIT_W_BRANCH_LABEL), "Branch currently checked out");
    k_gui_widget_set_tooltip(ctx, _id(VESK_GUI_GIT_W_RESULT), "Result of the last Git operation");
    k_gui_widget_set_tooltip(ctx, _id(VESK_GUI_GIT_W_INTERVAL_LABEL), "Current pull-check interval");
    k_gui_textarea_set_placeholder(ctx, _id(VESK_GUI_GIT_W_COMMIT_MESSAGE), "what changed and why");
    k_gui_textarea_set_placeholder(ctx, _id(VESK_GUI_GIT_W_REPO_URL), "git@example.com:team/api-requests.git");
    k_gui_textarea_set_mask_char(ctx, _id(VESK_GUI_GIT_W_TOKEN), '*');
    k_gui_textarea_set_mask_char(ctx, _id(VESK_GUI_GIT_W_PASSWORD), '*');

    const int interval = _id(VESK_GUI_GIT_W_INTERVAL);

    _show_auth_fields(ctx, type);
    _set_interval_label(ctx, k_gui_slider_get_value(ctx, interval));
    _confirm_build(ctx, app);
    s_built = 1;
}

void _forget_ids()
{
    for (int &id : s_ids)
        id = -1;
    s_token_label = s_ssh_label = s_user_label = s_password_label = -1;
}

/* The ids start unset without a call at start-up. */
const bool s_ids_cleared = (_forget_ids(), true);

} // namespace

void vesk_gui_git_build(K_GUI_CTX *ctx, VESK_APP *app)
{
    if (!ctx || !app)
        return;
    (void)s_ids_cleared;
    s_app = app;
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
    if (app->config.git_enabled && app->git && minutes > 0 && !vesk_gui_git_remote_busy() &&
        (s_last_check <= 0.0 || k_gui_clock_now() - s_last_check >= SECONDS_PER_MINUTE * minutes))
        _do_fetch_check(app);
}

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

int vesk_gui_git_close(K_GUI_CTX *ctx)
{
    /* The question first: its pending action goes with it. */
    if (vesk_gui_tool_window_close(ctx, _id(VESK_GUI_GIT_W_CONFIRM))) {
        _drop_pending();
        return 1;
    }
    return vesk_gui_tool_window_close(ctx, _id(VESK_GUI_GIT_W_WINDOW));
}

int vesk_gui_git_is_window(int window_id)
{
    return window_id >= 0 && (window_id == _id(VESK_GUI_GIT_W_WINDOW) || window_id == _id(VESK_GUI_GIT_W_CONFIRM));
}

int vesk_gui_git_state(void)
{
    return s_state;
}

int vesk_gui_git_behind_count(void)
{
    return s_behind;
}

void vesk_gui_git_remote_wait(void)
{
    _poll_job(true);
}

void vesk_gui_git_shutdown(void)
{
    if (vesk_gui_git_remote_abandon())
        k_log(NOTICE, "vesk_gui_git: a remote operation is still running; it is left to end on its own");
}

void vesk_gui_git_forget(void)
{
    vesk_gui_git_shutdown();
    _forget_ids();
    s_built = 0;
    s_app = NULL;
    s_state = VESK_GUI_GIT_OFF;
    s_ahead = s_behind = 0;
    s_last_check = 0.0;
    _drop_pending();
    s_status_paths.clear();
    s_http_consent.clear();
}

int vesk_gui_git_widget(int which)
{
    return which >= 0 && which < VESK_GUI_GIT_W_COUNT ? s_ids[which] : -1;
}

namespace {

/* The toolbar button plays the role of the git state (plain while git is off). */
void _style_toolbar_button(K_GUI_CTX *ctx, int button_id, int state)
{
    k_gui_widget_set_role(ctx, button_id, vesk_gui_theme_git_role(state));
}

} // namespace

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
