/* A raw TCP client for tests of the servers built here: exact request bytes out, the whole answer back
 * (reading and sending helpers are those of peers_proxy.h). */
#ifndef VESK_LOOPBACK_CLIENT_H
#define VESK_LOOPBACK_CLIENT_H

#include <string>

namespace vt {

/* A socket connected to 127.0.0.1:port (close-on-exec), or -1. */
int connect_loopback(int port);
/* A TCP connection over 127.0.0.1: fds[0] the accepted end, fds[1] the connecting end (both close-on-exec).
 * true on success. */
bool loopback_pair(int fds[2]);
/* Connects, sends the request, returns all the server sends until it closes, within timeout_ms ("<no
 * connection>" when nothing listens). */
std::string ask(int port, const std::string &request, int timeout_ms = 10000);
/* Two ends of one TCP connection over 127.0.0.1 (close-on-exec, blocking); false (fds -1) on failure. */
bool tcp_loopback_pair(int fds[2]);

} // namespace vt

#endif
