/*
 * Builds the HTTP/1.1 text that the native engine sends for one request, and provides the
 * template-expansion and percent-encoding helpers that the header declares for both backends.
 * vesk_request_text_build hands the work to _build, which works in a fixed order. It checks the
 * method, then sends the enabled parameters either into the query or into a form body. Next it
 * settles the body and its content type, because that decides which user headers give way. Only
 * then does it write the request line, Host, the user headers, the engine's own headers and the
 * body. Any byte that would break the framing throws _refused, and the entry point turns that into
 * the caller's error sentence; std::bad_alloc from the helpers becomes the no-memory sentence.
 */
#include "vesk_request_text.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <new>
#include <string>
#include <string_view>

#include "k_common.h"
#include "k_log.h"

std::string vesk_text_expand(const char *text, struct HASH_TABLE *vars)
{
    // A NULL text is expanded as "", so a missing text yields an empty string. A NULL result is
    // taken as running out of memory and surfaces as std::bad_alloc, which vesk_request_text_build
    // reports with its no-memory sentence.
    K_STR *e = k_str_template_expand(text ? text : "", vars);
    if (!e)
        throw std::bad_alloc();
    // The copy takes exactly `written` bytes, the length the expander reports, rather than
    // stopping at a NUL.
    std::string out(e->data ? e->data : "", e->written);
    free_kstr(&e);
    return out;
}

std::string vesk_text_expand_bytes(const K_STR *text, struct HASH_TABLE *vars)
{
    std::string out;
    if (!text || !text->data)
        return out;
    // Each NUL-free run is expanded on its own and the NULs are put back between the runs. For
    // example, the 8 bytes a{{x}} NUL b expand "a{{x}}", append a NUL, then expand "b". A trailing
    // NUL leaves a final empty run, which expands to "".
    const std::string_view all(text->data, text->written);
    for (size_t pos = 0;;) {
        const size_t nul = all.find('\0', pos);
        const size_t len = nul == std::string_view::npos ? std::string_view::npos : nul - pos;
        // The run is copied into its own std::string because vesk_text_expand needs a
        // NUL-terminated text and the view's run has no terminator.
        out += vesk_text_expand(std::string(all.substr(pos, len)).c_str(), vars);
        if (nul == std::string_view::npos)
            return out;
        out += '\0';
        pos = nul + 1;
    }
}

std::string vesk_header_value(const VESK_HEADER *header, struct HASH_TABLE *vars)
{
    // A literal value goes out exactly as stored, {{...}} included; a NULL value is sent as empty.
    if (header->literal)
        return header->value ? header->value : "";
    return vesk_text_expand(header->value, vars);
}

std::string vesk_text_url_encode(const std::string &text)
{
    K_STR *e = k_str_url_encode(text.c_str());
    if (!e)
        throw std::bad_alloc();
    std::string out(e->data ? e->data : "", e->written);
    free_kstr(&e);
    return out;
}

namespace {

/* True when no byte is a control character (horizontal tab allowed where asked). */
bool _header_safe(std::string_view s, bool allow_tab)
{
    // The pointer and the size are passed together, so the check covers exactly the view's bytes
    // and does not stop at a NUL.
    return k_str_is_header_safe(s.data(), s.size(), allow_tab ? 1 : 0);
}

/* A method or header name that keeps the line's framing: no control character, no white space, no colon (which
 * would move the split between a header's name and its value). */
bool _is_name(std::string_view s)
{
    // An empty name is refused outright. A method such as "GET /x" fails on its space.
    if (s.empty() || !_header_safe(s, false))
        return false;
    return s.find_first_of(" :") == std::string_view::npos;
}

/* Thrown with the sentence that becomes the caller's error. */
struct _refused {
    // The sentence is copied out of the exception in vesk_request_text_build before the exception
    // object is destroyed.
    std::string why;
};

/* The enabled parameters as "key=value&..." after `query`, each side expanded and percent-encoded. */
void _append_params(const LIST *params, struct HASH_TABLE *vars, std::string *query)
{
    // A NULL list or a NULL node pointer is skipped, so it adds nothing.
    for (const LIST_NODE *n = params ? params->start : nullptr; n; n = n->next) {
        const VESK_PARAM *p = (const VESK_PARAM *)n->ptr;
        if (!p || !p->enabled)
            continue;
        // '&' goes only between pairs. When the URL already carries a query, the parameters follow
        // it: a query "a=1" plus the param b=2 gives "a=1&b=2".
        if (!query->empty())
            *query += '&';
        *query += vesk_text_url_encode(vesk_text_expand(p->key, vars)) + "=" + vesk_text_url_encode(vesk_text_expand(p->value, vars));
    }
}

/* A part of the request target: spaces percent-encoded, control characters refused. */
std::string _target_part(const char *text)
{
    std::string out;
    // Only the space is encoded; every other printable byte, '%' included, passes through
    // unchanged. For example, "/a b" becomes "/a%20b", while a tab or DEL throws.
    for (const char *c = text; *c; c++) {
        if (*c == ' ')
            out += "%20";
        else if ((unsigned char)*c < 0x20 || *c == 0x7f)
            throw _refused{"Invalid character in request target"};
        else
            out += *c;
    }
    return out;
}

bool _named(const VESK_HEADER *h, const char *name)
{
    // Only enabled headers count, so a disabled user Host header does not stop the engine from
    // writing its own.
    return h && h->enabled && h->name && strcasecmp(h->name, name) == 0;
}

bool _has_user_header(const LIST *headers, const char *name)
{
    for (const LIST_NODE *n = headers ? headers->start : nullptr; n; n = n->next)
        if (_named((const VESK_HEADER *)n->ptr, name))
            return true;
    return false;
}

/* The boundary a built multipart body starts with: after "--" up to the end of the first line. */
bool _multipart_boundary(const std::string &body, std::string *boundary)
{
    // The body must start with "--". For example, "--XyZ\r\n..." gives the boundary "XyZ"; a
    // longer first line is cut to VESK_REQUEST_TEXT_MAX_BOUNDARY characters.
    if (body.compare(0, 2, "--") != 0)
        return false;
    const size_t end = body.find_first_of("\r\n", 2);
    // A body with no line end yields no boundary, and the engine then adds no Content-Type for it.
    if (end == std::string::npos)
        return false;
    *boundary = body.substr(2, std::min(end - 2, (size_t)VESK_REQUEST_TEXT_MAX_BOUNDARY));
    return true;
}

std::string _build(const VESK_REQUEST *req, struct HASH_TABLE *vars, const K_URL *url)
{
    // A NULL or empty method is sent as GET.
    const char *method = req->method && *req->method ? req->method : "GET";
    if (!_is_name(method))
        throw _refused{"Invalid character in method"};
    // nb_items counts disabled parameters too. Parameters become a form body only for a method
    // that takes a body and a request with body type NONE; in every other case they join the
    // query.
    const bool params_are_form = req->params && req->params->nb_items > 0 &&
                                 vesk_request_method_has_body(method) && req->body_type == VESK_BODY_NONE;

    // The URL's own query goes through the same check, so a control byte in it refuses the whole
    // request.
    std::string query = _target_part(url->query ? url->query : "");
    std::string form;
    _append_params(req->params, vars, params_are_form ? &form : &query);

    /* The body is settled first: whether the engine sends one decides which user headers give way. */
    std::string body, content_type;
    // A stored body of zero bytes counts as no body.
    if (req->body_type != VESK_BODY_NONE && req->body && req->body->data && req->body->written > 0) {
        /* A built multipart body was expanded while it was built; a second pass would change file bytes. */
        body = req->body_type == VESK_BODY_MULTIPART ? std::string(req->body->data, req->body->written)
                                                     : vesk_text_expand_bytes(req->body, vars);
        std::string boundary;
        // Body types not named here get a body but no engine Content-Type.
        if (req->body_type == VESK_BODY_JSON)
            content_type = "application/json";
        else if (req->body_type == VESK_BODY_FORM)
            content_type = "application/x-www-form-urlencoded";
        else if (req->body_type == VESK_BODY_MULTIPART && _multipart_boundary(body, &boundary)) {
            // The boundary is written into a header line, so a control byte in it would break the
            // framing.
            if (!_header_safe(boundary, false))
                throw _refused{"Invalid character in the multipart boundary"};
            content_type = "multipart/form-data; boundary=" + boundary;
        }
    }
    // form can only be non-empty when the body type is NONE, so the form text never replaces a
    // stored body.
    if (body.empty() && !form.empty()) {
        body = form;
        content_type = "application/x-www-form-urlencoded";
    }
    // A stored body that expands to nothing (say "{{x}}" with x empty) ends up with no
    // Content-Type and no Content-Length.
    if (body.empty())
        content_type.clear();

    std::string out;
    out.reserve(1024 + body.size());
    out += method;
    out += ' ';
    // An empty path is sent as "/".
    out += _target_part(url->path && *url->path ? url->path : "/");
    if (!query.empty())
        out += "?" + query;
    out += " HTTP/1.1\r\n";

    // When an enabled user Host header exists, this line is skipped and the user's header is
    // written by the loop below.
    if (!_has_user_header(req->headers, "Host")) {
        char host[512];
        const char *h = url->host && *url->host ? url->host : VESK_LOOPBACK_HOST;
        // The host text must fit the 512-byte buffer and may hold no control byte and no space.
        if (!k_url_host_text(h, host, sizeof(host)) || !_header_safe(host, false) || strchr(host, ' '))
            throw _refused{"Invalid character in host"};
        out += "Host: ";
        out += host;
        // The port is written only when it is set and differs from the default port of the URL's
        // scheme.
        if (url->port >= 1 && url->port != k_url_default_port(url->scheme))
            out += ":" + std::to_string(url->port);
        out += "\r\n";
    }

    for (const LIST_NODE *n = req->headers ? req->headers->start : nullptr; n; n = n->next) {
        const VESK_HEADER *h = (const VESK_HEADER *)n->ptr;
        // Disabled, NULL and unnamed headers are skipped without any error.
        if (!h || !h->enabled || !h->name || !*h->name)
            continue;
        // A user Content-Length is dropped only when a body is sent; without a body it goes out as
        // written.
        if (!body.empty() && strcasecmp(h->name, "Content-Length") == 0)
            continue; /* the engine counts the bytes it sends */
        if (!_is_name(h->name))
            throw _refused{"Invalid header name"};
        const std::string value = vesk_header_value(h, vars);
        // A tab is allowed in values but never in names.
        if (!_header_safe(value, true))
            throw _refused{std::string("Invalid character in the value of header ") + h->name};
        out += h->name;
        out += ": ";
        out += value;
        out += "\r\n";
    }

    if (!body.empty()) {
        // The length is the byte count of body, NULs included.
        out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        if (!content_type.empty() && !_has_user_header(req->headers, "Content-Type"))
            out += "Content-Type: " + content_type + "\r\n";
    }
    // The request's user_agent is used only when no enabled User-Agent header is present.
    if (req->user_agent && *req->user_agent && !_has_user_header(req->headers, "User-Agent")) {
        if (!_header_safe(req->user_agent, true))
            throw _refused{"Invalid character in the value of header User-Agent"};
        out += "User-Agent: ";
        out += req->user_agent;
        out += "\r\n";
    }
    if (req->compressed)
        out += "Accept-Encoding: gzip, deflate\r\n";
    // The blank line closes the header block, and the body follows as raw bytes.
    out += "Connection: close\r\n\r\n";
    out += body;
    return out;
}

} // namespace

K_STR *vesk_request_text_build(const VESK_REQUEST *req, struct HASH_TABLE *vars, const K_URL *url, char *error,
                               size_t error_size)
{
    // The default sentence covers every failure that sets nothing else: a bad_alloc, or
    // char_to_kstr_ex failing.
    const char *why = VESK_REQUEST_TEXT_NO_MEMORY;
    // refusal lives for the whole function so that `why` still points at valid text when snprintf
    // runs.
    std::string refusal;
    if (req && url) {
        try {
            const std::string text = _build(req, vars, url);
            K_STR *out = nullptr;
            // The explicit length keeps the NUL bytes of a body in the copy.
            if (char_to_kstr_ex(text.data(), text.size(), &out))
                return out;
        } catch (const _refused &r) {
            refusal = r.why;
            why = refusal.c_str();
        } catch (const std::bad_alloc &) {
        }
    } else {
        why = "Failed to build HTTP request: no request or URL";
    }
    // An error is written only when a buffer is given; snprintf cuts the sentence to error_size.
    if (error && error_size > 0)
        snprintf(error, error_size, "%s", why);
    return nullptr;
}
