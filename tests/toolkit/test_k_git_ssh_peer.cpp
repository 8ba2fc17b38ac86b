// The git wrapper over SSH against sshd on loopback: key files with and without a passphrase, the agent,
// the user name to log in as, and the host-key check.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "k_git.h"
#include "peers_git.h"
#include "test_env.h"

// Full allocation stacks, so that the suppressions below name library functions precisely.
extern "C" const char *__asan_default_options() { return "fast_unwind_on_malloc=0"; }
// libgit2 1.5.1 and libssh2 leak small records while the SSH transport connects (user-authentication list,
// known-hosts check), and libgit2 leaks pcre2 match data on every failed regular-expression match (remote
// look-ups). Both are the libraries' leaks.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:git_remote_connect_ext\nleak:libpcre2-8.so\n";
}

namespace {

struct RepoCloser {
    void operator()(K_GIT_REPO *r) const { k_git_close(&r); }
};
using Repo = std::unique_ptr<K_GIT_REPO, RepoCloser>;

class GitSsh : public ::testing::Test {
protected:
    void SetUp() override
    {
        vt::git_isolate();
        ASSERT_EQ(peer.start(), "");
        origin = tmp.file("origin.git");
        vt::git_ok(tmp.path(), {"init", "-q", "--bare", origin});
        vt::git_ok(tmp.path(), {"clone", "-q", origin, tmp.file("seed")});
        vt::git_commit_file(tmp.file("seed"), "a.txt", "a\n", "seed");
        vt::git_ok(tmp.file("seed"), {"push", "-q", "origin", "main"});
        repo.reset(k_git_init_ex(tmp.file("ours").c_str(), "main"));
        ASSERT_TRUE(repo);
    }
    void TearDown() override { unsetenv("SSH_AUTH_SOCK"); }
    int fetch(const std::string &url, const char *user, const char *private_key, const char *passphrase)
    {
        EXPECT_EQ(k_git_remote_set_url(repo.get(), url.c_str()), 0);
        std::string pub = private_key ? std::string(private_key) + ".pub" : "";
        K_GIT_REMOTE_AUTH a{K_GIT_AUTH_SSH, (char *)user, nullptr, private_key ? pub.data() : nullptr,
                            (char *)private_key, (char *)passphrase};
        EXPECT_EQ(k_git_set_remote_auth(repo.get(), &a), 0);
        return k_git_fetch(repo.get());
    }

    vt::GitSshPeer peer;
    vt::TempDir tmp;
    std::string origin;
    Repo repo;
};

TEST_F(GitSsh, KeyFilesWithAndWithoutAUserInTheUrl)
{
    std::string key = peer.key_with_passphrase();
    EXPECT_EQ(fetch(peer.url(origin, true), nullptr, key.c_str(), vt::GitSshPeer::passphrase()), 0)
        << repo->message;
    // No user in the URL: the library first asks whom to log in as.
    EXPECT_EQ(fetch(peer.url(origin, false), peer.user().c_str(), key.c_str(), vt::GitSshPeer::passphrase()), 0)
        << repo->message;
    EXPECT_STREQ(repo->message, "fetched from origin");
    EXPECT_EQ(vt::git_ok(tmp.file("ours"), {"rev-parse", "origin/main"}), vt::git_ok(origin, {"rev-parse", "main"}));

    // A wrong passphrase fails once, with the library's or the give-up text.
    EXPECT_EQ(fetch(peer.url(origin, true), nullptr, key.c_str(), "wrong"), -1);
    EXPECT_EQ(std::string(repo->message).rfind("fetch failed: ", 0), 0u) << repo->message;
}

TEST_F(GitSsh, TheAgentLogsInAsTheUrlsUserElseAsGit)
{
    setenv("SSH_AUTH_SOCK", peer.agent_socket().c_str(), 1);
    ASSERT_EQ(fetch(peer.url(origin, true), nullptr, nullptr, nullptr), 0) << repo->message;

    // Nobody named: the login is "git", which this server does not know; the refusal ends the fetch.
    EXPECT_EQ(fetch(peer.url(origin, false), nullptr, nullptr, nullptr), -1);
    EXPECT_STREQ(repo->message, "fetch failed: authentication failed: the remote rejected the credentials");
    EXPECT_NE(peer.log().find("Invalid user git"), std::string::npos) << peer.log();
}

TEST_F(GitSsh, AnUnknownHostKeyIsRefused)
{
    std::string key = peer.key();
    peer.trust_host(false);
    EXPECT_EQ(fetch(peer.url(origin, true), nullptr, key.c_str(), nullptr), -1);
    EXPECT_STREQ(repo->message, "fetch failed: invalid or unknown remote ssh hostkey");
    std::filesystem::remove(std::string(getenv("HOME")) + "/.ssh/known_hosts");
    EXPECT_EQ(fetch(peer.url(origin, true), nullptr, key.c_str(), nullptr), -1);
    EXPECT_STREQ(repo->message, "fetch failed: invalid or unknown remote ssh hostkey");
    peer.trust_host(true);
    EXPECT_EQ(fetch(peer.url(origin, true), nullptr, key.c_str(), nullptr), 0) << repo->message;
}

} // namespace
