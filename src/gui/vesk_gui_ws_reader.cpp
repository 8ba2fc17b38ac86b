#include "vesk_gui_ws_reader.h"

#include <pthread.h>
#include <stdio.h>

#include "k_log.h"
#include "vesk_gui_session.h"

namespace {

/* The published session, and every use of it by the main thread; taken before the session's own mutex. */
pthread_mutex_t s_lock = PTHREAD_MUTEX_INITIALIZER;
VESK_WS_CONN *s_session = NULL;
VESK_GUI_READER s_reader = {{0}, {0}, {}, false, NULL};

void *_ws_recv_thread(void *arg)
{
    VESK_GUI_READER_JOB *job = (VESK_GUI_READER_JOB *)arg;
    VESK_WS_CONN *session = vesk_ws_connect_ex(job->request, &job->state, job->cancel);
    if (!session) {
        if (s_reader.running.load())
            k_log(ERR, "vesk_gui_ws: connection failed for %s", job->request->url->data);
    } else {
        pthread_mutex_lock(&s_lock);
        s_session = session;
        /* A Disconnect right after the connection opened found no session to wake: this one is not wanted. */
        if (!s_reader.running.load())
            vesk_ws_wake(session);
        pthread_mutex_unlock(&s_lock);
        while (s_reader.running.load() && session->is_open.load()) {
            VESK_WS_MESSAGE message = {};
            if (vesk_ws_recv(session, &message) != 0)
                break;
            if (message.payload)
                free_kstr_nolog(&message.payload);
        }
    }
    vesk_gui_reader_job_free(&job);
    vesk_gui_reader_ended(&s_reader);
    return NULL;
}

void _free_session(void)
{
    pthread_mutex_lock(&s_lock);
    vesk_ws_free(&s_session);
    pthread_mutex_unlock(&s_lock);
}

} // namespace

int vesk_gui_ws_reader_connect(const char *url, const VESK_APP *app)
{
    return vesk_gui_reader_connect(&s_reader, url, app, _ws_recv_thread, _free_session);
}

void vesk_gui_ws_reader_disconnect(void)
{
    /* Receives end and the peer is sent the close frame before the socket goes down, when that can be done
     * at once. */
    pthread_mutex_lock(&s_lock);
    if (s_session)
        vesk_ws_wake(s_session);
    pthread_mutex_unlock(&s_lock);
    vesk_gui_reader_stop(&s_reader);
}

int vesk_gui_ws_reader_send(const char *text)
{
    if (!text || !s_reader.running.load())
        return -1;
    int r = -1;
    pthread_mutex_lock(&s_lock);
    if (s_session && s_session->is_open.load())
        r = vesk_ws_send(s_session, text);
    pthread_mutex_unlock(&s_lock);
    return r;
}

void vesk_gui_ws_reader_clear(void)
{
    pthread_mutex_lock(&s_lock);
    if (s_session) {
        pthread_mutex_lock(&s_session->mutex);
        if (s_session->messages)
            list_empty(s_session->messages);
        pthread_mutex_unlock(&s_session->mutex);
    }
    pthread_mutex_unlock(&s_lock);
}

int vesk_gui_ws_reader_view(int shown, int *count, char *url, size_t url_size,
                            void (*row)(const VESK_WS_MESSAGE *message, void *user), void *user)
{
    *count = 0;
    pthread_mutex_lock(&s_lock);
    const int connected = s_reader.running.load() && s_session && s_session->is_open.load();
    if (connected && url && url_size > 0)
        snprintf(url, url_size, "%s", s_session->url ? s_session->url : "?");
    if (s_session) {
        pthread_mutex_lock(&s_session->mutex);
        LIST *log = s_session->messages;
        if (log && (int)log->nb_items > shown) {
            /* Only the messages beyond the shown count are handed out: found by walking back from the end. */
            LIST_NODE *node = log->end;
            for (int back = (int)log->nb_items - shown; back > 1 && node; back--)
                node = node->prev;
            for (; node && row; node = node->next)
                row((const VESK_WS_MESSAGE *)node->ptr, user);
        }
        *count = log ? (int)log->nb_items : 0;
        pthread_mutex_unlock(&s_session->mutex);
    }
    pthread_mutex_unlock(&s_lock);
    return connected;
}

int vesk_gui_ws_reader_running(void)
{
    return s_reader.running.load();
}

int vesk_gui_ws_reader_alive(void)
{
    return s_reader.alive.load();
}

void vesk_gui_ws_reader_shutdown(void)
{
    vesk_gui_ws_reader_disconnect();
    /* A reader still alive owns its copies; the session it may still reach stays allocated. */
    vesk_gui_reader_shutdown(&s_reader, "vesk_gui_ws", _free_session);
}
