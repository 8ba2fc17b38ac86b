/*
 * Runs a program with its standard input and output redirected to temporary files, waits a bounded
 * time, and returns its exit code; to_hex renders bytes as lower-case hex.
 */
#include "run_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include "k_platform.h"
#include "test_env.h"

namespace vt {

int run_capture(const std::vector<std::string> &argv, const std::string &input, std::string *output,
                int timeout_ms)
{
    /* Files rather than pipes: no risk of a deadlock whatever the sizes on either side. */
    TempDir dir;
    std::string in_path = dir.file("stdin"), out_path = dir.file("stdout");
    if (!write_file(in_path, input))
        return -1;
    int in_fd = kp_open(in_path.c_str(), O_RDONLY, 0);
    int out_fd = kp_open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<const char *> args;
    for (const std::string &a : argv)
        args.push_back(a.c_str());
    args.push_back(nullptr);
    pid_t pid = (in_fd >= 0 && out_fd >= 0) ? kp_spawn(args.data(), in_fd, out_fd, -1) : -1;
    // The parent's copies of both descriptors are closed whether or not the spawn succeeded.
    if (in_fd >= 0)
        close(in_fd);
    if (out_fd >= 0)
        close(out_fd);
    if (pid < 0)
        return -1;
    int code = -1;
    int r = kp_wait(pid, timeout_ms, &code);
    // On a timeout the child is killed and waited for again, so it is not left running. The result
    // is -1 and *output is left untouched.
    if (r != 1) {
        kp_kill(pid);
        kp_wait(pid, -1, &code);
        return -1;
    }
    if (output)
        *output = read_file(out_path);
    return code;
}

std::string to_hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // unsigned char keeps the shift free of sign bits; byte 0xA5 gives "a" then "5".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace vt
