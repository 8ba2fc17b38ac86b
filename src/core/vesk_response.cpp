/*
 * Creates, frees and compares HTTP responses. vesk_response_new and vesk_response_free own a
 * response, its header list and its texts. vesk_response_finalize_body reads the body and the
 * Content-Type header, picks a body kind from the type or from the body's first bytes, and fills
 * body_pretty with a reformatted copy when the body is under the size limit. The body diff reads
 * those fields: it prefers the pretty texts, falls back to the raw text, and switches to escaped
 * bytes when a body holds NUL. The header and timing diffs build their own texts from the status,
 * the headers and the phase times. Every diff gives the caller a new K_STR and returns 0, or
 * returns -1 on a NULL argument or when memory runs out.
 */
#include "vesk_response.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <new>
#include <string>
#include <string_view>

#include "k_diff.h"
#include "k_log.h"
#include "k_pretty.h"
#include "vesk_log.h"

namespace {

/* Case-insensitive search of needle in the text. */
bool _contains_nocase(std::string_view text, std::string_view needle)
{
    if (needle.size() > text.size())
        return false;
    // This is a plain scan of every offset, which is enough for Content-Type sized texts.
    for (size_t i = 0; i + needle.size() <= text.size(); i++)
        if (strncasecmp(text.data() + i, needle.data(), needle.size()) == 0)
            return true;
    return false;
}

bool _starts_nocase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

/* The kind of a body under a Content-Type value (NULL when there is none). */
int _body_kind(const char *content_type, const char *body, size_t length)
{
    // A Content-Type that matches takes precedence over looking at the body. For example,
    // "application/problem+json" is JSON, "text/javascript" is JavaScript and
    // "application/xhtml+xml" is HTML.
    if (content_type) {
        const std::string_view ct = content_type;
        /* Order matters: a type naming both html and xml (application/xhtml+xml) is HTML. */
        if (_contains_nocase(ct, "json"))
            return VESK_KIND_JSON;
        if (_contains_nocase(ct, "html"))
            return VESK_KIND_HTML;
        if (_contains_nocase(ct, "xml"))
            return VESK_KIND_XML;
        if (_contains_nocase(ct, "javascript") || _contains_nocase(ct, "ecmascript"))
            return VESK_KIND_JAVASCRIPT;
        if (_contains_nocase(ct, "yaml") || _contains_nocase(ct, "yml"))
            return VESK_KIND_YAML;
    }
    // Sniffing runs only when no type matched or no type was given.
    if (!body)
        return VESK_KIND_TEXT;
    size_t i = 0;
    // Leading white space is skipped, so "  \n[1,2]" reads as JSON.
    while (i < length && isspace((unsigned char)body[i]))
        i++;
    const std::string_view rest(body + i, length - i);
    if (rest.empty())
        return VESK_KIND_TEXT;
    if (rest[0] == '{' || rest[0] == '[')
        return VESK_KIND_JSON;
    // "<!doctype html>" matches without regard to case and is HTML; any other leading '<', such as
    // "<?xml", is XML.
    if (_starts_nocase(rest, "<!DOCTYPE") || _starts_nocase(rest, "<html"))
        return VESK_KIND_HTML;
    if (rest[0] == '<')
        return VESK_KIND_XML;
    return VESK_KIND_TEXT;
}

} // namespace

VESK_RESPONSE *vesk_response_new(void)
{
    VESK_RESPONSE *resp = nullptr;
    Malloc(resp, VESK_RESPONSE, 1);
    if (resp)
        resp->headers = new_generic_list(LIST_UNLIMITED);
    // When the header list cannot be made, the response is freed, so the caller gets either NULL
    // or a response with a list.
    if (!resp || !resp->headers) {
        k_log(ERR, "vesk_response_new: allocation failed");
        free(resp);
        return nullptr;
    }
    return resp;
}

void vesk_response_free(VESK_RESPONSE **resp)
{
    if (!resp || !*resp)
        return;
    VESK_RESPONSE *r = *resp;
    // Only the texts that are set are freed. Clearing *resp afterwards makes a second call a
    // no-op.
    K_STR **texts[] = {&r->status_text, &r->body, &r->body_pretty, &r->error_msg};
    for (K_STR **t : texts)
        if (*t)
            free_kstr(t);
    if (r->headers)
        list_destroy(&r->headers);
    free(r);
    *resp = nullptr;
}

// The first header whose name matches without regard to case wins. The returned text still belongs
// to the response.
const char *vesk_response_header(const VESK_RESPONSE *resp, const char *name)
{
    if (!resp || !resp->headers || !name)
        return nullptr;
    for (LIST_NODE *n = resp->headers->start; n; n = n->next) {
        const VESK_HEADER *h = (const VESK_HEADER *)n->ptr;
        if (h && h->name && strcasecmp(h->name, name) == 0)
            return h->value;
    }
    return nullptr;
}

void vesk_response_finalize_body(VESK_RESPONSE *resp)
{
    if (!resp)
        return;
    // Each call starts from scratch, so running it again after the body changes drops the old
    // pretty text; an empty body stays TEXT with no pretty text.
    resp->body_kind = VESK_KIND_TEXT;
    resp->body_pretty_lenient = 0;
    if (resp->body_pretty)
        free_kstr(&resp->body_pretty);
    if (!resp->body || !resp->body->data || resp->body->written == 0)
        return;
    const K_STR *body = resp->body;
    resp->body_kind = _body_kind(vesk_response_header(resp, "Content-Type"), body->data, body->written);
    // A body over the limit keeps its kind but has no pretty text, so diffs fall back to the raw
    // body.
    if (body->written > VESK_RESPONSE_PRETTY_LIMIT) {
        vesk_log_append("[response] body of %zu bytes is over the %d byte reformatting limit; showing it raw",
                        body->written, VESK_RESPONSE_PRETTY_LIMIT);
        return;
    }
    switch (resp->body_kind) {
    case VESK_KIND_JSON:
        resp->body_pretty = k_pretty_json(body->data);
        if (!resp->body_pretty) {
            // The lenient pass runs only when the strict one fails, and body_pretty_lenient
            // records which reformatter produced the text, for the body diff.
            resp->body_pretty = k_pretty_json_lenient(body->data);
            if (resp->body_pretty) {
                resp->body_pretty_lenient = 1;
                vesk_log_append("[response] JSON body does not parse (truncated or malformed); reformatted on "
                                "punctuation alone");
            }
        }
        break;
    case VESK_KIND_XML:
    // HTML goes through the XML reformatter; YAML and plain text get no pretty text.
    case VESK_KIND_HTML:
        resp->body_pretty = k_pretty_xml(body->data);
        break;
    case VESK_KIND_JAVASCRIPT:
        resp->body_pretty = k_pretty_js(body->data);
        break;
    default:
        break;
    }
}

namespace {

// A missing text reads as "" so that callers can concatenate and diff it without checks.
const char *_kstr_text(const K_STR *s) { return s && s->data ? s->data : ""; }

bool _holds_nul(const K_STR *s) { return s && s->data && memchr(s->data, '\0', s->written); }

/* The bytes of a body as a line-diffable text: the diff reads NUL-terminated texts and would stop at the first
 * NUL, hiding every difference after it. Backslashes are doubled so that no text can read like an escaped NUL. */
std::string _escaped_bytes(const K_STR *s)
{
    // Bytes a, NUL, b, backslash become the text a\0b\\, so each side differs only where its bytes
    // differ.
    std::string out;
    if (!s || !s->data)
        return out;
    out.reserve(s->written);
    for (size_t i = 0; i < s->written; i++) {
        if (s->data[i] == '\0')
            out += "\\0";
        else if (s->data[i] == '\\')
            out += "\\\\";
        else
            out += s->data[i];
    }
    return out;
}

/* Line diff of two texts printed with `context`, the too-far-apart line first when the edit bound was hit. */
int _diff_text(const char *a, const char *b, size_t context, K_STR **out)
{
    K_DIFF_RESULT *diff = k_diff_lines(a, b, 0);
    if (!diff)
        return -1;
    K_STR *text = k_diff_to_unified(diff, context);
    // The flag is read before the diff result is freed.
    const int truncated = diff->truncated;
    k_diff_free(&diff);
    if (!text)
        return -1;
    // The notice line is put in front of the diff; if it cannot be added, the bare diff is
    // returned.
    if (truncated) {
        K_STR *prefixed = char_to_kstr(VESK_DIFF_TOO_FAR_LINE);
        /* Without room for the notice the diff itself is still worth showing. */
        if (prefixed && kstrcat_ex(&prefixed, text->data, text->written, 1)) {
            free_kstr(&text);
            text = prefixed;
        } else if (prefixed) {
            free_kstr(&prefixed);
        }
    }
    *out = text;
    return 0;
}

/* Owns a K_STR for the length of a scope. */
struct KstrHolder {
    K_STR *s = nullptr;
    ~KstrHolder()
    {
        if (s)
            free_kstr(&s);
    }
};

std::string _status_and_headers(const VESK_RESPONSE *r)
{
    char status[32];
    snprintf(status, sizeof(status), "HTTP %d ", r->status_code);
    // The status line is followed by one "name: value" line per header in list order, so headers
    // that were merely reordered also show as changes.
    std::string out = std::string(status) + _kstr_text(r->status_text) + "\n";
    if (r->headers)
        for (LIST_NODE *n = r->headers->start; n; n = n->next) {
            const VESK_HEADER *h = (const VESK_HEADER *)n->ptr;
            if (h)
                out += std::string(h->name ? h->name : "") + ": " + (h->value ? h->value : "") + "\n";
        }
    return out;
}

} // namespace

int vesk_response_diff_ex(const VESK_RESPONSE *a, const VESK_RESPONSE *b, int context, K_STR **out)
{
    // *out is cleared first, so a caller sees NULL after any failure.
    if (out)
        *out = nullptr;
    if (!a || !b || !out)
        return -1;
    // A negative context means the whole text: -1 gives K_DIFF_ALL_LINES, while 3 gives three
    // lines of context.
    const size_t lines = context < 0 ? K_DIFF_ALL_LINES : (size_t)context;
    // A NUL in either body switches both sides to escaped bytes, so the two sides are always
    // compared in the same form; a bad_alloc while building them returns -1.
    try {
        /* The pretty bodies were made from the text before the first NUL, so only the raw bytes tell. */
        if (_holds_nul(a->body) || _holds_nul(b->body))
            return _diff_text(_escaped_bytes(a->body).c_str(), _escaped_bytes(b->body).c_str(), lines, out);
    } catch (const std::bad_alloc &) {
        return -1;
    }
    // The raw bodies are read as C texts, up to the first NUL.
    const char *text_a = _kstr_text(a->body);
    const char *text_b = _kstr_text(b->body);
    KstrHolder lenient_a, lenient_b;
    // Pretty texts are used only when both sides have one, so a body over the limit on one side
    // does not set a reformatted layout against a raw one.
    if (a->body_pretty && b->body_pretty) {
        text_a = _kstr_text(a->body_pretty);
        text_b = _kstr_text(b->body_pretty);
        /* The strict and the lenient reformatter lay out the same JSON differently; comparing one's output
         * with the other's would show layout instead of content. */
        if (a->body_kind == VESK_KIND_JSON && b->body_kind == VESK_KIND_JSON &&
            (a->body_pretty_lenient != 0) != (b->body_pretty_lenient != 0)) {
            // Both sides are reformatted again from the raw text; if either pass fails, the
            // original pretty texts stay in use. The holders free these copies when the function
            // returns.
            lenient_a.s = k_pretty_json_lenient(_kstr_text(a->body));
            lenient_b.s = k_pretty_json_lenient(_kstr_text(b->body));
            if (lenient_a.s && lenient_b.s) {
                text_a = _kstr_text(lenient_a.s);
                text_b = _kstr_text(lenient_b.s);
            }
        }
    }
    return _diff_text(text_a, text_b, lines, out);
}

int vesk_response_diff(const VESK_RESPONSE *a, const VESK_RESPONSE *b, K_STR **out)
{
    return vesk_response_diff_ex(a, b, -1, out);
}

int vesk_response_headers_diff(const VESK_RESPONSE *a, const VESK_RESPONSE *b, K_STR **out)
{
    if (out)
        *out = nullptr;
    if (!a || !b || !out)
        return -1;
    try {
        // The two temporary strings live until the end of the full expression, so their c_str
        // pointers stay valid for the whole call.
        return _diff_text(_status_and_headers(a).c_str(), _status_and_headers(b).c_str(), K_DIFF_ALL_LINES, out);
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

int vesk_response_timing_diff(const VESK_RESPONSE *a, const VESK_RESPONSE *b, K_STR **out)
{
    if (out)
        *out = nullptr;
    if (!a || !b || !out)
        return -1;
    struct Phase {
        const char *name;
        // Member pointers let a single loop read each phase field from both responses.
        int64_t VESK_RESPONSE::*field;
    };
    static const Phase phases[] = {
        {"prepare", &VESK_RESPONSE::prepare_us}, {"dns", &VESK_RESPONSE::dns_us},
        {"tcp", &VESK_RESPONSE::tcp_us},         {"ssl", &VESK_RESPONSE::ssl_us},
        {"waiting", &VESK_RESPONSE::wait_us},    {"download", &VESK_RESPONSE::download_us},
        {"process", &VESK_RESPONSE::process_us}, {"total", &VESK_RESPONSE::total_us},
    };
    K_STR *text = char_to_kstr(" phase              run A         run B      delta\n");
    if (!text)
        return -1;
    for (const Phase &p : phases) {
        const int64_t va = a->*p.field, vb = b->*p.field;
        /* The difference is taken in whole microseconds, so equal phases read "+0.0" and never "-0.0". */
        int64_t delta_us = 0;
        // The delta is taken in int64 microseconds; only when vb - va overflows is it computed in
        // milliseconds as doubles. For example, va 1000 and vb 3500 give delta_us 2500, printed as
        // "+2.5 ms".
        const double delta_ms = __builtin_sub_overflow(vb, va, &delta_us) ? (double)vb / 1000.0 - (double)va / 1000.0
                                                                           : (double)delta_us / 1000.0;
        // The marker is '+' when run B's value is larger, '-' when it is smaller, and a space when
        // the two are equal.
        const char marker = vb > va ? '+' : vb < va ? '-' : ' ';
        // On a failed append the partial table is freed and the caller gets -1.
        if (!kstrprintf_cat_ex(&text, "%c%-10s %10.1f ms %10.1f ms  %+.1f ms\n", marker, p.name,
                               (double)va / 1000.0, (double)vb / 1000.0, delta_ms)) {
            free_kstr(&text);
            return -1;
        }
    }
    // The note line is added when either run lacks timing; the table above is still written from
    // whatever values the fields hold.
    if ((!a->has_timing || !b->has_timing) && !kstrprintf_cat_ex(&text, "%s", VESK_DIFF_NO_TIMING_LINE)) {
        free_kstr(&text);
        return -1;
    }
    *out = text;
    return 0;
}
