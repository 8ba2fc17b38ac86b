#include "vesk_log.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <mutex>
#include <string>
#include <new>
#include <ctype.h>
#include <strings.h>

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

namespace {

/* End of a value that starts at pos: a line end, or the closing quote of a shell-quoted word ('\'' inside a
 * quoted word is part of the value), or the closing double quote when the value sits in one. */
size_t _value_end(const std::string &s, size_t pos, char quote)
{
    size_t i = pos;
    while (i < s.size() && s[i] != '\r' && s[i] != '\n') {
        if (quote == '\'' && s[i] == '\'') {
            if (s.compare(i, 4, "'\\''") == 0) {
                i += 4;
                continue;
            }
            break;
        }
        if (quote == '"' && s[i] == '"' && (i == pos || s[i - 1] != '\\'))
            break;
        if (quote == ' ' && s[i] == ' ')
            break;
        i++;
    }
    return i;
}

/* Follows a line from its start to tell which quote a position lies in: the last quote opened before it, if
 * any. Positions are asked in rising order, so a whole line is walked once however many values it holds. */
struct QuoteScan {
    size_t pos = 0;
    char open = 0;

    char at(const std::string &s, size_t target)
    {
        for (; pos < target; pos++) {
            char c = s[pos];
            if (c == '\n')
                open = 0;
            else if (!open && (c == '\'' || c == '"'))
                open = c;
            else if (open == '\'' && c == '\'') {
                if (s.compare(pos, 4, "'\\''") == 0)
                    pos += 3;
                else
                    open = 0;
            } else if (open == '"' && c == '"' && s[pos - 1] != '\\')
                open = 0;
        }
        return open;
    }
};

void _redact_headers(std::string &s)
{
    static const char *const names[] = {"authorization:", "cookie:"};
    for (const char *name : names) {
        size_t len = strlen(name);
        QuoteScan scan;
        for (size_t at = 0; at + len <= s.size();) {
            if (strncasecmp(s.c_str() + at, name, len) != 0) {
                at++;
                continue;
            }
            size_t v = at + len;
            while (v < s.size() && s[v] == ' ')
                v++;
            char quote = scan.at(s, at);
            size_t end = _value_end(s, v, quote ? quote : 0);
            /* Keep the scheme word (Bearer, Basic, ...) so the line still says what kind of credential it was. */
            if (strncasecmp(name, "authorization", 13) == 0) {
                size_t w = v;
                while (w < end && isalpha((unsigned char)s[w]))
                    w++;
                if (w > v && w < end && s[w] == ' ')
                    v = w + 1;
            }
            if (end > v)
                s.replace(v, end - v, "***");
            at = v + 3;
        }
    }
}

void _redact_user_options(std::string &s)
{
    static const char *const options[] = {"--user ", "-u ", "--proxy-user ", "--user=", "--proxy-user="};
    for (const char *opt : options) {
        size_t len = strlen(opt);
        for (size_t at = s.find(opt); at != std::string::npos; at = s.find(opt, at + 1)) {
            if (at > 0 && s[at - 1] != ' ')
                continue;
            size_t v = at + len;
            while (v < s.size() && s[v] == ' ')
                v++;
            char quote = v < s.size() && (s[v] == '\'' || s[v] == '"') ? s[v] : ' ';
            if (quote != ' ')
                v++;
            size_t end = _value_end(s, v, quote);
            s.replace(v, end - v, "***");
        }
    }
}

void _redact_userinfo(std::string &s)
{
    for (size_t at = s.find("://"); at != std::string::npos; at = s.find("://", at + 3)) {
        size_t start = at + 3;
        size_t stop = s.find_first_of("/?#'\" \r\n", start);
        if (stop == std::string::npos)
            stop = s.size();
        /* the last '@' of this address only: a search back from its end that stops at its start, so that a log
         * of thousands of addresses is read once, not once an address */
        const void *found = memrchr(s.data() + start, '@', stop - start);
        if (!found)
            continue;
        const size_t amp = (size_t)((const char *)found - s.data());
        s.replace(start, amp - start, "***");
    }
}

} // namespace

char *vesk_log_redact(const char *text)
{
    if (!text)
        return NULL;
    try {
        std::string s(text);
        _redact_headers(s);
        _redact_user_options(s);
        _redact_userinfo(s);
        return strdup(s.c_str());
    } catch (const std::bad_alloc &) {
        return NULL;
    }
}
