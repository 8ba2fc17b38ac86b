/*
 * Creates, fills, copies and frees VESK_REQUEST records, and builds their GraphQL and multipart
 * bodies and their masked comparison text. Headers and parameters are appended through one
 * template that copies both texts, and the copy and free paths share one helper that releases
 * every plain text and K_STR field except url. The two body builders compute the new bytes
 * completely before swapping them into req->body, so any failure leaves the old body in place. The
 * comparison renders each request into lines with RequestText, giving it the other request so that
 * secrets can be masked as "same" or "changed", and then hands both texts to the line differ.
 */
#include "vesk_request.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <cjson/cJSON.h>

#include <memory>
#include <new>
#include <random>
#include <string>

#include "k_common.h"
#include "k_diff.h"
#include "k_log.h"
#include "k_platform.h"
#include "vesk_log.h"

namespace {

// Indexed by the integer code, so the order must follow VESK_BODY_TYPE; the two tables below
// follow VESK_AUTH_TYPE the same way.
const char *const s_body_type_names[] = {"none", "raw", "json", "form", "graphql", "multipart"};
const char *const s_auth_type_names[] = {"none", "bearer", "basic", "api key", "oauth2 client", "digest"};
const char *const s_auth_log_names[] = {"none", "bearer", "basic", "api-key", "oauth2", "digest"};

// Negative codes and codes past the table give "unknown"; for example code 6 against the six body
// names.
template <size_t N> const char *_name_of(const char *const (&names)[N], int code)
{
    return code >= 0 && (size_t)code < N ? names[code] : "unknown";
}

// NULL stays NULL; a failed strdup also gives NULL, which callers store without complaint.
char *_dup(const char *s)
{
    return s ? strdup(s) : nullptr;
}

/* A copy of the bytes a K_STR holds (NUL bytes included), or NULL when it holds none. */
K_STR *_kstr_copy(const K_STR *s)
{
    if (!s || !s->data)
        return nullptr;
    K_STR *out = nullptr;
    char_to_kstr_ex(s->data, s->written, &out);
    return out;
}

// A NULL K_STR, one without data, or one with zero written bytes all count as holding no text.
bool _has_text(const K_STR *s)
{
    return s && s->data && s->written > 0;
}

/* The expansion of one text against vars, as a std::string; false when memory runs out. */
bool _expand(const char *text, struct HASH_TABLE *vars, std::string *out)
{
    // A NULL text expands like an empty one.
    K_STR *e = k_str_template_expand(text ? text : "", vars);
    if (!e)
        return false;
    // Copies by written length, so NUL bytes in the expansion survive; missing data gives an empty
    // string.
    out->assign(e->data ? e->data : "", e->written);
    free_kstr(&e);
    return true;
}

/* A form-data name or file name as it may stand between double quotes in a part header: the quote, CR and LF
 * are percent-encoded so that no text can end the header line or start another part. */
std::string _quoted_safe(const std::string &s)
{
    std::string out;
    for (char c : s) {
        // Each of the three bytes is replaced by its percent code, e.g. the name a"b becomes
        // a%22b.
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

/* The whole file at path, or false when it cannot be opened or read. */
bool _read_file(const std::string &path, std::string *out)
{
    int fd = kp_open(path.c_str(), O_RDONLY, 0);
    if (fd < 0)
        return false;
    char block[4096];
    bool ok = true;
    for (;;) {
        ssize_t n = read(fd, block, sizeof(block));
        // An interrupted read is retried instead of being treated as an error.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        // Zero means end of file with ok still true; a real error stops with ok false, and out may
        // then already hold the bytes read so far.
        if (n <= 0)
            break;
        out->append(block, (size_t)n);
    }
    close(fd);
    return ok;
}

// The boundary is the prefix followed by random letters and digits, VESK_MULTIPART_BOUNDARY_LENGTH
// characters in all.
void _make_boundary(char *boundary, size_t size)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const size_t prefix = strlen(VESK_MULTIPART_BOUNDARY_PREFIX);
    unsigned char random[VESK_MULTIPART_BOUNDARY_LENGTH];
    // Uses the platform's random bytes and falls back to std::random_device only when they are
    // unavailable.
    if (!kp_random_bytes(random, sizeof(random))) {
        std::random_device rd;
        for (unsigned char &b : random)
            b = (unsigned char)rd();
    }
    char text[VESK_MULTIPART_BOUNDARY_LENGTH + 1];
    memcpy(text, VESK_MULTIPART_BOUNDARY_PREFIX, prefix);
    // Only the positions after the prefix are drawn, each as a random byte modulo the 62 alphabet
    // characters (sizeof minus the terminator).
    for (size_t i = prefix; i < VESK_MULTIPART_BOUNDARY_LENGTH; i++)
        text[i] = alphabet[random[i] % (sizeof(alphabet) - 1)];
    text[VESK_MULTIPART_BOUNDARY_LENGTH] = '\0';
    // A buffer shorter than the boundary gets a cut copy, and the builder then uses that cut text.
    snprintf(boundary, size, "%s", text);
}

/* Replaces req->body with the bytes; false when memory runs out (body untouched). */
bool _replace_body(VESK_REQUEST *req, const std::string &bytes)
{
    K_STR *body = nullptr;
    if (!char_to_kstr_ex(bytes.data(), bytes.size(), &body))
        return false;
    if (req->body)
        free_kstr(&req->body);
    req->body = body;
    return true;
}

} // namespace

// The three lookups share _name_of, so any out-of-range code is safe and reads as "unknown".
const char *vesk_body_type_name(int body_type) { return _name_of(s_body_type_names, body_type); }
const char *vesk_auth_type_name(int auth_type) { return _name_of(s_auth_type_names, auth_type); }
const char *vesk_auth_type_log_name(int auth_type) { return _name_of(s_auth_log_names, auth_type); }

VESK_REQUEST *vesk_request_new(void)
{
    VESK_REQUEST *req = nullptr;
    Malloc(req, VESK_REQUEST, 1);
    if (req) {
        req->headers = new_generic_list(LIST_UNLIMITED);
        req->params = new_generic_list(LIST_UNLIMITED);
    }
    // Any partial allocation is released through vesk_request_free, which skips lists that were
    // never made.
    if (!req || !req->headers || !req->params) {
        k_log(ERR, "vesk_request_new: allocation failed");
        vesk_request_free(&req);
        return nullptr;
    }
    req->tls_verify = 1;
    req->follow_redirects = 1;
    req->max_redirects = 10;
    return req;
}

// Destroy callback for header list entries; NULL is ignored, and both texts are freed before the
// record.
void vesk_header_free(void *p)
{
    VESK_HEADER *h = (VESK_HEADER *)p;
    if (!h)
        return;
    free(h->name);
    free(h->value);
    free(h);
}

void vesk_param_free(void *p)
{
    VESK_PARAM *q = (VESK_PARAM *)p;
    if (!q)
        return;
    free(q->key);
    free(q->value);
    free(q);
}

namespace {

// Releases every plain text and K_STR field except url, headers and params.
// vesk_request_copy_fields depends on this: it keeps url and empties the lists itself.
void _free_texts(VESK_REQUEST *r)
{
    char **texts[] = {&r->method, &r->tls_custom_ca_file, &r->proxy_override, &r->tls_client_cert,
                      &r->tls_client_key, &r->user_agent, &r->auth_bearer_token, &r->auth_basic_user,
                      &r->auth_basic_pass, &r->auth_apikey_name, &r->auth_apikey_value, &r->auth_oauth2_token_url,
                      &r->auth_oauth2_client_id, &r->auth_oauth2_client_secret, &r->auth_oauth2_scope,
                      &r->auth_digest_user, &r->auth_digest_pass};
    for (char **t : texts) {
        // The pointer is cleared so a later free or copy never frees it twice.
        free(*t);
        *t = nullptr;
    }
    K_STR **strs[] = {&r->body, &r->graphql_query, &r->graphql_variables, &r->graphql_operation,
                      &r->pre_script, &r->pre_auth_script, &r->post_script};
    for (K_STR **s : strs)
        if (*s)
            free_kstr(s);
}

} // namespace

// Releases texts, url and both lists (whose entries go through their destroy callbacks) before the
// record itself.
void vesk_request_free(VESK_REQUEST **req)
{
    if (!req || !*req)
        return;
    VESK_REQUEST *r = *req;
    _free_texts(r);
    if (r->url)
        free_kstr(&r->url);
    if (r->headers)
        list_destroy(&r->headers);
    if (r->params)
        list_destroy(&r->params);
    free(r);
    *req = nullptr;
}

// Works on a local copy, so only that copy is set to NULL, not the list's stored pointer.
void vesk_request_free_cb(void *req)
{
    VESK_REQUEST *r = (VESK_REQUEST *)req;
    vesk_request_free(&r);
}

namespace {

/* Appends a header or parameter (same shape: a name or key, a value, the enabled flag) holding copies of both
 * texts; the allocation message names the record as the caller's code would. */
template <class ENTRY>
int _add_entry(LIST *list, char *ENTRY::*first, const char *a, const char *b, int enabled, void (*destroy)(void *),
               const char *var_text, const char *type_text)
{
    // `first` picks the name or key member, since VESK_HEADER and VESK_PARAM otherwise share value
    // and enabled; a NULL list or text adds nothing.
    if (!list || !a || !b)
        return -1;
    // The variable and type texts are passed along so that an allocation message names the record
    // the way the caller would.
    ENTRY *e = (ENTRY *)_k_calloc(1, sizeof(ENTRY), var_text, type_text, __FILE__, __func__, __LINE__);
    if (!e)
        return -1;
    e->*first = strdup(a);
    e->value = strdup(b);
    e->enabled = enabled;
    // On a failed copy or push the half-built entry goes through its own destroy callback, so
    // nothing is added and nothing leaks.
    if (!(e->*first) || !e->value || !list_push(list, e, destroy)) {
        destroy(e);
        return -1;
    }
    return 0;
}

} // namespace

int vesk_request_add_header(VESK_REQUEST *req, const char *name, const char *value, int enabled)
{
    return req ? _add_entry(req->headers, &VESK_HEADER::name, name, value, enabled, vesk_header_free, "h",
                            "VESK_HEADER")
               : -1;
}

// After a successful add the new header is the list's last node, which is why end->ptr reaches it.
int vesk_request_add_literal_header(VESK_REQUEST *req, const char *name, const char *value)
{
    if (vesk_request_add_header(req, name, value, 1) != 0)
        return -1;
    ((VESK_HEADER *)req->headers->end->ptr)->literal = 1;
    return 0;
}

int vesk_request_add_param(VESK_REQUEST *req, const char *key, const char *value, int enabled)
{
    return req ? _add_entry(req->params, &VESK_PARAM::key, key, value, enabled, vesk_param_free, "p", "VESK_PARAM")
               : -1;
}

// Self-copy is refused because freeing dst's texts first would also free src's.
void vesk_request_copy_fields(VESK_REQUEST *dst, const VESK_REQUEST *src)
{
    if (!dst || !src || dst == src)
        return;
    _free_texts(dst);
    // A NULL source method is stored as an explicit "GET".
    dst->method = strdup(src->method ? src->method : "GET");

    // The lists are emptied but kept, so the add functions below can append to them.
    if (dst->headers)
        list_empty(dst->headers);
    if (dst->params)
        list_empty(dst->params);
    for (LIST_NODE *n = src->headers ? src->headers->start : nullptr; n; n = n->next) {
        const VESK_HEADER *h = (const VESK_HEADER *)n->ptr;
        // The literal mark is copied onto the header just appended; an entry that fails to copy is
        // skipped silently.
        if (h && h->name && vesk_request_add_header(dst, h->name, h->value ? h->value : "", h->enabled) == 0)
            ((VESK_HEADER *)dst->headers->end->ptr)->literal = h->literal;
    }
    for (LIST_NODE *n = src->params ? src->params->start : nullptr; n; n = n->next) {
        const VESK_PARAM *p = (const VESK_PARAM *)n->ptr;
        if (p && p->key)
            vesk_request_add_param(dst, p->key, p->value ? p->value : "", p->enabled);
    }

    // A source K_STR that is NULL or has no data leaves the field NULL; so does a failed copy.
    dst->body = _kstr_copy(src->body);
    dst->graphql_query = _kstr_copy(src->graphql_query);
    dst->graphql_variables = _kstr_copy(src->graphql_variables);
    dst->graphql_operation = _kstr_copy(src->graphql_operation);
    dst->pre_script = _kstr_copy(src->pre_script);
    dst->pre_auth_script = _kstr_copy(src->pre_auth_script);
    dst->post_script = _kstr_copy(src->post_script);

    dst->tls_custom_ca_file = _dup(src->tls_custom_ca_file);
    dst->proxy_override = _dup(src->proxy_override);
    dst->tls_client_cert = _dup(src->tls_client_cert);
    dst->tls_client_key = _dup(src->tls_client_key);
    dst->user_agent = _dup(src->user_agent);
    dst->auth_bearer_token = _dup(src->auth_bearer_token);
    dst->auth_basic_user = _dup(src->auth_basic_user);
    dst->auth_basic_pass = _dup(src->auth_basic_pass);
    dst->auth_apikey_name = _dup(src->auth_apikey_name);
    dst->auth_apikey_value = _dup(src->auth_apikey_value);
    dst->auth_oauth2_token_url = _dup(src->auth_oauth2_token_url);
    dst->auth_oauth2_client_id = _dup(src->auth_oauth2_client_id);
    dst->auth_oauth2_client_secret = _dup(src->auth_oauth2_client_secret);
    dst->auth_oauth2_scope = _dup(src->auth_oauth2_scope);
    dst->auth_digest_user = _dup(src->auth_digest_user);
    dst->auth_digest_pass = _dup(src->auth_digest_pass);

    // Plain numbers and flags are copied as they stand.
    dst->body_type = src->body_type;
    dst->tls_verify = src->tls_verify;
    dst->timeout_ms = src->timeout_ms;
    dst->use_curl_backend = src->use_curl_backend;
    dst->follow_redirects = src->follow_redirects;
    dst->max_redirects = src->max_redirects;
    dst->connect_timeout_ms = src->connect_timeout_ms;
    dst->retry_count = src->retry_count;
    dst->retry_delay_ms = src->retry_delay_ms;
    dst->compressed = src->compressed;
    dst->auth_type = src->auth_type;
    dst->auth_apikey_in_header = src->auth_apikey_in_header;
}

int vesk_request_method_has_body(const char *method)
{
    if (!method)
        return 0;
    return strcasecmp(method, "POST") == 0 || strcasecmp(method, "PUT") == 0 || strcasecmp(method, "PATCH") == 0;
}

const char *vesk_request_url_to_save(const char *current, const char *tmpl, struct HASH_TABLE *vars)
{
    if (!tmpl || !*tmpl)
        return current;
    // With no shown URL, the typed template is stored.
    if (!current)
        return tmpl;
    K_STR *expanded = k_str_template_expand(tmpl, vars);
    // A failed expansion counts as a mismatch. For example, with host=x the template "{{host}}/a"
    // expands to "x/a": if current is "x/a" the template is kept, while an edited "x/b" is kept as
    // typed.
    const bool same = expanded && strcmp(expanded->data ? expanded->data : "", current) == 0;
    if (expanded)
        free_kstr(&expanded);
    return same ? tmpl : current;
}

int vesk_request_build_graphql_body(VESK_REQUEST *req)
{
    if (!req || !req->graphql_query || !req->graphql_query->data)
        return -1;
    // The unique_ptr deletes the JSON tree on every return path, success included.
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> obj(cJSON_CreateObject(), cJSON_Delete);
    if (!obj || !cJSON_AddStringToObject(obj.get(), "query", req->graphql_query->data))
        return -1;
    if (_has_text(req->graphql_variables)) {
        const K_STR *v = req->graphql_variables;
        // Variables that parse are embedded as JSON, e.g. {"id":1} becomes an object; text such as
        // id=1 that does not parse falls back to the string "id=1".
        cJSON *parsed = cJSON_ParseWithLength(v->data, v->written);
        if (!parsed)
            parsed = cJSON_CreateString(v->data);
        if (!parsed || !cJSON_AddItemToObject(obj.get(), "variables", parsed))
            return -1;
    }
    if (_has_text(req->graphql_operation) &&
        !cJSON_AddStringToObject(obj.get(), "operationName", req->graphql_operation->data))
        return -1;
    char *printed = cJSON_PrintUnformatted(obj.get());
    if (!printed)
        return -1;
    // The printed JSON is copied into a K_STR and then freed with cJSON's own deallocator.
    K_STR *body = char_to_kstr(printed);
    cJSON_free(printed);
    if (!body)
        return -1;
    // The old body is dropped only after the new one exists, keeping the "body untouched on -1"
    // rule.
    if (req->body)
        free_kstr(&req->body);
    req->body = body;
    return 0;
}

int vesk_request_build_multipart_body(VESK_REQUEST *req, struct HASH_TABLE *vars, char *boundary, size_t boundary_size)
{
    if (!req || !boundary || boundary_size == 0)
        return -1;
    // The boundary is written to the caller's buffer before the body is parsed, so it is
    // overwritten even when the build later fails.
    _make_boundary(boundary, boundary_size);
    try {
        // Taken back from the buffer, so a cut boundary is the one the body uses, matching what
        // the caller sees.
        const std::string b = boundary;
        std::string out;
        out.reserve(4096);
        // A NULL or empty body yields no parts, only the closing delimiter.
        const std::string lines = _has_text(req->body) ? std::string(req->body->data, req->body->written) : "";
        size_t pos = 0;
        while (pos < lines.size()) {
            size_t nl = lines.find('\n', pos);
            // Splits on LF; the CR of a CRLF ending is dropped just below.
            std::string line = lines.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
            pos = nl == std::string::npos ? lines.size() : nl + 1;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            const size_t eq = line.find('=');
            // Empty lines and lines without '=' are ignored; the split is at the first '=', so
            // values may contain '=' and names cannot.
            if (line.empty() || eq == std::string::npos)
                continue;
            /* Text or file is decided on the line as typed: no variable can turn a field into an upload. */
            const bool is_file = eq + 1 < line.size() && line[eq + 1] == '@';
            std::string name, value;
            // The '@' is skipped before expansion, and an expansion failure returns -1 with the
            // body untouched.
            if (!_expand(line.substr(0, eq).c_str(), vars, &name) ||
                !_expand(line.substr(eq + 1 + (is_file ? 1 : 0)).c_str(), vars, &value))
                return -1;
            out += "--" + b + "\r\n";
            if (!is_file) {
                out += "Content-Disposition: form-data; name=\"" + _quoted_safe(name) + "\"\r\n\r\n";
                out += value;
                out += "\r\n";
                continue;
            }
            // The file name is whatever follows the last '/', and only when there is none, the
            // last '\\'; for example "/x/y.png" gives "y.png" and "C:\dir\a.txt" gives "a.txt".
            size_t cut = value.rfind('/');
            if (cut == std::string::npos)
                cut = value.rfind('\\');
            const std::string filename = cut == std::string::npos ? value : value.substr(cut + 1);
            out += "Content-Disposition: form-data; name=\"" + _quoted_safe(name) + "\"; filename=\"" +
                   _quoted_safe(filename) + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
            std::string content;
            if (!_read_file(value, &content)) {
                /* A mistyped path must not go unnoticed as an empty upload. */
                vesk_log_append("[multipart] cannot read %s", value.c_str());
                // Cleared because a read that failed partway may already have appended bytes.
                content.clear();
            }
            out += content;
            out += "\r\n";
        }
        // The closing delimiter carries the extra "--" that ends the multipart body.
        out += "--" + b + "--\r\n";
        return _replace_body(req, out) ? 0 : -1;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

namespace {

const char *_text_or_empty(const char *s) { return s ? s : ""; }

// Set means non-NULL and non-empty.
bool _set(const char *s) { return s && *s; }

/* Header names whose values carry credentials on every request. */
const char *const s_secret_headers[] = {"Authorization", "Proxy-Authorization", "Cookie"};

/* Whether the request sends an API key in a header (header true) or in the query (false). */
bool _apikey_in(const VESK_REQUEST *req, bool header)
{
    // Needs the API-key auth type and a non-empty key name; for example an api-key request with
    // in_header 0 answers true only for header == false.
    return req->auth_type == VESK_AUTH_API_KEY && _set(req->auth_apikey_name) &&
           (req->auth_apikey_in_header != 0) == header;
}

/* One request written as lines for comparison with `other`. Secrets never appear: each is replaced by the mask
 * and whether `other` holds the same value, so that a change still shows without revealing either value. */
class RequestText {
  public:
    RequestText(const VESK_REQUEST *req, const VESK_REQUEST *other) : req_(req), other_(other) {}

    // Both requests are rendered in the same fixed order, so matching settings fall on matching
    // lines for the line diff.
    std::string build()
    {
        const VESK_REQUEST *r = req_;
        /* A request without a method is sent as GET, so it reads as one here too. */
        field("method", _set(r->method) ? r->method : "GET");
        // A NULL URL or URL data makes field() leave the url line out.
        field("url", r->url && r->url->data ? r->url->data : nullptr);
        out_ += std::string("body type: ") + vesk_body_type_name(r->body_type) + "\n";
        out_ += std::string("auth: ") + vesk_auth_type_name(r->auth_type) + "\n";
        auth_fields();
        entry_lines<VESK_HEADER>(req_->headers, other_->headers, &VESK_HEADER::name, "header", ": ", true,
                                 &RequestText::secret_header);
        entry_lines<VESK_PARAM>(req_->params, other_->params, &VESK_PARAM::key, "param", "=", false,
                                &RequestText::secret_param);
        // The numeric settings are always printed, even at 0, so a change from or to zero still
        // shows.
        char line[160];
        snprintf(line, sizeof(line), "follow redirects: %d (max %d)\n", r->follow_redirects, r->max_redirects);
        out_ += line;
        snprintf(line, sizeof(line), "timeout ms: %d (connect %d)\n", r->timeout_ms, r->connect_timeout_ms);
        out_ += line;
        snprintf(line, sizeof(line), "retries: %d (delay %d ms)\n", r->retry_count, r->retry_delay_ms);
        out_ += line;
        snprintf(line, sizeof(line), "compressed: %d\n", r->compressed);
        out_ += line;
        snprintf(line, sizeof(line), "tls verify: %d\n", r->tls_verify);
        out_ += line;
        out_ += std::string("backend: ") + (r->use_curl_backend ? "curl" : "native") + "\n";
        field("user agent", r->user_agent);
        field("proxy override", r->proxy_override);
        field("tls ca file", r->tls_custom_ca_file);
        field("tls client cert", r->tls_client_cert);
        field("tls client key", r->tls_client_key);
        body_lines();
        return out_;
    }

  private:
    const VESK_REQUEST *req_;
    const VESK_REQUEST *other_;
    std::string out_;

    void field(const char *label, const char *value)
    {
        if (_set(value))
            out_ += std::string(label) + ": " + value + "\n";
    }

    // NULL and "" compare equal, so an unset secret on both sides reads "(same)".
    std::string mask(const char *mine, const char *theirs) const
    {
        const bool same = strcmp(_text_or_empty(mine), _text_or_empty(theirs)) == 0;
        return std::string(VESK_DIFF_SECRET_MASK) + (same ? " (same)" : " (changed)");
    }

    /* A secret field: the line appears exactly when the value is set, but shows only the mask. */
    void secret(const char *label, char *VESK_REQUEST::*member)
    {
        const char *mine = req_->*member;
        if (_set(mine))
            out_ += std::string(label) + ": " + mask(mine, other_->*member) + "\n";
    }

    // Only the fields of the request's current auth type appear; values stored for other types are
    // left out.
    void auth_fields()
    {
        const VESK_REQUEST *r = req_;
        switch (r->auth_type) {
        case VESK_AUTH_BEARER:
            secret("auth token", &VESK_REQUEST::auth_bearer_token);
            break;
        case VESK_AUTH_BASIC:
            field("auth user", r->auth_basic_user);
            secret("auth password", &VESK_REQUEST::auth_basic_pass);
            break;
        case VESK_AUTH_API_KEY:
            field("auth key name", r->auth_apikey_name);
            secret("auth key value", &VESK_REQUEST::auth_apikey_value);
            out_ += std::string("auth key in: ") + (r->auth_apikey_in_header ? "header" : "query") + "\n";
            break;
        case VESK_AUTH_OAUTH2:
            field("auth token url", r->auth_oauth2_token_url);
            field("auth client id", r->auth_oauth2_client_id);
            secret("auth client secret", &VESK_REQUEST::auth_oauth2_client_secret);
            field("auth scope", r->auth_oauth2_scope);
            break;
        case VESK_AUTH_DIGEST:
            field("auth user", r->auth_digest_user);
            secret("auth password", &VESK_REQUEST::auth_digest_pass);
            break;
        default:
            break;
        }
    }

    /* Either request's API-key name counts, so that the same header is masked on both sides. */
    bool secret_header(const char *name) const
    {
        if (!name)
            return false;
        for (const char *s : s_secret_headers)
            if (strcasecmp(name, s) == 0)
                return true;
        for (const VESK_REQUEST *r : {req_, other_})
            if (_apikey_in(r, true) && strcasecmp(name, r->auth_apikey_name) == 0)
                return true;
        return false;
    }

    // Query keys are compared case-sensitively, unlike header names.
    bool secret_param(const char *key) const
    {
        if (!key)
            return false;
        for (const VESK_REQUEST *r : {req_, other_})
            if (_apikey_in(r, false) && strcmp(key, r->auth_apikey_name) == 0)
                return true;
        return false;
    }

    static bool same_name(const char *a, const char *b, bool nocase)
    {
        return (nocase ? strcasecmp(a, b) : strcmp(a, b)) == 0;
    }

    /* The value of the nth entry called `name` in a list (NULL when it has fewer), so that repeated headers of
     * the two requests are paired in order. */
    template <typename Entry>
    static const char *nth_value(const LIST *list, char *Entry::*key, const char *name, size_t nth, bool nocase)
    {
        // The post-increment counts every entry with this name; e.g. if theirs holds Cookie a and
        // then Cookie b, nth 1 returns "b".
        if (!list)
            return nullptr;
        size_t seen = 0;
        for (LIST_NODE *n = list->start; n; n = n->next) {
            const Entry *e = (const Entry *)n->ptr;
            if (e && e->*key && same_name(e->*key, name, nocase) && seen++ == nth)
                return _text_or_empty(e->value);
        }
        return nullptr;
    }

    /* How many entries before `upto` carry its name. */
    template <typename Entry>
    static size_t occurrence(const LIST *list, const LIST_NODE *upto, char *Entry::*key, bool nocase)
    {
        // Only called for entries whose name is non-NULL, since is_secret rejects a NULL name
        // first.
        const char *name = ((const Entry *)upto->ptr)->*key;
        size_t count = 0;
        for (LIST_NODE *n = list->start; n && n != upto; n = n->next) {
            const Entry *e = (const Entry *)n->ptr;
            if (e && e->*key && same_name(e->*key, name, nocase))
                count++;
        }
        return count;
    }

    /* Lines "<label>[ (off)]: <name><sep><value>" of a header or parameter list. */
    template <typename Entry>
    void entry_lines(const LIST *mine, const LIST *theirs, char *Entry::*key, const char *label, const char *sep,
                     bool nocase, bool (RequestText::*is_secret)(const char *) const)
    {
        // A NULL list prints nothing for this side.
        if (!mine)
            return;
        for (LIST_NODE *n = mine->start; n; n = n->next) {
            const Entry *e = (const Entry *)n->ptr;
            if (!e)
                continue;
            std::string value = _text_or_empty(e->value);
            // The nth same-named secret here is compared with the nth one in the other list; if
            // the other has fewer, NULL counts as "" and a set value reads "(changed)".
            if ((this->*is_secret)(e->*key)) {
                const size_t nth = occurrence<Entry>(mine, n, key, nocase);
                value = mask(e->value, nth_value<Entry>(theirs, key, e->*key, nth, nocase));
            }
            // Disabled entries are still listed, marked "(off)", so toggling one shows as a
            // changed line.
            out_ += std::string(label) + (e->enabled ? "" : " (off)") + ": " + _text_or_empty(e->*key) + sep +
                    value + "\n";
        }
    }

    void body_lines()
    {
        const VESK_REQUEST *r = req_;
        auto text = [](const K_STR *s) { return s && s->data ? s->data : nullptr; };
        // For GraphQL the built body is never shown, only its sources; a missing query prints the
        // word NULL.
        if (r->body_type == VESK_BODY_GRAPHQL) {
            const char *query = text(r->graphql_query);
            out_ += std::string("graphql query:\n") + (query ? query : "NULL") + "\n";
            if (_set(text(r->graphql_variables)))
                out_ += std::string("graphql variables:\n") + text(r->graphql_variables) + "\n";
            field("graphql operation", text(r->graphql_operation));
        } else if (_set(text(r->body))) {
            // Appended as a C string, so a body with NUL bytes shows only up to its first NUL.
            out_ += std::string("body:\n") + text(r->body) + "\n";
        }
    }
};

} // namespace

int vesk_request_diff(const VESK_REQUEST *a, const VESK_REQUEST *b, K_STR **out)
{
    // Cleared first so that *out is NULL on every failure path.
    if (out)
        *out = nullptr;
    if (!a || !b || !out)
        return -1;
    try {
        // Each side is built against the other, so a secret's "(same)" or "(changed)" mark is
        // symmetric on both texts.
        const std::string text_a = RequestText(a, b).build();
        const std::string text_b = RequestText(b, a).build();
        K_DIFF_RESULT *diff = k_diff_lines(text_a.c_str(), text_b.c_str(), 0);
        if (!diff)
            return -1;
        *out = k_diff_to_unified(diff, K_DIFF_ALL_LINES);
        k_diff_free(&diff);
        return *out ? 0 : -1;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}
