/* The configuration block VESK_CONFIG and its file "vesk.conf": defaults, reading, writing and freeing. The block
 * owns its texts (except ca_bundle, which is borrowed); the desktop program keeps it at the head of VESK_APP. */
#ifndef VESK_CONFIG_H
#define VESK_CONFIG_H

/* Most extra CA files the block holds. */
#define VESK_CONFIG_MAX_CA_FILES 32
/* Largest "vesk.conf" that is read, in bytes. */
#define VESK_CONFIG_MAX_FILE_SIZE 1048576
/* File mode of "vesk.conf": it may hold remote credentials. */
#define VESK_CONFIG_FILE_MODE 0600

/* Clamping bounds applied when the file is read. */
#define VESK_CONFIG_MIN_HISTORY_ENTRIES 200
#define VESK_CONFIG_MIN_RESULT_BODY_KB 16
#define VESK_CONFIG_MAX_PULL_INTERVAL 180
#define VESK_CONFIG_MIN_TOOLTIP_DELAY 100
#define VESK_CONFIG_MAX_TOOLTIP_DELAY 5000

typedef struct VESK_CONFIG {
    const char *ca_bundle;                                /* found at start; not in the file, never freed */
    char *custom_ca_files[VESK_CONFIG_MAX_CA_FILES];
    int custom_ca_count;
    int default_timeout;
    int default_tls_verify;
    char *proxy_url;
    int proxy_enabled;
    char *no_proxy;
    int git_enabled;
    char *git_author_name;
    char *git_author_email;
    int git_auto_stage;
    int git_auto_commit;
    char *default_user_agent;
    int default_follow_redirects;
    int default_max_redirects;
    int default_connect_timeout;
    int default_retry_count;
    int default_retry_delay;
    int default_compressed;
    char *tls_client_cert;
    char *tls_client_key;
    char *cookie_jar_path;
    int cookie_jar_enabled;
    char *curl_path;
    int curl_custom_enabled;
    char *git_repo_url;
    char *git_branch;
    int git_remote_auth_type;
    char *git_token;
    char *git_ssh_key_path;
    char *git_remote_user;
    char *git_remote_password;
    int git_pull_check_interval;
    int history_max_entries;
    int result_store_enabled;
    int result_max_body_kb;
    int theme_id;
    int tooltip_delay_ms;
    float split_ratio_v;
    float split_ratio_left;
    float split_ratio_right;
} VESK_CONFIG;

/* Most copies of an unreadable "vesk.conf" kept side by side: "<path>.bad", then "<path>.bad.1" and on. */
#define VESK_CONFIG_MAX_KEPT 1000
/* Room for the path of a kept copy. */
#define VESK_CONFIG_KEPT_AS_SIZE 4352

/* What vesk_config_load_checked found besides the values. */
typedef struct VESK_CONFIG_LOAD {
    int damaged;                           /* 1: the file exists but could not be read; values left as they were */
    char kept_as[VESK_CONFIG_KEPT_AS_SIZE]; /* where that file was moved aside; "" when it could not be */
    int history_limit_bad;                 /* 1: the file holds "history_max_entries" as something not a number */
} VESK_CONFIG_LOAD;

/* Clears the whole block without freeing anything and sets every default; meant for a fresh block. */
void vesk_config_defaults(VESK_CONFIG *cfg);
/* Reads "vesk.conf" over the current values: a missing member keeps its default, numbers out of range are
 * clamped, a member of another type counts as missing (JSON true and false read as 1 and 0). A file that exists
 * but cannot be read (unreadable, empty, over VESK_CONFIG_MAX_FILE_SIZE, not one JSON object) is moved aside to
 * "<path>.bad", or the first of "<path>.bad.1", "<path>.bad.2" ... not taken, so that the next save loses
 * neither it nor a copy kept before. 0, or -1 (values unchanged). info may be NULL. */
int vesk_config_load_checked(VESK_CONFIG *cfg, const char *path, VESK_CONFIG_LOAD *info);
/* vesk_config_load_checked without the report. */
int vesk_config_load(VESK_CONFIG *cfg, const char *path);
/* Writes the block as formatted JSON through a temporary file renamed over path (mode 0600). 0 or -1; on
 * failure the old file is untouched. */
int vesk_config_save(const VESK_CONFIG *cfg, const char *path);
/* Frees every owned text (set to NULL), empties the CA list and clears the switches proxy_enabled, git_enabled,
 * git_auto_stage, git_auto_commit, curl_custom_enabled and git_remote_auth_type; other numbers stay. */
void vesk_config_free(VESK_CONFIG *cfg);

#endif
