/* The mock server's routes file: loaded, then asked to answer a few requests (route delays are set to zero:
 * waiting them out is the feature, not a fault). */
#include <stdint.h>

#include "fuzz_support.h"
#include "k_mock_server.h"
#include "vesk_mock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = fz::input_file(data, size, "routes.json");
    VESK_MOCK_SERVER server;
    memset(&server, 0, sizeof server);
    if (vesk_mock_load_routes(path.c_str(), &server.routes, &server.route_count) != 0)
        return 0;
    for (int i = 0; i < server.route_count; i++)
        server.routes[i].delay_ms = 0;

    /* The routes' own methods and paths, and one that matches none. */
    std::vector<std::pair<std::string, std::string>> asks = {{"GET", "/"}};
    for (int i = 0; i < server.route_count && i < 8; i++)
        if (server.routes[i].method && server.routes[i].path)
            asks.emplace_back(server.routes[i].method, server.routes[i].path);
    for (const auto &[method, target] : asks) {
        K_MOCK_REQUEST request;
        memset(&request, 0, sizeof request);
        snprintf(request.method, sizeof request.method, "%s", method.c_str());
        snprintf(request.path, sizeof request.path, "%s", target.c_str());
        K_MOCK_RESPONSE response;
        memset(&response, 0, sizeof response);
        response.status = 404;
        strcpy(response.content_type, "text/plain");
        _mock_on_request(&request, &response, &server);
        if (memchr(response.content_type, '\0', sizeof response.content_type) == nullptr)
            abort();
        free_kstr_nolog(&response.body);
    }
    vesk_mock_free_routes(server.routes, server.route_count);
    return 0;
}
