#include "vesk_response.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string_view>

#include "k_log.h"
#include "k_pretty.h"
#include "vesk_log.h"

namespace {

/* Case-insensitive search of needle in the text. */
bool _contains_nocase(std::string_view text, std::string_view needle)
{
    if (needle.size() > text.size())
        return false;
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
    if (!body)
        return VESK_KIND_TEXT;
    size_t i = 0;
    while (i < length && isspace((unsigned char)body[i]))
        i++;
    const std::string_view rest(body + i, length - i);
    if (rest.empty())
        return VESK_KIND_TEXT;
    if (rest[0] == '{' || rest[0] == '[')
        return VESK_KIND_JSON;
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
    K_STR **texts[] = {&r->status_text, &r->body, &r->body_pretty, &r->error_msg};
    for (K_STR **t : texts)
        if (*t)
            free_kstr(t);
    if (r->headers)
        list_destroy(&r->headers);
    free(r);
    *resp = nullptr;
}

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
    resp->body_kind = VESK_KIND_TEXT;
    resp->body_pretty_lenient = 0;
    if (resp->body_pretty)
        free_kstr(&resp->body_pretty);
    if (!resp->body || !resp->body->data || resp->body->written == 0)
        return;
    const K_STR *body = resp->body;
    resp->body_kind = _body_kind(vesk_response_header(resp, "Content-Type"), body->data, body->written);
    if (body->written > VESK_RESPONSE_PRETTY_LIMIT) {
        vesk_log_append("[response] body of %zu bytes is over the %d byte reformatting limit; showing it raw",
                        body->written, VESK_RESPONSE_PRETTY_LIMIT);
        return;
    }
    switch (resp->body_kind) {
    case VESK_KIND_JSON:
        resp->body_pretty = k_pretty_json(body->data);
        if (!resp->body_pretty) {
            resp->body_pretty = k_pretty_json_lenient(body->data);
            if (resp->body_pretty) {
                resp->body_pretty_lenient = 1;
                vesk_log_append("[response] JSON body does not parse (truncated or malformed); reformatted on "
                                "punctuation alone");
            }
        }
        break;
    case VESK_KIND_XML:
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
