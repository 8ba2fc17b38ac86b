/*
 * Builds, keeps and tears down the program state VESK_APP: at start it reads the settings, the
 * history file and the data-folder lists, and at close it stops the request worker and writes the
 * settings, cookie jar and trimmed history back. The history limit passes between these steps
 * through history_limit_held. _load_config decides whether the limit must be held, _load_history
 * raises it to the entries found, and _save_config and vesk_app_history_limit keep anything from
 * being cut while it stands. History and response changes happen under app->mutex and move
 * history_gen or response_gen. Collection changes stay on the main thread and follow the
 * collection file through its stamp.
 */
#include "vesk_app.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

#include "k_common.h"
#include "k_platform.h"
#include "vesk_cli.h"
#include "vesk_log.h"
#include "vesk_paths.h"
#include "vesk_result.h"
#include "vesk_ssl.h"

namespace {

/* Room for a path joined onto the data folder. */
constexpr size_t kPathSize = VESK_PATHS_FOLDER_SIZE + 64;

// Joins onto the data folder in a stack buffer of kPathSize; the text is copied into the returned
// string before the buffer goes away.
std::string _data_path(const char *relative)
{
    char buf[kPathSize];
    vesk_paths_data_join(buf, sizeof(buf), relative);
    return buf;
}

// Frees the first *count items and sets *count to 0. Callers pass VESK_APP_MAX_FILES for parallel
// arrays that have no count of their own.
void _free_strings(char **items, int *count)
{
    for (int i = 0; i < *count; i++)
        Free(items[i]);
    *count = 0;
}

/* The ".json" files of a data subfolder in name order (the system lists them in no useful order), at most
 * VESK_APP_MAX_FILES. An unreadable folder gives none. */
std::vector<std::string> _list_json(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return names;
    while (struct dirent *e = readdir(dir)) {
        const size_t n = strlen(e->d_name);
        // n >= 6 demands at least one character before ".json": "a.json" (6 bytes) is listed, a
        // file named only ".json" (5 bytes) is not.
        if (n >= 6 && strcmp(e->d_name + n - 5, ".json") == 0)
            names.emplace_back(e->d_name);
    }
    closedir(dir);
    // Sorting comes before the cut, so the limit keeps the first VESK_APP_MAX_FILES names in order
    // rather than whichever the system returned first.
    std::sort(names.begin(), names.end());
    if (names.size() > VESK_APP_MAX_FILES)
        names.resize(VESK_APP_MAX_FILES);
    return names;
}

/* Fills names and paths from one subfolder. The whole path is kept: a cut one would name another file. */
void _scan_folder(const char *sub, char **names, char **paths, int *count)
{
    // names and paths share one count. It is copied first because _free_strings zeroes the count
    // it is given.
    int paths_count = *count;
    _free_strings(names, count);
    _free_strings(paths, &paths_count);
    const std::string folder = _data_path(sub);
    for (const std::string &file : _list_json(folder)) {
        // Drops the 5 bytes of ".json": "login.json" becomes "login".
        std::string name = file.substr(0, file.size() - 5);
        // Only the shown name is cut to VESK_APP_MAX_NAME bytes: a 300-byte name keeps its first
        // 255, while the path below stays whole.
        if (name.size() > VESK_APP_MAX_NAME)
            name.resize(VESK_APP_MAX_NAME);
        const std::string path = folder + "/" + file;
        char *n = strdup(name.c_str()), *p = strdup(path.c_str());
        // A failed copy ends the scan. The entries already stored stay, and the count still
        // matches the filled slots.
        if (!n || !p) {
            free(n);
            free(p);
            break;
        }
        // No bounds check is needed: _list_json returned at most VESK_APP_MAX_FILES names.
        names[*count] = n;
        paths[*count] = p;
        (*count)++;
    }
}

/* The preset of one user-agent file, or false when the file is unusable. */
bool _read_ua(const std::string &path, std::string *name, std::string *ua)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    struct stat st;
    // Only a regular file of 1 to VESK_APP_MAX_UA_FILE bytes is read. A folder, an empty file or a
    // larger one is refused before any allocation.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > VESK_APP_MAX_UA_FILE) {
        fclose(f);
        return false;
    }
    std::string text((size_t)st.st_size, '\0');
    const size_t got = fread(text.data(), 1, text.size(), f);
    fclose(f);
    // A short read shrinks the text to the bytes actually read; std::string keeps it terminated
    // for cJSON_Parse.
    text.resize(got);
    cJSON *json = cJSON_Parse(text.c_str());
    if (!json)
        return false;
    const cJSON *n = cJSON_GetObjectItem(json, "name");
    const cJSON *u = cJSON_GetObjectItem(json, "user_agent");
    // Both keys must hold strings; a preset missing either one is skipped by the caller.
    const bool ok = cJSON_IsString(n) && cJSON_IsString(u);
    if (ok) {
        *name = n->valuestring;
        *ua = u->valuestring;
    }
    cJSON_Delete(json);
    return ok;
}

void _scan_user_agents(VESK_APP *app)
{
    _free_strings(app->ua_names, &app->ua_count);
    // ua_strings and ua_paths have no count of their own. They run parallel to ua_names, so they
    // are freed over the whole array.
    int strings = VESK_APP_MAX_FILES, paths = VESK_APP_MAX_FILES;
    _free_strings(app->ua_strings, &strings);
    _free_strings(app->ua_paths, &paths);
    const std::string folder = _data_path("user-agents");
    for (const std::string &file : _list_json(folder)) {
        const std::string path = folder + "/" + file;
        std::string name, ua;
        // Unusable files are skipped, so ua_count can be below the number of ".json" files, while
        // the three arrays stay aligned by index.
        if (!_read_ua(path, &name, &ua))
            continue;
        char *n = strdup(name.c_str()), *u = strdup(ua.c_str()), *p = strdup(path.c_str());
        if (!n || !u || !p) {
            free(n);
            free(u);
            free(p);
            break;
        }
        app->ua_names[app->ua_count] = n;
        app->ua_strings[app->ua_count] = u;
        app->ua_paths[app->ua_count] = p;
        app->ua_count++;
    }
}

/* Fresh active request with the configured defaults. */
void _init_active_request(VESK_APP *app)
{
    VESK_REQUEST *req = vesk_request_new();
    app->active_request = req;
    if (!req)
        return;
    // The method from vesk_request_new is replaced by "GET"; the other defaults come from the
    // settings, so a new request matches the configuration.
    free(req->method);
    req->method = strdup("GET");
    const VESK_CONFIG *c = &app->config;
    req->tls_verify = c->default_tls_verify;
    req->follow_redirects = c->default_follow_redirects;
    req->max_redirects = c->default_max_redirects;
    req->connect_timeout_ms = c->default_connect_timeout;
    req->retry_count = c->default_retry_count;
    req->retry_delay_ms = c->default_retry_delay;
    req->compressed = c->default_compressed;
    // Without a configured user agent, the request keeps the one vesk_request_new gave it.
    if (c->default_user_agent) {
        free(req->user_agent);
        req->user_agent = strdup(c->default_user_agent);
    }
}

/* Trims the history file and loads the newest history_max_entries entries. Records whether the file could be
 * read, so that stored results are not pruned against a history that merely failed to load. While the limit is
 * held (it did not come from the settings file), nothing is trimmed and every entry is loaded. The number of
 * non-blank lines of the file that were not loaded. */
int _load_history(VESK_APP *app, bool hold_limit)
{
    // The history folder is made, owner-only, before the file in it is trimmed or read.
    kp_mkdir(_data_path("history").c_str(), 0700);
    const std::string path = _data_path(VESK_HISTORY_FILE);
    // INT_MAX stands for no limit while the limit is held, both for the load and for the push loop
    // below.
    int max = hold_limit ? INT_MAX : app->config.history_max_entries;
    if (!hold_limit)
        vesk_history_truncate(path.c_str(), max);
    int left_out = 0;
    LIST *loaded = vesk_history_load_counted(path.c_str(), max, &left_out);
    // The history counts as loaded when the load gave a list or the file does not exist. Any other
    // failure leaves history_loaded 0, and the caller then keeps the stored results.
    app->history_loaded = loaded != nullptr || (access(path.c_str(), F_OK) != 0 && errno == ENOENT);
    if (hold_limit) {
        const int found = loaded ? (int)loaded->nb_items : 0;
        // Raises the limit to the entries found, so none is cut later: with a limit of 500 and 620
        // entries in the file, the limit becomes 620 and history_limit_held records 620.
        if (found > app->config.history_max_entries)
            app->config.history_max_entries = found;
        app->history_limit_held = app->config.history_max_entries;
        k_log(WARNING, "vesk_app_new: the history limit is not from vesk.conf; keeping all %d entries", found);
    }
    list_foreach(node, loaded)
    {
        // Stops at the limit even if the load returned more. Copies are pushed, so each gets a
        // fresh id from vesk_app_history_push and outlives the loaded list destroyed below.
        if ((int)app->history->nb_items >= max)
            break;
        VESK_HISTORY_ENTRY *copy = vesk_history_entry_copy((const VESK_HISTORY_ENTRY *)node->ptr);
        if (copy)
            vesk_app_history_push(app, copy);
    }
    if (loaded)
        list_destroy(&loaded);
    return left_out;
}

/* Reads "vesk.conf" over the defaults and says in config_notice what went wrong with it. true when the history
 * limit must be held: it is a default that did not come from the file. */
bool _load_config(VESK_APP *app, const char *conf)
{
    VESK_CONFIG_LOAD info;
    // The defaults already in config stay wherever the file gives nothing usable; info reports
    // what went wrong.
    vesk_config_load_checked(&app->config, conf, &info);
    /* The status bar's message has room for about 50 characters: the activity log keeps the whole story with full
     * paths and says that the defaults are in use. */
    std::string notice, story;
    if (info.damaged) {
        app->config_unread = 1;
        story = std::string(conf) + " could not be read: the defaults are in use and no history entry is dropped; ";
        // An empty kept_as means the damaged file could not be moved aside; _save_config then
        // refuses to write over it.
        if (info.kept_as[0]) {
            app->config_kept_as = strdup(info.kept_as);
            const char *slash = strrchr(info.kept_as, '/');
            // Only the last path part goes to the status bar: "some/dir/vesk.conf.bad" shows as
            // "vesk.conf.bad".
            notice = std::string("Unreadable settings kept as ") + (slash ? slash + 1 : info.kept_as);
            story += std::string("the damaged file is kept as ") + info.kept_as;
        } else {
            notice = "Settings unreadable, not moved aside";
            story += "the damaged file could not be moved aside, so it is left as it is and not written over";
        }
    } else if (info.history_limit_bad) {
        notice = "History limit in vesk.conf is not a number";
        story = std::string("history_max_entries in ") + conf + " is not a number: no history entry is dropped";
    }
    if (!notice.empty()) {
        app->config_notice = strdup(notice.c_str());
        vesk_log_append("[settings] %s", story.c_str());
    }
    // Either case means the history limit in config is a default rather than the user's, so the
    // caller holds it.
    return info.damaged || info.history_limit_bad;
}

/* Writes "vesk.conf", unless it could not be read and could not be moved aside either: the user's only copy
 * would be lost. A held history limit is raised to the entries listed, so the next start drops none of them. */
void _save_config(VESK_APP *app, const char *conf, int history_count)
{
    // The held limit is raised only while the user has not set another one; a value still equal to
    // history_limit_held means unchanged. Example: held at 620 with 650 entries at close, 650 is
    // saved, so the next start cuts none.
    if (app->history_limit_held && app->config.history_max_entries == app->history_limit_held &&
        history_count > app->config.history_max_entries)
        app->config.history_max_entries = history_count;
    // An unreadable file left in place is the user's only copy, and writing the defaults over it
    // would lose it.
    if (app->config_unread && !app->config_kept_as) {
        k_log(ERR, "vesk_app_free: %s could not be read or moved aside; it is not written over", conf);
        return;
    }
    vesk_config_save(&app->config, conf);
}
} // namespace

int vesk_app_git_open(VESK_APP *app)
{
    if (!app)
        return -1;
    // An already open repository is kept, so calling again does nothing more.
    if (app->git)
        return 0;
    const char *dir = vesk_paths_data_dir();
    // An unset or empty data folder falls back to the current directory.
    const char *path = dir && *dir ? dir : ".";
    app->git = k_git_open(path);
    if (!app->git) {
        k_log(INFO, "No existing git repo, initializing new one");
        const char *branch = app->config.git_branch;
        // An empty branch setting counts as unset and is passed as NULL.
        app->git = k_git_init_ex(path, branch && *branch ? branch : nullptr);
        if (app->git) {
            /* A new repository must not pick up the credentials in "vesk.conf" or the stored responses. */
            const std::string ignore = std::string(path) + "/.gitignore";
            // An existing .gitignore is left as it is; only a missing one is created, atomically
            // and owner-only.
            if (access(ignore.c_str(), F_OK) != 0)
                kp_write_file_atomic(ignore.c_str(), VESK_APP_GITIGNORE, strlen(VESK_APP_GITIGNORE), 0600);
        }
    }
    if (!app->git)
        return -1;
    k_log(INFO, "Git repo opened at %s", path);
    return 0;
}

namespace {

/* Waits until no worker runs, at most timeout_ms. true when none runs. */
bool _wait_workers(VESK_APP *app, int timeout_ms)
{
    struct timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    // Builds an absolute deadline on CLOCK_MONOTONIC, the clock workers_done was created with in
    // vesk_app_new. A timeout of 10000 ms adds 10 s and 0 ns.
    until.tv_sec += timeout_ms / 1000;
    until.tv_nsec += (long)(timeout_ms % 1000) * 1000000L;
    // Carries whole seconds out of tv_nsec. With tv_nsec at 0.7e9 and a 1500 ms timeout, tv_nsec
    // reaches 1.2e9, and the carry leaves 0.2e9 and one more second.
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec++;
        until.tv_nsec -= 1000000000L;
    }
    pthread_mutex_lock(&app->mutex);
    int rc = 0;
    // Loops because a wakeup can be spurious or can come while other workers still run; it leaves
    // on ETIMEDOUT.
    while (app->workers > 0 && rc != ETIMEDOUT)
        rc = pthread_cond_timedwait(&app->workers_done, &app->mutex, &until);
    // Read again under the mutex, so a worker that ended right at the deadline still counts as
    // done.
    const bool idle = app->workers == 0;
    pthread_mutex_unlock(&app->mutex);
    return idle;
}

} // namespace

/* Deletes the stored results that no history entry names. The number deleted, or -1. */
static int _prune_results(VESK_APP *app)
{
    int count = 0;
    // The first pass counts the ids so that the keep array is sized exactly.
    list_foreach(node, app->history) if (((VESK_HISTORY_ENTRY *)node->ptr)->result_id) count++;
    char **keep = nullptr;
    // With no id to keep, keep stays NULL and a count of 0 is passed. A failed allocation returns
    // -1 before anything is deleted.
    if (count > 0 && !Malloc(keep, char *, count))
        return -1;
    int i = 0;
    list_foreach(node, app->history)
    {
        const VESK_HISTORY_ENTRY *e = (const VESK_HISTORY_ENTRY *)node->ptr;
        if (e->result_id)
            keep[i++] = e->result_id;
    }
    // Callers hold the mutex or run before any worker exists, so the history cannot change between
    // building keep and this call.
    const int deleted = vesk_result_prune(_data_path(VESK_RESULT_DIR).c_str(), (const char *const *)keep, count);
    free(keep);
    return deleted;
}

/* ---- create and free ---- */

VESK_APP *vesk_app_new(ALLEGRO_DISPLAY *display, K_GUI_CTX *gui)
{
    if (!display || !gui)
        return nullptr;
    VESK_APP *app = nullptr;
    if (!Malloc(app, VESK_APP, 1))
        return nullptr;

    vesk_log_init();
    // Defaults come first, so _load_config only overrides what the file holds.
    vesk_config_defaults(&app->config);
    char conf[kPathSize];
    vesk_paths_config_join(conf, sizeof(conf), "vesk.conf");
    const bool hold_limit = _load_config(app, conf);
    // A theme number outside 0..VESK_APP_MAX_THEME_ID falls back to 0: 9 becomes 0.
    if (app->config.theme_id < 0 || app->config.theme_id > VESK_APP_MAX_THEME_ID)
        app->config.theme_id = 0;
    // TLS is set up from the settings just read, before anything can send.
    vesk_ssl_init(&app->config);

    app->display = display;
    app->gui = gui;
    app->running = 1;
    app->state = VESK_STATE_IDLE;
    pthread_mutex_init(&app->mutex, nullptr);
    pthread_mutex_init(&app->jar_mutex, nullptr);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC); /* a clock change must not cut the shut-down wait */
    pthread_cond_init(&app->workers_done, &attr);
    pthread_condattr_destroy(&attr);
    // The cancellation record that vesk_app_cancel_request triggers for the send in flight.
    app->cancel = vesk_cancel_new();
    app->env_changes = new_generic_list(LIST_UNLIMITED);

    // The active request takes its defaults from the settings loaded above, so it must come after
    // _load_config.
    _init_active_request(app);
    app->history = new_generic_list(LIST_UNLIMITED);
    const int left_out = _load_history(app, hold_limit);
    // Stored results are pruned only when the whole history file came in. Pruning against a
    // partial or failed load would delete results that unloaded entries still name.
    if (!app->history_loaded)
        k_log(ERR, "vesk_app_new: the history file could not be read; stored results are kept");
    else if (left_out > 0)
        k_log(NOTICE, "vesk_app_new: %d line(s) of the history file were not loaded; stored results are kept",
              left_out);
    else
        _prune_results(app);

    // A jar is loaded only when it is enabled and has a non-empty path. A failed load or a
    // disabled jar gives a new empty jar instead.
    if (app->config.cookie_jar_enabled && app->config.cookie_jar_path && app->config.cookie_jar_path[0])
        app->cookie_jar = vesk_cookie_jar_load(app->config.cookie_jar_path);
    if (!app->cookie_jar)
        app->cookie_jar = vesk_cookie_jar_new();

    // A failed script engine leaves js NULL; the time limit is set only on an engine that exists.
    app->js = vesk_js_new();
    if (app->js)
        vesk_js_set_time_limit(app->js, VESK_JS_DEFAULT_TIME_LIMIT_MS);

    vesk_app_rescan_lists(app);
    if (app->config.git_enabled)
        vesk_app_git_open(app);
    // Parts that failed above (script engine, repository, history) do not stop creation; they stay
    // NULL or empty.
    return app;
}

void vesk_app_free(VESK_APP **papp)
{
    if (!papp || !*papp)
        return;
    // *papp is cleared first, so the caller's pointer is gone even on the early return below.
    VESK_APP *app = *papp;
    *papp = nullptr;
    char conf[kPathSize];
    vesk_paths_config_join(conf, sizeof(conf), "vesk.conf");

    /* A worker still sending uses the jar, the script engine and the mutex: stop it before anything goes. */
    vesk_app_cancel_request(app);
    // A worker still running after the wait would use freed memory, so the state is kept and only
    // the settings are saved. It passes 0 entries, so a held limit is not raised.
    if (!_wait_workers(app, VESK_APP_SHUTDOWN_WAIT_MS)) {
        k_log(ERR, "vesk_app_free: the request worker did not end within %d ms; the state is left allocated",
              VESK_APP_SHUTDOWN_WAIT_MS);
        _save_config(app, conf, 0);
        return;
    }
    // Counted before list_destroy, because _save_config needs it to raise a held limit.
    const int history_count = app->history ? (int)app->history->nb_items : 0;

    // Applies the last pending changes to active_env before that environment is freed.
    vesk_app_apply_env_changes(app); /* empties the list of pending changes */
    vesk_request_free(&app->active_request);
    vesk_response_free(&app->response);
    vesk_env_free(&app->active_env);
    vesk_collection_free(&app->collection);
    free(app->url_template);
    app->url_template = nullptr;
    list_destroy(&app->history);
    _free_strings(app->env_names, &app->env_count);
    // n is reset before each call because _free_strings sets it to 0.
    int n = VESK_APP_MAX_FILES;
    _free_strings(app->env_paths, &n);
    _free_strings(app->collection_names, &app->collection_count);
    n = VESK_APP_MAX_FILES;
    _free_strings(app->collection_paths, &n);
    _free_strings(app->ua_names, &app->ua_count);
    n = VESK_APP_MAX_FILES;
    _free_strings(app->ua_strings, &n);
    n = VESK_APP_MAX_FILES;
    _free_strings(app->ua_paths, &n);
    if (app->git)
        k_git_close(&app->git);
    // The jar is saved under the same conditions it was loaded under, before it is freed.
    if (app->config.cookie_jar_enabled && app->config.cookie_jar_path && app->config.cookie_jar_path[0] &&
        app->cookie_jar)
        vesk_cookie_jar_save(app->cookie_jar, app->config.cookie_jar_path);
    vesk_cookie_jar_free(&app->cookie_jar);
    vesk_js_free(&app->js);
    // A limit of 0 means the limit is held, and the history file is then not cut.
    if (const int limit = vesk_app_history_limit(app))
        vesk_history_truncate(_data_path(VESK_HISTORY_FILE).c_str(), limit);
    // Saved after the history trim, and before vesk_config_free releases the settings it writes.
    _save_config(app, conf, history_count);
    vesk_config_free(&app->config);
    free(app->config_kept_as);
    free(app->config_notice);
    list_destroy(&app->env_changes);
    vesk_cancel_free(&app->cancel);
    // The sync objects go last: every step above that locks the mutex has run by now.
    pthread_cond_destroy(&app->workers_done);
    pthread_mutex_destroy(&app->jar_mutex);
    pthread_mutex_destroy(&app->mutex);
    vesk_log_destroy();
    free(app);
}

int vesk_app_history_limit(const VESK_APP *app)
{
    // Returns 0 while the limit is held and unchanged. Once the user sets another value, the hold
    // ends: held at 620, a new setting of 300 returns 300.
    if (!app || (app->history_limit_held && app->config.history_max_entries == app->history_limit_held))
        return 0;
    return app->config.history_max_entries;
}

/* ---- data folder ---- */

void vesk_app_rescan_lists(VESK_APP *app)
{
    if (!app)
        return;
    // Each list is rebuilt from scratch, and its old names and paths are freed first.
    _scan_folder("environments", app->env_names, app->env_paths, &app->env_count);
    _scan_folder("collections", app->collection_names, app->collection_paths, &app->collection_count);
    _scan_user_agents(app);
}

void vesk_app_git_auto_stage(VESK_APP *app, const char *path)
{
    // Every switch must be on and a repository open; otherwise nothing is staged.
    if (!app || !path || !app->git || !app->git->repo || !app->config.git_enabled || !app->config.git_auto_stage)
        return;
    const char *dir = vesk_paths_data_dir();
    const size_t n = dir ? strlen(dir) : 0;
    // rel starts as the path as given, so a relative path goes to git unchanged.
    const char *rel = path;
    /* Only a whole folder prefix: ".../Vesk2/x" does not lie in ".../Vesk". */
    if (n > 0 && strncmp(path, dir, n) == 0 && (path[n] == '/' || path[n] == '\\' || path[n] == '\0')) {
        // With the data folder "/d/Vesk", "/d/Vesk/collections/a.json" gives "collections/a.json".
        rel = path + n;
        if (*rel == '/' || *rel == '\\')
            rel++;
    } else if (path[0] == '/') {
        return; /* outside the repository: nothing to stage, and no empty commit */
    }
    // Commits only when staging succeeded and auto-commit is on, so a failed stage never leads to
    // a commit.
    if (k_git_stage(app->git, rel) != 0 || !app->config.git_auto_commit)
        return;
    char message[VESK_APP_GIT_MESSAGE_MAX + 1];
    // snprintf cuts a long path, so the message fits in VESK_APP_GIT_MESSAGE_MAX bytes.
    snprintf(message, sizeof(message), "auto: update %s", rel);
    const char *name = app->config.git_author_name;
    const char *email = app->config.git_author_email;
    /* An emptied setting counts as unset: git refuses an empty author. */
    k_git_commit(app->git, message, name && *name ? name : VESK_CLI_AUTHOR_NAME,
                 email && *email ? email : VESK_CLI_AUTHOR_EMAIL);
}

/* ---- history and response ---- */

int vesk_app_history_push(VESK_APP *app, VESK_HISTORY_ENTRY *entry)
{
    if (!app || !entry)
        return -1;
    // The id is taken before the push, so a failed push still uses one up; ids only grow here.
    entry->id = ++app->history_last_id;
    // On failure the entry is freed here, and the caller must not touch it after -1.
    if (!app->history || !list_push(app->history, entry, vesk_history_entry_free)) {
        vesk_history_entry_free(entry);
        return -1;
    }
    return 0;
}

/* The list node of the entry with that id, or NULL; the caller holds the mutex. */
static LIST_NODE *_history_node(VESK_APP *app, uint64_t id)
{
    // 0 is refused as an id.
    if (!app || id == 0)
        return nullptr;
    list_foreach(node, app->history)
    {
        if (((const VESK_HISTORY_ENTRY *)node->ptr)->id == id)
            return node;
    }
    return nullptr;
}

VESK_HISTORY_ENTRY *vesk_app_history_find(VESK_APP *app, uint64_t id)
{
    LIST_NODE *node = _history_node(app, id);
    return node ? (VESK_HISTORY_ENTRY *)node->ptr : nullptr;
}

int vesk_app_history_remove(VESK_APP *app, uint64_t id)
{
    if (!app || id == 0)
        return -1;
    // Paths are built before locking, to keep the locked part short.
    const std::string file = _data_path(VESK_HISTORY_FILE);
    const std::string results = _data_path(VESK_RESULT_DIR);
    pthread_mutex_lock(&app->mutex);
    LIST_NODE *node = _history_node(app, id);
    if (node) {
        VESK_HISTORY_ENTRY *entry = (VESK_HISTORY_ENTRY *)node->ptr;
        // Unlinked first, so the file rewrite below no longer sees the removed entry.
        remove_list_node_f(app->history, node);
        if (entry->result_id)
            vesk_result_delete(results.c_str(), entry->result_id);
        vesk_history_entry_free(entry);
        vesk_history_rewrite(file.c_str(), app->history);
        // history_gen moves so that readers of the history see the change.
        app->history_gen++;
    }
    pthread_mutex_unlock(&app->mutex);
    // node is only compared after the unlock, never dereferenced.
    if (!node) {
        k_log(ERR, "vesk_app_history_remove: entry not in the history");
        return -1;
    }
    k_log(NOTICE, "History entry removed");
    return 0;
}

void vesk_app_history_clear(VESK_APP *app)
{
    if (!app)
        return;
    const std::string file = _data_path(VESK_HISTORY_FILE);
    pthread_mutex_lock(&app->mutex);
    // Counted before emptying, for the log line.
    const int count = (int)app->history->nb_items;
    list_empty(app->history);
    vesk_history_rewrite(file.c_str(), app->history);
    // With the history now empty, _prune_results is given an empty keep set.
    _prune_results(app);
    app->history_gen++;
    pthread_mutex_unlock(&app->mutex);
    k_log(NOTICE, "History cleared (%d entry(ies))", count);
}

int vesk_app_open_result(VESK_APP *app, const char *result_id)
{
    if (!app || !result_id || !*result_id)
        return -1;
    VESK_RESULT *result = vesk_result_load(_data_path(VESK_RESULT_DIR).c_str(), result_id);
    if (!result) {
        k_log(ERR, "vesk_app_open_result: no stored result %s", result_id);
        return -1;
    }
    VESK_RESPONSE *resp = vesk_result_to_response(result);
    // The flag is read before the result is freed below.
    const int truncated = result->truncated;
    // The logged size is what the response body holds, or 0 when there is no response or body.
    if (truncated)
        vesk_log_append("[result] %s was stored truncated: the body shown is the first %zu bytes", result_id,
                        resp && resp->body ? resp->body->written : (size_t)0);
    vesk_result_free(&result);
    if (!resp)
        return -1;
    pthread_mutex_lock(&app->mutex);
    vesk_response_free(&app->response);
    app->response = resp;
    // The swap happens under the mutex; response_gen moves so readers know the response is new.
    app->response_gen++;
    app->response_from_result = 1;
    app->response_truncated = truncated ? 1 : 0;
    // A send in flight keeps its RUNNING state; otherwise the loaded result shows as done.
    if (app->state != VESK_STATE_RUNNING)
        app->state = VESK_STATE_DONE;
    pthread_mutex_unlock(&app->mutex);
    k_log(DEBUG, "vesk_app_open_result: loaded %s", result_id);
    return 0;
}

void vesk_app_clear_response(VESK_APP *app)
{
    if (!app)
        return;
    pthread_mutex_lock(&app->mutex);
    vesk_response_free(&app->response);
    app->response_gen++;
    app->response_from_result = 0;
    app->response_truncated = 0;
    // A send in flight keeps RUNNING; otherwise the cleared view goes back to idle.
    if (app->state != VESK_STATE_RUNNING)
        app->state = VESK_STATE_IDLE;
    pthread_mutex_unlock(&app->mutex);
}

/* ---- editor support ---- */

void vesk_app_set_url_template(VESK_APP *app, const char *url_template)
{
    if (!app || url_template == app->url_template)
        return;
    // The copy is taken before the free, so a text that lies inside the old template is still read
    // intact.
    char *copy = url_template ? strdup(url_template) : nullptr;
    free(app->url_template);
    app->url_template = copy;
}

void vesk_app_set_collection(VESK_APP *app, VESK_COLLECTION *collection)
{
    // Passing the current collection returns early, since otherwise it would be freed and then
    // kept.
    if (!app || collection == app->collection)
        return;
    const VESK_COLLECTION *old = app->collection;
    // The URL template survives only a collection read from the same file path, such as the same
    // file read again.
    const bool same_file = old && collection && old->path && collection->path && strcmp(old->path, collection->path) == 0;
    if (!same_file) {
        free(app->url_template);
        app->url_template = nullptr;
    }
    // bound_request points into the old collection, which is freed next.
    app->bound_request = nullptr;
    vesk_collection_free(&app->collection);
    app->collection = collection;
    app->collection_gen++;
    // The new collection has no stamp until vesk_app_load_collection or a save sets one.
    app->collection_stamped = 0;
}

int vesk_app_load_collection(VESK_APP *app, const char *path)
{
    if (!app || !path)
        return -1;
    VESK_FILE_STAMP stamp;
    VESK_COLLECTION *c = vesk_collection_load_stamped(path, &stamp);
    if (!c)
        return -1;
    vesk_app_set_collection(app, c);
    // The stamp is set after vesk_app_set_collection, which clears collection_stamped.
    app->collection_stamp = stamp;
    app->collection_stamped = 1;
    return 0;
}

VESK_FILE_LOOK vesk_app_follow_collection(VESK_APP *app)
{
    VESK_COLLECTION *old = app ? app->collection : nullptr;
    if (!old || !old->path)
        return VESK_FILE_SAME;
    VESK_COLLECTION *fresh = nullptr;
    VESK_FILE_STAMP stamp;
    VESK_FILE_LOOK look;
    if (app->collection_stamped) {
        stamp = app->collection_stamp;
        // Compares the saved stamp with the file; fresh is filled when the file changed and was
        // read again.
        look = vesk_collection_look(old->path, 1, &stamp, &fresh);
    } else {
        /* Set without a stamp: nothing tells what the copy was read from, so it is taken as changed. */
        fresh = vesk_collection_load_stamped(old->path, &stamp);
        look = fresh ? VESK_FILE_CHANGED : VESK_FILE_GONE;
    }
    if (look == VESK_FILE_SAME)
        app->collection_stamp = stamp; /* the times of a write of the same bytes */
    // VESK_FILE_GONE also returns here, leaving the collection and its stamp as they are.
    if (look != VESK_FILE_CHANGED)
        return look;
    k_log(INFO, "The collection file %s changed elsewhere and was read again", old->path);
    // The bound request is looked up in fresh while old still exists, because
    // vesk_app_set_collection frees old and clears bound_request.
    VESK_REQUEST *bound = app->bound_request ? vesk_collection_same_request(old, app->bound_request, fresh) : nullptr;
    vesk_app_set_collection(app, fresh);
    app->collection_stamp = stamp;
    app->collection_stamped = 1;
    // Restored after vesk_app_set_collection cleared it; NULL when the new copy no longer holds
    // that request.
    app->bound_request = bound;
    return VESK_FILE_CHANGED;
}

int vesk_app_save_collection(VESK_APP *app)
{
    if (!app || !app->collection || !app->collection->path)
        return -1;
    // Follows the file first. Any outcome other than SAME is returned and nothing is written, so
    // changes made elsewhere are not written over.
    const VESK_FILE_LOOK look = vesk_app_follow_collection(app);
    if (look != VESK_FILE_SAME)
        return look;
    const char *path = app->collection->path;
    if (vesk_collection_save(app->collection, path) != 0)
        return -1;
    // Re-stamped from the bytes just written, so the next follow sees this write as SAME.
    app->collection_stamped = vesk_file_stamp_take(path, 1, &app->collection_stamp);
    return 0;
}

HASH_TABLE *vesk_app_template_vars(VESK_APP *app)
{
    if (!app)
        return nullptr;
    HASH_TABLE *vars = new_ht(VESK_APP_TEMPLATE_BUCKETS);
    if (!vars)
        return nullptr;
    // base_url goes in first, so an environment variable of the same name replaces it.
    if (app->collection && app->collection->base_url)
        ht_put_string(vars, "base_url", app->collection->base_url);
    if (app->active_env && app->active_env->vars) {
        ht_foreach_all(node, app->active_env->vars)
        {
            // Only string values are copied; entries of other types are left out.
            if (node->key && node->type == HASH_STRING && node->data.string)
                ht_put_string(vars, node->key, node->data.string);
        }
    }
    return vars;
}

const char *vesk_app_url_to_save(VESK_APP *app)
{
    if (!app || !app->active_request)
        return nullptr;
    const char *current = app->active_request->url ? app->active_request->url->data : nullptr;
    // Without a template, the current URL is saved as typed.
    if (!app->url_template)
        return current;
    HASH_TABLE *vars = vesk_app_template_vars(app);
    const char *result = vesk_request_url_to_save(current, app->url_template, vars);
    // The table belongs to this function, so it is destroyed once the call returns.
    if (vars)
        destroy_ht(&vars);
    return result;
}

void vesk_app_bind_request(VESK_APP *app, VESK_REQUEST *request)
{
    if (app)
        app->bound_request = request;
}

VESK_REQUEST *vesk_app_quick_save_target(VESK_APP *app)
{
    if (!app || !app->bound_request || !app->collection)
        return nullptr;
    // A bound request no longer found in the collection is dropped, so later quick saves cannot
    // use a stale pointer.
    if (vesk_collection_find_request(app->collection, app->bound_request, nullptr, nullptr) == 0)
        return app->bound_request;
    app->bound_request = nullptr;
    return nullptr;
}

/* ---- sending and the scripts' variable changes ---- */

void vesk_app_cancel_request(VESK_APP *app)
{
    if (!app)
        return;
    pthread_mutex_lock(&app->mutex);
    // The state is only read under the lock; the trigger runs outside it.
    const bool in_flight = app->state == VESK_STATE_RUNNING;
    pthread_mutex_unlock(&app->mutex);
    if (!in_flight)
        return;
    vesk_log_append("[network] cancelling in-flight request");
    /* The send's own record: it shuts its socket down and kills its curl child, and nobody else's. */
    vesk_cancel_trigger_on(app->cancel);
}

int vesk_app_apply_env_changes(VESK_APP *app)
{
    if (!app)
        return 0;
    /* Called on every frame: nothing pending costs no allocation. */
    pthread_mutex_lock(&app->mutex);
    // A target set with no changes also counts as pending, so the stale target is cleared below.
    const bool pending = (app->env_changes && app->env_changes->nb_items > 0) || app->env_changes_name ||
                         app->env_changes_for;
    pthread_mutex_unlock(&app->mutex);
    if (!pending)
        return 0;
    // Allocated outside the lock; a failed allocation leaves the changes in place for the next
    // frame.
    LIST *taken = new_generic_list(LIST_UNLIMITED);
    if (!taken)
        return 0;
    pthread_mutex_lock(&app->mutex);
    const VESK_ENV *target = app->env_changes_for;
    const std::string target_name = app->env_changes_name ? app->env_changes_name : "";
    // Changes move node by node into taken, keeping their order, and the target is cleared in the
    // same locked step, so a worker cannot add to a batch while it is being taken.
    while (app->env_changes && app->env_changes->nb_items > 0)
        list_node_push(taken, list_node_shift(app->env_changes));
    free(app->env_changes_name);
    app->env_changes_name = nullptr;
    app->env_changes_for = nullptr;
    pthread_mutex_unlock(&app->mutex);

    int applied = 0;
    VESK_ENV *env = app->active_env;
    // Applied only when the active environment is the same object with the same name. An
    // environment "dev" freed and replaced at the same address by "prod" drops the whole batch.
    if (env && env == target && target_name == (env->name ? env->name : "")) {
        list_foreach(node, taken)
        {
            const VESK_APP_ENV_CHANGE *c = (const VESK_APP_ENV_CHANGE *)node->ptr;
            // A NULL value removes the variable. Each change counts once, in the order the scripts
            // made them.
            if (c->value)
                vesk_env_set_var(env, c->name, c->value);
            else if (env->vars)
                ht_remove(env->vars, c->name);
            applied++;
        }
    }
    // Destroying taken frees every change, whether it was applied or dropped.
    list_destroy(&taken);
    return applied;
}
