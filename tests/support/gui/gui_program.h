/* A toolkit program run by a display test: started with its standard output on a pipe, read line by line with
 * a time limit, and always ended. */
#ifndef VESK_GUI_PROGRAM_H
#define VESK_GUI_PROGRAM_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace vt {

class GuiProgram {
public:
    GuiProgram() = default;
    ~GuiProgram();
    GuiProgram(const GuiProgram &) = delete;
    GuiProgram &operator=(const GuiProgram &) = delete;

    /* Starts argv (an argument vector, never a shell) in the test's environment; standard error passes through,
     * or with `with_errors` goes to the output pipe as well (the test then reads it: a program whose pipe is full
     * waits). false when it could not be started. */
    bool start(const std::vector<std::string> &argv, bool with_errors = false);
    /* The next line of its output without the newline; false when none came within timeout_ms or the program
     * ended. */
    bool read_line(std::string *line, int timeout_ms);
    /* Reads lines until one starts with prefix, which is returned; "" after timeout_ms or at the end of the
     * output. Lines passed over are kept in seen(). */
    std::string wait_for(const std::string &prefix, int timeout_ms);
    /* The same for the first line that holds `part` anywhere. */
    std::string wait_for_part(const std::string &part, int timeout_ms);
    const std::vector<std::string> &seen() const { return seen_; }
    /* SIGTERM, a short wait, then SIGKILL; reaps the child. The exit code, or -1 when it had to be killed. */
    int stop();
    /* Waits for the program to end by itself and reaps it: its exit code, or -2 when it still runs after
     * timeout_ms (it is left running). */
    int wait_exit(int timeout_ms);
    pid_t pid() const { return pid_; }

private:
    std::string wait_for_line(const std::string &text, bool anywhere, int timeout_ms);

    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::string buffer_;
    std::vector<std::string> seen_;
};

/* Runs xdotool with the arguments and returns its output (trailing newline removed); "" when it failed. */
std::string xdotool(const std::vector<std::string> &args);

} // namespace vt

#endif
