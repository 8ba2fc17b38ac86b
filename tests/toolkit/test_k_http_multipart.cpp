/*
 * Checks building and parsing of multipart/form-data bodies. The builder turns a list of
 * K_HTTP_MULTIPART_PART into a body with a given boundary, and the parser turns a body back into
 * such a list. Helper functions find headers, parameters, byte runs and the boundary in a
 * Content-Type value. The parse and build wrappers below convert results into plain Part values
 * and std::string and free every list and K_STR, so tests compare values only. Cases cover exact
 * layout, round trips with binary content, percent-escaping of names, boundary length limits, a
 * table of malformed bodies, and every prefix of a valid body in an exact-size heap buffer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "k_http.h"

namespace {

// A value copy of one parsed part. The equality operator compares all four fields, and operator<<
// below lets gtest print a whole part in a mismatch.
struct Part {
    std::string name, filename, content_type, body;
    bool operator==(const Part &o) const
    {
        return name == o.name && filename == o.filename && content_type == o.content_type && body == o.body;
    }
};

std::ostream &operator<<(std::ostream &os, const Part &p)
{
    return os << "{" << p.name << "|" << p.filename << "|" << p.content_type << "|" << p.body << "}";
}

/* Parses a body and turns the parts into plain values; `ok` false when the parser gave NULL. */
std::vector<Part> parse(const std::string &body, const char *boundary, bool *ok = nullptr)
{
    K_STR *k = nullptr;
    char_to_kstr_ex(body.data(), body.size(), &k);
    // The input K_STR is freed before the parts are read, so the parts must hold their own copies
    // and not point into the body.
    LIST *list = k_http_parse_multipart(k, boundary);
    free_kstr(&k);
    // `ok` reports whether the parser returned a list at all, which is separate from how many
    // parts it holds.
    if (ok)
        *ok = list != nullptr;
    std::vector<Part> out;
    list_foreach(node, list)
    {
        auto *mp = (K_HTTP_MULTIPART_PART *)node->ptr;
        // Absent name, file name or type come back as empty strings, never NULL. `extra` is always
        // NULL after parsing, and each body is NUL-terminated just past its written bytes.
        EXPECT_TRUE(mp->name && mp->filename && mp->content_type && mp->body);
        EXPECT_EQ(mp->extra, nullptr);
        EXPECT_EQ(mp->body->data[mp->body->written], '\0');
        out.push_back({mp->name, mp->filename, mp->content_type, std::string(mp->body->data, mp->body->written)});
    }
    // Freeing through the address also sets the list pointer to NULL, which the next line checks.
    k_http_multipart_list_free(&list);
    EXPECT_EQ(list, nullptr);
    return out;
}

K_HTTP_MULTIPART_PART *new_part(const char *name, const char *filename, const char *type, const std::string &body,
                                const char *extra = nullptr)
{
    // Every text is copied with strdup so the part owns it; a NULL argument stays NULL. `extra` is
    // text the builder writes verbatim after the name.
    auto *mp = (K_HTTP_MULTIPART_PART *)calloc(1, sizeof(K_HTTP_MULTIPART_PART));
    mp->name = name ? strdup(name) : nullptr;
    mp->filename = filename ? strdup(filename) : nullptr;
    mp->content_type = type ? strdup(type) : nullptr;
    mp->extra = extra ? strdup(extra) : nullptr;
    char_to_kstr_ex(body.data(), body.size(), &mp->body);
    return mp;
}

std::string build(LIST *parts, const char *boundary)
{
    K_STR *out = k_http_build_multipart(parts, boundary);
    std::string s = out ? std::string(out->data, out->written) : "<NULL>";
    free_kstr(&out);
    return s;
}

LIST *list_of(std::vector<K_HTTP_MULTIPART_PART *> parts)
{
    LIST *l = new_generic_list(0);
    // Each part is pushed with a destructor calling mp_part_free, so freeing the list also frees
    // its parts.
    for (auto *p : parts)
        list_push(l, p, [](void *x) { mp_part_free((K_HTTP_MULTIPART_PART *)x); });
    return l;
}

TEST(Multipart, BuildsTheDocumentedLayoutAndParsesItBack)
{
    LIST *l = list_of({new_part("f", "a.txt", "text/plain", "hi")});
    std::string body = build(l, "B");
    // One part is the delimiter line, the Content-Disposition and Content-Type lines, a blank
    // line, the body and CRLF, followed by the closing delimiter "--B--". An empty list gives the
    // closing delimiter alone.
    EXPECT_EQ(body, "--B\r\n"
                    "Content-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\n"
                    "Content-Type: text/plain\r\n"
                    "\r\n"
                    "hi\r\n"
                    "--B--\r\n");
    EXPECT_EQ(parse(body, "B"), (std::vector<Part>{{"f", "a.txt", "text/plain", "hi"}}));
    k_http_multipart_list_free(&l);

    LIST *empty = new_generic_list(0);
    EXPECT_EQ(build(empty, "B"), "--B--\r\n");
    k_http_multipart_list_free(&empty);
}

TEST(Multipart, RoundTripKeepsBinaryContentExtraAndOrder)
{
    // The binary body holds NULs, CRLF and "--", none of which end the part, because the parser
    // looks for CRLF, "--" and the boundary.
    std::string binary("a\0b\r\n--\0", 8);
    LIST *l = list_of({new_part("plain", nullptr, nullptr, "value"),
                       new_part("bin", "x.bin", "application/octet-stream", binary),
                       new_part("empty", "", "", ""), new_part("x", nullptr, nullptr, "y", "; size=3")});
    std::string body = build(l, "----boundary42");
    // `extra` is appended after the name exactly as given. The parser does not return it, so the
    // expected parts lose it.
    EXPECT_NE(body.find("name=\"x\"; size=3\r\n"), std::string::npos) << body;
    EXPECT_EQ(body.find("filename=\"\""), std::string::npos) << "an empty file name is left out";
    std::vector<Part> expected = {{"plain", "", "", "value"},
                                  {"bin", "x.bin", "application/octet-stream", binary},
                                  {"empty", "", "", ""},
                                  {"x", "", "", "y"}};
    EXPECT_EQ(parse(body, "----boundary42"), expected);
    k_http_multipart_list_free(&l);
}

TEST(Multipart, NamesWithQuotesAndLineBreaksCannotBreakTheBody)
{
    LIST *l = list_of({new_part("a\"b", "c\r\nContent-Type: evil\".txt", "text/plain", "v")});
    std::string body = build(l, "B");
    // Quotes and CR LF inside names become %22, %0D and %0A in the body. The parser returns them
    // still encoded.
    EXPECT_NE(body.find("name=\"a%22b\"; filename=\"c%0D%0AContent-Type: evil%22.txt\"\r\n"), std::string::npos)
        << body;
    EXPECT_EQ(parse(body, "B"), (std::vector<Part>{{"a%22b", "c%0D%0AContent-Type: evil%22.txt", "text/plain", "v"}}));
    k_http_multipart_list_free(&l);
}

TEST(Multipart, BoundaryLengthLimitsAgreeBetweenParserAndBuilder)
{
    // 253 characters are the longest boundary accepted; at 254 both the builder and the parser
    // refuse.
    std::string ok(253, 'b'), too_long(254, 'b');
    LIST *l = list_of({new_part("n", nullptr, nullptr, "v")});
    std::string body = build(l, ok.c_str());
    EXPECT_EQ(parse(body, ok.c_str()), (std::vector<Part>{{"n", "", "", "v"}}));
    EXPECT_EQ(build(l, too_long.c_str()), "<NULL>");
    bool parsed = true;
    parse(body, too_long.c_str(), &parsed);
    EXPECT_FALSE(parsed);
    // An empty or NULL boundary is refused by both, as are a NULL list and a NULL body.
    for (const char *bad : {"", (const char *)nullptr}) {
        EXPECT_EQ(build(l, bad), "<NULL>");
        parse(body, bad, &parsed);
        EXPECT_FALSE(parsed);
    }
    EXPECT_EQ(k_http_build_multipart(nullptr, "B"), nullptr);
    EXPECT_EQ(k_http_parse_multipart(nullptr, "B"), nullptr);
    k_http_multipart_list_free(&l);
}

/* Bodies as browsers, tools and attackers send them. */
struct ParseCase {
    const char *what;
    std::string body;
    std::vector<Part> parts;
};

// Prefix of the Content-Disposition header shared by most parse cases.
const std::string kCd = "Content-Disposition: form-data; ";

// Each case gives a body parsed with boundary "X" and the parts expected. Text before the first
// delimiter and after the closing one is ignored. A part with no closing delimiter is dropped. A
// part with no blank line gets empty fields. An unterminated quote runs to the end of its header
// line.
const ParseCase kParseCases[] = {
    {"preamble and epilogue are ignored",
     "this is a preamble\r\n--X\r\n" + kCd + "name=\"a\"\r\n\r\n1\r\n--X--\r\nepilogue --X\r\n",
     {{"a", "", "", "1"}}},
    {"two fields, LF-only after the delimiter",
     "--X\n" + kCd + "name=\"a\"\r\n\r\n1\r\n--X\r\n" + kCd + "name=\"b\"\r\n\r\n2\r\n--X--",
     {{"a", "", "", "1"}, {"b", "", "", "2"}}},
    {"file name before the field name",
     "--X\r\n" + kCd + "filename=\"a.txt\"; name=\"f\"\r\n\r\nz\r\n--X--\r\n",
     {{"f", "a.txt", "", "z"}}},
    {"header names in any case, unquoted values",
     "--X\r\ncontent-disposition: form-data; NAME=f; FileName=b.txt\r\nCONTENT-TYPE:\ttext/csv  \r\n\r\nc\r\n--X--",
     {{"f", "b.txt", "text/csv", "c"}}},
    {"a header with nothing after its colon",
     "--X\r\n" + kCd + "name=\"a\"\r\nContent-Type:\r\n\r\nv\r\n--X--",
     {{"a", "", "", "v"}}},
    {"a part without headers keeps its content",
     "--X\r\n\r\nraw\r\n--X--",
     {{"", "", "", "raw"}}},
    {"no blank line: empty fields",
     "--X\r\n" + kCd + "name=\"a\"\r\nvalue\r\n--X--",
     {{"", "", "", ""}}},
    {"no delimiter at all", "just text", {}},
    {"last part without a closing delimiter is dropped",
     "--X\r\n" + kCd + "name=\"a\"\r\n\r\n1\r\n--X\r\n" + kCd + "name=\"b\"\r\n\r\n2 and then the body stops",
     {{"a", "", "", "1"}}},
    {"only the opening delimiter", "--X", {}},
    {"delimiter cut short at the end", "--X\r\n" + kCd + "name=\"a\"\r\n\r\n1\r\n--", {}},
    {"repeated delimiters give an empty part",
     "--X\r\n--X\r\n--X\r\n--X--",
     {{"", "", "", ""}}},
    {"unterminated quote runs to the end of the header",
     "--X\r\n" + kCd + "name=\"abc\r\n\r\nv\r\n--X--",
     {{"abc", "", "", "v"}}},
    {"a delimiter of another boundary is content",
     "--X\r\n" + kCd + "name=\"a\"\r\n\r\nline\r\n--Y not ours\r\n--X--",
     {{"a", "", "", "line\r\n--Y not ours"}}},
};

TEST(Multipart, ParsesWellFormedAndHostileBodies)
{
    for (const auto &c : kParseCases) {
        SCOPED_TRACE(c.what);
        bool ok = false;
        EXPECT_EQ(parse(c.body, "X", &ok), c.parts);
        // Even bodies that yield no parts must give a list, never NULL.
        EXPECT_TRUE(ok);
    }
}

TEST(Multipart, NeverReadsPastTheBodyWhateverItsPrefix)
{
    /* Every prefix of a valid body is parsed from an exact-size heap copy, so a read past its end shows
     * under the address sanitizer. */
    std::string full = "--X\r\n" + kCd + "name=\"a\"; filename=\"f\"\r\nContent-Type: t\r\n\r\nabc\r\n--X\r\n" + kCd +
                       "name=\"b\"\r\n\r\n\r\n--X--\r\n";
    for (size_t n = 0; n <= full.size(); n++) {
        K_STR *k = new_kstr(0);
        // The buffer holds exactly n bytes plus a NUL, and written and length are both n, so any
        // read past the prefix falls outside the allocation.
        k->data = (char *)malloc(n + 1);
        memcpy(k->data, full.data(), n);
        k->data[n] = '\0';
        k->written = k->length = n;
        LIST *l = k_http_parse_multipart(k, "X");
        ASSERT_NE(l, nullptr);
        // No prefix may give NULL or more parts than the two of the full body.
        EXPECT_LE(l->nb_items, 2u) << n;
        k_http_multipart_list_free(&l);
        free_kstr(&k);
    }
}

TEST(Multipart, HeaderAndParameterHelpers)
{
    const std::string block =
        "Content-Disposition: form-data; name=\"a\"\r\nX-Empty:\r\nContent-Type:  text/x ;q=1 \t\r\n";
    size_t len = 99;
    // Header names match without regard to case, and the value is trimmed of surrounding spaces
    // and tabs. "text/x ;q=1" keeps its inner space.
    const char *v = mp_find_header(block.data(), block.size(), "content-type", &len);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::string(v, len), "text/x ;q=1");
    // A header with an empty value is reported as not found, with the length set to 0. A name that
    // is only a prefix of a header name ("Content") does not match.
    EXPECT_EQ(mp_find_header(block.data(), block.size(), "X-Empty", &len), nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(mp_find_header(block.data(), block.size(), "Content", &len), nullptr) << "a prefix is not a name";

    // Parameter names match without regard to case. A quoted value may contain ';' and may be
    // empty. An unquoted value ends at ';' or a space. A missing parameter gives NULL.
    struct {
        const char *value, *param, *expected;
    } params[] = {
        {"form-data; filename=\"a.txt\"; name=\"f\"", "name", "f"},
        {"form-data; filename=\"a.txt\"", "name", nullptr},
        {"form-data;name=x;other=y", "name", "x"},
        {"form-data; name=x y", "name", "x"},
        {"form-data; name=\"\"", "name", ""},
        {"form-data; NAME=\"q;r\"", "name", "q;r"},
    };
    for (const auto &p : params) {
        char *got = mp_get_param(p.value, strlen(p.value), p.param);
        SCOPED_TRACE(p.value);
        if (!p.expected)
            EXPECT_EQ(got, nullptr);
        else
            EXPECT_STREQ(got, p.expected);
        free(got);
    }
    /* The value ends where the given length ends, even inside a longer text. */
    const char *longer = "form-data; name=abcdef";
    // The given length ends the text, so the value of "name=abcdef" cut 3 bytes short is "abc".
    char *cut = mp_get_param(longer, strlen(longer) - 3, "name");
    EXPECT_STREQ(cut, "abc");
    free(cut);

    // mp_memmem returns the offset of the first match. It gives -1 for an empty needle or for a
    // needle longer than the text, and it searches across NUL bytes.
    EXPECT_EQ(mp_memmem("abcabc", 6, "ca", 2), 2);
    EXPECT_EQ(mp_memmem("abc", 3, "", 0), -1);
    EXPECT_EQ(mp_memmem("ab", 2, "abc", 3), -1);
    EXPECT_EQ(mp_memmem(std::string("a\0bc", 4).data(), 4, "bc", 2), 2);
}

TEST(Multipart, BoundaryFromContentType)
{
    // The boundary parameter matches without regard to case. A quoted boundary may hold spaces and
    // ';'. An unquoted one ends at ';' or a line end. A too-small buffer truncates to size - 1 and
    // still returns 0. An empty or missing boundary gives -1.
    struct {
        const char *value;
        size_t size;
        int rc;
        const char *out;
    } cases[] = {
        {"multipart/form-data; boundary=abc", 64, 0, "abc"},
        {"multipart/form-data; BOUNDARY=\"a b;c\"; charset=x", 64, 0, "a b;c"},
        {"multipart/form-data; boundary=abc; charset=utf-8", 64, 0, "abc"},
        {"multipart/form-data; boundary=abc\r\n", 64, 0, "abc"},
        {"multipart/form-data; boundary=abcdef", 4, 0, "abc"},
        {"multipart/form-data; boundary=", 64, -1, ""},
        {"multipart/form-data; boundary=\"\"", 64, -1, ""},
        {"multipart/form-data", 64, -1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        char out[64] = "untouched";
        EXPECT_EQ(k_http_get_boundary(c.value, out, c.size), c.rc);
        // When the call fails but the text has "boundary=", the buffer must hold "". When there is
        // no parameter at all, the buffer is not checked.
        if (c.rc == 0 || strstr(c.value, "boundary=")) {
            EXPECT_STREQ(out, c.out);
        }
    }
    char out[8];
    // A NULL value or a buffer size of 0 returns -1.
    EXPECT_EQ(k_http_get_boundary(nullptr, out, sizeof out), -1);
    EXPECT_EQ(k_http_get_boundary("boundary=a", out, 0), -1);
}

} // namespace
