/* Reading one answer: the receive loop with its framing, time-out and truncation checks, then parsing of the
 * status line and headers, chunked transfer decoding and gzip or deflate content decoding. */
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/socket.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <zlib.h>

#include <string>
#include <string_view>

#include "k_common.h"
#include "k_log.h"
#include "k_platform.h"
#include "vesk_engine_private.h"
#include "vesk_log.h"
#include "vesk_request_text.h"

namespace vesk_engine {

namespace {

/* Reads of at most this many bytes when little room is left; with more room, reads fill it up to the cap
 * below so that a large body costs few system calls. */
constexpr size_t kMinRead = 4095;
constexpr size_t kMaxRead = 1024 * 1024;
constexpr size_t kInitialRaw = 4096;
constexpr size_t kPage = 4096;
constexpr size_t kHugePageHint = 4u * 1024u * 1024u;
/* A body announced as longer than this gets its room as it arrives, not all at once on the server's word. */
constexpr uint64_t kMaxPreallocated = 256u * 1024u * 1024u;

/* Received bytes in a buffer that doubles, so a large body is not copied again and again as it grows. */
struct RawBuffer {
    char *data = nullptr;
    size_t len = 0;
    size_t cap = 0;
    ~RawBuffer() { free(data); }
    /* Room for at least `want` more bytes; false when memory runs out. */
    bool reserve(size_t want)
    {
        if (cap - len >= want)
            return true;
        size_t ncap = cap ? cap : kInitialRaw;
        while (ncap - len < want)
            ncap *= 2;
        char *n = (char *)realloc(data, ncap + 1);
        if (!n)
            return false;
        data = n;
        cap = ncap;
        if (cap >= kHugePageHint) {
            /* Large bodies in huge pages: far fewer page faults while they are written, which is most of the
             * cost of receiving them. Only a hint; nothing depends on it. */
            uintptr_t from = ((uintptr_t)data + kPage - 1) & ~(uintptr_t)(kPage - 1);
            uintptr_t to = ((uintptr_t)data + cap) & ~(uintptr_t)(kPage - 1);
            if (to > from)
                madvise((void *)from, to - from, MADV_HUGEPAGE);
        }
        return true;
    }
};

std::string_view _trim_left(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

bool _iequals(std::string_view a, const char *b)
{
    return a.size() == strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

bool _icontains(std::string_view hay, const char *needle)
{
    const size_t n = strlen(needle);
    for (size_t i = 0; i + n <= hay.size(); i++)
        if (strncasecmp(hay.data() + i, needle, n) == 0)
            return true;
    return false;
}

size_t _find(std::string_view s, std::string_view what, size_t from)
{
    return from > s.size() ? std::string_view::npos : s.find(what, from);
}

/* The line of a head that starts at pos, without its line end, and in *next the offset after it; false when
 * its line feed has not arrived. A bare LF ends a line as CRLF does (HTTP/1.1 lets a recipient read it so),
 * and so never stays inside a header value where it would become a line of its own further on. */
bool _line_at(std::string_view all, size_t pos, std::string_view *line, size_t *next)
{
    size_t lf = _find(all, "\n", pos);
    if (lf == std::string_view::npos)
        return false;
    size_t end = lf > pos && all[lf - 1] == '\r' ? lf - 1 : lf;
    *line = all.substr(pos, end - pos);
    *next = lf + 1;
    return true;
}

/* Offset just past the empty line that ends a head, searching from `from`; npos while it has not arrived. */
size_t _head_end(std::string_view all, size_t from)
{
    for (size_t pos = from;;) {
        size_t lf = _find(all, "\n", pos);
        if (lf == std::string_view::npos)
            return std::string_view::npos;
        if (lf + 1 < all.size() && all[lf + 1] == '\n')
            return lf + 2;
        if (lf + 2 < all.size() && all[lf + 1] == '\r' && all[lf + 2] == '\n')
            return lf + 3;
        pos = lf + 1;
    }
}

/* Status code of a status line, read as the digits after the first space; 0 when there are none. */
int _status_of(std::string_view line)
{
    size_t sp = line.find(' ');
    if (sp == std::string_view::npos)
        return 0;
    return atoi(std::string(line.substr(sp + 1, 16)).c_str());
}

/* An interim head that a final answer follows (101 switches protocols and is itself final). */
bool _is_interim(int status)
{
    return status >= 100 && status < 200 && status != 101;
}

/* Offset of the final head: interim heads that are complete are stepped over. */
size_t _skip_interim(std::string_view all)
{
    size_t start = 0;
    for (;;) {
        std::string_view status;
        size_t next = 0;
        if (!_line_at(all, start, &status, &next) || !_is_interim(_status_of(status)))
            return start;
        size_t end = _head_end(all, start);
        if (end == std::string_view::npos)
            return start;
        start = end;
    }
}

/* A hexadecimal chunk size read like strtoul: leading white space, then digits; -1 when there are none.
 * Sizes too large to mean anything are held at the largest value instead of wrapping. */
int64_t _chunk_size(std::string_view line)
{
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        i++;
    uint64_t v = 0;
    size_t digits = 0;
    for (; i < line.size(); i++, digits++) {
        char c = line[i];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0)
            break;
        v = v > (uint64_t)INT64_MAX / 16 ? (uint64_t)INT64_MAX : v * 16 + (uint64_t)d;
    }
    return digits ? (int64_t)(v > (uint64_t)INT64_MAX ? INT64_MAX : v) : -1;
}

/* Content-Length as a number, or -1 when missing or not a plain decimal number. */
int64_t _content_length(std::string_view value)
{
    value = _trim_left(value);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    if (value.empty() || value.size() > 18)
        return -1;
    int64_t v = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

int _parse_answer(const char *raw, size_t length, K_STR *separate, VESK_RESPONSE *resp);

} // namespace

int64_t _now_us()
{
    return kp_monotonic_ns() / 1000;
}

void _set_error(VESK_RESPONSE *resp, const char *text)
{
    free_kstr(&resp->error_msg);
    resp->error_msg = char_to_kstr(text);
}

const char *_host_or_unknown(const K_URL *url)
{
    return url && url->host && url->host[0] ? url->host : "(unknown)";
}

/* ---- framing of an answer still arriving ---- */

void _framing_update(Framing *f, const char *data, size_t len)
{
    std::string_view all(data, len);
    while (f->mode == Framing::UNKNOWN) {
        size_t from = f->scan_from > f->msg_start + 3 ? f->scan_from - 3 : f->msg_start;
        size_t end = _head_end(all, from);
        if (end == std::string_view::npos) {
            f->scan_from = len;
            return;
        }
        std::string_view head = all.substr(f->msg_start, end - f->msg_start);
        std::string_view line;
        size_t pos = 0;
        _line_at(head, 0, &line, &pos);
        int status = _status_of(line);
        if (_is_interim(status)) {
            f->msg_start = f->scan_from = end;
            continue;
        }
        f->head_end = end;
        bool chunked = false;
        int64_t length = -1;
        bool bad_length = false;
        while (_line_at(head, pos, &line, &pos) && !line.empty()) {
            size_t colon = line.find(':');
            if (colon == std::string_view::npos)
                continue;
            std::string_view name = line.substr(0, colon), value = line.substr(colon + 1);
            if (_iequals(name, "Transfer-Encoding") && _icontains(value, "chunked"))
                chunked = true;
            else if (_iequals(name, "Content-Length")) {
                int64_t v = _content_length(value);
                if (v < 0 || (length >= 0 && v != length))
                    bad_length = true;
                length = v;
            }
        }
        if (f->no_body || status == 204 || status == 304)
            f->mode = Framing::NONE;
        else if (chunked)
            f->mode = Framing::CHUNKED, f->chunk_pos = f->head_end;
        else if (length >= 0 && !bad_length)
            f->mode = Framing::LENGTH, f->length = (uint64_t)length;
        else
            f->mode = Framing::CLOSE;
    }
    switch (f->mode) {
    case Framing::NONE:
        f->complete = true;
        break;
    case Framing::LENGTH:
        f->complete = len - f->head_end >= f->length;
        break;
    case Framing::CHUNKED:
        while (!f->complete) {
            size_t eol = _find(all, "\r\n", f->chunk_pos);
            if (eol == std::string_view::npos)
                return;
            int64_t size = _chunk_size(all.substr(f->chunk_pos, eol - f->chunk_pos));
            if (size < 0) {
                /* Not chunked after all: only the end of the stream can tell where the body ends. */
                f->mode = Framing::CLOSE;
                return;
            }
            if (size == 0) {
                /* The last chunk; the answer ends with the empty line after any trailers. */
                if (all.substr(eol + 2, 2) == "\r\n" || _find(all, "\r\n\r\n", eol) != std::string_view::npos)
                    f->complete = true;
                return;
            }
            uint64_t next = (uint64_t)eol + 2 + (uint64_t)size + 2;
            if (next > len)
                return;
            f->chunk_pos = (size_t)next;
        }
        break;
    default:
        break;
    }
}

size_t _framing_answer_length(const Framing *f, size_t len)
{
    if (f->complete && f->mode == Framing::LENGTH)
        return f->head_end + (size_t)f->length < len ? f->head_end + (size_t)f->length : len;
    if (f->complete && f->mode == Framing::NONE)
        return f->head_end;
    return len;
}

/* ---- the receive loop ---- */

int _read_answer(NETWORK *netw, const VESK_REQUEST *req, const K_URL *url, VESK_RESPONSE *resp, int64_t sent_us)
{
    /* The head (with any interim heads) collects in `raw`. Once a long body is known to follow, it goes into a
     * buffer of its own that becomes the response's body as it is: a large body is written to memory once. */
    RawBuffer raw, body;
    RawBuffer *into = &raw;
    Framing framing;
    framing.no_body = req->method && strcasecmp(req->method, "HEAD") == 0;
    SSL *ssl = netw->ssl;
    const int fd = netw->link.socket;
    const int64_t read_start = _now_us();
    int64_t first_byte = -1, last_byte = 0;
    bool timed_out = false, out_of_memory = false;

    for (;;) {
        if (!into->reserve(kMinRead)) {
            out_of_memory = true;
            break;
        }
        size_t room = into->cap - into->len;
        if (room > kMaxRead)
            room = kMaxRead;
        ssize_t got;
        int ssl_error = SSL_ERROR_NONE;
        if (ssl) {
            ERR_clear_error();
            int r = SSL_read(ssl, into->data + into->len, (int)room);
            got = r;
            if (r <= 0)
                ssl_error = SSL_get_error(ssl, r);
        } else {
            do
                got = recv(fd, into->data + into->len, room, 0);
            while (got < 0 && errno == EINTR);
        }
        if (got <= 0) {
            if (req->timeout_ms >= 1) {
                bool again = errno == EAGAIN || errno == EWOULDBLOCK;
                if (ssl)
                    timed_out = ssl_error == SSL_ERROR_WANT_READ || ssl_error == SSL_ERROR_WANT_WRITE ||
                                (ssl_error == SSL_ERROR_SYSCALL && again);
                else
                    timed_out = got < 0 && again;
            }
            break;
        }
        if (first_byte < 0)
            first_byte = _now_us() - read_start;
        into->len += (size_t)got;
        last_byte = _now_us();
        if (into == &body) {
            if (framing.mode == Framing::LENGTH && body.len >= framing.length)
                framing.complete = true;
        } else {
            _framing_update(&framing, raw.data, raw.len);
            if (!framing.complete && (framing.mode == Framing::LENGTH || framing.mode == Framing::CLOSE)) {
                const size_t already = raw.len - framing.head_end;
                size_t expect = framing.mode == Framing::LENGTH && framing.length < kMaxPreallocated
                                    ? (size_t)framing.length
                                    : 0;
                if (!body.reserve((expect > already ? expect : already) + kMinRead)) {
                    out_of_memory = true;
                    break;
                }
                memcpy(body.data, raw.data + framing.head_end, already);
                body.len = already;
                raw.len = framing.head_end;
                into = &body;
            }
        }
        /* A server that keeps the connection open after a complete answer must not turn it into a time-out. */
        if (framing.complete)
            break;
    }
    const int64_t download_us = first_byte >= 0 ? last_byte - (read_start + first_byte) : 0;

    if (timed_out && !framing.complete) {
        char msg[128];
        snprintf(msg, sizeof msg, "Request timed out after %d ms", req->timeout_ms);
        _set_error(resp, msg);
        vesk_log_append("[network error] native request timed out after %d ms (host=%s)", req->timeout_ms,
                        _host_or_unknown(url));
        return -1;
    }
    if (raw.len == 0 || out_of_memory) {
        _set_error(resp, "Empty response from server");
        return -1;
    }
    if (!framing.complete) {
        if (framing.mode == Framing::LENGTH)
            vesk_log_append("[response] body truncated: %zu of %llu bytes arrived before the connection ended",
                            into == &body ? body.len : raw.len - framing.head_end, (unsigned long long)framing.length);
        else if (framing.mode == Framing::CHUNKED)
            vesk_log_append("[response] body truncated: the connection ended before the last chunk");
    }

    const int64_t process_start = _now_us();
    K_STR *separate = nullptr;
    if (into == &body) {
        if (framing.mode == Framing::LENGTH && body.len > framing.length)
            body.len = (size_t)framing.length;
        separate = new_kstr(0);
        if (!separate) {
            _set_error(resp, "Empty response from server");
            return -1;
        }
        body.data[body.len] = '\0';
        separate->data = body.data;
        separate->length = body.cap;
        separate->written = body.len;
        body.data = nullptr;
    }
    raw.data[raw.len] = '\0';
    if (_parse_answer(raw.data, separate ? raw.len : _framing_answer_length(&framing, raw.len), separate, resp) != 0) {
        _set_error(resp, "Failed to parse HTTP response");
        return -1;
    }
    resp->wait_us = sent_us + (first_byte >= 0 ? first_byte : 0);
    resp->download_us = download_us;
    resp->process_us = _now_us() - process_start;
    resp->total_us = resp->prepare_us + resp->dns_us + resp->tcp_us + resp->ssl_us + resp->wait_us +
                     resp->download_us + resp->process_us;
    resp->has_timing = 1;
    return 0;
}

/* ---- parsing ---- */

K_STR *_decode_chunked(const char *data, size_t length, int *complete)
{
    std::string_view all(data, length);
    K_STR *out = new_kstr(length + 1);
    if (!out)
        return nullptr;
    *complete = 0;
    size_t pos = 0;
    for (;;) {
        size_t eol = _find(all, "\r\n", pos);
        int64_t size = eol == std::string_view::npos ? -1 : _chunk_size(all.substr(pos, eol - pos));
        if (size < 0)
            break;
        pos = eol + 2;
        if (size == 0) {
            *complete = 1;
            break;
        }
        size_t take = (uint64_t)size < length - pos ? (size_t)size : length - pos;
        memcpy(out->data + out->written, data + pos, take);
        out->written += take;
        pos += take;
        if (all.substr(pos, 2) == "\r\n")
            pos += 2;
        if (pos >= length)
            break;
    }
    out->data[out->written] = '\0';
    return out;
}

int _decompress_body(const char *data, size_t length, int gzip, VESK_RESPONSE *resp, size_t limit)
{
    if (!data || length == 0)
        return NOT_DECODED;
    /* gzip: its own wrapper; deflate: the zlib wrapper (or gzip) first, raw deflate for servers that send
     * it bare. */
    const int attempts[2] = {gzip ? 31 : 15 + 32, gzip ? 0 : -15};
    for (int bits : attempts) {
        if (bits == 0)
            break;
        z_stream zs;
        memset(&zs, 0, sizeof zs);
        if (inflateInit2(&zs, bits) != Z_OK)
            return NOT_DECODED;
        size_t cap = length > SIZE_MAX / 4 ? SIZE_MAX : length * 4;
        if (cap < 4096)
            cap = 4096;
        if (cap > limit + 1)
            cap = limit + 1;
        char *out = (char *)malloc(cap + 1);
        size_t produced = 0;
        int rc = Z_OK;
        bool over = false;
        zs.next_in = (Bytef *)data;
        size_t in_left = length;
        while (out) {
            if (produced >= cap - 1) {
                if (produced > limit) {
                    over = true;
                    break;
                }
                size_t ncap = cap * 2 > limit + 1 ? limit + 1 : cap * 2;
                if (ncap <= cap) {
                    over = true;
                    break;
                }
                char *n = (char *)realloc(out, ncap + 1);
                if (!n)
                    break;
                out = n;
                cap = ncap;
            }
            uInt in_now = in_left > UINT_MAX ? UINT_MAX : (uInt)in_left;
            uInt out_room = cap - produced > UINT_MAX ? UINT_MAX : (uInt)(cap - produced);
            zs.avail_in = in_now;
            zs.next_out = (Bytef *)out + produced;
            zs.avail_out = out_room;
            rc = inflate(&zs, Z_NO_FLUSH);
            in_left -= in_now - zs.avail_in;
            produced += out_room - zs.avail_out;
            if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR))
                break;
            /* No progress: the input ended before the end of the stream. */
            if (rc == Z_BUF_ERROR && zs.avail_out != 0)
                break;
        }
        if (produced > limit)
            over = true;
        inflateEnd(&zs);
        if (out && rc == Z_STREAM_END && !over) {
            K_STR *body = nullptr;
            if (char_to_kstr_ex(out, produced, &body) && body) {
                free(out);
                free_kstr(&resp->body);
                resp->body = body;
                return DECODED;
            }
        }
        free(out);
        if (over) {
            vesk_log_append("[response] decoded body would exceed %zu bytes; kept as received (%zu coded bytes)",
                            limit, length);
            return OVER_LIMIT;
        }
        if (rc != Z_DATA_ERROR)
            break;
    }
    return NOT_DECODED;
}

namespace {

/* Parses the head in raw[0, length) and takes the body from there too, or, when `separate` is given, takes
 * that text (already received apart from the head) as the body without copying it. */
int _parse_answer(const char *raw, size_t length, K_STR *separate, VESK_RESPONSE *resp)
{
    if (!raw || length == 0 || !resp) {
        free_kstr_nolog(&separate);
        return -1;
    }
    std::string_view all(raw, length);
    all = all.substr(_skip_interim(all));
    std::string_view status;
    size_t pos = 0;
    if (!_line_at(all, 0, &status, &pos)) {
        free_kstr_nolog(&separate);
        return -1;
    }
    size_t sp = status.find(' ');
    if (sp != std::string_view::npos) {
        resp->status_code = _status_of(status);
        size_t sp2 = status.find(' ', sp + 1);
        std::string reason = sp2 == std::string_view::npos ? "" : std::string(status.substr(sp2 + 1));
        free_kstr(&resp->status_text);
        resp->status_text = char_to_kstr(reason.c_str());
    }

    bool chunked = false, gzip = false, deflate = false;
    for (;;) {
        std::string_view line;
        size_t next = 0;
        if (!_line_at(all, pos, &line, &next))
            break;
        pos = next;
        if (line.empty())
            break;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string name(line.substr(0, colon));
        std::string value(_trim_left(line.substr(colon + 1)));
        VESK_HEADER *h = (VESK_HEADER *)calloc(1, sizeof *h);
        if (h) {
            h->name = strdup(name.c_str());
            h->value = strdup(value.c_str());
            h->enabled = 1;
            if (!h->name || !h->value || !list_push(resp->headers, h, vesk_header_free))
                vesk_header_free(h);
        }
        if (_iequals(name, "Transfer-Encoding") && _icontains(value, "chunked"))
            chunked = true;
        if (_iequals(name, "Content-Encoding")) {
            if (_icontains(value, "gzip"))
                gzip = true;
            else if (_icontains(value, "deflate"))
                deflate = true;
        }
    }

    free_kstr_nolog(&resp->body);
    const char *body = all.data() + (pos < all.size() ? pos : all.size());
    size_t body_len = pos < all.size() ? all.size() - pos : 0;
    if (separate) {
        resp->body = separate;
    } else if (chunked) {
        int complete = 0;
        resp->body = _decode_chunked(body, body_len, &complete);
    } else {
        char_to_kstr_ex(body, body_len, &resp->body);
    }
    if (!resp->body)
        resp->body = char_to_kstr("");
    if ((gzip || deflate) && resp->body && resp->body->written > 0) {
        /* The coded bytes are read in place: the body is only replaced once decoding has finished. */
        _decompress_body(resp->body->data, resp->body->written, gzip ? 1 : 0, resp);
    }
    vesk_response_finalize_body(resp);
    return 0;
}

} // namespace

int _parse_response(const char *raw, size_t length, VESK_RESPONSE *resp)
{
    return _parse_answer(raw, length, nullptr, resp);
}

} // namespace vesk_engine
