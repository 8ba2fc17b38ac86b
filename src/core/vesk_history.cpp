#include "vesk_history.h"

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <cjson/cJSON.h>

#include "k_common.h"
#include "k_log.h"
#include "k_platform.h"
#include "vesk_json_file.h"
#include "vesk_request_json.h"
#include "vesk_result.h"

namespace {

/* Append, rewrite and truncate of any history file run one at a time: a line appended between a rewrite's walk
 * of its list and its rename, or between a cut's read and its rename, would otherwise vanish. */
std::mutex g_history_lock;

char *_dup(const char *s)
{
    return s ? strdup(s) : nullptr;
}

const char *_or_empty(const char *s)
{
    return s ? s : "";
}

/* Creates the folder that holds path (one level), as the first append to a new data folder needs. */
void _make_parent(const char *path)
{
    std::string dir(path);
    size_t slash = dir.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return;
    dir.resize(slash);
    kp_mkdir(dir.c_str(), 0700);
}

/* A whole file as read, kept in the reader's own buffer: a history file may be large, and a copy would cost as
 * much again. */
struct _FileText {
    char *data = nullptr;
    size_t len = 0;
    _FileText() = default;
    _FileText(const _FileText &) = delete;
    _FileText &operator=(const _FileText &) = delete;
    ~_FileText() { free(data); }
    std::string_view view() const { return std::string_view(data ? data : "", len); }
    bool empty() const { return len == 0; }
};

/* The whole file. false when it cannot be opened (missing: *missing set) or a read fails part-way (what was read
 * is still handed out). */
bool _read_all(const char *path, _FileText &out, bool *missing)
{
    *missing = false;
    int fd = kp_open(path, O_RDONLY, 0);
    if (fd < 0) {
        *missing = errno == ENOENT;
        return false;
    }
    bool ok = kp_read_all(fd, &out.data, &out.len) == 1;
    close(fd);
    return ok;
}

/* The non-blank lines of a text, each without its trailing CR and LF bytes. */
bool _split_lines(std::string_view text, std::vector<std::string_view> &lines)
{
    try {
        lines.reserve(VESK_HISTORY_INITIAL_LINES);
        size_t pos = 0;
        while (pos < text.size()) {
            size_t nl = text.find('\n', pos);
            size_t end = nl == std::string_view::npos ? text.size() : nl;
            std::string_view line = text.substr(pos, end - pos);
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
                line.remove_suffix(1);
            if (!line.empty())
                lines.push_back(line);
            pos = end + 1;
        }
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

char *_history_entry_to_line(const VESK_HISTORY_ENTRY *e, bool with_snapshot)
{
    if (!e)
        return nullptr;
    cJSON *obj = cJSON_CreateObject();
    if (!obj)
        return nullptr;
    cJSON_AddStringToObject(obj, "timestamp", _or_empty(e->timestamp));
    cJSON_AddStringToObject(obj, "method", _or_empty(e->method));
    cJSON_AddStringToObject(obj, "url", _or_empty(e->url));
    cJSON_AddNumberToObject(obj, "status_code", e->status_code);
    cJSON_AddNumberToObject(obj, "elapsed_ms", e->elapsed_ms);
    cJSON_AddStringToObject(obj, "collection_name", _or_empty(e->collection_name));
    cJSON_AddStringToObject(obj, "request_name", _or_empty(e->request_name));
    cJSON_AddStringToObject(obj, "result_id", _or_empty(e->result_id));
    if (with_snapshot && e->request_snapshot) {
        char *snap = vesk_request_to_json_string(e->request_snapshot);
        if (snap) {
            cJSON_AddStringToObject(obj, "request_snapshot", snap);
            free(snap);
        }
    }
    char *line = cJSON_PrintUnformatted(obj);
    cJSON_Delete(obj);
    return line;
}

/* The line of an entry, never longer than a reader takes: a request too large for it (a huge body) is left out,
 * so the entry itself still loads. NULL when even that line is too long or memory runs out. */
char *_history_line(const VESK_HISTORY_ENTRY *e)
{
    char *line = _history_entry_to_line(e, true);
    if (line && strlen(line) > VESK_HISTORY_MAX_LINE) {
        k_log(WARNING, "vesk_history: the request sent to %s is too large for its history line (%zu bytes, the "
                       "limit is %d); the entry is kept without it", e->url ? e->url : "", strlen(line),
              VESK_HISTORY_MAX_LINE);
        free(line);
        line = _history_entry_to_line(e, false);
        if (line && strlen(line) > VESK_HISTORY_MAX_LINE) {
            k_log(ERR, "vesk_history: the entry for %.200s is too large for a history line", e->url ? e->url : "");
            free(line);
            line = nullptr;
        }
    }
    return line;
}

/* The JSON object a line holds as its whole text, or NULL: a line that does not parse, holds another value or
 * has anything but blanks after its value is no entry (written back as read, it would lose that part). */
cJSON *_parse_entry_object(std::string_view line)
{
    if (line.size() > VESK_HISTORY_MAX_LINE)
        return nullptr;
    const char *end = nullptr;
    cJSON *json = cJSON_ParseWithLengthOpts(line.data(), line.size(), &end, 0);
    if (!json)
        return nullptr;
    const char *stop = line.data() + line.size();
    while (end && end < stop && (*end == ' ' || *end == '\t' || *end == '\r'))
        end++;
    if (!cJSON_IsObject(json) || !end || end != stop) {
        cJSON_Delete(json);
        return nullptr;
    }
    return json;
}

bool _is_entry_line(std::string_view line)
{
    cJSON *json = _parse_entry_object(line);
    cJSON_Delete(json);
    return json != nullptr;
}

const char *_member_text(const cJSON *obj, const char *key)
{
    const cJSON *item = cJSON_GetObjectItem(obj, key);
    return cJSON_IsString(item) && item->valuestring && item->valuestring[0] ? item->valuestring : nullptr;
}

VESK_HISTORY_ENTRY *_entry_from_line(std::string_view line)
{
    cJSON *json = _parse_entry_object(line);
    if (!json)
        return nullptr;
    VESK_HISTORY_ENTRY *e = nullptr;
    Malloc(e, VESK_HISTORY_ENTRY, 1);
    if (!e) {
        cJSON_Delete(json);
        return nullptr;
    }
    e->timestamp = _dup(_member_text(json, "timestamp"));
    e->method = _dup(_member_text(json, "method"));
    e->url = _dup(_member_text(json, "url"));
    e->collection_name = _dup(_member_text(json, "collection_name"));
    e->request_name = _dup(_member_text(json, "request_name"));
    /* The file may come from elsewhere (a pulled repository): an id that is not in the exact form of a stored
     * result could name a path outside the results folder, so it is not kept. */
    const char *rid = _member_text(json, "result_id");
    if (rid && vesk_result_id_is_valid(rid))
        e->result_id = strdup(rid);
    const cJSON *sc = cJSON_GetObjectItem(json, "status_code");
    if (sc)
        e->status_code = k_json_int(sc, 0);
    const cJSON *el = cJSON_GetObjectItem(json, "elapsed_ms");
    if (el)
        e->elapsed_ms = cJSON_IsNumber(el) ? el->valuedouble : 0.0;
    const char *snap = _member_text(json, "request_snapshot");
    if (snap)
        e->request_snapshot = vesk_request_from_json_string(snap);
    cJSON_Delete(json);
    return e;
}

} // namespace

void vesk_history_entry_free(void *ptr)
{
    VESK_HISTORY_ENTRY *e = static_cast<VESK_HISTORY_ENTRY *>(ptr);
    if (!e)
        return;
    free(e->timestamp);
    free(e->method);
    free(e->url);
    free(e->collection_name);
    free(e->request_name);
    free(e->result_id);
    vesk_request_free(&e->request_snapshot);
    free(e);
}

VESK_HISTORY_ENTRY *vesk_history_entry_copy(const VESK_HISTORY_ENTRY *entry)
{
    if (!entry)
        return nullptr;
    VESK_HISTORY_ENTRY *dst = nullptr;
    Malloc(dst, VESK_HISTORY_ENTRY, 1);
    if (!dst)
        return nullptr;
    dst->timestamp = _dup(entry->timestamp);
    dst->method = _dup(entry->method);
    dst->url = _dup(entry->url);
    dst->status_code = entry->status_code;
    dst->elapsed_ms = entry->elapsed_ms;
    dst->collection_name = _dup(entry->collection_name);
    dst->request_name = _dup(entry->request_name);
    dst->result_id = _dup(entry->result_id);
    if (entry->request_snapshot) {
        char *snap = vesk_request_to_json_string(entry->request_snapshot);
        if (snap) {
            dst->request_snapshot = vesk_request_from_json_string(snap);
            free(snap);
        }
    }
    return dst;
}

int vesk_history_append(const char *path, const VESK_HISTORY_ENTRY *entry)
{
    if (!path || !entry)
        return -1;
    char *line = _history_line(entry);
    if (!line)
        return -1;
    std::string text;
    try {
        text.reserve(strlen(line) + 2);
        text = '\n';
        text += line;
        text += '\n';
    } catch (const std::bad_alloc &) {
        free(line);
        return -1;
    }
    free(line);

    std::lock_guard<std::mutex> hold(g_history_lock);
    int fd = kp_open(path, O_RDWR | O_APPEND | O_CREAT, 0600);
    if (fd < 0) {
        _make_parent(path);
        fd = kp_open(path, O_RDWR | O_APPEND | O_CREAT, 0600);
    }
    if (fd < 0) {
        k_log(ERR, "vesk_history_append: cannot open %s", path);
        return -1;
    }
    /* A file that ends inside a line (cut off by a crash or a full disk) would swallow the new line into it: the
     * new one then starts on a line of its own. */
    struct stat st;
    char last = '\n';
    if (fstat(fd, &st) == 0 && st.st_size > 0 && pread(fd, &last, 1, st.st_size - 1) != 1)
        last = '\n';
    const size_t skip = last == '\n' ? 1 : 0;
    /* One write of the whole line on an append descriptor: the line is never split by another writer. */
    bool ok = kp_write_all(fd, text.data() + skip, text.size() - skip);
    if (close(fd) != 0)
        ok = false;
    if (!ok) {
        k_log(ERR, "vesk_history_append: cannot write %s", path);
        return -1;
    }
    k_log(DEBUG, "vesk_history_append: wrote entry to %s", path);
    return 0;
}

int vesk_history_rewrite(const char *path, const LIST *list)
{
    if (!path)
        return -1;
    std::lock_guard<std::mutex> hold(g_history_lock);
    _FileText old_text;
    bool missing = false;
    if (!_read_all(path, old_text, &missing) && !missing) {
        /* Its lines that are no entries would be lost with the part not read. */
        k_log(ERR, "vesk_history_rewrite: cannot read all of %s, not rewritten", path);
        return -1;
    }
    std::vector<std::string_view> old_lines;
    if (!_split_lines(old_text.view(), old_lines)) {
        k_log(ERR, "vesk_history_rewrite: no memory for the lines of %s, not rewritten", path);
        return -1;
    }
    std::string text;
    int kept = 0;
    try {
        for (std::string_view old_line : old_lines) {
            if (_is_entry_line(old_line))
                continue;
            text.append(old_line);
            text += '\n';
            kept++;
        }
        list_foreach(node, const_cast<LIST *>(list))
        {
            char *line = _history_line(static_cast<const VESK_HISTORY_ENTRY *>(node->ptr));
            if (!line)
                continue;
            text += line;
            text += '\n';
            free(line);
        }
    } catch (const std::bad_alloc &) {
        k_log(ERR, "vesk_history_rewrite: cannot build the text of %s", path);
        return -1;
    }
    if (!kp_write_file_atomic(path, text.data(), text.size(), 0600)) {
        _make_parent(path);
        if (!kp_write_file_atomic(path, text.data(), text.size(), 0600)) {
            k_log(ERR, "vesk_history_rewrite: cannot replace %s", path);
            return -1;
        }
    }
    k_log(DEBUG, "vesk_history_rewrite: %s now holds %d entry(ies)", path, list ? (int)list->nb_items : 0);
    if (kept > 0)
        k_log(NOTICE, "vesk_history_rewrite: kept %d line(s) of %s that are no history entries", kept, path);
    return 0;
}

LIST *vesk_history_load_counted(const char *path, int max_entries, int *left_out)
{
    if (left_out)
        *left_out = 0;
    if (!path || max_entries <= 0)
        return nullptr;
    _FileText text;
    bool missing = false;
    if (!_read_all(path, text, &missing) && text.empty()) {
        if (missing)
            k_log(DEBUG, "vesk_history_load: no history file %s yet", path);
        else
            k_log(ERR, "vesk_history_load: cannot read %s", path);
        return nullptr;
    }
    std::vector<std::string_view> lines;
    _split_lines(text.view(), lines);
    LIST *list = new_generic_list(LIST_UNLIMITED);
    if (!list)
        return nullptr;
    /* From the newest line back until the list is full: lines that are no entries take no place in it. */
    std::vector<VESK_HISTORY_ENTRY *> newest_first;
    size_t too_long = 0;
    try {
        for (size_t i = lines.size(); i-- > 0 && newest_first.size() < (size_t)max_entries;) {
            if (lines[i].size() > VESK_HISTORY_MAX_LINE) {
                too_long++;
                continue;
            }
            VESK_HISTORY_ENTRY *e = _entry_from_line(lines[i]);
            if (!e)
                continue;
            try {
                newest_first.push_back(e);
            } catch (const std::bad_alloc &) {
                vesk_history_entry_free(e);
                throw;
            }
        }
    } catch (const std::bad_alloc &) {
        k_log(ERR, "vesk_history_load: no memory for the entries of %s; loaded the newest %zu", path,
              newest_first.size());
    }
    if (too_long > 0)
        k_log(WARNING, "vesk_history_load: skipped %zu line(s) of %s longer than %d bytes (kept in the file)",
              too_long, path, VESK_HISTORY_MAX_LINE);
    size_t loaded = 0;
    for (size_t i = newest_first.size(); i-- > 0;) {
        if (list_push(list, newest_first[i], vesk_history_entry_free))
            loaded++;
        else
            vesk_history_entry_free(newest_first[i]);
    }
    if (left_out)
        *left_out = (int)std::min(lines.size() - loaded, (size_t)INT_MAX);
    return list;
}

LIST *vesk_history_load(const char *path, int max_entries)
{
    return vesk_history_load_counted(path, max_entries, nullptr);
}

int vesk_history_truncate(const char *path, int max_entries)
{
    k_assert(path, return -1);
    if (max_entries <= 0)
        return -1;
    std::lock_guard<std::mutex> hold(g_history_lock);
    _FileText text;
    bool missing = false;
    if (!_read_all(path, text, &missing)) {
        if (missing)
            return 1;
        /* Cutting what was read so far would keep older lines and drop the newest ones. */
        k_log(ERR, "vesk_history_truncate: cannot read all of %s, not cut", path);
        return -1;
    }
    std::vector<std::string_view> lines;
    if (!_split_lines(text.view(), lines)) {
        k_log(ERR, "vesk_history_truncate: no memory for the lines of %s, not cut", path);
        return -1;
    }
    if (lines.size() <= (size_t)max_entries)
        return 1;
    /* The cut falls before the oldest entry kept: lines that are no entries count for nothing, and those among
     * or after the kept entries stay with them. */
    size_t entries = 0, first = 0;
    for (size_t i = lines.size(); i-- > 0;) {
        if (_is_entry_line(lines[i]) && ++entries == (size_t)max_entries) {
            first = i;
            break;
        }
    }
    if (entries < (size_t)max_entries || first == 0)
        return 1;
    std::string out;
    try {
        for (size_t i = first; i < lines.size(); i++) {
            out.append(lines[i]);
            out += '\n';
        }
    } catch (const std::bad_alloc &) {
        return -1;
    }
    if (!kp_write_file_atomic(path, out.data(), out.size(), 0600)) {
        k_log(ERR, "vesk_history_truncate: rename failed");
        return -1;
    }
    k_log(NOTICE, "History truncated: %zu -> %d entries", lines.size(), max_entries);
    return 0;
}
