/*
 * Points the logger at a tmpfile while a LogCapture lives and reads it back by rewinding it.
 * set_log_level_plain hides standard output while the level is set.
 */
#include "log_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include "k_log.h"

namespace vt {

void set_log_level_plain(int level)
{
    // Flushed first, so that pending text reaches the real output. Then fd 1 points at /dev/null
    // for the set_log_level call and is restored from the saved duplicate.
    fflush(stdout);
    int saved = dup(1);
    int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && devnull >= 0)
        dup2(devnull, 1);
    set_log_level(level);
    if (saved >= 0) {
        dup2(saved, 1);
        close(saved);
    }
    if (devnull >= 0)
        close(devnull);
}

LogCapture::LogCapture(int level) : file_(tmpfile()), old_level_(get_log_level())
{
    set_log_file_fd(file_);
    set_log_level_plain(level);
}

LogCapture::~LogCapture()
{
    set_log_file_fd(stderr);
    set_log_level(LOG_TARGET_STDERR);
    set_log_level_plain(old_level_);
    if (file_)
        fclose(file_);
}

std::string LogCapture::text() const
{
    if (!file_)
        return "";
    fflush(file_);
    std::string out;
    char buf[4096];
    // The position is put back after reading, so text() can be called again and later log lines
    // still go to the end.
    long pos = ftell(file_);
    rewind(file_);
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), file_)) > 0)
        out.append(buf, n);
    fseek(file_, pos, SEEK_SET);
    return out;
}

bool LogCapture::contains(const std::string &fragment) const
{
    return text().find(fragment) != std::string::npos;
}

void LogCapture::clear()
{
    if (!file_)
        return;
    fflush(file_);
    // The file is emptied in place, so the logger keeps writing to the same FILE*; rewind moves
    // the position back to 0.
    if (ftruncate(fileno(file_), 0) == 0)
        rewind(file_);
}

} // namespace vt
