/* Helpers the WebSocket and event-stream clients share; internal to the toolkit. */
#ifndef K_HTTP_PRIVATE_H
#define K_HTTP_PRIVATE_H

#include <string>

#include "k_network.h"

/* The Host header value: the host (bracketed when it is an IPv6 address) and ":port" when the port is not
 * the scheme's default (443 with TLS, 80 without), as servers that check Host or Origin expect. */
std::string _netw_host_header(const char *host, const char *port, int use_tls);

/* How long a streaming client's TCP connect may take. */
#define K_STREAM_CONNECT_TIMEOUT_MS 10000

/* Opens the connection of a streaming client: TCP (within K_STREAM_CONNECT_TIMEOUT_MS), or TCP and a TLS handshake verified against the host
 * name, with the caller's TLS settings (tls, may be NULL) applied first. Failures are logged as
 * "<who>: TCP connect failed for host:port" and the like; a failed handshake names its reason. 1 or 0
 * (*netw NULL). */
int _netw_open_stream(NETWORK **netw, const char *host, const char *port, int use_tls, const NETW_TLS_SETUP *tls,
                      const char *who);
/* 1 when the connection's bytes go through its TLS session. */
int _netw_uses_tls(const NETWORK *netw);

#endif
