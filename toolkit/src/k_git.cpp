/* Local operations of the git wrapper: handle life cycle, status, index, commits, history, diffs,
 * checkout and branches. */
#include "k_git.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <mutex>
#include <string>

#include "k_git_internal.h"
#include "k_log.h"

/* ---------------------------------------------------------------------------------------------------- */
/* shared helpers                                                                                        */

void _k_git_init_once(void)
{
    // Owner validation is left at the library's default: a repository planted by another user must
    // not be trusted silently.
    static std::once_flag once;
    // std::call_once runs the library start-up exactly once per process, even when several threads
    // open or create handles at the same moment; later calls return at once.
    std::call_once(once, [] { git_libgit2_init(); });
}

const char *_k_git_last_error_or(const char *fallback)
{
    // The library keeps its last error per thread, so this reads the failure of the most recent
    // call made on this same thread; without one the caller's fallback text is returned.
    const git_error *e = git_error_last();
    return (e && e->message) ? e->message : fallback;
}

void _k_git_log_error(const char *context)
{
    // Like _k_git_last_error_or, this relies on the failing call having run on this thread just
    // before; each public function calls it right after the call that failed.
    const git_error *e = git_error_last();
    if (e && e->message)
        k_log(ERR, "%s: %s", context, e->message);
    else
        k_log(ERR, "%s: unknown libgit2 error", context);
}

void _k_git_set_message(K_GIT_REPO *repo, const char *format, ...)
{
    // A NULL handle is ignored, so callers may report on a handle they could not build.
    if (!repo)
        return;
    // Clearing first and forcing the last byte to zero keeps the buffer a terminated string
    // whatever vsnprintf does; a text longer than the buffer is cut short, and an encoding error
    // (n < 0) leaves it empty.
    memset(repo->message, 0, sizeof repo->message);
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(repo->message, sizeof repo->message, format, ap);
    va_end(ap);
    if (n < 0)
        repo->message[0] = 0;
    repo->message[sizeof repo->message - 1] = 0;
}

void _k_git_free_auth(K_GIT_REMOTE_AUTH **auth)
{
    // Takes the address of the handle's pointer so Free can act on the caller's variable; a NULL
    // record is a no-op, which lets k_git_close call this whether or not credentials were ever
    // set.
    if (!*auth)
        return;
    free((*auth)->username);
    free((*auth)->password);
    free((*auth)->public_key);
    free((*auth)->private_key);
    free((*auth)->passphrase);
    Free(*auth);
}

// Element destructors handed to list_push, so each list frees its own items with the allocator
// that made them.
static void _k_git_free_status_entry(void *ptr) { free(ptr); }
static void _k_git_free_commit_info(void *ptr) { free(ptr); }
static void _k_git_free_branch_name(void *ptr) { free(ptr); }

/* A one-entry path list over a caller's text (libgit2 never writes through it). */
struct KGitPathList {
    // The array points at this member, so the object must stay where it was built and outlive
    // every use of array: a copy would still point into the original. Callers build it in the
    // block that makes the library call.
    char *path;
    git_strarray array;
    explicit KGitPathList(const char *p) : path(const_cast<char *>(p)), array{&path, 1} {}
};

/* The repository's index, re-read first when the file changed on disk: the library keeps its copy in
 * memory, and writing a stale copy back would undo what another program staged meanwhile. */
static int _k_git_index(git_repository *r, KGitIndex &index)
{
    // git_repository_index hands back the repository's own shared index object, so re-reading it
    // here also refreshes the copy later calls on the repository use. On failure the holder gets
    // whatever the call left in raw and the error code is returned unchanged.
    git_index *raw = NULL;
    int rc = git_repository_index(&raw, r);
    index.reset(raw);
    if (rc == 0)
        rc = git_index_read(index.get(), 0);
    return rc;
}

/* ---------------------------------------------------------------------------------------------------- */
/* handle                                                                                                */

static K_GIT_REPO *_k_git_new_handle(const char *path, const char *strdup_failure)
{
    K_GIT_REPO *kgit = NULL;
    // Malloc's result is checked by k_assert, which returns NULL from this function when the
    // allocation failed.
    Malloc(kgit, K_GIT_REPO, 1);
    k_assert(kgit, return NULL);
    // A failed copy of the path is only logged: the handle is still returned, with path NULL, and
    // the caller goes on to open or create the repository.
    kgit->path = strdup(path);
    if (!kgit->path)
        k_log(ERR, "%s", strdup_failure);
    return kgit;
}

static void _k_git_drop_handle(K_GIT_REPO **kgit)
{
    // Frees only the path and the record; the repository and credentials are released by the
    // caller before this, as k_git_close does.
    free((*kgit)->path);
    Free(*kgit);
}

K_GIT_REPO *k_git_open(const char *path)
{
    k_assert(path, return NULL);
    _k_git_init_once();
    K_GIT_REPO *kgit = _k_git_new_handle(path, "k_git_open: strdup failed");
    if (!kgit)
        return NULL;
    // On failure the half-built handle is dropped here, so the caller never sees a handle without
    // an open repository.
    if (git_repository_open(&kgit->repo, path) != 0) {
        _k_git_log_error("k_git_open");
        _k_git_drop_handle(&kgit);
        return NULL;
    }
    return kgit;
}

K_GIT_REPO *k_git_init_ex(const char *path, const char *initial_head)
{
    k_assert(path, return NULL);
    _k_git_init_once();
    K_GIT_REPO *kgit = _k_git_new_handle(path, "k_git_init_ex: strdup failed");
    if (!kgit)
        return NULL;
    git_repository_init_options opts;
    git_repository_init_options_init(&opts, GIT_REPOSITORY_INIT_OPTIONS_VERSION);
    // MKPATH creates any missing folders along the path; a mode of 0 keeps the process umask for
    // the created files.
    opts.flags = GIT_REPOSITORY_INIT_MKPATH;
    opts.mode = 0;
    // An empty initial_head is treated like NULL, leaving the library to choose the first branch
    // name.
    if (initial_head && initial_head[0])
        opts.initial_head = initial_head;
    if (git_repository_init_ext(&kgit->repo, path, &opts) != 0) {
        _k_git_log_error("k_git_init_ex");
        _k_git_drop_handle(&kgit);
        return NULL;
    }
    return kgit;
}

K_GIT_REPO *k_git_init(const char *path) { return k_git_init_ex(path, NULL); }

void k_git_close(K_GIT_REPO **repo)
{
    k_assert(repo, return);
    k_assert(*repo, return);
    // The origin is dropped while the repository is still open, then the repository, then the
    // credentials, and the record last, since each earlier step reads fields of the record.
    _k_git_drop_origin(*repo);
    git_repository_free((*repo)->repo);
    (*repo)->repo = NULL;
    _k_git_free_auth(&(*repo)->auth);
    _k_git_drop_handle(repo);
}

/* ---------------------------------------------------------------------------------------------------- */
/* status and index                                                                                      */

static int _k_git_status_flags(unsigned int s)
{
    // Folds the index-side and working-side bits into one set. Example: a file staged as new and
    // then edited again gives INDEX_NEW | WT_MODIFIED, traced to K_GIT_STATUS_NEW |
    // K_GIT_STATUS_STAGED | K_GIT_STATUS_MODIFIED.
    int flags = 0;
    if (s & GIT_STATUS_INDEX_NEW)
        flags |= K_GIT_STATUS_NEW | K_GIT_STATUS_STAGED;
    if (s & GIT_STATUS_INDEX_MODIFIED)
        flags |= K_GIT_STATUS_MODIFIED | K_GIT_STATUS_STAGED;
    if (s & GIT_STATUS_INDEX_DELETED)
        flags |= K_GIT_STATUS_DELETED | K_GIT_STATUS_STAGED;
    // A staged rename or type change has no kind of its own here, but it is staged: without the flag
    // the caller would see nothing to commit.
    if (s & (GIT_STATUS_INDEX_RENAMED | GIT_STATUS_INDEX_TYPECHANGE))
        flags |= K_GIT_STATUS_STAGED;
    // Working-side bits add a kind without STAGED, so a caller can tell "changed but not staged"
    // by the missing STAGED flag.
    if (s & GIT_STATUS_WT_NEW)
        flags |= K_GIT_STATUS_NEW;
    if (s & GIT_STATUS_WT_MODIFIED)
        flags |= K_GIT_STATUS_MODIFIED;
    if (s & GIT_STATUS_WT_DELETED)
        flags |= K_GIT_STATUS_DELETED;
    return flags;
}

LIST *k_git_status(K_GIT_REPO *repo)
{
    k_assert(repo, return NULL);
    k_assert(repo->repo, return NULL);
    git_status_options opts;
    git_status_options_init(&opts, GIT_STATUS_OPTIONS_VERSION);
    opts.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
    // Untracked files are listed one by one, even inside untracked folders, and renames between
    // HEAD and the index are detected so a staged rename shows under its new name.
    opts.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS |
                 GIT_STATUS_OPT_RENAMES_HEAD_TO_INDEX;
    git_status_list *raw = NULL;
    if (git_status_list_new(&raw, repo->repo, &opts) != 0) {
        _k_git_log_error("k_git_status");
        return NULL;
    }
    KGitPtr<git_status_list, git_status_list_free> statuses(raw);
    LIST *list = new_generic_list(0);
    k_assert(list, return NULL);
    // Entries that cannot be read or allocated are skipped, so the list may hold fewer items than
    // the library reported; an empty repository gives an empty list, not NULL.
    size_t count = git_status_list_entrycount(statuses.get());
    for (size_t i = 0; i < count; i++) {
        const git_status_entry *e = git_status_byindex(statuses.get(), i);
        if (!e)
            continue;
        K_GIT_STATUS_ENTRY *se = NULL;
        Malloc(se, K_GIT_STATUS_ENTRY, 1);
        if (!se)
            continue;
        const char *path = NULL;
        // The path is chosen in order: the staged side's new name (the target of a staged rename),
        // then the working side's new name, then its old name; with none of them the entry is kept
        // with an empty path.
        if (e->head_to_index && e->head_to_index->new_file.path)
            path = e->head_to_index->new_file.path;
        else if (e->index_to_workdir && e->index_to_workdir->new_file.path)
            path = e->index_to_workdir->new_file.path;
        else if (e->index_to_workdir)
            path = e->index_to_workdir->old_file.path;
        // A path longer than the entry's buffer is cut short rather than dropped.
        snprintf(se->path, sizeof se->path, "%s", path ? path : "");
        se->flags = _k_git_status_flags(e->status);
        // When the list refuses the item, ownership stays here and it is freed at once.
        if (!list_push(list, se, _k_git_free_status_entry))
            free(se);
    }
    return list;
}

/* True when `filepath` is gone from the working folder (so staging it means removing it). */
static bool _k_git_missing_in_workdir(git_repository *r, const char *filepath)
{
    // A bare repository has no working folder, so nothing there is ever "missing".
    const char *workdir = git_repository_workdir(r);
    if (!workdir)
        return false;
    // The library's working folder path ends in a separator, so plain concatenation with the
    // repository-relative path gives the full name.
    std::string full = std::string(workdir) + filepath;
    struct stat st;
    // lstat is used so a dangling symbolic link still counts as present; ENOTDIR covers a path
    // whose parent folder has since become a file. Other errors (such as no permission) count as
    // present.
    return lstat(full.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

int k_git_stage(K_GIT_REPO *repo, const char *filepath)
{
    k_assert(repo, return -1);
    k_assert(repo->repo, return -1);
    k_assert(filepath, return -1);
    KGitIndex index;
    int rc = _k_git_index(repo->repo, index);
    if (rc == 0) {
        size_t len = strlen(filepath);
        // A trailing slash marks a folder: "src/" is staged as a path pattern covering everything
        // below it, new and changed files through add_all and deleted ones through update_all.
        if (len > 0 && filepath[len - 1] == '/') {
            KGitPathList spec(filepath);
            rc = git_index_add_all(index.get(), &spec.array, GIT_INDEX_ADD_DEFAULT, NULL, NULL);
            // Adding never drops entries whose files are gone; updating does.
            if (rc == 0)
                rc = git_index_update_all(index.get(), &spec.array, NULL, NULL);
        } else if (_k_git_missing_in_workdir(repo->repo, filepath) &&
                   git_index_get_bypath(index.get(), filepath, 0) != NULL) {
            rc = git_index_remove_bypath(index.get(), filepath);
        } else {
            rc = git_index_add_bypath(index.get(), filepath);
        }
        // The index is written to disk only after every change succeeded; on failure the file is
        // left as it was.
        if (rc == 0)
            rc = git_index_write(index.get());
    }
    if (rc != 0) {
        _k_git_log_error("k_git_stage");
        _k_git_set_message(repo, "stage failed: %s", filepath);
        return -1;
    }
    _k_git_set_message(repo, "staged: %s", filepath);
    return 0;
}

int k_git_stage_all(K_GIT_REPO *repo)
{
    k_assert(repo, return -1);
    k_assert(repo->repo, return -1);
    KGitIndex index;
    int rc = _k_git_index(repo->repo, index);
    // A NULL pattern matches every path, so together the two calls stage new, changed and deleted
    // files in the whole working folder.
    if (rc == 0)
        rc = git_index_add_all(index.get(), NULL, GIT_INDEX_ADD_DEFAULT, NULL, NULL);
    if (rc == 0)
        rc = git_index_update_all(index.get(), NULL, NULL, NULL);
    if (rc == 0)
        rc = git_index_write(index.get());
    if (rc != 0) {
        _k_git_log_error("k_git_stage_all");
        _k_git_set_message(repo, "stage all failed");
        return -1;
    }
    _k_git_set_message(repo, "all files staged");
    return 0;
}

int k_git_unstage(K_GIT_REPO *repo, const char *filepath)
{
    k_assert(repo, return -1);
    k_assert(repo->repo, return -1);
    k_assert(filepath, return -1);
    git_reference *raw_head = NULL;
    // With no commit yet HEAD cannot be resolved; only that case is turned into success, while any
    // other error ends the call.
    int rc = git_repository_head(&raw_head, repo->repo);
    KGitRef head(raw_head);
    git_object *raw_target = NULL;
    if (rc == 0)
        rc = git_reference_peel(&raw_target, head.get(), GIT_OBJECT_COMMIT);
    else if (rc == GIT_EUNBORNBRANCH || rc == GIT_ENOTFOUND)
        rc = 0; // no commit yet: a NULL target takes the path out of the index
    KGitObject target(raw_target);
    KGitIndex index;
    // The index is re-read before the reset so the reset starts from the file on disk and not a
    // stale in-memory copy that would overwrite another program's staging.
    if (rc == 0)
        rc = _k_git_index(repo->repo, index);
    if (rc == 0) {
        KGitPathList spec(filepath);
        // Resets only the given path in the index to its content in the HEAD commit, leaving the
        // working file alone; with a NULL target the entry is simply removed.
        rc = git_reset_default(repo->repo, target.get(), &spec.array);
    }
    if (rc != 0) {
        _k_git_log_error("k_git_unstage");
        _k_git_set_message(repo, "unstage failed: %s", filepath);
        return -1;
    }
    _k_git_set_message(repo, "unstaged: %s", filepath);
    return 0;
}

int k_git_commit(K_GIT_REPO *repo, const char *message, const char *author_name, const char *author_email)
{
    k_assert(repo, return -1);
    k_assert(repo->repo, return -1);
    k_assert(message, return -1);
    k_assert(author_name, return -1);
    k_assert(author_email, return -1);

    // Every failure below logs the library's error and stores the given text as the handle's
    // message; the return value is always -1.
    auto fail = [&](const char *text) {
        _k_git_log_error("k_git_commit");
        _k_git_set_message(repo, "%s", text);
        return -1;
    };
    KGitIndex index;
    if (_k_git_index(repo->repo, index) != 0)
        return fail("commit failed: cannot open index");
    git_oid tree_id;
    // Builds the tree from exactly what is staged, so unstaged edits never reach the commit.
    if (git_index_write_tree(&tree_id, index.get()) != 0)
        return fail("commit failed: cannot write tree");
    git_tree *raw_tree = NULL;
    if (git_tree_lookup(&raw_tree, repo->repo, &tree_id) != 0)
        return fail("commit failed: cannot lookup tree");
    KGitTree tree(raw_tree);
    git_signature *raw_sig = NULL;
    // One signature made with the current time serves as both author and committer.
    if (git_signature_now(&raw_sig, author_name, author_email) != 0)
        return fail("commit failed: cannot create signature");
    KGitPtr<git_signature, git_signature_free> sig(raw_sig);

    git_reference *raw_head = NULL;
    git_object *raw_parent = NULL;
    // When HEAD cannot be resolved to a commit (as in a fresh repository) parent stays NULL and
    // the commit below is a root commit with no parents.
    if (git_repository_head(&raw_head, repo->repo) == 0)
        git_reference_peel(&raw_parent, raw_head, GIT_OBJECT_COMMIT);
    KGitRef head(raw_head);
    KGitObject parent(raw_parent);
    const git_commit *parents[1] = {(const git_commit *)parent.get()};

    git_oid commit_id;
    // Passing "HEAD" makes the library move the current branch (or the detached HEAD) to the new
    // commit as part of the same call.
    if (git_commit_create(&commit_id, repo->repo, "HEAD", sig.get(), sig.get(), "UTF-8", message, tree.get(),
                          parent ? 1 : 0, parent ? parents : NULL) != 0)
        return fail("commit failed");
    char hex[GIT_OID_HEXSZ + 1];
    git_oid_tostr(hex, sizeof hex, &commit_id);
    // The message shows the first 8 hex digits of the new id followed by the commit text.
    _k_git_set_message(repo, "committed %.8s: %s", hex, message);
    return 0;
}

/* ---------------------------------------------------------------------------------------------------- */
/* history and diffs                                                                                     */

LIST *k_git_log(K_GIT_REPO *repo, size_t max_count)
{
    k_assert(repo, return NULL);
    k_assert(repo->repo, return NULL);
    git_revwalk *raw_walk = NULL;
    if (git_revwalk_new(&raw_walk, repo->repo) != 0) {
        _k_git_log_error("k_git_log");
        return NULL;
    }
    KGitPtr<git_revwalk, git_revwalk_free> walk(raw_walk);
    // Commits are ordered by time, newest first, starting from HEAD.
    git_revwalk_sorting(walk.get(), GIT_SORT_TIME);
    // Pushing HEAD fails on a repository with no commits; that case yields an empty list, while a
    // real error (or a HEAD that exists but cannot be walked) yields NULL.
    if (git_revwalk_push_head(walk.get()) != 0) {
        int unborn = git_repository_head_unborn(repo->repo);
        if (unborn == 1)
            return new_generic_list(0);
        if (unborn < 0)
            _k_git_log_error("k_git_log");
        return NULL;
    }
    LIST *list = new_generic_list(0);
    k_assert(list, return NULL);
    git_oid id;
    // At most max_count commits are collected, so 0 gives an empty list; a commit that cannot be
    // looked up or allocated is skipped and does not count.
    while (list->nb_items < max_count && git_revwalk_next(&id, walk.get()) == 0) {
        git_commit *raw_commit = NULL;
        if (git_commit_lookup(&raw_commit, repo->repo, &id) != 0) {
            _k_git_log_error("k_git_log");
            continue;
        }
        KGitCommit commit(raw_commit);
        K_GIT_COMMIT_INFO *info = NULL;
        Malloc(info, K_GIT_COMMIT_INFO, 1);
        if (!info)
            continue;
        char hex[GIT_OID_HEXSZ + 1];
        git_oid_tostr(hex, sizeof hex, &id);
        // hash gets the full hex id and short_hash its first 8 digits, each cut to its buffer.
        snprintf(info->hash, sizeof info->hash, "%s", hex);
        snprintf(info->short_hash, sizeof info->short_hash, "%.8s", hex);
        const char *msg = git_commit_message(commit.get());
        if (msg)
            snprintf(info->message, sizeof info->message, "%s", msg);
        const git_signature *author = git_commit_author(commit.get());
        if (author) {
            // Author is stored as "name <email>", with missing parts left empty; time is the
            // author's timestamp in seconds.
            snprintf(info->author, sizeof info->author, "%s <%s>", author->name ? author->name : "",
                     author->email ? author->email : "");
            info->time = (int64_t)author->when.time;
        }
        if (!list_push(list, info, _k_git_free_commit_info))
            free(info);
    }
    return list;
}

static int _k_git_diff_print_cb(const git_diff_delta *delta, const git_diff_hunk *hunk, const git_diff_line *line,
                                void *payload)
{
    (void)delta;
    (void)hunk;
    // Empty lines carry nothing to print and are skipped; returning 0 in every case keeps the
    // library printing the rest of the diff.
    if (!line || !line->content || line->content_len == 0)
        return 0;
    char *tmp = NULL;
    // The library's line content is not zero-terminated, so it is copied into a larger buffer
    // before being formatted with %s.
    Malloc(tmp, char, line->content_len + 2);
    if (!tmp)
        return 0;
    memcpy(tmp, line->content, line->content_len);
    // Each line is prefixed with its origin character ('+', '-' or ' ' for patch lines). The
    // payload is the address of the string pointer because appending may replace the string.
    kstrprintf_cat_ex((K_STR **)payload, "%c%s", line->origin, tmp);
    free(tmp);
    return 0;
}

static K_STR *_k_git_diff_to_text(git_diff *diff)
{
    // The text starts with room for 256 bytes and grows as lines are appended; NULL is returned
    // only when it cannot be created.
    K_STR *text = new_kstr(256);
    if (!text)
        return NULL;
    git_diff_print(diff, GIT_DIFF_FORMAT_PATCH, _k_git_diff_print_cb, &text);
    return text;
}

K_STR *k_git_diff_workdir(K_GIT_REPO *repo)
{
    k_assert(repo, return NULL);
    k_assert(repo->repo, return NULL);
    KGitIndex index;
    git_diff *raw_diff = NULL;
    if (_k_git_index(repo->repo, index) != 0) {
        _k_git_log_error("k_git_diff_workdir");
        return NULL;
    }
    // Compares the freshly read index with the working folder, so the result shows unstaged edits
    // only; staged changes are not part of it.
    if (git_diff_index_to_workdir(&raw_diff, repo->repo, index.get(), NULL) != 0) {
        _k_git_log_error("k_git_diff_workdir");
        return NULL;
    }
    KGitPtr<git_diff, git_diff_free> diff(raw_diff);
    return _k_git_diff_to_text(diff.get());
}

/* The tree of the commit a revision text names. */
static int _k_git_revision_tree(git_repository *r, const char *revision, KGitTree &tree)
{
    git_object *raw = NULL;
    // Any revision text the library parses is accepted ("HEAD", a branch name, a full or short
    // id).
    if (git_revparse_single(&raw, r, revision) != 0)
        return -1;
    KGitObject obj(raw);
    git_commit *raw_commit = NULL;
    // The parsed object's id is looked up as a commit, so a revision naming a tree, a blob or an
    // annotated tag object fails here.
    if (git_commit_lookup(&raw_commit, r, git_object_id(obj.get())) != 0)
        return -1;
    KGitCommit commit(raw_commit);
    git_tree *raw_tree = NULL;
    if (git_commit_tree(&raw_tree, commit.get()) != 0)
        return -1;
    tree.reset(raw_tree);
    return 0;
}

K_STR *k_git_diff_commits(K_GIT_REPO *repo, const char *hash_a, const char *hash_b)
{
    k_assert(repo, return NULL);
    k_assert(repo->repo, return NULL);
    k_assert(hash_a, return NULL);
    k_assert(hash_b, return NULL);
    KGitTree tree_a, tree_b;
    git_diff *raw_diff = NULL;
    // The first failing step ends the chain; the diff runs from a to b, so '+' lines are what b
    // has and a lacks.
    if (_k_git_revision_tree(repo->repo, hash_a, tree_a) != 0 ||
        _k_git_revision_tree(repo->repo, hash_b, tree_b) != 0 ||
        git_diff_tree_to_tree(&raw_diff, repo->repo, tree_a.get(), tree_b.get(), NULL) != 0) {
        _k_git_log_error("k_git_diff_commits");
        return NULL;
    }
    KGitPtr<git_diff, git_diff_free> diff(raw_diff);
    return _k_git_diff_to_text(diff.get());
}

/* ---------------------------------------------------------------------------------------------------- */
/* checkout                                                                                              */

int k_git_checkout_path(K_GIT_REPO *repo, const char *filepath)
{
    k_assert(repo, return -1);
    k_assert(repo->repo, return -1);
    k_assert(filepath, return -1);
    // Only what HEAD has can be restored: a forced checkout of a path HEAD lacks would delete a new
    // file, staged or not, and call it restored.
    git_reference *raw_head = NULL;
    git_object *raw_tree = NULL;
    git_tree_entry *raw_entry = NULL;
    int rc = git_repository_head(&raw_head, repo->repo);
    KGitRef head(raw_head);
    if (rc == 0)
        rc = git_reference_peel(&raw_tree, head.get(), GIT_OBJECT_TREE);
    KGitObject tree(raw_tree);
    if (rc == 0)
        rc = git_tree_entry_bypath(&raw_entry, (git_tree *)tree.get(), filepath);
    KGitPtr<git_tree_entry, git_tree_entry_free> entry(raw_entry);
    if (rc == 0) {
        git_checkout_options opts;
        git_checkout_options_init(&opts, GIT_CHECKOUT_OPTIONS_VERSION);
        // A forced checkout overwrites local edits to the path without asking.
        opts.checkout_strategy = GIT_CHECKOUT_FORCE;
        // A file is restored alone, even when its name holds wildcard characters ("env[1].json" must
        // not also overwrite "env1.json"); a folder restores everything under it.
        if (git_tree_entry_type(entry.get()) != GIT_OBJECT_TREE)
            opts.checkout_strategy |= GIT_CHECKOUT_DISABLE_PATHSPEC_MATCH;
        // spec must stay alive until git_checkout_head returns, since opts.paths now points at its
        // member.
        KGitPathList spec(filepath);
        opts.paths = spec.array;
        // Only the listed path is checked out from HEAD; files elsewhere keep their state.
        rc = git_checkout_head(repo->repo, &opts);
    }
    if (rc != 0) {
        _k_git_log_error("k_git_checkout_path");
        _k_git_set_message(repo, "restore failed: %s", filepath);
        return -1;
    }
    _k_git_set_message(repo, "restored: %s", filepath);
    return 0;
}

/* Checks out `treeish` with the given strategy (the current HEAD is the baseline). */
static int _k_git_checkout_treeish(git_repository *r, const git_object *treeish, unsigned int strategy)
{
    // A thin wrapper so callers choose only the strategy; every caller shown passes
    // GIT_CHECKOUT_FORCE.
    git_checkout_options opts;
    git_checkout_options_init(&opts, GIT_CHECKOUT_OPTIONS_VERSION);
    opts.checkout_strategy = strategy;
    return git_checkout_tree(r, treeish, &opts);
}

void _k_git_checkout_back(git_repository *r, const git_oid *commit_id, const git_object *moved_to,
                          unsigned int strategy, const std::vector<std::string> &kept)
{
    // Puts the working folder back on commit_id after a checkout to moved_to. Using moved_to's
    // tree as the baseline makes the files that checkout wrote count as unmodified, so they are
    // replaced or removed; moved_to must be a commit.
    git_tree *raw_baseline = NULL;
    git_index *raw_kept_out = NULL;
    git_object *raw_old = NULL;
    git_index *raw_nothing = NULL;
    git_checkout_options opts;
    git_checkout_options_init(&opts, GIT_CHECKOUT_OPTIONS_VERSION);
    opts.checkout_strategy = strategy;
    int rc = git_commit_tree(&raw_baseline, (const git_commit *)moved_to);
    KGitTree baseline(raw_baseline);
    KGitIndex kept_out;
    if (rc == 0 && !kept.empty()) {
        // What the checkout wrote is its tree without the files that were already there: those are the
        // user's and must not go as if the checkout had brought them.
        rc = git_index_new(&raw_kept_out);
        kept_out.reset(raw_kept_out);
        if (rc == 0)
            rc = git_index_read_tree(kept_out.get(), baseline.get());
        // Each kept path is dropped from the baseline only if that tree has it, and the loop stops
        // changing the index after the first failure.
        for (const std::string &path : kept)
            if (rc == 0 && git_index_get_bypath(kept_out.get(), path.c_str(), 0))
                rc = git_index_remove(kept_out.get(), path.c_str(), 0);
        // With a baseline index the kept paths look foreign to the checkout, so they are not taken
        // for files the failed checkout wrote.
        opts.baseline_index = kept_out.get();
        KGitIndex index;
        if (rc == 0 && _k_git_index(r, index) == 0) {
            // The kept paths also leave the repository's index, so they stay as the user's own
            // files rather than as tracked entries.
            for (const std::string &path : kept)
                if (git_index_get_bypath(index.get(), path.c_str(), 0))
                    git_index_remove_bypath(index.get(), path.c_str());
            // Written or not (the index may be what is locked), the in-memory copy must match the file.
            if (git_index_write(index.get()) != 0)
                git_index_read(index.get(), 1);
        }
    } else {
        opts.baseline = baseline.get();
    }
    // With a commit to return to, its tree is checked out over the baseline; with none, the
    // empty-index branch below applies.
    if (rc == 0 && commit_id) {
        rc = git_object_lookup(&raw_old, r, commit_id, GIT_OBJECT_COMMIT);
        KGitObject old(raw_old);
        if (rc == 0)
            rc = git_checkout_tree(r, old.get(), &opts);
    } else if (rc == 0) {
        // Back to no commit: an empty index as the target removes what the checkout wrote.
        rc = git_index_new(&raw_nothing);
        KGitIndex nothing(raw_nothing);
        if (rc == 0)
            rc = git_checkout_index(r, nothing.get(), &opts);
    }
    // A failure here is only logged: the caller is already on its own error path and reports that
    // instead.
    if (rc != 0)
        _k_git_log_error("checkout back");
}

int k_git_checkout_commit(K_GIT_REPO *repo, const char *hash)
{
    k_assert(repo, return -1);
    k_assert(repo->repo, return -1);
    k_assert(hash, return -1);
    git_object *raw = NULL;
    // Accepts any revision text, not only a full id, such as a short id or a branch name.
    if (git_revparse_single(&raw, repo->repo, hash) != 0) {
        _k_git_log_error("k_git_checkout_commit");
        return -1;
    }
    KGitObject obj(raw);
    // Files are checked out first and HEAD is detached at the same object only after that worked;
    // a forced checkout discards local edits to tracked files.
    if (_k_git_checkout_treeish(repo->repo, obj.get(), GIT_CHECKOUT_FORCE) != 0 ||
        git_repository_set_head_detached(repo->repo, git_object_id(obj.get())) != 0) {
        _k_git_log_error("k_git_checkout_commit");
        return -1;
    }
    return 0;
}

/* ---------------------------------------------------------------------------------------------------- */
/* branches                                                                                              */

LIST *k_git_list_branches(K_GIT_REPO *repo)
{
    k_assert(repo, return NULL);
    k_assert(repo->repo, return NULL);
    git_branch_iterator *raw_it = NULL;
    // Only local branches are listed, by short name (such as "main", not "refs/heads/main").
    if (git_branch_iterator_new(&raw_it, repo->repo, GIT_BRANCH_LOCAL) != 0) {
        _k_git_log_error("k_git_list_branches");
        return NULL;
    }
    KGitPtr<git_branch_iterator, git_branch_iterator_free> it(raw_it);
    LIST *list = new_generic_list(0);
    k_assert(list, return NULL);
    git_reference *raw_ref = NULL;
    git_branch_t type;
    // Each name is duplicated because the string belongs to the reference, which is freed at the
    // end of every pass; the list owns the copies and frees them with _k_git_free_branch_name.
    while (git_branch_next(&raw_ref, &type, it.get()) == 0) {
        KGitRef ref(raw_ref);
        const char *name = NULL;
        if (git_branch_name(&name, ref.get()) != 0 || !name)
            continue;
        char *copy = strdup(name);
        if (!copy)
            continue;
        if (!list_push(list, copy, _k_git_free_branch_name))
            free(copy);
    }
    return list;
}

int k_git_create_branch(K_GIT_REPO *repo, const char *branch_name)
{
    k_assert(repo, return -1);
    k_assert(repo->repo, return -1);
    k_assert(branch_name, return -1);
    git_reference *raw_head = NULL;
    int rc = git_repository_head(&raw_head, repo->repo);
    KGitRef head(raw_head);
    // On a repository with no commits there is nothing to point a branch at, so HEAD is made to
    // name the new branch; the branch itself comes into being with the first commit.
    if (rc == GIT_EUNBORNBRANCH) {
        char refname[K_GIT_REF_SIZE];
        int n = snprintf(refname, sizeof refname, "refs/heads/%s", branch_name);
        // A name that would not fit in the buffer with its "refs/heads/" prefix is refused instead
        // of being cut short, since a truncated name would point HEAD at a different branch.
        if (n < 0 || (size_t)n >= sizeof refname) {
            k_log(ERR, "k_git_create_branch: branch name too long");
            return -1;
        }
        git_reference *raw_new = NULL;
        // The 1 lets this replace the existing HEAD; the last text is the log message recorded for
        // the change.
        if (git_reference_symbolic_create(&raw_new, repo->repo, "HEAD", refname, 1,
                                          "k_git_create_branch: set HEAD on empty repo") != 0) {
            _k_git_log_error("k_git_create_branch (unborn HEAD)");
            return -1;
        }
        git_reference_free(raw_new);
        k_log(INFO, "k_git_create_branch: set HEAD to '%s' on empty repository", branch_name);
        _k_git_set_message(repo, "created branch '%s' (empty repo)", branch_name);
        return 0;
    }
    git_object *raw_commit = NULL;
    if (rc == 0)
        rc = git_reference_peel(&raw_commit, head.get(), GIT_OBJECT_COMMIT);
    KGitObject commit(raw_commit);
    git_reference *raw_branch = NULL;
    // The branch starts at HEAD's commit (a detached HEAD works too); the 0 makes an existing
    // branch of that name an error. HEAD stays where it is.
    if (rc == 0)
        rc = git_branch_create(&raw_branch, repo->repo, branch_name, (const git_commit *)commit.get(), 0);
    KGitRef branch(raw_branch);
    if (rc != 0) {
        _k_git_log_error("k_git_create_branch");
        _k_git_set_message(repo, "create branch '%s' failed", branch_name);
        return -1;
    }
    _k_git_set_message(repo, "created branch '%s'", branch_name);
    return 0;
}

int k_git_switch_branch(K_GIT_REPO *repo, const char *branch_name)
{
    k_assert(repo, return -1);
    k_assert(repo->repo, return -1);
    k_assert(branch_name, return -1);
    git_reference *raw_branch = NULL;
    // Only local branches can be switched to; an unknown name leaves files and HEAD untouched.
    if (git_branch_lookup(&raw_branch, repo->repo, branch_name, GIT_BRANCH_LOCAL) != 0) {
        _k_git_log_error("k_git_switch_branch");
        _k_git_set_message(repo, "switch to '%s' failed: branch not found", branch_name);
        return -1;
    }
    KGitRef branch(raw_branch);
    auto fail = [&]() {
        _k_git_log_error("k_git_switch_branch");
        _k_git_set_message(repo, "switch to '%s' failed", branch_name);
        return -1;
    };
    // The files move first and HEAD only after that worked: a HEAD on the new branch over the old
    // branch's files would have the next commit record the wrong content.
    git_object *raw_target = NULL;
    if (git_reference_peel(&raw_target, branch.get(), GIT_OBJECT_COMMIT) != 0)
        return fail();
    KGitObject target(raw_target);
    git_oid old_id;
    // has_old is false when HEAD resolves to no commit, as on an empty repository; then there is
    // nothing to return to.
    bool has_old = git_reference_name_to_id(&old_id, repo->repo, "HEAD") == 0;
    if (_k_git_checkout_treeish(repo->repo, target.get(), GIT_CHECKOUT_FORCE) != 0 ||
        git_repository_set_head(repo->repo, git_reference_name(branch.get())) != 0) {
        int rc = fail();
        // On failure the working folder is put back on the old commit, with the target's tree as
        // baseline so files the checkout wrote are undone.
        if (has_old)
            _k_git_checkout_back(repo->repo, &old_id, target.get(), GIT_CHECKOUT_FORCE);
        return rc;
    }
    _k_git_set_message(repo, "switched to branch '%s'", branch_name);
    return 0;
}

int k_git_current_branch(K_GIT_REPO *repo, char *out, size_t out_size)
{
    k_assert(repo, return -1);
    k_assert(repo->repo, return -1);
    k_assert(out, return -1);
    k_assert(out_size > 0, return -1);
    git_reference *raw_head = NULL;
    int rc = git_repository_head(&raw_head, repo->repo);
    KGitRef head(raw_head);
    if (rc == 0) {
        // The short name of HEAD's reference is copied, cut to out_size; for a detached HEAD this
        // gives "HEAD".
        snprintf(out, out_size, "%s", git_reference_shorthand(head.get()));
        return 0;
    }
    // With no commits HEAD still names a branch: a target of "refs/heads/main" is reported as
    // "main", and a target without that prefix is copied as it stands.
    if (rc == GIT_EUNBORNBRANCH) {
        git_reference *raw_sym = NULL;
        if (git_reference_lookup(&raw_sym, repo->repo, "HEAD") == 0) {
            KGitRef sym(raw_sym);
            const char *target = git_reference_type(sym.get()) == GIT_REFERENCE_SYMBOLIC
                                     ? git_reference_symbolic_target(sym.get())
                                     : NULL;
            if (target) {
                const char *prefix = "refs/heads/";
                if (strncmp(target, prefix, strlen(prefix)) == 0)
                    target += strlen(prefix);
                snprintf(out, out_size, "%s", target);
                return 0;
            }
        }
    }
    // Any other state, such as HEAD missing or not symbolic while unborn, is an error and leaves
    // out unspecified.
    _k_git_log_error("k_git_current_branch");
    return -1;
}

int k_git_delete_branch(K_GIT_REPO *repo, const char *branch_name)
{
    k_assert(repo, return -1);
    k_assert(repo->repo, return -1);
    k_assert(branch_name, return -1);
    git_reference *raw_branch = NULL;
    // Only local branches are looked up, so a remote-tracking name of the same text is not
    // deleted.
    if (git_branch_lookup(&raw_branch, repo->repo, branch_name, GIT_BRANCH_LOCAL) != 0) {
        _k_git_log_error("k_git_delete_branch");
        return -1;
    }
    KGitRef branch(raw_branch);
    // The library refuses to delete the branch HEAD currently points to, so this fails for the
    // current branch.
    if (git_branch_delete(branch.get()) != 0) {
        _k_git_log_error("k_git_delete_branch");
        return -1;
    }
    return 0;
}
