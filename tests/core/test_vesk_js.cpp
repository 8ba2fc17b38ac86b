/* The script engine: the vx and console objects against a request, a response and variables, the test
 * library, errors, the engine's limits, and imported scripts translated and run against a recorded response. */
#include "vesk_js.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "k_common.h"
#include "k_hash.h"
#include "k_list.h"
#include "k_str.h"
#include "test_env.h"
#include "vesk_cancel.h"
#include "vesk_log.h"
#include "vesk_request.h"
#include "vesk_response.h"
#include "vesk_script_translate.h"

namespace {

/* The activity log's lines since the last clear, without their time stamps. */
std::vector<std::string> log_lines()
{
    std::vector<std::string> out;
    std::string text = vesk_log_text();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // "[HH:MM:SS] " before every message.
        if (line.size() >= 11 && line[0] == '[' && line[9] == ']')
            line.erase(0, 11);
        out.push_back(line);
        start = end + 1;
    }
    return out;
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string s;
    for (const std::string &l : lines)
        s += l + "\n";
    return s;
}

void add_response_header(VESK_RESPONSE *res, const char *name, const char *value)
{
    VESK_HEADER *h = (VESK_HEADER *)calloc(1, sizeof(VESK_HEADER));
    ASSERT_NE(h, nullptr);
    h->name = strdup(name);
    h->value = value ? strdup(value) : NULL;
    h->enabled = 1;
    ASSERT_TRUE(list_push(res->headers, h, vesk_header_free));
}

void set_text(K_STR **dst, const std::string &text)
{
    if (*dst)
        free_kstr(dst);
    ASSERT_TRUE(char_to_kstr_ex(text.data(), text.size(), dst));
}

std::string text_of(const K_STR *s)
{
    return s && s->data ? std::string(s->data, s->written) : std::string("<none>");
}

std::string header_dump(const LIST *headers)
{
    std::string s;
    for (LIST_NODE *n = headers->start; n; n = n->next) {
        const VESK_HEADER *h = (const VESK_HEADER *)n->ptr;
        s += std::string(h->name) + "=" + (h->value ? h->value : "") + (h->enabled ? "" : "(off)") + ";";
    }
    return s;
}

struct ScriptCase {
    const char *what;
    bool in_post;
    const char *script;
    int rc;
    std::vector<std::string> lines;
};

/* A fresh engine, request, response and variables table per test; the activity log starts empty. */
class JsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vesk_log_init();
        vesk_cancel_reset();
        js = vesk_js_new();
        ASSERT_NE(js, nullptr);
        req = vesk_request_new();
        ASSERT_NE(req, nullptr);
        req->method = strdup("GET");
        set_text(&req->url, "http://api.test/{{path}}");
        set_text(&req->body, "hello");
        req->body_type = 1;
        vesk_request_add_header(req, "A", "1", 1);
        vesk_request_add_header(req, "Off", "2", 0);
        vesk_request_add_header(req, "A", "3", 1);
        res = vesk_response_new();
        ASSERT_NE(res, nullptr);
        res->status_code = 200;
        set_text(&res->status_text, "OK");
        set_text(&res->body, R"({"id":7,"name":"x","tags":["a","b"],"nested":{"ok":true},"nothing":null})");
        res->elapsed_ms = 12.5;
        add_response_header(res, "Content-Type", "application/json");
        add_response_header(res, "X-Dup", "1");
        add_response_header(res, "X-Dup", "2");
        vars = new_ht(64);
        ASSERT_NE(vars, nullptr);
        ht_put_string(vars, "token", "abc");
        ht_put_string(vars, "path", "items");
    }

    void TearDown() override
    {
        vesk_js_free(&js);
        vesk_request_free(&req);
        vesk_response_free(&res);
        if (vars)
            destroy_ht(&vars);
        vesk_cancel_reset();
    }

    int pre(const char *script) { return vesk_js_run_pre(js, script, req, vars); }
    int post(const char *script) { return vesk_js_run_post(js, script, req, res, vars); }
    std::string var(const char *name)
    {
        char *v = NULL;
        return ht_get_string(vars, name, &v) ? std::string(v ? v : "") : std::string("<unset>");
    }

    /* Runs each case on a cleared activity log and compares the result and the lines it wrote. */
    template <size_t N> void run_table(const ScriptCase (&cases)[N])
    {
        for (const ScriptCase &c : cases) {
            vesk_log_clear();
            EXPECT_EQ(c.in_post ? post(c.script) : pre(c.script), c.rc) << c.what;
            EXPECT_EQ(joined(log_lines()), joined(c.lines)) << c.what << "\n" << c.script;
        }
    }

    VESK_JS_CTX *js = nullptr;
    VESK_REQUEST *req = nullptr;
    VESK_RESPONSE *res = nullptr;
    HASH_TABLE *vars = nullptr;
};



TEST_F(JsTest, ReadsOfRequestResponseAndVariables)
{
    const ScriptCase cases[] = {
        {"url as stored, before expansion", false, "vx.log(vx.request.url)", 0, {"[script] http://api.test/{{path}}"}},
        {"method, body, body type", false, "vx.log(vx.request.method + ' ' + vx.request.body + ' ' + vx.request.bodyType)",
         0, {"[script] GET hello 1"}},
        {"getHeader: first of a name, disabled ones too, case-sensitive", false,
         "vx.log([vx.request.getHeader('A'), vx.request.getHeader('Off'), vx.request.getHeader('a'), "
         "vx.request.getHeader()].join('|'))",
         0, {"[script] 1|2||"}},
        {"getHeaders and headers: enabled only, the last of a name wins", false,
         "vx.log(JSON.stringify(vx.request.getHeaders()) + JSON.stringify(vx.request.headers))", 0,
         {"[script] {\"A\":\"3\"}{\"A\":\"3\"}"}},
        {"response in a post script", true,
         "var r = vx.response; vx.log([r.status, r.statusText, r.time, r.size, typeof r.time].join('|'))", 0,
         {"[script] 200|OK|12.5|72|number"}},
        {"response body and text", true, "vx.log(vx.response.body === vx.response.text() && vx.response.body.length)",
         0, {"[script] 72"}},
        {"response headers: exact names, later duplicates win in the object", true,
         "vx.log([vx.response.getHeader('X-Dup'), vx.response.getHeader('x-dup'), "
         "vx.response.getHeaders()['X-Dup'], vx.response.headers['Content-Type']].join('|'))",
         0, {"[script] 1||2|application/json"}},
        {"json converts every kind", true,
         "var j = vx.response.json(); vx.log(JSON.stringify(j)); vx.log(typeof j.id + ' ' + Array.isArray(j.tags))",
         0,
         {"[script] {\"id\":7,\"name\":\"x\",\"tags\":[\"a\",\"b\"],\"nested\":{\"ok\":true},\"nothing\":null}",
          "[script] number true"}},
        {"no response in a pre script", false,
         "var r = vx.response; vx.log([typeof r.status, typeof r.statusText, typeof r.body, typeof r.time, r.size, "
         "JSON.stringify(r.headers), JSON.stringify(r.getHeaders()), r.json(), typeof r.text(), "
         "typeof r.getHeader('X-Dup')].join('|'))",
         0, {"[script] undefined|undefined|undefined|undefined|0|{}|{}||undefined|undefined"}},
        {"variables", false,
         "vx.log(vx.env.get('token')); vx.log(vx.env.has('token') + ' ' + vx.env.has('nope')); "
         "vx.log(typeof vx.env.get('nope')); vx.log(typeof vx.env.get())",
         0, {"[script] abc", "[script] true false", "[script] undefined", "[script] undefined"}},
        {"toObject has every variable", false, "vx.log(JSON.stringify(Object.keys(vx.env.toObject()).sort()))", 0,
         {"[script] [\"path\",\"token\"]"}},
        {"vx.log writes only its first argument and nothing without one", false, "vx.log(1, 2); vx.log()", 0,
         {"[script] 1"}},
        {"console joins all its arguments", false,
         "console.log(1, 2); console.warn('x'); console.error('y', {}); console.log()", 0,
         {"[script] 1 2", "[script] warn: x", "[script error] y [object Object]", "[script] "}},
        {"scripts reach no files, processes or modules", false,
         "vx.log([typeof std, typeof os, typeof require, typeof print, typeof load, typeof scriptArgs].join())", 0,
         {"[script] undefined,undefined,undefined,undefined,undefined,undefined"}},
        {"functions report their lengths", false,
         "vx.log([vx.log.length, vx.request.setHeader.length, vx.request.getHeaders.length, vx.env.set.length, "
         "console.warn.length, vx.response.json.length].join(''))",
         0, {"[script] 120210"}},
    };
    run_table(cases);
}

TEST_F(JsTest, PreScriptsChangeTheRequest)
{
    ASSERT_EQ(pre("vx.request.url = 'http://other.test/{{path}}?q=1'; vx.request.method = 'POST';"
                  "vx.request.body = '{\"a\":1}'; vx.request.bodyType = 99;"
                  "vx.request.setHeader('A', '9'); vx.request.setHeader('New', 5);"
                  "vx.request.removeHeader('A'); vx.request.removeHeader('Missing'); vx.request.setHeader('Half');"
                  "vx.log(vx.request.getHeader('A') + ' ' + vx.request.getHeaders().A)"),
              0);
    EXPECT_EQ(text_of(req->url), "http://other.test/{{path}}?q=1");
    EXPECT_STREQ(req->method, "POST");
    EXPECT_EQ(text_of(req->body), "{\"a\":1}");
    EXPECT_EQ(req->body_type, 99);
    // The first "A" went; the later one and the appended duplicate stay in order.
    EXPECT_EQ(header_dump(req->headers), "Off=2(off);A=3;A=9;New=5;");
    EXPECT_EQ(joined(log_lines()), "[script] 3 9\n");
}

TEST_F(JsTest, PostScriptsLeaveTheRequestAloneButWriteVariables)
{
    ASSERT_EQ(post("vx.request.url = 'http://evil.test/'; vx.request.method = 'DELETE'; vx.request.body = 'x';"
                   "vx.request.bodyType = 3; vx.request.setHeader('B', '1'); vx.request.removeHeader('A');"
                   "vx.env.set('id', vx.response.json().id); vx.env.unset('token');"
                   "vx.log(vx.request.url)"),
               0);
    EXPECT_EQ(text_of(req->url), "http://api.test/{{path}}");
    EXPECT_STREQ(req->method, "GET");
    EXPECT_EQ(text_of(req->body), "hello");
    EXPECT_EQ(req->body_type, 1);
    EXPECT_EQ(header_dump(req->headers), "A=1;Off=2(off);A=3;");
    EXPECT_EQ(var("id"), "7");
    EXPECT_EQ(var("token"), "<unset>");
    EXPECT_EQ(joined(log_lines()), "[script] http://api.test/{{path}}\n");
}

TEST_F(JsTest, VariablesSetBeforeSendingReachTheExpansion)
{
    ASSERT_EQ(pre("vx.env.set('path', 'orders/' + (40 + 2)); vx.env.set('token', 'fresh')"), 0);
    K_STR *url = k_str_template_expand(req->url->data, vars);
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(text_of(url), "http://api.test/orders/42");
    free_kstr(&url);
    EXPECT_EQ(var("token"), "fresh");
}

TEST_F(JsTest, VariableNamesStayPlainData)
{
    // Names that mean something to the engine's objects must come out as ordinary keys.
    ASSERT_EQ(pre("vx.env.set('__proto__', 'p'); vx.env.set('constructor', 'c');"
                  "var o = vx.env.toObject(); vx.log(o.__proto__ + ' ' + o.constructor + ' ' + Object.keys(o).length)"),
              0);
    add_response_header(res, "__proto__", "h");
    set_text(&res->body, R"({"__proto__":{"polluted":1},"a":1})");
    ASSERT_EQ(post("var j = vx.response.json(); vx.log(JSON.stringify(Object.keys(j)) + ' ' + ({}).polluted + ' '"
                   " + vx.response.getHeaders().__proto__)"),
              0);
    EXPECT_EQ(joined(log_lines()), "[script] p c 4\n[script] [\"__proto__\",\"a\"] undefined h\n");
}

TEST_F(JsTest, WithoutVariablesOrOutsideARunNothingIsReachable)
{
    ASSERT_EQ(vesk_js_run_pre(js, "vx.env.set('a', 1); vx.log(vx.env.has('a') + ' ' + vx.env.get('a') + ' ' + "
                                  "JSON.stringify(vx.env.toObject()))",
                              req, NULL),
              0);
    // Straight evaluation is bound to nothing: reads give nothing and writes go nowhere.
    ASSERT_EQ(vesk_js_eval(js, "vx.log(vx.request.url + ' ' + vx.response.status + ' ' + vx.env.get('token'));"
                               "vx.request.url = 'x'; vx.request.setHeader('a', 'b'); vx.env.set('token', 'z');"
                               "vx.log(JSON.stringify(vx.request.getHeaders()))"),
              0);
    EXPECT_EQ(joined(log_lines()), "[script] false undefined {}\n[script] undefined undefined undefined\n[script] {}\n");
    EXPECT_EQ(text_of(req->url), "http://api.test/{{path}}");
    EXPECT_EQ(var("token"), "abc");
}

TEST_F(JsTest, ResponseBodiesOfEveryShape)
{
    const struct {
        const char *body; /* NULL: no body at all */
        const char *want;
    } cases[] = {
        {"not json", "[script] null|8|not json"},
        {"[1, 2]", "[script] [1,2]|6|[1, 2]"},
        {"", "[script] null|0|"},
        {NULL, "[script] null|0|undefined"},
        {"{\"big\": 12345678901, \"f\": 1.5, \"neg\": -0.25, \"s\": \"\\u00e9\"}",
         "[script] {\"big\":12345678901,\"f\":1.5,\"neg\":-0.25,\"s\":\"\xc3\xa9\"}|59|"
         "{\"big\": 12345678901, \"f\": 1.5, \"neg\": -0.25, \"s\": \"\\u00e9\"}"},
    };
    for (const auto &c : cases) {
        if (c.body)
            set_text(&res->body, c.body);
        else
            free_kstr(&res->body);
        vesk_log_clear();
        ASSERT_EQ(post("vx.log(JSON.stringify(vx.response.json()) + '|' + vx.response.size + '|' + vx.response.body)"),
                  0);
        EXPECT_EQ(joined(log_lines()), std::string(c.want) + "\n") << (c.body ? c.body : "(none)");
    }
    // Bytes after a NUL are part of the body.
    set_text(&res->body, std::string("a\0b", 3));
    vesk_log_clear();
    ASSERT_EQ(post("vx.log(vx.response.body.length + ' ' + vx.response.size + ' ' + vx.response.body.charCodeAt(2))"), 0);
    EXPECT_EQ(joined(log_lines()), "[script] 3 3 98\n");
}

TEST_F(JsTest, TestsReportPassAndFail)
{
    const ScriptCase cases[] = {
        {"pass", false, "vx.test('a', function () { vx.expect(1).toBe(1); })", 0, {"[script] [test] PASS: a"}},
        {"fail with the matcher's message; the script goes on", false,
         "vx.test('a', function () { vx.expect(1).toBe(2); }); vx.log('after')", 0,
         {"[script] [test] FAIL: a - toBe: expected 2 but got 1", "[script] after"}},
        {"not", false, "vx.test('a', function () { vx.expect(1).not.toBe(1); })", 0,
         {"[script] [test] FAIL: a - not.toBe: expected 1 but got 1"}},
        {"not twice is not negated", false,
         "vx.test('a', function () { vx.expect(1).not.not.toBe(1); vx.expect(1).not.not.toBe(2); })", 0,
         {"[script] [test] FAIL: a - toBe: expected 2 but got 1"}},
        {"any error fails the test", false, "vx.test('t', function () { null.x; })", 0,
         {"[script] [test] FAIL: t - cannot read property 'x' of null"}},
        {"a thrown text is its own message", false, "vx.test('t', function () { throw 'boom'; })", 0,
         {"[script] [test] FAIL: t - boom"}},
        {"counters grow for the life of the engine", false,
         "vx.test('p', function () {}); vx.test('f', function () { throw new Error('e'); });"
         "vx.log(vx._testPass + '/' + vx._testFail)",
         0, {"[script] [test] PASS: p", "[script] [test] FAIL: f - e", "[script] 2/6"}},
    };
    run_table(cases);
}

/* One matcher: a check that holds and one that does not, each with the message its failure gives. The test
 * runs both plainly and with .not. */
struct MatcherCase {
    const char *matcher;
    const char *holds_value, *holds_arg, *holds_negated_message;
    const char *fails_value, *fails_arg, *fails_message;
};

const MatcherCase kMatchers[] = {
    {"toBe", "1", "1", "toBe: expected 1 but got 1", "'a'", "'b'", "toBe: expected \"b\" but got \"a\""},
    {"toBe", "undefined", "undefined", "toBe: expected undefined but got undefined", "{}", "{}",
     "toBe: expected {} but got {}"},
    {"toEqual", "{a: [1, {b: 2}]}", "{a: [1, {b: 2}]}", "toEqual: deep equality failed", "{a: 1}", "{a: 2}",
     "toEqual: deep equality failed"},
    {"toContain", "'hello'", "'ell'", "toContain: \"hello\" does not contain \"ell\"", "[1, 2]", "3",
     "toContain: [1,2] does not contain 3"},
    {"toContain", "['x', 'y']", "'y'", "toContain: [\"x\",\"y\"] does not contain \"y\"", "{a: 1}", "'a'",
     "toContain: {\"a\":1} does not contain \"a\""},
    {"toBeGreaterThan", "3", "2", "toBeGreaterThan: 3 <= 2", "2", "2", "toBeGreaterThan: 2 <= 2"},
    {"toBeLessThan", "2", "3", "toBeLessThan: 2 >= 3", "3", "2", "toBeLessThan: 3 >= 2"},
    {"toBeTruthy", "'x'", "", "toBeTruthy: value is falsy", "0", "", "toBeTruthy: value is falsy"},
    {"toBeFalsy", "''", "", "toBeFalsy: value is truthy", "[]", "", "toBeFalsy: value is truthy"},
    {"toBeNull", "null", "", "toBeNull: value is not null", "undefined", "", "toBeNull: value is not null"},
    {"toBeUndefined", "undefined", "", "toBeUndefined: value is defined", "null", "",
     "toBeUndefined: value is defined"},
    {"toHaveProperty", "{a: undefined}", "'a'", "toHaveProperty: missing a", "null", "'a'",
     "toHaveProperty: missing a"},
    {"toHaveProperty", "'abc'", "'length'", "toHaveProperty: missing length", "{}", "'b'", "toHaveProperty: missing b"},
    {"toHaveLength", "[1, 2]", "2", "toHaveLength: expected 2 but got 2", "'abc'", "2",
     "toHaveLength: expected 2 but got 3"},
    {"toHaveLength", "null", "0", "toHaveLength: expected 0 but got 0", "[]", "1", "toHaveLength: expected 1 but got 0"},
    {"toMatch", "'abc'", "/b/", "toMatch: \"abc\" does not match /b/", "'abc'", "/^B/g",
     "toMatch: \"abc\" does not match /^B/g"},
};

TEST_F(JsTest, EveryMatcherWithAndWithoutNot)
{
    for (const MatcherCase &m : kMatchers) {
        const std::string holds = std::string("vx.expect(") + m.holds_value + ")";
        const std::string fails = std::string("vx.expect(") + m.fails_value + ")";
        const std::string call = std::string(".") + m.matcher + "(" + m.holds_arg + ")";
        const std::string fcall = std::string(".") + m.matcher + "(" + m.fails_arg + ")";
        const std::string script = "vx.test('holds', function () { vx.log(" + holds + call + "); });"
                                   "vx.test('fails', function () { " + fails + fcall + "; });"
                                   "vx.test('not fails', function () { " + fails + ".not" + fcall + "; });"
                                   "vx.test('not holds', function () { " + holds + ".not" + call + "; });";
        vesk_log_clear();
        ASSERT_EQ(pre(script.c_str()), 0) << script;
        const std::vector<std::string> want = {
            "[script] undefined",
            "[script] [test] PASS: holds",
            std::string("[script] [test] FAIL: fails - ") + m.fails_message,
            "[script] [test] PASS: not fails",
            std::string("[script] [test] FAIL: not holds - not.") + m.holds_negated_message,
        };
        EXPECT_EQ(joined(log_lines()), joined(want)) << script;
    }
}

TEST_F(JsTest, MatchersOnValuesJsonCannotPrint)
{
    // A passing check never builds its message, and a failing one still reports.
    ASSERT_EQ(pre("var a = {}; a.self = a;"
                  "vx.test('same', function () { vx.expect(a).toBe(a); vx.expect(a).toHaveProperty('self'); });"
                  "vx.test('other', function () { vx.expect(a).toBe(1); });"
                  "vx.test('big', function () { vx.expect(10n).toBe(11n); });"),
              0);
    EXPECT_EQ(joined(log_lines()), "[script] [test] PASS: same\n"
                                   "[script] [test] FAIL: other - toBe: expected 1 but got [object Object]\n"
                                   "[script] [test] FAIL: big - toBe: expected 11 but got 10\n");
}

TEST_F(JsTest, ErrorsAreLoggedAndTheEngineGoesOn)
{
    const ScriptCase cases[] = {
        {"an Error", false, "vx.log('before'); throw new Error('boom'); vx.log('never')", -1,
         {"[script] before", "[script error] Error: boom"}},
        {"a thrown value", false, "throw 42", -1, {"[script error] 42"}},
        {"a type error in a post script", true, "vx.response.json().missing.deeper", -1,
         {"[script error] TypeError: cannot read property 'deeper' of undefined"}},
        {"an unknown name", false, "notDefinedAnywhere()", -1,
         {"[script error] ReferenceError: 'notDefinedAnywhere' is not defined"}},
        {"a rejected promise reaction", false, "Promise.resolve(3).then(function (v) { vx.log('then ' + v); "
                                               "throw new Error('late'); })",
         0, {"[script] then 3"}},
        {"still working", false, "vx.log('alive')", 0, {"[script] alive"}},
    };
    run_table(cases);

    vesk_log_clear();
    EXPECT_EQ(pre("var = ;"), -1);
    const std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("[script error] SyntaxError: ", 0), 0u) << lines[0];
}

TEST_F(JsTest, GlobalsOutliveOneSend)
{
    ASSERT_EQ(pre("var counter = 1; function bump() { return ++counter; }"), 0);
    ASSERT_EQ(post("vx.log(bump())"), 0);
    ASSERT_EQ(pre("vx.log(counter + bump())"), 0);
    EXPECT_EQ(joined(log_lines()), "[script] 2\n[script] 5\n");
}

TEST_F(JsTest, ScriptsWithTopLevelDeclarationsRunOnEverySend)
{
    // The same post script runs after every send; its own let, const and class must not collide with the
    // ones of its previous run.
    const char *script = "'use strict';\nconst data = vx.response.json(); let n = data.id; class Box {}\n"
                         "var seen = (typeof seen === 'number' ? seen : 0) + 1; vx.log(n + ' ' + seen) // no newline";
    for (int send = 0; send < 3; ++send)
        EXPECT_EQ(post(script), 0) << send;
    EXPECT_EQ(pre("vx.log(typeof data + ' ' + typeof Box + ' ' + seen)"), 0);
    EXPECT_EQ(joined(log_lines()), "[script] 7 1\n[script] 7 2\n[script] 7 3\n[script] undefined undefined 3\n");
    // Line numbers in error messages stay those of the script.
    vesk_log_clear();
    EXPECT_EQ(pre("var a = 1;\nvar b = 2;\nthrow new SyntaxError('line ' + new Error().stack.match(/:(\\d+)/)[1]);"), -1);
    EXPECT_EQ(joined(log_lines()), "[script error] SyntaxError: line 3\n");
}

TEST_F(JsTest, MissingArgumentsRefuseTheRun)
{
    EXPECT_EQ(vesk_js_run_pre(NULL, "1", req, vars), -1);
    EXPECT_EQ(vesk_js_run_pre(js, NULL, req, vars), -1);
    EXPECT_EQ(vesk_js_run_pre(js, "vx.log(1)", NULL, vars), -1);
    EXPECT_EQ(vesk_js_run_post(js, "vx.log(1)", req, NULL, vars), -1);
    EXPECT_EQ(vesk_js_run_post(js, "vx.log(1)", NULL, res, vars), -1);
    EXPECT_EQ(vesk_js_run_post(NULL, "1", req, res, vars), -1);
    EXPECT_EQ(vesk_js_eval(NULL, "1"), -1);
    EXPECT_EQ(vesk_js_eval(js, NULL), -1);
    EXPECT_TRUE(log_lines().empty());
    VESK_JS_CTX *none = NULL;
    vesk_js_free(&none);
    vesk_js_free(NULL);
    vesk_js_free(&js);
    EXPECT_EQ(js, nullptr);
}

TEST_F(JsTest, MemoryAndStackLimitsEndTheScriptCleanly)
{
    const char *scripts[] = {
        "(function () { var keep = []; while (true) keep.push(new Array(100000).fill(1.5)); })()",
        "(function () { var s = 'x'; while (true) s = s + s; })()",
        "function down(n) { return down(n + 1) + 1; } down(0);",
        "(function () { var o = {}; for (var i = 0; ; i++) o['k' + i] = 'v' + i; })()",
    };
    for (const char *script : scripts) {
        vesk_log_clear();
        EXPECT_EQ(pre(script), -1) << script;
        const std::vector<std::string> lines = log_lines();
        ASSERT_EQ(lines.size(), 1u) << script;
        EXPECT_EQ(lines[0].rfind("[script error] ", 0), 0u) << lines[0];
        vesk_log_clear();
        // What the script held is released once it ends, so the next one has the whole heap again.
        EXPECT_EQ(pre("var big = new Array(200000).fill(2); vx.log(big.length)"), 0) << script;
        EXPECT_EQ(joined(log_lines()), "[script] 200000\n") << script;
    }
}

TEST_F(JsTest, ResponseTooLargeForTheHeapFailsCleanly)
{
    set_text(&res->body, "[" + std::string(6 * 1024 * 1024, '1') + "]");
    EXPECT_EQ(post("var a = vx.response.body; var b = vx.response.body; vx.log(a.length + b.length)"), -1);
    const std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("[script error] ", 0), 0u) << lines[0];
}

TEST_F(JsTest, EndlessScriptsAreStoppedAtTheTimeLimit)
{
    vesk_js_set_time_limit(js, 150);
    const ScriptCase cases[] = {
        {"a bare loop", false, "vx.log('start'); while (true) {}", -1,
         {"[script] start", "[script error] script stopped: it ran longer than the time limit of 150 ms"}},
        {"catching does not keep it alive", false, "try { for (;;) {} } catch (e) { vx.log('caught') } vx.log('x')",
         -1, {"[script error] script stopped: it ran longer than the time limit of 150 ms"}},
        {"nor does a test", true, "vx.test('spin', function () { for (;;) {} }); vx.log('x')", -1,
         {"[script error] script stopped: it ran longer than the time limit of 150 ms"}},
        {"nor a chain of promise reactions", false,
         "function again() { Promise.resolve().then(again); } again();", -1,
         {"[script error] script stopped: it ran longer than the time limit of 150 ms"}},
        {"the next script has its own time", false, "var t = 0; for (var i = 0; i < 1000; i++) t += i; vx.log(t)", 0,
         {"[script] 499500"}},
    };
    run_table(cases);
}

TEST_F(JsTest, CancellingTheSendStopsTheScript)
{
    vesk_js_set_time_limit(js, 60000);
    std::atomic<bool> stop{false};
    std::thread canceller([&] {
        // Wait for the script to be running before cancelling.
        while (!stop.load()) {
            if (strstr(vesk_log_text(), "spinning")) {
                vesk_cancel_trigger();
                return;
            }
            std::this_thread::yield();
        }
    });
    const int rc = pre("vx.log('spinning'); for (;;) {}");
    stop = true;
    canceller.join();
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(joined(log_lines()), "[script] spinning\n[script error] script stopped: the request was cancelled\n");
}

TEST_F(JsTest, RunsOnAnotherThreadThanTheOneThatMadeTheEngine)
{
    // Recursion works on each thread: the stack is measured from the running thread, not the one that made the
    // engine (a stale measure overflows at once).
    const char *script = "function depth(n) { return n === 0 ? 0 : 1 + depth(n - 1); } vx.log(depth(50))";
    for (int round = 0; round < 3; ++round) {
        int rc = -2;
        std::thread worker([&] { rc = pre(script); });
        worker.join();
        EXPECT_EQ(rc, 0) << round;
    }
    EXPECT_EQ(pre(script), 0);
    EXPECT_EQ(joined(log_lines()), "[script] 50\n[script] 50\n[script] 50\n[script] 50\n");
}

/* ---- imported scripts, translated, against a recorded response ---- */

/* Reads a raw HTTP response: status line, headers, a blank line, the body. */
void load_recorded_response(VESK_RESPONSE *res, const std::string &path)
{
    const std::string raw = vt::read_file(path);
    ASSERT_FALSE(raw.empty()) << path;
    const size_t head_end = raw.find("\n\n");
    ASSERT_NE(head_end, std::string::npos);
    std::string body = raw.substr(head_end + 2);
    while (!body.empty() && body.back() == '\n')
        body.pop_back();
    set_text(&res->body, body);
    size_t pos = 0;
    bool first = true;
    while (pos < head_end) {
        size_t eol = raw.find('\n', pos);
        const std::string line = raw.substr(pos, eol - pos);
        pos = eol + 1;
        if (first) {
            first = false;
            const size_t sp1 = line.find(' '), sp2 = line.find(' ', sp1 + 1);
            res->status_code = atoi(line.substr(sp1 + 1, sp2 - sp1 - 1).c_str());
            set_text(&res->status_text, line.substr(sp2 + 1));
            continue;
        }
        const size_t colon = line.find(':');
        add_response_header(res, line.substr(0, colon).c_str(), line.substr(colon + 2).c_str());
    }
}

std::string fixture(const char *name)
{
    return std::string(VESK_SOURCE_DIR) + "/tests/core/data/scripts/" + name;
}

class ImportedScriptTest : public JsTest {
protected:
    void SetUp() override
    {
        JsTest::SetUp();
        vesk_response_free(&res);
        res = vesk_response_new();
        ASSERT_NE(res, nullptr);
        load_recorded_response(res, fixture("recorded_order_response.http"));
        res->elapsed_ms = 84.25;
        ht_put_string(vars, "staleOrderId", "17");
        ht_put_string(vars, "authToken", "old-token");
    }

    std::string translated(char *(*translate)(const char *), const char *name)
    {
        const std::string source = vt::read_file(fixture(name));
        EXPECT_FALSE(source.empty()) << name;
        char *out = translate(source.c_str());
        std::string s = out ? out : "";
        free(out);
        return s;
    }
};

TEST_F(ImportedScriptTest, PostmanTestsRunAfterTranslation)
{
    const std::string script = translated(vesk_script_translate_postman, "postman_order_tests.js");
    EXPECT_EQ(script.find("pm."), script.find("/* TODO: vx.sendRequest */ pm.sendRequest") + 27);
    ASSERT_EQ(post(script.c_str()), 0) << script;
    const std::vector<std::string> lines = log_lines();
    const std::vector<std::string> want = {
        "[script] [test] PASS: Status code is 201",
        "[script] [test] PASS: Status text is Created",
        "[script] [test] PASS: Content-Type is JSON",
        "[script] [test] PASS: Response time is acceptable",
        "[script] [test] PASS: Order has an id and two items",
        "[script] [test] PASS: User is an admin",
        "[script] [test] PASS: Body carries a token",
        // Chained assertions have no counterpart in vx.expect: the test fails and says why.
        "[script] [test] FAIL: Quantity of the first item - cannot read property 'eql' of undefined",
        "[script] order 4821 saved",
    };
    EXPECT_EQ(joined(lines), joined(want)) << script;
    EXPECT_EQ(var("authToken"), "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiI0ODIxIn0.c2lnbmF0dXJl");
    EXPECT_EQ(var("orderId"), "4821");
    EXPECT_EQ(var("lastSku"), "B-7");
    EXPECT_EQ(var("staleOrderId"), "<unset>");
}

TEST_F(ImportedScriptTest, BrunoScriptsRunAfterTranslation)
{
    const std::string pre_script = translated(vesk_script_translate_bruno, "bruno_order_pre.js");
    free(req->method);
    req->method = strdup("POST");
    ASSERT_EQ(pre(pre_script.c_str()), 0) << pre_script;
    EXPECT_EQ(header_dump(req->headers), "A=1;Off=2(off);A=3;Authorization=Bearer old-token;X-Trace=none;");
    EXPECT_EQ(text_of(req->body), "{\"sku\":\"A-1\",\"qty\":2}");
    EXPECT_EQ(text_of(req->url), "http://127.0.0.1:8080/orders");

    const std::string post_script = translated(vesk_script_translate_bruno, "bruno_order_post.js");
    EXPECT_NE(post_script.find("/* TODO: setNextRequest */ bru.setNextRequest(data.next)"), std::string::npos);
    vesk_log_clear();
    ASSERT_EQ(post(post_script.c_str()), 0) << post_script;
    const std::vector<std::string> want = {
        "[script] [test] PASS: status is 201",
        "[script] [test] PASS: request id header is present",
        "[script] [test] PASS: answered in time",
        "[script] [test] PASS: latest item is B-7",
        "[script] [test] PASS: roles",
        "[script] [test] PASS: token looks like a JWT",
        "[script] [test] FAIL: status with a chained assertion - cannot read property 'equal' of undefined",
    };
    EXPECT_EQ(joined(log_lines()), joined(want)) << post_script;
    EXPECT_EQ(var("authToken"), "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiI0ODIxIn0.c2lnbmF0dXJl");
    EXPECT_EQ(var("orderId"), "4821");
}

} // namespace
