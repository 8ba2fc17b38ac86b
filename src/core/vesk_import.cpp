/* What every importer shares: reading an import file within its size bound, the reason the last import on this
 * thread failed, form bodies, query entries added to a URL, the folder lister and a one-request collection. */
#include "vesk_import.h"
#include "vesk_import_private.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "k_log.h"
#include "k_platform.h"
#include "k_url.h"

namespace {

/* Per thread, so imports running side by side keep their own reasons. */
thread_local std::string t_last_error;
// Holds the text of the last vesk_import_too_large call on this thread; each call overwrites it,
// so a pointer to it is good only until the next call.
thread_local char t_too_large[96];

} // namespace

// The kept reason is cleared first, so a format vasprintf cannot build leaves an empty reason
// rather than the previous one.
const char *vesk_import_keep_reason(const char *format, ...)
{
    t_last_error.clear();
    va_list args;
    va_start(args, format);
    char *text = NULL;
    if (vasprintf(&text, format, args) >= 0) {
        t_last_error = text;
        free(text);
    }
    va_end(args);
    return t_last_error.c_str();
}

const char *vesk_import_last_error(void) { return t_last_error.c_str(); }

void vesk_import_clear_error(void) { t_last_error.clear(); }

const char *vesk_import_too_large(int64_t size)
{
    snprintf(t_too_large, sizeof t_too_large, "too large: %lld bytes, the limit is 1 MiB (%d bytes)", (long long)size,
             VESK_IMPORT_MAX_FILE);
    return t_too_large;
}

// A nonzero too_large both logs and keeps a reason for the caller; a plain read failure is only
// logged and leaves the kept reason as it was.
void vesk_import_log_unreadable(const char *who, const char *verb, const char *path, int64_t too_large)
{
    if (too_large)
        k_log(ERR, "%s: %s", who, vesk_import_keep_reason("%s is %s", path, vesk_import_too_large(too_large)));
    else
        k_log(ERR, "%s: cannot %s %s", who, verb, path);
}

void vesk_import_log_no_requests(const char *who, const char *path, const char *found)
{
    k_log(ERR, "%s: %s", who, vesk_import_keep_reason("no requests found in %s: %s", path, found));
}

// Reads at most VESK_IMPORT_MAX_FILE bytes. An empty file gives NULL like a missing one, and
// refused_size is set only for a size over the limit, otherwise staying 0.
char *vesk_import_load_file_sized(const char *path, size_t *size_out, int64_t *refused_size)
{
    if (size_out)
        *size_out = 0;
    if (refused_size)
        *refused_size = 0;
    if (!path)
        return NULL;
    char *text = NULL;
    size_t got = 0;
    int64_t file_size = 0;
    const int rc = kp_read_regular_file(path, VESK_IMPORT_MAX_FILE, &text, &got, &file_size);
    if (rc == KP_FILE_BAD_SIZE && file_size > VESK_IMPORT_MAX_FILE && refused_size)
        *refused_size = file_size;
    /* Bytes read before a failing read still count, as when the file simply ended there. */
    if ((rc != KP_FILE_OK && rc != KP_FILE_READ_ERROR) || got == 0) {
        free(text);
        return NULL;
    }
    if (size_out)
        *size_out = got;
    return text;
}

char *vesk_import_load_file(const char *path, size_t *size_out)
{
    return vesk_import_load_file_sized(path, size_out, NULL);
}

bool vesk_import_append(K_STR **body, std::string_view part)
{
    if (!*body && !(*body = new_kstr(part.size() + 16)))
        return false;
    return kstrprintf_cat_ex(body, "%.*s", (int)part.size(), part.data()) != NULL;
}

namespace {

/* Percent-encodes text but leaves every complete {{...}} placeholder as written, since it is expanded later. */
bool _encode_keeping_placeholders(K_STR **body, std::string_view text)
{
    // For "a b{{x}}c" this appends the encoded "a b", then "{{x}}" unchanged, then loops on "c",
    // which has no placeholder and is encoded whole.
    while (!text.empty()) {
        size_t open = text.find("{{");
        // The closing braces are looked for after the opening pair, so "{{}}" counts as complete;
        // text with "{{" but no later "}}" is encoded whole, braces included.
        size_t close = open == std::string_view::npos ? open : text.find("}}", open + 2);
        std::string_view plain = close == std::string_view::npos ? text : text.substr(0, open);
        if (!plain.empty()) {
            std::string copy(plain);
            K_STR *enc = k_url_encode(copy.c_str());
            if (!enc)
                return false;
            bool ok = vesk_import_append(body, std::string_view(enc->data ? enc->data : "", enc->written));
            free_kstr_nolog(&enc);
            if (!ok)
                return false;
        }
        if (close == std::string_view::npos)
            break;
        if (!vesk_import_append(body, text.substr(open, close + 2 - open)))
            return false;
        text.remove_prefix(close + 2);
    }
    return true;
}

} // namespace

// Puts "&" only when the body already holds text, and writes a NULL value as empty, so key "q"
// with NULL gives "q=".
int vesk_import_form_append(K_STR **body, const char *key, const char *value)
{
    if (!body || !key)
        return -1;
    if (*body && (*body)->written > 0 && !vesk_import_append(body, "&"))
        return -1;
    if (!_encode_keeping_placeholders(body, key) || !vesk_import_append(body, "=") ||
        !_encode_keeping_placeholders(body, value ? value : ""))
        return -1;
    return 0;
}

// The new copy is made before the old text is freed, so on failure the field keeps its old value.
bool vesk_import_set_text(char **field, std::string_view value)
{
    char *copy = strndup(value.data(), value.size());
    if (!copy)
        return false;
    free(*field);
    *field = copy;
    return true;
}

bool vesk_import_set_kstr(K_STR **field, std::string_view value)
{
    K_STR *s = NULL;
    if (char_to_kstr_ex(value.data(), value.size(), &s) != TRUE)
        return false;
    free_kstr_nolog(field);
    *field = s;
    return true;
}

/* ---- query entries added to a URL ---- */

namespace {

/* A query entry's key or value as it goes into the URL: written as it stands, as the source clients write it, but
 * for the characters that would end the entry or the query there. */
std::string _query_text(const char *text, bool is_key)
{
    // Only "&" and "#", and "=" in a key, are escaped: key "a=b" becomes "a%3Db" and value "x=y&z"
    // becomes "x=y%26z"; spaces and other characters pass through.
    std::string out;
    for (const char *c = text; *c; c++) {
        if (*c == '&')
            out += "%26";
        else if (*c == '#')
            out += "%23";
        else if (*c == '=' && is_key)
            out += "%3D";
        else
            out += *c;
    }
    return out;
}

} // namespace

// Records the query pieces already written, between "?" and any "#", split at "&": for
// "h/p?a=1&b#top" they are "a=1" and "b". No "?" leaves the list empty.
VeskQueryAdder::VeskQueryAdder(std::string_view written_url)
{
    size_t q = written_url.find('?');
    if (q == std::string_view::npos)
        return;
    std::string_view query = written_url.substr(q + 1);
    query = query.substr(0, query.find('#'));
    while (!query.empty()) {
        size_t amp = query.find('&');
        pieces_.emplace_back(query.substr(0, amp));
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    }
}

void VeskQueryAdder::add(std::string &url, const char *key, const char *value)
{
    /* The written piece that already sends this entry is taken, once: two equal entries need two pieces. */
    const std::string full = std::string(key) + "=" + (value ? value : "");
    // A piece matches the full "key=value" text or, for an empty or NULL value, the bare key; a
    // matched piece is dropped and nothing is added.
    for (auto it = pieces_.begin(); it != pieces_.end(); ++it)
        if (*it == full || ((!value || !*value) && *it == key)) {
            pieces_.erase(it);
            return;
        }
    const size_t q = url.find('?');
    // The separator is "?" when there is no query yet, nothing when the URL ends in "?" or "&",
    // and "&" otherwise: "h?a=1" plus b,2 gives "h?a=1&b=2".
    url += q == std::string::npos ? "?" : (q + 1 == url.size() || url.back() == '&') ? "" : "&";
    url += _query_text(key, true);
    if (value)
        url += "=" + _query_text(value, false);
}

// Returns true when there is no URL or the rewrite succeeds, and false only when the new URL text
// cannot be made.
bool vesk_import_query_once(VESK_REQUEST *req)
{
    if (!req || !req->url || !req->url->data)
        return true;
    std::string url(req->url->data, req->url->written);
    // When vesk_request_method_has_body is false or a body type is set, the query and everything
    // after it, fragment included, are cut off and the parameter list stays as it is.
    if (!vesk_request_method_has_body(req->method) || req->body_type != VESK_BODY_NONE) {
        const size_t q = url.find('?');
        return q == std::string::npos || vesk_import_set_kstr(&req->url, url.substr(0, q));
    }
    std::string fragment;
    if (size_t hash = url.find('#'); hash != std::string::npos) {
        fragment = url.substr(hash);
        url.resize(hash);
    }
    VeskQueryAdder query(url);
    // next is read before the node is removed; disabled parameters are skipped and stay in the
    // list.
    for (LIST_NODE *node = req->params ? req->params->start : NULL, *next = NULL; node; node = next) {
        next = node->next;
        VESK_PARAM *param = static_cast<VESK_PARAM *>(node->ptr);
        if (!param->enabled)
            continue;
        query.add(url, param->key ? param->key : "", param->value ? param->value : "");
        remove_list_node_f(req->params, node);
        vesk_param_free(param);
    }
    return vesk_import_set_kstr(&req->url, url + fragment);
}

/* ---- folders ---- */

int vesk_import_list_dir(const char *path, void (*visit)(const char *path, const char *name, int is_dir, void *ctx),
                         void *ctx)
{
    // Calls visit, in sorted name order, for each folder or regular file whose name does not start
    // with a dot, after the folder is closed. Returns -1 only for a NULL argument or an unopenable
    // folder.
    if (!path || !visit)
        return -1;
    int fd = kp_open(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    DIR *dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return -1;
    }
    std::vector<std::pair<std::string, bool>> entries;
    while (struct dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        struct stat st;
        /* lstat, not stat: a symbolic link is neither followed nor listed. */
        if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))
            entries.emplace_back(e->d_name, S_ISDIR(st.st_mode));
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end());
    std::string base(path);
    if (base.empty() || base.back() != '/')
        base += '/';
    for (const auto &[name, is_dir] : entries)
        visit((base + name).c_str(), name.c_str(), is_dir ? 1 : 0, ctx);
    return 0;
}

// Takes ownership of req: on success it lives in the "default" folder, and on failure it is freed
// with the collection.
VESK_COLLECTION *vesk_import_collection_with_request(const char *name, VESK_REQUEST *req)
{
    VESK_COLLECTION *coll = vesk_collection_new(name);
    VESK_FOLDER *folder = coll ? vesk_collection_add_folder(coll, "default") : NULL;
    if (!folder || vesk_folder_add_request(folder, req) != 1) {
        vesk_request_free(&req);
        vesk_collection_free(&coll);
        return NULL;
    }
    return coll;
}
