/* The clipboard over X11 (CLIPBOARD selection): written through Allegro, whose window then serves it, and read
 * over a connection of our own; and the in-process primary selection. */
#include "k_clipboard.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <allegro5/allegro.h>

#include "k_log.h"
#include "k_platform_x11.h"

namespace {

/* Guards the ready flag and the primary buffer; the clipboard may be reached from any thread. */
pthread_mutex_t clipboard_mutex = PTHREAD_MUTEX_INITIALIZER;
int clipboard_ready = 0;
/* The primary selection's text, NULL while empty. */
char *primary_text = NULL;

struct ClipboardLock {
    ClipboardLock() { pthread_mutex_lock(&clipboard_mutex); }
    ~ClipboardLock() { pthread_mutex_unlock(&clipboard_mutex); }
    ClipboardLock(const ClipboardLock &) = delete;
    ClipboardLock &operator=(const ClipboardLock &) = delete;
};

/* How long a paste waits for the clipboard's owner (its pieces of a large text each earn it more). */
constexpr int CLIPBOARD_READ_TIMEOUT_MS = 2000;

const char *const text_mimes[] = {"UTF8_STRING", "STRING", "TEXT", "text/plain", "text/plain;charset=utf-8"};

int _k_clipboard_is_text_mime(const char *mime)
{
    if (!mime)
        return 0;
    for (const char *m : text_mimes) {
        if (strcmp(m, mime) == 0)
            return 1;
    }
    return 0;
}

char *_copy_bytes(const char *data, size_t len)
{
    char *copy = (char *)malloc(len + 1);
    if (!copy)
        return NULL;
    if (len)
        memcpy(copy, data, len);
    copy[len] = '\0';
    return copy;
}

/* Replaces the primary selection; NULL or an empty text empties it. */
int _set_primary(const char *data, size_t len)
{
    char *copy = NULL;
    if (data && len) {
        copy = _copy_bytes(data, len);
        if (!copy)
            return -1;
    }
    ClipboardLock lock;
    free(primary_text);
    primary_text = copy;
    return 0;
}

/* Puts text (len bytes) on the CLIPBOARD selection, owned by the calling thread's current display. */
int _set_clipboard(const char *data, size_t len)
{
    ALLEGRO_DISPLAY *display = al_get_current_display();
    if (!display) {
        k_log(ERR, "k_clipboard: no display to own the clipboard");
        return -1;
    }
    char *copy = _copy_bytes(data ? data : "", data ? len : 0);
    if (!copy)
        return -1;
    ClipboardLock lock;
    const bool ok = al_set_clipboard_text(display, copy);
    free(copy);
    if (!ok) {
        k_log(ERR, "k_clipboard: failed to set the X11 clipboard");
        return -1;
    }
    return 0;
}

} // namespace

int k_clipboard_init(void)
{
    if (!al_is_system_installed())
        return -1;
    ClipboardLock lock;
    if (!clipboard_ready) {
        clipboard_ready = 1;
        k_log(INFO, "k_clipboard: X11 clipboard backend ready");
    }
    return 0;
}

int k_clipboard_available(void)
{
    {
        ClipboardLock lock;
        if (clipboard_ready)
            return 1;
    }
    return k_clipboard_init() == 0 ? 1 : 0;
}

void k_clipboard_shutdown(void)
{
    ClipboardLock lock;
    clipboard_ready = 0;
    free(primary_text);
    primary_text = NULL;
}

int k_clipboard_set(int selection, const char *text)
{
    if (selection != K_CLIPBOARD_CLIPBOARD && selection != K_CLIPBOARD_PRIMARY)
        return -1;
    if (!k_clipboard_available())
        return -1;
    const size_t len = text ? strlen(text) : 0;
    if (selection == K_CLIPBOARD_PRIMARY)
        return _set_primary(text, len);
    return _set_clipboard(text, len);
}

char *k_clipboard_get(int selection)
{
    if (selection != K_CLIPBOARD_CLIPBOARD && selection != K_CLIPBOARD_PRIMARY)
        return NULL;
    if (!k_clipboard_available())
        return NULL;
    if (selection == K_CLIPBOARD_PRIMARY) {
        ClipboardLock lock;
        return primary_text ? _copy_bytes(primary_text, strlen(primary_text)) : NULL;
    }
    ALLEGRO_DISPLAY *display = al_get_current_display();
    if (!display)
        return NULL;
    /* Allegro's own read hands back the answer its event thread saw last, which after another program took
     * the selection is the one before; our own connection waits for this request's answer. */
    char *own = NULL;
    size_t own_len = 0;
    const int rc = kp_x11_selection_text("CLIPBOARD", K_CLIPBOARD_MAX_BYTES, CLIPBOARD_READ_TIMEOUT_MS, &own,
                                         &own_len);
    switch (rc) {
    case KP_X11_SEL_OK:
        return own;
    case KP_X11_SEL_NO_OWNER:
    case KP_X11_SEL_REFUSED:
        return NULL;
    case KP_X11_SEL_TIMEOUT:
        k_log(ERR, "k_clipboard: the clipboard's owner did not answer");
        return NULL;
    case KP_X11_SEL_TOO_LARGE:
        k_log(ERR, "k_clipboard: the clipboard's text is larger than %d bytes", K_CLIPBOARD_MAX_BYTES);
        return NULL;
    case KP_X11_SEL_NO_MEMORY:
        k_log(ERR, "k_clipboard: out of memory reading the clipboard");
        return NULL;
    default:
        break;
    }
    char *text = NULL;
    {
        ClipboardLock lock;
        text = al_get_clipboard_text(display);
    }
    if (!text)
        return NULL;
    const size_t len = strlen(text);
    char *copy = len <= K_CLIPBOARD_MAX_BYTES ? _copy_bytes(text, len) : NULL;
    al_free(text);
    return copy;
}

int k_clipboard_set_mime(int selection, const char *mime, const void *data, size_t len)
{
    if (selection != K_CLIPBOARD_CLIPBOARD && selection != K_CLIPBOARD_PRIMARY)
        return -1;
    if (len > K_CLIPBOARD_MAX_BYTES)
        return -1;
    const int has_data = data && len;
    if (has_data && (!mime || !*mime))
        return -1;
    if (has_data && !_k_clipboard_is_text_mime(mime)) {
        k_log(ERR, "k_clipboard: the X11 clipboard here carries text only, not %s", mime);
        return -1;
    }
    if (!k_clipboard_available())
        return -1;
    const char *bytes = has_data ? (const char *)data : NULL;
    const size_t n = has_data ? len : 0;
    if (selection == K_CLIPBOARD_PRIMARY)
        return _set_primary(bytes, n);
    return _set_clipboard(bytes, n);
}

char *k_clipboard_get_mime(int selection, const char *const *mimes, int count, size_t *out_len, int *out_index)
{
    if (out_len)
        *out_len = 0;
    if (out_index)
        *out_index = -1;
    if (!out_len || !mimes || count <= 0)
        return NULL;
    if (selection != K_CLIPBOARD_CLIPBOARD && selection != K_CLIPBOARD_PRIMARY)
        return NULL;
    for (int i = 0; i < count; i++) {
        if (!mimes[i] || !*mimes[i] || !_k_clipboard_is_text_mime(mimes[i]))
            continue;
        char *text = k_clipboard_get(selection);
        if (!text)
            return NULL;
        *out_len = strlen(text);
        if (out_index)
            *out_index = i;
        return text;
    }
    return NULL;
}
