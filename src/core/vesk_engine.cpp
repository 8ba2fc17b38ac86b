/* The engine's entry point: URL expansion and parsing, the first exchange and the redirect hops. */
#include "vesk_engine.h"

#include <string.h>
#include <strings.h>

#include <string>

#include "k_common.h"
#include "k_log.h"
#include "k_platform.h"
#include "vesk_cancel.h"
#include "vesk_engine_private.h"
#include "vesk_log.h"
#include "vesk_request_text.h"

namespace {

using namespace vesk_engine;

struct UrlGuard {
    K_URL *url = nullptr;
    ~UrlGuard() { k_url_free(&url); }
};

struct RequestGuard {
    VESK_REQUEST *req = nullptr;
    ~RequestGuard() { vesk_request_free(&req); }
};

/* Empties the response for the next hop; the timing phases stay until that hop overwrites them. */
void _clear_for_next_hop(VESK_RESPONSE *resp)
{
    free_kstr(&resp->status_text);
    free_kstr(&resp->body);
    free_kstr(&resp->body_pretty);
    free_kstr(&resp->error_msg);
    LIST *fresh = new_generic_list(LIST_UNLIMITED);
    if (fresh) {
        list_destroy(&resp->headers);
        resp->headers = fresh;
    } else {
        list_empty(resp->headers);
    }
    resp->status_code = 0;
}

/* Same scheme, host and port: where credentials meant for the first URL may still go. */
bool _same_origin(const K_URL *a, const K_URL *b)
{
    return k_url_scheme_equals(a->scheme, b->scheme) && strcasecmp(a->host, b->host) == 0 &&
           k_url_effective_port(a) == k_url_effective_port(b);
}

/* Drops the entries named `name` (any case) from a header or parameter list. */
template <typename ENTRY> void _drop_named(LIST *list, char *ENTRY::*key, const char *name, void (*destroy)(void *))
{
    list_foreach(node, list)
    {
        ENTRY *e = (ENTRY *)node->ptr;
        if (e && e->*key && strcasecmp(e->*key, name) == 0)
            destroy(remove_list_node_f(list, node));
    }
}

/* A copy of req without the credentials that belong to its first origin: Authorization, Proxy-Authorization,
 * Cookie and the API key. NULL when memory runs out. */
VESK_REQUEST *_without_credentials(const VESK_REQUEST *req)
{
    VESK_REQUEST *copy = vesk_request_new();
    if (!copy)
        return nullptr;
    vesk_request_copy_fields(copy, req);
    for (const char *name : {"Authorization", "Proxy-Authorization", "Cookie"})
        _drop_named(copy->headers, &VESK_HEADER::name, name, vesk_header_free);
    if (req->auth_type == VESK_AUTH_API_KEY && req->auth_apikey_name && req->auth_apikey_name[0]) {
        if (req->auth_apikey_in_header)
            _drop_named(copy->headers, &VESK_HEADER::name, req->auth_apikey_name, vesk_header_free);
        else
            _drop_named(copy->params, &VESK_PARAM::key, req->auth_apikey_name, vesk_param_free);
    }
    return copy;
}

/* Drops the last header named `name` (any case) whose value is exactly `value`. */
void _drop_last(LIST *headers, const char *name, const char *value)
{
    LIST_NODE *found = nullptr;
    list_foreach(node, headers)
    {
        const VESK_HEADER *h = (const VESK_HEADER *)node->ptr;
        if (h && h->name && h->value && strcasecmp(h->name, name) == 0 && strcmp(h->value, value) == 0)
            found = node;
    }
    if (found)
        vesk_header_free(remove_list_node_f(headers, found));
}

/* The request one exchange sends to url: base itself, or, when the jar's cookies for url are not what base
 * carries, a copy in *own with the jar's Cookie line for url in place of the one base got from the jar.
 * `carries_first` tells whether base still holds the caller's line (cookies->first_header). NULL when memory
 * runs out. */
const VESK_REQUEST *_with_jar_cookies(const VESK_REQUEST *base, bool carries_first, const VESK_COOKIE_SEND *cookies,
                                      const K_URL *url, RequestGuard *own)
{
    if (!cookies || !cookies->jar)
        return base;
    K_STR *line = vesk_cookie_send_header(cookies, url->host ? url->host : "", url->path ? url->path : "/",
                                          k_url_scheme_is_tls(url->scheme));
    const char *now = line && line->data ? line->data : "";
    const char *had = carries_first && cookies->first_header ? cookies->first_header : "";
    if (strcmp(now, had) == 0) {
        free_kstr(&line);
        return base;
    }
    vesk_request_free(&own->req);
    own->req = vesk_request_new();
    if (own->req) {
        vesk_request_copy_fields(own->req, base);
        if (had[0])
            _drop_last(own->req->headers, "Cookie", had);
        if (now[0])
            vesk_request_add_literal_header(own->req, "Cookie", now);
    }
    free_kstr(&line);
    return own->req;
}

/* Keeps the cookies of an answer that arrived, under the host that gave it. */
void _store_cookies(const VESK_COOKIE_SEND *cookies, const VESK_RESPONSE *resp, const K_URL *url, int rc)
{
    if (rc == 0 && cookies)
        vesk_cookie_send_store(cookies, resp->headers, url->host ? url->host : "");
}

/* The URL a Location value leads to from the current URL: absolute URLs as they are, anything else resolved
 * against the current URL. Empty when it cannot be built. */
std::string _redirect_target(const K_URL *current, const char *location)
{
    K_STR *base = k_url_build(current);
    if (!base)
        return "";
    K_STR *next = k_url_resolve(base->data, location);
    free_kstr(&base);
    std::string out = next && next->data ? std::string(next->data, next->written) : "";
    free_kstr(&next);
    if (out.size() > VESK_ENGINE_MAX_LOCATION)
        out.resize(VESK_ENGINE_MAX_LOCATION);
    return out;
}

} // namespace

int vesk_request_execute(const VESK_REQUEST *req, const VESK_CONFIG *config, struct HASH_TABLE *vars,
                         VESK_RESPONSE **response)
{
    return vesk_request_execute_cookies(req, config, vars, nullptr, response);
}

int vesk_request_execute_cookies(const VESK_REQUEST *req, const VESK_CONFIG *config, struct HASH_TABLE *vars,
                                 const VESK_COOKIE_SEND *cookies, VESK_RESPONSE **response)
{
    if (!req || !config || !response)
        return -1;
    VESK_RESPONSE *resp = *response = vesk_response_new();
    if (!resp)
        return -1;

    K_STR *expanded = req->url && req->url->data ? k_str_template_expand(req->url->data, vars) : nullptr;
    std::string url_text = expanded && expanded->data ? std::string(expanded->data, expanded->written) : "";
    free_kstr(&expanded);
    if (url_text.empty()) {
        _set_error(resp, "Empty or invalid URL");
        return -1;
    }
    UrlGuard url;
    url.url = k_url_parse(url_text.c_str());
    if (!url.url) {
        _set_error(resp, "Failed to parse URL");
        return -1;
    }

    const int64_t start = kp_monotonic_ns();
    RequestGuard with_cookies; /* the request of the current exchange when the jar changed its Cookie line */
    const VESK_REQUEST *send_req = _with_jar_cookies(req, true, cookies, url.url, &with_cookies);
    int rc = -1;
    if (send_req)
        rc = _execute_once(send_req, config, vars, url.url, resp);
    else
        _set_error(resp, "Allocation failed");
    _store_cookies(cookies, resp, url.url, rc);

    const int limit = req->max_redirects >= 1 ? req->max_redirects : VESK_ENGINE_DEFAULT_MAX_REDIRECTS;
    UrlGuard first; /* the origin the request's credentials belong to */
    RequestGuard stripped;
    int hops = 0;
    while (rc == 0 && req->follow_redirects && !vesk_cancel_is_set() && resp->status_code >= 300 &&
           resp->status_code <= 399) {
        if (hops >= limit)
            break;
        const char *location = vesk_response_header(resp, "Location");
        if (!location || !location[0])
            break;
        std::string target = _redirect_target(url.url, location);
        K_URL *next = target.empty() ? nullptr : k_url_parse(target.c_str());
        /* Only web URLs are followed; anything else is handed back as the 3xx answer it is. */
        if (!next || !(k_url_scheme_equals(next->scheme, "http") || k_url_scheme_equals(next->scheme, "https"))) {
            k_url_free(&next);
            break;
        }
        _clear_for_next_hop(resp);
        if (!first.url) {
            first.url = url.url;
            url.url = nullptr;
        }
        k_url_free(&url.url);
        url.url = next;
        const VESK_REQUEST *hop_req = req;
        if (!_same_origin(first.url, url.url)) {
            if (!stripped.req) {
                stripped.req = _without_credentials(req);
                if (!stripped.req) {
                    _set_error(resp, "Allocation failed");
                    rc = -1;
                    break;
                }
                vesk_log_append("[redirect] to %s: Authorization, Proxy-Authorization, Cookie and API-key "
                                "credentials are not sent to another origin",
                                url.url->host[0] ? url.url->host : "(unknown)");
            }
            hop_req = stripped.req;
        }
        hop_req = _with_jar_cookies(hop_req, hop_req == req, cookies, url.url, &with_cookies);
        if (!hop_req) {
            _set_error(resp, "Allocation failed");
            rc = -1;
            break;
        }
        rc = _execute_once(hop_req, config, vars, url.url, resp);
        _store_cookies(cookies, resp, url.url, rc);
        hops++;
    }

    const int64_t elapsed_ns = kp_monotonic_ns() - start;
    resp->elapsed_ms = (double)(elapsed_ns / 1000000000) * 1000.0 + (double)(elapsed_ns % 1000000000) / 1000000.0;
    return rc;
}
