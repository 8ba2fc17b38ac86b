/* Textual rewrite of imported scripts into the vx script API. */
#include "vesk_script_translate.h"

#include <stdlib.h>
#include <string.h>

/* No pattern of a table is a prefix of another one of the same table, so at most one rule matches at a place
 * and the order of the rows does not matter. */
const VESK_SCRIPT_RULE vesk_script_postman_rules[] = {
    {"pm.environment.get", "vx.env.get"},
    {"pm.environment.set", "vx.env.set"},
    {"pm.environment.has", "vx.env.has"},
    {"pm.environment.unset", "vx.env.unset"},
    {"pm.environment.clear", "vx.env.unset"},
    {"pm.environment.toObject", "vx.env.toObject"},
    {"pm.variables.get", "vx.env.get"},
    {"pm.variables.set", "vx.env.set"},
    {"pm.variables.has", "vx.env.has"},
    {"pm.collectionVariables.get", "vx.env.get"},
    {"pm.collectionVariables.set", "vx.env.set"},
    {"pm.collectionVariables.has", "vx.env.has"},
    {"pm.collectionVariables.unset", "vx.env.unset"},
    {"pm.globals.get", "vx.env.get"},
    {"pm.globals.set", "vx.env.set"},
    {"pm.globals.has", "vx.env.has"},
    {"pm.globals.unset", "vx.env.unset"},
    {"pm.request.headers.add", "vx.request.setHeader"},
    {"pm.request.headers.upsert", "vx.request.setHeader"},
    {"pm.request.headers.remove", "vx.request.removeHeader"},
    {"pm.request.url", "vx.request.url"},
    {"pm.request.method", "vx.request.method"},
    {"pm.request.body", "vx.request.body"},
    {"pm.response.responseTime", "vx.response.time"},
    {"pm.response.responseSize", "vx.response.size"},
    {"pm.response.code", "vx.response.status"},
    {"pm.response.status", "vx.response.statusText"},
    {"pm.response.json()", "vx.response.json()"},
    {"pm.response.text()", "vx.response.text()"},
    {"pm.response.headers.get", "vx.response.getHeader"},
    {"pm.test", "vx.test"},
    {"pm.expect", "vx.expect"},
    {"pm.sendRequest", "/* TODO: vx.sendRequest */ pm.sendRequest"},
    {NULL, NULL},
};

/* "req.getHeaders()", "req.setHeaders" and "res.getHeaders()" are not rows of their own: the singular
 * pattern matches first and the rest of the word is copied, which already yields vx.request.getHeaders(),
 * vx.request.setHeaders and vx.response.getHeaders(). */
const VESK_SCRIPT_RULE vesk_script_bruno_rules[] = {
    {"bru.getEnvVar", "vx.env.get"},
    {"bru.setEnvVar", "vx.env.set"},
    {"bru.hasEnvVar", "vx.env.has"},
    {"bru.getVar", "vx.env.get"},
    {"bru.setVar", "vx.env.set"},
    {"bru.getCollectionVar", "vx.env.get"},
    {"bru.hasCollectionVar", "vx.env.has"},
    {"bru.setGlobalEnvVar", "vx.env.set"},
    {"bru.getProcessEnv", "/* TODO: process env */ bru.getProcessEnv"},
    {"bru.getEnvName", "/* TODO: env name */ bru.getEnvName"},
    {"bru.setNextRequest", "/* TODO: setNextRequest */ bru.setNextRequest"},
    {"bru.runRequest", "/* TODO: runRequest */ bru.runRequest"},
    {"bru.getCollectionName", "/* TODO: getCollectionName */ bru.getCollectionName"},
    {"bru.cwd", "/* TODO: cwd */ bru.cwd"},
    {"bru.sleep", "/* TODO: sleep */ bru.sleep"},
    {"req.getUrl()", "vx.request.url"},
    {"req.setUrl", "vx.request.url ="},
    {"req.getMethod()", "vx.request.method"},
    {"req.setMethod", "vx.request.method ="},
    {"req.getHeader", "vx.request.getHeader"},
    {"req.setHeader", "vx.request.setHeader"},
    {"req.getBody()", "vx.request.body"},
    {"req.setBody", "vx.request.body ="},
    {"req.getName()", "/* TODO: req name */"},
    {"req.getHost()", "/* TODO: req host */"},
    {"req.getPath()", "/* TODO: req path */"},
    {"req.getAuthMode()", "/* TODO: auth mode */"},
    {"req.setAuthMode", "/* TODO: setAuthMode */"},
    {"req.getMaxRedirects()", "/* TODO: maxRedirects */"},
    {"req.setMaxRedirects", "/* TODO: setMaxRedirects */"},
    {"res.getStatus()", "vx.response.status"},
    {"res.getStatusText()", "vx.response.statusText"},
    {"res.getHeader", "vx.response.getHeader"},
    {"res.getBody()", "vx.response.json()"},
    {"res.getUrl()", "/* TODO: final URL */"},
    {"res.getResponseTime()", "vx.response.time"},
    {"test(", "vx.test("},
    {"expect(", "vx.expect("},
    {NULL, NULL},
};

namespace {

/* A pattern only counts where a name starts: "test(" must not rewrite "latest(" or the "test(" of an existing
 * "vx.test(" or of a regular expression's ".test(", which would leave a script that no longer runs. Bytes of
 * multi-byte UTF-8 characters may belong to a name, so they do not start one either. */
bool starts_name(const char *text, size_t pos)
{
    if (pos == 0)
        return true;
    const unsigned char c = (unsigned char)text[pos - 1];
    if (c >= 0x80 || c == '_' || c == '$' || c == '.')
        return false;
    return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
}

char *copy_text(const char *text)
{
    return strdup(text);
}

/* Growable output that doubles as needed; on a failed growth it releases what it holds. */
struct Out {
    char *buf;
    size_t size;
    size_t used;

    bool append(const char *src, size_t n)
    {
        if (used + n + 1 > size) {
            size_t want = size;
            while (used + n + 1 > want) {
                if (want > ((size_t)-1) / 2)
                    return fail();
                want *= 2;
            }
            char *grown = (char *)realloc(buf, want);
            if (!grown)
                return fail();
            buf = grown;
            size = want;
        }
        memcpy(buf + used, src, n);
        used += n;
        return true;
    }

    bool fail()
    {
        free(buf);
        buf = NULL;
        return false;
    }
};

} // namespace

char *vesk_script_translate(const char *text, const VESK_SCRIPT_RULE *rules)
{
    if (!text)
        return copy_text("");
    if (!rules)
        return copy_text(text);

    const size_t len = strlen(text);
    if (len > (((size_t)-1) - VESK_SCRIPT_TRANSLATE_SLACK) / 2)
        return copy_text(text);
    Out out{NULL, len * 2 + VESK_SCRIPT_TRANSLATE_SLACK, 0};
    out.buf = (char *)malloc(out.size);
    if (!out.buf)
        return copy_text(text);

    size_t pos = 0;
    while (pos < len) {
        const VESK_SCRIPT_RULE *hit = NULL;
        size_t hit_len = 0;
        if (starts_name(text, pos)) {
            for (const VESK_SCRIPT_RULE *r = rules; r->pattern; ++r) {
                const size_t n = strlen(r->pattern);
                if (n > 0 && n <= len - pos && memcmp(text + pos, r->pattern, n) == 0) {
                    hit = r;
                    hit_len = n;
                    break;
                }
            }
        }
        const bool ok = hit ? out.append(hit->replacement, strlen(hit->replacement))
                            : out.append(text + pos, 1);
        if (!ok)
            return copy_text(text);
        pos += hit ? hit_len : 1;
    }
    out.buf[out.used] = '\0';
    return out.buf;
}

char *vesk_script_translate_postman(const char *text)
{
    return vesk_script_translate(text, vesk_script_postman_rules);
}

char *vesk_script_translate_bruno(const char *text)
{
    return vesk_script_translate(text, vesk_script_bruno_rules);
}

char *vesk_script_translate_auto(const char *text)
{
    if (!text)
        return copy_text("");
    if (strstr(text, "pm."))
        return vesk_script_translate_postman(text);
    static const char *const bruno_marks[] = {"bru.", "req.get", "res.get", "req.set"};
    for (const char *mark : bruno_marks)
        if (strstr(text, mark))
            return vesk_script_translate_bruno(text);
    return copy_text(text);
}
