/* The X11 selections. A reader asks the owner to convert the selection into a property of its window and waits
 * for the SelectionNotify; the server answers such requests from other programs. Either side moves a payload
 * larger than one X request in pieces (the INCR protocol): the owner announces the size, then writes the next
 * piece each time the requestor deletes the previous one, and ends with an empty piece. */
#include "k_platform_x11.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "k_log.h"
#include "k_platform.h"

const char *const kp_x11_text_types[5] = {"UTF8_STRING", "STRING", "TEXT", "text/plain", "text/plain;charset=utf-8"};

int kp_x11_is_text_type(const char *type)
{
    if (!type)
        return 0;
    for (const char *t : kp_x11_text_types) {
        if (strcmp(t, type) == 0)
            return 1;
    }
    return 0;
}

namespace {

constexpr int64_t NS_PER_MS = 1000000;
/* Every piece of a transfer earns the other side this much more time. */
constexpr int PIECE_TIMEOUT_MS = 2000;
/* A requestor that stops taking the pieces of a transfer without going away is given up after this long. */
constexpr int TRANSFER_IDLE_MS = 10000;
/* Room left in the largest request for the ChangeProperty header (big-request form). */
constexpr size_t REQUEST_HEADER_BYTES = 64;
/* Pieces of a transfer: the requestor reads one while the X server takes the next, and pieces this size moved
 * 50 MB about twice as fast as pieces of the largest request (16 MB). */
constexpr size_t INCR_PIECE_BYTES = 1u << 20;
/* Entries read at most from a TARGETS or MULTIPLE list. */
constexpr long ATOM_LIST_MAX = 4096;

const char *const selection_names[2] = {"CLIPBOARD", "PRIMARY"};

/* ---- errors ---- */

/* The connection this thread uses for selections (a reader's or the server's): X errors on it are expected
 * (a requestor's window may be gone by the time we write to it) and must not end the process. */
thread_local Display *tl_display = nullptr;
/* Windows an X error named, collected for the server thread to forget. */
thread_local std::vector<XID> *tl_failed = nullptr;
XErrorHandler previous_handler = nullptr;
std::once_flag handler_once;

int _on_x_error(Display *d, XErrorEvent *e)
{
    if (d && d == tl_display) {
        if (tl_failed)
            tl_failed->push_back(e->resourceid);
        return 0;
    }
    return previous_handler ? previous_handler(d, e) : 0;
}

void _install_error_handler(void)
{
    std::call_once(handler_once, [] { previous_handler = XSetErrorHandler(_on_x_error); });
}

/* ---- text conversions ---- */

void _append_latin1_as_utf8(std::string &out, const unsigned char *data, size_t n)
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

/* UTF-8 as Latin-1; what Latin-1 cannot show (and malformed bytes) becomes '?'. */
std::string _utf8_to_latin1(const std::string &in)
{
    std::string out;
    out.reserve(in.size());
    const unsigned char *p = (const unsigned char *)in.data();
    const size_t n = in.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            out.push_back((char)c);
            i++;
            continue;
        }
        size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (i + len > n)
            len = n - i;
        size_t k = 1;
        while (k < len && (p[i + k] & 0xC0) == 0x80)
            k++;
        if (len == 2 && k == 2 && c <= 0xC3)
            out.push_back((char)(((c & 0x1F) << 6) | (p[i + 1] & 0x3F)));
        else
            out.push_back('?');
        i += k;
    }
    return out;
}

/* ---- reading ---- */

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
        tl_display = nullptr;
    }
};

int64_t _deadline(int timeout_ms) { return kp_monotonic_ns() + (int64_t)(timeout_ms > 0 ? timeout_ms : 1) * NS_PER_MS; }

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
        const int ms = (int)((left + NS_PER_MS - 1) / NS_PER_MS);
        if (poll(&p, 1, ms) < 0 && errno != EINTR)
            return 0;
    }
}

struct Reader {
    Display *d;
    Window w;
    Atom selection;
    Atom property;
    Atom incr;
    size_t max_bytes;
    int timeout_ms;
};

/* Reads and deletes the property, appending its bytes (8-bit data only) to out; its type in *type.
 * KP_X11_SEL_OK, or an error code. */
int _take_property(const Reader &r, bool latin1, std::string &out, Atom *type)
{
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    *type = None;
    /* The length is counted in 32-bit units; one more than the limit tells an oversized payload apart. */
    const long units = (long)(r.max_bytes / 4 + 1);
    if (XGetWindowProperty(r.d, r.w, r.property, 0, units, True, AnyPropertyType, type, &format, &items, &after,
                           &data) != Success)
        return KP_X11_SEL_REFUSED;
    int rc = KP_X11_SEL_OK;
    if (*type != None && format != 8 && items > 0) {
        /* INCR announces its total size as one 32-bit item; the caller handles it by its type. */
        if (*type != r.incr)
            rc = KP_X11_SEL_REFUSED;
    } else if (after > 0 || out.size() + items > r.max_bytes) {
        rc = KP_X11_SEL_TOO_LARGE;
    } else if (items > 0) {
        try {
            if (latin1)
                _append_latin1_as_utf8(out, data, items);
            else
                out.append((const char *)data, items);
        } catch (const std::bad_alloc &) {
            rc = KP_X11_SEL_NO_MEMORY;
        }
        if (rc == KP_X11_SEL_OK && out.size() > r.max_bytes)
            rc = KP_X11_SEL_TOO_LARGE;
    }
    if (data)
        XFree(data);
    return rc;
}

/* Receives an INCR transfer: every new value of the property is the next piece, an empty one ends it. */
int _take_incremental(const Reader &r, bool latin1, int64_t deadline_ns, std::string &out)
{
    XEvent ev;
    for (;;) {
        if (!_wait_event(r.d, r.w, PropertyNotify, &ev, deadline_ns))
            return KP_X11_SEL_TIMEOUT;
        if (ev.xproperty.atom != r.property || ev.xproperty.state != PropertyNewValue)
            continue;
        Atom type = None;
        const size_t before = out.size();
        const int rc = _take_property(r, latin1, out, &type);
        if (rc != KP_X11_SEL_OK)
            return rc;
        if (out.size() == before)
            return KP_X11_SEL_OK;
        deadline_ns = _deadline(PIECE_TIMEOUT_MS);
    }
}

/* Asks the owner to convert to target and waits for its answer; KP_X11_SEL_OK once the property holds it. */
int _request(const Reader &r, Atom target, int64_t deadline_ns)
{
    XConvertSelection(r.d, r.selection, target, r.property, r.w, CurrentTime);
    XFlush(r.d);
    XEvent ev;
    for (;;) {
        if (!_wait_event(r.d, r.w, SelectionNotify, &ev, deadline_ns))
            return KP_X11_SEL_TIMEOUT;
        if (ev.xselection.selection == r.selection && ev.xselection.target == target)
            break;
    }
    if (ev.xselection.property == None)
        return KP_X11_SEL_REFUSED;
    /* Notices of the property's writes so far belong to this answer, not to a piece of a transfer. */
    XEvent stale;
    while (XCheckTypedWindowEvent(r.d, r.w, PropertyNotify, &stale)) {
    }
    return KP_X11_SEL_OK;
}

/* One conversion into out; KP_X11_SEL_REFUSED when the owner has nothing of that type. */
int _convert(const Reader &r, Atom target, std::string &out)
{
    const int64_t deadline = _deadline(r.timeout_ms);
    int rc = _request(r, target, deadline);
    if (rc != KP_X11_SEL_OK)
        return rc;
    Atom type = None;
    out.clear();
    /* The type is known only once the property is read; STRING is Latin-1 by definition. */
    std::string raw;
    rc = _take_property(r, false, raw, &type);
    if (rc != KP_X11_SEL_OK)
        return rc;
    const bool latin1 = type == XA_STRING;
    if (type == r.incr) {
        /* Deleting the announcement (done by the read) tells the owner to send the first piece. */
        XFlush(r.d);
        return _take_incremental(r, latin1 || target == XA_STRING, deadline, out);
    }
    if (type == None)
        return KP_X11_SEL_REFUSED;
    if (latin1)
        _append_latin1_as_utf8(out, (const unsigned char *)raw.data(), raw.size());
    else
        out.swap(raw);
    return KP_X11_SEL_OK;
}

/* The owner's TARGETS; false when it does not say. */
bool _targets(const Reader &r, std::vector<Atom> &targets)
{
    if (_request(r, XInternAtom(r.d, "TARGETS", False), _deadline(r.timeout_ms)) != KP_X11_SEL_OK)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(r.d, r.w, r.property, 0, ATOM_LIST_MAX, True, AnyPropertyType, &type, &format, &items,
                           &after, &data) != Success)
        return false;
    if (format == 32 && data) {
        const long *atoms = (const long *)data;
        for (unsigned long i = 0; i < items; i++)
            targets.push_back((Atom)atoms[i]);
    }
    if (data)
        XFree(data);
    return format == 32;
}

char *_copy_out(const std::string &s)
{
    char *copy = (char *)malloc(s.size() + 1);
    if (!copy)
        return NULL;
    memcpy(copy, s.data(), s.size());
    copy[s.size()] = '\0';
    return copy;
}

} // namespace

int kp_x11_selection_read(int selection, const char *const *types, int count, size_t max_bytes, int timeout_ms,
                          char **data, size_t *len, int *index)
{
    if (data)
        *data = NULL;
    if (len)
        *len = 0;
    if (index)
        *index = -1;
    if (!types || count <= 0 || !data || !len || (selection != KP_X11_CLIPBOARD && selection != KP_X11_PRIMARY))
        return KP_X11_SEL_REFUSED;
    _install_error_handler();
    Connection c;
    c.display = XOpenDisplay(NULL);
    if (!c.display)
        return KP_X11_SEL_NO_SERVER;
    tl_display = c.display;
    Display *d = c.display;
    Reader r = {d, 0, XInternAtom(d, selection_names[selection], False), XInternAtom(d, "KAVREL_SELECTION", False),
                XInternAtom(d, "INCR", False), max_bytes, timeout_ms};
    if (XGetSelectionOwner(d, r.selection) == None)
        return KP_X11_SEL_NO_OWNER;
    c.window = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(d, c.window, PropertyChangeMask);
    r.w = c.window;

    std::vector<Atom> offered;
    const bool listed = _targets(r, offered);
    std::string out;
    int rc = KP_X11_SEL_REFUSED;
    for (int i = 0; i < count; i++) {
        if (!types[i] || !*types[i])
            continue;
        const Atom target = XInternAtom(d, types[i], False);
        if (listed && std::find(offered.begin(), offered.end(), target) == offered.end())
            continue;
        rc = _convert(r, target, out);
        if (rc == KP_X11_SEL_REFUSED)
            continue;
        if (rc != KP_X11_SEL_OK)
            return rc;
        char *copy = _copy_out(out);
        if (!copy)
            return KP_X11_SEL_NO_MEMORY;
        *data = copy;
        *len = out.size();
        if (index)
            *index = i;
        return KP_X11_SEL_OK;
    }
    return rc;
}

int kp_x11_selection_text(int selection, size_t max_bytes, int timeout_ms, char **text, size_t *len)
{
    static const char *const order[] = {"UTF8_STRING", "text/plain;charset=utf-8", "STRING"};
    return kp_x11_selection_read(selection, order, 3, max_bytes, timeout_ms, text, len, NULL);
}

/* ---- the selection server ---- */

namespace {

/* One payload the server holds; shared with the transfers still sending it. */
struct Held {
    int is_text = 0;
    std::string type;
    Atom type_atom = None;
    std::shared_ptr<const std::string> bytes;
};

/* A payload going to one requestor in pieces. */
struct Transfer {
    Window requestor;
    Atom property;
    Atom type;
    std::shared_ptr<const std::string> bytes;
    size_t offset;
    int64_t last_ns;
};

struct OwnCommand {
    int selection;
    std::shared_ptr<Held> held;
    int result = KP_X11_SEL_TIMEOUT;
    bool done = false;
};

class Server {
public:
    Display *d = nullptr;
    Window win = 0;
    int wake[2] = {-1, -1};
    std::thread thread;

    /* Guards everything below it; the server thread never holds it while talking to the X server. */
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::shared_ptr<OwnCommand>> commands;
    std::shared_ptr<const Held> held[2];
    bool stop = false;
    bool exited = false;
    int manager_wait_ms = 0;
    int handover = 0;

    ~Server();
    bool open();
    void run();
    void poke();

private:
    /* The server thread's own state. */
    struct {
        Atom selection[2], targets, timestamp, multiple, incr, atom_pair, utf8, text, plain, plain_utf8, manager,
            save_targets, stamp, save;
    } a{};
    /* When each selection became ours (a request older than that was meant for the owner before us), and when we
     * last took it, as TIMESTAMP tells. */
    Time since[2] = {CurrentTime, CurrentTime};
    Time taken[2] = {CurrentTime, CurrentTime};
    size_t chunk = 0;
    std::vector<Transfer> transfers;
    std::vector<XID> failed;
    bool handing_over = false;
    int64_t handover_deadline = 0;

    int _selection_index(Atom selection) const;
    Time _server_time();
    void _own(OwnCommand &c);
    bool _take_commands();
    void _handle(XEvent &ev);
    void _answer(const XSelectionRequestEvent &r);
    bool _convert(Window requestor, Atom target, Atom property, const Held &h, int s);
    bool _answer_multiple(Window requestor, Atom property, const Held &h, int s);
    bool _send(Window requestor, Atom property, Atom type, std::shared_ptr<const std::string> bytes);
    void _next_piece(Window requestor, Atom property);
    void _forget_window(Window w, const char *why, bool gone);
    void _drop_stale();
    std::vector<Atom> _data_targets(const Held &h) const;
    bool _start_handover();
    int _poll_timeout_ms() const;
};

Server::~Server()
{
    for (int fd : wake) {
        if (fd >= 0)
            close(fd);
    }
}

bool Server::open()
{
    _install_error_handler();
    d = XOpenDisplay(NULL);
    if (!d)
        return false;
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        XCloseDisplay(d);
        d = nullptr;
        return false;
    }
    fcntl(ConnectionNumber(d), F_SETFD, FD_CLOEXEC);
    XSetWindowAttributes attrs = {};
    attrs.event_mask = PropertyChangeMask;
    win = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                        CWEventMask, &attrs);
    a.selection[0] = XInternAtom(d, "CLIPBOARD", False);
    a.selection[1] = XA_PRIMARY;
    a.targets = XInternAtom(d, "TARGETS", False);
    a.timestamp = XInternAtom(d, "TIMESTAMP", False);
    a.multiple = XInternAtom(d, "MULTIPLE", False);
    a.incr = XInternAtom(d, "INCR", False);
    a.atom_pair = XInternAtom(d, "ATOM_PAIR", False);
    a.utf8 = XInternAtom(d, "UTF8_STRING", False);
    a.text = XInternAtom(d, "TEXT", False);
    a.plain = XInternAtom(d, "text/plain", False);
    a.plain_utf8 = XInternAtom(d, "text/plain;charset=utf-8", False);
    a.manager = XInternAtom(d, "CLIPBOARD_MANAGER", False);
    a.save_targets = XInternAtom(d, "SAVE_TARGETS", False);
    a.stamp = XInternAtom(d, "KAVREL_TIMESTAMP", False);
    a.save = XInternAtom(d, "KAVREL_SAVE_TARGETS", False);
    /* The whole payload goes in one request when it fits; bigger ones go in pieces of that size. */
    long units = XExtendedMaxRequestSize(d);
    if (units <= 0)
        units = XMaxRequestSize(d);
    chunk = (size_t)units * 4 - REQUEST_HEADER_BYTES;
    XFlush(d);
    return true;
}

void Server::poke()
{
    const char b = 1;
    if (write(wake[1], &b, 1) < 0) {
        /* A full pipe already wakes the thread. */
    }
}

int Server::_selection_index(Atom selection) const
{
    for (int s = 0; s < 2; s++) {
        if (a.selection[s] == selection)
            return s;
    }
    return -1;
}

/* The server's time now, read from the notice of a zero-length append to our own window (the X protocol wants
 * a real time for SetSelectionOwner, and the server hands one out only in events). */
Time Server::_server_time()
{
    XChangeProperty(d, win, a.stamp, XA_STRING, 8, PropModeAppend, NULL, 0);
    XFlush(d);
    const int64_t deadline = _deadline(PIECE_TIMEOUT_MS);
    XEvent ev;
    for (;;) {
        if (XCheckIfEvent(
                d, &ev,
                [](Display *, XEvent *e, XPointer arg) -> Bool {
                    const Server *self = (const Server *)arg;
                    return e->type == PropertyNotify && e->xproperty.window == self->win &&
                           e->xproperty.atom == self->a.stamp;
                },
                (XPointer)this))
            return ev.xproperty.time;
        const int64_t left = deadline - kp_monotonic_ns();
        if (left <= 0)
            return CurrentTime;
        struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
        if (poll(&p, 1, (int)((left + NS_PER_MS - 1) / NS_PER_MS)) < 0 && errno != EINTR)
            return CurrentTime;
    }
}

void Server::_own(OwnCommand &c)
{
    const int s = c.selection;
    if (!c.held->is_text)
        c.held->type_atom = XInternAtom(d, c.held->type.c_str(), False);
    const Time t = _server_time();
    XSetSelectionOwner(d, a.selection[s], win, t);
    if (XGetSelectionOwner(d, a.selection[s]) != win) {
        c.result = KP_X11_SEL_REFUSED;
        return;
    }
    taken[s] = t;
    std::lock_guard<std::mutex> lock(mu);
    /* Taking again what we hold keeps it ours throughout: a request made between the two takes is still ours to
     * answer, with either payload. */
    if (!held[s])
        since[s] = t;
    held[s] = c.held;
    c.result = KP_X11_SEL_OK;
}

/* Carries out the callers' requests; false once the thread is asked to stop. */
bool Server::_take_commands()
{
    std::deque<std::shared_ptr<OwnCommand>> todo;
    bool stopping;
    {
        std::lock_guard<std::mutex> lock(mu);
        todo.swap(commands);
        stopping = stop;
    }
    for (auto &c : todo) {
        if (!stopping)
            _own(*c);
        else
            c->result = KP_X11_SEL_NO_SERVER;
        std::lock_guard<std::mutex> lock(mu);
        c->done = true;
    }
    if (!todo.empty())
        cv.notify_all();
    return !stopping;
}

std::vector<Atom> Server::_data_targets(const Held &h) const
{
    if (!h.is_text)
        return {h.type_atom};
    return {a.utf8, XA_STRING, a.text, a.plain, a.plain_utf8};
}

bool Server::_send(Window requestor, Atom property, Atom type, std::shared_ptr<const std::string> bytes)
{
    if (bytes->size() <= chunk) {
        XChangeProperty(d, requestor, property, type, 8, PropModeReplace, (const unsigned char *)bytes->data(),
                        (int)bytes->size());
        return true;
    }
    /* Before the announcement: the requestor's deletion of it asks for the first piece. */
    XSelectInput(d, requestor, PropertyChangeMask | StructureNotifyMask);
    transfers.erase(std::remove_if(transfers.begin(), transfers.end(),
                                   [&](const Transfer &t) { return t.requestor == requestor && t.property == property; }),
                    transfers.end());
    const long total = (long)bytes->size();
    XChangeProperty(d, requestor, property, a.incr, 32, PropModeReplace, (const unsigned char *)&total, 1);
    transfers.push_back({requestor, property, type, std::move(bytes), 0, kp_monotonic_ns()});
    return true;
}

bool Server::_convert(Window requestor, Atom target, Atom property, const Held &h, int s)
{
    if (target == a.targets) {
        std::vector<Atom> list = {a.targets, a.timestamp, a.multiple};
        for (Atom t : _data_targets(h))
            list.push_back(t);
        std::vector<long> items(list.begin(), list.end());
        XChangeProperty(d, requestor, property, XA_ATOM, 32, PropModeReplace, (const unsigned char *)items.data(),
                        (int)items.size());
        return true;
    }
    if (target == a.timestamp) {
        const long t = (long)taken[s];
        XChangeProperty(d, requestor, property, XA_INTEGER, 32, PropModeReplace, (const unsigned char *)&t, 1);
        return true;
    }
    if (!h.is_text)
        return target == h.type_atom && _send(requestor, property, target, h.bytes);
    if (target == XA_STRING)
        return _send(requestor, property, XA_STRING, std::make_shared<const std::string>(_utf8_to_latin1(*h.bytes)));
    if (target == a.utf8 || target == a.text)
        return _send(requestor, property, a.utf8, h.bytes);
    if (target == a.plain || target == a.plain_utf8)
        return _send(requestor, property, target, h.bytes);
    return false;
}

/* MULTIPLE: the property lists (target, property) pairs; a pair that cannot be served gets None. */
bool Server::_answer_multiple(Window requestor, Atom property, const Held &h, int s)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(d, requestor, property, 0, ATOM_LIST_MAX, False, AnyPropertyType, &type, &format, &items,
                           &after, &data) != Success)
        return false;
    if (format != 32 || !data) {
        if (data)
            XFree(data);
        return false;
    }
    long *pairs = (long *)data;
    for (unsigned long i = 0; i + 1 < items; i += 2) {
        const Atom target = (Atom)pairs[i];
        if ((Atom)pairs[i + 1] == None || target == a.multiple ||
            !_convert(requestor, target, (Atom)pairs[i + 1], h, s))
            pairs[i + 1] = None;
    }
    XChangeProperty(d, requestor, property, type, 32, PropModeReplace, data, (int)items);
    XFree(data);
    return true;
}

void Server::_answer(const XSelectionRequestEvent &r)
{
    const int s = _selection_index(r.selection);
    std::shared_ptr<const Held> h;
    if (s >= 0) {
        std::lock_guard<std::mutex> lock(mu);
        h = held[s];
    }
    XSelectionEvent n = {};
    n.type = SelectionNotify;
    n.display = d;
    n.requestor = r.requestor;
    n.selection = r.selection;
    n.target = r.target;
    n.property = None;
    n.time = r.time;
    /* A request made before we took the selection belongs to the owner before us. */
    if (h && (r.time == CurrentTime || since[s] == CurrentTime || r.time >= since[s])) {
        /* Clients from before ICCCM name no property: the target doubles as one. */
        const Atom property = r.property == None ? r.target : r.property;
        const bool ok = r.target == a.multiple ? r.property != None && _answer_multiple(r.requestor, property, *h, s)
                                               : _convert(r.requestor, r.target, property, *h, s);
        if (ok)
            n.property = property;
    }
    XSendEvent(d, r.requestor, False, NoEventMask, (XEvent *)&n);
}

void Server::_next_piece(Window requestor, Atom property)
{
    for (auto it = transfers.begin(); it != transfers.end(); ++it) {
        if (it->requestor != requestor || it->property != property)
            continue;
        const size_t n = std::min(std::min(chunk, INCR_PIECE_BYTES), it->bytes->size() - it->offset);
        XChangeProperty(d, requestor, property, it->type, 8, PropModeReplace,
                        (const unsigned char *)it->bytes->data() + it->offset, (int)n);
        it->offset += n;
        it->last_ns = kp_monotonic_ns();
        if (n == 0) {
            transfers.erase(it);
            _forget_window(requestor, NULL, false);
        }
        return;
    }
}

/* Stops listening to a window once no transfer to it is left. Transfers end early only for a reason (why),
 * which is logged; a window that is gone is not touched again. */
void Server::_forget_window(Window w, const char *why, bool gone)
{
    size_t ended = 0;
    if (why) {
        const size_t before = transfers.size();
        transfers.erase(std::remove_if(transfers.begin(), transfers.end(),
                                       [&](const Transfer &t) { return t.requestor == w; }),
                        transfers.end());
        ended = before - transfers.size();
    }
    for (const Transfer &t : transfers) {
        if (t.requestor == w)
            return;
    }
    if (ended)
        k_log(NOTICE, "k_clipboard: a transfer to window 0x%lx ended early: %s", (unsigned long)w, why);
    if (!gone)
        XSelectInput(d, w, NoEventMask);
}

void Server::_drop_stale()
{
    std::vector<XID> gone;
    gone.swap(failed);
    for (XID w : gone)
        _forget_window((Window)w, "the window is gone", true);
    const int64_t now = kp_monotonic_ns();
    std::vector<Window> idle;
    for (const Transfer &t : transfers) {
        if (now - t.last_ns > (int64_t)TRANSFER_IDLE_MS * NS_PER_MS)
            idle.push_back(t.requestor);
    }
    for (Window w : idle)
        _forget_window(w, "the requestor stopped reading", false);
}

void Server::_handle(XEvent &ev)
{
    switch (ev.type) {
    case SelectionRequest:
        _answer(ev.xselectionrequest);
        break;
    case SelectionClear: {
        const int s = _selection_index(ev.xselectionclear.selection);
        /* A notice that predates our taking the selection again is not about what we hold now. */
        if (s >= 0 && XGetSelectionOwner(d, a.selection[s]) != win) {
            std::lock_guard<std::mutex> lock(mu);
            held[s].reset();
        }
        break;
    }
    case PropertyNotify:
        if (ev.xproperty.state == PropertyDelete && ev.xproperty.window != win)
            _next_piece(ev.xproperty.window, ev.xproperty.atom);
        break;
    case DestroyNotify:
        _forget_window(ev.xdestroywindow.window, "the window is gone", true);
        break;
    case SelectionNotify:
        if (handing_over && ev.xselection.requestor == win && ev.xselection.selection == a.manager &&
            ev.xselection.target == a.save_targets) {
            handing_over = false;
            std::lock_guard<std::mutex> lock(mu);
            handover = ev.xselection.property != None ? 1 : -1;
        }
        break;
    default:
        break;
    }
}

/* Offers the CLIPBOARD we own to a clipboard manager; true when one was asked. */
bool Server::_start_handover()
{
    std::shared_ptr<const Held> h;
    int wait_ms;
    {
        std::lock_guard<std::mutex> lock(mu);
        h = held[KP_X11_CLIPBOARD];
        wait_ms = manager_wait_ms;
    }
    if (!h || wait_ms <= 0 || XGetSelectionOwner(d, a.manager) == None)
        return false;
    std::vector<long> items;
    for (Atom t : _data_targets(*h))
        items.push_back((long)t);
    XChangeProperty(d, win, a.save, XA_ATOM, 32, PropModeReplace, (const unsigned char *)items.data(),
                    (int)items.size());
    XConvertSelection(d, a.manager, a.save_targets, a.save, win, _server_time());
    XFlush(d);
    handing_over = true;
    handover_deadline = _deadline(wait_ms);
    return true;
}

int Server::_poll_timeout_ms() const
{
    int64_t until = -1;
    if (!transfers.empty())
        until = kp_monotonic_ns() + (int64_t)TRANSFER_IDLE_MS * NS_PER_MS / 4;
    if (handing_over && (until < 0 || handover_deadline < until))
        until = handover_deadline;
    if (until < 0)
        return -1;
    const int64_t left = until - kp_monotonic_ns();
    return left <= 0 ? 0 : (int)((left + NS_PER_MS - 1) / NS_PER_MS);
}

void Server::run()
{
    tl_display = d;
    tl_failed = &failed;
    bool stopping = false;
    for (;;) {
        if (!stopping && !_take_commands()) {
            stopping = true;
            if (!_start_handover())
                break;
        }
        while (XPending(d)) {
            XEvent ev;
            XNextEvent(d, &ev);
            _handle(ev);
        }
        _drop_stale();
        XFlush(d);
        if (stopping && (!handing_over || kp_monotonic_ns() >= handover_deadline)) {
            std::lock_guard<std::mutex> lock(mu);
            if (handing_over)
                handover = -1;
            break;
        }
        /* Flushing also reads what has come meanwhile into Xlib's queue, where poll() no longer sees it: a request
         * left there would wait for whatever wakes the thread next. */
        const int wait_ms = XEventsQueued(d, QueuedAlready) ? 0 : _poll_timeout_ms();
        struct pollfd p[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake[0], POLLIN, 0}};
        if (poll(p, 2, wait_ms) < 0 && errno != EINTR)
            break;
        char buf[64];
        while (read(wake[0], buf, sizeof(buf)) > 0) {
        }
    }
    _take_commands();
    {
        std::lock_guard<std::mutex> lock(mu);
        held[0].reset();
        held[1].reset();
        exited = true;
        for (auto &c : commands) {
            c->result = KP_X11_SEL_NO_SERVER;
            c->done = true;
        }
        commands.clear();
    }
    cv.notify_all();
    XDestroyWindow(d, win);
    XCloseDisplay(d);
    d = nullptr;
    tl_display = nullptr;
    tl_failed = nullptr;
}

/* The running server, replaced only under server_life. Never destroyed at exit: a server nobody stopped keeps
 * its thread until the process ends. */
std::mutex server_life;
std::shared_ptr<Server> &the_server = *new std::shared_ptr<Server>();

std::shared_ptr<Server> _server()
{
    std::lock_guard<std::mutex> lock(server_life);
    return the_server;
}

} // namespace

int kp_x11_server_start(void)
{
    std::lock_guard<std::mutex> lock(server_life);
    if (the_server)
        return KP_X11_SEL_OK;
    auto server = std::make_shared<Server>();
    if (!server->open())
        return KP_X11_SEL_NO_SERVER;
    try {
        server->thread = std::thread([s = server.get()] { s->run(); });
    } catch (const std::system_error &) {
        XDestroyWindow(server->d, server->win);
        XCloseDisplay(server->d);
        return KP_X11_SEL_NO_SERVER;
    }
    the_server = std::move(server);
    return KP_X11_SEL_OK;
}

int kp_x11_server_running(void) { return _server() ? 1 : 0; }

int kp_x11_server_own(int selection, int is_text, const char *type, const void *data, size_t len, int timeout_ms)
{
    if (selection != KP_X11_CLIPBOARD && selection != KP_X11_PRIMARY)
        return KP_X11_SEL_REFUSED;
    std::shared_ptr<Server> server = _server();
    if (!server)
        return KP_X11_SEL_NO_SERVER;
    auto command = std::make_shared<OwnCommand>();
    command->selection = selection;
    try {
        command->held = std::make_shared<Held>();
        command->held->is_text = is_text ? 1 : 0;
        command->held->type = is_text || !type ? "" : type;
        command->held->bytes = std::make_shared<const std::string>(data ? (const char *)data : "", data ? len : 0);
    } catch (const std::bad_alloc &) {
        return KP_X11_SEL_NO_MEMORY;
    }
    std::unique_lock<std::mutex> lock(server->mu);
    if (server->exited || server->stop)
        return KP_X11_SEL_NO_SERVER;
    server->commands.push_back(command);
    server->poke();
    if (!server->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 1),
                             [&] { return command->done; }))
        return KP_X11_SEL_TIMEOUT;
    return command->result;
}

int kp_x11_server_held(int selection, const char *const *types, int count, char **data, size_t *len, int *index)
{
    if (data)
        *data = NULL;
    if (len)
        *len = 0;
    if (index)
        *index = -1;
    if (!types || count <= 0 || !data || !len || (selection != KP_X11_CLIPBOARD && selection != KP_X11_PRIMARY))
        return KP_X11_SEL_REFUSED;
    std::shared_ptr<Server> server = _server();
    if (!server)
        return KP_X11_SEL_NO_OWNER;
    std::shared_ptr<const Held> h;
    {
        std::lock_guard<std::mutex> lock(server->mu);
        h = server->held[selection];
    }
    if (!h)
        return KP_X11_SEL_NO_OWNER;
    for (int i = 0; i < count; i++) {
        if (!types[i])
            continue;
        if (h->is_text ? !kp_x11_is_text_type(types[i]) : h->type != types[i])
            continue;
        char *copy = _copy_out(*h->bytes);
        if (!copy)
            return KP_X11_SEL_NO_MEMORY;
        *data = copy;
        *len = h->bytes->size();
        if (index)
            *index = i;
        return KP_X11_SEL_OK;
    }
    return KP_X11_SEL_REFUSED;
}

int kp_x11_server_stop(int manager_wait_ms)
{
    std::shared_ptr<Server> server;
    {
        std::lock_guard<std::mutex> lock(server_life);
        server.swap(the_server);
    }
    if (!server)
        return 0;
    {
        std::lock_guard<std::mutex> lock(server->mu);
        server->stop = true;
        server->manager_wait_ms = manager_wait_ms;
    }
    server->poke();
    server->thread.join();
    return server->handover;
}
