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
    int rc = _execute_once(req, config, vars, url.url, resp);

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
        rc = _execute_once(hop_req, config, vars, url.url, resp);
        hops++;
    }

    const int64_t elapsed_ns = kp_monotonic_ns() - start;
    resp->elapsed_ms = (double)(elapsed_ns / 1000000000) * 1000.0 + (double)(elapsed_ns % 1000000000) / 1000000.0;
    return rc;
}
