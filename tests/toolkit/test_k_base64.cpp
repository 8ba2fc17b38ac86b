/*
 * Checks the base64 codec on fixed vectors, against the base64 module of a python3 interpreter on
 * pseudo-random bytes, and on malformed, overrunning or absent input. make and text carry an exact
 * byte count in written, so NUL bytes survive the round trip and comparisons see every byte.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "k_base64.h"
#include "log_capture.h"
#include "run_capture.h"

namespace {

K_STR *make(const std::string &bytes)
{
    K_STR *s = new_kstr(bytes.size() + 1);
    memcpy(s->data, bytes.data(), bytes.size());
    s->written = bytes.size();
    return s;
}

std::string text(const K_STR *s) { return std::string(s->data, s->written); }

} // namespace

TEST(Base64, StandardTestVectors)
{
    struct {
        const char *plain, *encoded;
    } vectors[] = {{"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                   {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"a", "YQ=="},
                   {"ab", "YWI="},     {"abc", "YWJj"}};
    for (auto &v : vectors) {
        SCOPED_TRACE(v.plain);
        K_STR *in = make(v.plain);
        // The encoded length counts the terminator: "foo" gives 4 characters plus 1, so 5.
        EXPECT_EQ(k_base64_encode_len(in), strlen(v.encoded) + 1);
        K_STR *enc = k_base64_encode(in);
        ASSERT_NE(enc, nullptr);
        ASSERT_NE(enc->data, nullptr);
        EXPECT_EQ(text(enc), v.encoded);
        // The result must be NUL-terminated just past its written bytes.
        EXPECT_EQ(enc->data[enc->written], '\0');
        K_STR *dec = k_base64_decode(enc);
        ASSERT_NE(dec, nullptr);
        EXPECT_EQ(text(dec), v.plain);
        free_kstr(&in);
        free_kstr(&enc);
        free_kstr(&dec);
    }
}

TEST(Base64, EncodesAnyBytesLikePython)
{
    std::mt19937 rng(4648);
    std::vector<std::string> inputs;
    std::string request;
    for (int len = 0; len <= 64; len++) {
        std::string s;
        // Every seventh position is forced to 0xFF on even indices and 0x00 on odd ones (0xFF at
        // 0, 0x00 at 7, 0xFF at 14), so each non-empty input holds 0xFF and the longer ones 0x00
        // as well.
        for (int i = 0; i < len; i++)
            s += (char)(i % 7 == 0 ? (i % 2 ? 0x00 : 0xFF) : rng() & 0xFF);
        inputs.push_back(s);
        // An empty input goes as "-", since the program skips empty lines and would otherwise lose
        // one answer and shift the rest.
        request += (s.empty() ? "-" : vt::to_hex(s)) + "\n";
    }
    std::string program = "import sys, base64\n"
                          "for line in sys.stdin.read().split('\\n'):\n"
                          "    if line: print(base64.b64encode(b'' if line == '-' else bytes.fromhex(line)).decode())\n";
    std::string output;
    ASSERT_EQ(vt::run_capture({"/usr/bin/python3", "-c", program}, request, &output), 0);
    std::istringstream lines(output);
    for (const std::string &s : inputs) {
        std::string want;
        std::getline(lines, want);
        K_STR *in = make(s);
        K_STR *enc = k_base64_encode(in);
        ASSERT_NE(enc, nullptr);
        EXPECT_EQ(text(enc), want) << "length " << s.size();
        K_STR *dec = k_base64_decode(enc);
        ASSERT_NE(dec, nullptr);
        EXPECT_EQ(text(dec), s) << "length " << s.size();
        free_kstr(&in);
        free_kstr(&enc);
        free_kstr(&dec);
    }
}

TEST(Base64, DecoderIsLenientAndStopsAtTheFirstForeignByte)
{
    struct {
        const char *encoded;
        std::string plain;
        size_t bound;
    } cases[] = {
        {"QQ==", "A", 3},       {"QQ=", "A", 3},           {"QQ", "A", 3},    {"QUJD", "ABC", 3},
        {"QUJD\nREVG", "ABC", 3}, {"QUJD REVG", "ABC", 3}, {"Q", "", 3},      {"", "", 0},
        {"QUJDR", "ABC", 6},    {"QU-JD", "A", 3},         {"QU_JD", "A", 3}, {"/+/+", "\xFF\xEF\xFE", 3},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.encoded);
        K_STR *in = make(c.encoded);
        // The bound is 3 bytes per group of 4 alphabet characters, rounded up, counted up to the
        // first foreign byte: "QUJDR" has 5 characters, 2 groups, so 6; with a newline after
        // "QUJD" the count stops there, giving 3.
        EXPECT_EQ(k_base64_decode_len(in), c.bound);
        K_STR *dec = k_base64_decode(in);
        ASSERT_NE(dec, nullptr);
        ASSERT_NE(dec->data, nullptr);
        // Decoding stops at '=', a newline, a blank, '-' or '_': "QU-JD" yields only the "A" from
        // "QU", and a lone "Q" yields nothing.
        EXPECT_EQ(text(dec), c.plain);
        EXPECT_EQ(dec->data[dec->written], '\0');
        free_kstr(&in);
        free_kstr(&dec);
    }
}

TEST(Base64, RunPastTheWrittenBytesIsRefused)
{
    K_STR *in = make("QUJD");
    in->written = 2; /* the alphabet run goes on past the used bytes */
    vt::LogCapture log;
    // Both the decoder and the length report the overrun in the log and give NULL and 0.
    EXPECT_EQ(k_base64_decode(in), nullptr);
    EXPECT_TRUE(log.contains("could not detect end of bufcoded string for K_STR"));
    EXPECT_EQ(k_base64_decode_len(in), 0u);
    EXPECT_TRUE(log.contains("could not detect end of encoded string for K_STR"));

    log.clear();
    // NULL is refused, and the logged text is the failed check itself.
    EXPECT_EQ(k_base64_encode(NULL), nullptr);
    EXPECT_TRUE(log.contains("if( !(input) )"));
    EXPECT_EQ(k_base64_encode_len(NULL), 0u);
    EXPECT_EQ(k_base64_decode(NULL), nullptr);

    /* A string without a buffer is refused rather than read. */
    K_STR *bare = new_kstr(0);
    EXPECT_EQ(k_base64_decode(bare), nullptr);
    EXPECT_EQ(k_base64_decode_len(bare), 0u);
    // Encoding the bufferless string gives an empty result, unlike decoding it.
    K_STR *enc = k_base64_encode(bare);
    ASSERT_NE(enc, nullptr);
    EXPECT_EQ(text(enc), "");
    free_kstr(&enc);
    free_kstr(&bare);
    free_kstr(&in);
}
