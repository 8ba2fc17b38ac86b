/* Large texts of an exact size, for tests of what fields and files hold beyond the usual few kilobytes. */
#ifndef VESK_BIG_TEXT_H
#define VESK_BIG_TEXT_H

#include <stddef.h>

#include <string>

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

} // namespace vt

#endif
