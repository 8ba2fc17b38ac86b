/* Cancellation of a send in flight: a flag, the socket the send is using and the child process it is waiting
 * for, so that another thread can wake a blocked receive by shutting that socket down or killing that child. The process has one default record; a thread that runs sends of
 * its own (a runner thread) binds a record it owns so that it neither sees nor clears anyone else's state. */
#ifndef VESK_CANCEL_H
#define VESK_CANCEL_H

#include <sys/types.h>

/* One cancellation record: flag, registered socket and registered child under one mutex. Created by vesk_cancel_new, owned by the
 * caller; the process-wide default record is never freed. */
typedef struct VESK_CANCEL VESK_CANCEL;
struct NETW_SOCKET_WATCH;

/* ---- records ---- */
VESK_CANCEL *vesk_cancel_new(void);
void vesk_cancel_free(VESK_CANCEL **record);
/* Makes the no-argument calls below act on `record` for the calling thread (NULL: the process default again);
 * returns the record bound before. */
VESK_CANCEL *vesk_cancel_bind(VESK_CANCEL *record);
/* The record the calling thread's no-argument calls act on. */
VESK_CANCEL *vesk_cancel_current(void);

/* ---- the calling thread's record ---- */
/* Flag 0, no registered socket. */
void vesk_cancel_reset(void);
/* Flag 1; a registered socket is shut down in both directions and a registered child is killed (both stay
 * registered). */
void vesk_cancel_trigger(void);
/* The flag. */
int vesk_cancel_is_set(void);
/* Records the socket; when the flag is already set, a socket of 0 or above is shut down at once. */
void vesk_cancel_register_socket(int socket);
/* Forgets the socket. Call it BEFORE closing the socket: once it returns no trigger can touch that descriptor,
 * whose number the system may hand to another file right after the close. */
void vesk_cancel_unregister_socket(void);
/* Records a child process; when the flag is already set it is killed at once. */
void vesk_cancel_register_child(pid_t child);
/* Forgets the child. Call it BEFORE reaping it: once it returns no trigger can signal that pid, which the system
 * may give to another process right after the child is reaped. */
void vesk_cancel_unregister_child(void);

/* ---- a given record (NULL does nothing, or reads as 0) ---- */
void vesk_cancel_reset_on(VESK_CANCEL *record);
void vesk_cancel_trigger_on(VESK_CANCEL *record);
int vesk_cancel_is_set_on(VESK_CANCEL *record);
void vesk_cancel_register_socket_on(VESK_CANCEL *record, int socket);
void vesk_cancel_unregister_socket_on(VESK_CANCEL *record);
void vesk_cancel_register_child_on(VESK_CANCEL *record, pid_t child);
void vesk_cancel_unregister_child_on(VESK_CANCEL *record);

/* ---- watching a connection while it opens ---- */
/* A watch for the toolkit's connects and tunnels that registers each socket with `record` as soon as its
 * connect is under way and unregisters it before it is closed, so that triggering the record ends the
 * connect, a handshake or any wait on that socket at once. A record triggered before a socket is handed over
 * shuts that socket down and abandons the connect. The record must outlive the connection. */
struct NETW_SOCKET_WATCH vesk_cancel_watch(VESK_CANCEL *record);

#endif
