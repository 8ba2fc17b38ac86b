/* Server-Sent Events session: one stream read on the calling thread. */
#include "vesk_sse.h"

#include <stdlib.h>

#include "k_log.h"
#include "vesk_request.h"
#include "vesk_session_private.h"

// Same as the _ex form with no cancellation record, so only the stream's end, a failed read or
// k_sse_stop from on_event ends the call.
VESK_SSE_CONN *vesk_sse_connect(VESK_REQUEST *req, VESK_APP *app, K_SSE_ON_EVENT on_event, void *user_data)
{
    return vesk_sse_connect_ex(req, app, on_event, user_data, NULL);
}

VESK_SSE_CONN *vesk_sse_connect_ex(VESK_REQUEST *req, VESK_APP *app, K_SSE_ON_EVENT on_event, void *user_data,
                                   VESK_CANCEL *cancel)
{
    const char *url_text = vesk_session_url(req);
    // vesk_session_url already gives NULL for a NULL req, so req is known to be non-NULL when
    // req->user_agent is read below.
    if (!url_text || !app || !on_event)
        return NULL;
    VESK_SESSION_TARGET target;
    if (!vesk_session_target(url_text, "https", &target))
        return NULL;
    VESK_SSE_CONN *conn = NULL;
    Malloc(conn, VESK_SSE_CONN, 1);
    if (!conn)
        return NULL;
    conn->events = new_generic_list(LIST_UNLIMITED);
    if (!conn->events) {
        free(conn);
        return NULL;
    }
    // The flag stays 1 for the whole toolkit call, which also reads the stream, and handle stays
    // NULL until that call returns.
    conn->connecting.store(1);
    // open lives on this stack frame only; how() points into it, so it must not move and is not
    // needed once the toolkit call returns.
    VESK_SESSION_OPEN open(app, cancel);
    K_SSE_CONN *handle = k_sse_connect_with(target.host.c_str(), target.port.c_str(), target.resource.c_str(),
                                            target.secure, req->user_agent, on_event, user_data, open.how());
    conn->handle = handle;
    conn->connecting.store(0);
    if (!handle) {
        // A NULL handle after the record was triggered is an ordinary stop, so it is logged as
        // INFO rather than ERR.
        if (vesk_cancel_is_set_on(cancel))
            k_log(INFO, "vesk_sse_connect: stopped while connecting to %s", url_text);
        else
            k_log(ERR, "vesk_sse_connect: k_sse_connect failed for %s", url_text);
        list_destroy(&conn->events);
        free(conn);
        return NULL;
    }
    return conn;
}

void vesk_sse_stop(VESK_SSE_CONN *conn)
{
    if (conn && conn->handle)
        k_sse_stop(conn->handle);
}

void vesk_sse_free(VESK_SSE_CONN **conn)
{
    if (!conn || !*conn)
        return;
    VESK_SSE_CONN *c = *conn;
    if (c->handle)
        k_sse_conn_free(&c->handle);
    if (c->events)
        list_destroy(&c->events);
    free(c);
    *conn = NULL;
}
