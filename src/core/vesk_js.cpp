/* The script engine and the vx API. */
#include "vesk_js.h"

#include <stdint.h>
#include <string.h>

#include <string>

#include <cjson/cJSON.h>
#include <quickjs.h>

#include "k_log.h"
#include "k_platform.h"
#include "k_str.h"
#include "vesk_cancel.h"
#include "vesk_log.h"
#include "vesk_request.h"
#include "vesk_response.h"

namespace {

/* What the running script is bound to on this thread; set only for the length of one run, so a native
 * function called outside a run finds nothing and does nothing. */
thread_local VESK_REQUEST *s_req = NULL;
// Stays NULL during a pre-request run, so every vx.response getter then returns its empty default
// (undefined, 0 for size, an empty object for headers).
thread_local VESK_RESPONSE *s_res = NULL;
// The variable table that vx.env reads and writes; when it is NULL every vx.env call returns
// undefined, false or an empty object and changes nothing.
thread_local HASH_TABLE *s_env = NULL;
// Nonzero only during a post-response run; request_writable checks it, so once a response is bound
// every vx.request setter and header change is silently ignored.
thread_local int s_in_post = 0;

/* Most queued reactions of a stopped script that are run (and stopped) before the next script. */
constexpr int VESK_JS_DRAIN_MAX = 1000;

/* The test library. Failure messages are built only when a check fails: building them for a passing check
 * could throw on values JSON cannot print (cycles, big integers). */
const char kTestLibrary[] = R"JS(
(function (vx) {
  vx._testPass = 0;
  vx._testFail = 0;
  function describe(v) {
    try { return JSON.stringify(v); } catch (e) { return String(v); }
  }
  vx.test = function (name, fn) {
    try {
      fn();
      vx._testPass++;
      vx.log("[test] PASS: " + name);
    } catch (e) {
      vx._testFail++;
      var why = (e !== null && typeof e === "object" && "message" in e) ? e.message : String(e);
      vx.log("[test] FAIL: " + name + " - " + why);
    }
  };
  function Expectation(value, negated) {
    this.value = value;
    this.negated = negated;
  }
  Object.defineProperty(Expectation.prototype, "not", {
    get: function () { return new Expectation(this.value, !this.negated); }
  });
  Expectation.prototype._check = function (holds, message) {
    if (!!holds === this.negated)
      throw new Error((this.negated ? "not." : "") + message());
  };
  var matchers = {
    toBe: function (v, expected) {
      return [v === expected, function () {
        return "toBe: expected " + describe(expected) + " but got " + describe(v); }];
    },
    toEqual: function (v, expected) {
      return [JSON.stringify(v) === JSON.stringify(expected), function () {
        return "toEqual: deep equality failed"; }];
    },
    toContain: function (v, item) {
      return [(typeof v === "string" || Array.isArray(v)) && v.includes(item), function () {
        return "toContain: " + describe(v) + " does not contain " + describe(item); }];
    },
    toBeGreaterThan: function (v, n) {
      return [v > n, function () { return "toBeGreaterThan: " + v + " <= " + n; }];
    },
    toBeLessThan: function (v, n) {
      return [v < n, function () { return "toBeLessThan: " + v + " >= " + n; }];
    },
    toBeTruthy: function (v) {
      return [!!v, function () { return "toBeTruthy: value is falsy"; }];
    },
    toBeFalsy: function (v) {
      return [!v, function () { return "toBeFalsy: value is truthy"; }];
    },
    toBeNull: function (v) {
      return [v === null, function () { return "toBeNull: value is not null"; }];
    },
    toBeUndefined: function (v) {
      return [v === undefined, function () { return "toBeUndefined: value is defined"; }];
    },
    toHaveProperty: function (v, key) {
      return [v != null && (key in Object(v)), function () { return "toHaveProperty: missing " + key; }];
    },
    toHaveLength: function (v, n) {
      var length = v ? v.length : 0;
      return [length === n, function () { return "toHaveLength: expected " + n + " but got " + length; }];
    },
    toMatch: function (v, re) {
      return [re.test(v), function () { return "toMatch: " + describe(v) + " does not match " + re; }];
    }
  };
  Object.keys(matchers).forEach(function (name) {
    Expectation.prototype[name] = function (arg) {
      var r = matchers[name](this.value, arg);
      this._check(r[0], r[1]);
    };
  });
  vx.expect = function (value) { return new Expectation(value, false); };
})(vx);
)JS";

/* ---- conversions ---- */

/* The engine's string form of a value; "undefined" when the conversion fails. */
std::string to_text(JSContext *ctx, JSValueConst v)
{
    // The length-aware conversion keeps NUL bytes inside the value, which a plain C string would
    // cut off.
    size_t len = 0;
    const char *s = JS_ToCStringLen(ctx, &len, v);
    if (!s) {
        // A failed conversion, such as an object whose toString throws, leaves a pending
        // exception; clearing it lets the calling native function return normally instead of
        // raising it in the script.
        JS_FreeValue(ctx, JS_GetException(ctx));
        return "undefined";
    }
    std::string out(s, len);
    JS_FreeCString(ctx, s);
    return out;
}

// Uses the written length rather than a terminator, so the data need not end in NUL; a missing
// string or missing data gives undefined, not "".
JSValue kstr_value(JSContext *ctx, const K_STR *s)
{
    if (!s || !s->data)
        return JS_UNDEFINED;
    return JS_NewStringLen(ctx, s->data, s->written);
}

/* Replaces *dst with a copy of the text (which may hold NUL bytes). */
void set_kstr(K_STR **dst, const std::string &text)
{
    // The copy is made before the old text is freed, so if it fails *dst keeps its previous value
    // unchanged.
    K_STR *fresh = NULL;
    if (!char_to_kstr_ex(text.data(), text.size(), &fresh))
        return;
    if (*dst)
        free_kstr(dst);
    *dst = fresh;
}

/* Defines an own property, so names such as "__proto__" from headers, variables or JSON stay plain data. */
int put(JSContext *ctx, JSValueConst obj, const char *name, JSValue v)
{
    // Takes ownership of v even on failure and returns a negative value when the definition fails,
    // which callers use to abandon the object they are building.
    return JS_DefinePropertyValueStr(ctx, obj, name, v, JS_PROP_C_W_E);
}

// Builds a fresh name-to-value object on each call; a later header with the same exact name
// redefines the property, so the last duplicate wins here while find_header returns the first.
JSValue header_object(JSContext *ctx, LIST *headers, bool only_enabled)
{
    JSValue obj = JS_NewObject(ctx);
    if (JS_IsException(obj) || !headers)
        return obj;
    for (LIST_NODE *n = headers->start; n; n = n->next) {
        const VESK_HEADER *h = (const VESK_HEADER *)n->ptr;
        if (!h || !h->name || (only_enabled && !h->enabled))
            continue;
        // A header with no value appears as "". On failure the partly built object is freed and
        // the exception is passed up.
        if (put(ctx, obj, h->name, JS_NewString(ctx, h->value ? h->value : "")) < 0) {
            JS_FreeValue(ctx, obj);
            return JS_EXCEPTION;
        }
    }
    return obj;
}

/* The first header of exactly that name, enabled or not. */
VESK_HEADER *find_header(LIST *headers, const char *name, LIST_NODE **node_out)
{
    // The comparison is case-sensitive, so "Content-Type" does not match "content-type"; node_out
    // is written only when a header is found.
    if (!headers)
        return NULL;
    for (LIST_NODE *n = headers->start; n; n = n->next) {
        VESK_HEADER *h = (VESK_HEADER *)n->ptr;
        if (h && h->name && strcmp(h->name, name) == 0) {
            if (node_out)
                *node_out = n;
            return h;
        }
    }
    return NULL;
}

JSValue header_value(JSContext *ctx, LIST *headers, int argc, JSValueConst *argv)
{
    if (argc < 1 || !headers)
        return JS_UNDEFINED;
    // Because find_header ignores the enabled flag, getHeader can return a disabled header that
    // the getHeaders object leaves out.
    const VESK_HEADER *h = find_header(headers, to_text(ctx, argv[0]).c_str(), NULL);
    if (!h)
        return JS_UNDEFINED;
    return JS_NewString(ctx, h->value ? h->value : "");
}

// Converts a parsed cJSON tree recursively: null or a missing node gives null, every number
// becomes a double, and a node of any other type gives undefined.
JSValue json_to_value(JSContext *ctx, const cJSON *node)
{
    if (!node || cJSON_IsNull(node))
        return JS_NULL;
    if (cJSON_IsBool(node))
        return JS_NewBool(ctx, cJSON_IsTrue(node));
    if (cJSON_IsNumber(node))
        return JS_NewFloat64(ctx, node->valuedouble);
    if (cJSON_IsString(node))
        return JS_NewString(ctx, node->valuestring ? node->valuestring : "");
    const bool is_array = cJSON_IsArray(node);
    if (!is_array && !cJSON_IsObject(node))
        return JS_UNDEFINED;
    JSValue out = is_array ? JS_NewArray(ctx) : JS_NewObject(ctx);
    if (JS_IsException(out))
        return out;
    // Counts only elements actually appended, so array indices stay dense from 0.
    uint32_t index = 0;
    for (const cJSON *child = node->child; child; child = child->next) {
        // An object member without a name cannot become a property and is skipped; a repeated key
        // redefines the earlier one, so the last occurrence wins.
        if (!is_array && !child->string)
            continue;
        // An exception in a nested value frees the whole partial result and is passed straight up,
        // so the caller receives one exception and no leaked objects.
        JSValue v = json_to_value(ctx, child);
        if (JS_IsException(v)) {
            JS_FreeValue(ctx, out);
            return v;
        }
        const int rc = is_array ? JS_DefinePropertyValueUint32(ctx, out, index++, v, JS_PROP_C_W_E)
                                : put(ctx, out, child->string, v);
        if (rc < 0) {
            JS_FreeValue(ctx, out);
            return JS_EXCEPTION;
        }
    }
    return out;
}

bool request_writable()
{
    // True only while a run is bound and it is not a post run, i.e. only during a pre-request
    // script.
    return s_req && !s_in_post;
}

/* ---- vx.log and console ---- */

JSValue js_vx_log(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv)
{
    // Only the first argument is logged; extra arguments are ignored, and a call with none logs
    // nothing.
    if (argc >= 1)
        vesk_log_append("[script] %s", to_text(ctx, argv[0]).c_str());
    return JS_UNDEFINED;
}

// which is the magic installed in install_globals: 0 for log, 1 for warn, 2 for error. For example
// console.warn("a", 1) logs "[script] warn: a 1", with the arguments joined by single spaces.
JSValue js_console(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv, int which)
{
    std::string joined;
    for (int i = 0; i < argc; ++i) {
        if (i)
            joined += ' ';
        joined += to_text(ctx, argv[i]);
    }
    vesk_log_append("%s %s%s", which == 2 ? "[script error]" : "[script]", which == 1 ? "warn: " : "",
                    joined.c_str());
    return JS_UNDEFINED;
}

/* ---- vx.request ---- */

enum { REQ_URL, REQ_METHOD, REQ_BODY, REQ_BODY_TYPE, REQ_HEADERS };

JSValue js_req_get(JSContext *ctx, JSValueConst, int which)
{
    // Outside a run, headers still yields an empty object so that scripts can index it; every
    // other field is undefined.
    if (!s_req)
        return which == REQ_HEADERS ? JS_NewObject(ctx) : JS_UNDEFINED;
    switch (which) {
    case REQ_URL:
        return kstr_value(ctx, s_req->url);
    case REQ_METHOD:
        return s_req->method ? JS_NewString(ctx, s_req->method) : JS_UNDEFINED;
    case REQ_BODY:
        return kstr_value(ctx, s_req->body);
    case REQ_BODY_TYPE:
        return JS_NewInt32(ctx, s_req->body_type);
    default:
        return header_object(ctx, s_req->headers, true);
    }
}

// Writes go straight into the bound request; outside a writable run the assignment is accepted but
// has no effect.
JSValue js_req_set(JSContext *ctx, JSValueConst, JSValueConst v, int which)
{
    if (!request_writable())
        return JS_UNDEFINED;
    if (which == REQ_BODY_TYPE) {
        int32_t code = 0;
        // ToInt32 truncates, so 3.7 stores 3; a value whose conversion throws raises that
        // exception in the script and leaves body_type unchanged.
        if (JS_ToInt32(ctx, &code, v) < 0)
            return JS_EXCEPTION;
        s_req->body_type = code;
        return JS_UNDEFINED;
    }
    // Every other field stores the value's string form, so assigning 42 to url stores "42".
    const std::string text = to_text(ctx, v);
    if (which == REQ_URL) {
        set_kstr(&s_req->url, text);
    } else if (which == REQ_BODY) {
        set_kstr(&s_req->body, text);
    } else if (which == REQ_METHOD) {
        // strdup stops at the first NUL byte, so unlike url and body the method loses anything
        // after an embedded NUL; if the copy fails the old method is kept.
        char *copy = strdup(text.c_str());
        if (copy) {
            free(s_req->method);
            s_req->method = copy;
        }
    }
    return JS_UNDEFINED;
}

JSValue js_req_get_header(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv)
{
    return s_req ? header_value(ctx, s_req->headers, argc, argv) : JS_UNDEFINED;
}

JSValue js_req_set_header(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv)
{
    // Both arguments are turned to text and the header is added as enabled; fewer than two
    // arguments does nothing.
    if (argc >= 2 && request_writable())
        vesk_request_add_header(s_req, to_text(ctx, argv[0]).c_str(), to_text(ctx, argv[1]).c_str(), 1);
    return JS_UNDEFINED;
}

JSValue js_req_remove_header(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv)
{
    if (argc < 1 || !request_writable())
        return JS_UNDEFINED;
    LIST_NODE *node = NULL;
    // Only the first header with that exact name, enabled or not, is unlinked and freed; any
    // further duplicates remain.
    if (find_header(s_req->headers, to_text(ctx, argv[0]).c_str(), &node)) {
        VESK_HEADER *h = (VESK_HEADER *)remove_list_node_f(s_req->headers, node);
        vesk_header_free(h);
    }
    return JS_UNDEFINED;
}

JSValue js_req_get_headers(JSContext *ctx, JSValueConst, int, JSValueConst *)
{
    return s_req ? header_object(ctx, s_req->headers, true) : JS_NewObject(ctx);
}

/* ---- vx.response ---- */

enum { RES_STATUS, RES_STATUS_TEXT, RES_BODY, RES_TIME, RES_SIZE, RES_HEADERS };

JSValue js_res_get(JSContext *ctx, JSValueConst, int which)
{
    // The defaults mirror the request getters, with size reported as 0 so arithmetic on it still
    // works before a response exists.
    if (!s_res) {
        if (which == RES_SIZE)
            return JS_NewInt32(ctx, 0);
        return which == RES_HEADERS ? JS_NewObject(ctx) : JS_UNDEFINED;
    }
    switch (which) {
    case RES_STATUS:
        return JS_NewInt32(ctx, s_res->status_code);
    case RES_STATUS_TEXT:
        return kstr_value(ctx, s_res->status_text);
    case RES_BODY:
        return kstr_value(ctx, s_res->body);
    case RES_TIME:
        return JS_NewFloat64(ctx, s_res->elapsed_ms);
    case RES_SIZE:
        // Size is the body's byte count as an int32, and 0 when there is no body data.
        return JS_NewInt32(ctx, s_res->body && s_res->body->data ? (int32_t)s_res->body->written : 0);
    default:
        // Response headers are listed with disabled ones included, unlike the request's
        // getHeaders.
        return header_object(ctx, s_res->headers, false);
    }
}

JSValue js_res_get_header(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv)
{
    return s_res ? header_value(ctx, s_res->headers, argc, argv) : JS_UNDEFINED;
}

JSValue js_res_get_headers(JSContext *ctx, JSValueConst, int, JSValueConst *)
{
    return s_res ? header_object(ctx, s_res->headers, false) : JS_NewObject(ctx);
}

JSValue js_res_json(JSContext *ctx, JSValueConst, int, JSValueConst *)
{
    // Parses the body anew on each call; an empty, missing or unparsable body gives null rather
    // than throwing, the same result as a body that is the literal null.
    if (!s_res || !s_res->body || !s_res->body->data || s_res->body->written == 0)
        return JS_NULL;
    // The length-bounded parse does not rely on the body ending in NUL.
    cJSON *root = cJSON_ParseWithLength(s_res->body->data, s_res->body->written);
    if (!root)
        return JS_NULL;
    JSValue v = json_to_value(ctx, root);
    cJSON_Delete(root);
    return v;
}

JSValue js_res_text(JSContext *ctx, JSValueConst, int, JSValueConst *)
{
    return s_res ? kstr_value(ctx, s_res->body) : JS_UNDEFINED;
}

/* ---- vx.env ---- */

JSValue js_env_get(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv)
{
    char *value = NULL;
    // A missing key gives undefined; a stored value that is NULL comes back as "".
    if (argc < 1 || !s_env || !ht_get_string(s_env, to_text(ctx, argv[0]).c_str(), &value))
        return JS_UNDEFINED;
    return JS_NewString(ctx, value ? value : "");
}

JSValue js_env_set(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv)
{
    // Both key and value are stored as text, so vx.env.set("n", 5) stores "5"; fewer than two
    // arguments does nothing.
    if (argc >= 2 && s_env)
        ht_put_string(s_env, to_text(ctx, argv[0]).c_str(), to_text(ctx, argv[1]).c_str());
    return JS_UNDEFINED;
}

JSValue js_env_has(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv)
{
    char *value = NULL;
    // Tests only whether the lookup succeeds; the value it finds is not used.
    return JS_NewBool(ctx, argc >= 1 && s_env && ht_get_string(s_env, to_text(ctx, argv[0]).c_str(), &value));
}

JSValue js_env_unset(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv)
{
    if (argc >= 1 && s_env)
        ht_remove(s_env, to_text(ctx, argv[0]).c_str());
    return JS_UNDEFINED;
}

JSValue js_env_to_object(JSContext *ctx, JSValueConst, int, JSValueConst *)
{
    // Returns a snapshot: changing the returned object does not alter the variable table.
    JSValue obj = JS_NewObject(ctx);
    if (JS_IsException(obj) || !s_env)
        return obj;
    ht_foreach_all(node, s_env)
    {
        // Only string entries with a key are copied; entries of any other type are left out of the
        // object.
        if (node->type != HASH_STRING || !node->key)
            continue;
        if (put(ctx, obj, node->key, JS_NewString(ctx, node->data.string ? node->data.string : "")) < 0) {
            JS_FreeValue(ctx, obj);
            return JS_EXCEPTION;
        }
    }
    return obj;
}

/* ---- building the globals ---- */

/* Methods and accessors are installed as the engine's own property lists would install them: methods
 * writable and configurable, accessors configurable, neither enumerable. */
struct Method {
    const char *name;
    // The declared arity the engine reports as the function's length property.
    int length;
    JSCFunction *fn;
};

struct Accessor {
    const char *name;
    JSValue (*get)(JSContext *ctx, JSValueConst this_val, int magic);
    JSValue (*set)(JSContext *ctx, JSValueConst this_val, JSValueConst v, int magic);
    // Passed back to the shared getter or setter so that it can select the field, using the REQ_
    // or RES_ values.
    int magic;
};

// headers has no setter and returns a new copy each time, so header changes must go through
// setHeader and removeHeader.
const Accessor kRequestAccessors[] = {
    {"url", js_req_get, js_req_set, REQ_URL},
    {"method", js_req_get, js_req_set, REQ_METHOD},
    {"body", js_req_get, js_req_set, REQ_BODY},
    {"bodyType", js_req_get, js_req_set, REQ_BODY_TYPE},
    {"headers", js_req_get, NULL, REQ_HEADERS},
};

const Method kRequestMethods[] = {
    {"getHeader", 1, js_req_get_header},
    {"setHeader", 2, js_req_set_header},
    {"removeHeader", 1, js_req_remove_header},
    {"getHeaders", 0, js_req_get_headers},
};

// Every response property has only a getter, so scripts cannot change the response.
const Accessor kResponseAccessors[] = {
    {"status", js_res_get, NULL, RES_STATUS},
    {"statusText", js_res_get, NULL, RES_STATUS_TEXT},
    {"body", js_res_get, NULL, RES_BODY},
    {"time", js_res_get, NULL, RES_TIME},
    {"size", js_res_get, NULL, RES_SIZE},
    {"headers", js_res_get, NULL, RES_HEADERS},
};

const Method kResponseMethods[] = {
    {"getHeader", 1, js_res_get_header},
    {"getHeaders", 0, js_res_get_headers},
    {"json", 0, js_res_json},
    {"text", 0, js_res_text},
};

const Method kEnvMethods[] = {
    {"get", 1, js_env_get},
    {"set", 2, js_env_set},
    {"has", 1, js_env_has},
    {"unset", 1, js_env_unset},
    {"toObject", 0, js_env_to_object},
};

void add_function(JSContext *ctx, JSValueConst obj, const char *name, JSValue fn)
{
    // Leaves out JS_PROP_ENUMERABLE, so the functions do not appear in for-in loops or
    // Object.keys; a definition failure is ignored.
    JS_DefinePropertyValueStr(ctx, obj, name, fn, JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE);
}

template <size_t N> void add_methods(JSContext *ctx, JSValueConst obj, const Method (&methods)[N])
{
    for (const Method &m : methods)
        add_function(ctx, obj, m.name, JS_NewCFunction(ctx, m.fn, m.name, m.length));
}

/* The engine stores getters and setters as generic native functions and calls them by their kind. */
template <class F> JSCFunction *as_generic(F *fn)
{
    // Going through a plain function-pointer type avoids a direct cast between unrelated function
    // types; the engine casts it back according to the cproto given with it.
    return reinterpret_cast<JSCFunction *>(reinterpret_cast<void (*)(void)>(fn));
}

template <size_t N> void add_accessors(JSContext *ctx, JSValueConst obj, const Accessor (&accessors)[N])
{
    for (const Accessor &a : accessors) {
        // A NULL setter leaves the set half undefined, which makes the property read-only.
        JSValue get = JS_NewCFunction2(ctx, as_generic(a.get), a.name, 0, JS_CFUNC_getter_magic, a.magic);
        JSValue set = a.set ? JS_NewCFunction2(ctx, as_generic(a.set), a.name, 1, JS_CFUNC_setter_magic, a.magic)
                            : JS_UNDEFINED;
        JSAtom atom = JS_NewAtom(ctx, a.name);
        // The call takes ownership of get and set; only the atom has to be released here.
        JS_DefinePropertyGetSet(ctx, obj, atom, get, set, JS_PROP_CONFIGURABLE);
        JS_FreeAtom(ctx, atom);
    }
}

// Called once per context in vesk_js_new, before the test library, which needs the global vx to
// exist. JS_SetPropertyStr takes ownership of each object, so only the global object reference is
// freed at the end.
void install_globals(JSContext *ctx)
{
    JSValue global = JS_GetGlobalObject(ctx);

    JSValue vx = JS_NewObject(ctx);
    add_function(ctx, vx, "log", JS_NewCFunction(ctx, js_vx_log, "log", 1));
    JSValue request = JS_NewObject(ctx);
    add_accessors(ctx, request, kRequestAccessors);
    add_methods(ctx, request, kRequestMethods);
    JS_SetPropertyStr(ctx, vx, "request", request);
    JSValue response = JS_NewObject(ctx);
    add_accessors(ctx, response, kResponseAccessors);
    add_methods(ctx, response, kResponseMethods);
    JS_SetPropertyStr(ctx, vx, "response", response);
    JSValue env = JS_NewObject(ctx);
    add_methods(ctx, env, kEnvMethods);
    JS_SetPropertyStr(ctx, vx, "env", env);
    JS_SetPropertyStr(ctx, global, "vx", vx);

    JSValue console = JS_NewObject(ctx);
    const char *const names[] = {"log", "warn", "error"};
    // The loop index is passed as the magic, so log, warn and error map to js_console's cases 0, 1
    // and 2.
    for (int which = 0; which < 3; ++which)
        add_function(ctx, console, names[which],
                     JS_NewCFunctionMagic(ctx, js_console, names[which], 1, JS_CFUNC_generic_magic, which));
    JS_SetPropertyStr(ctx, global, "console", console);

    JS_FreeValue(ctx, global);
}

/* Stops a script that runs past its time limit or whose send was cancelled; the engine then unwinds it with
 * an error that script code cannot catch. */
int interrupt_handler(JSRuntime *, void *opaque)
{
    // opaque is the VESK_JS_CTX registered in vesk_js_new. A zero deadline means no run is active,
    // as during the bootstrap eval or between runs, so nothing is stopped then.
    VESK_JS_CTX *js = (VESK_JS_CTX *)opaque;
    if (js->deadline_ns == 0)
        return 0;
    // Cancellation is checked first, so when both conditions hold the stop is reported as a
    // cancellation.
    if (vesk_cancel_is_set()) {
        js->stop_reason = VESK_JS_STOP_CANCELLED;
        return 1;
    }
    // With no time limit the deadline is INT64_MAX and never passes, but cancellation still
    // applies.
    if (kp_monotonic_ns() >= js->deadline_ns) {
        js->stop_reason = VESK_JS_STOP_TIME_LIMIT;
        return 1;
    }
    return 0;
}

/* Takes the pending exception and writes it to the activity log, or the reason the engine stopped the script. */
void report_exception(VESK_JS_CTX *js)
{
    // The exception is taken even when a stop reason explains the failure, so none is left pending
    // for the next run.
    JSValue ex = JS_GetException(js->ctx);
    if (js->stop_reason == VESK_JS_STOP_TIME_LIMIT)
        vesk_log_append("[script error] script stopped: it ran longer than the time limit of %d ms",
                        js->time_limit_ms);
    else if (js->stop_reason == VESK_JS_STOP_CANCELLED)
        vesk_log_append("[script error] script stopped: the request was cancelled");
    else
        vesk_log_append("[script error] %s", to_text(js->ctx, ex).c_str());
    JS_FreeValue(js->ctx, ex);
}

/* Binds the thread-local slots for one run and clears them again, whatever the run does. */
struct RunBinding {
    // Construction binds the slots for the run and the destructor clears them on every return
    // path, so natives called after the run see NULL.
    RunBinding(VESK_REQUEST *req, VESK_RESPONSE *res, HASH_TABLE *vars, int in_post)
    {
        s_req = req;
        s_res = res;
        s_env = vars;
        s_in_post = in_post;
    }
    ~RunBinding()
    {
        s_req = NULL;
        s_res = NULL;
        s_env = NULL;
        s_in_post = 0;
    }
    // Copying is forbidden so that exactly one destructor clears the slots.
    RunBinding(const RunBinding &) = delete;
    RunBinding &operator=(const RunBinding &) = delete;
};

} // namespace

VESK_JS_CTX *vesk_js_new(void)
{
    // Named "ctx" for the allocation-failure message.
    VESK_JS_CTX *ctx = NULL;
    // On failure ctx stays NULL and the function returns before anything else is allocated.
    Malloc(ctx, VESK_JS_CTX, 1);
    if (!ctx)
        return NULL;
    VESK_JS_CTX *js = ctx;
    js->time_limit_ms = VESK_JS_DEFAULT_TIME_LIMIT_MS;
    js->rt = JS_NewRuntime();
    if (!js->rt) {
        free(js);
        return NULL;
    }
    // The limits are set on the runtime before the context exists, so they also cover the
    // bootstrap eval.
    JS_SetMemoryLimit(js->rt, VESK_JS_MEMORY_LIMIT);
    JS_SetMaxStackSize(js->rt, VESK_JS_STACK_SIZE);
    // The handler keeps the js pointer, so js must outlive the runtime; vesk_js_free frees the
    // runtime before js.
    JS_SetInterruptHandler(js->rt, interrupt_handler, js);
    js->ctx = JS_NewContext(js->rt);
    if (!js->ctx) {
        JS_FreeRuntime(js->rt);
        free(js);
        return NULL;
    }
    install_globals(js->ctx);

    // sizeof minus one drops the array's terminating NUL from the source length.
    JSValue r = JS_Eval(js->ctx, kTestLibrary, sizeof kTestLibrary - 1, "<bootstrap>", JS_EVAL_TYPE_GLOBAL);
    // A bootstrap error is only logged; the context is still returned, though without vx.test and
    // vx.expect.
    if (JS_IsException(r)) {
        JSValue ex = JS_GetException(js->ctx);
        k_log(ERR, "vesk_js bootstrap error: %s", to_text(js->ctx, ex).c_str());
        JS_FreeValue(js->ctx, ex);
    }
    JS_FreeValue(js->ctx, r);
    return js;
}

void vesk_js_free(VESK_JS_CTX **js)
{
    if (!js || !*js)
        return;
    // The context is freed before the runtime that owns it.
    JS_FreeContext((*js)->ctx);
    JS_FreeRuntime((*js)->rt);
    free(*js);
    *js = NULL;
}

void vesk_js_set_time_limit(VESK_JS_CTX *js, int ms)
{
    // The new limit takes effect at the next vesk_js_eval; zero or a negative value means no time
    // limit.
    if (js)
        js->time_limit_ms = ms;
}

int vesk_js_eval(VESK_JS_CTX *js, const char *script)
{
    // Returns 0 on success and -1 on bad arguments or any script error. Called directly, without a
    // RunBinding, the natives see no request, response or variables.
    if (!js || !js->ctx || !script)
        return -1;
    // Each run may come from another thread than the last one; the stack check measures from here.
    JS_UpdateStackTop(js->rt);
    js->stop_reason = VESK_JS_STOP_NONE;
    // For example a limit of 200 ms puts the deadline 200,000,000 ns after the current monotonic
    // time.
    js->deadline_ns = js->time_limit_ms > 0 ? kp_monotonic_ns() + (long long)js->time_limit_ms * 1000000LL
                                            : INT64_MAX;

    // The same scripts run on every send in the one context. Top-level let, const and class would be global
    // bindings that the second run may not declare again, so each run gets a block of its own: var and
    // function declarations still land on the global object and stay visible to later scripts.
    std::string code;
    code.reserve(strlen(script) + 3);
    // The closing brace goes on its own line, so a script ending in a // comment does not swallow
    // it.
    code.append("{").append(script).append("\n}");

    int rc = 0;
    JSValue r = JS_Eval(js->ctx, code.c_str(), code.size(), "<script>", JS_EVAL_TYPE_GLOBAL);
    if (JS_IsException(r)) {
        report_exception(js);
        rc = -1;
    }
    JS_FreeValue(js->ctx, r);

    // Promise reactions the script queued belong to it: run them now, under the same limits, rather than
    // leaving them to pile up in the runtime or to run inside a later script.
    JSContext *job_ctx = NULL;
    // Runs queued reactions until none remain or the interrupt handler stops the script; a
    // reaction that throws is logged and marks the run failed, but the loop goes on.
    while (js->stop_reason == VESK_JS_STOP_NONE) {
        const int job = JS_ExecutePendingJob(js->rt, &job_ctx);
        if (job == 0)
            break;
        if (job < 0) {
            report_exception(js);
            rc = -1;
        }
    }
    // A stopped script may leave reactions queued. The deadline has passed, so the engine stops each of them
    // soon after it starts; a chain of them ends instead of running on inside the next script.
    for (int i = 0; js->stop_reason != VESK_JS_STOP_NONE && i < VESK_JS_DRAIN_MAX; ++i) {
        // Runs at most VESK_JS_DRAIN_MAX reactions and discards their exceptions silently; a
        // reaction that queues another each time is cut off after 1000 runs.
        const int job = JS_ExecutePendingJob(js->rt, &job_ctx);
        if (job == 0)
            break;
        if (job < 0)
            JS_FreeValue(js->ctx, JS_GetException(js->ctx));
    }
    // Resetting the deadline makes the interrupt handler inert until the next run.
    js->deadline_ns = 0;
    return rc;
}

int vesk_js_run_pre(VESK_JS_CTX *js, const char *script, VESK_REQUEST *req, HASH_TABLE *vars)
{
    if (!js || !script || !req)
        return -1;
    // No response is bound and in_post is 0, so the request can be changed.
    RunBinding bind(req, NULL, vars, 0);
    return vesk_js_eval(js, script);
}

int vesk_js_run_post(VESK_JS_CTX *js, const char *script, VESK_REQUEST *req, VESK_RESPONSE *res,
                     HASH_TABLE *vars)
{
    if (!js || !script || !req || !res)
        return -1;
    // in_post is 1, so the request is read-only while the response is readable.
    RunBinding bind(req, res, vars, 1);
    return vesk_js_eval(js, script);
}
