/* Processes and host queries, written on the platform layer's spawning. */
#include "k_process.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "k_platform.h"

namespace {

/* How often a wait looks at a cancel flag, and the longest a capture sleeps between looks at its child. */
constexpr int k_cancel_poll_ms = 100;
constexpr int k_capture_poll_ms = 50;
/* Largest single read or write on a pipe. */
constexpr size_t k_pipe_io_max = 0x40000000;

/* The argument vector of program and args. FALSE (and a message naming label, unless the program alone is too
 * long) when it would not fit in K_SPAWN_CMDLINE_MAX counted as one command line. */
bool build_argv(const char *label, const char *program, const char *const *args, std::vector<const char *> *argv)
{
    // Each string is counted with one byte for its separator or terminator. For example, "ls" with
    // "-l" uses 3 + 3 = 6 bytes.
    size_t used = strlen(program) + 1;
    // A program name that is too long on its own returns false with no message.
    if (used > K_SPAWN_CMDLINE_MAX)
        return false;
    argv->push_back(program);
    for (size_t i = 0; args && args[i]; i++) {
        used += strlen(args[i]) + 1;
        if (used > K_SPAWN_CMDLINE_MAX) {
            k_log(ERR, "%s: the command line is too long", label);
            return false;
        }
        argv->push_back(args[i]);
    }
    // The vector ends with a null pointer. args may be NULL, meaning no arguments.
    argv->push_back(nullptr);
    return true;
}

/* The exit code of an ended child, or -1 when it could not be had. */
int wait_exit_code(pid_t pid)
{
    int code = -1;
    // A wait of -1 has no time limit, and any result other than 1 gives -1.
    return kp_wait(pid, -1, &code) == 1 ? code : -1;
}

// Time since since_ns, in whole milliseconds.
int elapsed_ms(int64_t since_ns) { return (int)((kp_monotonic_ns() - since_ns) / 1000000LL); }

/* Appends what fits under max_bytes (0: everything). FALSE when memory ran out: the output is gone then. */
bool _k_capture_append(K_STR **out, const char *bytes, size_t n, size_t max_bytes, int *flags)
{
    size_t take = n;
    if (max_bytes > 0) {
        // room is zero once max_bytes is reached, so the rest is dropped and TRUNCATED set. For
        // example, max 10 with 8 written and n 5 takes 2 bytes.
        size_t room = max_bytes > (*out)->written ? max_bytes - (*out)->written : 0;
        if (take > room)
            take = room;
    }
    if (take < n)
        *flags |= K_CAPTURE_TRUNCATED;
    if (take == 0)
        return true;
    /* Doubling keeps a long output from being copied again at every chunk. */
    const size_t needed = (*out)->written + take + 1;
    if ((*out)->length < needed && !resize_kstr(*out, needed > 2 * (*out)->length ? needed : 2 * (*out)->length))
        return false;
    return kstrcat_ex(out, bytes, take, 1) != NULL;
}

/* Runs the built argument vector with its output and error output on one pipe, under the time-out and the byte
 * limit. name is the calling function's for messages, display the program or command. */
int _k_capture_run(const char *name, const char *display, const char *const argv[], int timeout_ms, size_t max_bytes,
                K_STR **out, int *exit_code, int *flags)
{
    // The capture starts with one chunk's room and grows through _k_capture_append.
    K_STR *captured = new_kstr(K_CAPTURE_CHUNK);
    k_assert(captured, return 0);
    int fds[2];
    // Both ends are close-on-exec. child_fds below puts the write end in the child's output and
    // error output positions.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        k_log(ERR, "%s: no pipe (%d)", name, errno);
        free_kstr(&captured);
        return 0;
    }
    /* A group of its own, so that a time-out stops whatever the program started as well. */
    const int child_fds[3] = {-2, fds[1], fds[1]};
    pid_t pid = kp_spawn_ex(argv, child_fds, 3, KP_SPAWN_NEW_GROUP);
    // The parent's copy of the write end is closed at once, so end of file comes only when the
    // child and everything it started have closed theirs.
    close(fds[1]);
    if (pid < 0) {
        k_log(ERR, "%s: cannot start %s (%d)", name, display, errno);
        close(fds[0]);
        free_kstr(&captured);
        return 0;
    }
    const int64_t start = kp_monotonic_ns();
    int local_flags = 0, code = -1;
    bool exited = false, pipe_open = true, timed_out = false, out_of_memory = false;
    char chunk[K_CAPTURE_CHUNK];
    // The loop runs until the child has ended and the pipe is drained, so output written just
    // before the exit is not lost.
    while (!exited || pipe_open) {
        // On time-out the group and the child are each signalled once. The loop then goes on
        // collecting the exit and the remaining output.
        if (timeout_ms > 0 && !timed_out && elapsed_ms(start) >= timeout_ms) {
            kp_kill_group(pid);
            kp_kill(pid);
            timed_out = true;
            local_flags |= K_CAPTURE_TIMED_OUT;
        }
        // A wait of 0 only checks whether the child has ended, without blocking.
        if (!exited && kp_wait(pid, 0, &code) == 1)
            exited = true;
        // With the pipe closed, the loop only waits for the child in steps of k_capture_poll_ms,
        // so the time-out above is still checked.
        if (!pipe_open) {
            if (kp_wait(pid, k_capture_poll_ms, &code) == 1)
                exited = true;
            continue;
        }
        // The poll wait is cut to the time left before the time-out: 30 ms left of a 50 ms step
        // gives 30. After the child's exit the wait is 0, so remaining data drains without
        // waiting.
        int wait_ms = k_capture_poll_ms;
        if (exited)
            wait_ms = 0;
        else if (timeout_ms > 0 && !timed_out && timeout_ms - elapsed_ms(start) < wait_ms)
            wait_ms = timeout_ms - elapsed_ms(start) > 0 ? timeout_ms - elapsed_ms(start) : 0;
        struct pollfd p = {fds[0], POLLIN, 0};
        int ready = poll(&p, 1, wait_ms);
        // An interrupted poll is simply retried by the next pass. Any other poll error gives up on
        // the pipe.
        if (ready < 0 && errno != EINTR) {
            pipe_open = false;
        } else if (ready > 0) {
            ssize_t n = read(fds[0], chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            // 0 is end of file, and a read error other than EINTR is treated the same way.
            if (n <= 0) {
                pipe_open = false;
            } else if (!out_of_memory && !_k_capture_append(&captured, chunk, (size_t)n, max_bytes, &local_flags)) {
                /* Keep draining, so the child never blocks on a full pipe, but report the loss. */
                out_of_memory = true;
                k_log(ERR, "%s: out of memory while capturing the output of %s", name, display);
            }
        } else if (ready == 0 && exited) {
            /* Nothing left and the program is gone: what still holds the pipe open was started by it. */
            pipe_open = false;
        }
    }
    close(fds[0]);
    if (timed_out) {
        k_log(NOTICE, "%s: %s stopped after %d msecs", name, display, timeout_ms);
        // A stopped program reports -1 as its exit code, whatever kp_wait gave.
        code = -1;
    }
    if (exit_code)
        *exit_code = code;
    if (flags)
        *flags = local_flags;
    // After a memory failure the partial output is not handed out, so *out gets NULL.
    if (out_of_memory && captured)
        free_kstr(&captured);
    if (out)
        *out = captured;
    else if (captured)
        free_kstr(&captured);
    // Returns 1 only for a program that ended by itself with code 0 and whose output was kept
    // whole. Truncation by max_bytes shows only in flags.
    return !timed_out && !out_of_memory && code == 0 ? 1 : 0;
}

// Every output gets its failure value first, so each early return leaves all of them defined.
void reset_capture_outputs(K_STR **out, int *exit_code, int *flags)
{
    if (exit_code)
        *exit_code = -1;
    if (flags)
        *flags = 0;
    if (out)
        *out = NULL;
}

/* Environment names whose values are never logged. */
bool looks_secret(const std::string &name)
{
    // The marks are matched as substrings without regard to case, so "GITHUB_TOKEN", "db_password"
    // and also "MONKEY" are all hidden.
    static const char *const marks[] = {"TOKEN", "SECRET", "PASS", "KEY", "AUTH", "CREDENTIAL", "COOKIE", "SESSION"};
    std::string upper(name);
    for (char &c : upper)
        c = (char)toupper((unsigned char)c);
    for (const char *m : marks) {
        if (upper.find(m) != std::string::npos)
            return true;
    }
    return false;
}

/* The value with the user:password part of every URL in it hidden. */
std::string hide_url_credentials(const std::string &value)
{
    std::string out;
    size_t at = 0;
    for (size_t scheme; (scheme = value.find("://", at)) != std::string::npos;) {
        size_t host = scheme + 3;
        // The host part ends at the first "/", "?", "#", space or tab after "://", or at the end
        // of the value.
        size_t end = value.find_first_of("/?# \t", host);
        if (end == std::string::npos)
            end = value.size();
        // This finds the last "@" at or before the host part's end. It counts only when it lies
        // past the "://", so an "@" earlier in the value is ignored.
        size_t userinfo = value.rfind('@', end);
        out += value.substr(at, host - at);
        if (userinfo != std::string::npos && userinfo >= host) {
            out += "<hidden>";
            at = userinfo;
        } else {
            at = host;
        }
    }
    return out + value.substr(at);
}

} // namespace

/* ======================================================================================================
 * Host
 * ====================================================================================================== */

void k_abort(const char *format, ...)
{
    char message[K_ABORT_MESSAGE_MAX];
    // Zeroing keeps the message terminated. Longer messages are cut at K_ABORT_MESSAGE_MAX - 1
    // bytes.
    memset(message, 0, sizeof message);
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    fputs(message, stderr);
    fflush(stderr);
    // exit runs atexit handlers and flushes the other streams before ending with status 1.
    exit(1);
}

int k_get_computer_name(char *buffer, size_t size)
{
    if (!buffer || size == 0)
        return 0;
    memset(buffer, 0, size);
    if (kp_host_name(buffer, size))
        return 1;
    static const char unknown[] = "Unknown_Host_Name";
    // The fallback name is cut to size - 1 bytes (size 8 gives "Unknown"), and 0 still reports the
    // failure.
    size_t n = sizeof unknown - 1 < size - 1 ? sizeof unknown - 1 : size - 1;
    memcpy(buffer, unknown, n);
    buffer[n] = '\0';
    return 0;
}

int k_file_exists(const char *path)
{
    if (!path)
        return 0;
    // "e" opens the file close-on-exec. The test is whether the file can be opened for reading, so
    // an unreadable existing file gives 0.
    FILE *f = fopen(path, "re");
    if (!f)
        return 0;
    fclose(f);
    return 1;
}

namespace {

/* Splits the program's path the way dirname and basename do; only '/' separates (a backslash may be part of a
 * name here). */
char *prog_path_part(bool folder)
{
    char *path = kp_exe_path();
    if (!path) {
        fprintf(stderr, "%s\n", strerror(errno));
        return NULL;
    }
    std::string s(path);
    free(path);
    size_t slash = s.rfind('/');
    std::string part;
    // "/usr/bin/tool" gives "/usr/bin" and "tool"; "/tool" gives "/" and "tool"; a path without
    // '/' gives "." and the whole path. The caller frees the strdup copy.
    if (folder)
        part = slash == std::string::npos ? "." : (slash == 0 ? "/" : s.substr(0, slash));
    else
        part = slash == std::string::npos ? s : s.substr(slash + 1);
    return strdup(part.c_str());
}

} // namespace

char *k_get_prog_dir(void) { return prog_path_part(true); }

char *k_get_prog_name(void) { return prog_path_part(false); }

const char *k_get_file_extension(const char *path)
{
    k_assert(path, return "");
    const size_t len = strlen(path);
    // A path shorter than two bytes has no extension, so its empty tail is returned.
    if (len < 2)
        return path + len;
    size_t i = len - 1;
    while (i > 0 && path[i] != '.' && path[i] != '/' && path[i] != '\\')
        i--;
    // There is no extension when the last component has no dot, starts with it, or the dot ends
    // the path. "a/b.txt" gives ".txt"; ".bashrc", "dir/.cfg" and "a." give "". The result points
    // into path.
    if (i == 0 || path[i] != '.' || i == len - 1 || path[i - 1] == '/' || path[i - 1] == '\\')
        return path + len;
    return path + i;
}

void log_environment(int level)
{
    char **env = kp_environment();
    if (!env)
        return;
    for (size_t i = 0; env[i]; i++) {
        const std::string entry(env[i]);
        const size_t eq = entry.find('=');
        const std::string name = entry.substr(0, eq);
        // An entry without '=' is logged by name only.
        if (eq == std::string::npos)
            k_log(level, "env: %s", name.c_str());
        else if (looks_secret(name))
            k_log(level, "env: %s=<hidden>", name.c_str());
        else
            k_log(level, "env: %s=%s", name.c_str(), hide_url_credentials(entry.substr(eq + 1)).c_str());
    }
}

int k_open_with_default(const char *path)
{
    k_assert(path, return 0);
    /* A path that begins with '-' would be read as an option of the opener. */
    const std::string target = path[0] == '-' ? std::string("./") + path : std::string(path);
    const pid_t pid = kp_open_with_default(target.c_str());
    if (pid < 0) {
        const int saved = errno;
        k_log(ERR, "cannot open %s: xdg-open could not be started (%s)", path, strerror(saved));
        return 0;
    }
    /* The opener tells of a missing file or of no program for it only by its exit code, once the caller has long
     * gone on: it is waited for in the background (so no zombie stays behind either) and a failure logged. */
    std::thread([pid, shown = std::string(path)] {
        int code = 0;
        if (kp_wait(pid, -1, &code) == 1 && code != 0)
            k_log(ERR, "cannot open %s: xdg-open ended with exit code %d", shown.c_str(), code);
    }).detach();
    return 1;
}

void k_chars_to_str(char *buffer, ...)
{
    k_assert(buffer, return);
    va_list args;
    va_start(args, buffer);
    size_t i = 0;
    // Each character arrives as an int because of variadic promotion, and a 0 argument ends the
    // list. buffer must hold every character before it plus the terminator.
    for (int c; (c = va_arg(args, int)) != 0;)
        buffer[i++] = (char)c;
    buffer[i] = '\0';
    va_end(args);
}

/* ======================================================================================================
 * Shell commands
 * ====================================================================================================== */

int k_popen(const char *cmd, size_t read_buf_size, K_STR **output_pointer, int *ret)
{
    k_assert(cmd, return 0);
    // fgets takes an int size, hence the INT_MAX bound. The next test also keeps the size within
    // K_POPEN_READ_MAX.
    if (read_buf_size > (size_t)INT_MAX) {
        k_log(ERR, "read_buf_size buffer size is too large for fgets (%zu>%d)", read_buf_size, INT_MAX);
        return 0;
    }
    if (read_buf_size > K_POPEN_READ_MAX) {
        k_log(ERR, "read_buf_size %zu exceeds safe stack limit", read_buf_size);
        return 0;
    }
    /* A piece of read_buf_size - 1 bytes: below 2 nothing would ever be read and the loop would not end. */
    if (read_buf_size < 2) {
        k_log(ERR, "read_buf_size %zu is too small to read anything", read_buf_size);
        return 0;
    }
    K_STR *output = new_kstr(read_buf_size + 1);
    k_assert(output, return 0);
    int fds[2];
    pid_t pid = -1;
    if (pipe2(fds, O_CLOEXEC) == 0) {
        // The command runs under /bin/sh -c, and only its output goes through the pipe.
        const char *argv[] = {"/bin/sh", "-c", cmd, nullptr};
        pid = kp_spawn(argv, -1, fds[1], -1);
        close(fds[1]);
        if (pid < 0)
            close(fds[0]);
    }
    if (pid < 0) {
        const int saved = errno;
        k_log(ERR, "popen( %s ) returned NULL , %s (%d)", cmd, strerror(saved), saved);
        free_kstr(&output);
        return 0;
    }
    FILE *in = fdopen(fds[0], "r");
    if (!in)
        close(fds[0]);
    std::vector<char> line(read_buf_size);
    bool lost = false;
    // Each fgets piece holds at most read_buf_size - 1 bytes, and a trailing line feed is removed.
    // Lines are thus joined without separators, and a longer line is assembled from several
    // pieces.
    while (in && fgets(line.data(), (int)read_buf_size, in)) {
        size_t n = strlen(line.data());
        if (n > 0 && line[n - 1] == '\n')
            line[--n] = '\0';
        if (!lost && !kstrprintf_cat_ex(&output, "%s", line.data())) {
            /* The output is gone; read on so that the command can finish. */
            lost = true;
            k_log(ERR, "popen( %s ): out of memory while reading its output", cmd);
        }
    }
    if (in)
        fclose(in);
    int code = -1;
    // The exit code is collected even after an output failure, so no zombie is left.
    if (kp_wait(pid, -1, &code) != 1) {
        const int saved = errno;
        k_log(ERR, "pclose( %s ) returned -1 , %s (%d)", cmd, strerror(saved), saved);
        if (output)
            free_kstr(&output);
        return 0;
    }
    // A lost output or a stream that could not be opened fails the call, leaving *ret and
    // *output_pointer unchanged.
    if (lost || !in) {
        if (output)
            free_kstr(&output);
        return 0;
    }
    if (ret)
        *ret = code;
    // Without output_pointer, the output is freed and only the exit code is returned.
    if (output_pointer)
        *output_pointer = output;
    else
        free_kstr(&output);
    return 1;
}

int k_shell_capture(const char *command, int timeout_ms, size_t max_bytes, K_STR **out, int *exit_code, int *flags)
{
    reset_capture_outputs(out, exit_code, flags);
    k_assert(command, return 0);
    const char *sh_args[] = {"-c", command, nullptr};
    std::vector<const char *> argv;
    // The shell and its two arguments are bounded as one command line like any program, and the
    // command text is what messages show.
    if (!build_argv("k_shell_capture", "/bin/sh", sh_args, &argv))
        return 0;
    return _k_capture_run("k_shell_capture", command, argv.data(), timeout_ms, max_bytes, out, exit_code, flags);
}

/* ======================================================================================================
 * Child programs
 * ====================================================================================================== */

int k_spawn_detached(const char *program, const char *const *args)
{
    k_assert(program, return 0);
    std::vector<const char *> argv;
    if (!build_argv("k_spawn_detached", program, args, &argv))
        return 0;
    const int fds[3] = {-2, -2, -2};
    pid_t pid = kp_spawn_ex(argv.data(), fds, 3, KP_SPAWN_NEW_SESSION);
    if (pid < 0) {
        k_log(ERR, "k_spawn_detached: cannot start %s (%d)", program, errno);
        return 0;
    }
    // kp_reap_later takes over collecting the child's exit, and nothing waits for it here.
    kp_reap_later(pid);
    return 1;
}

int k_spawn_wait_cancel(const char *program, const char *const *args, int *exit_code, int *cancel)
{
    // exit_code is set to -1 before the assertion, so it is defined on every failing return.
    if (exit_code)
        *exit_code = -1;
    k_assert(program, return 0);
    std::vector<const char *> argv;
    if (!build_argv("k_spawn_wait", program, args, &argv))
        return 0;
    const int fds[3] = {-2, -2, -2};
    pid_t pid = kp_spawn(argv.data(), fds[0], fds[1], fds[2]);
    if (pid < 0) {
        k_log(ERR, "k_spawn_wait: cannot start %s (%d)", program, errno);
        return 0;
    }
    int code = -1;
    // Without a cancel flag, the wait has no time limit.
    if (!cancel) {
        code = wait_exit_code(pid);
    } else {
        for (;;) {
            // Each wait lasts at most k_cancel_poll_ms, so a set flag is noticed within about that
            // time.
            int r = kp_wait(pid, k_cancel_poll_ms, &code);
            if (r == 1)
                break;
            if (r < 0) {
                code = -1;
                break;
            }
            /* Set by another thread: read as an atomic, whatever the caller's type. */
            if (std::atomic_ref<int>(*cancel).load()) {
                kp_kill(pid);
                // The killed child is waited for so that it leaves no zombie. *exit_code stays -1
                // and 0 is returned.
                wait_exit_code(pid);
                k_log(NOTICE, "k_spawn_wait_cancel: %s stopped", program);
                return 0;
            }
        }
    }
    if (exit_code)
        *exit_code = code;
    // Returns 1 only for exit code 0. A failed wait gives -1 and therefore 0.
    return code == 0 ? 1 : 0;
}

int k_spawn_wait(const char *program, const char *const *args, int *exit_code)
{
    return k_spawn_wait_cancel(program, args, exit_code, NULL);
}

namespace {

K_SPAWN_PIPE *_k_spawn_pipe_start(const char *label, const char *program, const char *const *args,
                               const char *log_path, int read_mode)
{
    k_assert(program, return NULL);
    K_SPAWN_PIPE *sp = NULL;
    Malloc(sp, K_SPAWN_PIPE, 1);
    k_assert(sp, return NULL);
    // name holds the program for messages, cut to the field's size.
    snprintf(sp->name, sizeof sp->name, "%s", program);
    sp->read_mode = read_mode;
    std::vector<const char *> argv;
    if (!build_argv(label, program, args, &argv)) {
        free(sp);
        return NULL;
    }
    /* A write to a child that stopped reading must fail with EPIPE, not end this process. */
    kp_ignore_sigpipe();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        k_log(ERR, "%s: no pipe (%d)", label, errno);
        free(sp);
        return NULL;
    }
    int log_fd = -1;
    // A log that cannot be opened is only reported, and the child starts with log_fd -1 in its
    // place.
    if (log_path) {
        log_fd = kp_open(log_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log_fd < 0)
            k_log(ERR, "%s: cannot write %s (%d)", label, log_path, errno);
    }
    // mine is the end this process keeps and childs the end handed over. In read mode the child's
    // output is read; otherwise its input is written.
    const int mine = read_mode ? fds[0] : fds[1];
    const int childs = read_mode ? fds[1] : fds[0];
    int child_fds[3];
    if (read_mode) {
        child_fds[0] = -2;
        child_fds[1] = childs;
        child_fds[2] = log_fd;
    } else {
        child_fds[0] = childs;
        child_fds[1] = log_fd;
        child_fds[2] = log_fd;
    }
    pid_t pid = kp_spawn_ex(argv.data(), child_fds, 3, 0);
    // errno is saved before the close calls below can change it.
    const int saved = errno;
    // The parent drops its copy of the child's end. In read mode, end of file then comes once the
    // child closes its output.
    close(childs);
    if (log_fd >= 0)
        close(log_fd);
    if (pid < 0) {
        k_log(ERR, "%s: cannot start %s (%d)", label, program, saved);
        close(mine);
        free(sp);
        return NULL;
    }
    sp->pipe = mine;
    sp->process = pid;
    return sp;
}

} // namespace

K_SPAWN_PIPE *k_spawn_pipe_open(const char *program, const char *const *args, const char *log_path)
{
    return _k_spawn_pipe_start("k_spawn_pipe_open", program, args, log_path, 0);
}

K_SPAWN_PIPE *k_spawn_pipe_open_read(const char *program, const char *const *args, const char *log_path)
{
    return _k_spawn_pipe_start("k_spawn_pipe_open_read", program, args, log_path, 1);
}

int64_t k_spawn_pipe_read(K_SPAWN_PIPE *sp, void *buffer, size_t len)
{
    k_assert(sp, return -1);
    // A pipe below 0, or a NULL buffer with a non-zero length, is refused with -1.
    if ((!buffer && len > 0) || sp->pipe < 0)
        return -1;
    if (!sp->read_mode) {
        k_log(ERR, "k_spawn_pipe_read: %s was started to be written to", sp->name);
        return -1;
    }
    size_t got = 0;
    // Reads until len bytes arrive or end of file. A short count means the child closed its output
    // or a read failed, and 0 means end of file came at once.
    while (got < len) {
        // Each read is capped at k_pipe_io_max, and the loop continues from where the last read
        // stopped.
        size_t want = len - got < k_pipe_io_max ? len - got : k_pipe_io_max;
        ssize_t n = read(sp->pipe, (char *)buffer + got, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    return (int64_t)got;
}

int k_spawn_pipe_write(K_SPAWN_PIPE *sp, const void *data, size_t len)
{
    k_assert(sp, return 0);
    if (sp->read_mode) {
        k_log(ERR, "k_spawn_pipe_write: %s was started to be read from", sp->name);
        return 0;
    }
    if (!data && len > 0)
        return 0;
    size_t done = 0;
    while (done < len) {
        size_t want = len - done < k_pipe_io_max ? len - done : k_pipe_io_max;
        // Short writes are continued from where they stopped. Because SIGPIPE is ignored, a child
        // that has gone makes write fail with EPIPE, which is logged below.
        ssize_t n = write(sp->pipe, (const char *)data + done, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            k_log(ERR, "k_spawn_pipe_write: %s stopped reading (%d)", sp->name, n < 0 ? errno : 0);
            return 0;
        }
        done += (size_t)n;
    }
    return 1;
}

int k_spawn_pipe_close(K_SPAWN_PIPE **sp, int kill, int *exit_code)
{
    if (exit_code)
        *exit_code = -1;
    if (!sp || !*sp)
        return 0;
    K_SPAWN_PIPE *p = *sp;
    // With kill set the result is always 0 and *exit_code stays -1, but the child is still waited
    // for.
    if (kill)
        kp_kill(p->process);
    // Closing the pipe first lets a child reading its input see end of file and finish before the
    // wait.
    if (p->pipe >= 0)
        close(p->pipe);
    const int code = wait_exit_code(p->process);
    int result = 0;
    if (!kill) {
        if (exit_code)
            *exit_code = code;
        result = code == 0 ? 1 : 0;
    }
    // The object is freed and the caller's pointer cleared, so a second close returns 0.
    free(p);
    *sp = NULL;
    return result;
}

int k_spawn_capture(const char *program, const char *const *args, int timeout_ms, size_t max_bytes, K_STR **out,
                    int *exit_code, int *flags)
{
    reset_capture_outputs(out, exit_code, flags);
    k_assert(program, return 0);
    std::vector<const char *> argv;
    if (!build_argv("k_spawn_capture", program, args, &argv))
        return 0;
    // Same path as k_shell_capture, with the program name shown in messages.
    return _k_capture_run("k_spawn_capture", program, argv.data(), timeout_ms, max_bytes, out, exit_code, flags);
}
