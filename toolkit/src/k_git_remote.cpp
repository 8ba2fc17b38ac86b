/* Remote operations of the git wrapper: credentials, the remote "origin", fetch, fast-forward pull,
 * push and ahead/behind counts. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "k_git.h"
#include "k_git_internal.h"
#include "k_log.h"

/* ---------------------------------------------------------------------------------------------------- */
/* credentials                                                                                           */

int k_git_set_remote_auth(K_GIT_REPO *repo, const K_GIT_REMOTE_AUTH *auth)
{
    k_assert(repo, return -1);
    k_assert(auth, return -1);
    _k_git_free_auth(&repo->auth);
    K_GIT_REMOTE_AUTH *a = NULL;
    Malloc(a, K_GIT_REMOTE_AUTH, 1);
    k_assert(a, return -1);
    a->type = auth->type;
    // A copy that fails stays NULL; the callback then falls back as for a missing field.
    a->username = auth->username ? strdup(auth->username) : NULL;
    a->password = auth->password ? strdup(auth->password) : NULL;
    a->public_key = auth->public_key ? strdup(auth->public_key) : NULL;
    a->private_key = auth->private_key ? strdup(auth->private_key) : NULL;
    a->passphrase = auth->passphrase ? strdup(auth->passphrase) : NULL;
    repo->auth = a;
    return 0;
}

int _k_git_credentials_cb(git_credential **out, const char *url, const char *username_from_url,
                          unsigned int allowed_types, void *payload)
{
    (void)url;
    K_GIT_REMOTE_CALL *call = (K_GIT_REMOTE_CALL *)payload;
    const K_GIT_REMOTE_AUTH *auth = call ? call->auth : NULL;
    if (!auth)
        return GIT_PASSTHROUGH;

    enum { NONE, USERPASS, SSH_KEY, SSH_AGENT } choice = NONE;
    const char *user = auth->username;
    switch (auth->type) {
    case K_GIT_AUTH_TOKEN:
        if ((allowed_types & GIT_CREDENTIAL_USERPASS_PLAINTEXT) && auth->password) {
            choice = USERPASS;
            if (!user)
                user = "x-access-token";
        }
        break;
    case K_GIT_AUTH_BASIC:
        if ((allowed_types & GIT_CREDENTIAL_USERPASS_PLAINTEXT) && auth->username && auth->password)
            choice = USERPASS;
        break;
    case K_GIT_AUTH_SSH:
        if (!user)
            user = (username_from_url && username_from_url[0]) ? username_from_url : "git";
        // For a URL without a user the library first asks only for the name to log in as; without an
        // answer the operation fails before any key is tried.
        if (allowed_types & GIT_CREDENTIAL_SSH_KEY)
            choice = auth->private_key ? SSH_KEY : SSH_AGENT;
        else if (allowed_types & GIT_CREDENTIAL_USERNAME)
            return git_credential_username_new(out, user);
        break;
    default:
        break;
    }
    if (choice == NONE)
        return GIT_PASSTHROUGH;

    // The library asks again only when the server refused what was offered; offering the same
    // credentials again would loop (and may lock the account), so the operation fails instead.
    if (call->credentials_offered) {
        git_error_set_str(GIT_ERROR_NET, "authentication failed: the remote rejected the credentials");
        return GIT_EAUTH;
    }
    call->credentials_offered = 1;
    switch (choice) {
    case USERPASS:
        return git_credential_userpass_plaintext_new(out, user, auth->password);
    case SSH_KEY:
        return git_credential_ssh_key_new(out, user, auth->public_key, auth->private_key,
                                          auth->passphrase ? auth->passphrase : "");
    default:
        return git_credential_ssh_key_from_agent(out, user);
    }
}

static int _k_git_push_update_reference_cb(const char *refname, const char *status, void *payload)
{
    (void)refname;
    K_GIT_REMOTE_CALL *call = (K_GIT_REMOTE_CALL *)payload;
    // A server may refuse a reference (a hook, a protected branch) while the push itself succeeds.
    if (status && call && !call->push_status[0])
        snprintf(call->push_status, sizeof call->push_status, "%s", status);
    return 0;
}

/* Remote callbacks for one operation. Certificate and host-key checks stay the library's own. */
static void _k_git_remote_callbacks(git_remote_callbacks *cb, K_GIT_REPO *repo, K_GIT_REMOTE_CALL *call)
{
    git_remote_init_callbacks(cb, GIT_REMOTE_CALLBACKS_VERSION);
    memset(call, 0, sizeof *call);
    call->auth = repo->auth;
    cb->payload = call;
    if (repo->auth)
        cb->credentials = _k_git_credentials_cb;
    cb->push_update_reference = _k_git_push_update_reference_cb;
}

/* ---------------------------------------------------------------------------------------------------- */
/* the kept "origin"                                                                                     */

void _k_git_drop_origin(K_GIT_REPO *repo)
{
    git_remote_free(repo->origin);
    repo->origin = NULL;
    free(repo->origin_settings);
    repo->origin_settings = NULL;
}

/* Every configuration entry a look-up of "origin" reads (its own section, URL rewrites, fetch defaults) as
 * one text; false when the configuration cannot be read. Iterating needs no pattern matching, so this
 * costs nothing lasting. */
static bool _k_git_origin_settings(git_repository *r, std::string &out)
{
    git_config *raw_config = NULL;
    if (git_repository_config_snapshot(&raw_config, r) != 0)
        return false;
    KGitPtr<git_config, git_config_free> config(raw_config);
    git_config_iterator *raw_it = NULL;
    if (git_config_iterator_new(&raw_it, config.get()) != 0)
        return false;
    KGitPtr<git_config_iterator, git_config_iterator_free> it(raw_it);
    static const char *const prefixes[] = {"remote." K_GIT_REMOTE_NAME ".", "url.", "fetch."};
    git_config_entry *e = NULL;
    int rc;
    while ((rc = git_config_next(&e, it.get())) == 0) {
        if (!e->name)
            continue;
        for (const char *prefix : prefixes) {
            if (strncmp(e->name, prefix, strlen(prefix)) == 0) {
                const char *value = e->value ? e->value : "";
                // Lengths first, so that no name or value can pass for another.
                out += std::to_string(strlen(e->name)) + ":" + e->name + std::to_string(strlen(value)) + ":" + value;
                break;
            }
        }
    }
    return rc == GIT_ITEROVER;
}

/* "origin", looked up again only when the configuration it comes from changed. libgit2 1.5 leaks about
 * 20 KiB for every configuration entry on each look-up (the match data of every failed match of the
 * url.*.insteadof patterns), and the git panel fetches on a timer. NULL when there is no origin. */
static git_remote *_k_git_origin(K_GIT_REPO *repo)
{
    std::string settings;
    bool known = _k_git_origin_settings(repo->repo, settings);
    if (repo->origin && known && repo->origin_settings && settings == repo->origin_settings)
        return repo->origin;
    _k_git_drop_origin(repo);
    git_remote *raw = NULL;
    if (git_remote_lookup(&raw, repo->repo, K_GIT_REMOTE_NAME) != 0)
        return NULL;
    repo->origin = raw;
    if (known)
        repo->origin_settings = strdup(settings.c_str()); // a failed copy only means looking up again
    return raw;
}

/* A copy of "origin" for one operation: the connection and everything it leaves behind belong to the
 * copy, so the kept remote is never connected (a push URL of another kind gets its own transport). */
static int _k_git_origin_copy(K_GIT_REPO *repo, KGitRemote &out)
{
    git_remote *origin = _k_git_origin(repo);
    git_remote *raw = NULL;
    if (!origin || git_remote_dup(&raw, origin) != 0)
        return -1;
    out.reset(raw);
    return 0;
}

/* Fetches origin with its own refspecs: 0, -1 when there is no origin, -2 when the fetch failed (the
 * library's error is left for the caller to report). */
static int _k_git_fetch_origin(K_GIT_REPO *repo, const char *reflog_message)
{
    KGitRemote remote;
    if (_k_git_origin_copy(repo, remote) != 0)
        return -1;
    K_GIT_REMOTE_CALL call;
    git_fetch_options opts;
    git_fetch_options_init(&opts, GIT_FETCH_OPTIONS_VERSION);
    opts.update_fetchhead = 1;
    _k_git_remote_callbacks(&opts.callbacks, repo, &call);
    return git_remote_fetch(remote.get(), NULL, &opts, reflog_message) == 0 ? 0 : -2;
}

/* ---------------------------------------------------------------------------------------------------- */
/* origin                                                                                                */

int k_git_remote_set_url(K_GIT_REPO *repo, const char *url)
{
    k_assert(repo, return -1);
    k_assert(repo->repo, return -1);
    k_assert(url, return -1);
    _k_git_init_once();
    git_remote *origin = _k_git_origin(repo);
    if (!origin) {
        git_remote *raw = NULL;
        if (git_remote_create(&raw, repo->repo, K_GIT_REMOTE_NAME, url) != 0) {
            _k_git_log_error("k_git_remote_set_url: create");
            return -1;
        }
        git_remote_free(raw);
        return 0;
    }
    const char *current = git_remote_url(origin);
    if (!current || strcmp(current, url) != 0) {
        _k_git_drop_origin(repo);
        if (git_remote_set_url(repo->repo, K_GIT_REMOTE_NAME, url) != 0) {
            _k_git_log_error("k_git_remote_set_url: set_url");
            return -1;
        }
    }
    return 0;
}

int k_git_fetch(K_GIT_REPO *repo)
{
    k_assert(repo, return -1);
    k_assert(repo->repo, return -1);
    _k_git_init_once();
    int rc = _k_git_fetch_origin(repo, "fetch");
    if (rc == -1) {
        _k_git_log_error("k_git_fetch: remote lookup");
        _k_git_set_message(repo, "fetch failed: remote 'origin' not found");
        return -1;
    }
    if (rc != 0) {
        _k_git_log_error("k_git_fetch");
        _k_git_set_message(repo, "fetch failed: %s", _k_git_last_error_or("unknown error"));
        return -1;
    }
    k_log(INFO, "k_git_fetch: fetched from origin");
    _k_git_set_message(repo, "fetched from origin");
    return 0;
}

/* Reads the current branch into out, formats "refs/remotes/origin/<branch>" into ref; -1 when the
 * branch cannot be read, -2 when the reference does not fit. */
static int _k_git_tracking_ref(K_GIT_REPO *repo, char *branch, size_t branch_size, char *ref, size_t ref_size)
{
    if (k_git_current_branch(repo, branch, branch_size) != 0)
        return -1;
    int n = snprintf(ref, ref_size, "refs/remotes/" K_GIT_REMOTE_NAME "/%s", branch);
    return (n < 0 || (size_t)n >= ref_size) ? -2 : 0;
}

/* What a checkout towards origin's commit ran into: local files it would overwrite, and files it does not
 * know (untracked or ignored) that already hold exactly what it would write there. */
struct KGitCheckoutConflicts {
    git_repository *repo;
    bool stop_on_loss; /* conflicts are let through: one that would lose local content stops the checkout */
    std::vector<std::string> differing, same;
};

/* True when the local file at `path`, unknown to the checkout, has the kind and content the target gives
 * it, in the working folder and in the index alike. */
static bool _k_git_same_as_target(git_repository *r, const char *path, const git_diff_file *baseline,
                                  const git_diff_file *target)
{
    if (baseline && baseline->mode != 0)
        return false; // a tracked file changed locally
    if (!target || (target->mode != GIT_FILEMODE_BLOB && target->mode != GIT_FILEMODE_BLOB_EXECUTABLE))
        return false;
    const char *workdir = git_repository_workdir(r);
    struct stat st;
    if (!workdir || lstat((std::string(workdir) + path).c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        ((st.st_mode & S_IXUSR) != 0) != (target->mode == GIT_FILEMODE_BLOB_EXECUTABLE))
        return false;
    git_oid id;
    if (git_repository_hashfile(&id, r, path, GIT_OBJECT_BLOB, NULL) != 0 || !git_oid_equal(&id, &target->id))
        return false;
    git_index *raw_index = NULL;
    if (git_repository_index(&raw_index, r) != 0)
        return false;
    KGitIndex index(raw_index);
    const git_index_entry *staged = git_index_get_bypath(index.get(), path, 0);
    return !staged || git_oid_equal(&staged->id, &target->id);
}

static int _k_git_conflict_cb(git_checkout_notify_t why, const char *path, const git_diff_file *baseline,
                              const git_diff_file *target, const git_diff_file *workdir, void *payload)
{
    (void)workdir;
    KGitCheckoutConflicts *found = (KGitCheckoutConflicts *)payload;
    if (why != GIT_CHECKOUT_NOTIFY_CONFLICT || !path)
        return 0;
    bool same = _k_git_same_as_target(found->repo, path, baseline, target);
    (same ? found->same : found->differing).push_back(path);
    // Conflicts are reported before anything is written, so stopping here changes nothing.
    return (found->stop_on_loss && !same) ? GIT_EUSER : 0;
}

/* "pull failed: cannot update working files: would overwrite local file(s) 'a', 'b'[, and N more]". */
static void _k_git_set_overwrite_message(K_GIT_REPO *repo, const std::vector<std::string> &paths)
{
    std::string names;
    size_t shown = 0;
    for (const std::string &path : paths) {
        // Room for the texts around the names and the count of those left out.
        if (shown > 0 && names.size() + path.size() > K_GIT_MESSAGE_SIZE - 140)
            break;
        names += (shown++ ? ", '" : "'") + path + "'";
    }
    if (shown < paths.size())
        names += ", and " + std::to_string(paths.size() - shown) + " more";
    _k_git_set_message(repo, "pull failed: cannot update working files: would overwrite local file%s %s",
                       paths.size() == 1 ? "" : "s", names.c_str());
}

/* Stages the files the checkout left alone because they already held the target's content. */
static int _k_git_stage_paths(git_repository *r, const std::vector<std::string> &paths)
{
    git_index *raw = NULL;
    int rc = git_repository_index(&raw, r);
    KGitIndex index(raw);
    if (rc == 0)
        rc = git_index_read(index.get(), 0);
    for (const std::string &path : paths)
        if (rc == 0)
            rc = git_index_add_bypath(index.get(), path.c_str());
    if (rc == 0)
        rc = git_index_write(index.get());
    return rc;
}

/* Brings the working files and the index to `target` without losing local work: 0, or -1 with `message`
 * set and the folder as it was. head_id NULL: the branch has no commit yet. `kept` receives the files that
 * were already there with the target's content. */
static int _k_git_pull_checkout(K_GIT_REPO *repo, const git_object *target, const git_oid *head_id,
                                std::vector<std::string> &kept)
{
    git_checkout_options co;
    git_checkout_options_init(&co, GIT_CHECKOUT_OPTIONS_VERSION);
    // An ignored file is the user's all the same (the settings file is one).
    co.checkout_strategy = GIT_CHECKOUT_SAFE | GIT_CHECKOUT_DONT_OVERWRITE_IGNORED;
    co.notify_flags = GIT_CHECKOUT_NOTIFY_CONFLICT;
    co.notify_cb = _k_git_conflict_cb;
    KGitCheckoutConflicts found{repo->repo, false, {}, {}};
    co.notify_payload = &found;
    int rc = git_checkout_tree(repo->repo, target, &co);
    if (rc == GIT_ECONFLICT && found.differing.empty() && !found.same.empty()) {
        // Only files already holding origin's content are in the way (a second machine's own copy of a
        // file both created): the checkout leaves them as they are and they become tracked.
        found = KGitCheckoutConflicts{repo->repo, true, {}, {}};
        co.checkout_strategy |= GIT_CHECKOUT_ALLOW_CONFLICTS;
        rc = git_checkout_tree(repo->repo, target, &co);
        kept = found.same;
        if (rc == 0)
            rc = _k_git_stage_paths(repo->repo, kept);
    }
    if (rc != 0 && !found.differing.empty()) {
        k_log(ERR, "k_git_pull: checkout would overwrite %zu local file(s), first '%s'", found.differing.size(),
              found.differing[0].c_str());
        _k_git_set_overwrite_message(repo, found.differing);
        return -1;
    }
    if (rc != 0) {
        _k_git_log_error("k_git_pull: checkout");
        _k_git_set_message(repo, "pull failed: cannot update working files: %s",
                           _k_git_last_error_or("unknown error"));
        // A checkout that failed after writing some files (the index could not be written, say)
        // must not leave them ahead of the branch.
        _k_git_checkout_back(repo->repo, head_id, target, GIT_CHECKOUT_SAFE, kept);
        return -1;
    }
    return 0;
}

/* Moves the current branch onto `remote_id`, or, when it has no commit yet, creates it there tracking
 * origin's branch of the same name. */
static int _k_git_move_branch(K_GIT_REPO *repo, bool unborn, const git_oid *remote_id, const char *branch,
                              const char **failure_context, const char **failure_text)
{
    *failure_context = "k_git_pull: get HEAD ref";
    *failure_text = "pull failed: cannot get HEAD reference";
    git_reference *raw_head = NULL;
    git_reference *raw_moved = NULL;
    int rc = unborn ? git_reference_lookup(&raw_head, repo->repo, "HEAD") : git_repository_head(&raw_head, repo->repo);
    KGitRef head(raw_head);
    const char *unborn_target = unborn && rc == 0 ? git_reference_symbolic_target(head.get()) : NULL;
    if (rc == 0 && unborn && !unborn_target)
        rc = -1;
    if (rc != 0)
        return rc;
    *failure_context = unborn ? "k_git_pull: create branch" : "k_git_pull: set target";
    *failure_text = "pull failed: cannot fast-forward HEAD";
    if (unborn)
        rc = git_reference_create(&raw_moved, repo->repo, unborn_target, remote_id, 0, "pull: fast-forward");
    else
        rc = git_reference_set_target(&raw_moved, head.get(), remote_id, "pull: fast-forward");
    KGitRef moved(raw_moved);
    if (rc == 0 && unborn) {
        // As a clone would: the branch follows origin's from now on. The pull itself is done either way.
        std::string upstream = std::string(K_GIT_REMOTE_NAME "/") + branch;
        if (git_branch_set_upstream(moved.get(), upstream.c_str()) != 0)
            _k_git_log_error("k_git_pull: set upstream");
    }
    return rc;
}

int k_git_pull(K_GIT_REPO *repo)
{
    k_assert(repo, return -1);
    k_assert(repo->repo, return -1);
    _k_git_init_once();

    auto fail = [&](const char *context, const char *text) {
        if (context)
            _k_git_log_error(context);
        _k_git_set_message(repo, "%s", text);
        return -1;
    };

    int rc = _k_git_fetch_origin(repo, "pull");
    if (rc == -1)
        return fail("k_git_pull: remote lookup", "pull failed: remote 'origin' not found");
    if (rc != 0) {
        _k_git_log_error("k_git_pull: fetch");
        _k_git_set_message(repo, "pull failed: fetch error: %s", _k_git_last_error_or("unknown error"));
        return -1;
    }

    char branch[K_GIT_BRANCH_SIZE];
    char tracking[K_GIT_REFSPEC_SIZE];
    rc = _k_git_tracking_ref(repo, branch, sizeof branch, tracking, sizeof tracking);
    if (rc == -1) {
        k_log(ERR, "k_git_pull: cannot determine current branch");
        return fail(NULL, "pull failed: cannot determine current branch");
    }
    git_oid remote_id, head_id;
    if (rc != 0 || git_reference_name_to_id(&remote_id, repo->repo, tracking) != 0) {
        _k_git_log_error("k_git_pull: remote ref lookup");
        _k_git_set_message(repo, "pull failed: no remote tracking branch for '%s'", branch);
        return -1;
    }
    // A branch without a commit yet (a data folder just set up on a second machine) is fast-forwarded
    // from nothing: origin's branch is checked out.
    int unborn = git_repository_head_unborn(repo->repo);
    if (unborn < 0)
        return fail("k_git_pull: HEAD lookup", "pull failed: cannot read HEAD");
    if (!unborn) {
        if (git_reference_name_to_id(&head_id, repo->repo, "HEAD") != 0)
            return fail("k_git_pull: HEAD lookup", "pull failed: cannot read HEAD");
        if (git_oid_equal(&remote_id, &head_id)) {
            k_log(INFO, "k_git_pull: already up to date");
            _k_git_set_message(repo, "already up to date");
            return 0;
        }

        git_annotated_commit *raw_annotated = NULL;
        if (git_annotated_commit_lookup(&raw_annotated, repo->repo, &remote_id) != 0)
            return fail("k_git_pull: annotated commit lookup", "pull failed: cannot lookup remote commit");
        KGitAnnotated annotated(raw_annotated);
        git_merge_analysis_t analysis;
        git_merge_preference_t preference;
        const git_annotated_commit *heads[1] = {annotated.get()};
        if (git_merge_analysis(&analysis, &preference, repo->repo, heads, 1) != 0)
            return fail("k_git_pull: merge analysis", "pull failed: merge analysis error");
        if (analysis & GIT_MERGE_ANALYSIS_UP_TO_DATE) {
            k_log(INFO, "k_git_pull: already up to date");
            _k_git_set_message(repo, "already up to date");
            return 0;
        }
        if (!(analysis & GIT_MERGE_ANALYSIS_FASTFORWARD)) {
            k_log(ERR, "k_git_pull: cannot fast-forward, manual merge required");
            return fail(NULL, "pull failed: cannot fast-forward, manual merge required");
        }
    }
    const git_oid *old_id = unborn ? NULL : &head_id;

    // The working files move first, keeping local changes that do not collide; the branch moves only
    // after that, so a failed pull leaves branch and files where they were.
    git_object *raw_target = NULL;
    if (git_object_lookup(&raw_target, repo->repo, &remote_id, GIT_OBJECT_COMMIT) != 0)
        return fail("k_git_pull: remote commit lookup", "pull failed: cannot lookup remote commit");
    KGitObject target(raw_target);
    std::vector<std::string> kept;
    if (_k_git_pull_checkout(repo, target.get(), old_id, kept) != 0)
        return -1;

    const char *failure_context = NULL;
    const char *failure_text = NULL;
    if (_k_git_move_branch(repo, unborn, &remote_id, branch, &failure_context, &failure_text) != 0) {
        _k_git_log_error(failure_context);
        _k_git_checkout_back(repo->repo, old_id, target.get(), GIT_CHECKOUT_SAFE, kept);
        _k_git_set_message(repo, "%s", failure_text);
        return -1;
    }
    k_log(INFO, "k_git_pull: fast-forwarded %s", branch);
    _k_git_set_message(repo, "pulled '%s': fast-forwarded to latest", branch);
    return 0;
}

int k_git_push(K_GIT_REPO *repo)
{
    k_assert(repo, return -1);
    k_assert(repo->repo, return -1);
    _k_git_init_once();
    int unborn = git_repository_head_unborn(repo->repo);
    if (unborn < 0) {
        _k_git_log_error("k_git_push: head_unborn");
        _k_git_set_message(repo, "push failed: unable to check HEAD");
        return -1;
    }
    if (unborn == 1) {
        k_log(ERR, "k_git_push: repository has no commits, commit first before pushing");
        _k_git_set_message(repo, "push failed: no commits yet, commit first");
        return -1;
    }
    char branch[K_GIT_BRANCH_SIZE];
    if (k_git_current_branch(repo, branch, sizeof branch) != 0) {
        k_log(ERR, "k_git_push: cannot determine current branch");
        _k_git_set_message(repo, "push failed: cannot determine current branch");
        return -1;
    }
    char refspec[K_GIT_REFSPEC_SIZE];
    snprintf(refspec, sizeof refspec, "refs/heads/%s:refs/heads/%s", branch, branch);

    KGitRemote remote;
    if (_k_git_origin_copy(repo, remote) != 0) {
        _k_git_log_error("k_git_push: remote lookup");
        _k_git_set_message(repo, "push failed: remote 'origin' not found");
        return -1;
    }
    K_GIT_REMOTE_CALL call;
    git_push_options opts;
    git_push_options_init(&opts, GIT_PUSH_OPTIONS_VERSION);
    opts.pb_parallelism = 1;
    _k_git_remote_callbacks(&opts.callbacks, repo, &call);
    char *spec = refspec;
    git_strarray refspecs = {&spec, 1};
    int rc = git_remote_push(remote.get(), &refspecs, &opts);
    remote.reset();
    if (rc != 0) {
        _k_git_log_error("k_git_push");
        _k_git_set_message(repo, "push failed: %s", _k_git_last_error_or("unknown error"));
        return -1;
    }
    if (call.push_status[0]) {
        k_log(ERR, "k_git_push: origin refused %s: %s", branch, call.push_status);
        _k_git_set_message(repo, "push failed: %s", call.push_status);
        return -1;
    }
    k_log(INFO, "k_git_push: pushed %s to origin", branch);
    _k_git_set_message(repo, "pushed '%s' to origin", branch);
    return 0;
}

int k_git_ahead_behind(K_GIT_REPO *repo, size_t *ahead, size_t *behind)
{
    k_assert(repo, return -1);
    k_assert(repo->repo, return -1);
    _k_git_init_once();
    if (ahead)
        *ahead = 0;
    if (behind)
        *behind = 0;
    int unborn = git_repository_head_unborn(repo->repo);
    if (unborn < 0) {
        _k_git_log_error("k_git_ahead_behind: head_unborn");
        _k_git_set_message(repo, "ahead/behind: unable to check HEAD");
        return -1;
    }
    if (unborn == 1) {
        _k_git_set_message(repo, "no commits yet");
        return 0;
    }
    char branch[K_GIT_AHEAD_BEHIND_BRANCH_SIZE];
    if (k_git_current_branch(repo, branch, sizeof branch) != 0) {
        _k_git_set_message(repo, "ahead/behind: cannot determine current branch");
        return -1;
    }
    git_oid head_id, remote_id;
    if (git_reference_name_to_id(&head_id, repo->repo, "HEAD") != 0) {
        _k_git_log_error("k_git_ahead_behind: HEAD lookup");
        _k_git_set_message(repo, "ahead/behind: cannot read HEAD");
        return -1;
    }
    char tracking[K_GIT_REF_SIZE];
    int n = snprintf(tracking, sizeof tracking, "refs/remotes/" K_GIT_REMOTE_NAME "/%s", branch);
    if (n < 0 || (size_t)n >= sizeof tracking) {
        _k_git_set_message(repo, "ahead/behind: branch name too long");
        return -1;
    }
    int rc = git_reference_name_to_id(&remote_id, repo->repo, tracking);
    if (rc == GIT_ENOTFOUND || rc == GIT_EINVALIDSPEC) {
        _k_git_set_message(repo, "ahead/behind: no remote tracking branch for '%s'", branch);
        return -1;
    }
    if (rc != 0) {
        _k_git_log_error("k_git_ahead_behind: remote tracking ref lookup");
        const git_error *e = git_error_last();
        if (e && e->message)
            _k_git_set_message(repo, "ahead/behind: %s", e->message);
        else
            _k_git_set_message(repo, "ahead/behind: failed to read remote tracking branch");
        return -1;
    }
    if (git_oid_equal(&head_id, &remote_id)) {
        _k_git_set_message(repo, "up to date with origin/%s", branch);
        return 0;
    }
    size_t a = 0, b = 0;
    if (git_graph_ahead_behind(&a, &b, repo->repo, &head_id, &remote_id) != 0) {
        _k_git_log_error("k_git_ahead_behind: graph_ahead_behind");
        _k_git_set_message(repo, "ahead/behind: comparison failed");
        return -1;
    }
    if (ahead)
        *ahead = a;
    if (behind)
        *behind = b;
    _k_git_set_message(repo, "origin/%s: %zu ahead, %zu behind", branch, a, b);
    return 0;
}
