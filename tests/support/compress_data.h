/* Inputs and K_STR helpers shared by the compression tests. */
#ifndef VESK_TEST_COMPRESS_DATA_H
#define VESK_TEST_COMPRESS_DATA_H

#include <string.h>

#include <random>
#include <string>

#include "k_str.h"

namespace vt {

/* A K_STR of `length` usable bytes holding content (one spare byte when no length is given). */
inline K_STR *make_kstr(const std::string &content, size_t length)
{
    K_STR *s = new_kstr(length);
    memcpy(s->data, content.data(), content.size());
    s->written = content.size();
    return s;
}

inline K_STR *make_kstr(const std::string &content) { return make_kstr(content, content.size() + 1); }

inline std::string bytes_of(const K_STR *s) { return std::string(s->data, s->written); }

/* Incompressible bytes, the same for the same seed. */
inline std::string random_bytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char &c : s)
        c = (char)(rng() & 0xFF);
    return s;
}

/* Text that compresses well but not trivially. */
inline std::string wordy_text(size_t n)
{
    static const char *words[] = {"alpha ", "beta ", "gamma ", "delta\n", "{\"key\": 42} "};
    std::string s;
    for (size_t i = 0; s.size() < n; i++)
        s += words[(i * 7 + i / 3) % 5];
    s.resize(n);
    return s;
}

} // namespace vt

#endif
