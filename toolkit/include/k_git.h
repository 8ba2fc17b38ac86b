/* One git repository behind a small handle: local operations (status, index, commits, history, diffs,
 * checkout, branches) and the remote "origin" (credentials, fetch, fast-forward pull, push, ahead/behind).
 * The caller owns the handle (k_git_close), every LIST and K_STR returned, and its own K_GIT_REMOTE_AUTH;
 * the handle keeps private copies of the credentials. Operations leave a one-line result in `message`. */
#ifndef K_GIT_H
#define K_GIT_H

#include <stddef.h>
#include <stdint.h>

#include "k_list.h"
#include "k_str.h"

typedef struct git_repository git_repository;
typedef struct git_remote git_remote;

/* Fixed sizes of the texts kept in the records below (each includes the NUL). */
#define K_GIT_MESSAGE_SIZE 512
#define K_GIT_PATH_SIZE 512
#define K_GIT_HASH_SIZE 42
#define K_GIT_SHORT_HASH_SIZE 10
#define K_GIT_SHORT_HASH_DIGITS 8
#define K_GIT_COMMIT_MESSAGE_SIZE 512
#define K_GIT_AUTHOR_SIZE 256
/* Buffers the remote operations read the current branch into, and format references into. */
#define K_GIT_BRANCH_SIZE 128
#define K_GIT_AHEAD_BEHIND_BRANCH_SIZE 256
#define K_GIT_REFSPEC_SIZE 300
#define K_GIT_REF_SIZE 512

/* The one remote these operations talk to. */
#define K_GIT_REMOTE_NAME "origin"

/* Flags of a K_GIT_STATUS_ENTRY: the kind of change, plus STAGED when the change is in the index. */
#define K_GIT_STATUS_NEW 1
#define K_GIT_STATUS_MODIFIED 2
#define K_GIT_STATUS_DELETED 4
#define K_GIT_STATUS_STAGED 8

/* Kinds of remote credentials. */
#define K_GIT_AUTH_NONE 0
#define K_GIT_AUTH_TOKEN 1
#define K_GIT_AUTH_BASIC 2
#define K_GIT_AUTH_SSH 3

/* Credentials for the remote; every text may be NULL. */
typedef struct K_GIT_REMOTE_AUTH {
    int type;          /* K_GIT_AUTH_* */
    char *username;    /* NULL: "x-access-token" for a token, the URL's user (else "git") for SSH */
    char *password;    /* the password, or the token for K_GIT_AUTH_TOKEN */
    char *public_key;  /* SSH public key file; may be NULL */
    char *private_key; /* SSH private key file; NULL asks the SSH agent */
    char *passphrase;  /* of the private key; NULL means empty */
} K_GIT_REMOTE_AUTH;

typedef struct K_GIT_REPO {
    git_repository *repo;              /* owned */
    char *path;                        /* own copy of the path it was opened or initialised with */
    K_GIT_REMOTE_AUTH *auth;           /* owned copy; NULL until k_git_set_remote_auth */
    char message[K_GIT_MESSAGE_SIZE];  /* result text of the last operation that reports one */
    git_remote *origin;                /* "origin" as last looked up, never connected itself; owned */
    char *origin_settings;             /* the configuration it was looked up with; owned */
} K_GIT_REPO;

typedef struct K_GIT_STATUS_ENTRY {
    char path[K_GIT_PATH_SIZE]; /* relative to the working folder, "/" separated */
    int flags;                  /* K_GIT_STATUS_* */
} K_GIT_STATUS_ENTRY;

typedef struct K_GIT_COMMIT_INFO {
    char hash[K_GIT_HASH_SIZE];
    char short_hash[K_GIT_SHORT_HASH_SIZE];
    char message[K_GIT_COMMIT_MESSAGE_SIZE];
    char author[K_GIT_AUTHOR_SIZE]; /* "name <e-mail>" */
    int64_t time;                   /* author time, seconds since 1970 UTC */
} K_GIT_COMMIT_INFO;

/* ---- handle ---- */
/* The repository at exactly `path` (no search upwards), or NULL (logged). */
K_GIT_REPO *k_git_open(const char *path);
/* Creates (or reinitialises) a repository at `path`, creating missing folders; the first branch is
 * `initial_head` when it is neither NULL nor empty. NULL on failure (logged). */
K_GIT_REPO *k_git_init_ex(const char *path, const char *initial_head);
K_GIT_REPO *k_git_init(const char *path);
/* Frees everything and sets *repo to NULL. */
void k_git_close(K_GIT_REPO **repo);

/* ---- working folder and index ---- */
/* LIST of K_GIT_STATUS_ENTRY (untracked files included, file by file), or NULL. */
LIST *k_git_status(K_GIT_REPO *repo);
/* Stages one path; a path ending in "/" stages everything under it; a path gone from the working
 * folder is removed from the index. */
int k_git_stage(K_GIT_REPO *repo, const char *filepath);
/* Stages every change, deletions included. */
int k_git_stage_all(K_GIT_REPO *repo);
/* Resets the path in the index to HEAD (removes it from the index before the first commit). */
int k_git_unstage(K_GIT_REPO *repo, const char *filepath);
/* Commits the index on HEAD (a root commit when there is none) with the author as committer. */
int k_git_commit(K_GIT_REPO *repo, const char *message, const char *author_name, const char *author_email);

/* ---- history and diffs ---- */
/* LIST of at most max_count K_GIT_COMMIT_INFO from HEAD, newest first; empty before the first commit. */
LIST *k_git_log(K_GIT_REPO *repo, size_t max_count);
/* Patch text of the working folder against the index, or NULL. */
K_STR *k_git_diff_workdir(K_GIT_REPO *repo);
/* Patch text from the tree of revision hash_a to that of hash_b, or NULL. */
K_STR *k_git_diff_commits(K_GIT_REPO *repo, const char *hash_a, const char *hash_b);

/* ---- checkout ---- */
/* Restores one path from HEAD, overwriting the working file. */
int k_git_checkout_path(K_GIT_REPO *repo, const char *filepath);
/* Force-checks out a revision and detaches HEAD at it. */
int k_git_checkout_commit(K_GIT_REPO *repo, const char *hash);

/* ---- branches ---- */
/* LIST of local branch names (char *), or NULL. */
LIST *k_git_list_branches(K_GIT_REPO *repo);
/* A branch at HEAD's commit (HEAD stays); before the first commit, HEAD is pointed at the new name. */
int k_git_create_branch(K_GIT_REPO *repo, const char *branch_name);
/* Force-checks out the local branch's files, then points HEAD at it. */
int k_git_switch_branch(K_GIT_REPO *repo, const char *branch_name);
/* The current branch's short name into out (cut to out_size - 1 bytes); also before the first commit. */
int k_git_current_branch(K_GIT_REPO *repo, char *out, size_t out_size);
int k_git_delete_branch(K_GIT_REPO *repo, const char *branch_name);

/* ---- remote "origin" ---- */
/* Replaces the handle's credentials with copies of *auth. */
int k_git_set_remote_auth(K_GIT_REPO *repo, const K_GIT_REMOTE_AUTH *auth);
/* Creates "origin" with url, or re-points it when its URL differs. */
int k_git_remote_set_url(K_GIT_REPO *repo, const char *url);
int k_git_fetch(K_GIT_REPO *repo);
/* Fetches, then fast-forwards the current branch and its working files to origin's branch of the same
 * name; never merges, never overwrites a local file that differs. A branch without a commit yet is
 * created at origin's commit and set to track origin's branch. */
int k_git_pull(K_GIT_REPO *repo);
/* Pushes the current branch to the branch of the same name on origin, without force. */
int k_git_push(K_GIT_REPO *repo);
/* Counts commits of the current branch and of its last fetched origin counterpart that the other lacks. */
int k_git_ahead_behind(K_GIT_REPO *repo, size_t *ahead, size_t *behind);

#endif
