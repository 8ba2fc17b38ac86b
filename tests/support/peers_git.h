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

} // namespace vt

#endif
