/* The ".bru" block reader, and the Bruno .bru file, folder and environment importers. */
#include "vesk_import.h"
#include "vesk_import_private.h"

#include <cjson/cJSON.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "k_log.h"
#include "k_platform.h"

namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view _skip_blanks(std::string_view s)
{
    size_t p = s.find_first_not_of(kBlanks);
    return p == std::string_view::npos ? std::string_view() : s.substr(p);
}

std::string_view _trim_end(std::string_view s)
{
    size_t p = s.find_last_not_of(" \t\r\n");
    return p == std::string_view::npos ? std::string_view() : s.substr(0, p + 1);
}

const char *_method_name(std::string_view block)
{
    static const char *const names[][2] = {{"get", "GET"},     {"post", "POST"}, {"put", "PUT"},
                                           {"patch", "PATCH"}, {"delete", "DELETE"}, {"head", "HEAD"},
                                           {"options", "OPTIONS"}};
    for (const auto &n : names)
        if (block == n[0])
            return n[1];
    return NULL;
}

enum class Kind { Ignored, Meta, Method, Headers, Query, BodyJson, BodyText, Form, Bearer, Basic };

struct Block {
    Kind kind = Kind::Ignored;
    size_t key_limit = 0;
    const char *method = NULL;
};

Block _block_for(std::string_view name)
{
    if (name == "meta")
        return {Kind::Meta, VESK_BRU_KEY_LIMIT_LONG, NULL};
    if (const char *m = _method_name(name))
        return {Kind::Method, VESK_BRU_KEY_LIMIT_SHORT, m};
    if (name == "headers")
        return {Kind::Headers, VESK_BRU_KEY_LIMIT_LONG, NULL};
    if (name == "params:query")
        return {Kind::Query, VESK_BRU_KEY_LIMIT_LONG, NULL};
    if (name == "body:json")
        return {Kind::BodyJson, 0, NULL};
    if (name == "body:text")
        return {Kind::BodyText, 0, NULL};
    if (name == "body:form-urlencoded")
        return {Kind::Form, VESK_BRU_KEY_LIMIT_LONG, NULL};
    if (name == "auth:bearer")
        return {Kind::Bearer, VESK_BRU_KEY_LIMIT_SHORT, NULL};
    if (name == "auth:basic")
        return {Kind::Basic, VESK_BRU_KEY_LIMIT_SHORT, NULL};
    return {};
}

/* Removes one level of block indentation: two spaces or one tab. */
std::string_view _outdent(std::string_view line)
{
    if (line.substr(0, 2) == "  ")
        line.remove_prefix(2);
    else if (!line.empty() && line[0] == '\t')
        line.remove_prefix(1);
    return line;
}

/* One key line split up: "~" stripped into enabled, a quoted key unquoted. */
struct KeyLine {
    bool enabled = true;
    std::string key;
    std::string_view value;
};

/* Keys holding ":", blanks, braces or quotes are written in double quotes (with \" for a quote), so the
 * first ":" of such a line may lie inside the key. */
bool _split_quoted_key(std::string_view content, KeyLine *out)
{
    std::string key;
    size_t i = 1;
    for (; i < content.size() && content[i] != '"'; i++) {
        if (content[i] == '\\' && i + 1 < content.size() && content[i + 1] == '"')
            i++;
        key += content[i];
    }
    if (i >= content.size())
        return false;
    std::string_view rest = _skip_blanks(content.substr(i + 1));
    if (rest.empty() || rest[0] != ':')
        return false;
    out->key = std::move(key);
    out->value = _skip_blanks(rest.substr(1));
    return true;
}

bool _split_key_line(const Block &b, std::string_view content, KeyLine *out)
{
    if ((b.kind == Kind::Headers || b.kind == Kind::Query || b.kind == Kind::Form) && !content.empty() &&
        content[0] == '~') {
        out->enabled = false;
        content = _skip_blanks(content.substr(1));
    }
    if (content.empty() || content[0] != '"' || !_split_quoted_key(content, out)) {
        size_t colon = content.find(':');
        if (colon == std::string_view::npos)
            return false;
        std::string_view key = content.substr(0, colon);
        size_t end = key.find_last_not_of(kBlanks);
        out->key = end == std::string_view::npos ? std::string() : std::string(key.substr(0, end + 1));
        out->value = _skip_blanks(content.substr(colon + 1));
    }
    return out->key.size() <= b.key_limit;
}

/* A value written over several lines stands between two lines of three single quotes. */
constexpr std::string_view kMultiLineMark = "'''";

/* The body of one kind, gathered from every block of that kind. */
struct KindBody {
    bool seen = false;
    std::string text;
};

struct Parser {
    VESK_REQUEST *req;
    char **meta_name;
    bool query_block_seen = false;
    bool method_block_seen = false;
    bool ok = true;
    /* The body mode named in the method block ("json", "text", "none" ...); empty when the file names none. */
    std::string body_mode{};
    KindBody json{}, text{}, form{};
    K_STR *form_body = NULL;

    ~Parser() { free_kstr_nolog(&form_body); }
    /* a multi-line value being collected, with the key it belongs to */
    bool in_multi_line = false;
    size_t multi_lines = 0;
    KeyLine multi_key{};
    std::string multi_value{};

    void body_line(std::string_view line, int type)
    {
        /* Body lines lose exactly the block's own indentation, so the body's own layout survives. */
        line = _outdent(line);
        req->body_type = type;
        if (req->body && req->body->written > 0)
            ok = ok && vesk_import_append(&req->body, "\n");
        ok = ok && vesk_import_append(&req->body, line);
        KindBody &kind = type == VESK_BODY_JSON ? json : text;
        if (!kind.text.empty())
            kind.text += '\n';
        kind.text += line;
    }

    void body_block_opened(Kind kind)
    {
        if (kind == Kind::BodyJson)
            json.seen = true;
        else if (kind == Kind::BodyText)
            text.seen = true;
        else if (kind == Kind::Form)
            form.seen = true;
    }

    /* The source program keeps the blocks of other body kinds when its user switches the mode; only the block
     * of the named mode is sent, and none for "none" or a kind this reader does not take. */
    void apply_body_mode()
    {
        if (!ok || body_mode.empty())
            return;
        const KindBody *chosen = body_mode == "json"             ? &json
                                 : body_mode == "text"           ? &text
                                 : body_mode == "formUrlEncoded" ? &form
                                                                 : nullptr;
        free_kstr_nolog(&req->body);
        req->body_type = VESK_BODY_NONE;
        if (!chosen || !chosen->seen)
            return;
        req->body_type = chosen == &json ? VESK_BODY_JSON : chosen == &text ? VESK_BODY_RAW : VESK_BODY_FORM;
        if (chosen == &form)
            ok = vesk_import_set_kstr(&req->body,
                                      form_body ? std::string_view(form_body->data, form_body->written) : "");
        else
            ok = vesk_import_set_kstr(&req->body, chosen->text);
    }

    void key_line(const Block &b, std::string_view line, std::string_view content)
    {
        if (in_multi_line) {
            if (content == kMultiLineMark) {
                end_multi_line(b);
            } else {
                if (multi_lines++ > 0)
                    multi_value += '\n';
                /* the block's indentation and the value's own */
                multi_value += _outdent(_outdent(line));
            }
            return;
        }
        KeyLine kl;
        if (!_split_key_line(b, content, &kl))
            return;
        if (kl.value == kMultiLineMark) {
            in_multi_line = true;
            multi_lines = 0;
            multi_key = kl;
            multi_value.clear();
            return;
        }
        apply(b, kl.enabled, kl.key, std::string(kl.value));
    }

    void end_multi_line(const Block &b)
    {
        in_multi_line = false;
        apply(b, multi_key.enabled, multi_key.key, multi_value);
    }

    void apply(const Block &b, bool enabled, const std::string &k, const std::string &v)
    {
        switch (b.kind) {
        case Kind::Meta:
            if (k == "name" && meta_name && !*meta_name)
                ok = ok && (*meta_name = strdup(v.c_str())) != NULL;
            break;
        case Kind::Method:
            if (k == "url")
                ok = ok && vesk_import_set_text(&req->method, b.method) && vesk_import_set_kstr(&req->url, v);
            else if (k == "body")
                body_mode = v;
            break;
        case Kind::Headers:
            ok = ok && vesk_request_add_header(req, k.c_str(), v.c_str(), enabled) == 0;
            break;
        case Kind::Query:
            query_block_seen = true;
            ok = ok && vesk_request_add_param(req, k.c_str(), v.c_str(), enabled) == 0;
            break;
        case Kind::Form:
            req->body_type = VESK_BODY_FORM;
            /* Disabled fields stay out of the form: there is no place to keep them in a form body. */
            if (enabled)
                ok = ok && vesk_import_form_append(&req->body, k.c_str(), v.c_str()) == 0 &&
                     vesk_import_form_append(&form_body, k.c_str(), v.c_str()) == 0;
            break;
        case Kind::Bearer:
            if (k == "token")
                ok = ok && vesk_request_add_header(req, "Authorization", ("Bearer " + v).c_str(), 1) == 0;
            break;
        case Kind::Basic:
            /* The credentials go to the request's basic authentication, never into ordinary headers. */
            if (k == "username") {
                req->auth_type = VESK_AUTH_BASIC;
                ok = ok && vesk_import_set_text(&req->auth_basic_user, v);
            } else if (k == "password") {
                req->auth_type = VESK_AUTH_BASIC;
                ok = ok && vesk_import_set_text(&req->auth_basic_pass, v);
            }
            break;
        default:
            break;
        }
    }
};

/* The reader itself; *complete is false when the text ends inside a block, as a cut-off file does, and
 * *is_request false when there was no method block ("get", "post" ...), as in a folder's settings or any other
 * text. */
int _parse_bru(const char *text, VESK_REQUEST *req, char **meta_name, bool *complete, bool *is_request)
{
    if (meta_name)
        *meta_name = NULL;
    if (complete)
        *complete = false;
    if (is_request)
        *is_request = false;
    if (!text || !req)
        return -1;
    Parser p{req, meta_name};
    std::string_view rest(text);
    bool in_block = false;
    Block block;
    while (!rest.empty() && p.ok) {
        size_t nl = rest.find('\n');
        std::string_view raw = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        std::string_view line = _trim_end(raw);
        std::string_view content = _skip_blanks(line);
        const bool free_text = in_block && (block.kind == Kind::Ignored || block.kind == Kind::BodyJson ||
                                            block.kind == Kind::BodyText);
        if (in_block) {
            /* Free-text blocks and multi-line values end only at a "}" in the first column: an indented "}"
             * belongs to their text. */
            if ((free_text || p.in_multi_line) ? line == "}" : content == "}") {
                if (p.in_multi_line)
                    p.end_multi_line(block);
                in_block = false;
                continue;
            }
            if (block.kind == Kind::BodyJson || block.kind == Kind::BodyText)
                p.body_line(line, block.kind == Kind::BodyJson ? VESK_BODY_JSON : VESK_BODY_RAW);
            else if (block.kind != Kind::Ignored && (p.in_multi_line || !content.empty()))
                p.key_line(block, line, content);
            continue;
        }
        size_t brace = content.find('{');
        if (content.empty() || brace == std::string_view::npos || brace == 0)
            continue;
        std::string_view name = content.substr(0, brace);
        name = _skip_blanks(name.substr(0, name.find_last_not_of(kBlanks) + 1));
        block = _block_for(name);
        p.method_block_seen = p.method_block_seen || block.kind == Kind::Method;
        p.body_block_opened(block.kind);
        in_block = true;
    }
    p.apply_body_mode();
    if (p.ok && p.query_block_seen)
        p.ok = vesk_import_query_once(req);
    if (!p.ok) {
        if (meta_name) {
            free(*meta_name);
            *meta_name = NULL;
        }
        return -1;
    }
    if (complete)
        *complete = !in_block;
    if (is_request)
        *is_request = p.method_block_seen;
    return 0;
}

} // namespace

int vesk_import_parse_bru(const char *text, VESK_REQUEST *req, char **meta_name)
{
    return _parse_bru(text, req, meta_name, NULL, NULL);
}

namespace {

bool _ends_with_nocase(std::string_view name, std::string_view suffix)
{
    return name.size() >= suffix.size() &&
           strncasecmp(name.data() + name.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

/* The last component of a folder path, a trailing "/" ignored; "" for "/" or "". */
std::string _last_component(const char *path)
{
    std::string_view p(path);
    while (!p.empty() && p.back() == '/')
        p.remove_suffix(1);
    size_t slash = p.rfind('/');
    return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

/* A file that is not text cannot be a .bru file; reading it as one would report success for nothing. */
bool _is_text(const char *text, size_t size)
{
    return memchr(text, 0, size) == NULL;
}

/* Why a text without a method block is refused: imported, it would be a request without a URL. */
constexpr const char *kNotARequest = "is not a .bru request: it has no method block (get, post, put ...)";

/* Why a .bru file gave no request: neither set when it cannot be read at all. */
struct BruFailure {
    int64_t too_large = 0;  /* the size of a file refused for it */
    const char *why = NULL; /* what is wrong with a file that was read */
};

/* Reads one .bru file into a new request; NULL with *failure filled when it is unreadable, too large, binary or
 * cut off. */
VESK_REQUEST *_load_bru(const char *path, char **meta_name, BruFailure *failure)
{
    size_t size = 0;
    char *text = vesk_import_load_file_sized(path, &size, &failure->too_large);
    if (!text)
        return NULL;
    VESK_REQUEST *req = NULL;
    bool complete = false, is_request = false;
    if (!_is_text(text, size)) {
        failure->why = "holds binary data, not .bru text";
    } else if (!(req = vesk_request_new()) || _parse_bru(text, req, meta_name, &complete, &is_request) != 0) {
        failure->why = "out of memory";
        vesk_request_free(&req);
    } else if (!complete) {
        failure->why = "ends inside a block (cut off?)";
        vesk_request_free(&req);
    } else if (!is_request) {
        failure->why = kNotARequest;
        vesk_request_free(&req);
    }
    free(text);
    if (!req && meta_name) {
        free(*meta_name);
        *meta_name = NULL;
    }
    return req;
}

/* What a folder walk found, so a walk without requests can say what the folder holds instead. */
struct BruFound {
    int requests = 0;
    int skipped = 0;  /* .bru files that could not be taken */
    int settings = 0; /* folder and collection settings files */
    bool environments = false;
    bool yml = false;
};

struct BruWalk {
    VESK_FOLDER *target;
    int depth;
    BruFound *found;
};

void _import_bruno_dir_walk(const char *path, VESK_FOLDER *target, int depth, BruFound *found);

void _bruno_walk_entry(const char *path, const char *name, int is_dir, void *ctx)
{
    auto *w = static_cast<BruWalk *>(ctx);
    if (is_dir) {
        /* The collection's own "environments" folder holds environments, never requests. */
        if (w->depth == 0 && strcmp(name, "environments") == 0) {
            w->found->environments = true;
            return;
        }
        /* A subfolder deeper than a collection file carries would make the whole import unsavable. */
        if (w->depth >= VESK_IMPORT_MAX_DEPTH) {
            k_log(WARNING, "vesk_import_bruno_dir: %s is deeper than %d levels and was skipped", path,
                  VESK_IMPORT_MAX_DEPTH);
            return;
        }
        if (VESK_FOLDER *sub = vesk_folder_add_subfolder(w->target, name))
            _import_bruno_dir_walk(path, sub, w->depth + 1, w->found);
        return;
    }
    if (_ends_with_nocase(name, ".yml"))
        w->found->yml = true;
    if (strlen(name) < 5 || !_ends_with_nocase(name, ".bru"))
        return;
    /* The folder and collection settings files hold no request. */
    if (strcasecmp(name, "folder.bru") == 0 || strcasecmp(name, "collection.bru") == 0) {
        w->found->settings++;
        return;
    }
    BruFailure failure;
    VESK_REQUEST *req = _load_bru(path, NULL, &failure);
    if (!req) {
        w->found->skipped++;
        k_log(WARNING, "vesk_import_bruno_dir: skipped %s: %s", path,
              failure.too_large ? vesk_import_too_large(failure.too_large)
                                : failure.why ? failure.why : "cannot read");
        return;
    }
    if (vesk_folder_add_request(w->target, req) != 1)
        vesk_request_free(&req);
    else
        w->found->requests++;
}

void _import_bruno_dir_walk(const char *path, VESK_FOLDER *target, int depth, BruFound *found)
{
    if (depth > VESK_IMPORT_MAX_DEPTH)
        return;
    BruWalk w{target, depth, found};
    if (vesk_import_list_dir(path, _bruno_walk_entry, &w) != 0)
        k_log(WARNING, "vesk_import_bruno_dir: cannot open dir %s", path);
}

/* What a folder without requests holds instead, in words for the user. */
std::string _bruno_found_instead(const BruFound &f)
{
    if (f.skipped > 0)
        return "none of its " + std::to_string(f.skipped) + " .bru files could be read";
    if (f.yml && f.settings == 0)
        return "it looks like a Bruno YAML collection, which this import does not read";
    if (f.settings > 0 || f.environments)
        return "it holds only folder, collection and environment settings";
    return "the folder holds no .bru files";
}

} // namespace

int vesk_import_bruno(const char *path, VESK_COLLECTION **out)
{
    vesk_import_clear_error();
    if (out)
        *out = NULL;
    if (!path || !out)
        return -1;
    char *meta = NULL;
    BruFailure failure;
    VESK_REQUEST *req = _load_bru(path, &meta, &failure);
    if (!req) {
        if (failure.why == kNotARequest)
            k_log(ERR, "vesk_import_bruno: %s", vesk_import_keep_reason("%s %s", path, failure.why));
        else if (failure.why)
            k_log(ERR, "vesk_import_bruno: %s %s", path, failure.why);
        else
            vesk_import_log_unreadable("vesk_import_bruno", "read", path, failure.too_large);
        return -1;
    }
    *out = vesk_import_collection_with_request(meta && *meta ? meta : "Bruno Import", req);
    free(meta);
    return *out ? 0 : -1;
}

int vesk_import_bruno_dir(const char *path, VESK_COLLECTION **out)
{
    vesk_import_clear_error();
    if (out)
        *out = NULL;
    if (!path || !out)
        return -1;
    int fd = kp_open(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK, 0);
    if (fd < 0) {
        k_log(ERR, "vesk_import_bruno_dir: cannot open dir %s", path);
        return -1;
    }
    close(fd);
    std::string name = _last_component(path);
    VESK_COLLECTION *coll = vesk_collection_new(name.empty() ? "Bruno Import" : name.c_str());
    VESK_FOLDER *folder = coll ? vesk_collection_add_folder(coll, "default") : NULL;
    if (!folder) {
        vesk_collection_free(&coll);
        return -1;
    }
    BruFound found;
    _import_bruno_dir_walk(path, folder, 0, &found);
    /* An empty collection saved as a success would hide that nothing was imported. */
    if (found.requests == 0) {
        vesk_import_log_no_requests("vesk_import_bruno_dir", path, _bruno_found_instead(found).c_str());
        vesk_collection_free(&coll);
        return -1;
    }
    *out = coll;
    return 0;
}

namespace {

/* Bruno writes this file at the top of every collection folder. */
constexpr const char *BRUNO_COLLECTION_FILE = "bruno.json";

/* A picked folder is one collection when it holds Bruno's collection file or a request file; a folder of
 * request folders alone is taken as a folder of collections. */
struct PickedFolder {
    bool is_collection = false;
    std::vector<std::pair<std::string, std::string>> subfolders; /* path, name */
};

void _picked_entry(const char *path, const char *name, int is_dir, void *ctx)
{
    auto *f = static_cast<PickedFolder *>(ctx);
    const size_t n = strlen(name);
    if (is_dir)
        f->subfolders.emplace_back(path, name);
    else if (strcmp(name, BRUNO_COLLECTION_FILE) == 0 || (n >= 5 && strcmp(name + n - 4, ".bru") == 0))
        f->is_collection = true;
}

} // namespace

int vesk_import_bruno_folder(const char *path, VESK_COLLECTION ***out, int *count)
{
    vesk_import_clear_error();
    if (out)
        *out = NULL;
    if (count)
        *count = 0;
    if (!path || !out || !count)
        return -1;
    PickedFolder picked;
    if (vesk_import_list_dir(path, _picked_entry, &picked) != 0) {
        k_log(ERR, "vesk_import_bruno_dir: cannot open dir %s", path);
        return -1;
    }
    std::vector<VESK_COLLECTION *> found;
    if (!picked.is_collection)
        for (const auto &[sub, name] : picked.subfolders) {
            VESK_COLLECTION *c = NULL;
            if (vesk_import_bruno_dir(sub.c_str(), &c) == 0 && c)
                found.push_back(c);
        }
    /* A collection, or a folder in which no subfolder was one: the whole folder's walk says what it holds. */
    if (found.empty()) {
        VESK_COLLECTION *c = NULL;
        if (vesk_import_bruno_dir(path, &c) != 0 || !c)
            return -1;
        found.push_back(c);
    }
    vesk_import_clear_error();
    VESK_COLLECTION **array = static_cast<VESK_COLLECTION **>(calloc(found.size(), sizeof(VESK_COLLECTION *)));
    if (!array) {
        for (VESK_COLLECTION *c : found)
            vesk_collection_free(&c);
        k_log(ERR, "vesk_import_bruno_folder: out of memory for %zu collections", found.size());
        return -1;
    }
    std::copy(found.begin(), found.end(), array);
    *out = array;
    *count = (int)found.size();
    return 0;
}

/* ---- environments ---- */

namespace {

struct JsonDeleter {
    void operator()(cJSON *j) const { cJSON_Delete(j); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

/* The file parsed as JSON, or NULL after logging why under the importer's name. */
JsonPtr _load_json(const char *path, const char *log_name)
{
    size_t size = 0;
    int64_t too_large = 0;
    char *text = vesk_import_load_file_sized(path, &size, &too_large);
    if (!text) {
        vesk_import_log_unreadable(log_name, "read", path, too_large);
        return nullptr;
    }
    /* A NUL inside would hide the rest of the file from the parser. */
    JsonPtr json(_is_text(text, size) ? cJSON_ParseWithLength(text, size) : NULL);
    free(text);
    if (!json)
        k_log(ERR, "%s: JSON parse error", log_name);
    return json;
}

bool _enabled(const cJSON *item)
{
    const cJSON *e = cJSON_GetObjectItemCaseSensitive(item, "enabled");
    return !cJSON_IsBool(e) || cJSON_IsTrue(e);
}

VESK_ENV *_bruno_env_from_json(const cJSON *object)
{
    const cJSON *name = cJSON_GetObjectItemCaseSensitive(object, "name");
    VESK_ENV *env =
        vesk_env_new(cJSON_IsString(name) && name->valuestring ? name->valuestring : "Imported Environment");
    if (!env)
        return NULL;
    const cJSON *vars = cJSON_GetObjectItemCaseSensitive(object, "variables");
    const cJSON *item = NULL;
    if (cJSON_IsArray(vars)) {
        cJSON_ArrayForEach(item, vars)
        {
            const cJSON *n = cJSON_GetObjectItemCaseSensitive(item, "name");
            const cJSON *v = cJSON_GetObjectItemCaseSensitive(item, "value");
            if (cJSON_IsString(n) && n->valuestring && _enabled(item))
                vesk_env_set_var(env, n->valuestring, cJSON_IsString(v) && v->valuestring ? v->valuestring : "");
        }
    } else if (cJSON_IsObject(vars)) {
        cJSON_ArrayForEach(item, vars)
        {
            if (item->string && cJSON_IsString(item) && item->valuestring)
                vesk_env_set_var(env, item->string, item->valuestring);
        }
    }
    return env;
}

} // namespace

int vesk_import_bruno_env(const char *path, VESK_ENV **out)
{
    vesk_import_clear_error();
    if (out)
        *out = NULL;
    if (!path || !out)
        return -1;
    JsonPtr json = _load_json(path, "vesk_import_bruno_env");
    if (!json)
        return -1;
    const cJSON *list = cJSON_GetObjectItemCaseSensitive(json.get(), "environments");
    const cJSON *object = cJSON_IsArray(list) ? cJSON_GetArrayItem(list, 0) : json.get();
    if (!cJSON_IsObject(object)) {
        k_log(ERR, "vesk_import_bruno_env: %s holds no environment", path);
        return -1;
    }
    *out = _bruno_env_from_json(object);
    return *out ? 0 : -1;
}

int vesk_import_bruno_env_all(const char *path, VESK_ENV ***out, int *count)
{
    vesk_import_clear_error();
    if (out)
        *out = NULL;
    if (count)
        *count = 0;
    if (!path || !out || !count)
        return -1;
    JsonPtr json = _load_json(path, "vesk_import_bruno_env_all");
    if (!json)
        return -1;
    const cJSON *list = cJSON_GetObjectItemCaseSensitive(json.get(), "environments");
    std::vector<const cJSON *> objects;
    if (cJSON_IsArray(list)) {
        const cJSON *item = NULL;
        cJSON_ArrayForEach(item, list) objects.push_back(item);
    } else {
        objects.push_back(json.get());
    }
    std::vector<VESK_ENV *> envs;
    for (const cJSON *o : objects)
        if (cJSON_IsObject(o))
            if (VESK_ENV *env = _bruno_env_from_json(o))
                envs.push_back(env);
    VESK_ENV **array = envs.empty() ? NULL : static_cast<VESK_ENV **>(calloc(envs.size(), sizeof(VESK_ENV *)));
    if (!array) {
        for (VESK_ENV *env : envs)
            vesk_env_free(&env);
        k_log(ERR, "vesk_import_bruno_env_all: %s holds no environment", path);
        return -1;
    }
    std::copy(envs.begin(), envs.end(), array);
    *out = array;
    *count = (int)envs.size();
    return 0;
}
