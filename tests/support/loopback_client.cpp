#include "loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdint.h>
#include <sys/socket.h>
#include <unistd.h>

#include "peers_proxy.h"

namespace vt {

int connect_loopback(int port)
{
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, (sockaddr *)&a, sizeof(a)) != 0) {
        close(s);
        return -1;
    }
    return s;
}

std::string ask(int port, const std::string &request, int timeout_ms)
{
    int s = connect_loopback(port);
    if (s < 0)
        return "<no connection>";
    send_text(s, request);
    std::string out = read_to_close(s, timeout_ms);
    close(s);
    return out;
}

} // namespace vt
