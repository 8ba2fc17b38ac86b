/*
 * Keeps HTTP cookies in a jar. It parses Set-Cookie values into VESK_COOKIE records held in a
 * generic list, builds the Cookie request header from the records that match a host, path and
 * scheme, and reads and writes a tab-separated jar file. A record is identified by its name,
 * compared exactly, and its domain, compared without case. A later Set-Cookie for the same pair
 * updates that record in place, and an expiry that has already passed deletes it. Expiry is in
 * whole seconds since the epoch, and 0 means a session cookie with no expiry. The plain jar
 * functions take no lock; the vesk_cookie_send_* wrappers hold the VESK_COOKIE_SEND mutex, when
 * one is set, around each jar call.
 */
#include "vesk_cookie.h"

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "k_platform.h"
#include "k_time.h"
#include "vesk_request.h"

namespace {

// Integer division drops the nanoseconds, giving whole seconds, the unit of every expiry in the
// jar.
int64_t _now_seconds()
{
    return kp_realtime_ns() / 1000000000LL;
}

// Only spaces and tabs are trimmed, from both ends; other whitespace stays in the view.
std::string_view _trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

/* No control character: a cookie's texts travel in a header line and in one line of the jar file, which a
 * line break or a tab inside them would split (RFC 6265 cookie octets exclude every control character). */
bool _text_ok(std::string_view s)
{
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

// The lengths must match first, so the compare covers exactly those bytes; two empty views count
// as equal without calling strncasecmp.
bool _iequals(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && (a.empty() || strncasecmp(a.data(), b.data(), a.size()) == 0);
}

/* A host written as an address never gets cookies of a parent domain: "1.2.3.4" does not lie within "2.3.4". */
bool _is_ip_address(std::string_view host)
{
    if (host.find(':') != std::string_view::npos)
        return true;
    if (host.empty())
        return false;
    for (char c : host)
        if (!((c >= '0' && c <= '9') || c == '.'))
            return false;
    return true;
}

// Returns a new NUL-terminated malloc'd copy that the caller frees. An empty view gives "" rather
// than nullptr, and nullptr means only that malloc failed. memcpy is skipped for an empty view,
// whose data() may be null.
char *_dup(std::string_view s)
{
    char *copy = static_cast<char *>(malloc(s.size() + 1));
    if (!copy)
        return nullptr;
    if (!s.empty())
        memcpy(copy, s.data(), s.size());
    copy[s.size()] = '\0';
    return copy;
}

// Copies all four texts but leaves the flags and expires for the caller to set. If any copy fails,
// the partly built cookie is freed and nullptr is returned.
VESK_COOKIE *_cookie_new(std::string_view name, std::string_view value, std::string_view domain,
                         std::string_view path)
{
    VESK_COOKIE *cookie = nullptr;
    Malloc(cookie, VESK_COOKIE, 1);
    if (!cookie)
        return nullptr;
    cookie->name = _dup(name);
    cookie->value = _dup(value);
    cookie->domain = _dup(domain);
    cookie->path = _dup(path);
    if (!cookie->name || !cookie->value || !cookie->domain || !cookie->path) {
        k_log(ERR, "vesk_cookie: allocation failed");
        vesk_cookie_free(cookie);
        return nullptr;
    }
    return cookie;
}

// The new copy is made before the old text is freed, so a failed allocation leaves the field
// holding its previous text.
bool _replace_text(char **field, std::string_view text)
{
    char *copy = _dup(text);
    if (!copy)
        return false;
    free(*field);
    *field = copy;
    return true;
}

// Stops at INT64_MAX instead of overflowing, so now plus a huge Max-Age becomes INT64_MAX.
int64_t _saturating_add(int64_t a, int64_t b)
{
    if (b > 0 && a > INT64_MAX - b)
        return INT64_MAX;
    return a + b;
}

/* The leading digits of a token (at most max_digits, at least min_digits), when followed by nothing or a
 * non-digit; -1 otherwise. */
int _token_number(std::string_view token, size_t min_digits, size_t max_digits, size_t *used)
{
    size_t n = 0;
    int value = 0;
    while (n < token.size() && token[n] >= '0' && token[n] <= '9') {
        // A digit past max_digits rejects the whole token. With max_digits 2, "123" gives -1 while
        // "12:" gives 12. A day token can therefore never be four digits, and such a token falls
        // through to the year test.
        if (n == max_digits)
            return -1;
        value = value * 10 + (token[n] - '0');
        n++;
    }
    if (n < min_digits)
        return -1;
    if (used)
        *used = n;
    return value;
}

// Accepts "h:m:s" with one or two digits in each part, so "9:05:7" gives 9, 5 and 7. Text after
// the seconds is ignored, and ranges are checked by the caller. The outputs are written only on
// success.
bool _parse_time_token(std::string_view token, int *h, int *m, int *s)
{
    int parts[3];
    size_t pos = 0;
    for (int i = 0; i < 3; i++) {
        size_t used = 0;
        int v = _token_number(token.substr(pos), 1, 2, &used);
        if (v < 0)
            return false;
        parts[i] = v;
        pos += used;
        if (i < 2) {
            if (pos >= token.size() || token[pos] != ':')
                return false;
            pos++;
        }
    }
    *h = parts[0];
    *m = parts[1];
    *s = parts[2];
    return true;
}

bool _is_date_delimiter(unsigned char c)
{
    // Digits, letters and ':' are not delimiters, so a time like "07:28:00" stays one token.
    return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

// A token matches a month by its first three letters, without case, so "October" counts as "oct".
const char *const MONTHS[12] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};

/* The attribute part of one Set-Cookie value. */
struct Attributes {
    // The views point into the header value given to vesk_cookie_jar_add_from_header and are valid
    // only during that call. Each has_ flag tells an absent attribute from a present one.
    std::string_view domain;
    bool has_domain = false;
    std::string_view path;
    bool has_path = false;
    bool secure = false;
    bool httponly = false;
    bool has_max_age = false;
    int64_t max_age = 0;
    bool has_expires = false;
    int64_t expires = 0;
};

// A segment splits at its first '='; without one, the value is empty, which suits the bare flags
// "Secure" and "HttpOnly". Unknown keys are ignored, and a repeated attribute overwrites the
// earlier one.
void _read_attribute(std::string_view segment, Attributes *attrs)
{
    size_t eq = segment.find('=');
    std::string_view key = _trim(segment.substr(0, eq));
    std::string_view value = eq == std::string_view::npos ? std::string_view() : _trim(segment.substr(eq + 1));
    if (_iequals(key, "domain")) {
        /* An empty Domain is ignored as if absent; one leading dot is decoration. */
        if (!value.empty() && value.front() == '.')
            value.remove_prefix(1);
        if (!value.empty()) {
            attrs->domain = value;
            attrs->has_domain = true;
        }
    } else if (_iequals(key, "path")) {
        /* A Path that is not absolute falls back to the default "/". */
        attrs->path = (!value.empty() && value.front() == '/') ? value : std::string_view("/");
        attrs->has_path = true;
    } else if (_iequals(key, "secure")) {
        attrs->secure = true;
    } else if (_iequals(key, "httponly")) {
        attrs->httponly = true;
    } else if (_iequals(key, "max-age")) {
        std::string_view digits = value;
        bool negative = !digits.empty() && digits.front() == '-';
        if (negative)
            digits.remove_prefix(1);
        if (digits.empty())
            return;
        int64_t n = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return; /* not a number: the attribute is ignored */
            // Once n passes (INT64_MAX - 9) / 10 it becomes INT64_MAX and stays there for the
            // remaining digits, so negating it cannot overflow.
            n = n > (INT64_MAX - 9) / 10 ? INT64_MAX : n * 10 + (c - '0');
        }
        attrs->has_max_age = true;
        // "-0" gives 0, which the caller treats as a deletion, just like any negative value.
        attrs->max_age = negative ? -n : n;
    } else if (_iequals(key, "expires")) {
        // The copy gives _cookie_parse_date the NUL-terminated text it needs, since the view sits
        // inside the longer header. An Expires that does not parse (-1) is ignored.
        std::string text(value);
        int64_t t = _cookie_parse_date(text.c_str());
        if (t >= 0) {
            attrs->has_expires = true;
            attrs->expires = t;
        }
    }
}

// This is a linear scan. Path is not part of a cookie's identity, so the same name and domain with
// another path reuses one record.
LIST_NODE *_find_cookie(VESK_COOKIE_JAR *jar, const char *name, const char *domain)
{
    list_foreach(node, jar->cookies)
    {
        VESK_COOKIE *c = static_cast<VESK_COOKIE *>(node->ptr);
        if (c->name && c->domain && strcmp(c->name, name) == 0 && strcasecmp(c->domain, domain) == 0)
            return node;
    }
    return nullptr;
}

} // namespace

// Tokens are runs of non-delimiters. Each token fills the first free slot it fits, tried in the
// order time, day, month, year. For "Wed, 21 Oct 2015 07:28:00 GMT", "Wed" fits nothing, "21"
// becomes the day, "Oct" the month, "2015" the year (the day slot is taken), "07:28:00" the time,
// and "GMT" is skipped.
int64_t _cookie_parse_date(const char *text)
{
    if (!text)
        return -1;
    bool found_time = false, found_day = false, found_month = false, found_year = false;
    int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
    std::string_view s(text);
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && _is_date_delimiter(static_cast<unsigned char>(s[i])))
            i++;
        size_t start = i;
        while (i < s.size() && !_is_date_delimiter(static_cast<unsigned char>(s[i])))
            i++;
        std::string_view token = s.substr(start, i - start);
        if (token.empty())
            continue;
        int v;
        if (!found_time && _parse_time_token(token, &hour, &minute, &second)) {
            found_time = true;
        } else if (!found_day && (v = _token_number(token, 1, 2, nullptr)) >= 0) {
            found_day = true;
            day = v;
        } else if (!found_month && token.size() >= 3 && [&] {
                       for (int m = 0; m < 12; m++)
                           if (strncasecmp(token.data(), MONTHS[m], 3) == 0) {
                               month = m + 1;
                               return true;
                           }
                       return false;
                   }()) {
            found_month = true;
        } else if (!found_year && (v = _token_number(token, 2, 4, nullptr)) >= 0) {
            found_year = true;
            year = v;
        }
    }
    if (!(found_time && found_day && found_month && found_year))
        return -1;
    // Two-digit years are widened: 94 becomes 1994 and 15 becomes 2015. Other values stay as read
    // and must then reach 1601.
    if (year >= 70 && year <= 99)
        year += 1900;
    else if (year >= 0 && year <= 69)
        year += 2000;
    if (day < 1 || day > 31 || year < 1601 || hour > 23 || minute > 59 || second > 59)
        return -1;
    // A day past the month's length, such as 31 Apr, rejects the date. The month is always 1 to 12
    // here because it comes from the table index.
    if (static_cast<uint32_t>(day) > days_in_month(year, static_cast<uint32_t>(month)))
        return -1;
    int64_t out = 0;
    if (!k_civil_to_time(year, static_cast<uint32_t>(month), static_cast<uint32_t>(day), static_cast<uint32_t>(hour),
                         static_cast<uint32_t>(minute), static_cast<uint32_t>(second), &out))
        return -1;
    /* Dates before 1970 mean "long ago"; 0 would read as "no expiry", so they become 1. */
    return out > 0 ? out : 1;
}

// One leading dot on the stored domain is ignored. An equal name (without case) always matches.
// Beyond that, a host-only cookie, an empty domain or an address host never matches, while
// "a.b.test" does fall within "b.test".
int _cookie_domain_matches(const char *domain, const char *host, int host_only)
{
    if (!domain || !host)
        return 0;
    std::string_view d(domain), h(host);
    if (!d.empty() && d.front() == '.')
        d.remove_prefix(1);
    if (_iequals(d, h))
        return 1;
    if (host_only || d.empty() || _is_ip_address(h))
        return 0;
    /* the host must end with "." followed by the domain: ".bank.test" never covers "evilbank.test" */
    return h.size() > d.size() && h[h.size() - d.size() - 1] == '.' && _iequals(h.substr(h.size() - d.size()), d);
}

// A null text on either side counts as a match, and an empty request path counts as "/". The
// cookie path must be a prefix that ends at a '/' boundary: "/docs" matches "/docs" and "/docs/a"
// but not "/docsx".
int _cookie_path_matches(const char *cookie_path, const char *request_path)
{
    if (!cookie_path || !request_path)
        return 1;
    std::string_view c(cookie_path), r(request_path);
    if (r.empty())
        r = "/";
    if (r.substr(0, c.size()) != c)
        return 0;
    if (r.size() == c.size())
        return 1;
    return (!c.empty() && c.back() == '/') || r[c.size()] == '/';
}

// The jar is freed again if its list cannot be created, so a non-null result always has a list.
VESK_COOKIE_JAR *vesk_cookie_jar_new(void)
{
    VESK_COOKIE_JAR *jar = nullptr;
    Malloc(jar, VESK_COOKIE_JAR, 1);
    if (!jar)
        return nullptr;
    jar->cookies = new_generic_list(LIST_UNLIMITED);
    if (!jar->cookies) {
        free(jar);
        return nullptr;
    }
    return jar;
}

// Takes the caller's pointer so it can null it; null or already freed jars are ignored.
void vesk_cookie_jar_free(VESK_COOKIE_JAR **jar)
{
    if (!jar || !*jar)
        return;
    if ((*jar)->cookies)
        list_destroy(&(*jar)->cookies);
    free(*jar);
    *jar = nullptr;
}

// Takes void * so it can be handed to list_push as the destructor for each cookie.
void vesk_cookie_free(void *ptr)
{
    VESK_COOKIE *cookie = static_cast<VESK_COOKIE *>(ptr);
    if (!cookie)
        return;
    free(cookie->name);
    free(cookie->value);
    free(cookie->domain);
    free(cookie->path);
    free(cookie);
}

void vesk_cookie_jar_add_from_header(VESK_COOKIE_JAR *jar, const char *header_value, const char *host)
{
    if (!jar || !jar->cookies || !header_value || !host)
        return;
    std::string_view rest(header_value);
    /* A tab may only stand next to a separator, where it is trimmed; any other control character means the
     * value was not one header line to begin with. */
    for (unsigned char c : rest)
        if ((c < 0x20 && c != '\t') || c == 0x7f)
            return;
    // Splits on ';' and drops empty segments. The first segment is the name=value pair, and the
    // rest are attributes.
    std::vector<std::string_view> segments;
    while (!rest.empty()) {
        size_t semi = rest.find(';');
        std::string_view seg = rest.substr(0, semi);
        if (!seg.empty())
            segments.push_back(seg);
        if (semi == std::string_view::npos)
            break;
        rest.remove_prefix(semi + 1);
    }
    if (segments.empty())
        return;
    std::string_view pair = segments[0];
    size_t eq = pair.find('=');
    // A pair without '=' drops the whole header.
    if (eq == std::string_view::npos)
        return;
    // Only leading blanks are trimmed from the name. The value is kept exactly as sent.
    std::string_view name = pair.substr(0, eq);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
        name.remove_prefix(1);
    std::string_view value = pair.substr(eq + 1);

    Attributes attrs;
    for (size_t i = 1; i < segments.size(); i++)
        _read_attribute(segments[i], &attrs);
    // Tabs passed the earlier check, so a tab left inside any stored text rejects the cookie here.
    if (!_text_ok(name) || !_text_ok(value) || !_text_ok(attrs.path) || !_text_ok(attrs.domain))
        return;

    std::string_view host_view(host);
    std::string domain;
    int host_only = 1;
    if (attrs.has_domain) {
        /* A server may only set cookies for a domain it lies within; anything else is dropped whole. */
        std::string wanted(attrs.domain);
        if (!_cookie_domain_matches(wanted.c_str(), host, 0))
            return;
        /* a bare top-level name ("test") would reach every site below it */
        if (wanted.find('.') == std::string::npos && !_iequals(wanted, host_view))
            return;
        domain = wanted;
        host_only = _iequals(wanted, host_view) && _is_ip_address(host_view) ? 1 : 0;
    } else {
        // Without a Domain attribute the cookie belongs to the exact host, and host_only stays 1.
        domain = host;
    }

    // Max-Age wins over Expires. Max-Age=3600 at now 1000 gives 4600. Expires exactly equal to now
    // is kept. With neither attribute, expires stays 0, a session cookie.
    int64_t expires = 0;
    bool remove = false;
    if (attrs.has_max_age) {
        if (attrs.max_age <= 0)
            remove = true;
        else
            expires = _saturating_add(_now_seconds(), attrs.max_age);
    } else if (attrs.has_expires) {
        if (attrs.expires < _now_seconds())
            remove = true;
        else
            expires = attrs.expires;
    }

    std::string name_text(name);
    // The lookup uses the final domain, so a Domain attribute with a leading dot finds the same
    // record as one without.
    LIST_NODE *existing = _find_cookie(jar, name_text.c_str(), domain.c_str());
    if (remove) {
        /* a past expiry is how servers delete a cookie (a log-out, for instance) */
        if (existing)
            vesk_cookie_free(remove_list_node_f(jar->cookies, existing));
        return;
    }
    std::string_view path = attrs.has_path ? attrs.path : std::string_view("/");
    // Updating in place keeps the record's position in the list, and with it its place in the
    // built header.
    if (existing) {
        VESK_COOKIE *c = static_cast<VESK_COOKIE *>(existing->ptr);
        if (!_replace_text(&c->value, value) || !_replace_text(&c->path, path)) {
            k_log(ERR, "vesk_cookie: allocation failed");
            return;
        }
        c->secure = attrs.secure;
        c->httponly = attrs.httponly;
        c->expires = expires;
        c->host_only = host_only;
        return;
    }
    // A new cookie goes to the end of the list; if the push fails, it is freed.
    VESK_COOKIE *cookie = _cookie_new(name, value, domain, path);
    if (!cookie)
        return;
    cookie->secure = attrs.secure;
    cookie->httponly = attrs.httponly;
    cookie->expires = expires;
    cookie->host_only = host_only;
    if (!list_push(jar->cookies, cookie, vesk_cookie_free))
        vesk_cookie_free(cookie);
}

// Cookies that have expired stay in the list but are skipped here. Secure cookies are sent only
// when https is set, and a null path passes the path test. The result reads "a=1; b=2" in list
// order. The caller owns it, and nullptr means no cookie matched or memory ran out.
K_STR *vesk_cookie_jar_build_header(VESK_COOKIE_JAR *jar, const char *host, const char *path, int https)
{
    if (!jar || !jar->cookies || !host)
        return nullptr;
    K_STR *out = new_kstr(VESK_COOKIE_HEADER_INITIAL);
    if (!out)
        return nullptr;
    int64_t now = _now_seconds();
    bool any = false;
    list_foreach(node, jar->cookies)
    {
        const VESK_COOKIE *c = static_cast<const VESK_COOKIE *>(node->ptr);
        if (!c->name || !c->value)
            continue;
        if (c->expires > 0 && c->expires < now)
            continue;
        if (!_cookie_domain_matches(c->domain, host, c->host_only) || !_cookie_path_matches(c->path, path))
            continue;
        if (c->secure && !https)
            continue;
        if (!kstrprintf_cat_ex(&out, "%s%s=%s", any ? "; " : "", c->name, c->value)) {
            free_kstr(&out);
            return nullptr;
        }
        any = true;
    }
    if (!any) {
        free_kstr(&out);
        return nullptr;
    }
    return out;
}

std::string vesk_cookie_jar_text(const VESK_COOKIE_JAR *jar, bool for_curl)
{
    // Each line has seven tab-separated fields: domain, subdomain flag, path, secure flag, expiry,
    // name and value.
    std::string text = VESK_COOKIE_FILE_HEADER "# domain\tflag\tpath\tsecure\texpiry\tname\tvalue\n";
    if (!jar || !jar->cookies)
        return text;
    list_foreach(node, jar->cookies)
    {
        const VESK_COOKIE *c = static_cast<const VESK_COOKIE *>(node->ptr);
        if (!c->name)
            continue;
        const char *domain = c->domain ? c->domain : "";
        const char *path = c->path ? c->path : "/";
        const char *value = c->value ? c->value : "";
        if (!_text_ok(domain) || !_text_ok(path) || !_text_ok(c->name) || !_text_ok(value)) {
            k_log(WARNING, "vesk_cookie: a cookie with a control character in its texts is left out of the jar file");
            continue;
        }
        // The curl text also leaves out cookies with an empty name or domain.
        if (for_curl && (!c->name[0] || !domain[0]))
            continue;
        /* domain cookies carry the leading dot and the TRUE flag, as every reader of this layout expects */
        std::string line = c->host_only ? std::string(domain) : "." + std::string(domain);
        line += c->host_only ? "\tFALSE\t" : "\tTRUE\t";
        line += path;
        line += c->secure ? "\tTRUE\t" : "\tFALSE\t";
        char expiry[32];
        // A session cookie is written with expiry 0.
        snprintf(expiry, sizeof expiry, "%" PRId64, c->expires > 0 ? c->expires : (int64_t)0);
        line += expiry;
        line += '\t';
        line += c->name;
        line += '\t';
        line += value;
        line += '\n';
        text += line;
    }
    return text;
}

// The whole text is built in memory and written atomically with mode 0600. A std::bad_alloc while
// building it becomes -1, so no exception leaves this function.
int vesk_cookie_jar_save(const VESK_COOKIE_JAR *jar, const char *file_path)
{
    if (!jar || !file_path)
        return -1;
    try {
        const std::string text = vesk_cookie_jar_text(jar, false);
        return kp_write_file_atomic(file_path, text.data(), text.size(), 0600) ? 0 : -1;
    } catch (const std::bad_alloc &) {
        k_log(ERR, "vesk_cookie: no memory for the jar file");
        return -1;
    }
}

// Returns nullptr only when the file cannot be opened or the jar cannot be allocated. Bad lines
// are skipped one by one, so a jar may come back empty. The "e" mode flag opens the file
// close-on-exec.
VESK_COOKIE_JAR *vesk_cookie_jar_load(const char *file_path)
{
    if (!file_path)
        return nullptr;
    FILE *f = fopen(file_path, "re");
    if (!f)
        return nullptr;
    VESK_COOKIE_JAR *jar = vesk_cookie_jar_new();
    if (!jar) {
        fclose(f);
        return nullptr;
    }
    std::string line;
    int ch = 0;
    while (ch != EOF) {
        line.clear();
        while ((ch = fgetc(f)) != EOF && ch != '\n')
            line += static_cast<char>(ch);
        // A last line without a newline is still read; the loop stops only when EOF arrives with
        // nothing read.
        if (ch == EOF && line.empty())
            break;
        int httponly = 0;
        std::string_view text(line);
        // A line with this prefix has the prefix removed and is read as an HttpOnly cookie. Other
        // lines that are empty, start with '#' or start with '\r' are skipped.
        if (text.substr(0, strlen(VESK_COOKIE_HTTPONLY_PREFIX)) == VESK_COOKIE_HTTPONLY_PREFIX) {
            text.remove_prefix(strlen(VESK_COOKIE_HTTPONLY_PREFIX));
            httponly = 1;
        } else if (text.empty() || text.front() == '#' || text.front() == '\r') {
            continue;
        }
        // Removes the '\r' left by CRLF line endings.
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
            text.remove_suffix(1);
        /* Every tab ends a field: an empty name, value or domain stays empty instead of moving the fields
         * after it. */
        std::vector<std::string_view> fields;
        for (size_t pos = 0;;) {
            size_t tab = text.find('\t', pos);
            fields.push_back(text.substr(pos, tab == std::string_view::npos ? std::string_view::npos : tab - pos));
            if (tab == std::string_view::npos)
                break;
            pos = tab + 1;
        }
        // A missing seventh field means an empty value, so "example.com\tFALSE\t/\tFALSE\t0\tsid"
        // loads sid with value "".
        if (fields.size() < 6 || fields.size() > 7)
            continue;
        bool clean = true;
        for (std::string_view field : fields)
            clean = clean && _text_ok(field);
        if (!clean)
            continue;
        std::string_view domain = fields[0];
        int host_only = 1;
        // Either the TRUE flag or a leading dot makes a domain cookie; the dot itself is not
        // stored.
        if (fields[1] == "TRUE" || (!domain.empty() && domain.front() == '.'))
            host_only = 0;
        if (!domain.empty() && domain.front() == '.')
            domain.remove_prefix(1);
        VESK_COOKIE *c = _cookie_new(fields[5], fields.size() > 6 ? fields[6] : std::string_view(), domain,
                                     fields[2]);
        if (!c)
            continue;
        c->secure = fields[3] == "TRUE";
        std::string expiry(fields[4]);
        // An expiry that is not a number reads as 0, which makes the cookie a session cookie.
        c->expires = strtoll(expiry.c_str(), nullptr, 10);
        c->httponly = httponly;
        c->host_only = host_only;
        if (!list_push(jar->cookies, c, vesk_cookie_free))
            vesk_cookie_free(c);
    }
    fclose(f);
    return jar;
}

// The lock, when set, covers only the header build.
K_STR *vesk_cookie_send_header(const VESK_COOKIE_SEND *send, const char *host, const char *path, int https)
{
    if (!send || !send->jar)
        return nullptr;
    if (send->lock)
        pthread_mutex_lock(send->lock);
    K_STR *out = vesk_cookie_jar_build_header(send->jar, host, path, https);
    if (send->lock)
        pthread_mutex_unlock(send->lock);
    return out;
}

// One lock is held across every Set-Cookie in the list, so other callers see the whole response's
// cookies applied together. Header names are compared without case.
void vesk_cookie_send_store(const VESK_COOKIE_SEND *send, const LIST *headers, const char *host)
{
    if (!send || !send->jar || !headers || !host)
        return;
    if (send->lock)
        pthread_mutex_lock(send->lock);
    for (const LIST_NODE *node = headers->start; node; node = node->next) {
        const VESK_HEADER *h = static_cast<const VESK_HEADER *>(node->ptr);
        if (h && h->name && h->value && strcasecmp(h->name, "Set-Cookie") == 0)
            vesk_cookie_jar_add_from_header(send->jar, h->value, host);
    }
    if (send->lock)
        pthread_mutex_unlock(send->lock);
}

// The guard releases the lock even if building the text throws. Without a jar, only the header
// lines are returned.
std::string vesk_cookie_send_curl_text(const VESK_COOKIE_SEND *send)
{
    if (!send || !send->jar)
        return vesk_cookie_jar_text(nullptr, true);
    struct Hold {
        pthread_mutex_t *lock;
        explicit Hold(pthread_mutex_t *l) : lock(l)
        {
            if (lock)
                pthread_mutex_lock(lock);
        }
        ~Hold()
        {
            if (lock)
                pthread_mutex_unlock(lock);
        }
    } hold(send->lock);
    return vesk_cookie_jar_text(send->jar, true);
}
