/* The mock HTTP server: routes file, matching, answers and the serving thread over the toolkit's core. */
#include "vesk_mock.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cjson/cJSON.h>

#include "k_log.h"
#include "k_platform.h"
#include "k_str.h"

namespace {

char *dup_string_member(const cJSON *object, const char *key)
{
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(object, key);
    if (!cJSON_IsString(item) || !item->valuestring)
        return NULL;
    return strdup(item->valuestring);
}

int int_member(const cJSON *object, const char *key)
{
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(object, key);
    /* valueint is cJSON's saturated integer value, so an oversized number cannot overflow. */
    return cJSON_IsNumber(item) ? item->valueint : 0;
}

void fill_route(const cJSON *element, VESK_MOCK_ROUTE *route)
{
    if (!cJSON_IsObject(element))
        return;
    route->method = dup_string_member(element, "method");
    route->path = dup_string_member(element, "path");
    route->status = int_member(element, "status");
    route->content_type = dup_string_member(element, "content_type");
    route->body = dup_string_member(element, "body");
    route->delay_ms = int_member(element, "delay_ms");
}

/* The whole file as a NUL-ended text, or -1 after the ERR line. Only regular files are read: a FIFO or a
 * device named as the routes file would block the caller or never end. */
int read_routes_text(const char *path, char **text)
{
    char *data = NULL;
    size_t len = 0;
    int64_t size = 0;
    switch (kp_read_regular_file(path, VESK_MOCK_ROUTES_MAX_SIZE, &data, &len, &size)) {
    case KP_FILE_OK:
        *text = data;
        return 0;
    case KP_FILE_BAD_SIZE:
        k_log(ERR, "vesk_mock_load_routes: invalid file size %ld", (long)size);
        return -1;
    case KP_FILE_NO_MEMORY:
        return -1;
    default:
        free(data);
        k_log(ERR, "vesk_mock_load_routes: cannot open %s", path);
        return -1;
    }
}

/* Sleeps a route's delay in slices so that a stop request is not held up by a long or huge delay. */
void delay_answer(const VESK_MOCK_SERVER *server, int delay_ms)
{
    int64_t deadline = kp_monotonic_ns() + (int64_t)delay_ms * 1000000;
    for (;;) {
        if (server->handle && server->handle->stop.load())
            return;
        int64_t left = deadline - kp_monotonic_ns();
        if (left <= 0)
            return;
        const int64_t slice = (int64_t)VESK_MOCK_DELAY_SLICE_MS * 1000000;
        kp_sleep_ns(left < slice ? left : slice);
    }
}

void free_server_record(VESK_MOCK_SERVER *server)
{
    vesk_mock_free_routes(server->routes, server->route_count);
    free(server);
}

} // namespace

int vesk_mock_load_routes(const char *path, VESK_MOCK_ROUTE **routes, int *count)
{
    if (!path || !routes || !count)
        return -1;
    char *data = NULL;
    if (read_routes_text(path, &data) != 0)
        return -1;
    cJSON *json = cJSON_Parse(data);
    free(data);
    if (!json || !cJSON_IsArray(json)) {
        k_log(ERR, "vesk_mock_load_routes: invalid JSON in %s", path);
        cJSON_Delete(json);
        return -1;
    }
    const int n = cJSON_GetArraySize(json);
    VESK_MOCK_ROUTE *r = NULL;
    if (n > 0) {
        Malloc(r, VESK_MOCK_ROUTE, n);
        if (!r) {
            cJSON_Delete(json);
            return -1;
        }
        int i = 0;
        const cJSON *element = NULL;
        cJSON_ArrayForEach(element, json) fill_route(element, &r[i++]);
    }
    cJSON_Delete(json);
    *routes = r;
    *count = n;
    return 0;
}

void vesk_mock_free_routes(VESK_MOCK_ROUTE *routes, int count)
{
    if (!routes)
        return;
    for (int i = 0; i < count; i++) {
        free(routes[i].method);
        free(routes[i].path);
        free(routes[i].content_type);
        free(routes[i].body);
    }
    free(routes);
}

void _mock_on_request(K_MOCK_REQUEST *request, K_MOCK_RESPONSE *response, void *user_data)
{
    const VESK_MOCK_SERVER *server = (const VESK_MOCK_SERVER *)user_data;
    if (!request || !response)
        return;
    for (int i = 0; server && i < server->route_count; i++) {
        const VESK_MOCK_ROUTE *route = &server->routes[i];
        if (!route->method || !route->path)
            continue;
        if (strcmp(route->method, request->method) != 0 || strcmp(route->path, request->path) != 0)
            continue;
        if (route->delay_ms > 0)
            delay_answer(server, route->delay_ms);
        response->status = route->status;
        if (route->content_type) {
            strncpy(response->content_type, route->content_type, K_MOCK_CONTENT_TYPE_SIZE - 1);
            response->content_type[K_MOCK_CONTENT_TYPE_SIZE - 1] = '\0';
        }
        if (route->body)
            response->body = char_to_kstr(route->body);
        return;
    }
    response->status = 404;
    strcpy(response->content_type, "text/plain");
    response->body = char_to_kstr("Not Found");
}

void *_mock_thread(void *user_data)
{
    VESK_MOCK_SERVER *server = (VESK_MOCK_SERVER *)user_data;
    if (server && server->handle)
        k_mock_server_run(server->handle);
    return NULL;
}

VESK_MOCK_SERVER *vesk_mock_start(const char *path, int port)
{
    VESK_MOCK_SERVER *ms = NULL;
    Malloc(ms, VESK_MOCK_SERVER, 1);
    if (!ms)
        return NULL;
    if (path && vesk_mock_load_routes(path, &ms->routes, &ms->route_count) != 0) {
        k_log(ERR, "vesk_mock_start: failed to load routes from %s", path);
        free(ms);
        return NULL;
    }
    /* A port outside 0..65535 would be narrowed to another port by the unsigned conversion. */
    if (port >= 0 && port <= 65535)
        ms->handle = k_mock_server_start((unsigned int)port, _mock_on_request, ms);
    if (!ms->handle) {
        k_log(ERR, "vesk_mock_start: failed to start server on port %d", port);
        free_server_record(ms);
        return NULL;
    }
    if (pthread_create(&ms->thread, NULL, _mock_thread, ms) != 0) {
        k_log(ERR, "vesk_mock_start: failed to create server thread");
        k_mock_server_free(&ms->handle);
        free_server_record(ms);
        return NULL;
    }
    kp_sleep_ns((int64_t)VESK_MOCK_START_SETTLE_MS * 1000000);
    return ms;
}

void vesk_mock_stop(VESK_MOCK_SERVER *server)
{
    if (!server)
        return;
    if (server->handle)
        k_mock_server_stop(server->handle);
    if (!server->thread_joined) {
        pthread_join(server->thread, NULL);
        server->thread_joined = 1;
    }
}

void vesk_mock_free(VESK_MOCK_SERVER **server)
{
    if (!server || !*server)
        return;
    VESK_MOCK_SERVER *ms = *server;
    /* Freeing the toolkit server under a running thread would pull the listener and the routes from under
     * it, so a caller that forgot to stop gets the stop here. */
    if (!ms->thread_joined)
        vesk_mock_stop(ms);
    if (ms->handle)
        k_mock_server_free(&ms->handle);
    free_server_record(ms);
    *server = NULL;
}
