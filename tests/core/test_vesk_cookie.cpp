#include <gtest/gtest.h>

#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "k_platform.h"
#include "file_limit.h"
#include "in_child.h"
#include "test_env.h"
#include "vesk_cookie.h"

namespace {

int64_t now_s()
{
    // This converts wall-clock nanoseconds to whole seconds, the unit that cookie expiry uses.
    return kp_realtime_ns() / 1000000000LL;
}

struct Jar {
    VESK_COOKIE_JAR *jar = vesk_cookie_jar_new();
    ~Jar() { vesk_cookie_jar_free(&jar); }
    VESK_COOKIE *at(size_t i) const
    {
        size_t n = 0;
        // This walks the list from its start, so the cost grows with `i`. An index past the end
        // returns null.
        list_foreach(node, jar->cookies) if (n++ == i) return static_cast<VESK_COOKIE *>(node->ptr);
        return nullptr;
    }
    size_t size() const { return jar->cookies->nb_items; }
    std::string header(const char *host, const char *path, int https) const
    {
        K_STR *s = vesk_cookie_jar_build_header(jar, host, path, https);
        std::string out = s ? std::string(s->data, s->written) : "<none>";
        free_kstr(&s);
        return out;
    }
};

TEST(VeskCookie, ParsesPairAndAttributes)
{
    Jar j;
    // With no Domain attribute, the cookie's domain is the request host as given ("H.test"),
    // `host_only` is 1, and `expires` 0 marks a session cookie.
    vesk_cookie_jar_add_from_header(j.jar, "sid=abc; Path=/api; Secure; HttpOnly", "H.test");
    ASSERT_EQ(j.size(), 1u);
    VESK_COOKIE *c = j.at(0);
    EXPECT_STREQ(c->name, "sid");
    EXPECT_STREQ(c->value, "abc");
    EXPECT_STREQ(c->domain, "H.test");
    EXPECT_STREQ(c->path, "/api");
    EXPECT_EQ(c->secure, 1);
    EXPECT_EQ(c->httponly, 1);
    EXPECT_EQ(c->expires, 0);
    EXPECT_EQ(c->host_only, 1);

    // the value is kept as written, quotes and inner "=" included; leading ";" and ";;" are skipped
    vesk_cookie_jar_add_from_header(j.jar, ";  q=\"a=b c\";;path=/", "H.test");
    ASSERT_EQ(j.size(), 2u);
    EXPECT_STREQ(j.at(1)->name, "q");
    // The value is taken as written, quotes and inner "=" included, and is not unquoted.
    EXPECT_STREQ(j.at(1)->value, "\"a=b c\"");

    // a first segment without "=" stores nothing
    vesk_cookie_jar_add_from_header(j.jar, "bareword; Path=/", "H.test");
    EXPECT_EQ(j.size(), 2u);
}

TEST(VeskCookie, ControlCharactersAreRefusedWherePlantedCookiesWouldHide)
{
    // each value would put a control character into the jar and, through its file, a line of its own
    const std::string refused[] = {
        "a=1\nevil.test\tFALSE\t/\tFALSE\t0\tplanted\tx", // a line break in the value
        "a=1\rb",                                          // a bare carriage return
        "a=x\ty",                                          // a tab would split the file's fields
        "a\tb=1",                                          // ... in the name as well
        "n\x01=1",
        "a=\x7f",
        "a=1; Path=/p\nevil.test",                         // attributes go into the file too
        "a=1; Path=/p\tq",
        "a=1; Domain=h.test\x0b",
    };
    for (const std::string &value : refused) {
        Jar j;
        // Each refused header leaves the jar empty. No part of it, valid pair or attribute, is
        // stored.
        vesk_cookie_jar_add_from_header(j.jar, value.c_str(), "h.test");
        EXPECT_EQ(j.size(), 0u) << value;
    }
    // white space around the pair and its attributes is not part of them, and stays allowed
    Jar j;
    // Tabs and spaces around the pair and the attributes are trimmed, so "\tPath=/a\t" gives the
    // path "/a".
    vesk_cookie_jar_add_from_header(j.jar, "\t sid=1;\tPath=/a\t; Secure", "h.test");
    ASSERT_EQ(j.size(), 1u);
    EXPECT_STREQ(j.at(0)->name, "sid");
    EXPECT_STREQ(j.at(0)->path, "/a");
    EXPECT_EQ(j.at(0)->secure, 1);
    // bytes above the ASCII range (UTF-8 text) are not control characters
    vesk_cookie_jar_add_from_header(j.jar, "u=caf\xc3\xa9", "h.test");
    EXPECT_EQ(j.size(), 2u);
}

TEST(VeskCookie, FileNeverCarriesAControlCharacterInsideAField)
{
    vt::TempDir dir;
    std::string path = dir.file("jar.txt");
    Jar j;
    vesk_cookie_jar_add_from_header(j.jar, "good=1", "h.test");
    vesk_cookie_jar_add_from_header(j.jar, "bad=1", "h.test");
    vesk_cookie_jar_add_from_header(j.jar, "also=1", "h.test");
    // cookies that reached the jar some other way than a Set-Cookie value
    VESK_COOKIE *bad = j.at(1);
    // These values are planted directly because the header parser would refuse them. The save must
    // still skip them.
    free(bad->value);
    bad->value = strdup("1\nevil.test\tTRUE\t/\tFALSE\t0\tplanted\tx");
    VESK_COOKIE *also = j.at(2);
    free(also->path);
    also->path = strdup("/a\tb");
    ASSERT_EQ(vesk_cookie_jar_save(j.jar, path.c_str()), 0);
    const std::string text = vt::read_file(path);
    // Only the "good" cookie is written. A cookie with a newline in its value or a tab in its path
    // would break the one-line, seven-field layout.
    EXPECT_EQ(text, "# Vesk Cookie Jar (Netscape format)\n"
                    "# domain\tflag\tpath\tsecure\texpiry\tname\tvalue\n"
                    "h.test\tFALSE\t/\tFALSE\t0\tgood\t1\n");

    // a line with more than seven fields holds a tab inside its value: not a cookie this jar can keep
    ASSERT_TRUE(vt::write_file(path, "h.test\tFALSE\t/\tFALSE\t0\tv\tw\tx\n"
                                     "h.test\tFALSE\t/\tFALSE\t0\tcr\ta\rb\n"
                                     "h.test\tFALSE\t/\tFALSE\t0\tok\t1\r\n"));
    // On load, a line with eight fields and a line with a lone carriage return inside the value
    // are both skipped. A line ending in CRLF is accepted, with its "\r" removed.
    VESK_COOKIE_JAR *back = vesk_cookie_jar_load(path.c_str());
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->cookies->nb_items, 1u);
    EXPECT_STREQ(static_cast<VESK_COOKIE *>(back->cookies->start->ptr)->name, "ok");
    vesk_cookie_jar_free(&back);
}

TEST(VeskCookie, SameNameAndDomainUpdatesInPlace)
{
    Jar j;
    vesk_cookie_jar_add_from_header(j.jar, "a=1; Path=/x; Secure", "h.test");
    vesk_cookie_jar_add_from_header(j.jar, "b=2", "h.test");
    // The name matches and the host matches regardless of case, so cookie "a" is replaced where it
    // is, even though its path differs. All of its attributes come from the new header, which is
    // why `secure` becomes 0.
    vesk_cookie_jar_add_from_header(j.jar, "a=3; Path=/y", "H.TEST");
    ASSERT_EQ(j.size(), 2u);
    EXPECT_STREQ(j.at(0)->name, "a");
    EXPECT_STREQ(j.at(0)->value, "3");
    EXPECT_STREQ(j.at(0)->path, "/y");
    EXPECT_EQ(j.at(0)->secure, 0);
    // another host adds a cookie of its own
    vesk_cookie_jar_add_from_header(j.jar, "a=4", "other.test");
    EXPECT_EQ(j.size(), 3u);
}

struct DomainCase {
    const char *set_cookie;
    const char *from_host;
    const char *to_host;
    bool sent;
};

TEST(VeskCookie, DomainRules)
{
    // A case counts as sent only when the header equals "a=1". For example, Domain=.bank.test must
    // not match "evilbank.test", because the match must fall on a label boundary. An IP address is
    // only matched as a whole, so Domain=0.0.1 fails for 127.0.0.1. An empty Domain acts as if it
    // were absent.
    const DomainCase cases[] = {
        {"a=1", "bank.test", "bank.test", true},
        {"a=1", "bank.test", "BANK.test", true},
        {"a=1", "bank.test", "www.bank.test", false}, // host-only
        {"a=1; Domain=bank.test", "www.bank.test", "bank.test", true},
        {"a=1; Domain=.bank.test", "www.bank.test", "api.bank.test", true},
        {"a=1; Domain=bank.test", "www.bank.test", "a.b.bank.test", true},
        {"a=1; Domain=.bank.test", "bank.test", "evilbank.test", false},
        {"a=1; Domain=bank.test", "evil.test", "bank.test", false},      // foreign domain refused
        {"a=1; Domain=bank.test", "evil.test", "evil.test", false},      // ... and nothing stored
        {"a=1; Domain=www.bank.test", "bank.test", "www.bank.test", false}, // a child domain is not ours
        {"a=1; Domain=test", "bank.test", "other.test", false},          // bare top-level name
        {"a=1; Domain=", "bank.test", "bank.test", true},                // empty: host-only
        {"a=1; Domain=", "bank.test", "www.bank.test", false},
        {"a=1; Domain=0.0.1", "127.0.0.1", "127.0.0.1", false},
        {"a=1; Domain=127.0.0.1", "127.0.0.1", "127.0.0.1", true},
        {"a=1", "127.0.0.1", "127.0.0.1", true},
    };
    for (const DomainCase &c : cases) {
        Jar j;
        vesk_cookie_jar_add_from_header(j.jar, c.set_cookie, c.from_host);
        EXPECT_EQ(j.header(c.to_host, "/", 0) == "a=1", c.sent)
            << c.set_cookie << " from " << c.from_host << " to " << c.to_host;
    }
}

TEST(VeskCookie, DomainAndPathMatchers)
{
    struct {
        const char *domain;
        const char *host;
        int host_only;
        int want;
    } domains[] = {
        {"bank.test", "bank.test", 0, 1},   {".bank.test", "x.bank.test", 0, 1}, {"bank.test", "evilbank.test", 0, 0},
        {"bank.test", "x.bank.test", 1, 0}, {"0.0.1", "127.0.0.1", 0, 0},        {nullptr, "a", 0, 0},
        {"a", nullptr, 0, 0},
    };
    // The third argument is host_only. When it is set, only an exact host matches. A null domain
    // or host never matches.
    for (auto &d : domains)
        EXPECT_EQ(_cookie_domain_matches(d.domain, d.host, d.host_only), d.want)
            << (d.domain ? d.domain : "(null)") << " " << (d.host ? d.host : "(null)");

    struct {
        const char *cookie;
        const char *request;
        int want;
    } paths[] = {
        {"/a", "/a", 1},   {"/a", "/a/b", 1}, {"/a", "/ab", 0}, {"/a", "/", 0},    {"/a/", "/a/b", 1},
        {"/", "/any", 1},  {"/a", "", 0},     {"/", "", 1},     {nullptr, "/x", 1}, {"/x", nullptr, 1},
    };
    // A cookie path matches the same path or a path below it at a "/" boundary, so "/a" matches
    // "/a/b" but not "/ab". An empty request path matches only "/". A null on either side matches.
    for (auto &p : paths)
        EXPECT_EQ(_cookie_path_matches(p.cookie, p.request), p.want)
            << (p.cookie ? p.cookie : "(null)") << " " << (p.request ? p.request : "(null)");
}

TEST(VeskCookie, SecureOnlyOverHttpsAndJoinOrder)
{
    Jar j;
    vesk_cookie_jar_add_from_header(j.jar, "s=1; Secure", "h.test");
    vesk_cookie_jar_add_from_header(j.jar, "p=2", "h.test");
    EXPECT_EQ(j.header("h.test", "/", 0), "p=2");
    // Cookies are joined with "; " in jar order, so the Secure cookie added first comes first over
    // HTTPS.
    EXPECT_EQ(j.header("h.test", "/", 1), "s=1; p=2");
    EXPECT_EQ(j.header("other.test", "/", 1), "<none>");
    // A null jar or a null host gives a null header.
    EXPECT_EQ(vesk_cookie_jar_build_header(nullptr, "h.test", "/", 1), nullptr);
    EXPECT_EQ(vesk_cookie_jar_build_header(j.jar, nullptr, "/", 1), nullptr);
}

TEST(VeskCookie, ExpiryRules)
{
    int64_t now = now_s();
    {
        Jar j;
        vesk_cookie_jar_add_from_header(j.jar, "a=1; mAX-aGe=3600", "h.test");
        ASSERT_EQ(j.size(), 1u);
        // Attribute names match regardless of case. The expiry falls between now plus 3600 read
        // before and after the add, which allows for a clock tick during the call.
        EXPECT_GE(j.at(0)->expires, now + 3600);
        EXPECT_LE(j.at(0)->expires, now_s() + 3600);
    }
    {
        // servers use the largest 32-bit value for "forever": it must not wrap
        Jar j;
        vesk_cookie_jar_add_from_header(j.jar, "a=1; Max-Age=2147483647", "h.test");
        ASSERT_EQ(j.size(), 1u);
        // 2147483647 added to the current time in seconds needs more than 32 bits, and the cookie
        // must still be sent.
        EXPECT_GE(j.at(0)->expires, now + 2147483647LL);
        EXPECT_EQ(j.header("h.test", "/", 0), "a=1");
        vesk_cookie_jar_add_from_header(j.jar, "b=1; Max-Age=99999999999999999999999", "h.test");
        // A Max-Age too large for 64 bits is capped at INT64_MAX, not wrapped.
        EXPECT_EQ(j.at(1)->expires, INT64_MAX);
    }
    // A zero or negative Max-Age, or any past Expires in either date style, deletes the existing
    // "a" and stops the new "b" from being stored, leaving only "keep".
    for (const char *gone : {"Max-Age=0", "Max-Age=-1", "Expires=Thu, 01 Jan 1970 00:00:01 GMT",
                             "expires=Wed, 21-Oct-2015 07:28:00 GMT"}) {
        // a cookie set and then deleted leaves the jar; a new one is never stored
        Jar j;
        vesk_cookie_jar_add_from_header(j.jar, "a=1", "h.test");
        vesk_cookie_jar_add_from_header(j.jar, "keep=1", "h.test");
        vesk_cookie_jar_add_from_header(j.jar, (std::string("a=; ") + gone).c_str(), "h.test");
        vesk_cookie_jar_add_from_header(j.jar, (std::string("b=2; ") + gone).c_str(), "h.test");
        EXPECT_EQ(j.header("h.test", "/", 0), "keep=1") << gone;
        EXPECT_EQ(j.size(), 1u) << gone;
    }
    {
        // a future Expires is kept; Max-Age wins over Expires in either order
        Jar j;
        vesk_cookie_jar_add_from_header(j.jar, "a=1; Expires=Fri, 01 Jan 2100 00:00:00 GMT", "h.test");
        ASSERT_EQ(j.size(), 1u);
        // Midnight on 1 January 2100 UTC is 4102444800 seconds after the epoch.
        EXPECT_EQ(j.at(0)->expires, 4102444800LL);
        // Here Max-Age comes before a past Expires, and the cookie is kept with a future expiry.
        vesk_cookie_jar_add_from_header(j.jar, "b=1; Max-Age=60; Expires=Thu, 01 Jan 1970 00:00:01 GMT", "h.test");
        ASSERT_EQ(j.size(), 2u);
        EXPECT_GT(j.at(1)->expires, now);
        // an unreadable Expires or Max-Age is ignored: no expiry
        vesk_cookie_jar_add_from_header(j.jar, "c=1; Expires=soon; Max-Age=12x", "h.test");
        ASSERT_EQ(j.size(), 3u);
        EXPECT_EQ(j.at(2)->expires, 0);
    }
    {
        // a cookie whose expiry passed (as read from a file) is not sent
        Jar j;
        vesk_cookie_jar_add_from_header(j.jar, "a=1", "h.test");
        // This sets an expiry ten seconds in the past, as a loaded file could, to check that
        // building the header skips expired cookies.
        j.at(0)->expires = now - 10;
        EXPECT_EQ(j.header("h.test", "/", 0), "<none>");
    }
}

TEST(VeskCookie, DateGrammar)
{
    struct {
        const char *text;
        int64_t want;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
        {"Sun Nov  6 08:49:37 1994", 784111777},
        {"06 nov 2094 08:49:37", 3939871777LL},
        {"Sun, 31 Feb 1994 08:49:37 GMT", -1},
        {"Sun, 06 Nov 1994 24:00:00 GMT", -1},
        {"Sun, 06 Nov 1994", -1},
        {"", -1},
    };
    // The three date styles give the same instant, 784111777, and a two-digit year 94 is read as
    // 1994. The result for 2094 is above the 32-bit signed range. An impossible day, hour 24, a
    // missing time, or an empty text return -1.
    for (auto &c : cases)
        EXPECT_EQ(_cookie_parse_date(c.text), c.want) << c.text;
}

TEST(VeskCookie, FileRoundTripAndLayout)
{
    vt::TempDir dir;
    std::string path = dir.file("jar.txt");
    Jar j;
    vesk_cookie_jar_add_from_header(j.jar, "host=1; Path=/p", "h.test");
    vesk_cookie_jar_add_from_header(j.jar, "dom=2; Domain=.h.test; Secure; HttpOnly", "www.h.test");
    vesk_cookie_jar_add_from_header(j.jar, "far=3; Max-Age=2147483647", "h.test");
    // empty fields stay empty: an empty value, a nameless cookie, a cookie of a URL without a host
    vesk_cookie_jar_add_from_header(j.jar, "empty=", "h.test");
    // "=nameless" is stored with an empty name, and an empty host gives an empty domain. Both must
    // survive as empty fields in the file.
    vesk_cookie_jar_add_from_header(j.jar, "=nameless", "h.test");
    vesk_cookie_jar_add_from_header(j.jar, "nohost=1", "");
    int64_t far = j.at(2)->expires;
    ASSERT_EQ(vesk_cookie_jar_save(j.jar, path.c_str()), 0);

    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string text = vt::read_file(path);
    // A domain cookie (`host_only` 0) is written with a leading "." and the flag TRUE. A path that
    // was not given is saved as "/". Session cookies have the expiry 0.
    EXPECT_EQ(text, "# Vesk Cookie Jar (Netscape format)\n"
                    "# domain\tflag\tpath\tsecure\texpiry\tname\tvalue\n"
                    "h.test\tFALSE\t/p\tFALSE\t0\thost\t1\n"
                    ".h.test\tTRUE\t/\tTRUE\t0\tdom\t2\n"
                    "h.test\tFALSE\t/\tFALSE\t" +
                        std::to_string(far) +
                        "\tfar\t3\n"
                        "h.test\tFALSE\t/\tFALSE\t0\tempty\t\n"
                        "h.test\tFALSE\t/\tFALSE\t0\t\tnameless\n"
                        "\tFALSE\t/\tFALSE\t0\tnohost\t1\n");

    VESK_COOKIE_JAR *back = vesk_cookie_jar_load(path.c_str());
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->cookies->nb_items, 6u);
    size_t i = 0;
    list_foreach(node, back->cookies)
    {
        const VESK_COOKIE *a = j.at(i++), *b = static_cast<VESK_COOKIE *>(node->ptr);
        EXPECT_STREQ(a->name, b->name);
        EXPECT_STREQ(a->value, b->value);
        EXPECT_STREQ(a->domain, b->domain);
        EXPECT_STREQ(a->path, b->path);
        EXPECT_EQ(a->secure, b->secure);
        EXPECT_EQ(a->expires, b->expires);
        EXPECT_EQ(a->host_only, b->host_only);
        // HttpOnly is not written in this layout, so every loaded cookie has `httponly` 0.
        EXPECT_EQ(b->httponly, 0);
    }
    // saving what was loaded gives the same bytes
    std::string again = dir.file("again.txt");
    ASSERT_EQ(vesk_cookie_jar_save(back, again.c_str()), 0);
    // The loaded jar saves to the same bytes, so save and load are inverse for this layout.
    EXPECT_EQ(vt::read_file(again), text);
    vesk_cookie_jar_free(&back);
    EXPECT_EQ(back, nullptr);
}

TEST(VeskCookie, LoadsForeignLines)
{
    vt::TempDir dir;
    std::string path = dir.file("jar.txt");
    // The file mixes a comment, blank and CRLF-only lines, a "#HttpOnly_" line, an empty domain, a
    // six-field line, a five-field line, and a last line with no newline.
    ASSERT_TRUE(vt::write_file(path, "# comment\n"
                                     "\n"
                                     "\r\n"
                                     "#HttpOnly_.site.test\tTRUE\t/\tFALSE\t4102444800\tho\tv1\r\n"
                                     "\tFALSE\t/\tFALSE\t0\tnodomain\tv2\n"
                                     "site.test\tFALSE\t/\tFALSE\t0\tnovalue\n"
                                     "short\tFALSE\t/\tFALSE\t0\n"
                                     "site.test\tFALSE\t/\tFALSE\t9999999999\tbig\tv w"));
    VESK_COOKIE_JAR *jar = vesk_cookie_jar_load(path.c_str());
    ASSERT_NE(jar, nullptr);
    std::vector<const VESK_COOKIE *> got;
    list_foreach(node, jar->cookies) got.push_back(static_cast<VESK_COOKIE *>(node->ptr));
    // Only the five-field "short" line is dropped. The six-field line is read with an empty value.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_STREQ(got[0]->name, "ho");
    EXPECT_EQ(got[0]->httponly, 1);
    // The "#HttpOnly_" prefix sets `httponly`, and the leading "." is removed from the stored
    // domain while `host_only` is cleared.
    EXPECT_STREQ(got[0]->domain, "site.test");
    EXPECT_EQ(got[0]->host_only, 0);
    EXPECT_EQ(got[0]->expires, 4102444800LL);
    EXPECT_STREQ(got[0]->value, "v1");
    EXPECT_STREQ(got[1]->name, "nodomain"); // an empty field is a field
    EXPECT_STREQ(got[1]->domain, "");
    EXPECT_STREQ(got[2]->name, "novalue");
    EXPECT_STREQ(got[2]->value, "");
    EXPECT_EQ(got[3]->expires, 9999999999LL);
    // The value keeps its inner space, and an expiry above 32 bits is read in full.
    EXPECT_STREQ(got[3]->value, "v w");
    vesk_cookie_jar_free(&jar);

    // A missing file and a null path both return null.
    EXPECT_EQ(vesk_cookie_jar_load(dir.file("missing").c_str()), nullptr);
    EXPECT_EQ(vesk_cookie_jar_load(nullptr), nullptr);
}

TEST(VeskCookie, FailedSaveKeepsOldFile)
{
    vt::TempDir dir;
    std::string path = dir.file("jar.txt");
    ASSERT_TRUE(vt::write_file(path, "old"));
    Jar j;
    vesk_cookie_jar_add_from_header(j.jar, "a=1", "h.test");
    // the disk fills up half-way through the new file
    VT_IN_CHILD(ASSERT_TRUE(vt::limit_file_size(40)); EXPECT_EQ(vesk_cookie_jar_save(j.jar, path.c_str()), -1));
    EXPECT_EQ(vt::read_file(path), "old");
    // A path under a folder that does not exist, a null jar, and a null path each return -1.
    EXPECT_EQ(vesk_cookie_jar_save(j.jar, dir.file("no/such/folder").c_str()), -1);
    EXPECT_EQ(vesk_cookie_jar_save(nullptr, path.c_str()), -1);
    EXPECT_EQ(vesk_cookie_jar_save(j.jar, nullptr), -1);
}

} // namespace
