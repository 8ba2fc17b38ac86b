/* Base64 encoder and lenient decoder. */
#include "k_base64.h"

#include <stdint.h>

#include "k_log.h"

namespace {

// The index of each character is its 6-bit value, and the decoding table is built from this same
// string, so the two always agree.
constexpr char base64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const unsigned char base64_pad = '=';
/* Marks a byte outside the alphabet in the decoding table. */
constexpr unsigned char base64_none = 64;

// Built at compile time: each byte maps to its 6-bit value or to base64_none. Both '=' and the
// terminating zero lie outside the alphabet, so either one ends a run of encoded characters.
struct DecodeTable {
    unsigned char value[256];
    constexpr DecodeTable() : value()
    {
        for (int i = 0; i < 256; i++)
            value[i] = base64_none;
        for (int i = 0; i < 64; i++)
            value[(unsigned char)base64_alphabet[i]] = (unsigned char)i;
    }
};
constexpr DecodeTable base64_decode_table;

/* Counts the leading alphabet characters; false when the run reaches index `written` (it has no end
 * inside the string). */
bool _base64_run(const K_STR *s, size_t *n)
{
    // The alphabet test comes before the bound test, so a run that stops at index written or
    // earlier (normally on the padding or the terminator) succeeds. n counts alphabet characters
    // only, with the padding left out.
    const unsigned char *p = (const unsigned char *)s->data;
    size_t i = 0;
    while (base64_decode_table.value[p[i]] != base64_none) {
        if (i >= s->written)
            return false;
        i++;
    }
    *n = i;
    return true;
}

} // namespace

size_t k_base64_encode_len(K_STR *string)
{
    k_assert(string, return 0);
    // Four characters for each started group of three bytes, plus one for the terminator: 5 bytes
    // give (7 / 3) * 4 + 1 = 9.
    return ((string->written + 2) / 3) * 4 + 1;
}

K_STR *k_base64_encode(K_STR *input)
{
    k_assert(input, return NULL);
    K_STR *encoded = new_kstr(k_base64_encode_len(input) + 1);
    k_assert(encoded, return NULL);
    const unsigned char *in = (const unsigned char *)input->data;
    char *out = encoded->data;
    size_t n = input->written, i = 0, w = 0;
    // Handles whole groups of three bytes. One leftover byte then makes two characters and two
    // pads, and two leftover bytes make three characters and one pad.
    for (; i + 2 < n; i += 3) {
        out[w++] = base64_alphabet[in[i] >> 2];
        out[w++] = base64_alphabet[((in[i] & 0x03) << 4) | (in[i + 1] >> 4)];
        out[w++] = base64_alphabet[((in[i + 1] & 0x0F) << 2) | (in[i + 2] >> 6)];
        out[w++] = base64_alphabet[in[i + 2] & 0x3F];
    }
    if (n - i == 1) {
        out[w++] = base64_alphabet[in[i] >> 2];
        out[w++] = base64_alphabet[(in[i] & 0x03) << 4];
        out[w++] = (char)base64_pad;
        out[w++] = (char)base64_pad;
    } else if (n - i == 2) {
        out[w++] = base64_alphabet[in[i] >> 2];
        out[w++] = base64_alphabet[((in[i] & 0x03) << 4) | (in[i + 1] >> 4)];
        out[w++] = base64_alphabet[(in[i + 1] & 0x0F) << 2];
        out[w++] = (char)base64_pad;
    }
    out[w] = '\0';
    encoded->written = w;
    return encoded;
}

size_t k_base64_decode_len(K_STR *string)
{
    k_assert(string, return 0);
    k_assert(string->data, return 0);
    size_t n = 0;
    if (!_base64_run(string, &n)) {
        k_log(ERR, "could not detect end of encoded string for K_STR %p", (void *)string);
        return 0;
    }
    // Rounds up to whole groups, so 6 characters give 6 bytes, more than the 4 they hold;
    // k_base64_decode trims written to the exact count.
    return ((n + 3) / 4) * 3;
}

K_STR *k_base64_decode(K_STR *bufcoded)
{
    k_assert(bufcoded, return NULL);
    k_assert(bufcoded->data, return NULL);
    size_t n = 0;
    if (!_base64_run(bufcoded, &n)) {
        k_log(ERR, "could not detect end of bufcoded string for K_STR %p", (void *)bufcoded);
        return NULL;
    }
    size_t decoded = ((n + 3) / 4) * 3;
    K_STR *bufplain = new_kstr(decoded + 1);
    k_assert(bufplain, return NULL);

    const unsigned char *in = (const unsigned char *)bufcoded->data;
    unsigned char *out = (unsigned char *)bufplain->data;
    auto six = [&](size_t at) { return (unsigned)base64_decode_table.value[in[at]]; };
    size_t i = 0, w = 0;
    // For n > 0 the loop stops with 1 to 4 characters left, so the last group, full or partial,
    // always goes through the tail below. With 8 characters the loop runs once and the tail
    // decodes the last 4.
    for (; n - i > 4; i += 4) {
        out[w++] = (unsigned char)((six(i) << 2) | (six(i + 1) >> 4));
        out[w++] = (unsigned char)((six(i + 1) << 4) | (six(i + 2) >> 2));
        out[w++] = (unsigned char)((six(i + 2) << 6) | six(i + 3));
    }
    // r leftover characters make r - 1 bytes, so a single leftover character adds none.
    size_t r = n - i;
    if (r >= 2)
        out[w++] = (unsigned char)((six(i) << 2) | (six(i + 1) >> 4));
    if (r >= 3)
        out[w++] = (unsigned char)((six(i + 1) << 4) | (six(i + 2) >> 2));
    if (r >= 4)
        out[w++] = (unsigned char)((six(i + 2) << 6) | six(i + 3));
    out[w] = '\0';
    // Takes off the characters the last group lacks: n = 6 gives 6 - (4 - 2) % 4 = 4, and n = 5
    // gives 6 - 3 = 3, matching the bytes written above.
    bufplain->written = decoded - ((4 - n % 4) % 4);
    return bufplain;
}
