/* Runs a helper program (an independent oracle such as /usr/bin/python3 or node) with an argument vector,
 * feeding it a text on standard input and collecting its standard output. */
#ifndef VESK_RUN_CAPTURE_H
#define VESK_RUN_CAPTURE_H

#include <string>
#include <vector>

namespace vt {

/* Starts argv (never through a shell) with `input` on standard input and waits at most timeout_ms.
 * Returns the exit code (128 + signal for a signal death), or -1 when the program could not be started or
 * timed out (it is then killed). Standard output goes into *output; standard error is passed through. */
int run_capture(const std::vector<std::string> &argv, const std::string &input, std::string *output,
                int timeout_ms = 60000);

/* Lower-case hexadecimal text of bytes, the usual way to hand binary test inputs to an oracle by line. */
std::string to_hex(const std::string &bytes);

} // namespace vt

#endif
