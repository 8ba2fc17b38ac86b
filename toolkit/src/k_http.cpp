/* HTTP helpers: percent coding, raw requests, form data, content types, status texts, dates, responses and
 * content decoding. */
#include "k_http.h"
#include "k_common.h"
#include "k_http_private.h"
#include "k_network_private.h"
#include "k_network_tls_private.h"
#include "k_url.h"

#include <ctype.h>
#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>

#include <string_view>

#include <openssl/err.h>
#include <zlib.h>

#include "platform/k_platform.h"

namespace {

// Indexed by a nibble, so encoded bytes use uppercase hex digits.
const char HEX_DIGITS[] = "0123456789ABCDEF";

// Bytes the encoder writes unchanged: ASCII letters and digits and - . _ ~; any other byte is
// written as three characters.
bool keeps_as_is(unsigned char c)
{
    /* Only ASCII letters and digits: isalnum of a locale other than "C" would keep accented bytes. */
    return (c < 0x80 && isalnum(c)) || c == '-' || c == '.' || c == '_' || c == '~';
}


// Copies exactly n bytes of text and adds a terminator, so text need not end within n; the caller
// frees the result, NULL when malloc fails.
char *dup_n(const char *text, size_t n)
{
    char *out = (char *)malloc(n + 1);
    if (!out)
        return NULL;
    memcpy(out, text, n);
    out[n] = '\0';
    return out;
}

struct ContentTypeRow {
    const char *extension;
    const char *type;
};

// Looked up by exact, case-sensitive comparison with the text from the last dot of the name, so
// ".HTML" finds no row.
const ContentTypeRow CONTENT_TYPES[] = {
    {".html", "text/html"},        {".htm", "text/html"},
    {".txt", "text/plain"},        {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},       {".png", "image/png"},
    {".gif", "image/gif"},         {".css", "text/css"},
    {".js", "application/javascript"}, {".json", "application/json"},
    {".xml", "application/xml"},   {".pdf", "application/pdf"},
    {".zip", "application/zip"},   {".mp4", "video/mp4"},
    {".mp3", "audio/mpeg"},        {".wav", "audio/wav"},
    {".ogg", "audio/ogg"},
};

// Indexed by tm_wday of struct tm, Sunday being 0; MONTH_NAMES by tm_mon, January being 0.
const char *const DAY_NAMES[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const MONTH_NAMES[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

/* ---- percent coding ---- */

size_t netw_calculate_urlencoded_size(const unsigned char *str, size_t len)
{
    // Length the encoder will need, terminator excluded: "a b" counts 1 + 3 + 1 = 5. A NULL text
    // counts 0.
    if (!str)
        return 0;
    size_t size = 0;
    for (size_t i = 0; i < len; i++)
        size += keeps_as_is(str[i]) ? 1 : 3;
    return size;
}

char *netw_urlencode(const unsigned char *str, size_t len)
{
    k_assert(str, return NULL);
    size_t size = netw_calculate_urlencoded_size(str, len);
    // The size is exact, so the buffer holds the encoded text and its terminator with no slack.
    char *out = (char *)malloc(size + 1);
    if (!out)
        return NULL;
    char *w = out;
    for (size_t i = 0; i < len; i++) {
        unsigned char c = str[i];
        // A kept byte is copied; any other becomes % and two hex digits, high nibble first: a
        // space, 0x20, becomes %20.
        if (keeps_as_is(c)) {
            *w++ = (char)c;
        } else {
            *w++ = '%';
            *w++ = HEX_DIGITS[c >> 4];
            *w++ = HEX_DIGITS[c & 0x0F];
        }
    }
    *w = '\0';
    return out;
}

// Decodes %XX escapes and turns + into a space. Output never outgrows input, so len + 1 bytes
// suffice. "a%2Fb+c" gives "a/b c", while "%zz" stays "%zz".
char *netw_urldecode(const char *str)
{
    k_assert(str, return NULL);
    size_t len = strlen(str);
    char *decoded = (char *)malloc(len + 1);
    k_assert(decoded, return NULL);
    char *w = decoded;
    for (size_t i = 0; i < len; i++) {
        // The digits are read only when both positions lie within len; otherwise hi and lo are -1
        // and the % is copied literally.
        const int hi = i + 2 < len ? k_hex_digit((unsigned char)str[i + 1]) : -1;
        const int lo = i + 2 < len ? k_hex_digit((unsigned char)str[i + 2]) : -1;
        if (str[i] == '%' && hi >= 0 && lo >= 0) {
            *w++ = (char)(hi * 16 + lo);
            // Together with the loop's own step this skips both hex digits.
            i += 2;
        } else if (str[i] == '+') {
            *w++ = ' ';
        } else {
            *w++ = str[i];
        }
    }
    *w = '\0';
    return decoded;
}

/* ---- raw requests ---- */

char *netw_extract_http_request_type(const char *request)
{
    // The method is the text before the first space, as a new string; a request without a space
    // gives NULL.
    k_assert(request, return NULL);
    const char *space = strchr(request, ' ');
    if (!space)
        return NULL;
    return dup_n(request, (size_t)(space - request));
}

NETW_HTTP_INFO netw_extract_http_info(const char *request)
{
    // Zeroed first so every field the request does not set reads as NULL, empty or 0, which is
    // also what the early return hands back.
    NETW_HTTP_INFO info;
    memset(&info, 0, sizeof(info));
    k_assert(request, return info);

    info.type = netw_extract_http_request_type(request);

    // Header names are searched as written, case included, anywhere in the request.
    const char *ct = strstr(request, "Content-Type:");
    if (ct) {
        /* The value starts after the colon and the one character that follows it. */
        if (ct[13] != '\0') {
            // 13 is the length of "Content-Type:", so ct + 14 skips the colon and one following
            // character. A value not ended by CRLF leaves content_type empty.
            const char *value = ct + 14;
            const char *end = strstr(value, "\r\n");
            if (end) {
                size_t n = (size_t)(end - value);
                // A longer value is cut to fit the fixed content_type buffer with its terminator.
                if (n > NETW_HTTP_CONTENT_TYPE_SIZE - 1)
                    n = NETW_HTTP_CONTENT_TYPE_SIZE - 1;
                memcpy(info.content_type, value, n);
                info.content_type[n] = '\0';
            }
        }
    } else {
        // Only a request without the header gets this default.
        strcpy(info.content_type, "text/plain");
    }

    const char *cl = strstr(request, "Content-Length:");
    if (cl) {
        // 15 is the length of "Content-Length:"; one following character is skipped when present,
        // and strtoull stops at the first non-digit.
        const char *number = cl + 15;
        if (*number)
            number++;
        errno = 0;
        unsigned long long value = strtoull(number, NULL, 10);
        /* The length is a 32-bit quantity, as the request reader that produced it meant it to be. */
        if (errno == ERANGE || value > UINT32_MAX) {
            k_log(ERR, "could not get content_length for request %p, returned %s", (const void *)request,
                  strerror(ERANGE));
            // (size_t)-1 marks a length that could not be read; no body is copied then.
            info.content_length = (size_t)-1;
        } else {
            info.content_length = (size_t)value;
        }
    }

    const char *blank = strstr(request, "\r\n\r\n");
    // A body is copied only after a blank line and with a readable, nonzero length.
    if (blank && info.content_length != 0 && info.content_length != (size_t)-1) {
        const char *body = blank + 4;
        /* Never allocate what the peer only claims: the copy holds at most the bytes really present. */
        size_t present = strnlen(body, info.content_length);
        // strnlen also stops at a NUL byte, so the copy ends there; Content-Length 100 with 10
        // bytes present gives an 11-byte, terminated copy.
        info.body = (char *)calloc(present + 1, 1);
        if (info.body)
            memcpy(info.body, body, present);
    }
    return info;
}

// Releases the two strings netw_extract_http_info allocates and sets them to NULL, so a second
// call frees nothing; content_type lives inside the structure.
int netw_http_info_free(NETW_HTTP_INFO *http_info)
{
    k_assert(http_info, return 0);
    if (http_info->body) {
        free(http_info->body);
        http_info->body = NULL;
    }
    if (http_info->type) {
        free(http_info->type);
        http_info->type = NULL;
    }
    return 1;
}

int netw_get_url_from_http_request(const char *request, char *url, size_t size)
{
    k_assert(request && strlen(request) > 0, return 0);
    k_assert(url && size > 1, return 0);
    // url holds "/" before parsing, so it is still usable when 0 is returned for a line with fewer
    // than two spaces; this is why size must exceed 1.
    url[0] = '/';
    url[1] = '\0';
    const char *first = strchr(request, ' ');
    if (!first)
        return 0;
    const char *second = strchr(first + 1, ' ');
    if (!second)
        return 0;
    size_t n = (size_t)(second - first - 1);
    if (n > size - 1)
        n = size - 1;
    memcpy(url, first + 1, n);
    url[n] = '\0';
    return 1;
}

// Parses name=value pairs split on &, url-decoding only values: "a=1&b=x%20y" stores a as "1" and
// b as "x y". A piece without = is skipped and names stay as written. The table is returned even
// when empty.
HASH_TABLE *netw_parse_post_data(const char *post_data)
{
    k_assert(post_data, return NULL);
    char *data = strdup(post_data);
    k_assert(data, return NULL);
    HASH_TABLE *table = new_ht(NETW_HTTP_FORM_BUCKETS);
    if (!table) {
        free(data);
        return NULL;
    }
    char *save = NULL;
    /* strtok_r would merge empty pieces; they carry nothing here, so skipping them is the intended result. */
    for (char *piece = strtok_r(data, "&", &save); piece; piece = strtok_r(NULL, "&", &save)) {
        char *eq = strchr(piece, '=');
        if (!eq)
            continue;
        *eq = '\0';
        char *value = netw_urldecode(eq + 1);
        if (!value)
            continue;
        ht_put_string(table, piece, value);
        free(value);
    }
    free(data);
    return table;
}

// Looks at no more than NETW_HTTP_GUESS_NAME_MAX bytes of url, drops the query and compares the
// text from the last dot with the table. That dot may lie in a directory: "/v1.2/page" yields
// ".2/page" and so "unknown".
const char *netw_guess_http_content_type(const char *url)
{
    k_assert(url, return NULL);
    char name[NETW_HTTP_GUESS_NAME_MAX + 1];
    size_t n = strnlen(url, NETW_HTTP_GUESS_NAME_MAX);
    memcpy(name, url, n);
    name[n] = '\0';
    char *query = strchr(name, '?');
    if (query)
        *query = '\0';
    const char *dot = strrchr(name, '.');
    if (!dot)
        return "unknown";
    for (const ContentTypeRow &row : CONTENT_TYPES)
        if (strcmp(dot, row.extension) == 0)
            return row.type;
    return "unknown";
}

/* ---- status codes ---- */

const char *netw_http_status_reason(int status_code)
{
    // Reason phrases for five codes; every other code, valid or not, gets "Unknown".
    switch (status_code) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 304:
        return "Not Modified";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Unknown";
    }
}

// The hundreds digit of a code from 100 to 599, so 404 gives 4; anything outside gives 0, which
// none of the predicates below accepts.
int netw_http_status_class(int status_code)
{
    if (status_code < 100 || status_code > 599)
        return 0;
    return status_code / 100;
}

int netw_http_is_informational(int status_code)
{
    return netw_http_status_class(status_code) == 1;
}

int netw_http_is_success(int status_code)
{
    return netw_http_status_class(status_code) == 2;
}

int netw_http_is_redirect(int status_code)
{
    return netw_http_status_class(status_code) == 3;
}

int netw_http_is_client_error(int status_code)
{
    return netw_http_status_class(status_code) == 4;
}

int netw_http_is_server_error(int status_code)
{
    return netw_http_status_class(status_code) == 5;
}

int netw_http_status_code(const char *head)
{
    if (!head || strncmp(head, "HTTP/", 5) != 0)
        return -1;
    std::string_view line(head);
    // Only the first line counts, cut at the first CR or LF.
    line = line.substr(0, line.find_first_of("\r\n"));
    size_t sp = line.find(' ');
    /* The version is digits and dots only: "HTTP/1.1 200" and not "HTTP/x 200" or a space-less line. */
    if (sp == std::string_view::npos || sp == 5)
        return -1;
    for (size_t i = 5; i < sp; i++)
        if (!isdigit((unsigned char)line[i]) && line[i] != '.')
            return -1;
    // The space must be followed by at least three characters.
    if (line.size() < sp + 4)
        return -1;
    int code = 0;
    for (size_t i = sp + 1; i < sp + 4; i++) {
        if (!isdigit((unsigned char)line[i]))
            return -1;
        code = code * 10 + (line[i] - '0');
    }
    // After the code the line may end, or go on only after a space.
    if (line.size() > sp + 4 && line[sp + 4] != ' ')
        return -1;
    return code;
}

/* ---- header texts ---- */

int netw_http_header_safe(const char *text, size_t len, int allow_tab)
{
    /* A missing text is never a header value here, even an empty one. */
    return text ? k_str_is_header_safe(text, len, allow_tab) : 0;
}

/* ---- responses ---- */

int netw_get_http_date(char *buffer, size_t buffer_size)
{
    // Writes the current time in UTC in the fixed HTTP date format, 29 characters plus terminator;
    // a buffer too small gives 0 and an empty string.
    k_assert(buffer, return 0);
    time_t now = time(NULL);
    struct tm tm;
    if (!gmtime_r(&now, &tm)) {
        k_log(ERR, "gmtime_s failed");
        return 0;
    }
    /* Names written out by hand: strftime's %a and %b follow LC_TIME, and the date must stay English. */
    int n = snprintf(buffer, buffer_size, "%s, %02d %s %04d %02d:%02d:%02d GMT", DAY_NAMES[tm.tm_wday % 7],
                     tm.tm_mday, MONTH_NAMES[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    // snprintf returns the length it wanted to write, so n >= buffer_size means the text was cut.
    if (n <= 0 || (size_t)n >= buffer_size) {
        k_log(ERR, "strftime failed: buffer too small");
        if (buffer_size > 0)
            buffer[0] = '\0';
        return 0;
    }
    return 1;
}

// Writes a complete HTTP/1.1 response head into *http_response, with the body appended when it has
// bytes; Connection is always close. additional_headers goes in as it is just before the
// Connection line, so each header it holds needs its own CRLF; an empty text adds nothing.
int netw_build_http_response(K_STR **http_response, int status_code, const char *server_name,
                             const char *content_type, const char *additional_headers, K_STR *body)
{
    k_assert(http_response, return 0);
    k_assert(server_name, return 0);
    k_assert(content_type, return 0);
    k_assert(additional_headers, return 0);

    const char *reason = netw_http_status_reason(status_code);
    char date[128];
    // A date that could not be written leaves the Date header with an empty value.
    memset(date, 0, sizeof(date));
    netw_get_http_date(date, sizeof(date));

    // Resetting written makes an existing string be rebuilt from its start.
    if (*http_response)
        (*http_response)->written = 0;

    // Content-Length is body->written and kstrcat_ex is given that many bytes, so a body with NUL
    // bytes goes out whole.
    if (body && body->data && body->written > 0) {
        if (!kstrprintf_ex(http_response,
                           "HTTP/1.1 %d %s\r\nDate: %s\r\nServer: %s\r\nContent-Type: %s\r\nContent-Length: "
                           "%zu\r\n%sConnection: %s\r\n\r\n",
                           status_code, reason, date, server_name, content_type, body->written, additional_headers,
                           "close"))
            return 0;
        if (!kstrcat_ex(http_response, body->data, body->written, 1))
            return 0;
        k_log(DEBUG, "body response");
    } else {
        // Without a body the head carries Content-Length: 0 and no Content-Type.
        if (!kstrprintf_ex(http_response,
                           "HTTP/1.1 %d %s\r\nDate: %s\r\nServer: %s\r\nContent-Length: 0\r\n%sConnection: %s\r\n\r\n",
                           status_code, reason, date, server_name, additional_headers, "close"))
            return 0;
        k_log(DEBUG, "empty response");
    }
    return 1;
}

/* ---- content coding ---- */

int _netw_inflate_to_kstr(const unsigned char *data, size_t len, int window_bits, K_STR **out)
{
    // Inflates len bytes into a new K_STR: 0 with *out set, or -1 with *out NULL. window_bits
    // follows zlib: 31 reads a gzip wrapper, 15 a zlib wrapper, -15 raw deflate.
    k_assert(out, return -1);
    *out = NULL;
    k_assert(data || len == 0, return -1);
    // zlib counts input in uInt, so a longer buffer cannot be handed over in one piece.
    if (len > UINT_MAX)
        return -1;

    z_stream zs;
    memset(&zs, 0, sizeof(zs));
    if (inflateInit2(&zs, window_bits) != Z_OK)
        return -1;

    // The first guess is four times the input, or NETW_HTTP_INFLATE_MIN for small inputs.
    size_t size = len > NETW_HTTP_INFLATE_MIN / 4 ? len * 4 : NETW_HTTP_INFLATE_MIN;
    char *buf = (char *)malloc(size);
    if (!buf) {
        inflateEnd(&zs);
        return -1;
    }
    zs.next_in = (Bytef *)data;
    zs.avail_in = (uInt)len;
    size_t produced = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        // One byte is kept for the terminator written after the loop; once only that byte is left
        // the buffer doubles.
        if (produced >= size - 1) {
            char *bigger = (char *)realloc(buf, size * 2);
            if (!bigger) {
                free(buf);
                inflateEnd(&zs);
                return -1;
            }
            buf = bigger;
            size *= 2;
        }
        size_t room = size - 1 - produced;
        // avail_out is a uInt as well.
        if (room > UINT_MAX)
            room = UINT_MAX;
        zs.next_out = (Bytef *)(buf + produced);
        zs.avail_out = (uInt)room;
        rc = inflate(&zs, Z_NO_FLUSH);
        // produced is recomputed from next_out, which inflate advances by what it wrote.
        produced = (size_t)(zs.next_out - (Bytef *)buf);
        // Any other code keeps the loop going; a full buffer is grown at the next round.
        if (rc == Z_STREAM_ERROR || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_NEED_DICT) {
            free(buf);
            inflateEnd(&zs);
            return -1;
        }
        /* All input used and room left, yet no end marker: the stream was cut short and more calls would
         * make no progress. */
        if (rc != Z_STREAM_END && zs.avail_in == 0 && zs.avail_out > 0) {
            free(buf);
            inflateEnd(&zs);
            return -1;
        }
    }
    inflateEnd(&zs);
    buf[produced] = '\0';
    int ok = char_to_kstr_ex(buf, produced, out);
    free(buf);
    // buf is freed whatever char_to_kstr_ex did; a failed conversion resets *out.
    if (!ok || !*out) {
        *out = NULL;
        return -1;
    }
    return 0;
}

// Gives in *out an inflated copy of body for gzip or deflate, and a plain copy for any other
// encoding, a missing one or an empty body. The encoding is lower-cased and searched as a
// substring, so "x-gzip" and "GZIP" pick gzip, which wins when both names appear.
int netw_http_decompress_body(K_STR *body, const char *content_encoding, K_STR **out)
{
    if (!body || !out)
        return -1;
    *out = NULL;
    char encoding[NETW_HTTP_ENCODING_MAX + 1];
    // Longer texts are cut at NETW_HTTP_ENCODING_MAX bytes.
    size_t n = content_encoding ? strnlen(content_encoding, NETW_HTTP_ENCODING_MAX) : 0;
    for (size_t i = 0; i < n; i++)
        encoding[i] = (char)tolower((unsigned char)content_encoding[i]);
    encoding[n] = '\0';

    int window_bits = 0;
    if (strstr(encoding, "gzip"))
        window_bits = 31;
    else if (strstr(encoding, "deflate"))
        window_bits = -15;
    if (window_bits == 0 || !body->data || body->written == 0) {
        *out = kstrdup(body);
        return *out ? 0 : -1;
    }
    const unsigned char *data = (const unsigned char *)body->data;
    if (window_bits == 31)
        return _netw_inflate_to_kstr(data, body->written, 31, out);
    /* "deflate" is sent both raw and with the zlib wrapper; try raw first. */
    if (_netw_inflate_to_kstr(data, body->written, -15, out) == 0)
        return 0;
    // The zlib-wrapped attempt is the last; its result is returned as it is.
    return _netw_inflate_to_kstr(data, body->written, 15, out);
}

// Host header value: the host as k_url_host_text writes it, or as given when that fails, plus
// :port only when the port differs from the scheme's default, compared through atoi. Port "443"
// with TLS adds nothing; "8080" gives host:8080.
std::string _netw_host_header(const char *host, const char *port, int use_tls)
{
    char text[300];
    if (!k_url_host_text(host, text, sizeof(text)))
        snprintf(text, sizeof(text), "%s", host);
    std::string value = text;
    int default_port = use_tls ? K_URL_PORT_HTTPS : K_URL_PORT_HTTP;
    if (atoi(port) != default_port)
        value += std::string(":") + port;
    return value;
}

// True only for an OpenSSL connection that already has a session.
int _netw_uses_tls(const NETWORK *netw)
{
    return netw->crypto_algo == NETW_ENCRYPT_OPENSSL && netw->ssl;
}

// A missing setting or a timeout of 0 or less gives NETW_STREAM_TIMEOUT_MS.
int _netw_stream_timeout(const NETW_STREAM_OPEN *how)
{
    return how && how->timeout_ms > 0 ? how->timeout_ms : NETW_STREAM_TIMEOUT_MS;
}

// Connects within the bound and, with use_tls, starts a client session, runs the caller's TLS hook
// and then the handshake. A failure after the connect closes the connection before 0 is returned;
// who prefixes the log lines.
int _netw_open_stream(NETWORK **netw, const char *host, const char *port, int use_tls, const NETW_STREAM_OPEN *how,
                      const char *who)
{
    /* A host that drops the connection attempt, or takes it and never answers, would otherwise hold the reader
     * for minutes or for good. */
    const int bound = _netw_stream_timeout(how);
    const NETW_SOCKET_WATCH *watch = how ? how->watch : NULL;
    if (!netw_connect_watched_to(netw, host, port, 0, bound, watch)) {
        k_log(ERR, "%s: TCP connect failed for %s:%s", who, host, port);
        return 0;
    }
    if (!use_tls)
        return 1;
    if (!netw_ssl_start_client(*netw)) {
        k_log(ERR, "%s: TCP+SSL context setup failed for %s:%s", who, host, port);
        netw_close(netw);
        return 0;
    }
    /* The context verifies the chain and the host name unless the caller's settings say otherwise. */
    const NETW_TLS_SETUP *tls = how ? how->tls : NULL;
    // The hook may refuse, which closes the connection.
    if (tls && tls->apply && !tls->apply(*netw, tls->user)) {
        k_log(ERR, "%s: TLS set-up refused for %s:%s", who, host, port);
        netw_close(netw);
        return 0;
    }
    if (!netw_ssl_do_handshake_to(*netw, host, bound)) {
        /* The connection and its error ring go with the failure: the reason is kept in the message. */
        std::string reason = _netw_ssl_handshake_reason(*netw);
        if (reason.empty())
            k_log(ERR, "%s: SSL handshake failed for %s:%s", who, host, port);
        else
            k_log(ERR, "%s: SSL handshake failed for %s:%s: %s", who, host, port, reason.c_str());
        netw_close(netw);
        return 0;
    }
    return 1;
}

// Reads up to cap bytes once some are there: the count, 0 when the deadline passed, -1 on stop,
// error or a closed peer (recv returning 0 included). A deadline_ns of 0 or less sets no deadline.
int64_t _netw_stream_read_some(NETWORK *netw, char *buf, size_t cap, const std::atomic<int> *stop, int slice_ms,
                               int64_t deadline_ns)
{
    k_assert(netw && buf && cap > 0, return -1);
    const bool tls = _netw_uses_tls(netw);
    // SSL_read takes an int count, so cap is clamped for both paths.
    const int want = cap > INT32_MAX ? INT32_MAX : (int)cap;
    for (;;) {
        if (stop && stop->load())
            return -1;
        /* Bytes the TLS session holds already decrypted are not on the socket: waiting there could last for
         * ever. */
        if (!(tls && SSL_pending(netw->ssl) > 0)) {
            // A wait lasts at most slice_ms, shortened to the time left rounded up to whole ms:
            // 30.2 ms left with a slice of 100 gives 31. A negative slice waits for the time left
            // alone.
            int wait_ms = slice_ms;
            if (deadline_ns > 0) {
                const int64_t left_ns = deadline_ns - kp_monotonic_ns();
                if (left_ns <= 0)
                    return 0;
                const int left_ms = (int)((left_ns + 999999) / 1000000);
                if (wait_ms < 0 || left_ms < wait_ms)
                    wait_ms = left_ms;
            }
            const int rc = _netw_poll(netw->link.socket, POLLIN, wait_ms, NULL);
            if (rc < 0)
                return -1;
            // A quiet slice loops back so the stop flag and deadline are checked again.
            if (rc == 0)
                continue;
        }
        if (tls) {
            // The error queue is emptied so SSL_get_error reflects this SSL_read alone.
            ERR_clear_error();
            const int r = SSL_read(netw->ssl, buf, want);
            if (r > 0)
                return r;
            /* On a non-blocking socket a record that has only partly arrived asks for another wait. */
            const int e = SSL_get_error(netw->ssl, r);
            if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)
                continue;
            return -1;
        }
        const ssize_t n = recv(netw->link.socket, buf, (size_t)want, 0);
        if (n > 0)
            return n;
        // An interrupted call or a socket with no data yet goes back to waiting.
        if (n < 0 && (errno == EINTR || _netw_errno_would_block(errno)))
            continue;
        return -1;
    }
}

// Returns 1 at once while buffered bytes remain; otherwise refills the buffer from its start with
// one read. 0 is a passed deadline, -1 a failure.
int _netw_read_ahead_fill(NETWORK *netw, NETW_READ_AHEAD *ahead, const std::atomic<int> *stop, int slice_ms,
                          int64_t deadline_ns)
{
    k_assert(ahead, return -1);
    if (ahead->pos < ahead->len)
        return 1;
    const int64_t rc = _netw_stream_read_some(netw, ahead->data, sizeof(ahead->data), stop, slice_ms, deadline_ns);
    if (rc <= 0)
        return (int)rc;
    ahead->pos = 0;
    ahead->len = (size_t)rc;
    return 1;
}

int _netw_stream_read_byte(NETWORK *netw, NETW_READ_AHEAD *ahead, char *c, const std::atomic<int> *stop,
                           int slice_ms, int64_t deadline_ns)
{
    // Without a read-ahead buffer each byte costs one read call.
    if (!ahead) {
        const int64_t rc = _netw_stream_read_some(netw, c, 1, stop, slice_ms, deadline_ns);
        return rc > 0 ? 1 : (int)rc;
    }
    const int rc = _netw_read_ahead_fill(netw, ahead, stop, slice_ms, deadline_ns);
    if (rc <= 0)
        return rc;
    *c = ahead->data[ahead->pos++];
    return 1;
}

// Reads a response head byte by byte until CRLF CRLF or max bytes and returns the count; head
// needs max + 1 bytes for the terminator. A head filling max bytes without a blank line is
// returned as read. Bytes past the blank line stay in ahead.
int64_t _netw_stream_read_head(NETWORK *netw, NETW_READ_AHEAD *ahead, char *head, size_t max, int timeout_ms,
                               const std::atomic<int> *stop, int slice_ms, const char *who, const char *what)
{
    k_assert(netw && head, return -1);
    /* Without blocking reads, a TLS record cut short by the peer cannot hold the reader past the bound. */
    const bool switched = netw_set_blocking(netw, 0) != 0;
    // One deadline covers the whole head, not each byte.
    const int64_t deadline_ns = kp_monotonic_ns() + (int64_t)timeout_ms * 1000000;
    size_t got = 0;
    int rc = 1;
    while (got < max) {
        rc = _netw_stream_read_byte(netw, ahead, head + got, stop, slice_ms, deadline_ns);
        if (rc <= 0)
            break;
        got++;
        if (got >= 4 && memcmp(head + got - 4, "\r\n\r\n", 4) == 0)
            break;
    }
    if (switched)
        netw_set_blocking(netw, 1);
    head[got] = '\0';
    if (rc == 0) {
        k_log(ERR, "%s: no %s within %d ms", who, what, timeout_ms);
        return -1;
    }
    if (rc < 0) {
        k_log(ERR, "%s: failed reading %s", who, what);
        return -1;
    }
    return (int64_t)got;
}
