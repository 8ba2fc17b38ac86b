/* The answer to a WebSocket upgrade from a loopback peer, and the frames after it. The first byte chooses
 * whether the input is the whole answer (head included) or follows a proper 101 head with the right accept
 * key. */
#include <stdint.h>

#include <openssl/sha.h>

#include "fuzz_support.h"
#include "k_base64.h"
#include "k_ws.h"

namespace {

fz::LoopbackPeer *g_peer = nullptr;

std::string accept_for(const std::string &request)
{
    static const char NAME[] = "Sec-WebSocket-Key: ";
    size_t at = request.find(NAME);
    if (at == std::string::npos)
        return "";
    at += sizeof(NAME) - 1;
    std::string text = request.substr(at, request.find("\r\n", at) - at) + K_WS_GUID;
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1((const unsigned char *)text.data(), text.size(), digest);
    K_STR *raw = nullptr;
    char_to_kstr_ex((const char *)digest, sizeof digest, &raw);
    K_STR *b64 = raw ? k_base64_encode(raw) : nullptr;
    std::string out = b64 ? std::string(b64->data, b64->written) : "";
    free_kstr_nolog(&raw);
    free_kstr_nolog(&b64);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    /* The input's first byte: 1 puts a proper 101 head before the rest, 0 sends the rest alone. */
    g_peer = new fz::LoopbackPeer([](const std::string &request, const std::string &bytes) {
        if (bytes.empty() || !(bytes[0] & 1))
            return bytes.empty() ? bytes : bytes.substr(1);
        return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Accept: " + accept_for(request) + "\r\n\r\n" + bytes.substr(1);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    g_peer->set(data, size);
    K_WS_CONN *conn = k_ws_connect("127.0.0.1", g_peer->port(), "/", 0);
    if (!conn)
        return 0;
    for (;;) {
        K_WS_MESSAGE msg;
        if (k_ws_recv(conn, &msg) != 0)
            break;
        free_kstr_nolog(&msg.payload);
    }
    k_ws_conn_free(&conn);
    return 0;
}
