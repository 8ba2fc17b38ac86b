/* WebSocket client against a real RFC 6455 server (python3-websockets), plain and over verified TLS. */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "k_ws.h"
#include "log_capture.h"
#include "peers_tls.h"
#include "peers_ws_sse.h"

namespace {

using Clock = std::chrono::steady_clock;

/* The client trusts the test CA through SSL_CERT_FILE for the length of a test, as a user's setting would. */
class TrustCa {
public:
    // Saves whether SSL_CERT_FILE was set and its value, so the destructor can restore or remove
    // it. had_ tells an unset variable apart from one set to an empty string.
    explicit TrustCa(const std::string &ca)
    {
        const char *old = getenv("SSL_CERT_FILE");
        had_ = old != nullptr;
        old_ = old ? old : "";
        // Overwrites whatever value the environment had, for as long as this object lives.
        setenv("SSL_CERT_FILE", ca.c_str(), 1);
    }
    ~TrustCa()
    {
        if (had_)
            setenv("SSL_CERT_FILE", old_.c_str(), 1);
        else
            unsetenv("SSL_CERT_FILE");
    }

private:
    bool had_;
    std::string old_;
};

std::string payload_of(size_t n, int opcode)
{
    std::string s(n, 'x');
    // Text payloads cycle through lower-case letters. Binary ones take i*7 + i/300 cut to a byte,
    // so zero and high bytes occur; for example, i = 300 gives 2101, whose low byte is 53.
    for (size_t i = 0; i < n; i++)
        s[i] = opcode == K_WS_OP_TEXT ? (char)('a' + i % 26) : (char)(i * 7 + i / 300);
    return s;
}

// Each size is sent and must come back unmasked with the same opcode and bytes. The sizes cover
// the edges of every length form plus a frame over 1 MiB.
void echo_sizes(K_WS_CONN *conn, const char *label)
{
    struct Case {
        size_t size;
        int opcode;
    } cases[] = {{0, K_WS_OP_TEXT}, {125, K_WS_OP_TEXT}, {126, K_WS_OP_BINARY}, {65535, K_WS_OP_BINARY},
                 {65536, K_WS_OP_BINARY}, {20 * 1024, K_WS_OP_TEXT}, {1024 * 1024 + 3, K_WS_OP_BINARY}};
    for (const Case &c : cases) {
        std::string sent = payload_of(c.size, c.opcode);
        // An ASSERT leaves echo_sizes at the first failure, so later sizes are skipped rather than
        // read out of step.
        ASSERT_EQ(k_ws_send(conn, sent.data(), sent.size(), c.opcode), 0) << label << " " << c.size;
        K_WS_MESSAGE msg;
        ASSERT_EQ(k_ws_recv(conn, &msg), 0) << label << " " << c.size;
        EXPECT_EQ(msg.opcode, c.opcode) << label << " " << c.size;
        EXPECT_EQ(msg.masked, 0);
        ASSERT_NE(msg.payload, nullptr);
        EXPECT_EQ(msg.payload->written, c.size) << label;
        EXPECT_TRUE(std::string_view(msg.payload->data, msg.payload->written) == sent) << label << " " << c.size;
        free_kstr(&msg.payload);
    }
}

TEST(WsPeer, PlainEchoOfEveryLengthForm)
{
    vt::WsEchoPeer peer;
    ASSERT_EQ(peer.start(), "");
    K_WS_CONN *conn = k_ws_connect("127.0.0.1", peer.port_text().c_str(), "/echo", 0);
    ASSERT_NE(conn, nullptr);
    echo_sizes(conn, "ws");
    /* The server answers our close with its own; the close does not wait out the bound. */
    auto t0 = Clock::now();
    k_ws_close(conn);
    // The server's answering close lets k_ws_close return before K_WS_CLOSE_WAIT_MS, and the
    // network handle is released.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(), K_WS_CLOSE_WAIT_MS);
    EXPECT_EQ(conn->netw, nullptr);
    k_ws_conn_free(&conn);
}

class WsTlsPeer : public ::testing::Test {
protected:
    // Every test of this fixture gets a freshly made CA plus server, self-signed and other-name
    // certificates.
    void SetUp() override { ASSERT_EQ(pki_.create(), ""); }
    vt::TestPki pki_;
};

TEST_F(WsTlsPeer, VerifiedEchoWithFramesLargerThanOneRecord)
{
    vt::WsEchoPeer peer;
    ASSERT_EQ(peer.start(pki_.server_cert, pki_.server_key), "");
    TrustCa trust(pki_.ca_cert);
    // The server certificate has to verify both for the host name and for the IP address.
    for (const char *host : {"localhost", "127.0.0.1"}) {
        K_WS_CONN *conn = k_ws_connect(host, peer.port_text().c_str(), "/", 1);
        ASSERT_NE(conn, nullptr) << host;
        echo_sizes(conn, host);
        k_ws_conn_free(&conn);
    }
}

TEST_F(WsTlsPeer, UntrustedOrMisnamedCertificatesAreRefused)
{
    struct Case {
        const char *name;
        std::string cert, key;
        bool trust_ca;
    } cases[] = {
        {"CA not trusted", pki_.server_cert, pki_.server_key, false},
        {"self-signed", pki_.self_cert, pki_.self_key, true},
        {"other name", pki_.other_cert, pki_.other_key, true},
    };
    for (const Case &c : cases) {
        vt::WsEchoPeer peer;
        ASSERT_EQ(peer.start(c.cert, c.key), "") << c.name;
        // The CA is trusted only in cases that set trust_ca, and only while trust lives.
        std::unique_ptr<TrustCa> trust;
        if (c.trust_ca)
            trust = std::make_unique<TrustCa>(pki_.ca_cert);
        vt::LogCapture log(3);
        EXPECT_EQ(k_ws_connect("localhost", peer.port_text().c_str(), "/", 1), nullptr) << c.name;
        // Each refusal shows up as a failed SSL handshake naming the host and port.
        EXPECT_TRUE(log.contains("k_ws_connect: SSL handshake failed for localhost:" + peer.port_text())) << c.name;
    }
}

/* The caller's TLS settings replace none of the checks by themselves: they add a CA or, asked explicitly,
 * switch verification off; a set-up that says no abandons the connection before any byte is sent. */
TEST_F(WsTlsPeer, CallersTlsSettingsDecideTheTrust)
{
    vt::WsEchoPeer peers[3];
    // The peers are indexed by the certificate kind that each case names in c.cert.
    ASSERT_EQ(peers[vt::TlsTrustCase::SERVER].start(pki_.server_cert, pki_.server_key), "");
    ASSERT_EQ(peers[vt::TlsTrustCase::SELF].start(pki_.self_cert, pki_.self_key), "");
    ASSERT_EQ(peers[vt::TlsTrustCase::OTHER].start(pki_.other_cert, pki_.other_key), "");
    for (const vt::TlsTrustCase &c : vt::tls_trust_cases(pki_, "k_ws_connect")) {
        vt::TlsChoice choice = c.choice;
        NETW_TLS_SETUP setup = choice.setup();
        vt::LogCapture log(3);
        K_WS_CONN *conn = k_ws_connect_ex("localhost", peers[c.cert].port_text().c_str(), "/", 1, &setup);
        // The setup callback runs exactly once per TLS connect, whether or not the connect
        // succeeds.
        EXPECT_EQ(choice.calls, 1) << c.name;
        EXPECT_EQ(conn != nullptr, c.ok) << c.name << "\n" << log.text();
        if (!c.ok) {
            EXPECT_TRUE(log.contains(c.log)) << c.name << "\n" << log.text();
        }
        if (conn) {
            // A round trip shows that an accepted session really carries data.
            const char text[] = "trusted";
            ASSERT_EQ(k_ws_send(conn, text, sizeof(text) - 1, K_WS_OP_TEXT), 0) << c.name;
            K_WS_MESSAGE msg;
            ASSERT_EQ(k_ws_recv(conn, &msg), 0) << c.name;
            EXPECT_EQ(std::string(msg.payload->data, msg.payload->written), text) << c.name;
            free_kstr(&msg.payload);
            k_ws_conn_free(&conn);
        }
    }

    /* A plain connection has nothing to set up. */
    vt::WsEchoPeer plain;
    ASSERT_EQ(plain.start(), "");
    vt::TlsChoice choice;
    NETW_TLS_SETUP setup = choice.setup();
    K_WS_CONN *conn = k_ws_connect_ex("127.0.0.1", plain.port_text().c_str(), "/", 0, &setup);
    ASSERT_NE(conn, nullptr);
    // For a plain connection the setup callback is never called.
    EXPECT_EQ(choice.calls, 0);
    k_ws_conn_free(&conn);
}

TEST(WsPeer, AServerThatPingsKeepsTheSession)
{
    /* The server pings every 0.2 s and drops a client whose pong is not back within 0.4 s. */
    vt::WsEchoPeer peer;
    // The empty strings give a plain server, and 0.2 and 0.4 are the ping interval and pong
    // timeout.
    ASSERT_EQ(peer.start("", "", 0.2, 0.4), "");
    K_WS_CONN *conn = k_ws_connect("127.0.0.1", peer.port_text().c_str(), "/", 0);
    ASSERT_NE(conn, nullptr);
    int pings = 0;
    auto t0 = Clock::now();
    // For 1.5 s every message received must be a ping. The test sends no pongs itself, so the
    // answers that keep the session alive come from inside k_ws_recv.
    while (Clock::now() - t0 < std::chrono::milliseconds(1500)) {
        K_WS_MESSAGE msg;
        ASSERT_EQ(k_ws_recv(conn, &msg), 0);
        EXPECT_EQ(msg.opcode, K_WS_OP_PING) << "the server gave up on us";
        free_kstr(&msg.payload);
        pings++;
    }
    // At one ping every 0.2 s, 1.5 s leaves room for about seven, so three is a loose floor.
    EXPECT_GE(pings, 3);
    const char text[] = "still here";
    ASSERT_EQ(k_ws_send(conn, text, sizeof(text) - 1, K_WS_OP_TEXT), 0);
    // Pings can still arrive before the echo, so they are skipped until the text comes back.
    for (;;) {
        K_WS_MESSAGE msg;
        ASSERT_EQ(k_ws_recv(conn, &msg), 0);
        int op = msg.opcode;
        std::string got(msg.payload->data, msg.payload->written);
        free_kstr(&msg.payload);
        if (op == K_WS_OP_PING)
            continue;
        EXPECT_EQ(op, K_WS_OP_TEXT);
        EXPECT_EQ(got, text);
        break;
    }
    k_ws_conn_free(&conn);
}

} // namespace
