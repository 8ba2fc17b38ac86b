/*
 * Tests the toolkit's UDP sockets on loopback. A server is bound to port "0", bound_port() learns
 * the port the system chose, and a connected client sends to it. The tests cover datagram sizes,
 * replies to the sender's address, empty and oversized datagrams, counts of zero, an unreachable
 * port, bind failures, binding without a host and a Python peer. Failures are checked both through
 * return values and through the connection's error ring or the captured log.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "k_network.h"
#include "log_capture.h"
#include "run_capture.h"

namespace {

// Joins every message in the connection's error ring, one per line; a null connection gives "".
std::string ring(NETWORK *n)
{
    std::string all;
    for (int i = 0; n && i < netw_get_error_count(n); i++)
        all += std::string(netw_get_error(n, i)) + "\n";
    return all;
}

/* A UDP port on 127.0.0.1 that nothing is bound to: bound by a throw-away socket, then released. */
std::string closed_udp_port()
{
    // The throw-away socket is bound to port 0 so the system picks a free port; closing it frees
    // the port. None of the calls' results are checked.
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(s, (sockaddr *)&a, sizeof a);
    getsockname(s, (sockaddr *)&a, &len);
    close(s);
    return std::to_string(ntohs(a.sin_port));
}

/* The port the system gave a socket bound to port "0". */
std::string bound_port(NETWORK *n)
{
    // Assumes an IPv4 socket, as every socket here is bound to an IPv4 address.
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    getsockname(n->link.socket, (sockaddr *)&a, &len);
    return std::to_string(ntohs(((sockaddr_in *)&a)->sin_port));
}

TEST(Udp, BoundAndConnectedSocketsExchangeDatagrams)
{
    NETWORK *server = nullptr, *client = nullptr;
    ASSERT_EQ(netw_bind_udp(&server, "127.0.0.1", "0", 1), 1);
    EXPECT_STREQ(server->link.ip, "127.0.0.1");
    EXPECT_EQ(server->is_udp, 1);
    EXPECT_EQ(server->mode, NETW_SERVER);
    EXPECT_EQ(server->recv_fn, recv_udp_data);
    std::string port = bound_port(server);
    ASSERT_EQ(netw_connect_udp(&client, "127.0.0.1", port.c_str(), 1), 1);
    EXPECT_EQ(client->mode, NETW_CLIENT);
    EXPECT_STREQ(client->link.ip, "127.0.0.1");
    EXPECT_STREQ(client->link.port, port.c_str());
    EXPECT_EQ(client->send_fn, send_udp_data);
    EXPECT_EQ(client->send_once_fn, send_data_once) << "the once slots keep the plain functions";

    /* Sizes at the edges: one byte, and the largest datagram IPv4 carries. */
    for (size_t size : {(size_t)1, (size_t)1400, (size_t)65507}) {
        std::string out(size, 'u');
        // The first byte carries the size's low byte, so datagrams of different sizes differ at
        // their start.
        out[0] = (char)size;
        ASSERT_EQ(client->send_fn(client, out.data(), (uint32_t)size), (int64_t)size);
        // 65536 bytes is room for any UDP datagram, so the largest one arrives without being cut.
        std::string in(65536, '\0');
        sockaddr_storage from{};
        socklen_t from_len = sizeof from;
        int64_t got = netw_udp_recvfrom(server, in.data(), (uint32_t)in.size(), (sockaddr *)&from, &from_len);
        ASSERT_EQ(got, (int64_t)size);
        EXPECT_EQ(in.substr(0, size), out);
        /* The reply goes back to the address the datagram came from. */
        char reply[] = "pong";
        ASSERT_EQ(netw_udp_sendto(server, reply, 4, (sockaddr *)&from, from_len), 4);
        char back[16] = {0};
        EXPECT_EQ(recv_udp_data(client, back, sizeof back), 4);
        EXPECT_STREQ(back, "pong");
    }
    netw_close(&client);
    netw_close(&server);
}

TEST(Udp, EmptyDatagramAndOversizedDatagram)
{
    NETWORK *server = nullptr, *client = nullptr;
    ASSERT_EQ(netw_bind_udp(&server, "127.0.0.1", "0", 1), 1);
    ASSERT_EQ(netw_connect_udp(&client, "127.0.0.1", bound_port(server).c_str(), 1), 1);
    vt::LogCapture log;
    /* An empty datagram can only be sent by the system call itself: the I/O functions refuse a count of 0. */
    ASSERT_EQ(send(client->link.socket, "", 0, 0), 0);
    char buf[8];
    // An empty datagram reads as 0 and is only logged, with nothing pushed to the error ring.
    EXPECT_EQ(recv_udp_data(server, buf, sizeof buf), 0);
    EXPECT_TRUE(log.contains("zero-length recv")) << log.text();
    EXPECT_EQ(netw_get_error_count(server), 0);

    /* A datagram longer than the buffer is an error, not a silent cut. */
    char big[100];
    memset(big, 'b', sizeof big);
    ASSERT_EQ(send_udp_data(client, big, sizeof big), 100);
    // 100 bytes do not fit the 8-byte buffer, so the read fails with -1 and a ring message.
    EXPECT_EQ(recv_udp_data(server, buf, sizeof buf), -1);
    EXPECT_NE(ring(server).find("recv returned"), std::string::npos) << ring(server);
    // A second datagram is sent because the failed read already consumed the first.
    ASSERT_EQ(send_udp_data(client, big, sizeof big), 100);
    EXPECT_EQ(netw_udp_recvfrom(server, buf, sizeof buf, nullptr, nullptr), -1);
    netw_close(&client);
    netw_close(&server);
}

TEST(Udp, CountOfZeroIsRefusedByEveryIoFunction)
{
    NETWORK *server = nullptr;
    ASSERT_EQ(netw_bind_udp(&server, "127.0.0.1", "0", 1), 1);
    vt::LogCapture log;
    char buf[4] = "abc";
    sockaddr_in to{};
    to.sin_family = AF_INET;
    socklen_t len = sizeof to;
    EXPECT_EQ(send_udp_data(server, buf, 0), -1);
    EXPECT_EQ(recv_udp_data(server, buf, 0), -1);
    EXPECT_EQ(netw_udp_sendto(server, buf, 0, (sockaddr *)&to, len), -1);
    EXPECT_EQ(netw_udp_recvfrom(server, buf, 0, (sockaddr *)&to, &len), -1);
    // Each of the four calls pushes its own message, in call order.
    EXPECT_EQ(ring(server), "Send of 0 is unsupported.\nRecv of 0 is unsupported.\nSendto of 0 is unsupported.\n"
                            "Recvfrom of 0 is unsupported.\n");
    EXPECT_TRUE(log.contains("Recvfrom of 0 is unsupported.")) << log.text();
    netw_close(&server);
}

TEST(Udp, SendToAClosedPortReportsThePeerGone)
{
    NETWORK *client = nullptr;
    ASSERT_EQ(netw_connect_udp(&client, "127.0.0.1", closed_udp_port().c_str(), 1), 1);
    char msg[] = "anyone?";
    /* The first datagram draws the ICMP port-unreachable; the next send reports it. */
    EXPECT_EQ(send_udp_data(client, msg, sizeof msg), (int64_t)sizeof msg);
    // -2 reports the vanished peer, and is not counted as an error in the ring.
    EXPECT_EQ(send_udp_data(client, msg, sizeof msg), -2);
    EXPECT_EQ(netw_get_error_count(client), 0) << ring(client);
    netw_close(&client);
}

TEST(Udp, BindFailuresLeaveThePointerAsItWas)
{
    NETWORK *first = nullptr, *second = nullptr;
    ASSERT_EQ(netw_bind_udp(&first, "127.0.0.1", "0", 1), 1);
    std::string port = bound_port(first);
    {
        vt::LogCapture log;
        EXPECT_EQ(netw_bind_udp(&second, "127.0.0.1", port.c_str(), 1), 0);
        // A failed bind leaves a null pointer null and logs both the bind error and the failure to
        // get a socket.
        EXPECT_EQ(second, nullptr);
        EXPECT_TRUE(log.contains("Error from bind() on UDP port " + port)) << log.text();
        EXPECT_TRUE(log.contains("Couldn't get a socket for UDP binding on port " + port)) << log.text();
    }
    NETWORK *kept = first;
    // A pointer that already holds a connection is refused by both bind and connect, and left
    // unchanged.
    EXPECT_EQ(netw_bind_udp(&first, "127.0.0.1", "0", 1), 0);
    EXPECT_EQ(first, kept);
    EXPECT_EQ(netw_connect_udp(&first, "127.0.0.1", "9", 1), 0);
    EXPECT_EQ(first, kept);
    // A missing port and an unresolvable host both fail without setting the pointer.
    EXPECT_EQ(netw_bind_udp(&second, "127.0.0.1", nullptr, 1), 0);
    EXPECT_EQ(netw_bind_udp(&second, "no-such-host.invalid", "0", 1), 0);
    EXPECT_EQ(second, nullptr);
    netw_close(&first);
}

TEST(Udp, BindWithoutHostTakesTheAnyAddress)
{
    NETWORK *any = nullptr;
    ASSERT_EQ(netw_bind_udp(&any, nullptr, "0", 1), 1);
    // A null host binds the any-address, which also receives datagrams sent to 127.0.0.1.
    EXPECT_STREQ(any->link.ip, "0.0.0.0");
    NETWORK *client = nullptr;
    ASSERT_EQ(netw_connect_udp(&client, "127.0.0.1", bound_port(any).c_str(), 1), 1);
    char msg[] = "hi";
    ASSERT_EQ(send_udp_data(client, msg, 2), 2);
    char buf[4] = {0};
    EXPECT_EQ(recv_udp_data(any, buf, sizeof buf), 2);
    netw_close(&client);
    netw_close(&any);
}

TEST(Udp, TalksToAnIndependentPeer)
{
    /* Python's socket module echoes one datagram back in upper case. */
    NETWORK *server = nullptr;
    ASSERT_EQ(netw_bind_udp(&server, "127.0.0.1", "0", 1), 1);
    std::string port = bound_port(server);
    std::string script = "import socket\n"
                         "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                         "s.sendto(b'ping from python', ('127.0.0.1', " + port + "))\n"
                         "s.settimeout(10)\n"
                         "d, a = s.recvfrom(100)\n"
                         "print(d.decode())\n";
    /* A peer that never sends must not hang the test. */
    ASSERT_EQ(netw_setsockopt(server, SO_RCVTIMEO, 20000), 1);
    std::string out;
    int code = -1;
    // The peer runs in its own thread while this thread waits in recvfrom for the peer's datagram.
    std::thread peer([&] { code = vt::run_capture({"/usr/bin/python3", "-c", script}, "", &out, 30000); });
    char buf[64] = {0};
    sockaddr_storage from{};
    socklen_t from_len = sizeof from;
    // One byte is kept back so the buffer stays NUL-terminated for the string comparison.
    int64_t got = netw_udp_recvfrom(server, buf, sizeof buf - 1, (sockaddr *)&from, &from_len);
    EXPECT_EQ(got, 16);
    EXPECT_STREQ(buf, "ping from python");
    char reply[] = "PONG";
    EXPECT_EQ(netw_udp_sendto(server, reply, 4, (sockaddr *)&from, from_len), 4);
    peer.join();
    EXPECT_EQ(code, 0);
    // The script prints the reply it received, so "PONG" back from recvfrom's source address shows
    // the reply reached the sender.
    EXPECT_EQ(out, "PONG\n");
    netw_close(&server);
}

} // namespace
