/* The Linux layer. */
#include "k_platform.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

int64_t kp_monotonic_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The seconds are widened to 64 bits before scaling so the nanosecond total does not overflow.
    return (int64_t)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

int64_t kp_realtime_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (int64_t)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

void kp_sleep_ns(int64_t ns)
{
    if (ns <= 0)
        return;
    struct timespec req;
    // For example, 1500000000 ns becomes 1 s and 500000000 ns. A signal resumes the sleep with the
    // time that was left, so the total is not cut short.
    req.tv_sec = (time_t)(ns / 1000000000LL);
    req.tv_nsec = (long)(ns % 1000000000LL);
    struct timespec rem;
    while (nanosleep(&req, &rem) == -1 && errno == EINTR)
        req = rem;
}

int kp_random_bytes(void *buf, size_t n)
{
    unsigned char *p = static_cast<unsigned char *>(buf);
    // getrandom may return fewer bytes than asked for, so the loop fills the rest. The result is 1
    // when all n bytes were written, or 0 on an error other than EINTR.
    while (n > 0) {
        ssize_t got = getrandom(p, n, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        p += got;
        n -= (size_t)got;
    }
    return 1;
}

void kp_ignore_sigpipe(void)
{
    static std::once_flag once;
    std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

int kp_stdout_is_terminal(void)
{
    return isatty(STDOUT_FILENO) ? 1 : 0;
}

int kp_open(const char *path, int flags, mode_t mode)
{
    int fd;
    do {
        // O_CLOEXEC keeps the descriptor out of processes started by kp_spawn_ex, and the open is
        // retried when a signal interrupts it.
        fd = open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int kp_write_all(int fd, const void *data, size_t len)
{
    const char *p = static_cast<const char *>(data);
    while (len > 0) {
        ssize_t n = write(fd, p, len);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 counts as failure, so the loop cannot spin forever. A length of 0
        // succeeds without writing.
        if (n <= 0)
            return 0;
        p += n;
        len -= (size_t)n;
    }
    return 1;
}

int kp_make_temp_file(const char *dir, const char *prefix, const char *suffix, char *out, size_t out_size)
{
    if (!dir || !out || out_size == 0)
        return -1;
    // The six X's go before the suffix, and mkostemps is told the suffix length so it leaves the
    // suffix alone. For example, "/tmp", "a" and ".log" give "/tmp/aXXXXXX.log", which needs
    // out_size of at least 17.
    std::string tmpl = std::string(dir) + "/" + (prefix ? prefix : "") + "XXXXXX" + (suffix ? suffix : "");
    if (tmpl.size() + 1 > out_size) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = mkostemps(buf.data(), suffix ? (int)strlen(suffix) : 0, O_CLOEXEC);
    if (fd < 0)
        return -1;
    // mkostemps keeps the length of the template, so the size check above covers the filled-in
    // name and its NUL.
    memcpy(out, buf.data(), buf.size());
    return fd;
}

int kp_read_regular_file(const char *path, size_t max_size, char **data, size_t *len, int64_t *file_size)
{
    *data = nullptr;
    *len = 0;
    if (file_size)
        *file_size = 0;
    // O_NONBLOCK keeps the open of a FIFO or device from waiting before the regular-file check
    // turns it away.
    int fd = path ? kp_open(path, O_RDONLY | O_NONBLOCK, 0) : -1;
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            close(fd);
        return KP_FILE_CANNOT_OPEN;
    }
    if (file_size)
        *file_size = (int64_t)st.st_size;
    /* Compared at full width: a size cut to a narrower type could wrap a huge file into the accepted range. */
    if (st.st_size < 1 || (uint64_t)st.st_size > (uint64_t)max_size) {
        close(fd);
        return KP_FILE_BAD_SIZE;
    }
    const size_t want = (size_t)st.st_size;
    char *buf = static_cast<char *>(malloc(want + 1));
    if (!buf) {
        close(fd);
        return KP_FILE_NO_MEMORY;
    }
    size_t got = 0;
    int result = KP_FILE_OK;
    // A file that shrinks while being read ends the loop early with KP_FILE_OK and a smaller *len.
    // A read error still hands back the bytes read so far, and the caller frees *data in both
    // cases.
    while (got < want) {
        ssize_t n = read(fd, buf + got, want - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            result = KP_FILE_READ_ERROR;
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    close(fd);
    buf[got] = '\0';
    *data = buf;
    *len = got;
    return result;
}

int kp_read_all(int fd, char **data, size_t *len)
{
    if (!data || !len) {
        errno = EINVAL;
        return 0;
    }
    *data = nullptr;
    *len = 0;
    char *buf = nullptr;
    size_t cap = 0, used = 0;
    int ok = 1;
    for (;;) {
        // One byte is always kept free for the final NUL. Growth takes the larger of double the
        // capacity and enough room for one more block, so the first pass allocates KP_READ_BLOCK +
        // 1 bytes.
        if (cap - used < KP_READ_BLOCK + 1) {
            size_t want = cap * 2 > used + KP_READ_BLOCK + 1 ? cap * 2 : used + KP_READ_BLOCK + 1;
            char *grown = static_cast<char *>(realloc(buf, want));
            if (!grown) {
                errno = ENOMEM;
                ok = 0;
                break;
            }
            buf = grown;
            cap = want;
        }
        ssize_t n = read(fd, buf + used, cap - used - 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = 0;
            break;
        }
        if (n == 0)
            break;
        used += (size_t)n;
    }
    // On failure the bytes read so far are still returned and must be freed. *data is NULL only
    // when the very first allocation failed.
    if (buf)
        buf[used] = '\0';
    *data = buf;
    *len = used;
    return ok;
}

int kp_write_file_atomic(const char *path, const void *data, size_t len, mode_t mode)
{
    if (!path || (!data && len > 0)) {
        errno = EINVAL;
        return 0;
    }
    std::string p(path);
    size_t slash = p.rfind('/');
    // For example, "a/b.txt" gives the directory "a" and the prefix ".b.txt.tmp.", "/x" gives "/",
    // and a bare name gives ".". The temporary file is created in the target's own directory, so
    // the rename stays on one filesystem.
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
    std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    std::string prefix = "." + base + ".tmp.";
    char tmp[KP_PATH_MAX];
    int fd = kp_make_temp_file(dir.c_str(), prefix.c_str(), nullptr, tmp, sizeof(tmp));
    if (fd < 0)
        return 0;
    // The data is synced before the rename, so the name never points at a file whose content is
    // not yet on disk.
    int ok = fchmod(fd, mode) == 0 && kp_write_all(fd, data, len) && fsync(fd) == 0;
    // errno is saved at the first failure so that close and unlink cannot overwrite the reason the
    // caller sees.
    int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = 0;
        saved = errno;
    }
    if (ok && rename(tmp, path) != 0) {
        ok = 0;
        saved = errno;
    }
    if (!ok) {
        unlink(tmp);
        errno = saved;
    }
    return ok;
}

int kp_mkdir(const char *path, mode_t mode)
{
    if (!path || !*path)
        return 0;
    if (mkdir(path, mode) == 0)
        return 1;
    // An existing path counts as success only when it is a directory.
    if (errno != EEXIST)
        return 0;
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int kp_mkdir_p(const char *path, mode_t mode)
{
    if (!path || !*path)
        return 0;
    std::string p(path);
    // The loop starts at index 1 so a leading "/" is not tried as an empty path. For example,
    // "/a/b/c" creates "/a", then "/a/b", then "/a/b/c".
    for (size_t i = 1; i < p.size(); i++) {
        if (p[i] == '/') {
            std::string part = p.substr(0, i);
            if (!kp_mkdir(part.c_str(), mode))
                return 0;
        }
    }
    return kp_mkdir(p.c_str(), mode);
}

static int copy_out(const std::string &s, char *out, size_t out_size)
{
    // The string is copied only when it fits along with its NUL; otherwise out is left as it was
    // and the result is 0.
    if (!out || s.size() + 1 > out_size)
        return 0;
    memcpy(out, s.c_str(), s.size() + 1);
    return 1;
}

int kp_user_data_folder(char *out, size_t out_size)
{
    // APPDATA is tried first, then XDG_CONFIG_HOME, then HOME with .config; a variable that is set
    // but empty is skipped.
    const char *appdata = getenv("APPDATA");
    if (appdata && *appdata)
        return copy_out(std::string(appdata) + "/Vesk", out, out_size);
    const char *xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg)
        return copy_out(std::string(xdg) + "/Vesk", out, out_size);
    const char *home = getenv("HOME");
    if (home && *home)
        return copy_out(std::string(home) + "/.config/Vesk", out, out_size);
    return 0;
}

const char *kp_temp_folder(void)
{
    const char *t = getenv("TMPDIR");
    return (t && *t) ? t : "/tmp";
}

char *kp_exe_path(void)
{
    /* The link's length is not known beforehand: grow until the whole target fits. */
    for (size_t size = 256; size <= ((size_t)1 << 20); size *= 2) {
        char *buf = static_cast<char *>(malloc(size));
        if (!buf)
            return nullptr;
        // readlink writes no NUL and stops at the buffer size, so n equal to size may mean the
        // target was cut; the buffer doubles from 256 bytes up to 1 MiB. The caller frees the
        // result.
        ssize_t n = readlink("/proc/self/exe", buf, size);
        if (n < 0) {
            int saved = errno;
            free(buf);
            errno = saved;
            return nullptr;
        }
        if ((size_t)n < size) {
            buf[n] = '\0';
            return buf;
        }
        free(buf);
    }
    errno = ENAMETOOLONG;
    return nullptr;
}

int kp_exe_folder(char *out, size_t out_size)
{
    char *path = kp_exe_path();
    if (!path)
        return 0;
    std::string s(path);
    free(path);
    size_t slash = s.rfind('/');
    if (slash == std::string::npos)
        return 0;
    // For example, "/usr/bin/x" gives "/usr/bin", and "/x" gives "/".
    return copy_out(slash == 0 ? std::string("/") : s.substr(0, slash), out, out_size);
}

int kp_host_name(char *out, size_t out_size)
{
    if (!out || out_size == 0)
        return 0;
    // gethostname may truncate without a terminator, so a name that fills out entirely is refused.
    if (gethostname(out, out_size) != 0 || strnlen(out, out_size) == out_size)
        return 0;
    return 1;
}

char **kp_environment(void)
{
    // This is the process's own environment array, not a copy.
    return environ;
}

pid_t kp_spawn_fds(const char *const argv[], const int fds[], int count)
{
    return kp_spawn_ex(argv, fds, count, 0);
}

pid_t kp_spawn_ex(const char *const argv[], const int fds[], int count, int flags)
{
    if (!argv || !argv[0] || count < 0 || (count > 0 && !fds)) {
        errno = EINVAL;
        return -1;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Each index is a descriptor number in the child. A value of 0 or more is duplicated onto it,
    // -2 opens /dev/null (read-only for 0, write-only otherwise), and any other negative value
    // leaves the inherited descriptor as it is.
    for (int target = 0; target < count; target++) {
        if (fds[target] >= 0)
            posix_spawn_file_actions_adddup2(&fa, fds[target], target);
        else if (fds[target] == -2)
            posix_spawn_file_actions_addopen(&fa, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    /* The child starts with default signal handling even though this process ignores SIGPIPE. */
    sigset_t def;
    sigemptyset(&def);
    sigaddset(&def, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &def);
    short attr_flags = POSIX_SPAWN_SETSIGDEF;
    // A new session takes precedence over a new group. Process group 0 makes the child lead its
    // own group with its pid as the group id, which is what kp_kill_group signals.
    if (flags & KP_SPAWN_NEW_SESSION)
        attr_flags |= POSIX_SPAWN_SETSID;
    else if (flags & KP_SPAWN_NEW_GROUP) {
        attr_flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, attr_flags);
    pid_t pid = -1;
    // posix_spawnp searches PATH for argv[0], and argv must end with a NULL. The error comes back
    // as the return value, so it is copied into errno.
    int rc = posix_spawnp(&pid, argv[0], &fa, &attr, const_cast<char *const *>(argv), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return pid;
}

pid_t kp_spawn(const char *const argv[], int in_fd, int out_fd, int err_fd)
{
    const int fds[3] = {in_fd, out_fd, err_fd};
    return kp_spawn_fds(argv, fds, 3);
}

int kp_memory_file(const void *data, size_t len)
{
    if (!data && len > 0) {
        errno = EINVAL;
        return -1;
    }
    // The new descriptor is close-on-exec. Writing with len 0 gives an empty file.
    int fd = memfd_create("vesk", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    // The offset is rewound so a reader of the descriptor starts at the first byte.
    if (!kp_write_all(fd, data, len) || lseek(fd, 0, SEEK_SET) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

static int decode_status(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // Death by signal follows the shell convention, so SIGKILL (9) gives 137.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

int kp_wait_exited(pid_t pid)
{
    if (pid <= 0)
        return -1;
    siginfo_t info;
    int r;
    do {
        // WNOWAIT leaves the child waitable, so a later kp_wait can still reap it and read its
        // status; this call blocks until the child exits.
        r = waitid(P_PID, (id_t)pid, &info, WEXITED | WNOWAIT);
    } while (r < 0 && errno == EINTR);
    return r == 0 ? 1 : -1;
}

int kp_wait(pid_t pid, int timeout_ms, int *exit_code)
{
    if (pid <= 0)
        return -1;
    int status = 0;
    // A negative timeout blocks until the child exits. Otherwise the child is polled every 2 ms
    // until the deadline, and the result is 0 if it is still running; a timeout of 0 checks once.
    if (timeout_ms < 0) {
        pid_t r;
        do {
            r = waitpid(pid, &status, 0);
        } while (r < 0 && errno == EINTR);
        if (r != pid)
            return -1;
        if (exit_code)
            *exit_code = decode_status(status);
        return 1;
    }
    int64_t deadline = kp_monotonic_ns() + (int64_t)timeout_ms * 1000000LL;
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (exit_code)
                *exit_code = decode_status(status);
            return 1;
        }
        if (r < 0 && errno != EINTR)
            return -1;
        if (kp_monotonic_ns() >= deadline)
            return 0;
        kp_sleep_ns(2000000LL);
    }
}

int kp_kill(pid_t pid)
{
    // pid 0 and negative values are refused because kill would then signal a whole group or every
    // process the caller may signal.
    if (pid <= 0)
        return 0;
    return kill(pid, SIGKILL) == 0 ? 1 : 0;
}

int kp_kill_group(pid_t pid)
{
    if (pid <= 0)
        return 0;
    // A negative pid signals the process group; it reaches the child's group only when the child
    // was started with KP_SPAWN_NEW_GROUP or KP_SPAWN_NEW_SESSION.
    return kill(-pid, SIGKILL) == 0 ? 1 : 0;
}

void kp_reap_later(pid_t pid)
{
    if (pid <= 0)
        return;
    // The detached thread blocks in waitpid so that the finished child does not linger as a
    // zombie; its exit code is discarded.
    std::thread([pid] { kp_wait(pid, -1, nullptr); }).detach();
}

pid_t kp_open_with_default(const char *target)
{
    if (!target || !*target) {
        errno = EINVAL;
        return -1;
    }
    const char *argv[] = {"xdg-open", target, nullptr};
    // All three standard descriptors go to /dev/null. The returned pid must still be waited for or
    // passed to kp_reap_later.
    return kp_spawn(argv, -2, -2, -2);
}
