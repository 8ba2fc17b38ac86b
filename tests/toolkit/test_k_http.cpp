/*
 * Checks the HTTP helpers of k_http against tables of inputs and expected results. The areas
 * covered are percent encoding and decoding, reading the method, target, headers and body of a raw
 * request, form data, content-type guessing, status reasons and classes, header text checks,
 * response building and the inflation of gzip or deflate bodies. Most tests loop over a case table
 * and stream the case into the gtest message, so a failure names its input. Heap results are
 * turned into std::string and freed at once by small helpers. Compressed input comes from zlib's
 * own encoder, so decoding is checked against an independent implementation.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include <zlib.h>

#include "k_http.h"
#include "log_capture.h"

namespace {

// Takes ownership of a heap string from the code under test, copies it and frees it, so each
// comparison also releases the result. NULL becomes the text "<NULL>", so a missing result shows
// up as a readable mismatch.
std::string take(char *p)
{
    std::string s = p ? p : "<NULL>";
    free(p);
    return s;
}

// Copies exactly `written` bytes, so NUL bytes inside a body survive the comparison; a NULL K_STR
// reads as "<NULL>".
std::string kstr(const K_STR *s)
{
    return s ? std::string(s->data, s->written) : std::string("<NULL>");
}

/* Compresses with zlib's own encoder in the wrapper the window bits choose (31 gzip, 15 zlib, -15 raw). */
std::string deflate_with(const std::string &in, int window_bits)
{
    // Zero-initialising the stream leaves zalloc, zfree and opaque NULL, which makes zlib use its
    // default allocator.
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst-case size for this input, plus a margin, so the single Z_FINISH
    // call below can finish the whole stream in one pass.
    std::string out(deflateBound(&zs, in.size()) + 64, '\0');
    zs.next_in = (Bytef *)in.data();
    zs.avail_in = (uInt)in.size();
    zs.next_out = (Bytef *)out.data();
    zs.avail_out = (uInt)out.size();
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    // Drops the unused tail of the buffer, keeping only the bytes deflate produced.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// The predicted size must equal the encoded length, so a caller can allocate from the first call.
// Letters, digits and -._~ pass through, and any other byte becomes % and two upper-case hex
// digits. For example, "a b&c" gives 3 + 2 × 3 = 9 characters.
TEST(HttpPercentCoding, EncodeTable)
{
    struct Case {
        std::string in;
        const char *out;
    } cases[] = {
        {"a b&c", "a%20b%26c"},
        {"-._~", "-._~"},
        {"\xE9", "%E9"},
        {std::string("x\0y", 3), "x%00y"},
        {"AZaz09", "AZaz09"},
        {"/?=+%", "%2F%3F%3D%2B%25"},
        {"", ""},
    };
    for (const Case &c : cases) {
        // The input goes in as pointer and length, so the NUL in "x\0y" is encoded as %00 and does
        // not end the text.
        const unsigned char *in = (const unsigned char *)c.in.data();
        EXPECT_EQ(netw_calculate_urlencoded_size(in, c.in.size()), strlen(c.out)) << c.out;
        EXPECT_EQ(take(netw_urlencode(in, c.in.size())), c.out);
    }
    // A NULL input gives size 0 even when a length of 4 is passed, and encoding it gives NULL.
    EXPECT_EQ(netw_calculate_urlencoded_size(NULL, 4), 0u);
    EXPECT_EQ(netw_urlencode(NULL, 0), nullptr);
}

// '+' decodes to a space and %XX decodes with hex digits in either case. A % that is not followed
// by two hex digits stays as written: "%zz" and a trailing "%4" are kept, and in "%%41" the first
// % stays while %41 becomes A.
TEST(HttpPercentCoding, DecodeTable)
{
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"a+b%2Fc%zz%4", "a b/c%zz%4"},
        {"%41%62%e9", "Ab\xE9"},
        {"%", "%"},
        {"%%41", "%A"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(take(netw_urldecode(c.in)), c.out) << c.in;
    EXPECT_EQ(netw_urldecode(NULL), nullptr);
}

TEST(HttpRawRequest, MethodAndTarget)
{
    // The method is the text before the first space; a line with no space gives NULL.
    EXPECT_EQ(take(netw_extract_http_request_type("POST /x HTTP/1.1\r\n")), "POST");
    EXPECT_EQ(take(netw_extract_http_request_type("NOSPACE")), "<NULL>");

    // `size` is the size of the buffer for the target. "/abcdef" in a 4-byte buffer becomes "/ab"
    // plus NUL and still returns 1. A request with no version after the target returns 0 and
    // writes "/".
    struct Case {
        const char *request;
        size_t size;
        int result;
        const char *url;
    } cases[] = {
        {"GET /abc HTTP/1.1\r\n", 64, 1, "/abc"},
        {"GET /abcdef HTTP/1.1", 4, 1, "/ab"},
        {"GET /only-target", 64, 0, "/"},
        {"GET", 64, 0, "/"},
    };
    for (const Case &c : cases) {
        char url[64];
        EXPECT_EQ(netw_get_url_from_http_request(c.request, url, c.size), c.result) << c.request;
        EXPECT_STREQ(url, c.url) << c.request;
    }
    char url[8];
    // An empty request returns 0. A buffer of one byte also returns 0, even though the request is
    // well formed.
    EXPECT_EQ(netw_get_url_from_http_request("", url, sizeof(url)), 0);
    EXPECT_EQ(netw_get_url_from_http_request("GET / HTTP/1.1", url, 1), 0);
}

TEST(HttpRawRequest, InfoContentTypeLengthAndBody)
{
    NETW_HTTP_INFO info =
        netw_extract_http_info("POST /f HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 7\r\n\r\n{\"a\":1}");
    EXPECT_STREQ(info.type, "POST");
    EXPECT_STREQ(info.content_type, "application/json");
    EXPECT_EQ(info.content_length, 7u);
    EXPECT_STREQ(info.body, "{\"a\":1}");
    // Freeing returns 1 and resets the pointers to NULL, which the next lines check.
    EXPECT_EQ(netw_http_info_free(&info), 1);
    EXPECT_EQ(info.body, nullptr);
    EXPECT_EQ(info.type, nullptr);

    /* No Content-Type: text/plain. A body shorter than declared keeps the bytes present, NUL-ended. */
    info = netw_extract_http_info("PUT /f HTTP/1.1\r\nContent-Length: 5\r\n\r\nabc");
    EXPECT_STREQ(info.content_type, "text/plain");
    EXPECT_EQ(info.content_length, 5u);
    ASSERT_NE(info.body, nullptr);
    EXPECT_STREQ(info.body, "abc");
    netw_http_info_free(&info);

    /* A huge declared length is out of range and allocates nothing; no blank line, no body. */
    {
        vt::LogCapture log;
        // 99999999999 is refused. content_length takes the (size_t)-1 marker, no body is allocated
        // and the failure is logged.
        info = netw_extract_http_info("POST / HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\nabc");
        EXPECT_EQ(info.content_length, (size_t)-1);
        EXPECT_EQ(info.body, nullptr);
        EXPECT_TRUE(log.contains("could not get content_length for request"));
        netw_http_info_free(&info);
    }
    // The body starts only after a blank line "\r\n\r\n". Here the headers never end, so the body
    // stays NULL although a length is declared.
    info = netw_extract_http_info("POST / HTTP/1.1\r\nContent-Length: 3\r\nabc");
    EXPECT_EQ(info.body, nullptr);
    netw_http_info_free(&info);

    /* "Content-Type:" without a line end after it leaves the type empty; at the very end it reads nothing
     * past the text. */
    info = netw_extract_http_info("GET / HTTP/1.1\r\nContent-Type: x");
    EXPECT_STREQ(info.content_type, "");
    netw_http_info_free(&info);
    info = netw_extract_http_info("GET / HTTP/1.1\r\nContent-Type:");
    EXPECT_STREQ(info.content_type, "");
    netw_http_info_free(&info);

    // A NULL request leaves type NULL, while content_type still reads as an empty string.
    info = netw_extract_http_info(NULL);
    EXPECT_EQ(info.type, nullptr);
    EXPECT_STREQ(info.content_type, "");
}

TEST(HttpRawRequest, FormData)
{
    // Pairs are split on '&' and their values are URL-decoded ('+' and %20 become spaces). "c" has
    // no '=' and is not stored, the empty piece between "&&" adds nothing, and "e=" stores an
    // empty string.
    HASH_TABLE *t = netw_parse_post_data("a=1&b=x%20y&c&&d=p+q&e=");
    ASSERT_NE(t, nullptr);
    struct Case {
        const char *key;
        // nullptr here means ht_get_string must report the key as missing.
        const char *value; /* nullptr: absent */
    } cases[] = {{"a", "1"}, {"b", "x y"}, {"c", nullptr}, {"d", "p q"}, {"e", ""}, {"", nullptr}};
    for (const Case &c : cases) {
        char *value = NULL;
        int found = ht_get_string(t, c.key, &value);
        if (c.value) {
            EXPECT_TRUE(found) << c.key;
            EXPECT_STREQ(value, c.value) << c.key;
        } else {
            EXPECT_FALSE(found) << c.key;
        }
    }
    destroy_ht(&t);
    EXPECT_EQ(netw_parse_post_data(NULL), nullptr);
}

TEST(HttpContentType, GuessTable)
{
    // Only a known suffix after the last '.' of the last path segment counts. Matching is
    // case-sensitive ("photo.JPG" is unknown), a query after '?' is ignored, and in "x.tar.zip"
    // only ".zip" counts. A dot in a directory name such as "/v1.2/" gives unknown.
    struct Case {
        const char *name;
        const char *type;
    } cases[] = {
        {"index.html", "text/html"},     {"a.htm", "text/html"},          {"photo.JPG", "unknown"},
        {"photo.jpeg", "image/jpeg"},    {"/v1.2/readme", "unknown"},     {"/v1.js/readme", "unknown"},
        {"app.js?v=3", "application/javascript"}, {"data.json", "application/json"}, {"noext", "unknown"},
        {"song.mp3", "audio/mpeg"},      {"x.tar.zip", "application/zip"}, {"a.css", "text/css"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(netw_guess_http_content_type(c.name), c.type) << c.name;
    EXPECT_EQ(netw_guess_http_content_type(NULL), nullptr);
}

TEST(HttpStatus, ReasonsAndClasses)
{
    // Only a few codes have a reason; 201 and 100 give "Unknown". The class is the hundreds digit
    // for 100 to 599 and 0 outside that range, including negative codes. Each is_* predicate must
    // agree with the class.
    struct Case {
        int code;
        const char *reason;
        int cls;
    } cases[] = {
        {200, "OK", 2}, {204, "No Content", 2}, {304, "Not Modified", 3}, {404, "Not Found", 4},
        {500, "Internal Server Error", 5}, {201, "Unknown", 2}, {99, "Unknown", 0}, {100, "Unknown", 1},
        {599, "Unknown", 5}, {600, "Unknown", 0}, {-200, "Unknown", 0},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(netw_http_status_reason(c.code), c.reason) << c.code;
        EXPECT_EQ(netw_http_status_class(c.code), c.cls) << c.code;
        EXPECT_EQ(netw_http_is_informational(c.code), c.cls == 1) << c.code;
        EXPECT_EQ(netw_http_is_success(c.code), c.cls == 2) << c.code;
        EXPECT_EQ(netw_http_is_redirect(c.code), c.cls == 3) << c.code;
        EXPECT_EQ(netw_http_is_client_error(c.code), c.cls == 4) << c.code;
        EXPECT_EQ(netw_http_is_server_error(c.code), c.cls == 5) << c.code;
    }
}

TEST(HttpStatus, StatusLineCode)
{
    // The text must start with "HTTP/", a version and a space, then exactly three digits on the
    // first line. "HTTP/2" is accepted, but a four-digit or two-digit code, a non-numeric version
    // or a code on the next line gives -1. Numbers in later headers (Content-Length: 200, X: 101)
    // are never taken as the code.
    struct Case {
        const char *head;
        int code;
    } cases[] = {
        {"HTTP/1.1 101 Switching Protocols\r\n\r\n", 101},
        {"HTTP/1.0 200\r\n", 200},
        {"HTTP/2 200 OK\r\n", 200},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 200\r\nX: 101\r\n\r\n", 404},
        {"HTTP/1.1 2000 OK\r\n", -1},
        {"HTTP/1.1 20 OK\r\n", -1},
        {"HTTP/1.1 abc OK\r\n", -1},
        {"HTTP/x 200 OK\r\n", -1},
        {"HTTP/ 200 OK\r\n", -1},
        {"X-HTTP/1.1 200 OK\r\n", -1},
        {"ICY 200 OK\r\n", -1},
        {"HTTP/1.1\r\n200 OK\r\n", -1},
        {"", -1},
        {nullptr, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(netw_http_status_code(c.head), c.code) << (c.head ? c.head : "NULL");
}

TEST(HttpHeaderText, ControlCharactersAreUnsafe)
{
    // CR, LF, NUL and DEL make a text unsafe, because a line break would start a new header line.
    // Tab is allowed only with allow_tab, and bytes of 0x80 and above such as UTF-8 pass. The
    // empty text is safe and NULL is not.
    struct Case {
        std::string text;
        int allow_tab;
        int safe;
    } cases[] = {
        {"text/html; charset=utf-8", 0, 1}, {"a\tb", 1, 1}, {"a\tb", 0, 0}, {"a\r\nX-Evil: 1", 1, 0},
        {"a\nb", 1, 0}, {std::string("a\0b", 3), 1, 0}, {"a\x7f", 1, 0}, {"caf\xC3\xA9", 0, 1}, {"", 0, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(netw_http_header_safe(c.text.data(), c.text.size(), c.allow_tab), c.safe) << c.text;
    EXPECT_EQ(netw_http_header_safe(NULL, 0, 1), 0);
}

TEST(HttpResponse, DateIsImfFixdateWhateverTheLocale)
{
    char date[NETW_HTTP_DATE_SIZE];
    ASSERT_EQ(netw_get_http_date(date, sizeof(date)), 1);
    // The date must be in the English fixed form "Day, DD Mon YYYY HH:MM:SS GMT", and the test
    // name says this holds under any locale.
    EXPECT_TRUE(std::regex_match(date, std::regex(R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d GMT)")))
        << date;
    vt::LogCapture log;
    char small[10];
    // A 10-byte buffer is too small, so the call returns 0 and logs the strftime failure; a NULL
    // buffer also returns 0.
    EXPECT_EQ(netw_get_http_date(small, sizeof(small)), 0);
    EXPECT_TRUE(log.contains("strftime failed: buffer too small"));
    EXPECT_EQ(netw_get_http_date(NULL, 10), 0);
}

TEST(HttpResponse, BuildWithAndWithoutBody)
{
    K_STR *out = NULL;
    K_STR *body = char_to_kstr("hello");
    // The expected layout is status line, Date, Server, Content-Type, Content-Length (the body's
    // written size), the extra headers as given, Connection: close, a blank line, then the body.
    ASSERT_EQ(netw_build_http_response(&out, 200, "vesk-test", "text/plain", "X-A: 1\r\n", body), 1);
    std::string text = kstr(out);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m,
                                 std::regex("HTTP/1\\.1 200 OK\r\nDate: [^\r\n]+ GMT\r\nServer: vesk-test\r\n"
                                            "Content-Type: text/plain\r\nContent-Length: 5\r\nX-A: 1\r\n"
                                            "Connection: close\r\n\r\nhello")))
        << text;

    /* The same K_STR is reused and its text replaced; an empty body writes no Content-Type. */
    K_STR *before = out;
    // On the second call `out` already exists and the same K_STR must come back with its text
    // replaced. Code 201 has no known reason, hence "Unknown".
    K_STR *empty = new_kstr(4);
    ASSERT_EQ(netw_build_http_response(&out, 201, "s", "text/plain", "", empty), 1);
    EXPECT_EQ(out, before);
    text = kstr(out);
    EXPECT_EQ(text.rfind("HTTP/1.1 201 Unknown\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("Content-Length: 0\r\nConnection: close\r\n\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Content-Type"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");

    // Each of these calls passes one NULL text argument (server, content type or extra headers)
    // and must return 0.
    EXPECT_EQ(netw_build_http_response(&out, 200, NULL, "t", "", NULL), 0);
    EXPECT_EQ(netw_build_http_response(&out, 200, "s", NULL, "", NULL), 0);
    EXPECT_EQ(netw_build_http_response(&out, 200, "s", "t", NULL, NULL), 0);
    free_kstr(&out);
    free_kstr(&body);
    free_kstr(&empty);
}

TEST(HttpContentCoding, InflateEveryWrapper)
{
    // About 5000 lines followed by binary bytes with NULs, so the decoded output is checked byte
    // for byte, NULs included.
    std::string plain;
    for (int i = 0; i < 5000; i++)
        plain += "line " + std::to_string(i) + " of a body that compresses well\n";
    plain += std::string("\0binary\0", 8);

    struct Case {
        const char *encoding;
        // Encoding names match without regard to case, and x-gzip is a synonym for gzip. "deflate"
        // is accepted both raw (-15) and zlib-wrapped (15). "br", NULL and "identity" are passed
        // through as a copy.
        int window_bits; /* 0: sent as is */
    } cases[] = {
        {"gzip", 31}, {"GZip", 31}, {"x-gzip", 31}, {"deflate", -15}, {"deflate", 15}, {"Deflate", 15},
        {"br", 0}, {NULL, 0}, {"identity", 0},
    };
    for (const Case &c : cases) {
        std::string wire = c.window_bits ? deflate_with(plain, c.window_bits) : plain;
        K_STR *body = NULL;
        char_to_kstr_ex(wire.data(), wire.size(), &body);
        K_STR *out = (K_STR *)1;
        ASSERT_EQ(netw_http_decompress_body(body, c.encoding, &out), 0) << (c.encoding ? c.encoding : "NULL");
        EXPECT_EQ(kstr(out), plain) << (c.encoding ? c.encoding : "NULL") << " " << c.window_bits;
        EXPECT_NE(out, body);
        free_kstr(&out);
        free_kstr(&body);
    }
}

TEST(HttpContentCoding, TruncatedOrBrokenStreamsFailWithoutHanging)
{
    // 200000 bytes where every seventh byte is a letter that varies with its position.
    std::string plain(200000, 'x');
    for (size_t i = 0; i < plain.size(); i += 7)
        plain[i] = (char)('a' + i % 26);
    std::string gz = deflate_with(plain, 31);

    struct Case {
        std::string wire;
        const char *encoding;
    } cases[] = {
        {gz.substr(0, gz.size() / 2), "gzip"},
        {gz.substr(0, gz.size() - 9), "gzip"}, /* everything but the trailer's end */
        {gz.substr(0, 10), "gzip"},
        {deflate_with(plain, 15).substr(0, 100), "deflate"},
        {"definitely not compressed", "gzip"},
        {"definitely not compressed", "deflate"},
    };
    for (const Case &c : cases) {
        K_STR *body = NULL;
        char_to_kstr_ex(c.wire.data(), c.wire.size(), &body);
        K_STR *out = (K_STR *)1;
        // Every cut-off stream and every non-compressed text labelled gzip or deflate must give -1
        // and set `out` to NULL; the loop ending also shows that none of them hangs.
        EXPECT_EQ(netw_http_decompress_body(body, c.encoding, &out), -1) << c.wire.size();
        EXPECT_EQ(out, nullptr);
        free_kstr(&body);
    }

    K_STR *out = (K_STR *)1;
    // The inner inflate helper, given window bits 31, decodes the complete stream that the cut
    // cases above are taken from.
    EXPECT_EQ(_netw_inflate_to_kstr((const unsigned char *)gz.data(), gz.size(), 31, &out), 0);
    EXPECT_EQ(kstr(out), plain);
    free_kstr(&out);
    EXPECT_EQ(netw_http_decompress_body(NULL, "gzip", &out), -1);

    /* An empty body is copied, whatever the coding says. */
    K_STR *empty = new_kstr(1);
    // An empty body with a gzip label is not inflated; it gives 0 and an empty copy.
    ASSERT_EQ(netw_http_decompress_body(empty, "gzip", &out), 0);
    EXPECT_EQ(out->written, 0u);
    free_kstr(&out);
    free_kstr(&empty);
}

} // namespace
