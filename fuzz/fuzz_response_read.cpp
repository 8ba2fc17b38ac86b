/* An answer read off a connection by the native engine's receive loop (the bytes arrive on a socket pair and
 * the stream then ends), for a GET and a HEAD request. */
#include <stdint.h>

#include "fuzz_support.h"
#include "k_network.h"
#include "k_url.h"
#include "vesk_engine_private.h"
#include "vesk_request.h"
#include "vesk_response.h"

using namespace vesk_engine;

namespace {
K_URL *g_url = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_url = k_url_parse("http://fuzz.test/");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    int fd = -1;
    if (!fz::socket_with(std::string((const char *)data + 1, size - 1), &fd))
        return 0;
    NETWORK *netw = nullptr;
    if (!netw_adopt_client_fd(&netw, fd, "127.0.0.1", "80")) {
        close(fd);
        return 0;
    }
    VESK_REQUEST *req = vesk_request_new();
    free(req->method);
    req->method = strdup(data[0] & 1 ? "HEAD" : "GET");
    VESK_RESPONSE *resp = vesk_response_new();
    _read_answer(netw, req, g_url, resp, 0);
    vesk_response_free(&resp);
    vesk_request_free(&req);
    netw_close(&netw);
    return 0;
}
