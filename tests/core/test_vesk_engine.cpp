/*
 * Tests the HTTP engine in two layers: first its response parser, body decoder, framing detector
 * and no-proxy matcher are called directly on hand-built bytes, then whole exchanges run against
 * local scripted servers to cover time-outs, cancellation, decoding caps, redirects and cookies.
 * Small holders create and free requests, responses and configurations, so each case starts from
 * fresh objects. Helpers build deflate, zlib and gzip payloads with zlib and read the Cookie lines
 * back out of the bytes a server received. Most tests loop over a case table and tag each
 * expectation with the case name. Tests that search the activity log call vesk_log_init before the
 * exchange they inspect.
 */
#include <gtest/gtest.h>

#include <string.h>
#include <zlib.h>

#include <string>
#include <thread>
#include <vector>

#include "k_hash.h"
#include "scripted_server.h"
#include "vesk_cancel.h"
#include "vesk_config.h"
#include "vesk_cookie.h"
#include "vesk_engine.h"
#include "vesk_engine_private.h"
#include "vesk_log.h"
#include "vesk_request.h"

using namespace vesk_engine;

namespace {

// Owns one request for the scope of a test; the free call takes the pointer's address, and
// operator-> lets fields be set as req->url.
struct Req {
    VESK_REQUEST *r = vesk_request_new();
    ~Req() { vesk_request_free(&r); }
    VESK_REQUEST *operator->() { return r; }
};

// Same ownership for a response used with the parser or decoder directly; responses returned by
// vesk_request_execute are freed by hand instead.
struct Resp {
    VESK_RESPONSE *r = vesk_response_new();
    ~Resp() { vesk_response_free(&r); }
    VESK_RESPONSE *operator->() { return r; }
};

// Fills a configuration with the library defaults on construction and releases it on destruction,
// so every exchange runs on default settings.
struct Config {
    VESK_CONFIG c;
    Config() { vesk_config_defaults(&c); }
    ~Config() { vesk_config_free(&c); }
};

// A null string or null data prints as "<null>", so a case expecting "" passes only if the parser
// set an empty string rather than leaving it null.
std::string text(const K_STR *s)
{
    return s && s->data ? std::string(s->data, s->written) : std::string("<null>");
}

// Compresses data in one call; window_bits picks the wrapper by zlib's rules: 31 gives gzip, 15
// gives zlib, and -15 gives raw deflate with no header or trailer.
std::string zip(const std::string &data, int window_bits)
{
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
    // The bound plus slack leaves room for the whole stream, so the single Z_FINISH call below can
    // finish it and total_out is the full length.
    std::string out(deflateBound(&zs, data.size()) + 64, '\0');
    zs.next_in = (Bytef *)data.data();
    zs.avail_in = (uInt)data.size();
    zs.next_out = (Bytef *)out.data();
    zs.avail_out = (uInt)out.size();
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

/* A gzip stream of `size` zero bytes (a multiple of 1 MiB). One fully flushed raw deflate block of 1 MiB of
 * zeros is repeated (a full flush byte-aligns it and lets the next copy start without history), then come
 * an empty final block and the trailer; this takes milliseconds where compressing the zeros takes seconds. */
std::string gzip_zeros(size_t size)
{
    // One 1 MiB piece is compressed once; the loop below repeats its block, so building a large
    // stream costs one compression.
    const size_t piece = 1 << 20;
    std::string zeros(piece, '\0');
    z_stream zs{};
    // Raw deflate (-15) so the block has no zlib or gzip framing of its own and can be placed
    // after the gzip header by hand.
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string block(deflateBound(&zs, piece) + 64, '\0');
    zs.next_in = (Bytef *)zeros.data();
    zs.avail_in = (uInt)piece;
    zs.next_out = (Bytef *)block.data();
    zs.avail_out = (uInt)block.size();
    // Z_FULL_FLUSH without Z_FINISH leaves the block non-final and byte-aligned, so copies can
    // follow one another and the empty final block closes the stream.
    deflate(&zs, Z_FULL_FLUSH);
    block.resize(zs.total_out);
    deflateEnd(&zs);

    // A fixed ten-byte gzip header; the copied raw deflate blocks follow it directly.
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    // The CRC of one piece is computed once and folded in for each copy with crc32_combine, which
    // gives the CRC of the concatenation without hashing the zeros again.
    uLong crc = crc32(0, nullptr, 0), piece_crc = crc32(0, (const Bytef *)zeros.data(), (uInt)piece);
    for (size_t done = 0; done < size; done += piece) {
        out += block;
        crc = crc32_combine(crc, piece_crc, (z_off_t)piece);
    }
    out += std::string("\x03\x00", 2); /* empty final block */
    // The gzip trailer is the CRC32, then the input size modulo 2^32, each in little-endian order;
    // for 4 MiB the size bytes are 00 00 40 00.
    for (int i = 0; i < 4; i++)
        out += (char)((crc >> (8 * i)) & 0xff);
    for (int i = 0; i < 4; i++)
        out += (char)(((uint32_t)size >> (8 * i)) & 0xff);
    return out;
}

/* ---- parsing ---- */

struct ParseCase {
    // Label printed with each failing expectation so the case can be found in the table.
    const char *name;
    std::string raw;
    int status;
    const char *reason;
    std::vector<std::string> headers; /* "name=value" */
    std::string body;
};

// Each case gives raw answer bytes and the status, reason, header list and body the parser must
// produce; cut-off input keeps whatever part was complete.
TEST(EngineParse, StatusLinesHeadersAndBodies)
{
    // The "bare LF inside a value" case checks that the text after the LF becomes its own line,
    // has no colon and is skipped, so it never reaches the Set-Cookie value; only the first colon
    // splits "b: 2".
    const ParseCase cases[] = {
        {"plain", "HTTP/1.1 200 OK\r\nA: 1\r\n\r\nbody", 200, "OK", {"A=1"}, "body"},
        {"no reason phrase", "HTTP/1.1 204\r\n\r\n", 204, "", {}, ""},
        {"reason with spaces", "HTTP/1.1 404 Not Found Here\r\n\r\n", 404, "Not Found Here", {}, ""},
        {"spaces after colon dropped, before kept", "HTTP/1.1 200 OK\r\nX:    v\r\nY : w\r\n\r\n", 200, "OK",
         {"X=v", "Y =w"}, ""},
        {"line without colon skipped", "HTTP/1.1 200 OK\r\nnot a header\r\nB: 2\r\n\r\n", 200, "OK", {"B=2"}, ""},
        {"head never ends", "HTTP/1.1 200 OK\r\nA: 1\r\npartial", 200, "OK", {"A=1"}, "partial"},
        {"ends after status line", "HTTP/1.1 500 Oops\r\n", 500, "Oops", {}, ""},
        {"body with NUL bytes", std::string("HTTP/1.1 200 OK\r\n\r\na\0b\0", 23), 200, "OK", {},
         std::string("a\0b\0", 4)},
        {"interim heads skipped", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early\r\nLink: x\r\n\r\nHTTP/1.1 201 "
                                  "Created\r\nC: 3\r\n\r\nok",
         201, "Created", {"C=3"}, "ok"},
        {"chunked with extensions and trailers",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n4;ext=1\r\nWiki\r\n5\r\npedia\r\n0\r\nT: x\r\n\r\n",
         200, "OK", {"Transfer-Encoding=Chunked"}, "Wikipedia"},
        {"chunked cut in a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n10\r\npart", 200,
         "OK", {"Transfer-Encoding=chunked"}, "Wikipart"},
        {"chunk size beyond the data", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\nab",
         200, "OK", {"Transfer-Encoding=chunked"}, "ab"},
        /* A bare LF ends a line as CRLF does: what follows it inside a value is a line of its own. */
        {"bare LF ends lines", "HTTP/1.1 200 OK\nA: 1\nB: 2\n\nbody", 200, "OK", {"A=1", "B=2"}, "body"},
        {"bare LF inside a value",
         "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\nevil.test\tFALSE\t/\tFALSE\t0\tplanted\tx\r\nSet-Cookie: b: 2\r\n\r\n",
         200, "OK", {"Set-Cookie=a=1", "Set-Cookie=b: 2"}, ""},
        {"mixed line ends", "HTTP/1.1 201 Made\r\nA: 1\nB: 2\r\n\nbody\r\n", 201, "Made", {"A=1", "B=2"}, "body\r\n"},
        {"blank line of a bare LF after CRLF", "HTTP/1.1 200 OK\r\nA: 1\r\n\nrest", 200, "OK", {"A=1"}, "rest"},
        {"interim head with bare LFs", "HTTP/1.1 100 Continue\n\nHTTP/1.1 200 OK\nC: 3\n\nok", 200, "OK", {"C=3"}, "ok"},
    };
    // ASSERT on the return value stops the test at the first case that fails to parse, since the
    // fields checked after it would be meaningless.
    for (const ParseCase &c : cases) {
        Resp r;
        ASSERT_EQ(_parse_response(c.raw.data(), c.raw.size(), r.r), 0) << c.name;
        EXPECT_EQ(r->status_code, c.status) << c.name;
        EXPECT_EQ(text(r->status_text), c.reason) << c.name;
        std::vector<std::string> h;
        list_foreach(n, r->headers) {
            auto *e = (VESK_HEADER *)n->ptr;
            h.push_back(std::string(e->name) + "=" + e->value);
        }
        EXPECT_EQ(h, c.headers) << c.name;
        EXPECT_EQ(text(r->body), c.body) << c.name;
    }
    // One response is reused for the failure checks: an empty buffer or a status line without its
    // line end returns -1.
    Resp r;
    EXPECT_EQ(_parse_response("", 0, r.r), -1);
    EXPECT_EQ(_parse_response("HTTP/1.1 200 OK", 15, r.r), -1) << "no complete status line";
    // Input with no space in the status line still parses (0) but leaves status_code at 0.
    const char *nospace = "garbage\r\n\r\n";
    ASSERT_EQ(_parse_response(nospace, strlen(nospace), r.r), 0);
    EXPECT_EQ(r->status_code, 0);
}

// A known coding is decoded whatever its case; input that is plain, cut short or in an unknown
// coding is kept byte for byte as received.
TEST(EngineParse, ContentCodingsDecodeOrStayAsReceived)
{
    const std::string json = "{\"message\": \"" + std::string(2000, 'x') + "\"}";
    // The same JSON in the gzip, zlib and raw deflate forms, built with window bits 31, 15 and
    // -15.
    const std::string gz = zip(json, 31), zl = zip(json, 15), raw = zip(json, -15);
    // Half a gzip stream, which cannot decode fully; the expected body is that half unchanged.
    std::string cut = gz.substr(0, gz.size() / 2);
    struct Case {
        const char *name;
        const char *coding;
        std::string body;
        bool chunked;
        std::string expected;
    } cases[] = {
        {"gzip", "gzip", gz, false, json},
        {"gzip, any case", "GZip", gz, false, json},
        {"deflate in zlib form", "deflate", zl, false, json},
        {"deflate sent raw", "Deflate", raw, false, json},
        {"chunked and gzip", "gzip", gz, true, json},
        {"labelled gzip but plain", "gzip", "not gzip at all", false, "not gzip at all"},
        {"gzip cut short", "gzip", cut, false, cut},
        {"unknown coding", "br", gz, false, gz},
    };
    for (const Case &c : cases) {
        std::string raw_answer = std::string("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: ") +
                                 c.coding + "\r\n";
        // The chunked form splits the coded body into two chunks with hex sizes; a 41-byte body
        // gives "14" and "15", so decoding must run on the joined chunks.
        if (c.chunked) {
            char size[32];
            snprintf(size, sizeof size, "%zx", c.body.size() / 2);
            std::string second = c.body.substr(c.body.size() / 2);
            char size2[32];
            snprintf(size2, sizeof size2, "%zx", second.size());
            raw_answer += std::string("Transfer-Encoding: chunked\r\n\r\n") + size + "\r\n" +
                          c.body.substr(0, c.body.size() / 2) + "\r\n" + size2 + "\r\n" + second + "\r\n0\r\n\r\n";
        } else {
            raw_answer += "\r\n" + c.body;
        }
        Resp r;
        ASSERT_EQ(_parse_response(raw_answer.data(), raw_answer.size(), r.r), 0) << c.name;
        EXPECT_EQ(text(r->body), c.expected) << c.name;
        // Only bodies decoded back to the JSON text must be typed JSON; for the other cases the
        // expected value is the field itself, so the kind is not checked.
        EXPECT_EQ(r->body_kind, c.expected == json ? VESK_KIND_JSON : r->body_kind) << c.name;
    }
}

// _decompress_body refuses to grow a body past its limit: the coded bytes stay in place, a log
// line names the limit, and a result of exactly the limit is accepted.
TEST(EngineParse, DecodedSizeIsCapped)
{
    vesk_log_init();
    // 1 MiB of one letter compresses to a few kilobytes, so the decoded size is far above the 64
    // KiB limit used first.
    const std::string bomb = zip(std::string(1 << 20, 'a'), 31);
    Resp r;
    r->body = char_to_kstr("coded");
    // The body is preset to "coded" so the test can see that an over-limit decode leaves it
    // untouched.
    EXPECT_EQ(_decompress_body(bomb.data(), bomb.size(), 1, r.r, 64 * 1024), OVER_LIMIT);
    EXPECT_EQ(text(r->body), "coded") << "the body stays as received";
    EXPECT_NE(std::string(vesk_log_text()).find("[response] decoded body would exceed 65536 bytes"), std::string::npos);

    // With the limit set to exactly 1 << 20 the same stream decodes, showing the limit is
    // inclusive.
    EXPECT_EQ(_decompress_body(bomb.data(), bomb.size(), 1, r.r, 1 << 20), DECODED) << "exactly the limit is fine";
    EXPECT_EQ(r->body->written, 1u << 20);
}

// _framing_update decides from the bytes so far whether a whole answer has arrived, and
// _framing_answer_length reports where it ends, so extra bytes after the body are cut off.
TEST(EngineFraming, KnowsWhenAnAnswerIsComplete)
{
    struct Case {
        const char *name;
        std::string bytes;
        bool head_request;
        bool complete;
        size_t answer_length; /* 0: the whole input */
    } cases[] = {
        {"length reached", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", false, true, 0},
        {"length not reached", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nabc", false, false, 0},
        {"longer than its length", "HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nabcdef", false, true, 40},
        {"head incomplete", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n", false, false, 0},
        {"interim then final", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, true, 0},
        {"interim only", "HTTP/1.1 100 Continue\r\n\r\n", false, false, 0},
        {"chunked complete", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", false, true, 0},
        {"chunked with trailer", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nT: 1\r\n\r\n", false, true, 0},
        {"chunked before trailer end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nT: 1\r\n", false,
         false, 0},
        {"chunked missing last", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", false, false, 0},
        {"chunked beats length", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc",
         false, false, 0},
        {"no length: read to close", "HTTP/1.1 200 OK\r\n\r\nabc", false, false, 0},
        {"bad length: read to close", "HTTP/1.1 200 OK\r\nContent-Length: 3x\r\n\r\nabc", false, false, 0},
        {"204 has no body", "HTTP/1.1 204 No Content\r\nContent-Length: 9\r\n\r\n", false, true, 0},
        {"HEAD has no body", "HTTP/1.1 200 OK\r\nContent-Length: 900\r\n\r\n", true, true, 0},
        {"bare LF head", "HTTP/1.1 200 OK\nContent-Length: 3\n\nabcdef", false, true, 38},
        {"bare LF blank line after CRLF", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\nabc", false, true, 0},
        {"LF then CRLF", "HTTP/1.1 200 OK\nContent-Length: 3\n\r\nabc", false, true, 0},
        {"bare LF interim then final", "HTTP/1.1 100 Continue\n\nHTTP/1.1 200 OK\nContent-Length: 0\n\n", false, true, 0},
        {"bare LF head incomplete", "HTTP/1.1 200 OK\nContent-Length: 0\n", false, false, 0},
        {"bare LF chunked", "HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n3\r\nabc\r\n0\r\n\r\n", false, true, 0},
    };
    // For "longer than its length" the head is 38 bytes and Content-Length is 2, so the answer
    // ends at 40 of 46 bytes; the bare-LF head of 35 bytes plus 3 gives 38.
    for (const Case &c : cases) {
        /* Fed in one piece and byte by byte: the answer must not depend on how the bytes were split. */
        for (int split = 0; split < 2; split++) {
            // A fresh Framing for each feeding, since its state carries over between updates.
            Framing f;
            f.no_body = c.head_request;
            // The byte-by-byte feeding passes the same buffer with a length growing from 1, so
            // each call sees all bytes received so far, not only the new one.
            if (split)
                for (size_t i = 1; i <= c.bytes.size(); i++)
                    _framing_update(&f, c.bytes.data(), i);
            else
                _framing_update(&f, c.bytes.data(), c.bytes.size());
            EXPECT_EQ(f.complete, c.complete) << c.name << " split " << split;
            size_t expected = c.answer_length ? c.answer_length : c.bytes.size();
            EXPECT_EQ(_framing_answer_length(&f, c.bytes.size()), expected) << c.name;
        }
    }
}

// Entries are split on commas and trimmed, compared without case; "*" matches any host, a leading
// dot matches subdomains only, an entry with a port never matches a bare host, and a null list or
// host never matches.
TEST(EngineProxy, NoProxyListMatching)
{
    struct Case {
        const char *list;
        const char *host;
        int match;
    } cases[] = {
        {"*", "anything.test", 1},
        {"a.test, *, b.test", "zzz", 1},
        {".example.com", "api.example.com", 1},
        {".example.com", "example.com", 0},
        {".EXAMPLE.com", "Deep.Api.Example.COM", 1},
        {"  localhost  ,127.0.0.1", "127.0.0.1", 1},
        {"LocalHost", "localhost", 1},
        {"localhost", "localhost.test", 0},
        {",, ,", "h", 0},
        {"example.com:80", "example.com", 0},
        {"", "h", 0},
        {nullptr, "h", 0},
        {"*", nullptr, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(_no_proxy_match(c.list, c.host), c.match) << (c.list ? c.list : "NULL") << " / "
                                                              << (c.host ? c.host : "NULL");
}

/* ---- whole exchanges against scripted servers ---- */

TEST(EngineExecute, FailuresBeforeAnyConnection)
{
    // Errors found while reading the request URL or the proxy URL fail the call with -1 and still
    // hand back a response holding the message.
    struct Case {
        const char *url;
        const char *proxy_override;
        const char *error;
        // Only URL errors are expected to report zero elapsed time; proxy errors are not checked
        // for it.
        bool elapsed_zero;
    } cases[] = {
        {"", nullptr, "Empty or invalid URL", true},
        {"http://h:99999/", nullptr, "Failed to parse URL", true},
        {"http://[::1/x", nullptr, "Failed to parse URL", true},
        {"http://127.0.0.1:9/", "ftp://proxy:21", "Failed to parse proxy URL", false},
        {"http://127.0.0.1:9/", "proxy-without-scheme", "Failed to parse proxy URL", false},
    };
    Config cfg;
    for (const Case &c : cases) {
        Req req;
        req->url = char_to_kstr(c.url);
        if (c.proxy_override)
            req->proxy_override = strdup(c.proxy_override);
        VESK_RESPONSE *resp = nullptr;
        // Port 9 is never contacted, since these proxy values already fail while being read.
        EXPECT_EQ(vesk_request_execute(req.r, &cfg.c, nullptr, &resp), -1) << c.url;
        ASSERT_NE(resp, nullptr);
        EXPECT_EQ(text(resp->error_msg), c.error) << c.url;
        if (c.elapsed_zero) {
            EXPECT_EQ(resp->elapsed_ms, 0.0);
        }
        vesk_response_free(&resp);
    }
    // A null request fails with -1 and leaves the response pointer null, unlike the failures
    // above.
    VESK_RESPONSE *resp = nullptr;
    EXPECT_EQ(vesk_request_execute(nullptr, &cfg.c, nullptr, &resp), -1);
    EXPECT_EQ(resp, nullptr);
}

// Every script either holds the connection open or closes it, and each answer must end by its own
// framing well before the 3000 ms time-out, with truncation logged only where the server closed
// early.
TEST(EngineExecute, AnswerEndsAtItsFramingNotAtTheTimeOut)
{
    using vt::ScriptedServer;
    struct Case {
        const char *name;
        std::function<bool(int)> script; /* returns true to hold the connection open */
        int status;
        std::string body;
        const char *log; /* expected activity-log fragment, or nullptr */
    } cases[] = {
        {"head split over several sends",
         [](int fd) {
             ScriptedServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Le");
             ScriptedServer::pause_ms(30);
             ScriptedServer::send_all(fd, "ngth: 5\r\n\r");
             ScriptedServer::pause_ms(30);
             ScriptedServer::send_all(fd, "\nhel");
             ScriptedServer::pause_ms(30);
             ScriptedServer::send_all(fd, "lo");
             return true;
         },
         200, "hello", nullptr},
        {"100 Continue first",
         [](int fd) {
             ScriptedServer::send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
             ScriptedServer::pause_ms(20);
             ScriptedServer::send_all(fd, "HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok");
             return true;
         },
         201, "ok", nullptr},
        {"body longer than its length",
         [](int fd) {
             ScriptedServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef");
             return true;
         },
         200, "abc", nullptr},
        {"body shorter than its length",
         [](int fd) {
             ScriptedServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
             return false;
         },
         200, "abc", "[response] body truncated: 3 of 10 bytes"},
        {"chunked without its last chunk",
         [](int fd) {
             ScriptedServer::send_all(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n");
             return false;
         },
         200, "abc", "[response] body truncated: the connection ended before the last chunk"},
        {"chunked kept open after the last chunk",
         [](int fd) {
             ScriptedServer::send_all(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n");
             ScriptedServer::pause_ms(20);
             ScriptedServer::send_all(fd, "0\r\nTrailer: 1\r\n\r\n");
             return true;
         },
         200, "abc", nullptr},
        {"no length, closed",
         [](int fd) {
             ScriptedServer::send_all(fd, "HTTP/1.1 200 OK\r\n\r\nuntil close");
             return false;
         },
         200, "until close", nullptr},
    };
    for (const auto &c : cases) {
        // One server per case; the lambda captures c by reference, which stays valid because the
        // server lives only within this loop pass.
        ScriptedServer server([&](int fd, const std::string &) { return c.script(fd); });
        Config cfg;
        Req req;
        req->url = char_to_kstr(server.url("/x").c_str());
        req->timeout_ms = 3000;
        vesk_log_init();
        VESK_RESPONSE *resp = nullptr;
        EXPECT_EQ(vesk_request_execute(req.r, &cfg.c, nullptr, &resp), 0) << c.name << ": " << text(resp->error_msg);
        EXPECT_EQ(resp->status_code, c.status) << c.name;
        EXPECT_EQ(text(resp->body), c.body) << c.name;
        // Under 2500 ms proves the engine stopped on framing rather than waiting out the 3000 ms
        // time-out on held connections.
        EXPECT_LT(resp->elapsed_ms, 2500) << c.name << " waited for the time-out";
        std::string log = vesk_log_text();
        if (c.log)
            EXPECT_NE(log.find(c.log), std::string::npos) << c.name << ": " << log;
        else
            EXPECT_EQ(log.find("truncated"), std::string::npos) << c.name << ": " << log;
        EXPECT_EQ(resp->has_timing, 1);
        // The phase timings must add up exactly to the total, so a phase cannot be counted twice
        // or left out.
        EXPECT_EQ(resp->total_us, resp->prepare_us + resp->dns_us + resp->tcp_us + resp->ssl_us + resp->wait_us +
                                      resp->download_us + resp->process_us);
        vesk_response_free(&resp);
    }
}

// A body that never reaches its length fails with a time-out and keeps nothing of the answer; a
// server that closes without sending anything fails as an empty response.
TEST(EngineExecute, EndlessBodyTimesOutAndEmptyAnswerFails)
{
    using vt::ScriptedServer;
    // It announces 1000000 bytes, sends a few and holds the connection open, so only the 200 ms
    // time-out can end the exchange.
    ScriptedServer endless([](int fd, const std::string &) {
        ScriptedServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nsome bytes");
        return true;
    });
    // Returning false right away closes the connection with no bytes sent.
    ScriptedServer silent([](int, const std::string &) { return false; });
    Config cfg;
    vesk_log_init();
    Req req;
    req->url = char_to_kstr(endless.url().c_str());
    req->timeout_ms = 200;
    Resp unused;
    VESK_RESPONSE *resp = nullptr;
    EXPECT_EQ(vesk_request_execute(req.r, &cfg.c, nullptr, &resp), -1);
    EXPECT_EQ(text(resp->error_msg), "Request timed out after 200 ms");
    EXPECT_NE(std::string(vesk_log_text()).find("[network error] native request timed out after 200 ms (host=127.0.0.1)"),
              std::string::npos);
    // Even though a status line arrived, a timed-out exchange reports status 0.
    EXPECT_EQ(resp->status_code, 0) << "nothing of a timed-out answer is used";
    vesk_response_free(&resp);

    Req req2;
    req2->url = char_to_kstr(silent.url().c_str());
    // No time-out is set here; the closed connection ends the exchange.
    EXPECT_EQ(vesk_request_execute(req2.r, &cfg.c, nullptr, &resp), -1);
    EXPECT_EQ(text(resp->error_msg), "Empty response from server");
    vesk_response_free(&resp);
}

// A gzip answer that would decode past VESK_ENGINE_MAX_DECODED_BODY is still returned with
// success, with the body kept coded and the cap logged.
TEST(EngineExecute, GzipBombKeepsTheCodedBody)
{
    using vt::ScriptedServer;
    // One MiB over the cap; gzip_zeros builds it in milliseconds.
    const std::string bomb = gzip_zeros((size_t)VESK_ENGINE_MAX_DECODED_BODY + (1u << 20));
    ScriptedServer server([&](int fd, const std::string &) {
        ScriptedServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                                         std::to_string(bomb.size()) + "\r\n\r\n" + bomb);
        return false;
    });
    Config cfg;
    vesk_log_init();
    Req req;
    req->url = char_to_kstr(server.url().c_str());
    VESK_RESPONSE *resp = nullptr;
    EXPECT_EQ(vesk_request_execute(req.r, &cfg.c, nullptr, &resp), 0);
    // The body length equals the coded stream length, so no decoded bytes replaced it.
    EXPECT_EQ(resp->body->written, bomb.size());
    EXPECT_NE(std::string(vesk_log_text()).find("[response] decoded body would exceed"), std::string::npos);
    vesk_response_free(&resp);

    /* The same construction below the limit decodes: the cap, not a broken stream, kept the body coded. */
    const std::string small = gzip_zeros(4u << 20);
    Resp r;
    // Called without a limit argument, so the default limit applies, and 4 MiB of zeros decodes
    // fully.
    ASSERT_EQ(_decompress_body(small.data(), small.size(), 1, r.r), DECODED);
    EXPECT_EQ(r->body->written, 4u << 20);
}

// The server accepts and never answers; a thread triggers the cancel after 150 ms, and the blocked
// receive must return instead of waiting.
TEST(EngineExecute, CancelWakesABlockedReceive)
{
    using vt::ScriptedServer;
    ScriptedServer server([](int, const std::string &) { return true; });
    Config cfg;
    Req req;
    req->url = char_to_kstr(server.url().c_str());
    // vesk_cancel_trigger takes no request, so the cancel state is shared; resetting it before and
    // after keeps it from affecting other exchanges.
    vesk_cancel_reset();
    std::thread canceller([] {
        ScriptedServer::pause_ms(150);
        vesk_cancel_trigger();
    });
    VESK_RESPONSE *resp = nullptr;
    EXPECT_EQ(vesk_request_execute(req.r, &cfg.c, nullptr, &resp), -1);
    canceller.join();
    // No bytes arrived before the cancel, so the error is the empty-response one.
    EXPECT_EQ(text(resp->error_msg), "Empty response from server");
    EXPECT_LT(resp->elapsed_ms, 5000);
    vesk_response_free(&resp);
    vesk_cancel_reset();
}

/* Redirects between two scripted servers; the second one is reached by another host name, so it is another
 * origin. */
TEST(EngineRedirect, CredentialsStayWithTheirOrigin)
{
    using vt::ScriptedServer;
    // The target is reached through "localhost", another origin than the address the origin
    // server's URL uses.
    ScriptedServer target([](int fd, const std::string &) {
        ScriptedServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone");
        return false;
    });
    const std::string other = "http://localhost:" + std::to_string(target.port()) + "/landing";
    ScriptedServer origin([&](int fd, const std::string &request) {
        // rfind at position 0 is a prefix test: "/start" is sent to the same-origin "/same", and
        // "/same" is sent to the other host.
        std::string location = request.rfind("GET /same ", 0) == 0 ? other : "/same";
        ScriptedServer::send_all(fd, "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n");
        return false;
    });
    Config cfg;
    Req req;
    req->url = char_to_kstr(origin.url("/start").c_str());
    req->auth_type = VESK_AUTH_API_KEY;
    req->auth_apikey_name = strdup("X-Api-Key");
    req->auth_apikey_in_header = 1;
    // Four credential headers, one named in a different case, plus the API key header named by
    // auth_apikey_name, and one plain header that must survive the hop.
    for (const char *name : {"Authorization", "cookie", "X-Api-Key", "Proxy-Authorization", "X-Plain"})
        vesk_request_add_header(req.r, name, "secret", 1);
    VESK_RESPONSE *resp = nullptr;
    ASSERT_EQ(vesk_request_execute(req.r, &cfg.c, nullptr, &resp), 0) << text(resp->error_msg);
    EXPECT_EQ(resp->status_code, 200);
    EXPECT_EQ(text(resp->body), "done");
    vesk_response_free(&resp);

    // The second request to the origin must still carry Authorization, since it stays on the same
    // origin.
    auto seen = origin.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].rfind("GET /same HTTP/1.1\r\n", 0), 0u) << seen[1];
    EXPECT_NE(seen[1].find("Authorization: secret"), std::string::npos) << "same origin keeps credentials";
    auto landed = target.requests();
    ASSERT_EQ(landed.size(), 1u);
    // None of the credential headers may reach the other origin, while the plain header goes
    // along.
    for (const char *name : {"Authorization:", "cookie:", "X-Api-Key:", "Proxy-Authorization:"})
        EXPECT_EQ(landed[0].find(name), std::string::npos) << name << " reached another origin: " << landed[0];
    EXPECT_NE(landed[0].find("X-Plain: secret"), std::string::npos);

    /* The request itself is unchanged. */
    EXPECT_EQ(req->headers->nb_items, 5u);
}

/* The values of the Cookie lines of a request as the server received it. */
std::vector<std::string> cookie_lines(const std::string &request)
{
    std::vector<std::string> out;
    size_t pos = 0, head_end = request.find("\r\n\r\n");
    // The search stops at the end of the head so body text is never read as a header; it matches
    // "Cookie" only in this exact case.
    while ((pos = request.find("\r\nCookie: ", pos)) != std::string::npos && pos < head_end) {
        // 10 is the length of "\r\nCookie: ", so start points at the value.
        size_t start = pos + 10, end = request.find("\r\n", start);
        out.push_back(request.substr(start, end - start));
        pos = end;
    }
    return out;
}

/* A login that answers with a redirect and a session cookie, then a hop to another host that sets its own:
 * every answer's cookies land in the jar under the host that answered, and each hop carries the jar's
 * cookies for its own URL, in place of those the first request carried. */
TEST(EngineRedirect, EveryHopStoresItsCookiesAndSendsTheJarsCookiesForItsOwnUrl)
{
    using vt::ScriptedServer;
    // The port is set after the server starts but before any request, so the /home answer can name
    // the same server under "localhost".
    int port = 0;
    ScriptedServer server([&](int fd, const std::string &request) {
        const std::string line = request.substr(0, request.find("\r\n"));
        std::string answer;
        if (line == "GET /login HTTP/1.1")
            answer = "HTTP/1.1 302 Found\r\nSet-Cookie: sid=new; Path=/\r\nSet-Cookie: seen=1\r\nLocation: /home\r\n";
        else if (line == "GET /home HTTP/1.1")
            answer = "HTTP/1.1 302 Found\r\nLocation: http://localhost:" + std::to_string(port) + "/away\r\n";
        else if (line == "GET /away HTTP/1.1")
            answer = "HTTP/1.1 302 Found\r\nSet-Cookie: far=2\r\nLocation: /end\r\n";
        else
            answer = "HTTP/1.1 200 OK\r\nSet-Cookie: last=3\r\n";
        ScriptedServer::send_all(fd, answer + "Content-Length: 4\r\n\r\ndone");
        return false;
    });
    port = server.port();
    VESK_COOKIE_JAR *jar = vesk_cookie_jar_new();
    vesk_cookie_jar_add_from_header(jar, "sid=old", "127.0.0.1");
    vesk_cookie_jar_add_from_header(jar, "lh=1", "localhost");
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    // The third field is the Cookie line the jar produced for the first URL; on later hops that
    // line is replaced by the jar's line for the hop's own URL.
    const VESK_COOKIE_SEND send{jar, &lock, "sid=old"};

    Config cfg;
    Req req;
    req->url = char_to_kstr(server.url("/login").c_str());
    // Two Cookie headers: the user's own and the one matching the jar's line given above.
    vesk_request_add_header(req.r, "Cookie", "mine=1", 1); /* the user's own */
    vesk_request_add_header(req.r, "Cookie", "sid=old", 1); /* what the jar gave for the first URL */
    VESK_RESPONSE *resp = nullptr;
    ASSERT_EQ(vesk_request_execute_cookies(req.r, &cfg.c, nullptr, &send, &resp), 0) << text(resp->error_msg);
    EXPECT_EQ(resp->status_code, 200);
    EXPECT_EQ(text(resp->body), "done");
    vesk_response_free(&resp);

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 4u);
    using Lines = std::vector<std::string>;
    // The first hop goes as given; the second keeps the user's line and renews the jar's, now
    // carrying sid=new and seen=1 from the login answer.
    EXPECT_EQ(cookie_lines(seen[0]), (Lines{"mine=1", "sid=old"}));
    EXPECT_EQ(cookie_lines(seen[1]), (Lines{"mine=1", "sid=new; seen=1"})) << "same origin: the jar's line is renewed";
    // On the other host both the user's line and the first host's cookies are dropped; only
    // localhost cookies go, later including far=2 set by /away.
    EXPECT_EQ(cookie_lines(seen[2]), (Lines{"lh=1"})) << "another host: only its own cookies";
    EXPECT_EQ(cookie_lines(seen[3]), (Lines{"lh=1; far=2"}));

    std::vector<std::string> stored;
    list_foreach(node, jar->cookies)
    {
        const VESK_COOKIE *c = (const VESK_COOKIE *)node->ptr;
        stored.push_back(std::string(c->name) + "=" + c->value + "@" + c->domain);
    }
    // sid=new replaced the old value in place at the front; new cookies are appended in the order
    // the answers set them, each under the host that answered.
    EXPECT_EQ(stored, (Lines{"sid=new@127.0.0.1", "lh=1@localhost", "seen=1@127.0.0.1", "far=2@localhost",
                             "last=3@localhost"}));
    EXPECT_EQ(req->headers->nb_items, 2u) << "the request itself is unchanged";

    /* Without redirects the answer's cookies are stored all the same, and the first request goes as it is. */
    list_empty(jar->cookies);
    Req direct;
    direct->url = char_to_kstr(server.url("/end").c_str());
    direct->follow_redirects = 0;
    const VESK_COOKIE_SEND fresh{jar, nullptr, nullptr};
    ASSERT_EQ(vesk_request_execute_cookies(direct.r, &cfg.c, nullptr, &fresh, &resp), 0);
    vesk_response_free(&resp);
    EXPECT_TRUE(cookie_lines(server.requests().back()).empty());
    ASSERT_EQ(jar->cookies->nb_items, 1u);
    EXPECT_STREQ(((const VESK_COOKIE *)jar->cookies->start->ptr)->domain, "127.0.0.1");
    vesk_cookie_jar_free(&jar);
}

// POST redirects keep their method and body on every hop; a limit caps the hops, and an answer
// with no Location or a non-HTTP Location is returned as is.
TEST(EngineRedirect, MethodBodyLimitsAndLocations)
{
    using vt::ScriptedServer;
    // Answers carry no length and the connection is closed, so each body is read to close.
    ScriptedServer server([](int fd, const std::string &request) {
        std::string answer;
        if (request.find(" /see-other ") != std::string::npos)
            answer = "HTTP/1.1 303 See Other\r\nLocation: /dest\r\n\r\n";
        else if (request.find(" /loop ") != std::string::npos)
            answer = "HTTP/1.1 302 Found\r\nLocation: loop\r\n\r\n";
        else if (request.find(" /dir/rel ") != std::string::npos)
            answer = "HTTP/1.1 301 Moved\r\nLocation: next?q=1\r\n\r\n";
        else if (request.find(" /no-location ") != std::string::npos)
            answer = "HTTP/1.1 302 Found\r\n\r\n";
        else if (request.find(" /ftp ") != std::string::npos)
            answer = "HTTP/1.1 302 Found\r\nLocation: ftp://127.0.0.1/file\r\n\r\n";
        else
            answer = "HTTP/1.1 200 OK\r\n\r\nfinal";
        ScriptedServer::send_all(fd, answer);
        return false;
    });
    Config cfg;
    struct Case {
        const char *path;
        int follow;
        int max;
        int status;
        size_t requests;
        const char *last_line;
    } cases[] = {
        {"/see-other", 1, 10, 200, 2, "POST /dest HTTP/1.1"},
        {"/loop", 1, 3, 302, 4, "POST /loop HTTP/1.1"},
        {"/loop", 1, 0, 302, 11, "POST /loop HTTP/1.1"},
        {"/loop", 0, 10, 302, 1, "POST /loop HTTP/1.1"},
        {"/dir/rel", 1, 10, 200, 2, "POST /dir/next?q=1 HTTP/1.1"},
        {"/no-location", 1, 10, 302, 1, "POST /no-location HTTP/1.1"},
        {"/ftp", 1, 10, 302, 1, "POST /ftp HTTP/1.1"},
    };
    // The server is shared by all cases, so before holds the running request count and each case
    // checks only its own share.
    size_t before = 0;
    for (const Case &c : cases) {
        Req req;
        req->method = strdup("POST");
        req->url = char_to_kstr(server.url(c.path).c_str());
        req->body_type = VESK_BODY_RAW;
        req->body = char_to_kstr("payload");
        req->follow_redirects = c.follow;
        // Limit 3 on the loop gives 4 requests, the first plus 3 follows; limit 0 gives 11, the
        // same as a limit of ten.
        req->max_redirects = c.max;
        VESK_RESPONSE *resp = nullptr;
        EXPECT_EQ(vesk_request_execute(req.r, &cfg.c, nullptr, &resp), 0) << c.path;
        EXPECT_EQ(resp->status_code, c.status) << c.path;
        vesk_response_free(&resp);
        auto seen = server.requests();
        // The relative Location "next?q=1" from /dir/rel resolves against the directory to
        // /dir/next?q=1, and "loop" resolves to /loop.
        EXPECT_EQ(seen.size() - before, c.requests) << c.path;
        EXPECT_EQ(seen.back().substr(0, seen.back().find("\r\n")), c.last_line) << c.path;
        // Even the 303 hop carries the POST body, as the last_line of the first case also shows
        // the method kept.
        EXPECT_NE(seen.back().find("\r\n\r\npayload"), std::string::npos) << "the body goes along on every hop";
        before = seen.size();
    }
}

} // namespace
