/* Length-prefixed text framing on a plain socket: a 10-digit decimal length, a 3-character code, then the
 * payload. After any failure the stream is out of step; the caller drops the connection. */
#include "k_network_private.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

/* Receive buffers grow with the bytes that really arrive, so a header alone cannot make us allocate a
 * large block; this is the first room taken. */
constexpr size_t k_first_room = 64 * 1024;

/* Sends every byte; on failure logs the format (socket, result, system text) and returns 0. */
int send_whole(SOCKET s, const char *buf, size_t count, const char *what, int payload_len)
{
    size_t done = 0;
    while (done < count) {
        ssize_t rc = send(s, buf + done, count - done, MSG_NOSIGNAL);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 1) {
            char *text = rc < 0 ? _netw_error_text(errno) : NULL;
            if (what)
                k_log(ERR, "Socket %d sending Error %zd when sending %s, neterrno: %s", s, rc, what,
                      _netw_or_null(text));
            else
                k_log(ERR, "Socket %d sending Error %zd when sending message of size %d, neterrno: %s", s, rc,
                      payload_len, _netw_or_null(text));
            free(text);
            return 0;
        }
        done += (size_t)rc;
    }
    return 1;
}

} // namespace

int _recv_php_part(SOCKET s, char *buf, size_t count, const char *what)
{
    size_t done = 0;
    while (done < count) {
        ssize_t rc = recv(s, buf + done, count - done, 0);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0) {
            char *text = rc < 0 ? _netw_error_text(errno) : NULL;
            k_log(ERR, "Socket %d receive %zd when reading %s, neterrno: %s", s, rc, what, _netw_or_null(text));
            free(text);
            return 0;
        }
        done += (size_t)rc;
    }
    return 1;
}

int send_php(SOCKET s, int code, const char *buf, int len)
{
    /* Only these codes survive the 3-character field unchanged; any other would arrive as another code. */
    if (code < NETW_PHP_CODE_MIN || code > NETW_PHP_CODE_MAX) {
        k_log(ERR, "Socket %d: code %d does not fit the 3-character code field", s, code);
        return -1;
    }
    if (len < 0 || (len > 0 && !buf)) {
        k_log(ERR, "Socket %d: cannot send a message of size %d", s, len);
        return -1;
    }
    char head_size[NETW_PHP_SIZE_DIGITS + 1];
    char head_code[NETW_PHP_CODE_CHARS + 1];
    snprintf(head_size, sizeof head_size, "%0*d", NETW_PHP_SIZE_DIGITS, len);
    snprintf(head_code, sizeof head_code, "%0*d", NETW_PHP_CODE_CHARS, code);
    if (!send_whole(s, head_size, NETW_PHP_SIZE_DIGITS, "head size", len) ||
        !send_whole(s, head_code, NETW_PHP_CODE_CHARS, "head code", len) ||
        (len > 0 && !send_whole(s, buf, (size_t)len, NULL, len)))
        return -1;
    return len;
}

int recv_php_ex(SOCKET s, int *code, char **buf, size_t limit)
{
    k_assert(code, return -1);
    k_assert(buf, return -1);
    char head[NETW_PHP_SIZE_DIGITS + 1] = {0};
    if (!_recv_php_part(s, head, NETW_PHP_SIZE_DIGITS, "head size"))
        return -1;
    long long length = 0;
    for (int i = 0; i < NETW_PHP_SIZE_DIGITS; i++) {
        if (head[i] < '0' || head[i] > '9') {
            k_log(ERR, "Size received is not a number on socket %d", s);
            return -1;
        }
        length = length * 10 + (head[i] - '0');
    }
    /* The result is an int, so no limit lets a length beyond INT_MAX through. */
    size_t bound = limit == 0 || limit > (size_t)INT_MAX ? (size_t)INT_MAX : limit;
    if ((unsigned long long)length > bound) {
        k_log(ERR, "Size received ( %lld ) is over the limit of %zu on socket %d", length, bound, s);
        return -1;
    }
    char head_code[NETW_PHP_CODE_CHARS + 1] = {0};
    if (!_recv_php_part(s, head_code, NETW_PHP_CODE_CHARS, "head code"))
        return -1;
    char *end = NULL;
    errno = 0;
    long value = strtol(head_code, &end, 10);
    if (end != head_code + NETW_PHP_CODE_CHARS || errno != 0 || value == LONG_MIN || value == LONG_MAX) {
        k_log(ERR, "Code received is not a valid code on socket %d", s);
        return -1;
    }
    *code = (int)value;

    if (*buf) {
        free(*buf);
        *buf = NULL;
    }
    size_t total = (size_t)length;
    size_t room = total < k_first_room ? total : k_first_room;
    Malloc((*buf), char, room + 1);
    if (!*buf) {
        k_log(ERR, "Could not allocate PHP receive buf");
        return -1;
    }
    size_t done = 0;
    while (done < total) {
        if (done == room) {
            size_t grown = room * 2 < total ? room * 2 : total;
            if (!Reallocz((*buf), char, room + 1, grown + 1)) {
                k_log(ERR, "Could not allocate PHP receive buf");
                Free(*buf);
                return -1;
            }
            room = grown;
        }
        if (!_recv_php_part(s, *buf + done, room - done, "message")) {
            Free(*buf);
            return -1;
        }
        done = room;
    }
    (*buf)[total] = '\0';
    return (int)total;
}

int recv_php(SOCKET s, int *code, char **buf)
{
    return recv_php_ex(s, code, buf, 0);
}
