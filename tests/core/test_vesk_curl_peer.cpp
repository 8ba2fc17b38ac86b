#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <cjson/cJSON.h>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "peer_process.h"
#include "peers_nginx.h"
#include "peers_proxy.h"
#include "peers_tls.h"
#include "run_capture.h"
#include "scripted_server.h"
#include "test_env.h"
#include "vesk_cancel.h"
#include "vesk_config.h"
#include "vesk_curl.h"
#include "vesk_engine.h"
#include "vesk_log.h"
#include "vesk_request.h"
#include "vesk_response.h"

namespace {

std::string text(const K_STR *s)
{
    return s && s->data ? std::string(s->data, s->written) : std::string();
}

struct Config {
    VESK_CONFIG c;
    Config() { vesk_config_defaults(&c); }
    ~Config() { vesk_config_free(&c); }
};

struct Req {
    VESK_REQUEST *r = vesk_request_new();
    Req(const std::string &url, const char *method = nullptr)
    {
        r->url = char_to_kstr(url.c_str());
        if (method)
            r->method = strdup(method);
        r->timeout_ms = 20000;
    }
    ~Req() { vesk_request_free(&r); }
};

struct Resp {
    VESK_RESPONSE *r = nullptr;
    int rc = -3;
    ~Resp() { vesk_response_free(&r); }
    std::string error() const { return r ? text(r->error_msg) : "<no response>"; }
    std::string header(const char *name) const
    {
        const char *v = r ? vesk_response_header(r, name) : nullptr;
        return v ? v : "<none>";
    }
};

/* The JSON text of one member of a JSON body, found by a path of names separated by "." ("" is the whole). */
std::string json_at(const std::string &body, const std::string &path)
{
    cJSON *root = cJSON_ParseWithLength(body.data(), body.size());
    if (!root)
        return "<not JSON: " + body.substr(0, 200) + ">";
    cJSON *at = root;
    size_t pos = 0;
    while (at && pos < path.size()) {
        size_t dot = path.find('.', pos);
        std::string name = path.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
        at = cJSON_GetObjectItemCaseSensitive(at, name.c_str());
        pos = dot == std::string::npos ? path.size() : dot + 1;
    }
    std::string out = "<missing>";
    if (at) {
        char *printed = cJSON_PrintUnformatted(at);
        out = printed ? printed : "<print failed>";
        free(printed);
    }
    cJSON_Delete(root);
    return out;
}

class CurlPeer : public ::testing::Test {
protected:
    void SetUp() override { vesk_log_init(); }
    vt::HttpbinPeer httpbin;
};

TEST_F(CurlPeer, SameAnswersAsTheNativeEngine)
{
    ASSERT_EQ(httpbin.start(), "");
    const std::string base = httpbin.base_url();
    struct Case {
        const char *what;
        std::string url;
        const char *method;
        std::function<void(VESK_REQUEST *)> setup;
        int status;
        std::vector<std::string> fields; /* JSON members compared; empty: the bodies compared byte for byte */
    } cases[] = {
        {"GET with query parameters and headers", base + "/get?own=1", "GET",
         [](VESK_REQUEST *r) {
             vesk_request_add_param(r, "q", "a b&c=d", 1);
             vesk_request_add_param(r, "off", "x", 0);
             vesk_request_add_param(r, "u", "\xc3\xa9", 1);
             vesk_request_add_header(r, "X-Test", "v \"1\" $(id)", 1);
             vesk_request_add_header(r, "X-Empty", "", 1);
         },
         200, {"args", "headers.X-Test", "headers.X-Empty", "url"}},
        {"POST with a JSON body", base + "/post", "POST",
         [](VESK_REQUEST *r) {
             r->body_type = VESK_BODY_JSON;
             r->body = char_to_kstr("{\"k\":[1,2],\"s\":\"q\\\"uote\",\"n\":\"line\\nbreak\"}");
         },
         200, {"json", "headers.Content-Type", "form"}},
        {"PUT with a form body", base + "/put", "PUT",
         [](VESK_REQUEST *r) {
             r->body_type = VESK_BODY_FORM;
             r->body = char_to_kstr("a=1&b=two%20words&c=%24(id)");
         },
         200, {"form", "headers.Content-Type"}},
        {"PATCH with a raw body and its content type", base + "/patch", "PATCH",
         [](VESK_REQUEST *r) {
             vesk_request_add_header(r, "Content-Type", "text/plain", 1);
             r->body_type = VESK_BODY_RAW;
             r->body = char_to_kstr("raw 'text'\n`x`\n");
         },
         200, {"data", "headers.Content-Type"}},
        {"POST parameters without a body go as a form", base + "/post", "POST",
         [](VESK_REQUEST *r) {
             vesk_request_add_param(r, "name", "a b&c", 1);
             vesk_request_add_param(r, "k", "v=w", 1);
         },
         200, {"form", "args"}},
        {"DELETE", base + "/delete?x=1", "DELETE", [](VESK_REQUEST *) {}, 200, {"args", "url"}},
        {"a status without body", base + "/status/418", "GET", [](VESK_REQUEST *) {}, 418, {}},
        {"HEAD", base + "/get", "HEAD", [](VESK_REQUEST *) {}, 200, {}},
        {"redirects followed", base + "/redirect/2", "GET", [](VESK_REQUEST *) {}, 200, {"url"}},
        {"redirect not followed", base + "/redirect-to?url=/get&status_code=302", "GET",
         [](VESK_REQUEST *r) { r->follow_redirects = 0; }, 302, {}},
        {"gzip decoded", base + "/gzip", "GET", [](VESK_REQUEST *r) { r->compressed = 1; }, 200,
         {"gzipped", "method"}},
        {"basic credentials as the worker adds them", base + "/basic-auth/u/p", "GET",
         [](VESK_REQUEST *r) { vesk_request_add_header(r, "Authorization", "Basic dTpw", 1); }, 200,
         {"authenticated", "user"}},
        {"wrong basic credentials", base + "/basic-auth/u/p", "GET",
         [](VESK_REQUEST *r) { vesk_request_add_header(r, "Authorization", "Basic dTp4", 1); }, 401, {}},
        {"binary body with NUL bytes", base + "/bytes/512?seed=3", "GET", [](VESK_REQUEST *) {}, 200, {}},
    };
    Config config;
    for (const Case &c : cases) {
        Req req(c.url, c.method);
        c.setup(req.r);
        Resp curl, native;
        curl.rc = vesk_curl_execute(req.r, nullptr, &config.c, &curl.r);
        native.rc = vesk_request_execute(req.r, &config.c, nullptr, &native.r);
        ASSERT_EQ(curl.rc, 0) << c.what << ": " << curl.error();
        ASSERT_EQ(native.rc, 0) << c.what << ": " << native.error();
        EXPECT_EQ(curl.r->status_code, c.status) << c.what;
        EXPECT_EQ(native.r->status_code, c.status) << c.what;
        EXPECT_EQ(curl.header("Content-Type"), native.header("Content-Type")) << c.what;
        EXPECT_EQ(curl.header("Location"), native.header("Location")) << c.what;
        EXPECT_EQ(curl.r->body_kind, native.r->body_kind) << c.what;
        EXPECT_EQ(curl.r->has_timing, 1) << c.what;
        const std::string cb = text(curl.r->body), nb = text(native.r->body);
        if (c.fields.empty()) {
            EXPECT_EQ(cb, nb) << c.what;
        }
        for (const std::string &field : c.fields) {
            EXPECT_EQ(json_at(cb, field), json_at(nb, field)) << c.what << ": " << field;
            EXPECT_NE(json_at(cb, field), "<missing>") << c.what << ": " << field << " in " << cb;
        }
    }
    /* Spot checks that the comparison compares something. */
    Req binary(base + "/bytes/512?seed=3");
    Resp got;
    ASSERT_EQ(vesk_curl_execute(binary.r, nullptr, &config.c, &got.r), 0);
    EXPECT_EQ(got.r->body->written, 512u);
}

TEST_F(CurlPeer, DigestIsAnsweredByCurl)
{
    ASSERT_EQ(httpbin.start(), "");
    Config config;
    struct Case {
        const char *password;
        int status;
    } cases[] = {{"p", 200}, {"wrong", 401}};
    for (const Case &c : cases) {
        Req req(httpbin.base_url() + "/digest-auth/auth/u/p");
        req.r->auth_type = VESK_AUTH_DIGEST;
        req.r->auth_digest_user = strdup("u");
        req.r->auth_digest_pass = strdup(c.password);
        Resp resp;
        ASSERT_EQ(vesk_curl_execute(req.r, nullptr, &config.c, &resp.r), 0) << resp.error();
        /* The challenge head is skipped: the answer to the second request counts. */
        EXPECT_EQ(resp.r->status_code, c.status) << c.password;
        if (c.status == 200) {
            EXPECT_EQ(json_at(text(resp.r->body), "authenticated"), "true");
        }
        EXPECT_EQ(text(resp.r->body).find("HTTP/"), std::string::npos) << text(resp.r->body);
    }
}

/* Runs a command line through a POSIX shell and returns what it printed. */
std::string run_shell(const std::string &line, int *code)
{
    std::string out;
    *code = vt::run_capture({"/bin/sh", "-c", line}, "", &out, 30000);
    return out;
}

TEST_F(CurlPeer, ExportedCommandRunByAShellSendsTheSameRequest)
{
    ASSERT_EQ(httpbin.start(), "");
    Req req(httpbin.base_url() + "/anything/p%20q?x=1", "POST");
    vesk_request_add_param(req.r, "it's", "a \"b\" `c` $(d) ${e}", 1);
    vesk_request_add_header(req.r, "X-Quote", "it's \"quoted\" \\ back $HOME `id` $(id)", 1);
    vesk_request_add_header(req.r, "X-Glob", "* ? [a] {b,c} ~", 1);
    req.r->body_type = VESK_BODY_JSON;
    req.r->body = char_to_kstr("{\"s\":\"it's \\\"x\\\"\\n!$&;|<>\"}");
    req.r->user_agent = strdup("agent 'one'");
    Config config;
    Resp direct;
    ASSERT_EQ(vesk_curl_execute(req.r, nullptr, &config.c, &direct.r), 0) << direct.error();

    K_STR *cmd = vesk_curl_build_command(req.r, nullptr, &config.c);
    ASSERT_NE(cmd, nullptr);
    const std::string line = text(cmd);
    free_kstr(&cmd);
    int code = -1;
    const std::string echoed = run_shell(line + " --silent", &code);
    ASSERT_EQ(code, 0) << line;
    for (const char *field : {"method", "url", "args", "json", "data", "headers.X-Quote", "headers.X-Glob",
                              "headers.User-Agent", "headers.Content-Type"}) {
        EXPECT_EQ(json_at(echoed, field), json_at(text(direct.r->body), field)) << field << "\n" << line;
    }
    EXPECT_EQ(json_at(echoed, "headers.X-Quote"), "\"it's \\\"quoted\\\" \\\\ back $HOME `id` $(id)\"");
    EXPECT_EQ(json_at(echoed, "args"), "{\"it's\":\"a \\\"b\\\" `c` $(d) ${e}\",\"x\":\"1\"}");
}

bool folder_is_empty(const std::string &path)
{
    DIR *d = opendir(path.c_str());
    if (!d)
        return false;
    int entries = 0;
    while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, ".."))
            entries++;
    closedir(d);
    return entries == 0;
}

TEST_F(CurlPeer, InjectionTableIsSentLiterallyAndWritesNoFile)
{
    vt::TempDir dir;
    const std::string d = dir.path();
    vt::ScriptedServer server([](int fd, const std::string &) {
        vt::ScriptedServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
        return false;
    });
    const std::vector<std::string> payloads = {
        "'",
        "\"",
        "$(touch " + d + "/a)",
        "`touch " + d + "/b`",
        "\" -o " + d + "/c \"",
        "' -o " + d + "/d '",
        "-K " + d + "/e --output " + d + "/f",
        "\\\" ; touch " + d + "/g ; \\\"",
    };
    enum Where { URL, METHOD, HEADER, BODY };
    Config config;
    for (Where where : {URL, METHOD, HEADER, BODY}) {
        for (const std::string &payload : payloads) {
            for (bool through_shell : {false, true}) {
                const bool blank = payload.find(' ') != std::string::npos;
                /* A method with a blank is no method; a send refuses it (a shell line still passes it on). */
                const bool refused = where == METHOD && blank && !through_shell;
                Req req(server.url("/p") + (where == URL ? payload : ""), where == METHOD ? payload.c_str() : "POST");
                if (where == HEADER)
                    vesk_request_add_header(req.r, "X-Inj", payload.c_str(), 1);
                req.r->body_type = VESK_BODY_RAW;
                req.r->body = char_to_kstr(where == BODY ? payload.c_str() : "b");
                const size_t before = server.requests().size();
                std::string what = std::string(through_shell ? "shell " : "send ") + "#" +
                                   std::to_string((int)where) + " " + payload;
                if (through_shell) {
                    K_STR *cmd = vesk_curl_build_command(req.r, nullptr, &config.c);
                    ASSERT_NE(cmd, nullptr);
                    int code = -1;
                    run_shell(text(cmd) + " --silent", &code);
                    EXPECT_EQ(code, 0) << what << "\n" << text(cmd);
                    free_kstr(&cmd);
                } else {
                    Resp resp;
                    resp.rc = vesk_curl_execute(req.r, nullptr, &config.c, &resp.r);
                    EXPECT_EQ(resp.rc, refused ? -1 : 0) << what << ": " << resp.error();
                }
                const std::vector<std::string> seen = server.requests();
                if (refused) {
                    EXPECT_EQ(seen.size(), before) << what;
                    continue;
                }
                ASSERT_EQ(seen.size(), before + 1) << what;
                const std::string &got = seen.back();
                std::string expect;
                if (where == URL) {
                    std::string encoded;
                    for (char c : payload)
                        encoded += c == ' ' ? std::string("%20") : std::string(1, c);
                    expect = "POST /p" + encoded + " HTTP/1.1\r\n";
                } else if (where == METHOD) {
                    expect = payload + " /p HTTP/1.1\r\n";
                } else if (where == HEADER) {
                    expect = "\r\nX-Inj: " + payload + "\r\n";
                } else {
                    expect = "\r\n\r\n" + payload;
                }
                EXPECT_NE(got.find(expect), std::string::npos) << what << "\n" << got;
                if (where == BODY) {
                    EXPECT_EQ(got.substr(got.size() - payload.size()), payload) << what;
                }
                EXPECT_TRUE(folder_is_empty(d)) << what;
            }
        }
    }
}

TEST_F(CurlPeer, CancellingDuringASlowAnswerEndsQuickly)
{
    ASSERT_EQ(httpbin.start(), "");
    Config config;
    for (bool through_record : {true, false}) {
        VESK_CANCEL *record = vesk_cancel_new();
        ASSERT_NE(record, nullptr);
        VESK_CANCEL *previous = vesk_cancel_bind(record);
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (through_record)
                vesk_cancel_trigger_on(record);
            else
                vesk_curl_kill();
        });
        Req req(httpbin.base_url() + "/delay/10");
        Resp resp;
        auto start = std::chrono::steady_clock::now();
        resp.rc = vesk_curl_execute(req.r, nullptr, &config.c, &resp.r);
        auto took = std::chrono::steady_clock::now() - start;
        canceller.join();
        vesk_cancel_bind(previous);
        vesk_cancel_free(&record);
        EXPECT_EQ(resp.rc, -1);
        EXPECT_LT(took, std::chrono::seconds(5)) << "through the record: " << through_record;
        EXPECT_EQ(resp.error(), through_record ? "Request cancelled by user" : "curl command failed");
    }
}

TEST_F(CurlPeer, TlsThroughAnAuthenticatedProxyTunnelLikeTheNativeEngine)
{
    vt::TestPki pki;
    ASSERT_EQ(pki.create(), "");
    vt::NginxPeer nginx;
    ASSERT_EQ(nginx.start(pki.server_cert, pki.server_key, pki.client_ca_cert), "");
    vt::write_file(nginx.root() + "/small.json", "{\"small\": true}");
    vt::TinyproxyPeer proxy;
    ASSERT_EQ(proxy.start("vu", "vpass"), "");
    const std::string proxy_url = "http://vu:vpass@127.0.0.1:" + std::to_string(proxy.port());
    const std::string client_url = "https://localhost:" + std::to_string(nginx.client_cert_port()) + "/small.json";
    struct Case {
        const char *what;
        std::string url;
        std::string proxy;
        bool client_cert;
        int rc;
        int status;
    } cases[] = {
        {"tunnel: its own head is not the answer", nginx.tls_url("/small.json"), proxy_url, false, 0, 200},
        {"tunnel with wrong proxy credentials", nginx.tls_url("/small.json"),
         "http://vu:bad@127.0.0.1:" + std::to_string(proxy.port()), false, -1, 0},
        {"client certificate given", client_url, "", true, 0, 200},
    };
    Config config;
    for (const Case &c : cases) {
        Req req(c.url);
        req.r->tls_custom_ca_file = strdup(pki.ca_cert.c_str());
        req.r->proxy_override = strdup(c.proxy.c_str());
        if (c.client_cert) {
            req.r->tls_client_cert = strdup(pki.client_cert.c_str());
            req.r->tls_client_key = strdup(pki.client_key.c_str());
        }
        Resp curl, native;
        curl.rc = vesk_curl_execute(req.r, nullptr, &config.c, &curl.r);
        native.rc = vesk_request_execute(req.r, &config.c, nullptr, &native.r);
        EXPECT_EQ(native.rc, c.rc) << c.what << ": " << native.error();
        EXPECT_EQ(curl.rc, c.rc) << c.what << ": " << curl.error();
        if (c.rc != 0)
            continue;
        EXPECT_EQ(curl.r->status_code, c.status) << c.what;
        EXPECT_EQ(native.r->status_code, c.status) << c.what;
        EXPECT_EQ(text(curl.r->body), "{\"small\": true}") << c.what;
        EXPECT_EQ(text(curl.r->body), text(native.r->body)) << c.what;
        EXPECT_GT(curl.r->ssl_us, 0) << c.what;
    }
}

/* Proxy credentials holding '@', ':', '/' and '%' travel percent-encoded in the proxy URL; both backends give
 * the proxy the credentials as they were before encoding: a SOCKS5 proxy checks them byte for byte (RFC 1929),
 * a scripted HTTP proxy the Basic credential of the absolute-form request. */
TEST_F(CurlPeer, ProxyCredentialsWithReservedCharactersReachTheProxyDecoded)
{
    const std::string user = "v@u", password = "p@ss:w/rd%";
    const std::string encoded = "v%40u:p%40ss%3Aw%2Frd%25";
    vt::NginxPeer nginx;
    vt::TestPki pki;
    ASSERT_EQ(pki.create(), "");
    ASSERT_EQ(nginx.start(pki.server_cert, pki.server_key, pki.client_ca_cert), "");
    vt::write_file(nginx.root() + "/small.json", "{\"small\": true}");
    vt::MicrosocksPeer socks;
    ASSERT_EQ(socks.start(user, password), "");
    /* Answers 200 to a request that carries Basic "v@u:p@ss:w/rd%", 407 to any other. */
    vt::ScriptedPeer http_proxy;
    ASSERT_EQ(http_proxy.start([](int fd) {
        const std::string head = vt::read_until(fd, "\r\n\r\n");
        const bool good = head.find("\r\nProxy-Authorization: Basic dkB1OnBAc3M6dy9yZCU=\r\n") != std::string::npos;
        vt::send_text(fd, good ? "HTTP/1.1 200 OK\r\nContent-Length: 15\r\nConnection: close\r\n\r\n{\"small\": true}"
                               : "HTTP/1.1 407 Who\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }),
              "");
    const std::string socks_at = "@127.0.0.1:" + std::to_string(socks.port());
    const std::string http_at = "@127.0.0.1:" + std::to_string(http_proxy.port());
    struct Case {
        const char *what;
        std::string proxy;
        int rc;
        int status;
    } cases[] = {
        {"SOCKS5", "socks5://" + encoded + socks_at, 0, 200},
        {"SOCKS5, the password as typed is not it", "socks5://v%40u:p%40ss%3Aw%2Frd%2525" + socks_at, -1, 0},
        {"HTTP proxy, Basic", "http://" + encoded + http_at, 0, 200},
        {"HTTP proxy, the user not decoded", "http://v%2540u:p%40ss%3Aw%2Frd%25" + http_at, 0, 407},
    };
    Config config;
    for (const Case &c : cases) {
        Req req(nginx.url("/small.json"));
        req.r->proxy_override = strdup(c.proxy.c_str());
        Resp curl, native;
        curl.rc = vesk_curl_execute(req.r, nullptr, &config.c, &curl.r);
        native.rc = vesk_request_execute(req.r, &config.c, nullptr, &native.r);
        EXPECT_EQ(native.rc, c.rc) << c.what << ": " << native.error();
        EXPECT_EQ(curl.rc, c.rc) << c.what << ": " << curl.error();
        if (c.rc != 0)
            continue;
        EXPECT_EQ(native.r->status_code, c.status) << c.what;
        EXPECT_EQ(curl.r->status_code, c.status) << c.what;
        if (c.status == 200) {
            EXPECT_EQ(text(native.r->body), "{\"small\": true}") << c.what;
            EXPECT_EQ(text(curl.r->body), "{\"small\": true}") << c.what;
        }
    }
}

/* The command line of the running child of this process, NUL bytes shown as blanks. */
std::string child_command_line()
{
    std::string found;
    DIR *d = opendir("/proc");
    while (dirent *e = d ? readdir(d) : nullptr) {
        std::string stat = vt::read_file(std::string("/proc/") + e->d_name + "/stat");
        size_t close_paren = stat.rfind(')');
        if (close_paren == std::string::npos)
            continue;
        int ppid = atoi(stat.c_str() + close_paren + 4); /* ") S <ppid>" */
        if (ppid != getpid())
            continue;
        std::string cmd = vt::read_file(std::string("/proc/") + e->d_name + "/cmdline");
        for (char &ch : cmd)
            if (ch == '\0')
                ch = ' ';
        found += cmd;
    }
    if (d)
        closedir(d);
    return found;
}

TEST_F(CurlPeer, CredentialsStayOutOfTheProcessList)
{
    std::atomic<bool> looked{false};
    vt::ScriptedServer server([&](int fd, const std::string &) {
        for (int i = 0; i < 500 && !looked; i++)
            vt::ScriptedServer::pause_ms(10);
        vt::ScriptedServer::send_all(fd, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
        return false;
    });
    Req req("http://al:urlpw@127.0.0.1:" + std::to_string(server.port()) + "/", "POST");
    vesk_request_add_header(req.r, "Authorization", "Bearer tokensecret", 1);
    req.r->auth_type = VESK_AUTH_DIGEST;
    req.r->auth_digest_user = strdup("dig");
    req.r->auth_digest_pass = strdup("digestsecret");
    req.r->body_type = VESK_BODY_RAW;
    req.r->body = char_to_kstr("bodysecret");
    Config config;
    Resp resp;
    std::thread sender([&] { resp.rc = vesk_curl_execute(req.r, nullptr, &config.c, &resp.r); });
    std::string seen;
    for (int i = 0; i < 300 && server.requests().empty(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    seen = child_command_line();
    looked = true;
    sender.join();
    EXPECT_EQ(resp.rc, 0) << resp.error();
    EXPECT_EQ(seen, "curl --config - ");
    for (const char *secret : {"urlpw", "tokensecret", "digestsecret", "bodysecret"})
        EXPECT_EQ(seen.find(secret), std::string::npos) << seen;
}

TEST_F(CurlPeer, TransferErrorsAreReportedWithCurlsExitCode)
{
    Config config;
    /* A time-out in the middle of a body: what arrived is kept, the send is a failure. */
    vt::ScriptedServer stalls([](int fd, const std::string &) {
        vt::ScriptedServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\npart");
        return true; /* held open, nothing more */
    });
    Req slow(stalls.url("/"));
    slow.r->timeout_ms = 1000;
    Resp resp;
    EXPECT_EQ(vesk_curl_execute(slow.r, nullptr, &config.c, &resp.r), -1);
    EXPECT_EQ(resp.error(), "curl exited with code 28");
    EXPECT_EQ(resp.r->status_code, 200);
    EXPECT_EQ(text(resp.r->body), "part");
    EXPECT_EQ(resp.r->has_timing, 1);

    /* Nothing listens: no output at all. */
    Req refused("http://127.0.0.1:" + std::to_string(vt::free_port()) + "/");
    Resp none;
    EXPECT_EQ(vesk_curl_execute(refused.r, nullptr, &config.c, &none.r), -1);
    EXPECT_EQ(none.error(), "curl command failed");
}

} // namespace
