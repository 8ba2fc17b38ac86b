/* Error rings of connections and threads, flag names and the network layer's text utilities. */
#include "k_network_private.h"

#include <arpa/inet.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

/* One ring: fixed slots, the oldest text overwritten once it is full. */
struct RingRef {
    // Points into either a NETWORK's fields or the calling thread's thread-locals, so one set of
    // ring functions serves both kinds of ring.
    char (*slots)[NETW_ERROR_SIZE];
    int32_t *count;
    int32_t *head;
};

void ring_push(RingRef ring, const char *format, va_list args)
{
    // vsnprintf truncates a long text to NETW_ERROR_SIZE - 1 characters. head wraps and count
    // stops at NETW_MAX_ERRORS: with 4 slots, six pushes leave head at 2 and count at 4.
    vsnprintf(ring.slots[*ring.head], NETW_ERROR_SIZE, format, args);
    *ring.head = (*ring.head + 1) % NETW_MAX_ERRORS;
    if (*ring.count < NETW_MAX_ERRORS)
        (*ring.count)++;
}

const char *ring_get(RingRef ring, int index)
{
    if (index < 0 || index >= *ring.count)
        return NULL;
    // Index 0 is the oldest text. With 4 slots, head 2 and count 4, the oldest is slot 2, and
    // index 3 maps to slot 1, the newest.
    int oldest = (*ring.head - *ring.count + NETW_MAX_ERRORS) % NETW_MAX_ERRORS;
    return ring.slots[(oldest + index) % NETW_MAX_ERRORS];
}

void ring_clear(RingRef ring)
{
    *ring.count = 0;
    *ring.head = 0;
}

// Each thread has its own ring, so a thread reads only the errors it pushed itself.
thread_local char netw_thread_errors[NETW_MAX_ERRORS][NETW_ERROR_SIZE];
thread_local int32_t netw_thread_nb_errors = 0;
thread_local int32_t netw_thread_error_head = 0;

RingRef thread_ring()
{
    return RingRef{netw_thread_errors, &netw_thread_nb_errors, &netw_thread_error_head};
}

RingRef netw_ring(NETWORK *netw)
{
    return RingRef{netw->errors, &netw->nb_errors, &netw->error_head};
}

struct FlagName {
    uint32_t value;
    const char *name;
};

// Both lookups return the first exact match. A combined value such as NETW_EXIT_ASKED | NETW_ERROR
// has no entry, so netw_flag_to_string gives NULL for it.
const FlagName k_flag_names[] = {
    {NETW_CLIENT, "NETW_CLIENT"},
    {NETW_SERVER, "NETW_SERVER"},
    {NETW_RESTART_TIMER, "NETW_RESTART_TIMER"},
    {NETW_EMPTY_SENDBUF, "NETW_EMPTY_SENDBUF"},
    {NETW_EMPTY_RECVBUF, "NETW_EMPTY_RECVBUF"},
    {NETW_RUN, "NETW_RUN"},
    {NETW_EXIT_ASKED, "NETW_EXIT_ASKED"},
    {NETW_EXITED, "NETW_EXITED"},
    {NETW_ERROR, "NETW_ERROR"},
    {NETW_ENCRYPT_NONE, "NETW_ENCRYPT_NONE"},
    {NETW_ENCRYPT_OPENSSL, "NETW_ENCRYPT_OPENSSL"},
    {NETW_THR_ENGINE_STARTED, "NETW_THR_ENGINE_STARTED"},
    {NETW_THR_ENGINE_STOPPED, "NETW_THR_ENGINE_STOPPED"},
    {NETW_DESTROY_RECVBUF, "NETW_DESTROY_RECVBUF"},
    {NETW_DESTROY_SENDBUF, "NETW_DESTROY_SENDBUF"},
    {NETW_COMPRESSED_ZLIB, "NETW_COMPRESSED_ZLIB"},
    {NETW_COMPRESSED_LZ4, "NETW_COMPRESSED_LZ4"},
};

} // namespace

void _netw_push_error(NETWORK *netw, const char *format, ...)
{
    if (!netw || !format)
        return;
    va_list args;
    va_start(args, format);
    ring_push(netw_ring(netw), format, args);
    va_end(args);
}

int netw_get_error_count(NETWORK *netw)
{
    return netw ? netw->nb_errors : 0;
}

const char *netw_get_error(NETWORK *netw, int index)
{
    return netw ? ring_get(netw_ring(netw), index) : NULL;
}

void netw_clear_errors(NETWORK *netw)
{
    if (netw)
        ring_clear(netw_ring(netw));
}

void _netw_push_thread_error(const char *format, ...)
{
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    ring_push(thread_ring(), format, args);
    va_end(args);
}

int netw_get_thread_error_count(void)
{
    return netw_thread_nb_errors;
}

const char *netw_get_thread_error(int index)
{
    return ring_get(thread_ring(), index);
}

void netw_clear_thread_errors(void)
{
    ring_clear(thread_ring());
}

int netw_flag_is_valid(uint32_t flag)
{
    return netw_flag_to_string(flag) != NULL;
}

int netw_flag_name_is_valid(const char *name)
{
    return netw_flag_from_string(name) != NETW_FLAG_UNKNOWN;
}

const char *netw_flag_to_string(uint32_t flag)
{
    for (const FlagName &f : k_flag_names)
        if (f.value == flag)
            return f.name;
    return NULL;
}

uint32_t netw_flag_from_string(const char *name)
{
    return netw_flag_from_string_at(name, 0);
}

// offset skips the same prefix of every name, so "EXITED" with offset 5 matches "NETW_EXITED".
uint32_t netw_flag_from_string_at(const char *name, int offset)
{
    if (!name || offset < 0)
        return NETW_FLAG_UNKNOWN;
    for (const FlagName &f : k_flag_names) {
        /* An offset past a name's end would read outside it. */
        if ((size_t)offset > strlen(f.name))
            continue;
        if (strcmp(name, f.name + offset) == 0)
            return f.value;
    }
    return NETW_FLAG_UNKNOWN;
}

char *_netw_strndup(const char *text, size_t n)
{
    if (!text)
        return NULL;
    return strndup(text, n);
}

char *wchar_to_char(const wchar_t *pwchar)
{
    k_assert(pwchar, return NULL);
    size_t len = 0;
    while ((pwchar[len] & 0xFF) != 0)
        len++;
    char *filePathC = NULL;
    Malloc(filePathC, char, len + 1);
    k_assert(filePathC, return NULL);
    for (size_t i = 0; i < len; i++)
        filePathC[i] = (char)(pwchar[i] & 0xFF);
    filePathC[len] = '\0';
    return filePathC;
}

char *_netw_error_text(int code)
{
    char buf[256];
    /* The GNU variant may return a static text instead of filling buf. */
    const char *text = strerror_r(code, buf, sizeof(buf));
    if (!text || !text[0])
        return NULL;
    return strdup(text);
}

uint64_t netw_htonll(uint64_t value)
{
    // On a little-endian host this reverses all eight bytes, giving the big-endian layout on the
    // wire.
    return ((uint64_t)htonl((uint32_t)(value & 0xFFFFFFFFu)) << 32) | htonl((uint32_t)(value >> 32));
}

uint64_t netw_ntohll(uint64_t value)
{
    return ((uint64_t)ntohl((uint32_t)(value & 0xFFFFFFFFu)) << 32) | ntohl((uint32_t)(value >> 32));
}
