/* Git fixtures for the tests: the `git` command line run in an isolated environment (no user or system
 * configuration of the developer leaks in), and a git-over-HTTP peer on loopback with optional Basic
 * authentication. */
#ifndef VESK_PEERS_GIT_H
#define VESK_PEERS_GIT_H

#include <string>
#include <vector>

#include "peer_process.h"
#include "test_env.h"

namespace vt {

/* Points HOME and XDG_CONFIG_HOME at an empty folder, turns the system configuration off for the
 * command line and libgit2 alike. Call before the first git operation of the process (idempotent). */
void git_isolate();

struct GitResult {
    int code = -1;
    std::string out; /* standard output */
    std::string err; /* standard error */
};

/* Runs `git -C dir <args>` with a fixed identity, default branch "main" and no signing. Extra
 * environment entries ("NAME=value") go before git through env(1); `input` is its standard input. */
GitResult git(const std::string &dir, const std::vector<std::string> &args,
              const std::vector<std::string> &env = {}, const std::string &input = "");
/* The same, failing the current test (with git's output) when git exits non-zero; returns stdout
 * without its trailing newline. */
std::string git_ok(const std::string &dir, const std::vector<std::string> &args,
                   const std::vector<std::string> &env = {}, const std::string &input = "");
/* Writes a file (creating folders) and commits everything in dir with the given message. Dates are
 * increasing whole seconds so that history order never depends on timing. */
void git_commit_file(const std::string &dir, const std::string &file, const std::string &content,
                     const std::string &message);

/* `git http-backend` behind a small HTTP/1.1 server on 127.0.0.1; repositories live under root(). */
class GitHttpPeer {
public:
    /* user empty: no authentication. Empty string on success, else what failed. */
    std::string start(const std::string &user = "", const std::string &password = "");
    void stop() { proc_.stop(); }
    const std::string &root() const { return dir_.path(); }
    /* "http://127.0.0.1:<port>/<repo>" */
    std::string url(const std::string &repo) const;
    /* One line per request seen so far: "anonymous", "rejected <user>" or "accepted <user>". */
    std::vector<std::string> auth_log() const;

private:
    TempDir dir_;
    TempDir logdir_;
    PeerProcess proc_;
};

/* sshd on 127.0.0.1 serving git over SSH to the current user, with public-key logins only, and an
 * ssh-agent holding one of the two keys. Its host key is trusted through $HOME/.ssh/known_hosts (call
 * git_isolate first; trust_host changes that). */
class GitSshPeer {
public:
    GitSshPeer() = default;
    ~GitSshPeer() { stop(); }
    GitSshPeer(const GitSshPeer &) = delete;
    GitSshPeer &operator=(const GitSshPeer &) = delete;

    /* Empty string on success, else what is missing or failed. */
    std::string start();
    void stop();
    /* "ssh://[<user>@]127.0.0.1:<port><absolute path>" */
    std::string url(const std::string &path, bool with_user) const;
    const std::string &user() const { return user_; }
    /* A key without passphrase, also loaded into the agent. */
    std::string key() const { return dir_.file("id"); }
    /* A key protected by passphrase(); not in the agent. */
    std::string key_with_passphrase() const { return dir_.file("id_pass"); }
    static const char *passphrase() { return "sesame"; }
    /* The agent's socket, for SSH_AUTH_SOCK. */
    std::string agent_socket() const { return dir_.file("agent.sock"); }
    /* known_hosts names this server's host key (true) or another key for its address (false). */
    void trust_host(bool trusted);
    /* What sshd logged so far. */
    std::string log() const { return read_file(dir_.file("sshd.log")); }

private:
    TempDir dir_;
    PeerProcess sshd_;
    pid_t agent_ = -1;
    int port_ = 0;
    std::string user_;
};

} // namespace vt

#endif
