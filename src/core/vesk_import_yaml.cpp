/* The Bruno YAML importers: one request file, one environment file and a collection folder, read with libyaml's
 * document API. */
#include "vesk_import.h"
#include "vesk_import_private.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <yaml.h>

#include <string>
#include <string_view>

#include "k_log.h"

namespace {

/* One loaded document, released when it goes out of scope. */
struct Doc {
    // The libyaml document is filled in place by yaml_parser_load; it is zeroed first so that a
    // Doc which never loaded holds no stray pointers.
    yaml_document_t doc;
    // Set only after a load succeeds and its root node exists, so the destructor frees a document
    // only when one was built.
    bool loaded = false;
    Doc() { memset(&doc, 0, sizeof doc); }
    ~Doc()
    {
        if (loaded)
            yaml_document_delete(&doc);
    }
    // Copying is refused because two copies would both call yaml_document_delete on the same
    // nodes.
    Doc(const Doc &) = delete;
    Doc &operator=(const Doc &) = delete;
    yaml_node_t *root() { return loaded ? yaml_document_get_root_node(&doc) : NULL; }
};

/* Checks the nesting of the first document with the event reader before the document is built; stops at the first
 * level too deep, so a hostile file costs little. A syntax error is left for the loader to report. */
bool _yaml_nesting_ok(const char *path, const char *text, size_t size)
{
    // This parser exists only for the depth check; _yaml_load_file runs a second parser over the
    // same text to build the document.
    yaml_parser_t parser;
    if (!yaml_parser_initialize(&parser))
        return false;
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char *>(text), size);
    // Counts open sequences and mappings, so a flow value like "[[[1]]]" reaches depth 3 at its
    // third "[".
    int depth = 0;
    bool ok = true, done = false;
    while (!done) {
        yaml_event_t event;
        // A syntax error ends the scan with ok still true, so the loader is the one that reports
        // it, with its line and column.
        if (!yaml_parser_parse(&parser, &event))
            break;
        if (event.type == YAML_SEQUENCE_START_EVENT || event.type == YAML_MAPPING_START_EVENT) {
            if (++depth > VESK_IMPORT_YAML_MAX_NESTING) {
                k_log(WARNING, "YAML error in %s: nested deeper than %d levels", path, VESK_IMPORT_YAML_MAX_NESTING);
                ok = false;
            }
        } else if (event.type == YAML_SEQUENCE_END_EVENT || event.type == YAML_MAPPING_END_EVENT) {
            depth--;
        }
        // Stops at the end of the first document, since the loader reads only that one; later
        // documents are never checked.
        done = !ok || event.type == YAML_DOCUMENT_END_EVENT || event.type == YAML_STREAM_END_EVENT;
        yaml_event_delete(&event);
    }
    yaml_parser_delete(&parser);
    return ok;
}

/* Loads the first document of the file (1 byte to 1 MiB, as every import file). 0 when it has a root node;
 * *too_large (when given) receives the size of a file refused for it. */
int _yaml_load_file(const char *path, Doc *out, int64_t *too_large = NULL)
{
    size_t size = 0;
    char *text = vesk_import_load_file_sized(path, &size, too_large);
    if (!text)
        return -1;
    yaml_parser_t parser;
    // The nesting check runs before any node is built, so a deep file is refused before libyaml
    // allocates its tree.
    if (!_yaml_nesting_ok(path, text, size) || !yaml_parser_initialize(&parser)) {
        free(text);
        return -1;
    }
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char *>(text), size);
    // Loads only the first document of the stream.
    int ok = yaml_parser_load(&parser, &out->doc);
    if (!ok)
        k_log(WARNING, "YAML error in %s: %s at line %zu, column %zu", path, parser.problem ? parser.problem : "YAML error",
              parser.problem_mark.line + 1, parser.problem_mark.column + 1);
    yaml_parser_delete(&parser);
    free(text);
    if (!ok)
        return -1;
    out->loaded = true;
    // An empty file or a stream with no document loads without error but has no root node, so it
    // counts as a failure here and the half-built document is released at once.
    if (!out->root()) {
        yaml_document_delete(&out->doc);
        out->loaded = false;
        return -1;
    }
    return 0;
}

// Returns the value of the first scalar key equal to key, byte for byte and case-sensitive.
// Comparing lengths first keeps "url" from matching "urls". Returns NULL for a non-mapping node, a
// missing key, or a value index the document does not hold.
yaml_node_t *_yaml_map_get(Doc *d, yaml_node_t *node, const char *key)
{
    if (!node || node->type != YAML_MAPPING_NODE)
        return NULL;
    const size_t len = strlen(key);
    for (yaml_node_pair_t *pair = node->data.mapping.pairs.start; pair < node->data.mapping.pairs.top; pair++) {
        yaml_node_t *k = yaml_document_get_node(&d->doc, pair->key);
        if (k && k->type == YAML_SCALAR_NODE && k->data.scalar.length == len &&
            memcmp(k->data.scalar.value, key, len) == 0)
            return yaml_document_get_node(&d->doc, pair->value);
    }
    return NULL;
}

/* The text of a scalar node, else NULL. */
const char *_yaml_scalar(yaml_node_t *node)
{
    return node && node->type == YAML_SCALAR_NODE ? reinterpret_cast<const char *>(node->data.scalar.value) : NULL;
}

const char *_yaml_map_str(Doc *d, yaml_node_t *node, const char *key)
{
    return _yaml_scalar(_yaml_map_get(d, node, key));
}

// Only the exact texts "true" and "false" count; "True", "yes" or "1" give def, the same as a
// missing key.
int _yaml_map_bool(Doc *d, yaml_node_t *node, const char *key, int def)
{
    const char *s = _yaml_map_str(d, node, key);
    if (s && strcmp(s, "true") == 0)
        return 1;
    if (s && strcmp(s, "false") == 0)
        return 0;
    return def;
}

/* A number as atoi reads it (leading digits, 0 for none), but held to the range of int instead of overflowing. */
int _yaml_map_int(Doc *d, yaml_node_t *node, const char *key, int def)
{
    // A key that is missing gives def, but a key whose text has no leading digits gives 0: "abc"
    // yields 0 and "30s" yields 30.
    const char *s = _yaml_map_str(d, node, key);
    if (!s)
        return def;
    long v = strtol(s, NULL, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return (int)v;
}

/* The elements of a sequence node that are mappings, in order. */
template <typename F> void _each_mapping(Doc *d, yaml_node_t *seq, F visit)
{
    // Sequence elements that are not mappings, such as a plain string, are passed over without
    // notice.
    if (!seq || seq->type != YAML_SEQUENCE_NODE)
        return;
    for (yaml_node_item_t *item = seq->data.sequence.items.start; item < seq->data.sequence.items.top; item++) {
        yaml_node_t *node = yaml_document_get_node(&d->doc, *item);
        if (node && node->type == YAML_MAPPING_NODE)
            visit(node);
    }
}

/* A key the file leaves out keeps the field as it is. */
bool _set_text(char **field, const char *value) { return !value || vesk_import_set_text(field, value); }

// Same rule as _set_text: a NULL value leaves the body string as it is.
bool _set_kstr(K_STR **field, const char *value) { return !value || vesk_import_set_kstr(field, value); }

// Sets body_type and one or more body fields from the body mapping. A missing type or "none"
// changes nothing, and an unknown type leaves body_type unchanged as well. false only when memory
// runs out.
bool _parse_yaml_body(Doc *d, yaml_node_t *body, VESK_REQUEST *req)
{
    const char *type = _yaml_map_str(d, body, "type");
    if (!type || strcmp(type, "none") == 0)
        return true;
    const char *data = _yaml_map_str(d, body, "data");
    // xml and text both become a raw body; only json keeps a type of its own.
    if (strcmp(type, "json") == 0 || strcmp(type, "xml") == 0 || strcmp(type, "text") == 0) {
        req->body_type = strcmp(type, "json") == 0 ? VESK_BODY_JSON : VESK_BODY_RAW;
        return _set_kstr(&req->body, data);
    }
    if (strcmp(type, "graphql") == 0) {
        req->body_type = VESK_BODY_GRAPHQL;
        return _set_kstr(&req->graphql_query, data) &&
               _set_kstr(&req->graphql_variables, _yaml_map_str(d, body, "variables"));
    }
    const bool form = strcmp(type, "form-urlencoded") == 0;
    if (!form && strcmp(type, "multipart-form") != 0)
        return true;
    // The body type is set before the field list is checked, so a form with no usable "data" list
    // gets the form type but keeps its previous body.
    req->body_type = form ? VESK_BODY_FORM : VESK_BODY_MULTIPART;
    yaml_node_t *fields = _yaml_map_get(d, body, "data");
    if (!fields || fields->type != YAML_SEQUENCE_NODE)
        return true;
    // Built apart from req->body so that a failure part-way leaves the request's body untouched.
    K_STR *text = new_kstr(64);
    bool ok = text != NULL;
    // The lambda cannot stop the walk, so once ok turns false every later field is skipped through
    // the check below.
    _each_mapping(d, fields, [&](yaml_node_t *field) {
        const char *name = _yaml_map_str(d, field, "name");
        const char *value = _yaml_map_str(d, field, "value");
        /* A disabled field is not part of the body that is sent. */
        if (!ok || !name || _yaml_map_bool(d, field, "disabled", 0))
            return;
        if (form) {
            // Form fields are joined as "a=1&b=2", with the encoding that vesk_import_form_append
            // applies.
            ok = vesk_import_form_append(&text, name, value ? value : "") == 0;
        } else {
            const char *kind = _yaml_map_str(d, field, "type");
            const bool file = kind && strcmp(kind, "file") == 0;
            // Multipart fields become one "name=value" line each; file fields get "@" before the
            // value, so a file field "upload" with value "/tmp/a.png" becomes
            // "upload=@/tmp/a.png".
            ok = kstrprintf_cat_ex(&text, "%s=%s%s\n", name, file ? "@" : "", value ? value : "") != NULL;
        }
    });
    // The body is replaced even when every field was disabled, which leaves the request with the
    // freshly built text and no fields.
    if (ok) {
        free_kstr_nolog(&req->body);
        req->body = text;
        return true;
    }
    free_kstr_nolog(&text);
    return false;
}

// The auth type is set before its fields are copied, and a field the file leaves out keeps
// whatever the request held. An unknown type changes nothing.
bool _parse_yaml_auth(Doc *d, yaml_node_t *auth, VESK_REQUEST *req)
{
    const char *type = _yaml_map_str(d, auth, "type");
    if (!type)
        return true;
    auto str = [&](const char *key) { return _yaml_map_str(d, auth, key); };
    if (strcmp(type, "bearer") == 0) {
        req->auth_type = VESK_AUTH_BEARER;
        return _set_text(&req->auth_bearer_token, str("token"));
    }
    if (strcmp(type, "basic") == 0) {
        req->auth_type = VESK_AUTH_BASIC;
        return _set_text(&req->auth_basic_user, str("username")) && _set_text(&req->auth_basic_pass, str("password"));
    }
    if (strcmp(type, "apikey") == 0) {
        req->auth_type = VESK_AUTH_API_KEY;
        const char *placement = str("placement");
        // The key goes in a header when placement is missing or is "header"; any other value, such
        // as "query", puts it elsewhere.
        req->auth_apikey_in_header = !placement || strcmp(placement, "header") == 0;
        return _set_text(&req->auth_apikey_name, str("key")) && _set_text(&req->auth_apikey_value, str("value"));
    }
    if (strcmp(type, "digest") == 0) {
        req->auth_type = VESK_AUTH_DIGEST;
        return _set_text(&req->auth_digest_user, str("username")) &&
               _set_text(&req->auth_digest_pass, str("password"));
    }
    if (strcmp(type, "oauth2") == 0) {
        req->auth_type = VESK_AUTH_OAUTH2;
        return _set_text(&req->auth_oauth2_token_url, str("accessTokenUrl")) &&
               _set_text(&req->auth_oauth2_client_id, str("clientId")) &&
               _set_text(&req->auth_oauth2_client_secret, str("clientSecret")) &&
               _set_text(&req->auth_oauth2_scope, str("scope"));
    }
    return true;
}

/* Fills req from a request file's root; *name (when given) receives a malloc'ed copy of info.name or NULL.
 * 0, or -1 for a root that is not a mapping or no memory. */
int _parse_yaml_request(Doc *d, yaml_node_t *root, VESK_REQUEST *req, char **name)
{
    // Cleared first so that a caller may free *name on every return, including the early failure
    // below.
    if (name)
        *name = NULL;
    if (!d || !root || !req || root->type != YAML_MAPPING_NODE)
        return -1;
    bool ok = true;
    const char *info_name = _yaml_map_str(d, _yaml_map_get(d, root, "info"), "name");
    if (name && info_name)
        ok = (*name = strdup(info_name)) != NULL;

    yaml_node_t *http = _yaml_map_get(d, root, "http");
    if (const char *method = _yaml_map_str(d, http, "method")) {
        // Only ASCII letters are raised, so "post" becomes "POST" while any other byte stays as it
        // is.
        std::string upper(method);
        for (char &c : upper)
            if (c >= 'a' && c <= 'z')
                c = (char)(c - 'a' + 'A');
        ok = ok && _set_text(&req->method, upper.c_str());
    }
    ok = ok && _set_kstr(&req->url, _yaml_map_str(d, http, "url"));
    bool query_listed = false;
    _each_mapping(d, _yaml_map_get(d, http, "params"), [&](yaml_node_t *p) {
        const char *key = _yaml_map_str(d, p, "name"), *type = _yaml_map_str(d, p, "type");
        const char *value = _yaml_map_str(d, p, "value");
        // Params of type "path" are skipped; only query entries become listed parameters.
        if (ok && key && !(type && strcmp(type, "path") == 0)) {
            ok = vesk_request_add_param(req, key, value ? value : "", !_yaml_map_bool(d, p, "disabled", 0)) == 0;
            query_listed = true;
        }
    });
    _each_mapping(d, _yaml_map_get(d, http, "headers"), [&](yaml_node_t *h) {
        const char *key = _yaml_map_str(d, h, "name"), *value = _yaml_map_str(d, h, "value");
        if (ok && key)
            ok = vesk_request_add_header(req, key, value ? value : "", !_yaml_map_bool(d, h, "disabled", 0)) == 0;
    });
    // The body must be known before vesk_import_query_once runs, since it treats a body-less POST,
    // PUT or PATCH differently.
    ok = ok && _parse_yaml_body(d, _yaml_map_get(d, http, "body"), req);
    /* The URL carries the query the list holds. */
    ok = ok && (!query_listed || vesk_import_query_once(req));
    ok = ok && _parse_yaml_auth(d, _yaml_map_get(d, http, "auth"), req);

    // When two scripts share a type, the later one replaces the earlier.
    _each_mapping(d, _yaml_map_get(d, _yaml_map_get(d, root, "runtime"), "scripts"), [&](yaml_node_t *s) {
        const char *type = _yaml_map_str(d, s, "type"), *code = _yaml_map_str(d, s, "code");
        if (!ok || !type || !code)
            return;
        if (strcmp(type, "before-request") == 0)
            ok = _set_kstr(&req->pre_script, code);
        else if (strcmp(type, "after-response") == 0)
            ok = _set_kstr(&req->post_script, code);
    });

    yaml_node_t *settings = _yaml_map_get(d, root, "settings");
    // "timeout" fills the connect timeout; a setting left out keeps the request's value through
    // the default argument.
    req->connect_timeout_ms = _yaml_map_int(d, settings, "timeout", req->connect_timeout_ms);
    req->follow_redirects = _yaml_map_bool(d, settings, "followRedirects", req->follow_redirects);
    req->max_redirects = _yaml_map_int(d, settings, "maxRedirects", req->max_redirects);
    // The settings are applied even on failure, but the name is released so the caller gets no
    // name with a -1.
    if (!ok && name) {
        free(*name);
        *name = NULL;
    }
    return ok ? 0 : -1;
}

// Compares whole names without regard to case, so "Environments" also matches.
bool _is_named(const char *name, const char *wanted)
{
    return strcasecmp(name, wanted) == 0;
}

/* The collection or folder name of an "info" mapping in the file, or "" when it has none. */
std::string _info_name(const std::string &path)
{
    // A missing or unreadable file yields "", which the callers treat the same as a file without a
    // name.
    Doc d;
    if (_yaml_load_file(path.c_str(), &d) != 0)
        return "";
    const char *name = _yaml_map_str(&d, _yaml_map_get(&d, d.root(), "info"), "name");
    return name ? name : "";
}

/* A folder's name from its "folder.yml", else the folder's own name. */
std::string _yaml_folder_name(const char *path, const char *entry_name)
{
    std::string name = _info_name(std::string(path) + "/folder.yml");
    // A folder.yml whose name is empty also falls back to the folder's own name.
    return name.empty() ? entry_name : name;
}

/* What a folder walk found, so a walk without requests can say what the folder holds instead. */
struct YamlFound {
    int requests = 0;
    int skipped = 0; /* request files that could not be taken */
    // Set when any ".bru" file is seen, so an empty result can point to the other format.
    bool bru = false;
};

// Handed through vesk_import_list_dir's void pointer to each entry; found is shared by every level
// of the walk, so its counts cover the whole tree.
struct YamlWalk {
    VESK_FOLDER *target;
    int depth;
    YamlFound *found;
};

// Declared ahead because the walk and the entry callback call each other.
void _import_bruno_yaml_walk(const char *path, VESK_FOLDER *target, int depth, YamlFound *found);


void _yaml_walk_entry(const char *path, const char *name, int is_dir, void *ctx)
{
    auto *w = static_cast<YamlWalk *>(ctx);
    if (is_dir) {
        // A folder named "environments" holds environment files, not requests, so it is not
        // walked.
        if (_is_named(name, "environments"))
            return;
        /* A subfolder deeper than a collection file carries would make the whole import unsavable. */
        if (w->depth >= VESK_IMPORT_MAX_DEPTH) {
            k_log(WARNING, "vesk_import_bruno_yaml_dir: %s is deeper than %d levels and was skipped", path,
                  VESK_IMPORT_MAX_DEPTH);
            return;
        }
        // The subfolder is added before its contents are read, so a folder without requests still
        // appears; if adding fails, the folder is passed over without a message.
        if (VESK_FOLDER *sub = vesk_folder_add_subfolder(w->target, _yaml_folder_name(path, name).c_str()))
            _import_bruno_yaml_walk(path, sub, w->depth + 1, w->found);
        return;
    }
    const size_t len = strlen(name);
    // The ".bru" test runs before the ".yml" filter, so such files are noted even though they are
    // never read.
    if (len >= 4 && strcasecmp(name + len - 4, ".bru") == 0)
        w->found->bru = true;
    // The length of at least 5 keeps a file named only ".yml" out; the collection and folder
    // description files are not requests.
    if (len < 5 || strcasecmp(name + len - 4, ".yml") != 0 || _is_named(name, "opencollection.yml") ||
        _is_named(name, "folder.yml"))
        return;
    Doc d;
    int64_t too_large = 0;
    if (_yaml_load_file(path, &d, &too_large) != 0) {
        w->found->skipped++;
        k_log(WARNING, "vesk_import_bruno_yaml_dir: skipped %s: %s", path,
              too_large ? vesk_import_too_large(too_large) : "cannot load");
        return;
    }
    VESK_REQUEST *req = vesk_request_new();
    if (!req || _parse_yaml_request(&d, d.root(), req, NULL) != 0) {
        w->found->skipped++;
        k_log(WARNING, "vesk_import_bruno_yaml_dir: skipped %s: not a request file", path);
        vesk_request_free(&req);
        return;
    }
    // A request the folder refuses is freed and not counted.
    if (vesk_folder_add_request(w->target, req) != 1)
        vesk_request_free(&req);
    else
        w->found->requests++;
}

void _import_bruno_yaml_walk(const char *path, VESK_FOLDER *target, int depth, YamlFound *found)
{
    // A second guard beside the one in _yaml_walk_entry, so the walk stops even if called directly
    // with a deep level.
    if (depth > VESK_IMPORT_MAX_DEPTH)
        return;
    YamlWalk w{target, depth, found};
    if (vesk_import_list_dir(path, _yaml_walk_entry, &w) != 0)
        k_log(WARNING, "vesk_import_bruno_yaml_dir: cannot open dir %s", path);
}

/* What a folder without requests holds instead, in words for the user. */
std::string _yaml_found_instead(const YamlFound &f)
{
    // Failed request files come first, ahead of the .bru hint, since they were the files the
    // import was meant to read.
    if (f.skipped > 0)
        return "none of its " + std::to_string(f.skipped) + " .yml files holds a request";
    if (f.bru)
        return "it looks like a Bruno .bru collection, which this import does not read";
    return "the folder holds no .yml request files";
}

} // namespace

int vesk_import_bruno_yaml(const char *path, VESK_COLLECTION **out)
{
    vesk_import_clear_error();
    if (out)
        *out = NULL;
    if (!path || !out)
        return -1;
    Doc d;
    int64_t too_large = 0;
    if (_yaml_load_file(path, &d, &too_large) != 0) {
        vesk_import_log_unreadable("vesk_import_bruno_yaml", "load", path, too_large);
        return -1;
    }
    VESK_REQUEST *req = vesk_request_new();
    char *name = NULL;
    // Both a missing request and a parse failure end here; vesk_request_free is given the pointer
    // either way.
    if (!req || _parse_yaml_request(&d, d.root(), req, &name) != 0) {
        k_log(ERR, "vesk_import_bruno_yaml: %s is not a request file", path);
        vesk_request_free(&req);
        return -1;
    }
    *out = vesk_import_collection_with_request(name && *name ? name : "Bruno YAML Import", req);
    // The name is freed here whether or not the collection was made.
    free(name);
    return *out ? 0 : -1;
}

int vesk_import_bruno_yaml_env(const char *path, VESK_ENV **out)
{
    vesk_import_clear_error();
    if (out)
        *out = NULL;
    if (!path || !out)
        return -1;
    Doc d;
    int64_t too_large = 0;
    if (_yaml_load_file(path, &d, &too_large) != 0) {
        vesk_import_log_unreadable("vesk_import_bruno_yaml_env", "load", path, too_large);
        return -1;
    }
    yaml_node_t *root = d.root();
    // The root is not NULL here, because _yaml_load_file fails for a document without one.
    if (root->type != YAML_MAPPING_NODE) {
        k_log(ERR, "vesk_import_bruno_yaml_env: %s is not an environment file", path);
        return -1;
    }
    const char *name = _yaml_map_str(&d, root, "name");
    VESK_ENV *env = vesk_env_new(name ? name : "Imported Environment");
    if (!env)
        return -1;
    _each_mapping(&d, _yaml_map_get(&d, root, "variables"), [&](yaml_node_t *v) {
        const char *key = _yaml_map_str(&d, v, "name"), *value = _yaml_map_str(&d, v, "value");
        // A variable without "enabled" counts as enabled; only an explicit "false" leaves it out.
        if (key && _yaml_map_bool(&d, v, "enabled", 1))
            vesk_env_set_var(env, key, value ? value : "");
    });
    *out = env;
    return 0;
}

int vesk_import_bruno_yaml_dir(const char *path, VESK_COLLECTION **out)
{
    vesk_import_clear_error();
    if (out)
        *out = NULL;
    if (!path || !out)
        return -1;
    /* A folder that is not there is a failure, not an empty collection. */
    if (vesk_import_list_dir(path, [](const char *, const char *, int, void *) {}, NULL) != 0) {
        k_log(ERR, "vesk_import_bruno_yaml_dir: cannot open dir %s", path);
        return -1;
    }
    std::string name = _info_name(std::string(path) + "/opencollection.yml");
    VESK_COLLECTION *coll = vesk_collection_new(name.empty() ? "Bruno YAML Import" : name.c_str());
    // Every request and subfolder goes under this one "default" folder; files at the top of the
    // tree land directly in it.
    VESK_FOLDER *folder = coll ? vesk_collection_add_folder(coll, "default") : NULL;
    if (!folder) {
        vesk_collection_free(&coll);
        return -1;
    }
    YamlFound found;
    // The walk starts at depth 0, so subfolders may nest down to VESK_IMPORT_MAX_DEPTH levels
    // below "default".
    _import_bruno_yaml_walk(path, folder, 0, &found);
    /* An empty collection handed over as a success would hide that nothing was imported. */
    if (found.requests == 0) {
        vesk_import_log_no_requests("vesk_import_bruno_yaml_dir", path, _yaml_found_instead(found).c_str());
        vesk_collection_free(&coll);
        return -1;
    }
    *out = coll;
    return 0;
}
