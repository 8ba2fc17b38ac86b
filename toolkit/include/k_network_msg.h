/* NETW_MSG, a typed network message: three first-in first-out lists (32-bit ints, doubles, byte strings), its
 * big-endian wire string, five ready-made message kinds, and the senders that queue them on a NETWORK's message
 * engine. A NETW_MSG belongs to whoever created it (delete_msg); every wire string made here is new and belongs
 * to the caller (free_kstr); items taken out of a message belong to the taker. */
#ifndef K_NETWORK_MSG_H
#define K_NETWORK_MSG_H

#include <stddef.h>

#include "k_list.h"
#include "k_network.h"
#include "k_str.h"

/* Largest string `length` a decoder accepts. */
#define NETW_MSG_MAX_STRING_LENGTH 0x40000000u
/* Bytes of the three counts at the start of a wire string. */
#define NETW_MSG_HEADER_SIZE 12
/* Message types (the first int). Ident and ping carry the caller's type within these ranges. */
#define NETW_MSG_IDENT_MIN 0
#define NETW_MSG_IDENT_MAX 2
#define NETW_MSG_STRING 3
#define NETW_MSG_POSITION 4
#define NETW_MSG_PING_MIN 5
#define NETW_MSG_PING_MAX 6
#define NETW_MSG_QUIT 9

typedef struct NETW_MSG {
    LIST *tabint; /* int cells */
    LIST *tabstr; /* K_STR */
    LIST *tabflt; /* double cells */
} NETW_MSG;

/* ---- record ---- */
int create_msg(NETW_MSG **msg);
int delete_msg(NETW_MSG **msg);
int empty_msg(NETW_MSG **msg);
/* Process-wide counts of records created and deleted (either pointer may be NULL). */
void netw_msg_get_alloc_counters(size_t *created, size_t *deleted);

/* ---- adding (at the end of the item's list) ---- */
int add_int_to_msg(NETW_MSG *msg, int value);
int add_nb_to_msg(NETW_MSG *msg, double value);
/* The message takes str over. */
int add_kstrptr_to_msg(NETW_MSG *msg, K_STR *str);
int add_kstrdup_to_msg(NETW_MSG *msg, K_STR *str);
int add_strdup_to_msg(NETW_MSG *msg, const char *str);
int add_bytes_to_msg(NETW_MSG *msg, const void *bytes, size_t len);

/* ---- taking (from the front; an empty list gives FALSE) ---- */
int get_int_from_msg(NETW_MSG *msg, int *value);
int get_nb_from_msg(NETW_MSG *msg, double *value);
int get_kstr_from_msg(NETW_MSG *msg, K_STR **value);
/* *value gets the text itself (release with free). */
int get_str_from_msg(NETW_MSG *msg, char **value);
/* *out_bytes gets the bytes (release with free); an empty string gives FALSE with NULL and 0. */
int get_bytes_from_msg(NETW_MSG *msg, void **out_bytes, size_t *out_len);

/* ---- wire string ---- */
K_STR *make_str_from_msg(NETW_MSG *msg);
/* Decodes completely or not at all. */
NETW_MSG *make_msg_from_str(K_STR *str);
/* The first int of a wire string without decoding the rest, or -1. */
int netw_msg_get_type(K_STR *msg);

/* ---- message kinds: builders give a new wire string or NULL ---- */
K_STR *netmsg_make_ping(int type, int id1, int id2, int time);
K_STR *netmsg_make_ident(int type, int ident, K_STR *name, K_STR *passwd);
K_STR *netmsg_make_position_msg(int id, double X, double Y, double vx, double vy, double acc_x, double acc_y,
                                int time_stamp);
K_STR *netmsg_make_string_msg(int id_from, int id_to, K_STR *name, K_STR *chan, K_STR *txt, int color);
K_STR *netmsg_make_quit_msg(void);

/* ---- message kinds: readers (the wire string is left alone; K_STRs handed out are the caller's) ---- */
int netw_get_ident(K_STR *msg, int *type, int *ident, K_STR **name, K_STR **passwd);
int netw_get_position(K_STR *msg, int *id, double *X, double *Y, double *vx, double *vy, double *acc_x,
                      double *acc_y, int *time_stamp);
/* The receiver id is read and dropped. */
int netw_get_string(K_STR *msg, int *id, K_STR **name, K_STR **chan, K_STR **txt, int *color);
int netw_get_ping(K_STR *msg, int *type, int *id1, int *id2, int *time);
int netw_get_quit(K_STR *msg);

/* ---- senders: build a kind and queue it with netw_add_msg ---- */
int netw_send_ping(NETWORK *netw, int type, int id1, int id2, int time);
int netw_send_ident(NETWORK *netw, int type, int ident, K_STR *name, K_STR *passwd);
int netw_send_position(NETWORK *netw, int id, double X, double Y, double vx, double vy, double acc_x, double acc_y,
                       int time_stamp);
/* The sender id is the NETWORK's user_id (netw_set_user_id). */
int netw_send_string_to(NETWORK *netw, int id_to, K_STR *name, K_STR *chan, K_STR *txt, int color);
int netw_send_string_to_all(NETWORK *netw, K_STR *name, K_STR *chan, K_STR *txt, int color);
int netw_send_quit(NETWORK *netw);

#endif
