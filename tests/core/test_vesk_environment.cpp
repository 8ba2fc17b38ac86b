/*
 * Tests the environment API: a named set of string variables, {{name}} expansion, and loading from
 * and saving to a JSON file. The helpers copy the environment's hash table into a std::map, so
 * whole variable sets can be compared at once. They also write JSON text into a temporary folder
 * before calling vesk_env_load. Each test releases what it creates with vesk_env_free, which takes
 * the pointer's address and leaves the caller's pointer null. The failed-save case sets its
 * file-size limit and saves inside VT_IN_CHILD, and the parent only checks the file afterwards.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <string>

#include "file_limit.h"
#include "in_child.h"
#include "log_capture.h"
#include "test_env.h"
#include "vesk_environment.h"

namespace {

// Copies every variable from env->vars into an ordered map, key to string value. Comparisons then
// do not depend on the hash table's iteration order.
std::map<std::string, std::string> vars_of(VESK_ENV *env)
{
    std::map<std::string, std::string> out;
    ht_foreach(node, env->vars)
    {
        const HASH_NODE *hn = static_cast<const HASH_NODE *>(node->ptr);
        out[hn->key] = hn->data.string;
    }
    return out;
}

// Always writes to the same env.json in dir, so each call overwrites the previous text. A failed
// write is recorded as a test failure, but the load still runs.
VESK_ENV *load_text(const vt::TempDir &dir, const std::string &text)
{
    std::string path = dir.file("env.json");
    EXPECT_TRUE(vt::write_file(path, text));
    return vesk_env_load(path.c_str());
}

// Setting a name twice keeps the second value. Names differ by case, so "Host" is a separate
// variable. A null name must be ignored without a crash.
TEST(VeskEnvironment, VariablesAndExpansion)
{
    VESK_ENV *env = vesk_env_new("dev");
    ASSERT_NE(env, nullptr);
    vesk_env_set_var(env, "host", "a.test");
    vesk_env_set_var(env, "host", "b.test");
    vesk_env_set_var(env, "Host", "other");
    vesk_env_set_var(env, nullptr, "x");
    EXPECT_STREQ(vesk_env_get_var(env, "host"), "b.test");
    EXPECT_STREQ(vesk_env_get_var(env, "Host"), "other");
    EXPECT_EQ(vesk_env_get_var(env, "missing"), nullptr);

    K_STR *s = vesk_env_expand(env, "http://{{host}}/{{missing}}");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->data, "http://b.test/{{missing}}");
    free_kstr(&s);
    // With no environment the text comes back as an unchanged copy; with no text the result is
    // null.
    s = vesk_env_expand(nullptr, "http://{{host}}/");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->data, "http://{{host}}/");
    free_kstr(&s);
    EXPECT_EQ(vesk_env_expand(env, nullptr), nullptr);
    // The address is passed so vesk_env_free can reset the caller's pointer, which the next line
    // checks.
    vesk_env_free(&env);
    EXPECT_EQ(env, nullptr);
    EXPECT_EQ(vesk_env_new(nullptr), nullptr);
}

TEST(VeskEnvironment, RoundTripKeepsVariablesAndColour)
{
    vt::TempDir dir;
    std::string path = dir.file("env.json");
    VESK_ENV *env = load_text(dir, "{\"name\": \"prod\", \"variables\": {}, \"color\": \"#12ab9F\"}");
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->has_color, 1);
    // Each pair of hex digits is one channel divided by 255: 0x12 is 18, so r is 18/255. Mixed
    // case is accepted, and alpha defaults to 1.
    EXPECT_FLOAT_EQ(env->color_value.r, 0x12 / 255.0f);
    EXPECT_FLOAT_EQ(env->color_value.g, 0xab / 255.0f);
    EXPECT_FLOAT_EQ(env->color_value.b, 0x9f / 255.0f);
    EXPECT_FLOAT_EQ(env->color_value.a, 1.0f);
    std::map<std::string, std::string> want;
    for (int i = 0; i < 100; i++) {
        // Values hold a quote, a newline, a tab and a non-ASCII character, so the save must escape
        // them and the load must restore them byte for byte.
        std::string k = "v" + std::to_string(i), v = "text \"" + std::to_string(i) + "\"\n\t\u00e9";
        vesk_env_set_var(env, k.c_str(), v.c_str());
        want[k] = v;
    }
    ASSERT_EQ(vesk_env_save(env, path.c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The saved file must be readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    vesk_env_free(&env);

    VESK_ENV *back = vesk_env_load(path.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->name, "prod");
    EXPECT_STREQ(back->path, path.c_str());
    // The colour string comes back exactly as written, case included, and is not rebuilt from the
    // parsed floats.
    EXPECT_STREQ(back->color, "#12ab9F");
    EXPECT_EQ(back->has_color, 1);
    EXPECT_EQ(vars_of(back), want);
    vesk_env_free(&back);

    // no variables: an empty object, and the member order of the file
    VESK_ENV *empty = vesk_env_new("e");
    ASSERT_EQ(vesk_env_save(empty, path.c_str()), 0);
    // This pins tab indentation, a tab after each colon, name before variables and no final
    // newline. With no colour set, no color member is written.
    EXPECT_EQ(vt::read_file(path), "{\n\t\"name\":\t\"e\",\n\t\"variables\":\t{\n\t}\n}");
    vesk_env_free(&empty);
}

// Rules shown by the table: only string variables are kept, and a variables member that is not an
// object gives none. Member names match regardless of case, but a non-string name falls back to
// "Unnamed". A colour is kept only as '#' plus six hex digits.
TEST(VeskEnvironment, LoadTable)
{
    vt::TempDir dir;
    struct {
        const char *text;
        const char *name;
        std::map<std::string, std::string> vars;
        const char *color;
    } cases[] = {
        {"{\"name\": \"n\", \"variables\": {\"s\": \"x\", \"n\": 5, \"b\": true, \"z\": null, \"o\": {}}}", "n",
         {{"s", "x"}}, nullptr},
        {"{\"variables\": [\"a\", \"b\"]}", "Unnamed", {}, nullptr},
        {"{\"NAME\": 7, \"VARIABLES\": {\"k\": \"v\"}, \"COLOR\": \"#000000\"}", "Unnamed", {{"k", "v"}}, "#000000"},
        {"{\"name\": \"c\", \"color\": \"12ab9F\"}", "c", {}, nullptr},
        {"{\"name\": \"c\", \"color\": \"#12345\"}", "c", {}, nullptr},
        {"{\"name\": \"c\", \"color\": \"#1234567\"}", "c", {}, nullptr},
        {"{\"name\": \"c\", \"color\": 123456}", "c", {}, nullptr},
    };
    for (auto &c : cases) {
        VESK_ENV *env = load_text(dir, c.text);
        ASSERT_NE(env, nullptr) << c.text;
        EXPECT_STREQ(env->name, c.name) << c.text;
        EXPECT_EQ(vars_of(env), c.vars) << c.text;
        EXPECT_STREQ(env->color, c.color) << c.text;
        EXPECT_EQ(env->has_color, c.color ? 1 : 0) << c.text;
        // a colour that was refused is not written back
        std::string again = dir.file("again.json");
        ASSERT_EQ(vesk_env_save(env, again.c_str()), 0);
        EXPECT_EQ(vt::read_file(again).find("\"color\"") != std::string::npos, c.color != nullptr) << c.text;
        vesk_env_free(&env);
    }

    // An empty file fails without any vesk_env_load log line. Broken JSON and a missing file each
    // log their own message followed by the path.
    struct {
        const char *name;
        const char *content;
        const char *message;
    } bad[] = {
        {"empty.json", "", nullptr},
        {"broken.json", "{\"name\"", "vesk_env_load: JSON parse error in "},
        {"missing.json", nullptr, "vesk_env_load: cannot open "},
    };
    for (auto &b : bad) {
        std::string p = dir.file(b.name);
        if (b.content) {
            ASSERT_TRUE(vt::write_file(p, b.content));
        }
        // Each case gets its own capture, so a message from one file cannot satisfy the check for
        // another.
        vt::LogCapture log;
        EXPECT_EQ(vesk_env_load(p.c_str()), nullptr);
        if (b.message)
            EXPECT_NE(log.text().find(std::string(b.message) + p), std::string::npos) << log.text();
        else
            EXPECT_EQ(log.text().find("vesk_env_load"), std::string::npos) << log.text();
    }
    // A null path returns null instead of opening anything.
    EXPECT_EQ(vesk_env_load(nullptr), nullptr);
}

// 50 variables of roughly twenty bytes each need far more than 100 bytes, so the save under the
// limit must fail part way. The unchanged "old" content shows the target is replaced only after a
// complete write.
TEST(VeskEnvironment, FailedSaveKeepsOldFile)
{
    vt::TempDir dir;
    std::string path = dir.file("env.json");
    ASSERT_TRUE(vt::write_file(path, "old"));
    VESK_ENV *env = vesk_env_new("e");
    for (int i = 0; i < 50; i++)
        vesk_env_set_var(env, ("k" + std::to_string(i)).c_str(), "some value");
    VT_IN_CHILD(ASSERT_TRUE(vt::limit_file_size(100)); EXPECT_EQ(vesk_env_save(env, path.c_str()), -1));
    EXPECT_EQ(vt::read_file(path), "old");
    // A null environment or a null path returns -1 without touching the file.
    EXPECT_EQ(vesk_env_save(nullptr, path.c_str()), -1);
    EXPECT_EQ(vesk_env_save(env, nullptr), -1);
    vesk_env_free(&env);
}

} // namespace
