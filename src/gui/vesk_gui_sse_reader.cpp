#include "vesk_gui_sse_reader.h"

#include <pthread.h>
#include <stdlib.h>

#include "k_sse.h"
#include "vesk_gui_session.h"
#include "vesk_sse.h"

namespace {

/* Guards the queue of received events; the only lock of the viewer. */
pthread_mutex_t s_lock = PTHREAD_MUTEX_INITIALIZER;
/* Copies of the received events not yet listed (K_SSE_EVENT records); the reader queues, the window takes. */
LIST *s_queue = NULL;
VESK_GUI_READER s_reader = {{0}, {0}, {}, false, NULL};

void _event_free(void *item)
{
    K_SSE_EVENT *e = (K_SSE_EVENT *)item;
    if (!e)
        return;
    k_sse_event_clean(e);
    free(e);
}

K_STR *_copy_text(const K_STR *text)
{
    return text && text->data ? char_to_kstr(text->data) : NULL;
}

/* On the reader thread: queues a copy and nothing else; the GUI is left to the main thread. */
void _on_sse_event(K_SSE_EVENT *event, K_SSE_CONN *conn, void *)
{
    if (!s_reader.running.load()) {
        if (conn)
            k_sse_stop(conn);
        return;
    }
    K_SSE_EVENT *copy = (K_SSE_EVENT *)calloc(1, sizeof(*copy));
    if (copy) {
        copy->event = _copy_text(event->event);
        copy->data = _copy_text(event->data);
        copy->id = _copy_text(event->id);
    }
    pthread_mutex_lock(&s_lock);
    if (copy && !(s_queue && list_push(s_queue, copy, _event_free)))
        _event_free(copy);
    pthread_mutex_unlock(&s_lock);
}

void *_sse_thread(void *arg)
{
    VESK_GUI_READER_JOB *job = (VESK_GUI_READER_JOB *)arg;
    VESK_SSE_CONN *session = vesk_sse_connect_ex(job->request, &job->state, _on_sse_event, NULL, job->cancel);
    /* The stream has ended: its connection is closed here rather than kept until the next Connect. */
    vesk_sse_free(&session);
    vesk_gui_reader_job_free(&job);
    vesk_gui_reader_ended(&s_reader);
    return NULL;
}

void _fresh_queue(void)
{
    pthread_mutex_lock(&s_lock);
    if (s_queue)
        list_empty(s_queue);
    else
        s_queue = new_generic_list(LIST_UNLIMITED);
    pthread_mutex_unlock(&s_lock);
}

void _free_queue(void)
{
    pthread_mutex_lock(&s_lock);
    /* The queue exists only once a reader was started. */
    if (s_queue)
        list_destroy(&s_queue);
    pthread_mutex_unlock(&s_lock);
}

} // namespace

int vesk_gui_sse_reader_connect(const char *url, const VESK_APP *app)
{
    return vesk_gui_reader_connect(&s_reader, url, app, _sse_thread, _fresh_queue);
}

void vesk_gui_sse_reader_stop(void)
{
    vesk_gui_reader_stop(&s_reader);
}

LIST *vesk_gui_sse_reader_take(void)
{
    /* Taken whole under the lock, so that the window formats the events outside it. */
    LIST *taken = NULL;
    pthread_mutex_lock(&s_lock);
    if (s_queue && s_queue->nb_items > 0) {
        LIST *fresh = new_generic_list(LIST_UNLIMITED);
        if (fresh) {
            taken = s_queue;
            s_queue = fresh;
        }
    }
    pthread_mutex_unlock(&s_lock);
    return taken;
}

int vesk_gui_sse_reader_running(void)
{
    return s_reader.running.load();
}

int vesk_gui_sse_reader_alive(void)
{
    return s_reader.alive.load();
}

void vesk_gui_sse_reader_shutdown(void)
{
    /* A reader still alive owns its copies; the queue it may still reach stays allocated. */
    vesk_gui_reader_shutdown(&s_reader, "vesk_gui_sse", _free_queue);
}
