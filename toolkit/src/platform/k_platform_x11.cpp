/* Reading an X11 selection over a private connection. The owner answers a conversion request with a
 * SelectionNotify event after writing the text into a property of our window; a text larger than one request
 * comes in pieces (the INCR protocol): the owner writes each piece after we delete the previous one and ends
 * with an empty one. */
#include "k_platform_x11.h"

#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

#include "k_platform.h"

namespace {

struct Connection {
    Display *display = nullptr;
    Window window = 0;
    ~Connection()
    {
        if (!display)
            return;
        if (window)
            XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
};

/* Waits for the next event of `type` on the window, reading the connection as data arrives; 0 at the deadline. */
int _wait_event(Display *d, Window w, int type, XEvent *event, int64_t deadline_ns)
{
    for (;;) {
        if (XCheckTypedWindowEvent(d, w, type, event))
            return 1;
        const int64_t left = deadline_ns - kp_monotonic_ns();
        if (left <= 0)
            return 0;
        struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
        const int ms = (int)((left + 999999) / 1000000);
        if (poll(&p, 1, ms) < 0 && errno != EINTR)
            return 0;
    }
}

/* Appends Latin-1 bytes as UTF-8. */
void _append_latin1(std::string &out, const unsigned char *data, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        const unsigned char c = data[i];
        if (c < 0x80) {
            out.push_back((char)c);
        } else {
            out.push_back((char)(0xC0 | (c >> 6)));
            out.push_back((char)(0x80 | (c & 0x3F)));
        }
    }
}

struct Piece {
    Atom type = None;
    int format = 0;
    unsigned long bytes_after = 0;
};

/* Reads and deletes the property, appending its bytes (8-bit data only) to out; the property's type in *piece.
 * KP_X11_SEL_OK, or an error code. */
int _take_property(Display *d, Window w, Atom property, bool latin1, size_t max_bytes, std::string &out,
                   Piece *piece)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    /* The length is counted in 32-bit units; one more than the limit tells an oversized text apart. */
    const long units = (long)(max_bytes / 4 + 1);
    if (XGetWindowProperty(d, w, property, 0, units, True, AnyPropertyType, &type, &format, &items, &after,
                           &data) != Success)
        return KP_X11_SEL_REFUSED;
    piece->type = type;
    piece->format = format;
    piece->bytes_after = after;
    int rc = KP_X11_SEL_OK;
    if (type != None && format != 8 && items > 0) {
        /* INCR announces its total size as one 32-bit item; the caller handles it by its type. */
        if (type != XInternAtom(d, "INCR", False))
            rc = KP_X11_SEL_REFUSED;
    } else if (after > 0 || out.size() + items > max_bytes) {
        rc = KP_X11_SEL_TOO_LARGE;
    } else if (items > 0) {
        try {
            if (latin1)
                _append_latin1(out, data, items);
            else
                out.append((const char *)data, items);
        } catch (const std::bad_alloc &) {
            rc = KP_X11_SEL_NO_MEMORY;
        }
        if (rc == KP_X11_SEL_OK && out.size() > max_bytes)
            rc = KP_X11_SEL_TOO_LARGE;
    }
    if (data)
        XFree(data);
    return rc;
}

/* Receives an INCR transfer: every new value of the property is the next piece, an empty one ends it. */
int _take_incremental(Display *d, Window w, Atom property, bool latin1, size_t max_bytes, int64_t deadline_ns,
                      std::string &out)
{
    XEvent ev;
    for (;;) {
        if (!_wait_event(d, w, PropertyNotify, &ev, deadline_ns))
            return KP_X11_SEL_TIMEOUT;
        if (ev.xproperty.atom != property || ev.xproperty.state != PropertyNewValue)
            continue;
        Piece piece;
        const size_t before = out.size();
        const int rc = _take_property(d, w, property, latin1, max_bytes, out, &piece);
        if (rc != KP_X11_SEL_OK)
            return rc;
        if (out.size() == before)
            return KP_X11_SEL_OK;
        /* The owner keeps sending while we keep reading; each piece earns it more time. */
        deadline_ns = kp_monotonic_ns() + (int64_t)2000 * 1000000;
    }
}

/* One conversion request for `target`; KP_X11_SEL_REFUSED when the owner has nothing of that type. */
int _convert(Display *d, Window w, Atom selection, Atom target, Atom property, size_t max_bytes, int64_t deadline_ns,
             std::string &out)
{
    XConvertSelection(d, selection, target, property, w, CurrentTime);
    XFlush(d);
    XEvent ev;
    for (;;) {
        if (!_wait_event(d, w, SelectionNotify, &ev, deadline_ns))
            return KP_X11_SEL_TIMEOUT;
        if (ev.xselection.selection == selection && ev.xselection.target == target)
            break;
    }
    if (ev.xselection.property == None)
        return KP_X11_SEL_REFUSED;
    /* Notices of the property's writes so far belong to this answer, not to a piece of a transfer. */
    XEvent stale;
    while (XCheckTypedWindowEvent(d, w, PropertyNotify, &stale)) {
    }
    const bool latin1 = target == XA_STRING;
    Piece piece;
    out.clear();
    const int rc = _take_property(d, w, property, latin1, max_bytes, out, &piece);
    if (rc != KP_X11_SEL_OK)
        return rc;
    if (piece.type == XInternAtom(d, "INCR", False)) {
        out.clear();
        /* Deleting the announcement (done by the read) tells the owner to send the first piece. */
        XFlush(d);
        return _take_incremental(d, w, property, latin1, max_bytes, deadline_ns, out);
    }
    if (piece.type == None)
        return KP_X11_SEL_REFUSED;
    return KP_X11_SEL_OK;
}

} // namespace

int kp_x11_selection_text(const char *selection, size_t max_bytes, int timeout_ms, char **text, size_t *len)
{
    if (text)
        *text = NULL;
    if (len)
        *len = 0;
    if (!selection || !text || !len)
        return KP_X11_SEL_REFUSED;
    Connection c;
    c.display = XOpenDisplay(NULL);
    if (!c.display)
        return KP_X11_SEL_NO_SERVER;
    Display *d = c.display;
    const Atom sel = XInternAtom(d, selection, False);
    if (XGetSelectionOwner(d, sel) == None)
        return KP_X11_SEL_NO_OWNER;
    c.window = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(d, c.window, PropertyChangeMask);
    const Atom property = XInternAtom(d, "KAVREL_SELECTION", False);
    const int64_t deadline = kp_monotonic_ns() + (int64_t)(timeout_ms > 0 ? timeout_ms : 1) * 1000000;

    std::string out;
    int rc = _convert(d, c.window, sel, XInternAtom(d, "UTF8_STRING", False), property, max_bytes, deadline, out);
    if (rc == KP_X11_SEL_REFUSED)
        rc = _convert(d, c.window, sel, XA_STRING, property, max_bytes, deadline, out);
    if (rc != KP_X11_SEL_OK)
        return rc;
    char *copy = (char *)malloc(out.size() + 1);
    if (!copy)
        return KP_X11_SEL_NO_MEMORY;
    memcpy(copy, out.data(), out.size());
    copy[out.size()] = '\0';
    *text = copy;
    *len = out.size();
    return KP_X11_SEL_OK;
}
