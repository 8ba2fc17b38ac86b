#include "log_capture.h"

#include <unistd.h>

#include "k_log.h"

namespace vt {

LogCapture::LogCapture(int level) : file_(tmpfile()), old_level_(get_log_level())
{
    set_log_file_fd(file_);
    set_log_level(level);
}

LogCapture::~LogCapture()
{
    set_log_file_fd(stderr);
    set_log_level(LOG_TARGET_STDERR);
    set_log_level(old_level_);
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
    if (ftruncate(fileno(file_), 0) == 0)
        rewind(file_);
}

} // namespace vt
