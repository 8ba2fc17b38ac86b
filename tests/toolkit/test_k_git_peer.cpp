// The git wrapper against a real "origin": a bare repository reached by path, by file:// URL and over
// HTTP (git http-backend with Basic authentication and hooks), with a teammate's clone made by the git
// command line.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "k_git.h"
#include "peers_git.h"
#include "test_env.h"

// libgit2 1.5.1 leaks pcre2's match data (about 20 KiB) for every regular-expression match that fails;
// every remote look-up runs such matches over the configuration (url.*.insteadof). The library's leak.
extern "C" const char *__lsan_default_suppressions() { return "leak:libpcre2-8.so\n"; }

namespace {

// Deleter for the Repo alias: it passes k_git_close the address of the handle pointer, so each
// Repo closes its repository when it leaves scope, also when an ASSERT ends a test early.
struct RepoCloser {
    void operator()(K_GIT_REPO *r) const { k_git_close(&r); }
};
using Repo = std::unique_ptr<K_GIT_REPO, RepoCloser>;

// Each test gets a bare origin holding two commits on main (keep.txt, then data/env.json), pushed
// from the teammate clone "mate". The path "ours" is only reserved here: a test either clones it
// with clone_ours or creates it empty with k_git_init_ex.
class GitRemote : public ::testing::Test {
protected:
    void SetUp() override
    {
        vt::git_isolate();
        origin = tmp.file("origin.git");
        mate = tmp.file("mate");
        ours = tmp.file("ours");
        // The bare origin must exist before mate can clone it; the push below names origin and
        // main explicitly because a clone of an empty repository has nothing to track yet.
        vt::git_ok(tmp.path(), {"init", "-q", "--bare", origin});
        vt::git_ok(tmp.path(), {"clone", "-q", origin, mate});
        // Later tests rely on these contents: keep.txt holds "keep\n" and data/env.json holds
        // {"v":1}.
        vt::git_commit_file(mate, "keep.txt", "keep\n", "first");
        vt::git_commit_file(mate, "data/env.json", "{\"v\":1}\n", "second");
        vt::git_ok(mate, {"push", "-q", "origin", "main"});
    }

    // Our clone, opened through the wrapper.
    Repo clone_ours(const std::string &url = "")
    {
        vt::git_ok(tmp.path(), {"clone", "-q", url.empty() ? origin : url, ours});
        Repo r(k_git_open(ours.c_str()));
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value; callers ASSERT on the returned handle.
        EXPECT_TRUE(r);
        return r;
    }
    // Each call adds exactly one commit to origin's main, made in mate and pushed at once.
    void mate_pushes(const std::string &file, const std::string &content, const std::string &message)
    {
        vt::git_commit_file(mate, file, content, message);
        vt::git_ok(mate, {"push", "-q", "origin", "main"});
    }
    // Resolves a revision inside the given repository, so commit ids of ours, origin and mate can
    // be compared directly.
    std::string rev(const std::string &dir, const std::string &what)
    {
        return vt::git_ok(dir, {"rev-parse", what});
    }
    std::string porcelain() { return vt::git_ok(ours, {"status", "--porcelain"}); }

    vt::TempDir tmp;
    std::string origin, mate, ours;
};

// Checks that the first call creates origin, that a repeated equal URL leaves the file alone, and
// that a changed URL replaces the old one.
TEST_F(GitRemote, SetUrlCreatesOriginOnceAndReplacesAChangedUrl)
{
    // A fresh repository with no remote, so the first set_url has to create origin, including the
    // default fetch refspec checked below.
    Repo r(k_git_init_ex(ours.c_str(), "main"));
    ASSERT_TRUE(r);
    ASSERT_EQ(k_git_remote_set_url(r.get(), origin.c_str()), 0);
    EXPECT_EQ(vt::git_ok(ours, {"config", "--get", "remote.origin.url"}), origin);
    EXPECT_EQ(vt::git_ok(ours, {"config", "--get", "remote.origin.fetch"}), "+refs/heads/*:refs/remotes/origin/*");

    // The text and the inode are both compared: replacing the file through a lock and a rename
    // would keep identical text but give a new inode.
    std::string config = vt::read_file(ours + "/.git/config");
    struct stat before, after;
    ASSERT_EQ(stat((ours + "/.git/config").c_str(), &before), 0);
    ASSERT_EQ(k_git_remote_set_url(r.get(), origin.c_str()), 0);
    ASSERT_EQ(stat((ours + "/.git/config").c_str(), &after), 0);
    EXPECT_EQ(vt::read_file(ours + "/.git/config"), config);
    EXPECT_EQ(after.st_ino, before.st_ino) << "an equal URL must not rewrite the configuration";

    std::string url = "file://" + origin;
    ASSERT_EQ(k_git_remote_set_url(r.get(), url.c_str()), 0);
    EXPECT_EQ(vt::git_ok(ours, {"config", "--get-all", "remote.origin.url"}), url);
    EXPECT_EQ(k_git_remote_set_url(r.get(), nullptr), -1);
}

TEST_F(GitRemote, FetchThenCountAheadAndBehind)
{
    Repo r = clone_ours();
    ASSERT_TRUE(r);
    // The 99 sentinels prove that the call writes both outputs even when the answer is zero.
    size_t ahead = 99, behind = 99;
    ASSERT_EQ(k_git_ahead_behind(r.get(), &ahead, &behind), 0);
    EXPECT_STREQ(r->message, "up to date with origin/main");
    EXPECT_EQ(ahead, 0u);
    EXPECT_EQ(behind, 0u);

    // Ours gets two local commits and origin three new ones from mate, so after a fetch the
    // expected count is 2 ahead, 3 behind.
    vt::git_commit_file(ours, "ours1.txt", "1\n", "ours 1");
    vt::git_commit_file(ours, "ours2.txt", "2\n", "ours 2");
    for (int i = 1; i <= 3; i++)
        mate_pushes("mate" + std::to_string(i) + ".txt", "m\n", "mate " + std::to_string(i));

    // Counted against the last fetched state: the remote is not asked.
    ASSERT_EQ(k_git_ahead_behind(r.get(), &ahead, &behind), 0);
    // origin/main still points where the clone left it, so the three new commits on origin are not
    // counted yet.
    EXPECT_STREQ(r->message, "origin/main: 2 ahead, 0 behind");

    ASSERT_EQ(k_git_fetch(r.get()), 0) << r->message;
    EXPECT_STREQ(r->message, "fetched from origin");
    EXPECT_EQ(rev(ours, "origin/main"), rev(origin, "main"));
    ASSERT_EQ(k_git_ahead_behind(r.get(), &ahead, &behind), 0);
    EXPECT_STREQ(r->message, "origin/main: 2 ahead, 3 behind");
    // rev-list --left-right --count on main...origin/main prints left (only in main, ahead) and
    // right (only in origin/main, behind), separated by a tab, e.g. "2\t3".
    EXPECT_EQ(std::to_string(ahead) + "\t" + std::to_string(behind),
              vt::git_ok(ours, {"rev-list", "--left-right", "--count", "main...origin/main"}));
    // Null output pointers are accepted; only the message is produced.
    EXPECT_EQ(k_git_ahead_behind(r.get(), nullptr, nullptr), 0);

    // A branch that origin never had.
    vt::git_ok(ours, {"switch", "-q", "-c", "lonely"});
    // On failure both outputs are reset to zero, which the 99 sentinels make visible.
    ahead = behind = 99;
    EXPECT_EQ(k_git_ahead_behind(r.get(), &ahead, &behind), -1);
    EXPECT_STREQ(r->message, "ahead/behind: no remote tracking branch for 'lonely'");
    EXPECT_EQ(ahead, 0u);
    EXPECT_EQ(behind, 0u);
}

// On an unborn branch there is nothing to compare: the call still succeeds, with "no commits yet"
// and zero counts.
TEST_F(GitRemote, AheadBehindWithoutCommits)
{
    Repo r(k_git_init_ex(ours.c_str(), "main"));
    ASSERT_TRUE(r);
    size_t ahead = 5, behind = 5;
    ASSERT_EQ(k_git_ahead_behind(r.get(), &ahead, &behind), 0);
    EXPECT_STREQ(r->message, "no commits yet");
    // Both values are unsigned, so a zero sum means both are zero.
    EXPECT_EQ(ahead + behind, 0u);
}

// A repository without origin, then one whose origin URL points at nothing.
TEST_F(GitRemote, FetchFailuresAreReported)
{
    Repo r(k_git_init_ex(ours.c_str(), "main"));
    ASSERT_TRUE(r);
    EXPECT_EQ(k_git_fetch(r.get()), -1);
    EXPECT_STREQ(r->message, "fetch failed: remote 'origin' not found");
    EXPECT_EQ(k_git_pull(r.get()), -1);
    EXPECT_STREQ(r->message, "pull failed: remote 'origin' not found");
    EXPECT_EQ(k_git_push(r.get()), -1);
    // Push reports the missing commit rather than the missing remote.
    EXPECT_STREQ(r->message, "push failed: no commits yet, commit first");

    std::string missing = tmp.file("no-such-origin.git");
    // set_url accepts a path that does not exist; the failure only appears when the remote is
    // contacted.
    ASSERT_EQ(k_git_remote_set_url(r.get(), missing.c_str()), 0);
    EXPECT_EQ(k_git_fetch(r.get()), -1);
    std::string msg = r->message;
    // rfind(prefix, 0) == 0 is a starts-with test; the library's own reason must follow the
    // prefix.
    EXPECT_EQ(msg.rfind("fetch failed: ", 0), 0u) << msg;
    EXPECT_GT(msg.size(), strlen("fetch failed: ")) << "the library's reason follows";
    EXPECT_EQ(k_git_pull(r.get()), -1);
    // Pull wraps the failure of its fetch step as "fetch error: ".
    EXPECT_EQ(std::string(r->message).rfind("pull failed: fetch error: ", 0), 0u) << r->message;
}

TEST_F(GitRemote, PullFastForwardsBranchAndWorkingFiles)
{
    int round = 0;
    for (std::string url : {std::string(), "file://" + origin}) {
        SCOPED_TRACE(url.empty() ? "origin by path" : "origin by file:// URL");
        // n keeps the files added in each round distinct (data/new1.json, data/new2.json), since
        // origin already holds the earlier round's file.
        std::string n = std::to_string(++round);
        mate_pushes("doomed.txt", "d" + n + "\n", "doomed");
        // Ours is removed so that every round starts from a fresh clone of origin as it is now.
        std::filesystem::remove_all(ours);
        Repo r = clone_ours(url);
        ASSERT_TRUE(r);
        ASSERT_EQ(k_git_pull(r.get()), 0);
        EXPECT_STREQ(r->message, "already up to date");

        // The removal of doomed.txt is staged here and committed together with the env.json
        // change, so origin gains a modification, a deletion and, in the next commit, an addition.
        vt::git_ok(mate, {"rm", "-q", "doomed.txt"});
        vt::git_commit_file(mate, "data/env.json", "{\"v\":" + n + "}\n", "change and delete");
        mate_pushes("data/new" + n + ".json", "{}\n", "add");
        // A local edit the pull does not touch stays; a local copy of a file origin added, with the same
        // content, is no obstacle and becomes tracked.
        ASSERT_TRUE(vt::write_file(ours + "/notes.txt", "mine\n"));
        ASSERT_TRUE(vt::write_file(ours + "/data/new" + n + ".json", "{}\n"));

        ASSERT_EQ(k_git_pull(r.get()), 0) << r->message;
        EXPECT_STREQ(r->message, "pulled 'main': fast-forwarded to latest");
        EXPECT_EQ(rev(ours, "HEAD"), rev(origin, "main"));
        EXPECT_EQ(vt::read_file(ours + "/data/env.json"), "{\"v\":" + n + "}\n");
        EXPECT_EQ(vt::read_file(ours + "/data/new" + n + ".json"), "{}\n");
        EXPECT_FALSE(std::filesystem::exists(ours + "/doomed.txt"));
        // Only notes.txt is untracked: data/newN.json, which existed locally with origin's
        // content, is now tracked and clean.
        EXPECT_EQ(porcelain(), "?? notes.txt") << "index and files both at the new commit";
        // The reflog entry of main shows the branch was moved by a fast-forward, not by a merge.
        EXPECT_EQ(vt::git_ok(ours, {"reflog", "-1", "--format=%gs", "main"}), "pull: fast-forward");
    }
}

// A second machine starting from an existing origin: its data folder is a fresh repository without a
// commit, already holding files of its own (settings, history). The first pull checks out origin's branch
// from nothing; files origin lacks stay, one origin has must already hold origin's content, otherwise the
// pull refuses, names it and writes nothing.
TEST_F(GitRemote, PullIntoAFreshRepositoryChecksOutOriginsBranch)
{
    using Files = std::vector<std::pair<std::string, std::string>>;
    // One starting folder: its files, the expected pull message and, when the pull succeeds, the
    // expected status.
    struct Case {
        const char *what;
        Files local;
        std::string message, porcelain; // porcelain after a successful pull
    };
    const std::string ok = "pulled 'main': fast-forwarded to latest";
    // The refusal text ends in "file"; the case with two files appends "s", giving "files", and
    // lists both names.
    const std::string refused = "pull failed: cannot update working files: would overwrite local file";
    // The ignored-file case shows that ignoring a file does not let the pull replace different
    // content; the two-file case lists data/env.json before keep.txt, although keep.txt was
    // written first.
    std::vector<Case> cases = {
        {"only files origin lacks",
         {{"vesk.conf", "token=1\n"}, {"history/h1.json", "{}\n"}, {".gitignore", "vesk.conf\nhistory/\n"}},
         ok, "?? .gitignore"},
        {"a file origin has, with origin's content", {{"keep.txt", "keep\n"}, {"vesk.conf", "v\n"}}, ok,
         "?? vesk.conf"},
        {"a file origin has, with other content", {{"data/env.json", "{\"v\":\"mine\"}\n"}, {"vesk.conf", "v\n"}},
         refused + " 'data/env.json'", ""},
        {"an ignored file origin has, with other content", {{".gitignore", "data/\n"}, {"data/env.json", "mine\n"}},
         refused + " 'data/env.json'", ""},
        {"two files with other content", {{"keep.txt", "mine\n"}, {"data/env.json", "mine\n"}},
         refused + "s 'data/env.json', 'keep.txt'", ""},
    };
    int round = 0;
    for (std::string url : {origin, "file://" + origin}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(url + ": " + c.what);
            std::string dir = tmp.file("fresh" + std::to_string(++round));
            // Parent directories are created first, because files such as history/h1.json are
            // nested.
            for (auto &[file, content] : c.local) {
                std::filesystem::create_directories(std::filesystem::path(dir + "/" + file).parent_path());
                ASSERT_TRUE(vt::write_file(dir + "/" + file, content));
            }
            // The files are written before init, so the repository is created inside a folder that
            // already holds the user's files.
            Repo r(k_git_init_ex(dir.c_str(), "main"));
            ASSERT_TRUE(r);
            ASSERT_EQ(k_git_remote_set_url(r.get(), url.c_str()), 0);
            // The expected return value follows from the message: 0 for the success text, -1 for
            // any refusal.
            EXPECT_EQ(k_git_pull(r.get()), c.message == ok ? 0 : -1);
            EXPECT_EQ(r->message, c.message);
            // In both outcomes every file the user had keeps its content.
            for (auto &[file, content] : c.local)
                EXPECT_EQ(vt::read_file(dir + "/" + file), content) << file << " is the user's";
            if (c.message == ok) {
                EXPECT_EQ(rev(dir, "HEAD"), rev(origin, "main"));
                EXPECT_EQ(vt::read_file(dir + "/keep.txt"), "keep\n");
                EXPECT_EQ(vt::read_file(dir + "/data/env.json"), "{\"v\":1}\n");
                EXPECT_EQ(vt::git_ok(dir, {"status", "--porcelain"}), c.porcelain);
                // After the first pull, main tracks origin/main, as in a clone.
                EXPECT_EQ(vt::git_ok(dir, {"rev-parse", "--abbrev-ref", "main@{upstream}"}), "origin/main");
                EXPECT_EQ(vt::git_ok(dir, {"reflog", "-1", "--format=%gs", "main"}), "pull: fast-forward");
            } else {
                // vt::git rather than git_ok, because a failing exit code is the expected result
                // here.
                EXPECT_NE(vt::git(dir, {"rev-parse", "--verify", "-q", "HEAD"}).code, 0) << "still no commit";
                EXPECT_EQ(vt::git_ok(dir, {"ls-files"}), "") << "nothing staged";
                // For origin's two files, existence must equal whether the user had that file, so
                // the refused pull created neither.
                for (const char *file : {"keep.txt", "data/env.json"}) {
                    bool local = false;
                    for (auto &f : c.local)
                        local |= f.first == file;
                    EXPECT_EQ(std::filesystem::exists(dir + "/" + file), local) << file << " was not written";
                }
            }
        }
    }
}

// After that first pull the fresh repository is an ordinary one: it follows origin and pushes to it.
TEST_F(GitRemote, AFreshRepositoryFollowsOriginAfterItsFirstPull)
{
    // A fresh repository becomes an ordinary clone: a second pull finds nothing, a later pull
    // fast-forwards, and push and ahead/behind work against origin.
    Repo r(k_git_init_ex(ours.c_str(), "main"));
    ASSERT_TRUE(r);
    ASSERT_EQ(k_git_remote_set_url(r.get(), origin.c_str()), 0);
    ASSERT_EQ(k_git_pull(r.get()), 0) << r->message;
    ASSERT_EQ(k_git_pull(r.get()), 0) << r->message;
    EXPECT_STREQ(r->message, "already up to date");

    mate_pushes("data/env.json", "{\"v\":2}\n", "theirs");
    ASSERT_EQ(k_git_pull(r.get()), 0) << r->message;
    EXPECT_STREQ(r->message, "pulled 'main': fast-forwarded to latest");
    EXPECT_EQ(vt::read_file(ours + "/data/env.json"), "{\"v\":2}\n");

    ASSERT_TRUE(vt::write_file(ours + "/mine.txt", "m\n"));
    ASSERT_EQ(k_git_stage(r.get(), "mine.txt"), 0);
    ASSERT_EQ(k_git_commit(r.get(), "mine", "Me", "me@example.invalid"), 0);
    ASSERT_EQ(k_git_push(r.get()), 0) << r->message;
    EXPECT_EQ(rev(origin, "main"), rev(ours, "HEAD"));
    // Sentinels again, showing that the zero counts come from the call.
    size_t ahead = 9, behind = 9;
    ASSERT_EQ(k_git_ahead_behind(r.get(), &ahead, &behind), 0);
    EXPECT_STREQ(r->message, "up to date with origin/main");
    // The command line sees the branch tracking origin too.
    EXPECT_EQ(vt::git_ok(ours, {"status", "--porcelain", "--branch"}), "## main...origin/main");
}

// A first pull that fails after writing files takes them away again; a local file that already held
// origin's content stays, and so does everything else the user had.
TEST_F(GitRemote, FirstPullThatFailsHalfWayLeavesTheFolderAsItWas)
{
    Repo r(k_git_init_ex(ours.c_str(), "main"));
    ASSERT_TRUE(r);
    // keep.txt already holds origin's content; vesk.conf exists only locally.
    ASSERT_TRUE(vt::write_file(ours + "/keep.txt", "keep\n"));
    ASSERT_TRUE(vt::write_file(ours + "/vesk.conf", "v\n"));
    ASSERT_EQ(k_git_remote_set_url(r.get(), origin.c_str()), 0);
    // Each case is a lock file to hold and the expected prefix of the failure message.
    struct Case {
        const char *lock, *message;
    };
    // The index lock makes the checkout fail after files were written; the branch lock makes
    // creating main fail after the checkout. The cases run in sequence on the same folder.
    for (const Case &c : {Case{".git/index.lock", "pull failed: cannot update working files: "},
                          Case{".git/refs/heads/main.lock", "pull failed: cannot fast-forward HEAD"}}) {
        SCOPED_TRACE(c.lock);
        // The branch lock's directory may not exist yet in a repository without commits, so it is
        // created first.
        std::filesystem::create_directories(std::filesystem::path(ours + "/" + c.lock).parent_path());
        ASSERT_TRUE(vt::write_file(ours + "/" + c.lock, ""));
        EXPECT_EQ(k_git_pull(r.get()), -1);
        EXPECT_EQ(std::string(r->message).rfind(c.message, 0), 0u) << r->message;
        // The lock is released before the next case and before git's command line inspects the
        // folder.
        std::filesystem::remove(ours + "/" + c.lock);
        EXPECT_NE(vt::git(ours, {"rev-parse", "--verify", "-q", "HEAD"}).code, 0);
        // data/ came only from origin, so its absence shows that the written files were taken
        // away.
        EXPECT_FALSE(std::filesystem::exists(ours + "/data")) << "origin's files are gone again";
        EXPECT_EQ(vt::read_file(ours + "/keep.txt"), "keep\n");
        EXPECT_EQ(vt::read_file(ours + "/vesk.conf"), "v\n");
        // keep.txt is still untracked: its matching content stays, but the pull left no trace of
        // adopting it.
        EXPECT_EQ(vt::git_ok(ours, {"status", "--porcelain"}), "?? keep.txt\n?? vesk.conf");
    }
    // With the locks gone the same first pull succeeds; keep.txt becomes tracked and only
    // vesk.conf remains untracked.
    ASSERT_EQ(k_git_pull(r.get()), 0) << r->message;
    EXPECT_EQ(vt::read_file(ours + "/data/env.json"), "{\"v\":1}\n");
    EXPECT_EQ(vt::git_ok(ours, {"status", "--porcelain"}), "?? vesk.conf");
}

TEST_F(GitRemote, PullThatWouldOverwriteLocalWorkMovesNothing)
{
    Repo r = clone_ours();
    ASSERT_TRUE(r);
    std::string before = rev(ours, "HEAD");
    // Origin gains two commits: data/env.json changes and data/added.json appears.
    vt::git_commit_file(mate, "data/env.json", "{\"v\":2}\n", "theirs");
    mate_pushes("data/added.json", "theirs\n", "theirs too");
    struct Case {
        const char *what;
        std::string file, local, porcelain;
        bool ignored;
    };
    const std::vector<Case> cases = {
        {"an edited tracked file", "data/env.json", "{\"v\":\"local\"}\n", " M data/env.json", false},
        {"an untracked file in the way", "data/added.json", "mine\n", "?? data/added.json", false},
        {"an ignored file in the way", "data/added.json", "mine\n", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // reset --hard and clean -fdx return ours to HEAD before each case; -x also removes
        // ignored files left by the case before.
        vt::git_ok(ours, {"reset", "-q", "--hard"});
        vt::git_ok(ours, {"clean", "-q", "-fdx"});
        // The exclude file is rewritten in every case, empty unless the case needs the file
        // ignored, so no ignore rule carries over.
        ASSERT_TRUE(vt::write_file(ours + "/.git/info/exclude", c.ignored ? c.file + "\n" : ""));
        ASSERT_TRUE(vt::write_file(ours + "/" + c.file, c.local));
        EXPECT_EQ(k_git_pull(r.get()), -1);
        EXPECT_EQ(r->message, "pull failed: cannot update working files: would overwrite local file '" + c.file + "'");
        EXPECT_EQ(rev(ours, "HEAD"), before);
        EXPECT_EQ(vt::read_file(ours + "/" + c.file), c.local);
        // An ignored file does not show in the status, hence the empty expectation for the last
        // case.
        EXPECT_EQ(porcelain(), c.porcelain);
    }
}

TEST_F(GitRemote, PullThatFailsHalfWayPutsTheFilesBack)
{
    Repo r = clone_ours();
    ASSERT_TRUE(r);
    std::string before = rev(ours, "HEAD");
    mate_pushes("data/env.json", "{\"v\":2}\n", "theirs");
    // A file origin added that we already have with the same content stays ours throughout.
    mate_pushes("data/added.json", "a\n", "added");
    // A local copy with origin's content, which must survive every failed attempt and become
    // tracked after the successful one.
    ASSERT_TRUE(vt::write_file(ours + "/data/added.json", "a\n"));
    // A held index lock fails the checkout after the files were written; a held branch lock fails
    // moving the branch after the checkout. Either way branch, index and files stay together.
    struct Case {
        const char *lock, *message;
    };
    // Same two locks as for the fresh folder, here in a clone whose branch already has commits.
    for (const Case &c : {Case{".git/index.lock", "pull failed: cannot update working files: "},
                          Case{".git/refs/heads/main.lock", "pull failed: cannot fast-forward HEAD"}}) {
        SCOPED_TRACE(c.lock);
        ASSERT_TRUE(vt::write_file(ours + "/" + c.lock, ""));
        EXPECT_EQ(k_git_pull(r.get()), -1);
        EXPECT_EQ(std::string(r->message).rfind(c.message, 0), 0u) << r->message;
        std::filesystem::remove(ours + "/" + c.lock);
        // Branch, file content and untracked state must all match the state before the pull.
        EXPECT_EQ(rev(ours, "HEAD"), before);
        EXPECT_EQ(vt::read_file(ours + "/data/env.json"), "{\"v\":1}\n");
        EXPECT_EQ(vt::read_file(ours + "/data/added.json"), "a\n");
        EXPECT_EQ(porcelain(), "?? data/added.json");
    }
    ASSERT_EQ(k_git_pull(r.get()), 0) << r->message;
    EXPECT_EQ(vt::read_file(ours + "/data/env.json"), "{\"v\":2}\n");
    // After the successful pull data/added.json is tracked, so nothing is left untracked.
    EXPECT_EQ(porcelain(), "");
}

// The cases run in order on one clone and their effects build up: a local commit, then a new
// commit on origin (diverged), then a branch without upstream.
TEST_F(GitRemote, PullNeverMerges)
{
    Repo r = clone_ours();
    ASSERT_TRUE(r);
    struct Case {
        const char *what;
        std::function<void()> setup;
        int result;
        std::string message;
    };
    std::vector<Case> cases = {
        {"local branch ahead only", [&] { vt::git_commit_file(ours, "local.txt", "l\n", "local"); }, 0,
         "already up to date"},
        {"histories diverged", [&] { mate_pushes("remote.txt", "r\n", "remote"); }, -1,
         "pull failed: cannot fast-forward, manual merge required"},
        {"branch origin does not have",
         [&] { vt::git_ok(ours, {"switch", "-q", "-c", "topic"}); }, -1,
         "pull failed: no remote tracking branch for 'topic'"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.setup();
        // HEAD is read after setup, so the comparison checks only what the pull did.
        std::string head = rev(ours, "HEAD");
        EXPECT_EQ(k_git_pull(r.get()), c.result);
        EXPECT_EQ(r->message, c.message);
        EXPECT_EQ(rev(ours, "HEAD"), head) << "the branch does not move";
        // Counts merge commits reachable from HEAD; any merge made by pull would show here.
        EXPECT_EQ(vt::git_ok(ours, {"rev-list", "--merges", "--count", "HEAD"}), "0");
    }
}

// The handle keeps the remote it looked up and reuses it while origin's settings stay as they were; a URL
// changed by the wrapper or by another program, or a URL rewrite added later, is followed at the next fetch.
TEST_F(GitRemote, OriginIsReusedUntilItsSettingsChange)
{
    Repo r = clone_ours();
    ASSERT_TRUE(r);
    ASSERT_EQ(k_git_fetch(r.get()), 0) << r->message;
    // The git_remote the handle looked up during the fetch; its address is compared after push,
    // pull and another fetch.
    git_remote *kept = r->origin;
    ASSERT_NE(kept, nullptr);
    vt::git_commit_file(ours, "ours.txt", "o\n", "ours");
    ASSERT_EQ(k_git_push(r.get()), 0) << r->message;
    ASSERT_EQ(k_git_pull(r.get()), 0) << r->message;
    ASSERT_EQ(k_git_fetch(r.get()), 0) << r->message;
    EXPECT_EQ(r->origin, kept) << "fetch, push and pull share one look-up";
    EXPECT_EQ(rev(ours, "origin/main"), rev(origin, "main"));

    // A second origin one commit ahead of the first.
    std::string other = tmp.file("other.git");
    // A second bare origin copied from the first, which already contains the commit ours just
    // pushed.
    vt::git_ok(tmp.path(), {"clone", "-q", "--bare", origin, other});
    // Mate first fast-forwards to origin's main, so its next commit builds on the shared history.
    vt::git_ok(mate, {"pull", "-q", "--ff-only"});
    vt::git_commit_file(mate, "other.txt", "x\n", "only on the other origin");
    // The extra commit goes to the other origin only, leaving the two origins one commit apart.
    vt::git_ok(mate, {"push", "-q", other, "HEAD:main"});
    ASSERT_NE(rev(other, "main"), rev(origin, "main"));

    struct Step {
        const char *what;
        std::function<void()> change;
        std::string expected; // where origin/main is after the next fetch
    };
    // The steps run in order and each one's effect stays for the next. Going back from the other
    // origin moves origin/main backwards, which the fetch accepts because the default refspec
    // starts with "+".
    std::vector<Step> steps = {
        {"another program re-points origin", [&] { vt::git_ok(ours, {"remote", "set-url", "origin", other}); },
         other},
        {"the wrapper re-points it", [&] { ASSERT_EQ(k_git_remote_set_url(r.get(), origin.c_str()), 0); }, origin},
        {"a URL rewrite is added", [&] { vt::git_ok(ours, {"config", "url." + other + ".insteadOf", origin}); },
         other},
        {"the rewrite is removed", [&] { vt::git_ok(ours, {"config", "--remove-section", "url." + other}); }, origin},
    };
    for (auto &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        ASSERT_EQ(k_git_fetch(r.get()), 0) << r->message;
        EXPECT_EQ(rev(ours, "origin/main"), rev(step.expected, "main"));
    }
    // With origin removed from the configuration, the remote the handle kept is not used for the
    // next fetch.
    vt::git_ok(ours, {"remote", "remove", "origin"});
    EXPECT_EQ(k_git_fetch(r.get()), -1);
    EXPECT_STREQ(r->message, "fetch failed: remote 'origin' not found");
}

TEST_F(GitRemote, PushSendsTheCurrentBranchAndRefusesToForce)
{
    Repo r = clone_ours();
    ASSERT_TRUE(r);
    vt::git_commit_file(ours, "ours.txt", "o\n", "ours");
    ASSERT_EQ(k_git_push(r.get()), 0) << r->message;
    EXPECT_STREQ(r->message, "pushed 'main' to origin");
    EXPECT_EQ(rev(origin, "main"), rev(ours, "HEAD"));

    // A branch origin does not have yet is created there under the same name.
    ASSERT_EQ(k_git_create_branch(r.get(), "feature"), 0);
    ASSERT_EQ(k_git_switch_branch(r.get(), "feature"), 0);
    vt::git_commit_file(ours, "f.txt", "f\n", "feature");
    ASSERT_EQ(k_git_push(r.get()), 0) << r->message;
    EXPECT_STREQ(r->message, "pushed 'feature' to origin");
    EXPECT_EQ(rev(origin, "feature"), rev(ours, "HEAD"));

    // Diverged: the push fails and origin keeps its commit.
    ASSERT_EQ(k_git_switch_branch(r.get(), "main"), 0);
    // Mate catches up with ours' pushed commit before pushing its own, while ours commits
    // independently: the two main branches diverge.
    vt::git_ok(mate, {"pull", "-q", "--ff-only"});
    mate_pushes("mate.txt", "m\n", "mate");
    vt::git_commit_file(ours, "other.txt", "x\n", "ours again");
    std::string theirs = rev(origin, "main");
    EXPECT_EQ(k_git_push(r.get()), -1);
    EXPECT_EQ(std::string(r->message).rfind("push failed: ", 0), 0u) << r->message;
    // A non-forced push leaves origin's main at mate's commit.
    EXPECT_EQ(rev(origin, "main"), theirs);
}

// ---- over HTTP, with authentication and hooks -------------------------------------------------------

class GitHttp : public ::testing::Test {
protected:
    // A bare "origin.git" under the peer's root with one commit, and our clone of it made by path.
    void start(const std::string &user, const std::string &password)
    {
        // Called at the start of each test, with the only user and password the peer accepts;
        // peer.start returns an empty string on success.
        vt::git_isolate();
        ASSERT_EQ(peer.start(user, password), "");
        // The bare repository lies under the peer's root, which is what makes it reachable at
        // peer.url("origin.git").
        bare = peer.root() + "/origin.git";
        vt::git_ok(peer.root(), {"init", "-q", "--bare", bare});
        vt::git_ok(tmp.path(), {"clone", "-q", bare, tmp.file("seed")});
        vt::git_commit_file(tmp.file("seed"), "a.txt", "a\n", "seed");
        vt::git_ok(tmp.file("seed"), {"push", "-q", "origin", "main"});
        ours = tmp.file("ours");
        // Ours is cloned by path, which needs no credentials; origin is then re-pointed to the
        // HTTP URL, so every wrapper fetch, pull and push goes through the server.
        vt::git_ok(tmp.path(), {"clone", "-q", bare, ours});
        repo.reset(k_git_open(ours.c_str()));
        ASSERT_TRUE(repo);
        ASSERT_EQ(k_git_remote_set_url(repo.get(), peer.url("origin.git").c_str()), 0);
    }
    void set_auth(int type, const char *user, const char *password)
    {
        // The last three fields, the key paths and the passphrase, stay null; the casts drop const
        // because the structure holds char pointers.
        K_GIT_REMOTE_AUTH a{type, (char *)user, (char *)password, nullptr, nullptr, nullptr};
        ASSERT_EQ(k_git_set_remote_auth(repo.get(), &a), 0);
    }
    int count(const std::string &prefix)
    {
        // Counts the server's authentication log lines that start with prefix, such as "accepted
        // x-access-token" or "rejected alice".
        int n = 0;
        for (auto &line : peer.auth_log())
            n += line.rfind(prefix, 0) == 0;
        return n;
    }

    vt::GitHttpPeer peer;
    vt::TempDir tmp;
    std::string bare, ours;
    // Declared last, so the repository is closed before tmp and peer are torn down.
    Repo repo;
};

TEST_F(GitHttp, TokenWithoutUserGoesAsXAccessToken)
{
    // The server only accepts the user name x-access-token, and the wrapper gets a token with no
    // user.
    start("x-access-token", "tok-123");
    set_auth(K_GIT_AUTH_TOKEN, nullptr, "tok-123");
    ASSERT_EQ(k_git_fetch(repo.get()), 0) << repo->message;
    EXPECT_GT(count("accepted x-access-token"), 0);
    EXPECT_EQ(count("rejected"), 0);
}

TEST_F(GitHttp, BasicCredentialsPushAndAHookThatRefuses)
{
    start("alice", "s3cret");
    set_auth(K_GIT_AUTH_BASIC, "alice", "s3cret");
    vt::git_commit_file(ours, "b.txt", "b\n", "ours");
    ASSERT_EQ(k_git_push(repo.get()), 0) << repo->message;
    EXPECT_STREQ(repo->message, "pushed 'main' to origin");
    EXPECT_EQ(vt::git_ok(bare, {"rev-parse", "main"}), vt::git_ok(ours, {"rev-parse", "HEAD"}));

    // The server refuses the reference although the transfer worked: that is a failed push.
    std::string hook = bare + "/hooks/pre-receive";
    // A pre-receive hook that prints a reason and exits 1, so the server refuses every reference
    // update after the transfer.
    ASSERT_TRUE(vt::write_file(hook, "#!/bin/sh\necho 'main is frozen' >&2\nexit 1\n"));
    ASSERT_EQ(chmod(hook.c_str(), 0755), 0);
    std::string accepted = vt::git_ok(bare, {"rev-parse", "main"});
    vt::git_commit_file(ours, "c.txt", "c\n", "refused");
    EXPECT_EQ(k_git_push(repo.get()), -1);
    EXPECT_STREQ(repo->message, "push failed: pre-receive hook declined");
    // origin's main stays at the commit accepted before the hook existed.
    EXPECT_EQ(vt::git_ok(bare, {"rev-parse", "main"}), accepted);
}

TEST_F(GitHttp, AFreshRepositoryTakesItsFirstPullOverHttp)
{
    start("alice", "s3cret");
    std::string fresh = tmp.file("fresh");
    Repo r(k_git_init_ex(fresh.c_str(), "main"));
    ASSERT_TRUE(r);
    ASSERT_TRUE(vt::write_file(fresh + "/vesk.conf", "v\n"));
    // a.txt is also in origin with "a\n", so this different content must stop the first pull.
    ASSERT_TRUE(vt::write_file(fresh + "/a.txt", "mine\n"));
    ASSERT_EQ(k_git_remote_set_url(r.get(), peer.url("origin.git").c_str()), 0);
    K_GIT_REMOTE_AUTH a{K_GIT_AUTH_BASIC, (char *)"alice", (char *)"s3cret", nullptr, nullptr, nullptr};
    ASSERT_EQ(k_git_set_remote_auth(r.get(), &a), 0);
    EXPECT_EQ(k_git_pull(r.get()), -1);
    EXPECT_STREQ(r->message, "pull failed: cannot update working files: would overwrite local file 'a.txt'");

    ASSERT_TRUE(vt::write_file(fresh + "/a.txt", "a\n"));
    ASSERT_EQ(k_git_pull(r.get()), 0) << r->message;
    EXPECT_STREQ(r->message, "pulled 'main': fast-forwarded to latest");
    EXPECT_EQ(vt::git_ok(fresh, {"rev-parse", "HEAD"}), vt::git_ok(bare, {"rev-parse", "main"}));
    // The branch tracks origin/main, a.txt is now tracked and clean, and only vesk.conf is
    // untracked.
    EXPECT_EQ(vt::git_ok(fresh, {"status", "--porcelain", "--branch"}), "## main...origin/main\n?? vesk.conf");
    EXPECT_EQ(vt::read_file(fresh + "/vesk.conf"), "v\n");
}

TEST_F(GitHttp, RejectedCredentialsAreOfferedOnlyOnce)
{
    start("alice", "s3cret");
    set_auth(K_GIT_AUTH_BASIC, "alice", "wrong");
    EXPECT_EQ(k_git_fetch(repo.get()), -1);
    EXPECT_STREQ(repo->message, "fetch failed: authentication failed: the remote rejected the credentials");
    // One rejected attempt in the log per operation: the refused credentials are not retried.
    EXPECT_EQ(count("rejected alice"), 1) << "the same refused credentials must not be sent again";

    // Each operation gets its own single attempt.
    EXPECT_EQ(k_git_pull(repo.get()), -1);
    EXPECT_STREQ(repo->message,
                 "pull failed: fetch error: authentication failed: the remote rejected the credentials");
    EXPECT_EQ(count("rejected alice"), 2);
    vt::git_commit_file(ours, "c.txt", "c\n", "ours");
    EXPECT_EQ(k_git_push(repo.get()), -1);
    EXPECT_STREQ(repo->message, "push failed: authentication failed: the remote rejected the credentials");
    EXPECT_EQ(count("rejected alice"), 3);

    // With the right password the same handle works.
    set_auth(K_GIT_AUTH_BASIC, "alice", "s3cret");
    EXPECT_EQ(k_git_pull(repo.get()), 0) << repo->message;
    EXPECT_STREQ(repo->message, "already up to date");
}

TEST_F(GitHttp, NoCredentialsAgainstAServerThatDemandsThem)
{
    start("alice", "s3cret");
    // -1 sets no credentials at all; NONE and SSH are set with a user and password that a Basic
    // login would accept.
    for (int type : {-1, K_GIT_AUTH_NONE, K_GIT_AUTH_SSH}) {
        SCOPED_TRACE(type);
        if (type >= 0)
            set_auth(type, "alice", "s3cret");
        EXPECT_EQ(k_git_fetch(repo.get()), -1);
        std::string msg = repo->message;
        EXPECT_EQ(msg.rfind("fetch failed: ", 0), 0u) << msg;
        EXPECT_NE(msg.find("auth"), std::string::npos) << "the library's authentication error: " << msg;
    }
    // Neither accepted nor rejected lines appear, so none of the three set-ups sent a user and
    // password to the server.
    EXPECT_EQ(count("rejected"), 0);
    EXPECT_EQ(count("accepted"), 0);
}

} // namespace
