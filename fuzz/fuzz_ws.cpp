/* WebSocket frames from a peer: the frame codec on the input as a buffer, and the client's receive loop on the
 * input as the bytes arriving on a connection (pings and closes are answered into a closed connection). */
#include <stdint.h>

#include "fuzz_support.h"
#include "k_ws.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    size_t at = 0;
    for (;;) {
        K_WS_FRAME frame;
        size_t consumed = 0;
        if (k_ws_parse_frame(data + at, size - at, &frame, &consumed) != 1)
            break;
        if (consumed == 0 || consumed > size - at || frame.payload < data + at ||
            frame.payload + frame.payload_len > data + at + consumed)
            abort();
        std::vector<unsigned char> payload(frame.payload_len);
        if (frame.masked)
            k_ws_apply_mask(payload.data(), frame.payload, (size_t)frame.payload_len, frame.mask);
        at += consumed;
    }

    int fd = -1;
    if (!fz::socket_with(std::string((const char *)data, size), &fd))
        return 0;
    K_WS_CONN *conn = (K_WS_CONN *)calloc(1, sizeof(K_WS_CONN));
    pthread_mutex_init(&conn->send_lock, nullptr);
    if (!netw_adopt_client_fd(&conn->netw, fd, "127.0.0.1", "80")) {
        close(fd);
        k_ws_conn_free(&conn);
        return 0;
    }
    conn->connected = 1;
    for (;;) {
        K_WS_MESSAGE msg;
        if (k_ws_recv(conn, &msg) != 0)
            break;
        free_kstr_nolog(&msg.payload);
    }
    conn->connected = 0;
    k_ws_conn_free(&conn);
    return 0;
}
