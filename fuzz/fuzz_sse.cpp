/* An event stream read by the Server-Sent Events client from a loopback peer. The first byte chooses what the
 * peer sends before the rest of the input: nothing (the input is the whole answer, head included), a 200 head,
 * or a 200 head with a chunked body. */
#include <stdint.h>

#include "fuzz_support.h"
#include "k_sse.h"

namespace {

fz::LoopbackPeer *g_peer = nullptr;
size_t g_seen = 0;

void on_event(K_SSE_EVENT *event, K_SSE_CONN *, void *)
{
    /* Everything the callback is handed must be readable. */
    for (const K_STR *s : {event->event, event->data, event->id})
        if (s && s->data)
            g_seen += strlen(s->data) + s->written;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_peer = new fz::LoopbackPeer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const char *const heads[] = {
        "",
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n",
    };
    const std::string answer = heads[data[0] % 3] + std::string((const char *)data + 1, size - 1);
    g_peer->set(answer.data(), answer.size());
    K_SSE_CONN *conn = k_sse_connect("127.0.0.1", g_peer->port(), "/", 0, "fuzz", on_event, nullptr);
    if (conn)
        k_sse_conn_free(&conn);
    return 0;
}
