/* Inside of the logger's event-log target, shared with its tests: how a message becomes a system-log entry. */
#ifndef K_LOG_EVENT_H
#define K_LOG_EVENT_H

/* Event type of a level ("ERROR", "WARNING", "SUCCESS", "INFORMATION"), NULL outside 0..7. */
const char *k_log_event_type(int level);
/* System-log priority for a level, chosen through its event type. */
int k_log_event_priority(int level);
/* Replaces the characters that event texts must not carry (" & | < > ^) by '_' in place. */
void k_log_event_sanitize(char *text);

/* Receives every event-log message: identity ("NULL" when unset), priority and sanitised text.
 * The default hands them to the system log; tests install their own. */
typedef void (*k_log_event_sender)(const char *identity, int priority, const char *text);
void k_log_set_event_sender(k_log_event_sender sender);

#endif
