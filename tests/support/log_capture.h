/* Captures the diagnostic log in a temporary file so tests can read the exact lines a unit wrote. */
#ifndef VESK_LOG_CAPTURE_H
#define VESK_LOG_CAPTURE_H

#include <cstdio>
#include <string>

namespace vt {

/* Sets the log level while standard output is not a terminal, so that running a test binary from a
 * terminal does not switch coloured lines on for good. */
void set_log_level_plain(int level);

/* While alive, the logger writes to a private temporary file at the given level (DEBUG by default); on
 * destruction the logger goes back to standard error and to the level it had before. */
class LogCapture {
public:
    explicit LogCapture(int level = 7);
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    /* Everything logged since the start or the last clear(). */
    std::string text() const;
    /* true when some logged line contains the fragment. */
    bool contains(const std::string &fragment) const;
    void clear();
    FILE *stream() const { return file_; }

private:
    FILE *file_;
    int old_level_;
};

} // namespace vt

#endif
