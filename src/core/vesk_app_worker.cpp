/* The request worker of VESK_APP: starting and cancelling a send, and the thread that sends. */
#include "vesk_app.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <new>
#include <string>

#include "k_base64.h"
#include "k_common.h"
#include "k_network.h"
#include "k_platform.h"
#include "k_url.h"
#include "vesk_auth.h"
#include "vesk_curl.h"
#include "vesk_engine.h"
#include "vesk_log.h"
#include "vesk_paths.h"
#include "vesk_request_json.h"
#include "vesk_request_text.h"
#include "vesk_result.h"

namespace {

/* Longest Bearer token value and basic "user:password" text sent, in bytes. */
constexpr size_t kMaxBearer = 2047;
constexpr size_t kMaxBasicPair = 511;
constexpr size_t kPathSize = VESK_PATHS_FOLDER_SIZE + 64;

/* Everything one send reads, copied from the state when it starts: the GUI may change or free its own objects
 * while the worker runs. */
struct SendJob {
    VESK_APP *app = nullptr;
    VESK_REQUEST *req = nullptr;     /* the worker's own request; authentication and cookies go only here */
    HASH_TABLE *vars = nullptr;      /* copy of the active environment's variables, or NULL */
    HASH_TABLE *vars_start = nullptr; /* the same as they were at the start, to find the scripts' changes */
    VESK_ENV *env = nullptr;         /* the environment the variables came from (compared, never read) */
    std::string env_name;
    VESK_CONFIG config{};            /* owned texts, freed with vesk_config_free */
    std::string jar_cookie;          /* the Cookie value added from the jar for the first URL ("" when none) */
    int history_limit = 0;           /* entries the history is cut to after the send; 0: none is dropped */
};

/* The configuration fields a send uses, as owned copies; the git settings (with their credentials) stay out. */
bool _config_copy(VESK_CONFIG *dst, const VESK_CONFIG *src)
{
    *dst = *src;
    char **texts[] = {&dst->proxy_url,       &dst->no_proxy,        &dst->default_user_agent, &dst->tls_client_cert,
                      &dst->tls_client_key,  &dst->cookie_jar_path, &dst->curl_path};
    char **dropped[] = {&dst->git_author_name, &dst->git_author_email, &dst->git_repo_url,     &dst->git_branch,
                        &dst->git_token,       &dst->git_ssh_key_path, &dst->git_remote_user, &dst->git_remote_password};
    for (char **d : dropped)
        *d = nullptr;
    bool ok = true;
    for (char **t : texts)
        if (*t && !(*t = strdup(*t)))
            ok = false;
    for (int i = 0; i < VESK_CONFIG_MAX_CA_FILES; i++)
        dst->custom_ca_files[i] = nullptr;
    for (int i = 0; i < src->custom_ca_count && i < VESK_CONFIG_MAX_CA_FILES; i++)
        if (src->custom_ca_files[i] && !(dst->custom_ca_files[i] = strdup(src->custom_ca_files[i])))
            ok = false;
    return ok;
}

HASH_TABLE *_vars_copy(HASH_TABLE *src)
{
    if (!src)
        return nullptr;
    HASH_TABLE *copy = new_ht(VESK_ENV_VAR_BUCKETS);
    if (!copy)
        return nullptr;
    ht_foreach_all(node, src)
    {
        if (node->key && node->type == HASH_STRING && node->data.string)
            ht_put_string(copy, node->key, node->data.string);
    }
    return copy;
}

VESK_REQUEST *_request_copy(const VESK_REQUEST *src)
{
    VESK_REQUEST *copy = vesk_request_new();
    if (!copy)
        return nullptr;
    vesk_request_copy_fields(copy, src);
    if (src->url && src->url->data && !(copy->url = char_to_kstr(src->url->data)))
        vesk_request_free(&copy);
    return copy;
}

void _job_free(SendJob *job)
{
    if (!job)
        return;
    vesk_request_free(&job->req);
    if (job->vars)
        destroy_ht(&job->vars);
    if (job->vars_start)
        destroy_ht(&job->vars_start);
    vesk_config_free(&job->config);
    delete job;
}

const char *_text(const K_STR *s) { return s && s->data ? s->data : nullptr; }
bool _has_text(const K_STR *s) { return s && s->data && s->data[0]; }

/* text with its {{name}} variables filled in (a plain copy without variables); false when it cannot be made. */
bool _expand(const char *text, HASH_TABLE *vars, std::string *out)
{
    K_STR *e = k_str_template_expand(text, vars);
    if (!e)
        return false;
    out->assign(e->data ? e->data : "", e->written);
    free_kstr(&e);
    return true;
}

/* The request's URL with its variables filled in, parsed; NULL without a URL or when it does not parse. */
K_URL *_expanded_url(const VESK_REQUEST *req, HASH_TABLE *vars)
{
    std::string url;
    if (!_text(req->url) || !_expand(_text(req->url), vars, &url))
        return nullptr;
    return k_url_parse(url.c_str());
}

void _env_change_free(void *p)
{
    VESK_APP_ENV_CHANGE *c = (VESK_APP_ENV_CHANGE *)p;
    if (!c)
        return;
    free(c->name);
    free(c->value);
    free(c);
}

void _add_env_change(LIST *list, const char *name, const char *value)
{
    VESK_APP_ENV_CHANGE *c = nullptr;
    if (!Malloc(c, VESK_APP_ENV_CHANGE, 1))
        return;
    c->name = strdup(name);
    c->value = value ? strdup(value) : nullptr;
    if (!c->name || (value && !c->value) || !list_push(list, c, _env_change_free))
        _env_change_free(c);
}

/* The variables the scripts set, changed or removed, as a new list (or NULL when none). */
LIST *_env_changes(const SendJob *job)
{
    if (!job->vars || !job->vars_start)
        return nullptr;
    LIST *changes = new_generic_list(LIST_UNLIMITED);
    if (!changes)
        return nullptr;
    ht_foreach_all(node, job->vars)
    {
        if (!node->key || node->type != HASH_STRING || !node->data.string)
            continue;
        char *before = nullptr;
        if (!ht_get_string(job->vars_start, node->key, &before) || !before || strcmp(before, node->data.string) != 0)
            _add_env_change(changes, node->key, node->data.string);
    }
    ht_foreach_all(node, job->vars_start)
    {
        char *now = nullptr;
        if (node->key && !ht_get_string(job->vars, node->key, &now))
            _add_env_change(changes, node->key, nullptr);
    }
    if (changes->nb_items == 0)
        list_destroy(&changes);
    return changes;
}

/* Hands the scripts' variable changes to the main thread. Called under the state's mutex. */
void _publish_env_changes(VESK_APP *app, const SendJob *job, LIST *changes)
{
    if (!changes)
        return;
    const bool same = app->env_changes_for == job->env && app->env_changes_name && job->env_name == app->env_changes_name;
    if (!same) {
        list_empty(app->env_changes);
        free(app->env_changes_name);
        app->env_changes_name = strdup(job->env_name.c_str());
        app->env_changes_for = job->env;
    }
    while (changes->nb_items > 0)
        list_node_push(app->env_changes, list_node_shift(changes));
}

/* The request target the native engine sends for req (path, query and parameters, expanded), which a Digest
 * answer must name; the URL's path when the request text cannot be built. */
std::string _request_target(const VESK_REQUEST *req, HASH_TABLE *vars)
{
    K_URL *url = _expanded_url(req, vars);
    if (!url)
        return "/";
    std::string target = url->path ? url->path : "/";
    char error[VESK_REQUEST_TEXT_ERROR_SIZE];
    K_STR *text = vesk_request_text_build(req, vars, url, error, sizeof(error));
    if (text && text->data) {
        const char *sp = strchr(text->data, ' ');
        const char *end = sp ? strstr(sp + 1, " HTTP/") : nullptr;
        const char *eol = sp ? strstr(sp + 1, "\r\n") : nullptr;
        if (sp && end && (!eol || end < eol))
            target.assign(sp + 1, (size_t)(end - sp - 1));
    }
    if (text)
        free_kstr(&text);
    k_url_free(&url);
    return target;
}

/* One exchange with the backend the request names. 0 on success. With the jar on, the backend stores the
 * cookies of every answer (redirect hops included) and gives each hop the jar's cookies for its URL. */
int _exchange(SendJob *job, VESK_RESPONSE **resp)
{
    vesk_response_free(resp);
    VESK_APP *app = job->app;
    const bool jar = job->config.cookie_jar_enabled && app->cookie_jar;
    const VESK_COOKIE_SEND cookies{app->cookie_jar, &app->jar_mutex,
                                   job->jar_cookie.empty() ? nullptr : job->jar_cookie.c_str()};
    if (job->req->use_curl_backend)
        return vesk_curl_execute_cookies(job->req, job->vars, &job->config, jar ? &cookies : nullptr, resp);
    return vesk_request_execute_cookies(job->req, &job->config, job->vars, jar ? &cookies : nullptr, resp);
}

/* Writes a line that may carry credentials (a URL with a password, a curl command) with them masked. */
void _log_redacted(const std::string &line)
{
    char *clean = vesk_log_redact(line.c_str());
    vesk_log_append("%s", clean ? clean : "");
    free(clean);
}

void _apply_auth(SendJob *job)
{
    VESK_REQUEST *req = job->req;
    std::string a, b;
    switch (req->auth_type) {
    case VESK_AUTH_BEARER:
        if (req->auth_bearer_token && _expand(req->auth_bearer_token, job->vars, &a)) {
            if (a.size() > kMaxBearer)
                a.resize(kMaxBearer);
            vesk_request_add_header(req, "Authorization", ("Bearer " + a).c_str(), 1);
        }
        break;
    case VESK_AUTH_BASIC:
        if (req->auth_basic_user && req->auth_basic_pass && _expand(req->auth_basic_user, job->vars, &a) &&
            _expand(req->auth_basic_pass, job->vars, &b)) {
            std::string pair = a + ":" + b;
            if (pair.size() > kMaxBasicPair)
                pair.resize(kMaxBasicPair);
            K_STR *raw = char_to_kstr(pair.c_str());
            K_STR *encoded = raw ? k_base64_encode(raw) : nullptr;
            if (encoded && encoded->data)
                vesk_request_add_header(req, "Authorization", ("Basic " + std::string(encoded->data)).c_str(), 1);
            if (raw)
                free_kstr(&raw);
            if (encoded)
                free_kstr(&encoded);
        }
        break;
    case VESK_AUTH_API_KEY:
        if (req->auth_apikey_name && req->auth_apikey_value && _expand(req->auth_apikey_value, job->vars, &a)) {
            if (req->auth_apikey_in_header)
                vesk_request_add_header(req, req->auth_apikey_name, a.c_str(), 1);
            else
                vesk_request_add_param(req, req->auth_apikey_name, a.c_str(), 1);
        }
        break;
    case VESK_AUTH_OAUTH2: {
        if (!req->auth_oauth2_token_url || !req->auth_oauth2_client_id || !req->auth_oauth2_client_secret)
            break;
        VESK_OAUTH2_SETTINGS oauth{};
        oauth.token_url = req->auth_oauth2_token_url;
        oauth.client_id = req->auth_oauth2_client_id;
        oauth.client_secret = req->auth_oauth2_client_secret;
        oauth.scope = req->auth_oauth2_scope;
        if (vesk_auth_oauth2_fetch_token(&oauth, &job->config) == 0 && oauth.access_token) {
            vesk_request_add_literal_header(req, "Authorization",
                                            ("Bearer " + std::string(oauth.access_token)).c_str());
            vesk_log_append("[auth] oauth2 token acquired");
        } else {
            vesk_log_append("[auth error] oauth2 token fetch failed");
        }
        free(oauth.access_token);
        break;
    }
    default:
        break;
    }
}

void _add_cookies(SendJob *job)
{
    VESK_APP *app = job->app;
    if (!job->config.cookie_jar_enabled || !app->cookie_jar)
        return;
    K_URL *url = _expanded_url(job->req, job->vars);
    if (!url)
        return;
    const VESK_COOKIE_SEND jar{app->cookie_jar, &app->jar_mutex, nullptr};
    K_STR *cookie = vesk_cookie_send_header(&jar, url->host ? url->host : "", url->path ? url->path : "/",
                                            k_url_scheme_is_tls(url->scheme));
    if (cookie && cookie->data && cookie->data[0]) {
        vesk_request_add_literal_header(job->req, "Cookie", cookie->data);
        job->jar_cookie = cookie->data;
    }
    if (cookie)
        free_kstr(&cookie);
    k_url_free(&url);
}

/* Answers a Digest challenge once. true when the request was sent again. */
bool _digest_retry(SendJob *job, VESK_RESPONSE **resp, int rc)
{
    const VESK_REQUEST *req = job->req;
    if (rc != 0 || !*resp || (*resp)->status_code != 401 || req->auth_type != VESK_AUTH_DIGEST ||
        req->use_curl_backend || !req->auth_digest_user || !req->auth_digest_pass)
        return false;
    const char *challenge = nullptr;
    list_foreach(node, (*resp)->headers)
    {
        const VESK_HEADER *h = (const VESK_HEADER *)node->ptr;
        if (h->name && h->value && strcasecmp(h->name, "WWW-Authenticate") == 0 && strncasecmp(h->value, "Digest", 6) == 0) {
            challenge = h->value;
            break;
        }
    }
    if (!challenge)
        return false;
    std::string user, pass;
    if (!_expand(req->auth_digest_user, job->vars, &user))
        user.clear();
    if (!_expand(req->auth_digest_pass, job->vars, &pass))
        pass.clear();
    const std::string uri = _request_target(req, job->vars);
    char *value = vesk_auth_digest_build(user.c_str(), pass.c_str(), req->method && *req->method ? req->method : "GET",
                                         uri.c_str(), challenge);
    if (!value)
        return false;
    vesk_request_add_literal_header(job->req, "Authorization", value);
    free(value);
    vesk_log_append("[auth] digest challenge-response retry");
    return true;
}

/* Sleeps ms milliseconds, waking early when the send is cancelled. */
void _sleep_unless_cancelled(int ms)
{
    const int64_t end = kp_monotonic_ns() + (int64_t)ms * 1000000;
    for (;;) {
        const int64_t left = end - kp_monotonic_ns();
        if (left <= 0 || vesk_cancel_is_set())
            return;
        kp_sleep_ns(left < (int64_t)VESK_APP_RETRY_SLICE_MS * 1000000 ? left : (int64_t)VESK_APP_RETRY_SLICE_MS * 1000000);
    }
}

void _log_final_line(const VESK_RESPONSE *resp, int rc)
{
    if (rc != 0) {
        vesk_log_append("<< ERROR: %s", _text(resp->error_msg) ? _text(resp->error_msg) : "unknown error");
        return;
    }
    const size_t size = resp->body && resp->body->data ? resp->body->written : 0;
    const char *status = _text(resp->status_text) ? _text(resp->status_text) : "";
    if (size < 1024)
        vesk_log_append("<< %d %s (%.0f ms, %zu B)", resp->status_code, status, resp->elapsed_ms, size);
    else if (size < 1048576)
        vesk_log_append("<< %d %s (%.0f ms, %.1f KB)", resp->status_code, status, resp->elapsed_ms, size / 1024.0);
    else
        vesk_log_append("<< %d %s (%.0f ms, %.1f MB)", resp->status_code, status, resp->elapsed_ms, size / 1048576.0);
}

/* The history entry of this send, before its result id: made from the request as the user and the scripts left
 * it, before authentication and cookies were added. */
VESK_HISTORY_ENTRY *_history_entry(const VESK_REQUEST *req)
{
    VESK_HISTORY_ENTRY *e = nullptr;
    if (!Malloc(e, VESK_HISTORY_ENTRY, 1))
        return nullptr;
    e->method = strdup(req->method && *req->method ? req->method : "GET");
    e->url = strdup(_text(req->url) ? _text(req->url) : "");
    char *json = vesk_request_to_json_string(req);
    e->request_snapshot = json ? vesk_request_from_json_string(json) : nullptr;
    free(json);
    return e;
}

void _local_timestamp(char *out, size_t size)
{
    const time_t now = time(nullptr);
    struct tm tm_now;
    localtime_r(&now, &tm_now);
    strftime(out, size, "%Y-%m-%dT%H:%M:%S", &tm_now);
}

/* Records a send that was not cancelled: the stored result (before publication, while the response is still
 * the worker's own) is done by the caller; this appends the history line and pushes the entry. */
void _record(SendJob *job, VESK_HISTORY_ENTRY *entry)
{
    VESK_APP *app = job->app;
    char path[kPathSize], results[kPathSize];
    vesk_paths_data_join(path, sizeof(path), VESK_HISTORY_FILE);
    vesk_paths_data_join(results, sizeof(results), VESK_RESULT_DIR);
    vesk_history_append(path, entry);
    pthread_mutex_lock(&app->mutex);
    vesk_app_history_push(app, entry);
    while (job->history_limit > 0 && (int)app->history->nb_items > job->history_limit) {
        VESK_HISTORY_ENTRY *old = (VESK_HISTORY_ENTRY *)list_shift_f(app->history, __FILE__, __LINE__);
        if (old && old->result_id)
            vesk_result_delete(results, old->result_id);
        vesk_history_entry_free(old);
    }
    app->history_gen++;
    pthread_mutex_unlock(&app->mutex);
}

void *_request_thread(void *arg)
{
    SendJob *job = (SendJob *)arg;
    VESK_APP *app = job->app;
    VESK_REQUEST *req = job->req;
    vesk_cancel_bind(app->cancel);

    _log_redacted(std::string(">> ") + (req->method && *req->method ? req->method : "GET") + " " +
                  (_text(req->url) ? _text(req->url) : "(no url)"));
    if (_has_text(req->pre_script)) {
        vesk_log_append("[script] running pre-request script");
        vesk_js_run_pre(app->js, _text(req->pre_script), req, job->vars);
    }
    if (_has_text(req->pre_auth_script)) {
        vesk_log_append("[script] running pre-auth script");
        vesk_js_run_pre(app->js, _text(req->pre_auth_script), req, job->vars);
    }
    VESK_HISTORY_ENTRY *entry = _history_entry(req);

    if (req->auth_type >= VESK_AUTH_BEARER && req->auth_type <= VESK_AUTH_DIGEST)
        vesk_log_append("[auth] applying %s authentication", vesk_auth_type_log_name(req->auth_type));
    _apply_auth(job);
    _add_cookies(job);
    netw_clear_thread_errors();

    VESK_RESPONSE *resp = nullptr;
    if (req->use_curl_backend) {
        K_STR *command = vesk_curl_build_command(req, job->vars, &job->config);
        if (command && command->data)
            _log_redacted(std::string("[curl] ") + command->data);
        if (command)
            free_kstr(&command);
    }
    int rc = _exchange(job, &resp);
    if (_digest_retry(job, &resp, rc))
        rc = _exchange(job, &resp);

    const int retries = req->retry_count;
    for (int i = 0; i < retries && !vesk_cancel_is_set(); i++) {
        if (rc == 0 && !resp)
            break;
        if (rc == 0 && resp->status_code < 500)
            break;
        vesk_log_append("[retry] attempt %d/%d", i + 1, retries);
        if (req->retry_delay_ms > 0)
            _sleep_unless_cancelled(req->retry_delay_ms);
        if (vesk_cancel_is_set())
            break;
        rc = _exchange(job, &resp);
    }

    for (int i = 0, n = netw_get_thread_error_count(); i < n; i++)
        vesk_log_append("[network error] %s", netw_get_thread_error(i));

    const bool cancelled = vesk_cancel_is_set() != 0;
    if (cancelled) {
        if (resp) {
            free_kstr(&resp->error_msg);
            resp->error_msg = char_to_kstr("Request cancelled by user");
        }
        vesk_log_append("<< cancelled by user (%s backend, %.0f ms)", req->use_curl_backend ? "curl" : "native",
                        resp ? resp->elapsed_ms : 0.0);
    } else if (resp) {
        _log_final_line(resp, rc);
    }
    if (!cancelled && resp && _has_text(req->post_script)) {
        vesk_log_append("[script] running post-request script");
        vesk_js_run_post(app->js, _text(req->post_script), req, resp, job->vars);
    }

    /* What the stored result needs is copied while the response is still ours; its file is written after the
     * hand-over, so the window shows the response without waiting for the disk. */
    const bool record = !cancelled && resp && entry;
    VESK_RESULT *stored = nullptr;
    bool store_failed = false;
    if (record) {
        char stamp[32];
        _local_timestamp(stamp, sizeof(stamp));
        entry->timestamp = strdup(stamp);
        entry->status_code = resp->status_code;
        entry->elapsed_ms = resp->elapsed_ms;
        if (job->config.result_store_enabled) {
            const size_t limit = (size_t)((int64_t)job->config.result_max_body_kb * 1024);
            stored = vesk_result_snapshot(stamp, entry->request_snapshot ? entry->request_snapshot : req, resp, limit);
            store_failed = !stored;
        }
    }

    LIST *changes = _env_changes(job);
    pthread_mutex_lock(&app->mutex);
    vesk_response_free(&app->response);
    app->response = resp;
    app->response_gen++;
    app->response_from_result = 0;
    app->response_truncated = 0;
    app->state = cancelled ? VESK_STATE_CANCELLED : (rc != 0 ? VESK_STATE_ERROR : VESK_STATE_DONE);
    _publish_env_changes(app, job, changes);
    pthread_mutex_unlock(&app->mutex);
    if (changes)
        list_destroy(&changes);

    if (stored) {
        char results[kPathSize];
        vesk_paths_data_join(results, sizeof(results), VESK_RESULT_DIR);
        store_failed = vesk_result_write(results, stored, &entry->result_id) != 0;
        vesk_result_free(&stored);
    }
    if (store_failed)
        vesk_log_append("[result error] could not store the response");
    if (record)
        _record(job, entry);
    else
        vesk_history_entry_free(entry);

    vesk_cancel_bind(nullptr);
    _job_free(job);
    pthread_mutex_lock(&app->mutex);
    app->workers--;
    pthread_cond_broadcast(&app->workers_done);
    pthread_mutex_unlock(&app->mutex);
    return nullptr;
}

} // namespace

void vesk_app_start_request(VESK_APP *app)
{
    if (!app || !app->active_request || !app->cancel)
        return;
    SendJob *job = new (std::nothrow) SendJob();
    if (!job)
        return;
    job->app = app;
    pthread_mutex_lock(&app->mutex);
    if (app->state == VESK_STATE_RUNNING) {
        pthread_mutex_unlock(&app->mutex);
        delete job;
        return;
    }
    job->req = _request_copy(app->active_request);
    bool ok = job->req && _config_copy(&job->config, &app->config);
    job->history_limit = vesk_app_history_limit(app);
    if (ok && app->active_env && app->active_env->vars) {
        job->env = app->active_env;
        job->env_name = app->active_env->name ? app->active_env->name : "";
        job->vars = _vars_copy(app->active_env->vars);
        job->vars_start = _vars_copy(app->active_env->vars);
        ok = job->vars && job->vars_start;
    }
    if (ok) {
        app->state = VESK_STATE_RUNNING;
        app->send_time = (double)kp_monotonic_ns() / 1e9;
        app->workers++;
    }
    pthread_mutex_unlock(&app->mutex);
    if (!ok) {
        k_log(ERR, "vesk_app_start_request: no memory for the copy of the request");
        _job_free(job);
        return;
    }
    vesk_cancel_reset_on(app->cancel);

    pthread_t thread;
    if (pthread_create(&thread, nullptr, _request_thread, job) == 0) {
        pthread_detach(thread);
        return;
    }
    /* Nothing would ever publish: end the send here instead of leaving it in flight. */
    _job_free(job);
    pthread_mutex_lock(&app->mutex);
    app->state = VESK_STATE_ERROR;
    app->response_gen++;
    app->workers--;
    pthread_cond_broadcast(&app->workers_done);
    pthread_mutex_unlock(&app->mutex);
    vesk_log_append("[error] could not start request thread");
}
