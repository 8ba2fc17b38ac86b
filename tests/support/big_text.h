/* Large texts of an exact size, for tests of what fields and files hold beyond the usual few kilobytes. */
#ifndef VESK_BIG_TEXT_H
#define VESK_BIG_TEXT_H

#include <stddef.h>

#include <stdint.h>
#include <stdio.h>

#include <string>

#include "run_capture.h"

namespace vt {

/* A JSON array of exactly n bytes (n >= 64): one small object per line, blanks before the closing bracket. */
inline std::string json_text(size_t n)
{
    std::string t = "[";
    for (int i = 0; t.size() + 64 < n; i++)
        t += "{\"id\": " + std::to_string(i) + ", \"name\": \"r\\u00e9sum\\u00e9\"},\n";
    t += "{}";
    t.append(n - 1 - t.size(), ' ');
    t += "]";
    return t;
}

/* A text as a test program reports it on one line: "-" for none, its bytes in hexadecimal, or, past 4 KB, its
 * length and FNV-1a hash as "#<length>-<hash>", so that a megabyte stays a short line. */
inline std::string reported_text(const std::string &t)
{
    if (t.empty())
        return "-";
    if (t.size() <= 4096)
        return to_hex(t);
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : t)
        h = (h ^ c) * 1099511628211ull;
    char buf[64];
    snprintf(buf, sizeof buf, "#%zu-%016llx", t.size(), (unsigned long long)h);
    return buf;
}

} // namespace vt

#endif
