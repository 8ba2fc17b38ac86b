/* The mock HTTP server: canned answers from a routes file, served on a loopback port by a thread of its own.
 * The VESK_MOCK_SERVER and the routes array handed out belong to the caller (vesk_mock_free,
 * vesk_mock_free_routes). */
#ifndef VESK_MOCK_H
#define VESK_MOCK_H

#include <pthread.h>

#include "k_mock_server.h"

/* ---- capacities and limits ---- */
#define VESK_MOCK_ROUTES_MAX_SIZE 0x100000 /* bytes of a routes file read at most */
#define VESK_MOCK_START_SETTLE_MS 100      /* pause after start so the server thread is serving on return */
#define VESK_MOCK_DELAY_SLICE_MS 200       /* a route's delay is slept in slices this long, watching for stop */

/* One canned answer; texts owned, NULL when the file did not give them. */
typedef struct VESK_MOCK_ROUTE {
    char *method;
    char *path;
    int status;
    char *content_type;
    char *body;
    int delay_ms;
} VESK_MOCK_ROUTE;

typedef struct VESK_MOCK_SERVER {
    K_MOCK_SERVER *handle;  /* owned */
    VESK_MOCK_ROUTE *routes; /* owned, or NULL; fixed from start to free */
    int route_count;
    pthread_t thread;       /* runs the toolkit's serving loop */
    int thread_joined;      /* set once the thread has been joined, so it is joined once */
} VESK_MOCK_SERVER;

/* ---- routes file ---- */
/* 0 with a new array (NULL for an empty one) and its length, or -1 with an ERR line. */
int vesk_mock_load_routes(const char *path, VESK_MOCK_ROUTE **routes, int *count);
void vesk_mock_free_routes(VESK_MOCK_ROUTE *routes, int count);

/* ---- server ---- */
/* Routes from the file at path (none for NULL: every request gets 404), served on 127.0.0.1:port. NULL, with
 * one ERR line and nothing left running, on failure. */
VESK_MOCK_SERVER *vesk_mock_start(const char *path, int port);
/* Asks the server to stop and waits for its thread; a route delay in progress is cut short. */
void vesk_mock_stop(VESK_MOCK_SERVER *server);
/* Stops the server first when that was not done, then frees everything and clears the pointer. */
void vesk_mock_free(VESK_MOCK_SERVER **server);

/* ---- serving, exposed for tests ---- */
/* Fills the answer for one request from the first route that matches its method and path exactly. */
void _mock_on_request(K_MOCK_REQUEST *request, K_MOCK_RESPONSE *response, void *server);
void *_mock_thread(void *server);

#endif
