/*
 * Checks the LZ4 wrapper pair zip4_kstr and unzip4_kstr, whose form is a 4-byte big-endian count
 * of the original used bytes followed by one raw LZ4 block. Round trips cover several sizes and
 * kinds of content. Blocks are exchanged both ways with the lz4 command-line tool by wrapping and
 * unwrapping its legacy frame. Further cases cover refused inputs, whose log lines must carry a
 * reason, and randomly damaged blocks. Each test frees every K_STR it makes, using the shared
 * helpers from compress_data.h and log_capture.h.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "k_lz4.h"
#include "compress_data.h"
#include "k_zlib.h"
#include "log_capture.h"
#include "run_capture.h"

namespace {

using vt::bytes_of;
using vt::make_kstr;
using vt::random_bytes;
using vt::wordy_text;

/* The lz4 tool's legacy frame: a magic number, then blocks of independent LZ4 block data, each behind its
 * little-endian size; one block holds up to 8 MiB of input. So one of our blocks is one legacy block. */
const std::string legacy_magic("\x02\x21\x4c\x18", 4);

// Little-endian bytes for the legacy frame's block size; for example, 10 gives 0a 00 00 00.
std::string le32(uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; i++)
        s += (char)((v >> (8 * i)) & 0xFF);
    return s;
}

// Reads 4 bytes from offset at, starting with the highest one, so 0a 00 00 00 gives back 10.
uint32_t read_le32(const std::string &s, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--)
        v = (v << 8) | (unsigned char)s[at + i];
    return v;
}

} // namespace

TEST(Lz4, RoundTripsGiveTheUsedBytes)
{
    // The sizes straddle 65536 and go up to 1 MiB, so blocks of both small and large inputs are
    // exercised.
    const size_t sizes[] = {1, 10, 65535, 65536, 65537, 1 << 20};
    for (size_t n : sizes) {
        // The three kinds of content are random bytes that will not compress, repetitive text, and
        // a single repeated byte.
        for (const std::string &data : {random_bytes(n, (unsigned)n), wordy_text(n), std::string(n, 'z')}) {
            // The capacity is n + 100, so it is larger than the data; only the written bytes count
            // as input.
            K_STR *src = make_kstr(data, n + 100);
            K_STR *zipped = zip4_kstr(src);
            ASSERT_NE(zipped, nullptr) << n;
            K_STR *back = unzip4_kstr(zipped);
            ASSERT_NE(back, nullptr) << n;
            EXPECT_TRUE(bytes_of(back) == data) << n;
            EXPECT_EQ(back->length, n); /* the form records the used bytes only */
            // The result must be NUL-terminated just past its written bytes.
            EXPECT_EQ(back->data[back->written], '\0');
            // Compressing must leave the source unchanged.
            EXPECT_TRUE(bytes_of(src) == data);
            free_kstr(&back);
            free_kstr(&zipped);
            free_kstr(&src);
        }
    }
}

TEST(Lz4, HeaderHoldsTheUsedBytesBigEndian)
{
    K_STR *src = make_kstr("0123456789", 4096);
    vt::LogCapture log;
    K_STR *zipped = zip4_kstr(src);
    ASSERT_NE(zipped, nullptr);
    // The header holds the used count of 10, not the 4096-byte capacity, and is stored most
    // significant byte first.
    EXPECT_EQ(std::string(zipped->data, 4), std::string("\x00\x00\x00\x0a", 4));
    EXPECT_TRUE(log.contains("lz4 zip: 10 -> " + std::to_string(zipped->written) + " (header incl.)"));
    K_STR *back = unzip4_kstr(zipped);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->written, 10u);
    EXPECT_EQ(back->length, 10u);
    EXPECT_TRUE(log.contains("lz4 unzip: " + std::to_string(zipped->written) + " -> 10 (original=10)"));
    free_kstr(&back);
    free_kstr(&zipped);
    free_kstr(&src);
}

TEST(Lz4, BlocksAgreeWithTheLz4Tool)
{
    for (const std::string &data : {wordy_text(300000), random_bytes(70000, 3), std::string("x")}) {
        /* Ours, read by the tool. */
        K_STR *src = make_kstr(data);
        K_STR *zipped = zip4_kstr(src);
        ASSERT_NE(zipped, nullptr);
        // Drops our 4-byte header, leaving the bare LZ4 block.
        const std::string block(zipped->data + 4, zipped->written - 4);
        std::string out;
        // Builds a one-block legacy frame from the magic, the little-endian block size and our
        // block, then lets the tool decompress it to stdout.
        ASSERT_EQ(vt::run_capture({"lz4", "-d", "-c"}, legacy_magic + le32((uint32_t)block.size()) + block, &out),
                  0)
            << "the lz4 tool is needed as the oracle";
        EXPECT_TRUE(out == data) << "lz4 read back " << out.size() << " of " << data.size() << " bytes";

        /* The tool's, read by ours. */
        std::string legacy;
        ASSERT_EQ(vt::run_capture({"lz4", "-l", "-c", "-9"}, data, &legacy), 0);
        ASSERT_EQ(legacy.substr(0, 4), legacy_magic);
        const uint32_t size = read_le32(legacy, 4);
        // That is 4 magic bytes plus 4 size bytes plus the one block; a second block would make
        // the sum larger.
        ASSERT_EQ(legacy.size(), 8u + size); /* one block */
        std::string form;
        // Our form needs the original length as a big-endian header, which the legacy frame does
        // not carry, so it is built from the input size.
        for (int i = 3; i >= 0; i--)
            form += (char)((data.size() >> (8 * i)) & 0xFF);
        form += legacy.substr(8);
        K_STR *foreign = make_kstr(form);
        K_STR *back = unzip4_kstr(foreign);
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(bytes_of(back) == data);
        free_kstr(&back);
        free_kstr(&foreign);
        free_kstr(&zipped);
        free_kstr(&src);
    }
}

TEST(Lz4, RefusalsOfTheCompressor)
{
    vt::LogCapture log;
    // The fields go in the order data, length, written, so this case has 3 bytes of capacity but
    // none written.
    K_STR empty_written = {(char *)"abc", 3, 0};
    K_STR no_length = {(char *)"abc", 0, 3};
    // Here written is 1 << 31, one more than INT_MAX.
    K_STR huge = {(char *)"abc", (size_t)1 << 32, (size_t)1 << 31};
    K_STR past_cap = {(char *)"abc", (size_t)1 << 30, (size_t)K_ZIP_MAX_ORIGINAL + 1};
    struct Case {
        const K_STR *src;
        const char *message;
    } cases[] = {
        {NULL, "if( !(src) ) assert"},
        {&no_length, "length of src == 0"},
        {&empty_written, "written of src == 0"},
        {&huge, "written of src > INT_MAX"},
        {&past_cap, "written of src 268435457 is above the 268435456 bytes a reader accepts"},
    };
    for (const Case &c : cases) {
        log.clear();
        EXPECT_EQ(zip4_kstr(c.src), nullptr) << c.message;
        EXPECT_TRUE(log.contains(c.message)) << log.text();
    }
}

TEST(Lz4, BadFormsAreRefusedWithTheirReason)
{
    K_STR *src = make_kstr(wordy_text(5000));
    K_STR *good = zip4_kstr(src);
    ASSERT_NE(good, nullptr);
    const std::string form = bytes_of(good);
    // Overwrites the 4 header bytes with h in big-endian order and leaves the block untouched.
    auto with_header = [&](uint32_t h) {
        std::string f = form;
        for (int i = 0; i < 4; i++)
            f[i] = (char)((h >> (8 * (3 - i))) & 0xFF);
        return f;
    };
    K_STR *zlib_src = make_kstr(wordy_text(5000));
    K_STR *zlib_form = zip_kstr(zlib_src);
    ASSERT_NE(zlib_form, nullptr);
    struct Case {
        std::string bytes;
        const char *message;
    } cases[] = {
        {form.substr(0, 3), "compressed data too short (3 bytes)"},
        {with_header(0), "lz4 frame declares original_size == 0"},
        {with_header(K_ZIP_MAX_ORIGINAL + 1), "lz4 frame declares absurd original_size 268435457"},
        /* No block this small can expand that far: refused before the buffer is made. */
        {with_header(K_ZIP_MAX_ORIGINAL), "impossible for"},
        {with_header(100), "LZ4_decompress_safe failed"},
        {form.substr(0, form.size() - 10), "LZ4_decompress_safe failed"},
        {bytes_of(zlib_form), "LZ4_decompress_safe failed"},
    };
    vt::LogCapture log;
    for (const Case &c : cases) {
        log.clear();
        K_STR *in = make_kstr(c.bytes);
        EXPECT_EQ(unzip4_kstr(in), nullptr) << c.message;
        EXPECT_TRUE(log.contains(c.message)) << c.message << "\n" << log.text();
        free_kstr(&in);
    }
    /* An empty block is an empty result, not a failure. */
    K_STR *empty_block = make_kstr(std::string("\x00\x00\x00\x05\x00", 5));
    K_STR *empty = unzip4_kstr(empty_block);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->written, 0u);
    free_kstr(&empty);
    free_kstr(&empty_block);
    free_kstr(&zlib_form);
    free_kstr(&zlib_src);
    free_kstr(&good);
    free_kstr(&src);
}

TEST(Lz4, GarbledBlocksNeverWritePastTheBuffer)
{
    /* Random damage to a real block, run under the address sanitizer in the checked build. */
    K_STR *src = make_kstr(wordy_text(20000));
    K_STR *good = zip4_kstr(src);
    ASSERT_NE(good, nullptr);
    std::mt19937 rng(99);
    vt::LogCapture log(ERR);
    int restored = 0;
    for (int i = 0; i < 300; i++) {
        std::string f = bytes_of(good);
        for (int k = 0; k < 3; k++)
            f[4 + rng() % (f.size() - 4)] = (char)(rng() & 0xFF);
        K_STR *in = make_kstr(f);
        K_STR *out = unzip4_kstr(in);
        if (out) {
            // The header still declares 20000 bytes, so no decoded output may be longer.
            EXPECT_LE(out->written, 20000u);
            restored++;
            free_kstr(&out);
        }
        free_kstr(&in);
    }
    // At least one of the 300 damaged blocks has to be refused.
    EXPECT_LT(restored, 300);
    free_kstr(&good);
    free_kstr(&src);
}
