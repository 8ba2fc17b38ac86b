/*
 * Tests the k_common string helpers against a python3 interpreter where it serves as an oracle
 * (percent-encoding, strict UTF-8) and against tables of edge cases elsewhere. Inputs reach the
 * interpreter hex-encoded, one per line, and each answer comes back as one line in the same order,
 * so line i of the output belongs to input i; the counts are compared before any answer. The
 * program also replaces realloc for the whole process, and a flag lets a test make exactly one
 * growth fail.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "k_common.h"
#include "k_hash.h"
#include "log_capture.h"
#include "run_capture.h"

namespace {

std::string unhex(const char *h)
{
    std::string out;
    // Two hex digits make one byte; a lone digit left at the end is dropped, so "c3" gives the
    // single byte 0xC3.
    for (size_t i = 0; h[i] && h[i + 1]; i += 2)
        out += (char)std::stoi(std::string(h + i, 2), nullptr, 16);
    return out;
}

/* Runs a python3 program (Debian's interpreter) that reads one hex-encoded input per line. */
std::vector<std::string> python_per_line(const std::string &program, const std::vector<std::string> &inputs)
{
    std::string request;
    for (const std::string &s : inputs)
        request += (s.empty() ? "-" : vt::to_hex(s)) + "\n";
    std::string output;
    int code = vt::run_capture({"/usr/bin/python3", "-c", program}, request, &output);
    // A failed run still returns whatever lines came out; callers compare their count with the
    // inputs.
    EXPECT_EQ(code, 0) << "/usr/bin/python3 is needed as the oracle";
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A shared prefix defining inputs(), which turns each line back into bytes and "-" into empty
// bytes; each test appends its own loop.
const char *python_reader = "import sys\n"
                            "def inputs():\n"
                            "    for line in sys.stdin.read().split('\\n'):\n"
                            "        if line: yield b'' if line == '-' else bytes.fromhex(line)\n";

/* Set to make the next growth of a block fail, as it would when memory runs out. */
bool fail_next_realloc = false;

} // namespace

/* Wraps the allocator's reallocation for this test program, so a failed growth can be provoked on demand. */
extern "C" void *realloc(void *ptr, size_t size) noexcept
{
    using realloc_fn = void *(*)(void *, size_t);
    // RTLD_NEXT finds the realloc that this definition hides; the lookup runs once, on the first
    // call.
    static realloc_fn next = (realloc_fn)dlsym(RTLD_NEXT, "realloc");
    // Only the growth of an existing block fails: a NULL pointer and a size of 0 pass through. The
    // flag clears itself, so exactly one call fails and a test can tell from the cleared flag that
    // the failure was reached.
    if (fail_next_realloc && ptr && size > 0) {
        fail_next_realloc = false;
        errno = ENOMEM;
        return NULL;
    }
    return next(ptr, size);
}

/* ---- percent-encoding and UTF-8 against Python ---- */

TEST(UrlEncode, MatchesPythonQuoteOnRandomBytes)
{
    std::mt19937 rng(2024);
    std::vector<std::string> inputs = {"", "a b&c~", "\xE9", "-_.~!*'()/?#[]@%+=", "\x01\x7F\x80\xFF"};
    for (int i = 0; i < 300; i++) {
        std::string s;
        int len = (int)(rng() % 40);
        for (int k = 0; k < len; k++)
            s += (char)(1 + rng() % 255); /* C texts: no NUL inside */
        inputs.push_back(s);
    }
    // safe='' makes quote encode '/' as well, leaving only letters, digits and -_.~ unchanged.
    std::string program = std::string(python_reader) + "import urllib.parse\n"
                                                      "for b in inputs(): print(urllib.parse.quote(b, safe=''))\n";
    std::vector<std::string> want = python_per_line(program, inputs);
    ASSERT_EQ(want.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); i++) {
        K_STR *got = k_str_url_encode(inputs[i].c_str());
        ASSERT_NE(got, nullptr);
        ASSERT_NE(got->data, nullptr);
        EXPECT_EQ(std::string(got->data, got->written), want[i]) << "input " << vt::to_hex(inputs[i]);
        // written stays below length, leaving room for the terminator.
        EXPECT_LT(got->written, got->length);
        free_kstr(&got);
    }
    EXPECT_EQ(k_str_url_encode(NULL), nullptr);
}

TEST(UrlEncode, FixedCases)
{
    // A space becomes %20 and '+' becomes %2B, and the hex digits are upper case.
    struct {
        const char *in, *out;
    } cases[] = {{"a b&c~", "a%20b%26c~"}, {"\xE9", "%E9"}, {"", ""}, {"+", "%2B"}, {"AZaz09-_.~", "AZaz09-_.~"}};
    for (auto &c : cases) {
        K_STR *got = k_str_url_encode(c.in);
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got->data, c.out);
        EXPECT_EQ(got->written, strlen(c.out));
        free_kstr(&got);
    }
}

TEST(Utf8, AgreesWithPythonStrictDecoderOnBoundaries)
{
    const char *table[] = {
        "",         "41",       "7f",       "80",         "bf",         "c0 80",      "c1 bf",     "c2 80",
        "df bf",    "c3",       "c3 28",    "e0 80 80",   "e0 9f bf",   "e0 a0 80",   "e2 82",     "e2 28 a1",
        "ed 9f bf", "ed a0 80", "ed bf bf", "ee 80 80",   "ef bf bf",   "f0 80 80 80", "f0 8f bf bf",
        "f0 90 80 80", "f0 9f 98", "f4 8f bf bf", "f4 90 80 80", "f5 80 80 80", "f8 88 80 80 80", "fe", "ff",
        "61 e2 82 ac 62", "f0 9f 98 80 41", "41 00 42", "ef bb bf", "e2 82 ac 80",
    };
    std::vector<std::string> inputs;
    for (const char *t : table) {
        std::string compact;
        for (const char *p = t; *p; p++)
            if (*p != ' ')
                compact += *p;
        // Table entries are hex pairs with blanks between them; the blanks are removed before
        // unhex.
        inputs.push_back(unhex(compact.c_str()));
    }
    /* Plus random short sequences drawn from the interesting lead and continuation bytes. */
    const unsigned char pool[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xDF,
                                  0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    std::mt19937 rng(99);
    for (int i = 0; i < 2000; i++) {
        std::string s;
        int len = 1 + (int)(rng() % 5);
        for (int k = 0; k < len; k++)
            s += (char)pool[rng() % sizeof pool];
        inputs.push_back(s);
    }
    std::string program = std::string(python_reader) + "for b in inputs():\n"
                                                      "    try:\n"
                                                      "        b.decode('utf-8', 'strict'); print(1)\n"
                                                      "    except UnicodeDecodeError:\n"
                                                      "        print(0)\n";
    std::vector<std::string> want = python_per_line(program, inputs);
    ASSERT_EQ(want.size(), inputs.size());
    int valid_seen = 0;
    for (size_t i = 0; i < inputs.size(); i++) {
        // The answer 0 or 1 is compared as text with what the interpreter printed; the length is
        // passed, so an embedded NUL, as in "41 00 42", is checked rather than ending the input.
        int got = k_str_is_valid_utf8(inputs[i].data(), inputs[i].size());
        EXPECT_EQ(std::to_string(got), want[i]) << "bytes " << vt::to_hex(inputs[i]);
        valid_seen += got;
    }
    EXPECT_GT(valid_seen, 20); /* the random part exercised both answers */
    // A NULL pointer counts as valid only with length 0.
    EXPECT_EQ(k_str_is_valid_utf8(NULL, 0), TRUE);
    EXPECT_EQ(k_str_is_valid_utf8(NULL, 1), FALSE);
}

TEST(KCommonHeaderSafe, ControlBytesAreRefusedAndTabOnlyWhereAllowed)
{
    // plain refuses every control byte including tab; with_tab allows tab only. CR LF, NUL, DEL
    // and ESC are refused in both modes, while bytes from 0x80 up pass without any UTF-8 check, a
    // lone 0x80 included.
    struct {
        std::string text;
        int plain;
        int with_tab;
    } cases[] = {
        {"application/json; q=0.9", TRUE, TRUE}, {"", TRUE, TRUE},           {"a\tb", FALSE, TRUE},
        {"a\r\nX-Evil: 1", FALSE, FALSE},        {std::string("a\0b", 3), FALSE, FALSE},
        {"del\x7f", FALSE, FALSE},                {"caf\xc3\xa9 \x80", TRUE, TRUE}, {"\x1b[31m", FALSE, FALSE},
    };
    for (const auto &c : cases) {
        // The length is passed, so a NUL in the middle is checked, not taken as the end.
        EXPECT_EQ(k_str_is_header_safe(c.text.data(), c.text.size(), 0), c.plain) << vt::to_hex(c.text);
        EXPECT_EQ(k_str_is_header_safe(c.text.data(), c.text.size(), 1), c.with_tab) << vt::to_hex(c.text);
    }
    EXPECT_EQ(k_str_is_header_safe(NULL, 0, 0), TRUE);
}

/* ---- searching, case, trimming, lines ---- */

TEST(StringSearch, CaseInsensitiveSearchFollowsItsOwnEmptyTextRule)
{
    const char *h = "Content-Type";
    // The result points into the haystack: "Content-" is 8 bytes long, so TYPE is found at h + 8.
    EXPECT_EQ(k_strcasestr(h, "TYPE"), h + 8);
    EXPECT_EQ(k_strcasestr(h, "content"), h);
    EXPECT_EQ(k_strcasestr(h, "types"), nullptr);
    // An empty needle matches at the start of a non-empty haystack but yields NULL on an empty
    // one, unlike strstr, which returns the haystack in both cases.
    EXPECT_EQ(k_strcasestr(h, ""), h);
    EXPECT_EQ(k_strcasestr("", ""), nullptr);
    EXPECT_EQ(k_strcasestr("", "a"), nullptr);
    const char *aab = "aab";
    // The attempt at offset 0 fails on the second byte; the search must restart at offset 1, not
    // past the partial match.
    EXPECT_EQ(k_strcasestr(aab, "AB"), aab + 1);
    /* Only ASCII letters fold. */
    EXPECT_EQ(k_strcasestr("\xC9t\xC9", "\xE9t"), nullptr);
    vt::LogCapture log;
    EXPECT_EQ(k_strcasestr(NULL, "a"), nullptr);
    // NULL input is logged with the failed check and gives NULL.
    EXPECT_TRUE(log.contains("if( !(s1) )"));
}

TEST(StringSearch, CaseCopiesAndTrimming)
{
    char buf[] = "MiXed 1";
    // Source and destination may be the same buffer.
    EXPECT_TRUE(strup(buf, buf));
    EXPECT_STREQ(buf, "MIXED 1");
    char low[16];
    EXPECT_TRUE(strlo("ABC-d", low));
    EXPECT_STREQ(low, "abc-d");

    // trim_nocopy ends the text in place after its last non-blank byte and returns a pointer past
    // the leading blanks, which stay in the buffer: "  a  " leaves "  a" there and returns "a"; an
    // all-blank text keeps its first blank and returns an empty text.
    struct {
        const char *in, *result, *buffer_after;
    } cases[] = {
        {"  a  ", "a", "  a"},
        {"   ", "", " "},
        {"", "", ""},
        {"\t x y\n", "x y", "\t x y"},
        {"b", "b", "b"},
    };
    for (auto &c : cases) {
        char work[32];
        strcpy(work, c.in);
        char *r = trim_nocopy(work);
        EXPECT_STREQ(r, c.result) << "'" << c.in << "'";
        EXPECT_STREQ(work, c.buffer_after) << "'" << c.in << "'";
        // trim returns a new copy, released with free.
        char *copy = trim(c.in);
        EXPECT_STREQ(copy, c.result);
        free(copy);
    }
}

TEST(StringSearch, KfgetsRefusesSizesFromIntMax)
{
    FILE *f = tmpfile();
    fputs("ab\ncd\n", f);
    rewind(f);
    char buf[16];
    vt::LogCapture log;
    // A size of INT_MAX is refused and logged before anything is read, so the next call still gets
    // the first line.
    EXPECT_EQ(kfgets(buf, (size_t)INT_MAX, f), nullptr);
    EXPECT_TRUE(log.contains("size of 2147483647 too big, >INT_MAX for buffer"));
    /* The size is only checked against the limit; the short line fits the real buffer. */
    EXPECT_EQ(kfgets(buf, (size_t)INT_MAX - 1, f), buf);
    EXPECT_STREQ(buf, "ab\n");
    // Reads the second line; the call after it hits the end of the file and gets NULL.
    EXPECT_EQ(kfgets(buf, sizeof buf, f), buf);
    EXPECT_EQ(kfgets(buf, sizeof buf, f), nullptr);
    fclose(f);
}

/* ---- numbers ---- */

TEST(Numbers, IntParsingBoundaries)
{
    // Empty text, a trailing newline and leading blanks are accepted; base 0 takes the base from a
    // 0x prefix, and base 1 is refused like a text with trailing letters. An overflow is reported
    // as OVERFLOW however many digits there are.
    struct {
        const char *s;
        int base, ok, value;
        const char *message;
    } cases[] = {
        {"12", 10, TRUE, 12, nullptr},
        {"12\n", 10, TRUE, 12, nullptr},
        {"", 10, TRUE, 0, nullptr},
        {"  -7", 10, TRUE, -7, nullptr},
        {"2147483647", 10, TRUE, INT_MAX, nullptr},
        {"-2147483648", 10, TRUE, INT_MIN, nullptr},
        {"2147483648", 10, FALSE, 0, "OVERFLOW reached when converting 2147483648 to int"},
        {"-2147483649", 10, FALSE, 0, "UNDERFLOW reached when converting -2147483649 to int"},
        {"99999999999999999999999", 10, FALSE, 0, "OVERFLOW reached when converting"},
        {"12abc", 10, FALSE, 0, "Impossible conversion for 12abc"},
        {"ff", 16, TRUE, 255, nullptr},
        {"0x1A", 0, TRUE, 26, nullptr},
        {"12", 1, FALSE, 0, "Impossible conversion for 12"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.s);
        vt::LogCapture log;
        int v = -1;
        // The range is start inclusive, end exclusive: ("x123y", 1, 4) reads "123".
        EXPECT_EQ(str_to_int_ex(c.s, 0, strlen(c.s), &v, c.base), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        } else {
            // On failure the output keeps its earlier value, -1 here.
            EXPECT_EQ(v, -1);
            EXPECT_TRUE(log.contains(c.message)) << log.text();
        }
        /* The quiet variant hands the same text back instead of logging it. */
        K_STR *infos = NULL;
        log.clear();
        EXPECT_EQ(str_to_int_nolog(c.s, 0, strlen(c.s), &v, c.base, &infos), c.ok);
        // "conver" matches both "conversion" and "converting", so no message of either kind may
        // reach the log.
        EXPECT_FALSE(log.contains("conver"));
        if (!c.ok) {
            ASSERT_NE(infos, nullptr);
            EXPECT_NE(std::string(infos->data).find(c.message), std::string::npos);
        }
        // infos starts as NULL and is freed whether or not it was filled.
        free_kstr_nolog(&infos);
    }
    /* A range inside a longer text, and a reversed range. */
    int v = 0;
    EXPECT_TRUE(str_to_int_ex("x123y", 1, 4, &v, 10));
    EXPECT_EQ(v, 123);
    vt::LogCapture log;
    // A reversed range fails without any log line.
    EXPECT_FALSE(str_to_int_ex("123", 2, 1, &v, 10));
    EXPECT_EQ(log.text(), "");
    EXPECT_FALSE(str_to_int(NULL, &v, 10));
    EXPECT_TRUE(str_to_int("-45", &v, 10));
    EXPECT_EQ(v, -45);
}

TEST(Numbers, LongKeepsThirtyTwoBitLimitsAndAcceptsTrailingText)
{
    // str_to_long logs a line for every input, valid ones too. Its limits are those of a 32-bit
    // int, and the message shows the clamped value, so "2147483648" is reported as 2147483647 with
    // overflow; digits followed by other text are accepted.
    struct {
        const char *s;
        int ok;
        long value;
        const char *message;
    } cases[] = {
        {"12abc", TRUE, 12, " number : 12    valid  (but additional characters remain"},
        {"42", TRUE, 42, " number : 42    valid  (and represents all characters read)"},
        {"abc", FALSE, 0, " number : 0  invalid  (no digits found, 0 returned)"},
        {"2147483647", TRUE, 2147483647L, "valid"},
        {"2147483648", FALSE, 0, " number : 2147483647  invalid  (overflow occurred)"},
        {"-2147483649", FALSE, 0, " number : -2147483648  invalid  (underflow occurred)"},
        {"99999999999999999999", FALSE, 0, " number : 2147483647  invalid  (overflow occurred)"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.s);
        vt::LogCapture log;
        long v = -1;
        EXPECT_EQ(str_to_long(c.s, &v, 10), c.ok);
        // A refused input leaves the output at -1.
        EXPECT_EQ(v, c.ok ? c.value : -1);
        EXPECT_TRUE(log.contains(c.message)) << log.text();
    }
}

TEST(Numbers, LongLongUsesSixtyFourBits)
{
    // The long long variant uses the full 64-bit range, so 2147483648 is valid here; its messages
    // quote the number and name the leftover characters.
    struct {
        const char *s;
        int ok;
        long long value;
        const char *message;
    } cases[] = {
        {"9223372036854775807", TRUE, LLONG_MAX, "number : '9223372036854775807' valid (and represents all"},
        {"2147483648", TRUE, 2147483648LL, "valid"},
        {"12 x", TRUE, 12, " number : '12' valid (remaining characters: ' x')"},
        {"9223372036854775808", FALSE, 0, "number: '9223372036854775808' invalid (overflow occurred)"},
        {"-9223372036854775809", FALSE, 0, "number: '-9223372036854775809' invalid (underflow occurred)"},
        {"x", FALSE, 0, "number: 'x' invalid (no digits found, 0 returned)"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.s);
        vt::LogCapture log;
        long long v = -1;
        EXPECT_EQ(str_to_long_long(c.s, &v, 10), c.ok);
        EXPECT_EQ(v, c.ok ? c.value : -1);
        EXPECT_TRUE(log.contains(c.message)) << log.text();
    }
}

/* ---- skipping and bounded copies ---- */

TEST(Skipping, SkipwSkipuAndStrcpyU)
{
    // skipw moves while the byte equals c, with ' ' also matching tab and newline; skipu moves
    // until it finds c. skipw stops on the terminator with TRUE, while skipu reaching it is FALSE.
    // A step that would leave the text is FALSE: "aaa" by 2 goes from 0 to 2, and 4 lies past the
    // terminator at 3, so it stops at 2. Reaching index 0 backwards without a stop is FALSE.
    struct {
        bool skip_while;
        const char *s;
        char c;
        size_t from;
        int inc;
        int ok;
        size_t at;
    } cases[] = {
        {true, "   x", ' ', 0, 1, TRUE, 3},
        {true, "\t\n x", ' ', 0, 1, TRUE, 3},
        {true, "   ", ' ', 0, 1, TRUE, 3},     /* stops on the terminator */
        {true, "aaab", 'a', 0, 2, TRUE, 4},    /* 0 -> 2 -> 4 (terminator) */
        {true, "aaa", 'a', 0, 2, FALSE, 2},    /* the next step would leave the text */
        {true, "x  ", ' ', 2, -1, TRUE, 0},
        {true, "   ", ' ', 2, -1, FALSE, 0},   /* reached index 0 still on white space */
        {false, "ab,c", ',', 0, 1, TRUE, 2},
        {false, "abc", ',', 0, 1, FALSE, 3},
        {false, "a,bc", ',', 3, -1, TRUE, 1},
        {false, "abc", ',', 2, -1, FALSE, 0},
        {false, "ab c", ' ', 0, 1, TRUE, 2},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.s) + (c.skip_while ? " skipw" : " skipu"));
        size_t it = c.from;
        int r = c.skip_while ? skipw(c.s, c.c, &it, c.inc) : skipu(c.s, c.c, &it, c.inc);
        EXPECT_EQ(r, c.ok);
        EXPECT_EQ(it, c.at);
    }

    char to[8];
    size_t it = 0;
    // strcpy_u copies from it up to the delimiter and leaves it on the delimiter: "a,b" gives "a"
    // and it = 1.
    EXPECT_TRUE(strcpy_u("a,b", to, 8, ',', &it));
    EXPECT_STREQ(to, "a");
    EXPECT_EQ(it, 1u);
    vt::LogCapture log;
    it = 0;
    // With room for the terminator only, the copy fails and dest is left empty, yet it still moves
    // to the delimiter.
    EXPECT_FALSE(strcpy_u("a,b", to, 1, ',', &it));
    EXPECT_STREQ(to, "");
    EXPECT_EQ(it, 1u);
    EXPECT_TRUE(log.contains("strcpy_u: not enough space to write 0 octet to dest (1 max)"));
    it = 2;
    // With no delimiter the rest is still copied, but the call reports FALSE.
    EXPECT_FALSE(strcpy_u("a,bcd", to, 8, ',', &it));
    EXPECT_STREQ(to, "bcd");
    EXPECT_TRUE(log.contains("strcpy_u: delim value not found, written 3 octet to dest (8 max)"));
}

/* ---- split and join ---- */

TEST(SplitJoin, PiecesWithAndWithoutEmptyOnes)
{
    // With empty set, empty pieces are kept, including the one before a leading or after a
    // trailing delimiter; without it an empty text gives an array with no pieces. An empty
    // delimiter leaves the whole text as one piece.
    struct {
        const char *str, *delim;
        int empty;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a,,b", ",", 0, {"a", "b"}},
        {"a,,b", ",", 1, {"a", "", "b"}},
        {"a,", ",", 1, {"a", ""}},
        {"a,", ",", 0, {"a"}},
        {",a", ",", 1, {"", "a"}},
        {"", ",", 1, {""}},
        {"", ",", 0, {}},
        {"one::two::", "::", 1, {"one", "two", ""}},
        {"abc", "", 1, {"abc"}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.str) + " / " + c.delim + " / " + std::to_string(c.empty));
        char **tab = split(c.str, c.delim, c.empty);
        ASSERT_NE(tab, nullptr);
        std::vector<std::string> got;
        for (char **p = tab; *p; p++)
            got.push_back(*p);
        EXPECT_EQ(got, c.pieces);
        // split_count gives -1, not 0, for an array with no pieces.
        EXPECT_EQ(split_count(tab), c.pieces.empty() ? -1 : (int)c.pieces.size());
        EXPECT_TRUE(free_split_result(&tab));
        // free_split_result clears the caller's pointer; a NULL argument gives FALSE.
        EXPECT_EQ(tab, nullptr);
    }
    EXPECT_FALSE(free_split_result(NULL));

    const char *parts[] = {"a", "b", "c", NULL};
    char *joined = join((char **)parts, ", ");
    EXPECT_STREQ(joined, "a, b, c");
    free(joined);
    // A NULL separator joins the pieces directly; an array with no pieces gives an empty text, not
    // NULL.
    joined = join((char **)parts, NULL);
    EXPECT_STREQ(joined, "abc");
    free(joined);
    const char *none[] = {NULL};
    joined = join((char **)none, ",");
    EXPECT_STREQ(joined, "");
    free(joined);
}

/* ---- replace, sanitize, natural order ---- */

TEST(ReplaceAndMask, ReplacementsAreNonOverlapping)
{
    // Matches are taken left to right and do not overlap: in "aaa" the first "aa" is replaced and
    // the last 'a' stays, giving "ba". An empty or NULL pattern, or a NULL replacement, gives an
    // unchanged copy.
    struct {
        const char *s, *sub, *rep, *out;
    } cases[] = {
        {"aaa", "aa", "b", "ba"},
        {"a.b.c", ".", "::", "a::b::c"},
        {"abc", "x", "y", "abc"},
        {"abab", "ab", "", ""},
        {"abc", "", "y", "abc"},
        {"abc", nullptr, "y", "abc"},
        {"abc", "b", nullptr, "abc"},
    };
    for (auto &c : cases) {
        char *r = str_replace(c.s, c.sub, c.rep);
        EXPECT_STREQ(r, c.out);
        free(r);
    }
    // Only a NULL subject gives NULL.
    EXPECT_EQ(str_replace(NULL, "a", "b"), nullptr);

    char text[] = "a\"b&c|d";
    // Each byte found in the mask is replaced in place.
    EXPECT_TRUE(str_sanitize(text, "\"&|", '_'));
    EXPECT_STREQ(text, "a_b_c_d");
    char part[] = "xxxx";
    // Only the first 2 bytes of the text are in range, so the last two x stay.
    EXPECT_TRUE(str_sanitize_ex(part, 2, "x\0y", 3, '-')); /* the mask ends at its NUL */
    EXPECT_STREQ(part, "--xx");
}

TEST(NaturalOrder, OrdersNumbersByValue)
{
    // Digit runs compare by value; on equal value the run with more digits comes later ("x01"
    // after "x1", "a00" after "a0"). Letters compare without case first ("Zeta" after "alpha")
    // and, when equal, upper case comes first; a NULL comes before any text.
    struct {
        const char *a, *b;
        int want;
    } cases[] = {
        {"file2", "file10", -1}, {"img12", "img2", 1},  {"x01", "x1", 1},    {"x1", "x01", -1},
        {"a", "A", 1},           {"A", "a", -1},        {"abc", "abcd", -1}, {"abc", "abc", 0},
        {"a2b", "a2c", -1},      {"007", "7", 1},       {"a0", "a00", -1},   {"Zeta", "alpha", 1},
        {"v1.10", "v1.9", 1},    {"", "", 0},           {"", "a", -1},       {nullptr, nullptr, 0},
        {nullptr, "a", -1},      {"a", nullptr, 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.a ? c.a : "NULL") + " vs " + (c.b ? c.b : "NULL"));
        EXPECT_EQ(str_natcmp(c.a, c.b), c.want);
        // Each case is also checked reversed, so swapping the arguments must flip the sign.
        EXPECT_EQ(str_natcmp(c.b, c.a), -c.want);
    }
    std::vector<std::string> names = {"img12", "img10", "IMG2", "img2", "img02", "img1"};
    std::sort(names.begin(), names.end(),
              [](const std::string &x, const std::string &y) { return str_natcmp(x.c_str(), y.c_str()) < 0; });
    // "IMG2" sorts before "img2" by the case rule, and "img02" after both by its leading zero.
    EXPECT_EQ(names, (std::vector<std::string>{"img1", "IMG2", "img2", "img02", "img10", "img12"}));
}

/* ---- template expansion ---- */

TEST(Template, EdgeCases)
{
    HASH_TABLE *vars = new_ht(16);
    ht_put_string(vars, "host", "example");
    ht_put_string(vars, "loop", "{{host}}");
    ht_put_string(vars, " sp ", "spaced");
    ht_put_string(vars, "a{{b", "odd");
    ht_put_string(vars, "empty", "");
    ht_put_string(vars, "nullvalue", NULL);
    // Only string values are substituted: the integer and the NULL value leave their placeholders
    // as written.
    ht_put_int(vars, "number", 5);
    std::string n255(255, 'n'), n256(256, 'n');
    // A name of 255 characters is looked up; one of 256 is left as plain text, and expansion goes
    // on after it.
    ht_put_string(vars, n255.c_str(), "long-ok");
    ht_put_string(vars, n256.c_str(), "too-long");

    // Names are taken exactly: blanks inside the braces belong to the name, case matters, and a
    // name may itself hold "{{". An empty name, an unknown one and an unclosed opening stay as
    // written, and printf-style sequences are copied literally.
    struct {
        std::string tmpl, out;
    } cases[] = {
        {"{{host}}/x", "example/x"},
        {"a{{nope}}b", "a{{nope}}b"},
        {"{{number}}", "{{number}}"},
        {"{{nullvalue}}", "{{nullvalue}}"},
        {"[{{empty}}]", "[]"},
        {"http://{{host", "http://{{host"},
        {"{{host}", "{{host}"},
        {"{{loop}}", "{{host}}"}, /* values are not scanned again */
        {"{{ sp }}", "spaced"},
        {"{{HOST}}", "{{HOST}}"},
        {"{{a{{b}}", "odd"},
        {"{{}}", "{{}}"},
        {"{{{host}}}", "{{{host}}}"}, /* the name runs to the first closing pair: "{host" */
        {"{{host}}}", "example}"},
        {"{host}", "{host}"},
        {"", ""},
        {"{{" + n255 + "}}", "long-ok"},
        {"{{" + n256 + "}}", "{{" + n256 + "}}"},
        {"{{" + n256 + "}}{{host}}", "{{" + n256 + "}}example"},
        {"100% {{host}} %s %n", "100% example %s %n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.tmpl.substr(0, 40));
        K_STR *out = k_str_template_expand(c.tmpl.c_str(), vars);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::string(out->data, out->written), c.out);
        free_kstr(&out);

        /* Without a table every template comes back as it was. */
        out = k_str_template_expand(c.tmpl.c_str(), NULL);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::string(out->data, out->written), c.tmpl);
        free_kstr(&out);
    }
    EXPECT_EQ(k_str_template_expand(NULL, vars), nullptr);
    K_STR *empty = k_str_template_expand("", vars);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->written, 0u);
    // Even an empty template gets K_TEMPLATE_EXTRA bytes of spare room, which is why the 1000-byte
    // value below must grow the result.
    EXPECT_EQ(empty->length, (size_t)K_TEMPLATE_EXTRA);
    free_kstr(&empty);
    destroy_ht(&vars);
}

TEST(Template, RunningOutOfMemoryGivesNullNotAShortText)
{
    HASH_TABLE *vars = new_ht(4);
    std::string big(1000, 'v'); /* more than the spare room, so the result must grow */
    ht_put_string(vars, "big", big.c_str());
    vt::LogCapture log(LOG_SILENT);
    fail_next_realloc = true;
    K_STR *out = k_str_template_expand("a{{big}}b", vars);
    // realloc clears the flag when it fails a call, so a cleared flag shows the failure was
    // reached inside the expansion.
    bool failure_was_provoked = !fail_next_realloc;
    fail_next_realloc = false;
    EXPECT_TRUE(failure_was_provoked);
    EXPECT_EQ(out, nullptr);
    free_kstr_nolog(&out);
    destroy_ht(&vars);
}

TEST(Template, LongValuesAndManyUnclosedOpenings)
{
    HASH_TABLE *vars = new_ht(4);
    std::string big(5000, 'v');
    ht_put_string(vars, "big", big.c_str());
    // Each 5000-byte value is far beyond the spare room, so the result grows while the values are
    // copied.
    K_STR *out = k_str_template_expand("<{{big}}|{{big}}>", vars);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out->data, out->written), "<" + big + "|" + big + ">");
    free_kstr(&out);

    /* Many openings without a closing pair come back unchanged (and quickly). */
    std::string braces;
    for (int i = 0; i < 20000; i++)
        braces += "{{x";
    // The closing single brace never pairs, so every opening is left unmatched.
    braces += "}";
    out = k_str_template_expand(braces.c_str(), vars);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out->data, out->written), braces);
    free_kstr(&out);
    destroy_ht(&vars);
}

TEST(BoundedCopy, Utf8CutNeverSplitsACharacter)
{
    /* "é" is 2 bytes, "€" 3, "😀" 4. */
    struct Case {
        const char *src;
        size_t size;
        const char *want;
    } cases[] = {
        {"abc", 8, "abc"},
        {"abc", 3, "ab"},
        {"ab\xC3\xA9", 4, "ab"},                /* é would need bytes 2 and 3: dropped whole */
        {"ab\xC3\xA9", 5, "ab\xC3\xA9"},        /* fits exactly */
        {"a\xE2\x82\xAC" "b", 4, "a"},          /* € cut after 2 of its 3 bytes */
        {"a\xE2\x82\xAC" "b", 5, "a\xE2\x82\xAC"},
        {"\xF0\x9F\x98\x80x", 4, ""},           /* the whole emoji goes */
        {"\xF0\x9F\x98\x80x", 5, "\xF0\x9F\x98\x80"},
        {NULL, 4, ""},
    };
    for (const Case &c : cases) {
        char buf[16];
        // Filling with 'Z' makes a missing terminator show up in the comparison.
        memset(buf, 'Z', sizeof(buf));
        // size counts the terminator: "abc" into 3 gives "ab". A character that would not fit
        // whole is dropped, and the return is the number of bytes written without the NUL.
        size_t n = k_strcpy_utf8(buf, c.size, c.src);
        EXPECT_STREQ(buf, c.want) << (c.src ? c.src : "(null)") << " into " << c.size;
        EXPECT_EQ(n, strlen(c.want));
        EXPECT_TRUE(k_str_is_valid_utf8(buf, n));
    }
    // A NULL destination writes nothing and gives 0; a size of 1 leaves only the terminator.
    EXPECT_EQ(k_strcpy_utf8(NULL, 4, "x"), 0u);
    char one[1] = {'Z'};
    EXPECT_EQ(k_strcpy_utf8(one, 1, "abc"), 0u);
    EXPECT_EQ(one[0], '\0');
}
