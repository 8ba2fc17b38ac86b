#include "vesk_curl.h"

#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "k_common.h"
#include "k_log.h"
#include "k_platform.h"
#include "k_time.h"
#include "k_url.h"
#include "vesk_cancel.h"
#include "vesk_request_text.h"

namespace {

/* Longest multipart boundary taken from the first line of a built multipart body. */
constexpr size_t CURL_MAX_BOUNDARY = 127;

/* One option: its spelling on a shell line, its long name in curl's config form, and its value when it takes
 * one. A body option's value reaches curl on the body descriptor instead of inside the config text. */
struct Opt {
    std::string display;
    std::string name;
    std::string value;
    bool has_value = false;
    bool body = false;
};

struct Built {
    std::string program;
    std::vector<Opt> opts;
};

/* Thrown with the sentence that becomes the response's error when request text cannot be sent as it is. */
struct Refused {
    std::string why;
};

/* A running curl child: the read end of its output pipe, its pid and the cancellation record it was
 * registered with. Only the functions below touch the list, under its mutex. */
struct Child {
    int fd;
    pid_t pid;
    VESK_CANCEL *record;
};

struct {
    std::mutex lock;
    std::vector<Child> children;
} g_slot;

std::string _text(const K_STR *s)
{
    return s && s->data ? std::string(s->data, s->written) : std::string();
}

bool _set(const char *s)
{
    return s && s[0];
}

void _add(Built &b, const char *display, const char *name)
{
    b.opts.push_back({display, name, std::string(), false, false});
}

void _add(Built &b, const char *display, const char *name, std::string value)
{
    b.opts.push_back({display, name, std::move(value), true, false});
}

/* The body, sent exactly as these bytes. The shell line shows it as --data-raw, which sends the same bytes. */
void _add_body(Built &b, std::string bytes)
{
    b.opts.push_back({"--data-raw", "data-binary", std::move(bytes), true, true});
}

/* Whole seconds, a remainder counting as a full second; 64-bit so that the largest values do not wrap. */
std::string _seconds(int ms)
{
    return std::to_string(((int64_t)ms + 999) / 1000);
}

bool _has_user_header(const VESK_REQUEST *req, const char *name)
{
    list_foreach(node, req->headers)
    {
        const VESK_HEADER *h = static_cast<const VESK_HEADER *>(node->ptr);
        if (h && h->enabled && h->name && strcasecmp(h->name, name) == 0)
            return true;
    }
    return false;
}

/* A multipart body the editor has already encoded ("--boundary" on its first line) rather than "name=value"
 * lines; its boundary goes into *boundary. */
bool _built_multipart(const std::string &body, std::string *boundary)
{
    if (body.compare(0, 2, "--") != 0)
        return false;
    size_t end = body.find_first_of("\r\n", 2);
    if (end == std::string::npos || end == 2)
        return false;
    *boundary = body.substr(2, std::min(end - 2, CURL_MAX_BOUNDARY));
    return true;
}

void _curl_add_body(Built &b, const VESK_REQUEST *req, struct HASH_TABLE *vars)
{
    switch (req->body_type) {
    case VESK_BODY_RAW:
    case VESK_BODY_JSON:
    case VESK_BODY_FORM: {
        if (!req->body || req->body->written == 0)
            return;
        std::string body = vesk_text_expand_bytes(req->body, vars);
        if (body.empty())
            return;
        /* Without it curl labels every body as a form, and a JSON body reaches the server as form fields. */
        if (req->body_type == VESK_BODY_JSON && !_has_user_header(req, "Content-Type"))
            _add(b, "-H", "header", "Content-Type: application/json");
        _add_body(b, std::move(body));
        return;
    }
    case VESK_BODY_MULTIPART: {
        std::string stored = _text(req->body);
        std::string boundary;
        if (_built_multipart(stored, &boundary)) {
            /* Already encoded (and expanded) by the editor: sent as it is; splitting it into lines would turn
             * its part headers into bogus fields. */
            if (!_has_user_header(req, "Content-Type"))
                _add(b, "-H", "header", "Content-Type: multipart/form-data; boundary=" + boundary);
            _add_body(b, std::move(stored));
            return;
        }
        /* Whether a part uploads a file is decided on the stored text: a variable whose value begins with "@"
         * stays text and can never make curl read a local file. */
        size_t pos = 0;
        while (pos < stored.size()) {
            size_t nl = stored.find('\n', pos);
            std::string line = stored.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
            pos = nl == std::string::npos ? stored.size() : nl + 1;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            size_t eq = line.find('=');
            if (line.empty() || eq == std::string::npos)
                continue;
            std::string name = vesk_text_expand(line.substr(0, eq).c_str(), vars);
            std::string value = line.substr(eq + 1);
            if (!value.empty() && value[0] == '@')
                _add(b, "-F", "form", name + "=@" + vesk_text_expand(value.c_str() + 1, vars));
            else
                _add(b, "--form-string", "form-string", name + "=" + vesk_text_expand(value.c_str(), vars));
        }
        return;
    }
    case VESK_BODY_GRAPHQL: {
        VESK_REQUEST *tmp = vesk_request_new();
        if (!tmp)
            throw std::bad_alloc();
        tmp->body_type = VESK_BODY_GRAPHQL;
        tmp->graphql_query = req->graphql_query ? kstrdup(req->graphql_query) : nullptr;
        tmp->graphql_variables = req->graphql_variables ? kstrdup(req->graphql_variables) : nullptr;
        tmp->graphql_operation = req->graphql_operation ? kstrdup(req->graphql_operation) : nullptr;
        std::string body;
        if (vesk_request_build_graphql_body(tmp) == 0)
            body = _text(tmp->body);
        vesk_request_free(&tmp);
        if (!body.empty())
            _add_body(b, std::move(body));
        return;
    }
    default:
        return;
    }
}

void _curl_add_tls(Built &b, const VESK_REQUEST *req)
{
    if (req->tls_verify == 0)
        _add(b, "--insecure", "insecure");
    if (_set(req->tls_custom_ca_file))
        _add(b, "--cacert", "cacert", req->tls_custom_ca_file);
    if (_set(req->tls_client_cert))
        _add(b, "--cert", "cert", req->tls_client_cert);
    if (_set(req->tls_client_key))
        _add(b, "--key", "key", req->tls_client_key);
}

void _curl_add_auth(Built &b, const VESK_REQUEST *req, struct HASH_TABLE *vars)
{
    if (req->auth_type != VESK_AUTH_DIGEST || !req->auth_digest_user || !req->auth_digest_pass)
        return;
    _add(b, "--digest", "digest");
    _add(b, "--user", "user",
         vesk_text_expand(req->auth_digest_user, vars) + ":" + vesk_text_expand(req->auth_digest_pass, vars));
}

/* No control character (a tab only where allowed): such a byte would end or forge a line of the request. */
bool _line_safe(const std::string &s, bool allow_tab)
{
    return k_str_is_header_safe(s.data(), s.size(), allow_tab ? 1 : 0);
}

/* A header name curl sends as written: a token. curl reads "-H @file" as a file of headers, and a blank, colon
 * or semicolon would move the split between name and value. */
bool _is_token(const std::string &s)
{
    static const char extra[] = "!#$%&'*+-.^_`|~";
    if (s.empty())
        return false;
    for (unsigned char c : s)
        if (!isalnum(c) && !strchr(extra, c))
            return false;
    return true;
}

/* The URL as curl will accept it: curl refuses a blank, which becomes %20 as the native engine writes it. */
std::string _curl_url_text(const std::string &url, bool strict)
{
    std::string out;
    out.reserve(url.size());
    for (char c : url) {
        if (c == ' ')
            out += "%20";
        else if (strict && ((unsigned char)c < 0x20 || c == 0x7f))
            throw Refused{"Invalid character in request target"};
        else
            out += c;
    }
    return out;
}

/* Every option of the request, in a fixed order. strict (a send, not a display) refuses text that curl would
 * put on the wire with control characters. Throws std::bad_alloc when memory runs out. */
Built _curl_build(const VESK_REQUEST *req, struct HASH_TABLE *vars, const VESK_CONFIG *config, bool strict,
                  const char *jar_cookie = nullptr)
{
    Built b;
    b.program = config && config->curl_custom_enabled && _set(config->curl_path) ? config->curl_path : "curl";
    const char *method = _set(req->method) ? req->method : "GET";
    const bool head = strcasecmp(method, "HEAD") == 0;
    if (strict && (!_line_safe(method, false) || strpbrk(method, " :")))
        throw Refused{"Invalid character in method"};
    /* HEAD through -X would leave curl waiting for a body the server never sends. */
    if (head)
        _add(b, "--head", "head");
    else
        _add(b, "-X", "request", method);

    std::string url = req->url && req->url->data ? vesk_text_expand(req->url->data, vars) : std::string();
    bool form_params = req->params && req->params->nb_items > 0 && vesk_request_method_has_body(method) &&
                       req->body_type == VESK_BODY_NONE;
    if (!form_params) {
        list_foreach(node, req->params)
        {
            const VESK_PARAM *p = static_cast<const VESK_PARAM *>(node->ptr);
            if (!p || !p->enabled)
                continue;
            url += url.find('?') == std::string::npos ? '?' : '&';
            url += vesk_text_url_encode(vesk_text_expand(p->key, vars)) + "=" + vesk_text_url_encode(vesk_text_expand(p->value, vars));
        }
    }
    /* Braces and brackets are URL text, not curl's patterns for a series of URLs. */
    _add(b, "--globoff", "globoff");
    /* --url, so that a URL starting with "-" is still a URL. */
    _add(b, "--url", "url", _curl_url_text(url, strict));

    /* The Cookie line the caller added from the jar stays out: curl's cookie engine sends the jar instead. */
    const LIST_NODE *from_jar = nullptr;
    list_foreach(node, req->headers)
    {
        const VESK_HEADER *h = static_cast<const VESK_HEADER *>(node->ptr);
        if (jar_cookie && h && h->enabled && h->name && h->value && strcasecmp(h->name, "Cookie") == 0 &&
            strcmp(h->value, jar_cookie) == 0)
            from_jar = node;
    }
    list_foreach(node, req->headers)
    {
        const VESK_HEADER *h = static_cast<const VESK_HEADER *>(node->ptr);
        if (!h || !h->enabled || !_set(h->name) || node == from_jar)
            continue;
        std::string name = h->name;
        std::string value = vesk_header_value(h, vars);
        if (strict && !_is_token(name))
            throw Refused{"Invalid header name"};
        if (strict && !_line_safe(value, true))
            throw Refused{"Invalid character in the value of header " + name};
        /* curl drops a header given as "Name:"; "Name;" is its way to send one with an empty value. */
        _add(b, "-H", "header", value.empty() ? name + ";" : name + ": " + value);
    }
    /* curl refuses a body together with --head. */
    if (!head)
        _curl_add_body(b, req, vars);
    if (form_params) {
        list_foreach(node, req->params)
        {
            const VESK_PARAM *p = static_cast<const VESK_PARAM *>(node->ptr);
            if (p && p->enabled)
                _add(b, "--data-urlencode", "data-urlencode",
                     vesk_text_url_encode(vesk_text_expand(p->key, vars)) + "=" + vesk_text_expand(p->value, vars));
        }
    }
    _curl_add_tls(b, req);
    if (req->timeout_ms > 0)
        _add(b, "--max-time", "max-time", _seconds(req->timeout_ms));
    if (req->connect_timeout_ms > 0)
        _add(b, "--connect-timeout", "connect-timeout", _seconds(req->connect_timeout_ms));
    if (req->follow_redirects) {
        _add(b, "-L", "location");
        if (req->max_redirects > 0)
            _add(b, "--max-redirs", "max-redirs", std::to_string(req->max_redirects));
    }
    if (req->compressed)
        _add(b, "--compressed", "compressed");
    if (_set(req->user_agent)) {
        if (strict && !_line_safe(req->user_agent, true))
            throw Refused{"Invalid character in the value of header User-Agent"};
        _add(b, "-A", "user-agent", req->user_agent);
    }
    _curl_add_auth(b, req, vars);

    const char *proxy = req->proxy_override               ? req->proxy_override
                        : config && config->proxy_enabled ? config->proxy_url
                                                          : nullptr;
    if (!_set(proxy) || strcmp(proxy, "direct://") == 0) {
        _add(b, "--noproxy", "noproxy", "*");
    } else {
        _add(b, "--proxy", "proxy", proxy);
        if (config && _set(config->no_proxy))
            _add(b, "--noproxy", "noproxy", config->no_proxy);
    }
    return b;
}

/* A word for a POSIX shell: bare when it holds only characters no shell treats specially, else in single
 * quotes with each single quote written as '\''. A NUL byte cannot be part of an argument and ends the word.
 * An "=" stays bare except in the first word, where a shell would read "name=value" as an assignment. */
std::string _shell_quote(std::string s, bool first = false)
{
    static const char safe[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./:,+@%=";
    s = s.substr(0, s.find('\0'));
    if (!s.empty() && s.find_first_not_of(safe) == std::string::npos && !(first && s.find('=') != std::string::npos))
        return s;
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += "'";
    return out;
}

std::string _shell_line(const Built &b)
{
    std::string line = _shell_quote(b.program, true);
    for (const Opt &o : b.opts) {
        line += ' ';
        line += o.display;
        if (o.has_value) {
            line += ' ';
            line += _shell_quote(o.value);
        }
    }
    return line;
}

/* A value in curl's config form: double quotes, with backslash, quote and line-breaking bytes escaped (the only
 * escapes curl reads there), so that no value can end its line and start another option. */
std::string _config_quote(const std::string &s)
{
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default: out += c;
        }
    }
    out += "\"";
    return out;
}

/* The config text curl reads on its standard input; the body, when there is one, goes to *body. */
std::string _config_text(const Built &b, std::string *body)
{
    std::string text;
    for (const Opt &o : b.opts) {
        text += o.name;
        if (o.body) {
            *body = o.value;
            text += " = \"@/dev/fd/" + std::to_string(VESK_CURL_BODY_FD) + "\"";
        } else if (o.has_value) {
            text += " = " + _config_quote(o.value);
        }
        text += '\n';
    }
    return text;
}

void _set_error(VESK_RESPONSE *resp, const char *text)
{
    if (resp->error_msg)
        free_kstr(&resp->error_msg);
    resp->error_msg = char_to_kstr(text);
}

/* curl prints whole microseconds; they are counted as integers so that differences come out exact. */
int64_t _us(double seconds)
{
    double v = seconds * 1e6;
    if (!(v > 0))
        return 0;
    if (v > 9.2e18)
        return INT64_MAX;
    return llround(v);
}

int64_t _us_between(int64_t from, int64_t to)
{
    return to > from ? to - from : 0;
}

/* Fills the timing phases from the last timing line and cuts it (and the line feed before it) off the output.
 * The line also carries the byte count of every head curl printed, which goes to *heads (0 when absent). */
bool _curl_parse_times(std::string &out, VESK_RESPONSE *resp, size_t *heads)
{
    *heads = 0;
    const std::string_view marker = VESK_CURL_TIMES_MARKER;
    size_t at = out.rfind(marker);
    if (at == std::string::npos)
        return false;
    double v[6];
    const char *p = out.data() + at + marker.size();
    const char *end = out.data() + out.size();
    for (double &x : v) {
        if (p >= end || *p != ' ')
            return false;
        while (p < end && *p == ' ')
            p++;
        /* from_chars ignores the locale, which a GUI toolkit may have changed. */
        auto r = std::from_chars(p, end, x);
        if (r.ec != std::errc())
            return false;
        p = r.ptr;
    }
    unsigned long long h = 0;
    if (p < end && *p == ' ' && std::from_chars(p + 1, end, h).ec == std::errc())
        *heads = (size_t)h;
    const int64_t n = _us(v[0]), c = _us(v[1]), a = _us(v[2]), s = _us(v[4]), t = _us(v[5]);
    resp->prepare_us = 0;
    resp->dns_us = n;
    resp->tcp_us = _us_between(n, c);
    resp->ssl_us = a > 0 ? _us_between(c, a) : 0;
    resp->wait_us = a > 0 ? _us_between(a, s) : _us_between(c, s);
    resp->download_us = _us_between(s, t);
    if (at > 0 && out[at - 1] == '\n')
        at--;
    out.resize(at);
    return true;
}

/* The line at pos without its line end, pos moved past it; false when no line feed is left. curl ends a
 * head line at a bare LF as well as at CRLF, and prints what it received, so the same rule applies here. */
bool _next_line(const std::string &out, size_t &pos, std::string *line)
{
    size_t lf = out.find('\n', pos);
    if (lf == std::string::npos)
        return false;
    size_t end = lf > pos && out[lf - 1] == '\r' ? lf - 1 : lf;
    line->assign(out, pos, end - pos);
    pos = lf + 1;
    return true;
}

/* Parses one head block at pos into resp (status and headers replaced); pos moves past its blank line. */
bool _parse_head(const std::string &out, size_t &pos, VESK_RESPONSE *resp)
{
    std::string first;
    size_t at = pos;
    if (!_next_line(out, at, &first))
        return false;
    resp->status_code = 0;
    if (resp->status_text)
        free_kstr(&resp->status_text);
    size_t b1 = first.find(' ');
    if (b1 != std::string::npos) {
        resp->status_code = atoi(first.c_str() + b1 + 1);
        size_t b2 = first.find(' ', b1 + 1);
        if (b2 != std::string::npos && b2 + 1 < first.size())
            resp->status_text = char_to_kstr(first.c_str() + b2 + 1);
    }
    list_empty_with_f(resp->headers, vesk_header_free);
    pos = at;
    std::string line;
    /* A line only counts once its line end has arrived; what follows the last one is body. */
    while (_next_line(out, at, &line)) {
        pos = at;
        if (line.empty())
            break;
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        size_t v = colon + 1;
        while (v < line.size() && line[v] == ' ')
            v++;
        VESK_HEADER *h = nullptr;
        Malloc(h, VESK_HEADER, 1);
        if (!h)
            continue;
        h->name = strndup(line.data(), colon);
        h->value = strdup(line.c_str() + v);
        h->enabled = 1;
        if (!h->name || !h->value || !list_push(resp->headers, h, vesk_header_free))
            vesk_header_free(h);
    }
    return true;
}

/* A proxy's answer to CONNECT, printed before the answer that came through the tunnel. */
bool _is_tunnel_answer(const VESK_RESPONSE *resp)
{
    return resp->status_code == 200 && resp->status_text &&
           strcasecmp(resp->status_text->data, "Connection established") == 0;
}

/* Without curl's count of head bytes (an output cut short), whether the head just read is followed by another
 * that holds the real answer: an interim 1xx, a redirect curl followed, an authentication challenge curl
 * answered, or a proxy's answer to CONNECT. */
bool _another_head(const std::string &out, size_t pos, const VESK_RESPONSE *resp, bool followed)
{
    if (out.compare(pos, 5, "HTTP/") != 0)
        return false;
    int code = resp->status_code;
    if (code >= 100 && code < 200)
        return true;
    if (followed && code >= 300 && code < 400 && vesk_response_header(resp, "Location"))
        return true;
    if (code == 401 || code == 407)
        return true;
    return _is_tunnel_answer(resp);
}

/* Walks along the heads curl printed, knowing the URL each one answered, and keeps their cookies in the jar:
 * a followed redirect moves to its Location; an interim head, a proxy's answer and an authentication
 * challenge leave the URL as it is. */
struct HeadCookies {
    const VESK_COOKIE_SEND *cookies;
    std::string url;
    bool followed;

    /* resp holds the head just read; `more` tells whether curl printed another after it. */
    void take(const VESK_RESPONSE *resp, bool more)
    {
        const int code = resp->status_code;
        if (!cookies || (code >= 100 && code < 200) || code == 407 || _is_tunnel_answer(resp))
            return;
        K_URL *at = k_url_parse(url.c_str());
        if (!at)
            return;
        vesk_cookie_send_store(cookies, resp->headers, at->host);
        k_url_free(&at);
        const char *location = vesk_response_header(resp, "Location");
        if (more && followed && code >= 300 && code < 400 && location && location[0]) {
            K_STR *next = k_url_resolve(url.c_str(), location);
            if (next && next->data)
                url.assign(next->data, next->written);
            free_kstr(&next);
        }
    }
};

} // namespace

K_STR *vesk_curl_build_command(const VESK_REQUEST *request, struct HASH_TABLE *vars, const VESK_CONFIG *config)
{
    if (!request)
        return nullptr;
    try {
        return char_to_kstr(_shell_line(_curl_build(request, vars, config, false)).c_str());
    } catch (const std::bad_alloc &) {
        return nullptr;
    } catch (const Refused &) {
        return nullptr; /* not thrown when not strict */
    }
}

FILE *vesk_curl_spawn(const char *const argv[], int stdin_fd, int body_fd, int jar_fd)
{
    int fds[2];
    if (!argv || !argv[0] || pipe2(fds, O_CLOEXEC) != 0)
        return nullptr;
    const int child_fds[5] = {stdin_fd >= 0 ? stdin_fd : -2, fds[1], fds[1], body_fd >= 0 ? body_fd : -2,
                              jar_fd >= 0 ? jar_fd : -2};
    pid_t pid = kp_spawn_fds(argv, child_fds, 5);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return nullptr;
    }
    FILE *stream = fdopen(fds[0], "r");
    if (!stream) {
        close(fds[0]);
        kp_kill(pid);
        kp_wait(pid, -1, nullptr);
        return nullptr;
    }
    VESK_CANCEL *record = vesk_cancel_current();
    try {
        std::lock_guard<std::mutex> hold(g_slot.lock);
        g_slot.children.push_back({fds[0], pid, record});
    } catch (const std::bad_alloc &) {
        fclose(stream);
        kp_kill(pid);
        kp_wait(pid, -1, nullptr);
        return nullptr;
    }
    /* A cancellation that came before this point kills the child here. */
    vesk_cancel_register_child_on(record, pid);
    return stream;
}

int vesk_curl_wait(FILE *stream)
{
    if (!stream)
        return -1;
    const int fd = fileno(stream);
    Child child{-1, -1, nullptr};
    {
        std::lock_guard<std::mutex> hold(g_slot.lock);
        for (const Child &c : g_slot.children)
            if (c.fd == fd)
                child = c;
    }
    fclose(stream);
    if (child.pid <= 0)
        return -1;
    /* Forget the pid while the ended child still holds it; only then reap it. */
    kp_wait_exited(child.pid);
    {
        std::lock_guard<std::mutex> hold(g_slot.lock);
        auto &list = g_slot.children;
        list.erase(std::remove_if(list.begin(), list.end(), [&](const Child &c) { return c.pid == child.pid; }),
                   list.end());
    }
    vesk_cancel_unregister_child_on(child.record);
    int code = -1;
    if (kp_wait(child.pid, -1, &code) != 1)
        return -1;
    return code;
}

void vesk_curl_kill(void)
{
    std::lock_guard<std::mutex> hold(g_slot.lock);
    for (const Child &c : g_slot.children)
        kp_kill(c.pid);
}

int vesk_curl_execute(const VESK_REQUEST *request, struct HASH_TABLE *vars, const VESK_CONFIG *config,
                      VESK_RESPONSE **response)
{
    return vesk_curl_execute_cookies(request, vars, config, nullptr, response);
}

int vesk_curl_execute_cookies(const VESK_REQUEST *request, struct HASH_TABLE *vars, const VESK_CONFIG *config,
                              const VESK_COOKIE_SEND *cookies, VESK_RESPONSE **response)
{
    if (!request || !response)
        return -1;
    *response = vesk_response_new();
    VESK_RESPONSE *resp = *response;
    if (!resp)
        return -1;
    std::string out;
    std::string program;
    std::string config_text;
    std::string body;
    std::string jar_text;
    HeadCookies hops{cookies && cookies->jar ? cookies : nullptr, std::string(), request->follow_redirects != 0};
    try {
        Built built = _curl_build(request, vars, config, true, hops.cookies ? cookies->first_header : nullptr);
        if (hops.cookies) {
            jar_text = vesk_cookie_send_curl_text(cookies);
            _add(built, "--cookie", "cookie", "/dev/fd/" + std::to_string(VESK_CURL_JAR_FD));
            hops.url = vesk_text_expand(request->url ? request->url->data : nullptr, vars);
        }
        _add(built, "--include", "include");
        _add(built, "--silent", "silent");
        _add(built, "-w", "write-out",
             "\n" VESK_CURL_TIMES_MARKER " %{time_namelookup} %{time_connect} %{time_appconnect} "
             "%{time_pretransfer} %{time_starttransfer} %{time_total} %{size_header}\n");
        config_text = _config_text(built, &body);
        program = built.program;
    } catch (const Refused &r) {
        _set_error(resp, r.why.c_str());
        return -1;
    } catch (const std::bad_alloc &) {
        _set_error(resp, "Failed to build curl command");
        return -1;
    }

    /* Options on standard input and the body on its own descriptor, both files in memory: nothing shows in the
     * process list, and no pipe can fill up before curl starts reading. */
    int cfg_fd = kp_memory_file(config_text.data(), config_text.size());
    int body_fd = body.empty() ? -1 : kp_memory_file(body.data(), body.size());
    int jar_fd = hops.cookies ? kp_memory_file(jar_text.data(), jar_text.size()) : -1;
    const char *argv[] = {program.c_str(), "--config", "-", nullptr};
    int64_t started = kp_monotonic_ns();
    FILE *stream = cfg_fd >= 0 && (body.empty() || body_fd >= 0) && (!hops.cookies || jar_fd >= 0)
                       ? vesk_curl_spawn(argv, cfg_fd, body_fd, jar_fd)
                       : nullptr;
    for (int fd : {cfg_fd, body_fd, jar_fd})
        if (fd >= 0)
            close(fd);
    if (!stream) {
        _set_error(resp, "Failed to execute curl (popen failed)");
        return -2;
    }

    bool no_memory = false;
    const int fd = fileno(stream);
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        try {
            out.append(buf, (size_t)n);
        } catch (const std::bad_alloc &) {
            no_memory = true;
            vesk_curl_kill();
            break;
        }
    }
    int code = vesk_curl_wait(stream);
    const int64_t elapsed_ns = kp_monotonic_ns() - started;
    resp->elapsed_ms = (double)(elapsed_ns / 1000000000) * 1000.0 + (double)(elapsed_ns % 1000000000) / 1000000.0;
    if (no_memory) {
        _set_error(resp, "allocation failed");
        return -1;
    }
    size_t heads = 0;
    bool timed = _curl_parse_times(out, resp, &heads);
    /* A child killed by a cancellation reports that, not its exit code. */
    const bool cancelled = code != 0 && vesk_cancel_is_set();
    char exit_msg[64];
    snprintf(exit_msg, sizeof(exit_msg), "curl exited with code %d", code);
    /* curl prints its timing line even when nothing else arrived. */
    if (out.empty()) {
        _set_error(resp, cancelled ? "Request cancelled by user"
                         : code != 0 ? "curl command failed"
                                     : "Empty response from curl");
        return -1;
    }
    K_TIME lap;
    start_HiTimer(&lap);
    size_t pos = 0;
    if (!_parse_head(out, pos, resp)) {
        _set_error(resp, cancelled ? "Request cancelled by user"
                         : code != 0 ? exit_msg
                                     : "Could not parse curl response");
        return -1;
    }
    /* curl prints one head per answer (interim, redirect, challenge, proxy tunnel); the last one is the answer.
     * Its count of head bytes tells heads from a body that itself begins with "HTTP/". */
    const bool counted = heads > 0 && heads <= out.size();
    for (;;) {
        const bool more = counted ? pos < heads && out.compare(pos, 5, "HTTP/") == 0
                                  : _another_head(out, pos, resp, request->follow_redirects != 0);
        hops.take(resp, more);
        if (!more || !_parse_head(out, pos, resp))
            break;
    }
    if (char_to_kstr_ex(pos < out.size() ? out.data() + pos : "", pos < out.size() ? out.size() - pos : 0,
                        &resp->body) != TRUE ||
        !resp->body) {
        _set_error(resp, "allocation failed");
        return -1;
    }
    vesk_response_finalize_body(resp);
    if (timed) {
        resp->process_us = get_usec(&lap);
        resp->total_us = resp->prepare_us + resp->dns_us + resp->tcp_us + resp->ssl_us + resp->wait_us +
                         resp->download_us + resp->process_us;
        resp->has_timing = 1;
    }
    if (code != 0) {
        _set_error(resp, cancelled ? "Request cancelled by user" : exit_msg);
        return -1;
    }
    return 0;
}
