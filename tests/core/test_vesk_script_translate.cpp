/* Translation of imported scripts into the vx API: every rule of both tables, the textual quirks callers rely
 * on, name boundaries, buffer growth and the choice of table. */
#include "vesk_script_translate.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>
#include <string>

namespace {

// The translators return malloc'd text, so Text releases it with free when the unique_ptr goes out
// of scope.
struct FreeDeleter {
    void operator()(char *p) const { free(p); }
};
using Text = std::unique_ptr<char, FreeDeleter>;

// Takes ownership of the translator's result; a null result fails the EXPECT and is replaced by
// "<null>", so the caller's comparison fails too and shows a readable value.
std::string run(char *(*fn)(const char *), const char *in)
{
    Text out(fn(in));
    EXPECT_NE(out, nullptr);
    return out ? std::string(out.get()) : std::string("<null>");
}

struct Case {
    const char *in;
    const char *want;
};

const Case kPostmanRows[] = {
    {"pm.environment.get(\"id\")", "vx.env.get(\"id\")"},
    {"pm.environment.set(\"id\", 1)", "vx.env.set(\"id\", 1)"},
    {"if (pm.environment.has(\"k\")) {}", "if (vx.env.has(\"k\")) {}"},
    {"pm.environment.unset(\"k\");", "vx.env.unset(\"k\");"},
    {"pm.environment.clear();", "vx.env.unset();"},
    {"var all = pm.environment.toObject();", "var all = vx.env.toObject();"},
    {"pm.variables.get(\"a\")", "vx.env.get(\"a\")"},
    {"pm.variables.set(\"a\", b)", "vx.env.set(\"a\", b)"},
    {"pm.variables.has(\"a\")", "vx.env.has(\"a\")"},
    {"pm.collectionVariables.get(\"c\")", "vx.env.get(\"c\")"},
    {"pm.collectionVariables.set(\"c\", 2)", "vx.env.set(\"c\", 2)"},
    {"pm.collectionVariables.has(\"c\")", "vx.env.has(\"c\")"},
    {"pm.collectionVariables.unset(\"c\")", "vx.env.unset(\"c\")"},
    {"pm.globals.get(\"g\")", "vx.env.get(\"g\")"},
    {"pm.globals.set(\"g\", 3)", "vx.env.set(\"g\", 3)"},
    {"pm.globals.has(\"g\")", "vx.env.has(\"g\")"},
    {"pm.globals.unset(\"g\")", "vx.env.unset(\"g\")"},
    {"pm.request.headers.add(\"X-A\", \"1\")", "vx.request.setHeader(\"X-A\", \"1\")"},
    {"pm.request.headers.upsert(\"X-A\", \"2\")", "vx.request.setHeader(\"X-A\", \"2\")"},
    {"pm.request.headers.remove(\"X-A\")", "vx.request.removeHeader(\"X-A\")"},
    {"var u = pm.request.url;", "var u = vx.request.url;"},
    {"pm.request.method = \"PUT\";", "vx.request.method = \"PUT\";"},
    {"pm.request.body = \"{}\";", "vx.request.body = \"{}\";"},
    {"t = pm.response.responseTime;", "t = vx.response.time;"},
    {"s = pm.response.responseSize;", "s = vx.response.size;"},
    {"pm.response.code === 200", "vx.response.status === 200"},
    {"pm.response.status === \"OK\"", "vx.response.statusText === \"OK\""},
    {"var j = pm.response.json();", "var j = vx.response.json();"},
    {"var t = pm.response.text();", "var t = vx.response.text();"},
    {"pm.response.headers.get(\"Content-Type\")", "vx.response.getHeader(\"Content-Type\")"},
    {"pm.test(\"ok\", function () {});", "vx.test(\"ok\", function () {});"},
    {"pm.expect(1).toBe(1);", "vx.expect(1).toBe(1);"},
    {"pm.sendRequest(x)", "/* TODO: vx.sendRequest */ pm.sendRequest(x)"},
};

const Case kBrunoRows[] = {
    {"bru.getEnvVar(\"host\")", "vx.env.get(\"host\")"},
    {"bru.setEnvVar(\"token\", t)", "vx.env.set(\"token\", t)"},
    {"bru.hasEnvVar(\"token\")", "vx.env.has(\"token\")"},
    {"bru.getVar(\"v\")", "vx.env.get(\"v\")"},
    {"bru.setVar(\"v\", 1)", "vx.env.set(\"v\", 1)"},
    {"bru.getCollectionVar(\"c\")", "vx.env.get(\"c\")"},
    {"bru.hasCollectionVar(\"c\")", "vx.env.has(\"c\")"},
    {"bru.setGlobalEnvVar(\"g\", 2)", "vx.env.set(\"g\", 2)"},
    {"bru.getProcessEnv(\"HOME\")", "/* TODO: process env */ bru.getProcessEnv(\"HOME\")"},
    {"bru.getEnvName()", "/* TODO: env name */ bru.getEnvName()"},
    {"bru.setNextRequest(\"b\")", "/* TODO: setNextRequest */ bru.setNextRequest(\"b\")"},
    {"bru.runRequest(\"f/r\")", "/* TODO: runRequest */ bru.runRequest(\"f/r\")"},
    {"bru.getCollectionName()", "/* TODO: getCollectionName */ bru.getCollectionName()"},
    {"bru.cwd()", "/* TODO: cwd */ bru.cwd()"},
    {"bru.sleep(100)", "/* TODO: sleep */ bru.sleep(100)"},
    {"var u = req.getUrl();", "var u = vx.request.url;"},
    {"req.setUrl(u)", "vx.request.url =(u)"},
    {"m = req.getMethod();", "m = vx.request.method;"},
    {"req.setMethod(\"POST\")", "vx.request.method =(\"POST\")"},
    {"req.getHeader(\"a\")", "vx.request.getHeader(\"a\")"},
    {"req.setHeader(\"a\", \"b\")", "vx.request.setHeader(\"a\", \"b\")"},
    {"b = req.getBody();", "b = vx.request.body;"},
    {"req.setBody(x)", "vx.request.body =(x)"},
    {"n = req.getName();", "n = /* TODO: req name */;"},
    {"h = req.getHost();", "h = /* TODO: req host */;"},
    {"p = req.getPath();", "p = /* TODO: req path */;"},
    {"a = req.getAuthMode();", "a = /* TODO: auth mode */;"},
    {"req.setAuthMode(\"none\")", "/* TODO: setAuthMode */(\"none\")"},
    {"r = req.getMaxRedirects();", "r = /* TODO: maxRedirects */;"},
    {"req.setMaxRedirects(3)", "/* TODO: setMaxRedirects */(3)"},
    {"s = res.getStatus();", "s = vx.response.status;"},
    {"s = res.getStatusText();", "s = vx.response.statusText;"},
    {"res.getHeader(\"a\")", "vx.response.getHeader(\"a\")"},
    {"d = res.getBody();", "d = vx.response.json();"},
    {"u = res.getUrl();", "u = /* TODO: final URL */;"},
    {"t = res.getResponseTime();", "t = vx.response.time;"},
    {"test(\"ok\", function () {});", "vx.test(\"ok\", function () {});"},
    {"expect(1).to.equal(1);", "vx.expect(1).to.equal(1);"},
};

// Carries its own translator so one table can mix Postman and Bruno cases.
struct FnCase {
    char *(*fn)(const char *);
    const char *in;
    const char *want;
};

// The array size is a template parameter, so the range loop covers every element of the caller's
// array.
template <size_t N> void check_all(const FnCase (&cases)[N])
{
    for (const FnCase &c : cases)
        EXPECT_EQ(run(c.fn, c.in), c.want) << c.in;
}

// Rule tables end with an entry whose pattern is null; this counts the entries before it, so a
// table holding only that terminator gives 0.
size_t rule_count(const VESK_SCRIPT_RULE *rules)
{
    size_t n = 0;
    while (rules[n].pattern)
        ++n;
    return n;
}

TEST(ScriptTranslate, EveryPostmanRow)
{
    for (const Case &c : kPostmanRows)
        EXPECT_EQ(run(vesk_script_translate_postman, c.in), c.want) << c.in;
    // A row missing from the table above would go untested.
    EXPECT_EQ(rule_count(vesk_script_postman_rules), sizeof kPostmanRows / sizeof kPostmanRows[0]);
}

TEST(ScriptTranslate, EveryBrunoRow)
{
    for (const Case &c : kBrunoRows)
        EXPECT_EQ(run(vesk_script_translate_bruno, c.in), c.want) << c.in;
    // Same guard as for Postman: a Bruno rule added without a row above changes the count and
    // fails this check.
    EXPECT_EQ(rule_count(vesk_script_bruno_rules), sizeof kBrunoRows / sizeof kBrunoRows[0]);
}

// Checks each ordered pair of distinct rules within each table, so any pattern that begins with
// another pattern of the same table is reported.
TEST(ScriptTranslate, NoPatternIsAPrefixOfAnotherInTheSameTable)
{
    for (const VESK_SCRIPT_RULE *table : {vesk_script_postman_rules, vesk_script_bruno_rules})
        for (const VESK_SCRIPT_RULE *a = table; a->pattern; ++a)
            for (const VESK_SCRIPT_RULE *b = table; b->pattern; ++b) {
                if (a == b)
                    continue;
                // rfind(a, 0) looks for a only at position 0 of b, so it returns 0 exactly when b
                // starts with a, and npos otherwise.
                EXPECT_NE(std::string(b->pattern).rfind(a->pattern, 0), 0u) << a->pattern << " / " << b->pattern;
            }
}

TEST(ScriptTranslate, TextualQuirksThatCallersSee)
{
    // Rows with an empty input expect an empty, non-null result, since run fails the test on null;
    // "pm.tes" and "x = expec" show that a pattern must be present in full to match.
    const FnCase cases[] = {
        // The singular pattern matches and the rest of the word is copied: these are real vx calls.
        {vesk_script_translate_bruno, "res.getHeaders()", "vx.response.getHeaders()"},
        {vesk_script_translate_bruno, "req.getHeaders()", "vx.request.getHeaders()"},
        // Not a vx call; the user adapts it.
        {vesk_script_translate_bruno, "req.setHeaders(h)", "vx.request.setHeaders(h)"},
        // The replacement is not scanned again, so translating twice adds a second marker and never loops.
        {vesk_script_translate_postman, "/* TODO: vx.sendRequest */ pm.sendRequest(x)",
         "/* TODO: vx.sendRequest */ /* TODO: vx.sendRequest */ pm.sendRequest(x)"},
        {vesk_script_translate_bruno, "bru.sleep(1); bru.sleep(2)",
         "/* TODO: sleep */ bru.sleep(1); /* TODO: sleep */ bru.sleep(2)"},
        // Patterns are case-sensitive and found in strings and comments alike.
        {vesk_script_translate_postman, "PM.test(1)", "PM.test(1)"},
        {vesk_script_translate_postman, "// pm.test here\n'pm.expect'", "// vx.test here\n'vx.expect'"},
        {vesk_script_translate_postman, "", ""},
        {vesk_script_translate_bruno, "", ""},
        {vesk_script_translate_postman, "let a = 1;\nconsole.log(a);", "let a = 1;\nconsole.log(a);"},
        {vesk_script_translate_bruno, "let a = 1;\nconsole.log(a);", "let a = 1;\nconsole.log(a);"},
        // A pattern at the very end and one cut short by the end of the text.
        {vesk_script_translate_bruno, "x = expect(", "x = vx.expect("},
        {vesk_script_translate_bruno, "x = expec", "x = expec"},
        {vesk_script_translate_postman, "pm.tes", "pm.tes"},
    };
    check_all(cases);
}

TEST(ScriptTranslate, PatternsOnlyApplyWhereANameStarts)
{
    // Each of the first rows puts a pattern right after a character that belongs to a name (a
    // letter, an underscore, a dollar sign, a dot or non-ASCII bytes) and expects the text
    // unchanged.
    const FnCase cases[] = {
        {vesk_script_translate_bruno, "x = latest(list);", "x = latest(list);"},
        {vesk_script_translate_bruno, "vx.test(\"a\", f); vx.expect(1)", "vx.test(\"a\", f); vx.expect(1)"},
        {vesk_script_translate_bruno, "if (/^a/.test(s)) {}", "if (/^a/.test(s)) {}"},
        {vesk_script_translate_bruno, "my_test(1); $expect(2); unexpect(3)", "my_test(1); $expect(2); unexpect(3)"},
        {vesk_script_translate_bruno, "myreq.getUrl()", "myreq.getUrl()"},
        {vesk_script_translate_bruno, "caf\xc3\xa9test(1)", "caf\xc3\xa9test(1)"},
        {vesk_script_translate_postman, "npm.test(1)", "npm.test(1)"},
        // Whatever is not part of a name does start one.
        {vesk_script_translate_bruno, "test(\"a\",()=>{expect(1)});!test(2)",
         "vx.test(\"a\",()=>{vx.expect(1)});!vx.test(2)"},
        {vesk_script_translate_bruno, "test(test(test(", "vx.test(vx.test(vx.test("},
        {vesk_script_translate_postman, "[pm.test,\tpm.expect]", "[vx.test,\tvx.expect]"},
    };
    check_all(cases);
}

TEST(ScriptTranslate, GrowthKeepsEveryByte)
{
    // Each "e(" of 7 bytes turns into 10 bytes; starting from 2n+256 the buffer has to double several times.
    std::string in, want;
    // Worked sizes: this input is 63890 bytes (5000 times the 9 bytes of "expect(" and ");" plus
    // 18890 digits) and grows by 3 bytes per call to 78890.
    for (int i = 0; i < 5000; ++i) {
        in += "expect(" + std::to_string(i) + ");";
        want += "vx.expect(" + std::to_string(i) + ");";
    }
    // 40000 is a multiple of 5, so the 8000 copies of "test(" fill the string with no space left
    // over, and the expected text is 8000 "vx.test(" (64000 bytes) with nothing between them.
    std::string many_short(40000, ' ');
    for (size_t i = 0; i < many_short.size(); i += 5)
        many_short.replace(i, 5, "test(");
    std::string many_short_want;
    for (size_t i = 0; i < many_short.size(); i += 5)
        many_short_want += "vx.test(";
    EXPECT_EQ(run(vesk_script_translate_bruno, in.c_str()), want);
    EXPECT_EQ(run(vesk_script_translate_bruno, many_short.c_str()), many_short_want);
    // Long TODO markers from short patterns grow the text the most.
    std::string cwd_in, cwd_want;
    // Each 8-byte line gains a 16-byte marker, so 16000 input bytes become 48000, three times the
    // input.
    for (int i = 0; i < 2000; ++i) {
        cwd_in += "bru.cwd\n";
        cwd_want += "/* TODO: cwd */ bru.cwd\n";
    }
    EXPECT_EQ(run(vesk_script_translate_bruno, cwd_in.c_str()), cwd_want);
}

TEST(ScriptTranslate, NullTextsAndTables)
{
    // A null script yields an empty, non-null string from each named translator and from the
    // automatic one.
    EXPECT_EQ(run(vesk_script_translate_postman, nullptr), "");
    EXPECT_EQ(run(vesk_script_translate_bruno, nullptr), "");
    EXPECT_EQ(run(vesk_script_translate_auto, nullptr), "");
    // With the table-driven entry point, a null text also gives an empty string, and a null table
    // gives the input back unchanged as a new string.
    Text a(vesk_script_translate(nullptr, vesk_script_postman_rules));
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a.get(), "");
    Text b(vesk_script_translate("pm.test(1)", nullptr));
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b.get(), "pm.test(1)");
    // The result is always a new text, also when nothing changed.
    const char *same = "nothing to do";
    Text c(vesk_script_translate_postman(same));
    EXPECT_NE(c.get(), same);
}

TEST(ScriptTranslate, AutoPicksTheTableFromTheText)
{
    // The expected outputs show the choice: text containing "pm." gets only the Postman table, so
    // Bruno calls and the free test and expect stay as written, while text with bru., req. or res.
    // calls gets the Bruno table, free functions included.
    const Case cases[] = {
        {"pm.test(\"a\", f)", "vx.test(\"a\", f)"},
        // Postman wins when both kinds appear; then "test(" is not a Postman pattern.
        {"pm.expect(1); test(2); bru.getVar(\"a\")", "vx.expect(1); test(2); bru.getVar(\"a\")"},
        {"bru.getVar(\"a\"); test(1)", "vx.env.get(\"a\"); vx.test(1)"},
        {"req.getUrl(); expect(1)", "vx.request.url; vx.expect(1)"},
        {"res.getStatus()", "vx.response.status"},
        {"req.setBody(\"x\")", "vx.request.body =(\"x\")"},
        // Without a marker the free functions stay as they are.
        {"test(\"a\", f); expect(1)", "test(\"a\", f); expect(1)"},
        {"res.body", "res.body"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run(vesk_script_translate_auto, c.in), c.want) << c.in;
}

} // namespace
