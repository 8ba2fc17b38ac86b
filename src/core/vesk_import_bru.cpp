/* The shared import-file reader and the ".bru" block reader. */
#include "vesk_import.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "k_platform.h"
#include "k_url.h"

char *vesk_import_load_file(const char *path, size_t *size_out)
{
    if (size_out)
        *size_out = 0;
    if (!path)
        return NULL;
    int fd = kp_open(path, O_RDONLY, 0);
    if (fd < 0)
        return NULL;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > VESK_IMPORT_MAX_FILE) {
        close(fd);
        return NULL;
    }
    size_t want = (size_t)st.st_size;
    char *text = static_cast<char *>(malloc(want + 1));
    size_t got = 0;
    while (text && got < want) {
        ssize_t n = read(fd, text + got, want - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    close(fd);
    if (!text || got == 0) {
        free(text);
        return NULL;
    }
    text[got] = 0;
    if (size_out)
        *size_out = got;
    return text;
}

namespace {

bool _append(K_STR **body, std::string_view part)
{
    if (!*body && !(*body = new_kstr(part.size() + 16)))
        return false;
    return kstrprintf_cat_ex(body, "%.*s", (int)part.size(), part.data()) != NULL;
}

/* Percent-encodes text but leaves every complete {{...}} placeholder as written, since it is expanded later. */
bool _encode_keeping_placeholders(K_STR **body, std::string_view text)
{
    while (!text.empty()) {
        size_t open = text.find("{{");
        size_t close = open == std::string_view::npos ? open : text.find("}}", open + 2);
        std::string_view plain = close == std::string_view::npos ? text : text.substr(0, open);
        if (!plain.empty()) {
            std::string copy(plain);
            K_STR *enc = k_url_encode(copy.c_str());
            if (!enc)
                return false;
            bool ok = _append(body, std::string_view(enc->data ? enc->data : "", enc->written));
            free_kstr_nolog(&enc);
            if (!ok)
                return false;
        }
        if (close == std::string_view::npos)
            break;
        if (!_append(body, text.substr(open, close + 2 - open)))
            return false;
        text.remove_prefix(close + 2);
    }
    return true;
}

} // namespace

int vesk_import_form_append(K_STR **body, const char *key, const char *value)
{
    if (!body || !key)
        return -1;
    if (*body && (*body)->written > 0 && !_append(body, "&"))
        return -1;
    if (!_encode_keeping_placeholders(body, key) || !_append(body, "=") ||
        !_encode_keeping_placeholders(body, value ? value : ""))
        return -1;
    return 0;
}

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

bool _set_text(char **field, std::string_view value)
{
    char *copy = strndup(value.data(), value.size());
    if (!copy)
        return false;
    free(*field);
    *field = copy;
    return true;
}

bool _set_kstr(K_STR **field, std::string_view value)
{
    std::string copy(value);
    K_STR *s = char_to_kstr(copy.c_str());
    if (!s)
        return false;
    free_kstr_nolog(field);
    *field = s;
    return true;
}

struct Parser {
    VESK_REQUEST *req;
    char **meta_name;
    bool query_block_seen = false;
    bool ok = true;

    void body_line(std::string_view line, int type)
    {
        /* Body lines lose exactly the block's own indentation, so the body's own layout survives. */
        if (line.substr(0, 2) == "  ")
            line.remove_prefix(2);
        else if (!line.empty() && line[0] == '\t')
            line.remove_prefix(1);
        req->body_type = type;
        if (req->body && req->body->written > 0)
            ok = ok && _append(&req->body, "\n");
        ok = ok && _append(&req->body, line);
    }

    void key_line(const Block &b, std::string_view content)
    {
        bool enabled = true;
        if ((b.kind == Kind::Headers || b.kind == Kind::Query || b.kind == Kind::Form) && !content.empty() &&
            content[0] == '~') {
            enabled = false;
            content = _skip_blanks(content.substr(1));
        }
        size_t colon = content.find(':');
        if (colon == std::string_view::npos)
            return;
        std::string_view key = content.substr(0, colon);
        size_t end = key.find_last_not_of(kBlanks);
        key = end == std::string_view::npos ? std::string_view() : key.substr(0, end + 1);
        if (key.size() > b.key_limit)
            return;
        std::string k(key), v(_skip_blanks(content.substr(colon + 1)));
        switch (b.kind) {
        case Kind::Meta:
            if (k == "name" && meta_name && !*meta_name)
                ok = ok && (*meta_name = strdup(v.c_str())) != NULL;
            break;
        case Kind::Method:
            if (k == "url")
                ok = ok && _set_text(&req->method, b.method) && _set_kstr(&req->url, v);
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
                ok = ok && vesk_import_form_append(&req->body, k.c_str(), v.c_str()) == 0;
            break;
        case Kind::Bearer:
            if (k == "token")
                ok = ok && vesk_request_add_header(req, "Authorization", ("Bearer " + v).c_str(), 1) == 0;
            break;
        case Kind::Basic:
            /* The credentials go to the request's basic authentication, never into ordinary headers. */
            if (k == "username") {
                req->auth_type = VESK_AUTH_BASIC;
                ok = ok && _set_text(&req->auth_basic_user, v);
            } else if (k == "password") {
                req->auth_type = VESK_AUTH_BASIC;
                ok = ok && _set_text(&req->auth_basic_pass, v);
            }
            break;
        default:
            break;
        }
    }
};

} // namespace

int vesk_import_parse_bru(const char *text, VESK_REQUEST *req, char **meta_name)
{
    if (meta_name)
        *meta_name = NULL;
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
            /* Free-text blocks end only at a "}" in the first column: an indented "}" belongs to their text. */
            if (free_text ? line == "}" : content == "}") {
                in_block = false;
                continue;
            }
            if (block.kind == Kind::BodyJson || block.kind == Kind::BodyText)
                p.body_line(line, block.kind == Kind::BodyJson ? VESK_BODY_JSON : VESK_BODY_RAW);
            else if (block.kind != Kind::Ignored && !content.empty())
                p.key_line(block, content);
            continue;
        }
        size_t brace = content.find('{');
        if (content.empty() || brace == std::string_view::npos || brace == 0)
            continue;
        std::string_view name = content.substr(0, brace);
        name = _skip_blanks(name.substr(0, name.find_last_not_of(kBlanks) + 1));
        block = _block_for(name);
        in_block = true;
    }
    if (p.ok && p.query_block_seen && req->url && req->url->data) {
        /* The query is listed in its own block; the URL's copy of it would send every parameter twice. */
        char *q = strchr(req->url->data, '?');
        if (q) {
            std::string base(req->url->data, (size_t)(q - req->url->data));
            p.ok = _set_kstr(&req->url, base);
        }
    }
    if (!p.ok) {
        if (meta_name) {
            free(*meta_name);
            *meta_name = NULL;
        }
        return -1;
    }
    return 0;
}
