/* A token endpoint's whole answer, read by the OAuth2 client-credentials fetch through the native engine from a
 * loopback peer: the engine's route, send and receive, then the token JSON. */
#include <stdint.h>

#include "fuzz_support.h"
#include "vesk_auth.h"

namespace {

fz::LoopbackPeer *g_peer = nullptr;
std::string g_url;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_peer = new fz::LoopbackPeer();
    g_url = std::string("http://127.0.0.1:") + g_peer->port() + "/token";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    g_peer->set(data, size);
    VESK_OAUTH2_SETTINGS settings = {g_url.c_str(), "client", "secret", "read write", nullptr, 0};
    if (vesk_auth_oauth2_fetch_token(&settings, nullptr) == 0 && (!settings.access_token || !settings.access_token[0]))
        abort();
    free(settings.access_token);
    return 0;
}
