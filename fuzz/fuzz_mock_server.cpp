/* Requests to the mock server: the input is what a client sends on a loopback connection before it closes its
 * side, answered from a small routes file; the request parser also reads it directly. */
#include <stdint.h>

#include "fuzz_support.h"
#include "k_mock_server.h"
#include "vesk_mock.h"

namespace {

VESK_MOCK_SERVER *g_server = nullptr;
sockaddr_in g_address{};

const char kRoutes[] = R"([
  {"method": "GET", "path": "/", "status": 200, "content_type": "text/plain", "body": "hello"},
  {"method": "POST", "path": "/items", "status": 201, "content_type": "application/json", "body": "{\"id\": 1}"},
  {"method": "DELETE", "path": "/items/1", "status": 204}
])";

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const std::string routes = fz::scratch() + "/routes.json";
    g_server = fz::write_file(routes, kRoutes, sizeof kRoutes - 1) ? vesk_mock_start(routes.c_str(), 0) : nullptr;
    if (!g_server)
        abort();
    socklen_t len = sizeof g_address;
    if (getsockname(g_server->handle->listener->link.socket, (sockaddr *)&g_address, &len) != 0)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    K_MOCK_REQUEST request;
    memset(&request, 0, sizeof request);
    const std::string text = fz::text(data, size);
    _k_mock_parse_request(text.c_str(), &request);
    _k_mock_request_clean(&request);

    /* libFuzzer's once-a-second timer signal (for -timeout) can interrupt a blocking connect: try again then. */
    int fd = -1;
    for (;;) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            abort();
        if (connect(fd, (sockaddr *)&g_address, sizeof g_address) == 0)
            break;
        const int error = errno;
        close(fd);
        if (error != EINTR) {
            fprintf(stderr, "fuzz_mock_server: connect failed: %s\n", strerror(error));
            abort();
        }
    }
    size_t off = 0;
    while (off < size) {
        ssize_t n = send(fd, data + off, size - off, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        off += (size_t)n;
    }
    shutdown(fd, SHUT_WR);
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 10000) > 0 && recv(fd, buf, sizeof buf, 0) > 0) {
    }
    close(fd);
    return 0;
}
