/* NETW_MSG: the record, its wire string, the message kinds and their senders. */
#include "k_network_msg.h"

#include <stdint.h>
#include <string.h>

#include <atomic>

#include "k_network_engine.h"

namespace {

// Incremented by create_msg and delete_msg and read by netw_msg_get_alloc_counters; created minus
// deleted is the number of live messages.
std::atomic<uint64_t> s_created{0};
std::atomic<uint64_t> s_deleted{0};

/* The writer refuses lists and strings whose counts would not fit the 32-bit fields. */
constexpr size_t k_max_items = 0xFFFFFFFFu;
// Applies to both the length and the written field of each string that make_str_from_msg encodes.
constexpr size_t k_max_string_field = 0xFFFFFFFEu;

// Writes big-endian and moves the cursor on by 4; for example, 0x01020304 becomes the bytes 01 02
// 03 04.
void put_u32(char *&at, uint32_t value)
{
    const unsigned char bytes[4] = {(unsigned char)(value >> 24), (unsigned char)(value >> 16),
                                    (unsigned char)(value >> 8), (unsigned char)value};
    memcpy(at, bytes, 4);
    at += 4;
}

void put_u64(char *&at, uint64_t value)
{
    put_u32(at, (uint32_t)(value >> 32));
    put_u32(at, (uint32_t)value);
}

// Reads four big-endian bytes and moves the cursor on without any bounds check, so the caller must
// first make sure that 4 bytes remain.
uint32_t get_u32(const char *&at)
{
    const unsigned char *p = (const unsigned char *)at;
    at += 4;
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

uint64_t get_u64(const char *&at)
{
    // The high word is read into its own statement because the order in which the two calls of one
    // expression run is unspecified, and both calls advance the same cursor.
    uint64_t high = get_u32(at);
    return (high << 32) | get_u32(at);
}

void *take_first(LIST *list)
{
    // An empty list gives NULL without calling list_shift_f.
    return list->nb_items ? list_shift_f(list, __FILE__, __LINE__) : NULL;
}

/* One heap cell per number, as the lists hold them. */
template <class T> int push_cell(LIST *list, T value, const char *type_text, const char *func, int line)
{
    // Each number gets its own zeroed heap cell, and the list is given free as the destructor for
    // it.
    T *new_val = (T *)_k_calloc(1, sizeof(T), "new_val", type_text, __FILE__, func, line);
    k_assert(new_val, return FALSE);
    *new_val = value;
    // On refusal the list has not taken the cell, so it is freed here.
    if (!list_push(list, new_val, free)) {
        Free(new_val);
        return FALSE;
    }
    return TRUE;
}

template <class T> int take_cell(LIST *list, T *value)
{
    // Pops from the front, so values come out in the order they were pushed. On an empty list it
    // returns FALSE and leaves *value untouched.
    T *cell = (T *)take_first(list);
    if (!cell)
        return FALSE;
    *value = *cell;
    free(cell);
    return TRUE;
}

/* The first string, for a variable that may still hold a previous one (which is then overwritten). */
K_STR *take_string_over(NETW_MSG *msg, const void *previous)
{
    // Only logs when previous is set; the old pointer is neither freed nor kept, so the caller
    // must release it before calling.
    K_STR *str = (K_STR *)take_first(msg->tabstr);
    if (str && previous)
        k_log(ERR, "Previous pointer value %p overriden by pointer %p", previous, (void *)str);
    return str;
}

/* A string the message takes over, released when the list refuses it. */
int push_string(NETW_MSG *msg, K_STR *str)
{
    // Takes ownership either way: the list keeps str, or str is freed here.
    if (list_push(msg->tabstr, str, free_kstr_ptr))
        return TRUE;
    free_kstr(&str);
    return FALSE;
}

/* Builds a message with `fill`, serialises it and deletes it. */
template <class Fill> K_STR *build(Fill fill)
{
    NETW_MSG *msg = NULL;
    if (!create_msg(&msg)) {
        k_assert(msg, return NULL);
    }
    // The builders chain their adds with &&, so the first failing add stops filling and the result
    // is NULL; the message is deleted in both cases.
    K_STR *out = fill(msg) ? make_str_from_msg(msg) : NULL;
    delete_msg(&msg);
    return out;
}

/* Decodes a wire string for a reader; NULL after the reader's precondition message. */
NETW_MSG *decode_for_reader(K_STR *msg)
{
    k_assert(msg, return NULL);
    NETW_MSG *netmsg = make_msg_from_str(msg);
    k_assert(netmsg, return NULL);
    return netmsg;
}

/* Releases the reader outputs that were set, after a failed take. */
void release_outputs(std::initializer_list<K_STR **> outputs)
{
    // Frees only the outputs that a reader had already filled before a later take failed.
    for (K_STR **out : outputs)
        if (out && *out)
            free_kstr(out);
}

/* Queues a builder's wire string; the string never stays with a caller who cannot see it. */
int queue_built(NETWORK *netw, K_STR *tmpstr)
{
    // A builder's NULL result, after any failed step, ends up here and fails the send.
    k_assert(tmpstr, return FALSE);
    if (netw_add_msg(netw, tmpstr))
        return TRUE;
    free_kstr(&tmpstr);
    return FALSE;
}

} // namespace

/* ---- record ---- */

int create_msg(NETW_MSG **msg)
{
    k_assert(msg, return FALSE);
    // The destination must start out NULL, so that an existing message is never overwritten and
    // leaked.
    if (*msg) {
        k_log(ERR, "create_msg destination is valid and should be NULL !");
        return FALSE;
    }
    Malloc((*msg), NETW_MSG, 1);
    k_assert(msg && (*msg), return FALSE);
    (*msg)->tabstr = new_generic_list((size_t)-1);
    k_assert((*msg)->tabstr, Free(*msg); return FALSE);
    (*msg)->tabint = new_generic_list((size_t)-1);
    k_assert((*msg)->tabint, list_destroy(&(*msg)->tabstr); Free(*msg); return FALSE);
    (*msg)->tabflt = new_generic_list((size_t)-1);
    k_assert((*msg)->tabflt, list_destroy(&(*msg)->tabstr); list_destroy(&(*msg)->tabint); Free(*msg);
             return FALSE);
    // Counted only once all three lists exist, so the counters stay balanced with delete_msg.
    s_created.fetch_add(1);
    return TRUE;
}

int delete_msg(NETW_MSG **msg)
{
    k_assert(msg, return FALSE);
    if (!*msg) {
        k_log(ERR, "(*msg) already NULL");
        return FALSE;
    }
    // Destroying each list frees its items with the destructor given at push time: free for number
    // cells, free_kstr_ptr for strings.
    list_destroy(&(*msg)->tabint);
    list_destroy(&(*msg)->tabflt);
    list_destroy(&(*msg)->tabstr);
    Free(*msg);
    s_deleted.fetch_add(1);
    return TRUE;
}

// Drops every field but keeps the three lists, so the record can be filled again.
int empty_msg(NETW_MSG **msg)
{
    k_assert(msg && (*msg), return FALSE);
    list_empty((*msg)->tabint);
    list_empty((*msg)->tabflt);
    list_empty((*msg)->tabstr);
    return TRUE;
}

void netw_msg_get_alloc_counters(size_t *created, size_t *deleted)
{
    // Either pointer may be NULL to skip that counter.
    if (created)
        *created = (size_t)s_created.load(std::memory_order_relaxed);
    if (deleted)
        *deleted = (size_t)s_deleted.load(std::memory_order_relaxed);
}

/* ---- adding ---- */

int add_int_to_msg(NETW_MSG *msg, int value)
{
    k_assert(msg, return FALSE);
    return push_cell(msg->tabint, value, "int", __func__, __LINE__);
}

int add_nb_to_msg(NETW_MSG *msg, double value)
{
    k_assert(msg, return FALSE);
    return push_cell(msg->tabflt, value, "double", __func__, __LINE__);
}

// Stores the caller's string without copying it. On refusal the caller still owns str, unlike the
// add_*dup_* variants.
int add_kstrptr_to_msg(NETW_MSG *msg, K_STR *str)
{
    k_assert(msg, return FALSE);
    k_assert(str, return FALSE);
    k_assert(str->data, return FALSE);
    return list_push(msg->tabstr, str, free_kstr_ptr);
}

int add_kstrdup_to_msg(NETW_MSG *msg, K_STR *str)
{
    k_assert(msg, return FALSE);
    k_assert(str, return FALSE);
    k_assert(str->data, return FALSE);
    K_STR *dup = kstrdup(str);
    k_assert(dup, return FALSE);
    return push_string(msg, dup);
}

int add_strdup_to_msg(NETW_MSG *msg, const char *str)
{
    k_assert(msg, return FALSE);
    k_assert(str, return FALSE);
    K_STR *dup = char_to_kstr(str);
    k_assert(dup, return FALSE);
    return push_string(msg, dup);
}

int add_bytes_to_msg(NETW_MSG *msg, const void *bytes, size_t len)
{
    k_assert(msg, return FALSE);
    k_assert(bytes, return FALSE);
    // One extra byte holds a terminating 0. With len 0 the result is an empty string with written
    // = 0, which get_bytes_from_msg later refuses.
    K_STR *blob = new_kstr(len + 1);
    k_assert(blob, return FALSE);
    if (len)
        memcpy(blob->data, bytes, len);
    blob->data[len] = 0;
    blob->written = len;
    return push_string(msg, blob);
}

/* ---- taking ---- */

int get_int_from_msg(NETW_MSG *msg, int *value)
{
    k_assert(msg, return FALSE);
    return take_cell(msg->tabint, value);
}

int get_nb_from_msg(NETW_MSG *msg, double *value)
{
    k_assert(msg, return FALSE);
    return take_cell(msg->tabflt, value);
}

int get_kstr_from_msg(NETW_MSG *msg, K_STR **value)
{
    k_assert(msg, return FALSE);
    // *value is read to detect a previous string, so value must point to an initialised pointer,
    // NULL or not.
    K_STR *str = take_string_over(msg, *value);
    if (!str)
        return FALSE;
    *value = str;
    return TRUE;
}

int get_str_from_msg(NETW_MSG *msg, char **value)
{
    k_assert(msg, return FALSE);
    K_STR *str = take_string_over(msg, *value);
    if (!str)
        return FALSE;
    *value = str->data;
    free(str);
    return TRUE;
}

int get_bytes_from_msg(NETW_MSG *msg, void **out_bytes, size_t *out_len)
{
    k_assert(msg, return FALSE);
    k_assert(out_bytes, return FALSE);
    k_assert(out_len, return FALSE);
    K_STR *str = (K_STR *)take_first(msg->tabstr);
    if (!str)
        return FALSE;
    // A string without data or with written = 0 is freed, both outputs are cleared and FALSE is
    // returned, so an empty blob does not round-trip as success.
    if (str->data && str->written > 0) {
        *out_bytes = str->data;
        *out_len = str->written;
        free(str);
        return TRUE;
    }
    free(str->data);
    free(str);
    *out_bytes = NULL;
    *out_len = 0;
    return FALSE;
}

/* ---- wire string ---- */

K_STR *make_str_from_msg(NETW_MSG *msg)
{
    k_assert(msg, return NULL);
    /* Everything the writer refuses is refused before anything is allocated for it. */
    static const struct {
        // Member pointer that picks which of the three lists a table row checks.
        LIST *NETW_MSG::*list;
        const char *text;
    } lists[] = {
        {&NETW_MSG::tabint, "too much items (>=UINT32_MAX) in int list of message %p"},
        {&NETW_MSG::tabflt, "too much items (>=UINT32_MAX) in float list of message %p"},
        {&NETW_MSG::tabstr, "too much items (>=UINT32_MAX) in string list of message %p"},
    };
    for (const auto &l : lists) {
        if ((msg->*l.list)->nb_items >= k_max_items) {
            k_log(ERR, l.text, (void *)msg);
            return NULL;
        }
    }
    // Adds 4 bytes per int, 8 per double, and for each string 8 bytes of fields plus its written
    // bytes. For example, 2 ints, 1 double and one 5-byte string give header + 8 + 8 + 13.
    size_t size = NETW_MSG_HEADER_SIZE + 4 * msg->tabint->nb_items + 8 * msg->tabflt->nb_items;
    list_foreach(node, msg->tabstr) {
        const K_STR *s = (const K_STR *)node->ptr;
        if (s->length > k_max_string_field || s->written > k_max_string_field) {
            k_log(ERR, "string too long (>=UINT32_MAX) in string list of message %p", (void *)msg);
            return NULL;
        }
        size += 8 + s->written;
    }
    K_STR *generated_str = NULL;
    Malloc(generated_str, K_STR, 1);
    k_assert(generated_str, return NULL);
    // One byte more than the encoding, so length is size + 1 and written is size.
    Malloc(generated_str->data, char, size + 1);
    k_assert(generated_str->data, Free(generated_str); return NULL);
    generated_str->length = size + 1;
    generated_str->written = size;

    char *at = generated_str->data;
    // The layout is the three counts in the order ints, doubles, strings, then the ints, then the
    // doubles, then for each string its length, written and bytes.
    put_u32(at, (uint32_t)msg->tabint->nb_items);
    put_u32(at, (uint32_t)msg->tabflt->nb_items);
    put_u32(at, (uint32_t)msg->tabstr->nb_items);
    // A negative int is sent in two's complement, for example -1 as FF FF FF FF, and the decoder
    // casts it back to int.
    list_foreach(node, msg->tabint) put_u32(at, (uint32_t) * (int *)node->ptr);
    list_foreach(node, msg->tabflt) {
        uint64_t bits;
        // The double's bit pattern is copied with memcpy and sent as 8 big-endian bytes.
        memcpy(&bits, node->ptr, 8);
        put_u64(at, bits);
    }
    list_foreach(node, msg->tabstr) {
        const K_STR *s = (const K_STR *)node->ptr;
        // The sender's length is sent as is; the decoder only checks it and rebuilds the length as
        // written + 1.
        put_u32(at, (uint32_t)s->length);
        put_u32(at, (uint32_t)s->written);
        if (s->written)
            memcpy(at, s->data, s->written);
        at += s->written;
    }
    return generated_str;
}

NETW_MSG *make_msg_from_str(K_STR *str)
{
    k_assert(str, return NULL);
    // A string too short for the header is refused before anything is allocated.
    if (str->written < NETW_MSG_HEADER_SIZE) {
        k_log(ERR, "message too short: %zu bytes, need at least %zu", str->written, (size_t)NETW_MSG_HEADER_SIZE);
        return NULL;
    }
    NETW_MSG *generated_msg = NULL;
    create_msg(&generated_msg);
    k_assert(generated_msg, return NULL);

    const char *at = str->data;
    // Each initializer in one declaration is sequenced, so the counts are read in the order ni,
    // nd, ns.
    const uint32_t ni = get_u32(at), nd = get_u32(at), ns = get_u32(at);
    size_t remaining = str->written - NETW_MSG_HEADER_SIZE;
    /* Each count is held against the bytes that are really there before anything is made for it. */
#define FAIL(...)                                                                                              \
    do {                                                                                                       \
        k_log(ERR, __VA_ARGS__);                                                                               \
        delete_msg(&generated_msg);                                                                            \
        return NULL;                                                                                           \
    } while (0)
    // Each check divides instead of multiplying and runs before the subtraction, so remaining can
    // never wrap below zero.
    if (remaining / 4 < ni)
        FAIL("message claims %u ints but only %zu bytes remain", ni, remaining);
    remaining -= 4 * (size_t)ni;
    if (remaining / 8 < nd)
        FAIL("message claims %u floats but only %zu bytes remain", nd, remaining);
    remaining -= 8 * (size_t)nd;
    for (uint32_t i = 0; i < ni; i++)
        if (!add_int_to_msg(generated_msg, (int)get_u32(at)))
            FAIL("failed to add int %u/%u to message", i, ni);
    for (uint32_t i = 0; i < nd; i++) {
        uint64_t bits = get_u64(at);
        double value;
        memcpy(&value, &bits, 8);
        if (!add_nb_to_msg(generated_msg, value))
            FAIL("failed to add float %u/%u to message", i, nd);
    }
    // With no strings, the message is returned even if trailing bytes remain.
    if (ns == 0)
        return generated_msg;
    // Every string needs at least its 8 header bytes. For example, ns = 3 with 20 bytes left fails
    // here, since 20 / 8 = 2 is less than 3.
    if (remaining / 8 < ns)
        FAIL("message claims %u strings but only %zu bytes remain (need at least %zu for headers)", ns,
                    remaining, 8 * (size_t)ns);
    for (uint32_t i = 0; i < ns; i++) {
        if (remaining <= 7)
            FAIL("string %u/%u: not enough data for string headers (%zu remaining)", i, ns, remaining);
        const size_t length = get_u32(at), written = get_u32(at);
        remaining -= 8;
        // written must be smaller than length. For example, length 6 with written 5 passes, while
        // length 5 with written 5 fails.
        if (length == 0 || written >= length)
            FAIL("string %u/%u: written (%zu) >= length (%zu), violates K_STR invariant", i, ns, written,
                        length);
        if (remaining < written)
            FAIL("string %u/%u: written size %zu exceeds remaining %zu bytes", i, ns, written, remaining);
        if (length > NETW_MSG_MAX_STRING_LENGTH)
            FAIL("string %u/%u: length %zu exceeds NETW_MSG_MAX_STRING_LENGTH (%zu)", i, ns, length,
                        (size_t)NETW_MSG_MAX_STRING_LENGTH);
        K_STR *tmpstr = NULL;
        Malloc(tmpstr, K_STR, 1);
        k_assert(tmpstr, delete_msg(&generated_msg); return NULL);
        Malloc(tmpstr->data, char, written + 1);
        k_assert(tmpstr->data, Free(tmpstr); delete_msg(&generated_msg); return NULL);
        memcpy(tmpstr->data, at, written);
        at += written;
        // The received length is not kept; the length is set to the allocated size, written + 1.
        tmpstr->length = written + 1;
        tmpstr->written = written;
        remaining -= written;
        // add_kstrptr_to_msg does not release the string when it fails, so it is freed here before
        // the message.
        if (!add_kstrptr_to_msg(generated_msg, tmpstr)) {
            free_kstr(&tmpstr);
            delete_msg(&generated_msg);
            return NULL;
        }
    }
    return generated_msg;
#undef FAIL
}

int netw_msg_get_type(K_STR *msg)
{
    k_assert(msg, return -1);
    k_assert(msg->data, return -1);
    // A string of 15 bytes or fewer gives -1 without any log.
    if (msg->written <= 15)
        return -1;
    const char *at = msg->data;
    const uint32_t ni = get_u32(at);
    if (ni == 0) {
        k_log(ERR, "netw_msg_get_type: message has no int fields (nb_int=%u), cannot read type", ni);
        return -1;
    }
    // The type is the first int, which comes right after the three counts.
    at = msg->data + NETW_MSG_HEADER_SIZE;
    return (int)get_u32(at);
}

/* ---- builders ---- */

K_STR *netmsg_make_ping(int type, int id1, int id2, int time)
{
    // Four ints; netw_get_ping reads them back in this same order.
    return build([&](NETW_MSG *m) {
        return add_int_to_msg(m, type) && add_int_to_msg(m, id1) && add_int_to_msg(m, id2) &&
               add_int_to_msg(m, time);
    });
}

K_STR *netmsg_make_ident(int type, int ident, K_STR *name, K_STR *passwd)
{
    // The name and password are copied, so the caller keeps its own strings.
    return build([&](NETW_MSG *m) {
        return add_int_to_msg(m, type) && add_int_to_msg(m, ident) && add_kstrdup_to_msg(m, name) &&
               add_kstrdup_to_msg(m, passwd);
    });
}

K_STR *netmsg_make_position_msg(int id, double X, double Y, double vx, double vy, double acc_x, double acc_y,
                                int time_stamp)
{
    // Ints and doubles go into separate lists, so the reader takes type, id and time_stamp from
    // the int list and the six doubles in order from the double list.
    return build([&](NETW_MSG *m) {
        return add_int_to_msg(m, NETW_MSG_POSITION) && add_int_to_msg(m, id) && add_nb_to_msg(m, X) &&
               add_nb_to_msg(m, Y) && add_nb_to_msg(m, vx) && add_nb_to_msg(m, vy) && add_nb_to_msg(m, acc_x) &&
               add_nb_to_msg(m, acc_y) && add_int_to_msg(m, time_stamp);
    });
}

K_STR *netmsg_make_string_msg(int id_from, int id_to, K_STR *name, K_STR *chan, K_STR *txt, int color)
{
    // Ints in the order type, sender, receiver, color, then strings in the order name, chan, txt,
    // exactly as netw_get_string takes them.
    K_STR *tmpstr = build([&](NETW_MSG *m) {
        return add_int_to_msg(m, NETW_MSG_STRING) && add_int_to_msg(m, id_from) && add_int_to_msg(m, id_to) &&
               add_int_to_msg(m, color) && add_kstrdup_to_msg(m, name) && add_kstrdup_to_msg(m, chan) &&
               add_kstrdup_to_msg(m, txt);
    });
    k_assert(tmpstr, return NULL);
    return tmpstr;
}

K_STR *netmsg_make_quit_msg(void)
{
    K_STR *tmpstr = build([](NETW_MSG *m) { return add_int_to_msg(m, NETW_MSG_QUIT); });
    k_assert(tmpstr, return NULL);
    return tmpstr;
}

/* ---- readers ---- */

int netw_get_ident(K_STR *msg, int *type, int *ident, K_STR **name, K_STR **passwd)
{
    NETW_MSG *netmsg = decode_for_reader(msg);
    if (!netmsg)
        return FALSE;
    int result = FALSE;
    // On failure the integer outputs may already have been written, even though the result is
    // FALSE.
    if (!get_int_from_msg(netmsg, type) || !get_int_from_msg(netmsg, ident)) {
        k_log(ERR, "failed to extract type/ident from ident message");
    } else if (*type < NETW_MSG_IDENT_MIN || *type > NETW_MSG_IDENT_MAX) {
        k_log(ERR, "unknow (*type) %d", *type);
    } else if (!get_kstr_from_msg(netmsg, name) || !get_kstr_from_msg(netmsg, passwd)) {
        k_log(ERR, "failed to extract name/passwd from ident message");
        // name may have been filled before passwd failed, so both are released.
        release_outputs({name, passwd});
    } else {
        result = TRUE;
    }
    delete_msg(&netmsg);
    return result;
}

int netw_get_position(K_STR *msg, int *id, double *X, double *Y, double *vx, double *vy, double *acc_x,
                      double *acc_y, int *time_stamp)
{
    NETW_MSG *netmsg = decode_for_reader(msg);
    if (!netmsg)
        return FALSE;
    int type = -1;
    int result = FALSE;
    if (!get_int_from_msg(netmsg, &type)) {
        k_log(ERR, "failed to extract type from position message");
    } else if (type != NETW_MSG_POSITION) {
        /* another kind: not this reader's business */
    } else if (!get_int_from_msg(netmsg, id) || !get_nb_from_msg(netmsg, X) || !get_nb_from_msg(netmsg, Y) ||
               !get_nb_from_msg(netmsg, vx) || !get_nb_from_msg(netmsg, vy) || !get_nb_from_msg(netmsg, acc_x) ||
               !get_nb_from_msg(netmsg, acc_y) || !get_int_from_msg(netmsg, time_stamp)) {
        k_log(ERR, "failed to extract fields from position message");
    } else {
        result = TRUE;
    }
    delete_msg(&netmsg);
    return result;
}

int netw_get_string(K_STR *msg, int *id, K_STR **name, K_STR **chan, K_STR **txt, int *color)
{
    NETW_MSG *netmsg = decode_for_reader(msg);
    if (!netmsg)
        return FALSE;
    // The receiver field has to be taken to reach color, but it is not returned to the caller.
    int type = -1, receiver = 0;
    int result = FALSE;
    if (!get_int_from_msg(netmsg, &type)) {
        k_log(ERR, "failed to extract type from string message");
    } else if (type != NETW_MSG_STRING) {
        /* another kind */
    } else if (!get_int_from_msg(netmsg, id) || !get_int_from_msg(netmsg, &receiver) ||
               !get_int_from_msg(netmsg, color)) {
        k_log(ERR, "failed to extract int fields from string message");
    } else if (!get_kstr_from_msg(netmsg, name) || !get_kstr_from_msg(netmsg, chan) ||
               !get_kstr_from_msg(netmsg, txt)) {
        k_log(ERR, "failed to extract string fields from string message");
        release_outputs({name, chan, txt});
    } else {
        result = TRUE;
    }
    delete_msg(&netmsg);
    return result;
}

int netw_get_ping(K_STR *msg, int *type, int *id1, int *id2, int *time)
{
    NETW_MSG *netmsg = decode_for_reader(msg);
    if (!netmsg)
        return FALSE;
    int result = FALSE;
    if (!get_int_from_msg(netmsg, type)) {
        k_log(ERR, "failed to extract type from ping message");
    } else if (*type < NETW_MSG_PING_MIN || *type > NETW_MSG_PING_MAX) {
        /* another kind */
    } else if (!get_int_from_msg(netmsg, id1) || !get_int_from_msg(netmsg, id2) || !get_int_from_msg(netmsg, time)) {
        k_log(ERR, "failed to extract fields from ping message");
    } else {
        result = TRUE;
    }
    delete_msg(&netmsg);
    return result;
}

int netw_get_quit(K_STR *msg)
{
    NETW_MSG *netmsg = decode_for_reader(msg);
    if (!netmsg)
        return FALSE;
    int type = -1;
    // Any decodable message whose first int is not NETW_MSG_QUIT gives FALSE.
    int result = get_int_from_msg(netmsg, &type) && type == NETW_MSG_QUIT;
    delete_msg(&netmsg);
    return result;
}

/* ---- senders ---- */

int netw_send_ping(NETWORK *netw, int type, int id1, int id2, int time)
{
    k_assert(netw, return FALSE);
    return queue_built(netw, netmsg_make_ping(type, id1, id2, time));
}

int netw_send_ident(NETWORK *netw, int type, int ident, K_STR *name, K_STR *passwd)
{
    k_assert(netw, return FALSE);
    return queue_built(netw, netmsg_make_ident(type, ident, name, passwd));
}

int netw_send_position(NETWORK *netw, int id, double X, double Y, double vx, double vy, double acc_x, double acc_y,
                       int time_stamp)
{
    k_assert(netw, return FALSE);
    return queue_built(netw, netmsg_make_position_msg(id, X, Y, vx, vy, acc_x, acc_y, time_stamp));
}

int netw_send_string_to(NETWORK *netw, int id_to, K_STR *name, K_STR *chan, K_STR *txt, int color)
{
    k_assert(netw, return FALSE);
    // The network's user_id is sent as the sender's id.
    return queue_built(netw, netmsg_make_string_msg(netw->user_id, id_to, name, chan, txt, color));
}

int netw_send_string_to_all(NETWORK *netw, K_STR *name, K_STR *chan, K_STR *txt, int color)
{
    // Passes -1 as the receiver id and otherwise does the same as netw_send_string_to.
    return netw_send_string_to(netw, -1, name, chan, txt, color);
}

int netw_send_quit(NETWORK *netw)
{
    k_assert(netw, return FALSE);
    return queue_built(netw, netmsg_make_quit_msg());
}
