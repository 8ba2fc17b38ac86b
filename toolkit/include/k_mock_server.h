/* A minimal HTTP/1.1 server for local testing: one connection at a time, one request per connection, answered
 * by the caller's on_request on the serving thread and closed. The K_MOCK_SERVER belongs to the caller
 * (k_mock_server_free); a request and its response live only for the callback, which copies what it keeps. */
#ifndef K_MOCK_SERVER_H
#define K_MOCK_SERVER_H

#include <atomic>

#include "k_list.h"
#include "k_network.h"
#include "k_str.h"

/* ---- capacities and limits ---- */
#define K_MOCK_HEAD_MAX 8191            /* bytes of a request head read (request line and headers) */
#define K_MOCK_LINE_MAX 4095            /* characters of the request line looked at */
#define K_MOCK_METHOD_SIZE 16           /* bytes of K_MOCK_REQUEST.method, NUL included */
#define K_MOCK_PATH_SIZE 2048           /* bytes of path and of query, NUL included */
#define K_MOCK_CONTENT_TYPE_SIZE 128    /* bytes of K_MOCK_RESPONSE.content_type, NUL included */
#define K_MOCK_RESPONSE_HEAD_SIZE 1024  /* bytes of the response head buffer */
#define K_MOCK_BODY_MAX (8 * 1024 * 1024) /* request body bytes read at most; the rest is dropped */
#define K_MOCK_BACKLOG 5
#define K_MOCK_POLL_MS 200              /* longest wait between two looks at the stop flag */
#define K_MOCK_ACCEPT_MS 1000           /* accept time-out once the listener is readable */
#define K_MOCK_RECV_TIMEOUT_MS 3000     /* longest silence of a client while it sends its request */
#define K_MOCK_REQUEST_TIMEOUT_MS 60000 /* longest time one request may take to arrive */
#define K_MOCK_SEND_TIMEOUT_MS 5000     /* and to take the response */
#define K_MOCK_LINGER_MS 200            /* wait for a client still sending to close after the response */
/* The address a server listens on unless the caller asks for another. */
#define K_MOCK_DEFAULT_ADDRESS "127.0.0.1"

/* Called on the serving thread for every request. */
struct K_MOCK_REQUEST;
struct K_MOCK_RESPONSE;
typedef void (*K_MOCK_ON_REQUEST)(struct K_MOCK_REQUEST *request, struct K_MOCK_RESPONSE *response,
                                  void *user_data);

typedef struct K_MOCK_SERVER {
    NETWORK *listener;          /* owned */
    std::atomic<int> stop;      /* 0 while serving; k_mock_server_stop sets 1 from any thread */
    K_MOCK_ON_REQUEST on_request;
    void *user_data;
    unsigned int port;          /* as asked for */
} K_MOCK_SERVER;

/* One request, on the serving thread's stack. */
typedef struct K_MOCK_REQUEST {
    char method[K_MOCK_METHOD_SIZE];
    char path[K_MOCK_PATH_SIZE];   /* target before the first '?' */
    char query[K_MOCK_PATH_SIZE];  /* after the first '?', empty when there is none */
    LIST *headers;                 /* heap texts "Name: value" as received, in order; NULL when unparsable */
    K_STR *body;                   /* text after the blank line, or NULL */
} K_MOCK_REQUEST;

/* The answer on_request fills; preset to 404 "text/plain" with no body. */
typedef struct K_MOCK_RESPONSE {
    int status;
    char content_type[K_MOCK_CONTENT_TYPE_SIZE]; /* control characters make the server answer 500 instead */
    K_STR *body;                                 /* made by the callback, freed by the server */
} K_MOCK_RESPONSE;

/* ---- create, serve, stop, free ---- */
/* Listens on the loopback address K_MOCK_DEFAULT_ADDRESS. NULL when the port cannot be had. */
K_MOCK_SERVER *k_mock_server_start(unsigned int port, K_MOCK_ON_REQUEST on_request, void *user_data);
/* As k_mock_server_start on the address given; NULL means every local address (IPv4). */
K_MOCK_SERVER *k_mock_server_start_on(const char *address, unsigned int port, K_MOCK_ON_REQUEST on_request,
                                      void *user_data);
/* Serves on the calling thread until the stop flag is set; returns within about K_MOCK_POLL_MS of it when
 * idle, even with a silent client connected. */
void k_mock_server_run(K_MOCK_SERVER *server);
void k_mock_server_stop(K_MOCK_SERVER *server);
/* Closes the listener and frees the record; the serving thread must have returned. */
void k_mock_server_free(K_MOCK_SERVER **server);

/* ---- request parsing ---- */
/* Fills a zeroed record from a received NUL-terminated text, as far as the text allows. */
void _k_mock_parse_request(const char *text, K_MOCK_REQUEST *request);
void _k_mock_request_clean(K_MOCK_REQUEST *request);

#endif
