/*
 * Keeps responses as one JSON file each in a results folder and reads them back. A save is split
 * in two: vesk_result_snapshot copies what is needed from a request and a response into a
 * VESK_RESULT, then vesk_result_write claims a new id by creating its file exclusively, serializes
 * the record through _result_to_json and writes it out. vesk_result_load parses a file back into a
 * record, and vesk_result_to_response turns a record into a VESK_RESPONSE again. Load and delete
 * refuse any id not in the exact stored form, and prune deletes only names in that form, so only
 * result files directly in the folder are touched.
 */
#include "vesk_result.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <new>
#include <string>

#include <cjson/cJSON.h>

#include "k_common.h"
#include "k_log.h"
#include "k_platform.h"
#include "vesk_json_file.h"

namespace {

char *_dup(const char *s)
{
    return s ? strdup(s) : nullptr;
}

const char *_or_empty(const char *s)
{
    return s ? s : "";
}

// Builds "dir/id.json"; snprintf cuts a path longer than size instead of writing past the buffer.
void _result_path(char *buffer, size_t size, const char *dir, const char *id)
{
    snprintf(buffer, size, "%s/%s.json", dir, id);
}

// Tells whether a file is still there by trying to open it for reading; the descriptor is closed
// at once.
bool _result_file_exists(const char *path)
{
    int fd = kp_open(path, O_RDONLY, 0);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// Reads a JSON number as int64_t: non-numbers and NaN give 0, and values at or beyond ±9.2e18 are
// clamped, since converting a double outside the int64_t range is undefined; e.g. 1e19 gives
// INT64_MAX and 1500.7 gives 1500.
int64_t _to_int64(const cJSON *item)
{
    if (!cJSON_IsNumber(item) || isnan(item->valuedouble))
        return 0;
    double v = item->valuedouble;
    if (v >= 9.2e18)
        return INT64_MAX;
    if (v <= -9.2e18)
        return INT64_MIN;
    return (int64_t)v;
}

// Only a non-empty string member counts, so a missing, non-string or empty member gives NULL; load
// relies on this to leave absent text fields and an empty body as NULL.
const char *_member_text(const cJSON *obj, const char *key)
{
    const cJSON *item = cJSON_GetObjectItem(obj, key);
    return cJSON_IsString(item) && item->valuestring && item->valuestring[0] ? item->valuestring : nullptr;
}

// Deep-copies each header so dst owns its own name and value; a header whose record cannot be
// allocated is skipped, one the list refuses is freed, and the function reports true in every
// case.
bool _copy_headers(LIST *dst, const LIST *src)
{
    list_foreach(node, const_cast<LIST *>(src))
    {
        const VESK_HEADER *h = static_cast<const VESK_HEADER *>(node->ptr);
        VESK_HEADER *copy = nullptr;
        Malloc(copy, VESK_HEADER, 1);
        if (!copy)
            continue;
        copy->name = _dup(h->name);
        copy->value = _dup(h->value);
        copy->enabled = h->enabled;
        if (!list_push(dst, copy, vesk_header_free))
            vesk_header_free(copy);
    }
    return true;
}

// Serializes every field of the record into one cJSON object, with the timing phases nested under
// "timing"; NULL text fields are written as "". It gives NULL only when the object, the header
// array or the timing object cannot be created, while a header item that cannot be created is left
// out.
cJSON *_result_to_json(const VESK_RESULT *r)
{
    cJSON *obj = cJSON_CreateObject();
    if (!obj)
        return nullptr;
    cJSON_AddStringToObject(obj, "id", _or_empty(r->id));
    cJSON_AddStringToObject(obj, "timestamp", _or_empty(r->timestamp));
    cJSON_AddStringToObject(obj, "method", _or_empty(r->method));
    cJSON_AddStringToObject(obj, "url", _or_empty(r->url));
    cJSON_AddNumberToObject(obj, "status_code", r->status_code);
    cJSON_AddStringToObject(obj, "status_text", _or_empty(r->status_text));
    cJSON_AddNumberToObject(obj, "elapsed_ms", r->elapsed_ms);
    cJSON_AddNumberToObject(obj, "body_kind", r->body_kind);
    cJSON_AddNumberToObject(obj, "truncated", r->truncated);
    cJSON *headers = cJSON_AddArrayToObject(obj, "headers");
    if (!headers) {
        cJSON_Delete(obj);
        return nullptr;
    }
    list_foreach(node, r->headers)
    {
        const VESK_HEADER *h = static_cast<const VESK_HEADER *>(node->ptr);
        cJSON *item = cJSON_CreateObject();
        if (!item)
            continue;
        cJSON_AddStringToObject(item, "name", _or_empty(h->name));
        cJSON_AddStringToObject(item, "value", _or_empty(h->value));
        cJSON_AddNumberToObject(item, "enabled", h->enabled);
        cJSON_AddItemToArray(headers, item);
    }
    // cJSON stores the body as a C string, so it ends at the first NUL; vesk_result_snapshot has
    // already cut the body there and set truncated.
    cJSON_AddStringToObject(obj, "body", r->body && r->body->data ? r->body->data : "");
    cJSON *timing = cJSON_AddObjectToObject(obj, "timing");
    if (!timing) {
        cJSON_Delete(obj);
        return nullptr;
    }
    // The int64_t microsecond counts become doubles, the only number type cJSON holds; _to_int64
    // turns them back on load.
    cJSON_AddNumberToObject(timing, "prepare_us", (double)r->prepare_us);
    cJSON_AddNumberToObject(timing, "dns_us", (double)r->dns_us);
    cJSON_AddNumberToObject(timing, "tcp_us", (double)r->tcp_us);
    cJSON_AddNumberToObject(timing, "ssl_us", (double)r->ssl_us);
    cJSON_AddNumberToObject(timing, "wait_us", (double)r->wait_us);
    cJSON_AddNumberToObject(timing, "download_us", (double)r->download_us);
    cJSON_AddNumberToObject(timing, "process_us", (double)r->process_us);
    cJSON_AddNumberToObject(timing, "total_us", (double)r->total_us);
    cJSON_AddNumberToObject(timing, "has_timing", r->has_timing);
    return obj;
}

} // namespace

// The header list is created here so a new record always has one; if it cannot be created the
// record is released and NULL returned.
VESK_RESULT *vesk_result_new(void)
{
    VESK_RESULT *result = nullptr;
    Malloc(result, VESK_RESULT, 1);
    if (!result)
        return nullptr;
    result->headers = new_generic_list(LIST_UNLIMITED);
    if (!result->headers) {
        free(result);
        return nullptr;
    }
    return result;
}

// Frees each owned string, the headers with vesk_header_free before the list itself, and the body,
// then clears the caller's pointer so a second call does nothing.
void vesk_result_free(VESK_RESULT **result)
{
    if (!result || !*result)
        return;
    VESK_RESULT *r = *result;
    free(r->id);
    free(r->timestamp);
    free(r->method);
    free(r->url);
    free(r->status_text);
    if (r->headers) {
        list_empty_with_f(r->headers, vesk_header_free);
        list_destroy(&r->headers);
    }
    if (r->body)
        free_kstr(&r->body);
    free(r);
    *result = nullptr;
}

int vesk_result_id_is_valid(const char *id)
{
    if (!id || strlen(id) != VESK_RESULT_ID_LENGTH)
        return 0;
    // Positions 8 and 15 must be '-' and every other position a decimal digit, so
    // "12345678-123456-123" passes while any '/', '.' or letter fails.
    for (int i = 0; i < VESK_RESULT_ID_LENGTH; i++) {
        bool dash = i == 8 || i == 15;
        if (dash ? id[i] != '-' : (id[i] < '0' || id[i] > '9'))
            return 0;
    }
    return 1;
}

// Copies rather than borrows every field, so the result stays usable after req and resp are freed;
// a failed strdup leaves that field NULL, and apart from the record itself only a failed body copy
// discards the snapshot.
VESK_RESULT *vesk_result_snapshot(const char *timestamp, const VESK_REQUEST *req, const VESK_RESPONSE *resp,
                                  size_t max_body)
{
    k_assert(timestamp, return nullptr);
    k_assert(req, return nullptr);
    k_assert(resp, return nullptr);
    VESK_RESULT *r = vesk_result_new();
    if (!r)
        return nullptr;
    r->timestamp = strdup(timestamp);
    r->method = _dup(req->method);
    r->url = req->url && req->url->data ? strdup(req->url->data) : nullptr;
    r->status_code = resp->status_code;
    r->status_text = resp->status_text && resp->status_text->data ? strdup(resp->status_text->data) : nullptr;
    r->elapsed_ms = resp->elapsed_ms;
    r->body_kind = resp->body_kind;
    r->prepare_us = resp->prepare_us;
    r->dns_us = resp->dns_us;
    r->tcp_us = resp->tcp_us;
    r->ssl_us = resp->ssl_us;
    r->wait_us = resp->wait_us;
    r->download_us = resp->download_us;
    r->process_us = resp->process_us;
    r->total_us = resp->total_us;
    r->has_timing = resp->has_timing;
    _copy_headers(r->headers, resp->headers);

    // Caps first, then looks for a NUL inside the kept part: with 100 body bytes, max_body 64 and
    // a NUL at byte 40, stored goes to 64 and then 40, and truncated is 1 either way.
    if (resp->body && resp->body->data && resp->body->written > 0) {
        size_t stored = resp->body->written;
        if (max_body > 0 && max_body < stored) {
            stored = max_body;
            r->truncated = 1;
        }
        /* The body is kept as a JSON string, which ends at a NUL byte: say so instead of posing as complete. */
        const void *nul = memchr(resp->body->data, '\0', stored);
        if (nul) {
            stored = (size_t)(static_cast<const char *>(nul) - resp->body->data);
            r->truncated = 1;
        }
        // One byte more than stored leaves room for the terminating NUL; a body whose first byte
        // is NUL gives an empty body marked truncated.
        r->body = new_kstr(stored + 1);
        if (!r->body || (stored > 0 && !kstrcat_bytes_ex(&r->body, resp->body->data, stored))) {
            vesk_result_free(&r);
            return nullptr;
        }
    }
    return r;
}

// Replaces r->id with the newly claimed id before serializing, so the file's "id" member matches
// its file name.
int vesk_result_write(const char *dir, VESK_RESULT *r, char **id_out)
{
    k_assert(dir, return -1);
    k_assert(r, return -1);
    k_assert(id_out, return -1);
    *id_out = nullptr;
    // The result is not checked: an existing folder is fine, and a folder that could not be made
    // shows up as a failed open below.
    kp_mkdir(dir, 0700);

    time_t now = time(nullptr);
    struct tm tm_now;
    char stamp[32];
    // The stamp has 15 characters and "-%03d" below adds 4, giving the 19 of VESK_RESULT_ID_LENGTH
    // that vesk_result_id_is_valid expects.
    if (!localtime_r(&now, &tm_now) || strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &tm_now) == 0) {
        k_log(ERR, "vesk_result_save: cannot format the id stamp");
        return -1;
    }

    char path[VESK_RESULT_PATH_SIZE];
    char id[64];
    int fd = -1;
    /* Creating the file exclusively is what claims the id, so two stores in one second never share it. */
    for (int n = 0; n < VESK_RESULT_IDS_PER_SECOND && fd < 0; n++) {
        snprintf(id, sizeof(id), "%s-%03d", stamp, n);
        _result_path(path, sizeof(path), dir, id);
        fd = kp_open(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
        // EEXIST only means that number is taken, so the loop tries the next one: with -000 and
        // -001 present it settles on -002; any other error stops at once.
        if (fd < 0 && errno != EEXIST) {
            k_log(ERR, "vesk_result_save: cannot write %s", path);
            return -1;
        }
    }
    if (fd < 0) {
        k_log(ERR, "vesk_result_save: no free id for %s in %s", stamp, dir);
        return -1;
    }
    free(r->id);
    r->id = strdup(id);

    cJSON *json = _result_to_json(r);
    char *text = json ? cJSON_PrintUnformatted(json) : nullptr;
    // fsync comes before close so the result is on disk before success is reported; r->id is
    // checked here because its strdup may have failed.
    bool ok = text && r->id && kp_write_all(fd, text, strlen(text)) && kp_write_all(fd, "\n", 1) && fsync(fd) == 0;
    if (close(fd) != 0)
        ok = false;
    cJSON_Delete(json);
    free(text);
    if (!ok) {
        k_log(ERR, "vesk_result_save: cannot write %s", path);
        // Removes the partly written file, so a failed store leaves no file holding the id.
        unlink(path);
        return -1;
    }
    *id_out = strdup(id);
    if (!*id_out)
        return -1;
    k_log(DEBUG, "vesk_result_save: stored %s (%zu body bytes%s)", path, r->body ? r->body->written : (size_t)0,
          r->truncated ? ", truncated" : "");
    return 0;
}

// Snapshot and write in one call; the intermediate record is freed whatever write returns.
int vesk_result_save(const char *dir, const char *timestamp, const VESK_REQUEST *req, const VESK_RESPONSE *resp,
                     size_t max_body, char **id_out)
{
    k_assert(dir, return -1);
    k_assert(id_out, return -1);
    *id_out = nullptr;
    VESK_RESULT *r = vesk_result_snapshot(timestamp, req, resp, max_body);
    if (!r)
        return -1;
    const int rc = vesk_result_write(dir, r, id_out);
    vesk_result_free(&r);
    return rc;
}

// Checking the id first means dir plus id can only name a digits-and-dashes ".json" file directly
// inside dir.
VESK_RESULT *vesk_result_load(const char *dir, const char *id)
{
    k_assert(dir, return nullptr);
    k_assert(id, return nullptr);
    if (!vesk_result_id_is_valid(id)) {
        k_log(ERR, "vesk_result_load: refused result id \"%s\"", id);
        return nullptr;
    }
    char path[VESK_RESULT_PATH_SIZE];
    _result_path(path, sizeof(path), dir, id);
    int fd = kp_open(path, O_RDONLY, 0);
    if (fd < 0) {
        k_log(DEBUG, "vesk_result_load: no result file %s", path);
        return nullptr;
    }
    std::string text;
    char *data = nullptr;
    size_t len = 0;
    bool ok = kp_read_all(fd, &data, &len) == 1;
    close(fd);
    // text.assign can throw std::bad_alloc; it is turned into a NULL return like any other read
    // failure.
    try {
        text.assign(data ? data : "", len);
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    free(data);
    // An empty or unreadable file gives NULL rather than an empty record.
    if (!ok || text.empty())
        return nullptr;
    cJSON *json = cJSON_ParseWithLength(text.data(), text.size());
    if (!json) {
        k_log(ERR, "vesk_result_load: JSON parse error in %s", path);
        return nullptr;
    }
    VESK_RESULT *r = vesk_result_new();
    if (!r) {
        cJSON_Delete(json);
        return nullptr;
    }
    // A file without its own id falls back to the id it was loaded by.
    r->id = _dup(_member_text(json, "id"));
    if (!r->id)
        r->id = strdup(id);
    r->timestamp = _dup(_member_text(json, "timestamp"));
    r->method = _dup(_member_text(json, "method"));
    r->url = _dup(_member_text(json, "url"));
    r->status_text = _dup(_member_text(json, "status_text"));
    // Numeric fields are assigned only when their member exists, so absent members leave those
    // fields of the new record untouched.
    if (const cJSON *v = cJSON_GetObjectItem(json, "status_code"))
        r->status_code = k_json_int(v, 0);
    if (const cJSON *v = cJSON_GetObjectItem(json, "body_kind"))
        r->body_kind = k_json_int(v, 0);
    if (const cJSON *v = cJSON_GetObjectItem(json, "truncated"))
        r->truncated = k_json_int(v, 0);
    if (const cJSON *v = cJSON_GetObjectItem(json, "elapsed_ms"))
        r->elapsed_ms = cJSON_IsNumber(v) ? v->valuedouble : 0.0;
    const cJSON *headers = cJSON_GetObjectItem(json, "headers");
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(item, headers)
    {
        VESK_HEADER *h = nullptr;
        Malloc(h, VESK_HEADER, 1);
        if (!h)
            continue;
        const cJSON *name = cJSON_GetObjectItem(item, "name");
        const cJSON *value = cJSON_GetObjectItem(item, "value");
        const cJSON *enabled = cJSON_GetObjectItem(item, "enabled");
        h->name = cJSON_IsString(name) ? _dup(name->valuestring) : nullptr;
        h->value = cJSON_IsString(value) ? _dup(value->valuestring) : nullptr;
        // A header without "enabled" counts as enabled.
        h->enabled = enabled ? k_json_int(enabled, 0) : 1;
        if (!list_push(r->headers, h, vesk_header_free))
            vesk_header_free(h);
    }
    // An empty or missing "body" leaves body NULL.
    if (const char *body = _member_text(json, "body"))
        r->body = char_to_kstr(body);
    if (const cJSON *timing = cJSON_GetObjectItem(json, "timing")) {
        // Pairs each timing key with its field so all eight phases go through _to_int64 the same
        // way; a missing key leaves its field unchanged.
        struct {
            const char *key;
            int64_t *field;
        } phases[] = {{"prepare_us", &r->prepare_us}, {"dns_us", &r->dns_us},
                      {"tcp_us", &r->tcp_us},         {"ssl_us", &r->ssl_us},
                      {"wait_us", &r->wait_us},       {"download_us", &r->download_us},
                      {"process_us", &r->process_us}, {"total_us", &r->total_us}};
        for (auto &p : phases)
            if (const cJSON *v = cJSON_GetObjectItem(timing, p.key))
                *p.field = _to_int64(v);
        if (const cJSON *v = cJSON_GetObjectItem(timing, "has_timing"))
            r->has_timing = k_json_int(v, 0);
    }
    cJSON_Delete(json);
    return r;
}

// Returns 0 when unlink succeeds or when the file cannot be opened afterwards, so deleting a
// result that is already gone still counts as done.
int vesk_result_delete(const char *dir, const char *id)
{
    k_assert(dir, return -1);
    k_assert(id, return -1);
    if (!vesk_result_id_is_valid(id)) {
        k_log(ERR, "vesk_result_delete: refused result id \"%s\"", id);
        return -1;
    }
    char path[VESK_RESULT_PATH_SIZE];
    _result_path(path, sizeof(path), dir, id);
    if (unlink(path) == 0 || !_result_file_exists(path))
        return 0;
    k_log(ERR, "vesk_result_delete: cannot remove %s", path);
    return -1;
}

// Scans dir once: a name of 6 to 36 characters ending in ".json" gives a candidate id by dropping
// the suffix (a stored result's name has 24), which is kept when it equals a non-NULL entry among
// the first count of keep and otherwise deleted if it is a valid id; the return counts only
// successful deletes.
int vesk_result_prune(const char *dir, const char *const *keep, int count)
{
    k_assert(dir, return -1);
    DIR *d = opendir(dir);
    if (!d) {
        k_log(DEBUG, "vesk_result_prune: no result directory %s", dir);
        return 0;
    }
    int dropped = 0;
    while (struct dirent *ent = readdir(d)) {
        size_t len = strlen(ent->d_name);
        // The minimum of 6 leaves at least one character before ".json", so dropping 5 characters
        // never runs past the start of the name.
        if (len < VESK_RESULT_PRUNE_MIN_NAME || len > VESK_RESULT_PRUNE_MAX_NAME ||
            strcmp(ent->d_name + len - 5, ".json") != 0)
            continue;
        std::string id(ent->d_name, len - 5);
        bool kept = false;
        for (int i = 0; keep && i < count && !kept; i++)
            kept = keep[i] && id == keep[i];
        /* Only files named like results are ours to delete. */
        if (!kept && vesk_result_id_is_valid(id.c_str()) && vesk_result_delete(dir, id.c_str()) == 0)
            dropped++;
    }
    closedir(d);
    if (dropped > 0)
        k_log(DEBUG, "vesk_result_prune: dropped %d orphaned result(s) in %s", dropped, dir);
    return dropped;
}

// The stored body_kind is not copied: vesk_response_finalize_body works it out again from the
// copied headers and body, which is why both are filled in before that call.
VESK_RESPONSE *vesk_result_to_response(const VESK_RESULT *result)
{
    k_assert(result, return nullptr);
    VESK_RESPONSE *resp = vesk_response_new();
    if (!resp)
        return nullptr;
    resp->status_code = result->status_code;
    if (result->status_text)
        resp->status_text = char_to_kstr(result->status_text);
    resp->elapsed_ms = result->elapsed_ms;
    resp->prepare_us = result->prepare_us;
    resp->dns_us = result->dns_us;
    resp->tcp_us = result->tcp_us;
    resp->ssl_us = result->ssl_us;
    resp->wait_us = result->wait_us;
    resp->download_us = result->download_us;
    resp->process_us = result->process_us;
    resp->total_us = result->total_us;
    resp->has_timing = result->has_timing;
    _copy_headers(resp->headers, result->headers);
    if (result->body && result->body->data)
        resp->body = char_to_kstr(result->body->data);
    vesk_response_finalize_body(resp);
    return resp;
}
