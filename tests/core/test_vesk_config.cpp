/*
 * Tests for the configuration block: defaults for each field, how a JSON file is loaded into the
 * block (numbers clamped or defaulted, booleans mapped, texts kept or replaced), how unusable
 * files are reported, how the block is saved, and what `vesk_config_free` clears. Most tests build
 * a fresh `Config` and write text through `load_text`, so each case starts from defaults. A
 * `vt::TempDir` holds every file a test writes. Save, load and free are checked as a cycle: a
 * saved block must read back field for field, and a failed save must leave the earlier file as it
 * was.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "in_child.h"
#include "test_env.h"
#include "vesk_config.h"

namespace {

/* A block with its defaults, freed at the end of the test. */
struct Config {
    VESK_CONFIG c;
    Config() { vesk_config_defaults(&c); }
    // The destructor also runs after a test has already called `vesk_config_free` itself. The free
    // test shows that free sets its pointers to null and the CA count to zero, so this second call
    // has nothing left to release.
    ~Config() { vesk_config_free(&c); }
};

/* Loads the text as "vesk.conf" into a fresh block. */
int load_text(Config &cfg, const vt::TempDir &dir, const std::string &text)
{
    // Every call in the same directory uses the same name, so each load reads only the text
    // written just before it.
    const std::string path = dir.file("vesk.conf");
    vt::write_file(path, text);
    return vesk_config_load(&cfg.c, path.c_str());
}

// These are the exact bytes a save of a default block writes. It is tab-indented, holds numbers
// only, and lists the keys in a fixed order. The floats are widened to double when printed, so
// 0.45f appears as 0.449999988079071.
const char *const kDefaultsText =
    "{\n"
    "\t\"default_timeout\":\t0,\n"
    "\t\"default_tls_verify\":\t1,\n"
    "\t\"proxy_enabled\":\t0,\n"
    "\t\"git_enabled\":\t0,\n"
    "\t\"git_auto_stage\":\t0,\n"
    "\t\"git_auto_commit\":\t0,\n"
    "\t\"default_follow_redirects\":\t1,\n"
    "\t\"default_max_redirects\":\t10,\n"
    "\t\"default_connect_timeout\":\t0,\n"
    "\t\"default_retry_count\":\t0,\n"
    "\t\"default_retry_delay\":\t1000,\n"
    "\t\"default_compressed\":\t0,\n"
    "\t\"cookie_jar_enabled\":\t0,\n"
    "\t\"curl_custom_enabled\":\t0,\n"
    "\t\"git_remote_auth_type\":\t0,\n"
    "\t\"git_pull_check_interval\":\t0,\n"
    "\t\"history_max_entries\":\t200,\n"
    "\t\"result_store_enabled\":\t1,\n"
    "\t\"result_max_body_kb\":\t1024,\n"
    "\t\"theme_id\":\t0,\n"
    "\t\"tooltip_delay_ms\":\t600,\n"
    "\t\"split_ratio_v\":\t0.21875,\n"
    "\t\"split_ratio_left\":\t0.449999988079071,\n"
    "\t\"split_ratio_right\":\t0.46195998787879944\n"
    "}";

} // namespace

TEST(VeskConfig, DefaultsOfEveryField)
{
    VESK_CONFIG c;
    // Filling the block with 0x5a bytes first means that any field the defaults leave unset shows
    // up as a nonzero byte pattern, not as a lucky zero.
    memset(&c, 0x5a, sizeof(c));
    vesk_config_defaults(&c);
    EXPECT_EQ(c.ca_bundle, nullptr);
    EXPECT_EQ(c.custom_ca_count, 0);
    for (char *ca : c.custom_ca_files)
        EXPECT_EQ(ca, nullptr);
    // This vector and `expected` below are matched by index. A new integer field must be added to
    // both at the same position.
    const std::vector<std::pair<const char *, int>> ints = {
        {"default_timeout", c.default_timeout}, {"default_tls_verify", c.default_tls_verify},
        {"proxy_enabled", c.proxy_enabled}, {"git_enabled", c.git_enabled},
        {"git_auto_stage", c.git_auto_stage}, {"git_auto_commit", c.git_auto_commit},
        {"default_follow_redirects", c.default_follow_redirects}, {"default_max_redirects", c.default_max_redirects},
        {"default_connect_timeout", c.default_connect_timeout}, {"default_retry_count", c.default_retry_count},
        {"default_retry_delay", c.default_retry_delay}, {"default_compressed", c.default_compressed},
        {"cookie_jar_enabled", c.cookie_jar_enabled}, {"curl_custom_enabled", c.curl_custom_enabled},
        {"git_remote_auth_type", c.git_remote_auth_type}, {"git_pull_check_interval", c.git_pull_check_interval},
        {"history_max_entries", c.history_max_entries}, {"result_store_enabled", c.result_store_enabled},
        {"result_max_body_kb", c.result_max_body_kb}, {"theme_id", c.theme_id},
        {"tooltip_delay_ms", c.tooltip_delay_ms},
    };
    const std::vector<int> expected = {0, 1, 0, 0, 0, 0, 1, 10, 0, 0, 1000, 0, 0, 0, 0, 0, 200, 1, 1024, 0, 600};
    for (size_t i = 0; i < ints.size(); i++)
        EXPECT_EQ(ints[i].second, expected[i]) << ints[i].first;
    // Every text field starts out null, not as an empty string.
    for (char *t : {c.proxy_url, c.no_proxy, c.git_author_name, c.git_author_email, c.default_user_agent,
                    c.tls_client_cert, c.tls_client_key, c.cookie_jar_path, c.curl_path, c.git_repo_url, c.git_branch,
                    c.git_token, c.git_ssh_key_path, c.git_remote_user, c.git_remote_password})
        EXPECT_EQ(t, nullptr);
    EXPECT_FLOAT_EQ(c.split_ratio_v, 0.21875f);
    EXPECT_FLOAT_EQ(c.split_ratio_left, 0.45f);
    EXPECT_FLOAT_EQ(c.split_ratio_right, 0.46196f);
}

TEST(VeskConfig, NumbersAreClampedOrDefaultedOnLoad)
{
    // In each case, `field` reads one member of the block as a double, so int and float members
    // can share one table.
    struct Case {
        const char *json;
        std::function<double(const VESK_CONFIG &)> field;
        double expected;
    };
    auto hist = [](const VESK_CONFIG &c) { return c.history_max_entries; };
    auto body = [](const VESK_CONFIG &c) { return c.result_max_body_kb; };
    auto tip = [](const VESK_CONFIG &c) { return c.tooltip_delay_ms; };
    auto pull = [](const VESK_CONFIG &c) { return c.git_pull_check_interval; };
    auto store = [](const VESK_CONFIG &c) { return c.result_store_enabled; };
    auto ratio = [](const VESK_CONFIG &c) { return c.split_ratio_v; };
    auto redirects = [](const VESK_CONFIG &c) { return c.default_max_redirects; };
    auto verify = [](const VESK_CONFIG &c) { return c.default_tls_verify; };
    auto proxy = [](const VESK_CONFIG &c) { return c.proxy_enabled; };
    auto theme = [](const VESK_CONFIG &c) { return c.theme_id; };
    // The cases show the loader's rules. Some values go back to the default (50 entries becomes
    // 200), some are raised (15 KB becomes 16), and some are capped (9999 ms becomes 5000, 500
    // becomes 180). Keys match regardless of case. A fraction is truncated (2.9 becomes 2). A
    // number written as a string is ignored.
    const Case cases[] = {
        {R"({"history_max_entries": 50})", hist, 200},
        {R"({"history_max_entries": 1000})", hist, 1000},
        {R"({"result_max_body_kb": 0})", body, 16},
        {R"({"result_max_body_kb": 15})", body, 16},
        {R"({"result_max_body_kb": 100000})", body, 100000},
        {R"({"tooltip_delay_ms": 50})", tip, 100},
        {R"({"tooltip_delay_ms": 0})", tip, 0},
        {R"({"tooltip_delay_ms": 9999})", tip, 5000},
        {R"({"git_pull_check_interval": -5})", pull, 0},
        {R"({"git_pull_check_interval": 500})", pull, 180},
        {R"({"result_store_enabled": 7})", store, 1},
        {R"({"result_store_enabled": 0})", store, 0},
        {R"({"split_ratio_v": 1})", ratio, 0.21875},
        {R"({"split_ratio_v": 0})", ratio, 0.21875},
        {R"({"split_ratio_v": "0.5"})", ratio, 0.21875},
        {R"({"split_ratio_v": 0.3})", ratio, 0.3f},
        {R"({"DEFAULT_MAX_REDIRECTS": 3})", redirects, 3},
        {R"({"default_max_redirects": 2.9})", redirects, 2},
        {R"({"default_max_redirects": "3"})", redirects, 10},
        /* A boolean is read as the switch it says, never as the opposite. */
        {R"({"default_tls_verify": true})", verify, 1},
        {R"({"default_tls_verify": false})", verify, 0},
        {R"({"proxy_enabled": true})", proxy, 1},
        {R"({"proxy_enabled": null})", proxy, 0},
        {R"({"theme_id": 9})", theme, 9},
    };
    vt::TempDir dir;
    for (const Case &k : cases) {
        // Each case loads into its own block, so a value set by one case cannot leak into the
        // next.
        Config cfg;
        ASSERT_EQ(load_text(cfg, dir, k.json), 0) << k.json;
        // The float `split_ratio_v` widens to the same double as the literal `0.3f`, so an exact
        // comparison is possible here.
        EXPECT_DOUBLE_EQ(k.field(cfg.c), k.expected) << k.json;
    }
}

TEST(VeskConfig, MissingNumbersTakeTheirDefaultAndMissingTextsStay)
{
    vt::TempDir dir;
    Config cfg;
    // The retry count is set to a non-default value so the test can show that a number absent from
    // the file is reset to its default, not kept.
    cfg.c.default_retry_count = 5;
    cfg.c.proxy_url = strdup("http://keep:3128");
    cfg.c.no_proxy = strdup("old");
    // `curl_path` is given a number, not a string, so it is not read and stays null. The unknown
    // key with an array value does not make the load fail.
    ASSERT_EQ(load_text(cfg, dir, R"({"no_proxy": "localhost, .lan", "curl_path": 42, "unknown_key": [1, 2]})"), 0);
    EXPECT_EQ(cfg.c.default_retry_count, 0);
    EXPECT_STREQ(cfg.c.proxy_url, "http://keep:3128");
    EXPECT_STREQ(cfg.c.no_proxy, "localhost, .lan");
    EXPECT_EQ(cfg.c.curl_path, nullptr);
}

TEST(VeskConfig, CustomCaFilesKeepTheFirst32Strings)
{
    // The array starts with two entries that are not strings, then has 40 paths. Only the strings
    // count toward the limit, so the kept paths start at "/ca/0.pem".
    std::string json = R"({"custom_ca_files": [1, null, )";
    for (int i = 0; i < 40; i++)
        json += (i ? ", " : "") + std::string("\"/ca/") + std::to_string(i) + ".pem\"";
    json += "]}";
    vt::TempDir dir;
    Config cfg;
    ASSERT_EQ(load_text(cfg, dir, json), 0);
    ASSERT_EQ(cfg.c.custom_ca_count, VESK_CONFIG_MAX_CA_FILES);
    EXPECT_STREQ(cfg.c.custom_ca_files[0], "/ca/0.pem");
    EXPECT_STREQ(cfg.c.custom_ca_files[31], "/ca/31.pem");
}

TEST(VeskConfig, UnusableFilesLeaveTheBlockAlone)
{
    vt::TempDir dir;
    // The text is one byte over the size limit but is still a well-formed empty object, so the
    // size alone must cause the refusal.
    std::string big(VESK_CONFIG_MAX_FILE_SIZE + 1, ' ');
    big[0] = '{';
    big[big.size() - 1] = '}';
    const std::pair<const char *, std::string> files[] = {{"empty", ""}, {"oversized", big}};
    for (const auto &f : files) {
        Config cfg;
        cfg.c.theme_id = 3;
        // A load that returns -1 on these files must not touch the block: `theme_id` stays at 3.
        EXPECT_EQ(load_text(cfg, dir, f.second), -1) << f.first;
        EXPECT_EQ(cfg.c.theme_id, 3) << f.first;
    }
    Config cfg;
    // Both a missing path and a null block return -1.
    EXPECT_EQ(vesk_config_load(&cfg.c, dir.file("missing.conf").c_str()), -1);
    EXPECT_EQ(vesk_config_load(nullptr, dir.file("missing.conf").c_str()), -1);

    /* The largest accepted size is read. */
    std::string limit(VESK_CONFIG_MAX_FILE_SIZE, ' ');
    const std::string body = R"({"theme_id": 4})";
    // The JSON body sits at the start of a buffer of exactly the limit's size, padded with
    // trailing spaces. This shows that the limit is inclusive and that trailing white space is
    // accepted.
    limit.replace(0, body.size(), body);
    EXPECT_EQ(load_text(cfg, dir, limit), 0);
    EXPECT_EQ(cfg.c.theme_id, 4);
}

/* Every file that exists but cannot be read is written over at shut-down: it is moved aside first, each to a
 * name of its own, so neither it nor a copy kept before is lost. */
TEST(VeskConfig, AnUnreadableFileKeepsDefaultsAndIsSetAsideUnderANewName)
{
    vt::TempDir dir;
    std::string big(VESK_CONFIG_MAX_FILE_SIZE + 1, ' ');
    big.replace(0, 30, R"({"git_token": "secret-token",)");
    big[big.size() - 1] = '}';
    // These texts cover a cut-off string, a top-level array, an oversized text, an empty file and
    // binary bytes. The binary text is built with an explicit length of 7 so that its embedded NUL
    // byte is kept. Its first literal is split from "ELF" so that the hex escape does not absorb
    // the following letter.
    const std::pair<const char *, std::string> files[] = {
        {"truncated", "{\n\t\"theme_id\":\t5,\n\t\"git_token\":\t\"abc"},
        {"not an object", "[1, 2]"},
        {"over 1 MiB", big},
        {"empty", ""},
        {"binary", std::string("\x7f" "ELF\0\x01\x02", 7)},
    };
    const std::string path = dir.file("vesk.conf");
    std::vector<std::string> kept;
    for (const auto &[what, text] : files) {
        Config cfg;
        vt::write_file(path, text);
        VESK_CONFIG_LOAD info;
        EXPECT_EQ(vesk_config_load_checked(&cfg.c, path.c_str(), &info), -1) << what;
        EXPECT_EQ(cfg.c.theme_id, 0) << what;
        EXPECT_EQ(cfg.c.git_token, nullptr) << what;
        EXPECT_EQ(info.damaged, 1) << what;
        // The first kept copy is named "<path>.bad". Later ones get ".bad.1", ".bad.2" and so on,
        // counted by how many were kept before, so no earlier copy is reused.
        const std::string name = kept.empty() ? path + ".bad" : path + ".bad." + std::to_string(kept.size());
        EXPECT_EQ(info.kept_as, name) << what;
        kept.push_back(text);
        /* The user's text survives the save that shut-down makes, and so do the copies kept before. */
        EXPECT_EQ(vesk_config_save(&cfg.c, path.c_str()), 0);
        for (size_t i = 0; i < kept.size(); i++)
            EXPECT_EQ(vt::read_file(i == 0 ? path + ".bad" : path + ".bad." + std::to_string(i)), kept[i]) << what;
        // Removing the live file lets the next case write its own text from scratch.
        unlink(path.c_str());
    }

    /* A missing file is no damage: nothing to keep. */
    Config cfg;
    VESK_CONFIG_LOAD info;
    // A missing file still fails the load, but it reports no damage and an empty `kept_as`.
    EXPECT_EQ(vesk_config_load_checked(&cfg.c, path.c_str(), &info), -1);
    EXPECT_EQ(info.damaged, 0);
    EXPECT_STREQ(info.kept_as, "");
}

/* A history limit that is in the file but no number is reported: the default in its place is no choice of the
 * user's, and pruning the history to it would drop entries. */
TEST(VeskConfig, AHistoryLimitThatIsNoNumberIsReported)
{
    vt::TempDir dir;
    // Each entry pairs a file with the expected `history_limit_bad` flag. A present but
    // non-numeric limit sets the flag. A numeric or absent limit does not.
    const std::pair<std::string, int> files[] = {
        {R"({"history_max_entries": "500", "theme_id": 2})", 1},
        {R"({"history_max_entries": null, "theme_id": 2})", 1},
        {R"({"history_max_entries": [500], "theme_id": 2})", 1},
        {R"({"history_max_entries": 500, "theme_id": 2})", 0},
        {R"({"theme_id": 2})", 0},
    };
    for (const auto &[text, bad] : files) {
        Config cfg;
        vt::write_file(dir.file("vesk.conf"), text);
        VESK_CONFIG_LOAD info;
        // The load still succeeds and still reads the other keys (`theme_id` 2), so a bad limit is
        // only reported, not treated as damage.
        EXPECT_EQ(vesk_config_load_checked(&cfg.c, dir.file("vesk.conf").c_str(), &info), 0) << text;
        EXPECT_EQ(info.history_limit_bad, bad) << text;
        EXPECT_EQ(info.damaged, 0) << text;
        EXPECT_EQ(cfg.c.theme_id, 2) << text;
    }
}

TEST(VeskConfig, SavingDefaultsWritesOnlyTheNumbersInOrder)
{
    vt::TempDir dir;
    Config cfg;
    const std::string path = dir.file("vesk.conf");
    ASSERT_EQ(vesk_config_save(&cfg.c, path.c_str()), 0);
    EXPECT_EQ(vt::read_file(path), kDefaultsText);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The saved file is created readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(VeskConfig, EveryFieldSurvivesARoundTrip)
{
    vt::TempDir dir;
    Config a;
    VESK_CONFIG &c = a.c;
    int n = 1;
    // The 16 integers get distinct values from 11 to 26, so a save that mixed up two keys would
    // show in the comparison below.
    for (int *f : {&c.default_timeout, &c.default_tls_verify, &c.proxy_enabled, &c.git_enabled, &c.git_auto_stage,
                   &c.git_auto_commit, &c.default_follow_redirects, &c.default_max_redirects,
                   &c.default_connect_timeout, &c.default_retry_count, &c.default_retry_delay, &c.default_compressed,
                   &c.cookie_jar_enabled, &c.curl_custom_enabled, &c.git_remote_auth_type, &c.theme_id})
        *f = 10 + n++;
    // The fields set from here on get values that, by the clamping cases above, the load keeps as
    // written. For example, an interval of 45 is below the cap of 180, and a body limit of 77 is
    // above the floor of 16.
    c.default_tls_verify = 0;
    c.git_pull_check_interval = 45;
    c.history_max_entries = 321;
    c.result_store_enabled = 0;
    c.result_max_body_kb = 77;
    c.tooltip_delay_ms = 0;
    c.split_ratio_v = 0.1f;
    c.split_ratio_left = 0.33f;
    c.split_ratio_right = 0.999f;
    char **texts[] = {&c.proxy_url, &c.no_proxy, &c.git_author_name, &c.git_author_email, &c.default_user_agent,
                      &c.tls_client_cert, &c.tls_client_key, &c.cookie_jar_path, &c.curl_path, &c.git_repo_url,
                      &c.git_branch, &c.git_token, &c.git_ssh_key_path, &c.git_remote_user, &c.git_remote_password};
    // Each text holds a quote, a backslash, a newline and a two-byte UTF-8 character, followed by
    // its index. This checks that the save escapes the text and the load restores the same bytes.
    for (size_t i = 0; i < sizeof(texts) / sizeof(texts[0]); i++)
        *texts[i] = strdup(("t\"\\\n\xc3\xa9" + std::to_string(i)).c_str());
    *texts[3] = (free(*texts[3]), strdup(""));
    c.custom_ca_files[0] = strdup("/a.pem");
    c.custom_ca_files[1] = strdup("/b.pem");
    c.custom_ca_count = 2;

    const std::string path = dir.file("vesk.conf");
    ASSERT_EQ(vesk_config_save(&c, path.c_str()), 0);
    Config b;
    ASSERT_EQ(vesk_config_load(&b.c, path.c_str()), 0);
    VESK_CONFIG &d = b.c;
    EXPECT_EQ(d.default_timeout, c.default_timeout);
    EXPECT_EQ(d.default_tls_verify, 0);
    EXPECT_EQ(d.proxy_enabled, c.proxy_enabled);
    EXPECT_EQ(d.git_enabled, c.git_enabled);
    EXPECT_EQ(d.git_auto_stage, c.git_auto_stage);
    EXPECT_EQ(d.git_auto_commit, c.git_auto_commit);
    EXPECT_EQ(d.default_follow_redirects, c.default_follow_redirects);
    EXPECT_EQ(d.default_max_redirects, c.default_max_redirects);
    EXPECT_EQ(d.default_connect_timeout, c.default_connect_timeout);
    EXPECT_EQ(d.default_retry_count, c.default_retry_count);
    EXPECT_EQ(d.default_retry_delay, c.default_retry_delay);
    EXPECT_EQ(d.default_compressed, c.default_compressed);
    EXPECT_EQ(d.cookie_jar_enabled, c.cookie_jar_enabled);
    EXPECT_EQ(d.curl_custom_enabled, c.curl_custom_enabled);
    EXPECT_EQ(d.git_remote_auth_type, c.git_remote_auth_type);
    EXPECT_EQ(d.theme_id, c.theme_id);
    EXPECT_EQ(d.git_pull_check_interval, 45);
    EXPECT_EQ(d.history_max_entries, 321);
    EXPECT_EQ(d.result_store_enabled, 0);
    EXPECT_EQ(d.result_max_body_kb, 77);
    EXPECT_EQ(d.tooltip_delay_ms, 0);
    EXPECT_EQ(d.split_ratio_v, c.split_ratio_v);
    EXPECT_EQ(d.split_ratio_left, c.split_ratio_left);
    EXPECT_EQ(d.split_ratio_right, c.split_ratio_right);
    char **back[] = {&d.proxy_url, &d.no_proxy, &d.git_author_name, &d.git_author_email, &d.default_user_agent,
                     &d.tls_client_cert, &d.tls_client_key, &d.cookie_jar_path, &d.curl_path, &d.git_repo_url,
                     &d.git_branch, &d.git_token, &d.git_ssh_key_path, &d.git_remote_user, &d.git_remote_password};
    for (size_t i = 0; i < sizeof(texts) / sizeof(texts[0]); i++)
        EXPECT_STREQ(*back[i], *texts[i]) << i;
    ASSERT_EQ(d.custom_ca_count, 2);
    EXPECT_STREQ(d.custom_ca_files[1], "/b.pem");

    /* Nothing but the file itself is left in the folder. */
    int entries = 0;
    // Only one regular file may remain, so the save must leave no temporary or backup file behind.
    for (const auto &e : std::filesystem::directory_iterator(dir.path()))
        entries += e.is_regular_file();
    EXPECT_EQ(entries, 1);
}

TEST(VeskConfig, AFailedWriteKeepsTheOldFile)
{
    vt::TempDir dir;
    const std::string path = dir.file("vesk.conf");
    const std::string old = "{\"theme_id\": 2}";
    vt::write_file(path, old);
    // The size limit is set in a child process so that it does not affect this test process.
    // SIGXFSZ is ignored so that an oversized write returns an error instead of killing the child.
    VT_IN_CHILD({
        /* Files may not grow past 16 bytes: the write of the new text fails half-way. */
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {16, 16};
        setrlimit(RLIMIT_FSIZE, &lim);
        Config cfg;
        EXPECT_EQ(vesk_config_save(&cfg.c, path.c_str()), -1);
    });
    // The parent sees the original text, so the half-written new file never replaced it.
    EXPECT_EQ(vt::read_file(path), old);
    Config cfg;
    // A path whose folders do not exist makes the save return -1.
    EXPECT_EQ(vesk_config_save(&cfg.c, dir.file("no/such/folder/vesk.conf").c_str()), -1);
}

TEST(VeskConfig, FreeReleasesTextsAndClearsTheSwitches)
{
    Config cfg;
    VESK_CONFIG &c = cfg.c;
    const char *bundle = "/etc/ssl/certs/ca-certificates.crt";
    c.ca_bundle = bundle;
    c.proxy_url = strdup("p");
    c.git_token = strdup("t");
    c.custom_ca_files[0] = strdup("ca");
    c.custom_ca_count = 1;
    c.proxy_enabled = c.git_enabled = c.git_auto_stage = c.git_auto_commit = c.curl_custom_enabled = 1;
    c.git_remote_auth_type = 2;
    c.cookie_jar_enabled = 1;
    c.theme_id = 4;
    // The free releases owned texts and the CA list, and it clears the feature switches and
    // `git_remote_auth_type`. `cookie_jar_enabled`, `theme_id` and the borrowed `ca_bundle`
    // pointer are left as they were.
    vesk_config_free(&c);
    EXPECT_EQ(c.proxy_url, nullptr);
    EXPECT_EQ(c.git_token, nullptr);
    EXPECT_EQ(c.custom_ca_files[0], nullptr);
    EXPECT_EQ(c.custom_ca_count, 0);
    EXPECT_EQ(c.proxy_enabled + c.git_enabled + c.git_auto_stage + c.git_auto_commit + c.curl_custom_enabled, 0);
    EXPECT_EQ(c.git_remote_auth_type, 0);
    EXPECT_EQ(c.cookie_jar_enabled, 1);
    EXPECT_EQ(c.theme_id, 4);
    EXPECT_EQ(c.ca_bundle, bundle);
}
