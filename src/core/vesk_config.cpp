/*
 * Loads, defaults, saves and frees the settings through one table that pairs each JSON key with a
 * member pointer, a kind and a default, so the four operations all walk the same list. Loading
 * reads the whole file within a size limit and parses it. Each number member takes the file's
 * value or its default, while text members missing from the file keep what they held; limits are
 * applied, then up to VESK_CONFIG_MAX_CA_FILES CA paths are appended. A file that exists but
 * cannot be read or parsed is renamed to a free ".bad" name before anything can write over it.
 * Saving writes the members in table order atomically.
 */
#include "vesk_config.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cjson/cJSON.h>

#include <memory>
#include <string>

#include "k_log.h"
#include "k_platform.h"

namespace {

/* One member of "vesk.conf". The table below is in the order the file is written. */
enum _kind { _INT, _TEXT, _RATIO };
// Exactly one of i, t and r is set, chosen by kind; def is used only by number members.
struct _member {
    _kind kind;
    const char *key;
    int VESK_CONFIG::*i;
    char *VESK_CONFIG::*t;
    float VESK_CONFIG::*r;
    double def; /* default of a number member */
};

// Helpers that keep each table line short and fill only the pointer that matches the kind.
constexpr _member _int(const char *key, int VESK_CONFIG::*m, int def) { return {_INT, key, m, nullptr, nullptr, (double)def}; }
constexpr _member _text(const char *key, char *VESK_CONFIG::*m) { return {_TEXT, key, nullptr, m, nullptr, 0}; }
constexpr _member _ratio(const char *key, float VESK_CONFIG::*m, double def) { return {_RATIO, key, nullptr, nullptr, m, def}; }

// The CA file list is not in this table because it is a JSON array; it is handled separately under
// s_ca_key.
const _member s_members[] = {
    _int("default_timeout", &VESK_CONFIG::default_timeout, 0),
    _int("default_tls_verify", &VESK_CONFIG::default_tls_verify, 1),
    _int("proxy_enabled", &VESK_CONFIG::proxy_enabled, 0),
    _int("git_enabled", &VESK_CONFIG::git_enabled, 0),
    _int("git_auto_stage", &VESK_CONFIG::git_auto_stage, 0),
    _int("git_auto_commit", &VESK_CONFIG::git_auto_commit, 0),
    _int("default_follow_redirects", &VESK_CONFIG::default_follow_redirects, 1),
    _int("default_max_redirects", &VESK_CONFIG::default_max_redirects, 10),
    _int("default_connect_timeout", &VESK_CONFIG::default_connect_timeout, 0),
    _int("default_retry_count", &VESK_CONFIG::default_retry_count, 0),
    _int("default_retry_delay", &VESK_CONFIG::default_retry_delay, 1000),
    _int("default_compressed", &VESK_CONFIG::default_compressed, 0),
    _int("cookie_jar_enabled", &VESK_CONFIG::cookie_jar_enabled, 0),
    _text("proxy_url", &VESK_CONFIG::proxy_url),
    _text("no_proxy", &VESK_CONFIG::no_proxy),
    _text("git_author_name", &VESK_CONFIG::git_author_name),
    _text("git_author_email", &VESK_CONFIG::git_author_email),
    _text("default_user_agent", &VESK_CONFIG::default_user_agent),
    _text("tls_client_cert", &VESK_CONFIG::tls_client_cert),
    _text("tls_client_key", &VESK_CONFIG::tls_client_key),
    _text("cookie_jar_path", &VESK_CONFIG::cookie_jar_path),
    _int("curl_custom_enabled", &VESK_CONFIG::curl_custom_enabled, 0),
    _text("curl_path", &VESK_CONFIG::curl_path),
    _int("git_remote_auth_type", &VESK_CONFIG::git_remote_auth_type, 0),
    _text("git_repo_url", &VESK_CONFIG::git_repo_url),
    _text("git_branch", &VESK_CONFIG::git_branch),
    _text("git_token", &VESK_CONFIG::git_token),
    _text("git_ssh_key_path", &VESK_CONFIG::git_ssh_key_path),
    _text("git_remote_user", &VESK_CONFIG::git_remote_user),
    _text("git_remote_password", &VESK_CONFIG::git_remote_password),
    _int("git_pull_check_interval", &VESK_CONFIG::git_pull_check_interval, 0),
    _int("history_max_entries", &VESK_CONFIG::history_max_entries, 200),
    _int("result_store_enabled", &VESK_CONFIG::result_store_enabled, 1),
    _int("result_max_body_kb", &VESK_CONFIG::result_max_body_kb, 1024),
    _int("theme_id", &VESK_CONFIG::theme_id, 0),
    _int("tooltip_delay_ms", &VESK_CONFIG::tooltip_delay_ms, 600),
    _ratio("split_ratio_v", &VESK_CONFIG::split_ratio_v, 0.21875),
    _ratio("split_ratio_left", &VESK_CONFIG::split_ratio_left, 0.45),
    _ratio("split_ratio_right", &VESK_CONFIG::split_ratio_right, 0.46196),
};

const char *const s_ca_key = "custom_ca_files";

/* A number member as an int: a JSON number gives its integer value, true and false give 1 and 0 (a boolean must
 * never read as the opposite switch); anything else is missing. */
bool _read_int(const cJSON *item, int *out)
{
    if (cJSON_IsNumber(item)) {
        *out = item->valueint;
        return true;
    }
    if (cJSON_IsBool(item)) {
        *out = cJSON_IsTrue(item) ? 1 : 0;
        return true;
    }
    return false;
}

// Assumes lo is not above hi.
int _clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// result_store_enabled becomes 0 or 1, so 5 reads as 1. A tooltip delay of 0 is kept, and any
// other value is clamped into range. History and body size get only a floor.
void _apply_limits(VESK_CONFIG *cfg)
{
    cfg->git_pull_check_interval = _clamp(cfg->git_pull_check_interval, 0, VESK_CONFIG_MAX_PULL_INTERVAL);
    if (cfg->history_max_entries < VESK_CONFIG_MIN_HISTORY_ENTRIES)
        cfg->history_max_entries = VESK_CONFIG_MIN_HISTORY_ENTRIES;
    if (cfg->result_store_enabled != 0)
        cfg->result_store_enabled = 1;
    if (cfg->result_max_body_kb < VESK_CONFIG_MIN_RESULT_BODY_KB)
        cfg->result_max_body_kb = VESK_CONFIG_MIN_RESULT_BODY_KB;
    if (cfg->tooltip_delay_ms != 0)
        cfg->tooltip_delay_ms = _clamp(cfg->tooltip_delay_ms, VESK_CONFIG_MIN_TOOLTIP_DELAY, VESK_CONFIG_MAX_TOOLTIP_DELAY);
}

/* The whole file, or an empty string with ok false: missing (*missing set), unreadable, empty or larger than
 * the limit. */
std::string _read_file(const char *path, bool *ok, bool *missing)
{
    *ok = false;
    *missing = false;
    std::string text;
    int fd = kp_open(path, O_RDONLY, 0);
    if (fd < 0) {
        *missing = errno == ENOENT;
        k_log(DEBUG, "vesk_config_load: cannot open %s", path);
        return text;
    }
    struct stat st;
    // A failed fstat, a size of 0 or a size over the limit leaves ok false without setting
    // missing, so the caller treats the file as damaged.
    if (fstat(fd, &st) == 0 && st.st_size >= 1 && st.st_size <= VESK_CONFIG_MAX_FILE_SIZE) {
        text.resize((size_t)st.st_size);
        size_t got = 0;
        while (got < text.size()) {
            ssize_t n = read(fd, &text[got], text.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            // End of file before the expected size (a file that shrank meanwhile) stops the loop
            // short, and ok stays false.
            if (n <= 0)
                break;
            got += (size_t)n;
        }
        *ok = got == text.size();
    }
    close(fd);
    return text;
}

/* Moves the file at path to the first of "<path>.bad", "<path>.bad.1" ... that does not exist, never over one
 * that does. false when none could be taken. */
bool _set_aside(const char *path, std::string *kept_as)
{
    // For "vesk.conf" it tries "vesk.conf.bad", then "vesk.conf.bad.1" and so on, for
    // VESK_CONFIG_MAX_KEPT names in all.
    for (int n = 0; n < VESK_CONFIG_MAX_KEPT; n++) {
        const std::string bad = std::string(path) + ".bad" + (n > 0 ? "." + std::to_string(n) : "");
        // RENAME_NOREPLACE makes the rename fail with EEXIST instead of replacing an earlier kept
        // file.
        if (renameat2(AT_FDCWD, path, AT_FDCWD, bad.c_str(), RENAME_NOREPLACE) == 0) {
            *kept_as = bad;
            return true;
        }
        if (errno == EEXIST)
            continue;
        // EINVAL or ENOSYS means the flag itself is not supported; any other error ends the
        // attempt.
        if (errno != EINVAL && errno != ENOSYS)
            return false;
        /* A file system that cannot refuse to replace: look first (no other writer shares this folder). */
        struct stat st;
        if (lstat(bad.c_str(), &st) == 0)
            continue;
        if (errno != ENOENT || rename(path, bad.c_str()) != 0)
            return false;
        *kept_as = bad;
        return true;
    }
    return false;
}

/* The file cannot be read, and it is written over at shut-down: move the user's text aside first so that a typo,
 * a cut-off copy or a file grown too large costs nothing. */
void _keep_damaged(const char *path, VESK_CONFIG_LOAD *info)
{
    info->damaged = 1;
    std::string kept;
    if (_set_aside(path, &kept)) {
        k_log(ERR, "vesk_config_load: kept the unreadable file as %s", kept.c_str());
        // snprintf cuts a name too long for kept_as rather than overrunning it.
        snprintf(info->kept_as, sizeof(info->kept_as), "%s", kept.c_str());
    } else {
        k_log(ERR, "vesk_config_load: cannot move the unreadable file %s aside: %s", path, strerror(errno));
    }
}

void _set_text(char **field, const char *value)
{
    char *copy = strdup(value);
    if (!copy)
        return; /* keep the old value rather than lose it */
    free(*field);
    *field = copy;
}

} // namespace

// The memset drops text and CA pointers without freeing them, so a config that holds strings needs
// vesk_config_free first.
void vesk_config_defaults(VESK_CONFIG *cfg)
{
    if (!cfg)
        return;
    memset(cfg, 0, sizeof(*cfg));
    for (const _member &m : s_members) {
        if (m.kind == _INT)
            cfg->*m.i = (int)m.def;
        else if (m.kind == _RATIO)
            cfg->*m.r = (float)m.def;
    }
}

int vesk_config_load(VESK_CONFIG *cfg, const char *path)
{
    return vesk_config_load_checked(cfg, path, nullptr);
}

int vesk_config_load_checked(VESK_CONFIG *cfg, const char *path, VESK_CONFIG_LOAD *info)
{
    // info always points somewhere, so the code below writes to it without checks.
    VESK_CONFIG_LOAD unused;
    if (!info)
        info = &unused;
    // info is cleared before the argument check, so the caller never sees stale flags from an
    // earlier call.
    memset(info, 0, sizeof(*info));
    k_assert(cfg && path, return -1);
    bool ok = false, missing = false;
    std::string text = _read_file(path, &ok, &missing);
    if (!ok) {
        // A missing file returns -1 with damaged left 0: nothing is moved aside and the defaults
        // stay in use.
        if (!missing) {
            k_log(ERR, "vesk_config_load: cannot read %s (unreadable, empty or over %d bytes)", path,
                  VESK_CONFIG_MAX_FILE_SIZE);
            _keep_damaged(path, info);
        }
        return -1;
    }
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_ParseWithLength(text.data(), text.size()), cJSON_Delete);
    if (!root || !cJSON_IsObject(root.get())) {
        k_log(ERR, "vesk_config_load: JSON parse error in %s", path);
        _keep_damaged(path, info);
        return -1;
    }
    const cJSON *limit = cJSON_GetObjectItem(root.get(), "history_max_entries");
    // Flags a history_max_entries that is present but neither a number nor a boolean, such as the
    // string "500"; the member itself falls back to its default of 200.
    info->history_limit_bad = limit && !cJSON_IsNumber(limit) && !cJSON_IsBool(limit);
    for (const _member &m : s_members) {
        const cJSON *item = cJSON_GetObjectItem(root.get(), m.key);
        if (m.kind == _INT) {
            // A missing or wrongly typed number is reset to its default, unlike text members,
            // which keep their earlier value.
            if (!_read_int(item, &(cfg->*m.i)))
                cfg->*m.i = (int)m.def;
        } else if (m.kind == _RATIO) {
            double v = cJSON_IsNumber(item) ? item->valuedouble : 0.0;
            // A ratio must lie strictly between 0 and 1: 0.3 is kept, while 0 or 1.5 gives the
            // default.
            cfg->*m.r = (v > 0.0 && v < 1.0) ? (float)v : (float)m.def;
        } else if (cJSON_IsString(item) && item->valuestring) {
            _set_text(&(cfg->*m.t), item->valuestring);
        }
    }
    _apply_limits(cfg);
    const cJSON *cas = cJSON_GetObjectItem(root.get(), s_ca_key);
    if (cJSON_IsArray(cas)) {
        const cJSON *el = nullptr;
        cJSON_ArrayForEach(el, cas) {
            // Entries past the limit are ignored; non-string entries are skipped without using a
            // slot.
            if (cfg->custom_ca_count >= VESK_CONFIG_MAX_CA_FILES)
                break;
            if (!cJSON_IsString(el) || !el->valuestring)
                continue;
            char *copy = strdup(el->valuestring);
            if (copy)
                cfg->custom_ca_files[cfg->custom_ca_count++] = copy;
        }
    }
    k_log(NOTICE, "Configuration loaded from %s", path);
    return 0;
}

int vesk_config_save(const VESK_CONFIG *cfg, const char *path)
{
    k_assert(cfg && path, return -1);
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_CreateObject(), cJSON_Delete);
    if (!root)
        return -1;
    // built chains every add, so after the first failure no more items are added and nothing is
    // written.
    bool built = true;
    for (const _member &m : s_members) {
        if (m.kind == _INT)
            built = built && cJSON_AddNumberToObject(root.get(), m.key, cfg->*m.i);
        else if (m.kind == _RATIO)
            built = built && cJSON_AddNumberToObject(root.get(), m.key, (double)(cfg->*m.r));
        else if (cfg->*m.t)
            built = built && cJSON_AddStringToObject(root.get(), m.key, cfg->*m.t);
    }
    if (cfg->custom_ca_count > 0) {
        cJSON *arr = cJSON_AddArrayToObject(root.get(), s_ca_key);
        built = built && arr;
        for (int i = 0; built && i < cfg->custom_ca_count && i < VESK_CONFIG_MAX_CA_FILES; i++) {
            if (cfg->custom_ca_files[i])
                built = cJSON_AddItemToArray(arr, cJSON_CreateString(cfg->custom_ca_files[i]));
        }
    }
    char *printed = built ? cJSON_Print(root.get()) : nullptr;
    if (!printed)
        return -1;
    int ok = kp_write_file_atomic(path, printed, strlen(printed), VESK_CONFIG_FILE_MODE);
    // errno is saved before cJSON_free can change it, so the log shows the write's own error.
    int err = errno;
    cJSON_free(printed);
    if (!ok) {
        k_log(ERR, "vesk_config_save: cannot write %s: %s", path, strerror(err));
        return -1;
    }
    k_log(NOTICE, "Configuration saved to %s", path);
    return 0;
}

// Besides freeing all text and CA strings, it switches off the proxy, git, custom curl and remote
// auth settings; the other numbers keep their values.
void vesk_config_free(VESK_CONFIG *cfg)
{
    if (!cfg)
        return;
    for (const _member &m : s_members) {
        if (m.kind == _TEXT) {
            free(cfg->*m.t);
            cfg->*m.t = nullptr;
        }
    }
    for (int i = 0; i < VESK_CONFIG_MAX_CA_FILES; i++) {
        free(cfg->custom_ca_files[i]);
        cfg->custom_ca_files[i] = nullptr;
    }
    cfg->custom_ca_count = 0;
    cfg->proxy_enabled = 0;
    cfg->git_enabled = 0;
    cfg->git_auto_stage = 0;
    cfg->git_auto_commit = 0;
    cfg->curl_custom_enabled = 0;
    cfg->git_remote_auth_type = 0;
}
