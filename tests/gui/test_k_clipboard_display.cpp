/* The clipboard against a real X server (the display tests' Xvfb) with xclip as the other program, the GUI's
 * clipboard bridge, the backend switch, and the cursor shown on a real display. */
#include <gtest/gtest.h>

#include <poll.h>
#include <string.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "display_fixture.h"
#include "gui_env.h"
#include "k_clipboard.h"
#include "k_gui_internal.h"
#include "k_platform_x11.h"
#include "log_capture.h"
#include "run_capture.h"
#include "x_requestor.h"

// Full allocation stacks, so that the suppressions below name the display creation precisely.
extern "C" const char *__asan_default_options() { return "fast_unwind_on_malloc=0"; }
// The GL driver keeps what creating an X display allocated until the process ends.
extern "C" const char *__lsan_default_suppressions() { return "leak:al_create_display\n"; }

namespace {

// Each test runs against the fixture's X server. The helpers use xclip as the other program and
// poll for changes of ownership, which reach the server only after xclip's own start has returned.
class ClipboardDisplay : public vt::DisplayTest {
protected:
    /* An xclip that still owns a selection keeps running (and holds the test's standard error open): taking
     * both selections back ends it. */
    void TearDown() override
    {
        // Both selections are given up, because a test may have handed either of them to xclip.
        k_clipboard_set(K_CLIPBOARD_CLIPBOARD, NULL);
        k_clipboard_set(K_CLIPBOARD_PRIMARY, NULL);
    }
    /* What another program reads from a selection ("clipboard", "primary"), as the type asked for. */
    static std::string xclip_read(const std::string &selection = "clipboard", const std::string &type = "")
    {
        // xclip -o prints the selection. -t asks the owner for one target type, and an empty type
        // leaves the choice to xclip.
        std::vector<std::string> argv = {"xclip", "-selection", selection, "-o"};
        if (!type.empty())
            argv.insert(argv.end(), {"-t", type});
        std::string out;
        const int rc = vt::run_capture(argv, "", &out, 60000);
        // Any nonzero exit, such as asking for a type the owner does not offer, gives the marker
        // "<xclip failed>", which tests compare against.
        return rc == 0 ? out : "<xclip failed>";
    }
    /* Another program takes the selection with the data and serves it until someone else takes the selection
     * (or the X server ends). */
    static void xclip_write(const std::string &data, const std::string &selection = "clipboard",
                            const std::string &type = "")
    {
        std::vector<std::string> argv = {"xclip", "-selection", selection, "-i"};
        if (!type.empty())
            argv.insert(argv.end(), {"-t", type});
        std::string out;
        // An ASSERT in a void helper returns only from the helper, so the calling test goes on
        // after a failed write.
        ASSERT_EQ(vt::run_capture(argv, data, &out, 60000), 0);
    }
    /* The selection's text once the other program owns it: xclip takes the selection in a child after its own
     * start returns, so its text shows up a moment later. */
    static std::string read_when_owned(const std::string &want, int selection = K_CLIPBOARD_CLIPBOARD)
    {
        std::string got = "<nothing>";
        // Polls up to 250 times, 20 ms apart, for about five seconds. Returns the last read, with
        // "<nothing>" for a null result, so a timeout shows what was actually there.
        for (int i = 0; i < 250 && got != want; i++) {
            char *text = k_clipboard_get(selection);
            got = text ? text : "<nothing>";
            free(text);
            if (got != want)
                usleep(20000);
        }
        return got;
    }
    static std::string random_bytes(size_t n, unsigned seed)
    {
        // A fixed seed makes the same bytes on every run. Any byte value can appear, NUL included,
        // so the tests compare these with explicit lengths, never as C strings.
        std::mt19937 gen(seed);
        std::string out(n, '\0');
        for (size_t i = 0; i < n; i++)
            out[i] = (char)(gen() & 0xFF);
        return out;
    }
    /* 1 while this process still holds a copy for the selection. */
    static int held_here(int selection)
    {
        // Three types are asked for, so that a copy held as text, raw data or PNG all count as
        // held.
        static const char *const any[] = {"UTF8_STRING", "application/octet-stream", "image/png"};
        char *data = NULL;
        size_t len = 0;
        const int rc = kp_x11_server_held(selection, any, 3, &data, &len, NULL);
        free(data);
        // Every answer except KP_X11_SEL_NO_OWNER counts as held.
        return rc != KP_X11_SEL_NO_OWNER;
    }
};

TEST_F(ClipboardDisplay, TextSetHereReachesOtherProgramsByteForByte)
{
    // Multibyte UTF-8, embedded newlines, CR LF pairs, tabs and edge spaces must come back
    // unchanged from xclip and from our own read.
    const std::string texts[] = {"plain", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "two\nlines\n",
                                 "crlf\r\nkept\r\n", "\ttabs and  spaces "};
    for (const std::string &t : texts) {
        ASSERT_EQ(k_clipboard_set(K_CLIPBOARD_CLIPBOARD, t.c_str()), 0);
        EXPECT_EQ(xclip_read(), t);
        char *back = k_clipboard_get(K_CLIPBOARD_CLIPBOARD);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(std::string(back), t);
        free(back);
    }
}

TEST_F(ClipboardDisplay, TextOtherProgramsSetIsReadHere)
{
    const std::string t = "from another program: \xc3\xbc\r\nline two";
    // Owning the selection first means the later read proves that xclip's take-over replaced our
    // copy.
    ASSERT_EQ(k_clipboard_set(K_CLIPBOARD_CLIPBOARD, "ours"), 0);
    xclip_write(t);
    EXPECT_EQ(read_when_owned(t), t);
    /* Once a third party sees the other program's text, our very first read gives it too (a paste right after
     * a copy elsewhere must not hand back the text from before). */
    const std::string texts[] = {"second copy elsewhere", "third \xe2\x82\xac"};
    for (const std::string &next : texts) {
        xclip_write(next);
        // Waits until xclip itself sees the new text. The single read that follows then has no
        // retries, so a stale copy on our side would show.
        for (int i = 0; i < 250 && xclip_read() != next; i++)
            usleep(20000);
        char *first = k_clipboard_get(K_CLIPBOARD_CLIPBOARD);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(std::string(first), next);
        free(first);
    }
    /* Taking the selection back ends the other program's ownership. */
    ASSERT_EQ(k_clipboard_set(K_CLIPBOARD_CLIPBOARD, "ours again"), 0);
    // Our set takes the selection back, and xclip reads our text again.
    EXPECT_EQ(xclip_read(), "ours again");
}

TEST_F(ClipboardDisplay, LargeTextsArriveWholeInEitherDirection)
{
    /* 9 MB is more than one X request carries, so the other program sends it in pieces. */
    std::string big;
    // 9u << 20 is 9 437 184 bytes. Lines are appended until the size reaches that, so big may end
    // slightly past it.
    big.reserve(9u << 20);
    for (unsigned i = 0; big.size() < (9u << 20); i++)
        big += "line " + std::to_string(i) + " \xc3\xa9\n";
    xclip_write(big);
    for (int i = 0; i < 250 && xclip_read().size() != big.size(); i++)
        usleep(20000);
    char *text = k_clipboard_get(K_CLIPBOARD_CLIPBOARD);
    ASSERT_NE(text, nullptr);
    // Comparing strlen with big's size shows nothing was cut short or added.
    EXPECT_EQ(strlen(text), big.size());
    // Comparing inside EXPECT_TRUE keeps gtest from printing two multi-megabyte strings on a
    // mismatch.
    EXPECT_TRUE(std::string(text) == big);
    free(text);
    // Setting the same text here and reading it back checks that a copy this large is held whole.
    ASSERT_EQ(k_clipboard_set(K_CLIPBOARD_CLIPBOARD, big.c_str()), 0);
    text = k_clipboard_get(K_CLIPBOARD_CLIPBOARD);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(std::string(text) == big);
    free(text);
}

TEST_F(ClipboardDisplay, TheBridgeUsesTheClipboardAndHandsOutAllegroMemory)
{
    _kgui_clip_set(display, K_CLIPBOARD_CLIPBOARD, "bridged");
    EXPECT_EQ(xclip_read(), "bridged");
    // The bridge's text is released with al_free, as its result is Allegro memory.
    char *text = _kgui_clip_get(display, K_CLIPBOARD_CLIPBOARD);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "bridged");
    al_free(text);
    /* The primary selection is the X one, apart from the clipboard. */
    _kgui_clip_set(display, K_CLIPBOARD_PRIMARY, "selected");
    text = _kgui_clip_get(display, K_CLIPBOARD_PRIMARY);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "selected");
    al_free(text);
    // These two xclip reads show the primary and clipboard selections kept apart.
    EXPECT_EQ(xclip_read("primary"), "selected");
    EXPECT_EQ(xclip_read(), "bridged");
}

TEST_F(ClipboardDisplay, SelectionNumbersEmptyTextsAndTypedData)
{
    // Selection numbers 2, -1 and 3 are all refused: -1 on set, null on get.
    EXPECT_EQ(k_clipboard_set(2, "x"), -1);
    EXPECT_EQ(k_clipboard_set(-1, "x"), -1);
    EXPECT_EQ(k_clipboard_get(2), nullptr);
    // An empty text is a valid copy that xclip reads as empty. Setting NULL also returns 0.
    EXPECT_EQ(k_clipboard_set(K_CLIPBOARD_CLIPBOARD, ""), 0);
    EXPECT_EQ(xclip_read(), "");
    EXPECT_EQ(k_clipboard_set(K_CLIPBOARD_CLIPBOARD, NULL), 0);

    const char *data = "typed text";
    EXPECT_EQ(k_clipboard_set_mime(K_CLIPBOARD_CLIPBOARD, "text/plain", data, strlen(data)), 0);
    EXPECT_EQ(xclip_read(), "typed text");
    // A null type is refused with -1.
    EXPECT_EQ(k_clipboard_set_mime(K_CLIPBOARD_CLIPBOARD, NULL, data, 4), -1);
    EXPECT_EQ(k_clipboard_set_mime(3, "text/plain", data, 4), -1);
    // data holds only 11 bytes, so this call must be refused on the length alone.
    EXPECT_EQ(k_clipboard_set_mime(K_CLIPBOARD_CLIPBOARD, "text/plain", data, (size_t)K_CLIPBOARD_MAX_BYTES + 1), -1);

    // The NULL entry is passed over. The answer index is 2, meaning UTF8_STRING rather than the
    // text/plain that was set, so the first offered entry in list order wins.
    const char *wanted[] = {"image/png", NULL, "UTF8_STRING", "text/plain"};
    // len and index start at 99 so the test can see that the call wrote them.
    size_t len = 99;
    int index = 99;
    char *got = k_clipboard_get_mime(K_CLIPBOARD_CLIPBOARD, wanted, 4, &len, &index);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got, "typed text");
    EXPECT_EQ(len, strlen("typed text"));
    EXPECT_EQ(index, 2);
    free(got);
    // With only image/png wanted, nothing matches. The call returns null, sets len to 0 and sets
    // index to -1.
    EXPECT_EQ(k_clipboard_get_mime(K_CLIPBOARD_CLIPBOARD, wanted, 1, &len, &index), nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(index, -1);
    // A null len pointer makes the call return null even though a type matches.
    EXPECT_EQ(k_clipboard_get_mime(K_CLIPBOARD_CLIPBOARD, wanted, 4, NULL, &index), nullptr);
}

TEST_F(ClipboardDisplay, EveryTypeSetHereIsReadByOtherProgramsByteForByte)
{
    struct Case {
        const char *type;
        std::string data;
    };
    // The 5 MB and 30 MB cases are more than one X request carries. The BMP case has a NUL as its
    // third byte.
    const Case cases[] = {
        {"application/json", "{\"k\": [1, 2, \"\xc3\xa9\"]}"},
        {"image/png", random_bytes(5u << 20, 1)},
        {"application/octet-stream", random_bytes(30u << 20, 2)},
        {"image/bmp", std::string("BM\0\x01\xff", 5)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_EQ(k_clipboard_set_mime(K_CLIPBOARD_CLIPBOARD, c.type, c.data.data(), c.data.size()), 0);
        // Data set under one type is offered only under that type. TARGETS lists the type and
        // TARGETS itself but never UTF8_STRING, and asking for UTF8_STRING fails.
        EXPECT_TRUE(xclip_read("clipboard", c.type) == c.data);
        const std::string targets = xclip_read("clipboard", "TARGETS");
        EXPECT_NE(targets.find(std::string(c.type) + "\n"), std::string::npos) << targets;
        EXPECT_NE(targets.find("TARGETS\n"), std::string::npos) << targets;
        EXPECT_EQ(targets.find("UTF8_STRING"), std::string::npos) << "one type at a time";
        EXPECT_EQ(xclip_read("clipboard", "UTF8_STRING"), "<xclip failed>");
        /* Our own read answers from our copy. */
        const char *wanted[] = {"text/plain", c.type};
        size_t len = 0;
        int index = -1;
        char *back = k_clipboard_get_mime(K_CLIPBOARD_CLIPBOARD, wanted, 2, &len, &index);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(index, 1);
        EXPECT_TRUE(std::string(back, len) == c.data);
        free(back);
    }
    /* A text answers every text type from one copy; STRING is Latin-1 where Latin-1 can show it. */
    ASSERT_EQ(k_clipboard_set(K_CLIPBOARD_CLIPBOARD, "caf\xc3\xa9 \xe2\x82\xac"), 0);
    for (const char *type : {"UTF8_STRING", "TEXT", "text/plain", "text/plain;charset=utf-8"})
        EXPECT_EQ(xclip_read("clipboard", type), "caf\xc3\xa9 \xe2\x82\xac") << type;
    // STRING keeps the character Latin-1 can show as one byte and puts '?' for the one it cannot.
    EXPECT_EQ(xclip_read("clipboard", "STRING"), "caf\xe9 ?");
    const std::string targets = xclip_read("clipboard", "TARGETS");
    for (const char *type : {"UTF8_STRING", "STRING", "TEXT", "text/plain", "text/plain;charset=utf-8", "TIMESTAMP"})
        EXPECT_NE(targets.find(std::string(type) + "\n"), std::string::npos) << type;
    // A text copy offers no image type.
    EXPECT_EQ(xclip_read("clipboard", "image/png"), "<xclip failed>");
}

TEST_F(ClipboardDisplay, OtherProgramsDataIsReadWholeAndReplacesOurCopy)
{
    // 20u << 20 is 20 971 520 bytes, built up line by line as in the 9 MB test.
    std::string big;
    big.reserve(20u << 20);
    for (unsigned i = 0; big.size() < (20u << 20); i++)
        big += "row " + std::to_string(i) + " \xc3\xa9\n";
    ASSERT_EQ(k_clipboard_set(K_CLIPBOARD_CLIPBOARD, "ours"), 0);
    // held_here is 1 while our copy exists, so the later 0 shows the copy was dropped.
    EXPECT_EQ(held_here(K_CLIPBOARD_CLIPBOARD), 1);
    xclip_write(big);
    char *text = NULL;
    // Any text other than "ours" means xclip's data has arrived; otherwise the loop frees the text
    // and retries.
    for (int i = 0; i < 250; i++) {
        text = k_clipboard_get(K_CLIPBOARD_CLIPBOARD);
        if (text && strcmp(text, "ours") != 0)
            break;
        free(text);
        text = NULL;
        usleep(20000);
    }
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(strlen(text), big.size());
    EXPECT_TRUE(std::string(text) == big);
    free(text);
    EXPECT_EQ(held_here(K_CLIPBOARD_CLIPBOARD), 0) << "our copy went when the other program took the selection";

    const std::string png = random_bytes(3u << 20, 3);
    xclip_write(png, "clipboard", "image/png");
    const char *wanted[] = {"image/bmp", "image/png", "UTF8_STRING"};
    std::string got;
    int index = -1;
    /* Until xclip has taken the selection, a read may ask the text's owner for its types and the new owner for
     * the data: wait for the settled answer. */
    const auto settled = [&] { return got == png && index == 1; };
    for (int i = 0; i < 250 && !settled(); i++) {
        size_t len = 0;
        char *data = k_clipboard_get_mime(K_CLIPBOARD_CLIPBOARD, wanted, 3, &len, &index);
        got = data ? std::string(data, len) : "";
        free(data);
        if (!settled())
            usleep(20000);
    }
    EXPECT_TRUE(got == png);
    EXPECT_EQ(index, 1);
    // After a PNG-only owner takes over, a plain text read finds nothing.
    EXPECT_EQ(k_clipboard_get(K_CLIPBOARD_CLIPBOARD), nullptr) << "no text on offer";
}

TEST_F(ClipboardDisplay, ThePrimarySelectionGoesBothWaysApartFromTheClipboard)
{
    // The clipboard gets its own text first, so the later check can show that primary traffic left
    // it alone.
    ASSERT_EQ(k_clipboard_set(K_CLIPBOARD_CLIPBOARD, "clip"), 0);
    ASSERT_EQ(k_clipboard_set(K_CLIPBOARD_PRIMARY, "selected \xc3\xa9"), 0);
    EXPECT_EQ(xclip_read("primary"), "selected \xc3\xa9");
    EXPECT_EQ(xclip_read("clipboard"), "clip");
    const std::string png = random_bytes(1000, 4);
    ASSERT_EQ(k_clipboard_set_mime(K_CLIPBOARD_PRIMARY, "image/png", png.data(), png.size()), 0);
    EXPECT_TRUE(xclip_read("primary", "image/png") == png);

    xclip_write("from elsewhere", "primary");
    EXPECT_EQ(read_when_owned("from elsewhere", K_CLIPBOARD_PRIMARY), "from elsewhere");
    // Once xclip owns primary, this process holds no primary copy. The clipboard's "clip" is
    // untouched.
    EXPECT_EQ(held_here(K_CLIPBOARD_PRIMARY), 0);
    char *clip = k_clipboard_get(K_CLIPBOARD_CLIPBOARD);
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip, "clip");
    free(clip);
}

TEST_F(ClipboardDisplay, RequestorsInPiecesAreServedSideBySideAndOneThatLeavesCostsNothing)
{
    const std::string data = random_bytes(30u << 20, 5);
    ASSERT_EQ(k_clipboard_set_mime(K_CLIPBOARD_CLIPBOARD, "application/octet-stream", data.data(), data.size()), 0);
    // Three separate X connections ask for the data in pieces.
    vt::XRequestor a, b, quitter;
    ASSERT_TRUE(a.d && b.d && quitter.d);
    ASSERT_TRUE(a.ask_incremental("application/octet-stream")) << "30 MB is more than one request";
    ASSERT_TRUE(quitter.ask_incremental("application/octet-stream"));
    ASSERT_TRUE(b.ask_incremental("application/octet-stream"));
    std::string got_a, got_b, got_quitter;
    // The quitter's first piece is non-empty and shorter than the whole, so the transfer really is
    // in pieces when it leaves.
    ASSERT_TRUE(quitter.next_piece(&got_quitter));
    EXPECT_GT(got_quitter.size(), 0u);
    EXPECT_LT(got_quitter.size(), data.size());
    quitter.leave();
    /* Both take their pieces in turns until the empty one that ends each transfer. */
    bool a_done = false, b_done = false;
    // A round in which a requestor's data does not grow marks that transfer as done. The 100-round
    // limit means pieces must average at least 31 457 280 / 100, about 314 573 bytes, for both to
    // finish.
    for (int i = 0; i < 100 && !(a_done && b_done); i++) {
        const size_t before_a = got_a.size(), before_b = got_b.size();
        if (!a_done) {
            ASSERT_TRUE(a.next_piece(&got_a));
            a_done = got_a.size() == before_a;
        }
        if (!b_done) {
            ASSERT_TRUE(b.next_piece(&got_b));
            b_done = got_b.size() == before_b;
        }
    }
    EXPECT_TRUE(got_a == data);
    EXPECT_TRUE(got_b == data);
    /* The next program is served whole. */
    EXPECT_TRUE(xclip_read("clipboard", "application/octet-stream") == data);
}

/* A clipboard manager of the test's own: owns CLIPBOARD_MANAGER and, asked to save the clipboard, reads the
 * types listed in the requestor's property from the clipboard's owner. */
class FakeManager {
public:
    // Starts the X thread and waits until it owns CLIPBOARD_MANAGER, so a shutdown call in the
    // test cannot come before the manager exists.
    FakeManager()
    {
        thread_ = std::thread([this] { run(); });
        while (!ready_.load())
            usleep(1000);
    }
    // finish may already have run, and the joinable check makes a second call a no-op.
    ~FakeManager() { finish(); }
    /* Stops the manager; what it saved may be read from then on. */
    void finish()
    {
        // The loop sees stop_ within about one 10 ms poll.
        stop_.store(1);
        if (thread_.joinable())
            thread_.join();
    }
    // types and saved are written by the manager thread only; read them only after finish() has
    // joined it.
    std::vector<std::string> types;
    std::string saved;

private:
    void run()
    {
        Display *d = XOpenDisplay(NULL);
        Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        const Atom manager = XInternAtom(d, "CLIPBOARD_MANAGER", False);
        const Atom save = XInternAtom(d, "SAVE_TARGETS", False);
        XSetSelectionOwner(d, manager, w, CurrentTime);
        // XSync makes sure the server has seen the ownership before ready_ lets the constructor
        // return.
        XSync(d, False);
        ready_.store(1);
        while (!stop_.load()) {
            XEvent ev;
            // With no event pending, it waits at most 10 ms on the connection's socket, so stop_
            // is checked at least that often.
            if (!XPending(d)) {
                struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
                poll(&p, 1, 10);
                continue;
            }
            XNextEvent(d, &ev);
            // Only SAVE_TARGETS requests are handled; any other event is dropped without a reply.
            if (ev.type != SelectionRequest || ev.xselectionrequest.target != save)
                continue;
            const XSelectionRequestEvent &r = ev.xselectionrequest;
            Atom type;
            int format;
            unsigned long n, after;
            unsigned char *list = NULL;
            // Reads up to 1024 atoms from the requestor's property: the types it asks the manager
            // to save.
            XGetWindowProperty(d, r.requestor, r.property, 0, 1024, False, XA_ATOM, &type, &format, &n, &after,
                               &list);
            for (unsigned long i = 0; list && i < n; i++) {
                // Xlib returns format-32 property data as an array of long, whatever size long
                // has, hence the cast.
                char *name = XGetAtomName(d, (Atom)((long *)list)[i]);
                types.push_back(name);
                XFree(name);
            }
            if (list)
                XFree(list);
            if (!types.empty()) {
                const char *first = types[0].c_str();
                char *data = NULL;
                size_t len = 0;
                // Only the first listed type is read back from the clipboard's owner, through the
                // library's own X selection reader.
                if (kp_x11_selection_read(KP_X11_CLIPBOARD, &first, 1, 1 << 20, 2000, &data, &len, NULL) ==
                    KP_X11_SEL_OK)
                    saved.assign(data, len);
                free(data);
            }
            // Under ICCCM, a reply naming the request's property, rather than None, reports
            // success. It is sent whether or not the read worked.
            XSelectionEvent reply = {};
            reply.type = SelectionNotify;
            reply.requestor = r.requestor;
            reply.selection = r.selection;
            reply.target = r.target;
            reply.property = r.property;
            reply.time = r.time;
            XSendEvent(d, r.requestor, False, NoEventMask, (XEvent *)&reply);
            XFlush(d);
        }
        XDestroyWindow(d, w);
        XCloseDisplay(d);
    }
    std::thread thread_;
    // Atomics, as both flags are shared between the test thread and the manager thread.
    std::atomic<int> ready_{0}, stop_{0};
};

TEST_F(ClipboardDisplay, AtShutdownAClipboardManagerTakesWhatWeOwn)
{
    const std::string json = "{\"saved\": true}";
    {
        // The JSON is set before the manager exists, so it is our own copy that shutdown hands
        // over.
        ASSERT_EQ(k_clipboard_set_mime(K_CLIPBOARD_CLIPBOARD, "application/json", json.data(), json.size()), 0);
        FakeManager manager;
        // The log capture starts before shutdown, so it records what shutdown logs about the
        // manager.
        vt::LogCapture log(INFO);
        k_clipboard_shutdown();
        // Joining the manager before checking ensures types and saved are complete.
        manager.finish();
        EXPECT_TRUE(log.contains("the clipboard manager took the clipboard")) << log.text();
        // Exactly one type is asked for, the JSON type that was set.
        ASSERT_EQ(manager.types.size(), 1u);
        EXPECT_EQ(manager.types[0], "application/json");
        EXPECT_EQ(manager.saved, json);
    }
    /* No manager: nobody is asked and nothing is waited for. */
    ASSERT_EQ(k_clipboard_set(K_CLIPBOARD_CLIPBOARD, "left behind"), 0);
    vt::LogCapture log(INFO);
    k_clipboard_shutdown();
    EXPECT_FALSE(log.contains("clipboard manager")) << log.text();
    // After a shutdown with no manager, the backend's X server is no longer running.
    EXPECT_EQ(kp_x11_server_running(), 0);
}

TEST_F(ClipboardDisplay, AShutDownBackendStartsAgainOnItsNextUse)
{
    // The capture starts first, so it catches the message logged when the backend starts again.
    vt::LogCapture log(INFO);
    k_clipboard_shutdown();
    // The first set after shutdown must start the backend again; the log line, xclip's read and
    // availability 1 all confirm it did.
    EXPECT_EQ(k_clipboard_set(K_CLIPBOARD_CLIPBOARD, "after restart"), 0);
    EXPECT_TRUE(log.contains("k_clipboard: X11 clipboard backend ready"));
    EXPECT_EQ(xclip_read(), "after restart");
    EXPECT_EQ(k_clipboard_available(), 1);
}

TEST_F(ClipboardDisplay, CursorsAreShownOnTheActiveDisplay)
{
    ALLEGRO_FONT *font = vt::gui_font(14);
    K_GUI_CTX *ctx = k_gui_new_ctx(font);
    ASSERT_NE(ctx, nullptr);
    // The display is put straight into the context, so the cursor goes to the fixture's real
    // display.
    ctx->display = display;
    k_gui_set_cursor(ctx, ALLEGRO_SYSTEM_MOUSE_CURSOR_RESIZE_E, NULL);
    EXPECT_EQ(k_gui_get_cursor(ctx, NULL), ALLEGRO_SYSTEM_MOUSE_CURSOR_RESIZE_E);

    ALLEGRO_BITMAP *shape = al_create_bitmap(8, 8);
    // An 8 by 8 bitmap with its hotspot at 0,0 is enough to make a custom cursor.
    ALLEGRO_MOUSE_CURSOR *custom = al_create_mouse_cursor(shape, 0, 0);
    ASSERT_NE(custom, nullptr);
    // With a custom cursor given, get reports it through its out pointer.
    k_gui_set_cursor(ctx, ALLEGRO_SYSTEM_MOUSE_CURSOR_DEFAULT, custom);
    ALLEGRO_MOUSE_CURSOR *shown = NULL;
    k_gui_get_cursor(ctx, &shown);
    EXPECT_EQ(shown, custom);
    // Passing NULL drops the custom cursor: get then reports the system default and a null custom
    // cursor.
    k_gui_set_cursor(ctx, ALLEGRO_SYSTEM_MOUSE_CURSOR_DEFAULT, NULL);
    EXPECT_EQ(k_gui_get_cursor(ctx, &shown), ALLEGRO_SYSTEM_MOUSE_CURSOR_DEFAULT);
    EXPECT_EQ(shown, nullptr);
    k_gui_destroy_ctx(&ctx);
    al_destroy_mouse_cursor(custom);
    al_destroy_bitmap(shape);
    k_gui_destroy_font(&font);
}

} // namespace
