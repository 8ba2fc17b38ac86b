#include "vesk_request_json.h"

#include <math.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <climits>

#include "k_common.h"
#include "k_log.h"
#include "k_str.h"
#include "vesk_json_file.h"

namespace {

enum FieldKind { TEXT, KSTR, NUMBER };
/* ALWAYS members are written for every request ("" for an unset text); WHEN_SET ones only when the field
 * exists (a K_STR also needs its buffer), an empty text included. */
enum Written { ALWAYS, WHEN_SET };

struct Member {
    const char *key;
    FieldKind kind;
    Written written;
    size_t offset;
};

#define VESK_MEMBER(name, kind, written) {#name, kind, written, offsetof(VESK_REQUEST, name)}

/* The members after "method", "url", "headers" and "params", in the order they are written and read. */
const Member s_members[] = {
    VESK_MEMBER(body_type, NUMBER, ALWAYS),
    VESK_MEMBER(body, KSTR, ALWAYS),
    VESK_MEMBER(tls_verify, NUMBER, ALWAYS),
    VESK_MEMBER(tls_custom_ca_file, TEXT, ALWAYS),
    VESK_MEMBER(timeout_ms, NUMBER, ALWAYS),
    VESK_MEMBER(use_curl_backend, NUMBER, ALWAYS),
    VESK_MEMBER(graphql_query, KSTR, WHEN_SET),
    VESK_MEMBER(graphql_variables, KSTR, WHEN_SET),
    VESK_MEMBER(graphql_operation, KSTR, WHEN_SET),
    VESK_MEMBER(proxy_override, TEXT, WHEN_SET),
    VESK_MEMBER(follow_redirects, NUMBER, ALWAYS),
    VESK_MEMBER(max_redirects, NUMBER, ALWAYS),
    VESK_MEMBER(connect_timeout_ms, NUMBER, ALWAYS),
    VESK_MEMBER(retry_count, NUMBER, ALWAYS),
    VESK_MEMBER(retry_delay_ms, NUMBER, ALWAYS),
    VESK_MEMBER(compressed, NUMBER, ALWAYS),
    VESK_MEMBER(tls_client_cert, TEXT, WHEN_SET),
    VESK_MEMBER(tls_client_key, TEXT, WHEN_SET),
    VESK_MEMBER(user_agent, TEXT, WHEN_SET),
    VESK_MEMBER(auth_type, NUMBER, ALWAYS),
    VESK_MEMBER(auth_bearer_token, TEXT, WHEN_SET),
    VESK_MEMBER(auth_basic_user, TEXT, WHEN_SET),
    VESK_MEMBER(auth_basic_pass, TEXT, WHEN_SET),
    VESK_MEMBER(auth_apikey_name, TEXT, WHEN_SET),
    VESK_MEMBER(auth_apikey_value, TEXT, WHEN_SET),
    VESK_MEMBER(auth_apikey_in_header, NUMBER, ALWAYS),
    VESK_MEMBER(auth_oauth2_token_url, TEXT, WHEN_SET),
    VESK_MEMBER(auth_oauth2_client_id, TEXT, WHEN_SET),
    VESK_MEMBER(auth_oauth2_client_secret, TEXT, WHEN_SET),
    VESK_MEMBER(auth_oauth2_scope, TEXT, WHEN_SET),
    VESK_MEMBER(auth_digest_user, TEXT, WHEN_SET),
    VESK_MEMBER(auth_digest_pass, TEXT, WHEN_SET),
    VESK_MEMBER(pre_script, KSTR, WHEN_SET),
    VESK_MEMBER(pre_auth_script, KSTR, WHEN_SET),
    VESK_MEMBER(post_script, KSTR, WHEN_SET),
};

#undef VESK_MEMBER

template <typename T> T &_field(VESK_REQUEST *req, const Member &m)
{
    return *reinterpret_cast<T *>(reinterpret_cast<char *>(req) + m.offset);
}

template <typename T> const T &_field(const VESK_REQUEST *req, const Member &m)
{
    return *reinterpret_cast<const T *>(reinterpret_cast<const char *>(req) + m.offset);
}

/* The text of a K_STR up to its first NUL byte (a JSON string carries no NUL), or NULL when it has none. */
const char *_kstr_text(const K_STR *s)
{
    return s && s->data ? s->data : nullptr;
}

/* A JSON number truncated toward zero and held inside int; true and false read as 1 and 0 (a file that says
 * "tls_verify": true means verification on), any other type as 0. */
int _read_number(const cJSON *item)
{
    if (cJSON_IsBool(item))
        return cJSON_IsTrue(item) ? 1 : 0;
    return k_json_int(item, 0);
}

/* The string of a member when it is a non-empty string, else NULL. */
const char *_read_text(const cJSON *item)
{
    return cJSON_IsString(item) && item->valuestring && item->valuestring[0] ? item->valuestring : nullptr;
}

/* Texts whose empty value means something of its own, so an empty string reads back as one: an empty proxy
 * override is the choice of no proxy for the request, and an empty user or password is half of a credential
 * pair (an API key sent as the user with no password, a token as the password with no user); read as unset,
 * the pair would no longer be sent at all. */
bool _keeps_empty(const Member &m)
{
    static const size_t offsets[] = {offsetof(VESK_REQUEST, proxy_override), offsetof(VESK_REQUEST, auth_basic_user),
                                     offsetof(VESK_REQUEST, auth_basic_pass), offsetof(VESK_REQUEST, auth_digest_user),
                                     offsetof(VESK_REQUEST, auth_digest_pass)};
    for (size_t offset : offsets)
        if (m.offset == offset)
            return true;
    return false;
}

bool _add_entries(cJSON *obj, const char *key, const LIST *list, const char *name_key, bool headers)
{
    cJSON *array = cJSON_AddArrayToObject(obj, key);
    if (!array)
        return false;
    list_foreach(node, list)
    {
        const char *name, *value;
        int enabled;
        if (headers) {
            const VESK_HEADER *h = (const VESK_HEADER *)node->ptr;
            name = h->name, value = h->value, enabled = h->enabled;
        } else {
            const VESK_PARAM *p = (const VESK_PARAM *)node->ptr;
            name = p->key, value = p->value, enabled = p->enabled;
        }
        cJSON *entry = cJSON_CreateObject();
        if (!entry)
            continue;
        cJSON_AddStringToObject(entry, name_key, name ? name : "");
        cJSON_AddStringToObject(entry, "value", value ? value : "");
        cJSON_AddNumberToObject(entry, "enabled", enabled);
        cJSON_AddItemToArray(array, entry);
    }
    return true;
}

void _read_entries(VESK_REQUEST *req, const cJSON *json, const char *key, const char *name_key, bool headers)
{
    const cJSON *array = cJSON_GetObjectItem(json, key);
    if (!cJSON_IsArray(array))
        return;
    const cJSON *entry;
    cJSON_ArrayForEach(entry, array)
    {
        const cJSON *name = cJSON_IsObject(entry) ? cJSON_GetObjectItem(entry, name_key) : nullptr;
        const cJSON *value = cJSON_IsObject(entry) ? cJSON_GetObjectItem(entry, "value") : nullptr;
        const cJSON *enabled = cJSON_IsObject(entry) ? cJSON_GetObjectItem(entry, "enabled") : nullptr;
        const char *n = cJSON_IsString(name) && name->valuestring ? name->valuestring : "";
        const char *v = cJSON_IsString(value) && value->valuestring ? value->valuestring : "";
        int on = enabled ? _read_number(enabled) : 1;
        if (headers)
            vesk_request_add_header(req, n, v, on);
        else
            vesk_request_add_param(req, n, v, on);
    }
}

} // namespace

cJSON *vesk_request_to_json(const VESK_REQUEST *req)
{
    if (!req)
        return nullptr;
    cJSON *obj = cJSON_CreateObject();
    if (!obj)
        return nullptr;
    cJSON_AddStringToObject(obj, "method", req->method ? req->method : "GET");
    const char *url = _kstr_text(req->url);
    cJSON_AddStringToObject(obj, "url", url ? url : "");
    if (!_add_entries(obj, "headers", req->headers, "name", true))
        return obj;
    if (!_add_entries(obj, "params", req->params, "key", false))
        return obj;
    for (const Member &m : s_members) {
        switch (m.kind) {
        case NUMBER:
            cJSON_AddNumberToObject(obj, m.key, _field<int>(req, m));
            break;
        case TEXT: {
            const char *text = _field<char *>(req, m);
            if (text || m.written == ALWAYS)
                cJSON_AddStringToObject(obj, m.key, text ? text : "");
            break;
        }
        case KSTR: {
            const char *text = _kstr_text(_field<K_STR *>(req, m));
            if (text || m.written == ALWAYS)
                cJSON_AddStringToObject(obj, m.key, text ? text : "");
            break;
        }
        }
    }
    return obj;
}

VESK_REQUEST *vesk_request_from_json(const cJSON *json)
{
    /* Any other JSON value is not a request, not an empty one. */
    if (!cJSON_IsObject(json))
        return nullptr;
    VESK_REQUEST *req = vesk_request_new();
    if (!req)
        return nullptr;
    const cJSON *method = cJSON_GetObjectItem(json, "method");
    req->method = strdup(cJSON_IsString(method) && method->valuestring ? method->valuestring : "GET");
    const cJSON *url = cJSON_GetObjectItem(json, "url");
    if (cJSON_IsString(url) && url->valuestring)
        req->url = char_to_kstr(url->valuestring);
    _read_entries(req, json, "headers", "name", true);
    _read_entries(req, json, "params", "key", false);
    for (const Member &m : s_members) {
        const cJSON *item = cJSON_GetObjectItem(json, m.key);
        if (!item)
            continue;
        switch (m.kind) {
        case NUMBER:
            _field<int>(req, m) = _read_number(item);
            break;
        case TEXT: {
            const char *text = _read_text(item);
            if (!text && _keeps_empty(m) && cJSON_IsString(item) && item->valuestring)
                text = "";
            if (text)
                _field<char *>(req, m) = strdup(text);
            break;
        }
        case KSTR: {
            const char *text = _read_text(item);
            if (text)
                _field<K_STR *>(req, m) = char_to_kstr(text);
            break;
        }
        }
    }
    return req;
}

char *vesk_request_to_json_string(const VESK_REQUEST *req)
{
    if (!req)
        return nullptr;
    cJSON *obj = vesk_request_to_json(req);
    if (!obj)
        return nullptr;
    char *text = cJSON_PrintUnformatted(obj);
    cJSON_Delete(obj);
    return text;
}

VESK_REQUEST *vesk_request_from_json_string(const char *text)
{
    if (!text)
        return nullptr;
    cJSON *obj = cJSON_Parse(text);
    if (!obj)
        return nullptr;
    VESK_REQUEST *req = vesk_request_from_json(obj);
    cJSON_Delete(obj);
    return req;
}
