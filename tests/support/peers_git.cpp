/*
 * Runs git for tests with no outside configuration. git_isolate, called first by git and by both
 * start methods, points HOME at one process-wide empty folder, clears git's environment variables
 * and sets libgit2's configuration search paths to that folder. git spawns the command line with a
 * fixed identity and options, feeding stdin from a temporary file and collecting stdout and stderr
 * from two more; git_ok and git_commit_file build on it. GitHttpPeer and GitSshPeer each own
 * temporary folders and a PeerProcess; the SSH peer also runs an ssh-agent, whose pid it signals
 * and reaps itself in stop.
 */
#include "peers_git.h"

#include <git2.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "k_platform.h"
#include "run_capture.h"

namespace vt {

void git_isolate()
{
    // The pointer is static and the folder is never freed, so HOME stays valid for every later
    // test in the process.
    static TempDir *home = nullptr;
    if (home)
        return;
    home = new TempDir(); // lives for the whole process
    setenv("HOME", home->path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home->path() + "/xdg").c_str(), 1);
    // GIT_CONFIG_NOSYSTEM stops the command line from reading the system file; HOME and
    // XDG_CONFIG_HOME send its global files to the empty folder.
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    // These would send git to another repository, index or config, or pin commit dates;
    // git_commit_file passes dates back per call through env.
    for (const char *v : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY", "GIT_CONFIG",
                          "GIT_CONFIG_GLOBAL", "GIT_CONFIG_SYSTEM", "GIT_AUTHOR_DATE", "GIT_COMMITTER_DATE"})
        unsetenv(v);
    git_libgit2_init();
    // Each libgit2 configuration level is searched only in the empty folder.
    for (int level : {GIT_CONFIG_LEVEL_PROGRAMDATA, GIT_CONFIG_LEVEL_SYSTEM, GIT_CONFIG_LEVEL_XDG,
                      GIT_CONFIG_LEVEL_GLOBAL})
        git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, level, home->path().c_str());
}

GitResult git(const std::string &dir, const std::vector<std::string> &args, const std::vector<std::string> &env,
              const std::string &input)
{
    git_isolate();
    std::vector<std::string> argv;
    // With extra entries the command becomes env(1) first: env {"A=1"} gives "env A=1 git -C dir
    // ...".
    if (!env.empty()) {
        argv.push_back("env");
        argv.insert(argv.end(), env.begin(), env.end());
    }
    // The -c options come before args so they apply to every subcommand; gc.auto=0 keeps automatic
    // garbage collection out of the tests.
    argv.insert(argv.end(), {"git", "-C", dir, "-c", "user.name=Fixture Author", "-c",
                             "user.email=fixture@example.invalid", "-c", "init.defaultBranch=main", "-c",
                             "commit.gpgsign=false", "-c", "core.autocrlf=false", "-c", "gc.auto=0"});
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<const char *> cargs;
    for (auto &a : argv)
        cargs.push_back(a.c_str());
    cargs.push_back(nullptr);

    GitResult r;
    char out_path[KP_PATH_MAX], err_path[KP_PATH_MAX];
    char in_path[KP_PATH_MAX];
    // Output goes to files rather than pipes, so the parent need not drain git while waiting for
    // it.
    int out = kp_make_temp_file(kp_temp_folder(), "vesk-git-out-", "", out_path, sizeof out_path);
    int err = kp_make_temp_file(kp_temp_folder(), "vesk-git-err-", "", err_path, sizeof err_path);
    int in = kp_make_temp_file(kp_temp_folder(), "vesk-git-in-", "", in_path, sizeof in_path);
    // On this path code stays -1 and the message is in err.
    if (out < 0 || err < 0 || in < 0 || !write_file(in_path, input)) {
        r.err = "cannot create temporary files";
        return r;
    }
    pid_t pid = kp_spawn(cargs.data(), in, out, err);
    // The parent's copies are closed right after spawning, and the input file is unlinked once the
    // child holds it open.
    close(in);
    close(out);
    close(err);
    unlink(in_path);
    // A git still running after 60 s is killed, reaped and reported as code -1. When spawning
    // fails (pid <= 0), code keeps its -1 and out and err come from the empty files.
    if (pid > 0 && kp_wait(pid, 60000, &r.code) != 1) {
        kp_kill(pid);
        kp_wait(pid, -1, &r.code);
        r.code = -1;
    }
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    unlink(out_path);
    unlink(err_path);
    return r;
}

std::string git_ok(const std::string &dir, const std::vector<std::string> &args, const std::vector<std::string> &env,
                   const std::string &input)
{
    // EXPECT_EQ records a failure but does not return, so the caller still gets whatever git
    // printed; the joined args serve only the message.
    GitResult r = git(dir, args, env, input);
    std::string line;
    for (auto &a : args)
        line += " " + a;
    EXPECT_EQ(r.code, 0) << "git" << line << " in " << dir << ":\n" << r.out << r.err;
    // All trailing newlines are removed, so "abc\n\n" becomes "abc".
    while (!r.out.empty() && r.out.back() == '\n')
        r.out.pop_back();
    return r.out;
}

void git_commit_file(const std::string &dir, const std::string &file, const std::string &content,
                     const std::string &message)
{
    // clock is shared by every call in the process and grows by 60 s per commit, so commit times
    // strictly increase whatever the wall clock does.
    static long long clock = 1700000000;
    clock += 60;
    std::filesystem::path p = std::filesystem::path(dir) / file;
    std::filesystem::create_directories(p.parent_path());
    // ASSERT_TRUE returns from this function on failure, so nothing is committed then.
    ASSERT_TRUE(write_file(p.string(), content));
    git_ok(dir, {"add", "-A"});
    // git's "@<seconds> +0000" form; the same value is used for author and committer.
    std::string date = "@" + std::to_string(clock) + " +0000";
    git_ok(dir, {"commit", "-q", "-m", message}, {"GIT_AUTHOR_DATE=" + date, "GIT_COMMITTER_DATE=" + date});
}

std::string GitHttpPeer::start(const std::string &user, const std::string &password)
{
    git_isolate();
    int port = free_port();
    if (port <= 0)
        return "no free port";
    if (access("/usr/bin/python3", X_OK) != 0)
        return "/usr/bin/python3 is missing";
    // The script serves repositories under dir_ and is given logdir_/auth.log, which auth_log
    // reads back; its own output goes to server.log.
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(VESK_SOURCE_DIR) + "/tests/support/git_http_peer.py",
                                     "--port", std::to_string(port), "--root", dir_.path(), "--log",
                                     logdir_.file("auth.log")};
    // Without a user no --user/--password is passed, so the server asks for no authentication.
    if (!user.empty())
        argv.insert(argv.end(), {"--user", user, "--password", password});
    return proc_.start(argv, port, logdir_.file("server.log"));
}

std::string GitHttpPeer::url(const std::string &repo) const
{
    return "http://127.0.0.1:" + std::to_string(proc_.port()) + "/" + repo;
}

std::vector<std::string> GitHttpPeer::auth_log() const
{
    std::vector<std::string> lines;
    std::istringstream in(read_file(logdir_.file("auth.log")));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string GitSshPeer::start()
{
    git_isolate();
    const char *sshd = "/usr/sbin/sshd"; // sshd refuses to start unless called by its absolute path
    if (access(sshd, X_OK) != 0)
        return "test peer 'sshd' is not installed (run scripts/setup.sh)";
    if (find_program("ssh-keygen").empty() || find_program("ssh-agent").empty())
        return "test peer 'ssh-keygen'/'ssh-agent' is not installed (run scripts/setup.sh)";
    // Run as root, sshd needs its privilege-separation folder.
    if (geteuid() == 0 && !kp_mkdir("/run/sshd", 0755))
        return "cannot create /run/sshd";
    // The login user is whoever runs the tests; the name goes into AllowUsers and url().
    struct passwd *pw = getpwuid(geteuid());
    if (!pw)
        return "no user name for this uid";
    user_ = pw->pw_name;

    std::string out;
    // Three ed25519 key pairs are made: host_key and id without a passphrase, id_pass protected by
    // passphrase().
    for (auto [name, pass] : {std::pair<const char *, const char *>{"host_key", ""}, {"id", ""},
                              {"id_pass", passphrase()}}) {
        if (run_capture({"ssh-keygen", "-q", "-t", "ed25519", "-N", pass, "-C", name, "-f", dir_.file(name)}, "",
                        &out) != 0)
            return std::string("ssh-keygen failed for ") + name;
    }
    // Both public keys are authorized; only id goes into the agent below.
    std::string keys = read_file(dir_.file("id.pub")) + read_file(dir_.file("id_pass.pub"));
    if (!write_file(dir_.file("authorized_keys"), keys) || chmod(dir_.file("authorized_keys").c_str(), 0600) != 0)
        return "cannot write authorized_keys";

    port_ = free_port();
    if (port_ <= 0)
        return "no free port";
    // StrictModes no makes sshd skip its ownership and permission checks on these files; only
    // public-key logins for this one user are allowed.
    std::string config = "Port " + std::to_string(port_) + "\nListenAddress 127.0.0.1\nHostKey " +
                         dir_.file("host_key") + "\nPidFile " + dir_.file("sshd.pid") + "\nAuthorizedKeysFile " +
                         dir_.file("authorized_keys") +
                         "\nStrictModes no\nUsePAM no\nPasswordAuthentication no\n"
                         "KbdInteractiveAuthentication no\nPubkeyAuthentication yes\n"
                         "PermitRootLogin prohibit-password\nAllowUsers " +
                         user_ + "\n";
    if (!write_file(dir_.file("sshd_config"), config))
        return "cannot write sshd_config";
    // known_hosts is written before sshd starts, naming this port with the real host key.
    trust_host(true);
    // -D keeps sshd in the foreground, so PeerProcess holds the server itself; -e sends its log to
    // stderr, which lands in sshd.log.
    std::string err = sshd_.start({sshd, "-D", "-e", "-f", dir_.file("sshd_config")}, port_, dir_.file("sshd.log"));
    if (!err.empty())
        return err;

    // Index 3 is filled with the socket path below; -D keeps the agent in the foreground, so
    // agent_ is its pid.
    const char *agent_argv[] = {"ssh-agent", "-D", "-a", nullptr, nullptr};
    std::string sock = agent_socket();
    agent_argv[3] = sock.c_str();
    agent_ = kp_spawn(agent_argv, -2, -2, -2);
    if (agent_ < 0)
        return "cannot start ssh-agent";
    // Waits at most 250 × 20 ms = 5 s for the socket file; if it never appears, ssh-add fails and
    // start reports that.
    for (int i = 0; i < 250 && access(sock.c_str(), F_OK) != 0; i++)
        kp_sleep_ns(20000000LL);
    if (run_capture({"env", "SSH_AUTH_SOCK=" + sock, "ssh-add", "-q", key()}, "", &out) != 0)
        return "ssh-add failed";
    return "";
}

void GitSshPeer::stop()
{
    sshd_.stop();
    // Only the agent's own pid is signalled: SIGTERM, up to 3 s, then kp_kill and a blocking reap.
    if (agent_ > 0) {
        int code = 0;
        kill(agent_, SIGTERM);
        if (kp_wait(agent_, 3000, &code) != 1) {
            kp_kill(agent_);
            kp_wait(agent_, -1, &code);
        }
        agent_ = -1;
    }
}

std::string GitSshPeer::url(const std::string &path, bool with_user) const
{
    return "ssh://" + (with_user ? user_ + "@" : std::string()) + "127.0.0.1:" + std::to_string(port_) + path;
}

void GitSshPeer::trust_host(bool trusted)
{
    std::string home = getenv("HOME");
    kp_mkdir((home + "/.ssh").c_str(), 0700);
    // The user key stands in for "some other host key" when the host must not be trusted.
    std::string pub = read_file(dir_.file(trusted ? "host_key.pub" : "id.pub"));
    // Keeps the first two space-separated fields, key type and key data, and drops the comment:
    // "ssh-ed25519 AAAA host_key" gives "ssh-ed25519 AAAA".
    std::string key_type_and_data = pub.substr(0, pub.find(' ', pub.find(' ') + 1));
    write_file(home + "/.ssh/known_hosts",
               "[127.0.0.1]:" + std::to_string(port_) + " " + key_type_and_data + "\n");
}

} // namespace vt
