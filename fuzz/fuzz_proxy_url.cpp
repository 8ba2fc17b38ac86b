/* Proxy settings: the proxy URL as the toolkit and the engine parse it, and the no-proxy list matched against a
 * host. The first line is the proxy URL and the no-proxy list, the second the host. */
#include <stdint.h>

#include "fuzz_support.h"
#include "k_proxy.h"
#include "vesk_engine_private.h"

using namespace vesk_engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text = fz::text(data, size);
    const std::vector<std::string> parts = fz::split((const uint8_t *)text.data(), text.size(), '\n', 2);

    K_PROXY_CFG *cfg = k_proxy_cfg_parse(parts[0].c_str());
    if (cfg) {
        if (!cfg->scheme || !cfg->host || !cfg->host[0] || cfg->port < 1 || cfg->port > 65535)
            abort();
        k_proxy_cfg_free(&cfg);
    }
    ProxyRoute *route = _proxy_parse(parts[0].c_str());
    _proxy_free(&route);

    _no_proxy_match(parts[0].c_str(), parts.size() > 1 ? parts[1].c_str() : "");
    return 0;
}
