/* Runs a command-line program used as an oracle (jq, diff, patch, python3 ...) with an argument vector, never
 * through a shell, feeding it a text on standard input and collecting its standard output. */
#ifndef VESK_TOOL_RUN_H
#define VESK_TOOL_RUN_H

#include <string>
#include <vector>

namespace vt {

struct ToolResult {
    /* exit code of the program; -1 when it could not be started or ran past the time-out */
    int exit_code = -1;
    std::string out;
    /* why exit_code is -1 (missing program, time-out, ...); empty otherwise */
    std::string error;
};

/* argv[0] is looked up on PATH. Standard error is left to the test's own. */
ToolResult run_tool(const std::vector<std::string> &argv, const std::string &input = "", int timeout_ms = 60000);

} // namespace vt

#endif
