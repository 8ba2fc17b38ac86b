/*
 * Checks the multipart helpers against real peers. Bodies written by curl and by Python's email
 * package are split with k_http_get_boundary and k_http_parse_multipart, and a body built with
 * k_http_build_multipart is posted to a local httpbin server whose JSON answer is compared.
 * parse_with copies the parsed list into plain Part values and frees it, so the tests compare
 * strings only. header_of pulls one header value out of a raw request head. The curl and httpbin
 * tests skip when their peer is unavailable.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "k_http.h"
#include "k_network.h"
#include "peer_process.h"
#include "run_capture.h"
#include "scripted_server.h"
#include "test_env.h"

namespace {

const char *kPython = "/usr/bin/python3";

// Copies of one parsed part's fields, so results outlive the freed list.
struct Part {
    std::string name, filename, content_type, body;
};

/* The parts of a body parsed with the boundary of its Content-Type value. */
std::vector<Part> parse_with(const std::string &content_type, const std::string &body)
{
    char boundary[256];
    // The boundary comes from the Content-Type value, and the call must return 0 for the test to
    // go on.
    EXPECT_EQ(k_http_get_boundary(content_type.c_str(), boundary, sizeof boundary), 0) << content_type;
    K_STR *k = nullptr;
    // The body is copied with its exact size, so NUL bytes from binary parts stay in the input.
    char_to_kstr_ex(body.data(), body.size(), &k);
    LIST *list = k_http_parse_multipart(k, boundary);
    free_kstr(&k);
    std::vector<Part> out;
    list_foreach(node, list)
    {
        auto *mp = (K_HTTP_MULTIPART_PART *)node->ptr;
        // The body is taken by its written count, not as a C string, so embedded NUL bytes survive
        // the copy.
        out.push_back({mp->name, mp->filename, mp->content_type, std::string(mp->body->data, mp->body->written)});
    }
    // Freed only after every field has been copied into the returned vector.
    k_http_multipart_list_free(&list);
    return out;
}

/* The value of a header in a request head ("" when absent). */
std::string header_of(const std::string &head, const std::string &name)
{
    // Searching for CR LF before the name matches only a header name at the start of a line, so
    // the request line never matches; the head must include the CR LF closing its last header.
    size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return "";
    // Skips the name plus the four characters of CR LF and ": "; for "Content-Type" (12
    // characters) the value starts 16 characters after the match.
    at += name.size() + 4;
    return head.substr(at, head.find("\r\n", at) - at);
}

TEST(MultipartPeer, ParsesWhatCurlSendsForFieldsAndFiles)
{
    if (vt::find_program("curl").empty())
        GTEST_SKIP() << "curl is not installed";
    vt::TempDir dir;
    std::string binary;
    // Every byte value 0..255, NUL and CR LF included, so the file part must be handled as raw
    // bytes.
    for (int i = 0; i < 256; i++)
        binary += (char)i;
    // A line shaped like a delimiter but with another string checks that only the real boundary
    // splits parts.
    binary += "\r\n--not-a-boundary\r\n";
    ASSERT_TRUE(vt::write_file(dir.file("data.bin"), binary));
    ASSERT_TRUE(vt::write_file(dir.file("notes.txt"), "line one\nline two\n"));
    // Each request gets an empty 200 response that asks to close the connection.
    vt::ScriptedServer server([](int fd, const std::string &) {
        vt::ScriptedServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return false;
    });
    std::string out;
    // The empty Expect header stops curl waiting for a 100 Continue; the four -F options make two
    // plain fields, one of them empty, and two files, the first with an explicit type and the
    // second typed by curl.
    ASSERT_EQ(vt::run_capture({"curl", "-s", "-H", "Expect:", "-F", "title=hello world", "-F", "empty=",
                               "-F", "blob=@" + dir.file("data.bin") + ";type=application/octet-stream", "-F",
                               "notes=@" + dir.file("notes.txt"), server.url("/upload")},
                              "", &out, 30000),
              0);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string &req = requests[0];
    size_t head_end = req.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos);
    // head_end + 2 keeps the CR LF after the last header so header_of finds the value's end; the
    // body starts after the blank line.
    auto parts = parse_with(header_of(req.substr(0, head_end + 2), "Content-Type"), req.substr(head_end + 4));
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0].name, "title");
    EXPECT_EQ(parts[0].body, "hello world");
    EXPECT_EQ(parts[1].name, "empty");
    EXPECT_EQ(parts[1].body, "");
    EXPECT_EQ(parts[2].name, "blob");
    EXPECT_EQ(parts[2].filename, "data.bin");
    EXPECT_EQ(parts[2].content_type, "application/octet-stream");
    EXPECT_EQ(parts[2].body, binary);
    EXPECT_EQ(parts[3].filename, "notes.txt");
    // No type was given for notes.txt on the command line, so text/plain is what curl chose.
    EXPECT_EQ(parts[3].content_type, "text/plain");
    EXPECT_EQ(parts[3].body, "line one\nline two\n");
}

TEST(MultipartPeer, ParsesWhatPythonsEmailPackageWrites)
{
    /* A quoted boundary full of '=' and extra MIME headers in every part. */
    const char *script = R"(
import sys
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.mime.application import MIMEApplication
from email import policy
m = MIMEMultipart('form-data')
t = MIMEText('caf\u00e9', 'plain', 'utf-8')
t.add_header('Content-Disposition', 'form-data', name='word')
m.attach(t)
a = MIMEApplication(bytes(range(256)), 'octet-stream')
a.add_header('Content-Disposition', 'form-data', name='bin', filename='b.dat')
m.attach(a)
raw = m.as_bytes(policy=policy.HTTP)
head, _, body = raw.partition(b'\r\n\r\n')
ct = [l for l in head.split(b'\r\n') if l.lower().startswith(b'content-type:')][0]
sys.stdout.buffer.write(ct.split(b':', 1)[1].strip() + b'\n' + body)
)";
    std::string out;
    // The script prints the Content-Type value, one newline, then the raw body.
    ASSERT_EQ(vt::run_capture({kPython, "-c", script}, "", &out), 0);
    size_t nl = out.find('\n');
    ASSERT_NE(nl, std::string::npos);
    // Split at the first newline only, since the body may hold more.
    auto parts = parse_with(out.substr(0, nl), out.substr(nl + 1));
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "word");
    // The part's content type is kept with its parameters exactly as written, quotes included.
    EXPECT_EQ(parts[0].content_type, "text/plain; charset=\"utf-8\"");
    /* The package writes utf-8 text in Base64 lines, each ended by CR LF. */
    EXPECT_EQ(parts[0].body, "Y2Fmw6k=\r\n");
    EXPECT_EQ(parts[1].name, "bin");
    EXPECT_EQ(parts[1].filename, "b.dat");
    EXPECT_EQ(parts[1].content_type, "application/octet-stream");
    // Only a non-empty body is required for the binary part, whose encoding is left to the
    // package.
    EXPECT_FALSE(parts[1].body.empty());
}

TEST(MultipartPeer, BodyWeBuildIsReadByARealServer)
{
    vt::HttpbinPeer httpbin;
    std::string err = httpbin.start();
    // An absent httpbin skips the test; any other start error fails it.
    if (err.find("not installed") != std::string::npos || err.find("missing") != std::string::npos)
        GTEST_SKIP() << err;
    ASSERT_EQ(err, "");

    LIST *parts = new_generic_list(0);
    auto add = [&](const char *name, const char *filename, const char *type, const std::string &body) {
        // calloc leaves every field NULL, so plain fields have no filename and no content type.
        auto *mp = (K_HTTP_MULTIPART_PART *)calloc(1, sizeof(K_HTTP_MULTIPART_PART));
        mp->name = strdup(name);
        mp->filename = filename ? strdup(filename) : nullptr;
        mp->content_type = type ? strdup(type) : nullptr;
        char_to_kstr_ex(body.data(), body.size(), &mp->body);
        // Each part carries mp_part_free as its destroy function, so freeing the list releases the
        // parts and their strings.
        list_push(parts, mp, [](void *p) { mp_part_free((K_HTTP_MULTIPART_PART *)p); });
    };
    add("greeting", nullptr, nullptr, "hello");
    // The expected JSON shows this quoted name reached the server as say %22hi%22.
    add("say \"hi\"", nullptr, nullptr, "quoted name");
    // CR LF followed by text that starts like a delimiter must stay inside the file body.
    add("upload", "a.txt", "text/plain", "file text\r\n--almost a delimiter");
    // The boundary passed here must match the one named in the Content-Type header below.
    K_STR *body = k_http_build_multipart(parts, "vesk-boundary-7");
    k_http_multipart_list_free(&parts);
    ASSERT_NE(body, nullptr);

    // Content-Length comes from the body's written count, so the server reads exactly the built
    // body.
    std::string request = "POST /post HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                          "Content-Type: multipart/form-data; boundary=vesk-boundary-7\r\nContent-Length: " +
                          std::to_string(body->written) + "\r\n\r\n" + std::string(body->data, body->written);
    free_kstr(&body);
    NETWORK *n = nullptr;
    // netw_connect returns 1 on success.
    ASSERT_EQ(netw_connect(&n, "127.0.0.1", std::to_string(httpbin.port()).c_str(), 1), 1);
    ASSERT_EQ(send_data(n, request.data(), (uint32_t)request.size()), (int64_t)request.size());
    std::string response;
    char buf[4096];
    int64_t got;
    // Reads until recv_data_once returns 0 or less; Connection: close makes the server end the
    // stream after one response.
    while ((got = recv_data_once(n, buf, sizeof buf)) > 0)
        response.append(buf, (size_t)got);
    netw_close(&n);
    ASSERT_NE(response.find("200 OK"), std::string::npos) << response;
    std::string json = response.substr(response.find("\r\n\r\n") + 4);

    // Only form and files are printed, with sorted keys, so the output is one fixed line to
    // compare exactly.
    const char *summary = "import json,sys; d=json.load(sys.stdin); "
                          "print(json.dumps({'form': d['form'], 'files': d['files']}, sort_keys=True))";
    std::string out;
    ASSERT_EQ(vt::run_capture({kPython, "-c", summary}, json, &out), 0) << json;
    EXPECT_EQ(out, "{\"files\": {\"upload\": \"file text\\r\\n--almost a delimiter\"}, "
                   "\"form\": {\"greeting\": \"hello\", \"say %22hi%22\": \"quoted name\"}}\n");
}

} // namespace
