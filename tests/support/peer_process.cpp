/*
 * Starts real server programs as children for the length of a test and tears them down. free_port
 * picks a loopback port, then PeerProcess::start finds the program with find_program and spawns it
 * as the leader of a new process group, with output to a log or /dev/null. It then alternates a
 * non-blocking reap with wait_port until the port accepts connections. stop signals the whole
 * group, so workers a server forks go with it, and reaps the leader. pid_ is -1 whenever no child
 * is held, which makes stop a no-op then. HttpbinPeer is one such peer: gunicorn run by the system
 * interpreter.
 */
#include "peer_process.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "k_platform.h"

extern char **environ;

namespace vt {

namespace {

// Like kp_spawn, but the child leads a process group of its own, so that stop() also reaches the workers
// a server forks (a server killed alone would leave them serving the port).
pid_t spawn_group_leader(const std::vector<const char *> &argv, int out_fd)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Standard input always reads /dev/null, so a child never waits on the test's terminal.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // One log descriptor serves both stdout and stderr; any negative out_fd (start passes -2)
    // sends both to /dev/null.
    if (out_fd >= 0) {
        posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
        posix_spawn_file_actions_adddup2(&fa, out_fd, 2);
    } else {
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // SIGPIPE goes back to its default in the child, because ignored signals stay ignored across
    // exec and the test process may be ignoring it.
    sigset_t def;
    sigemptyset(&def);
    sigaddset(&def, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &def);
    // Process group 0 makes the child's pid its group id, which is the value stop() negates to
    // signal the group.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &fa, &attr, const_cast<char *const *>(argv.data()), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    // posix_spawn returns its error code instead of setting errno; copying it to errno lets the
    // caller use strerror as for other failures.
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return pid;
}

} // namespace

// Binding port 0 lets the kernel choose an unused port; the socket is closed at once, so the
// number is only a hint. Returns -1 when socket, bind or getsockname fails.
int free_port()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    int port = -1;
    socklen_t len = sizeof a;
    if (bind(fd, (sockaddr *)&a, sizeof a) == 0 && getsockname(fd, (sockaddr *)&a, &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// Tries a fresh connect every 20 ms until the deadline; a refused connect only means nothing
// listens yet. A failing socket() ends the wait with false at once.
bool wait_port(int port, int timeout_ms)
{
    int64_t deadline = kp_monotonic_ns() + (int64_t)timeout_ms * 1000000LL;
    while (kp_monotonic_ns() < deadline) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons((uint16_t)port);
        bool ok = connect(fd, (sockaddr *)&a, sizeof a) == 0;
        close(fd);
        if (ok)
            return true;
        kp_sleep_ns(20000000LL);
    }
    return false;
}

// A name containing a slash is only checked as given. Otherwise each PATH entry is tried in order,
// with /usr/sbin and /sbin appended so programs installed there are found even when PATH omits
// them.
std::string find_program(const std::string &name)
{
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0 ? name : "";
    const char *path = getenv("PATH");
    std::string p = path ? path : "/usr/local/bin:/usr/bin:/bin";
    p += ":/usr/sbin:/sbin";
    size_t start = 0;
    // Empty entries (end == start) are skipped: "a::b" tries a, then b. The last entry ends at
    // p.size(), and start then passes the size, ending the loop.
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos)
            end = p.size();
        std::string candidate = p.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

PeerProcess::~PeerProcess() { stop(); }

std::string PeerProcess::start(const std::vector<std::string> &argv, int port, const std::string &log_path,
                               int wait_ms)
{
    // Any child from an earlier start is stopped first, so one object never holds two servers.
    stop();
    if (argv.empty())
        return "no program given";
    std::string prog = find_program(argv[0]);
    if (prog.empty())
        return "test peer '" + argv[0] + "' is not installed (run scripts/setup.sh)";
    // args points into prog and argv, which outlive the spawn call; the trailing nullptr ends the
    // list.
    std::vector<const char *> args;
    args.push_back(prog.c_str());
    for (size_t i = 1; i < argv.size(); i++)
        args.push_back(argv[i].c_str());
    args.push_back(nullptr);
    // -2 means no log file; spawn_group_leader sends output to /dev/null for any negative
    // descriptor.
    int out = -2;
    if (!log_path.empty()) {
        out = kp_open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0)
            return "cannot open " + log_path + ": " + strerror(errno);
    }
    pid_t pid = spawn_group_leader(args, out);
    // errno is saved before close can change it.
    int spawn_errno = errno;
    // The child has its own copy of the log descriptor, so the parent's is closed whether or not
    // the spawn worked.
    if (out >= 0)
        close(out);
    if (pid < 0)
        return "cannot start " + prog + ": " + strerror(spawn_errno);
    pid_ = pid;
    port_ = port;
    int64_t deadline = kp_monotonic_ns() + (int64_t)wait_ms * 1000000LL;
    // Each round first reaps with timeout 0 to catch a program that exits during start-up, then
    // gives the port 50 ms.
    while (kp_monotonic_ns() < deadline) {
        int code = 0;
        if (kp_wait(pid_, 0, &code) == 1) {
            // The child is already reaped, so pid_ is only cleared and not passed to stop().
            pid_ = -1;
            return prog + " exited with code " + std::to_string(code) + " before listening on port " +
                   std::to_string(port) + (log_path.empty() ? "" : " (see " + log_path + ")");
        }
        if (wait_port(port, 50))
            return "";
    }
    // On time-out the child is still running; it is killed with its group before the message is
    // returned.
    stop();
    return prog + " did not listen on port " + std::to_string(port) + " in time";
}

void PeerProcess::stop()
{
    // A negative pid sends the signal to the whole process group. SIGTERM gets 3 s, then SIGKILL
    // and a blocking reap (timeout -1).
    if (pid_ <= 0)
        return;
    kill(-pid_, SIGTERM);
    int code = 0;
    if (kp_wait(pid_, 3000, &code) != 1) {
        kill(-pid_, SIGKILL);
        kp_wait(pid_, -1, &code);
    }
    // Whatever the leader left behind in its group goes too.
    kill(-pid_, SIGKILL);
    pid_ = -1;
}

std::string HttpbinPeer::start()
{
    int port = free_port();
    if (port <= 0)
        return "no free port";
    // Debian's modules belong to the system interpreter; run gunicorn through it explicitly.
    if (access("/usr/bin/python3", X_OK) != 0)
        return "/usr/bin/python3 is missing";
    // Two sync gunicorn workers are forked by the group leader, so stop reaches them too; the
    // start wait is 60000 ms instead of the 15000 ms default.
    return proc_.start({"/usr/bin/python3", "-m", "gunicorn", "-b", "127.0.0.1:" + std::to_string(port),
                        "-w", "2", "-k", "sync", "--timeout", "60", "--graceful-timeout", "1", "httpbin:app"},
                       port, "", 60000);
}

std::string HttpbinPeer::base_url() const { return "http://127.0.0.1:" + std::to_string(port()); }

} // namespace vt
