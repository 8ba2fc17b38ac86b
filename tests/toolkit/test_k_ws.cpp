/* WebSocket client against scripted in-process servers (exact bytes on the wire), and the frame codec. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

#include <openssl/evp.h>

#include "k_ws.h"
#include "log_capture.h"
#include "peer_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds elapsed on the steady clock since t, used to bound how long close and free take.
long ms_since(Clock::time_point t)
{
    return (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

/* The answer a WebSocket server gives to a key (RFC 6455, 1.3). */
std::string accept_for(const std::string &key)
{
    // The key is joined with the fixed GUID that RFC 6455 appends, then hashed with SHA-1 and
    // base64-encoded. The RFC's own sample key checks this in the first test.
    std::string concat = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(concat.data(), concat.size(), md, &n, EVP_sha1(), NULL);
    // SHA-1 gives 20 bytes, which base64 turns into 28 characters plus a terminating NUL, well
    // inside 64. EVP_EncodeBlock returns the length without the NUL, so that sets the string
    // length.
    unsigned char out[64];
    int len = EVP_EncodeBlock(out, md, (int)n);
    return std::string((char *)out, (size_t)len);
}

bool send_all(int s, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL makes a send to a client that already closed return an error instead of
        // raising SIGPIPE, which would end the whole test process. The loop covers partial sends.
        ssize_t n = send(s, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += (size_t)n;
    }
    return true;
}

/* Exactly n bytes, or fewer when the client went away or stayed silent for 20 s (a guard, not a bound that a
 * passing run comes near). */
std::string recv_n(int s, size_t n)
{
    std::string out;
    char buf[65536];
    while (out.size() < n) {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0)
            break;
        // Asking only for the bytes still missing leaves the next frame's bytes in the socket for
        // the following call, so frame reads can be chained without a buffer of their own.
        ssize_t got = recv(s, buf, std::min(sizeof(buf), n - out.size()), 0);
        if (got <= 0)
            break;
        out.append(buf, (size_t)got);
    }
    return out;
}

/* A frame as the server sends it: unmasked, with the length form its size needs. */
std::string server_frame(int opcode, const std::string &payload, bool fin = true)
{
    std::string f;
    // The top bit is FIN. It is cleared when fin is false, making the frame a fragment that
    // continuation frames finish.
    f += (char)((fin ? 0x80 : 0) | opcode);
    uint64_t n = payload.size();
    if (n <= 125) {
        f += (char)n;
    } else if (n <= 65535) {
        // Example: a 126-byte payload cannot use the one-byte form, so the header gets 0x7E and
        // then the length in 16 bits big-endian, 0x00 0x7E.
        f += (char)126;
        f += (char)(n >> 8);
        f += (char)n;
    } else {
        // From 65536 bytes on, 127 marks an eight-byte big-endian length, and the loop writes its
        // most significant byte first.
        f += (char)127;
        for (int i = 7; i >= 0; i--)
            f += (char)(n >> (8 * i));
    }
    return f + payload;
}

/* Reads one masked client frame and returns (opcode, unmasked payload); opcode -1 when none came. */
std::pair<int, std::string> read_client_frame(int s)
{
    std::string h = recv_n(s, 2);
    if (h.size() < 2)
        return {-1, ""};
    // The low four bits are the opcode. The two EXPECTs record a protocol error but still let the
    // frame be read, so the server stays in step with the stream.
    int opcode = h[0] & 0x0F;
    EXPECT_TRUE(h[0] & 0x80) << "client frames are final";
    EXPECT_TRUE(h[1] & 0x80) << "client frames are masked";
    // The length forms mirror server_frame: 126 and 127 announce a following 2- or 8-byte
    // big-endian length.
    uint64_t n = (unsigned char)h[1] & 0x7F;
    if (n == 126) {
        std::string e = recv_n(s, 2);
        n = ((uint64_t)(unsigned char)e[0] << 8) | (unsigned char)e[1];
    } else if (n == 127) {
        std::string e = recv_n(s, 8);
        n = 0;
        for (char c : e)
            n = (n << 8) | (unsigned char)c;
    }
    // The four-byte masking key precedes the payload. Each payload byte is XORed with key byte i
    // mod 4 to recover what the client sent.
    std::string key = recv_n(s, 4);
    std::string p = recv_n(s, (size_t)n);
    for (size_t i = 0; i < p.size(); i++)
        p[i] = (char)(p[i] ^ key[i % 4]);
    return {opcode, p};
}

/* One-connection server on a free loopback port: it reads the upgrade request, answers with reply(key) and
 * then runs `after` on the socket. */
class ScriptedServer {
public:
    using Reply = std::function<std::string(const std::string &key)>;
    using After = std::function<void(int s)>;

    // The port is chosen and bound before the thread starts, so port_text() is usable as soon as
    // the constructor returns, and a client connecting at once finds the listener.
    ScriptedServer(Reply reply, After after) : reply_(std::move(reply)), after_(std::move(after))
    {
        port_ = vt::free_port();
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        // SO_REUSEADDR lets a port recently used by an earlier case be bound again while its old
        // connections linger.
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port_);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, (sockaddr *)&a, sizeof(a));
        listen(listener_, 4);
        // The thread is started last because run() reads listener_ and port_, which must already
        // be set.
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptedServer()
    {
        // Shutting the listener down lets a run() still waiting for a client stop, rather than
        // hold the join for its full 10 s poll.
        shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        close(listener_);
    }
    std::string port_text() const { return std::to_string(port_); }
    int port() const { return port_; }
    std::string request() const { return request_; }

private:
    void run()
    {
        pollfd p{listener_, POLLIN, 0};
        // A test that never connects costs at most 10 s here, and only one connection is ever
        // accepted.
        if (poll(&p, 1, 10000) <= 0)
            return;
        int s = accept(listener_, NULL, NULL);
        if (s < 0)
            return;
        // Reading one byte at a time stops exactly at the blank line that ends the request head,
        // so no byte sent afterwards is taken into request_.
        while (request_.find("\r\n\r\n") == std::string::npos) {
            std::string c = recv_n(s, 1);
            if (c.empty())
                break;
            request_ += c;
        }
        std::string key;
        size_t at = request_.find("Sec-WebSocket-Key: ");
        if (at != std::string::npos)
            key = request_.substr(at + 19, request_.find("\r\n", at) - at - 19);
        // The reply is sent whatever it holds, which lets cases feed malformed responses. after_
        // then drives the frame exchange on the same socket before it is closed.
        send_all(s, reply_(key));
        if (after_)
            after_(s);
        close(s);
    }

    Reply reply_;
    After after_;
    int port_ = 0;
    int listener_ = -1;
    std::thread thread_;
    // Written only by the server thread and read through request() after the client's connect has
    // returned.
    std::string request_;
};

std::string good_reply(const std::string &key)
{
    // A correct 101 answer with the matching accept value, used by every test that needs a working
    // session.
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           accept_for(key) + "\r\n\r\n";
}

TEST(WsHandshake, StatusLineAndAcceptKeyDecide)
{
    /* The worked example of the RFC keeps the test's own answer honest. */
    ASSERT_EQ(accept_for("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");

    // Each case gives the server's reply, whether k_ws_connect should succeed and a fragment its
    // log must hold.
    struct Case {
        const char *name;
        std::function<std::string(const std::string &)> reply;
        bool ok;
        const char *log; /* expected fragment */
    } cases[] = {
        {"good", good_reply, true, "WebSocket handshake completed with 127.0.0.1:"},
        {"lower-case header name",
         [](const std::string &k) { return "HTTP/1.1 101 OK\r\nsec-websocket-accept:" + accept_for(k) + "\r\n\r\n"; },
         true, "handshake completed"},
        {"accept value with spaces and a tab around it",
         [](const std::string &k) {
             // Spaces and tabs on both sides of the value must be trimmed before the value is
             // compared.
             return "HTTP/1.1 101 OK\r\nSec-WebSocket-Accept:  \t" + accept_for(k) + " \t\r\n\r\n";
         },
         true, "handshake completed"},
        {"the header's name inside another header's value is not the header",
         [](const std::string &k) {
             // Only a header name at the start of a line counts. The same text inside X-Note's
             // value is passed over in favour of the real header after it.
             return "HTTP/1.1 101 OK\r\nX-Note: Sec-WebSocket-Accept: bad=\r\nSec-WebSocket-Accept: " + accept_for(k) +
                    "\r\n\r\n";
         },
         true, "handshake completed"},
        {"wrong accept value",
         [](const std::string &k) {
             // A key with an extra character gives a different accept value of the same length, so
             // only the comparison itself can catch it.
             return "HTTP/1.1 101 OK\r\nSec-WebSocket-Accept: " + accept_for(k + "x") + "\r\n\r\n";
         },
         false, "k_ws_connect: Sec-WebSocket-Accept does not match the key sent"},
        {"accept value of another key's length",
         [](const std::string &) { return std::string("HTTP/1.1 101 OK\r\nSec-WebSocket-Accept: bad=\r\n\r\n"); },
         false, "k_ws_connect: Sec-WebSocket-Accept does not match the key sent: got [bad=]"},
        {"accept only inside another header",
         [](const std::string &k) {
             // With the name only inside another header's value, the response counts as having no
             // accept header at all.
             return "HTTP/1.1 101 OK\r\nX-Note: Sec-WebSocket-Accept: " + accept_for(k) + "\r\n\r\n";
         },
         false, "k_ws_connect: no Sec-WebSocket-Accept header in response"},
        {"400 holding 101 in its headers",
         [](const std::string &k) {
             // The status comes from the status line only, so 101 in a later header does not make
             // the response an upgrade.
             return "HTTP/1.1 400 Bad Request\r\nX-Code: 101\r\nSec-WebSocket-Accept: " + accept_for(k) + "\r\n\r\n";
         },
         false, "k_ws_connect: server did not return 101: HTTP/1.1 400 Bad Request"},
        {"200 is no upgrade", [](const std::string &) { return std::string("HTTP/1.1 200 OK\r\n\r\n"); }, false,
         "server did not return 101"},
        {"no accept header",
         [](const std::string &) { return std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n"); },
         false, "k_ws_connect: no Sec-WebSocket-Accept header in response"},
        {"closed before the head ends",
         [](const std::string &) { return std::string("HTTP/1.1 101 Switching"); }, false,
         "k_ws_connect: failed reading handshake response"},
    };
    // Each case gets its own server and log capture, so a case's log fragment cannot come from an
    // earlier case.
    for (const auto &c : cases) {
        ScriptedServer server(c.reply, nullptr);
        vt::LogCapture log;
        K_WS_CONN *conn = k_ws_connect("127.0.0.1", server.port_text().c_str(), "/chat", 0);
        EXPECT_EQ(conn != nullptr, c.ok) << c.name;
        EXPECT_TRUE(log.contains(c.log)) << c.name << "\n" << log.text();
        if (conn) {
            // A successful connection keeps copies of host and path and is marked connected.
            EXPECT_EQ(conn->connected, 1);
            EXPECT_STREQ(conn->host, "127.0.0.1");
            EXPECT_STREQ(conn->path, "/chat");
            k_ws_conn_free(&conn);
        }
    }
}

TEST(WsHandshake, RequestCarriesHostWithPortAndAFreshKey)
{
    ScriptedServer server(good_reply, nullptr);
    // The path carries a query string to show that it goes into the request line unchanged.
    K_WS_CONN *conn = k_ws_connect("127.0.0.1", server.port_text().c_str(), "/a/b?x=1", 0);
    ASSERT_NE(conn, nullptr);
    k_ws_conn_free(&conn);
    // k_ws_conn_free takes the pointer's address and nulls the caller's pointer, which the second
    // free below relies on.
    EXPECT_EQ(conn, nullptr);
    std::string req = server.request();
    // rfind at position 0 is a starts-with test: the request must begin with exactly this text,
    // with the port included in Host.
    EXPECT_EQ(req.rfind("GET /a/b?x=1 HTTP/1.1\r\nHost: 127.0.0.1:" + server.port_text() +
                            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ",
                        0),
              0u)
        << req;
    EXPECT_NE(req.find("\r\nSec-WebSocket-Version: 13\r\n\r\n"), std::string::npos);
    size_t at = req.find("Sec-WebSocket-Key: ") + 19;
    std::string key = req.substr(at, req.find("\r\n", at) - at);
    // 24 characters is the base64 length of a 16-byte value, the key size RFC 6455 asks for.
    EXPECT_EQ(key.size(), 24u) << key;

    /* The second free only logs the precondition. */
    vt::LogCapture log;
    k_ws_conn_free(&conn);
    EXPECT_TRUE(log.contains("*conn"));
}

TEST(WsHandshake, RefusedBeforeSendingAnything)
{
    vt::LogCapture log;
    // A path of 2101 bytes makes the upgrade request too large. Both the port-1 call and the call
    // against a live server return NULL.
    EXPECT_EQ(k_ws_connect("127.0.0.1", "1", ("/" + std::string(2100, 'p')).c_str(), 0), nullptr);
    ScriptedServer server(good_reply, nullptr);
    EXPECT_EQ(k_ws_connect("127.0.0.1", server.port_text().c_str(), ("/" + std::string(2100, 'p')).c_str(), 0),
              nullptr);
    EXPECT_TRUE(log.contains("k_ws_connect: upgrade request too large"));
    // A path holding CR LF would add header lines of its own to the request, and the connect must
    // return NULL.
    EXPECT_EQ(k_ws_connect("127.0.0.1", server.port_text().c_str(), "/x HTTP/1.1\r\nX-Evil: 1\r\n", 0), nullptr);
    // A NULL host, port or path each gives NULL.
    EXPECT_EQ(k_ws_connect(NULL, "1", "/", 0), nullptr);
    EXPECT_EQ(k_ws_connect("127.0.0.1", NULL, "/", 0), nullptr);
    EXPECT_EQ(k_ws_connect("127.0.0.1", "1", NULL, 0), nullptr);
}

TEST(WsFrames, ReceiveLengthFormsLimitsAndControlFrames)
{
    // A payload of exactly K_WS_MAX_PAYLOAD bytes is still accepted, and one byte more is refused
    // at the end.
    const std::string exact(K_WS_MAX_PAYLOAD, 'm');
    // The script sends, in order: every length form, a fragmented message, a masked frame, a ping,
    // a frame at the limit and a header past it.
    ScriptedServer server(good_reply, [&](int s) {
        send_all(s, server_frame(1, ""));
        send_all(s, server_frame(2, std::string(125, 'a')));
        send_all(s, server_frame(2, std::string(126, 'b')));
        send_all(s, server_frame(2, std::string(65535, 'c')));
        send_all(s, server_frame(2, std::string(65536, 'd')));
        // The fragment and its continuation go out in one send, yet the client returns them as two
        // messages with opcodes 1 and 0 rather than joining them.
        send_all(s, server_frame(1, "first ", false) + server_frame(0, "last"));
        /* a masked frame from the server is unmasked all the same */
        send_all(s, std::string("\x81\x83\x01\x02\x03\x04", 6) + "\x60\x60\x60");
        // The server blocks reading the pong before it sends more frames. The client must
        // therefore answer the ping with a pong carrying the same payload during the receive that
        // returns it; otherwise the read here waits out its 20 s guard and fails.
        send_all(s, server_frame(9, "are you there"));
        EXPECT_EQ(read_client_frame(s), std::make_pair(10, std::string("are you there")));
        // The eight-byte length form announcing a K_WS_MAX_PAYLOAD payload, whose bytes follow in
        // the next send.
        send_all(s, std::string("\x82\x7f\x00\x00\x00\x00\x04\x00\x00\x00", 10));
        send_all(s, exact);
        /* 64 MiB + 1 announced: refused from the header alone */
        send_all(s, std::string("\x82\x7f\x00\x00\x00\x00\x04\x00\x00\x01", 10));
        // Keeps the socket open until the client is freed, so the client's last reads never meet a
        // closed connection.
        recv_n(s, 1); /* until the client closes */
    });
    K_WS_CONN *conn = k_ws_connect("127.0.0.1", server.port_text().c_str(), "/", 0);
    ASSERT_NE(conn, nullptr);
    struct Expect {
        int opcode;
        std::string payload;
        int masked;
    } expected[] = {
        {1, "", 0},
        {2, std::string(125, 'a'), 0},
        {2, std::string(126, 'b'), 0},
        {2, std::string(65535, 'c'), 0},
        {2, std::string(65536, 'd'), 0},
        {1, "first ", 0},
        {0, "last", 0},
        {1, "abc", 1},
        {9, "are you there", 0},
    };
    // Messages come back in the order sent, and masked records whether the server's frame carried
    // a mask.
    for (const Expect &e : expected) {
        K_WS_MESSAGE msg;
        ASSERT_EQ(k_ws_recv(conn, &msg), 0);
        EXPECT_EQ(msg.opcode, e.opcode);
        EXPECT_EQ(msg.masked, e.masked);
        ASSERT_NE(msg.payload, nullptr);
        EXPECT_EQ(msg.payload->written, e.payload.size());
        // The payload is NUL-terminated just past written, which lets text payloads be used as C
        // strings.
        EXPECT_EQ(msg.payload->data[msg.payload->written], '\0');
        EXPECT_TRUE(std::string_view(msg.payload->data, msg.payload->written) == e.payload) << e.payload.size();
        free_kstr(&msg.payload);
    }
    K_WS_MESSAGE msg;
    ASSERT_EQ(k_ws_recv(conn, &msg), 0);
    EXPECT_EQ(msg.payload->written, (size_t)K_WS_MAX_PAYLOAD);
    EXPECT_TRUE(std::string_view(msg.payload->data, msg.payload->written) == exact);
    free_kstr(&msg.payload);

    vt::LogCapture log(3);
    // The oversized length is refused from the header alone, before any payload is read: the call
    // gives -1 with no payload and opcode 0.
    EXPECT_EQ(k_ws_recv(conn, &msg), -1);
    EXPECT_EQ(msg.payload, nullptr);
    EXPECT_EQ(msg.opcode, 0);
    std::string text = "k_ws_recv: payload length 67108865 exceeds K_WS_MAX_PAYLOAD (67108864)";
    EXPECT_TRUE(log.contains(text));
    // The refusal is also stored as the only error on the underlying network handle, with the same
    // text as the log.
    ASSERT_EQ(netw_get_error_count(conn->netw), 1);
    EXPECT_EQ(std::string(netw_get_error(conn->netw, 0)), text);
    /* A failed receive leaves the connection as it was; the caller decides. */
    EXPECT_EQ(conn->connected, 1);
    conn->connected = 0; /* the stream is out of step: close without the close exchange */
    k_ws_conn_free(&conn);
}

TEST(WsFrames, SendsWholeMaskedFramesInEveryLengthForm)
{
    std::vector<std::pair<int, std::string>> got;
    // The server reads six frames, one per send, then sends an empty close so that k_ws_close gets
    // its answer without waiting out the bound.
    auto server = std::make_unique<ScriptedServer>(good_reply, [&](int s) {
        for (int i = 0; i < 6; i++)
            got.push_back(read_client_frame(s));
        send_all(s, server_frame(8, ""));
    });
    K_WS_CONN *conn = k_ws_connect("127.0.0.1", server->port_text().c_str(), "/", 0);
    ASSERT_NE(conn, nullptr);
    std::vector<std::pair<int, std::string>> sent = {
        {1, ""}, {1, std::string(125, 'x')}, {2, std::string(126, 'y')}, {2, std::string(65535, 'z')},
        {2, std::string(65536, 'w')}, {1, std::string(3 * 1024 * 1024, 'v')},
    };
    for (auto &f : sent)
        EXPECT_EQ(k_ws_send(conn, f.second.empty() ? NULL : f.second.data(), f.second.size(), f.first), 0);
    k_ws_close(conn);
    // After close, the network handle is released and the connection is marked not connected. The
    // K_WS_CONN itself stays until k_ws_conn_free.
    EXPECT_EQ(conn->netw, nullptr);
    EXPECT_EQ(conn->connected, 0);
    k_ws_conn_free(&conn);
    server.reset(); /* joins the server: what it read is complete */
    ASSERT_EQ(got.size(), sent.size());
    for (size_t i = 0; i < sent.size(); i++) {
        EXPECT_EQ(got[i].first, sent[i].first) << i;
        EXPECT_TRUE(got[i].second == sent[i].second) << i;
    }
}

TEST(WsClose, EchoesTheCloseAndBoundsTheWaitForASilentPeer)
{
    /* The peer closes first: the client echoes its status code and its own close sends nothing more. */
    std::pair<int, std::string> echo;
    std::string after_echo;
    auto closing = std::make_unique<ScriptedServer>(good_reply, [&](int s) {
        // The close payload holds a two-byte status code followed by the reason "bye".
        send_all(s, server_frame(8, std::string("\x03\xe8", 2) + "bye"));
        // The client's echo is read here. The expected value checked later has only the status
        // code, without the reason.
        echo = read_client_frame(s);
        // An empty result means the client closed the socket without sending anything more, so
        // k_ws_close sent no second close.
        after_echo = recv_n(s, 1);
    });
    K_WS_CONN *conn = k_ws_connect("127.0.0.1", closing->port_text().c_str(), "/", 0);
    ASSERT_NE(conn, nullptr);
    K_WS_MESSAGE msg;
    ASSERT_EQ(k_ws_recv(conn, &msg), 0);
    EXPECT_EQ(msg.opcode, 8);
    EXPECT_EQ(std::string(msg.payload->data, msg.payload->written), std::string("\x03\xe8", 2) + "bye");
    free_kstr(&msg.payload);
    auto t0 = Clock::now();
    k_ws_close(conn);
    // Once the peer's close has been answered, k_ws_close returns within 500 ms instead of waiting
    // for a reply.
    EXPECT_LT(ms_since(t0), 500);
    k_ws_conn_free(&conn);
    closing.reset(); /* joins the server: what it read is complete */
    EXPECT_EQ(echo, std::make_pair(8, std::string("\x03\xe8", 2)));
    EXPECT_EQ(after_echo, "");

    /* A peer that neither answers nor closes holds the close for the bound only. */
    std::pair<int, std::string> close_frame;
    auto silent = std::make_unique<ScriptedServer>(good_reply, [&](int s) {
        close_frame = read_client_frame(s);
        // The server keeps reading without answering, so only K_WS_CLOSE_WAIT_MS ends the client's
        // wait.
        recv_n(s, 1);
    });
    conn = k_ws_connect("127.0.0.1", silent->port_text().c_str(), "/", 0);
    ASSERT_NE(conn, nullptr);
    t0 = Clock::now();
    // Freeing a still-connected session runs the close exchange itself. With no reply it waits the
    // bound, checked with 200 ms of slack below and 1500 ms above.
    k_ws_conn_free(&conn);
    long waited = ms_since(t0);
    EXPECT_GE(waited, K_WS_CLOSE_WAIT_MS - 200);
    EXPECT_LT(waited, K_WS_CLOSE_WAIT_MS + 1500);
    silent.reset();
    // The close the client sends on its own carries no status code.
    EXPECT_EQ(close_frame, std::make_pair(8, std::string()));
}

TEST(WsCodec, BuildGoldenBytesAndLimits)
{
    // A fixed key makes the masked bytes predictable, so the frame can be parsed back and
    // unmasked.
    const unsigned char key[4] = {1, 2, 3, 4};
    unsigned char out[80000];
    struct Case {
        size_t n;
        size_t header;
    } cases[] = {{0, 6}, {125, 6}, {126, 8}, {65535, 8}, {65536, 14}};
    // Header sizes: two fixed bytes plus four of mask key give 6; the 16-bit length adds 2 for 8;
    // the 64-bit length adds 8 for 14.
    for (const Case &c : cases) {
        std::string payload(c.n, 'p');
        // The arguments here are FIN 1, opcode 2 and mask on, and the parse below reports them
        // back.
        size_t len = k_ws_build_frame(1, 2, 1, (const unsigned char *)payload.data(), c.n, key, out, sizeof(out));
        EXPECT_EQ(len, c.header + c.n) << c.n;
        K_WS_FRAME f;
        size_t used = 0;
        ASSERT_EQ(k_ws_parse_frame(out, len, &f, &used), 1);
        EXPECT_EQ(used, len);
        EXPECT_EQ(f.payload_len, c.n);
        EXPECT_EQ(f.fin, 1);
        EXPECT_EQ(f.masked, 1);
        EXPECT_EQ(memcmp(f.mask, key, 4), 0);
        std::string back(c.n, '\0');
        // Masking is its own inverse, so applying the same key to the masked payload gives back
        // the original bytes.
        k_ws_apply_mask((unsigned char *)back.data(), f.payload, c.n, f.mask);
        EXPECT_EQ(back, payload);
        /* one byte short of the frame: nothing written */
        EXPECT_EQ(k_ws_build_frame(1, 2, 1, (const unsigned char *)payload.data(), c.n, key, out, len - 1), 0u);
    }
    /* The empty masked close: 6 bytes. */
    ASSERT_EQ(k_ws_build_frame(1, 8, 1, NULL, 0, key, out, sizeof(out)), 6u);
    EXPECT_EQ(std::string((char *)out, 6), std::string("\x88\x80\x01\x02\x03\x04", 6));
    /* A masked frame without payload bytes carries the key itself. */
    ASSERT_EQ(k_ws_build_frame(0, 1, 1, NULL, 5, key, out, sizeof(out)), 11u);
    EXPECT_EQ(std::string((char *)out, 11), std::string("\x01\x85\x01\x02\x03\x04\x01\x02\x03\x04\x01", 11));
    /* Unmasked, rsv and opcode bits. */
    ASSERT_EQ(k_ws_build_frame(1, 0x1A, 0, (const unsigned char *)"hi", 2, NULL, out, sizeof(out)), 4u);
    EXPECT_EQ(std::string((char *)out, 4), "\x8A\x02hi");
    // Asking for a mask without a key gives 0, as do a NULL output buffer and a one-byte buffer
    // too small for any header.
    EXPECT_EQ(k_ws_build_frame(1, 1, 1, (const unsigned char *)"hi", 2, NULL, out, sizeof(out)), 0u);
    EXPECT_EQ(k_ws_build_frame(1, 1, 0, NULL, 0, NULL, NULL, 10), 0u);
    EXPECT_EQ(k_ws_build_frame(1, 1, 0, NULL, 0, NULL, out, 1), 0u);
}

TEST(WsCodec, ParseIncompleteAndOversized)
{
    // k_ws_parse_frame gives 0 while bytes are missing, 1 for a whole frame and -1 for an
    // oversized length or bad arguments.
    K_WS_FRAME f;
    size_t used = 0;
    struct Case {
        std::string bytes;
        int result;
    } cases[] = {
        {std::string("\x81", 1), 0},
        {std::string("\x81\x7e\x00", 3), 0},
        {std::string("\x81\x7f\x00\x00\x00\x00\x00\x00\x00", 9), 0},
        {std::string("\x81\x05" "abcd", 6), 0},
        {std::string("\x81\x85\x01\x02\x03", 5), 0},
        {std::string("\x81\x05" "abcde", 7), 1},
        {std::string("\xf1\x00", 2), 1},
        {std::string("\x82\x7f\x00\x00\x00\x00\x01\x00\x00\x01", 10), -1},
    };
    // Cases in order: one header byte; the 126 form missing a length byte; the 127 form missing
    // its last length byte; four of five payload bytes; three of four mask-key bytes; a complete
    // frame; all rsv bits set on an empty text frame; an eight-byte length one past 16 MiB.
    for (const Case &c : cases)
        EXPECT_EQ(k_ws_parse_frame((const unsigned char *)c.bytes.data(), c.bytes.size(), &f, &used), c.result)
            << c.bytes.size();
    // The last case gave -1, yet rsv reads 0 here although the 0xF1 case set it to 7. The test
    // thus expects a refused parse to clear the frame.
    EXPECT_EQ(f.rsv, 0);
    std::string rsv("\xf1\x00", 2);
    ASSERT_EQ(k_ws_parse_frame((const unsigned char *)rsv.data(), 2, &f, &used), 1);
    // The three rsv bits come back as a value from 0 to 7 rather than being rejected.
    EXPECT_EQ(f.rsv, 7);
    EXPECT_EQ(f.fin, 1);
    EXPECT_EQ(f.opcode, 1);
    EXPECT_EQ(used, 2u);
    /* exactly 16 MiB is taken (header only here: it waits for the payload) */
    std::string at_limit("\x82\x7f\x00\x00\x00\x00\x01\x00\x00\x00", 10);
    // At 16 MiB the header is taken and waits for its payload (0), while one byte more gave -1
    // above. This limit is below the 67108864 bytes that k_ws_recv accepted in the receive test.
    EXPECT_EQ(k_ws_parse_frame((const unsigned char *)at_limit.data(), 10, &f, &used), 0);
    // A NULL input, frame or used pointer each gives -1.
    EXPECT_EQ(k_ws_parse_frame(NULL, 2, &f, &used), -1);
    EXPECT_EQ(k_ws_parse_frame((const unsigned char *)"ab", 2, NULL, &used), -1);
    EXPECT_EQ(k_ws_parse_frame((const unsigned char *)"ab", 2, &f, NULL), -1);
}

} // namespace
