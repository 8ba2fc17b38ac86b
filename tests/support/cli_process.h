/* Runs the built vesk executable as a separate process and collects its exit code, standard output and
 * standard error, for tests of the command line. */
#ifndef VESK_CLI_PROCESS_H
#define VESK_CLI_PROCESS_H

#include <string>
#include <vector>

namespace vt {

struct CliResult {
    int code = -1; /* exit code; -1 when it could not be started or did not end in time */
    std::string out;
    std::string err;
};

/* Starts VESK_BINARY_DIR/vesk with args (an argument vector, never a shell), its output going through two
 * files in scratch_dir, and waits at most timeout_ms. The environment is the test's own. */
CliResult run_vesk(const std::vector<std::string> &args, const std::string &scratch_dir, int timeout_ms = 60000);
/* The same with another copy of the executable. */
CliResult run_vesk_at(const std::string &program, const std::vector<std::string> &args,
                      const std::string &scratch_dir, int timeout_ms = 60000);

} // namespace vt

#endif
