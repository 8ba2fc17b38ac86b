/*
 * Runs a vesk executable as a child process with its standard output and standard error sent to
 * two files in the scratch directory, then reads both files into the result and deletes them.
 */
#include "cli_process.h"

#include <fcntl.h>
#include <unistd.h>

#include "k_platform.h"
#include "test_env.h"

namespace vt {

CliResult run_vesk(const std::vector<std::string> &args, const std::string &scratch_dir, int timeout_ms)
{
    return run_vesk_at(VESK_BINARY_DIR "/vesk", args, scratch_dir, timeout_ms);
}

CliResult run_vesk_at(const std::string &program, const std::vector<std::string> &args,
                      const std::string &scratch_dir, int timeout_ms)
{
    // argv[0] is the program path, then the caller's args, ended by nullptr; the pointers refer
    // into `all`, which stays alive through the spawn.
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<const char *> argv;
    for (const auto &a : all)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    const std::string out_path = scratch_dir + "/vesk-stdout.txt", err_path = scratch_dir + "/vesk-stderr.txt";
    int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    CliResult r;
    // When either file could not be opened, nothing is started and r.code keeps its default of -1.
    pid_t pid = out_fd >= 0 && err_fd >= 0 ? kp_spawn(argv.data(), -2, out_fd, err_fd) : -1;
    // The parent closes its copies right after spawning.
    if (out_fd >= 0)
        close(out_fd);
    if (err_fd >= 0)
        close(err_fd);
    // A result other than 1 means the child had not ended in time, so it is killed, reaped within
    // five seconds and reported as -1.
    if (pid > 0 && kp_wait(pid, timeout_ms, &r.code) != 1) {
        kp_kill(pid);
        int ignored = 0;
        kp_wait(pid, 5000, &ignored);
        r.code = -1;
    }
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return r;
}

} // namespace vt
