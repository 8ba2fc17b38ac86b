#include "vesk_curl.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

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
#include "vesk_cancel.h"

namespace {

/* How often a read of curl's output wakes to look at the cancellation flag. */
constexpr int CURL_CANCEL_POLL_MS = 100;

/* One option: its short spelling for the shell line (display), its long name for curl's config form, and its
 * value when it takes one. */
struct Opt {
    std::string display;
    std::string name;
    std::string value;
    bool has_value;
};

struct Built {
    std::string program;
    std::vector<Opt> opts;
};

/* The running child. Only these functions touch it, under its mutex. */
struct {
    std::mutex lock;
    pid_t pid = -1;
} g_slot;

std::string _curl_expand(const char *text, struct HASH_TABLE *vars)
{
    if (!text)
        return std::string();
    K_STR *out = k_str_template_expand(text, vars);
    if (!out)
        throw std::bad_alloc();
    std::string s(out->data ? out->data : "", out->written);
    free_kstr(&out);
    return s;
}

std::string _url_encode(const std::string &s)
{
    K_STR *out = k_str_url_encode(s.c_str());
    if (!out)
        throw std::bad_alloc();
    std::string r(out->data ? out->data : "", out->written);
    free_kstr(&out);
    return r;
}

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
    b.opts.push_back({display, name, std::string(), false});
}

void _add(Built &b, const char *display, const char *name, std::string value)
{
    b.opts.push_back({display, name, std::move(value), true});
}

std::string _seconds(int ms)
{
    return std::to_string(((int64_t)ms + 999) / 1000);
}

void _curl_add_body(Built &b, const VESK_REQUEST *req, struct HASH_TABLE *vars)
{
    switch (req->body_type) {
    case VESK_BODY_RAW:
    case VESK_BODY_JSON:
    case VESK_BODY_FORM: {
        if (!req->body || req->body->written == 0)
            return;
        std::string body = _curl_expand(req->body->data, vars);
        if (!body.empty())
            _add(b, "--data-raw", "data-raw", body);
        return;
    }
    case VESK_BODY_MULTIPART: {
        /* Whether a part uploads a file is decided on the stored text: a variable whose value begins with "@"
         * stays text and can never make curl read a local file. */
        std::string stored = _text(req->body);
        size_t pos = 0;
        while (pos <= stored.size()) {
            size_t nl = stored.find('\n', pos);
            std::string line = stored.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
            pos = nl == std::string::npos ? stored.size() + 1 : nl + 1;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            size_t eq = line.find('=');
            if (line.empty() || eq == std::string::npos)
                continue;
            std::string name = _curl_expand(line.substr(0, eq).c_str(), vars);
            std::string value = line.substr(eq + 1);
            if (!value.empty() && value[0] == '@')
                _add(b, "-F", "form", name + "=@" + _curl_expand(value.c_str() + 1, vars));
            else
                _add(b, "--form-string", "form-string", name + "=" + _curl_expand(value.c_str(), vars));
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
            _add(b, "--data-raw", "data-raw", body);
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
    _add(b, "--user", "user", _curl_expand(req->auth_digest_user, vars) + ":" + _curl_expand(req->auth_digest_pass, vars));
}

bool _is_head(const char *method)
{
    return method && strcasecmp(method, "HEAD") == 0;
}

/* Every option of the request, in a fixed order. Throws std::bad_alloc when memory runs out. */
Built _curl_build(const VESK_REQUEST *req, struct HASH_TABLE *vars, const VESK_CONFIG *config)
{
    Built b;
    b.program = config && config->curl_custom_enabled && _set(config->curl_path) ? config->curl_path : "curl";
    const char *method = _set(req->method) ? req->method : "GET";
    /* HEAD through -X would leave curl waiting for a body the server never sends. */
    if (_is_head(method))
        _add(b, "--head", "head");
    else
        _add(b, "-X", "request", method);

    std::string url = req->url && req->url->data ? _curl_expand(req->url->data, vars) : std::string();
    bool form_params = req->params && req->params->nb_items > 0 && vesk_request_method_has_body(method) &&
                       req->body_type == VESK_BODY_NONE;
    if (!form_params) {
        list_foreach(node, req->params)
        {
            const VESK_PARAM *p = static_cast<const VESK_PARAM *>(node->ptr);
            if (!p->enabled)
                continue;
            url += url.find('?') == std::string::npos ? '?' : '&';
            url += _url_encode(_curl_expand(p->key, vars)) + "=" + _url_encode(_curl_expand(p->value, vars));
        }
    }
    /* --url, so that a URL starting with "-" is still a URL. */
    _add(b, "--url", "url", url);

    list_foreach(node, req->headers)
    {
        const VESK_HEADER *h = static_cast<const VESK_HEADER *>(node->ptr);
        if (!h->enabled)
            continue;
        std::string value = _curl_expand(h->value, vars);
        /* curl drops a header given as "Name:"; "Name;" is its way to send one with an empty value. */
        _add(b, "-H", "header", value.empty() ? std::string(h->name ? h->name : "") + ";"
                                              : std::string(h->name ? h->name : "") + ": " + value);
    }
    _curl_add_body(b, req, vars);
    if (form_params) {
        list_foreach(node, req->params)
        {
            const VESK_PARAM *p = static_cast<const VESK_PARAM *>(node->ptr);
            if (p->enabled)
                _add(b, "--data-urlencode", "data-urlencode",
                     _url_encode(_curl_expand(p->key, vars)) + "=" + _curl_expand(p->value, vars));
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
    if (_set(req->user_agent))
        _add(b, "-A", "user-agent", req->user_agent);
    _curl_add_auth(b, req, vars);

    const char *proxy = req->proxy_override ? req->proxy_override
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
 * quotes with each single quote written as '\''. */
std::string _shell_quote(const std::string &s)
{
    static const char safe[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./:,+@%=";
    if (!s.empty() && s.find_first_not_of(safe) == std::string::npos)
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
    std::string line = _shell_quote(b.program);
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

/* A value in curl's config form: double quotes, with backslash, quote and line-breaking bytes escaped. */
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

std::string _config_text(const Built &b)
{
    std::string text;
    for (const Opt &o : b.opts) {
        text += o.name;
        if (o.has_value)
            text += " = " + _config_quote(o.value);
        text += '\n';
    }
    return text;
}

/* Text that cannot go into a request line or header: a control byte would split or forge lines. */
bool _unsafe(const std::string &s)
{
    return !k_str_is_header_safe(s.data(), s.size(), 1);
}

const char *_check(const Built &b)
{
    for (const Opt &o : b.opts) {
        if (o.name == "request" && (o.value.empty() || o.value.find_first_of(" \t") != std::string::npos ||
                                    _unsafe(o.value)))
            return "Invalid method for curl";
        if ((o.name == "header" || o.name == "user-agent") && _unsafe(o.value))
            return "Header text holds a control character";
        if (o.name == "url" && (o.value.find_first_of(" ") != std::string::npos || _unsafe(o.value)))
            return "URL holds a blank or a control character";
    }
    return nullptr;
}

void _set_error(VESK_RESPONSE *resp, const char *text)
{
    if (resp->error_msg)
        free_kstr(&resp->error_msg);
    resp->error_msg = char_to_kstr(text);
}

int64_t _us(double seconds)
{
    double v = seconds * 1e6;
    if (!(v > 0))
        return 0;
    if (v > 9.2e18)
        return INT64_MAX;
    return (int64_t)v;
}

/* Fills the timing phases from the last timing line and cuts it (and the line feed before it) off the output. */
bool _curl_parse_times(std::string &out, VESK_RESPONSE *resp)
{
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
    double n = v[0], c = v[1], a = v[2], s = v[4], t = v[5];
    resp->prepare_us = 0;
    resp->dns_us = _us(n);
    resp->tcp_us = _us(c - n);
    resp->ssl_us = a > 0 ? _us(a - c) : 0;
    resp->wait_us = a > 0 ? _us(s - a) : _us(s - c);
    resp->download_us = _us(t - s);
    if (at > 0 && out[at - 1] == '\n')
        at--;
    out.resize(at);
    return true;
}

/* Parses one head block at pos into resp (status and headers replaced); pos moves past its blank line. */
bool _parse_head(const std::string &out, size_t &pos, VESK_RESPONSE *resp)
{
    size_t crlf = out.find("\r\n", pos);
    size_t lf = out.find('\n', pos);
    if (lf == std::string::npos)
        return false;
    bool use_crlf = crlf != std::string::npos && crlf + 1 == lf;
    std::string sep = use_crlf ? "\r\n" : "\n";
    std::string first = out.substr(pos, use_crlf ? crlf - pos : lf - pos);
    resp->status_code = 0;
    if (resp->status_text)
        free_kstr(&resp->status_text);
    size_t b1 = first.find(' ');
    if (b1 != std::string::npos) {
        resp->status_code = atoi(first.c_str() + b1 + 1);
        size_t b2 = first.find(' ', b1 + 1);
        if (b2 != std::string::npos)
            resp->status_text = char_to_kstr(first.c_str() + b2 + 1);
    }
    list_empty_with_f(resp->headers, vesk_header_free);
    pos = lf + 1;
    while (pos < out.size()) {
        size_t next = out.find(sep, pos);
        if (next == std::string::npos)
            break;
        if (next == pos) {
            pos += sep.size();
            break;
        }
        std::string line = out.substr(pos, next - pos);
        pos = next + sep.size();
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
        if (!list_push(resp->headers, h, vesk_header_free))
            vesk_header_free(h);
    }
    return true;
}

/* Whether the head just read is followed by another that holds the real answer: an interim 1xx, a redirect
 * that curl followed, or the answer of a proxy to CONNECT. */
bool _another_head(const std::string &out, size_t pos, const VESK_RESPONSE *resp, bool followed)
{
    if (out.compare(pos, 5, "HTTP/") != 0)
        return false;
    int code = resp->status_code;
    if (code >= 100 && code < 200)
        return true;
    if (followed && code >= 300 && code < 400 && vesk_response_header(resp, "Location"))
        return true;
    return code == 200 && resp->status_text && strcasecmp(resp->status_text->data, "Connection established") == 0;
}

} // namespace

K_STR *vesk_curl_build_command(const VESK_REQUEST *request, struct HASH_TABLE *vars, const VESK_CONFIG *config)
{
    if (!request)
        return nullptr;
    try {
        return char_to_kstr(_shell_line(_curl_build(request, vars, config)).c_str());
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

FILE *vesk_curl_spawn(const char *const argv[], int stdin_fd)
{
    int fds[2];
    if (!argv || !argv[0] || pipe2(fds, O_CLOEXEC) != 0)
        return nullptr;
    std::lock_guard<std::mutex> hold(g_slot.lock);
    pid_t pid = kp_spawn(argv, stdin_fd, fds[1], fds[1]);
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
    g_slot.pid = pid;
    return stream;
}

int vesk_curl_wait(FILE *stream)
{
    if (stream)
        fclose(stream);
    pid_t pid;
    {
        std::lock_guard<std::mutex> hold(g_slot.lock);
        pid = g_slot.pid;
    }
    if (pid <= 0)
        return -1;
    /* Forget the pid while the ended child still holds it; only then reap it. */
    kp_wait_exited(pid);
    {
        std::lock_guard<std::mutex> hold(g_slot.lock);
        g_slot.pid = -1;
    }
    int code = -1;
    if (kp_wait(pid, -1, &code) != 1)
        return -1;
    return code;
}

void vesk_curl_kill(void)
{
    std::lock_guard<std::mutex> hold(g_slot.lock);
    if (g_slot.pid > 0)
        kp_kill(g_slot.pid);
}

int vesk_curl_execute(const VESK_REQUEST *request, struct HASH_TABLE *vars, const VESK_CONFIG *config,
                      VESK_RESPONSE **response)
{
    if (!request || !response)
        return -1;
    *response = vesk_response_new();
    VESK_RESPONSE *resp = *response;
    if (!resp)
        return -1;
    std::string out;
    Built built;
    std::string config_text;
    try {
        built = _curl_build(request, vars, config);
        if (const char *bad = _check(built)) {
            _set_error(resp, bad);
            return -1;
        }
        _add(built, "--include", "include");
        _add(built, "--silent", "silent");
        _add(built, "-w", "write-out",
             "\n" VESK_CURL_TIMES_MARKER " %{time_namelookup} %{time_connect} %{time_appconnect} "
             "%{time_pretransfer} %{time_starttransfer} %{time_total}\n");
        config_text = _config_text(built);
    } catch (const std::bad_alloc &) {
        _set_error(resp, "Failed to build curl command");
        return -1;
    }

    /* The options go to curl on its standard input: an unlinked private file, so they never show in the process
     * list and a large body cannot fill a pipe that nobody reads yet. */
    char cfg_path[KP_PATH_MAX];
    int cfg = kp_make_temp_file(kp_temp_folder(), "vesk-curl-", ".cfg", cfg_path, sizeof(cfg_path));
    if (cfg < 0) {
        _set_error(resp, "Failed to execute curl (cannot create its option file)");
        return -2;
    }
    unlink(cfg_path);
    bool written = true;
    for (size_t off = 0; off < config_text.size();) {
        ssize_t n = write(cfg, config_text.data() + off, config_text.size() - off);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            written = false;
            break;
        }
        off += (size_t)n;
    }
    if (!written || lseek(cfg, 0, SEEK_SET) != 0) {
        close(cfg);
        _set_error(resp, "Failed to execute curl (cannot write its option file)");
        return -2;
    }

    const char *argv[] = {built.program.c_str(), "--config", "-", nullptr};
    int64_t started = kp_monotonic_ns();
    FILE *stream = vesk_curl_spawn(argv, cfg);
    close(cfg);
    if (!stream) {
        _set_error(resp, "Failed to execute curl (popen failed)");
        return -2;
    }
    if (vesk_cancel_is_set())
        vesk_curl_kill();

    bool no_memory = false;
    int fd = fileno(stream);
    char buf[65536];
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        int r = poll(&p, 1, CURL_CANCEL_POLL_MS);
        if (vesk_cancel_is_set())
            vesk_curl_kill();
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0)
            continue;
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
    resp->elapsed_ms = (double)(kp_monotonic_ns() - started) / 1e6;
    if (no_memory) {
        _set_error(resp, "allocation failed");
        return -1;
    }
    if (out.empty()) {
        _set_error(resp, code != 0 ? "curl command failed" : "Empty response from curl");
        return -1;
    }

    bool timed = _curl_parse_times(out, resp);
    K_TIME lap;
    start_HiTimer(&lap);
    size_t pos = 0;
    if (!_parse_head(out, pos, resp)) {
        _set_error(resp, "Could not parse curl response");
        return -1;
    }
    bool followed = request->follow_redirects != 0;
    while (_another_head(out, pos, resp, followed))
        if (!_parse_head(out, pos, resp))
            break;
    resp->body = pos < out.size() ? new_kstr(out.size() - pos + 1) : new_kstr(0);
    if (resp->body && pos < out.size())
        kstrcat_bytes_ex(&resp->body, out.data() + pos, out.size() - pos);
    if (!resp->body) {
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
        char msg[64];
        snprintf(msg, sizeof(msg), "curl exited with code %d", code);
        _set_error(resp, msg);
        return -1;
    }
    return 0;
}
