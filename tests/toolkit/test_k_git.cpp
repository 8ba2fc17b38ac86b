// The git wrapper's local operations against real repositories made and checked with the git command line.
#include <gtest/gtest.h>

#include <git2.h>
#include <git2/sys/credential.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "k_git.h"
#include "peers_git.h"
#include "test_env.h"
#include "../../toolkit/src/k_git_internal.h"

// libgit2 1.5.1 leaks pcre2's match data (about 20 KiB) for every regular-expression match that fails,
// for instance while removing a branch's configuration section (git_branch_delete); the leak is the
// library's, not ours.
extern "C" const char *__lsan_default_suppressions() { return "leak:libpcre2-8.so\n"; }

namespace {

// Deleter for the Repo handle; it passes the address of its own copy of the pointer because
// k_git_close takes a pointer to the handle pointer and clears it.
struct RepoCloser {
    void operator()(K_GIT_REPO *r) const { k_git_close(&r); }
};
using Repo = std::unique_ptr<K_GIT_REPO, RepoCloser>;

// Deleter for List; list_destroy likewise takes the address of the pointer, so only this local
// copy is cleared.
struct ListCloser {
    void operator()(LIST *l) const { list_destroy(&l); }
};
using List = std::unique_ptr<LIST, ListCloser>;

// Turns k_git_status into a path-to-flags map so one EXPECT_EQ can compare a whole status. A null
// list records a test failure and yields an empty map; if a path appeared twice, the later entry's
// flags would overwrite the earlier ones.
std::map<std::string, int> status_map(K_GIT_REPO *repo)
{
    std::map<std::string, int> m;
    List list(k_git_status(repo));
    EXPECT_TRUE(list);
    if (list)
        list_foreach(node, list.get())
        {
            auto *e = (K_GIT_STATUS_ENTRY *)node->ptr;
            // The path is copied into a std::string key here because the list, and the entries it
            // points to, are destroyed when `list` goes out of scope at return.
            m[e->path] = e->flags;
        }
    return m;
}

// Returns branch names in the order k_git_list_branches gives them; tests that must not depend on
// that order turn the result into a set first.
std::vector<std::string> branch_names(K_GIT_REPO *repo)
{
    std::vector<std::string> v;
    List list(k_git_list_branches(repo));
    EXPECT_TRUE(list);
    if (list)
        list_foreach(node, list.get()) v.push_back((const char *)node->ptr);
    return v;
}

// Takes ownership of `s` and always frees it when it is non-null. A null K_STR, or one with no
// data, gives "", so this helper cannot tell an empty diff from a failed one.
std::string text_of(K_STR *s)
{
    // Exactly `written` bytes are copied, so the result does not depend on a terminating zero in
    // the buffer.
    std::string t = s && s->data ? std::string(s->data, s->written) : "";
    if (s)
        free_kstr(&s);
    return t;
}

// Each test gets a fresh temporary folder in `dir`. SetUp calls vt::git_isolate before any git
// command runs, and the helpers run the git command line inside `dir`.
class GitLocal : public ::testing::Test {
protected:
    void SetUp() override { vt::git_isolate(); }

    // A repository with two committed files, opened through the wrapper.
    Repo committed_repo()
    {
        // The fixture history has two commits: HEAD~1 holds only keep.txt, and HEAD adds
        // sub/data.json. Later tests rely on the branch being named main (for example
        // .git/refs/heads/main).
        vt::git_ok(dir.path(), {"init", "-q"});
        vt::git_commit_file(dir.path(), "keep.txt", "keep\n", "first");
        vt::git_commit_file(dir.path(), "sub/data.json", "{\"a\":1}\n", "second");
        // The repository is opened only after the command line has made its commits. EXPECT is
        // used because ASSERT cannot be used in a function that returns a value, so callers repeat
        // ASSERT_TRUE(r).
        Repo r(k_git_open(dir.path().c_str()));
        EXPECT_TRUE(r);
        return r;
    }
    // The expected strings in the tests carry no final newline, so git_ok's output is compared
    // without one; an empty string means a clean tree.
    std::string porcelain() { return vt::git_ok(dir.path(), {"status", "--porcelain"}); }
    std::string head_branch() { return vt::git_ok(dir.path(), {"symbolic-ref", "--short", "HEAD"}); }

    vt::TempDir dir;
};

// Opening succeeds only on the repository folder itself. A subfolder, a plain folder and null all
// give null, and close clears the caller's pointer.
TEST_F(GitLocal, OpenNeedsTheRepositoryFolderItselfAndCloseClearsThePointer)
{
    vt::git_ok(dir.path(), {"init", "-q"});
    std::filesystem::create_directories(dir.file("inner"));
    EXPECT_EQ(k_git_open(dir.file("inner").c_str()), nullptr) << "parent folders must not be searched";
    vt::TempDir plain;
    EXPECT_EQ(k_git_open(plain.path().c_str()), nullptr);
    EXPECT_EQ(k_git_open(nullptr), nullptr);

    K_GIT_REPO *r = k_git_open(dir.path().c_str());
    ASSERT_NE(r, nullptr);
    // The handle keeps the path exactly as it was given, and a freshly opened handle has no remote
    // credentials.
    EXPECT_STREQ(r->path, dir.path().c_str());
    EXPECT_EQ(r->auth, nullptr);
    k_git_close(&r);
    EXPECT_EQ(r, nullptr);
    k_git_close(&r); // a second close is a logged no-op
}

TEST_F(GitLocal, InitCreatesMissingFoldersAndNamesTheFirstBranch)
{
    // Neither a nor a/b exists yet; k_git_init_ex must create the whole chain before it makes the
    // repository.
    std::string path = dir.file("a/b/data");
    Repo r(k_git_init_ex(path.c_str(), "trunk"));
    ASSERT_TRUE(r);
    EXPECT_EQ(vt::git_ok(path, {"symbolic-ref", "HEAD"}), "refs/heads/trunk");

    // Reinitialising an existing repository is not an error and keeps it.
    Repo again(k_git_init_ex(path.c_str(), ""));
    // An empty initial branch name on an existing repository leaves HEAD where it was.
    ASSERT_TRUE(again);
    EXPECT_EQ(vt::git_ok(path, {"symbolic-ref", "HEAD"}), "refs/heads/trunk");
}

TEST_F(GitLocal, EmptyRepositoryStageUnstageCommitAndBranchName)
{
    Repo r(k_git_init_ex(dir.path().c_str(), "trunk"));
    ASSERT_TRUE(r);
    char name[64];
    // On an unborn branch there is no commit yet, but the current branch name still comes from
    // HEAD.
    ASSERT_EQ(k_git_current_branch(r.get(), name, sizeof name), 0);
    EXPECT_STREQ(name, "trunk");
    // Log on a repository with no commits gives an empty list, not null.
    List log(k_git_log(r.get(), 20));
    ASSERT_TRUE(log);
    EXPECT_EQ(log->nb_items, 0u);

    ASSERT_TRUE(vt::write_file(dir.file("env.json"), "{}\n"));
    ASSERT_EQ(k_git_stage(r.get(), "env.json"), 0);
    // Each reporting operation writes its result text into r->message.
    EXPECT_STREQ(r->message, "staged: env.json");
    EXPECT_EQ(porcelain(), "A  env.json");
    ASSERT_EQ(k_git_unstage(r.get(), "env.json"), 0);
    EXPECT_STREQ(r->message, "unstaged: env.json");
    EXPECT_EQ(porcelain(), "?? env.json");

    ASSERT_EQ(k_git_stage(r.get(), "env.json"), 0);
    ASSERT_EQ(k_git_commit(r.get(), "auto: update env.json", "Vesk User", "vesk@example.invalid"), 0);
    std::string hash = vt::git_ok(dir.path(), {"rev-parse", "HEAD"});
    // Result text format: "committed ", the first 8 characters of the new hash, ": ", then the
    // message.
    EXPECT_EQ(std::string(r->message), "committed " + hash.substr(0, 8) + ": auto: update env.json");
    // The empty %P field before the first bar shows the first commit has no parent.
    EXPECT_EQ(vt::git_ok(dir.path(), {"log", "--format=%P|%an <%ae>|%cn <%ce>|%s", "trunk"}),
              "|Vesk User <vesk@example.invalid>|Vesk User <vesk@example.invalid>|auto: update env.json");
    EXPECT_EQ(porcelain(), "");

    // The next commit has the first as its parent.
    ASSERT_TRUE(vt::write_file(dir.file("env.json"), "{\"x\":1}\n"));
    ASSERT_EQ(k_git_stage(r.get(), "env.json"), 0);
    ASSERT_EQ(k_git_commit(r.get(), "second", "A", "a@example.invalid"), 0);
    EXPECT_EQ(vt::git_ok(dir.path(), {"rev-parse", "HEAD~1"}), hash);
}

TEST_F(GitLocal, StatusFlagsForEveryKindOfChange)
{
    Repo r = committed_repo();
    ASSERT_TRUE(r);
    // These commits are made by the command line after the wrapper opened the repository, so
    // status must read the current state rather than a snapshot taken at open.
    vt::git_commit_file(dir.path(), "mod_wt.txt", "1\n", "c");
    vt::git_commit_file(dir.path(), "mod_idx.txt", "1\n", "c");
    vt::git_commit_file(dir.path(), "mod_both.txt", "1\n", "c");
    vt::git_commit_file(dir.path(), "del_wt.txt", "1\n", "c");
    vt::git_commit_file(dir.path(), "del_idx.txt", "1\n", "c");
    // The body is long enough for rename detection to pair old_name.txt with new_name.txt.
    vt::git_commit_file(dir.path(), "old_name.txt", "a fairly long body so that rename detection is sure\n", "c");

    ASSERT_TRUE(vt::write_file(dir.file("new_wt.txt"), "n\n"));
    ASSERT_TRUE(vt::write_file(dir.file("new_idx.txt"), "n\n"));
    ASSERT_TRUE(vt::write_file(dir.file("new_idx_edited.txt"), "n\n"));
    ASSERT_TRUE(vt::write_file(dir.file("mod_wt.txt"), "2\n"));
    ASSERT_TRUE(vt::write_file(dir.file("mod_idx.txt"), "2\n"));
    ASSERT_TRUE(vt::write_file(dir.file("mod_both.txt"), "2\n"));
    std::filesystem::create_directories(dir.file("newdir/deeper"));
    ASSERT_TRUE(vt::write_file(dir.file("newdir/deeper/x.json"), "x\n"));
    vt::git_ok(dir.path(), {"add", "new_idx.txt", "new_idx_edited.txt", "mod_idx.txt", "mod_both.txt"});
    vt::git_ok(dir.path(), {"rm", "-q", "del_idx.txt"});
    vt::git_ok(dir.path(), {"mv", "old_name.txt", "new_name.txt"});
    std::filesystem::remove(dir.file("del_wt.txt"));
    // mod_both.txt now differs in both the index and the working folder. It still expects the same
    // flags as mod_idx.txt, so the flags do not tell these two apart.
    ASSERT_TRUE(vt::write_file(dir.file("mod_both.txt"), "3\n"));
    // A staged new file that was edited afterwards carries NEW, STAGED and MODIFIED together.
    ASSERT_TRUE(vt::write_file(dir.file("new_idx_edited.txt"), "edited\n"));

    // keep.txt and sub/data.json are unchanged, so they must not appear at all.
    std::map<std::string, int> expected = {
        {"new_wt.txt", K_GIT_STATUS_NEW},
        {"new_idx.txt", K_GIT_STATUS_NEW | K_GIT_STATUS_STAGED},
        {"new_idx_edited.txt", K_GIT_STATUS_NEW | K_GIT_STATUS_STAGED | K_GIT_STATUS_MODIFIED},
        {"mod_wt.txt", K_GIT_STATUS_MODIFIED},
        {"mod_idx.txt", K_GIT_STATUS_MODIFIED | K_GIT_STATUS_STAGED},
        {"mod_both.txt", K_GIT_STATUS_MODIFIED | K_GIT_STATUS_STAGED},
        {"del_wt.txt", K_GIT_STATUS_DELETED},
        {"del_idx.txt", K_GIT_STATUS_DELETED | K_GIT_STATUS_STAGED},
        // A staged rename is listed once, under its new name, and counts as staged.
        {"new_name.txt", K_GIT_STATUS_STAGED},
        // Untracked folders are listed file by file.
        {"newdir/deeper/x.json", K_GIT_STATUS_NEW},
    };
    EXPECT_EQ(status_map(r.get()), expected);

    // Only what is in the index is committed. The working-folder-only changes (new_wt, mod_wt,
    // del_wt, the newdir file) are left out, as the listing below shows.
    ASSERT_EQ(k_git_commit(r.get(), "all staged", "A", "a@example.invalid"), 0);
    // -M asks the command line to detect renames; R100 means old_name.txt moved with identical
    // content.
    EXPECT_EQ(vt::git_ok(dir.path(), {"show", "--name-status", "--format=", "-M", "HEAD"}),
              "D\tdel_idx.txt\nM\tmod_both.txt\nM\tmod_idx.txt\nA\tnew_idx.txt\nA\tnew_idx_edited.txt\n"
              "R100\told_name.txt\tnew_name.txt");
}

TEST_F(GitLocal, StagingIncludesDeletionsAndFolders)
{
    Repo r = committed_repo();
    ASSERT_TRUE(r);
    // A third commit adds sub/other.json, so the folder case has a tracked file to delete.
    vt::git_commit_file(dir.path(), "sub/other.json", "o\n", "third");

    // Each case has a change to the working folder, the wrapper call that stages it, and the exact
    // porcelain status expected afterwards.
    struct Case {
        const char *what;
        std::function<void()> change;
        std::function<int()> stage;
        std::string porcelain;
    };
    std::vector<Case> cases = {
        {"a deleted file",
         [&] { std::filesystem::remove(dir.file("keep.txt")); },
         [&] { return k_git_stage(r.get(), "keep.txt"); }, "D  keep.txt"},
        {"a folder with a new, a changed and a deleted file",
         [&] {
             std::filesystem::remove(dir.file("sub/other.json"));
             vt::write_file(dir.file("sub/data.json"), "{}\n");
             vt::write_file(dir.file("sub/new.json"), "n\n");
             // outside.txt lies outside sub/ and must stay untracked, which shows folder staging
             // is limited to that folder.
             vt::write_file(dir.file("outside.txt"), "o\n");
         },
         [&] { return k_git_stage(r.get(), "sub/"); },
         "M  sub/data.json\nA  sub/new.json\nD  sub/other.json\n?? outside.txt"},
        {"everything, deletions included",
         [&] {
             std::filesystem::remove(dir.file("keep.txt"));
             std::filesystem::remove_all(dir.file("sub"));
             vt::write_file(dir.file("fresh.txt"), "f\n");
         },
         [&] { return k_git_stage_all(r.get()); },
         "A  fresh.txt\nD  keep.txt\nD  sub/data.json\nD  sub/other.json"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // reset --hard and clean -fd bring every case back to the committed tree, removing
        // untracked files and folders, so one case's files cannot leak into the next.
        vt::git_ok(dir.path(), {"reset", "-q", "--hard"});
        vt::git_ok(dir.path(), {"clean", "-q", "-fd"});
        c.change();
        // On failure the wrapper's result text is printed with the assertion.
        ASSERT_EQ(c.stage(), 0) << r->message;
        EXPECT_EQ(porcelain(), c.porcelain);
    }
    // The last case used k_git_stage_all, so its result text is the one left.
    EXPECT_STREQ(r->message, "all files staged");

    // A path that is neither in the working folder nor in the index is an error, and nothing changes.
    vt::git_ok(dir.path(), {"reset", "-q", "--hard"});
    // Staging a path that is in neither the working folder nor the index returns -1, sets "stage
    // failed: " plus the path, and leaves the index unchanged.
    EXPECT_EQ(k_git_stage(r.get(), "no/such/file.json"), -1);
    EXPECT_STREQ(r->message, "stage failed: no/such/file.json");
    EXPECT_EQ(porcelain(), "");

    // What another program staged meanwhile survives the wrapper's next write of the index.
    ASSERT_TRUE(vt::write_file(dir.file("by_cli.txt"), "c\n"));
    ASSERT_TRUE(vt::write_file(dir.file("by_us.txt"), "u\n"));
    vt::git_ok(dir.path(), {"add", "by_cli.txt"});
    // The command line staged by_cli.txt after the wrapper last touched the index. Both entries
    // must remain after this call, so the wrapper's write must include entries another program
    // added.
    ASSERT_EQ(k_git_stage(r.get(), "by_us.txt"), 0);
    EXPECT_EQ(porcelain(), "A  by_cli.txt\nA  by_us.txt");
}

TEST_F(GitLocal, UnstageKeepsTheWorkingFileAndFailsOnABrokenHead)
{
    Repo r = committed_repo();
    ASSERT_TRUE(r);
    ASSERT_TRUE(vt::write_file(dir.file("keep.txt"), "changed\n"));
    ASSERT_EQ(k_git_stage(r.get(), "keep.txt"), 0);
    // "M " in the first column is a staged modification; after unstaging it moves to the second
    // column (" M"), a working-folder change.
    EXPECT_EQ(porcelain(), "M  keep.txt");
    ASSERT_EQ(k_git_unstage(r.get(), "keep.txt"), 0);
    EXPECT_EQ(porcelain(), " M keep.txt");
    // Unstaging touches only the index; the edited file keeps its content.
    EXPECT_EQ(vt::read_file(dir.file("keep.txt")), "changed\n");

    // HEAD names a branch whose reference is damaged: not an unborn branch, so the index must not lose
    // the committed path.
    ASSERT_EQ(k_git_stage(r.get(), "keep.txt"), 0);
    // Overwriting the branch's reference file with non-hash text damages it while HEAD still names
    // main.
    ASSERT_TRUE(vt::write_file(dir.file(".git/refs/heads/main"), "not a hash\n"));
    EXPECT_EQ(k_git_unstage(r.get(), "keep.txt"), -1);
    EXPECT_STREQ(r->message, "unstage failed: keep.txt");
    // ls-files printing the path shows keep.txt is still in the index after the failed unstage.
    EXPECT_NE(vt::git_ok(dir.path(), {"ls-files", "keep.txt"}), "");
}

TEST_F(GitLocal, LogListsTheNewestCommitsByTime)
{
    // 25 commits in one fast-import run, one minute apart.
    vt::git_ok(dir.path(), {"init", "-q"});
    // Builds a fast-import stream. Each "data N" gives the byte length of the text that follows;
    // for example, with i = 1 the message "commit 1\n" is 9 bytes, giving "data 9", and the body
    // "1\n" gives "data 2". Commit i is timed 60*i seconds after the base time.
    std::string stream;
    for (int i = 1; i <= 25; i++) {
        std::string when = std::to_string(1700000000 + 60 * i) + " +0000";
        std::string msg = "commit " + std::to_string(i) + "\n", body = std::to_string(i) + "\n";
        stream += "commit refs/heads/main\nauthor Fixture Author <fixture@example.invalid> " + when +
                  "\ncommitter Other <other@example.invalid> " + when + "\ndata " + std::to_string(msg.size()) +
                  "\n" + msg + "M 644 inline f.txt\ndata " + std::to_string(body.size()) + "\n" + body + "\n";
    }
    // The stream is passed as the command's input, so all 25 commits are written in one run.
    vt::git_ok(dir.path(), {"fast-import", "--quiet"}, {}, stream);
    Repo r(k_git_open(dir.path().c_str()));
    ASSERT_TRUE(r);

    // The reference listing comes from the command line: full hash, author name and email, author
    // time and subject of the newest 20 commits.
    std::string expected = vt::git_ok(dir.path(), {"log", "-20", "--format=%H|%an <%ae>|%at|%s"});
    List log(k_git_log(r.get(), 20));
    ASSERT_TRUE(log);
    // The 25 commits are cut to the requested 20.
    ASSERT_EQ(log->nb_items, 20u);
    std::string got;
    list_foreach(node, log.get())
    {
        auto *c = (K_GIT_COMMIT_INFO *)node->ptr;
        EXPECT_EQ(std::string(c->short_hash), std::string(c->hash).substr(0, 8));
        std::string msg = c->message;
        // The subject in the reference listing has no newline, so the last character of the
        // wrapper's message is stripped before comparing.
        EXPECT_EQ(msg.back(), '\n') << "the message is kept as git stored it";
        got += std::string(c->hash) + "|" + c->author + "|" + std::to_string(c->time) + "|" +
               msg.substr(0, msg.size() - 1) + "\n";
    }
    // git_ok drops the final newline of its output, while `got` ends every line with one.
    EXPECT_EQ(got, expected + "\n");
    // The list starts with the newest commit.
    EXPECT_EQ(((K_GIT_COMMIT_INFO *)log->start->ptr)->message, std::string("commit 25\n"));

    // A limit of 0 gives an empty list, not null.
    List none(k_git_log(r.get(), 0));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->nb_items, 0u);
}

TEST_F(GitLocal, ResultTextIsCutAndAlwaysTerminated)
{
    Repo r = committed_repo();
    ASSERT_TRUE(r);
    // 700 characters are more than the result text can hold. The strlen check expects the text to
    // fill the buffer less one byte, which is kept for the terminator.
    std::string message(700, 'm');
    ASSERT_EQ(k_git_commit(r.get(), message.c_str(), "A", "a@example.invalid"), 0);
    EXPECT_EQ(strlen(r->message), (size_t)K_GIT_MESSAGE_SIZE - 1);
    EXPECT_EQ(std::string(r->message).substr(0, 10), "committed ");
    // The commit itself keeps the whole message.
    EXPECT_EQ(vt::git_ok(dir.path(), {"log", "-1", "--format=%B"}), message);
    List log(k_git_log(r.get(), 1));
    ASSERT_TRUE(log);
    // The commit message field in the log entry is cut the same way, to K_GIT_COMMIT_MESSAGE_SIZE
    // - 1 characters.
    EXPECT_EQ(strlen(((K_GIT_COMMIT_INFO *)log->start->ptr)->message), (size_t)K_GIT_COMMIT_MESSAGE_SIZE - 1);
}

TEST_F(GitLocal, OperationsThatDoNotReportLeaveTheResultTextAlone)
{
    Repo r = committed_repo();
    ASSERT_TRUE(r);
    // This sets the result text to "staged: keep.txt"; none of the calls below may change it.
    ASSERT_EQ(k_git_stage(r.get(), "keep.txt"), 0);
    List s(k_git_status(r.get()));
    List l(k_git_log(r.get(), 5));
    List b(k_git_list_branches(r.get()));
    char name[32];
    // The return value is ignored; only the result text matters here.
    k_git_current_branch(r.get(), name, sizeof name);
    EXPECT_EQ(k_git_stage(r.get(), nullptr), -1); // precondition: no text either
    // A null author name fails before any result text is written.
    EXPECT_EQ(k_git_commit(r.get(), "m", nullptr, "e"), -1);
    EXPECT_STREQ(r->message, "staged: keep.txt");
    // Null handles, a null revision and a zero-size buffer each fail: -1 for calls returning int,
    // null for calls returning a list or text.
    EXPECT_EQ(k_git_stage(nullptr, "keep.txt"), -1);
    EXPECT_EQ(k_git_status(nullptr), nullptr);
    EXPECT_EQ(k_git_diff_commits(r.get(), "HEAD", nullptr), nullptr);
    EXPECT_EQ(k_git_current_branch(r.get(), name, 0), -1);
}

TEST_F(GitLocal, DiffTextsMarkEveryPieceWithItsOrigin)
{
    Repo r = committed_repo();
    ASSERT_TRUE(r);
    // A diff with no changes is a non-null K_STR with nothing written, so an empty diff can be
    // told apart from a failed one, which is null.
    K_STR *clean = k_git_diff_workdir(r.get());
    ASSERT_NE(clean, nullptr);
    EXPECT_EQ(clean->written, 0u);
    free_kstr(&clean);

    ASSERT_TRUE(vt::write_file(dir.file("keep.txt"), "kept\n"));
    std::string work = text_of(k_git_diff_workdir(r.get()));
    // Each piece carries its origin as a first character: F before the file header, H before the
    // hunk header, and the usual - and + on changed lines.
    EXPECT_NE(work.find("Fdiff --git a/keep.txt b/keep.txt\n"), std::string::npos) << work;
    EXPECT_NE(work.find("H@@ -1 +1 @@\n"), std::string::npos) << work;
    EXPECT_NE(work.find("-keep\n+kept\n"), std::string::npos) << work;

    // HEAD~1 to HEAD is the commit that added sub/data.json, so the file header is followed by
    // "new file mode" and the added line.
    std::string commits = text_of(k_git_diff_commits(r.get(), "HEAD~1", "HEAD"));
    EXPECT_NE(commits.find("Fdiff --git a/sub/data.json b/sub/data.json\nnew file mode"), std::string::npos)
        << commits;
    EXPECT_NE(commits.find("+{\"a\":1}\n"), std::string::npos) << commits;
    std::string short_hash = vt::git_ok(dir.path(), {"rev-parse", "--short=8", "HEAD"});
    // The same commit named by HEAD and by its 8-character short hash gives no text.
    EXPECT_EQ(text_of(k_git_diff_commits(r.get(), "HEAD", short_hash.c_str())), "");
    // A revision that cannot be resolved gives null.
    EXPECT_EQ(k_git_diff_commits(r.get(), "HEAD", "no-such-revision"), nullptr);
}

TEST_F(GitLocal, CheckoutRestoresAPathOrDetachesAtACommit)
{
    Repo r = committed_repo();
    ASSERT_TRUE(r);
    ASSERT_TRUE(vt::write_file(dir.file("keep.txt"), "local edit\n"));
    ASSERT_TRUE(vt::write_file(dir.file("sub/data.json"), "other edit\n"));
    // The path is restored from HEAD; sub/data.json, edited too, must keep its edit.
    ASSERT_EQ(k_git_checkout_path(r.get(), "keep.txt"), 0);
    EXPECT_STREQ(r->message, "restored: keep.txt");
    EXPECT_EQ(vt::read_file(dir.file("keep.txt")), "keep\n");
    EXPECT_EQ(porcelain(), " M sub/data.json") << "only the named path is restored";

    // A folder restores everything under it.
    ASSERT_EQ(k_git_checkout_path(r.get(), "sub"), 0);
    EXPECT_EQ(porcelain(), "");

    // Only what HEAD has can be restored, and a file name is never a wildcard pattern.
    vt::git_commit_file(dir.path(), "env[1].json", "committed\n", "bracket");
    vt::git_commit_file(dir.path(), "env1.json", "committed\n", "plain");
    ASSERT_TRUE(vt::write_file(dir.file("env[1].json"), "edit a\n"));
    ASSERT_TRUE(vt::write_file(dir.file("env1.json"), "edit b\n"));
    ASSERT_TRUE(vt::write_file(dir.file("staged_new.txt"), "precious\n"));
    ASSERT_TRUE(vt::write_file(dir.file("untracked.txt"), "precious too\n"));
    // staged_new.txt is in the index but not in HEAD, and untracked.txt is in neither, so neither
    // can be restored and both must survive untouched.
    vt::git_ok(dir.path(), {"add", "staged_new.txt"});
    ASSERT_EQ(k_git_checkout_path(r.get(), "env[1].json"), 0);
    EXPECT_EQ(vt::read_file(dir.file("env[1].json")), "committed\n");
    EXPECT_EQ(vt::read_file(dir.file("env1.json")), "edit b\n");
    for (const char *path : {"staged_new.txt", "untracked.txt", "no/such/file"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(k_git_checkout_path(r.get(), path), -1);
        EXPECT_EQ(r->message, "restore failed: " + std::string(path));
    }
    // After the three failed restores, the working folder and index are exactly as before them.
    EXPECT_EQ(porcelain(), " M env1.json\nA  staged_new.txt\n?? untracked.txt");
    EXPECT_EQ(vt::read_file(dir.file("staged_new.txt")), "precious\n");
    // The tree is reset before detaching so the checkout does not meet local edits.
    vt::git_ok(dir.path(), {"reset", "-q", "--hard"});

    // HEAD~3 is the first fixture commit: counting back from the env1.json commit gives the
    // env[1].json commit, then the sub/data.json commit, then the first commit, which holds only
    // keep.txt.
    std::string first = vt::git_ok(dir.path(), {"rev-parse", "HEAD~3"});
    // A 10-character abbreviation of the hash is enough to name the commit.
    ASSERT_EQ(k_git_checkout_commit(r.get(), first.substr(0, 10).c_str()), 0);
    EXPECT_EQ(vt::git_ok(dir.path(), {"rev-parse", "HEAD"}), first);
    // Checking out the first commit removes files it does not have from the working folder.
    EXPECT_FALSE(std::filesystem::exists(dir.file("sub/data.json")));
    char name[32];
    ASSERT_EQ(k_git_current_branch(r.get(), name, sizeof name), 0);
    // With a detached HEAD, the current branch name reported is "HEAD".
    EXPECT_STREQ(name, "HEAD");
    EXPECT_EQ(k_git_checkout_commit(r.get(), "no-such-revision"), -1);
}

TEST_F(GitLocal, BranchesCreateListSwitchAndDelete)
{
    Repo r = committed_repo();
    ASSERT_TRUE(r);
    ASSERT_EQ(k_git_create_branch(r.get(), "feature"), 0);
    EXPECT_STREQ(r->message, "created branch 'feature'");
    EXPECT_EQ(head_branch(), "main") << "creating does not switch";
    // The new branch points at the same commit as the current one.
    EXPECT_EQ(vt::git_ok(dir.path(), {"rev-parse", "feature"}), vt::git_ok(dir.path(), {"rev-parse", "main"}));
    // Creating an existing branch fails and names the branch in the result text.
    EXPECT_EQ(k_git_create_branch(r.get(), "feature"), -1);
    EXPECT_STREQ(r->message, "create branch 'feature' failed");
    // A name containing ".." is not a valid reference name and is refused.
    EXPECT_EQ(k_git_create_branch(r.get(), "bad..name"), -1);
    EXPECT_EQ((std::set<std::string>{"feature", "main"}),
              [&] { auto v = branch_names(r.get()); return std::set<std::string>(v.begin(), v.end()); }());

    ASSERT_EQ(k_git_switch_branch(r.get(), "feature"), 0);
    EXPECT_STREQ(r->message, "switched to branch 'feature'");
    // This commit is made on feature, so main lacks only_on_feature.txt.
    vt::git_commit_file(dir.path(), "only_on_feature.txt", "f\n", "feature work");

    // A local change to a tracked file is discarded by the forced switch; an untracked file survives.
    ASSERT_TRUE(vt::write_file(dir.file("keep.txt"), "scratch\n"));
    ASSERT_TRUE(vt::write_file(dir.file("untracked.txt"), "u\n"));
    ASSERT_EQ(k_git_switch_branch(r.get(), "main"), 0);
    EXPECT_EQ(head_branch(), "main");
    EXPECT_FALSE(std::filesystem::exists(dir.file("only_on_feature.txt")));
    EXPECT_EQ(vt::read_file(dir.file("keep.txt")), "keep\n");
    EXPECT_EQ(porcelain(), "?? untracked.txt");

    // The buffer is full size, but only 4 bytes are offered, so the name is cut to three
    // characters plus the terminator and the call still returns 0.
    char name[K_GIT_BRANCH_SIZE];
    ASSERT_EQ(k_git_switch_branch(r.get(), "feature"), 0);
    ASSERT_EQ(k_git_current_branch(r.get(), name, 4), 0);
    EXPECT_STREQ(name, "fea");

    // A missing branch changes nothing.
    ASSERT_TRUE(vt::write_file(dir.file("keep.txt"), "work in progress\n"));
    EXPECT_EQ(k_git_switch_branch(r.get(), "nope"), -1);
    EXPECT_STREQ(r->message, "switch to 'nope' failed: branch not found");
    EXPECT_EQ(head_branch(), "feature");
    EXPECT_EQ(vt::read_file(dir.file("keep.txt")), "work in progress\n");

    // Deleting the checked-out branch fails; after switching away it succeeds once, and a second
    // delete fails because the branch is gone.
    EXPECT_EQ(k_git_delete_branch(r.get(), "feature"), -1) << "the checked-out branch cannot go";
    ASSERT_EQ(k_git_switch_branch(r.get(), "main"), 0);
    ASSERT_EQ(k_git_delete_branch(r.get(), "feature"), 0);
    EXPECT_EQ(branch_names(r.get()), std::vector<std::string>{"main"});
    EXPECT_EQ(k_git_delete_branch(r.get(), "feature"), -1);
}

TEST_F(GitLocal, FailedSwitchLeavesHeadAndFilesOnTheOldBranch)
{
    Repo r = committed_repo();
    ASSERT_TRUE(r);
    // Branch other changes keep.txt, so a switch that went halfway would show up in the file
    // content.
    vt::git_ok(dir.path(), {"switch", "-q", "-c", "other"});
    vt::git_commit_file(dir.path(), "keep.txt", "other content\n", "other");
    vt::git_ok(dir.path(), {"switch", "-q", "main"});
    // A held index lock makes the checkout fail; a held HEAD lock makes moving HEAD fail after the files
    // were checked out. Either way HEAD must not name a branch whose files are not there.
    for (const char *lock : {".git/index.lock", ".git/HEAD.lock"}) {
        SCOPED_TRACE(lock);
        // An empty lock file is enough for the library to treat the index or HEAD as locked.
        ASSERT_TRUE(vt::write_file(dir.file(lock), ""));
        EXPECT_EQ(k_git_switch_branch(r.get(), "other"), -1);
        EXPECT_STREQ(r->message, "switch to 'other' failed");
        // The lock is removed before the command-line checks so that those commands are not
        // blocked by it.
        std::filesystem::remove(dir.file(lock));
        EXPECT_EQ(head_branch(), "main");
        // keep.txt still holds main's content in both cases, including the HEAD lock case where
        // files had already been checked out.
        EXPECT_EQ(vt::read_file(dir.file("keep.txt")), "keep\n");
        EXPECT_EQ(porcelain(), "");
    }
}

TEST_F(GitLocal, CreatingABranchBeforeTheFirstCommitRenamesTheUnbornBranch)
{
    Repo r(k_git_init_ex(dir.path().c_str(), "main"));
    ASSERT_TRUE(r);
    // Before the first commit there is no branch to copy, so the unborn branch that HEAD names is
    // renamed instead, and the result text says "(empty repo)".
    ASSERT_EQ(k_git_create_branch(r.get(), "data"), 0);
    EXPECT_STREQ(r->message, "created branch 'data' (empty repo)");
    char name[32];
    ASSERT_EQ(k_git_current_branch(r.get(), name, sizeof name), 0);
    EXPECT_STREQ(name, "data");
    // The renamed branch has no reference yet, so no branch is listed until a commit creates it.
    EXPECT_EQ(branch_names(r.get()), std::vector<std::string>{}) << "the branch comes with the first commit";

    ASSERT_TRUE(vt::write_file(dir.file("a.txt"), "a\n"));
    ASSERT_EQ(k_git_stage_all(r.get()), 0);
    ASSERT_EQ(k_git_commit(r.get(), "first", "A", "a@example.invalid"), 0);
    EXPECT_EQ(vt::git_ok(dir.path(), {"log", "--format=%s", "data"}), "first");

    // A name whose reference cannot fit fails without a result text.
    Repo empty(k_git_init_ex(dir.file("other").c_str(), nullptr));
    ASSERT_TRUE(empty);
    // A known result text is set through the internal helper so that the test can check it is left
    // untouched.
    _k_git_set_message(empty.get(), "before");
    // A 600-character name is too long for the branch reference, and the call fails before writing
    // any result text.
    std::string long_name(600, 'b');
    EXPECT_EQ(k_git_create_branch(empty.get(), long_name.c_str()), -1);
    EXPECT_STREQ(empty->message, "before");
}

// The credential callback, called the way the library calls it. One table covers every kind of
// credential; SSH over the network is not reachable on loopback here, so its rows are checked here.
TEST(GitCredentials, EachKindOffersWhatTheRemoteAllows)
{
    vt::git_isolate();
    // Allowed credential kinds are bit flags, so several can be combined in one value.
    const unsigned USERPASS = GIT_CREDENTIAL_USERPASS_PLAINTEXT, SSH_KEY = GIT_CREDENTIAL_SSH_KEY;
    struct Case {
        const char *what;
        K_GIT_REMOTE_AUTH auth;
        unsigned allowed;
        const char *url_user;
        int credtype; // 0: passed through
        // The expected fields of the credential; rows that expect passthrough leave them all null.
        const char *user = nullptr, *password = nullptr, *public_key = nullptr, *private_key = nullptr,
                   *passphrase = nullptr;
    };
    // Auth initializers list, in order: kind, user name, password, public key, private key and
    // passphrase.
    char tok[] = "tok", u[] = "alice", pw[] = "pw", pub[] = "/k/id.pub", priv[] = "/k/id", pass[] = "sesame";
    // The rules these rows fix are as follows. A token with no user is sent as "x-access-token".
    // Basic uses the configured user, not the one in the URL. SSH falls back to the URL's user and
    // then to "git", and a missing passphrase becomes "". No credentials and an unknown kind both
    // pass through.
    std::vector<Case> cases = {
        {"token without user", {K_GIT_AUTH_TOKEN, nullptr, tok, nullptr, nullptr, nullptr}, USERPASS | SSH_KEY,
         nullptr, GIT_CREDENTIAL_USERPASS_PLAINTEXT, "x-access-token", "tok", nullptr, nullptr, nullptr},
        {"token with user", {K_GIT_AUTH_TOKEN, u, tok, nullptr, nullptr, nullptr}, USERPASS, nullptr,
         GIT_CREDENTIAL_USERPASS_PLAINTEXT, "alice", "tok", nullptr, nullptr, nullptr},
        {"token when only keys are allowed", {K_GIT_AUTH_TOKEN, nullptr, tok, nullptr, nullptr, nullptr}, SSH_KEY,
         nullptr, 0},
        {"token missing", {K_GIT_AUTH_TOKEN, u, nullptr, nullptr, nullptr, nullptr}, USERPASS, nullptr, 0},
        {"basic", {K_GIT_AUTH_BASIC, u, pw, nullptr, nullptr, nullptr}, USERPASS, "urluser",
         GIT_CREDENTIAL_USERPASS_PLAINTEXT, "alice", "pw", nullptr, nullptr, nullptr},
        {"basic without user", {K_GIT_AUTH_BASIC, nullptr, pw, nullptr, nullptr, nullptr}, USERPASS, nullptr, 0},
        {"ssh key files", {K_GIT_AUTH_SSH, u, nullptr, pub, priv, pass}, SSH_KEY, "urluser",
         GIT_CREDENTIAL_SSH_KEY, "alice", nullptr, "/k/id.pub", "/k/id", "sesame"},
        {"ssh key without passphrase or public key", {K_GIT_AUTH_SSH, nullptr, nullptr, nullptr, priv, nullptr},
         SSH_KEY, "urluser", GIT_CREDENTIAL_SSH_KEY, "urluser", nullptr, nullptr, "/k/id", ""},
        {"ssh agent, user from the URL", {K_GIT_AUTH_SSH, nullptr, nullptr, nullptr, nullptr, nullptr}, SSH_KEY,
         "deploy", GIT_CREDENTIAL_SSH_KEY, "deploy"},
        {"ssh agent, no user anywhere", {K_GIT_AUTH_SSH, nullptr, nullptr, nullptr, nullptr, nullptr}, SSH_KEY,
         nullptr, GIT_CREDENTIAL_SSH_KEY, "git"},
        {"ssh when only passwords are allowed", {K_GIT_AUTH_SSH, u, nullptr, nullptr, priv, nullptr}, USERPASS,
         nullptr, 0},
        // A URL without a user: the library first asks only whom to log in as.
        {"ssh user name asked first", {K_GIT_AUTH_SSH, u, nullptr, nullptr, priv, nullptr},
         GIT_CREDENTIAL_USERNAME, nullptr, GIT_CREDENTIAL_USERNAME, "alice"},
        {"ssh user name asked first, nobody named", {K_GIT_AUTH_SSH, nullptr, nullptr, nullptr, nullptr, nullptr},
         GIT_CREDENTIAL_USERNAME, nullptr, GIT_CREDENTIAL_USERNAME, "git"},
        {"token when the user name is asked", {K_GIT_AUTH_TOKEN, nullptr, tok, nullptr, nullptr, nullptr},
         GIT_CREDENTIAL_USERNAME, nullptr, 0},
        {"none", {K_GIT_AUTH_NONE, u, pw, nullptr, nullptr, nullptr}, USERPASS | SSH_KEY, nullptr, 0},
        {"unknown kind", {42, u, pw, nullptr, nullptr, nullptr}, USERPASS | SSH_KEY, nullptr, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a zero-initialized call record; the callback keeps its attempt
        // state in it, which is what makes a repeat call within the same operation fail.
        K_GIT_REMOTE_CALL call{};
        call.auth = &c.auth;
        git_credential *cred = nullptr;
        // Arguments follow the library's credential callback: output credential, URL, user name
        // from the URL, allowed kinds, and the payload.
        int rc = _k_git_credentials_cb(&cred, "https://example.invalid/r.git", c.url_user, c.allowed, &call);
        // GIT_PASSTHROUGH means no credential is offered, so the output must remain null.
        if (c.credtype == 0) {
            EXPECT_EQ(rc, GIT_PASSTHROUGH);
            EXPECT_EQ(cred, nullptr);
            continue;
        }
        ASSERT_EQ(rc, 0);
        ASSERT_NE(cred, nullptr);
        if (c.credtype == GIT_CREDENTIAL_USERNAME) {
            ASSERT_EQ(cred->credtype, GIT_CREDENTIAL_USERNAME);
            EXPECT_STREQ(((git_credential_username *)cred)->username, c.user);
            git_credential_free(cred);
            // Naming the user is no attempt: the key still follows, once.
            cred = nullptr;
            // After only the user name was given, exactly one key offer follows, and a further
            // request is refused with GIT_EAUTH.
            ASSERT_EQ(_k_git_credentials_cb(&cred, "ssh://h/r.git", c.url_user, GIT_CREDENTIAL_SSH_KEY, &call), 0);
            git_credential_free(cred);
            cred = nullptr;
            EXPECT_EQ(_k_git_credentials_cb(&cred, "ssh://h/r.git", c.url_user, GIT_CREDENTIAL_SSH_KEY, &call),
                      GIT_EAUTH);
            continue;
        }
        if (c.credtype == GIT_CREDENTIAL_USERPASS_PLAINTEXT) {
            ASSERT_EQ(cred->credtype, GIT_CREDENTIAL_USERPASS_PLAINTEXT);
            auto *up = (git_credential_userpass_plaintext *)cred;
            EXPECT_STREQ(up->username, c.user);
            EXPECT_STREQ(up->password, c.password);
        } else if (c.private_key) {
            ASSERT_EQ(cred->credtype, GIT_CREDENTIAL_SSH_KEY);
            auto *k = (git_credential_ssh_key *)cred;
            EXPECT_STREQ(k->username, c.user);
            EXPECT_STREQ(k->publickey, c.public_key);
            EXPECT_STREQ(k->privatekey, c.private_key);
            EXPECT_STREQ(k->passphrase, c.passphrase);
        } else {
            // The agent's credential names the user and no key file.
            ASSERT_EQ(cred->credtype, GIT_CREDENTIAL_SSH_KEY);
            auto *k = (git_credential_ssh_key *)cred;
            EXPECT_STREQ(k->username, c.user);
            EXPECT_EQ(k->privatekey, nullptr);
        }
        // The test owns every credential the callback returns and frees each one.
        git_credential_free(cred);

        // Asked again within the same operation: the first offer was refused, so give up.
        cred = nullptr;
        // A second request in the same operation means the first offer was refused, so the
        // callback returns GIT_EAUTH and offers nothing.
        EXPECT_EQ(_k_git_credentials_cb(&cred, "https://example.invalid/r.git", c.url_user, c.allowed, &call),
                  GIT_EAUTH);
        EXPECT_EQ(cred, nullptr);
    }

    K_GIT_REMOTE_CALL empty{};
    git_credential *cred = nullptr;
    // Passthrough is also returned when the call record has no auth or there is no payload at all.
    EXPECT_EQ(_k_git_credentials_cb(&cred, "u", nullptr, USERPASS, &empty), GIT_PASSTHROUGH);
    EXPECT_EQ(_k_git_credentials_cb(&cred, "u", nullptr, USERPASS, nullptr), GIT_PASSTHROUGH);
}

TEST(GitCredentials, TheHandleKeepsItsOwnCopies)
{
    vt::git_isolate();
    vt::TempDir dir;
    Repo r(k_git_init_ex(dir.path().c_str(), nullptr));
    ASSERT_TRUE(r);
    std::string user = "bob", token = "secret";
    K_GIT_REMOTE_AUTH a{K_GIT_AUTH_TOKEN, user.data(), token.data(), nullptr, nullptr, nullptr};
    ASSERT_EQ(k_git_set_remote_auth(r.get(), &a), 0);
    // The caller's strings are overwritten after they were handed over; the handle must still hold
    // the old values, so it keeps its own copies.
    user.assign("xxx");
    token.assign("zzzzzz");
    ASSERT_NE(r->auth, nullptr);
    EXPECT_EQ(r->auth->type, K_GIT_AUTH_TOKEN);
    EXPECT_STREQ(r->auth->username, "bob");
    EXPECT_STREQ(r->auth->password, "secret");
    EXPECT_EQ(r->auth->private_key, nullptr);

    K_GIT_REMOTE_AUTH b{K_GIT_AUTH_SSH, nullptr, nullptr, nullptr, nullptr, nullptr};
    // A second call replaces the earlier credentials entirely, so the token's user name is gone.
    ASSERT_EQ(k_git_set_remote_auth(r.get(), &b), 0);
    EXPECT_EQ(r->auth->type, K_GIT_AUTH_SSH);
    EXPECT_EQ(r->auth->username, nullptr);
    // Null credentials or a null handle are rejected with -1.
    EXPECT_EQ(k_git_set_remote_auth(r.get(), nullptr), -1);
    EXPECT_EQ(k_git_set_remote_auth(nullptr, &b), -1);
}

} // namespace
