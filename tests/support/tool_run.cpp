/*
 * Starts a program through kp_spawn with standard input and output bound to files in a temporary
 * folder, waits up to a time limit, and reads the output file back only after the program has
 * finished; the folder and both files go away when run_tool returns.
 */
#include "tool_run.h"

#include <fcntl.h>
#include <unistd.h>

#include "k_platform.h"
#include "peer_process.h"
#include "test_env.h"

namespace vt {

ToolResult run_tool(const std::vector<std::string> &argv, const std::string &input, int timeout_ms)
{
    ToolResult r;
    // Checked before any file is made, so a missing program costs nothing.
    if (argv.empty() || find_program(argv[0]).empty()) {
        r.error = "program not found: " + (argv.empty() ? std::string("(none)") : argv[0]);
        return r;
    }
    TempDir dir;
    const std::string in_path = dir.file("stdin"), out_path = dir.file("stdout");
    if (!write_file(in_path, input)) {
        r.error = "cannot write " + in_path;
        return r;
    }
    int in_fd = kp_open(in_path.c_str(), O_RDONLY, 0);
    int out_fd = kp_open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<const char *> args;
    for (const std::string &a : argv)
        args.push_back(a.c_str());
    args.push_back(nullptr);
    // A failed open of either file also ends as "cannot start".
    pid_t pid = (in_fd >= 0 && out_fd >= 0) ? kp_spawn(args.data(), in_fd, out_fd, -1) : -1;
    if (in_fd >= 0)
        close(in_fd);
    if (out_fd >= 0)
        close(out_fd);
    if (pid < 0) {
        r.error = "cannot start " + argv[0];
        return r;
    }
    int code = -1;
    int waited = kp_wait(pid, timeout_ms, &code);
    // Any result other than 1 counts as a time-out: the program is killed and waited for again,
    // and out stays empty.
    if (waited != 1) {
        kp_kill(pid);
        kp_wait(pid, -1, &code);
        r.error = argv[0] + " did not finish in time";
        return r;
    }
    r.exit_code = code;
    r.out = read_file(out_path);
    return r;
}

} // namespace vt
