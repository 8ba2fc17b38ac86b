/* Postman collection (format version 2.0 and 2.1) and environment importers. */
#include "vesk_import.h"
#include "vesk_import_private.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <cjson/cJSON.h>

#include "k_base64.h"
#include "k_log.h"

namespace {

struct JsonFree {
    void operator()(cJSON *json) const { cJSON_Delete(json); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonFree>;

/* Member names are compared with regard to case: the exports are written by a program, never by hand. */
const cJSON *_member(const cJSON *object, const char *name)
{
    return cJSON_IsObject(object) ? cJSON_GetObjectItemCaseSensitive(object, name) : NULL;
}

const char *_string(const cJSON *object, const char *name)
{
    const cJSON *item = _member(object, name);
    return cJSON_IsString(item) ? item->valuestring : NULL;
}

/* The entries of a list member, or none when the member is no list. */
const cJSON *_array(const cJSON *item) { return cJSON_IsArray(item) ? item : NULL; }

bool _disabled(const cJSON *entry) { return cJSON_IsTrue(_member(entry, "disabled")); }

/* Reads and parses the whole file; logs "<who>: cannot read <path>" or "<who>: JSON parse error". A document
 * with anything but blanks after its value, or whose value is not an object, is no export of this kind. */
JsonPtr _load_json(const char *path, const char *who)
{
    size_t size = 0;
    int64_t too_large = 0;
    char *text = vesk_import_load_file_sized(path, &size, &too_large);
    if (!text) {
        vesk_import_log_unreadable(who, "read", path, too_large);
        return nullptr;
    }
    const char *end = NULL;
    JsonPtr root(cJSON_ParseWithLengthOpts(text, size, &end, 0));
    bool clean = root && end;
    for (const char *p = end; clean && p < text + size; p++)
        clean = *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n';
    free(text);
    if (!clean) {
        k_log(ERR, "%s: JSON parse error", who);
        return nullptr;
    }
    if (!cJSON_IsObject(root.get())) {
        k_log(ERR, "%s: no JSON object in %s", who, path);
        return nullptr;
    }
    return root;
}

/* The URL of an object without its raw text, built from its parts as Postman builds it:
 * protocol://host:port/path (the query and fragment are added by the caller). */
std::string _url_from_parts(const cJSON *url)
{
    std::string out;
    if (const char *protocol = _string(url, "protocol")) {
        std::string_view p(protocol);
        while (!p.empty() && p.back() == ':')
            p.remove_suffix(1);
        if (!p.empty())
            out.append(p).append("://");
    }
    const cJSON *host = _member(url, "host");
    if (cJSON_IsString(host)) {
        out += host->valuestring;
    } else {
        bool first = true;
        const cJSON *label;
        cJSON_ArrayForEach(label, _array(host))
        {
            if (cJSON_IsString(label)) {
                out.append(first ? "" : ".").append(label->valuestring);
                first = false;
            }
        }
    }
    const cJSON *port = _member(url, "port");
    if (cJSON_IsString(port) && *port->valuestring)
        out.append(":").append(port->valuestring);
    else if (cJSON_IsNumber(port) && port->valuedouble >= 0 && port->valuedouble <= 65535)
        out.append(":").append(std::to_string((int)port->valuedouble));
    const cJSON *path = _member(url, "path");
    if (cJSON_IsString(path) && *path->valuestring) {
        out.append(path->valuestring[0] == '/' ? "" : "/").append(path->valuestring);
    } else {
        const cJSON *segment;
        cJSON_ArrayForEach(segment, _array(path))
        {
            const char *text = cJSON_IsString(segment) ? segment->valuestring : _string(segment, "value");
            if (text)
                out.append("/").append(text);
        }
    }
    return out;
}

bool _import_url(const cJSON *url, VESK_REQUEST *req)
{
    if (cJSON_IsString(url))
        return vesk_import_set_kstr(&req->url, url->valuestring);
    if (!cJSON_IsObject(url))
        return true;
    const char *raw = _string(url, "raw");
    if (raw && !*raw)
        raw = NULL;
    std::string full = raw ? raw : _url_from_parts(url);
    std::string fragment;
    if (size_t hash = full.find('#'); hash != std::string::npos) {
        fragment = full.substr(hash);
        full.resize(hash);
    } else if (const char *h = raw ? NULL : _string(url, "hash"); h && *h) {
        fragment = std::string("#") + h;
    }
    /* Postman sends the enabled entries in the URL, whatever the method: those the raw URL lacks are added to it
     * (a parameter would become a form body on a POST without one), those it carries are not sent twice, and
     * disabled ones stay listed as parameters but unsent. */
    VeskQueryAdder query(raw ? raw : "");
    const cJSON *entry;
    cJSON_ArrayForEach(entry, _array(_member(url, "query")))
    {
        const char *key = _string(entry, "key");
        if (!key)
            continue;
        const char *value = _string(entry, "value");
        if (_disabled(entry)) {
            if (vesk_request_add_param(req, key, value ? value : "", 0) != 0)
                return false;
            continue;
        }
        /* A value that is not text is no value at all: the key alone, as Postman writes it. */
        query.add(full, key, value);
    }
    full += fragment;
    if (full.empty())
        return true;
    return vesk_import_set_kstr(&req->url, full);
}

bool _import_headers(const cJSON *headers, VESK_REQUEST *req)
{
    const cJSON *entry;
    cJSON_ArrayForEach(entry, _array(headers))
    {
        const char *key = _string(entry, "key");
        if (!key)
            continue;
        const char *value = _string(entry, "value");
        if (vesk_request_add_header(req, key, value ? value : "", _disabled(entry) ? 0 : 1) != 0)
            return false;
    }
    return true;
}

bool _import_body(const cJSON *body, VESK_REQUEST *req)
{
    const char *mode = _string(body, "mode");
    if (!mode)
        return true;
    if (strcmp(mode, "raw") == 0) {
        const char *raw = _string(body, "raw");
        if (!raw)
            return true;
        const char *language = _string(_member(_member(body, "options"), "raw"), "language");
        req->body_type = language && strcmp(language, "json") == 0 ? VESK_BODY_JSON : VESK_BODY_RAW;
        return vesk_import_set_kstr(&req->body, raw);
    }
    if (strcmp(mode, "urlencoded") == 0) {
        const cJSON *fields = _member(body, "urlencoded");
        if (!cJSON_IsArray(fields))
            return true;
        req->body_type = VESK_BODY_FORM;
        K_STR *form = NULL;
        const cJSON *entry;
        cJSON_ArrayForEach(entry, fields)
        {
            const char *key = _string(entry, "key");
            /* A form body has no place for a disabled field: leaving it out is what keeps it unsent. */
            if (!key || _disabled(entry))
                continue;
            const char *value = _string(entry, "value");
            if (vesk_import_form_append(&form, key, value ? value : "") != 0) {
                free_kstr_nolog(&form);
                return false;
            }
        }
        if (!form && !(form = char_to_kstr("")))
            return false;
        free_kstr_nolog(&req->body);
        req->body = form;
        return true;
    }
    return true;
}

/* Finds one credential in a 2.1 list of {key, value} entries (the last one wins) or in a 2.0 object of members. */
const char *_auth_value(const cJSON *params, const char *key)
{
    if (cJSON_IsObject(params))
        return _string(params, key);
    const char *found = NULL;
    const cJSON *entry;
    cJSON_ArrayForEach(entry, _array(params))
    {
        const char *k = _string(entry, "key");
        const char *v = _string(entry, "value");
        if (k && v && strcmp(k, key) == 0)
            found = v;
    }
    return found;
}

bool _import_auth(const cJSON *auth, VESK_REQUEST *req)
{
    const char *type = _string(auth, "type");
    if (!type)
        return true;
    if (strcmp(type, "bearer") == 0) {
        const cJSON *params = _member(auth, "bearer");
        auto add = [req](const char *token) {
            return vesk_request_add_header(req, "Authorization", ("Bearer " + std::string(token)).c_str(), 1) == 0;
        };
        if (cJSON_IsObject(params)) {
            const char *token = _string(params, "token");
            return !token || add(token);
        }
        const cJSON *entry;
        cJSON_ArrayForEach(entry, _array(params))
        {
            const char *k = _string(entry, "key");
            const char *v = _string(entry, "value");
            if (k && v && strcmp(k, "token") == 0 && !add(v))
                return false;
        }
        return true;
    }
    if (strcmp(type, "basic") == 0) {
        const cJSON *params = _member(auth, "basic");
        const char *user = _auth_value(params, "username");
        const char *pass = _auth_value(params, "password");
        if (!user && !pass)
            return true;
        /* Encoded now, a {{name}} could never be expanded at send time: such credentials stay readable in the
         * request's basic authentication instead. */
        if ((user && strstr(user, "{{")) || (pass && strstr(pass, "{{"))) {
            req->auth_type = VESK_AUTH_BASIC;
            return vesk_import_set_text(&req->auth_basic_user, user ? user : "") &&
                   vesk_import_set_text(&req->auth_basic_pass, pass ? pass : "");
        }
        std::string pair = std::string(user ? user : "") + ":" + (pass ? pass : "");
        K_STR *plain = NULL;
        if (char_to_kstr_ex(pair.data(), pair.size(), &plain) != TRUE)
            return false;
        K_STR *encoded = k_base64_encode(plain);
        free_kstr_nolog(&plain);
        if (!encoded)
            return false;
        std::string header = "Basic " + std::string(encoded->data ? encoded->data : "", encoded->written);
        free_kstr_nolog(&encoded);
        return vesk_request_add_header(req, "Authorization", header.c_str(), 1) == 0;
    }
    return true;
}

/* Known methods in upper case, as strict servers require them; Postman itself sends them so. Other methods keep
 * their case, which is part of their name. */
bool _set_method(VESK_REQUEST *req, const char *method)
{
    static const char *const known[] = {"GET",  "POST",   "PUT",   "PATCH", "DELETE",   "HEAD", "OPTIONS",
                                        "TRACE", "CONNECT", "COPY", "LINK", "UNLINK", "PURGE", "LOCK",
                                        "UNLOCK", "PROPFIND", "VIEW"};
    for (const char *name : known)
        if (strcasecmp(method, name) == 0)
            return vesk_import_set_text(&req->method, name);
    return vesk_import_set_text(&req->method, method);
}

bool _import_item(const cJSON *item, VESK_FOLDER *folder)
{
    VESK_REQUEST *req = vesk_request_new();
    if (!req)
        return false;
    const cJSON *request = _member(item, "request");
    bool ok = true;
    if (cJSON_IsString(request)) {
        /* The collection format allows a request to be its URL alone. */
        ok = vesk_import_set_kstr(&req->url, request->valuestring);
    } else {
        const char *method = _string(request, "method");
        ok = (!method || _set_method(req, method)) && _import_url(_member(request, "url"), req) &&
             _import_headers(_member(request, "header"), req) && _import_body(_member(request, "body"), req);
        const cJSON *auth = _member(request, "auth");
        if (ok && auth)
            ok = _import_auth(auth, req);
    }
    if (!ok || vesk_folder_add_request(folder, req) != 1) {
        vesk_request_free(&req);
        return false;
    }
    return true;
}

struct Walk {
    VESK_COLLECTION *collection;
    VESK_FOLDER *default_folder = NULL;
    int requests = 0;
    int folders = 0;
};

bool _import_items(const cJSON *items, Walk &walk, VESK_FOLDER *current)
{
    const cJSON *element;
    cJSON_ArrayForEach(element, _array(items))
    {
        const char *name = _string(element, "name");
        if (!name)
            name = "unnamed";
        const cJSON *children = _member(element, "item");
        const cJSON *request = _member(element, "request");
        if (cJSON_IsArray(children) && !request) {
            VESK_FOLDER *folder = current ? vesk_folder_add_subfolder(current, name)
                                          : vesk_collection_add_folder(walk.collection, name);
            if (!folder || !_import_items(children, walk, folder))
                return false;
            walk.folders++;
        } else if (request) {
            VESK_FOLDER *target = current;
            if (!target) {
                if (!walk.default_folder)
                    walk.default_folder = vesk_collection_add_folder(walk.collection, "default");
                target = walk.default_folder;
            }
            if (!target || !_import_item(element, target))
                return false;
            walk.requests++;
        }
    }
    return true;
}

/* What an export without requests holds instead, in words for the user. */
std::string _found_instead(const cJSON *root, const Walk &walk)
{
    if (cJSON_IsArray(_member(root, "item"))) {
        if (walk.folders == 0)
            return "the collection is empty";
        return walk.folders == 1 ? "its folder holds no requests"
                                 : "its " + std::to_string(walk.folders) + " folders hold no requests";
    }
    if (cJSON_IsObject(_member(root, "collection")))
        return "the collection is wrapped in a \"collection\" member; import the value of that member as its own file";
    if (cJSON_IsArray(_member(root, "requests")))
        return "it looks like a Postman v1 collection, which is not supported; export it again as Collection v2.1";
    if (cJSON_IsArray(_member(root, "values")))
        return "it looks like a Postman environment, not a collection";
    return "it has no \"item\" list, so it is no Postman collection";
}

int _import_env_json(const char *path, const char *list_name, const char *key_name, const char *who, VESK_ENV **out)
{
    if (!path || !out)
        return -1;
    JsonPtr root = _load_json(path, who);
    if (!root)
        return -1;
    const char *name = _string(root.get(), "name");
    VESK_ENV *env = vesk_env_new(name ? name : "Imported Environment");
    if (!env)
        return -1;
    const cJSON *list = _member(root.get(), list_name);
    const cJSON *entry;
    if (cJSON_IsArray(list)) {
        cJSON_ArrayForEach(entry, list)
        {
            const char *key = _string(entry, key_name);
            if (!key || cJSON_IsFalse(_member(entry, "enabled")))
                continue;
            const char *value = _string(entry, "value");
            vesk_env_set_var(env, key, value ? value : "");
        }
    } else if (cJSON_IsObject(list)) {
        cJSON_ArrayForEach(entry, list)
        {
            if (cJSON_IsString(entry) && entry->string)
                vesk_env_set_var(env, entry->string, entry->valuestring);
        }
    }
    *out = env;
    return 0;
}

} // namespace

int vesk_import_postman(const char *path, VESK_COLLECTION **out)
{
    vesk_import_clear_error();
    if (out)
        *out = NULL;
    if (!path || !out)
        return -1;
    JsonPtr root = _load_json(path, "vesk_import_postman");
    if (!root)
        return -1;
    const char *name = _string(_member(root.get(), "info"), "name");
    VESK_COLLECTION *collection = vesk_collection_new(name ? name : "Imported Collection");
    if (!collection)
        return -1;
    Walk walk{collection};
    if (!_import_items(_member(root.get(), "item"), walk, NULL)) {
        k_log(ERR, "vesk_import_postman: out of memory while importing %s", path);
        vesk_collection_free(&collection);
        return -1;
    }
    /* An empty collection saved as a success would hide that nothing was imported. */
    if (walk.requests == 0) {
        vesk_collection_free(&collection);
        vesk_import_log_no_requests("vesk_import_postman", path, _found_instead(root.get(), walk).c_str());
        return -1;
    }
    *out = collection;
    return 0;
}

int vesk_import_postman_env(const char *path, VESK_ENV **out)
{
    vesk_import_clear_error();
    if (out)
        *out = NULL;
    return _import_env_json(path, "values", "key", "vesk_import_postman_env", out);
}
