#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "peer_process.h"

// The fixture library itself: a peer starts, answers on loopback, and is gone after stop().
TEST(PeerProcess, HttpbinStartsAnswersAndStops)
{
    vt::HttpbinPeer httpbin;
    std::string err = httpbin.start();
    ASSERT_EQ(err, "");
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)httpbin.port());
    ASSERT_EQ(connect(fd, (sockaddr *)&a, sizeof a), 0);
    const char req[] = "GET /status/418 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(write(fd, req, sizeof req - 1), (ssize_t)(sizeof req - 1));
    // The reply may come in pieces on a busy machine: read until the status line is complete.
    std::string got;
    char buf[256];
    ssize_t n;
    while (got.size() < 12 && (n = read(fd, buf, sizeof buf)) > 0)
        got.append(buf, (size_t)n);
    close(fd);
    EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 418");
    httpbin.stop();
    EXPECT_FALSE(vt::wait_port(httpbin.port(), 100));
}

TEST(PeerProcess, MissingProgramIsAClearError)
{
    vt::PeerProcess p;
    std::string err = p.start({"no-such-peer-program"}, vt::free_port(), "", 100);
    EXPECT_NE(err.find("not installed"), std::string::npos) << err;
}
