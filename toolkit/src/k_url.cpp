/*
 * Parses URL text into a K_URL record, builds it back as text, normalises it, resolves a reference
 * against a base and percent-decodes. k_url_parse slices the input with string_view and copies
 * each part to the heap with dup_view, storing query parameters through _k_url_parse_query;
 * k_url_free releases those copies and clears the caller's pointer. The builders assemble a
 * std::string, bracket IPv6 hosts through host_text and hand the result over as a K_STR through
 * kstr_from. Path cleanup for normalisation and resolution both goes through
 * _k_url_normalize_path.
 */
#include "k_url.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <string_view>
#include <vector>

#include "k_common.h"
#include "k_log.h"
#include "k_str.h"

namespace {

/* Heap copy of a byte range, NUL-terminated; NULL when memory runs out. */
char *dup_view(std::string_view v)
{
    char *p = (char *)malloc(v.size() + 1);
    if (!p)
        return nullptr;
    if (!v.empty()) /* an empty view may have no data pointer at all */
        memcpy(p, v.data(), v.size());
    p[v.size()] = '\0';
    return p;
}

/* Length of the scheme when text starts with "scheme://", else 0. A "://" later in the text (inside a
 * query, say) is no scheme: a scheme-less URL must not take its query's text as its scheme. */
size_t scheme_prefix_length(std::string_view s)
{
    if (s.empty() || !isalpha((unsigned char)s[0]))
        return 0;
    size_t i = 1;
    while (i < s.size() && (isalnum((unsigned char)s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.'))
        i++;
    return s.substr(i, 3) == "://" ? i : 0;
}

/* A port text is 1 to 5 decimal digits with a value from 1 to 65535; anything else is refused, because a
 * silently defaulted or wrapped port would send the request somewhere the user did not name. */
bool parse_port(std::string_view t, int *port)
{
    // At most five digits keeps v below 100000, so the loop cannot overflow; "0" and "65536" fail
    // the range check.
    if (t.empty() || t.size() > 5)
        return false;
    int v = 0;
    for (char c : t) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    if (v < 1 || v > 65535)
        return false;
    *port = v;
    return true;
}

K_STR *kstr_from(const std::string &s)
{
    K_STR *out = nullptr;
    // Copies by size, so a zero byte inside s is kept.
    if (!char_to_kstr_ex(s.data(), s.size(), &out))
        return nullptr;
    return out;
}

std::string host_text(const char *host)
{
    std::string h = host ? host : "";
    // A host containing ':' is an IPv6 literal and gets brackets; a NULL host gives an empty text.
    if (h.find(':') != std::string::npos)
        return "[" + h + "]";
    return h;
}

std::string cut(std::string_view v, size_t max_len) { return std::string(v.substr(0, max_len)); }

} // namespace

/* ---- scheme rules ---- */

int k_url_scheme_equals(const char *scheme, const char *expected)
{
    // The comparison ignores ASCII case; a NULL on either side compares unequal.
    if (!scheme || !expected)
        return 0;
    return strcasecmp(scheme, expected) == 0;
}

int k_url_scheme_is_tls(const char *scheme)
{
    return k_url_scheme_equals(scheme, "https") || k_url_scheme_equals(scheme, "wss");
}

// Any scheme that is not https or wss, NULL included, gets the plain HTTP port.
int k_url_default_port(const char *scheme) { return k_url_scheme_is_tls(scheme) ? K_URL_PORT_HTTPS : K_URL_PORT_HTTP; }

int k_url_effective_port(const K_URL *url)
{
    if (!url)
        return 0;
    // A port of 0 or less means none was given, so the scheme's default applies.
    return url->port > 0 ? url->port : k_url_default_port(url->scheme);
}

int k_url_host_text(const char *host, char *out, size_t size)
{
    if (!out || size == 0)
        return 0;
    std::string h = host_text(host);
    // Example: "::1" becomes "[::1]" and needs 6 bytes; on a short buffer out is left empty.
    if (h.size() + 1 > size) {
        out[0] = '\0';
        return 0;
    }
    memcpy(out, h.c_str(), h.size() + 1);
    return 1;
}

/* ---- parse and release ---- */

void k_url_free(K_URL **url)
{
    if (!url || !*url)
        return;
    K_URL *u = *url;
    free(u->scheme);
    free(u->host);
    free(u->path);
    free(u->query);
    // nb_params is clamped so a count above the array size never reads past it.
    for (int i = 0; i < u->nb_params && i < K_URL_MAX_PARAMS; i++) {
        free(u->params[i].key);
        free(u->params[i].value);
    }
    free(u);
    *url = nullptr;
}

// Appends to the parameters already stored. Pieces split on '&' and empty ones are skipped, so
// "a=1&&b" keeps two; a piece without '=' gets an empty value. Keys and values are stored as
// written, without percent-decoding, and past K_URL_MAX_PARAMS the rest is dropped silently.
void _k_url_parse_query(K_URL *url, const char *text)
{
    if (!url || !text || !*text)
        return;
    std::string_view rest(text);
    while (!rest.empty()) {
        size_t amp = rest.find('&');
        std::string_view piece = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        if (piece.empty())
            continue;
        if (url->nb_params >= K_URL_MAX_PARAMS)
            return;
        size_t eq = piece.find('=');
        std::string_view key = piece.substr(0, eq);
        std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
        char *k = dup_view(key);
        char *v = dup_view(value);
        if (!k || !v) {
            /* A parameter is stored whole or not at all: a half entry would read as a NULL text. */
            free(k);
            free(v);
            k_log(ERR, "_k_url_parse_query: out of memory, %d parameters kept", url->nb_params);
            return;
        }
        url->params[url->nb_params].key = k;
        url->params[url->nb_params].value = v;
        url->nb_params++;
    }
}

K_URL *k_url_parse(const char *text)
{
    if (!text)
        return nullptr;
    K_URL *u = nullptr;
    Malloc(u, K_URL, 1);
    k_assert(u, return nullptr);

    std::string_view s(text);
    /* A fragment belongs to the client alone and never goes out in a request. */
    s = s.substr(0, s.find('#'));

    std::string_view scheme = "http";
    size_t pos = 0;
    if (size_t n = scheme_prefix_length(s)) {
        scheme = s.substr(0, n);
        pos = n + 3;
    }

    // The authority ends at the first '/' or '?' after the scheme; without either it runs to the
    // end.
    size_t auth_end = s.find_first_of("/?", pos);
    if (auth_end == std::string_view::npos)
        auth_end = s.size();
    std::string_view auth = s.substr(pos, auth_end - pos);
    /* user:password@ names credentials, not the host; the last '@' ends them. */
    if (size_t at = auth.rfind('@'); at != std::string_view::npos)
        auth = auth.substr(at + 1);

    std::string_view host;
    std::string_view port_text;
    bool ok = true;
    if (!auth.empty() && auth[0] == '[') {
        size_t close = auth.find(']');
        // close < 2 refuses "[]"; a bracketed host must also contain ':' and may only be followed
        // by ":port".
        if (close == std::string_view::npos || close < 2) {
            ok = false;
        } else {
            host = auth.substr(1, close - 1);
            std::string_view after = auth.substr(close + 1);
            if (host.find(':') == std::string_view::npos)
                ok = false;
            else if (!after.empty() && after[0] != ':')
                ok = false;
            else if (!after.empty())
                port_text = after.substr(1);
        }
    } else {
        // The first ':' splits host from port, so an unbracketed "::1" gives an empty host and
        // port text ":1", which parse_port refuses.
        size_t colon = auth.find(':');
        host = auth.substr(0, colon);
        if (colon != std::string_view::npos)
            port_text = auth.substr(colon + 1);
    }
    /* "host:" with nothing after the colon names no port, as in RFC 3986. */
    if (ok && !port_text.empty() && !parse_port(port_text, &u->port))
        ok = false;
    if (!ok) {
        free(u);
        return nullptr;
    }

    std::string_view path = "/";
    std::string_view query;
    bool has_query = false;
    std::string_view tail = s.substr(auth_end);
    size_t q = tail.find('?');
    if (!tail.empty() && tail[0] == '/')
        path = tail.substr(0, q);
    if (q != std::string_view::npos) {
        query = tail.substr(q + 1);
        // A bare '?' still counts as a query, stored as an empty text with no parameters.
        has_query = true;
    }

    u->scheme = dup_view(scheme);
    u->host = dup_view(host);
    u->path = dup_view(path);
    if (has_query)
        u->query = dup_view(query);
    if (!u->scheme || !u->host || !u->path || (has_query && !u->query)) {
        /* All or nothing: callers read every field without testing it. */
        k_log(ERR, "k_url_parse: out of memory");
        k_url_free(&u);
        return nullptr;
    }
    // Parameters are copied from u->query, so none of them point into the caller's text.
    if (has_query)
        _k_url_parse_query(u, u->query);
    return u;
}

/* ---- build ---- */

K_STR *k_url_build(const K_URL *url)
{
    if (!url)
        return nullptr;
    // Missing fields fall back to http, localhost and "/"; an empty query adds no '?'.
    const char *scheme = url->scheme ? url->scheme : "http";
    std::string out = std::string(scheme) + "://" + host_text(url->host ? url->host : "localhost");
    // A port equal to the scheme's default is left out, so https on its default port is written
    // without one.
    if (url->port > 0 && url->port != k_url_default_port(scheme))
        out += ":" + std::to_string(url->port);
    out += url->path ? url->path : "/";
    if (url->query && *url->query)
        out += std::string("?") + url->query;
    return kstr_from(out);
}

// Drops empty, "." and ".." segments and writes an absolute path cut to size - 1 bytes; ".." at
// the root is ignored. Example: "/a/b/../c/./" gives "/a/c/", and "/a//b/.." gives "/a/".
void _k_url_normalize_path(const char *path, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    std::string_view in = (path && *path) ? std::string_view(path) : std::string_view("/");
    std::vector<std::string_view> stack;
    /* A path ending in "." or ".." designates a folder, so it keeps its final '/' (RFC 3986 5.2.4). */
    bool trailing_slash = in.back() == '/';
    size_t i = 0;
    while (i < in.size()) {
        size_t slash = in.find('/', i);
        if (slash == std::string_view::npos)
            slash = in.size();
        std::string_view seg = in.substr(i, slash - i);
        i = slash + 1;
        if (seg.empty())
            continue;
        bool last = slash >= in.size();
        if (seg == "." || seg == "..") {
            if (seg == ".." && !stack.empty())
                stack.pop_back();
            if (last)
                trailing_slash = true;
            continue;
        }
        // Segments past K_URL_MAX_PATH_SEGMENTS are dropped.
        if (stack.size() < K_URL_MAX_PATH_SEGMENTS)
            stack.push_back(seg);
    }
    size_t room = size - 1, n = 0;
    auto put = [&](std::string_view t) {
        // Copies only what still fits; n never passes room, leaving a byte for the terminator.
        size_t k = t.size() < room - n ? t.size() : room - n;
        if (k > 0)
            memcpy(out + n, t.data(), k);
        n += k;
    };
    put("/");
    for (size_t k = 0; k < stack.size(); k++) {
        if (k > 0)
            put("/");
        put(stack[k]);
    }
    // A path that cleans down to the root prints a single '/'.
    if (trailing_slash && !stack.empty() && n < room)
        put("/");
    out[n] = '\0';
}

K_STR *k_url_normalize(const K_URL *url)
{
    if (!url)
        return nullptr;
    // Scheme and host are cut to their fixed limits and lowercased; path and query keep their
    // case.
    std::string scheme = cut(url->scheme ? url->scheme : "http", K_URL_NORMALIZE_SCHEME_MAX - 1);
    std::string host = cut(url->host ? url->host : "", K_URL_NORMALIZE_HOST_MAX - 1);
    for (char &c : scheme)
        c = (char)tolower((unsigned char)c);
    for (char &c : host)
        c = (char)tolower((unsigned char)c);
    char path[K_URL_NORMALIZE_PATH_MAX];
    _k_url_normalize_path(url->path, path, sizeof path);
    std::string out = scheme + "://" + host_text(host.c_str());
    if (url->port > 0 && url->port != k_url_default_port(scheme.c_str()))
        out += ":" + std::to_string(url->port);
    out += path;
    if (url->query && *url->query)
        out += std::string("?") + url->query;
    return kstr_from(out);
}

K_STR *k_url_normalize_str(const char *text)
{
    K_URL *u = k_url_parse(text);
    if (!u)
        return nullptr;
    K_STR *out = k_url_normalize(u);
    k_url_free(&u);
    return out;
}

int _k_url_has_scheme(const char *text)
{
    // Unlike scheme_prefix_length, any letters followed by ':' count, with no "//" needed, so
    // k_url_resolve returns "mailto:x" unchanged.
    if (!text || !isalpha((unsigned char)text[0]))
        return 0;
    const char *p = text + 1;
    while (isalnum((unsigned char)*p) || *p == '+' || *p == '-' || *p == '.')
        p++;
    return *p == ':';
}

K_STR *k_url_resolve(const char *base, const char *ref)
{
    if (!base)
        return nullptr;
    // The reference's fragment is dropped before anything else.
    std::string r = ref ? ref : "";
    r = r.substr(0, r.find('#'));
    if (_k_url_has_scheme(r.c_str()))
        return kstr_from(r);

    K_URL *b = k_url_parse(base);
    if (!b)
        return nullptr;
    bool ref_has_query = false;
    std::string ref_query;
    if (size_t q = r.find('?'); q != std::string::npos) {
        ref_has_query = true;
        ref_query = r.substr(q + 1);
        r.resize(q);
    }

    // The base port is kept whenever one was given, even when it equals the default.
    std::string authority = host_text(b->host);
    if (b->port > 0)
        authority += ":" + std::to_string(b->port);
    std::string base_path = (b->path && *b->path) ? b->path : "/";
    std::string merged;
    const char *query = nullptr;
    // An empty reference keeps the base path, and the base query unless it brings its own.
    if (r.empty()) {
        merged = base_path;
        query = ref_has_query ? ref_query.c_str() : b->query;
    } else {
        // A "//host/path" reference replaces the authority while the base scheme is kept.
        if (r.compare(0, 2, "//") == 0) {
            size_t slash = r.find('/', 2);
            authority = r.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
            merged = slash == std::string::npos ? "/" : r.substr(slash);
        } else if (r[0] == '/') {
            merged = r;
        } else {
            // A relative path replaces the last segment of the base path: base "/a/b" with
            // "c/../d" merges to "/a/c/../d" and normalises to "/a/d".
            merged = base_path.substr(0, base_path.rfind('/') + 1) + r;
        }
        // A non-empty reference never inherits the base query.
        query = ref_has_query ? ref_query.c_str() : nullptr;
    }
    authority = cut(authority, K_URL_RESOLVE_AUTHORITY_MAX - 1);
    merged = cut(merged, K_URL_RESOLVE_PATH_MAX - 1);
    char path[K_URL_RESOLVE_PATH_MAX];
    _k_url_normalize_path(merged.c_str(), path, sizeof path);

    std::string out = std::string(b->scheme) + "://" + authority + path;
    if (query && *query)
        out += std::string("?") + query;
    k_url_free(&b);
    return kstr_from(out);
}

/* ---- percent-encoding ---- */

K_STR *k_url_encode(const char *text) { return k_str_url_encode(text); }

K_STR *k_url_decode(const char *text)
{
    if (!text)
        return nullptr;
    size_t n = strlen(text);
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; i++) {
        char c = text[i];
        // An escape needs two hex digits after '%'; otherwise the '%' is copied as it is.
        if (c == '%' && i + 2 < n && isxdigit((unsigned char)text[i + 1]) &&
            isxdigit((unsigned char)text[i + 2])) {
            char hex[3] = {text[i + 1], text[i + 2], '\0'};
            // A decoded "%00" stays in the result as a zero byte, counted in written.
            out += (char)strtol(hex, nullptr, 16);
            i += 2;
        } else if (c == '+') {
            out += ' ';
        } else {
            out += c;
        }
    }
    return kstr_from(out);
}
