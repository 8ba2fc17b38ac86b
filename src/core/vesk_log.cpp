#include "vesk_log.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <mutex>
#include <string>

#include "k_str.h"

namespace {

std::mutex s_log_lock;
K_STR *s_log_buf = nullptr;     /* guarded by s_log_lock */
std::atomic<int> s_log_gen{0};

/* Keeps the text after the first line feed at or past its middle; unchanged when there is none. */
void _trim(void)
{
    const size_t half = s_log_buf->written / 2;
    const char *nl = (const char *)memchr(s_log_buf->data + half, '\n', s_log_buf->written - half);
    if (!nl)
        return;
    const size_t keep = s_log_buf->written - (size_t)(nl + 1 - s_log_buf->data);
    K_STR *kept = new_kstr(keep + 256);
    if (!kept)
        return;
    memcpy(kept->data, nl + 1, keep);
    kept->written = keep;
    kept->data[keep] = '\0';
    free_kstr(&s_log_buf);
    s_log_buf = kept;
}

/* Appends bytes, growing the buffer geometrically so that a long session does not reallocate on every line. */
void _append(const char *bytes, size_t n)
{
    if (s_log_buf->length < s_log_buf->written + n + 1) {
        size_t want = s_log_buf->length * 2;
        if (want < s_log_buf->written + n + 1)
            want = s_log_buf->written + n + 1;
        if (!resize_kstr(s_log_buf, want))
            return;
    }
    memcpy(s_log_buf->data + s_log_buf->written, bytes, n);
    s_log_buf->written += n;
    s_log_buf->data[s_log_buf->written] = '\0';
}

} // namespace

void vesk_log_init(void)
{
    std::lock_guard<std::mutex> g(s_log_lock);
    if (s_log_buf)
        free_kstr(&s_log_buf);
    s_log_buf = new_kstr(VESK_LOG_INITIAL_SIZE);
    s_log_gen = 0;
}

void vesk_log_destroy(void)
{
    std::lock_guard<std::mutex> g(s_log_lock);
    if (s_log_buf)
        free_kstr(&s_log_buf);
}

void vesk_log_append(const char *format, ...)
{
    if (!format)
        return;
    char line[VESK_LOG_MAX_MESSAGE + 16 + 1];
    char stamp[16] = "";
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local))
        strftime(stamp, sizeof(stamp), "%H:%M:%S", &local);
    int head = snprintf(line, sizeof(line), "[%s] ", stamp);
    char msg[VESK_LOG_MAX_MESSAGE + 1];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(msg, sizeof(msg), format, ap);
    va_end(ap);
    if (n < 0)
        msg[0] = '\0';
    int len = snprintf(line + head, sizeof(line) - (size_t)head, "%s\n", msg);
    size_t total = (size_t)head + (size_t)len;

    std::lock_guard<std::mutex> g(s_log_lock);
    if (!s_log_buf)
        s_log_buf = new_kstr(VESK_LOG_INITIAL_SIZE);
    if (s_log_buf) {
        if (s_log_buf->written > VESK_LOG_TRIM_SIZE)
            _trim();
        _append(line, total);
    }
    s_log_gen++;
}

void vesk_log_clear(void)
{
    std::lock_guard<std::mutex> g(s_log_lock);
    if (s_log_buf)
        free_kstr(&s_log_buf);
    s_log_buf = new_kstr(VESK_LOG_INITIAL_SIZE);
    s_log_gen++;
}

const char *vesk_log_text(void)
{
    thread_local std::string copy;
    std::lock_guard<std::mutex> g(s_log_lock);
    if (s_log_buf && s_log_buf->data)
        copy.assign(s_log_buf->data, s_log_buf->written);
    else
        copy.clear();
    return copy.c_str();
}

int vesk_log_generation(void)
{
    return s_log_gen.load();
}
