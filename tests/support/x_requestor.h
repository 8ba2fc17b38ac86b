/* Another X client reading selections, of the test's own making and driven one step at a time: it asks a
 * selection's owner to convert it (at the current time or at a time of the X server's), takes the answer, takes
 * the pieces of a transfer one by one, and may leave half way. Needs DISPLAY; header only, for the tests that
 * link Xlib. */
#ifndef VESK_X_REQUESTOR_H
#define VESK_X_REQUESTOR_H

#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

namespace vt {

class XRequestor {
public:
    XRequestor()
    {
        d = XOpenDisplay(NULL);
        if (!d)
            return;
        w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(d, w, PropertyChangeMask);
        prop = XInternAtom(d, "TEST_PROPERTY", False);
        stamp = XInternAtom(d, "TEST_TIMESTAMP", False);
        incr = XInternAtom(d, "INCR", False);
    }
    ~XRequestor() { leave(); }
    XRequestor(const XRequestor &) = delete;
    XRequestor &operator=(const XRequestor &) = delete;

    /* Asks the owner of the selection ("CLIPBOARD", "PRIMARY") for the type as of `time` and takes the answer:
     * its type in *got and its bytes added to *out. false when the owner refused or did not answer. */
    bool ask(const char *selection, const char *type, Time time, Atom *got, std::string *out)
    {
        XConvertSelection(d, XInternAtom(d, selection, False), XInternAtom(d, type, False), prop, w, time);
        XEvent ev;
        if (!wait(SelectionNotify, &ev) || ev.xselection.property == None)
            return false;
        /* The notice of the answer's write came before the answer: it is no piece. */
        while (XCheckTypedWindowEvent(d, w, PropertyNotify, &ev)) {
        }
        return take(got, out);
    }
    /* Asks for the type on the CLIPBOARD; true when the owner announced a transfer in pieces (the announcement
     * is deleted, which asks for the first piece). */
    bool ask_incremental(const char *type)
    {
        Atom t = None;
        std::string bytes;
        return ask("CLIPBOARD", type, CurrentTime, &t, &bytes) && t == incr;
    }
    /* Waits for the next piece and takes it; false when none came. */
    bool next_piece(std::string *out)
    {
        if (!wait_property(prop, PropertyNewValue))
            return false;
        Atom t;
        return take(&t, out);
    }
    /* The X server's time now, as a program gets it for a request of its own: from the notice of a zero-length
     * append to its window. CurrentTime when no notice came. */
    Time server_time()
    {
        XChangeProperty(d, w, stamp, XA_STRING, 8, PropModeAppend, NULL, 0);
        XEvent ev;
        return wait_property(stamp, PropertyNewValue, &ev) ? ev.xproperty.time : CurrentTime;
    }
    /* Closes the connection: the X server destroys the window. */
    void leave()
    {
        if (d)
            XCloseDisplay(d);
        d = NULL;
    }
    Display *d = NULL;

private:
    /* Up to WAIT_ROUNDS polls of WAIT_POLL_MS each for an event of the type on the window. */
    static constexpr int WAIT_ROUNDS = 1000;
    static constexpr int WAIT_POLL_MS = 10;

    bool wait(int type, XEvent *ev)
    {
        for (int i = 0; i < WAIT_ROUNDS; i++) {
            if (XCheckTypedWindowEvent(d, w, type, ev))
                return true;
            struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
            poll(&p, 1, WAIT_POLL_MS);
        }
        return false;
    }
    bool wait_property(Atom atom, int state, XEvent *ev_out = NULL)
    {
        XEvent ev;
        for (;;) {
            if (!wait(PropertyNotify, &ev))
                return false;
            if (ev.xproperty.atom == atom && ev.xproperty.state == state)
                break;
        }
        if (ev_out)
            *ev_out = ev;
        return true;
    }
    bool take(Atom *type, std::string *out)
    {
        int format;
        unsigned long n, after;
        unsigned char *data = NULL;
        if (XGetWindowProperty(d, w, prop, 0, 0x2000000, True, AnyPropertyType, type, &format, &n, &after,
                               &data) != Success)
            return false;
        if (format == 8)
            out->append((const char *)data, n);
        XFree(data);
        XFlush(d);
        return true;
    }
    Window w = 0;
    Atom prop = None, stamp = None, incr = None;
};

} // namespace vt

#endif
