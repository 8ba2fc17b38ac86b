/* Network connections: the NETWORK record (one socket, optionally one TLS session, the message queues and
 * an error ring), TCP connect/listen/accept, UDP, byte I/O, the per-thread error ring, both sides of TLS and
 * a length-prefixed text framing. A NETWORK is created by the connect, listen, accept, UDP and adopt
 * functions and is released only by netw_close, which also sets the caller's pointer to NULL; texts returned
 * by the ring readers belong to their ring. */
#ifndef K_NETWORK_H
#define K_NETWORK_H

#include <netdb.h>
#include <pthread.h>
#include <semaphore.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>
#include <wchar.h>

#include <openssl/ssl.h>

#include "k_list.h"
#include "k_log.h"
#include "k_str.h"

/* A socket is a file descriptor here; -1 is the invalid one. Socket numbers print with "%d". */
typedef int SOCKET;
#define INVALID_SOCKET (-1)

/* ---- capacities ---- */
#define NETW_MAX_ERRORS 8         /* texts kept per error ring */
#define NETW_ERROR_SIZE 512       /* bytes per ring text, NUL included */
#define NETW_IP_SIZE 64           /* bytes of link.ip */
#define NETW_RETRY_LIMIT 8        /* immediate retries of one chunk in send_data / recv_data */
#define NETW_WSA_MAJOR 2          /* start-up version word kept for callers of netw_init_wsa */
#define NETW_WSA_MINOR 2

/* ---- flags: mode, state, encryption, engine status, queue actions, frame flags ---- */
#define NETW_CLIENT 2
#define NETW_SERVER 4
#define NETW_RESTART_TIMER 8
#define NETW_EMPTY_SENDBUF 16
#define NETW_EMPTY_RECVBUF 32
#define NETW_RUN 64
#define NETW_EXIT_ASKED 128
#define NETW_EXITED 256
#define NETW_ERROR 512
#define NETW_ENCRYPT_NONE 1024
#define NETW_ENCRYPT_OPENSSL 2048
#define NETW_THR_ENGINE_STARTED 4096
#define NETW_THR_ENGINE_STOPPED 8192
#define NETW_DESTROY_RECVBUF 16384
#define NETW_DESTROY_SENDBUF 32768
#define NETW_COMPRESSED_ZLIB 65536
#define NETW_COMPRESSED_LZ4 131072
/* What netw_flag_from_string answers for a name it does not know. */
#define NETW_FLAG_UNKNOWN 0x20001u

/* ---- options of netw_setsockopt beyond the platform's TCP_NODELAY and SO_* constants ---- */
#define NETW_OPT_CLOSE_SENDBUF_WAIT 512
#define NETW_OPT_CLOSE_THREADS_WAIT 1024
#define NETW_OPT_SEND_PAUSE 2048
#define NETW_OPT_CLOSE_DRAIN 4096
#define NETW_OPT_TLS_ACCEPT_TIMEOUT 8192

/* ---- byte I/O result codes (beside a positive byte count) ---- */
#define NETW_IO_ERROR (-1)       /* text pushed onto the connection's ring */
#define NETW_IO_PEER_GONE (-2)   /* the peer closed or the connection is gone */
#define NETW_IO_WANT_READ (-10)  /* would block until readable */
#define NETW_IO_WANT_WRITE (-11) /* would block until writable */

struct NETWORK;

/* A caller's hold on the socket of a connection being opened, so that another thread can abandon the opening
 * at any step by shutting that socket down. `attach` is told each socket once its connect is under way (a
 * shutdown from then on ends the connect and any wait on the socket at once), and told INVALID_SOCKET before
 * the socket is closed: a failed address, or netw_close of the record, which keeps the watch as long as it
 * has the socket. A result of 0 when told a socket abandons the connect. `user` must outlive the record. */
typedef struct NETW_SOCKET_WATCH {
    int (*attach)(SOCKET s, void *user);
    void *user;
} NETW_SOCKET_WATCH;

/* Signature of the four I/O slots: (record, buffer, byte count) -> bytes moved or a result code. */
typedef int64_t (*NETW_IO_FN)(struct NETWORK *netw, char *buf, uint32_t n);

/* The endpoint of a connection. */
typedef struct NETWORK_LINK {
    char *port;                      /* service text given, or decimal peer port of an accepted connection; owned */
    SOCKET socket;                   /* may be closed and replaced by the owner */
    char *ip;                        /* NETW_IP_SIZE bytes, numeric address text; owned */
    int32_t is_blocking;             /* as last set by netw_set_blocking */
    struct addrinfo hints;           /* hints of the last lookup */
    struct addrinfo *rhost;          /* resolved list of the last lookup; freed by netw_close */
    struct addrinfo *rhost_cur;      /* entry the non-blocking connect is trying */
    struct sockaddr_storage raddr;   /* peer address of an accept or a datagram receive */
} NETWORK_LINK;

typedef struct NETWORK {
    int32_t backlog;
    int32_t mode;                    /* NETW_CLIENT or NETW_SERVER; under eventbolt */
    int32_t threaded_engine_status;  /* NETW_THR_ENGINE_STARTED / _STOPPED; under eventbolt */
    int32_t addr_infos_loaded;
    int32_t send_pause_usec;
    int32_t so_reuseaddr;
    int32_t so_keepalive;
    int32_t tcp_nodelay;
    int32_t so_sndbuf;
    int32_t so_rcvbuf;
    int32_t so_sndtimeo;             /* milliseconds */
    int32_t so_rcvtimeo;             /* milliseconds */
    int32_t so_linger;
    int32_t crypto_algo;             /* NETW_ENCRYPT_NONE or NETW_ENCRYPT_OPENSSL */
    int32_t user_id;
    int32_t nb_running_threads;      /* under eventbolt */
    int32_t close_threads_wait_sec;
    int32_t close_sendbuf_wait_msec;
    int32_t close_drain_sec;
    int32_t tls_accept_timeout_msec;
    int32_t is_udp;
    int32_t state;                   /* NETW_RUN, NETW_EXIT_ASKED, NETW_EXITED or NETW_ERROR; under eventbolt */
    NETW_IO_FN send_fn;              /* send all bytes */
    NETW_IO_FN recv_fn;              /* receive exactly n bytes */
    NETW_IO_FN send_once_fn;         /* one send call */
    NETW_IO_FN recv_once_fn;         /* one receive call */
    const SSL_METHOD *method;
    SSL_CTX *ctx;                    /* owned when this connection made it; NULL on accepted connections */
    SSL *ssl;                        /* owned */
    char *certificate;               /* owned copy of a certificate file path */
    char *key;                       /* owned copy of a private-key file path */
    NETWORK_LINK link;
    LIST *send_buf;                  /* under sendbolt */
    LIST *recv_buf;                  /* under recvbolt */
    pthread_t send_thread;
    pthread_t recv_thread;
    pthread_mutex_t sendbolt;
    pthread_mutex_t recvbolt;
    pthread_mutex_t eventbolt;
    sem_t send_blocker;
    LIST *pools;                     /* pools holding this connection; the nodes do not own them */
    char errors[NETW_MAX_ERRORS][NETW_ERROR_SIZE];
    int32_t nb_errors;
    int32_t error_head;
    int32_t compression_mode;        /* 0 none, 1 zlib, 2 LZ4 */
    int64_t dns_time_usec;           /* address lookup of the last connect */
    int64_t connect_time_usec;       /* end of lookup to established connection, failed addresses included */
    struct NETW_ENGINE *engine;      /* private state of the message engine while it runs (k_network_engine.h) */
    NETW_SOCKET_WATCH watch;         /* of a watched connect; attach NULL when none */
} NETWORK;

/* ---- record, state and closing ---- */
NETWORK *netw_new(size_t send_list_limit, size_t recv_list_limit);
int netw_set(NETWORK *netw, uint32_t flags);
int netw_get_state(NETWORK *netw, int *state, int *thr_engine_status);
int netw_get_queue_status(NETWORK *netw, size_t *nb_to_send, size_t *nb_to_read);
int netw_close(NETWORK **netw);
int netw_adopt_client_fd(NETWORK **netw, SOCKET fd, const char *ip, const char *port);
int netw_set_compression_mode(NETWORK *netw, int mode);

/* ---- sockets and options ---- */
int netw_init_wsa(int mode, int major, int minor);
int netw_set_socket_no_inherit(int flag);
int netw_get_socket_no_inherit(void);
int netw_set_blocking(NETWORK *netw, int is_blocking);
int netw_setsockopt(NETWORK *netw, int optname, int value);

/* ---- TCP connect ---- */
int netw_connect_ex_to(NETWORK **netw, const char *host, const char *port, size_t send_list_limit,
                       size_t recv_list_limit, int ip_version, const char *ssl_key_file, const char *ssl_cert_file,
                       int timeout_ms);
int netw_connect_ex(NETWORK **netw, const char *host, const char *port, size_t send_list_limit,
                    size_t recv_list_limit, int ip_version, const char *ssl_key_file, const char *ssl_cert_file);
int netw_connect(NETWORK **netw, const char *host, const char *port, int ip_version);
int netw_connect_to(NETWORK **netw, const char *host, const char *port, int ip_version, int timeout_ms);
/* netw_connect_to under a watch (may be NULL): each socket is handed to it while its connect waits, so
 * another thread can end the connect, and the record keeps the watch until netw_close. timeout_ms <= 0: no
 * bound on the wait. */
int netw_connect_watched_to(NETWORK **netw, const char *host, const char *port, int ip_version, int timeout_ms,
                            const NETW_SOCKET_WATCH *watch);
int netw_ssl_connect(NETWORK **netw, const char *host, const char *port, int ip_version, const char *ssl_key_file,
                     const char *ssl_cert_file);
/* Connects, then gives the record a TLS client context; the caller sets verification and handshakes
 * (lives with the TLS client functions). */
int netw_ssl_connect_client_to(NETWORK **netw, const char *host, const char *port, int ip_version, int timeout_ms);
/* The callback is polled about every 100 ms while a connect with a time-out waits; non-zero aborts it. */
void netw_set_connect_abort_cb(int (*cb)(void *data), void *data);

/* ---- non-blocking connect: 1 connected, -11 still in progress, 0 failed ---- */
int netw_connect_nonblock(NETWORK **netw, const char *host, const char *port, int ip_version);
int netw_connect_check(NETWORK *netw);

/* ---- listen and accept ---- */
int netw_make_listening(NETWORK **netw, const char *addr, const char *port, int nb_pending, int ip_version);
/* mode_or_timeout: >= 1 wait that many ms, -1 non-blocking, 0 or other negatives blocking. *error (when not
 * NULL) stays 0 after a quiet time-out; otherwise it is the errno of a failed wait or accept (EAGAIN when a
 * non-blocking accept finds nobody), or ETIMEDOUT / EPROTO for a TLS handshake out of time / failed. */
NETWORK *netw_accept_from_ex(NETWORK *from, size_t send_list_limit, size_t recv_list_limit, int mode_or_timeout,
                             int *error);
NETWORK *netw_accept_from(NETWORK *from);
NETWORK *netw_accept_from_to(NETWORK *from, int mode_or_timeout);

/* ---- byte I/O: the values of the four slots ---- */
int64_t send_data(NETWORK *netw, char *buf, uint32_t n);
int64_t recv_data(NETWORK *netw, char *buf, uint32_t n);
int64_t send_data_once(NETWORK *netw, char *buf, uint32_t n);
int64_t recv_data_once(NETWORK *netw, char *buf, uint32_t n);
int64_t send_ssl_data(NETWORK *netw, char *buf, uint32_t n);
int64_t recv_ssl_data(NETWORK *netw, char *buf, uint32_t n);
int64_t send_ssl_data_once(NETWORK *netw, char *buf, uint32_t n);
int64_t recv_ssl_data_once(NETWORK *netw, char *buf, uint32_t n);

/* Logs and empties the calling thread's OpenSSL error queue, each line labelled with the socket; returns 0. */
int netw_ssl_print_errors(SOCKET socket);

/* ---- error rings: index 0 is the oldest text kept ---- */
int netw_get_error_count(NETWORK *netw);
const char *netw_get_error(NETWORK *netw, int index);
void netw_clear_errors(NETWORK *netw);
int netw_get_thread_error_count(void);
const char *netw_get_thread_error(int index);
void netw_clear_thread_errors(void);

/* ---- flag names ---- */
int netw_flag_is_valid(uint32_t flag);
int netw_flag_name_is_valid(const char *name);
const char *netw_flag_to_string(uint32_t flag);
uint32_t netw_flag_from_string(const char *name);
uint32_t netw_flag_from_string_at(const char *name, int offset);

/* ---- text utilities ---- */
char *wchar_to_char(const wchar_t *pwchar); /* caller frees */
uint64_t netw_htonll(uint64_t value);
uint64_t netw_ntohll(uint64_t value);

/* ---- TLS client ----
 * A client context belongs to its NETWORK (ctx, freed by netw_close). It trusts the system's certificates
 * (and those SSL_CERT_FILE / SSL_CERT_DIR name) and verifies the peer's chain and name unless
 * netw_ssl_set_verify(netw, 0) says otherwise. Settings apply to the context, so they come before
 * netw_ssl_do_handshake. */
/* Starts OpenSSL once for the process (safe from several threads); always 1. */
int netw_init_openssl(void);
int netw_cleanup_openssl(void);
/* OpenSSL's whole error queue as text (draining it); a new text the caller frees, or NULL. */
char *netw_ssl_get_errors(void);
/* Gives a connected NETWORK a TLS client context and the TLS I/O slots; no session yet. */
int netw_ssl_start_client(NETWORK *netw);
/* netw_ssl_connect_client_to with no connect time-out. */
int netw_ssl_connect_client(NETWORK **netw, const char *host, const char *port, int ip_version);
/* Wraps an already connected socket (a proxy tunnel) in a new client NETWORK with a TLS client context,
 * without connecting anywhere. *netw must be NULL. From the call on the socket is the NETWORK's: on success
 * netw_close closes it, on failure it is already closed. */
int netw_ssl_adopt_client_fd(NETWORK **netw, SOCKET fd, const char *ip, const char *port);
/* Adds trusted certificates (a PEM file, a hashed folder, or both) to what the context trusts. */
int netw_ssl_set_ca(NETWORK *netw, const char *ca_file, const char *ca_path);
/* 1: verify the peer's chain and name (the default; a server then requires a client certificate); 0: accept
 * any certificate. */
int netw_ssl_set_verify(NETWORK *netw, int verify);
/* PEM client certificate and key (from cert_file when key_file is NULL); an encrypted key is refused. */
int netw_ssl_set_client_cert(NETWORK *netw, const char *cert_file, const char *key_file);
/* A caller's TLS settings for a connection that a toolkit client opens on its behalf (the WebSocket and
 * event-stream clients): `apply` runs on the new NETWORK once its client context exists and before the
 * handshake, and makes the settings there (netw_ssl_set_verify, netw_ssl_set_ca, ...). A result of 0
 * abandons the connection. */
typedef struct NETW_TLS_SETUP {
    int (*apply)(NETWORK *netw, void *user);
    void *user;
} NETW_TLS_SETUP;
/* How a streaming client (the WebSocket and event-stream clients) opens its connection; zeroed, the defaults.
 * timeout_ms bounds each step on its own: the TCP connect, the TLS handshake, and the wait for the response
 * head once the request is sent. */
#define NETW_STREAM_TIMEOUT_MS 10000 /* the bound when timeout_ms is 0 or less */
typedef struct NETW_STREAM_OPEN {
    const NETW_TLS_SETUP *tls;      /* NULL: the defaults of the client context */
    const NETW_SOCKET_WATCH *watch; /* NULL: none; kept by the connection until it is closed */
    int timeout_ms;
} NETW_STREAM_OPEN;
/* Blocking client handshake on link.socket. server_name (may be NULL) is sent as SNI and is the name or
 * IP address the certificate must show when verification is on; NULL checks the chain only. */
int netw_ssl_do_handshake(NETWORK *netw, const char *server_name);
/* The same, given up after timeout_ms in all (a peer that answers slowly or not at all cannot hold the caller
 * longer; the reason reads "timed out"); the socket is blocking again afterwards. timeout_ms <= 0: as
 * netw_ssl_do_handshake. */
int netw_ssl_do_handshake_to(NETWORK *netw, const char *server_name, int timeout_ms);
/* Why the last failed netw_ssl_do_handshake(_to) on netw failed, as OpenSSL gave it ("certificate verify failed
 * (hostname mismatch)", the peer's alert, "timed out" ...), copied into out; "" when its error ring holds no such
 * reason. The length of the reason (it is cut to size - 1 bytes). */
size_t netw_ssl_handshake_reason(NETWORK *netw, char *out, size_t size);


/* ---- UDP: one datagram per call, blocking ----
 * A bound socket (NULL host: every local address) receives; a connected one talks to one peer through the
 * first two I/O slots. A datagram longer than the receiving buffer is refused (-1), not cut short. */
int netw_bind_udp(NETWORK **netw, const char *host, const char *port, int ip_version);
int netw_connect_udp(NETWORK **netw, const char *host, const char *port, int ip_version);
/* Bytes sent; -2 when the peer is gone (reset, not connected, or its port closed); -1 on other failures. */
int64_t send_udp_data(NETWORK *netw, char *buf, uint32_t n);
/* Bytes received (0 for an empty datagram), or -1. */
int64_t recv_udp_data(NETWORK *netw, char *buf, uint32_t n);
int64_t netw_udp_sendto(NETWORK *netw, char *buf, uint32_t n, const struct sockaddr *dest_addr, socklen_t dest_len);
/* src_addr may be NULL; *src_len is its room on entry and the length used on return. */
int64_t netw_udp_recvfrom(NETWORK *netw, char *buf, uint32_t n, struct sockaddr *src_addr, socklen_t *src_len);

/* ---- length-prefixed text framing on a plain socket ----
 * A frame is the payload length as 10 decimal digits, the code as 3 characters ("%03d": 0 to 999, or -99
 * to -1 as a sign and two digits), then the payload. After a failure the stream is out of step. */
#define NETW_PHP_SIZE_DIGITS 10
#define NETW_PHP_CODE_CHARS 3
#define NETW_PHP_CODE_MIN (-99)
#define NETW_PHP_CODE_MAX 999
/* The payload length, or -1 (also for a code outside NETW_PHP_CODE_MIN..NETW_PHP_CODE_MAX). */
int send_php(SOCKET s, int code, const char *buf, int len);
/* The payload length with the payload in *buf (a new NUL-terminated buffer; one held before is freed), or
 * -1. A length above `limit` is refused before the rest of the frame is read; 0 (no limit) and any limit
 * stop at INT_MAX, what the result can carry. */
int recv_php_ex(SOCKET s, int *code, char **buf, size_t limit);
int recv_php(SOCKET s, int *code, char **buf);

/* ---- TLS server side and TLS settings ----
 * Contexts made here get secure defaults: TLS 1.2 at least, no compression, no renegotiation, no session
 * tickets, forward-secret AEAD ciphers for TLS 1.2. A context that netw_set_crypto, netw_set_crypto_pem or
 * netw_ssl_server_handshake_ex makes belongs to its NETWORK; one from netw_ssl_server_ctx_new belongs to the
 * caller (SSL_CTX_free after the last connection that uses it). */
/* Chooses the certificate for a client by the server name it asked for (NULL when it sent none): 0 after
 * setting *cert_pem and *key_pem to new K_STRs holding PEM texts, which the handshake takes over; any other
 * result refuses the client with a fatal alert. */
typedef int (*NETW_SNI_PICK)(const char *server_name, K_STR **cert_pem, K_STR **key_pem, void *user_data);

SSL_CTX *netw_ssl_server_ctx_new(const char *key_file, const char *cert_chain_file);
/* Records the file names; with both given, makes the connection's context from the two PEM files. */
int netw_set_crypto(NETWORK *netw, const char *key, const char *certificate);
int netw_set_crypto_pem(NETWORK *netw, const char *key_pem, const char *cert_pem);
/* netw_set_crypto, then the whole chain from the certificate file and the CAs of ca_file as trusted. */
int netw_set_crypto_chain(NETWORK *netw, const char *key, const char *certificate, const char *ca_file);
/* netw_set_crypto_pem, the CAs of ca_pem as trusted and the certificates after the first of cert_pem as the
 * chain sent. */
int netw_set_crypto_chain_pem(NETWORK *netw, const char *key_pem, const char *cert_pem, const char *ca_pem);
/* Replaces the certificate and key of this connection's own session only. */
int netw_set_crypto_pem_ctx(NETWORK *netw, K_STR *key_pem, K_STR *cert_pem);
/* The server name the client sent (OpenSSL's text), or NULL. */
const char *netw_ssl_get_sni(NETWORK *netw);
/* The protocols a client offers, most preferred first. */
int netw_ssl_set_alpn(NETWORK *netw, const char **protos, size_t count);
/* The protocol agreed, copied into out: 1, or 0 (out "") when none was agreed or it does not fit. */
int netw_ssl_get_alpn(NETWORK *netw, char *out, size_t size);
/* Blocking server handshake on an accepted connection: `pick` supplies the certificate, protos (the server's
 * order decides) the protocols it accepts; protos may be NULL. */
int netw_ssl_server_handshake_ex(NETWORK *netw, NETW_SNI_PICK pick, void *user_data, const char **protos,
                                 size_t count);
/* Accepts one client on a plain listener and runs the handshake above; the new NETWORK, or NULL. */
NETWORK *netw_accept_ssl_with_sni_cb(NETWORK *listen, NETW_SNI_PICK pick, void *user_data);
/* Protocol bounds as OpenSSL version numbers (TLS1_2_VERSION ...); 0 leaves a bound alone. */
int netw_ssl_set_versions(NETWORK *netw, int min_version, int max_version);
/* TLS 1.2 cipher list and TLS 1.3 suites; NULL or "" leaves that list alone. */
int netw_ssl_set_ciphers(NETWORK *netw, const char *cipher_list, const char *ciphersuites);
/* Checks the peer's certificate afresh against the system's trust and, when host is not empty, the name:
 * 1 when both pass; otherwise the reason in out. */
int netw_ssl_get_verify_result(NETWORK *netw, const char *host, char *out, size_t size);
/* Non-blocking handshakes, called again while they return -10 (wait until readable) or -11 (writable);
 * 1 done, 0 failed. The client side needs netw_ssl_start_client first; server_name (may be NULL) is sent
 * and is the name the certificate must show. The server side uses the caller's context without keeping it. */
int netw_ssl_handshake_once(NETWORK *netw, const char *server_name);
int netw_ssl_server_handshake_once(NETWORK *netw, SSL_CTX *ctx);

#endif
