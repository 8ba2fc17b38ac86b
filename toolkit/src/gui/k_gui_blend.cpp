/* Row blenders of the drawing layer's own pixel paths on memory bitmaps: premultiplied "over" on 32-bit pixels
 * whose alpha is the last byte (both layouts the paths accept), in 8-bit steps. x / 255 rounded is computed as
 * ((x + 128) * 257) >> 16, which equals (x + 128 + ((x + 128) >> 8)) >> 8 for every product of two bytes. Vector
 * forms are picked once by what the processor offers; all forms give the same bytes. */
#include <stdint.h>
#include <string.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define K_GUI_BLEND_X86 1
#endif

#include "k_gui_internal.h"

namespace {

// Exact for every x up to 255 * 255; the largest intermediate, (65025 + 128) * 257, still fits in
// 32 bits. For example, x = 127 gives (255 * 257) >> 16 = 0, and x = 128 gives (256 * 257) >> 16 =
// 1, so 0.5 rounds up.
inline uint8_t _div255(uint32_t x)
{
    return (uint8_t)(((x + 128) * 257) >> 16);
}

// src is a premultiplied pixel and ia is 255 minus its alpha. Each destination byte becomes s[c] +
// b * ia / 255. With a premultiplied src that sum is at most alpha + ia = 255, so the byte add
// needs no clamp.
void _const_scalar(uint32_t *p, int n, uint32_t src, uint32_t ia)
{
    // An opaque colour (ia 0) hides the destination completely, so the row is simply filled.
    if (ia == 0) {
        for (int i = 0; i < n; i++)
            p[i] = src;
        return;
    }
    uint8_t *b = (uint8_t *)p;
    uint8_t s[4];
    memcpy(s, &src, sizeof(s));
    for (int i = 0; i < n; i++)
        for (int c = 0; c < 4; c++)
            b[4 * i + c] = (uint8_t)(s[c] + _div255(b[4 * i + c] * ia));
}

// Blends col, a premultiplied colour, over each pixel at that pixel's coverage byte. Coverage
// scales both the colour bytes and the alpha that hides the destination.
void _mask_scalar(uint32_t *p, const uint8_t *m, int n, const uint8_t col[4])
{
    uint8_t *b = (uint8_t *)p;
    for (int i = 0; i < n; i++) {
        const uint32_t cov = m[i];
        // For example, col[3] = 255 and cov = 128 give div255(32640) = 128, so the destination
        // keeps 127 / 255 of itself.
        const uint32_t inv = 255u - _div255(col[3] * cov);
        for (int c = 0; c < 4; c++) {
            const uint32_t out = (uint32_t)_div255(col[c] * cov) + _div255(b[4 * i + c] * inv);
            // The clamp gives the same byte the vector forms' saturating add gives.
            b[4 * i + c] = (uint8_t)(out < 255 ? out : 255);
        }
    }
}

// Blends each source pixel over its destination pixel, scaling the destination by 255 minus the
// source alpha. For example, source alpha 64 gives inv 191, and destination byte 200 keeps
// div255(38200) = 150 before the source byte is added.
void _pixels_scalar(uint32_t *p, const uint32_t *s, int n)
{
    uint8_t *b = (uint8_t *)p;
    for (int i = 0; i < n; i++) {
        uint8_t sb[4];
        memcpy(sb, &s[i], sizeof(sb));
        const uint32_t inv = 255u - sb[3];
        for (int c = 0; c < 4; c++) {
            // The source need not be premultiplied, so the sum can pass 255. The clamp matches
            // _mm256_adds_epu8.
            const uint32_t out = (uint32_t)sb[c] + _div255(b[4 * i + c] * inv);
            b[4 * i + c] = (uint8_t)(out < 255 ? out : 255);
        }
    }
}

// offsets are byte offsets from base, one per destination pixel. Each gathered pixel is blended
// through the one-pixel form of _pixels_scalar.
void _gather_scalar(uint32_t *p, const char *base, const int32_t *offsets, int n)
{
    for (int i = 0; i < n; i++) {
        uint32_t sv;
        // memcpy reads the pixel whatever the alignment of base + offset.
        memcpy(&sv, base + offsets[i], sizeof(sv));
        _pixels_scalar(p + i, &sv, 1);
    }
}

#ifdef K_GUI_BLEND_X86

/* x * k / 255 rounded on 16-bit lanes (x, k bytes) */
__attribute__((target("avx2"))) inline __m256i _scale256(__m256i x, __m256i k)
{
    const __m256i half = _mm256_set1_epi16(128), m257 = _mm256_set1_epi16(257);
    // x * k is at most 65025, and 65025 + 128 still fits an unsigned 16-bit lane. mulhi by 257
    // then keeps bits 16 and up, which is the same rounding as _div255.
    return _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(x, k), half), m257);
}

/* The first n (< 8) lanes of eight 32-bit ones, for the masked loads and stores of a row's last pixels. */
__attribute__((target("avx2"))) inline __m256i _lanes(int n)
{
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

/* Eight destination pixels d under the constant colour s (k: 255 - its alpha on every 16-bit lane). */
__attribute__((target("avx2"))) inline __m256i _const8(__m256i d, __m256i k, __m256i s)
{
    const __m256i z = _mm256_setzero_si256();
    const __m256i lo = _scale256(_mm256_unpacklo_epi8(d, z), k);
    const __m256i hi = _scale256(_mm256_unpackhi_epi8(d, z), k);
    // unpacklo and unpackhi split each 128-bit lane, and packus joins the halves back in the same
    // order. The byte add wraps like the scalar uint8 cast.
    return _mm256_add_epi8(_mm256_packus_epi16(lo, hi), s);
}

/* Eight destination pixels d under the colour scaled by eight coverage bytes m8. */
__attribute__((target("avx2"))) inline __m256i _mask8(__m256i d, uint64_t m8, __m256i colour, __m256i alpha)
{
    const __m256i z = _mm256_setzero_si256(), full = _mm256_set1_epi16(255);
    /* each coverage byte repeated for the four bytes of its pixel; the high lane holds pixels 4-7 */
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 0, 0, 0, 0, 1, 1, 1, 1, 2,
                                            2, 2, 2, 3, 3, 3, 3);
    const __m128i m128 = _mm_cvtsi64_si128((long long)m8);
    // The low 128-bit lane keeps coverage bytes 0-7, and the high lane gets them shifted down four
    // bytes. The same shuffle then spreads pixels 0-3 in the low lane and pixels 4-7 in the high
    // lane.
    const __m256i cov = _mm256_shuffle_epi8(_mm256_set_m128i(_mm_srli_si128(m128, 4), m128), spread);
    const __m256i clo = _mm256_unpacklo_epi8(cov, z), chi = _mm256_unpackhi_epi8(cov, z);
    const __m256i slo = _scale256(clo, colour), shi = _scale256(chi, colour);
    const __m256i ilo = _mm256_sub_epi16(full, _scale256(clo, alpha));
    const __m256i ihi = _mm256_sub_epi16(full, _scale256(chi, alpha));
    const __m256i dlo = _scale256(_mm256_unpacklo_epi8(d, z), ilo);
    const __m256i dhi = _scale256(_mm256_unpackhi_epi8(d, z), ihi);
    // Each 16-bit lane is one channel of one pixel, so colour's four-value pattern lines up with
    // the channel order.
    return _mm256_adds_epu8(_mm256_packus_epi16(slo, shi), _mm256_packus_epi16(dlo, dhi));
}

/* Eight destination pixels d under eight premultiplied source pixels sv. */
__attribute__((target("avx2"))) inline __m256i _pixels8(__m256i d, __m256i sv)
{
    const __m256i z = _mm256_setzero_si256(), full = _mm256_set1_epi16(255);
    const __m256i alpha_of = _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15, 3, 3, 3, 3, 7, 7,
                                              7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
    // Copies each pixel's last byte, its alpha, onto all four of its bytes.
    const __m256i a = _mm256_shuffle_epi8(sv, alpha_of);
    const __m256i ilo = _mm256_sub_epi16(full, _mm256_unpacklo_epi8(a, z));
    const __m256i ihi = _mm256_sub_epi16(full, _mm256_unpackhi_epi8(a, z));
    const __m256i dlo = _scale256(_mm256_unpacklo_epi8(d, z), ilo);
    const __m256i dhi = _scale256(_mm256_unpackhi_epi8(d, z), ihi);
    return _mm256_adds_epu8(sv, _mm256_packus_epi16(dlo, dhi));
}

__attribute__((target("avx2"))) inline __m256i _load8(const uint32_t *q)
{
    return _mm256_loadu_si256((const __m256i *)q);
}

__attribute__((target("avx2"))) inline void _store8(uint32_t *q, __m256i v)
{
    _mm256_storeu_si256((__m256i *)q, v);
}

__attribute__((target("avx2"))) void _const_avx2(uint32_t *p, int n, uint32_t src, uint32_t ia)
{
    // Whole groups of eight pixels use plain loads and stores. The last one to seven pixels go
    // through masked loads and stores, so nothing past p + n is read or written.
    const __m256i k = _mm256_set1_epi16((short)ia), s = _mm256_set1_epi32((int)src);
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _store8(p + i, ia ? _const8(_load8(p + i), k, s) : s);
    if (i < n) {
        const __m256i lanes = _lanes(n - i);
        const __m256i d = _mm256_maskload_epi32((const int *)(p + i), lanes);
        _mm256_maskstore_epi32((int *)(p + i), lanes, ia ? _const8(d, k, s) : s);
    }
}

// Sixteen pixels per step. A masked load and store cover the row's end, and lanes past n load as
// zero and are never stored.
__attribute__((target("avx512bw"))) void _const_avx512(uint32_t *p, int n, uint32_t src, uint32_t ia)
{
    const __m512i k = _mm512_set1_epi16((short)ia), s = _mm512_set1_epi32((int)src), z = _mm512_setzero_si512();
    const __m512i half = _mm512_set1_epi16(128), m257 = _mm512_set1_epi16(257);
    for (int i = 0; i < n; i += 16) {
        // For example, 5 pixels left gives (1 << 5) - 1 = 0x1F, lanes 0-4.
        const __mmask16 lanes = n - i >= 16 ? (__mmask16)0xFFFF : (__mmask16)((1u << (n - i)) - 1);
        const __m512i d = _mm512_maskz_loadu_epi32(lanes, p + i);
        __m512i lo = _mm512_unpacklo_epi8(d, z), hi = _mm512_unpackhi_epi8(d, z);
        // No opaque shortcut is needed here: with ia = 0 each lane is (0 + 128) * 257 >> 16 = 0,
        // so the stored pixel is src, as in the scalar form.
        lo = _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_mullo_epi16(lo, k), half), m257);
        hi = _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_mullo_epi16(hi, k), half), m257);
        _mm512_mask_storeu_epi32(p + i, lanes, _mm512_add_epi8(_mm512_packus_epi16(lo, hi), s));
    }
}

/* x * k / 255 rounded on 16-bit lanes, 512 bits wide */
__attribute__((target("avx512bw"))) inline __m512i _scale512(__m512i x, __m512i k)
{
    const __m512i half = _mm512_set1_epi16(128), m257 = _mm512_set1_epi16(257);
    return _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_mullo_epi16(x, k), half), m257);
}

__attribute__((target("avx512bw,avx512vl"))) void _mask_avx512(uint32_t *p, const uint8_t *m, int n,
                                                                 const uint8_t col[4])
{
    const __m512i z = _mm512_setzero_si512(), full = _mm512_set1_epi16(255);
    // Places col[0..3] in 16-bit lanes and repeats the pattern every 64 bits, the same layout as
    // the colour vector in _mask_avx2.
    const __m512i colour = _mm512_set1_epi64((long long)((uint64_t)col[0] | (uint64_t)col[1] << 16 |
                                                         (uint64_t)col[2] << 32 | (uint64_t)col[3] << 48));
    const __m512i alpha = _mm512_set1_epi16(col[3]);
    /* each 128-bit lane k gets coverage bytes 4k to 4k + 3 (as the k-th 32-bit word), then each byte four times */
    const __m512i words = _mm512_set_epi32(3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0);
    const __m512i spread = _mm512_set4_epi32(0x03030303, 0x02020202, 0x01010101, 0x00000000);
    for (int i = 0; i < n; i += 16) {
        const int left = n - i;
        const __mmask16 lanes = left >= 16 ? (__mmask16)0xFFFF : (__mmask16)((1u << left) - 1);
        const __m128i m128 = _mm_maskz_loadu_epi8(lanes, m + i);
        // With zero coverage a pixel keeps exactly its own bytes (div255(b * 255) = b for every
        // byte), so a block of sixteen uncovered pixels is skipped.
        if (_mm_test_all_zeros(m128, m128))
            continue;
        const __m512i cov =
            _mm512_shuffle_epi8(_mm512_mask_permutexvar_epi32(z, 0xFFFF, words, _mm512_zextsi128_si512(m128)), spread);
        const __m512i d = _mm512_maskz_loadu_epi32(lanes, p + i);
        const __m512i clo = _mm512_unpacklo_epi8(cov, z), chi = _mm512_unpackhi_epi8(cov, z);
        const __m512i slo = _scale512(clo, colour), shi = _scale512(chi, colour);
        const __m512i ilo = _mm512_sub_epi16(full, _scale512(clo, alpha));
        const __m512i ihi = _mm512_sub_epi16(full, _scale512(chi, alpha));
        const __m512i dlo = _scale512(_mm512_unpacklo_epi8(d, z), ilo);
        const __m512i dhi = _scale512(_mm512_unpackhi_epi8(d, z), ihi);
        _mm512_mask_storeu_epi32(p + i, lanes,
                                 _mm512_adds_epu8(_mm512_packus_epi16(slo, shi), _mm512_packus_epi16(dlo, dhi)));
    }
}

// Eight coverage bytes at a time go in one 64-bit word. A block whose coverage is all zero is left
// alone, since blending it would give back the same bytes.
__attribute__((target("avx2"))) void _mask_avx2(uint32_t *p, const uint8_t *m, int n, const uint8_t col[4])
{
    const __m256i colour = _mm256_setr_epi16(col[0], col[1], col[2], col[3], col[0], col[1], col[2], col[3], col[0],
                                             col[1], col[2], col[3], col[0], col[1], col[2], col[3]);
    const __m256i alpha = _mm256_set1_epi16(col[3]);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t m8;
        memcpy(&m8, m + i, sizeof(m8));
        if (m8)
            _store8(p + i, _mask8(_load8(p + i), m8, colour, alpha));
    }
    if (i < n) {
        uint64_t m8 = 0;
        // Only the n - i remaining coverage bytes are copied into the zeroed word, so the mask is
        // not read past its end.
        memcpy(&m8, m + i, (size_t)(n - i));
        if (m8) {
            const __m256i lanes = _lanes(n - i);
            const __m256i d = _mm256_maskload_epi32((const int *)(p + i), lanes);
            _mm256_maskstore_epi32((int *)(p + i), lanes, _mask8(d, m8, colour, alpha));
        }
    }
}

__attribute__((target("avx2"))) void _pixels_avx2(uint32_t *p, const uint32_t *s, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _store8(p + i, _pixels8(_load8(p + i), _load8(s + i)));
    if (i < n) {
        const __m256i lanes = _lanes(n - i);
        const __m256i d = _mm256_maskload_epi32((const int *)(p + i), lanes);
        const __m256i sv = _mm256_maskload_epi32((const int *)(s + i), lanes);
        _mm256_maskstore_epi32((int *)(p + i), lanes, _pixels8(d, sv));
    }
}

// The gather uses scale 1 because offsets count bytes. In the tail, the masked gather fetches only
// lanes below n and leaves the others zero.
__attribute__((target("avx2"))) void _gather_avx2(uint32_t *p, const char *base, const int32_t *offsets, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i sv = _mm256_i32gather_epi32((const int *)base, _load8((const uint32_t *)(offsets + i)), 1);
        _store8(p + i, _pixels8(_load8(p + i), sv));
    }
    if (i < n) {
        const __m256i lanes = _lanes(n - i);
        const __m256i offs = _mm256_maskload_epi32(offsets + i, lanes);
        const __m256i sv =
            _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), (const int *)base, offs, lanes, 1);
        const __m256i d = _mm256_maskload_epi32((const int *)(p + i), lanes);
        _mm256_maskstore_epi32((int *)(p + i), lanes, _pixels8(d, sv));
    }
}

#endif

typedef void (*ConstRow)(uint32_t *, int, uint32_t, uint32_t);
typedef void (*MaskRow)(uint32_t *, const uint8_t *, int, const uint8_t *);
typedef void (*PixelRow)(uint32_t *, const uint32_t *, int);
typedef void (*GatherRow)(uint32_t *, const char *, const int32_t *, int);

// The four row blenders in use, one per kind of source: constant colour, coverage mask, source
// pixels and gathered pixels.
struct Blenders {
    ConstRow constant;
    MaskRow mask;
    PixelRow pixels;
    GatherRow gather;
};

// Starts from the scalar forms. AVX2 replaces all four. AVX-512 BW with VL replaces only the
// constant and mask forms, so pixels and gather keep whatever form was picked before.
Blenders _pick(void)
{
    Blenders b = {_const_scalar, _mask_scalar, _pixels_scalar, _gather_scalar};
#ifdef K_GUI_BLEND_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        b.constant = _const_avx2;
        b.mask = _mask_avx2;
        b.pixels = _pixels_avx2;
        b.gather = _gather_avx2;
    }
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")) {
        b.constant = _const_avx512;
        b.mask = _mask_avx512;
    }
#endif
    return b;
}

// Chosen once, when this file's statics are initialised. Every later call goes through these
// pointers without checking the processor again.
const Blenders blenders = _pick();

} // namespace

// A count of zero or less leaves the row untouched and never reaches a vector form.
void _blend_row_const(uint32_t *p, int n, uint32_t src, uint32_t inv_alpha)
{
    if (n > 0)
        blenders.constant(p, n, src, inv_alpha);
}

void _blend_row_mask(uint32_t *p, const uint8_t *mask, int n, const uint8_t colour[4])
{
    if (n > 0)
        blenders.mask(p, mask, n, colour);
}

void _blend_row_pixels(uint32_t *p, const uint32_t *src, int n)
{
    if (n > 0)
        blenders.pixels(p, src, n);
}

void _blend_row_gathered(uint32_t *p, const char *base, const int32_t *offsets, int n)
{
    if (n > 0)
        blenders.gather(p, base, offsets, n);
}

// Self-check: runs each vector form the processor offers against the scalar forms on the same
// random rows. It returns how many cases differed, and stores in forms_checked how many vector
// forms took part; that count is 0 where no vector form is available, and the result is then 0.
int _blend_forms_disagree(int *forms_checked)
{
    struct Form {
        ConstRow constant;
        MaskRow mask;
        PixelRow pixels;
        GatherRow gather;
    };
    Form forms[3];
    int count = 0;
#ifdef K_GUI_BLEND_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        forms[count++] = {_const_avx2, _mask_avx2, _pixels_avx2, _gather_avx2};
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl"))
        forms[count++] = {_const_avx512, _mask_avx512, _pixels_avx2, _gather_avx2};
#endif
    if (forms_checked)
        *forms_checked = count;
    // A fixed seed makes every run use the same rows, so a disagreement shows up again on the next
    // run.
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xff;
    };
    /* Premultiplied: no channel above its alpha. */
    auto premultiplied = [&next]() {
        const uint32_t a = next();
        uint32_t v = a << 24;
        for (int c = 0; c < 3; c++)
            v |= (a ? next() % (a + 1) : 0) << (8 * c);
        return v;
    };
    constexpr int MAX = 100;
    // The lengths sit around multiples of 8 and 16, so both vector widths are tested on whole
    // blocks, on short tails and on empty rows.
    const int lengths[] = {0, 1, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, MAX};
    uint32_t base[MAX], want[MAX], got[MAX], src[MAX];
    uint8_t mask[MAX];
    int32_t offsets[MAX];
    int disagree = 0;
    for (int round = 0; round < 40; round++)
        for (int n : lengths) {
            for (int i = 0; i < MAX; i++) {
                base[i] = next() | next() << 8 | next() << 16 | next() << 24;
                // Every fourth round uses arbitrary, not premultiplied, sources, so the clamping
                // and saturating adds are compared too.
                src[i] = round % 4 == 3 ? (next() | next() << 8 | next() << 16 | next() << 24) : premultiplied();
                // Every fifth round uses masks of only 0 or 255, which exercise the skipping of
                // uncovered blocks and full coverage.
                mask[i] = (uint8_t)(round % 5 == 0 ? (next() & 1) * 255 : next());
                // Offsets are multiples of 4 below 4 * MAX, so every gathered read lands on a
                // whole pixel inside src.
                offsets[i] = (int32_t)(4 * (next() % MAX));
            }
            const uint32_t colour = premultiplied();
            uint8_t col[4];
            memcpy(col, &colour, sizeof(col));
            const uint32_t ia = 255u - (colour >> 24);
            for (int f = 0; f < count; f++)
                for (int kind = 0; kind < 4; kind++) {
                    // Both copies start from the same row. The whole MAX-pixel arrays are compared
                    // afterwards, so a form that writes past n also counts as a disagreement.
                    memcpy(want, base, sizeof(base));
                    memcpy(got, base, sizeof(base));
                    switch (kind) {
                    case 0:
                        _const_scalar(want, n, colour, ia);
                        forms[f].constant(got, n, colour, ia);
                        break;
                    case 1:
                        _mask_scalar(want, mask, n, col);
                        forms[f].mask(got, mask, n, col);
                        break;
                    case 2:
                        _pixels_scalar(want, src, n);
                        forms[f].pixels(got, src, n);
                        break;
                    default:
                        _gather_scalar(want, (const char *)src, offsets, n);
                        forms[f].gather(got, (const char *)src, offsets, n);
                        break;
                    }
                    // One count for each round, length, form and kind whose bytes differ anywhere.
                    disagree += memcmp(want, got, sizeof(want)) != 0;
                }
        }
    return disagree;
}
