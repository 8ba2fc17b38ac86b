/*
 * Drives a child GUI program. start spawns it with standard output, and optionally standard error,
 * on a pipe. read_line builds lines from that pipe in buffer_ under a deadline, and wait_for and
 * wait_for_part scan those lines and record them in seen_. stop or wait_exit reap the child, and
 * the destructor calls stop, so a program ends with its object.
 */
#include "gui_program.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "k_platform.h"
#include "run_capture.h"

namespace vt {

GuiProgram::~GuiProgram()
{
    stop();
}

bool GuiProgram::start(const std::vector<std::string> &argv, bool with_errors)
{
    /* The GL driver keeps blocks until exit that a sanitizer build of the program would report as leaks; the
     * test run's ASAN_OPTIONS would override the program's own default, so the child gets it added here. */
    const char *asan = getenv("ASAN_OPTIONS");
    // Existing options are kept and detect_leaks=0 appended; setenv changes this test process's
    // own environment, which the child then runs with.
    std::string child_asan = asan && *asan ? std::string(asan) + ":detect_leaks=0" : "detect_leaks=0";
    setenv("ASAN_OPTIONS", child_asan.c_str(), 1);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    std::vector<const char *> args;
    for (const std::string &a : argv)
        args.push_back(a.c_str());
    args.push_back(nullptr);
    // The child writes to fds[1]. The parent closes its own copy at once, so that read() sees end
    // of file once the child's copies are closed.
    pid_ = kp_spawn(args.data(), -2, fds[1], with_errors ? fds[1] : -1);
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        return false;
    }
    out_fd_ = fds[0];
    return true;
}

bool GuiProgram::read_line(std::string *line, int timeout_ms)
{
    const int64_t deadline = kp_monotonic_ns() + (int64_t)timeout_ms * 1000000LL;
    for (;;) {
        // A complete line already in the buffer is handed out before any read, so several lines
        // that came in one chunk are returned one per call.
        const size_t nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            *line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return true;
        }
        if (out_fd_ < 0)
            return false;
        // The time left is recomputed on each pass: with timeout_ms 500 and 320 ms already spent,
        // poll waits at most 180 ms.
        const int64_t left_ms = (deadline - kp_monotonic_ns()) / 1000000LL;
        if (left_ms <= 0)
            return false;
        pollfd p = {out_fd_, POLLIN, 0};
        const int r = poll(&p, 1, (int)left_ms);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        char chunk[4096];
        const ssize_t n = read(out_fd_, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        // On end of file or a read error the pipe is closed and the loop goes on. Buffered
        // complete lines are still returned, then false; a trailing piece with no newline is never
        // returned.
        if (n <= 0) {
            close(out_fd_);
            out_fd_ = -1;
            continue;
        }
        buffer_.append(chunk, (size_t)n);
    }
}

std::string GuiProgram::wait_for(const std::string &prefix, int timeout_ms)
{
    return wait_for_line(prefix, false, timeout_ms);
}

std::string GuiProgram::wait_for_part(const std::string &part, int timeout_ms)
{
    return wait_for_line(part, true, timeout_ms);
}

std::string GuiProgram::wait_for_line(const std::string &text, bool anywhere, int timeout_ms)
{
    const int64_t deadline = kp_monotonic_ns() + (int64_t)timeout_ms * 1000000LL;
    std::string line;
    for (;;) {
        const int64_t left_ms = (deadline - kp_monotonic_ns()) / 1000000LL;
        if (left_ms <= 0 || !read_line(&line, (int)left_ms))
            return "";
        // Every line read goes into seen_, the matching one included.
        seen_.push_back(line);
        // For wait_for, compare(0, size, text) is 0 only when the line begins with text.
        if (anywhere ? line.find(text) != std::string::npos : line.compare(0, text.size(), text) == 0)
            return line;
    }
}

int GuiProgram::stop()
{
    int code = -1;
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // SIGTERM gets three seconds. Otherwise kp_kill and a second wait reap the child, and -1
        // is reported whatever code that wait gave.
        if (kp_wait(pid_, 3000, &code) != 1) {
            kp_kill(pid_);
            kp_wait(pid_, -1, &code);
            code = -1;
        }
        pid_ = -1;
    }
    if (out_fd_ >= 0) {
        close(out_fd_);
        out_fd_ = -1;
    }
    return code;
}

int GuiProgram::wait_exit(int timeout_ms)
{
    if (pid_ <= 0)
        return -2;
    int code = -1;
    if (kp_wait(pid_, timeout_ms, &code) != 1)
        return -2;
    // pid_ is cleared only after the child has been reaped, so a later stop() sends no signal to a
    // reaped pid.
    pid_ = -1;
    return code;
}

std::string xdotool(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    if (run_capture(argv, "", &out, 10000) != 0)
        return "";
    // Trailing \n and \r are both stripped, so "12345\r\n" becomes "12345".
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

} // namespace vt
