/* The clipboard over the X11 selections: this process's selection server owns and serves what is put here, and
 * reads go to whoever owns the selection, answered from our own copy while that is us. */
#include "k_clipboard.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <vector>

#include "k_log.h"
#include "k_platform_x11.h"

namespace {

/* Serialises starting and stopping the backend; the data itself is guarded inside the selection server. */
pthread_mutex_t clipboard_mutex = PTHREAD_MUTEX_INITIALIZER;
std::atomic<int> clipboard_ready{0};

struct ClipboardLock {
    ClipboardLock() { pthread_mutex_lock(&clipboard_mutex); }
    ~ClipboardLock() { pthread_mutex_unlock(&clipboard_mutex); }
    ClipboardLock(const ClipboardLock &) = delete;
    ClipboardLock &operator=(const ClipboardLock &) = delete;
};

/* How long a read waits for the selection's owner (its pieces of a large payload each earn it more), and how
 * long taking a selection waits for the X server. */
constexpr int CLIPBOARD_READ_TIMEOUT_MS = 2000;
constexpr int CLIPBOARD_OWN_TIMEOUT_MS = 2000;
/* How long quitting waits for a clipboard manager to take what we own. */
constexpr int CLIPBOARD_MANAGER_WAIT_MS = 2000;
/* The X types that give a text, in the order they are asked for. */
const char *const text_reads[] = {"UTF8_STRING", "text/plain;charset=utf-8", "STRING"};
constexpr int TEXT_READS = (int)(sizeof(text_reads) / sizeof(text_reads[0]));

int _valid_selection(int selection) { return selection == K_CLIPBOARD_CLIPBOARD || selection == K_CLIPBOARD_PRIMARY; }

/* Takes the selection with the payload; 0 or -1 (logged). */
int _own(int selection, int is_text, const char *type, const void *data, size_t len)
{
    const int rc = kp_x11_server_own(selection, is_text, type, data, len, CLIPBOARD_OWN_TIMEOUT_MS);
    if (rc == KP_X11_SEL_OK)
        return 0;
    k_log(ERR, "k_clipboard: failed to set the X11 %s selection", selection ? "primary" : "clipboard");
    return -1;
}

/* Reads the first of types the selection's owner gives: from our own copy when the owner is us. */
char *_read(int selection, const char *const *types, int count, size_t *len, int *index)
{
    char *data = NULL;
    int rc = kp_x11_server_held(selection, types, count, &data, len, index);
    if (rc == KP_X11_SEL_OK) {
        /* What we set empty is an empty clipboard, not an empty text. */
        if (*len == 0) {
            free(data);
            if (index)
                *index = -1;
            return NULL;
        }
        return data;
    }
    if (rc != KP_X11_SEL_NO_OWNER)
        return NULL;
    rc = kp_x11_selection_read(selection, types, count, K_CLIPBOARD_MAX_BYTES, CLIPBOARD_READ_TIMEOUT_MS, &data, len,
                               index);
    switch (rc) {
    case KP_X11_SEL_OK:
        return data;
    case KP_X11_SEL_TIMEOUT:
        k_log(ERR, "k_clipboard: the selection's owner did not answer");
        break;
    case KP_X11_SEL_TOO_LARGE:
        k_log(ERR, "k_clipboard: the selection holds more than %d bytes", K_CLIPBOARD_MAX_BYTES);
        break;
    case KP_X11_SEL_NO_MEMORY:
        k_log(ERR, "k_clipboard: out of memory reading the selection");
        break;
    default:
        break;
    }
    return NULL;
}

} // namespace

int k_clipboard_init(void)
{
    ClipboardLock lock;
    if (clipboard_ready.load())
        return 0;
    if (kp_x11_server_start() != KP_X11_SEL_OK)
        return -1;
    clipboard_ready.store(1);
    k_log(INFO, "k_clipboard: X11 clipboard backend ready");
    return 0;
}

int k_clipboard_available(void)
{
    if (clipboard_ready.load())
        return 1;
    return k_clipboard_init() == 0 ? 1 : 0;
}

void k_clipboard_shutdown(void)
{
    ClipboardLock lock;
    clipboard_ready.store(0);
    const int handed = kp_x11_server_stop(CLIPBOARD_MANAGER_WAIT_MS);
    if (handed > 0)
        k_log(INFO, "k_clipboard: the clipboard manager took the clipboard");
    else if (handed < 0)
        k_log(WARNING, "k_clipboard: the clipboard manager did not take the clipboard in time");
}

int k_clipboard_set(int selection, const char *text)
{
    if (!_valid_selection(selection) || !k_clipboard_available())
        return -1;
    return _own(selection, 1, NULL, text, text ? strlen(text) : 0);
}

char *k_clipboard_get(int selection)
{
    if (!_valid_selection(selection) || !k_clipboard_available())
        return NULL;
    size_t len = 0;
    return _read(selection, text_reads, TEXT_READS, &len, NULL);
}

int k_clipboard_set_mime(int selection, const char *mime, const void *data, size_t len)
{
    if (!_valid_selection(selection) || len > K_CLIPBOARD_MAX_BYTES)
        return -1;
    const int has_data = data && len;
    if (has_data && (!mime || !*mime))
        return -1;
    if (!k_clipboard_available())
        return -1;
    if (!has_data || kp_x11_is_text_type(mime))
        return _own(selection, 1, NULL, has_data ? data : NULL, has_data ? len : 0);
    return _own(selection, 0, mime, data, len);
}

char *k_clipboard_get_mime(int selection, const char *const *mimes, int count, size_t *out_len, int *out_index)
{
    if (out_len)
        *out_len = 0;
    if (out_index)
        *out_index = -1;
    if (!out_len || !mimes || count <= 0 || !_valid_selection(selection))
        return NULL;
    if (!k_clipboard_available())
        return NULL;
    /* Each text name stands for every X type that gives a text; the rest are asked for by their own name. */
    std::vector<const char *> types;
    std::vector<int> asked;
    for (int i = 0; i < count; i++) {
        if (!mimes[i] || !*mimes[i])
            continue;
        if (kp_x11_is_text_type(mimes[i])) {
            for (const char *t : text_reads) {
                types.push_back(t);
                asked.push_back(i);
            }
        } else {
            types.push_back(mimes[i]);
            asked.push_back(i);
        }
    }
    if (types.empty())
        return NULL;
    int served = -1;
    char *data = _read(selection, types.data(), (int)types.size(), out_len, &served);
    if (data && out_index && served >= 0)
        *out_index = asked[(size_t)served];
    return data;
}
