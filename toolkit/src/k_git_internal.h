/* Shared between the local and the remote half of the git wrapper: library set-up, the result text,
 * error logging, owning pointers for libgit2 objects, and the state the remote callbacks share.
 * Internal to the toolkit (the credential callback is declared here so that tests can call it). */
#ifndef K_GIT_INTERNAL_H
#define K_GIT_INTERNAL_H

#include <git2.h>

#include <memory>
#include <string>
#include <vector>

#include "k_git.h"

/* Largest text kept from a server's refusal of a pushed reference. */
#define K_GIT_PUSH_STATUS_SIZE 256

/* Initialises libgit2 once per process (owner validation stays on). */
void _k_git_init_once(void);
/* ERR "<context>: <library's last error>" or "<context>: unknown libgit2 error". */
void _k_git_log_error(const char *context);
/* Replaces repo->message with the formatted text (cut to fit, always terminated). */
void _k_git_set_message(K_GIT_REPO *repo, const char *format, ...) K_PRINTF_FORMAT(2, 3);
/* Frees the credentials (each text, then the record) and sets *auth to NULL. */
void _k_git_free_auth(K_GIT_REMOTE_AUTH **auth);
/* Puts the working files (and index) back to the commit `commit_id` (NULL: to no commit at all) after a
 * checkout towards the commit `moved_to` failed half-way or must be undone; only what that checkout could
 * have changed is touched. `kept` names files that were there before with the content it would have
 * written: they stay, and leave the index again. */
void _k_git_checkout_back(git_repository *r, const git_oid *commit_id, const git_object *moved_to,
                          unsigned int strategy, const std::vector<std::string> &kept = {});
/* Frees the handle's kept "origin" (k_git_close, and whenever its configuration changed). */
void _k_git_drop_origin(K_GIT_REPO *repo);
/* The library's last error message, or `fallback` when there is none. */
const char *_k_git_last_error_or(const char *fallback);

/* Owning pointers that free libgit2 objects with the library's own functions. */
template <typename T, void (*FreeFn)(T *)> struct KGitDeleter {
    void operator()(T *p) const { FreeFn(p); }
};
template <typename T, void (*FreeFn)(T *)> using KGitPtr = std::unique_ptr<T, KGitDeleter<T, FreeFn>>;
using KGitRef = KGitPtr<git_reference, git_reference_free>;
using KGitObject = KGitPtr<git_object, git_object_free>;
using KGitCommit = KGitPtr<git_commit, git_commit_free>;
using KGitTree = KGitPtr<git_tree, git_tree_free>;
using KGitIndex = KGitPtr<git_index, git_index_free>;
using KGitRemote = KGitPtr<git_remote, git_remote_free>;
using KGitAnnotated = KGitPtr<git_annotated_commit, git_annotated_commit_free>;

/* Per-operation state of the remote callbacks (one fetch, pull or push). */
typedef struct K_GIT_REMOTE_CALL {
    const K_GIT_REMOTE_AUTH *auth;           /* the handle's credentials, or NULL */
    int credentials_offered;                 /* a second request means the first were rejected */
    char push_status[K_GIT_PUSH_STATUS_SIZE]; /* first refusal the server sent for a pushed reference */
} K_GIT_REMOTE_CALL;

/* The credential-acquire callback; payload is a K_GIT_REMOTE_CALL. */
int _k_git_credentials_cb(git_credential **out, const char *url, const char *username_from_url,
                          unsigned int allowed_types, void *payload);

#endif
