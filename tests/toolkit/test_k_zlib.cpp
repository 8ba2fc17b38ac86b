/*
 * Checks the compressed K_STR form made by zip_kstr and read by unzip_kstr: a 4-byte big-endian
 * length, then a zlib stream of a 2-byte header, deflate data and a 4-byte Adler-32. The gzip
 * command acts as an independent coder. Two helpers rewrap the same deflate data between this form
 * and a gzip file, in both directions. Other tests cover round trips, the header value, logged
 * refusals of bad inputs and forms, a declared size bounding inflation, and the plain buffer
 * functions with their output bound.
 */
#include <gtest/gtest.h>

#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "compress_data.h"
#include "k_zlib.h"
#include "log_capture.h"
#include "run_capture.h"

namespace {

using vt::bytes_of;
using vt::make_kstr;
using vt::random_bytes;
using vt::wordy_text;

// Appends v least significant byte first, the order gzip's trailer fields use.
void put_le32(std::string &s, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        s += (char)((v >> (8 * i)) & 0xFF);
}

/* The zlib stream of a compressed form re-wrapped as a gzip file (same deflate data, gzip's header and trailer),
 * so that gzip's own decoder can judge it. */
std::string zlib_form_to_gzip(const K_STR *zipped, const std::string &original)
{
    // Skips the 4-byte length and the 2-byte zlib header and drops the 4-byte Adler-32 trailer,
    // leaving the raw deflate data.
    std::string deflate_data(zipped->data + 4 + 2, zipped->written - 4 - 2 - 4);
    std::string gz("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    gz += deflate_data;
    // gzip's trailer is the CRC-32 of the original bytes followed by its size, both little-endian.
    put_le32(gz, (uint32_t)crc32(0, (const Bytef *)original.data(), (uInt)original.size()));
    put_le32(gz, (uint32_t)original.size());
    return gz;
}

/* gzip's output for the data, turned into the compressed K_STR form with the given header size. */
K_STR *gzip_to_zlib_form(const std::string &data, uint32_t header)
{
    std::string gz;
    // -n leaves name and time out of gzip's header, so the header has the fixed 10 bytes that are
    // skipped below.
    EXPECT_EQ(vt::run_capture({"gzip", "-c", "-n", "-9"}, data, &gz), 0) << "gzip is needed as the oracle";
    // More than 18 bytes means there is deflate data between the 10-byte header and the 8-byte
    // trailer that the substr below removes.
    EXPECT_GT(gz.size(), 18u);
    std::string form;
    // The header value goes first, most significant byte first.
    for (int i = 3; i >= 0; i--)
        form += (char)((header >> (8 * i)) & 0xFF);
    form += std::string("\x78\xda", 2);
    form += gz.substr(10, gz.size() - 18); /* gzip -n writes the fixed 10-byte header */
    // zlib's trailer is the Adler-32 of the data, written big-endian, unlike gzip's fields.
    uint32_t adler = (uint32_t)adler32(1, (const Bytef *)data.data(), (uInt)data.size());
    for (int i = 3; i >= 0; i--)
        form += (char)((adler >> (8 * i)) & 0xFF);
    return make_kstr(form);
}

} // namespace

TEST(Zlib, RoundTripsKeepBytesAndLength)
{
    // Sizes sit on either side of 16384 and reach 1 MiB. Each size is tried with random bytes and
    // with wordy text.
    const size_t sizes[] = {1, 10, 16383, 16384, 16385, 65543, 1 << 20};
    for (size_t n : sizes) {
        for (const std::string &data : {random_bytes(n, (unsigned)n), wordy_text(n)}) {
            // The capacity n + 100 is larger than the n bytes written, and unzipping must restore
            // that capacity, not only the bytes.
            K_STR *src = make_kstr(data, n + 100);
            K_STR *zipped = zip_kstr(src);
            ASSERT_NE(zipped, nullptr) << n;
            K_STR *back = unzip_kstr(zipped);
            ASSERT_NE(back, nullptr) << n;
            EXPECT_EQ(bytes_of(back), data);
            EXPECT_EQ(back->length, n + 100);
            EXPECT_EQ(back->data[back->written], '\0');
            EXPECT_EQ(bytes_of(src), data); /* the input is untouched */
            free_kstr(&back);
            free_kstr(&zipped);
            free_kstr(&src);
        }
    }
}

TEST(Zlib, HeaderHoldsTheLengthBigEndian)
{
    K_STR *src = make_kstr("0123456789", 4096);
    vt::LogCapture log;
    K_STR *zipped = zip_kstr(src);
    ASSERT_NE(zipped, nullptr);
    // The header holds the capacity 4096, not the 10 bytes written: 4096 is 0x1000, giving the
    // big-endian bytes 00 00 10 00.
    EXPECT_EQ(std::string(zipped->data, 4), std::string("\x00\x00\x10\x00", 4));
    EXPECT_TRUE(log.contains("zip :" + std::to_string(zipped->written) + " original: 4096"));
    K_STR *back = unzip_kstr(zipped);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->written, 10u);
    EXPECT_EQ(back->length, 4096u);
    EXPECT_TRUE(log.contains("Size: zip: " + std::to_string(zipped->written) + " => unzip :10 original:4096"));
    free_kstr(&back);
    free_kstr(&zipped);
    free_kstr(&src);
}

TEST(Zlib, StreamsAgreeWithGzip)
{
    // One byte is the smallest input, and random bytes barely compress.
    for (const std::string &data : {wordy_text(100000), random_bytes(70000, 7), std::string("x")}) {
        /* Ours, read by gzip. */
        K_STR *src = make_kstr(data);
        K_STR *zipped = zip_kstr(src);
        ASSERT_NE(zipped, nullptr);
        std::string out;
        EXPECT_EQ(vt::run_capture({"gzip", "-d", "-c"}, zlib_form_to_gzip(zipped, data), &out), 0);
        EXPECT_TRUE(out == data) << "gzip read back " << out.size() << " of " << data.size() << " bytes";
        /* gzip's, read by ours. */
        K_STR *foreign = gzip_to_zlib_form(data, (uint32_t)data.size());
        K_STR *back = unzip_kstr(foreign);
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(bytes_of(back) == data);
        free_kstr(&back);
        free_kstr(&foreign);
        free_kstr(&zipped);
        free_kstr(&src);
    }
}

TEST(Zlib, RefusalsOfTheCompressor)
{
    vt::LogCapture log;
    // The initializers fill data, length and written in that order, so each case breaks one field.
    K_STR empty_written = {(char *)"abc", 3, 0};
    K_STR no_length = {(char *)"abc", 0, 3};
    K_STR no_data = {NULL, 3, 3};
    // One above K_ZIP_MAX_ORIGINAL, which the expected message shows as 268435456.
    K_STR too_long = {(char *)"abc", (size_t)K_ZIP_MAX_ORIGINAL + 1, 3};
    struct Case {
        const K_STR *src;
        const char *message;
    } cases[] = {
        {NULL, "if( !(src) ) assert"},
        {&no_data, "if( !(src->data) ) assert"},
        {&no_length, "length of src == 0"},
        {&empty_written, "written of src == 0"},
        /* Past the readers' cap, a form could never be expanded again. */
        {&too_long, "length of src 268435457 is above the 268435456 bytes a reader accepts"},
    };
    for (const Case &c : cases) {
        log.clear();
        EXPECT_EQ(zip_kstr(c.src), nullptr) << c.message;
        EXPECT_TRUE(log.contains(c.message)) << log.text();
    }
}

TEST(Zlib, BadFormsAreRefusedWithTheirReason)
{
    K_STR *src = make_kstr(wordy_text(5000));
    K_STR *good = zip_kstr(src);
    ASSERT_NE(good, nullptr);
    const std::string form = bytes_of(good);
    // Writes h big-endian over the first four bytes and leaves the zlib stream unchanged.
    auto with_header = [&](uint32_t h) {
        std::string f = form;
        for (int i = 0; i < 4; i++)
            f[i] = (char)((h >> (8 * (3 - i))) & 0xFF);
        return f;
    };
    std::string flipped = form;
    // XORing a middle byte with 0x55 damages the stream, and inflating it must fail.
    flipped[form.size() / 2] ^= 0x55;
    struct Case {
        std::string bytes;
        const char *message;
    } cases[] = {
        {form.substr(0, 3), "compressed data too short"},
        {with_header(0), "original_size == 0"},
        {with_header(K_ZIP_MAX_ORIGINAL + 1), "decompressed size too large: 268435457"},
        /* A header that understates the size makes inflating stop short, never write past the buffer. */
        {with_header(100), "unable to unzip string"},
        {form.substr(0, form.size() - 10), "unable to unzip string"},
        {form.substr(0, 4), "nLenSrc == 0"},
        {flipped, "unable to unzip string"},
        /* An LZ4 block is no zlib stream. */
        {std::string("\x00\x00\x00\x05\x50hello", 10), "unable to unzip string"},
    };
    vt::LogCapture log;
    // Three bytes cannot hold the header, and a zero or over-cap header is refused before
    // inflating. The understated, truncated and flipped forms fail inside inflate, and four bytes
    // leave no stream at all.
    for (const Case &c : cases) {
        log.clear();
        K_STR *in = make_kstr(c.bytes);
        EXPECT_EQ(unzip_kstr(in), nullptr) << c.message;
        EXPECT_TRUE(log.contains(c.message)) << c.message << "\n" << log.text();
        free_kstr(&in);
    }
    /* The cap itself is allowed: the buffer is made and the stream read into it. */
    K_STR *at_cap = make_kstr(with_header(K_ZIP_MAX_ORIGINAL));
    K_STR *back = unzip_kstr(at_cap);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->length, (size_t)K_ZIP_MAX_ORIGINAL);
    EXPECT_EQ(bytes_of(back), bytes_of(src));
    free_kstr(&back);
    free_kstr(&at_cap);
    free_kstr(&good);
    free_kstr(&src);
}

TEST(Zlib, ABombStopsAtTheDeclaredSize)
{
    /* 64 MiB of zeros shrink to about 64 KiB; declared as 1 MiB, inflating stops at 1 MiB and fails. */
    K_STR *zeros = new_kstr(64u << 20);
    // Marking the whole buffer as written makes all 64 MiB go into the compressor.
    zeros->written = zeros->length;
    K_STR *bomb = zip_kstr(zeros);
    free_kstr(&zeros);
    ASSERT_NE(bomb, nullptr);
    EXPECT_LT(bomb->written, 100000u);
    // Overwrites the header with 00 10 00 00, the big-endian form of 1 MiB, far below the stream's
    // real size.
    bomb->data[0] = 0;
    bomb->data[1] = 0x10;
    bomb->data[2] = 0;
    bomb->data[3] = 0;
    vt::LogCapture log;
    EXPECT_EQ(unzip_kstr(bomb), nullptr);
    EXPECT_TRUE(log.contains("unable to unzip string"));
    free_kstr(&bomb);
}

TEST(Zlib, BufferFunctions)
{
    const std::string data = wordy_text(3000);
    // zlib_bound sizes the output for the worst case, while out is exactly the original size.
    std::vector<char> packed(zlib_bound(data.size())), out(data.size());
    size_t n = CompressData(data.data(), data.size(), packed.data(), packed.size());
    ASSERT_GT(n, 0u);
    EXPECT_EQ(UncompressData(packed.data(), n, out.data(), out.size()), data.size());
    EXPECT_EQ(std::string(out.data(), out.size()), data);

    vt::LogCapture log;
    /* An output one byte short is a failure, not a cut result. */
    EXPECT_EQ(UncompressData(packed.data(), n, out.data(), out.size() - 1), 0u);
    // Ten bytes cannot hold the compressed text, so CompressData gives 0.
    EXPECT_EQ(CompressData(data.data(), data.size(), packed.data(), 10), 0u);
    // These calls run while the array is built, all under the capture started above. Each must
    // give 0 and log its reason; lengths past 32 bits are refused too.
    struct Case {
        size_t result;
        const char *message;
    } cases[] = {
        {CompressData(NULL, 1, packed.data(), 1), "if( !(abSrc) ) assert"},
        {UncompressData(data.data(), 1, NULL, 1), "if( !(abDst) ) assert"},
        {CompressData(data.data(), 0, packed.data(), 1), "nLenSrc == 0"},
        {UncompressData(data.data(), 1, packed.data(), 0), "nLenDst == 0"},
        {CompressData(data.data(), (size_t)UINT32_MAX + 1, packed.data(), 1), "nLenSrc is bigger than UINT_MAX"},
        {UncompressData(data.data(), 1, packed.data(), (size_t)UINT32_MAX + 1), "nLenDst is bigger than UINT_MAX"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.result, 0u) << c.message;
        EXPECT_TRUE(log.contains(c.message)) << c.message;
    }
    // These four values fit an overhead of 6 bytes plus 5 for each started block of 16384 bytes: 0
    // gives 6, 1 gives 11 extra, 16384 gives 11 extra and 16385 gives 16 extra.
    EXPECT_EQ(zlib_bound(0), 6u);
    EXPECT_EQ(zlib_bound(1), 12u);
    EXPECT_EQ(zlib_bound(16384), 16384u + 11u);
    EXPECT_EQ(zlib_bound(16385), 16385u + 16u);
}
